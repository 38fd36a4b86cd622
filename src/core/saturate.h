#pragma once

#include <cstdint>

// A double as a 32-bit integer, truncated toward zero and held at the ends of the range; NaN gives 0.
// Numbers a script makes (views, cameras, points) can lie past the integers, where a plain conversion
// is undefined.
inline int32_t SaturateInt32(double v) {
  if (!(v > -2147483648.0)) return v != v ? 0 : INT32_MIN;
  return v < 2147483647.0 ? int32_t(v) : INT32_MAX;
}
