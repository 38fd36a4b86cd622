// Type tests and conversions. A type test compares the whole kind word, so a value carrying a mark
// in its upper bits answers 0 to every test while typeof still names its kind.
#include "core/arg_readers.h"
#include "core/value.h"
#include "lib/builtins.h"

// Answers script questions about a value's kind and converts values between kinds, with each
// built-in reading its first argument and writing through r. The is_ tests share one exact
// comparison that yields a real 1 or 0, while the conversions leave the work to the ValueTo
// helpers and wrap the outcome in the kind they promise.
static inline void Test(RValue* r, const RValue* a, uint32_t kind) {
  ValueMakeReal(r, a[0].kind == kind ? 1 : 0);
}

// Number kinds are not grouped: a VALUE_INT32 or VALUE_INT64 value answers 0 here.
void F_is_real(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) { Test(r, a, VALUE_REAL); }
void F_is_string(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) { Test(r, a, VALUE_STRING); }
void F_is_array(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) { Test(r, a, VALUE_ARRAY); }
void F_is_ptr(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) { Test(r, a, VALUE_PTR); }
void F_is_vec3(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) { Test(r, a, VALUE_VEC3); }
void F_is_undefined(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) { Test(r, a, VALUE_UNDEFINED); }
void F_is_int32(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) { Test(r, a, VALUE_INT32); }
void F_is_vec4(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) { Test(r, a, VALUE_VEC4); }
void F_is_matrix(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) { Test(r, a, VALUE_MATRIX); }
void F_is_int64(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) { Test(r, a, VALUE_INT64); }
void F_is_bool(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) { Test(r, a, VALUE_BOOL); }

void F_typeof(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  ValueSetString(r, ValueKindName(&a[0]));
}

void F_real(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  // Asks ValueKind instead of comparing the raw kind word as Test does; a real skips the general
  // conversion.
  if (ValueKind(&a[0]) == VALUE_REAL) {
    ValueMakeReal(r, a[0].real);
    return;
  }
  ValueMakeReal(r, ValueToReal(&a[0]));
}

void F_bool(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) { ValueMakeBool(r, ValueToBool(&a[0])); }
void F_int64(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  // Kept as an integer because a double is exact only up to 2^53: 9007199254740993 would become
  // 9007199254740992.
  ValueMakeInt64(r, ValueToInt64(&a[0]));
}
void F_ptr(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) { ValueMakePtr(r, ValueToPtr(&a[0])); }
