// What the sprite-drawing benchmarks share: a headless window on the software device, the places
// their sprites stand, and one frame of theirs.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/window/window.h"
#include "gfx/batch.h"
#include "gfx/clear.h"
#include "gfx/d3d_device.h"
#include "gfx/game_window.h"
#include "gfx/render_state.h"
#include "gfx/transform.h"
#include "app/gfx_wiring.h"

// A headless width x height window on the software device, with the runner's texture device.
inline void DrawBench_Open(int width, int height) {
  Runner_InstallTextureDevice();
  Window_SetHeadless(true);
  GR_Window_Create(width, height, 0, "bench");
  GR_D3D_Init(nullptr, width, height, 0);
}

// count places at least margin inside the width x height window, the same ones every run.
inline void DrawBench_Places(int count, int width, int height, int margin, std::vector<float>* xs,
                             std::vector<float>* ys) {
  uint32_t r = 12345;
  for (int i = 0; i < count; i++) {
    r = r * 1103515245u + 12345u;
    xs->push_back(float((r >> 8) % uint32_t(width - 2 * margin) + uint32_t(margin)));
    r = r * 1103515245u + 12345u;
    ys->push_back(float((r >> 8) % uint32_t(height - 2 * margin) + uint32_t(margin)));
  }
}

// One frame on the window: cleared to black, draw() through the batcher, flushed, not presented.
template <typename Draw>
void DrawBench_Frame(int width, int height, Draw draw) {
  Start_Frame();
  GR_D3D_SetProjectionOrtho(0, 0, float(width), float(height), 0);
  GR_SetBlendMode(0);
  GR_D3D_Clear(0xFF000000, 1, 0, 1);
  draw();
  GraphicsFlush();
  End_Frame(false);
}
