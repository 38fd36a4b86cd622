// CHash: a chained hash table keyed by a 32-bit hash that the caller computes. The bucket of a key
// is key AND mask; within a bucket nodes stay in insertion order, so iteration runs bucket 0
// upward and, within a bucket, in the order of insertion. Keys need not be unique: the table keeps
// every node it is given. The data structures' maps are built on it; they lock it themselves.
//
// While keys fall into at most kSmall distinct buckets (most maps a game or a JSON text makes),
// those buckets live inside the table itself, sorted by bucket number, and no block is made for
// them. Past that, buckets live in groups of 16, each group made when a key first falls into it,
// and empty groups are skipped 16 buckets at a time.
#pragma once
#include <cstdint>

#include "core/memory_manager.h"

// What Delete and Clear do with a node's data.
enum CHashDispose {
  CHASH_KEEP = 0,             // leave it alone
  CHASH_DELETE = 1,           // destroy it and release it to the general heap (made with new)
  CHASH_FREE = 2,             // release it with MemFree without destroying it
  CHASH_DESTROY_FREE = 3,     // destroy it and release it with MemFree
  CHASH_DESTROY_IN_NODE = 4,  // destroy it; it lives in its node's block, which goes with the node
};

template <typename T>
class CHash {
 public:
  struct Node {
    Node* prev;
    Node* next;
    int32_t key;
    T* data;
  };
  struct Bucket {
    Node* first;
    Node* last;
  };
  struct Iterator {
    int bucket;
    Node* node;
    CHash* hash;
  };

  static constexpr int kGroupShift = 4;
  static constexpr int kGroup = 1 << kGroupShift;
  static constexpr int kSmall = 8;

  // mask = n - 1, with n buckets. A count below 1 is taken as 1, so the table always has a bucket
  // to put keys in.
  explicit CHash(int n) {
    if (n < 1) n = 1;
    mask = n - 1;
  }
  ~CHash() {
    Clear(CHASH_KEEP);
    FreeGroups(groups, groupCount);
  }
  CHash(const CHash&) = delete;
  CHash& operator=(const CHash&) = delete;

  // The first and last node of bucket i (0 .. mask), null when it is empty.
  Node* First(int32_t i) const {
    const Bucket* b = Find(i);
    return b ? b->first : nullptr;
  }
  Node* Last(int32_t i) const {
    const Bucket* b = Find(i);
    return b ? b->last : nullptr;
  }
  // The first non-empty bucket at or after i (at or before i going down), -1 when there is none.
  int32_t NonEmptyFrom(int32_t i) const {
    if (!groups) {
      if (i < 0) return -1;
      for (int32_t k = 0; k < smallCount; k++)
        if (smallIndex[k] >= i && small[k].first) return smallIndex[k];
      return -1;
    }
    while (i >= 0 && i <= mask) {
      Bucket* g = groups[i >> kGroupShift];
      if (!g) {
        i = ((i >> kGroupShift) + 1) << kGroupShift;
        continue;
      }
      if (g[i & (kGroup - 1)].first) return i;
      i++;
    }
    return -1;
  }
  int32_t NonEmptyDownFrom(int32_t i) const {
    if (i > mask) i = mask;
    if (!groups) {
      for (int32_t k = smallCount - 1; k >= 0; k--)
        if (smallIndex[k] <= i && small[k].first) return smallIndex[k];
      return -1;
    }
    while (i >= 0) {
      Bucket* g = groups[i >> kGroupShift];
      if (!g) {
        i = ((i >> kGroupShift) << kGroupShift) - 1;
        continue;
      }
      if (g[i & (kGroup - 1)].first) return i;
      i--;
    }
    return -1;
  }

  // Appends a node at the end of the key's bucket and returns it.
  Node* Insert(int32_t key, T* data) {
    return InsertNode((Node*)MemAlloc(sizeof(Node), __FILE__, __LINE__, false), key, data);
  }
  // The same with a node the caller made with MemAlloc (it may be the head of a larger block that
  // holds the data too: see CHASH_DESTROY_IN_NODE); the table frees it with MemFree.
  Node* InsertNode(Node* node, int32_t key, T* data) {
    node->next = nullptr;
    node->key = key;
    node->data = data;
    Bucket& b = BucketOf(key & mask);
    node->prev = b.last;
    if (b.last)
      b.last->next = node;
    else
      b.first = node;
    b.last = node;
    count++;
    return node;
  }

  // The first node of the key's bucket with that key, or null.
  Node* FindNode(int32_t key) const {
    for (Node* n = First(key & mask); n; n = n->next)
      if (n->key == key) return n;
    return nullptr;
  }

  // Unlinks and frees one node (disposing its data by mode). The node must be in this table.
  void DeleteNode(Node* node, int mode) {
    Bucket& b = BucketOf(node->key & mask);
    if (node->prev)
      node->prev->next = node->next;
    else
      b.first = node->next;
    if (node->next)
      node->next->prev = node->prev;
    else
      b.last = node->prev;
    Dispose(node->data, mode);
    MemFree(node);
    count--;
  }

  // Removes the first node of the key's bucket with that key; false when there is none.
  bool Delete(int32_t key, int mode) {
    Node* node = FindNode(key);
    if (!node) return false;
    DeleteNode(node, mode);
    return true;
  }

  // Removes every node, from the last bucket down to bucket 0, each bucket's nodes first to last.
  void Clear(int mode) {
    if (!groups) {
      for (int32_t k = smallCount - 1; k >= 0; k--) DisposeChain(&small[k], mode);
      smallCount = 0;
    } else {
      for (int i = NonEmptyDownFrom(mask); i >= 0; i = NonEmptyDownFrom(i - 1))
        DisposeChain(&BucketOf(i), mode);
    }
    count = 0;
  }

  // Rebuilds the table with n buckets (rounded up to a power of two), moving every node: nodes of
  // one key keep their order, so lookups find what they found before.
  void Resize(int n) {
    int size = 1;
    while (size < n && size < (1 << 30)) size <<= 1;
    // The old buckets in order: their groups, or a copy of the buckets held inside.
    Bucket** oldGroups = groups;
    int32_t oldCount = groupCount, oldMask = mask, oldSmallCount = smallCount;
    Bucket oldSmall[kSmall];
    for (int32_t k = 0; k < smallCount; k++) oldSmall[k] = small[k];
    mask = size - 1;
    groups = nullptr;
    groupCount = smallCount = 0;
    if (oldGroups) {
      for (int32_t i = 0; i <= oldMask; i++) {
        Bucket* g = oldGroups[i >> kGroupShift];
        if (g) Rechain(g[i & (kGroup - 1)].first);
      }
    } else {
      for (int32_t k = 0; k < oldSmallCount; k++) Rechain(oldSmall[k].first);
    }
    FreeGroups(oldGroups, oldCount);
  }

  // Starts an iteration: the data of the first node, or null for an empty table.
  T* IteratorFirst(Iterator* it) {
    it->bucket = 0;
    it->node = nullptr;
    it->hash = this;
    return IteratorNextBucket(it);
  }
  // The data of the first node of the first non-empty bucket at or after it->bucket, with it->node
  // set to that node; when none is left: bucket -1, node null, result null. Callers walk a bucket
  // through node->next, then call this with bucket + 1.
  T* IteratorNextBucket(Iterator* it) {
    int32_t i = NonEmptyFrom(it->bucket);
    if (i >= 0) {
      it->bucket = i;
      it->node = First(i);
      return it->node->data;
    }
    it->bucket = -1;
    it->node = nullptr;
    return nullptr;
  }
  // The next node's data in iteration order, or null at the end.
  T* IteratorNext(Iterator* it) {
    if (!it->node) return nullptr;
    if (it->node->next) {
      it->node = it->node->next;
      return it->node->data;
    }
    it->bucket++;
    return IteratorNextBucket(it);
  }

  int32_t mask = 0;
  int32_t count = 0;

 private:
  // Bucket i, or null when it was never used.
  const Bucket* Find(int32_t i) const {
    if (groups) {
      const Bucket* g = groups[i >> kGroupShift];
      return g ? &g[i & (kGroup - 1)] : nullptr;
    }
    for (int32_t k = 0; k < smallCount && smallIndex[k] <= i; k++)
      if (smallIndex[k] == i) return &small[k];
    return nullptr;
  }

  // Bucket i, made (empty) on its first use: in the table's own set while it has room (buckets
  // emptied since are dropped to make it), else in its group, made on the group's first use.
  Bucket& BucketOf(int32_t i) {
    if (!groups) {
      int32_t k = 0;
      while (k < smallCount && smallIndex[k] < i) k++;
      if (k < smallCount && smallIndex[k] == i) return small[k];
      if (smallCount == kSmall) {
        int32_t kept = 0;
        for (int32_t j = 0; j < smallCount; j++) {
          if (!small[j].first) continue;
          small[kept] = small[j];
          smallIndex[kept++] = smallIndex[j];
        }
        smallCount = kept;
        if (kept == kSmall) {
          MoveToGroups();
          return BucketOf(i);
        }
        k = 0;
        while (k < smallCount && smallIndex[k] < i) k++;
      }
      for (int32_t j = smallCount; j > k; j--) {
        small[j] = small[j - 1];
        smallIndex[j] = smallIndex[j - 1];
      }
      small[k] = {nullptr, nullptr};
      smallIndex[k] = i;
      smallCount++;
      return small[k];
    }
    Bucket*& g = groups[i >> kGroupShift];
    if (!g) g = (Bucket*)MemAlloc(sizeof(Bucket) * kGroup, __FILE__, __LINE__, true);
    return g[i & (kGroup - 1)];
  }

  // The buckets held inside move to groups (for good: the table keeps its groups from then on).
  void MoveToGroups() {
    groupCount = (mask >> kGroupShift) + 1;
    groups = (Bucket**)MemAlloc(sizeof(Bucket*) * (size_t)groupCount, __FILE__, __LINE__, true);
    for (int32_t k = 0; k < smallCount; k++) BucketOf(smallIndex[k]) = small[k];
    smallCount = 0;
  }

  // Appends the nodes of an old bucket, in their order, to the ends of their new buckets.
  void Rechain(Node* n) {
    while (n) {
      Node* next = n->next;
      Bucket& b = BucketOf(n->key & mask);
      n->prev = b.last;
      n->next = nullptr;
      if (b.last)
        b.last->next = n;
      else
        b.first = n;
      b.last = n;
      n = next;
    }
  }

  static void FreeGroups(Bucket** g, int32_t n) {
    if (!g) return;
    for (int32_t k = 0; k < n; k++) MemFree(g[k]);
    MemFree(g);
  }

  // Empties a bucket, then disposes of its nodes first to last.
  static void DisposeChain(Bucket* b, int mode) {
    Node* n = b->first;
    b->first = b->last = nullptr;
    while (n) {
      Node* next = n->next;
      Dispose(n->data, mode);
      MemFree(n);
      n = next;
    }
  }

  Bucket** groups = nullptr;  // null while the buckets are held inside; else groupCount groups of
  int32_t groupCount = 0;     // kGroup buckets, each null until first used
  int32_t smallCount = 0;     // buckets held inside, in small[] with their numbers in smallIndex[]
  int32_t smallIndex[kSmall];
  Bucket small[kSmall];

  static void Dispose(T* data, int mode) {
    if (!data) return;
    switch (mode) {
      case CHASH_DELETE: delete data; break;
      case CHASH_FREE: MemFree(data); break;
      case CHASH_DESTROY_FREE:
        data->~T();
        MemFree(data);
        break;
      case CHASH_DESTROY_IN_NODE: data->~T(); break;
      default: break;
    }
  }
};
