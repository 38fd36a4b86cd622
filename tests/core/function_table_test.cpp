#include "core/function_table.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/arg_readers.h"
#include "core/call_frame.h"
#include "core/ref_array.h"
#include "core/runtime_error.h"
#include "core/value.h"

namespace {

std::vector<std::string> g_errors;
void RecordError(const char* text, bool) { g_errors.push_back(text); }
void KeepRunning() {}

// Every test starts from an empty table and records run-time errors instead of ending the process.
class FunctionTable : public ::testing::Test {
 protected:
  void SetUp() override {
    Function_FreeTable();
    Function_SetNameHooks(nullptr);
    Function_SetCompiledGame(true);
    g_errors.clear();
    oldReport = RuntimeError_SetReportHandler(RecordError);
    oldEnd = RuntimeError_SetEndHandler(KeepRunning);
  }
  void TearDown() override {
    RuntimeError_SetReportHandler(oldReport);
    RuntimeError_SetEndHandler(oldEnd);
    Function_FreeTable();
  }
  ErrorReportFn oldReport;
  ErrorEndFn oldEnd;
};

void Nothing(RValue*, CInstance*, CInstance*, int32_t, RValue*) {}

TEST_F(FunctionTable, GrowsBy500AndKeepsIndices) {
  struct Case {
    int32_t added;
    int32_t capacity;
  } cases[] = {{1, 500}, {500, 500}, {501, 1000}, {1000, 1000}, {1001, 1500}};
  for (const Case& c : cases) {
    Function_FreeTable();
    for (int32_t i = 0; i < c.added; ++i) Function_Add(("f" + std::to_string(i)).c_str(), Nothing, 0, false);
    EXPECT_EQ(Function_Count(), c.added);
    EXPECT_EQ(Function_Capacity(), c.capacity) << c.added << " entries";
    int32_t index = -1;
    EXPECT_TRUE(Function_Find("f0", &index));
    EXPECT_EQ(index, 0);
    FunctionEntry* last = nullptr;
    Function_GetEntry(c.added - 1, &last, nullptr, nullptr, nullptr);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(std::string(last->name), "f" + std::to_string(c.added - 1));
  }
}

TEST_F(FunctionTable, EntryHoldsWhatWasRegistered) {
  std::string longName(80, 'n');
  Function_Add(longName.c_str(), Nothing, 3, true);
  FunctionEntry* e = nullptr;
  BuiltinFunction fn = nullptr;
  int32_t argc = 0;
  bool pure = false;
  Function_GetEntry(0, &e, &fn, &argc, &pure);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(strlen(e->name), 63u);  // cut to the field, terminator kept
  EXPECT_EQ(reinterpret_cast<const char*>(e), e->name);
  EXPECT_EQ(fn, &Nothing);
  EXPECT_EQ(argc, 3);
  EXPECT_TRUE(pure);

  // Outside the table nothing is stored.
  FunctionEntry* untouched = reinterpret_cast<FunctionEntry*>(0x1);
  int32_t argcUntouched = 77;
  Function_GetEntry(1, &untouched, nullptr, &argcUntouched, nullptr);
  Function_GetEntry(-1, &untouched, nullptr, &argcUntouched, nullptr);
  EXPECT_EQ(untouched, reinterpret_cast<FunctionEntry*>(0x1));
  EXPECT_EQ(argcUntouched, 77);
}

int32_t FindScript(const char* name) {
  if (strcmp(name, "scr_move") == 0) return 4;
  if (strcmp(name, "show_debug_message") == 0) return 9;  // a script hiding a built-in
  return -1;
}
int32_t FindExtension(const char* name) {
  if (strcmp(name, "ext_call") == 0) return 2;
  if (strcmp(name, "scr_move") == 0) return 5;   // scripts win over extensions
  if (strcmp(name, "draw_text") == 0) return 3;  // extensions win over built-ins
  return -1;
}

TEST_F(FunctionTable, FindPrefersScriptsThenExtensionsThenBuiltins) {
  Function_Add("draw_text", Nothing, 3, false);
  Function_Add("show_debug_message", Nothing, 1, false);
  Function_Add("keyboard_check", Nothing, 1, false);
  Function_Add("script_execute", Nothing, -1, false);
  Function_Add("keyboard_check", Nothing, 2, false);  // a duplicate is never found
  FunctionNameHooks hooks = {FindScript, FindExtension};
  Function_SetNameHooks(&hooks);

  struct Case {
    const char* name;
    bool compiled;
    bool found;
    int32_t index;
  } cases[] = {
      {"keyboard_check", true, true, 2},
      {"show_debug_message", true, true, 100009},
      {"scr_move", true, true, 100004},
      {"ext_call", true, true, 500002},
      {"draw_text", true, true, 500003},
      {"script_execute", true, true, 3},
      {"script_execute", false, true, 499999},
      {"Keyboard_Check", true, false, -1},
      {"", true, false, -1},
      {nullptr, true, false, -1},
  };
  for (const Case& c : cases) {
    Function_SetCompiledGame(c.compiled);
    int32_t index = 1234;
    EXPECT_EQ(Function_Find(c.name, &index), c.found) << (c.name ? c.name : "(null)");
    EXPECT_EQ(index, c.index) << (c.name ? c.name : "(null)");
  }
}

// A table of the size the runner registers and more (past every growth of the table and its name
// index), names repeated from position 7,000 on and one cut to 63 bytes: each name finds its first
// entry wherever it lies.
TEST_F(FunctionTable, FindGivesTheFirstEntryOfANameInALargeTable) {
  const std::string longName(80, 'q');
  for (int32_t i = 0; i < 10000; ++i)
    Function_Add(("f" + std::to_string(i % 7000)).c_str(), Nothing, 0, false);
  Function_Add(longName.c_str(), Nothing, 0, false);
  struct Case {
    std::string name;
    bool found;
    int32_t index;
  } cases[] = {
      {"f0", true, 0},       {"f123", true, 123},   {"f2999", true, 2999},
      {"f4096", true, 4096}, {"f6999", true, 6999}, {"f7000", false, -1},
      {"f", false, -1},      {"f00", false, -1},    {longName.substr(0, 63), true, 10000},
      {longName, false, -1},  // longer than any stored name
  };
  for (const Case& c : cases) {
    int32_t index = 1234;
    EXPECT_EQ(Function_Find(c.name.c_str(), &index), c.found) << c.name;
    EXPECT_EQ(index, c.index) << c.name;
  }
  // A name added after the lookups is found too, and a repeat of an early one still finds the early one.
  Function_Add("late", Nothing, 0, false);
  Function_Add("f5", Nothing, 0, false);
  int32_t index = -1;
  EXPECT_TRUE(Function_Find("late", &index));
  EXPECT_EQ(index, 10001);
  EXPECT_TRUE(Function_Find("f5", &index));
  EXPECT_EQ(index, 5);
}

void Second(RValue* result, CInstance*, CInstance*, int32_t, RValue*) { ValueMakeReal(result, 2); }

TEST_F(FunctionTable, ReplaceChangesTheFirstEntryOfThatName) {
  Function_Add("ds_grid_get", Nothing, 3, true);
  Function_Add("ds_grid_get", Nothing, 3, true);
  Function_Replace("ds_grid_get", Second);
  Function_Replace("no_such_function", Second);
  BuiltinFunction first = nullptr, second = nullptr;
  Function_GetEntry(0, nullptr, &first, nullptr, nullptr);
  Function_GetEntry(1, nullptr, &second, nullptr, nullptr);
  EXPECT_EQ(first, &Second);
  EXPECT_EQ(second, &Nothing);
}

// What a built-in saw when the gate called it.
struct Seen {
  int calls = 0;
  int32_t argc = -99;
  std::vector<double> args;
  uint32_t resultKind = 0;
  std::string entryName;
  int32_t gateArgc = -99;
  CInstance* self = nullptr;
} g_seen;

void Recorder(RValue* result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  ++g_seen.calls;
  g_seen.argc = argc;
  g_seen.resultKind = result->kind;
  g_seen.entryName = FunctionCurrentName();
  g_seen.gateArgc = FunctionArgCountCurrent;
  g_seen.self = self;
  g_seen.args.clear();
  for (int32_t i = 0; i < argc; ++i) g_seen.args.push_back(args[i].real);
  ValueMakeReal(result, 42);
}

TEST_F(FunctionTable, GateCopiesArgumentsPresetsResultAndNamesTheEntry) {
  Function_Add("first", Nothing, 0, false);
  Function_Add("recorder", Recorder, -1, false);
  g_seen = Seen{};

  // Arguments scattered in memory arrive as one array.
  RValue a, b, c;
  ValueMakeReal(&a, 1);
  ValueMakeReal(&b, 2);
  ValueMakeReal(&c, 3);
  RValue* args[] = {&c, &a, &b};
  RValue result;
  result.flags = 0;
  ValueMakeString(&result, "held before the call");
  CInstance* self = reinterpret_cast<CInstance*>(0x10);

  RValue* returned = CallBuiltinByIndex(self, nullptr, &result, 3, 1, args);
  EXPECT_EQ(returned, &result);
  EXPECT_EQ(g_seen.calls, 1);
  EXPECT_EQ(g_seen.argc, 3);
  EXPECT_EQ(g_seen.args, (std::vector<double>{3, 1, 2}));
  EXPECT_EQ(g_seen.resultKind, VALUE_UNDEFINED);  // the string was released first
  EXPECT_EQ(g_seen.entryName, "recorder");
  EXPECT_EQ(g_seen.gateArgc, 3);
  EXPECT_EQ(g_seen.self, self);
  EXPECT_EQ(result.real, 42);
  // Outside the call the previous entry and count are back.
  EXPECT_EQ(FunctionEntryCurrent, nullptr);
  EXPECT_EQ(FunctionArgCountCurrent, -1);
}

TEST_F(FunctionTable, GatePassesManyArguments) {
  Function_Add("recorder", Recorder, -1, false);
  g_seen = Seen{};
  std::vector<RValue> values(40);
  std::vector<RValue*> pointers;
  for (int i = 0; i < 40; ++i) {
    ValueMakeReal(&values[i], i);
    pointers.push_back(&values[i]);
  }
  RValue result;
  ValueSetUndefined(&result);
  CallBuiltinByIndex(nullptr, nullptr, &result, 40, 0, pointers.data());
  ASSERT_EQ(g_seen.args.size(), 40u);
  EXPECT_EQ(g_seen.args[39], 39);
}

TEST_F(FunctionTable, GateRefusesIndicesOutsideTheTable) {
  Function_Add("recorder", Recorder, -1, false);
  g_seen = Seen{};
  // -1 is an unbound reference, 100000+ a script, 500000+ an extension: none is a table position.
  for (int32_t index : {-1, 1, 100000, 499999, 500000}) {
    g_errors.clear();
    RValue result;
    ValueMakeReal(&result, 7);
    CallBuiltinByIndex(nullptr, nullptr, &result, 0, index, nullptr);
    EXPECT_EQ(result.kind, VALUE_UNDEFINED) << index;
    ASSERT_EQ(g_errors.size(), 1u) << index;
    EXPECT_NE(g_errors[0].find("unknown built-in function"), std::string::npos);
  }
  EXPECT_EQ(g_seen.calls, 0);
}

// The six slots a built-in registered with six arguments finds, whatever the call passed: the kind of
// each, read directly as a built-in that indexes its arguments does.
std::vector<uint32_t> g_slotKinds;
void SixSlots(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args) {
  g_seen.argc = argc;
  g_seen.gateArgc = FunctionArgCountCurrent;
  g_slotKinds.clear();
  for (int i = 0; i < 6; ++i) g_slotKinds.push_back(args[i].kind);
}

// The gate does not compare the count with the registered one: a short call runs the built-in, whose
// own check speaks, with argc as given; the slots up to the registered count are there, unset, and
// the argument readers read unset past argc.
TEST_F(FunctionTable, GateRunsShortCallsOnTheRegisteredCountOfSlots) {
  Function_Add("point_in_rectangle", SixSlots, 6, false);
  RValue values[8];
  RValue* args[8];
  for (int i = 0; i < 8; ++i) {
    ValueMakeReal(&values[i], i);
    args[i] = &values[i];
  }
  for (int32_t argc : {0, 1, 5, 6, 8}) {
    g_slotKinds.clear();
    g_seen = Seen{};
    g_errors.clear();
    RValue result;
    ValueSetUndefined(&result);
    CallBuiltinByIndex(nullptr, nullptr, &result, argc, 0, args);
    EXPECT_TRUE(g_errors.empty()) << argc << ": " << (g_errors.empty() ? "" : g_errors[0]);
    EXPECT_EQ(g_seen.argc, argc);
    EXPECT_EQ(g_seen.gateArgc, argc);
    ASSERT_EQ(g_slotKinds.size(), 6u) << argc;
    for (int32_t i = 0; i < 6; ++i)
      EXPECT_EQ(g_slotKinds[size_t(i)], i < argc ? uint32_t(VALUE_REAL) : uint32_t(VALUE_UNSET))
          << argc << " " << i;
  }
}

uint32_t g_secondKind;
void SecondKind(RValue*, CInstance*, CInstance*, int32_t, RValue* args) { g_secondKind = args[1].kind; }

TEST_F(FunctionTable, NullArgumentPointerArrivesUndefined) {
  Function_Add("second_kind", SecondKind, 2, false);
  RValue a;
  ValueMakeReal(&a, 1);
  RValue* args[] = {&a, nullptr};
  RValue result;
  ValueSetUndefined(&result);
  g_secondKind = 99;
  CallBuiltinByIndex(nullptr, nullptr, &result, 2, 0, args);
  EXPECT_EQ(g_secondKind, VALUE_UNDEFINED);
  // No argument array at all with a count above 0 calls nothing.
  g_secondKind = 99;
  CallBuiltinByIndex(nullptr, nullptr, &result, 2, 0, nullptr);
  EXPECT_EQ(g_secondKind, 99u);
  EXPECT_EQ(g_errors.size(), 1u);
}

// Nested gate calls restore the outer entry for the outer built-in's later messages.
void Inner(RValue*, CInstance*, CInstance*, int32_t, RValue*) {}
std::string g_afterInner;
void Outer(RValue* result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue inner;
  ValueSetUndefined(&inner);
  CallBuiltinByIndex(nullptr, nullptr, &inner, 0, 0, nullptr);
  g_afterInner = FunctionCurrentName();
}

TEST_F(FunctionTable, NestedCallsRestoreTheCurrentEntry) {
  Function_Add("inner", Inner, 0, false);
  Function_Add("outer", Outer, 0, false);
  RValue result;
  ValueSetUndefined(&result);
  CallBuiltinByIndex(nullptr, nullptr, &result, 0, 1, nullptr);
  EXPECT_EQ(g_afterInner, "outer");
}

// A built-in that reads three arguments whatever it is given.
int32_t g_read[3];
void ReadsThree(RValue*, CInstance*, CInstance*, int32_t, RValue* args) {
  for (int32_t i = 0; i < 3; ++i) g_read[i] = ArgInt32(args, i);
}

TEST_F(FunctionTable, ReadersStopAtTheArgumentsPassed) {
  Function_Add("mp_grid_to_ds_grid", ReadsThree, -1, false);
  // The caller's values sit next to others in memory; a reader past argc must not see them.
  RValue values[3];
  ValueMakeReal(&values[0], 11);
  ValueMakeReal(&values[1], 22);
  ValueMakeReal(&values[2], 33);
  RValue* args[] = {&values[0], &values[1], &values[2]};
  RValue result;
  ValueSetUndefined(&result);
  CallBuiltinByIndex(nullptr, nullptr, &result, 1, 0, args);
  EXPECT_EQ(g_read[0], 11);
  EXPECT_EQ(g_read[1], 0);  // the reader's default
  EXPECT_EQ(g_read[2], 0);
  ASSERT_EQ(g_errors.size(), 2u);
  EXPECT_EQ(g_errors[0],
            "mp_grid_to_ds_grid argument 2 incorrect type (unknown) expecting a Number (ZVGI32)");
}

std::vector<std::string> CallStackTexts(RValue* v) {
  std::vector<std::string> out;
  EXPECT_EQ(v->kind, VALUE_ARRAY);
  EXPECT_EQ(v->arr->rowCount, 1);
  const RefArrayRow& row = v->arr->rows[0];
  for (int32_t i = 0; i < row.length; ++i) {
    const RValue& e = row.items[i];
    out.push_back(e.kind == VALUE_STRING ? std::string(ValueGetString(&e))
                                         : "real " + std::to_string(e.real));
  }
  return out;
}

TEST_F(FunctionTable, CallStackListsFramesInnermostFirst) {
  RValue result;
  ValueSetUndefined(&result);
  {
    ScriptStackFrame outer("kql_Script_outer");
    outer.line = 12;
    ScriptStackFrame middle("kql_Script_middle");
    ScriptStackFrame inner("kql_Script_inner");
    inner.line = 4;
    EXPECT_EQ(middle.line, 0);
    F_DebugGetCallstack(&result, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(CallStackTexts(&result), (std::vector<std::string>{"kql_Script_inner:5", "kql_Script_middle:1",
                                                                 "kql_Script_outer:13", "real 0.000000"}));
    {
      ScriptStackFrame builtin("draw_text");
      builtin.line = -1;
      F_DebugGetCallstack(&result, nullptr, nullptr, 0, nullptr);
      EXPECT_EQ(CallStackTexts(&result)[0], "draw_text");
    }
  }
  // Every frame unlinked itself on the way out.
  EXPECT_EQ(CallFrame_Current(), nullptr);
  F_DebugGetCallstack(&result, nullptr, nullptr, 0, nullptr);
  EXPECT_EQ(CallStackTexts(&result), (std::vector<std::string>{"real 0.000000"}));
  ValueRelease(&result);
}

TEST_F(FunctionTable, CallStackFollowsTheDescriptorsHead) {
  ScriptStackFrame* compiledHead = nullptr;
  CallFrame_SetHeadAddress(&compiledHead);
  RValue result;
  ValueSetUndefined(&result);
  {
    ScriptStackFrame frame("kql_Object_oPlayer_Step_0");
    EXPECT_EQ(compiledHead, &frame);
    EXPECT_EQ(ScriptStackFrameCurrent, nullptr);
    F_DebugGetCallstack(&result, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(CallStackTexts(&result).size(), 2u);
  }
  EXPECT_EQ(compiledHead, nullptr);
  // No address at all: an empty chain, and frames link nowhere.
  CallFrame_SetHeadAddress(nullptr);
  {
    ScriptStackFrame frame("kql_Script_x");
    F_DebugGetCallstack(&result, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(CallStackTexts(&result).size(), 1u);
  }
  CallFrame_SetHeadAddress(&ScriptStackFrameCurrent);
  ValueRelease(&result);
}

}  // namespace
