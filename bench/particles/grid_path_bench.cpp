// Grid path finding on a 200 x 200 grid with 30% of its cells forbidden at random, over 20 fixed
// start and goal pairs far apart, with and without diagonal moves:
//   BM_GridSearch      the runner's breadth-first wave and backtrack (Motion_GridSearch);
//   BM_GridPath        the same through Motion_GridPath, the route written into a path asset;
//   BM_PlainAStar      a plain A* on the same grid with the same moves (unit steps, diagonals only
//                      past two free cells) and the matching heuristic (Chebyshev, Manhattan).
// Without diagonals both give shortest routes, and set-up checks that the lengths agree. With them the
// wave takes a diagonal only past two cells it has not marked yet, so its routes may be a little
// longer than A*'s shortest ones; counter steps is the mean route length over the 20 pairs.
#include <algorithm>
#include <cstdlib>
#include <queue>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "assets/path.h"
#include "motion/motion_grid.h"

namespace {

constexpr int32_t kSide = 200;

struct Setup {
  int32_t grid = -1;
  std::vector<std::pair<int32_t, int32_t>> pairs;  // start and goal cells
};

// A plain A*: the open set in a binary heap, g scores in an array; unit step costs.
int32_t AStar(const CGrid& g, int32_t start, int32_t goal, bool diagonal, std::vector<int32_t>* gscore,
              std::vector<uint8_t>* closed) {
  const int32_t V = g.vcells, H = g.hcells;
  const int32_t gx = goal / V, gy = goal % V;
  auto h = [&](int32_t c) {
    int32_t dx = std::abs(c / V - gx), dy = std::abs(c % V - gy);
    return diagonal ? std::max(dx, dy) : dx + dy;
  };
  std::fill(gscore->begin(), gscore->end(), INT32_MAX);
  std::fill(closed->begin(), closed->end(), 0);
  using Item = std::pair<int32_t, int32_t>;  // f, cell
  std::priority_queue<Item, std::vector<Item>, std::greater<Item>> open;
  (*gscore)[size_t(start)] = 0;
  open.push({h(start), start});
  const int32_t* cells = g.cells.data();
  auto free = [&](int32_t x, int32_t y) {
    return x >= 0 && x < H && y >= 0 && y < V && cells[x * V + y] == 0;
  };
  while (!open.empty()) {
    int32_t c = open.top().second;
    open.pop();
    if ((*closed)[size_t(c)]) continue;
    if (c == goal) return (*gscore)[size_t(c)];
    (*closed)[size_t(c)] = 1;
    int32_t x = c / V, y = c % V, next = (*gscore)[size_t(c)] + 1;
    auto relax = [&](int32_t nx, int32_t ny) {
      int32_t n = nx * V + ny;
      if (next < (*gscore)[size_t(n)]) {
        (*gscore)[size_t(n)] = next;
        open.push({next + h(n), n});
      }
    };
    bool l = free(x - 1, y), r = free(x + 1, y), u = free(x, y - 1), d = free(x, y + 1);
    if (l) relax(x - 1, y);
    if (r) relax(x + 1, y);
    if (u) relax(x, y - 1);
    if (d) relax(x, y + 1);
    if (diagonal) {
      if (l && d && free(x - 1, y + 1)) relax(x - 1, y + 1);
      if (l && u && free(x - 1, y - 1)) relax(x - 1, y - 1);
      if (r && d && free(x + 1, y + 1)) relax(x + 1, y + 1);
      if (r && u && free(x + 1, y - 1)) relax(x + 1, y - 1);
    }
  }
  return -1;
}

const Setup& TheGrid() {
  static Setup s = [] {
    Setup out;
    out.grid = Motion_GridCreate(0, 0, kSide, kSide, 10, 10);
    std::mt19937 rng(42);
    std::uniform_int_distribution<int32_t> cell(0, kSide - 1);
    std::uniform_real_distribution<double> coin(0, 1);
    for (int32_t x = 0; x < kSide; x++)
      for (int32_t y = 0; y < kSide; y++)
        if (coin(rng) < 0.3) Motion_GridAddCell(out.grid, x, y);
    const CGrid* g = Motion_GridGet(out.grid);
    std::vector<int32_t> gs(g->cells.size());
    std::vector<uint8_t> closed(g->cells.size());
    // Pairs at least 150 cells apart on both axes that are connected without diagonals.
    while (out.pairs.size() < 20) {
      int32_t sx = cell(rng) % 25, sy = cell(rng) % 25, ex = kSide - 1 - cell(rng) % 25,
              ey = kSide - 1 - cell(rng) % 25;
      if (out.pairs.size() % 2) std::swap(sy, ey);
      int32_t s = sx * kSide + sy, e = ex * kSide + ey;
      if (g->cells[size_t(s)] || g->cells[size_t(e)]) continue;
      if (AStar(*g, s, e, false, &gs, &closed) < 0) continue;
      out.pairs.push_back({s, e});
    }
    return out;
  }();
  return s;
}

int32_t PlainLength(const Setup& s, size_t i, bool diagonal) {
  static std::vector<int32_t> gs;
  static std::vector<uint8_t> closed;
  const CGrid* g = Motion_GridGet(s.grid);
  gs.resize(g->cells.size());
  closed.resize(g->cells.size());
  return AStar(*g, s.pairs[i].first, s.pairs[i].second, diagonal, &gs, &closed);
}

void BM_GridSearch(benchmark::State& state) {
  const Setup& s = TheGrid();
  bool diagonal = state.range(0) != 0;
  CGrid* g = const_cast<CGrid*>(Motion_GridGet(s.grid));
  int64_t steps = 0, searches = 0;
  for (size_t i = 0; i < s.pairs.size(); i++) {
    int32_t length = int32_t(Motion_GridSearch(g, s.pairs[i].first, s.pairs[i].second, diagonal).size()) - 1;
    int32_t shortest = PlainLength(s, i, diagonal);
    if (length < shortest || (!diagonal && length != shortest)) state.SkipWithError("route lengths disagree");
    steps += length;
  }
  for (auto _ : state) {
    size_t i = size_t(searches++ % int64_t(s.pairs.size()));
    std::vector<int32_t> route = Motion_GridSearch(g, s.pairs[i].first, s.pairs[i].second, diagonal);
    benchmark::DoNotOptimize(route.data());
  }
  state.counters["steps"] = double(steps) / double(s.pairs.size());
}

void BM_GridPath(benchmark::State& state) {
  const Setup& s = TheGrid();
  bool diagonal = state.range(0) != 0;
  int32_t path = Path_Add();
  int64_t searches = 0;
  for (auto _ : state) {
    size_t i = size_t(searches++ % int64_t(s.pairs.size()));
    int32_t a = s.pairs[i].first, b = s.pairs[i].second;
    bool ok = Motion_GridPath(s.grid, path, (a / kSide) * 10 + 5, (a % kSide) * 10 + 5, (b / kSide) * 10 + 5,
                              (b % kSide) * 10 + 5, diagonal);
    if (!ok) state.SkipWithError("no path");
  }
  Path_Delete(path);
}

void BM_PlainAStar(benchmark::State& state) {
  const Setup& s = TheGrid();
  bool diagonal = state.range(0) != 0;
  int64_t steps = 0, searches = 0;
  for (size_t i = 0; i < s.pairs.size(); i++) steps += PlainLength(s, i, diagonal);
  for (auto _ : state) {
    size_t i = size_t(searches++ % int64_t(s.pairs.size()));
    benchmark::DoNotOptimize(PlainLength(s, i, diagonal));
  }
  state.counters["steps"] = double(steps) / double(s.pairs.size());
}

BENCHMARK(BM_GridSearch)->ArgName("diagonal")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GridPath)->ArgName("diagonal")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainAStar)->ArgName("diagonal")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
