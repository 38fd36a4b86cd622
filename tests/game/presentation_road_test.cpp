// The road into the game: the logo screen's hand-over, the room transition with its fade, hold and
// level title card, and the rooms' creation code on the way.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/game/presentation_support.h"

using pres::CountPrefix;
using pres::WithPrefix;

namespace {

const char kFade[] = "Nível do fadeAlpha: ";

std::vector<std::string> FadeLevels(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& l : WithPrefix(lines, kFade)) out.push_back(l.substr(sizeof kFade - 1));
  return out;
}

const std::vector<std::string> kDarkening = {"0.08", "0.16", "0.24", "0.32", "0.40", "0.48", "0.56",
                                             "0.64", "0.72", "0.80", "0.88", "0.96", "1"};
const std::vector<std::string> kBrightening = {"0.92", "0.84", "0.76", "0.68", "0.60", "0.52", "0.44",
                                               "0.36", "0.28", "0.20", "0.12", "0.04", "0"};

}  // namespace

TEST(PresentationRoad, AFirstRunGoesFromTheLogoToTheLanguageRoomAfter180And13Frames) {
  GameSession game;
  std::string error;
  ASSERT_TRUE(game.Start(GameSessionOptions(), &error)) << error;
  game.Frames(179);
  EXPECT_EQ(game.Count(obj::oTransicao), 0);
  EXPECT_EQ(game.Count(obj::oNome), 1);
  game.TakeDebugLines();
  // Frame 180: alarm 0 hands over; the transition darkens for 13 frames and changes the room after
  // the 13th has been drawn.
  game.Frames(12);
  EXPECT_EQ(game.Room(), rm::room_intro);
  game.Frame();
  EXPECT_EQ(game.Room(), rm::room_idioma);
  EXPECT_EQ(game.Count(obj::oMenuIdiomaNovo), 1);  // the language room's creation code
  game.Frames(13);
  EXPECT_EQ(game.Count(obj::oTransicao), 0);
  std::vector<std::string> levels = FadeLevels(game.TakeDebugLines());
  std::vector<std::string> both = kDarkening;
  both.insert(both.end(), kBrightening.begin(), kBrightening.end());
  EXPECT_EQ(levels, both);
  // The intro's creation code: the music flags for the first music object (none has run yet).
  EXPECT_TRUE(kq::Eq(game.Global("comeca"), 1));
  EXPECT_TRUE(kq::Eq(game.Global("auxiliarMusica"), 1));
}

TEST(PresentationRoad, TheHandOverFollowsTheSavedTutorialKeyAndTheTitleLoadsTheLanguage) {
  struct Case {
    const char* save;
    int32_t room;
    const char* idioma;  // after the title's creation code; "" when the room is not the title
  };
  const Case cases[] = {
      {"[preferencias]\r\ntutorial=\"true\"\r\n", rm::room_idioma, ""},
      {"[preferencias]\r\ntutorial=\"false\"\r\n", rm::room_titulo, "ingles"},
      {"[preferencias]\r\ntutorial=\"\"\r\n", rm::room_titulo, "ingles"},
      {"[preferencias]\r\nidioma=\"ingles\"\r\n", rm::room_idioma, ""},  // no key: "true"
      {"[preferencias]\r\ntutorial=\"False\"\r\nidioma=\"portugues\"\r\n", rm::room_titulo, "portugues"},
      // A language the game has no words for reads as English.
      {"[preferencias]\r\ntutorial=\"false\"\r\nidioma=\"English\"\r\n", rm::room_titulo, "ingles"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.save);
    GameSession game;
    std::string error;
    GameSessionOptions options;
    options.saveGame = c.save;
    ASSERT_TRUE(game.Start(options, &error)) << error;
    // A start key hands over at once: the transition changes the room after its 13th frame.
    game.KeyDown(kc::vk_space);
    ASSERT_TRUE(game.FramesUntil([&] { return game.Count(obj::oTransicao) == 1; }, 5));
    game.KeyUp(kc::vk_space);
    game.Frames(11);
    EXPECT_EQ(game.Room(), rm::room_intro);
    game.Frame();
    EXPECT_EQ(game.Room(), c.room);
    if (*c.idioma) {
      EXPECT_TRUE(game.Global("idioma").Is(c.idioma));
    }
    EXPECT_EQ(game.SaveGameText(), c.save);  // the screens read the save file and write nothing
  }
}

TEST(PresentationRoad, AStartKeyHeldForManyFramesChangesTheRoomOnce) {
  GameSession game;
  std::string error;
  GameSessionOptions options;
  options.saveGame = "[preferencias]\r\ntutorial=\"false\"\r\n";
  ASSERT_TRUE(game.Start(options, &error)) << error;
  game.KeyDown(kc::vk_enter);
  game.MouseDown(1, 400, 300);  // a click hands over as well
  ASSERT_TRUE(game.FramesUntil([&] { return game.Count(obj::oTransicao) == 1; }, 5));
  int most = 1;
  for (int i = 1; i < 30; i++) {
    game.Frame();
    most = std::max(most, game.Count(obj::oTransicao));
  }
  game.KeyUp(kc::vk_enter);
  game.MouseUp(1, 400, 300);
  EXPECT_EQ(most, 1);
  EXPECT_EQ(game.Room(), rm::room_titulo);
  std::vector<std::string> lines = game.TakeDebugLines();
  // One darkening, one room change (one music object's Create), one brightening.
  std::vector<std::string> both = kDarkening;
  both.insert(both.end(), kBrightening.begin(), kBrightening.end());
  EXPECT_EQ(FadeLevels(lines), both);
  EXPECT_EQ(CountPrefix(lines, "Música atual: "), 1);
  EXPECT_EQ(game.Count(obj::oTransicao), 0);
  EXPECT_EQ(game.Count(obj::oTitulo), 1);
}

// A pause during the darkening freezes the transition with the rest of the level. A way out of the
// pause (Backspace, the map key M, the restart key E) then asks for a room: the frozen transition
// wakes and goes there, once; it is not left asleep to wake at the room change and change the room
// a second time.
TEST(PresentationRoad, AWayOutOfAPauseMadeDuringTheDarkeningChangesTheRoomOnce) {
  struct Case {
    const char* what;
    int32_t key;
    int32_t room;  // where it leads
  };
  const Case cases[] = {{"Backspace", kc::vk_backspace, rm::room_menu1},
                        {"the map key", kc::ord('M'), rm::room_menu1},
                        {"the restart key", kc::ord('E'), rm::room_level3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GameSession game;
    std::string error;
    GameSessionOptions options;
    options.room = rm::room_level3;
    ASSERT_TRUE(game.Start(options, &error)) << error;
    game.Frames(20);
    pres::StartTransition(rm::room_level4);
    game.Frames(3);
    game.Tap(kc::vk_enter);
    game.Frames(2);
    CInstance* pause = game.First(obj::oPause);
    ASSERT_NE(pause, nullptr);
    ASSERT_TRUE(kq::Eq(game.Variable(pause, "paused"), 1));
    ASSERT_EQ(game.Count(obj::oTransicao), 0);  // asleep
    game.TakeDebugLines();
    game.Tap(c.key);
    game.Frames(100);  // a level is entered after its title card
    std::vector<std::string> lines = game.TakeDebugLines();
    EXPECT_EQ(game.Room(), c.room);
    EXPECT_EQ(CountPrefix(lines, "Música atual: "), 1);  // one room start
    EXPECT_EQ(CountPrefix(lines, "ERROR"), 0);
    EXPECT_EQ(game.Count(obj::oTransicao), 0);
  }
}

TEST(PresentationRoad, ALevelTargetHoldsTheBlackScreenUntilFrame61AndOtherTargetsGoAt13) {
  struct Case {
    int32_t from, target;
    int releaseFrame;
  };
  const Case cases[] = {{rm::room_menu1, rm::room_level7, 61},
                        {rm::room_menu1, rm::room_titulo, 13},
                        {rm::room_level7, rm::room_level7, 61},
                        {rm::room_menu1, rm::room_tutorial, 13}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.target));
    GameSession game;
    std::string error;
    GameSessionOptions options;
    options.room = c.from;
    ASSERT_TRUE(game.Start(options, &error)) << error;
    int before = game.Count(obj::oMusica);
    ASSERT_EQ(before, 1);
    pres::StartTransition(c.target);
    int changedAt = 0;
    bool heldWithOthersOff = false;
    for (int frame = 1; frame <= 80 && !changedAt; frame++) {
      int32_t roomBefore = game.Room();
      game.TakeDebugLines();
      game.Frame();
      // During a hold everything but the transition is deactivated.
      if (frame > 13 && frame < c.releaseFrame && game.Count(obj::oMusica) == 0) heldWithOthersOff = true;
      if (CountPrefix(game.TakeDebugLines(), "Música atual: ") > 0 || game.Room() != roomBefore)
        changedAt = frame;
    }
    EXPECT_EQ(changedAt, c.releaseFrame);
    EXPECT_EQ(heldWithOthersOff, c.releaseFrame > 13);
    EXPECT_EQ(game.Room(), c.target);
    EXPECT_EQ(game.Count(obj::oMusica), 1);  // the new room's, active
    game.Frames(13);
    EXPECT_EQ(game.Count(obj::oTransicao), 0);
  }
}

TEST(PresentationRoad, TheTitleCardNamesTheWorldAndTheLevelInTheChosenLanguage) {
  struct Case {
    double target;
    const char* idioma;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {23, "ingles", {"Grass land", "Level 7"}},
      {23, "portugues", {"Grass land", "Fase 7"}},
      {36, "ingles", {"Grass land", "Level 20"}},
      {37, "ingles", {"Sand land", "Level 21"}},
      {57, "portugues", {"Candy land", "Fase 41"}},
      {96, "ingles", {"Patch land", "Level 80"}},
      {116, "ingles", {"Pixel land", "Level 100"}},
      {17.9, "ingles", {"Grass land", "Level 1"}},
      {16, "ingles", {}},
      {2, "ingles", {}},
      {117, "ingles", {}},
      {23, "English", {}},
      {-17, "ingles", {}},
      {std::nan(""), "ingles", {}},
      {HUGE_VAL, "ingles", {}},
  };
  GameSession game;
  std::string error;
  GameSessionOptions options;
  options.room = rm::room_menu1;
  ASSERT_TRUE(game.Start(options, &error)) << error;
  pres::Watch drawText("draw_text");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.target) + " " + c.idioma);
    kq::SetGlobal(gv::idioma, c.idioma);
    pres::StartTransition(0);
    kq::SetGlobal(gv::targetRoom, c.target);
    drawText.Take();
    game.Frame();
    std::vector<std::string> texts;
    for (const auto& call : drawText.Take()) texts.push_back(call.Str(2));
    EXPECT_EQ(texts, c.texts);
    // A level target arms the hold once (two seconds), whatever the language; others arm 1 frame.
    CInstance* t = game.First(obj::oTransicao);
    ASSERT_NE(t, nullptr);
    bool level = c.target >= 17 && c.target < 117;
    EXPECT_TRUE(kq::Eq(game.Variable(t, "io"), level ? 0 : 1));
    bi::instance_destroy(kq::Ctx{t, t});
    game.Frame();
  }
}

// The hold: the first frame with a level target sets alarm 0 to the product of the room's speed and
// the hold time and clears the flag, with a card or without one; a flag of 0.5 or less arms nothing.
// A target held as a text is read as its number.
TEST(PresentationRoad, TheTitleCardArmsTheHoldOnceFromTheRoomSpeedAndTheHoldTime) {
  struct Case {
    const char* what;
    kq::Value io, hold, target;
    const char* idioma;
    bool armed;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {"a card", 1, 2, 23, "ingles", true, {"Grass land", "Level 7"}},
      {"no card, a longer hold", 1, 3, 23, "Ingles", true, {}},
      {"a flag just above one half", 0.6, 2, 23, "portugues", true, {"Grass land", "Fase 7"}},
      {"a flag of one half", 0.5, 2, 23, "ingles", false, {"Grass land", "Level 7"}},
      {"a flag read from a text", "1", 2, 23, "ingles", true, {"Grass land", "Level 7"}},
      {"a target held as a text", 1, 2, "57", "ingles", true, {"Candy land", "Level 41"}},
  };
  GameSession game;
  std::string error;
  GameSessionOptions options;
  options.room = rm::room_menu1;
  ASSERT_TRUE(game.Start(options, &error)) << error;
  pres::Watch drawText("draw_text");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kq::SetGlobal(gv::idioma, c.idioma);
    pres::StartTransition(0);
    kq::SetGlobal(gv::targetRoom, c.target);
    CInstance* t = game.First(obj::oTransicao);
    ASSERT_NE(t, nullptr);
    game.SetVariable(t, "io", c.io);
    game.SetVariable(t, "tempoEspera", c.hold);
    const double speed = game.Variable(t, "room_speed").Num();
    game.TakeDebugLines();
    drawText.Take();
    game.Frame();
    std::vector<std::string> texts;
    for (const auto& call : drawText.Take()) texts.push_back(call.Str(2));
    EXPECT_EQ(texts, c.texts);
    EXPECT_DOUBLE_EQ(game.VariableAt(t, "alarm", 0).Num(), c.armed ? speed * c.hold.Num() : -1);
    EXPECT_TRUE(c.armed ? kq::Eq(game.Variable(t, "io"), 0) : kq::Eq(game.Variable(t, "io"), c.io.Num()));
    // Armed once: the next frame leaves the alarm counting down.
    game.Frame();
    EXPECT_DOUBLE_EQ(game.VariableAt(t, "alarm", 0).Num(), c.armed ? speed * c.hold.Num() - 1 : -1);
    EXPECT_EQ(CountPrefix(game.TakeDebugLines(), "ERROR"), 0);
    bi::instance_destroy(kq::Ctx{t, t});
    game.Frame();
  }
}

// A target that names no room goes to room_goto when the fade releases it (the transition at its
// 13th darkening step, the fade with a screenshot at the step after its tenth), which reports it as
// a fatal error and ends the game.
TEST(PresentationRoad, ATargetThatNamesNoRoomIsReportedAtTheReleaseAndEndsTheGame) {
  struct Case {
    int32_t object;
    int releaseFrame;
    const char* owner;
  };
  const Case cases[] = {{obj::oTransicao, 13, "for object oTransicao:"},
                        {obj::oTransicaoAntigo, 11, "for object oTransicaoAntigo:"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.owner);
    GameSession game;
    std::string error;
    GameSessionOptions options;
    options.room = rm::room_menu1;
    ASSERT_TRUE(game.Start(options, &error)) << error;
    pres::Spawn(c.object, 0, 0);
    kq::SetGlobal(gv::targetRoom, 500);
    game.Frames(c.releaseFrame - 1);
    EXPECT_TRUE(game.Running());
    game.TakeDebugLines();
    game.Frame();
    std::vector<std::string> lines = game.TakeDebugLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Unexisting room number: 500"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "FATAL ERROR in"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.owner), lines.end());
    game.Frame();
    EXPECT_FALSE(game.Running());
    EXPECT_EQ(game.Room(), rm::room_menu1);
  }
}
