// A legacy test room built with the builder and started through the runner's own start-up,
// headless, with a 320 x 240 window: three coloured sprites on instances at different depths, one
// scaled and rotated, one (id 100002) that views can follow, and an oTrace (100006, no sprite) whose
// eight draw events (pre-draw to draw GUI end) append their sub-kinds to DrawGame_Trace().
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CInstance;

std::vector<int32_t>& DrawGame_Trace();
// Run by each oTrace draw event after it has traced, with its sub-kind, when set.
std::function<void(int32_t)>& DrawGame_OnTrace();
// The runner's back buffer against tests/golden/<name>.png; "" when equal, else why not.
std::string DrawGame_BackBufferGolden(const char* name);

class DrawGame {
 public:
  DrawGame();
  ~DrawGame();
  bool ok = false;
  std::string error;
  CInstance* Instance(int32_t id);
  // Draws one frame inside a scene, leaving the back buffer as the frame made it (not presented).
  void DrawFrame();
  // The back buffer against tests/golden/<name>.png; "" when equal.
  std::string Golden(const char* name);
  uint32_t BackPixel(int x, int y);
};
