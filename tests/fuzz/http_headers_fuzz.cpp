// Fuzz target of the two readers of a server's response headers: the raw header bytes made into the
// "response_headers" map, and the test for a "Location:" line that tells a followed redirect.
// - Any bytes: no read past the text; every key and value in the map holds no CR or LF, and the map
//   holds no more entries than the text has lines.
// - The Location test agrees with a plain scan of the lines.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <strings.h>

#include "platform/http/http_client.h"
#include "core/value.h"
#include "ds/ds_map.h"
#include "lib/http_builtins.h"
#include "tests/fuzz/fuzz_max_len.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  FuzzDefaultMaxLen(argc, argv, "-max_len=4096");
  return 0;
}

namespace {

bool PlainScan(const std::string& text) {
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (line.size() >= 9 && strncasecmp(line.c_str(), "Location:", 9) == 0) return true;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return false;
}

bool HoldsLineBreak(const RValue& v) {
  const char* s = ValueGetString(&v);
  for (; s && *s; s++)
    if (*s == '\r' || *s == '\n') return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (Http_HeadersHaveLocation(text) != PlainScan(text)) std::abort();

  const int32_t index = DsMapCreate();
  Http_ResponseHeadersToMap(index, text);
  CDS_Map* map = DsMapGet(index);
  if (!map) std::abort();
  size_t lines = 1;
  for (char c : text) lines += c == '\r' || c == '\n';
  if (size_t(map->Size()) > lines) std::abort();
  for (DsMapNode* n = map->FirstNode(); n; n = map->NextNode(n))
    if (HoldsLineBreak(n->data->key) || HoldsLineBreak(n->data->value)) std::abort();
  DsMapDestroy(index);
  return 0;
}
