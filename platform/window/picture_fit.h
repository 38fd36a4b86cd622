// Fitting a finished picture into a window of any size: the largest rectangle of the picture's
// aspect that the window holds, centred, black bars around it, and pointer positions mapped back
// from the window into the picture. The window may be smaller or larger than the picture (full
// screen that did not happen, a window resized by the user), never cropped.
#pragma once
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

// A window position (x, y) as a position in the picture (the pixel PictureFit_Draw shows there),
// which lies outside the picture when the window point is on a bar. False (nothing stored) for an empty fit.
bool PictureFit_WindowToPicture(const TPictureFit& fit, int pictureW, int pictureH, int x, int y, int* px,
                                int* py);
