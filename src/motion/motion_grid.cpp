#include "motion/motion_grid.h"

#include <algorithm>
#include <memory>

#include "core/console.h"
#include "core/value.h"
#include "ds/ds_grid.h"
#include "world/error_report.h"
#include "world/geometry.h"
#include "world/instance.h"
#include "assets/path.h"
#include "draw/primitives.h"

namespace {

std::vector<std::unique_ptr<CGrid>> s_grids;

// The search queue: a first-in first-out ring of cell indices, kept between searches. Its capacity
// is a power of two (4,096 at first, doubled when a push would fill it), so it holds capacity - 1.
struct CellQueue {
  std::vector<int32_t> buffer;
  uint32_t read = 0, write = 0, count = 0;

  void Reset() {
    if (buffer.empty()) buffer.resize(4096);
    read = write = count = 0;
  }
  void Push(int32_t cell) {
    uint32_t mask = uint32_t(buffer.size()) - 1;
    if (((write + 1) & mask) == read) {
      // Full: the waiting entries go in order to the start of a buffer twice the size.
      std::vector<int32_t> grown(buffer.size() * 2);
      for (uint32_t i = 0; i < count; i++) grown[i] = buffer[(read + i) & mask];
      buffer.swap(grown);
      read = 0;
      write = count;
      mask = uint32_t(buffer.size()) - 1;
    }
    buffer[write] = cell;
    write = (write + 1) & mask;
    count++;
  }
  int32_t Pop() {
    int32_t cell = buffer[read];
    read = (read + 1) & (uint32_t(buffer.size()) - 1);
    count--;
    return cell;
  }
};

CellQueue s_queue;
std::vector<int32_t> s_marked;  // every cell the search marked, to be put back to 0

CGrid* Grid(int32_t id) {
  if (id < 0 || id >= int32_t(s_grids.size())) return nullptr;
  return s_grids[size_t(id)].get();
}

bool Inside(const CGrid* g, int32_t column, int32_t row) {
  return column >= 0 && column < g->hcells && row >= 0 && row < g->vcells;
}

int32_t& Cell(CGrid* g, int32_t column, int32_t row) {
  return g->cells[size_t(int64_t(column) * g->vcells + row)];
}

// The columns and rows a rectangle touches, by integer division toward zero (so a rectangle ending
// less than a cell left of or above the grid still touches column or row 0).
bool Range(const CGrid* g, int64_t x1, int64_t y1, int64_t x2, int64_t y2, int32_t out[4]) {
  int64_t c0 = std::max<int64_t>(0, (std::min(x1, x2) - g->left) / g->cellWidth);
  int64_t c1 = std::min<int64_t>(g->hcells - 1, (std::max(x1, x2) - g->left) / g->cellWidth);
  int64_t r0 = std::max<int64_t>(0, (std::min(y1, y2) - g->top) / g->cellHeight);
  int64_t r1 = std::min<int64_t>(g->vcells - 1, (std::max(y1, y2) - g->top) / g->cellHeight);
  if (c0 > c1 || r0 > r1) return false;
  out[0] = int32_t(c0), out[1] = int32_t(c1), out[2] = int32_t(r0), out[3] = int32_t(r1);
  return true;
}

void SetRectangle(int32_t id, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t value) {
  CGrid* g = Grid(id);
  int32_t r[4];
  if (!g || !Range(g, x1, y1, x2, y2, r)) return;
  for (int32_t c = r[0]; c <= r[1]; c++)
    for (int32_t w = r[2]; w <= r[3]; w++) Cell(g, c, w) = value;
}

// The cell of a room point, or -1 when the point lies outside the grid.
int32_t CellAt(const CGrid* g, int32_t x, int32_t y) {
  int64_t dx = int64_t(x) - g->left, dy = int64_t(y) - g->top;
  if (dx < 0 || dy < 0 || dx >= int64_t(g->hcells) * g->cellWidth || dy >= int64_t(g->vcells) * g->cellHeight)
    return -1;
  return int32_t((dx / g->cellWidth) * g->vcells + dy / g->cellHeight);
}

// The breadth-first wave from start; true when it reached the goal. Marks stay in the grid.
bool Wave(CGrid* g, int32_t start, int32_t goal, bool diagonal) {
  int32_t* cells = g->cells.data();
  const int32_t V = g->vcells, H = g->hcells;
  s_queue.Reset();
  cells[start] = 1;
  s_marked.push_back(start);
  s_queue.Push(start);
  auto take = [&](int32_t cell, int32_t value) {
    cells[cell] = value;
    s_marked.push_back(cell);
    s_queue.Push(cell);
  };
  while (s_queue.count) {
    int32_t c = s_queue.Pop();
    if (c == goal) return true;
    int32_t x = c / V, y = c % V, v = cells[c] + 1;
    // Every neighbour is looked at before any is marked.
    bool l = x > 0 && cells[c - V] == 0, r = x < H - 1 && cells[c + V] == 0;
    bool u = y > 0 && cells[c - 1] == 0, d = y < V - 1 && cells[c + 1] == 0;
    bool ld = false, lu = false, rd = false, ru = false;
    if (diagonal) {
      ld = l && d && cells[c - V + 1] == 0;
      lu = l && u && cells[c - V - 1] == 0;
      rd = r && d && cells[c + V + 1] == 0;
      ru = r && u && cells[c + V - 1] == 0;
    }
    if (l) take(c - V, v);
    if (r) take(c + V, v);
    if (u) take(c - 1, v);
    if (d) take(c + 1, v);
    if (ld) take(c - V + 1, v);
    if (lu) take(c - V - 1, v);
    if (rd) take(c + V + 1, v);
    if (ru) take(c + V - 1, v);
  }
  return false;
}

// From the goal down the marks to the start: cell indices goal first. A diagonal step is taken only
// where neither cell beside it is forbidden, as in the wave, so the route never cuts a forbidden
// corner even where a mark one lower lies across one.
std::vector<int32_t> Backtrack(CGrid* g, int32_t start, int32_t goal, bool diagonal) {
  const int32_t* cells = g->cells.data();
  const int32_t V = g->vcells, H = g->hcells;
  std::vector<int32_t> out{goal};
  int32_t c = goal;
  while (c != start) {
    int32_t x = c / V, y = c % V, want = cells[c] - 1, next = -1;
    auto is = [&](int32_t nx, int32_t ny) {
      return nx >= 0 && nx < H && ny >= 0 && ny < V && cells[nx * V + ny] == want;
    };
    auto open = [&](int32_t nx, int32_t ny) { return cells[nx * V + ny] >= 0; };
    const int32_t straight[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
    for (const auto& n : straight)
      if (next < 0 && is(n[0], n[1])) next = n[0] * V + n[1];
    if (next < 0 && diagonal) {
      const int32_t diag[4][2] = {{x - 1, y + 1}, {x + 1, y + 1}, {x - 1, y - 1}, {x + 1, y - 1}};
      for (const auto& n : diag)
        if (next < 0 && is(n[0], n[1]) && open(n[0], y) && open(x, n[1])) next = n[0] * V + n[1];
    }
    if (next < 0) break;  // cannot happen: the cell that marked this one is such a neighbour
    out.push_back(next);
    c = next;
  }
  return out;
}

void ClearMarks(CGrid* g) {
  for (int32_t cell : s_marked)
    if (g->cells[size_t(cell)] > 0) g->cells[size_t(cell)] = 0;
  s_marked.clear();
}

}  // namespace

int32_t Motion_GridCreate(int32_t left, int32_t top, int32_t hcells, int32_t vcells, int32_t cellWidth,
                          int32_t cellHeight) {
  // A cell size below 1 would divide by zero in every lookup; a negative or huge count would make a
  // cell array that does not match the grid.
  if (cellWidth < 1 || cellHeight < 1 || hcells < 0 || vcells < 0 ||
      int64_t(hcells) * vcells > kGridMaxCells) {
    ReleaseConsole->Output("mp_grid_create :: a grid of %d x %d cells of %d x %d is not made\n", hcells,
                           vcells, cellWidth, cellHeight);
    return -1;
  }
  auto g = std::make_unique<CGrid>();
  g->left = left, g->top = top, g->hcells = hcells, g->vcells = vcells;
  g->cellWidth = cellWidth, g->cellHeight = cellHeight;
  g->cells.assign(size_t(int64_t(hcells) * vcells), 0);
  size_t slot = 0;
  while (slot < s_grids.size() && s_grids[slot]) slot++;
  if (slot == s_grids.size()) s_grids.emplace_back();
  s_grids[slot] = std::move(g);
  return int32_t(slot);
}

void Motion_GridDestroy(int32_t id) {
  if (Grid(id)) s_grids[size_t(id)].reset();
}

void Motion_GridClearAll(int32_t id) {
  if (CGrid* g = Grid(id)) std::fill(g->cells.begin(), g->cells.end(), 0);
}

void Motion_GridClearCell(int32_t id, int32_t column, int32_t row) {
  CGrid* g = Grid(id);
  if (g && Inside(g, column, row)) Cell(g, column, row) = 0;
}

void Motion_GridAddCell(int32_t id, int32_t column, int32_t row) {
  CGrid* g = Grid(id);
  if (g && Inside(g, column, row)) Cell(g, column, row) = -1;
}

int32_t Motion_GridGetCell(int32_t id, int32_t column, int32_t row) {
  CGrid* g = Grid(id);
  return g && Inside(g, column, row) ? Cell(g, column, row) : -1;
}

void Motion_GridClearRectangle(int32_t id, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  SetRectangle(id, x1, y1, x2, y2, 0);
}

void Motion_GridAddRectangle(int32_t id, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  SetRectangle(id, x1, y1, x2, y2, -1);
}

void Motion_GridAddInstances(int32_t id, CInstance* inst, bool precise) {
  CGrid* g = Grid(id);
  if (!g || !inst) return;
  Geometry_RefreshBox(inst);
  int32_t r[4];
  if (!Range(g, inst->bbox[0], inst->bbox[1], inst->bbox[2], inst->bbox[3], r)) return;
  for (int32_t c = r[0]; c <= r[1]; c++)
    for (int32_t w = r[2]; w <= r[3]; w++) {
      int32_t& cell = Cell(g, c, w);
      if (!precise) {
        cell = -1;
        continue;
      }
      if (cell < 0) continue;
      double x1 = double(g->left) + double(c) * g->cellWidth, y1 = double(g->top) + double(w) * g->cellHeight;
      double x2 = x1 + g->cellWidth - 1, y2 = y1 + g->cellHeight - 1;
      if (Instance_CollisionRectangle(inst, float(x1), float(y1), float(x2), float(y2), true)) cell = -1;
    }
}

std::vector<int32_t> Motion_GridSearch(CGrid* g, int32_t start, int32_t goal, bool diagonal) {
  std::vector<int32_t> route;
  if (!g || start < 0 || goal < 0 || start >= int32_t(g->cells.size()) || goal >= int32_t(g->cells.size()) ||
      g->cells[size_t(start)] < 0 || g->cells[size_t(goal)] < 0)
    return route;
  if (Wave(g, start, goal, diagonal)) {
    route = Backtrack(g, start, goal, diagonal);
    std::reverse(route.begin(), route.end());
  }
  ClearMarks(g);
  return route;
}

bool Motion_GridPath(int32_t id, int32_t path, int32_t sx, int32_t sy, int32_t gx, int32_t gy,
                     bool diagonal) {
  CPath* p = Path_Data(path);
  CGrid* g = Grid(id);
  if (!p || !g) return false;
  s_queue.Reset();
  int32_t start = CellAt(g, sx, sy), goal = CellAt(g, gx, gy);
  if (start < 0 || goal < 0 || g->cells[size_t(start)] < 0 || g->cells[size_t(goal)] < 0) return false;
  std::vector<int32_t> route = Motion_GridSearch(g, start, goal, diagonal);
  if (route.empty()) return false;
  std::vector<PathPoint> points;
  points.reserve(route.size() + 2);
  points.push_back({float(sx), float(sy), 100});
  for (size_t i = 1; i + 1 < route.size(); i++) {
    int64_t x = route[i] / g->vcells, y = route[i] % g->vcells;
    double cx = double(g->left) + double(x * g->cellWidth) + double(g->cellWidth / 2);
    double cy = double(g->top) + double(y * g->cellHeight) + double(g->cellHeight / 2);
    points.push_back({float(cx), float(cy), 100});
  }
  points.push_back({float(gx), float(gy), 100});
  p->Clear();
  p->SetKind(0);
  p->SetClosed(false);
  p->SetPoints(points.data(), int32_t(points.size()));
  return true;
}

void Motion_GridDraw(int32_t id) {
  CGrid* g = Grid(id);
  if (!g) return;
  for (int32_t x = 0; x < g->hcells; x++)
    for (int32_t y = 0; y < g->vcells; y++) {
      float x1 = float(double(g->left) + double(x) * g->cellWidth),
            y1 = float(double(g->top) + double(y) * g->cellHeight);
      float x2 = float(double(x1) + g->cellWidth), y2 = float(double(y1) + g->cellHeight);
      uint32_t c = Cell(g, x, y) < 0 ? 0x0000FFu : 0x008000u;
      GR_Draw_RectangleColour(x1, y1, x2, y2, c, c, c, c, false);
    }
}

void Motion_GridToDsGrid(int32_t id, int32_t dsGrid) {
  CGrid* g = Grid(id);
  CDS_Grid* d = DsGridGet(dsGrid);
  if (!g || !d) {
    Error_Report("Invalid source or destination grid", false);
    return;
  }
  if (g->hcells != d->Width() || g->vcells != d->Height()) {
    Error_Report("Error, grid sizes do not match (mp_grid_to_ds_grid) ", false);
    return;
  }
  for (int32_t y = 0; y < g->vcells; y++)
    for (int32_t x = 0; x < g->hcells; x++) {
      RValue v;
      ValueMakeReal(&v, Cell(g, x, y) < 0 ? -1 : 0);
      d->SetCell(x, y, &v);
    }
}

void Motion_GridFreeAll() {
  s_grids.clear();
  s_grids.shrink_to_fit();
}

const CGrid* Motion_GridGet(int32_t id) { return Grid(id); }

int32_t Motion_GridQueueCapacity() { return int32_t(s_queue.buffer.size()); }
