/*
 * Holds the background objects and the table that indexes them. Pixels arrive as a bitmap,
 * CreateTexture uploads them, and BuildTPE then wraps the texture in a page entry, which drawing
 * reads. Backgrounds loaded from game data skip the first two steps and borrow an entry inside the
 * loaded data, so that data must outlive them. The order matters: an owned page entry records a
 * texture id, so each new texture must be followed by BuildTPE. Table slots can be null after a
 * deletion or for an absent entry, which keeps the other indices stable.
 */
#include "assets/background.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/memory_manager.h"
#include "gamedata/chunk_dispatch.h"
#include "gamedata/game_header.h"
#include "gamedata/le_bytes.h"
#include "gfx/texture.h"
#include "assets/asset_files.h"
#include "assets/asset_gfx.h"
#include "assets/bitmap.h"
#include "assets/bitmap32.h"
#include "assets/image_decode.h"
#include "assets/page_entry_bytes.h"
#include "assets/url_images.h"

namespace {

constexpr float kDegToRad = 3.1415927410125732f / 180.0f;

bool IsUrl(const char* name) {
  return std::strncmp(name, "http://", 7) == 0 || std::strncmp(name, "https://", 8) == 0;
}

int32_t DownloadFlags(bool removeBackground, bool smooth, bool preload) {
  return (removeBackground ? URL_IMAGE_REMOVE_BACKGROUND : 0) | (smooth ? URL_IMAGE_SMOOTH : 0) |
         (preload ? URL_IMAGE_PRELOAD : 0);
}

}  // namespace

CBackground::CBackground() { Clear(); }
CBackground::~CBackground() { Clear(); }

// Returns the object to its empty state, and also serves the constructor and destructor. The
// constructor can call it because the member initialisers have already set the pointers to null
// and the texture to -1.
void CBackground::Clear() {
  delete bitmap_;
  bitmap_ = nullptr;
  width_ = height_ = 0;
  transparent_ = smooth_ = preload_ = false;
  // A borrowed entry lies inside the game data and must not be freed, so ownership is tested
  // before the pointer and the flag are reset.
  if (ownsPageEntry_) PageEntry_Free(pageEntry_);
  pageEntry_ = nullptr;
  ownsPageEntry_ = false;
  FreeTexture();
  tileWidth_ = tileHeight_ = borderX_ = borderY_ = tilesPerRow_ = 0;
  framesPerTile_ = tileCount_ = 0;
  frameDuration_ = 0;
  tileIds_ = nullptr;
}

void CBackground::Free(CBackground* b) { delete b; }

// Reads a little-endian entry: flags at +4, +8 and +12, and the page entry's offset from base at
// +16. No bitmap or texture is made here. Offsets are followed without range checks, so the entry
// must already have passed Background_CheckChunk.
bool CBackground::LoadFromChunk(const uint8_t* e, uint8_t* base, bool layerMode) {
  Clear();
  uint32_t page = Le_ReadU32(e + 16);
  pageEntry_ = page ? base + page : nullptr;
  if (pageEntry_) {
    PageEntryFields f = PageEntry_Read(pageEntry_);
    width_ = f.originalWidth;
    height_ = f.originalHeight;
  }
  transparent_ = Le_ReadU32(e + 4) != 0;
  smooth_ = Le_ReadU32(e + 8) != 0;
  preload_ = Le_ReadU32(e + 12) != 0;
  // The word at +20 is read only in layer mode, since other entries may end after 20 bytes. Tile
  // fields need a value of at least 2 there.
  if (layerMode && Le_ReadU32(e + 20) >= 2) {
    tileWidth_ = Le_ReadS32(e + 24);
    tileHeight_ = Le_ReadS32(e + 28);
    borderX_ = Le_ReadS32(e + 32);
    borderY_ = Le_ReadS32(e + 36);
    tilesPerRow_ = Le_ReadS32(e + 40);
    framesPerTile_ = Le_ReadS32(e + 44);
    tileCount_ = Le_ReadS32(e + 48);
    std::memcpy(&frameDuration_, e + 56, 8);
    // Points into the loaded data instead of copying the ids, so Clear just drops the pointer.
    tileIds_ = e + 64;
  }
  return true;
}

int32_t CBackground::TileId(int32_t tile, int32_t frame) const {
  if (!tileIds_ || tile < 0 || tile >= tileCount_ || frame < 0 || frame >= framesPerTile_) return -1;
  // Ids are stored tile by tile, with the frames of one tile adjacent. With 3 frames per tile,
  // tile 2 frame 1 is id 2 * 3 + 1 = 7, at byte 28. The 64-bit product keeps a large set from
  // overflowing.
  return Le_ReadS32(tileIds_ + 4 * (int64_t(tile) * framesPerTile_ + frame));
}

// Resetting the id to -1 makes a second call harmless, which matters because Clear, CreateTexture
// and Background_Free all come through here.
void CBackground::FreeTexture() {
  if (texture_ >= 0) AssetGfx_Get().freeTexture(texture_);
  texture_ = -1;
}

// Replaces the texture with a fresh upload of the bitmap, or leaves -1 when there is no valid
// bitmap. The id can change, so callers follow with BuildTPE.
void CBackground::CreateTexture() {
  FreeTexture();
  if (!bitmap_ || !bitmap_->IsValid()) return;
  texture_ = AssetGfx_Get().createTexture(bitmap_->Pixels(), bitmap_->GetWidth(), bitmap_->GetHeight());
  if (preload_ && texture_ >= 0) AssetGfx_Get().preloadTexture(texture_);
}

// Returns a borrowed game-data entry untouched. An owned one is freed and rebuilt so that it names
// the current texture_. The result still belongs to the background, and the next rebuild or Clear
// invalidates it.
const uint8_t* CBackground::BuildTPE() {
  if (pageEntry_ && !ownsPageEntry_) return pageEntry_;
  if (ownsPageEntry_) PageEntry_Free(pageEntry_);
  pageEntry_ = nullptr;
  ownsPageEntry_ = false;
  // A background without an image gets no entry and draws nothing.
  if (!bitmap_ || !bitmap_->IsValid()) return nullptr;
  pageEntry_ = PageEntry_NewWhole(bitmap_->GetWidth(), bitmap_->GetHeight(), texture_);
  ownsPageEntry_ = true;
  return pageEntry_;
}

// Builds the background's own copy of the image; the caller keeps ownership of the one passed in.
// It must not be this background's own bitmap, because Clear deletes that first. A null image
// leaves an empty background with its flags set.
bool CBackground::CreateFromBitmap(IBitmap* image, bool removeBackground, bool smooth, bool preload,
                                   bool keepAlpha) {
  Clear();
  transparent_ = removeBackground;
  smooth_ = smooth;
  preload_ = preload;
  if (!image) return false;
  width_ = image->GetWidth();
  height_ = image->GetHeight();
  IBitmap* red = nullptr;
  // OversizeRed also cuts width_ and height_ in place, so the recorded size matches the red
  // replacement. From here on, image may point to red, which is deleted once bitmap_ has been
  // built from it.
  if (CBitmap32* fill = OversizeRed(&width_, &height_)) {
    red = fill->ToBitmap();
    delete fill;
    image = red;
  }
  bitmap_ = keepAlpha ? new CBitmap32(image, removeBackground, smooth, uint8_t(1))
                      : new CBitmap32(image, removeBackground, smooth, uint8_t(0));
  delete red;
  CreateTexture();
  BuildTPE();
  return bitmap_->IsValid();
}

// Wraps raw pixels in a temporary loader to get an IBitmap for CreateFromBitmap. The image and
// loader are both deleted here, while the pixel array stays with the caller.
bool CBackground::CreateFromPixels(const uint32_t* pixels, int32_t width, int32_t height,
                                   bool removeBackground, bool smooth, bool preload, bool keepAlpha) {
  BitmapLoader* loader = BitmapLoader_Create(pixels, width, height);
  IBitmap* image = loader->GetImage(0);
  bool ok = CreateFromBitmap(image, removeBackground, smooth, preload, keepAlpha);
  delete image;
  delete loader;
  return ok;
}

// Decodes before touching the object, so undecodable data leaves the old picture intact. The
// return value reports the decode, not the result of CreateFromPixels.
bool CBackground::LoadFromFileData(const char* name, const uint8_t* data, size_t size, bool removeBackground,
                                   bool smooth, bool preload, bool keepAlpha) {
  int w = 0, h = 0;
  uint32_t* pixels = Image_DecodeBySignature(data, size, &w, &h, false);
  if (!pixels) {
    ReleaseConsole->Output("Failed to decode background data in %s\n", name ? name : "");
    return false;
  }
  CreateFromPixels(pixels, w, h, removeBackground, smooth, preload, keepAlpha);
  Image_Free(pixels);
  return true;
}

bool CBackground::LoadFromFile(const char* name, bool removeBackground, bool smooth, bool preload,
                               bool keepAlpha) {
  std::string bytes;
  bool read = AssetFile_Read(name, &bytes);
  // Reports the decode: a missing or undecodable file is a failure, not a success. The old picture
  // stays whole until a new one replaces it (which frees its texture): freeing the texture here would
  // leave its page entry naming a texture id that the next texture made takes.
  if (!read || bytes.empty()) return false;
  return LoadFromFileData(name, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                          removeBackground, smooth, preload, keepAlpha);
}

// The device's own limit: an image it could not hold becomes an opaque red one of the largest size
// it takes, so the game sees something is wrong and goes on. Null (nothing said) when the size fits.
CBitmap32* CBackground::OversizeRed(int32_t* width, int32_t* height) {
  // Each side is limited separately: with a maximum of 4096, a request for 8192 x 512 becomes a
  // red 4096 x 512. The caller owns the returned bitmap.
  int32_t M = GR_Texture_MaxSize();
  if (*width <= M && *height <= M) return nullptr;
  ReleaseConsole->Output(
      "Error creating background: image width or height exceeds maximum texture size of %d\n", M);
  *width = std::min(*width, M);
  *height = std::min(*height, M);
  return new CBitmap32(*width, *height, 0x0000FF);  // script colour red: pixels 0xFFFF0000
}

void CBackground::CreateFilled(int32_t width, int32_t height, uint32_t colour, bool preload) {
  Clear();
  preload_ = preload;
  // A filled or gradient image the device cannot hold is refused like one from a file, before its
  // pixels are asked for.
  bitmap_ = OversizeRed(&width, &height);
  if (!bitmap_) bitmap_ = new CBitmap32(width, height, colour);
  // The size is taken from the bitmap, not from the arguments, so it is right for the red
  // replacement as well.
  width_ = bitmap_->GetWidth();
  height_ = bitmap_->GetHeight();
  CreateTexture();
  BuildTPE();
}

void CBackground::CreateGradient(int32_t width, int32_t height, uint32_t c1, uint32_t c2, int32_t kind,
                                 bool preload) {
  Clear();
  preload_ = preload;
  bitmap_ = OversizeRed(&width, &height);
  if (!bitmap_) bitmap_ = new CBitmap32(width, height, c1, c2, kind);
  width_ = bitmap_->GetWidth();
  height_ = bitmap_->GetHeight();
  CreateTexture();
  BuildTPE();
}

// Both sides need a bitmap in memory, which a game-data background lacks until MakeBitmapFromPage
// has run. The upload is repeated because changing the bitmap does not change the texture made
// from it.
void CBackground::SetAlphaFrom(const CBackground& other) {
  if (!bitmap_ || !other.bitmap_) {
    ReleaseConsole->Output("Both bitmaps need to be duplicated first\n");
    return;
  }
  bitmap_->SetAlphaFrom(*other.bitmap_);
  CreateTexture();
  BuildTPE();
}

void CBackground::Assign(const CBackground& s) {
  if (&s == this) return;
  Clear();
  width_ = s.width_;
  height_ = s.height_;
  transparent_ = s.transparent_;
  smooth_ = s.smooth_;
  preload_ = s.preload_;
  // A borrowed game-data entry can be shared by pointer because neither object frees it. An owned
  // entry names the source's texture, so the copy gets its own bitmap, texture and entry instead.
  bool shared = s.pageEntry_ && !s.ownsPageEntry_;
  if (shared) pageEntry_ = s.pageEntry_;
  if (s.bitmap_) bitmap_ = new CBitmap32(*s.bitmap_);
  CreateTexture();
  if (!shared) BuildTPE();
}

// Turns a background that draws from a shared page into one with its own pixels. Each failure
// returns before a member is changed, so the background keeps drawing from the page.
bool CBackground::MakeBitmapFromPage() {
  if (bitmap_ || !pageEntry_) return false;
  PageEntryFields e = PageEntry_Read(pageEntry_);
  if (e.width <= 0 || e.height <= 0) return false;
  std::vector<uint32_t> read(size_t(e.width) * e.height);
  if (!AssetGfx_Get().readPixels(e.texture, e.x, e.y, e.width, e.height, read.data())) return false;
  // The page may hold the image reduced by a whole factor. With cropWidth 128 and width 64, s is
  // 2, and an original width of 200 gives a 100-pixel image. The lower bound of 1 avoids dividing
  // by zero below.
  int32_t s = std::max(1, e.cropWidth / e.width);
  int32_t W = std::max(1, e.originalWidth / s), H = std::max(1, e.originalHeight / s);
  std::vector<uint32_t> image(size_t(W) * H, 0);
  // The page stores just the cropped rectangle, so it is placed at its reduced offset in an image
  // that starts out fully transparent. Division rounds down, hence the bounds test on each pixel.
  int32_t ox = e.xOffset / s, oy = e.yOffset / s;
  for (int32_t r = 0; r < e.height; r++)
    for (int32_t c = 0; c < e.width; c++) {
      int32_t tx = ox + c, ty = oy + r;
      if (tx >= 0 && ty >= 0 && tx < W && ty < H) image[size_t(ty) * W + tx] = read[size_t(r) * e.width + c];
    }
  BitmapLoader loader(image.data(), W, H);
  IBitmap* b = loader.GetImage(0);
  bitmap_ = new CBitmap32(b, false, false, int32_t(0));
  delete b;
  // The entry is borrowed here, because owned entries exist only alongside a bitmap and that case
  // returned at the top. It is dropped without freeing; if it stayed, BuildTPE would return it
  // instead of making a new one.
  pageEntry_ = nullptr;
  ownsPageEntry_ = false;
  width_ = W;
  height_ = H;
  CreateTexture();
  BuildTPE();
  // The new entry describes the reduced image, so its crop and original sizes are multiplied back
  // by s: 100 becomes 200 for a factor of 2.
  if (s > 1 && pageEntry_) {
    PageEntryFields f = PageEntry_Read(pageEntry_);
    f.cropWidth = int16_t(f.cropWidth * s);
    f.cropHeight = int16_t(f.cropHeight * s);
    f.originalWidth = f.cropWidth;
    f.originalHeight = f.cropHeight;
    PageEntry_Write(const_cast<uint8_t*>(pageEntry_), f);
  }
  return true;
}

// The page entry takes precedence: a game-data background has no texture_ of its own, and an owned
// entry already names texture_.
int32_t CBackground::DrawTexture() const {
  if (pageEntry_) return PageEntry_Read(pageEntry_).texture;
  return texture_;
}

// Every form goes through the general quad of the page entry's rectangle: the entry's crop offsets
// place the rectangle inside the background.
void CBackground::DrawGeneral(float left, float top, float width, float height, float x, float y, float xs,
                              float ys, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                              float alpha) const {
  int32_t texture = DrawTexture();
  if (texture < 0 || !pageEntry_) return;
  PageEntryFields e = PageEntry_Read(pageEntry_);
  // Clip the part to what the entry holds.
  float l = std::max(left, float(e.xOffset)), t = std::max(top, float(e.yOffset));
  float r = std::min(left + width, float(e.xOffset + e.width)),
        b = std::min(top + height, float(e.yOffset + e.height));
  if (r <= l || b <= t) return;
  // Alpha comes from one conversion and colour from another, so the four corners can differ in
  // colour but share one alpha.
  uint32_t a = AssetGfx_VertexColour(0, alpha) & 0xFF000000u;
  auto vc = [&](uint32_t c) { return a | (AssetGfx_VertexColour(c, 1.0f) & 0xFFFFFF); };
  // Clipping moves the part's corner, so the drawing position moves by the same scaled distance,
  // turned by the angle. If 10 pixels are clipped on the left at scale 2, dx is 20; at 90 degrees
  // with dy 0, that puts the corner at (x, y - 20).
  float dx = (l - left) * xs, dy = (t - top) * ys;
  float rad = angle * kDegToRad, cs = std::cos(rad), sn = std::sin(rad);
  float px = x + cs * dx + sn * dy, py = y - sn * dx + cs * dy;
  // The source corner is converted from background to page coordinates: with e.x 100, xOffset 10
  // and l 30, reading starts at 120. The angle is passed on in radians.
  AssetGfx_Get().drawGeneral(texture, e.x + (l - e.xOffset), e.y + (t - e.yOffset), r - l, b - t, px, py, xs,
                             ys, rad, vc(c1), vc(c2), vc(c3), vc(c4));
}

void CBackground::DrawSimple(float x, float y) const { Draw(x, y, 1, 1, 0, 0xFFFFFF, 1); }

void CBackground::Draw(float x, float y, float xs, float ys, float angle, uint32_t colour,
                       float alpha) const {
  DrawGeneral(0, 0, float(width_), float(height_), x, y, xs, ys, angle, colour, colour, colour, colour,
              alpha);
}

void CBackground::DrawStretched(float x, float y, float w, float h, uint32_t colour, float alpha) const {
  // Keeps the divisions below from a zero size. Stretching a 50-pixel-wide background to 200 gives
  // a scale of 4.
  if (w <= 0 || h <= 0 || width_ <= 0 || height_ <= 0) return;
  Draw(x, y, w / float(width_), h / float(height_), 0, colour, alpha);
}

void CBackground::DrawPart(float left, float top, float w, float h, float x, float y, float xs, float ys,
                           uint32_t colour, float alpha) const {
  DrawGeneral(left, top, w, h, x, y, xs, ys, 0, colour, colour, colour, colour, alpha);
}

// Repeats the background over the area along the chosen axes. An axis that is not tiled gets a
// single pass at the given position.
void CBackground::DrawTiled(float x, float y, float xs, float ys, bool htiled, bool vtiled, float areaLeft,
                            float areaTop, float areaWidth, float areaHeight, uint32_t colour,
                            float alpha) const {
  float tw = width_ * xs, th = height_ * ys;
  // Written as a negated comparison so that NaN is rejected too. A step below one pixel would need
  // a huge number of tiles.
  if (!(std::fabs(tw) >= 1) || !(std::fabs(th) >= 1)) return;
  tw = std::fabs(tw);
  th = std::fabs(th);
  float x0 = x, x1 = x, y0 = y, y1 = y;
  if (htiled) {
    // Moves the start by whole tiles to the last position at or before the area's left edge. With
    // x 10, areaLeft 0 and tw 64 it starts at -54; with x -100 it starts at -36.
    x0 = x - std::ceil((x - areaLeft) / tw) * tw;
    x1 = areaLeft + areaWidth;
  }
  if (vtiled) {
    y0 = y - std::ceil((y - areaTop) / th) * th;
    y1 = areaTop + areaHeight;
  }
  // Bounded: an area thousands of tiles wide is cut at 65,536 tiles.
  int32_t drawn = 0;
  for (float ty = y0; ty <= y1 && drawn < 65536; ty += th) {
    for (float tx = x0; tx <= x1 && drawn < 65536; tx += tw) {
      Draw(tx, ty, xs, ys, 0, colour, alpha);
      drawn++;
      // Ends an untiled row after one draw, even where x is so large that adding tw would not
      // change the float.
      if (!htiled) break;
    }
    if (!vtiled) break;
  }
}

// ---- the table ----------------------------------------------------------------------------------

namespace {

// Parallel arrays: slot i of both describes background i, so code that adds a background must
// extend both. A live object may have a null name, as when Background_Replace refills a deleted
// slot.
std::vector<CBackground*> g_Backgrounds;
std::vector<char*> g_BackgroundNames;

// Names are allocated with KQ_ALLOC because the table releases them with KQ_FREE.
char* CopyText(const char* s) {
  size_t n = std::strlen(s);
  char* c = static_cast<char*>(KQ_ALLOC(n + 1));
  std::memcpy(c, s, n + 1);
  return c;
}

}  // namespace

void Background_FreeTable() {
  for (CBackground* b : g_Backgrounds) delete b;
  g_Backgrounds.clear();
}

void Background_Clear() {
  Background_FreeTable();
  for (char* n : g_BackgroundNames)
    if (n) KQ_FREE(n);
  g_BackgroundNames.clear();
}

// Textures are released before the objects are deleted. The destructors then find texture_ at -1
// and do not free them a second time.
void Background_Free() {
  for (char* n : g_BackgroundNames)
    if (n) KQ_FREE(n);
  g_BackgroundNames.clear();
  for (CBackground* b : g_Backgrounds)
    if (b) b->FreeTexture();
  Background_FreeTable();
}

// Checks the ranges that Background_Load and LoadFromChunk later read without checks of their own,
// so a new field there needs a matching test here. A body under 4 bytes passes, and
// Background_Load treats it as an empty table.
bool Background_CheckChunk(ChunkCheck* c) {
  if (c->bodyEnd - c->bodyStart < 4) return true;
  uint32_t count = 0;
  if (!ChunkCheck_List(c, c->bodyStart, &count, "background list")) return false;
  for (uint32_t i = 0; i < count; i++) {
    uint32_t field = c->bodyStart + 4 + 4 * i, e = 0, name = 0, page = 0, format = 0;
    std::memcpy(&e, c->data + field, 4);
    if (e == 0) continue;
    if (!ChunkCheck_Record(c, e, 20, "background entry")) return false;
    std::memcpy(&name, c->data + e, 4);
    std::memcpy(&page, c->data + e + 16, 4);
    if (!ChunkCheck_Text(c, e, name, false, "background name")) return false;
    // The sum is made in 64 bits so that an offset near 2^32 cannot wrap round and appear to lie
    // inside the data.
    if (page && uint64_t(page) + kPageEntryBytes > c->size)
      return ChunkCheck_Fail(c, e + 16, "background %u: texture-page entry outside the data", i);
    if (!c->layerMode) continue;
    if (!ChunkCheck_Record(c, e, 24, "background entry format")) return false;
    std::memcpy(&format, c->data + e + 20, 4);
    if (format < 2) continue;
    if (!ChunkCheck_Record(c, e, 64, "tile set")) return false;
    int32_t frames = 0, tiles = 0;
    std::memcpy(&frames, c->data + e + 44, 4);
    std::memcpy(&tiles, c->data + e + 48, 4);
    // Negative counts must be refused before the unsigned casts below turn them into huge values.
    // The largest product left, (2^31 - 1)^2 * 4, is just under 2^64 and does not wrap.
    if (frames < 0 || tiles < 0) return ChunkCheck_Fail(c, e + 44, "background %u: negative tile counts", i);
    uint64_t ids = uint64_t(frames) * uint64_t(tiles) * 4;
    if (ids && !ChunkCheck_Record(c, e + 64, ids, "tile ids")) return false;
  }
  return true;
}

// Replaces the whole table. The body holds a count followed by entry offsets measured from base. A
// zero offset leaves a null slot, so later backgrounds keep their indices. Names are copied, but
// page entries and tile ids still point into base.
bool Background_Load(uint8_t* body, uint32_t length, uint8_t* base) {
  Background_Clear();
  if (length < 4) return true;
  uint32_t n = Le_ReadU32(body);
  g_Backgrounds.assign(n, nullptr);
  g_BackgroundNames.assign(n, nullptr);
  for (uint32_t i = 0; i < n; i++) {
    uint32_t off = Le_ReadU32(body + 4 + 4 * i);
    if (!off) continue;
    CBackground* b = new CBackground();
    b->LoadFromChunk(base + off, base, g_GameHeader.layerMode);
    g_Backgrounds[i] = b;
    g_BackgroundNames[i] = CopyText(reinterpret_cast<const char*>(base + Le_ReadU32(base + off)));
  }
  return true;
}

void Background_RegisterLoader() {
  GameData_RegisterChunkLoader(ChunkCodeOf("BGND"), Background_Load, Background_CheckChunk);
  GameData_RegisterClear(CLEAR_BACKGROUND, Background_Clear);
}

// Uploads kept bitmaps again and rebuilds their page entries. For a game-data background without a
// bitmap both calls change nothing: no texture is made and the borrowed entry is returned.
void Background_InitTextures() {
  for (CBackground* b : g_Backgrounds)
    if (b) {
      b->CreateTexture();
      b->BuildTPE();
    }
}

int32_t Background_Number() { return int32_t(g_Backgrounds.size()); }
bool Background_Exists(int32_t i) { return i >= 0 && i < Background_Number() && g_Backgrounds[size_t(i)]; }
const char* Background_GetName(int32_t i) {
  return Background_Exists(i) && g_BackgroundNames[size_t(i)] ? g_BackgroundNames[size_t(i)] : "<undefined>";
}
// Case-sensitive linear search, so the lowest index wins when names repeat. Empty and unnamed
// slots are skipped.
int32_t Background_Find(const char* name) {
  if (!name) return -1;
  for (int32_t i = 0; i < Background_Number(); i++)
    if (g_Backgrounds[size_t(i)] && g_BackgroundNames[size_t(i)] &&
        std::strcmp(g_BackgroundNames[size_t(i)], name) == 0)
      return i;
  return -1;
}
CBackground* Background_Data(int32_t i) {
  return i >= 0 && i < Background_Number() ? g_Backgrounds[size_t(i)] : nullptr;
}

// Appends and does not reuse deleted slots, so an old index cannot come to mean a new background.
// The empty object already counts as existing for Background_Exists.
int32_t Background_AddEmpty() {
  int32_t index = Background_Number();
  g_Backgrounds.push_back(new CBackground());
  char name[40];
  std::snprintf(name, sizeof name, "__newbackground%d", index);
  g_BackgroundNames.push_back(CopyText(name));
  return index;
}

void Background_New() { Background_AddEmpty(); }

int32_t Background_Add(const char* name, bool removeBackground, bool smooth, bool preload) {
  if (!name) return -1;
  if (IsUrl(name)) {
    // The background stays empty until the download's event 60 arrives.
    int32_t i = Background_AddEmpty();
    Background_StartDownload(i, name, DownloadFlags(removeBackground, smooth, preload));
    return i;
  }
  // Checked before the slot is added, so a missing file does not grow the table. A file that
  // exists but cannot be decoded still yields the new index, with an empty background.
  if (!AssetFile_Exists(name)) return -1;
  int32_t i = Background_AddEmpty();
  g_Backgrounds[size_t(i)]->LoadFromFile(name, removeBackground, smooth, preload, !removeBackground);
  return i;
}

bool Background_Replace(int32_t index, const char* name, bool removeBackground, bool smooth, bool preload) {
  if (index < 0 || index >= Background_Number() || !name) return false;
  if (IsUrl(name)) {
    // A deleted slot gets a new object here, so replacing also revives an index. Its name stays
    // null, and Background_GetName then gives "<undefined>".
    if (!g_Backgrounds[size_t(index)]) g_Backgrounds[size_t(index)] = new CBackground();
    Background_StartDownload(index, name, DownloadFlags(removeBackground, smooth, preload));
    return false;  // the image arrives with the asynchronous event
  }
  if (!AssetFile_Exists(name)) return false;
  if (!g_Backgrounds[size_t(index)]) g_Backgrounds[size_t(index)] = new CBackground();
  return g_Backgrounds[size_t(index)]->LoadFromFile(name, removeBackground, smooth, preload,
                                                    !removeBackground);
}

int32_t Background_AddAlpha(const char* name, bool preload) {
  if (!name) return -1;
  int32_t i = Background_AddEmpty();
  if (!AssetFile_Exists(name)) return -1;
  g_Backgrounds[size_t(i)]->LoadFromFile(name, true, false, preload, true);
  return i;
}

bool Background_ReplaceAlpha(int32_t index, const char* name, bool preload) {
  if (index < 0 || index >= Background_Number() || !name || !AssetFile_Exists(name)) return false;
  if (!g_Backgrounds[size_t(index)]) g_Backgrounds[size_t(index)] = new CBackground();
  // The alpha forms pass both removeBackground and keepAlpha as true, whereas the plain forms pass
  // them as opposites.
  return g_Backgrounds[size_t(index)]->LoadFromFile(name, true, false, preload, true);
}

// Leaves a null slot instead of erasing it, because erasing would shift the index of each later
// background.
bool Background_Delete(int32_t i) {
  if (!Background_Exists(i)) return false;
  delete g_Backgrounds[size_t(i)];
  g_Backgrounds[size_t(i)] = nullptr;
  if (g_BackgroundNames[size_t(i)]) KQ_FREE(g_BackgroundNames[size_t(i)]);
  g_BackgroundNames[size_t(i)] = nullptr;
  return true;
}

int32_t Background_Duplicate(int32_t source) {
  if (!Background_Exists(source)) return -1;
  int32_t i = Background_AddEmpty();
  // Objects are looked up by index after the slot is added, since growing the vector may move its
  // storage. MakeBitmapFromPage then gives a copy of a game-data background its own pixels; if the
  // page cannot be read, the copy still draws from the shared entry.
  g_Backgrounds[size_t(i)]->Assign(*g_Backgrounds[size_t(source)]);
  g_Backgrounds[size_t(i)]->MakeBitmapFromPage();
  return i;
}

bool Background_Assign(int32_t destination, int32_t source) {
  // Assigning a background to itself would clear it before the copy: refused.
  if (!Background_Exists(source) || destination < 0 || destination >= Background_Number() ||
      destination == source)
    return false;
  // The destination may be a deleted slot, which is given a new object before the copy.
  if (!g_Backgrounds[size_t(destination)]) g_Backgrounds[size_t(destination)] = new CBackground();
  g_Backgrounds[size_t(destination)]->Assign(*g_Backgrounds[size_t(source)]);
  return true;
}
