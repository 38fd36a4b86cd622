// Colour arithmetic of the rasterizer. Every result is defined in integers so that the SSE2 path and
// the scalar path give the same bytes on every machine:
//   product of two 8-bit values      Div255(a * b), rounded to nearest: Div255(x) = (x+128 + ((x+128)>>8)) >>
//   8 blend term                       Div255(value * factor), one rounding per term ADD / SUBTRACT /
//   REVSUBTRACT     terms added or subtracted, clamped to 0..255 MIN / MAX                        of source
//   and destination, factors unused
#pragma once
#include <cstddef>
#include <cstdint>

namespace d3d9 {

inline uint32_t Div255(uint32_t x) {
  x += 128;
  return (x + (x >> 8)) >> 8;
}

// A texel made ready for blending untinted by source alpha (alpha a): bytes 0-3 each channel c times
// alpha, Div255(c * a) (alpha's own Div255(a * a)), the blend's source term; bytes 4-7 the weight
// 255 - a twice, as two 16-bit lanes. Blending it over d gives, per channel, p + Div255(d * (255 - a)):
// BlendPixel's bytes, and never past 255 (p <= a).
inline uint64_t PremultipliedTexel(uint32_t s) {
  const uint32_t a = s >> 24;
  uint32_t p = 0;
  for (int sh = 0; sh < 32; sh += 8) p |= Div255(((s >> sh) & 0xFF) * a) << sh;
  return p | (uint64_t)((255 - a) * 0x10001u) << 32;
}
inline uint32_t BlendPremultiplied(uint64_t p, uint32_t d) {
  const uint32_t w = (uint32_t)(p >> 32) & 0xFF;
  uint32_t out = 0;
  for (int sh = 0; sh < 32; sh += 8) out |= (((uint32_t)p >> sh & 0xFF) + Div255((d >> sh & 0xFF) * w)) << sh;
  return out;
}

// Blending as it applies to one draw, already resolved from the render states.
struct BlendSetup {
  bool enabled = false;
  uint32_t srcFactor = 2, dstFactor = 1, op = 1;  // D3DBLEND_*, D3DBLENDOP_* (BOTH* already split)
  uint32_t blendFactor = 0xFFFFFFFFu;             // D3DRS_BLENDFACTOR colour
  uint32_t writeMask = 0xFFFFFFFFu;               // per-byte mask from D3DRS_COLORWRITEENABLE
};

// Channel-wise product of two colours.
uint32_t ModulatePixel(uint32_t a, uint32_t b);
// One pixel of the blend stage (the scalar definition).
uint32_t BlendPixel(uint32_t src, uint32_t dst, const BlendSetup& b);

// out[i] = ModulatePixel(in[i], colour).
void ModulateRow(uint32_t* out, const uint32_t* in, uint32_t colour, int n);
// dst[i] = BlendPixel(src[i], dst[i]) for the pixels whose cover byte is non-zero (all when cover is
// null), then the write mask keeps masked-off channels of dst.
void BlendRow(uint32_t* dst, const uint32_t* src, const uint8_t* cover, int n, const BlendSetup& b);
// BlendRow (no cover) over `rows` rows of n pixels, dst and src moving by their pitches (in pixels,
// either sign) from one row to the next.
void BlendRows(uint32_t* dst, ptrdiff_t dstPitch, const uint32_t* src, ptrdiff_t srcPitch, int rows, int n,
               const BlendSetup& b);
// BlendRows by source alpha (source alpha, inverse source alpha, add, every channel written) with
// every source pixel `s`: a shade of one colour laid over the target, its terms made once.
void BlendUniformRows(uint32_t* dst, ptrdiff_t dstPitch, uint32_t s, int rows, int n);

// The alpha test (D3DCMP_* of the source alpha against ref, 0..255): out[i] = src[i] where it
// passes, 0 (fully transparent) where it fails.
bool AlphaPasses(uint32_t func, uint32_t alpha, uint32_t ref);
void AlphaTestRow(uint32_t func, uint32_t ref, const uint32_t* src, uint32_t* out, int n);

// Which kernels run: 0 scalar, 1 SSE2, 2 AVX2 where the processor has it (the sprite blend and the
// modulation; everything else stays SSE2). The best available by default; a request above what the
// processor has is lowered. Returns the previous level. All levels give the same bytes.
int SetSimdLevel(int level);
int SimdLevel();
// Whether the few kernels with 512-bit forms (the scaling of a picture, the sprite blend, turned
// linear quads) use them: at the AVX2 level, where the processor has AVX-512BW; on by default.
// Returns the previous setting.
bool SetSimdWide(bool on);
bool SimdWide();

}  // namespace d3d9
