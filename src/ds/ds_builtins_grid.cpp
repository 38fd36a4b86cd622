// The ds_grid built-ins.
#include "ds/ds_builtin_util.h"
#include "ds/ds_builtins.h"
#include "ds/ds_grid.h"

// Turns script calls on grids into calls on CDS_Grid. Except for creation, each built-in resolves
// argument 0 through the grid table, reads its other numeric arguments in ascending order, then
// hands the work to the grid. A failed lookup has already been reported, so the built-in just
// returns and leaves the result as it was. Families of calls that differ only in the operation
// (set, add, multiply) or in what a search answers share one static helper, and the cell accessors
// with messages share CheckedCell.
static CDS_Grid* GridArg(RValue* args) { return DsArgStructure<CDS_Grid>(&g_DsGridTable, args, 0); }
// For callers that need the index as well as the grid. *index is stored even when the lookup
// fails, so it can be used in a message or to free the slot without reading argument 0 again.
static CDS_Grid* GridArg(RValue* args, int32_t* index) {
  return DsArgStructure<CDS_Grid>(&g_DsGridTable, args, 0, index);
}

// Reads arguments first..first+n-1 in order (the compiler evaluates a call's arguments last to first).
static void ReadInts(RValue* args, int32_t first, int32_t n, int32_t* out) {
  for (int32_t k = 0; k < n; k++) out[k] = ArgInt32(args, first + k);
}
// Keeps the fractions that ReadInts would lose, which the disk built-ins need since their three
// numbers need not be whole cells.
static void ReadReals(RValue* args, int32_t first, int32_t n, double* out) {
  for (int32_t k = 0; k < n; k++) out[k] = ArgReal(args, first + k);
}

DS_BUILTIN_DEF(ds_grid_create) {
  // A refused size (negative, or past the cell limit) is reported and answers -1.
  int32_t w = ArgInt32(args, 0), h = ArgInt32(args, 1);
  DsResultReal(result, DsGridCreate(w, h));
}

DS_BUILTIN_DEF(ds_grid_destroy) {
  int32_t index;
  CDS_Grid* g = GridArg(args, &index);
  if (!g) return;
  // Freeing the slot does not delete the grid, so both steps are needed. Without this one the
  // table would go on naming deleted memory.
  DsTableFree(&g_DsGridTable, index);
  delete g;
}

DS_BUILTIN_DEF(ds_grid_copy) {
  CDS_Grid* dest = GridArg(args);
  if (!dest) return;
  // Argument 0 is the destination and argument 1 the source. A bad source is reported by its own
  // lookup and the destination keeps its contents.
  if (CDS_Grid* source = DsArgStructure<CDS_Grid>(&g_DsGridTable, args, 1)) dest->Copy(source);
}

DS_BUILTIN_DEF(ds_grid_resize) {
  CDS_Grid* g = GridArg(args);
  if (!g) return;
  int32_t w = ArgInt32(args, 1), h = ArgInt32(args, 2);
  // Zero is refused along with negatives, and the grid keeps its size: 0 by 5 stops here, while a
  // positive size that is too large passes this test and is stopped by DsGridSizeValid below.
  if (w <= 0 || h <= 0) {
    DsReportError("Error: Can not resize a grid with a dimension of <=0\n", true);
    return;
  }
  if (!DsGridSizeValid(w, h)) {
    DsReportError("ds_grid_resize: invalid grid size", false);
    return;
  }
  g->Resize(w, h);
}

DS_BUILTIN_DEF(ds_grid_width) {
  if (CDS_Grid* g = GridArg(args)) DsResultReal(result, g->Width());
}

DS_BUILTIN_DEF(ds_grid_height) {
  if (CDS_Grid* g = GridArg(args)) DsResultReal(result, g->Height());
}

DS_BUILTIN_DEF(ds_grid_clear) {
  if (CDS_Grid* g = GridArg(args)) g->Clear(&args[1]);
}

// The position of a validating accessor: inside, or the out-of-bounds text and null.
static RValue* CheckedCell(RValue* args, CDS_Grid** grid) {
  int32_t index;
  *grid = GridArg(args, &index);
  // *grid is written before either failure return, so a caller can tell a bad grid (both null)
  // from a bad position (grid set, cell null).
  if (!*grid) return nullptr;
  int32_t x = ArgInt32(args, 1), y = ArgInt32(args, 2);
  // This test has to come before Cell, whose pointer callers read and write directly.
  if (!(*grid)->Inside(x, y)) {
    DsErrorConsole("Grid %d, index out of bounds writing [%d,%d] - size is [%d,%d]\n", index, x, y,
                   (*grid)->Width(), (*grid)->Height());
    return nullptr;
  }
  return (*grid)->Cell(x, y);
}

DS_BUILTIN_DEF(ds_grid_set) {
  CDS_Grid* g;
  if (RValue* cell = CheckedCell(args, &g)) GridCellOp(DS_GRID_SET, cell, &args[3]);
}

// Stores first and copies the cell afterwards, so the script gets the new content: writing 7 over
// 5 answers 7.
DS_BUILTIN_DEF(ds_grid_set_pre) {
  CDS_Grid* g;
  if (RValue* cell = CheckedCell(args, &g)) {
    GridCellOp(DS_GRID_SET, cell, &args[3]);
    DsResultCopy(result, cell);
  }
}

DS_BUILTIN_DEF(ds_grid_set_post) {
  CDS_Grid* g;
  if (RValue* cell = CheckedCell(args, &g)) {
    // The copy must come before the store, which overwrites the cell: writing 7 over 5 answers 5.
    DsResultCopy(result, cell);
    GridCellOp(DS_GRID_SET, cell, &args[3]);
  }
}

DS_BUILTIN_DEF(ds_grid_get) {
  CDS_Grid* g;
  // Three outcomes follow: a cell is copied out, a bad position on a live grid gives undefined,
  // and a bad grid leaves the result untouched.
  RValue* cell = CheckedCell(args, &g);
  if (cell)
    DsResultCopy(result, cell);
  else if (g)
    ValueRelease(result);  // out of bounds: undefined
}

// Release mode drops the messages but not the checks: a script's bad position must never reach
// memory outside the grid.
DS_BUILTIN_DEF(ds_grid_set_fast) {
  CDS_Grid* g = GridArg(args);
  if (!g) return;
  int32_t x = ArgInt32(args, 1), y = ArgInt32(args, 2);
  if (g->Inside(x, y)) GridCellOp(DS_GRID_SET, g->Cell(x, y), &args[3]);
}

DS_BUILTIN_DEF(ds_grid_get_fast) {
  CDS_Grid* g = GridArg(args);
  if (!g) return;
  int32_t x = ArgInt32(args, 1), y = ArgInt32(args, 2);
  // A position outside leaves the result as the caller set it, where ds_grid_get would make it
  // undefined.
  if (g->Inside(x, y)) DsResultCopy(result, g->Cell(x, y));
}

static void CellOp(RValue* args, DsGridOp op) {
  int32_t index, xy[2];
  CDS_Grid* g = GridArg(args, &index);
  if (!g) return;
  ReadInts(args, 1, 2, xy);
  // The operand is argument 3, after the grid, x and y. It is passed both as a pointer and as args
  // with its position, and the two must name the same argument.
  g->ApplyAt(index, op, xy[0], xy[1], &args[3], args, 3);
}

DS_BUILTIN_DEF(ds_grid_add) { CellOp(args, DS_GRID_ADD); }
DS_BUILTIN_DEF(ds_grid_multiply) { CellOp(args, DS_GRID_MULTIPLY); }

static void RegionOp(RValue* args, DsGridOp op) {
  CDS_Grid* g = GridArg(args);
  if (!g) return;
  int32_t r[4];
  ReadInts(args, 1, 4, r);
  // Four region numbers fill arguments 1 to 4, which puts the operand at 5. The pointer and the
  // position must change together if the layout does.
  g->ApplyRegion(op, r[0], r[1], r[2], r[3], &args[5], args, 5);
}

DS_BUILTIN_DEF(ds_grid_set_region) { RegionOp(args, DS_GRID_SET); }
DS_BUILTIN_DEF(ds_grid_add_region) { RegionOp(args, DS_GRID_ADD); }
DS_BUILTIN_DEF(ds_grid_multiply_region) { RegionOp(args, DS_GRID_MULTIPLY); }

static void DiskOp(RValue* args, DsGridOp op) {
  CDS_Grid* g = GridArg(args);
  if (!g) return;
  double d[3];
  ReadReals(args, 1, 3, d);
  // A disk takes three numbers where a region takes four, so the operand sits at 4 instead of 5.
  g->ApplyDisk(op, d[0], d[1], d[2], &args[4], args, 4);
}

DS_BUILTIN_DEF(ds_grid_set_disk) { DiskOp(args, DS_GRID_SET); }
DS_BUILTIN_DEF(ds_grid_add_disk) { DiskOp(args, DS_GRID_ADD); }
DS_BUILTIN_DEF(ds_grid_multiply_disk) { DiskOp(args, DS_GRID_MULTIPLY); }

static void GridRegionOp(RValue* args, DsGridOp op) {
  CDS_Grid* g = GridArg(args);
  if (!g) return;
  // The target is looked up before the source, and a bad source returns before the region is read,
  // so the target is not changed.
  CDS_Grid* source = DsArgStructure<CDS_Grid>(&g_DsGridTable, args, 1);
  if (!source) return;
  int32_t r[6];
  // Fills r from arguments 2 to 7, one place later than in RegionOp because argument 1 is the
  // source grid. The operands come from that grid, so no value argument follows.
  ReadInts(args, 2, 6, r);
  g->ApplyGridRegion(op, source, r[0], r[1], r[2], r[3], r[4], r[5]);
}

DS_BUILTIN_DEF(ds_grid_set_grid_region) { GridRegionOp(args, DS_GRID_SET); }
DS_BUILTIN_DEF(ds_grid_add_grid_region) { GridRegionOp(args, DS_GRID_ADD); }
DS_BUILTIN_DEF(ds_grid_multiply_grid_region) { GridRegionOp(args, DS_GRID_MULTIPLY); }

DS_BUILTIN_DEF(ds_grid_get_sum) {
  CDS_Grid* g = GridArg(args);
  if (!g) return;
  int32_t r[4];
  ReadInts(args, 1, 4, r);
  // GetSum writes the result itself, as the mean and best calls do, so there is no DsResultReal
  // here.
  g->GetSum(result, r[0], r[1], r[2], r[3]);
}

DS_BUILTIN_DEF(ds_grid_get_mean) {
  CDS_Grid* g = GridArg(args);
  if (!g) return;
  int32_t r[4];
  ReadInts(args, 1, 4, r);
  g->GetMean(result, r[0], r[1], r[2], r[3]);
}

DS_BUILTIN_DEF(ds_grid_get_max) {
  CDS_Grid* g = GridArg(args);
  if (!g) return;
  int32_t r[4];
  ReadInts(args, 1, 4, r);
  // The sign chooses the direction of the shared search: 1 for the maximum, -1 for the minimum.
  // The text is passed in because GetBest serves both built-ins.
  g->GetBest(result, r[0], r[1], r[2], r[3], 1,
             "Warning:: ds_grid_get_max called on grid with mix of strings and numerical values\n");
}

DS_BUILTIN_DEF(ds_grid_get_min) {
  CDS_Grid* g = GridArg(args);
  if (!g) return;
  int32_t r[4];
  ReadInts(args, 1, 4, r);
  g->GetBest(result, r[0], r[1], r[2], r[3], -1,
             "Warning:: ds_grid_get_min called on grid with mix of strings and numerical values\n");
}

DS_BUILTIN_DEF(ds_grid_get_disk_sum) {
  CDS_Grid* g = GridArg(args);
  if (!g) return;
  double d[3];
  ReadReals(args, 1, 3, d);
  g->GetDiskSum(result, d[0], d[1], d[2]);
}

DS_BUILTIN_DEF(ds_grid_get_disk_mean) {
  CDS_Grid* g = GridArg(args);
  if (!g) return;
  double d[3];
  ReadReals(args, 1, 3, d);
  g->GetDiskMean(result, d[0], d[1], d[2]);
}

DS_BUILTIN_DEF(ds_grid_get_disk_max) {
  CDS_Grid* g = GridArg(args);
  if (!g) return;
  double d[3];
  ReadReals(args, 1, 3, d);
  g->GetDiskBest(result, d[0], d[1], d[2], 1,
                 "Warning:: ds_grid_get_max called on grid with mix of strings and numerical values\n");
}

DS_BUILTIN_DEF(ds_grid_get_disk_min) {
  CDS_Grid* g = GridArg(args);
  if (!g) return;
  double d[3];
  ReadReals(args, 1, 3, d);
  g->GetDiskBest(result, d[0], d[1], d[2], -1,
                 "Warning:: ds_grid_get_disk_min called on grid with mix of strings and numerical values\n");
}

static void Search(RValue* result, RValue* args, DsGridSearch what) {
  CDS_Grid* g = GridArg(args);
  if (!g) return;
  int32_t r[4];
  ReadInts(args, 1, 4, r);
  // The value sought is argument 5, passed as it stands so that it can be a string as well as a
  // number. The same call answers existence, x or y depending on what.
  DsResultReal(result, g->ValueSearch(what, r[0], r[1], r[2], r[3], &args[5]));
}

static void SearchDisk(RValue* result, RValue* args, DsGridSearch what) {
  CDS_Grid* g = GridArg(args);
  if (!g) return;
  double d[3];
  ReadReals(args, 1, 3, d);
  DsResultReal(result, g->ValueSearchDisk(what, d[0], d[1], d[2], &args[4]));
}

DS_BUILTIN_DEF(ds_grid_value_exists) { Search(result, args, DS_GRID_EXISTS); }
DS_BUILTIN_DEF(ds_grid_value_x) { Search(result, args, DS_GRID_FIRST_X); }
DS_BUILTIN_DEF(ds_grid_value_y) { Search(result, args, DS_GRID_FIRST_Y); }
DS_BUILTIN_DEF(ds_grid_value_disk_exists) { SearchDisk(result, args, DS_GRID_EXISTS); }
DS_BUILTIN_DEF(ds_grid_value_disk_x) { SearchDisk(result, args, DS_GRID_FIRST_X); }
DS_BUILTIN_DEF(ds_grid_value_disk_y) { SearchDisk(result, args, DS_GRID_FIRST_Y); }

DS_BUILTIN_DEF(ds_grid_shuffle) {
  if (CDS_Grid* g = GridArg(args)) g->Shuffle();
}

DS_BUILTIN_DEF(ds_grid_write) {
  if (CDS_Grid* g = GridArg(args)) DsResultString(result, g->Write());
}

DS_BUILTIN_DEF(ds_grid_read) {
  CDS_Grid* g = GridArg(args);
  if (!g) return;
  CArgString text = ArgString(args, 1);
  // A null text leaves the grid as it is. The legacy flag counts only when exactly three arguments
  // were passed.
  if (!text.IsNull()) g->Read(text.c_str(), DsLegacyArg(argc, args));
}

DS_BUILTIN_DEF(ds_grid_sort) {
  CDS_Grid* g = GridArg(args);
  if (!g) return;
  const int32_t column = ArgInt32(args, 1);
  const bool ascending = ArgBool(args, 2);
  // Sort takes a direction as a sign, so true becomes 1 and false becomes -1.
  g->Sort(column, ascending ? 1 : -1);
}
