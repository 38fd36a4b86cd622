// Fuzz target of the 3D model text reader (file and buffer lines): any bytes load without reading past
// the data; a model that loads is written in the file form and read back to the same commands, and
// a small one is recorded through the primitive store and the shapes (no device: nothing is drawn).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/console.h"
#include "gfx/d3d_model.h"
#include "tests/fuzz/fuzz_max_len.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  FuzzDefaultMaxLen(argc, argv, "-max_len=4096");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static tagIConsole* quiet = new DummyConsole();
  ReleaseConsole = quiet;
  // The data in a block of its own size, so that any read past it is caught.
  auto* copy = static_cast<uint8_t*>(std::malloc(size ? size : 1));
  if (size) std::memcpy(copy, data, size);
  C3DModel model;
  if (model.LoadFromText(copy, size)) {
    std::string text = model.FileText();
    C3DModel again;
    if (!again.LoadFromText(reinterpret_cast<const uint8_t*>(text.data()), text.size()) ||
        again.commands.size() != model.commands.size())
      std::abort();
    for (size_t i = 0; i < model.commands.size(); i++)
      if (again.commands[i].kind != model.commands[i].kind) std::abort();
    if (model.commands.size() <= 12) model.Draw(1, 2, 3, -1);
  }
  std::free(copy);
  return 0;
}
