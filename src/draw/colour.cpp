/*
 * Converts packed colours between layouts and blends them one byte channel at a time. A script
 * colour becomes HSV by swapping its red and blue bytes in Colour_ScriptToHSV and passing the
 * result to Colour_RGBToHSV. The way back needs no swap: Colour_HSVToRGB stores blue in byte 0,
 * and Colour_HSVToScript packs that byte highest, which is already script order.
 */
#include "draw/colour.h"

#include <cmath>

// The product is truncated, not rounded, so 0.5 gives 127.
uint32_t Colour_AlphaToByte(float alpha) {
  if (alpha > 1.0f) return 255;
  if (!(alpha >= 0.0f)) return 0;  // NaN counts as transparent
  return (uint32_t)(alpha * 255.0f);
}

// Swaps red and blue and keeps green: script red 0x0000FF with alpha 255 becomes 0xFFFF0000.
uint32_t Colour_ToARGB(uint32_t c, uint32_t a) {
  return (a << 24) | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

uint32_t Colour_SetAlphaByte(uint32_t colour, uint32_t a) { return (colour & 0xFFFFFF) | (a << 24); }

// A mixed channel as its low byte. An amount far outside 0 to 1 gives a value no 64-bit integer holds
// (or NaN, as infinity times 0): converting it would be undefined, so such a channel is 0, the byte
// the processor's own conversion yields.
static uint32_t ChannelByte(double mixed) {
  // The range test is negated so that NaN, which fails every comparison, also ends up as 0.
  double whole = std::nearbyint(mixed);
  if (!(whole > -9.2e18 && whole < 9.2e18)) return 0;
  // Keeps the low byte without clamping, so 300 becomes 44 and -1 becomes 255.
  return (uint32_t)(int64_t)whole & 0xFF;
}

uint32_t Colour_Merge(uint32_t a, uint32_t b, float t) {
  float inv = 1.0f - t;
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    double ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
    out |= ChannelByte(ca * inv + cb * t) << shift;
  }
  return out;
}

// Unlike Colour_Merge, this takes 1 - t in double, so the two can round a channel differently.
uint32_t Colour_Lerp(uint32_t a, uint32_t b, float t) {
  uint32_t out = 0;
  double td = t;
  for (int shift = 0; shift < 24; shift += 8) {
    double ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
    out |= ChannelByte(cb * td + ca * (1.0 - td)) << shift;
  }
  return out;
}

// Channels are not masked: a red of 256 carries into green as 0x100. The 64-bit sum keeps large
// arguments from overflowing.
uint32_t Colour_MakeRGB(int32_t r, int32_t g, int32_t b) {
  return (uint32_t)((int64_t)r + (int64_t)g * 256 + (int64_t)b * 65536);
}

void ColourRGB_Set(ColourRGB* c, uint8_t x, uint8_t y, uint8_t z) {
  c->b[0] = x;
  c->b[1] = y;
  c->b[2] = z;
}
uint32_t ColourRGB_Pack(const ColourRGB* c) {
  return ((uint32_t)c->b[0] << 16) | ((uint32_t)c->b[1] << 8) | c->b[2];
}

namespace {
uint8_t ToByte(float v) {
  int32_t i = (int32_t)(v * 255.0f + 0.5f);
  return (uint8_t)(i < 0 ? 0 : i > 255 ? 255 : i);
}
}  // namespace

ColourRGB Colour_RGBToHSV(uint32_t rgb) {
  float r = (float)((rgb >> 16) & 0xFF) / 255.0f, g = (float)((rgb >> 8) & 0xFF) / 255.0f,
        b = (float)(rgb & 0xFF) / 255.0f;
  float mx = std::fmax(r, std::fmax(g, b)), mn = std::fmin(r, std::fmin(g, b));
  float h = 0, s = 0;
  // Black skips the division by mx, and grey, with s at 0, skips the one by delta; hue stays 0 for
  // both.
  if (mx != 0.0f) {
    float delta = mx - mn;
    s = delta / mx;
    if (s != 0.0f) {
      if (r == mx)
        h = (g - b) * 60.0f / delta;
      else if (g == mx)
        h = (b - r) * 60.0f / delta + 120.0f;
      else
        h = (r - g) * 60.0f / delta + 240.0f;
      // Magenta gives -60 here, which becomes 300 and then hue byte 213.
      if (h < 0) h += 360.0f;
    }
  }
  ColourRGB out;
  int32_t hb = (int32_t)(h * 255.0f / 360.0f + 0.5f);
  out.b[0] = (uint8_t)(hb < 0 ? 0 : hb > 255 ? 255 : hb);
  out.b[1] = ToByte(s);
  out.b[2] = ToByte(mx);
  return out;
}

ColourRGB Colour_HSVToRGB(const ColourRGB& hsv) {
  float hue = (float)hsv.b[0] * 360.0f / 255.0f;
  // Hue byte 255 is exactly 360 degrees, the same red as 0.
  if (hue == 360.0f) hue = 0;
  float s = hsv.b[1] / 255.0f, v = hsv.b[2] / 255.0f;
  float r, g, b;
  if (s == 0.0f) {
    r = g = b = v;
  } else {
    // The whole part picks one of six sectors and f is the position within it. Hue byte 85 is 120
    // degrees: sector 2, f 0, pure green at full saturation and value.
    float h6 = hue / 60.0f;
    int32_t i = (int32_t)h6;
    float f = h6 - (float)i;
    float p = v * (1 - s), q = v * (1 - f * s), t = v * (1 - (1 - f) * s);
    switch (i) {
      case 0: r = v, g = t, b = p; break;
      case 1: r = q, g = v, b = p; break;
      case 2: r = p, g = v, b = t; break;
      case 3: r = p, g = q, b = v; break;
      case 4: r = t, g = p, b = v; break;
      default: r = v, g = p, b = q; break;
    }
  }
  ColourRGB out;
  out.b[0] = ToByte(b);
  out.b[1] = ToByte(g);
  out.b[2] = ToByte(r);
  return out;
}

ColourRGB Colour_ScriptToHSV(uint32_t c) {
  uint32_t rgb = ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
  return Colour_RGBToHSV(rgb);
}

uint32_t Colour_HSVToScript(const ColourRGB& hsv) {
  ColourRGB rgb = Colour_HSVToRGB(hsv);
  return ((uint32_t)rgb.b[0] << 16) | ((uint32_t)rgb.b[1] << 8) | rgb.b[2];
}

uint32_t Colour_MakeHSV(int32_t h, int32_t s, int32_t v) {
  ColourRGB c;
  ColourRGB_Set(&c, (uint8_t)h, (uint8_t)s, (uint8_t)v);
  return Colour_HSVToScript(c);
}
