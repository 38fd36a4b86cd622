// Fuzz target of the sprite and texture readers: any bytes go through the game-data check with the
// SPRT check registered; whatever it accepts is loaded (sprites, texture pages, TXTR images in the
// raw form and PNG), and every sprite's masks are unpacked and run through the pixel tests, which
// must never read outside the data or the masks.
//
// KQ_FUZZ_WRITE_SEED=<file> writes a built game with sprites, texture pages and PNG pages to start
// a corpus from (it seeds kq_fuzz_gamedata as well).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gamedata/chunk_dispatch.h"
#include "gamedata/compiled_game.h"
#include "gamedata/game_data.h"
#include "gamedata/gamedata_log.h"
#include "assets/sprite.h"
#include "assets/sprite_services.h"
#include "assets/texture.h"
#include "draw/skeleton/skeleton.h"
#include "tools/gamedata_builder/gamedata_builder.h"

static void Quiet(GameDataConsole, const char*) {}
static std::vector<uint8_t> g_Data;

static bool Describe(CompiledGameDescriptor* d) {
  static VariableRef* noVariables[] = {nullptr};
  static FunctionRef* noFunctions[] = {nullptr};
  *d = {g_Data.data(), uint32_t(g_Data.size()), 0, 0, 0, noVariables, noFunctions, nullptr, nullptr};
  return true;
}

static Picture Shape(int32_t w, int32_t h, int kind) {
  Picture p{w, h, std::vector<uint32_t>(size_t(w) * size_t(h), 0)};
  for (int32_t y = 0; y < h; y++)
    for (int32_t x = 0; x < w; x++)
      if (kind == 0 ? (x + y) % 3 == 0 : (x < 2 || y < 2))
        p.pixels[size_t(y) * size_t(w) + size_t(x)] = 0xFF336699u;
  return p;
}

static void WriteSeed(const char* path) {
  GameDescription g;
  g.header.gameName = "spritefuzz";
  SpriteDescription a, b;
  a.name = "sA";
  a.frames = {Shape(9, 5, 0), Shape(9, 5, 1)};
  a.precise = true;
  b.name = "sB";
  b.index = 3;
  b.frames = {Shape(4, 4, 1)};
  b.bboxMode = 2;
  b.bbox[2] = b.bbox[3] = 2;
  g.sprites = {a, b};
  // A page in the raw form (2 x 2, 32-bit) with an entry on it, beside the packer's PNG pages.
  TextureDescription raw;
  raw.image = {'R', 'A', 'W', ' ', 2, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 16; i++) raw.image.push_back(uint8_t(i * 16));
  g.textures = {raw};
  TexturePageDescription entry;
  entry.width = entry.height = entry.cropWidth = entry.cropHeight = entry.originalWidth =
      entry.originalHeight = 2;
  g.texturePages = {entry};
  std::vector<uint8_t> bytes;
  std::string error;
  if (!GameDataBuilder_Build(g, {}, &bytes, &error)) {
    std::fprintf(stderr, "seed: %s\n", error.c_str());
    std::exit(1);
  }
  FILE* f = std::fopen(path, "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::exit(1);
  std::fclose(f);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* seed = std::getenv("KQ_FUZZ_WRITE_SEED")) WriteSeed(seed);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size > 1 << 20) return 0;
  GameDataLog_SetSink(Quiet);
  // A private, writable copy: the loaders patch the data in place, as they do the embedded data.
  g_Data.assign(bytes, bytes + size);
  GameData_Free();
  GameData_ResetRegistrations();
  SpriteAssets_Install();
  Skeleton_Install();  // skeleton sprites get their records, as in the runner
  GameDataRequest request;
  request.describe = Describe;
  std::string error;
  if (RunnerLoadGame(request, &error)) {
    LoadGameHeader(g_GameData.data, g_GameData.size);
    LoadGameData(&error);
    int32_t box[4] = {-40, -40, 40, 40};
    for (int32_t i = 0; i < Sprite_Number(); i++) {
      CSprite* s = Sprite_Data(i);
      if (!s) continue;
      int32_t rect[4] = {-3, -2, 5, 7};
      s->PreciseCollisionPoint(1, box, 0, 0, 1, 1, 0, 2, 1);
      s->PreciseCollisionRectangle(-1, box, 0, 0, 2, 0.5f, 30, rect);
      s->PreciseCollisionEllipse(3, box, 1, 1, 1, 1, 0, rect);
      s->PreciseCollisionLine(0, box, 0, 0, 1, 1, 45, -5, -9, 6, 11);
      PreciseCollision(s, 0, box, 0, 0, 1, 1, 0, Sprite_Data(0), 1, box, 2, 1, 1.5f, 1, 10);
      s->GetTexture(i);
      int32_t bounds[4];
      s->GetFrameBounds(0, bounds);
    }
  }
  Sprite_Clear();
  Texture_FreeAll();
  GameData_Free();
  return 0;
}
