// PNG files written through libpng into the save area: screenshots, surfaces and backgrounds.
#pragma once
#include <cstdint>

// Writes width x height pixels of 8-bit red, green, blue, alpha (rows from the top, contiguous) as
// an 8-bit RGBA PNG. The name is resolved for writing in the save area (missing folders are made)
// and the file is replaced whole when it is closed. False when the name is refused, the sizes are
// empty or a libpng step fails (its message goes to the release console).
bool write_png_file(const char* name, const uint8_t* rgba, int32_t width, int32_t height);

// 0xAARRGGBB words (the in-memory form of bitmaps and read-back targets) through write_png_file;
// `opaque` writes every alpha as 255.
bool PNG_WriteArgbFile(const char* name, const uint32_t* argb, int32_t width, int32_t height, bool opaque);
