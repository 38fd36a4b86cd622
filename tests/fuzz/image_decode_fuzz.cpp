// Fuzz target of the image decoders: any bytes go to the decoder their signature picks, as
// sprite_add and background_add decide (JPEG, GIF, else PNG), and BMP data to the bitmap reader;
// whatever decodes is then pushed through the 32-bit bitmap operations; PNG data is decoded once
// more under a texture scale (the in-place downsampling).
#include <cstdint>
#include <cstring>

#include "core/console.h"
#include "gfx/texture.h"
#include "assets/bitmap.h"
#include "assets/bitmap32.h"
#include "assets/image_decode.h"
#include "tests/fuzz/fuzz_max_len.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  FuzzDefaultMaxLen(argc, argv, "-max_len=65536");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static tagIConsole* quiet = new DummyConsole();
  ReleaseConsole = quiet;
  if (size >= 2 && data[0] == 'B' && data[1] == 'M') {
    BitmapStream s{data, size, 0};
    TBitmap b;
    b.LoadFromStream(&s);
    CBitmap32 converted(&b, true, true);
    return 0;
  }
  int w = 0, h = 0;
  uint32_t* pixels = Image_DecodeBySignature(data, size, &w, &h, true);
  if (pixels) {
    if (w <= 0 || h <= 0 || w > kImageMaxSide || h > kImageMaxSide) __builtin_trap();
    // Every pixel must be readable.
    volatile uint32_t sum = 0;
    for (int64_t i = 0; i < int64_t(w) * h; i++) sum = sum + pixels[i];
    if (int64_t(w) * h <= 4096) {
      BitmapLoader loader(pixels, w, h);
      IBitmap* image = loader.GetImage(0);
      CBitmap32 b(image, true, true, uint8_t(size & 1));
      b.Resize(w / 2 + 1, h + 1);
      delete image;
    }
  }
  Image_Free(pixels);
  // PNG data again under a texture scale of 2 or 4: the decode halves it in place.
  if (Image_Signatures(data, size) & IMAGE_SIG_PNG) {
    GR_Texture_SetGlobalScale((size & 2) ? 4 : 2);
    int sw = 0, sh = 0;
    uint32_t* scaled = PNG_Decode(data, size, &sw, &sh, true);
    GR_Texture_SetGlobalScale(1);
    if (scaled) {
      if (sw <= 0 || sh <= 0 || sw > kImageMaxSide || sh > kImageMaxSide) __builtin_trap();
      volatile uint32_t sum = 0;
      for (int64_t i = 0; i < int64_t(sw) * sh; i++) sum = sum + scaled[i];
    }
    PNG_Release(scaled);
  }
  return 0;
}
