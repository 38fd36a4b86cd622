// The object model (define rules, delete, CanPut), function objects (call, apply, bind, construct),
// exceptions and error objects, arrays (length setter, methods, sort), arguments objects, for-in,
// the global functions and JSON.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/function_table.h"
#include "core/runtime_error.h"
#include "core/variable_names.h"

#include "js_test_support.h"

namespace {

class JsObjects : public JsTest {};

RValue Flagged(RValue v, uint32_t flags) {
  v.flags = flags;
  return v;
}

TEST_F(JsObjects, DefineRules) {
  ZVObjectBase* o = JS_NewPlainObjectRaw();
  // A property holding undefined counts as absent: redefined freely even when not configurable.
  RValue u = Flagged(Undef(), 0);
  EXPECT_EQ(JS_DefineOwnProperty(o, "u", &u, true), 1);
  RValue one = Flagged(Num(1), 7);
  EXPECT_EQ(JS_DefineOwnProperty(o, "u", &one, true), 1);
  // Non-writable, non-configurable: another value is rejected (2 with the throw flag, 0 without).
  RValue fixed = Flagged(Num(5), 0);
  EXPECT_EQ(JS_DefineOwnProperty(o, "k", &fixed, true), 1);
  RValue other = Flagged(Num(6), 0);
  EXPECT_EQ(JS_DefineOwnProperty(o, "k", &other, true), 2);
  EXPECT_EQ(JS_DefineOwnProperty(o, "k", &other, false), 0);
  EXPECT_EQ(JS_DefineOwnProperty(o, "k", &fixed, true), 1);  // the same value and flags
  RValue configurable = Flagged(Num(5), 2);
  EXPECT_EQ(JS_DefineOwnProperty(o, "k", &configurable, false), 0);
  // Two bools are never the same value: the same bool again on a fixed property is rejected.
  RValue b = Flagged(Bool(true), 0);
  EXPECT_EQ(JS_DefineOwnProperty(o, "b", &b, false), 1);
  EXPECT_EQ(JS_DefineOwnProperty(o, "b", &b, false), 0);
  RValue b4 = Flagged(Bool(true), 1);
  EXPECT_EQ(JS_DefineOwnProperty(o, "b", &b4, false), 0);
  // A data property of flags 7 turned into an accessor keeps bits 0 and 1 only where the old had them.
  RValue d = Flagged(Num(1), 5);  // enumerable, writable, not configurable
  EXPECT_EQ(JS_DefineOwnProperty(o, "d", &d, false), 1);
  ZVObjectBase* pair = JS_NewAccessorObject();
  RValue acc = Flagged(Obj(pair), 1);
  EXPECT_EQ(JS_DefineOwnProperty(o, "d", &acc, false), 0);  // not configurable: no kind change
  RValue c = Flagged(Num(1), 6);                            // configurable, writable, not enumerable
  EXPECT_EQ(JS_DefineOwnProperty(o, "c", &c, false), 1);
  RValue acc3 = Flagged(Obj(pair), 3);
  EXPECT_EQ(JS_DefineOwnProperty(o, "c", &acc3, false), 1);
  RValue now;
  JS_GetOwnProperty(o, &now, "c");
  EXPECT_TRUE(JS_IsAccessorPair(&now));
  EXPECT_EQ(now.flags, 2u);
  // Not extensible: new names are rejected.
  o->flags &= ~ZVOBJECT_FLAG_EXTENSIBLE;
  EXPECT_EQ(JS_DefineOwnProperty(o, "new", &one, true), 2);
  EXPECT_TRUE(errors.empty());
}

void Return7(RValue* r, CInstance*, CInstance*, int32_t, RValue*) {
  ValueRelease(r);
  ValueMakeReal(r, 7);
}

TEST_F(JsObjects, CanPutAndDelete) {
  ZVObjectBase* proto = JS_NewPlainObjectRaw();
  ZVObjectBase* pair = JS_NewAccessorPair(Return7, nullptr);
  RValue acc = Flagged(Obj(pair), 6);
  JS_DefineOwnProperty(proto, "g", &acc, false);
  ZVObjectBase* o = JS_NewPlainObjectRaw();
  o->SetPrototype(proto);
  EXPECT_TRUE(JS_CanPut(o, "g"));  // an inherited accessor: the extensible flag answers
  o->flags &= ~ZVOBJECT_FLAG_EXTENSIBLE;
  EXPECT_FALSE(JS_CanPut(o, "g"));
  EXPECT_EQ(Text(Get(Obj(o), "g")), "7");  // the getter runs
  RValue out = Undef();
  JS_DeleteProperty(o, &out, "never_used_name", false);
  EXPECT_EQ(out.real, 1.0);
  ZVObjectBase* p = JS_NewPlainObjectRaw();
  RValue fixed = Flagged(Num(1), 0);
  JS_DefineOwnProperty(p, "f", &fixed, false);
  JS_DeleteProperty(p, &out, "f", false);
  EXPECT_EQ(out.real, 0.0);
  JS_DeleteProperty(p, &out, "f", true);
  EXPECT_EQ(TakeException(),
            "TypeError: Trying to delete a non-configurable variable in a strict mode script.");
  ZVObjectBase* a = JS_CreateArray(3);
  JS_DeleteProperty(a, &out, "5", false);
  EXPECT_EQ(out.real, 0.0);
  JS_DeleteProperty(a, &out, "1", false);
  EXPECT_EQ(out.real, 1.0);
  EXPECT_EQ(JS_ArrayLength(a), 3u);
  // An arguments object's elements are deleted where it keeps them; the others stay.
  RValue args[2] = {Str("first"), Num(2)};
  RValue ao = Undef();
  JS_CreateArgumentsObject(&ao, JS_NewNativeFunction(Return7, 3, false), 2, args, false);
  JS_DeleteProperty(static_cast<ZVObjectBase*>(ao.obj), &out, "0", false);
  EXPECT_EQ(out.real, 1.0);
  EXPECT_EQ(Text(Get(ao, "0")), "undefined");
  EXPECT_EQ(Text(Get(ao, "1")), "2");
  JS_DeleteProperty(static_cast<ZVObjectBase*>(ao.obj), &out, "2", false);  // below the declared count
  EXPECT_EQ(out.real, 1.0);
  EXPECT_EQ(Text(Get(ao, "length")), "2");
}

TEST_F(JsObjects, DescriptorObjects) {
  RValue o = Obj(JS_NewPlainObjectRaw());
  RValue desc = Obj(JS_NewPlainObjectRaw());
  RValue v = Num(3), t = Bool(true);
  JS_PutProperty(static_cast<ZVObjectBase*>(desc.obj), &v, "value", false);
  JS_PutProperty(static_cast<ZVObjectBase*>(desc.obj), &t, "enumerable", false);
  RValue Object = Global("Object");
  Call(Object, "defineProperty", {o, Str("x"), desc});
  EXPECT_EQ(TakeException(), "");
  RValue got = Call(Object, "getOwnPropertyDescriptor", {o, Str("x")});
  EXPECT_EQ(Text(Get(got, "value")), "3");
  EXPECT_EQ(Text(Get(got, "enumerable")), "true");
  EXPECT_EQ(Text(Get(got, "writable")), "false");
  EXPECT_EQ(Text(Get(got, "configurable")), "false");
  // A second definition with another value throws.
  RValue v2 = Num(4);
  JS_PutProperty(static_cast<ZVObjectBase*>(desc.obj), &v2, "value", false);
  Call(Object, "defineProperty", {o, Str("x"), desc});
  EXPECT_EQ(TakeException(), "TypeError: NoMessage");
  // A descriptor with both a value and a getter is invalid.
  RValue fn = Obj(JS_NewNativeFunction(Return7, 0, false));
  JS_PutProperty(static_cast<ZVObjectBase*>(desc.obj), &fn, "get", false);
  Call(Object, "defineProperty", {o, Str("y"), desc});
  EXPECT_EQ(TakeException(), "TypeError: NoMessage");
  EXPECT_EQ(Text(Call(Object, "getPrototypeOf", {Obj(g_JS.objectProto)})), "null");
}

void Sum(RValue* r, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  std::string t = JsTest::Text(JsTest::Obj(JS_Self(self))) + ":";
  for (int32_t i = 0; i < argc; i++) t += JsTest::Text(args[i]) + ",";
  ValueRelease(r);
  JS_MakeString(r, t.c_str());
}
void NamedThis(RValue* r, CInstance*, CInstance*, int32_t, RValue*) {
  ValueRelease(r);
  JS_MakeString(r, "this");
}

TEST_F(JsObjects, CallApplyBind) {
  RValue f = Obj(JS_NewNativeFunction(Sum, 3, false));
  ZVObjectBase* me = JS_NewPlainObjectRaw();
  JS_AddMethod(me, "toString", NamedThis, 0);
  EXPECT_EQ(Text(Call(f, "call", {Obj(me), Num(1), Num(2)})), "this:1,2,");
  // No this: the global scope, which has no prototype and so no text.
  EXPECT_EQ(Text(Call(f, "call", {})), "<no primitive>:");
  RValue arr;
  JS_NewArrayValue(&arr, 2, std::vector<RValue>{Str("a"), Str("b")}.data());
  EXPECT_EQ(Text(Call(f, "apply", {Obj(me), arr})), "this:a,b,");
  Call(f, "apply", {Obj(me), Num(1)});
  EXPECT_EQ(TakeException(), "TypeError: Second argument to Function.prototype.apply is not an object");
  RValue bound = Call(f, "bind", {Obj(me), Num(1)});
  EXPECT_STREQ(JS_TypeOf(&bound), "function");
  EXPECT_EQ(Text(Get(bound, "length")), "2");
  // The bound this wins over the this passed; the bound arguments come first.
  EXPECT_EQ(Text(Call(bound, "call", {Obj(JS_NewPlainObjectRaw()), Num(2)})), "this:1,2,");
  RValue b5 = Call(f, "bind", {Num(5)});
  EXPECT_EQ(Text(CallFn(b5, nullptr)), "5:");  // a Number wrapper as this
  Get(bound, "caller");
  EXPECT_EQ(TakeException(), "TypeError: NoMessage");
  RValue notfn = Obj(JS_NewPlainObjectRaw());
  RValue bind = Get(Obj(g_JS.functionProto), "bind");
  CallFn(bind, static_cast<ZVObjectBase*>(notfn.obj));
  EXPECT_EQ(TakeException(), "TypeError: Using Function.prototype.bind on a non-callable object");
  char expect[64];
  snprintf(expect, sizeof expect, "function %p() {}", reinterpret_cast<void*>(&Sum));
  EXPECT_EQ(Text(Call(f, "toString")), expect);
}

TEST_F(JsObjects, ErrorsAndExceptions) {
  JS_ThrowTypeError("x");
  ASSERT_TRUE(JS_ExceptionPending());
  const RValue* e = JS_ExceptionValue();
  ZVObjectBase* eo = static_cast<ZVObjectBase*>(e->obj);
  EXPECT_EQ(eo->Prototype(), g_JS.errorProto[JS_TYPE_ERROR]);
  EXPECT_STREQ(eo->className, "Error");
  EXPECT_EQ(TakeException(), "TypeError: x");
  RValue err = CallFn(Global("Error"), nullptr);
  EXPECT_EQ(Text(Get(err, "message")), "");
  EXPECT_EQ(Text(err), "Error");
  RValue range = Undef();
  RValue RangeError = Global("RangeError"), msg = Str("bad");
  JS_Construct(&range, &RangeError, 1, &msg);
  EXPECT_EQ(Text(range), "RangeError: bad");
  RValue isInstance = Undef();
  RValue Error = Global("Error");
  EXPECT_EQ(JS_HasInstance(static_cast<ZVObjectBase*>(Error.obj), &range), 1);
  (void)isInstance;
  // No handler at all: the fatal report names the value and "NO CALLSTACK" for a non-object.
  SuspendCatchScope(true);
  RValue n = Num(3);
  JS_Throw(&n);
  SuspendCatchScope(false);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "Unable to find a handler for exception 3\nNO CALLSTACK\n");
  EXPECT_FALSE(JS_ExceptionPending());
}

TEST_F(JsObjects, ConstructAndInstanceOf) {
  RValue A = Global("Array");
  RValue a = Undef(), len = Num(3);
  JS_Construct(&a, &A, 1, &len);
  EXPECT_EQ(Text(Get(a, "length")), "3");
  RValue neg = Num(-1);
  RValue b = Undef();
  JS_Construct(&b, &A, 1, &neg);
  EXPECT_EQ(TakeException(), "RangeError: NoMessage");
  EXPECT_EQ(ValueKind(&b), VALUE_UNDEFINED);  // nothing made after the error
  RValue huge = Num(4e9);
  JS_Construct(&b, &A, 1, &huge);
  EXPECT_EQ(TakeException(), "RangeError: Array length too large");
  RValue notCtor = Obj(JS_NewNativeFunction(Return7, 0, false));
  JS_Construct(&b, &notCtor, 0, nullptr);
  EXPECT_EQ(TakeException(), "TypeError: Trying to construct something that does not have a constructor");
  EXPECT_EQ(JS_HasInstance(static_cast<ZVObjectBase*>(A.obj), &a), 1);
  CScriptRef* f = JS_NewNativeFunction(Return7, 0, false);
  f->AddReal("prototype", 1, 6);
  EXPECT_EQ(JS_HasInstance(f, &a), 2);  // its "prototype" holds no object
  RValue num = Num(1);
  EXPECT_EQ(JS_HasInstance(f, &num), 0);
}

TEST_F(JsObjects, ArrayLengthSetter) {
  ZVObjectBase* a = JS_CreateArray(8);
  RValue av = Obj(a);
  auto setLength = [&](double n) {
    RValue v = Num(n);
    JS_PutProperty(a, &v, "length", false);
  };
  setLength(8);
  EXPECT_EQ(JS_ArrayLength(a), 8u);
  RValue x = Num(9);
  JS_PutProperty(a, &x, "1", false);
  setLength(2);
  EXPECT_EQ(JS_ArrayLength(a), 2u);
  EXPECT_EQ(Text(Get(av, "1")), "9");
  setLength(10);
  EXPECT_EQ(JS_ArrayLength(a), 10u);
  EXPECT_EQ(Text(Get(av, "9")), "undefined");
  EXPECT_EQ(Text(Get(av, "1")), "9");
  EXPECT_EQ(Text(Get(av, "")), "undefined");  // the empty name reads element 0
  setLength(-1);  // read as an unsigned 32-bit number: 4294967295, past what a store may hold
  EXPECT_EQ(TakeException(), "RangeError: Array length too large");
  EXPECT_EQ(JS_ArrayLength(a), 10u);
  setLength(4e9);
  EXPECT_EQ(TakeException(), "RangeError: Array length too large");
  RValue big = Num(7);
  JS_PutProperty(a, &big, "20", false);
  EXPECT_EQ(JS_ArrayLength(a), 21u);
  EXPECT_EQ(Text(av), "9,,,,,,,,,,,,,,,,,,,7");  // element 0 is missing: no separator after it
}

// Where run-time errors are noted and the run goes on (a debugger's evaluation), a runner array that
// reaches the object conversion is its run-time error and then the routine's own TypeError.
TEST_F(JsObjects, RunnerValuesRefusedAfterTheirRunTimeError) {
  RValue arr = {};
  arr.kind = VALUE_ARRAY;
  int32_t index = -1;
  if (!Function_Find("@@ForInIterator@@", &index)) {
    RegisterJsOperators();
    ASSERT_TRUE(Function_Find("@@ForInIterator@@", &index));
  }
  BuiltinFunction forIn = nullptr;
  Function_GetEntry(index, nullptr, &forIn, nullptr, nullptr);
  ASSERT_NE(forIn, nullptr);
  RValue r = Undef();
  forIn(&r, nullptr, nullptr, 1, &arr);
  EXPECT_EQ(TakeException(), "TypeError: Cannot convert argument of for-in loop to an object");
  EXPECT_EQ(ValueKind(&r), VALUE_UNDEFINED);  // no iterator made
  ZVObjectBase* a = JS_CreateArray(0);
  JS_ArrayPut(a, 0, &arr);
  Call(Obj(a), "toLocaleString");
  EXPECT_EQ(TakeException(), "TypeError: Array.toLocaleString : toString on element caused exception");
  EXPECT_EQ(errors, std::vector<std::string>(2, "unhandled type (2) for F_JS_ToObject"));
}

TEST_F(JsObjects, ArrayMethods) {
  RValue a;
  JS_NewArrayValue(&a, 1, std::vector<RValue>{Num(3)}.data());
  EXPECT_EQ(Text(Call(a, "unshift", {})), "1");
  EXPECT_EQ(Text(Call(a, "unshift", {Num(1), Num(2)})), "3");
  EXPECT_EQ(Text(a), "1,2,3");
  EXPECT_EQ(Text(Call(a, "indexOf", {Num(2), Num(-1)})), "-1");
  EXPECT_EQ(Text(Call(a, "lastIndexOf", {Num(3), Num(10)})), "2");
  EXPECT_EQ(Text(Call(a, "indexOf", {Str("2")})), "-1");
  EXPECT_EQ(Text(Call(a, "push", {Str("x")})), "4");
  EXPECT_EQ(Text(Call(a, "pop")), "x");
  EXPECT_EQ(Text(Call(a, "join", {Str("-")})), "1-2-3");
  EXPECT_EQ(Text(Call(a, "slice", {Num(-2)})), "2,3");
  EXPECT_EQ(Text(Call(a, "concat", {Num(4), a})), "1,2,3,4,1,2,3");
  EXPECT_EQ(Text(Call(a, "reverse")), "3,2,1");
  EXPECT_EQ(Text(Call(a, "shift")), "3");
  EXPECT_EQ(Text(Call(Global("Array"), "isArray", {a})), "true");
  EXPECT_EQ(Text(Call(Obj(g_JS.objectProto), "toString", {})), "[object [[Object]]]");
  RValue toString = Get(Obj(g_JS.objectProto), "toString");
  EXPECT_EQ(Text(CallFn(toString, static_cast<ZVObjectBase*>(a.obj))), "[object Array]");
}

int g_compares = 0;
std::vector<std::string> g_compared;
void CountingCompare(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  g_compares++;
  g_compared.push_back(JsTest::Text(args[0]) + "," + JsTest::Text(args[1]));
  ValueRelease(r);
  ValueMakeReal(r, ValueToReal(&args[0]) - ValueToReal(&args[1]));
  (void)argc;
}
void ThrowOnThird(RValue* r, CInstance*, CInstance*, int32_t, RValue* args) {
  if (++g_compares == 3) return JS_ThrowTypeError("stop");
  ValueRelease(r);
  ValueMakeReal(r, ValueToReal(&args[0]) - ValueToReal(&args[1]));
}

// The generic methods reach elements by name and "length": a plain object with a "length" is changed
// in place, the length written back after each change.
TEST_F(JsObjects, GenericArrayMethodsOnAnArrayLikeObject) {
  ZVObjectBase* o = JS_NewPlainObjectRaw();
  RValue ov = Obj(o);
  RValue len = Num(2), a = Str("a"), b = Str("b");
  JS_PutProperty(o, &len, "length", false);
  JS_PutProperty(o, &a, "0", false);
  JS_PutProperty(o, &b, "1", false);
  RValue proto = Get(Global("Array"), "prototype");
  auto call = [&](const char* name, std::vector<RValue> args) { return CallFn(Get(proto, name), o, args); };
  EXPECT_EQ(Text(call("push", {Str("c")})), "3");
  EXPECT_EQ(Text(Get(ov, "length")), "3");
  EXPECT_EQ(Text(Get(ov, "2")), "c");
  call("reverse", {});
  EXPECT_EQ(Text(call("join", {Str("")})), "cba");
  EXPECT_EQ(Text(call("shift", {})), "c");
  EXPECT_EQ(Text(Get(ov, "length")), "2");
  EXPECT_EQ(Text(call("join", {Str("")})), "ba");
  EXPECT_EQ(Text(call("splice", {Num(0), Num(1), Str("x"), Str("y")})), "b");
  EXPECT_EQ(Text(call("join", {})), "x,y,a");
  EXPECT_EQ(Text(call("pop", {})), "a");
  EXPECT_EQ(Text(Get(ov, "length")), "2");
  EXPECT_EQ(Text(Call(ov, "hasOwnProperty", {Str("2")})), "false");  // the popped element is deleted
  EXPECT_EQ(TakeException(), "");
}

TEST_F(JsObjects, Sort) {
  RValue two;
  JS_NewArrayValue(&two, 2, std::vector<RValue>{Num(2), Num(1)}.data());
  RValue cmp = Obj(JS_NewNativeFunction(CountingCompare, 2, false));
  g_compares = 0;
  g_compared.clear();
  Call(two, "sort", {cmp});
  EXPECT_EQ(g_compares, 1);  // exactly one comparison for two elements
  EXPECT_EQ(g_compared[0], "1,2");
  EXPECT_EQ(Text(two), "1,2");
  RValue many;
  JS_NewArrayValue(&many, 0, nullptr);
  for (int i = 0; i < 20; i++) {
    RValue e = Num((i * 7) % 20);
    JS_ArrayPut(static_cast<ZVObjectBase*>(many.obj), i, &e);
  }
  g_compares = 0;
  RValue thrower = Obj(JS_NewNativeFunction(ThrowOnThird, 2, false));
  Call(many, "sort", {thrower});
  EXPECT_EQ(g_compares, 3);  // stops at once
  EXPECT_EQ(TakeException(), "TypeError: stop");
  Call(many, "sort", {Num(1)});
  EXPECT_EQ(TakeException(), "TypeError: Could not call comparison function from Array.prototype.sort");
  RValue words;
  JS_NewArrayValue(&words, 4, std::vector<RValue>{Str("b"), Undef(), Num(10), Num(9)}.data());
  Call(words, "sort");
  EXPECT_EQ(Text(words), "10,9,b,");
}

// A read by name adds no name to the runtime's name table: the generic Array methods look up one name
// per element, and a table grown by every one of them (never to shrink) made each method slower with
// every element any method had touched before.
TEST_F(JsObjects, ReadingPropertiesByNameAddsNoNames) {
  ZVObjectBase* o = JS_NewPlainObjectRaw();
  RValue length = Num(3000);
  JS_PutProperty(o, &length, "length", false);
  RValue holes = Obj(JS_CreateArray(3000));
  keep.push_back(holes);
  int32_t before = InstanceVariableCount();
  RValue proto = Get(Global("Array"), "prototype");
  EXPECT_EQ(Text(CallFn(Get(proto, "join"), o, {})), "");  // every element missing
  EXPECT_EQ(Text(Call(holes, "join", {Str("-")})), "");
  Call(holes, "reverse");
  EXPECT_EQ(Text(Call(Obj(o), "hasOwnProperty", {Str("no such name")})), "false");
  EXPECT_EQ(InstanceVariableCount(), before);
  EXPECT_EQ(TakeException(), "");
}

// Where the sort leaves elements that compare equal is decided by its quicksort's steps: the middle
// element of a range is swapped to its start as the pivot, every other element is compared with it
// (element first, pivot second) and one that compares below 0 goes to the end of the lower part; the
// pivot goes between the parts; the lower part is sorted first. Written out plainly here, the steps
// are the reference for the order the sort leaves and for the calls a comparison function sees.
template <class Compare>
void ReferenceSort(std::vector<RValue>* v, int lo, int hi, Compare compare) {
  if (lo >= hi) return;
  std::swap((*v)[lo], (*v)[(lo + hi) / 2]);
  int last = lo;
  for (int i = lo + 1; i <= hi; i++)
    if (compare((*v)[i], (*v)[lo]) < 0) std::swap((*v)[++last], (*v)[i]);
  std::swap((*v)[lo], (*v)[last]);
  ReferenceSort(v, lo, last - 1, compare);
  ReferenceSort(v, last + 1, hi, compare);
}
int ReferenceDefault(const RValue& x, const RValue& y) {
  if (ValueKind(&x) == VALUE_UNDEFINED) return 1;
  if (ValueKind(&y) == VALUE_UNDEFINED) return -1;
  int c = strcmp(JsTest::Text(x).c_str(), JsTest::Text(y).c_str());
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}
// A value with its kind, so that elements of equal text (1 and "1") stay apart.
std::string Tagged(const RValue& v) { return std::string(JS_TypeOf(&v)) + ":" + JsTest::Text(v); }
std::vector<std::string> Tags(const std::vector<RValue>& values) {
  std::vector<std::string> out;
  for (const RValue& v : values) out.push_back(Tagged(v));
  return out;
}
std::vector<std::string> ArrayTags(ZVObjectBase* a) {
  ZVObjectBase* s = JS_ArrayStore(a);
  return Tags(std::vector<RValue>(s->Slots(), s->Slots() + JS_ArrayLength(a)));
}

TEST_F(JsObjects, SortLeavesEqualElementsWhereItsStepsPutThem) {
  // Arrays of many equal values (texts shared by numbers, strings and a wrapper object, undefined,
  // null, bools), from a fixed sequence; the default order and a comparison function.
  RValue wrapped;
  RValue ten = Num(10);
  ASSERT_EQ(F_JS_ToObject(&wrapped, &ten), JS_OK);
  keep.push_back(wrapped);
  const std::vector<RValue> pool = {Num(1), Str("1"),   Num(10),     Str("a"),    Str("B"), Undef(),
                                    Null(), Bool(true), Str("true"), Str("null"), Num(9)};
  uint32_t seed = 12345;
  auto next = [&](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (int trial = 0; trial < 40; trial++) {
    int n = trial < 30 ? 1 + (int)next(60) : 600;
    uint32_t kinds = 1 + next((uint32_t)pool.size());  // few kinds: long runs of equal texts
    bool withObject = trial % 5 == 4;
    std::vector<RValue> values;
    for (int i = 0; i < n; i++) values.push_back(withObject && i % 7 == 0 ? wrapped : pool[next(kinds)]);
    RValue array;
    JS_NewArrayValue(&array, n, values.data());
    keep.push_back(array);
    ReferenceSort(&values, 0, n - 1, ReferenceDefault);
    Call(array, "sort");
    ASSERT_EQ(ArrayTags(static_cast<ZVObjectBase*>(array.obj)), Tags(values)) << "trial " << trial;
  }
  // A comparison function: x - y truncated, so values less than one apart are equal; the calls it
  // sees are the reference's calls, in order.
  const std::vector<double> numbers = {0, 0.5, 1, 1.25, 2, 2.75, 3, -0.5};
  RValue cmp = Obj(JS_NewNativeFunction(CountingCompare, 2, false));
  for (int trial = 0; trial < 20; trial++) {
    int n = 1 + (int)next(trial < 15 ? 40 : 400);
    std::vector<RValue> values;
    for (int i = 0; i < n; i++) values.push_back(Num(numbers[next(1 + trial % (int)numbers.size())]));
    RValue array;
    JS_NewArrayValue(&array, n, values.data());
    keep.push_back(array);
    std::vector<std::string> calls;
    ReferenceSort(&values, 0, n - 1, [&](const RValue& x, const RValue& y) {
      calls.push_back(Text(x) + "," + Text(y));
      double d = x.real - y.real;
      int t = (int)d;
      return t < 0 ? -1 : t > 0 ? 1 : 0;
    });
    g_compared.clear();
    Call(array, "sort", {cmp});
    ASSERT_EQ(ArrayTags(static_cast<ZVObjectBase*>(array.obj)), Tags(values)) << "trial " << trial;
    ASSERT_EQ(g_compared, calls) << "trial " << trial;
  }
  EXPECT_EQ(TakeException(), "");
}

TEST_F(JsObjects, ForInOrder) {
  ZVObjectBase* a = JS_CreateArray(0);
  RValue v = Num(1);
  JS_PutProperty(a, &v, "0", false);
  JS_PutProperty(a, &v, "name", false);
  std::vector<std::string> names;
  ForInIterator it(a, 1);
  it.walkPrototypes = 1;
  RValue n = Undef();
  while (it.Next(&n)) {
    names.push_back(Text(n));
    ValueRelease(&n);
  }
  // Elements written by the element write carry flags 6 (not enumerable); "length" is not either.
  EXPECT_EQ(names, std::vector<std::string>{"name"});
  // A prototype's property of the same name is yielded once; internal names never.
  ZVObjectBase* proto = JS_NewPlainObjectRaw();
  JS_PutProperty(proto, &v, "shared", false);
  JS_PutProperty(proto, &v, "inherited", false);
  ZVObjectBase* o = JS_NewPlainObjectRaw();
  o->SetPrototype(proto);
  JS_PutProperty(o, &v, "shared", false);
  JS_SetOwn(o, "[[PrimitiveValue]]", &v, 7);
  names.clear();
  ForInIterator it2(o, 1);
  it2.walkPrototypes = 1;
  while (it2.Next(&n)) {
    names.push_back(Text(n));
    ValueRelease(&n);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"shared", "inherited"}));
  // An arguments object's elements carry flags 7 and are yielded.
  RValue args[2] = {Num(1), Num(2)};
  CScriptRef* f = JS_NewNativeFunction(Return7, 3, false);
  RValue ao = Undef();
  JS_CreateArgumentsObject(&ao, f, 2, args, false);
  EXPECT_EQ(Text(Get(ao, "length")), "2");
  EXPECT_EQ(Text(Get(ao, "2")), "undefined");
  EXPECT_EQ(Text(Get(ao, "1")), "2");
  names.clear();
  ForInIterator it3(static_cast<ZVObjectBase*>(ao.obj), 1);
  while (it3.Next(&n)) {
    names.push_back(Text(n));
    ValueRelease(&n);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"0", "1"}));
}

TEST_F(JsObjects, GlobalFunctions) {
  struct Case {
    std::vector<RValue> args;
    const char* fn;
    const char* expect;
  } cases[] = {{{Str("42px")}, "parseInt", "42"},
               {{Str("\t-17")}, "parseInt", "-17"},
               {{Str("0x1A")}, "parseInt", "26"},
               {{Str("0X1a")}, "parseInt", "26"},
               {{Str("-0x10")}, "parseInt", "-16"},
               {{Str("102"), Num(2)}, "parseInt", "2"},
               {{Str("1"), Num(37)}, "parseInt", "NaN"},
               {{Str("1"), Num(1)}, "parseInt", "NaN"},
               {{Str("0x10"), Num(16)}, "parseInt", "16"},
               {{Str("0x10"), Num(8)}, "parseInt", "0"},
               {{Str("0x")}, "parseInt", "NaN"},
               {{Str("4294967296")}, "parseInt", "0"},
               {{Str("\v12")}, "parseInt", "NaN"},
               {{Str("3.14abc")}, "parseFloat", "3.14"},
               {{Str(".5")}, "parseFloat", "0.5"},
               {{Str("-1e3")}, "parseFloat", "-1000"},
               {{Str("1d2")}, "parseFloat", "100"},
               {{Str("abc")}, "parseFloat", "NaN"},
               {{Str("")}, "parseFloat", "NaN"},
               {{Str("1e999")}, "parseFloat", "NaN"},
               {{Str("\v12")}, "parseFloat", "12"},
               {{Str("\v \v12")}, "parseFloat", "12"},
               {{Str(" \v\t \v\f -1.5")}, "parseFloat", "-1.5"},
               {{Str("Infinity")}, "parseFloat", "NaN"},
               {{Str("0x10")}, "parseFloat", "0"},
               {{}, "isNaN", "true"},
               {{Str("12")}, "isNaN", "false"},
               {{Str("abc")}, "isFinite", "false"},
               {{Null()}, "isFinite", "true"}};
  for (Case& c : cases) EXPECT_EQ(Text(Call(Obj(g_JS.global), c.fn, c.args)), c.expect) << c.fn;
  Call(Obj(g_JS.global), "decodeURI", {Str("x")});
  EXPECT_EQ(TakeException(), "ReferenceError: unimplemented function");
}

TEST_F(JsObjects, Json) {
  RValue JSON = Global("JSON");
  RValue arr = Call(JSON, "parse", {Str("[1, true, null, \"a\", 3000000000]")});
  EXPECT_EQ(Text(Get(arr, "length")), "5");
  EXPECT_EQ(Text(arr), "1,1,,a,3000000000");
  RValue obj = Call(JSON, "parse", {Str("{\"a\": {\"b\": [1, 2]}, \"c\": \"x\"}")});
  EXPECT_EQ(Text(Call(obj, "propertyIsEnumerable", {Str("c")})), "1");
  EXPECT_EQ(Text(Call(JSON, "stringify", {obj})), "{ \"a\": { \"b\": [ 1, 2 ] }, \"c\": \"x\" }");
  Call(JSON, "parse", {Str("[1] 2")});
  EXPECT_EQ(TakeException(),
            "SyntaxError: JSON.parse - unexpected non-whitespace character at pos 4 of input");
  Call(JSON, "parse", {Str("{\"a\":")});
  EXPECT_EQ(TakeException(), "SyntaxError: JSON.parse - error parsing input data");
  EXPECT_EQ(Text(Call(JSON, "parse", {Str(" 7 ")})), "7");
  EXPECT_EQ(Text(Call(JSON, "parse", {Str("55")})), "55");  // a number that ends the text
  EXPECT_EQ(Text(Call(JSON, "parse", {Str("\"x\"")})), "x");
  // A cycle is refused instead of recursing without end.
  ZVObjectBase* o = JS_NewPlainObjectRaw();
  RValue self = Obj(o);
  JS_PutProperty(o, &self, "me", false);
  Call(JSON, "stringify", {self});
  EXPECT_EQ(TakeException(), "TypeError: Converting circular structure to JSON");
  // Non-enumerable and inherited properties are left out.
  ZVObjectBase* p = JS_NewPlainObjectRaw();
  RValue one = Num(1);
  JS_PutProperty(p, &one, "inherited", false);
  ZVObjectBase* q = JS_NewPlainObjectRaw();
  q->SetPrototype(p);
  JS_SetOwn(q, "hidden", &one, 6);
  JS_SetOwn(q, "shown", &one, 7);
  EXPECT_EQ(Text(Call(JSON, "stringify", {Obj(q)})), "{ \"shown\": 1 }");
}

TEST_F(JsObjects, NumberAndMath) {
  RValue Math = Global("Math");
  struct Case {
    RValue v;
    const char* method;
    std::vector<RValue> args;
    const char* expect;
  } cases[] = {
      {Num(255), "toString", {Num(16)}, "ff"},        {Num(255), "toString", {Num(2)}, "11111111"},
      {Num(-255), "toString", {Num(36)}, "-73"},      {Num(-2.5), "toString", {Num(2)}, "-10.1"},
      {Num(-0.0), "toString", {Num(2)}, "0"},         {Num(255), "toString", {Num(16), Num(1)}, "255"},
      {Num(NAN), "toString", {Num(16)}, "NaN"},       {Num(-INFINITY), "toString", {Num(2)}, "-Infinity"},
      {Num(1e21), "toFixed", {Num(2)}, "1e+21"},      {Num(1), "toFixed", {Num(0)}, "1"},
      {Num(-1.5), "toFixed", {Num(0)}, "-2"},         {Num(123), "toExponential", {}, "1.23000e+02"},
      {Num(123), "toExponential", {Num(0)}, "1e+02"}, {Num(123), "toPrecision", {Num(5)}, "123.00"},
      {Num(1.5), "toPrecision", {Num(5)}, "1.5"},     {Num(123), "toPrecision", {}, "123"},
      {Num(123), "toPrecision", {Num(1)}, "1e+02"}};
  for (Case& c : cases) EXPECT_EQ(Text(Call(c.v, c.method, c.args)), c.expect) << c.method;
  EXPECT_EQ(Text(Call(Num(-1e21), "toFixed", {Num(2)})), "-1000000000000000000000.00");
  Call(Num(1), "toFixed", {Num(21)});
  EXPECT_EQ(TakeException(), "RangeError: Number.prototype.toFixed fraction digits should be >= 1 and <= 20");
  for (double radix : {1.0, 37.0, (double)NAN}) {
    Call(Num(255), "toString", {Num(radix)});
    EXPECT_EQ(TakeException(),
              "RangeError: Number.prototype.toString radix must be between 2 and 36 inclusive.");
  }
  for (double p : {0.0, 21.0}) {
    Call(Num(123), "toPrecision", {Num(p)});
    EXPECT_EQ(TakeException(),
              "RangeError: Number.prototype.toPrecision fraction digits should be > 1 and <= 20");
  }
  RValue toFixed = Get(Obj(g_JS.numberProto), "toFixed");
  CallFn(toFixed, JS_NewPlainObjectRaw(), {});
  EXPECT_EQ(TakeException(), "TypeError: NoMessage");
  // Long texts fit: a huge negative with 20 digits.
  EXPECT_EQ(Text(Call(Num(-1e300), "toFixed", {Num(20)})).size(), 323u);
  // The rest of the formatting table: radix fractions, the radix read only as the one argument, digit
  // counts at and past their bounds (NaN counts as 0, the infinities are out of range).
  struct More {
    double x;
    const char* method;
    std::vector<RValue> args;
    const char* expect;
  } more[] = {{0.5, "toString", {Num(2)}, "0.1"},
              {-0.5, "toString", {Num(2)}, "-0.1"},
              {0, "toString", {Num(2)}, "0"},
              {255, "toString", {Num(10)}, "255"},
              {255, "toString", {}, "255"},
              {255, "toString", {Undef()}, "255"},
              {1.5, "toFixed", {Num(NAN)}, "2"},
              {1.5, "toExponential", {Num(NAN)}, "2e+00"},
              {1.5, "toExponential", {Undef()}, "1.50000e+00"},
              {NAN, "toFixed", {Num(2)}, "NaN"},
              {INFINITY, "toFixed", {Num(2)}, "Infinity"},
              {123, "toExponential", {Num(20)}, "1.23000000000000000000e+02"},
              {123, "toPrecision", {Undef()}, "123"},
              {0.000123, "toPrecision", {Num(2)}, "0.00012"},
              {1.25, "toFixed", {Num(20)}, "1.25000000000000000000"},
              {NAN, "toPrecision", {Num(3)}, "NaN"}};
  for (More& c : more) EXPECT_EQ(Text(Call(Num(c.x), c.method, c.args)), c.expect) << c.method << " " << c.x;
  struct Refused {
    const char* method;
    double digits;
    const char* message;
  } refused[] = {
      {"toFixed", -1, "RangeError: Number.prototype.toFixed fraction digits should be >= 1 and <= 20"},
      {"toFixed", INFINITY, "RangeError: Number.prototype.toFixed fraction digits should be >= 1 and <= 20"},
      {"toExponential", 21,
       "RangeError: Number.prototype.toExponential fraction digits should be >= 1 and <= 20"},
      {"toExponential", -INFINITY,
       "RangeError: Number.prototype.toExponential fraction digits should be >= 1 and <= 20"},
      {"toPrecision", NAN,
       "RangeError: Number.prototype.toPrecision fraction digits should be > 1 and <= 20"}};
  for (Refused& c : refused) {
    Call(Num(1), c.method, {Num(c.digits)});
    EXPECT_EQ(TakeException(), c.message) << c.method << " " << c.digits;
  }
  // Only Number objects: a Boolean object and a Date, which hold a primitive value too, are refused.
  RValue Number = Global("Number"), Date = Global("Date"), Boolean = Global("Boolean");
  RValue date = Undef(), boolean = Undef(), zero = Num(0);
  JS_Construct(&date, &Date, 1, &zero);
  JS_Construct(&boolean, &Boolean, 1, &zero);
  keep.push_back(date);
  keep.push_back(boolean);
  for (const RValue& receiver : {date, boolean}) {
    CallFn(Get(Obj(g_JS.numberProto), "toString"), static_cast<ZVObjectBase*>(receiver.obj));
    EXPECT_EQ(TakeException(),
              "TypeError: Cannot use Number.prototype.toString on an object which is not of type Number.");
    for (const char* m : {"valueOf", "toFixed", "toExponential", "toPrecision", "toLocaleString"}) {
      CallFn(Get(Obj(g_JS.numberProto), m), static_cast<ZVObjectBase*>(receiver.obj));
      EXPECT_EQ(TakeException(), "TypeError: NoMessage") << m;
    }
  }
  // The constructor: +0 called or constructed without an argument; its constants by bit pattern; it
  // does not inherit the Function prototype's methods.
  RValue called = CallFn(Number, nullptr);
  EXPECT_EQ(ValueKind(&called), VALUE_REAL);
  EXPECT_EQ(std::signbit(called.real) ? 1 : 0, 0);
  EXPECT_EQ(called.real, 0);
  RValue made = Undef();
  JS_Construct(&made, &Number, 0, nullptr);
  keep.push_back(made);
  EXPECT_EQ(Text(Call(made, "valueOf")), "0");
  struct Bits {
    const char* name;
    uint64_t bits;
  } constants[] = {{"MAX_VALUE", 0x7FEFFFFFFFFFFFFFull},
                   {"MIN_VALUE", 1},
                   {"NaN", 0x7FFFFFFFFFFFFFFFull},
                   {"NEGATIVE_INFINITY", 0xFFF0000000000000ull},
                   {"POSITIVE_INFINITY", 0x7FF0000000000000ull}};
  for (Bits& c : constants) {
    RValue v = Get(Number, c.name);
    uint64_t bits;
    memcpy(&bits, &v.real, 8);
    EXPECT_EQ(bits, c.bits) << c.name;
  }
  RValue call = Get(Number, "call");
  EXPECT_TRUE(ValueKind(&call) == VALUE_UNSET || ValueKind(&call) == VALUE_UNDEFINED);
  struct MathCase {
    const char* fn;
    std::vector<RValue> args;
    uint64_t bits;
  } math[] = {{"round", {Num(0.5)}, 0},
              {"round", {Num(2.5)}, 0x4000000000000000ull},
              {"round", {Num(-0.5)}, 0},
              {"round", {}, 0x7FFFFFFFFFFFFFFFull},
              {"pow", {Num(NAN), Num(0)}, 0x3FF0000000000000ull},
              {"pow", {Num(-8), Num(1.0 / 3)}, 0x7FFFFFFFFFFFFFFFull},
              {"pow", {Num(-0.0), Num(-3)}, 0xFFF0000000000000ull},
              {"pow", {Num(-INFINITY), Num(3)}, 0xFFF0000000000000ull},
              {"pow", {Num(-2), Num(1e10)}, 0x7FFFFFFFFFFFFFFFull},
              {"round", {Num(NAN)}, 0x7FF8000000000000ull},  // NaN and large values as they are
              {"round", {Num(3e9)}, 0x41E65A0BC0000000ull},
              {"max", {}, 0xFFF0000000000000ull},
              {"min", {}, 0x7FF0000000000000ull},
              {"max", {Num(0.0), Num(-0.0)}, 0},
              {"max", {Num(-0.0), Num(0.0)}, 0x8000000000000000ull},
              {"pow", {Num(1), Num(INFINITY)}, 0x7FFFFFFFFFFFFFFFull},
              {"pow", {Num(2), Num(10)}, 0x4090000000000000ull},
              {"max", {Num(1), Num(NAN), Num(3)}, 0x7FF8000000000000ull},
              {"abs", {Num(-0.0)}, 0}};
  for (MathCase& c : math) {
    RValue r = Call(Math, c.fn, c.args);
    uint64_t bits;
    memcpy(&bits, &r.real, 8);
    EXPECT_EQ(bits, c.bits) << c.fn;
  }
}

}  // namespace

namespace {

class JsArrayIteration : public JsTest {};

std::vector<std::string> g_calls;
void RecordCall(RValue* r, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  std::string t;
  for (int32_t i = 0; i < argc && i < 2; i++) t += JsTest::Text(args[i]) + (i == 0 ? "@" : "");
  if (self && JS_Self(self) != g_JS.global && JS_Self(self)->className &&
      strcmp(JS_Self(self)->className, "Object") == 0)
    t += "+this";
  g_calls.push_back(t);
  ValueRelease(r);
  ValueMakeBool(r, argc > 0 && ValueToReal(&args[0]) < 2);
}
void Add(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  g_calls.push_back(JsTest::Text(args[0]) + "+" + JsTest::Text(args[1]) + "@" + JsTest::Text(args[2]));
  ValueRelease(r);
  ValueMakeReal(r, ValueToReal(&args[0]) + ValueToReal(&args[1]));
  (void)argc;
}

TEST_F(JsArrayIteration, CallbacksHolesAndStops) {
  RValue rec = Obj(JS_NewNativeFunction(RecordCall, 3, false));
  RValue empty;
  JS_NewArrayValue(&empty, 0, nullptr);
  g_calls.clear();
  EXPECT_EQ(Text(Call(empty, "every", {rec})), "true");
  EXPECT_EQ(Text(Call(empty, "some", {rec})), "false");
  EXPECT_EQ(Text(Get(Call(empty, "map", {rec}), "length")), "0");
  EXPECT_TRUE(g_calls.empty());
  // A hole at 1 and undefined at 2: called for 0 and 2 only; map keeps the hole.
  ZVObjectBase* a = JS_CreateArray(3);
  RValue one = Num(1), undef = Undef();
  JS_ArrayPut(a, 0, &one);
  JS_ArrayPut(a, 2, &undef);
  Call(Obj(a), "forEach", {rec, Obj(JS_NewPlainObjectRaw())});
  EXPECT_EQ(g_calls, (std::vector<std::string>{"1@0+this", "undefined@2+this"}));
  RValue mapped = Call(Obj(a), "map", {rec});
  EXPECT_EQ(Text(Get(mapped, "length")), "3");
  EXPECT_EQ(ValueKind(&JS_ArrayStore(static_cast<ZVObjectBase*>(mapped.obj))->Slots()[1]), VALUE_UNSET);
  RValue nums;
  JS_NewArrayValue(&nums, 3, std::vector<RValue>{Num(1), Num(2), Num(3)}.data());
  g_calls.clear();
  EXPECT_EQ(Text(Call(nums, "every", {rec})), "false");
  EXPECT_EQ(g_calls.size(), 2u);  // stops at the first false
  EXPECT_EQ(Text(Call(nums, "filter", {rec})), "1");
  RValue add = Obj(JS_NewNativeFunction(Add, 2, false));
  g_calls.clear();
  EXPECT_EQ(Text(Call(nums, "reduce", {add})), "6");
  EXPECT_EQ(g_calls, (std::vector<std::string>{"1+2@1", "3+3@2"}));
  g_calls.clear();
  EXPECT_EQ(Text(Call(nums, "reduceRight", {add, Num(10)})), "16");
  EXPECT_EQ(g_calls.front(), "10+3@2");
  Call(empty, "reduce", {add});
  EXPECT_EQ(TakeException(), "TypeError: Reduce of empty array with no initial value");
  Call(nums, "map", {});
  EXPECT_EQ(TakeException(), "TypeError: Could not call comparison function from Array.prototype.map");
}

TEST_F(JsArrayIteration, SpliceAndObjectFunctions) {
  RValue a;
  JS_NewArrayValue(&a, 3, std::vector<RValue>{Num(1), Num(2), Num(3)}.data());
  EXPECT_EQ(Text(Call(a, "splice", {Num(1), Num(1), Str("x"), Str("y")})), "2");
  EXPECT_EQ(Text(a), "1,x,y,3");
  EXPECT_EQ(Text(Call(a, "splice", {Num(-1), Num(-2)})), "");
  EXPECT_EQ(Text(Call(a, "splice", {Num(-1)})), "");  // no delete count: nothing removed
  EXPECT_EQ(Text(Call(a, "splice", {})), "");
  EXPECT_EQ(Text(a), "1,x,y,3");
  RValue Object = Global("Object");
  RValue o = Obj(JS_NewPlainObjectRaw());
  RValue v = Num(1);
  JS_PutProperty(static_cast<ZVObjectBase*>(o.obj), &v, "a", false);
  JS_SetOwn(static_cast<ZVObjectBase*>(o.obj), "hidden", &v, 6);
  EXPECT_EQ(Text(Call(Object, "getOwnPropertyNames", {o})), "a,hidden");
  EXPECT_EQ(Text(Call(Object, "getOwnPropertyNames", {a})), "length,0,1,2,3");  // length once
  EXPECT_EQ(Text(Call(Object, "keys", {o})), "a");
  EXPECT_EQ(Text(Call(Object, "isFrozen", {o})), "false");
  Call(Object, "freeze", {o});
  EXPECT_EQ(Text(Call(Object, "isFrozen", {o})), "true");
  EXPECT_EQ(Text(Call(Object, "isSealed", {o})), "true");
  RValue two = Num(2);
  JS_PutProperty(static_cast<ZVObjectBase*>(o.obj), &two, "a", false);
  EXPECT_EQ(Text(Get(o, "a")), "1");
  RValue props = Call(Global("JSON"), "parse",
                      {Str("{\"x\": {\"value\": 5, \"enumerable\": true}, \"y\": {\"get\": 1}}")});
  RValue target = Obj(JS_NewPlainObjectRaw());
  Call(Object, "defineProperties", {target, props});
  EXPECT_EQ(TakeException(), "TypeError: NoMessage");
  EXPECT_EQ(Text(Get(target, "x")), "undefined");  // nothing defined when one descriptor is bad
}

}  // namespace
