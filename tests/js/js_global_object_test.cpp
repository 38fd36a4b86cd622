// The global object of a byte-code game with the object runtime, started through the runner's own
// start-up: every property set-up gives it reads the same through every path a game's code has
// (member, scoped, global, `in`, getOwnPropertyDescriptor, getOwnPropertyNames) whatever the order in
// which the code first names things; globals never written stay unset beside the standard names; an
// accessor or a value defined on the global scope object is what each path meets. And the property
// attributes that set-up and the standard objects give (array-literal elements, lastIndex, String
// wrappers, lengths and flags), each from code run by the game.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/value.h"
#include "core/variable_names.h"
#include "gamedata/game_header.h"
#include "world/instance.h"
#include "world/script_object.h"
#include "vm/js_runtime.h"
#include "app/startup.h"
#include "tests/js/js_expr_support.h"
#include "tests/support/built_game.h"

namespace {

// A game with the object runtime: object k's create event is code entry create[k], and one instance of
// each object stands in the one room, in order. `code` holds the other entries; `scripts` are
// (script, entry) pairs.
GameDescription ObjectRuntimeGame(const std::vector<std::string>& create, const std::string& code,
                                  const std::vector<std::pair<std::string, std::string>>& scripts = {}) {
  GameDescription g;
  g.header.gameName = "globals";
  g.header.width = 64;
  g.header.height = 64;
  g.header.infoFlags = uint32_t(INFO_OBJECT_RUNTIME);
  RoomDescription room;
  room.name = "rGlobals";
  room.width = 64;
  room.height = 64;
  std::string text = code;
  for (size_t k = 0; k < create.size(); k++) {
    ObjectDescription o;
    o.name = "oProbe" + std::to_string(k);
    o.events = {EventDescription{0, 0, "", "create_" + std::to_string(k)}};
    g.objects.push_back(o);
    InstanceDescription placed;
    placed.object = o.name;
    placed.id = 100001 + int32_t(k);
    room.instances.push_back(placed);
    text += "\n.code create_" + std::to_string(k) + "\n" + create[k] + "        exit.i\n";
  }
  g.rooms = {room};
  g.byteCode = text;
  for (const auto& [name, entry] : scripts) g.scripts.push_back({name, entry});
  return g;
}

// A global of the running game by name (unset when it has none).
RValue Global(const char* name) {
  int32_t slot = GlobalVariableFind(name);
  RValue v;
  v.v64 = 0;
  v.flags = 0;
  v.kind = VALUE_UNSET;
  if (slot >= 0) v = *SlotRef(GlobalObject_Get(), slot);
  return v;
}

ZVObjectBase* ObjectOf(const RValue& v) {
  return ValueKind(&v) == VALUE_OBJECT ? static_cast<ZVObjectBase*>(v.obj) : nullptr;
}

// Element i of an Array object (unset for a hole or a value that is no Array).
RValue Element(const RValue& array, uint32_t i) {
  RValue v;
  v.v64 = 0;
  v.flags = 0;
  v.kind = VALUE_UNSET;
  ZVObjectBase* a = ObjectOf(array);
  if (a && JS_IsArray(a) && i < JS_ArrayLength(a)) v = *JS_ArrayStore(a)->GetSlot(int32_t(i));
  return v;
}

RValue Property(const RValue& object, const char* name) {
  RValue v;
  v.v64 = 0;
  v.flags = 0;
  v.kind = VALUE_UNSET;
  if (ZVObjectBase* o = ObjectOf(object)) JS_GetPropertyValue(o, &v, name);
  return v;
}

// Two reads give the same thing: the same object, the same number (NaN included), both undefined.
bool Same(const RValue& a, const RValue& b) {
  if (ValueKind(&a) == VALUE_REAL && ValueKind(&b) == VALUE_REAL && std::isnan(a.real) && std::isnan(b.real))
    return true;
  return JS_SameValue(&a, &b);
}

std::string Str(const std::string& text) { return "        push.s \"" + text + "\"\n        conv.s.v\n"; }
const char* kGlobalScope = "        call.i @@GlobalScope@@ 0\n";

// Object.<method>(the global scope object, then the arguments given as code): the first argument is
// the global scope object.
std::string ObjectCallOnGlobal(const std::string& method, const std::string& moreArguments, int32_t count) {
  return moreArguments + kGlobalScope +
         "        push.v scoped.Object\n        dup.v 0\n        push.v member." + method +
         "\n        call.v " + std::to_string(count) + "\n";
}

// The properties set-up gives the global object: the typeof of each and its flags (bit 0 enumerable,
// bit 1 configurable, bit 2 writable).
struct SetUpProperty {
  const char* name;
  const char* type;
  uint32_t flags;
};
const SetUpProperty kSetUp[] = {
    {"undefined", "undefined", 0},
    {"NaN", "number", 0},
    {"Infinity", "number", 0},
    {"isNaN", "function", 6},
    {"isFinite", "function", 6},
    {"parseInt", "function", 6},
    {"parseFloat", "function", 6},
    {"decodeURI", "function", 6},
    {"decodeURIComponent", "function", 6},
    {"encodeURI", "function", 6},
    {"encodeURIComponent", "function", 6},
    {"kq", "object", 1},
    {"global", "object", 1},
    {"resource", "object", 1},
    {"Object", "function", 0},
    {"Function", "function", 0},
    {"Array", "function", 0},
    {"String", "function", 0},
    {"Math", "object", 0},
    {"Boolean", "function", 0},
    {"Error", "function", 0},
    {"EvalError", "function", 0},
    {"RangeError", "function", 0},
    {"ReferenceError", "function", 0},
    {"SyntaxError", "function", 0},
    {"TypeError", "function", 0},
    {"URIError", "function", 0},
    {"Number", "function", 0},
    {"JSON", "object", 0},
    {"Date", "function", 0},
    {"RegExp", "function", 0},
};
constexpr int32_t kNeverWritten = 8;  // zz1 to zz8

// Row i of the probe: an Array of [member read, scoped read, global read, `name in global`,
// getOwnPropertyDescriptor(global, name)], stored in global row_i.
std::string ProbeRow(size_t i, const std::string& name) {
  const std::string n = std::to_string(i);
  std::string code;
  // @@NewArray@@'s first argument is pushed last.
  code += ObjectCallOnGlobal("getOwnPropertyDescriptor", Str(name), 2);
  code += Str(name) + kGlobalScope + "        set.v.v mode=11\n        bt in_" + n +
          "\n        push.b 0\n        b in_done_" + n + "\nin_" + n + ":\n        push.b 1\nin_done_" + n +
          ":\n        conv.b.v\n";
  code += "        push.v global." + name + "\n";
  code += "        push.v scoped." + name + "\n";
  code += std::string(kGlobalScope) + "        push.v member." + name + "\n";
  code += "        call.i @@NewArray@@ 5\n        pop.v.v global.row_" + n + "\n";
  return code;
}

// The typeof of never-written global zzK, read as a global and along the scope chain.
std::string NeverWrittenTypes(int32_t k) {
  const std::string n = std::to_string(k);
  return "        push.v scoped.zz" + n + "\n        call.i @@typeof@@ 1\n        push.v global.zz" + n +
         "\n        call.i @@typeof@@ 1\n        call.i @@NewArray@@ 2\n        pop.v.v global.zt_" + n +
         "\n";
}

// The probe in two variable layouts. "globals first": the never-written globals and a few instance
// variables come first, then each name is first met as a global. "members first": every standard
// name is first met as a member of the global scope object, with other globals before it and the
// never-written ones last. The game-data builder numbers the variables in order of first use.
std::string Probe(bool membersFirst) {
  std::string code;
  if (membersFirst) {
    for (int32_t i = 0; i < 5; i++)
      code += "        push.i.e " + std::to_string(i) + "\n        conv.i.v\n        pop.v.v global.before_" +
              std::to_string(i) + "\n";
    for (const SetUpProperty& p : kSetUp)
      code += std::string(kGlobalScope) + "        push.v member." + p.name + "\n        popz.v\n";
  } else {
    for (int32_t k = 1; k <= kNeverWritten; k++) code += NeverWrittenTypes(k);
    for (int32_t i = 0; i < 3; i++)
      code += "        push.i.e 1\n        conv.i.v\n        pop.v.v self.mine_" + std::to_string(i) + "\n";
  }
  for (size_t i = 0; i < std::size(kSetUp); i++) code += ProbeRow(i, kSetUp[i].name);
  code += ObjectCallOnGlobal("getOwnPropertyNames", "", 1) + "        pop.v.v global.names\n";
  if (membersFirst)
    for (int32_t k = 1; k <= kNeverWritten; k++) code += NeverWrittenTypes(k);
  return code;
}

class JsGlobalObject : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { JS_InstallRunnerHooks(); }
  void TearDown() override {
    BuiltGame_Stop();
    Runner_SetObjectRuntimeHooks(nullptr);
  }
};

// Every set-up property reads as the same value through the member, scoped and global paths, is `in`
// the global object, has a descriptor of that value and its flags, and is among getOwnPropertyNames;
// the globals the code never writes read as undefined through both paths, are not `in` it and have no
// descriptor. (The global object kept "undefined", "NaN" and "Infinity" in one store and everything
// else in another, and a property could take the slot of a global never written.)
TEST_P(JsGlobalObject, EverySetUpPropertyReadsAlikeThroughEveryPath) {
  std::string error;
  ASSERT_TRUE(BuiltGame_Start(ObjectRuntimeGame({Probe(GetParam())}, ""), &error)) << error;
  ZVObjectBase* global = GlobalObject_Get();
  RValue names = Global("names");
  ASSERT_TRUE(JS_IsArray(ObjectOf(names)));
  auto listed = [&](const char* name) {
    for (uint32_t i = 0; i < JS_ArrayLength(ObjectOf(names)); i++) {
      RValue e = Element(names, i);
      if (ValueKind(&e) == VALUE_STRING && std::string(ValueGetString(&e)) == name) return true;
    }
    return false;
  };
  for (size_t i = 0; i < std::size(kSetUp); i++) {
    const SetUpProperty& p = kSetUp[i];
    SCOPED_TRACE(p.name);
    RValue row = Global(("row_" + std::to_string(i)).c_str());
    ASSERT_TRUE(JS_IsArray(ObjectOf(row)));
    RValue member = Element(row, 0), scoped = Element(row, 1), asGlobal = Element(row, 2);
    EXPECT_STREQ(JS_TypeOf(&member), p.type);
    EXPECT_TRUE(Same(member, scoped)) << JsShowValue(member) << " / " << JsShowValue(scoped);
    EXPECT_TRUE(Same(member, asGlobal)) << JsShowValue(member) << " / " << JsShowValue(asGlobal);
    RValue in = Element(row, 3);
    EXPECT_EQ(JsShowValue(in), "bool true");
    RValue descriptor = Element(row, 4);
    if (ValueKind(&member) == VALUE_UNDEFINED) {
      // A property whose value is undefined has an undefined descriptor, as an absent one has.
      EXPECT_EQ(ValueKind(&descriptor), VALUE_UNDEFINED);
      EXPECT_TRUE(listed(p.name));
      continue;
    }
    ASSERT_EQ(ValueKind(&descriptor), VALUE_OBJECT) << JsShowValue(descriptor);
    RValue value = Property(descriptor, "value");
    EXPECT_TRUE(Same(member, value)) << JsShowValue(value);
    const char* attributes[3] = {"enumerable", "configurable", "writable"};
    for (uint32_t bit = 0; bit < 3; bit++) {
      RValue flag = Property(descriptor, attributes[bit]);
      EXPECT_EQ(JsShowValue(flag), (p.flags >> bit) & 1 ? "bool true" : "bool false") << attributes[bit];
    }
    EXPECT_TRUE(listed(p.name));
  }
  // The values themselves.
  EXPECT_TRUE(std::isnan(Element(Global("row_1"), 0).real));
  EXPECT_EQ(Element(Global("row_2"), 0).real, INFINITY);
  EXPECT_EQ(ObjectOf(Element(Global("row_11"), 0)), g_JS.builtins);
  EXPECT_EQ(ObjectOf(Element(Global("row_12"), 0)), global);
  EXPECT_EQ(ObjectOf(Element(Global("row_18"), 0)), g_JS.mathObject);

  for (int32_t k = 1; k <= kNeverWritten; k++) {
    const std::string name = "zz" + std::to_string(k);
    SCOPED_TRACE(name);
    RValue types = Global(("zt_" + std::to_string(k)).c_str());
    EXPECT_EQ(JsShowValue(types), R"(["undefined", "undefined"])");
    EXPECT_FALSE(listed(name.c_str()));
    RValue own;
    JS_GetOwnProperty(global, &own, name.c_str());
    EXPECT_EQ(ValueKind(&own), VALUE_UNSET);
  }
}

}  // namespace

namespace {

// Scripts of the accessor and the function-reference cases, each an entry inside one buffer so that
// none of them runs as a top-level script while the game is prepared.
const char* kScripts = R"(
.code scripts_file
        exit.i
.entry cmplog_code args=2
        push.v arg.0
        push.v arg.1
        sub.v.v
        ret.v
.entry getter_code
        push.i.e 42
        conv.i.v
        ret.v
.entry setter_code args=1
        push.v arg.0
        pop.v.v global.seen
        push.i.e 0
        conv.i.v
        ret.v
)";
const std::vector<std::pair<std::string, std::string>> kScriptNames = {
    {"cmplog", "cmplog_code"}, {"getter", "getter_code"}, {"setter", "setter_code"}};

// fn(arguments...) with `this` 0, the function pushed by `function`, the arguments as code (the first
// pushed last), stored in global `into`.
std::string CallInto(const std::string& function, const std::string& arguments, int32_t count,
                     const std::string& into) {
  return arguments + "        push.i.e 0\n        conv.i.v\n" + function + "        call.v " +
         std::to_string(count) + "\n        pop.v.v global." + into + "\n";
}
std::string Int(int32_t v) { return "        push.i.e " + std::to_string(v) + "\n        conv.i.v\n"; }

}  // namespace

// Globals the code never writes, named like a script or a built-in function, are that function through
// the global and the scoped path, and a member of the global scope object written by the code is the
// global of that name. (A global shared its slot of the global object with a standard object's property:
// global.cmplog read isNaN and never ran the script; a member write went to another slot than the
// global read.) A name the global object lacks is looked up on the built-in object next.
TEST_P(JsGlobalObject, GlobalsAndMembersOfTheGlobalObjectAreOneVariable) {
  std::string code;
  if (GetParam())  // the names met as members first
    for (const char* n : {"cmplog", "string_length", "gv", "gw"})
      code += std::string(kGlobalScope) + "        push.v member." + n + "\n        popz.v\n";
  code += CallInto("        push.v global.cmplog\n", Int(2) + Int(7), 2, "r_cmplog");
  code += CallInto("        push.v scoped.cmplog\n", Int(3) + Int(7), 2, "r_cmplog_scoped");
  code += CallInto("        push.v global.string_length\n", Str("abc"), 1, "r_length");
  code += CallInto("        push.v scoped.string_length\n", Str("abcd"), 1, "r_length_scoped");
  // global scope object.gv = 7, then gv as a global and along the scope chain; gw the other way round.
  code += Int(7) + kGlobalScope + "        pop.v.v member.gv\n";
  code +=
      "        push.v global.gv\n        push.v scoped.gv\n        call.i @@NewArray@@ 2\n"
      "        pop.v.v global.r_gv\n";
  code += Int(8) + "        pop.v.v global.gw\n" + kGlobalScope + "        push.v member.gw\n" +
          "        pop.v.v global.r_gw\n";
  // Names the global object lacks are the built-in object's, next on the scope chain: a constant and
  // a global built-in variable (through its accessor).
  code +=
      "        push.v scoped.room\n        push.v scoped.c_red\n        call.i @@NewArray@@ 2\n"
      "        pop.v.v global.r_kq\n";
  std::string error;
  ASSERT_TRUE(BuiltGame_Start(ObjectRuntimeGame({code}, kScripts, kScriptNames), &error)) << error;
  EXPECT_EQ(JsShowValue(Global("r_cmplog")), "5");
  EXPECT_EQ(JsShowValue(Global("r_cmplog_scoped")), "4");
  EXPECT_EQ(JsShowValue(Global("r_length")), "3");
  EXPECT_EQ(JsShowValue(Global("r_length_scoped")), "4");
  EXPECT_EQ(JsShowValue(Global("r_gv")), "[7, 7]");
  EXPECT_EQ(JsShowValue(Global("r_gw")), "8");
  EXPECT_EQ(JsShowValue(Global("r_kq")), "[255, 0]");
}

// An accessor defined on the global scope object answers its getter through the member and the scoped
// read and its setter on the member and the scoped write, while the global read gives the pair itself
// and the global write replaces it; a value property defined there reads back through every path.
TEST_P(JsGlobalObject, PropertiesDefinedOnTheGlobalScopeObject) {
  std::string code;
  if (GetParam())
    for (const char* n : {"acc", "val5"})
      code += "        push.v global." + std::string(n) + "\n        call.i @@typeof@@ 1\n        popz.v\n";
  // Object.defineProperty(global scope, "acc", {"get": getter, "set": setter})
  const std::string accessor = "        push.v scoped.setter\n" + Str("set") +
                               "        push.v scoped.getter\n" + Str("get") +
                               "        call.i @@NewObject@@ 4\n";
  code += ObjectCallOnGlobal("defineProperty", accessor + Str("acc"), 3) + "        popz.v\n";
  code += ObjectCallOnGlobal("defineProperty",
                             Int(5) + Str("value") + "        call.i @@NewObject@@ 2\n" + Str("val5"), 3) +
          "        popz.v\n";
  // Reads: [member, scoped] of acc, and [member, scoped, global] of val5.
  code += "        push.v scoped.acc\n" + std::string(kGlobalScope) + "        push.v member.acc\n" +
          "        call.i @@NewArray@@ 2\n        pop.v.v global.r_acc\n";
  code += "        push.v global.acc\n        pop.v.v global.r_pair\n";
  code += "        push.v global.val5\n        push.v scoped.val5\n" + std::string(kGlobalScope) +
          "        push.v member.val5\n        call.i @@NewArray@@ 3\n        pop.v.v global.r_val5\n";
  // Writes: member, then scoped (each through the setter); then the global write replaces the pair.
  code += Int(5) + kGlobalScope + "        pop.v.v member.acc\n        push.v global.seen\n" +
          "        pop.v.v global.seen_member\n";
  code +=
      Int(6) + "        pop.v.v scoped.acc\n        push.v global.seen\n        pop.v.v global.seen_scoped\n";
  code += Int(9) + "        pop.v.v global.acc\n" + kGlobalScope + "        push.v member.acc\n" +
          "        pop.v.v global.r_replaced\n";
  std::string error;
  ASSERT_TRUE(BuiltGame_Start(ObjectRuntimeGame({code}, kScripts, kScriptNames), &error)) << error;
  EXPECT_EQ(JsShowValue(Global("r_acc")), "[42, 42]");
  RValue pair = Global("r_pair");
  EXPECT_TRUE(JS_IsAccessorPair(&pair)) << JsShowValue(pair);
  EXPECT_EQ(JsShowValue(Global("r_val5")), "[5, 5, 5]");
  EXPECT_EQ(JsShowValue(Global("seen_member")), "5");
  EXPECT_EQ(JsShowValue(Global("seen_scoped")), "6");
  EXPECT_EQ(JsShowValue(Global("r_replaced")), "9");
}

INSTANTIATE_TEST_SUITE_P(Js, JsGlobalObject, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return i.param ? "MembersFirst" : "GlobalsFirst";
                         });

namespace {

// A row's code: statements "NAME = EXPRESSION" (a global), "NAME[KEY] = EXPRESSION" (a keyed store)
// separated by "; ", then the expression whose value the row gives, all in the expression harness's
// syntax compiled as a game's code. Empty, with a failure added, when a piece does not parse.
std::string RowCode(const std::string& row) {
  std::vector<std::string> pieces;
  for (size_t from = 0;;) {
    size_t at = row.find("; ", from);
    pieces.push_back(row.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) break;
    from = at + 2;
  }
  std::string code, error;
  auto expression = [&](const std::string& text) {
    std::string c = JsExpressionCode(text, &error);
    if (c.empty()) ADD_FAILURE() << error;
    return c;
  };
  for (size_t i = 0; i + 1 < pieces.size(); i++) {
    const std::string& p = pieces[i];
    size_t eq = p.find(" = ");
    if (eq == std::string::npos) {
      ADD_FAILURE() << "not a statement: " << p;
      return "";
    }
    std::string target = p.substr(0, eq), value = expression(p.substr(eq + 3));
    size_t bracket = target.find('[');
    if (bracket == std::string::npos) {
      code += value + "        pop.v.v global." + target + "\n";
    } else {
      std::string key = expression(target.substr(bracket + 1, target.size() - bracket - 2));
      code +=
          value + key + "        push.v scoped." + target.substr(0, bracket) + "\n        pop.v.v keyed.k\n";
    }
  }
  return code + expression(pieces.back());
}

// Create event k: the row's code called as script row_k inside a try block, its value (or, when it
// threw, the Array ["thrown", the exception]) stored in global out_k. The catch address is the fixed
// offset of the instruction after exit.i.
std::string RowProbe(size_t k) {
  const std::string n = std::to_string(k);
  return "        push.i.e -1\n        conv.i.v\n        push.i.e 48\n        conv.i.v\n"
         "        call.i @@try_hook@@ 2\n        popz.v\n        call.i row_" +
         n + " 0\n        pop.v.v global.out_" + n +
         "\n        exit.i\n"
         "        call.i @@finish_catch@@ 0\n        popz.v\n" +
         Str("thrown") + "        call.i @@NewArray@@ 2\n        pop.v.v global.out_" + n + "\n";
}

struct AttributeRow {
  std::string code;
  const char* printed;
};

// Runs every row in one game (row k in the create event of the k-th instance) and gives what each
// printed: the value's printed form, or "throws NAME: MESSAGE". `scripts` come first, so script j of
// them has index j; `scriptCode` holds their entries.
std::vector<std::string> RunRows(const std::vector<AttributeRow>& rows,
                                 std::vector<std::pair<std::string, std::string>> scripts = {},
                                 const std::string& scriptCode = "") {
  std::vector<std::string> create;
  std::string code = ".code rows_file\n        exit.i\n" + scriptCode;
  for (size_t k = 0; k < rows.size(); k++) {
    code += ".entry row_code_" + std::to_string(k) + "\n" + RowCode(rows[k].code) + "        ret.v\n";
    scripts.push_back({"row_" + std::to_string(k), "row_code_" + std::to_string(k)});
    create.push_back(RowProbe(k));
  }
  std::string error;
  std::vector<std::string> printed;
  if (!BuiltGame_Start(ObjectRuntimeGame(create, code, scripts), &error)) {
    ADD_FAILURE() << error;
    return printed;
  }
  for (size_t k = 0; k < rows.size(); k++) {
    RValue out = Global(("out_" + std::to_string(k)).c_str());
    RValue first = Element(out, 0);
    if (ValueKind(&first) == VALUE_STRING && std::string(ValueGetString(&first)) == "thrown") {
      RValue e = Element(out, 1), name = Property(e, "name"), message = Property(e, "message");
      printed.push_back("throws " + std::string(ValueGetString(&name) ? ValueGetString(&name) : "") + ": " +
                        (ValueGetString(&message) ? ValueGetString(&message) : ""));
    } else {
      printed.push_back(JsShowValue(out));
    }
  }
  return printed;
}

}  // namespace

// Property attributes from code run by the game: the elements an array literal places and the names
// keys and getOwnPropertyNames list are enumerable (the many-argument constructor's elements are not);
// exec, match and replace write lastIndex as an assignment with the throw flag when they match (a
// frozen RegExp raises TypeError and stays frozen); String wrappers stand for their characters with
// index properties, which keep a value assigned to them, and end a lookup beyond their length at
// themselves, and the String prototype has a
// "length"; the lengths and flags of the standard objects' set-up.
TEST(JsPropertyAttributes, TheFlagsAndLengthsGameCodeSees) {
  JS_InstallRunnerHooks();
  const std::vector<AttributeRow> rows = {
      // Array literals and the name lists.
      {R"(Object.keys([1, 2]))", R"(["0", "1"])"},
      {R"(Object.getOwnPropertyDescriptor([1, 2], "0").enumerable)", "bool true"},
      {R"(Object.getOwnPropertyDescriptor(Object.keys([5]), "0").enumerable)", "bool true"},
      {R"(Object.getOwnPropertyDescriptor(Object.getOwnPropertyNames([5]), "0").enumerable)", "bool true"},
      {R"(Object.keys(new Array(1, 2)))", "[]"},
      // lastIndex: written as an assignment that throws where a match would write a read-only one.
      {R"(t = Object.freeze(/b/); t.exec("abc"))", "throws TypeError: NoMessage"},
      {R"(t = Object.freeze(/x/); u = t.exec("abc"); Object.getOwnPropertyDescriptor(t, "lastIndex").writable)",
       "bool false"},
      {R"(t = Object.freeze(/b/); u = t.test("abc"); Object.isFrozen(t))", "bool true"},
      {R"("abc".match(Object.freeze(/b/)))", "throws TypeError: NoMessage"},
      {R"("abc".replace(Object.freeze(/b/g), "x"))", "throws TypeError: NoMessage"},
      {R"("abc".replace(Object.freeze(/q/), "x"))", R"("abc")"},
      {R"(t = /b/; u = t.exec("abc"); t.lastIndex)", "2"},
      // String wrappers and the String prototype.
      {R"(Object.getOwnPropertyDescriptor(new String("ab"), "1").value)", R"("b")"},
      {R"(Object.getOwnPropertyDescriptor(new String("ab"), "1").enumerable)", "bool true"},
      {R"(Object.getOwnPropertyDescriptor(new String("ab"), "1").writable)", "bool false"},
      {R"(Object.keys(new String("ab")).sort())", R"(["0", "1"])"},
      // An index property is stored undefined with flags 7: a value assigned to it is read instead.
      {R"(t = new String("ab"); t[0] = "z"; t[0])", R"("z")"},
      {R"(String.prototype.length)", "0"},
      {R"(Object.getOwnPropertyDescriptor(String.prototype, "length").writable)", "bool false"},
      {R"(Object.getOwnPropertyDescriptor(String.prototype, "constructor").writable)", "bool false"},
      {R"(Object.getOwnPropertyDescriptor(String, "fromCharCode").writable)", "bool false"},
      {R"(String.prototype.toString())", "throws TypeError: NoMessage"},
      // Lengths and flags.
      {R"(Array.isArray.length)", "0"},
      {R"(Object.getOwnPropertyDescriptor(Array, "isArray").writable)", "bool false"},
      {R"(Array.prototype.join.length)", "0"},
      {R"(Object.prototype.hasOwnProperty.length)", "0"},
      {R"(Object.prototype.propertyIsEnumerable.length)", "0"},
      {R"(Object.prototype.isPrototypeOf.length)", "0"},
      {R"(Object.getOwnPropertyDescriptor(Array.prototype, "constructor").writable)", "bool false"},
      {R"(Object.getOwnPropertyDescriptor(Object.prototype, "constructor").writable)", "bool true"},
      {R"(Object.getOwnPropertyDescriptor(Object, "prototype").writable)", "bool true"},
      {R"(Object.getOwnPropertyDescriptor(Function, "prototype").writable)", "bool true"},
      {R"(Object.getOwnPropertyDescriptor(Array, "prototype").writable)", "bool false"},
      // Last, since it changes the String prototype for the rest of the game: an index at or beyond
      // a wrapper's length ends the lookup there.
      {R"(u = Object.defineProperty(String.prototype, "2", {"value": "p"}); new String("ab")["2"])",
       "undefined"},
      {R"(u = Object.defineProperty(Object.prototype, "3", {"value": "p"}); new String("ab")["3"])",
       "undefined"},
      // A name that is no index is looked up along the prototypes.
      {R"(u = Object.defineProperty(String.prototype, "02", {"value": "p"}); new String("ab")["02"])",
       R"("p")"},
  };
  std::vector<std::string> printed = RunRows(rows);
  ASSERT_EQ(printed.size(), rows.size());
  for (size_t i = 0; i < rows.size(); i++) EXPECT_EQ(printed[i], rows[i].printed) << rows[i].code;
  BuiltGame_Stop();
  Runner_SetObjectRuntimeHooks(nullptr);
}

// A function's "prototype" is the one home of what `new` gives its objects and what instanceof looks
// for: a script function has it as an own property, and replacing it on a script function or on a
// standard constructor changes what both use from then on. (A script function kept its prototype
// object only in a hidden slot: "prototype" read undefined and a new one was ignored.)
TEST(JsPropertyAttributes, AFunctionsPrototypeIsItsPrototypeProperty) {
  JS_InstallRunnerHooks();
  // Script 0 is the constructor (its code returns a value `new` ignores).
  const std::string ctor = R"(F = kq["@@script_ref@@"](100000); )";
  const std::vector<AttributeRow> rows = {
      {ctor + R"(F.prototype.isPrototypeOf(new F()))", "bool true"},
      {ctor + R"([F].indexOf(F.prototype.constructor))", "0"},
      {ctor + R"(Object.getOwnPropertyDescriptor(F, "prototype").writable)", "bool true"},
      {ctor + R"(Object.getOwnPropertyDescriptor(F, "prototype").enumerable)", "bool false"},
      {ctor + R"(P = {"tag": 7}; F["prototype"] = P; P.isPrototypeOf(new F()))", "bool true"},
      {ctor + R"(F["prototype"] = {"tag": 7}; new F().tag)", "7"},
      {ctor + R"(O = new F(); F["prototype"] = {}; O instanceof F)", "bool false"},
      {ctor + R"(F["prototype"] = {}; new F() instanceof F)", "bool true"},
      // No object in "prototype": new gives an object without a prototype, instanceof a TypeError.
      {ctor + R"(u = Object.defineProperty(F, "prototype", {"value": 5}); Object.getPrototypeOf(new F()))",
       "null"},
      {ctor + R"(F["prototype"] = 5; {} instanceof F)",
       "throws TypeError: Left-hand side of instanceof is not an object"},
      // A standard constructor's writable "prototype" (put back at once for the rows after it).
      {R"(P = Function.prototype; Function["prototype"] = {}; t = Math.max instanceof Function; Function["prototype"] = P; t)",
       "bool false"},
      {R"(Math.max instanceof Function)", "bool true"},
  };
  std::vector<std::string> printed =
      RunRows(rows, {{"ctor", "ctor_code"}},
              ".entry ctor_code\n        push.i.e 3\n        conv.i.v\n        ret.v\n");
  ASSERT_EQ(printed.size(), rows.size());
  for (size_t i = 0; i < rows.size(); i++) EXPECT_EQ(printed[i], rows[i].printed) << rows[i].code;
  BuiltGame_Stop();
  Runner_SetObjectRuntimeHooks(nullptr);
}

// Every name of digits is an element of an Array however it is defined: an accessor defined on an
// index is what a read of that element by number or by name meets, the empty name is element 0 for a
// write as for a read, and an index beyond the largest length is a RangeError. (Those definitions went
// to a named property that no element read looks at.)
TEST(JsPropertyAttributes, EveryDigitNameOfAnArrayIsAnElement) {
  JS_InstallRunnerHooks();
  const std::string accessor =
      R"(a = [1, 2]; u = Object.defineProperty(a, "0", {"get": Object.prototype.toString}); )";
  const std::vector<AttributeRow> rows = {
      {accessor + "a[0]", R"("[object Array]")"},
      {accessor + R"(a["0"])", R"("[object Array]")"},
      {accessor + R"([Object.prototype.toString].indexOf(Object.getOwnPropertyDescriptor(a, "0").get))", "0"},
      {accessor + R"(Object.getOwnPropertyNames(a))", R"(["length", "0", "1"])"},
      {R"(a = [1]; a[""] = 5; a)", "[5]"},
      {R"(a = [1]; u = Object.defineProperty(a, "", {"value": 6, "writable": true}); a)", "[6]"},
      {R"(a = [1]; a[""] = 5; Object.getOwnPropertyNames(a))", R"(["length", "0"])"},
      {R"(a = []; Object.defineProperty(a, "99999999999", {"value": 1}))",
       "throws RangeError: Unable to resize array"},
      {R"(a = []; a["99999999999"] = 1; a.length)", "throws RangeError: Unable to resize array"},
      // The attributes asked for stay the element's.
      {R"(a = new Array(1, 2); u = Object.defineProperty(a, "1", {"value": 3, "enumerable": true}); Object.keys(a))",
       R"(["1"])"},
  };
  std::vector<std::string> printed = RunRows(rows);
  ASSERT_EQ(printed.size(), rows.size());
  for (size_t i = 0; i < rows.size(); i++) EXPECT_EQ(printed[i], rows[i].printed) << rows[i].code;
  BuiltGame_Stop();
  Runner_SetObjectRuntimeHooks(nullptr);
}
