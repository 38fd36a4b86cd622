// Interpreter breakpoints over assembled code: the words armed and disarmed exactly, one entry per
// address, 256 breakpoints in the table of 256 entries, addresses refused outside the start of an
// instruction of a live prepared buffer, a run under the debugging loop stopping at each breakpoint in
// order with the same result as without, and the call stack read at a stop.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/console.h"
#include "gamedata/game_header.h"
#include "lib/byte_buffer.h"
#include "vm/vm.h"
#include "vm/vm_breakpoints.h"
#include "vm/vm_internal.h"
#include "devtools/debug_link.h"
#include "devtools/debug_payloads.h"
#include "tests/support/builtin_call.h"
#include "tests/vm/vm_test_support.h"

#include "wire_reader.h"

namespace {

const char* kProgram = R"(
.code main
        push.i 100000
        conv.i.v
        push.i.e 2
        conv.i.v
        add.v.v
        ret.v
)";

std::vector<int32_t> g_stops;
void RecordStop(const BreakpointEntry* entry, VMExecContext* ctx) {
  g_stops.push_back(ctx->current);
  // The debugger reads the code without break words while the game stands at a breakpoint.
  EXPECT_FALSE(VM_BreakpointsArmed());
  EXPECT_NE(entry, nullptr);
}

class DebuggerBreakpoints : public ::testing::Test {
 protected:
  void SetUp() override {
    VmTestReset();
    VM_ClearBreakpoints();
    g_stops.clear();
    program_ = std::make_unique<VmProgram>(kProgram);
    ASSERT_TRUE(program_->Ok()) << program_->Error();
    ASSERT_EQ(program_->Prepare(), "");
    buffer_ = program_->Code("main")->byteCode;
    code_ = const_cast<uint8_t*>(buffer_->code);
  }
  void TearDown() override {
    VM_ClearBreakpoints();
    VM_SetBreakHandler(nullptr);
    VM_SetDebugLoop(false);
  }
  uint32_t Word(int32_t offset) const {
    uint32_t w;
    std::memcpy(&w, code_ + offset, 4);
    return w;
  }
  std::vector<uint8_t> Bytes() const { return std::vector<uint8_t>(code_, code_ + buffer_->length); }
  // Offsets of the instructions: push.i (word and operand), conv, push.i.e, conv, add, ret.
  static constexpr int32_t kInstr[] = {0, 8, 12, 16, 20, 24};
  std::unique_ptr<VmProgram> program_;
  VMBuffer* buffer_ = nullptr;
  uint8_t* code_ = nullptr;
};

TEST_F(DebuggerBreakpoints, ArmingAndDisarmingRestoreTheCodeWordsExactly) {
  const std::vector<uint8_t> original = Bytes();
  for (int32_t offset : {0, 12, 20})
    EXPECT_EQ(VM_SetBreakpoint(code_ + offset, 0, nullptr), BreakpointResult::kSet);
  // Setting an address again keeps the one entry, without the new condition.
  const uint8_t condition[4] = {1, 2, 3, 4};
  EXPECT_EQ(VM_SetBreakpoint(code_ + 12, 4, condition), BreakpointResult::kAlreadySet);
  EXPECT_EQ(VM_BreakpointCount(), 3);
  EXPECT_TRUE(VM_FindBreakpoint(code_ + 12)->condition.empty());
  EXPECT_EQ(VM_FindBreakpoint(code_ + 8), nullptr);
  EXPECT_EQ(VM_FindBreakpoint(code_ + 12)->savedWord, Word(12));

  VM_ArmBreakpoints();
  for (int32_t offset : {0, 12, 20}) EXPECT_EQ(Word(offset), VM_BREAK_WORD);
  EXPECT_EQ(std::memcmp(code_ + 4, original.data() + 4, 4), 0);  // push.i's operand untouched
  EXPECT_EQ(Word(8), [&] {
    uint32_t w;
    std::memcpy(&w, original.data() + 8, 4);
    return w;
  }());
  VM_DisarmBreakpoints();
  EXPECT_EQ(Bytes(), original);

  // A breakpoint removed while disarmed leaves its word alone at the next arming; one removed while
  // armed is put back at once (the table never changes under armed code).
  VM_RemoveBreakpoint(code_ + 12);
  VM_ArmBreakpoints();
  EXPECT_EQ(std::memcmp(code_ + 12, original.data() + 12, 4), 0);
  VM_RemoveBreakpoint(code_ + 20);
  EXPECT_EQ(std::memcmp(code_ + 20, original.data() + 20, 4), 0);
  EXPECT_EQ(Word(0), VM_BREAK_WORD);
  // One set while armed saves the instruction, not a break word.
  EXPECT_EQ(VM_SetBreakpoint(code_ + 16, 0, nullptr), BreakpointResult::kSet);
  EXPECT_EQ(Word(16), VM_BREAK_WORD);
  VM_ClearBreakpoints();
  EXPECT_EQ(Bytes(), original);
  EXPECT_FALSE(VM_BreakpointsArmed());
}

TEST_F(DebuggerBreakpoints, AddressesOutsideTheStartOfAnInstructionAreRefused) {
  uint32_t elsewhere = 0;
  struct Case {
    const uint8_t* address;
    const char* what;
  };
  const Case cases[] = {
      {nullptr, "null"},
      {reinterpret_cast<const uint8_t*>(&elsewhere), "memory outside any code buffer"},
      {code_ + 4, "push.i's operand"},
      {code_ + 13, "inside a word"},
      {code_ + buffer_->length, "one past the code"},
      {code_ - 4, "before the code"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(VM_SetBreakpoint(c.address, 0, nullptr), BreakpointResult::kRefused) << c.what;
  EXPECT_EQ(VM_BreakpointCount(), 0);

  // A buffer that goes away takes its breakpoints with it.
  {
    VmProgram other(".code other\n push.i.e 1\n conv.i.v\n ret.v\n");
    ASSERT_EQ(other.Prepare(), "");
    uint8_t* code = const_cast<uint8_t*>(other.Code("other")->byteCode->code);
    ASSERT_EQ(VM_SetBreakpoint(code + 4, 0, nullptr), BreakpointResult::kSet);
    ASSERT_EQ(VM_SetBreakpoint(code_, 0, nullptr), BreakpointResult::kSet);
    VM_ArmBreakpoints();
  }
  EXPECT_EQ(VM_BreakpointCount(), 1);
  VM_DisarmBreakpoints();
}

// A breakpoint command of the debugger (older game format: no conditions): records {u64 address,
// u32 enable} after the count.
std::vector<uint8_t> BreakpointPacket(const std::vector<std::pair<const uint8_t*, bool>>& records) {
  std::vector<uint8_t> bytes;
  auto put = [&bytes](uint32_t v) {
    for (int i = 0; i < 4; i++) bytes.push_back(uint8_t(v >> (8 * i)));
  };
  put(kDebugPacketMagic);
  put(kDebugPacketHeaderSize);
  put(0);  // the length, set below
  put(9);
  put(uint32_t(records.size()));
  for (const auto& [at, enable] : records) {
    uint64_t a = reinterpret_cast<uintptr_t>(at);
    put(uint32_t(a));
    put(uint32_t(a >> 32));
    put(enable ? 1 : 0);
  }
  while (bytes.size() < kDebugPacketHeaderSize) bytes.push_back(0);
  uint32_t total = uint32_t(bytes.size());
  std::memcpy(bytes.data() + 8, &total, 4);
  return bytes;
}

// Every one of the 256 entries holds a breakpoint: the 257th distinct one the debugger sends is
// dropped without a word (its instruction is never patched), and once one is removed the next takes
// the entry it freed (the first free one in table order).
TEST_F(DebuggerBreakpoints, TheTableHolds256AndTakesTheFirstFreeEntry) {
  std::string text = ".code big\n";
  for (int i = 0; i < 300; i++) text += " push.i.e 1\n popz.i\n";
  text += " exit.i\n";
  VmProgram big(text);
  ASSERT_EQ(big.Prepare(), "");
  uint8_t* code = const_cast<uint8_t*>(big.Code("big")->byteCode->code);
  const bool layerMode = g_GameHeader.layerMode;
  g_GameHeader.layerMode = false;
  std::vector<std::pair<const uint8_t*, bool>> records;
  for (int i = 0; i < 257; i++) records.push_back({code + 4 * i, true});
  std::vector<uint8_t> packet = BreakpointPacket(records), out;
  kqtest::CaptureConsole errors;
  tagIConsole* saved = ErrorConsole;
  ErrorConsole = &errors;
  EXPECT_TRUE(ProcessDebugPacket(packet.data(), packet.size(), &out));
  EXPECT_TRUE(out.empty());  // no reply
  EXPECT_EQ(VM_BreakpointCount(), 256);
  EXPECT_EQ(VM_BreakpointAt(255).address, code + 4 * 255);
  EXPECT_EQ(VM_FindBreakpoint(code + 4 * 256), nullptr);
  EXPECT_EQ(VM_SetBreakpoint(code + 4 * 256, 0, nullptr), BreakpointResult::kTableFull);
  uint32_t dropped;
  std::memcpy(&dropped, code + 4 * 256, 4);
  VM_ArmBreakpoints();
  uint32_t word;
  std::memcpy(&word, code + 4 * 256, 4);
  EXPECT_EQ(word, dropped);
  std::memcpy(&word, code + 4 * 255, 4);
  EXPECT_EQ(word, VM_BREAK_WORD);
  VM_DisarmBreakpoints();
  packet = BreakpointPacket({{code + 4 * 10, false}, {code + 4 * 257, true}});
  EXPECT_TRUE(ProcessDebugPacket(packet.data(), packet.size(), &out));
  EXPECT_EQ(VM_BreakpointAt(10).address, code + 4 * 257);
  EXPECT_EQ(VM_BreakpointCount(), 256);
  ErrorConsole = saved;
  EXPECT_EQ(errors.text, "");
  g_GameHeader.layerMode = layerMode;
  VM_ClearBreakpoints();
}

TEST_F(DebuggerBreakpoints, TheDebuggingLoopStopsAtEachBreakpointAndRunsTheCoveredInstruction) {
  const std::vector<uint8_t> original = Bytes();
  VmResult plain = program_->Run("main", true);
  EXPECT_EQ(plain.Text(), "real 100002");
  VM_SetBreakHandler(RecordStop);
  for (int32_t offset : kInstr)
    ASSERT_EQ(VM_SetBreakpoint(code_ + offset, 0, nullptr), BreakpointResult::kSet);
  VM_ArmBreakpoints();
  EXPECT_EQ(program_->Run("main", true).Text(), plain.Text());
  EXPECT_EQ(g_stops, std::vector<int32_t>(std::begin(kInstr), std::end(kInstr)));
  EXPECT_TRUE(VM_BreakpointsArmed());
  // The fast loop runs the instructions it decoded in advance: no stops, the same result.
  g_stops.clear();
  EXPECT_EQ(program_->Run("main", false).Text(), plain.Text());
  EXPECT_TRUE(g_stops.empty());
  VM_DisarmBreakpoints();
  EXPECT_EQ(Bytes(), original);
}

// Stopped at the bottom of a recursion, the call stack lists one entry per frame of the run, and at
// most 100 of them however deep the calls go.
uint32_t g_entries = 0;
void CountCallStack(const BreakpointEntry*, VMExecContext* ctx) {
  IBuffer reply(0, buffer_grow, 1);
  VM_DebugWriteCallStack(&reply, ctx, true);
  devtest::WireReader r(reply.Data(), size_t(reply.Position()));
  uint32_t argc = r.U32();
  for (uint32_t i = 0; i < argc; i++) devtest::ReadValue(r);
  g_entries = r.U32();
}

TEST_F(DebuggerBreakpoints, TheCallStackListsAtMost100FramesOfARun) {
  VmProgram p(R"(
.code down args=1
        push.v arg.0
        push.i.e 0
        set.i.v le
        bf more
        push.i.e 0
        conv.i.v
        ret.v
more:   push.v arg.0
        push.i.e 1
        sub.i.v
        call.i down 1
        ret.v
)");
  ASSERT_TRUE(p.Ok()) << p.Error();
  ASSERT_EQ(p.Prepare(), "");
  const uint8_t* bottom = p.Code("down")->byteCode->code + 20;  // push.i.e 0 when the argument is 0
  VM_SetBreakHandler(CountCallStack);
  ASSERT_EQ(VM_SetBreakpoint(const_cast<uint8_t*>(bottom), 0, nullptr), BreakpointResult::kSet);
  VM_ArmBreakpoints();
  for (auto [depth, entries] : {std::pair{50, 50u}, std::pair{150, 100u}}) {
    g_entries = 0;
    RValue argument;
    ValueMakeReal(&argument, depth);
    EXPECT_EQ(p.Run("down", true, {argument}).Text(), "real 0");
    EXPECT_EQ(g_entries, entries) << depth;
  }
  VM_DisarmBreakpoints();
}

}  // namespace
