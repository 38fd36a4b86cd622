// libFuzzer target of json_decode's text rules and the JSON-to-map conversion: any text decodes
// without a fault, and a decoded map encodes to text that decodes again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/console.h"
#include "ds/ds_map.h"
#include "ds/ds_mutex.h"
#include "lib/json_convert.h"
#include "lib/json_builtins.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static DummyConsole quiet;
  ReleaseConsole = &quiet;
  std::string text(reinterpret_cast<const char*>(data), size);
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
