// A decoded JSON map written out whole: every member in the map's own order, every value with its
// kind, mark and exact bits, nested maps and lists (with their indices) in place. Two decodings of one
// text describe the same exactly when no script could tell them apart. DestroyDecoded frees what a
// description walked, so the next decoding can reuse the same indices.
#pragma once
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/ref_string.h"
#include "core/value.h"
#include "ds/ds_list.h"
#include "ds/ds_map.h"
#include "ds/ds_nested.h"
#include "ds/json_convert.h"

struct DecodedParts {
  std::vector<int32_t> maps, lists;
};

inline void DescribeDecodedValue(const RValue* v, std::string* out, DecodedParts* parts, int depth);

inline void DescribeDecodedMap(int32_t index, std::string* out, DecodedParts* parts, int depth) {
  CDS_Map* m = DsMapGet(index);
  *out += "map#" + std::to_string(index);
  if (!m || depth > 40) return;
  parts->maps.push_back(index);
  *out += "{";
  for (DsMapNode* n = m->FirstNode(); n; n = m->NextNode(n)) {
    DescribeDecodedValue(&n->data->key, out, parts, depth + 1);
    *out += ":";
    DescribeDecodedValue(&n->data->value, out, parts, depth + 1);
    *out += ",";
  }
  *out += "}";
}

inline void DescribeDecodedValue(const RValue* v, std::string* out, DecodedParts* parts, int depth) {
  char bits[64];
  uint64_t raw;
  memcpy(&raw, &v->real, sizeof raw);
  snprintf(bits, sizeof bits, "k%08x/f%08x/", v->kind, v->flags);
  *out += bits;
  if (v->kind & VALUE_MARK_MAP) return DescribeDecodedMap(int32_t(v->real), out, parts, depth);
  if (v->kind & VALUE_MARK_LIST) {
    int32_t index = int32_t(v->real);
    CDS_List* l = DsListGet(index);
    *out += "list#" + std::to_string(index);
    if (!l || depth > 40) return;
    parts->lists.push_back(index);
    *out += "[";
    for (int32_t i = 0; i < l->Size(); i++) {
      DescribeDecodedValue(l->GetItem(i), out, parts, depth + 1);
      *out += ",";
    }
    *out += "]";
    return;
  }
  if ((v->kind & VALUE_KIND_MASK) == VALUE_STRING) {
    if (!v->str) {
      *out += "nullrecord";
      return;
    }
    *out += "\"" + std::string(v->str->text ? v->str->text : "<null>", size_t(v->str->length)) + "\"#" +
            std::to_string(v->str->length);
    return;
  }
  snprintf(bits, sizeof bits, "%016" PRIx64, raw);
  *out += bits;
}

inline std::string DescribeDecoded(int32_t map, DecodedParts* parts) {
  std::string out;
  DescribeDecodedMap(map, &out, parts, 0);
  return out;
}

inline void DestroyDecoded(const DecodedParts& parts) {
  for (int32_t m : parts.maps) DsMapDestroyIndex(m);
  for (int32_t l : parts.lists) DsListDestroyIndex(l);
}

// The text decoded without and with json-c (the plain reading where it applies, and json-c's tree),
// each described and freed again; equal descriptions (failures described as "<fail>") are the same.
inline void DecodeBothWays(const char* text, std::string* plain, std::string* jsonC) {
  DecodedParts plainParts, jsonCParts;
  int32_t a = DsMapFromJsonText(text);
  *plain = a < 0 ? "<fail>" : DescribeDecoded(a, &plainParts);
  DestroyDecoded(plainParts);
  int32_t b = DsMapFromJsonTextThroughJsonC(text);
  *jsonC = b < 0 ? "<fail>" : DescribeDecoded(b, &jsonCParts);
  DestroyDecoded(jsonCParts);
  if (a != b) {
    *plain += " at #" + std::to_string(a);
    *jsonC += " at #" + std::to_string(b);
  }
}
