// Point sampling kernels of the rasterizer: texel fetches along a row whose texel positions step in
// 32.32 fixed point, several pixels at a time (AVX2 with gathers, SSE2), chosen by SimdLevel().
#pragma once
#include <cstdint>

namespace d3d9 {

// Positions x_i = x + i * dx (texel units x 2^40, the half texel already added, so the texel is
// x_i >> 40). out[i] = tex[(v_i >> 40) * w + (u_i >> 40)] for the leading groups whose every
// position is inside the w x h texture and whose fraction (the low 32 bits) is not within `guard`
// of a whole position (those need the exact sum or a wrap: the caller's scalar loop). Returns how
// many pixels were written; 0 at the scalar level. Every level fetches the same texels.
int PointSampleRun(const uint32_t* tex, int w, int h, int64_t u, int64_t v, int64_t du, int64_t dv, uint32_t guard,
                   int n, uint32_t* out);

// The same fetches blended over dst[0..n) by source alpha (source alpha, inverse source alpha, add,
// every channel written): the pixels of sampling into a row and blending it with BlendRow. Returns
// how many pixels were done, stopping where PointSampleRun stops; 0 below the AVX2 level.
int PointSampleBlendRun(const uint32_t* tex, int w, int h, int64_t u, int64_t v, int64_t du, int64_t dv,
                        uint32_t guard, int n, uint32_t* dst);

}  // namespace d3d9
