// The numeric built-ins: rounding, powers and logarithms, trigonometry (single precision with the
// flush of tiny results), aggregates, plane geometry, the math epsilon and the random family over
// the WELL512 generator; and RegisterMathFunctions, which enters this module's built-ins.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/arg_readers.h"
#include "core/function_table.h"
#include "core/random.h"
#include "core/timing.h"
#include "core/value.h"
#include "world/event_dispatch.h"
#include "lib/builtins.h"
#include "lib/library.h"

namespace {

// Every degree conversion uses pi as a float, widened.
constexpr double kPiF = 3.1415927410125732;
// Trigonometric results below this magnitude are exactly 0; lengthdir snaps fractions below the other.
constexpr float kTrigFlush = 9.99999975e-06f;
// Larger than kTrigFlush because it is applied after the multiplication by the length, which
// enlarges the error of the sine or cosine.
constexpr float kLengthdirSnap = 9.99999975e-05f;

inline void Real(RValue* result, double d) { ValueMakeReal(result, d); }
// The sine of pi as a float is about -0.000000087 and becomes 0. NaN fails the comparison and
// passes through.
inline double Flush(float f) { return std::fabs(f) < kTrigFlush ? 0.0 : (double)f; }
// The product is worked out in double and rounded to float once, at the end; rounding earlier
// would change the last digits of results.
inline float ToRadiansF(float degrees) { return (float)(degrees * kPiF / 180.0); }
inline float ToDegreesF(float radians) { return (float)(radians * 180.0 / kPiF); }

// 63 bits from two draws, the first the low word.
uint64_t Draw63() {
  // Two statements, because within one expression the order of the draws would be unspecified and
  // a seed could give different numbers on different compilers.
  uint64_t lo = WellRandomNext();
  uint64_t hi = WellRandomNext();
  // Clearing the top bit keeps the number non-negative as an int64_t.
  return ((hi << 32) | lo) & 0x7FFFFFFFFFFFFFFFull;
}

// irandom's rule: 0 .. n inclusive, n .. 0 for a negative n.
int64_t IRandom(int64_t n) {
  uint64_t v = Draw63();
  // For n = 9 this is v % 10, so 0 to 9. The addition is unsigned, so the largest int64_t does not
  // overflow, and n = 0 still uses up two draws.
  if (n >= 0) return (int64_t)(v % ((uint64_t)n + 1));
  // For n = -5 the span is 6, so the remainder 0 to 5 gives 0 down to -5.
  uint64_t span = 1 - (uint64_t)n;  // |n - 1| without overflow
  return -(int64_t)(v % span);
}

}  // namespace

double g_MathEpsilon = 1e-10;

void Math_SetEpsilon(double e) {
  // A value outside the range is ignored without a report, and the old epsilon stays.
  if (e < 0 || e >= 1) return;
  // Zero is replaced by a tiny tolerance, so setting 0 does not ask for exact comparison.
  g_MathEpsilon = e == 0 ? 1e-11 : e;
}

// Keeps the result in double, unlike ToRadiansF, but with the same float pi: 180 gives
// 3.1415927410125732.
double DegToRad(double degrees) { return degrees * kPiF / 180.0; }

// ---------------------------------------------------------------------------------------------------
// Rounding, powers and logarithms

void F_abs(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) { Real(r, std::fabs(ArgReal(a, 0))); }

void F_round(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  // So 0.5 gives 0, 1.5 gives 2 and 2.5 gives 2.
  double n = std::nearbyint(ArgReal(a, 0));  // the default rounding mode: halves to even
  // Results that do not fit a signed 32-bit integer, and NaN, become the lowest such integer:
  // 3000000000 gives -2147483648.
  Real(r, (n >= -2147483648.0 && n <= 2147483647.0) ? n : -2147483648.0);
}

// Rounds toward minus infinity, so -1.5 gives -2. Unlike round, floor and ceil are not limited to
// 32 bits.
void F_floor(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) { Real(r, std::floor(ArgReal(a, 0))); }
void F_ceil(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) { Real(r, std::ceil(ArgReal(a, 0))); }

void F_sign(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  double d = ArgReal(a, 0);
  // NaN fails both tests and gives 0.
  Real(r, d < 0 ? -1 : d > 0 ? 1 : 0);
}

void F_frac(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  double whole;
  // The fraction keeps the sign of the argument: -1.25 gives -0.25.
  Real(r, std::modf(ArgReal(a, 0), &whole));
}

void F_sqrt(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  double d = ArgReal(a, 0);
  if (d < 0) {
    Event_ReportError("Cannot apply sqrt to negative number.", false);
    // Sets a defined result for the case where the report returns. NaN is not below 0, so it skips
    // this branch and stays NaN.
    Real(r, 0);
    return;
  }
  Real(r, std::sqrt(d));
}

void F_sqr(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  double d = ArgReal(a, 0);
  Real(r, d * d);
}
void F_exp(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) { Real(r, std::exp(ArgReal(a, 0))); }
// Unlike sqrt, the logarithms report nothing: 0 gives minus infinity and a negative number NaN.
void F_ln(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) { Real(r, std::log(ArgReal(a, 0))); }
void F_log2(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  // A quotient of two rounded logarithms, so a power of two need not give an exactly whole number.
  Real(r, std::log(ArgReal(a, 0)) / std::log(2.0));
}
void F_log10(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) { Real(r, std::log10(ArgReal(a, 0))); }
void F_power(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  double x = ArgReal(a, 0), n = ArgReal(a, 1);
  // A negative base with a fractional exponent gives NaN.
  Real(r, std::pow(x, n));
}
void F_logn(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  // The base comes first and the value second: base 2 with value 8 gives about 3.
  double n = ArgReal(a, 0), x = ArgReal(a, 1);
  Real(r, std::log(x) / std::log(n));
}
void F_degtorad(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  Real(r, ArgReal(a, 0) * kPiF / 180.0);
}
void F_radtodeg(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  Real(r, ArgReal(a, 0) * 180.0 / kPiF);
}

// ---------------------------------------------------------------------------------------------------
// Trigonometry

void F_sin(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  // The argument is read as a float, the sine is taken in double, and the result is rounded to
  // float before the flush. The other trigonometric built-ins follow the same steps.
  Real(r, Flush((float)std::sin((double)ArgFloat(a, 0))));
}
void F_cos(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  Real(r, Flush((float)std::cos((double)ArgFloat(a, 0))));
}
void F_tan(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  Real(r, Flush((float)std::tan((double)ArgFloat(a, 0))));
}
void F_dsin(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  Real(r, Flush((float)std::sin((double)ToRadiansF(ArgFloat(a, 0)))));
}
void F_dcos(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  // 90 degrees gives about -0.00000004 because of the rounded pi, and the flush turns that into 0.
  Real(r, Flush((float)std::cos((double)ToRadiansF(ArgFloat(a, 0)))));
}
void F_dtan(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  // At 90 degrees the rounded angle lies just past the pole, so the result is a large negative
  // number, not infinity.
  Real(r, Flush((float)std::tan((double)ToRadiansF(ArgFloat(a, 0)))));
}

// asin or acos of a value that must lie in -1 .. 1; false (after the report) when it does not.
static bool InverseArg(RValue* a, const char* message, float* out) {
  // When this returns false *out is not written, so callers may read it only after true. NaN fails
  // both comparisons and is let through.
  float x = ArgFloat(a, 0);
  if (x < -1.0f || x > 1.0f) {
    Event_ReportError(message, false);
    return false;
  }
  *out = x;
  return true;
}

void F_arcsin(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  float x;
  // x has no starting value; it is read only in the branch where InverseArg has set it.
  Real(r, InverseArg(a, "Error in function arcsin().", &x) ? Flush((float)std::asin((double)x)) : 0.0);
}
void F_arccos(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  float x;
  // A refused argument gives 0, which is also the true result for 1; only the report tells them
  // apart.
  Real(r, InverseArg(a, "Error in function arccos().", &x) ? Flush((float)std::acos((double)x)) : 0.0);
}
void F_darcsin(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  float x;
  // Converted to degrees before the flush, so the threshold applies to degrees here and to radians
  // in arcsin.
  Real(r, InverseArg(a, "Error in function arcsin().", &x) ? Flush(ToDegreesF((float)std::asin((double)x)))
                                                           : 0.0);
}
void F_darccos(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  float x;
  Real(r, InverseArg(a, "Error in function arccos().", &x) ? Flush(ToDegreesF((float)std::acos((double)x)))
                                                           : 0.0);
}
void F_arctan(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  Real(r, Flush((float)std::atan((double)ArgFloat(a, 0))));
}
void F_darctan(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  Real(r, Flush(ToDegreesF((float)std::atan((double)ArgFloat(a, 0)))));
}
void F_arctan2(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  // The y part comes first. Using both signs lets the result cover the full circle, from -pi to
  // pi.
  float y = ArgFloat(a, 0), x = ArgFloat(a, 1);
  Real(r, Flush((float)std::atan2((double)y, (double)x)));
}
void F_darctan2(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  float y = ArgFloat(a, 0), x = ArgFloat(a, 1);
  // y = 1 with x = -1 gives about 135. The angle is signed and not turned for a downward y axis,
  // as point_direction does.
  Real(r, Flush(ToDegreesF((float)std::atan2((double)y, (double)x))));
}

// ---------------------------------------------------------------------------------------------------
// Aggregates

// min and max: a copy of the first argument with the smallest (greatest) value; ties keep the first.
// The built-ins read their arguments in place, so a refused one is named by its own position; F_Max's
// callers hand separate values, each read as position 0 of its own one-value array.
static void Extreme(RValue* result, int32_t argc, RValue* inPlace, RValue** separate, bool greatest) {
  // The old result goes before the arguments are read, so it must not share its storage with one
  // of them.
  ValueRelease(result);
  if (argc <= 0) {
    Real(result, 0);
    return;
  }
  // Exactly one of inPlace and separate is in use; a null inPlace selects the other.
  auto value = [&](int32_t i) { return inPlace ? ArgReal(inPlace, i) : ArgReal(separate[i], 0); };
  int32_t best = 0;
  double bestValue = value(0);
  for (int32_t i = 1; i < argc; i++) {
    double v = value(i);
    // The strict comparison keeps the first of equal values. NaN makes it false, so a NaN in first
    // place stays the choice and a later one is never chosen.
    if (greatest ? v > bestValue : v < bestValue) {
      best = i;
      bestValue = v;
    }
  }
  // Copies the argument itself, not the number read from it, so a text that wins stays a text.
  ValueCopy(result, inPlace ? &inPlace[best] : separate[best]);
}

static void ExtremeOfArray(RValue* result, int32_t argc, RValue* args, bool greatest) {
  Extreme(result, argc, args, nullptr, greatest);
}

void F_Max(RValue* result, int32_t argc, RValue** args) {
  // Separate values are no arguments of the current call: its count must not limit the reads.
  int32_t saved = FunctionArgCountCurrent;
  FunctionArgCountCurrent = -1;
  Extreme(result, argc, nullptr, args, true);
  // Put back so that the call in progress reads its remaining arguments against its own count.
  FunctionArgCountCurrent = saved;
}

void F_min(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* a) { ExtremeOfArray(r, argc, a, false); }
void F_max(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* a) { ExtremeOfArray(r, argc, a, true); }

void F_mean(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* a) {
  if (argc <= 0) {
    Real(r, 0);
    return;
  }
  double sum = 0;
  for (int32_t i = 0; i < argc; i++) sum += ArgReal(a, i);
  Real(r, sum / argc);
}

void F_median(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* a) {
  if (argc <= 0) {
    Real(r, 0);
    return;
  }
  std::vector<double> values((size_t)argc);
  for (int32_t i = 0; i < argc; i++) values[(size_t)i] = ArgReal(a, i);
  // A strict order even with NaN (a text that is no number), which goes last.
  std::sort(values.begin(), values.end(),
            [](double x, double y) { return x < y || (!std::isnan(x) && std::isnan(y)); });
  // With an even count this is the upper of the two middle values, not their average: 1, 2, 3, 4
  // takes index 2 and gives 3.
  Real(r, values[(size_t)(argc / 2)]);
}

void F_choose(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* a) {
  if (argc <= 0) {
    Real(r, 0);
    return;
  }
  uint32_t k = (uint32_t)std::floor((float)WellRandomInt(argc));
  // Keeps the index inside the arguments even if the conversion to float rounds the number up.
  if (k >= (uint32_t)argc) k = (uint32_t)argc - 1;
  ValueCopy(r, &a[k]);
}

void F_clamp(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  double v = ArgReal(a, 0), low = ArgReal(a, 1), high = ArgReal(a, 2);
  // The lower limit is applied first and the upper one last, so with the limits swapped the upper
  // argument wins: 5 between 10 and 0 gives 0.
  double m = low > v ? low : v;
  Real(r, m > high ? high : m);
}

void F_lerp(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  double x = ArgReal(a, 0), y = ArgReal(a, 1), t = ArgReal(a, 2);
  // t is not limited to 0 .. 1: from 10 to 20 with t = 1.5 gives 25.
  Real(r, (y - x) * t + x);
}

// ---------------------------------------------------------------------------------------------------
// Geometry

void F_point_distance(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  float x1 = ArgFloat(a, 0), y1 = ArgFloat(a, 1), x2 = ArgFloat(a, 2), y2 = ArgFloat(a, 3);
  float dx = x2 - x1, dy = y2 - y1;
  // The differences are floats, the squares are taken in double, and the sum and the root are each
  // rounded to float. For 3 and 4 the sum is 25 and the distance 5. Changing a width can change
  // the last digits.
  float sum = (float)((double)dx * dx + (double)dy * dy);
  Real(r, (float)std::sqrt((double)sum));
}

void F_point_distance_3d(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  float x1 = ArgFloat(a, 0), y1 = ArgFloat(a, 1), z1 = ArgFloat(a, 2);
  float x2 = ArgFloat(a, 3), y2 = ArgFloat(a, 4), z2 = ArgFloat(a, 5);
  float dx = x2 - x1, dy = y2 - y1, dz = z2 - z1;
  float sum = (float)((double)dx * dx + (double)dy * dy + (double)dz * dz);
  Real(r, (float)std::sqrt((double)sum));
}

void F_point_direction(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  float x1 = ArgFloat(a, 0), y1 = ArgFloat(a, 1), x2 = ArgFloat(a, 2), y2 = ArgFloat(a, 3);
  float dx = x2 - x1, dy = y2 - y1;
  // Straight up and down are answered directly, free of rounding. y grows downward, so a target
  // below is at 270 and one above at 90; two equal points give 0.
  if (dx == 0) {
    Real(r, dy > 0 ? 270 : dy < 0 ? 90 : 0);
    return;
  }
  float angle = ToDegreesF((float)std::atan2((double)dy, (double)dx));
  // The sign is turned because y grows downward. For dx = 1, dy = 1 the angle is 45 and the result
  // 315; for dy = -1 it is -45 and the result 45.
  Real(r, angle > 0 ? (float)(360.0f - angle) : -angle);
}

// Snaps r to its integral part when the fraction is below the threshold.
static double Snap(float r) {
  double whole;
  // Only fractions just past a whole number, away from zero, are snapped: 5.00003 gives 5, while
  // 4.99997 has the fraction 0.99997 and stays.
  double fraction = std::modf((double)r, &whole);
  return std::fabs(fraction) < kLengthdirSnap ? whole : (double)r;
}

void F_lengthdir_x(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  float length = ArgFloat(a, 0), direction = ArgFloat(a, 1);
  float c = (float)std::cos((double)ToRadiansF(direction));
  Real(r, Snap(c * length));
}

void F_lengthdir_y(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  float length = ArgFloat(a, 0), direction = ArgFloat(a, 1);
  float s = (float)std::sin((double)ToRadiansF(direction));
  // Negated because y grows downward: direction 90 with length 10 gives -10.
  Real(r, Snap(-(s * length)));
}

void F_angle_difference(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  float x = ArgFloat(a, 0), y = ArgFloat(a, 1);
  float d = x - y;
  float d1 = std::fmod(d, 360.0f);
  // d1 lies between -360 and 360, so adding 540 makes it positive and the second remainder cannot
  // be negative. For 10 and 350: -340, then 200, then 20. Opposite angles give -180, never 180.
  float d2 = std::fmod(d1 + 540.0f, 360.0f);
  Real(r, d2 - 180.0f);
}

void F_dot_product(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  double x1 = ArgReal(a, 0), y1 = ArgReal(a, 1), x2 = ArgReal(a, 2), y2 = ArgReal(a, 3);
  Real(r, x1 * x2 + y1 * y2);
}

void F_dot_product_3d(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  double x1 = ArgReal(a, 0), y1 = ArgReal(a, 1), z1 = ArgReal(a, 2), x2 = ArgReal(a, 3), y2 = ArgReal(a, 4),
         z2 = ArgReal(a, 5);
  Real(r, x1 * x2 + y1 * y2 + z1 * z2);
}

void F_dot_product_normalised(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  float x1 = ArgFloat(a, 0), y1 = ArgFloat(a, 1), x2 = ArgFloat(a, 2), y2 = ArgFloat(a, 3);
  float l1 = std::sqrt(x1 * x1 + y1 * y1), l2 = std::sqrt(x2 * x2 + y2 * y2);
  double dot = (double)(x1 * x2 + y1 * y2);
  // A vector of length 0 leads to 0 / 0, so the result is NaN.
  Real(r, dot / ((double)l1 * (double)l2));
}

void F_dot_product_3d_normalised(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  float x1 = ArgFloat(a, 0), y1 = ArgFloat(a, 1), z1 = ArgFloat(a, 2);
  float x2 = ArgFloat(a, 3), y2 = ArgFloat(a, 4), z2 = ArgFloat(a, 5);
  float l1 = std::sqrt(x1 * x1 + y1 * y1 + z1 * z1), l2 = std::sqrt(x2 * x2 + y2 * y2 + z2 * z2);
  double dot = (double)(x1 * x2 + y1 * y2 + z1 * z2);
  Real(r, dot / ((double)l1 * (double)l2));
}

// ---------------------------------------------------------------------------------------------------
// Epsilon and random numbers

void F_math_set_epsilon(RValue*, CInstance*, CInstance*, int32_t, RValue* a) {
  Math_SetEpsilon(ArgReal(a, 0));
}
void F_math_get_epsilon(RValue* r, CInstance*, CInstance*, int32_t, RValue*) { Real(r, g_MathEpsilon); }

void F_random(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  // A negative argument scales the draw to the negative side.
  Real(r, WellRandomReal(1.0) * ArgReal(a, 0));
}

void F_random_range(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  double x = ArgReal(a, 0), y = ArgReal(a, 1);
  // The limits may come in either order.
  double low = std::min(x, y), high = std::max(x, y);
  Real(r, low + WellRandomReal(1.0) * (high - low));
}

// For callers in C++; it uses the same two draws as irandom, so both move the generator on alike.
int64_t F_IRandom(int32_t n) { return IRandom(n); }

void F_irandom(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  // The result becomes a double, so numbers beyond 2^53 lose their last digits.
  Real(r, (double)IRandom(ArgInt64(a, 0)));
}

void F_irandom_range(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  int64_t x = ArgInt64(a, 0), y = ArgInt64(a, 1);
  int64_t low = std::min(x, y), high = std::max(x, y);
  // Both ends are included: 3 and 7 give a span of 5, and v % 5 + 3 is 3 to 7. Unsigned arithmetic
  // wraps where the signed difference could overflow.
  uint64_t span = (uint64_t)high - (uint64_t)low + 1;  // 0 only for the whole 64-bit range
  uint64_t v = Draw63();
  // The test for 0 avoids a remainder by zero.
  Real(r, (double)(int64_t)((uint64_t)low + (span ? v % span : v)));
}

void F_random_use_old_version(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  // 1 or more turns the old version on; 0 and negative numbers turn it off.
  WellRandomUseOldVersion(ArgInt32(a, 0) >= 1);
  Real(r, 0);
}

void F_random_set_seed(RValue* r, CInstance*, CInstance*, int32_t, RValue* a) {
  WellRandomSeed(ArgUInt32(a, 0));
  Real(r, 0);
}

void F_random_get_seed(RValue* r, CInstance*, CInstance*, int32_t, RValue*) { Real(r, g_WellRandom.seed); }

void F_randomize(RValue* r, CInstance*, CInstance*, int32_t, RValue*) {
  uint64_t t = (uint64_t)Timing_Time() + (uint64_t)Timing_StartCount();
  uint32_t lo = (uint32_t)t, hi = (uint32_t)(t >> 32);
  // Folds the 64-bit time into 32 bits and mixes its fast-changing low bits into the high half.
  // For t = 0x100020003 the sum is 0x20004, and the two exclusive ors give 0x20006 and then
  // 0x10006.
  uint32_t seed = (hi + lo) ^ (uint32_t)((t >> 16) & 0xFFFF) ^ (lo << 16);
  WellRandomSeed(seed);
  // Returned so that the same sequence can be started again later with random_set_seed.
  Real(r, seed);
}

// ---------------------------------------------------------------------------------------------------

void RegisterMathFunctions() {
// The list macro applies this to its entries, and #name turns each built-in's name into the text
// it is registered under.
#define LIB_ADD(name, function, argc, flag) Function_Add(#name, function, argc, flag);
  LIB_MATH_BUILTINS(LIB_ADD)
#undef LIB_ADD
}
