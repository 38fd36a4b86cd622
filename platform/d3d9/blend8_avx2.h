// Eight-pixel AVX2 pieces of the colour arithmetic shared by the row kernels (pixel_ops.cpp) and the
// one-pass sampling kernels (sample_ops.cpp): the same bytes as the scalar definitions in
// pixel_ops.h, lane for lane. Only for code that has checked the machine has AVX2.
#pragma once
#include <cstdint>

#include <immintrin.h>

namespace d3d9 {

// Div255 of sixteen 16-bit products.
__attribute__((target("avx2"))) inline __m256i Div255x16(__m256i x) {
  return _mm256_mulhi_epu16(_mm256_add_epi16(x, _mm256_set1_epi16(128)), _mm256_set1_epi16(257));
}

// Eight pixels blended by source alpha: the arithmetic of the sprite blend kernels, lane for lane.
__attribute__((target("avx2"))) inline __m256i BlendBySourceAlpha(__m256i s, __m256i d) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i k255 = _mm256_set1_epi16(255);
  __m256i slo = _mm256_unpacklo_epi8(s, zero), shi = _mm256_unpackhi_epi8(s, zero);
  __m256i dlo = _mm256_unpacklo_epi8(d, zero), dhi = _mm256_unpackhi_epi8(d, zero);
  // Each pixel's alpha byte spread over its four 16-bit channels straight from the bytes.
  const __m256i alphaLo = _mm256_setr_epi8(3, -1, 3, -1, 3, -1, 3, -1, 7, -1, 7, -1, 7, -1, 7, -1, 3, -1, 3,
                                           -1, 3, -1, 3, -1, 7, -1, 7, -1, 7, -1, 7, -1);
  const __m256i alphaHi = _mm256_add_epi8(alphaLo, _mm256_set1_epi16(8));
  __m256i alo = _mm256_shuffle_epi8(s, alphaLo), ahi = _mm256_shuffle_epi8(s, alphaHi);
  __m256i rlo = _mm256_add_epi16(Div255x16(_mm256_mullo_epi16(slo, alo)),
                                 Div255x16(_mm256_mullo_epi16(dlo, _mm256_sub_epi16(k255, alo))));
  __m256i rhi = _mm256_add_epi16(Div255x16(_mm256_mullo_epi16(shi, ahi)),
                                 Div255x16(_mm256_mullo_epi16(dhi, _mm256_sub_epi16(k255, ahi))));
  return _mm256_packus_epi16(rlo, rhi);
}

// Eight pixels s over the eight at dst by source alpha: a group whose alphas are all 0 leaves dst
// alone and one whose alphas are all 255 replaces it, without the arithmetic.
__attribute__((target("avx2"), always_inline)) inline void BlendOver8(__m256i s, uint32_t* dst) {
  const __m256i alphaBits = _mm256_set1_epi32((int)0xFF000000u);
  const __m256i a = _mm256_and_si256(s, alphaBits);
  if ((uint32_t)_mm256_movemask_epi8(_mm256_cmpeq_epi32(a, _mm256_setzero_si256())) == 0xFFFFFFFFu) return;
  if ((uint32_t)_mm256_movemask_epi8(_mm256_cmpeq_epi32(a, alphaBits)) == 0xFFFFFFFFu) {
    _mm256_storeu_si256((__m256i*)dst, s);
    return;
  }
  const __m256i d = _mm256_loadu_si256((const __m256i*)dst);
  _mm256_storeu_si256((__m256i*)dst, BlendBySourceAlpha(s, d));
}

// Eight texels modulated by a colour (its channels widened to 16 bits, twice): the arithmetic of
// the modulate kernels, lane for lane.
__attribute__((target("avx2"))) inline __m256i Modulate8(__m256i t, __m256i colour16) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i lo = Div255x16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(t, zero), colour16));
  __m256i hi = Div255x16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(t, zero), colour16));
  return _mm256_packus_epi16(lo, hi);
}

}  // namespace d3d9
