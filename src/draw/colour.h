// Colours in their two encodings: script colours 0x00BBGGRR (red low, alpha carried apart as 0..1)
// and vertex colours 0xAARRGGBB; conversions between them, merging, and hue-saturation-value.
// Pure functions without state.
#pragma once
#include <cstdint>

// Three bytes; as HSV byte 0 is the hue (0..255 for 0..360 degrees), 1 saturation, 2 value; as RGB
// byte 0 is blue, 1 green, 2 red.
struct ColourRGB {
  uint8_t b[3];
};

uint32_t Colour_AlphaToByte(float alpha);
uint32_t Colour_ToARGB(uint32_t scriptColour, uint32_t alphaByte);
uint32_t Colour_SetAlphaByte(uint32_t colour, uint32_t alphaByte);
uint32_t Colour_Merge(uint32_t a, uint32_t b, float t);
uint32_t Colour_Lerp(uint32_t a, uint32_t b, float t);
uint32_t Colour_MakeRGB(int32_t red, int32_t green, int32_t blue);

void ColourRGB_Set(ColourRGB* c, uint8_t x, uint8_t y, uint8_t z);
uint32_t ColourRGB_Pack(const ColourRGB* c);
// rgb is 0x00RRGGBB.
ColourRGB Colour_RGBToHSV(uint32_t rgb);
ColourRGB Colour_HSVToRGB(const ColourRGB& hsv);
ColourRGB Colour_ScriptToHSV(uint32_t scriptColour);
uint32_t Colour_HSVToScript(const ColourRGB& hsv);
// make_colour_hsv: each argument's low byte.
uint32_t Colour_MakeHSV(int32_t h, int32_t s, int32_t v);
