/*
 * Turns a level's wall grid into the list of tiles that draw its room. RoomTiles walks the grid
 * and picks a source rectangle for each wall cell or shaded floor cell. For a wall, the neighbour
 * mask is reduced to a shape and the shape's index selects the slot; for floor, the three cells
 * above do. The cell's position adds the variant.
 */
#include "room_tiles.h"

#include <algorithm>

namespace level {

bool WallForLook(const Level& lv, int col, int row) {
  // Must come before the bounds test, which would count row -1 as wall.
  if (row == -1 && col == kExitCol) return false;  // the exit: the way out stays open
  if (col < 0 || col >= kCols || row < 0 || row >= kRows) return true;
  return lv.wall[CellOf(col, row)];
}

int WallMask(const Level& lv, int col, int row) {
  static const int kOffsets[8][3] = {{0, -1, kMaskN}, {1, -1, kMaskNE}, {1, 0, kMaskE},  {1, 1, kMaskSE},
                                     {0, 1, kMaskS},  {-1, 1, kMaskSW}, {-1, 0, kMaskW}, {-1, -1, kMaskNW}};
  int mask = 0;
  for (const auto& o : kOffsets)
    if (WallForLook(lv, col + o[0], row + o[1])) mask |= o[2];
  return mask;
}

// Only diagonal bits are cleared and only side bits tested, so the order of the four lines is
// free. N|NE (3) becomes N (1), while N|NE|E (7) stays.
int ReduceWallMask(int mask) {
  auto both = [&](int a, int b) { return (mask & a) && (mask & b); };
  if (!both(kMaskN, kMaskE)) mask &= ~kMaskNE;
  if (!both(kMaskS, kMaskE)) mask &= ~kMaskSE;
  if (!both(kMaskS, kMaskW)) mask &= ~kMaskSW;
  if (!both(kMaskN, kMaskW)) mask &= ~kMaskNW;
  return mask;
}

const std::vector<int>& WallShapes() {
  static const std::vector<int> shapes = [] {
    std::vector<int> v;
    // Counting upwards leaves the list sorted, which the binary search in WallShapeIndex needs.
    for (int m = 0; m < 256; ++m)
      if (ReduceWallMask(m) == m) v.push_back(m);
    return v;
  }();
  return shapes;
}

int WallShapeIndex(int reducedMask) {
  const std::vector<int>& s = WallShapes();
  auto it = std::lower_bound(s.begin(), s.end(), reducedMask);
  return it != s.end() && *it == reducedMask ? static_cast<int>(it - s.begin()) : -1;
}

namespace {
TileRect Slot(int slot) {
  TileRect r;
  r.left = (slot % kTileColumns) * kTileSlot + 1;
  r.top = (slot / kTileColumns) * kTileSlot + 1;
  return r;
}
}  // namespace

TileRect WallTileRect(int shapeIndex, int variant) { return Slot(shapeIndex * 4 + variant); }

// Floor tiles follow the 188 wall tiles: mask 2, variant 1 is slot 197, column 5 of row 12, so
// left 271 and top 649.
TileRect FloorTileRect(int floorMask, int variant) { return Slot(kWallTiles + floorMask * 4 + variant); }

TileRect GatePostsRect() {
  TileRect r;
  r.left = 1;
  r.top = kGatePostsTop + 1;
  r.width = kGatePostsWidth;
  r.height = kGatePostsHeight;
  return r;
}

std::vector<PlacedTile> RoomTiles(const Level& lv) {
  std::vector<PlacedTile> out;
  const int world = WorldOf(lv.number);
  // The visible room: 854 x 480 shows columns 0-16 and rows 0-9 (the last ones in part).
  for (int row = 0; row < kRows; ++row)
    for (int col = 0; col < kCols; ++col) {
      PlacedTile t;
      t.x = col * kCellSize;
      t.y = row * kCellSize;
      t.background = TileSetBackground(world);
      int variant = VariantOf(col, row);
      if (lv.wall[CellOf(col, row)]) {
        // Without the reduction, a mask with a loose corner would get index -1 and a negative
        // slot.
        t.source = WallTileRect(WallShapeIndex(ReduceWallMask(WallMask(lv, col, row))), variant);
      } else {
        int above = (WallForLook(lv, col - 1, row - 1) ? 1 : 0) | (WallForLook(lv, col, row - 1) ? 2 : 0) |
                    (WallForLook(lv, col + 1, row - 1) ? 4 : 0);
        if (!(above & 2)) continue;  // no wall above: the floor picture behind shows through
        t.source = FloorTileRect(above, variant);
      }
      out.push_back(t);
    }
  if (lv.gate != kNoCell) {
    PlacedTile posts;
    // The strip is three cells wide, so it starts one column left of the exit.
    posts.x = (kExitCol - 1) * kCellSize;
    posts.y = RowOf(lv.gate) * kCellSize;
    posts.background = TileSetBackground(world);
    posts.source = GatePostsRect();
    posts.depth = kPostsTileDepth;
    out.push_back(posts);
  }
  return out;
}

uint32_t FloorColourOf(int world) {
  static const uint32_t kFloorRgb[5] = {0x7CC35A, 0xF0D59A, 0xF7B7D2, 0x9AC7E0, 0x5D3FA8};
  // A world outside 1-5 gets the first colour.
  uint32_t rgb = kFloorRgb[(world < 1 || world > 5) ? 0 : world - 1];
  // Swaps red and blue: 0x7CC35A becomes 0x5AC37C.
  return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
}

}  // namespace level
