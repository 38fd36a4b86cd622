// Room layers and tile sets as the builder takes them (games in the layer mode: header major
// version 2 and up). A room's layers are written as its ROOM layer list; a background with a tile
// set carries the tile-set values after its entry.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct LayerTileDescription {
  int32_t x = 0, y = 0, sprite = 0, left = 0, top = 0, width = 0, height = 0, depth = 0, id = 0;
  float scaleX = 1, scaleY = 1;
  uint32_t colour = 0xFFFFFFFFu;
};

struct LayerSpriteDescription {
  std::string name;
  int32_t sprite = -1, x = 0, y = 0;
  float scaleX = 1, scaleY = 1;
  uint32_t colour = 0xFFFFFFFFu;
  float imageSpeed = 1;
  int32_t speedType = 0;
  float imageIndex = 0, angle = 0;
};

struct LayerDescription {
  std::string name;
  int32_t id = 0;
  int32_t kind = 2;  // 1 background, 2 instances, 3 assets, 4 tiles; any other: a layer without elements
  int32_t depth = 0;
  float x = 0, y = 0, hspeed = 0, vspeed = 0;
  bool visible = true;
  // Background layers.
  bool bgVisible = true, bgForeground = false;
  int32_t bgSprite = -1;
  bool htiled = false, vtiled = false, stretch = false;
  uint32_t bgColour = 0xFFFFFFFFu;
  float imageIndex = 0, imageSpeed = 1;
  int32_t speedType = 0;
  // Instance layers: ids of the room's placed instances.
  std::vector<int32_t> instances;
  // Asset layers.
  std::vector<LayerTileDescription> tiles;
  std::vector<LayerSpriteDescription> sprites;
  // Tile layers.
  int32_t tileSet = -1, width = 0, height = 0;
  std::vector<uint32_t> cells;  // width x height, row by row
};

struct TileSetDescription {
  bool present = false;
  int32_t tileWidth = 0, tileHeight = 0, borderX = 0, borderY = 0, columns = 1, framesPerTile = 1,
          tileCount = 0;
  int64_t frameTime = 0;      // microseconds per animation frame
  std::vector<uint32_t> ids;  // tileCount x framesPerTile image tiles; empty: tile i shows image tile i
};
