// Sprites: image assets of one or more frames of one size, with an origin, a bounding box, collision
// masks and a few flags. The sprite table holds them by the indices scripts and objects use, with a
// name map; it is filled from the SPRT chunk, whose frame entries and packed masks stay in the game
// data and are used where they lie.
//
// Masks and the pixel tests of collisions are in mask.cpp (declared here, beside the record).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "assets/tpage.h"

struct ChunkCheck;
class CBitmap32;
class CSkeletonSprite;
class IBitmap;

enum SpriteKind : int32_t { SPRITE_BITMAP = 0, SPRITE_VECTOR = 1, SPRITE_SKELETON = 2 };
enum BBoxMode : int32_t { BBOX_AUTOMATIC = 0, BBOX_FULL = 1, BBOX_MANUAL = 2 };
enum MaskShape : int32_t { MASK_PRECISE = 0, MASK_RECTANGLE = 1, MASK_ELLIPSE = 2, MASK_DIAMOND = 3 };

// A frame's pixels as masks are made from them: width x height words 0xAARRGGBB, rows from the top.
typedef const uint32_t* FramePixels;

class CSprite {
 public:
  CSprite();
  virtual ~CSprite();
  CSprite(const CSprite&) = delete;
  CSprite& operator=(const CSprite&) = delete;

  // Releases what the sprite owns and restores the defaults. Packed masks are forgotten too: they
  // describe the frames of the old size and must never be unpacked against new ones.
  void Clear();
  // Reads one SPRT entry (already checked) at `entry`; offsets count from formBase.
  // chunkEnd: one past the SPRT body, bounding a vector payload (null reads none).
  bool LoadFromChunk(const uint8_t* entry, uint8_t* formBase, bool layerMode,
                     const uint8_t* chunkEnd = nullptr);

  // The texture of a frame (wrapped into range): the frame entry's handle (tpage.h) when the
  // sprite uses the game data's entries, else its texture id; -1 for none.
  int32_t GetTexture(int32_t frame) const;
  // {left, top, right, bottom} of a frame's drawn image inside the frame; zeros outside the range.
  void GetFrameBounds(int32_t frame, int32_t out[4]) const;
  // A frame's horizontal extent as sprite fonts measure it: its page entry's x offset and crop
  // width, or the bounds above for a frame without one.
  void GetFrameExtent(int32_t frame, int32_t* left, int32_t* right) const;
  TPageEntry* FrameEntry(int32_t frame) const;
  bool UsesGameDataEntries() const { return hasFrameEntries && !ownsEntries; }
  void FreeTextures();
  // Frames made at run time: one texture per frame bitmap (after FreeTextures), then one owned
  // page entry per bitmap covering its whole texture. Nothing for a sprite on the game data's entries.
  void CreateTextures();
  void BuildTPEs();
  // A copy of a frame bitmap's pixels; null out of range, without frame bitmaps or for other kinds.
  IBitmap* GetFrameImage(int32_t frame) const;
  // The frame bitmaps' pixels, as the mask operations take them.
  std::vector<FramePixels> FrameBitmapPixels() const;

  // ---- drawing (sprite_draw.cpp): angles in degrees, colours 0x00BBGGRR, frames wrapped ----
  void SpriteDraw(int32_t frame, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                  float alpha);
  void SpriteDrawSimple(int32_t frame, float x, float y);
  void DrawPart(int32_t frame, float left, float top, float width, float height, float x, float y,
                float xscale, float yscale, uint32_t colour, float alpha);
  void DrawGeneral(int32_t frame, float left, float top, float width, float height, float x, float y,
                   float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                   uint32_t c4, float alpha);
  void DrawStretched(int32_t frame, float x, float y, float width, float height, uint32_t colour,
                     float alpha);
  void DrawTiled(int32_t frame, float x, float y, float xscale, float yscale, bool horizontal, bool vertical,
                 float areaLeft, float areaTop, float areaWidth, float areaHeight, uint32_t colour,
                 float alpha);
  void DrawPos(int32_t frame, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
               uint32_t colour, float alpha);

  // ---- frames made at run time (sprite_runtime.cpp); keepAlpha picks the frame conversion ----
  bool LoadFromFile(const char* file, int32_t imageCount, bool precise, bool removeBackground, bool smooth,
                    bool preload, int32_t xorig, int32_t yorig, bool keepAlpha);
  bool LoadFromPixels(const uint32_t* pixels, int32_t w, int32_t h, int32_t imageCount, bool precise,
                      bool removeBackground, bool smooth, int32_t xorig, int32_t yorig, bool keepAlpha);
  void LoadStrip(IBitmap* image, bool removeBackground, bool smooth, int32_t imageCount, bool keepAlpha);
  void CreateFromBitmap(IBitmap* image, bool precise, bool removeBackground, bool smooth, bool preload,
                        int32_t xorig, int32_t yorig, bool keepAlpha);
  void AddFrameFromBitmap(IBitmap* image, bool removeBackground, bool smooth, bool keepAlpha);
  void Merge(CSprite* other);
  void SetAlphaFromSprite(CSprite* other);
  void Assign(CSprite* other);
  // Reads game-data frames back from their pages into frame bitmaps; false when a read fails.
  bool ExtractFramesFromPages();

  // ---- masks and boxes (mask.cpp) ----
  void UnpackMasks(int32_t frame = 0);
  void FreeMasks();
  // One mask per frame from the frames' alpha (only for a precise, transparent bitmap sprite that
  // does not use the game data's entries). Without frames given, the sprite's own frame bitmaps.
  void BuildMasks(const std::vector<FramePixels>& frames);
  void BuildMasks() { BuildMasks(FrameBitmapPixels()); }
  // The mask of sprite_collision_mask: box by mode, then one mask per frame from a shape.
  void SetCollisionMask(const std::vector<FramePixels>& frames, bool separate, int32_t mode,
                        const int32_t* rect, int32_t kind, uint32_t tolerance);
  void MakeMaskShape(const uint8_t* add, uint8_t* target, FramePixels pixels, int32_t kind,
                     uint32_t tolerance) const;
  // The bounding radius again and, unless the mode is manual, the box (from the frames' pixels
  // when given, else the frame bitmaps; a sprite without either keeps its box).
  void ComputeBBox(const std::vector<FramePixels>& frames = {});
  void ComputeBoundingRadius();
  void SetBBox(const int32_t* rect);
  void SetBBoxMode(int32_t mode);
  void SetPrecise(bool flag, const std::vector<FramePixels>& frames = {});

  bool PreciseCollisionPoint(int32_t frame, const int32_t* box, int32_t x, int32_t y, float xscale,
                             float yscale, float angle, int32_t px, int32_t py);
  bool PreciseCollisionRectangle(int32_t frame, const int32_t* box, int32_t x, int32_t y, float xscale,
                                 float yscale, float angle, const int32_t* rect);
  bool PreciseCollisionEllipse(int32_t frame, const int32_t* box, int32_t x, int32_t y, float xscale,
                               float yscale, float angle, const int32_t* rect);
  bool PreciseCollisionLine(int32_t frame, const int32_t* box, int32_t x, int32_t y, float xscale,
                            float yscale, float angle, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  // The unpacked mask a frame uses (wrapped by the mask count), null without masks.
  const uint8_t* MaskForFrame(int32_t frame) const;

  int32_t bboxMode = 0;
  int32_t bbox[4] = {0, 0, 0, 0};  // left, top, right, bottom
  int32_t frameCount = 0;
  int32_t width = 1, height = 1;
  int32_t xorigin = 0, yorigin = 0;
  int32_t boundingRadius = 0;
  bool precise = true;
  bool masksUnpacked = false;
  bool transparent = true;
  bool smooth = false;
  bool preload = true;
  bool ownsEntries = false;
  bool hasFrameEntries = false;
  std::vector<std::vector<uint8_t>> masks;  // unpacked: width x height bytes each, 1 solid
  std::vector<CBitmap32*> frameBitmaps;     // frames made at run time, owned
  std::vector<int32_t> textureIds;          // one per frame bitmap, -1 once released
  std::vector<TPageEntry*> frameEntries;
  const char* name = nullptr;  // the table's copy
  int32_t packedMaskCount = 0;
  const uint8_t* packedMasks = nullptr;       // in the game data
  int32_t packedWidth = 0, packedHeight = 0;  // the size the packed masks describe
  float playbackSpeed = 30.0f;
  int32_t speedType = 0;
  int32_t kind = SPRITE_BITMAP;
  CSkeletonSprite* skeleton = nullptr;  // skeleton kind only, owned (made and freed through the hooks below)
};

// What sprites ask of skeleton sprites, which the skeletons install at start-up (Skeleton_Install):
// a record made from the game data's block (null block: one the data left out), kept even when the
// runtime refuses the skeleton, so the sprite draws and collides as nothing; one read from a skeleton
// file with its atlas, null unless read whole, with the skeleton's size; freeing one. Without them no
// skeleton is made.
struct SpriteSkeletonHooks {
  CSkeletonSprite* (*fromBlock)(const uint8_t* block, uint32_t jsonLength, uint32_t atlasLength,
                                uint32_t imageLength, int32_t pageWidth, int32_t pageHeight);
  CSkeletonSprite* (*fromFile)(const char* path, float* width, float* height);
  void (*free)(CSkeletonSprite* skeleton);
};
void Sprite_SetSkeletonHooks(const SpriteSkeletonHooks* hooks);
const SpriteSkeletonHooks& Sprite_SkeletonHooks();

// The frame count of a skeleton sprite: its frames are the skeleton's animation, never wrapped.
constexpr int32_t kSkeletonSpriteFrames = 2147483647;
// The skeleton payload's header: a word not read, the skeleton text's, atlas text's and page
// image's lengths, the page width and height; the three blocks follow.
constexpr uint32_t kSkeletonPayloadHeader = 24;
// Largest page image a skeleton sprite takes.
constexpr uint32_t kSkeletonMaxImageBytes = 64u << 20;

// Two placed frames share a solid pixel.
bool PreciseCollision(CSprite* sprite1, int32_t frame1, const int32_t* box1, int32_t x1, int32_t y1,
                      float xscale1, float yscale1, float angle1, CSprite* sprite2, int32_t frame2,
                      const int32_t* box2, int32_t x2, int32_t y2, float xscale2, float yscale2,
                      float angle2);

// ---- the table ----
bool Sprite_Load(uint8_t* body, uint32_t length, uint8_t* formBase);
// The SPRT chunk's layout: entries, names, frame entries (2-byte aligned, inside TPAG) and masks.
bool Sprite_CheckChunk(ChunkCheck* check);
void Sprite_Clear();
void Sprite_Free();
void Sprite_FreeTable();
void Sprite_InitTextures();
void Sprite_ClassQuit();
int32_t Sprite_Number();
bool Sprite_Exists(int32_t index);
CSprite* Sprite_Data(int32_t index);
const char* Sprite_GetName(int32_t index);
// Compares the name itself, not only its hash.
int32_t Sprite_Find(const char* name);
// Appends a sprite made at run time (the table takes it) under `name`; returns its index.
int32_t Sprite_Add(CSprite* sprite, const char* name);
// Empties a position (sprite, name and name-map entry); false unless it holds a sprite.
bool Sprite_Delete(int32_t index);
// Puts a sprite into an empty position inside the table (named after the position); false otherwise.
bool Sprite_Place(int32_t index, CSprite* sprite);

float WrapFloat(float value, float period);
