// The object runtime's core: exceptions and error objects, conversions and equality, the object
// model (hooks, the prototype chain, define, delete, put), function objects and calls, arrays and
// arguments objects, the sort, and for-in iteration.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/arg_readers.h"
#include "core/console.h"
#include "core/function_table.h"
#include "core/memory_manager.h"
#include "core/ref_string.h"
#include "core/runtime_error.h"
#include "core/variable_names.h"
#include "world/error_report.h"
#include "vm/js_runtime.h"
#include "vm/js_text.h"

JSRealm g_JS;

static RValue Unset() {
  RValue t;
  t.v64 = 0;
  t.flags = 0;
  t.kind = VALUE_UNSET;
  return t;
}
static RValue Undefined() {
  RValue t;
  ValueSetUndefined(&t);
  return t;
}
static bool IsUnsetOrUndefined(const RValue* v) {
  uint32_t k = ValueKind(v);
  return k == VALUE_UNSET || k == VALUE_UNDEFINED;
}
static ZVObjectBase* ObjectOf(const RValue* v) {
  return ValueKind(v) == VALUE_OBJECT ? static_cast<ZVObjectBase*>(v->obj) : nullptr;
}

void JS_MakeString(RValue* out, const char* text) {
  ValueMakeString(out, text ? text : "");
  out->flags = 0;
}

// ---------------------------------------------------------------------------------------------------
// Exceptions.

namespace {
struct ExceptionState {
  RValue value = {};
  bool inFlight = false;
  bool pending = false;
  int32_t catchDepth = 0;
  bool reporting = false;  // an uncaught exception's value is being converted for its report
};
ExceptionState s_exc;
bool (*s_vmHasHandler)() = nullptr;
void (*s_vmSetPending)(bool) = nullptr;
void SetPending(bool pending) {
  s_exc.pending = pending;
  if (s_vmSetPending) s_vmSetPending(pending);
}
}  // namespace

void JS_SetVMHooks(bool (*hasHandler)(), void (*setPending)(bool)) {
  s_vmHasHandler = hasHandler;
  s_vmSetPending = setPending;
}

void JS_TakeException(RValue* out) {
  ValueCopy(out, &s_exc.value);
  SetPending(false);
}

JSCatchScope::JSCatchScope() { s_exc.catchDepth++; }
JSCatchScope::~JSCatchScope() { s_exc.catchDepth--; }

bool JS_ExceptionPending() { return s_exc.pending; }
bool JS_ExceptionInFlight() { return s_exc.inFlight; }
const RValue* JS_ExceptionValue() { return &s_exc.value; }

void JS_MarkRoots() {
  ZVObjectBase* realm[] = {g_JS.global,     g_JS.builtins,    g_JS.objectProto,  g_JS.functionProto,
                           g_JS.arrayProto, g_JS.stringProto, g_JS.booleanProto, g_JS.numberProto,
                           g_JS.mathObject, g_JS.jsonObject,  g_JS.arrayLength};
  for (ZVObjectBase* o : realm)
    if (o) o->Mark(nullptr, 0);
  for (ZVObjectBase* o : g_JS.errorProto)
    if (o) o->Mark(nullptr, 0);
  // The exception under way: pending, in flight to its handler, or kept after it was taken.
  GC_MarkValue(&s_exc.value, nullptr, 0);
  JS_ForInMarkAll();
  JS_DateMarkRoots();
  JS_RegExpMarkRoots();
}
void JS_ClearException() {
  SetPending(false);
  s_exc.inFlight = false;
}

void JS_DispatchException() {
  // A try block of running byte code, or a native catcher: the exception stays pending and the
  // interpreter's loops (or the native caller) take it from there.
  if ((s_vmHasHandler && s_vmHasHandler()) || s_exc.catchDepth > 0) {
    SetPending(true);
    return;
  }
  if (s_exc.reporting) {
    // Thrown by the conversion of an uncaught exception's value: converting again could throw again
    // without end. The exception stays pending so the conversion under way stops, and its report
    // is made there.
    SetPending(true);
    return;
  }
  SetPending(false);
  RValue text = Unset();
  RValue thrown;
  ValueCopy(&thrown, &s_exc.value);
  s_exc.reporting = true;
  int32_t converted = JS_ToString(&text, &thrown);
  s_exc.reporting = false;
  ValueRelease(&thrown);
  if (converted == JS_EXCEPTION) {
    // The conversion threw and nothing caught it: that exception is the one reported, by its text
    // when it is a primitive; an object's text would need its methods again.
    SetPending(false);
    ValueRelease(&text);
    if (JS_IsPrimitive(&s_exc.value))
      JS_ToString(&text, &s_exc.value);
    else
      JS_MakeString(&text, "[[unknown]]");
  } else if (converted != JS_OK) {
    // An object with no string form is still an exception nothing handles: silence here would let
    // the code after the throw run as if it had not thrown.
    ValueRelease(&text);
    JS_MakeString(&text, "[[unknown]]");
  }
  const char* t = ValueGetString(&text);
  if (!t) {
    ValueRelease(&text);
    return;
  }
  const char* stack = "NO CALLSTACK";
  RValue cs = Unset();
  if (ZVObjectBase* o = ObjectOf(&s_exc.value)) {
    JS_GetOwnProperty(o, &cs, "callstack");
    if (ValueKind(&cs) == VALUE_STRING && ValueGetString(&cs)) stack = ValueGetString(&cs);
  }
  s_exc.inFlight = false;
  RuntimeError("Unable to find a handler for exception %s\n%s\n", t, stack);
  ValueRelease(&text);
}

void JS_Throw(const RValue* value) {
  RValue copy;
  ValueCopy(&copy, value);
  ValueRelease(&s_exc.value);
  s_exc.value = copy;
  s_exc.inFlight = true;
  JS_DispatchException();
}

static void ThrowOf(int32_t type, const char* name, const char* message) {
  RValue msg;
  JS_MakeString(&msg, message);
  RValue err = Undefined();
  JS_ErrorConstruct(name, g_JS.errorProto[type], &err, 1, &msg);
  JS_Throw(&err);
  ValueRelease(&msg);
  ValueRelease(&err);
}
void JS_ThrowTypeError(const char* m) { ThrowOf(JS_TYPE_ERROR, "TypeError", m); }
void JS_ThrowSyntaxError(const char* m) { ThrowOf(JS_SYNTAX_ERROR, "SyntaxError", m); }
void JS_ThrowRangeError(const char* m) { ThrowOf(JS_RANGE_ERROR, "RangeError", m); }
void JS_ThrowReferenceError(const char* m) { ThrowOf(JS_REFERENCE_ERROR, "ReferenceError", m); }

std::string JS_ArgText(const RValue* v) {
  switch (ValueKind(v)) {
    case VALUE_STRING: {
      const char* t = ValueGetString(v);
      return t ? t : "";
    }
    case VALUE_REAL:
    case VALUE_OBJECT:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL: {
      // The built-ins' text reader makes the text; the kinds it takes are exactly these.
      CArgString text = ReadElement(ArgString, v, 0);
      return text.IsNull() ? std::string() : std::string(text.c_str());
    }
    default: return "";
  }
}

void JS_ErrorConstruct(const char* typeName, ZVObjectBase* prototype, RValue* result, int32_t argc,
                       RValue* args) {
  const std::string msg = argc > 0 ? JS_ArgText(&args[0]) : std::string();
  ZVObjectBase* e = JS_NewPlainObjectRaw();
  e->SetPrototype(prototype);
  e->className = "Error";
  e->AddString("message", msg.c_str(), 0);
  e->AddString("name", typeName, 0);
  const char* cs = GetCallStackText();
  e->AddString("callstack", cs ? cs : "", 0);
  ZVObjectBase* link = JS_NewPlainObjectRaw();
  link->AddObject("constructor", e, 7);
  RValue* slot = JS_InternalSlot(e, JS_SLOT_CONSTRUCTOR_LINK);
  ValueMakeObject(slot, link);
  slot->flags = VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE;
  ValueRelease(result);
  ValueMakeObject(result, e);
}

// ---------------------------------------------------------------------------------------------------
// Conversions.

bool JS_IsPrimitive(const RValue* v) {
  switch (ValueKind(v)) {
    case VALUE_REAL:
    case VALUE_STRING:
    case VALUE_UNDEFINED:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_NULL:
    case VALUE_BOOL: return true;
    default: return false;
  }
}

int32_t F_JS_ToPrimitive(RValue* out, const RValue* value, int32_t hint) {
  uint32_t k = ValueKind(value);
  if (k == VALUE_OBJECT) {
    ZVObjectBase* o = ObjectOf(value);
    if (!o) {  // a null object pointer reads as null
      ValueRelease(out);
      out->kind = VALUE_NULL;
      return JS_OK;
    }
    return JS_Object_DefaultValue(o, out, hint);
  }
  if (JS_IsPrimitive(value)) {
    ValueRelease(out);
    ValueCopy(out, value);
    return JS_OK;
  }
  RuntimeError("unhandled type for F_JS_ToPrimitive (%d)", (int)k);
  return JS_FAILED;
}

int32_t JS_Object_DefaultValue(ZVObjectBase* object, RValue* out, int32_t hint) {
  bool stringOrder;
  if (hint == 1)
    stringOrder = true;
  else if (hint == 0 || hint == 7 || hint == 10)
    stringOrder = false;
  else
    stringOrder = object->className && strcmp(object->className, "Date") == 0;
  const char* names[2] = {stringOrder ? "toString" : "valueOf", stringOrder ? "valueOf" : "toString"};
  for (const char* name : names) {
    RValue fn = Undefined();
    JS_GetPropertyValue(object, &fn, name);
    if (!JS_IsCallable(&fn)) {
      ValueRelease(&fn);
      continue;
    }
    RValue r = Undefined();
    int32_t code = JS_CallFunctionObject(object, &r, ObjectOf(&fn), 0, nullptr);
    ValueRelease(&fn);
    if (code == JS_EXCEPTION) {
      ValueRelease(&r);
      return JS_EXCEPTION;
    }
    if (JS_IsPrimitive(&r)) {
      ValueRelease(out);
      *out = r;
      return JS_OK;
    }
    ValueRelease(&r);
  }
  return JS_FAILED;
}

static double RealOf(const RValue* v) {
  switch (ValueKind(v)) {
    case VALUE_INT32: return v->v32;
    case VALUE_INT64: return (double)v->v64;
    default: return v->real;
  }
}

int32_t JS_ToString(RValue* out, const RValue* value) {
  *out = Unset();
  switch (ValueKind(value)) {
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64: {
      double d = RealOf(value);
      char text[256];
      if (std::isnan(d))
        strcpy(text, "NaN");
      else if (std::isinf(d))
        strcpy(text, d > 0 ? "Infinity" : "-Infinity");
      else if (d == 0)
        strcpy(text, "0");
      else if (!JS_NumberToText(text, d, 0, sizeof text))
        text[0] = 0;
      JS_MakeString(out, text);
      return JS_OK;
    }
    case VALUE_STRING: ValueCopy(out, value); return JS_OK;
    case VALUE_UNDEFINED: JS_MakeString(out, "undefined"); return JS_OK;
    case VALUE_NULL: JS_MakeString(out, "null"); return JS_OK;
    case VALUE_BOOL: JS_MakeString(out, value->real == 0.0 ? "false" : "true"); return JS_OK;
    case VALUE_OBJECT: {
      RValue prim = Unset();
      int32_t r = F_JS_ToPrimitive(&prim, value, 1);
      if (r == JS_EXCEPTION) return JS_EXCEPTION;
      if (r == JS_FAILED) {
        ValueRelease(&prim);
        return JS_FAILED;
      }
      JS_ToString(out, &prim);
      ValueRelease(&prim);
      return JS_OK;
    }
    default: JS_MakeString(out, "[[unknown]]"); return JS_OK;
  }
}

bool JS_ToBoolean(const RValue* v) {
  switch (ValueKind(v)) {
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64: {
      double d = RealOf(v);
      return !(d == 0 || std::isnan(d));
    }
    case VALUE_BOOL: return v->real != 0.0;
    case VALUE_STRING: {
      const char* t = ValueGetString(v);
      return t && t[0] != 0;
    }
    case VALUE_UNDEFINED:
    case VALUE_NULL: return false;
    case VALUE_OBJECT: return true;
    default: RuntimeError("unhandled type (%d) for JS_ToBoolean", (int)ValueKind(v)); return false;
  }
}

// The characters a String wrapper has handed out, one internal slot per index from here down, so
// that a read's view lives as long as the wrapper.
constexpr int32_t kStringCharacterSlots = -16;

// A name that is the plain decimal form of an integer from 0 to 2147483647 ("0", "7", "12"; not "07",
// "+1", "1.0", "-0" or "2147483648").
static bool CanonicalIndex(const char* name, uint32_t* index) {
  if (!name[0] || (name[0] == '0' && name[1])) return false;
  uint64_t v = 0;
  for (const char* p = name; *p; p++) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + uint64_t(*p - '0');
    if (v > 2147483647u) return false;
  }
  *index = uint32_t(v);
  return true;
}

// The get-own hook of String wrappers. An own property holding something other than undefined is
// itself. The index properties hold undefined and stand for the characters: an index below the
// text's length in UTF-16 units gives that unit as a one-unit text (a surrogate written as its own
// three bytes), enumerable only; an index at or beyond it gives undefined, so the lookup ends at the
// wrapper and never reaches the prototypes. Any other name is absent.
static bool StringGetOwn(ZVObjectBase* o, RValue* out, const char* name) {
  JS_GetOwnPropertyDefault(o, out, name);
  if (!IsUnsetOrUndefined(out)) return true;
  *out = Unset();
  uint32_t index = 0;
  if (!CanonicalIndex(name, &index)) return true;
  RValue text;
  JS_GetOwnPropertyDefault(o, &text, "[[PrimitiveValue]]");
  std::u16string units = JS_ToUnits(ValueKind(&text) == VALUE_STRING ? ValueGetString(&text) : "");
  if (index >= units.size()) {
    ValueSetUndefined(out);
    return true;
  }
  RValue* cell = o->FindOrCreateHashedSlot(kStringCharacterSlots - int32_t(index));
  if (ValueKind(cell) != VALUE_STRING) {
    std::string one;
    char16_t u = units[index];
    if (u >= 0xD800 && u <= 0xDFFF) {
      one.push_back(char(0xE0 | (u >> 12)));
      one.push_back(char(0x80 | ((u >> 6) & 0x3F)));
      one.push_back(char(0x80 | (u & 0x3F)));
    } else {
      one = JS_FromUnits(&u, 1);
    }
    ValueRelease(cell);
    JS_MakeString(cell, one.c_str());
  }
  *out = *cell;
  out->flags = VALUE_FLAG_ENUMERABLE;
  return true;
}

static void WrapperObject(RValue* out, ZVObjectBase* proto, const char* cls, const RValue* primitive) {
  ZVObjectBase* o = JS_NewPlainObjectRaw();
  o->SetPrototype(proto);
  o->className = cls;
  RValue* slot = o->FindOrAddProperty("[[PrimitiveValue]]");
  ValueRelease(slot);
  ValueCopy(slot, primitive);
  slot->flags = 0;
  if (strcmp(cls, "String") == 0) {
    // One index property per UTF-16 unit (undefined: the hook gives the character), so that
    // enumeration and own-property tests see them, and the length in units.
    o->getOwnProperty = StringGetOwn;
    size_t units = JS_ToUnits(ValueGetString(primitive)).size();
    RValue undefined = Undefined();
    for (size_t i = 0; i < units; i++) {
      char name[24];
      snprintf(name, sizeof name, "%zu", i);
      o->AddValue(name, &undefined, 7);
    }
    o->AddReal("length", (double)units, 0);
  }
  ValueRelease(out);
  ValueMakeObject(out, o);
}

int32_t F_JS_ToObject(RValue* out, const RValue* value) {
  switch (ValueKind(value)) {
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64: {
      RValue n = Unset();
      JS_ToNumber(&n, value);
      WrapperObject(out, g_JS.numberProto, "Number", &n);
      return JS_OK;
    }
    case VALUE_STRING: WrapperObject(out, g_JS.stringProto, "String", value); return JS_OK;
    case VALUE_BOOL: {
      RValue b;
      ValueMakeBool(&b, JS_ToBoolean(value));
      WrapperObject(out, g_JS.booleanProto, "Boolean", &b);
      return JS_OK;
    }
    case VALUE_OBJECT:
      ValueRelease(out);
      ValueCopy(out, value);
      return JS_OK;
    case VALUE_UNDEFINED:
    case VALUE_NULL: return JS_FAILED;
    default: RuntimeError("unhandled type (%d) for F_JS_ToObject", (int)ValueKind(value)); return JS_FAILED;
  }
}

int32_t JS_ToObjectFromArgs(RValue* out, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (argc < 1) return JS_FAILED;
  uint32_t k = args[0].kind;
  switch (k) {
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_STRING:
    case VALUE_BOOL:
    case VALUE_OBJECT: return F_JS_ToObject(out, &args[0]);
    case VALUE_UNDEFINED:
    case VALUE_NULL: return JS_FAILED;
    default: RuntimeError("Calling ToObject on an unhandled type %d", (int)k); return JS_FAILED;
  }
}

int32_t JS_RequireObject(RValue* out, const RValue* value) {
  switch (ValueKind(value)) {
    case VALUE_OBJECT: *out = *value; return JS_OK;
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64:
      ReleaseConsole->Output("%s\n",
                             "should be converting this to a Boolean or Number but they don't exist yet");
      return JS_FAILED;
    case VALUE_STRING:
      ReleaseConsole->Output("%s\n", "should be converting this to a String but they don't exist yet");
      return JS_FAILED;
    case VALUE_UNDEFINED:
    case VALUE_NULL: return JS_FAILED;
    default: RuntimeError("unhandled type for F_JS_ToObject"); return JS_FAILED;
  }
}

static bool IsNumberKind(uint32_t k) {
  return k == VALUE_REAL || k == VALUE_INT32 || k == VALUE_INT64 || k == VALUE_BOOL;
}

bool JS_DifferentTypes(uint32_t kx, uint32_t ky) {
  if (kx == ky) return false;
  if (IsNumberKind(kx) && IsNumberKind(ky)) return false;
  return true;
}

bool JS_StrictEquals(const RValue* x, const RValue* y) {
  uint32_t kx = ValueKind(x), ky = ValueKind(y);
  if (JS_DifferentTypes(kx, ky)) return false;
  switch (kx) {
    case VALUE_UNDEFINED:
    case VALUE_NULL: return true;
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL: {
      double a = RealOf(x), b = RealOf(y);
      return a == b;  // NaN is never equal; +0 equals -0
    }
    case VALUE_STRING: {
      const char* a = ValueGetString(x);
      const char* b = ValueGetString(y);
      return strcmp(a ? a : "", b ? b : "") == 0;
    }
    case VALUE_OBJECT: return x->obj == y->obj;
    default: return false;
  }
}

const char* JS_TypeOf(const RValue* v) {
  switch (ValueKind(v)) {
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64: return "number";
    case VALUE_STRING: return "string";
    case VALUE_UNDEFINED:
    case VALUE_UNSET: return "undefined";
    case VALUE_OBJECT: {
      ZVObjectBase* o = ObjectOf(v);
      return o && o->objectKind == OBJECT_KIND_SCRIPT_REF ? "function" : "object";
    }
    case VALUE_NULL: return "object";
    case VALUE_BOOL: return "boolean";
    default: return "[[unknown]]";
  }
}

// x < y for two texts, by code points: 1 or 0.
static double TextLess(const char* x, const char* y) {
  size_t nx = strlen(x), ny = strlen(y);
  if (ny <= nx && memcmp(x, y, ny) == 0) return 0.0;
  if (nx <= ny && memcmp(x, y, nx) == 0) return 1.0;
  const uint8_t* p = (const uint8_t*)x;
  const uint8_t* q = (const uint8_t*)y;
  for (;;) {
    uint32_t a = JS_Utf8NextCodePoint(&p), b = JS_Utf8NextCodePoint(&q);
    if (a != b) return a < b ? 1.0 : 0.0;
    if (!a) break;
  }
  // Texts whose bytes differ decode alike only when they are not well-formed UTF-8.
  RuntimeError("I don't think we should get here...");
  return 1.0;
}

int32_t JS_RelationalCompare(RValue* out, const RValue* x, const RValue* y, bool leftFirst) {
  RValue px = Unset(), py = Unset();
  auto prim = [](RValue* o, const RValue* v) -> int32_t {
    int32_t r = F_JS_ToPrimitive(o, v, 0);
    if (r == JS_FAILED) JS_ThrowTypeError("Comparison failed to convert left argument to primitive value.");
    return r;
  };
  int32_t r;
  if (leftFirst) {
    if ((r = prim(&px, x)) != JS_OK || (r = prim(&py, y)) != JS_OK) {
      ValueRelease(&px);
      ValueRelease(&py);
      return r;
    }
  } else {
    if ((r = prim(&py, y)) != JS_OK || (r = prim(&px, x)) != JS_OK) {
      ValueRelease(&px);
      ValueRelease(&py);
      return r;
    }
  }
  ValueRelease(out);
  if (ValueKind(&px) == VALUE_STRING && ValueKind(&py) == VALUE_STRING) {
    const char* a = ValueGetString(&px);
    const char* b = ValueGetString(&py);
    ValueMakeReal(out, TextLess(a ? a : "", b ? b : ""));
  } else {
    RValue nx = Unset(), ny = Unset();
    JS_ToNumber(&nx, &px);
    JS_ToNumber(&ny, &py);
    double a = ValueKind(&nx) == VALUE_REAL ? nx.real : 0, b = ValueKind(&ny) == VALUE_REAL ? ny.real : 0;
    if (std::isnan(a) || std::isnan(b))
      ValueSetUndefined(out);
    else
      ValueMakeReal(out, a < b ? 1.0 : 0.0);
  }
  ValueRelease(&px);
  ValueRelease(&py);
  return JS_OK;
}

// One operand of ==, converted to a number or (preferring a number) to a primitive; a conversion that
// cannot be made raises the TypeError naming the side and the conversion.
static int32_t EqualityOperand(RValue* out, const RValue* v, bool left, bool toNumber) {
  int32_t r = toNumber ? JS_ToNumber(out, v) : F_JS_ToPrimitive(out, v, 0);
  if (r == JS_FAILED) {
    static const char* const kMessages[2][2] = {{"Failed to convert right-hand-side of == to a primitive.",
                                                 "Failed to convert right-hand-side of == to a number."},
                                                {"Failed to convert left-hand-side of == to a primitive.",
                                                 "Failed to convert left-hand-side of == to a number."}};
    JS_ThrowTypeError(kMessages[left][toNumber]);
  }
  return r;
}

// x == y by the abstract equality rules. An unset value is no JavaScript value: it equals nothing,
// not even another unset one (null equals only undefined and null).
static int32_t Equals(const RValue* x, const RValue* y, bool* eq) {
  uint32_t kx = ValueKind(x), ky = ValueKind(y);
  if (!JS_DifferentTypes(kx, ky)) {
    if (kx == VALUE_UNDEFINED || kx == VALUE_NULL) return *eq = true, JS_OK;
    return *eq = JS_StrictEquals(x, y), JS_OK;
  }
  bool xn = kx == VALUE_UNDEFINED || kx == VALUE_NULL, yn = ky == VALUE_UNDEFINED || ky == VALUE_NULL;
  if (xn || yn) return *eq = xn && yn, JS_OK;
  if ((IsNumberKind(kx) && ky == VALUE_STRING) || (kx == VALUE_STRING && IsNumberKind(ky))) {
    RValue a = Unset(), b = Unset();
    int32_t r = EqualityOperand(&a, x, true, true);
    if (r == JS_OK) r = EqualityOperand(&b, y, false, true);
    if (r == JS_OK) *eq = a.real == b.real;
    ValueRelease(&a);
    ValueRelease(&b);
    return r;
  }
  if (kx == VALUE_OBJECT || ky == VALUE_OBJECT) {
    bool left = kx == VALUE_OBJECT;
    const RValue* obj = left ? x : y;
    const RValue* other = left ? y : x;
    if (!JS_IsPrimitive(other)) return *eq = false, JS_OK;
    RValue p = Unset();
    int32_t r = EqualityOperand(&p, obj, left, false);
    if (r == JS_OK) r = left ? Equals(&p, other, eq) : Equals(other, &p, eq);
    ValueRelease(&p);
    return r;
  }
  return *eq = false, JS_OK;
}

int32_t JS_AbstractEquals(RValue* out, const RValue* x, const RValue* y) {
  bool eq = false;
  int32_t r = Equals(x, y, &eq);
  if (r == JS_OK) out->real = eq ? 1.0 : 0.0;
  return r;
}

// ---------------------------------------------------------------------------------------------------
// Objects and properties.

static bool ArrayGetOwn(ZVObjectBase* o, RValue* out, const char* name);
static bool ArgumentsGetOwn(ZVObjectBase* o, RValue* out, const char* name);
static bool DefaultGetOwn(ZVObjectBase* o, RValue* out, const char* name) {
  JS_GetOwnPropertyDefault(o, out, name);
  return true;
}

static void SetStandardHooks(ZVObjectBase* o) {
  o->getOwnProperty = DefaultGetOwn;
  o->flags |= ZVOBJECT_FLAG_EXTENSIBLE;
}

void JS_NewObject(RValue* out) {
  ZVObjectBase* o = ZVObjectBase::Alloc(InstanceVariableCount(), (int32_t)VALUE_UNSET, false);
  o->SetPrototype(nullptr);
  o->className = nullptr;
  o->getOwnProperty = nullptr;
  o->flags = ZVOBJECT_FLAG_EXTENSIBLE;
  ValueMakeObject(out, o);
}

ZVObjectBase* JS_NewPlainObjectRaw() {
  RValue v;
  JS_NewObject(&v);
  ZVObjectBase* o = ObjectOf(&v);
  o->SetPrototype(g_JS.objectProto);
  o->className = "Object";
  SetStandardHooks(o);
  return o;
}

void JS_NewPlainObject(RValue* out) { ValueMakeObject(out, JS_NewPlainObjectRaw()); }

ZVObjectBase* JS_NewAccessorObject() {
  ZVObjectBase* o = ZVObjectBase::Alloc(2, (int32_t)VALUE_UNSET, false);
  o->objectKind = OBJECT_KIND_ACCESSOR;
  o->className = nullptr;
  o->SetPrototype(nullptr);
  o->getOwnProperty = nullptr;
  return o;
}

bool JS_IsAccessorPair(const RValue* v) {
  ZVObjectBase* o = ObjectOf(v);
  return o && o->objectKind == OBJECT_KIND_ACCESSOR;
}

static RValue* AccessorSlot(ZVObjectBase* pair, int32_t i) { return pair->FindOrCreateHashedSlot(-10 - i); }

RValue* JS_InternalSlot(ZVObjectBase* o, int32_t slot) { return o->FindOrCreateHashedSlot(slot); }
ZVObjectBase* JS_InternalObject(ZVObjectBase* o, int32_t slot) {
  if (!o || !o->HashedSlots()) return nullptr;
  int at = o->HashedSlots()->Find(slot);
  if (at < 0) return nullptr;
  return ObjectOf(o->HashedSlots()->ValueAt(at));
}

void JS_GetOwnPropertyDefault(ZVObjectBase* o, RValue* out, const char* name) {
  *out = Unset();
  // A read adds no name: a name that was never added is held by no object (and looking up one would
  // otherwise grow the name table by every index or key a script asks about).
  int32_t id = VariableSlotFind(o, name);
  if (id < 0) return;
  if (RValue* cell = o->FindSlot(id)) *out = *cell;
}

// The get-own hook of an object: its own, else the nearest prototype's.
static PropertyGetHook GetHookOf(ZVObjectBase* o) {
  for (ZVObjectBase* p = o; p; p = p->Prototype())
    if (p->getOwnProperty) return p->getOwnProperty;
  return nullptr;
}

void JS_GetOwnProperty(ZVObjectBase* o, RValue* out, const char* name) {
  PropertyGetHook hook = GetHookOf(o);
  if (!hook) {
    *out = Unset();
    return;
  }
  hook(o, out, name);
}

void JS_GetProperty(ZVObjectBase* o, RValue* out, const char* name) {
  *out = Unset();
  for (int32_t guard = 0; o && guard < 100000; o = o->Prototype(), guard++) {
    JS_GetOwnProperty(o, out, name);
    if (ValueKind(out) != VALUE_UNSET) return;
  }
  *out = Unset();
}

void JS_GetPropertyValue(ZVObjectBase* o, RValue* out, const char* name) {
  RValue view;
  JS_GetProperty(o, &view, name);
  if (IsUnsetOrUndefined(&view)) {
    *out = view;
    return;
  }
  if (!JS_IsAccessorPair(&view)) {
    ValueCopy(out, &view);
    return;
  }
  ZVObjectBase* pair = ObjectOf(&view);
  RValue* getter = AccessorSlot(pair, 0);
  ValueSetUndefined(out);
  if (!IsUnsetOrUndefined(getter)) JS_CallGetter(o, out, &view);
}

// Whether writes meet o's properties as it stores them rather than as its get-own hook shows them: a
// String wrapper's index properties are stored undefined with flags 7 and only read as the
// characters, so a value assigned or defined under an index is kept and then read instead.
static bool WritesSeeStoredProperties(ZVObjectBase* o) { return GetHookOf(o) == StringGetOwn; }

// The own property a write meets.
static void OwnForWrite(ZVObjectBase* o, RValue* out, const char* name) {
  if (WritesSeeStoredProperties(o))
    JS_GetOwnPropertyDefault(o, out, name);
  else
    JS_GetOwnProperty(o, out, name);
}

bool JS_CanPut(ZVObjectBase* o, const char* name) {
  RValue own;
  OwnForWrite(o, &own, name);
  if (!IsUnsetOrUndefined(&own)) {
    if (JS_IsAccessorPair(&own)) return !IsUnsetOrUndefined(AccessorSlot(ObjectOf(&own), 1));
    return (own.flags & VALUE_FLAG_WRITABLE) != 0;
  }
  if (o->Prototype()) {
    RValue inherited;
    JS_GetProperty(WritesSeeStoredProperties(o) ? o->Prototype() : o, &inherited, name);
    if (!IsUnsetOrUndefined(&inherited) && !JS_IsAccessorPair(&inherited))
      return (inherited.flags & VALUE_FLAG_WRITABLE) != 0;
  }
  return o->IsExtensible();
}

bool JS_IsDataValue(const RValue* v) { return ValueKind(v) != VALUE_UNSET && !JS_IsAccessorPair(v); }
bool JS_IsGenericDescriptor(const RValue* v) { return ValueKind(v) == VALUE_UNSET; }

bool JS_SameValue(const RValue* a, const RValue* b) {
  uint32_t ka = ValueKind(a), kb = ValueKind(b);
  if (ka != kb || ka > 12) return false;
  switch (ka) {
    case VALUE_REAL: return a->real == b->real;
    case VALUE_INT32: return a->v32 == b->v32;
    case VALUE_INT64: return a->v64 == b->v64;
    case VALUE_STRING: {
      const char* x = ValueGetString(a);
      const char* y = ValueGetString(b);
      return strcmp(x ? x : "", y ? y : "") == 0;
    }
    case VALUE_UNDEFINED:
    case VALUE_NULL: return true;
    case VALUE_OBJECT: return a->obj == b->obj;
    default: return false;
  }
}

int32_t JS_ToPropertyDescriptor(RValue* out, const RValue* value) {
  ZVObjectBase* o = ObjectOf(value);
  if (!o) return 1;
  ValueSetUndefined(out);
  bool hasData = false;
  RValue v;
  JS_GetProperty(o, &v, "value");
  if (ValueKind(&v) != VALUE_UNSET) {
    *out = v;
    out->flags = 0;
    hasData = true;
  }
  static const char* const kFlags[3] = {"enumerable", "configurable", "writable"};
  for (int32_t i = 0; i < 3; i++) {
    JS_GetProperty(o, &v, kFlags[i]);
    if (ValueKind(&v) == VALUE_UNSET) continue;
    RValue b = Undefined();
    if (JS_IsAccessorPair(&v))
      JS_GetPropertyValue(o, &b, kFlags[i]);
    else
      b = v;
    if (JS_ToBoolean(&b)) out->flags |= 1u << i;
    if (i == 2) hasData = true;
  }
  JS_GetProperty(o, &v, "get");
  if (ValueKind(&v) != VALUE_UNSET) {
    if ((!JS_IsCallable(&v) && ValueKind(&v) != VALUE_UNDEFINED) || hasData) return 1;
    uint32_t flags = out->flags;
    ZVObjectBase* pair = JS_NewAccessorObject();
    ValueMakeObject(out, pair);
    out->flags = flags;
    RValue* g = AccessorSlot(pair, 0);
    g->v64 = v.v64;
    g->flags = 0;
    g->kind = VALUE_ACCESSOR;
  }
  JS_GetProperty(o, &v, "set");
  if (ValueKind(&v) == VALUE_UNSET) return 0;
  if ((!JS_IsCallable(&v) && ValueKind(&v) != VALUE_UNDEFINED) || hasData) return 1;
  if (!JS_IsAccessorPair(out)) {
    uint32_t flags = out->flags;
    ValueMakeObject(out, JS_NewAccessorObject());
    out->flags = flags;
  }
  RValue* s = AccessorSlot(ObjectOf(out), 1);
  s->v64 = v.v64;
  s->flags = 0;
  s->kind = VALUE_ACCESSOR;
  return 0;
}

static void DefineFlagged(ZVObjectBase* o, const char* name, const RValue* v, uint32_t flags) {
  RValue d = *v;
  d.flags = flags;
  JS_DefineOwnProperty(o, name, &d, false);
}

void JS_FromPropertyDescriptor(RValue* out, const RValue* desc) {
  if (IsUnsetOrUndefined(desc)) {
    ValueSetUndefined(out);
    return;
  }
  ZVObjectBase* o = JS_NewPlainObjectRaw();
  ValueMakeObject(out, o);
  if (JS_IsAccessorPair(desc)) {
    ZVObjectBase* pair = ObjectOf(desc);
    for (int32_t i = 0; i < 2; i++) {
      RValue* s = AccessorSlot(pair, i);
      RValue f;
      if (ValueKind(s) == VALUE_UNSET)
        ValueSetUndefined(&f);
      else
        ValueMakeObject(&f, static_cast<CInstanceBase*>(s->obj));
      if (ValueKind(s) != VALUE_UNSET && !s->obj) ValueSetUndefined(&f);
      DefineFlagged(o, i == 0 ? "get" : "set", &f, 7);
    }
  } else {
    DefineFlagged(o, "value", desc, desc->flags | 7);
    RValue b;
    ValueMakeBool(&b, (desc->flags & VALUE_FLAG_WRITABLE) != 0);
    DefineFlagged(o, "writable", &b, 7);
  }
  RValue b;
  ValueMakeBool(&b, (desc->flags & VALUE_FLAG_ENUMERABLE) != 0);
  DefineFlagged(o, "enumerable", &b, 7);
  ValueMakeBool(&b, (desc->flags & VALUE_FLAG_CONFIGURABLE) != 0);
  DefineFlagged(o, "configurable", &b, 7);
}

static void StoreCopy(RValue* slot, const RValue* value, uint32_t flags) {
  RValue copy;
  ValueCopy(&copy, value);
  ValueRelease(slot);
  *slot = copy;
  slot->flags = flags;
}

int32_t JS_DefineOwnPropertyDefault(ZVObjectBase* o, const char* name, const RValue* desc, bool throwFlag) {
  const int32_t reject = throwFlag ? 2 : 0;
  ContextStackPush(o);
  struct Pop {
    ~Pop() { ContextStackPop(); }
  } pop;
  RValue current;
  OwnForWrite(o, &current, name);
  if (IsUnsetOrUndefined(&current)) {
    if (!o->IsExtensible()) return reject;
    int32_t id = VariableSlotFindOrAdd(o, name);
    if (id < 0) return 1;
    StoreCopy(o->GetSlot(id), desc, desc->flags);
    return 1;
  }
  if (ValueKind(desc) == VALUE_UNSET) return 1;
  if (JS_SameValue(&current, desc) && current.flags == desc->flags) return 1;
  bool currentConfigurable = (current.flags & VALUE_FLAG_CONFIGURABLE) != 0;
  if (!currentConfigurable) {
    if (desc->flags & VALUE_FLAG_CONFIGURABLE) return reject;
    if ((desc->flags & VALUE_FLAG_ENUMERABLE) && !(current.flags & VALUE_FLAG_ENUMERABLE)) return reject;
  }
  uint32_t flags = desc->flags;
  bool currentData = JS_IsDataValue(&current), descData = JS_IsDataValue(desc);
  if (currentData != descData) {
    if (!currentConfigurable) return reject;
    flags &= (current.flags | ~3u);
  } else if (!currentData && !descData) {
    // Two accessor pairs: said as a run-time error that does not end the game, and the new pair
    // replaces the old, as ES5 allows (a configurable property, or one whose checks above passed):
    // stopping the game over a definition the language permits would be the fault.
    Error_Report("these are both accessors i guess??", false);
  } else if (!currentConfigurable) {
    if (!(current.flags & VALUE_FLAG_WRITABLE) && (desc->flags & VALUE_FLAG_WRITABLE)) return reject;
    if (!(current.flags & VALUE_FLAG_WRITABLE) && !JS_SameValue(&current, desc)) return reject;
  }
  int32_t id = VariableSlotFind(o, name);
  if (id < 0) {
    o->AddValue(name, desc, flags);
    return 1;
  }
  StoreCopy(o->GetSlot(id), desc, flags);
  return 1;
}

static int32_t ArrayDefine(ZVObjectBase* o, const char* name, const RValue* desc, bool throwFlag);

static bool IsDigitName(const char* name) {
  for (const char* p = name; *p; p++)
    if (*p < '0' || *p > '9') return false;
  return true;
}
static uint64_t DigitIndex(const char* name) {
  uint64_t v = 0;
  for (const char* p = name; *p && v < (1ull << 40); p++) v = v * 10 + (uint64_t)(*p - '0');
  return v;
}

int32_t JS_DefineOwnProperty(ZVObjectBase* o, const char* name, const RValue* desc, bool throwFlag) {
  PropertyGetHook hook = GetHookOf(o);
  if (hook == ArrayGetOwn) return ArrayDefine(o, name, desc, throwFlag);
  return JS_DefineOwnPropertyDefault(o, name, desc, throwFlag);
}

void JS_DeleteProperty(ZVObjectBase* o, RValue* out, const char* name, bool strict) {
  ValueRelease(out);
  ValueMakeBool(out, true);
  if (name[0] && IsDigitName(name) && o->className &&
      (strcmp(o->className, "Array") == 0 || strcmp(o->className, "Arguments") == 0)) {
    ZVObjectBase* store = JS_InternalObject(o, JS_SLOT_ELEMENTS);
    uint64_t index = DigitIndex(name);
    if (!store || index >= (uint64_t)store->slotCount) {
      out->real = 0.0;
      return;
    }
    // An Array's store keeps its elements in its slot array; an arguments object's in its hashed
    // slots (the same cells its reads and writes use).
    RValue* e = store->Slots() ? &store->Slots()[index] : store->FindOrCreateHashedSlot((int32_t)index);
    ValueRelease(e);
    return;
  }
  int32_t id = VariableSlotFind(o, name);
  RValue* slot = id < 0 ? nullptr : o->FindSlot(id);
  if (!slot || ValueKind(slot) == VALUE_UNSET) return;
  if (slot->flags & VALUE_FLAG_CONFIGURABLE) {
    ValueRelease(slot);
    *slot = Unset();
    return;
  }
  out->real = 0.0;
  if (strict) JS_ThrowTypeError("Trying to delete a non-configurable variable in a strict mode script.");
}

void JS_SetOwn(ZVObjectBase* o, const char* name, const RValue* value, uint32_t flags) {
  int32_t id = VariableSlotFindOrAdd(o, name);
  if (id < 0) return;
  StoreCopy(o->GetSlot(id), value, flags);
}

static void ArgumentsPut(ZVObjectBase* o, const RValue* v, const char* name);

void JS_PutProperty(ZVObjectBase* o, const RValue* value, const char* name, bool throwFlag) {
  if (!JS_CanPut(o, name)) {
    if (throwFlag) JS_ThrowTypeError("NoMessage");
    return;
  }
  RValue found;
  JS_GetProperty(o, &found, name);
  if (JS_IsAccessorPair(&found)) {
    JS_CallSetter(o, value, &found);
    return;
  }
  if (o->className && strcmp(o->className, "Array") == 0 && IsDigitName(name)) {
    // Every digit name reads an element (the empty one element 0), so every one writes one.
    uint64_t index = DigitIndex(name);
    JS_ArrayPut(o, index < JS_MAX_ARRAY_LENGTH ? (uint32_t)index : JS_MAX_ARRAY_LENGTH, value);
    return;
  }
  if (o->className && strcmp(o->className, "Arguments") == 0) {
    ArgumentsPut(o, value, name);
    return;
  }
  RValue own;
  OwnForWrite(o, &own, name);
  RValue desc = *value;
  desc.flags = IsUnsetOrUndefined(&own) ? 7 : own.flags;
  JS_DefineOwnProperty(o, name, &desc, throwFlag);
}

// ---------------------------------------------------------------------------------------------------
// Function objects.

static JSScriptRunner s_scriptRunner = nullptr;
void JS_SetScriptRunner(JSScriptRunner runner) { s_scriptRunner = runner; }

bool JS_IsCallableObject(const ZVObjectBase* o) { return o && o->objectKind == OBJECT_KIND_SCRIPT_REF; }

bool JS_IsCallable(const RValue* v) {
  switch (ValueKind(v)) {
    case VALUE_OBJECT: return JS_IsCallableObject(ObjectOf(v));
    case VALUE_REAL:
    case VALUE_STRING:
    case VALUE_UNDEFINED:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_NULL:
    case VALUE_BOOL:
    case VALUE_UNSET: return false;
    default: RuntimeError("unhandled type for JS_IsCallable %d", (int)ValueKind(v)); return false;
  }
}

static void ConstructPlain(RValue* result, CInstance*, CInstance*, int32_t, RValue*) {
  ValueRelease(result);
  JS_NewPlainObject(result);
}

CScriptRef* JS_NewNativeFunction(JSNative fn, int32_t length, bool constructible) {
  RValue v;
  ValueMakeScriptRef(&v, InstanceVariableCount());
  CScriptRef* f = static_cast<CScriptRef*>(static_cast<ZVObjectBase*>(v.obj));
  f->SetPrototype(g_JS.functionProto);
  f->className = "Function";
  SetStandardHooks(f);
  f->native = reinterpret_cast<void*>(fn);
  f->hasInstanceHook = reinterpret_cast<void*>(&JS_HasInstance);
  f->constructHook = constructible ? reinterpret_cast<void*>(&ConstructPlain) : nullptr;
  f->AddReal("length", length, 0);
  return f;
}

ZVObjectBase* JS_NewAccessorPair(JSNative getter, JSNative setter) {
  ZVObjectBase* pair = JS_NewAccessorObject();
  JSNative fns[2] = {getter, setter};
  for (int32_t i = 0; i < 2; i++) {
    if (!fns[i]) continue;
    RValue* s = AccessorSlot(pair, i);
    s->obj = JS_NewNativeFunction(fns[i], 0, false);
    s->flags = 0;
    s->kind = VALUE_ACCESSOR;
  }
  return pair;
}

// A function over a built-in variable's getter or setter: the routine is a pointer in
// "[[Call_Cpp_Builtin]]"; no prototype, class name or hooks of its own.
CScriptRef* JS_NewBuiltinAccessorFunction(void* fn, int32_t length) {
  RValue v;
  ValueMakeScriptRef(&v, InstanceVariableCount());
  CScriptRef* f = static_cast<CScriptRef*>(static_cast<ZVObjectBase*>(v.obj));
  f->SetPrototype(nullptr);
  f->className = nullptr;
  f->getOwnProperty = nullptr;
  f->AddPtr("[[Call_Cpp_Builtin]]", fn, 0);
  f->hasInstanceHook = reinterpret_cast<void*>(&JS_HasInstance);
  f->constructHook = reinterpret_cast<void*>(&ConstructPlain);
  f->AddReal("length", length, 0);
  return f;
}

ZVObjectBase* JS_CreateAccessor(BuiltinVariableGetter getter, BuiltinVariableSetter setter) {
  ZVObjectBase* pair = JS_NewAccessorObject();
  void* fns[2] = {reinterpret_cast<void*>(getter), reinterpret_cast<void*>(setter)};
  for (int32_t i = 0; i < 2; i++) {
    if (!fns[i]) continue;
    RValue* s = AccessorSlot(pair, i);
    s->obj = JS_NewBuiltinAccessorFunction(fns[i], i);
    s->flags = 0;
    s->kind = VALUE_ACCESSOR;
  }
  return pair;
}

static void* BuiltinVariableRoutine(ZVObjectBase* f) {
  RValue v;
  JS_GetOwnPropertyDefault(f, &v, "[[Call_Cpp_Builtin]]");
  return ValueKind(&v) == VALUE_PTR ? v.ptr : nullptr;
}

bool JS_IsBoundFunction(const ZVObjectBase* f) {
  return JS_InternalObject(const_cast<ZVObjectBase*>(f), -4) != nullptr;
}

// `ownOther`: the call comes from byte code, whose other the callee sees; else this is its other too.
static int32_t CallFunctionObject(ZVObjectBase* self, CInstance* other, bool ownOther, RValue* result,
                                  ZVObjectBase* function, int32_t argc, RValue* args) {
  if (!JS_IsCallableObject(function)) return JS_FAILED;
  CScriptRef* f = static_cast<CScriptRef*>(function);
  if (ValueKind(f->HeldValue()) == VALUE_OBJECT) self = ObjectOf(f->HeldValue());
  if (ZVObjectBase* target = JS_InternalObject(f, -4)) {
    // A bound function: the bound arguments first, then the call's own.
    std::vector<RValue> all;
    RValue boundArgs;
    JS_GetOwnPropertyDefault(f, &boundArgs, "[[BoundArgs]]");
    ZVObjectBase* bound =
        ValueKind(&boundArgs) == VALUE_OBJECT ? static_cast<ZVObjectBase*>(boundArgs.obj) : nullptr;
    if (bound && JS_IsArray(bound)) {
      ZVObjectBase* store = JS_ArrayStore(bound);
      uint32_t n = JS_ArrayLength(bound);
      for (uint32_t i = 0; i < n; i++) all.push_back(store->Slots()[i]);
    }
    for (int32_t i = 0; i < argc; i++) all.push_back(args[i]);
    return CallFunctionObject(self, other, ownOther, result, target, (int32_t)all.size(), all.data());
  }
  if (f->script || f->code) {
    if (s_scriptRunner) s_scriptRunner(f, self, other, ownOther, result, argc, args);
  } else if (f->word) {
    JS_CallTableBuiltin(f, self, other, ownOther, result, argc, args);
  } else if (f->native) {
    ContextStackPush(self);
    reinterpret_cast<JSNative>(f->native)(result, JS_AsInstance(self), ownOther ? other : JS_AsInstance(self),
                                          argc, args);
    ContextStackPop();
  }
  return JS_ExceptionPending() ? JS_EXCEPTION : JS_OK;
}

int32_t JS_CallFunctionObject(ZVObjectBase* self, RValue* result, ZVObjectBase* function, int32_t argc,
                              RValue* args) {
  return CallFunctionObject(self, nullptr, false, result, function, argc, args);
}

int32_t JS_CallFunctionObjectFromCode(ZVObjectBase* self, CInstance* other, RValue* result,
                                      ZVObjectBase* function, int32_t argc, RValue* args) {
  return CallFunctionObject(self, other, true, result, function, argc, args);
}

int32_t JS_Call(ZVObjectBase* self, RValue* result, const RValue* function, int32_t argc, RValue* args) {
  ZVObjectBase* f = ObjectOf(function);
  if (!JS_IsCallableObject(f)) return JS_FAILED;
  return JS_CallFunctionObject(self, result, f, argc, args);
}

static void CallAccessor(ZVObjectBase* self, RValue* result, const RValue* accessor, int32_t which,
                         int32_t argc, RValue* args) {
  if (!JS_IsAccessorPair(accessor)) return;
  RValue* s = AccessorSlot(ObjectOf(accessor), which);
  if (ValueKind(s) == VALUE_UNSET) {
    if (which == 0) ValueSetUndefined(result);
    return;
  }
  ZVObjectBase* g = static_cast<ZVObjectBase*>(s->obj);
  if (!g) return;
  if (!JS_IsCallableObject(g)) return;
  CScriptRef* f = static_cast<CScriptRef*>(g);
  void* routine = !f->native && !f->script && !f->code ? BuiltinVariableRoutine(g) : nullptr;
  if (!routine) {
    JS_CallFunctionObject(self, result, g, argc, args);
    return;
  }
  // Only global built-in variables become accessors here; their routines do not read the instance.
  CInstance* inst = JS_EngineSelf(self);
  ContextStackPush(self);
  if (which == 0) {
    ValueSetUndefined(result);
    reinterpret_cast<BuiltinVariableGetter>(routine)(inst, 0, result);
  } else if (argc > 0) {
    reinterpret_cast<BuiltinVariableSetter>(routine)(inst, 0, &args[0]);
  }
  ContextStackPop();
}

void JS_CallGetter(ZVObjectBase* self, RValue* result, const RValue* accessor) {
  CallAccessor(self, result, accessor, 0, 0, nullptr);
}

void JS_CallSetter(ZVObjectBase* self, const RValue* value, const RValue* accessor) {
  RValue r = Undefined();
  RValue arg = *value;
  CallAccessor(self, &r, accessor, 1, 1, &arg);
  ValueRelease(&r);
}

ZVObjectBase* JS_FunctionPrototype(ZVObjectBase* function) {
  int32_t id = VariableSlotFind(function, "prototype");
  RValue* slot = id < 0 ? nullptr : function->FindSlot(id);
  if (!slot || ValueKind(slot) != VALUE_OBJECT || JS_IsAccessorPair(slot)) return nullptr;
  return static_cast<ZVObjectBase*>(slot->obj);
}

int32_t JS_HasInstance(ZVObjectBase* function, const RValue* value) {
  ZVObjectBase* v = ObjectOf(value);
  if (!v) return 0;
  ZVObjectBase* p = JS_FunctionPrototype(function);
  if (!p) return 2;
  for (ZVObjectBase* o = v->Prototype(); o; o = o->Prototype())
    if (o == p) return 1;
  return 0;
}

int32_t JS_Construct(RValue* result, const RValue* function, int32_t argc, RValue* args) {
  ZVObjectBase* f = ObjectOf(function);
  if (JS_IsCallableObject(f) && JS_IsBoundFunction(f)) {
    RValue target;
    ValueMakeObject(&target, JS_InternalObject(f, -4));
    return JS_Construct(result, &target, argc, args);
  }
  if (!JS_IsCallableObject(f)) {
    JS_ThrowTypeError("Trying to construct something that isn't a function");
    return JS_EXCEPTION;
  }
  if (!static_cast<CScriptRef*>(f)->constructHook) {
    JS_ThrowTypeError("Trying to construct something that does not have a constructor");
    return JS_EXCEPTION;
  }
  CScriptRef* F = static_cast<CScriptRef*>(f);
  if (F->script || F->code) {
    // A script function: a new plain object whose prototype is the function's "prototype" as it
    // stands (none when that holds no object); what the constructor code returns is not the result.
    ValueRelease(result);
    ZVObjectBase* o = JS_NewPlainObjectRaw();
    o->SetPrototype(JS_FunctionPrototype(F));
    ValueMakeObject(result, o);
    RValue ignored = Undefined();
    JS_CallFunctionObject(o, &ignored, F, argc, args);
    ValueRelease(&ignored);
  } else {
    reinterpret_cast<JSNative>(F->constructHook)(result, JS_AsInstance(f), nullptr, argc, args);
  }
  return JS_ExceptionPending() ? JS_EXCEPTION : JS_OK;
}

// ---------------------------------------------------------------------------------------------------
// Arrays.

static ZVObjectBase* NewStore(uint32_t capacity) {
  ZVObjectBase* s = ZVObjectBase::Alloc((int32_t)capacity, (int32_t)VALUE_UNSET, true);
  s->className = nullptr;
  s->SetPrototype(nullptr);
  s->getOwnProperty = nullptr;
  s->slotCount = 0;
  return s;
}

static void LengthGetter(RValue* result, CInstance* self, CInstance*, int32_t, RValue*) {
  ValueRelease(result);
  ValueMakeReal(result, 0);
  ZVObjectBase* o = JS_Self(self);
  if (o && JS_IsArray(o)) result->real = (double)JS_ArrayLength(o);
}

// The new length is read as the built-ins read an unsigned argument: a fraction is cut, NaN is 0, a
// negative number wraps to 32 bits, and a value of no number kind (undefined, null) is the reader's
// run-time error. Only the cap on what a store may hold refuses a length.
static void LengthSetter(RValue*, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  if (argc < 1) return;
  uint32_t n = ArgUInt32(&args[0], 0);
  if (JS_ExceptionPending()) return;  // an object's valueOf or toString threw
  ZVObjectBase* o = JS_Self(self);
  if (!o || !JS_IsArray(o)) return;
  if (n > JS_MAX_ARRAY_LENGTH) {
    JS_ThrowRangeError("Array length too large");
    return;
  }
  JS_ArraySetLength(o, n);
}

static void StoreResize(ZVObjectBase* s, int32_t capacity);

ZVObjectBase* JS_CreateArray(uint32_t length) {
  ZVObjectBase* a = JS_NewPlainObjectRaw();
  a->SetPrototype(g_JS.arrayProto);
  a->className = "Array";
  a->getOwnProperty = ArrayGetOwn;
  // One "length" accessor pair serves every array of the realm.
  if (!g_JS.arrayLength) g_JS.arrayLength = JS_NewAccessorPair(LengthGetter, LengthSetter);
  RValue pair;
  ValueMakeObject(&pair, g_JS.arrayLength);
  JS_SetOwn(a, "length", &pair, 6);
  ZVObjectBase* store = NewStore(length);
  store->slotCount = (int32_t)length;  // holes: unset elements below the length
  RValue* s = JS_InternalSlot(a, JS_SLOT_ELEMENTS);
  ValueMakeObject(s, store);
  ZVObjectBase* link = JS_NewPlainObjectRaw();
  link->AddObject("constructor", a, 6);
  ValueMakeObject(JS_InternalSlot(a, JS_SLOT_CONSTRUCTOR_LINK), link);
  return a;
}

void JS_NewArrayValue(RValue* out, int32_t argc, const RValue* args, uint32_t flags) {
  ZVObjectBase* a = JS_CreateArray(0);
  if (argc > 0) StoreResize(JS_ArrayStore(a), argc);  // room for every element at once
  for (int32_t i = 0; i < argc; i++) JS_ArrayPut(a, (uint32_t)i, &args[i], flags);
  ValueMakeObject(out, a);
}

bool JS_IsArray(const ZVObjectBase* o) { return o && o->className && strcmp(o->className, "Array") == 0; }
ZVObjectBase* JS_ArrayStore(ZVObjectBase* a) { return JS_InternalObject(a, JS_SLOT_ELEMENTS); }
uint32_t JS_ArrayLength(ZVObjectBase* a) {
  ZVObjectBase* s = JS_ArrayStore(a);
  return s ? (uint32_t)s->slotCount : 0;
}

static void StoreResize(ZVObjectBase* s, int32_t capacity) {
  if (capacity == s->capacity) return;
  for (int32_t i = capacity; i < s->capacity; i++) ValueRelease(&s->Slots()[i]);
  s->SetSlots(
      static_cast<RValue*>(KQ_REALLOC(s->Slots(), sizeof(RValue) * (size_t)(capacity > 0 ? capacity : 1))));
  for (int32_t i = s->capacity; i < capacity; i++) s->Slots()[i] = Unset();
  s->capacity = capacity;
}

// A store never needs more bytes than 32 bits count: lengths and indexes stay below the cap, and growth
// by half from below it reaches at most one and a half times the cap. So the growth that could
// overflow has no path to it.
static_assert(uint64_t(JS_MAX_ARRAY_LENGTH) * 3 / 2 * sizeof(RValue) <= UINT32_MAX,
              "an element store at the length cap must fit 32 bits of bytes");

void JS_ArrayPut(ZVObjectBase* a, uint32_t index, const RValue* value, uint32_t flags) {
  ZVObjectBase* s = JS_ArrayStore(a);
  if (!s) return;
  // Past the cap the store is not grown: the error of a growth that cannot be made.
  if (index >= JS_MAX_ARRAY_LENGTH) {
    JS_ThrowRangeError("Unable to resize array");
    return;
  }
  if ((int64_t)index >= s->capacity) {
    int64_t grown = (int64_t)s->capacity * 3 / 2;
    if (grown < (int64_t)index + 1) grown = (int64_t)index + 1;
    StoreResize(s, (int32_t)grown);
  }
  if (!s->Slots()) StoreResize(s, 1);
  for (int32_t i = s->slotCount; i < (int32_t)index; i++)
    if (ValueKind(&s->Slots()[i]) == VALUE_UNSET) ValueSetUndefined(&s->Slots()[i]), s->Slots()[i].flags = 6;
  StoreCopy(&s->Slots()[index], value, flags);
  if ((int32_t)index >= s->slotCount) s->slotCount = (int32_t)index + 1;
}

// Slots from the length up to the capacity are always unset, so the capacity is never seen. A
// shorter length keeps the capacity (pop then push costs no reallocation and no refill) until the
// length falls below a quarter of it.
void JS_ArraySetLength(ZVObjectBase* a, uint32_t n) {
  ZVObjectBase* s = JS_ArrayStore(a);
  if (!s) return;
  if ((int64_t)n > s->capacity) StoreResize(s, (int32_t)n);
  for (int32_t i = (int32_t)n; i < s->slotCount; i++) {
    ValueRelease(&s->Slots()[i]);
    s->Slots()[i] = Unset();
  }
  if ((int64_t)n < s->capacity / 4) StoreResize(s, (int32_t)n);
  // The elements a longer length adds are undefined; holes below the old length stay holes.
  for (int32_t i = s->slotCount; i < (int32_t)n; i++)
    if (ValueKind(&s->Slots()[i]) == VALUE_UNSET) ValueSetUndefined(&s->Slots()[i]);
  s->slotCount = (int32_t)n;
}

static bool ArrayGetOwn(ZVObjectBase* o, RValue* out, const char* name) {
  if (IsDigitName(name)) {
    *out = Unset();
    ZVObjectBase* s = JS_ArrayStore(o);
    if (!JS_IsArray(o) || !s) {
      JS_GetOwnPropertyDefault(o, out, name);
      return true;
    }
    uint64_t index = DigitIndex(name);
    if (index < (uint64_t)s->slotCount)
      *out = s->Slots()[index];
    else
      ValueSetUndefined(out);
    return true;
  }
  JS_GetOwnPropertyDefault(o, out, name);
  return true;
}

// A name of digits (the empty one reads element 0) is an element of an Array wherever it is defined
// from: the value or accessor goes into the element store, the one place its reads look, with the
// attributes asked for. An index beyond the largest length is the element write's RangeError.
static int32_t ArrayDefine(ZVObjectBase* o, const char* name, const RValue* desc, bool throwFlag) {
  if (IsDigitName(name) && JS_IsArray(o)) {
    if (ValueKind(desc) == VALUE_UNSET) return 1;  // a descriptor that gives nothing changes nothing
    uint64_t index = DigitIndex(name);
    JS_ArrayPut(o, index < JS_MAX_ARRAY_LENGTH ? (uint32_t)index : JS_MAX_ARRAY_LENGTH, desc, desc->flags);
    return 1;
  }
  return JS_DefineOwnPropertyDefault(o, name, desc, throwFlag);
}

bool JS_GetElementOrProperty(const RValue* object, const RValue* key, RValue* out) {
  ZVObjectBase* o = ObjectOf(object);
  if (!o) return false;
  if (JS_IsArray(o)) {
    ZVObjectBase* s = JS_ArrayStore(o);
    if (ValueKind(key) == VALUE_UNDEFINED) {
      ValueRelease(out);
      return true;
    }
    // A number beyond any element (or NaN) is no index; converting it would be undefined.
    double real = ValueKind(key) == VALUE_REAL ? key->real : 0.0;
    int64_t index = ValueKind(key) != VALUE_REAL               ? (int64_t)ArgInt32(key, 0)
                    : real > -1.0 && real < 9007199254740992.0 ? (int64_t)real
                                                               : -1;
    ValueRelease(out);
    if (s && index >= 0 && index < s->slotCount) ValueCopy(out, &s->Slots()[index]);
    return true;
  }
  const char* name = ValueGetString(key);
  if (ValueKind(key) != VALUE_STRING || !name) return false;
  RValue* slot = o->FindProperty(name);
  if (!slot) return false;
  ValueRelease(out);
  ValueCopy(out, slot);
  return true;
}

// Arguments objects: the store is a slot-less object whose slots past the given arguments read as
// undefined (its default kind).
static bool ArgumentsGetOwn(ZVObjectBase* o, RValue* out, const char* name) {
  ZVObjectBase* s = JS_InternalObject(o, JS_SLOT_ELEMENTS);
  if (IsDigitName(name) && s) {
    uint64_t index = DigitIndex(name);
    if (index < (uint64_t)s->slotCount) {
      *out = *s->FindOrCreateHashedSlot((int32_t)index);
      return true;
    }
  }
  JS_GetOwnPropertyDefault(o, out, name);
  return true;
}

static void ArgumentsPut(ZVObjectBase* o, const RValue* v, const char* name) {
  ZVObjectBase* s = JS_InternalObject(o, JS_SLOT_ELEMENTS);
  if (IsDigitName(name) && s) {
    uint64_t index = DigitIndex(name);
    if (index < 0x7FFFFFFF) {
      StoreCopy(s->FindOrCreateHashedSlot((int32_t)index), v, v->flags);
      return;
    }
  }
  RValue d = *v;
  d.flags = 7;
  JS_DefineOwnProperty(o, name, &d, false);
}

void JS_CreateArgumentsObject(RValue* out, ZVObjectBase* F, int32_t argc, RValue* args, bool strict) {
  ZVObjectBase* o = JS_NewPlainObjectRaw();
  o->className = "Arguments";
  o->getOwnProperty = ArgumentsGetOwn;
  ContextStackPush(o);
  o->AddReal("length", argc, 6);
  RValue len;
  double d = 0;
  if (F) {
    JS_GetProperty(F, &len, "length");
    if (ValueKind(&len) == VALUE_REAL) d = len.real;
  }
  int32_t n = d > argc ? (int32_t)d : argc;
  ZVObjectBase* s = ZVObjectBase::Alloc(n, (int32_t)VALUE_UNDEFINED, false);
  s->className = nullptr;
  s->SetPrototype(nullptr);
  s->getOwnProperty = nullptr;
  s->slotCount = n;
  ValueMakeObject(JS_InternalSlot(o, JS_SLOT_ELEMENTS), s);
  for (int32_t i = argc - 1; i >= 0; i--) StoreCopy(s->FindOrCreateHashedSlot(i), &args[i], 7);
  if (!strict && F) {
    RValue fv;
    ValueMakeObject(&fv, F);
    fv.flags = 6;
    JS_DefineOwnProperty(o, "callee", &fv, false);
  }
  ContextStackPop();
  ValueMakeObject(out, o);
}

// ---------------------------------------------------------------------------------------------------
// For-in iteration.

ForInIterator::ForInIterator(ZVObjectBase* o, uint32_t m) : object(o), index(0), mask(m) {
  stage = o ? 0 : 2;
}

ForInIterator::~ForInIterator() { delete prototypeIterator; }

bool ForInIterator::Step(RValue* name, RValue* value) {
  if (stage == 0) {
    // The object's own named slots, from whichever store holds them (internal slots have no name).
    int32_t key = 0;
    RValue* cell = nullptr;
    while (object->NextNamedSlot(&index, &key, &cell)) {
      if (ValueKind(cell) == VALUE_UNSET) continue;
      *value = *cell;
      const char* n = VariableNameFromSlot(nullptr, VARIABLE_SCOPE_SELF, key + VARIABLE_SLOT_BASE);
      JS_MakeString(name, n ? n : "");
      return true;
    }
    stage = 1;
    index = 0;
    ValueSetUndefined(name);
    return true;
  }
  if (stage == 1) {
    ZVObjectBase* s = JS_InternalObject(object, JS_SLOT_ELEMENTS);
    if (s && s->slotCount > 0 && index < s->slotCount) {
      char text[16];
      snprintf(text, sizeof text, "%d", index);
      JS_MakeString(name, text);
      *value = s->Slots() ? s->Slots()[index] : *s->FindOrCreateHashedSlot(index);
      index++;
      if (index >= s->slotCount) stage = 2;
      return true;
    }
    stage = 2;
    ValueSetUndefined(name);
    return true;
  }
  return false;
}

bool ForInIterator::Next(RValue* name) {
  while (stage != 2) {
    RValue value = Unset();
    ValueSetUndefined(name);
    Step(name, &value);
    if (ValueKind(name) != VALUE_STRING) {
      if (stage == 2) break;
      continue;
    }
    const char* n = ValueGetString(name);
    bool skip = false;
    if (!includeInternal && n && strlen(n) >= 3 && n[0] == '[' && n[1] == '[') skip = true;
    if ((mask & 1) && !(value.flags & mask)) skip = true;
    if (ValueKind(&value) == VALUE_UNSET) skip = true;
    if (!skip && outer) {
      // Shadowed when an object between the one the loop started with and this prototype has its
      // own property of that name (comparing the values found would yield equal values twice).
      for (ZVObjectBase* p = outer; p && p != object && !skip; p = p->Prototype()) {
        RValue own;
        JS_GetOwnProperty(p, &own, n);
        if (ValueKind(&own) != VALUE_UNSET) skip = true;
      }
    }
    if (!skip) return true;
    ValueRelease(name);
  }
  if (!walkPrototypes || !object || !object->Prototype()) return false;
  if (!prototypeIterator) {
    prototypeIterator = new ForInIterator(object->Prototype(), mask);
    prototypeIterator->walkPrototypes = 1;
    prototypeIterator->outer = outer ? outer : object;
  }
  if (prototypeIterator->Next(name)) return true;
  delete prototypeIterator;
  prototypeIterator = nullptr;
  return false;
}
