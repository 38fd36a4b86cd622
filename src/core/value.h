// The script value: every datum that script code touches (a variable, an argument, a built-in's result,
// an array element, a data-structure entry) is one 16-byte RValue.
//
// Layout: an 8-byte payload, 32-bit flags and a 32-bit kind word. The payload is wide enough for a
// native pointer, so string, array, object and pointer values hold full 64-bit addresses.
// Zero-filled storage reads as the real 0 with flags 0, which is why fresh rows and slots need no set-up.
//
// Ownership: a value owns one reference of its RefString or RefArray; a pointer value with
// VALUE_FLAG_OWNED owns the object it points at. Every other kind owns nothing. Only kinds 1-4 need a
// release; ValueNeedsRelease is the one test every overwrite makes first.
//
// Values belong to the main thread. Conversions and operators report bad kinds through RuntimeError
// (runtime_error.h), which ends the process unless a test or the debugger has replaced what it does;
// when it returns, conversions give 0 and operators leave their left operand unchanged.
#pragma once
#include <cstdint>

// C++ leaves out-of-range conversions undefined; the runner gives the processor's "integer indefinite"
// (the most negative integer, NaN included), as the conversions the scripts were written for do.
inline int32_t TruncToInt32(double d) {
  return d > -2147483649.0 && d < 2147483648.0 ? int32_t(d) : INT32_MIN;
}
inline int64_t TruncToInt64(double d) {
  return d >= -9223372036854775808.0 && d < 9223372036854775808.0 ? int64_t(d) : INT64_MIN;
}

struct RefString;
struct RefArray;
class CInstanceBase;

// Kinds: the low 24 bits of the kind word.
constexpr uint32_t VALUE_REAL = 0, VALUE_STRING = 1, VALUE_ARRAY = 2, VALUE_PTR = 3, VALUE_VEC3 = 4,
                   VALUE_UNDEFINED = 5, VALUE_OBJECT = 6, VALUE_INT32 = 7, VALUE_VEC4 = 8, VALUE_MATRIX = 9,
                   VALUE_INT64 = 10, VALUE_ACCESSOR = 11, VALUE_NULL = 12, VALUE_BOOL = 13,
                   VALUE_ITERATOR = 14,
                   VALUE_UNSET = 0x00FFFFFF;  // a slot that was never written

// High bits of the kind word: a number that holds a ds_list (bit 30) or ds_map (bit 31) index, so that
// clearing a list or map also destroys what it nests. They travel with copies.
constexpr uint32_t VALUE_KIND_MASK = 0x00FFFFFF, VALUE_MARK_LIST = 0x40000000, VALUE_MARK_MAP = 0x80000000;

// Flags word.
constexpr uint32_t VALUE_FLAG_ENUMERABLE = 1u << 0, VALUE_FLAG_CONFIGURABLE = 1u << 1,
                   VALUE_FLAG_WRITABLE = 1u << 2,
                   VALUE_FLAG_OWNED =
                       1u << 3;  // pointer value whose object is deleted when the value is released

struct RValue {
  union {
    double real;         // real, bool
    int32_t v32;         // int32, iterator (low 4 bytes; the high 4 carry nothing)
    int64_t v64;         // int64
    void* ptr;           // pointer
    RefString* str;      // string (may be null)
    RefArray* arr;       // array (may be null)
    CInstanceBase* obj;  // object (may be null)
  };
  uint32_t flags;
  uint32_t kind;
};
static_assert(sizeof(RValue) == 16, "argument arrays, value pools and saved slots rely on 16-byte values");

// Objects behind owned pointer values derive from this, so releasing the value can delete them.
class IOwnedObject {
 public:
  virtual ~IOwnedObject() {}
};

inline uint32_t ValueKind(const RValue* v) { return v->kind & VALUE_KIND_MASK; }

// True for kinds 1-4 whatever the mark bits: string, array, pointer, vec3.
inline bool ValueNeedsRelease(const RValue* v) { return ((v->kind + 0x00FFFFFFu) & 0x00FFFFFCu) == 0; }

// Releases what v owns. The kind and flags stay; callers that keep the slot set the released state.
void ValueFree(RValue* v);

// The released state: undefined, flags 0, payload 0.
inline void ValueSetUndefined(RValue* v) {
  v->v64 = 0;
  v->flags = 0;
  v->kind = VALUE_UNDEFINED;
}

// Release test, release, released state: what every overwrite of a slot does.
inline void ValueRelease(RValue* v) {
  if (ValueNeedsRelease(v)) ValueFree(v);
  ValueSetUndefined(v);
}

// Copies src into dest, which must hold nothing that needs release. Kind word (marks included) and flags
// are copied whole; strings and arrays gain a reference; an array with no owner gets dest as its owner.
void ValueCopyCounted(RValue* dest, const RValue* src);  // strings, arrays and objects
inline void ValueCopy(RValue* dest, const RValue* src) {
  uint32_t k = src->kind & VALUE_KIND_MASK;
  if (k == VALUE_STRING || k == VALUE_ARRAY || k == VALUE_OBJECT) {
    ValueCopyCounted(dest, src);
    return;
  }
  *dest = *src;  // numbers, pointers (all 64 bits) and payload-less kinds: a plain 16-byte copy
}

// Makers into a destination that holds nothing that needs release; flags become 0.
inline void ValueMakeReal(RValue* v, double d) {
  v->real = d;
  v->flags = 0;
  v->kind = VALUE_REAL;
}
inline void ValueMakeBool(RValue* v, bool b) {
  v->real = b ? 1.0 : 0.0;
  v->flags = 0;
  v->kind = VALUE_BOOL;
}
inline void ValueMakeInt32(RValue* v, int32_t n) {
  v->v64 = 0;
  v->v32 = n;
  v->flags = 0;
  v->kind = VALUE_INT32;
}
inline void ValueMakeInt64(RValue* v, int64_t n) {
  v->v64 = n;
  v->flags = 0;
  v->kind = VALUE_INT64;
}
inline void ValueMakePtr(RValue* v, void* p) {
  v->ptr = p;
  v->flags = 0;
  v->kind = VALUE_PTR;
}
inline void ValueMakeObject(RValue* v, CInstanceBase* o) {
  v->obj = o;
  v->flags = 0;
  v->kind = VALUE_OBJECT;
}

// Conversions. They take the value by address because an array is converted through its element [0][0],
// which makes the array writable for v (copy on write) and grows an empty one to hold the real 0.
double ValueToReal(const RValue* v);
int32_t ValueToInt32(const RValue* v);
int64_t ValueToInt64(const RValue* v);
void* ValueToPtr(const RValue* v);
bool ValueToBool(const RValue* v);

// Value texts are built in one growable block given by its write position, start and capacity
// (allocated with the memory manager; callers start with a small zero-terminated block).
void ValueToText(char** writePos, char** start, int32_t* capacity, const RValue* v);
void ValueTextAppend(char** writePos, char** start, int32_t* capacity, const char* text);

// Compound operators: change left in place and return it.
RValue* ValueAddAssign(RValue* left, const RValue* right);
RValue* ValueSubAssign(RValue* left, const RValue* right);
RValue* ValueMulAssign(RValue* left, const RValue* right);
RValue* ValueDivAssign(RValue* left, const RValue* right);

// Two-operand operators: write a new value into dest and return it; left is unchanged. dest is released
// first, so it must hold a valid value (undefined will do) and may be one of the operands (a = a + b).
RValue* ValueAdd(RValue* dest, const RValue* left, const RValue* right);
RValue* ValueSub(RValue* dest, const RValue* left, const RValue* right);
RValue* ValueMul(RValue* dest, const RValue* left, const RValue* right);
RValue* ValueDiv(RValue* dest, const RValue* left, const RValue* right);
RValue* ValueAddInt(RValue* dest, const RValue* left, int32_t n);
RValue* ValueSubInt(RValue* dest, const RValue* left, int32_t n);
RValue* ValueMulInt(RValue* dest, const RValue* left, int32_t n);
RValue* ValueMulReal(RValue* dest, const RValue* left, double d);
RValue* ValueDivReal(RValue* dest, const RValue* left, double d);
RValue* RealAddValue(RValue* dest, double d, const RValue* right);
RValue* RealMulValue(RValue* dest, double d, const RValue* right);
RValue* IntMulValue(RValue* dest, int32_t n, const RValue* right);
RValue* IntSubValue(RValue* dest, int32_t n, const RValue* right);

// The operators' type error: "invalid type for %s lhs=%s (type=%d), rhs=%s (type=%d)".
void ValueOpTypeError(const char* operatorText, const RValue* left, const RValue* right);

// Strings (the records themselves are in ref_string.h).
// The text of a string value; null for a null record or any other kind.
const char* ValueGetString(const RValue* v);
// Releases v and makes it a string holding a copy of text (flags 0). False when no record could be made.
bool ValueSetString(RValue* v, const char* text);
// The same into a destination that holds nothing; the flags are left as they are.
RValue* ValueMakeString(RValue* v, const char* text);
// Releases v and makes it a string with its own copy of record's text (a null record: no record).
void ValueSetStringRecord(RValue* v, const RefString* record);

// The arguments of a compiled script, copied into its own storage on entry so that arrays passed in are
// protected by copy on write.
struct ScriptArgs {
  int32_t argc;
  RValue** args;
};
void ScriptArgsCopy(ScriptArgs* out, int32_t argc, RValue** src, RValue* storage, RValue** pointers);

// What the object runtime adds to values. All hooks may be null (the object runtime is off): then an
// object prints nothing but "null" for a null pointer, and its kind name is "object".
struct ValueObjectHooks {
  bool (*isCallable)(CInstanceBase* obj);                 // named "method" by ValueKindName
  void (*writeBarrier)(CInstanceBase* obj);               // the collector's barrier on every copy
  uint32_t* (*printStamp)(CInstanceBase* obj);            // the object's printing-pass stamp
  bool (*callToString)(CInstanceBase* obj, RValue* out);  // calls its "toString"; out must be released
  double (*toNumber)(CInstanceBase* obj);                 // made primitive (valueOf first), as a number
};
void Value_SetObjectHooks(const ValueObjectHooks* hooks);
const ValueObjectHooks* Value_GetObjectHooks();
