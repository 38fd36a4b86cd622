/*
 * Orders two script values by choosing a rule from their pair of kinds. ValueCompare masks off the
 * extra kind bits and takes the first branch that fits; only the real, bool and real-against-int32
 * rules use epsilon. Pairs without a rule are never equal.
 */
#include "ds/ds_compare.h"

#include <cmath>
#include <cstring>

#include "core/ref_string.h"
#include "core/value.h"

double g_DsPrecision = 1e-08;

void DsSetPrecision(double precision) { g_DsPrecision = fabs(precision); }

static int32_t Sign64(int64_t d) { return d == 0 ? 0 : (d < 0 ? -1 : 1); }

// Truncation the way the 32-bit runner's conversions did it: out of range (NaN included) gives the
// integer indefinite value rather than undefined behaviour.

static int32_t CompareReals(double a, double b, double epsilon) {
  double d = a - b;
  // The limit itself counts as equal. With an epsilon of 1e-8, 5 and 5.000000001 compare as 0.
  if (epsilon >= fabs(d)) return 0;
  if (d < 0) return -1;
  return 1;  // also for a difference that is not a number
}

static int32_t CompareStrings(const RValue* a, const RValue* b) {
  // A missing string object equals nothing, not even another missing one.
  if (!a->str || !b->str) return 1;
  const char* ta = a->str->text;
  const char* tb = b->str->text;
  if (ta && tb) {
    int r = strcmp(ta, tb);  // strcmp compares as unsigned bytes
    return r == 0 ? 0 : (r < 0 ? -1 : 1);
  }
  // At least one text is null here. It equals a null or empty text; against any other the answer
  // is 1, whichever side is null.
  const char* other = ta ? ta : tb;
  return (!other || !*other) ? 0 : 1;
}

int32_t ValueCompare(const RValue* a, const RValue* b, double epsilon) {
  uint32_t ka = a->kind & VALUE_KIND_MASK;
  uint32_t kb = b->kind & VALUE_KIND_MASK;
  bool aNum = (ka == VALUE_REAL || ka == VALUE_BOOL);
  bool bNum = (kb == VALUE_REAL || kb == VALUE_BOOL);
  if (aNum && bNum) return CompareReals(a->real, b->real, epsilon);
  if ((ka == VALUE_REAL && kb == VALUE_INT32) || (ka == VALUE_INT32 && kb == VALUE_REAL)) {
    // Both sides are rounded to float first, so int32 16777217 becomes 16777216 and equals the
    // real 16777216.
    float fa = ka == VALUE_REAL ? static_cast<float>(a->real) : static_cast<float>(a->v32);
    float fb = kb == VALUE_REAL ? static_cast<float>(b->real) : static_cast<float>(b->v32);
    float d = static_cast<float>(static_cast<double>(fa) - static_cast<double>(fb));
    if (epsilon >= fabs(static_cast<double>(d))) return 0;
    return d < 0 ? -1 : 1;
  }
  if ((aNum && kb == VALUE_INT64) || (ka == VALUE_INT64 && bNum)) {
    // The real loses its fraction and epsilon plays no part: 2.9 against int64 2 gives 0.
    int64_t ia = aNum ? TruncToInt64(a->real) : a->v64;
    int64_t ib = bNum ? TruncToInt64(b->real) : b->v64;
    return Sign64(static_cast<int64_t>(static_cast<uint64_t>(ia) - static_cast<uint64_t>(ib)));
  }
  if ((ka == VALUE_INT32 && kb == VALUE_BOOL) || (ka == VALUE_BOOL && kb == VALUE_INT32)) {
    int32_t ia = ka == VALUE_BOOL ? TruncToInt32(a->real) : a->v32;
    int32_t ib = kb == VALUE_BOOL ? TruncToInt32(b->real) : b->v32;
    return Sign64(static_cast<int32_t>(static_cast<uint32_t>(ia) - static_cast<uint32_t>(ib)));
  }
  // Must stay ahead of the mixed integer branch, which would take this pair too and subtract in 64
  // bits without wrapping.
  if (ka == VALUE_INT32 && kb == VALUE_INT32) {
    if (a->v32 == b->v32) return 0;
    return static_cast<int32_t>(static_cast<uint32_t>(a->v32) - static_cast<uint32_t>(b->v32)) < 0 ? -1 : 1;
  }
  if ((ka == VALUE_INT32 || ka == VALUE_INT64) && (kb == VALUE_INT32 || kb == VALUE_INT64)) {
    int64_t ia = ka == VALUE_INT32 ? a->v32 : a->v64;
    int64_t ib = kb == VALUE_INT32 ? b->v32 : b->v64;
    return Sign64(static_cast<int64_t>(static_cast<uint64_t>(ia) - static_cast<uint64_t>(ib)));
  }
  if (ka == VALUE_STRING && kb == VALUE_STRING) return CompareStrings(a, b);
  // Arrays match by identity; their contents are not compared.
  if (ka == VALUE_ARRAY && kb == VALUE_ARRAY) return (a->arr && a->arr == b->arr) ? 0 : 1;
  if (ka == VALUE_PTR && kb == VALUE_PTR) {
    if (a->ptr == b->ptr) return 0;
    // The lower address ranks as the greater value.
    return reinterpret_cast<uintptr_t>(a->ptr) < reinterpret_cast<uintptr_t>(b->ptr) ? 1 : -1;
  }
  if (ka == VALUE_UNDEFINED && kb == VALUE_UNDEFINED) return 0;
  // A real on the left sorts before other kinds. The rest answer 1 from both sides, as a string
  // against an array does.
  return ka == VALUE_REAL ? -1 : 1;
}
