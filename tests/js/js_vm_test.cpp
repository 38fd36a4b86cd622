// Exceptions through running byte code: a throw in a called script caught by its caller's try block,
// a finally block that throws again to an outer catch, a native's TypeError caught by script code, and
// a throw that nothing handles. Programs are assembled and run under both loops.
#include <gtest/gtest.h>

#include "core/function_table.h"
#include "core/runtime_error.h"
#include "runner/instance.h"
#include "runner/script_object.h"
#include "tests/vm/vm_test_support.h"
#include "vm/js_runtime.h"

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
  EXPECT_STREQ(static_cast<ZVObjectBase*>(result.obj)->prototype->className, "FunctionPrototype");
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
  EXPECT_EQ(Compare(11, S("x"), N(1)),
            "false [Unable to find a handler for exception TypeError: right-hand side of in operator must be an "
            "object\n\n]");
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
  EXPECT_EQ(r.errors[0], "Unable to find a handler for exception ReferenceError: could not find lhs variable on conv\n\n");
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
  text += truth ? " bt yes\n push.i.e 0\n conv.i.v\n ret.v\nyes: push.i.e 1\n conv.i.v\n ret.v\n" : " ret.v\n";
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
  VmProgram p(".code g\n push.d 7.5\n push.i.e 2\n mod.i.d mode=1\n ret.v\n.code h\n push.i.e 6\n neg.i.i mode=1\n ret.v\n");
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

}  // namespace
