// The menu controllers and screens: the pause, the pause and options menus' navigation tables, the
// end-of-level menu, the settings panel's menu, the player-mode screen, the picture screens, the
// gamepad notices, and the large buttons with no free virtual key, no known language or no music.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "input/gamepad.h"
#include "input/virtual_keys.h"
#include "game/kit/globals.h"
#include "game/menus/navigation.h"
#include "tests/game/menus_test_support.h"
#include "tests/game/presentation_support.h"

using namespace menutest;

namespace {

// What the objects of other parts of the game leave: the achievements and leaderboards buttons
// remove themselves when their create event is there.
void AddPlatformButtons(std::map<int32_t, int32_t>* set) {
  if (!Built("kql_Object_oConquistas_Create_0")) (*set)[obj::oConquistas] = 1;
  if (!Built("kql_Object_oRankings_Create_0")) (*set)[obj::oRankings] = 1;
}

// The pause screen: the pause object, the clock, the buttons, the menu and its four hover areas.
std::map<int32_t, int32_t> PauseScreen() {
  std::map<int32_t, int32_t> set = {
      {obj::oPause, 1},      {obj::oClock, 1},     {obj::oSons, 1},           {obj::oIdioma, 1},
      {obj::oVoltarMenu, 1}, {obj::oContinuar, 1}, {obj::oRecomecarPause, 1}, {obj::oAjuda, 1},
      {obj::oCreditos, 1},   {obj::oGameSpeed, 1}, {obj::oMenuPauseNovo, 1},  {obj::oHitMenuNovo, 4},
  };
  AddPlatformButtons(&set);
  return set;
}

// The GUI layer as the title screen's settings panel leaves it for the rest of the game (the size of
// view 0): a level is never the first room, and the buttons lay their keys out on the GUI width.
void GuiOfTheRooms(GameSession& game) { game.Call("display_set_gui_size", {854, 480}); }

kq::Value Builtin(GameSession& game, CInstance* inst, const kq::BuiltinVar& v, int32_t index = kq::kNoIndex) {
  return kq::Get(inst, v, index);
}

// A level paused by Enter; the mouse parked off every hover area.
void PausedLevel(GameSession& game, int32_t room = rm::room_level1) {
  StartIn(game, room);
  GuiOfTheRooms(game);
  Pointer(game, 600, 330);
  game.Frames(2);
  Press(game, kc::vk_enter);
}

}  // namespace

TEST(MenusPause, EnterPausesTheLevelAndStopsTheClockAndEveryWayBackRestoresIt) {
  struct Way {
    const char* what;
    void (*resume)(GameSession& game);  // ends with the frame that resumes
    bool onScreenKey = false;
  };
  const Way ways[] = {
      {"Enter",
       [](GameSession& g) {
         g.Tap(kc::vk_enter);
         g.Frame();
       }},
      {"the C key",
       [](GameSession& g) {
         g.Tap(kc::ord('C'));
         g.Frames(2);
       }},
      {"a click on Resume", [](GameSession& g) { Click(g, 427, 145); }, true},
      {"Space on continuar",
       [](GameSession& g) {
         g.Tap(kc::vk_space);
         g.Frame();
       }},
      {"pad Start",
       [](GameSession& g) {
         g.PadButtons(0, kPadStart);
         g.Frame();
       }},
      {"pad B",
       [](GameSession& g) {
         g.PadButtons(0, kPadB);
         g.Frame();
       }},
  };
  // The ways by keys and pad in one session; the click in a drawn one (the on-screen keys are hit
  // through the drawn GUI's matrix).
  for (Drawing drawing : {kNoDrawing, kDrawing}) {
    GameSession game;
    StartIn(game, rm::room_level1, "", false, drawing);
    GuiOfTheRooms(game);
    game.PadPlug(0, true);
    Pointer(game, 600, 330);
    game.Frames(2);
    const std::map<int32_t, int32_t> level = ActiveObjects(game);
    ASSERT_EQ(level.count(obj::oClock), 1u);
    for (const Way& way : ways) {
      if (way.onScreenKey != (drawing == kDrawing)) continue;
      Press(game, kc::vk_enter);
      EXPECT_EQ(Var(game, obj::oPause, "paused").Num(), 1) << way.what;
      EXPECT_EQ(ActiveObjects(game), PauseScreen()) << way.what << ": " << Describe(ActiveObjects(game));
      EXPECT_EQ(game.Global("contaTempo").Num(), 0) << way.what;
      kq::Value picture = Var(game, obj::oPause, "sprite");
      EXPECT_TRUE(game.Call("sprite_exists", {picture}).True()) << way.what;
      game.Frames(5);
      way.resume(game);
      EXPECT_EQ(Var(game, obj::oPause, "paused").Num(), 0) << way.what;
      EXPECT_EQ(game.Global("contaTempo").Num(), 1) << way.what;
      EXPECT_EQ(Builtin(game, game.First(obj::oClock), bv::alarm, 0).Num(), 30) << way.what;
      EXPECT_FALSE(game.Call("sprite_exists", {picture}).True()) << way.what;
      game.PadButtons(0, 0);
      Pointer(game, 600, 330);
      game.Frames(3);
      EXPECT_EQ(ActiveObjects(game), level) << way.what << ": " << Describe(ActiveObjects(game));
    }
  }
}

TEST(MenusPause, ASecondPauseWakesTheSameSmallButtonsAndBackspaceLeavesOnce) {
  GameSession game;
  PausedLevel(game);
  CInstance* sound = game.First(obj::oSons);
  Press(game, kc::vk_enter);
  Press(game, kc::vk_enter);
  EXPECT_EQ(game.First(obj::oSons), sound);
  EXPECT_EQ(ActiveObjects(game), PauseScreen()) << Describe(ActiveObjects(game));
  // Backspace held for several steps leaves for the level select once.
  game.TakeDebugLines();
  game.KeyDown(kc::vk_backspace);
  game.Frames(4);
  game.KeyUp(kc::vk_backspace);
  game.Frames(2);
  EXPECT_EQ(game.Count(obj::oTransicao), 1);
  EXPECT_EQ(game.Global("targetRoom").Num(), rm::room_menu1);
  EXPECT_EQ(game.TakeDebugLines(), std::vector<std::string>{"Abriu level 1!"});
}

TEST(MenusPause, PlatformListsAskForASignInAndHelpAndCreditsClickOnlyWhileTheMusicSounds) {
  GameSession game;
  StartIn(game, rm::room_level1, "", /*audio=*/true);
  GuiOfTheRooms(game);
  Pointer(game, 600, 330);
  game.Frames(2);
  Press(game, kc::vk_enter);
  CInstance* menu = game.First(obj::oMenuPauseNovo);
  ASSERT_NE(menu, nullptr);
  // Achievements and leaderboards: no player is signed in to a platform service here, and the
  // buttons may have removed themselves; the items ask for a sign-in and change nothing else.
  SetMusic(game, kPlaying);
  for (int32_t entry : {3, 4}) {
    game.SetVariable(menu, "mpos", entry);
    Press(game, kc::vk_space);
    EXPECT_EQ(Listen(game).clicks, 0) << entry;
    EXPECT_EQ(ActiveObjects(game), PauseScreen()) << entry << ": " << Describe(ActiveObjects(game));
    EXPECT_TRUE(game.Running()) << entry;
  }
  struct Item {
    int32_t entry;
    int32_t screen;
  };
  for (Music state : {kPlaying, kPaused, kStopped})
    for (const Item& item : {Item{5, obj::oTelaAjuda}, Item{6, obj::oTelaCreditos}}) {
      const std::string what = std::to_string(item.entry) + ", " + Describe(state);
      SetMusic(game, state);
      Pointer(game, 600, 330);
      game.Frame();
      game.SetVariable(menu, "mpos", item.entry);
      Press(game, kc::vk_space);
      EXPECT_EQ(Listen(game).clicks, state == kPlaying ? 1 : 0) << what;
      EXPECT_EQ(game.Count(item.screen), 1) << what;
      EXPECT_EQ(game.Count(obj::oMenuPauseNovo), 0) << what;
      // The menu asleep under the screen takes no key.
      Press(game, kc::vk_down);
      // The close button, released over: the click belongs to the release.
      Click(game, 779 + 35, 15 + 35);
      EXPECT_EQ(Listen(game).clicks, state == kPlaying ? 1 : 0) << what;
      EXPECT_EQ(game.Count(item.screen), 0) << what;
      EXPECT_EQ(game.Count(obj::oFechar), 0) << what;
      EXPECT_EQ(game.Variable(menu, "mpos").Num(), item.entry) << what;
      EXPECT_EQ(ActiveObjects(game), PauseScreen()) << what << ": " << Describe(ActiveObjects(game));
    }
}

// The pause screen without its frozen picture (gone before the resume), in a language the game has
// no words for, and with the continue button's key deleted before the resume: the screen is drawn
// without an error, its labels only in a known language, and the resume deletes nothing twice and
// reports nothing.
TEST(MenusPause, APictureAlreadyGoneOrALanguageWithoutWordsLeavesTheRestOfThePauseScreen) {
  GameSession game;
  StartIn(game, rm::room_level1, "", false, kDrawing);
  GuiOfTheRooms(game);
  game.SetGlobal("idioma", "ingles");
  Pointer(game, 600, 330);
  game.Frames(2);
  Press(game, kc::vk_enter);
  kq::Value picture = Var(game, obj::oPause, "sprite");
  ASSERT_TRUE(game.Call("sprite_exists", {picture}).True());
  game.Call("sprite_delete", {picture});
  game.Call("virtual_key_delete", {Var(game, obj::oContinuar, "key_c")});
  const std::vector<std::string> english = {"Sounds", "Language", "How to play", "Info", "Game Speed"};
  struct Case {
    kq::Value idioma;
    bool labels;
  };
  const Case cases[] = {{"ingles", true}, {"Ingles", false}, {"", false}, {1, false}};
  game.TakeDebugLines();
  pres::Watch texts("draw_text");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.idioma.IsString() ? std::string("\"") + std::string(c.idioma.Str()) + "\"" : "a number");
    game.SetGlobal("idioma", c.idioma);
    texts.Take();
    game.Frame();
    EXPECT_EQ(game.TakeDebugLines(), std::vector<std::string>{});
    std::vector<std::string> labels;
    for (const auto& call : texts.Take())
      if (std::find(english.begin(), english.end(), call.Str(2)) != english.end())
        labels.push_back(call.Str(2));
    EXPECT_EQ(labels, c.labels ? english : std::vector<std::string>{});
  }
  game.SetGlobal("idioma", "ingles");
  game.TakeDebugLines();
  Press(game, kc::vk_enter);
  EXPECT_EQ(Var(game, obj::oPause, "paused").Num(), 0);
  EXPECT_EQ(game.TakeDebugLines(), std::vector<std::string>{});
  EXPECT_TRUE(game.Running());
}

// Two requests in one step cancel out: Enter and the pad's Start (or B) together while paused leave
// the level paused; B alone while the level runs does not pause it.
// Enter going down, or the Resume key C coming up, in the frame in which the pad's pause button is
// pressed: the two requests cancel out and the level stays paused.
TEST(MenusPause, EnterOrTheResumeKeyAndThePadTogetherWhilePausedCancelOut) {
  for (int32_t key : {int32_t(kc::vk_enter), kc::ord('C')})
    for (uint32_t button : {kPadStart, kPadB}) {
      SCOPED_TRACE(testing::Message() << "key " << key << ", button " << button);
      GameSession game;
      PausedLevel(game);
      game.PadPlug(0, true);
      game.Frames(2);
      ASSERT_EQ(Var(game, obj::oPause, "paused").Num(), 1);
      game.KeyDown(key);
      game.Frame();  // the next frame sees the key go down
      if (key == kc::ord('C')) {
        // C acts when it comes up.
        game.KeyUp(key);
        game.Frame();
        ASSERT_EQ(Var(game, obj::oPause, "paused").Num(), 1);
      }
      game.PadButtons(0, button);
      game.Frame();
      EXPECT_EQ(Var(game, obj::oPause, "paused").Num(), 1);
      EXPECT_EQ(game.Global("pausado").Num(), 0);
      if (key == kc::vk_enter) game.KeyUp(key);
      game.PadButtons(0, 0);
      game.Frames(2);
      EXPECT_EQ(Var(game, obj::oPause, "paused").Num(), 1);
      EXPECT_EQ(game.Count(obj::oContinuar), 1);
    }
  GameSession game;
  StartIn(game, rm::room_level1);
  game.PadPlug(0, true);
  game.Frames(2);
  PadPress(game, kPadB);
  game.Frames(2);
  EXPECT_EQ(Var(game, obj::oPause, "paused").Num(), 0);
}

// On a phone with the touch keys on, a pause adds the three large buttons' keys beside the level's
// own, and the resume deletes those three as the buttons hold them, Map, Resume, then Restart; the
// level's touch keys stay registered under the same handles through both.
TEST(MenusPause, TheResumeDeletesTheLargeButtonsKeysAndLeavesTheLevelsTouchKeys) {
  ForcedPlatform platform(kc::os_android);
  GameSession game;
  StartIn(game, rm::room_level1, "[preferencias]\r\ntouch=\"true\"\r\n");
  GuiOfTheRooms(game);
  Pointer(game, 600, 330);
  game.Frames(2);
  ASSERT_EQ(game.Global("touchControls").Num(), 1);
  auto inUse = [] {
    std::vector<double> handles;
    for (int i = 0; i < IO_VIRTUAL_KEYS; i++)
      if (IO_VirtualKeys()[i].flags & VKEY_IN_USE) handles.push_back(i + 1);
    return handles;
  };
  const char* const touch[] = {"key_control", "key_left", "key_right", "key_up",
                               "key_down",    "key_t",    "key_p",     "key_enter"};
  std::vector<double> level;
  for (const char* handle : touch) level.push_back(game.Global(handle).Num());
  ASSERT_EQ(inUse(), level);
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round ? "second pause" : "first pause");
    game.TakeDebugLines();
    Press(game, kc::vk_enter);
    ASSERT_EQ(Var(game, obj::oPause, "paused").Num(), 1);
    const std::vector<double> buttons = {Var(game, obj::oVoltarMenu, "key_m").Num(),
                                         Var(game, obj::oContinuar, "key_c").Num(),
                                         Var(game, obj::oRecomecarPause, "key_e").Num()};
    std::vector<double> paused = level;
    paused.insert(paused.end(), buttons.begin(), buttons.end());
    std::sort(paused.begin(), paused.end());
    EXPECT_EQ(inUse(), paused);
    pres::Watch deletes("virtual_key_delete");
    Press(game, kc::vk_enter);
    ASSERT_EQ(Var(game, obj::oPause, "paused").Num(), 0);
    std::vector<double> deleted;
    for (const pres::Watch::Call& call : deletes.Take()) deleted.push_back(call.Num(0));
    EXPECT_EQ(deleted, buttons);
    EXPECT_EQ(inUse(), level);
    for (size_t i = 0; i < level.size(); i++) EXPECT_EQ(game.Global(touch[i]).Num(), level[i]) << touch[i];
    const std::vector<std::string> lines = game.TakeDebugLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Illegal virtual key handle"), 0);
  }
}

// The template room holds a pause object but no play-time clock: pausing and resuming there re-arm
// no clock and report nothing.
// The pad button that closes the credits or help screen over the pause menu is that press's only
// work: the menu and the pause object it wakes do not take it as well (face 1 would open the screen
// again, Start or B would end the pause).
TEST(MenusPause, ThePadButtonThatClosesAScreenIsNotTakenAgainByWhatItWakes) {
  GameSession game;
  PausedLevel(game);
  game.PadPlug(0, true);
  game.Frame();
  CInstance* menu = game.First(obj::oMenuPauseNovo);
  ASSERT_NE(menu, nullptr);
  struct Case {
    const char* what;
    uint32_t button;
  };
  const Case cases[] = {{"face 1", kPadA}, {"face 2", kPadB}, {"Start", kPadStart}, {"Back", kPadBack}};
  for (const Case& c : cases)
    for (int32_t entry : {5, 6}) {
      SCOPED_TRACE(std::string(c.what) + " on " + std::to_string(entry));
      game.SetVariable(menu, "mpos", entry);
      Press(game, kc::vk_space);
      ASSERT_EQ(game.Count(entry == 5 ? obj::oTelaAjuda : obj::oTelaCreditos), 1);
      PadPress(game, c.button);
      game.Frames(2);
      EXPECT_EQ(game.Count(obj::oTelaAjuda) + game.Count(obj::oTelaCreditos), 0);
      EXPECT_EQ(game.Count(obj::oFechar), 0);
      EXPECT_EQ(Var(game, obj::oPause, "paused").Num(), 1);
      EXPECT_EQ(game.Variable(menu, "mpos").Num(), entry);
      EXPECT_EQ(ActiveObjects(game), PauseScreen()) << Describe(ActiveObjects(game));
    }
}

TEST(MenusPause, ARoomWithoutAClockPausesAndResumesWithoutAnError) {
  GameSession game;
  StartIn(game, rm::room_modelo);
  ASSERT_EQ(game.Count(obj::oClock), 0);
  ASSERT_EQ(game.Count(obj::oPause), 1);
  Pointer(game, 600, 330);
  game.Frames(2);
  game.TakeDebugLines();
  Press(game, kc::vk_enter);
  EXPECT_EQ(Var(game, obj::oPause, "paused").Num(), 1);
  Press(game, kc::vk_enter);
  EXPECT_EQ(Var(game, obj::oPause, "paused").Num(), 0);
  EXPECT_EQ(game.Global("contaTempo").Num(), 1);
  EXPECT_EQ(game.TakeDebugLines(), std::vector<std::string>{});
  EXPECT_TRUE(game.Running());
}

// The pause jingle and the music's fade to 0.3 and back only while the music sounds: with the
// sound switched off (every voice paused) the level still pauses and resumes, in silence.
TEST(MenusPause, TheJingleAndTheFadeOnlyWhileTheMusicSounds) {
  for (bool soundOff : {false, true}) {
    SCOPED_TRACE(soundOff ? "sound off" : "sound on");
    GameSession game;
    StartIn(game, rm::room_level1, "", true);
    Pointer(game, 600, 330);
    game.Frames(2);
    const int32_t music = game.Global("musica").Int();
    ASSERT_TRUE(game.Call("audio_is_playing", {music}).True());
    if (soundOff) game.Call("audio_pause_all", {});
    // The requests of the pause object's own step: the jingle, and the fade over 500 ms to `gain`.
    auto jingleAndFade = [&](double gain) {
      int jingles = 0, fades = 0;
      for (const AudioRequest& r : game.TakeAudioRequests()) {
        if (r.kind == AudioRequest::Play && r.id == snd::xPause) jingles++;
        if (r.kind == AudioRequest::Gain && r.id == music && r.timeMs == 500 &&
            std::fabs(r.gain - gain) < 1e-6)
          fades++;
      }
      return std::make_pair(jingles, fades);
    };
    // Enter goes down: the next frame sees it and pauses (or resumes).
    auto enterFrame = [&game] {
      game.KeyDown(kc::vk_enter);
      game.Frame();
      game.KeyUp(kc::vk_enter);
      game.TakeAudioRequests();
      game.Frame();
    };
    enterFrame();
    EXPECT_EQ(Var(game, obj::oPause, "paused").Num(), 1);
    EXPECT_EQ(jingleAndFade(0.3), soundOff ? std::make_pair(0, 0) : std::make_pair(1, 1));
    game.Frames(3);
    enterFrame();
    EXPECT_EQ(Var(game, obj::oPause, "paused").Num(), 0);
    EXPECT_EQ(jingleAndFade(1), soundOff ? std::make_pair(0, 0) : std::make_pair(1, 1));
    EXPECT_EQ(game.Global("contaTempo").Num(), 1);
  }
}

// ---- the navigation tables ------------------------------------------------------------------------

TEST(MenusNavigation, TheTablesAreThoseOfTheLayout) {
  // Up, Down, Left, Right from each entry, as the pause screen lays its ten entries out.
  const int32_t pause[10][4] = {{9, 1, 5, 6}, {0, 2, 5, 6}, {1, 9, 5, 6}, {7, 5, 8, 4}, {7, 5, 3, 0},
                                {7, 7, 6, 0}, {8, 8, 0, 5}, {5, 5, 8, 9}, {6, 6, 9, 7}, {2, 0, 7, 8}};
  const int32_t options[7][4] = {{4, 4, 5, 1}, {4, 4, 0, 2}, {6, 6, 3, 3}, {6, 6, 2, 2},
                                 {2, 2, 5, 6}, {3, 3, 6, 4}, {2, 2, 4, 5}};
  for (int e = 0; e < 10; e++)
    for (int d = 0; d < 4; d++) EXPECT_EQ(menus::kPauseNavigation[e][d], pause[e][d]) << e << "," << d;
  for (int e = 0; e < 7; e++)
    for (int d = 0; d < 4; d++) EXPECT_EQ(menus::kOptionsNavigation[e][d], options[e][d]) << e << "," << d;
  // No key reaches the top pair of either menu once it is left.
  for (int e = 0; e < 10; e++)
    for (int d = 0; d < 4; d++)
      if (e != 3 && e != 4) {
        EXPECT_TRUE(pause[e][d] != 3 && pause[e][d] != 4) << e;
      }
  for (int e = 2; e < 7; e++)
    for (int d = 0; d < 4; d++) EXPECT_GE(options[e][d], 2) << e;
}

namespace {

// One move by one of the four kinds of input, in turn: arrows, letters, d-pad, left stick.
void Move(GameSession& game, menus::Direction d, int kind) {
  static const int32_t kArrows[4] = {kc::vk_up, kc::vk_down, kc::vk_left, kc::vk_right};
  static const char kLetters[4] = {'W', 'S', 'A', 'D'};
  static const uint32_t kDpad[4] = {kPadUp, kPadDown, kPadLeft, kPadRight};
  static const int16_t kStick[4][2] = {{0, 30000}, {0, -30000}, {-30000, 0}, {30000, 0}};
  switch (kind % 4) {
    case 0: Press(game, kArrows[d]); break;
    case 1: Press(game, kc::ord(kLetters[d])); break;
    case 2: PadPress(game, kDpad[d]); break;
    default: StickPush(game, kStick[d][0], kStick[d][1]); break;
  }
}

template <int N>
void WalkEveryMove(GameSession& game, CInstance* menu, const int32_t (&table)[N][4], const char* what) {
  int kind = 0;
  for (int e = 0; e < N; e++)
    for (int d = 0; d < 4; d++) {
      game.SetVariable(menu, "mpos", e);
      Move(game, menus::Direction(d), kind++);
      EXPECT_EQ(game.Variable(menu, "mpos").Num(), table[e][d])
          << what << " from " << e << " direction " << d;
    }
}

}  // namespace

TEST(MenusNavigation, EveryMoveOfThePauseAndOptionsMenusByKeysPadAndStick) {
  {
    GameSession game;
    StartIn(game, rm::room_level1);
    game.PadPlug(0, true);
    Pointer(game, 600, 330);
    game.Frames(2);
    Press(game, kc::vk_enter);
    CInstance* menu = game.First(obj::oMenuPauseNovo);
    ASSERT_NE(menu, nullptr);
    WalkEveryMove(game, menu, menus::kPauseNavigation, "pause");
    // A diagonal makes two moves, the vertical one first: Down then Right from 0 ends on 6.
    game.SetVariable(menu, "mpos", 0);
    game.KeyDown(kc::vk_down);
    game.KeyDown(kc::vk_right);
    game.Frames(2);
    EXPECT_EQ(game.Variable(menu, "mpos").Num(), 6);
  }
  {
    GameSession game;
    StartIn(game, rm::room_titulo);
    game.PadPlug(0, true);
    Pointer(game, 600, 330);
    game.Frames(2);
    Make(game, obj::oConfiguracoes, 779, 15);
    game.SetGlobal("options", 1);
    game.Frames(2);
    CInstance* menu = game.First(obj::oMenuOptionsNovo);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(game.Variable(menu, "mpos").Num(), 2);
    WalkEveryMove(game, menu, menus::kOptionsNavigation, "options");
  }
}

// A selection outside a menu's entries (whole part below 0 or past the last, or a number that is no
// number) is not moved by any key, confirms nothing and draws no highlight, without an error.
TEST(MenusNavigation, ASelectionOutsideTheEntriesStaysPutAndDrawsNoHighlight) {
  auto highlightsDrawn = [](pres::Watch& sprites) {
    const int32_t highlights[] = {spr::sSelecionaMenu, spr::sSelecionaConquistas, spr::sSelecionaAjuda,
                                  spr::sSelecionaSom};
    int drawn = 0;
    for (const auto& call : sprites.Take())
      drawn += int(std::count(std::begin(highlights), std::end(highlights), int32_t(call.Num(0))));
    return drawn;
  };
  for (bool pause : {true, false}) {
    SCOPED_TRACE(pause ? "pause menu" : "options menu");
    GameSession game;
    StartIn(game, pause ? rm::room_level1 : rm::room_titulo, "", false, kDrawing);
    GuiOfTheRooms(game);
    Pointer(game, 600, 330);
    game.Frames(2);
    if (pause) {
      Press(game, kc::vk_enter);
    } else {
      Make(game, obj::oConfiguracoes, 779, 15);
      game.SetGlobal("options", 1);
      game.Frames(2);
    }
    CInstance* menu = game.First(pause ? obj::oMenuPauseNovo : obj::oMenuOptionsNovo);
    ASSERT_NE(menu, nullptr);
    const std::map<int32_t, int32_t> screen = ActiveObjects(game);
    for (double outside : {-1.0, -1.5, pause ? 10.0 : 7.0, 99.0, std::nan("")}) {
      SCOPED_TRACE(outside);
      game.SetVariable(menu, "mpos", outside);
      game.TakeDebugLines();
      pres::Watch sprites("draw_sprite");
      for (int32_t key : {kc::vk_down, kc::vk_up, kc::vk_right, kc::vk_left, kc::vk_space}) Press(game, key);
      const double now = game.Variable(menu, "mpos").Num();
      EXPECT_TRUE(now == outside || (std::isnan(now) && std::isnan(outside))) << now;
      EXPECT_EQ(highlightsDrawn(sprites), 0);
      EXPECT_EQ(game.TakeDebugLines(), std::vector<std::string>{});
      EXPECT_EQ(ActiveObjects(game), screen) << Describe(ActiveObjects(game));
    }
    // Back on an entry: its highlight, once a frame.
    game.SetVariable(menu, "mpos", 2);
    pres::Watch sprites("draw_sprite");
    game.Frame();
    EXPECT_EQ(highlightsDrawn(sprites), 1);
  }
}

// The four menus that draw their cursor at the item's place read it from their item lists: a
// selection outside the items (past the end, or below 0) is the fatal error that names the item and
// the list's size, which ends the game, and no cursor is drawn; a fraction selects the item below it.
TEST(MenusNavigation, ACursorOutsideTheItemsIsTheArrayReadsFatalErrorAndIsNotDrawn) {
  struct Case {
    int32_t room;
    int32_t menu;
    int32_t cursor;
    int32_t items;
    const char* event;
  };
  const Case cases[] = {
      {rm::room_level1, obj::oMenuFimFaseNovo, spr::sSelecionaMenu, 3, "kql_Object_oMenuFimFaseNovo_Draw_64"},
      {rm::room_titulo, obj::oMenuSair, spr::sSelecionaConquistas, 2, "kql_Object_oMenuSair_Draw_64"},
      {rm::room_titulo, obj::oMenuConfirmaRecomeca, spr::sSelecionaConquistas, 2,
       "kql_Object_oMenuConfirmaRecomeca_Draw_64"},
      {rm::room_idioma, obj::oMenuIdiomaNovo, spr::sSelecionaIdioma, 2, "kql_Object_oMenuIdiomaNovo_Draw_0"}};
  auto cursorsDrawn = [](pres::Watch& sprites, int32_t cursor) {
    int drawn = 0;
    for (const auto& call : sprites.Take()) drawn += int32_t(call.Num(0)) == cursor ? 1 : 0;
    return drawn;
  };
  for (const Case& c : cases)
    for (int32_t bad : {c.items, -1}) {
      SCOPED_TRACE(testing::Message() << c.menu << " mpos " << bad);
      GameSession game;
      StartIn(game, c.room, "", false, kDrawing);
      CInstance* menu = game.First(c.menu);
      if (!menu) menu = Make(game, c.menu);
      ASSERT_NE(menu, nullptr);
      game.Frame();
      {
        game.SetVariable(menu, "mpos", c.items - 0.5);
        pres::Watch sprites("draw_sprite");
        game.Frame();
        EXPECT_EQ(cursorsDrawn(sprites, c.cursor), 1);
      }
      game.TakeDebugLines();
      game.SetVariable(menu, "mpos", bad);
      pres::Watch sprites("draw_sprite");
      game.Frame();
      EXPECT_EQ(cursorsDrawn(sprites, c.cursor), 0);
      std::vector<std::string> lines = game.TakeDebugLines();
      // Named by the item and the number of items, not by a row and column.
      const std::string message = "first index out of bounds request " + std::to_string(bad) +
                                  " maximum size is " + std::to_string(c.items);
      // The report: the fatal heading, the message, then the event that read.
      auto at = std::find(lines.begin(), lines.end(), "FATAL ERROR in");
      ASSERT_NE(at, lines.end());
      const std::vector<std::string> report(at, lines.end());
      ASSERT_GE(report.size(), 10u);
      EXPECT_EQ(report[6], message);
      EXPECT_EQ(report[9], std::string("called from - ") + c.event + " (line 0)");
      game.Frame();
      EXPECT_FALSE(game.Running());
    }
}

TEST(MenusNavigation, ThePointerSelectsTheLargeButtonsAndTheHoverWinsOverAKey) {
  GameSession game;
  PausedLevel(game);
  CInstance* menu = game.First(obj::oMenuPauseNovo);
  ASSERT_NE(menu, nullptr);
  game.Frame();
  struct Case {
    int x, y, entry;
  };
  const Case cases[] = {{320, 125, 0}, {500, 240, 1}, {400, 300, 2}, {85, 15, 3}};
  for (const Case& c : cases) {
    Pointer(game, c.x, c.y);
    game.Frames(2);
    EXPECT_EQ(game.Variable(menu, "mpos").Num(), c.entry) << c.x << "," << c.y;
  }
  // Resting on "recomecar", a Down press is undone by the hover in the same step.
  Pointer(game, 500, 200);
  game.Frames(2);
  Press(game, kc::vk_down);
  EXPECT_EQ(game.Variable(menu, "mpos").Num(), 1);
}

// A hover area removed while the menu is open selects nothing from then on, and its stale id is no
// error; one put to sleep is woken by the next step and selects its entry again. While any of its
// areas is awake the menu makes no fresh set.
TEST(MenusNavigation, AHoverAreaRemovedSelectsNothingAndOneAsleepIsWokenAgain) {
  GameSession game;
  PausedLevel(game);
  CInstance* menu = game.First(obj::oMenuPauseNovo);
  ASSERT_NE(menu, nullptr);
  game.Frame();
  game.Call("instance_destroy", {game.VariableAt(menu, "botao", 0)});
  game.Call("instance_deactivate_object", {game.VariableAt(menu, "botao", 1)});
  game.SetVariable(menu, "mpos", 5);
  game.TakeDebugLines();
  game.Frame();
  EXPECT_EQ(game.Count(obj::oHitMenuNovo), 3);
  Pointer(game, 320, 125);  // where entry 0's area was
  game.Frames(2);
  EXPECT_EQ(game.Variable(menu, "mpos").Num(), 5);
  Pointer(game, 500, 200);
  game.Frames(2);
  EXPECT_EQ(game.Variable(menu, "mpos").Num(), 1);
  EXPECT_EQ(game.TakeDebugLines(), std::vector<std::string>{});
  EXPECT_EQ(game.Count(obj::oHitMenuNovo), 3);
  EXPECT_TRUE(game.Running());
}

namespace {

// A menu opened with a pad in slot 0 and the pointer off every hover area and button: the pause
// menu in a paused level, or the options menu of the title screen's settings panel.
CInstance* OpenMenu(GameSession& game, bool pause) {
  StartIn(game, pause ? rm::room_level1 : rm::room_titulo);
  GuiOfTheRooms(game);
  game.PadPlug(0, true);
  Pointer(game, 600, 330);
  game.Frames(2);
  if (pause) {
    Press(game, kc::vk_enter);
  } else {
    Make(game, obj::oConfiguracoes, 779, 15);
    game.SetGlobal("options", 1);
    game.Frames(2);
  }
  return game.First(pause ? obj::oMenuPauseNovo : obj::oMenuOptionsNovo);
}

// Every key, button and stick of the moves let go, and two frames to see it.
void LetGo(GameSession& game) {
  for (int32_t key : {kc::vk_up, kc::vk_down, kc::vk_left, kc::vk_right, kc::ord('W')}) game.KeyUp(key);
  game.PadButtons(0, 0);
  game.PadAxes(0, 0, 0, 0, 0);
  game.Frames(2);
}

}  // namespace

// A key, a d-pad button or the stick held for many frames, two inputs of one direction together and
// a stick held or pushed only part of the way: each gives one move at most, in both menus. The stick
// counts only past half-way (the dead zone the menus give the pad) and moves again only after it has
// come back inside it.
TEST(MenusNavigation, HeldAndCombinedInputsMoveOnceAndTheStickOnlyPastHalfWay) {
  using menus::Direction;
  constexpr int16_t kFourTenths = -13107, kSixTenths = -19661;  // the left stick pushed left
  struct Case {
    const char* what;
    void (*input)(GameSession& game);
    std::vector<Direction> moves;  // the moves the input makes, in order
  };
  const Case cases[] = {
      {"Down held for ten frames",
       [](GameSession& g) {
         g.KeyDown(kc::vk_down);
         g.Frames(10);
         LetGo(g);
       },
       {menus::kDown}},
      {"d-pad Right held for ten frames",
       [](GameSession& g) {
         g.PadButtons(0, kPadRight);
         g.Frames(10);
         LetGo(g);
       },
       {menus::kRight}},
      {"Up and Down in one frame",
       [](GameSession& g) {
         g.KeyDown(kc::vk_up);
         g.KeyDown(kc::vk_down);
         g.Frames(2);
         LetGo(g);
       },
       {}},
      {"the Up arrow and W in one frame",
       [](GameSession& g) {
         g.KeyDown(kc::vk_up);
         g.KeyDown(kc::ord('W'));
         g.Frames(2);
         LetGo(g);
       },
       {menus::kUp}},
      {"the stick four tenths left",
       [](GameSession& g) {
         g.PadAxes(0, kFourTenths, 0, 0, 0);
         g.Frames(4);
         LetGo(g);
       },
       {}},
      {"the stick six tenths left",
       [](GameSession& g) {
         g.PadAxes(0, kSixTenths, 0, 0, 0);
         g.Frame();
         LetGo(g);
       },
       {menus::kLeft}},
      {"the stick held left for ten frames",
       [](GameSession& g) {
         g.PadAxes(0, -30000, 0, 0, 0);
         g.Frames(10);
         LetGo(g);
       },
       {menus::kLeft}},
      {"the stick held left, back inside the dead zone for a frame, left again",
       [](GameSession& g) {
         g.PadAxes(0, -30000, 0, 0, 0);
         g.Frames(3);
         g.PadAxes(0, kFourTenths, 0, 0, 0);
         g.Frame();
         g.PadAxes(0, -30000, 0, 0, 0);
         g.Frames(3);
         LetGo(g);
       },
       {menus::kLeft, menus::kLeft}},
      {"the d-pad Left as the stick first goes left",
       [](GameSession& g) {
         g.PadButtons(0, kPadLeft);
         g.PadAxes(0, -30000, 0, 0, 0);
         g.Frames(3);
         LetGo(g);
       },
       {menus::kLeft}},
      {"Down and Right in one frame",
       [](GameSession& g) {
         g.KeyDown(kc::vk_down);
         g.KeyDown(kc::vk_right);
         g.Frames(2);
         LetGo(g);
       },
       {menus::kDown, menus::kRight}},
  };
  for (bool pause : {true, false}) {
    SCOPED_TRACE(pause ? "pause menu" : "options menu");
    GameSession game;
    CInstance* menu = OpenMenu(game, pause);
    ASSERT_NE(menu, nullptr);
    const int32_t(*table)[4] = pause ? menus::kPauseNavigation : menus::kOptionsNavigation;
    for (const Case& c : cases)
      for (int32_t start : pause ? std::vector<int32_t>{0, 5, 7} : std::vector<int32_t>{2, 4}) {
        SCOPED_TRACE(std::string(c.what) + " from " + std::to_string(start));
        game.SetVariable(menu, "mpos", start);
        c.input(game);
        int32_t expected = start;
        for (Direction d : c.moves) expected = table[expected][d];
        EXPECT_EQ(game.Variable(menu, "mpos").Num(), expected);
      }
  }
}

// Every step a menu controller asks its sources in the order its step gives, each asked on its own
// (C++ leaves the order of one call's arguments open): the stick's axis for left, right, up and
// down; then each direction's arrow, letter and d-pad button; the length of the items only once a
// move is known, and afresh; then the confirm's keys and buttons. The window runs from the first
// axis read to the last button asked; every other object of the room is asleep.
TEST(MenusNavigation, EachControllerAsksItsKeysAndButtonsInTheOrderOfItsStep) {
  using Calls = std::vector<pres::Log::Call>;
  const double pad = 0;
  auto axes = [&] {
    return Calls{{"gamepad_axis_value", {pad, kc::gp_axislh}},
                 {"gamepad_axis_value", {pad, kc::gp_axislh}},
                 {"gamepad_axis_value", {pad, kc::gp_axislv}},
                 {"gamepad_axis_value", {pad, kc::gp_axislv}}};
  };
  auto direction = [&](int32_t arrow, char letter, int32_t button) {
    return Calls{{"keyboard_check_pressed", {double(arrow)}},
                 {"keyboard_check_pressed", {double(kc::ord(letter))}},
                 {"gamepad_button_check_pressed", {pad, double(button)}}};
  };
  const Calls up = direction(kc::vk_up, 'W', kc::gp_padu), down = direction(kc::vk_down, 'S', kc::gp_padd),
              left = direction(kc::vk_left, 'A', kc::gp_padl),
              right = direction(kc::vk_right, 'D', kc::gp_padr);
  const Calls length = {{"array_length_1d", {}}};
  const Calls confirm = {{"keyboard_check_pressed", {double(kc::vk_enter)}},
                         {"keyboard_check_pressed", {double(kc::vk_space)}},
                         {"gamepad_button_check_pressed", {pad, double(kc::gp_face1)}},
                         {"gamepad_button_check_pressed", {pad, double(kc::gp_start)}}};
  const Calls shortConfirm = {{"keyboard_check_pressed", {double(kc::vk_space)}},
                              {"gamepad_button_check_pressed", {pad, double(kc::gp_face1)}}};
  auto join = [](std::initializer_list<Calls> parts) {
    Calls all;
    for (const Calls& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  struct Case {
    const char* what;
    int32_t room;
    int32_t controller;
    bool pause;  // the pause menu of a paused level, rather than a controller made in the room
    uint32_t button;
    Calls expected;
    double mpos;  // after the move
  };
  const Case cases[] = {
      {"main menu, d-pad down", rm::room_titulo, obj::oMenuNovo, false, kPadDown,
       join({axes(), up, down, length, confirm}), 1},
      {"main menu, nothing pressed", rm::room_titulo, obj::oMenuNovo, false, 0,
       join({axes(), up, down, confirm}), 0},
      {"pause menu, d-pad down", rm::room_level1, obj::oMenuPauseNovo, true, kPadDown,
       join({axes(), up, down, left, right, shortConfirm}), 1},
      {"level select, d-pad right", rm::room_menu1, obj::oMenuFasesNovo, false, kPadRight,
       join({axes(), left, right, up, down, length, confirm}), 1},
      {"level select, nothing pressed", rm::room_menu1, obj::oMenuFasesNovo, false, 0,
       join({axes(), left, right, up, down, confirm}), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GameSession game;
    if (c.pause) {
      PausedLevel(game, c.room);
    } else {
      StartIn(game, c.room);
      Pointer(game, 600, 330);
    }
    game.PadPlug(0, true);
    game.Frames(2);
    game.Call("instance_deactivate_all", {1});
    if (c.pause || c.controller == obj::oMenuFasesNovo) {
      game.Call("instance_activate_object", {c.controller});
    } else {
      Make(game, c.controller);
      game.SetGlobal("passaTela", 1);  // the title character has landed
    }
    game.Frame();
    ASSERT_EQ(game.Count(c.controller), 1);
    game.SetVariable(game.First(c.controller), "mpos", 0);
    pres::Log log(
        {"gamepad_axis_value", "keyboard_check_pressed", "gamepad_button_check_pressed", "array_length_1d"});
    game.PadButtons(0, c.button);
    game.Frame();
    const Calls calls = log.Take();
    auto first = std::find_if(calls.begin(), calls.end(),
                              [](const pres::Log::Call& call) { return call.name == "gamepad_axis_value"; });
    auto last = std::find_if(calls.rbegin(), calls.rend(), [](const pres::Log::Call& call) {
                  return call.name == "gamepad_button_check_pressed";
                }).base();
    EXPECT_EQ(first < last ? Calls(first, last) : Calls{}, c.expected);
    EXPECT_EQ(Var(game, c.controller, "mpos").Num(), c.mpos);
  }
}

// Space and face 1 together carry the entry out once, and a move and a confirm in one frame carry
// out the entry the move led to: on the game speed, one step from normal to fast.
TEST(MenusNavigation, AConfirmByTwoInputsActsOnceAndOnTheEntryAMoveOfTheSameFrameLeadsTo) {
  struct Menu {
    bool pause;
    int32_t speed, sound;  // the entries of the game speed and of the sound, which lies left of it
  };
  for (const Menu& m : {Menu{true, 9, 7}, Menu{false, 6, 4}}) {
    SCOPED_TRACE(m.pause ? "pause menu" : "options menu");
    GameSession game;
    CInstance* menu = OpenMenu(game, m.pause);
    ASSERT_NE(menu, nullptr);
    struct Confirm {
      const char* what;
      int32_t from;
      void (*input)(GameSession& game);
    };
    const Confirm confirms[] = {
        {"Space and face 1 in one frame", m.speed,
         [](GameSession& g) {
           // A key goes down in the frame after it is posted, a pad button in the frame it is set.
           g.KeyDown(kc::vk_space);
           g.Frame();
           g.PadButtons(0, kPadA);
           g.Frame();
           g.KeyUp(kc::vk_space);
           g.PadButtons(0, 0);
           g.Frames(2);
         }},
        {"Right and Space in one frame from the sound", m.sound,
         [](GameSession& g) {
           g.KeyDown(kc::vk_right);
           g.KeyDown(kc::vk_space);
           g.Frame();
           g.KeyUp(kc::vk_right);
           g.KeyUp(kc::vk_space);
           g.Frames(2);
         }},
    };
    for (const Confirm& c : confirms) {
      SCOPED_TRACE(c.what);
      game.SetGlobal("gameType", "normal");
      game.SetVariable(menu, "mpos", c.from);
      c.input(game);
      EXPECT_EQ(game.Variable(menu, "mpos").Num(), m.speed);
      EXPECT_TRUE(game.Global("gameType").Is("fast"));
      EXPECT_EQ(Saved(game, "velocidade"), "fast");
    }
  }
}

// ---- the end of a level ---------------------------------------------------------------------------

namespace {

// A level passed: the buttons the level exit makes, and the end-of-level object with its menu.
void PassedLevel(GameSession& game, int32_t room, Drawing drawing = kNoDrawing) {
  StartIn(game, room, "", false, drawing);
  GuiOfTheRooms(game);
  game.PadPlug(0, true);
  Pointer(game, 600, 330);
  game.Frames(2);
  for (int32_t button : {obj::oProximo, obj::oRecomecarPause, obj::oVoltarMenu}) Make(game, button);
  if (Built("kql_Object_oFimFase_Create_0")) {
    Make(game, obj::oFimFase);
  } else {
    game.Call("instance_deactivate_object", {obj::oPause});
    Make(game, obj::oMenuFimFaseNovo);
  }
  game.Frames(2);
}

}  // namespace

TEST(MenusEndOfLevel, NextLeadsToTheNextLevelAndAfterTheLastDoesNothing) {
  struct Way {
    const char* what;
    void (*next)(GameSession& game);
    Drawing drawing = kNoDrawing;  // on-screen keys are hit through the drawn GUI's matrix
  };
  const Way ways[] = {
      {"the N key", [](GameSession& g) { Press(g, kc::ord('N')); }},
      {"a touch on Next", [](GameSession& g) { Click(g, 427, 140); }, kDrawing},
      {"Enter on proximo", [](GameSession& g) { Press(g, kc::vk_enter); }},
      {"pad A on proximo", [](GameSession& g) { PadPress(g, kPadA); }},
  };
  for (const Way& way : ways) {
    GameSession game;
    PassedLevel(game, rm::room_level37, way.drawing);
    EXPECT_EQ(Var(game, obj::oMenuFimFaseNovo, "mpos").Num(), 0) << way.what;
    way.next(game);
    EXPECT_EQ(game.Global("targetRoom").Num(), rm::room_level38) << way.what;
    EXPECT_EQ(game.Count(obj::oTransicao), 1) << way.what;
  }
  // After the last level nothing goes on; the other items still work: restart plays it again.
  GameSession game;
  PassedLevel(game, rm::room_level100, kDrawing);
  game.SetGlobal("targetRoom", -1);
  for (const Way& way : ways) {
    way.next(game);
    Pointer(game, 600, 330);
    game.Frames(2);
    EXPECT_EQ(Var(game, obj::oMenuFimFaseNovo, "mpos").Num(), 0) << way.what;
    EXPECT_EQ(game.Global("targetRoom").Num(), -1) << way.what;
    EXPECT_EQ(game.Count(obj::oTransicao), 0) << way.what;
  }
  Press(game, kc::vk_down);
  Press(game, kc::vk_enter);
  EXPECT_EQ(game.Global("targetRoom").Num(), rm::room_level100);
}

// ---- the settings panel and its menu --------------------------------------------------------------

TEST(MenusOptions, PadBClosesTheCreditsStartClosesThePanelAndTheMusicFollows) {
  GameSession game;
  StartIn(game, rm::room_titulo, "", /*audio=*/true);
  game.PadPlug(0, true);
  if (!Built("kql_Object_oMusica_Create_0")) {
    game.SetGlobal("musica", snd::xCapa);
    game.Call("audio_play_sound", {snd::xCapa, 10, true});
  }
  Pointer(game, 600, 330);
  game.Frames(2);
  if (Built("kql_Object_oPersonagemCapa_Step_0")) {
    ASSERT_TRUE(game.FramesUntil([&] { return game.Count(obj::oMenuNovo) > 0; }, 600));
  } else {
    Make(game, obj::oConfiguracoes, 779, 15);
    Make(game, obj::oMenuNovo);
    game.SetGlobal("passaTela", 1);
  }
  game.Frames(2);
  kq::Value musica = game.Global("musica");
  auto gain = [&] { return game.Call("audio_sound_get_gain", {musica}).Num(); };
  // The main menu's Options (second item without progress).
  Press(game, kc::vk_down);
  Press(game, kc::vk_enter);
  EXPECT_EQ(Var(game, obj::oConfiguracoes, "paused").Num(), 1);
  EXPECT_EQ(game.Count(obj::oMenuNovo), 0);
  // The music settles at 0.3 (the sound button's step starts its fade again each frame).
  EXPECT_TRUE(game.FramesUntil([&] { return std::abs(gain() - 0.3) < 1e-3; }, 600));
  // Info, then the credits close with B; the menu is back on Info.
  Press(game, kc::vk_right);
  Press(game, kc::vk_space);
  EXPECT_EQ(game.Count(obj::oTelaCreditos), 1);
  EXPECT_EQ(game.Count(obj::oFechar), 1);
  EXPECT_EQ(game.Count(obj::oMenuOptionsNovo), 0);
  PadPress(game, kPadB);
  EXPECT_EQ(game.Count(obj::oTelaCreditos), 0);
  EXPECT_EQ(game.Count(obj::oFechar), 0);
  EXPECT_EQ(Var(game, obj::oMenuOptionsNovo, "mpos").Num(), 3);
  EXPECT_EQ(Var(game, obj::oConfiguracoes, "paused").Num(), 1);
  // The title under the panel stays asleep with it.
  EXPECT_EQ(game.Count(obj::oMenuNovo), 0);
  EXPECT_NEAR(gain(), 0.3, 1e-3);
  // Start closes the panel: the row sleeps, its menu goes, the title wakes, the music comes back.
  PadPress(game, kPadStart);
  EXPECT_EQ(Var(game, obj::oConfiguracoes, "paused").Num(), 0);
  EXPECT_EQ(game.Count(obj::oMenuOptionsNovo), 0);
  EXPECT_EQ(game.Count(obj::oSons), 0);
  EXPECT_EQ(game.Count(obj::oMenuNovo), 1);
  EXPECT_TRUE(game.FramesUntil([&] { return std::abs(gain() - 1.0) < 1e-3; }, 600));
}

// ---- the player-mode screen -----------------------------------------------------------------------

TEST(MenusGameMode, TheModeCycleWritesModoInOrderAndTheDisplaysFollow) {
  GameSession game;
  StartIn(game, rm::room_personagem, "", false, kDrawing);  // the buttons take their place when drawn
  Pointer(game, 5, 5);
  game.Frames(2);
  ASSERT_EQ(game.Count(obj::oMenuGameMode), 1);
  EXPECT_TRUE(game.Global("playerMode").Is("onePlayer"));
  struct Step {
    const char* modo;
    int displays;
  };
  const Step steps[] = {{"twoPlayersOne", 2}, {"twoPlayersTwo", 2}, {"onePlayer", 0}};
  for (const Step& s : steps) {
    Press(game, kc::vk_enter);
    EXPECT_EQ(Saved(game, "modo"), s.modo);
    EXPECT_TRUE(game.Global("playerMode").Is(s.modo));
    EXPECT_EQ(game.Count(obj::oJogadorUm) + game.Count(obj::oJogadorDois), s.displays) << s.modo;
  }
  // The player-mode button does the same on a click.
  Click(game, 392 + 35, 120 + 35);
  EXPECT_EQ(Saved(game, "modo"), "twoPlayersOne");
  // The pointer on the character button moves the cursor there; Enter swaps the characters.
  Pointer(game, 392 + 35, 240 + 35);
  game.Frames(2);
  EXPECT_EQ(Var(game, obj::oMenuGameMode, "mpos").Num(), 1);
  Press(game, kc::vk_enter);
  EXPECT_EQ(Saved(game, "jogador_um"), "menina");
  EXPECT_EQ(Saved(game, "jogador_dois"), "menino");
}

TEST(MenusGameMode, BackspaceOrAHeldBackButtonLeavesForTheTitleOnce) {
  {
    GameSession game;
    StartIn(game, rm::room_personagem);
    game.Frames(2);
    Press(game, kc::vk_backspace);
    EXPECT_EQ(game.Global("targetRoom").Num(), rm::room_titulo);
    EXPECT_EQ(game.Count(obj::oTransicao), 1);
  }
  GameSession game;
  StartIn(game, rm::room_personagem);
  game.PadPlug(0, true);
  game.Frames(2);
  game.TakeDebugLines();
  game.PadButtons(0, kPadBack);
  game.Frames(10);
  game.PadButtons(0, 0);
  game.Frames(2);
  EXPECT_EQ(game.Count(obj::oTransicao), 1);
  EXPECT_EQ(game.Global("targetRoom").Num(), rm::room_titulo);
  std::vector<std::string> lines = game.TakeDebugLines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "vk_backspace ativa!!"), 10);
  // No Backspace is left down for the room that follows.
  EXPECT_FALSE(game.Call("keyboard_check", {kc::vk_backspace}).True());
}

// No save file, keys missing from it, or hand-edited values: the defaults, and the globals take them.
TEST(MenusGameMode, MissingOrHandEditedChoicesAreReadAsTheDefaults) {
  struct Case {
    const char* save;
    const char *mode, *one, *two;
  };
  const Case cases[] = {
      {"", "onePlayer", "menino", "menina"},
      {"[preferencias]\r\nidioma=\"ingles\"\r\n", "onePlayer", "menino", "menina"},
      {"[preferencias]\r\nmodo=\"twoPlayersTwo\"\r\n", "twoPlayersTwo", "menino", "menina"},
      {"[preferencias]\r\nmodo=\"threePlayers\"\r\njogador_um=\"robo\"\r\njogador_dois=\"menino\"\r\n",
       "onePlayer", "menino", "menino"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.save);
    GameSession game;
    StartIn(game, rm::room_personagem, c.save);
    game.Frames(2);
    EXPECT_TRUE(game.Global("playerMode").Is(c.mode));
    EXPECT_TRUE(game.Global("jogadorUm").Is(c.one));
    EXPECT_TRUE(game.Global("jogadorDois").Is(c.two));
    EXPECT_TRUE(game.Running());
  }
}

TEST(MenusGameMode, AModeNoneOfTheThreeOnlyClicksAndAnUnknownCharacterBecomesTheBoy) {
  GameSession game;
  // Drawn: the character button takes its sprite and place in its draw event.
  StartIn(game, rm::room_personagem, "", /*audio=*/true, kDrawing);
  Pointer(game, 5, 5);
  game.Frames(2);
  SetMusic(game, kPlaying);
  CInstance* modeButton = game.First(obj::oPlayerMode);
  CInstance* characterButton = game.First(obj::oChangePlayer);
  ASSERT_NE(modeButton, nullptr);
  ASSERT_NE(characterButton, nullptr);
  // One player: the button shows player one's boy, 10 pixels in.
  EXPECT_EQ(game.Variable(characterButton, "sprite_index").Num(), spr::sPlayer);
  EXPECT_EQ(game.Variable(characterButton, "x").Num(), 402);
  // A mode the screen does not know (the screen itself reads such a saved mode as one player).
  game.SetGlobal("playerMode", "threePlayers");
  game.Frame();
  struct Way {
    const char* what;
    void (*choose)(GameSession& game);
  };
  const Way ways[] = {
      {"a click on the mode button", [](GameSession& g) { Click(g, 392 + 35, 120 + 35); }},
      {"the menu's mode item",
       [](GameSession& g) {
         g.SetVariable(g.First(obj::oMenuGameMode), "mpos", 0);
         Press(g, kc::vk_enter);
       }},
  };
  for (const Way& way : ways) {
    game.TakeAudioRequests();
    way.choose(game);
    EXPECT_EQ(Listen(game).clicks, 1) << way.what;
    EXPECT_TRUE(game.Global("playerMode").Is("threePlayers")) << way.what;
    EXPECT_EQ(Saved(game, "modo"), "") << way.what;
    EXPECT_EQ(game.Variable(modeButton, "image_index").Num(), 0) << way.what;
    EXPECT_EQ(game.Count(obj::oJogadorUm) + game.Count(obj::oJogadorDois), 0) << way.what;
    // The character button keeps its sprite and place.
    EXPECT_EQ(game.Variable(characterButton, "sprite_index").Num(), spr::sPlayer) << way.what;
    EXPECT_EQ(game.Variable(characterButton, "x").Num(), 402) << way.what;
  }
  // A new mode button for such a mode makes no displays.
  Make(game, obj::oPlayerMode, 100, 100);
  EXPECT_EQ(game.Count(obj::oJogadorUm) + game.Count(obj::oJogadorDois), 0);
  // An unknown character for player one: the button keeps the boy; a click makes both boys (each
  // player's character turns to the girl only from the boy).
  game.SetGlobal("playerMode", "onePlayer");
  game.SetGlobal("jogadorUm", "robo");
  game.Frame();
  EXPECT_EQ(game.Variable(characterButton, "sprite_index").Num(), spr::sPlayer);
  Click(game, 402 + 26, 250 + 26);
  EXPECT_TRUE(game.Global("jogadorUm").Is("menino"));
  EXPECT_TRUE(game.Global("jogadorDois").Is("menino"));
  EXPECT_EQ(Saved(game, "jogador_um"), "menino");
  EXPECT_EQ(Saved(game, "jogador_dois"), "menino");
  // A display whose character is unknown from its first draw has no picture: nothing is drawn.
  game.SetGlobal("jogadorDois", "robo");
  Click(game, 392 + 35, 120 + 35);
  ASSERT_EQ(game.Count(obj::oJogadorDois), 1);
  EXPECT_FALSE(game.Call("sprite_exists", {Var(game, obj::oJogadorDois, "sprite_index")}).True());
  EXPECT_FALSE(game.Global("error_occurred").True());
}

TEST(MenusGameMode, ASaveFileThatCannotBeWrittenKeepsTheChoicesInTheGame) {
  GameSession game;
  StartIn(game, rm::room_personagem, "", false, kDrawing);
  Pointer(game, 5, 5);
  game.Frames(2);
  // A folder where the save file should be: it can be neither read nor replaced (even by root).
  std::filesystem::create_directories(game.SaveFolder() + "/SaveGame.sav");
  game.TakeReleaseLines();
  Click(game, 392 + 35, 120 + 35);
  EXPECT_TRUE(game.Global("playerMode").Is("twoPlayersOne"));
  EXPECT_EQ(game.Count(obj::oJogadorUm) + game.Count(obj::oJogadorDois), 2);
  Press(game, kc::vk_down);
  Press(game, kc::vk_enter);
  EXPECT_TRUE(game.Global("jogadorUm").Is("menina"));
  EXPECT_TRUE(game.Global("jogadorDois").Is("menino"));
  EXPECT_TRUE(std::filesystem::is_directory(game.SaveFolder() + "/SaveGame.sav"));
  EXPECT_FALSE(game.Global("error_occurred").True());
  EXPECT_TRUE(game.Running());
  // The runner's own console tells of the file it could not write; the game goes on.
  const std::vector<std::string> lines = game.TakeReleaseLines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("\"SaveGame.sav\"") != std::string::npos;
  }));
}

// ---- the picture screens --------------------------------------------------------------------------

TEST(MenusPictureScreens, ThePageTablesInBothLanguages) {
  for (bool pt : {false, true}) {
    const int o = pt ? 1 : 0;
    for (int p = 0; p < 4; p++) EXPECT_EQ(menus::TutorialNext(2 * p + o, pt), 2 * (p + 1) + o);
    EXPECT_EQ(menus::TutorialNext(8 + o, pt), menus::kStartLevel);
    EXPECT_EQ(menus::TutorialNext(1 - o, pt), -1);  // a page of the other language
    for (int p = 0; p < 5; p++) {
      EXPECT_EQ(menus::HelpNext(2 * p + o, pt), 2 * ((p + 1) % 5) + o);
      EXPECT_EQ(menus::HelpPrevious(2 * p + o, pt), 2 * ((p + 4) % 5) + o);
    }
    EXPECT_EQ(menus::HelpNext(1 - o, pt), -1);
  }
}

TEST(MenusPictureScreens, TheTutorialTurnsItsPagesThenStartsTheFirstLevel) {
  struct Case {
    const char* language;
    int first;
  };
  for (const Case& c : {Case{"ingles", 0}, Case{"portugues", 1}}) {
    GameSession game;
    StartIn(game, rm::room_level1);
    game.PadPlug(0, true);
    game.SetGlobal("idioma", c.language);
    game.Call("room_goto", {rm::room_tutorial});
    game.Frames(2);
    ASSERT_EQ(game.Room(), rm::room_tutorial);
    CInstance* tutorial = game.First(obj::oTelaTutorial);
    ASSERT_NE(tutorial, nullptr);
    EXPECT_EQ(game.Variable(tutorial, "image_index").Num(), c.first);
    // Space, Enter, A, Start and a click each turn one page.
    void (*turns[])(GameSession&) = {
        [](GameSession& g) { Press(g, kc::vk_space); }, [](GameSession& g) { Press(g, kc::vk_enter); },
        [](GameSession& g) { PadPress(g, kPadA); }, [](GameSession& g) { PadPress(g, kPadStart); }};
    for (int page = 1; page < 5; page++) {
      turns[page - 1](game);
      EXPECT_EQ(game.Variable(tutorial, "image_index").Num(), 2 * page + c.first) << c.language;
    }
    // A key that turns nothing.
    PadPress(game, kPadB);
    EXPECT_EQ(game.Variable(tutorial, "image_index").Num(), 8 + c.first);
    Click(game, 400, 300);
    EXPECT_EQ(game.Global("targetRoom").Num(), rm::room_level1);
    EXPECT_EQ(game.Count(obj::oTransicao), 1);
    Press(game, kc::vk_space);
    EXPECT_EQ(game.Count(obj::oTransicao), 1);
  }
}

// In a language the game has no pictures for, every picture screen shows the English picture (frame
// 0), and the tutorial and help turn no page: the tutorial never starts the first level.
TEST(MenusPictureScreens, InALanguageWithoutPicturesTheEnglishPictureShowsAndNoPageTurns) {
  const kq::Value languages[] = {"Ingles", "portugues ", "", 1};
  for (const kq::Value& language : languages) {
    SCOPED_TRACE(language.IsString() ? "\"" + std::string(language.Str()) + "\"" : "a number");
    GameSession game;
    StartIn(game, rm::room_level1);
    game.PadPlug(0, true);
    game.SetGlobal("idioma", language);
    for (int32_t screen : {obj::oTelaCreditos, obj::oTelaObrigado})
      EXPECT_EQ(game.Variable(Make(game, screen), "image_index").Num(), 0) << Object_GetName(screen);
    game.Call("instance_destroy", {obj::oTelaObrigado});
    CInstance* help = Make(game, obj::oTelaAjuda);
    EXPECT_EQ(game.Variable(help, "image_index").Num(), 0);
    game.Frame();
    Press(game, kc::vk_right);
    Press(game, kc::vk_left);
    PadPress(game, kPadRightShoulder);
    Click(game, 400, 300);
    EXPECT_EQ(game.Variable(help, "image_index").Num(), 0);

    game.Call("room_goto", {rm::room_tutorial});
    game.Frames(2);
    ASSERT_EQ(game.Room(), rm::room_tutorial);
    CInstance* tutorial = game.First(obj::oTelaTutorial);
    ASSERT_NE(tutorial, nullptr);
    EXPECT_EQ(game.Variable(tutorial, "image_index").Num(), 0);
    for (int i = 0; i < 6; i++) Press(game, kc::vk_space);
    PadPress(game, kPadA);
    Click(game, 400, 300);
    EXPECT_EQ(game.Variable(tutorial, "image_index").Num(), 0);
    EXPECT_EQ(game.Count(obj::oTransicao), 0);
    game.Frames(20);
    EXPECT_EQ(game.Room(), rm::room_tutorial);
  }
}

// The thank-you screen ends the game on the left mouse button, held or new, or on a face, Start or
// Back button that goes down on its own pad while it shows; nothing else ends it, and without a pad
// only the mouse does.
TEST(MenusPictureScreens, TheThankYouScreenEndsTheGameOnlyOnTheLeftButtonOrANewPadPress) {
  constexpr uint32_t kPadX = 1u << 14, kPadY = 1u << 15;
  struct Case {
    const char* what;
    void (*before)(GameSession& g);  // before the screen is made
    void (*after)(GameSession& g);   // while it shows
    bool ends;
  };
  auto nothing = [](GameSession&) {};
  const Case cases[] = {
      {"left button held from before", [](GameSession& g) { g.MouseDown(1, 400, 300); }, nothing, true},
      {"left click", nothing, [](GameSession& g) { g.MouseDown(1, 400, 300); }, true},
      {"right click", nothing, [](GameSession& g) { g.MouseDown(2, 400, 300); }, false},
      {"middle click", nothing, [](GameSession& g) { g.MouseDown(3, 400, 300); }, false},
      {"Space, Enter and Escape", nothing,
       [](GameSession& g) {
         for (int32_t key : {kc::vk_space, kc::vk_enter, kc::vk_escape}) Press(g, key);
       },
       false},
      {"pad A", nothing, [](GameSession& g) { g.PadButtons(0, kPadA); }, true},
      {"pad B", nothing, [](GameSession& g) { g.PadButtons(0, kPadB); }, true},
      {"pad X", nothing, [](GameSession& g) { g.PadButtons(0, kPadX); }, true},
      {"pad Y", nothing, [](GameSession& g) { g.PadButtons(0, kPadY); }, true},
      {"pad Start", nothing, [](GameSession& g) { g.PadButtons(0, kPadStart); }, true},
      {"pad Back", nothing, [](GameSession& g) { g.PadButtons(0, kPadBack); }, true},
      {"pad A held from before", [](GameSession& g) { g.PadButtons(0, kPadA); }, nothing, false},
      {"pad shoulder and d-pad", nothing, [](GameSession& g) { g.PadButtons(0, kPadLeftShoulder | kPadUp); },
       false},
      {"pad A on another pad", [](GameSession& g) { g.PadPlug(1, true); },
       [](GameSession& g) { g.PadButtons(1, kPadA); }, false},
      {"no pad", [](GameSession& g) { g.PadPlug(0, false); }, [](GameSession& g) { g.PadButtons(0, kPadA); },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GameSession game;
    StartIn(game, rm::room_titulo);
    game.PadPlug(0, true);
    game.Frames(2);
    c.before(game);
    game.Frames(2);
    game.Call("instance_deactivate_all", {1});
    Make(game, obj::oTelaObrigado);
    c.after(game);
    game.Frames(3);
    EXPECT_EQ(!game.Running(), c.ends);
  }
}

// Every step the thank-you screen asks its own pad for its six buttons one after the other, A, B, X,
// Y, Start, then Back, and all six even when the first one asked went down.
TEST(MenusPictureScreens, TheThankYouScreenAsksItsSixButtonsInOrderEveryStep) {
  for (uint32_t held : {0u, kPadA}) {
    SCOPED_TRACE(held ? "A pressed" : "nothing pressed");
    GameSession game;
    StartIn(game, rm::room_titulo);
    game.PadPlug(0, true);
    game.Frames(2);
    game.Call("instance_deactivate_all", {1});
    Make(game, obj::oTelaObrigado);
    pres::Watch asked("gamepad_button_check_pressed");
    game.PadButtons(0, held);
    game.Frame();
    std::vector<std::pair<double, double>> calls;
    for (const pres::Watch::Call& call : asked.Take()) calls.emplace_back(call.Num(0), call.Num(1));
    const std::vector<std::pair<double, double>> expected = {{0, kc::gp_face1}, {0, kc::gp_face2},
                                                             {0, kc::gp_face3}, {0, kc::gp_face4},
                                                             {0, kc::gp_start}, {0, kc::gp_select}};
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(game.Running(), held == 0);
  }
}

TEST(MenusPictureScreens, TheHelpPagesWrapBothWays) {
  for (bool pt : {false, true}) {
    GameSession game;
    StartIn(game, rm::room_level1);
    game.PadPlug(0, true);
    game.SetGlobal("idioma", pt ? "portugues" : "ingles");
    CInstance* help = Make(game, obj::oTelaAjuda);
    const int o = pt ? 1 : 0;
    EXPECT_EQ(game.Variable(help, "image_index").Num(), o);
    game.Frame();
    const int expected[] = {2, 4, 6, 8, 0};
    for (int e : expected) {
      Press(game, kc::vk_right);
      EXPECT_EQ(game.Variable(help, "image_index").Num(), e + o);
    }
    Press(game, kc::vk_left);
    EXPECT_EQ(game.Variable(help, "image_index").Num(), 8 + o);
    PadPress(game, kPadRightShoulder);
    EXPECT_EQ(game.Variable(help, "image_index").Num(), 0 + o);
    PadPress(game, kPadLeft);
    EXPECT_EQ(game.Variable(help, "image_index").Num(), 8 + o);
    // A click below the close button's band turns the page; one in the band does not.
    Click(game, 400, 89);
    EXPECT_EQ(game.Variable(help, "image_index").Num(), 8 + o);
    Click(game, 400, 90);
    EXPECT_EQ(game.Variable(help, "image_index").Num(), 0 + o);
    // A page of the other language has no turn in this one.
    game.SetVariable(help, "image_index", 5 - o);
    Press(game, kc::vk_right);
    Press(game, kc::vk_left);
    EXPECT_EQ(game.Variable(help, "image_index").Num(), 5 - o);
  }
}

// ---- gamepad notices ------------------------------------------------------------------------------

TEST(MenusGamepads, APadPluggedInIsAnnouncedByEveryMenuAndGetsTheGamesSettings) {
  GameSession game;
  StartIn(game, rm::room_level1);
  game.Frames(2);
  Press(game, kc::vk_enter);  // the pause object and the pause menu both answer
  game.Call("gamepad_set_axis_deadzone", {0, 0.2});
  game.Call("gamepad_set_button_threshold", {0, 0.7});
  game.TakeDebugLines();
  game.PadPlug(0, true);
  game.Frames(2);
  std::vector<std::string> lines = game.TakeDebugLines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Event = gamepad discovered"), 2);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Pad = 0"), 2);
  EXPECT_NEAR(game.Call("gamepad_get_axis_deadzone", {0}).Num(), 0.5, 1e-6);
  EXPECT_NEAR(game.Call("gamepad_get_button_threshold", {0}).Num(), 0.1, 1e-6);
  game.PadPlug(0, false);
  game.Frames(2);
  lines = game.TakeDebugLines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Event = gamepad lost"), 2);
}

TEST(MenusGamepads, ANoticeForASlotOutsideTheTableOrOfAnotherKindIsOnlyLogged) {
  GameSession game;
  StartIn(game, rm::room_level1);
  game.Frames(2);
  Press(game, kc::vk_enter);  // the pause object and the pause menu both answer
  game.Call("gamepad_set_axis_deadzone", {0, 0.2});
  game.Call("gamepad_set_button_threshold", {0, 0.7});
  struct Case {
    const char* type;
    int32_t slot;
    std::vector<std::string> lines;  // each answering instance's pair
  };
  const Case cases[] = {
      {"gamepad discovered", 9, {"Event = gamepad discovered", "Pad = 9"}},
      {"gamepad lost", -1, {"Event = gamepad lost", "Pad = -1"}},
      {"gamepad moved", 0, {"Event = gamepad moved", "Pad = 0"}},
  };
  for (const Case& c : cases) {
    game.TakeDebugLines();
    Gamepad_PostNotice(c.type, c.slot);
    game.Frames(2);
    std::vector<std::string> twice = c.lines;
    twice.insert(twice.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(game.TakeDebugLines(), twice) << c.type << " " << c.slot;
    EXPECT_NEAR(game.Call("gamepad_get_axis_deadzone", {0}).Num(), 0.2, 1e-6) << c.type;
    EXPECT_NEAR(game.Call("gamepad_get_button_threshold", {0}).Num(), 0.7, 1e-6) << c.type;
  }
  EXPECT_FALSE(game.Global("error_occurred").True());
  EXPECT_TRUE(game.Running());
}

// Every notice is logged as it comes; only the exact "gamepad discovered" sets a slot up, a slot the
// runner has no record of is passed on and ignored, and the menu keeps reading its own pad.
TEST(MenusGamepads, NoticesAreLoggedAsTheyComeAndOnlyAnExactDiscoverySetsASlotUp) {
  GameSession game;
  StartIn(game, rm::room_level1);
  game.Frames(2);
  Press(game, kc::vk_enter);  // the pause object and the pause menu both answer
  using Entries = std::vector<std::pair<std::string, kq::Value>>;
  struct Case {
    const char* name;
    Entries notice;
    std::vector<std::string> lines;  // one instance's
    bool setsUpSlot1;
  };
  const Case cases[] = {
      {"discovered",
       {{"event_type", "gamepad discovered"}, {"pad_index", 1}},
       {"Event = gamepad discovered", "Pad = 1"},
       true},
      {"other case",
       {{"event_type", "Gamepad Discovered"}, {"pad_index", 1}},
       {"Event = Gamepad Discovered", "Pad = 1"},
       false},
      {"trailing space",
       {{"event_type", "gamepad discovered "}, {"pad_index", 1}},
       {"Event = gamepad discovered ", "Pad = 1"},
       false},
      {"lost",
       {{"event_type", "gamepad lost"}, {"pad_index", 1}},
       {"Event = gamepad lost", "Pad = 1"},
       false},
      {"no record",
       {{"event_type", "gamepad discovered"}, {"pad_index", -1}},
       {"Event = gamepad discovered", "Pad = -1"},
       false},
      {"type not a text", {{"event_type", 7}, {"pad_index", 1}}, {"Event = ", "Pad = 1"}, false},
      {"no type", {{"pad_index", 1}}, {"Event = ", "Pad = 1"}, false},
      {"slot not whole", {{"pad_index", 1.5}}, {"Event = ", "Pad = 1.50"}, false},
      {"no type and no slot", {}, {"Event = ", "Pad = undefined"}, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    game.Call("gamepad_set_axis_deadzone", {1, 0.2});
    game.Call("gamepad_set_button_threshold", {1, 0.7});
    game.TakeDebugLines();
    game.PostSystemNotice(k.notice);
    game.Frame();
    std::vector<std::string> twice = k.lines;
    twice.insert(twice.end(), k.lines.begin(), k.lines.end());
    EXPECT_EQ(game.TakeDebugLines(), twice);  // nothing else: no error either
    EXPECT_NEAR(game.Call("gamepad_get_axis_deadzone", {1}).Num(), k.setsUpSlot1 ? 0.5 : 0.2, 1e-6);
    EXPECT_NEAR(game.Call("gamepad_get_button_threshold", {1}).Num(), k.setsUpSlot1 ? 0.1 : 0.7, 1e-6);
    EXPECT_EQ(Var(game, obj::oPause, "pad").Num(), 0);
    EXPECT_EQ(Var(game, obj::oMenuPauseNovo, "pad").Num(), 0);
  }
  // Switched off: not a line, not a setting.
  for (int32_t object : {obj::oPause, obj::oMenuPauseNovo})
    game.SetVariable(game.First(object), "ligaDetectaControle", 0);
  game.TakeDebugLines();
  game.PostSystemNotice({{"event_type", "gamepad discovered"}, {"pad_index", 1}});
  game.Frame();
  EXPECT_EQ(game.TakeDebugLines(), std::vector<std::string>{});
  EXPECT_NEAR(game.Call("gamepad_get_axis_deadzone", {1}).Num(), 0.2, 1e-6);
}

// ---- how the screens look -------------------------------------------------------------------------

namespace {

// The presented picture, copied.
std::vector<uint8_t> Picture(const GameSession& game) {
  int w = 0, h = 0;
  const uint8_t* frame = game.Presented(&w, &h);
  return frame ? std::vector<uint8_t>(frame, frame + size_t(w) * size_t(h) * 4) : std::vector<uint8_t>();
}

const char* Suffix(const char* language) { return language[0] == 'i' ? "_en" : "_pt"; }

// Only the menus' own objects: the level's others are taken away, so the frozen scene under the
// pause screen is the room itself.
void EmptyLevel(GameSession& game, int32_t room, const char* language) {
  StartIn(game, room, std::string("[preferencias]\r\nidioma=\"") + language + "\"\r\n", false, kDrawing);
  GuiOfTheRooms(game);
  game.SetGlobal("idioma", language);
  for (int32_t object = 0; object < obj::kCount; object++)
    if (object != obj::oPause) game.Call("instance_destroy", {object});
  Pointer(game, 600, 330);
  game.Frames(2);
}

}  // namespace

// The words of the questions and of the player-mode screen, as drawn (text and point), in each
// language; in a language the game has no words for, and for a player mode it does not know, only
// the pictures are drawn.
TEST(MenusLook, TheQuestionsAndThePlayerModeSayTheirWordsOnlyInAKnownLanguage) {
  using Drawn = std::vector<std::string>;
  auto said = [](pres::Watch& texts) {
    Drawn out;
    for (const auto& call : texts.Take())
      out.push_back(call.Str(2) + " @" + std::to_string(int(call.Num(0))) + "," +
                    std::to_string(int(call.Num(1))));
    return out;
  };
  // The words drawn in each frame: English, Portuguese, then none in each unknown language.
  auto sayInEachLanguage = [&said](GameSession& game, pres::Watch& texts, const Drawn& english,
                                   const Drawn& portuguese) {
    const kq::Value languages[] = {"ingles", "portugues", "Ingles", "", "portugues ", 0, kq::Value()};
    const Drawn* expected[] = {&english, &portuguese};
    for (size_t i = 0; i < std::size(languages); i++) {
      game.SetGlobal("idioma", languages[i]);
      game.Frame();
      EXPECT_EQ(said(texts), i < 2 ? *expected[i] : Drawn{}) << i;
    }
  };
  struct Screen {
    int32_t object;
    Drawn english, portuguese;
  };
  const Screen questions[] = {
      {obj::oTelaSair,
       {"Do you really want to exit? @427,105", "Yes @427,250", "No @809,95"},
       {"Deseja realmente sair? @427,105", "Sim @427,250", "Não @809,95"}},
      {obj::oTelaConfirmaRecomeca,
       {"Do you really want to restart your progress?#All save data will be lost. @427,105", "Yes @427,250",
        "No @809,95"},
       {"Voce realmente deseja reiniciar seu progresso?#Todos seus dados salvos serao perdidos. @427,105",
        "Sim @427,250", "Não @809,95"}},
  };
  for (const Screen& q : questions) {
    SCOPED_TRACE(Object_GetName(q.object));
    GameSession game;
    StartIn(game, rm::room_menu_novo, "", false, kDrawing);
    game.Call("instance_deactivate_all", {1});
    Make(game, q.object);
    pres::Watch texts("draw_text");
    sayInEachLanguage(game, texts, q.english, q.portuguese);
  }
  struct Mode {
    const char* mode;
    Drawn english, portuguese;
  };
  const Mode modes[] = {
      {"onePlayer", {"1 Player @427,105", "Player 1 @427,220"}, {"1 Jogador @427,105", "Jogador 1 @427,220"}},
      {"twoPlayersOne",
       {"2 Players @427,105", "Player 1 @347,220", "Player 2 @507,220"},
       {"2 Jogadores @427,105", "Jogador 1 @347,220", "Jogador 2 @507,220"}},
      {"twoPlayersTwo",
       {"2 Players (co-op) @427,105", "Player 1 @347,220", "Player 2 @507,220"},
       {"2 Jogadores (cooperativo) @427,105", "Jogador 1 @347,220", "Jogador 2 @507,220"}},
      {"threePlayers", {}, {}},
  };
  GameSession game;
  StartIn(game, rm::room_personagem, "", false, kDrawing);
  for (int32_t object : {obj::oPlayerMode, obj::oChangePlayer, obj::oContinueProgresso})
    game.Call("instance_destroy", {object});  // their own labels are theirs
  pres::Watch texts("draw_text");
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.mode);
    game.SetGlobal("playerMode", m.mode);
    sayInEachLanguage(game, texts, m.english, m.portuguese);
  }
}

TEST(MenusLook, TheMainMenuInBothLanguages) {
  for (bool progress : {false, true}) {
    GameSession game;
    StartIn(game, rm::room_menu_novo,
            std::string("[preferencias]\r\nidioma=\"ingles\"\r\n") +
                (progress ? "[Levels]\r\nLevel2=\"1\"\r\n" : ""),
            false, kDrawing);
    game.SetGlobal("passaTela", 1);
    Pointer(game, 5, 470);
    game.Frames(2);
    Press(game, kc::vk_down);
    for (const char* language : {"ingles", "portugues"}) {
      game.SetGlobal("idioma", language);
      game.Frame();
      std::string name = std::string("game_menus_main") + (progress ? "_progress" : "") + Suffix(language);
      EXPECT_EQ(MatchGolden(game, name), "") << name;
    }
  }
}

TEST(MenusLook, TheMainMenuInALanguageItDoesNotKnowDrawsOnlyItsCursorAndStillActs) {
  GameSession game;
  StartIn(game, rm::room_menu_novo, "[preferencias]\r\nidioma=\"ingles\"\r\n", false, kDrawing);
  game.SetGlobal("passaTela", 1);
  Pointer(game, 5, 470);
  game.Frames(2);
  CInstance* menu = game.First(obj::oMenuNovo);
  ASSERT_NE(menu, nullptr);
  auto picture = [&game](kq::Value idioma, int passaTela) {
    game.SetGlobal("idioma", idioma);
    game.SetGlobal("passaTela", passaTela);
    game.Frame();
    return Picture(game);
  };
  // The cursor past the last item is not drawn: what is left of the menu is its pictures.
  game.SetVariable(menu, "mpos", 3);
  const std::vector<uint8_t> none = picture("ingles", 0);  // a menu not yet shown draws nothing
  EXPECT_FALSE(picture("ingles", 1) == none);
  EXPECT_TRUE(picture("espanhol", 1) == none);
  EXPECT_TRUE(picture(2, 1) == none);
  // The cursor is drawn, and the items still act.
  game.SetVariable(menu, "mpos", 0);
  EXPECT_FALSE(picture("espanhol", 1) == none);
  Press(game, kc::vk_enter);
  EXPECT_EQ(game.Global("targetRoom").Num(), rm::room_personagem);
  EXPECT_EQ(game.Count(obj::oTransicao), 1);
}

// The main menu's cursor goes down by mpos times the row spacing as mpos stands: a cursor between
// two items is drawn between their rows, not on the item it would truncate to.
TEST(MenusLook, TheMainMenusCursorIsDrawnAtMposAsItStands) {
  GameSession game;
  StartIn(game, rm::room_menu_novo, "[preferencias]\r\nidioma=\"ingles\"\r\n", false, kDrawing);
  game.SetGlobal("passaTela", 1);
  Pointer(game, 5, 470);
  game.Frames(2);
  CInstance* menu = game.First(obj::oMenuNovo);
  ASSERT_NE(menu, nullptr);
  auto picture = [&game, menu](double mpos) {
    game.SetVariable(menu, "mpos", mpos);
    game.Frame();
    EXPECT_EQ(game.Variable(menu, "mpos").Num(), mpos);
    return Picture(game);
  };
  const std::vector<uint8_t> first = picture(0), half = picture(0.5), second = picture(1);
  EXPECT_FALSE(half == first);
  EXPECT_FALSE(half == second);
  EXPECT_TRUE(picture(0) == first);
  // Past the last item (three here) nothing is drawn; just short of it, the cursor still is.
  EXPECT_FALSE(picture(2.5) == picture(3));
}

TEST(MenusLook, ThePauseScreenInBothLanguages) {
  GameSession game;
  EmptyLevel(game, rm::room_level1, "ingles");
  Press(game, kc::vk_enter);
  SoundButtonOn(game);
  Press(game, kc::vk_down);  // the highlight on "recomecar"
  EXPECT_EQ(MatchGolden(game, "game_menus_pause_en"), "");
  // The pause menu's own language entry (down, down, right to "idioma", Space), then back up, left
  // and down to "recomecar".
  for (int32_t key :
       {kc::vk_down, kc::vk_down, kc::vk_right, kc::vk_space, kc::vk_up, kc::vk_left, kc::vk_down})
    Press(game, key);
  EXPECT_TRUE(game.Global("idioma").Is("portugues"));
  EXPECT_EQ(Var(game, obj::oMenuPauseNovo, "mpos").Num(), 1);
  EXPECT_EQ(MatchGolden(game, "game_menus_pause_pt"), "");
}

TEST(MenusLook, TheEndOfLevelScreenInBothLanguages) {
  for (int32_t room : {rm::room_level37, rm::room_level100}) {
    GameSession game;
    EmptyLevel(game, room, "ingles");
    game.Call("instance_deactivate_object", {obj::oPause});
    for (int32_t object : {obj::oProximo, obj::oRecomecarPause, obj::oVoltarMenu, obj::oMenuFimFaseNovo})
      Make(game, object);
    game.Frames(2);
    for (const char* language : {"ingles", "portugues"}) {
      game.SetGlobal("idioma", language);
      game.Frame();
      std::string name = std::string(room == rm::room_level100 ? "game_menus_end_of_last_level"
                                                               : "game_menus_end_of_level") +
                         Suffix(language);
      EXPECT_EQ(MatchGolden(game, name), "") << name;
    }
  }
}

// ---- the large buttons when something is missing ----------------------------------------------------

TEST(MenusLargeButtons, WithNoFreeVirtualKeyAndNoKnownLanguageTheKeysStillAct) {
  GameSession game;
  EmptyLevel(game, rm::room_level37, "ingles");
  game.Call("instance_deactivate_object", {obj::oPause});
  // Every virtual key taken, far from the buttons.
  int taken = 0;
  while (taken < 1000 && game.Call("virtual_key_add", {0, 0, 1, 1, kc::ord('Z')}).Num() >= 0) taken++;
  ASSERT_LT(taken, 1000);
  game.SetGlobal("idioma", "espanhol");
  game.Frame();
  const std::vector<uint8_t> bare = Picture(game);
  ASSERT_FALSE(bare.empty());
  for (int32_t object : {obj::oProximo, obj::oContinuar, obj::oRecomecarPause, obj::oVoltarMenu})
    Make(game, object);
  EXPECT_EQ(Var(game, obj::oContinuar, "key_c").Num(), -1);
  EXPECT_EQ(Var(game, obj::oRecomecarPause, "key_e").Num(), -1);
  EXPECT_EQ(Var(game, obj::oVoltarMenu, "key_m").Num(), -1);
  // A language the buttons do not know: not one of them is drawn.
  game.Frame();
  EXPECT_TRUE(Picture(game) == bare);
  game.SetGlobal("idioma", "ingles");
  game.Frame();
  EXPECT_FALSE(Picture(game) == bare);
  game.SetGlobal("idioma", 1);
  game.Frame();
  EXPECT_TRUE(Picture(game) == bare);
  // No touch area: a click on a picture does nothing; its key still acts.
  struct Case {
    char key;
    int32_t anchorY;  // the picture's anchor: the virtual key would cover 50 pixels below it
    int32_t target;   // -1: Resume, which asks the pause object to switch
  };
  const Case cases[] = {
      {'N', 120, rm::room_level38}, {'E', 192, rm::room_level37}, {'M', 264, rm::room_menu1}, {'C', 120, -1}};
  for (const Case& c : cases) {
    game.SetGlobal("targetRoom", -5);
    game.SetGlobal("pausado", 0);
    Click(game, 427, c.anchorY + 25);
    EXPECT_EQ(game.Count(obj::oTransicao), 0) << c.key;
    EXPECT_EQ(game.Global("pausado").Num(), 0) << c.key;
    Press(game, kc::ord(c.key));
    if (c.target >= 0) {
      EXPECT_EQ(game.Global("targetRoom").Num(), c.target) << c.key;
      EXPECT_EQ(game.Count(obj::oTransicao), 1) << c.key;
    } else {
      EXPECT_EQ(game.Global("pausado").Num(), 1) << c.key;
    }
    game.Call("instance_destroy", {obj::oTransicao});
    game.Frame();
  }
  EXPECT_FALSE(game.Global("error_occurred").True());
}

// With every virtual key taken the large buttons store -1. The resume deletes the three handles as
// they stand: each -1 is the runner's non-fatal report, in the pause object's step, and the play
// goes on; no key of another owner is deleted.
TEST(MenusLargeButtons, APauseWithNoFreeVirtualKeyEndsWithTheRunnersReportOfEachHandle) {
  GameSession game;
  StartIn(game, rm::room_level1);
  GuiOfTheRooms(game);
  Pointer(game, 600, 330);
  game.Frames(2);
  int taken = 0;
  while (taken < 1000 && game.Call("virtual_key_add", {0, 0, 1, 1, kc::ord('Z')}).Num() >= 0) taken++;
  ASSERT_LT(taken, 1000);
  Press(game, kc::vk_enter);
  ASSERT_EQ(Var(game, obj::oPause, "paused").Num(), 1);
  EXPECT_EQ(Var(game, obj::oContinuar, "key_c").Num(), -1);
  game.TakeDebugLines();
  // Resumed by its key.
  Press(game, kc::ord('C'));
  EXPECT_EQ(Var(game, obj::oPause, "paused").Num(), 0);
  EXPECT_EQ(game.Count(obj::oContinuar), 0);
  const std::vector<std::string> lines = game.TakeDebugLines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Illegal virtual key handle"), 3);
  auto report = std::find(lines.begin(), lines.end(), "Illegal virtual key handle");
  ASSERT_GE(report - lines.begin(), 7);
  EXPECT_EQ(std::vector<std::string>(report - 7, report + 1),
            (std::vector<std::string>{"ERROR!!! :: " + std::string(92, '#'), "ERROR in", "action number 1",
                                      "of  Step Event0", "for object oPause:", "", "",
                                      "Illegal virtual key handle"}));
  EXPECT_EQ(game.Call("virtual_key_add", {0, 0, 1, 1, kc::ord('Z')}).Num(), -1) << "every key still taken";
  EXPECT_TRUE(game.Running());
  Press(game, kc::vk_enter);
  EXPECT_EQ(Var(game, obj::oPause, "paused").Num(), 1) << "the level pauses again";
}

// A held key shows its own button's held-down frame only, and the flag drops only in a step with no
// key at all held. The touch area is 226 x 50 from the anchor, centred on the GUI's middle: a point
// on its left or top edge holds the key, one just past its right or bottom edge does not.
TEST(MenusLargeButtons, TheHeldFrameWaitsForNoKeyAndTheTouchAreaEndsAtItsEdges) {
  GameSession game;
  StartIn(game, rm::room_level1, "", false, kDrawing);
  GuiOfTheRooms(game);
  game.SetGlobal("idioma", "portugues");
  Pointer(game, 600, 330);
  game.Frames(2);
  Press(game, kc::vk_enter);
  ASSERT_EQ(Var(game, obj::oPause, "paused").Num(), 1);
  auto held = [&game] {
    return std::vector<double>{Var(game, obj::oContinuar, "apertado_c").Num(),
                               Var(game, obj::oRecomecarPause, "apertado_e").Num(),
                               Var(game, obj::oVoltarMenu, "apertado_m").Num()};
  };
  using Frames = std::map<int32_t, int32_t>;
  auto shown = [](pres::Watch& sprites) {
    Frames frames;
    for (const auto& call : sprites.Take()) {
      const int32_t sprite = int32_t(call.Num(0));
      if (sprite == spr::sContinuar || sprite == spr::sRecomecarPause || sprite == spr::sVoltarMenu)
        frames[sprite] = int32_t(call.Num(1));
    }
    return frames;
  };
  game.KeyDown(kc::ord('E'));
  game.Frames(2);
  EXPECT_EQ(held(), (std::vector<double>{0, 1, 0}));
  {
    pres::Watch sprites("draw_sprite");
    game.Frame();
    EXPECT_EQ(shown(sprites),
              (Frames{{spr::sContinuar, 1}, {spr::sRecomecarPause, 3}, {spr::sVoltarMenu, 1}}));
  }
  game.KeyDown(kc::ord('Z'));
  game.Frame();
  game.KeyUp(kc::ord('E'));
  game.Frames(2);
  EXPECT_EQ(held(), (std::vector<double>{0, 1, 0})) << "E is up, Z still held";
  EXPECT_EQ(game.Count(obj::oTransicao), 1) << "the release acted all the same";
  game.KeyUp(kc::ord('Z'));
  game.Frames(2);
  EXPECT_EQ(held(), (std::vector<double>{0, 0, 0}));
  game.Call("instance_destroy", {obj::oTransicao});
  // The Map button's area: x from 427 - 113 to 427 + 113, y from 264 to 264 + 50, both ends open.
  struct Point {
    int32_t x, y;
    bool inside;
  };
  const Point points[] = {{314, 264, true},  {313, 264, false}, {539, 264, true}, {540, 264, false},
                          {427, 263, false}, {427, 313, true},  {427, 314, false}};
  for (const Point& p : points) {
    SCOPED_TRACE(testing::Message() << "(" << p.x << ", " << p.y << ")");
    game.SetGlobal("targetRoom", -5);
    game.MouseMove(p.x, p.y);
    game.Frame();
    game.MouseDown(1, p.x, p.y);
    game.Frames(2);
    EXPECT_EQ(Var(game, obj::oVoltarMenu, "apertado_m").Num(), p.inside ? 1 : 0);
    game.MouseUp(1, p.x, p.y);
    game.Frames(2);
    EXPECT_EQ(game.Count(obj::oTransicao), p.inside ? 1 : 0);
    EXPECT_EQ(game.Global("targetRoom").Num(), p.inside ? rm::room_menu1 : -5);
    game.Call("instance_destroy", {obj::oTransicao});
    game.Frame();
  }
  EXPECT_FALSE(game.Global("error_occurred").True());
}

TEST(MenusLargeButtons, WithTheMusicPausedOrStoppedTheyLeaveWithoutAClickOrAFade) {
  GameSession game;
  StartIn(game, rm::room_level37, "", /*audio=*/true);
  GuiOfTheRooms(game);
  Pointer(game, 600, 330);
  game.Call("instance_deactivate_object", {obj::oPause});
  for (int32_t object : {obj::oProximo, obj::oRecomecarPause, obj::oVoltarMenu, obj::oMenuFimFaseNovo})
    Make(game, object);
  game.Frames(2);
  struct Control {
    const char* what;
    void (*act)(GameSession& game);
    int32_t target;
  };
  const Control controls[] = {
      {"N", [](GameSession& g) { Press(g, kc::ord('N')); }, rm::room_level38},
      {"E", [](GameSession& g) { Press(g, kc::ord('E')); }, rm::room_level37},
      {"M", [](GameSession& g) { Press(g, kc::ord('M')); }, rm::room_menu1},
      {"proximo",
       [](GameSession& g) {
         g.SetVariable(g.First(obj::oMenuFimFaseNovo), "mpos", 0);
         Press(g, kc::vk_enter);
       },
       rm::room_level38},
      {"recomecar",
       [](GameSession& g) {
         g.SetVariable(g.First(obj::oMenuFimFaseNovo), "mpos", 1);
         Press(g, kc::vk_enter);
       },
       rm::room_level37},
      {"voltarMenu",
       [](GameSession& g) {
         g.SetVariable(g.First(obj::oMenuFimFaseNovo), "mpos", 2);
         Press(g, kc::vk_enter);
       },
       rm::room_menu1},
  };
  for (Music state : {kPlaying, kPaused, kStopped})
    for (const Control& control : controls) {
      const std::string what = std::string(control.what) + ", " + Describe(state);
      SetMusic(game, state);
      control.act(game);
      Heard heard = Listen(game);
      EXPECT_EQ(heard.clicks, state == kPlaying ? 1 : 0) << what;
      EXPECT_EQ(heard.fades, state == kPlaying ? 1 : 0) << what;
      EXPECT_EQ(game.Global("targetRoom").Num(), control.target) << what;
      EXPECT_EQ(game.Count(obj::oTransicao), 1) << what;
      game.Call("instance_destroy", {obj::oTransicao});
      game.Frame();
    }
}

// The controllers read their item arrays as the language reads an element: an array shorter than
// the items the event walks is the array read's fatal error, named with the event, and the game
// ends. (A quiet read would go on with 0 for the missing element.) The title, end-of-level and
// game-mode menus count their lists by item; the pause menu and the level select read row 0's
// columns.
TEST(MenusArrays, AnArrayShorterThanTheEventReadsIsTheArrayReadsFatalError) {
  enum Title { kNoTitle, kTitleUp, kTitleThenDormant };
  struct Case {
    const char* what;
    int32_t room;
    int32_t controller;
    const char* array;  // cut to `keep` elements
    int32_t keep;
    double mpos;  // < 0: left as it is
    const char* event;
    const char* object;
    int32_t line;  // the event's current line when it reads
    bool byItem;   // the error names the item, not row 0's column
    Title title;   // global passaTela: the main menu up, or up and then dormant again
  };
  const Case cases[] = {
      // Step, M1: a hit box is active, so botao[i] is woken for every item.
      {"end-of-level hit boxes", rm::room_level1, obj::oMenuFimFaseNovo, "botao", 2, -1,
       "kql_Object_oMenuFimFaseNovo_Step_0", "oMenuFimFaseNovo", 0, true, kNoTitle},
      {"main menu hit boxes", rm::room_menu_novo, obj::oMenuNovo, "botao", 2, -1,
       "kql_Object_oMenuNovo_Step_0", "oMenuNovo", 0, true, kTitleUp},
      // Dormant, the menu puts every item's hit box to sleep.
      {"main menu hit boxes put to sleep", rm::room_menu_novo, obj::oMenuNovo, "botao", 1, -1,
       "kql_Object_oMenuNovo_Step_0", "oMenuNovo", 0, true, kTitleThenDormant},
      {"pause hover areas", rm::room_level1, obj::oMenuPauseNovo, "botao", 3, -1,
       "kql_Object_oMenuPauseNovo_Step_0", "oMenuPauseNovo", 0, false, kNoTitle},
      // Draw GUI: the cursor's place, menuY[mpos] then menuX[mpos].
      {"game-mode cursor", rm::room_personagem, obj::oMenuGameMode, "menuY", 2, 2,
       "kql_Object_oMenuGameMode_Draw_64", "oMenuGameMode", 0, true, kNoTitle},
      {"pause cursor", rm::room_level1, obj::oMenuPauseNovo, "opcoesX", 9, 9,
       "kql_Object_oMenuPauseNovo_Draw_64", "oMenuPauseNovo", 0, false, kNoTitle},
      // Draw: the level-select cursor at (lugarX[mpos], lugarY[mpos]), ten cells.
      {"level-select cursor", rm::room_menu1, obj::oMenuFasesNovo, nullptr, 0, 10,
       "kql_Object_oMenuFasesNovo_Draw_0", "oMenuFasesNovo", 119, false, kNoTitle},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GameSession game;
    if (c.controller == obj::oMenuPauseNovo) {
      StartIn(game, c.room, "", false, kDrawing);
      GuiOfTheRooms(game);
      Pointer(game, 600, 330);
      game.Frames(2);
      Press(game, kc::vk_enter);
    } else {
      StartIn(game, c.room, "", false, kDrawing);
    }
    if (c.title != kNoTitle) game.SetGlobal("passaTela", 1);
    CInstance* menu = game.First(c.controller);
    if (!menu) menu = Make(game, c.controller);
    ASSERT_NE(menu, nullptr);
    game.Frame();
    ASSERT_TRUE(game.Running());
    if (c.title != kNoTitle) {
      ASSERT_GT(game.Count(obj::oHitMenuNovo), 0);
    }
    if (c.title == kTitleThenDormant) game.SetGlobal("passaTela", 0);
    game.TakeDebugLines();
    if (c.array) {
      std::vector<kq::Value> kept;
      for (int32_t i = 0; i < c.keep; i++) kept.push_back(game.VariableAt(menu, c.array, i));
      game.SetVariable(menu, c.array, kq::Value());
      for (int32_t i = 0; i < c.keep; i++) game.SetVariable(menu, c.array, kept[size_t(i)], i);
    }
    if (c.mpos >= 0) game.SetVariable(menu, "mpos", c.mpos);
    const int32_t bad = c.mpos >= 0 ? int32_t(c.mpos) : c.keep;
    const int32_t size = c.array ? c.keep : 10;
    game.Frame();
    std::vector<std::string> lines = game.TakeDebugLines();
    const std::string message = c.byItem ? "first index out of bounds request " + std::to_string(bad) +
                                               " maximum size is " + std::to_string(size)
                                         : "second index out of bounds request 0," + std::to_string(bad) +
                                               " maximum size is " + std::to_string(size);
    // The report: the fatal heading, the object, the message, then the call stack.
    auto at = std::find(lines.begin(), lines.end(), "FATAL ERROR in");
    ASSERT_NE(at, lines.end());
    auto report = std::vector<std::string>(at, lines.end());
    ASSERT_GE(report.size(), 10u);
    EXPECT_EQ(report[3], std::string("for object ") + c.object + ":");
    EXPECT_EQ(report[6], message);
    EXPECT_EQ(report[9], std::string("called from - ") + c.event + " (line " + std::to_string(c.line) + ")");
    game.Frame();
    EXPECT_FALSE(game.Running());
  }
}
