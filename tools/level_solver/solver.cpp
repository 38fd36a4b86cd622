#include "solver.h"

#include <algorithm>
#include <cstring>
#include <queue>
#include <vector>

#include "bits.h"

namespace level {
namespace {

constexpr int kMaxHeaps = 8;
constexpr uint8_t kNone = 0xFF;
constexpr int kInf = 1 << 20;

int Opposite(int d) { return d ^ 1; }

struct Board {
  const Level* lv = nullptr;
  Bits walk;  // cells a player may stand on while the gate is shut
  std::array<bool, kCells> live{};
  int goals = 0;
  int goalCell[kMaxHeaps] = {};
  // Pushes a lone heap needs from a cell to each goal (kInf: never).
  std::array<std::array<int, kCells>, kMaxHeaps> dist{};
  int belowExit = CellOf(kExitCol, 0);
};

bool Inside(int cell) { return cell >= 0 && cell < kCells; }

// Backwards from one goal: a heap at z came from p = z - d when a player could stand at p - d.
void PushDistances(const Board& b, int goal, std::array<int, kCells>* out) {
  out->fill(kInf);
  (*out)[goal] = 0;
  std::vector<int> queue{goal};
  for (size_t i = 0; i < queue.size(); ++i) {
    int z = queue[i];
    for (int d = 0; d < 4; ++d) {
      int p = Neighbour(z, Opposite(d));
      if (!Inside(p) || !b.walk.Test(p)) continue;
      int stand = Neighbour(p, Opposite(d));
      if (!Inside(stand) || !b.walk.Test(stand)) continue;
      if ((*out)[p] != kInf) continue;
      (*out)[p] = (*out)[z] + 1;
      queue.push_back(p);
    }
  }
}

Board MakeBoard(const Level& lv) {
  Board b;
  b.lv = &lv;
  for (int c = 0; c < kCells; ++c)
    if (!lv.wall[c] && c != lv.gate) b.walk.Set(c);
  b.live.fill(false);
  for (int c = 0; c < kCells && b.goals < kMaxHeaps; ++c) {
    if (!lv.goal[c] || !b.walk.Test(c)) continue;
    b.goalCell[b.goals] = c;
    PushDistances(b, c, &b.dist[b.goals]);
    for (int x = 0; x < kCells; ++x)
      if (b.dist[b.goals][x] != kInf) b.live[x] = true;
    ++b.goals;
  }
  return b;
}

bool HeapOpen(const Board& b, int cell) { return Inside(cell) && b.walk.Test(cell) && b.live[cell]; }

// The cheapest assignment of heaps to goals (Hungarian method on the push distances); kInf when
// some heap cannot be given a goal of its own.
int Assignment(const Board& b, const uint8_t* heaps) {
  int n = 0;
  while (n < kMaxHeaps && heaps[n] != kNone) ++n;
  if (n == 0) return 0;
  if (n == 1) {
    int best = kInf;
    for (int g = 0; g < b.goals; ++g) best = std::min(best, b.dist[g][heaps[0]]);
    return best;
  }
  const int m = b.goals;
  if (m < n) return kInf;
  // Rows are heaps, columns goals; 1-based as the method is usually written.
  int u[kMaxHeaps + 1] = {}, v[kMaxHeaps + 1] = {}, p[kMaxHeaps + 1] = {}, way[kMaxHeaps + 1] = {};
  for (int i = 1; i <= n; ++i) {
    p[0] = i;
    int j0 = 0;
    int minv[kMaxHeaps + 1];
    bool used[kMaxHeaps + 1];
    for (int j = 0; j <= m; ++j) minv[j] = kInf * 4, used[j] = false;
    do {
      used[j0] = true;
      int i0 = p[j0], delta = kInf * 4, j1 = 0;
      for (int j = 1; j <= m; ++j) {
        if (used[j]) continue;
        int cur = b.dist[j - 1][heaps[i0 - 1]] - u[i0] - v[j];
        if (cur < minv[j]) minv[j] = cur, way[j] = j0;
        if (minv[j] < delta) delta = minv[j], j1 = j;
      }
      for (int j = 0; j <= m; ++j) {
        if (used[j])
          u[p[j]] += delta, v[j] -= delta;
        else
          minv[j] -= delta;
      }
      j0 = j1;
    } while (p[j0] != 0);
    do {
      int j1 = way[j0];
      p[j0] = p[j1];
      j0 = j1;
    } while (j0);
  }
  int total = 0;
  for (int j = 1; j <= m; ++j)
    if (p[j] != 0) {
      int c = b.dist[j - 1][heaps[p[j] - 1]];
      if (c >= kInf) return kInf;
      total += c;
    }
  return total;
}

// A heap that can move on neither axis (a wall, two dead cells, or a heap that is itself stuck on
// that side) stays where it is for good. `stuck` holds the cells taken as walls while the question
// is being asked, so heaps that block each other are seen as stuck together.
bool Frozen(const Board& b, const Bits& heaps, Bits stuck, int cell) {
  stuck.Set(cell);
  auto blockedAlong = [&](int d1, int d2) {
    int a = Neighbour(cell, d1), c = Neighbour(cell, d2);
    auto solid = [&](int x) { return !Inside(x) || !b.walk.Test(x) || stuck.Test(x); };
    if (solid(a) || solid(c)) return true;
    if (!b.live[a] && !b.live[c]) return true;
    if (heaps.Test(a) && Frozen(b, heaps, stuck, a)) return true;
    if (heaps.Test(c) && Frozen(b, heaps, stuck, c)) return true;
    return false;
  };
  return blockedAlong(kLeft, kRight) && blockedAlong(kUp, kDown);
}

// After a push onto `cell`: is that heap, or a heap beside it, now stuck off a goal?
bool FreezeDeadlock(const Board& b, const Bits& heaps, int cell) {
  const Level& lv = *b.lv;
  if (!lv.goal[cell] && Frozen(b, heaps, Bits{}, cell)) return true;
  for (int d = 0; d < 4; ++d) {
    int n = Neighbour(cell, d);
    if (Inside(n) && heaps.Test(n) && !lv.goal[n] && Frozen(b, heaps, Bits{}, n)) return true;
  }
  return false;
}

struct Key {
  uint64_t heaps;
  uint32_t players;  // player one, player two, and which of them has pushed
  bool operator==(const Key& o) const { return heaps == o.heaps && players == o.players; }
};

enum ActionKind : uint8_t { kStart, kP1Push, kP2Step, kP2Push, kFinish };

struct Node {
  uint8_t heaps[kMaxHeaps];
  uint8_t p1, p2;
  uint8_t pushed;  // bit 0 player one has pushed, bit 1 player two (kept only when both must push)
  uint8_t kind, cell, dir;
  uint32_t parent;
  int g;
};

Key KeyOf(const Node& n) {
  uint64_t h = 0;
  for (int i = 0; i < kMaxHeaps; ++i) h = (h << 8) | n.heaps[i];
  return {h, static_cast<uint32_t>(n.pushed) << 16 | static_cast<uint32_t>(n.p1) << 8 | n.p2};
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

bool CoversAll(const Board& b, const uint8_t* heaps) {
  int covered = 0;
  for (int i = 0; i < kMaxHeaps && heaps[i] != kNone; ++i) covered += b.lv->goal[heaps[i]];
  return covered == b.goals;
}

// With the gate open and the heaps still: can a player standing at `from` walk to the exit?
bool ReachesExit(const Board& b, const Bits& heaps, int from) {
  Bits open = b.walk;
  open.Set(b.lv->gate);
  open = open & ~heaps;
  return Flood(from, open).Test(b.belowExit);
}

// Shortest walk from `from` to the nearest cell of `targets` over `open`; appends its moves for the
// given player. False when no target can be reached.
bool AppendWalk(const Bits& open, int from, const Bits& targets, bool playerTwo, std::string* out) {
  if (targets.Test(from)) return true;
  std::array<int, kCells> prev;
  prev.fill(-1);
  std::vector<int> queue{from};
  prev[from] = from;
  int reached = -1;
  for (size_t i = 0; i < queue.size() && reached < 0; ++i)
    for (int d = 0; d < 4 && reached < 0; ++d) {
      int t = Neighbour(queue[i], d);
      if (!Inside(t) || !open.Test(t) || prev[t] >= 0) continue;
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
      if (!Inside(t) || !open.Test(t) || dist[t] >= 0) continue;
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
    SolveResult one = SolveJoint(parked, o);
    effort += one.statesSeen;
    if (one.outcome != SolveResult::kSolved) continue;
    std::string walk;
    AppendWalk(open, spawn, OneCell(order[i]), true, &walk);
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

// Shares the pushes of a one-player solution between both players: each push is made by the player
// with the shorter walk to it; a player in the other's way first steps aside. Empty when it fails.
std::string SharePushes(const Level& lv, const std::string& oneMoves) {
  // The pushes of the one-player solution, as (heap cell, direction).
  std::vector<std::pair<int, int>> pushes;
  {
    State s = StartState(lv, false);
    for (char ch : oneMoves) {
      int d = DirOfMove(ch);
      int t = Neighbour(s.p1, d);
      bool push = std::find(s.heaps.begin(), s.heaps.end(), t) != s.heaps.end();
      if (push) pushes.push_back({t, d});
      if (!Step(lv, &s, 1, d)) return "";
    }
  }
  State s = StartState(lv, true);
  if (s.p2 == kNoCell) return "";
  Board b = MakeBoard(lv);
  std::string moves;
  auto openFor = [&](int who) {
    Bits open = b.walk;
    if (s.gateOpen) open.Set(lv.gate);
    for (int h : s.heaps) open.Clear(h);
    int other = who == 1 ? s.p2 : s.p1;
    open.Clear(other);
    return open;
  };
  auto walkTo = [&](int who, int target, std::string* out) {
    return AppendWalk(openFor(who), who == 1 ? s.p1 : s.p2, OneCell(target), who == 2, out);
  };
  auto apply = [&](int who, const std::string& walk) {
    for (char ch : walk)
      if (!Step(lv, &s, who, DirOfMove(ch))) return false;
    moves += walk;
    return true;
  };
  int last = 2, lastHeapTo = -1, lastDir = -1;
  for (auto [heap, d] : pushes) {
    int stand = Neighbour(heap, Opposite(d)), to = Neighbour(heap, d);
    std::string walk[3];
    bool reach[3] = {false, false, false};
    for (int who = 1; who <= 2; ++who) reach[who] = walkTo(who, stand, &walk[who]);
    // The player who pushed a heap goes on pushing it the same way; a turn or another heap goes to the
    // player who did not push last unless the other is clearly nearer, so both players take part.
    int who = 0;
    if (reach[1] && reach[2]) {
      if (heap == lastHeapTo && d == lastDir)
        who = last;
      else {
        int other = 3 - last;
        who = walk[other].size() <= walk[last].size() + 6 ? other : last;
      }
    } else if (reach[1])
      who = 1;
    else if (reach[2])
      who = 2;
    if (who == 0) {
      // Neither can get there with the other in the way: the nearer one goes, the other steps aside.
      for (int candidate = 1; candidate <= 2 && who == 0; ++candidate) {
        int other = 3 - candidate;
        Bits withoutOther = openFor(candidate);
        withoutOther.Set(other == 1 ? s.p1 : s.p2);
        std::string path;
        if (!AppendWalk(withoutOther, candidate == 1 ? s.p1 : s.p2, OneCell(stand), candidate == 2, &path))
          continue;
        // The cells the walk and the push pass over.
        Bits keepClear = OneCell(stand);
        keepClear.Set(to);
        int c = candidate == 1 ? s.p1 : s.p2;
        for (char ch : path) {
          c = Neighbour(c, DirOfMove(ch));
          keepClear.Set(c);
        }
        Bits aside = openFor(other) & ~keepClear;
        std::string step;
        if (!AppendWalk(openFor(other), other == 1 ? s.p1 : s.p2, aside, other == 2, &step)) continue;
        if (!apply(other, step)) return "";
        who = candidate;
        walk[who].clear();
        if (!walkTo(who, stand, &walk[who])) return "";
      }
      if (who == 0) return "";
    }
    if (to == s.p1 || to == s.p2) {
      int other = 3 - who;
      Bits aside = openFor(other);
      aside.Clear(to);
      aside.Clear(stand);
      std::string step;
      if (!AppendWalk(openFor(other), other == 1 ? s.p1 : s.p2, aside, other == 2, &step) ||
          !apply(other, step))
        return "";
      walk[who].clear();
      if (!walkTo(who, stand, &walk[who])) return "";
    }
    std::string push = walk[who] + static_cast<char>(who == 2 ? kDirChar[d] - 32 : kDirChar[d]);
    if (!apply(who, push)) return "";
    last = who;
    lastHeapTo = to;
    lastDir = d;
  }
  if (!s.gateOpen) return "";
  // Player two leads the way out when it can.
  for (int who = 2; who >= 1; --who) {
    std::string out;
    if (!walkTo(who, b.belowExit, &out)) continue;
    out += who == 2 ? 'U' : 'u';
    if (apply(who, out) && s.passed) return moves;
    return "";
  }
  return "";
}

SolveResult SolveJoint(const Level& lv, const SolveOptions& options) {
  SolveResult result;
  if (lv.player == kNoCell || lv.gate == kNoCell) {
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
  if (b.goals != goals) {
    result.message = "a goal under a wall or the gate";
    return result;
  }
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
  for (size_t i = 0; i < start.heaps.size() && i < size_t(kMaxHeaps); ++i)
    root.heaps[i] = static_cast<uint8_t>(start.heaps[i]);
  root.p2 = start.p2 == kNoCell ? kNone : static_cast<uint8_t>(start.p2);
  {
    Bits blockers = HeapBits(root);
    if (root.p2 != kNone) blockers.Set(root.p2);
    root.p1 = static_cast<uint8_t>(Flood(start.p1, b.walk & ~blockers).Lowest());
  }
  root.kind = kStart;
  root.parent = 0;
  root.g = 0;
  int h0 = Assignment(b, root.heaps);
  if (h0 >= kInf) {
    result.outcome = SolveResult::kNoSolution;
    result.message = "no solution";
    return result;
  }
  nodes.push_back(root);
  visited.Insert(KeyOf(root), 0);
  open.push({h0, 0, 0});

  // Adds a child state; a finishing child (the gate opened and a player can reach the exit) goes to
  // the queue as it is, to be taken when nothing cheaper is left.
  uint32_t finish = Visited::kEmpty;
  const bool bothPush = options.twoPlayers && options.bothPush && root.p2 != kNone;
  auto addChild = [&](const Node& parentNode, uint32_t parentIndex, Node child, int cost, int pushedTo) {
    child.parent = parentIndex;
    child.g = parentNode.g + cost;
    std::sort(child.heaps, child.heaps + kMaxHeaps);
    if (bothPush && cost > 0) child.pushed |= child.kind == kP1Push ? 1 : 2;
    if (CoversAll(b, child.heaps)) {
      // The gate opens with the last goal covered and the heaps stay: a player who has not pushed
      // by then never will.
      if (bothPush && child.pushed != 3) return;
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
    if (seen != Visited::kEmpty && nodes[seen].g <= child.g) return;
    if (pushedTo >= 0 && FreezeDeadlock(b, HeapBits(child), pushedTo)) return;
    int h = Assignment(b, child.heaps);
    if (h >= kInf) return;
    if (seen != Visited::kEmpty) {
      nodes[seen] = child;  // a cheaper way to a state already queued
      open.push({child.g + h, child.g, seen});
      return;
    }
    nodes.push_back(child);
    visited.Insert(k, static_cast<uint32_t>(nodes.size() - 1));
    open.push({child.g + h, child.g, static_cast<uint32_t>(nodes.size() - 1)});
  };

  while (!open.empty()) {
    Entry e = open.top();
    open.pop();
    Node n = nodes[e.index];
    if (e.g != n.g) continue;  // superseded
    if (CoversAll(b, n.heaps)) {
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
    Bits region = Flood(n.p1, b.walk & ~heaps & ~p2bit);

    // Player one's pushes.
    for (int i = 0; i < kMaxHeaps && n.heaps[i] != kNone; ++i) {
      int h = n.heaps[i];
      for (int d = 0; d < 4; ++d) {
        int stand = Neighbour(h, Opposite(d));
        int to = Neighbour(h, d);
        if (!Inside(stand) || !region.Test(stand)) continue;
        if (!HeapOpen(b, to) || heaps.Test(to) || to == n.p2) continue;
        Node c = n;
        c.heaps[i] = static_cast<uint8_t>(to);
        Bits after = heaps;
        after.Clear(h);
        after.Set(to);
        c.p1 = static_cast<uint8_t>(Flood(h, b.walk & ~after & ~p2bit).Lowest());
        c.kind = kP1Push;
        c.cell = static_cast<uint8_t>(h);
        c.dir = static_cast<uint8_t>(d);
        addChild(n, e.index, c, 1, to);
      }
    }
    if (n.p2 == kNone) continue;

    // Player two's steps and pushes. Player one may stand anywhere in its area; where player two's
    // move splits that area, each part is a state of its own.
    for (int d = 0; d < 4; ++d) {
      int t = Neighbour(n.p2, d);
      if (!Inside(t) || !b.walk.Test(t)) continue;
      Node c = n;
      c.dir = static_cast<uint8_t>(d);
      Bits afterHeaps = heaps;
      Bits mustAvoid;  // the cells player one cannot be in for this move
      int cost = 0, pushedTo = -1;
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
        pushedTo = to;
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
        Bits part = Flood(remaining.Lowest(), afterOpen);
        Node child = c;
        child.p1 = static_cast<uint8_t>(part.Lowest());
        addChild(n, e.index, child, cost, pushedTo);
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
      AppendWalk(blockersOf(s, true), s.p1, OneCell(stand), false, &walk);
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
      Bits goalCells = Flood(n.p1, childOpen);
      goalCells.Clear(avoid);
      AppendWalk(blockersOf(s, true), s.p1, goalCells, false, &walk);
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
    bool oneOut = AppendWalk(blockersOf(s, true), s.p1, OneCell(b.belowExit), false, &walk);
    int who = 1;
    if (!oneOut) {
      walk.clear();
      AppendWalk(blockersOf(s, false), s.p2, OneCell(b.belowExit), true, &walk);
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

// Counts the pushes (total, and those of player two) of a move list that replays.
void PushesOf(const Level& lv, bool twoPlayers, const std::string& moves, int* total, int* byTwo,
              int* movesByTwo) {
  if (movesByTwo)
    *movesByTwo = static_cast<int>(
        std::count_if(moves.begin(), moves.end(), [](char c) { return c >= 'A' && c <= 'Z'; }));
  State s = StartState(lv, twoPlayers);
  *total = *byTwo = 0;
  for (char ch : moves) {
    int who = (ch >= 'A' && ch <= 'Z') ? 2 : 1;
    int d = DirOfMove(ch);
    if (d < 0) return;
    int t = Neighbour(who == 1 ? s.p1 : s.p2, d);
    bool push = std::find(s.heaps.begin(), s.heaps.end(), t) != s.heaps.end();
    if (!Step(lv, &s, who, d)) return;
    if (push) {
      ++*total;
      if (who == 2) ++*byTwo;
    }
  }
}

std::array<bool, kCells> LiveHeapCells(const Level& lv) { return MakeBoard(lv).live; }

int CountPushes(const Level& lv, bool twoPlayers, const std::string& moves) {
  int total, byTwo;
  PushesOf(lv, twoPlayers, moves, &total, &byTwo);
  return total;
}

int LoneHeapBound(const Level& lv) {
  Board b = MakeBoard(lv);
  uint8_t heaps[kMaxHeaps];
  std::memset(heaps, kNone, sizeof heaps);
  std::vector<int> sorted = lv.heaps;
  std::sort(sorted.begin(), sorted.end());
  if (sorted.size() > size_t(kMaxHeaps)) return -1;
  for (size_t i = 0; i < sorted.size(); ++i) heaps[i] = static_cast<uint8_t>(sorted[i]);
  int a = Assignment(b, heaps);
  return a >= kInf ? -1 : a;
}

SolveResult Solve(const Level& lv, const SolveOptions& options) {
  SolveResult r;
  if (!options.twoPlayers || options.twoPlayerMode == SolveOptions::kExact) {
    r = SolveJoint(lv, options);
  } else if (options.twoPlayerMode == SolveOptions::kShared) {
    SolveOptions alone = options;
    alone.twoPlayers = false;
    SolveResult one = SolveJoint(lv, alone);
    std::string shared = one.outcome == SolveResult::kSolved ? SharePushes(lv, one.moves) : "";
    if (!shared.empty() && Replay(lv, true, shared, nullptr)) {
      r = one;
      r.moves = shared;
      r.moveCount = static_cast<int>(shared.size());
      r.fewestPushes = false;
    } else {
      SolveOptions parked = options;
      parked.twoPlayerMode = SolveOptions::kParked;
      r = Solve(lv, parked);
      r.statesSeen += one.statesSeen;
    }
  } else {
    SolveResult parked = SolveWithPlayerTwoParked(lv, options);
    if (parked.outcome == SolveResult::kSolved) {
      r = parked;
    } else {
      r = SolveJoint(lv, options);
      r.statesSeen += parked.statesSeen;
    }
  }
  if (r.outcome == SolveResult::kSolved) {
    int total, byTwo, movesByTwo;
    PushesOf(lv, options.twoPlayers, r.moves, &total, &byTwo, &movesByTwo);
    r.pushesByTwo = byTwo;
    r.movesByTwo = movesByTwo;
    // A shared or parked solution that leaves a player without a push: the search over both.
    if (options.twoPlayers && options.bothPush && options.twoPlayerMode != SolveOptions::kExact &&
        (byTwo == 0 || byTwo == total)) {
      SolveOptions exact = options;
      exact.twoPlayerMode = SolveOptions::kExact;
      uint64_t effort = r.statesSeen;
      r = Solve(lv, exact);
      r.statesSeen += effort;
    }
  }
  return r;
}

}  // namespace level
