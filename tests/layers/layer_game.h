// A game in the layer mode built with the builder and started headless through the runner's own
// start-up (160 x 120): one room with a tiled background layer, a tile-map layer over a three-tile
// set (mirrored, flipped and rotated cells), an asset layer with a sprite and a tile, an instance
// layer holding two placed instances (ids 100001 and 100002, listed in that order) and an empty
// unnamed layer; the room lists two of the eight views. Objects: oBall (placed) and oChain, whose
// destroy event removes the layer element LayerGame_ChainElement names, once.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class CInstance;

class LayerGame {
 public:
  LayerGame();
  ~LayerGame();
  bool ok = false;
  std::string error;
  void DrawFrame();
  std::string Golden(const char* name);
  uint32_t BackPixel(int x, int y);
  // The bytes of the built game.
  static const std::vector<uint8_t>& Bytes();
};

// The element oChain's next destroy event removes (-1: none).
int32_t& LayerGame_ChainElement();

// Layer ids, depths and names of the fixture room.
enum : int32_t {
  LG_BACKGROUND_ID = 10,
  LG_BACKGROUND_DEPTH = 300,
  LG_TILES_ID = 11,
  LG_TILES_DEPTH = 200,
  LG_ASSETS_ID = 12,
  LG_ASSETS_DEPTH = 100,
  LG_INSTANCES_ID = 13,
  LG_INSTANCES_DEPTH = 0,
  LG_EMPTY_ID = 14,
  LG_EMPTY_DEPTH = 100,
};
