// The instruction format, the assembler, the preparation of code buffers (the checks and the choice of
// the fast paths), the disassembler's listings and the source lines.
#include "vm/vm_format.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "core/function_table.h"
#include "vm/vm_disasm.h"
#include "vm/vm_internal.h"
#include "tests/vm/vm_test_support.h"

namespace {

class VmFormat : public ::testing::Test {
 protected:
  void SetUp() override { VmTestReset(); }
};

std::string ListingOf(const VmProgram& p, size_t buffer = 0) {
  const VMAsmBuffer& b = p.Assembled().buffers[buffer];
  return VMDisassembleText(b.name.c_str(), b.code.data(), int32_t(b.code.size()), 0);
}

// Compares with tests/vm/listings/NAME.txt; KQ_UPDATE_GOLDEN=1 rewrites it.
void ExpectListing(const std::string& name, const std::string& listing) {
  const char* root = std::getenv("KQ_SOURCE_DIR");
  ASSERT_NE(root, nullptr);
  std::string path = std::string(root) + "/tests/vm/listings/" + name + ".txt";
  const char* update = std::getenv("KQ_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    std::ofstream(path, std::ios::binary) << listing;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in.good()) << "no golden listing " << path << " (KQ_UPDATE_GOLDEN=1 writes it)";
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), listing) << name;
}

const char* kEveryForm = R"(
.code main args=1
.local i s
        push.i.e -1
        push.e 32767
        push.i 7
        push.l 9000000000
        push.d 1.5
        push.f 0.25
        push.b true
        push.s "ab%d"
        push.v self.hp
        push.v global.score
        push.v local.i
        push.v stack.hp[]
        push.v arg.0
        push.v self.@x
        push.l.v s
        push.g.v score
        push.b.v @room
        pushv.v other
        pop.v.v self.hp
        pop.i.d local.i
        pop.e.v 4
        popv.v.v self
        popz.v
        dup.i 2
        dup.v 0x0112
        conv.i.v
        add.v.v
        add.i.v mode=1
        sub.d.d
        mul.v.i
        div.i.i
        rem.l.l
        mod.d.d
        and.b.b
        or.i.i
        xor.l.l
        shl.i.i
        shr.i.i unsigned
        neg.v.v
        not.b.b
        set.i.v lt
        call.i vm_twice 1
        call.i 100005 0
        call.v 2
here:   b here
        bt 1
        bf -2
        pushenv there
there:  popenv there
        popenv.break
        break 65535
        ret.v
        exit.i
)";

TEST_F(VmFormat, ListingOfEveryForm) {
  VmProgram p(kEveryForm);
  ASSERT_TRUE(p.Ok()) << p.Error();
  ExpectListing("every_form", ListingOf(p));
}

TEST_F(VmFormat, ListingDetails) {
  // push.i prints no operand; a branch prints its target; call names a built-in, a script index is a
  // number; a bool 1 is "true"; a variable whose target comes from the stack is "$unknown$".
  int32_t twice = -1;
  ASSERT_TRUE(Function_Find("vm_twice", &twice));
  VmProgram p(R"(
.code main
        push.i.e 5
        .word 0xB6000000
        .word 0xB6000000
        .word 0xB6000000
        .word 0xB6000000
        .word 0xB6000000
        .word 0xB6000000
        .word 0xB6000000
        .word 0xB6000000
        .word 0xB6000000
        .word 0xB6000000
        .word 0xB6000000
        .word 0xB6000000
        .word 0xB6000000
        .word 0xB6000000
        .word 0xB6000000
        b -2
        call.i )" +
              std::to_string(twice) + R"( 0
        call.i 100005 0
        push.b 1
        push.v stack.x
        push.ds 1
        push.ds 2
)");
  ASSERT_TRUE(p.Ok()) << p.Error();
  // A debugger string is the entry of the evaluation's table, printed as it stands; past the table, or
  // with no evaluation under way, the empty text.
  std::vector<std::optional<std::string>> strings = {std::nullopt, "50% off"};
  VM_SetDebugStrings(&strings);
  std::string listing = ListingOf(p);
  VM_SetDebugStrings(nullptr);
  EXPECT_EQ(ListingOf(p), std::string(listing).replace(listing.rfind("\"50% off\""), 9, "\"\""));
  std::istringstream lines(listing);
  std::string line;
  std::vector<std::string> all;
  while (std::getline(lines, line)) all.push_back(line);
  ASSERT_EQ(all.size(), 23u);
  EXPECT_EQ(all[0], "[00000000] 00000000 : 05000f84" + std::string(17, ' ') + "push.i.e  ");
  EXPECT_EQ(all[16], "[00000040] 00000040 : feff7fb6" + std::string(17, ' ') + "b" + std::string(9, ' ') +
                         "0x00000038");
  EXPECT_EQ(all[17].substr(all[17].size() - 9), " vm_twice") << all[17];
  EXPECT_NE(all[18].find("100005"), std::string::npos) << all[18];
  EXPECT_EQ(all[19].substr(all[19].size() - 4), "true");
  EXPECT_EQ(all[20].substr(all[20].size() - 9), "$unknown$");
  EXPECT_EQ(all[21].substr(all[21].size() - 20), "push.ds    \"50% off\"") << all[21];
  EXPECT_EQ(all[22].substr(all[22].size() - 13), "push.ds    \"\"") << all[22];
}

TEST_F(VmFormat, AssemblerReportsLines) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {".code a\n  frob.v\n", "line 2: unknown instruction frob.v"},
      {".code a\n  b nowhere\n", "line 2: no label nowhere"},
      {".code a\n  add.v\n", "line 2: add.v: add takes 2 type suffixes"},
      {".code a\n  push.q 1\n", "line 2: unknown type suffix .q"},
      {".code a\n  push.s \"open\n", "line 2: a string without its closing quote"},
      {".code a\n.code a\n", "line 2: code a is defined twice"},
      {"  push.i 1\n", "line 1: an instruction outside a .code"},
      {".code a\n  push.v planet.x\n", "line 2: unknown target planet"},
  };
  for (const Case& c : cases) {
    VMAsmProgram p;
    std::string error;
    EXPECT_FALSE(VMAssemble(c.text, &p, &error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

// The choice of the fast paths when a buffer is prepared.
TEST_F(VmFormat, PreparationChoosesTheFastPaths) {
  int32_t twice = -1;
  ASSERT_TRUE(Function_Find("vm_twice", &twice));
  VmProgram p(R"(
.code main
.local a
        push.i.e 3
        conv.i.v
        call.i vm_twice 1
        pop.v.v local.a
        push.v local.a
        pop.v.v self.hp
        push.d 2.0
        conv.d.v
        call.i helper 1
        popz.v
        push.i.e 7
        conv.i.v
        call.i 499999 1
        popz.v
        push.v local.a
        push.v local.a
        set.v.v eq
        bf end
        push.v local.a
        push.v local.a
        add.v.v
        pop.v.v local.a
end:    exit.i
.code helper args=1
        push.v arg.0
        ret.v
)");
  ASSERT_TRUE(p.Ok()) << p.Error();
  ASSERT_EQ(p.Prepare(), "");
  const VMBuffer* b = p.Code("main")->byteCode;
  auto op = [&](int i) { return b->instrs[i].op; };
  EXPECT_EQ(op(0), VM_FAST_PUSH4);
  EXPECT_EQ(op(1), VM_FAST_CONV_I_V);      // int32 to a value: the fast conversion
  EXPECT_EQ(op(2), VM_FAST_CALL_BUILTIN);  // a built-in by index
  EXPECT_EQ(op(3), VM_FAST_POP_LOCAL);     // a value into a local: the fast local pop
  EXPECT_EQ(op(4), VM_FAST_PUSH_LOCAL);
  EXPECT_EQ(op(5), VM_FAST_GENERAL);      // the same pop into self keeps the general pop
  EXPECT_EQ(op(7), VM_FAST_GENERAL);      // a double to a value keeps the general conversion
  EXPECT_EQ(op(8), VM_FAST_CALL_SCRIPT);  // a script by index
  EXPECT_EQ(op(12), VM_FAST_GENERAL);     // script_execute goes through the general call
  EXPECT_EQ(op(14), VM_FAST_PUSH_LOCAL);
  EXPECT_EQ(op(16), VM_FAST_SET_VV);
  EXPECT_EQ(op(18), VM_FAST_LOCAL_ARITH_LOCAL);  // four instructions run as one
  EXPECT_EQ(b->instrs[18].length, 4);

  // Preparing again changes nothing; code objects that share a buffer share its tables.
  const VMInstr* instrs = b->instrs;
  EXPECT_TRUE(p.Code("main")->byteCode->Prepare());
  EXPECT_EQ(p.Code("main")->byteCode->instrs, instrs);
}

TEST_F(VmFormat, SharedBuffersShareTheirTables) {
  VmProgram p(R"(
.code outer
        push.i.e 1
        conv.i.v
        ret.v
.entry inner args=1
        push.v arg.0
        ret.v
)");
  ASSERT_TRUE(p.Ok()) << p.Error();
  ASSERT_EQ(p.Prepare(), "");
  EXPECT_EQ(p.Code("outer")->byteCode, p.Code("inner")->byteCode);
  EXPECT_EQ(p.Code("inner")->entryWord, 12);
  RValue two;
  ValueMakeReal(&two, 2);
  EXPECT_EQ(VmRunBoth(p, "outer").value, "real 1");
  EXPECT_EQ(VmRunBoth(p, "inner", {two}).value, "real 2");
}

// Code the preparation refuses, with the reason it gives.
TEST_F(VmFormat, PreparationRefusesBadCode) {
  struct Case {
    const char* name;
    std::string code;
    const char* reason;
  } cases[] = {
      {"branch into an operand", ".code a\n push.i 1\n b 1\n bt -2\n", "is not an instruction of the code"},
      {"branch past the end", ".code a\n b 5\n", "is not an instruction of the code"},
      {"paths meet with different stacks", ".code a\n push.i.e 1\n bt l\n push.i.e 2\nl: exit.i\n",
       "the stack differs where paths meet"},
      {"a loop that grows the stack", ".code a\nl: push.i.e 1\n b l\n", "the stack differs where paths meet"},
      {"pop from an empty stack", ".code a\n popz.v\n", "expects a value where the stack holds nothing"},
      {"a number read as a value", ".code a\n push.i.e 1\n conv.i.i\n popz.v\n", "expects a value"},
      {"a value popped in part", ".code a\n push.v arg.0\n popz.i\n", "pops part of a value"},
      {"a string read as a value", ".code a\n push.s \"x\"\n popz.v\n",
       "expects a value where the stack holds a string"},
      {"string index outside the table", ".code a\n .word 0xC0060000\n .operand32 99\n popz.s\n",
       "string index 99 outside the 0 strings"},
      {"local outside the locals", ".code a\n .word 0xC005FFF9\n .operand32 0xA00186A7\n popz.v\n",
       "local variable id 100007 outside"},
      {"global outside the globals", ".code a\n .word 0xC005FFFB\n .operand32 0xA0018A87\n popz.v\n",
       "global variable id 100999 outside"},
      {"no such built-in", ".code a\n call.i 99999 0\n popz.v\n", "call of built-in 99999, beyond the"},
      {"script_execute without a script", ".code a\n call.i 499999 0\n popz.v\n", "script_execute without"},
      {"an extension function", ".code a\n call.i 500001 0\n popz.v\n", "which no extension package has"},
      {"a script that does not exist", ".code a\n call.i 100050 0\n popz.v\n",
       "script 50, which does not exist"},
      {"the object runtime's addition", ".code a\n push.v arg.0\n push.v arg.0\n add.v.v mode=1\n popz.v\n",
       "needs the object runtime"},
      {"an object-runtime comparison",
       ".code a\n push.v arg.0\n push.v arg.0\n set.v.v imm=0x0700\n popz.i\n", "needs the object runtime"},
      {"a function value", ".code a\n push.v arg.0\n push.v arg.0\n call.v 0\n popz.v\n",
       "needs the object runtime"},
      {"a member of an object value", ".code a\n push.v arg.0\n push.v member.x\n popz.v\n",
       "needs the object runtime"},
      {"an operand cut off", ".code a\n .word 0xC0000000\n",
       "the code ends inside the instruction's operand"},
      {"a popenv without a with", ".code a\n popenv 0\n", "expects a with-environment"},
      {"a with-environment popped as a number", ".code a\n push.i.e -1\n pushenv l\n popz.i\nl: popenv l\n",
       "reads a with-environment as a number"},
      {"a constant push without its operand", ".code a\n .word 0x80000000\n", "needs an operand"},
      {"push.b of an instance variable", ".code a\n push.b.v @x\n popz.v\n", "push.b reads global built-in"},
      {"a move that splits a value", ".code a\n push.v arg.0\n push.i.e 1\n pop.e.i 2\n",
       "a move splits a value"},
      // neg and not change their item in place: over a string record or a value they would break it.
      {"neg of a string record as a double", ".code a\n push.s \"x\"\n neg.d.d\n popz.s\n",
       "changes a string of 8 bytes in place as a number"},
      {"not over part of a value", ".code a\n push.v arg.0\n push.i.e 1\n not.d.d\n exit.i\n",
       "changes a value of 16 bytes in place as a number"},
  };
  for (const Case& c : cases) {
    VmProgram p(c.code);
    ASSERT_TRUE(p.Ok()) << c.name << ": " << p.Error();
    std::string why = p.Prepare();
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.name << ": " << why;
    // A refused buffer never runs: running it reports the refusal.
    VmResult r = p.Run("a", false);
    ASSERT_EQ(r.errors.size(), 1u) << c.name;
    EXPECT_NE(r.errors[0].find("refused"), std::string::npos) << r.errors[0];
  }
}

TEST_F(VmFormat, LineTables) {
  VMLinePair pairs[] = {{8, 100}, {16, 200}, {40, 300}};
  VMBuffer table(reinterpret_cast<const uint8_t*>(pairs), int32_t(sizeof pairs), false);
  EXPECT_EQ(VMLineTableFind(&table, 4), nullptr);  // below the first pair
  EXPECT_EQ(VMLineTableFind(&table, 16), &pairs[1]);
  EXPECT_EQ(VMLineTableFind(&table, 20), &pairs[1]);
  EXPECT_EQ(VMLineTableFind(&table, 400), &pairs[2]);  // beyond the last pair: the last
  EXPECT_EQ(VMLineTableFind(nullptr, 16), nullptr);
  VMBuffer empty(nullptr, 0, false);
  EXPECT_EQ(VMLineTableFind(&empty, 16), nullptr);
}

TEST_F(VmFormat, SourceLines) {
  const char* source = "a\n#line obj 10\nb\nc";
  VMLinePair atA{0, 0}, atC{0, 17}, past{0, 99};
  char* name = nullptr;
  EXPECT_EQ(VMSourceLineNumber(&atC, source, &name), 11);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "obj");
  delete[] name;
  EXPECT_EQ(VMSourceLineNumber(&atA, source, nullptr), 1);
  EXPECT_EQ(VMSourceLineNumber(&past, source, nullptr), 11);  // past the end: the last character
  EXPECT_EQ(VMSourceLineNumber(nullptr, source, nullptr), -1);
  EXPECT_EQ(VMSourceLineNumber(&atA, "line one\nline two\nline three", nullptr), 1);
  VMLinePair second{0, 12};
  EXPECT_EQ(VMSourceLineNumber(&second, "line one\nline two\nline three", nullptr), 2);

  EXPECT_STREQ(VMSourceLineText(nullptr, source), "<unknown source line>");
  EXPECT_STREQ(VMSourceLineText(&atC, source), "c");
  EXPECT_STREQ(VMSourceLineText(&second, "line one\nline two\nline three"), "line two");
  // A line longer than 255 bytes is cut at a character boundary (here two-byte characters).
  std::string longLine;
  for (int i = 0; i < 200; i++) longLine += "\xC3\xA9";
  VMLinePair start{0, 0};
  std::string cut = VMSourceLineText(&start, longLine.c_str());
  EXPECT_EQ(cut.size(), 254u);
  EXPECT_EQ(cut, longLine.substr(0, 254));
}

}  // namespace

namespace {

// The old opcode numbering (data versions before 15): each old slot becomes its current one, the six
// old comparisons become set with their kind in bits 8-15 (whatever those bits held), every other bit
// stays; and every current word with an old form goes there and back unchanged.
TEST(VmOldOpcodes, TheSlotTableAndItsInverse) {
  const uint8_t want[32] = {0,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                            20, 21, 21, 21, 21, 21, 21, 22, 23, 24, 25, 26, 27, 28, 29, 31};
  for (uint32_t slot = 0; slot < 32; slot++) {
    SCOPED_TRACE(slot);
    const bool comparison = slot >= 17 && slot <= 22;
    // The old comparisons are plain opcode bytes; the others are tried with the operand and high bits.
    const uint32_t word = (comparison ? 0u : 0xC0000000u) | slot << 24 | 0x00520000u | 0xAB34u;
    const uint32_t now = VM_RemapOldWord(word);
    EXPECT_EQ(VMWordSlot(now), int32_t(want[slot]));
    const uint32_t kept = comparison ? 0xE0FF00FFu : 0xE0FFFFFFu;
    EXPECT_EQ(now & kept, word & kept);  // nothing else changes
    if (comparison) {
      EXPECT_EQ(now & 0xFF00u, (slot - 16) << 8);  // the kind, from the old opcode
    }
  }
  // A current word with an old form goes there and back; the rest have none.
  for (uint32_t slot = 0; slot < 32; slot++) {
    SCOPED_TRACE(slot);
    const uint32_t word = slot == VM_SLOT_SET
                              ? VMMakeWord(VM_OP_SET, VM_TYPE_INT32, VM_TYPE_VARIABLE, 3u << 8)
                              : slot << 24 | 0x00520000u | 0x1234u;
    uint32_t old = 0;
    const bool has = VM_OldWord(word, &old);
    EXPECT_EQ(has, !(slot >= 1 && slot <= 4) && slot != VM_SLOT_POPZ);
    if (has) {
      EXPECT_EQ(VM_RemapOldWord(old), word);
    }
  }
  uint32_t old = 0;
  EXPECT_FALSE(VM_OldWord(VMMakeWord(VM_OP_SET, VM_TYPE_INT32, VM_TYPE_VARIABLE, 9u << 8), &old))
      << "a comparison of the object runtime's kinds";
}

}  // namespace
