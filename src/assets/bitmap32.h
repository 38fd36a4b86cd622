// CBitmap32: an owned block of 32-bit pixels 0xAARRGGBB, row after row from the top with no
// padding, and the image operations that run-time sprites and backgrounds need. Operations on an
// invalid bitmap do nothing.
#pragma once
#include <cstdint>
#include <utility>

class IBitmap;

class CBitmap32 {
 public:
  // Filled: width and height raised to at least 1; `colour` is a script colour (0x00BBGGRR).
  CBitmap32(int32_t width, int32_t height, uint32_t colour);
  CBitmap32(const CBitmap32& other);
  // Part of `source`; invalid unless the rectangle lies inside it.
  CBitmap32(const CBitmap32& source, int32_t x, int32_t y, int32_t width, int32_t height);
  // From an image, any format (24- and 32-bit directly, others through a TBitmap copy), opaque.
  CBitmap32(IBitmap* image, bool removeBackground, bool smooth);
  // From a 32-bit image keeping its alpha; the word is unused.
  CBitmap32(IBitmap* image, bool removeBackground, bool smooth, int32_t unused);
  // keepAlpha 1: the keeping form; anything else the any-format form.
  CBitmap32(IBitmap* image, bool removeBackground, bool smooth, uint8_t keepAlpha);
  // Gradient of kind 0..5 between two script colours, opaque.
  CBitmap32(int32_t width, int32_t height, uint32_t colour1, uint32_t colour2, int32_t kind);
  virtual ~CBitmap32();

  CBitmap32& operator=(const CBitmap32& other);

  bool IsValid() const { return valid_ != 0; }
  int32_t GetWidth() const { return width_; }
  int32_t GetHeight() const { return height_; }
  std::pair<int32_t, uint32_t*> GetData() const { return {dataSize_, pixels_}; }
  uint32_t* Pixels() const { return pixels_; }
  uint32_t Pixel(int32_t x, int32_t y) const { return pixels_[int64_t(y) * width_ + x]; }

  void Resize(int32_t width, int32_t height);
  // left, top, right, bottom (tracked allocation; free with KQ_FREE).
  int32_t* GetOpaqueBounds() const;
  // A new TBitmap of format 7; null for an invalid bitmap.
  IBitmap* ToBitmap() const;
  void SetAlphaFrom(const CBitmap32& other);
  void RemoveBackground();
  void BleedIntoTransparent();
  void SmoothEdges();

 private:
  CBitmap32() = default;
  void Allocate(int32_t width, int32_t height);
  void FromImageOpaque(IBitmap* image, bool removeBackground, bool smooth);
  void FromImageKeeping(IBitmap* image, bool removeBackground, bool smooth);
  void FromImageAny(IBitmap* image, bool removeBackground, bool smooth);
  void Flags(bool removeBackground, bool smooth);

  uint8_t valid_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t dataSize_ = 0;
  uint32_t* pixels_ = nullptr;
};

// Script colour 0x00BBGGRR as an opaque pixel 0xFFRRGGBB.
inline uint32_t Colour_ToPixel(uint32_t c) {
  return 0xFF000000u | (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
}
