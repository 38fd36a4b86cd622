// Vector sprite data: pre-triangulated artwork (shapes and bitmaps), a timeline of frames whose
// display objects place items with a matrix, colour terms, a depth and a clip depth, and optional
// run-length collision masks. The block has no lengths of its own, so the reader is bounded: every
// count is checked against the bytes left and every index word against what it indexes before
// anything is kept, and a block that fails any check is refused whole with a message.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CSprite;

// The fixed twips-to-pixels factor.
constexpr float kVectorTwips = 0.05f;
// Most points of one kind that a subshape is drawn with (the index words are kept in 16 bits): a
// subshape with more fill points is skipped when drawn, more line points are cut off.
constexpr uint32_t kVectorMaxPoints = 65536;

// a, b, tx / c, d, ty: (x, y) -> (a x + b y + tx, c x + d y + ty).
struct VectorMatrix {
  float a = 1, b = 0, tx = 0, c = 0, d = 1, ty = 0;
};
struct VectorPoint {
  float x, y;
};

enum VectorFillType : int32_t { VFILL_NONE = 0, VFILL_SOLID = 1, VFILL_GRADIENT = 2, VFILL_BITMAP = 3 };

struct VectorGradientStop {
  uint32_t ratio;
  uint32_t colour;  // 0xAARRGGBB
};

struct VectorFillStyle {
  int32_t type = VFILL_NONE;
  uint32_t colour = 0;        // solid
  int32_t gradientKind = -1;  // 0 linear, 1 radial
  int32_t pageEntry = -1;     // gradient texture on a page (version 8 on)
  std::vector<VectorGradientStop> stops;
  int32_t texture = -1;        // the gradient's own texture
  int32_t bitmapFillKind = 0;  // 0 and 2 repeat, others clamp
  uint32_t bitmapId = 0;
  int32_t bitmapItem = -1;  // the earlier item with that id, -1 when none
  VectorMatrix matrix;
};

struct VectorSubshape {
  int32_t fillStyle = -1, lineStyle = -1;
  std::vector<VectorPoint> fillVerts, lineVerts, fillFringeOffsets, lineFringeOffsets;
  std::vector<uint16_t> fillTris, lineTris, fillFringeEdges, lineFringeEdges;
};

struct VectorStyleGroup {
  std::vector<VectorFillStyle> fills;
  std::vector<uint32_t> lineColours;  // 0xAARRGGBB
  std::vector<VectorSubshape> subshapes;
};

enum VectorItemKind : int32_t { VITEM_EMPTY = 0, VITEM_SHAPE = 1, VITEM_BITMAP = 2 };

struct VectorItem {
  int32_t kind = VITEM_EMPTY;
  uint32_t id = 0;
  std::vector<VectorStyleGroup> groups;                           // shape
  int32_t imageKind = -1, width = 0, height = 0, pageEntry = -1;  // bitmap
  std::vector<uint32_t> pixels;  // decoded bitmap, 0xAARRGGBB, until its texture is made
  int32_t texture = -1;
};

struct VectorDisplayObject {
  uint32_t characterId = 0, itemIndex = 0;
  int32_t depth = 0, clipDepth = 0;
  int32_t mult[4] = {256, 256, 256, 256};  // blue, green, red, alpha; 256 is 1.0
  int32_t add[4] = {0, 0, 0, 0};
  int32_t fringeAdd[4] = {0, 0, 0, 0};  // blue add 0, then green, red, alpha
  VectorMatrix matrix;                  // item space (twips) to sprite space (twips)
};

struct VectorFrame {
  float bounds[4] = {0, 0, 0, 0};  // x min, x max, y min, y max in pixels
  std::vector<VectorDisplayObject> objects;
};

struct VectorData {
  int32_t version = 4;
  std::vector<VectorItem> items;
  float bounds[4] = {0, 0, 0, 0};  // x min, x max, y min, y max in pixels
  uint32_t maskWidth = 0, maskHeight = 0;
  std::vector<VectorFrame> frames;
  std::vector<std::vector<uint8_t>> maskRuns;  // the run bytes of each collision mask
};

// Reads a whole block (a ".zvs" file, or the block inside a sprite entry) into out; false with a
// message naming what was wrong, out then left empty. Bitmaps of versions before 8 are decoded here
// (pixels kept in the item); an image that does not decode leaves the bitmap without pixels.
bool VectorData_Read(const uint8_t* data, size_t size, VectorData* out, std::string* error);

// The gradient's colour at a ratio (clamped to 0..255).
uint32_t VectorGradient_Sample(const VectorFillStyle& fill, int32_t ratio);
// The gradient's texture pixels: 256 x 1 for linear, 64 x 64 for radial, empty for other kinds.
std::vector<uint32_t> VectorGradient_Pixels(const VectorFillStyle& fill, int32_t* width, int32_t* height);
// One mask of width x height bytes (1 solid) from its runs; runs past the end are cut.
std::vector<uint8_t> VectorMask_Unpack(const std::vector<uint8_t>& runs, uint32_t width, uint32_t height);

// Puts read data into a sprite (which owns it from then on), makes the gradient and bitmap
// textures and derives the sprite's size, box, origin, frames and masks. fromGameData: the sprite
// came from the game data, whose entry gave its box and origin.
void Sprite_SetVectorData(CSprite* sprite, VectorData* data, int32_t xorigin, int32_t yorigin,
                          bool fromGameData);
// Releases a sprite's vector data and its textures (clearing a vector sprite).
void Sprite_FreeVectorData(CSprite* sprite);
VectorData* Sprite_VectorData(const CSprite* sprite);
// The box of a sprite's vector data: left, top, right, bottom of its bounds in whole pixels
// (truncated); false, with the box untouched, when the sprite has none.
bool Sprite_VectorBox(const CSprite* sprite, int32_t box[4]);
// The same for one frame's bounds; false, with the box untouched, for a frame the data lacks.
bool Sprite_VectorFrameBox(const CSprite* sprite, int32_t frame, int32_t box[4]);
// The first item with that id, or null.
const VectorItem* Vector_FindItem(const VectorData* data, uint32_t id);

// ".zvs" files (the block alone) through the asset file reader: a new sprite after the game's own
// (-1 when the file is missing or refused).
bool Vector_IsFile(const char* file);
int32_t Sprite_AddVectorFile(const char* file, int32_t xorigin, int32_t yorigin);
