/*
 * Builds a tiny layered game from pictures painted in code, starts it, and lets tests draw and
 * read its frames. Game() describes sprites, objects and one room, which refer to each other by
 * list index, name or id, and the LayerGame constructor hands that description to BuiltGame_Start
 * with the compiled script table. DrawFrame leaves its frame open so that Golden and BackPixel can
 * read the back buffer afterwards; the next DrawFrame or the destructor closes it. The element id
 * for oChain's destroy event is shared by the whole process, so each new LayerGame resets it.
 */
#include "tests/layers/layer_game.h"

#include <cstdlib>

#include "gfx/batch.h"
#include "gfx/d3d_device.h"
#include "world/room.h"
#include "world/run_room.h"
#include "draw/layers/layer_model.h"
#include "draw/room_draw.h"
#include "app/entry.h"
#include "tests/support/built_game.h"
#include "tools/gamedata_builder/gamedata_builder.h"

#include "gfx_test_util.h"

namespace {

Picture Solid(int32_t w, int32_t h, uint32_t colour) {
  Picture p;
  p.width = w, p.height = h;
  p.pixels.assign(size_t(w) * size_t(h), colour);
  return p;
}

Picture Disc(int32_t size, uint32_t colour) {
  Picture p = Solid(size, size, 0);
  for (int y = 0; y < size; y++)
    for (int x = 0; x < size; x++) {
      // Doubled coordinates put the centre between the middle pixels of an even size. For size 12,
      // row 0 has dy = -11, so dx * dx must stay below 144 - 121 = 23, which fills x = 4 to 7.
      int dx = 2 * x - size + 1, dy = 2 * y - size + 1;
      if (dx * dx + dy * dy < size * size) p.pixels[size_t(y) * size_t(size) + size_t(x)] = colour;
    }
  return p;
}

// Three 16 x 16 tiles side by side: 0 (never drawn), 1 a blue tile with a white top-left corner,
// 2 a green tile with a yellow left half, so mirror, flip and rotate show.
BackgroundDescription TileSheet() {
  BackgroundDescription b;
  b.name = "bTiles";
  b.width = 48, b.height = 16;
  b.pixels.assign(48 * 16, 0xFF000000u);
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++) {
      // Rows are 48 pixels wide, so tile 1 starts at column 16 and tile 2 at column 32.
      b.pixels[size_t(y) * 48 + 16 + size_t(x)] = x < 6 && y < 6 ? 0xFFFFFFFFu : 0xFF2050E0u;
      b.pixels[size_t(y) * 48 + 32 + size_t(x)] = x < 8 ? 0xFFF0E020u : 0xFF30B040u;
    }
  b.tileSet.present = true;
  b.tileSet.tileWidth = b.tileSet.tileHeight = 16;
  b.tileSet.columns = 3;
  b.tileSet.tileCount = 3;
  b.tileSet.framesPerTile = 1;
  b.tileSet.frameTime = 1000000;
  return b;
}

// oChain's destroy event removes the element LayerGame_ChainElement names (once), as a script's
// destroy event may while a walk over the layer is under way.
void kql_Object_oChain_Destroy_0(CInstance*, CInstance*, RValue*, int, RValue**) {
  int32_t id = LayerGame_ChainElement();
  // Cleared before the removal, so a destroy event that runs during or after it finds -1 and does
  // nothing.
  LayerGame_ChainElement() = -1;
  if (id >= 0) Layer_DestroyElement(CurrentRoom, id, false, false);
}
// The name must equal the destroy event's code string in Game().
const CompiledScriptEntry kTable[] = {{"kql_Object_oChain_Destroy_0", kql_Object_oChain_Destroy_0}};

GameDescription Game() {
  GameDescription g;
  g.header.gameName = "layertest";
  g.header.width = 160;
  g.header.height = 120;
  g.header.versionWords[0] = 2;
  SpriteDescription checker;
  checker.name = "sChecker";
  Picture c = Solid(8, 8, 0xFF202830u);
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++)
      if ((x < 4) != (y < 4)) c.pixels[size_t(y) * 8 + size_t(x)] = 0xFF303848u;
  checker.frames = {c};
  SpriteDescription ball;
  ball.name = "sBall";
  ball.frames = {Disc(12, 0xFFE04040u), Disc(12, 0xFFE0A040u)};
  // The origin is the middle of the 12 x 12 disc, so an instance's x and y mark its centre.
  ball.originX = ball.originY = 6;
  SpriteDescription strip;
  strip.name = "sStrip";
  Picture s = Solid(32, 8, 0xFFC040C0u);
  for (int y = 0; y < 8; y++)
    for (int x = 16; x < 32; x++) s.pixels[size_t(y) * 32 + size_t(x)] = 0xFF40C0C0u;
  strip.frames = {s};
  // List position is the sprite's index: 0 checker, 1 ball, 2 strip. Reordering breaks the numbers
  // used below.
  g.sprites = {checker, ball, strip};
  g.backgrounds = {TileSheet()};

  ObjectDescription o;
  o.name = "oBall";
  o.sprite = 1;
  ObjectDescription chain;
  chain.name = "oChain";
  EventDescription destroy;
  destroy.kind = 1;
  destroy.code = "kql_Object_oChain_Destroy_0";
  chain.events = {destroy};
  g.objects = {o, chain};

  RoomDescription room;
  room.name = "rLayers";
  room.width = 160;
  room.height = 120;
  room.colour = 0x00000000;
  room.flags = 2 | (2u << 16);  // record version 2: the room carries its layer list
  InstanceDescription a, b;
  a.object = b.object = "oBall";
  a.id = 100001, a.x = 30, a.y = 90;
  b.id = 100002, b.x = 40, b.y = 96;
  room.instances = {a, b};
  room.views.resize(2);  // the room lists two views: only those get cameras

  LayerDescription bg;
  bg.name = "Background";
  bg.id = LG_BACKGROUND_ID, bg.depth = LG_BACKGROUND_DEPTH, bg.kind = 1;
  bg.bgSprite = 0, bg.htiled = bg.vtiled = true;
  LayerDescription tiles;
  tiles.name = "Tiles";
  tiles.id = LG_TILES_ID, tiles.depth = LG_TILES_DEPTH, tiles.kind = 4;
  tiles.x = 8, tiles.y = 8;
  tiles.tileSet = 0, tiles.width = 4, tiles.height = 2;
  // One entry for each of the 4 x 2 cells: the low bits pick the tile and the high bits its
  // orientation, so 0x10000002 is tile 2 with one orientation bit set.
  tiles.cells = {
      1, 2, 2 | 0x10000000u, 2 | 0x40000000u, 1 | 0x20000000u, 0, 2 | 0x20000000u, 1 | 0x10000000u};
  LayerDescription assets;
  assets.name = "Assets";
  assets.id = LG_ASSETS_ID, assets.depth = LG_ASSETS_DEPTH, assets.kind = 3;
  LayerSpriteDescription sp;
  sp.name = "ball";
  // Image 1 is the second disc; doubled about its origin it is 24 pixels across, centred on (120,
  // 30).
  sp.sprite = 1, sp.x = 120, sp.y = 30, sp.scaleX = 2, sp.scaleY = 2, sp.imageIndex = 1;
  assets.sprites = {sp};
  LayerTileDescription tile;
  // Starting at column 16 cuts out just the strip's second colour.
  tile.sprite = 2, tile.x = 90, tile.y = 70, tile.left = 16, tile.width = 16, tile.height = 8;
  assets.tiles = {tile};
  LayerDescription inst;
  inst.name = "Instances";
  inst.id = LG_INSTANCES_ID, inst.depth = LG_INSTANCES_DEPTH, inst.kind = 2;
  // These ids must match the instances placed in the room above.
  inst.instances = {100001, 100002};
  LayerDescription empty;
  empty.id = LG_EMPTY_ID, empty.depth = LG_EMPTY_DEPTH, empty.kind = 7;
  // Assets and the empty layer share depth 100, so their order in this list decides which comes
  // first.
  room.layers = {inst, assets, empty, tiles, bg};
  g.rooms = {room};
  return g;
}

}  // namespace

const std::vector<uint8_t>& LayerGame::Bytes() { return BuiltGame_Bytes(); }

int32_t& LayerGame_ChainElement() {
  static int32_t id = -1;
  return id;
}

LayerGame::LayerGame() {
  LayerGame_ChainElement() = -1;
  // The final 1 is the number of entries in kTable; a new script needs its name in the list and a
  // higher count. On failure, ok is false and error holds the reason.
  ok = BuiltGame_Start(Game(), &error, {kTable[0].name}, kTable, 1);
}

LayerGame::~LayerGame() {
  // DrawFrame may have left a frame open, which has to end before the game is stopped.
  if (g_D3D.sceneDepth > 0) End_Frame(false);
  BuiltGame_Stop();
}

void LayerGame::DrawFrame() {
  if (g_D3D.sceneDepth > 0) End_Frame(false);
  Start_Frame();
  DrawRoom();
  // Submits what is still batched, so a pixel read after this call sees the whole room.
  GraphicsFlush();
}

// An empty result means the picture matched.
std::string LayerGame::Golden(const char* name) { return gfxtest::MatchBackBufferGolden(g_D3D.device, name); }

uint32_t LayerGame::BackPixel(int x, int y) { return gfxtest::BackBufferPixel(g_D3D.device, x, y); }
