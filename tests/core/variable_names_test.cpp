/*
 * Checks how variable names map to numeric ids and back, for built-ins, globals and instance
 * variables. A built-in's id is its index in the small table below, while other ids are 100000
 * plus a slot, and globals and instance variables number their slots separately. The tables and
 * settings are process-wide state, so the fixture rebuilds them around each test. Tests then fill
 * slots by explicit definition or by asking for a free one, and look the results up by name, scope
 * or id.
 */
#include "core/variable_names.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace {

// Position is the id the tests expect, so "image_index" is 2 and "room" is 3; reordering the names
// breaks those expectations.
const char* const kBuiltins[] = {"x", "y", "image_index", "room"};
int32_t FindBuiltin(const char* name) {
  for (int32_t i = 0; i < 4; ++i)
    if (strcmp(kBuiltins[i], name) == 0) return i;
  return -1;
}
// Out-of-range indexes give null, the counterpart of FindBuiltin's -1.
const char* BuiltinName(int32_t i) { return i >= 0 && i < 4 ? kBuiltins[i] : nullptr; }

// Empty objects that lend two distinct addresses. Behind the cast pointers there is no real
// CInstanceBase, so they serve for identity comparison and must not be read through.
class CInstanceBaseStandIn {};
CInstanceBaseStandIn g_globalObject, g_instance;
const CInstanceBase* GlobalObject() { return reinterpret_cast<const CInstanceBase*>(&g_globalObject); }
const CInstanceBase* Instance() { return reinterpret_cast<const CInstanceBase*>(&g_instance); }

class VariableNames : public ::testing::Test {
 protected:
  // Sets both mode flags explicitly because some tests flip them and TearDown does not put them
  // back. The capacities of 8 are small enough for slots 40 and 50 to lie beyond them.
  void SetUp() override {
    VariableTablesReset();
    BuiltinVariableHooks hooks = {FindBuiltin, BuiltinName};
    Variable_SetBuiltinHooks(&hooks);
    Variable_SetGlobalObject(GlobalObject());
    Variable_SetObjectRuntime(false);
    Variable_SetNewCodeFormat(true);
    VariableTablesInit(8, 8);
  }
  void TearDown() override {
    VariableTablesReset();
    Variable_SetBuiltinHooks(nullptr);
  }
};

TEST_F(VariableNames, DefineInEachScope) {
  EXPECT_EQ(VariableDefine("score", VARIABLE_SCOPE_GLOBAL, 3), 100003);
  EXPECT_EQ(GlobalVariableFind("score"), 3);
  // The count is the highest used slot plus one, not the number of names: slot 3 alone gives 4.
  EXPECT_EQ(GlobalVariableCount(), 4);
  EXPECT_EQ(VariableDefine("moving", VARIABLE_SCOPE_SELF, 1), 100001);
  EXPECT_EQ(InstanceVariableFind("moving"), 1);
  EXPECT_EQ(VariableDefine("whatever", -12, 9), 100009);  // other scopes define nothing
  EXPECT_EQ(GlobalVariableFind("whatever"), -1);
  EXPECT_EQ(InstanceVariableFind("whatever"), -1);

  // A lookup defines nothing and ignores the slot argument: "score" yields 100003 although 0 is
  // passed, a built-in yields its index, and an unknown name yields -1.
  struct Lookup {
    const char* name;
    int32_t id;
  } lookups[] = {{"score", 100003}, {"moving", 100001}, {"room", 3}, {"nothing", -1}};
  for (const Lookup& l : lookups) EXPECT_EQ(VariableDefine(l.name, VARIABLE_SCOPE_LOOKUP, 0), l.id) << l.name;
}

TEST_F(VariableNames, GlobalSlotBeyondTheCapacityGrowsTheList) {
  EXPECT_EQ(VariableDefine("late", VARIABLE_SCOPE_GLOBAL, 40), 100040);
  EXPECT_EQ(GlobalVariableFind("late"), 40);
  EXPECT_EQ(VariableDefine("bad", VARIABLE_SCOPE_GLOBAL, -1), -1);
  EXPECT_EQ(VariableDefine("bad", VARIABLE_SCOPE_SELF, -1), -1);
}

// A slot whose id cannot be a number (a damaged VARI record of any scope) names nothing.
TEST_F(VariableNames, ASlotPastTheLargestIdIsRefusedInEveryScope) {
  // The second slot tried below is one past the largest usable one: adding the base would give
  // INT32_MAX + 1, which an int32_t cannot hold. The "near" case then shows that the limit itself
  // is accepted.
  const int32_t scopes[] = {VARIABLE_SCOPE_GLOBAL, VARIABLE_SCOPE_SELF, VARIABLE_SCOPE_LOCAL, -12, -9};
  for (int32_t scope : scopes)
    for (int32_t slot : {INT32_MAX, INT32_MAX - VARIABLE_SLOT_BASE + 1})
      EXPECT_EQ(VariableDefine("far", scope, slot), -1) << scope << " " << slot;
  EXPECT_EQ(VariableDefine("near", -12, INT32_MAX - VARIABLE_SLOT_BASE), INT32_MAX);
  EXPECT_EQ(InstanceVariableFind("far"), -1);
}

TEST_F(VariableNames, GlobalAddFillsFreeSlotsInOrder) {
  VariableDefine("defined", VARIABLE_SCOPE_GLOBAL, 1);  // slot 0 stays free below the count
  struct Case {
    const char* name;
    int32_t slot;
  } cases[] = {{"a", 0}, {"b", 2}, {"a", 3}};  // a repeated name still takes a slot of its own
  // With slot 1 taken the count is 2, so "a" fills the gap at 0, "b" extends to 2 and the second
  // "a" to 3. Finding "a" afterwards gives the lowest of its slots.
  for (const Case& c : cases) EXPECT_EQ(GlobalVariableAdd(c.name), c.slot) << c.name;
  EXPECT_EQ(GlobalVariableFind("a"), 0);
  EXPECT_EQ(GlobalVariableCount(), 4);
}

TEST_F(VariableNames, IdsFromNames) {
  // The first unknown name is added at slot 0 and gets 100000; asking again returns the same id
  // instead of using another slot.
  int32_t first = VariableIdFromName("moving");
  EXPECT_EQ(first, 100000);
  EXPECT_EQ(VariableIdFromName("moving"), first);
  EXPECT_EQ(VariableIdFromName("pushes"), 100001);
  EXPECT_EQ(VariableIdFromName("image_index"), 2);  // built-in: its index, not a slot
  EXPECT_EQ(VariableIdFromName(nullptr), -1);
}

// Kind 0 finds globals, 1 finds instance variables and 3 finds either. The built-in "y" is found
// under kind 0 too, with its plain index 1.
TEST_F(VariableNames, FindByNameByScopeKind) {
  VariableDefine("score", VARIABLE_SCOPE_GLOBAL, 2);
  VariableDefine("moving", VARIABLE_SCOPE_SELF, 5);
  struct Case {
    const char* name;
    int32_t kind;
    int32_t id;
  } cases[] = {
      {"score", 0, 100002}, {"score", 1, -1},      {"score", 3, 100002}, {"moving", 1, 100005},
      {"moving", 0, -1},    {"moving", 3, 100005}, {"y", 0, 1},          {"nothing", 3, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(VariableFindByName(c.name, c.kind), c.id) << c.name << " " << c.kind;
}

TEST_F(VariableNames, DynamicNamesTakeFreeSlots) {
  // Compiled code owns slots 0-2; a name added at run time must not share one of them.
  for (int32_t i = 0; i < 3; ++i) VariableDefine(("v" + std::to_string(i)).c_str(), VARIABLE_SCOPE_SELF, i);
  int32_t slot = VariableSlotFindOrAdd(Instance(), "dynamic");
  EXPECT_EQ(slot, 3);
  EXPECT_EQ(InstanceVariableFind("dynamic"), 3);
  EXPECT_EQ(VariableSlotFindOrAdd(Instance(), "dynamic"), 3);
  EXPECT_EQ(VariableSlotFind(Instance(), "v1"), 1);

  VariableDefine("score", VARIABLE_SCOPE_GLOBAL, 0);
  // Slot 1 follows "score" in the global numbering, regardless of the four instance slots already
  // in use.
  EXPECT_EQ(VariableSlotFindOrAdd(GlobalObject(), "lives_left"), 1);
  EXPECT_EQ(VariableSlotFind(GlobalObject(), "lives_left"), 1);
  EXPECT_EQ(VariableSlotFind(Instance(), "lives_left"), -1);
  // With the object runtime on, the global object names its slots like any other object.
  Variable_SetObjectRuntime(true);
  // "dynamic" was added through the instance, yet the global object now finds it at 3, because the
  // flag moves its lookups to the instance names.
  EXPECT_EQ(VariableSlotFind(GlobalObject(), "dynamic"), 3);
}

TEST_F(VariableNames, NamesFromSlots) {
  VariableDefine("score", VARIABLE_SCOPE_GLOBAL, 3);
  VariableDefine("moving", VARIABLE_SCOPE_SELF, 1);
  VariableDefine("far_away", VARIABLE_SCOPE_SELF, 50);  // beyond the list: named through the map only
  // Two failures are kept apart: an unnamed slot below the global count gives null, while an id
  // outside the known range gives the placeholder text. With "score" at slot 3 the count is 4, so
  // 100001 is null and 100004 is the placeholder.
  struct Case {
    int32_t scope;
    int32_t id;
    const char* name;
  } cases[] = {
      {VARIABLE_SCOPE_GLOBAL, 100003, "score"},
      {VARIABLE_SCOPE_GLOBAL, 100001, nullptr},  // an empty slot below the count
      {VARIABLE_SCOPE_GLOBAL, 100004, "<unknown variable>"},
      {VARIABLE_SCOPE_SELF, 100001, "moving"},
      {-9, 100001, "moving"},
      {100005, 100001, "moving"},  // an instance id names instance slots
      {VARIABLE_SCOPE_SELF, 100050, "far_away"},
      {VARIABLE_SCOPE_SELF, 100007, "<unknown variable>"},
      {VARIABLE_SCOPE_SELF, 99999, "<unknown variable>"},
      {VARIABLE_SCOPE_LOCAL, 100000, "<unknown variable>"},
      {-3, 100001, "<unknown variable>"},
  };
  for (const Case& c : cases) {
    const char* name = VariableNameFromSlot("kql_Script_x", c.scope, c.id);
    if (c.name) {
      ASSERT_NE(name, nullptr) << c.scope << " " << c.id;
      EXPECT_STREQ(name, c.name) << c.scope << " " << c.id;
    } else {
      EXPECT_EQ(name, nullptr) << c.scope << " " << c.id;
    }
  }
  // VariableName also accepts built-in ids such as 2, whereas VariableNameFromSlot gave the
  // placeholder for 99999, just below the slot base.
  EXPECT_STREQ(VariableName("kql_Script_x", VARIABLE_SCOPE_SELF, 2), "image_index");
  EXPECT_STREQ(VariableName("kql_Script_x", VARIABLE_SCOPE_SELF, 100001), "moving");
}

TEST_F(VariableNames, OlderCodeFormatNamesFromTheCodeVariableList) {
  Variable_SetNewCodeFormat(false);
  VariableNameListFindOrAdd("alpha");
  VariableNameListFindOrAdd("beta");
  // The id minus 100000 indexes the list in insertion order: "alpha" is 0 and "beta" is 1, so
  // 100002 is past the end.
  EXPECT_STREQ(VariableNameFromSlot("", VARIABLE_SCOPE_SELF, 100001), "beta");
  EXPECT_STREQ(VariableNameFromSlot("", VARIABLE_SCOPE_GLOBAL, 100002), "<unknown variable>");
}

TEST_F(VariableNames, ManyInstanceNamesStayFindable) {
  // Replaces the fixture's capacity of 8 with zero, so the list has to grow from nothing. Names
  // are searched again after all 1000 insertions, which would expose entries lost while growing.
  VariableTablesInit(0, 0);
  for (int32_t i = 0; i < 1000; ++i)
    ASSERT_EQ(VariableSlotFindOrAdd(Instance(), ("n" + std::to_string(i)).c_str()), i);
  for (int32_t i = 0; i < 1000; ++i) EXPECT_EQ(InstanceVariableFind(("n" + std::to_string(i)).c_str()), i);
}

}  // namespace
