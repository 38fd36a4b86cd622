// Fuzz target of the debug-symbol file: any bytes are loaded as the file beside the game; its line
// tables and source texts are read, and what is accepted is looked up as stepping does (the line of
// program counters around every pair), and the instance creation-code names are looked up as the
// debugger's room-code section does: none of it may read outside the file or the copies made.
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gamedata/debug_symbols.h"
#include "gamedata/gamedata_log.h"
#include "vm/vm.h"
#include "vm/vm_disasm.h"
#include "tests/fuzz/fuzz_max_len.h"

static void Quiet(GameDataConsole, const char*) {}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  FuzzDefaultMaxLen(argc, argv, "-max_len=16384");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size > 1 << 20) return 0;
  GameDataLog_SetSink(Quiet);
  // The loader keeps the file's address, as the game keeps the file: a copy of exactly its size.
  std::vector<uint8_t> file(bytes, bytes + size);
  // The first word is never read: its low bit keeps the length word as given; otherwise it is made
  // to match, so that inputs that grow or shrink still reach the chunks.
  if (size >= 8 && !(bytes[0] & 1)) {
    uint32_t length = uint32_t(size - 8);
    std::memcpy(file.data() + 4, &length, 4);
  }
  DebugSymbols_Load(file.data(), uint32_t(file.size()));
  DebugLineData lines;
  std::string why;
  if (DebugSymbols_ReadLines(g_DebugSymbols, &lines, &why)) {
    size_t n = lines.tableOf.size() > lines.sourceOf.size() ? lines.tableOf.size() : lines.sourceOf.size();
    for (size_t i = 0; i < n && i < 256; i++) {
      int32_t t = i < lines.tableOf.size() ? lines.tableOf[i] : -1;
      int32_t s = i < lines.sourceOf.size() ? lines.sourceOf[i] : -1;
      if (t < 0) continue;
      const std::vector<CodeLinePair>& table = lines.tables[size_t(t)];
      const char* source = s >= 0 ? lines.sources[size_t(s)].c_str() : nullptr;
      for (size_t k = 0; k < table.size() && k < 64; k++) {
        for (int32_t d : {-1, 0, 1}) {
          // The file's counters run to the ends of the range: the neighbours past them do not exist.
          int64_t around = int64_t(table[k].pc) + d;
          if (around < INT32_MIN || around > INT32_MAX) continue;
          const VMLinePair* pair = VMLineTableFind(table.data(), int32_t(table.size()), int32_t(around));
          char* name = nullptr;
          VMSourceLineNumber(pair, source, &name);
          delete[] name;
          if (source) VMSourceLineText(pair, source);
        }
      }
    }
  }
  // The instance creation-code names of the debugger's room-code section, one past the list too.
  size_t named = 0;
  for (uint32_t k = 0; k <= g_DebugSymbols.instCount && k < 4096; k++)
    if (const char* name = DebugSymbols_InstanceName(g_DebugSymbols, k)) named += std::strlen(name);
  (void)named;
  DebugSymbols_Load(nullptr, 0);
  return 0;
}
