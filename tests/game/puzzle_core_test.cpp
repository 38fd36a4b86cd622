// The puzzle as a player meets it: one-cell walks at the game's speeds, pushes and what blocks them,
// goal tiles that cover and empty, the gate that opens once when the last goal is covered.
#include <gtest/gtest.h>

#include <string>

#include "tests/game/puzzle_play.h"

using namespace puzzle_play;

namespace {

// Level 41 is an open room (walls only on its border) with three heaps and three goals (pair 2):
// goals at cells (9, 2), (12, 3) and (7, 4); the gate at (8, 1).
constexpr int kOpenLevel = 41;

std::string SpeedSave(const char* speed) {
  return speed ? Ini({{"preferencias", {{"velocidade", speed}}}}) : std::string();
}

}  // namespace

TEST(PuzzleCore, WalkingOneCellTakesTheFramesOfTheGameSpeed) {
  struct Case {
    const char* speed;  // velocidade in the save file (null: no file)
    int frames;
  };
  const Case cases[] = {{"fast", 4}, {"normal", 13}, {"slow", 26}, {nullptr, 13}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.speed ? k.speed : "no save file");
    GameSession game;
    LevelSetup setup;
    setup.saveGame = SpeedSave(k.speed);
    ASSERT_TRUE(StartLevel(&game, kOpenLevel, setup));
    CInstance* p1 = PlayerOne(game);
    ASSERT_EQ(At(game, p1), AtCell(8, 6));
    game.KeyDown(kc::ord('D'));
    game.Frame();  // the key reaches the window
    game.KeyUp(kc::ord('D'));
    int frames = 0;
    while (At(game, p1).x < 9 * 52 && frames < 60) {
      game.Frame();
      frames++;
    }
    EXPECT_EQ(frames, k.frames);
    game.Frames(5);
    EXPECT_EQ(At(game, p1), AtCell(9, 6)) << "stops on the cell";
    EXPECT_TRUE(kq::Eq(game.Variable(p1, "hspeed"), 0));
    EXPECT_EQ(game.Variable(p1, "sprite_index").Num(), spr::sPlayer);
  }
}

TEST(PuzzleCore, APushMovesTheHeapOneCellUnlessSomethingSolidOrAHeapIsBehindIt) {
  struct Place2 {
    int col, row;
  };
  struct Case {
    const char* what;
    char move;
    Place2 player, heapA, heapB;  // heap B parked out of the way unless it is the obstacle
    Place2 playerAfter, heapAAfter;
    const char* heapWord;  // heap A's undo word for the move
  };
  const Case cases[] = {
      {"free cell behind", 'r', {4, 5}, {5, 5}, {2, 8}, {5, 5}, {6, 5}, "direita"},
      {"pushed up", 'u', {4, 6}, {4, 5}, {2, 8}, {4, 5}, {4, 4}, "cima"},
      {"a wall behind", 'r', {14, 5}, {15, 5}, {2, 8}, {14, 5}, {15, 5}, "parada"},
      {"another heap behind", 'r', {4, 5}, {5, 5}, {6, 5}, {4, 5}, {5, 5}, "parada"},
      {"the closed gate behind", 'u', {8, 3}, {8, 2}, {2, 8}, {8, 3}, {8, 2}, "parada"},
  };
  GameSession game;
  ASSERT_TRUE(StartLevel(&game, kOpenLevel));
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ASSERT_TRUE(game.GoTo(LevelRoom(kOpenLevel))) << "the level starts again";
    std::vector<CInstance*> heaps = game.Instances(obj::oMonte);
    ASSERT_EQ(heaps.size(), 3u);
    Place(&game, PlayerOne(game), k.player.col, k.player.row);
    Place(&game, heaps[0], k.heapA.col, k.heapA.row);
    Place(&game, heaps[1], k.heapB.col, k.heapB.row);
    Place(&game, heaps[2], 3, 8);
    game.Frame();
    Step(&game, KeyOf(k.move));
    EXPECT_EQ(At(game, PlayerOne(game)), AtCell(k.playerAfter.col, k.playerAfter.row));
    EXPECT_EQ(At(game, heaps[0]), AtCell(k.heapAAfter.col, k.heapAAfter.row));
    EXPECT_EQ(At(game, heaps[1]), AtCell(k.heapB.col, k.heapB.row));
    // The move was recorded from what lay ahead.
    EXPECT_EQ(game.Global("undoAtual").Num(), 1);
    int row = HeapRow(game, heaps[0]);
    ASSERT_GE(row, 0);
    EXPECT_EQ(game.GlobalAt("caixa", kq::Idx(row, 1)).Str(), k.heapWord);
    EXPECT_EQ(game.Count(obj::oPortaoFechado), 1);
  }
}

TEST(PuzzleCore, CoveringTheOnlyGoalOpensTheGateShowsTheArrowAndFreezesTheHeap) {
  // Level 1: one heap, one goal at cell (13, 5), the gate at (8, 1), the exit above (8, 0).
  GameSession game;
  ASSERT_TRUE(StartLevel(&game, 1));
  CInstance* heap = game.First(obj::oMonte);
  Place(&game, PlayerOne(game), 11, 5);
  Place(&game, heap, 12, 5);
  game.Frame();
  EXPECT_EQ(game.Count(obj::oFechado2), 1);
  EXPECT_EQ(game.Global("moveCaixa").Num(), 1);
  Step(&game, kc::ord('D'));
  EXPECT_EQ(At(game, heap), AtCell(13, 5));
  EXPECT_EQ(game.Count(obj::oFechado2), 0);
  EXPECT_EQ(game.Count(obj::oAberto2), 1);
  EXPECT_EQ(At(game, game.First(obj::oAberto2)), AtCell(13, 5));
  EXPECT_EQ(game.Count(obj::oPortaoFechado), 0);
  ASSERT_EQ(game.Count(obj::oPortaoAberto), 1);
  EXPECT_EQ(At(game, game.First(obj::oPortaoAberto)), (Cell{416, 52}));
  ASSERT_EQ(game.Count(obj::oSeta), 1);
  EXPECT_EQ(At(game, game.First(obj::oSeta)), (Cell{416, 0}));
  EXPECT_EQ(game.Global("moveCaixa").Num(), 0);

  // The heap no longer moves: the player walking into it stays where it is.
  Step(&game, kc::ord('D'));
  EXPECT_EQ(At(game, heap), AtCell(13, 5));
  EXPECT_EQ(At(game, PlayerOne(game)), AtCell(12, 5));
  // The open gate lets the player through.
  Place(&game, PlayerOne(game), 8, 2);
  game.Frame();
  Step(&game, kc::ord('W'));
  EXPECT_EQ(At(game, PlayerOne(game)), AtCell(8, 1));
}

TEST(PuzzleCore, AHeapPushedOffACoveredGoalEmptiesItAgain) {
  GameSession game;
  ASSERT_TRUE(StartLevel(&game, kOpenLevel));
  CInstance* heap = game.Instances(obj::oMonte)[0];
  Place(&game, PlayerOne(game), 9, 4);
  Place(&game, heap, 9, 3);
  game.Frame();
  Step(&game, kc::ord('W'));
  EXPECT_EQ(At(game, heap), AtCell(9, 2));
  EXPECT_EQ(game.Count(obj::oAberto2), 1);
  EXPECT_EQ(game.Count(obj::oFechado2), 2);

  Place(&game, PlayerOne(game), 8, 2);
  game.Frame();
  Step(&game, kc::ord('D'));
  EXPECT_EQ(At(game, heap), AtCell(10, 2));
  EXPECT_EQ(game.Count(obj::oAberto2), 0);
  ASSERT_EQ(game.Count(obj::oFechado2), 3);
  std::vector<Cell> goals;
  for (CInstance* g : game.Instances(obj::oFechado2)) goals.push_back(At(game, g));
  EXPECT_NE(std::find(goals.begin(), goals.end(), AtCell(9, 2)), goals.end());
  EXPECT_EQ(game.Count(obj::oPortaoFechado), 1);
  EXPECT_EQ(game.Global("moveCaixa").Num(), 1);
}

TEST(PuzzleCore, TwoHeapsLandingOnTheLastTwoGoalsInOneStepOpenTheGateOnce) {
  GameSession game;
  ASSERT_TRUE(StartLevel(&game, kOpenLevel));
  std::vector<CInstance*> heaps = game.Instances(obj::oMonte);
  Place(&game, heaps[0], 9, 2);
  game.Frame();
  EXPECT_EQ(game.Count(obj::oAberto2), 1);
  EXPECT_EQ(game.Count(obj::oPortaoFechado), 1);
  // The other two come to rest on the last two goals in the same step.
  Place(&game, heaps[1], 12, 3);
  Place(&game, heaps[2], 7, 4);
  game.Frame();
  EXPECT_EQ(game.Count(obj::oFechado2), 0);
  EXPECT_EQ(game.Count(obj::oAberto2), 3);
  EXPECT_EQ(game.Count(obj::oPortaoFechado), 0);
  EXPECT_EQ(game.Count(obj::oPortaoAberto), 1);
  EXPECT_EQ(game.Count(obj::oSeta), 1);
  EXPECT_EQ(game.Global("moveCaixa").Num(), 0);
}
