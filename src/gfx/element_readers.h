// Array elements read the way the argument readers read an argument, for built-ins that take their
// values either as arguments or as the first row of an array: a value of the wrong kind is the
// readers' run-time error, not a quiet conversion. An element is no argument, so the current call's
// argument count does not limit which elements may be read.
#pragma once
#include <cstdint>

#include "core/arg_readers.h"
#include "core/function_entry.h"
#include "core/value.h"

template <typename T>
T ReadElement(T (*reader)(const RValue*, int32_t), const RValue* items, int32_t i) {
  int32_t saved = FunctionArgCountCurrent;
  FunctionArgCountCurrent = -1;
  T value = reader(items, i);
  FunctionArgCountCurrent = saved;
  return value;
}
