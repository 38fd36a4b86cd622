// A game built by a test or a benchmark, handed to the loader the way the program hands it its
// embedded data and its linked compiled game.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "gamedata/compiled_game.h"

// Fills the descriptor: the bytes as the embedded data, the compiled-script table, no variable or
// function references, and the call-frame head the runner uses.
void EmbeddedGame_Describe(CompiledGameDescriptor* d, std::vector<uint8_t>* bytes,
                           const CompiledScriptEntry* table, int32_t count);
// The loader's passes over the game that `describe` gives, as start-up runs them: the container,
// the header pass and the chunk walk (with every registered loader). *error gets the first message.
bool EmbeddedGame_Load(CompiledGameDescribeFn describe, std::string* error);
