#include "ds/ds_map.h"

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <new>
#include <vector>

#include "core/crc32.h"
#include "core/ref_string.h"
#include "core/runtime_error.h"
#include "ds/ds_builtins.h"
#include "ds/ds_compare.h"
#include "ds/ds_list.h"
#include "ds/ds_mutex.h"
#include "ds/ds_nested.h"
#include "ds/ds_record.h"
#include "ds/ds_report.h"
#include "ds/ds_stream.h"
#include "ds/ds_table.h"
#include "ds/ds_values.h"

uint32_t DsValueHash(const RValue* v) {
  uint32_t kind = v->kind & VALUE_KIND_MASK;
  switch (kind) {
    case VALUE_UNSET:
    case VALUE_UNDEFINED: return 0;
    case VALUE_STRING: {
      const char* t = v->str ? v->str->text : nullptr;
      return t ? Crc32_Buffer(t, strlen(t)) : 0xFFFFFFFFu;
    }
    case VALUE_ARRAY:
    case VALUE_PTR:
    case VALUE_VEC3:
    case VALUE_OBJECT:
    case VALUE_VEC4:
    case VALUE_MATRIX:
    case VALUE_ACCESSOR:
    case VALUE_REAL: return Crc32_Buffer(&v->v64, 8);
    default: {
      double d = ValueToReal(v);
      return Crc32_Buffer(&d, 8);
    }
  }
}

DsMapPair::DsMapPair() { memset(static_cast<void*>(this), 0, sizeof(*this)); }

DsMapPair::~DsMapPair() {
  // Marks are dropped first: a pair going away never destroys what it names (clearing does that).
  key.kind &= VALUE_KIND_MASK;
  value.kind &= VALUE_KIND_MASK;
  ValueRelease(&key);
  ValueRelease(&value);
}

static std::atomic<uint64_t> s_mapSerial{0};

CDS_Map::CDS_Map(int32_t buckets) : m_table(buckets < 1 ? 1 : buckets), m_serial(++s_mapSerial) {}

CDS_Map::~CDS_Map() { Clear(); }

DsMapNode* CDS_Map::FindNode(const RValue* key, uint32_t hash) const {
  int32_t k = static_cast<int32_t>(hash);
  for (DsMapNode* n = m_table.First(k & m_table.mask); n; n = n->next)
    if (n->key == k && ValueCompare(&n->data->key, key, g_DsPrecision) == 0) return n;
  return nullptr;
}

DsMapPair* CDS_Map::Find(const RValue* key) {
  DsMapNode* n = FindNode(key, DsValueHash(key));
  return n ? n->data : nullptr;
}

namespace {
// A pair and its table node in one pooled block: one allocation a key, not two.
struct DsMapNodeBlock {
  DsMapNode node;
  DsMapPair pair;
};
}  // namespace

DsMapNode* CDS_Map::NewNode(DsMapPair** pair, const RValue* key, const RValue* value) {
  DsMapNodeBlock* block = static_cast<DsMapNodeBlock*>(KQ_ALLOC(sizeof(DsMapNodeBlock)));
  *pair = new (&block->pair) DsMapPair();
  ValueCopy(&(*pair)->key, key);
  ValueCopy(&(*pair)->value, value);
  return &block->node;
}

void CDS_Map::InsertRaw(uint32_t hash, const RValue* key, const RValue* value) {
  DsMapPair* pair;
  DsMapNode* node = NewNode(&pair, key, value);
  m_table.InsertNode(node, static_cast<int32_t>(hash), pair);
}

bool CDS_Map::Add(const RValue* key, const RValue* value) { return AddHashed(DsValueHash(key), key, value); }

bool CDS_Map::AddHashed(uint32_t hash, const RValue* key, const RValue* value) {
  if (FindNode(key, hash)) return false;
  InsertRaw(hash, key, value);
  return true;
}

bool CDS_Map::AddKeyValue(const char* key, double number, const char* text) {
  RValue k, v;
  ValueMakeString(&k, key);
  k.flags = 0;
  if (text) {
    ValueMakeString(&v, text);
    v.flags = 0;
  } else {
    ValueMakeReal(&v, number);
  }
  bool added = Add(&k, &v);
  ValueRelease(&k);
  ValueRelease(&v);
  return added;
}

void CDS_Map::Set(const RValue* key, const RValue* value, RValue* previous) {
  uint32_t hash = DsValueHash(key);
  DsMapNode* n = FindNode(key, hash);
  if (n) {
    if (previous) {
      ValueRelease(previous);
      ValueCopy(previous, &n->data->value);
    }
    // Copies first: key or value may be the very pair's own slots. The new key has the same hash
    // (it compared equal by hash and value), so the pair stays in its bucket.
    RValue k, v;
    ValueCopy(&k, key);
    ValueCopy(&v, value);
    ValueRelease(&n->data->key);
    ValueRelease(&n->data->value);
    DsMoveValue(&n->data->key, &k);
    DsMoveValue(&n->data->value, &v);
    return;
  }
  if (previous) {
    ValueRelease(previous);
    ValueCopy(previous, value);
  }
  InsertRaw(hash, key, value);
}

bool CDS_Map::Replace(const RValue* key, const RValue* value) {
  uint32_t hash = DsValueHash(key);
  if (DsMapNode* n = FindNode(key, hash)) {
    DsAssign(&n->data->value, value);
    return true;
  }
  InsertRaw(hash, key, value);
  return false;
}

bool CDS_Map::Delete(const RValue* key) {
  DsMapNode* n = FindNode(key, DsValueHash(key));
  if (!n) return false;
  m_table.DeleteNode(n, CHASH_DESTROY_IN_NODE);  // a nested structure the value names lives on
  return true;
}

void CDS_Map::RemoveAll() { m_table.Clear(CHASH_DESTROY_IN_NODE); }

void CDS_Map::Clear() {
  DsMutexHold hold;
  ++m_clearing;
  for (DsMapNode* n = FirstNode(); n; n = NextNode(n)) DsDestroyNested(&n->data->value);
  RemoveAll();
  --m_clearing;
}

void CDS_Map::Copy(const CDS_Map* source) {
  if (source == this) return;
  RemoveAll();
  for (DsMapNode* n = source->FirstNode(); n; n = source->NextNode(n)) {
    DsMapPair* pair;
    DsMapNode* node = NewNode(&pair, &n->data->key, &n->data->value);
    pair->value.kind &= VALUE_KIND_MASK;  // the source stays the only owner of nested structures
    m_table.InsertNode(node, n->key, pair);
  }
}

DsMapNode* CDS_Map::FirstNode() const {
  int32_t i = m_table.NonEmptyFrom(0);
  return i >= 0 ? m_table.First(i) : nullptr;
}

DsMapNode* CDS_Map::LastNode() const {
  int32_t i = m_table.NonEmptyDownFrom(m_table.mask);
  return i >= 0 ? m_table.Last(i) : nullptr;
}

DsMapNode* CDS_Map::NextNode(const DsMapNode* n) const {
  if (n->next) return n->next;
  int32_t i = m_table.NonEmptyFrom((n->key & m_table.mask) + 1);
  return i >= 0 ? m_table.First(i) : nullptr;
}

DsMapNode* CDS_Map::PrevNode(const DsMapNode* n) const {
  if (n->prev) return n->prev;
  int32_t i = m_table.NonEmptyDownFrom((n->key & m_table.mask) - 1);
  return i >= 0 ? m_table.Last(i) : nullptr;
}

DsMapPair* CDS_Map::FindFirst() {
  DsMapNode* n = FirstNode();
  return n ? n->data : nullptr;
}

DsMapPair* CDS_Map::FindLast() {
  DsMapNode* n = LastNode();
  return n ? n->data : nullptr;
}

// The pair a find-next or find-previous starts from: the key's own pair by hash, so that walking
// the map always moves on; only a key stored under another hash is searched for in map order.
static DsMapNode* StartNode(const CDS_Map* m, const RValue* key, DsMapNode* byHash) {
  if (byHash) return byHash;
  for (DsMapNode* n = m->FirstNode(); n; n = m->NextNode(n))
    if (ValueCompare(&n->data->key, key, g_DsPrecision) == 0) return n;
  return nullptr;
}

DsMapPair* CDS_Map::FindNext(const RValue* key) {
  DsMapNode* n = StartNode(this, key, FindNode(key, DsValueHash(key)));
  DsMapNode* next = n ? NextNode(n) : nullptr;
  return next ? next->data : nullptr;
}

DsMapPair* CDS_Map::FindPrevious(const RValue* key) {
  DsMapNode* n = StartNode(this, key, FindNode(key, DsValueHash(key)));
  DsMapNode* prev = n ? PrevNode(n) : nullptr;
  return prev ? prev->data : nullptr;
}

std::string CDS_Map::Write() const {
  DsStream s;
  s.WriteU32(402);
  s.WriteU32(static_cast<uint32_t>(m_table.count));
  for (DsMapNode* n = FirstNode(); n; n = NextNode(n)) {
    WriteValue(&s, &n->data->key);
    WriteValue(&s, &n->data->value);
  }
  return s.ToHex();
}

static int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A key and value read from a text, released by hand.
struct PairTemp {
  RValue key;
  RValue value;
};

// One field of the old form, ending at ':' or ',' or the end: a string as hex bytes or a number as
// 16 hex digits (the double's bytes, most significant first). False for a malformed field.
static bool ReadOldField(const char** p, bool isString, RValue* out) {
  const char* s = *p;
  const char* e = s;
  while (*e && *e != ':' && *e != ',') ++e;
  size_t n = static_cast<size_t>(e - s);
  if (isString) {
    if (n % 2) return false;
    std::string bytes(n / 2, '\0');
    for (size_t i = 0; i < n / 2; ++i) {
      int hi = HexValue(s[2 * i]), lo = HexValue(s[2 * i + 1]);
      if (hi < 0 || lo < 0) return false;
      bytes[i] = static_cast<char>(hi << 4 | lo);
    }
    ValueMakeString(out, bytes.c_str());
    out->flags = 0;
  } else {
    if (n != 16) return false;
    uint64_t bits = 0;
    for (size_t i = 0; i < 16; ++i) {
      int d = HexValue(s[i]);
      if (d < 0) return false;
      bits = bits << 4 | static_cast<uint64_t>(d);
    }
    double d;
    memcpy(&d, &bits, 8);
    ValueMakeReal(out, d);
  }
  *p = e;
  return true;
}

static bool ReadOldForm(const char* text, std::vector<PairTemp>* pairs) {
  const char* p = text;
  for (;;) {
    if (*p < '0' || *p > '9' || p[1] != ':') return false;
    int flags = *p - '0';
    p += 2;
    PairTemp pair;
    ValueSetUndefined(&pair.key);
    ValueSetUndefined(&pair.value);
    if (!ReadOldField(&p, (flags & 1) != 0, &pair.key)) return false;
    if (*p != ':') {
      ValueRelease(&pair.key);
      return false;
    }
    ++p;
    if (!ReadOldField(&p, (flags & 2) != 0, &pair.value)) {
      ValueRelease(&pair.key);
      return false;
    }
    pairs->push_back(pair);
    if (*p == 0 || p[1] == 0) return true;  // the separator is the end or the last character
    if (*p != ',') return false;
    ++p;
  }
}

bool CDS_Map::Read(const char* text, bool legacy) {
  // Scripts rely on the map being empty after a read that fails, whatever it held before.
  if (!text || strlen(text) < 2) {
    Clear();
    return false;
  }
  std::vector<PairTemp> pairs;
  bool oldForm = text[1] == ':';
  bool ok;
  if (oldForm) {
    ok = ReadOldForm(text, &pairs);
  } else {
    DsStream s;
    ok = s.FromHex(text);
    uint32_t tag = ok ? s.ReadU32() : 0;
    ok = ok && !s.Overrun() && (tag == 401 || tag == 402);
    uint32_t n = ok ? s.ReadU32() : 0;
    ok = ok && !s.Overrun() && n <= s.Remaining() / 8;  // a pair is at least two kind words
    for (uint32_t i = 0; ok && i < n; ++i) {
      PairTemp pair;
      if (!ReadValue(&pair.key, &s, DS_READ_CURRENT)) {
        ok = false;
        break;
      }
      if (!ReadValue(&pair.value, &s, DS_READ_CURRENT)) {
        ValueRelease(&pair.key);
        ok = false;
        break;
      }
      pairs.push_back(pair);
    }
  }
  // The whole text is decoded before the map changes, so a text that came from this map stays
  // readable; a damaged one leaves the map empty.
  Clear();
  if (ok) {
    for (PairTemp& pair : pairs) {
      if (oldForm)
        InsertRaw(DsValueHash(&pair.key), &pair.key, &pair.value);
      else
        Add(&pair.key, &pair.value);  // a repeated key keeps its first value
    }
  }
  for (PairTemp& pair : pairs) {
    ValueRelease(&pair.key);
    ValueRelease(&pair.value);
  }
  return ok;
}

// ---- table and native operations ----------------------------------------------------------------

CDS_Map* DsMapGet(int32_t index) {
  DsMutexHold hold;
  return static_cast<CDS_Map*>(DsTableGet(&g_DsMapTable, index));
}

int32_t DsMapNewIndex() {
  DsMutexHold hold;
  return DsTableNewIndex(&g_DsMapTable);
}

int32_t DsMapCreate(int32_t buckets) {
  DsMutexHold hold;
  int32_t index = DsTableNewIndex(&g_DsMapTable);
  g_DsMapTable.items[index] = new CDS_Map(buckets);
  return index;
}

bool DsMapDestroyIndex(int32_t index) {
  DsMutexHold hold;
  CDS_Map* m = static_cast<CDS_Map*>(DsTableGet(&g_DsMapTable, index));
  if (!m) return false;
  DsTableFree(&g_DsMapTable, index);  // null first: a cycle of nested marks finds it gone
  delete m;
  return true;
}

void DsMapDestroy(int32_t index) { DsMapDestroyIndex(index); }

uint64_t DsMapSerialAt(int32_t index) {
  DsMutexHold hold;
  const CDS_Map* m = static_cast<CDS_Map*>(DsTableGet(&g_DsMapTable, index));
  return m ? m->Serial() : 0;
}

void DsMapDestroyIfSame(int32_t index, uint64_t serial) {
  DsMutexHold hold;
  const CDS_Map* m = static_cast<CDS_Map*>(DsTableGet(&g_DsMapTable, index));
  if (m && serial != 0 && m->Serial() == serial) DsMapDestroyIndex(index);
}

void DsMapClear(int32_t index) {
  {
    DsMutexHold hold;
    if (CDS_Map* m = DsMapGet(index)) {
      m->Clear();
      return;
    }
  }
  DsBadIndex();  // reported without the lock: the report may show a dialog
}

bool DsMapAdd(int32_t index, const RValue* key, const RValue* value) {
  {
    DsMutexHold hold;
    if (CDS_Map* m = DsMapGet(index)) return m->Add(key, value);
  }
  // Raised without the lock: the error report may show a dialog and pump messages.
  RuntimeError("Data structure with index %d, does not exist", index);
  return false;
}

// Calls a map built-in with (index, key text, value) and answers its result as a flag.
static bool CallMapBuiltin(BuiltinFunction fn, int32_t index, const char* key, const RValue* value) {
  RValue args[3], result;
  ValueMakeReal(&args[0], index);
  ValueMakeString(&args[1], key);
  args[1].flags = 0;
  args[2] = *value;  // shallow, as the call gate passes arguments
  ValueSetUndefined(&result);
  // Called from native code, perhaps inside another built-in: the readers must see these three.
  int32_t savedArgCount = FunctionArgCountCurrent;
  FunctionArgCountCurrent = 3;
  fn(&result, nullptr, nullptr, 3, args);
  FunctionArgCountCurrent = savedArgCount;
  bool added = result.kind == VALUE_REAL && result.real != 0;
  ValueRelease(&args[1]);
  ValueRelease(&result);
  return added;
}

bool DsMapAddInt(int32_t index, const char* key, int32_t value) {
  RValue v;
  ValueMakeReal(&v, value);
  return CallMapBuiltin(ds_map_add, index, key, &v);
}

bool DsMapAddDouble(int32_t index, const char* key, double value) {
  RValue v;
  ValueMakeReal(&v, value);
  return CallMapBuiltin(ds_map_add, index, key, &v);
}

bool DsMapAddInt64(int32_t index, const char* key, int64_t value) {
  RValue v;
  ValueMakeInt64(&v, value);
  return CallMapBuiltin(ds_map_add, index, key, &v);
}

bool DsMapAddString(int32_t index, const char* key, const char* value) {
  RValue v;
  ValueMakeString(&v, value);
  v.flags = 0;
  bool added = CallMapBuiltin(ds_map_add, index, key, &v);
  ValueRelease(&v);
  return added;
}

bool DsMapAddList(int32_t index, const char* key, int32_t listIndex) {
  RValue v;
  ValueMakeReal(&v, listIndex);
  return CallMapBuiltin(ds_map_add_list, index, key, &v);
}

int32_t DsMapFromPairs(int32_t count, ...) {
  DsMutexHold hold;
  int32_t index = DsTableNewIndex(&g_DsMapTable);
  CDS_Map* m = new CDS_Map();
  g_DsMapTable.items[index] = m;
  va_list args;
  va_start(args, count);
  for (int32_t i = 0; i < count; ++i) {
    const char* key = va_arg(args, const char*);
    double number = va_arg(args, double);
    const char* text = va_arg(args, const char*);
    if (key) m->AddKeyValue(key, number, text);
  }
  va_end(args);
  return index;
}

bool DsMapAddRealQuiet(int32_t index, const char* key, double value) {
  DsMutexHold hold;
  CDS_Map* m = key ? DsMapGet(index) : nullptr;
  if (!m) return false;
  m->AddKeyValue(key, value, nullptr);
  return true;
}

bool DsMapAddRealUnchecked(int32_t index, const char* key, double value) {
  DsMutexHold hold;
  CDS_Map* m = DsMapGet(index);
  return m ? m->AddKeyValue(key, value, nullptr) : false;
}

bool DsMapAddStringUnchecked(int32_t index, const char* key, const char* value) {
  DsMutexHold hold;
  CDS_Map* m = DsMapGet(index);
  return m ? m->AddKeyValue(key, 0, value ? value : "") : false;
}

void DsDestroyNested(const RValue* v) {
  if ((v->kind & 0xFFFF) != 0) return;
  bool map = (v->kind & VALUE_MARK_MAP) != 0;
  bool list = (v->kind & VALUE_MARK_LIST) != 0;
  if (!map && !list) return;
  double d = v->real;
  if (!(d > -2147483649.0 && d < 2147483648.0)) return;
  int32_t index = static_cast<int32_t>(d);
  DsMutexHold hold;
  if (map) {
    CDS_Map* m = static_cast<CDS_Map*>(DsTableGet(&g_DsMapTable, index));
    if (m && !m->IsClearing()) DsMapDestroyIndex(index);
  } else {
    CDS_List* l = DsListGet(index);
    if (l && !l->IsClearing()) DsListDestroyIndex(index);
  }
}
