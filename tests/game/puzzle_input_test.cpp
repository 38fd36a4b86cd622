// Player one's input beyond the walk: undo, the gamepad turned into keys, the mode key, the back key,
// the on-screen touch controls (on a phone, forced in the tests), and the menus' continue and
// restart scripts.
#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "input/gamepad.h"
#include "input/virtual_keys.h"
#include "game/kit/game_functions.h"
#include "tests/game/puzzle_play.h"
#include "tools/art/guide_texts.h"

using namespace puzzle_play;

namespace {

constexpr int kOpenLevel =
    41;  // its middle rows open where the tests walk and push; goals (9, 2), (12, 3), (7, 4)

std::vector<std::string> LinesStartingWith(const std::vector<std::string>& lines,
                                           const std::vector<std::string>& starts) {
  std::vector<std::string> out;
  for (const std::string& l : lines)
    for (const std::string& s : starts)
      if (l.rfind(s, 0) == 0) {
        out.push_back(l);
        break;
      }
  return out;
}

// Heaps at these cells (the rest parked in the bottom row, away from the goals); the heaps in that
// order.
std::vector<CInstance*> PlaceHeaps(GameSession* game, const std::vector<std::pair<int, int>>& cells) {
  std::vector<CInstance*> heaps = game->Instances(obj::oMonte);
  for (size_t i = 0; i < heaps.size(); i++) {
    if (i < cells.size())
      Place(game, heaps[i], cells[i].first, cells[i].second);
    else
      Place(game, heaps[i], 1 + int(i), 8);
  }
  return heaps;
}

kq::Value RunScript(GameSession* game, CInstance* self, kq::Compiled script, const char* name) {
  return kq::RunCompiled(kq::Ctx{self, self, nullptr}, script, name, 0, nullptr);
}

// The runner's on-screen keys in use.
int KeysInUse() {
  int n = 0;
  for (int i = 0; i < IO_VIRTUAL_KEYS; i++) n += (IO_VirtualKeys()[i].flags & VKEY_IN_USE) ? 1 : 0;
  return n;
}

// The save files that the back key and the continue script read alike: the level-select page they go
// to and the pages they say they open.
struct PageCase {
  const char* what;
  std::string save;
  int32_t room;
  std::vector<std::string> lines;
};

// The open level started over this save file, its console read up to then.
bool StartOver(GameSession* game, const std::string& save) {
  LevelSetup setup;
  setup.saveGame = save;
  if (!StartLevel(game, kOpenLevel, setup)) return false;
  game->TakeDebugLines();
  return true;
}

std::vector<PageCase> PageCases() {
  return {
      {"no save file", "", rm::room_menu1, {"Abriu level 1!"}},
      {"levels 11 and 21 reached",
       Ini({{"Levels", {{"Level11", "2"}, {"Level21", "1"}}}}),
       rm::room_menu3,
       {"Abriu level 1!", "Abriu level 11!", "Abriu level 21!"}},
      {"level 51 alone (an edited file)",
       Ini({{"Levels", {{"Level51", "1"}}}}),
       rm::room_menu6,
       {"Abriu level 1!", "Abriu level 51!"}},
      {"every page open",
       Ini({{"Levels",
             {{"Level11", "2"},
              {"Level21", "2"},
              {"Level31", "2"},
              {"Level41", "2"},
              {"Level51", "2"},
              {"Level61", "2"},
              {"Level71", "2"},
              {"Level81", "2"},
              {"Level91", "1"}}}}),
       rm::room_menu10,
       {"Abriu level 1!", "Abriu level 11!", "Abriu level 21!", "Abriu level 31!", "Abriu level 41!",
        "Abriu level 51!", "Abriu level 61!", "Abriu level 71!", "Abriu level 81!", "Abriu level 91!"}},
      {"no Levels section",
       Ini({{"preferencias", {{"idioma", "ingles"}}}}),
       rm::room_menu1,
       {"Abriu level 1!"}},
      {"a damaged page start reads as locked",
       Ini({{"Levels", {{"Level11", "open"}, {"Level51", "1"}}}}),
       rm::room_menu6,
       {"Abriu level 1!", "Abriu level 51!"}},
  };
}

}  // namespace

TEST(PuzzleUndo, ZReplaysTheNewestMoveBackwardsOncePerMove) {
  using Cells = std::vector<std::pair<int, int>>;
  struct Case {
    const char* what;
    std::pair<int, int> start;
    Cells heaps;
    std::function<void(GameSession*)> before;  // the moves (and whatever happens) before Z
    int presses;                               // Z presses, each followed by a cell's frames
    std::pair<int, int> playerAfter;
    Cells heapsAfter;
    double undoAtual, liberaUndo;
    std::vector<std::string> lines;
  };
  auto moves = [](const char* m) { return [m](GameSession* g) { Play(g, m); }; };
  const Case cases[] = {
      {"Z at the start of the history", {8, 6}, {}, moves(""), 1, {8, 6}, {}, 0, 0, {}},
      {"one move up",
       {8, 6},
       {},
       moves("u"),
       1,
       {8, 6},
       {},
       0,
       0,
       {"Desfazendo movimento: 1Direção: cima", "O desfaz atual agora é: 0"}},
      {"a second Z straight after does nothing",
       {8, 6},
       {},
       moves("ul"),
       2,
       {8, 5},
       {},
       1,
       0,
       {"Desfazendo movimento: 2Direção: esquerda", "O desfaz atual agora é: 1"}},
      {"direita, parada, parada: the stays are skipped",
       {14, 5},
       {},
       moves("rrr"),
       1,
       {14, 5},
       {},
       0,
       0,
       {"Desfazendo movimento: 1Direção: direita", "O desfaz atual agora é: 0"}},
      {"only a stay: the skip reaches the start",
       {15, 5},
       {},
       moves("r"),
       1,
       {15, 5},
       {},
       0,
       0,
       {"Desfazendo movimento: 0Direção: inicio", "O desfaz atual agora é: 0"}},
      {"a pushed heap goes back with the player",
       {4, 4},
       {{4, 5}},
       moves("d"),
       1,
       {4, 4},
       {{4, 5}},
       0,
       0,
       {"Desfazendo movimento: 1Direção: baixo", "O desfaz atual agora é: 0"}},
      {"the start itself rewritten to parada: the skip stops there",
       {15, 5},
       {},
       [](GameSession* g) {
         g->SetVariable(kq::GlobalObject(), "playerUmPos", "parada", 0);
         Play(g, "r");
       },
       1,
       {15, 5},
       {},
       0,
       0,
       {"Desfazendo movimento: 0Direção: parada", "O desfaz atual agora é: 0"}},
      {"two move keys in one step record one move",
       {8, 6},
       {},
       [](GameSession* g) {
         g->KeyDown(kc::ord('A'));
         g->KeyDown(kc::ord('W'));
         g->Frame();
         g->KeyUp(kc::ord('A'));
         g->KeyUp(kc::ord('W'));
         g->Frames(15);
       },
       1,
       {8, 6},
       {},
       0,
       0,
       {"Desfazendo movimento: 1Direção: cima", "O desfaz atual agora é: 0"}},
      {"a heap now in the cell behind: refused",
       {8, 6},
       {},
       [](GameSession* g) {
         Play(g, "r");
         Place(g, g->Instances(obj::oMonte)[0], 8, 6);
         g->Frame();
       },
       1,
       {9, 6},
       {{8, 6}},
       1,
       1,
       {}},
      {"Z while walking: refused",
       {8, 6},
       {},
       [](GameSession* g) {
         g->Tap(kc::ord('W'));
         g->Frames(3);
         g->Tap(kc::ord('Z'));
         g->Frames(14);
       },
       0,
       {8, 5},
       {},
       1,
       1,
       {}},
  };
  GameSession game;
  ASSERT_TRUE(StartLevel(&game, kOpenLevel));
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ASSERT_TRUE(game.GoTo(LevelRoom(kOpenLevel))) << "the level starts again";
    Place(&game, PlayerOne(game), k.start.first, k.start.second);
    PlaceHeaps(&game, k.heaps);
    game.Frame();
    k.before(&game);
    game.TakeDebugLines();
    for (int i = 0; i < k.presses; i++) Step(&game, kc::ord('Z'));
    game.Frames(3);
    EXPECT_EQ(At(game, PlayerOne(game)), AtCell(k.playerAfter.first, k.playerAfter.second));
    std::vector<std::pair<double, double>> now = Heaps(game);
    for (const auto& cell : k.heapsAfter)
      EXPECT_NE(std::find(now.begin(), now.end(), std::make_pair(cell.first * 52.0, cell.second * 52.0)),
                now.end())
          << "a heap at " << cell.first << ", " << cell.second;
    EXPECT_EQ(game.Global("undoAtual").Num(), k.undoAtual);
    EXPECT_EQ(game.Global("liberaUndo").Num(), k.liberaUndo);
    EXPECT_EQ(LinesStartingWith(game.TakeDebugLines(), {"Desfazendo", "O desfaz"}), k.lines);
  }
}

TEST(PuzzleGamepad, TheStickHeldLeftPressesAOnceAStepAndReleasesItOnce) {
  GameSession game;
  ASSERT_TRUE(StartLevel(&game, kOpenLevel));
  game.TakeDebugLines();
  game.PadPlug(0, true);
  game.Frames(2);
  CInstance* p1 = PlayerOne(game);
  // The connection event: two lines from player one and two from the level's pause object.
  EXPECT_EQ(LinesStartingWith(game.TakeDebugLines(), {"Event = ", "Pad = "}),
            (std::vector<std::string>{"Event = gamepad discovered", "Pad = 0", "Event = gamepad discovered",
                                      "Pad = 0"}));
  // Inside the dead zone (0.4 of the travel): nothing.
  game.PadAxes(0, -13107, 0, 0, 0);
  game.Frames(3);
  game.PadAxes(0, 0, 0, 0, 0);
  game.Frames(2);
  EXPECT_TRUE(LinesStartingWith(game.TakeDebugLines(), {"key_left"}).empty());
  EXPECT_EQ(At(game, p1), AtCell(8, 6));

  game.PadAxes(0, -32768, 0, 0, 0);
  game.Frames(3);
  game.PadAxes(0, 0, 0, 0, 0);
  game.Frames(20);
  EXPECT_EQ(LinesStartingWith(game.TakeDebugLines(), {"key_left"}),
            (std::vector<std::string>{"key_left ativa!!", "key_left ativa!!", "key_left ativa!!",
                                      "key_left desativa!!"}));
  EXPECT_EQ(At(game, p1), AtCell(7, 6)) << "the injected A walked one cell";
  EXPECT_EQ(game.Variable(p1, "controla_key_left").Num(), 0);

  // A system notice of another kind: the two lines from each, and the pad is not tuned again.
  game.Call("gamepad_set_axis_deadzone", {0, 0.2});
  game.TakeDebugLines();
  Gamepad_PostNotice("gamepad remapped", 0);
  game.Frames(2);
  EXPECT_EQ(game.TakeDebugLines(), (std::vector<std::string>{"Event = gamepad remapped", "Pad = 0",
                                                             "Event = gamepad remapped", "Pad = 0"}));
  EXPECT_FLOAT_EQ(float(game.Call("gamepad_get_axis_deadzone", {0}).Num()), 0.2f);

  // Unplugged: the same two lines from each, with nothing further done.
  game.PadPlug(0, false);
  game.Frames(2);
  EXPECT_EQ(game.TakeDebugLines(),
            (std::vector<std::string>{"Event = gamepad lost", "Pad = 0", "Event = gamepad lost", "Pad = 0"}));
  EXPECT_EQ(At(game, p1), AtCell(7, 6));
}

// The help and tutorial pages print each of player one's pad buttons with what it does in a level:
// pressed after one step left, each button does just that.
TEST(PuzzleGamepad, EachButtonTheHelpPagesNameDoesWhatTheyNameInALevel) {
  const struct {
    const char* name;
    int bit;  // in the pad's record
  } bits[] = {{"Start", 4}, {"Back", 5}, {"LB", 8}, {"RB", 9}, {"A", 12}, {"B", 13}, {"X", 14}, {"Y", 15}};
  for (const guide::PadButton& b : guide::kLevelButtons) {
    SCOPED_TRACE(b.button);
    int bit = -1;
    for (const auto& k : bits)
      if (std::string(k.name) == b.button) bit = k.bit;
    ASSERT_GE(bit, 0) << "no such button";
    GameSession game;
    ASSERT_TRUE(StartLevel(&game, kOpenLevel));
    game.PadPlug(0, true);
    game.Frames(2);
    CInstance* p1 = PlayerOne(game);
    game.SetVariable(p1, "kqTestMark", 1.0);  // gone with a new player of a restarted room
    Step(&game, kc::ord('A'));
    ASSERT_EQ(At(game, p1), AtCell(7, 6));
    game.PadButtons(0, uint16_t(1u << bit));
    game.Frames(2);
    game.PadButtons(0, 0);
    game.Frames(20);
    const std::string does = b.en;
    CInstance* now = PlayerOne(game);
    if (does == "undo") {
      ASSERT_EQ(now, p1);
      EXPECT_EQ(game.Variable(now, "kqTestMark").Num(), 1);
      EXPECT_EQ(At(game, now), AtCell(8, 6)) << "the step taken back";
    } else if (does == "restart") {
      ASSERT_NE(now, nullptr);
      EXPECT_NE(game.Variable(now, "kqTestMark").Num(), 1) << "the room started again";
      EXPECT_EQ(At(game, now), AtCell(8, 6));
    } else if (does == "one or two players") {
      EXPECT_TRUE(game.Global("playerMode").Is("twoPlayersOne"));
      EXPECT_EQ(game.Count(obj::oPlayerArrows2), 1);
    } else if (does == "pause") {
      ASSERT_NE(game.First(obj::oPause), nullptr);
      EXPECT_EQ(game.Variable(game.First(obj::oPause), "paused").Num(), 1);
    } else if (does == "level select") {
      EXPECT_EQ(game.Count(obj::oTransicao), 1);
      EXPECT_EQ(game.Global("targetRoom").Num(), rm::room_menu1);
    } else {
      ADD_FAILURE() << "no check for \"" << does << "\"";
    }
  }
}

// The pad's restart button restarts only a level still being played, T at any time; the click sounds
// only for a level still being played, and the button says so on the console either way.
TEST(PuzzleGamepad, TheRestartButtonAndTRestartTheLevelAndClickOnlyWhileItIsPlayed) {
  struct Case {
    const char* what;
    bool pad;  // the pad's restart button (B), else the T key
    double gameOver;
    bool restarts, click;
  };
  const Case cases[] = {
      {"B while the level is played", true, 0, true, true},
      {"B after the level is over", true, 1, false, false},
      {"T while the level is played", false, 0, true, true},
      {"T after the level is over", false, 1, true, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    GameSession game;
    LevelSetup setup;
    setup.audio = true;
    ASSERT_TRUE(StartLevel(&game, kOpenLevel, setup));
    game.PadPlug(0, true);
    game.Frames(2);
    CInstance* p1 = PlayerOne(game);
    game.SetVariable(p1, "kqTestMark", 1.0);  // gone with a new player of a restarted room
    game.SetGlobal("gameOver", k.gameOver);
    game.TakeDebugLines();
    game.TakeAudioRequests();
    if (k.pad) {
      game.PadButtons(0, 1u << 13);  // B in the pad's record
      game.Frame();
      game.PadButtons(0, 0);
    } else {
      game.Tap(kc::ord('T'));
    }
    game.Frames(3);
    CInstance* now = PlayerOne(game);
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(game.Variable(now, "kqTestMark").Num() != 1, k.restarts);
    int clicks = 0;
    for (const AudioRequest& r : game.TakeAudioRequests())
      clicks += r.kind == AudioRequest::Play && r.id == snd::xClick ? 1 : 0;
    EXPECT_EQ(clicks, k.click ? 1 : 0);
    EXPECT_EQ(LinesStartingWith(game.TakeDebugLines(), {"ord(T)"}),
              k.pad ? std::vector<std::string>{"ord(T) ativa!!"} : std::vector<std::string>{});
  }
}

TEST(PuzzleGamepad, TheSelectButtonLeavesOnceWhateverHowLongItIsHeld) {
  GameSession game;
  ASSERT_TRUE(StartLevel(&game, kOpenLevel));
  game.PadPlug(0, true);
  game.Frames(2);
  game.PadButtons(0, 1u << 5);  // the back (select) button in the pad's record
  game.Frames(4);
  game.PadButtons(0, 0);
  game.Frames(2);
  EXPECT_EQ(LinesStartingWith(game.TakeDebugLines(), {"vk_backspace"}),
            (std::vector<std::string>{"vk_backspace ativa!!"}));
  EXPECT_EQ(game.Count(obj::oTransicao), 1);
  EXPECT_EQ(game.Global("targetRoom").Num(), rm::room_menu1);
  // The keyboard's back key while a transition runs starts no second one.
  Step(&game, kc::vk_backspace);
  EXPECT_EQ(game.Count(obj::oTransicao), 1);
}

TEST(PuzzleModeKey, PCyclesThePlayerModesBringingPlayerTwoInAndOut) {
  GameSession game;
  ASSERT_TRUE(StartLevel(&game, kOpenLevel));
  ASSERT_EQ(game.Count(obj::oPlayerArrows2), 0);
  Play(&game, "uu");
  struct Want {
    const char* mode;
    int twos;
    double frame;
  };
  const Want cycle[] = {{"twoPlayersOne", 1, 1}, {"twoPlayersTwo", 1, 2}, {"onePlayer", 0, 0}};
  for (const Want& w : cycle) {
    SCOPED_TRACE(w.mode);
    Step(&game, kc::ord('P'));
    EXPECT_TRUE(game.Global("playerMode").Is(w.mode));
    EXPECT_EQ(game.Count(obj::oPlayerArrows2), w.twos);
    EXPECT_EQ(game.Variable(game.First(obj::oControl), "s_p").Num(), w.frame);
    EXPECT_NE(game.SaveGameText().find(std::string("modo=\"") + w.mode + "\""), std::string::npos)
        << game.SaveGameText();
    if (std::string(w.mode) == "twoPlayersOne") {
      EXPECT_EQ(At(game, PlayerTwo(game)), AtCell(9, 4)) << "beside player one, on its right";
      // Player two's history as long as player one's: the start, then stays.
      EXPECT_TRUE(game.GlobalAt("playerDoisPos", 0).Is("inicio"));
      EXPECT_TRUE(game.GlobalAt("playerDoisPos", 2).Is("parada"));
    }
  }
  // A press while player one walks changes nothing.
  game.Tap(kc::ord('W'));
  game.Frames(2);
  game.Tap(kc::ord('P'));
  game.Frames(15);
  EXPECT_TRUE(game.Global("playerMode").Is("onePlayer"));
  EXPECT_EQ(game.Count(obj::oPlayerArrows2), 0);
}

// P with a player mode outside its cycle, and H where there are no touch controls, change nothing
// and write nothing.
TEST(PuzzleModeKey, PAndHLeaveEverythingWhenTheyDoNotApply) {
  struct Case {
    const char* what;
    kq::Value mode;
    int32_t key;
  };
  const Case cases[] = {
      {"P with a mode that is no mode", kq::Value("threePlayers"), kc::ord('P')},
      {"P with a mode that is not a text", kq::Value(1), kc::ord('P')},
      {"H on Windows", kq::Value("onePlayer"), kc::ord('H')},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    GameSession game;
    ASSERT_TRUE(StartLevel(&game, kOpenLevel));
    game.SetGlobal("playerMode", k.mode);
    game.SetVariable(game.First(obj::oControl), "s_p", 7.0);
    Step(&game, k.key);
    EXPECT_TRUE(kq::Eq(game.Global("playerMode"), k.mode));
    EXPECT_EQ(game.Count(obj::oPlayerArrows2), 0);
    EXPECT_EQ(game.Variable(game.First(obj::oControl), "s_p").Num(), 7);
    EXPECT_EQ(game.Global("touchControls").Num(), 0);
    EXPECT_EQ(KeysInUse(), 1) << "the player-mode key alone";
    EXPECT_EQ(game.SaveGameText(), "") << "nothing written";
  }
}

TEST(PuzzleModeKey, BackspaceGoesToTheFurthestOpenLevelSelectPage) {
  for (const PageCase& k : PageCases()) {
    SCOPED_TRACE(k.what);
    GameSession game;
    ASSERT_TRUE(StartOver(&game, k.save));
    Step(&game, kc::vk_backspace);
    EXPECT_EQ(game.Global("targetRoom").Num(), k.room);
    EXPECT_EQ(game.Count(obj::oTransicao), 1);
    EXPECT_EQ(LinesStartingWith(game.TakeDebugLines(), {"Abriu"}), k.lines);
    EXPECT_EQ(game.SaveGameText(), k.save) << "the level's state is not written";
  }
}

TEST(PuzzleScripts, ContinueGoesToTheFurthestOpenPageAndPostsTheLevelsReached) {
  for (const PageCase& k : PageCases()) {
    SCOPED_TRACE(k.what);
    GameSession game;
    ASSERT_TRUE(StartOver(&game, k.save));
    CInstance* caller = game.First(obj::oControl);
    RunScript(&game, caller, &kql_Script_scr_continua, "kql_Script_scr_continua");
    EXPECT_EQ(game.Global("targetRoom").Num(), k.room);
    EXPECT_EQ(game.Variable(caller, "mundoAtual").Num(), k.room);
    EXPECT_EQ(game.Count(obj::oTransicao), 1);
    EXPECT_EQ(LinesStartingWith(game.TakeDebugLines(), {"Abriu"}), k.lines);
    EXPECT_EQ(game.SaveGameText(), k.save) << "continue never writes the file";
  }
}

TEST(PuzzleScripts, RestartKeepsOnlyTheLanguageAndThePlayTimeInOneReplacement) {
  const std::string before = Ini(
      {{"preferencias",
        {{"idioma", "portugues"}, {"tutorial", "false"}, {"velocidade", "fast"}, {"modo", "twoPlayersTwo"}}},
       {"Levels", {{"Level1", "2.000000"}, {"Level2", "1.000000"}}},
       {"Tempo",
        {{"Segundos", "3.000000"},
         {"Minutos", "2.000000"},
         {"Horas", "1.000000"},
         {"Total", "3723.000000"},
         {"room_level1", "40.000000"}}}});
  const std::string after =
      "[Tempo]\r\nTotal=\"3723.000000\"\r\nHoras=\"1.000000\"\r\nMinutos=\"2.000000\"\r\nSegundos=\"3."
      "000000\"\r\n"
      "[preferencias]\r\ntutorial=\"false\"\r\nidioma=\"portugues\"\r\n";
  {
    SCOPED_TRACE("the title screens' flag down: nothing at all");
    GameSession game;
    LevelSetup setup;
    setup.saveGame = before;
    ASSERT_TRUE(StartLevel(&game, kOpenLevel, setup));
    game.SetGlobal("passaTela", 0);
    RunScript(&game, game.First(obj::oControl), &kql_Script_scr_recomeca, "kql_Script_scr_recomeca");
    EXPECT_EQ(game.SaveGameText(), before);
    EXPECT_EQ(game.Count(obj::oTransicao), 0);
  }
  {
    SCOPED_TRACE("restart");
    GameSession game;
    LevelSetup setup;
    setup.saveGame = before;
    setup.language = "ingles";
    ASSERT_TRUE(StartLevel(&game, kOpenLevel, setup));
    game.SetGlobal("passaTela", 1);
    RunScript(&game, game.First(obj::oControl), &kql_Script_scr_recomeca, "kql_Script_scr_recomeca");
    EXPECT_EQ(game.SaveGameText(), after);
    EXPECT_TRUE(game.Global("idioma").Is("portugues"));
    EXPECT_EQ(game.Global("targetRoom").Num(), rm::room_personagem);
    EXPECT_EQ(game.Count(obj::oTransicao), 1);
  }
  {
    SCOPED_TRACE("no save file: the defaults, English and no play time, are written");
    GameSession game;
    LevelSetup setup;
    setup.language = "portugues";
    ASSERT_TRUE(StartLevel(&game, kOpenLevel, setup));
    game.SetGlobal("passaTela", 1);
    RunScript(&game, game.First(obj::oControl), &kql_Script_scr_recomeca, "kql_Script_scr_recomeca");
    EXPECT_EQ(game.SaveGameText(),
              "[Tempo]\r\nTotal=\"0.000000\"\r\nHoras=\"0.000000\"\r\nMinutos=\"0.000000\"\r\nSegundos=\"0."
              "000000\"\r\n[preferencias]\r\ntutorial=\"false\"\r\nidioma=\"ingles\"\r\n");
    EXPECT_TRUE(game.Global("idioma").Is("ingles"));
    EXPECT_EQ(game.Count(obj::oTransicao), 1);
  }
  {
    SCOPED_TRACE("sections named twice: every copy of them goes");
    const std::string twice =
        "[Levels]\r\nLevel1=\"2.000000\"\r\nLevel11=\"1.000000\"\r\n"
        "[preferencias]\r\nmodo=\"twoPlayersTwo\"\r\nvelocidade=\"fast\"\r\n" +
        before;
    GameSession game;
    LevelSetup setup;
    setup.saveGame = twice;
    ASSERT_TRUE(StartLevel(&game, kOpenLevel, setup));
    game.SetGlobal("passaTela", 1);
    RunScript(&game, game.First(obj::oControl), &kql_Script_scr_recomeca, "kql_Script_scr_recomeca");
    EXPECT_EQ(game.SaveGameText(), after);
    EXPECT_EQ(game.Count(obj::oTransicao), 1);
  }
  {
    SCOPED_TRACE("a save area that cannot be written: not shown as done");
    GameSession game;
    LevelSetup setup;
    setup.language = "ingles";
    ASSERT_TRUE(StartLevel(&game, kOpenLevel, setup));
    // The game's folder is a plain file: nothing can be written under it.
    ::rmdir(game.SaveFolder().c_str());
    { std::ofstream block(game.SaveFolder()); }
    game.SetGlobal("passaTela", 1);
    game.SetGlobal("idioma", "portugues");
    RunScript(&game, game.First(obj::oControl), &kql_Script_scr_recomeca, "kql_Script_scr_recomeca");
    EXPECT_TRUE(game.Global("idioma").Is("portugues")) << "left as it was";
    EXPECT_EQ(game.Count(obj::oTransicao), 0);
    std::vector<std::string> lines = game.TakeDebugLines();
    EXPECT_FALSE(LinesStartingWith(lines, {"scr_recomeca"}).empty());
  }
}

TEST(PuzzleTouch, TheOnScreenKeysOfEachPlatformAndMode) {
  struct Key {
    const char* handle;
    int left, top, code;
  };
  struct Case {
    const char* what;
    int32_t os;
    const char* mode;
    std::vector<Key> keys;  // in handle order, 1 up
    std::vector<const char*> unused;
    std::string save;  // SaveGame.sav before the level
  };
  const std::vector<Key> phoneOne = {{"key_control", 10, 15, 72}, {"key_left", 10, 330, 65},
                                     {"key_right", 150, 330, 68}, {"key_up", 80, 260, 87},
                                     {"key_down", 80, 400, 83},   {"key_t", 779, 95, 84},
                                     {"key_p", 10, 95, 80},       {"key_enter", 779, 5, 13}};
  std::vector<Key> phoneTwo = phoneOne;
  for (Key k : {Key{"key_leftTwo", 634, 330, 37}, Key{"key_rightTwo", 774, 330, 39},
                Key{"key_upTwo", 704, 260, 38}, Key{"key_downTwo", 704, 400, 40}})
    phoneTwo.push_back(k);
  const Case cases[] = {
      {"this platform",
       kc::os_windows,
       "twoPlayersOne",
       {{"key_p", 10, 15, 80}},
       {"key_left", "key_leftTwo", "key_control"}},
      {"a phone, one player", kc::os_android, "onePlayer", phoneOne, {"key_leftTwo"}},
      {"a phone, two players on one screen", kc::os_ios, "twoPlayersOne", phoneTwo, {}},
      {"a phone, two players with two pads", kc::os_winphone, "twoPlayersTwo", phoneOne, {"key_leftTwo"}},
      // The setting is on only for the text "true" exactly, and only read on a phone.
      {"a phone whose touch setting is another text",
       kc::os_android,
       "twoPlayersOne",
       {{"key_control", 10, 15, 72}},
       {"key_left", "key_p", "key_leftTwo"},
       Ini({{"preferencias", {{"touch", "TRUE"}}}})},
      {"this platform with the touch setting on",
       kc::os_windows,
       "onePlayer",
       {{"key_p", 10, 15, 80}},
       {"key_left", "key_control"},
       Ini({{"preferencias", {{"touch", "true"}}}})},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ForcedPlatform platform(k.os);
    GameSession game;
    LevelSetup setup;
    setup.mode = k.mode;
    setup.saveGame = k.save;
    ASSERT_TRUE(StartLevel(&game, kOpenLevel, setup));
    EXPECT_EQ(game.Global("touchControls").Num(), k.keys.size() > 1 ? 1 : 0);
    VirtualKey* table = IO_VirtualKeys();
    ASSERT_NE(table, nullptr);
    int inUse = 0;
    for (int i = 0; i < IO_VIRTUAL_KEYS; i++) inUse += (table[i].flags & VKEY_IN_USE) ? 1 : 0;
    EXPECT_EQ(inUse, int(k.keys.size()));
    for (size_t i = 0; i < k.keys.size(); i++) {
      SCOPED_TRACE(k.keys[i].handle);
      EXPECT_EQ(game.Global(k.keys[i].handle).Num(), double(i + 1));
      const VirtualKey& v = table[i];
      EXPECT_EQ(v.left, k.keys[i].left);
      EXPECT_EQ(v.top, k.keys[i].top);
      EXPECT_EQ(v.width, 70);
      EXPECT_EQ(v.key, k.keys[i].code);
    }
    for (const char* handle : k.unused) EXPECT_EQ(game.Global(handle).Num(), -1) << handle;
  }
}

// The runner's reports of a handle of no key, each a whole line of the debug console.
static int IllegalHandleReports(const std::vector<std::string>& lines) {
  int n = 0;
  for (const std::string& line : lines) n += line == "Illegal virtual key handle" ? 1 : 0;
  return n;
}

// P and H delete the keys their handle globals hold as they stand, and the globals keep them. A
// handle no room has stored is -1: its delete is the runner's report, which the play goes past.
TEST(PuzzleTouch, HSwitchesTheTouchKeysOnAPhoneAndPDeletesPlayerTwosHandlesAsTheyStand) {
  ForcedPlatform platform(kc::os_android);
  GameSession game;
  LevelSetup setup;
  setup.mode = "twoPlayersTwo";
  setup.saveGame = Ini({{"preferencias", {{"touch", "false"}}}});
  ASSERT_TRUE(StartLevel(&game, kOpenLevel, setup));
  EXPECT_EQ(game.Global("touchControls").Num(), 0);
  EXPECT_EQ(KeysInUse(), 1) << "the H key alone";
  for (const char* handle : {"key_left", "key_enter", "key_leftTwo", "key_downTwo"})
    EXPECT_EQ(game.Global(handle).Num(), -1) << handle << ": no room stored it";
  Step(&game, kc::ord('H'));
  EXPECT_EQ(game.Global("touchControls").Num(), 1);
  EXPECT_EQ(KeysInUse(), 8);
  EXPECT_EQ(game.Global("key_enter").Num(), 8);
  EXPECT_NE(game.SaveGameText().find("touch=\"true\""), std::string::npos);
  // twoPlayersTwo -> onePlayer: player two's four handles were never stored, each delete reported.
  game.TakeDebugLines();
  Step(&game, kc::ord('P'));
  EXPECT_EQ(IllegalHandleReports(game.TakeDebugLines()), 4);
  EXPECT_TRUE(game.Global("playerMode").Is("onePlayer"));
  EXPECT_EQ(KeysInUse(), 8);
  EXPECT_NE(game.SaveGameText().find("modo=\"onePlayer\""), std::string::npos) << "the play goes on";
  Step(&game, kc::ord('H'));
  EXPECT_EQ(IllegalHandleReports(game.TakeDebugLines()), 0);
  EXPECT_EQ(game.Global("touchControls").Num(), 0);
  EXPECT_EQ(KeysInUse(), 1);
  EXPECT_EQ(game.Global("key_left").Num(), 2) << "the handle kept after its delete";
  EXPECT_EQ(game.Global("key_enter").Num(), 8);
  EXPECT_NE(game.SaveGameText().find("touch=\"false\""), std::string::npos);
  // A room started again keeps the handles of the last: those of no key of this room delete nothing,
  // silently.
  Step(&game, kc::ord('H'));
  Step(&game, kc::ord('P'));
  ASSERT_TRUE(game.Global("playerMode").Is("twoPlayersOne"));
  EXPECT_EQ(KeysInUse(), 12);
  EXPECT_EQ(game.Global("key_downTwo").Num(), 12);
  Step(&game, kc::ord('P'));
  ASSERT_TRUE(game.Global("playerMode").Is("twoPlayersTwo"));
  Step(&game, kc::ord('T'));
  game.Frames(3);
  ASSERT_EQ(KeysInUse(), 8) << "the restarted room's H key and player one's seven";
  EXPECT_EQ(game.Global("key_downTwo").Num(), 12);
  game.TakeDebugLines();
  Step(&game, kc::ord('P'));
  EXPECT_TRUE(game.Global("playerMode").Is("onePlayer"));
  EXPECT_EQ(IllegalHandleReports(game.TakeDebugLines()), 0);
  EXPECT_EQ(KeysInUse(), 8);
}

// The runner's 128 on-screen keys all taken: the H key stores the -1 that each add answers, and
// switching off again deletes nothing of another owner; each of the seven deletes of -1 is the
// runner's non-fatal report, in the H key's event, and the setting is still saved.
TEST(PuzzleTouch, WithEveryOnScreenKeyTakenHStoresNoHandleAndEachDeleteIsReported) {
  ForcedPlatform platform(kc::os_android);
  GameSession game;
  LevelSetup setup;
  setup.saveGame = Ini({{"preferencias", {{"touch", "false"}}}});
  ASSERT_TRUE(StartLevel(&game, kOpenLevel, setup));
  ASSERT_EQ(KeysInUse(), 1) << "the H key alone";
  while (KeysInUse() < IO_VIRTUAL_KEYS) game.Call("virtual_key_add", {400, 0, 10, 10, 81});
  game.TakeDebugLines();
  Step(&game, kc::ord('H'));
  EXPECT_EQ(game.Global("touchControls").Num(), 1);
  for (const char* handle : {"key_left", "key_right", "key_up", "key_down", "key_t", "key_p", "key_enter"})
    EXPECT_EQ(game.Global(handle).Num(), -1) << handle;
  EXPECT_EQ(IllegalHandleReports(game.TakeDebugLines()), 0) << "a full table is no error";
  Step(&game, kc::ord('H'));
  EXPECT_EQ(game.Global("touchControls").Num(), 0);
  EXPECT_EQ(KeysInUse(), IO_VIRTUAL_KEYS) << "no key of another owner deleted";
  std::vector<std::string> lines = game.TakeDebugLines();
  EXPECT_EQ(IllegalHandleReports(lines), 7);
  auto report = std::find(lines.begin(), lines.end(), "Illegal virtual key handle");
  ASSERT_GE(report - lines.begin(), 7);
  EXPECT_EQ(std::vector<std::string>(report - 7, report + 1),
            (std::vector<std::string>{"ERROR!!! :: " + std::string(92, '#'), "ERROR in", "action number 1",
                                      "of Key Press Event for H-key Key", "for object oPlayerArrows:", "", "",
                                      "Illegal virtual key handle"}));
  EXPECT_NE(game.SaveGameText().find("touch=\"false\""), std::string::npos);
}

TEST(PuzzleTouch, TheEndOfTheLevelTakesTheTouchKeysAway) {
  ForcedPlatform platform(kc::os_android);
  GameSession game;
  LevelSetup setup;
  setup.mode = "twoPlayersOne";
  ASSERT_TRUE(StartLevel(&game, 1, setup));
  int before = 0;
  for (int i = 0; i < IO_VIRTUAL_KEYS; i++) before += (IO_VirtualKeys()[i].flags & VKEY_IN_USE) ? 1 : 0;
  EXPECT_EQ(before, 12);
  Place(&game, PlayerOne(game), 8, 0);
  game.Frame();
  Step(&game, kc::ord('W'));
  ASSERT_EQ(game.Count(obj::oFimFase), 1);
  int after = 0;
  for (int i = 0; i < IO_VIRTUAL_KEYS; i++) after += (IO_VirtualKeys()[i].flags & VKEY_IN_USE) ? 1 : 0;
  // The end buttons of the menus may add keys of their own; the level's twelve are gone, and their
  // handles kept.
  const char* const handles[] = {"key_control", "key_left",     "key_right", "key_up",
                                 "key_down",    "key_t",        "key_p",     "key_enter",
                                 "key_leftTwo", "key_rightTwo", "key_upTwo", "key_downTwo"};
  for (int i = 0; i < 12; i++) EXPECT_EQ(game.Global(handles[i]).Num(), i + 1) << handles[i];
  EXPECT_LE(after, 3);
  EXPECT_EQ(IllegalHandleReports(game.TakeDebugLines()), 0);
}

namespace {

// A window point whose room position (mouse_x, mouse_y) is exactly (rx, ry), found by asking the
// game where the pointer lands (the window may be scaled to the room).
std::pair<int, int> WindowPointFor(GameSession* game, int rx, int ry) {
  double wx = rx, wy = ry;
  for (int tries = 0; tries < 12; tries++) {
    game->MouseMove(int(wx), int(wy));
    game->Frames(2);  // the move reaches the window after one frame and the game's input with the next
    double mx = game->Variable(kq::GlobalObject(), "mouse_x").Num(),
           my = game->Variable(kq::GlobalObject(), "mouse_y").Num();
    if (mx == rx && my == ry) break;
    if (mx != rx) wx = mx > 0 ? wx * rx / mx : wx + 1;
    if (my != ry) wy = my > 0 ? wy * ry / my : wy + 1;
  }
  return {int(wx), int(wy)};
}

void PressAt(GameSession* game, int rx, int ry) {
  auto [wx, wy] = WindowPointFor(game, rx, ry);
  game->MouseDown(1, wx, wy);
  game->Frame();
  game->MouseUp(1, wx, wy);
  game->Frame();
}

}  // namespace

// Each player's undo square, 70 pixels each way from its corner: player one's left of the middle at
// (262, 400), player two's its mirror at (522, 400). A press on it while the player stands on the
// grid takes the last move back at four pixels a step; a press just outside it, with the touch keys
// off or with the player off the grid takes nothing back.
TEST(PuzzleTouch, EachPlayersUndoSquareTakesBackAMoveAtFourPixelsAStep) {
  struct Side {
    const char* mode;
    CInstance* (*player)(const GameSession&);
    const char* move;
    Cell moved, undone;
    int left, top;
    const char* armed;
  } sides[] = {
      {"onePlayer", PlayerOne, "u", AtCell(8, 5), AtCell(8, 6), 262, 400, "liberaUndo"},
      {"twoPlayersOne", PlayerTwo, "U", AtCell(9, 5), AtCell(9, 6), 522, 400, "liberaUndoDois"},
  };
  for (const Side& side : sides) {
    SCOPED_TRACE(side.mode);
    ForcedPlatform platform(kc::os_android);
    GameSession game;
    LevelSetup setup;
    setup.mode = side.mode;
    setup.saveGame = Ini({{"preferencias", {{"velocidade", "fast"}}}});
    ASSERT_TRUE(StartLevel(&game, kOpenLevel, setup));
    CInstance* player = side.player(game);
    ASSERT_EQ(game.Global("touchControls").Num(), 1);
    Play(&game, side.move);
    ASSERT_EQ(At(game, player), side.moved);
    auto refused = [&](const std::string& what) {
      SCOPED_TRACE(what);
      game.Frames(2);
      EXPECT_EQ(game.Variable(player, "vspeed").Num(), 0);
      EXPECT_EQ(game.Global(side.armed).Num(), 1);
    };
    const int l = side.left, t = side.top;
    for (auto [x, y] :
         std::vector<std::pair<int, int>>{{l - 1, t}, {l + 71, t + 70}, {l, t - 1}, {l, t + 71}}) {
      PressAt(&game, x, y);
      refused("outside, at " + std::to_string(x) + ", " + std::to_string(y));
    }
    EXPECT_EQ(At(game, player), side.moved);
    game.SetGlobal("touchControls", 0);
    PressAt(&game, l, t);
    refused("the touch keys off");
    game.SetGlobal("touchControls", 1);
    game.SetVariable(player, "x", side.moved.x + 2);
    PressAt(&game, l, t);
    refused("off the grid");
    game.SetVariable(player, "x", side.moved.x);
    for (auto [x, y] : std::vector<std::pair<int, int>>{{l + 70, t + 70}, {l, t}}) {
      SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
      auto [wx, wy] = WindowPointFor(&game, x, y);
      game.MouseDown(1, wx, wy);
      game.Frame();
      game.MouseUp(1, wx, wy);
      game.Frame();
      EXPECT_EQ(game.Variable(player, "vspeed").Num(), 4) << "four pixels a step, whatever the game's speed";
      game.Frames(16);
      EXPECT_EQ(At(game, player), side.undone);
      EXPECT_EQ(game.Global(side.armed).Num(), 0);
      Play(&game, side.move);
    }
  }
}

TEST(PuzzleTouch, WithTheTouchControlsOffTheUndoSquareIsNoKey) {
  GameSession game;
  ASSERT_TRUE(StartLevel(&game, kOpenLevel));
  ASSERT_EQ(game.Global("touchControls").Num(), 0);
  CInstance* p1 = PlayerOne(game);
  Play(&game, "u");
  PressAt(&game, 300, 430);
  game.Frames(16);
  EXPECT_EQ(At(game, p1), AtCell(8, 5));
  EXPECT_EQ(game.Global("liberaUndo").Num(), 1) << "the undo still armed";
  EXPECT_EQ(game.Global("undoAtual").Num(), 1);
}

TEST(PuzzleTouch, AClickOnThePlayerModeKeyAtTheTopLeftIsAPPress) {
  // This platform's one on-screen key: (10, 15) to (80, 85), key P. The key is met through the
  // GUI layer the frame draws, sized as the title leaves it for the levels.
  GameSession game;
  LevelSetup setup;
  setup.draw = true;
  ASSERT_TRUE(StartLevel(&game, kOpenLevel, setup));
  game.Call("display_set_gui_size", {854, 480});
  game.Frame();
  game.MouseDown(1, 40, 50);
  game.Frames(2);
  game.MouseUp(1, 40, 50);
  game.Frames(3);
  EXPECT_TRUE(game.Global("playerMode").Is("twoPlayersOne"));
  EXPECT_EQ(game.Count(obj::oPlayerArrows2), 1);
}

// The undo history is read as the scripts read array elements: an index past the end of a player's
// history, or a heap list with fewer rows than there are heaps, is the array read's fatal error, named
// with the event that read it, and the game ends. (A quiet read would go on with 0 for the missing
// record.)
TEST(PuzzleUndo, AHistoryShorterThanTheEventReadsIsTheArrayReadsFatalError) {
  struct Case {
    const char* what;
    bool twoPlayers;
    const char* moves;                      // played first
    std::function<void(GameSession*)> cut;  // the history cut short, after the key reached the game
    int32_t key;
    std::vector<std::string> shown;  // what the event shows before the read that fails
    const char* object;
    const char* eventName;  // as the report names it
    const char* event;      // the function that read
    std::string message;
  };
  // Keeps the first `keep` records of a player's own history and sets its index `index` to `at`.
  auto cutPositions = [](const char* name, int32_t keep, const char* index, int32_t at) {
    return [=](GameSession* g) {
      std::vector<kq::Value> kept;
      for (int32_t k = 0; k < keep; k++) kept.push_back(g->GlobalAt(name, k));
      g->SetGlobal(name, kq::Value());
      for (int32_t k = 0; k < keep; k++) g->SetVariable(kq::GlobalObject(), name, kept[size_t(k)], k);
      g->SetGlobal(index, at);
    };
  };
  // Keeps the heap ids (column 0) of the first `rows` heaps (all of them when -1) and no record.
  auto cutHeaps = [](int32_t rows) {
    return [=](GameSession* g) {
      const int32_t n = rows < 0 ? g->Count(obj::oMonte) : rows;
      std::vector<kq::Value> ids;
      for (int32_t i = 0; i < n; i++) ids.push_back(g->GlobalAt("caixa", kq::Idx(i, 0)));
      g->SetGlobal("caixa", kq::Value());
      for (int32_t i = 0; i < n; i++)
        g->SetVariable(kq::GlobalObject(), "caixa", ids[size_t(i)], kq::Idx(i, 0));
    };
  };
  const Case cases[] = {
      {"Z with the index past player one's records",
       false,
       "u",
       cutPositions("playerUmPos", 2, "undoAtual", 3),
       kc::ord('Z'),
       {},
       "oPlayerArrows",
       "Key Press Event for Z-key Key",
       "kql_Object_oPlayerArrows_KeyPress_90",
       "second index out of bounds request 0,3 maximum size is 2"},
      {"Z with no heap record of the move",
       false,
       "u",
       cutHeaps(-1),
       kc::ord('Z'),
       {},
       "oPlayerArrows",
       "Key Press Event for Z-key Key",
       "kql_Object_oPlayerArrows_KeyPress_90",
       "second index out of bounds request 0,1 maximum size is 1"},
      {"a move with fewer heap rows than heaps",
       false,
       "",
       cutHeaps(1),
       kc::ord('W'),
       {"UndoAtual: 1", "O personagem foi pra cima sem caixa", "Uma caixa ficou parada"},
       "oPlayerArrows",
       "Keyboard Event for W-key Key",
       "kql_Object_oPlayerArrows_Keyboard_87",
       "first index out of bounds request 1 maximum size is 1"},
      {"U with the index past player two's records",
       true,
       "R",
       cutPositions("playerDoisPos", 2, "undoAtualDois", 4),
       kc::ord('U'),
       {},
       "oPlayerArrows2",
       "Key Press Event for U-key Key",
       "kql_Object_oPlayerArrows2_KeyPress_85",
       "second index out of bounds request 0,4 maximum size is 2"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    GameSession game;
    LevelSetup setup;
    if (k.twoPlayers) setup.mode = "twoPlayersOne";
    ASSERT_TRUE(StartLevel(&game, kOpenLevel, setup));
    ASSERT_GE(game.Count(obj::oMonte), 2);
    Place(&game, PlayerOne(game), 8, 6);
    if (k.twoPlayers) Place(&game, game.First(obj::oPlayerArrows2), 11, 5);
    PlaceHeaps(&game, {});
    game.Frame();
    Play(&game, k.moves);
    game.TakeDebugLines();
    // The key's events run in the frame after it reaches the game; the step event between refills
    // the heaps' ids, so the cut comes after it.
    game.KeyDown(k.key);
    game.Frame();
    k.cut(&game);
    ASSERT_TRUE(game.Running());
    ASSERT_TRUE(game.TakeDebugLines().empty());
    game.Frame();
    game.KeyUp(k.key);
    const std::vector<std::string> lines = game.TakeDebugLines();
    // What the event showed, then the report: the number-sign line, the heading, the event, the
    // object, the message, and the call stack with the event's frame.
    std::vector<std::string> expected = k.shown;
    const std::vector<std::string> report = {"ERROR!!! :: " + std::string(92, '#'),
                                             "FATAL ERROR in",
                                             "action number 1",
                                             std::string("of ") + k.eventName,
                                             std::string("for object ") + k.object + ":",
                                             "",
                                             "",
                                             k.message,
                                             std::string(92, '#'),
                                             std::string(92, '-'),
                                             std::string("called from - ") + k.event + " (line 0)",
                                             ""};
    expected.insert(expected.end(), report.begin(), report.end());
    EXPECT_EQ(lines, expected);
    game.Frame();
    EXPECT_FALSE(game.Running()) << "the error is fatal";
  }
}
