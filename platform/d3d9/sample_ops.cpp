#include "platform/d3d9/sample_ops.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/d3d9/pixel_ops.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>

#include "platform/d3d9/blend8_avx2.h"
#define KQ_D3D9_SSE2 1
#endif

namespace d3d9 {

#if KQ_D3D9_SSE2
namespace {

// A position's fraction f is near a whole one when (uint32)(f + guard) < 2 * guard. SSE2 and AVX2
// compare signed only, so both sides move by 2^31: f + guard + 2^31 < 2 * guard - 2^31.
inline uint32_t NearBias(uint32_t guard) { return guard + 0x80000000u; }
inline int32_t NearLimit(uint32_t guard) { return (int32_t)(2 * guard + 0x80000000u); }

// Four pixels at a time: the high and low halves of the positions split out with SSE2, the texel
// indices formed with one multiply-add (texture sides below 2^15), the fetches scalar.
int PointSampleSse2(const uint32_t* tex, int w, int h, int64_t u, int64_t v, int64_t du, int64_t dv,
                    uint32_t guard, int n, uint32_t* out) {
  const __m128i bias = _mm_set1_epi32((int)NearBias(guard)), limit = _mm_set1_epi32(NearLimit(guard));
  const __m128i wMax = _mm_set1_epi32(w - 1), hMax = _mm_set1_epi32(h - 1);
  const __m128i rowMul = _mm_set1_epi32(1 | (w << 16));
  const __m128i step2u = _mm_set1_epi64x(2 * du), step2v = _mm_set1_epi64x(2 * dv);
  const __m128i step4u = _mm_set1_epi64x(4 * du), step4v = _mm_set1_epi64x(4 * dv);
  __m128i u0 = _mm_set_epi64x(u + du, u), v0 = _mm_set_epi64x(v + dv, v);
  __m128i u1 = _mm_add_epi64(u0, step2u), v1 = _mm_add_epi64(v0, step2v);
  alignas(16) int32_t idx[4];
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    __m128i hu =
        _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(u0), _mm_castsi128_ps(u1), _MM_SHUFFLE(3, 1, 3, 1)));
    __m128i hv =
        _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(v0), _mm_castsi128_ps(v1), _MM_SHUFFLE(3, 1, 3, 1)));
    __m128i lu =
        _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(u0), _mm_castsi128_ps(u1), _MM_SHUFFLE(2, 0, 2, 0)));
    __m128i lv =
        _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(v0), _mm_castsi128_ps(v1), _MM_SHUFFLE(2, 0, 2, 0)));
    __m128i tx = _mm_srai_epi32(hu, 8), ty = _mm_srai_epi32(hv, 8);
    __m128i bad = _mm_or_si128(_mm_cmpgt_epi32(limit, _mm_add_epi32(lu, bias)),
                               _mm_cmpgt_epi32(limit, _mm_add_epi32(lv, bias)));
    bad = _mm_or_si128(bad, _mm_or_si128(_mm_cmpgt_epi32(tx, wMax), _mm_cmpgt_epi32(ty, hMax)));
    bad = _mm_or_si128(bad, _mm_or_si128(_mm_cmpgt_epi32(_mm_setzero_si128(), tx),
                                         _mm_cmpgt_epi32(_mm_setzero_si128(), ty)));
    if (_mm_movemask_epi8(bad)) break;
    // tx | ty << 16 against 1 | w << 16: tx + ty * w in each lane.
    _mm_store_si128((__m128i*)idx, _mm_madd_epi16(_mm_or_si128(tx, _mm_slli_epi32(ty, 16)), rowMul));
    out[i] = tex[idx[0]];
    out[i + 1] = tex[idx[1]];
    out[i + 2] = tex[idx[2]];
    out[i + 3] = tex[idx[3]];
    u0 = _mm_add_epi64(u0, step4u);
    u1 = _mm_add_epi64(u1, step4u);
    v0 = _mm_add_epi64(v0, step4v);
    v1 = _mm_add_epi64(v1, step4v);
  }
  return i;
}

// Texel positions of eight pixels at a time in 64-bit lanes. The halves of the positions come out
// in the lane order 0 1 4 5 2 3 6 7 (put back in order by the fetches).
struct Positions8 {
  __m256i u0, u1, v0, v1, step8u, step8v;
};

// The halves of positions (pixels 0-3 in a, 4-7 in b) by one shuffle, no lane-crossing permute: lanes
// hold pixels 0 1 4 5 | 2 3 6 7, so the weighting's pairs (lanes j and 4 + j) are pixels 0|2, 1|3,
// 4|6 and 5|7, which the packs put back in order.
__attribute__((target("avx2"), always_inline)) inline __m256i PairOrderHalves(__m256i a, __m256i b,
                                                                              bool high) {
  return high ? _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b),
                                                      _MM_SHUFFLE(3, 1, 3, 1)))
              : _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b),
                                                      _MM_SHUFFLE(2, 0, 2, 0)));
}

// In that lane order, the lanes of a group's first `left` pixels: all ones, the others zero.
__attribute__((target("avx2"), always_inline)) inline __m256i PairOrderLive(int left) {
  return _mm256_cmpgt_epi32(_mm256_set1_epi32(left), _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7));
}

__attribute__((target("avx2"))) inline Positions8 StartPositions(int64_t u, int64_t v, int64_t du,
                                                                 int64_t dv) {
  Positions8 p;
  p.u0 = _mm256_setr_epi64x(u, u + du, u + 2 * du, u + 3 * du);
  p.u1 = _mm256_add_epi64(p.u0, _mm256_set1_epi64x(4 * du));
  p.v0 = _mm256_setr_epi64x(v, v + dv, v + 2 * dv, v + 3 * dv);
  p.v1 = _mm256_add_epi64(p.v0, _mm256_set1_epi64x(4 * dv));
  p.step8u = _mm256_set1_epi64x(8 * du);
  p.step8v = _mm256_set1_epi64x(8 * dv);
  return p;
}

// A group across a change of plane: its first `back` pixels' positions from p, the rest from q.
__attribute__((target("avx2"))) inline Positions8 FirstLanesFrom(const Positions8& p, const Positions8& q,
                                                                 int back) {
  const __m256i k = _mm256_set1_epi64x(back);
  const __m256i first0 = _mm256_cmpgt_epi64(k, _mm256_setr_epi64x(0, 1, 2, 3));
  const __m256i first1 = _mm256_cmpgt_epi64(k, _mm256_setr_epi64x(4, 5, 6, 7));
  Positions8 m = q;
  m.u0 = _mm256_blendv_epi8(q.u0, p.u0, first0);
  m.v0 = _mm256_blendv_epi8(q.v0, p.v0, first0);
  m.u1 = _mm256_blendv_epi8(q.u1, p.u1, first1);
  m.v1 = _mm256_blendv_epi8(q.v1, p.v1, first1);
  return m;
}

// The texel indices of the group (swizzled order) into ix; false when one of the first `left`
// positions is outside the texture or near a whole position.
// kInside: every position of the row is known to be inside the texture (only the guard is checked).
template <bool kInside = false>
__attribute__((target("avx2"))) inline bool GroupIndices(const Positions8& p, int w, int h, uint32_t guard,
                                                         int left, int32_t* ix) {
  const __m256i bias = _mm256_set1_epi32((int)NearBias(guard)), limit = _mm256_set1_epi32(NearLimit(guard));
  const __m256i zero = _mm256_setzero_si256();
  const __m256i hu = PairOrderHalves(p.u0, p.u1, true), hv = PairOrderHalves(p.v0, p.v1, true);
  const __m256i lu = PairOrderHalves(p.u0, p.u1, false), lv = PairOrderHalves(p.v0, p.v1, false);
  __m256i tx = _mm256_srai_epi32(hu, 8), ty = _mm256_srai_epi32(hv, 8);
  __m256i bad = _mm256_or_si256(_mm256_cmpgt_epi32(limit, _mm256_add_epi32(lu, bias)),
                                _mm256_cmpgt_epi32(limit, _mm256_add_epi32(lv, bias)));
  if (!kInside) {
    bad = _mm256_or_si256(bad, _mm256_or_si256(_mm256_cmpgt_epi32(tx, _mm256_set1_epi32(w - 1)),
                                               _mm256_cmpgt_epi32(ty, _mm256_set1_epi32(h - 1))));
    bad = _mm256_or_si256(bad, _mm256_or_si256(_mm256_cmpgt_epi32(zero, tx), _mm256_cmpgt_epi32(zero, ty)));
  }
  __m256i idx = _mm256_add_epi32(_mm256_mullo_epi32(ty, _mm256_set1_epi32(w)), tx);
  if (left < 8) {
    // Positions past the row's end are not checked: their indices become texel 0, so a full fetch
    // of the group stays inside the texture.
    const __m256i live = PairOrderLive(left);
    bad = _mm256_and_si256(bad, live);
    idx = _mm256_and_si256(idx, live);
  }
  if (!_mm256_testz_si256(bad, bad)) return false;
  _mm256_store_si256((__m256i*)ix, idx);
  // Kept in memory: the fetches read the indices back with plain loads, which measured faster than
  // the compiler's lane extracts.
  asm volatile("" : : "r"(ix) : "memory");
  return true;
}

__attribute__((target("avx2"))) inline void NextGroup(Positions8& p) {
  p.u0 = _mm256_add_epi64(p.u0, p.step8u);
  p.u1 = _mm256_add_epi64(p.u1, p.step8u);
  p.v0 = _mm256_add_epi64(p.v0, p.step8v);
  p.v1 = _mm256_add_epi64(p.v1, p.step8v);
}

// Lanes [0, count) of v (count under 8) to dst in 4-, 2- and 1-pixel stores straight from registers.
__attribute__((target("avx2"), always_inline)) inline void StoreFew(uint32_t* dst, __m256i v, int count) {
  __m128i x = _mm256_castsi256_si128(v);
  if (count & 4) {
    _mm_storeu_si128((__m128i*)dst, x);
    x = _mm256_extracti128_si256(v, 1);
    dst += 4;
  }
  if (count & 2) {
    _mm_storel_epi64((__m128i*)dst, x);
    x = _mm_srli_si128(x, 8);
    dst += 2;
  }
  if (count & 1) *dst = (uint32_t)_mm_cvtsi128_si32(x);
}
// Copies count (under 8) pixels in 4-, 2- and 1-pixel moves (a loop here became a library call).
inline void CopyFew(uint32_t* to, const uint32_t* from, int count) {
  if (count & 4) {
    _mm_storeu_si128((__m128i*)to, _mm_loadu_si128((const __m128i*)from));
    to += 4;
    from += 4;
  }
  if (count & 2) {
    _mm_storel_epi64((__m128i*)to, _mm_loadl_epi64((const __m128i*)from));
    to += 2;
    from += 2;
  }
  if (count & 1) *to = *from;
}

// Fetched one by one: on the processors measured, loads beat the gather instruction.
inline void Fetch8(const uint32_t* tex, const int32_t* ix, uint32_t* out) {
  out[0] = tex[ix[0]];
  out[1] = tex[ix[1]];
  out[2] = tex[ix[4]];
  out[3] = tex[ix[5]];
  out[4] = tex[ix[2]];
  out[5] = tex[ix[3]];
  out[6] = tex[ix[6]];
  out[7] = tex[ix[7]];
}
inline void FetchSome(const uint32_t* tex, const int32_t* ix, int count, uint32_t* out) {
  static constexpr int kSlot[8] = {0, 1, 4, 5, 2, 3, 6, 7};
  for (int k = 0; k < count; k++) out[k] = tex[ix[kSlot[k]]];
}

__attribute__((target("avx2"))) int PointSampleAvx2(const uint32_t* tex, int w, int h, int64_t u, int64_t v,
                                                    int64_t du, int64_t dv, uint32_t guard, int n,
                                                    uint32_t* out) {
  Positions8 p = StartPositions(u, v, du, dv);
  alignas(32) int32_t ix[8];
  int i = 0;
  for (; i < n; i += 8, NextGroup(p)) {
    const int left = n - i;
    if (!GroupIndices(p, w, h, guard, left, ix)) break;
    if (left < 8) {
      FetchSome(tex, ix, left, out + i);
      return n;
    }
    Fetch8(tex, ix, out + i);
  }
  return i;
}

// Sampling and blending of eight pixels at a time without the row in between. Transparent groups
// leave the target alone and opaque ones replace it, as in the blend kernels.
// One group of a row, at dst (left: the pixels from it to the row's end); false when the scalar
// loop must take it.
template <bool kTint, bool kInside>
__attribute__((target("avx2"), always_inline)) inline bool SampleBlendGroup(const uint32_t* tex, int w, int h,
                                                                            uint32_t guard, __m256i colour16,
                                                                            const Positions8& p, int left,
                                                                            uint32_t* dst) {
  alignas(32) int32_t ix[8];
  alignas(32) uint32_t px[8];
  if (!GroupIndices<kInside>(p, w, h, guard, left, ix)) return false;
  if (left < 8) {
    // The short last group: all eight fetched (past the end from texel 0), the target read by a
    // masked load, the pixels stored from registers (StoreFew).
    Fetch8(tex, ix, px);
    __m256i s = _mm256_load_si256((const __m256i*)px);
    if (kTint) s = Modulate8(s, colour16);
    const __m256i live =
        _mm256_cmpgt_epi32(_mm256_set1_epi32(left), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    StoreFew(dst, BlendBySourceAlpha(s, _mm256_maskload_epi32((const int*)dst, live)), left);
    return true;
  }
  Fetch8(tex, ix, px);
  __m256i s = _mm256_load_si256((const __m256i*)px);
  if (kTint) s = Modulate8(s, colour16);
  BlendOver8(s, dst);
  return true;
}

// A plane's lane offsets: pixels 0-3 of a group, then the steps to pixels 4-7 and to the next group.
struct Lanes {
  __m256i u, v, u4, v4, u8, v8;
};
__attribute__((target("avx2"))) inline Lanes MakeLanes(int64_t du, int64_t dv) {
  return {_mm256_setr_epi64x(0, du, 2 * du, 3 * du),
          _mm256_setr_epi64x(0, dv, 2 * dv, 3 * dv),
          _mm256_set1_epi64x(4 * du),
          _mm256_set1_epi64x(4 * dv),
          _mm256_set1_epi64x(8 * du),
          _mm256_set1_epi64x(8 * dv)};
}
__attribute__((target("avx2"))) inline Positions8 At(const Lanes& l, int64_t u, int64_t v) {
  Positions8 p;
  p.u0 = _mm256_add_epi64(_mm256_set1_epi64x(u), l.u);
  p.u1 = _mm256_add_epi64(p.u0, l.u4);
  p.v0 = _mm256_add_epi64(_mm256_set1_epi64x(v), l.v);
  p.v1 = _mm256_add_epi64(p.v0, l.v4);
  p.step8u = l.u8;
  p.step8v = l.v8;
  return p;
}

// Rows known to stay inside the texture take positions in 32-bit lanes: texel x 2^16, from the
// group's first 64-bit position (>> 24) plus each lane's offset (k * step >> 24), so a lane is at
// most 2 units (of 2^-16 texel) under its position x 2^-24 and never drifts. Away from a texel
// boundary by more than that, its texel is the 64-bit one, and the position is far outside the
// guard (2^-24 texel; only texel boundaries matter for point sampling), so the texel is the exact
// one. Lanes with a fraction within 4 units of a boundary send the group to the scalar loop. Each
// lane's offset carries 4 units more, so such a lane is one whose fraction is under 8; the others
// have the same texel with or without the 4.
struct Lanes32 {
  __m256i u, v;
};
__attribute__((target("avx2"))) inline Lanes32 MakeLanes32(int64_t du, int64_t dv) {
  alignas(32) int32_t lu[8], lv[8];
  for (int k = 0; k < 8; k++) {
    lu[k] = (int32_t)((k * du) >> 24) + 4;
    lv[k] = (int32_t)((k * dv) >> 24) + 4;
  }
  return {_mm256_load_si256((const __m256i*)lu), _mm256_load_si256((const __m256i*)lv)};
}

// The blend's constants, made once a row list and kept in registers across the groups (left to
// itself the compiler rebuilds them in every group).
struct BlendConsts {
  __m256i k255, k128, k257, alpha, lane;
};
__attribute__((target("avx2"))) inline BlendConsts MakeBlendConsts() {
  BlendConsts k;
  k.k255 = _mm256_set1_epi16(255);
  k.k128 = _mm256_set1_epi16(128);
  k.k257 = _mm256_set1_epi16(257);
  k.alpha = _mm256_setr_epi8(3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1, 3, -1, 3, -1, 7, -1,
                             7, -1, 11, -1, 11, -1, 15, -1, 15, -1);
  k.lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  asm("" : "+x"(k.k255), "+x"(k.k128), "+x"(k.k257), "+x"(k.alpha), "+x"(k.lane));
  return k;
}

// BlendBySourceAlpha with the constants given; a: s's alphas spread by k.alpha.
__attribute__((target("avx2"), always_inline)) inline __m256i BlendWithAlpha(const BlendConsts& k, __m256i s,
                                                                             __m256i a, __m256i d) {
#define div255(x) _mm256_mulhi_epu16(_mm256_add_epi16((x), k.k128), k.k257)
  // Channels in 16-bit lanes as even bytes (B, R) and odd ones (G, A); each pixel's alpha fills both
  // of its lanes, so one spread serves both halves.
  const __m256i se = _mm256_and_si256(s, k.k255), so = _mm256_srli_epi16(s, 8);
  const __m256i de = _mm256_and_si256(d, k.k255), dd = _mm256_srli_epi16(d, 8);
  const __m256i ia = _mm256_sub_epi16(k.k255, a);
  const __m256i re = _mm256_add_epi16(div255(_mm256_mullo_epi16(se, a)), div255(_mm256_mullo_epi16(de, ia)));
  const __m256i ro = _mm256_add_epi16(div255(_mm256_mullo_epi16(so, a)), div255(_mm256_mullo_epi16(dd, ia)));
#undef div255
  // Each sum is at most 255 (a + (255 - a) at most), so the halves go back together without carries.
  return _mm256_or_si256(re, _mm256_slli_epi16(ro, 8));
}
__attribute__((target("avx2"), always_inline)) inline __m256i BlendWith(const BlendConsts& k, __m256i s,
                                                                        __m256i d) {
  return BlendWithAlpha(k, s, _mm256_shuffle_epi8(s, k.alpha), d);
}

// The texels of a group of eight (left: pixels to the row's end, kShort: under eight) tinted and
// blended over dst. kWide: a short group whose target row has room for all eight, written whole
// with the lanes past the end made clear texels, which leave their pixels as they were.
template <bool kTint, bool kShort, bool kWide = false>
__attribute__((target("avx2"), always_inline)) inline void BlendTexels(const BlendConsts& k, __m256i s,
                                                                       __m256i colour16, int left,
                                                                       uint32_t* dst) {
  if (kTint) s = Modulate8(s, colour16);
  if (kWide) s = _mm256_and_si256(s, _mm256_cmpgt_epi32(_mm256_set1_epi32(left), k.lane));
  if (kShort && !kWide) {
    // The short last group: the target read by a masked load, the pixels stored from registers
    // (through memory, the narrower reloads measured slower).
    const __m256i live = _mm256_cmpgt_epi32(_mm256_set1_epi32(left), k.lane);
    StoreFew(dst, BlendWith(k, s, _mm256_maskload_epi32((const int*)dst, live)), left);
    return;
  }
  // The alphas spread as the blend takes them, tested against their 8 bits: all 0 leaves the
  // target, all 255 puts the texels in its place.
  const __m256i a = _mm256_shuffle_epi8(s, k.alpha);
  if (_mm256_testz_si256(a, k.k255)) return;
  if (_mm256_testc_si256(a, k.k255)) {
    _mm256_storeu_si256((__m256i*)dst, s);
    return;
  }
  _mm256_storeu_si256((__m256i*)dst, BlendWithAlpha(k, s, a, _mm256_loadu_si256((const __m256i*)dst)));
}

// The eight texels at a group's indices (each under 2^31), in lane order. The indices go to
// general registers two at a time (moves, not a store and eight reloads: shorter chains and half the
// loads), each texel inserted into its half.
__attribute__((target("avx2"), always_inline)) inline __m256i Fetch8At(const uint32_t* tex, __m256i ix) {
  const __m128i a = _mm256_castsi256_si128(ix), b = _mm256_extracti128_si256(ix, 1);
  const uint64_t q0 = (uint64_t)_mm_cvtsi128_si64(a), q1 = (uint64_t)_mm_extract_epi64(a, 1);
  const uint64_t q2 = (uint64_t)_mm_cvtsi128_si64(b), q3 = (uint64_t)_mm_extract_epi64(b, 1);
  __m128i lo = _mm_cvtsi32_si128((int)tex[(uint32_t)q0]), hi = _mm_cvtsi32_si128((int)tex[(uint32_t)q2]);
  lo = _mm_insert_epi32(lo, (int)tex[q0 >> 32], 1);
  hi = _mm_insert_epi32(hi, (int)tex[q2 >> 32], 1);
  lo = _mm_insert_epi32(lo, (int)tex[(uint32_t)q1], 2);
  hi = _mm_insert_epi32(hi, (int)tex[(uint32_t)q3], 2);
  lo = _mm_insert_epi32(lo, (int)tex[q1 >> 32], 3);
  hi = _mm_insert_epi32(hi, (int)tex[q3 >> 32], 3);
  return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

// The group step's second half for plain texels: what a group's indices fetch (in lane order) and
// how that is blended over the target, tinted by the colour or not. A variant reading another copy
// of the texture supplies the same two members (the kernel's loops take the step as a parameter).
template <bool kTint>
struct TexelBlend {
  const uint32_t* tex;
  __m256i colour16;
  __attribute__((target("avx2"), always_inline)) __m256i Fetch(__m256i ix) const { return Fetch8At(tex, ix); }
  // Over dst[0..8) (kShort: dst[0..left), left under eight; with kWide dst[left..8) read and
  // written back as they were).
  template <bool kShort, bool kWide = false>
  __attribute__((target("avx2"), always_inline)) void Blend(const BlendConsts& k, __m256i s, int left,
                                                            uint32_t* dst) const {
    BlendTexels<kTint, kShort, kWide>(k, s, colour16, left, dst);
  }
};

// The group step's second half over the texture's premultiplied copy (untinted; PremultipliedTexel):
// 8-byte texels fetched two to a 128-bit half, a = pixels 0, 1 | 4, 5 and b = 2, 3 | 6, 7 as the
// target's bytes unpack, so each half's two weights reach the target's 16-bit channels by one
// shuffle and the blend is one multiply pass for the target's term and a byte add of the texels'
// own (the sum never passes 255).
struct PremultipliedBlend {
  const uint64_t* tex;
  struct Pair {
    __m256i a, b;
  };
  // The indices reach general registers two at a time, as Fetch8At takes them.
  __attribute__((target("avx2"), always_inline)) Pair Fetch(__m256i ix) const {
    const __m128i lo = _mm256_castsi256_si128(ix), hi = _mm256_extracti128_si256(ix, 1);
    const uint64_t q0 = (uint64_t)_mm_cvtsi128_si64(lo), q1 = (uint64_t)_mm_extract_epi64(lo, 1);
    const uint64_t q2 = (uint64_t)_mm_cvtsi128_si64(hi), q3 = (uint64_t)_mm_extract_epi64(hi, 1);
    auto two = [this](uint64_t q) {  // the texels of the two indices in q
      const __m128i t = _mm_loadl_epi64((const __m128i*)(tex + (uint32_t)q));
      return _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(t), (const double*)(tex + (q >> 32))));
    };
    return {_mm256_inserti128_si256(_mm256_castsi128_si256(two(q0)), two(q2), 1),
            _mm256_inserti128_si256(_mm256_castsi128_si256(two(q1)), two(q3), 1)};
  }
  // Every group blended: with the arithmetic this short, testing for clear and opaque groups
  // measured slower (more so where most groups are neither).
  template <bool kShort, bool kWide = false>
  __attribute__((target("avx2"), always_inline)) void Blend(const BlendConsts& k, Pair s, int left,
                                                            uint32_t* dst) const {
    // The texels' own terms in pixel order: dwords 0 and 2 of each half of a, then of b.
    const __m256i p =
        _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(s.a), _mm256_castsi256_ps(s.b), 0x88));
    const __m256i d =
        kShort && !kWide
            ? _mm256_maskload_epi32((const int*)dst, _mm256_cmpgt_epi32(_mm256_set1_epi32(left), k.lane))
            : _mm256_loadu_si256((const __m256i*)dst);
    const __m256i zero = _mm256_setzero_si256();
#define div255(x) _mm256_mulhi_epu16(_mm256_add_epi16((x), k.k128), k.k257)
    const __m256i lo =
        div255(_mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), _mm256_shuffle_epi32(s.a, 0xF5)));
    const __m256i hi =
        div255(_mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), _mm256_shuffle_epi32(s.b, 0xF5)));
#undef div255
    const __m256i out = _mm256_add_epi8(p, _mm256_packus_epi16(lo, hi));
    if (kWide) {  // the pixels past the row's end as they were
      _mm256_storeu_si256((__m256i*)dst,
                          _mm256_blendv_epi8(d, out, _mm256_cmpgt_epi32(_mm256_set1_epi32(left), k.lane)));
    } else if (kShort) {
      StoreFew(dst, out, left);
    } else {
      _mm256_storeu_si256((__m256i*)dst, out);
    }
  }
};

// The first half of a group step, from its lanes' positions U, V: false when a lane is near a texel
// boundary (the scalar loop takes the group), else the eight texel indices in ix (lanes past a short
// group's end are not checked and take texel 0).
template <bool kShort>
__attribute__((target("avx2"), always_inline)) inline bool GroupIndices32(const BlendConsts& k,
                                                                          __m256i rowMul, __m256i U,
                                                                          __m256i V, int left, __m256i* ix) {
  // Both fractions in one vector of 16-bit lanes (4 already added); near a boundary when under 8.
  const __m256i f = _mm256_blend_epi16(U, _mm256_slli_epi32(V, 16), 0xAA);
  __m256i bad = _mm256_subs_epu16(_mm256_set1_epi16(8), f);
  // tx | ty << 16 against 1 | w << 16: tx + ty * w in each lane.
  __m256i idx = _mm256_madd_epi16(_mm256_blend_epi16(_mm256_srli_epi32(U, 16), V, 0xAA), rowMul);
  if (kShort) {
    const __m256i live = _mm256_cmpgt_epi32(_mm256_set1_epi32(left), k.lane);
    bad = _mm256_and_si256(bad, live);
    idx = _mm256_and_si256(idx, live);
  }
  if (!_mm256_testz_si256(bad, bad)) return false;
  *ix = idx;
  return true;
}

// Two whole groups (U0, V0 at dst, U1, V1 at dst + 8); false, with nothing written, when the
// scalar loop must take one of them (the caller then goes group by group).
template <class Step>
__attribute__((target("avx2"), always_inline)) inline bool SampleBlendPair32(const BlendConsts& k,
                                                                             const Step& st, __m256i rowMul,
                                                                             __m256i U0, __m256i V0,
                                                                             __m256i U1, __m256i V1,
                                                                             uint32_t* dst) {
  const __m256i f0 = _mm256_blend_epi16(U0, _mm256_slli_epi32(V0, 16), 0xAA);
  const __m256i f1 = _mm256_blend_epi16(U1, _mm256_slli_epi32(V1, 16), 0xAA);
  const __m256i bad = _mm256_subs_epu16(_mm256_set1_epi16(8), _mm256_min_epu16(f0, f1));
  if (!_mm256_testz_si256(bad, bad)) return false;
  const __m256i i0 = _mm256_madd_epi16(_mm256_blend_epi16(_mm256_srli_epi32(U0, 16), V0, 0xAA), rowMul);
  const __m256i i1 = _mm256_madd_epi16(_mm256_blend_epi16(_mm256_srli_epi32(U1, 16), V1, 0xAA), rowMul);
  const auto s0 = st.Fetch(i0);
  const auto s1 = st.Fetch(i1);
  st.template Blend<false>(k, s0, 8, dst);
  st.template Blend<false>(k, s1, 8, dst + 8);
  return true;
}

// One group from its lanes' positions U, V; false when the scalar loop must take it.
template <bool kShort, class Step, bool kWide = false>
__attribute__((target("avx2"), always_inline)) inline bool SampleBlendGroup32(const BlendConsts& k,
                                                                              const Step& st, __m256i rowMul,
                                                                              __m256i U, __m256i V, int left,
                                                                              uint32_t* dst) {
  __m256i ix;
  if (!GroupIndices32<kShort>(k, rowMul, U, V, left, &ix)) return false;
  st.template Blend<kShort, kWide>(k, st.Fetch(ix), left, dst);
  return true;
}
// A short group (left under eight), written whole where the row has room for it (see BlendTexels).
template <class Step>
__attribute__((target("avx2"), always_inline)) inline bool SampleBlendLast32(const BlendConsts& k,
                                                                             const Step& st, __m256i rowMul,
                                                                             __m256i U, __m256i V, int left,
                                                                             int room, uint32_t* dst) {
  if (left + room >= 8) return SampleBlendGroup32<true, Step, true>(k, st, rowMul, U, V, left, dst);
  return SampleBlendGroup32<true>(k, st, rowMul, U, V, left, dst);
}

// A plane's group starts along a row: u and v of the group's first pixel, shifted left by 8, so a
// group's 32-bit start (the position >> 24) is the high half of each, in one vector stepped by one
// addition a group (the bits kept are the same modulo 2^64).
struct GroupWalk {
  __m256i g, step;
};
__attribute__((target("avx2"))) inline GroupWalk MakeGroupWalk(int64_t u, int64_t v, int64_t du, int64_t dv) {
  auto hi = [](int64_t x) { return (int64_t)((uint64_t)x << 8); };
  return {_mm256_setr_epi64x(hi(u), hi(v), hi(u), hi(v)),
          _mm256_setr_epi64x(hi(8 * du), hi(8 * dv), hi(8 * du), hi(8 * dv))};
}
// The group's lanes: its start plus each lane's offset.
__attribute__((target("avx2"), always_inline)) inline void GroupLanes(const Lanes32& l, const GroupWalk& w,
                                                                      __m256i* U, __m256i* V) {
  *U = _mm256_add_epi32(_mm256_shuffle_epi32(w.g, 0x55), l.u);
  *V = _mm256_add_epi32(_mm256_shuffle_epi32(w.g, 0xFF), l.v);
}

// Steps whose whole groups go two at a time (measured: faster for plain texels, slower for the
// premultiplied copy's wider texels, which then need more registers than there are).
template <class Step>
constexpr bool kGroupsInPairs = false;
template <bool kTint>
constexpr bool kGroupsInPairs<TexelBlend<kTint>> = true;

// Whole groups of one plane from pixel i while i + 8 <= end, for kGroupsInPairs steps two at a time
// while they can (the two fetches overlap, one near-boundary test serves both); false when a group
// must go to the scalar loop, i then its first pixel. w walks with i.
template <class Step>
__attribute__((target("avx2"), always_inline)) inline bool WholeGroups(const BlendConsts& k, const Step& st,
                                                                       __m256i rowMul, const Lanes32& l,
                                                                       GroupWalk& w, int& i, int end,
                                                                       uint32_t* dst) {
  __m256i U, V;
  for (; kGroupsInPairs<Step> && i + 16 <= end; i += 16) {
    __m256i U1, V1;
    GroupLanes(l, w, &U, &V);
    const __m256i g = w.g;
    w.g = _mm256_add_epi64(w.g, w.step);
    GroupLanes(l, w, &U1, &V1);
    if (!SampleBlendPair32(k, st, rowMul, U, V, U1, V1, dst + i)) {
      w.g = g;  // group by group from here
      break;
    }
    w.g = _mm256_add_epi64(w.g, w.step);
  }
  // Unrolled twice (measured: about 2% of a rotated frame; four times gains nothing more).
#pragma GCC unroll 2
  for (; i + 8 <= end; i += 8, w.g = _mm256_add_epi64(w.g, w.step)) {
    GroupLanes(l, w, &U, &V);
    if (!SampleBlendGroup32<false>(k, st, rowMul, U, V, 8, dst + i)) return false;
  }
  return true;
}

// A row inside the texture over one plane (n2 == 0) or two: n1 pixels from (u, v) stepped by
// (du, dv), then n2 from (u2, v2) stepped by (du2, dv2). Returns the pixels done. Whole groups
// take the loops; the short last one (the row's end) is its own step.
template <class Step>
__attribute__((target("avx2"), always_inline)) inline int SampleBlendInside(
    const BlendConsts& k, const Step& st, __m256i rowMul, const Lanes32& l1, int64_t u, int64_t v, int64_t du,
    int64_t dv, int n1, const Lanes32& l2, int64_t u2, int64_t v2, int64_t du2, int64_t dv2, int n2, int room,
    uint32_t* dst) {
  const int n = n1 + n2;
  int i = 0;
  __m256i U, V;
  GroupWalk w1 = MakeGroupWalk(u, v, du, dv);
  if (!WholeGroups(k, st, rowMul, l1, w1, i, n1, dst)) return i;
  if (i >= n) return n;
  if (n2 == 0) {  // one plane: its short last group
    GroupLanes(l1, w1, &U, &V);
    return SampleBlendLast32(k, st, rowMul, U, V, n - i, room, dst + i) ? n : i;
  }
  // The second plane from the group's first pixel (before its own first when the group starts on
  // the first plane).
  const int back = n1 - i;
  GroupWalk w2 = MakeGroupWalk(u2 - du2 * back, v2 - dv2 * back, du2, dv2);
  if (back > 0) {
    __m256i U2, V2;
    GroupLanes(l1, w1, &U, &V);
    GroupLanes(l2, w2, &U2, &V2);
    const __m256i first = _mm256_cmpgt_epi32(_mm256_set1_epi32(back), k.lane);
    U = _mm256_blendv_epi8(U2, U, first);
    V = _mm256_blendv_epi8(V2, V, first);
    const bool ok = n - i >= 8 ? SampleBlendGroup32<false>(k, st, rowMul, U, V, 8, dst + i)
                               : SampleBlendLast32(k, st, rowMul, U, V, n - i, room, dst + i);
    if (!ok) return i;
    i += 8;
    w2.g = _mm256_add_epi64(w2.g, w2.step);
  }
  if (!WholeGroups(k, st, rowMul, l2, w2, i, n, dst)) return i;
  if (i < n) {
    GroupLanes(l2, w2, &U, &V);
    if (!SampleBlendLast32(k, st, rowMul, U, V, n - i, room, dst + i)) return i;
  }
  return n;
}

// One row's groups; stops before a group the scalar loop must take. Returns the pixels done.
template <bool kTint, bool kInside>
__attribute__((target("avx2"))) inline int SampleBlendGroups(const uint32_t* tex, int w, int h,
                                                             uint32_t guard, __m256i colour16, Positions8 p,
                                                             int n, uint32_t* dst) {
  int i = 0;
  for (; i < n; i += 8, NextGroup(p))
    if (!SampleBlendGroup<kTint, kInside>(tex, w, h, guard, colour16, p, n - i, dst + i)) return i;
  return n;
}

// A row on two planes: n1 pixels on the first, then n2 on the second (positions u2, v2 at its first
// pixel); the group across the change takes each lane from its own plane.
template <bool kTint, bool kInside>
__attribute__((target("avx2"))) int SampleBlendGroups2(const uint32_t* tex, int w, int h, uint32_t guard,
                                                       __m256i colour16, Positions8 p, int n1,
                                                       const Lanes& l2, int64_t u2, int64_t v2, int64_t du2,
                                                       int64_t dv2, int n2, uint32_t* dst) {
  const int n = n1 + n2;
  int i = 0;
  for (; i + 8 <= n1; i += 8, NextGroup(p))
    if (!SampleBlendGroup<kTint, kInside>(tex, w, h, guard, colour16, p, n - i, dst + i)) return i;
  const int back = n1 - i;  // the group's pixels still on the first plane
  Positions8 q = At(l2, u2 - du2 * back, v2 - dv2 * back);
  if (back > 0) {
    const Positions8 m = FirstLanesFrom(p, q, back);
    if (!SampleBlendGroup<kTint, kInside>(tex, w, h, guard, colour16, m, n - i, dst + i)) return i;
    i += 8;
    NextGroup(q);
  }
  for (; i < n; i += 8, NextGroup(q))
    if (!SampleBlendGroup<kTint, kInside>(tex, w, h, guard, colour16, q, n - i, dst + i)) return i;
  return n;
}

// Rows of one primitive: the constants set up once for all of them. A row whose first and last
// texels (of each plane) are inside the texture has all of them inside (positions move one way
// along a row), so its groups skip that check.
template <bool kTint>
__attribute__((target("avx2"))) int PointSampleBlendAvx2(const uint32_t* tex, int w, int h, int64_t du,
                                                         int64_t dv, int64_t du2, int64_t dv2, uint32_t guard,
                                                         uint32_t colour, SampleBlendRow* rows, int count,
                                                         const uint64_t* premul) {
  const __m256i colour16 = _mm256_unpacklo_epi8(_mm256_set1_epi32((int)colour), _mm256_setzero_si256());
  const Lanes l1 = MakeLanes(du, dv), l2 = MakeLanes(du2, dv2);
  const Lanes32 m1 = MakeLanes32(du, dv), m2 = MakeLanes32(du2, dv2);
  const __m256i rowMul = _mm256_set1_epi32(1 | (w << 16));
  const BlendConsts k = MakeBlendConsts();
  const TexelBlend<kTint> step{tex, colour16};
  // A position's texel (x >> 40) is in [0, size) when x is in [0, size << 40): one unsigned
  // comparison, and the four of a run taken together without branches.
  const uint64_t limU = (uint64_t)w << 40, limV = (uint64_t)h << 40;
  auto runInside = [&](int64_t u, int64_t v, int64_t su, int64_t sv, int n) {
    const uint64_t k = (uint64_t)(n - 1);
    return n <= 0 || (((uint64_t)u < limU) & ((uint64_t)u + (uint64_t)su * k < limU) & ((uint64_t)v < limV) &
                      ((uint64_t)v + (uint64_t)sv * k < limV));
  };
  int unfinished = 0;
  for (int r = 0; r < count; r++) {
    SampleBlendRow& row = rows[r];
    const int n2 = row.n2, n = row.n + n2;
    int done = 0;
    if (n <= 0) {
    } else if (runInside(row.u, row.v, du, dv, row.n) & runInside(row.u2, row.v2, du2, dv2, n2)) {
      if (!kTint && premul)
        done = SampleBlendInside(k, PremultipliedBlend{premul}, rowMul, m1, row.u, row.v, du, dv, row.n, m2,
                                 row.u2, row.v2, du2, dv2, n2, row.room, row.dst);
      else
        done = SampleBlendInside(k, step, rowMul, m1, row.u, row.v, du, dv, row.n, m2, row.u2, row.v2, du2,
                                 dv2, n2, row.room, row.dst);
    } else {
      const Positions8 p = At(l1, row.u, row.v);
      if (n2 == 0)
        done = SampleBlendGroups<kTint, false>(tex, w, h, guard, colour16, p, row.n, row.dst);
      else
        done = SampleBlendGroups2<kTint, false>(tex, w, h, guard, colour16, p, row.n, l2, row.u2, row.v2, du2,
                                                dv2, n2, row.dst);
    }
    row.done = done;
    unfinished += done < n;
  }
  return unfinished;
}

__attribute__((target("avx2"))) int ModulateBlendAvx2(const uint32_t* src, uint32_t colour, int n,
                                                      uint32_t* dst) {
  const __m256i colour16 = _mm256_unpacklo_epi8(_mm256_set1_epi32((int)colour), _mm256_setzero_si256());
  int i = 0;
  for (; i + 8 <= n; i += 8)
    BlendOver8(Modulate8(_mm256_loadu_si256((const __m256i*)(src + i)), colour16), dst + i);
  return i;
}

// Two pixels' horizontal halves into eight 16-bit lanes.
inline __m128i FilterH2(const uint32_t* row, const int32_t* x0, const int32_t* x1, const uint16_t* w, int i) {
  const __m128i zero = _mm_setzero_si128();
  __m128i a = _mm_set_epi32((int)row[x1[i + 1]], (int)row[x0[i + 1]], (int)row[x1[i]], (int)row[x0[i]]);
  __m128i w0 = _mm_loadu_si128((const __m128i*)(w + (size_t)i * 8));
  __m128i w1 = _mm_loadu_si128((const __m128i*)(w + (size_t)i * 8 + 8));
  __m128i p0 = _mm_mullo_epi16(_mm_unpacklo_epi8(a, zero), w0);
  __m128i p1 = _mm_mullo_epi16(_mm_unpackhi_epi8(a, zero), w1);
  return _mm_unpacklo_epi64(_mm_add_epi16(p0, _mm_srli_si128(p0, 8)),
                            _mm_add_epi16(p1, _mm_srli_si128(p1, 8)));
}

// Two pixels' vertical halves (eight 16-bit lanes each) into two pixels of bytes in the low half.
inline __m128i FilterV2(__m128i top, __m128i bot, __m128i gy, __m128i fyv) {
  const __m128i round = _mm_set1_epi32(32768);
  __m128i tl = _mm_mullo_epi16(top, gy), th = _mm_mulhi_epu16(top, gy);
  __m128i bl = _mm_mullo_epi16(bot, fyv), bh = _mm_mulhi_epu16(bot, fyv);
  __m128i r0 = _mm_add_epi32(_mm_add_epi32(_mm_unpacklo_epi16(tl, th), _mm_unpacklo_epi16(bl, bh)), round);
  __m128i r1 = _mm_add_epi32(_mm_add_epi32(_mm_unpackhi_epi16(tl, th), _mm_unpackhi_epi16(bl, bh)), round);
  __m128i px = _mm_packs_epi32(_mm_srli_epi32(r0, 16), _mm_srli_epi32(r1, 16));
  return _mm_packus_epi16(px, px);
}

// Four pixels' horizontal halves a step: FilterH2's lanes twice over, pixels i and i + 2 in the
// first multiply, i + 1 and i + 3 in the second.
__attribute__((target("avx2"))) int FilterRowHAvx2(const uint32_t* row, const int32_t* x0, const int32_t* x1,
                                                   const uint16_t* w, int n, uint16_t* out) {
  const __m256i zero = _mm256_setzero_si256();
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    __m256i a =
        _mm256_setr_epi32((int)row[x0[i]], (int)row[x1[i]], (int)row[x0[i + 1]], (int)row[x1[i + 1]],
                          (int)row[x0[i + 2]], (int)row[x1[i + 2]], (int)row[x0[i + 3]], (int)row[x1[i + 3]]);
    __m256i l0 = _mm256_loadu_si256((const __m256i*)(w + (size_t)i * 8));
    __m256i l1 = _mm256_loadu_si256((const __m256i*)(w + (size_t)i * 8 + 16));
    __m256i w0 = _mm256_permute2x128_si256(l0, l1, 0x20), w1 = _mm256_permute2x128_si256(l0, l1, 0x31);
    __m256i p0 = _mm256_mullo_epi16(_mm256_unpacklo_epi8(a, zero), w0);
    __m256i p1 = _mm256_mullo_epi16(_mm256_unpackhi_epi8(a, zero), w1);
    __m256i s0 = _mm256_add_epi16(p0, _mm256_srli_si256(p0, 8)),
            s1 = _mm256_add_epi16(p1, _mm256_srli_si256(p1, 8));
    _mm256_storeu_si256((__m256i*)(out + (size_t)i * 4), _mm256_unpacklo_epi64(s0, s1));
  }
  return i;
}

// Eight pixels of the vertical half, in order. One multiply-add a channel pair: the halves (at most
// 65280) are moved down by 32768 into signed range, which takes 32768 * (gy + fy) = 32768 * 256 off
// the sum, added back with the rounding. `weights` holds gy in the low and fy in the high 16 bits.
__attribute__((target("avx2"))) inline __m256i FilterV8(const uint16_t* top, const uint16_t* bot,
                                                        __m256i weights) {
  const __m256i round = _mm256_set1_epi32(32768 * 256 + 32768);
  const __m256i flip = _mm256_set1_epi16((short)0x8000);
  __m256i px[2];
  for (int k = 0; k < 2; k++) {
    __m256i t = _mm256_xor_si256(_mm256_loadu_si256((const __m256i*)(top + (size_t)k * 16)), flip);
    __m256i b = _mm256_xor_si256(_mm256_loadu_si256((const __m256i*)(bot + (size_t)k * 16)), flip);
    __m256i r0 = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(t, b), weights), round);
    __m256i r1 = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(t, b), weights), round);
    // Per 128-bit half: pixels (2j, 2j + 1) of this four as 16-bit channels.
    px[k] = _mm256_packs_epi32(_mm256_srli_epi32(r0, 16), _mm256_srli_epi32(r1, 16));
  }
  // Halves: px[0] = {p0 p1 | p2 p3}, px[1] = {p4 p5 | p6 p7}; bytes in order p0 p1 p4 p5 | p2 p3 p6 p7.
  __m256i bytes = _mm256_packus_epi16(px[0], px[1]);
  return _mm256_permute4x64_epi64(bytes, _MM_SHUFFLE(3, 1, 2, 0));
}

__attribute__((target("avx2"))) int FilterRowVAvx2(const uint16_t* top, const uint16_t* bot, uint32_t fy,
                                                   int n, uint32_t* out) {
  const __m256i weights = _mm256_set1_epi32((int)((fy << 16) | (256 - fy)));
  int i = 0;
  for (; i + 8 <= n; i += 8)
    _mm256_storeu_si256((__m256i*)(out + i), FilterV8(top + (size_t)i * 4, bot + (size_t)i * 4, weights));
  return i;
}

// Four pixels of the vertical half as 16-bit channels, in the order of the halves (see FilterV8).
// kFlipped: the halves are stored moved into signed range already.
template <bool kFlipped = false>
__attribute__((target("avx2"))) inline __m256i FilterV4x16(const uint16_t* top, const uint16_t* bot,
                                                           __m256i weights) {
  const __m256i round = _mm256_set1_epi32(32768 * 256 + 32768);
  const __m256i flip = _mm256_set1_epi16((short)0x8000);
  __m256i t = _mm256_loadu_si256((const __m256i*)top), b = _mm256_loadu_si256((const __m256i*)bot);
  if (!kFlipped) {
    t = _mm256_xor_si256(t, flip);
    b = _mm256_xor_si256(b, flip);
  }
  __m256i r0 = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(t, b), weights), round);
  __m256i r1 = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(t, b), weights), round);
  return _mm256_packs_epi32(_mm256_srli_epi32(r0, 16), _mm256_srli_epi32(r1, 16));
}

// Four pixels (16-bit channels) blended by source alpha over four target pixels: BlendBySourceAlpha's
// arithmetic with the target widened by a byte-to-word load.
__attribute__((target("avx2"))) inline __m256i Blend4x16(__m256i s, const uint32_t* dst) {
  const __m256i alphaWords = _mm256_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15, 6, 7, 6,
                                              7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15);
  const __m256i k255 = _mm256_set1_epi16(255);
  __m256i d = _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i*)dst));
  __m256i a = _mm256_shuffle_epi8(s, alphaWords);
  return _mm256_add_epi16(Div255x16(_mm256_mullo_epi16(s, a)),
                          Div255x16(_mm256_mullo_epi16(d, _mm256_sub_epi16(k255, a))));
}

// The vertical half and the blend of eight pixels a step, kept in 16-bit channels between them.
// Groups whose alpha is all 255 are stored as they are, all 0 leave the target (as the blend gives).
__attribute__((target("avx2"))) int FilterBlend16Avx2(const uint16_t* top, const uint16_t* bot, uint32_t fy,
                                                      int n, uint32_t* dst) {
  const __m256i weights = _mm256_set1_epi32((int)((fy << 16) | (256 - fy)));
  const __m256i alphaWords = _mm256_set1_epi64x((long long)0x00FF000000000000ull);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256i s0 = FilterV4x16(top + (size_t)i * 4, bot + (size_t)i * 4, weights);
    __m256i s1 = FilterV4x16(top + (size_t)i * 4 + 16, bot + (size_t)i * 4 + 16, weights);
    // Alpha tested in the 16-bit channels (at most 255): all 0, or all 255.
    if (_mm256_testz_si256(_mm256_or_si256(s0, s1), alphaWords)) continue;
    if (_mm256_testc_si256(_mm256_and_si256(s0, s1), alphaWords)) {
      _mm256_storeu_si256((__m256i*)(dst + i),
                          _mm256_permute4x64_epi64(_mm256_packus_epi16(s0, s1), _MM_SHUFFLE(3, 1, 2, 0)));
      continue;
    }
    __m256i r0 = Blend4x16(s0, dst + i), r1 = Blend4x16(s1, dst + i + 4);
    _mm256_storeu_si256((__m256i*)(dst + i),
                        _mm256_permute4x64_epi64(_mm256_packus_epi16(r0, r1), _MM_SHUFFLE(3, 1, 2, 0)));
  }
  return i;
}

// What the horizontal halves may be stored moved by (added, modulo 2^16): nothing, into signed range
// (x ^ 0x8000, as the rectangle kernels keep them), or into signed range with the vertical weighing's
// rounding already in (FilterRowsStore: (x + 128) ^ 0x8000).
constexpr uint16_t kAsIs = 0, kSigned = 0x8000, kSignedRounded = 0x8080;

// A group's left texels (a0) and right texels (a1) in the kernel's lanes weighed into out.
template <uint16_t kBias = kAsIs>
__attribute__((target("avx2"))) inline void WeighGroup(__m256i a0, __m256i a1, const uint16_t* gw,
                                                       uint16_t* out) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i* w = (const __m256i*)gw;
  __m256i lo =
      _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(a0, zero), _mm256_loadu_si256(w)),
                       _mm256_mullo_epi16(_mm256_unpacklo_epi8(a1, zero), _mm256_loadu_si256(w + 1)));
  __m256i hi =
      _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(a0, zero), _mm256_loadu_si256(w + 2)),
                       _mm256_mullo_epi16(_mm256_unpackhi_epi8(a1, zero), _mm256_loadu_si256(w + 3)));
  if (kBias != kAsIs) {
    const __m256i bias = _mm256_set1_epi16((short)kBias);
    lo = _mm256_add_epi16(lo, bias);
    hi = _mm256_add_epi16(hi, bias);
  }
  _mm256_storeu_si256((__m256i*)out, lo);
  _mm256_storeu_si256((__m256i*)(out + 16), hi);
}

// One group of eight texels (t) placed by the group's lanes and weighed into out.
template <uint16_t kBias = kAsIs>
__attribute__((target("avx2"))) inline void PlaceGroup(const int32_t* lanes, const uint16_t* gw, __m256i t,
                                                       uint16_t* out) {
  WeighGroup<kBias>(_mm256_permutevar8x32_epi32(t, _mm256_loadu_si256((const __m256i*)lanes)),
                    _mm256_permutevar8x32_epi32(t, _mm256_loadu_si256((const __m256i*)(lanes + 8))), gw, out);
}

// Runs of eight texels placed by lane: the left texels of pixels 0 1 4 5 2 3 6 7 of the group in the
// lanes of one register (so the byte unpacks give pixels 0-3 and 4-7 in order), the right texels in
// another, each channel weighed as FilterRowH does. Groups going texel by texel go to FilterRowH in runs.
// kBias: what every half is stored moved by (see kSigned).
template <uint16_t kBias = kAsIs>
__attribute__((target("avx2"))) void FilterGroupsAvx2(const uint32_t* row, const FilterColumns& c, int g0,
                                                      int g1, uint16_t* out) {
  const int32_t* run = c.run.data();
  const int32_t* lanes = c.lanes.data();
  const uint16_t* gw = c.gw.data();
  const int32_t* eight = c.eight.data();
  int g = g0;
  while (g < g1) {
    if (run[g] == -3) {
      int e = g + 1;
      while (e < g1 && run[e] == -3) e++;
      const int p = 8 * g, count = std::min(c.n, 8 * e) - p;
      FilterRowH(row, c.x0.data() + p, c.x1.data() + p, c.w.data() + (size_t)p * 8, c.f.data() + p, count,
                 out + (size_t)p * 4);
      if (kBias != kAsIs)
        for (int k = 0; k < count * 4; k++)
          out[(size_t)p * 4 + k] = (uint16_t)(out[(size_t)p * 4 + k] + kBias);
      g = e;
      continue;
    }
    if (run[g] == -1) {
      // Across a wrap: each lane from the row's first or last eight.
      const __m256i first = _mm256_loadu_si256((const __m256i*)row);
      const __m256i last = _mm256_loadu_si256((const __m256i*)(row + c.texW - 8));
      const int32_t* la = lanes + (size_t)g * 16;
      const int32_t* lb = c.lanesB.data() + (size_t)g * 16;
      const int32_t* m = c.fromB.data() + (size_t)g * 16;
      __m256i a[2];
      for (int h = 0; h < 2; h++)
        a[h] = _mm256_blendv_epi8(
            _mm256_permutevar8x32_epi32(first, _mm256_loadu_si256((const __m256i*)(la + 8 * h))),
            _mm256_permutevar8x32_epi32(last, _mm256_loadu_si256((const __m256i*)(lb + 8 * h))),
            _mm256_loadu_si256((const __m256i*)(m + 8 * h)));
      WeighGroup<kBias>(a[0], a[1], gw + (size_t)g * 64, out + (size_t)g * 32);
      g++;
      continue;
    }
    if (run[g] == -4) {
      // Sixteen texels from the group's start in two registers: a lane's texel from the first or
      // the second by its column's fourth bit.
      const uint32_t* from = row + eight[(size_t)g * 8];
      const __m256i a = _mm256_loadu_si256((const __m256i*)from),
                    b = _mm256_loadu_si256((const __m256i*)(from + 8));
      const __m256i seven = _mm256_set1_epi32(7);
      auto pick = [&](const int32_t* at) __attribute__((target("avx2"), always_inline)) {
        const __m256i idx = _mm256_loadu_si256((const __m256i*)at);
        return _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(a, idx), _mm256_permutevar8x32_epi32(b, idx),
                                  _mm256_cmpgt_epi32(idx, seven));
      };
      WeighGroup<kBias>(pick(lanes + (size_t)g * 16), pick(lanes + (size_t)g * 16 + 8), gw + (size_t)g * 64,
                        out + (size_t)g * 32);
      g++;
      continue;
    }
    if (run[g] == -2) {
      const int32_t* e = eight + (size_t)g * 8;
      PlaceGroup<kBias>(lanes + (size_t)g * 16, gw + (size_t)g * 64,
                        _mm256_setr_epi32((int)row[e[0]], (int)row[e[1]], (int)row[e[2]], (int)row[e[3]],
                                          (int)row[e[4]], (int)row[e[5]], (int)row[e[6]], (int)row[e[7]]),
                        out + (size_t)g * 32);
      g++;
      continue;
    }
    for (; g < g1 && run[g] >= 0; g++)
      PlaceGroup<kBias>(lanes + (size_t)g * 16, gw + (size_t)g * 64,
                        _mm256_loadu_si256((const __m256i*)(row + run[g])), out + (size_t)g * 32);
  }
}

// Whether every pixel of the rows filters the same texels at the same weights: one position in
// every column and one in every row.
bool OneSourcePixel(const FilterColumns& cols, const FilterBlendRow* rows, int count) {
  for (int r = 1; r < count; r++)
    if (rows[r].v != rows[0].v) return false;
  for (int i = 1; i < cols.n; i++)
    if (cols.x0[(size_t)i] != cols.x0[0] || cols.x1[(size_t)i] != cols.x1[0] ||
        cols.f[(size_t)i] != cols.f[0])
      return false;
  return true;
}

// A rectangle's rows: texture rows filtered horizontally as the rows ask for them (the last two
// kept, moved into signed range once instead of at every use), then each target row weighed and
// blended eight pixels a step, its short last group through a masked load and a part-store.
// kTint: the filtered pixels modulated by `colour` before the blend (the modulate kernels' arithmetic).
template <bool kTint>
__attribute__((target("avx2"))) void FilterRowsBlendAvx2(const uint32_t* tex, int texW, int texH, bool wrapV,
                                                         const FilterColumns& cols,
                                                         const FilterBlendRow* rows, int count,
                                                         uint32_t colour) {
  const __m256i colour16 = _mm256_unpacklo_epi8(_mm256_set1_epi32((int)colour), _mm256_setzero_si256());
  auto tint = [colour16](__m256i x) __attribute__((target("avx2"))) {
    return kTint ? Div255x16(_mm256_mullo_epi16(x, colour16)) : x;
  };
  thread_local std::vector<uint16_t> buffers[2];
  std::vector<uint16_t>* buf = buffers;
  const int groups = cols.Groups(), n = cols.n;
  buf[0].resize((size_t)groups * 32);
  buf[1].resize((size_t)groups * 32);
  int key[2] = {-1, -1};
  auto filtered = [&](int row, int other) -> const uint16_t* {
    for (int k = 0; k < 2; k++)
      if (key[k] == row) return buf[k].data();
    int k = key[0] == other ? 1 : 0;  // keep the other row of the pair
    FilterGroupsAvx2<kSigned>(tex + (size_t)row * texW, cols, 0, groups, buf[k].data());
    key[k] = row;
    return buf[k].data();
  };
  const __m256i alphaWords = _mm256_set1_epi64x((long long)0x00FF000000000000ull);
  const int whole = n / 8 * 8, left = n - whole;
  const __m256i live = _mm256_cmpgt_epi32(_mm256_set1_epi32(left), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  if (OneSourcePixel(cols, rows, count)) {
    // Every pixel filters the same texels at the same weights: the first pixel's value, worked out
    // once, is blended over every target pixel (a rectangle of one colour over the screen).
    const int ty = rows[0].v >> 8;
    const int ya = PlaceTexel(ty, texH, wrapV), yb = PlaceTexel(ty + 1, texH, wrapV);
    const uint16_t* top = filtered(ya, yb);
    const uint16_t* bot = filtered(yb, ya);
    const uint32_t fy = (uint32_t)rows[0].v & 255;
    const __m256i weights = _mm256_set1_epi32((int)((fy << 16) | (256 - fy)));
    const __m256i s =
        _mm256_permute4x64_epi64(tint(FilterV4x16<true>(top, bot, weights)), _MM_SHUFFLE(0, 0, 0, 0));
    if (_mm256_testz_si256(s, alphaWords)) return;  // clear: the blend leaves every pixel
    const bool opaque = _mm256_testc_si256(s, alphaWords);
    const __m256i packed = _mm256_packus_epi16(s, s);
    // Blend4x16's arithmetic with its source half done once.
    const __m256i alphaLanes = _mm256_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15, 6, 7,
                                                6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15);
    const __m256i a = _mm256_shuffle_epi8(s, alphaLanes);
    const __m256i sa = Div255x16(_mm256_mullo_epi16(s, a)),
                  keep = _mm256_sub_epi16(_mm256_set1_epi16(255), a);
    auto blend4 = [ sa, keep ](const uint32_t* dst) __attribute__((target("avx2"))) {
      const __m256i d = _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i*)dst));
      return _mm256_add_epi16(sa, Div255x16(_mm256_mullo_epi16(d, keep)));
    };
    for (int r = 0; r < count; r++) {
      uint32_t* dst = rows[r].dst;
      for (int i = 0; i < whole; i += 8) {
        const __m256i out =
            opaque ? packed
                   : _mm256_permute4x64_epi64(_mm256_packus_epi16(blend4(dst + i), blend4(dst + i + 4)),
                                              _MM_SHUFFLE(3, 1, 2, 0));
        _mm256_storeu_si256((__m256i*)(dst + i), out);
      }
      if (left) {
        alignas(32) uint32_t d8[8];
        _mm256_store_si256((__m256i*)d8, _mm256_maskload_epi32((const int*)(dst + whole), live));
        _mm256_store_si256((__m256i*)d8,
                           _mm256_permute4x64_epi64(_mm256_packus_epi16(blend4(d8), blend4(d8 + 4)),
                                                    _MM_SHUFFLE(3, 1, 2, 0)));
        CopyFew(dst + whole, d8, left);
      }
    }
    return;
  }
  for (int r = 0; r < count; r++) {
    const int ty = rows[r].v >> 8;
    const int ya = PlaceTexel(ty, texH, wrapV), yb = PlaceTexel(ty + 1, texH, wrapV);
    const uint16_t* top = filtered(ya, yb);
    const uint16_t* bot = filtered(yb, ya);
    const uint32_t fy = (uint32_t)rows[r].v & 255;
    const __m256i weights = _mm256_set1_epi32((int)((fy << 16) | (256 - fy)));
    uint32_t* dst = rows[r].dst;
    for (int i = 0; i < whole; i += 8) {
      __m256i s0 = tint(FilterV4x16<true>(top + (size_t)i * 4, bot + (size_t)i * 4, weights));
      __m256i s1 = tint(FilterV4x16<true>(top + (size_t)i * 4 + 16, bot + (size_t)i * 4 + 16, weights));
      // Alpha tested in the 16-bit channels (at most 255): all 0, or all 255.
      if (_mm256_testz_si256(_mm256_or_si256(s0, s1), alphaWords)) continue;
      if (_mm256_testc_si256(_mm256_and_si256(s0, s1), alphaWords)) {
        _mm256_storeu_si256((__m256i*)(dst + i),
                            _mm256_permute4x64_epi64(_mm256_packus_epi16(s0, s1), _MM_SHUFFLE(3, 1, 2, 0)));
        continue;
      }
      __m256i r0 = Blend4x16(s0, dst + i), r1 = Blend4x16(s1, dst + i + 4);
      _mm256_storeu_si256((__m256i*)(dst + i),
                          _mm256_permute4x64_epi64(_mm256_packus_epi16(r0, r1), _MM_SHUFFLE(3, 1, 2, 0)));
    }
    if (left) {
      // The halves are whole for the last group; the target is read and written for its pixels only.
      alignas(32) uint32_t d8[8];
      _mm256_store_si256((__m256i*)d8, _mm256_maskload_epi32((const int*)(dst + whole), live));
      __m256i s0 = tint(FilterV4x16<true>(top + (size_t)whole * 4, bot + (size_t)whole * 4, weights));
      __m256i s1 =
          tint(FilterV4x16<true>(top + (size_t)whole * 4 + 16, bot + (size_t)whole * 4 + 16, weights));
      __m256i r0 = Blend4x16(s0, d8), r1 = Blend4x16(s1, d8 + 4);
      _mm256_store_si256((__m256i*)d8,
                         _mm256_permute4x64_epi64(_mm256_packus_epi16(r0, r1), _MM_SHUFFLE(3, 1, 2, 0)));
      CopyFew(dst + whole, d8, left);
    }
  }
}

// Pixels [i0, i1) of a target row one at a time from halves stored kSignedRounded (a row's last
// few, past its whole steps).
inline void StoreSignedPixels(const uint16_t* top, const uint16_t* bot, uint32_t fy, uint32_t* dst, int i0,
                              int i1) {
  for (int i = i0; i < i1; i++) {
    uint32_t px = 0;
    for (int ch = 0; ch < 4; ch++) {
      const uint32_t t = (uint16_t)(top[(size_t)i * 4 + ch] - kSignedRounded);
      const uint32_t b = (uint16_t)(bot[(size_t)i * 4 + ch] - kSignedRounded);
      px |= ((t * (256 - fy) + b * fy + 32768) >> 16) << (8 * ch);
    }
    dst[i] = px;
  }
}

// The vertical weighing of halves stored as kSignedRounded gives: a pair's weighed sum is
// t * (256 - fy) + b * fy + 32768 - 128 * 65536, whose arithmetic shift by 16 is the pixel's byte less
// 128 (-128 .. 127): both packs keep it whole and one flip of the top bit gives the byte. No
// rounding add, no move into signed range at each use, and signed packs only.
template <int kStep>
struct StoreRows;

template <>
struct StoreRows<8> {
  // Eight pixels from 32 halves of each row.
  template <bool kStream = false>
  __attribute__((target("avx2"))) static void Store(const uint16_t* top, const uint16_t* bot, int32_t weights,
                                                    uint32_t* out) {
    const __m256i w = _mm256_set1_epi32(weights);
    __m256i px[2];
    for (int k = 0; k < 2; k++) {
      const __m256i t = _mm256_loadu_si256((const __m256i*)(top + (size_t)k * 16));
      const __m256i b = _mm256_loadu_si256((const __m256i*)(bot + (size_t)k * 16));
      const __m256i r0 = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(t, b), w), 16);
      const __m256i r1 = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(t, b), w), 16);
      px[k] = _mm256_packs_epi32(r0, r1);
    }
    // Bytes in order p0 p1 p4 p5 | p2 p3 p6 p7 per half, as FilterV8's.
    const __m256i bytes = _mm256_xor_si256(_mm256_packs_epi16(px[0], px[1]), _mm256_set1_epi8((char)0x80));
    const __m256i pixels = _mm256_permute4x64_epi64(bytes, _MM_SHUFFLE(3, 1, 2, 0));
    if (kStream)
      _mm256_stream_si256((__m256i*)out, pixels);
    else
      _mm256_storeu_si256((__m256i*)out, pixels);
  }
  // `steps` of them in a row (one call a run of pixels); with `stream`, past the caches when the run
  // starts on a 32-byte boundary (the caller fences).
  __attribute__((target("avx2"))) static void Run(const uint16_t* top, const uint16_t* bot, int32_t weights,
                                                  uint32_t* out, int steps, bool stream) {
    if (stream && (uintptr_t)out % 32 == 0)
      for (int i = 0; i < steps; i++)
        Store<true>(top + (size_t)i * 32, bot + (size_t)i * 32, weights, out + (size_t)i * 8);
    else
      for (int i = 0; i < steps; i++)
        Store(top + (size_t)i * 32, bot + (size_t)i * 32, weights, out + (size_t)i * 8);
  }
};

// GCC 12's 512-bit shift and permute headers start from an "undefined" register it then reports as
// used uninitialized.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
template <>
struct StoreRows<16> {
  // Sixteen pixels: the same steps on 512-bit registers, whose four 128-bit lanes each hold two
  // pixels of each half-register; the packed bytes come out as pixel pairs 0 8 1 9 2 10 3 11 (in
  // eight-byte units) and one permute puts them in order.
  template <bool kStream = false>
  __attribute__((target("avx512f,avx512bw"))) static void Store(const uint16_t* top, const uint16_t* bot,
                                                                int32_t weights, uint32_t* out) {
    const __m512i w = _mm512_set1_epi32(weights);
    __m512i px[2];
    for (int k = 0; k < 2; k++) {
      const __m512i t = _mm512_loadu_si512((const void*)(top + (size_t)k * 32));
      const __m512i b = _mm512_loadu_si512((const void*)(bot + (size_t)k * 32));
      const __m512i r0 = _mm512_srai_epi32(_mm512_madd_epi16(_mm512_unpacklo_epi16(t, b), w), 16);
      const __m512i r1 = _mm512_srai_epi32(_mm512_madd_epi16(_mm512_unpackhi_epi16(t, b), w), 16);
      px[k] = _mm512_packs_epi32(r0, r1);
    }
    const __m512i bytes = _mm512_xor_si512(_mm512_packs_epi16(px[0], px[1]), _mm512_set1_epi8((char)0x80));
    const __m512i pixels = _mm512_permutexvar_epi64(_mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7), bytes);
    if (kStream)
      _mm512_stream_si512((__m512i*)out, pixels);  // a whole cache line, not read first
    else
      _mm512_storeu_si512((void*)out, pixels);
  }
  __attribute__((target("avx512f,avx512bw"))) static void Run(const uint16_t* top, const uint16_t* bot,
                                                              int32_t weights, uint32_t* out, int steps,
                                                              bool stream) {
    if (stream && (uintptr_t)out % 64 == 0)
      for (int i = 0; i < steps; i++)
        Store<true>(top + (size_t)i * 64, bot + (size_t)i * 64, weights, out + (size_t)i * 16);
    else
      for (int i = 0; i < steps; i++)
        Store(top + (size_t)i * 64, bot + (size_t)i * 64, weights, out + (size_t)i * 16);
  }
};
#pragma GCC diagnostic pop

// The horizontal halves sixteen pixels a step with AVX-512BW, for columns that magnify (every
// pixel's two texels among sixteen neighbours): the sixteen texels are loaded at once and widened to
// 16-bit channels, and each pixel's left and right channels picked from them by one word permute per
// eight pixels, weighed and moved by kSignedRounded. The per-chunk word picks and weights are made
// from the columns once and kept while the columns are the same; a chunk whose texels spread wider
// goes by groups (FilterGroupsAvx2).
struct WideColumns {
  std::vector<int32_t> x0, x1;  // the columns they were made from
  std::vector<uint32_t> f;
  int texW = -1;
  std::vector<int32_t> base;  // per chunk of sixteen pixels: its first texel, -1 when it goes by groups
  std::vector<uint16_t> pick, weight;  // per chunk: 64 left then 64 right word picks, and their weights

  bool Fits(const FilterColumns& c) const { return c.texW == texW && c.x0 == x0 && c.x1 == x1 && c.f == f; }
  void Make(const FilterColumns& c) {
    x0 = c.x0;
    x1 = c.x1;
    f = c.f;
    texW = c.texW;
    const int chunks = (c.n + 15) / 16;
    base.assign((size_t)chunks, -1);
    pick.assign((size_t)chunks * 128, 0);
    weight.assign((size_t)chunks * 128, 0);
    for (int k = 0; k < chunks; k++) {
      const int p = 16 * k, count = std::min(16, c.n - p);
      int lo = INT32_MAX, hi = INT32_MIN;
      for (int j = 0; j < count; j++) {
        lo = std::min({lo, c.x0[(size_t)(p + j)], c.x1[(size_t)(p + j)]});
        hi = std::max({hi, c.x0[(size_t)(p + j)], c.x1[(size_t)(p + j)]});
      }
      if (lo < 0 || hi - lo >= 16) continue;
      base[(size_t)k] = lo;
      for (int j = 0; j < count; j++)
        for (int ch = 0; ch < 4; ch++) {
          const size_t at = (size_t)k * 128 + (size_t)j * 4 + (size_t)ch;
          pick[at] = (uint16_t)((c.x0[(size_t)(p + j)] - lo) * 4 + ch);
          pick[at + 64] = (uint16_t)((c.x1[(size_t)(p + j)] - lo) * 4 + ch);
          weight[at] = (uint16_t)(256 - c.f[(size_t)(p + j)]);
          weight[at + 64] = (uint16_t)c.f[(size_t)(p + j)];
        }
    }
  }
};

// GCC 12's 512-bit headers start some operations from an "undefined" register it then reports as
// used uninitialized.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// One chunk of sixteen pixels (k) of a texture row into `out`.
__attribute__((target("avx512f,avx512bw"), always_inline)) inline void FilterChunk512(
    const uint32_t* row, const FilterColumns& c, const WideColumns& wide, int k, int groups, uint16_t* out) {
  const int b = wide.base[(size_t)k];
  if (b < 0) {
    FilterGroupsAvx2<kSignedRounded>(row, c, 2 * k, std::min(2 * k + 2, groups), out);
    return;
  }
  const __m512i bias = _mm512_set1_epi16((short)kSignedRounded);
  const __mmask16 live = c.texW - b >= 16 ? (__mmask16)0xFFFF : (__mmask16)((1u << (c.texW - b)) - 1);
  const __m512i t = _mm512_maskz_loadu_epi32(live, row + b);
  const __m512i w0 = _mm512_cvtepu8_epi16(_mm512_castsi512_si256(t));
  const __m512i w1 = _mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(t, 1));
  const uint16_t* pk = wide.pick.data() + (size_t)k * 128;
  const uint16_t* wt = wide.weight.data() + (size_t)k * 128;
  for (int h = 0; h < 2; h++) {
    const __m512i l = _mm512_permutex2var_epi16(w0, _mm512_loadu_si512((const void*)(pk + 32 * h)), w1);
    const __m512i r = _mm512_permutex2var_epi16(w0, _mm512_loadu_si512((const void*)(pk + 64 + 32 * h)), w1);
    const __m512i sum =
        _mm512_add_epi16(_mm512_mullo_epi16(l, _mm512_loadu_si512((const void*)(wt + 32 * h))),
                         _mm512_mullo_epi16(r, _mm512_loadu_si512((const void*)(wt + 64 + 32 * h))));
    _mm512_storeu_si512((void*)(out + (size_t)k * 64 + 32 * h), _mm512_add_epi16(sum, bias));
  }
}

__attribute__((target("avx512f,avx512bw"))) void FilterChunks512(const uint32_t* row, const FilterColumns& c,
                                                                 const WideColumns& wide, int k0, int k1,
                                                                 uint16_t* out) {
  const int chunks = std::min(k1, (int)wide.base.size()), groups = c.Groups();
  for (int k = k0; k < chunks; k++) FilterChunk512(row, c, wide, k, groups, out);
}

// Rows redoing blocks of sixteen pixels (one chunk each) with AVX-512BW: a kept texture row's
// missing chunks and a row's blocks are taken a set bit at a time, each chunk filtered and each
// block stored in line, with no search for runs and no call per run (level 98's stretch redoes
// some 11,000 runs of about two blocks a frame). Otherwise as FilterRowsStoreAvx2.
__attribute__((target("avx512f,avx512bw"))) void StoreBlocks512(const uint32_t* tex, int texW, int texH,
                                                                bool wrapV, const FilterColumns& c,
                                                                const WideColumns& wide,
                                                                const FilterBlendRow* rows, int count,
                                                                const uint64_t* blocks, int words,
                                                                bool stream, uint16_t* buf0, uint16_t* buf1) {
  const int n = c.n, whole = n / 16 * 16, groups = c.Groups();
  uint16_t* const buf[2] = {buf0, buf1};
  int key[2] = {-1, -1};
  uint64_t have[2][8] = {};
  auto chunk = [&](const uint32_t* row, int k, uint16_t* out)
      __attribute__((target("avx512f,avx512bw"), always_inline)) {
    FilterChunk512(row, c, wide, k, groups, out);
  };
  auto filtered = [&](int row, int other, const uint64_t* want) __attribute__((target("avx512f,avx512bw")))
                      ->const uint16_t* {
    uint64_t missing[8];
    int k = key[0] == row ? 0 : key[1] == row ? 1 : -1;
    if (k >= 0) {
      for (int w = 0; w < words; w++) {
        missing[w] = want[w] & ~have[k][w];
        have[k][w] |= want[w];
      }
    } else {
      k = key[0] == other ? 1 : 0;  // keep the other row of the pair
      key[k] = row;
      for (int w = 0; w < words; w++) missing[w] = have[k][w] = want[w];
    }
    // The chunks' texels asked for first, all at once: the texture lies past the core's own caches
    // by now (the copy read it and the picture), and one chunk's load at a time left the filter
    // waiting on each.
    const uint32_t* from = tex + (size_t)row * texW;
    for (int w = 0; w < words; w++)
      for (uint64_t m = missing[w]; m; m &= m - 1) {
        const int base = wide.base[(size_t)(w * 64 + __builtin_ctzll(m))];
        if (base >= 0) {
          _mm_prefetch((const char*)(from + base), _MM_HINT_T0);
          _mm_prefetch((const char*)(from + base) + 60, _MM_HINT_T0);  // sixteen texels may cross a line
        }
      }
    for (int w = 0; w < words; w++)
      for (uint64_t m = missing[w]; m; m &= m - 1) chunk(from, w * 64 + __builtin_ctzll(m), buf[k]);
    return buf[k];
  };
  for (int r = 0; r < count; r++) {
    const uint64_t* want = blocks + (size_t)r * words;
    const int ty = rows[r].v >> 8;
    const int ya = PlaceTexel(ty, texH, wrapV), yb = PlaceTexel(ty + 1, texH, wrapV);
    const uint16_t* top = filtered(ya, yb, want);
    const uint16_t* bot = filtered(yb, ya, want);
    const uint32_t fy = (uint32_t)rows[r].v & 255;
    const int32_t weights = (int32_t)((fy << 16) | (256 - fy));
    uint32_t* dst = rows[r].dst;
    const bool streamed = stream && (uintptr_t)dst % 64 == 0;  // every block then starts a line
    for (int w = 0; w < words; w++)
      for (uint64_t m = want[w]; m; m &= m - 1) {
        const int p0 = (w * 64 + __builtin_ctzll(m)) * 16;
        if (p0 < whole) {
          if (streamed)
            StoreRows<16>::Store<true>(top + (size_t)p0 * 4, bot + (size_t)p0 * 4, weights, dst + p0);
          else
            StoreRows<16>::Store(top + (size_t)p0 * 4, bot + (size_t)p0 * 4, weights, dst + p0);
          continue;
        }
        StoreSignedPixels(top, bot, fy, dst, p0, n);
      }
  }
}
#pragma GCC diagnostic pop

// A rectangle's rows written as they are: texture rows filtered horizontally as the rows ask for
// them (the last two kept, stored kSignedRounded), then each target row weighed kStep pixels a step
// and its last few one by one. With blocks, only a row's blocks are filtered and written (a kept
// texture row remembers which blocks it holds and gets the missing ones when asked again). With
// `stream`, whole steps on aligned lines bypass the caches, fenced before the call returns.
template <int kStep>
__attribute__((target("avx2"))) void FilterRowsStoreAvx2(const uint32_t* tex, int texW, int texH, bool wrapV,
                                                         const FilterColumns& cols,
                                                         const FilterBlendRow* rows, int count,
                                                         const uint64_t* blocks, int blockPixels,
                                                         int blockWords, bool stream) {
  thread_local std::vector<uint16_t> buffers[2];
  thread_local WideColumns wide;
  std::vector<uint16_t>* buf = buffers;
  const int groups = cols.Groups(), n = cols.n;
  buf[0].resize((size_t)(groups + 1) / 2 * 64);  // whole chunks of sixteen
  buf[1].resize(buf[0].size());
  if (kStep == 16 && !wide.Fits(cols)) wide.Make(cols);
  if constexpr (kStep == 16) {
    if (blocks && blockPixels == 16) {
      StoreBlocks512(tex, texW, texH, wrapV, cols, wide, rows, count, blocks, blockWords, stream,
                     buf[0].data(), buf[1].data());
      if (stream) _mm_sfence();  // the streamed pixels seen before whatever follows the call
      return;
    }
  }
  // Without blocks, the whole row is one block.
  const int bw = blocks ? blockPixels : (n + 15) / 16 * 16, words = blocks ? blockWords : 1;
  constexpr int kMostWords = 8;
  const uint64_t one[kMostWords] = {1};
  int key[2] = {-1, -1};
  uint64_t have[2][kMostWords] = {};
  // Calls f(p0, p1) for the columns of each run of neighbouring blocks in a mask.
  auto forRuns = [&](const uint64_t* mask, auto f) {
    for (int w = 0; w < words; w++)
      for (uint64_t m = mask[w]; m;) {
        const int b0 = __builtin_ctzll(m);
        const uint64_t from = m >> b0;
        const int len = ~from ? __builtin_ctzll(~from) : 64 - b0;
        m = b0 + len >= 64 ? 0 : m & ~(((uint64_t(1) << len) - 1) << b0);
        f((w * 64 + b0) * bw, (int)std::min<int64_t>(n, (int64_t)(w * 64 + b0 + len) * bw));
      }
  };
  auto filterBlocks = [&](const uint32_t* row, const uint64_t* want, uint16_t* out) {
    forRuns(want, [&](int p0, int p1) {
      if (kStep == 16)
        FilterChunks512(row, cols, wide, p0 / 16, (p1 + 15) / 16, out);
      else
        FilterGroupsAvx2<kSignedRounded>(row, cols, p0 / 8, (p1 + 7) / 8, out);
    });
  };
  auto filtered = [&](int row, int other, const uint64_t* want) -> const uint16_t* {
    for (int k = 0; k < 2; k++)
      if (key[k] == row) {
        uint64_t missing[kMostWords], any = 0;
        for (int w = 0; w < words; w++) {
          missing[w] = want[w] & ~have[k][w];
          any |= missing[w];
          have[k][w] |= want[w];
        }
        if (any) filterBlocks(tex + (size_t)row * texW, missing, buf[k].data());
        return buf[k].data();
      }
    int k = key[0] == other ? 1 : 0;  // keep the other row of the pair
    filterBlocks(tex + (size_t)row * texW, want, buf[k].data());
    key[k] = row;
    for (int w = 0; w < words; w++) have[k][w] = want[w];
    return buf[k].data();
  };
  const int whole = n / kStep * kStep;
  for (int r = 0; r < count; r++) {
    const uint64_t* want = blocks ? blocks + (size_t)r * words : one;
    const int ty = rows[r].v >> 8;
    const int ya = PlaceTexel(ty, texH, wrapV), yb = PlaceTexel(ty + 1, texH, wrapV);
    const uint16_t* top = filtered(ya, yb, want);
    const uint16_t* bot = filtered(yb, ya, want);
    const uint32_t fy = (uint32_t)rows[r].v & 255;
    const int32_t weights = (int32_t)((fy << 16) | (256 - fy));
    uint32_t* dst = rows[r].dst;
    forRuns(want, [&](int p0, int p1) {
      const int wholeEnd = std::min(p1, whole);
      if (wholeEnd > p0)
        StoreRows<kStep>::Run(top + (size_t)p0 * 4, bot + (size_t)p0 * 4, weights, dst + p0,
                              (wholeEnd - p0) / kStep, stream);
      StoreSignedPixels(top, bot, fy, dst, std::max(p0, whole), p1);
    });
  }
  if (stream) _mm_sfence();  // the streamed pixels seen before whatever follows the call
}

// ---- the one-pass kernel at the SSE2 level: four pixels a group ----

inline __m128i Div255x8(__m128i x) {
  return _mm_mulhi_epu16(_mm_add_epi16(x, _mm_set1_epi16(128)), _mm_set1_epi16(257));
}

// Four pixels blended by source alpha: BlendBySourceAlpha's arithmetic, lane for lane.
inline __m128i BlendBySourceAlpha4(__m128i s, __m128i d) {
  const __m128i zero = _mm_setzero_si128(), k255 = _mm_set1_epi16(255);
  __m128i slo = _mm_unpacklo_epi8(s, zero), shi = _mm_unpackhi_epi8(s, zero);
  __m128i dlo = _mm_unpacklo_epi8(d, zero), dhi = _mm_unpackhi_epi8(d, zero);
  __m128i alo = _mm_shufflehi_epi16(_mm_shufflelo_epi16(slo, 0xFF), 0xFF);
  __m128i ahi = _mm_shufflehi_epi16(_mm_shufflelo_epi16(shi, 0xFF), 0xFF);
  __m128i rlo = _mm_add_epi16(Div255x8(_mm_mullo_epi16(slo, alo)),
                              Div255x8(_mm_mullo_epi16(dlo, _mm_sub_epi16(k255, alo))));
  __m128i rhi = _mm_add_epi16(Div255x8(_mm_mullo_epi16(shi, ahi)),
                              Div255x8(_mm_mullo_epi16(dhi, _mm_sub_epi16(k255, ahi))));
  return _mm_packus_epi16(rlo, rhi);
}

inline __m128i Modulate4(__m128i t, __m128i colour16) {
  const __m128i zero = _mm_setzero_si128();
  __m128i lo = Div255x8(_mm_mullo_epi16(_mm_unpacklo_epi8(t, zero), colour16));
  __m128i hi = Div255x8(_mm_mullo_epi16(_mm_unpackhi_epi8(t, zero), colour16));
  return _mm_packus_epi16(lo, hi);
}

// Four texels (tinted) over four target pixels; clear groups leave it, opaque ones replace it.
template <bool kTint>
inline void BlendTexels4(__m128i s, __m128i colour16, uint32_t* dst) {
  const __m128i alphaBits = _mm_set1_epi32((int)0xFF000000u);
  if (kTint) s = Modulate4(s, colour16);
  const __m128i a = _mm_and_si128(s, alphaBits);
  if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, _mm_setzero_si128())) == 0xFFFF) return;
  if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, alphaBits)) == 0xFFFF) {
    _mm_storeu_si128((__m128i*)dst, s);
    return;
  }
  _mm_storeu_si128((__m128i*)dst, BlendBySourceAlpha4(s, _mm_loadu_si128((const __m128i*)dst)));
}

// The lanes of SampleBlendInside four at a time (texel x 2^16 in 32-bit lanes, the same checks).
struct Lanes4 {
  __m128i u, v;
};
inline Lanes4 MakeLanes4(int64_t du, int64_t dv) {
  return {_mm_setr_epi32(0, (int32_t)(du >> 24), (int32_t)((2 * du) >> 24), (int32_t)((3 * du) >> 24)),
          _mm_setr_epi32(0, (int32_t)(dv >> 24), (int32_t)((2 * dv) >> 24), (int32_t)((3 * dv) >> 24))};
}
inline void GroupLanes4(const Lanes4& l, int64_t gu, int64_t gv, __m128i* U, __m128i* V) {
  *U = _mm_add_epi32(_mm_set1_epi32((int32_t)(gu >> 24)), l.u);
  *V = _mm_add_epi32(_mm_set1_epi32((int32_t)(gv >> 24)), l.v);
}

// The group step's second half, four pixels a group: plain texels (tinted or not), as TexelBlend.
template <bool kTint>
struct TexelBlend4 {
  const uint32_t* tex;
  __m128i colour16;
  __m128i Fetch(const int32_t* ix) const {
    return _mm_unpacklo_epi64(
        _mm_unpacklo_epi32(_mm_cvtsi32_si128((int)tex[ix[0]]), _mm_cvtsi32_si128((int)tex[ix[1]])),
        _mm_unpacklo_epi32(_mm_cvtsi32_si128((int)tex[ix[2]]), _mm_cvtsi32_si128((int)tex[ix[3]])));
  }
  void Blend(__m128i s, uint32_t* dst) const { BlendTexels4<kTint>(s, colour16, dst); }
};

// The same over the premultiplied copy, as PremultipliedBlend: a = pixels 0, 1 and b = 2, 3.
struct PremultipliedBlend4 {
  const uint64_t* tex;
  struct Pair {
    __m128i a, b;
  };
  Pair Fetch(const int32_t* ix) const {
    auto two = [this](int i, int j) {
      const __m128i t = _mm_loadl_epi64((const __m128i*)(tex + i));
      return _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(t), (const double*)(tex + j)));
    };
    return {two(ix[0], ix[1]), two(ix[2], ix[3])};
  }
  void Blend(Pair s, uint32_t* dst) const {
    // Every group blended, as PremultipliedBlend does.
    const __m128i p = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(s.a), _mm_castsi128_ps(s.b), 0x88));
    const __m128i d = _mm_loadu_si128((const __m128i*)dst), zero = _mm_setzero_si128();
    const __m128i lo = Div255x8(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), _mm_shuffle_epi32(s.a, 0xF5)));
    const __m128i hi = Div255x8(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), _mm_shuffle_epi32(s.b, 0xF5)));
    _mm_storeu_si128((__m128i*)dst, _mm_add_epi8(p, _mm_packus_epi16(lo, hi)));
  }
};

template <class Step>
inline bool SampleBlendGroup4(const Step& st, __m128i rowMul, __m128i U, __m128i V, uint32_t* dst) {
  const __m128i low16 = _mm_set1_epi32(0xFFFF);
  // Both fractions in 16-bit lanes; near a boundary when (f + 4) mod 2^16 < 8 (compared signed,
  // both sides moved by 2^15).
  __m128i f = _mm_add_epi16(_mm_or_si128(_mm_and_si128(U, low16), _mm_slli_epi32(V, 16)), _mm_set1_epi16(4));
  __m128i bad =
      _mm_cmplt_epi16(_mm_xor_si128(f, _mm_set1_epi16((short)0x8000)), _mm_set1_epi16((short)0x8008));
  if (_mm_movemask_epi8(bad)) return false;
  // tx | ty << 16 against 1 | w << 16: tx + ty * w in each lane.
  __m128i idx = _mm_madd_epi16(_mm_or_si128(_mm_srli_epi32(U, 16), _mm_andnot_si128(low16, V)), rowMul);
  alignas(16) int32_t ix[4];
  _mm_store_si128((__m128i*)ix, idx);
  asm volatile("" : : "r"(ix) : "memory");
  st.Blend(st.Fetch(ix), dst);
  return true;
}

// A row inside the texture (see SampleBlendInside), whole groups of four; the last one to three
// pixels are the caller's.
template <class Step>
int SampleBlendInside4(const Step& st, __m128i rowMul, const Lanes4& l1, int64_t u, int64_t v, int64_t du,
                       int64_t dv, int n1, const Lanes4& l2, int64_t u2, int64_t v2, int64_t du2, int64_t dv2,
                       int n2, uint32_t* dst) {
  const int whole = (n1 + n2) & ~3;
  int i = 0;
  __m128i U, V;
  for (; i + 4 <= n1; i += 4, u += 4 * du, v += 4 * dv) {
    GroupLanes4(l1, u, v, &U, &V);
    if (!SampleBlendGroup4(st, rowMul, U, V, dst + i)) return i;
  }
  if (i >= whole) return i;
  const int back = n1 - i;
  u2 -= du2 * back;
  v2 -= dv2 * back;
  if (back > 0) {
    __m128i U2, V2;
    GroupLanes4(l1, u, v, &U, &V);
    GroupLanes4(l2, u2, v2, &U2, &V2);
    const __m128i first = _mm_cmpgt_epi32(_mm_set1_epi32(back), _mm_setr_epi32(0, 1, 2, 3));
    U = _mm_or_si128(_mm_and_si128(first, U), _mm_andnot_si128(first, U2));
    V = _mm_or_si128(_mm_and_si128(first, V), _mm_andnot_si128(first, V2));
    if (!SampleBlendGroup4(st, rowMul, U, V, dst + i)) return i;
    i += 4;
    u2 += 4 * du2;
    v2 += 4 * dv2;
  }
  for (; i < whole; i += 4, u2 += 4 * du2, v2 += 4 * dv2) {
    GroupLanes4(l2, u2, v2, &U, &V);
    if (!SampleBlendGroup4(st, rowMul, U, V, dst + i)) return i;
  }
  return i;
}

// A run that leaves the texture: sampled four at a time as PointSampleRun samples (stopping where
// it stops), then tinted and blended. Returns the pixels done.
template <bool kTint>
int SampleBlendRun4(const uint32_t* tex, int w, int h, int64_t u, int64_t v, int64_t du, int64_t dv,
                    uint32_t guard, __m128i colour16, int n, uint32_t* dst) {
  alignas(16) uint32_t px[4];
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    if (PointSampleSse2(tex, w, h, u + du * i, v + dv * i, du, dv, guard, 4, px) < 4) break;
    BlendTexels4<kTint>(_mm_load_si128((const __m128i*)px), colour16, dst + i);
  }
  return i;
}

template <bool kTint>
void PointSampleBlendSse2(const uint32_t* tex, int w, int h, int64_t du, int64_t dv, int64_t du2, int64_t dv2,
                          uint32_t guard, uint32_t colour, SampleBlendRow* rows, int count,
                          const uint64_t* premul) {
  const __m128i colour16 = _mm_unpacklo_epi8(_mm_set1_epi32((int)colour), _mm_setzero_si128());
  const __m128i rowMul = _mm_set1_epi32(1 | (w << 16));
  const Lanes4 l1 = MakeLanes4(du, dv), l2 = MakeLanes4(du2, dv2);
  auto in = [](int64_t x, int size) { return (x >> 40) >= 0 && (x >> 40) < size; };
  auto runInside = [&](int64_t u, int64_t v, int64_t su, int64_t sv, int n) {
    return n <= 0 || (in(u, w) && in(u + su * (n - 1), w) && in(v, h) && in(v + sv * (n - 1), h));
  };
  for (int r = 0; r < count; r++) {
    SampleBlendRow& row = rows[r];
    const int n1 = row.n, n2 = row.n2;
    if (n1 + n2 <= 0) continue;
    if (runInside(row.u, row.v, du, dv, n1) && runInside(row.u2, row.v2, du2, dv2, n2)) {
      if (!kTint && premul)
        row.done = SampleBlendInside4(PremultipliedBlend4{premul}, rowMul, l1, row.u, row.v, du, dv, n1, l2,
                                      row.u2, row.v2, du2, dv2, n2, row.dst);
      else
        row.done = SampleBlendInside4(TexelBlend4<kTint>{tex, colour16}, rowMul, l1, row.u, row.v, du, dv, n1,
                                      l2, row.u2, row.v2, du2, dv2, n2, row.dst);
      continue;
    }
    // The second plane only after the first ends on a whole group.
    row.done = SampleBlendRun4<kTint>(tex, w, h, row.u, row.v, du, dv, guard, colour16, n1, row.dst);
    if (row.done == n1 && (n1 & 3) == 0)
      row.done +=
          SampleBlendRun4<kTint>(tex, w, h, row.u2, row.v2, du2, dv2, guard, colour16, n2, row.dst + n1);
  }
}

// The pixels of lanes j and 4 + j (see PairOrderHalves) weighed: their texel pairs from base + ix
// (rows `stride` apart), the horizontal and vertical weights of their lanes broadcast within each half.
template <int j>
__attribute__((target("avx2"))) inline __m256i BilerpPair(const uint32_t* base, const int32_t* ix, int stride,
                                                          __m256i wx, __m256i wy, __m256i topBytes,
                                                          __m256i botBytes) {
  const __m256i flip = _mm256_set1_epi32((int)0x80008000u), round = _mm256_set1_epi32(32768 * 256 + 32768);
  const uint32_t* a = base + ix[j];
  const uint32_t* b = base + ix[4 + j];
  const __m128i qa =
      _mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i*)a), _mm_loadl_epi64((const __m128i*)(a + stride)));
  const __m128i qb =
      _mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i*)b), _mm_loadl_epi64((const __m128i*)(b + stride)));
  const __m256i q = _mm256_inserti128_si256(_mm256_castsi128_si256(qa), qb, 1);
  const __m256i hw = _mm256_shuffle_epi32(wx, _MM_SHUFFLE(j, j, j, j)),
                vw = _mm256_shuffle_epi32(wy, _MM_SHUFFLE(j, j, j, j));
  const __m256i top = _mm256_madd_epi16(_mm256_shuffle_epi8(q, topBytes), hw);
  const __m256i bot = _mm256_madd_epi16(_mm256_shuffle_epi8(q, botBytes), hw);
  const __m256i pair = _mm256_xor_si256(_mm256_or_si256(top, _mm256_slli_epi32(bot, 16)), flip);
  return _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(pair, vw), round), 16);
}

// The texels of the pixels of lanes j and 4 + j (t00 t10 t01 t11 each, one pixel a 128-bit half).
template <int j>
__attribute__((target("avx2"), always_inline)) inline __m256i PairQuads(const uint32_t* base,
                                                                        const int32_t* ix, int stride) {
  const uint32_t* a = base + ix[j];
  const uint32_t* b = base + ix[4 + j];
  const __m128i qa =
      _mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i*)a), _mm_loadl_epi64((const __m128i*)(a + stride)));
  const __m128i qb =
      _mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i*)b), _mm_loadl_epi64((const __m128i*)(b + stride)));
  return _mm256_inserti128_si256(_mm256_castsi128_si256(qa), qb, 1);
}

// Two pixels' four texels each, the 16 bytes of quads ia and ib (one pixel a 128-bit half).
__attribute__((target("avx2"), always_inline)) inline __m256i QuadsAt(const uint32_t* base, int32_t ia,
                                                                      int32_t ib) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128((const __m128i*)base + ia)),
                                 _mm_loadu_si128((const __m128i*)base + ib), 1);
}

// The four texels of each pixel of a group that reaches past the texture's edges (t00 t10 t01 t11 a
// pixel, lanes in the kernel's order), wrapped or clamped where they lie outside; pixels past `left`
// from texel 0. The lanes inside read their pairs at inBase + inScale * ix[k] and inStride texels on
// (the texture itself, or its padded copy). ix then holds each lane's place in quads, in units of
// inScale texels.
__attribute__((target("avx2"), noinline)) void EdgeQuads(const uint32_t* tex, int w, int h, bool wrapU,
                                                         bool wrapV, __m256i x0, __m256i y0, int left,
                                                         int32_t* ix, uint32_t* quads, const uint32_t* inBase,
                                                         int inStride, int inScale) {
  alignas(32) int32_t xs[8], ys[8];
  _mm256_store_si256((__m256i*)xs, x0);
  _mm256_store_si256((__m256i*)ys, y0);
  static constexpr int kPixelOfLane[8] = {0, 1, 4, 5, 2, 3, 6, 7};  // see PairOrderHalves
  for (int k = 0; k < 8; k++) {
    uint32_t* q = quads + 4 * k;
    if (kPixelOfLane[k] < left &&
        ((unsigned)xs[k] > (unsigned)(w - 2) || (unsigned)ys[k] > (unsigned)(h - 2))) {
      const int xa = PlaceTexel(xs[k], w, wrapU), xb = PlaceTexel(xs[k] + 1, w, wrapU);
      const uint32_t* ra = tex + (size_t)PlaceTexel(ys[k], h, wrapV) * w;
      const uint32_t* rb = tex + (size_t)PlaceTexel(ys[k] + 1, h, wrapV) * w;
      // Each pair stored as one 64-bit word, as the kernel reads it (two narrower stores read back
      // as one load would wait).
      const uint64_t top = ra[xa] | (uint64_t)ra[xb] << 32, bottom = rb[xa] | (uint64_t)rb[xb] << 32;
      memcpy(q, &top, 8);
      memcpy(q + 2, &bottom, 8);
    } else {
      const uint32_t* a = inBase + (ptrdiff_t)inScale * ix[k];
      memcpy(q, a, 8);
      memcpy(q + 2, a + inStride, 8);
    }
  }
  for (int k = 0; k < 8; k++) ix[k] = 4 * k / inScale;
}

// One bilinear sample with SSE2 (see BilinearRow): texels U >> 8 and the next, rows V >> 8 and the
// next, wrapped or clamped.
__attribute__((always_inline)) inline uint32_t Bilerp1(const uint32_t* tex, int w, int h, bool wrapU,
                                                       bool wrapV, int32_t U, int32_t V) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i flip = _mm_set1_epi16((short)0x8000);
  const __m128i round = _mm_set1_epi32(32768 * 256 + 32768);
  const int x0 = U >> 8, y0 = V >> 8;
  const uint32_t fx = (uint32_t)U & 255, fy = (uint32_t)V & 255;
  // The four texels: top pair in the low half, bottom pair in the high half.
  __m128i q;
  if ((unsigned)x0 < (unsigned)(w - 1) && (unsigned)y0 < (unsigned)(h - 1)) {
    const uint32_t* p = tex + (size_t)y0 * w + x0;
    q = _mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i*)p), _mm_loadl_epi64((const __m128i*)(p + w)));
  } else {
    const int xa = PlaceTexel(x0, w, wrapU), xb = PlaceTexel(x0 + 1, w, wrapU);
    const uint32_t* ra = tex + (size_t)PlaceTexel(y0, h, wrapV) * w;
    const uint32_t* rb = tex + (size_t)PlaceTexel(y0 + 1, h, wrapV) * w;
    q = _mm_setr_epi32((int)ra[xa], (int)ra[xb], (int)rb[xa], (int)rb[xb]);
  }
  // Horizontal: each texel's channels times its weight, the pair's halves added (exact, at most
  // 65280), moved into signed range for the multiply-add.
  const __m128i wx = _mm_unpacklo_epi64(_mm_set1_epi16((short)(256 - fx)), _mm_set1_epi16((short)fx));
  __m128i top = _mm_mullo_epi16(_mm_unpacklo_epi8(q, zero), wx);
  __m128i bot = _mm_mullo_epi16(_mm_unpackhi_epi8(q, zero), wx);
  top = _mm_xor_si128(_mm_add_epi16(top, _mm_srli_si128(top, 8)), flip);
  bot = _mm_xor_si128(_mm_add_epi16(bot, _mm_srli_si128(bot, 8)), flip);
  // Vertical: one multiply-add a channel (the offset of the signed range added back with the
  // rounding, as in the filter rows).
  const __m128i r = _mm_add_epi32(
      _mm_madd_epi16(_mm_unpacklo_epi16(top, bot), _mm_set1_epi32((int)((fy << 16) | (256 - fy)))), round);
  const __m128i px = _mm_packs_epi32(_mm_srli_epi32(r, 16), zero);
  return (uint32_t)_mm_cvtsi128_si32(_mm_packus_epi16(px, zero));
}

// The SSE2 level's one pass over rows (see BilinearBlendRows): each pixel weighed as Bilerp1 weighs
// it from its stepped position, stopping at the first within the guard of a whole one, four at a
// time tinted and blended (BlendTexels4; the row's last one to three pixels through a copy).
template <bool kTint>
void BilinearBlendSse2(const uint32_t* tex, int w, int h, bool wrapU, bool wrapV, int64_t du, int64_t dv,
                       int64_t du2, int64_t dv2, uint32_t guard, uint32_t colour, SampleBlendRow* rows,
                       int count) {
  const __m128i colour16 = _mm_unpacklo_epi8(_mm_set1_epi32((int)colour), _mm_setzero_si128());
  for (int r = 0; r < count; r++) {
    SampleBlendRow& row = rows[r];
    const int n1 = row.n, n = row.n + row.n2;
    uint32_t* dst = row.dst;
    alignas(16) uint32_t px[4];
    int64_t u = row.u, v = row.v, su = du, sv = dv;
    int i = 0, filled = 0;
    for (; i < n; i++) {
      if (i == n1) {
        u = row.u2;
        v = row.v2;
        su = du2;
        sv = dv2;
      }
      if ((uint32_t)u + guard < 2 * guard || (uint32_t)v + guard < 2 * guard) break;
      px[filled++] = Bilerp1(tex, w, h, wrapU, wrapV, (int32_t)(u >> 32), (int32_t)(v >> 32));
      u += su;
      v += sv;
      if (filled == 4) {
        BlendTexels4<kTint>(_mm_load_si128((const __m128i*)px), colour16, dst + i - 3);
        filled = 0;
      }
    }
    if (filled > 0) {
      alignas(16) uint32_t d4[4] = {};
      memcpy(d4, dst + i - filled, (size_t)filled * 4);
      BlendTexels4<kTint>(_mm_load_si128((const __m128i*)px), colour16, d4);
      memcpy(dst + i - filled, d4, (size_t)filled * 4);
    }
    row.done = i;
  }
}

// Bilinear samples of eight pixels a step from stepped positions (see BilinearStepRun). Each pixel's
// four texels are two pairs read as 64-bit loads, two pixels to a register; bytes placed by a shuffle
// beside their partner texel's, so one multiply-add gives a channel's horizontal half (exact, at most
// 65280), and the two halves, moved into signed range, one more for the vertical weighting.
__attribute__((target("avx2"))) int BilinearStepAvx2(const uint32_t* tex, int w, int h, bool wrapU,
                                                     bool wrapV, int64_t u, int64_t v, int64_t du, int64_t dv,
                                                     uint32_t guard, int n, uint32_t* out) {
  Positions8 p = StartPositions(u, v, du, dv);
  const __m256i bias = _mm256_set1_epi32((int)NearBias(guard)), limit = _mm256_set1_epi32(NearLimit(guard));
  const __m256i zero = _mm256_setzero_si256();
  const __m256i xMax = _mm256_set1_epi32(w - 2), yMax = _mm256_set1_epi32(h - 2);
  const __m256i k255 = _mm256_set1_epi32(255), k256 = _mm256_set1_epi32(256);
  // A pixel's texels t00 t10 t01 t11 (bytes 0-15 of its lane): top pair and bottom pair, each channel
  // of the left texel beside the same channel of the right one, as 16-bit values.
  const __m256i topBytes = _mm256_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1, 0, -1, 4,
                                            -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1);
  const __m256i botBytes = _mm256_setr_epi8(8, -1, 12, -1, 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1, 8,
                                            -1, 12, -1, 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1);
  alignas(32) int32_t ix[8];
  alignas(32) uint32_t px[8], quads[32];
  int i = 0;
  for (; i < n; i += 8, NextGroup(p)) {
    const int left = n - i;
    const __m256i U = PairOrderHalves(p.u0, p.u1, true), V = PairOrderHalves(p.v0, p.v1, true);
    const __m256i fu = PairOrderHalves(p.u0, p.u1, false), fv = PairOrderHalves(p.v0, p.v1, false);
    const __m256i x0 = _mm256_srai_epi32(U, 8), y0 = _mm256_srai_epi32(V, 8);
    __m256i bad = _mm256_or_si256(_mm256_cmpgt_epi32(limit, _mm256_add_epi32(fu, bias)),
                                  _mm256_cmpgt_epi32(limit, _mm256_add_epi32(fv, bias)));
    __m256i outside = _mm256_or_si256(_mm256_cmpgt_epi32(x0, xMax), _mm256_cmpgt_epi32(y0, yMax));
    outside =
        _mm256_or_si256(outside, _mm256_or_si256(_mm256_cmpgt_epi32(zero, x0), _mm256_cmpgt_epi32(zero, y0)));
    __m256i idx = _mm256_add_epi32(_mm256_mullo_epi32(y0, _mm256_set1_epi32(w)), x0);
    if (left < 8) {
      // Lanes past the row's end are not checked and read texels 0, 1, w and w + 1.
      const __m256i live = PairOrderLive(left);
      bad = _mm256_and_si256(bad, live);
      outside = _mm256_and_si256(outside, live);
      idx = _mm256_and_si256(idx, live);
    }
    if (!_mm256_testz_si256(bad, bad)) break;
    _mm256_store_si256((__m256i*)ix, idx);
    // A group reaching past the texture's edges takes each pixel's texels wrapped or clamped.
    const bool edge = !_mm256_testz_si256(outside, outside);
    asm volatile("" : : "r"(ix) : "memory");
    if (edge) EdgeQuads(tex, w, h, wrapU, wrapV, x0, y0, left, ix, quads, tex, w, 1);
    // Each pixel's pairs: from the texture (rows w apart), or from the quads (pairs 2 apart).
    const uint32_t* base = edge ? quads : tex;
    const int stride = edge ? 2 : w;
    const __m256i fx = _mm256_and_si256(U, k255), fy = _mm256_and_si256(V, k255);
    const __m256i wx = _mm256_or_si256(_mm256_sub_epi32(k256, fx), _mm256_slli_epi32(fx, 16));
    const __m256i wy = _mm256_or_si256(_mm256_sub_epi32(k256, fy), _mm256_slli_epi32(fy, 16));
    __m256i r[4];
    r[0] = BilerpPair<0>(base, ix, stride, wx, wy, topBytes, botBytes);
    r[1] = BilerpPair<1>(base, ix, stride, wx, wy, topBytes, botBytes);
    r[2] = BilerpPair<2>(base, ix, stride, wx, wy, topBytes, botBytes);
    r[3] = BilerpPair<3>(base, ix, stride, wx, wy, topBytes, botBytes);
    // r[0..3] hold pixels 0|2, 1|3, 4|6, 5|7; the packs leave p0 p1 p4 p5 | p2 p3 p6 p7.
    const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(r[0], r[1]), _mm256_packs_epi32(r[2], r[3]));
    const __m256i inOrder = _mm256_permute4x64_epi64(bytes, _MM_SHUFFLE(3, 1, 2, 0));
    if (left < 8) {
      _mm256_store_si256((__m256i*)px, inOrder);
      CopyFew(out + i, px, left);
      return n;
    }
    _mm256_storeu_si256((__m256i*)(out + i), inOrder);
  }
  return i;
}

// Bilinear samples tinted and blended by source alpha in one pass (see BilinearBlendRows): the
// arithmetic of BilinearStepAvx2 up to the weighted channels, which stay in 16-bit lanes for the tint
// and the blend (those of FilterRowsBlendAvx2). The constants are made once a row list and kept
// (in registers or on the stack) across the groups; left to itself the compiler rebuilds them in
// every group.
struct BilinearBlendConsts {
  __m256i bias, limit, xMin, xMax, yMax, wMul, colour16;
  __m256i k255d, k256d, topBytes, botBytes, flip, round;  // the weighting
  __m256i alphaWords, k255, k128, k257, alphaSpread;      // the tint and the blend
  __m256i pairLane, lane;  // each lane's pixel in the weighting's order, and in order
  // The texels the groups read (tex, or its padded copy: pitch texels a row, rows and columns -1
  // readable, so only groups further outside take EdgeQuads) and the texture itself.
  const uint32_t* base;
  const uint32_t* quadBase;  // or each position's four texels together (16 bytes), or null
  int pitch;
  const uint32_t* tex;
  int w, h;
  bool wrapU, wrapV;
};

__attribute__((target("avx2"))) inline void MakeBilinearBlendConsts(BilinearBlendConsts* k) {
  k->k255d = _mm256_set1_epi32(255);
  k->k256d = _mm256_set1_epi32(256);
  k->topBytes = _mm256_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1, 0, -1, 4, -1, 1, -1,
                                 5, -1, 2, -1, 6, -1, 3, -1, 7, -1);
  k->botBytes = _mm256_setr_epi8(8, -1, 12, -1, 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1, 8, -1, 12, -1,
                                 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1);
  k->flip = _mm256_set1_epi32((int)0x80008000u);
  k->round = _mm256_set1_epi32(32768 * 256 + 32768);
  k->alphaWords = _mm256_set1_epi64x((long long)0x00FF000000000000ull);
  k->k255 = _mm256_set1_epi16(255);
  k->k128 = _mm256_set1_epi16(128);
  k->k257 = _mm256_set1_epi16(257);
  k->alphaSpread = _mm256_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15, 6, 7, 6, 7, 6, 7,
                                    6, 7, 14, 15, 14, 15, 14, 15, 14, 15);
  k->pairLane = _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
  k->lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  asm(""
      : "+x"(k->k255d), "+x"(k->k256d), "+x"(k->topBytes), "+x"(k->botBytes), "+x"(k->flip), "+x"(k->round));
  asm(""
      : "+x"(k->alphaWords), "+x"(k->k255), "+x"(k->k128), "+x"(k->k257), "+x"(k->alphaSpread),
        "+x"(k->pairLane), "+x"(k->lane));
}

// WeighPair with the constants given.
template <int j>
__attribute__((target("avx2"), always_inline)) inline __m256i WeighPairWith(const BilinearBlendConsts& k,
                                                                            __m256i q, __m256i wx,
                                                                            __m256i wy) {
  const __m256i hw = _mm256_shuffle_epi32(wx, _MM_SHUFFLE(j, j, j, j)),
                vw = _mm256_shuffle_epi32(wy, _MM_SHUFFLE(j, j, j, j));
  const __m256i top = _mm256_madd_epi16(_mm256_shuffle_epi8(q, k.topBytes), hw);
  const __m256i bot = _mm256_madd_epi16(_mm256_shuffle_epi8(q, k.botBytes), hw);
  const __m256i pair = _mm256_xor_si256(_mm256_or_si256(top, _mm256_slli_epi32(bot, 16)), k.flip);
  return _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(pair, vw), k.round), 16);
}

// Blend4x16 with the constants given.
__attribute__((target("avx2"), always_inline)) inline __m256i Blend4x16With(const BilinearBlendConsts& k,
                                                                            __m256i s, const uint32_t* dst) {
  const __m256i d = _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i*)dst));
  const __m256i a = _mm256_shuffle_epi8(s, k.alphaSpread);
  const __m256i sa = _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(s, a), k.k128), k.k257);
  const __m256i da = _mm256_mulhi_epu16(
      _mm256_add_epi16(_mm256_mullo_epi16(d, _mm256_sub_epi16(k.k255, a)), k.k128), k.k257);
  return _mm256_add_epi16(sa, da);
}

// One group of eight pixels at positions p (pixels 0-3 in u0/v0, 4-7 in u1/v1) over dst; kShort:
// the row's short last group, `left` pixels. False when one of them is within the guard of a whole
// position (the caller's exact sums).
template <bool kTint, bool kShort>
__attribute__((target("avx2"), always_inline)) inline bool BilinearBlendGroup(const BilinearBlendConsts& k,
                                                                              const Positions8& p, int left,
                                                                              uint32_t* dst) {
  const __m256i U = PairOrderHalves(p.u0, p.u1, true), V = PairOrderHalves(p.v0, p.v1, true);
  const __m256i fu = PairOrderHalves(p.u0, p.u1, false), fv = PairOrderHalves(p.v0, p.v1, false);
  const __m256i x0 = _mm256_srai_epi32(U, 8), y0 = _mm256_srai_epi32(V, 8);
  __m256i bad = _mm256_or_si256(_mm256_cmpgt_epi32(k.limit, _mm256_add_epi32(fu, k.bias)),
                                _mm256_cmpgt_epi32(k.limit, _mm256_add_epi32(fv, k.bias)));
  __m256i outside = _mm256_or_si256(_mm256_cmpgt_epi32(x0, k.xMax), _mm256_cmpgt_epi32(y0, k.yMax));
  outside = _mm256_or_si256(outside,
                            _mm256_or_si256(_mm256_cmpgt_epi32(k.xMin, x0), _mm256_cmpgt_epi32(k.xMin, y0)));
  __m256i idx = _mm256_add_epi32(_mm256_mullo_epi32(y0, k.wMul), x0);
  if (kShort) {
    // Lanes past the row's end are not checked and read texels 0, 1, w and w + 1.
    const __m256i live = _mm256_cmpgt_epi32(_mm256_set1_epi32(left), k.pairLane);
    bad = _mm256_and_si256(bad, live);
    outside = _mm256_and_si256(outside, live);
    idx = _mm256_and_si256(idx, live);
  }
  if (!_mm256_testz_si256(bad, bad)) return false;
  alignas(32) int32_t ix[8];
  alignas(32) uint32_t quads[32];
  _mm256_store_si256((__m256i*)ix, idx);
  const bool edge = !_mm256_testz_si256(outside, outside);
  asm volatile("" : : "r"(ix) : "memory");
  if (edge) {
    if (k.quadBase)
      EdgeQuads(k.tex, k.w, k.h, k.wrapU, k.wrapV, x0, y0, kShort ? left : 8, ix, quads, k.quadBase, 2, 4);
    else
      EdgeQuads(k.tex, k.w, k.h, k.wrapU, k.wrapV, x0, y0, kShort ? left : 8, ix, quads, k.base, k.pitch, 1);
  }
  __m256i q0, q1, q2, q3;
  if (k.quadBase) {
    // One 16-byte load a pixel.
    const uint32_t* base = edge ? quads : k.quadBase;
    q0 = QuadsAt(base, ix[0], ix[4]);
    q1 = QuadsAt(base, ix[1], ix[5]);
    q2 = QuadsAt(base, ix[2], ix[6]);
    q3 = QuadsAt(base, ix[3], ix[7]);
  } else {
    const uint32_t* base = edge ? quads : k.base;
    const int stride = edge ? 2 : k.pitch;
    q0 = PairQuads<0>(base, ix, stride);
    q1 = PairQuads<1>(base, ix, stride);
    q2 = PairQuads<2>(base, ix, stride);
    q3 = PairQuads<3>(base, ix, stride);
  }
  // Every texel clear (lanes past a short group's end included): the weighted alpha is 0 and the
  // target stays as it is, so the weighting is skipped.
  if (_mm256_testz_si256(_mm256_or_si256(_mm256_or_si256(q0, q1), _mm256_or_si256(q2, q3)),
                         _mm256_set1_epi32((int)0xFF000000u)))
    return true;
  const __m256i fx = _mm256_and_si256(U, k.k255d), fy = _mm256_and_si256(V, k.k255d);
  const __m256i wx = _mm256_or_si256(_mm256_sub_epi32(k.k256d, fx), _mm256_slli_epi32(fx, 16));
  const __m256i wy = _mm256_or_si256(_mm256_sub_epi32(k.k256d, fy), _mm256_slli_epi32(fy, 16));
  __m256i r[4];
  r[0] = WeighPairWith<0>(k, q0, wx, wy);
  r[1] = WeighPairWith<1>(k, q1, wx, wy);
  r[2] = WeighPairWith<2>(k, q2, wx, wy);
  r[3] = WeighPairWith<3>(k, q3, wx, wy);
  // r[0..3] hold pixels 0|2, 1|3, 4|6, 5|7 (32-bit channels); the packs leave them in order as the
  // filter rows keep them (p0 p1 | p2 p3, p4 p5 | p6 p7).
  __m256i s0 = _mm256_packs_epi32(r[0], r[1]);
  __m256i s1 = _mm256_packs_epi32(r[2], r[3]);
  if (kTint) {
    s0 = _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(s0, k.colour16), k.k128), k.k257);
    s1 = _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(s1, k.colour16), k.k128), k.k257);
  }
  if (kShort) {
    // The target read by a masked load and written back for its pixels only.
    alignas(32) uint32_t d8[8];
    const __m256i live = _mm256_cmpgt_epi32(_mm256_set1_epi32(left), k.lane);
    _mm256_store_si256((__m256i*)d8, _mm256_maskload_epi32((const int*)dst, live));
    const __m256i b0 = Blend4x16With(k, s0, d8), b1 = Blend4x16With(k, s1, d8 + 4);
    _mm256_store_si256((__m256i*)d8,
                       _mm256_permute4x64_epi64(_mm256_packus_epi16(b0, b1), _MM_SHUFFLE(3, 1, 2, 0)));
    CopyFew(dst, d8, left);
    return true;
  }
  // Alpha tested in the 16-bit channels (at most 255): all 0 leaves the target, all 255 replaces it.
  if (_mm256_testz_si256(_mm256_or_si256(s0, s1), k.alphaWords)) return true;
  if (_mm256_testc_si256(_mm256_and_si256(s0, s1), k.alphaWords)) {
    _mm256_storeu_si256((__m256i*)dst,
                        _mm256_permute4x64_epi64(_mm256_packus_epi16(s0, s1), _MM_SHUFFLE(3, 1, 2, 0)));
    return true;
  }
  const __m256i b0 = Blend4x16With(k, s0, dst), b1 = Blend4x16With(k, s1, dst + 4);
  _mm256_storeu_si256((__m256i*)dst,
                      _mm256_permute4x64_epi64(_mm256_packus_epi16(b0, b1), _MM_SHUFFLE(3, 1, 2, 0)));
  return true;
}

// A group whose pixels may end the row: whole or short.
template <bool kTint>
__attribute__((target("avx2"), always_inline)) inline bool BilinearBlendAny(const BilinearBlendConsts& k,
                                                                            const Positions8& p, int left,
                                                                            uint32_t* dst) {
  return left >= 8 ? BilinearBlendGroup<kTint, false>(k, p, 8, dst)
                   : BilinearBlendGroup<kTint, true>(k, p, left, dst);
}

// The constants of BilinearBlendAvx2 and BilinearBlend512 for one row list.
__attribute__((target("avx2"))) inline void SetUpBilinearBlend(BilinearBlendConsts* kp, const uint32_t* tex,
                                                               int w, int h, bool wrapU, bool wrapV,
                                                               uint32_t guard, uint32_t colour,
                                                               const uint32_t* padded, const uint32_t* quads,
                                                               int pitch) {
  BilinearBlendConsts& k = *kp;
  k.bias = _mm256_set1_epi32((int)NearBias(guard));
  k.limit = _mm256_set1_epi32(NearLimit(guard));
  // A pixel's texels x0, x0 + 1 and rows y0, y0 + 1: inside the texture for x0 in [0, w - 2], inside
  // the padded copy for x0 in [-kBorder, w - 2 + kBorder].
  const bool copy = padded || quads;
  const int border = copy ? PaddedTexels::kBorder : 0;
  k.xMin = _mm256_set1_epi32(-border);
  k.xMax = _mm256_set1_epi32(w - 2 + border);
  k.yMax = _mm256_set1_epi32(h - 2 + border);
  k.base = padded ? padded : tex;
  k.quadBase = quads;
  k.pitch = copy ? pitch : w;  // pitch: the padded copy's
  k.tex = tex;
  k.wMul = _mm256_set1_epi32(k.pitch);
  k.colour16 = _mm256_unpacklo_epi8(_mm256_set1_epi32((int)colour), _mm256_setzero_si256());
  k.w = w;
  k.h = h;
  k.wrapU = wrapU;
  k.wrapV = wrapV;
  MakeBilinearBlendConsts(&k);
}

// Rows of one primitive over one plane or two (see SampleBlendRow); each row's `done` set to the
// pixels drawn before the first group the kernel leaves to the exact sums. Whole groups take the
// loops; a row's short last group is its own step.
template <bool kTint>
__attribute__((target("avx2"))) int BilinearBlendAvx2(const uint32_t* tex, int w, int h, bool wrapU,
                                                      bool wrapV, int64_t du, int64_t dv, int64_t du2,
                                                      int64_t dv2, uint32_t guard, uint32_t colour,
                                                      SampleBlendRow* rows, int count, const uint32_t* padded,
                                                      const uint32_t* quads, int pitch) {
  BilinearBlendConsts k;
  SetUpBilinearBlend(&k, tex, w, h, wrapU, wrapV, guard, colour, padded, quads, pitch);
  const Lanes l1 = MakeLanes(du, dv), l2 = MakeLanes(du2, dv2);
  int unfinished = 0;
  for (int r = 0; r < count; r++) {
    SampleBlendRow& row = rows[r];
    const int n1 = row.n, n = row.n + row.n2;
    uint32_t* dst = row.dst;
    int i = 0;
    Positions8 p = At(l1, row.u, row.v);
    for (; i + 8 <= n1; i += 8, NextGroup(p))
      if (!BilinearBlendGroup<kTint, false>(k, p, 8, dst + i)) goto stop;
    if (i < n) {
      // The second plane from the group's first pixel (before its own first when the group starts
      // on the first plane); the group across the change takes each lane from its own plane.
      const int back = n1 - i;
      Positions8 q = At(l2, row.u2 - du2 * back, row.v2 - dv2 * back);
      if (back > 0) {
        const Positions8 m = FirstLanesFrom(p, q, back);
        if (!BilinearBlendAny<kTint>(k, m, n - i, dst + i)) goto stop;
        i += 8;
        NextGroup(q);
      }
      for (; i + 8 <= n; i += 8, NextGroup(q))
        if (!BilinearBlendGroup<kTint, false>(k, q, 8, dst + i)) goto stop;
      if (i < n) {
        if (!BilinearBlendGroup<kTint, true>(k, q, n - i, dst + i)) goto stop;
        i = n;
      }
    }
  stop:
    row.done = std::min(i, n);
    unfinished += row.done < n;
  }
  return unfinished;
}

// GCC 12's 512-bit headers start some operations from an "undefined" register it then reports as
// used uninitialized.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// BilinearBlendAvx2 sixteen pixels a step with AVX-512BW, for rows read from the quads copy. Lanes
// hold the pixels in order; each 128-bit lane of the weighting's registers holds pixel j, 4 + j,
// 8 + j or 12 + j, so within a lane the weights are picked as the 256-bit form picks them, the packs
// leave pixels 4q, 4q + 1 | 4q + 2, 4q + 3 in lane q, which is how the target's bytes widen, and
// the blend's pack puts them back in order. A group with a pixel outside the copy or near a whole
// position goes as two groups of eight (those take the edge fetches, or stop); a row's last eight
// pixels or fewer too.
struct BilinearBlend512Consts {
  __m512i bias, limit, xMin, xMax, yMax, wMul, colour16;
  __m512i k255d, k256d, topBytes, botBytes, flip, round;
  __m512i alphaWords, k255, k128, k257, alphaSpread, highHalves, lowHalves;
};

// a in the low half, b in the high one.
__attribute__((target("avx2,avx512f,avx512bw"), always_inline)) inline __m512i Join512(__m256i a, __m256i b) {
  return _mm512_inserti64x4(_mm512_castsi256_si512(a), b, 1);
}

__attribute__((target("avx2,avx512f,avx512bw"))) inline void MakeBilinearBlend512Consts(
    const BilinearBlendConsts& k, BilinearBlend512Consts* z) {
  z->bias = Join512(k.bias, k.bias);
  z->limit = Join512(k.limit, k.limit);
  z->xMin = Join512(k.xMin, k.xMin);
  z->xMax = Join512(k.xMax, k.xMax);
  z->yMax = Join512(k.yMax, k.yMax);
  z->wMul = Join512(k.wMul, k.wMul);
  z->colour16 = Join512(k.colour16, k.colour16);
  z->k255d = Join512(k.k255d, k.k255d);
  z->k256d = Join512(k.k256d, k.k256d);
  z->topBytes = Join512(k.topBytes, k.topBytes);
  z->botBytes = Join512(k.botBytes, k.botBytes);
  z->flip = Join512(k.flip, k.flip);
  z->round = Join512(k.round, k.round);
  z->alphaWords = Join512(k.alphaWords, k.alphaWords);
  z->k255 = Join512(k.k255, k.k255);
  z->k128 = Join512(k.k128, k.k128);
  z->k257 = Join512(k.k257, k.k257);
  z->alphaSpread = Join512(k.alphaSpread, k.alphaSpread);
  // The high and the low 32-bit halves of sixteen 64-bit positions, eight in each source.
  z->highHalves = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
  z->lowHalves = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
}

// WeighPairWith on four pixels, one a 128-bit lane.
template <int j>
__attribute__((target("avx2,avx512f,avx512bw"), always_inline)) inline __m512i WeighQuads512(
    const BilinearBlend512Consts& z, __m512i q, __m512i wx, __m512i wy) {
  const __m512i hw = _mm512_shuffle_epi32(wx, (_MM_PERM_ENUM)_MM_SHUFFLE(j, j, j, j));
  const __m512i vw = _mm512_shuffle_epi32(wy, (_MM_PERM_ENUM)_MM_SHUFFLE(j, j, j, j));
  const __m512i top = _mm512_madd_epi16(_mm512_shuffle_epi8(q, z.topBytes), hw);
  const __m512i bot = _mm512_madd_epi16(_mm512_shuffle_epi8(q, z.botBytes), hw);
  const __m512i pair = _mm512_xor_si512(_mm512_or_si512(top, _mm512_slli_epi32(bot, 16)), z.flip);
  return _mm512_srli_epi32(_mm512_add_epi32(_mm512_madd_epi16(pair, vw), z.round), 16);
}

// Blend4x16With on 512-bit registers: s and d four pixels' 16-bit channels a 256-bit half.
__attribute__((target("avx2,avx512f,avx512bw"), always_inline)) inline __m512i BlendWords512(
    const BilinearBlend512Consts& z, __m512i s, __m512i d) {
  const __m512i a = _mm512_shuffle_epi8(s, z.alphaSpread);
  const __m512i sa = _mm512_mulhi_epu16(_mm512_add_epi16(_mm512_mullo_epi16(s, a), z.k128), z.k257);
  const __m512i da = _mm512_mulhi_epu16(
      _mm512_add_epi16(_mm512_mullo_epi16(d, _mm512_sub_epi16(z.k255, a)), z.k128), z.k257);
  return _mm512_add_epi16(sa, da);
}

// Sixteen pixels as two groups of eight (the second `left` - 8 long): how many were drawn before
// the group that stopped, or `left`.
template <bool kTint>
__attribute__((target("avx2"), noinline)) int BilinearBlendEights(const BilinearBlendConsts& k,
                                                                  const Positions8& lo, const Positions8& hi,
                                                                  int left, uint32_t* dst) {
  if (!BilinearBlendGroup<kTint, false>(k, lo, 8, dst)) return 0;
  if (!BilinearBlendAny<kTint>(k, hi, left - 8, dst + 8)) return 8;
  return left;
}

// One group of sixteen pixels, lo the positions of its first eight and hi of the rest; kShort:
// the row's last `left` pixels, 9 to 15 (those past it are not checked, read quad 0 and are not
// written). False: a pixel is outside the copy or near a whole position, nothing was drawn and the
// group goes as two groups of eight (made from the positions again, so those of the drawn groups
// stay in registers). kHalf: a short row's only group, 1 to 8 pixels, all at lo (hi unread): masked
// as a short group is, where the 256-bit form's short group stores its pixels by count in steps
// that branch differently from row to row. kTwoRows: two short rows' only groups together, `left`
// pixels at lo over dst and left2 (1 to 8 each) at hi over dst2, as one group's two halves: a row
// cut to a thin shape's few pixels costs half a group.
template <bool kTint, bool kShort, bool kHalf = false, bool kTwoRows = false>
__attribute__((target("avx2,avx512f,avx512bw"), always_inline)) inline bool BilinearBlendGroup16(
    const BilinearBlendConsts& k, const BilinearBlend512Consts& z, const Positions8& lo, const Positions8& hi,
    int left, uint32_t* dst, int left2 = 0, uint32_t* dst2 = nullptr) {
  static_assert(kShort || !(kHalf || kTwoRows), "half a group is short, and so are two rows'");
  const __m512i u0 = Join512(lo.u0, lo.u1), u1 = kHalf ? u0 : Join512(hi.u0, hi.u1);
  const __m512i v0 = Join512(lo.v0, lo.v1), v1 = kHalf ? v0 : Join512(hi.v0, hi.v1);
  const __m512i U = _mm512_permutex2var_epi32(u0, z.highHalves, u1),
                V = _mm512_permutex2var_epi32(v0, z.highHalves, v1);
  const __m512i fu = _mm512_permutex2var_epi32(u0, z.lowHalves, u1),
                fv = _mm512_permutex2var_epi32(v0, z.lowHalves, v1);
  const __m512i x0 = _mm512_srai_epi32(U, 8), y0 = _mm512_srai_epi32(V, 8);
  const __mmask16 first = (__mmask16)((1u << left) - 1), second = (__mmask16)((1u << left2) - 1);
  const __mmask16 live = kTwoRows ? (__mmask16)(first | second << 8) : kShort ? first : (__mmask16)0xFFFF;
  const __mmask16 bad = _mm512_cmpgt_epi32_mask(z.limit, _mm512_add_epi32(fu, z.bias)) |
                        _mm512_cmpgt_epi32_mask(z.limit, _mm512_add_epi32(fv, z.bias));
  const __mmask16 outside = _mm512_cmpgt_epi32_mask(x0, z.xMax) | _mm512_cmpgt_epi32_mask(y0, z.yMax) |
                            _mm512_cmpgt_epi32_mask(z.xMin, x0) | _mm512_cmpgt_epi32_mask(z.xMin, y0);
  if ((bad | outside) & live) return false;
  alignas(64) int32_t ix[16];
  // Stored as two 256-bit halves: the scalar loads that read them back wait for a 512-bit store.
  const __m512i idx = _mm512_maskz_add_epi32(live, _mm512_mullo_epi32(y0, z.wMul), x0);
  _mm256_store_si256((__m256i*)ix, _mm512_castsi512_si256(idx));
  _mm256_store_si256((__m256i*)(ix + 8), _mm512_extracti64x4_epi64(idx, 1));
  asm volatile("" : : "r"(ix) : "memory");
  __m512i q[4];
  if (kHalf) {  // pixels 8 to 15 clear
    for (int j = 0; j < 4; j++) q[j] = _mm512_zextsi256_si512(QuadsAt(k.quadBase, ix[j], ix[4 + j]));
  } else {
    q[0] = Join512(QuadsAt(k.quadBase, ix[0], ix[4]), QuadsAt(k.quadBase, ix[8], ix[12]));
    q[1] = Join512(QuadsAt(k.quadBase, ix[1], ix[5]), QuadsAt(k.quadBase, ix[9], ix[13]));
    q[2] = Join512(QuadsAt(k.quadBase, ix[2], ix[6]), QuadsAt(k.quadBase, ix[10], ix[14]));
    q[3] = Join512(QuadsAt(k.quadBase, ix[3], ix[7]), QuadsAt(k.quadBase, ix[11], ix[15]));
  }
  // Every texel clear: the target stays as it is.
  const __m512i any = _mm512_or_si512(_mm512_or_si512(q[0], q[1]), _mm512_or_si512(q[2], q[3]));
  if (!_mm512_test_epi32_mask(any, _mm512_set1_epi32((int)0xFF000000u))) return true;
  const __m512i fx = _mm512_and_si512(U, z.k255d), fy = _mm512_and_si512(V, z.k255d);
  const __m512i wx = _mm512_or_si512(_mm512_sub_epi32(z.k256d, fx), _mm512_slli_epi32(fx, 16));
  const __m512i wy = _mm512_or_si512(_mm512_sub_epi32(z.k256d, fy), _mm512_slli_epi32(fy, 16));
  __m512i s0 = _mm512_packs_epi32(WeighQuads512<0>(z, q[0], wx, wy), WeighQuads512<1>(z, q[1], wx, wy));
  __m512i s1 = _mm512_packs_epi32(WeighQuads512<2>(z, q[2], wx, wy), WeighQuads512<3>(z, q[3], wx, wy));
  if (kTint) {
    s0 = _mm512_mulhi_epu16(_mm512_add_epi16(_mm512_mullo_epi16(s0, z.colour16), z.k128), z.k257);
    s1 = _mm512_mulhi_epu16(_mm512_add_epi16(_mm512_mullo_epi16(s1, z.colour16), z.k128), z.k257);
  }
  if (!kShort) {
    // Alpha tested in the 16-bit channels: all 0 leaves the target, all 255 replaces it.
    if (!_mm512_test_epi64_mask(_mm512_or_si512(s0, s1), z.alphaWords)) return true;
    if (_mm512_cmpeq_epi64_mask(_mm512_and_si512(_mm512_and_si512(s0, s1), z.alphaWords), z.alphaWords) ==
        0xFF) {
      _mm512_storeu_si512((void*)dst, _mm512_packus_epi16(s0, s1));
      return true;
    }
  }
  const __m512i zero = _mm512_setzero_si512();
  const __m512i d =
      kTwoRows ? _mm512_inserti64x4(_mm512_maskz_loadu_epi32(first, dst),
                                    _mm512_castsi512_si256(_mm512_maskz_loadu_epi32(second, dst2)), 1)
               : _mm512_maskz_loadu_epi32(live, dst);
  const __m512i b0 = BlendWords512(z, s0, _mm512_unpacklo_epi8(d, zero));
  const __m512i b1 = BlendWords512(z, s1, _mm512_unpackhi_epi8(d, zero));
  const __m512i out = _mm512_packus_epi16(b0, b1);
  if (kTwoRows) {
    _mm512_mask_storeu_epi32(dst, first, out);
    _mm512_mask_storeu_epi32(dst2, second, _mm512_zextsi256_si512(_mm512_extracti64x4_epi64(out, 1)));
    return true;
  }
  _mm512_mask_storeu_epi32(dst, live, out);
  return true;
}

template <bool kTint>
__attribute__((target("avx2,avx512f,avx512bw"))) int BilinearBlend512(const uint32_t* tex, int w, int h,
                                                                      bool wrapU, bool wrapV, int64_t du,
                                                                      int64_t dv, int64_t du2, int64_t dv2,
                                                                      uint32_t guard, uint32_t colour,
                                                                      SampleBlendRow* rows, int count,
                                                                      const uint32_t* quads, int pitch) {
  BilinearBlendConsts k;
  SetUpBilinearBlend(&k, tex, w, h, wrapU, wrapV, guard, colour, nullptr, quads, pitch);
  BilinearBlend512Consts z;
  MakeBilinearBlend512Consts(k, &z);
  const Lanes l1 = MakeLanes(du, dv), l2 = MakeLanes(du2, dv2);
  int unfinished = 0;
  // The positions of a row's eight pixels from `at`: those of the first plane, then of the second
  // (stepped from its first pixel, as the 256-bit form steps them).
  auto rowGroupAt = [&](const SampleBlendRow& row, int at) __attribute__((target("avx2"), always_inline)) {
    if (at + 8 <= row.n) return At(l1, row.u + du * at, row.v + dv * at);
    const int back = row.n - at;
    const Positions8 q = At(l2, row.u2 - du2 * back, row.v2 - dv2 * back);
    return back > 0 ? FirstLanesFrom(At(l1, row.u + du * at, row.v + dv * at), q, back) : q;
  };
  for (int r = 0; r < count; r++) {
    SampleBlendRow& row = rows[r];
    const int n = row.n + row.n2;
    if (n <= 8 && r + 1 < count) {  // with the next row when both are that short
      SampleBlendRow& next = rows[r + 1];
      const int n2 = next.n + next.n2;
      if (n2 <= 8 && BilinearBlendGroup16<kTint, true, false, true>(
                         k, z, rowGroupAt(row, 0), rowGroupAt(next, 0), n, row.dst, n2, next.dst)) {
        row.done = n;
        next.done = n2;
        r++;
        continue;
      }
    }
    auto groupAt = [&](int at) __attribute__((target("avx2"), always_inline)) { return rowGroupAt(row, at); };
    int i = 0;
    while (i < n) {
      const int left = n - i;
      if (left <= 8) {
        const Positions8 p = groupAt(i);
        if (BilinearBlendGroup16<kTint, true, true>(k, z, p, p, left, row.dst + i) ||
            BilinearBlendAny<kTint>(k, p, left, row.dst + i))
          i = n;
        break;
      }
      const bool drawn =
          left >= 16 ? BilinearBlendGroup16<kTint, false>(k, z, groupAt(i), groupAt(i + 8), 16, row.dst + i)
                     : BilinearBlendGroup16<kTint, true>(k, z, groupAt(i), groupAt(i + 8), left, row.dst + i);
      if (!drawn) {
        const int done =
            BilinearBlendEights<kTint>(k, groupAt(i), groupAt(i + 8), std::min(left, 16), row.dst + i);
        i += done;
        if (done < std::min(left, 16)) break;
        continue;
      }
      i += 16;
    }
    row.done = std::min(i, n);
    unfinished += row.done < n;
  }
  return unfinished;
}
#pragma GCC diagnostic pop

}  // namespace
#endif

int PointSampleRun(const uint32_t* tex, int w, int h, int64_t u, int64_t v, int64_t du, int64_t dv,
                   uint32_t guard, int n, uint32_t* out) {
#if KQ_D3D9_SSE2
  // Texel indices are formed in 32-bit lanes (16-bit halves for SSE2).
  if (w <= 0 || h <= 0 || w >= 32768 || h >= 32768 || n <= 0) return 0;
  int level = SimdLevel();
  if (level >= 2) return PointSampleAvx2(tex, w, h, u, v, du, dv, guard, n, out);
  if (level == 1) return PointSampleSse2(tex, w, h, u, v, du, dv, guard, n, out);
#else
  (void)tex;
  (void)w;
  (void)h;
  (void)u;
  (void)v;
  (void)du;
  (void)dv;
  (void)guard;
  (void)n;
  (void)out;
#endif
  return 0;
}

void FilterRowH(const uint32_t* row, const int32_t* x0, const int32_t* x1, const uint16_t* w,
                const uint32_t* f, int n, uint16_t* out) {
  int i = 0;
#if KQ_D3D9_SSE2
  if (SimdLevel() >= 2) i = FilterRowHAvx2(row, x0, x1, w, n, out);
  if (SimdLevel() >= 1)
    for (; i + 2 <= n; i += 2) _mm_storeu_si128((__m128i*)(out + (size_t)i * 4), FilterH2(row, x0, x1, w, i));
#else
  (void)w;
#endif
  for (; i < n; i++) {
    uint32_t t0 = row[x0[i]], t1 = row[x1[i]], g = 256 - f[i];
    for (int ch = 0; ch < 4; ch++)
      out[(size_t)i * 4 + ch] = (uint16_t)(((t0 >> (8 * ch)) & 0xFF) * g + ((t1 >> (8 * ch)) & 0xFF) * f[i]);
  }
}

void FilterRowV(const uint16_t* top, const uint16_t* bottom, uint32_t fy, int n, uint32_t* out) {
  int i = 0;
#if KQ_D3D9_SSE2
  int level = SimdLevel();
  if (level >= 2) i = FilterRowVAvx2(top, bottom, fy, n, out);
  if (level >= 1) {
    const __m128i gy = _mm_set1_epi16((short)(256 - fy)), fyv = _mm_set1_epi16((short)fy);
    for (; i + 2 <= n; i += 2) {
      __m128i t = _mm_loadu_si128((const __m128i*)(top + (size_t)i * 4));
      __m128i b = _mm_loadu_si128((const __m128i*)(bottom + (size_t)i * 4));
      _mm_storel_epi64((__m128i*)(out + i), FilterV2(t, b, gy, fyv));
    }
  }
#endif
  for (; i < n; i++) {
    uint32_t px = 0;
    for (int ch = 0; ch < 4; ch++) {
      uint32_t t = top[(size_t)i * 4 + ch], b = bottom[(size_t)i * 4 + ch];
      px |= ((t * (256 - fy) + b * fy + 32768) >> 16) << (8 * ch);
    }
    out[i] = px;
  }
}

void FilterColumns::Make(const int32_t* U, int count, int width, bool wrap) {
  n = count;
  texW = width;
  x0.resize((size_t)n);
  x1.resize((size_t)n);
  f.resize((size_t)n);
  w.resize((size_t)n * 8);
  for (int i = 0; i < n; i++) {
    int t = U[i] >> 8;
    f[(size_t)i] = (uint32_t)U[i] & 255;
    x0[(size_t)i] = PlaceTexel(t, width, wrap);
    x1[(size_t)i] = PlaceTexel(t + 1, width, wrap);
    for (int k = 0; k < 4; k++) {
      w[(size_t)i * 8 + k] = (uint16_t)(256 - f[(size_t)i]);
      w[(size_t)i * 8 + 4 + k] = (uint16_t)f[(size_t)i];
    }
  }
  const int groups = Groups();
  run.resize((size_t)groups);
  eight.resize((size_t)groups * 8);
  lanes.resize((size_t)groups * 16);
  lanesB.resize((size_t)groups * 16);
  fromB.resize((size_t)groups * 16);
  gw.resize((size_t)groups * 64);
  // The pixel in each lane of the kernel's texel registers.
  static constexpr int kPixel[8] = {0, 1, 4, 5, 2, 3, 6, 7};
  for (int g = 0; g < groups; g++) {
    const int p = 8 * g, count8 = std::min(8, n - p);
    // The texels before wrapping or clamping: t .. t + 1 of each pixel.
    int lo = U[p] >> 8, hi = lo;
    for (int k = 0; k < count8; k++) {
      lo = std::min(lo, U[p + k] >> 8);
      hi = std::max(hi, (U[p + k] >> 8) + 1);
    }
    if (hi - lo > 15) {
      run[(size_t)g] = -3;
      continue;
    }
    // The columns of the left and right texels in the kernel's lanes (lanes past the last pixel
    // repeat it), and their span.
    int col[16], cmin = width, cmax = -1;
    for (int k = 0; k < 8; k++) {
      const int q = p + std::min(kPixel[k], count8 - 1);
      col[k] = x0[(size_t)q];
      col[8 + k] = x1[(size_t)q];
    }
    for (int k = 0; k < 16; k++) {
      cmin = std::min(cmin, col[k]);
      cmax = std::max(cmax, col[k]);
    }
    bool ends = width >= 8;  // every column among the row's first eight or last eight
    for (int k = 0; k < 16; k++) ends = ends && (col[k] < 8 || col[k] >= width - 8);
    if (hi - lo > 7) {
      // Minified (up to two texels a pixel): two loads of eight (moved left at the row's end), each
      // lane from one of them; else texel by texel.
      if (width < 16 || cmax - cmin > 15) {
        run[(size_t)g] = -3;
        continue;
      }
      const int start = std::min(cmin, width - 16);
      run[(size_t)g] = -4;
      eight[(size_t)g * 8] = start;
      for (int k = 0; k < 16; k++) lanes[(size_t)g * 16 + k] = col[k] - start;
    } else if (width >= 8 && cmax - cmin <= 7) {
      // One load of eight (moved left at the row's end).
      const int start = std::min(cmin, width - 8);
      run[(size_t)g] = start;
      for (int k = 0; k < 16; k++) lanes[(size_t)g * 16 + k] = col[k] - start;
    } else if (ends) {
      // Across a wrap: the row's first eight and last eight, each lane from one of them.
      run[(size_t)g] = -1;
      for (int k = 0; k < 16; k++) {
        const bool last = col[k] >= 8;
        lanes[(size_t)g * 16 + k] = last ? 0 : col[k];
        lanesB[(size_t)g * 16 + k] = last ? col[k] - (width - 8) : 0;
        fromB[(size_t)g * 16 + k] = last ? -1 : 0;
      }
    } else {
      // The eight texels from lo fetched one by one.
      run[(size_t)g] = -2;
      for (int k = 0; k < 8; k++) eight[(size_t)g * 8 + k] = PlaceTexel(lo + k, width, wrap);
      for (int k = 0; k < 8; k++) {
        const int t = U[p + std::min(kPixel[k], count8 - 1)] >> 8;
        lanes[(size_t)g * 16 + k] = t - lo;
        lanes[(size_t)g * 16 + 8 + k] = t + 1 - lo;
      }
    }
    for (int j = 0; j < 8; j++) {
      const uint32_t fj = f[(size_t)(p + std::min(j, count8 - 1))];
      uint16_t* at = gw.data() + (size_t)g * 64 + (j < 4 ? 0 : 32) + (j % 4) * 4;
      for (int ch = 0; ch < 4; ch++) {
        at[ch] = (uint16_t)(256 - fj);
        at[16 + ch] = (uint16_t)fj;
      }
    }
  }
}

void FilterRowHGroups(const uint32_t* row, const FilterColumns& cols, int g0, int g1, uint16_t* out) {
  if (g0 >= g1) return;
#if KQ_D3D9_SSE2
  if (SimdLevel() >= 2) return FilterGroupsAvx2(row, cols, g0, g1, out);
#endif
  const int p = 8 * g0, count = std::min(cols.n, 8 * g1) - p;
  FilterRowH(row, cols.x0.data() + p, cols.x1.data() + p, cols.w.data() + (size_t)p * 8, cols.f.data() + p,
             count, out + (size_t)p * 4);
}

int BilinearStepRun(const uint32_t* tex, int w, int h, bool wrapU, bool wrapV, int64_t u, int64_t v,
                    int64_t du, int64_t dv, uint32_t guard, int n, uint32_t* out) {
#if KQ_D3D9_SSE2
  // Texel indices in 32-bit lanes; pairs of texels and rows.
  if (w < 2 || h < 2 || (int64_t)w * h >= (int64_t(1) << 31) || n <= 0 || SimdLevel() < 2) return 0;
  return BilinearStepAvx2(tex, w, h, wrapU, wrapV, u, v, du, dv, guard, n, out);
#else
  (void)tex;
  (void)w;
  (void)h;
  (void)wrapU;
  (void)wrapV;
  (void)u;
  (void)v;
  (void)du;
  (void)dv;
  (void)guard;
  (void)n;
  (void)out;
  return 0;
#endif
}

bool BilinearRow(const uint32_t* tex, int w, int h, bool wrapU, bool wrapV, const int32_t* U,
                 const int32_t* V, int n, uint32_t* out) {
#if KQ_D3D9_SSE2
  if (SimdLevel() < 1 || w <= 0 || h <= 0) return false;
  for (int i = 0; i < n; i++) out[i] = Bilerp1(tex, w, h, wrapU, wrapV, U[i], V[i]);
  return true;
#else
  (void)tex;
  (void)w;
  (void)h;
  (void)wrapU;
  (void)wrapV;
  (void)U;
  (void)V;
  (void)n;
  (void)out;
  return false;
#endif
}

bool FilterRowsBlend(const uint32_t* tex, int texW, int texH, bool wrapV, const FilterColumns& cols,
                     const FilterBlendRow* rows, int count, uint32_t colour) {
#if KQ_D3D9_SSE2
  if (SimdLevel() < 2 || texW <= 0 || texH <= 0) return false;
  if (count <= 0 || cols.n <= 0) return true;
  if (colour == 0xFFFFFFFFu)
    FilterRowsBlendAvx2<false>(tex, texW, texH, wrapV, cols, rows, count, colour);
  else
    FilterRowsBlendAvx2<true>(tex, texW, texH, wrapV, cols, rows, count, colour);
  return true;
#else
  (void)tex;
  (void)texW;
  (void)texH;
  (void)wrapV;
  (void)cols;
  (void)rows;
  (void)count;
  (void)colour;
  return false;
#endif
}

bool FilterRowsStore(const uint32_t* tex, int texW, int texH, bool wrapV, const FilterColumns& cols,
                     const FilterBlendRow* rows, int count, const uint64_t* blocks, int blockPixels,
                     int blockWords, bool stream) {
#if KQ_D3D9_SSE2
  if (SimdLevel() < 2 || texW <= 0 || texH <= 0) return false;
  if (blocks && (blockPixels <= 0 || blockPixels % 16 != 0 || blockWords < 1 || blockWords > 8 ||
                 (int64_t)blockPixels * 64 * blockWords < cols.n))
    return false;
  if (count <= 0 || cols.n <= 0) return true;
  if (SimdWide())
    FilterRowsStoreAvx2<16>(tex, texW, texH, wrapV, cols, rows, count, blocks, blockPixels, blockWords,
                            stream);
  else
    FilterRowsStoreAvx2<8>(tex, texW, texH, wrapV, cols, rows, count, blocks, blockPixels, blockWords,
                           stream);
  return true;
#else
  (void)tex;
  (void)texW;
  (void)texH;
  (void)wrapV;
  (void)cols;
  (void)rows;
  (void)count;
  (void)blocks;
  (void)blockPixels;
  (void)blockWords;
  (void)stream;
  return false;
#endif
}

int FilterRowVBlendRun(const uint16_t* top, const uint16_t* bottom, uint32_t fy, int n, uint32_t* dst) {
#if KQ_D3D9_SSE2
  if (n > 0 && SimdLevel() >= 2) return FilterBlend16Avx2(top, bottom, fy, n, dst);
#else
  (void)top;
  (void)bottom;
  (void)fy;
  (void)n;
  (void)dst;
#endif
  return 0;
}

#if KQ_D3D9_SSE2
namespace {
// PremultipliedRows at AVX2, on the copy's two planes: a group's eight terms are one load, and
// added to the target that is all (as compositing premultiplied texels is); over it, the eight
// weights widen to a 32-bit lane each and reach the target's 16-bit channels by one shuffle per half
// (pixels 0, 1 | 4, 5 and 2, 3 | 6, 7, as the target's bytes unpack). Testing for clear or opaque
// groups measured no faster (the branches mispredict on most sprites).
template <bool kAdd, bool kTest>
__attribute__((target("avx2"))) void PremultipliedRowsAvx2(const uint32_t* src, const uint8_t* weights,
                                                           ptrdiff_t srcPitch, uint32_t* dst,
                                                           ptrdiff_t dstPitch, int rows, int n, bool below,
                                                           bool at, bool above, uint32_t alphaRef) {
  const BlendConsts k = MakeBlendConsts();
  const __m256i lt = _mm256_set1_epi32(below ? -1 : 0), eq = _mm256_set1_epi32(at ? -1 : 0),
                gt = _mm256_set1_epi32(above ? -1 : 0), weightRef = _mm256_set1_epi32((int)(255 - alphaRef));
  // The common test (alpha above ref alone passes) as one compare.
  const bool kGreater = kTest && !below && !at && above;
  const __m256i zero = _mm256_setzero_si256();
  // Each pixel's weight (the low byte of its lane) over its four 16-bit channels.
  const __m256i spreadLo = _mm256_setr_epi8(0, -1, 0, -1, 0, -1, 0, -1, 4, -1, 4, -1, 4, -1, 4, -1, 0, -1, 0,
                                            -1, 0, -1, 0, -1, 4, -1, 4, -1, 4, -1, 4, -1);
  const __m256i spreadHi = _mm256_add_epi8(spreadLo, _mm256_set1_epi16(8));
  const int whole = n & ~7;
  for (int r = 0; r < rows; r++, src += srcPitch, weights += srcPitch, dst += dstPitch) {
    for (int i = 0; i < whole; i += 8) {
      const __m256i p = _mm256_loadu_si256((const __m256i*)(src + i));
      const __m256i d = _mm256_loadu_si256((const __m256i*)(dst + i));
      __m256i w = zero;
      if (!kAdd || kTest) w = _mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i*)(weights + i)));
      __m256i out;
      if (kAdd) {
        out = _mm256_adds_epu8(p, d);
      } else {
#define div255(x) _mm256_mulhi_epu16(_mm256_add_epi16((x), k.k128), k.k257)
        const __m256i lo =
            div255(_mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), _mm256_shuffle_epi8(w, spreadLo)));
        const __m256i hi =
            div255(_mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), _mm256_shuffle_epi8(w, spreadHi)));
#undef div255
        out = _mm256_add_epi8(p, _mm256_packus_epi16(lo, hi));
      }
      if (kTest) {
        // A texel's alpha is 255 less its weight, so alpha below, at or above ref is the weight
        // above, at or below 255 - ref.
        const __m256i pass =
            kGreater
                ? _mm256_cmpgt_epi32(weightRef, w)
                : _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(_mm256_cmpgt_epi32(w, weightRef), lt),
                                                  _mm256_and_si256(_mm256_cmpeq_epi32(w, weightRef), eq)),
                                  _mm256_and_si256(_mm256_cmpgt_epi32(weightRef, w), gt));
        out = _mm256_blendv_epi8(d, out, pass);
      }
      _mm256_storeu_si256((__m256i*)(dst + i), out);
    }
    for (int i = whole; i < n; i++) {
      const uint32_t p = src[i], weight = weights[i];
      if (kTest) {
        const uint32_t alpha = 255 - weight;
        if (!(alpha < alphaRef ? below : alpha == alphaRef ? at : above)) continue;
      }
      if (kAdd) {
        uint32_t out = 0;
        for (int sh = 0; sh < 32; sh += 8)
          out |= std::min<uint32_t>(255, (p >> sh & 0xFF) + (dst[i] >> sh & 0xFF)) << sh;
        dst[i] = out;
      } else {
        dst[i] = BlendPremultiplied(p | (uint64_t)(weight * 0x10001u) << 32, dst[i]);
      }
    }
  }
}
}  // namespace
#endif

bool PremultipliedRows(const uint32_t* src, const uint8_t* weights, ptrdiff_t srcPitch, uint32_t* dst,
                       ptrdiff_t dstPitch, int rows, int n, bool add, bool test, uint32_t func,
                       uint32_t ref) {
#if KQ_D3D9_SSE2
  if (SimdLevel() < 2) return false;
  ref &= 0xFF;
  // The test as which of alpha below, at and above ref pass.
  const bool below = !test || AlphaPasses(func, 0, 1), at = !test || AlphaPasses(func, 1, 1),
             above = !test || AlphaPasses(func, 1, 0);
  if (below && at && above) test = false;
  if (test) {
    if (add)
      PremultipliedRowsAvx2<true, true>(src, weights, srcPitch, dst, dstPitch, rows, n, below, at, above,
                                        ref);
    else
      PremultipliedRowsAvx2<false, true>(src, weights, srcPitch, dst, dstPitch, rows, n, below, at, above,
                                         ref);
  } else {
    if (add)
      PremultipliedRowsAvx2<true, false>(src, weights, srcPitch, dst, dstPitch, rows, n, below, at, above,
                                         ref);
    else
      PremultipliedRowsAvx2<false, false>(src, weights, srcPitch, dst, dstPitch, rows, n, below, at, above,
                                          ref);
  }
  return true;
#else
  (void)src;
  (void)weights;
  (void)srcPitch;
  (void)dst;
  (void)dstPitch;
  (void)rows;
  (void)n;
  (void)add;
  (void)test;
  (void)func;
  (void)ref;
  return false;
#endif
}

int ModulateBlendRun(const uint32_t* src, uint32_t colour, int n, uint32_t* dst) {
#if KQ_D3D9_SSE2
  if (n > 0 && SimdLevel() >= 2) return ModulateBlendAvx2(src, colour, n, dst);
#else
  (void)src;
  (void)colour;
  (void)n;
  (void)dst;
#endif
  return 0;
}

namespace {
// The rows whose `done` falls short of their pixels.
int Unfinished(const SampleBlendRow* rows, int count) {
  int left = 0;
  for (int r = 0; r < count; r++) left += rows[r].done < rows[r].n + rows[r].n2;
  return left;
}
}  // namespace

int PointSampleBlendRows(const uint32_t* tex, int w, int h, int64_t du, int64_t dv, int64_t du2, int64_t dv2,
                         uint32_t guard, uint32_t colour, SampleBlendRow* rows, int count,
                         const uint64_t* premul) {
#if KQ_D3D9_SSE2
  const int level = w > 0 && h > 0 && w < 32768 && h < 32768 ? SimdLevel() : 0;
  if (level >= 2) {  // sets every row's done and counts the unfinished ones itself
    if (colour == 0xFFFFFFFFu)
      return PointSampleBlendAvx2<false>(tex, w, h, du, dv, du2, dv2, guard, colour, rows, count, premul);
    return PointSampleBlendAvx2<true>(tex, w, h, du, dv, du2, dv2, guard, colour, rows, count, nullptr);
  }
  for (int r = 0; r < count; r++) rows[r].done = 0;
  if (level == 1) {
    if (colour == 0xFFFFFFFFu)
      PointSampleBlendSse2<false>(tex, w, h, du, dv, du2, dv2, guard, colour, rows, count, premul);
    else
      PointSampleBlendSse2<true>(tex, w, h, du, dv, du2, dv2, guard, colour, rows, count, nullptr);
  }
#else
  (void)tex;
  (void)w;
  (void)h;
  (void)du;
  (void)dv;
  (void)du2;
  (void)dv2;
  (void)guard;
  (void)colour;
  (void)premul;
  for (int r = 0; r < count; r++) rows[r].done = 0;
#endif
  return Unfinished(rows, count);
}

int PointSampleBlendRun(const uint32_t* tex, int w, int h, int64_t u, int64_t v, int64_t du, int64_t dv,
                        uint32_t guard, uint32_t colour, int n, uint32_t* dst) {
  if (n <= 0) return 0;
  SampleBlendRow row{u, v, n, 0, dst, 0};
  PointSampleBlendRows(tex, w, h, du, dv, du, dv, guard, colour, &row, 1);
  return row.done;
}

int BilinearBlendRows(const uint32_t* tex, int w, int h, bool wrapU, bool wrapV, int64_t du, int64_t dv,
                      int64_t du2, int64_t dv2, uint32_t guard, uint32_t colour, SampleBlendRow* rows,
                      int count, const PaddedTexels* padded) {
#if KQ_D3D9_SSE2
  if (w < 2 || h < 2 || (int64_t)w * h >= (int64_t(1) << 31) || SimdLevel() < 2) {
    for (int r = 0; r < count; r++) rows[r].done = 0;
    if (w >= 2 && h >= 2 && (int64_t)w * h < (int64_t(1) << 31) && SimdLevel() == 1) {
      auto draw = colour == 0xFFFFFFFFu ? BilinearBlendSse2<false> : BilinearBlendSse2<true>;
      draw(tex, w, h, wrapU, wrapV, du, dv, du2, dv2, guard, colour, rows, count);
    }
    return Unfinished(rows, count);
  }
  // Texel indices in 32-bit lanes; pairs of texels and rows.
  const int pitch = w + 2 * PaddedTexels::kBorder;
  if (padded && (padded->w != w || padded->h != h || padded->wrapU != wrapU || padded->wrapV != wrapV ||
                 (int64_t)pitch * (h + 2 * PaddedTexels::kBorder) >= (int64_t(1) << 31)))
    padded = nullptr;
  const uint32_t* origin = padded ? padded->Origin() : nullptr;
  const uint32_t* quads = padded ? padded->QuadOrigin() : nullptr;
  if (quads && SimdWide()) {
    auto draw = colour == 0xFFFFFFFFu ? BilinearBlend512<false> : BilinearBlend512<true>;
    return draw(tex, w, h, wrapU, wrapV, du, dv, du2, dv2, guard, colour, rows, count, quads, pitch);
  }
  auto draw = colour == 0xFFFFFFFFu ? BilinearBlendAvx2<false> : BilinearBlendAvx2<true>;
  return draw(tex, w, h, wrapU, wrapV, du, dv, du2, dv2, guard, colour, rows, count, origin, quads, pitch);
#else
  (void)tex;
  (void)w;
  (void)h;
  (void)wrapU;
  (void)wrapV;
  (void)du;
  (void)dv;
  (void)du2;
  (void)dv2;
  (void)guard;
  (void)colour;
  (void)padded;
  for (int r = 0; r < count; r++) rows[r].done = 0;
  return Unfinished(rows, count);
#endif
}

void PaddedTexels::Make(const uint32_t* tex, int width, int height, bool wrapAcross, bool wrapDown,
                        size_t mostQuadTexels) {
  w = width;
  h = height;
  wrapU = wrapAcross;
  wrapV = wrapDown;
  seenX0 = w;
  seenX1 = -1;
  seenY0 = h;
  seenY1 = -1;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      if (tex[(size_t)y * w + x] >> 24) {
        seenX0 = std::min(seenX0, x);
        seenX1 = std::max(seenX1, x);
        seenY0 = std::min(seenY0, y);
        seenY1 = y;
      }
  const int pitch = Pitch(), rows = h + 2 * kBorder;
  texels.resize((size_t)pitch * rows);
  for (int y = 0; y < rows; y++) {
    const uint32_t* from = tex + (size_t)PlaceTexel(y - kBorder, h, wrapV) * w;
    uint32_t* to = texels.data() + (size_t)y * pitch;
    for (int x = 0; x < kBorder; x++) to[x] = from[PlaceTexel(x - kBorder, w, wrapU)];
    memcpy(to + kBorder, from, (size_t)w * 4);
    for (int x = kBorder + w; x < pitch; x++) to[x] = from[PlaceTexel(x - kBorder, w, wrapU)];
  }
  if ((size_t)w * h > mostQuadTexels) {
    quads.clear();
    return;
  }
  // Each position's pairs from the rows made above (the last row and column have no pairs: unread).
  quads.assign((size_t)pitch * rows * 4, 0);
  for (int y = 0; y + 1 < rows; y++)
    for (int x = 0; x + 1 < pitch; x++) {
      const uint32_t* t = texels.data() + (size_t)y * pitch + x;
      uint32_t* q = quads.data() + 4 * ((size_t)y * pitch + x);
      q[0] = t[0];
      q[1] = t[1];
      q[2] = t[pitch];
      q[3] = t[pitch + 1];
    }
  texels = std::vector<uint32_t>();
}

int BilinearBlendRun(const uint32_t* tex, int w, int h, bool wrapU, bool wrapV, int64_t u, int64_t v,
                     int64_t du, int64_t dv, uint32_t guard, uint32_t colour, int n, uint32_t* dst) {
  if (n <= 0) return 0;
  SampleBlendRow row{u, v, n, 0, dst, 0};
  BilinearBlendRows(tex, w, h, wrapU, wrapV, du, dv, du, dv, guard, colour, &row, 1);
  return row.done;
}

}  // namespace d3d9
