// Writes a game's data container, byte for byte, from its description, with the chunks in the
// game's order. Code is named by compiled-function name and turned into code entry indices through
// the manifest; the result is checked with the runner's own data check before it is handed back.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/gamedata_builder/game_description.h"

// The chunk order of the container.
extern const char* const kGameDataChunkOrder[24];

// False, with the first problem in *error, when the description names something that does not
// exist (a compiled function missing from the manifest, an unknown object, a parent cycle ...).
bool GameDataBuilder_Build(const GameDescription& game, const std::vector<std::string>& manifest,
                           std::vector<uint8_t>* out, std::string* error);
