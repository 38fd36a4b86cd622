/*
 * Turns a level's text into a Level and back, plays the puzzle on it move by move, and checks that
 * an authored level can become a room. ParseLevel accepts anything well formed, and Validate then
 * judges whether the result is playable and dressed as the tables below demand. StartState derives
 * a State from a Level, and Step changes only that State, so one Level can serve many replays.
 * Movement, player two's spawning and the closed-room check go through Neighbour, which handles
 * the grid's edges and the exit above column 8.
 */
#include "level.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include "room_tiles.h"

namespace level {
namespace {

// What each level room shows besides the puzzle: sun rays and rain (position, or empty for none) and
// the set of scenery objects placed in it.
struct RoomDressing {
  int number;
  // Both positions are compared with the level's text character by character in Validate, so they
  // must be written as two numbers with a single space between.
  const char* rays;
  const char* rain;
  // Object names separated by spaces, which Words splits. Interior obstacles are listed here too,
  // although a level's text must not name them.
  const char* scenery;
};
// Looked up by position, number - 1, and not by the number in the row, so the rows must stay in
// level order without gaps.
const RoomDressing kDressing[100] = {
    {1, "0 0", "", ""},
    {2, "0 0", "", "oMoitaInterna"},
    {3, "0 0", "", ""},
    {4, "0 0", "", "oMoitaInterna"},
    {5, "0 0", "", "oMoitaInterna"},
    {6, "0 0", "", "oMoitaInterna"},
    {7, "0 0", "", "oMoitaInterna"},
    {8, "0 0", "", "oMoitaInterna"},
    {9, "0 0", "", "oMoitaInterna"},
    {10, "", "0 0", "oMoitaInterna"},
    {11, "0 0", "", "oMoitaInterna"},
    {12, "0 0", "", "oMoitaInterna"},
    {13, "0 0", "", "oMoitaInterna"},
    {14, "0 0", "", "oMoitaInterna"},
    {15, "0 0", "", "oMoitaInterna"},
    {16, "0 0", "", "oMoitaInterna"},
    {17, "0 0", "", "oMoitaInterna"},
    {18, "0 0", "", "oMoitaInterna"},
    {19, "0 0", "", "oMoitaInterna"},
    {20, "", "0 0", "oMoitaInterna"},
    {21, "0 0", "", "oObstaculoInterno"},
    {22, "0 0", "", "oObstaculoInterno"},
    {23, "", "0 0", "oObstaculoInterno"},
    {24, "0 0", "", "oObstaculoInterno"},
    {25, "0 0", "", "oObstaculoInterno"},
    {26, "0 0", "", "oObstaculoInterno"},
    {27, "", "0 0", "oObstaculoInterno"},
    {28, "0 0", "", "oObstaculoInterno"},
    {29, "0 0", "", "oObstaculoInterno"},
    {30, "", "0 0", "oObstaculoInterno"},
    {31, "0 0", "", "oObstaculoInterno oCamelo oCamelo2"},
    {32, "0 0", "", "oObstaculoInterno oCamelo oCamelo2"},
    {33, "0 0", "", "oObstaculoInterno oCamelo oCamelo2"},
    {34, "-468 -52", "0 0", "oCamelo"},
    {35, "0 0", "", "oObstaculoInterno oCamelo oCamelo2"},
    {36, "0 0", "", "oObstaculoInterno oCamelo"},
    {37, "0 0", "", "oObstaculoInterno oCamelo"},
    {38, "0 0", "", "oObstaculoInterno oCamelo oCamelo2"},
    {39, "0 0", "", "oObstaculoInterno oCamelo oCamelo2"},
    {40, "", "0 0", "oObstaculoInterno oCamelo oCamelo2"},
    {41, "0 0", "", ""},
    {42, "0 0", "", ""},
    {43, "0 0", "", "oObstaculoInterno2"},
    {44, "52 0", "", "oObstaculoInterno2"},
    {45, "0 0", "", "oObstaculoInterno2"},
    {46, "0 0", "", "oObstaculoInterno2"},
    {47, "0 0", "", "oObstaculoInterno2"},
    {48, "0 0", "", "oObstaculoInterno2"},
    {49, "0 0", "", "oObstaculoInterno2"},
    {50, "0 0", "", "oObstaculoInterno2"},
    {51, "0 0", "", "oObstaculoInterno2"},
    {52, "0 0", "", "oObstaculoInterno2"},
    {53, "0 0", "", "oObstaculoInterno2"},
    {54, "0 0", "", "oObstaculoInterno2"},
    {55, "0 0", "", "oObstaculoInterno2"},
    {56, "0 0", "", "oObstaculoInterno2"},
    {57, "0 0", "", "oObstaculoInterno2"},
    {58, "0 0", "", "oObstaculoInterno2"},
    {59, "0 0", "", "oObstaculoInterno2"},
    {60, "0 0", "", "oObstaculoInterno2"},
    {61, "0 0", "", "oNuvemMundo4"},
    {62, "0 0", "", "oNuvemMundo4"},
    {63, "0 0", "", "oNuvemMundo4"},
    {64, "0 0", "", "oNuvemMundo4"},
    {65, "0 0", "", "oNuvemMundo4 oCachorrinho"},
    {66, "0 0", "", "oNuvemMundo4"},
    {67, "0 0", "", "oNuvemMundo4"},
    {68, "0 0", "", "oNuvemMundo4"},
    {69, "0 0", "", "oNuvemMundo4"},
    {70, "0 0", "", "oNuvemMundo4"},
    {71, "", "0 0", "oNuvemMundo4Chuva"},
    {72, "", "0 0", "oNuvemMundo4Chuva oCorujinha"},
    {73, "", "0 0", "oNuvemMundo4Chuva"},
    {74, "", "0 0", "oNuvemMundo4Chuva oCachorrinho oCorujinha"},
    {75, "", "0 0", "oNuvemMundo4Chuva oCorujinha"},
    {76, "", "0 0", "oNuvemMundo4Chuva oCorujinha"},
    {77, "", "0 0", "oNuvemMundo4Chuva"},
    {78, "", "0 0", "oNuvemMundo4Chuva"},
    {79, "", "0 0", "oNuvemMundo4Chuva"},
    {80, "", "0 0", "oNuvemMundo4Chuva"},
    {81, "0 0", "", "oAnimaAgua oAnimaOndinhas oNuvemMundo5 oArvorezinha1 oObstaculoInterno1Mundo5"},
    {82, "0 0", "", "oAnimaAgua oAnimaOndinhas oNuvemMundo5 oArvorezinha1 oObstaculoInterno1Mundo5"},
    {83, "0 0", "", "oNuvemMundo5 oArvorezinha1 oObstaculoInterno1Mundo5"},
    {84, "0 0", "", "oAnimaAgua oAnimaOndinhas oNuvemMundo5 oArvorezinha1 oObstaculoInterno1Mundo5"},
    {85, "0 0", "", "oNuvemMundo5 oArvorezinha1 oObstaculoInterno1Mundo5"},
    {86, "0 0", "", "oAnimaAgua oAnimaOndinhas oNuvemMundo5 oArvorezinha1 oObstaculoInterno1Mundo5"},
    {87, "0 0", "", "oAnimaAgua oAnimaOndinhas oNuvemMundo5 oArvorezinha1 oObstaculoInterno1Mundo5"},
    {88, "0 0", "", "oNuvemMundo5 oArvorezinha1 oObstaculoInterno1Mundo5"},
    {89, "0 0", "", "oNuvemMundo5Chuva oArvorezinha1 oObstaculoInterno1Mundo5"},
    {90, "", "0 0", "oNuvemMundo5Chuva oArvorezinha1 oObstaculoInterno1Mundo5"},
    {91, "0 0", "",
     "oNuvemMundo5 oArvorezinha1 oObstaculoInterno1Mundo5 oObstaculoInterno2Mundo5 oArvorezinha2"},
    {92, "0 0", "",
     "oAnimaAgua oAnimaOndinhas oNuvemMundo5 oArvorezinha1 oObstaculoInterno1Mundo5 oObstaculoInterno2Mundo5 "
     "oArvorezinha2"},
    {93, "0 0", "",
     "oAnimaAgua oAnimaOndinhas oNuvemMundo5 oArvorezinha1 oObstaculoInterno1Mundo5 oObstaculoInterno2Mundo5 "
     "oArvorezinha2"},
    {94, "0 0", "",
     "oAnimaAgua oNuvemMundo5 oArvorezinha1 oObstaculoInterno1Mundo5 oObstaculoInterno2Mundo5 oArvorezinha2"},
    {95, "0 0", "",
     "oNuvemMundo5 oArvorezinha1 oObstaculoInterno1Mundo5 oObstaculoInterno2Mundo5 oArvorezinha2"},
    {96, "0 0", "",
     "oNuvemMundo5 oArvorezinha1 oObstaculoInterno1Mundo5 oObstaculoInterno2Mundo5 oArvorezinha2"},
    {97, "0 0", "", "oNuvemMundo5Chuva oArvorezinha1 oObstaculoInterno1Mundo5 oObstaculoInterno2Mundo5"},
    {98, "", "0 0",
     "oAnimaAgua oAnimaOndinhas oNuvemMundo5Chuva oObstaculoInterno1Mundo5 oObstaculoInterno2Mundo5"},
    {99, "", "0 0",
     "oAnimaAgua oNuvemMundo5Chuva oArvorezinha1 oObstaculoInterno1Mundo5 oObstaculoInterno2Mundo5 "
     "oArvorezinha2"},
    {100, "0 0", "", "oNuvemMundo5 oArvorezinha1 oObstaculoInterno2Mundo5 oArvorezinha2"},
};

// Props: size in pixels and origin, and whether they stand on the grid. Clouds drift across the
// room, drawn see-through.
struct PropShape {
  // The name is the key that FindShape compares, and it must match the scenery names above
  // exactly, including case.
  const char* object;
  // The origin is the point of the picture that lies on the prop's position: with originY 52, a
  // prop at y 104 has its top at 52.
  int width, height, originX, originY;
  // True gives the prop a footprint that must lie on walls; false sends it to the DriftHidesBoard
  // check instead.
  bool standsOnGrid;
  double opacity = 1;  // the most opaque pixel of the picture
};
// An object missing here is refused by ParseLevel and reported by Validate, so new scenery needs a
// row in this table as well as in kDressing.
const PropShape kPropShapes[] = {
    {"oMoitaInterna", 52, 104, 0, 52, true},
    {"oObstaculoInterno", 52, 104, 0, 52, true},
    {"oObstaculoInterno2", 52, 104, 0, 52, true},
    {"oObstaculoInterno1Mundo5", 52, 104, 0, 52, true},
    {"oObstaculoInterno2Mundo5", 52, 104, 0, 52, true},
    {"oCamelo", 156, 104, 0, 0, true},
    {"oCamelo2", 156, 104, 0, 0, true},
    {"oCachorrinho", 208, 160, 0, 0, true},
    {"oCorujinha", 208, 159, 0, 0, true},
    {"oArvorezinha1", 104, 139, 0, 0, true},
    {"oArvorezinha2", 104, 139, 0, 0, true},
    {"oAnimaAgua", 52, 52, 0, 0, true},
    {"oAnimaOndinhas", 52, 52, 0, 0, true},
    {"oNuvemMundo4", 279, 187, 139, 93, false, kCloudOpacity},
    {"oNuvemMundo4Chuva", 279, 187, 139, 93, false, kCloudOpacity},
    {"oNuvemMundo5", 203, 108, 101, 54, false, kCloudOpacity},
    {"oNuvemMundo5Chuva", 211, 116, 105, 58, false, kCloudOpacity},
};

// Returns a pointer into the constant table, so the caller owns nothing; null means the object is
// unknown.
const PropShape* FindShape(const std::string& object) {
  for (const PropShape& s : kPropShapes)
    if (object == s.object) return &s;
  return nullptr;
}

bool IsInteriorObstacle(const std::string& object) {
  return object == "oMoitaInterna" || object == "oObstaculoInterno" || object == "oObstaculoInterno2" ||
         object == "oObstaculoInterno1Mundo5" || object == "oObstaculoInterno2Mundo5";
}

// Division rounded down for a positive b, where plain division would round towards zero. With b
// 52, -1 gives -(52 / 52) = -1 and -53 gives -(104 / 52) = -2.
int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// The play area: the cells inside the border walls.
bool InPlayArea(int col, int row) { return col >= 1 && col <= 15 && row >= 1 && row <= 8; }

std::vector<std::string> Words(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> out;
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

bool ParseInt(const std::string& s, int* out) {
  // Needed because strtol on an empty string stops at the terminator, which would pass the test
  // below as the number 0.
  if (s.empty()) return false;
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  // Trailing characters such as the x in 12x leave end short of the terminator. The range test
  // comes before the narrowing to int and also catches overflow, for which strtol returns the
  // limits of long.
  if (*end != 0 || v < -100000 || v > 100000) return false;
  *out = static_cast<int>(v);
  return true;
}

}  // namespace

int Neighbour(int cell, int dir) {
  // The exit's index 170 would otherwise be read as column 0, row 10. Nothing leads back from the
  // exit.
  if (cell == kExitCell) return kNoCell;
  int c = ColOf(cell) + kDirCol[dir], r = RowOf(cell) + kDirRow[dir];
  // Must come before the bounds test, which would reject row -1. Cell 8 going up gives the exit,
  // while cell 7 going up gives kNoCell.
  if (r == -1 && c == kExitCol) return kExitCell;
  // Testing the column separately stops wrapping: cell 16 going right has column 17 and is
  // refused, although 17 is a valid cell index.
  if (c < 0 || c >= kCols || r < 0 || r >= kRows) return kNoCell;
  return CellOf(c, r);
}

bool DriftHidesBoard(const Level& lv, const Prop& p, double opacity) {
  const PropShape* s = FindShape(p.object);
  if (!s || s->standsOnGrid || opacity <= kSeeThroughOpacity) return false;
  // Only the vertical band matters, as the prop crosses every column. A picture 108 high with
  // originY 54 at y 54 spans 0 to 108: rows 0 and 1 are tested, and row 2 is skipped because just
  // 4 pixels reach into it.
  const int top = p.y - s->originY, bottom = top + s->height;
  for (int row = 0; row < kRows; ++row) {
    // The overlap is zero or negative for rows the band misses, so this one test skips them
    // together with the slivers.
    if (std::min(bottom, (row + 1) * kCellSize) - std::max(top, row * kCellSize) <= kPropSliver) continue;
    for (int col = 0; col < kCols; ++col)
      if (!lv.wall[CellOf(col, row)]) return true;
  }
  return false;
}

std::vector<int> PropFootprint(const Prop& p) {
  std::vector<int> cells;
  const PropShape* s = FindShape(p.object);
  // Unknown objects and drifting props both give an empty list, so a caller that must tell them
  // apart has to ask FindShape, as Validate does.
  if (!s || !s->standsOnGrid) return cells;
  // A mirrored prop extends to the left of its position.
  int left = p.scaleX < 0 ? p.x + s->originX - s->width : p.x - s->originX, top = p.y - s->originY;
  int height = s->height;
  // The origin of these pictures lies one cell below their top, so the position is the top of the
  // standing cell: y 104 gives top 52, which is moved back to 104, row 2.
  if (IsInteriorObstacle(p.object)) {
    // Only the standing cell: the picture's upper half is drawn no further than a sliver above it.
    top += kCellSize;
    height = kCellSize;
  }
  // A cell counts when the picture's rectangle reaches more than a sliver into it both ways.
  auto overlap = [](int a0, int a1, int b0, int b1) { return std::min(a1, b1) - std::max(a0, b0); };
  // FloorDiv lets the scan start at the right cell for a prop that begins left of or above the
  // room. A camel 156 wide at x 156 covers columns 3 to 5; mirrored, its left edge is 0 and it
  // covers columns 0 to 2.
  for (int row = FloorDiv(top, kCellSize); row * kCellSize < top + height; ++row)
    for (int col = FloorDiv(left, kCellSize); col * kCellSize < left + s->width; ++col) {
      // Must come before the cell index is formed, since CellOf would turn an outside column into
      // a cell of a neighbouring row.
      if (col < 0 || col >= kCols || row < 0 || row >= kRows) continue;
      if (overlap(left, left + s->width, col * kCellSize, (col + 1) * kCellSize) <= kPropSliver) continue;
      // A picture 160 high placed at y 0 reaches 4 pixels into row 3, so it counts for rows 0 to 2
      // only.
      if (overlap(top, top + height, row * kCellSize, (row + 1) * kCellSize) <= kPropSliver) continue;
      cells.push_back(CellOf(col, row));
    }
  return cells;
}

// Marks the cells under listed props, then scans the grid row by row, so the result is in
// ascending cell order.
std::vector<int> InteriorObstacleCells(const Level& lv) {
  std::vector<int> out;
  if (InteriorObstaclesOf(lv.number).empty()) return out;
  std::vector<bool> covered(kCells, false);
  for (const Prop& p : lv.props)
    for (int cell : PropFootprint(p)) covered[cell] = true;
  // Holds each wall that could carry an obstacle, whatever its neighbours, for the fallback at the
  // end.
  std::vector<int> any;
  for (int c = 0; c < kCells; ++c) {
    int col = ColOf(c), row = RowOf(c);
    if (!lv.wall[c] || covered[c] || !InPlayArea(col, row)) continue;
    // The walls in columns 7 to 9 down to the gate's row frame the way out and are kept free of
    // obstacles.
    if (col >= kExitCol - 1 && col <= kExitCol + 1 && row <= RowOf(lv.gate)) continue;  // the gate's sides
    any.push_back(c);
    int walls = 0;
    for (int d = 0; d < 4; ++d) {
      int t = Neighbour(c, d);
      // The upper bound keeps the exit's index, one past the last cell, from being used on the
      // wall array. Border walls count as neighbours too.
      walls += t >= 0 && t < kCells && lv.wall[t];
    }
    if (walls <= 1) out.push_back(c);
  }
  // When every candidate has two or more walls beside it, the first one is used, so this path
  // yields a single cell.
  if (out.empty() && !any.empty()) out.push_back(any.front());
  return out;
}

// Each world has twenty levels: 20 gives 19 / 20 + 1 = 1 and 21 gives 20 / 20 + 1 = 2. Numbers
// outside the range fall to the nearest world.
int WorldOf(int number) { return number < 1 ? 1 : number > 100 ? 5 : (number - 1) / 20 + 1; }

// Clamps the world to 1-5 before indexing; the returned string is static and must not be freed.
const char* WorldName(int world) {
  static const char* const kNames[5] = {"Grass land", "Sand land", "Candy land", "Patch land", "Pixel land"};
  return kNames[(world < 1 ? 1 : world > 5 ? 5 : world) - 1];
}

// Level 1 is the exception in its world: it uses pair 2, like levels 21 and up, while 2 to 20 use
// pair 1.
int GoalPairOf(int number) { return number >= 2 && number <= 20 ? 1 : 2; }

// Keeps the order of the scenery list. Level 92 gives two names and level 1 gives none, as does a
// number outside 1-100.
std::vector<std::string> InteriorObstaclesOf(int number) {
  std::vector<std::string> out;
  if (number < 1 || number > 100) return out;
  for (const std::string& w : Words(kDressing[number - 1].scenery))
    if (IsInteriorObstacle(w)) out.push_back(w);
  return out;
}

// A null output pointer skips that value, and a number out of range leaves the outputs untouched.
bool DressingOf(int number, std::string* rays, std::string* rain, std::vector<std::string>* scenery) {
  if (number < 1 || number > 100) return false;
  const RoomDressing& d = kDressing[number - 1];
  if (rays) *rays = d.rays;
  if (rain) *rain = d.rain;
  if (scenery) *scenery = Words(d.scenery);
  return true;
}

std::string FormatGrid(const Level& lv) {
  std::string out;
  std::vector<bool> heap(kCells, false);
  // Heaps are turned into a lookup by cell, and indices off the grid are dropped so that they
  // cannot write outside it.
  for (int h : lv.heaps)
    if (h >= 0 && h < kCells) heap[h] = true;
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kCols; ++c) {
      int cell = CellOf(c, r);
      // One character per cell, so the order of the tests decides what shows: a wall hides a goal
      // or heap beneath it, and the gate hides a goal. Only the player and heaps have a second
      // sign for standing on a goal.
      char ch = '.';
      if (lv.wall[cell])
        ch = '#';
      else if (cell == lv.gate)
        ch = 'G';
      else if (cell == lv.player)
        ch = lv.goal[cell] ? '+' : '@';
      else if (heap[cell])
        ch = lv.goal[cell] ? '*' : '$';
      else if (lv.goal[cell])
        ch = 'o';
      out += ch;
    }
    out += '\n';
  }
  return out;
}

std::string FormatLevel(const Level& lv) {
  std::string out;
  char line[160];
  std::snprintf(line, sizeof line, "# Level %d, world %d (%s)\nlevel: %d\n", lv.number, WorldOf(lv.number),
                WorldName(WorldOf(lv.number)), lv.number);
  out += line;
  // An empty value leaves the whole line out, because ParseLevel insists on two numbers after the
  // key.
  if (!lv.sunRays.empty()) out += "rays: " + lv.sunRays + "\n";
  if (!lv.rain.empty()) out += "rain: " + lv.rain + "\n";
  for (const Prop& p : lv.props) {
    // Only the sign of scaleX survives the text form: any negative value is written as mirrored
    // and read back as -1.
    std::snprintf(line, sizeof line, "prop: %s %d %d%s\n", p.object.c_str(), p.x, p.y,
                  p.scaleX < 0 ? " mirrored" : "");
    out += line;
  }
  // The grid has to come last, since ParseLevel takes every line after this key as part of it.
  out += "grid:\n";
  out += FormatGrid(lv);
  return out;
}

// Reads key lines until the grid line, then the rows. Everything is gathered in a local Level and
// copied at the end, so a failure leaves *out as it was. A missing player or gate is not an error
// here; Validate reports it.
bool ParseLevel(const std::string& text, Level* out, std::string* error) {
  Level lv;
  // A new Level already has its gate at column 8, row 1. Without clearing it, the first G in the
  // grid would count as a second gate.
  lv.gate = kNoCell;
  std::istringstream in(text);
  std::string line;
  // gridRow is -1 while key lines are read, and afterwards it is the index of the next grid row.
  int lineNo = 0, gridRow = -1;
  auto fail = [&](const std::string& why) {
    if (error) *error = "line " + std::to_string(lineNo) + ": " + why;
    return false;
  };
  bool haveNumber = false;
  while (std::getline(in, line)) {
    ++lineNo;
    // getline leaves the carriage return of a Windows line ending, which would make a grid row 18
    // characters long.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Tested before the comment rule below, because a grid row normally starts with '#' as a wall.
    if (gridRow >= 0) {
      if (gridRow >= kRows) {
        // Blank lines may follow the grid, but a comment may not: here '#' is ordinary text.
        if (Words(line).empty()) continue;
        return fail("text after the grid's ten rows");
      }
      // Also makes reading line[c] below valid for all 17 columns. A blank line inside the grid
      // fails here.
      if (static_cast<int>(line.size()) != kCols) return fail("a grid row must have 17 cells");
      for (int c = 0; c < kCols; ++c) {
        int cell = CellOf(c, gridRow);
        switch (line[c]) {
          case '#': lv.wall[cell] = true; break;
          case '.': break;
          case 'o': lv.goal[cell] = true; break;
          case '$': lv.heaps.push_back(cell); break;
          case '*':
            lv.heaps.push_back(cell);
            lv.goal[cell] = true;
            break;
          // Marks the goal and then shares the player's case, so '+' is subject to the same limit
          // of one player.
          case '+': lv.goal[cell] = true; [[fallthrough]];
          case '@':
            if (lv.player != kNoCell) return fail("more than one player one");
            lv.player = cell;
            break;
          case 'G':
            if (lv.gate != kNoCell) return fail("more than one gate");
            lv.gate = cell;
            break;
          default: return fail(std::string("unknown cell '") + line[c] + "'");
        }
      }
      ++gridRow;
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    size_t colon = line.find(':');
    if (colon == std::string::npos) return fail("expected 'key: value'");
    std::string key = line.substr(0, colon);
    std::vector<std::string> v = Words(line.substr(colon + 1));
    if (key == "grid") {
      if (!v.empty()) return fail("the grid starts on the next line");
      gridRow = 0;
    } else if (key == "level") {
      if (v.size() != 1 || !ParseInt(v[0], &lv.number) || lv.number < 1 || lv.number > 100)
        return fail("level number must be 1-100");
      haveNumber = true;
    } else if (key == "rays" || key == "rain") {
      int x, y;
      // The value is rebuilt from its words with one space, so extra spacing in the file does not
      // upset the exact comparison in Validate.
      if (v.size() != 2 || !ParseInt(v[0], &x) || !ParseInt(v[1], &y)) return fail(key + " takes x y");
      (key == "rays" ? lv.sunRays : lv.rain) = v[0] + " " + v[1];
    } else if (key == "prop") {
      Prop p;
      if (v.size() < 3 || v.size() > 4 || !ParseInt(v[1], &p.x) || !ParseInt(v[2], &p.y))
        return fail("prop takes an object, x, y and optionally 'mirrored'");
      if (!FindShape(v[0])) return fail("unknown prop " + v[0]);
      if (v.size() == 4) {
        if (v[3] != "mirrored") return fail("unknown prop flag " + v[3]);
        p.scaleX = -1;
      }
      p.object = v[0];
      lv.props.push_back(p);
    } else {
      return fail("unknown key '" + key + "'");
    }
  }
  if (!haveNumber) return fail("no level number");
  // Also catches a file with no grid line at all, where gridRow is still -1.
  if (gridRow < kRows) return fail("the grid needs ten rows");
  std::sort(lv.heaps.begin(), lv.heaps.end());
  *out = lv;
  return true;
}

// Counts heaps that stand on goals, which relies on valid cells and no two heaps sharing one.
// Spare heaps do no harm: with 3 goals and 4 heaps, 3 of them on goals, the result is true. A
// level without goals is never covered.
bool AllGoalsCovered(const Level& lv, const std::vector<int>& heaps) {
  int covered = 0, goals = 0;
  for (int c = 0; c < kCells; ++c) goals += lv.goal[c];
  for (int h : heaps) covered += lv.goal[h];
  return goals > 0 && covered == goals;
}

// Needs lv.player to be a grid cell. It looks at the heaps as placed in the level, so it answers
// for the start and not for a game in progress.
int SpawnPlayerTwo(const Level& lv) {
  static const int kOrder[4] = {kRight, kLeft, kDown, kUp};
  for (int d : kOrder) {
    int t = Neighbour(lv.player, d);
    // The exit is ruled out before the wall lookup because its index lies outside that array. The
    // gate's cell is refused whether or not the gate would start open.
    if (t == kNoCell || t == kExitCell || lv.wall[t] || t == lv.gate) continue;
    if (std::find(lv.heaps.begin(), lv.heaps.end(), t) != lv.heaps.end()) continue;
    return t;
  }
  return kNoCell;
}

State StartState(const Level& lv, bool twoPlayers) {
  State s;
  s.heaps = lv.heaps;
  std::sort(s.heaps.begin(), s.heaps.end());
  s.p1 = lv.player;
  s.p2 = twoPlayers ? SpawnPlayerTwo(lv) : kNoCell;
  // Computed rather than assumed shut, so a level whose goals are all covered from the start
  // begins with an open gate.
  s.gateOpen = AllGoalsCovered(lv, s.heaps);
  return s;
}

// Makes every test before the first write, which is how a refused move leaves the state unchanged.
bool Step(const Level& lv, State* s, int who, int dir) {
  if (s->passed) return false;
  // A reference, so the assignment to me near the end moves the player inside the state.
  int& me = who == 1 ? s->p1 : s->p2;
  int other = who == 1 ? s->p2 : s->p1;
  if (me == kNoCell) return false;
  // The exit is excluded before the wall lookup, since it has no entry there. The gate's cell
  // blocks players and heaps alike until the gate opens.
  auto blocked = [&](int cell) {
    return cell == kNoCell || (cell != kExitCell && lv.wall[cell]) || (cell == lv.gate && !s->gateOpen);
  };
  int t = Neighbour(me, dir);
  if (blocked(t) || t == other) return false;
  auto heapAt = std::find(s->heaps.begin(), s->heaps.end(), t);
  if (heapAt != s->heaps.end()) {
    // Once the gate is open, heaps act as walls for the players.
    if (s->gateOpen) return false;
    int b = Neighbour(t, dir);
    // The cell behind the heap must be free of walls, players and the shut gate, and a heap cannot
    // leave through the exit.
    if (blocked(b) || b == kExitCell || b == other || b == s->p1 || b == s->p2) return false;
    if (std::find(s->heaps.begin(), s->heaps.end(), b) != s->heaps.end()) return false;
    *heapAt = b;
    // Keeps the list sorted, as State promises. Pushing 71 down in {71, 75} gives {88, 75}, which
    // has to become {75, 88}.
    std::sort(s->heaps.begin(), s->heaps.end());
  }
  me = t;
  if (t == kExitCell) s->passed = true;
  // Checked after each accepted move while the gate is shut. The flag is never cleared, so an open
  // gate stays open.
  if (!s->gateOpen && AllGoalsCovered(lv, s->heaps)) s->gateOpen = true;
  return true;
}

// Moves are counted from 1 in the messages. An empty list returns false, since the start state has
// not passed.
bool Replay(const Level& lv, bool twoPlayers, const std::string& moves, std::string* error) {
  State s = StartState(lv, twoPlayers);
  for (size_t i = 0; i < moves.size(); ++i) {
    char ch = moves[i];
    int dir = DirOfMove(ch);
    if (dir < 0) {
      if (error) *error = "move " + std::to_string(i + 1) + ": unknown move '" + ch + "'";
      return false;
    }
    // The case of the letter picks the player; without a second player, an upper-case move is
    // refused by Step.
    int who = (ch >= 'A' && ch <= 'Z') ? 2 : 1;
    // A move left over after the exit was reached is refused, so a list passes only if its last
    // move is the one that enters the exit.
    if (s.passed || !Step(lv, &s, who, dir)) {
      if (error) *error = "move " + std::to_string(i + 1) + " ('" + ch + "') is refused";
      return false;
    }
  }
  if (!s.passed && error) *error = "the moves end before the exit";
  return s.passed;
}

// Collects every problem instead of stopping at the first, so the later checks must themselves
// guard against a missing player or gate.
std::vector<std::string> Validate(const Level& lv) {
  std::vector<std::string> errors;
  auto err = [&](const std::string& e) { errors.push_back(e); };
  if (lv.number < 1 || lv.number > 100) err("level number outside 1-100");
  if (lv.player == kNoCell) err("no player one");
  // Cells 25 and 42, the two places where a gate may stand.
  int upperGate = CellOf(kExitCol, 1), lowerGate = CellOf(kExitCol, 2);
  if (lv.gate != upperGate && lv.gate != lowerGate) err("the gate must stand at column 8, row 1 or 2");
  int goals = 0;
  for (int c = 0; c < kCells; ++c) goals += lv.goal[c];
  if (goals == 0) err("no goal");
  if (static_cast<int>(lv.heaps.size()) != goals) err("heaps and goals differ in number");
  if (goals > 0 && AllGoalsCovered(lv, lv.heaps)) err("every goal is covered at the start");
  for (int h : lv.heaps) {
    int c = ColOf(h), r = RowOf(h);
    if (c < 2 || c > 14 || r < 1 || r > 7) err("a heap stands outside columns 2-14, rows 1-7");
  }
  for (int c = 0; c < kCells; ++c) {
    if (lv.goal[c] && (lv.wall[c] || c == lv.gate)) err("a goal under a wall or the gate");
  }
  // The cells between the gate and the exit are open, the gate itself is not a wall.
  if (lv.wall[CellOf(kExitCol, 0)]) err("the cell below the exit must be free");
  if (lv.gate == lowerGate && lv.wall[upperGate])
    err("the cell between the lower gate and the exit must be free");
  if (lv.gate != kNoCell && lv.wall[lv.gate]) err("a wall under the gate");
  // Closed room: with the gate shut nothing outside the play area and nothing beyond the gate is reachable.
  if (lv.player != kNoCell && lv.gate != kNoCell) {
    // One entry more than the grid has cells, so that the exit's index is valid too.
    std::vector<bool> seen(kCells + 1, false);
    std::vector<int> work{lv.player};
    seen[lv.player] = true;
    bool leaks = false;
    while (!work.empty()) {
      int cell = work.back();
      work.pop_back();
      // A cell outside the play area is a leak in itself and is not explored further.
      if (cell == kExitCell || !InPlayArea(ColOf(cell), RowOf(cell))) {
        leaks = true;
        continue;
      }
      for (int d = 0; d < 4; ++d) {
        int t = Neighbour(cell, d);
        if (t == kNoCell) {
          leaks = true;
          continue;
        }
        if (t == kExitCell) {
          if (!seen[t]) leaks = true;
          continue;
        }
        // Heaps do not stop this walk, because they can be pushed aside; only walls and the shut
        // gate close the room.
        if (seen[t] || lv.wall[t] || t == lv.gate) continue;
        // Marked when queued rather than when visited, so no cell enters the work list twice.
        seen[t] = true;
        work.push_back(t);
      }
    }
    if (leaks) err("the room is open while the gate is shut");
  }
  for (int c = 0; c < kCells; ++c) {
    // Unlike the walk above, this also finds free cells that nobody can reach. The cell below the
    // exit is exempt because it has to be free.
    if (!lv.wall[c] && !InPlayArea(ColOf(c), RowOf(c)) && c != CellOf(kExitCol, 0) && c != lv.gate)
      err("a free cell outside the play area at column " + std::to_string(ColOf(c)) + ", row " +
          std::to_string(RowOf(c)));
  }
  // Props stand on walls: the cells their pictures cover are never cells a player walks on.
  for (const Prop& p : lv.props) {
    const PropShape* s = FindShape(p.object);
    if (!s) {
      err("unknown prop " + p.object);
      continue;
    }
    if (!s->standsOnGrid) {
      // At the opacity of 0.4 that the table gives clouds, this passes at any height; it starts to
      // matter for a prop above 0.5.
      if (DriftHidesBoard(lv, p, s->opacity))
        err(p.object + " at (" + std::to_string(p.x) + ", " + std::to_string(p.y) +
            ") drifts over the board and hides it");
      continue;
    }
    // The remainder is also nonzero for negative positions off the grid, while -468, which is -9 *
    // 52, passes.
    if (p.x % kCellSize || p.y % kCellSize) err(p.object + " stands off the grid");
    for (int cell : PropFootprint(p))
      if (!lv.wall[cell])
        err(p.object + " at (" + std::to_string(p.x) + ", " + std::to_string(p.y) + ") covers a free cell");
  }
  // The gate stands in a wall, so it reads as the way out: walls on both sides of it (and of the
  // cell between the lower gate and the exit).
  if (lv.gate == upperGate || lv.gate == lowerGate)
    for (int r = 0; r <= RowOf(lv.gate); ++r)
      if (!lv.wall[CellOf(kExitCol - 1, r)] || !lv.wall[CellOf(kExitCol + 1, r)])
        err("the gate and the way up to the exit need walls on both sides");
  // The room draws every wall cell itself (the wall object is invisible): a wall tile on each.
  {
    std::vector<bool> drawn(kCells, false);
    for (const PlacedTile& t : RoomTiles(lv)) {
      // Turns the tile's place in the source picture into a running index, row by row. Only
      // indices below kWallTiles, at the cell depth and aligned to a cell, count as drawing a
      // wall.
      int slot = (t.source.top / kTileSlot) * kTileColumns + t.source.left / kTileSlot;
      if (t.depth == kCellTileDepth && slot < kWallTiles && t.x % kCellSize == 0 && t.y % kCellSize == 0)
        drawn[CellOf(t.x / kCellSize, t.y / kCellSize)] = true;
    }
    for (int c = 0; c < kCells; ++c)
      if (lv.wall[c] && !drawn[c])
        err("a wall at column " + std::to_string(ColOf(c)) + ", row " + std::to_string(RowOf(c)) +
            " that nothing draws");
  }
  // Both players can start: player two appears beside player one.
  if (lv.player != kNoCell && SpawnPlayerTwo(lv) == kNoCell) err("player two has no cell to appear in");
  // The room's dressing is the one its level lists.
  if (lv.number >= 1 && lv.number <= 100) {
    const RoomDressing& d = kDressing[lv.number - 1];
    if (lv.sunRays != d.rays) err(std::string("sun rays must be '") + d.rays + "'");
    if (lv.rain != d.rain) err(std::string("rain must be '") + d.rain + "'");
    // Sets ignore order and repeats, so a level may place the same prop several times but must use
    // every listed kind at least once.
    std::set<std::string> want, have;
    for (const std::string& w : Words(d.scenery))
      if (!IsInteriorObstacle(w)) want.insert(w);
    for (const Prop& p : lv.props) {
      // Such a prop also enters the set of props found, so the comparison below reports a mismatch
      // as well.
      if (IsInteriorObstacle(p.object)) err("interior obstacles are placed by the converter, not listed");
      have.insert(p.object);
    }
    if (want != have) {
      std::string w;
      for (const std::string& s : want) w += " " + s;
      err("the level's props must be exactly:" + (w.empty() ? std::string(" none") : w));
    }
    // One wall is needed per kind of obstacle, so level 92 with its two kinds needs at least two
    // suitable cells.
    if (InteriorObstacleCells(lv).size() < InteriorObstaclesOf(lv.number).size())
      err("the level's interior obstacles need an interior wall each to stand on");
  }
  // Sorting brings equal messages together for unique, so three misplaced heaps give one message.
  // The result is in alphabetical order, not in the order of the checks.
  std::sort(errors.begin(), errors.end());
  errors.erase(std::unique(errors.begin(), errors.end()), errors.end());
  return errors;
}

}  // namespace level
