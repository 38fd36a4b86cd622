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
  bool PresentFrameChanges(const uint8_t* bgra, int width, int height, int pitch,
                           const d3d9::PresentChanges& changes) override {
    TPictureChanges c;
    c.frame = changes.frame;
    c.since = changes.since;
    if (const d3d9::ChangedBlocks* b = changes.blocks) {
      c.blockPixels = d3d9::ChangedBlocks::kBlockPixels;
      c.words = b->words;
      c.bits = b->bits.data();
      c.rowAny = b->rowAny.data();
    }
    c.segment = changes.segment;
    c.segmentOffset = changes.segmentOffset;
    // The device's presentation interval: the window presents on the vertical blank when it asks so.
    Window_SetPresentVsync(changes.waitForVBlank);
    return Window_PresentChanges(bgra, width, height, pitch, &c);
  }
  bool TakesChanges() override { return Window_TakesPictureChanges(); }
  bool ReadsSegments() override { return Window_ReadsSegments(); }
  void FinishReading() override { Window_FinishReading(); }
};
