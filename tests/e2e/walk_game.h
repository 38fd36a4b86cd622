// The walk game: a room on the 52-pixel grid, larger than the window, with walls, a player who walks
// cell by cell with the arrow keys or WASD and pushes a heap, and an obstacle of two rocks on a
// diagonal whose precise mask leaves the other two cells of its block free. A view follows the
// player; the GUI line shows the step and push counters in a built font over a fade from black
// drawn through a surface; every push clicks and counts in "walk.ini" in the save area; a looping
// Ogg track plays from the start. Its description is walk_game.json, its compiled functions are
// here (walk_manifest.h lists them).
#pragma once
#include "gamedata/compiled_game.h"

// The grid, the room and the window, as walk_game.json lays them out.
constexpr int kWalkCell = 52;
constexpr int kWalkWindowWidth = 416;
constexpr int kWalkWindowHeight = 312;
constexpr int kWalkSpeed = 4;  // pixels a frame: 13 frames a cell

// Object indices.
constexpr int kWalkWall = 0, kWalkPlayer = 1, kWalkHeap = 2, kWalkObstacle = 3;
// Sound indices.
constexpr int kWalkClick = 0, kWalkMusic = 1;

// The INI file in the save area and its key.
constexpr const char* kWalkIniFile = "walk.ini";
constexpr const char* kWalkIniSection = "walk";
constexpr const char* kWalkIniKey = "pushes";

// Fills the descriptor without data (the caller adds the embedded or loaded bytes).
bool WalkGame_Describe(CompiledGameDescriptor* descriptor);

// The player's counters as its variables hold them (-1 when there is no player).
int WalkGame_Steps();
int WalkGame_Pushes();
