// Variable access for compiled code: built-in variables through the table, slots, and the targets
// all, object (with descendants and the pending lists) and instance id; the globals record.
#include "world/variable_access.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/ref_array.h"
#include "core/runtime_error.h"
#include "core/value_serialise.h"
#include "core/variable_names.h"
#include "world/instance.h"
#include "world/room.h"
#include "world/run_room.h"
#include "tests/core/error_capture.h"
#include "tests/runner_rooms/rooms_test_game.h"

// Two built-in variables over the instance's x: "test_x" read-write, "test_id" read-only.
static bool GetX(CInstance* self, int32_t, RValue* result) {
  ValueMakeReal(result, self->x);
  return true;
}
static bool SetX(CInstance* self, int32_t, const RValue* value) {
  self->x = (float)ValueToReal(value);
  return true;
}
static bool GetId(CInstance* self, int32_t, RValue* result) {
  ValueMakeReal(result, self->id);
  return true;
}

static int32_t TestX() {
  if (BuiltinVariableFind("test_x") < 0) {
    BuiltinVariableAdd("test_x", GetX, SetX);
    BuiltinVariableAdd("test_id", GetId, nullptr);
  }
  return BuiltinVariableFind("test_x");
}
static int32_t TestId() {
  TestX();
  return BuiltinVariableFind("test_id");
}

static std::vector<std::string> g_Reports;

class VariableAccess : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadRoomsGame();
    bool made;
    room = RunRoom_Enter(0, &made);
    g_Reports.clear();
    VariableAccess_SetErrorReporter([](const char* text) { g_Reports.push_back(text); });
  }
  void TearDown() override { VariableAccess_SetErrorReporter(nullptr); }
  static double Real(double d) { return d; }
  CRoom* room = nullptr;
};

static RValue Number(double d) {
  RValue v;
  ValueMakeReal(&v, d);
  return v;
}

static double ReadOn(int32_t target, int32_t id, bool* ok) {
  RValue r = Number(-12345);
  *ok = VariableGetOnTarget(target, id, ARRAY_NO_INDEX, &r);
  double d = ValueToReal(&r);
  ValueRelease(&r);
  return d;
}

TEST_F(VariableAccess, BuiltinTableRegistersAndNames) {
  int32_t x = TestX();
  ASSERT_GE(x, 0);
  EXPECT_EQ(TestId(), x + 1);
  EXPECT_STREQ(BuiltinVariableName(x), "test_x");
  EXPECT_STREQ(BuiltinVariableName(-1), "<unknown built-in variable>");
  EXPECT_STREQ(BuiltinVariableName(BuiltinVariableCount()), "<unknown built-in variable>");
  EXPECT_EQ(BuiltinVariableFind("no_such_variable"), -1);
  EXPECT_TRUE(BuiltinVariableGet(x)->canSet);
  EXPECT_FALSE(BuiltinVariableGet(TestId())->canSet);
  // The variable names reach the table through the hooks the install function set.
  EXPECT_EQ(VariableIdFromName("test_x"), x);
}

TEST_F(VariableAccess, DirectAccessOnBuiltinsAndSlots) {
  CInstance* a = InstanceById(100001);
  RValue r = Number(0);
  EXPECT_TRUE(VariableGetDirect(a, TestX(), ARRAY_NO_INDEX, &r));
  EXPECT_DOUBLE_EQ(ValueToReal(&r), 10);
  RValue v = Number(44);
  EXPECT_TRUE(VariableSetDirect(a, TestX(), ARRAY_NO_INDEX, &v));
  EXPECT_FLOAT_EQ(a->x, 44);
  // Read-only: false, nothing changes.
  RValue w = Number(5);
  EXPECT_FALSE(VariableSetDirect(a, TestId(), ARRAY_NO_INDEX, &w));
  EXPECT_EQ(a->id, 100001);
  // Slots: id 100000 + s.
  EXPECT_TRUE(VariableSetDirect(a, 100007, ARRAY_NO_INDEX, &w));
  EXPECT_DOUBLE_EQ(ValueToReal(SlotRef(a, 7)), 5);
  RValue s = Number(0);
  VariableGetDirect(a, 100007, ARRAY_NO_INDEX, &s);
  EXPECT_DOUBLE_EQ(ValueToReal(&s), 5);
}

TEST_F(VariableAccess, ReadsOnTargets) {
  int32_t x = TestX();
  room->CreateInstance(300, 0, O_KID);  // 100011, an oKid after the placed ones
  bool ok;
  struct Row {
    int32_t target;
    bool ok;
    double x;
  } rows[] = {
      {-3, true, 10},                                    // first live instance of the active list
      {O_BASE, true, 10},                                // the object's own instance first
      {O_KID, true, 30},                                 // the placed oKid before the one made at run time
      {100011, true, 300},                               // an instance id
      {O_DEEP, false, -12345}, {100004, false, -12345},  // placed nothing
      {-1, false, -12345},                               // self and other are resolved by the caller
      {-2, false, -12345},
  };
  for (const Row& r : rows) {
    double got = ReadOn(r.target, x, &ok);
    EXPECT_EQ(ok, r.ok) << r.target;
    EXPECT_EQ(MissingInstanceFlag, !r.ok) << r.target;
    EXPECT_DOUBLE_EQ(got, r.x) << r.target;
  }
}

TEST_F(VariableAccess, DeactivatedAndPendingInstances) {
  int32_t x = TestX();
  bool ok;
  CInstance* kid = InstanceById(100002);
  kid->SetDeactivated(true);
  Instance_ActivationChangeAdd(kid);
  room->ApplyActivation();
  Instance_ActivationChangesClear();
  // An id reads a deactivated instance; an object target skips it.
  EXPECT_DOUBLE_EQ(ReadOn(100002, x, &ok), 30);
  EXPECT_TRUE(ok);
  ReadOn(O_KID, x, &ok);
  EXPECT_FALSE(ok);
  // Activated during the phase: still in the inactive list, reached through the pending list.
  kid->SetDeactivated(false);
  Instance_ActivationChangeAdd(kid);
  EXPECT_DOUBLE_EQ(ReadOn(O_KID, x, &ok), 30);
  EXPECT_TRUE(ok);
  EXPECT_DOUBLE_EQ(ReadOn(O_BASE, x, &ok), 10);  // its own list still comes first
  // Changed object this phase: reached by the new object and its ancestors, by name reads; by
  // exact object only for slots.
  CInstance* other = InstanceById(100005);
  other->ChangeObject(O_KID);
  RValue seven = Number(7);
  ValueAssign(SlotRef(other, 2), &seven, ARRAY_NO_INDEX);
  kid->SetDeactivated(true);  // leaves only the changed one for oKid
  RValue r = Number(0);
  EXPECT_TRUE(VariableGetOnTarget(O_KID, x, ARRAY_NO_INDEX, &r));
  EXPECT_DOUBLE_EQ(ValueToReal(&r), 70);
  EXPECT_TRUE(SlotGetOnTarget(O_KID, 2, ARRAY_NO_INDEX, &r));
  EXPECT_DOUBLE_EQ(ValueToReal(&r), 7);
  // oBase: its own instance answers first, but a write reaches the pending descendant too.
  RValue v = Number(500);
  EXPECT_TRUE(VariableSetOnTarget(O_BASE, x, ARRAY_NO_INDEX, &v));
  EXPECT_FLOAT_EQ(InstanceById(100001)->x, 500);
  EXPECT_FLOAT_EQ(other->x, 500);
  EXPECT_FLOAT_EQ(kid->x, 30);  // deactivated: not written
  // Slots match pending instances by exact object only.
  RValue nine = Number(9);
  EXPECT_TRUE(SlotSetOnTarget(O_BASE, 2, ARRAY_NO_INDEX, &nine));
  EXPECT_DOUBLE_EQ(ValueToReal(SlotRef(other, 2)), 7);
  EXPECT_DOUBLE_EQ(ValueToReal(SlotRef(InstanceById(100001), 2)), 9);
  kid->SetDeactivated(false);
  Instance_ActivationChangesClear();
  Instance_ApplyObjectChanges();
  EXPECT_TRUE(g_Reports.empty());
}

TEST_F(VariableAccess, WritesOnTargetsAndTheirErrors) {
  int32_t x = TestX();
  RValue v = Number(3);
  EXPECT_TRUE(VariableSetOnTarget(-3, x, ARRAY_NO_INDEX, &v));
  for (CInstance* i = room->active.head; i; i = i->next) EXPECT_FLOAT_EQ(i->x, 3) << i->id;
  RValue w = Number(8);
  EXPECT_TRUE(VariableSetOnTarget(100003, x, ARRAY_NO_INDEX, &w));
  EXPECT_FLOAT_EQ(InstanceById(100003)->x, 8);
  EXPECT_FALSE(VariableSetOnTarget(100003, TestId(), ARRAY_NO_INDEX, &w));  // read-only
  EXPECT_FALSE(VariableSetOnTarget(-7, x, ARRAY_NO_INDEX, &w));
  EXPECT_TRUE(g_Reports.empty());

  EXPECT_FALSE(VariableSetOnTarget(O_DEEP, x, ARRAY_NO_INDEX, &w));
  EXPECT_FALSE(VariableSetOnTarget(100099, x, ARRAY_NO_INDEX, &w));
  EXPECT_FALSE(VariableSetOnTarget(4000, x, ARRAY_NO_INDEX, &w));
  InstanceById(100003)->markedForRemoval = true;
  EXPECT_FALSE(VariableSetOnTarget(100003, x, ARRAY_NO_INDEX, &w));
  EXPECT_EQ(g_Reports,
            (std::vector<std::string>{"Unable to find any instance for object index '4' name 'oDeep'",
                                      "Unable to find any instance for object index '100099'",
                                      "Unable to find any instance for object index '4000' name '(null)'",
                                      "Unable to find any instance for object index '100003'"}));
  // Slot writes report nothing and answer true.
  g_Reports.clear();
  EXPECT_TRUE(SlotSetOnTarget(O_DEEP, 1, ARRAY_NO_INDEX, &w));
  EXPECT_FALSE(SlotSetOnTarget(-4, 1, ARRAY_NO_INDEX, &w));
  EXPECT_TRUE(g_Reports.empty());
  EXPECT_STREQ(TargetObjectName(O_KID), "oKid");
  EXPECT_STREQ(TargetObjectName(100005), "oOther");
  EXPECT_STREQ(TargetObjectName(100003), "<unknown_object>");
  EXPECT_STREQ(TargetObjectName(-3), "oBase");
}

TEST_F(VariableAccess, AllWithOnlyDeactivatedInstances) {
  for (CInstance* i = room->active.head; i; i = i->next) i->SetDeactivated(true);
  bool ok;
  ReadOn(-3, TestX(), &ok);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(MissingInstanceFlag);
  RValue v = Number(1);
  EXPECT_FALSE(VariableSetOnTarget(-3, TestX(), ARRAY_NO_INDEX, &v));
  EXPECT_EQ(g_Reports, (std::vector<std::string>{"Unable to find any instance for object index '-3'"}));
  EXPECT_STREQ(TargetObjectName(-3), "<unknown_object>");
}

// Items as the buffer's typed writes leave them.
class ItemStream : public IValueStream {
 public:
  ~ItemStream() override {
    for (RValue& v : items) ValueRelease(&v);
  }
  int32_t Write(int32_t type, RValue* value) override {
    RValue item;
    ValueSetUndefined(&item);
    if (type == VALUE_ITEM_STRING)
      ValueMakeString(&item, ValueGetString(value) ? ValueGetString(value) : "");
    else
      ValueMakeReal(&item, ValueToReal(value));
    items.push_back(item);
    return 0;
  }
  int32_t Read(int32_t, RValue* out) override {
    if (next >= items.size()) return -1;
    ValueCopy(out, &items[next++]);
    return 0;
  }
  std::vector<RValue> items;
  size_t next = 0;
};

TEST_F(VariableAccess, GlobalSlotFlagsAndTheGlobalsRecord) {
  GlobalSlotFlagsInit();
  EXPECT_EQ(GlobalSlotFlagCount(), 10000);
  EXPECT_EQ(GlobalSlotFlag(99999), 0);
  EXPECT_EQ(GlobalSlotFlag(110000), 0);
  GlobalSlotFlagSet(100003, 1);
  EXPECT_EQ(GlobalSlotFlag(100003), 1);

  while (GlobalVariableCount() < 2) GlobalVariableAdd(GlobalVariableCount() == 0 ? "g_first" : "g_second");
  int32_t globals = GlobalVariableCount();
  GlobalObject_Create(globals);
  RValue a = Number(11);
  ValueAssign(SlotRef(GlobalObject_Get(), 1), &a, ARRAY_NO_INDEX);
  ItemStream stream;
  ASSERT_TRUE(GlobalsSerialise(&stream));
  // The count, the values (an unset one is its kind word alone), the flag count, the flags.
  EXPECT_DOUBLE_EQ(ValueToReal(&stream.items[0]), globals);
  EXPECT_DOUBLE_EQ(ValueToReal(&stream.items[stream.items.size() - 10001]), 10000);

  ValueRelease(SlotRef(GlobalObject_Get(), 1));
  GlobalSlotFlagSet(100003, 0);
  ASSERT_TRUE(GlobalsDeserialise(&stream));
  EXPECT_DOUBLE_EQ(ValueToReal(SlotRef(GlobalObject_Get(), 1)), 11);
  EXPECT_EQ(GlobalSlotFlag(100003), 1);
  EXPECT_EQ(GlobalSlotFlagCount(), 10000);

  // A record of another global count: the error, then the values read by the current count.
  {
    ErrorCapture errors;
    ItemStream other;
    GlobalsSerialise(&other);
    ValueMakeReal(&other.items[0], globals + 1);
    ValueRelease(SlotRef(GlobalObject_Get(), 1));
    EXPECT_TRUE(GlobalsDeserialise(&other));
    EXPECT_EQ(ErrorCapture::Only(), "Save game format has changed");
    EXPECT_DOUBLE_EQ(ValueToReal(SlotRef(GlobalObject_Get(), 1)), 11);
  }

  // Cut short inside the flags: refused, the table as it was.
  ItemStream cut;
  GlobalsSerialise(&cut);
  for (size_t i = 0; i < 5000; i++) {
    ValueRelease(&cut.items.back());
    cut.items.pop_back();
  }
  GlobalSlotFlagSet(100005, 1);
  EXPECT_FALSE(GlobalsDeserialise(&cut));
  EXPECT_EQ(GlobalSlotFlagCount(), 10000);
  EXPECT_EQ(GlobalSlotFlag(100005), 1);
  GlobalObject_Free();
}

TEST(BuiltinVariableTable, RefusesEntriesPastFiveHundred) {
  BuiltinVariablesFree();
  char name[32];
  for (int i = 0; i < 501; i++) {
    snprintf(name, sizeof name, "v%d", i);
    BuiltinVariableAdd(name, GetX, nullptr);
  }
  EXPECT_EQ(BuiltinVariableCount(), 500);
  EXPECT_EQ(BuiltinVariableFind("v499"), 499);
  EXPECT_EQ(BuiltinVariableFind("v500"), -1);
  BuiltinVariablesFree();
  EXPECT_EQ(BuiltinVariableCount(), 0);
  EXPECT_EQ(BuiltinVariableFind("v1"), -1);
}
