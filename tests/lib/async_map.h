// Reads of the map an asynchronous event delivers (async_load), and a built-in call whose result may
// be a real or a text, for the tests that check what those events carry. In a namespace of their own:
// a test takes the names it uses by using-declarations inside its own unnamed namespace, so that this
// Call hides the number-only Call of builtin_call.h there.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/value.h"
#include "ds/ds_map.h"
#include "tests/support/builtin_call.h"

namespace asyncmap {

// The value under key in the map, or null when the map or the key is missing.
inline const RValue* MapValue(int32_t map, const char* key) {
  RValue k;
  ValueMakeString(&k, key);
  DsMapPair* p = DsMapGet(map) ? DsMapGet(map)->Find(&k) : nullptr;
  ValueRelease(&k);
  return p ? &p->value : nullptr;
}
// The real under key, or -999 when it is missing or not a real.
inline double Number(int32_t map, const char* key) {
  const RValue* v = MapValue(map, key);
  return v && ValueKind(v) == VALUE_REAL ? v->real : -999;
}
// The text under key, "<absent>" when missing, "<number>" when it is not a text.
inline std::string MapText(int32_t map, const char* key) {
  const RValue* v = MapValue(map, key);
  if (!v) return "<absent>";
  if (ValueKind(v) != VALUE_STRING) return "<number>";
  const char* t = ValueGetString(v);
  return t ? t : "";
}

// Calls a built-in through the gate; a result that is not a real reads -999, its text goes to *text when
// given ("<none>" when it is not a text).
inline double Call(const char* name, std::vector<RValue> args, std::string* text = nullptr) {
  RValue r = CallValue(name, std::move(args));
  double d = ValueKind(&r) == VALUE_REAL ? r.real : -999;
  if (text) *text = ValueKind(&r) == VALUE_STRING && ValueGetString(&r) ? ValueGetString(&r) : "<none>";
  ValueRelease(&r);
  return d;
}

}  // namespace asyncmap
