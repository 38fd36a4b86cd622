// Screenshots and surfaces as PNG files in the save area (through write_png_file).
#pragma once
#include <cstdint>

// Pixels are 0xAARRGGBB words, rows from the top. `opaque` sets every alpha to 255. False when the
// name is refused, the sizes are empty or the file cannot be written.
bool Draw_SavePng(const char* name, const uint32_t* pixels, int32_t width, int32_t height, bool opaque);
