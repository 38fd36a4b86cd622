// Variables: push and pop by every target, array indices and their errors, the reports of reads that
// find nothing, dup (copies and the swap mode), the move form of pop, globals and their slot flags,
// the scope chain, arguments.
#include <cstring>

#include <gtest/gtest.h>

#include "core/ref_array.h"
#include "gamedata/le_bytes.h"
#include "world/instance.h"
#include "world/script.h"
#include "world/script_object.h"
#include "world/variable_access.h"
#include "vm/vm_internal.h"
#include "tests/vm/vm_test_support.h"

namespace {

class VmVars : public ::testing::Test {
 protected:
  void SetUp() override { VmTestReset(); }

  std::string Run(const std::string& code, const std::vector<RValue>& args = {}) {
    VmTestReset();  // each program's names get the first slots
    VmProgram p(".code main args=2\n.local a b c d e f\n" + code);
    EXPECT_TRUE(p.Ok()) << p.Error();
    std::string why = p.Prepare();
    if (!why.empty()) return "refused: " + why;
    // Each loop starts from the same instances and globals.
    return VmRunBoth(p, "main", args, [] { VmTestResetState(); }).Text();
  }
};

RValue Real(double d) {
  RValue v;
  ValueMakeReal(&v, d);
  return v;
}

TEST_F(VmVars, StoresAndReadsByTarget) {
  struct Case {
    const char* what;
    const char* code;
    const char* want;
  } cases[] = {
      {"self", "push.d 4\n conv.d.v\n pop.v.v self.hp\n push.v self.hp\n ret.v", "real 4"},
      {"other", "push.d 5\n conv.d.v\n pop.v.v other.hp\n push.v other.hp\n ret.v", "real 5"},
      {"an instance by id", "push.d 6\n conv.d.v\n pop.v.v 100002.hp\n push.v other.hp\n ret.v", "real 6"},
      {"a target from the stack",
       "push.d 7\n conv.d.v\n push.i.e -1\n pop.v.v stack.hp\n push.v self.hp\n ret.v", "real 7"},
      {"global", "push.d 8\n conv.d.v\n pop.v.v global.score\n push.g.v score\n ret.v", "real 8"},
      {"global through the scope chain",
       "push.d 9\n conv.d.v\n pop.v.v scoped.score\n push.v global.score\n ret.v", "real 9"},
      {"local", "push.d 10\n conv.d.v\n pop.v.v local.a\n push.l.v a\n ret.v", "real 10"},
      {"local or self", "push.d 11\n conv.d.v\n pop.v.v local.b\n push.v lself.100001\n ret.v", "real 11"},
      {"nested local", "push.d 12\n conv.d.v\n pop.v.v local.c\n push.v nested.c\n ret.v", "real 12"},
      {"global or self: self's", "push.d 13\n conv.d.v\n pop.v.v gself.hp\n push.v self.hp\n ret.v",
       "real 13"},
      {"an argument", "push.v arg.1\n ret.v", "real 22"},
      {"an argument written", "push.d 14\n conv.d.v\n pop.v.v arg.0\n push.v arg.0\n ret.v", "real 14"},
      {"value above: an int32 stored as a real", "push.i 15\n pop.i.i self.hp\n push.v self.hp\n ret.v",
       "real 15"},
      {"value below: an int64 stays int64", "push.l 16\n pop.v.l self.hp\n push.v self.hp\n ret.v",
       "int64 16"},
      {"value above: an int64 becomes a real", "push.l 17\n pop.i.l self.hp\n push.v self.hp\n ret.v",
       "real 17"},
      {"a string item stored", "push.s \"st\"\n pop.v.s self.hp\n push.v self.hp\n ret.v", "string \"st\""},
      {"a bool item stored", "push.b 1\n pop.v.b self.hp\n push.v self.hp\n ret.v", "bool 1"},
      {"an element",
       "push.d 3\n conv.d.v\n push.i.e 2\n pop.v.v self.arr[]\n push.i.e 2\n push.v self.arr[]\n ret.v",
       "real 3"},
      {"a whole array", "push.d 3\n conv.d.v\n push.i.e 1\n pop.v.v self.arr[]\n push.v self.arr\n ret.v",
       "array[real 0, real 3]"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.code, {Real(21), Real(22)}), c.want) << c.what;
}

TEST_F(VmVars, ReportsOfReadsAndStores) {
  struct Case {
    const char* what;
    const char* code;
    const char* want;
  } cases[] = {
      {"a variable never set", "push.v self.nothing\n ret.v",
       "<none> | Variable <undefined>.nothing(100000, -2147483648) not set before reading it."},
      {"a local never set through push", "push.v local.a\n ret.v",
       "<none> | Variable <unknown_object>.a(100000, -2147483648) not set before reading it."},
      {"no instance", "push.v noone.hp\n ret.v",
       "<none> | Variable <unknown_object>.hp(100000, -2147483648) not set before reading it. | Unable to "
       "find any "
       "instance for object index '-4' name '<undefined>'"},
      {"the unset target", "push.v unset.hp\n ret.v",
       "<none> | Variable <unknown_object>.hp(100000, -2147483648) not set before reading it."},
      {"an element past the rows",
       "push.d 3\n conv.d.v\n push.i.e 0\n pop.v.v self.arr[]\n push.i 64005\n push.v self.arr[]\n ret.v",
       "<none> | Push :: Execution Error - Variable Index [2,5] out of range [1,-1] - "
       "-1.arr(100000,64005)"},
      {"a negative element stored", "push.d 3\n conv.d.v\n push.i.e -1\n pop.v.v self.arr[]\n exit.i",
       "<none> | Pop :: Execution Error - Variable Index [0,-1] out of range [1,0] - -1.arr(100000,-1)"},
      {"a store to every instance", "push.d 3\n conv.d.v\n pop.v.v all.hp\n exit.i",
       "<none> | Pop :: Execution Error - Variable references invalid object (-3).hp"},
      {"a read-only built-in variable", "push.d 3\n conv.d.v\n pop.v.v self.@id\n exit.i",
       "<none> | Pop :: Execution Error - Variable set failed id - read only variable?"},
      {"a global never set", "push.g.v nothing\n ret.v",
       "<none> | global variable name 'nothing' index (100000) not set before reading it."},
      {"a built-in variable index past the table", "push.b.v 499\n ret.v", ""},
      {"an argument not given", "push.v arg.5\n ret.v",
       "<none> | Variable <unknown_object>.argument(5, -2147483648) not set before reading it. | Push :: "
       "Execution "
       "Error - Variable Get -13.argument(5, -2147483648)"},
  };
  for (const Case& c : cases) {
    std::string got = Run(c.code);
    if (std::string(c.what).find("past the table") != std::string::npos) {
      EXPECT_NE(got.find("DoPushBuiltin :: variable index is out of range 499 max is"), std::string::npos)
          << got;
      continue;
    }
    EXPECT_EQ(got, c.want) << c.what;
  }
}

// A function defined inside a script keeps no locals record of its own. With the object runtime a local
// it reads unset is named through the script whose code it shares; without it, or when no script shares
// it, the name is "<unknown variable>".
TEST_F(VmVars, ALocalOfAFunctionInsideAScriptIsNamedThroughThatScript) {
  VmProgram p(".code kql_Script_lib\n.local shared\n exit.i\n.entry helper\n push.l.v shared\n ret.v\n");
  ASSERT_TRUE(p.Ok()) << p.Error();
  ASSERT_EQ(p.Prepare(), "");
  // The script table as the game data gives it: "lib" over the script's code, "helper" over the
  // function's (the code objects stay the program's).
  const char* names[] = {"lib", "helper"};
  std::vector<uint8_t> chunk(64, 0);
  Le_WriteU32(chunk.data(), 2);
  for (uint32_t i = 0; i < 2; i++) {
    uint32_t entry = 16 + 8 * i, name = uint32_t(chunk.size());
    Le_WriteU32(chunk.data() + 4 + 4 * i, entry);
    Le_WriteU32(chunk.data() + entry, name);
    Le_WriteU32(chunk.data() + entry + 4, uint32_t(-1));
    chunk.insert(chunk.end(), names[i], names[i] + strlen(names[i]) + 1);
  }
  ASSERT_TRUE(Script_Load(chunk.data(), uint32_t(chunk.size()), chunk.data()));
  Script_Table[0]->code = p.Code("kql_Script_lib");
  Script_Table[1]->code = p.Code("helper");
  const std::string unset = "(100000, -2147483648) not set before reading it.";
  EXPECT_EQ(VmRunBoth(p, "helper").Text(), "<none> | local variable <unknown variable>" + unset);
  ScriptObject_SetObjectRuntime(true);
  EXPECT_EQ(VmRunBoth(p, "helper").Text(), "<none> | local variable shared" + unset);
  Script_Table[0]->code = nullptr;  // no script owns the byte code any more
  EXPECT_EQ(VmRunBoth(p, "helper").Text(), "<none> | local variable <unknown variable>" + unset);
  ScriptObject_SetObjectRuntime(false);
  Script_Table[1]->code = nullptr;
  Script_Clear();
}

TEST_F(VmVars, ElementsOfALocalArray) {
  // a[i] = v for a local a: "K at I" stores real K at index I.
  auto at = [](const char* k, const char* i) {
    return std::string("push.d ") + k + "\n conv.d.v\n push.i " + i + "\n pop.v.v local.a[]\n ";
  };
  const std::string fill =
      "push.i.e 0\n conv.i.v\n pop.v.v local.b\n"
      "fill: push.v local.b\n push.i 32003\n set.i.v lt\n bf done\n"
      " push.v local.b\n push.v local.b\n conv.v.i\n pop.v.v local.a[]\n"
      " push.v local.b\n push.i.e 1\n add.i.v\n pop.v.v local.b\n b fill\n"
      "done: ";
  struct Case {
    const char* what;
    std::string code;
    const char* want;
  } cases[] = {
      {"filled element by element past a row's end",
       fill + "push.i 31999\n push.v local.a[]\n push.i 32001\n"
              " push.v local.a[]\n add.v.v\n ret.v",
       "real 64000"},
      {"a copy sees the owner's later stores",
       at("1", "0") + "push.v local.a\n pop.v.v local.b\n " + at("5", "0") +
           "push.i.e 0\n push.v local.b[]\n ret.v",
       "real 5"},
      {"a copy that stores gets its own array",
       at("1", "0") +
           "push.v local.a\n pop.v.v local.b\n push.d 2\n conv.d.v\n push.i.e 0\n pop.v.v local.b[]\n"
           " push.i.e 0\n push.v local.a[]\n push.i.e 0\n push.v local.b[]\n call.i vm_array 2\n ret.v",
       "array[real 2, real 1]"},  // vm_array takes its arguments from the top down
      {"an array made elsewhere, stored into",
       "push.d 7\n conv.d.v\n push.d 8\n conv.d.v\n call.i vm_array 2\n"
       " pop.v.v local.a\n " +
           at("9", "1") + at("6", "2") + "push.v local.a\n ret.v",
       "array[real 8, real 9, real 6]"},
      {"a string element read, then replaced by a number",
       "push.s \"s\"\n conv.s.v\n push.i.e 0\n pop.v.v local.a[]\n push.i.e 0\n push.v local.a[]\n " +
           at("2", "0") + "push.i.e 0\n push.v local.a[]\n call.i vm_array 2\n ret.v",
       "array[real 2, string \"s\"]"},
      {"a bool element",
       "push.b 1\n conv.b.v\n push.i.e 0\n pop.v.v local.a[]\n push.i.e 0\n push.v local.a[]\n ret.v",
       "bool 1"},
      {"a whole array as an element",
       "push.d 7\n conv.d.v\n call.i vm_array 1\n push.i.e 1\n pop.v.v local.a[]\n"
       " push.i.e 1\n push.v local.a[]\n ret.v",
       "array[real 7]"},
      {"indices converted from values",
       at("10", "0") + at("11", "1") + at("12", "2") +
           "push.d 2.9\n conv.d.v\n conv.v.i\n push.v local.a[]\n"
           " push.s \"1\"\n conv.s.v\n conv.v.i\n push.v local.a[]\n"
           " push.b 0\n conv.b.v\n conv.v.i\n push.v local.a[]\n"
           " call.i vm_array 3\n ret.v",
       "array[real 10, real 11, real 12]"},
      {"a read past a row's end", at("3", "0") + "push.i.e 1\n push.v local.a[]\n ret.v",
       "<none> | Push :: Execution Error - Variable Index [0,1] out of range [1,1] - -7.a(100000,1)"},
      {"a read past the rows", at("3", "0") + "push.i 32000\n push.v local.a[]\n ret.v",
       "<none> | Push :: Execution Error - Variable Index [1,0] out of range [1,-1] - -7.a(100000,32000)"},
      {"a negative index read", at("3", "0") + "push.i.e -1\n push.v local.a[]\n ret.v",
       "<none> | Push :: Execution Error - Variable Index [0,-1] out of range [1,1] - -7.a(100000,-1)"},
      {"a negative index stored", at("3", "0") + at("4", "-1") + "push.v local.a\n ret.v",
       "<none> | Pop :: Execution Error - Variable Index [0,-1] out of range [1,1] - -7.a(100000,-1)"},
      {"a store far past a row's end: zeros between", at("3", "0") + at("4", "5") + "push.v local.a\n ret.v",
       "array[real 3, real 0, real 0, real 0, real 0, real 4]"},
      {"a number read with an index",
       "push.d 4\n conv.d.v\n pop.v.v local.a\n push.i.e 0\n push.v local.a[]\n ret.v",
       "real 4 | trying to index a variable which is not an array"},
      {"a local never set read with an index", "push.i.e 0\n push.v local.a[]\n ret.v",
       "<none> | trying to index a variable which is not an array | Variable <unknown_object>.a(100000, 0) "
       "not set "
       "before reading it."},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.code), c.want) << c.what;
}

TEST_F(VmVars, Dup) {
  // Three doubles: copy the top three (0x0002), then the third from the top (0x8002).
  const std::string take6 =
      " conv.d.v\n pop.v.v local.a\n conv.d.v\n pop.v.v local.b\n conv.d.v\n pop.v.v local.c\n"
      " conv.d.v\n pop.v.v local.d\n conv.d.v\n pop.v.v local.e\n conv.d.v\n pop.v.v local.f\n"
      " push.v local.f\n push.v local.e\n push.v local.d\n push.v local.c\n push.v local.b\n push.v local.a\n"
      " call.i vm_array 6\n ret.v";
  EXPECT_EQ(Run("push.d 1\n push.d 2\n push.d 3\n dup.d 2\n" + take6),
            "array[real 3, real 2, real 1, real 3, real 2, real 1]");
  EXPECT_EQ(Run("push.d 1\n push.d 2\n push.d 3\n dup.d 0x8002\n conv.d.v\n ret.v"), "real 1");
  // Swap 0x0112 (a = 1, b = 2): the top x, then y, z become y, z, x.
  EXPECT_EQ(Run("push.d 3\n conv.d.v\n push.d 2\n conv.d.v\n push.d 1\n conv.d.v\n dup.v 0x0112\n"
                " call.i vm_array 3\n ret.v"),
            "array[real 2, real 3, real 1]");
  // Copies of strings and values hold their own references.
  EXPECT_EQ(Run("push.s \"s\"\n dup.s 0\n add.s.s\n ret.s"), "string \"ss\"");
  EXPECT_EQ(Run("push.s \"v\"\n conv.s.v\n dup.v 0\n add.v.v\n ret.v"), "string \"vv\"");
  // Swap mode of another type is reported and changes nothing.
  EXPECT_EQ(Run("push.d 1\n dup.d 0x0111\n conv.d.v\n ret.v"),
            "real 1 | Argument type 0 currently unhandled by DoDup swap mode");
}

TEST_F(VmVars, TheMoveFormExchangesTheTopTwoItems) {
  EXPECT_EQ(Run("push.d 2\n conv.d.v\n push.d 1\n conv.d.v\n pop.e.v 4\n call.i vm_array 2\n ret.v"),
            "array[real 2, real 1]");
  // Then the stack pointer moves by the high byte (here up 4 bytes: the int32 below is dropped).
  EXPECT_EQ(Run("push.d 2\n conv.d.v\n push.d 1\n conv.d.v\n push.i 9\n pop.e.i 0x0100\n call.i vm_array 2\n "
                "ret.v"),
            "array[real 1, real 2]");
}

// A global that holds nothing and is named like a built-in function reads as a reference to that
// function (an object value), whether read as a global or along the scope chain; the plain global push
// copies the slot and still finds it unset, and any other name is still an error.
TEST_F(VmVars, AnUnsetGlobalNamedLikeABuiltInReadsAsAReferenceToIt) {
  struct Case {
    const char* code;
    const char* want;
  } cases[] = {
      {"push.v global.vm_twice\n ret.v", "kind 6"},
      {"push.v scoped.vm_twice\n ret.v", "kind 6"},
      {"push.g.v vm_twice\n ret.v",
       "<none> | global variable name 'vm_twice' index (100000) not set before reading it."},
      {"push.v global.no_such_name\n ret.v",
       "<none> | Variable <unknown_object>.no_such_name(100000, -2147483648) not set before reading it."},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.code), c.want) << c.code;
}

TEST_F(VmVars, GlobalSlotFlags) {
  VmProgram p(".code main\n push.d 1\n conv.d.v\n pop.v.v global.g\n exit.i\n");
  ASSERT_TRUE(p.Ok()) << p.Error();
  RValue* slot = SlotRef(GlobalObject_Get(), VmGlobalId("g") - 100000);
  for (bool debug : {false, true}) {
    ValueRelease(slot);
    slot->kind = VALUE_UNSET;
    p.Run("main", debug);
    EXPECT_EQ(slot->flags, 7u) << "a slot written for the first time";
    slot->flags = 1;
    p.Run("main", debug);
    EXPECT_EQ(slot->flags, 1u) << "a later write keeps the slot's flags";
  }
}

TEST_F(VmVars, GlobalOrSelfFollowsTheSlotFlag) {
  // The same slot names a global and an instance variable; the global's flag says which one -6 means.
  ASSERT_EQ(VmGlobalId("shared"), VmInstanceId("shared"));
  VmProgram p(".code main\n push.d 5\n conv.d.v\n pop.v.v gself.shared\n push.v global.shared\n ret.v\n");
  ASSERT_TRUE(p.Ok()) << p.Error();
  for (bool debug : {false, true}) {
    VmTestResetState();
    GlobalSlotFlagSet(VmGlobalId("shared"), 1);
    EXPECT_EQ(p.Run("main", debug).Text(), "real 5");
    VmTestResetState();
    EXPECT_EQ(p.Run("main", debug).Text(),
              "<none> | Variable <unknown_object>.shared(100000, -2147483648) not set before reading it.");
  }
}

}  // namespace
