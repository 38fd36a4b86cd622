// The level solver: finds a solution with the fewest pushes for player one alone, or a solution for
// both players with player two spawned as the game spawns it, or proves that none exists.
//
// The search is over pushes. Walking is folded away: a player stands for every cell it can reach
// without pushing (the state keeps one cell of that area), so a state is the heaps, player one's
// area and player two's exact cell. Player two's steps cost nothing, pushes cost one. A* with the
// cheapest assignment of heaps to goals (each heap's own push distance to the goal it is given) as
// the lower bound; cells from which a heap can never reach a goal are never pushed into, and a push
// that freezes a heap off its goal (walls and frozen heaps on both axes) is cut.
#pragma once
#include <cstdint>
#include <string>

#include "level.h"

namespace level {

struct SolveOptions {
  bool twoPlayers = false;
  // How two players are solved:
  //  kParked: player two walks to the nearest cell where it stays out of player one's way and player
  //           one solves alone around it (a quick proof; the search over both runs when no cell works);
  //  kShared: the fewest-pushes solution for player one alone, its pushes shared out between the two
  //           players (each push made by whichever player reaches it first), else as kParked;
  //  kExact:  the search over both players together; the solution has the fewest pushes.
  enum TwoPlayers { kParked, kShared, kExact } twoPlayerMode = kParked;
  // Two players: only a solution in which each player pushes at least once (the levels' own
  // two-player solutions; a mode whose solution leaves one player idle falls back to the search over
  // both players).
  bool bothPush = false;
  uint64_t maxStates = 20'000'000;  // the search gives up (unknown) past this many states
};

struct SolveResult {
  enum Outcome { kSolved, kNoSolution, kGaveUp, kInvalid } outcome = kInvalid;
  std::string moves;  // u d l r player one, U D L R player two
  int pushes = 0;
  bool fewestPushes = false;  // false: a solution, not proven the shortest
  int moveCount = 0;
  int pushesByTwo = 0;      // of `pushes`, those player two makes
  int movesByTwo = 0;       // of the moves, player two's
  uint64_t statesSeen = 0;  // search effort: states taken from the queue
  std::string message;
};

SolveResult Solve(const Level& lv, const SolveOptions& options);

// The pushes of a move list (either player).
int CountPushes(const Level& lv, bool twoPlayers, const std::string& moves);
// The pushes of a move list in total and those of player two (of a list that replays; counted up
// to where it fails otherwise), and player two's moves when asked.
void PushesOf(const Level& lv, bool twoPlayers, const std::string& moves, int* total, int* byTwo,
              int* movesByTwo = nullptr);

// The fewest pushes the heaps would need if each were alone in the room: the cheapest assignment of
// heaps to goals by each heap's own push distance. -1 when some heap can reach no goal. A level whose
// fewest pushes exceed this bound makes its heaps get in each other's way.
int LoneHeapBound(const Level& lv);

// Cells from which a lone heap can be pushed onto some goal (the others are dead squares).
std::array<bool, kCells> LiveHeapCells(const Level& lv);

}  // namespace level
