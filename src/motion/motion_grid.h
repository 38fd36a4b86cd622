// Grid path finding: grids of cells laid over a room (0 free, -1 forbidden), cells forbidden by hand,
// by rectangle or under an instance, and a breadth-first search from one point to another whose
// route of cell centres is written into a path asset. Every move costs one step, diagonal or not;
// a diagonal is taken only where both cells beside it are free, so no route cuts a forbidden corner.
//
// Scripts hold grid ids (indices into one table; a destroyed grid's slot is reused). A bad id or a
// cell outside the grid makes every operation do nothing (a cell read gives -1, a search false).
#pragma once
#include <cstdint>
#include <vector>

class CInstance;

struct CGrid {
  int32_t left = 0, top = 0;
  int32_t cellWidth = 1, cellHeight = 1;
  int32_t hcells = 0, vcells = 0;
  // Cell (x, y) at x * vcells + y. Positive values are distance marks that live only during a search.
  std::vector<int32_t> cells;
};

// The largest grid made, in cells; a larger one, a cell size below 1 or a negative count is refused
// (-1 and a console line).
constexpr int64_t kGridMaxCells = int64_t(1) << 26;

int32_t Motion_GridCreate(int32_t left, int32_t top, int32_t hcells, int32_t vcells, int32_t cellWidth,
                          int32_t cellHeight);
void Motion_GridDestroy(int32_t id);
void Motion_GridClearAll(int32_t id);
void Motion_GridClearCell(int32_t id, int32_t column, int32_t row);
void Motion_GridAddCell(int32_t id, int32_t column, int32_t row);
int32_t Motion_GridGetCell(int32_t id, int32_t column, int32_t row);
// Every cell the rectangle (room coordinates, corners in either order) touches.
void Motion_GridClearRectangle(int32_t id, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void Motion_GridAddRectangle(int32_t id, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// The cells under the instance's box; with precise, only those its collision area meets.
void Motion_GridAddInstances(int32_t id, CInstance* instance, bool precise);
// Writes start, the cell centres between, goal into the path (straight, open, speed 100); false
// (path untouched) when the start or goal lies outside the grid or on a forbidden cell, or the goal
// cannot be reached.
bool Motion_GridPath(int32_t id, int32_t path, int32_t sx, int32_t sy, int32_t gx, int32_t gy, bool diagonal);
void Motion_GridDraw(int32_t id);
void Motion_GridToDsGrid(int32_t id, int32_t dsGrid);
void Motion_GridFreeAll();

const CGrid* Motion_GridGet(int32_t id);
// The search queue's capacity (0 until the first search, then 4,096 doubled as needed).
int32_t Motion_GridQueueCapacity();
// The search itself on a grid, as cell indices from start to goal (both included); empty when there
// is none. For the benchmark and the tests; Motion_GridPath is this plus the points.
std::vector<int32_t> Motion_GridSearch(CGrid* grid, int32_t startCell, int32_t goalCell, bool diagonal);
