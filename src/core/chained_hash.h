// CHash: a chained hash table keyed by a 32-bit hash that the caller computes. The bucket of a key
// is key AND mask; within a bucket nodes stay in insertion order, so iteration runs bucket 0
// upward and, within a bucket, in the order of insertion. Keys need not be unique: the table keeps
// every node it is given. The data structures' maps are built on it; they lock it themselves.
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

  // mask = n - 1, with n buckets. A count below 1 is taken as 1, so the table always has a bucket
  // to put keys in.
  explicit CHash(int n) {
    if (n < 1) n = 1;
    mask = n - 1;
    buckets = (Bucket*)MemAlloc(sizeof(Bucket) * (size_t)n, __FILE__, __LINE__, true);
  }
  ~CHash() {
    Clear(CHASH_KEEP);
    MemFree(buckets);
  }
  CHash(const CHash&) = delete;
  CHash& operator=(const CHash&) = delete;

  // Appends a node at the end of the key's bucket and returns it.
  Node* Insert(int32_t key, T* data) {
    Node* node = (Node*)MemAlloc(sizeof(Node), __FILE__, __LINE__, true);
    node->key = key;
    node->data = data;
    Bucket& b = buckets[key & mask];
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
    for (Node* n = buckets[key & mask].first; n; n = n->next)
      if (n->key == key) return n;
    return nullptr;
  }

  // Unlinks and frees one node (disposing its data by mode). The node must be in this table.
  void DeleteNode(Node* node, int mode) {
    Bucket& b = buckets[node->key & mask];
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
    for (int i = mask; i >= 0; i--) {
      Node* n = buckets[i].first;
      buckets[i].first = buckets[i].last = nullptr;
      while (n) {
        Node* next = n->next;
        Dispose(n->data, mode);
        MemFree(n);
        n = next;
      }
    }
    count = 0;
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
    for (int i = it->bucket; i >= 0 && i <= mask; i++) {
      if (buckets[i].first) {
        it->bucket = i;
        it->node = buckets[i].first;
        return it->node->data;
      }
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

  Bucket* buckets = nullptr;
  int32_t mask = 0;
  int32_t count = 0;

 private:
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
