// Tile maps: cell words (tile index, mirror, flip, rotate), the masks, tile sets read from
// background assets, drawing a cell and a whole map straight into the vertex batch, the per-step
// frame advance and pixel-to-cell addressing.
#pragma once
#include <cstdint>

struct CLayer;
struct CTilemapLayerElement;
class CBackground;
class CD3DTexture;

constexpr uint32_t TILE_INDEX_MASK = 0x7FFFFu;
constexpr uint32_t TILE_MIRROR = 0x10000000u;
constexpr uint32_t TILE_FLIP = 0x20000000u;
constexpr uint32_t TILE_ROTATE = 0x40000000u;

// The texture and sizes of a tile set in texture coordinates; fast when tiles can be cut straight
// from the page (the entry is not cropped).
struct TileSetTextureInfo {
  CD3DTexture* texture = nullptr;
  float pageU = 0, pageV = 0;    // the entry's top-left on the page
  float recipW = 0, recipH = 0;  // page pixels to texture coordinates
  int32_t tileW = 0, tileH = 0, borderX = 0, borderY = 0, columns = 0;
  bool fast = false;
};
bool TileSet_GetTextureInfo(const CBackground* tileSet, TileSetTextureInfo* out);

// The texture coordinates of a cell's four corners (top-left, top-right, bottom-left, bottom-right)
// after mirror, flip and rotate, from the source rectangle's edges.
void TileMap_CornerUVs(uint32_t word, float uL, float vT, float uR, float vB, float u[4], float v[4]);
// The source rectangle of image tile t in the tile set's image (page-entry pixels).
void TileSet_TileRect(const CBackground* tileSet, uint32_t imageTile, int32_t* left, int32_t* top);
// The image tile shown for a tile index at a frame; 0 shows nothing (also outside the set).
uint32_t TileSet_ImageTile(const CBackground* tileSet, uint32_t index, int32_t frame);

// Draws one cell word at (x, y); `rect` is the visible rectangle x1, y1, x2, y2.
void TileMap_DrawTile(const int32_t rect[4], const CBackground* tileSet, uint32_t word, int32_t frame,
                      float x, float y, float depth);
// Draws every visible cell. With a layer the map sits at its position plus the layer's offset at
// the current drawing depth; without one at (x, y) and `depth`.
void TileMap_Draw(const int32_t rect[4], const CTilemapLayerElement* map, const CLayer* layer, float x,
                  float y, float depth);

// The next animation frame; a frame time, rate or frame count that would divide by zero leaves the
// frame as it is.
float TileMap_AdvanceFrame(float frame, int64_t frameTimeMicros, int32_t framesPerTile, double fps);

// The cell under a pixel (map and layer positions counted); false outside the map.
bool TileMap_PixelToCell(const CTilemapLayerElement* map, const CLayer* layer, int32_t tileW, int32_t tileH,
                         float px, float py, int32_t* cx, int32_t* cy);
