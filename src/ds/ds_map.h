// CDS_Map: key and value pairs in a chained hash table keyed by DsValueHash of the key (ds_map).
// The bucket count is fixed at creation; iteration runs bucket 0 upward and, within a bucket, in the
// order pairs were added. Callers hold DsMutex (the built-ins do).
#pragma once
#include <cstdint>
#include <string>

#include "core/chained_hash.h"
#include "core/value.h"

// One pair, zero-filled when made, in one block with its table node; its destructor releases key
// and value.
struct DsMapPair {
  RValue key;
  RValue value;
  DsMapPair();
  ~DsMapPair();
  DsMapPair(const DsMapPair&) = delete;
  DsMapPair& operator=(const DsMapPair&) = delete;
};

// A node of the map's table: the key's hash (as the table's int32 key) and its pair.
typedef CHash<DsMapPair>::Node DsMapNode;
inline uint32_t DsMapNodeHash(const DsMapNode* n) { return static_cast<uint32_t>(n->key); }

// The key hash: CRC-32 of a string's text, or of the 8 bytes of a number's double (int32, int64
// and bool keys are converted to a double first, so 3 and 3.0 are one key).
uint32_t DsValueHash(const RValue* v);

class CDS_Map {
 public:
  explicit CDS_Map(int32_t buckets = 256);  // buckets >= 1
  ~CDS_Map();

  DsMapPair* Find(const RValue* key);
  bool Exists(const RValue* key) { return Find(key) != nullptr; }
  int32_t Size() const { return m_table.count; }
  bool Empty() const { return m_table.count == 0; }
  bool Add(const RValue* key, const RValue* value);  // false when the key exists
  // Add with the key's hash already worked out: hash must be DsValueHash(key).
  bool AddHashed(uint32_t hash, const RValue* key, const RValue* value);
  bool AddKeyValue(const char* key, double number, const char* text);
  void Set(const RValue* key, const RValue* value, RValue* previous);
  bool Replace(const RValue* key, const RValue* value);  // true when the key existed
  // Removes the pair whose key equals key (hash and ValueCompare both). A nested structure held by
  // the removed value is not destroyed.
  bool Delete(const RValue* key);
  void Clear();  // destroys nested structures, under DsMutex
  // Makes this map a copy of source. Marks are not copied (one owner per nested structure); a map
  // copied onto itself is left as it is.
  void Copy(const CDS_Map* source);
  DsMapPair* FindFirst();
  DsMapPair* FindLast();
  DsMapPair* FindNext(const RValue* key);
  DsMapPair* FindPrevious(const RValue* key);
  std::string Write() const;
  // False, with the map left empty, for a text that is not a complete map text (current or old form).
  bool Read(const char* text, bool legacy);

  // Appends a pair without looking for an equal key (the old text form keeps repeated keys).
  void InsertRaw(uint32_t hash, const RValue* key, const RValue* value);
  bool IsClearing() const { return m_clearing > 0; }
  int32_t BucketCount() const { return m_table.mask + 1; }
  // A number no other map of the process has had (never 0): native code that keeps a map's index
  // tells by it whether the map there is still its own, since a script may have destroyed it and a
  // new map may have taken the index and, from the pool, the very same memory.
  uint64_t Serial() const { return m_serial; }

  // Iteration over nodes in map order.
  DsMapNode* FirstNode() const;
  DsMapNode* NextNode(const DsMapNode* n) const;

 private:
  DsMapNode* FindNode(const RValue* key, uint32_t hash) const;
  DsMapNode* LastNode() const;
  DsMapNode* PrevNode(const DsMapNode* n) const;
  void RemoveAll();
  // A new pair holding copies of key and value, in one block with its table node.
  DsMapNode* NewNode(DsMapPair** pair, const RValue* key, const RValue* value);

  CHash<DsMapPair> m_table;
  int32_t m_clearing = 0;
  uint64_t m_serial;
};

// Native map operations for other subsystems; all take DsMutex.
int32_t DsMapNewIndex();
CDS_Map* DsMapGet(int32_t index);  // null when not a live map
// A new empty map of that many buckets (its keys walk in the order their hashes give over them).
int32_t DsMapCreate(int32_t buckets = 256);
void DsMapDestroy(int32_t index);
// The serial of the map at index (0 when none). Native code that hands a map to a script's event
// destroys it afterwards through DsMapDestroyIfSame: the script may have destroyed it and made a map of
// its own that took the index, which must be left alone.
uint64_t DsMapSerialAt(int32_t index);
void DsMapDestroyIfSame(int32_t index, uint64_t serial);
// Clearing a map that does not exist makes the bad-index report, as ds_map_clear does.
void DsMapClear(int32_t index);
// A map that does not exist is a run-time error ("Data structure with index %d, does not exist").
bool DsMapAdd(int32_t index, const RValue* key, const RValue* value);
// These call ds_map_add (ds_map_add_list for the list) with a string key, bad-index report included.
bool DsMapAddInt(int32_t index, const char* key, int32_t value);
bool DsMapAddDouble(int32_t index, const char* key, double value);
bool DsMapAddInt64(int32_t index, const char* key, int64_t value);
bool DsMapAddString(int32_t index, const char* key, const char* value);
bool DsMapAddList(int32_t index, const char* key, int32_t listIndex);
// A new 256-bucket map holding count pairs given as (const char* key, double number, const char*
// text or null) triples: the text when it is not null, else the number. A repeated key keeps its
// first value. The index is reserved and the map stored in one hold of DsMutex.
int32_t DsMapFromPairs(int32_t count, ...);
bool DsMapAddRealQuiet(int32_t index, const char* key, double value);
bool DsMapAddRealUnchecked(int32_t index, const char* key, double value);
bool DsMapAddStringUnchecked(int32_t index, const char* key, const char* value);
