// The object runtime joining the runner's start-up: operator built-ins for every game, the standard
// globals only for a game whose object-runtime flag is set.
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "core/function_table.h"
#include "core/value.h"
#include "gamedata/game_header.h"
#include "world/error_report.h"
#include "world/instance.h"
#include "world/run_room.h"
#include "world/script.h"
#include "world/script_object.h"
#include "vm/js_runtime.h"
#include "app/main_loop.h"
#include "app/startup.h"
#include "tests/support/built_game.h"

namespace {

GameDescription SmallGame(bool objectRuntime) {
  GameDescription g;
  g.header.gameName = "jsstart";
  g.header.width = 64;
  g.header.height = 64;
  g.header.infoFlags = objectRuntime ? uint32_t(INFO_OBJECT_RUNTIME) : 0u;
  RoomDescription room;
  room.name = "rStart";
  room.width = 64;
  room.height = 64;
  g.rooms = {room};
  return g;
}

// A built-in that answers the argument count it was given.
void ReportArgc(RValue* result, CInstance*, CInstance*, int32_t argc, RValue*) {
  ValueMakeReal(result, argc);
}

std::string ErrorText() {
  const char* t = ValueGetString(&ErrorLast);
  return t ? t : "";
}

int32_t GlobalKind(const char* name) {
  RValue v;
  JS_GetProperty(GlobalObject_Get(), &v, name);
  return ValueKind(&v);
}

}  // namespace

// The flagged game first, then a plain one in the next pass: the second must not inherit the first's
// globals or its object-runtime rules.
TEST(JsStartup, GlobalsOnlyForAGameWithTheObjectRuntimeFlag) {
  JS_InstallRunnerHooks();
  for (bool flagged : {true, false}) {
    SCOPED_TRACE(flagged ? "flag set" : "flag clear");
    std::string error;
    ASSERT_TRUE(BuiltGame_Start(SmallGame(flagged), &error)) << error;
    EXPECT_EQ(g_GameHeader.objectRuntime, flagged);
    EXPECT_EQ(ScriptObject_ObjectRuntime(), flagged);
    for (const char* name : {"Math", "JSON", "Array", "Object", "String", "kq", "resource"})
      EXPECT_EQ(GlobalKind(name), flagged ? VALUE_OBJECT : VALUE_UNSET) << name;
    EXPECT_EQ(GlobalKind("NaN"), flagged ? VALUE_REAL : VALUE_UNSET);
    if (flagged) {
      EXPECT_EQ(g_JS.global, GlobalObject_Get());
    }
    // The operator names are in the table for every game, before any chunk is read.
    for (const char* name : {"@@new@@", "@@typeof@@", "@@try_hook@@", "@@NewObject@@"}) {
      int32_t index;
      EXPECT_TRUE(Function_Find(name, &index)) << name;
    }
    BuiltGame_Stop();
  }
  Runner_SetObjectRuntimeHooks(nullptr);
}

namespace {

RValue Prop(ZVObjectBase* o, const char* name) {
  RValue v;
  JS_GetPropertyValue(o, &v, name);
  return v;
}

}  // namespace

// The built-in object and the asset names of a flagged game: every built-in function as a function
// object of its registered length, the constants but "global", the global built-in variables as
// accessors, and "resource" where a sprite outranks an object of the same name.
TEST(JsStartup, BuiltinObjectAndResourceNames) {
  JS_InstallRunnerHooks();
  GameDescription g = SmallGame(true);
  ObjectDescription object;
  object.name = "thing";
  g.objects = {object};
  SpriteDescription first, second;
  first.name = "sHero";
  second.name = "thing";
  g.sprites = {first, second};
  std::string error;
  ASSERT_TRUE(BuiltGame_Start(g, &error)) << error;
  ZVObjectBase* global = GlobalObject_Get();
  RValue kqValue = Prop(global, "kq");
  ASSERT_EQ(ValueKind(&kqValue), VALUE_OBJECT);
  ZVObjectBase* kq = static_cast<ZVObjectBase*>(kqValue.obj);
  EXPECT_EQ(kq, g_JS.builtins);
  EXPECT_EQ(kq->Prototype(), nullptr);
  EXPECT_EQ(global->Prototype(), nullptr);
  EXPECT_EQ(JS_ScopeOuter(global), kq);
  EXPECT_EQ(JS_ScopeOuter(kq), nullptr);
  RValue self = Prop(global, "global");
  EXPECT_EQ(self.obj, global);

  // Functions: the last entry of a name is the one kept; its length is the registered count.
  std::map<std::string, int32_t> lengths;
  for (int32_t i = 0; i < Function_Count(); i++) {
    FunctionEntry* e = nullptr;
    int32_t argc = 0;
    Function_GetEntry(i, &e, nullptr, &argc, nullptr);
    lengths[e->name] = argc;
  }
  ASSERT_GT(lengths.size(), 100u);
  EXPECT_EQ(lengths.count("@@typeof@@"), 1u);
  bool variableCount = false;
  for (auto& [name, argc] : lengths) {
    RValue f;
    JS_GetOwnProperty(kq, &f, name.c_str());
    ASSERT_TRUE(JS_IsCallable(&f)) << name;
    EXPECT_EQ(f.flags, 1u) << name;
    RValue length = Prop(static_cast<ZVObjectBase*>(f.obj), "length");
    EXPECT_EQ(ValueToReal(&length), argc) << name;
    variableCount |= argc == -1;
  }
  EXPECT_TRUE(variableCount);
  // Called through its function value, through the gate: a missing argument reads as undefined.
  RValue typeOf = Prop(kq, "@@typeof@@"), result, one;
  ValueSetUndefined(&result);
  ValueMakeReal(&one, 1);
  EXPECT_EQ(JS_Call(kq, &result, &typeOf, 1, &one), JS_OK);
  EXPECT_STREQ(ValueGetString(&result), "number");
  EXPECT_EQ(JS_Call(kq, &result, &typeOf, 0, nullptr), JS_OK);
  EXPECT_STREQ(ValueGetString(&result), "undefined");
  ValueRelease(&result);
  // The count a built-in gets is the call's own, whatever count it was entered with, through the
  // built-in object's function and through one a global read makes of it alike.
  Function_Add("t_report_argc", ReportArgc, 3, false);
  RValue viaGlobal;
  ASSERT_TRUE(Script_FunctionReference("t_report_argc", &viaGlobal));
  RValue viaKq = Prop(kq, "layer_get_id_at_depth");
  RValue four[4];
  for (RValue& v : four) ValueMakeReal(&v, 1);
  for (int32_t argc : {0, 1, 3, 4}) {
    EXPECT_EQ(JS_Call(kq, &result, &viaGlobal, argc, argc ? four : nullptr), JS_OK);
    EXPECT_EQ(ValueToReal(&result), argc);
  }
  ValueRelease(&viaGlobal);
  // layer_get_id_at_depth (entered with 1) refuses a call without its argument in its own words.
  ValueFree(&ErrorLast);
  EXPECT_EQ(JS_Call(kq, &result, &viaKq, 0, nullptr), JS_OK);
  EXPECT_NE(ErrorText().find("layer_get_id_at_depth() - takes a single argument"), std::string::npos)
      << ErrorText();
  // shader_reset is entered with 1 and takes none: called without one it resets quietly.
  RValue reset = Prop(kq, "shader_reset");
  RValue resetLength = Prop(static_cast<ZVObjectBase*>(reset.obj), "length");
  EXPECT_EQ(ValueToReal(&resetLength), 1);
  ValueFree(&ErrorLast);
  EXPECT_EQ(JS_Call(kq, &result, &reset, 0, nullptr), JS_OK);
  EXPECT_EQ(ErrorText(), "");
  ValueRelease(&result);

  // Constants, and the name a lookup misses.
  RValue red = Prop(kq, "c_red");
  EXPECT_EQ(ValueToReal(&red), 255);
  RValue none;
  JS_GetOwnProperty(kq, &none, "global");
  EXPECT_EQ(ValueKind(&none), VALUE_UNSET);
  JS_GetOwnProperty(kq, &none, "x");  // an instance variable stays off the built-in object
  EXPECT_EQ(ValueKind(&none), VALUE_UNSET);

  // A global built-in variable reads and writes the runner's state.
  RValue room = Prop(kq, "room");
  EXPECT_EQ(ValueKind(&room), VALUE_REAL);
  EXPECT_EQ(ValueToReal(&room), 0);
  RValue score;
  ValueMakeReal(&score, 42);
  JS_PutProperty(kq, &score, "score", false);
  RValue read = Prop(kq, "score");
  EXPECT_EQ(ValueToReal(&read), 42);
  RValue accessor;
  JS_GetOwnProperty(kq, &accessor, "room");
  EXPECT_TRUE(JS_IsAccessorPair(&accessor));
  EXPECT_TRUE(BuiltinVariableIsGlobal("room"));
  EXPECT_FALSE(BuiltinVariableIsGlobal("x"));

  // Asset names.
  RValue resource = Prop(global, "resource");
  ASSERT_EQ(ValueKind(&resource), VALUE_OBJECT);
  ZVObjectBase* r = static_cast<ZVObjectBase*>(resource.obj);
  struct Name {
    const char* name;
    double index;
  } names[] = {{"thing", 1}, {"sHero", 0}, {"rStart", 0}};
  for (const Name& n : names) {
    RValue v = Prop(r, n.name);
    EXPECT_EQ(ValueKind(&v), VALUE_REAL) << n.name;
    EXPECT_EQ(ValueToReal(&v), n.index) << n.name;
  }
  BuiltGame_Stop();
  Runner_SetObjectRuntimeHooks(nullptr);
}

namespace {

double MathRandom() {
  RValue math = Prop(GlobalObject_Get(), "Math");
  RValue random = Prop(static_cast<ZVObjectBase*>(math.obj), "random"), result;
  ValueSetUndefined(&result);
  EXPECT_EQ(JS_Call(nullptr, &result, &random, 0, nullptr), JS_OK);
  return ValueToReal(&result);
}

void NoWait(int64_t) {}

}  // namespace

// Math.random draws the generator that start-up seeds, so a game that restarts sees its sequence
// again from the start.
TEST(JsStartup, AGameRestartStartsMathRandomsSequenceAgain) {
  JS_InstallRunnerHooks();
  std::string error;
  ASSERT_TRUE(BuiltGame_Start(SmallGame(true), &error)) << error;
  MainLoop_SetWait(NoWait);
  double first = MathRandom(), second = MathRandom();
  EXPECT_NE(first, second);
  MathRandom();
  NewRoom = -200;
  RunFrame();
  EXPECT_EQ(MathRandom(), first);
  EXPECT_EQ(MathRandom(), second);
  MainLoop_SetWait(nullptr);
  BuiltGame_Stop();
  Runner_SetObjectRuntimeHooks(nullptr);
}
