// CHashMap: open addressing with Robin Hood probing, for names (text keys -> int index) and for the
// hashed variable slots of script objects (int keys -> value pointers).
//
// Entry hash word: 0 means empty; a live entry holds a 31-bit hash (bit 31 clear); bit 31 set
// marks a deleted entry, which enumeration skips and growth drops. A key whose 31-bit hash is 0 is
// stored with hash 1, so it is never mistaken for an empty entry; lookups compare keys, so the
// keys that share a stored hash stay apart.
//
// Robin Hood order: an entry's distance is how far it sits from its home slot (hash AND mask).
// Inserting, a carried entry that has travelled further than the resident takes its place and the
// resident is carried on; so a lookup may stop at the first resident that is nearer home than the
// distance searched so far. The load stays at or below about 0.6, which keeps misses short.
//
// A text key is kept as the caller's pointer, not copied: the text must live as long as the map.
// Not locked: maps are filled while loading on the main thread and read afterwards.
#pragma once
#include <cstdint>
#include <cstring>

#include "core/memory_manager.h"
#include "core/murmur_hash.h"

// Key behaviour of the two kinds of map.
// Hash: names by StringHash, integers by key + 1 (so key 0 does not hash to the empty mark).
inline uint32_t HashMapKeyHash(const char* key) { return StringHash(key) & 0x7FFFFFFFu; }
inline uint32_t HashMapKeyHash(int key) { return ((uint32_t)key + 1u) & 0x7FFFFFFFu; }
// Same entry on insert: the same text pointer (a name registered again under the same pointer
// replaces its value; an equal text under another pointer is a second entry).
inline bool HashMapKeySame(const char* a, const char* b) { return a == b; }
inline bool HashMapKeySame(int a, int b) { return a == b; }
// Lookups compare the text.
inline bool HashMapKeyEqual(const char* a, const char* b) { return StringEqual(a, b); }
inline bool HashMapKeyEqual(int a, int b) { return a == b; }

template <typename K, typename V>
class CHashMap {
 public:
  struct Entry {
    K key;
    V value;
    uint32_t hash;
  };

  // capacity is rounded up to a power of two.
  explicit CHashMap(int initialCapacity = 8) {
    capacity = 1;
    while (capacity < initialCapacity && capacity < (1 << 30)) capacity <<= 1;
    Init();
  }
  ~CHashMap() { MemFree(elements); }
  CHashMap(const CHashMap&) = delete;
  CHashMap& operator=(const CHashMap&) = delete;

  // A fresh, empty entry array for the stored capacity. The old array is not freed here.
  void Init() {
    mask = capacity - 1;
    elements = (Entry*)MemAlloc(sizeof(Entry) * (size_t)capacity, __FILE__, __LINE__, true);
    count = 0;
    growThreshold = ThresholdFor(capacity);
  }

  // capacity x 0.6 as the map has always computed it (single-precision 0.6, truncated):
  // 4 for 8, 9 for 16, 19 for 32, 614 for 1024.
  static int ThresholdFor(int cap) { return (int)((double)(float)cap * 0.6000000238418579); }

  void Insert(K key, V value) {
    if (count > growThreshold) Grow();
    count++;
    K carriedKey = key;
    V carriedValue = value;
    uint32_t carriedHash = StoredHash(key);
    int i = (int)(carriedHash & (uint32_t)mask);
    int d = 0;
    while (elements[i].hash != 0) {
      int r = DistanceAt(i);
      if (r < d) {
        Entry resident = elements[i];
        elements[i].key = carriedKey;
        elements[i].value = carriedValue;
        elements[i].hash = carriedHash;
        carriedKey = resident.key;
        carriedValue = resident.value;
        carriedHash = resident.hash;
        d = r;
      } else if (r == d && elements[i].hash == carriedHash && HashMapKeySame(elements[i].key, carriedKey)) {
        elements[i].value = carriedValue;
        count--;
        return;
      }
      i = (i + 1) & mask;
      d++;
    }
    elements[i].key = carriedKey;
    elements[i].value = carriedValue;
    elements[i].hash = carriedHash;
  }

  // Empties the map, keeping its entry array for what is inserted next.
  void Clear() {
    memset(static_cast<void*>(elements), 0, sizeof(Entry) * (size_t)capacity);
    count = 0;
  }

  // Doubles the capacity and inserts every live entry again.
  void Grow() {
    Entry* old = elements;
    int oldCapacity = capacity;
    capacity *= 2;
    Init();
    for (int j = 0; j < oldCapacity; j++) {
      if (old[j].hash != 0 && (old[j].hash & 0x80000000u) == 0) Insert(old[j].key, old[j].value);
    }
    MemFree(old);
  }

  // The entry index of the key, or -1. Compares the hash, then the key itself.
  int Find(K key) const {
    uint32_t h = StoredHash(key);
    int i = (int)(h & (uint32_t)mask);
    for (int d = 0;; d++) {
      if (elements[i].hash == 0) return -1;
      if (elements[i].hash == h && HashMapKeyEqual(elements[i].key, key)) return i;
      if (d > DistanceAt(i)) return -1;
      i = (i + 1) & mask;
    }
  }
  // The lookup of the built-in variable, sprite and slot tables. It compares the key too, so two
  // names with the same 31-bit hash are told apart; the result is otherwise that of Find.
  int FindByHash(K key) const { return Find(key); }

  // The value of the n-th live entry in array order, its key in *outKey; null for n outside
  // 0 .. count - 1.
  V* GetNth(int n, K* outKey) {
    if (n < 0 || n >= count) return nullptr;
    for (int i = 0; i < capacity; i++) {
      if (elements[i].hash == 0 || (elements[i].hash & 0x80000000u)) continue;
      if (n-- == 0) {
        if (outKey) *outKey = elements[i].key;
        return &elements[i].value;
      }
    }
    return nullptr;
  }

  // The value at an index that Find returned.
  V& ValueAt(int index) { return elements[index].value; }

  int capacity = 0;       // a power of two
  int count = 0;          // live entries
  int mask = 0;           // capacity - 1
  int growThreshold = 0;  // the next insert grows the map once count is above this
  Entry* elements = nullptr;

 private:
  static uint32_t StoredHash(K key) {
    uint32_t h = HashMapKeyHash(key);
    return h ? h : 1u;
  }
  int DistanceAt(int i) const {
    return (int)(((uint32_t)capacity - (elements[i].hash & (uint32_t)mask) + (uint32_t)i) & (uint32_t)mask);
  }
};
