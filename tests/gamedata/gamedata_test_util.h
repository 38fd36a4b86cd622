// Shared helpers of the game-data tests: a small game description, building it, finding chunks
// and records in the written bytes, and loading bytes in process as if they were embedded.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "gamedata/compiled_game.h"
#include "tools/gamedata_builder/game_description.h"

// A game with objects in a parent chain, scripts, a time line, two rooms, a texture page and a
// texture, and every header word and option set to a distinct value.
GameDescription TestGame();
// The compiled-function names TestGame refers to, in table order.
std::vector<std::string> TestManifest();
// Builds, failing the test on an error.
std::vector<uint8_t> BuildTestGame(const GameDescription& game = TestGame());

// Offset of the body of the chunk with that code, or 0; *length gets its length.
uint32_t ChunkBody(const std::vector<uint8_t>& data, const char* code, uint32_t* length = nullptr);
uint32_t Word(const std::vector<uint8_t>& data, uint32_t offset);
void SetWord(std::vector<uint8_t>* data, uint32_t offset, uint32_t value);
// The text a reference points at.
std::string TextAt(const std::vector<uint8_t>& data, uint32_t ref);
// Offset of entry i of the list at the start of a chunk's body.
uint32_t ListEntry(const std::vector<uint8_t>& data, const char* code, uint32_t i);

// Loads bytes as the program's embedded data with a descriptor of TestManifest's functions (or none
// when `compiled` is false): RunnerLoadGame, LoadGameHeader, LoadGameData. *error gets the first
// message; the bytes are patched in place as the loader does.
bool LoadEmbedded(std::vector<uint8_t>* data, std::string* error, bool compiled = true,
                  bool inAWindow = false);
// The descriptor LoadEmbedded uses; tests may change its reference lists before loading.
CompiledGameDescriptor& TestDescriptor();
// Names of the functions of TestDescriptor's table that ran, in order.
std::vector<std::string>& TestTrace();

// Messages of the loader's consoles while the object lives.
struct CapturedLog {
  CapturedLog();
  ~CapturedLog();
  std::string debug, release, error;
};
