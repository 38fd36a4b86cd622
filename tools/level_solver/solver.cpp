#include "solver.h"

#include <algorithm>
#include <cstring>
#include <queue>
#include <vector>

namespace level {
namespace {

constexpr int kMaxHeaps = 8;
constexpr uint8_t kNone = 0xFF;
constexpr int kInf = 1 << 20;

// A set of cells as 192 bits (cell i is bit i).
struct Bits {
  uint64_t w[3] = {0, 0, 0};
  void Set(int i) { w[i >> 6] |= uint64_t{1} << (i & 63); }
  void Clear(int i) { w[i >> 6] &= ~(uint64_t{1} << (i & 63)); }
  bool Test(int i) const { return (w[i >> 6] >> (i & 63)) & 1; }
  bool Any() const { return (w[0] | w[1] | w[2]) != 0; }
  int Lowest() const {
    for (int k = 0; k < 3; ++k)
      if (w[k]) return k * 64 + __builtin_ctzll(w[k]);
    return -1;
  }
  Bits operator&(const Bits& o) const { return {{w[0] & o.w[0], w[1] & o.w[1], w[2] & o.w[2]}}; }
  Bits operator|(const Bits& o) const { return {{w[0] | o.w[0], w[1] | o.w[1], w[2] | o.w[2]}}; }
  Bits operator~() const { return {{~w[0], ~w[1], ~w[2]}}; }
  bool operator==(const Bits& o) const { return w[0] == o.w[0] && w[1] == o.w[1] && w[2] == o.w[2]; }
  Bits Shl(int n) const {
    return {{w[0] << n, (w[1] << n) | (w[0] >> (64 - n)), (w[2] << n) | (w[1] >> (64 - n))}};
  }
  Bits Shr(int n) const {
    return {{(w[0] >> n) | (w[1] << (64 - n)), (w[1] >> n) | (w[2] << (64 - n)), w[2] >> n}};
  }
};

struct Board {
  const Level* lv = nullptr;
  Bits walk;          // cells a player may stand on while the gate is shut
  Bits notCol0, notCol16;
  std::array<bool, kCells> live{};
  std::array<int, kCells> heapDist{};
  int belowExit = CellOf(kExitCol, 0);
};

Bits Flood(const Board& b, int seed, const Bits& open) {
  Bits r;
  if (seed < 0 || !open.Test(seed)) return r;
  r.Set(seed);
  for (;;) {
    Bits n = r | (r.Shl(1) & b.notCol0) | (r.Shr(1) & b.notCol16) | r.Shl(kCols) | r.Shr(kCols);
    n = n & open;
    if (n == r) return r;
    r = n;
  }
}

int Opposite(int d) { return d ^ 1; }

bool HeapOpen(const Board& b, int cell) {
  return cell >= 0 && cell < kCells && b.walk.Test(cell) && b.live[cell];
}

void ComputeHeapDistances(Board* b) {
  const Level& lv = *b->lv;
  b->heapDist.fill(kInf);
  std::vector<int> queue;
  for (int c = 0; c < kCells; ++c)
    if (lv.goal[c] && b->walk.Test(c)) {
      b->heapDist[c] = 0;
      queue.push_back(c);
    }
  // Backwards: a heap at z came from p = z - d when the player could stand at p - d.
  for (size_t i = 0; i < queue.size(); ++i) {
    int z = queue[i];
    for (int d = 0; d < 4; ++d) {
      int p = Neighbour(z, Opposite(d));
      if (p < 0 || p >= kCells || !b->walk.Test(p)) continue;
      int stand = Neighbour(p, Opposite(d));
      if (stand < 0 || stand >= kCells || !b->walk.Test(stand)) continue;
      if (b->heapDist[p] != kInf) continue;
      b->heapDist[p] = b->heapDist[z] + 1;
      queue.push_back(p);
    }
  }
  for (int c = 0; c < kCells; ++c) b->live[c] = b->heapDist[c] != kInf;
}

Board MakeBoard(const Level& lv) {
  Board b;
  b.lv = &lv;
  for (int c = 0; c < kCells; ++c) {
    if (!lv.wall[c] && c != lv.gate) b.walk.Set(c);
    if (ColOf(c) != 0) b.notCol0.Set(c);
    if (ColOf(c) != kCols - 1) b.notCol16.Set(c);
  }
  ComputeHeapDistances(&b);
  return b;
}

struct Key {
  uint64_t heaps;
  uint32_t players;
  bool operator==(const Key& o) const { return heaps == o.heaps && players == o.players; }
};

enum ActionKind : uint8_t { kStart, kP1Push, kP2Step, kP2Push, kFinish };

struct Node {
  uint8_t heaps[kMaxHeaps];
  uint8_t p1, p2;
  uint8_t kind, cell, dir;
  uint32_t parent;
  int g;
};

Key KeyOf(const Node& n) {
  uint64_t h = 0;
  for (int i = 0; i < kMaxHeaps; ++i) h = (h << 8) | n.heaps[i];
  return {h, static_cast<uint32_t>(n.p1) << 8 | n.p2};
}

// Open addressing over node indices.
class Visited {
 public:
  explicit Visited(const std::vector<Node>* nodes) : nodes_(nodes), slots_(1 << 16, kEmpty) {}
  // The index of the node with this key, or kEmpty.
  uint32_t Find(const Key& k) const {
    size_t mask = slots_.size() - 1;
    for (size_t i = Hash(k) & mask;; i = (i + 1) & mask) {
      uint32_t s = slots_[i];
      if (s == kEmpty || KeyOf((*nodes_)[s]) == k) return s;
    }
  }
  void Insert(const Key& k, uint32_t index) {
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    Place(k, index);
    ++count_;
  }
  static constexpr uint32_t kEmpty = 0xFFFFFFFFu;

 private:
  static size_t Hash(const Key& k) {
    uint64_t x = k.heaps * 0x9E3779B97F4A7C15ull ^ (uint64_t{k.players} * 0xC2B2AE3D27D4EB4Full);
    x ^= x >> 29;
    return static_cast<size_t>(x * 0xBF58476D1CE4E5B9ull >> 17);
  }
  void Place(const Key& k, uint32_t index) {
    size_t mask = slots_.size() - 1;
    size_t i = Hash(k) & mask;
    while (slots_[i] != kEmpty) i = (i + 1) & mask;
    slots_[i] = index;
  }
  void Grow() {
    std::vector<uint32_t> old;
    old.swap(slots_);
    slots_.assign(old.size() * 2, kEmpty);
    for (uint32_t s : old)
      if (s != kEmpty) Place(KeyOf((*nodes_)[s]), s);
  }
  const std::vector<Node>* nodes_;
  std::vector<uint32_t> slots_;
  size_t count_ = 0;
};

Bits HeapBits(const Node& n) {
  Bits h;
  for (int i = 0; i < kMaxHeaps && n.heaps[i] != kNone; ++i) h.Set(n.heaps[i]);
  return h;
}

int Heuristic(const Board& b, const uint8_t* heaps) {
  int sum = 0;
  for (int i = 0; i < kMaxHeaps && heaps[i] != kNone; ++i) sum += b.heapDist[heaps[i]];
  return sum;
}

bool CoversAll(const Board& b, const uint8_t* heaps, int goals) {
  int covered = 0;
  for (int i = 0; i < kMaxHeaps && heaps[i] != kNone; ++i) covered += b.lv->goal[heaps[i]];
  return covered == goals;
}

// With the gate open and the heaps still: can a player standing at `from` walk to the exit?
bool ReachesExit(const Board& b, const Bits& heaps, int from) {
  Bits open = b.walk | Bits{};
  open.Set(b.lv->gate);
  open = open & ~heaps;
  return Flood(b, from, open).Test(b.belowExit);
}

// Shortest walk from `from` to the nearest cell of `targets` over `open`; appends its moves for the
// given player. False when no target can be reached.
bool AppendWalk(const Board& b, const Bits& open, int from, const Bits& targets, bool playerTwo, std::string* out) {
  if (targets.Test(from)) return true;
  std::array<int, kCells> prev;
  prev.fill(-1);
  std::vector<int> queue{from};
  prev[from] = from;
  int reached = -1;
  for (size_t i = 0; i < queue.size() && reached < 0; ++i)
    for (int d = 0; d < 4 && reached < 0; ++d) {
      int t = Neighbour(queue[i], d);
      if (t < 0 || t >= kCells || !open.Test(t) || prev[t] >= 0) continue;
      prev[t] = queue[i];
      queue.push_back(t);
      if (targets.Test(t)) reached = t;
    }
  if (reached < 0) return false;
  std::string rev;
  for (int c = reached; c != from; c = prev[c]) {
    int p = prev[c];
    for (int d = 0; d < 4; ++d)
      if (Neighbour(p, d) == c) rev += playerTwo ? static_cast<char>(kDirChar[d] - 32) : kDirChar[d];
  }
  out->append(rev.rbegin(), rev.rend());
  return true;
}

Bits One(int cell) {
  Bits r;
  r.Set(cell);
  return r;
}

}  // namespace

std::array<bool, kCells> LiveHeapCells(const Level& lv) { return MakeBoard(lv).live; }

namespace {
SolveResult SolveJoint(const Level& lv, const SolveOptions& options);

// Player two walks to a cell and stays there as if it were a wall while player one solves alone.
SolveResult SolveWithPlayerTwoParked(const Level& lv, const SolveOptions& options) {
  SolveResult none;
  none.outcome = SolveResult::kNoSolution;
  int spawn = SpawnPlayerTwo(lv);
  if (spawn == kNoCell) return none;
  Board b = MakeBoard(lv);
  Bits open = b.walk;
  for (int h : lv.heaps) open.Clear(h);
  open.Clear(lv.player);
  // Nearest cells first.
  std::array<int, kCells> dist;
  dist.fill(-1);
  std::vector<int> order{spawn};
  dist[spawn] = 0;
  for (size_t i = 0; i < order.size(); ++i)
    for (int d = 0; d < 4; ++d) {
      int t = Neighbour(order[i], d);
      if (t < 0 || t >= kCells || !open.Test(t) || dist[t] >= 0) continue;
      dist[t] = dist[order[i]] + 1;
      order.push_back(t);
    }
  uint64_t effort = 0;
  for (size_t i = 0; i < order.size() && i < 16; ++i) {
    Level parked = lv;
    parked.wall[order[i]] = true;
    SolveOptions o = options;
    o.twoPlayers = false;
    o.maxStates = options.maxStates / 2;
    SolveResult one = Solve(parked, o);
    effort += one.statesSeen;
    if (one.outcome != SolveResult::kSolved) continue;
    std::string walk;
    AppendWalk(b, open, spawn, One(order[i]), true, &walk);
    std::string moves = walk + one.moves;
    if (!Replay(lv, true, moves, nullptr)) continue;
    one.moves = moves;
    one.moveCount = static_cast<int>(moves.size());
    one.statesSeen = effort;
    one.fewestPushes = false;
    return one;
  }
  none.statesSeen = effort;
  return none;
}
}  // namespace

SolveResult Solve(const Level& lv, const SolveOptions& options) {
  if (options.twoPlayers && !options.exactTwoPlayers) {
    SolveResult parked = SolveWithPlayerTwoParked(lv, options);
    if (parked.outcome == SolveResult::kSolved) return parked;
    SolveResult joint = SolveJoint(lv, options);
    joint.statesSeen += parked.statesSeen;
    return joint;
  }
  return SolveJoint(lv, options);
}

namespace {
SolveResult SolveJoint(const Level& lv, const SolveOptions& options) {
  SolveResult result;
  if (!Validate(lv).empty() && (lv.player == kNoCell || lv.gate == kNoCell)) {
    result.message = "the level has no player or no gate";
    return result;
  }
  int goals = 0;
  for (int c = 0; c < kCells; ++c) goals += lv.goal[c];
  if (goals == 0 || static_cast<int>(lv.heaps.size()) != goals || goals > kMaxHeaps) {
    result.message = "the solver needs 1-8 heaps and as many goals";
    return result;
  }
  Board b = MakeBoard(lv);
  State start = StartState(lv, options.twoPlayers);
  if (start.gateOpen) {
    result.message = "every goal is covered at the start";
    return result;
  }

  std::vector<Node> nodes;
  nodes.reserve(1 << 16);
  Visited visited(&nodes);
  struct Entry {
    int f, g;
    uint32_t index;
    bool operator<(const Entry& o) const { return f != o.f ? f > o.f : g < o.g; }
  };
  std::priority_queue<Entry> open;

  Node root{};
  std::memset(root.heaps, kNone, sizeof root.heaps);
  for (size_t i = 0; i < start.heaps.size() && i < size_t(kMaxHeaps); ++i) root.heaps[i] = static_cast<uint8_t>(start.heaps[i]);
  root.p2 = start.p2 == kNoCell ? kNone : static_cast<uint8_t>(start.p2);
  {
    Bits blockers = HeapBits(root);
    if (root.p2 != kNone) blockers.Set(root.p2);
    root.p1 = static_cast<uint8_t>(Flood(b, start.p1, b.walk & ~blockers).Lowest());
  }
  root.kind = kStart;
  root.parent = 0;
  root.g = 0;
  nodes.push_back(root);
  visited.Insert(KeyOf(root), 0);
  open.push({Heuristic(b, root.heaps), 0, 0});

  // Adds a child state; a finishing child (the gate opened and a player can reach the exit) goes to
  // the queue as it is, to be taken when nothing cheaper is left.
  uint32_t finish = Visited::kEmpty;
  auto addChild = [&](const Node& parentNode, uint32_t parentIndex, Node child, int cost) {
    child.parent = parentIndex;
    child.g = parentNode.g + cost;
    std::sort(child.heaps, child.heaps + kMaxHeaps);
    if (CoversAll(b, child.heaps, goals)) {
      Bits heaps = HeapBits(child);
      bool p1Exits = ReachesExit(b, heaps, child.p1);
      bool p2Exits = child.p2 != kNone && ReachesExit(b, heaps, child.p2);
      if (!p1Exits && !p2Exits) return;  // the heaps froze away from every way out
      nodes.push_back(child);
      open.push({child.g, child.g, static_cast<uint32_t>(nodes.size() - 1)});
      return;
    }
    Key k = KeyOf(child);
    uint32_t seen = visited.Find(k);
    if (seen != Visited::kEmpty) {
      if (nodes[seen].g <= child.g) return;
      nodes[seen] = child;  // a cheaper way to a state already queued
      open.push({child.g + Heuristic(b, child.heaps), child.g, seen});
      return;
    }
    nodes.push_back(child);
    visited.Insert(k, static_cast<uint32_t>(nodes.size() - 1));
    open.push({child.g + Heuristic(b, child.heaps), child.g, static_cast<uint32_t>(nodes.size() - 1)});
  };

  while (!open.empty()) {
    Entry e = open.top();
    open.pop();
    Node n = nodes[e.index];
    if (e.g != n.g) continue;  // superseded
    if (CoversAll(b, n.heaps, goals)) {
      finish = e.index;
      break;
    }
    if (++result.statesSeen > options.maxStates) {
      result.outcome = SolveResult::kGaveUp;
      result.message = "gave up after " + std::to_string(options.maxStates) + " states";
      return result;
    }
    Bits heaps = HeapBits(n);
    Bits p2bit;
    if (n.p2 != kNone) p2bit.Set(n.p2);
    Bits region = Flood(b, n.p1, b.walk & ~heaps & ~p2bit);

    // Player one's pushes.
    for (int i = 0; i < kMaxHeaps && n.heaps[i] != kNone; ++i) {
      int h = n.heaps[i];
      for (int d = 0; d < 4; ++d) {
        int stand = Neighbour(h, Opposite(d));
        int to = Neighbour(h, d);
        if (stand < 0 || stand >= kCells || !region.Test(stand)) continue;
        if (!HeapOpen(b, to) || heaps.Test(to) || to == n.p2) continue;
        Node c = n;
        c.heaps[i] = static_cast<uint8_t>(to);
        Bits after = heaps;
        after.Clear(h);
        after.Set(to);
        c.p1 = static_cast<uint8_t>(Flood(b, h, b.walk & ~after & ~p2bit).Lowest());
        c.kind = kP1Push;
        c.cell = static_cast<uint8_t>(h);
        c.dir = static_cast<uint8_t>(d);
        addChild(n, e.index, c, 1);
      }
    }
    if (n.p2 == kNone) continue;

    // Player two's steps and pushes. Player one may stand anywhere in its area; where player two's
    // move splits that area, each part is a state of its own.
    for (int d = 0; d < 4; ++d) {
      int t = Neighbour(n.p2, d);
      if (t < 0 || t >= kCells || !b.walk.Test(t)) continue;
      Node c = n;
      c.dir = static_cast<uint8_t>(d);
      Bits afterHeaps = heaps;
      Bits mustAvoid;  // the cells player one cannot be in for this move
      int cost = 0;
      if (heaps.Test(t)) {
        int to = Neighbour(t, d);
        if (!HeapOpen(b, to) || heaps.Test(to)) continue;
        for (int i = 0; i < kMaxHeaps; ++i)
          if (c.heaps[i] == t) c.heaps[i] = static_cast<uint8_t>(to);
        afterHeaps.Clear(t);
        afterHeaps.Set(to);
        mustAvoid.Set(to);
        c.kind = kP2Push;
        cost = 1;
      } else {
        mustAvoid.Set(t);
        c.kind = kP2Step;
      }
      c.p2 = static_cast<uint8_t>(t);
      c.cell = static_cast<uint8_t>(n.p2);
      Bits afterOpen = b.walk & ~afterHeaps;
      afterOpen.Clear(t);
      Bits remaining = region & ~mustAvoid;
      while (remaining.Any()) {
        Bits part = Flood(b, remaining.Lowest(), afterOpen);
        Node child = c;
        child.p1 = static_cast<uint8_t>(part.Lowest());
        addChild(n, e.index, child, cost);
        remaining = remaining & ~part;
      }
    }
  }
  if (finish == Visited::kEmpty) {
    result.outcome = SolveResult::kNoSolution;
    result.message = "no solution";
    return result;
  }

  // Rebuild the moves: player one walks to where each of its pushes starts, and out of player two's
  // way into the part of its area the next state names.
  std::vector<uint32_t> chain;
  for (uint32_t i = finish; i != 0; i = nodes[i].parent) chain.push_back(i);
  std::reverse(chain.begin(), chain.end());
  State s = start;
  std::string moves;
  auto blockersOf = [&](const State& st, bool forPlayerOne) {
    Bits open = b.walk;
    if (st.gateOpen) open.Set(lv.gate);
    for (int h : st.heaps) open.Clear(h);
    int other = forPlayerOne ? st.p2 : st.p1;
    if (other != kNoCell) open.Clear(other);
    return open;
  };
  auto apply = [&](int who, const std::string& walk) {
    for (char ch : walk) Step(lv, &s, who, DirOfMove(ch));
  };
  for (uint32_t idx : chain) {
    const Node& n = nodes[idx];
    std::string walk;
    if (n.kind == kP1Push) {
      int stand = Neighbour(n.cell, Opposite(n.dir));
      AppendWalk(b, blockersOf(s, true), s.p1, One(stand), false, &walk);
      walk += kDirChar[n.dir];
      apply(1, walk);
    } else {
      // Player one moves into the part of its area that the next state keeps, off the cell
      // player two (or the heap it pushes) is about to take.
      int target = Neighbour(s.p2, n.dir);
      int avoid = n.kind == kP2Push ? Neighbour(target, n.dir) : target;
      Bits childOpen = b.walk;
      for (int i = 0; i < kMaxHeaps && n.heaps[i] != kNone; ++i) childOpen.Clear(n.heaps[i]);
      childOpen.Clear(n.p2);
      Bits goalCells = Flood(b, n.p1, childOpen);
      goalCells.Clear(avoid);
      AppendWalk(b, blockersOf(s, true), s.p1, goalCells, false, &walk);
      apply(1, walk);
      std::string two(1, static_cast<char>(kDirChar[n.dir] - 32));
      apply(2, two);
      walk += two;
    }
    moves += walk;
  }
  // The gate is open: whoever can reach the exit walks out.
  {
    std::string walk;
    bool oneOut = AppendWalk(b, blockersOf(s, true), s.p1, One(b.belowExit), false, &walk);
    int who = 1;
    if (!oneOut) {
      walk.clear();
      AppendWalk(b, blockersOf(s, false), s.p2, One(b.belowExit), true, &walk);
      who = 2;
    }
    walk += who == 1 ? 'u' : 'U';
    apply(who, walk);
    moves += walk;
  }
  result.moves = moves;
  result.moveCount = static_cast<int>(moves.size());
  result.pushes = nodes[finish].g;
  std::string error;
  if (!Replay(lv, options.twoPlayers, moves, &error)) {
    result.outcome = SolveResult::kInvalid;
    result.message = "internal: the rebuilt moves do not replay: " + error;
    return result;
  }
  result.outcome = SolveResult::kSolved;
  result.fewestPushes = true;
  return result;
}
}  // namespace

}  // namespace level
