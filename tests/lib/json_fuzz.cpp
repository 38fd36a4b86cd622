// libFuzzer target of json_decode's text rules and the JSON-to-map conversion: any text decodes
// without a fault, a decoded map encodes to text that decodes again, and the text read as a plain
// document (without json-c) gives exactly what json-c's tree gives, or both fail.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/console.h"
#include "ds/ds_map.h"
#include "ds/ds_mutex.h"
#include "ds/json_convert.h"
#include "lib/json_builtins.h"
#include "tests/lib/json_describe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static DummyConsole quiet;
  ReleaseConsole = &quiet;
  std::string text(reinterpret_cast<const char*>(data), size);
  {
    DsMutexHold hold;
    std::string plain, jsonC;
    DecodeBothWays(text.c_str(), &plain, &jsonC);
    if (plain != jsonC) __builtin_trap();
  }
  int32_t map = Json_DecodeText(text.c_str());
  if (map < 0) return 0;
  DsMutexHold hold;
  std::string encoded = DsMapToJsonText(DsMapGet(map));
  int32_t again = DsMapFromJsonText(encoded.c_str());
  if (again < 0) __builtin_trap();
  DsMapDestroy(again);
  DsMapDestroy(map);
  return 0;
}
