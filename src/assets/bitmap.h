// The two small image interfaces: IBitmap (with TBitmap, an in-memory BMP image) and
// IBitmapLoader (with BitmapLoader, which hands out one image made from raw 32-bit pixels).
//
// A bitmap block is a BMP file without its two-byte magic "BM": a 52-byte header, then palette
// and pixels. Rows are kept top row first.
#pragma once
#include <cstddef>
#include <cstdint>

// Pixel format codes, from bits per pixel: 1 -> 1, 4 -> 2, 8 -> 3, 15 -> 4, 16 -> 5, 24 -> 6, else 7.
enum : int32_t { BMP_FMT_1 = 1, BMP_FMT_4, BMP_FMT_8, BMP_FMT_15, BMP_FMT_16, BMP_FMT_24, BMP_FMT_32 };
constexpr uint32_t kBitmapHeaderSize = 52;

int32_t Bitmap_FormatFromBits(int bits);
int32_t Bitmap_BitsOfFormat(int32_t format);
// The BMP row size: width x bits, in bytes rounded up to a multiple of 4.
int32_t Bitmap_Stride(int32_t width, int32_t format);

// Bytes read from a file or a buffer; `pos` is where reading starts.
struct BitmapStream {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

class IBitmap {
 public:
  virtual ~IBitmap() = default;
  virtual void LoadFromStream(BitmapStream* stream) = 0;
  virtual void SetWidth(int32_t width) = 0;
  virtual int32_t GetWidth() = 0;
  virtual void SetHeight(int32_t height) = 0;
  virtual int32_t GetHeight() = 0;
  virtual void SetFormat(int32_t format) = 0;
  virtual int32_t GetFormat() = 0;
  virtual uint8_t* Lock(int32_t row, uint8_t** rowAddress, int32_t* stride) = 0;
  virtual void Unlock() = 0;
  virtual void Assign(IBitmap* other) = 0;
  virtual void FreePixels() = 0;
  virtual uint32_t GetFlag() = 0;
  virtual void Attach(uint8_t* block, uint32_t size) = 0;
};

class TBitmap : public IBitmap {
 public:
  TBitmap() = default;
  ~TBitmap() override;
  // A stream that starts with "BM" is loaded whole as a BMP file; anything else, and any BMP
  // whose header does not fit its data, leaves the bitmap empty.
  void LoadFromStream(BitmapStream* stream) override;
  void SetWidth(int32_t width) override;
  int32_t GetWidth() override { return width_; }
  void SetHeight(int32_t height) override;
  int32_t GetHeight() override { return height_; }
  void SetFormat(int32_t format) override;
  int32_t GetFormat() override { return format_; }
  uint8_t* Lock(int32_t row, uint8_t** rowAddress, int32_t* stride) override;
  void Unlock() override {}
  void Assign(IBitmap* other) override;
  void FreePixels() override;
  uint32_t GetFlag() override { return flag_; }
  void Attach(uint8_t* block, uint32_t size) override;

  uint32_t BlockSize() const { return blockSize_; }
  const uint8_t* Block() const { return block_; }
  int32_t Stride() const { return stride_; }
  int32_t ChangeCount() const { return changes_; }
  int32_t Reserved() const { return reserved_; }

 private:
  void Recompute() { stride_ = Bitmap_Stride(width_, format_); }
  // Reads the header of a file block (pixels at block + offset - 2); false when it does not fit.
  bool ReadFileHeader();

  uint8_t* block_ = nullptr;
  uint32_t flag_ = 0;
  uint8_t* pixels_ = nullptr;
  uint32_t blockSize_ = 0;
  int32_t format_ = BMP_FMT_32;
  int32_t width_ = 0, height_ = 0;
  int32_t stride_ = 0;
  int32_t reserved_ = -1;
  int32_t changes_ = -1;
};

class IBitmapLoader {
 public:
  virtual ~IBitmapLoader() = default;
  virtual bool HasSeparateImages() = 0;
  virtual int32_t GetImageCount() = 0;
  virtual IBitmap* GetImage(int32_t index) = 0;
};

class BitmapLoader : public IBitmapLoader {
 public:
  BitmapLoader(const uint32_t* pixels, int32_t width, int32_t height);
  ~BitmapLoader() override;
  bool HasSeparateImages() override { return false; }
  int32_t GetImageCount() override { return count_; }
  // A new TBitmap over a copy of the block, for index 0; null otherwise. The caller deletes it.
  IBitmap* GetImage(int32_t index) override;

 private:
  uint8_t* block_ = nullptr;
  uint32_t blockSize_ = 0;
  int32_t count_ = 1;
};

BitmapLoader* BitmapLoader_Create(const uint32_t* pixels, int32_t width, int32_t height);
