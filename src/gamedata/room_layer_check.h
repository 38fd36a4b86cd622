// The check of a room's layer list in the game data (see room_layer_check.cpp).
#pragma once
#include <cstdint>

#include "gamedata/chunk_check.h"

// `listAt` is the list's offset in the container (0: no list). False, with the fault recorded in
// the check, when any part of the list lies outside the chunk or a name is not a text.
bool ChunkCheck_RoomLayers(ChunkCheck* c, uint32_t listAt);
