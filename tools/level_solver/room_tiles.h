// What a level room shows of its grid: the world's floor and every wall cell, border and interior,
// drawn by the room itself (the wall object is invisible). The room's background slot 0 tiles the
// world's floor picture over the room, and legacy room tiles from the world's tile set draw each wall
// cell, each floor cell that a wall above shades, and the gate's posts.
//
// A wall tile depends on which of the cell's eight neighbours are walls (a run of walls reads as one
// mass with rounded outer corners), a floor tile on the three cells above it (the walls' drop
// shadow), and both on the cell's place in a two-by-two pattern (so stones, patches and pixel blocks
// vary). The tile set's layout is fixed here, so the art tool that paints the sets and the room
// converter that places the tiles agree without reading each other's output.
#pragma once
#include <vector>

#include "level.h"

namespace level {

// Neighbour bits of a cell's wall mask.
enum : int {
  kMaskN = 1,
  kMaskNE = 2,
  kMaskE = 4,
  kMaskSE = 8,
  kMaskS = 16,
  kMaskSW = 32,
  kMaskW = 64,
  kMaskNW = 128
};

// True when the cell counts as a wall for the pictures: a wall of the grid, or outside the room (the
// exit above column 8 counts as open floor).
bool WallForLook(const Level& lv, int col, int row);
// The eight-neighbour wall mask of a cell.
int WallMask(const Level& lv, int col, int row);
// The cell's place in the two-by-two pattern: 0-3.
inline int VariantOf(int col, int row) { return (col & 1) | ((row & 1) << 1); }

// A wall mask with the corners that do not change the picture cleared (a corner counts only when
// both its sides are walls): one of 47 shapes.
int ReduceWallMask(int mask);
constexpr int kWallShapes = 47;
// The reduced masks in tile order, and a reduced mask's place in it (-1 when not reduced).
const std::vector<int>& WallShapes();
int WallShapeIndex(int reducedMask);

// The tile set of one world: a picture of kTileSetWidth x kTileSetHeight with tiles of 52 x 52 in
// slots of 54 x 54 (a one-pixel border that repeats each tile's edge, so nothing of a neighbour bleeds
// in when a tile is drawn filtered), the gate's posts in one strip below them.
constexpr int kTileSlot = 54;
constexpr int kTileColumns = 16;
constexpr int kFloorShapes = 8;  // the walls among north-west, north and north-east
constexpr int kWallTiles = kWallShapes * 4;
constexpr int kFloorTiles = kFloorShapes * 4;
constexpr int kTileRows = (kWallTiles + kFloorTiles + kTileColumns - 1) / kTileColumns;
constexpr int kTileSetWidth = kTileColumns * kTileSlot;
constexpr int kGatePostsTop = kTileRows * kTileSlot;
constexpr int kGatePostsWidth = 3 * kCellSize, kGatePostsHeight = kCellSize;
constexpr int kTileSetHeight = kGatePostsTop + kGatePostsHeight + 2;

struct TileRect {
  int left = 0, top = 0, width = kCellSize, height = kCellSize;
};
// Where a tile sits in the set (its 52 x 52 picture, inside its slot).
TileRect WallTileRect(int shapeIndex, int variant);
TileRect FloorTileRect(int floorMask, int variant);  // floorMask: 1 north-west, 2 north, 4 north-east
TileRect GatePostsRect();                            // 156 x 52: the posts of the cells beside the gate

// The background indices: the five tile sets first, then the five floors (104 x 104, tiled; the
// four cells of the two-by-two pattern).
inline int TileSetBackground(int world) { return world - 1; }
inline int FloorBackground(int world) { return 5 + world - 1; }
constexpr int kFloorPictureSize = 2 * kCellSize;
// The depth of the room's tiles: behind every instance.
constexpr int kCellTileDepth = 1000000, kPostsTileDepth = 999999;

struct PlacedTile {
  int x = 0, y = 0;    // room pixels
  int background = 0;  // the tile set
  TileRect source;
  int depth = kCellTileDepth;
};
// Every tile the level's room places, in drawing order: each wall cell and each shaded floor cell
// of the visible room, then the gate's posts.
std::vector<PlacedTile> RoomTiles(const Level& lv);

// The room's colour: the world's floor colour (0x00BBGGRR, as rooms store it).
uint32_t FloorColourOf(int world);

}  // namespace level
