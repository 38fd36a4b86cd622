// kq_level_gen: drafts levels for authoring. For each level it builds rooms from the level's world
// (its walls, props and size of puzzle), places heaps by pulling them backwards from their goals,
// keeps the drafts that the solver proves for one and two players, and writes the draft whose
// solution length is nearest the level's place on the difficulty ramp. The output is a text file a
// person edits like any other level; the generator is only a starting point.
//
//   kq_level_gen FOLDER [FIRST [LAST]]
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <unordered_set>
#include <string>
#include <vector>

#include "level_files.h"
#include "solver.h"

using namespace level;

namespace {

struct Plan {
  int heaps;
  int pulls;          // random backward steps that spread the heaps
  double wallDensity; // interior single walls, for worlds that can draw them
  double targetPushes;
};

// Levels with the gate one row lower.
bool LowerGate(int n) { return n == 27 || n == 53 || n == 88; }

Plan PlanOf(int n) {
  Plan p;
  int w = WorldOf(n);
  int inWorld = (n - 1) % 20;  // 0-19
  static const int kHeaps[5][2] = {{1, 3}, {2, 4}, {3, 4}, {3, 5}, {4, 5}};
  p.heaps = kHeaps[w - 1][0] + (kHeaps[w - 1][1] - kHeaps[w - 1][0] + 1) * inWorld / 20;
  if (n <= 3) p.heaps = 1;
  p.pulls = 30 + 12 * n;
  p.wallDensity = 0.08 + 0.02 * w;
  // The ramp: each world starts a little above where the one before ended (open rooms, without
  // interior walls, reach fewer pushes, which the fourth world's targets allow for); level 100 takes
  // the longest draft found.
  static const double kStart[5] = {3, 10, 15, 19, 24}, kSlope[5] = {0.5, 0.35, 0.35, 0.35, 0.5};
  p.targetPushes = kStart[w - 1] + kSlope[w - 1] * inWorld;
  if (w == 4) p.heaps = std::min(5, p.heaps + 1);
  if (n == 100) p.targetPushes = 42;
  return p;
}

bool Has(const std::string& list, const char* word) { return (" " + list + " ").find(std::string(" ") + word + " ") != std::string::npos; }

void SetWallBlock(Level* lv, int col, int row, int cols, int rows) {
  for (int r = row; r < row + rows; ++r)
    for (int c = col; c < col + cols; ++c)
      if (c >= 0 && c < kCols && r >= 0 && r < kRows) lv->wall[CellOf(c, r)] = true;
}

bool Reserved(int col, int row, int gateRow) {
  // Keep the gate's cell, the cells around it and the column below it free of props.
  if (col >= 7 && col <= 9 && row <= gateRow + 1) return true;
  return false;
}

std::string SceneryOf(int n);

// Builds the walls and the props of a room.
bool BuildRoom(int n, std::mt19937& rng, Level* lv) {
  const Plan plan = PlanOf(n);
  const std::string scenery = SceneryOf(n);
  lv->number = n;
  lv->wall.fill(false);
  lv->goal.fill(false);
  lv->heaps.clear();
  lv->props.clear();
  for (int c = 0; c < kCols; ++c) {
    lv->wall[CellOf(c, 0)] = c != kExitCol;
    lv->wall[CellOf(c, kRows - 1)] = true;
  }
  for (int r = 0; r < kRows; ++r) {
    lv->wall[CellOf(0, r)] = true;
    lv->wall[CellOf(kCols - 1, r)] = true;
  }
  int gateRow = LowerGate(n) ? 2 : 1;
  lv->gate = CellOf(kExitCol, gateRow);
  if (gateRow == 2) {
    lv->wall[CellOf(7, 1)] = lv->wall[CellOf(9, 1)] = true;
  }
  auto rnd = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto blockFree = [&](int col, int row, int cols, int rows) {
    for (int r = row; r < row + rows; ++r)
      for (int c = col; c < col + cols; ++c) {
        if (c < 1 || c > 15 || r < 1 || r > 8) return false;
        if (lv->wall[CellOf(c, r)] || Reserved(c, r, gateRow)) return false;
      }
    return true;
  };
  auto placeBlockProp = [&](const char* object, int cols, int rows, bool mirrorable) {
    for (int tries = 0; tries < 200; ++tries) {
      int col = rnd(1, 15 - cols + 1), row = rnd(1, 8 - rows + 1);
      if (!blockFree(col, row, cols, rows)) continue;
      SetWallBlock(lv, col, row, cols, rows);
      Prop p{object, col * kCellSize, row * kCellSize, 1};
      if (mirrorable && rnd(0, 2) == 0) p.scaleX = -1, p.x += cols * kCellSize;  // mirrored about its left edge
      lv->props.push_back(p);
      return true;
    }
    return false;
  };
  // Props that stand on the grid occupy wall blocks.
  if (Has(scenery, "oCamelo") && !placeBlockProp("oCamelo", 3, 2, true)) return false;
  if (Has(scenery, "oCamelo2") && !placeBlockProp("oCamelo2", 3, 2, false)) return false;
  // The dog and the owl (four cells by a little over three) lean on the top or the bottom wall.
  for (const char* big : {"oCachorrinho", "oCorujinha"}) {
    if (!Has(scenery, big)) continue;
    bool placed = false;
    for (int tries = 0; tries < 200 && !placed; ++tries) {
      int col = rnd(1, 12);
      bool top = rnd(0, 1);
      int row = top ? 1 : 6;
      if (!blockFree(col, row, 4, 3)) continue;
      SetWallBlock(lv, col, row, 4, 3);
      lv->props.push_back({big, col * kCellSize, top ? 0 : 6 * kCellSize, 1});
      placed = true;
    }
    if (!placed) return false;
  }
  // Trees stand above the top wall, out of the play area.
  for (const char* tree : {"oArvorezinha1", "oArvorezinha2"}) {
    if (!Has(scenery, tree)) continue;
    int col;
    do col = rnd(0, 15);
    while (col >= 6 && col <= 9);
    lv->props.push_back({tree, col * kCellSize, -104, 1});
  }
  // Water fills a few interior cells, with ripples on some of them.
  if (Has(scenery, "oAnimaAgua")) {
    int cells = rnd(2, 4), placed = 0;
    for (int tries = 0; tries < 200 && placed < cells; ++tries) {
      int col = rnd(1, 15), row = rnd(2, 8);
      if (!blockFree(col, row, 1, 1)) continue;
      SetWallBlock(lv, col, row, 1, 1);
      lv->props.push_back({"oAnimaAgua", col * kCellSize, row * kCellSize, 1});
      if (Has(scenery, "oAnimaOndinhas") && (placed == 0 || rnd(0, 1)))
        lv->props.push_back({"oAnimaOndinhas", col * kCellSize, row * kCellSize, 1});
      ++placed;
    }
    if (placed == 0) return false;
  }
  // Clouds drift across the sky.
  for (const char* cloud : {"oNuvemMundo4", "oNuvemMundo4Chuva", "oNuvemMundo5", "oNuvemMundo5Chuva"}) {
    if (!Has(scenery, cloud)) continue;
    int count = rnd(1, 2);
    for (int i = 0; i < count; ++i) lv->props.push_back({cloud, rnd(120, 730), rnd(60, 200), 1});
  }
  // Single interior walls where the world has an obstacle to draw them with.
  if (!InteriorObstaclesOf(n).empty()) {
    int want = std::max(3, static_cast<int>(plan.wallDensity * 15 * 8));
    int placed = 0;
    for (int tries = 0; tries < 500 && placed < want; ++tries) {
      int col = rnd(1, 15), row = rnd(1, 8);
      if (!blockFree(col, row, 1, 1)) continue;
      lv->wall[CellOf(col, row)] = true;
      ++placed;
    }
  }
  return true;
}

// Every free cell of the play area is reachable from any other.
bool Connected(const Level& lv) {
  int start = -1, total = 0;
  // With the lower gate, the cell between it and the exit is reached only through the gate.
  const int beyondGate = lv.gate == CellOf(kExitCol, 2) ? CellOf(kExitCol, 1) : -1;
  for (int c = 0; c < kCells; ++c)
    if (!lv.wall[c] && c != lv.gate && c != beyondGate && RowOf(c) >= 1) {
      ++total;
      if (start < 0) start = c;
    }
  std::vector<bool> seen(kCells, false);
  std::vector<int> work{start};
  seen[start] = true;
  int count = 1;
  while (!work.empty()) {
    int cell = work.back();
    work.pop_back();
    for (int d = 0; d < 4; ++d) {
      int t = Neighbour(cell, d);
      if (t < 0 || t >= kCells || seen[t] || lv.wall[t] || t == lv.gate || t == beyondGate || RowOf(t) < 1) continue;
      seen[t] = true;
      ++count;
      work.push_back(t);
    }
  }
  return count == total;
}

// Places goals and pulls the heaps backwards from them.
bool PlaceHeaps(int n, std::mt19937& rng, Level* lv) {
  const Plan plan = PlanOf(n);
  auto rnd = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::vector<int> candidates;
  for (int c = 0; c < kCells; ++c) {
    int col = ColOf(c), row = RowOf(c);
    if (lv->wall[c] || c == lv->gate || col < 2 || col > 14 || row < 2 || row > 7) continue;
    if (col == kExitCol && row <= 3) continue;  // keep the way to the gate open
    candidates.push_back(c);
  }
  if (static_cast<int>(candidates.size()) < plan.heaps + 4) return false;
  std::shuffle(candidates.begin(), candidates.end(), rng);
  std::vector<int> heaps(candidates.begin(), candidates.begin() + plan.heaps);
  for (int h : heaps) lv->goal[h] = true;
  auto isHeap = [&](int c) { return std::find(heaps.begin(), heaps.end(), c) != heaps.end(); };
  auto free = [&](int c) { return c >= 0 && c < kCells && !lv->wall[c] && c != lv->gate && !isHeap(c); };
  int player;
  do player = candidates[rnd(0, static_cast<int>(candidates.size()) - 1)];
  while (!free(player));
  // Backwards play: the player steps away from a heap and drags it along.
  for (int i = 0; i < plan.pulls; ++i) {
    int d = rnd(0, 3);
    int to = Neighbour(player, d);
    if (!free(to)) continue;
    int behind = Neighbour(player, d ^ 1);
    bool pull = behind >= 0 && behind < kCells && isHeap(behind) && rnd(0, 99) < 75;
    if (pull) {
      // Heaps stay in columns 2-14, rows 1-7.
      int col = ColOf(player), row = RowOf(player);
      if (col < 2 || col > 14 || row < 1 || row > 7) pull = false;
    }
    if (pull) *std::find(heaps.begin(), heaps.end(), behind) = player;
    player = to;
  }
  lv->heaps = heaps;
  std::sort(lv->heaps.begin(), lv->heaps.end());
  lv->player = player;
  return !AllGoalsCovered(*lv, lv->heaps);
}


// Places the heaps by searching backwards from the solved room: from heaps on their goals, every
// pull a player can make, breadth first, so the states found last need the most pushes to solve.
// Picks one of the states at `depth` pulls (or the deepest reached).
bool PlaceHeapsFarthest(int n, std::mt19937& rng, Level* lv, int depth) {
  const Plan plan = PlanOf(n);
  auto rnd = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::vector<int> candidates;
  for (int c = 0; c < kCells; ++c) {
    int col = ColOf(c), row = RowOf(c);
    if (lv->wall[c] || c == lv->gate || col < 2 || col > 14 || row < 2 || row > 7) continue;
    if (col == kExitCol && row <= 3) continue;
    candidates.push_back(c);
  }
  if (static_cast<int>(candidates.size()) < plan.heaps + 4) return false;
  std::shuffle(candidates.begin(), candidates.end(), rng);
  std::vector<int> goals(candidates.begin(), candidates.begin() + plan.heaps);
  std::sort(goals.begin(), goals.end());
  for (int g : goals) lv->goal[g] = true;
  struct RState {
    std::vector<int> heaps;
    int player;
  };
  auto open = [&](int c, const std::vector<int>& heaps) {
    return c >= 0 && c < kCells && !lv->wall[c] && c != lv->gate &&
           std::find(heaps.begin(), heaps.end(), c) == heaps.end();
  };
  auto region = [&](int from, const std::vector<int>& heaps) {
    std::vector<int> cells{from};
    std::vector<bool> seen(kCells, false);
    seen[from] = true;
    for (size_t i = 0; i < cells.size(); ++i)
      for (int d = 0; d < 4; ++d) {
        int t = Neighbour(cells[i], d);
        if (!open(t, heaps) || seen[t]) continue;
        seen[t] = true;
        cells.push_back(t);
      }
    return cells;
  };
  auto keyOf = [&](const std::vector<int>& heaps, int rep) {
    std::string k(heaps.begin(), heaps.end());
    k += static_cast<char>(rep);
    return k;
  };
  std::vector<RState> layer;
  std::unordered_set<std::string> seen;
  // The last push ends next to a goal with the player free to walk to the gate: every part of the
  // free space that touches the gate's cell from below or the side.
  for (int c : candidates) {
    if (!open(c, goals)) continue;
    std::vector<int> r = region(c, goals);
    bool nearGate = false;
    for (int cell : r)
      for (int d = 0; d < 4; ++d) nearGate |= Neighbour(cell, d) == lv->gate;
    if (!nearGate) continue;
    int rep = *std::min_element(r.begin(), r.end());
    if (seen.insert(keyOf(goals, rep)).second) layer.push_back({goals, rep});
  }
  std::vector<RState> deepest = layer;
  for (int step = 0; step < depth && !layer.empty() && seen.size() < 150000; ++step) {
    std::vector<RState> next;
    for (const RState& st : layer) {
      std::vector<int> r = region(st.player, st.heaps);
      std::vector<bool> inRegion(kCells, false);
      for (int c : r) inRegion[c] = true;
      for (size_t i = 0; i < st.heaps.size(); ++i)
        for (int d = 0; d < 4; ++d) {
          int stand = Neighbour(st.heaps[i], d);  // the player pulls from here...
          if (stand < 0 || stand >= kCells || !inRegion[stand]) continue;
          int back = Neighbour(stand, d);         // ...stepping back to here
          if (!open(back, st.heaps)) continue;
          int col = ColOf(stand), row = RowOf(stand);
          if (col < 2 || col > 14 || row < 1 || row > 7) continue;
          std::vector<int> heaps = st.heaps;
          heaps[i] = stand;
          std::sort(heaps.begin(), heaps.end());
          if (AllGoalsCovered(*lv, heaps)) continue;  // the gate would have opened here
          std::vector<int> r2 = region(back, heaps);
          int rep = *std::min_element(r2.begin(), r2.end());
          if (seen.insert(keyOf(heaps, rep)).second) next.push_back({heaps, rep});
        }
    }
    if (next.empty()) break;
    // A wide layer is sampled, so the search reaches the depth it is asked for; the solver measures
    // the draft's real length afterwards.
    if (next.size() > 2500) {
      std::shuffle(next.begin(), next.end(), rng);
      next.resize(2500);
    }
    layer.swap(next);
    deepest = layer;
  }
  if (deepest.empty()) return false;
  const RState& pick = deepest[rnd(0, static_cast<int>(deepest.size()) - 1)];
  std::vector<int> r = region(pick.player, pick.heaps);
  lv->heaps = pick.heaps;
  lv->player = r[rnd(0, static_cast<int>(r.size()) - 1)];
  return !AllGoalsCovered(*lv, lv->heaps);
}


// For open rooms (no interior walls): the goals lie together and the heaps start far from them, so
// the length of the level comes from bringing every heap across the room.
bool PlaceHeapsSpread(int n, std::mt19937& rng, Level* lv) {
  const Plan plan = PlanOf(n);
  auto rnd = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto floorCell = [&](int c) { return c >= 0 && c < kCells && !lv->wall[c] && c != lv->gate; };
  int anchor = CellOf(rnd(3, 13), rnd(3, 6));
  if (!floorCell(anchor)) return false;
  std::vector<int> cluster{anchor};
  for (size_t i = 0; i < cluster.size() && static_cast<int>(cluster.size()) < plan.heaps; ++i) {
    int dirs[4] = {0, 1, 2, 3};
    std::shuffle(dirs, dirs + 4, rng);
    for (int d : dirs) {
      int t = Neighbour(cluster[i], d);
      int col = ColOf(t), row = RowOf(t);
      if (!floorCell(t) || col < 3 || col > 13 || row < 2 || row > 6) continue;
      if (col == kExitCol && row <= 3) continue;
      if (std::find(cluster.begin(), cluster.end(), t) != cluster.end()) continue;
      cluster.push_back(t);
      if (static_cast<int>(cluster.size()) == plan.heaps) break;
    }
  }
  if (static_cast<int>(cluster.size()) < plan.heaps) return false;
  for (int g : cluster) lv->goal[g] = true;
  std::array<bool, kCells> live = LiveHeapCells(*lv);
  auto goalDistance = [&](int c) {
    int best = 99;
    for (int g : cluster) best = std::min(best, std::abs(ColOf(c) - ColOf(g)) + std::abs(RowOf(c) - RowOf(g)));
    return best;
  };
  std::vector<int> heaps;
  for (int tries = 0; tries < 400 && static_cast<int>(heaps.size()) < plan.heaps; ++tries) {
    int c = CellOf(rnd(2, 14), rnd(2, 7));
    if (!floorCell(c) || !live[c] || lv->goal[c] || goalDistance(c) < 3) continue;
    if (ColOf(c) == kExitCol && RowOf(c) <= 3) continue;
    bool crowded = false;
    for (int h : heaps) crowded |= std::abs(ColOf(h) - ColOf(c)) + std::abs(RowOf(h) - RowOf(c)) < 2;
    if (crowded) continue;
    heaps.push_back(c);
  }
  if (static_cast<int>(heaps.size()) < plan.heaps) return false;
  std::sort(heaps.begin(), heaps.end());
  lv->heaps = heaps;
  for (int tries = 0; tries < 100; ++tries) {
    int c = CellOf(rnd(1, 15), rnd(1, 8));
    if (floorCell(c) && !lv->goal[c] && std::find(heaps.begin(), heaps.end(), c) == heaps.end()) {
      lv->player = c;
      return true;
    }
  }
  return false;
}

std::string g_scenery[101];

std::string SceneryOf(int n) { return g_scenery[n]; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: kq_level_gen FOLDER [FIRST [LAST]]\n");
    return 2;
  }
  std::string folder = argv[1];
  int first = argc > 2 ? std::atoi(argv[2]) : 1, last = argc > 3 ? std::atoi(argv[3]) : 100;
  // Each level's dressing comes from a probe level the validator describes.
  for (int n = 1; n <= 100; ++n) {
    Level probe;
    probe.number = n;
    for (const std::string& e : Validate(probe)) {
      const std::string key = "the level's props must be exactly: ";
      if (e.rfind(key, 0) == 0) g_scenery[n] = e.substr(key.size()) == "none" ? "" : e.substr(key.size());
      if (e.rfind("sun rays must be '", 0) == 0) probe.sunRays = e.substr(18, e.size() - 19);
      if (e.rfind("rain must be '", 0) == 0) probe.rain = e.substr(14, e.size() - 15);
    }
    for (const std::string& o : InteriorObstaclesOf(n)) (void)o;
    if (n >= first && n <= last) {
      Plan plan = PlanOf(n);
      Level best;
      double bestScore = 1e9;
      SolveResult bestOne;
      int attempts = 0;
      const char* attemptsEnv = std::getenv("KQ_GEN_ATTEMPTS");
      const int maxAttempts = attemptsEnv ? std::atoi(attemptsEnv) : n == 100 ? 60 : n <= 20 ? 70 : 24;
      for (int seed = 0; seed < 4000 && attempts < maxAttempts; ++seed) {
        // Close enough to the ramp: stop looking.
        if (n != 100 && WorldOf(n) != 5 && attempts >= 8 && bestScore < 0.5) break;
        std::mt19937 rng(static_cast<uint32_t>(n * 100003 + seed));
        Level lv;
        int depth = static_cast<int>(std::lround(plan.targetPushes)) + (seed % 3) - 1;
        bool farthest = n > 30 || seed % 2 == 0;
        if (!BuildRoom(n, rng, &lv) || !Connected(lv)) continue;
        const bool open = InteriorObstaclesOf(n).empty() && n > 3;
        bool placed = open ? PlaceHeapsSpread(n, rng, &lv)
                           : farthest ? PlaceHeapsFarthest(n, rng, &lv, depth) : PlaceHeaps(n, rng, &lv);
        if (!placed) continue;
        lv.sunRays = probe.sunRays;
        lv.rain = probe.rain;
        if (!Validate(lv).empty()) continue;
        ++attempts;
        SolveOptions o;
        o.maxStates = 150000;
        SolveResult one = Solve(lv, o);
        if (one.outcome != SolveResult::kSolved) continue;
        o.twoPlayers = true;
        SolveResult two = Solve(lv, o);
        if (std::getenv("KQ_GEN_VERBOSE"))
          std::fprintf(stderr, "  seed %d: %s %d pushes %llu states; two %d pushes %llu states\n", seed,
                       farthest ? "farthest" : "random", one.pushes, static_cast<unsigned long long>(one.statesSeen),
                       two.pushes, static_cast<unsigned long long>(two.statesSeen));
        if (two.outcome != SolveResult::kSolved) continue;
        // Near the ramp's target, and with as much walking-around-heaps as possible per push.
        // The last world also looks for drafts that take the solver the most search.
        const double effortWeight = WorldOf(n) == 5 ? 0.6 : 0.02;
        double score = std::fabs(one.pushes - plan.targetPushes) - effortWeight * std::log1p(static_cast<double>(one.statesSeen));
        if (n == 100) score = -one.pushes - 0.05 * std::log1p(static_cast<double>(one.statesSeen));
        if (score < bestScore) {
          bestScore = score;
          best = lv;
          bestOne = one;
        }
      }
      if (bestScore == 1e9) {
        std::printf("level %d: no draft\n", n);
        continue;
      }
      WriteTextFile(folder + "/" + LevelFileName(n), FormatLevel(best));
      std::printf("level %3d: %d heaps, %d pushes, %d moves, %llu states\n", n, static_cast<int>(best.heaps.size()),
                  bestOne.pushes, bestOne.moveCount, static_cast<unsigned long long>(bestOne.statesSeen));
      std::fflush(stdout);
    }
  }
  return 0;
}
