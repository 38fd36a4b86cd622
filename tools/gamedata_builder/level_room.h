// Turns an authored puzzle level (content/levels/) into its room: the placed instances in the order
// the game's code needs them, at their pixel positions. The level is validated first; a level that
// fails any check is refused with every reason.
#pragma once
#include <string>

#include "game_description.h"
#include "tools/level_solver/level.h"

// Fills `room` (name, size, speed, creation code, instances). Instance ids start at `firstId` and
// `*nextId` receives the next free one.
bool LevelToRoom(const level::Level& lv, int firstId, RoomDescription* room, int* nextId, std::string* error);
