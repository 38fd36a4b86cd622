// One puzzle level: its text form, the puzzle's rules as a step function, and the checks every
// authored level must pass before it becomes a room.
//
// The room is 17 x 10 cells of 52 pixels (columns 0-16, rows 0-9); the exit stands above the top
// edge at column 8, row -1, and the gate at column 8, row 1 (row 2 in the levels with the lower
// gate). Players move one cell at a time; a heap is pushed by walking into it and never pushes
// another heap. The gate opens the moment every goal holds a heap, and from then on the heaps
// stay where they are. A player who steps into the exit passes the level.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace level {

constexpr int kCols = 17;
constexpr int kRows = 10;
constexpr int kCells = kCols * kRows;
constexpr int kCellSize = 52;
constexpr int kExitCol = 8;
constexpr int kNoCell = -1;
// The exit's own index, outside the grid (column 8, row -1).
constexpr int kExitCell = kCells;

inline int CellOf(int col, int row) { return row * kCols + col; }
inline int ColOf(int cell) { return cell % kCols; }
inline int RowOf(int cell) { return cell / kCols; }

enum Dir { kUp = 0, kDown = 1, kLeft = 2, kRight = 3 };
constexpr int kDirCol[4] = {0, 0, -1, 1};
constexpr int kDirRow[4] = {-1, 1, 0, 0};
constexpr char kDirChar[4] = {'u', 'd', 'l', 'r'};
// The direction of a move letter (either case), or -1.
inline int DirOfMove(char ch) {
  switch (ch | 0x20) {
    case 'u': return kUp;
    case 'd': return kDown;
    case 'l': return kLeft;
    case 'r': return kRight;
    default: return -1;
  }
}

// The cell one step from `cell`; kExitCell going up from (8, 0); kNoCell off the grid.
int Neighbour(int cell, int dir);

// A prop that dresses the room: an object placed at a pixel position.
struct Prop {
  std::string object;
  int x = 0, y = 0;
  float scaleX = 1;
};

struct Level {
  int number = 0;  // 1-100
  std::array<bool, kCells> wall{};
  std::array<bool, kCells> goal{};
  std::vector<int> heaps;  // cells, as placed
  int player = kNoCell;
  int gate = CellOf(kExitCol, 1);
  std::vector<Prop> props;  // listed props (the interior obstacles are added by the converter)
  std::string sunRays;      // "x y" or empty
  std::string rain;         // "x y" or empty
};

// How far (pixels) a prop's picture may reach into a cell outside its footprint: a sliver.
constexpr int kPropSliver = 8;

// The grid cells a prop stands on and covers (the standing cell of an interior obstacle, the cells
// under a camel, the dog, the owl, a tree or water; none for a drifting cloud): every cell its
// picture reaches into by more than a sliver. Cells off the grid are left out.
std::vector<int> PropFootprint(const Prop& p);

// Drifting props (the clouds) cross the whole room at their row, over the board. A player must see
// every heap, goal, player and the gate through them: their pictures are drawn no more opaque than
// kCloudOpacity, and a drifting prop more opaque than kSeeThroughOpacity may only drift in a band of
// rows that holds no board (walls only).
constexpr double kCloudOpacity = 0.4;
constexpr double kSeeThroughOpacity = 0.5;

// Whether a drifting prop drawn up to `opacity` would hide part of the board: more opaque than see-
// through, and its band of rows (its picture's full height at its largest size) reaches more than a
// sliver into a row with a cell that is not wall (floor, heap, goal, player, the gate or the exit).
// False for a prop that stands on the grid.
bool DriftHidesBoard(const Level& lv, const Prop& p, double opacity);

// The interior wall cells that carry the world's obstacle props, in the order the converter places
// them: walls of the play area that no listed prop stands on and that end a run of walls or stand
// alone (at most one wall beside them), else the first such wall. None when the level's world has no
// obstacle.
std::vector<int> InteriorObstacleCells(const Level& lv);

// Reads the text form; false with a message naming the line on a malformed file.
bool ParseLevel(const std::string& text, Level* out, std::string* error);
// The grid part of the text form (ten rows of seventeen characters).
std::string FormatGrid(const Level& lv);
// The whole text form, as ParseLevel reads it.
std::string FormatLevel(const Level& lv);

// The world (1-5) of a level number, its name, and the pair of goal tiles it uses (1 or 2).
int WorldOf(int number);
const char* WorldName(int world);
int GoalPairOf(int number);
// The interior obstacle prop(s) the level's world dresses walls with (empty: none in this level).
std::vector<std::string> InteriorObstaclesOf(int number);
// What the level's room shows besides the puzzle: its sun rays and rain ("x y" or empty) and the
// scenery objects it places, interior obstacles included. False for a number outside 1-100.
bool DressingOf(int number, std::string* rays, std::string* rain, std::vector<std::string>* scenery);

// The live state of a level being played.
struct State {
  std::vector<int> heaps;          // sorted cells
  int p1 = kNoCell, p2 = kNoCell;  // kNoCell: player two absent
  bool gateOpen = false;
  bool passed = false;
};

// The state at the room's start; with `twoPlayers`, player two is spawned beside player one at the
// first usable cell of right, left, below, above (none when no cell is usable).
State StartState(const Level& lv, bool twoPlayers);
// Where player two appears, or kNoCell.
int SpawnPlayerTwo(const Level& lv);
// Moves player one (`who` 1) or two (`who` 2) one cell; false when the move is refused (the state
// is then unchanged). Sets gateOpen when every goal is covered and passed when a player enters the exit.
bool Step(const Level& lv, State* s, int who, int dir);
bool AllGoalsCovered(const Level& lv, const std::vector<int>& heaps);

// Replays a move list: lower-case u d l r move player one, upper-case player two. Returns true when
// the level is passed exactly at the last move; `error` says where a replay went wrong.
bool Replay(const Level& lv, bool twoPlayers, const std::string& moves, std::string* error);

// Every check an authored level must pass (one player, gate, exit, heaps equal to goals and more
// than zero, not all covered at start, heaps inside the heap area, the room closed while the gate
// is shut, the cells below the exit free, walls beside the gate, every wall cell drawn by the room,
// props only over walls, room for player two to appear, the level's sun rays, rain and scenery).
// Empty when it passes.
std::vector<std::string> Validate(const Level& lv);

}  // namespace level
