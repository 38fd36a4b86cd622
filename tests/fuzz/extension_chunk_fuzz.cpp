// Fuzz target of the EXTN chunk reader: any bytes as a container whose chunk body starts and ends
// where the first two bytes say. Whatever the bytes, the reader refuses or gives packages whose
// texts are bounded and whose file names stay in the game's folder, and the packages it gives answer
// name lookups. What it gives is then loaded and prepared as a game's (libraries are looked for in
// a folder that does not exist, so none is loaded, and calls are switched off): a function whose id
// lies outside 0..65535 gets no table entry, and no name lookup or call reaches past the tables.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/value.h"
#include "gamedata/chunk_check.h"
#include "world/command_line.h"
#include "lib/extension_packages.h"
#include "lib/external_calls.h"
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
      for (const CExtensionFunction& fn : f.functions)
        if (p.FindFunction(fn.name.c_str()) == nullptr) std::abort();
    }
  }
  if (!ok || end == start) return 0;

  static DummyConsole quiet;
  ReleaseConsole = &quiet;
  ErrorConsole = &quiet;
  g_RunnerFlags.externalCallsOff = true;
  ExternalCalls_Reset();
  ExternalCalls_SetFolder("/nonexistent/kq-fuzz-no-libraries");
  // As a game's: the chunk's check measures the container, then the loader reads within it.
  std::vector<uint8_t> copy(bytes, bytes + container);
  GameDataError fault{};
  ChunkCheck check{};
  check.data = copy.data();
  check.size = container;
  check.bodyStart = start;
  check.bodyEnd = end;
  check.error = &fault;
  if (!Extension_CheckChunk(&check)) std::abort();
  if (!Extension_Load(copy.data() + start, end - start, copy.data())) std::abort();
  Extension_Prepare();
  for (const CExtensionPackage& p : Extension_Packages()) {
    for (const CExtensionFile& f : p.files) {
      for (const CExtensionFunction& fn : f.functions) {
        int32_t id = Extension_FindFunction(fn.name.c_str());
        if (id != -1 && !Extension_IdInTable(id)) std::abort();
        if (!Extension_IdInTable(fn.id) && Extension_HasId(fn.id)) std::abort();
        RValue result;
        ValueMakeReal(&result, -1);
        bool called = Extension_CallFunction(fn.id, 0, nullptr, &result);
        if (called && !Extension_IdInTable(fn.id)) std::abort();
        ValueRelease(&result);
      }
    }
  }
  Extension_Clear();
  ExternalCalls_Reset();
  return 0;
}
