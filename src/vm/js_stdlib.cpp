// The standard objects of the object runtime and its operator built-ins: the global functions, Object,
// Function (call, apply, bind), Array and its methods, Boolean, the Error family, Number, Math and
// JSON (over json-c).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include <json-c/json.h>

#include "core/arg_readers.h"
#include "core/console.h"
#include "core/function_table.h"
#include "core/number_text.h"
#include "core/random.h"
#include "core/ref_array.h"
#include "core/runtime_error.h"
#include "core/variable_names.h"
#include "ds/json_convert.h"
#include "world/instance.h"
#include "world/script.h"
#include "vm/js_date.h"
#include "vm/js_runtime.h"
#include "vm/js_text.h"

static RValue Unset() {
  RValue t;
  t.v64 = 0;
  t.flags = 0;
  t.kind = VALUE_UNSET;
  return t;
}
static RValue Undef() {
  RValue t;
  ValueSetUndefined(&t);
  return t;
}
static ZVObjectBase* ObjectOf(const RValue* v) {
  return ValueKind(v) == VALUE_OBJECT ? static_cast<ZVObjectBase*>(v->obj) : nullptr;
}
static const RValue* Arg(int32_t argc, RValue* args, int32_t i) {
  static RValue undef = Undef();
  return i < argc ? &args[i] : &undef;
}
static void ResultReal(RValue* r, double d) {
  ValueRelease(r);
  ValueMakeReal(r, d);
}
static void ResultBool(RValue* r, bool b) {
  ValueRelease(r);
  ValueMakeBool(r, b);
}
static void ResultString(RValue* r, const char* text) {
  ValueRelease(r);
  JS_MakeString(r, text);
}
static void ResultObject(RValue* r, ZVObjectBase* o) {
  ValueRelease(r);
  ValueMakeObject(r, o);
}
// The text of a value (ToString); false with the exception pending or a TypeError raised.
static bool TextOf(const RValue* v, std::string* out, const char* failMessage) {
  RValue s;
  int32_t r = JS_ToString(&s, v);
  if (r != JS_OK) {
    ValueRelease(&s);
    if (r == JS_FAILED && failMessage) JS_ThrowTypeError(failMessage);
    return false;
  }
  const char* t = ValueGetString(&s);
  *out = t ? t : "";
  ValueRelease(&s);
  return true;
}
// Argument i as the built-ins read a text: a string's own text, a number, bool or object printed as
// the runner prints a value (2.5 as 2.50, true as 1); any other kind (undefined, null, a runner array
// or pointer, an unset value) is the text reader's run-time error and no text (false).
static bool TakesText(uint32_t kind) {
  switch (kind) {
    case VALUE_STRING:
    case VALUE_REAL:
    case VALUE_OBJECT:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL: return true;
    default: return false;
  }
}
static bool ArgTextOf(int32_t argc, RValue* args, int32_t i, std::string* out) {
  out->clear();
  if (i >= argc) return true;
  if (!TakesText(ValueKind(&args[i]))) {
    ArgString(args, i);  // the reader's run-time error
    return false;
  }
  *out = JS_ArgText(&args[i]);
  return true;
}
static double NumberOfArg(int32_t argc, RValue* args, int32_t i) {
  RValue n = Unset();
  JS_ToNumber(&n, Arg(argc, args, i));
  return ValueKind(&n) == VALUE_REAL ? n.real : 0.0;
}

CScriptRef* JS_AddMethod(ZVObjectBase* object, const char* name, JSNative fn, int32_t length,
                         uint32_t flags) {
  CScriptRef* f = JS_NewNativeFunction(fn, length, false);
  object->AddObject(name, f, flags);
  return f;
}

static ZVObjectBase* NewPrototype(const char* cls) {
  ZVObjectBase* p = JS_NewPlainObjectRaw();
  p->className = cls;
  return p;
}

// A constructor: its call routine, construct routine, its "prototype" (which instanceof reads) and
// the prototype's "constructor", with the flags each object's set-up gives them.
static CScriptRef* MakeConstructor(ZVObjectBase* global, const char* name, JSNative call, JSNative construct,
                                   int32_t length, ZVObjectBase* proto, uint32_t constructorFlags,
                                   uint32_t prototypeFlags = 0) {
  CScriptRef* c = JS_NewNativeFunction(call, length, false);
  c->constructHook = reinterpret_cast<void*>(construct);
  if (proto) {
    proto->AddObject("constructor", c, constructorFlags);
    c->AddObject("prototype", proto, prototypeFlags);
  }
  global->AddObject(name, c, 0);
  return c;
}

// ---------------------------------------------------------------------------------------------------
// Global functions.

static void JS_IsNaN(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ResultBool(r, std::isnan(NumberOfArg(argc, args, 0)));
}
static void JS_IsFinite(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ResultBool(r, std::isfinite(NumberOfArg(argc, args, 0)));
}
static bool IsLeadSpace(char c) { return c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

static void JS_ParseInt(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (argc < 1) return ResultReal(r, JS_NaN());
  std::string text;
  if (!TextOf(&args[0], &text, "parseInt expects a string as the first argument")) return;
  const char* p = text.c_str();
  while (IsLeadSpace(*p)) p++;
  int32_t sign = 1;
  if (*p == '-')
    sign = -1, p++;
  else if (*p == '+')
    p++;
  RValue rv = Unset();
  double radixNumber = 0;
  if (JS_ToInt32(&rv, Arg(argc, args, 1)) == JS_OK && ValueKind(&rv) == VALUE_REAL) radixNumber = rv.real;
  int32_t radix = (int32_t)radixNumber;
  bool strip = radix == 0 || radix == 16;
  if (radix == 0) radix = 10;
  if (radix < 2 || radix > 36) return ResultReal(r, JS_NaN());
  if (strip && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) radix = 16, p += 2;
  if (!JS_IsRadixDigit((uint8_t)*p, radix)) return ResultReal(r, JS_NaN());
  uint32_t v = 0;
  while (JS_IsRadixDigit((uint8_t)*p, radix))
    v = v * (uint32_t)radix + (uint32_t)JS_DigitValue((uint8_t)*p++, radix);
  ResultReal(r, (double)(int32_t)(v * (uint32_t)sign));
}

static void JS_ParseFloat(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (argc < 1) return ResultReal(r, JS_NaN());
  std::string text;
  if (!TextOf(&args[0], &text, "parseFloat expects a string as the first argument")) return;
  const char* p = text.c_str();
  while (IsLeadSpace(*p)) p++;
  // The number reader then passes over any run of the C locale's white space (bytes 9 to 13 and
  // space, in any mix), vertical tabs included.
  while ((*p >= 9 && *p <= 13) || *p == ' ') p++;
  // The decimal literal alone: no hexadecimal, infinity or not-a-number forms.
  std::string lit;
  const char* q = p;
  if (*q == '+' || *q == '-') lit += *q++;
  int32_t digits = 0;
  while (*q >= '0' && *q <= '9') lit += *q++, digits++;
  if (*q == '.') {
    lit += *q++;
    while (*q >= '0' && *q <= '9') lit += *q++, digits++;
  }
  if (digits == 0) return ResultReal(r, JS_NaN());
  if (*q == 'e' || *q == 'E' || *q == 'd' || *q == 'D') {
    const char* e = q + 1;
    std::string ex = "e";
    if (*e == '+' || *e == '-') ex += *e++;
    if (*e >= '0' && *e <= '9') {
      while (*e >= '0' && *e <= '9') ex += *e++;
      lit += ex;
    }
  }
  double d = JS_StringToNumber(lit.c_str());
  ResultReal(r, std::isinf(d) ? JS_NaN() : d);
}

void JS_Unimplemented(RValue*, CInstance*, CInstance*, int32_t, RValue*) {
  JS_ThrowReferenceError("unimplemented function");
}

// ---------------------------------------------------------------------------------------------------
// Object.

static void JS_ObjectToString(RValue* r, CInstance* self, CInstance*, int32_t, RValue*) {
  ZVObjectBase* o = JS_Self(self);
  std::string t = "[object ";
  t += (o && o->className) ? o->className : "Object";
  t += "]";
  ResultString(r, t.c_str());
}
// toLocaleString: the receiver's own "toString", called.
static void JS_ObjectToLocaleString(RValue* r, CInstance* self, CInstance*, int32_t, RValue*) {
  ZVObjectBase* o = JS_Self(self);
  RValue f;
  if (o) JS_GetProperty(o, &f, "toString");
  if (!o || !JS_IsCallable(&f)) return JS_ThrowTypeError("NoMessage");
  JS_CallFunctionObject(o, r, ObjectOf(&f), 0, nullptr);
}
static void JS_ObjectValueOf(RValue* r, CInstance* self, CInstance*, int32_t, RValue*) {
  ResultObject(r, JS_Self(self));
}
// The own property a name argument names; unset when the name has no string form, which names
// nothing (the answer is then "absent", not the caller's result left as it was).
static RValue OwnPropertyOfName(CInstance* self, int32_t argc, RValue* args) {
  RValue v = Unset();
  std::string name;
  if (TextOf(Arg(argc, args, 0), &name, nullptr)) JS_GetOwnProperty(JS_Self(self), &v, name.c_str());
  return v;
}
static void JS_ObjectHasOwnProperty(RValue* r, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  RValue v = OwnPropertyOfName(self, argc, args);
  ResultBool(r, ValueKind(&v) != VALUE_UNSET);
}
static void JS_ObjectPropertyIsEnumerable(RValue* r, CInstance* self, CInstance*, int32_t argc,
                                          RValue* args) {
  RValue v = OwnPropertyOfName(self, argc, args);
  // A number, as the runtime always answered it; a property holding undefined answers 0.
  uint32_t k = ValueKind(&v);
  ResultReal(r, k != VALUE_UNSET && k != VALUE_UNDEFINED && (v.flags & VALUE_FLAG_ENUMERABLE) ? 1.0 : 0.0);
}
static void JS_ObjectIsPrototypeOf(RValue* r, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  ZVObjectBase* v = ObjectOf(Arg(argc, args, 0));
  bool found = false;
  if (v)
    for (ZVObjectBase* p = v->Prototype(); p && !found; p = p->Prototype()) found = p == JS_Self(self);
  ResultBool(r, found);
}

// The Object functions reject anything but an object with one TypeError, "NoMessage".
static ZVObjectBase* RequireObjectArg(int32_t argc, RValue* args) {
  ZVObjectBase* o = ObjectOf(Arg(argc, args, 0));
  if (!o) JS_ThrowTypeError("NoMessage");
  return o;
}

static void JS_ObjectGetPrototypeOf(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ZVObjectBase* o = RequireObjectArg(argc, args);
  if (!o) return;
  ValueRelease(r);
  if (o->Prototype())
    ValueMakeObject(r, o->Prototype());
  else
    r->kind = VALUE_NULL, r->v64 = 0, r->flags = 0;  // null, never an object value holding nothing
}
static void JS_ObjectDefineProperty(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ZVObjectBase* o = RequireObjectArg(argc, args);
  if (!o) return;
  std::string name;
  if (!TextOf(Arg(argc, args, 1), &name, "NoMessage")) return;
  RValue desc = Undef();
  if (JS_ToPropertyDescriptor(&desc, Arg(argc, args, 2)) != 0 ||
      JS_DefineOwnProperty(o, name.c_str(), &desc, true) == 2)
    return JS_ThrowTypeError("NoMessage");
  ResultObject(r, o);
}
static void JS_ObjectGetOwnPropertyDescriptor(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ZVObjectBase* o = RequireObjectArg(argc, args);
  if (!o) return;
  std::string name;
  if (!TextOf(Arg(argc, args, 1), &name, "Could not convert property name to a string")) return;
  RValue v;
  JS_GetOwnProperty(o, &v, name.c_str());
  ValueRelease(r);
  JS_FromPropertyDescriptor(r, &v);
}
static void JS_ObjectKeys(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ZVObjectBase* o = RequireObjectArg(argc, args);
  if (!o) return;
  ZVObjectBase* a = JS_CreateArray(0);
  ForInIterator it(o, 1);
  RValue name = Undef();
  uint32_t n = 0;
  while (it.Next(&name)) {
    JS_ArrayPut(a, n++, &name, 7);
    ValueRelease(&name);
  }
  ResultObject(r, a);
}
// Defines every enumerable own property of `props` on o as defineProperties does: all descriptors
// read first (a bad one defines nothing), then defined in order (the first refusal stops, the
// properties before it stay). False with a TypeError raised.
static bool DefineProperties(ZVObjectBase* o, const RValue* props) {
  // Only an object is taken, without wrapping: numbers and texts say so on the console, the runner's
  // own kinds (and a bool) are run-time errors.
  RValue held = Undef();
  ZVObjectBase* p = JS_RequireObject(&held, props) == JS_OK ? ObjectOf(&held) : nullptr;
  if (!p) {
    JS_ThrowTypeError("NoMessage");
    return false;
  }
  std::vector<std::pair<std::string, RValue>> pairs;
  ForInIterator it(p, 1);
  RValue name = Undef();
  bool ok = true;
  while (ok && it.Next(&name)) {
    RValue descObject, desc = Undef();
    JS_GetPropertyValue(p, &descObject, ValueGetString(&name));
    if (ValueKind(&descObject) != VALUE_UNSET) {
      ok = JS_ToPropertyDescriptor(&desc, &descObject) == 0;
      if (ok) pairs.emplace_back(ValueGetString(&name), desc);
    }
    ValueRelease(&descObject);
    ValueRelease(&name);
  }
  for (size_t i = 0; ok && i < pairs.size(); i++)
    ok = JS_DefineOwnProperty(o, pairs[i].first.c_str(), &pairs[i].second, true) != 2;
  if (!ok) JS_ThrowTypeError("NoMessage");
  return ok;
}
// create: a new object of the given prototype (none for null); with a second argument, undefined
// included, that argument's properties defined on it as defineProperties does.
static void JS_ObjectCreate(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const RValue* p = Arg(argc, args, 0);
  if (ValueKind(p) != VALUE_OBJECT && ValueKind(p) != VALUE_NULL) return JS_ThrowTypeError("NoMessage");
  ZVObjectBase* o = JS_NewPlainObjectRaw();
  o->SetPrototype(ObjectOf(p));
  if (argc > 1 && !DefineProperties(o, &args[1])) return;
  ResultObject(r, o);
}
static void JS_ObjectPreventExtensions(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ZVObjectBase* o = RequireObjectArg(argc, args);
  if (!o) return;
  o->flags &= ~ZVOBJECT_FLAG_EXTENSIBLE;
  ResultObject(r, o);
}
static void JS_ObjectIsExtensible(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ZVObjectBase* o = RequireObjectArg(argc, args);
  if (o) ResultBool(r, o->IsExtensible());
}
static void JS_ObjectGetOwnPropertyNames(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ZVObjectBase* o = RequireObjectArg(argc, args);
  if (!o) return;
  ZVObjectBase* a = JS_CreateArray(0);
  ForInIterator it(o, 0);  // every own name, enumerable or not
  RValue name = Undef();
  uint32_t n = 0;
  while (it.Next(&name)) {
    JS_ArrayPut(a, n++, &name, 7);
    ValueRelease(&name);
  }
  ResultObject(r, a);  // an array's "length" is an own property: the enumeration already names it
}
static void JS_ObjectDefineProperties(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ZVObjectBase* o = RequireObjectArg(argc, args);
  if (o && DefineProperties(o, Arg(argc, args, 1))) ResultObject(r, o);
}
// Every own property cell of o: its named slots, then the elements of its element store (an
// array's elements are own properties too, so seal and freeze reach them).
template <typename Visit>
static void ForEachOwnCell(ZVObjectBase* o, Visit&& visit) {
  int32_t cursor = 0, key = 0;
  RValue* cell = nullptr;
  while (o->NextNamedSlot(&cursor, &key, &cell))
    if (ValueKind(cell) != VALUE_UNSET && !visit(cell)) return;
  ZVObjectBase* s = JS_InternalObject(o, JS_SLOT_ELEMENTS);
  for (int32_t i = 0; s && i < s->slotCount; i++) {
    RValue* element = s->Slots() ? &s->Slots()[i] : s->FindOrCreateHashedSlot(i);
    if (ValueKind(element) != VALUE_UNSET && !visit(element)) return;
  }
}
// seal and freeze: every own property loses configurable (and, for freeze, writable on data
// properties); the object stops being extensible. isSealed/isFrozen check the same.
static void SealOrFreeze(RValue* r, int32_t argc, RValue* args, bool freeze) {
  ZVObjectBase* o = RequireObjectArg(argc, args);
  if (!o) return;
  ForEachOwnCell(o, [&](RValue* cell) {
    cell->flags &= ~VALUE_FLAG_CONFIGURABLE;
    if (freeze && !JS_IsAccessorPair(cell)) cell->flags &= ~VALUE_FLAG_WRITABLE;
    return true;
  });
  o->flags &= ~ZVOBJECT_FLAG_EXTENSIBLE;
  ResultObject(r, o);
}
static void JS_ObjectSeal(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SealOrFreeze(r, argc, args, false);
}
static void JS_ObjectFreeze(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SealOrFreeze(r, argc, args, true);
}
static void IsSealedOrFrozen(RValue* r, int32_t argc, RValue* args, bool frozen) {
  ZVObjectBase* o = RequireObjectArg(argc, args);
  if (!o) return;
  bool answer = !o->IsExtensible();
  if (answer)
    ForEachOwnCell(o, [&](RValue* cell) {
      // Only enumerable properties are examined.
      if (!(cell->flags & VALUE_FLAG_ENUMERABLE)) return true;
      if (cell->flags & VALUE_FLAG_CONFIGURABLE) answer = false;
      if (frozen && !JS_IsAccessorPair(cell) && (cell->flags & VALUE_FLAG_WRITABLE)) answer = false;
      return answer;
    });
  ResultBool(r, answer);
}
static void JS_ObjectIsSealed(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  IsSealedOrFrozen(r, argc, args, false);
}
static void JS_ObjectIsFrozen(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  IsSealedOrFrozen(r, argc, args, true);
}

static void JS_ObjectCall(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (JS_ToObjectFromArgs(r, nullptr, nullptr, argc, args) != JS_OK) JS_NewPlainObject(r);
}

// new Object(v): a primitive's wrapper, an object itself, and for anything else (nothing, undefined,
// null, or a runner value such as an array) a new plain object.
static void JS_ObjectConstruct(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const RValue* v = argc > 0 ? &args[0] : nullptr;
  switch (v ? ValueKind(v) : (uint32_t)VALUE_UNDEFINED) {
    case VALUE_REAL:
    case VALUE_STRING:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL:
      if (F_JS_ToObject(r, v) != JS_OK) JS_ThrowTypeError("Could not convert argument to new Object");
      return;
    case VALUE_OBJECT:
      ValueRelease(r);
      ValueCopy(r, v);
      return;
    default:
      ValueRelease(r);
      JS_NewPlainObject(r);
      return;
  }
}

// ---------------------------------------------------------------------------------------------------
// Function.

static void JS_ReturnUndefined(RValue* r, CInstance*, CInstance*, int32_t, RValue*) {
  ValueRelease(r);
  ValueSetUndefined(r);
}
static void JS_EmptyNative(RValue*, CInstance*, CInstance*, int32_t, RValue*) {}

static ZVObjectBase* ThisArgument(const RValue* v) {
  if (ValueKind(v) == VALUE_OBJECT && ObjectOf(v)) return ObjectOf(v);
  if (JS_IsPrimitive(v)) {
    RValue o = Undef();
    if (F_JS_ToObject(&o, v) == JS_OK) return ObjectOf(&o);
  }
  return g_JS.global;
}
static void JS_FunctionToString(RValue* r, CInstance* self, CInstance*, int32_t, RValue*) {
  ZVObjectBase* f = JS_Self(self);
  if (!f || !f->className || strcmp(f->className, "Function") != 0) {
    JS_ThrowTypeError("NoMessage");
    return;
  }
  // A script function is named by its script; a native one by its routine's address.
  const CScript* script = static_cast<const CScript*>(static_cast<CScriptRef*>(f)->script);
  char text[1024];
  if (script)
    snprintf(text, sizeof text, "function %s() {}", script->name ? script->name : "");
  else
    snprintf(text, sizeof text, "function %p() {}", static_cast<CScriptRef*>(f)->native);
  ResultString(r, text);
}
static void JS_FunctionCall(RValue* r, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  ZVObjectBase* f = JS_Self(self);
  if (!JS_IsCallableObject(f)) {
    JS_ThrowTypeError("Using Function.prototype.call on a non-callable object");
    return;
  }
  ZVObjectBase* t = ThisArgument(Arg(argc, args, 0));
  JS_CallFunctionObject(t, r, f, argc > 0 ? argc - 1 : 0, argc > 1 ? args + 1 : nullptr);
}
static void JS_FunctionApply(RValue* r, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  ZVObjectBase* f = JS_Self(self);
  if (!JS_IsCallableObject(f)) {
    JS_ThrowTypeError("Using Function.prototype.apply on a non-callable object");
    return;
  }
  ZVObjectBase* t = ThisArgument(Arg(argc, args, 0));
  const RValue* list = Arg(argc, args, 1);
  uint32_t k = ValueKind(list);
  if (k == VALUE_NULL || k == VALUE_UNDEFINED) {
    JS_CallFunctionObject(t, r, f, 0, nullptr);
    return;
  }
  ZVObjectBase* a = ObjectOf(list);
  if (!a) {
    JS_ThrowTypeError("Second argument to Function.prototype.apply is not an object");
    return;
  }
  RValue len = Undef();
  JS_GetPropertyValue(a, &len, "length");
  RValue n = Unset();
  JS_ToUint32(&n, &len);
  ValueRelease(&len);
  uint32_t count = ValueKind(&n) == VALUE_REAL ? (uint32_t)n.real : 0;
  if (count > JS_MAX_ARRAY_LENGTH) {
    JS_ThrowRangeError("Too many arguments in Function.prototype.apply");
    return;
  }
  std::vector<RValue> values(count);
  for (uint32_t i = 0; i < count; i++) {
    char name[16];
    snprintf(name, sizeof name, "%u", i);
    ValueSetUndefined(&values[i]);
    JS_GetPropertyValue(a, &values[i], name);
  }
  JS_CallFunctionObject(t, r, f, (int32_t)count, values.data());
  for (RValue& v : values) ValueRelease(&v);
}
static void JS_ThrowTypeErrorNative(RValue*, CInstance*, CInstance*, int32_t, RValue*) {
  JS_ThrowTypeError("NoMessage");
}
static void JS_FunctionBind(RValue* r, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  ZVObjectBase* f = JS_Self(self);
  if (!JS_IsCallableObject(f)) {
    JS_ThrowTypeError("Using Function.prototype.bind on a non-callable object");
    return;
  }
  // The bound function: a function object of its own (class "Function", the standard operations)
  // that records its target for the call path.
  CScriptRef* b = JS_NewNativeFunction(nullptr, 0, false);
  b->native = nullptr;
  b->hasInstanceHook = nullptr;  // instanceof a bound function is a TypeError
  b->constructHook =
      static_cast<CScriptRef*>(f)->constructHook ? reinterpret_cast<void*>(&JS_EmptyNative) : nullptr;
  // A copy of every own property of the target, flags and all (its internal slots stay its own).
  if (f->HashedSlots()) {
    const CHashMap<int, RValue*>& own = *f->HashedSlots();
    for (int i = 0; i < own.capacity; i++) {
      const auto& e = own.elements[i];
      if (e.hash == 0 || (e.hash & 0x80000000u) || e.key < 0 || ValueKind(e.value) == VALUE_UNSET) continue;
      RValue* cell = b->FindOrCreateHashedSlot(e.key);
      ValueRelease(cell);
      ValueCopy(cell, e.value);
    }
  }
  RValue target;
  ValueMakeObject(&target, f);
  *JS_InternalSlot(b, -4) = target;
  RValue len;
  JS_GetProperty(f, &len, "length");
  double L = ValueKind(&len) == VALUE_UNSET ? 0 : (double)ValueToInt32(&len);
  double bl = L - (argc > 0 ? argc - 1 : 0);
  b->AddReal("length", bl > 0 ? bl : 0, 0);
  for (const char* n : {"caller", "arguments"}) {
    ZVObjectBase* pair = JS_NewAccessorPair(JS_ThrowTypeErrorNative, JS_ThrowTypeErrorNative);
    b->AddObject(n, pair, 0);
  }
  ValueRelease(b->HeldValue());
  ValueMakeObject(b->HeldValue(), ThisArgument(Arg(argc, args, 0)));
  RValue bound;
  JS_NewArrayValue(&bound, argc > 1 ? argc - 1 : 0, argc > 1 ? args + 1 : nullptr);
  b->AddValue("[[BoundArgs]]", &bound, 0);  // the call path reads them here
  ResultObject(r, b);
}

// ---------------------------------------------------------------------------------------------------
// Array.

static ZVObjectBase* ThisArray(CInstance* self, const char* method) {
  ZVObjectBase* o = JS_Self(self);
  if (!JS_IsArray(o)) {
    std::string m = std::string("Array.prototype.") + method + " called on an object that is not an Array";
    JS_ThrowTypeError(m.c_str());
    return nullptr;
  }
  return o;
}

static void JS_ArrayConstruct(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (argc == 1 && (ValueKind(&args[0]) == VALUE_REAL || ValueKind(&args[0]) == VALUE_INT32 ||
                    ValueKind(&args[0]) == VALUE_INT64)) {
    double d = ValueToReal(&args[0]);
    if (!(d >= 0) || d != std::floor(d) || d > 4294967295.0) {
      JS_ThrowRangeError("NoMessage");
      return;  // nothing is made after the error
    }
    if (d > JS_MAX_ARRAY_LENGTH) {
      JS_ThrowRangeError("Array length too large");
      return;
    }
    ResultObject(r, JS_CreateArray((uint32_t)d));
    return;
  }
  ValueRelease(r);
  JS_NewArrayValue(r, argc, args);
}
static void JS_ArrayIsArray(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ResultBool(r, argc > 0 && JS_IsArray(ObjectOf(&args[0])));
}
static void JS_ArrayToString(RValue* r, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
  ZVObjectBase* o = JS_Self(self);
  RValue join = Undef();
  JS_GetPropertyValue(o, &join, "join");
  if (JS_IsCallable(&join))
    JS_CallFunctionObject(o, r, ObjectOf(&join), 0, nullptr);
  else
    JS_ObjectToString(r, self, other, argc, args);
  ValueRelease(&join);
}
// The generic methods reach the elements only through their names and "length" (read once), so they
// also serve any object whose "length" reads as a number. A missing element is one that no object
// along the prototype chain has; values are read with getters, written with [[Put]].
// Every element touched costs one lookup: its decimal name, or, for an Array receiver whose element is
// held by its store, the store's slot, which is what that lookup would find (the Array's own lookup of a
// held index answers the slot, and only an unheld one goes on along the chain).
struct Elements {
  ZVObjectBase* o;
  ZVObjectBase* store;  // the Array receiver's element store, else null
  char text[16];
  explicit Elements(ZVObjectBase* receiver)
      : o(receiver), store(JS_IsArray(receiver) ? JS_ArrayStore(receiver) : nullptr) {}
  const char* Name(uint32_t i) {
    char* p = text + sizeof text - 1;
    *p = 0;
    do *--p = char('0' + i % 10);
    while ((i /= 10) != 0);
    return p;
  }
  // The store's slot of element i when it holds one (a data value), else null.
  const RValue* Held(uint32_t i) {
    if (!store || i >= (uint32_t)store->slotCount) return nullptr;
    const RValue* v = &store->Slots()[i];
    return ValueKind(v) == VALUE_UNSET || JS_IsAccessorPair(v) ? nullptr : v;
  }
  bool Present(uint32_t i) {
    if (Held(i)) return true;
    RValue v;
    JS_GetProperty(o, &v, Name(i));
    return ValueKind(&v) != VALUE_UNSET;
  }
  void Get(uint32_t i, RValue* out) {  // out: owned, unset when missing
    if (const RValue* v = Held(i)) return (void)ValueCopy(out, v);
    JS_GetPropertyValue(o, out, Name(i));
  }
  void Put(uint32_t i, const RValue* v) {
    // A held, writable element of an Array is stored as [[Put]] would store it: no setter or read-only
    // property can stand in its way.
    const RValue* held = Held(i);
    if (held && ValueKind(held) != VALUE_UNDEFINED && (held->flags & VALUE_FLAG_WRITABLE))
      return JS_ArrayPut(o, i, v);
    JS_PutProperty(o, v, Name(i), false);
  }
  void Move(uint32_t from, uint32_t to) {
    RValue v;
    Get(from, &v);
    Put(to, &v);
    ValueRelease(&v);
  }
  void Delete(uint32_t i) {
    RValue done = Undef();
    JS_DeleteProperty(o, &done, Name(i), true);
    ValueRelease(&done);
  }
  void SetLength(double n) {
    RValue v;
    ValueMakeReal(&v, n);
    JS_PutProperty(o, &v, "length", false);
  }
};
// Kinds the argument readers take as numbers; the others (undefined, null, ...) read as a default.
static bool NumberLike(const RValue* v) {
  uint32_t k = ValueKind(v);
  return k == VALUE_REAL || k == VALUE_BOOL || k == VALUE_STRING || k == VALUE_OBJECT || k == VALUE_INT32 ||
         k == VALUE_INT64;
}
static uint32_t GenericLength(ZVObjectBase* o) {
  RValue v;
  JS_GetPropertyValue(o, &v, "length");
  uint32_t n = NumberLike(&v) ? ArgUInt32(&v, 0) : 0;
  ValueRelease(&v);
  return n;
}
// A start or end of slice and splice: relative to the end when negative, clamped to 0..len.
static uint32_t RelativePosition(const RValue* v, uint32_t len, uint32_t otherwise) {
  if (!NumberLike(v)) return otherwise;
  int64_t r = ArgInt32(v, 0);
  if (r < 0) return (uint32_t)std::max<int64_t>((int64_t)len + r, 0);
  return (uint32_t)std::min<int64_t>(r, len);
}

// The text an element gives "toLocaleString": its object's own "toLocaleString" called, nothing
// when that is not callable. False with an exception pending.
static bool LocaleText(const RValue* v, std::string* out) {
  RValue object = Undef();
  if (F_JS_ToObject(&object, v) != JS_OK) {
    ValueRelease(&object);
    JS_ThrowTypeError("Array.toLocaleString : toString on element caused exception");
    return false;
  }
  ZVObjectBase* o = ObjectOf(&object);
  RValue f;
  JS_GetPropertyValue(o, &f, "toLocaleString");
  bool ok = true;
  if (JS_IsCallable(&f)) {
    RValue result = Undef();
    JS_CallFunctionObject(o, &result, ObjectOf(&f), 0, nullptr);
    ok = !JS_ExceptionPending();
    // The call's answer as the built-ins' text reader takes it (a number or bool as the runner prints
    // a value); kinds that reader refuses (undefined, null, ...) keep their own texts here.
    if (ok && TakesText(ValueKind(&result)))
      *out = JS_ArgText(&result);
    else if (ok)
      ok = TextOf(&result, out, nullptr);
    ValueRelease(&result);
  }
  ValueRelease(&f);
  ValueRelease(&object);
  return ok;
}

// join and toLocaleString: undefined and null write nothing, and no separator follows a missing
// element ([1, missing, 3] joined by "-" is "1-3").
static void JoinElements(RValue* r, ZVObjectBase* o, const std::string& separator, bool locale) {
  Elements e(o);
  uint32_t len = GenericLength(o);
  std::string out;
  bool previousMissing = false;
  for (uint32_t i = 0; i < len; i++) {
    if (i > 0 && !previousMissing) out += separator;
    RValue v;
    e.Get(i, &v);
    uint32_t k = ValueKind(&v);
    previousMissing = k == VALUE_UNSET;
    if (k == VALUE_UNSET || k == VALUE_UNDEFINED || k == VALUE_NULL) continue;
    bool ok;
    if (k == VALUE_STRING && !locale) {  // its own text, straight into the result
      if (const char* t = ValueGetString(&v)) out += t;
      ok = true;
    } else {
      std::string t;
      ok = locale ? LocaleText(&v, &t) : TextOf(&v, &t, "Array.join : toString on element caused exception");
      out += t;
    }
    ValueRelease(&v);
    if (!ok) return;
  }
  ResultString(r, out.c_str());
}
static void JS_ArrayJoin(RValue* r, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  ZVObjectBase* o = JS_Self(self);
  if (!o) return;
  std::string separator = ",";  // an undefined argument is the text "undefined"
  if (argc > 0 && !TextOf(&args[0], &separator, "Array.join : toString on seperator caused exception"))
    return;
  JoinElements(r, o, separator, false);
}
static void JS_ArrayToLocaleString(RValue* r, CInstance* self, CInstance*, int32_t, RValue*) {
  if (ZVObjectBase* o = JS_Self(self)) JoinElements(r, o, ",", true);
}
// push: one value onto an Array goes straight to its store; anything else through the names.
static void JS_ArrayPush(RValue* r, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  ZVObjectBase* o = JS_Self(self);
  if (!o) return;
  if (JS_IsArray(o) && argc == 1) {
    JS_ArrayPut(o, JS_ArrayLength(o), &args[0]);
    return ResultReal(r, JS_ArrayLength(o));
  }
  Elements e(o);
  uint32_t len = GenericLength(o);
  for (int32_t i = 0; i < argc; i++) e.Put(len++, &args[i]);
  ResultReal(r, len);
  e.SetLength(len);
}
// pop and shift give the element they remove as they find it: a missing one gives its unset value.
static void JS_ArrayPop(RValue* r, CInstance* self, CInstance*, int32_t, RValue*) {
  ZVObjectBase* o = JS_Self(self);
  if (!o) return;
  ValueRelease(r);
  ValueSetUndefined(r);
  uint32_t len = GenericLength(o);
  if (len == 0) return;
  Elements e(o);
  e.Get(len - 1, r);
  e.Delete(len - 1);
  e.SetLength(len - 1);
}
static void JS_ArrayShift(RValue* r, CInstance* self, CInstance*, int32_t, RValue*) {
  ZVObjectBase* o = JS_Self(self);
  if (!o) return;
  ValueRelease(r);
  ValueSetUndefined(r);
  Elements e(o);
  uint32_t len = GenericLength(o);
  if (len == 0) return e.SetLength(0);
  e.Get(0, r);
  for (uint32_t k = 1; k < len; k++) {
    if (e.Present(k))
      e.Move(k, k - 1);
    else
      e.Delete(k - 1);
  }
  e.Delete(len - 1);
  e.SetLength(len - 1);
}
static void JS_ArrayUnshift(RValue* r, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  ZVObjectBase* a = ThisArray(self, "unshift");
  if (!a) return;
  ZVObjectBase* s = JS_ArrayStore(a);
  uint32_t L = JS_ArrayLength(a);
  ResultReal(r, (double)L + argc);
  if (argc < 1) return;
  // The store is never grown past the length cap (see JS_ArrayPut).
  if ((uint64_t)L + (uint64_t)argc > JS_MAX_ARRAY_LENGTH) return JS_ThrowRangeError("Unable to resize array");
  JS_ArraySetLength(a, L + (uint32_t)argc);
  memmove(&s->Slots()[argc], &s->Slots()[0], sizeof(RValue) * L);
  for (int32_t i = 0; i < argc; i++) {
    ValueCopy(&s->Slots()[i], &args[i]);
    s->Slots()[i].flags = 6;
  }
}
static void JS_ArrayIndexOf(RValue* r, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  ZVObjectBase* a = ThisArray(self, "indexOf");
  if (!a) return;
  ResultReal(r, -1);
  uint32_t n = JS_ArrayLength(a);
  if (n == 0) return;
  const RValue* v = Arg(argc, args, 0);
  int32_t from = argc >= 2 ? ArgInt32(args, 1) : 0;
  ZVObjectBase* s = JS_ArrayStore(a);
  for (uint32_t i = (uint32_t)from; i < n; i++)
    if (JS_StrictEquals(&s->Slots()[i], v)) return ResultReal(r, i);
}
static void JS_ArrayLastIndexOf(RValue* r, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  ZVObjectBase* a = ThisArray(self, "lastIndexOf");
  if (!a) return;
  ResultReal(r, -1);
  uint32_t n = JS_ArrayLength(a);
  if (n == 0) return;
  const RValue* v = Arg(argc, args, 0);
  int64_t from = argc >= 2 ? ArgInt32(args, 1) : (int64_t)n - 1;
  if (from > (int64_t)n - 1) from = (int64_t)n - 1;
  ZVObjectBase* s = JS_ArrayStore(a);
  for (int64_t i = from; i >= 0; i--)
    if (JS_StrictEquals(&s->Slots()[i], v)) return ResultReal(r, (double)i);
}
static void JS_ArrayReverse(RValue* r, CInstance* self, CInstance*, int32_t, RValue*) {
  ZVObjectBase* o = JS_Self(self);
  if (!o) return;
  Elements e(o);
  uint32_t len = GenericLength(o);
  for (uint32_t lower = 0; lower < len / 2; lower++) {
    uint32_t upper = len - lower - 1;
    RValue upperValue, lowerValue;
    e.Get(upper, &upperValue);
    e.Get(lower, &lowerValue);
    bool lowerExists = e.Present(lower), upperExists = e.Present(upper);
    if (lowerExists && upperExists) {
      e.Put(upper, &lowerValue);
      e.Put(lower, &upperValue);
    } else if (lowerExists) {
      e.Put(upper, &lowerValue);
      e.Delete(lower);
    } else if (upperExists) {
      e.Put(lower, &upperValue);
      e.Delete(upper);
    }
    ValueRelease(&upperValue);
    ValueRelease(&lowerValue);
  }
  ValueRelease(r);
  ValueMakeObject(r, o);
  r->flags = 0;
}
// The element k of a source, when present, defined as element n of a new Array (a missing one
// leaves a gap: the Array's length ends at its last defined element).
static void CopyElement(Elements* from, uint32_t k, ZVObjectBase* to, uint32_t n) {
  if (!from->Present(k)) return;
  RValue v;
  from->Get(k, &v);
  JS_ArrayPut(to, n, &v);
  ValueRelease(&v);
}
static void JS_ArraySlice(RValue* r, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  ZVObjectBase* o = JS_Self(self);
  if (!o) return;
  ZVObjectBase* out = JS_CreateArray(0);
  ResultObject(r, out);
  Elements e(o);
  uint32_t len = GenericLength(o);
  uint32_t start = argc > 0 ? RelativePosition(&args[0], len, 0) : 0;
  uint32_t end = argc > 1 ? RelativePosition(&args[1], len, len) : len;
  for (uint32_t k = start, n = 0; k < end; k++, n++) CopyElement(&e, k, out, n);
}
// concat is not generic: the elements of Array items (missing ones skipped, so later ones move
// down), and the text of every other item, the receiver included.
static void JS_ArrayConcat(RValue* r, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  ZVObjectBase* out = JS_CreateArray(0);
  ResultObject(r, out);
  uint32_t n = 0;
  auto append = [&](const RValue* v) {
    ZVObjectBase* o = ObjectOf(v);
    if (JS_IsArray(o)) {
      ZVObjectBase* s = JS_ArrayStore(o);
      for (int32_t i = 0; s && i < s->capacity; i++)
        if (ValueKind(&s->Slots()[i]) != VALUE_UNSET) JS_ArrayPut(out, n++, &s->Slots()[i]);
      return true;
    }
    RValue text;
    int32_t code = JS_ToString(&text, v);
    if (code == JS_FAILED) {
      ValueRelease(&text);
      JS_ThrowTypeError("Array.concat : toString on element caused exception");
      return false;
    }
    if (code != JS_OK) ValueSetUndefined(&text);  // an exception stays pending; the item is undefined
    JS_ArrayPut(out, n++, &text);
    ValueRelease(&text);
    return true;
  };
  RValue receiver;
  ValueMakeObject(&receiver, JS_Self(self));
  if (!append(&receiver)) return;
  for (int32_t i = 0; i < argc; i++)
    if (!append(&args[i])) return;
}

// splice with ES5's reading: a missing start is 0, a missing delete count 0 (so fewer than two
// arguments remove nothing), the items are whatever follows.
static void JS_ArraySplice(RValue* r, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  ZVObjectBase* o = JS_Self(self);
  if (!o) return;
  ZVObjectBase* removed = JS_CreateArray(0);
  ResultObject(r, removed);
  Elements e(o);
  uint32_t len = GenericLength(o);
  uint32_t start = argc > 0 ? RelativePosition(&args[0], len, 0) : 0;
  int64_t count = argc > 1 && NumberLike(&args[1]) ? ArgInt32(args, 1) : 0;
  uint32_t dc = (uint32_t)std::min<int64_t>(std::max<int64_t>(count, 0), len - start);
  uint32_t items = argc > 2 ? (uint32_t)argc - 2 : 0;
  if ((uint64_t)len - dc + items > JS_MAX_ARRAY_LENGTH) return JS_ThrowRangeError("Array length too large");
  for (uint32_t k = 0; k < dc; k++) CopyElement(&e, start + k, removed, k);
  if (items < dc) {
    for (uint32_t k = start; k < len - dc; k++) {
      if (e.Present(k + dc))
        e.Move(k + dc, k + items);
      else
        e.Delete(k + items);
    }
    for (uint32_t k = len; k > len - dc + items; k--) e.Delete(k - 1);
  } else if (items > dc) {
    for (uint32_t k = len - dc; k > start; k--) {
      if (e.Present(k + dc - 1))
        e.Move(k + dc - 1, k + items - 1);
      else
        e.Delete(k + items - 1);
    }
  }
  for (uint32_t i = 0; i < items; i++) e.Put(start + i, &args[2 + i]);
  e.SetLength((double)len - dc + items);
}

// The iteration methods: the length taken once at the start, holes (unset elements) skipped, the
// callback called with (element, index, array) and the second argument as this.
enum IterKind { ITER_FOREACH, ITER_MAP, ITER_FILTER, ITER_EVERY, ITER_SOME };
static void Iterate(RValue* r, CInstance* self, int32_t argc, RValue* args, IterKind kind, const char* name) {
  ZVObjectBase* a = ThisArray(self, name);
  if (!a) return;
  std::string message = std::string("Could not call comparison function from Array.prototype.") + name;
  if (argc < 1 || !JS_IsCallable(&args[0])) return JS_ThrowTypeError(message.c_str());
  ZVObjectBase* thisArg = argc > 1 ? ObjectOf(&args[1]) : nullptr;
  uint32_t n = JS_ArrayLength(a);
  ZVObjectBase* out = kind == ITER_MAP      ? JS_CreateArray(n)
                      : kind == ITER_FILTER ? JS_CreateArray(0)
                                            : nullptr;
  if (kind == ITER_MAP) JS_ArraySetLength(out, n);
  uint32_t kept = 0;
  RValue arrayValue;
  ValueMakeObject(&arrayValue, a);
  for (uint32_t i = 0; i < n; i++) {
    ZVObjectBase* s = JS_ArrayStore(a);
    if (i >= (uint32_t)s->slotCount || ValueKind(&s->Slots()[i]) == VALUE_UNSET) continue;
    RValue element;
    ValueCopy(&element, &s->Slots()[i]);
    RValue cbArgs[3] = {element, Undef(), arrayValue};
    ValueMakeReal(&cbArgs[1], i);
    RValue result = Undef();
    int32_t code = JS_Call(thisArg, &result, &args[0], 3, cbArgs);
    if (code != JS_OK) {
      ValueRelease(&element);
      ValueRelease(&result);
      if (code == JS_FAILED) JS_ThrowTypeError(message.c_str());
      return;
    }
    bool truth = JS_ToBoolean(&result);
    if (kind == ITER_MAP) JS_ArrayPut(out, i, &result);
    if (kind == ITER_FILTER && truth) {
      // The element kept is the one the array holds once the callback has run (it may have changed
      // it); one the callback took away keeps the value it was called with.
      ZVObjectBase* now = JS_ArrayStore(a);
      bool inStore = i < (uint32_t)now->slotCount && ValueKind(&now->Slots()[i]) != VALUE_UNSET;
      JS_ArrayPut(out, kept++, inStore ? &now->Slots()[i] : &element);
    }
    ValueRelease(&element);
    ValueRelease(&result);
    if (kind == ITER_EVERY && !truth) return ResultBool(r, false);
    if (kind == ITER_SOME && truth) return ResultBool(r, true);
  }
  switch (kind) {
    case ITER_FOREACH: ValueRelease(r); return;
    case ITER_MAP:
    case ITER_FILTER: return ResultObject(r, out);
    case ITER_EVERY: return ResultBool(r, true);
    case ITER_SOME: return ResultBool(r, false);
  }
}
static void JS_ArrayForEach(RValue* r, CInstance* s, CInstance*, int32_t c, RValue* a) {
  Iterate(r, s, c, a, ITER_FOREACH, "forEach");
}
static void JS_ArrayMap(RValue* r, CInstance* s, CInstance*, int32_t c, RValue* a) {
  Iterate(r, s, c, a, ITER_MAP, "map");
}
static void JS_ArrayFilter(RValue* r, CInstance* s, CInstance*, int32_t c, RValue* a) {
  Iterate(r, s, c, a, ITER_FILTER, "filter");
}
static void JS_ArrayEvery(RValue* r, CInstance* s, CInstance*, int32_t c, RValue* a) {
  Iterate(r, s, c, a, ITER_EVERY, "every");
}
static void JS_ArraySome(RValue* r, CInstance* s, CInstance*, int32_t c, RValue* a) {
  Iterate(r, s, c, a, ITER_SOME, "some");
}

// reduce and reduceRight: without an initial value element 0 (the last for reduceRight) starts the
// accumulator as it is stored, a missing one included; an empty array without one is a TypeError
// (never a read outside the elements).
static void Reduce(RValue* r, CInstance* self, int32_t argc, RValue* args, bool right) {
  const char* name = right ? "reduceRight" : "reduce";
  ZVObjectBase* a = ThisArray(self, name);
  if (!a) return;
  std::string message = std::string("Could not call comparison function from Array.prototype.") + name;
  if (argc < 1 || !JS_IsCallable(&args[0])) return JS_ThrowTypeError(message.c_str());
  int64_t n = JS_ArrayLength(a);
  int64_t i = right ? n - 1 : 0, step = right ? -1 : 1;
  auto present = [&](int64_t k) {
    ZVObjectBase* s = JS_ArrayStore(a);
    return k >= 0 && k < s->slotCount && ValueKind(&s->Slots()[k]) != VALUE_UNSET;
  };
  RValue acc;
  if (argc > 1) {
    ValueCopy(&acc, &args[1]);
  } else {
    if (n == 0) return JS_ThrowTypeError("Reduce of empty array with no initial value");
    ValueCopy(&acc, &JS_ArrayStore(a)->Slots()[i]);  // the first (last) element as stored, missing or not
    i += step;
  }
  RValue arrayValue;
  ValueMakeObject(&arrayValue, a);
  for (; i >= 0 && i < n; i += step) {
    if (!present(i)) continue;
    RValue cbArgs[4];
    cbArgs[0] = acc;
    ValueCopy(&cbArgs[1], &JS_ArrayStore(a)->Slots()[i]);
    ValueMakeReal(&cbArgs[2], (double)i);
    cbArgs[3] = arrayValue;
    RValue result = Undef();
    int32_t code = JS_Call(nullptr, &result, &args[0], 4, cbArgs);
    ValueRelease(&cbArgs[1]);
    ValueRelease(&acc);
    if (code != JS_OK) {
      ValueRelease(&result);
      if (code == JS_FAILED) JS_ThrowTypeError(message.c_str());
      return;
    }
    acc = result;
  }
  ValueRelease(r);
  *r = acc;
}
static void JS_ArrayReduce(RValue* r, CInstance* s, CInstance*, int32_t c, RValue* a) {
  Reduce(r, s, c, a, false);
}
static void JS_ArrayReduceRight(RValue* r, CInstance* s, CInstance*, int32_t c, RValue* a) {
  Reduce(r, s, c, a, true);
}

// sort: the runtime's quicksort, step for step, since its steps decide where elements that compare
// equal end up. The middle element of a range is swapped to its start as the pivot; every other
// element is compared with it (element first, pivot second) and one that compares below 0 is swapped
// to the end of the lower part; the pivot then goes between the parts and the lower part is sorted
// before the upper one. An element equal to the pivot ends after it, so the sort is not stable.
// Codes of a comparison: below 0, 0, above 0, or one of the two stops.
constexpr int32_t kSortExceptionPending = -4;  // a script exception is pending
constexpr int32_t kSortNoText = -5;            // a value had no string form

static int32_t SortStopCode(int32_t status) {
  return status == JS_FAILED ? kSortNoText : status == JS_EXCEPTION ? kSortExceptionPending : 0;
}

// The comparison function's answer: its result's payload read as a double whatever the result's kind,
// truncated toward zero to a 32-bit integer; NaN and values outside that range are its lowest value.
// So fractions between -1 and 1 count as equal, and NaN or 1e10 as "x first".
static int32_t SortCompareUser(const RValue* function, const RValue* x, const RValue* y) {
  if (!JS_IsCallable(function)) return kSortNoText;
  RValue pair[2] = {*x, *y};
  RValue result = Undef();
  int32_t code = JS_Call(nullptr, &result, function, 2, pair);
  double d;
  memcpy(&d, &result.v64, sizeof d);
  ValueRelease(&result);
  if (code == JS_EXCEPTION) return kSortExceptionPending;
  int32_t n = d >= -2147483648.0 && d < 2147483648.0 ? (int32_t)d : INT32_MIN;
  return n < 0 ? -1 : n > 0 ? 1 : 0;
}

// The default order: undefined after everything (two undefined values also give "x after y"), the
// rest by the unsigned bytes of their texts (a value without a rule of its own is "[[unknown]]").
static int32_t SortCompareDefault(const RValue* x, const RValue* y) {
  if (ValueKind(x) == VALUE_UNDEFINED) return 1;
  if (ValueKind(y) == VALUE_UNDEFINED) return -1;
  RValue a, b;
  if (int32_t stop = SortStopCode(JS_ToString(&a, x))) return ValueRelease(&a), stop;
  if (int32_t stop = SortStopCode(JS_ToString(&b, y))) return ValueRelease(&a), ValueRelease(&b), stop;
  const char* ta = ValueGetString(&a);
  const char* tb = ValueGetString(&b);
  int32_t c = strcmp(ta ? ta : "", tb ? tb : "");
  ValueRelease(&a);
  ValueRelease(&b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// The steps over the element store's slots 0 to n - 1 with a comparison that may run script code:
// the pending ranges are kept on the heap (an adversarial order needs n - 1 of them), lower part on
// top. The code may change the array: the two values compared are counted copies, the store's slots
// are read again after every comparison, and the sort ends where it is once the array is shorter than
// the range. 0 when done, else the stop code.
template <class Compare>
static int32_t SortSlotsChecked(ZVObjectBase* store, int32_t n, Compare compare) {
  std::vector<std::pair<int32_t, int32_t>> ranges{{0, n - 1}};
  auto fits = [&] { return store->Slots() && store->slotCount >= n; };
  while (!ranges.empty()) {
    auto [lo, hi] = ranges.back();
    ranges.pop_back();
    if (lo >= hi) continue;
    std::swap(store->Slots()[lo], store->Slots()[lo + (hi - lo) / 2]);
    int32_t last = lo;
    for (int32_t i = lo + 1; i <= hi; i++) {
      RValue x, y;
      ValueCopy(&x, &store->Slots()[i]);
      ValueCopy(&y, &store->Slots()[lo]);
      int32_t r = compare(&x, &y);
      ValueRelease(&x);
      ValueRelease(&y);
      if (r == kSortExceptionPending || r == kSortNoText) return r;
      if (!fits()) return 0;
      if (r < 0) std::swap(store->Slots()[++last], store->Slots()[i]);
    }
    std::swap(store->Slots()[lo], store->Slots()[last]);
    ranges.push_back({last + 1, hi});
    ranges.push_back({lo, last - 1});
  }
  return 0;
}

// The same steps for the default order over values whose texts run no script code (no objects): each
// text is made once and the values are ranked by it (undefined above every rank), so a comparison is
// one of two integers, and the steps' outcome is worked out from the ranks alone. A step whose pivot
// has the lowest rank of its range only moves the pivot to the range's start (nothing is below it),
// so such steps take one swap each instead of a pass over the range: equal values cost no quadratic
// time here.
static void SortSlotsByText(RValue* v, int32_t n) {
  std::vector<const char*> text(n, nullptr);
  std::vector<std::string> made;
  made.reserve(n);
  for (int32_t i = 0; i < n; i++) {
    if (ValueKind(&v[i]) == VALUE_UNDEFINED) continue;
    if (ValueKind(&v[i]) == VALUE_STRING) {
      text[i] = ValueGetString(&v[i]) ? ValueGetString(&v[i]) : "";
      continue;
    }
    RValue t;
    JS_ToString(&t, &v[i]);  // no object: always a string
    made.emplace_back(ValueGetString(&t) ? ValueGetString(&t) : "");
    ValueRelease(&t);
  }
  for (int32_t i = 0, k = 0; i < n; i++)
    if (ValueKind(&v[i]) != VALUE_UNDEFINED && ValueKind(&v[i]) != VALUE_STRING) text[i] = made[k++].c_str();
  std::vector<int32_t> order(n);
  for (int32_t i = 0; i < n; i++) order[i] = i;
  auto before = [&](int32_t a, int32_t b) {
    if (!text[a] || !text[b]) return text[a] && !text[b];
    return strcmp(text[a], text[b]) < 0;
  };
  std::sort(order.begin(), order.end(), before);
  std::vector<int32_t> rank(n);
  for (int32_t k = 0, r = 0; k < n; k++) {
    if (k > 0 && before(order[k - 1], order[k])) r++;
    rank[order[k]] = r;
  }
  auto swap = [&](int32_t a, int32_t b) {
    std::swap(v[a], v[b]);
    std::swap(rank[a], rank[b]);
  };
  auto lowest = [&](int32_t lo, int32_t hi, int32_t* count) {
    int32_t m = rank[lo];
    *count = 0;
    for (int32_t i = lo; i <= hi; i++) {
      if (rank[i] < m) m = rank[i], *count = 0;
      if (rank[i] == m) ++*count;
    }
    return m;
  };
  std::vector<std::pair<int32_t, int32_t>> ranges{{0, n - 1}};
  while (!ranges.empty()) {
    auto [lo, hi] = ranges.back();
    ranges.pop_back();
    int32_t count = 0, least = lo < hi ? lowest(lo, hi, &count) : 0;
    while (lo < hi && rank[lo + (hi - lo) / 2] == least) {
      swap(lo, lo + (hi - lo) / 2);
      lo++;
      if (--count == 0 && lo < hi) least = lowest(lo, hi, &count);
    }
    if (lo >= hi) continue;
    swap(lo, lo + (hi - lo) / 2);
    int32_t last = lo;
    for (int32_t i = lo + 1; i <= hi; i++)
      if (rank[i] < rank[lo]) swap(++last, i);
    swap(lo, last);
    ranges.push_back({last + 1, hi});
    ranges.push_back({lo, last - 1});
  }
}

static void JS_ArraySort(RValue* r, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  ZVObjectBase* a = ThisArray(self, "sort");
  if (!a) return;
  ZVObjectBase* store = JS_ArrayStore(a);
  int32_t n = (int32_t)JS_ArrayLength(a);
  bool withFunction = argc > 0;  // undefined included: it is no comparison function
  if (withFunction && !JS_IsCallable(&args[0])) {
    JS_ThrowTypeError("Could not call comparison function from Array.prototype.sort");
    return;
  }
  int32_t code = 0;
  if (n > 1 && store) {
    bool scriptFree = !withFunction;
    for (int32_t i = 0; scriptFree && i < n; i++) scriptFree = ValueKind(&store->Slots()[i]) != VALUE_OBJECT;
    RValue function;
    if (withFunction) ValueCopy(&function, &args[0]);  // kept alive while the sort calls it
    if (scriptFree)
      SortSlotsByText(store->Slots(), n);
    else if (withFunction)
      code = SortSlotsChecked(
          store, n, [&](const RValue* x, const RValue* y) { return SortCompareUser(&function, x, y); });
    else
      code = SortSlotsChecked(store, n, SortCompareDefault);
    if (withFunction) ValueRelease(&function);
  }
  if (code == kSortNoText) {
    JS_ThrowTypeError("Could not convert array entry to string in call to Array.prototype.sort.");
    return;
  }
  if (code == kSortExceptionPending) return;
  ResultObject(r, a);
}

// ---------------------------------------------------------------------------------------------------
// Boolean, errors, Number, Math.

static void JS_BooleanCall(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ResultBool(r, argc > 0 && JS_ToBoolean(&args[0]));
}
static void JS_BooleanConstruct(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue b;
  ValueMakeBool(&b, argc > 0 && JS_ToBoolean(&args[0]));
  ValueRelease(r);
  F_JS_ToObject(r, &b);
}
static bool PrimitiveOf(CInstance* self, const char* cls, RValue* out) {
  ZVObjectBase* o = JS_Self(self);
  if (!o || !o->className || strcmp(o->className, cls) != 0) return false;
  RValue v;
  JS_GetOwnProperty(o, &v, "[[PrimitiveValue]]");
  if (ValueKind(&v) == VALUE_UNSET) return false;
  *out = v;
  return true;
}
// The receiver's class decides, whatever its prototype chain holds.
static bool IsBooleanObject(CInstance* self) {
  ZVObjectBase* o = JS_Self(self);
  return o && o->className && strcmp(o->className, "Boolean") == 0;
}
static void JS_BooleanToString(RValue* r, CInstance* self, CInstance*, int32_t, RValue*) {
  if (!IsBooleanObject(self)) return JS_ThrowTypeError("Boolean.toString : object is not a Boolean");
  RValue v;
  if (!PrimitiveOf(self, "Boolean", &v)) return ResultString(r, "unknown-bool");
  ResultString(r, v.real == 0.0 ? "false" : "true");
}
static void JS_BooleanValueOf(RValue* r, CInstance* self, CInstance*, int32_t, RValue*) {
  if (!IsBooleanObject(self)) return JS_ThrowTypeError("Boolean.valueOf : object is not a Boolean");
  RValue v;
  if (PrimitiveOf(self, "Boolean", &v)) ResultBool(r, v.real != 0.0);
}

static const char* const kErrorNames[7] = {"Error",       "EvalError", "RangeError", "ReferenceError",
                                           "SyntaxError", "TypeError", "URIError"};
// The message is read as the built-ins read a text (JS_ErrorConstruct prints it); a kind the text
// reader refuses is its run-time error here and the message is empty.
static int32_t ErrorMessageArgs(int32_t argc, RValue* args) {
  if (argc < 1) return 0;
  if (TakesText(ValueKind(&args[0]))) return argc;
  ArgString(args, 0);
  return 0;
}
// The seven constructors: called and constructed alike.
#define JS_ERROR_CTOR(name, type)                                                                       \
  static void name(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* args) {                     \
    JS_ErrorConstruct(kErrorNames[type], g_JS.errorProto[type], r, ErrorMessageArgs(argc, args), args); \
  }
JS_ERROR_CTOR(JS_ErrorCtor, JS_ERROR)
JS_ERROR_CTOR(JS_EvalErrorCtor, JS_EVAL_ERROR)
JS_ERROR_CTOR(JS_RangeErrorCtor, JS_RANGE_ERROR)
JS_ERROR_CTOR(JS_ReferenceErrorCtor, JS_REFERENCE_ERROR)
JS_ERROR_CTOR(JS_SyntaxErrorCtor, JS_SYNTAX_ERROR)
JS_ERROR_CTOR(JS_TypeErrorCtor, JS_TYPE_ERROR)
JS_ERROR_CTOR(JS_URIErrorCtor, JS_URI_ERROR)
#undef JS_ERROR_CTOR
// toString of error objects (class "Error"; the prototypes are "[[Error]]"): "name: message", or
// the one of them that is not empty.
static void JS_ErrorToString(RValue* r, CInstance* self, CInstance*, int32_t, RValue*) {
  ZVObjectBase* o = JS_Self(self);
  if (!o || !o->className || strcmp(o->className, "Error") != 0) return JS_ThrowTypeError("NoMessage");
  std::string parts[2];
  const char* names[2] = {"name", "message"};
  for (int32_t i = 0; i < 2; i++) {
    RValue v;
    JS_GetPropertyValue(o, &v, names[i]);  // missing: unset, whose text is "[[unknown]]"
    bool ok = TextOf(&v, &parts[i], "NoMessage");
    ValueRelease(&v);
    if (!ok) return;
  }
  const std::string &n = parts[0], &m = parts[1];
  std::string t = n.empty() ? m : m.empty() ? n : n + ": " + m;
  ResultString(r, t.c_str());
}

static void JS_NumberCall(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (argc < 1) return ResultReal(r, 0.0);
  RValue n = Unset();
  int32_t code = JS_ToNumber(&n, &args[0]);
  if (code == JS_FAILED) return JS_ThrowTypeError("Could not convert to a number");
  if (code == JS_OK) ResultReal(r, ValueKind(&n) == VALUE_REAL ? n.real : 0.0);
}
static void JS_NumberConstruct(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue n;
  ValueMakeReal(&n, argc > 0 ? NumberOfArg(argc, args, 0) : 0.0);
  ValueRelease(r);
  F_JS_ToObject(r, &n);
}
static bool ThisNumber(CInstance* self, double* d, const char* message = "NoMessage") {
  RValue v;
  if (!PrimitiveOf(self, "Number", &v)) {
    JS_ThrowTypeError(message);
    return false;
  }
  *d = ValueToReal(&v);
  return true;
}
static void PlainText(RValue* r, double d) {
  RValue n, s;
  ValueMakeReal(&n, d);
  JS_ToString(&s, &n);
  ValueRelease(r);
  *r = s;
}
static void ResultPrintf(RValue* r, const char* format, int32_t precision, double d) {
  // Long enough for any double in "%.*f" with 20 digits (309 integer digits, sign, point).
  char text[400];
  snprintf(text, sizeof text, format, (int)precision, d);
  ValueRelease(r);
  JS_MakeString(r, text);
}
static void JS_NumberToString(RValue* r, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  double d;
  if (!ThisNumber(self, &d, "Cannot use Number.prototype.toString on an object which is not of type Number."))
    return;
  if (argc != 1 || ValueKind(&args[0]) == VALUE_UNDEFINED) return PlainText(r, d);
  double rd = JS_ToInteger(&args[0]);
  int32_t radix = rd >= -2147483648.0 && rd <= 2147483647.0 ? (int32_t)rd : INT32_MIN;
  if (radix == 10) return PlainText(r, d);
  if (radix < 2 || radix > 36)
    return JS_ThrowRangeError("Number.prototype.toString radix must be between 2 and 36 inclusive.");
  if (std::isnan(d)) return ResultString(r, "NaN");
  if (std::isinf(d)) return PlainText(r, d);
  char text[2700];
  JS_NumberToRadixText(d, radix, text, sizeof text);
  ResultString(r, text);
}
static void JS_NumberValueOf(RValue* r, CInstance* self, CInstance*, int32_t, RValue*) {
  double d;
  if (ThisNumber(self, &d)) ResultReal(r, d);
}
static void JS_NumberToLocaleString(RValue* r, CInstance* self, CInstance*, int32_t, RValue*) {
  double d;
  if (ThisNumber(self, &d)) PlainText(r, d);
}
static void JS_NumberToFixed(RValue* r, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  double d;
  if (!ThisNumber(self, &d)) return;
  double f = argc > 0 ? JS_ToInteger(&args[0]) : 0;
  if (f < 0 || f > 20)
    return JS_ThrowRangeError("Number.prototype.toFixed fraction digits should be >= 1 and <= 20");
  if (std::isnan(d)) return ResultString(r, "NaN");
  if (d >= 1e21) return PlainText(r, d);  // negatives are written out in full
  ResultPrintf(r, "%.*f", (int32_t)f, d);
}
static void JS_NumberToExponential(RValue* r, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  double d;
  if (!ThisNumber(self, &d)) return;
  double f = 5;
  if (argc > 0 && ValueKind(&args[0]) != VALUE_UNDEFINED) {
    f = JS_ToInteger(&args[0]);
    if (f < 0 || f > 20)
      return JS_ThrowRangeError("Number.prototype.toExponential fraction digits should be >= 1 and <= 20");
  }
  if (std::isnan(d)) return ResultString(r, "NaN");
  ResultPrintf(r, "%.*e", (int32_t)f, d);
}
static void JS_NumberToPrecision(RValue* r, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  double d;
  if (!ThisNumber(self, &d)) return;
  bool given = argc > 0 && ValueKind(&args[0]) != VALUE_UNDEFINED;
  double p = given ? JS_ToInteger(&args[0]) : 0;
  if (given && (p < 1 || p > 20))
    return JS_ThrowRangeError("Number.prototype.toPrecision fraction digits should be > 1 and <= 20");
  if (std::isnan(d)) return ResultString(r, "NaN");
  if (!given) return PlainText(r, d);
  char text[400];
  int32_t n = snprintf(text, sizeof text, "%.*g", (int)p, d);
  if ((int32_t)p > n && !strchr(text, '.')) snprintf(text, sizeof text, "%.*f", (int)p - n, d);
  ResultString(r, text);
}

// Argument i as a number (false after a throw: TypeError "NoMessage" for a value without a primitive
// form, or the exception its conversion raised). Kinds the conversion leaves alone read as +0.
static bool MathArg(int32_t argc, RValue* args, int32_t i, double* x) {
  RValue n = Unset();
  int32_t code = JS_ToNumber(&n, Arg(argc, args, i));
  if (code == JS_FAILED) JS_ThrowTypeError("NoMessage");
  *x = ValueKind(&n) == VALUE_REAL ? n.real : 0.0;
  return code == JS_OK;
}
#define MATH1(name, expr)                                                                    \
  static void JS_Math##name(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* args) { \
    double x;                                                                                \
    if (argc < 1) return ResultReal(r, JS_NaN());                                            \
    if (!MathArg(argc, args, 0, &x)) return;                                                 \
    ResultReal(r, (expr));                                                                   \
  }
MATH1(Abs, std::fabs(x))
MATH1(Acos, std::acos(x))
MATH1(Asin, std::asin(x))
MATH1(Atan, std::atan(x))
MATH1(Ceil, std::ceil(x))
MATH1(Cos, std::cos(x))
MATH1(Exp, std::exp(x))
MATH1(Floor, std::floor(x))
MATH1(Log, std::log(x))
MATH1(Sin, std::sin(x))
MATH1(Sqrt, std::sqrt(x))
MATH1(Tan, std::tan(x))
static void JS_MathAtan2(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  double y, x;  // the ordinate first
  if (argc < 2) return ResultReal(r, JS_NaN());
  if (!MathArg(argc, args, 0, &y) || !MathArg(argc, args, 1, &x)) return;
  ResultReal(r, std::atan2(y, x));
}
static bool OddInteger(double y) {
  if (!(y >= -2147483648.0 && y <= 2147483647.0)) return false;
  int32_t i = (int32_t)y;
  return (double)i == y && (i & 1);
}
static bool Int32Integral(double y) {
  return y >= -2147483648.0 && y <= 2147483647.0 && (double)(int32_t)y == y;
}
static void JS_MathPow(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  double y, x;
  if (argc < 2) return ResultReal(r, JS_NaN());
  if (!MathArg(argc, args, 1, &y) || !MathArg(argc, args, 0, &x)) return;  // the exponent first
  double nan = JS_NaN();
  if (std::isnan(y)) return ResultReal(r, nan);
  if (y == 0) return ResultReal(r, 1);
  if (std::isnan(x)) return ResultReal(r, nan);
  if (std::isinf(y)) {
    double ax = std::fabs(x);
    if (ax == 1) return ResultReal(r, nan);
    return ResultReal(r, (ax > 1) == (y > 0) ? INFINITY : 0.0);
  }
  bool odd = OddInteger(y);
  if (x == INFINITY) return ResultReal(r, y > 0 ? INFINITY : 0.0);
  if (x == -INFINITY) return ResultReal(r, y > 0 ? (odd ? -INFINITY : INFINITY) : (odd ? -0.0 : 0.0));
  if (x == 0 && !std::signbit(x)) return ResultReal(r, y > 0 ? 0.0 : INFINITY);
  if (x == 0) return ResultReal(r, y > 0 ? (odd ? -0.0 : 0.0) : (odd ? -INFINITY : INFINITY));
  if (x > 0) return ResultReal(r, std::pow(x, y));
  return ResultReal(r, Int32Integral(y) ? std::pow(x, y) : nan);
}
static void JS_MathRound(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // To the nearest integer, ties to even, as a number: values past 32 bits stay what they are (3e9
  // gives 3000000000), NaN stays NaN and the infinities stay infinite. A negative value that rounds
  // to zero gives +0.
  double x;
  if (argc < 1) return ResultReal(r, JS_NaN());
  if (!MathArg(argc, args, 0, &x)) return;
  double f = std::nearbyint(x);
  ResultReal(r, f == 0 ? 0.0 : f);
}
static void MaxMin(RValue* r, int32_t argc, RValue* args, bool max) {
  double m = max ? -INFINITY : INFINITY;
  for (int32_t i = 0; i < argc; i++) {
    RValue n = Unset();
    int32_t code = JS_ToNumber(&n, &args[i]);
    if (code == JS_FAILED) return JS_ThrowTypeError("NoMessage");
    if (code == JS_EXCEPTION) return;
    double x = n.real;
    if (std::isnan(x) || (max ? x > m : x < m)) m = x;
  }
  ResultReal(r, m);
}
static void JS_MathMax(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  MaxMin(r, argc, args, true);
}
static void JS_MathMin(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  MaxMin(r, argc, args, false);
}
static void JS_MathRandom(RValue* r, CInstance*, CInstance*, int32_t, RValue*) {
  ResultReal(r, (double)CRuntimeRandom_Next() / 32767.0);
}

// ---------------------------------------------------------------------------------------------------
// JSON.

// An object value in a walk of the data-structure layer's converter, which brings each member back here
// when it is an object: a wrapper as its primitive, an Array as a JSON array of its elements, any other
// object as a JSON object of its enumerable members (an undefined one as null, so a parsed null member
// comes back out; a function as the object it is).
static json_object* ObjectToJson(const RValue* v, int32_t depth, JsonWalk* walk) {
  ZVObjectBase* o = ObjectOf(v);
  if (!o) return nullptr;
  if (o->className && (strcmp(o->className, "Number") == 0 || strcmp(o->className, "String") == 0 ||
                       strcmp(o->className, "Boolean") == 0)) {
    RValue p;
    JS_GetOwnProperty(o, &p, "[[PrimitiveValue]]");
    return RValueToJsonIn(&p, depth, walk);
  }
  if (std::find(walk->path.begin(), walk->path.end(), o) != walk->path.end()) {
    walk->failed = true;
    return nullptr;
  }
  if (JsonWalkTooDeep(depth, walk)) return nullptr;
  walk->path.push_back(o);
  json_object* out;
  if (JS_IsArray(o)) {
    out = json_object_new_array();
    // Each element read afresh: a getter run on the way may have changed the array.
    for (uint32_t i = 0; !walk->Stopped(); i++) {
      ZVObjectBase* s = JS_ArrayStore(o);
      if (!s || i >= (uint32_t)s->slotCount) break;
      RValue e;
      ValueCopy(&e, &s->Slots()[i]);
      json_object_array_add(out, RValueToJsonIn(&e, depth + 1, walk));
      ValueRelease(&e);
    }
  } else {
    out = json_object_new_object();
    ForInIterator it(o, 1);
    RValue name = Undef();
    while (!walk->Stopped() && it.Next(&name)) {
      RValue m = Undef();
      JS_GetPropertyValue(o, &m, ValueGetString(&name));
      json_object_object_add(out, ValueGetString(&name), RValueToJsonIn(&m, depth + 1, walk));
      ValueRelease(&m);
      ValueRelease(&name);
    }
  }
  walk->path.pop_back();
  return out;
}

static void ReportJsonCycle() { JS_ThrowTypeError("Converting circular structure to JSON"); }

static const JsonObjectWriter kJsonObjectWriter = {ObjectToJson, ReportJsonCycle};

const JsonObjectWriter* JS_JsonObjectWriter() { return &kJsonObjectWriter; }

bool JS_JsonStringify(const RValue* value, RValue* out) {
  JsonWalk walk;
  walk.objects = &kJsonObjectWriter;
  walk.maxDepth = 256;
  walk.strict = true;
  walk.wholeNumbers = true;
  json_object* j = RValueToJsonIn(value, 0, &walk);
  if (walk.failed) {
    json_object_put(j);
    ReportJsonCycle();
    return false;
  }
  // json-c's default text: a space inside brackets and braces and after colons and commas, "/" as "\/".
  const char* text = j ? json_object_to_json_string(j) : "null";
  ValueRelease(out);
  JS_MakeString(out, text);
  json_object_put(j);
  return true;
}

static void FromJson(json_object* j, RValue* out) {
  switch (json_object_get_type(j)) {
    case json_type_null: ValueSetUndefined(out); return;
    case json_type_boolean: ValueMakeReal(out, json_object_get_boolean(j) ? 1 : 0); return;
    // Integers beyond 32 bits keep their value: read as doubles, never saturated.
    case json_type_int: ValueMakeReal(out, (double)json_object_get_int64(j)); return;
    case json_type_double: ValueMakeReal(out, json_object_get_double(j)); return;
    case json_type_string: JS_MakeString(out, json_object_get_string(j)); return;
    case json_type_array: {
      size_t n = json_object_array_length(j);
      ZVObjectBase* a = JS_CreateArray(0);
      for (size_t i = 0; i < n; i++) {
        RValue e;
        FromJson(json_object_array_get_idx(j, i), &e);
        JS_ArrayPut(a, (uint32_t)i, &e);
        ValueRelease(&e);
      }
      ValueMakeObject(out, a);
      return;
    }
    case json_type_object: {
      ZVObjectBase* o = JS_NewPlainObjectRaw();
      json_object_object_foreach(j, key, val) {
        RValue e;
        FromJson(val, &e);
        o->AddValue(key, &e, 7);
        ValueRelease(&e);
      }
      ValueMakeObject(out, o);
      return;
    }
  }
  ValueSetUndefined(out);
}

int32_t JS_JsonParse(const char* text, RValue* out) {
  json_tokener* tok = json_tokener_new_ex(JSON_TOKENER_DEFAULT_DEPTH);
  if (!tok) return JS_FAILED;
  int32_t len = (int32_t)strlen(text);
  // The terminating zero goes in too: it ends a number at the end of the text (without it the
  // tokener waits for more digits).
  json_object* j = json_tokener_parse_ex(tok, text, len + 1);
  enum json_tokener_error err = json_tokener_get_error(tok);
  size_t offset = json_tokener_get_parse_end(tok);
  json_tokener_free(tok);
  // Where the tokener stopped before the end of the text, that is the message, whether it stopped
  // after a whole value (a second one follows) or at a character it could not take. Trailing white
  // space is allowed. (The zero itself is not text.)
  if ((int32_t)offset < len) {
    const char* p = text + offset;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') p++;
    if (*p) {
      json_object_put(j);
      char m[128];
      snprintf(m, sizeof m, "JSON.parse - unexpected non-whitespace character at pos %d of input",
               (int)offset);
      JS_ThrowSyntaxError(m);
      return JS_EXCEPTION;
    }
  }
  if (err != json_tokener_success) {
    json_object_put(j);
    JS_ThrowSyntaxError("JSON.parse - error parsing input data");
    return JS_EXCEPTION;
  }
  ValueRelease(out);
  FromJson(j, out);
  json_object_put(j);
  return JS_OK;
}

static void JS_JSONParse(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  std::string text;
  if (!TextOf(Arg(argc, args, 0), &text, "Could not convert JSON.parse argument to string before parsing"))
    return;
  RValue v = Undef();
  if (JS_JsonParse(text.c_str(), &v) == JS_OK) {
    ValueRelease(r);
    *r = v;
  }
}
static void JS_JSONStringify(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  JS_JsonStringify(Arg(argc, args, 0), r);
}

// ---------------------------------------------------------------------------------------------------
// Operator built-ins.

static void Op_TypeOf(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ResultString(r, JS_TypeOf(Arg(argc, args, 0)));
}
// new: the constructor first, then its arguments.
static void Op_New(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (argc < 1 || ValueKind(&args[0]) == VALUE_UNSET)
    return JS_ThrowReferenceError("Trying to find a constructor which does not exist");
  if (ValueKind(&args[0]) != VALUE_OBJECT)
    return JS_ThrowTypeError("Trying to construct something which isn't an object");
  JS_Construct(r, &args[0], argc - 1, args + 1);
}
static void Op_Delete(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (argc > 0) ValueRelease(&args[0]);
  ValueRelease(r);
}
static void Op_Throw(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args) {
  JS_Throw(Arg(argc, args, 0));
}
static void Op_FinishCatch(RValue*, CInstance*, CInstance*, int32_t, RValue*) { JS_ClearException(); }
static void Op_FinishFinally(RValue* r, CInstance*, CInstance*, int32_t, RValue*) {
  if (!JS_ExceptionInFlight()) return;
  RValue v;
  ValueCopy(&v, JS_ExceptionValue());
  ValueRelease(r);
  ValueCopy(r, &v);
  JS_Throw(&v);
  ValueRelease(&v);
}
// instanceof: the constructor first, the value tested second (a missing argument is unset).
static void Op_InstanceOf(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue unset = Unset();
  const RValue* f = argc > 0 ? &args[0] : &unset;
  const RValue* v = argc > 1 ? &args[1] : &unset;
  if (ValueKind(v) == VALUE_UNSET) return JS_ThrowReferenceError("lhs of instanceof does not exist");
  if (ValueKind(f) == VALUE_UNSET) return JS_ThrowReferenceError("rhs of instanceof does not exist");
  ResultBool(r, false);
  if (ValueKind(f) != VALUE_OBJECT)
    return JS_ThrowTypeError("Trying to look for instances of something which isn't an object");
  ZVObjectBase* fo = ObjectOf(f);
  if (!fo) return;
  if (!JS_IsCallableObject(fo))
    return JS_ThrowTypeError("Trying to find instances of something which isn't a function (2)");
  // A bound function and the Function prototype have no has-instance test.
  if (!static_cast<CScriptRef*>(fo)->hasInstanceHook)
    return JS_ThrowTypeError("Trying to find instances of something which isn't a function (1)");
  int32_t h = JS_HasInstance(fo, v);
  if (h == 2) return JS_ThrowTypeError("Left-hand side of instanceof is not an object");
  ResultBool(r, h == 1);
}
static void Op_Null(RValue* r, CInstance*, CInstance*, int32_t, RValue*) {
  ValueRelease(r);
  r->v64 = 0;
  r->flags = 0;
  r->kind = VALUE_NULL;
}
static void Op_GlobalScope(RValue* r, CInstance*, CInstance*, int32_t, RValue*) {
  ResultObject(r, g_JS.global);
}
static void Op_NewArray(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ValueRelease(r);
  JS_NewArrayValue(r, argc, args, 7);  // an array literal's elements are enumerable
}
static void Op_NewObject(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ZVObjectBase* o = JS_NewPlainObjectRaw();
  for (int32_t i = 0; i + 1 < argc; i += 2) {
    std::string name;
    if (!TextOf(&args[i], &name, nullptr)) break;
    o->AddValue(name.c_str(), &args[i + 1], 7);
  }
  // A last name without a value defines nothing.
  ResultObject(r, o);
}
static void Op_NewKqlArray(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ValueRelease(r);
  r->arr = RefArrayNew(r);
  r->flags = 0;
  r->kind = VALUE_ARRAY;
  for (int32_t i = 0; i < argc; i++) ArraySetValue(r, &args[i], i);
}
// An accessor pair: the getter is argument 1, the setter argument 0 (function values, or nothing).
// Anything but a function object is taken quietly as no getter or setter: this builder reports
// nothing, so the callability test that reports the runner's own kinds is not used here.
static void Op_NewProperty(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ZVObjectBase* pair = JS_NewAccessorObject();
  for (int32_t i = 0; i < 2; i++) {
    const RValue* f = Arg(argc, args, i == 0 ? 1 : 0);
    if (ValueKind(f) != VALUE_OBJECT || !JS_IsCallableObject(ObjectOf(f))) continue;
    RValue* slot = JS_InternalSlot(pair, -10 - i);
    slot->obj = f->obj;
    slot->flags = 0;
    slot->kind = VALUE_ACCESSOR;
  }
  ResultObject(r, pair);
}
// Iterators live while their for-in loop runs. Byte code is outside input: a value that names one is
// used only while the iterator is known, so a copy deleted twice or used after the delete does nothing.
static std::unordered_set<ForInIterator*> s_liveIterators;
static ForInIterator* LiveIterator(const RValue* v) {
  auto it = s_liveIterators.find(static_cast<ForInIterator*>(v->ptr));
  return it == s_liveIterators.end() ? nullptr : *it;
}
void JS_ForInReleaseAll() {
  for (ForInIterator* it : s_liveIterators) delete it;
  s_liveIterators.clear();
}
void JS_ForInMarkAll() {
  for (ForInIterator* it : s_liveIterators)
    for (ForInIterator* p = it; p; p = p->prototypeIterator) {
      if (p->object) p->object->Mark(nullptr, 0);
      if (p->outer) p->outer->Mark(nullptr, 0);
    }
}
static void Op_ForInIterator(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const RValue* v = Arg(argc, args, 0);
  uint32_t k = ValueKind(v);
  ValueRelease(r);
  if (k == VALUE_UNDEFINED || k == VALUE_NULL || k == VALUE_UNSET) return;
  RValue o = Undef();
  if (F_JS_ToObject(&o, v) != JS_OK)
    return JS_ThrowTypeError("Cannot convert argument of for-in loop to an object");
  ForInIterator* it = ForInIterator::ForInIteratorEnumerable(ObjectOf(&o));
  it->walkPrototypes = 1;
  s_liveIterators.insert(it);
  r->ptr = it;
  r->flags = 0;
  r->kind = VALUE_ITERATOR;
}
static void Op_ForInNext(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const RValue* v = Arg(argc, args, 0);
  ValueRelease(r);
  if (ValueKind(v) != VALUE_ITERATOR) {
    RuntimeError(
        "For-in loop stack inbalance - expecting the iterator to be on top of the stack at this point");
    return;
  }
  ForInIterator* it = LiveIterator(v);
  if (!it || !it->Next(r)) {
    r->v64 = 0;
    r->flags = 0;
    r->kind = VALUE_UNDEFINED;
  }
}
static void Op_ForInDelete(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const RValue* v = Arg(argc, args, 0);
  if (ValueKind(v) == VALUE_UNDEFINED) return;
  if (ValueKind(v) != VALUE_ITERATOR) {
    RuntimeError(
        "For-in loop stack inbalance - expecting the iterator to be on top of the stack at this point");
    return;
  }
  if (ForInIterator* it = LiveIterator(v)) {
    s_liveIterators.erase(it);
    delete it;
  }
}
static void Op_Print(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args) {
  std::string text;
  // The text as it stands: a script that wants a line end prints one.
  if (ArgTextOf(argc, args, 0, &text)) ReleaseConsole->Output("%s", text.c_str());
}
static void Op_Fail(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args) {
  std::string text;
  if (ArgTextOf(argc, args, 0, &text)) RuntimeError("%s", text.c_str());
}

void RegisterJsOperators() {
  Function_Add("$PRINT", Op_Print, 1, true);
  Function_Add("$FAIL", Op_Fail, 1, true);
  Function_Add("$ERROR", Op_Fail, 1, true);
  Function_Add("ERROR", Op_Fail, 1, true);
  Function_Add("testFailed", Op_Fail, 1, true);
  Function_Add("@@typeof@@", Op_TypeOf, 1, true);
  Function_Add("@@new@@", Op_New, 1, true);
  Function_Add("@@delete@@", Op_Delete, 1, true);
  Function_Add("@@throw@@", Op_Throw, 1, true);
  Function_Add("@@finish_catch@@", Op_FinishCatch, 0, true);
  Function_Add("@@finish_finally@@", Op_FinishFinally, 0, true);
  Function_Add("@@instanceof@@", Op_InstanceOf, 2, true);
  Function_Add("@@Null@@", Op_Null, 0, true);
  Function_Add("@@GlobalScope@@", Op_GlobalScope, 0, true);
  Function_Add("@@NewKQLArray@@", Op_NewKqlArray, 0, true);
  Function_Add("@@NewArray@@", Op_NewArray, 0, true);
  Function_Add("@@NewObject@@", Op_NewObject, 0, true);
  Function_Add("@@NewProperty@@", Op_NewProperty, 0, true);
  Function_Add("@@ForInIterator@@", Op_ForInIterator, 0, true);
  Function_Add("@@ForInIteratorGetNext@@", Op_ForInNext, 0, true);
  Function_Add("@@ForInIteratorDelete@@", Op_ForInDelete, 0, true);
}

// ---------------------------------------------------------------------------------------------------
// Set-up.

// Function prototype first: every native function takes it as its prototype.
static CScriptRef* JS_InitFunction() {
  CScriptRef* fp = JS_NewNativeFunction(JS_ReturnUndefined, 0, false);
  fp->SetPrototype(nullptr);
  fp->hasInstanceHook = nullptr;
  g_JS.functionProto = fp;
  JS_AddMethod(fp, "toString", JS_FunctionToString, 0);
  JS_AddMethod(fp, "apply", JS_FunctionApply, 1);
  JS_AddMethod(fp, "call", JS_FunctionCall, 1);
  JS_AddMethod(fp, "bind", JS_FunctionBind, 1);
  fp->className = "[[Function]]";  // the prototype's own class name; its functions are "Function"
  return fp;
}

static void JS_InitGlobalObject(ZVObjectBase* global) {
  g_JS.global = global;
  global->className = "Object";
  global->getOwnProperty = nullptr;
  global->flags |= ZVOBJECT_FLAG_EXTENSIBLE;
  {
    RValue v;
    ValueSetUndefined(&v);
    JS_SetOwn(global, "undefined", &v, 0);
    ValueMakeReal(&v, JS_NaN());
    JS_SetOwn(global, "NaN", &v, 0);
    ValueMakeReal(&v, INFINITY);
    JS_SetOwn(global, "Infinity", &v, 0);
  }
  JS_AddMethod(global, "isNaN", JS_IsNaN, 0);
  JS_AddMethod(global, "isFinite", JS_IsFinite, 0);
  JS_AddMethod(global, "parseInt", JS_ParseInt, 0);
  JS_AddMethod(global, "parseFloat", JS_ParseFloat, 0);
  for (const char* n : {"decodeURI", "decodeURIComponent", "encodeURI", "encodeURIComponent"})
    JS_AddMethod(global, n, JS_Unimplemented, 0);
  JS_InitBuiltinObject(global);
  global->AddObject("global", global, 1);
  // The scope chain: a lookup tries the global object, then the built-in object, and ends there.
  global->SetScope(g_JS.builtins);
  if (g_JS.builtins) g_JS.builtins->SetScope(nullptr);
}

static void JS_InitObject(ZVObjectBase* global, CScriptRef* fp) {
  ZVObjectBase* op = JS_NewPlainObjectRaw();
  op->SetPrototype(nullptr);
  op->className = "[[Object]]";
  g_JS.objectProto = op;
  fp->SetPrototype(op);
  global->getOwnProperty = op->getOwnProperty;
  JS_AddMethod(op, "toString", JS_ObjectToString, 0);
  JS_AddMethod(op, "toLocaleString", JS_ObjectToLocaleString, 0);
  JS_AddMethod(op, "valueOf", JS_ObjectValueOf, 0);
  JS_AddMethod(op, "hasOwnProperty", JS_ObjectHasOwnProperty, 0);
  JS_AddMethod(op, "isPrototypeOf", JS_ObjectIsPrototypeOf, 0);
  JS_AddMethod(op, "propertyIsEnumerable", JS_ObjectPropertyIsEnumerable, 0);
  CScriptRef* oc = MakeConstructor(global, "Object", JS_ObjectCall, JS_ObjectConstruct, 1, op, 6, 6);
  JS_AddMethod(oc, "getPrototypeOf", JS_ObjectGetPrototypeOf, 1);
  JS_AddMethod(oc, "defineProperty", JS_ObjectDefineProperty, 3);
  JS_AddMethod(oc, "getOwnPropertyDescriptor", JS_ObjectGetOwnPropertyDescriptor, 2);
  JS_AddMethod(oc, "keys", JS_ObjectKeys, 1);
  JS_AddMethod(oc, "create", JS_ObjectCreate, 2);
  JS_AddMethod(oc, "preventExtensions", JS_ObjectPreventExtensions, 1);
  JS_AddMethod(oc, "isExtensible", JS_ObjectIsExtensible, 1);
  JS_AddMethod(oc, "getOwnPropertyNames", JS_ObjectGetOwnPropertyNames, 1);
  JS_AddMethod(oc, "defineProperties", JS_ObjectDefineProperties, 2);
  JS_AddMethod(oc, "seal", JS_ObjectSeal, 1);
  JS_AddMethod(oc, "freeze", JS_ObjectFreeze, 1);
  JS_AddMethod(oc, "isSealed", JS_ObjectIsSealed, 1);
  JS_AddMethod(oc, "isFrozen", JS_ObjectIsFrozen, 1);
  MakeConstructor(global, "Function", JS_EmptyNative, JS_EmptyNative, 0, fp, 0, 6);
}

static void JS_InitArray(ZVObjectBase* global) {
  ZVObjectBase* ap = NewPrototype("[[Array]]");
  g_JS.arrayProto = ap;
  for (auto& m : std::initializer_list<std::pair<const char*, std::pair<JSNative, int32_t>>>{
           {"toString", {JS_ArrayToString, 0}},
           {"toLocaleString", {JS_ArrayToLocaleString, 0}},
           {"concat", {JS_ArrayConcat, 1}},
           {"join", {JS_ArrayJoin, 0}},
           {"pop", {JS_ArrayPop, 0}},
           {"push", {JS_ArrayPush, 1}},
           {"reverse", {JS_ArrayReverse, 0}},
           {"shift", {JS_ArrayShift, 0}},
           {"slice", {JS_ArraySlice, 2}},
           {"sort", {JS_ArraySort, 1}},
           {"splice", {JS_ArraySplice, 2}},
           {"unshift", {JS_ArrayUnshift, 1}},
           {"indexOf", {JS_ArrayIndexOf, 1}},
           {"lastIndexOf", {JS_ArrayLastIndexOf, 1}},
           {"every", {JS_ArrayEvery, 1}},
           {"some", {JS_ArraySome, 1}},
           {"forEach", {JS_ArrayForEach, 1}},
           {"map", {JS_ArrayMap, 1}},
           {"filter", {JS_ArrayFilter, 1}},
           {"reduce", {JS_ArrayReduce, 1}},
           {"reduceRight", {JS_ArrayReduceRight, 1}}})
    JS_AddMethod(ap, m.first, m.second.first, m.second.second);
  CScriptRef* ac = MakeConstructor(global, "Array", JS_ArrayConstruct, JS_ArrayConstruct, 0, ap, 0);
  JS_AddMethod(ac, "isArray", JS_ArrayIsArray, 0, 0);
}

static void JS_InitMath(ZVObjectBase* global) {
  ZVObjectBase* math = JS_NewPlainObjectRaw();
  math->className = "Math";
  g_JS.mathObject = math;
  global->AddObject("Math", math, 0);
  struct MathConst {
    const char* n;
    double v;
  };
  for (const MathConst& c : {MathConst{"E", M_E},
                             {"LN10", M_LN10},
                             {"LN2", M_LN2},
                             {"LOG2E", M_LOG2E},
                             {"LOG10E", M_LOG10E},
                             {"PI", M_PI},
                             {"SQRT1_2", M_SQRT1_2},
                             {"SQRT2", M_SQRT2}})
    math->AddReal(c.n, c.v, 0);
  for (auto& m : std::initializer_list<std::pair<const char*, JSNative>>{{"abs", JS_MathAbs},
                                                                         {"acos", JS_MathAcos},
                                                                         {"asin", JS_MathAsin},
                                                                         {"atan", JS_MathAtan},
                                                                         {"atan2", JS_MathAtan2},
                                                                         {"ceil", JS_MathCeil},
                                                                         {"cos", JS_MathCos},
                                                                         {"exp", JS_MathExp},
                                                                         {"floor", JS_MathFloor},
                                                                         {"log", JS_MathLog},
                                                                         {"max", JS_MathMax},
                                                                         {"min", JS_MathMin},
                                                                         {"pow", JS_MathPow},
                                                                         {"random", JS_MathRandom},
                                                                         {"round", JS_MathRound},
                                                                         {"sin", JS_MathSin},
                                                                         {"sqrt", JS_MathSqrt},
                                                                         {"tan", JS_MathTan}})
    JS_AddMethod(math, m.first, m.second, 0, 0);
  // Start-up has just seeded the generator; a game loaded afresh starts its sequence again too.
  CRuntimeRandom_Seed(kCRuntimeRandomSeed);
}

static void JS_InitBoolean(ZVObjectBase* global) {
  ZVObjectBase* bp = NewPrototype("Boolean");
  g_JS.booleanProto = bp;
  bp->AddBool("[[PrimitiveValue]]", 0, 0);
  JS_AddMethod(bp, "toString", JS_BooleanToString, 0, 0);
  JS_AddMethod(bp, "valueOf", JS_BooleanValueOf, 0, 0);
  MakeConstructor(global, "Boolean", JS_BooleanCall, JS_BooleanConstruct, 0, bp, 0, 6);
}

static void JS_InitErrors(ZVObjectBase* global) {
  JSNative ctors[7] = {JS_ErrorCtor,       JS_EvalErrorCtor, JS_RangeErrorCtor, JS_ReferenceErrorCtor,
                       JS_SyntaxErrorCtor, JS_TypeErrorCtor, JS_URIErrorCtor};
  for (int32_t t = 0; t < 7; t++) {
    // The prototypes are not error objects themselves: class "[[Error]]".
    ZVObjectBase* p = NewPrototype("[[Error]]");
    if (t > 0) p->SetPrototype(g_JS.errorProto[0]);
    g_JS.errorProto[t] = p;
    p->AddString("name", kErrorNames[t], 6);
    p->AddString("message", "", 6);
    JS_AddMethod(p, "toString", JS_ErrorToString, 0);  // a function object of its own on each
    MakeConstructor(global, kErrorNames[t], ctors[t], ctors[t], 0, p, 0, 6);
  }
}

static void JS_InitNumber(ZVObjectBase* global) {
  ZVObjectBase* np = NewPrototype("Number");
  g_JS.numberProto = np;
  np->AddReal("[[PrimitiveValue]]", 0, 0);
  JS_AddMethod(np, "toString", JS_NumberToString, 0);
  JS_AddMethod(np, "valueOf", JS_NumberValueOf, 0);
  JS_AddMethod(np, "toFixed", JS_NumberToFixed, 1);
  JS_AddMethod(np, "toExponential", JS_NumberToExponential, 1);
  JS_AddMethod(np, "toPrecision", JS_NumberToPrecision, 1);
  JS_AddMethod(np, "toLocaleString", JS_NumberToLocaleString, 0);
  CScriptRef* nc = MakeConstructor(global, "Number", JS_NumberCall, JS_NumberConstruct, 0, np, 0, 6);
  nc->AddReal("MAX_VALUE", 1.7976931348623157e308, 0);
  nc->AddReal("MIN_VALUE", 5e-324, 0);
  nc->AddReal("NaN", JS_NaN(), 0);
  nc->AddReal("NEGATIVE_INFINITY", -INFINITY, 0);
  nc->AddReal("POSITIVE_INFINITY", INFINITY, 0);
  nc->SetPrototype(g_JS.objectProto);  // the Number constructor has no call, apply or bind of its own
}

static void JS_InitJSON(ZVObjectBase* global) {
  ZVObjectBase* json = JS_NewPlainObjectRaw();
  json->className = "JSON";
  g_JS.jsonObject = json;
  JS_AddMethod(json, "parse", JS_JSONParse, 0);
  JS_AddMethod(json, "stringify", JS_JSONStringify, 0);
  global->AddObject("JSON", json, 0);
}

void CreateJsGlobals(ZVObjectBase* global) {
  g_JS = JSRealm();
  if (!global) global = GlobalObject_Get();
  CScriptRef* fp = JS_InitFunction();
  JS_InitGlobalObject(global);
  JS_InitObject(global, fp);
  JS_InitArray(global);
  // String and Number wrappers' prototypes (their methods come with the String object).
  g_JS.stringProto = NewPrototype("[[String]]");  // not a wrapper itself: toString refuses it
  CScriptRef* sc = MakeConstructor(global, "String", JS_ObjectCall, JS_ObjectCall, 1, g_JS.stringProto, 0);
  JS_InitString(global, g_JS.stringProto, sc);
  JS_InitMath(global);
  JS_InitBoolean(global);
  JS_InitErrors(global);
  JS_InitNumber(global);
  JS_InitJSON(global);
  JS_InitDate(global);
  JS_InitRegExp(global);
}
