// The level solver: finds a solution with the fewest pushes for player one alone, or for both players
// with player two spawned as the game spawns it, or proves that none exists.
//
// The search is over pushes (see SolveOptions for two players). Walking is folded away: player one stands for every cell it can reach
// without pushing (the state keeps one cell of that area), so a state is the heaps, player one's
// area and player two's exact cell. Player two's steps cost nothing, its pushes and player one's
// cost one. A* with the sum of each heap's push distance to its nearest goal, and cells from which a
// heap can never reach a goal are never pushed into.
#pragma once
#include <cstdint>
#include <string>

#include "level.h"

namespace level {

struct SolveOptions {
  bool twoPlayers = false;
  // Two players: by default player two first walks to the nearest cell where it stays out of player
  // one's way (player one then solves alone around it), which proves the level quickly; the search
  // over both players together runs only when no such cell works, or always with this set, and then
  // the solution has the fewest pushes.
  bool exactTwoPlayers = false;
  uint64_t maxStates = 20'000'000;  // the search gives up (unknown) past this many states
};

struct SolveResult {
  enum Outcome { kSolved, kNoSolution, kGaveUp, kInvalid } outcome = kInvalid;
  std::string moves;       // u d l r player one, U D L R player two
  int pushes = 0;
  bool fewestPushes = false;  // false: a solution, not proven the shortest
  int moveCount = 0;
  uint64_t statesSeen = 0;  // search effort
  std::string message;
};

SolveResult Solve(const Level& lv, const SolveOptions& options);

// Cells from which a lone heap can be pushed onto some goal (the others are dead squares).
std::array<bool, kCells> LiveHeapCells(const Level& lv);

}  // namespace level
