#include "platform/window/picture_fit.h"

#include <algorithm>
#include <cstring>

namespace {

// floor(a / b) for b > 0, also for a negative a (points left of or above the picture).
int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

TPictureFit PictureFit_Compute(int pictureW, int pictureH, int windowW, int windowH) {
  TPictureFit fit;
  if (pictureW <= 0 || pictureH <= 0 || windowW <= 0 || windowH <= 0) return fit;
  // Whichever side of the window binds: the full width when the window is relatively taller than
  // the picture, else the full height; the other side rounded to the nearest pixel.
  if (int64_t(windowW) * pictureH <= int64_t(windowH) * pictureW) {
    fit.width = windowW;
    fit.height = int((2 * int64_t(windowW) * pictureH + pictureW) / (2 * int64_t(pictureW)));
  } else {
    fit.height = windowH;
    fit.width = int((2 * int64_t(windowH) * pictureW + pictureH) / (2 * int64_t(pictureH)));
  }
  if (fit.width < 1) fit.width = 1;
  if (fit.height < 1) fit.height = 1;
  if (fit.width > windowW) fit.width = windowW;
  if (fit.height > windowH) fit.height = windowH;
  fit.x = (windowW - fit.width) / 2;
  fit.y = (windowH - fit.height) / 2;
  return fit;
}

void PictureFit_Draw(const uint8_t* picture, int pictureW, int pictureH, int picturePitch, uint8_t* window,
                     int windowW, int windowH, int windowPitch, const TPictureFit& fit, bool clearBars,
                     std::vector<int>* columns) {
  if (!picture || !window || pictureW <= 0 || pictureH <= 0 || fit.width <= 0 || fit.height <= 0) return;
  if (clearBars) {
    for (int y = 0; y < windowH; y++) {
      uint8_t* row = window + size_t(y) * windowPitch;
      if (y < fit.y || y >= fit.y + fit.height) {
        std::memset(row, 0, size_t(windowW) * 4);
        continue;
      }
      std::memset(row, 0, size_t(fit.x) * 4);
      std::memset(row + size_t(fit.x + fit.width) * 4, 0, size_t(windowW - fit.x - fit.width) * 4);
    }
  }
  const bool sameSize = fit.width == pictureW && fit.height == pictureH;
  if (!sameSize) {
    columns->resize(size_t(fit.width));
    for (int x = 0; x < fit.width; x++)
      (*columns)[size_t(x)] = int((int64_t(2 * x + 1) * pictureW) / (2 * int64_t(fit.width)));
  }
  int lastSource = -1;
  for (int y = 0; y < fit.height; y++) {
    uint8_t* out = window + size_t(fit.y + y) * windowPitch + size_t(fit.x) * 4;
    const int sy = sameSize ? y : int((int64_t(2 * y + 1) * pictureH) / (2 * int64_t(fit.height)));
    const uint8_t* in = picture + size_t(sy) * picturePitch;
    if (sameSize) {
      std::memcpy(out, in, size_t(pictureW) * 4);
      continue;
    }
    // A window row taken from the same picture row as the one above is that row again.
    if (sy == lastSource) {
      std::memcpy(out, out - windowPitch, size_t(fit.width) * 4);
      continue;
    }
    lastSource = sy;
    const int* col = columns->data();
    for (int x = 0; x < fit.width; x++) std::memcpy(out + size_t(x) * 4, in + size_t(col[x]) * 4, 4);
  }
}

namespace {

// The first bit at or after `from` (below `end`) that is set (want true) or clear (want false) in a
// row of bits; `end` when none.
int NextBit(const uint64_t* bits, int from, int end, bool want) {
  while (from < end) {
    uint64_t word = bits[from / 64];
    if (!want) word = ~word;
    word &= ~uint64_t(0) << (from % 64);
    if (word) return std::min(end, (from / 64) * 64 + __builtin_ctzll(word));
    from = (from / 64 + 1) * 64;
  }
  return end;
}

constexpr int kBandRows = 4;
constexpr size_t kMostRects = 8192;

// The rectangles with gaps of at most `gap` blocks closed; false when there would be more than
// kMostRects.
bool RectsWithGap(const TPictureChanges& c, int width, int height, int gap, std::vector<uint64_t>& band,
                  std::vector<TPictureRect>* rects) {
  rects->clear();
  const int blocks = (width + c.blockPixels - 1) / c.blockPixels;
  for (int y0 = 0; y0 < height; y0 += kBandRows) {
    const int y1 = std::min(height, y0 + kBandRows);
    std::fill(band.begin(), band.end(), 0);
    bool any = false;
    for (int y = y0; y < y1; y++) {
      if (!c.rowAny[y]) continue;
      const uint64_t* row = c.bits + size_t(y) * size_t(c.words);
      for (int w = 0; w < c.words; w++) band[size_t(w)] |= row[w];
      any = true;
    }
    if (!any) continue;
    for (int start = NextBit(band.data(), 0, blocks, true); start < blocks;) {
      int end = NextBit(band.data(), start, blocks, false);
      for (;;) {
        const int after = NextBit(band.data(), end, blocks, true);
        if (after >= blocks || after - end > gap) break;
        end = NextBit(band.data(), after, blocks, false);
      }
      if (rects->size() == kMostRects) return false;
      rects->push_back(
          {start * c.blockPixels, y0, std::min(width, end * c.blockPixels) - start * c.blockPixels, y1 - y0});
      start = NextBit(band.data(), end, blocks, true);
    }
  }
  return true;
}

}  // namespace

void PictureChanges_Rects(const TPictureChanges& changes, int width, int height,
                          std::vector<TPictureRect>* rects) {
  rects->clear();
  if (width <= 0 || height <= 0 || changes.blockPixels <= 0 ||
      changes.words * 64 * changes.blockPixels < width)
    return;
  std::vector<uint64_t> band(size_t(changes.words));
  // A rectangle costs the server about as much as copying a few lines of pixels: a gap of a block
  // is closed, wider ones only when the rectangles would be too many.
  const int blocks = (width + changes.blockPixels - 1) / changes.blockPixels;
  for (int gap = 1; gap < blocks; gap *= 4)
    if (RectsWithGap(changes, width, height, gap, band, rects)) return;
  if (RectsWithGap(changes, width, height, blocks, band, rects)) return;
  *rects = {TPictureRect{0, 0, width, height}};  // a picture of more than 30,000 rows
}

int64_t PictureChanges_Copy(const TPictureChanges& changes, const uint8_t* picture, int pitch, uint8_t* to,
                            int toPitch, int width, int height) {
  if (width <= 0 || height <= 0 || changes.blockPixels <= 0 ||
      changes.words * 64 * changes.blockPixels < width)
    return 0;
  const int blocks = (width + changes.blockPixels - 1) / changes.blockPixels;
  int64_t copied = 0;
  for (int y = 0; y < height; y++) {
    if (!changes.rowAny[y]) continue;
    const uint64_t* row = changes.bits + size_t(y) * size_t(changes.words);
    const uint8_t* from = picture + size_t(y) * size_t(pitch);
    uint8_t* out = to + size_t(y) * size_t(toPitch);
    for (int start = NextBit(row, 0, blocks, true); start < blocks;) {
      const int end = NextBit(row, start, blocks, false);
      const int x0 = start * changes.blockPixels, x1 = std::min(width, end * changes.blockPixels);
      std::memcpy(out + size_t(x0) * 4, from + size_t(x0) * 4, size_t(x1 - x0) * 4);
      copied += x1 - x0;
      start = NextBit(row, end, blocks, true);
    }
  }
  return copied;
}

bool PictureFit_WindowToPicture(const TPictureFit& fit, int pictureW, int pictureH, int x, int y, int* px,
                                int* py) {
  if (fit.width <= 0 || fit.height <= 0) return false;
  // Through the pixel's centre, as PictureFit_Draw samples: a click lands on the picture pixel shown there.
  *px = int(FloorDiv(int64_t(2 * (x - fit.x) + 1) * pictureW, 2 * int64_t(fit.width)));
  *py = int(FloorDiv(int64_t(2 * (y - fit.y) + 1) * pictureH, 2 * int64_t(fit.height)));
  return true;
}
