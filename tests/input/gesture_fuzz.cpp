// Finger sequences through the gesture pass: any positions, gaps between frames and settings must
// leave the pass sound (no crash, no undefined arithmetic, every map freed).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "gamedata/game_header.h"
#include "input/gesture.h"
#include "input/io_state.h"

namespace {
int64_t g_now = 0;
int64_t Clock() { return g_now; }
float g_dpiX = 96, g_dpiY = 96;
float DpiX() { return g_dpiX; }
float DpiY() { return g_dpiY; }

struct Reader {
  const uint8_t* p;
  size_t n;
  template <typename T>
  T Take() {
    T v{};
    size_t k = n < sizeof v ? n : sizeof v;
    std::memcpy(&v, p, k);
    p += k;
    n -= k;
    return v;
  }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader r{data, size};
  g_GameHeader.layerMode = true;
  Gesture_SetClock(Clock);
  Gesture_ResetSettings();
  GestureSettings& s = Gesture_Settings();
  uint8_t settings = r.Take<uint8_t>();
  if (settings & 1) s.dragTime = r.Take<int64_t>();
  if (settings & 2) s.dragDistance = r.Take<float>();
  if (settings & 4) s.doubleTapTime = r.Take<int64_t>();
  if (settings & 8) s.pinchDistance = r.Take<float>();
  if (settings & 16) s.rotateTime = r.Take<int64_t>();
  if (settings & 32) s.rotateAngle = r.Take<float>();
  if (settings & 64) s.flickSpeed = r.Take<float>();
  s.tapCount = (settings & 128) != 0;
  g_dpiX = r.Take<float>();
  g_dpiY = r.Take<float>();
  Gesture_SetDpiSource(DpiX, DpiY);
  g_now = r.Take<int64_t>() & 0xFFFFFFFFFFll;
  // Each frame: a time step, maybe new display figures, then for some devices down or up and a
  // position.
  for (int frame = 0; frame < 200 && r.n > 0; frame++) {
    int64_t step = r.Take<uint16_t>();
    if (step == 0xFFFF) step = -1000;  // a clock that goes back
    g_now += step * 100;
    uint8_t devices = r.Take<uint8_t>();
    if (devices & 64) {  // the display's figures change between passes
      g_dpiX = r.Take<float>();
      g_dpiY = r.Take<float>();
    }
    for (int d = 0; d < 3; d++) {
      if (!(devices & (1 << d))) continue;
      g_IOFrame.buttonDown[d][0] = (devices >> (d + 3)) & 1;
      g_IOFrame.rawMouseX[d] = r.Take<int32_t>();
      g_IOFrame.rawMouseY[d] = r.Take<int32_t>();
    }
    Gesture_Process();
  }
  Gesture_Quit();
  IO_Reset();
  return 0;
}
