// Passing a level: SaveGame.sav byte for byte after the level-passed script and the play-time
// record, the play-time clock, the end-of-level picture and buttons, the Steam calls (through test
// doubles under the platform services' names), and authored levels played from their solutions.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/function_table.h"
#include "core/value.h"
#include "game/kit/builtins.h"
#include "game/kit/game_functions.h"
#include "tests/game/puzzle_play.h"

using namespace puzzle_play;

namespace {

// Walks player one from the cell under the exit into it (the gate needs not be open: the room's
// walls keep every other way closed).
void WalkOut(GameSession* game) {
  Place(game, PlayerOne(*game), 8, 0);
  game->Frame();
  Step(game, kc::ord('W'));
}

// The clock's beat made to come every frame, n times (the alarm event itself counts).
void Tick(GameSession* game, int n) {
  CInstance* clock = game->First(obj::oClock);
  for (int i = 0; i < n; i++) {
    game->SetVariable(clock, "alarm", 1, 0);
    game->Frame();
  }
}

// ---- the platform services' test doubles -------------------------------------------------------

std::vector<std::string> g_calls;
std::set<std::string> g_unlocked;
bool g_storeAvailable = false;

std::string Arg(RValue* args, int i) {
  const char* text = ValueGetString(&args[i]);
  return text ? text : "";
}

void SteamGet(RValue* r, CInstance*, CInstance*, int32_t, RValue* args) {
  g_calls.push_back("get " + Arg(args, 0));
  ValueMakeReal(r, g_unlocked.count(Arg(args, 0)) ? 1 : 0);
}
void SteamSet(RValue* r, CInstance*, CInstance*, int32_t, RValue* args) {
  g_calls.push_back("set " + Arg(args, 0));
  g_unlocked.insert(Arg(args, 0));
  ValueMakeReal(r, 1);
}
void StoreAvailable(RValue* r, CInstance*, CInstance*, int32_t, RValue*) {
  ValueMakeReal(r, g_storeAvailable ? 1 : 0);
}
void StorePostScore(RValue* r, CInstance*, CInstance*, int32_t, RValue* args) {
  g_calls.push_back("score " + Arg(args, 0) + " " + std::to_string(int64_t(ValueToReal(&args[1]))));
  ValueMakeReal(r, 0);
}
void StorePost(RValue* r, CInstance*, CInstance*, int32_t, RValue* args) {
  g_calls.push_back("post " + Arg(args, 0));
  ValueMakeReal(r, 0);
}

// A name the runner already has (its platform services) gets the double in its own entry, which is
// the one the game finds; a name it lacks is added.
void PutDouble(const char* name, BuiltinFunction f, int32_t argc) {
  int32_t index = -1;
  if (Function_Find(name, &index))
    Function_Replace(name, f);
  else
    Function_Add(name, f, argc, false);
}

void RegisterPlatformDoubles(const std::set<std::string>& unlocked, bool storeAvailable) {
  g_calls.clear();
  g_unlocked = unlocked;
  g_storeAvailable = storeAvailable;
  PutDouble("steam_get_achievement", SteamGet, 1);
  PutDouble("steam_set_achievement", SteamSet, 1);
  PutDouble("achievement_available", StoreAvailable, 0);
  PutDouble("achievement_post_score", StorePostScore, 2);
  PutDouble("achievement_post", StorePost, 2);
}

}  // namespace

// Each open of the file reads its sections and keys back to front, and new ones go first: the order
// below is the file's own history, not a sorting.
TEST(PuzzleSave, TheSaveFileAfterALevelIsPassedByteForByte) {
  struct Case {
    const char* what;
    int level;
    std::string before;
    int ticks;  // seconds counted before the exit
    std::string after;
  };
  const Case cases[] = {
      {"level 1, no file", 1, "", 0,
       "[Tempo]\r\nroom_level1=\"0.000000\"\r\nTotal=\"0.000000\"\r\nHoras=\"0.000000\"\r\nMinutos=\"0."
       "000000\"\r\n"
       "Segundos=\"0.000000\"\r\n[Levels]\r\nLevel1=\"2.000000\"\r\nLevel2=\"1.000000\"\r\n"},
      {"level 20 over a file with progress", 20,
       Ini({{"preferencias", {{"idioma", "portugues"}, {"velocidade", "fast"}}},
            {"Levels", {{"Level19", "2.000000"}, {"Level20", "1.000000"}}},
            {"Tempo",
             {{"Segundos", "5.000000"},
              {"Minutos", "2.000000"},
              {"Horas", "0.000000"},
              {"Total", "125.000000"},
              {"room_level19", "40.000000"}}}}),
       3,
       "[preferencias]\r\nidioma=\"portugues\"\r\nvelocidade=\"fast\"\r\n[Levels]\r\nLevel19=\"2.000000\"\r\n"
       "Level20=\"2.000000\"\r\nLevel21=\"1.000000\"\r\n[Tempo]\r\nroom_level20=\"3.000000\"\r\nSegundos=\"8."
       "000000\"\r\n"
       "Minutos=\"2.000000\"\r\nHoras=\"0.000000\"\r\nTotal=\"128.000000\"\r\nroom_level19=\"40."
       "000000\"\r\n"},
      {"level 100, the next level already open", 100,
       Ini({{"Levels", {{"Level100", "1.000000"}, {"Level101", "1.000000"}}}}), 0,
       "[Tempo]\r\nroom_level100=\"0.000000\"\r\nTotal=\"0.000000\"\r\nHoras=\"0.000000\"\r\nMinutos=\"0."
       "000000\"\r\n"
       "Segundos=\"0.000000\"\r\n[Levels]\r\nLevel100=\"2.000000\"\r\nLevel101=\"1.000000\"\r\n"},
      {"61 seconds from no file", 1, "", 61,
       "[Tempo]\r\nroom_level1=\"61.000000\"\r\nTotal=\"61.000000\"\r\nHoras=\"0.000000\"\r\nMinutos=\"1."
       "000000\"\r\n"
       "Segundos=\"1.000000\"\r\n[Levels]\r\nLevel1=\"2.000000\"\r\nLevel2=\"1.000000\"\r\n"},
      {"the carries of 59 s, 59 min, 2 h", 1,
       Ini({{"Tempo",
             {{"Segundos", "59.000000"},
              {"Minutos", "59.000000"},
              {"Horas", "2.000000"},
              {"Total", "10799.000000"}}}}),
       1,
       "[Tempo]\r\nroom_level1=\"1.000000\"\r\nSegundos=\"0.000000\"\r\nMinutos=\"0.000000\"\r\nHoras=\"3."
       "000000\"\r\n"
       "Total=\"10800.000000\"\r\n[Levels]\r\nLevel1=\"2.000000\"\r\nLevel2=\"1.000000\"\r\n"},
      {"a damaged state of the next level reads as locked and is opened", 1,
       Ini({{"Levels", {{"Level2", "open"}}}}), 0,
       "[Tempo]\r\nroom_level1=\"0.000000\"\r\nTotal=\"0.000000\"\r\nHoras=\"0.000000\"\r\nMinutos=\"0."
       "000000\"\r\n"
       "Segundos=\"0.000000\"\r\n[Levels]\r\nLevel2=\"1.000000\"\r\nLevel1=\"2.000000\"\r\n"},
      {"a stored total of 0 drops the other counters", 1,
       Ini({{"Tempo",
             {{"Segundos", "7.000000"},
              {"Minutos", "12.000000"},
              {"Horas", "1.000000"},
              {"Total", "0.000000"}}}}),
       2,
       "[Tempo]\r\nroom_level1=\"2.000000\"\r\nSegundos=\"2.000000\"\r\nMinutos=\"0.000000\"\r\nHoras=\"0."
       "000000\"\r\n"
       "Total=\"2.000000\"\r\n[Levels]\r\nLevel1=\"2.000000\"\r\nLevel2=\"1.000000\"\r\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    GameSession game;
    LevelSetup setup;
    setup.saveGame = k.before;
    ASSERT_TRUE(StartLevel(&game, k.level, setup));
    Tick(&game, k.ticks);
    WalkOut(&game);
    EXPECT_EQ(game.Global("gameOver").Num(), 1);
    EXPECT_EQ(game.SaveGameText(), k.after);
  }
}

// The level-passed script records a pass only in a level room, and a second call for the same room
// leaves the file as the first one left it; it answers 0 in every case.
TEST(PuzzleSave, TheLevelPassedScriptRecordsOnlyInALevelRoomAndOnlyOnce) {
  // The file's lines, whatever order the INI's reading leaves its keys in.
  auto lines = [](const std::string& text) {
    std::multiset<std::string> out;
    size_t at = 0;
    for (size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
      out.insert(text.substr(at, end - at));
    return out;
  };
  const std::string passed = "[Levels]\r\nLevel8=\"2.000000\"\r\nLevel9=\"1.000000\"\r\n";
  const struct {
    const char* what;
    int32_t room;
    int calls;
    std::string after;
  } cases[] = {
      {"level 8", rm::room_level1 + 7, 1, passed},
      {"level 8, called twice", rm::room_level1 + 7, 2, passed},
      {"a menu room", rm::room_menu1, 1, ""},
      {"the template room", rm::room_modelo, 1, ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    GameSession game;
    GameSessionOptions options;
    options.room = k.room;
    options.draw = false;
    std::string error;
    ASSERT_TRUE(game.Start(options, &error)) << error;
    // The script runs on the instance that calls it: any of the room's will do.
    CInstance* self = nullptr;
    for (int32_t o = 0; o < obj::kCount && !self; o++) self = game.First(o);
    ASSERT_NE(self, nullptr);
    for (int i = 0; i < k.calls; i++) {
      kq::Value result =
          kq::Run(kq::Ctx{self, self, nullptr}, &kql_Script_scr_passou_fase, "scr_passou_fase");
      EXPECT_TRUE(kq::Eq(result, 0));
    }
    EXPECT_EQ(lines(game.SaveGameText()), lines(k.after));
  }
}

TEST(PuzzleSave, TheClockCountsFromTheStoredTotalsAndStopsWhenTheLevelIsPassed) {
  struct Case {
    const char* what;
    std::string save;
    int ticks;
    double seconds, minutes, hours, total;
  };
  const Case cases[] = {
      {"61 s from no file", "", 61, 1, 1, 0, 61},
      {"59 s, 59 min, 2 h, total 10799",
       Ini({{"Tempo", {{"Segundos", "59"}, {"Minutos", "59"}, {"Horas", "2"}, {"Total", "10799"}}}}), 1, 0, 0,
       3, 10800},
      {"total 0 with 12 minutes", Ini({{"Tempo", {{"Minutos", "12"}, {"Total", "0"}}}}), 0, 0, 0, 0, 0},
      {"a damaged total reads as 0 and drops the other counters",
       Ini({{"Tempo", {{"Segundos", "7"}, {"Minutos", "12"}, {"Horas", "1"}, {"Total", "abc"}}}}), 2, 2, 0, 0,
       2},
      {"a damaged minutes count reads as 0",
       Ini({{"Tempo", {{"Segundos", "7"}, {"Minutos", "lots"}, {"Horas", "1"}, {"Total", "3607"}}}}), 1, 8, 0,
       1, 3608},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    GameSession game;
    LevelSetup setup;
    setup.saveGame = k.save;
    ASSERT_TRUE(StartLevel(&game, 5, setup));
    CInstance* clock = game.First(obj::oClock);
    Tick(&game, k.ticks);
    EXPECT_EQ(game.Variable(clock, "seconds").Num(), k.seconds);
    EXPECT_EQ(game.Variable(clock, "minutes").Num(), k.minutes);
    EXPECT_EQ(game.Variable(clock, "hours").Num(), k.hours);
    EXPECT_EQ(game.Variable(clock, "totalTime").Num(), k.total);
    EXPECT_EQ(game.Variable(clock, "levelTime").Num(), k.ticks);
    EXPECT_EQ(game.Global("contaTempo").Num(), 1);
    WalkOut(&game);
    EXPECT_EQ(game.Global("contaTempo").Num(), 0);
    // The beat comes once more and does nothing; it is not armed again.
    game.Frames(31);
    EXPECT_EQ(game.Variable(clock, "totalTime").Num(), k.total);
    EXPECT_EQ(game.VariableAt(clock, "alarm", 0).Num(), -1) << "not armed";
  }
}

// The counters are numbers in every path of the game; one made a text is not read as a number when
// the beat adds to it: the runner reports the script error and the text stays.
TEST(PuzzleSave, AClockCounterHoldingATextIsAScriptErrorNotANumber) {
  GameSession game;
  ASSERT_TRUE(StartLevel(&game, 5));
  CInstance* clock = game.First(obj::oClock);
  game.SetVariable(clock, "seconds", "7");
  game.TakeDebugLines();
  Tick(&game, 1);
  std::vector<std::string> lines = game.TakeDebugLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "unable to add a number to string"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "for object oClock:"), lines.end());
  EXPECT_TRUE(game.Variable(clock, "seconds").Is("7"));
}

TEST(PuzzleLevelEnd, PlayerOneThroughTheExitEndsTheLevelOnce) {
  struct Case {
    int level;
    const char* language;
    double frame;
  };
  // A language that is neither leaves the picture's first frame, the last level's included.
  const Case cases[] = {{37, "ingles", 0},     {1, "portugues", 1}, {100, "ingles", 2},
                        {100, "portugues", 3}, {100, "English", 0}, {37, "Portugues", 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.level) + " " + k.language);
    GameSession game;
    LevelSetup setup;
    setup.language = k.language;
    setup.mode = "twoPlayersOne";
    ASSERT_TRUE(StartLevel(&game, k.level, setup));
    ASSERT_EQ(game.Count(obj::oPlayerArrows2), 1);
    WalkOut(&game);
    EXPECT_EQ(game.Global("gameOver").Num(), 1);
    std::string save = game.SaveGameText();
    EXPECT_NE(save.find("Level" + std::to_string(k.level) + "=\"2.000000\""), std::string::npos) << save;
    ASSERT_EQ(game.Count(obj::oFimFase), 1);
    CInstance* end = game.First(obj::oFimFase);
    EXPECT_EQ(At(game, end), (Cell{427, 240}));
    EXPECT_EQ(game.Variable(end, "image_index").Num(), k.frame);
    EXPECT_EQ(game.Variable(end, "image_speed").Num(), 0);
    EXPECT_EQ(game.Count(obj::oMenuFimFaseNovo), 1);
    EXPECT_EQ(game.Count(obj::oPersonagemFinal), k.level == 100 ? 1 : 0);
    if (k.level == 100) {
      // Made at (-35, 460) and (519, 460), they rise 8 pixels a step from then on.
      Cell one = At(game, game.First(obj::oPersonagemFinal)),
           two = At(game, game.First(obj::oPersonagemFinal2));
      EXPECT_EQ(one.x, -35);
      EXPECT_EQ(two.x, 519);
      EXPECT_EQ(one.y, two.y);
      EXPECT_TRUE(one.y <= 460 && one.y >= 188 && int(460 - one.y) % 8 == 0) << one;
    }
    // The three buttons, made in this order.
    ASSERT_EQ(game.Count(obj::oProximo), 1);
    ASSERT_EQ(game.Count(obj::oRecomecarPause), 1);
    ASSERT_EQ(game.Count(obj::oVoltarMenu), 1);
    double next = game.Variable(game.First(obj::oProximo), "id").Num();
    double again = game.Variable(game.First(obj::oRecomecarPause), "id").Num();
    double back = game.Variable(game.First(obj::oVoltarMenu), "id").Num();
    EXPECT_LT(next, again);
    EXPECT_LT(again, back);
    EXPECT_EQ(game.Count(obj::oSeta), 0);
    EXPECT_EQ(game.Count(obj::oPlayerArrows), 0);
    EXPECT_EQ(game.Count(obj::oPlayerArrows2), 0);
  }
}

// On the end-of-level screen a pad plugged in is told and tuned by the end picture too; with its
// detection flag down the picture says nothing.
TEST(PuzzleLevelEnd, TheEndPictureTellsAndTunesAPadPluggedInOnTheEndScreen) {
  GameSession game;
  ASSERT_TRUE(StartLevel(&game, 37));
  WalkOut(&game);
  CInstance* end = game.First(obj::oFimFase);
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(game.Variable(end, "ligaDetectaControle").Num(), 1);
  EXPECT_EQ(game.Variable(end, "pad").Num(), 0);
  auto pairs = [&](const char* type) {
    std::vector<std::string> lines = game.TakeDebugLines();
    int n = 0;
    for (size_t i = 0; i + 1 < lines.size(); i++)
      if (lines[i] == std::string("Event = ") + type && lines[i + 1] == "Pad = 2") n++;
    return n;
  };
  game.Call("gamepad_set_axis_deadzone", {2, 0.2});
  game.Call("gamepad_set_button_threshold", {2, 0.9});
  game.TakeDebugLines();
  game.PadPlug(2, true);
  game.Frames(2);
  const int withPicture = pairs("gamepad discovered");
  EXPECT_GE(withPicture, 1);
  EXPECT_FLOAT_EQ(float(game.Call("gamepad_get_axis_deadzone", {2}).Num()), 0.5f);
  EXPECT_FLOAT_EQ(float(game.Call("gamepad_get_button_threshold", {2}).Num()), 0.1f);
  game.PadPlug(2, false);
  game.Frames(2);
  EXPECT_EQ(pairs("gamepad lost"), withPicture) << "every handler writes its pair for the loss too";

  game.SetVariable(end, "ligaDetectaControle", 0.0);
  game.PadPlug(2, true);
  game.Frames(2);
  EXPECT_EQ(pairs("gamepad discovered"), withPicture - 1) << "the picture alone is silent";
}

TEST(PuzzleLevelEnd, AchievementsAndScoresGoToThePlatformServices) {
  struct Case {
    const char* what;
    int level;
    std::string save;
    std::set<std::string> unlocked;
    bool store;
    std::vector<std::string> calls;
  };
  auto total = [](const char* seconds) { return Ini({{"Tempo", {{"Total", seconds}}}}); };
  const Case cases[] = {
      {"1799 s", 1, total("1799"), {}, false, {}},
      {"1800 s", 1, total("1800"), {}, false, {"get NovicePlayer", "set NovicePlayer"}},
      {"1800 s less half the epsilon",
       1,
       total("1799.99999999995"),
       {},
       false,
       {"get NovicePlayer", "set NovicePlayer"}},
      // A damaged save's total that reads as no number has played no time: it reaches no threshold.
      {"a total of nan", 1, total("nan"), {}, false, {}},
      {"a total of -nan", 1, total("-nan"), {}, false, {}},
      {"7200 s, the first already unlocked",
       1,
       total("7200"),
       {"NovicePlayer"},
       false,
       {"get NovicePlayer", "get ExperiencedPlayer", "set ExperiencedPlayer"}},
      {"20000 s",
       1,
       total("20000"),
       {},
       false,
       {"get NovicePlayer", "set NovicePlayer", "get ExperiencedPlayer", "set ExperiencedPlayer",
        "get VeteranPlayer", "set VeteranPlayer"}},
      {"level 3", 3, "", {}, false, {"get FirstSteps", "set FirstSteps"}},
      {"level 2", 2, "", {}, false, {}},
      {"level 100",
       100,
       "",
       {"PixelLandCompleted"},
       false,
       {"get PixelLandCompleted", "get PelmoraCompleted", "set PelmoraCompleted"}},
      {"level 7 of a completed world, the store there",
       7,
       Ini({{"Levels", {{"Level20", "2"}}},
            {"Tempo",
             {{"Total", "100"}, {"room_level1", "30"}, {"room_level2", "30"}, {"room_level19", "45"}}}}),
       {},
       true,
       {"score PELMORA_LB_WORLD_1 105000"}},
      {"level 37 of a world not yet completed, the store there",
       37,
       Ini({{"Levels", {{"Level40", "1.000000"}, {"Level100", "1.000000"}}},
            {"Tempo", {{"Total", "100"}, {"room_level21", "30"}}}}),
       {},
       true,
       {}},
      {"level 40 ends its world whatever Level40 held; the game is not complete",
       40,
       Ini({{"Levels", {{"Level40", "1.000000"}}}, {"Tempo", {{"Total", "100"}, {"room_level21", "10"}}}}),
       {},
       true,
       {"get SandLandCompleted", "set SandLandCompleted", "score PELMORA_LB_WORLD_2 10000"}},
      {"level 85 of a completed game: world 5 and the game from one key",
       85,
       Ini({{"Levels", {{"Level100", "2.000000"}}}, {"Tempo", {{"Total", "500"}, {"room_level81", "30"}}}}),
       {},
       true,
       {"score PELMORA_LB_WORLD_5 30000", "score PELMORA_LB_GAME_00 500000"}},
      {"level 85 of a completed game without the store",
       85,
       Ini({{"Levels", {{"Level100", "2.000000"}}}, {"Tempo", {{"Total", "500"}, {"room_level81", "30"}}}}),
       {},
       false,
       {}},
      {"level 100 with the store: world 5, then the game",
       100,
       Ini({{"Tempo", {{"Total", "90"}, {"room_level81", "30"}}}}),
       {"PixelLandCompleted", "PelmoraCompleted"},
       true,
       {"get PixelLandCompleted", "get PelmoraCompleted", "score PELMORA_LB_WORLD_5 30000",
        "score PELMORA_LB_GAME_00 90000"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    GameSession game;
    LevelSetup setup;
    setup.saveGame = k.save;
    ASSERT_TRUE(StartLevel(&game, k.level, setup));
    RegisterPlatformDoubles(k.unlocked, k.store);
    WalkOut(&game);
    EXPECT_EQ(game.Global("gameOver").Num(), 1);
    EXPECT_EQ(g_calls, k.calls);
  }
}

TEST(PuzzleLevelEnd, WithoutPlatformServicesAndWithoutAClockTheLevelStillEnds) {
  // room_modelo holds player one and the exit but no clock: the stored play time stays as it was.
  GameSession game;
  GameSessionOptions options;
  options.room = rm::room_modelo;
  options.draw = false;
  options.saveGame = Ini({{"Tempo", {{"Segundos", "4.000000"}, {"Total", "64.000000"}}}});
  options.globals = {{"playerMode", kq::Value("onePlayer")}};
  std::string error;
  ASSERT_TRUE(game.Start(options, &error)) << error;
  ASSERT_EQ(game.Count(obj::oClock), 0);
  // A room that is no level: with the store service there, nothing is posted either.
  RegisterPlatformDoubles({}, true);
  WalkOut(&game);
  EXPECT_EQ(game.Global("gameOver").Num(), 1);
  EXPECT_EQ(game.Count(obj::oFimFase), 1);
  EXPECT_EQ(game.SaveGameText(), options.saveGame);
  EXPECT_EQ(g_calls, std::vector<std::string>());
}

TEST(PuzzleLevelEnd, AuthoredLevelsPlayedFromTheirSolutionsArePassed) {
  for (int level : {1, 8, 41}) {
    SCOPED_TRACE(level);
    GameSession game;
    ASSERT_TRUE(StartLevel(&game, level));
    std::string moves = Solution(level, "one");
    ASSERT_FALSE(moves.empty());
    Play(&game, moves);
    EXPECT_EQ(game.Global("gameOver").Num(), 1);
    EXPECT_EQ(game.Count(obj::oFimFase), 1);
    EXPECT_NE(game.SaveGameText().find("Level" + std::to_string(level) + "=\"2.000000\""), std::string::npos);
  }
}

namespace {

// Walks player two into the exit from the cell under it, player one kept out of the way.
void WalkOutPlayerTwo(GameSession* game) {
  if (CInstance* one = PlayerOne(*game)) Place(game, one, 8, 6);
  Place(game, PlayerTwo(*game), 8, 0);
  game->Frame();
  Step(game, kc::vk_up);
}

void WalkOutPlayer(GameSession* game, bool two) {
  if (two)
    WalkOutPlayerTwo(game);
  else
    WalkOut(game);
}

LevelSetup TwoPlayerSetup() {
  LevelSetup setup;
  setup.mode = "twoPlayersOne";
  return setup;
}

}  // namespace

// An exit off the grid ends nothing, however long a player stands in it; within a thousandth of a
// pixel of the grid it counts as on it.
TEST(PuzzleLevelEnd, AnExitOffTheGridEndsNothing) {
  struct Case {
    double offset;
    bool two;
    bool ends;
  };
  const Case cases[] = {
      {0.0005, false, true}, {0.01, false, false}, {0.0005, true, true}, {0.01, true, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.two ? "player two, " : "player one, ") + std::to_string(k.offset));
    GameSession game;
    ASSERT_TRUE(StartLevel(&game, 41, TwoPlayerSetup()));
    CInstance* exit = game.First(obj::oFinal);
    ASSERT_NE(exit, nullptr);
    game.SetVariable(exit, "x", game.Variable(exit, "x").Num() + k.offset);
    WalkOutPlayer(&game, k.two);
    game.Frames(5);
    EXPECT_EQ(game.Global("gameOver").Num(), k.ends ? 1 : 0);
    EXPECT_EQ(game.Count(obj::oFimFase), k.ends ? 1 : 0);
    EXPECT_EQ(game.Count(obj::oProximo), k.ends ? 1 : 0);
    EXPECT_EQ(game.Count(obj::oPlayerArrows) + game.Count(obj::oPlayerArrows2), k.ends ? 0 : 2);
    EXPECT_EQ(game.SaveGameText().empty(), !k.ends) << "nothing written for an exit off the grid";
  }
}

// The exit's gate looks at the exit itself: one already marked for removal, or put to sleep, lets
// the event end nothing, as the collision pass would run it for either player.
TEST(PuzzleLevelEnd, AnExitBeingRemovedOrAsleepEndsNothing) {
  struct Case {
    const char* what;
    const char* call;
  };
  const Case ways[] = {{"marked for removal", "instance_destroy"}, {"asleep", "instance_deactivate_object"}};
  for (const Case& way : ways) {
    for (bool two : {false, true}) {
      SCOPED_TRACE(std::string(way.what) + (two ? ", player two" : ", player one"));
      GameSession game;
      ASSERT_TRUE(StartLevel(&game, 41, TwoPlayerSetup()));
      CInstance* player = two ? PlayerTwo(game) : PlayerOne(game);
      CInstance* exit = game.First(obj::oFinal);
      ASSERT_NE(exit, nullptr);
      if (std::string(way.call) == "instance_destroy")
        game.Call("instance_destroy", {}, exit);
      else
        game.Call("instance_deactivate_object", {obj::oFinal});
      game.TakeDebugLines();
      if (two)
        kql_Object_oPlayerArrows2_Collision_182(player, exit, nullptr, 0, nullptr);
      else
        kql_Object_oPlayerArrows_Collision_182(player, exit, nullptr, 0, nullptr);
      EXPECT_EQ(game.Global("gameOver").Num(), 0);
      EXPECT_EQ(game.Count(obj::oFimFase) + game.Count(obj::oProximo), 0);
      EXPECT_EQ(game.Count(obj::oPlayerArrows) + game.Count(obj::oPlayerArrows2), 2);
      EXPECT_TRUE(game.SaveGameText().empty());
      EXPECT_TRUE(game.TakeDebugLines().empty());
    }
  }
}

// The end sound starts once, and only while the level's music is playing and not paused; the level
// ends the same either way.
TEST(PuzzleLevelEnd, TheEndSoundPlaysOnlyWhileTheMusicIsAudible) {
  struct Case {
    const char* what;
    bool playing, paused;
    int ends;  // plays of the end sound
  };
  const Case cases[] = {
      {"music playing", true, false, 1}, {"music paused", true, true, 0}, {"no music", false, false, 0}};
  const kq::Ctx none;
  for (bool two : {false, true}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(two ? "player two, " : "player one, ") + k.what);
      GameSession game;
      LevelSetup setup = TwoPlayerSetup();
      setup.audio = true;
      ASSERT_TRUE(StartLevel(&game, 41, setup));
      // A sound held in memory stands in for the track, so that its pause takes effect at once.
      bi::audio_stop_all(none);
      game.SetGlobal("musica", snd::xClick);
      if (k.playing) bi::audio_play_sound(none, snd::xClick, 1, true);
      if (k.paused) bi::audio_pause_sound(none, snd::xClick);
      game.TakeAudioRequests();
      WalkOutPlayer(&game, two);
      EXPECT_EQ(game.Global("gameOver").Num(), 1);
      int plays = 0;
      for (const AudioRequest& r : game.TakeAudioRequests())
        if (r.kind == AudioRequest::Play && r.id == snd::xFimFase) {
          plays++;
          EXPECT_EQ(r.priority, 1);
          EXPECT_FALSE(r.loop);
        }
      EXPECT_EQ(plays, k.ends);
    }
  }
}

// Player two's exit ends the level when player one is already gone; without Steam running the
// play-time achievements are asked for and refused quietly, and the play time is still stored.
TEST(PuzzleLevelEnd, PlayerTwosExitWithoutPlayerOneAndWithoutSteamStillEndsTheLevel) {
  GameSession game;
  LevelSetup setup = TwoPlayerSetup();
  setup.saveGame = Ini({{"Tempo", {{"Total", "7200"}}}});
  ASSERT_TRUE(StartLevel(&game, 41, setup));
  ASSERT_EQ(game.Call("steam_get_achievement", {"NovicePlayer"}).Num(), -1) << "Steam is not running";
  const kq::Ctx none;
  for (kq::With w(none, obj::oPlayerArrows); w.Next();) bi::instance_destroy(w.c);
  game.Frame();
  ASSERT_EQ(game.Count(obj::oPlayerArrows), 0);
  game.TakeDebugLines();
  game.TakeReleaseLines();
  WalkOutPlayerTwo(&game);
  EXPECT_EQ(game.Global("gameOver").Num(), 1);
  EXPECT_EQ(game.Count(obj::oFimFase), 1);
  EXPECT_EQ(game.Count(obj::oPlayerArrows2), 0);
  EXPECT_TRUE(game.Running());
  for (const std::string& line : game.TakeDebugLines())
    EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
  for (const std::string& line : game.TakeReleaseLines())
    EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
  std::string save = game.SaveGameText();
  EXPECT_NE(save.find("Level41=\"2.000000\""), std::string::npos) << save;
  EXPECT_NE(save.find("Total=\"7200.000000\""), std::string::npos) << save;
  EXPECT_NE(save.find("room_level41="), std::string::npos) << save;
}

// On a phone the play time goes to the store service instead of Steam: the debug line always, the
// total-time score and the play-time achievements only while the service is there.
TEST(PuzzleLevelEnd, OnAPhoneThePlayTimeGoesToTheStoreServiceWhenItIsThere) {
  struct Case {
    bool store;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {false, {}},
      {true, {"score PELMORA_LB_TIME_00 7200000", "post PELMORA_ACH_TIME30", "post PELMORA_ACH_TIME2H"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.store ? "store service there" : "no store service");
    GameSession game;
    LevelSetup setup;
    setup.saveGame = Ini({{"Tempo", {{"Total", "7200"}}}});
    ASSERT_TRUE(StartLevel(&game, 2, setup));
    RegisterPlatformDoubles({}, k.store);
    game.TakeDebugLines();
    {
      ForcedPlatform phone(kc::os_android);
      WalkOut(&game);
    }
    EXPECT_EQ(game.Global("gameOver").Num(), 1);
    EXPECT_EQ(g_calls, k.calls);
    const std::vector<std::string> lines = game.TakeDebugLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Tempo total em milissegundos: 7200000"), 1);
    EXPECT_NE(game.SaveGameText().find("Total=\"7200.000000\""), std::string::npos);
  }
}

// The end sprite follows the character by the exact text: player one is the boy only for "menino",
// player two the girl only for "menina"; any other value, a number too, gives the other one.
TEST(PuzzleLevelEnd, TheEndSpriteReadsTheCharacterAsText) {
  struct Case {
    bool two;
    kq::Value character;
    int32_t sprite;
  };
  const Case cases[] = {
      {false, "menino", spr::sPlayer}, {false, "menina", spr::sPlayer2}, {false, 1, spr::sPlayer2},
      {false, "", spr::sPlayer2},      {true, "menina", spr::sPlayer2},  {true, "menino", spr::sPlayer},
      {true, "", spr::sPlayer},        {true, 1, spr::sPlayer},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.two ? "player two, " : "player one, ") +
                 (k.character.IsString() ? "\"" + std::string(k.character.Str()) + "\"" : "a number"));
    GameSession game;
    ASSERT_TRUE(StartLevel(&game, 41, TwoPlayerSetup()));
    CInstance* player = k.two ? PlayerTwo(game) : PlayerOne(game);
    CInstance* exit = game.First(obj::oFinal);
    ASSERT_NE(player, nullptr);
    ASSERT_NE(exit, nullptr);
    game.SetGlobal(k.two ? "jogadorDois" : "jogadorUm", k.character);
    // The collision event as the collision pass runs it; the player is only marked for removal, so
    // its variables can still be read before the next frame.
    if (k.two)
      kql_Object_oPlayerArrows2_Collision_182(player, exit, nullptr, 0, nullptr);
    else
      kql_Object_oPlayerArrows_Collision_182(player, exit, nullptr, 0, nullptr);
    EXPECT_EQ(game.Global("gameOver").Num(), 1);
    EXPECT_EQ(game.Variable(player, "sprite_index").Num(), k.sprite);
  }
}

// An error raised by a built-in the level exit calls is reported against the exit event of the
// player that reached it, at the statement's line.
TEST(PuzzleLevelEnd, AnErrorOfTheEndSoundsTestNamesTheExitEventAndItsLine) {
  for (bool two : {false, true}) {
    SCOPED_TRACE(two ? "player two" : "player one");
    GameSession game;
    LevelSetup setup = TwoPlayerSetup();
    setup.audio = true;
    ASSERT_TRUE(StartLevel(&game, 41, setup));
    CInstance* player = two ? PlayerTwo(game) : PlayerOne(game);
    CInstance* exit = game.First(obj::oFinal);
    ASSERT_NE(exit, nullptr);
    // No music to ask about: the audio built-ins take that as an error.
    game.SetGlobal("musica", kq::Value());
    game.TakeDebugLines();
    if (two)
      kql_Object_oPlayerArrows2_Collision_182(player, exit, nullptr, 0, nullptr);
    else
      kql_Object_oPlayerArrows_Collision_182(player, exit, nullptr, 0, nullptr);
    const std::vector<std::string> lines = game.TakeDebugLines();
    const std::string frame =
        two ? "kql_Object_oPlayerArrows2_Collision_182" : "kql_Object_oPlayerArrows_Collision_182";
    EXPECT_EQ(
        std::count(lines.begin(), lines.end(),
                   "audio_is_playing argument 1 incorrect type (undefined) expecting a Number (ZVGI32)"),
        1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "called from - " + frame + " (line 96)"), 1);
  }
}

// With the store service there and the game complete, a level room without its clock has no total
// to post: the product of the undefined total is the operator's fatal error, and nothing is posted
// to the game's leaderboard (the world's score, posted first, still goes).
TEST(PuzzleLevelEnd, AGameScoreWithoutAClockIsTheProductsFatalError) {
  GameSession game;
  LevelSetup setup;
  setup.saveGame = Ini({{"Levels", {{"Level100", "2.000000"}}}, {"Tempo", {{"room_level81", "30"}}}});
  ASSERT_TRUE(StartLevel(&game, 85, setup));
  RegisterPlatformDoubles({}, true);
  game.Call("instance_destroy", {double(obj::oClock)});
  game.Frame();
  ASSERT_EQ(game.Count(obj::oClock), 0);
  game.TakeDebugLines();
  WalkOut(&game);
  EXPECT_EQ(g_calls, std::vector<std::string>{"score PELMORA_LB_WORLD_5 30000"});
  const std::vector<std::string> lines = game.TakeDebugLines();
  EXPECT_EQ(
      std::count(lines.begin(), lines.end(), "invalid type for *= lhs=undefined (type=5), rhs=1000 (type=0)"),
      1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "FATAL ERROR in"), 1);
  EXPECT_FALSE(game.Running()) << "the error is fatal";
}
