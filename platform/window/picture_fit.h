// Fitting a finished picture into a window of any size: the largest rectangle of the picture's
// aspect that the window holds, centred, black bars around it, and pointer positions mapped back
// from the window into the picture. The window may be smaller or larger than the picture (full
// screen that did not happen, a window resized by the user), never cropped.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct TPictureFit {
  int x = 0, y = 0, width = 0, height = 0;  // where the picture lands in the window

  bool operator==(const TPictureFit& o) const {
    return x == o.x && y == o.y && width == o.width && height == o.height;
  }
};

// The picture (pictureW x pictureH) fitted into the window (windowW x windowH). A picture of the
// window's own size fills it exactly. Empty for empty sizes.
TPictureFit PictureFit_Compute(int pictureW, int pictureH, int windowW, int windowH);

// Draws the picture (B, G, R, A bytes) into the window's pixels (same byte order) at `fit`, each
// window pixel taking the picture pixel under its centre; the rest of the window is made black
// when `clearBars` (it need not be while the fit and the window pixels stay the same). `columns`
// is scratch the caller keeps between calls.
void PictureFit_Draw(const uint8_t* picture, int pictureW, int pictureH, int picturePitch, uint8_t* window,
                     int windowW, int windowH, int windowPitch, const TPictureFit& fit, bool clearBars,
                     std::vector<int>* columns);

// What changed in a picture since an earlier one: `frame` names this picture and `since` the earlier
// one (0: none). `bits` null: not known, every pixel may have changed; else per row `words` 64-bit
// words with a bit for each block of `blockPixels` columns (bit b of word w: the columns from
// (64 w + b) * blockPixels on), and `rowAny` set for the rows with a bit set. `segment`: the System V
// shared-memory segment the picture lies in, from `segmentOffset` bytes on (-1: none).
struct TPictureChanges {
  uint64_t frame = 0, since = 0;
  int blockPixels = 0, words = 0;
  const uint64_t* bits = nullptr;
  const uint8_t* rowAny = nullptr;
  int segment = -1;
  size_t segmentOffset = 0;
};

struct TPictureRect {
  int x = 0, y = 0, width = 0, height = 0;
};

// Rectangles of a width x height picture that together hold every changed block, inside the picture
// (into *rects, emptied first; none when nothing changed): bands of a few rows, each band's changed
// blocks in runs with short gaps closed (wider ones when the runs would be many thousands). They
// come top to bottom and left to right, a band's alike in top and height, and never overlap (the
// order X calls YXBanded). `changes.bits` must not be null.
void PictureChanges_Rects(const TPictureChanges& changes, int width, int height,
                          std::vector<TPictureRect>* rects);

// Copies the changed blocks of a width x height picture (B, G, R, A bytes, `pitch` bytes a row) into
// another of its size (`toPitch` bytes a row), row by row; returns the pixels copied.
int64_t PictureChanges_Copy(const TPictureChanges& changes, const uint8_t* picture, int pitch, uint8_t* to,
                            int toPitch, int width, int height);

// A window position (x, y) as a position in the picture (the pixel PictureFit_Draw shows there),
// which lies outside the picture when the window point is on a bar. False (nothing stored) for an empty fit.
bool PictureFit_WindowToPicture(const TPictureFit& fit, int pictureW, int pictureH, int x, int y, int* px,
                                int* py);
