/*
 * Passes pixels, sizes and the opaque flag unchanged to the PNG writer.
 */
#include "draw/png_out.h"

#include "assets/png_write.h"

bool Draw_SavePng(const char* name, const uint32_t* pixels, int32_t width, int32_t height, bool opaque) {
  return PNG_WriteArgbFile(name, pixels, width, height, opaque);
}
