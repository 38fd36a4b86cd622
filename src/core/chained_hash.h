// CHash: a chained hash table keyed by a 32-bit hash that the caller computes. The bucket of a key
// is key AND mask; within a bucket nodes stay in insertion order, so iteration runs bucket 0
// upward and, within a bucket, in the order of insertion. Keys need not be unique: the table keeps
// every node it is given. The data structures' maps are built on it; they lock it themselves.
//
// Buckets live in groups of 16, each group made when a key first falls into it: a table of 256
// buckets holding a few keys (most maps a game or a JSON text makes) takes a few small blocks, not
// 4 KiB of buckets made and cleared up front; empty groups are skipped 16 buckets at a time.
#pragma once
#include <cstdint>

#include "core/memory_manager.h"

// What Delete and Clear do with a node's data.
enum CHashDispose {
  CHASH_KEEP = 0,            // leave it alone
  CHASH_DELETE = 1,          // destroy it and release it to the general heap (made with new)
  CHASH_FREE = 2,            // release it with MemFree without destroying it
  CHASH_DESTROY_FREE = 3,    // destroy it and release it with MemFree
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

  // mask = n - 1, with n buckets. A count below 1 is taken as 1, so the table always has a bucket
  // to put keys in.
  explicit CHash(int n) {
    if (n < 1) n = 1;
    mask = n - 1;
    groupCount = (mask >> kGroupShift) + 1;
    groups = (Bucket**)MemAlloc(sizeof(Bucket*) * (size_t)groupCount, __FILE__, __LINE__, true);
  }
  ~CHash() {
    Clear(CHASH_KEEP);
    for (int32_t g = 0; g < groupCount; g++) MemFree(groups[g]);
    MemFree(groups);
  }
  CHash(const CHash&) = delete;
  CHash& operator=(const CHash&) = delete;

  // The first and last node of bucket i (0 .. mask), null when it is empty.
  Node* First(int32_t i) const {
    Bucket* g = groups[i >> kGroupShift];
    return g ? g[i & (kGroup - 1)].first : nullptr;
  }
  Node* Last(int32_t i) const {
    Bucket* g = groups[i >> kGroupShift];
    return g ? g[i & (kGroup - 1)].last : nullptr;
  }
  // The first non-empty bucket at or after i (at or before i going down), -1 when there is none.
  int32_t NonEmptyFrom(int32_t i) const {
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
    Node* node = (Node*)MemAlloc(sizeof(Node), __FILE__, __LINE__, true);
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
    for (int i = NonEmptyDownFrom(mask); i >= 0; i = NonEmptyDownFrom(i - 1)) {
      Bucket& b = BucketOf(i);
      Node* n = b.first;
      b.first = b.last = nullptr;
      while (n) {
        Node* next = n->next;
        Dispose(n->data, mode);
        MemFree(n);
        n = next;
      }
    }
    count = 0;
  }

  // Rebuilds the table with n buckets (rounded up to a power of two), moving every node: nodes of
  // one key keep their order, so lookups find what they found before.
  void Resize(int n) {
    int size = 1;
    while (size < n && size < (1 << 30)) size <<= 1;
    Bucket** oldGroups = groups;
    int32_t oldMask = mask, oldCount = groupCount;
    mask = size - 1;
    groupCount = (mask >> kGroupShift) + 1;
    groups = (Bucket**)MemAlloc(sizeof(Bucket*) * (size_t)groupCount, __FILE__, __LINE__, true);
    for (int32_t i = 0; i <= oldMask; i++) {
      Bucket* g = oldGroups[i >> kGroupShift];
      Node* n = g ? g[i & (kGroup - 1)].first : nullptr;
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
    for (int32_t g = 0; g < oldCount; g++) MemFree(oldGroups[g]);
    MemFree(oldGroups);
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
  // Bucket i, its group made (cleared) when it is the group's first use.
  Bucket& BucketOf(int32_t i) {
    Bucket*& g = groups[i >> kGroupShift];
    if (!g) g = (Bucket*)MemAlloc(sizeof(Bucket) * kGroup, __FILE__, __LINE__, true);
    return g[i & (kGroup - 1)];
  }

  Bucket** groups = nullptr;  // groupCount groups of kGroup buckets, each null until first used
  int32_t groupCount = 0;

  static void Dispose(T* data, int mode) {
    if (!data) return;
    switch (mode) {
      case CHASH_DELETE:
        delete data;
        break;
      case CHASH_FREE:
        MemFree(data);
        break;
      case CHASH_DESTROY_FREE:
        data->~T();
        MemFree(data);
        break;
      default:
        break;
    }
  }
};
