// The software device's present sink, showing its frames in the game window. Header-only so the
// window layer does not depend on the device: whoever links both includes this.
#pragma once
#include "platform/d3d9/d3d9.h"
#include "platform/window/window.h"

class TWindowPresentSink : public d3d9::PresentSink {
 public:
  void PresentFrame(const uint8_t* bgra, int width, int height, int pitch) override {
    Window_Present(bgra, width, height, pitch);
  }
};
