// Fuzz target of the remote debugger's packet dispatcher: any bytes as one request. The first byte
// picks the command and the rest is its payload behind a well-formed header; a first byte of 0xFF
// hands the input over as the whole packet, header included. Structures of every kind exist so the
// page, state and write handlers have something to read. A request may be refused (the link would
// close) but must never read or write outside the packet, the reply or the live structures.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/console.h"
#include "core/value.h"
#include "devtools/debug_link.h"
#include "ds/ds_grid.h"
#include "ds/ds_list.h"
#include "ds/ds_map.h"
#include "ds/ds_mutex.h"
#include "ds/ds_stack.h"
#include "tests/fuzz/fuzz_max_len.h"
#include "vm/vm_breakpoints.h"

namespace {
DummyConsole g_quiet;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  FuzzDefaultMaxLen(argc, argv, "-max_len=4096");
  ErrorConsole = ReleaseConsole = DebugConsole = &g_quiet;
  RValue v;
  for (int i = 0; i < 60; i++) {
    int32_t list = DsListCreate();
    ValueMakeReal(&v, i);
    for (int k = 0; k <= i; k++) DsListGet(list)->Add(&v);
  }
  int32_t map = DsMapCreate();
  {
    DsMutexHold hold;
    for (int i = 0; i < 70; i++) {
      RValue key;
      ValueMakeReal(&key, i);
      ValueMakeString(&v, "value");
      DsMapGet(map)->Add(&key, &v);
      ValueRelease(&v);
    }
  }
  DsGridCreate(25, 25);
  DsGridCreate(3, 4);
  DsQueueCreate();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::vector<uint8_t> packet;
  if (data[0] == 0xFF) {
    packet.assign(data + 1, data + size);
  } else {
    uint32_t header[4] = {0xBE11C0DEu, 44, uint32_t(16 + size - 1), data[0]};
    packet.resize(16 + size - 1);
    std::memcpy(packet.data(), header, 16);
    std::memcpy(packet.data() + 16, data + 1, size - 1);
  }
  std::vector<uint8_t> out;
  Debug_ProcessPacket(packet.data(), packet.size(), &out);
  // Every reply carries its own length in its second word, and the lengths add up.
  size_t at = 0;
  while (at + 8 <= out.size()) {
    uint32_t length;
    std::memcpy(&length, out.data() + at + 4, 4);
    if (length < 8 || at + length > out.size()) __builtin_trap();
    at += length;
  }
  if (at != out.size()) __builtin_trap();
  VM_ClearBreakpoints();
  Debug_ResetState();
  return 0;
}
