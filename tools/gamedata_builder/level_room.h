// Turns an authored puzzle level (content/levels/) into its room: the placed instances in the order
// the game's code needs them, at their pixel positions, and the room's picture of its grid (the
// world's floor and walls; tools/level_solver/room_tiles.h). The level is validated first; a level that
// fails any check is refused with every reason.
#pragma once
#include <string>

#include "tools/level_solver/level.h"

#include "game_description.h"

// Level N's tiles take the ids from kFirstTileId + N * kTileIdsPerRoom up.
constexpr int kFirstTileId = 10000000, kTileIdsPerRoom = 1000;

// Fills `room` (name, size, speed, creation code, colour, background slot 0 and tiles, instances). Instance
// ids start at `firstId` and
// `*nextId` receives the next free one.
bool LevelToRoom(const level::Level& lv, int firstId, RoomDescription* room, int* nextId, std::string* error);
