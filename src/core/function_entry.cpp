#include "core/function_entry.h"

// Weak so that the function table may hold the definitions itself; whichever object defines them
// strongly wins, and the argument readers link either way.
__attribute__((weak)) FunctionEntry* FunctionEntryCurrent = nullptr;
__attribute__((weak)) int32_t FunctionArgCountCurrent = -1;
