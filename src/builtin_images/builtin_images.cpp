// The built-in image table as linked in, its registration, and the debug font's texture.
#include "builtin_images/builtin_images.h"

#include "gfx/texture.h"
#include "assets/texture.h"
#include "draw/text.h"

// Declared as arrays, not pointers, so that each name itself gives the address of its symbol.
extern "C" const uint8_t kq_builtin_images[];
extern "C" const uint8_t kq_builtin_images_end[];

const uint8_t* BuiltinImages_Data() { return kq_builtin_images; }
// The size is the distance between the two symbols, so the end symbol must mark the first byte
// past the table.
size_t BuiltinImages_Size() { return size_t(kq_builtin_images_end - kq_builtin_images); }

void GR_RegisterBuiltinImages() { GR_SetBuiltinImages(BuiltinImages_Data(), BuiltinImages_Size()); }

int32_t BuiltinImages_MakeDebugFontTexture() {
  CD3DTexture* t = GR_Texture_CreateBuiltinImage(kBuiltinImageDebugFont);
  if (!t) return -1;
  int32_t id = Texture_Wrap(t, 256, 128);
  // The default font changes only once both the image and its wrapping have succeeded.
  if (id >= 0) GR_Text_SetDefaultFontTexture(id);
  return id;
}
