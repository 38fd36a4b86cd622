// The built-in image table linked into the program: 18 PNG images (entry 0 a soft dot, 1..14 the
// particle shapes, 15 the debug font, 16 and 17 the splash images), drawn by tools/builtin_images.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int kBuiltinImageCount = 18;
constexpr int kBuiltinImageDebugFont = 15;

const uint8_t* BuiltinImages_Data();
size_t BuiltinImages_Size();

// Device start-up (once): makes the debug font's texture from entry 15 and hands it to text drawing.
// Returns the texture id, -1 when it cannot be made.
int32_t BuiltinImages_MakeDebugFontTexture();
