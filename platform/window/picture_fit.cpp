#include "platform/window/picture_fit.h"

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

bool PictureFit_WindowToPicture(const TPictureFit& fit, int pictureW, int pictureH, int x, int y, int* px,
                                int* py) {
  if (fit.width <= 0 || fit.height <= 0) return false;
  // Through the pixel's centre, as PictureFit_Draw samples: a click lands on the picture pixel shown there.
  *px = int(FloorDiv(int64_t(2 * (x - fit.x) + 1) * pictureW, 2 * int64_t(fit.width)));
  *py = int(FloorDiv(int64_t(2 * (y - fit.y) + 1) * pictureH, 2 * int64_t(fit.height)));
  return true;
}
