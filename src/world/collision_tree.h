// The spatial index of the fast collision pass: an R-tree over integer boxes whose entries are
// instances. Nodes hold 2 to 6 branches (the root fewer); a full node splits quadratically; a
// removal that leaves a node under 2 branches re-inserts its entries. Boxes that only touch overlap.
//
// Entries keep the instance's id beside its address: an instance deleted without leaving the tree
// is recognised because the id table no longer answers that address for that id, so a stale entry
// is never followed.
#pragma once
#include <cstdint>

class CInstance;

struct RTreeRect {
  int32_t minX, minY, maxX, maxY;
};

struct RTreeNode;
struct RTreeNodeBlock;

class RTree {
 public:
  RTree();
  ~RTree();
  RTree(const RTree&) = delete;
  RTree& operator=(const RTree&) = delete;

  void Insert(const RTreeRect& rect, CInstance* instance, int32_t id);
  // True when the instance was not found (under rect, and with retry under the whole cover).
  bool Remove(const RTreeRect& rect, CInstance* instance, bool retry);
  // Remove (with retry) and Insert in one: the same tree as the two calls, without forgetting and
  // finding again where the address lives.
  void Move(const RTreeRect& from, const RTreeRect& to, CInstance* instance, int32_t id);
  // Calls hit for every entry whose box overlaps the query until it answers false; the number of
  // overlapping entries met, the one that stopped the search included.
  typedef bool (*HitFn)(CInstance* instance, int32_t id, void* context);
  int32_t Search(const RTreeRect& query, HitFn hit, void* context) const;
  // Searches for several boxes at once, level by level, asking for the memory of every node the next
  // level will visit before visiting any: hits come grouped by query, in query order, and within a
  // query in the order Search gives them (every leaf is on the same level, so walking each level in
  // the order of the one above keeps the depth-first order). The searches never stop early.
  typedef void (*ManyHitFn)(int32_t query, CInstance* instance, int32_t id, void* context);
  void SearchMany(const RTreeRect* queries, int32_t count, ManyHitFn hit, void* context) const;
  // The root's level: 0 while the root is a leaf.
  int32_t Height() const;
  int32_t Count() const { return count; }
  // Whether the tree holds an entry for the address.
  bool Holds(const void* address) const { return FindHome(address) != nullptr; }
  // Hints for a pass that will soon remove or search from the address's entry, in stages a few steps
  // apart, each following what the stage before brought in: 0 where the address's leaf is recorded,
  // 1 the leaf, 2 the node above it, and so on up. Nothing changes.
  void Prefetch(const void* address, int32_t stage) const;

 private:
  struct Home {
    const void* address;
    RTreeNode* leaf;  // the leaf of its entry while it has exactly one
    int32_t entries;
  };
  RTreeNode* NewNode(int32_t level);
  void FreeNode(RTreeNode* node);
  Home* FindHome(const void* address) const;
  Home* AddHome(const void* address);
  void DropHome(Home* home);
  bool RemoveEntry(const RTreeRect& rect, CInstance* instance, bool retry, bool keepHome);
  void Place(RTreeNode* node, int32_t i);
  static RTreeNode* FindLeaf(RTreeNode* node, const void* address);
  void InsertAt(const RTreeRect& rect, void* child, int32_t id, int32_t level);
  void Split(RTreeNode* node, const RTreeRect& rect, void* child, int32_t id, RTreeNode** split);
  bool RemoveRec(RTreeNode* node, const RTreeRect& rect, CInstance* instance, RTreeNode** reinsert,
                 int32_t* reinsertCount);

  RTreeNode* root = nullptr;
  int32_t count = 0;
  // Every box entered so far has its min corner at or before its max corner, and so has every cover
  // in the tree: the choice of branch may then look at the branches that hold a box first.
  bool properBoxes = true;
  RTreeNodeBlock* blocks = nullptr;
  int32_t blockUsed = 0;
  RTreeNode* freeNodes = nullptr;
  Home* homes = nullptr;
  // The two frontiers of SearchMany, kept between calls.
  struct Visit;
  mutable Visit* frontier[2] = {nullptr, nullptr};
  mutable int32_t frontierCapacity = 0;
  uint32_t homeMask = 0;
  uint32_t homeUsed = 0;
};
