// Point sampling kernels of the rasterizer: texel fetches along a row whose texel positions step in
// 32.32 fixed point, several pixels at a time (AVX2 with gathers, SSE2), chosen by SimdLevel().
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace d3d9 {

// Positions x_i = x + i * dx (texel units x 2^40, the half texel already added, so the texel is
// x_i >> 40). out[i] = tex[(v_i >> 40) * w + (u_i >> 40)] for the leading groups whose every
// position is inside the w x h texture and whose fraction (the low 32 bits) is not within `guard`
// of a whole position (those need the exact sum or a wrap: the caller's scalar loop). Returns how
// many pixels were written; 0 at the scalar level. Every level fetches the same texels.
int PointSampleRun(const uint32_t* tex, int w, int h, int64_t u, int64_t v, int64_t du, int64_t dv,
                   uint32_t guard, int n, uint32_t* out);

// The same fetches modulated by `colour` (white leaves them as they are) and blended over dst[0..n)
// by source alpha (source alpha, inverse source alpha, add, every channel written): the pixels of
// sampling into a row, ModulateRow and BlendRow. Returns how many pixels were done (whole groups of
// eight, or all n): it stops before a group with a position outside the texture, and before one
// within `guard` of a texel boundary (only there can the exact sum give another texel). A row that
// stays inside the texture may also stop before a group within 2^-13 texel of a texel boundary; one
// that leaves it stops where PointSampleRun stops. At the SSE2 level whole groups of four (the last
// one to three pixels are the caller's); 0 at the scalar level.
int PointSampleBlendRun(const uint32_t* tex, int w, int h, int64_t u, int64_t v, int64_t du, int64_t dv,
                        uint32_t guard, uint32_t colour, int n, uint32_t* dst);

// The texel that coordinate x names on an axis of `size` texels (the sides of a texture, under
// 2^30): x itself inside, else wrapped (repeated) or clamped to the nearer edge.
inline int PlaceTexel(int x, int size, bool wrap) {
  if ((unsigned)x < (unsigned)size) return x;
  if (wrap) {
    // Mostly just past an edge: no division then.
    if (x < 0 && x >= -size) return x + size;
    if (x >= size && x < 2 * size) return x - size;
    x %= size;
    return x < 0 ? x + size : x;
  }
  return x < 0 ? 0 : size - 1;
}

// PointSampleBlendRun over rows that share the texture and colour (a primitive's rows), set up once
// for all of them; each row's `done` says how far it got. A row may go on over a second plane (a
// quad's row across its two triangles): n pixels stepped by (du, dv) from (u, v), then n2 pixels
// stepped by (du2, dv2) from (u2, v2); `done` counts both.
struct SampleBlendRow {
  int64_t u, v;  // the first pixel's positions
  int n;
  // Pixels of the target row past the row's end (from dst[n + n2] on) that the kernel may read and
  // write back unchanged, so a short last group can be written whole (AVX2 point samples). Only the
  // row's own drawing thread may touch them.
  int room = 0;
  uint32_t* dst;
  int done;
  int n2 = 0;
  int64_t u2 = 0, v2 = 0;  // the positions of the second plane's first pixel, dst[n]
};
// With `premul` (the texture's texels as PremultipliedTexel gives them) and colour white, the rows
// that stay inside the texture read it (AVX2 and SSE2): the same pixels, less arithmetic. Returns
// how many rows were left unfinished (done < n + n2): 0 spares the caller a look at each.
int PointSampleBlendRows(const uint32_t* tex, int w, int h, int64_t du, int64_t dv, int64_t du2, int64_t dv2,
                         uint32_t guard, uint32_t colour, SampleBlendRow* rows, int count,
                         const uint64_t* premul = nullptr);

// Rows of n consecutive texels of a texture's premultiplied planes (PremultipliedPlanes: each texel's
// own terms, the low four bytes of PremultipliedTexel, in src, its weight 255 - alpha in weights)
// blended over the target: row r reads src + r * srcPitch and weights + r * srcPitch and draws
// dst + r * dstPitch (pitches in texels and pixels). By source alpha over the target (inverse source
// alpha) or, with `add`, added to it (one), clamped; with `test` the alpha test first
// (AlphaPasses(func, alpha, ref)), a pixel that fails it left as it was. The pixels of AlphaTestRow
// and BlendRow over the texels. Groups of eight at the AVX2 level, a row's last few a pixel at a
// time; false below it, where nothing is drawn.
bool PremultipliedRows(const uint32_t* src, const uint8_t* weights, ptrdiff_t srcPitch, uint32_t* dst,
                       ptrdiff_t dstPitch, int rows, int n, bool add, bool test, uint32_t func, uint32_t ref);

// A tinted row blended by source alpha in one pass: dst[i] = blend of ModulatePixel(src[i], colour)
// over dst[i], as ModulateRow and BlendRow give. Whole groups of eight at the AVX2 level; returns the
// count done (0 below it), the rest is the caller's.
int ModulateBlendRun(const uint32_t* src, uint32_t colour, int n, uint32_t* dst);

// Bilinear filtering in two halves, the integers of one pass: per channel,
//   horizontal  h = t0 * (256 - f) + t1 * f   (at most 65280; texels t0 = row[x0[i]], t1 = row[x1[i]])
//   vertical    (top * (256 - fy) + bottom * fy + 32768) >> 16
// A texture row filtered horizontally serves every target row between it and its neighbours.
// Channels are kept four to a pixel in memory order (B, G, R, A). `w` holds per column 256 - f four
// times, then f four times; f the weights alone.
void FilterRowH(const uint32_t* row, const int32_t* x0, const int32_t* x1, const uint16_t* w,
                const uint32_t* f, int n, uint16_t* out);
void FilterRowV(const uint16_t* top, const uint16_t* bottom, uint32_t fy, int n, uint32_t* out);
// The horizontal half at a rectangle's columns, set up once for the rectangle (the columns are the
// same on every row). Columns go in groups of eight. A group whose texels lie within eight
// neighbouring ones (a magnified rectangle) takes those eight at once, as one load from the row or,
// across a wrap or clamp, fetched one by one, and places them by lane; the others (minified) go
// texel by texel as FilterRowH does. Same integers either way.
struct FilterColumns {
  int n = 0;                    // columns
  int texW = 0;                 // the texture's width
  std::vector<int32_t> x0, x1;  // texel columns of each pixel (wrapped or clamped), f the weight of x1
  std::vector<uint32_t> f;
  std::vector<uint16_t> w;  // FilterRowH's weights
  // Per group: the first texel of its eight when they are one run of the row; -1 when its texels
  // are among the row's first eight and last eight (across a wrap); -2 when its eight are fetched
  // one by one (from `eight`); -4 when its texels lie among sixteen of the row from eight[8 * g]
  // (minified up to two texels a pixel); -3 when the group goes texel by texel.
  std::vector<int32_t> run;
  std::vector<int32_t> eight;   // per group: the texel columns of its eight (or the sixteen's first)
  std::vector<int32_t> lanes;   // per group: the lane of each pixel's left texel, then right texel
  std::vector<int32_t> lanesB;  // across a wrap: the lanes in the row's last eight, and which lanes
  std::vector<int32_t> fromB;   // come from there (all bits set)
  std::vector<uint16_t> gw;     // per group: 64 weights in the order the kernel multiplies them
  int Groups() const { return (n + 7) / 8; }
  // U: the columns' texel positions (texel units x 256); width: the texture's.
  void Make(const int32_t* U, int count, int width, bool wrap);
};

// Groups [g0, g1) of a texture row filtered horizontally into out, laid out as FilterRowH's (pixel
// 8 * g at out + 32 * g). The last group is written whole even past column n, so out holds
// 32 * Groups() values.
void FilterRowHGroups(const uint32_t* row, const FilterColumns& cols, int g0, int g1, uint16_t* out);

// Whole rows of a linear-filtered rectangle blended by source alpha over the target: per row its
// texel position v (texel units x 256: texture rows v >> 8 and the next, wrapped or clamped, weight
// v & 255) and its n target pixels. The pixels of FilterRowH at the columns, FilterRowV, ModulateRow
// by `colour` (white: none), then BlendRow. Returns false below AVX2, where nothing is drawn and the
// caller takes the rows.
struct FilterBlendRow {
  int32_t v;
  uint32_t* dst;
};
bool FilterRowsBlend(const uint32_t* tex, int texW, int texH, bool wrapV, const FilterColumns& cols,
                     const FilterBlendRow* rows, int count, uint32_t colour = 0xFFFFFFFFu);

// The same rows written as they are (no blend, no tint: a picture scaled onto another): the pixels
// of FilterRowH at the columns, then FilterRowV. False below AVX2, where nothing is drawn. With
// `blocks` (blockWords words a row, at most 8), row r writes only the columns of the blocks whose
// bits are set (bit b of the row's words: columns b * blockPixels up to the next block; blockPixels
// a multiple of 16) and leaves the others as they are; a row without any is skipped. `stream`: the
// target is far larger than the caches and not read again soon (a back buffer): whole cache lines are
// written past them, without reading them first, and fenced before the call returns.
bool FilterRowsStore(const uint32_t* tex, int texW, int texH, bool wrapV, const FilterColumns& cols,
                     const FilterBlendRow* rows, int count, const uint64_t* blocks = nullptr,
                     int blockPixels = 0, int blockWords = 0, bool stream = false);

// Bilinear samples (BilinearRow's integers) along a row whose positions step in 32.32 fixed point:
// U_i = (u + i * du) >> 32 (texel units x 256, the half already added), V_i likewise. Whole groups of
// eight at the AVX2 level (a short last group too), stopping before a group with a position whose
// fraction (the low 32 bits) is within `guard` of a whole one (the caller's exact sum). Pixels whose
// texels reach past the texture's edges are wrapped or clamped as BilinearRow does. Returns the
// pixels written; 0 below AVX2.
int BilinearStepRun(const uint32_t* tex, int w, int h, bool wrapU, bool wrapV, int64_t u, int64_t v,
                    int64_t du, int64_t dv, uint32_t guard, int n, uint32_t* out);

// BilinearStepRun's samples modulated by `colour` (white leaves them as they are) and blended over
// the rows' targets by source alpha, in one pass: the pixels of BilinearStepRun, ModulateRow and
// BlendRow, as PointSampleBlendRows gives them for point samples. Rows as there (positions as
// BilinearStepRun takes them, a second plane after n pixels); each row's `done` counts the pixels
// drawn before the first group with a position within `guard` of a whole one (the caller's exact
// sums; a short last group counts whole). The SSE2 level weighs a pixel at a time, blends four at
// once, and stops at the first pixel within `guard` (its `done`). Nothing is drawn at the scalar
// level or for a texture narrower or lower than two texels. Returns the rows left unfinished, as
// PointSampleBlendRows does.
struct PaddedTexels;
int BilinearBlendRows(const uint32_t* tex, int w, int h, bool wrapU, bool wrapV, int64_t du, int64_t dv,
                      int64_t du2, int64_t dv2, uint32_t guard, uint32_t colour, SampleBlendRow* rows,
                      int count, const PaddedTexels* padded = nullptr);

// A copy of a w x h texture inside a border of its texels wrapped or clamped on each axis (kBorder
// texels each side, the pitch w + 2 * kBorder): the bilinear kernels read the four texels of a
// position up to kBorder - 1 texels outside the texture from it as from the inside, where the
// texture itself has them apart. Up to mostQuadTexels texels it keeps, for each position of the
// bordered texture, its four texels t00 t10 t01 t11 together (16 bytes: one load a pixel), else the
// texels alone. The same pixels with it or without; ignored unless made for the texture's size and
// modes. Its owner makes it again whenever the texels change.
struct PaddedTexels {
  static constexpr int kBorder = 2;
  static constexpr size_t kMostQuadTexels = 512 * 512;  // a 4 MB copy
  std::vector<uint32_t> texels;                         // pitch x (h + 2 * kBorder) texels, or nothing
  std::vector<uint32_t> quads;                          // four texels for each of those, or nothing
  int w = 0, h = 0;
  bool wrapU = false, wrapV = false;
  // The texels whose alpha is not 0 lie in columns [seenX0, seenX1] and rows [seenY0, seenY1] (none
  // when seenX0 > seenX1): a pixel whose four texels lie outside leaves the target as it was.
  int seenX0 = 0, seenX1 = -1, seenY0 = 0, seenY1 = -1;
  void Make(const uint32_t* tex, int width, int height, bool wrapAcross, bool wrapDown,
            size_t mostQuadTexels = kMostQuadTexels);
  int Pitch() const { return w + 2 * kBorder; }
  // Texel (0, 0), or its four texels; null when kept the other way.
  const uint32_t* Origin() const {
    return texels.empty() ? nullptr : texels.data() + (size_t)Pitch() * kBorder + kBorder;
  }
  const uint32_t* QuadOrigin() const {
    return quads.empty() ? nullptr : quads.data() + 4 * ((size_t)Pitch() * kBorder + kBorder);
  }
};
// One row on one plane; returns the pixels drawn.
int BilinearBlendRun(const uint32_t* tex, int w, int h, bool wrapU, bool wrapV, int64_t u, int64_t v,
                     int64_t du, int64_t dv, uint32_t guard, uint32_t colour, int n, uint32_t* dst);

// Bilinear samples of a row at texel positions U[i], V[i] (texel units x 256: texels U >> 8 and the
// next, rows V >> 8 and the next, wrapped or clamped, weights U & 255 and V & 255), the integers of
// the two halves: per channel ((t00 * (256 - fx) + t10 * fx) * (256 - fy) + (t01 * (256 - fx) +
// t11 * fx) * fy + 32768) >> 16. One pixel a step with SSE2; returns false at the scalar level,
// where nothing is written.
bool BilinearRow(const uint32_t* tex, int w, int h, bool wrapU, bool wrapV, const int32_t* U,
                 const int32_t* V, int n, uint32_t* out);

// The vertical half blended over dst by source alpha in the same pass (what FilterRowV then BlendRow
// give), whole groups of eight at the AVX2 level; returns the count done (0 below it).
int FilterRowVBlendRun(const uint16_t* top, const uint16_t* bottom, uint32_t fy, int n, uint32_t* dst);

}  // namespace d3d9
