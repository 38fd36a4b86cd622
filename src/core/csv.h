// Comma-separated values: field counting and field splitting of one line.
// Filling a ds_grid from a file is done by the data-structure layer (ds/ds_csv.h).
#pragma once
#include <cstdint>

// 1 + the commas outside quoted sections (1 for an empty line).
int32_t CsvCountFields(const char* line);

// Splits one line into fields and calls emit(context, x, field text) for each field in order.
// A quote opens a quoted section as the line's first character or right after a separating comma,
// and closes it when followed by a comma or the end of the line; a doubled quote gives one quote.
typedef void (*CsvFieldFn)(void* context, int32_t x, const char* field);
void CsvSplitLine(const char* line, CsvFieldFn emit, void* context);
