// Two players: where player two appears, its pushes, the two meeting between cells, a push into the
// other player sent back, player two's undo and gamepad, and authored levels played by both.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/kit/builtins.h"
#include "tests/game/puzzle_play.h"

using namespace puzzle_play;

namespace {

constexpr int kOpenLevel =
    41;  // its middle rows open where the tests walk and push; goals (9, 2), (12, 3), (7, 4)

LevelSetup TwoPlayers() {
  LevelSetup setup;
  setup.mode = "twoPlayersOne";
  return setup;
}

// Heaps at these cells (the rest parked in the bottom row, away from the goals).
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

bool OnGrid(const Cell& c) { return std::fmod(c.x, 52) == 0 && std::fmod(c.y, 52) == 0; }

}  // namespace

TEST(PuzzleTwoPlayers, PlayerTwoAppearsOnTheFirstFreeCellBesidePlayerOne) {
  {
    SCOPED_TRACE("a level started in a two-player mode");
    GameSession game;
    ASSERT_TRUE(StartLevel(&game, kOpenLevel, TwoPlayers()));
    ASSERT_EQ(game.Count(obj::oPlayerArrows2), 1);
    EXPECT_EQ(At(game, PlayerTwo(game)), AtCell(9, 6));
    EXPECT_TRUE(game.GlobalAt("playerDoisPos", 0).Is("inicio"));
    EXPECT_EQ(game.Variable(PlayerTwo(game), "sprite_index").Num(), spr::sPlayer2) << "the girl by default";
  }
  struct Case {
    const char* what;
    std::pair<int, int> player;
    std::vector<std::pair<int, int>> heaps;
    bool spawned;
    std::pair<int, int> two;
  };
  const Case cases[] = {
      {"right", {8, 6}, {}, true, {9, 6}},
      {"a wall on the right: left", {15, 6}, {}, true, {14, 6}},
      {"a wall right, a heap left: below", {15, 6}, {{14, 6}}, true, {15, 7}},
      {"and a heap below: above", {15, 6}, {{14, 6}, {15, 7}}, true, {15, 5}},
      {"all four blocked: none", {15, 6}, {{14, 6}, {15, 7}, {15, 5}}, false, {}},
  };
  GameSession game;
  ASSERT_TRUE(StartLevel(&game, kOpenLevel));
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    game.SetGlobal("playerMode", "onePlayer");
    ASSERT_TRUE(game.GoTo(LevelRoom(kOpenLevel)));
    Place(&game, PlayerOne(game), k.player.first, k.player.second);
    PlaceHeaps(&game, k.heaps);
    game.Frame();
    Step(&game, kc::ord('P'));
    EXPECT_TRUE(game.Global("playerMode").Is("twoPlayersOne"));
    ASSERT_EQ(game.Count(obj::oPlayerArrows2), k.spawned ? 1 : 0);
    if (k.spawned) {
      EXPECT_EQ(At(game, PlayerTwo(game)), AtCell(k.two.first, k.two.second));
    }
  }
}

TEST(PuzzleTwoPlayers, PlayerTwoWalksAndPushesOnTheArrowKeys) {
  GameSession game;
  ASSERT_TRUE(StartLevel(&game, kOpenLevel, TwoPlayers()));
  CInstance* two = PlayerTwo(game);
  std::vector<CInstance*> heaps = PlaceHeaps(&game, {{5, 5}});
  Place(&game, two, 4, 5);
  game.Frame();
  Step(&game, kc::vk_right);
  EXPECT_EQ(At(game, two), AtCell(5, 5));
  EXPECT_EQ(At(game, heaps[0]), AtCell(6, 5));
  EXPECT_EQ(game.Global("undoAtualDois").Num(), 1);
  EXPECT_TRUE(game.GlobalAt("playerDoisPos", 1).Is("direita"));
  int row = HeapRow(game, heaps[0], "caixaDois");
  ASSERT_GE(row, 0);
  EXPECT_TRUE(game.GlobalAt("caixaDois", kq::Idx(row, 1)).Is("direita"));
  EXPECT_EQ(game.Global("undoAtual").Num(), 0) << "player one's history is its own";
  // Blocked by a wall like player one.
  Place(&game, two, 15, 3);
  game.Frame();
  Step(&game, kc::vk_right);
  EXPECT_EQ(At(game, two), AtCell(15, 3));
}

// A push moves the heap only onto a cell with no solid and no other heap: another heap, the closed
// gate or player one behind it holds both the heap and player two where they are. Contact turns the
// walking picture into the pushing one of the same character, blocked or not.
TEST(PuzzleTwoPlayers, PlayerTwosPushStopsAtAHeapTheGateOrPlayerOneAndShowsThePushingPicture) {
  enum Behind { kNothing, kHeap, kGate, kPlayerOne };
  struct Case {
    const char* what;
    const char* character;
    Behind behind;
    int32_t pushing;
  };
  const Case cases[] = {
      {"the girl, nothing behind", "menina", kNothing, spr::sPlayerAndandoDireitaEmpurrando2},
      {"the boy, nothing behind", "menino", kNothing, spr::sPlayerAndandoDireitaEmpurrando},
      {"another heap behind", "menina", kHeap, spr::sPlayerAndandoDireitaEmpurrando2},
      {"the closed gate behind", "menina", kGate, spr::sPlayerAndandoDireitaEmpurrando2},
      {"player one behind", "menino", kPlayerOne, spr::sPlayerAndandoDireitaEmpurrando},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    GameSession game;
    LevelSetup setup = TwoPlayers();
    setup.two = k.character;
    ASSERT_TRUE(StartLevel(&game, kOpenLevel, setup));
    CInstance* two = PlayerTwo(game);
    std::vector<std::pair<int, int>> cells = {{5, 5}};
    if (k.behind == kHeap) cells.push_back({6, 5});
    std::vector<CInstance*> heaps = PlaceHeaps(&game, cells);
    Place(&game, PlayerOne(game), k.behind == kPlayerOne ? 6 : 10, k.behind == kPlayerOne ? 5 : 7);
    if (k.behind == kGate) game.Call("instance_create", {6 * 52, 5 * 52, obj::oPortaoFechado});
    Place(&game, two, 4, 5);
    game.Frame();
    game.KeyDown(kc::vk_right);
    game.Frames(3);
    EXPECT_EQ(game.Variable(two, "sprite_index").Num(), k.pushing);
    game.KeyUp(kc::vk_right);
    game.Frames(20);
    const bool moves = k.behind == kNothing;
    EXPECT_EQ(At(game, heaps[0]), moves ? AtCell(6, 5) : AtCell(5, 5));
    EXPECT_EQ(At(game, two), moves ? AtCell(5, 5) : AtCell(4, 5));
  }
}

TEST(PuzzleTwoPlayers, PlayersMeetingBetweenCellsHoldWhileTheKeysAreHeldAndGoBackWhenReleased) {
  GameSession game;
  ASSERT_TRUE(StartLevel(&game, kOpenLevel, TwoPlayers()));
  CInstance* one = PlayerOne(game);
  CInstance* two = PlayerTwo(game);
  PlaceHeaps(&game, {});
  Place(&game, one, 4, 5);
  Place(&game, two, 6, 5);
  game.Frame();
  game.KeyDown(kc::ord('D'));
  game.KeyDown(kc::vk_left);
  game.Frames(12);
  Cell a = At(game, one), b = At(game, two);
  EXPECT_FALSE(OnGrid(a));
  EXPECT_FALSE(OnGrid(b));
  game.Frames(5);
  EXPECT_EQ(At(game, one), a) << "held: they stay where they met";
  EXPECT_EQ(At(game, two), b);
  game.KeyUp(kc::ord('D'));
  game.KeyUp(kc::vk_left);
  game.Frames(3);
  EXPECT_LT(game.Variable(one, "hspeed").Num(), 0) << "player one turned back";
  EXPECT_GT(game.Variable(two, "hspeed").Num(), 0) << "player two turned back";
  game.Frames(20);
  EXPECT_EQ(At(game, one), AtCell(4, 5));
  EXPECT_EQ(At(game, two), AtCell(6, 5));
  EXPECT_TRUE(game.GlobalAt("playerUmPos", int32_t(game.Global("undoAtual").Num())).Is("parada"));
  EXPECT_TRUE(game.GlobalAt("playerDoisPos", int32_t(game.Global("undoAtualDois").Num())).Is("parada"));
}

TEST(PuzzleTwoPlayers, APushIntoPlayerTwoIsSentBackOnceTheKeysAreReleased) {
  struct Case {
    const char* blocked;  // the line when the push meets player two
    const char* flag;
    int32_t keyOne, keyTwo;
    std::pair<int, int> one, heap, two;
    const char* axis;
    double sign;  // of player one's speed along the axis while pushing
  };
  const Case cases[] = {
      {"Caixa indo pra direita bloqueada",
       "colidiuDireita",
       kc::ord('D'),
       kc::vk_left,
       {3, 5},
       {4, 5},
       {6, 5},
       "hspeed",
       1},
      {"Caixa indo pra esquerda bloqueada",
       "colidiuEsquerda",
       kc::ord('A'),
       kc::vk_right,
       {6, 5},
       {5, 5},
       {3, 5},
       "hspeed",
       -1},
      {"Caixa indo pra cima bloqueada",
       "colidiuCima",
       kc::ord('W'),
       kc::vk_down,
       {3, 7},
       {3, 6},
       {3, 4},
       "vspeed",
       -1},
      {"Caixa indo pra baixo bloqueada",
       "colidiuBaixo",
       kc::ord('S'),
       kc::vk_up,
       {3, 3},
       {3, 4},
       {3, 6},
       "vspeed",
       1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.blocked);
    GameSession game;
    ASSERT_TRUE(StartLevel(&game, kOpenLevel, TwoPlayers()));
    CInstance* one = PlayerOne(game);
    CInstance* two = PlayerTwo(game);
    std::vector<CInstance*> heaps = PlaceHeaps(&game, {k.heap});
    Place(&game, one, k.one.first, k.one.second);
    Place(&game, two, k.two.first, k.two.second);
    game.Frame();
    game.TakeDebugLines();
    game.KeyDown(k.keyOne);
    game.KeyDown(k.keyTwo);
    game.Frames(15);
    std::vector<std::string> lines = game.TakeDebugLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), k.blocked), lines.end());
    EXPECT_EQ(game.Variable(one, k.flag).Num(), 1);
    // Released: the frame after the keys go up, the heap and both players are sent back.
    game.KeyUp(k.keyOne);
    game.KeyUp(k.keyTwo);
    game.Frame();  // the release reaches the window
    game.Frame();  // the step without a key held
    EXPECT_EQ(game.Variable(heaps[0], k.axis).Num(), -4 * k.sign);
    EXPECT_EQ(game.Variable(one, k.axis).Num(), -4 * k.sign);
    EXPECT_EQ(game.Variable(two, k.axis).Num(), 4 * k.sign);
    EXPECT_EQ(game.Variable(one, k.flag).Num(), 0);
    const int u1 = int(game.Global("undoAtual").Num()), u2 = int(game.Global("undoAtualDois").Num());
    EXPECT_TRUE(game.GlobalAt("playerUmPos", u1).Is("parada"));
    EXPECT_TRUE(game.GlobalAt("playerDoisPos", u2).Is("parada"));
    EXPECT_TRUE(game.GlobalAt("caixa", kq::Idx(HeapRow(game, heaps[0], "caixa"), u1)).Is("parada"));
    EXPECT_TRUE(game.GlobalAt("caixaDois", kq::Idx(HeapRow(game, heaps[0], "caixaDois"), u2)).Is("parada"));
    lines = game.TakeDebugLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Caixa bateu no jogador 2 e está voltando"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Caixa bateu no jogador 1 e está voltando"), lines.end());
    game.Frames(30);
    EXPECT_EQ(At(game, one), AtCell(k.one.first, k.one.second));
    EXPECT_EQ(At(game, heaps[0]), AtCell(k.heap.first, k.heap.second)) << "the heap back on its cell";
    EXPECT_EQ(At(game, two), AtCell(k.two.first, k.two.second));
  }
}

TEST(PuzzleTwoPlayers, UTakesBackPlayerTwosMoveOnlyOntoAFreeCell) {
  GameSession game;
  ASSERT_TRUE(StartLevel(&game, kOpenLevel, TwoPlayers()));
  CInstance* one = PlayerOne(game);
  CInstance* two = PlayerTwo(game);
  std::vector<CInstance*> heaps = PlaceHeaps(&game, {{11, 6}});
  game.Frame();
  ASSERT_EQ(At(game, two), AtCell(9, 6));
  Play(&game, "R");
  ASSERT_EQ(At(game, two), AtCell(10, 6));
  Play(&game, "R");  // pushes the heap to (12, 6)
  ASSERT_EQ(At(game, heaps[0]), AtCell(12, 6));
  // Player one steps into the cell player two came from: the undo waits.
  Play(&game, "r");
  ASSERT_EQ(At(game, one), AtCell(9, 6));
  Play(&game, "r");
  Step(&game, kc::ord('U'));
  EXPECT_EQ(At(game, two), AtCell(11, 6)) << "player one stands behind it";
  EXPECT_EQ(game.Global("liberaUndoDois").Num(), 1);
  Play(&game, "l");
  Play(&game, "l");  // player one back at (8, 6)
  game.TakeDebugLines();
  Step(&game, kc::ord('U'));
  EXPECT_EQ(At(game, two), AtCell(10, 6));
  EXPECT_EQ(At(game, heaps[0]), AtCell(11, 6)) << "the pushed heap came back with it";
  EXPECT_EQ(game.Global("undoAtualDois").Num(), 1);
  EXPECT_EQ(game.Global("liberaUndoDois").Num(), 0);
  std::vector<std::string> lines = game.TakeDebugLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Desfazendo movimento: 2Direção: direita"), lines.end());
  // A second U straight after does nothing.
  Step(&game, kc::ord('U'));
  EXPECT_EQ(At(game, two), AtCell(10, 6));
  // The history's start rewritten to parada (two players meeting before any move): the skip stops
  // at the start.
  ASSERT_TRUE(game.GoTo(LevelRoom(kOpenLevel)));
  game.SetVariable(kq::GlobalObject(), "playerDoisPos", "parada", 0);
  Place(&game, PlayerTwo(game), 15, 6);
  game.Frame();
  Play(&game, "R");
  Step(&game, kc::ord('U'));
  EXPECT_EQ(At(game, PlayerTwo(game)), AtCell(15, 6));
  EXPECT_EQ(game.Global("undoAtualDois").Num(), 0);
}

TEST(PuzzleTwoPlayers, PlayerTwosGamepadTurnsIntoArrowsAndUWithNoStrayKey) {
  GameSession game;
  ASSERT_TRUE(StartLevel(&game, kOpenLevel, TwoPlayers()));
  game.PadPlug(0, true);
  game.Frames(2);
  CInstance* two = PlayerTwo(game);
  // The keys the pad presses and releases for player two, as the step writes them.
  auto bridgeLines = [&] {
    std::vector<std::string> out;
    for (const std::string& line : game.TakeDebugLines())
      if (line.size() > 7 && line.compare(line.size() - 7, 7, "ativa!!") == 0) out.push_back(line);
    return out;
  };
  game.TakeDebugLines();
  // One pad for two: player two has the right stick.
  game.PadAxes(0, 0, 0, 0, 32767);  // the pad's y points up
  game.Frames(2);
  game.PadAxes(0, 0, 0, 0, 0);
  game.Frames(20);
  EXPECT_EQ(At(game, two), AtCell(9, 5));
  EXPECT_EQ(bridgeLines(), (std::vector<std::string>{"vk_up ativa!!", "vk_up ativa!!", "vk_up desativa!!"}));
  kq::Ctx c{two, two, nullptr};
  EXPECT_FALSE(bi::keyboard_check(c, kc::ord('I')).True());
  EXPECT_TRUE(bi::keyboard_check(c, kc::vk_nokey).True()) << "no key left down";
  game.PadButtons(0, 1u << 9);  // the right shoulder
  game.Frame();
  game.PadButtons(0, 0);
  game.Frames(20);
  EXPECT_EQ(At(game, two), AtCell(9, 6)) << "undone";
  EXPECT_EQ(bridgeLines(), (std::vector<std::string>{"ord(U) ativa!!", "ord(U) desativa!!"}));
  EXPECT_EQ(At(game, PlayerOne(game)), AtCell(8, 6));
}

TEST(PuzzleTwoPlayers, AuthoredLevelsPlayedFromTheirTwoPlayerSolutionsArePassed) {
  for (int level : {12, 49}) {
    SCOPED_TRACE(level);
    GameSession game;
    ASSERT_TRUE(StartLevel(&game, level, TwoPlayers()));
    ASSERT_EQ(game.Count(obj::oPlayerArrows2), 1);
    std::string moves = Solution(level, "two");
    ASSERT_NE(moves.find_first_of("UDLR"), std::string::npos) << "the solution moves player two too";
    Play(&game, moves);
    EXPECT_EQ(game.Global("gameOver").Num(), 1);
    EXPECT_EQ(game.Count(obj::oFimFase), 1);
    EXPECT_EQ(game.Count(obj::oPlayerArrows) + game.Count(obj::oPlayerArrows2), 0);
    EXPECT_NE(game.SaveGameText().find("Level" + std::to_string(level) + "=\"2.000000\""), std::string::npos);
  }
}

TEST(PuzzleTwoPlayers, AHeapLeftBetweenCellsWithNoSpeedGoesToTheNearestFreeCell) {
  // What a send-back could once leave: a heap off the grid, still, with no one pushing it.
  GameSession game;
  ASSERT_TRUE(StartLevel(&game, kOpenLevel));
  std::vector<CInstance*> heaps = PlaceHeaps(&game, {{5, 5}, {11, 5}});
  game.SetVariable(heaps[0], "x", 5 * 52 + 8);
  game.SetVariable(heaps[1], "x", 10 * 52 + 30);
  game.Frames(3);
  EXPECT_EQ(At(game, heaps[0]), AtCell(5, 5));
  EXPECT_EQ(At(game, heaps[1]), AtCell(11, 5));
  // Its nearest cell holding another heap: it stays where it is.
  Place(&game, heaps[1], 6, 5);
  game.SetVariable(heaps[0], "x", 5 * 52 + 40);
  game.Frames(3);
  EXPECT_EQ(At(game, heaps[0]), (Cell{5 * 52 + 40, 5 * 52}));
}

namespace {

// The lines a recorded move of a player writes (its position, its history step, its own word and
// each heap's), in the order written.
std::vector<std::string> MoveLines(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& line : lines)
    for (const char* prefix : {"Posição X: ", "UndoAtual: ", "O personagem ", "Uma caixa "})
      if (line.rfind(prefix, 0) == 0) out.push_back(line);
  return out;
}

}  // namespace

// A move that cannot be made is still one step of player two's history: "parada" for player two and
// for every heap, and the console says what stopped it.
TEST(PuzzleTwoPlayers, PlayerTwosRefusedMovesAreRecordedAsStandingAndSaySo) {
  struct Case {
    const char* what;
    char move;
    std::pair<int, int> two;
    std::vector<std::pair<int, int>> heaps;  // heap 0 the one in the way, when there is one
    std::pair<int, int> one;
    std::string player;
    std::string inTheWay;  // heap 0's line
  };
  const Case cases[] = {
      {"a wall on the right", 'R', {15, 3}, {}, {8, 6}, "O personagem encostou na parede", ""},
      {"a heap with a wall behind it",
       'R',
       {14, 5},
       {{15, 5}},
       {8, 6},
       "O personagem ficou preso",
       "Uma caixa não pode ser movida"},
      {"a heap with a heap behind it",
       'R',
       {11, 5},
       {{12, 5}, {13, 5}},
       {8, 6},
       "O personagem ficou preso",
       "Uma caixa não pode ser movida"},
      {"a heap with player one behind it",
       'R',
       {11, 5},
       {{12, 5}},
       {13, 5},
       "O personagem ficou preso",
       "Uma caixa não pode ser movida"},
      {"a wall below", 'D', {15, 7}, {}, {8, 6}, "O personagem encostou na parede", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    GameSession game;
    ASSERT_TRUE(StartLevel(&game, kOpenLevel, TwoPlayers()));
    CInstance* two = PlayerTwo(game);
    std::vector<CInstance*> heaps = PlaceHeaps(&game, k.heaps);
    Place(&game, PlayerOne(game), k.one.first, k.one.second);
    Place(&game, two, k.two.first, k.two.second);
    game.Frame();
    game.TakeDebugLines();
    Step(&game, KeyOf(k.move));
    EXPECT_EQ(At(game, two), AtCell(k.two.first, k.two.second));

    std::vector<std::string> expected;
    if (k.move == 'D') {
      const int x = k.two.first * 52;
      expected.push_back("Posição X: " + std::to_string(x) + "#Posição X+53: " + std::to_string(x + 53) +
                         "#Posição X-53: " + std::to_string(x - 53));
    }
    expected.push_back("UndoAtual: 1");
    expected.push_back(k.player);
    std::vector<std::string> heapLines(heaps.size(), "Uma caixa ficou parada");
    if (!k.inTheWay.empty()) {
      int row = HeapRow(game, heaps[0], "caixaDois");
      ASSERT_GE(row, 0);
      ASSERT_LT(row, int(heaps.size()));
      heapLines[row] = k.inTheWay;
    }
    expected.insert(expected.end(), heapLines.begin(), heapLines.end());
    EXPECT_EQ(MoveLines(game.TakeDebugLines()), expected);

    EXPECT_EQ(game.Global("undoAtualDois").Num(), 1);
    EXPECT_TRUE(game.GlobalAt("playerDoisPos", 1).Is("parada"));
    for (size_t i = 0; i < heaps.size(); i++)
      EXPECT_TRUE(game.GlobalAt("caixaDois", kq::Idx(int32_t(i), 1)).Is("parada")) << "heap row " << i;
  }
}

// A history index that is not a number cannot step on: the move's increment is the scripts' error.
// Player two's own gamepad notice, with every other listener of the level switched off: a pad found
// gets the game's dead zone and threshold whatever its slot, a lost one only the two lines, player
// two keeps the pads it reads, a switch at 0.5 silences it, and a found pad with no slot is the
// setter's fatal argument error in player two's event.
TEST(PuzzleTwoPlayers, PlayerTwoAloneSetsUpAFoundPadAndKeepsItsOwn) {
  GameSession game;
  ASSERT_TRUE(StartLevel(&game, kOpenLevel, TwoPlayers()));
  game.Frames(2);
  CInstance* two = PlayerTwo(game);
  ASSERT_NE(two, nullptr);
  for (int32_t object : {obj::oPlayerArrows, obj::oPause, obj::oMenuPauseNovo})
    for (CInstance* inst : game.Instances(object)) game.SetVariable(inst, "ligaDetectaControle", 0);
  const kq::Value padBefore = game.Variable(two, "pad"), padDoisBefore = game.Variable(two, "padDois");
  auto settings = [&] {
    return std::make_pair(game.Call("gamepad_get_axis_deadzone", {2}).Num(),
                          game.Call("gamepad_get_button_threshold", {2}).Num());
  };
  struct Case {
    const char* type;
    double switchValue;
    std::vector<std::string> lines;
    bool setUp;
  };
  const Case cases[] = {
      {"gamepad discovered", 1, {"Event = gamepad discovered", "Pad = 2"}, true},
      {"gamepad lost", 1, {"Event = gamepad lost", "Pad = 2"}, false},
      {"gamepad discovered", 0.5, {}, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.type) + " with the switch at " + std::to_string(k.switchValue));
    game.Call("gamepad_set_axis_deadzone", {2, 0.2});
    game.Call("gamepad_set_button_threshold", {2, 0.7});
    game.SetVariable(two, "ligaDetectaControle", k.switchValue);
    game.TakeDebugLines();
    game.PostSystemNotice({{"event_type", k.type}, {"pad_index", 2}});
    game.Frames(2);
    EXPECT_EQ(game.TakeDebugLines(), k.lines);
    const auto now = settings();
    EXPECT_FLOAT_EQ(float(now.first), k.setUp ? 0.5f : 0.2f);
    EXPECT_FLOAT_EQ(float(now.second), k.setUp ? 0.1f : 0.7f);
    EXPECT_TRUE(kq::Eq(game.Variable(two, "pad"), padBefore));
    EXPECT_TRUE(kq::Eq(game.Variable(two, "padDois"), padDoisBefore));
  }

  game.SetVariable(two, "ligaDetectaControle", 1);
  game.PostSystemNotice({{"event_type", "gamepad discovered"}});
  game.Frames(2);
  const std::vector<std::string> lines = game.TakeDebugLines();
  auto has = [&](const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  };
  EXPECT_TRUE(has("Pad = undefined"));
  EXPECT_TRUE(
      has("gamepad_set_axis_deadzone argument 1 incorrect type (undefined) expecting a Number (ZVGI32)"));
  EXPECT_TRUE(has("for object oPlayerArrows2:"));
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.rfind("called from - kql_Object_oPlayerArrows2_Other_75", 0) == 0;
  }));
  EXPECT_FALSE(game.Running()) << "the argument error is fatal";
}

TEST(PuzzleTwoPlayers, AHistoryIndexHoldingATextIsTheStringAdditionError) {
  GameSession game;
  ASSERT_TRUE(StartLevel(&game, kOpenLevel, TwoPlayers()));
  PlaceHeaps(&game, {});
  game.Frame();
  game.SetGlobal("undoAtualDois", "2");
  game.TakeDebugLines();
  game.KeyDown(kc::vk_right);
  game.Frame();
  game.KeyUp(kc::vk_right);
  game.Frames(2);
  std::vector<std::string> lines = game.TakeDebugLines();
  auto has = [&](const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  };
  EXPECT_TRUE(has("FATAL ERROR in"));
  EXPECT_TRUE(has("unable to add a number to string"));
  EXPECT_TRUE(has("for object oPlayerArrows2:"));
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.rfind("called from - kql_Object_oPlayerArrows2_Keyboard_39", 0) == 0;
  }));
  EXPECT_TRUE(game.Global("undoAtualDois").Is("2")) << "the text is left as it was";
  EXPECT_FALSE(game.Running()) << "the error is fatal";
}

// The undo steps the history index back as the scripts do: a text there is the "-=" operator's
// error, after the move has been taken back, or before anything moves when the entry it names is a
// step that stayed.
TEST(PuzzleTwoPlayers, AnUndoWithATextHistoryIndexIsTheSubtractionError) {
  struct Case {
    const char* entry;  // what the history holds at the index
    bool takenBack;
    const char* undoLine;  // the undo's first line, when it gets that far
  };
  const Case cases[] = {{"direita", true, "Desfazendo movimento: 1Direção: direita"},
                        {"parada", false, nullptr}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.entry);
    GameSession game;
    ASSERT_TRUE(StartLevel(&game, kOpenLevel, TwoPlayers()));
    PlaceHeaps(&game, {});
    CInstance* two = PlayerTwo(game);
    Place(&game, two, 11, 5);
    game.Frame();
    Play(&game, "R");
    ASSERT_EQ(At(game, two), AtCell(12, 5));
    ASSERT_EQ(game.Global("undoAtualDois").Num(), 1);
    game.SetVariable(kq::GlobalObject(), "playerDoisPos", k.entry, 1);
    game.SetGlobal("undoAtualDois", "1");
    game.TakeDebugLines();
    game.KeyDown(kc::ord('U'));
    game.Frames(2);
    game.KeyUp(kc::ord('U'));
    const std::vector<std::string> lines = game.TakeDebugLines();
    auto count = [&](const std::string& text) { return std::count(lines.begin(), lines.end(), text); };
    EXPECT_EQ(count("invalid type for -= lhs=1 (type=1), rhs=1 (type=0)"), 1);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) {
                              return l.rfind("called from - kql_Object_oPlayerArrows2_KeyPress_85", 0) == 0;
                            }),
              1);
    if (k.undoLine) {
      EXPECT_EQ(count(k.undoLine), 1);
    }
    EXPECT_EQ(game.Variable(two, "hspeed").Num() < 0, k.takenBack);
    EXPECT_TRUE(game.Global("undoAtualDois").Is("1")) << "the text is left as it was";
    EXPECT_FALSE(game.Running()) << "the error is fatal";
  }
}

// While heaps may not be pushed (the level's heaps all on their goals), player two walks into a heap
// and stays in its cell, and the heap stays in its own.
TEST(PuzzleTwoPlayers, PlayerTwoPushesNothingWhileHeapsMayNotMove) {
  GameSession game;
  ASSERT_TRUE(StartLevel(&game, kOpenLevel, TwoPlayers()));
  CInstance* two = PlayerTwo(game);
  std::vector<CInstance*> heaps = PlaceHeaps(&game, {{5, 5}});
  Place(&game, two, 4, 5);
  game.Frame();
  game.SetGlobal("moveCaixa", 0);
  Step(&game, kc::vk_right);
  EXPECT_EQ(At(game, two), AtCell(4, 5));
  EXPECT_EQ(At(game, heaps[0]), AtCell(5, 5));
}
