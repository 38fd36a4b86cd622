#include "ds/json_convert.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <json-c/json.h>

#include "core/ref_array.h"
#include "core/ref_string.h"
#include "core/string_builder.h"
#include "ds/ds_list.h"
#include "ds/ds_map.h"
#include "ds/ds_mutex.h"
#include "ds/ds_nested.h"
#include "ds/ds_secure.h"

namespace {

const JsonObjectWriter* s_objectWriter = nullptr;

json_object* ToJson(const RValue* v, int32_t depth, JsonWalk* walk);

// Whether converting the value may run script code (an object's getters), directly or further in.
bool MayRunCode(const RValue* v, const JsonWalk* walk) {
  if (!walk->objects) return false;
  uint32_t kind = v->kind & VALUE_KIND_MASK;
  return kind == VALUE_OBJECT || kind == VALUE_ARRAY || (v->kind & (VALUE_MARK_MAP | VALUE_MARK_LIST));
}

// Copies of values that a structure holds, converted once the structure is no longer read: code an
// object's getters run may change or destroy the structure under the walk.
class HeldValues {
 public:
  HeldValues() = default;
  HeldValues(const HeldValues&) = delete;
  HeldValues& operator=(const HeldValues&) = delete;
  ~HeldValues() {
    for (RValue& v : m_values) ValueRelease(&v);
  }
  void Add(const RValue* v) {
    m_values.emplace_back();
    ValueCopy(&m_values.back(), v);
  }
  size_t Size() const { return m_values.size(); }
  const RValue* At(size_t i) const { return &m_values[i]; }

 private:
  std::vector<RValue> m_values;
};

std::string MapKeyText(const RValue* k) {
  if ((k->kind & VALUE_KIND_MASK) == VALUE_STRING) {
    const char* t = ValueGetString(k);
    return t ? t : "";
  }
  if ((k->kind & VALUE_KIND_MASK) == VALUE_REAL && std::isfinite(k->real) && std::fabs(k->real) < 1e18)
    return std::to_string(int64_t(k->real));  // a number key: the decimal text of its truncated value
  StringBuilder b = {};
  RValue plain = *k;
  plain.kind &= VALUE_KIND_MASK;
  b.AppendValue(&plain);
  std::string key = b.Text();
  b.Free();
  return key;
}

json_object* MapToJson(CDS_Map* m, int32_t depth, JsonWalk* walk) {
  if (!m || JsonWalkTooDeep(depth, walk)) return nullptr;
  json_object* o = json_object_new_object();
  bool mayRunCode = false;
  for (DsMapNode* n = m->FirstNode(); n && !mayRunCode; n = m->NextNode(n))
    mayRunCode = MayRunCode(&n->data->value, walk);
  if (!mayRunCode) {
    for (DsMapNode* n = m->FirstNode(); n; n = m->NextNode(n))
      json_object_object_add(o, MapKeyText(&n->data->key).c_str(), ToJson(&n->data->value, depth + 1, walk));
    return o;
  }
  std::vector<std::string> keys;
  HeldValues values;
  for (DsMapNode* n = m->FirstNode(); n; n = m->NextNode(n)) {
    keys.push_back(MapKeyText(&n->data->key));
    values.Add(&n->data->value);
  }
  for (size_t i = 0; i < values.Size() && !walk->Stopped(); ++i)
    json_object_object_add(o, keys[i].c_str(), ToJson(values.At(i), depth + 1, walk));
  return o;
}

json_object* ListToJson(CDS_List* l, int32_t depth, JsonWalk* walk) {
  if (!l || JsonWalkTooDeep(depth, walk)) return nullptr;
  json_object* a = json_object_new_array();
  bool mayRunCode = false;
  for (int32_t i = 0; i < l->Size() && !mayRunCode; ++i) mayRunCode = MayRunCode(l->GetItem(i), walk);
  if (!mayRunCode) {
    for (int32_t i = 0; i < l->Size(); ++i) json_object_array_add(a, ToJson(l->GetItem(i), depth + 1, walk));
    return a;
  }
  HeldValues items;
  for (int32_t i = 0; i < l->Size(); ++i) items.Add(l->GetItem(i));
  for (size_t i = 0; i < items.Size() && !walk->Stopped(); ++i)
    json_object_array_add(a, ToJson(items.At(i), depth + 1, walk));
  return a;
}

json_object* ArrayToJson(const RValue* v, int32_t depth, JsonWalk* walk) {
  if (JsonWalkTooDeep(depth, walk)) return nullptr;
  json_object* a = json_object_new_array();
  const RefArray* arr = v->arr;
  if (!arr) return a;
  bool mayRunCode = false;
  for (int32_t r = 0; r < arr->rowCount && !mayRunCode; ++r) {
    const RefArrayRow& row = arr->rows[r];
    for (int32_t i = 0; i < row.length && row.items && !mayRunCode; ++i)
      mayRunCode = MayRunCode(&row.items[i], walk);
  }
  if (!mayRunCode) {
    for (int32_t r = 0; r < arr->rowCount; ++r) {
      const RefArrayRow& row = arr->rows[r];
      for (int32_t i = 0; i < row.length && row.items; ++i)
        json_object_array_add(a, ToJson(&row.items[i], depth + 1, walk));
    }
    return a;
  }
  HeldValues items;
  for (int32_t r = 0; r < arr->rowCount; ++r) {
    const RefArrayRow& row = arr->rows[r];
    for (int32_t i = 0; i < row.length && row.items; ++i) items.Add(&row.items[i]);
  }
  for (size_t i = 0; i < items.Size() && !walk->Stopped(); ++i)
    json_object_array_add(a, ToJson(items.At(i), depth + 1, walk));
  return a;
}

// The index a marked number names, or -1 when it names none.
int32_t MarkedIndex(const RValue* v) {
  double d = v->real;
  return (d >= 0 && d < 2147483648.0) ? int32_t(d) : -1;
}

json_object* NumberToJson(double d, const JsonWalk* walk) {
  // NaN and the infinities have no JSON form; written, they would make text json_decode refuses.
  if (!std::isfinite(d)) return nullptr;
  if (walk->wholeNumbers && d == std::floor(d) && std::fabs(d) < 9e15)
    return json_object_new_int64(int64_t(d));
  return json_object_new_double(d);
}

json_object* ToJson(const RValue* v, int32_t depth, JsonWalk* walk) {
  if (walk->Stopped()) return nullptr;
  if ((v->kind & 0xFFFF) == VALUE_REAL && (v->kind & VALUE_MARK_MAP))
    return MapToJson(DsMapGet(MarkedIndex(v)), depth, walk);
  if ((v->kind & 0xFFFF) == VALUE_REAL && (v->kind & VALUE_MARK_LIST))
    return ListToJson(DsListGet(MarkedIndex(v)), depth, walk);
  switch (v->kind & VALUE_KIND_MASK) {
    case VALUE_REAL: return NumberToJson(v->real, walk);
    case VALUE_BOOL: return json_object_new_boolean(v->real != 0.0);
    case VALUE_INT32: return walk->wholeNumbers ? NumberToJson(v->v32, walk) : json_object_new_int(v->v32);
    case VALUE_INT64:
      if (walk->wholeNumbers) return NumberToJson(double(v->v64), walk);
      return json_object_new_int(int32_t(uint32_t(uint64_t(v->v64))));  // the low 32 bits
    case VALUE_PTR: {
      char text[32];
      snprintf(text, sizeof text, "%p", v->ptr);
      return json_object_new_string(text);
    }
    case VALUE_STRING: {
      const char* t = ValueGetString(v);
      return json_object_new_string(t ? t : "");
    }
    case VALUE_ARRAY: return ArrayToJson(v, depth, walk);
    case VALUE_OBJECT: return walk->objects ? walk->objects->write(v, depth, walk) : nullptr;
    default: return nullptr;  // undefined and other kinds
  }
}

// A walk of the installed object writer for the conversions that take none; a failed walk is reported
// once it is over.
class DefaultWalk {
 public:
  DefaultWalk() { m_walk.objects = s_objectWriter; }
  DefaultWalk(const DefaultWalk&) = delete;
  DefaultWalk& operator=(const DefaultWalk&) = delete;
  ~DefaultWalk() {
    if (m_walk.failed && m_walk.objects && m_walk.objects->reportFailure) m_walk.objects->reportFailure();
  }
  JsonWalk* operator->() { return &m_walk; }
  JsonWalk* get() { return &m_walk; }

 private:
  JsonWalk m_walk;
};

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
    size_t length = 0;
    for (; text[length]; ++length)
      if (length == maxLength) return nullptr;
    return Find(text, length, maxLength, mapHash);
  }

  // The same for the `length` bytes at text (none of them zero).
  RefString* Find(const char* text, size_t length, size_t maxLength, uint32_t* mapHash) {
    if (length > maxLength) return nullptr;
    uint32_t quick = QuickHash(text, length);
    if (m_slots.empty()) m_slots.resize(kFirstSlots);
    size_t mask = m_slots.size() - 1;
    size_t i = quick & mask;
    for (;; i = (i + 1) & mask) {
      Slot& s = m_slots[i];
      if (!s.record) break;
      if (s.quick == quick && s.record->length == int32_t(length) &&
          memcmp(s.record->text, text, length) == 0)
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
  // Eight bytes a step: member names and short texts are most of what is looked up.
  static uint32_t QuickHash(const char* text, size_t length) {
    uint64_t h = 0x9E3779B97F4A7C15ull ^ length;
    size_t k = 0;
    for (; k + 8 <= length; k += 8) {
      uint64_t w;
      memcpy(&w, text + k, 8);
      h = (h ^ w) * 0xFF51AFD7ED558CCDull;
      h ^= h >> 32;
    }
    if (k < length) {
      uint64_t w = 0;
      for (size_t b = 0; k < length; ++k, b += 8) w |= uint64_t(uint8_t(text[k])) << b;
      h = (h ^ w) * 0xFF51AFD7ED558CCDull;
    }
    h ^= h >> 29;
    h *= 0xC4CEB9FE1A85EC53ull;
    return uint32_t(h ^ (h >> 32));
  }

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

// ---- plain JSON without json-c ----------------------------------------------------------------------
// Most documents are plain JSON: an object of objects, arrays, strings, numbers, true, false and null,
// with standard white space and escapes. Such a text is read here in two passes over the text: a scan
// that checks it, refused at the first thing outside that plain form, and the making of the maps and
// lists as the text is read again, in the same order and with the same values as from json-c's tree
// (the scan refuses before anything is made, so map and list indices never differ). The scan keeps
// nothing a value but the element count of each array, so a large document costs no memory of its own
// beside its maps and lists. Everything else, from comments and single quotes to repeated member names
// (escapes decoded), very deep nesting, lone surrogate escapes and numbers past the 32-bit or double
// range, goes the json-c way as before.
class PlainJson {
 public:
  explicit PlainJson(const char* text) : m_text(text) {}

  // False when the text is not a plain object document.
  bool Scan() {
    const char* p = SkipSpace(m_text);
    if (*p != '{' || !ScanObject(&p, 1)) return false;
    return *SkipSpace(p) == 0;
  }

  // The new map of the scanned document.
  int32_t Build(SharedTexts& texts) {
    m_nextCount = 0;
    const char* p = SkipSpace(m_text);
    return BuildObject(&p, texts);
  }

 private:
  // Nesting the json-c way allows (its default depth is 32), with room to spare.
  static constexpr int kMaxDepth = 16;
  // Member names of one object checked against each other for repeats; an object with more goes the
  // json-c way.
  static constexpr size_t kMaxMembers = 1024;

  static const char* SkipSpace(const char* p) {
    while (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t') ++p;
    return p;
  }
  static int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  // The four hex digits at p, or -1.
  static int Hex4(const char* p) {
    int code = 0;
    for (int k = 0; k < 4; ++k) {
      int h = Hex(p[k]);
      if (h < 0) return -1;
      code = code * 16 + h;
    }
    return code;
  }
  // Where a value may end.
  static bool EndsValue(char c) {
    return c == ' ' || c == ',' || c == ']' || c == '}' || c == '\n' || c == '\r' || c == '\t';
  }

  // ---- the scan

  bool ScanValue(const char** pp, int depth) {
    switch (**pp) {
      case '{': return ScanObject(pp, depth + 1);
      case '[': return ScanArray(pp, depth + 1);
      case '"': {
        bool escaped;
        return ScanString(pp, &escaped);
      }
      case 't': return ScanWord(pp, "true", 4);
      case 'f': return ScanWord(pp, "false", 5);
      case 'n': return ScanWord(pp, "null", 4);
      default: return ScanNumber(pp);
    }
  }

  bool ScanObject(const char** pp, int depth) {
    if (depth > kMaxDepth) return false;
    size_t firstName = m_names.size(), firstDecoded = m_decodedNames.size();
    const char* p = SkipSpace(*pp + 1);
    if (*p != '}') {
      for (;;) {
        const char* quote = p;
        bool escaped;
        if (*p != '"' || !ScanString(&p, &escaped)) return false;
        if (m_names.size() - firstName >= kMaxMembers) return false;
        // A name with escapes is compared as it reads: "\u0061" repeats "a".
        Name name{uint32_t(quote + 1 - m_text), uint32_t(p - 1 - (quote + 1)), escaped};
        if (escaped) {
          const char* at = quote;
          std::string_view decoded = ReadString(&at);
          name.at = uint32_t(m_decodedNames.size());
          name.size = uint32_t(decoded.size());
          m_decodedNames.append(decoded);
        }
        const char* text = NameText(name);
        for (size_t k = firstName; k < m_names.size(); ++k) {
          const Name& other = m_names[k];
          if (other.size == name.size && memcmp(NameText(other), text, name.size) == 0)
            return false;  // json-c keeps the last
        }
        m_names.push_back(name);
        p = SkipSpace(p);
        if (*p != ':') return false;
        p = SkipSpace(p + 1);
        if (!ScanValue(&p, depth)) return false;
        p = SkipSpace(p);
        if (*p == '}') break;
        if (*p != ',') return false;
        p = SkipSpace(p + 1);
      }
    }
    m_names.resize(firstName);
    m_decodedNames.resize(firstDecoded);
    *pp = p + 1;
    return true;
  }

  bool ScanArray(const char** pp, int depth) {
    if (depth > kMaxDepth) return false;
    size_t at = m_counts.size();
    m_counts.push_back(0);
    uint32_t count = 0;
    const char* p = SkipSpace(*pp + 1);
    if (*p != ']') {
      for (;;) {
        if (!ScanValue(&p, depth)) return false;
        ++count;
        p = SkipSpace(p);
        if (*p == ']') break;
        if (*p != ',') return false;
        p = SkipSpace(p + 1);
      }
    }
    m_counts[at] = count;
    *pp = p + 1;
    return true;
  }

  // A string of plain bytes and standard escapes, astral characters as a pair of surrogate escapes;
  // control bytes, \u0000 and a surrogate escape outside such a pair are left to json-c.
  bool ScanString(const char** pp, bool* escaped) {
    const char* p = *pp + 1;
    *escaped = false;
    for (;; ++p) {
      unsigned char c = (unsigned char)*p;
      if (c == '"') break;
      if (c < 0x20) return false;  // the text's end among them
      if (c != '\\') continue;
      *escaped = true;
      char e = *++p;
      if (e == 'u') {
        int code = Hex4(p + 1);
        if (code <= 0 || (code >= 0xDC00 && code <= 0xDFFF)) return false;
        p += 4;
        if (code >= 0xD800 && code <= 0xDBFF) {
          int low = p[1] == '\\' && p[2] == 'u' ? Hex4(p + 3) : -1;
          if (low < 0xDC00 || low > 0xDFFF) return false;
          // json-c writes U+FFFD for a pair whose character's low 16 bits fall among the surrogates
          // (U+1D800 to U+1DFFF, U+2D800 ...): those are left to it.
          if (((0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00)) & 0xF800) == 0xD800) return false;
          p += 6;
        }
      } else if (!strchr("\"\\/bfnrt", e) || e == 0) {
        return false;
      }
    }
    if (p - m_text > INT32_MAX) return false;
    *pp = p + 1;
    return true;
  }

  // A word must end where a value may end.
  static bool ScanWord(const char** pp, const char* word, size_t n) {
    if (strncmp(*pp, word, n) != 0 || !EndsValue((*pp)[n])) return false;
    *pp += n;
    return true;
  }

  // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?. An integer is read as json-c reads it (64 bits) and
  // cut to 32 bits as the conversion does; integers of 19 digits or more, -0 and doubles out of range
  // are left to json-c.
  static bool ScanNumber(const char** pp) {
    const char* p = *pp;
    const char* start = p;
    bool negative = *p == '-';
    if (negative) ++p;
    const char* digits = p;
    if (*p == '0') {
      ++p;
    } else if (*p >= '1' && *p <= '9') {
      while (*p >= '0' && *p <= '9') ++p;
    } else {
      return false;
    }
    size_t integerDigits = size_t(p - digits);
    bool isDouble = false;
    if (*p == '.') {
      isDouble = true;
      ++p;
      if (!(*p >= '0' && *p <= '9')) return false;
      while (*p >= '0' && *p <= '9') ++p;
    }
    const char* mantissaEnd = p;
    int exponent = 0;
    if (*p == 'e' || *p == 'E') {
      isDouble = true;
      ++p;
      if (*p == '+' || *p == '-') ++p;
      if (!(*p >= '0' && *p <= '9')) return false;
      for (; *p >= '0' && *p <= '9'; ++p) exponent = exponent < 10000 ? exponent * 10 + (*p - '0') : exponent;
    }
    if (!EndsValue(*p)) return false;
    if (!isDouble) {
      if (integerDigits > 18 || (negative && *digits == '0')) return false;
    } else if (mantissaEnd - start > 60 || exponent > 200) {
      // Short enough a text is a normal double (or zero) for sure: only the others are converted to
      // see whether they are in range.
      double d = 0;
      std::from_chars_result r = std::from_chars(start, p, d);
      if (r.ec != std::errc() || r.ptr != p) return false;
    }
    *pp = p;
    return true;
  }

  // ---- the making, over text the scan has accepted

  // A string's bytes (p at its opening quote), escapes decoded into m_scratch; p past its closing quote.
  std::string_view ReadString(const char** pp) {
    const char* start = *pp + 1;
    const char* p = start;
    while (*p != '"' && *p != '\\') ++p;
    if (*p == '"') {
      *pp = p + 1;
      return std::string_view(start, size_t(p - start));
    }
    m_scratch.assign(start, size_t(p - start));
    for (;;) {
      const char* run = p;
      while (*p != '"' && *p != '\\') ++p;
      m_scratch.append(run, size_t(p - run));
      if (*p == '"') break;
      char e = p[1];
      p += 2;
      char out[4];
      size_t n = 1;
      switch (e) {
        case 'b': out[0] = '\b'; break;
        case 'f': out[0] = '\f'; break;
        case 'n': out[0] = '\n'; break;
        case 'r': out[0] = '\r'; break;
        case 't': out[0] = '\t'; break;
        case 'u': {
          int code = Hex4(p);
          p += 4;
          if (code >= 0xD800 && code <= 0xDBFF) {  // a pair the scan has checked
            code = 0x10000 + ((code - 0xD800) << 10) + (Hex4(p + 2) - 0xDC00);
            p += 6;
          }
          if (code < 0x80) {
            out[0] = char(code);
          } else if (code < 0x800) {
            out[0] = char(0xC0 | code >> 6);
            out[1] = char(0x80 | (code & 0x3F));
            n = 2;
          } else if (code < 0x10000) {
            out[0] = char(0xE0 | code >> 12);
            out[1] = char(0x80 | ((code >> 6) & 0x3F));
            out[2] = char(0x80 | (code & 0x3F));
            n = 3;
          } else {
            out[0] = char(0xF0 | code >> 18);
            out[1] = char(0x80 | ((code >> 12) & 0x3F));
            out[2] = char(0x80 | ((code >> 6) & 0x3F));
            out[3] = char(0x80 | (code & 0x3F));
            n = 4;
          }
          break;
        }
        default: out[0] = e; break;  // " \ /
      }
      m_scratch.append(out, n);
    }
    *pp = p + 1;
    return m_scratch;
  }

  // A number the scan has accepted.
  static double ReadNumber(const char** pp) {
    const char* p = *pp;
    bool negative = *p == '-';
    if (negative) ++p;
    uint64_t n = 0;  // an integer has at most 18 digits; a double's digits may wrap it, unused
    for (; *p >= '0' && *p <= '9'; ++p) n = n * 10 + uint64_t(*p - '0');
    if (*p != '.' && *p != 'e' && *p != 'E') {
      *pp = p;
      int64_t i = negative ? -int64_t(n) : int64_t(n);
      return i <= INT32_MIN ? INT32_MIN : i >= INT32_MAX ? INT32_MAX : int32_t(i);
    }
    double d = 0;
    const char* end = p + 1;
    while ((*end >= '0' && *end <= '9') || (*end && strchr(".eE+-", *end))) ++end;
    std::from_chars(*pp, end, d);
    *pp = end;
    return d;
  }

  // As FromJson makes a value of a node (p at the value, past it after).
  void BuildValue(const char** pp, RValue* out, SharedTexts& texts) {
    ValueSetUndefined(out);
    switch (**pp) {
      case '{':
        ValueMakeReal(out, BuildObject(pp, texts));
        out->kind = VALUE_MARK_MAP;
        break;
      case '[':
        ValueMakeReal(out, BuildArray(pp, texts));
        out->kind = VALUE_MARK_LIST;
        break;
      case '"': {
        std::string_view text = ReadString(pp);
        if (RefString* shared = texts.Find(text.data(), text.size(), SharedTexts::kValueLength, nullptr)) {
          shared->Inc();
          out->str = shared;
        } else {
          out->str = new RefString(text.data(), int32_t(text.size()));
        }
        out->kind = VALUE_STRING;
        break;
      }
      case 't':
        ValueMakeReal(out, 1);
        *pp += 4;
        break;
      case 'f':
        ValueMakeReal(out, 0);
        *pp += 5;
        break;
      case 'n': *pp += 4; break;
      default: ValueMakeReal(out, ReadNumber(pp)); break;
    }
  }

  // As ObjectToNewMap and FillMap.
  int32_t BuildObject(const char** pp, SharedTexts& texts) {
    int32_t index = DsMapCreate();
    CDS_Map* m = DsMapGet(index);
    const char* p = SkipSpace(*pp + 1);
    while (*p != '}') {
      std::string_view name = ReadString(&p);  // until the value is made: it may lie in m_scratch
      p = SkipSpace(SkipSpace(p) + 1);         // past the colon
      if (p[0] == 'n') {                       // null members are left out of the map
        p = SkipSpace(p + 4);
        if (*p == ',') p = SkipSpace(p + 1);
        continue;
      }
      RValue k, v;
      k.flags = 0;
      k.kind = VALUE_STRING;
      uint32_t hash;
      RefString* shared = texts.Find(name.data(), name.size(), SIZE_MAX, &hash);
      if (shared) {
        k.str = shared;
      } else {
        k.str = new RefString(name.data(), int32_t(name.size()));
        hash = DsValueHash(&k);
      }
      BuildValue(&p, &v, texts);
      if (!m->AddHashed(hash, &k, &v)) DsDestroyNested(&v);
      v.kind &= VALUE_KIND_MASK;  // the map's copy owns the nested structure now
      if (!shared) ValueRelease(&k);
      ValueRelease(&v);
      p = SkipSpace(p);
      if (*p == ',') p = SkipSpace(p + 1);
    }
    *pp = p + 1;
    return index;
  }

  // As ArrayToNewList.
  int32_t BuildArray(const char** pp, SharedTexts& texts) {
    int32_t index = DsListCreate();
    CDS_List* l = DsListGet(index);
    l->Reserve(int64_t(m_counts[m_nextCount++]));
    const char* p = SkipSpace(*pp + 1);
    while (*p != ']') {
      RValue v;
      if (*p == 'n') {
        p += 4;
        ValueMakeReal(&v, 0);  // a null element keeps its place as 0
      } else {
        BuildValue(&p, &v, texts);
      }
      l->Add(&v);
      v.kind &= VALUE_KIND_MASK;  // the list's copy owns the nested structure now
      ValueRelease(&v);
      p = SkipSpace(p);
      if (*p == ',') p = SkipSpace(p + 1);
    }
    *pp = p + 1;
    return index;
  }

  // A member name: `size` bytes at `at` in the text, or in m_decodedNames when it has escapes.
  struct Name {
    uint32_t at;
    uint32_t size;
    bool decoded;
  };
  const char* NameText(const Name& name) const {
    return (name.decoded ? m_decodedNames.data() : m_text) + name.at;
  }

  const char* m_text;
  std::vector<uint32_t> m_counts;  // each array's elements, in the order the arrays begin
  size_t m_nextCount = 0;
  std::vector<Name> m_names;   // the member names of the objects being scanned
  std::string m_decodedNames;  // those of them with escapes, decoded
  std::string m_scratch;
};

}  // namespace

void Json_SetObjectWriter(const JsonObjectWriter* writer) { s_objectWriter = writer; }
const JsonObjectWriter* Json_GetObjectWriter() { return s_objectWriter; }

bool JsonWalkTooDeep(int32_t depth, JsonWalk* walk) {
  if (depth <= walk->maxDepth) return false;
  if (walk->strict) walk->failed = true;
  return true;
}

json_object* RValueToJsonIn(const RValue* value, int32_t depth, JsonWalk* walk) {
  DsMutexHold hold;
  return value ? ToJson(value, depth, walk) : nullptr;
}

json_object* RValueToJson(const RValue* value) {
  DsMutexHold hold;
  DefaultWalk walk;
  return value ? ToJson(value, 0, walk.get()) : nullptr;
}

json_object* DsMapToJsonObject(CDS_Map* map) {
  DsMutexHold hold;
  DefaultWalk walk;
  return MapToJson(map, 0, walk.get());
}

json_object* DsListToJsonArray(CDS_List* list) {
  DsMutexHold hold;
  DefaultWalk walk;
  return ListToJson(list, 0, walk.get());
}

json_object* ArrayToJsonArray(const RValue* array) {
  DsMutexHold hold;
  DefaultWalk walk;
  return array && (array->kind & VALUE_KIND_MASK) == VALUE_ARRAY ? ArrayToJson(array, 0, walk.get())
                                                                 : json_object_new_array();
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
  std::string text = "{ }";
  {
    DefaultWalk walk;
    if (json_object* o = MapToJson(map, 0, walk.get())) {
      text = json_object_to_json_string(o);
      json_object_put(o);
    }
  }  // a failure is reported with the text made
  return text;
}

// The text through json-c's parser and the conversion of its tree.
static int32_t FromJsonCText(const char* text, int32_t index) {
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

int32_t DsMapFromJsonTextInto(const char* text, int32_t index) {
  if (!text) return -1;
  if (index < 0) {
    PlainJson plain(text);
    if (plain.Scan()) {
      DsMutexHold hold;
      SharedTexts texts;
      return plain.Build(texts);
    }
  }
  return FromJsonCText(text, index);
}

bool JsonTextReadsPlain(const char* text) { return text && PlainJson(text).Scan(); }

int32_t DsMapFromJsonTextThroughJsonC(const char* text) { return text ? FromJsonCText(text, -1) : -1; }

int32_t DsMapFromJsonText(const char* text) { return DsMapFromJsonTextInto(text, -1); }
