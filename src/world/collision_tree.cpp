#include "world/collision_tree.h"

#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
constexpr int32_t kMax = 6;
constexpr int32_t kMin = 2;
}  // namespace

struct RTreeBranch {
  RTreeRect rect;
  void* child;  // a node above the leaves, an instance in a leaf
  int32_t id;   // the instance's id in a leaf
};

// Each field of the branches in an array of its own: the overlap test reads the four box arrays
// (96 bytes) and nothing else, and a node fills three cache lines.
struct alignas(64) RTreeNode {
  int32_t minX[kMax], minY[kMax], maxX[kMax], maxY[kMax];
  void* child[kMax];  // a node above the leaves, an instance in a leaf
  int32_t id[kMax];   // the instance's id in a leaf
  int32_t count;
  int32_t level;      // 0: leaf
  RTreeNode* parent;  // null at the root
};

static RTreeRect Rect(const RTreeNode* n, int32_t i) { return {n->minX[i], n->minY[i], n->maxX[i], n->maxY[i]}; }

static void SetRect(RTreeNode* n, int32_t i, const RTreeRect& r) {
  n->minX[i] = r.minX;
  n->minY[i] = r.minY;
  n->maxX[i] = r.maxX;
  n->maxY[i] = r.maxY;
}

static RTreeBranch Branch(const RTreeNode* n, int32_t i) { return {Rect(n, i), n->child[i], n->id[i]}; }

static void SetBranch(RTreeNode* n, int32_t i, const RTreeBranch& b) {
  SetRect(n, i, b.rect);
  n->child[i] = b.child;
  n->id[i] = b.id;
}

// Takes the branch out by moving the node's last branch into its place.
static void Unlink(RTreeNode* n, int32_t i) {
  int32_t last = --n->count;
  SetBranch(n, i, Branch(n, last));
}

// Nodes come from blocks of 1,024, so a search walks memory that lies close together; a freed node
// goes on a free list for the next one.
struct RTreeNodeBlock {
  RTreeNodeBlock* next;
  RTreeNode nodes[1024];
};

static RTreeRect Combine(const RTreeRect& a, const RTreeRect& b) {
  return {a.minX < b.minX ? a.minX : b.minX, a.minY < b.minY ? a.minY : b.minY, a.maxX > b.maxX ? a.maxX : b.maxX,
          a.maxY > b.maxY ? a.maxY : b.maxY};
}

static bool Same(const RTreeRect& a, const RTreeRect& b) {
  return a.minX == b.minX && a.minY == b.minY && a.maxX == b.maxX && a.maxY == b.maxY;
}

static double Area(const RTreeRect& r) { return ((double)r.maxX - r.minX) * ((double)r.maxY - r.minY); }

static RTreeRect Cover(const RTreeNode* node) {
  RTreeRect r = Rect(node, 0);
  for (int32_t i = 1; i < node->count; i++) r = Combine(r, Rect(node, i));
  return r;
}

// The node's branches whose box has minX <= minXAtMost, minY <= minYAtMost, maxX >= maxXAtLeast and
// maxY >= maxYAtLeast, one bit each: every slot is tested without a branch per box, and the slots
// past the count masked off. Four compares of four slots each take slots 0 to 3, four more slots 2
// to 5 (every load stays inside its own array).
__attribute__((always_inline)) static inline uint32_t SlotMask(const RTreeNode* node, int32_t minXAtMost,
                                                               int32_t minYAtMost, int32_t maxXAtLeast,
                                                               int32_t maxYAtLeast) {
#if defined(__SSE2__)
  const __m128i loX = _mm_set1_epi32(minXAtMost), loY = _mm_set1_epi32(minYAtMost);
  const __m128i hiX = _mm_set1_epi32(maxXAtLeast), hiY = _mm_set1_epi32(maxYAtLeast);
  auto misses = [&](int32_t from) {
    __m128i minX = _mm_loadu_si128(reinterpret_cast<const __m128i*>(node->minX + from));
    __m128i minY = _mm_loadu_si128(reinterpret_cast<const __m128i*>(node->minY + from));
    __m128i maxX = _mm_loadu_si128(reinterpret_cast<const __m128i*>(node->maxX + from));
    __m128i maxY = _mm_loadu_si128(reinterpret_cast<const __m128i*>(node->maxY + from));
    __m128i miss = _mm_or_si128(_mm_or_si128(_mm_cmpgt_epi32(minX, loX), _mm_cmpgt_epi32(hiX, maxX)),
                                _mm_or_si128(_mm_cmpgt_epi32(minY, loY), _mm_cmpgt_epi32(hiY, maxY)));
    return (uint32_t)_mm_movemask_ps(_mm_castsi128_ps(miss));
  };
  static_assert(kMax == 6, "two groups of four slots cover the node");
  uint32_t missed = misses(0) | (misses(kMax - 4) << (kMax - 4));
  return ~missed & ((1u << node->count) - 1u);
#else
  uint32_t mask = 0;
  for (int32_t i = 0; i < kMax; i++) {
    uint32_t in = (uint32_t)(node->minX[i] <= minXAtMost) & (uint32_t)(maxXAtLeast <= node->maxX[i]) &
                  (uint32_t)(node->minY[i] <= minYAtMost) & (uint32_t)(maxYAtLeast <= node->maxY[i]);
    mask |= in << i;
  }
  return mask & ((1u << node->count) - 1u);
#endif
}

// Which of the node's branches overlap the query. Inlined wherever it is used: a search runs it at
// every node it visits, where a call would cost about as much as the test.
__attribute__((always_inline)) static inline uint32_t OverlapMask(const RTreeNode* node, const RTreeRect& q) {
  return SlotMask(node, q.maxX, q.maxY, q.minX, q.minY);
}

// Which of the node's branches hold the box whole.
static uint32_t HoldMask(const RTreeNode* node, const RTreeRect& q) {
  return SlotMask(node, q.minX, q.minY, q.maxX, q.maxY);
}

// The branch that grows least to take the box (then the smaller one), the first of equals. The
// areas of every slot are worked out first in vector arithmetic (the same double operations, so the
// same results); the choice then runs over the used slots with selects rather than jumps, since
// which branch wins is hard to predict.
//
// Most insertions can skip the arithmetic: a branch that holds the box whole grows by exactly 0 (the
// same operations on the same corners), and when every box in the tree has its min corner at or
// before its max corner (holdingFirst) and the box has some width and height, every other branch
// grows by more than 0: its cover grows in a direction in which the new cover has extent, by at
// least that extent, which the double arithmetic keeps above 0 (past 2^53, where it rounds, each
// extent is above 2^20). So when a branch holds the box the choice is among those alone: the only
// one, or the smallest of them, the first of equals, by the same double areas.
static int32_t ChooseBranch(const RTreeNode* node, const RTreeRect& r, bool holdingFirst) {
  if (holdingFirst) {
    uint32_t holding = HoldMask(node, r);
    if (holding) {
      int32_t best = __builtin_ctz(holding);
      holding &= holding - 1;
      if (!holding) return best;
      double bestArea = ((double)node->maxX[best] - node->minX[best]) * ((double)node->maxY[best] - node->minY[best]);
      for (; holding; holding &= holding - 1) {
        int32_t i = __builtin_ctz(holding);
        double area = ((double)node->maxX[i] - node->minX[i]) * ((double)node->maxY[i] - node->minY[i]);
        if (area < bestArea) {
          best = i;
          bestArea = area;
        }
      }
      return best;
    }
  }
  double area[kMax], grown[kMax];
#if defined(__SSE2__)
  // Two slots at a time. The corners of the combined box are taken as the smaller or larger of the
  // two corners converted to double, which is the converted smaller or larger integer.
  const __m128d rMinX = _mm_set1_pd(r.minX), rMinY = _mm_set1_pd(r.minY);
  const __m128d rMaxX = _mm_set1_pd(r.maxX), rMaxY = _mm_set1_pd(r.maxY);
  static_assert(kMax % 2 == 0, "slots go in pairs");
  for (int32_t i = 0; i < kMax; i += 2) {
    __m128d minX = _mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(node->minX + i)));
    __m128d minY = _mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(node->minY + i)));
    __m128d maxX = _mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(node->maxX + i)));
    __m128d maxY = _mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(node->maxY + i)));
    _mm_storeu_pd(area + i, _mm_mul_pd(_mm_sub_pd(maxX, minX), _mm_sub_pd(maxY, minY)));
    _mm_storeu_pd(grown + i, _mm_mul_pd(_mm_sub_pd(_mm_max_pd(maxX, rMaxX), _mm_min_pd(minX, rMinX)),
                                        _mm_sub_pd(_mm_max_pd(maxY, rMaxY), _mm_min_pd(minY, rMinY))));
  }
#else
  for (int32_t i = 0; i < kMax; i++) {
    int32_t minX = node->minX[i], minY = node->minY[i], maxX = node->maxX[i], maxY = node->maxY[i];
    area[i] = ((double)maxX - minX) * ((double)maxY - minY);
    int32_t cMinX = minX < r.minX ? minX : r.minX, cMinY = minY < r.minY ? minY : r.minY;
    int32_t cMaxX = maxX > r.maxX ? maxX : r.maxX, cMaxY = maxY > r.maxY ? maxY : r.maxY;
    grown[i] = ((double)cMaxX - cMinX) * ((double)cMaxY - cMinY);
  }
#endif
  int32_t best = 0;
  double bestArea = area[0], bestGrowth = grown[0] - area[0];
  for (int32_t i = 1; i < node->count; i++) {
    double growth = grown[i] - area[i];
    bool better = (growth < bestGrowth) | ((growth == bestGrowth) & (area[i] < bestArea));
    best = better ? i : best;
    bestGrowth = better ? growth : bestGrowth;
    bestArea = better ? area[i] : bestArea;
  }
  return best;
}

RTree::RTree() { root = NewNode(0); }

RTree::~RTree() {
  while (blocks) {
    RTreeNodeBlock* next = blocks->next;
    free(blocks);
    blocks = next;
  }
  free(homes);
  free(frontier[0]);
  free(frontier[1]);
}

RTreeNode* RTree::NewNode(int32_t level) {
  if (!freeNodes) {
    if (blockUsed == 1024 || !blocks) {
      RTreeNodeBlock* b = static_cast<RTreeNodeBlock*>(aligned_alloc(alignof(RTreeNodeBlock), sizeof(RTreeNodeBlock)));
      if (!b) abort();
      b->next = blocks;
      blocks = b;
      blockUsed = 0;
    }
    freeNodes = &blocks->nodes[blockUsed++];
    freeNodes->parent = nullptr;
  }
  RTreeNode* n = freeNodes;
  freeNodes = n->parent;
  memset(n, 0, sizeof *n);
  n->level = level;
  return n;
}

// The free list runs through the parent links.
void RTree::FreeNode(RTreeNode* node) {
  node->parent = freeNodes;
  freeNodes = node;
}

// ---------------------------------------------------------------------------------------------
// Where each address lives: the leaf that holds its entry while it has exactly one, so a removal
// goes straight to it instead of descending every branch its box overlaps. Open addressing, linear
// probing, deletion by shifting back.

static uint32_t HashAddress(const void* p) {
  uint64_t v = (uint64_t)(uintptr_t)p;
  v ^= v >> 29;
  v *= 0xbf58476d1ce4e5b9ull;
  return (uint32_t)(v >> 32);
}

RTree::Home* RTree::FindHome(const void* address) const {
  if (!homes) return nullptr;
  for (uint32_t h = HashAddress(address) & homeMask;; h = (h + 1) & homeMask) {
    if (!homes[h].address) return nullptr;
    if (homes[h].address == address) return &homes[h];
  }
}

static void PrefetchNode(const RTreeNode* node) {
  const char* at = reinterpret_cast<const char*>(node);
  for (size_t offset = 0; offset < sizeof(RTreeNode); offset += 64) __builtin_prefetch(at + offset);
}

void RTree::Prefetch(const void* address, int32_t stage) const {
  if (!homes) return;
  if (stage == 0) {
    __builtin_prefetch(&homes[HashAddress(address) & homeMask]);
    return;
  }
  const Home* home = FindHome(address);
  if (!home || home->entries != 1) return;
  const RTreeNode* node = home->leaf;
  for (int32_t up = 1; up < stage && node; up++) node = node->parent;
  if (node) PrefetchNode(node);
}

RTree::Home* RTree::AddHome(const void* address) {
  if (Home* found = FindHome(address)) return found;
  if (!homes || (homeUsed + 1) * 2 > homeMask + 1) {
    Home* old = homes;
    uint32_t oldSize = old ? homeMask + 1 : 0;
    uint32_t size = oldSize ? oldSize * 2 : 256;
    homes = static_cast<Home*>(calloc(size, sizeof(Home)));
    if (!homes) abort();
    homeMask = size - 1;
    for (uint32_t i = 0; i < oldSize; i++)
      if (old[i].address) {
        uint32_t h = HashAddress(old[i].address) & homeMask;
        while (homes[h].address) h = (h + 1) & homeMask;
        homes[h] = old[i];
      }
    free(old);
  }
  uint32_t h = HashAddress(address) & homeMask;
  while (homes[h].address) h = (h + 1) & homeMask;
  homes[h] = {address, nullptr, 0};
  homeUsed++;
  return &homes[h];
}

void RTree::DropHome(Home* home) {
  uint32_t hole = (uint32_t)(home - homes);
  homes[hole].address = nullptr;
  homeUsed--;
  // Shift back every following key whose probe run passes the hole.
  for (uint32_t h = (hole + 1) & homeMask; homes[h].address; h = (h + 1) & homeMask) {
    uint32_t want = HashAddress(homes[h].address) & homeMask;
    if (((h - want) & homeMask) >= ((h - hole) & homeMask)) {
      homes[hole] = homes[h];
      homes[h].address = nullptr;
      hole = h;
    }
  }
}

// After a branch was written at index i of the node: its child learns where it now is.
void RTree::Place(RTreeNode* node, int32_t i) {
  void* child = node->child[i];
  if (node->level > 0) {
    static_cast<RTreeNode*>(child)->parent = node;
  } else if (Home* home = FindHome(child)) {
    home->leaf = node;
  }
}

int32_t RTree::Height() const { return root ? root->level : 0; }

void RTree::Insert(const RTreeRect& rect, CInstance* instance, int32_t id) {
  if (rect.minX > rect.maxX || rect.minY > rect.maxY) properBoxes = false;
  AddHome(instance)->entries++;
  InsertAt(rect, instance, id, 0);
  count++;
}

// Down from the root, the chosen branch at each level; the branch goes in at its level; back up,
// each box on the way widens to take it, or, below a node that split, becomes its node's cover and
// the new sibling joins the node above (which may split in turn). A split root gets a new root.
void RTree::InsertAt(const RTreeRect& rect, void* child, int32_t id, int32_t level) {
  RTreeNode* path[64];
  int32_t chosen[64];
  int32_t depth = 0;
  RTreeNode* node = root;
  const bool holdingFirst = properBoxes && rect.maxX > rect.minX && rect.maxY > rect.minY;
  while (node->level > level) {
    int32_t best = ChooseBranch(node, rect, holdingFirst);
    path[depth] = node;
    chosen[depth++] = best;
    node = static_cast<RTreeNode*>(node->child[best]);
  }
  RTreeNode* split = nullptr;
  if (node->count < kMax) {
    SetBranch(node, node->count, {rect, child, id});
    Place(node, node->count++);
  } else {
    Split(node, rect, child, id, &split);
  }
  while (depth > 0) {
    RTreeNode* up = path[--depth];
    int32_t best = chosen[depth];
    if (!split) {
      // Each box is its node's exact cover, so a box that already holds the new one has every box
      // above it holding it too: the widening ends there.
      RTreeRect before = Rect(up, best), after = Combine(before, rect);
      if (Same(before, after)) break;
      SetRect(up, best, after);
      continue;
    }
    SetRect(up, best, Cover(node));
    RTreeRect siblingRect = Cover(split);
    if (up->count < kMax) {
      SetBranch(up, up->count, {siblingRect, split, 0});
      Place(up, up->count++);
      split = nullptr;
    } else {
      RTreeNode* upSplit = nullptr;
      Split(up, siblingRect, split, 0, &upSplit);
      split = upSplit;
    }
    node = up;
  }
  if (split) {
    RTreeNode* top = NewNode(root->level + 1);
    SetBranch(top, 0, {Cover(root), root, 0});
    SetBranch(top, 1, {Cover(split), split, 0});
    top->count = 2;
    root->parent = top;
    split->parent = top;
    root = top;
  }
}

// Quadratic split of a full node and one more branch into the node and a new sibling.
void RTree::Split(RTreeNode* node, const RTreeRect& rect, void* child, int32_t id, RTreeNode** split) {
  RTreeBranch all[kMax + 1];
  for (int32_t i = 0; i < kMax; i++) all[i] = Branch(node, i);
  all[kMax] = {rect, child, id};
  const int32_t n = kMax + 1;
  int32_t group[kMax + 1];
  for (int32_t i = 0; i < n; i++) group[i] = -1;
  // Seeds: the pair whose cover wastes the most area.
  int32_t s0 = 0, s1 = 1;
  double worst = -1e300;
  for (int32_t i = 0; i < n; i++)
    for (int32_t j = i + 1; j < n; j++) {
      double waste = Area(Combine(all[i].rect, all[j].rect)) - Area(all[i].rect) - Area(all[j].rect);
      if (waste > worst) {
        worst = waste;
        s0 = i;
        s1 = j;
      }
    }
  int32_t counts[2] = {1, 1};
  RTreeRect covers[2] = {all[s0].rect, all[s1].rect};
  group[s0] = 0;
  group[s1] = 1;
  int32_t left = n - 2;
  const int32_t most = n - kMin;
  while (left > 0 && counts[0] < most && counts[1] < most) {
    int32_t pick = -1, pickGroup = 0;
    double pickDiff = -1;
    for (int32_t i = 0; i < n; i++) {
      if (group[i] >= 0) continue;
      double g0 = Area(Combine(covers[0], all[i].rect)) - Area(covers[0]);
      double g1 = Area(Combine(covers[1], all[i].rect)) - Area(covers[1]);
      double diff = g0 > g1 ? g0 - g1 : g1 - g0;
      int32_t preferred = g1 < g0 ? 1 : 0;
      if (diff > pickDiff || (diff == pickDiff && counts[preferred] < counts[pickGroup])) {
        pick = i;
        pickDiff = diff;
        pickGroup = preferred;
      }
    }
    group[pick] = pickGroup;
    counts[pickGroup]++;
    covers[pickGroup] = Combine(covers[pickGroup], all[pick].rect);
    left--;
  }
  int32_t rest = counts[0] >= most ? 1 : 0;
  for (int32_t i = 0; i < n; i++)
    if (group[i] < 0) group[i] = rest;
  RTreeNode* sibling = NewNode(node->level);
  node->count = 0;
  for (int32_t i = 0; i < n; i++) {
    RTreeNode* to = group[i] == 0 ? node : sibling;
    SetBranch(to, to->count, all[i]);
    Place(to, to->count++);
  }
  *split = sibling;
}

bool RTree::RemoveRec(RTreeNode* node, const RTreeRect& rect, CInstance* instance, RTreeNode** reinsert,
                      int32_t* reinsertCount) {
  if (node->level == 0) {
    for (int32_t i = 0; i < node->count; i++)
      if (node->child[i] == instance) {
        Unlink(node, i);
        return true;
      }
    return false;
  }
  for (uint32_t mask = OverlapMask(node, rect); mask; mask &= mask - 1) {
    int32_t i = __builtin_ctz(mask);
    RTreeNode* sub = static_cast<RTreeNode*>(node->child[i]);
    if (!RemoveRec(sub, rect, instance, reinsert, reinsertCount)) continue;
    if (sub->count < kMin) {
      reinsert[(*reinsertCount)++] = sub;
      Unlink(node, i);
    } else {
      SetRect(node, i, Cover(sub));
    }
    return true;
  }
  return false;
}

static bool Overlaps(const RTreeRect& a, const RTreeRect& b) {
  return a.minX <= b.maxX && b.minX <= a.maxX && a.minY <= b.maxY && b.minY <= a.maxY;
}


// Whether the descent under rect reaches the leaf: it enters every branch whose box overlaps rect.
static bool Reaches(const RTreeNode* leaf, const RTreeRect& rect) {
  for (const RTreeNode* node = leaf; node->parent; node = node->parent) {
    const RTreeNode* up = node->parent;
    int32_t i = 0;
    while (up->child[i] != node) i++;
    RTreeRect r = Rect(up, i);
    if (!(r.minX <= rect.maxX && rect.minX <= r.maxX && r.minY <= rect.maxY && rect.minY <= r.maxY)) return false;
  }
  return true;
}

bool RTree::Remove(const RTreeRect& rect, CInstance* instance, bool retry) {
  return RemoveEntry(rect, instance, retry, false);
}

void RTree::Move(const RTreeRect& from, const RTreeRect& to, CInstance* instance, int32_t id) {
  RemoveEntry(from, instance, true, true);
  Insert(to, instance, id);
}

// With keepHome, an address whose only entry goes keeps its home (with no entry) for the insertion
// that follows at once.
bool RTree::RemoveEntry(const RTreeRect& rect, CInstance* instance, bool retry, bool keepHome) {
  Home* home = FindHome(instance);
  if (!home) return true;
  // One removed node per level at most.
  RTreeNode* reinsert[64];
  int32_t reinsertCount = 0;
  if (home->entries == 1) {
    // Its only entry: the descent would find it exactly when it reaches its leaf, and then takes the
    // same path up as the one walked here.
    RTreeNode* node = home->leaf;
    int32_t i = 0;
    while (node->child[i] != instance) i++;
    // Every box above holds the entry's own box, so when that overlaps rect the descent gets there.
    if (!Overlaps(Rect(node, i), rect) && !Reaches(node, rect) &&
        !(retry && root->count > 0 && Reaches(node, Cover(root))))
      return true;
    Unlink(node, i);
    if (keepHome)
      home->entries = 0;
    else
      DropHome(home);
    for (RTreeNode* up = node->parent; up; node = up, up = up->parent) {
      i = 0;
      while (up->child[i] != node) i++;
      if (node->count < kMin) {
        reinsert[reinsertCount++] = node;
        Unlink(up, i);
      } else {
        // Each box is its node's exact cover; one that stays the same leaves every box above it as
        // it was, so the walk ends there.
        RTreeRect cover = Cover(node);
        if (Same(cover, Rect(up, i))) break;
        SetRect(up, i, cover);
      }
    }
  } else {
    // Twins (an entry a failed removal left behind, and the address entered again): the descent
    // decides which one goes.
    bool found = RemoveRec(root, rect, instance, reinsert, &reinsertCount);
    if (!found && retry && root->count > 0) found = RemoveRec(root, Cover(root), instance, reinsert, &reinsertCount);
    if (!found) return true;
    if (--home->entries == 1) home->leaf = FindLeaf(root, instance);
  }
  count--;
  for (int32_t r = 0; r < reinsertCount; r++) {
    RTreeNode* node = reinsert[r];
    for (int32_t i = 0; i < node->count; i++)
      InsertAt(Rect(node, i), node->child[i], node->id[i], node->level);
    FreeNode(node);
  }
  while (root->level > 0 && root->count == 1) {
    RTreeNode* only = static_cast<RTreeNode*>(root->child[0]);
    FreeNode(root);
    root = only;
    root->parent = nullptr;
  }
  return false;
}

RTreeNode* RTree::FindLeaf(RTreeNode* node, const void* address) {
  for (int32_t i = 0; i < node->count; i++) {
    if (node->level == 0) {
      if (node->child[i] == address) return node;
    } else if (RTreeNode* leaf = FindLeaf(static_cast<RTreeNode*>(node->child[i]), address)) {
      return leaf;
    }
  }
  return nullptr;
}

struct SearchState {
  const RTreeRect* query;
  RTree::HitFn hit;
  void* context;
  int32_t hits;
  bool stopped;
};

static void SearchRec(const RTreeNode* node, SearchState* s) {
  uint32_t overlaps = OverlapMask(node, *s->query);
  // The children to be entered are asked for together, so their memory arrives while the first is
  // searched.
  if (node->level > 0)
    for (uint32_t mask = overlaps; mask; mask &= mask - 1) {
      PrefetchNode(static_cast<const RTreeNode*>(node->child[__builtin_ctz(mask)]));
    }
  for (uint32_t mask = overlaps; mask && !s->stopped; mask &= mask - 1) {
    int32_t i = __builtin_ctz(mask);
    if (node->level > 0) {
      SearchRec(static_cast<const RTreeNode*>(node->child[i]), s);
    } else {
      s->hits++;
      if (s->hit && !s->hit(static_cast<CInstance*>(node->child[i]), node->id[i], s->context)) s->stopped = true;
    }
  }
}

int32_t RTree::Search(const RTreeRect& query, HitFn hit, void* context) const {
  SearchState s = {&query, hit, context, 0, false};
  SearchRec(root, &s);
  return s.hits;
}

struct RTree::Visit {
  const RTreeNode* node;
  int32_t query;
};

void RTree::SearchMany(const RTreeRect* queries, int32_t count, ManyHitFn hit, void* context) const {
  if (count <= 0) return;
  auto reserve = [this](int32_t need) {
    if (need <= frontierCapacity) return;
    int32_t capacity = frontierCapacity ? frontierCapacity : 64;
    while (capacity < need) capacity *= 2;
    for (Visit*& f : frontier) {
      f = static_cast<Visit*>(realloc(f, sizeof(Visit) * (size_t)capacity));
      if (!f) abort();
    }
    frontierCapacity = capacity;
  };
  reserve(count);
  int32_t cur = 0;  // which frontier holds the visits of the level at hand
  int32_t n = count;
  for (int32_t q = 0; q < count; q++) frontier[cur][q] = {root, q};
  for (int32_t level = root->level; level > 0; level--) {
    reserve(n * kMax);  // each node enters at most kMax children
    const Visit* from = frontier[cur];
    Visit* to = frontier[cur ^ 1];
    int32_t next = 0;
    for (int32_t v = 0; v < n; v++) {
      const RTreeNode* node = from[v].node;
      for (uint32_t mask = OverlapMask(node, queries[from[v].query]); mask; mask &= mask - 1) {
        const RTreeNode* child = static_cast<const RTreeNode*>(node->child[__builtin_ctz(mask)]);
        PrefetchNode(child);
        to[next++] = {child, from[v].query};
      }
    }
    cur ^= 1;
    n = next;
  }
  const Visit* at = frontier[cur];
  for (int32_t v = 0; v < n; v++) {
    const RTreeNode* leaf = at[v].node;
    for (uint32_t mask = OverlapMask(leaf, queries[at[v].query]); mask; mask &= mask - 1) {
      int32_t i = __builtin_ctz(mask);
      hit(at[v].query, static_cast<CInstance*>(leaf->child[i]), leaf->id[i], context);
    }
  }
}
