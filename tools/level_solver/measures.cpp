#include "measures.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <sstream>

#include "solver.h"

namespace level {
namespace {

template <typename T>
T Median(std::vector<T> v) {
  if (v.empty()) return T{};
  std::sort(v.begin(), v.end());
  return v[(v.size() - 1) / 2];  // the lower middle of an even count
}

std::vector<const Measures*> WorldRows(const std::map<int, Measures>& table, int world) {
  std::vector<const Measures*> rows;
  for (const auto& [n, m] : table)
    if (WorldOf(n) == world) rows.push_back(&m);
  return rows;
}

}  // namespace

int FreeCells(const Level& lv) {
  int count = 0;
  for (int c = 0; c < kCells; ++c) {
    int col = ColOf(c), row = RowOf(c);
    if (!lv.wall[c] && c != lv.gate && col >= 1 && col <= 15 && row >= 1 && row <= 8 &&
        !(col == kExitCol && row < RowOf(lv.gate)))
      ++count;
  }
  return count;
}

uint64_t GridHash(const Level& lv) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (unsigned char ch : FormatGrid(lv)) {
    h ^= ch;
    h *= 1099511628211ull;
  }
  return h;
}

std::string FormatMeasure(const Measures& m) {
  char line[256];
  std::snprintf(line, sizeof line, "%3d %d %3d %4d %3d %10" PRIu64 " %3d %3d %4d %3d %4d %s %016" PRIx64,
                m.number, m.heaps, m.pushes, m.moves, m.loneBound, m.states, m.freeCells, m.twoPushes,
                m.twoMoves, m.twoByPlayerTwo, m.twoMovesByTwo, m.twoProved ? "proved" : "shared", m.gridHash);
  return line;
}

std::string FormatMeasures(const std::map<int, Measures>& table) {
  std::string out =
      "# Written by kq_level_solver --write; do not edit. One level a line:\n"
      "# level heaps pushes moves lone-heap-bound search-states free-cells two-player-pushes "
      "two-player-moves\n"
      "# pushes-by-player-two moves-by-player-two proved|shared grid-hash\n";
  for (const auto& [n, m] : table) out += FormatMeasure(m) + "\n";
  return out;
}

bool ParseMeasures(const std::string& text, std::map<int, Measures>* table, std::string* error) {
  std::istringstream in(text);
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    if (line.empty() || line[0] == '#') continue;
    Measures m;
    char proved[16] = {};
    if (std::sscanf(line.c_str(), "%d %d %d %d %d %" SCNu64 " %d %d %d %d %d %15s %" SCNx64, &m.number,
                    &m.heaps, &m.pushes, &m.moves, &m.loneBound, &m.states, &m.freeCells, &m.twoPushes,
                    &m.twoMoves, &m.twoByPlayerTwo, &m.twoMovesByTwo, proved, &m.gridHash) != 13 ||
        m.number < 1 || m.number > 100) {
      if (error) *error = "line " + std::to_string(lineNo) + ": not a line of measures";
      return false;
    }
    m.twoProved = std::string(proved) == "proved";
    (*table)[m.number] = m;
  }
  return true;
}

std::vector<std::string> CheckAgainstTable(const Level& lv, const Solutions& sol,
                                           const std::map<int, Measures>& table) {
  std::vector<std::string> out;
  auto it = table.find(lv.number);
  if (it == table.end()) return {"not in the table of measures"};
  const Measures& m = it->second;
  if (m.gridHash != GridHash(lv))
    out.push_back("the table of measures belongs to another grid (run kq_level_solver --write)");
  std::string error;
  if (!Replay(lv, false, sol.one, &error))
    out.push_back("the one-player solution fails: " + error);
  else if (CountPushes(lv, false, sol.one) != m.pushes || static_cast<int>(sol.one.size()) != m.moves)
    out.push_back("the one-player solution's pushes or moves differ from the table");
  if (!Replay(lv, true, sol.two, &error))
    out.push_back("the two-player solution fails: " + error);
  else if (CountPushes(lv, true, sol.two) != m.twoPushes || static_cast<int>(sol.two.size()) != m.twoMoves ||
           std::count_if(sol.two.begin(), sol.two.end(), [](char c) { return c >= 'A' && c <= 'Z'; }) !=
               m.twoMovesByTwo)
    out.push_back("the two-player solution's pushes or moves differ from the table");
  if (m.twoPushes > m.pushes) out.push_back("the two-player solution needs more pushes than one player");
  int total = 0, byTwo = 0;
  PushesOf(lv, true, sol.two, &total, &byTwo);
  if (byTwo == 0 || byTwo == total) out.push_back("the two-player solution leaves a player without a push");
  if (LoneHeapBound(lv) != m.loneBound) out.push_back("the lone-heap bound differs from the table");
  if (FreeCells(lv) != m.freeCells) out.push_back("the free cells differ from the table");
  if (static_cast<int>(lv.heaps.size()) != m.heaps) out.push_back("the heaps differ from the table");
  return out;
}

std::vector<std::string> CheckDifficultyRules(const std::map<int, Measures>& table) {
  std::vector<std::string> out;
  for (int n = 1; n <= 100; ++n)
    if (!table.count(n)) out.push_back("level " + std::to_string(n) + " is not in the table");
  if (!out.empty()) return out;
  auto pushes = [&](int n) { return table.at(n).pushes; };
  // World 1 teaches: small levels first.
  for (int n = 1; n <= 5; ++n)
    if (table.at(n).heaps > 2) out.push_back("level " + std::to_string(n) + " has more than two heaps");
  // The heaps get in each other's way from world 2 on.
  int interacting = 0;
  for (int n = 21; n <= 100; ++n) interacting += table.at(n).Interacts();
  if (interacting * 100 < 60 * 80)
    out.push_back("the heaps interact in " + std::to_string(interacting) +
                  " of the 80 levels of worlds 2-5 (60% wanted)");
  int median[6] = {};
  for (int w = 1; w <= 5; ++w) {
    std::vector<int> p;
    for (const Measures* m : WorldRows(table, w)) p.push_back(m->pushes);
    median[w] = Median(p);
  }
  for (int w = 2; w <= 5; ++w) {
    int firstLevel = (w - 1) * 20 + 1;
    if (pushes(firstLevel) < median[w - 1])
      out.push_back("level " + std::to_string(firstLevel) + " (" + std::to_string(pushes(firstLevel)) +
                    " pushes) opens world " + std::to_string(w) + " below the middle of world " +
                    std::to_string(w - 1) + " (" + std::to_string(median[w - 1]) + ")");
    if (median[w] <= median[w - 1])
      out.push_back("world " + std::to_string(w) + "'s middle is not above world " + std::to_string(w - 1) +
                    "'s");
  }
  if (median[5] < 40)
    out.push_back("world 5's middle is " + std::to_string(median[5]) + " pushes (40 wanted)");
  const Measures& last = table.at(100);
  if (last.pushes < 80)
    out.push_back("level 100 takes " + std::to_string(last.pushes) + " pushes (80 wanted)");
  for (int n = 1; n < 100; ++n) {
    const Measures& m = table.at(n);
    if (m.pushes >= last.pushes)
      out.push_back("level " + std::to_string(n) + " takes as many pushes as level 100");
    if (m.states >= last.states)
      out.push_back("level " + std::to_string(n) + " takes as much search as level 100");
  }
  for (const auto& [n, m] : table) {
    // Rooms and corridors: at most 70 of the play area's 120 cells are floor from world 2 on.
    if (n > 20 && m.freeCells > 70)
      out.push_back("level " + std::to_string(n) + " is an open field (" + std::to_string(m.freeCells) +
                    " free cells)");
    // The two-player solution uses both players.
    if (m.twoMovesByTwo == 0 || m.twoMovesByTwo == m.twoMoves)
      out.push_back("level " + std::to_string(n) +
                    ": one player makes every move of the two-player solution");
  }
  return out;
}

std::string WorldTable(const std::map<int, Measures>& table) {
  std::string out =
      "| world | levels | heaps | fewest pushes: median (range) | moves: median | heaps interact | "
      "search states: median | search states: most |\n"
      "|---|---|---|---|---|---|---|---|\n";
  for (int w = 1; w <= 5; ++w) {
    std::vector<const Measures*> rows = WorldRows(table, w);
    if (rows.empty()) continue;
    std::vector<int> pushes, moves, heaps;
    std::vector<uint64_t> states;
    int interact = 0;
    for (const Measures* m : rows) {
      pushes.push_back(m->pushes);
      moves.push_back(m->moves);
      heaps.push_back(m->heaps);
      states.push_back(m->states);
      interact += m->Interacts();
    }
    char line[320];
    std::snprintf(line, sizeof line,
                  "| %d %s | %d-%d | %d-%d | %d (%d-%d) | %d | %d of %zu | %" PRIu64 " | %" PRIu64 " |\n", w,
                  WorldName(w), (w - 1) * 20 + 1, w * 20, *std::min_element(heaps.begin(), heaps.end()),
                  *std::max_element(heaps.begin(), heaps.end()), Median(pushes),
                  *std::min_element(pushes.begin(), pushes.end()),
                  *std::max_element(pushes.begin(), pushes.end()), Median(moves), interact, rows.size(),
                  Median(states), *std::max_element(states.begin(), states.end()));
    out += line;
  }
  return out;
}

std::string LevelTable(const std::map<int, Measures>& table) {
  std::string out =
      "| level | heaps | fewest pushes | moves | lone-heap bound | interact | search states | free cells | "
      "two players: pushes (by player two) |\n"
      "|---|---|---|---|---|---|---|---|---|\n";
  for (const auto& [n, m] : table) {
    char line[256];
    std::snprintf(line, sizeof line, "| %d | %d | %d | %d | %d | %s | %" PRIu64 " | %d | %d (%d)%s |\n", n,
                  m.heaps, m.pushes, m.moves, m.loneBound, m.Interacts() ? "yes" : "no", m.states,
                  m.freeCells, m.twoPushes, m.twoByPlayerTwo, m.twoProved ? "" : "*");
    out += line;
  }
  return out;
}

}  // namespace level
