// The solver's measures of the hundred levels: one line per level in content/levels/measures.txt,
// written by `kq_level_solver --write` (which does the heavy solving) and read by the content tests
// and `--check`, which only replay the committed solutions against it and check the difficulty rules.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "level.h"
#include "level_files.h"

namespace level {

constexpr const char* kMeasuresFile = "measures.txt";

struct Measures {
  int number = 0;
  int heaps = 0;
  int pushes = 0;       // fewest pushes, one player
  int moves = 0;        // moves of that solution
  int loneBound = 0;    // pushes if every heap were alone (LoneHeapBound)
  uint64_t states = 0;  // search effort: states the solver took to prove the fewest pushes
  int freeCells = 0;    // floor cells of the play area
  int twoPushes = 0;    // the two-player solution: pushes, moves, pushes by player two
  int twoMoves = 0;
  int twoByPlayerTwo = 0;  // pushes
  int twoMovesByTwo = 0;   // moves
  bool twoProved = false;  // the two-player pushes are proven the fewest
  uint64_t gridHash = 0;   // the grid the measures belong to
  bool Interacts() const { return pushes > loneBound; }
};

int FreeCells(const Level& lv);
uint64_t GridHash(const Level& lv);

std::string FormatMeasure(const Measures& m);
std::string FormatMeasures(const std::map<int, Measures>& table);
bool ParseMeasures(const std::string& text, std::map<int, Measures>* table, std::string* error);

// The committed solutions against the table: both replay to a pass with the pushes and moves the
// table states, and the table belongs to this grid. Empty when all holds.
std::vector<std::string> CheckAgainstTable(const Level& lv, const Solutions& sol,
                                           const std::map<int, Measures>& table);

// The difficulty rules over the whole table (every level present; world 1 opens with small levels;
// the heaps interact in at least 60% of worlds 2-5; each world opens at least as hard as the middle of
// the one before; level 100 the hardest by pushes and by search; the middle of world 5 at least 40
// pushes and level 100 at least 80; rooms and corridors rather than open fields; both players move in
// the two-player solutions: both players move). Empty when all hold.
std::vector<std::string> CheckDifficultyRules(const std::map<int, Measures>& table);

// Per world: the median and range of the fewest pushes, the median moves, the share of levels whose
// heaps interact, and the median and largest search effort; Markdown.
std::string WorldTable(const std::map<int, Measures>& table);
// Every level's line; Markdown.
std::string LevelTable(const std::map<int, Measures>& table);

}  // namespace level
