// The menus' scripts and buttons: the game speed, the return to the level select, the music and
// language switches, the language room, and the title screen's quit and restart questions.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/kit/game_functions.h"
#include "game/kit/globals.h"
#include "tests/game/menus_test_support.h"
#include "tests/game/presentation_support.h"

using namespace menutest;

namespace {

// Runs one of the game's scripts with `self` as the calling instance.
kq::Value RunScript(kq::Compiled script, CInstance* self = nullptr) {
  RValue result;
  ValueSetUndefined(&result);
  script(self, self, &result, 0, nullptr);
  return kq::Value::Adopt(&result);
}

}  // namespace

TEST(MenusSpeed, EachCallMovesOneStepAndSavesTheNewSpeed) {
  GameSession game;
  StartIn(game, rm::room_level1);
  struct Case {
    kq::Value before;
    const char* after;  // gameType after the call, as saved
    double pixels;      // movePlayerSpeed after the call (-1: unchanged)
  };
  const Case cases[] = {
      {"normal", "fast", 13},
      {"fast", "slow", 2},
      {"slow", "normal", 4},
      // Not one of the three: nothing changes, the value is written back as it is.
      {"Fast", "Fast", -1},
      {7, "7", -1},
  };
  for (const Case& c : cases) {
    game.SetGlobal("gameType", c.before);
    game.SetGlobal("movePlayerSpeed", 99);
    RunScript(kql_Script_scr_change_speed);
    EXPECT_EQ(game.SaveGameText(), "[preferencias]\r\nvelocidade=\"" + std::string(c.after) + "\"\r\n")
        << c.after;
    if (c.pixels >= 0) {
      EXPECT_TRUE(game.Global("gameType").Is(c.after)) << c.after;
      EXPECT_EQ(game.Global("movePlayerSpeed").Num(), c.pixels) << c.after;
    } else {
      EXPECT_EQ(game.Global("movePlayerSpeed").Num(), 99) << c.after;
    }
  }
}

TEST(MenusSpeed, TheSpeedButtonShowsTheSavedSpeedInTheLanguageAndCyclesOnAClick) {
  GameSession game;
  // The button chooses its label when drawn.
  StartIn(game, rm::room_level1, "[preferencias]\r\nvelocidade=\"fast\"\r\n", false, kDrawing);
  game.SetGlobal("idioma", "portugues");
  CInstance* button = Make(game, obj::oGameSpeed, 366, 395);
  ASSERT_NE(button, nullptr);
  EXPECT_TRUE(game.Global("gameType").Is("fast"));
  EXPECT_EQ(game.Variable(button, "image_index").Num(), 5);  // Rápido
  // Three clicks go round the cycle; the label follows from the next frame.
  const char* expected[] = {"slow", "normal", "fast"};
  const int frames[] = {3, 4, 5};
  for (int i = 0; i < 3; i++) {
    Click(game, 400, 420);
    EXPECT_EQ(Saved(game, "velocidade"), expected[i]);
    EXPECT_EQ(game.Variable(button, "image_index").Num(), frames[i]);
  }
  game.SetGlobal("idioma", "ingles");
  game.Frame();
  EXPECT_EQ(game.Variable(button, "image_index").Num(), 2);  // Fast
}

TEST(MenusSpeed, TheSpeedButtonWithNoSavedSpeedAnUnknownOneOrAnUnknownLanguage) {
  struct Case {
    const char* what;
    std::string save;
    kq::Value idioma;
    const char* speed;  // gameType once the button is made
    int frame;          // its frame, drawn once
    const char* next;   // saved after a click
    int nextFrame;
  };
  const Case cases[] = {
      {"no file", "", "ingles", "normal", 1, "fast", 2},
      {"no key", "[preferencias]\r\nidioma=\"ingles\"\r\n", "portugues", "normal", 4, "fast", 5},
      // A speed the cycle could never leave is read as the normal speed, as the players read it.
      {"hand-edited", "[preferencias]\r\nvelocidade=\"Fast\"\r\n", "ingles", "normal", 1, "fast", 2},
      // No label for the language: frame 0 stays, and the click still moves the speed.
      {"no language", "[preferencias]\r\nvelocidade=\"fast\"\r\n", "espanhol", "fast", 0, "slow", 0},
      {"language not a text", "[preferencias]\r\nvelocidade=\"slow\"\r\n", 3, "slow", 0, "normal", 0},
  };
  for (const Case& c : cases) {
    GameSession game;
    StartIn(game, rm::room_level1, c.save, false, kDrawing);
    game.SetGlobal("idioma", c.idioma);
    CInstance* button = Make(game, obj::oGameSpeed, 366, 395);
    ASSERT_NE(button, nullptr) << c.what;
    EXPECT_TRUE(game.Global("gameType").Is(c.speed)) << c.what;
    game.Frame();
    EXPECT_EQ(game.Variable(button, "image_index").Num(), c.frame) << c.what;
    Click(game, 400, 420);
    EXPECT_EQ(Saved(game, "velocidade"), c.next) << c.what;
    EXPECT_EQ(game.Variable(button, "image_index").Num(), c.nextFrame) << c.what;
  }
}

TEST(MenusLevelSelect, TheReturnGoesToThePageOfTheFurthestOpenWorld) {
  struct Case {
    std::vector<int32_t> open;  // levels of the save file's Levels section, with their state
    int32_t page;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {{}, rm::room_menu1, {"Abriu level 1!"}},
      {{11, 21}, rm::room_menu3, {"Abriu level 1!", "Abriu level 11!", "Abriu level 21!"}},
      {{11, 21, 31, 41, 51, 61, 71, 81, 91},
       rm::room_menu10,
       {"Abriu level 1!", "Abriu level 11!", "Abriu level 21!", "Abriu level 31!", "Abriu level 41!",
        "Abriu level 51!", "Abriu level 61!", "Abriu level 71!", "Abriu level 81!", "Abriu level 91!"}},
      // An edited file: the tests do not stop at a locked page.
      {{51}, rm::room_menu6, {"Abriu level 1!", "Abriu level 51!"}},
  };
  GameSession game;
  StartIn(game, rm::room_level12);
  for (const Case& c : cases) {
    std::string what = ::testing::PrintToString(c.open);
    // The level progress, saved as the game saves it: 1 open, 2 completed.
    game.Call("ini_open", {"SaveGame.sav"});
    game.Call("ini_section_delete", {"Levels"});
    for (size_t i = 0; i < c.open.size(); i++)
      game.Call("ini_write_real", {"Levels", "Level" + std::to_string(c.open[i]), i % 2 ? 2 : 1});
    game.Call("ini_close", {});
    game.Call("instance_destroy", {obj::oTransicao});
    game.Call("instance_destroy", {obj::oVoltarMenu});
    // The Map button of the pause and end-of-level screens, released by its key.
    CInstance* map = Make(game, obj::oVoltarMenu);
    ASSERT_NE(map, nullptr);
    game.TakeDebugLines();
    Press(game, kc::ord('M'));
    EXPECT_EQ(game.Global("targetRoom").Num(), c.page) << what;
    EXPECT_EQ(game.Variable(map, "mundoAtual").Num(), c.page) << what;
    EXPECT_EQ(game.TakeDebugLines(), c.lines) << what;
    EXPECT_EQ(game.Count(obj::oTransicao), 1) << what;
    // A second release during the fade starts no second transition.
    Press(game, kc::ord('M'));
    EXPECT_EQ(game.Count(obj::oTransicao), 1) << what;
    EXPECT_TRUE(game.TakeDebugLines().empty()) << what;
  }
}
namespace {

// The title screen with its main menu up: by the title's own objects when they are built, else as
// the landed title character leaves it (the settings button, the main menu, passaTela).
void TitleWithMenu(GameSession& game) {
  if (Built("kql_Object_oPersonagemCapa_Step_0")) {
    ASSERT_TRUE(game.FramesUntil([&] { return game.Count(obj::oMenuNovo) > 0; }, 600));
  } else {
    Make(game, obj::oConfiguracoes, 779, 15);
    Make(game, obj::oMenuNovo);
    game.SetGlobal("passaTela", 1);
  }
  Pointer(game, 5, 470);
  game.Frames(2);
}

// The settings row's menu (the options menu), with the sound and language buttons it switches.
CInstance* OptionsMenu(GameSession& game) {
  Make(game, obj::oSons, 20, 395);
  Make(game, obj::oIdioma, 711, 395);
  return Make(game, obj::oMenuOptionsNovo);
}

}  // namespace

TEST(MenusSwitches, TheMusicSwitchTurnsTheMusicOffAndOnAndSavesIt) {
  GameSession game;
  StartIn(game, rm::room_titulo, "", /*audio=*/true);
  // The music here is a sound the engine plays at once (a streamed track starts on its own thread,
  // so whether it has started by the next frame depends on timing).
  const int32_t music = snd::xFimFase;
  game.SetGlobal("musica", music);
  CInstance* menu = OptionsMenu(game);
  ASSERT_NE(menu, nullptr);
  game.SetVariable(menu, "mpos", 4);
  enum Music { kPlaying, kPaused, kStopped };
  struct Case {
    const char* what;
    kq::Value clicaSom;
    Music before;
    std::vector<std::string> lines;
    int clicaAfter, frame;
    const char* saved;
    Music after;
  };
  const Case cases[] = {
      {"off",
       0,
       kPlaying,
       {"Valor clicaSom: 0", "Pause música: 1", "Parou de tocar música!!"},
       1,
       1,
       "0.000000",
       kPaused},
      {"on again: resumed",
       1,
       kPaused,
       {"Valor clicaSom: 1", "Continuou a tocar música!!", "Pausa música: 0"},
       0,
       0,
       "1.000000",
       kPlaying},
      {"on while stopped: started",
       1,
       kStopped,
       {"Valor clicaSom: 1", "Começou a tocar música!!", "Pausa música: 0"},
       0,
       0,
       "1.000000",
       kPlaying},
      {"on while playing: untouched",
       1,
       kPlaying,
       {"Valor clicaSom: 1", "Pausa música: 0"},
       0,
       0,
       "1.000000",
       kPlaying},
      {"not a number: on",
       "0",
       kPlaying,
       {"Valor clicaSom: 0", "Pausa música: 0"},
       0,
       0,
       "1.000000",
       kPlaying},
      {"undefined: on",
       kq::Value(),
       kPlaying,
       {"Valor clicaSom: undefined", "Pausa música: 0"},
       0,
       0,
       "1.000000",
       kPlaying},
  };
  for (const Case& c : cases) {
    game.Call("audio_stop_all", {});
    // The stop fades the voices out over two frames, and the music counts as playing until then.
    if (c.before == kStopped) {
      game.Frame();
      game.Frame();
    }
    if (c.before != kStopped) game.Call("audio_play_sound", {music, 10, true});
    game.Frame();
    if (c.before == kPaused) game.Call("audio_pause_all", {});
    game.SetGlobal("clicaSom", c.clicaSom);
    game.TakeDebugLines();
    RunScript(kql_Script_scr_menu_options, menu);
    EXPECT_EQ(game.TakeDebugLines(), c.lines) << c.what;
    EXPECT_EQ(game.Global("clicaSom").Num(), c.clicaAfter) << c.what;
    EXPECT_EQ(game.Global("tocaSom").Num(), 1 - c.clicaAfter) << c.what;
    EXPECT_EQ(Var(game, obj::oSons, "image_index").Num(), c.frame) << c.what;
    EXPECT_EQ(Saved(game, "musicas"), c.saved) << c.what;
    EXPECT_EQ(game.Call("audio_is_playing", {music}).True(), c.after != kStopped) << c.what;
    EXPECT_EQ(game.Call("audio_is_paused", {music}).True(), c.after == kPaused) << c.what;
  }
}

TEST(MenusSwitches, TheLanguageSwitchGoesByTheButtonsFrame) {
  GameSession game;
  StartIn(game, rm::room_titulo);
  CInstance* menu = OptionsMenu(game);
  game.SetVariable(menu, "mpos", 5);
  struct Case {
    const char* what;
    int frame;
    const char* before;
    const char* after;
    int frameAfter;
  };
  const Case cases[] = {
      {"Portuguese shown: English", 0, "portugues", "ingles", 1},
      {"English shown: Portuguese", 1, "ingles", "portugues", 0},
      {"the frame wins over the language", 0, "ingles", "ingles", 1},
  };
  for (const Case& c : cases) {
    game.SetVariable(game.First(obj::oIdioma), "image_index", c.frame);
    game.SetGlobal("idioma", c.before);
    RunScript(kql_Script_scr_menu_options, menu);
    EXPECT_TRUE(game.Global("idioma").Is(c.after)) << c.what;
    EXPECT_EQ(Saved(game, "idioma"), c.after) << c.what;
    EXPECT_EQ(Var(game, obj::oIdioma, "image_index").Num(), c.frameAfter) << c.what;
  }
  // The language button does the same on a click, and its frame follows.
  Click(game, 711 + 60, 395 + 30);
  EXPECT_TRUE(game.Global("idioma").Is("portugues"));
  EXPECT_EQ(Var(game, obj::oIdioma, "image_index").Num(), 0);
  // No language button: the switch still switches, without a frame to set.
  game.Call("instance_destroy", {obj::oIdioma});
  game.Frame();
  RunScript(kql_Script_scr_menu_options, menu);
  EXPECT_TRUE(game.Global("idioma").Is("portugues"));
  EXPECT_TRUE(game.Running());
}

TEST(MenusLanguageRoom, RightThenConfirmChoosesPortugueseAndLeadsToTheTitle) {
  struct Way {
    const char* what;
    void (*choose)(GameSession& game);
  };
  const Way ways[] = {
      {"keyboard",
       [](GameSession& g) {
         Press(g, kc::vk_right);
         Press(g, kc::vk_enter);
       }},
      {"gamepad",
       [](GameSession& g) {
         PadPress(g, kPadRight);
         PadPress(g, kPadA);
       }},
      {"stick and start",
       [](GameSession& g) {
         StickPush(g, 30000, 0);
         PadPress(g, kPadStart);
       }},
      {"mouse", [](GameSession& g) { Click(g, 480 + 60, 128 + 80); }},
  };
  for (const Way& way : ways) {
    GameSession game;
    StartIn(game, rm::room_idioma, "", false, kDrawing);
    game.PadPlug(0, true);
    if (game.Count(obj::oMenuIdiomaNovo) == 0) Make(game, obj::oMenuIdiomaNovo);
    game.Frame();
    // The cursor starts on English, shown by the English button's highlighted frame.
    EXPECT_EQ(Var(game, obj::oIngles, "image_index").Num(), 1) << way.what;
    EXPECT_EQ(Var(game, obj::oPortugues, "image_index").Num(), 0) << way.what;
    way.choose(game);
    // The frames the transition has run since the choice (its cover grows 0.08 a frame).
    int64_t chosenAt = game.FramesRun() - std::lround(Var(game, obj::oTransicao, "fadeAlpha").Num() / 0.08);
    EXPECT_EQ(Var(game, obj::oMenuIdiomaNovo, "mpos").Num(), 1) << way.what;
    EXPECT_EQ(Saved(game, "idioma"), "portugues") << way.what;
    EXPECT_EQ(Saved(game, "tutorial"), "false") << way.what;
    EXPECT_TRUE(game.Global("idioma").Is("portugues")) << way.what;
    EXPECT_EQ(game.Global("targetRoom").Num(), rm::room_titulo) << way.what;
    EXPECT_EQ(game.Count(obj::oTransicao), 1) << way.what;
    // A second confirm during the fade is no second choice.
    Press(game, kc::vk_left);
    Press(game, kc::vk_enter);
    EXPECT_EQ(game.Count(obj::oTransicao), 1) << way.what;
    EXPECT_TRUE(game.Global("idioma").Is("portugues")) << way.what;
    // The transition (drawn) covers the screen in its 13th frame and goes to the title: 13 frames
    // after the choice the room is the title.
    if (Built("kql_Object_oTransicao_Draw_64")) {
      EXPECT_TRUE(game.FramesUntil([&] { return game.Room() == rm::room_titulo; }, 20)) << way.what;
      EXPECT_EQ(game.FramesRun() - chosenAt, 13) << way.what;
    }
  }
}

TEST(MenusLanguageRoom, TheChoiceMakesTheSaveFileOrChangesOnlyItsTwoKeys) {
  struct Case {
    const char* what;
    std::string before;
    std::map<std::string, std::string> after;  // every key of the file afterwards
  };
  const Case cases[] = {
      {"no file", "", {{"idioma", "portugues"}, {"tutorial", "false"}}},
      {"a file with other settings and progress",
       "[preferencias]\r\nidioma=\"ingles\"\r\nmusicas=\"0.000000\"\r\ntutorial=\"true\"\r\n[Levels]"
       "\r\nLevel2="
       "\"1\"\r\n",
       {{"idioma", "portugues"}, {"musicas", "0.000000"}, {"tutorial", "false"}, {"Level2", "1"}}},
  };
  for (const Case& c : cases) {
    GameSession game;
    StartIn(game, rm::room_idioma, c.before, false, kDrawing);
    if (game.Count(obj::oMenuIdiomaNovo) == 0) Make(game, obj::oMenuIdiomaNovo);
    game.Frame();
    Click(game, 480 + 60, 128 + 80);
    const std::string text = game.SaveGameText();
    EXPECT_EQ(size_t(std::count(text.begin(), text.end(), '=')), c.after.size()) << c.what << ":\n" << text;
    for (const auto& [key, value] : c.after) EXPECT_EQ(Saved(game, key), value) << c.what << ": " << key;
    EXPECT_TRUE(game.Global("idioma").Is("portugues")) << c.what;
  }
}

// The menu sets both buttons' frames through their objects every step: a button gone or asleep is
// the runner's fatal report for a write with no instance, named with the menu's step, and the game
// ends. The buttons' own mouse enter writes the menu's cursor, which with no menu is no error.
TEST(MenusLanguageRoom, AButtonGoneOrAsleepIsTheFatalReportOfTheMenusFrameWrite) {
  struct Case {
    const char* what;
    const char* call;  // done to `object` between two frames
    int32_t object;
    const char* message;  // "": no report, the game goes on
  };
  const Case cases[] = {
      {"Portuguese button destroyed", "instance_destroy", obj::oPortugues,
       "Unable to find any instance for object index '130' name 'oPortugues'"},
      {"English button deactivated", "instance_deactivate_object", obj::oIngles,
       "Unable to find any instance for object index '129' name 'oIngles'"},
      {"no menu, the pointer enters a button", "instance_destroy", obj::oMenuIdiomaNovo, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GameSession game;
    StartIn(game, rm::room_idioma);
    if (game.Count(obj::oMenuIdiomaNovo) == 0) Make(game, obj::oMenuIdiomaNovo);
    game.Frame();
    game.TakeDebugLines();
    game.Call(c.call, {c.object});
    Pointer(game, 480 + 60, 128 + 80);
    game.Frames(2);
    std::vector<std::string> lines = game.TakeDebugLines();
    if (c.message[0] == '\0') {
      EXPECT_EQ(lines, std::vector<std::string>{});
      EXPECT_TRUE(game.Running());
      continue;
    }
    auto at = std::find(lines.begin(), lines.end(), "FATAL ERROR in");
    ASSERT_NE(at, lines.end());
    const std::vector<std::string> report(at, lines.end());
    ASSERT_GE(report.size(), 10u);
    EXPECT_EQ(report[3], "for object oMenuIdiomaNovo:");
    EXPECT_EQ(report[6], c.message);
    EXPECT_EQ(report[9], "called from - kql_Object_oMenuIdiomaNovo_Step_0 (line 0)");
    game.Frame();
    EXPECT_FALSE(game.Running());
  }
}

// ---- the title screen's questions ----------------------------------------------------------------

namespace {

// The dialog's objects, and nothing else, are awake while a question is open.
std::map<int32_t, int32_t> Dialog(int32_t screen, int32_t confirm, int32_t back, int32_t menu) {
  return {{screen, 1}, {confirm, 1}, {back, 1}, {menu, 1}};
}

// Opens the quit question from the main menu (three items without progress: Exit is the last).
void OpenQuitQuestion(GameSession& game) {
  Press(game, kc::vk_up);
  Press(game, kc::vk_enter);
}

}  // namespace

TEST(MenusQuestions, NoToTheQuitQuestionWakesTheTitleScreenAsItWas) {
  GameSession game;
  StartIn(game, rm::room_titulo);
  TitleWithMenu(game);
  const std::map<int32_t, int32_t> title = ActiveObjects(game);
  ASSERT_EQ(title.count(obj::oMenuNovo), 1u);
  OpenQuitQuestion(game);
  EXPECT_EQ(ActiveObjects(game), Dialog(obj::oTelaSair, obj::oConfirma, obj::oConfirmaVoltar, obj::oMenuSair))
      << Describe(ActiveObjects(game));
  EXPECT_EQ(Var(game, obj::oTelaSair, "qualifica").Num(), 1);
  // Left moves to "No"; confirming it closes the question.
  Press(game, kc::vk_left);
  EXPECT_EQ(Var(game, obj::oMenuSair, "mpos").Num(), 1);
  Press(game, kc::vk_enter);
  EXPECT_EQ(ActiveObjects(game), title) << Describe(ActiveObjects(game));
  EXPECT_TRUE(game.Running());
  // The menu goes on where it was, and the question opens again.
  Press(game, kc::vk_enter);
  EXPECT_EQ(ActiveObjects(game), Dialog(obj::oTelaSair, obj::oConfirma, obj::oConfirmaVoltar, obj::oMenuSair))
      << Describe(ActiveObjects(game));
  // The back button's own ways: face button 2, and a click released on it.
  PadPress(game, 0);  // nothing
  game.PadPlug(0, true);
  game.Frames(2);
  PadPress(game, kPadB);
  EXPECT_EQ(ActiveObjects(game), title) << Describe(ActiveObjects(game));
  Press(game, kc::vk_enter);
  Click(game, 779 + 35, 15 + 35);
  EXPECT_EQ(ActiveObjects(game), title) << Describe(ActiveObjects(game));
}

TEST(MenusQuestions, YesToTheQuitQuestionEndsTheGame) {
  struct Way {
    const char* what;
    void (*answer)(GameSession& game);
  };
  const Way ways[] = {
      {"Enter", [](GameSession& g) { Press(g, kc::vk_enter); }},
      {"pad A", [](GameSession& g) { PadPress(g, kPadA); }},
      {"the Yes button", [](GameSession& g) { Click(g, 397 + 35, 170 + 35); }},
  };
  for (const Way& way : ways) {
    GameSession game;
    StartIn(game, rm::room_titulo);
    game.PadPlug(0, true);
    TitleWithMenu(game);
    OpenQuitQuestion(game);
    ASSERT_EQ(game.Count(obj::oMenuSair), 1) << way.what;
    game.TakeDebugLines();
    way.answer(game);
    std::vector<std::string> lines = game.TakeDebugLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Apertou o botão de confirmação de saída"), lines.end())
        << way.what;
    EXPECT_FALSE(game.Running()) << way.what;
  }
}

// Each item of the quit menu first puts its own button's frame back through the button's object: a
// button gone is the runner's fatal report for a write with no instance, named with the menu's step,
// and the item goes no further: the game is not ended by the item, the question stays open, nothing
// is rated or saved.
TEST(MenusQuestions, AQuitMenuItemWhoseButtonIsGoneIsTheFatalReportOfItsButtonWrite) {
  struct Case {
    const char* what;
    bool rated;    // the quit screen's qualifica
    bool second;   // Left before Enter: the second item
    int32_t gone;  // the button destroyed before the confirm
    const char* message;
  };
  const Case cases[] = {
      {"quit, the Yes button gone", true, false, obj::oConfirma,
       "Unable to find any instance for object index '119' name 'oConfirma'"},
      {"back, the No button gone", true, true, obj::oConfirmaVoltar,
       "Unable to find any instance for object index '122' name 'oConfirmaVoltar'"},
      {"rate, no rating button", false, false, obj::oAvaliar,
       "Unable to find any instance for object index '118' name 'oAvaliar'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GameSession game;
    StartIn(game, rm::room_titulo);
    TitleWithMenu(game);
    OpenQuitQuestion(game);
    ASSERT_EQ(game.Count(obj::oMenuSair), 1);
    kq::SetOn(obj::oTelaSair, kq::Var{"qualifica"}, c.rated ? 1 : 0);
    if (c.second) Press(game, kc::vk_left);
    if (game.Count(c.gone) > 0) game.Call("instance_destroy", {c.gone});
    game.TakeDebugLines();
    game.Tap(kc::vk_enter);
    game.Frame();
    const std::vector<std::string> lines = game.TakeDebugLines();
    ASSERT_EQ(lines.size(), 13u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[1], "FATAL ERROR in");
    EXPECT_EQ(lines[4], "for object oMenuSair:");
    EXPECT_EQ(lines[7], c.message);
    EXPECT_EQ(lines[10], "called from - kql_Script_scr_menu_sair (line 0)");
    EXPECT_EQ(lines[11], "called from - kql_Object_oMenuSair_Step_0 (line 0)");
    EXPECT_EQ(game.Count(obj::oTelaSair), 1);
    EXPECT_EQ(game.Count(obj::oMenuSair), 1);
    EXPECT_EQ(game.Count(obj::oTelaObrigado), 0);
    EXPECT_EQ(game.SaveGameText(), "");
    game.Frame();
    EXPECT_FALSE(game.Running());
  }
}

TEST(MenusQuestions, ARestartMenuItemWhoseButtonIsGoneIsTheFatalReportOfItsButtonWrite) {
  struct Case {
    const char* what;
    bool second;   // Right before Enter: the back item
    int32_t gone;  // the button destroyed before the confirm
    const char* name;
  };
  const Case cases[] = {
      {"confirm, the Yes button gone", false, obj::oConfirmaRecomeca, "oConfirmaRecomeca"},
      {"back, the No button gone", true, obj::oConfirmaRecomecaVoltar, "oConfirmaRecomecaVoltar"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GameSession game;
    StartIn(game, rm::room_titulo,
            "[preferencias]\r\nidioma=\"ingles\"\r\n[Levels]\r\nLevel1=\"2\"\r\nLevel2=\"1\"\r\n");
    TitleWithMenu(game);
    // With progress the menu has four items; the second asks whether to restart.
    ASSERT_EQ(Var(game, obj::oMenuNovo, "continuando").Num(), 1);
    Press(game, kc::vk_down);
    Press(game, kc::vk_enter);
    ASSERT_EQ(game.Count(obj::oMenuConfirmaRecomeca), 1);
    if (c.second) Press(game, kc::vk_right);
    ASSERT_EQ(Var(game, obj::oMenuConfirmaRecomeca, "mpos").Num(), c.second ? 1 : 0);
    game.Call("instance_destroy", {c.gone});
    const std::string saved = game.SaveGameText();
    game.TakeDebugLines();
    game.Tap(kc::vk_enter);
    game.Frame();
    const std::vector<std::string> lines = game.TakeDebugLines();
    ASSERT_EQ(lines.size(), 13u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[1], "FATAL ERROR in");
    EXPECT_EQ(lines[4], "for object oMenuConfirmaRecomeca:");
    EXPECT_EQ(lines[7], "Unable to find any instance for object index '" + std::to_string(c.gone) +
                            "' name '" + c.name + "'");
    EXPECT_EQ(lines[10], "called from - kql_Script_scr_menu_confirma_recomeca (line 0)");
    EXPECT_EQ(lines[11], "called from - kql_Object_oMenuConfirmaRecomeca_Step_0 (line 0)");
    // The item went no further: the dialog is still open and the save file as it was.
    EXPECT_EQ(game.Count(obj::oTelaConfirmaRecomeca), 1);
    EXPECT_EQ(game.Count(obj::oMenuConfirmaRecomeca), 1);
    EXPECT_EQ(game.SaveGameText(), saved);
    game.Frame();
    EXPECT_FALSE(game.Running());
  }
}

TEST(MenusQuestions, YesToTheRestartQuestionKeepsOnlyTheLanguageTutorialAndPlayTime) {
  GameSession game;
  StartIn(game, rm::room_titulo,
          "[preferencias]\r\nidioma=\"portugues\"\r\nmusicas=\"0.000000\"\r\nvelocidade=\"fast\"\r\n"
          "modo=\"twoPlayersTwo\"\r\n[Levels]\r\nLevel1=\"2\"\r\nLevel2=\"1\"\r\n"
          "[Tempo]\r\nSegundos=\"5.000000\"\r\nMinutos=\"4.000000\"\r\nHoras=\"1.000000\"\r\nTotal=\"3845."
          "000000\"\r\n");
  TitleWithMenu(game);
  // With progress the menu has four items; the second asks whether to restart.
  ASSERT_EQ(Var(game, obj::oMenuNovo, "continuando").Num(), 1);
  Press(game, kc::vk_down);
  Press(game, kc::vk_enter);
  EXPECT_EQ(ActiveObjects(game), Dialog(obj::oTelaConfirmaRecomeca, obj::oConfirmaRecomeca,
                                        obj::oConfirmaRecomecaVoltar, obj::oMenuConfirmaRecomeca))
      << Describe(ActiveObjects(game));
  game.TakeDebugLines();
  Press(game, kc::vk_enter);
  std::vector<std::string> lines = game.TakeDebugLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Apertou o botão de confirmação de recomeçar campanha"),
            lines.end());
  if (!Built("kql_Script_scr_recomeca"))
    GTEST_SKIP() << "the campaign restart (scr_recomeca) is not built yet";
  const std::string text = game.SaveGameText();
  for (const char* key : {"musicas", "velocidade", "modo", "Level1", "Level2"})
    EXPECT_EQ(text.find(std::string(key) + "="), std::string::npos) << key << " in\n" << text;
  EXPECT_EQ(Saved(game, "idioma"), "portugues");
  EXPECT_EQ(Saved(game, "tutorial"), "false");
  EXPECT_EQ(Saved(game, "Total"), "3845.000000");
  EXPECT_EQ(game.Global("targetRoom").Num(), rm::room_personagem);
}

TEST(MenusQuestions, BeforeTheTitleIsReadyTheQuestionsOnlyLetGoOfBackspace) {
  GameSession game;
  StartIn(game, rm::room_titulo);
  TitleWithMenu(game);
  // The title object lets go of a held Backspace by itself.
  game.Call("instance_deactivate_object", {obj::oTitulo});
  game.SetGlobal("passaTela", 0);
  game.Frame();
  const std::map<int32_t, int32_t> title = ActiveObjects(game);
  for (kq::Compiled question : {&kql_Script_scr_sair, &kql_Script_scr_questao_recomeca}) {
    game.KeyDown(kc::vk_backspace);
    game.Frames(2);
    ASSERT_TRUE(game.Call("keyboard_check", {kc::vk_backspace}).True());
    RunScript(question, game.First(obj::oMenuNovo));
    EXPECT_FALSE(game.Call("keyboard_check", {kc::vk_backspace}).True());
    EXPECT_EQ(ActiveObjects(game), title) << Describe(ActiveObjects(game));
    game.KeyUp(kc::vk_backspace);
    game.Frame();
  }
  // Open, the restart question's yes does nothing to the save while the title is not ready: the
  // question stays, with its menu running.
  game.Call("ini_open", {"SaveGame.sav"});
  game.Call("ini_write_real", {"Levels", "Level1", 2});
  game.Call("ini_write_real", {"Levels", "Level2", 1});
  game.Call("ini_close", {});
  const std::string save = game.SaveGameText();
  game.SetGlobal("passaTela", 1);
  RunScript(kql_Script_scr_questao_recomeca, game.First(obj::oMenuNovo));
  game.Frame();
  ASSERT_EQ(game.Count(obj::oMenuConfirmaRecomeca), 1);
  game.SetGlobal("passaTela", 0);
  game.TakeDebugLines();
  Press(game, kc::vk_enter);
  EXPECT_EQ(game.TakeDebugLines(),
            std::vector<std::string>{"Apertou o botão de confirmação de recomeçar campanha"});
  EXPECT_EQ(game.SaveGameText(), save);
  EXPECT_EQ(game.Count(obj::oTransicao), 0);
  EXPECT_EQ(ActiveObjects(game), Dialog(obj::oTelaConfirmaRecomeca, obj::oConfirmaRecomeca,
                                        obj::oConfirmaRecomecaVoltar, obj::oMenuConfirmaRecomeca))
      << Describe(ActiveObjects(game));
  Press(game, kc::vk_right);
  EXPECT_EQ(Var(game, obj::oMenuConfirmaRecomeca, "mpos").Num(), 1);
}

TEST(MenusQuestions, GoingBackClicksOnlyWhileTheMusicSoundsAndClosesTheQuestionAlways) {
  GameSession game;
  StartIn(game, rm::room_titulo, "[Levels]\r\nLevel2=\"1\"\r\n", /*audio=*/true);
  TitleWithMenu(game);
  struct Question {
    const char* what;
    kq::Compiled open;
    int32_t backButton;  // at (779, 15)
  };
  const Question questions[] = {{"quit", &kql_Script_scr_sair, obj::oConfirmaVoltar},
                                {"restart", &kql_Script_scr_questao_recomeca, obj::oConfirmaRecomecaVoltar}};
  struct Way {
    const char* what;
    void (*back)(GameSession& game);
  };
  const Way ways[] = {
      {"the menu's No",
       [](GameSession& g) {
         Press(g, kc::vk_left);
         Press(g, kc::vk_enter);
       }},
      {"a click on the back button", [](GameSession& g) { Click(g, 779 + 35, 15 + 35); }},
  };
  for (Music state : {kPlaying, kPaused, kStopped}) {
    SetMusic(game, state);
    const std::map<int32_t, int32_t> title = ActiveObjects(game);
    for (const Question& q : questions)
      for (const Way& way : ways) {
        const std::string what = std::string(q.what) + ", " + way.what + ", " + Describe(state);
        Pointer(game, 5, 470);
        RunScript(q.open, game.First(obj::oMenuNovo));
        game.Frame();
        ASSERT_EQ(game.Count(q.backButton), 1) << what;
        game.TakeAudioRequests();
        way.back(game);
        EXPECT_EQ(Listen(game).clicks, state == kPlaying ? 1 : 0) << what;
        EXPECT_EQ(ActiveObjects(game), title) << what << ": " << Describe(ActiveObjects(game));
      }
  }
}

// The back button acts only on a release over it or on face button 2 of its own slot; its frame
// stays pressed until the pointer is back over it with no button held. Its mouse enter points the
// quit menu at the back item (1 or 2 by the screen's qualifica, 2 with no screen) and writes nothing,
// without an error, with no menu. Parts of the dialog already gone are skipped, and the rate button
// goes with the restart dialog too.
TEST(MenusQuestions, TheBackButtonsOwnWaysAndADialogMissingParts) {
  GameSession game;
  StartIn(game, rm::room_titulo);
  TitleWithMenu(game);
  const std::map<int32_t, int32_t> title = ActiveObjects(game);
  auto open = [&](kq::Compiled question) {
    RunScript(question, game.First(obj::oMenuNovo));
    game.Frame();
  };
  const int32_t kOnX = 779 + 35, kOnY = 15 + 35, kOffX = 400, kOffY = 400;
  auto hover = [&] {
    Pointer(game, kOffX, kOffY);
    game.Frame();
    Pointer(game, kOnX, kOnY);
    game.Frames(2);
  };
  game.TakeDebugLines();

  open(&kql_Script_scr_questao_recomeca);
  ASSERT_EQ(game.Count(obj::oConfirmaRecomecaVoltar), 1);
  game.PadPlug(1, true);
  game.Frames(2);
  game.PadButtons(1, kPadB);
  game.Frame();
  game.PadButtons(1, 0);
  game.Frame();
  EXPECT_EQ(game.Count(obj::oConfirmaRecomecaVoltar), 1) << "another slot's face button 2";
  Pointer(game, kOnX, kOnY);
  game.Frame();
  game.MouseDown(1, kOnX, kOnY);
  game.Frames(2);
  EXPECT_EQ(Var(game, obj::oConfirmaRecomecaVoltar, "image_index").Num(), 1);
  Pointer(game, kOffX, kOffY);
  game.Frame();
  game.MouseUp(1, kOffX, kOffY);
  game.Frames(2);
  EXPECT_EQ(game.Count(obj::oConfirmaRecomecaVoltar), 1) << "released elsewhere";
  EXPECT_EQ(Var(game, obj::oConfirmaRecomecaVoltar, "image_index").Num(), 1);
  Pointer(game, kOnX, kOnY);
  game.Frames(2);
  EXPECT_EQ(Var(game, obj::oConfirmaRecomecaVoltar, "image_index").Num(), 0);
  // Pressed elsewhere, released over it, with the confirm button and the menu already gone and a
  // rate button about.
  Make(game, obj::oAvaliar, 100, 100);
  game.Call("instance_destroy", {obj::oConfirmaRecomeca});
  game.Call("instance_destroy", {obj::oMenuConfirmaRecomeca});
  Pointer(game, kOffX, kOffY);
  game.Frame();
  game.MouseDown(1, kOffX, kOffY);
  game.Frame();
  Pointer(game, kOnX, kOnY);
  game.Frame();
  game.MouseUp(1, kOnX, kOnY);
  game.Frames(2);
  EXPECT_EQ(ActiveObjects(game), title) << Describe(ActiveObjects(game));

  open(&kql_Script_scr_sair);
  struct Case {
    const char* what;
    kq::Value qualifica;  // undefined: no quit screen
    double mpos;
  };
  const Case cases[] = {{"rated", 1, 1},
                        {"not rated", 0, 2},
                        {"a text above one half", "0.9", 1},
                        {"no screen", kq::Value(), 2}};
  for (const Case& c : cases) {
    if (c.qualifica.IsUndefined())
      game.Call("instance_destroy", {obj::oTelaSair});
    else
      game.SetVariable(game.First(obj::oTelaSair), "qualifica", c.qualifica);
    game.SetVariable(game.First(obj::oMenuSair), "mpos", 0);
    hover();
    EXPECT_EQ(Var(game, obj::oMenuSair, "mpos").Num(), c.mpos) << c.what;
  }
  game.Call("instance_destroy", {obj::oMenuSair});
  hover();
  const std::vector<std::string> lines = game.TakeDebugLines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.rfind("ERROR!!!", 0) == 0; }),
            0)
      << ::testing::PrintToString(lines);
  EXPECT_TRUE(game.Running());
}

// ---- how the dialogs and the settings panel look --------------------------------------------------

TEST(MenusQuestions, TheQuestionsInBothLanguages) {
  GameSession game;
  StartIn(game, rm::room_titulo, "[preferencias]\r\nidioma=\"ingles\"\r\n[Levels]\r\nLevel2=\"1\"\r\n", false,
          kDrawing);
  TitleWithMenu(game);
  auto bothLanguages = [&](const std::string& name) {
    game.SetGlobal("idioma", "ingles");
    game.Frame();
    EXPECT_EQ(MatchGolden(game, name + "_en"), "") << name;
    game.SetGlobal("idioma", "portugues");
    game.Frame();
    EXPECT_EQ(MatchGolden(game, name + "_pt"), "") << name;
  };
  // With progress: exit is the fourth item, restart the second.
  Press(game, kc::vk_up);
  Press(game, kc::vk_enter);
  bothLanguages("game_menus_quit");
  Press(game, kc::vk_left);
  Press(game, kc::vk_enter);
  ASSERT_EQ(game.Count(obj::oMenuNovo), 1);
  Press(game, kc::vk_up);
  Press(game, kc::vk_up);
  Press(game, kc::vk_enter);
  ASSERT_EQ(game.Count(obj::oTelaConfirmaRecomeca), 1);
  bothLanguages("game_menus_restart");
}

TEST(MenusSettingsPanel, OpeningAndClosingSoundOnlyWhileTheMusicSounds) {
  GameSession game;
  StartIn(game, rm::room_titulo, "", /*audio=*/true);
  TitleWithMenu(game);
  ASSERT_EQ(game.Count(obj::oConfiguracoes), 1);
  auto pauseSounds = [&game] {
    int n = 0;
    for (const AudioRequest& r : game.TakeAudioRequests())
      if (r.kind == AudioRequest::Play && r.id == snd::xPause) n++;
    return n;
  };
  for (Music state : {kPlaying, kPaused, kStopped}) {
    SetMusic(game, state);
    for (int paused : {1, 0}) {
      game.SetGlobal("options", 1);
      game.Frame();
      EXPECT_EQ(Var(game, obj::oConfiguracoes, "paused").Num(), paused) << Describe(state);
      EXPECT_EQ(pauseSounds(), state == kPlaying ? 1 : 0)
          << Describe(state) << (paused ? ", opening" : ", closing");
    }
  }
}

// While closed, the close icon's area and the pad's Start and B do nothing. The icon closes an open
// panel in the frame of the release; each opening wakes the same sleeping row (one of each entry,
// the cursor menu made anew, the phone-only pair gone again), and each closing wakes what was asleep
// before the panel opened and deletes the frozen picture.
TEST(MenusSettingsPanel, TheIconClosesItAndEachOpeningWakesTheSameRow) {
  GameSession game;
  StartIn(game, rm::room_menu_novo, "[preferencias]\r\nidioma=\"ingles\"\r\n");
  game.SetGlobal("passaTela", 1);
  CInstance* panel = Make(game, obj::oConfiguracoes, 779, 15);
  ASSERT_NE(panel, nullptr);
  game.PadPlug(0, true);
  Pointer(game, 5, 470);
  game.Frames(2);
  const kq::Value pictureBefore = game.Variable(panel, "sprite");

  Click(game, 810, 45);
  PadPress(game, kPadB);
  PadPress(game, kPadStart);
  EXPECT_EQ(game.Variable(panel, "paused").Num(), 0);
  EXPECT_EQ(game.Global("options").Num(), 0);
  EXPECT_TRUE(kq::Eq(game.Variable(panel, "sprite"), pictureBefore)) << "no scene captured";
  EXPECT_EQ(game.Count(obj::oMenuOptionsNovo), 0);

  const int32_t row[] = {obj::oSons,     obj::oIdioma,    obj::oAjuda,
                         obj::oCreditos, obj::oGameSpeed, obj::oMenuOptionsNovo};
  for (int opening = 1; opening <= 3; opening++) {
    SCOPED_TRACE(opening);
    CInstance* asleep = Make(game, obj::oSeta, 100, 100);
    ASSERT_NE(asleep, nullptr);
    game.Call("instance_deactivate_object", {obj::oSeta});
    game.SetGlobal("options", 1);
    game.Frame();
    ASSERT_EQ(game.Variable(panel, "paused").Num(), 1);
    for (int32_t entry : row) EXPECT_EQ(game.Count(entry), 1) << Object_GetName(entry);
    EXPECT_EQ(game.Count(obj::oConquistas), 0);
    EXPECT_EQ(game.Count(obj::oRankings), 0);
    const kq::Value picture = game.Variable(panel, "sprite");
    EXPECT_TRUE(game.Call("sprite_exists", {picture}).True());

    Click(game, 810, 45);
    EXPECT_EQ(game.Variable(panel, "paused").Num(), 0);
    EXPECT_EQ(game.Global("options").Num(), 0);
    EXPECT_FALSE(game.Call("sprite_exists", {picture}).True());
    EXPECT_TRUE(kq::Eq(game.Variable(panel, "sprite"), picture)) << "the old index is kept";
    EXPECT_EQ(game.Count(obj::oSeta), 1) << "asleep before the panel opened, awake after it closed";
    for (int32_t entry : row) EXPECT_EQ(game.Count(entry), 0) << Object_GetName(entry);
    game.Call("instance_destroy", {obj::oSeta});
  }
  EXPECT_TRUE(game.Running());
}

TEST(MenusSettingsPanel, ThePanelInBothLanguages) {
  GameSession game;
  // The main menu's own room: the frozen scene under the panel is the menu alone.
  StartIn(game, rm::room_menu_novo, "[preferencias]\r\nidioma=\"ingles\"\r\n", false, kDrawing);
  game.SetGlobal("passaTela", 1);
  Make(game, obj::oConfiguracoes, 779, 15);
  Pointer(game, 5, 470);
  game.Frames(2);
  game.SetGlobal("options", 1);
  game.Frame();
  ASSERT_EQ(Var(game, obj::oConfiguracoes, "paused").Num(), 1);
  SoundButtonOn(game);
  game.Frames(2);
  EXPECT_EQ(MatchGolden(game, "game_menus_settings_en"), "");
  // The panel's own language entry (down, right, Space), then the cursor back on how to play.
  for (int32_t key : {kc::vk_down, kc::vk_right, kc::vk_space, kc::vk_up, kc::vk_left}) Press(game, key);
  EXPECT_TRUE(game.Global("idioma").Is("portugues"));
  EXPECT_EQ(Var(game, obj::oMenuOptionsNovo, "mpos").Num(), 2);
  EXPECT_EQ(MatchGolden(game, "game_menus_settings_pt"), "");
}

// ---- a cursor that names no item -----------------------------------------------------------------

namespace {

struct ItemlessMenu {
  const char* what;
  void (*open)(GameSession& game);  // starts the game with the menu up
  int32_t menu;
  kq::Compiled script;
};

// A global as a test can compare it without converting it (a text of an unset value is an error).
std::string Shown(const kq::Value& v) {
  if (v.IsString()) return "\"" + std::string(v.Str()) + "\"";
  if (v.IsNumber()) return std::to_string(v.Num());
  return "kind " + std::to_string(v.Kind());
}

void OpenRestartQuestion(GameSession& game) {
  StartIn(game, rm::room_titulo,
          "[preferencias]\r\nidioma=\"ingles\"\r\n[Levels]\r\nLevel1=\"2\"\r\nLevel2=\"1\"\r\n");
  TitleWithMenu(game);
  Press(game, kc::vk_down);
  Press(game, kc::vk_enter);
}

void OpenQuitQuestionFromTheTitle(GameSession& game) {
  StartIn(game, rm::room_titulo);
  TitleWithMenu(game);
  OpenQuitQuestion(game);
}

void OpenLanguageRoom(GameSession& game) {
  StartIn(game, rm::room_idioma);
  if (game.Count(obj::oMenuIdiomaNovo) == 0) Make(game, obj::oMenuIdiomaNovo);
  game.Frame();
}

void OpenPlayerModeScreen(GameSession& game) {
  StartIn(game, rm::room_personagem);
  if (game.Count(obj::oMenuGameMode) == 0) Make(game, obj::oGameMode, 427, 52);
  game.Frame();
}

void OpenPauseMenu(GameSession& game) {
  StartIn(game, rm::room_level1);
  Make(game, obj::oMenuPauseNovo);
}

// A level passed: its end-of-level object has put the pause away and made the end-of-level menu.
void OpenEndOfLevelMenu(GameSession& game) {
  StartIn(game, rm::room_level37);
  game.Frames(2);
  Make(game, obj::oFimFase);
  game.Frame();
}

void OpenOptionsMenu(GameSession& game) {
  StartIn(game, rm::room_titulo);
  TitleWithMenu(game);
  OptionsMenu(game);
}

// The title menu of a new player and of one who has passed the first level.
void OpenNewPlayersTitleMenu(GameSession& game) {
  StartIn(game, rm::room_titulo);
  TitleWithMenu(game);
}

void OpenTitleMenuWithProgress(GameSession& game) {
  StartIn(game, rm::room_titulo, "[Levels]\r\nLevel2=\"1\"\r\n");
  TitleWithMenu(game);
}

// Runs the menu's action script with the cursor at `mpos` and expects nothing at all to happen: no
// built-in of the items called, nothing printed, no instance made or put away, the save file and the
// settings as they were, the game still running.
void ExpectNoItem(const ItemlessMenu& m, const kq::Value& mpos) {
  GameSession game;
  m.open(game);
  CInstance* menu = game.First(m.menu);
  ASSERT_NE(menu, nullptr);
  game.SetVariable(menu, "mpos", mpos);
  const std::string saved = game.SaveGameText();
  const std::map<int32_t, int32_t> objects = ActiveObjects(game);
  const char* globals[] = {"idioma",   "playerMode", "jogadorUm", "jogadorDois", "pausado",
                           "gameType", "clicaSom",   "options",   "targetRoom"};
  std::vector<std::string> before;
  for (const char* g : globals) before.push_back(Shown(game.Global(g)));
  game.TakeDebugLines();
  game.TakeAudioRequests();
  {
    pres::Log calls({"audio_is_playing", "audio_play_sound", "ini_open", "instance_create",
                     "achievement_login", "achievement_login_status"});
    EXPECT_EQ(RunScript(m.script, menu).Num(), 0);
    EXPECT_EQ(calls.Take(), std::vector<pres::Log::Call>{});
  }
  EXPECT_EQ(game.TakeDebugLines(), std::vector<std::string>{});
  EXPECT_EQ(game.SaveGameText(), saved);
  EXPECT_EQ(ActiveObjects(game), objects) << Describe(ActiveObjects(game));
  for (size_t i = 0; i < std::size(globals); i++)
    EXPECT_EQ(Shown(game.Global(globals[i])), before[i]) << globals[i];
  game.Frame();
  EXPECT_TRUE(game.Running());
}

}  // namespace

// The restart question, the language room and the player-mode screen choose an item only when the
// cursor is one of their whole item numbers: a fraction between two items, a text or a number that
// is no number is no item, and confirming it does nothing (in the restart question a fraction must
// not wipe the progress).
TEST(MenusActions, ACursorThatIsNoWholeItemNumberDoesNothing) {
  const ItemlessMenu menus[] = {
      {"restart question", OpenRestartQuestion, obj::oMenuConfirmaRecomeca,
       kql_Script_scr_menu_confirma_recomeca},
      {"quit question", OpenQuitQuestionFromTheTitle, obj::oMenuSair, kql_Script_scr_menu_sair},
      {"language room", OpenLanguageRoom, obj::oMenuIdiomaNovo, kql_Script_scr_menu_idioma},
      {"player-mode screen", OpenPlayerModeScreen, obj::oMenuGameMode, kql_Script_scr_menu_game_mode},
  };
  struct Cursor {
    kq::Value mpos;
    const char* what;
  };
  const Cursor cursors[] = {{0.5, "0.5"},        {-0.5, "-0.5"},      {1.5, "1.5"},         {2.5, "2.5"},
                            {"0", "the text 0"}, {"1", "the text 1"}, {std::nan(""), "NaN"}};
  for (const ItemlessMenu& m : menus)
    for (const Cursor& cursor : cursors) {
      SCOPED_TRACE(testing::Message() << m.what << ", mpos " << cursor.what);
      ExpectNoItem(m, cursor.mpos);
    }
}

// The end-of-level menu's script truncates its cursor toward zero: a fraction acts as the item
// below it (toward zero), a text as the number it spells.
TEST(MenusActions, TheEndOfLevelCursorIsTruncatedTowardZero) {
  struct Case {
    kq::Value mpos;
    const char* what;
    int32_t target;  // where the transition goes
  };
  const Case cases[] = {{-0.5, "-0.5", rm::room_level38},
                        {1.7, "1.7", rm::room_level37},
                        {2.999, "2.999", rm::room_menu1},
                        {"1", "the text 1", rm::room_level37}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    GameSession game;
    OpenEndOfLevelMenu(game);
    CInstance* menu = game.First(obj::oMenuFimFaseNovo);
    ASSERT_NE(menu, nullptr);
    game.SetVariable(menu, "mpos", k.mpos);
    EXPECT_EQ(RunScript(kql_Script_scr_menu_fim_fase, menu).Num(), 0);
    EXPECT_EQ(game.Count(obj::oTransicao), 1);
    EXPECT_EQ(game.Global("targetRoom").Num(), k.target);
  }
}

// The pause, options, end-of-level and title menus take the cursor as a number truncated toward zero;
// a number that is no number truncates to no item, and does nothing (in the title menu it must not
// start the game, in the end-of-level menu go on to the next level). So does a cursor past either end
// of the title menu's form.
TEST(MenusActions, ATruncatedCursorThatIsNoNumberOrPastTheItemsDoesNothing) {
  struct Case {
    ItemlessMenu menu;
    std::vector<double> cursors;
  };
  const Case cases[] = {
      {{"pause menu", OpenPauseMenu, obj::oMenuPauseNovo, kql_Script_scr_menu_pause}, {std::nan("")}},
      {{"options menu", OpenOptionsMenu, obj::oMenuOptionsNovo, kql_Script_scr_menu_options}, {std::nan("")}},
      {{"end-of-level menu", OpenEndOfLevelMenu, obj::oMenuFimFaseNovo, kql_Script_scr_menu_fim_fase},
       {std::nan("")}},
      {{"title menu, new player", OpenNewPlayersTitleMenu, obj::oMenuNovo, kql_Script_scr_menu},
       {std::nan(""), -1, 5}},
      {{"title menu with progress", OpenTitleMenuWithProgress, obj::oMenuNovo, kql_Script_scr_menu},
       {std::nan(""), -1, 6}},
  };
  for (const Case& c : cases)
    for (double mpos : c.cursors) {
      SCOPED_TRACE(testing::Message() << c.menu.what << ", mpos " << mpos);
      ExpectNoItem(c.menu, mpos);
    }
}

// The title menu's items in both forms, the cursor truncated toward zero: 0.9 and -0.5 are item 0.
// (The social items are the buttons' tests'.)
TEST(MenusActions, TheTitleMenusItemsInBothFormsTakeTheCursorTruncated) {
  enum Effect { kStart, kRestartQuestion, kOptions, kQuitQuestion };
  struct Case {
    bool progress;
    double mpos;
    Effect effect;
  };
  const Case cases[] = {
      {false, 0, kStart},           {false, 0.9, kStart}, {false, -0.5, kStart},         {false, 1, kOptions},
      {false, 2.99, kQuitQuestion}, {true, -0.9, kStart}, {true, 1.5, kRestartQuestion}, {true, 2, kOptions},
      {true, 3, kQuitQuestion},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << (k.progress ? "with progress" : "new player") << ", mpos " << k.mpos);
    GameSession game;
    (k.progress ? OpenTitleMenuWithProgress : OpenNewPlayersTitleMenu)(game);
    CInstance* menu = game.First(obj::oMenuNovo);
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(game.Variable(menu, "continuando").True(), k.progress);
    game.SetVariable(menu, "mpos", k.mpos);
    game.SetGlobal("targetRoom", -5);
    game.TakeDebugLines();
    EXPECT_EQ(RunScript(kql_Script_scr_menu, menu).Num(), 0);
    EXPECT_EQ(game.Count(obj::oTransicao), k.effect == kStart ? 1 : 0);
    EXPECT_EQ(game.Global("targetRoom").Num(), k.effect == kStart ? rm::room_personagem : -5);
    EXPECT_EQ(game.Count(obj::oTelaConfirmaRecomeca), k.effect == kRestartQuestion ? 1 : 0);
    EXPECT_EQ(game.Count(obj::oTelaSair), k.effect == kQuitQuestion ? 1 : 0);
    EXPECT_EQ(game.Global("options").True(), k.effect == kOptions);
    EXPECT_EQ(game.TakeDebugLines(), std::vector<std::string>{});
    EXPECT_TRUE(kq::Eq(game.Variable(menu, "mpos"), k.mpos)) << "the script leaves the cursor";
  }
}
