/*
 * Keeps BMP images as one heap block, header and pixels together, and lends the pixels out through
 * Lock. A block is loaded from a BMP stream, made by the first Lock, copied by Assign or taken
 * over by Attach. The setters change only the description and the stride, so size and format have
 * to be set before that first Lock. BitmapLoader holds one finished 32-bit block and gives each
 * GetImage caller a copy inside a new bitmap.
 */
#include "assets/bitmap.h"

#include <cstring>

#include "core/memory_manager.h"
#include "gamedata/le_bytes.h"
#include "assets/image_decode.h"

// Depths without a case of their own, 0 or 2 for instance, become the 32-bit format, so no input
// is reported as an error here.
int32_t Bitmap_FormatFromBits(int bits) {
  switch (bits) {
    case 1: return BMP_FMT_1;
    case 4: return BMP_FMT_4;
    case 8: return BMP_FMT_8;
    case 15: return BMP_FMT_15;
    case 16: return BMP_FMT_16;
    case 24: return BMP_FMT_24;
    default: return BMP_FMT_32;
  }
}

int32_t Bitmap_BitsOfFormat(int32_t format) {
  // Codes start at 1, so entry 0 is only filler; 15-bit pixels still occupy 16 bits.
  static const int32_t bits[8] = {32, 1, 4, 8, 16, 16, 24, 32};
  return format >= 1 && format <= 7 ? bits[format] : 32;
}

int32_t Bitmap_Stride(int32_t width, int32_t format) {
  if (width <= 0) return 0;
  // For 5 pixels of 24 bits: 120 bits are 15 bytes, padded to 16. The product is 64-bit because a
  // large width times 32 overflows 32 bits.
  int64_t bytes = (int64_t(width) * Bitmap_BitsOfFormat(format) + 7) / 8;
  return int32_t((bytes + 3) & ~int64_t(3));
}

namespace {

// Writes a 52-byte header for 32-bit pixels at block + 52.
void WriteHeader32(uint8_t* block, int32_t width, int32_t height) {
  // Counted from the block start, which is how Attach reads it back; a loaded file counts from its
  // magic, two bytes earlier.
  Le_WriteU32(block + 8, kBitmapHeaderSize);
  Le_WriteU32(block + 12, 40);
  Le_WriteU32(block + 16, uint32_t(width));
  Le_WriteU32(block + 20, uint32_t(height));
  Le_WriteU16(block + 24, 1);
  Le_WriteU16(block + 26, 32);
  Le_WriteU32(block + 28, 0);
}

}  // namespace

TBitmap::~TBitmap() {
  if (block_) KQ_FREE(block_);
}

void TBitmap::SetWidth(int32_t width) {
  width_ = width;
  changes_++;
  Recompute();
}
void TBitmap::SetHeight(int32_t height) {
  height_ = height;
  changes_++;
  Recompute();
}
void TBitmap::SetFormat(int32_t format) {
  format_ = format;
  changes_++;
  Recompute();
}

// Width, height, format and stride survive, so a later Lock makes a cleared block of the same
// shape.
void TBitmap::FreePixels() {
  if (block_) KQ_FREE(block_);
  block_ = nullptr;
  pixels_ = nullptr;
  blockSize_ = 0;
  changes_++;
}

uint8_t* TBitmap::Lock(int32_t row, uint8_t** rowAddress, int32_t* stride) {
  if (!block_) {
    // A negative height counts as 0, so even an empty bitmap gets a block with room for the
    // header.
    int64_t bytes = int64_t(stride_) * (height_ > 0 ? height_ : 0) + kBitmapHeaderSize;
    block_ = static_cast<uint8_t*>(KQ_ALLOC_CLEAR(size_t(bytes)));
    blockSize_ = uint32_t(bytes);
    Le_WriteU32(block_ + 8, kBitmapHeaderSize);
    pixels_ = block_ + kBitmapHeaderSize;
  }
  if (stride) *stride = stride_;
  // The row is not checked against the height; the caller keeps it in range.
  if (rowAddress) *rowAddress = pixels_ + int64_t(row) * stride_;
  return pixels_;
}

bool TBitmap::ReadFileHeader() {
  if (blockSize_ < kBitmapHeaderSize) return false;
  uint32_t offset = Le_ReadU32(block_ + 8);
  int32_t w = Le_ReadS32(block_ + 16), h = Le_ReadS32(block_ + 20);
  int bits = Le_ReadU16(block_ + 26);
  // Top-down (negative height) and oversized images are refused; so is a pixel block that
  // would start before the header's end or run past the data.
  if (w <= 0 || h <= 0 || w > kImageMaxSide || h > kImageMaxSide) return false;
  int32_t format = Bitmap_FormatFromBits(bits);
  int32_t stride = Bitmap_Stride(w, format);
  // The file offset includes the two magic bytes, so the smallest accepted value is 54, which puts
  // the pixels at 52, right after the header.
  if (offset < kBitmapHeaderSize + 2) return false;
  uint64_t start = uint64_t(offset) - 2;
  if (start + uint64_t(stride) * h > blockSize_) return false;
  width_ = w;
  height_ = h;
  format_ = format;
  stride_ = stride;
  pixels_ = block_ + start;
  return true;
}

void TBitmap::LoadFromStream(BitmapStream* s) {
  FreePixels();
  if (!s || !s->data || s->pos + 2 > s->size) return;
  if (s->data[s->pos] != 'B' || s->data[s->pos + 1] != 'M') return;
  // What follows the magic must hold a full header and its length must fit the 32-bit blockSize_.
  if (s->size < 2 + kBitmapHeaderSize || s->size - 2 > 0xFFFFFFFFull) return;
  blockSize_ = uint32_t(s->size - 2);
  block_ = static_cast<uint8_t*>(KQ_ALLOC_CLEAR(blockSize_));
  std::memcpy(block_, s->data + 2, blockSize_);
  s->pos = s->size;
  // The word at 28 is the BMP compression field; the loops below read plain rows only, so anything
  // but 0 is refused and the size is reset to 0.
  if (!ReadFileHeader() || Le_ReadU32(block_ + 28) != 0) {
    FreePixels();
    width_ = height_ = 0;
    format_ = BMP_FMT_32;
    Recompute();
    return;
  }
  // BMP keeps the bottom row first.
  uint8_t* tmp = static_cast<uint8_t*>(KQ_ALLOC(size_t(stride_)));
  // Rows are swapped in pairs from the outside in; with height 5, rows 0 and 4, then 1 and 3
  // change places and row 2 stays.
  for (int32_t k = 0; k < height_ / 2; k++) {
    uint8_t* a = pixels_ + int64_t(k) * stride_;
    uint8_t* b = pixels_ + int64_t(height_ - 1 - k) * stride_;
    std::memcpy(tmp, a, stride_);
    std::memcpy(a, b, stride_);
    std::memcpy(b, tmp, stride_);
  }
  KQ_FREE(tmp);
  if (format_ == BMP_FMT_8) {
    uint32_t size = uint32_t(width_) * height_ * 4 + kBitmapHeaderSize;
    uint8_t* nb = static_cast<uint8_t*>(KQ_ALLOC_CLEAR(size));
    std::memcpy(nb, block_, kBitmapHeaderSize);
    Le_WriteU16(nb + 26, 32);
    Le_WriteU32(nb + 8, kBitmapHeaderSize);
    const uint8_t* palette = block_ + kBitmapHeaderSize;
    uint32_t paletteBytes = uint32_t(pixels_ - palette > 0 ? pixels_ - palette : 0);
    uint32_t* out = reinterpret_cast<uint32_t*>(nb + kBitmapHeaderSize);
    for (int32_t y = 0; y < height_; y++) {
      for (int32_t x = 0; x < width_; x++) {
        uint32_t i = pixels_[int64_t(y) * stride_ + x];
        // A palette shorter than the index reads as black.
        uint32_t v = 0xFF000000u;
        // Index 3 needs palette bytes 12 to 15. Entries run blue, green, red; their fourth byte is
        // ignored and alpha stays 255.
        if (i * 4 + 4 <= paletteBytes)
          v |= uint32_t(palette[i * 4 + 2]) << 16 | uint32_t(palette[i * 4 + 1]) << 8 | palette[i * 4];
        out[int64_t(y) * width_ + x] = v;
      }
    }
    // The old block can go only now, since palette and pixels_ both pointed into it during the
    // conversion.
    KQ_FREE(block_);
    block_ = nb;
    blockSize_ = size;
    pixels_ = nb + kBitmapHeaderSize;
    format_ = BMP_FMT_32;
    stride_ = width_ * 4;
  }
}

void TBitmap::Assign(IBitmap* other) {
  // Assigning a bitmap to itself keeps it as it is (freeing first would lose the pixels).
  if (other == this) return;
  FreePixels();
  if (!other) return;
  width_ = other->GetWidth();
  height_ = other->GetHeight();
  TBitmap* t = dynamic_cast<TBitmap*>(other);
  // Only a TBitmap that already has a block passes on its pixels; any other source gives just its
  // size and format.
  if (t && t->block_) {
    block_ = static_cast<uint8_t*>(KQ_ALLOC_CLEAR(t->blockSize_));
    std::memcpy(block_, t->block_, t->blockSize_);
    blockSize_ = t->blockSize_;
    // The pixels keep their distance from the block start, whichever way the source's block was made.
    pixels_ = block_ + (t->pixels_ - t->block_);
    format_ = t->format_;
    stride_ = t->stride_;
  } else {
    format_ = other->GetFormat();
    Recompute();
  }
  changes_++;
}

void TBitmap::Attach(uint8_t* block, uint32_t size) {
  // The bitmap owns the block from here on and frees it with KQ_FREE. Attaching the block it
  // already holds must not free it first.
  if (block_ && block_ != block) KQ_FREE(block_);
  block_ = block;
  blockSize_ = size;
  pixels_ = block + Le_ReadU32(block + 8);
  width_ = Le_ReadS32(block + 16);
  height_ = Le_ReadS32(block + 20);
  format_ = BMP_FMT_32;
  stride_ = width_ * 4;
}

BitmapLoader::BitmapLoader(const uint32_t* pixels, int32_t width, int32_t height) {
  if (width < 0) width = 0;
  if (height < 0) height = 0;
  blockSize_ = uint32_t(width) * height * 4 + kBitmapHeaderSize;
  block_ = static_cast<uint8_t*>(KQ_ALLOC_CLEAR(blockSize_));
  WriteHeader32(block_, width, height);
  if (pixels) std::memcpy(block_ + kBitmapHeaderSize, pixels, size_t(width) * height * 4);
}

BitmapLoader::~BitmapLoader() {
  if (block_) KQ_FREE(block_);
}

IBitmap* BitmapLoader::GetImage(int32_t index) {
  if (index < 0 || index >= count_) return nullptr;
  // Each bitmap frees its own block, so sharing block_ would free it more than once.
  uint8_t* copy = static_cast<uint8_t*>(KQ_ALLOC(blockSize_));
  std::memcpy(copy, block_, blockSize_);
  TBitmap* b = new TBitmap();
  b->Attach(copy, blockSize_);
  return b;
}

BitmapLoader* BitmapLoader_Create(const uint32_t* pixels, int32_t width, int32_t height) {
  return new BitmapLoader(pixels, width, height);
}
