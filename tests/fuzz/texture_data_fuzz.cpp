// Fuzz target of the renderer's texture data reader: "RAW " pages (header checked against the data,
// pixels converted in place) and image files, created at once or on demand, then bound, read back,
// written and freed on the software device.
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/window/window.h"
#include "core/console.h"
#include "core/memory_manager.h"
#include "gfx/d3d_device.h"
#include "gfx/screen_copy.h"
#include "gfx/texture.h"
#include "tests/fuzz/fuzz_max_len.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  FuzzDefaultMaxLen(argc, argv, "-max_len=70000");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static tagIConsole* quiet = new DummyConsole();
  ReleaseConsole = quiet;
  static bool ready = [] {
    Window_SetHeadless(true);
    return GR_D3D_CreateDevice(nullptr, 64, 64, 0);
  }();
  if (!ready || size < 1) return 0;
  // The first byte picks the creation mode; the rest is the data (writable: RAW pixels convert in place).
  GR_Texture_SetCreateOnDemand(data[0] & 1);
  std::vector<uint8_t> bytes(data + 1, data + size);
  GR_ImageInfo info{};
  CD3DTexture* t = GR_Texture_CreateFromFileData(bytes.data(), bytes.size(), &info, 0);
  if (t) {
    GR_Texture_Bind(0, t);
    uint8_t* px = GR_D3D_GetTexturePixels(t, 1, 1, 8, 8);
    if (px) {
      GR_D3D_SetTexturePixels(px, t, 2, 2, 8, 8);
      KQ_FREE(px);
    }
    GR_Texture_UpdateRegion(t, -3, 0, 9, 9);
    GR_Texture_Bind(0, nullptr);
    GR_Texture_Free(t);
  }
  return 0;
}
