// The level rooms' own pictures, in each world's style: the floor picture (tiled over the room) and
// the tile set (wall cells by their neighbours, floor cells under a wall's drop shadow, the gate's
// posts), laid out as tools/level_solver/room_tiles.h says; and a level's whole picture put together
// from them exactly as the room draws it, for goldens and contact sheets.
#pragma once
#include <cairo.h>

#include "tools/art/draw_kit.h"
#include "tools/gamedata_builder/game_description.h"
#include "tools/level_solver/level.h"

// One wall cell (52 x 52 at the origin) with the given reduced neighbour mask and pattern place.
void Look_PaintWall(cairo_t* cr, int world, int reducedMask, int variant);
// One floor cell, with the shadow of the walls above it (floorMask: 1 north-west, 2 north, 4 north-east).
void Look_PaintFloor(cairo_t* cr, int world, int floorMask, int variant);
// The posts beside the gate: 156 x 52, over the cells left of, at and right of the gate.
void Look_PaintGatePosts(cairo_t* cr, int world);

Picture Look_FloorPicture(int world);    // 104 x 104
Picture Look_TileSetPicture(int world);  // kTileSetWidth x kTileSetHeight
// The level's room as it draws behind its instances: room colour, floor picture, tiles.
Picture Look_RoomPicture(const level::Level& lv);
