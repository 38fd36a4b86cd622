// Fuzz target of sprites made at run time from files: the first byte picks the image count (0-15),
// the second the load flags; the rest is the file sprite_add reads. Whatever loads is cut into
// frames, duplicated, merged into itself and drawn through the page-entry emitters into a scratch
// buffer.
#include <cstdint>
#include <string>
#include <vector>

#include "core/console.h"
#include "world/command_line.h"
#include "assets/asset_files.h"
#include "assets/sprite.h"
#include "assets/sprite_runtime.h"
#include "assets/texture.h"
#include "assets/tpe_draw.h"
#include "tests/fuzz/fuzz_max_len.h"

namespace {
std::string g_File;
bool Reader(const char*, std::string* bytes) {
  *bytes = g_File;
  return true;
}
std::vector<uint8_t> g_Scratch(size_t(1) << 20);
uint8_t* Scratch(int, CD3DTexture*, uint32_t, int n) {
  return size_t(n) * 24 <= g_Scratch.size() ? g_Scratch.data() : nullptr;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  FuzzDefaultMaxLen(argc, argv, "-max_len=65536");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static tagIConsole* quiet = new DummyConsole();
  ReleaseConsole = quiet;
  DebugConsole = quiet;
  ErrorConsole = quiet;
  g_RunnerFlags.noDialogs = true;
  if (size < 2) return 0;
  AssetFile_SetReader(Reader);
  TPE_SetVertexAllocator(Scratch);
  g_File.assign(reinterpret_cast<const char*>(data + 2), size - 2);
  int32_t count = data[0] & 15;
  uint8_t flags = data[1];
  int32_t index =
      Sprite_Add("fuzz.png", count, flags & 1, flags & 2, flags & 4, flags & 8, data[0] >> 4, flags >> 4);
  if (index >= 0) {
    CSprite* s = Sprite_Data(index);
    for (int32_t f = -1; f <= s->frameCount; f++) {
      s->SpriteDraw(f, 10, 10, 1.5f, -1, 30, 0xFFFFFF, 1);
      s->DrawPart(f, -3, -3, 9, 9, 0, 0, 1, 1, 0xFFFFFF, 1);
    }
    int32_t copy = Sprite_Duplicate(index);
    if (copy >= 0) Sprite_Data(copy)->Merge(Sprite_Data(index));
  }
  Sprite_Clear();
  // As shut-down does: the table's slots go too, so nothing is left when the process ends.
  Texture_FreeAll();
  return 0;
}
