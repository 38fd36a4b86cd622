/*
 * Builds and edits 32-bit pixel images held in one owned buffer. Constructors fill the buffer from
 * a colour, a rectangle of another bitmap, an IBitmap or a gradient, and set valid_ only once the
 * pixels are in place; a refused input leaves the object invalid. The image constructors share the
 * private FromImage methods, which finish in Flags to remove the background and soften its edge.
 * The editing methods work in place, except Resize, which swaps in a new buffer.
 */
#include "assets/bitmap32.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/memory_manager.h"
#include "assets/bitmap.h"

// Any old buffer is dropped and the new one starts as zeros, transparent black. valid_ is left
// alone, so the caller sets it after filling the pixels.
void CBitmap32::Allocate(int32_t width, int32_t height) {
  if (pixels_) KQ_FREE(pixels_);
  width_ = width;
  height_ = height;
  dataSize_ = width * height * 4;
  pixels_ = static_cast<uint32_t*>(KQ_ALLOC_CLEAR(size_t(width) * height * 4 + 4));
}

CBitmap32::CBitmap32(int32_t width, int32_t height, uint32_t colour) {
  // The raised size is stored in width_ and height_, so the fill below has to use those and not
  // the arguments.
  Allocate(std::max(width, 1), std::max(height, 1));
  uint32_t p = Colour_ToPixel(colour);
  std::fill(pixels_, pixels_ + int64_t(width_) * height_, p);
  valid_ = 1;
}

// Works because the field initialisers leave pixels_ null, so the assignment finds nothing to
// free.
CBitmap32::CBitmap32(const CBitmap32& other) { *this = other; }

CBitmap32& CBitmap32::operator=(const CBitmap32& other) {
  // Without this test, self-assignment would free the pixels it is about to copy.
  if (this == &other) return *this;
  if (pixels_) KQ_FREE(pixels_);
  pixels_ = nullptr;
  valid_ = other.valid_;
  width_ = other.width_;
  height_ = other.height_;
  dataSize_ = other.dataSize_;
  if (other.pixels_) {
    pixels_ = static_cast<uint32_t*>(KQ_ALLOC(size_t(width_) * height_ * 4 + 4));
    std::memcpy(pixels_, other.pixels_, size_t(width_) * height_ * 4);
  }
  return *this;
}

CBitmap32::CBitmap32(const CBitmap32& s, int32_t x, int32_t y, int32_t width, int32_t height) {
  // The sums are 64-bit so that a huge x or width cannot wrap round and pass. A refused rectangle
  // leaves a 0 by 0 invalid bitmap.
  if (!s.valid_ || x < 0 || y < 0 || width <= 0 || height <= 0 || int64_t(x) + width > s.width_ ||
      int64_t(y) + height > s.height_)
    return;
  Allocate(width, height);
  for (int32_t r = 0; r < height; r++)
    std::memcpy(pixels_ + int64_t(r) * width, s.pixels_ + int64_t(y + r) * s.width_ + x, size_t(width) * 4);
  valid_ = 1;
}

CBitmap32::CBitmap32(IBitmap* image, bool removeBackground, bool smooth) {
  FromImageAny(image, removeBackground, smooth);
}

CBitmap32::CBitmap32(IBitmap* image, bool removeBackground, bool smooth, int32_t) {
  FromImageKeeping(image, removeBackground, smooth);
}

CBitmap32::CBitmap32(IBitmap* image, bool removeBackground, bool smooth, uint8_t keepAlpha) {
  if (keepAlpha == 1)
    FromImageKeeping(image, removeBackground, smooth);
  else
    FromImageAny(image, removeBackground, smooth);
}

CBitmap32::~CBitmap32() {
  if (pixels_) KQ_FREE(pixels_);
}

void CBitmap32::Flags(bool removeBackground, bool smooth) {
  // Smoothing works outward from transparent pixels, so it runs only after background removal;
  // smooth alone changes nothing.
  if (removeBackground) {
    RemoveBackground();
    if (smooth) SmoothEdges();
  }
}

void CBitmap32::FromImageOpaque(IBitmap* image, bool removeBackground, bool smooth) {
  if (!image) return;
  int32_t format = image->GetFormat();
  if (format != BMP_FMT_24 && format != BMP_FMT_32) return;
  int32_t w = image->GetWidth(), h = image->GetHeight();
  if (w <= 0 || h <= 0) return;
  Allocate(w, h);
  uint8_t* row = nullptr;
  int32_t stride = 0;
  image->Lock(0, &row, &stride);
  int bpp = format == BMP_FMT_24 ? 3 : 4;
  for (int32_t y = 0; y < h; y++, row += stride)
    for (int32_t x = 0; x < w; x++) {
      const uint8_t* b = row + x * bpp;
      // Alpha is forced to 255 even for 32-bit sources, whose fourth byte is dropped here;
      // FromImageKeeping is the way to retain it.
      pixels_[int64_t(y) * w + x] = 0xFF000000u | uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0];
    }
  image->Unlock();
  valid_ = 1;
  Flags(removeBackground, smooth);
}

void CBitmap32::FromImageKeeping(IBitmap* image, bool removeBackground, bool smooth) {
  if (!image) return;
  if (image->GetFlag() != 0) image->Assign(image);
  if (image->GetFormat() != BMP_FMT_32) return;
  int32_t w = image->GetWidth(), h = image->GetHeight();
  if (w <= 0 || h <= 0) return;
  Allocate(w, h);
  uint8_t* row = nullptr;
  int32_t stride = 0;
  image->Lock(0, &row, &stride);
  // Rows are copied one by one because the image's stride may differ from the w * 4 bytes used
  // here.
  for (int32_t y = 0; y < h; y++, row += stride) std::memcpy(pixels_ + int64_t(y) * w, row, size_t(w) * 4);
  image->Unlock();
  valid_ = 1;
  Flags(removeBackground, smooth);
}

void CBitmap32::FromImageAny(IBitmap* image, bool removeBackground, bool smooth) {
  if (!image) return;
  int32_t format = image->GetFormat();
  if (format == BMP_FMT_24 || format == BMP_FMT_32) {
    FromImageOpaque(image, removeBackground, smooth);
    return;
  }
  TBitmap copy;
  copy.Assign(image);
  FromImageOpaque(&copy, removeBackground, smooth);
}

namespace {

uint8_t Mix(uint32_t a, uint32_t b, double t) {
  // Rounds to the nearest whole value: 0 and 255 mixed at 0.5 give 127.5, stored as 128.
  return uint8_t(std::nearbyint(double(a) * (1.0 - t) + double(b) * t));
}

// Script colours mixed at t, as bytes blue, green, red of a 24-bit row.
void MixInto(uint8_t* p, uint32_t c1, uint32_t c2, double t) {
  p[2] = Mix(c1 & 0xFF, c2 & 0xFF, t);
  p[1] = Mix(c1 >> 8 & 0xFF, c2 >> 8 & 0xFF, t);
  p[0] = Mix(c1 >> 16 & 0xFF, c2 >> 16 & 0xFF, t);
}

}  // namespace

CBitmap32::CBitmap32(int32_t width, int32_t height, uint32_t c1, uint32_t c2, int32_t kind) {
  int32_t w = std::max(width, 1), h = std::max(height, 1);
  TBitmap image;
  // Format and size come before Lock, which allocates the block from them. The gradient is drawn
  // in 24 bits and gains its full alpha in FromImageOpaque.
  image.SetFormat(BMP_FMT_24);
  image.SetWidth(w);
  image.SetHeight(h);
  uint8_t* base = nullptr;
  int32_t stride = 0;
  image.Lock(0, &base, &stride);
  auto at = [&](int32_t x, int32_t y) { return base + int64_t(y) * stride + x * 3; };
  double half = std::min(w, h) * 0.5;
  for (int32_t y = 0; y < h; y++)
    for (int32_t x = 0; x < w; x++) {
      double t;
      switch (kind) {
        // Dividing by w and not w - 1 means c2 is approached but not reached: for w = 4, t is 0,
        // 0.25, 0.5 and 0.75.
        case 0: t = double(x) / w; break;
        case 1: t = double(y) / h; break;
        // Distance to the nearest edge over half the shorter side: in an 8 by 8 image pixel (3, 3)
        // gets 3 / 4, and the border gets c1.
        case 2: t = std::min(std::min(x, w - 1 - x), std::min(y, h - 1 - y)) / half; break;
        case 3: t = 0; break;
        case 4: t = std::min(x, w - 1 - x) / (w * 0.5); break;
        case 5: t = std::min(y, h - 1 - y) / (h * 0.5); break;
        // An unknown kind writes nothing, so the image keeps the zeros from Lock and ends up
        // opaque black.
        default: continue;
      }
      MixInto(at(x, y), c1, c2, t);
    }
  if (kind == 3) {
    // Ellipses are painted from the largest inward, each covering the middle of the last; the
    // corners keep the c1 laid down above. As i stays below half, ax and ay stay above 0. A 5 by 5
    // image gives t = 0, 0.4 and 0.8.
    for (int32_t i = 0; i < half; i++) {
      double t = i / half, cx = w * 0.5, cy = h * 0.5, ax = (w - 2.0 * i) * 0.5, ay = (h - 2.0 * i) * 0.5;
      for (int32_t y = i; y < h - i; y++)
        for (int32_t x = i; x < w - i; x++) {
          double dx = (x - cx) / ax, dy = (y - cy) / ay;
          if (dx * dx + dy * dy <= 1.0) MixInto(at(x, y), c1, c2, t);
        }
    }
  }
  image.Unlock();
  FromImageOpaque(&image, false, false);
}

void CBitmap32::Resize(int32_t nw, int32_t nh) {
  if (!valid_ || (nw == width_ && nh == height_) || nw <= 0 || nh <= 0) return;
  // The old pixels are the source of the nearest-pixel copy, so they are freed only after the
  // loop. Shrinking width 4 to 2 reads columns 0 and 2.
  uint32_t* out = static_cast<uint32_t*>(KQ_ALLOC(size_t(nw) * nh * 4 + 4));
  for (int32_t y = 0; y < nh; y++)
    for (int32_t x = 0; x < nw; x++)
      out[int64_t(y) * nw + x] = pixels_[(int64_t(height_) * y / nh) * width_ + int64_t(width_) * x / nw];
  KQ_FREE(pixels_);
  pixels_ = out;
  width_ = nw;
  height_ = nh;
  dataSize_ = nw * nh * 4;
}

int32_t* CBitmap32::GetOpaqueBounds() const {
  int32_t* b = static_cast<int32_t*>(KQ_ALLOC_CLEAR(16));
  if (!valid_ || width_ <= 0 || height_ <= 0) return b;
  // The bounds start inside out and close in on pixels with non-zero alpha; right and bottom are
  // inclusive. A valid but fully transparent 10 by 10 bitmap returns 9, 9, 0, 0, while an invalid
  // one returns zeros.
  int32_t l = width_ - 1, t = height_ - 1, r = 0, bo = 0;
  for (int32_t y = 0; y < height_; y++)
    for (int32_t x = 0; x < width_; x++)
      if (Pixel(x, y) >> 24) {
        l = std::min(l, x);
        r = std::max(r, x);
        t = std::min(t, y);
        bo = std::max(bo, y);
      }
  b[0] = l;
  b[1] = t;
  b[2] = r;
  b[3] = bo;
  return b;
}

IBitmap* CBitmap32::ToBitmap() const {
  if (!valid_) return nullptr;
  TBitmap* b = new TBitmap();
  b->SetFormat(BMP_FMT_32);
  b->SetWidth(width_);
  b->SetHeight(height_);
  uint8_t* row = nullptr;
  int32_t stride = 0;
  b->Lock(0, &row, &stride);
  // A 32-bit image holds its pixels as this one does (the 0xAARRGGBB word in memory: blue, green, red,
  // alpha), the order every reader of images takes: its rows are this image's rows, as the
  // constructor from an image reads them.
  for (int32_t y = 0; y < height_; y++, row += stride)
    std::memcpy(row, pixels_ + int64_t(y) * width_, size_t(width_) * 4);
  b->Unlock();
  return b;
}

void CBitmap32::SetAlphaFrom(const CBitmap32& other) {
  if (!valid_ || !other.valid_) return;
  int32_t w = std::min(width_, other.width_), h = std::min(height_, other.height_);
  for (int32_t y = 0; y < h; y++)
    for (int32_t x = 0; x < w; x++) {
      uint32_t o = other.Pixel(x, y);
      uint32_t bright = ((o >> 16 & 0xFF) + (o >> 8 & 0xFF) + (o & 0xFF)) / 3;
      uint32_t& p = pixels_[int64_t(y) * width_ + x];
      // Alpha can only go down. A pure red pixel in the other bitmap has brightness 255 / 3 = 85,
      // so an opaque pixel here drops to alpha 85. The other bitmap's own alpha plays no part.
      uint32_t a = std::min(p >> 24, bright);
      p = (p & 0xFFFFFF) | a << 24;
    }
}

void CBitmap32::RemoveBackground() {
  if (!valid_) return;
  // The bottom-left pixel names the background colour, and every pixel of that colour is cleared,
  // not just those connected to it.
  uint32_t key = Pixel(0, height_ - 1) & 0xFFFFFF;
  for (int64_t i = 0; i < int64_t(width_) * height_; i++)
    if ((pixels_[i] & 0xFFFFFF) == key) pixels_[i] &= 0xFFFFFF;
  BleedIntoTransparent();
}

void CBitmap32::BleedIntoTransparent() {
  if (!valid_) return;
  static const int dx[4] = {-1, 1, 0, 0}, dy[4] = {0, 0, -1, 1};
  for (int32_t y = 0; y < height_; y++)
    for (int32_t x = 0; x < width_; x++) {
      uint32_t& p = pixels_[int64_t(y) * width_ + x];
      if (p >> 24) continue;
      for (int k = 0; k < 4; k++) {
        int32_t nx = x + dx[k], ny = y + dy[k];
        if (nx < 0 || ny < 0 || nx >= width_ || ny >= height_) continue;
        uint32_t n = Pixel(nx, ny);
        if (n >> 24) {
          // The pixel takes its neighbour's colour but keeps alpha 0, so it cannot serve as a
          // source later in the scan and colour spreads by one pixel only.
          p = n & 0xFFFFFF;
          break;
        }
      }
    }
}

void CBitmap32::SmoothEdges() {
  if (!valid_) return;
  for (int32_t y = 0; y < height_; y++)
    for (int32_t x = 0; x < width_; x++) {
      if (Pixel(x, y) >> 24) continue;
      for (int32_t ny = std::max(0, y - 1); ny <= std::min(height_ - 1, y + 1); ny++)
        for (int32_t nx = std::max(0, x - 1); nx <= std::min(width_ - 1, x + 1); nx++) {
          uint32_t& q = pixels_[int64_t(ny) * width_ + nx];
          uint32_t a = q >> 24;
          // Each transparent pixel in the 3 by 3 surroundings takes 32 off: three of them bring
          // 255 down to 159. Seven bring it to 31, where the test stops any further loss.
          if (a >= 32) q = (q & 0xFFFFFF) | (a - 32) << 24;
        }
    }
}
