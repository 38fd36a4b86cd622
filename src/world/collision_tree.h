// The spatial index of the fast collision pass: an R-tree over integer boxes whose entries are
// instances. Boxes that only touch overlap.
//
// Changes are noted, not applied: entering, moving and removing an entry only record it, and the
// tree takes them in before it is next searched or asked its height. When many entries changed
// since then (as in a pass where a large share of the room moved), the tree is built anew from every
// entry, packed along a Hilbert curve through the boxes' centres, which costs a sort of the entries
// and no more; a few changes are made in place (a box that stays inside its leaf's cover is
// rewritten there, any other goes down the tree again). Nodes hold up to 16 branches, so 20,000
// entries take four levels.
//
// The tree holds at most one entry for an address, with the id it was entered with last: an
// instance deleted without leaving the tree is recognised because the id table no longer answers
// that address for that id, so a stale entry is never followed. The order of hits is the tree's own
// and follows from the changes made, the same on every run.
#pragma once
#include <cstdint>

class CInstance;

struct RTreeRect {
  int32_t minX, minY, maxX, maxY;
};

struct RTreeNode;

class RTree {
 public:
  RTree();
  ~RTree();
  RTree(const RTree&) = delete;
  RTree& operator=(const RTree&) = delete;

  // Enters the address under the box with the id, or moves its entry there (taking the id) when the
  // tree holds one.
  void Enter(const RTreeRect& rect, CInstance* instance, int32_t id);
  // Takes the address's entry out; true when the tree held none.
  bool Remove(const void* address);
  // A hint for a pass that will soon enter the address with the id, in two stages a few steps
  // apart: 0 where its entry is recorded, 1 the entry. Nothing changes.
  void Prefetch(const void* address, int32_t id, int32_t stage) const;
  // Calls hit for every entry whose box overlaps the query until it answers false; the number of
  // overlapping entries met, the one that stopped the search included. A search entered from a hit
  // of another sees the tree as the outer one found it.
  typedef bool (*HitFn)(CInstance* instance, int32_t id, void* context);
  int32_t Search(const RTreeRect& query, HitFn hit, void* context);
  // Searches for several boxes at once, in an order of its own (along the curve the tree is packed
  // by, so that searches one after another walk the same nodes), and hands the hits over grouped by
  // query in query order, each query's hits in the order Search gives them. These searches never
  // stop early. After each query's hits (none too) done is called with the query; ahead is told
  // of a hit a few steps before it is handed over (both may be null).
  typedef void (*ManyHitFn)(int32_t query, CInstance* instance, int32_t id, void* context);
  struct ManyHandler {
    ManyHitFn hit;
    void (*done)(int32_t query, void* context);
    void (*ahead)(CInstance* instance, int32_t id, void* context);
    void* context;
  };
  void SearchMany(const RTreeRect* queries, int32_t count, const ManyHandler& handler);
  // The root's level: 0 while the root is a leaf.
  int32_t Height();
  int32_t Count() const { return live; }

 private:
  struct Entry;
  void Note(int32_t e);
  void Sync();
  void Rebuild();
  void FullBuild();
  void MergeBuild();
  void BuildLevels(int32_t leaves);
  void RecordPlaces();
  void Apply(int32_t e);
  void Place(int32_t e);
  void TakeOut(int32_t e);
  void AddBranch(int32_t node, const RTreeRect& rect, int32_t ref);
  void DropNode(int32_t node);
  void Tighten(int32_t node);
  int32_t NewNode(int32_t level);
  int32_t FindEntry(const void* address) const;
  int32_t FindEntry(const void* address, int32_t id) const;
  void GrowHints();
  void MapPut(const void* address, int32_t e);
  void MapErase(const void* address);
  int32_t SearchNode(int32_t node, const RTreeRect& query, HitFn hit, void* context, bool* stopped);
  struct Group;
  void CollectGroup(int32_t node, const RTreeRect& rect, const Group& group);
  void GrowSort(int32_t count);
  void SortByKey(int32_t count, int32_t keyBits);
  uint32_t CurveKey(const RTreeRect& box) const;

  RTreeNode* nodes = nullptr;
  int32_t nodeCount = 0, nodeCapacity = 0;
  int32_t freeNode = -1;  // freed nodes, linked through their parent field
  int32_t root = -1;
  Entry* entries = nullptr;
  int32_t entryCount = 0, entryCapacity = 0;
  // Each entry's address and id, apart from its box and place: what the hits of searches hand over,
  // read in the tree's order, so from all over the entries (four to a line).
  struct Owner {
    CInstance* address;  // null once removed, until the tree takes the removal in
    int32_t id;
  };
  Owner* owners = nullptr;
  int32_t* freeEntries = nullptr;  // indices free for new entries, the last freed first
  int32_t freeCount = 0;
  int32_t* pending = nullptr;  // entries changed since the tree last took changes in, in order
  int32_t pendingCount = 0;
  int32_t live = 0;
  int32_t changesSinceBuild = 0;
  int32_t searching = 0;
  // Whether the entries' leaf and slot are up to date (a build leaves them for the first change in
  // place to work out; entries entered since have none).
  bool placesKnown = true;
  // Whether the leaves are nodes 0 on, in the curve's order, as the last build made them.
  bool leavesInOrder = false;
  // One bit an entry: changed or removed since the tree last took changes in (and so on `pending`).
  uint64_t* changed = nullptr;
  // Address -> entry index: open addressing, linear probing, deletion by shifting back.
  struct MapSlot {
    const void* address;  // null: empty
    int32_t entry;
  };
  MapSlot* map = nullptr;
  uint32_t mapMask = 0, mapUsed = 0;
  // Id -> the entry last entered with it, one slot an id (a later id on the same slot takes it over):
  // a guess checked against the entry's address. Ids made one after another sit side by side, so a
  // pass over many instances reads a few lines of it where the map, keyed by address, takes a line
  // an instance.
  struct Hint {
    int32_t id;
    int32_t entry;
  };
  Hint* hints = nullptr;
  uint32_t hintMask = 0;
  // The curve of the last build: the centres' lower corner, the side of the square and its bits.
  int64_t curveX = 0, curveY = 0, curveSpan = 0;
  int32_t curveBits = 4;
  double curveScale = 0;
  // The nodes a merging build writes into, then the old ones.
  RTreeNode* spare = nullptr;
  int32_t spareCapacity = 0;
  struct Item {
    uint32_t key;
    int32_t entry;
    RTreeRect box;
  };
  Item* items = nullptr;  // the changed entries of a merging build
  int32_t itemCapacity = 0;
  // Scratch of the rebuild and of SearchMany.
  uint64_t* sortA = nullptr;
  uint64_t* sortB = nullptr;
  int32_t sortCapacity = 0;
  struct Found;
  Found* found = nullptr;  // entries met, with the query that met them
  int32_t foundCount = 0, foundCapacity = 0;
  int32_t* spans = nullptr;  // where each query's records start, and the end
  int32_t spanCapacity = 0;
  Found* ordered = nullptr;  // the same, query after query
  int32_t orderedCapacity = 0;
};
