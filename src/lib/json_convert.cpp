#include "lib/json_convert.h"

#include <json-c/json.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/ref_array.h"
#include "core/ref_string.h"
#include "core/string_builder.h"
#include "ds/ds_list.h"
#include "ds/ds_map.h"
#include "ds/ds_mutex.h"
#include "ds/ds_nested.h"
#include "ds/ds_secure.h"

namespace {

json_object* ToJson(const RValue* v, int depth);

json_object* MapToJson(CDS_Map* m, int depth) {
  if (!m || depth > JSON_MAX_DEPTH) return nullptr;
  json_object* o = json_object_new_object();
  for (DsMapNode* n = m->FirstNode(); n; n = m->NextNode(n)) {
    std::string key;
    const RValue* k = &n->data->key;
    if ((k->kind & VALUE_KIND_MASK) == VALUE_STRING) {
      const char* t = ValueGetString(k);
      key = t ? t : "";
    } else if ((k->kind & VALUE_KIND_MASK) == VALUE_REAL && std::isfinite(k->real) && std::fabs(k->real) < 1e18) {
      key = std::to_string(int64_t(k->real));  // a number key: the decimal text of its truncated value
    } else {
      StringBuilder b = {};
      RValue plain = *k;
      plain.kind &= VALUE_KIND_MASK;
      b.AppendValue(&plain);
      key = b.Text();
      b.Free();
    }
    json_object_object_add(o, key.c_str(), ToJson(&n->data->value, depth + 1));
  }
  return o;
}

json_object* ListToJson(CDS_List* l, int depth) {
  if (!l || depth > JSON_MAX_DEPTH) return nullptr;
  json_object* a = json_object_new_array();
  for (int32_t i = 0; i < l->Size(); ++i) json_object_array_add(a, ToJson(l->GetItem(i), depth + 1));
  return a;
}

json_object* ArrayToJson(const RValue* v, int depth) {
  if (depth > JSON_MAX_DEPTH) return nullptr;
  json_object* a = json_object_new_array();
  const RefArray* arr = v->arr;
  if (!arr) return a;
  for (int32_t r = 0; r < arr->rowCount; ++r) {
    const RefArrayRow& row = arr->rows[r];
    for (int32_t i = 0; i < row.length && row.items; ++i) json_object_array_add(a, ToJson(&row.items[i], depth + 1));
  }
  return a;
}

// The index a marked number names, or -1 when it names none.
int32_t MarkedIndex(const RValue* v) {
  double d = v->real;
  return (d >= 0 && d < 2147483648.0) ? int32_t(d) : -1;
}

json_object* ToJson(const RValue* v, int depth) {
  if ((v->kind & 0xFFFF) == VALUE_REAL && (v->kind & VALUE_MARK_MAP)) return MapToJson(DsMapGet(MarkedIndex(v)), depth);
  if ((v->kind & 0xFFFF) == VALUE_REAL && (v->kind & VALUE_MARK_LIST))
    return ListToJson(DsListGet(MarkedIndex(v)), depth);
  switch (v->kind & VALUE_KIND_MASK) {
    case VALUE_REAL:
      // NaN and the infinities have no JSON form; written, they would make text json_decode refuses.
      return std::isfinite(v->real) ? json_object_new_double(v->real) : nullptr;
    case VALUE_BOOL: return json_object_new_boolean(v->real != 0.0);
    case VALUE_INT32: return json_object_new_int(v->v32);
    case VALUE_INT64: return json_object_new_int(int32_t(uint32_t(uint64_t(v->v64))));  // the low 32 bits
    case VALUE_PTR: {
      char text[32];
      snprintf(text, sizeof text, "%p", v->ptr);
      return json_object_new_string(text);
    }
    case VALUE_STRING: {
      const char* t = ValueGetString(v);
      return json_object_new_string(t ? t : "");
    }
    case VALUE_ARRAY: return ArrayToJson(v, depth);
    default: return nullptr;  // undefined, objects and other kinds
  }
}

// Member names repeat from object to object (every record of a document names the same members),
// and so do short texts among the values: one string record per distinct text serves every map and
// list of one conversion, and a name's map hash is worked out once. Copies of a string value share
// their record the same way, so no script can tell.
class SharedTexts {
 public:
  // Value texts longer than this get records of their own: they seldom repeat.
  static constexpr size_t kValueLength = 32;

  SharedTexts() = default;
  SharedTexts(const SharedTexts&) = delete;
  SharedTexts& operator=(const SharedTexts&) = delete;
  ~SharedTexts() {
    for (Slot& s : m_slots)
      if (s.record) s.record->Dec();
  }

  // The shared record of text (up to its first zero byte, as a made string reads it), made on first
  // sight, and its map hash when mapHash is not null; null when the text is longer than maxLength,
  // or new when the table is full. The table keeps its own reference: callers take theirs.
  RefString* Find(const char* text, size_t maxLength, uint32_t* mapHash) {
    uint32_t quick = 2166136261u;  // FNV-1a over the bytes, the length found on the way
    size_t length = 0;
    for (; text[length]; ++length) {
      if (length == maxLength) return nullptr;
      quick = (quick ^ uint8_t(text[length])) * 16777619u;
    }
    if (m_slots.empty()) m_slots.resize(kFirstSlots);
    size_t mask = m_slots.size() - 1;
    size_t i = quick & mask;
    for (;; i = (i + 1) & mask) {
      Slot& s = m_slots[i];
      if (!s.record) break;
      if (s.quick == quick && s.record->length == int32_t(length) && memcmp(s.record->text, text, length) == 0)
        return Hashed(&s, mapHash);
    }
    if (m_used * 4 >= int32_t(m_slots.size()) * 3) {
      if (m_slots.size() >= kMaxSlots) return nullptr;  // a document of ever new texts: no more are kept
      Grow();
      mask = m_slots.size() - 1;
      for (i = quick & mask; m_slots[i].record;) i = (i + 1) & mask;
    }
    m_slots[i] = {new RefString(text, int32_t(length)), quick, 0, false};
    ++m_used;
    return Hashed(&m_slots[i], mapHash);
  }

 private:
  struct Slot {
    RefString* record;
    uint32_t quick;
    uint32_t mapHash;
    bool hashed;
  };
  static constexpr size_t kFirstSlots = 32, kMaxSlots = 8192;

  static RefString* Hashed(Slot* s, uint32_t* mapHash) {
    if (mapHash) {
      if (!s->hashed) {
        RValue v;
        v.str = s->record;
        v.flags = 0;
        v.kind = VALUE_STRING;
        s->mapHash = DsValueHash(&v);
        s->hashed = true;
      }
      *mapHash = s->mapHash;
    }
    return s->record;
  }
  void Grow() {
    std::vector<Slot> old(m_slots.size() * 2);
    old.swap(m_slots);
    size_t mask = m_slots.size() - 1;
    for (const Slot& s : old) {
      if (!s.record) continue;
      size_t i = s.quick & mask;
      while (m_slots[i].record) i = (i + 1) & mask;
      m_slots[i] = s;
    }
  }

  std::vector<Slot> m_slots;
  int32_t m_used = 0;
};

void FromJson(json_object* j, RValue* out, int depth, SharedTexts& texts);

int32_t ArrayToNewList(json_object* j, int depth, SharedTexts& texts) {
  int32_t index = DsListCreate();
  CDS_List* l = DsListGet(index);
  size_t n = json_object_array_length(j);
  l->Reserve(int64_t(n));
  for (size_t i = 0; i < n; ++i) {
    RValue v;
    json_object* element = json_object_array_get_idx(j, i);
    if (element)
      FromJson(element, &v, depth + 1, texts);
    else
      ValueMakeReal(&v, 0);  // a null element keeps its place as 0
    l->Add(&v);
    v.kind &= VALUE_KIND_MASK;  // the list's copy owns the nested structure now
    ValueRelease(&v);
  }
  return index;
}

void FillMap(json_object* j, CDS_Map* m, int depth, SharedTexts& texts) {
  json_object_object_foreach(j, key, member) {
    if (!member) continue;  // null members are left out of the map
    RValue k, v;
    k.flags = 0;
    k.kind = VALUE_STRING;
    uint32_t hash;
    RefString* shared = texts.Find(key, SIZE_MAX, &hash);
    if (shared) {
      k.str = shared;
    } else {
      k.str = new RefString(key);
      hash = DsValueHash(&k);
    }
    FromJson(member, &v, depth + 1, texts);
    // The parser keeps only the last of a key repeated in one document; a key already in a map being
    // filled keeps the value it has, and the structure made for the new one is not kept.
    if (!m->AddHashed(hash, &k, &v)) DsDestroyNested(&v);
    v.kind &= VALUE_KIND_MASK;  // the map's copy owns the nested structure now
    if (!shared) ValueRelease(&k);
    ValueRelease(&v);
  }
}

int32_t ObjectToNewMap(json_object* j, int depth, SharedTexts& texts) {
  int32_t index = DsMapCreate();
  FillMap(j, DsMapGet(index), depth, texts);
  return index;
}

void FromJson(json_object* j, RValue* out, int depth, SharedTexts& texts) {
  ValueSetUndefined(out);
  if (!j || depth > JSON_MAX_DEPTH) return;
  switch (json_object_get_type(j)) {
    case json_type_object:
      ValueMakeReal(out, ObjectToNewMap(j, depth, texts));
      out->kind = VALUE_MARK_MAP;
      break;
    case json_type_array:
      ValueMakeReal(out, ArrayToNewList(j, depth, texts));
      out->kind = VALUE_MARK_LIST;
      break;
    case json_type_string:
      if (RefString* shared = texts.Find(json_object_get_string(j), SharedTexts::kValueLength, nullptr)) {
        shared->Inc();
        out->str = shared;
        out->kind = VALUE_STRING;
        break;
      }
      JsonToRValue(j, out);
      break;
    default: JsonToRValue(j, out); break;
  }
}

}  // namespace

json_object* RValueToJson(const RValue* value) {
  DsMutexHold hold;
  return value ? ToJson(value, 0) : nullptr;
}

json_object* DsMapToJsonObject(CDS_Map* map) {
  DsMutexHold hold;
  return MapToJson(map, 0);
}

json_object* DsListToJsonArray(CDS_List* list) {
  DsMutexHold hold;
  return ListToJson(list, 0);
}

json_object* ArrayToJsonArray(const RValue* array) {
  DsMutexHold hold;
  return array && (array->kind & VALUE_KIND_MASK) == VALUE_ARRAY ? ArrayToJson(array, 0) : json_object_new_array();
}

void JsonToRValue(json_object* node, RValue* out) {
  ValueSetUndefined(out);
  if (!node) return;
  switch (json_object_get_type(node)) {
    case json_type_boolean: ValueMakeReal(out, json_object_get_boolean(node) ? 1 : 0); break;
    case json_type_double: ValueMakeReal(out, json_object_get_double(node)); break;
    case json_type_int: ValueMakeReal(out, json_object_get_int(node)); break;  // read as 32-bit
    case json_type_string: ValueMakeString(out, json_object_get_string(node)); break;
    default: break;
  }
}

void JsonObjectToDsMap(json_object* object, CDS_Map* map) {
  if (!object || !map || json_object_get_type(object) != json_type_object) return;
  DsMutexHold hold;
  SharedTexts texts;
  FillMap(object, map, 0, texts);
}

int32_t JsonObjectToNewDsMap(json_object* object) {
  if (!object || json_object_get_type(object) != json_type_object) return -1;
  DsMutexHold hold;
  SharedTexts texts;
  return ObjectToNewMap(object, 0, texts);
}

int32_t JsonArrayToNewDsList(json_object* node, const char* member) {
  json_object* array = node;
  if (member && !(node && json_object_object_get_ex(node, member, &array))) return -1;
  if (!array || json_object_get_type(array) != json_type_array) return -1;
  DsMutexHold hold;
  SharedTexts texts;
  return ArrayToNewList(array, 0, texts);
}

std::string DsMapToJsonText(CDS_Map* map) {
  DsMutexHold hold;
  json_object* o = MapToJson(map, 0);
  if (!o) return "{ }";
  std::string text = json_object_to_json_string(o);
  json_object_put(o);
  return text;
}

int32_t DsMapFromJsonTextInto(const char* text, int32_t index) {
  if (!text) return -1;
  json_object* j = json_tokener_parse(text);
  if (!j) return -1;
  int32_t result = -1;
  if (json_object_get_type(j) == json_type_object) {
    DsMutexHold hold;
    SharedTexts texts;
    if (index < 0)
      result = ObjectToNewMap(j, 0, texts);
    else if (CDS_Map* m = DsMapGet(index))
      FillMap(j, m, 0, texts);
  }
  json_object_put(j);
  return result;
}

int32_t DsMapFromJsonText(const char* text) { return DsMapFromJsonTextInto(text, -1); }
