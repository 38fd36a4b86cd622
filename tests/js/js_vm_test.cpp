// Exceptions through running byte code: a throw in a called script caught by its caller's try block,
// a finally block that throws again to an outer catch, a native's TypeError caught by script code, and
// a throw that nothing handles. Programs are assembled and run under both loops.
#include <gtest/gtest.h>

#include "core/function_table.h"
#include "core/runtime_error.h"
#include "world/instance.h"
#include "world/script_object.h"
#include "vm/js_runtime.h"
#include "tests/vm/vm_test_support.h"

namespace {

void FailNative(RValue*, CInstance*, CInstance*, int32_t, RValue*) { JS_ThrowTypeError("bad"); }
void ReturnsText(RValue* r, CInstance*, CInstance*, int32_t, RValue*) {
  ValueRelease(r);
  JS_MakeString(r, "abc");
}

class JsByteCode : public ::testing::Test {
 protected:
  void SetUp() override {
    static bool once = [] {
      JS_InstallInterpreterHooks();
      Function_Add("js_fail", FailNative, 0, false);
      return true;
    }();
    (void)once;
    VmTestReset();
    JS_ClearException();
    CreateJsGlobals(ZVObjectBase::Alloc(0, (int32_t)VALUE_UNSET, false));
  }
};

// Offsets are byte addresses: push.i.e, conv, popz and ret are one word; push.s and call.i are two.
const char* kProgram = R"(
.code thrower
        push.s "boom"
        conv.s.v
        call.i @@throw@@ 1
        popz.v
        push.i.e 1
        conv.i.v
        ret.v
.code caught
        push.i.e -1
        conv.i.v
        push.i.e 40
        conv.i.v
        call.i @@try_hook@@ 2
        popz.v
        call.i thrower 0
        ret.v
        call.i @@finish_catch@@ 0
        popz.v
        ret.v
.code rethrown
        push.i.e -1
        conv.i.v
        push.i.e 108
        conv.i.v
        call.i @@try_hook@@ 2
        popz.v
        push.i.e 68
        conv.i.v
        push.i.e -1
        conv.i.v
        call.i @@try_hook@@ 2
        popz.v
        call.i thrower 0
        ret.v
        push.s "finally ran"
        conv.s.v
        call.i vm_record 1
        popz.v
        popz.v
        call.i @@finish_finally@@ 0
        ret.v
        call.i @@finish_catch@@ 0
        popz.v
        ret.v
.code native
        push.i.e -1
        conv.i.v
        push.i.e 40
        conv.i.v
        call.i @@try_hook@@ 2
        popz.v
        call.i js_fail 0
        ret.v
        call.i @@finish_catch@@ 0
        popz.v
        ret.v
)";

TEST_F(JsByteCode, ThrowInCalleeCaughtByCaller) {
  VmProgram p(kProgram);
  ASSERT_TRUE(p.Ok()) << p.Error();
  ASSERT_EQ(p.Prepare(), "");
  VmResult r = VmRunBoth(p, "caught");
  EXPECT_EQ(r.Text(), "string \"boom\"");
  EXPECT_FALSE(JS_ExceptionPending());
  EXPECT_FALSE(JS_ExceptionInFlight());  // finished by the catch
}

TEST_F(JsByteCode, FinallyThrowsAgainToTheOuterCatch) {
  VmProgram p(kProgram);
  ASSERT_TRUE(p.Ok()) << p.Error();
  VmResult r = VmRunBoth(p, "rethrown", {}, [] { VmRecorded().clear(); });
  EXPECT_EQ(r.Text(), "string \"boom\"");
  EXPECT_EQ(VmRecorded(), std::vector<std::string>{"string \"finally ran\""});
}

TEST_F(JsByteCode, NativeErrorCaughtByScript) {
  VmProgram p(kProgram);
  ASSERT_TRUE(p.Ok()) << p.Error();
  RValue result;
  ValueSetUndefined(&result);
  VMExec(p.Code("native"), VmSelf(), VmSelf(), &result, nullptr, 0, nullptr);
  ASSERT_EQ(ValueKind(&result), VALUE_OBJECT);
  RValue msg;
  ValueSetUndefined(&msg);
  JS_GetPropertyValue(static_cast<ZVObjectBase*>(result.obj), &msg, "message");
  EXPECT_STREQ(ValueGetString(&msg), "bad");
  ValueRelease(&msg);
  ValueRelease(&result);
}

TEST_F(JsByteCode, UnhandledThrowIsFatal) {
  VmProgram p(kProgram);
  ASSERT_TRUE(p.Ok()) << p.Error();
  VmResult r = VmRunBoth(p, "thrower");
  ASSERT_EQ(r.errors.size(), 1u) << r.Text();
  EXPECT_EQ(r.errors[0], "Unable to find a handler for exception boom\nNO CALLSTACK\n");
  EXPECT_FALSE(JS_ExceptionPending());
}

TEST_F(JsByteCode, HandlerAddressesAreChecked) {
  VmProgram p(R"(
.code bad
        push.i.e -1
        conv.i.v
        push.i.e 6
        conv.i.v
        call.i @@try_hook@@ 2
        popz.v
        exit.i
)");
  ASSERT_TRUE(p.Ok()) << p.Error();
  EXPECT_NE(p.Prepare().find("handler address does not start at an instruction"), std::string::npos);
  VmProgram q(R"(
.code computed
        push.v arg.0
        push.i.e -1
        conv.i.v
        call.i @@try_hook@@ 2
        popz.v
        exit.i
)");
  ASSERT_TRUE(q.Ok()) << q.Error();
  EXPECT_NE(q.Prepare().find("must be constants"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(JsByteCode, ScriptFunctionsPadTheirArguments) {
  VmProgram p(R"(
.code three args=3
        push.v arg.2
        call.i @@typeof@@ 1
        ret.v
.code make
        push.i 100000
        conv.i.v
        call.i @@script_ref@@ 1
        ret.v
)");
  ASSERT_TRUE(p.Ok()) << p.Error();
  RValue fn;
  ValueSetUndefined(&fn);
  VMExec(p.Code("make"), VmSelf(), VmSelf(), &fn, nullptr, 0, nullptr);
  ASSERT_TRUE(JS_IsCallable(&fn));
  RValue len;
  JS_GetProperty(static_cast<ZVObjectBase*>(fn.obj), &len, "length");
  EXPECT_EQ(VmDescribe(len), "real 3");
  RValue one, result;
  ValueMakeReal(&one, 1);
  ValueSetUndefined(&result);
  // Called with one argument: argument 2 reads undefined.
  EXPECT_EQ(JS_Call(nullptr, &result, &fn, 1, &one), JS_OK);
  EXPECT_EQ(VmDescribe(result), "string \"undefined\"");
  ValueRelease(&result);
  // Constructing gives a new object whose prototype is the function's prototype object.
  EXPECT_EQ(JS_Construct(&result, &fn, 0, nullptr), JS_OK);
  ASSERT_EQ(ValueKind(&result), VALUE_OBJECT);
  EXPECT_STREQ(static_cast<ZVObjectBase*>(result.obj)->Prototype()->className, "FunctionPrototype");
  EXPECT_EQ(JS_HasInstance(static_cast<ZVObjectBase*>(fn.obj), &result), 1);
  ValueRelease(&result);
}

}  // namespace

namespace {

TEST_F(JsByteCode, OperatorBuiltins) {
  VmProgram p(R"(
.code obj
        push.i.e 2
        conv.i.v
        push.s "a"
        conv.s.v
        push.i.e 1
        conv.i.v
        push.s "a"
        conv.s.v
        call.i @@NewObject@@ 4
        ret.v
.code kind
        call.i @@Null@@ 0
        call.i @@typeof@@ 1
        ret.v
.code arr
        push.s "x"
        conv.s.v
        push.i.e 7
        conv.i.v
        call.i @@NewArray@@ 2
        call.i @@typeof@@ 1
        ret.v
)");
  ASSERT_TRUE(p.Ok()) << p.Error();
  RValue o;
  ValueSetUndefined(&o);
  VMExec(p.Code("obj"), VmSelf(), VmSelf(), &o, nullptr, 0, nullptr);
  ASSERT_EQ(ValueKind(&o), VALUE_OBJECT);
  RValue a;
  JS_GetOwnProperty(static_cast<ZVObjectBase*>(o.obj), &a, "a");
  EXPECT_EQ(VmDescribe(a), "real 2");  // the pairs ("a", 1), ("a", 2): one property
  EXPECT_EQ(a.flags, 7u);
  EXPECT_EQ(VmRunBoth(p, "kind").Text(), "string \"object\"");
  EXPECT_EQ(VmRunBoth(p, "arr").Text(), "string \"object\"");
}

}  // namespace

namespace {

// set kinds 7 to 15 on two values: the answer as a real (conv of the 4-byte result is not needed:
// branch on it and return a constant).
std::string Compare(int kind, const RValue& left, const RValue& right) {
  std::string text = ".code cmp args=2\n push.v arg.0\n push.v arg.1\n set.v.v mode=" + std::to_string(kind) +
                     "\n bt yes\n push.i.e 0\n conv.i.v\n ret.v\nyes: push.i.e 1\n conv.i.v\n ret.v\n";
  VmProgram p(text);
  EXPECT_TRUE(p.Ok()) << p.Error();
  EXPECT_EQ(p.Prepare(), "");
  VmResult r = VmRunBoth(p, "cmp", {left, right});
  std::string out = r.value == "real 1" ? "true" : r.value == "real 0" ? "false" : r.value;
  for (const std::string& e : r.errors) out += " [" + e + "]";
  return out;
}

RValue S(const char* t) {
  RValue v;
  JS_MakeString(&v, t);
  return v;
}
RValue N(double d) {
  RValue v;
  ValueMakeReal(&v, d);
  return v;
}

TEST_F(JsByteCode, ObjectRuntimeComparisons) {
  RValue undef, null, t;
  ValueSetUndefined(&undef);
  null.v64 = 0;
  null.flags = 0;
  null.kind = VALUE_NULL;
  ValueMakeBool(&t, true);
  EXPECT_EQ(Compare(7, S("10"), S("9")), "true");  // texts: "1" before "9"
  EXPECT_EQ(Compare(7, S("10"), N(9)), "false");   // numbers
  EXPECT_EQ(Compare(9, N(NAN), N(1)), "false");
  EXPECT_EQ(Compare(10, undef, N(0)), "false");
  EXPECT_EQ(Compare(8, N(2), N(1)), "true");
  EXPECT_EQ(Compare(12, undef, null), "true");
  EXPECT_EQ(Compare(14, undef, null), "false");
  EXPECT_EQ(Compare(14, N(1), t), "true");
  EXPECT_EQ(Compare(13, S("1"), N(1)), "false");
  EXPECT_EQ(Compare(15, S("1"), N(1)), "true");
  ZVObjectBase* o = JS_NewPlainObjectRaw();
  RValue one = N(1), ov;
  JS_PutProperty(o, &one, "x", false);
  ValueMakeObject(&ov, o);
  EXPECT_EQ(Compare(11, S("x"), ov), "true");
  EXPECT_EQ(Compare(11, S("y"), ov), "false");
  // A TypeError with no try block: the fatal report, and the answer 0.
  EXPECT_EQ(
      Compare(11, S("x"), N(1)),
      "false [Unable to find a handler for exception TypeError: right-hand side of in operator must be an "
      "object\n\n]");
}

// Fills the native stack below the caller with zero bytes, which read as the real 0: a comparison that
// took its operands from memory no one wrote would see two numbers there.
__attribute__((noinline)) void ZeroStackBelow() {
  volatile uint8_t area[64 * 1024];
  for (size_t i = 0; i < sizeof area; i++) area[i] = 0;
}

// An operand type that names no stack item (none, or a number no type has) reads as an unset value:
// the comparison takes nothing off the stack and raises its ReferenceError.
TEST_F(JsByteCode, ObjectRuntimeComparisonOfOperandsWithoutItems) {
  for (const char* word : {"0x15880900", "0x15fe0900", "0x15880c00"}) {
    std::string text = std::string(".code cmp\n .word ") + word +
                       "\n bt yes\n push.i.e 0\n conv.i.v\n ret.v\nyes: push.i.e 1\n conv.i.v\n ret.v\n";
    VmProgram p(text);
    ASSERT_TRUE(p.Ok()) << p.Error();
    ASSERT_EQ(p.Prepare(), "");
    ZeroStackBelow();
    VmResult r = VmRunBoth(p, "cmp");
    EXPECT_EQ(r.value, "real 0") << word;
    ASSERT_EQ(r.errors.size(), 1u) << word;
    EXPECT_NE(r.errors[0].find("ReferenceError: could not find"), std::string::npos) << r.errors[0];
  }
}

}  // namespace

namespace {

// One add or sub instruction on the object runtime's rules (so an unset argument reaches it): the
// value it leaves, or the fatal report when it threw (what follows a fatal report is never used).
std::string Arith(const std::string& op, const RValue& left, const RValue& right) {
  std::string text = ".code f args=2\n push.v arg.0\n push.v arg.1\n " + op + "\n ret.v\n";
  VmProgram p(text);
  EXPECT_TRUE(p.Ok()) << p.Error();
  EXPECT_EQ(p.Prepare(), "");
  ScriptObject_SetObjectRuntime(true);
  VmResult r = VmRunBoth(p, "f", {left, right});
  ScriptObject_SetObjectRuntime(false);
  if (r.errors.empty()) return r.value;
  std::string out;
  for (const std::string& e : r.errors) out += "[" + e + "]";
  return out;
}

TEST_F(JsByteCode, ObjectRuntimeAddAndSub) {
  RValue undef, null, t, unset;
  ValueSetUndefined(&undef);
  null.v64 = 0;
  null.flags = 0;
  null.kind = VALUE_NULL;
  ValueMakeBool(&t, true);
  unset.v64 = 0;
  unset.flags = 0;
  unset.kind = VALUE_UNSET;
  RValue plain;
  ValueMakeObject(&plain, JS_NewPlainObjectRaw());
  // An object whose valueOf throws: the conversion's own exception, not reported a second time.
  ZVObjectBase* thrower = JS_NewPlainObjectRaw();
  RValue fn;
  ValueMakeObject(&fn, JS_NewNativeFunction(FailNative, 0, false));
  JS_PutProperty(thrower, &fn, "valueOf", false);
  RValue throwing;
  ValueMakeObject(&throwing, thrower);
  const std::string fatal = "[Unable to find a handler for exception ";
  struct Case {
    const char* op;
    RValue left, right;
    std::string want;
  } cases[] = {
      {"add.v.v mode=1", S("1"), N(2), "string \"12\""},
      {"add.v.v mode=1", N(1), N(2), "real 3"},
      {"add.v.v mode=1", t, N(1), "real 2"},
      {"add.v.v mode=1", undef, N(1), "real nan"},
      {"add.v.v mode=1", null, N(1), "real 1"},
      {"add.v.v mode=1", plain, S("!"), "string \"[object Object]!\""},
      {"add.v.v mode=1", N(1), throwing, fatal + "TypeError: bad\n\n]"},
      {"add.v.v mode=1", unset, N(1),
       fatal + "ReferenceError: could not find variable before '+' operator\n\n]"},
      {"add.v.v mode=2", S("1"), N(2), "real 3"},
      {"add.v.v mode=2", N(1), unset, fatal + "ReferenceError: could not find variable after '+'\n\n]"},
      {"sub.v.v mode=1", S("5"), N(2), "real 3"},
      {"sub.v.v mode=1", plain, N(1), "real nan"},
      {"sub.v.v mode=1", S("x"), throwing, fatal + "TypeError: bad\n\n]"},
  };
  for (const Case& c : cases) EXPECT_EQ(Arith(c.op, c.left, c.right), c.want) << c.op << " -> " << c.want;
  // Typed items too: the answer is a value, never a 4-byte int32.
  VmProgram p(".code g\n push.i 2147483647\n push.i.e 1\n add.i.i mode=1\n ret.v\n");
  ASSERT_TRUE(p.Ok()) << p.Error();
  ASSERT_EQ(p.Prepare(), "");
  EXPECT_EQ(VmRunBoth(p, "g").Text(), "real 2147483648");
}

// conv's object-runtime modes: mode 1 a 4-byte truth (branched on), mode 2 a number value.
TEST_F(JsByteCode, ObjectRuntimeConv) {
  VmProgram p(R"(
.code truth args=1
        push.v arg.0
        conv.v.b mode=1
        bt yes
        push.i.e 0
        conv.i.v
        ret.v
yes:    push.i.e 1
        conv.i.v
        ret.v
.code number args=1
        push.v arg.0
        conv.v.i mode=2
        ret.v
.code emptytext
        push.s ""
        conv.s.b mode=1
        bt yes2
        push.i.e 0
        conv.i.v
        ret.v
yes2:   push.i.e 1
        conv.i.v
        ret.v
)");
  ASSERT_TRUE(p.Ok()) << p.Error();
  ASSERT_EQ(p.Prepare(), "");
  // valueOf answering an object falls through to toString.
  ZVObjectBase* o = JS_NewPlainObjectRaw();
  RValue fn, obj;
  ValueMakeObject(&fn, JS_NewNativeFunction(ReturnsText, 0, false));
  JS_PutProperty(o, &fn, "toString", false);
  ValueMakeObject(&obj, o);
  RValue plain, unset;
  ValueMakeObject(&plain, JS_NewPlainObjectRaw());
  unset.v64 = 0;
  unset.flags = 0;
  unset.kind = VALUE_UNSET;
  ScriptObject_SetObjectRuntime(true);
  EXPECT_EQ(VmRunBoth(p, "truth", {S("")}).Text(), "real 0");
  EXPECT_EQ(VmRunBoth(p, "truth", {plain}).Text(), "real 1");
  EXPECT_EQ(VmRunBoth(p, "truth", {N(NAN)}).Text(), "real 0");
  EXPECT_EQ(VmRunBoth(p, "emptytext").Text(), "real 0");
  EXPECT_EQ(VmRunBoth(p, "number", {S("0x10")}).Text(), "real 16");
  EXPECT_EQ(VmRunBoth(p, "number", {S(" 1.5 ")}).Text(), "real 1.5");
  EXPECT_EQ(VmRunBoth(p, "number", {obj}).Text(), "real nan");
  VmResult r = VmRunBoth(p, "number", {unset});
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_EQ(r.errors[0],
            "Unable to find a handler for exception ReferenceError: could not find lhs variable on conv\n\n");
  r = VmRunBoth(p, "truth", {unset});
  ASSERT_EQ(r.errors.size(), 1u);
  ScriptObject_SetObjectRuntime(false);
}

}  // namespace

namespace {

// One-operand forms: neg and not on one argument, the answer as a value (a truth comes back as 0/1).
std::string Unary(const std::string& op, const RValue& operand) {
  bool truth = op.find("not") == 0 && op.find("mode=1") != std::string::npos;
  std::string text = ".code f args=1\n push.v arg.0\n " + op + "\n";
  text +=
      truth ? " bt yes\n push.i.e 0\n conv.i.v\n ret.v\nyes: push.i.e 1\n conv.i.v\n ret.v\n" : " ret.v\n";
  VmProgram p(text);
  EXPECT_TRUE(p.Ok()) << p.Error();
  EXPECT_EQ(p.Prepare(), "");
  ScriptObject_SetObjectRuntime(true);
  VmResult r = VmRunBoth(p, "f", {operand});
  ScriptObject_SetObjectRuntime(false);
  if (r.errors.empty()) return r.value;
  std::string out;
  for (const std::string& e : r.errors) out += "[" + e + "]";
  return out;
}

// mul, div, mod, the bitwise members and shifts, neg and not on the object runtime's rules: numbers
// through ToNumber / ToInt32 / ToUint32, the remainder's special cases, the unsigned shift, and the
// ReferenceError of a missing operand.
TEST_F(JsByteCode, ObjectRuntimeNumericOperators) {
  RValue unset, t, undef;
  unset.v64 = 0;
  unset.flags = 0;
  unset.kind = VALUE_UNSET;
  ValueMakeBool(&t, true);
  ValueSetUndefined(&undef);
  const std::string fatal = "[Unable to find a handler for exception ";
  struct Case {
    const char* op;
    RValue left, right;
    std::string want;
  } cases[] = {
      {"mul.v.v mode=1", S("ab"), N(3), "real nan"},
      {"mul.v.v mode=1", S("4"), N(2.5), "real 10"},
      {"mul.v.v mode=1", unset, N(1), fatal + "ReferenceError: could not find lhs variable on multiply\n\n]"},
      {"div.v.v mode=1", N(1), N(0), "real inf"},
      {"div.v.v mode=1", S("6"), S("3"), "real 2"},
      {"div.v.v mode=1", N(1), unset, fatal + "ReferenceError: could not find lhs variable on div\n\n]"},
      {"mod.v.v mode=1", N(5), N(0), "real nan"},
      {"mod.v.v mode=1", N(5), N(INFINITY), "real 5"},
      {"mod.v.v mode=1", N(-0.0), N(5), "real -0"},
      {"mod.v.v mode=1", N(INFINITY), N(2), "real nan"},
      {"mod.v.v mode=1", N(-5.5), N(2), "real -1.5"},
      {"and.v.v mode=1", S("12"), N(10.7), "real 8"},
      {"or.v.v mode=1", N(NAN), N(0), "real 0"},
      {"xor.v.v mode=1", N(5), t, "real 4"},
      {"shl.v.v mode=1", N(1), N(32), "real 1"},
      {"shl.v.v mode=1", N(1), N(31), "real -2147483648"},
      {"shr.v.v mode=1 unsigned", N(-1), N(0), "real 4294967295"},
      {"shr.v.v mode=1 unsigned", N(-8), N(1), "real 2147483644"},
      {"shr.v.v mode=1", N(-1), N(28), "real -1"},
      {"shr.v.v mode=1", N(4294967296.0 + 16), S("2"), "real 4"},
      {"and.v.v mode=1", unset, N(1), fatal + "ReferenceError: could not find variable before '&'\n\n]"},
      {"shr.v.v mode=1", N(1), unset, fatal + "ReferenceError: could not find variable after '>>'\n\n]"},
      {"rem.v.v mode=1", N(7), N(2), "real 3"},  // rem has no object-runtime path
  };
  for (const Case& c : cases) EXPECT_EQ(Arith(c.op, c.left, c.right), c.want) << c.op;
  struct UnaryCase {
    const char* op;
    RValue operand;
    std::string want;
  } unary[] = {
      {"neg.v.v mode=1", S("3"), "real -3"},
      {"neg.v.v mode=1", S("abc"), "real nan"},
      {"neg.v.v mode=1", N(0), "real -0"},
      {"neg.v.v mode=2", S("3"), "real 3"},
      {"neg.v.v mode=1", unset, fatal + "ReferenceError: could not find lhs variable in unary-\n\n]"},
      {"neg.v.v mode=2", unset, fatal + "ReferenceError: could not find lhs variable in unary - #2\n\n]"},
      {"not.v.v mode=1", S("abc"), "real 0"},
      {"not.v.v mode=1", S(""), "real 1"},
      {"not.v.v mode=1", undef, "real 1"},
      {"not.v.v mode=2", N(5), "real -6"},
      {"not.v.v mode=2", S("-1"), "real 0"},
      {"not.v.v mode=2", unset, fatal + "ReferenceError: could not find lhs variable in binary not\n\n]"},
  };
  for (const UnaryCase& c : unary) EXPECT_EQ(Unary(c.op, c.operand), c.want) << c.op;
  // Typed items are read as values too: the answer is a number value.
  VmProgram p(
      ".code g\n push.d 7.5\n push.i.e 2\n mod.i.d mode=1\n ret.v\n.code h\n push.i.e 6\n neg.i.i mode=1\n "
      "ret.v\n");
  ASSERT_TRUE(p.Ok()) << p.Error();
  ASSERT_EQ(p.Prepare(), "");
  EXPECT_EQ(VmRunBoth(p, "g").Text(), "real 1.5");
  EXPECT_EQ(VmRunBoth(p, "h").Text(), "real -6");
}

// A throw inside an operator caught by the code's own try block: the stack the handler resumes from
// is what the preparation pictured (the left operand's string is released once, by the operator).
TEST_F(JsByteCode, OperatorThrowCaughtInTheSameCode) {
  VmProgram p(R"(
.code f args=1
        push.i.e -1
        conv.i.v
        push.i.e 68
        conv.i.v
        call.i @@try_hook@@ 2
        popz.v
        push.s "kept"
        conv.s.v
        push.s "x"
        conv.s.v
        push.v arg.0
        sub.v.v mode=1
        ret.v
        call.i @@finish_catch@@ 0
        popz.v
        push.s "caught"
        conv.s.v
        ret.v
)");
  ASSERT_TRUE(p.Ok()) << p.Error();
  ASSERT_EQ(p.Prepare(), "");
  RValue unset;
  unset.v64 = 0;
  unset.flags = 0;
  unset.kind = VALUE_UNSET;
  ScriptObject_SetObjectRuntime(true);
  EXPECT_EQ(VmRunBoth(p, "f", {unset}).Text(), "string \"caught\"");
  EXPECT_EQ(VmRunBoth(p, "f", {N(1)}).Text(), "real nan");
  ScriptObject_SetObjectRuntime(false);
}

// popz of an unset value raises a ReferenceError that a try block of the same code catches (the
// catch address is 56: push.v is two words).
TEST_F(JsByteCode, PopOfAnUnsetValueThrowsAReferenceError) {
  const char* caught = R"(
        push.i.e -1
        conv.i.v
        push.i.e 56
        conv.i.v
        call.i @@try_hook@@ 2
        popz.v
        push.v arg.0
        popz.v
        push.s "went on"
        conv.s.v
        ret.v
        call.i @@finish_catch@@ 0
        popz.v
        push.v member.FIELD
        ret.v
)";
  std::string program;
  for (const char* field : {"message", "name"}) {
    std::string body = caught;
    body.replace(body.find("FIELD"), 5, field);
    program += std::string(".code ") + field + " args=1\n" + body;
  }
  VmProgram p(program);
  ASSERT_TRUE(p.Ok()) << p.Error();
  ASSERT_EQ(p.Prepare(), "");
  RValue unset;
  unset.v64 = 0;
  unset.flags = 0;
  unset.kind = VALUE_UNSET;
  ScriptObject_SetObjectRuntime(true);
  VmResult message = VmRunBoth(p, "message", {unset});
  EXPECT_EQ(message.Text(), "string \"DoPopNull : Could not find variable\"");
  EXPECT_EQ(VmRunBoth(p, "name", {unset}).Text(), "string \"ReferenceError\"");
  EXPECT_EQ(VmRunBoth(p, "message", {N(1)}).Text(), "string \"went on\"");
  ScriptObject_SetObjectRuntime(false);
  EXPECT_FALSE(JS_ExceptionPending());
}

}  // namespace

namespace {

void ThisName(RValue* r, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  // this.name, then the arguments joined: shows what a call was given.
  ValueRelease(r);
  std::string text;
  if (self) {
    RValue name;
    ValueSetUndefined(&name);
    JS_GetPropertyValue(JS_Self(self), &name, "name");
    if (ValueKind(&name) == VALUE_STRING) text = ValueGetString(&name);
    ValueRelease(&name);
  }
  for (int32_t i = 0; i < argc; i++) text += "," + VmDescribe(args[i]);
  JS_MakeString(r, text.c_str());
}
void RecordSetter(RValue*, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  // Stores twice the value under "seen".
  RValue v;
  ValueMakeReal(&v, argc > 0 && ValueKind(&args[0]) == VALUE_REAL ? 2 * args[0].real : -1);
  JS_PutProperty(JS_Self(self), &v, "seen", false);
}

// Members of object values read and written by name (-9) and by key (-10), the delete form, calls of
// function values with their this, and a with over an instance value.
const char* kMembers = R"(
.code get args=1
        push.v arg.0
        push.v member.x
        ret.v
.code getlength args=1
        push.v arg.0
        push.v member.length
        ret.v
.code keyed args=2
        push.v arg.1
        push.v arg.0
        push.v keyed.k
        ret.v
.code set args=2
        push.v arg.1
        push.v arg.0
        pop.v.v member.x
        push.v arg.0
        push.v member.x
        ret.v
.code setkeyed args=3
        push.v arg.2
        push.v arg.1
        push.v arg.0
        pop.v.v keyed.k
        push.v arg.1
        push.v arg.0
        push.v keyed.k
        ret.v
.code del args=1
        push.v arg.0
        pop.v.~ member.x
        push.v arg.0
        push.v member.x
        call.i vm_record 2
        ret.v
.code call args=3
        push.v arg.2
        push.v arg.1
        push.v arg.0
        call.v 1
        ret.v
.code with args=1
        push.v arg.0
        pushenv end object
body:   call.i @@This@@ 0
        pop.v.v local.r
end:    popenv body
        push.v local.r
        ret.v
)";

TEST_F(JsByteCode, MembersOfObjectValues) {
  VmProgram p(kMembers);
  ASSERT_TRUE(p.Ok()) << p.Error();
  ASSERT_EQ(p.Prepare(), "");
  ScriptObject_SetObjectRuntime(true);
  ZVObjectBase* o = JS_NewPlainObjectRaw();
  RValue one = N(1), ov, name = S("obj");
  JS_PutProperty(o, &one, "x", false);
  JS_PutProperty(o, &name, "name", false);
  ValueMakeObject(&ov, o);
  RValue items[2] = {N(7), S("y")};
  RValue arr;
  JS_NewArrayValue(&arr, 2, items);
  RValue undef;
  ValueSetUndefined(&undef);
  auto run = [&](const char* entry, std::vector<RValue> args) { return VmRunBoth(p, entry, args).Text(); };
  EXPECT_EQ(run("get", {ov}), "real 1");
  EXPECT_EQ(run("getlength", {S("abc")}), "real 3");  // a primitive reads through its wrapper
  EXPECT_EQ(run("getlength", {arr}), "real 2");       // an accessor pair along the prototype chain
  EXPECT_EQ(run("keyed", {arr, N(1)}), "string \"y\"");
  EXPECT_EQ(run("keyed", {arr, S("1")}), "string \"y\"");
  EXPECT_EQ(run("keyed", {arr, S("length")}), "real 2");
  EXPECT_EQ(run("keyed", {ov, S("x")}), "real 1");
  EXPECT_EQ(run("keyed", {S("abc"), N(2)}), "string \"c\"");
  EXPECT_EQ(run("keyed", {ov, S("nothing")}), "undefined");
  EXPECT_NE(run("get", {undef}).find("TypeError: Variable "), std::string::npos);
  EXPECT_NE(run("get", {undef}).find(".x("), std::string::npos);
  EXPECT_EQ(run("set", {ov, N(5)}), "real 5");
  EXPECT_EQ(run("setkeyed", {ov, S("z"), S("zz")}), "string \"zz\"");
  EXPECT_EQ(run("setkeyed", {arr, N(4), N(9)}), "real 9");
  EXPECT_EQ(run("getlength", {arr}), "real 5");
  // A setter along the chain runs with the object as this; a frozen property keeps its value.
  ZVObjectBase* proto = JS_NewPlainObjectRaw();
  RValue pair;
  ValueMakeObject(&pair, JS_NewAccessorPair(nullptr, RecordSetter));
  pair.flags = 6;
  JS_DefineOwnProperty(proto, "x", &pair, false);
  ZVObjectBase* child = JS_NewPlainObjectRaw();
  child->SetPrototype(proto);
  RValue cv;
  ValueMakeObject(&cv, child);
  run("set", {cv, N(4)});
  RValue seen;
  JS_GetOwnProperty(child, &seen, "seen");
  EXPECT_EQ(VmDescribe(seen), "real 8");
  RValue frozen = N(3);
  frozen.flags = 0;
  JS_DefineOwnProperty(child, "k", &frozen, false);
  EXPECT_EQ(run("setkeyed", {cv, S("k"), N(4)}), "real 3");
  // delete answers true and the member reads undefined afterwards (vm_record gets the last push first).
  VmRecorded().clear();
  run("del", {ov});
  EXPECT_EQ(VmRecorded(),
            (std::vector<std::string>{"undefined, bool 1", "undefined, bool 1"}));  // both loops
  ScriptObject_SetObjectRuntime(false);
}

TEST_F(JsByteCode, CallsOfFunctionValuesAndInstanceValues) {
  VmProgram p(kMembers);
  ASSERT_TRUE(p.Ok()) << p.Error();
  ScriptObject_SetObjectRuntime(true);
  RValue fn, ov, name = S("me"), unset;
  ValueMakeObject(&fn, JS_NewNativeFunction(ThisName, 1, false));
  ZVObjectBase* o = JS_NewPlainObjectRaw();
  JS_PutProperty(o, &name, "name", false);
  ValueMakeObject(&ov, o);
  unset.v64 = 0;
  unset.flags = 0;
  unset.kind = VALUE_UNSET;
  // call(f, this, argument)
  EXPECT_EQ(VmRunBoth(p, "call", {fn, ov, N(2)}).Text(), "string \"me,real 2\"");
  // A bound function: its this and its arguments before the call's own.
  RValue bindArgs[2] = {ov, S("b")}, bound;
  ValueSetUndefined(&bound);
  RValue bindFn;
  JS_GetPropertyValue(static_cast<ZVObjectBase*>(fn.obj), &bindFn, "bind");
  ASSERT_EQ(JS_Call(static_cast<ZVObjectBase*>(fn.obj), &bound, &bindFn, 2, bindArgs), JS_OK);
  RValue other;
  ValueMakeObject(&other, JS_NewPlainObjectRaw());
  EXPECT_EQ(VmRunBoth(p, "call", {bound, other, N(3)}).Text(), "string \"me,string \"b\",real 3\"");
  const std::string fatal = "undefined | Unable to find a handler for exception ";
  EXPECT_EQ(VmRunBoth(p, "call", {N(1), ov, N(2)}).Text(), fatal + "TypeError: Invalid callv target #2\n\n");
  EXPECT_EQ(VmRunBoth(p, "call", {unset, ov, N(2)}).Text(),
            fatal + "ReferenceError: Invalid callv target\n\n");
  // A member of an instance value named like a built-in variable is that variable of the instance.
  RValue inst;
  ValueMakeObject(&inst, VmOther());
  EXPECT_EQ(VmRunBoth(p, "set", {inst, N(12)}).Text(), "real 12");
  EXPECT_EQ(VmOther()->x, 12.0f);
  // A with over an instance value runs once with it as self; over a plain object it is refused.
  VmResult r = VmRunBoth(p, "with", {inst});
  ASSERT_EQ(ValueKind(&inst), VALUE_OBJECT);
  EXPECT_TRUE(r.errors.empty()) << r.Text();
  EXPECT_EQ(VmRunBoth(p, "with", {ov}).errors, std::vector<std::string>{"FOo"});
  ScriptObject_SetObjectRuntime(false);
}

}  // namespace

namespace {

// A script function whose code asks for the arguments object (call flag 1) finds it in its first
// local: its length is the count given, its elements past that (up to the declared count) undefined.
TEST_F(JsByteCode, ArgumentsObjectOfScriptFunctions) {
  VmProgram p(R"(
.code counted args=3 flags=1
.local arguments
        push.i.e 2
        conv.i.v
        push.v local.arguments
        push.v keyed.k
        call.i @@typeof@@ 1
        push.v local.arguments
        push.v member.length
        push.v local.arguments
        push.v member.callee
        call.i vm_record 3
        ret.v
.code make
        push.i 100000
        conv.i.v
        call.i @@script_ref@@ 1
        ret.v
)");
  ASSERT_TRUE(p.Ok()) << p.Error();
  ASSERT_EQ(p.Prepare(), "");
  ScriptObject_SetObjectRuntime(true);
  RValue fn;
  ValueSetUndefined(&fn);
  VMExec(p.Code("make"), VmSelf(), VmSelf(), &fn, nullptr, 0, nullptr);
  ASSERT_TRUE(JS_IsCallable(&fn));
  VmRecorded().clear();
  RValue one = S("x"), result;
  ValueSetUndefined(&result);
  EXPECT_EQ(JS_Call(nullptr, &result, &fn, 1, &one), JS_OK);
  ValueRelease(&result);
  ASSERT_EQ(VmRecorded().size(), 1u);
  EXPECT_EQ(VmRecorded()[0].substr(VmRecorded()[0].find(',')), ", real 1, string \"undefined\"");
  ScriptObject_SetObjectRuntime(false);
}

}  // namespace

namespace {

// `delete arguments[0]` in a script function: the element goes (it reads undefined), the delete
// answers true, and the other element stays.
TEST_F(JsByteCode, DeletingAnElementOfTheArgumentsObject) {
  VmProgram p(R"(
.code delfirst args=2 flags=1
.local arguments
        push.i.e 0
        conv.i.v
        push.v local.arguments
        pop.v.~ keyed.k
        push.i.e 0
        conv.i.v
        push.v local.arguments
        push.v keyed.k
        push.i.e 1
        conv.i.v
        push.v local.arguments
        push.v keyed.k
        call.i vm_record 3
        ret.v
.code make
        push.i 100000
        conv.i.v
        call.i @@script_ref@@ 1
        ret.v
)");
  ASSERT_TRUE(p.Ok()) << p.Error();
  ASSERT_EQ(p.Prepare(), "");
  ScriptObject_SetObjectRuntime(true);
  RValue fn;
  ValueSetUndefined(&fn);
  VMExec(p.Code("make"), VmSelf(), VmSelf(), &fn, nullptr, 0, nullptr);
  ASSERT_TRUE(JS_IsCallable(&fn));
  VmRecorded().clear();
  RValue args[2] = {S("first"), S("second")}, result;
  ValueSetUndefined(&result);
  EXPECT_EQ(JS_Call(nullptr, &result, &fn, 2, args), JS_OK);
  ValueRelease(&result);
  EXPECT_EQ(VmRecorded(), std::vector<std::string>{"string \"second\", undefined, bool 1"});
  ScriptObject_SetObjectRuntime(false);
}

}  // namespace

namespace {

// A function made inside running code keeps that code's locals as its outer scope: its nested-local
// reads find them there, and its reads of an enclosing argument find the enclosing call's arguments.
TEST_F(JsByteCode, FunctionsKeepTheirOuterScope) {
  VmProgram p(R"(
.code outer args=1
.local v
        push.v arg.0
        pop.v.v local.v
        push.i 100001
        conv.i.v
        call.i @@script_ref@@ 1
        ret.v
.code inner
.local v
        push.v nested.v
        ret.v
.code outer2 args=1 flags=1
.local arguments
        push.i 100003
        conv.i.v
        call.i @@script_ref@@ 1
        ret.v
.code inner2
        push.v arg.0:1
        ret.v
.code make
        push.i 100002
        conv.i.v
        call.i @@script_ref@@ 1
        ret.v
)");
  ASSERT_TRUE(p.Ok()) << p.Error();
  ASSERT_EQ(p.Prepare(), "");
  ScriptObject_SetObjectRuntime(true);
  RValue fn;
  ValueSetUndefined(&fn);
  RValue text = S("kept");
  VMExec(p.Code("outer"), VmSelf(), VmSelf(), &fn, nullptr, 1, &text);
  ASSERT_TRUE(JS_IsCallable(&fn));
  RValue result;
  ValueSetUndefined(&result);
  EXPECT_EQ(JS_Call(nullptr, &result, &fn, 0, nullptr), JS_OK);
  EXPECT_EQ(VmDescribe(result), "string \"kept\"");
  ValueRelease(&result);
  // outer2 called as a function (so it has an arguments object) hands out inner2.
  RValue maker, inner, hello = S("hello");
  ValueSetUndefined(&maker);
  ValueSetUndefined(&inner);
  VMExec(p.Code("make"), VmSelf(), VmSelf(), &maker, nullptr, 0, nullptr);
  ASSERT_EQ(JS_Call(nullptr, &inner, &maker, 1, &hello), JS_OK);
  ASSERT_TRUE(JS_IsCallable(&inner));
  ValueSetUndefined(&result);
  EXPECT_EQ(JS_Call(nullptr, &result, &inner, 0, nullptr), JS_OK);
  EXPECT_EQ(VmDescribe(result), "string \"hello\"");
  ValueRelease(&result);
  ValueRelease(&text);
  ScriptObject_SetObjectRuntime(false);
}

}  // namespace

namespace {

// A for-in iterator named by two copies: deleted through both, and read after the delete, it is a
// finished loop, never freed twice.
TEST_F(JsByteCode, ForInIteratorDeletedTwice) {
  VmProgram p(R"(
.code f args=1
        push.v arg.0
        call.i @@ForInIterator@@ 1
        dup.v 0
        dup.v 0
        call.i @@ForInIteratorDelete@@ 1
        popz.v
        call.i @@ForInIteratorDelete@@ 1
        popz.v
        call.i @@ForInIteratorGetNext@@ 1
        ret.v
)");
  ASSERT_TRUE(p.Ok()) << p.Error();
  ASSERT_EQ(p.Prepare(), "");
  RValue arr;
  RValue one = N(1);
  JS_NewArrayValue(&arr, 1, &one);
  EXPECT_EQ(VmRunBoth(p, "f", {arr}).Text(), "undefined");
}

}  // namespace
namespace {

double s_propertySet = 0;
void PropertyGet(RValue* r, CInstance*, CInstance*, int32_t, RValue*) {
  ValueRelease(r);
  ValueMakeReal(r, 5);
}
void PropertySet(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (argc > 0) s_propertySet = ValueToReal(&args[0]);
}

// Along the global scope chain an accessor pair is read through its getter and written through its
// setter (the slot keeps the pair); a plain global read gives the pair itself and a plain global write
// replaces it. A global never set that is named like a built-in function reads as that function, which
// a call of the value runs.
TEST_F(JsByteCode, ScopedAccessorPairsAndFunctionsNamedByGlobals) {
  VmProgram p(R"(
.code callglobal args=1
        push.v arg.0
        push.i.e 0
        conv.i.v
        push.v global.vm_twice
        call.v 1
        ret.v
.code callscoped args=1
        push.v arg.0
        push.i.e 0
        conv.i.v
        push.v scoped.vm_twice
        call.v 1
        ret.v
.code readscoped
        push.v scoped.prop
        ret.v
.code writescoped args=1
        push.v arg.0
        pop.v.v scoped.prop
        push.v global.prop
        ret.v
.code writeglobal args=1
        push.v arg.0
        pop.v.v global.prop
        push.v scoped.prop
        ret.v
)");
  ASSERT_TRUE(p.Ok()) << p.Error();
  ScriptObject_SetObjectRuntime(true);
  auto withPair = [] {
    VmTestResetState();
    RValue* slot = SlotRef(GlobalObject_Get(), VmGlobalId("prop") - 100000);
    ValueRelease(slot);
    ValueMakeObject(slot, JS_NewAccessorPair(PropertyGet, PropertySet));
    slot->flags = 7;
  };
  EXPECT_EQ(VmRunBoth(p, "callglobal", {N(21)}, withPair).Text(), "real 42");
  EXPECT_EQ(VmRunBoth(p, "callscoped", {N(4)}, withPair).Text(), "real 8");
  EXPECT_EQ(VmRunBoth(p, "readscoped", {}, withPair).Text(), "real 5");
  s_propertySet = 0;
  EXPECT_EQ(VmRunBoth(p, "writescoped", {N(9)}, withPair).Text(), "kind 6");
  EXPECT_EQ(s_propertySet, 9);
  s_propertySet = 0;
  EXPECT_EQ(VmRunBoth(p, "writeglobal", {N(11)}, withPair).Text(), "real 11");
  EXPECT_EQ(s_propertySet, 0);
  ScriptObject_SetObjectRuntime(false);
}

}  // namespace
