// A layer-mode room seen through one 854 x 480 view, with a 256 x 256 tile map of 16 x 16 tiles (mirrored,
// flipped and rotated cells), a tiled background layer and a sprite layer, started through the runner's own
// start-up on the software device (one raster thread). BM_TileMapCells times the tile map's cells
// written into the batch for one view (TileMap_Draw and the flush); BM_LayerRoomFrame one whole
// frame: the step (layer update) and DrawRoom with the present.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/d3d9/band_pool.h"
#include "platform/window/window.h"
#include "core/console.h"
#include "core/runtime_error.h"
#include "gfx/batch.h"
#include "gfx/d3d_device.h"
#include "world/command_line.h"
#include "world/run_room.h"
#include "draw/layers/layer_model.h"
#include "draw/layers/tilemap.h"
#include "draw/room_draw.h"
#include "app/entry.h"
#include "app/frame_step.h"
#include "app/main_loop.h"
#include "app/startup.h"
#include "tests/support/built_game.h"
#include "tools/gamedata_builder/gamedata_builder.h"

namespace {

constexpr int32_t kCells = 256;

GameDescription Game() {
  GameDescription g;
  g.header.gameName = "layerbench";
  g.header.width = 854;
  g.header.height = 480;
  g.header.versionWords[0] = 2;
  SpriteDescription s;
  s.name = "sBack";
  s.frames = {Picture{32, 32, std::vector<uint32_t>(32 * 32, 0xFF203040u)}};
  g.sprites = {s};
  BackgroundDescription b;
  b.name = "bTiles";
  b.width = 64, b.height = 64;
  b.pixels.resize(64 * 64);
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 64; x++)
      b.pixels[size_t(y) * 64 + x] = 0xFF000000u | uint32_t(x * 4) << 16 | uint32_t(y * 4);
  b.tileSet.present = true;
  b.tileSet.tileWidth = b.tileSet.tileHeight = 16;
  b.tileSet.columns = 4, b.tileSet.tileCount = 16, b.tileSet.framesPerTile = 1, b.tileSet.frameTime = 100000;
  g.backgrounds = {b};
  RoomDescription room;
  room.name = "rLayers";
  room.width = kCells * 16;
  room.height = kCells * 16;
  room.flags = 3 | (2u << 16);  // views on; record version 2 (layers)
  room.views[0].visible = 1;
  room.views[0].x = room.views[0].y = 100;
  LayerDescription back, tiles, sprites;
  back.name = "Back", back.id = 1, back.kind = 1, back.depth = 300, back.bgSprite = 0,
  back.htiled = back.vtiled = true;
  tiles.name = "Tiles", tiles.id = 2, tiles.kind = 4, tiles.depth = 200, tiles.tileSet = 0;
  tiles.width = tiles.height = kCells;
  for (int32_t i = 0; i < kCells * kCells; i++)
    tiles.cells.push_back(uint32_t(1 + i % 15) | uint32_t(i % 8) << 28);
  sprites.name = "Sprites", sprites.id = 3, sprites.kind = 3, sprites.depth = 100;
  for (int32_t i = 0; i < 200; i++) {
    LayerSpriteDescription sp;
    sp.sprite = 0, sp.x = (i * 37) % 854, sp.y = (i * 53) % 480, sp.imageSpeed = 0;
    sprites.sprites.push_back(sp);
  }
  room.layers = {back, tiles, sprites};
  g.rooms = {room};
  return g;
}

bool Start(benchmark::State& state) {
  std::string error;
  if (!BuiltGame_Start(Game(), &error)) {
    state.SkipWithError(error.c_str());
    return false;
  }
  return true;
}

void Stop() { BuiltGame_Stop(); }

void BM_TileMapCells(benchmark::State& state) {
  if (!Start(state)) return;
  int savedThreads = d3d9::SetRasterThreads(1);
  CLayer* layer = Layer_FindById(CurrentRoom, 2);
  auto* map = layer ? static_cast<CTilemapLayerElement*>(layer->elements.first) : nullptr;
  const int32_t rect[4] = {100, 100, 954, 580};
  Start_Frame();
  for (auto _ : state) {
    TileMap_Draw(rect, map, layer, 0, 0, 0);
    GraphicsFlush();
  }
  End_Frame(false);
  state.counters["cells"] = 54 * 31;
  d3d9::SetRasterThreads(savedThreads);
  Stop();
}
BENCHMARK(BM_TileMapCells)->Unit(benchmark::kMicrosecond);

void BM_LayerRoomFrame(benchmark::State& state) {
  if (!Start(state)) return;
  int savedThreads = d3d9::SetRasterThreads(1);
  for (auto _ : state) {
    Start_Frame();
    FrameStep();
    DrawRoom();
    End_Frame(true);
  }
  d3d9::SetRasterThreads(savedThreads);
  Stop();
}
BENCHMARK(BM_LayerRoomFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
