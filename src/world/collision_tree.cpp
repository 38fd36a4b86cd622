#include "world/collision_tree.h"

#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
constexpr int32_t kMax = 16;
// The tree is built anew when the changes waiting make up an eighth of the entries or more, or when
// the changes made in place since the last build add up to the number of entries (places chosen one
// at a time drift from the packed ones).
constexpr int32_t kRebuildShare = 8;
// How many steps ahead a build's walk over the entries in the curve's order asks for one: each step
// is short, and with many entries each one asked for comes from far away.
constexpr int32_t kGatherAhead = 32;
// How many steps ahead the hits of many searches ask for the entries they hand over.
constexpr int32_t kAhead = 8;
// Queries that search together.
constexpr int32_t kGroup = 16;
}  // namespace

// Each field of the branches in an array of its own: the overlap test reads the four box arrays and
// nothing else.
struct alignas(64) RTreeNode {
  int32_t minX[kMax], minY[kMax], maxX[kMax], maxY[kMax];
  int32_t ref[kMax];   // a child node's index, or in a leaf an entry's index
  uint32_t key[kMax];  // in a leaf of a build, each entry's place along the curve
  int32_t count;
  int32_t level;   // 0: leaf
  int32_t parent;  // -1 at the root; the next free node while free
  int32_t slot;    // its branch in the parent
};

// The entry's address and id are in `owners`, at the same index.
struct RTree::Entry {
  RTreeRect box;
  int32_t leaf;  // -1 while in no leaf
  int32_t slot;
  bool used;
};

static RTreeRect Rect(const RTreeNode& n, int32_t i) { return {n.minX[i], n.minY[i], n.maxX[i], n.maxY[i]}; }

static void SetRect(RTreeNode& n, int32_t i, const RTreeRect& r) {
  n.minX[i] = r.minX;
  n.minY[i] = r.minY;
  n.maxX[i] = r.maxX;
  n.maxY[i] = r.maxY;
}

static RTreeRect Combine(const RTreeRect& a, const RTreeRect& b) {
  return {a.minX < b.minX ? a.minX : b.minX, a.minY < b.minY ? a.minY : b.minY,
          a.maxX > b.maxX ? a.maxX : b.maxX, a.maxY > b.maxY ? a.maxY : b.maxY};
}

static bool Same(const RTreeRect& a, const RTreeRect& b) {
  return a.minX == b.minX && a.minY == b.minY && a.maxX == b.maxX && a.maxY == b.maxY;
}

// Whether the cover c keeps every side of r within it: what a node's box must do for each box below.
static bool Within(const RTreeRect& r, const RTreeRect& c) {
  return c.minX <= r.minX && c.minY <= r.minY && r.maxX <= c.maxX && r.maxY <= c.maxY;
}

static double Area(const RTreeRect& r) { return ((double)r.maxX - r.minX) * ((double)r.maxY - r.minY); }

static RTreeNode* AllocNodes(int32_t count) {
  void* p = aligned_alloc(alignof(RTreeNode), sizeof(RTreeNode) * (size_t)count);
  if (!p) abort();
  return static_cast<RTreeNode*>(p);
}

// A node with no branches, on its own.
static void ClearNode(RTreeNode& node, int32_t level) {
  node.count = 0;
  node.level = level;
  node.parent = -1;
  node.slot = 0;
}

// The leaves of a packed build of n entries (an empty tree has one, empty).
static int32_t PackedLeaves(int32_t n) { return n ? (n + kMax - 1) / kMax : 1; }

// Room in the array for a packed build with this many leaves, the levels above and some changes in
// place: at least least nodes when it must grow. What the array held is not kept.
static void ReserveNodes(RTreeNode*& array, int32_t& capacity, int32_t leaves, int32_t least) {
  const int32_t need = leaves + leaves / (kMax - 1) + 16;
  if (capacity >= need) return;
  free(array);
  capacity = need > least ? need : least;
  array = AllocNodes(capacity);
}

static RTreeRect Cover(const RTreeNode& node) {
  RTreeRect r = Rect(node, 0);
  for (int32_t i = 1; i < node.count; i++) r = Combine(r, Rect(node, i));
  return r;
}

// Which of the node's branches overlap the query, one bit each: every slot tested without a branch
// per box, the slots past the count masked off. Inlined: a search runs it at every node it visits.
__attribute__((always_inline)) static inline uint32_t OverlapMask(const RTreeNode& node, const RTreeRect& q) {
#if defined(__SSE2__)
  const __m128i qMaxX = _mm_set1_epi32(q.maxX), qMaxY = _mm_set1_epi32(q.maxY);
  const __m128i qMinX = _mm_set1_epi32(q.minX), qMinY = _mm_set1_epi32(q.minY);
  uint32_t missed = 0;
  static_assert(kMax % 4 == 0, "slots go in fours");
  for (int32_t from = 0; from < kMax; from += 4) {
    __m128i minX = _mm_load_si128(reinterpret_cast<const __m128i*>(node.minX + from));
    __m128i minY = _mm_load_si128(reinterpret_cast<const __m128i*>(node.minY + from));
    __m128i maxX = _mm_load_si128(reinterpret_cast<const __m128i*>(node.maxX + from));
    __m128i maxY = _mm_load_si128(reinterpret_cast<const __m128i*>(node.maxY + from));
    __m128i miss = _mm_or_si128(_mm_or_si128(_mm_cmpgt_epi32(minX, qMaxX), _mm_cmpgt_epi32(qMinX, maxX)),
                                _mm_or_si128(_mm_cmpgt_epi32(minY, qMaxY), _mm_cmpgt_epi32(qMinY, maxY)));
    missed |= (uint32_t)_mm_movemask_ps(_mm_castsi128_ps(miss)) << from;
  }
  return ~missed & ((1u << node.count) - 1u);
#else
  uint32_t mask = 0;
  for (int32_t i = 0; i < kMax; i++) {
    uint32_t in = (uint32_t)(node.minX[i] <= q.maxX) & (uint32_t)(q.minX <= node.maxX[i]) &
                  (uint32_t)(node.minY[i] <= q.maxY) & (uint32_t)(q.minY <= node.maxY[i]);
    mask |= in << i;
  }
  return mask & ((1u << node.count) - 1u);
#endif
}

static void PrefetchBoxes(const RTreeNode* node) {
  const char* at = reinterpret_cast<const char*>(node);
  for (size_t offset = 0; offset < 4 * sizeof(int32_t) * kMax; offset += 64) __builtin_prefetch(at + offset);
}

// ---------------------------------------------------------------------------------------------
// Hilbert curve keys: four bits of each coordinate a step through a table made from the curve's
// one-bit rule (state: whether the quadrant's axes are swapped and whether both are turned).

namespace {
struct HilbertTable {
  // [state << 8 | x's four bits << 4 | y's four bits] -> the key's eight bits << 2 | next state
  uint16_t next[4 * 256];
  HilbertTable() {
    for (int32_t state = 0; state < 4; state++)
      for (int32_t bits = 0; bits < 256; bits++) {
        int32_t s = state, digits = 0;
        for (int32_t bit = 3; bit >= 0; bit--) {
          int32_t bx = (bits >> (4 + bit)) & 1, by = (bits >> bit) & 1;
          int32_t swap = s & 1, turn = (s >> 1) & 1;
          int32_t x = (swap ? by : bx) ^ turn, y = (swap ? bx : by) ^ turn;
          digits = digits << 2 | ((3 * x) ^ y);
          if (y == 0) s = (s ^ 1) ^ (x << 1);
        }
        next[state << 8 | bits] = (uint16_t)(digits << 2 | s);
      }
  }
};
const HilbertTable kHilbert;

// The key of (x, y), both below 2^bits (bits a multiple of 4, at most 16).
inline uint32_t HilbertKey(uint32_t x, uint32_t y, int32_t bits) {
  uint32_t key = 0, state = 0;
  for (int32_t shift = bits - 4; shift >= 0; shift -= 4) {
    uint32_t v = kHilbert.next[state << 8 | ((x >> shift) & 15) << 4 | ((y >> shift) & 15)];
    key = key << 8 | (v >> 2);
    state = v & 3;
  }
  return key;
}
}  // namespace

// ---------------------------------------------------------------------------------------------

RTree::RTree() {}

RTree::~RTree() {
  free(nodes);
  free(entries);
  free(freeEntries);
  free(pending);
  free(map);
  free(sortA);
  free(sortB);
  free(found);
  free(spans);
  free(spare);
  free(items);
  free(changed);
  free(ordered);
  free(hints);
  free(owners);
}

// Instances are line-aligned and come from a pool in the order they are made, which is about the
// order in which the pass enters them: the address's line number keeps neighbours in the pool
// neighbours in the table.
static uint32_t HashAddress(const void* p) {
  uint64_t v = (uint64_t)(uintptr_t)p >> 6;
  return (uint32_t)(v ^ (v >> 32));
}

int32_t RTree::FindEntry(const void* address) const {
  if (!map) return -1;
  for (uint32_t h = HashAddress(address) & mapMask;; h = (h + 1) & mapMask) {
    if (!map[h].address) return -1;
    if (map[h].address == address) return map[h].entry;
  }
}

void RTree::MapPut(const void* address, int32_t e) {
  if (!map || (mapUsed + 1) * 2 > mapMask + 1) {
    MapSlot* old = map;
    uint32_t oldSize = old ? mapMask + 1 : 0;
    uint32_t size = oldSize ? oldSize * 2 : 256;
    map = static_cast<MapSlot*>(calloc(size, sizeof(MapSlot)));
    if (!map) abort();
    mapMask = size - 1;
    for (uint32_t i = 0; i < oldSize; i++)
      if (old[i].address) {
        uint32_t h = HashAddress(old[i].address) & mapMask;
        while (map[h].address) h = (h + 1) & mapMask;
        map[h] = old[i];
      }
    free(old);
  }
  uint32_t h = HashAddress(address) & mapMask;
  while (map[h].address) h = (h + 1) & mapMask;
  map[h] = {address, e};
  mapUsed++;
}

void RTree::MapErase(const void* address) {
  if (!map) return;
  uint32_t hole = HashAddress(address) & mapMask;
  while (map[hole].address != address) {
    if (!map[hole].address) return;
    hole = (hole + 1) & mapMask;
  }
  map[hole].address = nullptr;
  mapUsed--;
  // Shift back every following key whose probe run passes the hole.
  for (uint32_t h = (hole + 1) & mapMask; map[h].address; h = (h + 1) & mapMask) {
    uint32_t want = HashAddress(map[h].address) & mapMask;
    if (((h - want) & mapMask) >= ((h - hole) & mapMask)) {
      map[hole] = map[h];
      map[h].address = nullptr;
      hole = h;
    }
  }
}

int32_t RTree::FindEntry(const void* address, int32_t id) const {
  if (hints) {
    const Hint& hint = hints[(uint32_t)id & hintMask];
    // The tree holds one entry an address at most, so an entry at this address is the one.
    if (hint.id == id && hint.entry >= 0 && owners[hint.entry].address == address) return hint.entry;
  }
  return FindEntry(address);
}

// As many hint slots as entries can be, each entry that stays in the slot of its id.
void RTree::GrowHints() {
  free(hints);
  hints = static_cast<Hint*>(malloc(sizeof(Hint) * (size_t)entryCapacity));
  if (!hints) abort();
  hintMask = (uint32_t)entryCapacity - 1;
  for (int32_t i = 0; i < entryCapacity; i++) hints[i] = {-1, -1};
  for (int32_t e = 0; e < entryCount; e++)
    if (entries[e].used && owners[e].address) hints[(uint32_t)owners[e].id & hintMask] = {owners[e].id, e};
}

void RTree::Prefetch(const void* address, int32_t id, int32_t stage) const {
  if (!hints) return;
  const Hint& hint = hints[(uint32_t)id & hintMask];
  if (stage == 0) {
    __builtin_prefetch(&hint);
    return;
  }
  int32_t e = hint.id == id ? hint.entry : FindEntry(address);
  if (e < 0) return;
  __builtin_prefetch(&owners[e]);
  __builtin_prefetch(&entries[e]);
}

void RTree::Enter(const RTreeRect& rect, CInstance* instance, int32_t id) {
  int32_t e = FindEntry(instance, id);
  if (e < 0) {
    if (freeCount) {
      e = freeEntries[--freeCount];
    } else {
      if (entryCount == entryCapacity) {
        entryCapacity = entryCapacity ? entryCapacity * 2 : 64;
        entries = static_cast<Entry*>(realloc(entries, sizeof(Entry) * (size_t)entryCapacity));
        owners = static_cast<Owner*>(realloc(owners, sizeof(Owner) * (size_t)entryCapacity));
        freeEntries = static_cast<int32_t*>(realloc(freeEntries, sizeof(int32_t) * (size_t)entryCapacity));
        pending = static_cast<int32_t*>(realloc(pending, sizeof(int32_t) * (size_t)entryCapacity));
        int32_t words = entryCapacity / 64, oldWords = (entryCapacity / 2) / 64;
        changed = static_cast<uint64_t*>(realloc(changed, sizeof(uint64_t) * (size_t)words));
        if (!entries || !owners || !freeEntries || !pending || !changed) abort();
        for (int32_t w = oldWords; w < words; w++) changed[w] = 0;
        GrowHints();
      }
      e = entryCount++;
    }
    entries[e] = {rect, -1, 0, true};
    owners[e] = {instance, id};
    hints[(uint32_t)id & hintMask] = {id, e};
    Note(e);
    MapPut(instance, e);
    live++;
    return;
  }
  Entry& entry = entries[e];
  hints[(uint32_t)id & hintMask] = {id, e};
  owners[e].id = id;
  if (Same(entry.box, rect)) return;
  entry.box = rect;
  Note(e);
}

bool RTree::Remove(const void* address) {
  int32_t e = FindEntry(address);
  if (e < 0) return true;
  MapErase(address);
  owners[e].address = nullptr;
  live--;
  Note(e);
  return false;
}

void RTree::Note(int32_t e) {
  uint64_t& word = changed[e >> 6];
  const uint64_t bit = 1ull << (e & 63);
  if (word & bit) return;
  word |= bit;
  pending[pendingCount++] = e;
}

int32_t RTree::NewNode(int32_t level) {
  int32_t n;
  if (freeNode >= 0) {
    n = freeNode;
    freeNode = nodes[n].parent;
  } else {
    if (nodeCount == nodeCapacity) {
      int32_t capacity = nodeCapacity ? nodeCapacity * 2 : 16;
      RTreeNode* grown = AllocNodes(capacity);
      if (nodes) memcpy(grown, nodes, sizeof(RTreeNode) * (size_t)nodeCount);
      free(nodes);
      nodes = grown;
      nodeCapacity = capacity;
    }
    n = nodeCount++;
  }
  ClearNode(nodes[n], level);
  return n;
}

// ---------------------------------------------------------------------------------------------
// Taking the changes in.

void RTree::Sync() {
  // A search entered from a hit of another leaves the tree as the outer one walks it.
  if (!pendingCount || searching) return;
  changesSinceBuild += pendingCount;
  if (root < 0 || (int64_t)pendingCount * kRebuildShare >= live || changesSinceBuild >= live) {
    Rebuild();
  } else {
    if (!placesKnown) RecordPlaces();
    for (int32_t i = 0; i < pendingCount; i++) Apply(pending[i]);
    // Changes in place leave the leaves out of the curve's order.
    leavesInOrder = false;
  }
  for (int32_t i = 0; i < pendingCount; i++) changed[pending[i] >> 6] &= ~(1ull << (pending[i] & 63));
  pendingCount = 0;
}

// Bits of each coordinate for n entries: two cells or more to an entry. Entries that share a cell
// go in an order of their own, which only matters within a leaf.
static int32_t CurveBits(int64_t n) {
  int32_t bits = 4;
  while (bits < 16 && ((int64_t)1 << (2 * bits)) < n * 2) bits += 4;
  return bits;
}

// A build after changes to a few of the entries merges them into the last build's leaves, which
// are in the curve's order already, instead of sorting every entry again: when every leaf is as
// that build left it, the curve still fits the number of entries, and few of the changed centres
// fall outside its square.
void RTree::Rebuild() {
  if (leavesInOrder && root >= 0 && CurveBits(live) == curveBits) {
    int32_t outside = 0, kept = 0;
    for (int32_t i = 0; i < pendingCount; i++) {
      if (!owners[pending[i]].address) continue;
      const Entry& entry = entries[pending[i]];
      kept++;
      int64_t cx = (int64_t)entry.box.minX + entry.box.maxX - curveX;
      int64_t cy = (int64_t)entry.box.minY + entry.box.maxY - curveY;
      outside += (cx < 0) | (cx > curveSpan) | (cy < 0) | (cy > curveSpan);
    }
    if (outside * 16 <= kept) {
      MergeBuild();
      return;
    }
  }
  FullBuild();
}

// Every entry in leaves of up to 16, in the order of their boxes' centres along a Hilbert curve
// (equal keys in the order of the entries' indices), and each level above grouping 16 of the one
// below in that order.
void RTree::FullBuild() {
  GrowSort(entryCount);
  int32_t n = 0;
  int64_t loX = INT64_MAX, loY = INT64_MAX, hiX = INT64_MIN, hiY = INT64_MIN;
  for (int32_t e = 0; e < entryCount; e++) {
    Entry& entry = entries[e];
    if (!entry.used) continue;
    if (!owners[e].address) {
      entry.used = false;
      freeEntries[freeCount++] = e;
      continue;
    }
    int64_t cx = (int64_t)entry.box.minX + entry.box.maxX, cy = (int64_t)entry.box.minY + entry.box.maxY;
    loX = cx < loX ? cx : loX;
    hiX = cx > hiX ? cx : hiX;
    loY = cy < loY ? cy : loY;
    hiY = cy > hiY ? cy : hiY;
    sortA[n++] = (uint64_t)(uint32_t)e;
  }
  const int32_t bits = CurveBits(n);
  // The square around the centres, with room to spare on every side for the moves of the builds
  // that merge into this one.
  const int64_t span = n ? (hiX - loX > hiY - loY ? hiX - loX : hiY - loY) : 0;
  curveX = n ? loX - span / 16 : 0;
  curveY = n ? loY - span / 16 : 0;
  curveSpan = span + 2 * (span / 16);
  curveBits = bits;
  // Just below the ratio, so that the product at the span itself stays on the last cell.
  curveScale = curveSpan ? (double)(((int64_t)1 << bits) - 1) / (double)curveSpan * (1 - 1e-12) : 0;
  for (int32_t i = 0; i < n; i++) sortA[i] |= (uint64_t)CurveKey(entries[sortA[i]].box) << 32;
  SortByKey(n, 2 * bits);
  // Packed: every node full but for an even share of the last few.
  nodeCount = 0;
  freeNode = -1;
  const int32_t leaves = PackedLeaves(n);
  ReserveNodes(nodes, nodeCapacity, leaves, 0);
  for (int32_t k = 0; k < leaves; k++) {
    int32_t from = (int32_t)((int64_t)k * n / leaves), to = (int32_t)((int64_t)(k + 1) * n / leaves);
    int32_t leaf = NewNode(0);
    RTreeNode& node = nodes[leaf];
    for (int32_t i = from; i < to; i++) {
      // The entries come in the curve's order, far apart in memory: the ones a few steps ahead are
      // asked for now.
      if (i + kGatherAhead < n) __builtin_prefetch(&entries[(uint32_t)sortA[i + kGatherAhead]]);
      int32_t e = (int32_t)(uint32_t)sortA[i];
      Entry& entry = entries[e];
      int32_t slot = node.count++;
      SetRect(node, slot, entry.box);
      node.ref[slot] = e;
      node.key[slot] = (uint32_t)(sortA[i] >> 32);
    }
  }
  BuildLevels(leaves);
}

// The levels above the leaves, nodes 0 to leaves - 1: each groups 16 of the one below in order.
void RTree::BuildLevels(int32_t leaves) {
  int32_t first = 0, count = leaves, level = 0;
  while (count > 1) {
    int32_t parents = (count + kMax - 1) / kMax;
    int32_t firstParent = nodeCount;
    for (int32_t k = 0; k < parents; k++) {
      int32_t from = (int32_t)((int64_t)k * count / parents);
      int32_t to = (int32_t)((int64_t)(k + 1) * count / parents);
      int32_t parent = NewNode(level + 1);
      RTreeNode& node = nodes[parent];
      for (int32_t c = from; c < to; c++) {
        RTreeNode& child = nodes[first + c];
        int32_t slot = node.count++;
        SetRect(node, slot, Cover(child));
        node.ref[slot] = first + c;
        child.parent = parent;
        child.slot = slot;
      }
    }
    first = firstParent;
    count = parents;
    level++;
  }
  root = first;
  changesSinceBuild = 0;
  leavesInOrder = true;
  // Where each entry lies is worked out only when a change is to be made in place: a tree built
  // anew on every pass never needs it.
  placesKnown = false;
}

// The changed entries, sorted by their places along the curve, merged into the last build's leaves
// read in order (passing over the entries that changed or went), into new leaves packed as a full
// build packs them. Entries of equal places keep the order they had, those of the last build first.
void RTree::MergeBuild() {
  // The changed entries that stay, in the order they changed, with their places.
  if (itemCapacity < pendingCount) {
    itemCapacity = pendingCount > entryCapacity ? pendingCount : entryCapacity;
    items = static_cast<Item*>(realloc(items, sizeof(Item) * (size_t)itemCapacity));
    if (!items) abort();
  }
  GrowSort(pendingCount);
  int32_t c = 0;
  for (int32_t i = 0; i < pendingCount; i++) {
    int32_t e = pending[i];
    if (!owners[e].address) continue;
    const Entry& entry = entries[e];
    items[c] = {CurveKey(entry.box), e, entry.box};
    sortA[c] = (uint64_t)items[c].key << 32 | (uint32_t)c;
    c++;
  }
  SortByKey(c, 2 * curveBits);
  int32_t oldLeaves = 0;
  while (oldLeaves < nodeCount && nodes[oldLeaves].level == 0) oldLeaves++;
  const int32_t n = live;
  const int32_t leaves = PackedLeaves(n);
  ReserveNodes(spare, spareCapacity, leaves, nodeCapacity);
  // Into the spare nodes, leaf after leaf: the k-th entry goes to leaf k * leaves / n.
  int32_t leaf = 0, nextLeafAt = leaves > 1 ? (int32_t)((int64_t)n / leaves) : n, placed = 0;
  RTreeNode* out = &spare[0];
  ClearNode(*out, 0);
  auto put = [&](uint32_t key, int32_t e, const RTreeRect& box) {
    if (placed == nextLeafAt && leaf + 1 < leaves) {
      leaf++;
      nextLeafAt = (int32_t)((int64_t)(leaf + 1) * n / leaves);
      out = &spare[leaf];
      ClearNode(*out, 0);
    }
    int32_t slot = out->count++;
    SetRect(*out, slot, box);
    out->ref[slot] = e;
    out->key[slot] = key;
    placed++;
  };
  int32_t next = 0;  // the next changed entry, in sorted order
  for (int32_t from = 0; from < oldLeaves; from++) {
    const RTreeNode& old = nodes[from];
    for (int32_t slot = 0; slot < old.count; slot++) {
      int32_t e = old.ref[slot];
      if (changed[e >> 6] >> (e & 63) & 1) continue;  // changed or gone: not here
      const uint32_t key = old.key[slot];
      for (; next < c && (uint32_t)(sortA[next] >> 32) < key; next++) {
        const Item& item = items[(uint32_t)sortA[next]];
        put(item.key, item.entry, item.box);
      }
      put(key, e, Rect(old, slot));
    }
  }
  for (; next < c; next++) {
    const Item& item = items[(uint32_t)sortA[next]];
    put(item.key, item.entry, item.box);
  }
  // The removed entries are free now.
  for (int32_t i = 0; i < pendingCount; i++) {
    Entry& entry = entries[pending[i]];
    if (owners[pending[i]].address || !entry.used) continue;
    entry.used = false;
    freeEntries[freeCount++] = pending[i];
  }
  RTreeNode* t = nodes;
  nodes = spare;
  spare = t;
  int32_t capacity = nodeCapacity;
  nodeCapacity = spareCapacity;
  spareCapacity = capacity;
  nodeCount = leaves;
  freeNode = -1;
  if (!n) spare[0].count = 0;
  BuildLevels(leaves);
}

// Every entry in a leaf learns its leaf and slot (those entered since stay in none).
void RTree::RecordPlaces() {
  for (int32_t n = 0; n < nodeCount; n++) {
    const RTreeNode& node = nodes[n];
    if (node.level != 0) continue;
    for (int32_t slot = 0; slot < node.count; slot++) {
      entries[node.ref[slot]].leaf = n;
      entries[node.ref[slot]].slot = slot;
    }
  }
  placesKnown = true;
}

// Room for count records in sortA and sortB (at least as many as there can be entries).
void RTree::GrowSort(int32_t count) {
  if (sortCapacity >= count) return;
  sortCapacity = count > entryCapacity ? count : entryCapacity;
  sortA = static_cast<uint64_t*>(realloc(sortA, sizeof(uint64_t) * (size_t)sortCapacity));
  sortB = static_cast<uint64_t*>(realloc(sortB, sizeof(uint64_t) * (size_t)sortCapacity));
  if (!sortA || !sortB) abort();
}

// Sorts the first count records of sortA by their upper 32 bits, of which the lowest keyBits may be
// set: least significant digit first, each pass stable, in two passes (one when the keys are short).
void RTree::SortByKey(int32_t count, int32_t keyBits) {
  if (count <= 1) return;
  const int32_t digitBits = keyBits <= 11 ? keyBits : ((keyBits + 1) / 2 < 12 ? (keyBits + 1) / 2 : 12);
  const uint32_t digitMask = (1u << digitBits) - 1;
  int32_t counts[(1 << 12) + 1];
  for (int32_t shift = 32; shift < 32 + keyBits; shift += digitBits) {
    memset(counts, 0, sizeof(int32_t) * ((size_t)digitMask + 2));
    for (int32_t i = 0; i < count; i++) counts[((sortA[i] >> shift) & digitMask) + 1]++;
    if (counts[((sortA[0] >> shift) & digitMask) + 1] == count) continue;
    for (uint32_t d = 0; d <= digitMask; d++) counts[d + 1] += counts[d];
    for (int32_t i = 0; i < count; i++) sortB[counts[(sortA[i] >> shift) & digitMask]++] = sortA[i];
    uint64_t* t = sortA;
    sortA = sortB;
    sortB = t;
  }
}

// The place of the box's centre along the curve of the last build (centres outside its square on
// its edge).
uint32_t RTree::CurveKey(const RTreeRect& box) const {
  int64_t cx = (int64_t)box.minX + box.maxX - curveX, cy = (int64_t)box.minY + box.maxY - curveY;
  cx = cx < 0 ? 0 : (cx > curveSpan ? curveSpan : cx);
  cy = cy < 0 ? 0 : (cy > curveSpan ? curveSpan : cy);
  // The scale maps the span to at most the last cell (rounding down).
  return HilbertKey((uint32_t)((double)cx * curveScale), (uint32_t)((double)cy * curveScale), curveBits);
}

// One change in place.
void RTree::Apply(int32_t e) {
  Entry& entry = entries[e];
  if (!owners[e].address) {
    if (entry.leaf >= 0) TakeOut(e);
    entry.used = false;
    freeEntries[freeCount++] = e;
    return;
  }
  if (entry.leaf < 0) {
    Place(e);
    return;
  }
  RTreeNode& leaf = nodes[entry.leaf];
  // Still inside its leaf's cover (a root leaf has none): rewritten where it is.
  if (leaf.parent < 0 || Within(entry.box, Rect(nodes[leaf.parent], leaf.slot))) {
    SetRect(leaf, entry.slot, entry.box);
    Tighten(entry.leaf);
    return;
  }
  TakeOut(e);
  Place(e);
}

// The boxes above the node become its cover, up to the first that already is (each box above
// still holds everything below it).
void RTree::Tighten(int32_t node) {
  while (nodes[node].parent >= 0) {
    RTreeNode& up = nodes[nodes[node].parent];
    int32_t slot = nodes[node].slot;
    RTreeRect cover = Cover(nodes[node]);
    if (Same(cover, Rect(up, slot))) return;
    SetRect(up, slot, cover);
    node = nodes[node].parent;
  }
}

// Takes the entry out of its leaf by moving the leaf's last branch into its place; a node left
// empty leaves its parent the same way.
void RTree::TakeOut(int32_t e) {
  Entry& entry = entries[e];
  int32_t leaf = entry.leaf;
  RTreeNode& node = nodes[leaf];
  int32_t last = --node.count;
  if (entry.slot != last) {
    SetRect(node, entry.slot, Rect(node, last));
    node.ref[entry.slot] = node.ref[last];
    entries[node.ref[entry.slot]].slot = entry.slot;
  }
  entry.leaf = -1;
  if (node.count > 0)
    Tighten(leaf);
  else if (node.parent >= 0)
    DropNode(leaf);
}

void RTree::DropNode(int32_t n) {
  int32_t parent = nodes[n].parent, slot = nodes[n].slot;
  nodes[n].parent = freeNode;
  freeNode = n;
  RTreeNode& up = nodes[parent];
  int32_t last = --up.count;
  if (slot != last) {
    SetRect(up, slot, Rect(up, last));
    up.ref[slot] = up.ref[last];
    nodes[up.ref[slot]].slot = slot;
  }
  if (up.count == 0) {
    if (up.parent >= 0)
      DropNode(parent);
    else
      up.level = 0;  // an empty root is a leaf
    return;
  }
  Tighten(parent);
  // A root with one child above the leaves gives way to it.
  while (nodes[root].level > 0 && nodes[root].count == 1) {
    int32_t only = nodes[root].ref[0];
    nodes[root].parent = freeNode;
    freeNode = root;
    root = only;
    nodes[root].parent = -1;
  }
}

// Down the tree through the branch that grows least to take the box (then the smallest, the first
// of equals), widening it on the way; the entry goes into the leaf reached.
void RTree::Place(int32_t e) {
  const RTreeRect box = entries[e].box;
  int32_t n = root;
  while (nodes[n].level > 0) {
    RTreeNode& node = nodes[n];
    int32_t best = 0;
    double bestArea = 0, bestGrowth = 0;
    for (int32_t i = 0; i < node.count; i++) {
      RTreeRect r = Rect(node, i);
      double area = Area(r), growth = Area(Combine(r, box)) - area;
      if (i == 0 || growth < bestGrowth || (growth == bestGrowth && area < bestArea)) {
        best = i;
        bestArea = area;
        bestGrowth = growth;
      }
    }
    SetRect(node, best, Combine(Rect(node, best), box));
    n = node.ref[best];
  }
  AddBranch(n, box, e);
}

// Adds a branch to the node; a full node splits in two by the centres along the axis on which they
// spread widest (the lower half stays), and the new half joins the node above, which may split in
// turn. A split root gets a new root one level higher.
void RTree::AddBranch(int32_t n, const RTreeRect& rect, int32_t ref) {
  auto place = [this](int32_t at, int32_t slot) {
    RTreeNode& node = nodes[at];
    if (node.level == 0) {
      entries[node.ref[slot]].leaf = at;
      entries[node.ref[slot]].slot = slot;
    } else {
      nodes[node.ref[slot]].parent = at;
      nodes[node.ref[slot]].slot = slot;
    }
  };
  if (nodes[n].count < kMax) {
    RTreeNode& node = nodes[n];
    int32_t slot = node.count++;
    SetRect(node, slot, rect);
    node.ref[slot] = ref;
    place(n, slot);
    return;
  }
  RTreeRect all[kMax + 1];
  int32_t refs[kMax + 1];
  for (int32_t i = 0; i < kMax; i++) {
    all[i] = Rect(nodes[n], i);
    refs[i] = nodes[n].ref[i];
  }
  all[kMax] = rect;
  refs[kMax] = ref;
  const int32_t total = kMax + 1;
  int64_t lo[2] = {INT64_MAX, INT64_MAX}, hi[2] = {INT64_MIN, INT64_MIN};
  int64_t centre[kMax + 1][2];
  for (int32_t i = 0; i < total; i++) {
    centre[i][0] = (int64_t)all[i].minX + all[i].maxX;
    centre[i][1] = (int64_t)all[i].minY + all[i].maxY;
    for (int32_t a = 0; a < 2; a++) {
      lo[a] = centre[i][a] < lo[a] ? centre[i][a] : lo[a];
      hi[a] = centre[i][a] > hi[a] ? centre[i][a] : hi[a];
    }
  }
  const int32_t axis = hi[1] - lo[1] > hi[0] - lo[0] ? 1 : 0;
  int32_t order[kMax + 1];
  for (int32_t i = 0; i < total; i++) {
    int32_t j = i;
    while (j > 0 && centre[order[j - 1]][axis] > centre[i][axis]) {
      order[j] = order[j - 1];
      j--;
    }
    order[j] = i;
  }
  const int32_t level = nodes[n].level;
  const int32_t sibling = NewNode(level);
  nodes[n].count = 0;
  for (int32_t k = 0; k < total; k++) {
    int32_t to = k < total / 2 ? n : sibling;
    RTreeNode& node = nodes[to];
    int32_t slot = node.count++;
    SetRect(node, slot, all[order[k]]);
    node.ref[slot] = refs[order[k]];
    place(to, slot);
  }
  if (nodes[n].parent < 0) {
    int32_t top = NewNode(level + 1);
    RTreeNode& node = nodes[top];
    SetRect(node, 0, Cover(nodes[n]));
    node.ref[0] = n;
    SetRect(node, 1, Cover(nodes[sibling]));
    node.ref[1] = sibling;
    node.count = 2;
    place(top, 0);
    place(top, 1);
    root = top;
    return;
  }
  int32_t parent = nodes[n].parent;
  SetRect(nodes[parent], nodes[n].slot, Cover(nodes[n]));
  AddBranch(parent, Cover(nodes[sibling]), sibling);
}

// ---------------------------------------------------------------------------------------------

int32_t RTree::Height() {
  Sync();
  return root < 0 ? 0 : nodes[root].level;
}

int32_t RTree::SearchNode(int32_t n, const RTreeRect& query, HitFn hit, void* context, bool* stopped) {
  const RTreeNode& node = nodes[n];
  uint32_t overlaps = OverlapMask(node, query);
  int32_t hits = 0;
  if (node.level > 0) {
    // The children to be entered are asked for together, so their memory arrives while the first
    // is searched.
    for (uint32_t mask = overlaps; mask; mask &= mask - 1)
      PrefetchBoxes(&nodes[node.ref[__builtin_ctz(mask)]]);
    for (uint32_t mask = overlaps; mask && !*stopped; mask &= mask - 1)
      hits += SearchNode(node.ref[__builtin_ctz(mask)], query, hit, context, stopped);
    return hits;
  }
  for (uint32_t mask = overlaps; mask; mask &= mask - 1) {
    // Read afresh at each hit: a hit may enter an instance, which can move the entries.
    const Owner& owner = owners[node.ref[__builtin_ctz(mask)]];
    if (!owner.address) continue;  // removed by an earlier hit of this search
    hits++;
    if (hit && !hit(owner.address, owner.id, context)) {
      *stopped = true;
      break;
    }
  }
  return hits;
}

int32_t RTree::Search(const RTreeRect& query, HitFn hit, void* context) {
  Sync();
  if (root < 0) return 0;
  searching++;
  bool stopped = false;
  int32_t hits = SearchNode(root, query, hit, context, &stopped);
  searching--;
  return hits;
}

// The queries of a group, each side in an array of its own, and what the group has met so far:
// the entries it met, each with the query (within the group) that met it.
struct alignas(16) RTree::Group {
  int32_t minX[kGroup], minY[kGroup], maxX[kGroup], maxY[kGroup];
  int32_t count;
  int32_t first;  // the place of its first query in the sorted order
  RTreeRect cover;
};

struct RTree::Found {
  int32_t entry;
  int32_t place;  // the query's place in the sorted order
};

// Which of the group's queries overlap the box, one bit each.
static inline uint32_t GroupMask(const int32_t* minX, const int32_t* minY, const int32_t* maxX,
                                 const int32_t* maxY, int32_t count, const RTreeRect& r) {
#if defined(__SSE2__)
  const __m128i rMaxX = _mm_set1_epi32(r.maxX), rMaxY = _mm_set1_epi32(r.maxY);
  const __m128i rMinX = _mm_set1_epi32(r.minX), rMinY = _mm_set1_epi32(r.minY);
  uint32_t missed = 0;
  for (int32_t from = 0; from < count; from += 4) {
    __m128i qMinX = _mm_load_si128(reinterpret_cast<const __m128i*>(minX + from));
    __m128i qMinY = _mm_load_si128(reinterpret_cast<const __m128i*>(minY + from));
    __m128i qMaxX = _mm_load_si128(reinterpret_cast<const __m128i*>(maxX + from));
    __m128i qMaxY = _mm_load_si128(reinterpret_cast<const __m128i*>(maxY + from));
    __m128i miss = _mm_or_si128(_mm_or_si128(_mm_cmpgt_epi32(qMinX, rMaxX), _mm_cmpgt_epi32(rMinX, qMaxX)),
                                _mm_or_si128(_mm_cmpgt_epi32(qMinY, rMaxY), _mm_cmpgt_epi32(rMinY, qMaxY)));
    missed |= (uint32_t)_mm_movemask_ps(_mm_castsi128_ps(miss)) << from;
  }
  return ~missed & ((1u << count) - 1u);
#else
  uint32_t mask = 0;
  for (int32_t i = 0; i < count; i++) {
    uint32_t in = (uint32_t)(minX[i] <= r.maxX) & (uint32_t)(r.minX <= maxX[i]) &
                  (uint32_t)(minY[i] <= r.maxY) & (uint32_t)(r.minY <= maxY[i]);
    mask |= in << i;
  }
  return mask;
#endif
}

// Down from the node with the group's cover; at each leaf met (its box the branch that leads there,
// rect), the group's queries that overlap that box test its entries. A leaf that holds an entry
// overlapping a query is met (every box on the way holds that entry, and the cover holds the
// query), so each query meets what its own search meets, in the same order.
void RTree::CollectGroup(int32_t n, const RTreeRect& rect, const Group& group) {
  const RTreeNode& node = nodes[n];
  if (node.level == 0) {
    uint32_t queries = GroupMask(group.minX, group.minY, group.maxX, group.maxY, group.count, rect);
    if (!queries) return;
    if (foundCount + kMax * kGroup > foundCapacity) {
      foundCapacity = foundCapacity ? foundCapacity * 2 : 4096;
      found = static_cast<Found*>(realloc(found, sizeof(Found) * (size_t)foundCapacity));
      if (!found) abort();
    }
    for (; queries; queries &= queries - 1) {
      int32_t q = __builtin_ctz(queries);
      RTreeRect query = {group.minX[q], group.minY[q], group.maxX[q], group.maxY[q]};
      for (uint32_t mask = OverlapMask(node, query); mask; mask &= mask - 1)
        found[foundCount++] = {node.ref[__builtin_ctz(mask)], group.first + q};
    }
    return;
  }
  uint32_t overlaps = OverlapMask(node, group.cover);
  for (uint32_t mask = overlaps; mask; mask &= mask - 1) PrefetchBoxes(&nodes[node.ref[__builtin_ctz(mask)]]);
  for (uint32_t mask = overlaps; mask; mask &= mask - 1) {
    int32_t i = __builtin_ctz(mask);
    CollectGroup(node.ref[i], Rect(node, i), group);
  }
}

void RTree::SearchMany(const RTreeRect* queries, int32_t count, const ManyHandler& handler) {
  Sync();
  if (count <= 0) return;
  if (root < 0) {
    // No entry: every query is done, none met anything.
    if (handler.done)
      for (int32_t q = 0; q < count; q++) handler.done(q, handler.context);
    return;
  }
  GrowSort(count);
  if (spanCapacity < count + 1) {
    spanCapacity = count + 1;
    spans = static_cast<int32_t*>(realloc(spans, sizeof(int32_t) * (size_t)spanCapacity));
    if (!spans) abort();
  }
  // Neighbours along the curve search together.
  for (int32_t q = 0; q < count; q++) sortA[q] = (uint64_t)CurveKey(queries[q]) << 32 | (uint32_t)q;
  SortByKey(count, 2 * curveBits);
  foundCount = 0;
  Group group;
  for (int32_t first = 0; first < count; first += kGroup) {
    group.first = first;
    group.count = count - first < kGroup ? count - first : kGroup;
    for (int32_t k = 0; k < group.count; k++) {
      const RTreeRect& q = queries[(uint32_t)sortA[first + k]];
      group.minX[k] = q.minX;
      group.minY[k] = q.minY;
      group.maxX[k] = q.maxX;
      group.maxY[k] = q.maxY;
      group.cover = k ? Combine(group.cover, q) : q;
    }
    for (int32_t k = group.count; k < kGroup; k++)
      group.minX[k] = group.minY[k] = group.maxX[k] = group.maxY[k] = 0;
    // A root leaf has no branch above it: every query tests it.
    const RTreeRect everything = {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
    CollectGroup(root, nodes[root].level ? group.cover : everything, group);
  }
  // The records grouped by query, in query order, each query's in the order met (a stable sort).
  for (int32_t q = 0; q <= count; q++) spans[q] = 0;
  for (int32_t f = 0; f < foundCount; f++) spans[(uint32_t)sortA[found[f].place] + 1]++;
  for (int32_t q = 0; q < count; q++) spans[q + 1] += spans[q];
  if (orderedCapacity < foundCount) {
    orderedCapacity = foundCount;
    ordered = static_cast<Found*>(realloc(ordered, sizeof(Found) * (size_t)orderedCapacity));
    if (!ordered) abort();
  }
  // Each record goes to its query's next place, which advances; the starts are put back after.
  for (int32_t f = 0; f < foundCount; f++) ordered[spans[(uint32_t)sortA[found[f].place]]++] = found[f];
  for (int32_t q = count; q > 0; q--) spans[q] = spans[q - 1];
  spans[0] = 0;
  searching++;
  for (int32_t q = 0; q < count; q++) {
    for (int32_t f = spans[q]; f < spans[q + 1]; f++) {
      if (f + 2 * kAhead < foundCount) __builtin_prefetch(&owners[ordered[f + 2 * kAhead].entry]);
      if (handler.ahead && f + kAhead < foundCount) {
        const Owner& ahead = owners[ordered[f + kAhead].entry];
        if (ahead.address) handler.ahead(ahead.address, ahead.id, handler.context);
      }
      // Read afresh at each hit: a hit may enter an instance, which can move the entries.
      const Owner& owner = owners[ordered[f].entry];
      if (owner.address) handler.hit(q, owner.address, owner.id, handler.context);
    }
    if (handler.done) handler.done(q, handler.context);
  }
  searching--;
}
