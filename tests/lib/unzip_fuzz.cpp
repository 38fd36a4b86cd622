// libFuzzer target of zip_unzip's archive reading: any bytes as an archive open, list and unpack
// without a fault; names that leave the folder are refused and sizes stay within the caps. Files
// are handed to a writer that keeps nothing.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/console.h"
#include "world/unzip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static DummyConsole quiet;
  ReleaseConsole = &quiet;
  Unzip_SetEntryLimit(1u << 20);
  Unzip_SetTotalLimit(4u << 20);
  Unzip_SetWriter([](const char* path, const void*, size_t) {
    // Every path handed on is the folder, a separator and a name that stays inside it.
    if (strncmp(path, "out/", 4) != 0 || !Unzip_NameIsSafe(path + 4)) __builtin_trap();
    return true;
  });
  Command_UnzipMemory(data, size, "out");
  return 0;
}
