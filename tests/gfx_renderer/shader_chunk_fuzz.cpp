// Fuzz target of the SHDR chunk: the input is a chunk body placed after an 8-byte chunk header (its
// offsets count from the header's first byte). The check must refuse whatever the loader could not
// read safely; what it accepts is loaded (no compiler: every shader stays uncompiled) and looked up.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/console.h"
#include "gamedata/chunk_check.h"
#include "gfx/shader.h"
#include "tests/fuzz/fuzz_max_len.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  FuzzDefaultMaxLen(argc, argv, "-max_len=2048");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static tagIConsole* quiet = new DummyConsole();
  ReleaseConsole = quiet;
  if (size > 1 << 20) return 0;
  // A block of exactly the container's size, so that any read past it is caught.
  size_t total = size + 8;
  auto* block = static_cast<uint8_t*>(std::malloc(total));
  std::memcpy(block, "SHDR", 4);
  uint32_t length = uint32_t(size);
  std::memcpy(block + 4, &length, 4);
  if (size) std::memcpy(block + 8, data, size);
  GameDataError err{};
  ChunkCheck c{block, uint32_t(total), 0, 8, uint32_t(total), 16, false, -1, &err};
  if (Shader_CheckChunk(&c)) {
    Shader_Load(block + 8, length, block);
    for (int32_t i = 0; i < Shader_Count(); i++) {
      CShader* s = Shader_Data(i);
      if (!s || Shader_Find(s->name.c_str()) < 0 || Shader_FindUniform(s, "kq_Matrices") != -1) std::abort();
    }
    Shader_Clear();
  }
  std::free(block);
  return 0;
}
