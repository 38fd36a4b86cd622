// A stable merge sort of an index permutation. The comparison may be inconsistent (values equal
// within a tolerance are not transitively equal); the sort still terminates and stays in bounds.
#pragma once
#include <cstdint>

// before(a, b, context): true when a must come strictly before b.
typedef bool (*DsSortBefore)(int32_t a, int32_t b, void* context);

// Sorts order[0 .. n-1] in place.
void DsStableSort(int32_t* order, int32_t n, DsSortBefore before, void* context);
