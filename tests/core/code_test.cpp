/*
 * Checks the table of code objects and the call that runs them. Two native functions note their
 * arguments in a shared call list, and the fixture registers them as compiled scripts before each
 * test. CodeAdd then wraps a compiled index in a code object, CodeByIndex fetches it by table
 * position, and CodeExecute runs it, so the call list shows whether native code was reached.
 * Scripts must be registered before CodeAdd for the objects to find their function.
 */
#include "core/code.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/runtime_error.h"
#include "core/value.h"

namespace {

struct Call {
  std::string which;
  CInstance* self;
  CInstance* other;
  int argc;
};
std::vector<Call> g_calls;

void Create(CInstance* self, CInstance* other, RValue* result, int argc, RValue** argv) {
  g_calls.push_back({"create", self, other, argc});
}
void Step(CInstance* self, CInstance* other, RValue* result, int argc, RValue** argv) {
  g_calls.push_back({"step", self, other, argc});
}

// The order matters: tests name these entries by number, 0 for Create and 1 for Step, and SetUp
// passes the count 2 by hand.
const CompiledScript kTable[] = {
    {"kql_Object_oHeap_Create_0", Create},
    {"kql_Object_oHeap_Step_0", Step},
};

class Code : public ::testing::Test {
 protected:
  void SetUp() override {
    // Starting from an empty table makes CodeAdd hand out positions from 0 again, which the tests
    // count on.
    Code_FreeTable();
    Code_SetCompiledScripts(kTable, 2);
    Code_SetExecution(true);
    g_calls.clear();
  }
  void TearDown() override {
    Code_FreeTable();
    Code_SetCompiledScripts(nullptr, 0);
  }
};

TEST_F(Code, AddWrapsCompiledEntries) {
  struct Case {
    int32_t index;
    uint8_t secondForm;
    bool made;
    const char* name;
    int32_t kind;
  } cases[] = {
      {1, 0, true, "kql_Object_oHeap_Step_0", CODE_KIND_ORDINARY},
      {0, 1, true, "kql_Object_oHeap_Create_0", CODE_KIND_SECOND_FORM},
      {-1, 0, false, nullptr, 0},
      {2, 0, true, nullptr, CODE_KIND_ORDINARY},  // beyond the compiled table: runs nothing
  };
  int32_t position = 0;
  for (const Case& c : cases) {
    // CodeAdd returns the table position, not the compiled index: the first case adds index 1 and
    // gets position 0.
    EXPECT_EQ(CodeAdd(c.index, c.secondForm), position);
    CCode* code = CodeByIndex(position++);
    ASSERT_EQ(code != nullptr, c.made) << c.index;
    if (!code) continue;
    EXPECT_EQ(code->index, c.index);
    EXPECT_EQ(code->kind, c.kind);
    if (c.name) {
      EXPECT_STREQ(code->name, c.name);
      EXPECT_EQ(code->compiled, &kTable[c.index]);
    } else {
      EXPECT_EQ(code->compiled, nullptr);
    }
    EXPECT_STREQ(code->text, "");
    EXPECT_EQ(code->byteCode, nullptr);
  }
  EXPECT_EQ(CodeCount(), 4);
  // Index -1 takes a table position but makes no object, so four positions hold only three listed
  // objects.
  EXPECT_EQ(CodeListCount(), 3);
  EXPECT_EQ(CodeByIndex(4), nullptr);
  EXPECT_EQ(CodeByIndex(-1), nullptr);
}

TEST_F(Code, TableGrowsPastTheCompiledCount) {
  // Ten entries outgrow the compiled count of 2. Position 9 wraps index 9 % 2 = 1, the Step entry.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(CodeAdd(i % 2, 0), i);
  EXPECT_STREQ(CodeByIndex(9)->name, "kql_Object_oHeap_Step_0");
  // With no compiled count to start from, the table still grows.
  Code_FreeTable();
  Code_SetCompiledScripts(nullptr, 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(CodeAdd(-1, 0), i);
}

TEST_F(Code, ExecuteCallsTheNativeFunctionWithSelfAndOther) {
  CCode* create = CodeByIndex(CodeAdd(0, 0));
  // Made-up addresses are enough here, because Create only records the pointers and does not
  // follow them.
  CInstance* self = reinterpret_cast<CInstance*>(0x100);
  CInstance* other = reinterpret_cast<CInstance*>(0x200);
  RValue result;
  ValueSetUndefined(&result);
  // Set beforehand to show that CodeExecute clears an error left over from earlier.
  ErrorPending = 1;
  EXPECT_TRUE(CodeExecute(self, other, create, &result, 0));
  EXPECT_EQ(ErrorPending, 0);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].which, "create");
  EXPECT_EQ(g_calls[0].self, self);
  EXPECT_EQ(g_calls[0].other, other);
  EXPECT_EQ(g_calls[0].argc, 0);

  // -oldexec switches execution off: nothing runs, and the call still succeeds.
  Code_SetExecution(false);
  EXPECT_TRUE(CodeExecute(self, other, create, &result, 0));
  EXPECT_EQ(g_calls.size(), 1u);
  // Execution must be on again, or the next two checks would pass merely because of the switch.
  Code_SetExecution(true);

  // A code object outside the compiled table, and no code at all, run nothing.
  EXPECT_TRUE(CodeExecute(self, other, CodeByIndex(CodeAdd(5, 0)), &result, 0));
  EXPECT_TRUE(CodeExecute(self, other, nullptr, &result, 0));
  EXPECT_EQ(g_calls.size(), 1u);
}

TEST_F(Code, ConstantCodeGivesItsStoredValue) {
  CCode* code = CodeByIndex(CodeAdd(1, 0));
  // Index 1 has a native function, so the empty call list below proves that the constant kind
  // takes precedence over it.
  code->kind = CODE_KIND_CONSTANT;
  code->value.flags = 0;
  ValueMakeString(&code->value, "stored");
  RValue result;
  ValueMakeReal(&result, 3);
  EXPECT_TRUE(CodeExecute(nullptr, nullptr, code, &result, 0));
  EXPECT_STREQ(ValueGetString(&result), "stored");
  EXPECT_TRUE(g_calls.empty());
  ValueRelease(&result);
  // Deleting the code object releases its value (checked by the leak-free run under the sanitizer).
}

TEST_F(Code, DeletedCodeLeavesTheList) {
  CCode* a = CodeByIndex(CodeAdd(0, 0));
  CCode* b = CodeByIndex(CodeAdd(1, 0));
  // New objects go to the front of the list, so the head is the latest one added.
  EXPECT_EQ(CodeListHead(), b);
  EXPECT_EQ(b->next, a);
  CCode* outside = new CCode(-1, 0);  // not linked: index -1
  EXPECT_EQ(CodeListCount(), 2);
  delete outside;
  Code_FreeTable();
  EXPECT_EQ(CodeListCount(), 0);
  EXPECT_EQ(CodeListHead(), nullptr);
}

}  // namespace
