// The object runtime's collector in a running game: byte-code games with the object-runtime flag,
// built with the game-data builder and started the way the program starts its own. The frame step
// collects, paced by the objects made: objects frames make and drop do not pile up, cycles included; an
// object reachable only through one kind of root reads back right after many collections; a collection inside
// nested code keeps what the code under way still holds.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/function_table.h"
#include "core/value.h"
#include "core/variable_names.h"
#include "gamedata/game_header.h"
#include "world/instance.h"
#include "world/program_state.h"
#include "world/script_object.h"
#include "world/variable_access.h"
#include "vm/js_runtime.h"
#include "vm/vm.h"
#include "app/main_loop.h"
#include "tests/support/built_game.h"
#include "tests/vm/vm_test_support.h"
#include "tools/gamedata_builder/gamedata_builder.h"

namespace {

// Assembler text.
std::string Line(const std::string& l) { return "        " + l + "\n"; }
std::string Num(double d) { return Line("push.d " + std::to_string(d)) + Line("conv.d.v"); }
std::string Int(int32_t i) { return Line("push.i " + std::to_string(i)) + Line("conv.i.v"); }
std::string Str(const std::string& s) { return Line("push.s \"" + s + "\"") + Line("conv.s.v"); }
// {"v": tag}, left on the stack.
std::string Tagged(double tag) { return Num(tag) + Str("v") + Line("call.i @@NewObject@@ 2"); }
// new Object(), left on the stack.
std::string NewObject() { return Line("push.v scoped.Object") + Line("call.i @@new@@ 1"); }
// object.name(args...) with the arguments' code given first argument first.
std::string Method(const std::string& object, const std::string& name, const std::vector<std::string>& args) {
  std::string c;
  for (size_t k = args.size(); k-- > 0;) c += args[k];
  return c + object + Line("dup.v 0") + Line("push.v member." + name) +
         Line("call.v " + std::to_string(args.size()));
}
// A built-in call with the arguments' code given first argument first.
std::string Call(const std::string& name, const std::vector<std::string>& args) {
  std::string c;
  for (size_t k = args.size(); k-- > 0;) c += args[k];
  return c + Line("call.i " + name + " " + std::to_string(args.size()));
}
// Garbage: objects made and dropped at once, so that a wrongly disposed-of object is soon recycled
// and overwritten (its "v" then reads -1).
std::string Garbage(int n) {
  std::string c;
  for (int i = 0; i < n; i++) c += Tagged(-1) + Line("popz.v");
  return c;
}

int32_t g_Collections = 0;
// A collection where the game's code stands (a built-in the tests add), as the frame step runs it.
void CollectNow(RValue* result, CInstance*, CInstance*, int32_t, RValue*) {
  g_Collections++;
  GarbageCollect(nullptr);
  ValueRelease(result);
  ValueMakeReal(result, 0);
}

// A native routine that runs code while it holds an object it made where no root reaches (as a
// callback-taking built-in holds its result): the new object takes the game's global "old" and the
// global lets go of it; a collection and garbage follow; the answer is the old object's "v" read
// through the new one.
void HoldNewAcrossCollection(RValue* result, CInstance*, CInstance*, int32_t, RValue*) {
  ZVObjectBase* held = JS_NewPlainObjectRaw();
  RValue old;
  ValueSetUndefined(&old);
  JS_GetPropertyValue(GlobalObject_Get(), &old, "old");
  held->AddValue("inner", &old, 0);
  ValueRelease(&old);
  RValue none;
  ValueMakeReal(&none, 0);
  GlobalObject_Get()->AddValue("old", &none, 0);
  GarbageCollect(nullptr);
  for (int i = 0; i < 64; i++) {
    RValue tag;
    ValueMakeReal(&tag, -1);
    JS_NewPlainObjectRaw()->AddValue("v", &tag, 0);
  }
  RValue inner, v;
  ValueSetUndefined(&inner);
  ValueSetUndefined(&v);
  JS_GetPropertyValue(held, &inner, "inner");
  if (ValueKind(&inner) == VALUE_OBJECT) JS_GetPropertyValue(static_cast<ZVObjectBase*>(inner.obj), &v, "v");
  ValueRelease(&inner);
  ValueRelease(result);
  ValueMakeReal(result, ValueKind(&v) == VALUE_REAL ? v.real : -2);
  ValueRelease(&v);
}

class Collector : public ::testing::Test {
 protected:
  void SetUp() override { VmTestDropInstances(); }
  void TearDown() override { BuiltGame_Stop(); }

  // A game with one object per (create, step) pair of code entries, one instance of each, in order.
  static GameDescription Game(const std::string& byteCode,
                              const std::vector<std::pair<std::string, std::string>>& objects,
                              const std::vector<ScriptDescription>& scripts = {}) {
    GameDescription g;
    g.header.gameName = "collector";
    g.header.infoFlags |= INFO_OBJECT_RUNTIME;
    g.byteCode = byteCode;
    g.scripts = scripts;
    RoomDescription room;
    room.name = "rRoom";
    int32_t k = 0;
    for (const auto& [create, step] : objects) {
      ObjectDescription o;
      o.name = "o" + std::to_string(k);
      if (!create.empty()) o.events.push_back(EventDescription{0, 0, "", create});
      if (!step.empty()) o.events.push_back(EventDescription{3, 0, "", step});
      g.objects.push_back(o);
      InstanceDescription i;
      i.object = o.name;
      i.id = 100001 + k++;
      room.instances.push_back(i);
    }
    g.rooms = {room};
    return g;
  }
};

RValue GlobalValue(const char* name) {
  RValue v;
  ValueSetUndefined(&v);
  JS_GetPropertyValue(GlobalObject_Get(), &v, name);
  return v;
}
double GlobalNumber(const char* name) {
  RValue v = GlobalValue(name);
  double d = ValueKind(&v) == VALUE_REAL ? v.real : -2;
  ValueRelease(&v);
  return d;
}

// What each frame makes and drops (the rows of the memory report): the live objects stay as many.
TEST_F(Collector, ObjectsAFrameDropsDoNotPileUp) {
  if (const char* stress = std::getenv("KQ_GC_STRESS"); stress && *stress && std::strcmp(stress, "0") != 0)
    GTEST_SKIP() << "KQ_GC_STRESS paces the collection its own way (a pass at every frame)";
  std::string ten;
  for (int i = 0; i < 10; i++) ten += NewObject() + Line("popz.v");
  struct Case {
    const char* what;
    std::string step;
  } cases[] = {
      {"one new Object", NewObject() + Line("pop.v.v self.kept")},
      {"ten new Objects", ten},
      {"a three-element array literal",
       Num(3) + Num(2) + Num(1) + Line("call.i @@NewArray@@ 3") + Line("pop.v.v local.a")},
      {"a cycle", NewObject() + Line("pop.v.v local.a") + NewObject() + Line("pop.v.v local.b") +
                      Line("push.v local.b") + Line("push.v local.a") + Line("pop.v.v member.b") +
                      Line("push.v local.a") + Line("push.v local.b") + Line("pop.v.v member.a")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string code = ".code maker_step\n.local a b\n" + c.step;
    std::string error;
    ASSERT_TRUE(BuiltGame_Start(Game(code, {{"", "maker_step"}}), &error)) << error;
    ASSERT_TRUE(ScriptObject_ObjectRuntime());
    // The frame step collects once the game has made enough objects since the last pass: the highest
    // count of a stretch long enough for a few passes is the same from stretch to stretch.
    auto highest = [] {
      int32_t h = 0;
      for (int frame = 0; frame < 3 * kFrameCollectMinGrowth; frame++) {
        RunFrame();
        h = std::max(h, g_ObjectList.count);
      }
      return h;
    };
    highest();
    int32_t settled = highest();
    EXPECT_EQ(highest(), settled);
    BuiltGame_Stop();
  }
}

// Each row keeps one tagged object through one kind of root only, and reads it back (its "v") into a
// global in every step; the frames make garbage meanwhile, so a wrongly disposed-of object is reused.
TEST_F(Collector, AnObjectReachableOnlyThroughAnyRootReadsBack) {
  struct Row {
    const char* root;
    std::string keep;  // with the object in local.o
    std::string read;  // leaves the object on the stack
  };
  const std::string o = Line("push.v local.o");
  const std::vector<Row> rows = {
      {"a global variable", o + Line("pop.v.v global.k_global"), Line("push.v global.k_global")},
      {"an instance variable", o + Line("pop.v.v self.k_self"), Line("push.v self.k_self")},
      {"a runner array in a global", o + Line("push.i.e 2") + Line("pop.v.v global.k_array[]"),
       Line("push.i.e 2") + Line("push.v global.k_array[]")},
      {"an array inside a runner array",
       o + Line("push.i.e 1") + Line("pop.v.v local.inner[]") + Line("push.v local.inner") +
           Line("push.i.e 0") + Line("pop.v.v global.k_outer[]"),
       Line("push.i.e 0") + Line("push.v global.k_outer[]") + Line("pop.v.v local.inner") +
           Line("push.i.e 1") + Line("push.v local.inner[]")},
      {"an Array object", o + Line("call.i @@NewArray@@ 1") + Line("pop.v.v global.k_js_array"),
       Num(0) + Line("push.v global.k_js_array") + Line("push.v keyed.k")},
      {"a prototype", Method(Line("push.v scoped.Object"), "create", {o}) + Line("pop.v.v global.k_proto"),
       Line("push.v global.k_proto")},
      {"a bound function's this",
       Method(Line("push.v scoped.Object") + Line("push.v member.prototype") + Line("push.v member.valueOf"),
              "bind", {o}) +
           Line("pop.v.v global.k_bound"),
       Line("call.i @@GlobalScope@@ 0") + Line("push.v global.k_bound") + Line("call.v 0")},
      {"a map",
       Call("ds_map_create", {}) + Line("pop.v.v global.k_map") +
           Call("ds_map_add", {Line("push.v global.k_map"), Str("k"), o}) + Line("popz.v"),
       Call("ds_map_find_value", {Line("push.v global.k_map"), Str("k")})},
      {"a list",
       Call("ds_list_create", {}) + Line("pop.v.v global.k_list") +
           Call("ds_list_add", {Line("push.v global.k_list"), o}) + Line("popz.v"),
       Call("ds_list_find_value", {Line("push.v global.k_list"), Int(0)})},
      {"a grid",
       Call("ds_grid_create", {Int(2), Int(2)}) + Line("pop.v.v global.k_grid") +
           Call("ds_grid_set", {Line("push.v global.k_grid"), Int(1), Int(1), o}) + Line("popz.v"),
       Call("ds_grid_get", {Line("push.v global.k_grid"), Int(1), Int(1)})},
      {"a stack",
       Call("ds_stack_create", {}) + Line("pop.v.v global.k_stack") +
           Call("ds_stack_push", {Line("push.v global.k_stack"), o}) + Line("popz.v"),
       Call("ds_stack_top", {Line("push.v global.k_stack")})},
      {"a queue",
       Call("ds_queue_create", {}) + Line("pop.v.v global.k_queue") +
           Call("ds_queue_enqueue", {Line("push.v global.k_queue"), o}) + Line("popz.v"),
       Call("ds_queue_head", {Line("push.v global.k_queue")})},
      {"a priority queue",
       Call("ds_priority_create", {}) + Line("pop.v.v global.k_priority") +
           Call("ds_priority_add", {Line("push.v global.k_priority"), o, Int(5)}) + Line("popz.v"),
       Call("ds_priority_find_max", {Line("push.v global.k_priority")})},
  };
  std::string create = ".code keeper_create\n.local o inner\n", step = ".code keeper_step\n.local o inner\n";
  for (size_t k = 0; k < rows.size(); k++) {
    create += Tagged(double(1000 + k)) + Line("pop.v.v local.o") + rows[k].keep;
    step += rows[k].read + Line("push.v member.v") + Line("pop.v.v global.seen" + std::to_string(k));
  }
  step += Garbage(40);
  // A deactivated instance's variable, and a function's outer scope (the locals of the code that made it).
  std::string hidden = ".code hidden_create\n" + Tagged(2000) + Line("pop.v.v self.k_hidden") +
                       Call("instance_deactivate_object", {Int(2)}) + Line("popz.v");
  std::string closure = ".code closure_create\n.local kept\n" + Tagged(3000) + Line("pop.v.v local.kept") +
                        Int(100000) + Line("call.i @@script_ref@@ 1") + Line("pop.v.v global.k_function");
  std::string code = create + step + hidden + closure + ".code unused_code\n" + Line("exit.i");
  std::string error;
  ASSERT_TRUE(BuiltGame_Start(
      Game(code, {{"keeper_create", "keeper_step"}, {"closure_create", ""}, {"hidden_create", ""}},
           {{"unused", "unused_code"}}),
      &error))
      << error;
  // About twenty collections, each with garbage made after it.
  for (int frame = 0; frame < 1000; frame++) RunFrame();
  for (size_t k = 0; k < rows.size(); k++)
    EXPECT_EQ(GlobalNumber(("seen" + std::to_string(k)).c_str()), double(1000 + k)) << rows[k].root;

  auto tagOf = [](const RValue* v) {
    if (!v || ValueKind(v) != VALUE_OBJECT || !v->obj) return -2.0;
    RValue tag;
    ValueSetUndefined(&tag);
    JS_GetPropertyValue(static_cast<ZVObjectBase*>(v->obj), &tag, "v");
    double d = ValueKind(&tag) == VALUE_REAL ? tag.real : -3;
    ValueRelease(&tag);
    return d;
  };
  CInstance* hiddenInstance = InstanceById(100003);
  ASSERT_NE(hiddenInstance, nullptr);
  EXPECT_TRUE(hiddenInstance->deactivated);
  EXPECT_EQ(tagOf(hiddenInstance->FindSlot(InstanceVariableFind("k_hidden"))), 2000)
      << "a deactivated instance";
  RValue function = GlobalValue("k_function");
  ASSERT_EQ(ValueKind(&function), VALUE_OBJECT);
  const RValue& scope = *static_cast<CScriptRef*>(function.obj)->BoundValue();
  ASSERT_EQ(ValueKind(&scope), VALUE_OBJECT);
  EXPECT_EQ(tagOf(&static_cast<ZVObjectBase*>(scope.obj)->Slots()[0]), 3000) << "a function's outer scope";
}

// A collection inside code that a built-in runs (an instance's create event under instance_create,
// called from a script called from an event): the caller's stack items, locals and arguments stay.
TEST_F(Collector, ACollectionInsideNestedCodeKeepsWhatTheCallersHold) {
  std::string code = ".code nested_create\n" + Line("call.i gc_now 0") + Line("popz.v") + Garbage(40) +
                     // An entry inside another buffer, as a function defined by other code: the script's
                     // top level, run once while the game is prepared, is the buffer's own empty start.
                     ".code middle_top\n" + Line("exit.i") + ".entry middle_code args=1\n" +
                     Call("instance_create", {Int(0), Int(0), Int(1)}) + Line("popz.v") +
                     Line("push.v arg.0") + Line("push.v member.v") + Line("ret.v") +
                     ".code caller_create\n.local t\n" + Tagged(8) + Line("pop.v.v local.t") + Tagged(7) +
                     Tagged(9) + Line("call.i middle 1") + Line("pop.v.v global.c_arg") +
                     Line("push.v member.v") + Line("pop.v.v global.c_temp") + Line("push.v local.t") +
                     Line("push.v member.v") + Line("pop.v.v global.c_local");
  g_Collections = 0;
  Function_Add("gc_now", CollectNow, 0, false);  // the start-up's registration adds to the table
  std::string error;
  ASSERT_TRUE(BuiltGame_Start(
      Game(code, {{"caller_create", ""}, {"nested_create", ""}}, {{"middle", "middle_code"}}), &error))
      << error;
  // The room's own instance of the nested object collected once too, outside any caller.
  EXPECT_EQ(g_Collections, 2);
  EXPECT_EQ(GlobalNumber("c_arg"), 9);
  EXPECT_EQ(GlobalNumber("c_temp"), 7);
  EXPECT_EQ(GlobalNumber("c_local"), 8);
}

// An object made since the code under way began is kept, and so is what it holds, even when nothing
// else reaches that any longer.
TEST_F(Collector, AnObjectKeptInsideNestedCodeKeepsWhatItHolds) {
  // The old object is made before the step's code begins (a frame's collection lies between).
  std::string code = ".code holder_create\n" + Tagged(5) + Line("pop.v.v global.old") +
                     ".code holder_step\n" + Line("call.i hold_new 0") + Line("pop.v.v global.read_back");
  Function_Add("hold_new", HoldNewAcrossCollection, 0, false);
  std::string error;
  ASSERT_TRUE(BuiltGame_Start(Game(code, {{"holder_create", "holder_step"}}), &error)) << error;
  RunFrame();
  EXPECT_EQ(GlobalNumber("read_back"), 5);
}

// The frame step's sweep is spread over frames: objects made while it is under way, the game's and
// native code's, stay, and the garbage it was left goes in the end.
TEST_F(Collector, ObjectsMadeWhileTheSweepIsUnderWayStay) {
  std::string code = ".code churn_step\n" + Garbage(40) + ".code keep_step\n" + Tagged(6) +
                     Line("pop.v.v global.kept_by_game") + Line("push.v global.kept_by_game") +
                     Line("push.v member.v") + Line("pop.v.v global.read_by_game");
  std::string error;
  ASSERT_TRUE(BuiltGame_Start(Game(code, {{"", "churn_step"}, {"", "keep_step"}}), &error)) << error;
  // A heap large enough that its garbage takes several slices.
  RValue chain;
  ValueSetUndefined(&chain);
  for (int k = 0; k < 40000; k++) {
    RValue next;
    JS_NewPlainObject(&next);
    JS_PutProperty(static_cast<ZVObjectBase*>(next.obj), &chain, "next", false);
    chain = next;
  }
  JS_PutProperty(GlobalObject_Get(), &chain, "chain", false);
  int slicesSeen = 0, made = 0;
  for (int frame = 0; frame < 3000; frame++) {
    RunFrame();
    if (!GC_SweepPending()) continue;
    slicesSeen++;
    // Native code makes an object while the sweep is under way and a global keeps it.
    ZVObjectBase* fresh = JS_NewPlainObjectRaw();
    RValue tag, held;
    ValueMakeReal(&tag, 1000 + made);
    fresh->AddValue("v", &tag, 0);
    ValueMakeObject(&held, fresh);
    GlobalObject_Get()->AddValue(("fresh" + std::to_string(made++)).c_str(), &held, 0);
    ASSERT_EQ(GlobalNumber("read_by_game"), 6);
  }
  EXPECT_GT(slicesSeen, 4) << "the sweep never lasted past a frame";
  GarbageCollect(nullptr);
  EXPECT_FALSE(GC_SweepPending());
  for (int k = 0; k < made; k++) {
    RValue v = GlobalValue(("fresh" + std::to_string(k)).c_str());
    ASSERT_EQ(ValueKind(&v), VALUE_OBJECT) << k;
    RValue tag;
    ValueSetUndefined(&tag);
    JS_GetPropertyValue(static_cast<ZVObjectBase*>(v.obj), &tag, "v");
    EXPECT_EQ(ValueKind(&tag) == VALUE_REAL ? tag.real : -2, 1000 + k) << k;
    ValueRelease(&tag);
  }
  // What the frames dropped went: the chain, the globals' objects and the standard objects remain.
  EXPECT_LT(g_ObjectList.count, 40000 + made + 8000);
}

// A pass marks over several frames while objects move between holders, each taken from one object
// and stored into another (the pass may have scanned the second and not the first): none is lost,
// and garbage the frames make meanwhile goes.
TEST_F(Collector, ObjectsMovedWhileAPassMarksStay) {
  std::string code = ".code churn_step\n" + Garbage(200);
  std::string error;
  ASSERT_TRUE(BuiltGame_Start(Game(code, {{"", "churn_step"}}), &error)) << error;
  // A chain long enough that a pass takes several frames to mark, its links followed one by one: the
  // holders are links spread along it, so that while a pass marks, some are scanned and some not.
  constexpr int kHolders = 64, kLinks = 60000;
  std::vector<ZVObjectBase*> holders;
  RValue chain;
  ValueSetUndefined(&chain);
  for (int k = 0; k < kLinks; k++) {
    RValue next;
    JS_NewPlainObject(&next);
    JS_PutProperty(static_cast<ZVObjectBase*>(next.obj), &chain, "next", false);
    chain = next;
    if (k % (kLinks / kHolders) == 0 && int(holders.size()) < kHolders) {
      RValue tagged, tag;
      JS_NewPlainObject(&tagged);
      ValueMakeReal(&tag, 100 + double(holders.size()));
      JS_PutProperty(static_cast<ZVObjectBase*>(tagged.obj), &tag, "v", false);
      JS_PutProperty(static_cast<ZVObjectBase*>(chain.obj), &tagged, "x", false);
      holders.push_back(static_cast<ZVObjectBase*>(chain.obj));
    }
  }
  JS_PutProperty(GlobalObject_Get(), &chain, "chain", false);
  auto take = [](ZVObjectBase* holder) {
    RValue v, none;
    ValueSetUndefined(&v);
    JS_GetPropertyValue(holder, &v, "x");
    ValueSetUndefined(&none);
    JS_PutProperty(holder, &none, "x", false);
    return v;
  };
  int frames = 2000, markingFrames = 0;
  for (int frame = 0; frame < frames; frame++) {
    RunFrame();
    if (g_GCMarking) markingFrames++;
    // Every tagged object moves on to the next holder; each holder is emptied before it is filled.
    RValue carried = take(holders[kHolders - 1]);
    for (int k = kHolders - 1; k > 0; k--) {
      RValue moved = take(holders[k - 1]);
      JS_PutProperty(holders[k], &moved, "x", false);
      ValueRelease(&moved);
    }
    JS_PutProperty(holders[0], &carried, "x", false);
    ValueRelease(&carried);
  }
  EXPECT_GT(markingFrames, 20) << "no pass lasted past a frame";
  for (int k = 0; k < kHolders; k++) {
    RValue x;
    ValueSetUndefined(&x);
    JS_GetPropertyValue(holders[k], &x, "x");
    ASSERT_EQ(ValueKind(&x), VALUE_OBJECT) << k;
    RValue tag;
    ValueSetUndefined(&tag);
    JS_GetPropertyValue(static_cast<ZVObjectBase*>(x.obj), &tag, "v");
    EXPECT_EQ(ValueKind(&tag) == VALUE_REAL ? tag.real : -2,
              100 + ((k - frames) % kHolders + kHolders) % kHolders)
        << k;
    ValueRelease(&tag);
    ValueRelease(&x);
  }
  GarbageCollect(nullptr);
  EXPECT_LT(g_ObjectList.count, kLinks + kHolders + 8000) << "the garbage did not go";
}

// An object the pass has marked and the read barrier then scanned is still on the work list; deleted
// so (as the interpreter deletes a locals object), the marking that follows must not reach it
// (a use after free under the address sanitizer).
TEST_F(Collector, AnObjectScannedByAReadAndThenDeletedLeavesTheWorkList) {
  std::string error;
  ASSERT_TRUE(BuiltGame_Start(Game(".code idle_step\n" + Line("exit.i"), {{"", "idle_step"}}), &error))
      << error;
  RValue box, tag;
  JS_NewPlainObject(&box);
  ZVObjectBase* o = static_cast<ZVObjectBase*>(box.obj);
  ValueMakeReal(&tag, 7);
  JS_PutProperty(o, &tag, "v", false);
  JS_PutProperty(GlobalObject_Get(), &box, "box", false);
  GarbageCollect(nullptr);
  // Garbage until the frame step starts a pass: the global object is scanned at once, the box only
  // marked.
  for (int k = 0; k < 1000000 && !g_GCMarking; k++) {
    RValue waste;
    JS_NewPlainObject(&waste);
    GC_FrameCollect();
  }
  ASSERT_NE(g_GCMarking, 0u) << "no pass spread over frames";
  ASSERT_NE(o->scanPass, g_GCMarking);
  RValue read;
  ValueSetUndefined(&read);
  JS_GetPropertyValue(o, &read, "v");
  EXPECT_EQ(ValueKind(&read) == VALUE_REAL ? read.real : -1, 7);
  ASSERT_EQ(o->scanPass, g_GCMarking) << "the read did not scan it";
  RValue none;
  ValueSetUndefined(&none);
  JS_PutProperty(GlobalObject_Get(), &none, "box", false);
  delete o;
  // The pass marks to its end (under KQ_GC_STRESS the next one may start at once).
  const uint32_t pass = g_GCMarking;
  for (int k = 0; k < 10000000 && g_GCMarking == pass; k++) GC_FrameCollect();
  EXPECT_NE(g_GCMarking, pass);
  GarbageCollect(nullptr);
}

}  // namespace
