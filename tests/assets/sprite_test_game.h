// Small games with sprites for the sprite, mask and texture tests: pictures drawn from a rule,
// a game built with the builder library and loaded the way the program loads its embedded data.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/gamedata_builder/game_description.h"

// A w x h picture, opaque white where `solid` says so and clear elsewhere.
Picture SpriteTest_Picture(int32_t w, int32_t h, const std::function<bool(int32_t, int32_t)>& solid);
SpriteDescription SpriteTest_Sprite(const std::string& name, std::vector<Picture> frames,
                                    bool precise = true);
// A game holding only these sprites (no rooms).
GameDescription SpriteTest_Game(std::vector<SpriteDescription> sprites);
// Builds the game into *bytes (the caller keeps them alive while the game is loaded).
bool SpriteTest_Build(const GameDescription& game, std::vector<uint8_t>* bytes, std::string* error);
// Loads *bytes with the sprite loaders registered; *error gets the loader's message.
bool SpriteTest_Load(std::vector<uint8_t>* bytes, std::string* error);
// The body offset of a chunk in built data, and the offset of entry i of a list chunk.
uint32_t SpriteTest_ChunkBody(const std::vector<uint8_t>& data, const char* code);
uint32_t SpriteTest_ListEntry(const std::vector<uint8_t>& data, const char* code, uint32_t i);
