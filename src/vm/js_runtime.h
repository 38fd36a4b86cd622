// The object runtime: JavaScript-style values, objects and standard objects over the runner's script
// values (RValue) and script objects (ZVObjectBase).
//
// Conventions:
// - Conversions and calls answer a result code: 0 done, 1 cannot convert (or not a function), 2 a
//   script exception is pending (the caller stops its work and passes 2 on).
// - Define operations answer 1 done, 0 rejected, 2 rejected and the caller is to throw.
// - Property reads hand back views of the slot (no reference taken); a caller that keeps one copies it
//   with ValueCopy.
// - Exceptions never unwind the machine stack: a throw records the value, finds the handler (a try
//   block of running byte code, or a native catch scope) and returns; callers see the pending flag.
#pragma once
#include <cstdint>
#include <string>

#include "core/value.h"
#include "world/script_object.h"
#include "world/variable_access.h"

class CInstance;

// ---------------------------------------------------------------------------------------------------
// Result codes and kinds.
enum : int32_t { JS_OK = 0, JS_FAILED = 1, JS_EXCEPTION = 2 };

// The quiet NaN of the runtime (bit pattern 0x7FFFFFFFFFFFFFFF).
double JS_NaN();

// Internal slots of objects made by the runtime. They live in the hashed slot map under negative ids,
// so they never meet a property name: the object behind an error's or array's "constructor" link,
// the array's or arguments object's element store. (A function's prototype object is no internal
// slot: it is its "prototype" property, JS_FunctionPrototype.)
constexpr int32_t JS_SLOT_CONSTRUCTOR_LINK = -2;
constexpr int32_t JS_SLOT_ELEMENTS = -3;

// Native functions of function objects: the built-in signature; `self` is the this object (a script
// object, passed as the instance pointer it derives from).
typedef void (*JSNative)(RValue* result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
inline ZVObjectBase* JS_Self(CInstance* self) { return reinterpret_cast<ZVObjectBase*>(self); }
inline CInstance* JS_AsInstance(ZVObjectBase* o) { return reinterpret_cast<CInstance*>(o); }

// ---------------------------------------------------------------------------------------------------
// Number text (decimal and radix) and the character tests of number reading.
char* JS_NumberToText(char* buffer, double value, int32_t digits, int32_t bufferSize);
char* JS_FormatDigits(char* out, const char* digits, const char* digitsEnd, int32_t decpt, bool negative,
                      int32_t bufferSize);
// The digits of a non-negative integral double in a radix (2..36); out holds at least 1,100 bytes.
void JS_IntegerDigits(double value, int32_t radix, char* out);
// The digits of a fraction 0 <= x < 1 in a radix, at most maxDigits of them (the expansion of a
// double ends, but only after up to 1,074 digits in radix 2).
void JS_FractionDigits(double fraction, int32_t radix, char* out, int32_t maxDigits);
int32_t JS_DigitValue(int32_t c, int32_t radix);
bool JS_IsRadixDigit(int32_t c, int32_t radix);
bool JS_IsWhiteSpace(int32_t codePoint);
bool JS_IsNotFinite(double d);
// Number.prototype.toString's text of a number in a radix (2..36; 10 is the decimal text).
void JS_NumberToRadixText(double value, int32_t radix, char* out, int32_t outSize);

// ---------------------------------------------------------------------------------------------------
// Conversions.
int32_t F_JS_ToPrimitive(RValue* out, const RValue* value, int32_t hint);
int32_t JS_Object_DefaultValue(ZVObjectBase* object, RValue* out, int32_t hint);
int32_t JS_ToString(RValue* out, const RValue* value);  // out is treated as uninitialised
bool JS_ToBoolean(const RValue* value);
int32_t F_JS_ToObject(RValue* out, const RValue* value);
int32_t JS_ToObjectFromArgs(RValue* out, CInstance* self, CInstance* other, int32_t argc, RValue* args);
int32_t JS_RequireObject(RValue* out, const RValue* value);
bool JS_StrictEquals(const RValue* x, const RValue* y);
bool JS_DifferentTypes(uint32_t kx, uint32_t ky);
bool JS_IsPrimitive(const RValue* value);
int32_t JS_ToNumber(RValue* out, const RValue* value);
double JS_StringToNumber(const char* text);
double JS_ToInteger(const RValue* value);
int32_t JS_ToInt32(RValue* out, const RValue* value);
int32_t JS_ToUint32(RValue* out, const RValue* value);
void JS_ToUint16(RValue* out, const RValue* value);
// Comparison: x < y (1.0 / 0.0, or undefined for NaN), x == y (1.0 / 0.0 into out's payload).
int32_t JS_RelationalCompare(RValue* out, const RValue* x, const RValue* y, bool leftFirst);
int32_t JS_AbstractEquals(RValue* out, const RValue* x, const RValue* y);
// The text of the typeof operator.
const char* JS_TypeOf(const RValue* value);

// ---------------------------------------------------------------------------------------------------
// Exceptions.
void JS_Throw(const RValue* value);
void JS_ThrowTypeError(const char* message);
void JS_ThrowSyntaxError(const char* message);
void JS_ThrowRangeError(const char* message);
void JS_ThrowReferenceError(const char* message);
void JS_DispatchException();
bool JS_ExceptionPending();
bool JS_ExceptionInFlight();
const RValue* JS_ExceptionValue();
// The interpreter's side: whether a try block waits, and its pending mark. The exception value is
// handed to a handler by JS_TakeException (which clears the pending flag; in flight until
// "@@finish_catch@@").
void JS_SetVMHooks(bool (*hasHandler)(), void (*setPending)(bool));
void JS_TakeException(RValue* out);
// Installs the object runtime into the interpreter (exceptions, try blocks) and registers its operator
// built-ins; once per process.
void JS_InstallInterpreterHooks();
// Hands the runner the object runtime's start-up steps: the operator built-ins with every game's
// built-ins, and for a game with the object-runtime flag the interpreter hooks and the standard globals.
void JS_InstallRunnerHooks();
// What the object runtime adds to every value (core's Value_SetObjectHooks) in a game with the
// object-runtime flag: a function object is of kind "method", and an object prints as its "toString"
// gives it (once per printing pass).
const ValueObjectHooks* JS_ValueObjectHooks();
// Clears the pending and in-flight flags (the exception was handled outside byte code).
void JS_ClearException();
// While a catch scope exists, an exception that no running byte code handles stays pending for the
// native code that opened the scope, instead of ending in the fatal report.
class JSCatchScope {
 public:
  JSCatchScope();
  ~JSCatchScope();
  JSCatchScope(const JSCatchScope&) = delete;
  JSCatchScope& operator=(const JSCatchScope&) = delete;
};
// A value's text as the built-ins' text reader takes it: a string's own text; a number, bool or object
// printed as the runner prints a value (2.5 as 2.50, true as 1). Kinds the reader refuses give "".
std::string JS_ArgText(const RValue* v);
// The error constructors' body: a new error object of a type.
void JS_ErrorConstruct(const char* typeName, ZVObjectBase* prototype, RValue* result, int32_t argc,
                       RValue* args);

// ---------------------------------------------------------------------------------------------------
// Objects and properties.
void JS_NewObject(RValue* out);       // bare: no prototype, class or hooks
void JS_NewPlainObject(RValue* out);  // "Object" with the Object prototype
ZVObjectBase* JS_NewPlainObjectRaw();
bool JS_IsAccessorPair(const RValue* value);
ZVObjectBase* JS_NewAccessorObject();

void JS_GetOwnPropertyDefault(ZVObjectBase* object, RValue* out, const char* name);
void JS_GetOwnProperty(ZVObjectBase* object, RValue* out, const char* name);
void JS_GetProperty(ZVObjectBase* object, RValue* out, const char* name);
void JS_GetPropertyValue(ZVObjectBase* object, RValue* out, const char* name);  // out: a value it owns
bool JS_CanPut(ZVObjectBase* object, const char* name);
int32_t JS_ToPropertyDescriptor(RValue* out, const RValue* value);
void JS_FromPropertyDescriptor(RValue* out, const RValue* descriptor);
bool JS_IsDataValue(const RValue* value);
bool JS_IsGenericDescriptor(const RValue* value);
bool JS_SameValue(const RValue* a, const RValue* b);
int32_t JS_DefineOwnPropertyDefault(ZVObjectBase* object, const char* name, const RValue* desc,
                                    bool throwFlag);
int32_t JS_DefineOwnProperty(ZVObjectBase* object, const char* name, const RValue* desc, bool throwFlag);
void JS_DeleteProperty(ZVObjectBase* object, RValue* out, const char* name, bool strict);
// [[Put]] of a named property (setters called, arrays and arguments objects through their stores).
void JS_PutProperty(ZVObjectBase* object, const RValue* value, const char* name, bool throwFlag);
// A data property stored directly (set-up and builders): flags as given.
void JS_SetOwn(ZVObjectBase* object, const char* name, const RValue* value, uint32_t flags);
RValue* JS_InternalSlot(ZVObjectBase* object, int32_t slot);
ZVObjectBase* JS_InternalObject(ZVObjectBase* object, int32_t slot);

// ---------------------------------------------------------------------------------------------------
// Function objects and calls.
bool JS_IsCallable(const RValue* value);
bool JS_IsCallableObject(const ZVObjectBase* object);
CScriptRef* JS_NewNativeFunction(JSNative fn, int32_t length, bool constructible);
ZVObjectBase* JS_NewAccessorPair(JSNative getter, JSNative setter);
int32_t JS_CallFunctionObject(ZVObjectBase* self, RValue* result, ZVObjectBase* function, int32_t argc,
                              RValue* args);
// The same call made by byte code: the callee sees the running code's other (a native function or
// built-in as its other argument, a script function as its other), where a call from native code
// passes this as both.
int32_t JS_CallFunctionObjectFromCode(ZVObjectBase* self, CInstance* other, RValue* result,
                                      ZVObjectBase* function, int32_t argc, RValue* args);
int32_t JS_Call(ZVObjectBase* self, RValue* result, const RValue* function, int32_t argc, RValue* args);
void JS_CallGetter(ZVObjectBase* self, RValue* result, const RValue* accessor);
void JS_CallSetter(ZVObjectBase* self, const RValue* value, const RValue* accessor);
int32_t JS_HasInstance(ZVObjectBase* function, const RValue* value);
// The object a function's own "prototype" data property holds (what `new` of a script function gives
// its objects and instanceof looks for); null when it holds no object.
ZVObjectBase* JS_FunctionPrototype(ZVObjectBase* function);
// `new F(args)`: the construct hook of the function; TypeError when it has none.
int32_t JS_Construct(RValue* result, const RValue* function, int32_t argc, RValue* args);
// A bound function's target, this and arguments (Function.prototype.bind).
bool JS_IsBoundFunction(const ZVObjectBase* function);
// Accessor pairs over a built-in variable's getter and setter (either may be null), and the function
// objects that hold them ("[[Call_Cpp_Builtin]]").
ZVObjectBase* JS_CreateAccessor(BuiltinVariableGetter getter, BuiltinVariableSetter setter);
CScriptRef* JS_NewBuiltinAccessorFunction(void* fn, int32_t length);
// Whether a built-in variable lives on the global object (the others belong to each instance).
bool BuiltinVariableIsGlobal(const char* name);
// The instance an engine routine runs for when called with this object: itself when it is an
// instance, else the running byte code's self (null when none runs).
CInstance* JS_EngineSelf(ZVObjectBase* self);
// A function object of the built-in object: the engine built-in at table position word - 1, called
// through the call gate with the call's own count (missing arguments up to its registered count read
// as unset). Its self is JS_EngineSelf(self); its other is `other` with `ownOther`, else that self.
void JS_CallTableBuiltin(CScriptRef* function, ZVObjectBase* self, CInstance* other, bool ownOther,
                         RValue* result, int32_t argc, RValue* args);
// Runs byte code of a script function (installed by the interpreter's glue; null: script functions
// are not callable and the call does nothing). With `ownOther` the code runs with `other` as its
// other; without, its other is its self.
typedef void (*JSScriptRunner)(CScriptRef* function, ZVObjectBase* self, CInstance* other, bool ownOther,
                               RValue* result, int32_t argc, RValue* args);
void JS_SetScriptRunner(JSScriptRunner runner);

// ---------------------------------------------------------------------------------------------------
// Arrays and arguments objects.
ZVObjectBase* JS_CreateArray(uint32_t length);
// An Array of the values, each element with the flags given (an array literal's are 7).
void JS_NewArrayValue(RValue* out, int32_t argc, const RValue* args, uint32_t flags = 6);
bool JS_IsArray(const ZVObjectBase* object);
ZVObjectBase* JS_ArrayStore(ZVObjectBase* array);
uint32_t JS_ArrayLength(ZVObjectBase* array);
// The element write: grows the store, raises the length; the element gets flags 6 unless others are
// given (elements an array literal places, and the names that keys and getOwnPropertyNames list, get 7).
void JS_ArrayPut(ZVObjectBase* array, uint32_t index, const RValue* value, uint32_t flags = 6);
void JS_ArraySetLength(ZVObjectBase* array, uint32_t length);
bool JS_GetElementOrProperty(const RValue* object, const RValue* key, RValue* out);
void JS_CreateArgumentsObject(RValue* out, ZVObjectBase* function, int32_t argc, RValue* args, bool strict);
// The largest array length the runtime allocates (RangeError beyond).
constexpr uint32_t JS_MAX_ARRAY_LENGTH = 1u << 26;

// ---------------------------------------------------------------------------------------------------
// For-in iteration.
struct ForInIterator {
  ForInIterator(ZVObjectBase* object, uint32_t mask);
  ~ForInIterator();
  static ForInIterator* ForInIteratorEnumerable(ZVObjectBase* object) { return new ForInIterator(object, 1); }
  bool Step(RValue* name, RValue* value);
  bool Next(RValue* name);

  ZVObjectBase* object;
  int32_t stage;
  int32_t index;
  uint32_t mask;
  uint8_t walkPrototypes = 0;
  uint8_t includeInternal = 0;
  ZVObjectBase* outer = nullptr;
  ForInIterator* prototypeIterator = nullptr;
};

// Deletes every for-in iterator still open (a loop that never reached its delete); values that name
// one then read as finished loops.
void JS_ForInReleaseAll();
// For the collector: the objects every open for-in iterator walks.
void JS_ForInMarkAll();

// ---------------------------------------------------------------------------------------------------
// The standard objects.
struct JSRealm {
  ZVObjectBase* global = nullptr;
  ZVObjectBase* builtins = nullptr;  // "kq"
  ZVObjectBase* objectProto = nullptr;
  ZVObjectBase* functionProto = nullptr;
  ZVObjectBase* arrayProto = nullptr;
  ZVObjectBase* stringProto = nullptr;
  ZVObjectBase* booleanProto = nullptr;
  ZVObjectBase* numberProto = nullptr;
  ZVObjectBase* errorProto[7] = {};
  ZVObjectBase* mathObject = nullptr;
  ZVObjectBase* jsonObject = nullptr;
  ZVObjectBase* arrayLength = nullptr;  // the accessor pair of every array's "length"
};
extern JSRealm g_JS;
enum JSErrorType {
  JS_ERROR = 0,
  JS_EVAL_ERROR,
  JS_RANGE_ERROR,
  JS_REFERENCE_ERROR,
  JS_SYNTAX_ERROR,
  JS_TYPE_ERROR,
  JS_URI_ERROR
};
// For the collector (inside its marking): the standard objects, the exception value and the objects
// open for-in loops walk.
void JS_MarkRoots();
// The prototypes new dates and patterns take, kept by their makers (a script may drop every other way
// to them).
void JS_DateMarkRoots();
void JS_RegExpMarkRoots();
// Builds the standard objects on a global object (the runner's global object when null).
void CreateJsGlobals(ZVObjectBase* global = nullptr);
// The built-in object "kq" on the global object: a function object per built-in of the function
// table, the constants but "global", and accessors for the global built-in variables.
void JS_InitBuiltinObject(ZVObjectBase* global);
// The next object of the global scope chain after scope: the built-in object after the global
// object, else none.
ZVObjectBase* JS_ScopeOuter(ZVObjectBase* scope);
// "resource" on the global object: every existing asset's index under its name (objects, sprites,
// sounds of both layers, backgrounds, paths, fonts, time lines, scripts, rooms, shaders; a later kind
// wins a shared name). Made once the game data's chunks are read.
void JS_CreateResourceObject(ZVObjectBase* global = nullptr);
// Enters the operator built-ins ("@@typeof@@", "@@throw@@", ...) in the built-in function table.
void RegisterJsOperators();
// The routine of the methods that exist only as names: ReferenceError "unimplemented function".
void JS_Unimplemented(RValue* result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// Makes a property of a standard object: a native method.
CScriptRef* JS_AddMethod(ZVObjectBase* object, const char* name, JSNative fn, int32_t length,
                         uint32_t flags = 6);

// Compiles a pattern (flags "g", "i", "m") and matches it once from the start: the pair count, -1 for
// no match (or a search ended by the match limits), -2 when the pattern or flags were refused (a
// SyntaxError is pending). For the fuzzer and tests.
int32_t JS_RegExpCompileAndMatch(const char* pattern, const char* flags, const char* subject);

// Making values.
void JS_MakeString(RValue* out, const char* text);  // out holds nothing that needs release
// JSON text of a value (JSON.stringify) and a value from JSON text (JSON.parse; SyntaxError thrown).
bool JS_JsonStringify(const RValue* value, RValue* out);
// How the data-structure layer's JSON conversion writes object values in a game with the object-runtime
// flag (Json_SetObjectWriter): as JSON.stringify writes them, a cycle reported as its TypeError.
const struct JsonObjectWriter* JS_JsonObjectWriter();
int32_t JS_JsonParse(const char* text, RValue* out);
