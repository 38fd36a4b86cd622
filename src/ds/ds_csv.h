// Comma-separated values into a ds_grid of strings (behind load_csv).
#pragma once
#include <cstdint>

class CDS_Grid;

// Cell (x, y) becomes a string holding a copy of text; ignored for a null grid or text, or a
// position outside the grid.
void CsvSetCell(CDS_Grid* grid, int32_t x, int32_t y, const char* text);
// Parses each line into fields stored in row y of the grid. False for null lines or a grid index
// that is not a live grid; true at once for a line count below 1.
bool CsvParseLines(char** lines, int32_t lineCount, int32_t gridIndex);
// Reads a whole file into a new grid: one row per line break (text after the last break is not
// read), as many columns as the first line has fields. The index of the new grid, or -1 for a
// missing file, a file without a line break or a failed parse.
// The name is opened as given (the save-area and program-folder lookup belongs to the file layer).
int32_t CsvLoadFile(const char* fileName);
// The same over a text already in memory (modified in place).
int32_t CsvLoadText(char* text);
