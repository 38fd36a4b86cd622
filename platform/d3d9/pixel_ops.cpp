#include "platform/d3d9/pixel_ops.h"

#include <algorithm>
#include <cwchar>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/device_state.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>

#include "platform/d3d9/blend8_avx2.h"
#define KQ_D3D9_SSE2 1
#endif

namespace d3d9 {

namespace {

// 0 scalar, 1 SSE2, 2 AVX2 (the blend and modulate kernels of sprites only).
#if KQ_D3D9_SSE2
int g_level = -1;  // chosen on first use
#else
int g_level = 0;
#endif

int BestLevel() {
#if KQ_D3D9_SSE2
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? 2 : 1;
#else
  return 0;
#endif
}

inline int Level() {
  if (g_level < 0) g_level = BestLevel();
  return g_level;
}

inline uint32_t Ch(uint32_t c, int shift) { return (c >> shift) & 0xFF; }

// Factor for one channel. ch is 0..3 (B, G, R, A in memory order); alpha is channel 3.
inline uint32_t FactorScalar(uint32_t f, int ch, uint32_t s, uint32_t d, uint32_t bf) {
  int sh = ch * 8;
  switch (f) {
    case D3DBLEND_ZERO: return 0;
    case D3DBLEND_ONE: return 255;
    case D3DBLEND_SRCCOLOR:
    case D3DBLEND_SRCCOLOR2: return Ch(s, sh);
    case D3DBLEND_INVSRCCOLOR:
    case D3DBLEND_INVSRCCOLOR2: return 255 - Ch(s, sh);
    case D3DBLEND_SRCALPHA: return Ch(s, 24);
    case D3DBLEND_INVSRCALPHA: return 255 - Ch(s, 24);
    case D3DBLEND_DESTALPHA: return Ch(d, 24);
    case D3DBLEND_INVDESTALPHA: return 255 - Ch(d, 24);
    case D3DBLEND_DESTCOLOR: return Ch(d, sh);
    case D3DBLEND_INVDESTCOLOR: return 255 - Ch(d, sh);
    case D3DBLEND_SRCALPHASAT: return ch == 3 ? 255 : std::min(Ch(s, 24), 255 - Ch(d, 24));
    case D3DBLEND_BLENDFACTOR: return Ch(bf, sh);
    case D3DBLEND_INVBLENDFACTOR: return 255 - Ch(bf, sh);
    default: return 0;
  }
}

}  // namespace

int SetSimdLevel(int level) {
  FinishAllDraws();  // recorded draws are drawn at the level they were recorded at
  int old = Level();
  g_level = std::clamp(level, 0, BestLevel());
  return old;
}

int SimdLevel() { return Level(); }

namespace {
int g_wide = -1;  // chosen on first use
bool WideAvailable() {
#if KQ_D3D9_SSE2
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
#else
  return false;
#endif
}
}  // namespace

bool SetSimdWide(bool on) {
  FinishAllDraws();  // recorded draws are drawn with the kernels they were recorded with
  const bool old = SimdWide();
  g_wide = on && WideAvailable() ? 1 : 0;
  return old;
}

bool SimdWide() {
  if (g_wide < 0) g_wide = WideAvailable() ? 1 : 0;
  return g_wide == 1 && Level() >= 2;
}

bool SetSimdEnabled(bool enabled) { return SetSimdLevel(enabled ? 2 : 0) != 0; }

uint32_t ModulatePixel(uint32_t a, uint32_t b) {
  uint32_t r = 0;
  for (int sh = 0; sh < 32; sh += 8) r |= Div255(Ch(a, sh) * Ch(b, sh)) << sh;
  return r;
}

uint32_t BlendPixel(uint32_t s, uint32_t d, const BlendSetup& b) {
  uint32_t r;
  if (!b.enabled) {
    r = s;
  } else {
    r = 0;
    for (int ch = 0; ch < 4; ch++) {
      int sh = ch * 8;
      uint32_t sc = Ch(s, sh), dc = Ch(d, sh), v;
      if (b.op == D3DBLENDOP_MIN) {
        v = std::min(sc, dc);
      } else if (b.op == D3DBLENDOP_MAX) {
        v = std::max(sc, dc);
      } else {
        int ts = (int)Div255(sc * FactorScalar(b.srcFactor, ch, s, d, b.blendFactor));
        int td = (int)Div255(dc * FactorScalar(b.dstFactor, ch, s, d, b.blendFactor));
        int x = b.op == D3DBLENDOP_SUBTRACT ? ts - td : b.op == D3DBLENDOP_REVSUBTRACT ? td - ts : ts + td;
        v = (uint32_t)std::clamp(x, 0, 255);
      }
      r |= v << sh;
    }
  }
  return (r & b.writeMask) | (d & ~b.writeMask);
}

#if KQ_D3D9_SSE2
namespace {

// Same result as Div255 for every x up to 255 * 255: ((x + 128) * 257) >> 16.
inline __m128i Div255x8(__m128i x) {
  return _mm_mulhi_epu16(_mm_add_epi16(x, _mm_set1_epi16(128)), _mm_set1_epi16(257));
}
// Broadcasts the alpha lane of each of the two pixels held as 16-bit lanes.
inline __m128i Alpha16(__m128i p) { return _mm_shufflehi_epi16(_mm_shufflelo_epi16(p, 0xFF), 0xFF); }

inline __m128i Factor16(uint32_t f, __m128i s, __m128i d, __m128i sa, __m128i da, __m128i bf) {
  const __m128i k255 = _mm_set1_epi16(255);
  switch (f) {
    case D3DBLEND_ZERO: return _mm_setzero_si128();
    case D3DBLEND_ONE: return k255;
    case D3DBLEND_SRCCOLOR:
    case D3DBLEND_SRCCOLOR2: return s;
    case D3DBLEND_INVSRCCOLOR:
    case D3DBLEND_INVSRCCOLOR2: return _mm_sub_epi16(k255, s);
    case D3DBLEND_SRCALPHA: return sa;
    case D3DBLEND_INVSRCALPHA: return _mm_sub_epi16(k255, sa);
    case D3DBLEND_DESTALPHA: return da;
    case D3DBLEND_INVDESTALPHA: return _mm_sub_epi16(k255, da);
    case D3DBLEND_DESTCOLOR: return d;
    case D3DBLEND_INVDESTCOLOR: return _mm_sub_epi16(k255, d);
    case D3DBLEND_SRCALPHASAT: {
      __m128i m = _mm_min_epi16(sa, _mm_sub_epi16(k255, da));
      const __m128i alphaLanes = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
      return _mm_or_si128(_mm_andnot_si128(alphaLanes, m), _mm_and_si128(alphaLanes, k255));
    }
    case D3DBLEND_BLENDFACTOR: return bf;
    case D3DBLEND_INVBLENDFACTOR: return _mm_sub_epi16(k255, bf);
    default: return _mm_setzero_si128();
  }
}

// Two pixels (16-bit lanes) through the general blend equation.
inline __m128i Blend2(__m128i s, __m128i d, const BlendSetup& b, __m128i bf) {
  __m128i sa = Alpha16(s), da = Alpha16(d);
  __m128i ts = Div255x8(_mm_mullo_epi16(s, Factor16(b.srcFactor, s, d, sa, da, bf)));
  __m128i td = Div255x8(_mm_mullo_epi16(d, Factor16(b.dstFactor, s, d, sa, da, bf)));
  if (b.op == D3DBLENDOP_SUBTRACT) return _mm_subs_epu16(ts, td);
  if (b.op == D3DBLENDOP_REVSUBTRACT) return _mm_subs_epu16(td, ts);
  return _mm_adds_epu16(ts, td);  // the pack that follows clamps to 255
}

// Four-pixel write: blended result r merged into d under the write mask and the cover bytes.
inline void Store4(uint32_t* dst, __m128i r, __m128i d, __m128i wm, const uint8_t* cover) {
  __m128i m = wm;
  if (cover) {
    uint32_t c4;
    __builtin_memcpy(&c4, cover, 4);
    __m128i c = _mm_cvtsi32_si128((int)c4);
    c = _mm_cmpeq_epi8(c, _mm_setzero_si128());
    c = _mm_unpacklo_epi8(c, c);
    c = _mm_unpacklo_epi16(c, c);  // all ones where the pixel is NOT covered
    m = _mm_andnot_si128(c, m);
  }
  _mm_storeu_si128((__m128i*)dst, _mm_or_si128(_mm_and_si128(r, m), _mm_andnot_si128(m, d)));
}

void BlendRowSse2(uint32_t* dst, const uint32_t* src, const uint8_t* cover, int n, const BlendSetup& b) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i wm = _mm_set1_epi32((int)b.writeMask);
  int i = 0;
  if (!b.enabled) {
    for (; i + 4 <= n; i += 4) {
      __m128i s = _mm_loadu_si128((const __m128i*)(src + i));
      __m128i d = _mm_loadu_si128((const __m128i*)(dst + i));
      Store4(dst + i, s, d, wm, cover ? cover + i : nullptr);
    }
  } else if (b.op == D3DBLENDOP_MIN || b.op == D3DBLENDOP_MAX) {
    for (; i + 4 <= n; i += 4) {
      __m128i s = _mm_loadu_si128((const __m128i*)(src + i));
      __m128i d = _mm_loadu_si128((const __m128i*)(dst + i));
      __m128i r = b.op == D3DBLENDOP_MIN ? _mm_min_epu8(s, d) : _mm_max_epu8(s, d);
      Store4(dst + i, r, d, wm, cover ? cover + i : nullptr);
    }
  } else if (b.srcFactor == D3DBLEND_SRCALPHA && b.dstFactor == D3DBLEND_INVSRCALPHA &&
             b.op == D3DBLENDOP_ADD && b.writeMask == 0xFFFFFFFFu && !cover) {
    // The common sprite case. Fully transparent and fully opaque groups need no arithmetic: the
    // equation gives dst and src exactly there.
    const __m128i k255 = _mm_set1_epi16(255);
    const __m128i alphaBits = _mm_set1_epi32((int)0xFF000000u);
    for (; i + 4 <= n; i += 4) {
      __m128i s = _mm_loadu_si128((const __m128i*)(src + i));
      __m128i a = _mm_and_si128(s, alphaBits);
      if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, zero)) == 0xFFFF) continue;
      if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, alphaBits)) == 0xFFFF) {
        _mm_storeu_si128((__m128i*)(dst + i), s);
        continue;
      }
      __m128i d = _mm_loadu_si128((const __m128i*)(dst + i));
      __m128i slo = _mm_unpacklo_epi8(s, zero), shi = _mm_unpackhi_epi8(s, zero);
      __m128i dlo = _mm_unpacklo_epi8(d, zero), dhi = _mm_unpackhi_epi8(d, zero);
      __m128i alo = Alpha16(slo), ahi = Alpha16(shi);
      __m128i rlo = _mm_add_epi16(Div255x8(_mm_mullo_epi16(slo, alo)),
                                  Div255x8(_mm_mullo_epi16(dlo, _mm_sub_epi16(k255, alo))));
      __m128i rhi = _mm_add_epi16(Div255x8(_mm_mullo_epi16(shi, ahi)),
                                  Div255x8(_mm_mullo_epi16(dhi, _mm_sub_epi16(k255, ahi))));
      _mm_storeu_si128((__m128i*)(dst + i), _mm_packus_epi16(rlo, rhi));
    }
  } else if (b.srcFactor == D3DBLEND_SRCALPHA && b.dstFactor == D3DBLEND_ONE && b.op == D3DBLENDOP_ADD &&
             !cover) {
    // Additive sprites: Div255(d * 255) is d, so the target term is the target itself, and a group
    // with no source alpha leaves it as it is.
    const __m128i alphaBits = _mm_set1_epi32((int)0xFF000000u);
    for (; i + 4 <= n; i += 4) {
      __m128i s = _mm_loadu_si128((const __m128i*)(src + i));
      if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(s, alphaBits), zero)) == 0xFFFF) continue;
      __m128i d = _mm_loadu_si128((const __m128i*)(dst + i));
      __m128i slo = _mm_unpacklo_epi8(s, zero), shi = _mm_unpackhi_epi8(s, zero);
      __m128i rlo = _mm_adds_epu16(Div255x8(_mm_mullo_epi16(slo, Alpha16(slo))), _mm_unpacklo_epi8(d, zero));
      __m128i rhi = _mm_adds_epu16(Div255x8(_mm_mullo_epi16(shi, Alpha16(shi))), _mm_unpackhi_epi8(d, zero));
      Store4(dst + i, _mm_packus_epi16(rlo, rhi), d, wm, nullptr);
    }
  } else {
    const __m128i bf = _mm_unpacklo_epi8(_mm_set1_epi32((int)b.blendFactor), zero);
    for (; i + 4 <= n; i += 4) {
      __m128i s = _mm_loadu_si128((const __m128i*)(src + i));
      __m128i d = _mm_loadu_si128((const __m128i*)(dst + i));
      __m128i rlo = Blend2(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero), b, bf);
      __m128i rhi = Blend2(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero), b, bf);
      Store4(dst + i, _mm_packus_epi16(rlo, rhi), d, wm, cover ? cover + i : nullptr);
    }
  }
  if (i < n) {
    // The last one to three pixels go through the same kernel on a padded copy.
    uint32_t s4[4] = {}, d4[4] = {};
    uint8_t c4[4] = {};
    int k = n - i;
    for (int j = 0; j < k; j++) {
      s4[j] = src[i + j];
      d4[j] = dst[i + j];
      c4[j] = cover ? cover[i + j] : 1;
    }
    BlendRowSse2(d4, s4, cover ? c4 : nullptr, 4, b);  // uncovered rows keep their own kernel
    for (int j = 0; j < k; j++) dst[i + j] = d4[j];
  }
}

void ModulateRowSse2(uint32_t* out, const uint32_t* in, uint32_t colour, int n) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i c = _mm_unpacklo_epi8(_mm_set1_epi32((int)colour), zero);
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    __m128i t = _mm_loadu_si128((const __m128i*)(in + i));
    __m128i lo = Div255x8(_mm_mullo_epi16(_mm_unpacklo_epi8(t, zero), c));
    __m128i hi = Div255x8(_mm_mullo_epi16(_mm_unpackhi_epi8(t, zero), c));
    _mm_storeu_si128((__m128i*)(out + i), _mm_packus_epi16(lo, hi));
  }
  for (; i < n; i++) out[i] = ModulatePixel(in[i], colour);
}

// GCC 12's 512-bit headers start some operations from an "undefined" register it then reports as
// used uninitialized.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
// Sixteen pixels at a time (the row's last few under a mask): BlendOver8's steps and
// BlendBySourceAlpha's arithmetic on 512-bit registers, whose 128-bit lanes unpack, spread alpha
// and pack as the 256-bit ones do. A rectangle's rows go through one call (srcPitch and dstPitch
// in pixels from one row to the next): the constants and the last group's mask are made once, not
// per row, which counts for sprites of a few groups a row.
__attribute__((target("avx512f,avx512bw"))) void BlendNormal512(uint32_t* dst, ptrdiff_t dstPitch,
                                                                const uint32_t* src, ptrdiff_t srcPitch,
                                                                int rows, int n) {
  const __m512i zero = _mm512_setzero_si512(), alphaBits = _mm512_set1_epi32((int)0xFF000000u);
  const __m512i k255 = _mm512_set1_epi16(255), k128 = _mm512_set1_epi16(128), k257 = _mm512_set1_epi16(257);
  const __m512i alphaLo =
      _mm512_broadcast_i32x4(_mm_setr_epi8(3, -1, 3, -1, 3, -1, 3, -1, 7, -1, 7, -1, 7, -1, 7, -1));
  const __m512i alphaHi = _mm512_add_epi8(alphaLo, _mm512_set1_epi16(8));
  auto div255 = [&](__m512i x) __attribute__((target("avx512f,avx512bw"))) {
    return _mm512_mulhi_epu16(_mm512_add_epi16(x, k128), k257);
  };
  // The last blended group's texels with their source terms and the target's weights, for the next
  // group with the same texels in its pixels (a sprite of one colour, such as a shade laid over the
  // picture, makes them once). None at first: clear texels, whose groups never get that far.
  __m512i keptTexels = zero, keptSrcLo = zero, keptSrcHi = zero, keptWeightLo = zero, keptWeightHi = zero;
  auto group = [&](uint32_t * d16, const uint32_t* s16, __mmask16 live)
      __attribute__((target("avx512f,avx512bw"), always_inline)) {
    const __m512i s = _mm512_maskz_loadu_epi32(live, s16);
    const __m512i a = _mm512_and_si512(s, alphaBits);
    if ((_mm512_cmpeq_epi32_mask(a, zero) & live) == live) return;
    if ((_mm512_cmpeq_epi32_mask(a, alphaBits) & live) == live) {
      _mm512_mask_storeu_epi32(d16, live, s);
      return;
    }
    const __m512i d = _mm512_maskz_loadu_epi32(live, d16);
    __m512i srcLo, srcHi, weightLo, weightHi;  // the source terms and the target's weights
    if (!_mm512_mask_cmpneq_epi32_mask(live, s, keptTexels)) {
      srcLo = keptSrcLo;
      srcHi = keptSrcHi;
      weightLo = keptWeightLo;
      weightHi = keptWeightHi;
    } else {
      const __m512i alo = _mm512_shuffle_epi8(s, alphaLo), ahi = _mm512_shuffle_epi8(s, alphaHi);
      srcLo = div255(_mm512_mullo_epi16(_mm512_unpacklo_epi8(s, zero), alo));
      srcHi = div255(_mm512_mullo_epi16(_mm512_unpackhi_epi8(s, zero), ahi));
      weightLo = _mm512_sub_epi16(k255, alo);
      weightHi = _mm512_sub_epi16(k255, ahi);
      keptTexels = s;
      keptSrcLo = srcLo;
      keptSrcHi = srcHi;
      keptWeightLo = weightLo;
      keptWeightHi = weightHi;
    }
    const __m512i rlo =
        _mm512_add_epi16(srcLo, div255(_mm512_mullo_epi16(_mm512_unpacklo_epi8(d, zero), weightLo)));
    const __m512i rhi =
        _mm512_add_epi16(srcHi, div255(_mm512_mullo_epi16(_mm512_unpackhi_epi8(d, zero), weightHi)));
    _mm512_mask_storeu_epi32(d16, live, _mm512_packus_epi16(rlo, rhi));
  };
  const int whole = n & ~15;
  const __mmask16 last = (__mmask16)((1u << (n & 15)) - 1);
  for (int r = 0; r < rows; r++, dst += dstPitch, src += srcPitch) {
    for (int i = 0; i < whole; i += 16) group(dst + i, src + i, (__mmask16)0xFFFF);
    if (last) group(dst + whole, src + whole, last);
  }
}
#pragma GCC diagnostic pop

// Eight pixels at a time; the same arithmetic as the SSE2 kernels, lane for lane.
__attribute__((target("avx2"))) int BlendNormalAvx2(uint32_t* dst, const uint32_t* src, int n) {
  int i = 0;
  for (; i + 8 <= n; i += 8) BlendOver8(_mm256_loadu_si256((const __m256i*)(src + i)), dst + i);
  return i;
}

__attribute__((target("avx2"))) int ModulateAvx2(uint32_t* out, const uint32_t* in, uint32_t colour, int n) {
  const __m256i c = _mm256_unpacklo_epi8(_mm256_set1_epi32((int)colour), _mm256_setzero_si256());
  int i = 0;
  for (; i + 8 <= n; i += 8)
    _mm256_storeu_si256((__m256i*)(out + i), Modulate8(_mm256_loadu_si256((const __m256i*)(in + i)), c));
  return i;
}

// Lanes whose alpha (0..255 in 32-bit lanes) passes the comparison with ref: all ones, else zero.
inline __m128i AlphaPass4(uint32_t func, __m128i a, __m128i ref) {
  switch (func) {
    case D3DCMP_NEVER: return _mm_setzero_si128();
    case D3DCMP_LESS: return _mm_cmpgt_epi32(ref, a);
    case D3DCMP_EQUAL: return _mm_cmpeq_epi32(a, ref);
    case D3DCMP_LESSEQUAL: return _mm_or_si128(_mm_cmpgt_epi32(ref, a), _mm_cmpeq_epi32(a, ref));
    case D3DCMP_GREATER: return _mm_cmpgt_epi32(a, ref);
    case D3DCMP_NOTEQUAL: return _mm_xor_si128(_mm_cmpeq_epi32(a, ref), _mm_set1_epi32(-1));
    case D3DCMP_GREATEREQUAL: return _mm_or_si128(_mm_cmpgt_epi32(a, ref), _mm_cmpeq_epi32(a, ref));
    default: return _mm_set1_epi32(-1);
  }
}

int AlphaTestSse2(uint32_t func, uint32_t ref, const uint32_t* src, uint32_t* out, int n) {
  const __m128i r = _mm_set1_epi32((int)ref);
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    __m128i s = _mm_loadu_si128((const __m128i*)(src + i));
    _mm_storeu_si128((__m128i*)(out + i), _mm_and_si128(s, AlphaPass4(func, _mm_srli_epi32(s, 24), r)));
  }
  return i;
}

__attribute__((target("avx2"))) inline __m256i AlphaPass8(uint32_t func, __m256i a, __m256i ref) {
  switch (func) {
    case D3DCMP_NEVER: return _mm256_setzero_si256();
    case D3DCMP_LESS: return _mm256_cmpgt_epi32(ref, a);
    case D3DCMP_EQUAL: return _mm256_cmpeq_epi32(a, ref);
    case D3DCMP_LESSEQUAL: return _mm256_or_si256(_mm256_cmpgt_epi32(ref, a), _mm256_cmpeq_epi32(a, ref));
    case D3DCMP_GREATER: return _mm256_cmpgt_epi32(a, ref);
    case D3DCMP_NOTEQUAL: return _mm256_xor_si256(_mm256_cmpeq_epi32(a, ref), _mm256_set1_epi32(-1));
    case D3DCMP_GREATEREQUAL: return _mm256_or_si256(_mm256_cmpgt_epi32(a, ref), _mm256_cmpeq_epi32(a, ref));
    default: return _mm256_set1_epi32(-1);
  }
}

__attribute__((target("avx2"))) int AlphaTestAvx2(uint32_t func, uint32_t ref, const uint32_t* src,
                                                  uint32_t* out, int n) {
  const __m256i r = _mm256_set1_epi32((int)ref);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256i s = _mm256_loadu_si256((const __m256i*)(src + i));
    _mm256_storeu_si256((__m256i*)(out + i),
                        _mm256_and_si256(s, AlphaPass8(func, _mm256_srli_epi32(s, 24), r)));
  }
  return i;
}

// BlendUniformRows' partly covering source: per channel p + Div255(d * w), the source terms p and
// the weight w as 16-bit lanes (Div255x8's steps), sixteen pixels a step and the last few under a
// mask.
__attribute__((target("avx512f,avx512bw"))) void BlendUniform512(uint32_t* dst, ptrdiff_t dstPitch,
                                                                 uint32_t p, uint32_t w, int rows, int n) {
  const __m512i zero = _mm512_setzero_si512(), k128 = _mm512_set1_epi16(128), k257 = _mm512_set1_epi16(257);
  const __m512i terms = _mm512_unpacklo_epi8(_mm512_set1_epi32((int)p), zero),
                weight = _mm512_set1_epi16((short)w);
  auto group = [&](uint32_t * d16, __mmask16 live)
      __attribute__((target("avx512f,avx512bw"), always_inline)) {
    const __m512i d = _mm512_maskz_loadu_epi32(live, d16);
    const __m512i lo = _mm512_mulhi_epu16(
        _mm512_add_epi16(_mm512_mullo_epi16(_mm512_unpacklo_epi8(d, zero), weight), k128), k257);
    const __m512i hi = _mm512_mulhi_epu16(
        _mm512_add_epi16(_mm512_mullo_epi16(_mm512_unpackhi_epi8(d, zero), weight), k128), k257);
    _mm512_mask_storeu_epi32(d16, live,
                             _mm512_packus_epi16(_mm512_add_epi16(lo, terms), _mm512_add_epi16(hi, terms)));
  };
  const int whole = n & ~15;
  const __mmask16 last = (__mmask16)((1u << (n & 15)) - 1);
  for (int r = 0; r < rows; r++, dst += dstPitch) {
    for (int i = 0; i < whole; i += 16) group(dst + i, (__mmask16)0xFFFF);
    if (last) group(dst + whole, last);
  }
}

// The same eight pixels a step; returns the pixels of each row done (the rest are the caller's).
__attribute__((target("avx2"))) int BlendUniformAvx2(uint32_t* dst, ptrdiff_t dstPitch, uint32_t p,
                                                     uint32_t w, int rows, int n) {
  const __m256i zero = _mm256_setzero_si256(), k128 = _mm256_set1_epi16(128), k257 = _mm256_set1_epi16(257);
  const __m256i terms = _mm256_unpacklo_epi8(_mm256_set1_epi32((int)p), zero),
                weight = _mm256_set1_epi16((short)w);
  const int whole = n & ~7;
  for (int r = 0; r < rows; r++, dst += dstPitch)
    for (int i = 0; i < whole; i += 8) {
      const __m256i d = _mm256_loadu_si256((const __m256i*)(dst + i));
      const __m256i lo = _mm256_mulhi_epu16(
          _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), weight), k128), k257);
      const __m256i hi = _mm256_mulhi_epu16(
          _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), weight), k128), k257);
      _mm256_storeu_si256((__m256i*)(dst + i),
                          _mm256_packus_epi16(_mm256_add_epi16(lo, terms), _mm256_add_epi16(hi, terms)));
    }
  return whole;
}

bool IsNormalBlend(const BlendSetup& b, const uint8_t* cover) {
  return b.enabled && b.srcFactor == D3DBLEND_SRCALPHA && b.dstFactor == D3DBLEND_INVSRCALPHA &&
         b.op == D3DBLENDOP_ADD && b.writeMask == 0xFFFFFFFFu && !cover;
}

}  // namespace
#endif

void ModulateRow(uint32_t* out, const uint32_t* in, uint32_t colour, int n) {
#if KQ_D3D9_SSE2
  int level = Level();
  if (level == 2) {
    int done = ModulateAvx2(out, in, colour, n);
    out += done;
    in += done;
    n -= done;
  }
  if (level >= 1) return ModulateRowSse2(out, in, colour, n);
#endif
  for (int i = 0; i < n; i++) out[i] = ModulatePixel(in[i], colour);
}

bool AlphaPasses(uint32_t func, uint32_t a, uint32_t ref) {
  switch (func) {
    case D3DCMP_NEVER: return false;
    case D3DCMP_LESS: return a < ref;
    case D3DCMP_EQUAL: return a == ref;
    case D3DCMP_LESSEQUAL: return a <= ref;
    case D3DCMP_GREATER: return a > ref;
    case D3DCMP_NOTEQUAL: return a != ref;
    case D3DCMP_GREATEREQUAL: return a >= ref;
    default: return true;
  }
}

void AlphaTestRow(uint32_t func, uint32_t ref, const uint32_t* src, uint32_t* out, int n) {
  ref &= 0xFF;
  int i = 0;
#if KQ_D3D9_SSE2
  int level = Level();
  if (level == 2) i = AlphaTestAvx2(func, ref, src, out, n);
  if (level >= 1) i += AlphaTestSse2(func, ref, src + i, out + i, n - i);
#endif
  for (; i < n; i++) out[i] = AlphaPasses(func, src[i] >> 24, ref) ? src[i] : 0;
}

void BlendRow(uint32_t* dst, const uint32_t* src, const uint8_t* cover, int n, const BlendSetup& b) {
#if KQ_D3D9_SSE2
  int level = Level();
  if (level == 2 && IsNormalBlend(b, cover)) {
    if (SimdWide()) return BlendNormal512(dst, 0, src, 0, 1, n);
    int done = BlendNormalAvx2(dst, src, n);
    dst += done;
    src += done;
    n -= done;
  }
  if (level >= 1) return BlendRowSse2(dst, src, cover, n, b);
#endif
  if (b.enabled && b.srcFactor == D3DBLEND_SRCALPHA && b.dstFactor == D3DBLEND_INVSRCALPHA &&
      b.op == D3DBLENDOP_ADD && b.writeMask == 0xFFFFFFFFu && !cover) {
    // The common sprite case with the factors fixed: the same arithmetic as BlendPixel.
    for (int i = 0; i < n; i++) {
      uint32_t s = src[i], a = s >> 24;
      if (a == 0) continue;
      if (a == 255) {
        dst[i] = s;
        continue;
      }
      uint32_t d = dst[i], r = 0;
      for (int sh = 0; sh < 32; sh += 8)
        r |= (Div255(((s >> sh) & 0xFF) * a) + Div255(((d >> sh) & 0xFF) * (255 - a))) << sh;
      dst[i] = r;
    }
    return;
  }
  for (int i = 0; i < n; i++)
    if (!cover || cover[i]) dst[i] = BlendPixel(src[i], dst[i], b);
}

void BlendUniformRows(uint32_t* dst, ptrdiff_t dstPitch, uint32_t s, int rows, int n) {
  const uint32_t a = s >> 24;
  if (a == 0 || rows <= 0 || n <= 0) return;  // the target as it is
  if (a == 255) {
    static_assert(sizeof(wchar_t) == sizeof(uint32_t));
    for (int r = 0; r < rows; r++, dst += dstPitch) std::wmemset((wchar_t*)dst, (wchar_t)s, (size_t)n);
    return;
  }
  // Each channel's source term and the target's weight, once: the sums never pass 255 (p <= a).
  uint32_t p = 0;
  for (int sh = 0; sh < 32; sh += 8) p |= Div255(((s >> sh) & 0xFF) * a) << sh;
  const uint32_t w = 255 - a;
  int done = 0;
#if KQ_D3D9_SSE2
  if (Level() == 2) {
    if (SimdWide()) return BlendUniform512(dst, dstPitch, p, w, rows, n);
    done = BlendUniformAvx2(dst, dstPitch, p, w, rows, n);
  }
#endif
  for (int r = 0; r < rows; r++, dst += dstPitch)
    for (int i = done; i < n; i++) {
      const uint32_t d = dst[i];
      uint32_t out = 0;
      for (int sh = 0; sh < 32; sh += 8) out |= (((p >> sh) & 0xFF) + Div255(((d >> sh) & 0xFF) * w)) << sh;
      dst[i] = out;
    }
}

void BlendRows(uint32_t* dst, ptrdiff_t dstPitch, const uint32_t* src, ptrdiff_t srcPitch, int rows, int n,
               const BlendSetup& b) {
#if KQ_D3D9_SSE2
  if (Level() == 2 && IsNormalBlend(b, nullptr) && SimdWide())
    return BlendNormal512(dst, dstPitch, src, srcPitch, rows, n);
#endif
  for (int r = 0; r < rows; r++, dst += dstPitch, src += srcPitch) BlendRow(dst, src, nullptr, n, b);
}

}  // namespace d3d9
