// ValueCompare: the one ordering of script values that the data structures (and the compiled game,
// with the math epsilon) use. Equality in every structure means ValueCompare == 0.
#pragma once
#include <cstdint>

struct RValue;

// -1, 0 or 1. Numbers (and bools) are equal within epsilon; number against int32 compares as
// single-precision floats within epsilon; every other pairing is exact. See ds_compare.cpp.
int32_t ValueCompare(const RValue* a, const RValue* b, double epsilon);

// The tolerance every structure passes to ValueCompare; 1e-8 at start, never reset on restart.
extern double g_DsPrecision;
void DsSetPrecision(double precision);  // stores the absolute value
