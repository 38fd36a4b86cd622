// Fuzz target of the room layer readers: any bytes are taken as a game container; when the data
// check accepts it, every room record's layer list is read into a template, copied into a running
// room, stepped, saved as layer records and read back, and each saved record is also read again
// cut short. KQ_FUZZ_WRITE_SEED=<file> writes a layer-mode game to seed with.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/console.h"
#include "gamedata/chunk_check.h"
#include "gamedata/game_header.h"
#include "gamedata/le_bytes.h"
#include "world/room.h"
#include "world/run_room.h"
#include "draw/layers/layer_model.h"
#include "draw/layers/layer_room.h"
#include "draw/layers/tilemap.h"
#include "app/game_save.h"
#include "tests/fuzz/fuzz_max_len.h"
#include "tools/gamedata_builder/gamedata_builder.h"

static DummyConsole s_quiet;

static GameDescription SeedGame() {
  GameDescription g;
  g.header.versionWords[0] = 2;
  SpriteDescription s;
  s.name = "s";
  Picture p;
  p.width = p.height = 4;
  p.pixels.assign(16, 0xFFFFFFFFu);
  s.frames = {p, p};
  g.sprites = {s};
  BackgroundDescription b;
  b.name = "b";
  b.width = 8, b.height = 4;
  b.pixels.assign(32, 0xFF00FF00u);
  b.tileSet.present = true;
  b.tileSet.tileWidth = b.tileSet.tileHeight = 4;
  b.tileSet.columns = 2, b.tileSet.tileCount = 2, b.tileSet.framesPerTile = 1, b.tileSet.frameTime = 100000;
  g.backgrounds = {b};
  RoomDescription r;
  r.name = "r";
  r.flags = 2 | (2u << 16);
  LayerDescription bg, inst, assets, tiles;
  bg.name = "bg", bg.id = 1, bg.kind = 1, bg.bgSprite = 0, bg.depth = 100;
  inst.name = "inst", inst.id = 2, inst.kind = 2, inst.instances = {100001, 100002};
  assets.name = "assets", assets.id = 3, assets.kind = 3, assets.depth = 50;
  assets.tiles.resize(2);
  assets.sprites.resize(1);
  assets.sprites[0].name = "sp";
  tiles.name = "tiles", tiles.id = 4, tiles.kind = 4, tiles.tileSet = 0, tiles.width = 3, tiles.height = 2;
  tiles.cells = {1, 0x10000001u, 0x20000001u, 0x40000001u, 0, 1};
  r.layers = {bg, inst, assets, tiles};
  g.rooms = {r};
  return g;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  FuzzDefaultMaxLen(argc, argv, "-max_len=16384");
  ReleaseConsole = &s_quiet;
  DebugConsole = &s_quiet;
  g_GameHeader.layerMode = true;
  Layers_Install();  // rooms load, copy and free their layers as in the runner
  if (const char* seed = getenv("KQ_FUZZ_WRITE_SEED")) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (GameDataBuilder_Build(SeedGame(), {}, &bytes, &error)) {
      if (FILE* f = fopen(seed, "wb")) {
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
      }
    } else {
      fprintf(stderr, "%s\n", error.c_str());
    }
  }
  return 0;
}

static void Exercise(const uint8_t* data, uint32_t list) {
  CRoom tpl, running;
  Layer_LoadRoomLayers(&tpl, list ? data + list : nullptr, data);
  CurrentRoom = &running;
  Layer_CopyRoomLayers(&running, &tpl);
  Layer_RoomStart(&running);
  Layer_UpdateAll(&running);
  if (running.layerData)
    for (CLayer* l = running.layerData->layers.first; l; l = l->next)
      for (CLayerElement* e = l->elements.first; e; e = e->next)
        if (e->kind == LAYER_ELEMENT_TILEMAP) {
          int32_t cx, cy;
          TileMap_PixelToCell(static_cast<CTilemapLayerElement*>(e), l, 4, 4, 5, 5, &cx, &cy);
        }
  CSaveBuffer saved;
  if (!Layer_SaveRoom(&running, &saved)) abort();
  CSaveBuffer in(saved.Data(), saved.Size());
  RValue count;
  in.Read(SAVE_ITEM_S32, &count);
  CRoom back;
  for (int32_t i = 0; i < count.v32; i++)
    if (!Layer_ReadSaved(&back, &in)) abort();  // a record just written reads back
  // The same records cut short are refused, never over-read.
  if (saved.Size() > 8) {
    CSaveBuffer cut(saved.Data() + 4, saved.Size() / 2);
    CRoom partial;
    while (cut.Remaining() && Layer_ReadSaved(&partial, &cut)) {}
  }
  Layer_RoomEndCleanup(&running);
  CurrentRoom = nullptr;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size < 8 || size > 1 << 20) return 0;
  std::vector<uint8_t> data(bytes, bytes + size);
  GameDataError error;
  if (!GameData_Check(data.data(), uint32_t(size), -1, &error)) return 0;
  // Walk the chunks to ROOM; the check has held every offset inside the data.
  uint32_t at = 8, end = uint32_t(size);
  while (at + 8 <= end) {
    uint32_t length = Le_ReadU32(data.data() + at + 4);
    if (std::memcmp(data.data() + at, "ROOM", 4) == 0 && length >= 4) {
      uint32_t body = at + 8, n = Le_ReadU32(data.data() + body);
      for (uint32_t i = 0; i < n; i++) {
        uint32_t r = Le_ReadU32(data.data() + body + 4 + 4 * i);
        if (!r || int16_t(Le_ReadU32(data.data() + r + 0x24) >> 16) < 2) continue;
        Exercise(data.data(), Le_ReadU32(data.data() + r + 0x58));
      }
    }
    if (uint64_t(at) + 8 + length > end) break;
    at += 8 + length;
  }
  return 0;
}
