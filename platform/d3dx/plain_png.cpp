#include "platform/d3dx/plain_png.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include <immintrin.h>
#include <libdeflate.h>

#include "platform/d3d9/d3d9.h"

namespace d3dx {

namespace {

std::atomic<bool> g_plainReader{true};
std::atomic<uint64_t> g_plainCount{0};

// The largest side a file may have, as libpng is told (png_set_user_limits).
constexpr uint32_t kMostSide = 16384;

uint32_t Be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

struct Chunk {
  uint32_t length;
  const uint8_t* type;  // 4 bytes; the data follows
};

// The chunk at `at`, when it lies whole inside the file and its CRC is right.
bool ChunkAt(const uint8_t* data, size_t size, size_t at, Chunk* c) {
  if (size - at < 12) return false;
  const uint32_t length = Be32(data + at);
  if (length > 0x7FFFFFFFu || size - at - 12 < length) return false;
  const uint8_t* type = data + at + 4;
  if (libdeflate_crc32(0, type, size_t(length) + 4) != Be32(type + 4 + length)) return false;
  *c = {length, type};
  return true;
}

bool Is(const Chunk& c, const char* name) { return std::memcmp(c.type, name, 4) == 0; }

#if defined(__x86_64__) || defined(__i386__)
// R, G, B, A to B, G, R, A, eight pixels a step.
__attribute__((target("avx2"))) size_t CopySwapAvx2(uint8_t* to, const uint8_t* from, size_t pixels) {
  const __m256i order = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15,  //
                                         2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
  size_t i = 0;
  for (; i + 8 <= pixels; i += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 4 * i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 4 * i), _mm256_shuffle_epi8(v, order));
  }
  return i;
}
const bool kAvx2 = __builtin_cpu_supports("avx2");
#else
size_t CopySwapAvx2(uint8_t*, const uint8_t*, size_t) { return 0; }
const bool kAvx2 = false;
#endif

uint8_t Paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Undoes a row's filter (0 to 4) in place; `prior` is the row above, already unfiltered (null for
// the first).
void Unfilter(int type, uint8_t* row, const uint8_t* prior, size_t bytes, int bpp) {
  switch (type) {
    case 1:
      for (size_t i = size_t(bpp); i < bytes; i++) row[i] = uint8_t(row[i] + row[i - bpp]);
      break;
    case 2:
      if (prior)
        for (size_t i = 0; i < bytes; i++) row[i] = uint8_t(row[i] + prior[i]);
      break;
    case 3:
      for (size_t i = 0; i < bytes; i++) {
        const int left = i >= size_t(bpp) ? row[i - bpp] : 0, up = prior ? prior[i] : 0;
        row[i] = uint8_t(row[i] + ((left + up) >> 1));
      }
      break;
    case 4:
      for (size_t i = 0; i < bytes; i++) {
        const int left = i >= size_t(bpp) ? row[i - bpp] : 0, up = prior ? prior[i] : 0,
                  corner = prior && i >= size_t(bpp) ? prior[i - bpp] : 0;
        row[i] = uint8_t(row[i] + Paeth(left, up, corner));
      }
      break;
    default: break;
  }
}

// One unfiltered row as B, G, R, A (alpha 255 without an alpha channel).
void RowToBgra(uint8_t* to, const uint8_t* pixels, uint32_t width, int channels) {
  if (channels == 4) {
    size_t i = kAvx2 ? CopySwapAvx2(to, pixels, width) : 0;
    for (; i < width; i++) {
      to[4 * i] = pixels[4 * i + 2];
      to[4 * i + 1] = pixels[4 * i + 1];
      to[4 * i + 2] = pixels[4 * i];
      to[4 * i + 3] = pixels[4 * i + 3];
    }
  } else {
    for (size_t i = 0; i < width; i++) {
      to[4 * i] = pixels[3 * i + 2];
      to[4 * i + 1] = pixels[3 * i + 1];
      to[4 * i + 2] = pixels[3 * i];
      to[4 * i + 3] = 0xFF;
    }
  }
}

}  // namespace

void SetPlainPngReader(bool on) { g_plainReader = on; }
uint64_t PlainPngCount() { return g_plainCount.load(); }

PlainPng::~PlainPng() {
  if (rows_) d3d9::FreePixels(rows_, bytes_);
}

bool PlainPng::Open(const uint8_t* data, size_t size) {
  if (!g_plainReader || !data || size < 8 || std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) != 0) return false;
  Chunk header{};
  if (!ChunkAt(data, size, 8, &header) || !Is(header, "IHDR") || header.length != 13) return false;
  const uint8_t* h = header.type + 4;
  const uint32_t width = Be32(h), height = Be32(h + 4);
  const int depth = h[8], colour = h[9];
  // 8-bit RGB or RGBA, deflate, the one filter method, not interlaced.
  if (width == 0 || height == 0 || width > kMostSide || height > kMostSide || depth != 8 ||
      (colour != 2 && colour != 6) || h[10] != 0 || h[11] != 0 || h[12] != 0)
    return false;
  // The image data, in consecutive chunks right after the header, then the end.
  size_t at = 8 + 12 + 13;
  const uint8_t* stream = nullptr;
  size_t streamBytes = 0;
  std::vector<uint8_t> joined;
  int idats = 0;
  Chunk c{};
  for (;;) {
    if (!ChunkAt(data, size, at, &c)) return false;
    at += 12 + size_t(c.length);
    if (!Is(c, "IDAT")) break;
    if (idats++ == 1) joined.assign(stream, stream + streamBytes);
    if (idats == 1) {
      stream = c.type + 4;
      streamBytes = c.length;
    } else {
      joined.insert(joined.end(), c.type + 4, c.type + 4 + c.length);
    }
  }
  if (idats == 0 || !Is(c, "IEND") || c.length != 0) return false;
  if (idats > 1) {
    stream = joined.data();
    streamBytes = joined.size();
  }
  // zlib: deflate with a 32 KiB window, no preset dictionary, the header's check right; then the
  // deflate data and the four bytes of its checksum, nothing else (libpng is told to ignore that
  // checksum: every byte is covered by its chunk's CRC already).
  if (streamBytes < 2 + 4 || stream[0] != 0x78 || (stream[1] & 0x20) != 0 ||
      ((unsigned(stream[0]) << 8) | stream[1]) % 31 != 0)
    return false;
  width_ = width;
  height_ = height;
  channels_ = colour == 6 ? 4 : 3;
  joined_ = std::move(joined);
  stream_ = idats > 1 ? joined_.data() : stream;
  streamBytes_ = streamBytes;
  return true;
}

bool PlainPng::Inflate(uint8_t* out, size_t bytes) {
  libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
  size_t in = 0, written = 0;
  const bool whole = inflater &&
                     libdeflate_deflate_decompress_ex(inflater, stream_ + 2, streamBytes_ - 2, out, bytes,
                                                      &in, &written) == LIBDEFLATE_SUCCESS &&
                     written == bytes && in == streamBytes_ - 2 - 4;
  libdeflate_free_decompressor(inflater);
  bool known = whole;  // every row names one of the five filter types
  const size_t rowBytes = 1 + size_t(width_) * size_t(channels_);
  for (uint32_t y = 0; known && y < height_; y++) known = out[size_t(y) * rowBytes] <= 4;
  return known;
}

bool PlainPng::Read() {
  if (!stream_ || rows_) return false;
  const size_t bytes = (1 + size_t(width_) * size_t(channels_)) * height_;
  uint8_t* rows = nullptr;
  try {
    rows = static_cast<uint8_t*>(d3d9::AllocatePixels(bytes));
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (!Inflate(rows, bytes)) {
    d3d9::FreePixels(rows, bytes);
    return false;
  }
  g_plainCount++;
  rows_ = rows;
  bytes_ = bytes;
  return true;
}

bool PlainPng::ReadInPlace(uint8_t* pixels, size_t room) {
  const size_t bytes = InPlaceBytes();
  if (!stream_ || rows_ || bytes == 0 || room < bytes) return false;
  if (!Inflate(pixels, bytes)) {
    std::memset(pixels, 0, bytes);
    return false;
  }
  // Row y's filtered bytes start at y * rowBytes, its pixels go to y * width * 4, never after them:
  // each row is unfiltered in a row of its own (the next row's filter reads it as it was, R, G, B,
  // A) and written down from there.
  const size_t rowBytes = 1 + size_t(width_) * 4, out = rowBytes - 1;
  std::vector<uint8_t> rows(2 * out);
  uint8_t* row = rows.data();
  uint8_t* prior = nullptr;
  for (uint32_t y = 0; y < height_; y++) {
    const uint8_t* filtered = pixels + size_t(y) * rowBytes;
    std::memcpy(row, filtered + 1, out);
    Unfilter(filtered[0], row, prior, out, 4);
    RowToBgra(pixels + size_t(y) * out, row, width_, 4);
    prior = row;
    row = row == rows.data() ? rows.data() + out : rows.data();
  }
  // What lay past the picture reads as zero again, as the block had it.
  std::memset(pixels + out * height_, 0, bytes - out * height_);
  g_plainCount++;
  return true;
}

void PlainPng::WriteRows(uint8_t* first, size_t pitch) {
  const size_t rowBytes = 1 + size_t(width_) * size_t(channels_);
  const uint8_t* prior = nullptr;
  for (uint32_t y = 0; y < height_; y++) {
    uint8_t* row = rows_ + size_t(y) * rowBytes;
    uint8_t* pixels = row + 1;
    Unfilter(row[0], pixels, prior, rowBytes - 1, channels_);
    prior = pixels;
    RowToBgra(first + size_t(y) * pitch, pixels, width_, channels_);
  }
}

}  // namespace d3dx
