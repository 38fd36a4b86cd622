// The plain form of PNG that texture pages are written in, read without libpng: 8-bit RGB or RGBA,
// not interlaced, the header, the image data and the end and no other chunk, every chunk's CRC right,
// one zlib stream of a 32 KiB window holding exactly the image's rows. Its data is inflated in one
// call (libdeflate: several times as fast as zlib's streaming inflate, which was most of a page's
// decoding), then each row unfiltered and turned into B, G, R, A. Anything else, and any fault of
// such a file, is left to libpng, so what a file gives (its pixels, or its error) never depends on
// which reader took it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace d3dx {

// A file read in the plain form, its rows inflated (filtered, as stored) and waiting to be written.
class PlainPng {
 public:
  PlainPng() = default;
  PlainPng(const PlainPng&) = delete;
  PlainPng& operator=(const PlainPng&) = delete;
  ~PlainPng();
  // In two steps, so that rows can be inflated where the pixels go: Open is true when `data` has the
  // plain form's header and chunks (its size then known, nothing inflated yet); after it, Read is
  // true when the rows, inflated into rows of its own, are whole and each names one of the five
  // filter types (false, nothing held, otherwise), or ReadInPlace inflates into `pixels`, which must
  // hold the filtered rows (InPlaceBytes) and are to get the picture at a pitch of width * 4.
  bool Open(const uint8_t* data, size_t size);
  bool Read();
  size_t InPlaceBytes() const { return channels_ == 4 ? (1 + size_t(width_) * 4) * height_ : 0; }
  // Inflates, unfilters and turns the rows into B, G, R, A in `pixels` (of `room` bytes): true when
  // the file is whole and every row names a known filter type; false, with the bytes it used set
  // back to zero, otherwise or when the rows do not fit.
  bool ReadInPlace(uint8_t* pixels, size_t room);
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  // Unfilters the rows read and writes them as B, G, R, A (alpha 255 without an alpha channel)
  // from `first` on, rows `pitch` bytes apart.
  void WriteRows(uint8_t* first, size_t pitch);

 private:
  bool Inflate(uint8_t* out, size_t bytes);

  uint32_t width_ = 0, height_ = 0;
  int channels_ = 0;
  const uint8_t* stream_ = nullptr;  // the zlib stream (in the file or in joined_)
  size_t streamBytes_ = 0;
  std::vector<uint8_t> joined_;  // the data of several chunks in one
  uint8_t* rows_ = nullptr;      // height_ rows of 1 + width_ * channels_ bytes
  size_t bytes_ = 0;
};

// Whether files of the plain form take the reader above (by default) or libpng, as every other
// file does: tests and fuzzing compare the two.
void SetPlainPngReader(bool on);
// How many files the reader above has taken so far.
uint64_t PlainPngCount();

}  // namespace d3dx
