// Backgrounds: the background table and the background object. Game-data backgrounds (BGND) draw
// from their texture-page entry and own nothing; backgrounds made at run time (files, a colour, a
// gradient, copies) own a CBitmap32, a texture and a page entry built for it.
#pragma once
#include <cstdint>

#include "gamedata/chunk_check.h"

class CBitmap32;
class IBitmap;

class CBackground {
 public:
  CBackground();
  ~CBackground();
  CBackground(const CBackground&) = delete;
  CBackground& operator=(const CBackground&) = delete;

  void Clear();
  static void Free(CBackground* background);
  bool LoadFromChunk(const uint8_t* entry, uint8_t* base, bool layerMode);

  int32_t GetWidth() const { return width_; }
  int32_t GetHeight() const { return height_; }
  bool GetTransparent() const { return transparent_; }
  bool GetSmooth() const { return smooth_; }
  bool GetPreload() const { return preload_; }
  const uint8_t* GetPageEntry() const { return pageEntry_; }
  bool OwnsPageEntry() const { return ownsPageEntry_; }
  int32_t GetTextureId() const { return texture_; }
  const CBitmap32* GetBitmap() const { return bitmap_; }
  int32_t TileWidth() const { return tileWidth_; }
  int32_t TileHeight() const { return tileHeight_; }
  int32_t TileCount() const { return tileCount_; }
  int32_t FramesPerTile() const { return framesPerTile_; }
  int32_t TileBorderX() const { return borderX_; }
  int32_t TileBorderY() const { return borderY_; }
  int32_t TileColumns() const { return tilesPerRow_; }
  int64_t FrameDuration() const { return frameDuration_; }
  // Image id of tile t at animation frame f; -1 outside the set.
  int32_t TileId(int32_t tile, int32_t frame) const;

  void FreeTexture();
  void CreateTexture();
  const uint8_t* BuildTPE();
  bool CreateFromBitmap(IBitmap* image, bool removeBackground, bool smooth, bool preload, bool keepAlpha);
  bool CreateFromPixels(const uint32_t* pixels, int32_t width, int32_t height, bool removeBackground,
                        bool smooth, bool preload, bool keepAlpha);
  bool LoadFromFileData(const char* name, const uint8_t* data, size_t size, bool removeBackground,
                        bool smooth, bool preload, bool keepAlpha);
  // The decode result: false for a missing or undecodable file.
  bool LoadFromFile(const char* name, bool removeBackground, bool smooth, bool preload, bool keepAlpha);
  void CreateFilled(int32_t width, int32_t height, uint32_t colour, bool preload);
  void CreateGradient(int32_t width, int32_t height, uint32_t colour1, uint32_t colour2, int32_t kind,
                      bool preload);
  void SetAlphaFrom(const CBackground& other);
  void Assign(const CBackground& source);
  bool MakeBitmapFromPage();

  void DrawSimple(float x, float y) const;
  void Draw(float x, float y, float xscale, float yscale, float angle, uint32_t colour, float alpha) const;
  void DrawStretched(float x, float y, float width, float height, uint32_t colour, float alpha) const;
  void DrawPart(float left, float top, float width, float height, float x, float y, float xscale,
                float yscale, uint32_t colour, float alpha) const;
  void DrawGeneral(float left, float top, float width, float height, float x, float y, float xscale,
                   float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                   float alpha) const;
  void DrawTiled(float x, float y, float xscale, float yscale, bool htiled, bool vtiled, float areaLeft,
                 float areaTop, float areaWidth, float areaHeight, uint32_t colour, float alpha) const;

 private:
  int32_t DrawTexture() const;
  // A red stand-in cut to the device's texture limit when the size passes it (with its message);
  // null when the size fits.
  static CBitmap32* OversizeRed(int32_t* width, int32_t* height);

  int32_t width_ = 0, height_ = 0;
  bool transparent_ = false, smooth_ = false, preload_ = false;
  int32_t texture_ = -1;
  CBitmap32* bitmap_ = nullptr;
  const uint8_t* pageEntry_ = nullptr;
  bool ownsPageEntry_ = false;
  int32_t tileWidth_ = 0, tileHeight_ = 0, borderX_ = 0, borderY_ = 0, tilesPerRow_ = 0, framesPerTile_ = 0,
          tileCount_ = 0;
  int64_t frameDuration_ = 0;
  const uint8_t* tileIds_ = nullptr;
};

void Background_Clear();
bool Background_Load(uint8_t* body, uint32_t length, uint8_t* base);
bool Background_CheckChunk(ChunkCheck* check);
void Background_RegisterLoader();
void Background_InitTextures();
int32_t Background_Number();
bool Background_Exists(int32_t index);
const char* Background_GetName(int32_t index);
int32_t Background_Find(const char* name);
CBackground* Background_Data(int32_t index);
void Background_New();
int32_t Background_AddEmpty();
// Names starting "http://" or "https://" are downloads (url_images.h): the new index at once (add)
// or false (replace); the image arrives with asynchronous event 60.
int32_t Background_Add(const char* name, bool removeBackground, bool smooth, bool preload);
bool Background_Replace(int32_t index, const char* name, bool removeBackground, bool smooth, bool preload);
int32_t Background_AddAlpha(const char* name, bool preload);
bool Background_ReplaceAlpha(int32_t index, const char* name, bool preload);
bool Background_Delete(int32_t index);
int32_t Background_Duplicate(int32_t source);
bool Background_Assign(int32_t destination, int32_t source);
void Background_FreeTable();
void Background_Free();
