// Fuzz target of the EXTN chunk reader: any bytes as a container whose chunk body starts and ends
// where the first two bytes say. Whatever the bytes, the reader refuses or gives packages whose
// texts are bounded, whose ids lie in 0..65535 and whose file names stay in the game's folder, and
// the packages it gives answer name lookups.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "lib/extension_packages.h"
#include "tests/fuzz/fuzz_max_len.h"

namespace {

// A ".." step, an absolute name or a drive.
bool Leaves(const std::string& n) {
  if (!n.empty() && (n[0] == '/' || n[0] == '\\' || n.find(':') != std::string::npos)) return true;
  std::string part;
  for (char c : n + "/") {
    if (c == '/' || c == '\\') {
      if (part == "..") return true;
      part.clear();
    } else {
      part += c;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  FuzzDefaultMaxLen(argc, argv, "-max_len=8192");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  uint32_t container = uint32_t(size - 2);
  const uint8_t* bytes = data + 2;
  uint32_t start = container ? data[0] % (container + 1) : 0;
  uint32_t end = start + (container - start ? data[1] % (container - start + 1) : 0);
  std::vector<CExtensionPackage> packages;
  std::string error;
  bool ok = Extension_Parse(bytes, container, start, end, &packages, &error);
  if (!ok && (error.empty() || !packages.empty())) std::abort();
  for (const CExtensionPackage& p : packages) {
    if (p.name.size() > 1024) std::abort();
    for (const CExtensionFile& f : p.files) {
      if (Leaves(f.fileName)) std::abort();
      for (const CExtensionFunction& fn : f.functions) {
        if (fn.id < 0 || fn.id > kExtensionMaxId) std::abort();
        if (p.FindFunction(fn.name.c_str()) == nullptr) std::abort();
      }
    }
  }
  return 0;
}
