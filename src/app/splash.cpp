#include "app/splash.h"

#include <cstdint>
#include <string>

#include "core/console.h"
#include "core/timing.h"
#include "gfx/batch.h"
#include "gfx/d3d_device.h"
#include "gfx/matrix.h"
#include "gfx/render_state.h"
#include "gfx/texture.h"
#include "gfx/transform.h"
#include "world/command_line.h"
#include "world/program_state.h"
#include "lib/save_area.h"
#include "draw/primitives.h"
#include "devtools/debug_overlay.h"

namespace {

constexpr const char* kName = "splash.png";
// A picture a start-up shows for two seconds has no reason to be near this; a bigger file is skipped.
constexpr size_t kFileLimit = size_t(64) << 20;
constexpr int kTriangleFan = 6;

std::string s_file;  // the file's bytes: the texture decodes from them, so they last as long as it
CD3DTexture* s_texture = nullptr;
uint32_t s_width = 0, s_height = 0;
bool s_unreadable = false;  // said once: the other frames of the same splash stay quiet
int s_drawCount = 0;        // for the whole process: after a restart every frame holds

bool Load() {
  if (s_texture) return true;
  if (s_unreadable) return false;
  std::string why;
  std::string path = LoadSave_BundlePath(kName);
  if (LoadSave_ReadFileLimited(path, &s_file, kFileLimit, &why) != LoadSaveRead::kRead) {
    ReleaseConsole->Output("%s is not shown (%s)\n", kName, why.empty() ? "it cannot be read" : why.c_str());
    s_unreadable = true;
    return false;
  }
  GR_ImageInfo info{};
  s_texture =
      GR_Texture_CreateFromFileData(reinterpret_cast<uint8_t*>(s_file.data()), s_file.size(), &info, 0);
  if (!s_texture || info.width == 0 || info.height == 0) {
    ReleaseConsole->Output("%s is not shown (not an image the runner reads)\n", kName);
    if (s_texture) GR_Texture_Free(s_texture);
    s_texture = nullptr;
    std::string().swap(s_file);
    s_unreadable = true;
    return false;
  }
  s_width = info.width;
  s_height = info.height;
  return true;
}

}  // namespace

bool Splash_IsAvailable() { return LoadSave_BundleFileExists(kName); }

void Splash_Draw(int step) {
  if (step < 0) {
    if (s_texture) GR_Texture_Free(s_texture);
    s_texture = nullptr;
    std::string().swap(s_file);
    s_unreadable = false;
    return;
  }
  if (!Splash_IsAvailable() || !Load()) return;
  const float W = float(g_D3D.backBufferWidth), H = float(g_D3D.backBufferHeight);
  float left = 0, right = 1, top = 0, bottom = 1;
  if (H > 0 && s_height > 0) {
    const float window = W / H, image = float(s_width) / float(s_height);
    if (window > image) {
      left = (1 - image / window) * 0.5f;
      right = 1 - left;
    } else if (image > window) {
      top = (1 - window / image) * 0.5f;
      bottom = 1 - top;
    }
  }
  // The overlay's set-up: pixels of the back buffer, no depth test, culling, lighting or fog.
  DebugOverlay_BeginDraw();
  if (auto* v =
          reinterpret_cast<VertexPCT*>(GR_D3D_AllocVerts(kTriangleFan, s_texture, sizeof(VertexPCT), 4))) {
    v[0] = {left * W, top * H, 1.0f, 0xFFFFFFFFu, 0, 0};
    v[1] = {right * W, top * H, 1.0f, 0xFFFFFFFFu, 1, 0};
    v[2] = {right * W, bottom * H, 1.0f, 0xFFFFFFFFu, 1, 1};
    v[3] = {left * W, bottom * H, 1.0f, 0xFFFFFFFFu, 0, 1};
  }
  DebugOverlay_EndDraw();
  // The first frame shows at once; each later one holds the picture for half a second.
  if (s_drawCount > 0) Timing_WaitPlatform(500000);
  s_drawCount++;
}

void Splash_Run() {
  if (g_RunnerFlags.noSplash || !Splash_IsAvailable()) return;
  const bool filtered = GR_Texture_GetInterpolation();
  GR_Texture_SetInterpolationAll(true);
  for (int step = 0; step < 5; step++) {
    Start_Frame();
    GR_Draw_Clear(0xFF000000u);
    Splash_Draw(step);
    End_Frame(true);
    ProcessMessages();
  }
  GR_Texture_SetInterpolationAll(filtered);
  Splash_Draw(-1);
}
