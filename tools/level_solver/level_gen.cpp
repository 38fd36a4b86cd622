// kq_level_gen: drafts levels for authoring. For each level it builds rooms and corridors from the
// level's world (its props stand on wall blocks), puts the goals in, and searches backwards from
// the solved room, breadth first over pulls, so every state found carries its exact fewest pushes;
// it keeps a start from the deepest layers that fits the level's place on the difficulty ramp, and
// checks it forwards with the solver for one and two players. The output is a text file a person
// edits like any other level; the generator is only a starting point.
//
//   kq_level_gen FOLDER FIRST [LAST] [--attempts N] [--seed S] [--states N] [--target P] [--heaps H]
//                [--avoid OTHERFOLDER] [--effort-below N] [--free LO HI] [--improve [--fixed-goals]
//                [--keep-floor "C,R C,R..."]] [--player C,R]
//
// With --improve, the level already in FOLDER is the start: each attempt changes one cell of its room
// (a wall opened or closed, or a goal moved) and keeps the change when the backward search goes
// deeper; a deeper room's start is checked and written as usual.
//
// A level file already in FOLDER is kept unless the new draft is better for the ramp. With --avoid,
// drafts that differ from any level of OTHERFOLDER in fewer than 16 cells are refused; with
// --effort-below, drafts the solver needs N states or more for.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bits.h"
#include "level_files.h"
#include "solver.h"

using namespace level;

namespace {

struct Plan {
  int heaps = 1;
  int target = 5;                // fewest pushes wanted
  int freeLo = 30, freeHi = 60;  // floor cells of the play area
  int roomsLo = 2, roomsHi = 4;  // rooms carved
  uint64_t maxStates = 3'000'000;
};

// Levels with the gate one row lower.
bool LowerGate(int n) { return n == 27 || n == 53 || n == 88; }

// The difficulty ramp: fewest pushes by level. Each world opens at or above the middle of the world
// before it, climbs through its twenty levels, and level 100 is the longest of all.
int TargetPushes(int n) {
  static const int kStart[5] = {2, 16, 27, 36, 46}, kEnd[5] = {20, 32, 42, 52, 72};
  int w = WorldOf(n), i = (n - 1) % 20;
  if (n == 100) return 86;
  return kStart[w - 1] + (kEnd[w - 1] - kStart[w - 1]) * i / 19;
}

Plan PlanOf(int n) {
  Plan p;
  int w = WorldOf(n), i = (n - 1) % 20;
  static const int kHeapsLo[5] = {1, 3, 3, 4, 5}, kHeapsHi[5] = {3, 4, 5, 6, 7};
  p.heaps = kHeapsLo[w - 1] + (kHeapsHi[w - 1] - kHeapsLo[w - 1] + 1) * i / 20;
  if (n <= 3)
    p.heaps = 1;
  else if (n <= 8)
    p.heaps = 2;
  p.target = TargetPushes(n);
  static const int kFreeLo[5] = {24, 34, 36, 38, 40}, kFreeHi[5] = {60, 62, 64, 66, 70};
  p.freeLo = kFreeLo[w - 1];
  p.freeHi = kFreeHi[w - 1];
  if (n <= 5) p.freeLo = 14, p.freeHi = 40;
  p.roomsLo = w == 1 ? 1 : 2;
  p.roomsHi = w == 1 ? 3 : 5;
  return p;
}

bool Has(const std::vector<std::string>& list, const char* word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

struct Builder {
  int n = 0;
  std::mt19937 rng;
  Level lv;
  std::array<bool, kCells> keepWall{};  // walls props stand on, and the gate's sides
  int gateRow = 1;
  int entrance = 0;  // the cell below the gate

  int Rnd(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
  bool InPlay(int col, int row) const { return col >= 1 && col <= 15 && row >= 1 && row <= 8; }

  // Near the gate: its column down to the entrance and the cells beside it stay as they are.
  bool NearGate(int col, int row) const { return col >= 7 && col <= 9 && row <= gateRow + 1; }

  bool BlockFree(int col, int row, int cols, int rows) const {
    for (int r = row; r < row + rows; ++r)
      for (int c = col; c < col + cols; ++c)
        if (!InPlay(c, r) || keepWall[CellOf(c, r)] || NearGate(c, r)) return false;
    return true;
  }
  void KeepBlock(int col, int row, int cols, int rows) {
    for (int r = row; r < row + rows; ++r)
      for (int c = col; c < col + cols; ++c)
        if (c >= 0 && c < kCols && r >= 0 && r < kRows) keepWall[CellOf(c, r)] = true;
  }

  // The props that stand on the grid claim their wall blocks; clouds drift anywhere.
  bool PlaceProps(const std::vector<std::string>& scenery) {
    auto blockProp = [&](const char* object, int cols, int rows, bool mirrorable) {
      for (int tries = 0; tries < 300; ++tries) {
        int col = Rnd(1, 15 - cols + 1), row = Rnd(1, 8 - rows + 1);
        if (!BlockFree(col, row, cols, rows)) continue;
        KeepBlock(col, row, cols, rows);
        Prop p{object, col * kCellSize, row * kCellSize, 1};
        if (mirrorable && Rnd(0, 2) == 0) p.scaleX = -1, p.x += cols * kCellSize;
        lv.props.push_back(p);
        return true;
      }
      return false;
    };
    if (Has(scenery, "oCamelo") && !blockProp("oCamelo", 3, 2, true)) return false;
    if (Has(scenery, "oCamelo2") && !blockProp("oCamelo2", 3, 2, false)) return false;
    // The dog and the owl (four cells by three) lean on the bottom wall or a side wall.
    for (const char* big : {"oCachorrinho", "oCorujinha"}) {
      if (!Has(scenery, big)) continue;
      bool placed = false;
      for (int tries = 0; tries < 300 && !placed; ++tries) {
        int col = Rnd(0, 2) == 0 ? 1 : Rnd(0, 1) ? 12 : Rnd(1, 12);
        int row = 6;
        if (!BlockFree(col, row, 4, 3)) continue;
        KeepBlock(col, row, 4, 3);
        lv.props.push_back({big, col * kCellSize, row * kCellSize, 1});
        placed = true;
      }
      if (!placed) return false;
    }
    // Trees stand above the top wall, out of the play area.
    for (const char* tree : {"oArvorezinha1", "oArvorezinha2"}) {
      if (!Has(scenery, tree)) continue;
      int col;
      do col = Rnd(0, 15);
      while (col >= 6 && col <= 9);
      lv.props.push_back({tree, col * kCellSize, -104, 1});
    }
    // Water fills a few wall cells, with ripples on some of them.
    if (Has(scenery, "oAnimaAgua")) {
      int cells = Rnd(1, 3), placed = 0;
      for (int tries = 0; tries < 300 && placed < cells; ++tries) {
        int col = Rnd(1, 15), row = Rnd(2, 8);
        if (!BlockFree(col, row, 1, 1)) continue;
        KeepBlock(col, row, 1, 1);
        lv.props.push_back({"oAnimaAgua", col * kCellSize, row * kCellSize, 1});
        if (Has(scenery, "oAnimaOndinhas") && (placed == 0 || Rnd(0, 1)))
          lv.props.push_back({"oAnimaOndinhas", col * kCellSize, row * kCellSize, 1});
        ++placed;
      }
      if (placed == 0) return false;
    }
    for (const char* cloud : {"oNuvemMundo4", "oNuvemMundo4Chuva", "oNuvemMundo5", "oNuvemMundo5Chuva"}) {
      if (!Has(scenery, cloud)) continue;
      int count = Rnd(1, 2);
      for (int i = 0; i < count; ++i) lv.props.push_back({cloud, Rnd(120, 730), Rnd(60, 200), 1});
    }
    return true;
  }

  void Carve(int col, int row) {
    if (!InPlay(col, row)) return;
    int c = CellOf(col, row);
    if (keepWall[c] || c == lv.gate) return;
    if (NearGate(col, row) && c != entrance) return;
    lv.wall[c] = false;
  }

  int FreeCount() const {
    int count = 0;
    for (int c = 0; c < kCells; ++c)
      if (!lv.wall[c] && InPlay(ColOf(c), RowOf(c)) && c != lv.gate) ++count;
    return count;
  }

  // Rooms of two to five cells a side joined by corridors one cell wide; then a few walls are opened
  // or dropped to make loops and pillars.
  bool BuildRoom(const Plan& plan, const std::vector<std::string>& scenery) {
    lv = Level{};
    lv.number = n;
    keepWall.fill(false);
    lv.wall.fill(true);
    gateRow = LowerGate(n) ? 2 : 1;
    lv.gate = CellOf(kExitCol, gateRow);
    lv.wall[lv.gate] = false;
    for (int r = 0; r < gateRow; ++r) lv.wall[CellOf(kExitCol, r)] = false;
    for (int r = 0; r <= gateRow; ++r)
      keepWall[CellOf(kExitCol - 1, r)] = keepWall[CellOf(kExitCol + 1, r)] = true;
    entrance = CellOf(kExitCol, gateRow + 1);
    if (!PlaceProps(scenery)) return false;
    lv.wall[entrance] = false;
    int rooms = Rnd(plan.roomsLo, plan.roomsHi);
    std::vector<std::array<int, 4>> made;  // col, row, w, h
    for (int i = 0; i < rooms * 4 && static_cast<int>(made.size()) < rooms; ++i) {
      int w = Rnd(2, 5), h = Rnd(2, 4);
      int col = Rnd(1, 15 - w + 1), row = Rnd(1, 8 - h + 1);
      for (int r = row; r < row + h; ++r)
        for (int c = col; c < col + w; ++c) Carve(c, r);
      made.push_back({col, row, w, h});
    }
    // Corridors: each room to the entrance or to an earlier room, bending once.
    auto corridor = [&](int c0, int r0, int c1, int r1) {
      bool colFirst = Rnd(0, 1);
      int c = c0, r = r0;
      auto stepTo = [&](int tc, int tr) {
        while (c != tc || r != tr) {
          if (c != tc)
            c += c < tc ? 1 : -1;
          else
            r += r < tr ? 1 : -1;
          Carve(c, r);
        }
      };
      if (colFirst)
        stepTo(c1, r0), stepTo(c1, r1);
      else
        stepTo(c0, r1), stepTo(c1, r1);
    };
    for (size_t i = 0; i < made.size(); ++i) {
      auto [col, row, w, h] = made[i];
      int c0 = Rnd(col, col + w - 1), r0 = Rnd(row, row + h - 1);
      if (i == 0 || Rnd(0, 2) == 0) {
        corridor(c0, r0, ColOf(entrance), RowOf(entrance));
      } else {
        auto [c2, r2, w2, h2] = made[Rnd(0, static_cast<int>(i) - 1)];
        corridor(c0, r0, Rnd(c2, c2 + w2 - 1), Rnd(r2, r2 + h2 - 1));
      }
    }
    // Loops and pillars.
    int openings = Rnd(0, 4);
    for (int i = 0; i < openings; ++i) {
      int col = Rnd(1, 15), row = Rnd(1, 8);
      int c = CellOf(col, row);
      if (!lv.wall[c]) continue;
      int floors = 0;
      for (int d = 0; d < 4; ++d) {
        int t = Neighbour(c, d);
        floors += t >= 0 && t < kCells && !lv.wall[t] && t != lv.gate;
      }
      if (floors >= 2) Carve(col, row);
    }
    int pillars = Rnd(0, 3);
    for (int i = 0; i < pillars; ++i) {
      int col = Rnd(2, 14), row = Rnd(2, 7);
      int c = CellOf(col, row);
      if (lv.wall[c] || c == entrance) continue;
      lv.wall[c] = true;
      if (!Connected()) lv.wall[c] = false;
    }
    int free = FreeCount();
    return free >= plan.freeLo && free <= plan.freeHi && Connected();
  }

  // Every free cell of the play area is reachable from the entrance.
  bool Connected() const {
    Bits open;
    for (int c = 0; c < kCells; ++c)
      if (!lv.wall[c] && c != lv.gate && InPlay(ColOf(c), RowOf(c)) &&
          !(ColOf(c) == kExitCol && RowOf(c) < gateRow))
        open.Set(c);
    return Flood(entrance, open).Count() == open.Count();
  }
};

// ---- the backward search ----

struct RState {
  uint8_t heaps[8];
  uint8_t rep;    // the lowest cell of the player's area
  uint8_t depth;  // pulls from the solved room = fewest pushes to solve
};

struct RKey {
  uint64_t heaps;
  uint8_t rep;
};

RKey KeyOf(const RState& s) {
  uint64_t h = 0;
  for (int i = 0; i < 8; ++i) h = (h << 8) | s.heaps[i];
  return {h, s.rep};
}

class RSet {
 public:
  explicit RSet(const std::vector<RState>* states) : states_(states), slots_(1 << 20, kEmpty) {}
  bool Insert(const RState& s, uint32_t index) {
    RKey k = KeyOf(s);
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    size_t mask = slots_.size() - 1;
    for (size_t i = Hash(k) & mask;; i = (i + 1) & mask) {
      uint32_t v = slots_[i];
      if (v == kEmpty) {
        slots_[i] = index;
        ++count_;
        return true;
      }
      RKey o = KeyOf((*states_)[v]);
      if (o.heaps == k.heaps && o.rep == k.rep) return false;
    }
  }

 private:
  static constexpr uint32_t kEmpty = 0xFFFFFFFFu;
  static size_t Hash(const RKey& k) {
    uint64_t x = k.heaps * 0x9E3779B97F4A7C15ull ^ (uint64_t{k.rep} * 0xC2B2AE3D27D4EB4Full);
    x ^= x >> 31;
    return static_cast<size_t>(x * 0xBF58476D1CE4E5B9ull >> 13);
  }
  void Grow() {
    std::vector<uint32_t> old;
    old.swap(slots_);
    slots_.assign(old.size() * 2, kEmpty);
    size_t mask = slots_.size() - 1;
    for (uint32_t v : old) {
      if (v == kEmpty) continue;
      size_t i = Hash(KeyOf((*states_)[v])) & mask;
      while (slots_[i] != kEmpty) i = (i + 1) & mask;
      slots_[i] = v;
    }
  }
  const std::vector<RState>* states_;
  std::vector<uint32_t> slots_;
  size_t count_ = 0;
};

struct Backward {
  std::vector<RState> states;
  std::vector<uint32_t> layerStart;  // index of each depth's first state
  bool complete = false;
};

Backward SearchBackward(const Level& lv, int heapCount, uint64_t maxStates) {
  Backward out;
  Bits walk;
  for (int c = 0; c < kCells; ++c)
    if (!lv.wall[c] && c != lv.gate) walk.Set(c);
  std::vector<int> goals;
  for (int c = 0; c < kCells; ++c)
    if (lv.goal[c]) goals.push_back(c);
  RSet seen(&out.states);
  RState solved{};
  std::memset(solved.heaps, 0xFF, sizeof solved.heaps);
  for (int i = 0; i < heapCount; ++i) solved.heaps[i] = static_cast<uint8_t>(goals[i]);
  Bits goalBits;
  for (int g : goals) goalBits.Set(g);
  // The last push leaves the player in a part of the floor from which the opened gate leads out.
  Bits free = walk & ~goalBits, withGate = free;
  withGate.Set(lv.gate);
  const int belowExit = CellOf(kExitCol, 0);
  Bits left = free;
  out.layerStart.push_back(0);
  while (left.Any()) {
    Bits part = Flood(left.Lowest(), free);
    left = left & ~part;
    if (!Flood(part.Lowest(), withGate).Test(belowExit)) continue;
    RState s = solved;
    s.rep = static_cast<uint8_t>(part.Lowest());
    s.depth = 0;
    if (seen.Insert(s, static_cast<uint32_t>(out.states.size()))) out.states.push_back(s);
  }
  for (size_t layer = 0; layer < out.layerStart.size(); ++layer) {
    size_t begin = out.layerStart[layer], end = out.states.size();
    if (begin == end) {
      out.layerStart.pop_back();
      out.complete = true;
      break;
    }
    out.layerStart.push_back(static_cast<uint32_t>(end));
    for (size_t i = begin; i < end; ++i) {
      RState s = out.states[i];
      Bits heaps;
      for (int k = 0; k < heapCount; ++k) heaps.Set(s.heaps[k]);
      Bits open = walk & ~heaps;
      Bits region = Flood(s.rep, open);
      for (int k = 0; k < heapCount; ++k) {
        int h = s.heaps[k];
        for (int d = 0; d < 4; ++d) {
          // The player stands at x with the heap beyond it in direction d and steps back to y.
          int x = Neighbour(h, d ^ 1);
          if (x < 0 || x >= kCells || !region.Test(x)) continue;
          int y = Neighbour(x, d ^ 1);
          if (y < 0 || y >= kCells || !open.Test(y)) continue;
          RState t = s;
          t.heaps[k] = static_cast<uint8_t>(x);
          std::sort(t.heaps, t.heaps + heapCount);
          bool allOnGoals = true;
          for (int j = 0; j < heapCount; ++j) allOnGoals &= lv.goal[t.heaps[j]];
          if (allOnGoals) continue;  // the gate would have opened here
          Bits after = heaps;
          after.Clear(h);
          after.Set(x);
          t.rep = static_cast<uint8_t>(Flood(y, walk & ~after).Lowest());
          t.depth = static_cast<uint8_t>(s.depth + 1);
          if (seen.Insert(t, static_cast<uint32_t>(out.states.size()))) out.states.push_back(t);
        }
      }
      if (out.states.size() >= maxStates) {
        // The layer being made is cut short; the states in it still carry their exact depth.
        return out;
      }
    }
  }
  return out;
}

// ---- choosing and checking a draft ----

struct Draft {
  Level lv;
  int pushes = 0, moves = 0, bound = 0, free = 0;
  uint64_t states = 0;
  std::string one, two;
  double score = 1e18;
};

int Difference(const Level& a, const Level& b) {
  std::string ga = FormatGrid(a), gb = FormatGrid(b);
  int d = 0;
  for (size_t i = 0; i < ga.size() && i < gb.size(); ++i) d += ga[i] != gb[i];
  return d;
}

bool HeapArea(int cell) {
  int c = ColOf(cell), r = RowOf(cell);
  return c >= 2 && c <= 14 && r >= 1 && r <= 7;
}

double Score(int n, const Draft& d) {
  const int target = TargetPushes(n);
  double s = std::fabs(d.pushes - target);
  if (d.pushes > d.bound) s -= 1.5;  // the heaps get in each other's way
  s -= (WorldOf(n) >= 4 ? 0.8 : 0.3) * std::log10(1.0 + double(d.states));  // harder to find
  if (n == 100) s = -d.pushes - 3 * std::log10(1.0 + double(d.states));
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(
        stderr,
        "usage: kq_level_gen FOLDER FIRST [LAST] [--attempts N] [--seed S] [--states N] [--target P] "
        "[--heaps H] [--avoid FOLDER]\n");
    return 2;
  }
  std::string folder = argv[1], avoidFolder;
  int first = std::atoi(argv[2]), last = first;
  int attempts = 40, seedBase = 1, targetOverride = 0, heapsOverride = 0, freeLo = 0, freeHi = 0;
  bool improve = false, fixedGoals = false;
  std::vector<int> keepFloor;  // --improve: cells that stay floor
  int fixedPlayer = kNoCell;   // player one starts here
  uint64_t statesOverride = 0, effortCap = 0;
  int argi = 3;
  if (argi < argc && argv[argi][0] != '-') last = std::atoi(argv[argi++]);
  for (; argi < argc; ++argi) {
    std::string a = argv[argi];
    auto next = [&]() { return argi + 1 < argc ? argv[++argi] : "0"; };
    if (a == "--attempts")
      attempts = std::atoi(next());
    else if (a == "--seed")
      seedBase = std::atoi(next());
    else if (a == "--states")
      statesOverride = std::strtoull(next(), nullptr, 10);
    else if (a == "--target")
      targetOverride = std::atoi(next());
    else if (a == "--heaps")
      heapsOverride = std::atoi(next());
    else if (a == "--free") {
      freeLo = std::atoi(next());
      freeHi = std::atoi(next());
    } else if (a == "--avoid")
      avoidFolder = next();
    else if (a == "--effort-below")
      effortCap = std::strtoull(next(), nullptr, 10);
    else if (a == "--improve")
      improve = true;
    else if (a == "--fixed-goals")
      fixedGoals = true;
    else if (a == "--player" || a == "--keep-floor") {
      // "c,r" cells, space separated
      std::string list = next();
      for (size_t at = 0; at < list.size();) {
        int c = 0, r = 0, used = 0;
        if (std::sscanf(list.c_str() + at, " %d,%d%n", &c, &r, &used) != 2) break;
        at += static_cast<size_t>(used);
        if (a == "--player")
          fixedPlayer = CellOf(c, r);
        else
          keepFloor.push_back(CellOf(c, r));
      }
    }
  }
  const bool verbose = std::getenv("KQ_GEN_VERBOSE") != nullptr;
  std::vector<Level> others;
  if (!avoidFolder.empty())
    for (int k = 1; k <= 100; ++k) {
      Level o;
      if (LoadLevel(avoidFolder, k, &o, nullptr)) others.push_back(o);
    }
  for (int n = first; n <= last; ++n) {
    Plan plan = PlanOf(n);
    if (statesOverride) plan.maxStates = statesOverride;
    if (heapsOverride) plan.heaps = heapsOverride;
    if (freeHi) plan.freeLo = freeLo, plan.freeHi = freeHi;
    std::string rays, rain;
    std::vector<std::string> scenery;
    DressingOf(n, &rays, &rain, &scenery);
    Draft best;
    {
      // The level already written, if any, competes with the new drafts.
      Level old;
      std::string text;
      Solutions sol;
      if (LoadLevel(folder, n, &old, nullptr) && Validate(old).empty()) {
        SolveOptions o;
        o.maxStates = plan.maxStates * 4;
        SolveResult r = Solve(old, o);
        if (r.outcome == SolveResult::kSolved) {
          best.lv = old;
          best.pushes = r.pushes;
          best.states = r.statesSeen;
          best.bound = LoneHeapBound(old);
          best.one = r.moves;
          best.score = Score(n, best);
          if (targetOverride) best.score = 1e17;
        }
      }
    }
    uint32_t seed = static_cast<uint32_t>(n * 7919 + seedBase * 104729);
    Level room;  // --improve: the room being improved (walls and goals), and how deep it goes
    int roomDepth = -1;
    if (improve) {
      if (!LoadLevel(folder, n, &room, nullptr)) {
        std::printf("level %3d: nothing to improve\n", n);
        continue;
      }
      room.heaps.clear();
      room.player = kNoCell;
      plan.heaps = 0;
      for (int c = 0; c < kCells; ++c) plan.heaps += room.goal[c];
    }
    for (int attempt = 0, rooms = 0; attempt < attempts && rooms < attempts * 200; ++rooms) {
      Builder b;
      b.n = n;
      b.rng.seed(seed++);
      if (improve) {
        b.lv = room;
        b.gateRow = RowOf(room.gate);
        b.entrance = CellOf(kExitCol, b.gateRow + 1);
        b.keepWall.fill(false);
        for (const Prop& p : room.props)
          for (int cell : PropFootprint(p)) b.keepWall[cell] = true;
        if (roomDepth >= 0) {
          // One change: a wall opened or closed, or a goal moved.
          int col = b.Rnd(1, 15), row = b.Rnd(1, 8), c = CellOf(col, row);
          if (b.NearGate(col, row) || b.keepWall[c] || c == b.entrance) continue;
          if (std::find(keepFloor.begin(), keepFloor.end(), c) != keepFloor.end()) continue;
          if (!fixedGoals && b.Rnd(0, 3) == 0) {
            std::vector<int> goals;
            for (int g = 0; g < kCells; ++g)
              if (b.lv.goal[g]) goals.push_back(g);
            if (b.lv.wall[c] || b.lv.goal[c]) continue;
            b.lv.goal[goals[size_t(b.Rnd(0, static_cast<int>(goals.size()) - 1))]] = false;
            b.lv.goal[c] = true;
          } else {
            if (b.lv.goal[c]) continue;
            b.lv.wall[c] = !b.lv.wall[c];
          }
          int free = b.FreeCount();
          if (!b.Connected() || free < plan.freeLo - 6 || free > plan.freeHi + 6) continue;
        }
      } else if (!b.BuildRoom(plan, scenery)) {
        continue;  // rooms that miss the size are cheap; they do not count
      }
      ++attempt;
      // Goals: on floor cells away from the entrance, often in one room together.
      std::vector<int> cells;
      if (!improve) {
        for (int c = 0; c < kCells; ++c)
          if (!b.lv.wall[c] && c != b.lv.gate && b.InPlay(ColOf(c), RowOf(c)) && c != b.entrance &&
              !(ColOf(c) == kExitCol && RowOf(c) < b.gateRow))
            cells.push_back(c);
        if (static_cast<int>(cells.size()) < plan.heaps * 3) continue;
        std::shuffle(cells.begin(), cells.end(), b.rng);
        std::vector<int> goals;
        if (b.Rnd(0, 1)) {
          goals.push_back(cells[0]);
          for (size_t i = 0; i < goals.size() && static_cast<int>(goals.size()) < plan.heaps; ++i)
            for (int d = 0; d < 4 && static_cast<int>(goals.size()) < plan.heaps; ++d) {
              int t = Neighbour(goals[i], d);
              if (std::find(cells.begin(), cells.end(), t) != cells.end() &&
                  std::find(goals.begin(), goals.end(), t) == goals.end() && b.Rnd(0, 2))
                goals.push_back(t);
            }
        }
        for (size_t i = 0; static_cast<int>(goals.size()) < plan.heaps && i < cells.size(); ++i)
          if (std::find(goals.begin(), goals.end(), cells[i]) == goals.end()) goals.push_back(cells[i]);
        std::sort(goals.begin(), goals.end());
        for (int g : goals) b.lv.goal[g] = true;
      }
      b.lv.sunRays = rays;
      b.lv.rain = rain;

      Backward back = SearchBackward(b.lv, plan.heaps, plan.maxStates);
      if (back.layerStart.size() < 2) continue;
      int maxDepth = static_cast<int>(back.layerStart.size()) - 1;
      if (improve) {
        if (maxDepth <= roomDepth) {
          if (maxDepth == roomDepth) room = b.lv;  // sideways: the search wanders on level ground
          continue;
        }
        room = b.lv;
        roomDepth = maxDepth;
        std::fprintf(stderr, "level %d, attempt %d: the room goes %d deep (%zu states)\n", n, attempt,
                     maxDepth, back.states.size());
      }
      // The deepest layers make the best puzzles; the target's layer when the room goes far deeper.
      int target = targetOverride ? targetOverride : plan.target;
      std::vector<int> depths{maxDepth, maxDepth - 1, maxDepth - 2};
      if (n != 100 && maxDepth > target + 2) depths = {target, target + 1, target - 1};
      depths.erase(std::remove_if(depths.begin(), depths.end(), [](int d) { return d < 1; }), depths.end());
      bool done = false;
      for (int depth : depths) {
        if (done) break;
        size_t begin = back.layerStart[depth];
        size_t end = depth + 1 < static_cast<int>(back.layerStart.size()) ? back.layerStart[depth + 1]
                                                                          : back.states.size();
        std::vector<size_t> picks;
        for (size_t i = begin; i < end; ++i) {
          const RState& s = back.states[i];
          bool ok = true;
          for (int k = 0; k < plan.heaps; ++k) ok &= HeapArea(s.heaps[k]);
          if (ok) picks.push_back(i);
        }
        std::shuffle(picks.begin(), picks.end(), b.rng);
        if (picks.size() > 400) picks.resize(400);
        // The starts whose heaps get most in each other's way first.
        std::vector<std::pair<int, size_t>> ranked;
        for (size_t i : picks) {
          Level probe = b.lv;
          probe.heaps.assign(back.states[i].heaps, back.states[i].heaps + plan.heaps);
          if (fixedPlayer != kNoCell) {
            Bits open;
            for (int c = 0; c < kCells; ++c)
              if (!probe.wall[c] && c != probe.gate) open.Set(c);
            for (int h : probe.heaps) open.Clear(h);
            if (!Flood(back.states[i].rep, open).Test(fixedPlayer)) continue;
          }
          ranked.push_back({LoneHeapBound(probe), i});
        }
        std::stable_sort(ranked.begin(), ranked.end());
        picks.clear();
        for (size_t k = 0; k < ranked.size() && k < 4; ++k) picks.push_back(ranked[k].second);
        for (size_t i : picks) {
          const RState& s = back.states[i];
          Draft d;
          d.lv = b.lv;
          d.lv.heaps.assign(s.heaps, s.heaps + plan.heaps);
          // Player one somewhere in its area with room for player two beside it.
          Bits heaps;
          for (int h : d.lv.heaps) heaps.Set(h);
          Bits walk;
          for (int c = 0; c < kCells; ++c)
            if (!d.lv.wall[c] && c != d.lv.gate) walk.Set(c);
          Bits area = Flood(s.rep, walk & ~heaps);
          std::vector<int> spots;
          for (int c = 0; c < kCells; ++c) {
            if (!area.Test(c) || (fixedPlayer != kNoCell && c != fixedPlayer)) continue;
            d.lv.player = c;
            if (SpawnPlayerTwo(d.lv) != kNoCell) spots.push_back(c);
          }
          if (spots.empty()) continue;
          d.lv.player = spots[b.Rnd(0, static_cast<int>(spots.size()) - 1)];
          if (!Validate(d.lv).empty()) {
            if (verbose)
              for (const std::string& e : Validate(d.lv))
                std::fprintf(stderr, "    invalid: %s\n", e.c_str());
            continue;
          }
          bool tooClose = false;
          for (const Level& o : others) tooClose |= o.number != n && Difference(o, d.lv) < 16;
          if (tooClose) continue;
          SolveOptions o;
          o.maxStates = plan.maxStates * 4;
          SolveResult one = Solve(d.lv, o);
          if (one.outcome != SolveResult::kSolved) {
            if (verbose) std::fprintf(stderr, "    forward: %s\n", one.message.c_str());
            continue;
          }
          if (one.pushes != depth)
            std::fprintf(stderr, "level %d: backward depth %d but forward %d pushes\n", n, depth, one.pushes);
          if (effortCap && one.statesSeen >= effortCap) continue;
          d.pushes = one.pushes;
          d.moves = one.moveCount;
          d.states = one.statesSeen;
          d.bound = LoneHeapBound(d.lv);
          d.one = one.moves;
          d.free = b.FreeCount();
          d.score = Score(n, d);
          if (verbose)
            std::fprintf(stderr,
                         "  attempt %d: max depth %d%s, %zu states; draft %d pushes (bound %d), %llu states, "
                         "score %.2f\n",
                         attempt, maxDepth, back.complete ? "" : "+", back.states.size(), d.pushes, d.bound,
                         static_cast<unsigned long long>(d.states), d.score);
          if (d.score < best.score) {
            best = d;
            // Written as soon as it is the best yet, so a long search can be stopped at any time.
            WriteTextFile(folder + "/" + LevelFileName(n), FormatLevel(best.lv));
            std::fprintf(stderr, "level %d, attempt %d: best so far %d pushes, %llu states\n", n, attempt,
                         d.pushes, static_cast<unsigned long long>(d.states));
          }
          done = true;
          break;
        }
      }
    }
    if (best.score >= 1e17) {
      std::printf("level %3d: no draft\n", n);
      std::fflush(stdout);
      continue;
    }
    WriteTextFile(folder + "/" + LevelFileName(n), FormatLevel(best.lv));
    std::printf("level %3d: %d heaps, %d pushes (target %d, lone bound %d), %d free cells, %llu states\n", n,
                static_cast<int>(best.lv.heaps.size()), best.pushes, TargetPushes(n), best.bound, best.free,
                static_cast<unsigned long long>(best.states));
    std::fflush(stdout);
  }
  return 0;
}
