// The loops: running and leaving code, branches and message pumping, script calls and their frames,
// built-in calls, errors that stop a run, nested runs. Every program runs under both loops.
#include <gtest/gtest.h>

#include "core/ref_string.h"
#include "world/program_state.h"
#include "vm/vm_internal.h"
#include "tests/vm/vm_test_support.h"

namespace {

class VmExec : public ::testing::Test {
 protected:
  void SetUp() override { VmTestReset(); }
  void TearDown() override {
    VM_SetBranchPump(nullptr);
    VM_StopRequested = false;
  }
};

RValue Real(double d) {
  RValue v;
  ValueMakeReal(&v, d);
  return v;
}

TEST_F(VmExec, LeavingCode) {
  struct Case {
    const char* code;
    const char* value;
  } cases[] = {
      {"exit.i", "<none>"},  // nothing returned: the result stays
      {"push.s \"abc\"\n conv.s.v\n ret.v", "string \"abc\""},
      {"push.s \"abc\"\n ret.s", "string \"abc\""},  // a string item comes back as a value
      {"push.i 7\n ret.i", "real 7"},                // numbers come back as reals
      {"push.d 2.5\n ret.d", "real 2.5"},
      {"push.b 1\n ret.b", "bool 1"},
      {"ret.e", "undefined"},
      {"push.i 3\n conv.i.v\n", "real 3"},               // ran off the end with a value on top
      {"push.i 3\n", "<none>"},                          // ... with a number: no result
      {"push.s \"left\"\n push.i 4\n ret.i", "real 4"},  // what lies below is released
  };
  for (const Case& c : cases) {
    VmProgram p(std::string(".code main\n ") + c.code + "\n");
    ASSERT_TRUE(p.Ok()) << p.Error();
    VmResult r = VmRunBoth(p, "main");
    EXPECT_EQ(r.Text(), c.value) << c.code;
  }
}

TEST_F(VmExec, AReturnedStringKeepsItsReference) {
  VmProgram p(".code main\n push.s \"kept\"\n conv.s.v\n ret.v\n");
  ASSERT_TRUE(p.Ok());
  for (bool debug : {false, true}) {
    VM_SetDebugLoop(debug);
    RValue result;
    ValueSetUndefined(&result);
    VMExec(p.Code("main"), VmSelf(), VmOther(), &result, nullptr, 0, nullptr);
    ASSERT_EQ(ValueKind(&result), VALUE_STRING);
    EXPECT_EQ(result.str->refcount, 1);
    EXPECT_STREQ(result.str->text, "kept");
    ValueRelease(&result);
  }
  VM_SetDebugLoop(false);
}

TEST_F(VmExec, Branches) {
  // Offset 1 goes to the next instruction; a negative offset goes back.
  VmProgram p(R"(
.code next
        push.i.e 1
        conv.i.v
        b 1
        ret.v
.code countdown
.local i
        push.i.e 3
        conv.i.v
        pop.v.v local.i
back:   push.v local.i
        push.i.e 1
        sub.i.v
        pop.v.v local.i
        push.v local.i
        push.i.e 0
        set.i.v gt
        bt back
        push.v local.i
        ret.v
)");
  ASSERT_TRUE(p.Ok()) << p.Error();
  EXPECT_EQ(VmRunBoth(p, "next").Text(), "real 1");
  EXPECT_EQ(VmRunBoth(p, "countdown").Text(), "real 0");
}

int g_Pumps = 0;
void CountPump() { g_Pumps++; }
void StopPump() {
  g_Pumps++;
  VM_RequestStop();
}

TEST_F(VmExec, TheBranchOnItselfLoopsUntilStopped) {
  VmProgram p(".code main\n push.s \"held\"\n b 0\n");
  ASSERT_TRUE(p.Ok());
  VM_SetBranchPump(StopPump);
  VmResult r = VmRunBoth(p, "main", {}, [] {
    VM_BranchCounter = 0;
    VM_StopRequested = false;
    g_Pumps = 0;
  });
  EXPECT_EQ(r.Text(), "<none>");
  EXPECT_EQ(g_Pumps, 1);
  EXPECT_EQ(VM_BranchCounter, 4096u);
}

TEST_F(VmExec, EveryFourThousandNinetySixthBranchPumps) {
  std::string code = ".code main\n";
  for (int i = 0; i < 4095; i++) code += " b 1\n";
  code += " exit.i\n.code more\n b 1\n exit.i\n";
  VmProgram p(code);
  ASSERT_TRUE(p.Ok());
  VM_SetBranchPump(CountPump);
  for (bool debug : {false, true}) {
    VM_BranchCounter = 0;
    g_Pumps = 0;
    p.Run("main", debug);
    EXPECT_EQ(g_Pumps, 0) << "the 4,095th branch does not pump";
    p.Run("more", debug);
    EXPECT_EQ(g_Pumps, 1) << "the 4,096th does";
  }
}

// The interpreter set up as start-up sets it up pumps the window's messages.
TEST_F(VmExec, StartUpPumpsTheWindowsMessagesFromLongLoops) {
  std::string code = ".code main\n";
  for (int i = 0; i < 4096; i++) code += " b 1\n";
  code += " exit.i\n";
  VmProgram p(code);
  ASSERT_TRUE(p.Ok());
  void (*saved)() = ProcessMessages_BeforePump();
  VM_Init();
  ProcessMessages_SetBeforePump(CountPump);
  VM_BranchCounter = 0;
  g_Pumps = 0;
  p.Run("main", false);
  ProcessMessages_SetBeforePump(saved);
  EXPECT_EQ(g_Pumps, 1);
}

TEST_F(VmExec, AMillionIterations) {
  VmProgram p(R"(
.code main
.local i s
        push.i.e 0
        conv.i.v
        pop.v.v local.i
        push.i.e 0
        conv.i.v
        pop.v.v local.s
loop:   push.v local.i
        push.i 1000000
        set.i.v lt
        bf done
        push.v local.s
        push.v local.i
        add.v.v
        pop.v.v local.s
        push.v local.i
        push.i.e 1
        add.i.v
        pop.v.v local.i
        b loop
done:   push.v local.s
        ret.v
)");
  ASSERT_TRUE(p.Ok()) << p.Error();
  EXPECT_EQ(VmRunBoth(p, "main").Text(), "real 499999500000");
}

const char* kScripts = R"(
.code sum args=1
        push.v arg.0
        push.i.e 0
        set.i.v le
        bf rec
        push.i.e 0
        conv.i.v
        ret.v
rec:    push.v arg.0
        push.i.e 1
        sub.i.v
        call.i sum 1
        push.v arg.0
        add.v.v
        ret.v
.code deep
        push.i 5000
        conv.i.v
        call.i sum 1
        ret.v
.code falls args=1
        push.v arg.0
        popz.v
.code leaves args=1
        push.s "dropped"
        exit.i
.code calls
        push.i.e 9
        conv.i.v
        call.i falls 1
        push.i.e 9
        conv.i.v
        call.i leaves 1
        add.v.v
        ret.v
)";

TEST_F(VmExec, RecursionGrowsTheStackAndKeepsTheArguments) {
  VmProgram p(kScripts);
  ASSERT_TRUE(p.Ok()) << p.Error();
  // Every frame reads its argument again after the call: 5000 + 4999 + ... + 1.
  EXPECT_EQ(VmRunBoth(p, "deep").Text(), "real 12502500");
  EXPECT_EQ(VmRunBoth(p, "sum", {Real(3)}).Text(), "real 6");
}

TEST_F(VmExec, CallsPastTheDepthBoundStopTheRun) {
  VmProgram p(
      ".code endless args=1\n push.v arg.0\n call.i endless 1\n ret.v\n"
      ".code main\n push.i.e 1\n conv.i.v\n call.i endless 1\n ret.v\n");
  ASSERT_TRUE(p.Ok()) << p.Error();
  EXPECT_EQ(VmRunBoth(p, "main").Text(), "<none> | Stack overflow detected - endless");
  // With a window the box names the code and the process ends with code 1.
  VM_SetStackOverflowBox(
      [](const char* text, const char* caption) { fprintf(stderr, "[%s] %s\n", caption, text); });
  EXPECT_EXIT(VmRunBoth(p, "main"), testing::ExitedWithCode(1), "\\[Stack overflow\\.\\.\\.\\] endless");
  VM_SetStackOverflowBox(nullptr);
}

TEST_F(VmExec, CalledCodeThatEndsWithoutRetGivesZero) {
  VmProgram p(kScripts);
  ASSERT_TRUE(p.Ok()) << p.Error();
  EXPECT_EQ(VmRunBoth(p, "calls").Text(), "real 0");
}

TEST_F(VmExec, BuiltinCalls) {
  VmProgram p(R"(
.code two
        push.i.e 2
        conv.i.v
        push.i.e 1
        conv.i.v
        call.i vm_record 2
        ret.v
.code none
        call.i vm_record 0
        ret.v
.code aligned
        push.i.e 5
        push.i.e 8
        conv.i.v
        call.i vm_twice 1
        ret.v
)");
  ASSERT_TRUE(p.Ok()) << p.Error();
  auto clear = [] { VmRecorded().clear(); };
  // The first argument is the one pushed last.
  EXPECT_EQ(VmRunBoth(p, "two", {}, clear).Text(), "real 2");
  EXPECT_EQ(VmRecorded(), std::vector<std::string>{"real 1, real 2"});
  EXPECT_EQ(VmRunBoth(p, "none", {}, clear).Text(), "real 0");
  // Arguments that lie off a value boundary (a 4-byte item below them) reach the built-in whole.
  EXPECT_EQ(VmRunBoth(p, "aligned").Text(), "real 16");
}

TEST_F(VmExec, ScriptExecute) {
  // Scripts 0 to 5 are the first six code entries.
  std::string code;
  for (int i = 0; i < 5; i++) code += ".code s" + std::to_string(i) + "\n exit.i\n";
  code += R"(
.code s5 args=1
        push.v arg.0
        call.i vm_record 1
        popz.v
        push.e 55
        conv.i.v
        ret.v
.code main
        push.s "a"
        conv.s.v
        push.i.e 5
        conv.i.v
        call.i 499999 2
        ret.v
.code missing
        push.i.e 42
        conv.i.v
        call.i 499999 1
        ret.v
.code unreadable
        call.i vm_array 0
        call.i 499999 1
        ret.v
)";
  VmProgram p(code);
  ASSERT_TRUE(p.Ok()) << p.Error();
  // script_execute (5, "a") calls script 5 with the one argument "a".
  auto clear = [] { VmRecorded().clear(); };
  EXPECT_EQ(VmRunBoth(p, "main", {}, clear).Text(), "real 55");
  EXPECT_EQ(VmRecorded(), std::vector<std::string>{"string \"a\""});
  EXPECT_EQ(VmRunBoth(p, "missing").Text(), "<none> | call to non-existent script\n");
  // The script is read as a built-in reads a number: a value with no number is the reader's error,
  // after which script 0 runs.
  EXPECT_EQ(VmRunBoth(p, "unreadable").Text(),
            "real 0 | script_execute argument 1 incorrect type (array) expecting a Number (ZVGI32)");
}

// Records "self, other" as ids, the way the with tests read who ran.
const char* kWho = R"(
        push.v other.@id
        push.v self.@id
        call.i vm_record 2
        popz.v
)";

TEST_F(VmExec, WithTargets) {
  // Self is 100001 and other 100002 (both in the instance table); each row records the body's runs,
  // then who self and other are after the block.
  struct Case {
    const char* target;
    std::vector<std::string> runs;
    const char* error;
  } cases[] = {
      {"push.i.e -1", {"real 100001, real 100001"}, ""},  // self: other becomes self for the body
      {"push.i.e -6", {"real 100001, real 100001"}, ""},
      {"push.i.e -2", {"real 100002, real 100001"}, ""},    // other: the two swap for the body
      {"push.i 100002", {"real 100002, real 100001"}, ""},  // an instance by id: other is the old self
      {"push.i 100099", {}, ""},                            // no such instance: the body is skipped
      {"push.i.e -4", {}, ""},                              // no instance
      {"push.i.e -9", {}, ""},                              // any other negative target
      {"push.i.e -7", {}, "Cannot use local in with statement"},
      {"push.i.e -5", {}, "Cannot use global in with statement"},
  };
  std::string who = kWho;
  for (const Case& c : cases) {
    VmProgram p(std::string(".code main\n ") + c.target + "\n pushenv end\nbody:\n" + who +
                "end:\n popenv body\n" + who + " exit.i\n");
    ASSERT_TRUE(p.Ok()) << p.Error();
    VmResult r = VmRunBoth(p, "main", {}, [] { VmRecorded().clear(); });
    std::vector<std::string> want = c.runs;
    if (*c.error) {
      // A refused target stops the run (the error is fatal) before the block.
      EXPECT_EQ(r.Text(), std::string("<none> | ") + c.error) << c.target;
    } else {
      want.push_back("real 100001, real 100002");  // restored after the block
      EXPECT_EQ(r.Text(), "<none>") << c.target;
    }
    EXPECT_EQ(VmRecorded(), want) << c.target;
  }
}

TEST_F(VmExec, WithBlocksNestAndBreak) {
  // with (other) { with (self) { who } ; break out of a with (self) ; who } ; who
  std::string who = kWho;
  VmProgram p(
      ".code main\n push.i.e -2\n pushenv outer_end\nouter:\n push.i.e -1\n pushenv inner_end\ninner:\n" +
      who +
      "inner_end:\n popenv inner\n push.i.e -1\n pushenv left_end\nleft:\n popenv.break\n b "
      "after\nleft_end:\n"
      " popenv left\nafter:\n" +
      who + "outer_end:\n popenv outer\n" + who + " exit.i\n");
  ASSERT_TRUE(p.Ok()) << p.Error();
  VmRunBoth(p, "main", {}, [] { VmRecorded().clear(); });
  EXPECT_EQ(VmRecorded(), (std::vector<std::string>{"real 100002, real 100002", "real 100002, real 100001",
                                                    "real 100001, real 100002"}));
}

TEST_F(VmExec, ArgumentFastPathsAgreeWithTheGeneralOnes) {
  // The fast loop's argument reads, comparisons and sums of an argument and a constant, and its return
  // of a called script's value, given arguments of every kind and none (the debugging loop runs the
  // general handlers; VmRunBoth compares the two).
  VmProgram p(R"(
.code f args=1
        push.v arg.0
        push.i.e 2
        set.i.v lt
        bf big
        push.v arg.0
        push.i.e 1
        sub.i.v
        ret.v
big:    push.v arg.0
        push.i.e 1
        add.i.v
        ret.v
.code main args=1
        push.v arg.0
        call.i f 1
        ret.v
.code none
        call.i f 0
        ret.v
)");
  ASSERT_TRUE(p.Ok()) << p.Error();
  RValue i64, b, s, u;
  i64.v64 = 5;
  i64.flags = 0;
  i64.kind = VALUE_INT64;
  ValueMakeBool(&b, true);
  ValueMakeString(&s, "x");
  ValueSetUndefined(&u);
  EXPECT_EQ(VmRunBoth(p, "main", {Real(1.5)}).Text(), "real 0.5");
  EXPECT_EQ(VmRunBoth(p, "main", {Real(7)}).Text(), "real 8");
  EXPECT_EQ(VmRunBoth(p, "main", {i64}).Text(), "int64 6");
  EXPECT_EQ(VmRunBoth(p, "main", {b}).Text(), "real 0");
  EXPECT_EQ(VmRunBoth(p, "main", {s}).Text(), "<none> | DoAdd :: Execution Error");
  EXPECT_EQ(VmRunBoth(p, "main", {u}).Text(),
            "<none> | DoAdd :2: undefined value | DoAdd :: Execution Error");
  EXPECT_NE(VmRunBoth(p, "none").Text().find("not set before reading it"), std::string::npos);
  ValueRelease(&s);
}

TEST_F(VmExec, ErrorsStopTheRun) {
  struct Case {
    const char* code;
    const char* text;
  } cases[] = {
      {"push.i.e 7\n push.i.e 0\n div.i.i\n conv.i.v\n ret.v", "<none> | DoDiv :: Divide by zero"},
      {"push.l.v nothing\n ret.v",
       "<none> | local variable nothing(100000, -2147483648) not set before reading it."},
      {"push.i.e -1\n break 65535\n popz.i\n push.i.e 1\n conv.i.v\n ret.v",
       "<none> | Array index must be positive"},
      {"push.i 32000\n break 65535\n popz.i\n exit.i", "<none> | Array index must be < 32000"},
      {"push.i 31999\n break 65535\n conv.i.v\n ret.v", "real 31999"},
      {"push.s \"x\"\n push.i.e 1\n sub.i.s\n exit.i",
       "<none> | DoSub :: Execution Engine - Cannot operate on string type | DoSub:: Execution Error"},
      {"push.d 1\n pop.d.d\n exit.i", "<none> | Pop :: Execution Error - Instruction malformed"},
      {"push.f 1\n pop.v.f self.x\n exit.i", "<none> | Pop :: Execution Engine"},
      // A call whose type is neither a function index nor a function value (a double operand here).
      {"push.d 1\n .word 0xD9000000\n .operand64 0\n exit.i",
       "<none> | DoCall :: Execution Engine type error"},
  };
  for (const Case& c : cases) {
    VmProgram p(std::string(".code main\n.local nothing\n ") + c.code + "\n");
    ASSERT_TRUE(p.Ok()) << p.Error();
    EXPECT_EQ(VmRunBoth(p, "main").Text(), c.text) << c.code;
  }
}

TEST_F(VmExec, NestedRunsAreBounded) {
  VmProgram p(".code main\n call.i vm_reenter 0\n ret.v\n");
  ASSERT_TRUE(p.Ok());
  VmResult r = VmRunBoth(p, "main");
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_NE(r.errors[0].find("Stack overflow detected - main"), std::string::npos) << r.errors[0];
}

TEST_F(VmExec, CodeWithoutLocals) {
  VmProgram p(".code main flags=4\n.local x\n push.l.v x\n ret.v\n");
  ASSERT_TRUE(p.Ok());
  // The outermost run always has its locals; a called script of flag 4 has none.
  EXPECT_EQ(VmRunBoth(p, "main").Text(),
            "<none> | local variable x(100000, -2147483648) not set before reading it.");
  VmProgram calls(
      ".code main\n call.i f 0\n ret.v\n.code f flags=4\n.local x\n push.i.e 1\n conv.i.v\n pop.v.v "
      "local.x\n exit.i\n");
  ASSERT_TRUE(calls.Ok()) << calls.Error();
  EXPECT_EQ(VmRunBoth(calls, "main").Text(), "real 0");
}

TEST_F(VmExec, CalledCodeKeepsItsLocalsWhateverFormReachesThem) {
  // A called script that names no local and calls no built-in runs without a locals object in the fast
  // loop; every form that does reach one must still find its own. Each callee stores 7 through a form
  // and reads it back (the debugging loop, where every callee has its locals, must agree).
  struct Case {
    const char* form;
    const char* body;
    const char* want;
  };
  const Case cases[] = {
      {"local", " push.i.e 7\n conv.i.v\n pop.v.v local.x\n push.v local.x\n ret.v\n", "real 7"},
      {"push.l", " push.i.e 7\n conv.i.v\n pop.v.v local.x\n push.l.v x\n ret.v\n", "real 7"},
      {"pop.i", " push.i.e 7\n conv.i.v\n pop.i.v local.x\n push.v local.x\n ret.v\n", "real 7"},
      {"indexed",
       " push.i.e 7\n conv.i.v\n push.i.e 2\n pop.v.v local.a[]\n push.i.e 2\n push.v local.a[]\n ret.v\n",
       "real 7"},
      {"nested", " push.i.e 7\n conv.i.v\n pop.v.v local.x\n push.v nested.x\n ret.v\n", "real 7"},
      {"local or self", " push.i.e 7\n conv.i.v\n pop.v.v local.x\n push.v lself.100000\n ret.v\n", "real 7"},
  };
  for (const Case& c : cases) {
    VmProgram p(std::string(".code main\n call.i f 0\n ret.v\n.code f\n") + c.body);
    ASSERT_TRUE(p.Ok()) << c.form << ": " << p.Error();
    EXPECT_EQ(VmRunBoth(p, "main").Text(), c.want) << c.form;
  }
  // A caller's locals outlive a call through a script without locals into one with locals of its own
  // (the same slot): 5 + 2.
  VmProgram chain(R"(
.code main
.local x
        push.i.e 5
        conv.i.v
        pop.v.v local.x
        call.i plain 0
        push.v local.x
        add.v.v
        ret.v
.code plain
        call.i own 0
        popz.v
        push.i.e 2
        conv.i.v
        ret.v
.code own
.local y
        push.i.e 1
        conv.i.v
        pop.v.v local.y
        push.v local.y
        ret.v
)");
  ASSERT_TRUE(chain.Ok()) << chain.Error();
  EXPECT_EQ(VmRunBoth(chain, "main").Text(), "real 7");
  // Arguments off a value boundary (an int32 item below them) are moved below the frame: 3 + (4 + 1).
  VmProgram moved(R"(
.code main
.local r
        push.i.e 3
        push.i.e 4
        conv.i.v
        call.i inc 1
        pop.v.v local.r
        conv.i.v
        push.v local.r
        add.v.v
        ret.v
.code inc args=1
        push.v arg.0
        push.i.e 1
        add.i.v
        ret.v
)");
  ASSERT_TRUE(moved.Ok()) << moved.Error();
  EXPECT_EQ(VmRunBoth(moved, "main").Text(), "real 8");
}

}  // namespace
