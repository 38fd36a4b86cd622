// Fuzz target of the remote debugger's packet dispatcher: any bytes as one request. The first byte
// picks the command and the rest is its payload behind a well-formed header; a first byte of 0xFF
// hands the input over as the whole packet, header included. Structures of every kind exist so the
// page, state and write handlers have something to read. A request may be refused (the link would
// close) but must never read or write outside the packet, the reply or the live structures.
// A first byte with bit 7 set (other than 0xFF) takes the newer game format (breakpoint conditions,
// tagged messages) for the command in its low bits. In the packet, the eight bytes "AAAAAAAA" become
// the handle of an array that a list holds (followed only once a reply carried it, as by a batch that
// pages the list first) and "BBBBBBBB" the address of a prepared code buffer. Watches run their code
// (globals and instance variables "a" to "h", strings of their own) within a branch budget.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/console.h"
#include "core/memory_manager.h"
#include "core/ref_array.h"
#include "core/runtime_error.h"
#include "core/value.h"
#include "core/variable_names.h"
#include "ds/ds_grid.h"
#include "ds/ds_list.h"
#include "ds/ds_map.h"
#include "ds/ds_mutex.h"
#include "ds/ds_stack.h"
#include "gamedata/game_header.h"
#include "world/builtin_variables.h"
#include "world/instance.h"
#include "world/variable_access.h"
#include "vm/vm.h"
#include "vm/vm_assembler.h"
#include "vm/vm_breakpoints.h"
#include "vm/vm_operand.h"
#include "devtools/debug_link.h"
#include "app/builtin_globals.h"
#include "tests/fuzz/fuzz_max_len.h"

namespace {
DummyConsole g_quiet;
RValue g_Array;
VMBuffer* g_Code = nullptr;
int g_Pumps = 0;
void Quiet(const char*) {}
void QuietRuntime(const char*, bool) {}
void NoEnd() {}
void Pump() {
  if (++g_Pumps >= 16) VM_RequestStop();
}

void Replace(std::vector<uint8_t>* packet, const char* magic, uint64_t value) {
  for (size_t at = 0; at + 8 <= packet->size(); at++)
    if (std::memcmp(packet->data() + at, magic, 8) == 0) std::memcpy(packet->data() + at, &value, 8);
}
}  // namespace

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
  // A list holding a two-row array.
  ValueMakeReal(&g_Array, 0);
  ValueMakeReal(&v, 1);
  *ArrayMakeWritable(&g_Array, 2) = v;
  *ArrayMakeWritable(&g_Array, ARRAY_INDEX_STRIDE) = v;
  DsListGet(DsListCreate())->Add(&g_Array);
  // Names, globals and a global object for watches to read and write.
  BuiltinVariables_Init();
  static const BuiltinVariableHooks kBuiltinNames = {BuiltinVariableFind, BuiltinVariableName};
  Variable_SetBuiltinHooks(&kBuiltinNames);
  VariableTablesInit(64, 64, 0);
  Instance_SetVariableCount(64);
  for (const char* n : {"a", "b", "c", "d", "e", "f", "g", "h"}) GlobalVariableAdd(n);
  GlobalObject_Create(64);
  Variable_SetGlobalObject(GlobalObject_Get());
  GlobalSlotFlagsInit();
  VM_SetLocalsSize(8);
  VM_SetErrorReporter(Quiet);
  RuntimeError_SetReportHandler(QuietRuntime);
  RuntimeError_SetEndHandler(NoEnd);
  VM_SetBranchPump(Pump);
  // As in the interpreter's target: a string grown in a loop stays within the fuzzer's memory.
  VM_StringLimit = 64 << 10;
  // A prepared code buffer breakpoints may name.
  VMAsmProgram program;
  std::string error;
  VMAssemble(".code bp\n push.i.e 1\n conv.i.v\n push.i 100000\n conv.i.v\n add.v.v\n ret.v\n", &program,
             &error);
  const std::vector<uint8_t>& code = program.buffers[0].code;
  uint8_t* bytes = static_cast<uint8_t*>(KQ_ALLOC(code.size()));
  std::memcpy(bytes, code.data(), code.size());
  g_Code = new VMBuffer(bytes, int32_t(code.size()), true);
  g_Code->entries.push_back(0);
  g_Code->Prepare();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::vector<uint8_t> packet;
  g_GameHeader.layerMode = data[0] != 0xFF && (data[0] & 0x80) != 0;
  g_Pumps = 0;
  if (data[0] == 0xFF) {
    packet.assign(data + 1, data + size);
  } else {
    uint32_t header[4] = {0xBE11C0DEu, 44, uint32_t(16 + size - 1), uint32_t(data[0] & 0x7F)};
    packet.resize(16 + size - 1);
    std::memcpy(packet.data(), header, 16);
    std::memcpy(packet.data() + 16, data + 1, size - 1);
  }
  Replace(&packet, "AAAAAAAA", uint64_t(reinterpret_cast<uintptr_t>(g_Array.arr)));
  Replace(&packet, "BBBBBBBB", uint64_t(reinterpret_cast<uintptr_t>(g_Code->code)));
  std::vector<uint8_t> out;
  ProcessDebugPacket(packet.data(), packet.size(), &out);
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
