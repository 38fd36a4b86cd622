// The title screen: the animated title, the two characters it brings on, the main menu the first
// one brings up, the quit question on Backspace or the pad's Back button, and the title's picture.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/game/presentation_support.h"
#include "tests/support/golden.h"

namespace {

// The pad's Back button in the pad layer's button word.
constexpr uint32_t kBack = 1u << 5;

bool StartAtTitle(GameSession* game, GameSessionOptions options = GameSessionOptions()) {
  std::string error;
  options.room = rm::room_titulo;
  bool ok = game->Start(options, &error);
  EXPECT_TRUE(ok) << error;
  return ok;
}

}  // namespace

TEST(PresentationTitle, TheCharactersComeAfterTheFirstPlayingAndTheFirstBringsUpTheMenu) {
  GameSession game;
  ASSERT_TRUE(StartAtTitle(&game));
  game.Frames(64);
  EXPECT_EQ(game.Count(obj::oPersonagemCapa), 0);
  game.Frame();  // the 65th frame of the animation ends it
  CInstance* title = game.First(obj::oTitulo);
  ASSERT_NE(title, nullptr);
  EXPECT_TRUE(kq::Eq(game.Variable(title, "image_index"), 64));
  EXPECT_TRUE(kq::Eq(game.Variable(title, "image_speed"), 0));
  EXPECT_EQ(game.Count(obj::oPersonagemCapa), 1);
  EXPECT_EQ(game.Count(obj::oPersonagemCapa2), 1);
  CInstance* first = game.First(obj::oPersonagemCapa);
  CInstance* second = game.First(obj::oPersonagemCapa2);
  EXPECT_TRUE(kq::Eq(game.Variable(first, "x"), -35));
  EXPECT_TRUE(kq::Eq(game.Variable(second, "x"), 519));
  EXPECT_TRUE(kq::Eq(game.Variable(first, "image_angle"), 3));
  EXPECT_TRUE(kq::Eq(game.Variable(second, "image_angle"), -3));
  double frame = game.Variable(first, "image_index").Num();
  EXPECT_TRUE(frame >= 0 && frame < 12.2);

  // Backspace and the pad's Back button open nothing before the menu is up.
  game.PadPlug(0, true);
  game.PadButtons(0, kBack);
  game.KeyDown(kc::vk_backspace);
  game.Frames(3);
  game.PadButtons(0, 0);
  game.KeyUp(kc::vk_backspace);
  EXPECT_EQ(game.Count(obj::oTelaSair), 0);
  EXPECT_GE(pres::CountPrefix(game.TakeDebugLines(), "vk_backspace ativa!!"), 2);

  // 34 moves of 8 pixels from y 460, then the landing brings up the menu, once.
  game.Frames(30);
  EXPECT_TRUE(kq::Eq(game.Global("passaTela"), 0));
  game.Frame();
  EXPECT_TRUE(kq::Eq(game.Global("passaTela"), 1));
  EXPECT_EQ(game.Count(obj::oMenuNovo), 1);
  EXPECT_EQ(game.Count(obj::oConfiguracoes), 1);
  EXPECT_EQ(game.Count(obj::oGooglePlus), 0);  // only on phones
  EXPECT_TRUE(kq::Eq(game.Variable(first, "y"), 188));
  EXPECT_TRUE(kq::Eq(game.Variable(second, "y"), 188));
  EXPECT_TRUE(kq::Eq(game.Variable(first, "vspeed"), 0));
  CInstance* settings = game.First(obj::oConfiguracoes);
  EXPECT_TRUE(kq::Eq(game.Variable(settings, "x"), 779));

  // The title rests 150 steps on its last frame, plays again, and brings no more characters.
  game.Frames(150);
  EXPECT_GT(game.Variable(title, "image_index").Num(), 0);
  EXPECT_LT(game.Variable(title, "image_index").Num(), 64);
  game.Frames(70);
  EXPECT_EQ(game.Count(obj::oPersonagemCapa), 1);
  EXPECT_EQ(game.Count(obj::oMenuNovo), 1);

  // Now the pad's Back button opens the quit question: the title and the rest are deactivated.
  game.PadButtons(0, kBack);
  ASSERT_TRUE(game.FramesUntil([&] { return game.Count(obj::oTelaSair) == 1; }, 3));
  game.PadButtons(0, 0);
  EXPECT_EQ(game.Count(obj::oConfirmaVoltar), 1);
  EXPECT_EQ(game.Count(obj::oTitulo), 0);
  EXPECT_EQ(game.Count(obj::oMenuNovo), 0);
  EXPECT_EQ(game.Count(obj::oPersonagemCapa), 0);
  game.Frames(2);
  EXPECT_EQ(game.Count(obj::oTelaSair), 1);
}

TEST(PresentationTitle, BackspaceOpensOneQuitQuestionOnceTheMenuIsUp) {
  GameSession game;
  ASSERT_TRUE(StartAtTitle(&game));
  ASSERT_TRUE(game.FramesUntil([&] { return game.Count(obj::oMenuNovo) == 1; }, 120));
  game.PadPlug(0, true);
  game.PadButtons(0, kBack);  // both in the same frame: the keyboard event comes first
  game.KeyDown(kc::vk_backspace);
  ASSERT_TRUE(game.FramesUntil([&] { return game.Count(obj::oTelaSair) > 0; }, 3));
  game.Frames(3);
  EXPECT_EQ(game.Count(obj::oTelaSair), 1);
  CInstance* close = game.First(obj::oConfirmaVoltar);
  ASSERT_NE(close, nullptr);
  EXPECT_TRUE(kq::Eq(game.Variable(close, "x"), 779));
  EXPECT_TRUE(kq::Eq(game.Variable(close, "y"), 15));
}

TEST(PresentationTitle, ThePictureAtFrame120) {
  GameSession game;
  ASSERT_TRUE(StartAtTitle(&game));
  game.Frames(120);
  int w = 0, h = 0;
  const uint8_t* frame = game.Presented(&w, &h);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(Golden_MatchFrame(frame, w, h, "game_presentation_title"), "");
}

TEST(PresentationTitle, TheEndingCharactersRiseFromFrameZeroAndLandOnce) {
  GameSession game;
  ASSERT_TRUE(StartAtTitle(&game));
  game.Frames(100);  // the title menu is up
  double a = pres::Spawn(obj::oPersonagemFinal, -35, 460);
  double b = pres::Spawn(obj::oPersonagemFinal2, 519, 460);
  double low = pres::Spawn(obj::oPersonagemFinal, 100, 190);  // at 195 or less: lands at once
  CInstance* ia = kq::Instance(a);
  CInstance* ib = kq::Instance(b);
  CInstance* il = kq::Instance(low);
  EXPECT_TRUE(kq::Eq(game.Variable(ia, "image_index"), 0));
  EXPECT_TRUE(kq::Eq(game.Variable(ib, "image_angle"), -3));
  game.Frame();
  EXPECT_TRUE(kq::Eq(game.Variable(il, "y"), 190));
  game.Frames(34);
  EXPECT_TRUE(kq::Eq(game.Variable(ia, "y"), 188));
  EXPECT_TRUE(kq::Eq(game.Variable(ib, "y"), 188));
  game.Frames(5);
  EXPECT_TRUE(kq::Eq(game.Variable(ia, "y"), 188));
  EXPECT_EQ(game.Count(obj::oMenuNovo), 1);  // the ending characters bring up nothing
}

// The logo and the title log every system notice as it comes (a type that is not a text, or none,
// adds nothing to its line) and set up a slot only on the exact "gamepad discovered".
TEST(PresentationTitle, TheLogoAndTheTitleLogEveryNoticeAndSetUpOnlyAnExactDiscovery) {
  using Entries = std::vector<std::pair<std::string, kq::Value>>;
  struct Case {
    const char* name;
    Entries notice;
    std::vector<std::string> lines;
    bool setsUpSlot2;
  };
  const Case cases[] = {
      {"discovered",
       {{"event_type", "gamepad discovered"}, {"pad_index", 2}},
       {"Event = gamepad discovered", "Pad = 2"},
       true},
      {"other case",
       {{"event_type", "GAMEPAD DISCOVERED"}, {"pad_index", 2}},
       {"Event = GAMEPAD DISCOVERED", "Pad = 2"},
       false},
      {"no record",
       {{"event_type", "gamepad discovered"}, {"pad_index", 9}},
       {"Event = gamepad discovered", "Pad = 9"},
       false},
      {"type not a text", {{"event_type", 1}, {"pad_index", 2}}, {"Event = ", "Pad = 2"}, false},
      {"no type", {{"pad_index", 2}}, {"Event = ", "Pad = 2"}, false},
  };
  for (int32_t room : {-1, int32_t(rm::room_titulo)}) {  // -1: the first room, the logo's
    GameSession game;
    GameSessionOptions options;
    options.room = room;
    options.draw = false;
    std::string error;
    ASSERT_TRUE(game.Start(options, &error)) << error;
    game.Frame();
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(k.name) + (room < 0 ? " (logo)" : " (title)"));
      game.Call("gamepad_set_axis_deadzone", {2, 0.2});
      game.Call("gamepad_set_button_threshold", {2, 0.7});
      game.TakeDebugLines();
      game.PostSystemNotice(k.notice);
      game.Frame();
      EXPECT_EQ(game.TakeDebugLines(), k.lines);
      EXPECT_NEAR(game.Call("gamepad_get_axis_deadzone", {2}).Num(), k.setsUpSlot2 ? 0.5 : 0.2, 1e-6);
      EXPECT_NEAR(game.Call("gamepad_get_button_threshold", {2}).Num(), k.setsUpSlot2 ? 0.1 : 0.7, 1e-6);
    }
    // Switched off: not a line, not a setting.
    game.SetVariable(game.First(room < 0 ? obj::oFundoLogo : obj::oTitulo), "ligaDetectaControle", 0);
    game.Call("gamepad_set_axis_deadzone", {2, 0.2});
    game.TakeDebugLines();
    game.PostSystemNotice(cases[0].notice);
    game.Frame();
    EXPECT_EQ(game.TakeDebugLines(), std::vector<std::string>{});
    EXPECT_NEAR(game.Call("gamepad_get_axis_deadzone", {2}).Num(), 0.2, 1e-6);
  }
}
