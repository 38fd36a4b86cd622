// The puzzle's rules and the solver on small hand-made rooms.
#include "tools/level_solver/solver.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/level_solver/level.h"
#include "tools/level_solver/measures.h"

using namespace level;

namespace {

Level Parse(const std::string& grid, int number = 1) {
  std::string text = "level: " + std::to_string(number) + "\nrays: 0 0\ngrid:\n" + grid;
  Level lv;
  std::string error;
  EXPECT_TRUE(ParseLevel(text, &lv, &error)) << error;
  return lv;
}

SolveResult SolveMode(const Level& lv, bool two, bool exact = true) {
  SolveOptions o;
  o.twoPlayers = two;
  o.twoPlayerMode = exact ? SolveOptions::kExact : SolveOptions::kParked;
  return Solve(lv, o);
}

// A straight push up to the goal, then out through the gate.
const char* kSimple =
    "########.########\n"
    "#......#G#......#\n"
    "#...............#\n"
    "#.....o.........#\n"
    "#...............#\n"
    "#.....$....@....#\n"
    "#...............#\n"
    "#...............#\n"
    "#...............#\n"
    "#################\n";

}  // namespace

TEST(Rules, StepsPushesAndTheGate) {
  Level lv = Parse(kSimple);
  State s = StartState(lv, false);
  EXPECT_FALSE(s.gateOpen);
  EXPECT_EQ(s.p2, kNoCell);
  // Walk left next to the heap, then push it up twice onto the goal: the gate opens at once.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(Step(lv, &s, 1, kLeft));
  ASSERT_TRUE(Step(lv, &s, 1, kDown));
  ASSERT_TRUE(Step(lv, &s, 1, kLeft));
  ASSERT_TRUE(Step(lv, &s, 1, kUp));  // pushes the heap from row 5 to row 4
  EXPECT_FALSE(s.gateOpen);
  ASSERT_TRUE(Step(lv, &s, 1, kUp));  // onto the goal
  EXPECT_TRUE(s.gateOpen);
  // Heaps never move once the gate is open.
  EXPECT_FALSE(Step(lv, &s, 1, kUp));
  // The solver's moves replay to a pass; a wall, the closed gate and the other player refuse moves.
  SolveResult r = SolveMode(lv, false);
  ASSERT_EQ(r.outcome, SolveResult::kSolved) << r.message;
  EXPECT_EQ(r.pushes, 2);
  std::string error;
  EXPECT_TRUE(Replay(lv, false, r.moves, &error)) << error;
  EXPECT_FALSE(Replay(lv, false, r.moves + "d", &error));
  EXPECT_FALSE(Replay(lv, false, "x", &error));
}

TEST(Rules, PlayerTwoSpawnsRightThenLeftThenBelowThenAbove) {
  struct Case {
    const char* around;  // columns 6-10 of row 5, the player in column 8
    int expectCol, expectRow;
  } cases[] = {
      {"..@..", 9, 5},  // right is free
      {".$@$.", 8, 6},  // heaps right and left: below
  };
  for (const Case& c : cases) {
    std::string grid =
        "########.########\n"
        "#.......G.......#\n"
        "#...............#\n"
        "#...............#\n"
        "#......o........#\n"
        "#.....";
    grid += c.around;
    grid +=
        ".....#\n"
        "#...............#\n"
        "#......o........#\n"
        "#...............#\n"
        "#################\n";
    Level lv = Parse(grid);
    EXPECT_EQ(SpawnPlayerTwo(lv), CellOf(c.expectCol, c.expectRow)) << c.around;
  }
  // Boxed in on every side: no player two.
  Level boxed = Parse(
      "########.########\n"
      "#.......G.......#\n"
      "#...............#\n"
      "#......#........#\n"
      "#.....#@#.......#\n"
      "#.....o$........#\n"
      "#...............#\n"
      "#...............#\n"
      "#...............#\n"
      "#################\n");
  EXPECT_EQ(SpawnPlayerTwo(boxed), kNoCell);
}

TEST(Rules, EitherPlayerPassesTheLevelThroughTheExit) {
  Level lv = Parse(kSimple);
  State s = StartState(lv, true);
  ASSERT_EQ(s.p2, CellOf(12, 5));
  s.heaps = {CellOf(6, 3)};
  s.gateOpen = true;
  s.p2 = CellOf(8, 2);
  ASSERT_TRUE(Step(lv, &s, 2, kUp));  // onto the open gate
  ASSERT_TRUE(Step(lv, &s, 2, kUp));
  EXPECT_FALSE(s.passed);
  ASSERT_TRUE(Step(lv, &s, 2, kUp));  // into the exit
  EXPECT_TRUE(s.passed);
  EXPECT_FALSE(Step(lv, &s, 1, kLeft));  // nothing moves after the pass
}

TEST(Solver, ProvesALevelWithoutSolution) {
  // The heap sits in a corner: it can never reach the goal.
  Level lv = Parse(
      "########.########\n"
      "#$......G.......#\n"
      "#...............#\n"
      "#.....o.........#\n"
      "#...............#\n"
      "#.........@.....#\n"
      "#...............#\n"
      "#...............#\n"
      "#...............#\n"
      "#################\n");
  EXPECT_EQ(SolveMode(lv, false).outcome, SolveResult::kNoSolution);
  EXPECT_EQ(SolveMode(lv, true).outcome, SolveResult::kNoSolution);
  EXPECT_FALSE(LiveHeapCells(lv)[CellOf(1, 1)]);
  EXPECT_TRUE(LiveHeapCells(lv)[CellOf(6, 5)]);
}

TEST(Solver, PlayerTwoInACorridorMustStepAside) {
  // Player one stands in a dead-end corridor with player two spawned below it (right, left and above
  // are walls): player two must walk out first, and the moves must show it.
  Level lv = Parse(
      "########.########\n"
      "#.......G.......#\n"
      "#..............##\n"
      "#.o............##\n"
      "#.$...........#@#\n"
      "#.............#.#\n"
      "#.............#.#\n"
      "#...............#\n"
      "#...............#\n"
      "#################\n");
  ASSERT_EQ(SpawnPlayerTwo(lv), CellOf(15, 5));
  SolveResult two = SolveMode(lv, true);
  ASSERT_EQ(two.outcome, SolveResult::kSolved) << two.message;
  EXPECT_NE(two.moves.find_first_of("UDLR"), std::string::npos) << two.moves;
  std::string error;
  EXPECT_TRUE(Replay(lv, true, two.moves, &error)) << error;
  // Player one alone walks straight out of the corridor.
  SolveResult one = SolveMode(lv, false);
  ASSERT_EQ(one.outcome, SolveResult::kSolved);
  EXPECT_EQ(one.pushes, two.pushes);
}

TEST(Solver, APushAcrossTheLastGoalOpensTheGateAndFreezesTheHeap) {
  // The heap must pass over the goal on its way: the moment it covers the goal the gate opens and
  // the heap stays there; going on pushing is refused.
  Level lv = Parse(
      "########.########\n"
      "#.......G.......#\n"
      "#...............#\n"
      "#...............#\n"
      "#...$o..@.......#\n"
      "#...............#\n"
      "#...............#\n"
      "#...............#\n"
      "#...............#\n"
      "#################\n");
  State s = StartState(lv, false);
  s.p1 = CellOf(3, 4);
  ASSERT_TRUE(Step(lv, &s, 1, kRight));
  EXPECT_TRUE(s.gateOpen);
  EXPECT_FALSE(Step(lv, &s, 1, kRight));
  EXPECT_EQ(s.heaps, std::vector<int>{CellOf(5, 4)});
  SolveResult r = SolveMode(lv, false);
  ASSERT_EQ(r.outcome, SolveResult::kSolved);
  EXPECT_EQ(r.pushes, 1);
}

TEST(Solver, TwoPlayersSplitUpWhenOneMustStayShutIn) {
  // The lower half joins the upper one through two doors, and each door is closed by a heap on its
  // goal. With two players one goes up, the other closes both doors from below and stays shut in,
  // and the one above walks out: two pushes.
  Level lv = Parse(
      "########.########\n"
      "#.......G.......#\n"
      "#...............#\n"
      "#...............#\n"
      "#..o............#\n"
      "###$########.####\n"
      "#..........$o...#\n"
      "#....@..........#\n"
      "#...............#\n"
      "#################\n");
  SolveResult two = SolveMode(lv, true);
  ASSERT_EQ(two.outcome, SolveResult::kSolved) << two.message;
  EXPECT_EQ(two.pushes, 2);
  EXPECT_NE(two.moves.find_first_of("UDLR"), std::string::npos);
  std::string error;
  EXPECT_TRUE(Replay(lv, true, two.moves, &error)) << error;
  // Alone, player one needs a longer way round (or finds none); so does the quick proof that parks
  // player two out of the way.
  SolveResult one = SolveMode(lv, false);
  EXPECT_TRUE(one.outcome != SolveResult::kSolved || one.pushes > 2);
  SolveResult parked = SolveMode(lv, true, false);
  EXPECT_TRUE(parked.outcome != SolveResult::kSolved || parked.pushes > 2);
  if (parked.outcome == SolveResult::kSolved) {
    EXPECT_TRUE(Replay(lv, true, parked.moves, &error)) << error;
  }
}

TEST(Levels, ParseRefusesMalformedText) {
  struct Case {
    std::string text;
    const char* why;
  } cases[] = {
      {"grid:\n", "no level number"},
      {"level: 0\n", "level number"},
      {"level: 1\nfoo: 2\n", "unknown key"},
      {"level: 1\nprop: oNothing 0 0\n", "unknown prop"},
      {"level: 1\ngrid:\n#####\n", "17 cells"},
      {"level: 1\ngrid:\n################X\n", "unknown cell"},
      {"level: 1\ngrid:\n" + std::string(kSimple).substr(0, 18 * 3), "ten rows"},
  };
  for (const Case& c : cases) {
    Level lv;
    std::string error;
    EXPECT_FALSE(ParseLevel(c.text, &lv, &error)) << c.text;
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
  }
}

TEST(Levels, ValidatorNamesEachBrokenRule) {
  struct Case {
    const char* grid;
    const char* why;
  } cases[] = {
      {// the room leaks at the right edge
       "########.########\n#.......G.......#\n#...............#\n#.....o.........#\n#................\n"
       "#.....$....@....#\n#...............#\n#...............#\n#...............#\n#################\n",
       "open while the gate is shut"},
      {// two goals, one heap
       "########.########\n#.......G.......#\n#...............#\n#.....o..o......#\n#...............#\n"
       "#.....$....@....#\n#...............#\n#...............#\n#...............#\n#################\n",
       "heaps and goals differ"},
      {// every goal covered at the start
       "########.########\n#.......G.......#\n#...............#\n#.....*.........#\n#...............#\n"
       "#..........@....#\n#...............#\n#...............#\n#...............#\n#################\n",
       "covered at the start"},
      {// a heap on row 8
       "########.########\n#.......G.......#\n#...............#\n#.....o.........#\n#...............#\n"
       "#..........@....#\n#...............#\n#...............#\n#.....$.........#\n#################\n",
       "outside columns 2-14"},
      {// the gate with floor beside it
       "########.########\n#.......G.......#\n#...............#\n#.....o.........#\n#...............#\n"
       "#.....$....@....#\n#...............#\n#...............#\n#...............#\n#################\n",
       "walls on both sides"},
      {// player one shut in on every side: player two cannot appear
       "########.########\n#......#G#......#\n#...............#\n#.....o....#....#\n#..........$#...#\n"
       "#.....$...#@#...#\n#..........#....#\n#...o...........#\n#...............#\n#################\n",
       "player two has no cell"},
  };
  for (const Case& c : cases) {
    Level lv = Parse(c.grid);
    std::vector<std::string> errors = Validate(lv);
    bool found = false;
    for (const std::string& e : errors) found |= e.find(c.why) != std::string::npos;
    EXPECT_TRUE(found) << c.why;
  }
  EXPECT_TRUE(Validate(Parse(kSimple)).empty());
  // Props stand on walls: a camel over floor is refused, over walls it is fine; an interior wall in a
  // room without obstacles is drawn by the room itself.
  std::string camel =
      "level: 32\nrays: 0 0\nprop: oCamelo 104 208\nprop: oCamelo2 624 312\ngrid:\n"
      "########.########\n#......#G#......#\n#...............#\n#.....o.........#\n#.###...........#\n"
      "#.###.$....@....#\n#...........###.#\n#...#.......###.#\n#...............#\n#################\n";
  Level lv;
  std::string error;
  ASSERT_TRUE(ParseLevel(camel, &lv, &error)) << error;
  for (const std::string& e : Validate(lv)) ADD_FAILURE() << e;
  lv.props[1].y -= 52;  // half of it over the floor
  bool found = false;
  for (const std::string& e : Validate(lv)) found |= e.find("oCamelo2 at (624, 260) covers a free cell") == 0;
  EXPECT_TRUE(found);
  Level plain = Parse(
      "########.########\n#......#G#......#\n#...............#\n#.....o...#.....#\n#...............#\n"
      "#.....$....@....#\n#...............#\n#...............#\n#...............#\n#################\n");
  EXPECT_TRUE(Validate(plain).empty());
}

TEST(Solver, TheLowerBoundCountsEachHeapAloneAndTheFewestPushesCanExceedIt) {
  // Alone, the heap beside the goal would need one push; but the only way to the cell behind it
  // runs past it, so the heaps must be moved about first: seven pushes.
  Level lv = Parse(
      "########.########\n"
      "########G########\n"
      "########.########\n"
      "########......###\n"
      "##.....#....@.###\n"
      "##.....#.*....###\n"
      "##......$o....###\n"
      "#################\n"
      "#################\n"
      "#################\n");
  EXPECT_EQ(LoneHeapBound(lv), 1);
  SolveResult r = SolveMode(lv, false);
  ASSERT_EQ(r.outcome, SolveResult::kSolved) << r.message;
  EXPECT_EQ(r.pushes, 7);
  EXPECT_TRUE(r.fewestPushes);
  // The heaps alone in the simple room go straight: the bound is the answer.
  Level simple = Parse(kSimple);
  EXPECT_EQ(LoneHeapBound(simple), 2);
  EXPECT_EQ(SolveMode(simple, false).pushes, 2);
  // A heap stuck in a corner can reach no goal: no bound.
  Level stuck = simple;
  stuck.heaps = {CellOf(1, 2)};
  EXPECT_EQ(LoneHeapBound(stuck), -1);
}

TEST(Solver, TwoPlayersShareThePushesOfTheFewestPushSolution) {
  // Two heaps on either side of a wall: each player takes one.
  Level lv = Parse(
      "########.########\n"
      "########G########\n"
      "###.............#\n"
      "###.$...#.....o.#\n"
      "###.....#.......#\n"
      "###.o...#...$...#\n"
      "###.....@.......#\n"
      "#################\n"
      "#################\n"
      "#################\n");
  SolveOptions o;
  o.twoPlayers = true;
  o.twoPlayerMode = SolveOptions::kShared;
  SolveResult shared = Solve(lv, o);
  ASSERT_EQ(shared.outcome, SolveResult::kSolved) << shared.message;
  SolveResult alone = SolveMode(lv, false);
  EXPECT_EQ(shared.pushes, alone.pushes);
  EXPECT_EQ(CountPushes(lv, true, shared.moves), shared.pushes);
  EXPECT_GT(shared.pushesByTwo, 0);
  EXPECT_LT(shared.pushesByTwo, shared.pushes);
  std::string error;
  EXPECT_TRUE(Replay(lv, true, shared.moves, &error)) << error;
  // The search over both players finds no fewer.
  SolveResult exact = SolveMode(lv, true);
  ASSERT_EQ(exact.outcome, SolveResult::kSolved);
  EXPECT_EQ(exact.pushes, alone.pushes);
}

TEST(Solver, BothPlayersPushWhenTheTwoPlayerSolutionMustUseBoth) {
  // One heap two pushes below its goal's column: alone, or with player two idle, player one does it
  // all. Asked for both, each player makes a push and the list still replays to a pass; a committed
  // solution that leaves a player idle is refused by the check against the table.
  Level lv = Parse(
      "########.########\n"
      "########G########\n"
      "######..@..######\n"
      "######.....######\n"
      "######..$..######\n"
      "######.....######\n"
      "######..o..######\n"
      "######.....######\n"
      "#################\n"
      "#################\n");
  for (SolveOptions::TwoPlayers mode : {SolveOptions::kExact, SolveOptions::kShared, SolveOptions::kParked}) {
    SCOPED_TRACE(int(mode));
    SolveOptions o;
    o.twoPlayers = true;
    o.twoPlayerMode = mode;
    o.bothPush = true;
    SolveResult r = Solve(lv, o);
    ASSERT_EQ(r.outcome, SolveResult::kSolved) << r.message;
    int total = 0, byTwo = 0;
    PushesOf(lv, true, r.moves, &total, &byTwo);
    EXPECT_EQ(total, r.pushes);
    EXPECT_GT(byTwo, 0) << r.moves;
    EXPECT_LT(byTwo, total) << r.moves;
    std::string error;
    EXPECT_TRUE(Replay(lv, true, r.moves, &error)) << error;
  }
  // The same level's fewest pushes without the rule: player one makes both.
  SolveResult idle = SolveMode(lv, true);
  ASSERT_EQ(idle.outcome, SolveResult::kSolved);
  Measures m;
  m.number = 1;
  m.heaps = 1;
  m.pushes = 2;
  m.moves = static_cast<int>(std::string("ddduuuuuu").size());
  m.loneBound = LoneHeapBound(lv);
  m.freeCells = FreeCells(lv);
  m.gridHash = GridHash(lv);
  const struct {
    std::string two;
    bool refused;
  } cases[] = {{"dddLUUU", true}, {"ddDDuLDuuuu", false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.two);
    int total = 0, byTwo = 0;
    PushesOf(lv, true, k.two, &total, &byTwo);
    m.twoPushes = total;
    m.twoMoves = static_cast<int>(k.two.size());
    m.twoMovesByTwo = static_cast<int>(
        std::count_if(k.two.begin(), k.two.end(), [](char c) { return c >= 'A' && c <= 'Z'; }));
    Solutions sol;
    sol.one = "ddduuuuuu";
    sol.two = k.two;
    std::vector<std::string> problems = CheckAgainstTable(lv, sol, {{1, m}});
    bool refused = std::find(problems.begin(), problems.end(),
                             "the two-player solution leaves a player without a push") != problems.end();
    EXPECT_EQ(refused, k.refused);
    for (const std::string& p : problems)
      if (p != "the two-player solution leaves a player without a push") ADD_FAILURE() << p;
  }
}

TEST(Levels, ACloudThatWouldHideTheBoardIsRefused) {
  // Level 61's room: the board fills rows 1 to 8; row 9 and the rows below the room are wall.
  Level lv = Parse(
      "########.########\n"
      "########G#.....##\n"
      "########.#.....##\n"
      "########..$....##\n"
      "########o##$#####\n"
      "#######.o*......#\n"
      "#######.+.#$#...#\n"
      "#######...#.....#\n"
      "########..###...#\n"
      "#################\n",
      61);
  const struct {
    const char* object;
    int y;
    double opacity;
    bool hides;
  } cases[] = {
      {"oNuvemMundo4", 177, 1.0, true},             // an opaque cloud over the middle rows
      {"oNuvemMundo4", 177, kCloudOpacity, false},  // the game's own, see-through
      {"oNuvemMundo5", 560, 1.0, false},            // opaque, but only over the wall row and below
      {"oNuvemMundo5", 500, 1.0, true},             // its top reaches into row 8
      {"oMoitaInterna", 177, 1.0, false},           // a prop that stands on the grid never drifts
  };
  for (const auto& k : cases) {
    Prop p;
    p.object = k.object;
    p.x = 300;
    p.y = k.y;
    EXPECT_EQ(DriftHidesBoard(lv, p, k.opacity), k.hides)
        << k.object << " at " << k.y << " drawn " << k.opacity;
  }
  // The level with the game's clouds passes the check.
  lv.props = {Prop{"oNuvemMundo4", 467, 177}, Prop{"oNuvemMundo4", 610, 145}};
  for (const std::string& e : Validate(lv)) EXPECT_EQ(e.find("drifts"), std::string::npos) << e;
}
