// CDS_Grid: a width x height array of script values (ds_grid). Cell (x, y) is cells[y * width + x].
// Set, add and multiply apply to single cells, rectangles, disks and regions copied from grids;
// statistics and value searches run over rectangles and disks, x outer and y inner.
#pragma once
#include <cstdint>
#include <string>

#include "core/value.h"

enum DsGridOp : int32_t { DS_GRID_SET = 1, DS_GRID_ADD = 2, DS_GRID_MULTIPLY = 3 };

// Which search a value search answers.
enum DsGridSearch : int32_t { DS_GRID_EXISTS = 0, DS_GRID_FIRST_X = 1, DS_GRID_FIRST_Y = 2 };

class CDS_Grid {
 public:
  CDS_Grid(int32_t width, int32_t height);
  ~CDS_Grid();

  // Sizes are checked by the callers (DsGridSizeValid).
  void SetSize(int32_t width, int32_t height);
  void Resize(int32_t width, int32_t height);  // keeps the overlapping cells
  void Copy(const CDS_Grid* source);           // onto itself: unchanged
  bool Inside(int32_t x, int32_t y) const { return x >= 0 && x < m_width && y >= 0 && y < m_height; }
  RValue* Cell(int32_t x, int32_t y) { return &m_cells[int64_t(y) * m_width + x]; }
  void SetCell(int32_t x, int32_t y, const RValue* value);  // ignored outside the grid
  void Clear(const RValue* value);
  // One cell operation; outside the grid prints the out-of-bounds text naming gridIndex. args and at: as
  // for GridCellOp.
  void ApplyAt(int32_t gridIndex, DsGridOp op, int32_t x, int32_t y, const RValue* value,
               const RValue* args = nullptr, int32_t at = 0);
  void ApplyRegion(DsGridOp op, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value,
                   const RValue* args = nullptr, int32_t at = 0);
  void ApplyDisk(DsGridOp op, double xm, double ym, double r, const RValue* value,
                 const RValue* args = nullptr, int32_t at = 0);
  void ApplyGridRegion(DsGridOp op, CDS_Grid* source, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                       int32_t xpos, int32_t ypos);
  void GetSum(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void GetMean(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  // sign 1 maximum, -1 minimum; warning: the mixed-kind text printed (when validating), or null.
  void GetBest(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t sign,
               const char* warning);
  void GetDiskSum(RValue* out, double xm, double ym, double r);
  void GetDiskMean(RValue* out, double xm, double ym, double r);
  void GetDiskBest(RValue* out, double xm, double ym, double r, int32_t sign, const char* warning);
  double ValueSearch(DsGridSearch what, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value);
  double ValueSearchDisk(DsGridSearch what, double xm, double ym, double r, const RValue* value);
  void Sort(int32_t column, int32_t direction);  // whole rows by one column; stable
  void Shuffle();
  std::string Write() const;
  bool Read(const char* text, bool legacy);  // false, unchanged, for a text that is not a grid

  int32_t Width() const { return m_width; }
  int32_t Height() const { return m_height; }

  // Layout as declared: cells, width, height.
  RValue* m_cells = nullptr;
  int32_t m_width = 0;
  int32_t m_height = 0;
};

// One cell operation: set, add (two strings join; two numbers sum; one string: set) or multiply. When
// the value is argument `at` of the current built-in, args is that built-in's argument array (args[at]
// holds the value): its conversion to a number then names that argument in its error.
void GridCellOp(DsGridOp op, RValue* cell, const RValue* value, const RValue* args = nullptr, int32_t at = 0);

// Refuses negative sizes and grids past the cell limit.
bool DsGridSizeValid(int64_t width, int64_t height);
// A new grid in a new index; -1 (and an error report) for a size DsGridSizeValid refuses.
int32_t DsGridCreate(int32_t width, int32_t height);
CDS_Grid* DsGridGet(int32_t index);
void** DsGridTable(int32_t* count);

// Selects the mixed-kind warnings and out-of-bounds reporting of the fast accessors' callers.
extern bool g_ValidationMode;
