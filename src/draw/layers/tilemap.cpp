/*
 * Draws tile maps by turning cell words into textured quads in the vertex batch. A cell word is
 * masked, its index and the animation frame select an image tile, and the tile's rectangle on the
 * texture page becomes corner coordinates that mirror, flip and rotate rearrange. Tile sets whose
 * page entry is cropped take a slower path that draws each tile through the background's general
 * drawing call. The whole-map path first narrows the cells to the visible rectangle, then reserves
 * vertices in runs and gives back what blank cells left unused. Frame advance and pixel-to-cell
 * lookup are separate helpers that draw nothing.
 */
#include "draw/layers/tilemap.h"

#include <algorithm>
#include <cmath>

#include "gfx/batch.h"
#include "gfx/transform.h"
#include "assets/background.h"
#include "assets/texture.h"
#include "assets/tpage.h"
#include "draw/layers/layer_model.h"

namespace {

constexpr int kTriangleList = 4;
constexpr uint32_t kFormatPCT = 24;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
// One batch holds 65,536 vertices: at most this many quads per reservation.
constexpr int kQuadsPerRun = 65536 / 6;

void WriteCell(VertexPCT* v, float x, float y, float w, float h, float z, const float u[4],
               const float t[4]) {
  // Corners: 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right; two triangles.
  const float px[4] = {x, x + w, x, x + w}, py[4] = {y, y, y + h, y + h};
  // Both triangles share the diagonal from corner 0 to corner 3.
  static const int order[6] = {0, 1, 3, 3, 2, 0};
  for (int i = 0; i < 6; i++) {
    int k = order[i];
    v[i] = {px[k], py[k], z, kWhite, u[k], t[k]};
  }
}

// The corner UVs of a cell word from the tile set's texture, or false when it draws nothing.
bool CellUVs(const CBackground* set, const TileSetTextureInfo& info, uint32_t word, int32_t frame, float u[4],
             float v[4]) {
  uint32_t image = TileSet_ImageTile(set, word & TILE_INDEX_MASK, frame);
  if (!image) return false;
  int32_t left, top;
  TileSet_TileRect(set, image, &left, &top);
  // With the entry at 100 on a page 1024 wide, a tile at left 74 and 32 wide spans 174/1024 to
  // 206/1024.
  float uL = (info.pageU + float(left)) * info.recipW, vT = (info.pageV + float(top)) * info.recipH;
  float uR = (info.pageU + float(left + info.tileW)) * info.recipW;
  float vB = (info.pageV + float(top + info.tileH)) * info.recipH;
  TileMap_CornerUVs(word, uL, vT, uR, vB, u, v);
  return true;
}

// The cropped-entry path: the tile's part of the image drawn with scales and an angle.
void DrawSlow(const CBackground* set, uint32_t word, int32_t frame, float x, float y) {
  uint32_t image = TileSet_ImageTile(set, word & TILE_INDEX_MASK, frame);
  if (!image) return;
  int32_t left, top;
  TileSet_TileRect(set, image, &left, &top);
  float tw = float(set->TileWidth()), th = float(set->TileHeight());
  float xs = (word & TILE_MIRROR) ? -1.0f : 1.0f, ys = (word & TILE_FLIP) ? -1.0f : 1.0f;
  bool rotate = (word & TILE_ROTATE) != 0;
  // A negative scale or a turn swings the tile out of its cell, so the origin moves to bring it
  // back. A mirrored tile 32 wide starts at x + 32 and extends left; a rotated one without flip
  // starts at x + its height.
  float hw = tw / 2, hh = th / 2, ox, oy;
  if (!rotate) {
    ox = hw - hw * xs;
    oy = hh - hh * ys;
  } else {
    ox = hh + hh * ys;
    oy = hw - hw * xs;
  }
  set->DrawGeneral(float(left), float(top), tw, th, x + ox, y + oy, xs, ys, rotate ? -90.0f : 0.0f, 0xFFFFFF,
                   0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1.0f);
}

// Float to integer with saturation, since converting an out-of-range float is undefined. The
// negated test also sends NaN to INT32_MIN.
int32_t Trunc(float f) {
  if (!(f > -2147483648.0f)) return INT32_MIN;
  if (f >= 2147483647.0f) return INT32_MAX;
  return int32_t(f);
}

}  // namespace

bool TileSet_GetTextureInfo(const CBackground* set, TileSetTextureInfo* out) {
  *out = TileSetTextureInfo();
  // The output was reset first, so a failed call leaves zeros and a null texture.
  if (!set || !set->GetPageEntry()) return false;
  const TPageEntry* e = reinterpret_cast<const TPageEntry*>(set->GetPageEntry());
  const TextureSlot* slot = Texture_Slot(e->texture);
  if (!slot) return false;
  out->texture = slot->texture;
  out->pageU = float(e->x);
  out->pageV = float(e->y);
  out->recipW = slot->recipWidth;
  out->recipH = slot->recipHeight;
  out->tileW = set->TileWidth();
  out->tileH = set->TileHeight();
  out->borderX = set->TileBorderX();
  out->borderY = set->TileBorderY();
  out->columns = set->TileColumns();
  // Cutting straight from the page needs image pixels and page pixels to line up; an entry trimmed
  // by 6 pixels on the left would shift every tile by 6.
  out->fast =
      set->OwnsPageEntry() || (e->xOffset == 0 && e->yOffset == 0 && e->cropWidth == e->originalWidth &&
                               e->cropHeight == e->originalHeight);
  return true;
}

void TileMap_CornerUVs(uint32_t word, float uL, float vT, float uR, float vB, float u[4], float v[4]) {
  // Mirror and flip act on the source edges before the turn, and that order matters: with mirror
  // and rotate both set, the top-left corner ends with uR and vB.
  if (word & TILE_MIRROR) std::swap(uL, uR);
  if (word & TILE_FLIP) std::swap(vT, vB);
  // Top-left, top-right, bottom-left, bottom-right.
  u[0] = uL, v[0] = vT;
  u[1] = uR, v[1] = vT;
  u[2] = uL, v[2] = vB;
  u[3] = uR, v[3] = vB;
  if (word & TILE_ROTATE) {
    // A quarter turn clockwise: each corner takes the coordinates of the corner before it.
    float ou[4] = {u[0], u[1], u[2], u[3]}, ov[4] = {v[0], v[1], v[2], v[3]};
    // The reads come from the copies because these assignments overwrite corners that later ones
    // still need.
    u[0] = ou[2], v[0] = ov[2];  // top-left <- bottom-left
    u[2] = ou[3], v[2] = ov[3];  // bottom-left <- bottom-right
    u[3] = ou[1], v[3] = ov[1];  // bottom-right <- top-right
    u[1] = ou[0], v[1] = ov[0];  // top-right <- top-left
  }
}

// Each tile has a border on both sides. With tiles of 32, borders of 2 and 8 columns, tile 10 is
// column 2, row 1: left 2 * 36 + 2 = 74, top 36 + 2 = 38. A column count of zero or less counts as
// 1 to avoid dividing by zero, and the 64-bit results are clamped.
void TileSet_TileRect(const CBackground* set, uint32_t t, int32_t* left, int32_t* top) {
  uint32_t columns = set->TileColumns() > 0 ? uint32_t(set->TileColumns()) : 1;
  int64_t col = int64_t(t % columns), row = int64_t(t / columns);
  int64_t l = col * (int64_t(set->TileWidth()) + 2 * int64_t(set->TileBorderX())) + set->TileBorderX();
  int64_t tp = row * (int64_t(set->TileHeight()) + 2 * int64_t(set->TileBorderY())) + set->TileBorderY();
  *left = int32_t(std::clamp<int64_t>(l, INT32_MIN, INT32_MAX));
  *top = int32_t(std::clamp<int64_t>(tp, INT32_MIN, INT32_MAX));
}

uint32_t TileSet_ImageTile(const CBackground* set, uint32_t index, int32_t frame) {
  if (!set || index == 0 || index >= uint32_t(std::max(set->TileCount(), 0))) return 0;
  int32_t frames = set->FramesPerTile();
  if (frames <= 0) return 0;
  int32_t f = frame % frames;
  // The remainder of a negative frame is negative in C++: frame -1 of 4 becomes 3.
  if (f < 0) f += frames;
  int32_t id = set->TileId(int32_t(index), f);
  return id > 0 ? uint32_t(id) : 0;
}

void TileMap_DrawTile(const int32_t[4], const CBackground* set, uint32_t word, int32_t frame, float x,
                      float y, float depth) {
  TileSetTextureInfo info;
  if (!TileSet_GetTextureInfo(set, &info)) return;
  if (!info.fast) return DrawSlow(set, word & g_LayerSystem.tilemapGlobalMask, frame, x, y);
  float u[4], v[4];
  // Checked before reserving, so a blank cell takes no vertices from the batch.
  if (!CellUVs(set, info, word, frame, u, v)) return;
  auto* out = reinterpret_cast<VertexPCT*>(GR_D3D_AllocVerts(kTriangleList, info.texture, kFormatPCT, 6));
  if (!out) return;
  WriteCell(out, x, y, float(info.tileW), float(info.tileH), depth, u, v);
}

void TileMap_Draw(const int32_t rect[4], const CTilemapLayerElement* map, const CLayer* layer, float x,
                  float y, float depth) {
  if (!map) return;
  const CBackground* set = Background_Data(map->tileSet);
  TileSetTextureInfo info;
  if (!TileSet_GetTextureInfo(set, &info)) return;
  // The cell array must cover width times height, because the loops below index it without further
  // checks.
  if (map->width <= 0 || map->height <= 0 || map->cells.size() < size_t(map->width) * size_t(map->height))
    return;
  if (info.tileW <= 0 || info.tileH <= 0) return;
  float mx = x, my = y, z = depth;
  if (layer) {
    mx = map->x + layer->x;
    my = map->y + layer->y;
    z = GR_GetDepth();
  }
  // A bit cleared in either mask is dropped from each cell word before it is decoded.
  uint32_t mask = map->mask & g_LayerSystem.tilemapGlobalMask;
  int32_t frame = Trunc(map->frame);
  if (!info.fast) {
    for (int32_t cy = 0; cy < map->height; cy++)
      for (int32_t cx = 0; cx < map->width; cx++) {
        uint32_t word = map->cells[size_t(cy) * size_t(map->width) + size_t(cx)] & mask;
        DrawSlow(set, word, frame, mx + float(cx * info.tileW), my + float(cy * info.tileH));
      }
    return;
  }
  int64_t X = Trunc(mx), Y = Trunc(my), tw = info.tileW, th = info.tileH;
  // Visible cells, end exclusive. With a rectangle from 0 to 640, the map at -100 and tiles of 32,
  // c0 is 100 / 32 = 3 and c1 is 772 / 32 = 24. The 64-bit arithmetic keeps saturated positions
  // from overflowing, and the clamps below hold the range inside the map.
  int64_t c0 = (int64_t(rect[0]) - X) / tw, c1 = (int64_t(rect[2]) - X + tw) / tw;
  int64_t r0 = (int64_t(rect[1]) - Y) / th, r1 = (int64_t(rect[3]) - Y + th) / th;
  c0 = std::max<int64_t>(c0, 0), r0 = std::max<int64_t>(r0, 0);
  c1 = std::min<int64_t>(c1, map->width), r1 = std::min<int64_t>(r1, map->height);
  if (c1 <= c0 || r1 <= r0) return;
  // Cells still to visit, the current one included; blank cells count down too, as the decrement
  // sits in the loop header.
  int64_t left = (c1 - c0) * (r1 - r0);
  VertexPCT* run = nullptr;
  int32_t room = 0;
  for (int64_t cy = r0; cy < r1; cy++)
    for (int64_t cx = c0; cx < c1; cx++, left--) {
      uint32_t word = map->cells[size_t(cy) * size_t(map->width) + size_t(cx)] & mask;
      float u[4], v[4];
      if (!CellUVs(set, info, word, frame, u, v)) continue;
      if (room == 0) {
        // Reserves for the remaining cells as if none were blank: 20000 filled cells take a run of
        // 10922, then one of 9078.
        room = int32_t(std::min<int64_t>(left, kQuadsPerRun));
        run = reinterpret_cast<VertexPCT*>(
            GR_D3D_AllocVerts(kTriangleList, info.texture, kFormatPCT, room * 6));
        if (!run) return;
      }
      WriteCell(run, mx + float(cx * tw), my + float(cy * th), float(tw), float(th), z, u, v);
      run += 6;
      room--;
    }
  // Only the last run can have quads left over, since a new one is reserved only when the previous
  // is used up.
  if (room > 0) GR_D3D_ReturnVerts(room * 6);
}

float TileMap_AdvanceFrame(float frame, int64_t frameTime, int32_t framesPerTile, double fps) {
  if (frameTime <= 0 || framesPerTile <= 0 || !(fps > 0)) return frame;
  // The frame time is in microseconds: 100000 at 60 fps adds 10 / 60 of a frame per step, so 3.9
  // of 4 frames wraps to about 0.067.
  double f = std::fmod(double(frame) + 1000000.0 / double(frameTime) / fps, double(framesPerTile));
  return std::isfinite(f) ? float(f) : 0.0f;
}

bool TileMap_PixelToCell(const CTilemapLayerElement* map, const CLayer* layer, int32_t tileW, int32_t tileH,
                         float px, float py, int32_t* cx, int32_t* cy) {
  if (!map || tileW <= 0 || tileH <= 0) return false;
  float lx = layer ? layer->x : 0.0f, ly = layer ? layer->y : 0.0f;
  float rx = px - (map->x + lx), ry = py - (map->y + ly);
  // Written as negated comparisons so that NaN is rejected as well. For a map at 16 on a layer at
  // 8 with tiles of 32, pixel 100 gives 76 and so cell 2.
  if (!(rx >= 0) || !(ry >= 0)) return false;
  if (double(rx) >= double(map->width) * tileW || double(ry) >= double(map->height) * tileH) return false;
  *cx = int32_t(std::floor(rx * (1.0f / float(tileW))));
  *cy = int32_t(std::floor(ry * (1.0f / float(tileH))));
  return true;
}
