/*
 * Turns comma-separated text into a new grid by splitting it into lines, sizing the grid and
 * storing field by field. CsvSplitLine reports each field to StoreField, with a RowContext
 * carrying the grid and the row.
 */
#include "ds/ds_csv.h"

#include <cstdio>
#include <string>

#include "platform/system/regular_file.h"
#include "core/csv.h"
#include "core/memory_manager.h"
#include "core/text_helpers.h"
#include "core/value.h"
#include "ds/ds_grid.h"
#include "ds/ds_table.h"

void CsvSetCell(CDS_Grid* grid, int32_t x, int32_t y, const char* text) {
  if (!grid || !text || !grid->Inside(x, y)) return;
  ValueSetString(grid->Cell(x, y), text);
}

struct RowContext {
  CDS_Grid* grid;
  int32_t y;
};

static void StoreField(void* context, int32_t x, const char* field) {
  RowContext* row = static_cast<RowContext*>(context);
  CsvSetCell(row->grid, x, row->y, field);
}

bool CsvParseLines(char** lines, int32_t lineCount, int32_t gridIndex) {
  CDS_Grid* grid = lines ? DsGridGet(gridIndex) : nullptr;
  if (!grid) return false;
  for (int32_t y = 0; y < lineCount; ++y) {
    RowContext row = {grid, y};
    CsvSplitLine(lines[y] ? lines[y] : "", StoreField, &row);  // an empty line is one empty field
  }
  return true;
}

int32_t CsvLoadText(char* text) {
  int32_t lineCount = CountLineBreaks(text);
  if (lineCount < 1) return -1;
  char** lines = SplitLines(text, lineCount);
  if (!lines) return -1;
  // The first line fixes the width. For "a,b" followed by "1,2,3" the grid has two columns, and
  // CsvSetCell drops the 3.
  int32_t width = CsvCountFields(lines[0] ? lines[0] : "");
  int32_t index = DsGridCreate(width, lineCount);
  if (index >= 0 && !CsvParseLines(lines, lineCount, index)) {
    // The object is deleted first because DsGridGet needs the slot still filled to find it.
    delete DsGridGet(index);
    DsTableFree(&g_DsGridTable, index);
    index = -1;
  }
  KQ_FREE(lines);
  return index;
}

int32_t CsvLoadFile(const char* fileName) {
  // Never waiting on a FIFO, nor reading a file larger than memory can hold (that would end the game).
  std::string text;
  if (!fileName || sys::ReadRegularFile(fileName, &text, UINT64_MAX, nullptr) != sys::FileRead::kRead)
    return -1;
  // The splitting writes into the buffer, so it gets this local string's own memory.
  return CsvLoadText(text.data());
}
