// A game made with the builder library and started in process the way the program starts its own:
// headless, start-up and shut-down notes off standard output, frames that never wait, and run-time
// errors that return to their caller instead of ending the process. For tests and benchmarks.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "gamedata/compiled_game.h"
#include "tools/gamedata_builder/game_description.h"

// Builds the game (with the manifest and the compiled-script table given) and starts the runner on it.
// False with *error when the build or the start-up fails. One game at a time: a second start replaces
// the bytes of the first, so stop the first pass before.
bool BuiltGame_Start(const GameDescription& game, std::string* error,
                     const std::vector<std::string>& manifest = {},
                     const CompiledScriptEntry* table = nullptr, int32_t count = 0);
// The same with the built game written to `path` and read from there as with -game (no compiled game
// linked in), so that files beside it (options.ini, the debug symbols) are found.
bool BuiltGame_StartFromFile(const GameDescription& game, const std::string& path, std::string* error);
// Ends the pass and puts back the wait, the end handler and the console.
void BuiltGame_Stop();
// The built game's bytes (the embedded data the runner reads).
const std::vector<uint8_t>& BuiltGame_Bytes();
