/*
 * Keeps a grid as one row-major array of values, with cell (x, y) at y * width + x, though region
 * walks and the saved text go column by column. Region and disk operations clip their shape to the
 * grid, then pass each cell to a lambda through ForRegion or ForDisk. Set, add and multiply meet
 * in GridCellOp; searches, extremes and sorting share ValueCompare and g_DsPrecision. The grid
 * owns its cell values, so they are released before their memory is reused or freed.
 */
#include "ds/ds_grid.h"

#include <cmath>
#include <string>
#include <vector>

#include "core/arg_readers.h"
#include "core/function_entry.h"
#include "core/memory_manager.h"
#include "core/random.h"
#include "core/ref_string.h"
#include "core/value.h"
#include "ds/ds_compare.h"
#include "ds/ds_limits.h"
#include "ds/ds_record.h"
#include "ds/ds_report.h"
#include "ds/ds_sort.h"
#include "ds/ds_stream.h"
#include "ds/ds_table.h"
#include "ds/ds_values.h"

// Gates the mixed-kinds warning in BestCell::Finish; the chosen cell is the same either way.
bool g_ValidationMode = true;

bool DsGridSizeValid(int64_t width, int64_t height) {
  // A zero side makes the product 0 whatever the other side is, so each side is limited on its own
  // too.
  return width >= 0 && height >= 0 && width * height <= DS_MAX_ELEMENTS && width <= DS_MAX_ELEMENTS &&
         height <= DS_MAX_ELEMENTS;
}

// SetSize releases the old cells first, so the members must already describe an empty grid here.
// The size is not checked; DsGridCreate and Read do that beforehand.
CDS_Grid::CDS_Grid(int32_t width, int32_t height) { SetSize(width, height); }

CDS_Grid::~CDS_Grid() { SetSize(0, 0); }

// Discards all contents, even when the size stays the same. Use Resize to keep the overlapping
// cells.
void CDS_Grid::SetSize(int32_t width, int32_t height) {
  int64_t old = int64_t(m_width) * m_height;
  for (int64_t i = 0; i < old; ++i) ValueRelease(&m_cells[i]);
  int64_t n = int64_t(width) * height;
  // A grid without cells has a null array but still records its sides, so 0 by 5 keeps a height of
  // 5.
  if (n <= 0) {
    KQ_FREE(m_cells);
    m_cells = nullptr;
  } else {
    m_cells = static_cast<RValue*>(KQ_REALLOC(m_cells, sizeof(RValue) * static_cast<size_t>(n)));
    // The reallocated block still holds the bytes of released values. Without zeroing, the next
    // assignment would treat them as live.
    DsZeroValues(m_cells, n);
  }
  m_width = width;
  m_height = height;
}

void CDS_Grid::Resize(int32_t width, int32_t height) {
  // The old array is detached and the size set to 0 so that SetSize allocates a fresh block
  // instead of releasing the cells still to be copied.
  RValue* oldCells = m_cells;
  int32_t oldWidth = m_width, oldHeight = m_height;
  m_cells = nullptr;
  m_width = m_height = 0;
  SetSize(width, height);
  // Only the overlap is copied, and the old index uses the old width: widening 2 by 2 to 3 by 2
  // moves cell (0, 1) from index 2 to index 3. New cells stay zeroed.
  for (int32_t x = 0; x < width && x < oldWidth; ++x)
    for (int32_t y = 0; y < height && y < oldHeight; ++y)
      ValueCopy(Cell(x, y), &oldCells[int64_t(y) * oldWidth + x]);
  int64_t old = int64_t(oldWidth) * oldHeight;
  // The copies are separate values, so every old cell is released, including those cut off by
  // shrinking.
  for (int64_t i = 0; i < old; ++i) ValueRelease(&oldCells[i]);
  KQ_FREE(oldCells);
}

void CDS_Grid::Copy(const CDS_Grid* source) {
  // Copying onto itself would release the cells in SetSize before they were read.
  if (source == this) return;
  SetSize(source->m_width, source->m_height);
  int64_t n = int64_t(m_width) * m_height;
  for (int64_t i = 0; i < n; ++i) ValueCopy(&m_cells[i], &source->m_cells[i]);
}

void CDS_Grid::SetCell(int32_t x, int32_t y, const RValue* value) {
  // A position outside the grid is ignored silently, whereas ApplyAt reports it.
  if (Inside(x, y)) DsAssign(Cell(x, y), value);
}

void CDS_Grid::Clear(const RValue* value) {
  RValue v;
  ValueCopy(&v, value);  // the value may be one of the cells
  for (int32_t x = 0; x < m_width; ++x)
    for (int32_t y = 0; y < m_height; ++y) DsAssign(Cell(x, y), &v);
  ValueRelease(&v);
}

// A cell read as a built-in reads a number argument (texts parsed, other kinds reported). The cell
// is not an argument, so the reader must not hold it against the current call's argument count.
static double CellReal(const RValue* v) { return ReadElement(ArgReal, v, 0); }

// The operand as a number: read where the built-in has it, so that an error names its argument.
static double ValueReal(const RValue* value, const RValue* args, int32_t at) {
  // Without args, as in a grid-to-grid operation, the operand is itself a cell and is read like
  // one.
  return args ? ReadElement(ArgReal, args, at) : CellReal(value);
}

static bool IsString(const RValue* v) { return (v->kind & VALUE_KIND_MASK) == VALUE_STRING; }

// Applies one operation to one cell. Adding joins two strings, sums two non-strings, and for a
// mixed pair replaces the cell: 2 plus "a" becomes "a". Multiplying leaves the cell alone if
// either side is a string.
void GridCellOp(DsGridOp op, RValue* cell, const RValue* value, const RValue* args, int32_t at) {
  switch (op) {
    case DS_GRID_SET: DsAssign(cell, value); break;
    case DS_GRID_ADD:
      if (cell->kind == VALUE_STRING && value->kind == VALUE_STRING) {
        // Joined in a growable string: no length limit.
        std::string joined = ValueGetString(cell) ? ValueGetString(cell) : "";
        if (const char* t = ValueGetString(value)) joined += t;
        ValueSetString(cell, joined.c_str());
      } else if (!IsString(cell) && !IsString(value)) {
        // The sum is taken before the release because the cell is one of its inputs.
        double sum = CellReal(cell) + ValueReal(value, args, at);
        ValueRelease(cell);
        ValueMakeReal(cell, sum);
      } else {
        DsAssign(cell, value);
      }
      break;
    case DS_GRID_MULTIPLY:
      if (!IsString(cell) && !IsString(value)) {
        double product = CellReal(cell) * ValueReal(value, args, at);
        ValueRelease(cell);
        ValueMakeReal(cell, product);
      }
      break;
  }
}

void CDS_Grid::ApplyAt(int32_t gridIndex, DsGridOp op, int32_t x, int32_t y, const RValue* value,
                       const RValue* args, int32_t at) {
  // gridIndex serves only the error message; the cell is found in this object.
  if (Inside(x, y)) {
    GridCellOp(op, Cell(x, y), value, args, at);
  } else {
    DsErrorConsole("Grid %d, index out of bounds writing [%d,%d] - size is [%d,%d]\n", gridIndex, x, y,
                   m_width, m_height);
  }
}

// The inclusive clipped range of a rectangle's side, corners in any order; false when empty.
static bool ClipSpan(int32_t a, int32_t b, int32_t size, int32_t* lo, int32_t* hi) {
  // For size 5, corners 7 and -2 give 0 to 4. Corners -5 and -2 give 0 to -2, which is empty, and
  // a size of 0 is empty for any corners.
  int32_t l = a < b ? a : b, h = a < b ? b : a;
  if (l < 0) l = 0;
  if (h > size - 1) h = size - 1;
  *lo = l;
  *hi = h;
  return l <= h;
}

// The clipped bounding range of a disk's side; false when empty (negative or NaN radius included).
static bool DiskSpan(double m, double r, int32_t size, int32_t* lo, int32_t* hi) {
  // Written as a negated test so that a NaN radius fails it as well.
  if (!(r >= 0) || std::isnan(m) || size <= 0) return false;
  // Clipping is done in doubles and the casts come after it, so a huge radius cannot overflow an
  // int32. Centre 2.5 with radius 1 gives 1 to 4; InDisk then drops the columns that are too far
  // away.
  double l = std::floor(m - r), h = std::ceil(m + r);
  if (l < 0) l = 0;
  if (h > size - 1) h = size - 1;
  // Also negated: an infinite centre and radius can make a bound NaN, which ends here.
  if (!(l <= h)) return false;
  *lo = static_cast<int32_t>(l);
  *hi = static_cast<int32_t>(h);
  return true;
}

static bool InDisk(int32_t x, int32_t y, double xm, double ym, double r) {
  // Cells exactly on the circle count: around (0, 0) with radius 5, cell (3, 4) gives 25 >= 25.
  return r * r >= (y - ym) * (y - ym) + (x - xm) * (x - xm);
}

// Visits a rectangle's cells, x outer and y inner; the visitor returns false to stop.
template <typename F>
static void ForRegion(CDS_Grid* g, int32_t x1, int32_t y1, int32_t x2, int32_t y2, F visit) {
  int32_t xl, xh, yl, yh;
  if (!ClipSpan(x1, x2, g->Width(), &xl, &xh) || !ClipSpan(y1, y2, g->Height(), &yl, &yh)) return;
  for (int32_t x = xl; x <= xh; ++x)
    for (int32_t y = yl; y <= yh; ++y)
      if (!visit(x, y, g->Cell(x, y))) return;
}

template <typename F>
static void ForDisk(CDS_Grid* g, double xm, double ym, double r, F visit) {
  int32_t xl, xh, yl, yh;
  if (!DiskSpan(xm, r, g->Width(), &xl, &xh) || !DiskSpan(ym, r, g->Height(), &yl, &yh)) return;
  for (int32_t x = xl; x <= xh; ++x)
    for (int32_t y = yl; y <= yh; ++y)
      if (InDisk(x, y, xm, ym, r) && !visit(x, y, g->Cell(x, y))) return;
}

void CDS_Grid::ApplyRegion(DsGridOp op, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value,
                           const RValue* args, int32_t at) {
  RValue v;
  // The copy keeps the operand fixed while cells change, in case it is one of them. It supplies
  // the kind and the value to set; numbers are read again from args when args is given.
  ValueCopy(&v, value);
  ForRegion(this, x1, y1, x2, y2, [&](int32_t, int32_t, RValue* c) {
    GridCellOp(op, c, &v, args, at);
    return true;
  });
  ValueRelease(&v);
}

void CDS_Grid::ApplyDisk(DsGridOp op, double xm, double ym, double r, const RValue* value, const RValue* args,
                         int32_t at) {
  RValue v;
  // Copied for the same reason as in ApplyRegion.
  ValueCopy(&v, value);
  ForDisk(this, xm, ym, r, [&](int32_t, int32_t, RValue* c) {
    GridCellOp(op, c, &v, args, at);
    return true;
  });
  ValueRelease(&v);
}

void CDS_Grid::ApplyGridRegion(DsGridOp op, CDS_Grid* s, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                               int32_t xpos32, int32_t ypos32) {
  // 64-bit arithmetic: extreme script coordinates must not overflow the clipping.
  int64_t sx1 = std::max<int64_t>(0, std::min(x1, x2)),
          sx2 = std::min<int64_t>(s->m_width - 1, std::max(x1, x2));
  int64_t sy1 = std::max<int64_t>(0, std::min(y1, y2)),
          sy2 = std::min<int64_t>(s->m_height - 1, std::max(y1, y2));
  int64_t xpos = xpos32, ypos = ypos32;
  // A negative target skips the source columns that would land left of the grid: xpos -2 with sx1
  // 0 becomes xpos 0 with sx1 2.
  if (xpos < 0) {
    sx1 -= xpos;
    xpos = 0;
  }
  if (ypos < 0) {
    sy1 -= ypos;
    ypos = 0;
  }
  // Trims the far edge to the destination. With width 5, xpos 3 and source columns 0 to 4, sx2
  // becomes 1, so columns 0 and 1 land in 3 and 4.
  if (sx2 - sx1 + xpos > m_width - 1) sx2 = m_width - xpos + sx1 - 1;
  if (sy2 - sy1 + ypos > m_height - 1) sy2 = m_height - ypos + sy1 - 1;
  // Also catches a target beyond the right or bottom edge, where the trimming leaves the end
  // before the start.
  if (sx1 > sx2 || sy1 > sy2) return;
  // Walking away from the destination reads every source cell before it is overwritten, so a
  // grid copied onto itself at an overlapping place comes out exact.
  bool xDown = sx1 < xpos, yDown = sy1 < ypos;
  for (int64_t i = 0; i <= sx2 - sx1; ++i) {
    // Moving columns 0 to 2 onto 1 to 3 of the same grid reads 2, 1, 0, so column 2 is saved into
    // 3 before 1 overwrites it.
    int64_t sx = xDown ? sx2 - i : sx1 + i;
    for (int64_t j = 0; j <= sy2 - sy1; ++j) {
      int64_t sy = yDown ? sy2 - j : sy1 + j;
      int64_t dx = xpos + sx - sx1, dy = ypos + sy - sy1;
      if (!s->Inside(static_cast<int32_t>(sx), static_cast<int32_t>(sy)) || dx >= m_width || dy >= m_height)
        continue;
      GridCellOp(op, Cell(static_cast<int32_t>(dx), static_cast<int32_t>(dy)),
                 s->Cell(static_cast<int32_t>(sx), static_cast<int32_t>(sy)));
    }
  }
}

void CDS_Grid::GetSum(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // Every cell is read as a number here, while the mean and both disk versions skip cells that are
  // not plain reals. For 2, "4" and 6 the sum is 12 but the mean is 8 / 2 = 4.
  double sum = 0;
  ForRegion(this, x1, y1, x2, y2, [&](int32_t, int32_t, RValue* c) {
    sum += CellReal(c);
    return true;
  });
  ValueRelease(out);
  ValueMakeReal(out, sum);
}

void CDS_Grid::GetMean(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  double sum = 0;
  int64_t n = 0;
  ForRegion(this, x1, y1, x2, y2, [&](int32_t, int32_t, RValue* c) {
    if (c->kind == VALUE_REAL) {
      sum += c->real;
      ++n;
    }
    return true;
  });
  ValueRelease(out);
  // The divisor counts only the cells that were added; with none, the answer is 0 instead of a
  // division by zero.
  ValueMakeReal(out, n ? sum / static_cast<double>(n) : 0.0);
}

void CDS_Grid::GetDiskSum(RValue* out, double xm, double ym, double r) {
  double sum = 0;
  ForDisk(this, xm, ym, r, [&](int32_t, int32_t, RValue* c) {
    if (c->kind == VALUE_REAL) sum += c->real;
    return true;
  });
  ValueRelease(out);
  ValueMakeReal(out, sum);
}

void CDS_Grid::GetDiskMean(RValue* out, double xm, double ym, double r) {
  double sum = 0;
  int64_t n = 0;
  ForDisk(this, xm, ym, r, [&](int32_t, int32_t, RValue* c) {
    if (c->kind == VALUE_REAL) {
      sum += c->real;
      ++n;
    }
    return true;
  });
  ValueRelease(out);
  ValueMakeReal(out, n ? sum / static_cast<double>(n) : 0.0);
}

// Keeps the best cell of a walk: the first visited, replaced only by a strictly better one.
struct BestCell {
  // Points into the grid, so the grid must not change between the walk and Finish.
  RValue* best = nullptr;
  // 1 finds the maximum and -1 the minimum, by flipping the comparison in Visit.
  int32_t sign;
  bool mixed = false;
  explicit BestCell(int32_t s) : sign(s) {}
  bool Visit(RValue* c) {
    if (!best) {
      best = c;
      return true;
    }
    // Checked against the best so far, before it may be replaced.
    if (IsString(best) != IsString(c)) mixed = true;
    if (ValueCompare(best, c, g_DsPrecision) * sign < 0) best = c;
    return true;
  }
  void Finish(RValue* out, const char* warning) {
    if (mixed && g_ValidationMode && warning) DsErrorConsole("%s", warning);
    // If the walk visited nothing, out keeps whatever it held.
    if (best) {
      ValueRelease(out);
      ValueCopy(out, best);
    }
  }
};

void CDS_Grid::GetBest(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t sign,
                       const char* warning) {
  BestCell b(sign);
  ForRegion(this, x1, y1, x2, y2, [&](int32_t, int32_t, RValue* c) { return b.Visit(c); });
  b.Finish(out, warning);
}

void CDS_Grid::GetDiskBest(RValue* out, double xm, double ym, double r, int32_t sign, const char* warning) {
  BestCell b(sign);
  ForDisk(this, xm, ym, r, [&](int32_t, int32_t, RValue* c) { return b.Visit(c); });
  b.Finish(out, warning);
}

static double SearchAnswer(DsGridSearch what, bool found, int32_t x, int32_t y) {
  // Not found is 0 for an existence test but -1 for a coordinate, since 0 is a valid position.
  if (what == DS_GRID_EXISTS) return found ? 1 : 0;
  if (!found) return -1;
  return what == DS_GRID_FIRST_X ? x : y;
}

double CDS_Grid::ValueSearch(DsGridSearch what, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                             const RValue* value) {
  bool found = false;
  int32_t fx = -1, fy = -1;
  ForRegion(this, x1, y1, x2, y2, [&](int32_t x, int32_t y, RValue* c) {
    // The first match in column order wins: with matches at (0, 3) and (1, 0) the answer is (0,
    // 3). Separate calls for x and y walk alike, so they describe the same cell.
    if (ValueCompare(c, value, g_DsPrecision) != 0) return true;
    found = true;
    fx = x;
    fy = y;
    return false;
  });
  return SearchAnswer(what, found, fx, fy);
}

double CDS_Grid::ValueSearchDisk(DsGridSearch what, double xm, double ym, double r, const RValue* value) {
  bool found = false;
  int32_t fx = -1, fy = -1;
  ForDisk(this, xm, ym, r, [&](int32_t x, int32_t y, RValue* c) {
    if (ValueCompare(c, value, g_DsPrecision) != 0) return true;
    found = true;
    fx = x;
    fy = y;
    return false;
  });
  return SearchAnswer(what, found, fx, fy);
}

struct GridSortContext {
  CDS_Grid* grid;
  int32_t column;
  int32_t direction;
};

// A direction of 1 sorts ascending and -1 descending. Equal cells give false both ways, so the
// stable sort keeps their rows in order.
static bool RowBefore(int32_t a, int32_t b, void* context) {
  GridSortContext* c = static_cast<GridSortContext*>(context);
  return ValueCompare(c->grid->Cell(c->column, a), c->grid->Cell(c->column, b), g_DsPrecision) *
             c->direction <
         0;
}

void CDS_Grid::Sort(int32_t column, int32_t direction) {
  if (column < 0 || column >= m_width || m_height < 2) return;
  // Row numbers are sorted rather than rows, so the cells that RowBefore reads stay put during the
  // sort.
  std::vector<int32_t> order(static_cast<size_t>(m_height));
  for (int32_t i = 0; i < m_height; ++i) order[static_cast<size_t>(i)] = i;
  GridSortContext context = {this, column, direction};
  DsStableSort(order.data(), m_height, RowBefore, &context);
  // Rows pass through a scratch array because a target row may still hold one not yet moved. An
  // order of 2, 0, 1 puts old row 2 first.
  std::vector<RValue> rows(static_cast<size_t>(int64_t(m_width) * m_height));
  for (int32_t y = 0; y < m_height; ++y)
    for (int32_t x = 0; x < m_width; ++x)
      DsMoveValue(&rows[static_cast<size_t>(int64_t(y) * m_width + x)],
                  Cell(x, order[static_cast<size_t>(y)]));
  for (int32_t y = 0; y < m_height; ++y)
    for (int32_t x = 0; x < m_width; ++x)
      DsMoveValue(Cell(x, y), &rows[static_cast<size_t>(int64_t(y) * m_width + x)]);
}

void CDS_Grid::Shuffle() {
  if (m_width <= 0 || m_height <= 0) return;
  // Makes eight draws per cell, so 800 for a 10 by 10 grid. A draw that picks the same cell twice
  // counts but swaps nothing.
  for (int64_t n = int64_t(8) * m_width * m_height; n > 0; --n) {
    // The order of the four draws matters: changing it gives another shuffle from the same random
    // numbers.
    int32_t x1 = static_cast<int32_t>(WellRandomInt(m_width));
    int32_t x2 = static_cast<int32_t>(WellRandomInt(m_width));
    int32_t y1 = static_cast<int32_t>(WellRandomInt(m_height));
    int32_t y2 = static_cast<int32_t>(WellRandomInt(m_height));
    if (x1 != x2 || y1 != y2) DsSwapValues(Cell(x1, y1), Cell(x2, y2));
  }
}

std::string CDS_Grid::Write() const {
  DsStream s;
  // The layout is a tag, width, height, then the cells by column, so a 2 by 2 grid writes indices
  // 0, 2, 1, 3. Read depends on this order.
  s.WriteU32(602);
  s.WriteU32(static_cast<uint32_t>(m_width));
  s.WriteU32(static_cast<uint32_t>(m_height));
  for (int32_t x = 0; x < m_width; ++x)
    for (int32_t y = 0; y < m_height; ++y) WriteValue(&s, &m_cells[int64_t(y) * m_width + x]);
  return s.ToHex();
}

// Parses everything into a temporary list before touching the grid, so a false return leaves the
// old contents in place.
bool CDS_Grid::Read(const char* text, bool legacy) {
  DsStream s;
  if (!s.FromHex(text)) return false;
  uint32_t tag = s.ReadU32();
  if (s.Overrun() || (tag != 601 && tag != 602)) return false;
  int32_t w = static_cast<int32_t>(s.ReadU32());
  int32_t h = static_cast<int32_t>(s.ReadU32());
  if (s.Overrun() || !DsGridSizeValid(w, h)) return false;
  int64_t n = int64_t(w) * h;
  // Rejects a cell count the remaining data cannot hold before allocating for it: with 40 left, at
  // most 10 cells are accepted.
  if (static_cast<uint64_t>(n) > s.Remaining() / 4) return false;
  // The legacy flag overrides the tag; otherwise 601 selects the previous value format.
  DsReadMode mode = legacy ? DS_READ_LEGACY : (tag == 601 ? DS_READ_PREVIOUS : DS_READ_CURRENT);
  std::vector<RValue> values(static_cast<size_t>(n));  // column by column, as stored
  for (int64_t i = 0; i < n; ++i) {
    if (!ReadValue(&values[static_cast<size_t>(i)], &s, mode)) {
      // The list does not release its values itself, so those read before the failure are released
      // here.
      for (int64_t j = 0; j < i; ++j) ValueRelease(&values[static_cast<size_t>(j)]);
      return false;
    }
  }
  SetSize(w, h);
  int64_t i = 0;
  for (int32_t x = 0; x < w; ++x)
    for (int32_t y = 0; y < h; ++y) DsMoveValue(Cell(x, y), &values[static_cast<size_t>(i++)]);
  return true;
}

CDS_Grid* DsGridGet(int32_t index) { return static_cast<CDS_Grid*>(DsTableGet(&g_DsGridTable, index)); }

int32_t DsGridCreate(int32_t width, int32_t height) {
  if (!DsGridSizeValid(width, height)) {
    DsReportError("ds_grid_create: invalid grid size", false);
    return -1;
  }
  int32_t index = DsTableNewIndex(&g_DsGridTable);
  // The constructor accepts any size, so this must come after the check above.
  g_DsGridTable.items[index] = new CDS_Grid(width, height);
  return index;
}

void** DsGridTable(int32_t* count) {
  *count = g_DsGridTable.count;
  return g_DsGridTable.items;
}
