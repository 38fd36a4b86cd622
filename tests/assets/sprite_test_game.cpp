/*
 * Makes small games in memory and loads them as an embedded game. Pictures go into sprite
 * descriptions, those into a game description, and the builder turns that into bytes for the
 * loader. The chunk helpers find offsets in those bytes, so a test can alter them between building
 * and loading.
 */
#include "tests/assets/sprite_test_game.h"

#include <cstring>

#include "gamedata/chunk_dispatch.h"
#include "gamedata/game_data.h"
#include "gamedata/le_bytes.h"
#include "assets/sprite_services.h"
#include "tests/support/embedded_game.h"
#include "tools/gamedata_builder/gamedata_builder.h"

Picture SpriteTest_Picture(int32_t w, int32_t h, const std::function<bool(int32_t, int32_t)>& solid) {
  Picture p{w, h, std::vector<uint32_t>(size_t(w) * size_t(h), 0)};
  for (int32_t y = 0; y < h; y++)
    for (int32_t x = 0; x < w; x++)
      if (solid(x, y)) p.pixels[size_t(y) * size_t(w) + size_t(x)] = 0xFFFFFFFFu;
  return p;
}

SpriteDescription SpriteTest_Sprite(const std::string& name, std::vector<Picture> frames, bool precise) {
  SpriteDescription s;
  s.name = name;
  s.frames = std::move(frames);
  s.precise = precise;
  return s;
}

GameDescription SpriteTest_Game(std::vector<SpriteDescription> sprites) {
  GameDescription g;
  g.header.gameName = "spritetest";
  g.sprites = std::move(sprites);
  return g;
}

bool SpriteTest_Build(const GameDescription& game, std::vector<uint8_t>* bytes, std::string* error) {
  bytes->clear();
  return GameDataBuilder_Build(game, {}, bytes, error);
}

// Describe has no parameter for the buffer, so SpriteTest_Load passes it through this pointer. It
// is borrowed, not owned.
static std::vector<uint8_t>* s_bytes;

static bool Describe(CompiledGameDescriptor* d) {
  EmbeddedGame_Describe(d, s_bytes, nullptr, 0);
  return true;
}

// Old registrations are dropped before the sprite ones are installed, so repeated loads start
// alike.
bool SpriteTest_Load(std::vector<uint8_t>* bytes, std::string* error) {
  s_bytes = bytes;
  GameData_ResetRegistrations();
  SpriteAssets_Install();
  return EmbeddedGame_Load(Describe, error);
}

// Walks chunks of a 4-byte code, a 4-byte length and a body, starting after the 8-byte file
// header. A chunk at 8 with length 20 leads to the next at 36. Returns 0 when the code is absent.
uint32_t SpriteTest_ChunkBody(const std::vector<uint8_t>& data, const char* code) {
  uint32_t at = 8;
  while (at + 8 <= data.size()) {
    uint32_t length = Le_ReadU32(data.data() + at + 4);
    if (std::memcmp(data.data() + at, code, 4) == 0) return at + 8;
    at += 8 + length;
  }
  return 0;
}

// The body opens with a count, so offset i sits at body + 4 + 4 * i. Neither i nor a missing chunk
// is checked.
uint32_t SpriteTest_ListEntry(const std::vector<uint8_t>& data, const char* code, uint32_t i) {
  return Le_ReadU32(data.data() + SpriteTest_ChunkBody(data, code) + 4 + 4 * i);
}
