// The rasterizer: vertex fetch, transform, lighting and fog, clipping, and the pixel pipeline
// (texture stage 0, alpha test, stencil, depth, blending, colour write mask).
//
// Geometry rules, chosen to match Direct3D 9:
// - screen positions are snapped to 1/256 pixel; pixel centres are at integer coordinates;
// - a triangle covers a pixel whose centre is inside, or on a top or left edge (top-left rule);
// - a point of size s covers the centres in [x - s/2, x + s/2) x [y - s/2, y + s/2);
// - a line covers, along its major axis, the pixel centres in [start, end) (the last pixel is left
//   out), on the minor axis the row whose centre range [c - 1/2, c + 1/2) holds the line.
// Texture coordinates become texel positions with 8 fractional bits: U = round((u * width - 1/2) * 256);
// point sampling reads texel (U + 128) >> 8, linear sampling weighs texels U >> 8 and the next one by
// the fraction, in integers (see Sample).
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <sched.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

#include "platform/d3d9/band_pool.h"
#include "platform/d3d9/device_state.h"
#include "platform/d3d9/pixel_ops.h"
#include "platform/d3d9/sample_ops.h"

namespace d3d9 {

namespace {

constexpr int kSub = 256;             // sub-pixel steps per pixel
constexpr double kMaxScreen = 8192;   // screen coordinates are clipped to this guard band
constexpr int kBandRows = 16;         // fewest rows of one band of band-parallel drawing
constexpr int kNoRowLimit = 1 << 30;  // past every row

struct Layout {
  int pos = -1, posType = D3DDECLTYPE_FLOAT3;
  bool rhw = false;
  int normal = -1;
  int color = -1, colorType = D3DDECLTYPE_D3DCOLOR;
  int tex = -1, texType = D3DDECLTYPE_FLOAT2;
  UINT size = 0;  // bytes a vertex needs at least
};

int DeclTypeSize(int type) {
  switch (type) {
    case D3DDECLTYPE_FLOAT1: return 4;
    case D3DDECLTYPE_FLOAT2: return 8;
    case D3DDECLTYPE_FLOAT3: return 12;
    case D3DDECLTYPE_FLOAT4: return 16;
    case D3DDECLTYPE_D3DCOLOR:
    case D3DDECLTYPE_UBYTE4: return 4;
    default: return 0;
  }
}

bool LayoutFromFvf(DWORD fvf, Layout* l) {
  UINT off = 0;
  DWORD posKind = fvf & 0x00E;
  if (posKind == D3DFVF_XYZ) {
    l->pos = 0;
    l->posType = D3DDECLTYPE_FLOAT3;
    off = 12;
  } else if (posKind == D3DFVF_XYZRHW) {
    l->pos = 0;
    l->posType = D3DDECLTYPE_FLOAT4;
    l->rhw = true;
    off = 16;
  } else
    return false;
  if (fvf & D3DFVF_NORMAL) {
    l->normal = (int)off;
    off += 12;
  }
  if (fvf & 0x020) off += 4;  // point size
  if (fvf & D3DFVF_DIFFUSE) {
    l->color = (int)off;
    off += 4;
  }
  if (fvf & D3DFVF_SPECULAR) off += 4;
  UINT texCount = (fvf >> 8) & 0xF;
  for (UINT i = 0; i < texCount && i < 8; i++) {
    static const int kSizes[4] = {D3DDECLTYPE_FLOAT2, D3DDECLTYPE_FLOAT3, D3DDECLTYPE_FLOAT4,
                                  D3DDECLTYPE_FLOAT1};
    int type = kSizes[(fvf >> (16 + 2 * i)) & 3];
    if (i == 0) {
      l->tex = (int)off;
      l->texType = type;
    }
    off += (UINT)DeclTypeSize(type);
  }
  l->size = off;
  return true;
}

bool LayoutFromDeclaration(const IDirect3DVertexDeclaration9* d, Layout* l) {
  UINT size = 0;
  for (const D3DVERTEXELEMENT9& e : d->elements) {
    if (e.Stream != 0) continue;
    int bytes = DeclTypeSize(e.Type);
    if (bytes == 0) continue;
    size = std::max(size, (UINT)e.Offset + (UINT)bytes);
    if ((e.Usage == D3DDECLUSAGE_POSITION || e.Usage == D3DDECLUSAGE_POSITIONT) && e.UsageIndex == 0 &&
        e.Type <= D3DDECLTYPE_FLOAT4 && e.Type >= D3DDECLTYPE_FLOAT2) {
      l->pos = e.Offset;
      l->posType = e.Type;
      l->rhw = e.Usage == D3DDECLUSAGE_POSITIONT;
    } else if (e.Usage == D3DDECLUSAGE_NORMAL && e.UsageIndex == 0 && e.Type == D3DDECLTYPE_FLOAT3) {
      l->normal = e.Offset;
    } else if (e.Usage == D3DDECLUSAGE_COLOR && e.UsageIndex == 0 &&
               (e.Type == D3DDECLTYPE_D3DCOLOR || e.Type == D3DDECLTYPE_UBYTE4 ||
                e.Type == D3DDECLTYPE_FLOAT4)) {
      l->color = e.Offset;
      l->colorType = e.Type;
    } else if (e.Usage == D3DDECLUSAGE_TEXCOORD && e.UsageIndex == 0 && e.Type <= D3DDECLTYPE_FLOAT4) {
      l->tex = e.Offset;
      l->texType = e.Type;
    }
  }
  l->size = size;
  return l->pos >= 0;
}

// A vertex after the vertex stage: clip position, screen position and attributes.
struct Vert {
  float cx, cy, cz, cw;   // clip space
  float sx, sy, sz, rhw;  // screen space (valid after Project)
  float r, g, b, a;       // colour channels 0..255
  float u, v;
  float fog;  // 1 = no fog
};

inline float ReadF(const uint8_t* p) {
  float f;
  memcpy(&f, p, 4);
  return f;
}

struct Mat {
  float m[4][4];
};
Mat Mul(const D3DMATRIX& a, const D3DMATRIX& b) {
  Mat r;
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++)
      r.m[i][j] =
          a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
  return r;
}
D3DMATRIX ToD3D(const Mat& m) {
  D3DMATRIX r;
  memcpy(r.m, m.m, sizeof r.m);
  return r;
}
inline void XForm(const float m[4][4], float x, float y, float z, float w, float out[4]) {
  for (int j = 0; j < 4; j++) out[j] = x * m[0][j] + y * m[1][j] + z * m[2][j] + w * m[3][j];
}

inline float Clamp01(float x) { return x < 0 ? 0 : (x > 1 ? 1 : x); }
inline uint32_t ToByte(float x) {
  if (!(x > 0)) return 0;
  if (x >= 255) return 255;
  return (uint32_t)(x + 0.5f);
}
inline uint32_t PackColor(float r, float g, float b, float a) {
  return (ToByte(a) << 24) | (ToByte(r) << 16) | (ToByte(g) << 8) | ToByte(b);
}

bool Compare(DWORD func, uint32_t a, uint32_t b) {
  switch (func) {
    case D3DCMP_NEVER: return false;
    case D3DCMP_LESS: return a < b;
    case D3DCMP_EQUAL: return a == b;
    case D3DCMP_LESSEQUAL: return a <= b;
    case D3DCMP_GREATER: return a > b;
    case D3DCMP_NOTEQUAL: return a != b;
    case D3DCMP_GREATEREQUAL: return a >= b;
    default: return true;
  }
}

uint32_t StencilOp(DWORD op, uint32_t v, uint32_t ref) {
  switch (op) {
    case D3DSTENCILOP_ZERO: return 0;
    case D3DSTENCILOP_REPLACE: return ref & 0xFF;
    case D3DSTENCILOP_INCRSAT: return v < 255 ? v + 1 : 255;
    case D3DSTENCILOP_DECRSAT: return v > 0 ? v - 1 : 0;
    case D3DSTENCILOP_INVERT: return ~v & 0xFF;
    case D3DSTENCILOP_INCR: return (v + 1) & 0xFF;
    case D3DSTENCILOP_DECR: return (v - 1) & 0xFF;
    default: return v;
  }
}

inline int32_t FloatToFixed(double x) {
  if (!(x > -1e9)) return -1000000000;
  if (x > 1e9) return 1000000000;
  return (int32_t)std::floor(x);
}

inline int64_t FloorDiv(int64_t a, int64_t b) {  // b != 0
  int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
inline int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

// A context's working rows: a context copied for a recorded draw or another thread leaves them
// behind, and the copy keeps its own.
template <class T>
struct Scratch : std::vector<T> {
  Scratch() = default;
  Scratch(const Scratch&) : std::vector<T>() {}
  Scratch& operator=(const Scratch&) { return *this; }
};

// Everything one draw call needs, resolved once from the device state.
struct Ctx {
  DeviceState* s;
  IDirect3DSurface9* rt;
  IDirect3DSurface9* ds;               // null when neither depth nor stencil is active
  int clipX0, clipY0, clipX1, clipY1;  // pixels that may be written: [x0, x1) x [y0, y1)

  // texture stage 0
  const uint32_t* tex = nullptr;
  int texW = 1, texH = 1;
  // Which texels those are (the surface's serial and change count) while nothing may be writing them
  // unseen (texChanges 0 otherwise: a texture locked for writing), for rows kept from them.
  uint64_t texSerial = 0, texChanges = 0;
  bool linear = false, wrapU = true, wrapV = true;
  DWORD colorOp, colorArg1, colorArg2, alphaOp, alphaArg1, alphaArg2;
  uint32_t texFactor;
  enum Combine { kTexOnly, kModulate, kDiffuseOnly, kGeneral } combine;

  bool alphaTest;
  DWORD alphaFunc;
  uint32_t alphaRef;
  bool depthTest, depthWrite;
  DWORD depthFunc;
  bool stencil;
  DWORD stencilFunc, stencilFail, stencilZFail, stencilPass;
  uint32_t stencilRef, stencilMask, stencilWriteMask;
  bool fog;
  uint32_t fogColor;
  bool flat;
  DWORD cull, fill;
  float pointSize;
  BlendSetup blend;

  // Band-parallel drawing: this context writes only the rows [bandY0, bandY1) of the target, one
  // contiguous band of the bandCount; every other computation is the same as with one.
  int bandCount = 1, bandY0 = 0, bandY1 = kNoRowLimit;
  bool Owns(int y) const { return y >= bandY0 && y < bandY1; }
  // The first row at or after y that this context writes (kNoRowLimit: none).
  int NextOwned(int y) const { return y < bandY0 ? bandY0 : y < bandY1 ? y : kNoRowLimit; }

  Scratch<uint32_t> rowSrc, rowTex, rowTest;
  Scratch<uint32_t> rowZ;
  Scratch<uint8_t> cover;

  // The texture's premultiplied copy for untinted one-pass rows (see WantsPremultiplied), its
  // premultiplied planes for upright sprite rows (see WantsPremultipliedPlanes) and its padded copy
  // for linear-filtered ones (see WantsPadded), or null. Not among the settings draws compare to
  // share a context: one shared with earlier draws of the frame samples the same texels, as any
  // change to them draws the earlier ones first.
  const uint64_t* premul = nullptr;
  const uint32_t* premulPlanes = nullptr;
  const PaddedTexels* padded = nullptr;
};

// Sprite rectangles' rows drawn from the texture's premultiplied planes (PremultipliedRows): texels
// taken as they are (or by a white vertex), blended by source alpha over the target or added to it,
// the alpha test first or not, nothing else on the way.
inline bool PremultipliedRectBlend(const Ctx& c) {
  return !c.ds && !c.fog && !c.linear && (c.combine == Ctx::kTexOnly || c.combine == Ctx::kModulate) &&
         c.blend.enabled && c.blend.srcFactor == D3DBLEND_SRCALPHA &&
         (c.blend.dstFactor == D3DBLEND_INVSRCALPHA || c.blend.dstFactor == D3DBLEND_ONE) &&
         c.blend.op == D3DBLENDOP_ADD && c.blend.writeMask == 0xFFFFFFFFu;
}

// Sampled texels, tinted or not, blended by source alpha with nothing else on the way: the
// one-pass rows' settings (the triangle adds its own conditions).
inline bool OnePassBlend(const Ctx& c) {
  return !c.ds && !c.alphaTest && !c.fog && (c.combine == Ctx::kTexOnly || c.combine == Ctx::kModulate) &&
         c.blend.enabled && c.blend.srcFactor == D3DBLEND_SRCALPHA &&
         c.blend.dstFactor == D3DBLEND_INVSRCALPHA && c.blend.op == D3DBLENDOP_ADD &&
         c.blend.writeMask == 0xFFFFFFFFu;
}

inline uint32_t Lerp2(uint32_t a, uint32_t b, uint32_t fa, uint32_t fb, int sh) {
  return ((a >> sh) & 0xFF) * fa + ((b >> sh) & 0xFF) * fb;
}

// U, V: texel positions with 8 fractional bits, texel centres at whole numbers.
inline uint32_t Sample(const Ctx& c, int32_t U, int32_t V) {
  if (!c.linear) {
    int x = PlaceTexel((int)((U + 128) >> 8), c.texW, c.wrapU);
    int y = PlaceTexel((int)((V + 128) >> 8), c.texH, c.wrapV);
    return c.tex[(size_t)y * c.texW + x];
  }
  int x0 = U >> 8, y0 = V >> 8;
  uint32_t fx = (uint32_t)U & 255, fy = (uint32_t)V & 255;
  int xa = PlaceTexel(x0, c.texW, c.wrapU), xb = PlaceTexel(x0 + 1, c.texW, c.wrapU);
  int ya = PlaceTexel(y0, c.texH, c.wrapV), yb = PlaceTexel(y0 + 1, c.texH, c.wrapV);
  const uint32_t* ra = c.tex + (size_t)ya * c.texW;
  const uint32_t* rb = c.tex + (size_t)yb * c.texW;
  uint32_t t00 = ra[xa], t10 = ra[xb], t01 = rb[xa], t11 = rb[xb];
  uint32_t out = 0;
  for (int sh = 0; sh < 32; sh += 8) {
    uint32_t top = Lerp2(t00, t10, 256 - fx, fx, sh);
    uint32_t bot = Lerp2(t01, t11, 256 - fx, fx, sh);
    out |= ((top * (256 - fy) + bot * fy + 32768) >> 16) << sh;
  }
  return out;
}

// floor() for values already limited to +-1e9, without a library call.
inline int32_t FloorSmall(double x) {
  int32_t i = (int32_t)x;
  return (double)i > x ? i - 1 : i;
}

inline int32_t TexelPos(double t, int size) {
  double x = (t * size - 0.5) * 256.0 + 0.5;
  if (!(x > -1e9)) return -1000000000;
  if (x > 1e9) return 1000000000;
  return FloorSmall(x);
}

// Texel positions along a row, U(i) = floor(a + b * i + 1/2), stepped in 32.32 fixed point. The
// defining sum stays the double one above: a step whose fraction lands within kGuard of a whole
// number (where the two roundings could disagree) is recomputed in double, so the positions, and so
// the pixels, are exactly those of the per-pixel formula. The bounds keep the fixed-point error
// (under n + 1 units of 2^-32) and the double error (a few units) far inside the guard.
struct TexelStepper {
  static constexpr int64_t kOne = int64_t(1) << 32;
  static constexpr uint32_t kGuard = 1u << 16;
  int64_t acc = 0, step = 0;
  double a = 0, b = 0;
  bool fixed = false;

  TexelStepper(double a_, double b_, int n) : a(a_), b(b_) {
    double e = a + b * (n - 1);
    fixed =
        n <= (1 << 15) && std::fabs(a) < 16777216.0 && std::fabs(e) < 16777216.0 && std::fabs(b) < 16777216.0;
    if (fixed) {
      // Truncated: under one unit off each, well inside the guard.
      acc = (int64_t)(a * 4294967296.0) + kOne / 2;
      step = (int64_t)(b * 4294967296.0);
    }
  }
  static int32_t Exact(double a, double b, int i) {
    double x = a + b * i + 0.5;
    if (!(x > -1e9)) return -1000000000;
    if (x > 1e9) return 1000000000;
    return FloorSmall(x);
  }
  // Writes the n positions. Fixed stepping needs fixed == true.
  void Fill(int32_t* out, int n) const {
    if (!fixed) {
      for (int i = 0; i < n; i++) out[i] = Exact(a, b, i);
      return;
    }
    int64_t x = acc;
    for (int i = 0; i < n; i++, x += step) {
      uint32_t frac = (uint32_t)x;
      out[i] = (int32_t)(x >> 32);
      if (frac + kGuard < 2 * kGuard) out[i] = Exact(a, b, i);  // near a whole number: the exact sum
    }
  }
};

// Texel column (or row) indices for positions P (texel units x 256) under point sampling.
inline void PointIndices(const int32_t* P, int n, int size, bool wrap, int32_t* out) {
  for (int i = 0; i < n; i++) out[i] = PlaceTexel((P[i] + 128) >> 8, size, wrap);
}

// The bilinear weighting of Sample with two channels a multiply: channels 0 and 2 (then 1 and 3)
// sit 32 bits apart in one 64-bit word, and no lane's sum (at most 2^24 + 2^15) reaches the next.
inline uint64_t Spread(uint32_t t) { return (t & 0xFFu) | ((uint64_t)(t & 0xFF0000u) << 16); }
inline uint32_t Bilerp(uint32_t t00, uint32_t t10, uint32_t t01, uint32_t t11, uint32_t fx, uint32_t fy) {
  const uint64_t gx = 256 - fx, gy = 256 - fy, round = (uint64_t(32768) << 32) | 32768;
  uint64_t lo =
      ((Spread(t00) * gx + Spread(t10) * fx) * gy + (Spread(t01) * gx + Spread(t11) * fx) * fy + round) >> 16;
  uint64_t hi = ((Spread(t00 >> 8) * gx + Spread(t10 >> 8) * fx) * gy +
                 (Spread(t01 >> 8) * gx + Spread(t11 >> 8) * fx) * fy + round) >>
                16;
  return (uint32_t)(lo & 0xFF) | (uint32_t)((lo >> 32) & 0xFF) << 16 | (uint32_t)(hi & 0xFF) << 8 |
         (uint32_t)((hi >> 32) & 0xFF) << 24;
}

// Point samples of pixels [i, end) of a row in fixed point (see SampleSpan): both positions stepped
// together, the texel index taken from the top bits ((U + 128) >> 8 is bit 40 up once 128
// texel-256ths are added), a wrap or clamp only for positions outside the texture. out is indexed
// from pixel i.
struct PointRow {
  double au, bu, av, bv;
  int64_t u0, v0, du, dv;  // positions of pixel 0 with the half texel added, and their steps
  static constexpr int64_t kHalf = int64_t(128) << 32;
  static constexpr uint32_t G = TexelStepper::kGuard;

  PointRow(double au_, double bu_, double av_, double bv_, const TexelStepper& su, const TexelStepper& sv)
      : au(au_),
        bu(bu_),
        av(av_),
        bv(bv_),
        u0(su.acc + kHalf),
        v0(sv.acc + kHalf),
        du(su.step),
        dv(sv.step) {}
  PointRow(double au_, double bu_, double av_, double bv_, int64_t u0_, int64_t v0_, int64_t du_, int64_t dv_)
      : au(au_), bu(bu_), av(av_), bv(bv_), u0(u0_), v0(v0_), du(du_), dv(dv_) {}

  void Scalar(const Ctx& c, int i, int end, uint32_t* out) const {
    const uint32_t* tex = c.tex;
    const int w = c.texW, h = c.texH;
    int64_t xu = u0 + du * i, xv = v0 + dv * i;
    for (int k = 0; i < end; i++, k++, xu += du, xv += dv) {
      int tx = (int)(xu >> 40), ty = (int)(xv >> 40);
      if (((uint32_t)xu + G < 2 * G) | ((uint32_t)xv + G < 2 * G)) {  // near a whole position: exactly
        tx = (TexelStepper::Exact(au, bu, i) + 128) >> 8;
        ty = (TexelStepper::Exact(av, bv, i) + 128) >> 8;
      }
      if ((unsigned)tx >= (unsigned)w) tx = PlaceTexel(tx, w, c.wrapU);
      if ((unsigned)ty >= (unsigned)h) ty = PlaceTexel(ty, h, c.wrapV);
      out[k] = tex[(size_t)ty * w + tx];
    }
  }
};

// Samples n pixels of a row whose texel positions (texel units x 256, centres at whole numbers) are
// U(i) = floor(au + bu * i + 1/2) and V(i) = floor(av + bv * i + 1/2).
void SampleSpan(const Ctx& c, double au, double bu, double av, double bv, int n, uint32_t* out) {
  TexelStepper su(au, bu, n), sv(av, bv, n);
  if (!c.linear && su.fixed && sv.fixed) {
    const PointRow r(au, bu, av, bv, su, sv);
    // The SIMD kernels take the runs of groups inside the texture and clear of the guard; a group
    // they stop at (and everything at the scalar level) takes the scalar loop.
    int i = 0;
    while (i < n) {
      i += PointSampleRun(c.tex, c.texW, c.texH, r.u0 + r.du * i, r.v0 + r.dv * i, r.du, r.dv, r.G, n - i,
                          out + i);
      if (i >= n) break;
      int end = SimdLevel() > 0 ? std::min(n, i + 8) : n;
      r.Scalar(c, i, end, out + i);
      i = end;
    }
    return;
  }
  if (c.linear && su.fixed && sv.fixed && SimdLevel() >= 2) {
    // The kernel takes the groups clear of the guard; a group it stops at takes the exact positions
    // one pixel at a time.
    int i = 0;
    while (i < n) {
      i += BilinearStepRun(c.tex, c.texW, c.texH, c.wrapU, c.wrapV, su.acc + su.step * i,
                           sv.acc + sv.step * i, su.step, sv.step, TexelStepper::kGuard, n - i, out + i);
      if (i >= n) break;
      const int end = std::min(n, i + 8);
      int32_t U[8], V[8];
      for (int k = i; k < end; k++) {
        const int64_t xu = su.acc + su.step * k, xv = sv.acc + sv.step * k;
        const uint32_t G = TexelStepper::kGuard;
        U[k - i] = (uint32_t)xu + G < 2 * G ? TexelStepper::Exact(au, bu, k) : (int32_t)(xu >> 32);
        V[k - i] = (uint32_t)xv + G < 2 * G ? TexelStepper::Exact(av, bv, k) : (int32_t)(xv >> 32);
      }
      BilinearRow(c.tex, c.texW, c.texH, c.wrapU, c.wrapV, U, V, end - i, out + i);
      i = end;
    }
    return;
  }
  thread_local std::vector<int32_t> us, vs;
  us.resize((size_t)n);
  vs.resize((size_t)n);
  su.Fill(us.data(), n);
  sv.Fill(vs.data(), n);
  const uint32_t* tex = c.tex;
  const int w = c.texW, h = c.texH;
  const bool wu = c.wrapU, wv = c.wrapV;
  const int32_t* U = us.data();
  const int32_t* V = vs.data();
  if (!c.linear) {
    for (int i = 0; i < n; i++)
      out[i] = tex[(size_t)PlaceTexel((V[i] + 128) >> 8, h, wv) * w +
                   (size_t)PlaceTexel((U[i] + 128) >> 8, w, wu)];
    return;
  }
  if (BilinearRow(tex, w, h, wu, wv, U, V, n, out)) return;
  for (int i = 0; i < n; i++) {
    int x0 = U[i] >> 8, y0 = V[i] >> 8;
    int xa = PlaceTexel(x0, w, wu), xb = PlaceTexel(x0 + 1, w, wu);
    const uint32_t* ra = tex + (size_t)PlaceTexel(y0, h, wv) * w;
    const uint32_t* rb = tex + (size_t)PlaceTexel(y0 + 1, h, wv) * w;
    out[i] = Bilerp(ra[xa], ra[xb], rb[xa], rb[xb], (uint32_t)U[i] & 255, (uint32_t)V[i] & 255);
  }
}

// Point samples of a row blended straight into the target row dst by source alpha, tinted by
// colour: the pixels of SampleSpan, ModulateRow and WriteSpan when nothing but that blend runs (see
// RasterTriangle). Pixels [i, n) are left; the kernel does what it can, the scalar loop the groups it
// stops at.
void FinishSampleBlend(const Ctx& c, const PointRow& r, uint32_t colour, int n, uint32_t* dst, int i) {
  uint32_t tmp[8];
  while (i < n) {
    i += PointSampleBlendRun(c.tex, c.texW, c.texH, r.u0 + r.du * i, r.v0 + r.dv * i, r.du, r.dv, r.G, colour,
                             n - i, dst + i);
    if (i >= n) break;
    int end = std::min(n, i + 8);
    r.Scalar(c, i, end, tmp);
    if (colour != 0xFFFFFFFFu) ModulateRow(tmp, tmp, colour, end - i);
    BlendRow(dst + i, tmp, nullptr, end - i, c.blend);
    i = end;
  }
}

// Bilinear samples of a row blended into dst by source alpha, tinted by colour (see FinishSampleBlend):
// positions u + du * i, v + dv * i in 32.32 fixed point (the rounding half added), from the double
// sums au + bu * i, av + bv * i. Pixels [i, n) are left; groups the kernel stops at take the exact
// sums where a position is within the guard of a whole one.
void FinishFilterBlend(const Ctx& c, double au, double bu, double av, double bv, int64_t u, int64_t v,
                       int64_t du, int64_t dv, uint32_t colour, int n, uint32_t* dst, int i) {
  constexpr uint32_t G = TexelStepper::kGuard;
  uint32_t tmp[8];
  int32_t U[8], V[8];
  while (i < n) {
    i += BilinearBlendRun(c.tex, c.texW, c.texH, c.wrapU, c.wrapV, u + du * i, v + dv * i, du, dv, G, colour,
                          n - i, dst + i);
    if (i >= n) break;
    const int end = std::min(n, i + 8);
    for (int k = i; k < end; k++) {
      const int64_t xu = u + du * k, xv = v + dv * k;
      U[k - i] = (uint32_t)xu + G < 2 * G ? TexelStepper::Exact(au, bu, k) : (int32_t)(xu >> 32);
      V[k - i] = (uint32_t)xv + G < 2 * G ? TexelStepper::Exact(av, bv, k) : (int32_t)(xv >> 32);
    }
    if (!BilinearRow(c.tex, c.texW, c.texH, c.wrapU, c.wrapV, U, V, end - i, tmp))
      for (int k = 0; k < end - i; k++) tmp[k] = Sample(c, U[k], V[k]);
    if (colour != 0xFFFFFFFFu) ModulateRow(tmp, tmp, colour, end - i);
    BlendRow(dst + i, tmp, nullptr, end - i, c.blend);
    i = end;
  }
}

uint32_t Arg(const Ctx& c, DWORD arg, uint32_t texel, uint32_t diffuse) {
  switch (arg & 0xF) {
    case D3DTA_TEXTURE: return texel;
    case D3DTA_TFACTOR: return c.texFactor;
    default: return diffuse;
  }
}

uint32_t Op(DWORD op, uint32_t a, uint32_t b) {
  switch (op) {
    case D3DTOP_SELECTARG1: return a;
    case D3DTOP_SELECTARG2: return b;
    case D3DTOP_MODULATE2X:
    case D3DTOP_MODULATE4X: {
      uint32_t m = ModulatePixel(a, b), r = 0;
      int k = op == D3DTOP_MODULATE2X ? 1 : 2;
      for (int sh = 0; sh < 32; sh += 8) r |= std::min(((m >> sh) & 0xFF) << k, 255u) << sh;
      return r;
    }
    case D3DTOP_ADD: {
      uint32_t r = 0;
      for (int sh = 0; sh < 32; sh += 8) r |= std::min(((a >> sh) & 0xFF) + ((b >> sh) & 0xFF), 255u) << sh;
      return r;
    }
    default: return ModulatePixel(a, b);
  }
}

// Texture stage 0: texel and diffuse colour into the stage's output. A missing texture reads white.
inline uint32_t CombineStage(const Ctx& c, uint32_t texel, uint32_t diffuse) {
  switch (c.combine) {
    case Ctx::kTexOnly: return texel;
    case Ctx::kModulate: return ModulatePixel(texel, diffuse);
    case Ctx::kDiffuseOnly: return diffuse;
    default: break;
  }
  uint32_t col = Op(c.colorOp, Arg(c, c.colorArg1, texel, diffuse), Arg(c, c.colorArg2, texel, diffuse));
  uint32_t alp = Op(c.alphaOp, Arg(c, c.alphaArg1, texel, diffuse), Arg(c, c.alphaArg2, texel, diffuse));
  return (col & 0x00FFFFFFu) | (alp & 0xFF000000u);
}

inline uint32_t ApplyFog(const Ctx& c, uint32_t col, float f) {
  uint32_t fq = ToByte(f * 255.0f);
  uint32_t r = col & 0xFF000000u;
  for (int sh = 0; sh < 24; sh += 8)
    r |= Div255(((col >> sh) & 0xFF) * fq + ((c.fogColor >> sh) & 0xFF) * (255 - fq)) << sh;
  return r;
}

inline uint32_t DepthValue(float z) {
  if (!(z > 0)) return 0;
  if (z >= 1) return 0xFFFFFF;
  return (uint32_t)((double)z * 16777215.0 + 0.5);
}

// Alpha test over a span, one loop per comparison rather than a choice per pixel.
template <typename Pass>
inline void AlphaCoverWith(const uint32_t* src, uint8_t* cover, int n, Pass pass) {
  for (int i = 0; i < n; i++) cover[i] = pass(src[i] >> 24) ? 1 : 0;
}
void AlphaCover(DWORD func, uint32_t ref, const uint32_t* src, uint8_t* cover, int n) {
  switch (func) {
    case D3DCMP_NEVER: memset(cover, 0, (size_t)n); return;
    case D3DCMP_LESS: AlphaCoverWith(src, cover, n, [ref](uint32_t a) { return a < ref; }); return;
    case D3DCMP_EQUAL: AlphaCoverWith(src, cover, n, [ref](uint32_t a) { return a == ref; }); return;
    case D3DCMP_LESSEQUAL: AlphaCoverWith(src, cover, n, [ref](uint32_t a) { return a <= ref; }); return;
    case D3DCMP_GREATER: AlphaCoverWith(src, cover, n, [ref](uint32_t a) { return a > ref; }); return;
    case D3DCMP_NOTEQUAL: AlphaCoverWith(src, cover, n, [ref](uint32_t a) { return a != ref; }); return;
    case D3DCMP_GREATEREQUAL: AlphaCoverWith(src, cover, n, [ref](uint32_t a) { return a >= ref; }); return;
    default: memset(cover, 1, (size_t)n); return;
  }
}

// The per-pixel tests and the write of one span of n pixels starting at (x0, y). src holds the
// stage output per pixel, z the depth values (only read when depth is tested or written).
void WriteSpan(Ctx& c, int x0, int y, int n, uint32_t* src, const uint32_t* z) {
  if (n <= 0) return;
  uint8_t* cover = nullptr;
  if (c.alphaTest && !c.ds && c.blend.enabled && c.blend.srcFactor == D3DBLEND_SRCALPHA &&
      (c.blend.dstFactor == D3DBLEND_INVSRCALPHA || c.blend.dstFactor == D3DBLEND_ONE) &&
      c.blend.op == D3DBLENDOP_ADD) {
    // Blending by source alpha leaves the target exactly as it was where that alpha is 0, so the
    // pixels failing the test become fully transparent and the row takes the uncovered kernels.
    uint32_t* tested = c.rowTest.data();
    AlphaTestRow(c.alphaFunc, c.alphaRef, src, tested, n);
    BlendRow((uint32_t*)c.rt->DrawRow(y) + x0, tested, nullptr, n, c.blend);
    return;
  }
  if (c.alphaTest || c.ds) {
    cover = c.cover.data();
    for (int i = 0; i < n; i++) cover[i] = 1;
    if (c.alphaTest) AlphaCover(c.alphaFunc, c.alphaRef, src, cover, n);
    if (c.ds) {
      uint32_t* d = (uint32_t*)c.ds->DrawRow(y) + x0;
      for (int i = 0; i < n; i++) {
        if (!cover[i]) continue;
        uint32_t cur = d[i], st = cur & 0xFF, depth = cur >> 8;
        bool zpass = !c.depthTest || Compare(c.depthFunc, z[i], depth);
        uint32_t newSt = st;
        if (c.stencil) {
          if (!Compare(c.stencilFunc, c.stencilRef & c.stencilMask, st & c.stencilMask)) {
            newSt = StencilOp(c.stencilFail, st, c.stencilRef);
            cover[i] = 0;
          } else {
            newSt = StencilOp(zpass ? c.stencilPass : c.stencilZFail, st, c.stencilRef);
          }
          newSt = (st & ~c.stencilWriteMask) | (newSt & c.stencilWriteMask);
        }
        if (!zpass) cover[i] = 0;
        uint32_t newDepth = cover[i] && c.depthWrite ? z[i] : depth;
        d[i] = (newDepth << 8) | (newSt & 0xFF);
      }
    }
  }
  BlendRow((uint32_t*)c.rt->DrawRow(y) + x0, src, cover, n, c.blend);
}

// ---- triangles -------------------------------------------------------------------------------------

struct SV {  // screen vertex in fixed point
  int64_t X, Y;
};

// A vertex's screen position snapped to 1/256 pixel.
inline SV Snap(const Vert& v) {
  return {FloatToFixed((double)v.sx * kSub + 0.5), FloatToFixed((double)v.sy * kSub + 0.5)};
}

// An attribute as a plane over the screen, in double: value = base + dx * (x - x0) + dy * (y - y0)
// with (x0, y0) the first vertex. Mathematically the barycentric blend of the vertex values.
struct Plane {
  double base, dx, dy;
};

enum { kU, kV, kZ, kR, kG, kB, kA, kFog, kAttrCount };

// A triangle worked out once, apart from drawing its rows: snapped vertices in clockwise order,
// edges, attribute planes and the way its rows are drawn. Its rows can be drawn in any split of
// y0..y1, from any context of the same draw, while its vertices last.
struct TriSetup {
  SV p[3];
  // The vertices in p's order, not copied: a copy read the screen position, just written field by
  // field, as wider loads, which waited for those stores.
  const Vert* vt[3];
  int64_t area;
  bool swapped;  // given counter-clockwise (p holds it clockwise)
  int y0, y1;    // the rows it covers inside the clip rectangle
  // Edge i runs from p[i] to p[i+1]; inside means E >= 0 on top/left edges, E > 0 elsewhere, with
  // E(X, Y) = ex * (Y - Yi) - ey * (X - Xi) in 1/256 units.
  int64_t ex[3], ey[3], bias[3];
  bool affine, textured, constColor;
  // The common sprite: texels, tinted or not, blended by source alpha with nothing else on the way,
  // so sampling, tint and blend go together without a row in between.
  bool sampleBlend;
  bool stepStarts;    // blended rows' first texel positions in fixed point (see RowStart)
  int64_t pointHalf;  // the half texel point samples add to the kernels' positions (0 when filtered)
  uint32_t constDiffuse, sampleTint;
  double X0, Y0, invArea;
  Plane pl[kAttrCount];     // u and v as texel positions x 256 (centres at whole numbers)
  int64_t startStep[2][2];  // [u or v][x or y], the planes' slopes in 32.32 fixed point
  int ax, ay;               // the anchor pixel of RowStart
  int64_t anchor[2];        // u and v there in 32.32 fixed point
};

// Blended rows' first texel positions are worked out in 32.32 fixed point instead of in double: the
// plane's value at an anchor pixel next to the first vertex (from the double sum, off by a few
// units of 2^-32) plus the truncated x and y slopes times the pixels moved from it, each off by
// under one unit. Only for triangles within kStartSpan pixels of the anchor (x and y distances
// added), so that error, with the kernel's own (under n + 1 units), stays well inside the 2^16
// guard: every position outside the guard floors as the double sum does, and those inside it are
// recomputed from that sum, so the texels are those of a start worked out per row. Only for texel
// positions and slopes far below the fixed-point limits (the texel values inside a triangle lie
// between its vertices'), so every row passes TexelStepper's bounds and no product overflows.
constexpr int64_t kStartSpan = 8192;

// Works out t for the triangle a, b, d; false when it draws nothing (degenerate, culled, outside the
// clip rows, or none of its rows in this context's bands).
// The vertices are snapped here, not by the caller (a quad's two triangles share two): positions
// handed over in memory were written in halves and read whole, which waited for those stores.
bool SetupTriangle(const Ctx& c, const Vert& a, const Vert& b, const Vert& d, uint32_t flatColor,
                   TriSetup* t) {
  SV p[3] = {Snap(a), Snap(b), Snap(d)};
  const Vert* v[3] = {&a, &b, &d};
  int64_t area = (p[1].X - p[0].X) * (p[2].Y - p[0].Y) - (p[1].Y - p[0].Y) * (p[2].X - p[0].X);
  if (area == 0) return false;
  // Positive area is clockwise on screen (y down), the front face by default.
  if ((c.cull == D3DCULL_CCW && area < 0) || (c.cull == D3DCULL_CW && area > 0)) return false;
  if (area < 0) {
    std::swap(p[1], p[2]);
    std::swap(v[1], v[2]);
    area = -area;
  }

  int64_t minY = std::min({p[0].Y, p[1].Y, p[2].Y}), maxY = std::max({p[0].Y, p[1].Y, p[2].Y});
  int y0 = (int)std::max<int64_t>(c.clipY0, CeilDiv(minY, kSub));
  int y1 = (int)std::min<int64_t>(c.clipY1 - 1, FloorDiv(maxY, kSub));
  if (y0 > y1) return false;
  if (y0 >= 0 && c.NextOwned(y0) > y1) return false;  // none of its rows is in this context's bands

  t->area = area;
  t->swapped = v[1] != &b;
  t->y0 = y0;
  t->y1 = y1;
  for (int i = 0; i < 3; i++) {
    t->p[i] = p[i];
    t->vt[i] = v[i];
    const SV& s = p[i];
    const SV& n = p[(i + 1) % 3];
    t->ex[i] = n.X - s.X;
    t->ey[i] = n.Y - s.Y;
    bool topLeft = (t->ey[i] == 0 && t->ex[i] > 0) || t->ey[i] < 0;
    t->bias[i] = topLeft ? 0 : -1;
  }

  const Vert* const* vt = t->vt;
  t->affine = vt[0]->rhw == vt[1]->rhw && vt[1]->rhw == vt[2]->rhw;
  t->textured = c.tex && c.combine != Ctx::kDiffuseOnly;
  t->constColor = c.flat || (vt[0]->r == vt[1]->r && vt[0]->r == vt[2]->r && vt[0]->g == vt[1]->g &&
                             vt[0]->g == vt[2]->g && vt[0]->b == vt[1]->b && vt[0]->b == vt[2]->b &&
                             vt[0]->a == vt[1]->a && vt[0]->a == vt[2]->a);
  t->constDiffuse = c.flat ? flatColor : PackColor(vt[0]->r, vt[0]->g, vt[0]->b, vt[0]->a);
  t->sampleTint = c.combine == Ctx::kModulate ? t->constDiffuse : 0xFFFFFFFFu;
  t->sampleBlend = t->textured && t->affine && t->constColor && OnePassBlend(c) && SimdLevel() >= 1;
  t->pointHalf = c.linear ? 0 : PointRow::kHalf;

  // Planes of the attributes (affine triangles), from the snapped positions.
  t->X0 = (double)p[0].X / kSub;
  t->Y0 = (double)p[0].Y / kSub;
  double dx1 = (double)(p[1].X - p[0].X) / kSub, dy1 = (double)(p[1].Y - p[0].Y) / kSub;
  double dx2 = (double)(p[2].X - p[0].X) / kSub, dy2 = (double)(p[2].Y - p[0].Y) / kSub;
  double det = dx1 * dy2 - dx2 * dy1;
  auto plane = [&](float Vert::*f) {
    double a0 = vt[0]->*f, a1 = vt[1]->*f, a2 = vt[2]->*f;
    return Plane{a0, ((a1 - a0) * dy2 - (a2 - a0) * dy1) / det, ((a2 - a0) * dx1 - (a1 - a0) * dx2) / det};
  };
  static float Vert::*const kFields[kAttrCount] = {&Vert::u, &Vert::v, &Vert::sz, &Vert::r,
                                                   &Vert::g, &Vert::b, &Vert::a,  &Vert::fog};
  Plane* pl = t->pl;
  // The one-pass kernel's rows read u and v alone (depth, colour and fog are constant or unused).
  const int planes = t->sampleBlend ? kV + 1 : kAttrCount;
  for (int k = 0; k < planes; k++) pl[k] = plane(kFields[k]);
  // Texture coordinates as texel positions x 256 (centres at whole numbers): (t * size - 1/2) * 256.
  auto texelPlane = [](const Plane& q, int size) {
    return Plane{(q.base * size - 0.5) * 256.0, q.dx * size * 256.0, q.dy * size * 256.0};
  };
  pl[kU] = texelPlane(pl[kU], c.texW);
  pl[kV] = texelPlane(pl[kV], c.texH);
  t->invArea = t->affine ? 0.0 : 1.0 / (double)area;  // read by the perspective rows alone

  t->stepStarts = false;
  t->startStep[0][0] = t->startStep[0][1] = t->startStep[1][0] = t->startStep[1][1] = 0;
  if (t->sampleBlend && (int64_t)c.clipX1 - c.clipX0 <= 32768) {
    // Slopes below 2^16 keep a step times kStartSpan inside 64 bits.
    const double lim = 8388608.0, slopeLim = 65536.0;
    bool ok = true;
    static_assert(kSub == 256, "X0 is X / 2^8");
    const int ax = (int)(p[0].X >> 8), ay = (int)(p[0].Y >> 8);  // floor(X0), floor(Y0)
    for (int k = 0; k < 3; k++)
      if (std::fabs((double)p[k].X / kSub - ax) + std::fabs((double)p[k].Y / kSub - ay) + 2 >
          (double)kStartSpan)
        ok = false;
    for (int k = 0; k < 3; k++) {
      double tu = ((double)vt[k]->u * c.texW - 0.5) * 256.0, tv = ((double)vt[k]->v * c.texH - 0.5) * 256.0;
      if (!(std::fabs(tu) < lim) || !(std::fabs(tv) < lim)) ok = false;
    }
    for (int k : {(int)kU, (int)kV})
      if (!(std::fabs(pl[k].dx) < slopeLim) || !(std::fabs(pl[k].dy) < slopeLim)) ok = false;
    if (ok) {
      t->stepStarts = true;
      t->startStep[0][0] = (int64_t)(pl[kU].dx * 4294967296.0);
      t->startStep[0][1] = (int64_t)(pl[kU].dy * 4294967296.0);
      t->startStep[1][0] = (int64_t)(pl[kV].dx * 4294967296.0);
      t->startStep[1][1] = (int64_t)(pl[kV].dy * 4294967296.0);
      t->ax = ax;
      t->ay = ay;
      const double ox = ax - t->X0, oy = ay - t->Y0;
      t->anchor[0] = (int64_t)((pl[kU].base + pl[kU].dx * ox + pl[kU].dy * oy) * 4294967296.0);
      t->anchor[1] = (int64_t)((pl[kV].base + pl[kV].dx * ox + pl[kV].dy * oy) * 4294967296.0);
    }
  }
  return true;
}

// A triangle's row runs, stepped from row to row. Each sloped edge bounds the row's run at
// floor(C / D) with C = ex * (Y - Yi) + ey * Xi + bias and D = |ey| * 256 (a left edge at
// -floor(C / D) = ceil(-C / D)). C grows by ex * 256 a row, so the quotient and remainder are
// stepped row by row: exact, without a division per row.
struct EdgeWalk {
  struct EdgeRun {
    int64_t q, r, dq, dr, D;
  };
  // The sloped edges as the left and right bounds they are (a triangle has one or two of each); a
  // missing one is a run that never binds and never moves, so a row's bounds take two of each
  // without a branch.
  EdgeRun left[2], right[2];
  bool flat;     // with a horizontal edge (checked per row)
  bool twoLeft;  // both second runs: left[1] real, right[1] the missing one (or both missing)

  __attribute__((always_inline)) static void Step(EdgeRun& e) {
    // Without a branch: along a sloped edge the remainder's carry comes irregularly. Both r and dr
    // are below D, so there is at most one: t = r + dr - D, with D added back where t < 0. In
    // masks, as the compiler turned the selects into a branch.
    const int64_t t = e.r + (e.dr - e.D);
    const int64_t below = t >> 63;  // all ones where t < 0 (no carry)
    e.r = t + (e.D & below);
    e.q += e.dq + 1 + below;
  }
  void Start(const TriSetup& t, int y) {  // the runs' quotient and remainder at row y, directly
    const EdgeRun never{int64_t(1) << 40, 0, 0, 0, 1};
    left[0] = left[1] = right[0] = right[1] = never;
    int nl = 0, nr = 0;
    flat = false;
    for (int i = 0; i < 3; i++) {
      if (t.ey[i] == 0) {
        flat = true;
        continue;
      }
      EdgeRun& e = t.ey[i] < 0 ? left[nl++] : right[nr++];
      e.D = (t.ey[i] < 0 ? -t.ey[i] : t.ey[i]) * kSub;
      int64_t C = t.ex[i] * ((int64_t)y * kSub - t.p[i].Y) + t.ey[i] * t.p[i].X + t.bias[i];
      e.q = FloorDiv(C, e.D);
      e.r = C - e.q * e.D;
      int64_t S = t.ex[i] * kSub;
      e.dq = FloorDiv(S, e.D);
      e.dr = S - e.dq * e.D;
    }
    twoLeft = nl > 1;
  }
  // Row y's run within the clip columns, exactly, in integers: pixels [*xs, *xs + *n); false when
  // empty. y is the row Start was given or the one after the last one asked for.
  __attribute__((always_inline)) bool Row(const TriSetup& t, const Ctx& c, int y, int* xs, int* n) {
    int64_t lo = std::max({(int64_t)c.clipX0, -left[0].q, -left[1].q});
    int64_t hi = std::min({(int64_t)c.clipX1 - 1, right[0].q, right[1].q});
    // A triangle has two sloped edges on one side at most: the missing run never moves.
    Step(left[0]);
    if (twoLeft) Step(left[1]);
    Step(right[0]);
    if (!twoLeft) Step(right[1]);
    if (flat) {
      const int64_t Y = (int64_t)y * kSub;
      for (int i = 0; i < 3; i++)
        if (t.ey[i] == 0 && t.ex[i] * (Y - t.p[i].Y) + t.bias[i] < 0) return false;
    }
    *xs = (int)lo;
    *n = (int)(hi - lo + 1);
    return lo <= hi;
  }
};

// A blended row's first texel positions in 32.32 fixed point, with the kernel's half texel (see
// kStartSpan).
inline void RowStart(const TriSetup& t, int xs, int y, int64_t* u, int64_t* v) {
  const int64_t mx = xs - t.ax, my = y - t.ay, first = TexelStepper::kOne / 2 + t.pointHalf;
  *u = t.anchor[0] + t.startStep[0][0] * mx + t.startStep[0][1] * my + first;
  *v = t.anchor[1] + t.startStep[1][0] * mx + t.startStep[1][1] * my + first;
}

// RowStart's sums stepped from row to row: the part that depends on y alone is kept and moved by
// the y slope each row (the same integers).
struct RowStarts {
  int64_t u, v;  // RowStart at the current row for xs = t.ax
  void Start(const TriSetup& t, int y) {
    const int64_t my = y - t.ay, first = TexelStepper::kOne / 2 + t.pointHalf;
    u = t.anchor[0] + t.startStep[0][1] * my + first;
    v = t.anchor[1] + t.startStep[1][1] * my + first;
  }
  void Next(const TriSetup& t) {
    u += t.startStep[0][1];
    v += t.startStep[1][1];
  }
  void At(const TriSetup& t, int xs, int64_t* pu, int64_t* pv) const {
    const int64_t mx = xs - t.ax;
    *pu = u + t.startStep[0][0] * mx;
    *pv = v + t.startStep[1][0] * mx;
  }
};

// Everything but the one-pass blend for one row run of a triangle: the stage output of each pixel,
// then the tests and the write.
void DrawSpan(Ctx& c, const TriSetup& t, int xs, int y, int n) {
  uint32_t* src = c.rowSrc.data();
  uint32_t* zs = c.rowZ.data();
  const Plane* pl = t.pl;
  const Vert* const* v = t.vt;
  if (t.affine) {
    double ox = xs - t.X0, oy = y - t.Y0;
    auto rowStart = [&](int k) { return pl[k].base + pl[k].dx * ox + pl[k].dy * oy; };
    if (c.ds) {
      double z0 = rowStart(kZ), dz = pl[kZ].dx;
      for (int i = 0; i < n; i++) zs[i] = DepthValue((float)(z0 + dz * i));
    }
    if (t.textured) {
      // White modulation gives the texel itself (Div255(t * 255) == t): no second pass then.
      bool modulate = t.constColor && c.combine == Ctx::kModulate && t.constDiffuse != 0xFFFFFFFFu;
      uint32_t* tex = modulate ? c.rowTex.data() : src;
      SampleSpan(c, rowStart(kU), pl[kU].dx, rowStart(kV), pl[kV].dx, n, tex);
      if (t.constColor) {
        if (modulate)
          ModulateRow(src, tex, t.constDiffuse, n);
        else if (c.combine == Ctx::kModulate) {
        } else if (c.combine != Ctx::kTexOnly)
          for (int i = 0; i < n; i++) src[i] = CombineStage(c, src[i], t.constDiffuse);
      }
    } else if (t.constColor) {
      uint32_t col = CombineStage(c, 0xFFFFFFFFu, t.constDiffuse);
      for (int i = 0; i < n; i++) src[i] = col;
    }
    if (!t.constColor) {
      double r0 = rowStart(kR), g0 = rowStart(kG), b0 = rowStart(kB), a0 = rowStart(kA);
      double dr = pl[kR].dx, dg = pl[kG].dx, db = pl[kB].dx, da = pl[kA].dx;
      for (int i = 0; i < n; i++) {
        uint32_t diffuse =
            PackColor((float)(r0 + dr * i), (float)(g0 + dg * i), (float)(b0 + db * i), (float)(a0 + da * i));
        src[i] = CombineStage(c, t.textured ? src[i] : 0xFFFFFFFFu, diffuse);
      }
    }
    if (c.fog) {
      double f0 = rowStart(kFog), df = pl[kFog].dx;
      for (int i = 0; i < n; i++) src[i] = ApplyFog(c, src[i], (float)(f0 + df * i));
    }
  } else {
    // Perspective: attributes divided by w are affine; weights from the edge functions.
    const SV* p = t.p;
    const int64_t* ex = t.ex;
    const int64_t* ey = t.ey;
    const int64_t Y = (int64_t)y * kSub;
    const float w[3] = {v[0]->rhw, v[1]->rhw, v[2]->rhw};
    for (int i = 0; i < n; i++) {
      int64_t X = (int64_t)(xs + i) * kSub;
      double e0 = (double)(ex[0] * (Y - p[0].Y) - ey[0] * (X - p[0].X));
      double e1 = (double)(ex[1] * (Y - p[1].Y) - ey[1] * (X - p[1].X));
      double e2 = (double)(ex[2] * (Y - p[2].Y) - ey[2] * (X - p[2].X));
      // Barycentric weight of vertex i is the edge opposite it over the area.
      double b0 = e1 * t.invArea, b1 = e2 * t.invArea, b2 = e0 * t.invArea;
      double q0 = b0 * w[0], q1 = b1 * w[1], q2 = b2 * w[2];
      double inv = 1.0 / (q0 + q1 + q2);
      auto at = [&](float Vert::*f) { return (q0 * (v[0]->*f) + q1 * (v[1]->*f) + q2 * (v[2]->*f)) * inv; };
      zs[i] = DepthValue((float)(b0 * v[0]->sz + b1 * v[1]->sz + b2 * v[2]->sz));
      uint32_t diffuse = t.constColor ? t.constDiffuse
                                      : PackColor((float)at(&Vert::r), (float)at(&Vert::g),
                                                  (float)at(&Vert::b), (float)at(&Vert::a));
      uint32_t texel = t.textured ? Sample(c, TexelPos(at(&Vert::u), c.texW), TexelPos(at(&Vert::v), c.texH))
                                  : 0xFFFFFFFFu;
      uint32_t col = CombineStage(c, texel, diffuse);
      src[i] = c.fog ? ApplyFog(c, col, (float)at(&Vert::fog)) : col;
    }
  }
  WriteSpan(c, xs, y, n, src, zs);
}

// Rows for the one-pass sample-and-blend kernel, collected and drawn together after a primitive's
// last row (its rows never overlap), written by index (a push per row measured as a call). A row
// runs over one or two triangles' planes (a quad's row: the left triangle's pixels, then the
// right one's).
// A row's first pixel and y, which the exact loop needs, are found from its dst.
struct BlendRowList {
  SampleBlendRow* row;
  int count = 0;

  explicit BlendRowList(int most) {
    thread_local std::vector<SampleBlendRow> rows;
    if (rows.size() < (size_t)most) rows.resize((size_t)most);
    row = rows.data();
  }
  void Add(int64_t u, int64_t v, int n, uint32_t* dst) { row[count++] = {u, v, n, 0, dst, 0}; }
  // A row on the second plane alone, or going on over it after n pixels of the first.
  void AddSecond(SampleBlendRow r) { row[count++] = r; }
  // Draws the rows, positions stepped by (du1, dv1) on t1's plane and (du2, dv2) on t2's; the kernel
  // does what it can, the exact loop the rest, each pixel with its own triangle's plane.
  void Draw(const Ctx& c, const TriSetup& t1, int64_t du1, int64_t dv1, const TriSetup& t2, int64_t du2,
            int64_t dv2) {
    if (count == 0) return;
    const int unfinished =
        c.linear ? BilinearBlendRows(c.tex, c.texW, c.texH, c.wrapU, c.wrapV, du1, dv1, du2, dv2,
                                     TexelStepper::kGuard, t1.sampleTint, row, count, c.padded)
                 : PointSampleBlendRows(c.tex, c.texW, c.texH, du1, dv1, du2, dv2, PointRow::G, t1.sampleTint,
                                        row, count, t1.sampleTint == 0xFFFFFFFFu ? c.premul : nullptr);
    // Nearly every row is done, most lists wholly: the loop over them is kept to a few instructions
    // a row, and goes only as far as the last row the kernel left (none: no loop).
    int left = unfinished;
    for (const SampleBlendRow *p = row, *end = row + count; left > 0 && p != end; p++) {
      if (__builtin_expect(p->done >= p->n + p->n2, 1)) continue;
      left--;
      const SampleBlendRow& r = *p;
      const int64_t at = (const uint8_t*)r.dst - c.rt->DrawRow(0), pitch = c.rt->pitch;
      const int y = (int)(at / pitch), xs = (int)(at % pitch / 4);
      if (r.done < r.n) Finish(c, t1, xs, y, r.u, r.v, du1, dv1, r.n, r.dst, r.done);
      if (r.n2 > 0)
        Finish(c, t2, xs + r.n, y, r.u2, r.v2, du2, dv2, r.n2, r.dst + r.n, std::max(0, r.done - r.n));
    }
    count = 0;
  }
  static void Finish(const Ctx& c, const TriSetup& t, int xs, int y, int64_t u, int64_t v, int64_t du,
                     int64_t dv, int n, uint32_t* dst, int done) {
    // The row's starts in double, as the exact recompute needs them.
    const Plane* pl = t.pl;
    const double ox = xs - t.X0, oy = y - t.Y0;
    const double au = pl[kU].base + pl[kU].dx * ox + pl[kU].dy * oy,
                 av = pl[kV].base + pl[kV].dx * ox + pl[kV].dy * oy;
    if (c.linear)
      return FinishFilterBlend(c, au, pl[kU].dx, av, pl[kV].dx, u, v, du, dv, t.sampleTint, n, dst, done);
    const PointRow pr(au, pl[kU].dx, av, pl[kV].dx, u, v, du, dv);
    FinishSampleBlend(c, pr, t.sampleTint, n, dst, done);
  }
};

// Draws rows y0..y1 of a set-up triangle (within its own t.y0..t.y1), those of this context's bands.
void DrawTriangleRows(Ctx& c, const TriSetup& t, int y0, int y1) {
  y0 = std::max(y0, t.y0);
  y1 = std::min(y1, t.y1);
  if (y0 > y1) return;
  std::optional<BlendRowList> blend;
  int64_t blendStep[2] = {t.startStep[0][0], t.startStep[1][0]};  // the same for every row
  if (t.sampleBlend) blend.emplace(y1 - y0 + 1);
  EdgeWalk edges;
  edges.Start(t, y0);
  for (int y = y0; y <= y1; y++) {
    if (c.bandCount > 1 && y >= 0 && !c.Owns(y)) {
      // Other contexts' bands are skipped whole: the runs restart at this context's next row (the
      // same integers stepping would reach).
      y = c.NextOwned(y);
      if (y > y1) break;
      edges.Start(t, y);
    }
    int xs, n;
    if (!edges.Row(t, c, y, &xs, &n) || !c.Owns(y)) continue;
    if (t.stepStarts) {
      int64_t u, v;
      RowStart(t, xs, y, &u, &v);
      blend->Add(u, v, n, (uint32_t*)c.rt->DrawRow(y) + xs);
      continue;
    }
    if (t.sampleBlend) {
      const double ox = xs - t.X0, oy = y - t.Y0;
      const double au = t.pl[kU].base + t.pl[kU].dx * ox + t.pl[kU].dy * oy;
      const double av = t.pl[kV].base + t.pl[kV].dx * ox + t.pl[kV].dy * oy;
      TexelStepper su(au, t.pl[kU].dx, n), sv(av, t.pl[kV].dx, n);
      if (su.fixed && sv.fixed) {
        blend->Add(su.acc + t.pointHalf, sv.acc + t.pointHalf, n, (uint32_t*)c.rt->DrawRow(y) + xs);
        blendStep[0] = su.step;
        blendStep[1] = sv.step;
        continue;
      }
    }
    DrawSpan(c, t, xs, y, n);
  }
  if (blend) blend->Draw(c, t, blendStep[0], blendStep[1], t, blendStep[0], blendStep[1]);
}

void RasterTriangle(Ctx& c, const Vert& a, const Vert& b, const Vert& d, uint32_t flatColor) {
  TriSetup t;
  if (SetupTriangle(c, a, b, d, flatColor, &t)) DrawTriangleRows(c, t, t.y0, t.y1);
}

// Draws rows y0..y1 of two set-up triangles that share an edge and lie on either side of it (a
// quad; `left` the one left of the shared edge), both drawn by the one-pass kernel with stepped
// starts: a row's two runs, where they meet, go to the kernel as one row over both planes, so a
// quad costs one row (and one short last group) a target row instead of two. Each pixel still
// belongs to the triangle whose own edges cover it and takes that triangle's plane, so the pixels
// are those of drawing the two apart.
// A convex quad's outer edges as its left and right chains, each top to bottom, and the shared edge.
struct QuadEdges {
  using Run = EdgeWalk::EdgeRun;
  struct Edge {
    const TriSetup* t;
    int i;
    int64_t top, bottom;  // its ends' Y
  };
  Edge left[3], right[3], shared;
  int nLeft = 0, nRight = 0;
  // Run for e at row y: the bound floor(C / D) of EdgeWalk (negated for a left edge).
  static Run At(const Edge& edge, int y) {
    const TriSetup& s = *edge.t;
    const int e = edge.i;
    Run r;
    r.D = (s.ey[e] < 0 ? -s.ey[e] : s.ey[e]) * kSub;
    const int64_t C = s.ex[e] * ((int64_t)y * kSub - s.p[e].Y) + s.ey[e] * s.p[e].X + s.bias[e];
    r.q = FloorDiv(C, r.D);
    r.r = C - r.q * r.D;
    const int64_t S = s.ex[e] * kSub;
    r.dq = FloorDiv(S, r.D);
    r.dr = S - r.dq * r.D;
    return r;
  }
};

// A convex quad's row bounds before clipping, one array each, padded by kWalkPad for the eight-row
// steps: the left chain's first pixel (-q), the right chain's last and the left triangle's last
// pixel (the shared edge's).
constexpr int kWalkPad = 8;
struct QuadRowBounds {
  int64_t* lo;
  int64_t* hi;
  int64_t* split;
};

// Steps run over rows [0, n), writing each row's bound to out (negated for a left edge, whose
// bound is -q). WalkRunAvx2 below may write up to kWalkPad - 1 values past n.
inline void WalkRun(QuadEdges::Run run, bool negate, int64_t* out, int n) {
  for (int k = 0; k < n; k++) {
    out[k] = negate ? -run.q : run.q;
    EdgeWalk::Step(run);
  }
}

// The runs that give rows y0..y1 of both chains' and the shared edge's bounds into b, in the order
// they are stepped; seven at most. Along a convex quad's row Y a chain's bound is that of the edge
// whose Y span holds Y (the other edges' lines pass outside the quad there, so their bounds never
// bind): each edge gives the rows down to its last Y, the chain's last edge the rest, each taken at
// its first row and stepped from there (top to bottom, so what an edge's last step writes past its
// rows the next one overwrites).
struct QuadWalk {
  QuadEdges::Run run;
  bool negate;  // a left edge's
  int64_t* out;
  int n;
};
int QuadWalks(const QuadEdges& edges, int y0, int y1, const QuadRowBounds& b, QuadWalk* out) {
  int walks = 0;
  for (int side = 0; side < 2; side++) {
    const QuadEdges::Edge* edge = side ? edges.right : edges.left;
    const int count = side ? edges.nRight : edges.nLeft;
    int y = y0;
    for (int k = 0; k < count && y <= y1; k++) {
      const int last = k < count - 1 ? (int)std::min<int64_t>(y1, FloorDiv(edge[k].bottom, kSub)) : y1;
      if (last < y) continue;
      out[walks++] = {QuadEdges::At(edge[k], y), !side, (side ? b.hi : b.lo) + (y - y0), last - y + 1};
      y = last + 1;
    }
  }
  out[walks++] = {QuadEdges::At(edges.shared, y0), false, b.split, y1 - y0 + 1};
  return walks;
}

// Both chains' and the shared edge's bounds of rows y0..y1 into b.
void WalkQuadEdges(const QuadEdges& edges, int y0, int y1, const QuadRowBounds& b) {
  QuadWalk w[7];
  const int n = QuadWalks(edges, y0, y1, b, w);
  for (int i = 0; i < n; i++) WalkRun(w[i].run, w[i].negate, w[i].out, w[i].n);
}

#if defined(__SSE2__)
// WalkRun eight rows at a time, in two vectors of four lanes: lane j holds rows j, j + 8, ..., each
// stepped by eight rows (the quotient and remainder of 8 * S over D), so every lane has the
// integers of stepping row by row. The remainder's step is r + dr8 - D where that is not
// negative, else r + dr8: two vectors a step, so the two steps' three-deep chains overlap.
__attribute__((target("avx2"))) inline void WalkRunAvx2(QuadEdges::Run run, bool negate, int64_t* out,
                                                        int n) {
  if (n <= 16) {  // one by one: this form steps the first eight so too, then has its set-up to pay
    WalkRun(run, negate, out, n);
    return;
  }
  int64_t q[8], r[8];
  for (int j = 0; j < 8; j++) {
    q[j] = negate ? -run.q : run.q;
    r[j] = run.r;
    EdgeWalk::Step(run);
  }
  // 8 * dr < 8 * D: D taken out four, two and one times where it fits, without a branch.
  int64_t dq8 = 8 * run.dq, dr8 = 8 * run.dr;
  for (int times = 4; times >= 1; times /= 2) {
    const int64_t t = dr8 - times * run.D, below = t >> 63;  // all ones where it does not fit
    dq8 += times & ~below;
    dr8 = t + (times * run.D & below);
  }
  const __m256i vdr = _mm256_set1_epi64x(dr8), vdrd = _mm256_set1_epi64x(dr8 - run.D),
                none = _mm256_set1_epi64x(-1);
  const __m256i vdq = _mm256_set1_epi64x(negate ? -dq8 : dq8);
  __m256i q0 = _mm256_setr_epi64x(q[0], q[1], q[2], q[3]), r0 = _mm256_setr_epi64x(r[0], r[1], r[2], r[3]);
  __m256i q1 = _mm256_setr_epi64x(q[4], q[5], q[6], q[7]), r1 = _mm256_setr_epi64x(r[4], r[5], r[6], r[7]);
  for (int k = 0; k < n; k += 8) {
    _mm256_storeu_si256((__m256i*)(out + k), q0);
    _mm256_storeu_si256((__m256i*)(out + k + 4), q1);
    const __m256i t0 = _mm256_add_epi64(r0, vdrd),
                  c0 = _mm256_cmpgt_epi64(t0, none);  // all ones where t >= 0
    const __m256i t1 = _mm256_add_epi64(r1, vdrd), c1 = _mm256_cmpgt_epi64(t1, none);
    r0 = _mm256_blendv_epi8(_mm256_add_epi64(r0, vdr), t0, c0);
    r1 = _mm256_blendv_epi8(_mm256_add_epi64(r1, vdr), t1, c1);
    q0 = _mm256_add_epi64(q0, vdq);
    q1 = _mm256_add_epi64(q1, vdq);
    q0 = negate ? _mm256_add_epi64(q0, c0) : _mm256_sub_epi64(q0, c0);
    q1 = negate ? _mm256_add_epi64(q1, c1) : _mm256_sub_epi64(q1, c1);
  }
}

// WalkQuadEdges with WalkRunAvx2.
__attribute__((target("avx2"))) void WalkQuadEdgesAvx2(const QuadEdges& edges, int y0, int y1,
                                                       const QuadRowBounds& b) {
  QuadWalk w[7];
  const int n = QuadWalks(edges, y0, y1, b, w);
  for (int i = 0; i < n; i++) WalkRunAvx2(w[i].run, w[i].negate, w[i].out, w[i].n);
}
#endif

// What a convex quad's rows are made from: its row bounds, and for u and v of the left plane, then
// of the right one, the row start at x = 0 of the first row and the x and y slopes (all as RowStarts
// has them, taken as unsigned: wrapping sums give the same integers where they fit).
struct QuadRowMaker {
  QuadRowBounds b;
  int rows;
  int64_t clip0, clip1;  // the clip columns, both inclusive
  int64_t last;          // the target's last column (a row's room reaches it)
  uint8_t* bits;         // the first row's
  int64_t pitch;
  uint64_t start[4], stepX[4], stepY[4];
};

// The rows with pixels, in order, into out (room for m.rows + 4); returns their count. A row runs
// from its first pixel lo to its last hi; the left triangle has those up to min(split, hi) (none
// when split < lo), the right one the rest.
int MakeQuadRows(const QuadRowMaker& m, SampleBlendRow* out) {
  uint64_t lu = m.start[0], lv = m.start[1], ru = m.start[2], rv = m.start[3];
  uint8_t* bits = m.bits;
  int count = 0;
  for (int k = 0; k < m.rows;
       k++, bits += m.pitch, lu += m.stepY[0], lv += m.stepY[1], ru += m.stepY[2], rv += m.stepY[3]) {
    const int64_t lo = std::max(m.clip0, m.b.lo[k]), hi = std::min(m.clip1, m.b.hi[k]);
    const int64_t endL = std::min(std::max(m.b.split[k], lo - 1), hi), nl = endL - lo + 1;
    SampleBlendRow& r = out[count];  // written for every row, kept for those with pixels
    r.u = nl > 0 ? (int64_t)(lu + m.stepX[0] * (uint64_t)lo) : 0;
    r.v = nl > 0 ? (int64_t)(lv + m.stepX[1] * (uint64_t)lo) : 0;
    r.n = (int)nl;
    r.room = (int)(m.last - hi);
    r.dst = (uint32_t*)bits + std::min(lo, m.clip1 + 1);  // lo itself where the row has pixels
    r.done = 0;
    r.n2 = (int)(hi - endL);
    r.u2 = (int64_t)(ru + m.stepX[2] * (uint64_t)(endL + 1));
    r.v2 = (int64_t)(rv + m.stepX[3] * (uint64_t)(endL + 1));
    count += lo <= hi;
  }
  return count;
}

#if defined(__SSE2__)
static_assert(offsetof(SampleBlendRow, u) == 0 && offsetof(SampleBlendRow, v) == 8 &&
                  offsetof(SampleBlendRow, n) == 16 && offsetof(SampleBlendRow, room) == 20 &&
                  offsetof(SampleBlendRow, dst) == 24 && offsetof(SampleBlendRow, done) == 32 &&
                  offsetof(SampleBlendRow, n2) == 36 && offsetof(SampleBlendRow, u2) == 40 &&
                  offsetof(SampleBlendRow, v2) == 48 && sizeof(SampleBlendRow) == 56,
              "MakeQuadRowsAvx2 writes SampleBlendRow as 16 + 16 + 8 + 16 bytes");

// s * x modulo 2^64 for x below 2^32 (its low half; sHi is s >> 32).
__attribute__((target("avx2"))) inline __m256i Mul64x32(__m256i s, __m256i sHi, __m256i x) {
  return _mm256_add_epi64(_mm256_mul_epu32(s, x), _mm256_slli_epi64(_mm256_mul_epu32(sHi, x), 32));
}

// MakeQuadRows four rows at a time, the same integers: each row's values in a 64-bit lane, then
// its record written as four stores. Of a row with pixels, lo and endL + 1 lie in the clip
// columns (below 2^31), so the products by them fit Mul64x32; a row without pixels is written and
// not kept, like the rows past m.rows of the last four.
// start + step * lane, wrapping.
__attribute__((target("avx2"))) inline __m256i ByLane(uint64_t start, uint64_t step) {
  return _mm256_setr_epi64x((int64_t)start, (int64_t)(start + step), (int64_t)(start + 2 * step),
                            (int64_t)(start + 3 * step));
}

__attribute__((target("avx2"))) int MakeQuadRowsAvx2(const QuadRowMaker& m, SampleBlendRow* out) {
  const __m256i lane = _mm256_setr_epi64x(0, 1, 2, 3);
  __m256i U = ByLane(m.start[0], m.stepY[0]), V = ByLane(m.start[1], m.stepY[1]);
  __m256i U2 = ByLane(m.start[2], m.stepY[2]), V2 = ByLane(m.start[3], m.stepY[3]);
  __m256i bits = _mm256_add_epi64(_mm256_set1_epi64x((int64_t)m.bits),
                                  _mm256_mul_epu32(_mm256_set1_epi64x(m.pitch), lane));
  const __m256i stepU = _mm256_set1_epi64x((int64_t)(4 * m.stepY[0])),
                stepV = _mm256_set1_epi64x((int64_t)(4 * m.stepY[1]));
  const __m256i stepU2 = _mm256_set1_epi64x((int64_t)(4 * m.stepY[2])),
                stepV2 = _mm256_set1_epi64x((int64_t)(4 * m.stepY[3]));
  const __m256i stepBits = _mm256_set1_epi64x(4 * m.pitch);
  __m256i sx[4], sxHi[4];
  for (int i = 0; i < 4; i++) {
    sx[i] = _mm256_set1_epi64x((int64_t)m.stepX[i]);
    sxHi[i] = _mm256_set1_epi64x((int64_t)(m.stepX[i] >> 32));
  }
  const __m256i clip0 = _mm256_set1_epi64x(m.clip0), clip1 = _mm256_set1_epi64x(m.clip1);
  const __m256i last = _mm256_set1_epi64x(m.last);
  const __m256i one = _mm256_set1_epi64x(1), zero = _mm256_setzero_si256();
  int count = 0;
  for (int k = 0; k < m.rows; k += 4) {
    const __m256i L = _mm256_loadu_si256((const __m256i*)(m.b.lo + k));
    const __m256i R = _mm256_loadu_si256((const __m256i*)(m.b.hi + k));
    const __m256i S = _mm256_loadu_si256((const __m256i*)(m.b.split + k));
    const __m256i lo = _mm256_blendv_epi8(clip0, L, _mm256_cmpgt_epi64(L, clip0));
    const __m256i hi = _mm256_blendv_epi8(clip1, R, _mm256_cmpgt_epi64(clip1, R));
    const __m256i loM1 = _mm256_sub_epi64(lo, one);
    const __m256i split = _mm256_blendv_epi8(loM1, S, _mm256_cmpgt_epi64(S, loM1));
    const __m256i endL = _mm256_blendv_epi8(hi, split, _mm256_cmpgt_epi64(hi, split));
    const __m256i nl = _mm256_sub_epi64(endL, loM1), xr = _mm256_add_epi64(endL, one);
    const __m256i has = _mm256_cmpgt_epi64(nl, zero);
    const __m256i u = _mm256_and_si256(has, _mm256_add_epi64(U, Mul64x32(sx[0], sxHi[0], lo)));
    const __m256i v = _mm256_and_si256(has, _mm256_add_epi64(V, Mul64x32(sx[1], sxHi[1], lo)));
    const __m256i u2 = _mm256_add_epi64(U2, Mul64x32(sx[2], sxHi[2], xr));
    const __m256i v2 = _mm256_add_epi64(V2, Mul64x32(sx[3], sxHi[3], xr));
    const __m256i dst = _mm256_add_epi64(bits, _mm256_slli_epi64(lo, 2));
    const __m256i n2 = _mm256_slli_epi64(_mm256_sub_epi64(hi, endL), 32);  // done 0, n2 above it
    // Per 128-bit half: rows 0 and 2 in the low pairs, 1 and 3 in the high ones.
    const __m256i uvA = _mm256_unpacklo_epi64(u, v), uvB = _mm256_unpackhi_epi64(u, v);
    // n in the low half, room (last - hi, under 2^31 in a kept row) in the high one.
    const __m256i nr = _mm256_or_si256(nl, _mm256_slli_epi64(_mm256_sub_epi64(last, hi), 32));
    const __m256i ndA = _mm256_unpacklo_epi64(nr, dst), ndB = _mm256_unpackhi_epi64(nr, dst);
    const __m256i uv2A = _mm256_unpacklo_epi64(u2, v2), uv2B = _mm256_unpackhi_epi64(u2, v2);
    int keep = ~_mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpgt_epi64(lo, hi))) & 15;
    if (m.rows - k < 4) keep &= (1 << (m.rows - k)) - 1;
    auto put = [&](__m128i uvr, __m128i ndr, __m128i n2r, __m128i uv2r, int j) {
      uint8_t* r = (uint8_t*)(out + count);
      _mm_storeu_si128((__m128i*)r, uvr);
      _mm_storeu_si128((__m128i*)(r + 16), ndr);
      _mm_storel_epi64((__m128i*)(r + 32), n2r);
      _mm_storeu_si128((__m128i*)(r + 40), uv2r);
      count += (keep >> j) & 1;
    };
    const __m128i n2lo = _mm256_castsi256_si128(n2), n2hi = _mm256_extracti128_si256(n2, 1);
    put(_mm256_castsi256_si128(uvA), _mm256_castsi256_si128(ndA), n2lo, _mm256_castsi256_si128(uv2A), 0);
    put(_mm256_castsi256_si128(uvB), _mm256_castsi256_si128(ndB), _mm_unpackhi_epi64(n2lo, n2lo),
        _mm256_castsi256_si128(uv2B), 1);
    put(_mm256_extracti128_si256(uvA, 1), _mm256_extracti128_si256(ndA, 1), n2hi,
        _mm256_extracti128_si256(uv2A, 1), 2);
    put(_mm256_extracti128_si256(uvB, 1), _mm256_extracti128_si256(ndB, 1), _mm_unpackhi_epi64(n2hi, n2hi),
        _mm256_extracti128_si256(uv2B, 1), 3);
    U = _mm256_add_epi64(U, stepU);
    V = _mm256_add_epi64(V, stepV);
    U2 = _mm256_add_epi64(U2, stepU2);
    V2 = _mm256_add_epi64(V2, stepV2);
    bits = _mm256_add_epi64(bits, stepBits);
  }
  return count;
}
#endif

#if defined(__SSE2__)
// A column as a + s * y along rows y.
struct SeenLine {
  double a, s;
};
// Its columns at four rows.
__attribute__((target("avx2"), always_inline)) inline __m256d LineAt(const SeenLine& l, __m256d y) {
  return _mm256_add_pd(_mm256_set1_pd(l.a), _mm256_mul_pd(_mm256_set1_pd(l.s), y));
}

// Narrows the bounds b of a convex quad's rows y0..y0 + rows - 1 to the pixels that may read a texel
// that is not clear: the rest leave the target as it was (their samples' alpha is 0), and a thin
// shape on a large square of clear texels (a streak of rain) covers a small part of its quad. Only
// on the clamped axes: there the texels a pixel reads are outside the texture's seen texels when
// its position is, and positions along a row's pixels move one way. Worked out from each plane in
// double, which the kernels' positions follow within a unit of 1/256 texel (the double sums' own
// error is a millionth of that); kept wide of that by two units, and over both planes across the
// whole row, so it only ever keeps more than it needs. Four rows at a time (b has room past the last row);
// only the AVX2 level reads the padded copy that tells the texels seen.
__attribute__((target("avx2"))) void TrimToSeenTexels(const Ctx& c, const TriSetup& left,
                                                      const TriSetup& right, int y0, int rows,
                                                      const QuadRowBounds& b) {
  const PaddedTexels& p = *c.padded;
  if (p.w != c.texW || p.h != c.texH || p.wrapU != c.wrapU || p.wrapV != c.wrapV) return;
  constexpr double kFar = 1e12;
  if (p.seenX0 > p.seenX1) {  // nothing but clear texels: no row draws a thing
    for (int k = 0; k < rows; k++) b.hi[k] = b.lo[k] - 1;
    return;
  }
  // Per plane and axis, the row's first and last pixel worth drawing (per plane, the most of the
  // axes' first and the least of their last).
  SeenLine low[2][2], high[2][2];
  bool cuts = false;  // some axis may narrow the rows
  for (int side = 0; side < 2; side++) {
    const TriSetup& t = side ? right : left;
    for (int axis = 0; axis < 2; axis++) {
      low[side][axis] = {-kFar, 0};
      high[side][axis] = {kFar, 0};
      const bool wrap = axis ? c.wrapV : c.wrapU;
      const int size = axis ? c.texH : c.texW;
      const int first = axis ? p.seenY0 : p.seenX0, last = axis ? p.seenY1 : p.seenX1;
      const Plane& q = t.pl[axis ? kV : kU];
      if (wrap || !(std::fabs(q.dx) >= 1e-3)) continue;
      // Texels x and x + 1 are read at positions [256 x, 256 x + 255] (a position is the plane's
      // value plus a half, floored); clamped, the first column and the last stand for those beyond.
      // Texels seen to within one of the edges (a page of pictures, clear all round) cut nothing
      // worth the rows' pass.
      if (first <= 1 && last >= size - 2) continue;
      cuts = true;
      const double from = first > 0 ? (first - 1) * 256.0 - 2 : -kFar;
      const double to = last < size - 1 ? (last + 1) * 256.0 + 2 : kFar;
      const double r = 1.0 / q.dx, s = -q.dy * r;
      auto at = [&](double value) { return SeenLine{t.X0 + (value - 0.5 - q.base + q.dy * t.Y0) * r, s}; };
      const SeenLine a = at(from), z = at(to);
      low[side][axis] = q.dx > 0 ? a : z;
      high[side][axis] = q.dx > 0 ? z : a;
    }
  }
  if (!cuts) return;
  const __m256d far = _mm256_set1_pd(kFar), nearZero = _mm256_set1_pd(1e9);
  __m256d y = _mm256_setr_pd(y0, y0 + 1.0, y0 + 2.0, y0 + 3.0);
  for (int k = 0; k < rows; k += 4, y = _mm256_add_pd(y, _mm256_set1_pd(4.0))) {
    __m256d from = far, to = _mm256_sub_pd(_mm256_setzero_pd(), far);
    for (int side = 0; side < 2; side++) {
      const __m256d l = _mm256_max_pd(LineAt(low[side][0], y), LineAt(low[side][1], y));
      const __m256d h = _mm256_min_pd(LineAt(high[side][0], y), LineAt(high[side][1], y));
      const __m256d some = _mm256_cmp_pd(l, h, _CMP_LE_OQ);  // the plane has pixels on the row
      from = _mm256_blendv_pd(from, _mm256_min_pd(from, l), some);
      to = _mm256_blendv_pd(to, _mm256_max_pd(to, h), some);
    }
    // A row with none gets first past last. Truncated toward zero: the first pixel at or after
    // `from` where that is below 0 and the one before or at it above, and the other way for `to`,
    // so the whole pixels between are kept.
    from = _mm256_min_pd(_mm256_max_pd(from, _mm256_sub_pd(_mm256_setzero_pd(), nearZero)), nearZero);
    to = _mm256_min_pd(_mm256_max_pd(to, _mm256_sub_pd(_mm256_setzero_pd(), nearZero)), nearZero);
    const __m256i first = _mm256_cvtepi32_epi64(_mm256_cvttpd_epi32(from));
    const __m256i last = _mm256_cvtepi32_epi64(_mm256_cvttpd_epi32(to));
    const __m256i lo = _mm256_loadu_si256((const __m256i*)(b.lo + k)),
                  hi = _mm256_loadu_si256((const __m256i*)(b.hi + k));
    _mm256_storeu_si256((__m256i*)(b.lo + k), _mm256_blendv_epi8(lo, first, _mm256_cmpgt_epi64(first, lo)));
    _mm256_storeu_si256((__m256i*)(b.hi + k), _mm256_blendv_epi8(hi, last, _mm256_cmpgt_epi64(hi, last)));
  }
}
#endif

// Kept out of line: inlined into the pair's set-up, its loop's values were kept in memory. The
// edges are walked first, one at a time, into each row's bounds; the rows are then made from
// those, so neither loop holds more values than there are registers.
__attribute__((noinline)) void DrawConvexQuadRows(Ctx& c, const TriSetup& left, const TriSetup& right,
                                                  const QuadEdges& edges, int y0, int y1) {
  // This context's rows (its band is one run of rows).
  y0 = std::max(y0, c.bandY0);
  y1 = std::min(y1, c.bandY1 - 1);
  if (y0 > y1) return;
  const int rows = y1 - y0 + 1;
  thread_local std::vector<int64_t> boundsStore;
  const size_t stride = (size_t)rows + kWalkPad;
  if (boundsStore.size() < 3 * stride) boundsStore.resize(3 * stride);
  const QuadRowBounds b{boundsStore.data(), boundsStore.data() + stride, boundsStore.data() + 2 * stride};
#if defined(__SSE2__)
  if (SimdLevel() >= 2)
    WalkQuadEdgesAvx2(edges, y0, y1, b);
  else
#endif
    WalkQuadEdges(edges, y0, y1, b);
#if defined(__SSE2__)
  if (c.padded && c.linear && SimdLevel() >= 2) TrimToSeenTexels(c, left, right, y0, rows, b);
#endif

  QuadRowMaker m;
  m.b = b;
  m.rows = rows;
  m.clip0 = c.clipX0;
  m.clip1 = (int64_t)c.clipX1 - 1;
  m.last = (int64_t)c.rt->width - 1;
  m.bits = c.rt->DrawRow(0) + (int64_t)y0 * c.rt->pitch;
  m.pitch = c.rt->pitch;
  {
    // Row starts (see RowStarts) at x = 0. Wrapping unsigned sums: the values a row's start adds
    // up to are those of RowStarts, which fit.
    RowStarts sl, sr;
    sl.Start(left, y0);
    sr.Start(right, y0);
    const TriSetup* t[4] = {&left, &left, &right, &right};
    const int64_t at[4] = {sl.u, sl.v, sr.u, sr.v};
    for (int i = 0; i < 4; i++) {
      m.stepX[i] = (uint64_t)t[i]->startStep[i & 1][0];
      m.stepY[i] = (uint64_t)t[i]->startStep[i & 1][1];
      m.start[i] = (uint64_t)at[i] - m.stepX[i] * (uint64_t)(int64_t)t[i]->ax;
    }
  }
  BlendRowList blend(rows + 4);
#if defined(__SSE2__)
  if (SimdLevel() >= 2)
    blend.count = MakeQuadRowsAvx2(m, blend.row);
  else
#endif
    blend.count = MakeQuadRows(m, blend.row);
  blend.Draw(c, left, left.startStep[0][0], left.startStep[1][0], right, right.startStep[0][0],
             right.startStep[1][0]);
}

// Draws left and right (see DrawQuadRows) as one convex quad, rows y0..y1 (none above 0), when they
// make one with no level edge: the pixels a row's two triangles cover together are those inside
// all four outer edges (each under the same fill rule, from the same snapped vertices; at a corner
// both triangles' rules agree with the outer edges' as the corner is convex), so a row is one span,
// and the shared edge, stepped once, only splits it between the two planes. False when they do not
// (nothing drawn).
bool DrawConvexQuad(Ctx& c, const TriSetup& left, const TriSetup& right, int y0, int y1) {
  // The shared edge: an edge of left whose reverse is one of right's, bounding left on the right.
  int dl = -1, dr = -1;
  for (int i = 0; i < 3 && dl < 0; i++)
    for (int j = 0; j < 3; j++) {
      const SV &a = left.p[i], &b = left.p[(i + 1) % 3], &ra = right.p[j], &rb = right.p[(j + 1) % 3];
      if (a.X == rb.X && a.Y == rb.Y && b.X == ra.X && b.Y == ra.Y) {
        dl = i;
        dr = j;
        break;
      }
    }
  if (dl < 0 || left.ey[dl] <= 0) return false;
  // Convex at the shared edge's ends too (the apexes are, each a clockwise triangle's corner): the
  // corners before and after each end turn clockwise.
  const SV &s = left.p[dl], &e = left.p[(dl + 1) % 3], &apL = left.p[(dl + 2) % 3],
           &apR = right.p[(dr + 2) % 3];
  auto turn = [](const SV& a, const SV& b, const SV& d) {
    return (b.X - a.X) * (d.Y - a.Y) - (b.Y - a.Y) * (d.X - a.X);
  };
  if (turn(apL, s, apR) <= 0 || turn(apR, e, apL) <= 0) return false;
  // Both planes' row starts are stepped over all the quad's rows: keep them within the span their
  // fixed-point sums allow.
  for (const TriSetup* t : {&left, &right})
    if (std::abs((int64_t)y0 - t->ay) > kStartSpan || std::abs((int64_t)y1 - t->ay) > kStartSpan)
      return false;
  QuadEdges edges;
  for (int side = 0; side < 2; side++) {
    const TriSetup& t = side ? right : left;
    const int skip = side ? dr : dl;
    for (int i = 0; i < 3; i++) {
      if (i == skip) continue;
      if (t.ey[i] == 0) return false;  // a level edge: the triangles' own walks check its rows
      const int64_t ya = t.p[i].Y, yb = t.p[(i + 1) % 3].Y;
      const QuadEdges::Edge edge{&t, i, std::min(ya, yb), std::max(ya, yb)};
      if (t.ey[i] < 0) {
        if (edges.nLeft == 3) return false;
        edges.left[edges.nLeft++] = edge;
      } else {
        if (edges.nRight == 3) return false;
        edges.right[edges.nRight++] = edge;
      }
    }
  }
  if (edges.nLeft == 0 || edges.nRight == 0) return false;
  // Each chain top to bottom (its edges meet end to end): three at most, sorted in place.
  auto byTop = [](QuadEdges::Edge* e, int n) {
    for (int i = 1; i < n; i++)
      for (int j = i; j > 0 && e[j].top < e[j - 1].top; j--) std::swap(e[j], e[j - 1]);
  };
  byTop(edges.left, edges.nLeft);
  byTop(edges.right, edges.nRight);
  edges.shared = {&left, dl, 0, 0};
  DrawConvexQuadRows(c, left, right, edges, y0, y1);
  return true;
}

void DrawQuadRows(Ctx& c, const TriSetup& left, const TriSetup& right, int y0, int y1) {
  {
    const int a = std::max({y0, std::min(left.y0, right.y0), 0}),
              b = std::min(y1, std::max(left.y1, right.y1));
    if (a > b) return;
    if (DrawConvexQuad(c, left, right, a, b)) return;
  }
  y0 = std::max(y0, std::min(left.y0, right.y0));
  y1 = std::min(y1, std::max(left.y1, right.y1));
  if (y0 > y1) return;
  y0 = std::max(y0, 0);
  if (c.bandCount > 1) y0 = c.NextOwned(y0);
  if (y0 > y1) return;
  BlendRowList blend(2 * (y1 - y0 + 1));
  // Rows above and below the part where both triangles have rows take one alone; each walk starts
  // at its triangle's first row drawn.
  EdgeWalk el, er;
  el.Start(left, std::max(y0, left.y0));
  er.Start(right, std::max(y0, right.y0));
  const int both0 = std::max({y0, left.y0, right.y0}), both1 = std::min(left.y1, right.y1);
  auto alone = [&](const TriSetup& t, EdgeWalk& e, bool second, int ya, int yb) {
    RowStarts rs;
    rs.Start(t, std::max(ya, t.y0));
    for (int y = std::max(ya, t.y0); y <= yb && y <= t.y1; y++, rs.Next(t)) {
      int xs = 0, n = 0;
      if (!e.Row(t, c, y, &xs, &n) || !c.Owns(y)) continue;
      int64_t u, v;
      rs.At(t, xs, &u, &v);
      uint32_t* dst = (uint32_t*)c.rt->DrawRow(y) + xs;
      if (second)
        blend.AddSecond({0, 0, 0, 0, dst, 0, n, u, v});
      else
        blend.Add(u, v, n, dst);
    }
  };
  // Above: the one that starts higher.
  if (left.y0 < both0) alone(left, el, false, y0, std::min(both0 - 1, y1));
  if (right.y0 < both0) alone(right, er, true, y0, std::min(both0 - 1, y1));
  RowStarts rl, rr;
  rl.Start(left, both0);
  rr.Start(right, both0);
  for (int y = both0; y <= std::min(both1, y1); y++, rl.Next(left), rr.Next(right)) {
    int xl = 0, nl = 0, xr = 0, nr = 0;
    const bool hl = el.Row(left, c, y, &xl, &nl), hr = er.Row(right, c, y, &xr, &nr);
    if (!c.Owns(y)) continue;
    int64_t ul, vl, ur, vr;
    rl.At(left, xl, &ul, &vl);
    rr.At(right, xr, &ur, &vr);
    uint32_t* row = (uint32_t*)c.rt->DrawRow(y);
    if (hl && hr && xl + nl == xr) {
      blend.AddSecond({ul, vl, nl, 0, row + xl, 0, nr, ur, vr});
      continue;
    }
    if (hl) blend.Add(ul, vl, nl, row + xl);
    if (hr) blend.AddSecond({0, 0, 0, 0, row + xr, 0, nr, ur, vr});
  }
  // Below: the one that ends lower (its walk has come down to both1 + 1 when both had rows).
  const int below = std::max(both0, std::min(both1, y1) + 1);
  if (left.y1 >= below) alone(left, el, false, below, y1);
  if (right.y1 >= below) alone(right, er, true, below, y1);
  blend.Draw(c, left, left.startStep[0][0], left.startStep[1][0], right, right.startStep[0][0],
             right.startStep[1][0]);
}

// Two triangles that together make an axis-aligned rectangle with constant colour, constant depth
// and a texture mapping that follows the axes are drawn row by row: the common 2D sprite. Coverage
// is the same as the two triangles give under the top-left rule. RectShape finds such a pair once
// (for every band), RasterRect draws it.
struct RectPrim {
  int64_t minX, maxX, minY, maxY;  // screen edges in 1/256 pixel
  float r, g, b, a, sz;            // the constant colour and depth
  float uL, uR, vT, vB;            // texture coordinates at the edges
  bool culled;                     // both halves culled: nothing to draw
  // A stretch redoing only what changed (see PlanStretch): per target row from the rectangle's
  // first, the blocks of damageBlock columns to write (damageWords words a row); null: every pixel.
  const uint64_t* damage = nullptr;
  int damageBlock = 0, damageWords = 0;
  // Every texel the rectangle reads holds `texel` (see MarkUniformTexels): its rows blend that.
  bool uniform = false;
  uint32_t texel = 0;
};

// Three corners of a rectangle share an x and a y pairwise: three snapped corners that do not are
// not a rectangle's (a turned pair's first three; RectShape's first test).
inline bool TurnedCorners(const int64_t X[3], const int64_t Y[3]) {
  return (X[0] != X[1] && X[1] != X[2] && X[0] != X[2]) || (Y[0] != Y[1] && Y[1] != Y[2] && Y[0] != Y[2]);
}
// Whether a context may draw pairs as rectangles at all.
inline bool RectSettings(const Ctx& c) { return !c.fog && !c.flat && c.fill == D3DFILL_SOLID; }

// Whether the pair qualifies (false: nothing found, draw the triangles), the vertices' attributes
// from t and their snapped screen positions, depth and 1/w in X, Y, sz, rhw (the vertices' own
// fields once projected).
bool RectShapeAt(const Ctx& c, const Vert* const t[6], const int64_t X[6], const int64_t Y[6],
                 const float sz[6], const float rhw[6], RectPrim* out) {
  int64_t minX = *std::min_element(X, X + 6), maxX = *std::max_element(X, X + 6);
  int64_t minY = *std::min_element(Y, Y + 6), maxY = *std::max_element(Y, Y + 6);
  if (minX == maxX || minY == maxY) return false;
  const Vert& v0 = *t[0];
  int corners[2] = {0, 0};  // bit set of corners used by each triangle
  for (int i = 0; i < 6; i++) {
    const Vert& v = *t[i];
    if ((X[i] != minX && X[i] != maxX) || (Y[i] != minY && Y[i] != maxY)) return false;
    if (v.r != v0.r || v.g != v0.g || v.b != v0.b || v.a != v0.a || sz[i] != sz[0] || rhw[i] != rhw[0])
      return false;
    corners[i / 3] |= 1 << ((X[i] == maxX ? 1 : 0) + (Y[i] == maxY ? 2 : 0));
  }
  // Each triangle uses three distinct corners; the missing ones must be opposite (0/3 or 1/2).
  int missA = corners[0] ^ 15, missB = corners[1] ^ 15;
  if (__builtin_popcount(corners[0]) != 3 || __builtin_popcount(corners[1]) != 3) return false;
  if ((missA | missB) != 9 && (missA | missB) != 6) return false;
  // Texture coordinates must depend on x only (u) and y only (v).
  float uL = 0, uR = 0, vT = 0, vB = 0;
  bool hasL = false, hasR = false, hasT = false, hasB = false;
  for (int i = 0; i < 6; i++) {
    float& u = X[i] == minX ? uL : uR;
    bool& hu = X[i] == minX ? hasL : hasR;
    if (hu && u != t[i]->u) return false;
    u = t[i]->u;
    hu = true;
    float& v = Y[i] == minY ? vT : vB;
    bool& hv = Y[i] == minY ? hasT : hasB;
    if (hv && v != t[i]->v) return false;
    v = t[i]->v;
    hv = true;
  }
  // Both halves are culled or drawn alike.
  bool culled[2];
  for (int k = 0; k < 2; k++) {
    int64_t area = (X[3 * k + 1] - X[3 * k]) * (Y[3 * k + 2] - Y[3 * k]) -
                   (Y[3 * k + 1] - Y[3 * k]) * (X[3 * k + 2] - X[3 * k]);
    culled[k] = (c.cull == D3DCULL_CCW && area < 0) || (c.cull == D3DCULL_CW && area > 0);
  }
  if (culled[0] != culled[1]) return false;
  *out = {minX, maxX, minY, maxY, v0.r, v0.g, v0.b, v0.a, sz[0], uL, uR, vT, vB, culled[0]};
  return true;
}

// The same for pretransformed vertices.
bool RectShape(const Ctx& c, const Vert* const t[6], RectPrim* out) {
  if (!RectSettings(c)) return false;
  int64_t X[6], Y[6];
  float sz[6], rhw[6];
  for (int i = 0; i < 6; i++) {
    const SV s = Snap(*t[i]);
    X[i] = s.X;
    Y[i] = s.Y;
    sz[i] = t[i]->sz;
    rhw[i] = t[i]->rhw;
    if (i == 2 && TurnedCorners(X, Y)) return false;  // a turned pair ends here
  }
  return RectShapeAt(c, t, X, Y, sz, rhw, out);
}

// Where a rectangle lands, [x0, x1) x [y0, y1) (false: no pixel), and its texel positions:
// U(x0 + i) = floor(Au + i * Bu + 1/2), V likewise, from the coordinates at the edges and the slope
// in pixels (all in double, so exact for whole steps).
struct RectSpan {
  int x0, x1, y0, y1;
  double Au, Bu, Av, Bv;
};
bool SpanOf(const Ctx& c, const RectPrim& rp, RectSpan* out) {
  const int64_t minX = rp.minX, maxX = rp.maxX, minY = rp.minY, maxY = rp.maxY;
  const float uL = rp.uL, uR = rp.uR, vT = rp.vT, vB = rp.vB;
  int x0 = (int)std::max<int64_t>(c.clipX0, CeilDiv(minX, kSub));
  int x1 = (int)std::min<int64_t>(c.clipX1, CeilDiv(maxX, kSub));  // exclusive
  int y0 = (int)std::max<int64_t>(c.clipY0, CeilDiv(minY, kSub));
  int y1 = (int)std::min<int64_t>(c.clipY1, CeilDiv(maxY, kSub));
  if (x0 >= x1 || y0 >= y1) return false;
  double fx0 = (double)minX / kSub, fw = (double)(maxX - minX) / kSub;
  double fy0 = (double)minY / kSub, fh = (double)(maxY - minY) / kSub;
  double Bu = ((double)uR - uL) * c.texW / fw * 256.0;
  double Au = (((double)uL * c.texW - 0.5) * 256.0) + Bu * ((double)x0 - fx0);
  double Bv = ((double)vB - vT) * c.texH / fh * 256.0;
  double Av = (((double)vT * c.texH - 0.5) * 256.0) + Bv * ((double)y0 - fy0);
  *out = {x0, x1, y0, y1, Au, Bu, Av, Bv};
  return true;
}

// A rectangle's texel position U(i) = floor(a + b * i + 1/2) (see RectSpan), kept within +-1e9.
inline int32_t RectPos(double a, double b, int i) {
  double x = a + b * i + 0.5;
  if (!(x > -1e9)) return (int32_t)-1000000000;
  if (x > 1e9) return (int32_t)1000000000;
  return (int32_t)std::floor(x);
}

// Where a rectangle reads one texel per pixel (forwards, or backwards for a mirrored sprite), on
// texel centres, inside the texture: `direct` when its columns do (rows are read straight from the
// texture), `rows` when its rows too step one texel per pixel (no per-row position or wrap then).
struct DirectTexels {
  int32_t U0, V0;
  int tx0, stepU, txLast, ty0, stepV, tyLast;
  bool direct, rows;
};
DirectTexels FindDirect(const Ctx& c, const RectSpan& span) {
  DirectTexels d;
  const int n = span.x1 - span.x0;
  d.U0 = RectPos(span.Au, span.Bu, 0);
  d.tx0 = (d.U0 + 128) >> 8;
  d.stepU = span.Bu == 256.0 ? 1 : span.Bu == -256.0 ? -1 : 0;
  d.txLast = d.tx0 + d.stepU * (n - 1);
  d.direct = d.stepU != 0 && (!c.linear || (d.U0 & 255) == 0) && std::min(d.tx0, d.txLast) >= 0 &&
             std::max(d.tx0, d.txLast) < c.texW;
  d.V0 = RectPos(span.Av, span.Bv, 0);
  d.ty0 = (d.V0 + 128) >> 8;
  d.stepV = span.Bv == 256.0 ? 1 : span.Bv == -256.0 ? -1 : 0;
  d.tyLast = d.ty0 + d.stepV * (span.y1 - span.y0 - 1);
  d.rows = d.direct && d.stepV != 0 && (!c.linear || (d.V0 & 255) == 0) && std::min(d.ty0, d.tyLast) >= 0 &&
           std::max(d.ty0, d.tyLast) < c.texH;
  return d;
}

// Untinted texels (the texture alone, or modulated by white).
inline bool PlainTexel(const Ctx& c, uint32_t diffuse) {
  return c.combine == Ctx::kTexOnly || (c.combine == Ctx::kModulate && diffuse == 0xFFFFFFFFu);
}
// Rows blended by source alpha with nothing else on the way.
inline bool OnlyBlend(const Ctx& c) {
  return !c.alphaTest && !c.ds && c.blend.enabled && c.blend.srcFactor == D3DBLEND_SRCALPHA &&
         c.blend.dstFactor == D3DBLEND_INVSRCALPHA && c.blend.op == D3DBLENDOP_ADD &&
         c.blend.writeMask == 0xFFFFFFFFu;
}

// Rectangles this large are looked at for texels of one value: reading them once costs about what
// one draw of them reads.
constexpr int64_t kUniformMinPixels = 16384;

// Whether RasterRect would blend rp's texels as they are, one a pixel forwards (the texture's own
// rows), and which texels it reads (*r): the part of MarkUniformTexels that reads only the context
// and the rectangle (any thread may ask it).
bool UniformCandidate(const Ctx& c, const RectPrim& rp, RECT* r) {
  // Most sprites are far smaller: told apart by their edges before anything is worked out.
  if (((rp.maxX - rp.minX) >> 8) * ((rp.maxY - rp.minY) >> 8) < kUniformMinPixels / 2) return false;
  RectSpan span;
  if (rp.culled || !c.tex || c.combine == Ctx::kDiffuseOnly || !SpanOf(c, rp, &span)) return false;
  if ((int64_t)(span.x1 - span.x0) * (span.y1 - span.y0) < kUniformMinPixels) return false;
  if (!PlainTexel(c, PackColor(rp.r, rp.g, rp.b, rp.a)) || !OnlyBlend(c)) return false;
  const DirectTexels d = FindDirect(c, span);
  if (!d.rows || d.stepU != 1) return false;
  *r = RECT{d.tx0, std::min(d.ty0, d.tyLast), d.txLast + 1, std::max(d.ty0, d.tyLast) + 1};
  return true;
}
// Marks rp uniform when RasterRect would blend its texels as they are, one a pixel forwards, and
// every texel it reads holds one value (a shade of one colour laid over the picture): its rows then
// blend that value, the texture unread. On the calling thread, when the draw is made (tex: the
// context's texture).
void MarkUniformTexels(const Ctx& c, IDirect3DSurface9* tex, RectPrim* rp) {
  RECT r;
  uint32_t texel = 0;
  if (tex && UniformCandidate(c, *rp, &r) && tex->UniformTexels(r, &texel)) {
    rp->uniform = true;
    rp->texel = texel;
  }
}

// A linear-filtered rectangle's texels as its rows blend them (filtered, and tinted when the draw
// tints), kept on the drawing thread for the same rectangle drawn again: the same texels at the same
// scale and texel phase (its texel positions), anywhere on the target. A 2D frame draws its clouds and
// its GUI's scaled sprites so every frame, still or moved by whole pixels; their rows are then only
// blended. Rows are kept for a rectangle the second time it comes, so one drawn once (or at a new
// phase every frame) costs nothing more.
struct KeptRowsKey {
  const uint32_t* tex;
  uint64_t texSerial, texChanges;
  int texW, texH;
  bool wrapU, wrapV;
  double Au, Bu, Av, Bv;
  int n, rowsFromTop, first, rows;  // the rectangle's rows from its top; the run of them drawn
  uint32_t colour;                  // the tint (white: none)
  bool operator==(const KeptRowsKey&) const = default;
};
struct KeptRows {
  KeptRowsKey key{};
  bool ready = false;
  std::vector<uint32_t> px;  // rows of n pixels
};
// Rectangles larger than this are not kept (the kept rows stay among the core's own caches).
constexpr int64_t kMostKeptPixels = 32768;
constexpr int kKeptSlots = 4;
// The kept rows for `key` (ready), or a slot to keep them in when the key came before (not ready),
// else null (the key remembered for next time).
KeptRows* FindKeptRows(const KeptRowsKey& key) {
  thread_local KeptRows kept[kKeptSlots];
  thread_local KeptRowsKey seen[kKeptSlots];
  thread_local int nextKept = 0, nextSeen = 0;
  for (KeptRows& k : kept)
    if (k.ready && k.key == key) return &k;
  for (KeptRowsKey& k : seen)
    if (k == key) {
      k = KeptRowsKey{};
      KeptRows& slot = kept[nextKept];
      nextKept = (nextKept + 1) % kKeptSlots;
      slot.ready = false;
      slot.key = key;
      return &slot;
    }
  seen[nextSeen] = key;
  nextSeen = (nextSeen + 1) % kKeptSlots;
  return nullptr;
}

void RasterRect(Ctx& c, const RectPrim& rp) {
  if (rp.culled) return;
  RectSpan span;
  if (!SpanOf(c, rp, &span)) return;
  const int x0 = span.x0, x1 = span.x1, y0 = span.y0, y1 = span.y1;
  if (y0 >= 0 && c.NextOwned(y0) >= y1) return;  // none of its rows is in this context's bands
  int n = x1 - x0;

  uint32_t diffuse = PackColor(rp.r, rp.g, rp.b, rp.a);
  uint32_t depth = DepthValue(rp.sz);
  if (c.ds)
    for (int i = 0; i < n; i++) c.rowZ[i] = depth;
  bool textured = c.tex && c.combine != Ctx::kDiffuseOnly;
  const double Au = span.Au, Bu = span.Bu, Av = span.Av, Bv = span.Bv;
  auto pos = RectPos;

  if (!textured) {
    uint32_t col = CombineStage(c, 0xFFFFFFFFu, diffuse);
    for (int i = 0; i < n; i++) c.rowSrc[i] = col;
    for (int y = y0; y < y1; y++)
      if (c.Owns(y)) WriteSpan(c, x0, y, n, c.rowSrc.data(), c.rowZ.data());
    return;
  }

  const DirectTexels dt = FindDirect(c, span);
  const int32_t V0 = dt.V0;
  const int tx0 = dt.tx0, stepU = dt.stepU, ty0 = dt.ty0, stepV = dt.stepV;
  const bool direct = dt.direct, directRows = dt.rows;
  // Otherwise the texel columns are the same on every row: worked out once for the rectangle.
  thread_local std::vector<int32_t> ucol, cols;
  // The filter columns depend on these alone; sprites of one size on whole pixels share them, so
  // the last few are kept (a sprite cut by the target's edge has columns of its own).
  struct LinKey {
    double a = 0, b = 0;
    int n = -1, width = 0;
    bool wrap = false;
    bool operator==(const LinKey&) const = default;
  };
  struct LinEntry {
    LinKey key;
    FilterColumns cols;
  };
  thread_local LinEntry linKept[4];
  thread_local int linNext = 0;
  FilterColumns* linCols = nullptr;
  bool colsReady = false;
  auto makeCols = [&] {
    colsReady = true;
    if (c.linear) {
      const LinKey key{Au, Bu, n, c.texW, c.wrapU};
      for (LinEntry& e : linKept)
        if (e.key == key) {
          linCols = &e.cols;
          return;
        }
      LinEntry& e = linKept[linNext];
      linNext = (linNext + 1) % 4;
      e.key = LinKey{};  // not valid while it is made
      ucol.resize((size_t)n);
      TexelStepper(Au, Bu, n).Fill(ucol.data(), n);
      e.cols.Make(ucol.data(), n, c.texW, c.wrapU);
      e.key = key;
      linCols = &e.cols;
      return;
    }
    ucol.resize((size_t)n);
    TexelStepper(Au, Bu, n).Fill(ucol.data(), n);
    {
      cols.resize((size_t)n);
      PointIndices(ucol.data(), n, c.texW, c.wrapU, cols.data());
    }
  };
  const bool plainTexel = PlainTexel(c, diffuse);
  // Rows blended by source alpha with nothing else on the way: tint (or filtering) and blend in one
  // pass.
  const bool onlyBlend = OnlyBlend(c);
  const bool tintBlend = c.combine == Ctx::kModulate && !plainTexel && onlyBlend;
  const bool plainBlend = plainTexel && onlyBlend;
  // Untinted texels written as they are (blending off, every channel written, nothing tested): the
  // filtered rows go straight into the target (a picture scaled onto the back buffer).
  const bool plainStore =
      plainTexel && !c.alphaTest && !c.ds && !c.blend.enabled && c.blend.writeMask == 0xFFFFFFFFu;
  auto tintAndBlend = [&](const uint32_t* texels, int y) {
    uint32_t* dst = (uint32_t*)c.rt->DrawRow(y) + x0;
    int done = ModulateBlendRun(texels, diffuse, n, dst);
    if (done < n) {
      ModulateRow(c.rowSrc.data(), texels + done, diffuse, n - done);
      BlendRow(dst + done, c.rowSrc.data(), nullptr, n - done, c.blend);
    }
  };
  // Untinted rows one texel a pixel forwards read the premultiplied planes when the draw has them.
  const bool premulRows = c.premulPlanes && direct && stepU == 1 && plainTexel && PremultipliedRectBlend(c);
  const bool premulAdd = c.blend.dstFactor == D3DBLEND_ONE;
  const uint8_t* premulWeights =
      premulRows ? (const uint8_t*)(c.premulPlanes + (size_t)c.texW * c.texH) : nullptr;
  if (premulRows && directRows) {  // this context's rows (one run of them), all in one call
    const int ya = c.NextOwned(y0), yb = std::min(y1, c.bandY1);
    const size_t first = (size_t)(ty0 + stepV * (ya - y0)) * c.texW + tx0;
    if (PremultipliedRows(c.premulPlanes + first, premulWeights + first, (ptrdiff_t)stepV * c.texW,
                          (uint32_t*)c.rt->DrawRow(ya) + x0, c.rt->pitch / 4, yb - ya, n, premulAdd,
                          c.alphaTest, c.alphaFunc, c.alphaRef))
      return;
  }
  if (plainBlend && directRows && stepU == 1) {  // the texture's own rows blended as they are, in one call
    const int ya = c.NextOwned(y0), yb = std::min(y1, c.bandY1);
    if (yb > ya && rp.uniform)
      BlendUniformRows((uint32_t*)c.rt->DrawRow(ya) + x0, c.rt->pitch / 4, rp.texel, yb - ya, n);
    else if (yb > ya)
      BlendRows((uint32_t*)c.rt->DrawRow(ya) + x0, c.rt->pitch / 4,
                c.tex + (size_t)(ty0 + stepV * (ya - y0)) * c.texW + tx0, (ptrdiff_t)stepV * c.texW, yb - ya,
                n, c.blend);
    return;
  }
  int fetchedRow = -1;  // the texel row whose point samples rowTex holds
  // Linear filtering: texture rows filtered horizontally at the rectangle's columns, the last two
  // kept, since neighbouring target rows share them.
  thread_local std::vector<uint16_t> hRows[2];
  int hKey[2] = {-1, -1};
  auto filtered = [&](int row, int other) -> const uint16_t* {
    for (int k = 0; k < 2; k++)
      if (hKey[k] == row) return hRows[k].data();
    int k = hKey[0] == other ? 1 : 0;  // keep the other row of the pair
    hRows[k].resize((size_t)linCols->Groups() * 32);
    FilterRowHGroups(c.tex + (size_t)row * c.texW, *linCols, 0, linCols->Groups(), hRows[k].data());
    hKey[k] = row;
    return hRows[k].data();
  };
  if (c.linear && (plainBlend || tintBlend) && !direct && c.texChanges) {
    const int ya = std::max(y0, c.bandY0), yb = std::min(y1, c.bandY1);
    if (ya >= yb) return;
    const uint32_t tint = plainBlend ? 0xFFFFFFFFu : diffuse;
    const KeptRowsKey key{c.tex, c.texSerial, c.texChanges, c.texW, c.texH,  c.wrapU, c.wrapV, Au,
                          Bu,    Av,          Bv,           n,      y1 - y0, ya - y0, yb - ya, tint};
    KeptRows* kept = (int64_t)n * (yb - ya) <= kMostKeptPixels ? FindKeptRows(key) : nullptr;
    if (kept) {
      if (!kept->ready) {  // FilterRowsBlend's steps up to the blend, into the kept rows
        makeCols();
        thread_local std::vector<int32_t> vrow;
        vrow.resize((size_t)(y1 - y0));
        TexelStepper(Av, Bv, y1 - y0).Fill(vrow.data(), y1 - y0);
        kept->px.resize((size_t)n * (yb - ya));
        for (int y = ya; y < yb; y++) {
          const int32_t V = vrow[(size_t)(y - y0)];
          const int ty = V >> 8;
          const int ta = PlaceTexel(ty, c.texH, c.wrapV), tb = PlaceTexel(ty + 1, c.texH, c.wrapV);
          const uint16_t* top = filtered(ta, tb);
          const uint16_t* bottom = filtered(tb, ta);
          uint32_t* out = kept->px.data() + (size_t)(y - ya) * n;
          FilterRowV(top, bottom, (uint32_t)V & 255, n, out);
          if (tint != 0xFFFFFFFFu) ModulateRow(out, out, tint, n);
        }
        kept->ready = true;
      }
      BlendRows((uint32_t*)c.rt->DrawRow(ya) + x0, c.rt->pitch / 4, kept->px.data(), n, yb - ya, n, c.blend);
      return;
    }
  }
  if (c.linear && (plainBlend || tintBlend || plainStore) && !direct) {
    // Every row is filtered (tinted) and blended, or stored: the whole rectangle in one call.
    makeCols();
    const int yFirst = std::max(y0, c.NextOwned(y0)), yEnd = y1;
    thread_local std::vector<int32_t> vrow;
    thread_local std::vector<FilterBlendRow> blendRows;
    thread_local std::vector<uint64_t> blendBlocks;  // with a stretch's damage: each row's blocks
    const bool damaged = plainStore && rp.damage;
    const int words = rp.damageWords;
    vrow.resize((size_t)(yEnd - y0));
    TexelStepper(Av, Bv, yEnd - y0).Fill(vrow.data(), yEnd - y0);
    blendRows.clear();
    blendBlocks.clear();
    for (int y = yFirst; y < yEnd; y++) {
      if (!c.Owns(y)) continue;
      if (damaged) {
        const uint64_t* m = rp.damage + (size_t)(y - y0) * words;
        uint64_t any = 0;
        for (int w = 0; w < words; w++) any |= m[w];
        if (!any) continue;
        blendBlocks.insert(blendBlocks.end(), m, m + words);
      }
      blendRows.push_back({vrow[(size_t)(y - y0)], (uint32_t*)c.rt->DrawRow(y) + x0});
    }
    // A target past a core's own caches (a back buffer) is written past them: its scattered lines
    // are not read in first only to be overwritten, nor do they push out the texels.
    constexpr size_t kStreamedTargetBytes = size_t(2) << 20;
    const bool stream = (size_t)c.rt->pitch * c.rt->height >= kStreamedTargetBytes;
    if (plainStore ? FilterRowsStore(c.tex, c.texW, c.texH, c.wrapV, *linCols, blendRows.data(),
                                     (int)blendRows.size(), damaged ? blendBlocks.data() : nullptr,
                                     damaged ? rp.damageBlock : 0, words, stream)
                   : FilterRowsBlend(c.tex, c.texW, c.texH, c.wrapV, *linCols, blendRows.data(),
                                     (int)blendRows.size(), plainBlend ? 0xFFFFFFFFu : diffuse))
      return;
  }
  for (int y = y0; y < y1; y++) {
    if (!c.Owns(y)) continue;
    int32_t V = directRows ? V0 + 256 * stepV * (y - y0) : pos(Av, Bv, y - y0);
    uint32_t* src = c.rowSrc.data();
    if (direct && (!c.linear || (V & 255) == 0)) {
      int ty = directRows ? ty0 + stepV * (y - y0) : PlaceTexel((V + 128) >> 8, c.texH, c.wrapV);
      const uint32_t* texRow = c.tex + (size_t)ty * c.texW + tx0;
      if (stepU < 0) {
        fetchedRow = -1;
        uint32_t* rev = c.rowTex.data();
        for (int i = 0; i < n; i++) rev[i] = texRow[-i];
        texRow = rev;
      }
      if (c.combine == Ctx::kTexOnly || (c.combine == Ctx::kModulate && diffuse == 0xFFFFFFFFu)) {
        const size_t first = (size_t)ty * c.texW + tx0;
        if (premulRows && PremultipliedRows(c.premulPlanes + first, premulWeights + first, 0,
                                            (uint32_t*)c.rt->DrawRow(y) + x0, 0, 1, n, premulAdd, c.alphaTest,
                                            c.alphaFunc, c.alphaRef))
          continue;
        // Read-only use: the write stage never writes its source (the alpha test included).
        WriteSpan(c, x0, y, n, const_cast<uint32_t*>(texRow), c.rowZ.data());
        continue;
      } else if (tintBlend) {
        tintAndBlend(texRow, y);
        continue;
      } else if (c.combine == Ctx::kModulate) {
        ModulateRow(src, texRow, diffuse, n);
      } else {
        for (int i = 0; i < n; i++) src[i] = CombineStage(c, texRow[i], diffuse);
      }
    } else {
      if (!colsReady) makeCols();
      uint32_t* tex = c.rowTex.data();
      if (!c.linear) {
        // Magnified rows repeat: a row of the same texel row is the one already fetched.
        int ty = PlaceTexel((V + 128) >> 8, c.texH, c.wrapV);
        if (ty != fetchedRow) {
          const uint32_t* texRow = c.tex + (size_t)ty * c.texW;
          const int32_t* col = cols.data();
          // Unrolled: left to the compiler, this loop's speed moved by a tenth of a magnified frame
          // with unrelated edits elsewhere in this file.
#pragma GCC unroll 4
          for (int i = 0; i < n; i++) tex[i] = texRow[col[i]];
          fetchedRow = ty;
        }
      } else {
        int ty = V >> 8;
        int ya = PlaceTexel(ty, c.texH, c.wrapV), yb = PlaceTexel(ty + 1, c.texH, c.wrapV);
        const uint16_t* top = filtered(ya, yb);
        const uint16_t* bottom = filtered(yb, ya);
        const uint32_t fy = (uint32_t)V & 255;
        if (plainBlend) {
          // Weighed and blended in one pass, the rest of the row as two.
          uint32_t* dst = (uint32_t*)c.rt->DrawRow(y) + x0;
          int done = FilterRowVBlendRun(top, bottom, fy, n, dst);
          if (done < n) {
            FilterRowV(top + (size_t)done * 4, bottom + (size_t)done * 4, fy, n - done, tex);
            BlendRow(dst + done, tex, nullptr, n - done, c.blend);
          }
          continue;
        }
        if (plainStore) {
          FilterRowV(top, bottom, fy, n, (uint32_t*)c.rt->DrawRow(y) + x0);
          continue;
        }
        FilterRowV(top, bottom, fy, n, tex);
      }
      if (plainTexel) {
        WriteSpan(c, x0, y, n, tex, c.rowZ.data());  // the write stage never writes its source
        continue;
      }
      if (tintBlend) {
        tintAndBlend(tex, y);
        continue;
      }
      if (c.combine == Ctx::kModulate)
        ModulateRow(src, tex, diffuse, n);
      else
        for (int i = 0; i < n; i++) src[i] = CombineStage(c, tex[i], diffuse);
    }
    WriteSpan(c, x0, y, n, src, c.rowZ.data());
  }
}

// ---- points and lines ----------------------------------------------------------------------------

uint32_t ShadeAt(Ctx& c, const Vert& v) {
  uint32_t diffuse = PackColor(v.r, v.g, v.b, v.a);
  uint32_t texel = c.tex && c.combine != Ctx::kDiffuseOnly
                       ? Sample(c, TexelPos(v.u, c.texW), TexelPos(v.v, c.texH))
                       : 0xFFFFFFFFu;
  uint32_t col = CombineStage(c, texel, diffuse);
  return c.fog ? ApplyFog(c, col, v.fog) : col;
}

void RasterPoint(Ctx& c, const Vert& v) {
  double half = std::max(1.0f, c.pointSize) * 0.5;
  int64_t X0 = FloatToFixed(((double)v.sx - half) * kSub + 0.5),
          X1 = FloatToFixed(((double)v.sx + half) * kSub + 0.5);
  int64_t Y0 = FloatToFixed(((double)v.sy - half) * kSub + 0.5),
          Y1 = FloatToFixed(((double)v.sy + half) * kSub + 0.5);
  int x0 = (int)std::max<int64_t>(c.clipX0, CeilDiv(X0, kSub)),
      x1 = (int)std::min<int64_t>(c.clipX1, CeilDiv(X1, kSub));
  int y0 = (int)std::max<int64_t>(c.clipY0, CeilDiv(Y0, kSub)),
      y1 = (int)std::min<int64_t>(c.clipY1, CeilDiv(Y1, kSub));
  if (x0 >= x1 || y0 >= y1) return;
  uint32_t col = ShadeAt(c, v), z = DepthValue(v.sz);
  int n = x1 - x0;
  for (int i = 0; i < n; i++) {
    c.rowSrc[i] = col;
    c.rowZ[i] = z;
  }
  for (int y = y0; y < y1; y++)
    if (c.Owns(y)) WriteSpan(c, x0, y, n, c.rowSrc.data(), c.rowZ.data());
}

Vert LerpVert(const Vert& a, const Vert& b, float t) {
  Vert r;
  const float* pa = &a.cx;
  const float* pb = &b.cx;
  float* pr = &r.cx;
  for (size_t i = 0; i < sizeof(Vert) / sizeof(float); i++) pr[i] = pa[i] + (pb[i] - pa[i]) * t;
  return r;
}

void RasterLine(Ctx& c, const Vert& a, const Vert& b) {
  const SV A = Snap(a), B = Snap(b);
  const int64_t AX = A.X, AY = A.Y, BX = B.X, BY = B.Y;
  int64_t dx = BX - AX, dy = BY - AY;
  if (dx == 0 && dy == 0) return;
  bool xMajor = std::llabs(dx) >= std::llabs(dy);
  int64_t s0 = xMajor ? AX : AY, s1 = xMajor ? BX : BY;  // major axis
  int64_t m0 = xMajor ? AY : AX, dm = xMajor ? dy : dx, ds = s1 - s0;
  int64_t lo = std::min(s0, s1), hi = std::max(s0, s1);
  bool flatColor = c.flat;
  uint32_t first = flatColor ? ShadeAt(c, a) : 0;
  // Only the centres inside the clip rectangle along the major axis are visited.
  int64_t kFirst = std::max<int64_t>(CeilDiv(lo, kSub), xMajor ? c.clipX0 : c.clipY0);
  int64_t kEnd = xMajor ? c.clipX1 : c.clipY1;
  for (int64_t k = kFirst; k < kEnd && k * kSub < hi; k++) {
    int64_t S = k * kSub;
    // Minor coordinate at this centre, rounded down in 1/256 steps, then the row whose
    // [centre - 1/2, centre + 1/2) holds it.
    int64_t M = m0 + FloorDiv((S - s0) * dm, ds);
    int64_t m = FloorDiv(M + kSub / 2, kSub);
    int px = (int)(xMajor ? k : m), py = (int)(xMajor ? m : k);
    if (px < c.clipX0 || px >= c.clipX1 || py < c.clipY0 || py >= c.clipY1 || !c.Owns(py)) continue;
    float t = (float)((double)(S - s0) / (double)ds);
    Vert v = LerpVert(a, b, t);
    c.rowSrc[0] = flatColor ? first : ShadeAt(c, v);
    c.rowZ[0] = DepthValue(v.sz);
    WriteSpan(c, px, py, 1, c.rowSrc.data(), c.rowZ.data());
  }
}

// ---- clipping ------------------------------------------------------------------------------------

// Plane k of the clip volume: distance >= 0 inside.
inline float PlaneDist(const Vert& v, int k, float g) {
  switch (k) {
    case 0: return v.cz;             // near: z >= 0
    case 1: return v.cw - v.cz;      // far: z <= w
    case 2: return v.cx + g * v.cw;  // guard band
    case 3: return g * v.cw - v.cx;
    case 4: return v.cy + g * v.cw;
    default: return g * v.cw - v.cy;
  }
}

struct Drawer {
  Ctx& c;
  float guardX, guardY;
  const D3DVIEWPORT9& vp;

  void Project(Vert& v) const {
    if (v.cw == 0) v.cw = 1e-20f;
    float iw = 1.0f / v.cw;
    v.sx = (float)vp.X + (1.0f + v.cx * iw) * (float)vp.Width * 0.5f;
    v.sy = (float)vp.Y + (1.0f - v.cy * iw) * (float)vp.Height * 0.5f;
    v.sz = vp.MinZ + v.cz * iw * (vp.MaxZ - vp.MinZ);
    v.rhw = iw;
  }

  bool Inside(const Vert& v) const {
    for (int k = 0; k < 6; k++)
      if (PlaneDist(v, k, k < 4 && k >= 2 ? guardX : guardY) < 0) return false;
    return true;
  }

  // Clips a polygon against all planes; returns the vertex count left.
  int ClipPolygon(Vert* poly, int n, Vert* tmp) const {
    for (int k = 0; k < 6 && n > 0; k++) {
      float g = k >= 2 && k < 4 ? guardX : guardY;
      int m = 0;
      for (int i = 0; i < n; i++) {
        const Vert& p = poly[i];
        const Vert& q = poly[(i + 1) % n];
        float dp = PlaneDist(p, k, g), dq = PlaneDist(q, k, g);
        if (dp >= 0) tmp[m++] = p;
        if ((dp >= 0) != (dq >= 0)) tmp[m++] = LerpVert(p, q, dp / (dp - dq));
      }
      memcpy(poly, tmp, sizeof(Vert) * (size_t)m);
      n = m;
    }
    return n;
  }

  void Triangle(const Vert& a, const Vert& b, const Vert& d, bool pretransformed) {
    uint32_t flat = PackColor(a.r, a.g, a.b, a.a);
    if (c.fill == D3DFILL_POINT) {
      Point(a, pretransformed);
      Point(b, pretransformed);
      Point(d, pretransformed);
      return;
    }
    if (pretransformed || (Inside(a) && Inside(b) && Inside(d))) {
      Vert pa = a, pb = b, pd = d;
      if (!pretransformed) {
        Project(pa);
        Project(pb);
        Project(pd);
      }
      if (c.fill == D3DFILL_WIREFRAME) {
        Edges(pa, pb, pd);
        return;
      }
      RasterTriangle(c, pa, pb, pd, flat);
      return;
    }
    Vert poly[16], tmp[16];
    poly[0] = a;
    poly[1] = b;
    poly[2] = d;
    int n = ClipPolygon(poly, 3, tmp);
    for (int i = 0; i < n; i++) Project(poly[i]);
    for (int i = 1; i + 1 < n; i++) {
      if (c.fill == D3DFILL_WIREFRAME)
        Edges(poly[0], poly[i], poly[i + 1]);
      else
        RasterTriangle(c, poly[0], poly[i], poly[i + 1], flat);
    }
  }

  void Edges(const Vert& a, const Vert& b, const Vert& d) {
    RasterLine(c, a, b);
    RasterLine(c, b, d);
    RasterLine(c, d, a);
  }

  void Point(const Vert& a, bool pretransformed) {
    if (!pretransformed && !Inside(a)) return;
    Vert p = a;
    if (!pretransformed) Project(p);
    RasterPoint(c, p);
  }

  void Line(const Vert& a, const Vert& b, bool pretransformed) {
    Vert pa = a, pb = b;
    if (!pretransformed) {
      for (int k = 0; k < 6; k++) {
        float g = k >= 2 && k < 4 ? guardX : guardY;
        float da = PlaneDist(pa, k, g), db = PlaneDist(pb, k, g);
        if (da < 0 && db < 0) return;
        if (da < 0)
          pa = LerpVert(pa, pb, da / (da - db));
        else if (db < 0)
          pb = LerpVert(pa, pb, da / (da - db));
      }
      Project(pa);
      Project(pb);
    }
    RasterLine(c, pa, pb);
  }

  // Two triangles of a quad in the runner's order (a, b, c, then c, d, a: the second starts where the
  // first ends and ends where it starts) drawn together when the one-pass kernel draws both (see
  // DrawQuadRows), else one after the other as Triangle would. False: not such a pair, or clipped
  // (the caller draws them as triangles); IsQuad tells which without drawing, for a pair the
  // caller has found pretransformed or all inside the clip volume.
  bool IsQuad(const Vert* const t[6]) const {
    if (c.fill != D3DFILL_SOLID || SimdLevel() < 1) return false;
    auto same = [](const Vert& x, const Vert& y) { return memcmp(&x, &y, sizeof(Vert)) == 0; };
    return same(*t[2], *t[3]) && same(*t[5], *t[0]);
  }
  // Only for a pair recorded as a quad: IsQuad held then, for this context and these vertices.
  bool Quad(const Vert* const t[6], bool pretransformed) {
    Vert q[4] = {*t[0], *t[1], *t[2], *t[4]};
    if (!pretransformed)
      for (Vert& v : q) Project(v);
    TriSetup a, b;
    // The flat colour is read only under flat shading.
    const bool hasA =
        SetupTriangle(c, q[0], q[1], q[2], c.flat ? PackColor(q[0].r, q[0].g, q[0].b, q[0].a) : 0, &a);
    const bool hasB =
        SetupTriangle(c, q[2], q[3], q[0], c.flat ? PackColor(q[2].r, q[2].g, q[2].b, q[2].a) : 0, &b);
    if (hasA && hasB && a.stepStarts && b.stepStarts && a.swapped == b.swapped &&
        a.sampleTint == b.sampleTint) {
      // Same winding: the two lie on either side of the shared edge q[0]-q[2] and never overlap.
      // Which one is left only decides which rows join up; the pixels are the same either way.
      const double dx = (double)q[2].sx - q[0].sx, dy = (double)q[2].sy - q[0].sy;
      const bool aRight = (((double)q[1].sx - q[0].sx) * dy - ((double)q[1].sy - q[0].sy) * dx) * dy > 0;
      DrawQuadRows(c, aRight ? b : a, aRight ? a : b, std::min(a.y0, b.y0), std::max(a.y1, b.y1));
      return true;
    }
    if (hasA) DrawTriangleRows(c, a, a.y0, a.y1);
    if (hasB) DrawTriangleRows(c, b, b.y0, b.y1);
    return true;
  }

  // Whether the pair's vertex i (3 or 5) has the clip position of the one a list of quads repeats
  // there (2 or 0): its screen position is that one's then, worked out once.
  static int Repeats(const Vert* const t[6], int i) {
    const int same = i == 3 ? 2 : i == 5 ? 0 : -1;
    return same >= 0 && memcmp(&t[i]->cx, &t[same]->cx, 4 * sizeof(float)) == 0 ? same : -1;
  }
  // Whether all six are inside the clip volume.
  bool AllInside(const Vert* const t[6]) const {
    for (int i = 0; i < 6; i++)
      if (Repeats(t, i) < 0 && !Inside(*t[i])) return false;
    return true;
  }
  // Rectangle test for a pair of triangles; pretransformed or fully inside the clip volume only.
  bool Rect(const Vert* const t[6], bool pretransformed, RectPrim* out, bool insideKnown = false) const {
    if (pretransformed) return RectShape(c, t, out);
    if (!RectSettings(c)) return false;
    if (!insideKnown && !AllInside(t)) return false;
    int64_t X[6], Y[6];
    float sz[6], rhw[6];
    for (int i = 0; i < 6; i++) {
      const int same = Repeats(t, i);
      if (same >= 0) {
        X[i] = X[same];
        Y[i] = Y[same];
        sz[i] = sz[same];
        rhw[i] = rhw[same];
        continue;
      }
      Vert v = *t[i];
      Project(v);
      const SV sv = Snap(v);
      X[i] = sv.X;
      Y[i] = sv.Y;
      sz[i] = v.sz;
      rhw[i] = v.rhw;
      if (i == 2 && TurnedCorners(X, Y)) return false;  // the usual turned pair: the rest need no projecting
    }
    return RectShapeAt(c, t, X, Y, sz, rhw, out);
  }
};

void Light(const DeviceState& s, const Layout& l, const uint8_t* vp, bool hasColor, uint32_t vcol,
           float wpos[4], Vert* out) {
  const D3DMATERIAL9& m = s.material;
  auto fromColor = [](uint32_t c) {
    return D3DCOLORVALUE{((c >> 16) & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, (c & 0xFF) / 255.0f,
                         (c >> 24) / 255.0f};
  };
  auto source = [&](DWORD src, const D3DCOLORVALUE& mat) {
    if (s.renderStates[D3DRS_COLORVERTEX] && src == D3DMCS_COLOR1 && hasColor) return fromColor(vcol);
    return mat;
  };
  D3DCOLORVALUE diff = source(s.renderStates[D3DRS_DIFFUSEMATERIALSOURCE], m.Diffuse);
  D3DCOLORVALUE amb = source(s.renderStates[D3DRS_AMBIENTMATERIALSOURCE], m.Ambient);
  D3DCOLORVALUE emi = source(s.renderStates[D3DRS_EMISSIVEMATERIALSOURCE], m.Emissive);
  D3DCOLORVALUE g = fromColor(s.renderStates[D3DRS_AMBIENT]);
  float r = emi.r + g.r * amb.r, gg = emi.g + g.g * amb.g, b = emi.b + g.b * amb.b;
  float n[3] = {0, 0, 0};
  if (l.normal >= 0) {
    float on[3] = {ReadF(vp + l.normal), ReadF(vp + l.normal + 4), ReadF(vp + l.normal + 8)};
    for (int j = 0; j < 3; j++)
      n[j] = on[0] * s.world.m[0][j] + on[1] * s.world.m[1][j] + on[2] * s.world.m[2][j];
    if (s.renderStates[D3DRS_NORMALIZENORMALS]) {
      float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      if (len > 0)
        for (float& x : n) x /= len;
    }
  }
  for (DWORD i = 0; i < D3DMAXLIGHTS; i++) {
    if (!s.lightEnabled[i]) continue;
    const D3DLIGHT9& L = s.lights[i];
    float dir[3], att = 1;
    if (L.Type == D3DLIGHT_DIRECTIONAL) {
      dir[0] = -L.Direction.x;
      dir[1] = -L.Direction.y;
      dir[2] = -L.Direction.z;
    } else {
      dir[0] = L.Position.x - wpos[0];
      dir[1] = L.Position.y - wpos[1];
      dir[2] = L.Position.z - wpos[2];
      float dist = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
      if (dist > L.Range) continue;
      float den = L.Attenuation0 + L.Attenuation1 * dist + L.Attenuation2 * dist * dist;
      att = den > 0 ? 1.0f / den : 1.0f;
    }
    float len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
    float ndl = len > 0 ? (n[0] * dir[0] + n[1] * dir[1] + n[2] * dir[2]) / len : 0;
    if (ndl < 0) ndl = 0;
    r += att * (L.Ambient.r * amb.r + ndl * L.Diffuse.r * diff.r);
    gg += att * (L.Ambient.g * amb.g + ndl * L.Diffuse.g * diff.g);
    b += att * (L.Ambient.b * amb.b + ndl * L.Diffuse.b * diff.b);
  }
  out->r = Clamp01(r) * 255.0f;
  out->g = Clamp01(gg) * 255.0f;
  out->b = Clamp01(b) * 255.0f;
  out->a = Clamp01(diff.a) * 255.0f;
}

float FogFactor(const DeviceState& s, DWORD mode, float d) {
  float start = 0, end = 0, density = 0;
  memcpy(&start, &s.renderStates[D3DRS_FOGSTART], 4);
  memcpy(&end, &s.renderStates[D3DRS_FOGEND], 4);
  memcpy(&density, &s.renderStates[D3DRS_FOGDENSITY], 4);
  switch (mode) {
    case D3DFOG_LINEAR: return end != start ? Clamp01((end - d) / (end - start)) : (d < end ? 1.0f : 0.0f);
    case D3DFOG_EXP: return Clamp01(std::exp(-density * d));
    case D3DFOG_EXP2: return Clamp01(std::exp(-(density * d) * (density * d)));
    default: return 1.0f;
  }
}

// The working rows for the context's target (kept when already long enough).
void SizeRows(Ctx& c) {
  size_t w = c.rt->width + 8;
  if (c.rowSrc.size() >= w && c.rowTex.size() >= w && c.rowTest.size() >= w && c.rowZ.size() >= w &&
      c.cover.size() >= w)
    return;
  c.rowSrc.resize(w);
  c.rowTex.resize(w);
  c.rowTest.resize(w);
  c.rowZ.resize(w);
  c.cover.resize(w);
}

bool SetupContext(DeviceState& s, Ctx& c) {
  c.s = &s;
  c.rt = s.renderTarget;
  if (!c.rt || !c.rt->IsColor32()) return false;
  const DWORD* rs = s.renderStates;
  const D3DVIEWPORT9& vp = s.viewport;
  c.clipX0 = (int)std::min<DWORD>(vp.X, c.rt->width);
  c.clipY0 = (int)std::min<DWORD>(vp.Y, c.rt->height);
  c.clipX1 = (int)std::min<uint64_t>((uint64_t)vp.X + vp.Width, c.rt->width);
  c.clipY1 = (int)std::min<uint64_t>((uint64_t)vp.Y + vp.Height, c.rt->height);
  if (rs[D3DRS_SCISSORTESTENABLE]) {
    c.clipX0 = std::max(c.clipX0, s.scissor.left);
    c.clipY0 = std::max(c.clipY0, s.scissor.top);
    c.clipX1 = std::min(c.clipX1, s.scissor.right);
    c.clipY1 = std::min(c.clipY1, s.scissor.bottom);
  }

  c.depthTest = rs[D3DRS_ZENABLE] != 0;
  c.depthWrite = rs[D3DRS_ZWRITEENABLE] != 0 && c.depthTest;
  c.depthFunc = rs[D3DRS_ZFUNC];
  c.stencil = rs[D3DRS_STENCILENABLE] != 0;
  c.ds = (c.depthTest || c.stencil) && s.depthStencil ? s.depthStencil : nullptr;
  if (!c.ds) {
    c.depthTest = c.depthWrite = c.stencil = false;
  }
  if (c.ds) c.ds->MakeStorage();  // here, before any drawing thread writes its rows
  if (c.ds) {
    // Drawing stays inside the depth buffer when it is smaller than the target.
    c.clipX1 = std::min(c.clipX1, (int)c.ds->width);
    c.clipY1 = std::min(c.clipY1, (int)c.ds->height);
  }
  if (c.clipX0 >= c.clipX1 || c.clipY0 >= c.clipY1) return false;
  c.stencilFunc = rs[D3DRS_STENCILFUNC];
  c.stencilFail = rs[D3DRS_STENCILFAIL];
  c.stencilZFail = rs[D3DRS_STENCILZFAIL];
  c.stencilPass = rs[D3DRS_STENCILPASS];
  c.stencilRef = rs[D3DRS_STENCILREF] & 0xFF;
  c.stencilMask = rs[D3DRS_STENCILMASK] & 0xFF;
  c.stencilWriteMask = rs[D3DRS_STENCILWRITEMASK] & 0xFF;

  c.alphaTest = rs[D3DRS_ALPHATESTENABLE] != 0 && rs[D3DRS_ALPHAFUNC] != D3DCMP_ALWAYS;
  c.alphaFunc = rs[D3DRS_ALPHAFUNC];
  c.alphaRef = rs[D3DRS_ALPHAREF] & 0xFF;
  c.fog = rs[D3DRS_FOGENABLE] != 0;
  c.fogColor = rs[D3DRS_FOGCOLOR];
  c.flat = rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
  c.cull = rs[D3DRS_CULLMODE];
  c.fill = rs[D3DRS_FILLMODE];
  memcpy(&c.pointSize, &rs[D3DRS_POINTSIZE], 4);
  if (!(c.pointSize >= 1.0f)) c.pointSize = 1.0f;
  if (c.pointSize > 64.0f) c.pointSize = 64.0f;

  BlendSetup& b = c.blend;
  b.enabled = rs[D3DRS_ALPHABLENDENABLE] != 0;
  b.srcFactor = rs[D3DRS_SRCBLEND];
  b.dstFactor = rs[D3DRS_DESTBLEND];
  if (b.srcFactor == D3DBLEND_BOTHSRCALPHA) {
    b.srcFactor = D3DBLEND_SRCALPHA;
    b.dstFactor = D3DBLEND_INVSRCALPHA;
  }
  if (b.srcFactor == D3DBLEND_BOTHINVSRCALPHA) {
    b.srcFactor = D3DBLEND_INVSRCALPHA;
    b.dstFactor = D3DBLEND_SRCALPHA;
  }
  b.op = rs[D3DRS_BLENDOP];
  if (b.op < D3DBLENDOP_ADD || b.op > D3DBLENDOP_MAX) b.op = D3DBLENDOP_ADD;
  b.blendFactor = rs[D3DRS_BLENDFACTOR];
  DWORD cw = rs[D3DRS_COLORWRITEENABLE];
  b.writeMask = ((cw & D3DCOLORWRITEENABLE_BLUE) ? 0x000000FFu : 0) |
                ((cw & D3DCOLORWRITEENABLE_GREEN) ? 0x0000FF00u : 0) |
                ((cw & D3DCOLORWRITEENABLE_RED) ? 0x00FF0000u : 0) |
                ((cw & D3DCOLORWRITEENABLE_ALPHA) ? 0xFF000000u : 0);
  // The X8R8G8B8 back buffer keeps no alpha: it reads and stays opaque.
  if (c.rt->format == D3DFMT_X8R8G8B8) b.writeMask &= 0x00FFFFFFu;

  const DWORD* ts = s.stageStates[0];
  c.colorOp = ts[D3DTSS_COLOROP];
  c.colorArg1 = ts[D3DTSS_COLORARG1];
  c.colorArg2 = ts[D3DTSS_COLORARG2];
  c.alphaOp = ts[D3DTSS_ALPHAOP];
  c.alphaArg1 = ts[D3DTSS_ALPHAARG1];
  c.alphaArg2 = ts[D3DTSS_ALPHAARG2];
  c.texFactor = rs[D3DRS_TEXTUREFACTOR];
  IDirect3DTexture9* t = s.textures[0];
  c.tex = nullptr;
  c.texSerial = c.texChanges = 0;
  if (t && t->level && !t->level->IsDepth() && t->level->Texels()) {
    c.tex = t->level->Texels();
    c.texW = (int)t->level->width;
    c.texH = (int)t->level->height;
    if (!t->level->lockedForWrite) {
      c.texSerial = t->level->serial;
      c.texChanges = t->level->changes;
    }
  }
  const DWORD* ss = s.samplerStates[0];
  c.linear = ss[D3DSAMP_MAGFILTER] == D3DTEXF_LINEAR || ss[D3DSAMP_MINFILTER] == D3DTEXF_LINEAR;
  c.wrapU = ss[D3DSAMP_ADDRESSU] == D3DTADDRESS_WRAP;
  c.wrapV = ss[D3DSAMP_ADDRESSV] == D3DTADDRESS_WRAP;
  auto isTexArg = [](DWORD a) { return (a & 0xF) == D3DTA_TEXTURE; };
  auto isDiffArg = [](DWORD a) { return (a & 0xF) == D3DTA_DIFFUSE || (a & 0xF) == D3DTA_CURRENT; };
  if (c.colorOp == D3DTOP_DISABLE) {
    c.combine = Ctx::kDiffuseOnly;
  } else if (c.colorOp == D3DTOP_MODULATE && c.alphaOp == D3DTOP_MODULATE &&
             ((isTexArg(c.colorArg1) && isDiffArg(c.colorArg2)) ||
              (isDiffArg(c.colorArg1) && isTexArg(c.colorArg2))) &&
             ((isTexArg(c.alphaArg1) && isDiffArg(c.alphaArg2)) ||
              (isDiffArg(c.alphaArg1) && isTexArg(c.alphaArg2)))) {
    c.combine = Ctx::kModulate;
  } else if (c.colorOp == D3DTOP_SELECTARG1 && c.alphaOp == D3DTOP_SELECTARG1 && isTexArg(c.colorArg1) &&
             isTexArg(c.alphaArg1)) {
    c.combine = Ctx::kTexOnly;
  } else {
    c.combine = Ctx::kGeneral;
  }
  if (c.combine == Ctx::kTexOnly && !c.tex) c.combine = Ctx::kGeneral;  // white, by the general rule

  SizeRows(c);
  return true;
}

// Where the bands of band-parallel drawing are cut: each primitive (and clear) adds its screen width,
// and a little for the walk over it, to every row it spans, and the cuts split that sum evenly, so
// each thread gets about the same pixels and most primitives lie in one band. The estimate only
// moves the cuts; the pixels are the same wherever they fall.
constexpr int kMaxBands = 64;
// A band is one thread's to begin with; the part of it left when another thread is free is halved
// with that thread (see DrawSplitBands). Cutting more bands than threads up front would share out a
// slow thread's work too, but a primitive across a cut is set up in both bands: two a thread cost
// 2.5-5.5% more work for the benchmark's sprites, eight up to two thirds more for turned ones.
// Neither part of a halved band has fewer rows than this.
constexpr int kSplitRows = 8;
struct BandPlan {
  std::vector<int64_t> diff;  // row weights as differences: row y's weight is the sum up to y
  int64_t total = 0;          // weight of every row, for telling small frames
  int rows = 0;               // rows spanned so far: [0, rows)

  void Reset() {
    diff.clear();
    total = 0;
    rows = 0;
  }
  void Span(int top, int bottom, double width) {  // rows [top, bottom], both within 0 .. 2^30
    if (top > bottom) return;
    if ((size_t)bottom + 2 > diff.size()) diff.resize((size_t)bottom + 2, 0);
    int64_t w = 8 + (int64_t)std::clamp(width, 0.0, 16384.0);
    diff[(size_t)top] += w;
    diff[(size_t)bottom + 1] -= w;
    total += w * (bottom - top + 1);
    rows = std::max(rows, bottom + 1);
  }
  void Merge(const BandPlan& o) {  // o's spans added
    if (o.diff.size() > diff.size()) diff.resize(o.diff.size(), 0);
    for (size_t y = 0; y < o.diff.size(); y++) diff[y] += o.diff[y];
    total += o.total;
    rows = std::max(rows, o.rows);
  }
  // Cuts rows [0, rows) into at most `bands` bands of at least kBandRows rows: band k is
  // [cuts[k], cuts[k + 1]). Returns the band count.
  // The rows' weights are scaled by `scale` first (rows past its end by 1).
  int Cut(int bands, int* cuts, const std::vector<float>& scale) {
    bands = std::clamp(bands, 1, kMaxBands);
    int64_t run = 0;
    const int scaled = std::min(rows, (int)scale.size());
    for (int y = 0; y < rows; y++) {
      run += diff[(size_t)y];
      diff[(size_t)y] = run;  // now the row's weight
    }
    if (scaled > 0) {
      total = 0;
      for (int y = 0; y < rows; y++) {
        if (y < scaled) diff[(size_t)y] = (int64_t)((double)diff[(size_t)y] * scale[(size_t)y]);
        total += diff[(size_t)y];
      }
    }
    int n = 0, last = 0;
    cuts[n++] = 0;
    int64_t acc = 0;
    for (int y = 0; y < rows && n < bands; y++) {
      acc += diff[(size_t)y];
      // Cut after row y once the bands so far hold their share.
      if (acc * bands >= total * n && y + 1 - last >= kBandRows && rows - (y + 1) >= kBandRows) {
        cuts[n++] = y + 1;
        last = y + 1;
      }
    }
    cuts[n] = kNoRowLimit;
    return n;
  }
};

// One primitive of a recorded draw, found once for every band, with the rows it may touch (a bound
// taken wide enough for every rounding: drawing decides which it does touch).
struct Item {
  enum Kind : uint8_t { kPoint, kLine, kTriangle, kQuad, kRect } kind;
  int top, bottom;   // inclusive
  uint32_t a, b, d;  // the draw's vertices (a quad's six from a); for a rectangle, a is its RectPrim
};

// A recorded draw (its context, which the bands copy with their own working rows, where its
// vertices and primitives are, and the rows they may touch) or a recorded clear.
struct Record {
  bool clear = false;
  size_t ctx = 0;  // in RecordedFrame::ctxs
  int top = kNoRowLimit, bottom = -1;
  bool pre = false;
  float guardX = 0, guardY = 0;
  D3DVIEWPORT9 vp{};
  size_t firstVert = 0, firstItem = 0, itemCount = 0;
  IDirect3DSurface9* surface = nullptr;  // a clear's
  RECT rect{};
  uint32_t keep = 0, set = 0;
  bool covered = false;  // a clear every pixel of which the draws after it write whole: left out
};

}  // namespace

// Vertices, each written by the vertex stage before anything reads it: grown without clearing.
// The stage sets every field (a field added to Vert needs setting there too).
static_assert(sizeof(Vert) == 15 * sizeof(float), "the vertex stage sets every field of Vert");
class VertStore {
 public:
  size_t size() const { return size_; }
  Vert* data() { return data_.get(); }
  const Vert* data() const { return data_.get(); }
  void clear() { size_ = 0; }
  void resize(size_t n) {  // new vertices are left unset
    if (n > cap_) {
      size_t cap = std::max(n, cap_ * 2);
      std::unique_ptr<Vert[]> grown(new Vert[cap]);
      if (size_) memcpy(grown.get(), data_.get(), size_ * sizeof(Vert));
      data_ = std::move(grown);
      cap_ = cap;
    }
    size_ = n;
  }

 private:
  std::unique_ptr<Vert[]> data_;
  size_t size_ = 0, cap_ = 0;
};

// Sprite rectangles: grown without setting the new ones, which those drawing threads that find them
// write in place (RectShapeAt sets every field).
class RectStore {
 public:
  size_t size() const { return size_; }
  RectPrim& operator[](size_t i) { return data_[i]; }
  const RectPrim& operator[](size_t i) const { return data_[i]; }
  void clear() { size_ = 0; }
  void resize(size_t n) {  // new rectangles are left unset
    if (n > cap_) {
      size_t cap = std::max(n, cap_ * 2);
      std::unique_ptr<RectPrim[]> grown(new RectPrim[cap]);
      std::copy(data_.get(), data_.get() + size_, grown.get());
      data_ = std::move(grown);
      cap_ = cap;
    }
    size_ = n;
  }
  void push_back(const RectPrim& r) {
    resize(size_ + 1);
    data_[size_ - 1] = r;
  }

 private:
  std::unique_ptr<RectPrim[]> data_;
  size_t size_ = 0, cap_ = 0;
};

// The draws and clears recorded since the bands last ran, in call order.
struct RecordedFrame {
  std::vector<Record> records;
  std::vector<Ctx> ctxs;  // the draws' contexts, without working rows
  VertStore verts;
  std::vector<Item> items;
  RectStore rects;
  BandPlan plan;
  std::vector<IDirect3DSurface9*> marked;  // surfaces whose pending marks these records set
  // The record of a clear of a whole colour surface after which only draws of opaque rectangles
  // into it were recorded (see OpaqueRects), until they cover it; -1: none. With one drawing
  // thread such a clear and those draws are held until that is known.
  int openClear = -1;
  // Set when the bands run: each record's first unit (see BandWalker) and the rows' weights
  // before each row, for handing bands on part-drawn.
  std::vector<uint32_t> firstUnit;
  std::vector<int64_t> weightBefore;
  // Each row's estimated weight is scaled by this before the cuts: moved a little each frame towards
  // what the bands' drawing took, per unit of estimate, in the frames before (1 past its end).
  std::vector<float> rowScale;
};

namespace {

// Frames this large are drawn before more is recorded, so memory stays bounded.
constexpr size_t kMaxRecordedVerts = size_t(1) << 18;
constexpr size_t kMaxRecords = 16384;
// A frame under this estimated weight is drawn by the calling thread alone: waking the others
// would cost more.
constexpr int64_t kSmallFrame = 16384;

// Draws of at least this many vertices (pairs of triangles) have them worked out on the drawing
// threads, which costs a wake-up.
constexpr UINT kSplitVerts = 3072, kSplitPrims = 1024;
// Pairs whose vertices the drawing threads work out at a time before their shapes.
constexpr UINT kStagePairs = 8;

// The device's drawing threads, as many as the setting gives (jobs for fewer leave the rest idle).
BandPool& Pool(DeviceState& s, int threads) {
  const int count = std::max(threads, RasterThreadCount());
  if (!s.bands || s.bands->Count() != count) s.bands = std::make_shared<BandPool>(count);
  return *s.bands;
}

RecordedFrame& Frame(DeviceState& s) {
  if (!s.frame) s.frame = std::make_shared<RecordedFrame>();
  return *s.frame;
}

// Devices with recorded draws, for FinishAllDraws.
std::mutex g_pendingMu;
std::vector<DeviceState*> g_pending;

// Called after a record is added: the device joins the list with its first.
void Recorded(DeviceState& s, RecordedFrame& f) {
  if (f.records.size() != 1) return;
  std::lock_guard<std::mutex> lock(g_pendingMu);
  g_pending.push_back(&s);
}

// Marks a surface as used by the device's recorded draws. A surface that the recorded draws use the
// other way (read now and written before, or written now and read before) has them drawn first, as
// one band's rows of the later draw could otherwise be drawn before another band's of the earlier.
void PrepareUse(DeviceState& s, IDirect3DSurface9* surface, bool write) {
  if (!surface) return;
  if (surface->pendingDevice && surface->pendingDevice != &s) FinishDraws(*surface->pendingDevice);
  if (surface->pendingDevice && (write ? surface->pendingRead : surface->pendingWrite)) FinishDraws(s);
}
void MarkUse(DeviceState& s, RecordedFrame& f, IDirect3DSurface9* surface, bool write) {
  if (!surface) return;
  if (!surface->pendingDevice) {
    surface->pendingDevice = &s;
    f.marked.push_back(surface);
  }
  (write ? surface->pendingWrite : surface->pendingRead) = true;
}

void ClearRows(const Record& r, int y0, int y1) {
  IDirect3DSurface9* sf = r.surface;
  int top = std::max(y0, (int)r.rect.top), bottom = std::min(y1, (int)r.rect.bottom);
  int n = r.rect.right - r.rect.left;
  for (int y = top; y < bottom; y++) {
    uint32_t* row = (uint32_t*)sf->DrawRow(y) + r.rect.left;
    if (r.keep == 0) {
      // The C library's wide fill (32-bit units here) is its tuned store loop; fill_n's is the
      // compiler's, and slower on a row of cold memory (the application surface each frame).
      static_assert(sizeof(wchar_t) == sizeof(uint32_t));
      std::wmemset((wchar_t*)row, (wchar_t)r.set, (size_t)n);
    } else {
      for (int x = 0; x < n; x++) row[x] = (row[x] & r.keep) | r.set;
    }
  }
}

// A thread's walk over the recorded frame: draws its records and items in order over the rows it is
// given. Each band walks the whole frame for the records and items touching its rows: a few
// nanoseconds an item on every thread at once, where sorting them out into the bands first would
// keep the calling thread alone that long per item and band. The frame is counted in pieces
// (units): a clear, or one item of a draw; with firstUnit (record r's first unit, and past the last
// record their count) a walk may draw any run of them, so a band can be handed on part-drawn.
class BandWalker {
 public:
  BandWalker(const RecordedFrame& f, const uint32_t* firstUnit) : f_(f), first_(firstUnit) {}

  // Draws units [u0, u1) (every unit without firstUnit) over rows [y0, y1); with bandCount > 1 the
  // other rows are other walks'.
  void Draw(uint32_t u0, uint32_t u1, int bandCount, int y0, int y1) {
    const size_t records = f_.records.size();
    size_t r = 0;
    if (first_) {  // a walk going on where it stopped starts at its record; else it is looked for
      r = u0 == atUnit_ ? atRecord_
                        : (size_t)(std::upper_bound(first_, first_ + records + 1, u0) - first_) - 1;
      atUnit_ = u1;
    }
    for (; r < records && (!first_ || first_[r] < u1); r++) {
      atRecord_ = r;  // the last record begun: where unit u1 is, unless the next begins there
      const Record& rec = f_.records[r];
      if (rec.clear) {
        if (!rec.covered) ClearRows(rec, y0, y1);
        continue;
      }
      if (rec.bottom < y0 || rec.top >= y1) continue;
      size_t i0 = 0, i1 = rec.itemCount;
      if (first_) {
        i0 = std::max(u0, first_[r]) - first_[r];
        i1 = std::min(u1, first_[r + 1]) - first_[r];
      }
      if (rec.ctx != loaded_) {    // drawing never changes a context's settings: kept for the next draw
        work_ = f_.ctxs[rec.ctx];  // the working rows stay this thread's
        SizeRows(work_);
        loaded_ = rec.ctx;
      }
      work_.bandCount = bandCount;
      work_.bandY0 = y0;
      work_.bandY1 = y1;
      Drawer dr{work_, rec.guardX, rec.guardY, rec.vp};
      const Vert* V = f_.verts.data() + rec.firstVert;
      const Item* it = f_.items.data() + rec.firstItem;
      for (size_t i = i0; i < i1; i++) {
        const Item& p = it[i];
        if (p.bottom < y0 || p.top >= y1) continue;
        switch (p.kind) {
          case Item::kRect: RasterRect(work_, f_.rects[p.a]); break;
          case Item::kTriangle: dr.Triangle(V[p.a], V[p.b], V[p.d], rec.pre); break;
          case Item::kQuad: {
            const Vert* t[6] = {&V[p.a], &V[p.a + 1], &V[p.a + 2], &V[p.a + 3], &V[p.a + 4], &V[p.a + 5]};
            dr.Quad(t, rec.pre);
            break;
          }
          case Item::kLine: dr.Line(V[p.a], V[p.b], rec.pre); break;
          case Item::kPoint: dr.Point(V[p.a], rec.pre); break;
        }
      }
    }
    if (first_ && r < records && first_[r] == u1) atRecord_ = r;
  }

 private:
  static thread_local Ctx work_;
  const RecordedFrame& f_;
  const uint32_t* first_;
  size_t loaded_ = SIZE_MAX;      // the context work_ holds for this walk
  uint32_t atUnit_ = UINT32_MAX;  // where the last run of units stopped, and its record
  size_t atRecord_ = 0;
};
thread_local Ctx BandWalker::work_;

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return (double)ts.tv_sec + ts.tv_nsec * 1e-9;
}
double WallSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + ts.tv_nsec * 1e-9;
}
std::mutex g_bandTimesMu;
BandTimes g_bandTimes;

// The rows a primitive of these vertices may touch (kept inside the draw's clip rows) and its width,
// from the positions after projection; a vertex behind the eye leaves the whole clip rectangle.
// False when it touches no row.
bool Bounds(const Ctx& c, const Drawer& dr, const Vert* const* v, int n, bool pre, Item* it, double* width) {
  double top = 1e30, bottom = -1e30, left = 1e30, right = -1e30;
  bool whole = false;
  for (int k = 0; k < n && !whole; k++) {
    double x = v[k]->sx, y = v[k]->sy;
    if (!pre) {
      double w = v[k]->cw;
      if (!(w > 0)) {
        whole = true;
        break;
      }
      x = dr.vp.X + (1.0 + v[k]->cx / w) * dr.vp.Width * 0.5;
      y = dr.vp.Y + (1.0 - v[k]->cy / w) * dr.vp.Height * 0.5;
    }
    if (!(std::fabs(x) < 1e8 && std::fabs(y) < 1e8)) {
      whole = true;
      break;
    }
    top = std::min(top, y);
    bottom = std::max(bottom, y);
    left = std::min(left, x);
    right = std::max(right, x);
  }
  // Wide enough for a point's size, a line's row rounding and the snapping to 1/256.
  const double margin = 3.0 + c.pointSize * 0.5;
  if (whole) {
    it->top = c.clipY0;
    it->bottom = c.clipY1 - 1;
    *width = (double)c.clipX1 - c.clipX0;
    return true;
  }
  it->top = (int)std::max<double>(c.clipY0, std::floor(top - margin));
  it->bottom = (int)std::min<double>(c.clipY1 - 1, std::ceil(bottom + margin));
  *width = std::min<double>(right + margin, c.clipX1) - std::max<double>(left - margin, c.clipX0);
  return it->top <= it->bottom && *width > 0;
}

// The region a draw may write in its target: its vertices' bounds, widened as Bounds widens them,
// inside the clip rectangle (the whole of it when a vertex lies behind the eye or far out).
RECT WriteBounds(const Ctx& c, const D3DVIEWPORT9& vp, const Vert* v, UINT count, bool pre) {
  const RECT clip = {c.clipX0, c.clipY0, c.clipX1, c.clipY1};
  double top = 1e30, bottom = -1e30, left = 1e30, right = -1e30;
  for (UINT k = 0; k < count; k++) {
    double x = v[k].sx, y = v[k].sy;
    if (!pre) {
      const double w = v[k].cw;
      if (!(w > 0)) return clip;
      x = vp.X + (1.0 + v[k].cx / w) * vp.Width * 0.5;
      y = vp.Y + (1.0 - v[k].cy / w) * vp.Height * 0.5;
    }
    if (!(std::fabs(x) < 1e8 && std::fabs(y) < 1e8)) return clip;
    top = std::min(top, y);
    bottom = std::max(bottom, y);
    left = std::min(left, x);
    right = std::max(right, x);
  }
  const double margin = 3.0 + c.pointSize * 0.5;
  if (!(c.pointSize * 0.5 < 1e8)) return clip;
  RECT r;
  r.left = (int32_t)std::max<double>(c.clipX0, std::floor(left - margin));
  r.top = (int32_t)std::max<double>(c.clipY0, std::floor(top - margin));
  r.right = (int32_t)std::min<double>(c.clipX1, std::ceil(right + margin) + 1);
  r.bottom = (int32_t)std::min<double>(c.clipY1, std::ceil(bottom + margin) + 1);
  return r;
}

// One rectangle of a texture's texels written as they are onto the target, linear filtered: a
// picture stretched onto another (the application surface onto the back buffer).
bool StretchCandidate(const Ctx& c, const RectPrim& rp, const IDirect3DSurface9* tex) {
  return tex && tex != c.rt && tex->IsColor32() && c.tex && c.linear && !rp.culled && !c.ds && !c.alphaTest &&
         !c.fog && !c.blend.enabled && c.blend.writeMask == 0xFFFFFFFFu &&
         (c.combine == Ctx::kTexOnly ||
          (c.combine == Ctx::kModulate && PackColor(rp.r, rp.g, rp.b, rp.a) == 0xFFFFFFFFu));
}

// The blocks whose windows (see StretchMemory) hold a set bit of a texel row's bins, into `blocks`.
// Only the blocks meeting a word with a set bit are tested.
void BlocksOfWindows(const uint64_t* bins, const StretchMemory& m, uint64_t* blocks) {
  for (int w = 0; w < IDirect3DSurface9::kBinWords; w++) {
    if (!bins[w]) continue;
    for (int b = m.wordBlocks[w][0]; b <= m.wordBlocks[w][1]; b++) {
      uint64_t pair;
      std::memcpy(&pair, (const uint32_t*)bins + m.windowWord[2 * (size_t)b], sizeof pair);
      blocks[b / 64] |= (uint64_t)(((pair >> m.windowShift[(size_t)b]) & m.windowMask[(size_t)b]) != 0)
                        << (b % 64);
    }
  }
}

#if defined(__SSE2__)
// GCC 12's 512-bit shift headers start from an "undefined" register it then reports as used
// uninitialized.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// The same eight blocks a step: each block's pair of words picked from the row's bits in two
// registers, moved down to its first bin and tested under its mask.
__attribute__((target("avx512f"))) void BlocksOfWindowsWide(const uint64_t* bins, const StretchMemory& m,
                                                            uint64_t* blocks) {
  static_assert(IDirect3DSurface9::kBinWords == 16, "a row's bits fill two registers");
  const __m512i lo = _mm512_loadu_si512((const void*)bins), hi = _mm512_loadu_si512((const void*)(bins + 8));
  for (size_t b = 0; b < m.windowShift.size(); b += 8) {
    const __m512i pair =
        _mm512_permutex2var_epi32(lo, _mm512_loadu_si512((const void*)(m.windowWord.data() + 2 * b)), hi);
    const __m512i at = _mm512_srlv_epi64(pair, _mm512_loadu_si512((const void*)(m.windowShift.data() + b)));
    blocks[b / 64] |=
        (uint64_t)_mm512_test_epi64_mask(at, _mm512_loadu_si512((const void*)(m.windowMask.data() + b)))
        << (b % 64);
  }
}
#pragma GCC diagnostic pop
#endif

// Counts a stretch's change of its target. When it is the same as the last one (the same texture,
// target, rectangle and clip) and neither surface has changed since but by noted changes (the
// texture by copies that kept the texel bins they changed, the target by writes that kept their
// regions), only the target pixels those reach are written (rp.damage); else all of them. Either
// way every pixel of the rectangle then holds the full draw's, and it becomes the last one.
constexpr int kMostBlocks = 512;  // of a row: eight words
void PlanStretch(DeviceState& s, const Ctx& c, RectPrim& rp, IDirect3DSurface9* tex) {
  IDirect3DSurface9* rt = c.rt;
  StretchMemory& m = s.stretch;
  RectSpan span;
  if (!SpanOf(c, rp, &span)) {  // writes nothing
    rt->NoteWrite(RECT{0, 0, 0, 0});
    return;
  }
  const StretchMemory::Key key{tex->serial,
                               rt->serial,
                               c.texW,
                               c.texH,
                               (int)rt->width,
                               (int)rt->height,
                               {c.clipX0, c.clipY0, c.clipX1, c.clipY1},
                               c.wrapU,
                               c.wrapV,
                               {rp.minX, rp.maxX, rp.minY, rp.maxY},
                               {rp.uL, rp.uR, rp.vT, rp.vB}};
  const int n = span.x1 - span.x0, rows = span.y1 - span.y0;
  const bool sameKey = m.valid && m.key == key;
  const bool texSame = tex->changes == m.texChanges;
  constexpr int kBinWords = IDirect3DSurface9::kBinWords;
  const bool texKnown = tex->changedFrom <= m.texChanges && m.texChanges <= tex->changedTo &&
                        tex->changedTo == tex->changes &&
                        tex->binTexels == IDirect3DSurface9::BinTexels(tex->width) &&
                        tex->changedBins.size() == (size_t)tex->height * kBinWords;
  const bool partial = sameKey && !m.masksInUse && SimdLevel() >= 2 && rt->writtenFrom == m.rtChanges &&
                       rt->WrittenKnown() && (texSame || texKnown);
  if (!sameKey) {
    // Which texel bins each block of columns reads with a weight (a pixel's left texel always, its
    // right one unless the pixel sits on the left one), and which two texel rows each row reads: as
    // FilterColumns and the rows of RasterRect find them. A texel weighing nothing leaves the
    // pixel's bytes as they are whatever it holds.
    m.blockPixels = std::max(16, ((n + kMostBlocks - 1) / kMostBlocks + 15) / 16 * 16);
    m.blockWords = ((n + m.blockPixels - 1) / m.blockPixels + 63) / 64;
    m.binTexels = IDirect3DSurface9::BinTexels(tex->width);
    const int bins = (c.texW + m.binTexels - 1) / m.binTexels, words = m.blockWords;
    m.binBlocks.assign((size_t)bins * words, 0);
    std::vector<int32_t> pos((size_t)std::max(n, rows));
    TexelStepper(span.Au, span.Bu, n).Fill(pos.data(), n);
    // Each block's bins from its first to its last: a window of a row's bits that holds every
    // one it reads (and maybe a few between that it does not, never fewer).
    const int blocks = (n + m.blockPixels - 1) / m.blockPixels, slots = (blocks + 7) / 8 * 8;
    std::vector<int32_t> first((size_t)blocks, INT32_MAX), last((size_t)blocks, -1);
    for (int i = 0; i < n; i++) {
      const int t = pos[(size_t)i] >> 8, b = i / m.blockPixels;
      for (int k = 0; k < ((pos[(size_t)i] & 255) ? 2 : 1); k++) {
        const int bin = PlaceTexel(t + k, c.texW, c.wrapU) / m.binTexels;
        m.binBlocks[(size_t)bin * words + b / 64] |= uint64_t(1) << (b % 64);
        first[(size_t)b] = std::min(first[(size_t)b], bin);
        last[(size_t)b] = std::max(last[(size_t)b], bin);
      }
    }
    m.windows = true;
    for (auto& w : m.wordBlocks) {
      w[0] = blocks;
      w[1] = -1;
    }
    m.windowWord.assign((size_t)slots * 2, 0);  // a pair of words a block, as the wide kernel picks them
    m.windowShift.assign((size_t)slots, 0);
    m.windowMask.assign((size_t)slots, 0);  // the slots past the last block never reach
    for (int b = 0; b < blocks; b++) {
      const int width = last[(size_t)b] - first[(size_t)b] + 1;  // every block reads a bin
      m.windows = m.windows && width <= 32;
      if (width > 32) continue;
      const int word = std::min(first[(size_t)b] / 32, kBinWords * 2 - 2);
      m.windowWord[(size_t)b * 2] = (uint32_t)word;
      m.windowWord[(size_t)b * 2 + 1] = (uint32_t)word + 1;
      m.windowShift[(size_t)b] = (uint64_t)(first[(size_t)b] - 32 * word);
      m.windowMask[(size_t)b] = (uint64_t(1) << width) - 1;
      for (int w = first[(size_t)b] / 64; w <= last[(size_t)b] / 64; w++) {
        m.wordBlocks[w][0] = std::min(m.wordBlocks[w][0], b);
        m.wordBlocks[w][1] = std::max(m.wordBlocks[w][1], b);
      }
    }
    TexelStepper(span.Av, span.Bv, rows).Fill(pos.data(), rows);
    m.rowA.resize((size_t)rows);
    m.rowB.resize((size_t)rows);
    for (int r = 0; r < rows; r++) {
      m.rowA[(size_t)r] = PlaceTexel(pos[(size_t)r] >> 8, c.texH, c.wrapV);
      m.rowB[(size_t)r] =
          (pos[(size_t)r] & 255) ? PlaceTexel((pos[(size_t)r] >> 8) + 1, c.texH, c.wrapV) : -1;
    }
  }
  if (partial) {
    const int bp = m.blockPixels, words = m.blockWords;
    m.masks.assign((size_t)rows * words, 0);
    if (!texSame) {
      // A row's blocks: those reading a bin that changed in either of its texel rows (each texel
      // row's blocks worked out once).
      const int texH = (int)tex->height;
      m.texRowBlocks.assign((size_t)texH * words, 0);
      m.texRowAny.assign((size_t)texH, 0);
      for (int y = 0; y < texH; y++) {
        const uint64_t* bins = tex->changedBins.data() + (size_t)y * kBinWords;
        uint64_t acc[kMostBlocks / 64] = {};  // gathered in registers, not through memory
        bool any = false;
        if (m.windows) {
          // Each block tests its window of the row's bits: no step per changed bin.
          uint64_t some = 0;
          for (int w = 0; w < kBinWords; w++) some |= bins[w];
          if (!some) continue;
#if defined(__SSE2__)
          if (SimdWide())
            BlocksOfWindowsWide(bins, m, acc);
          else
#endif
            BlocksOfWindows(bins, m, acc);
          for (int k = 0; k < words; k++) any |= acc[k] != 0;
        } else {
          for (int w = 0; w < kBinWords; w++)
            for (uint64_t set = bins[w]; set; set &= set - 1) {
              const uint64_t* blocks = m.binBlocks.data() + (size_t)(w * 64 + __builtin_ctzll(set)) * words;
              if (words <= 2) {
                acc[0] |= blocks[0];
                if (words == 2) acc[1] |= blocks[1];
              } else {
                for (int k = 0; k < words; k++) acc[k] |= blocks[k];
              }
              any = true;
            }
        }
        if (!any) continue;
        m.texRowAny[(size_t)y] = 1;
        std::copy(acc, acc + words, m.texRowBlocks.data() + (size_t)y * words);
      }
      for (int r = 0; r < rows; r++) {
        const int ya = m.rowA[(size_t)r], yb = m.rowB[(size_t)r];  // yb -1: weighs nothing
        const bool anyA = m.texRowAny[(size_t)ya], anyB = yb >= 0 && m.texRowAny[(size_t)yb];
        if (!anyA && !anyB) continue;
        const uint64_t* a = m.texRowBlocks.data() + (size_t)ya * words;
        const uint64_t* b = m.texRowBlocks.data() + (size_t)(anyB ? yb : ya) * words;
        uint64_t* out = m.masks.data() + (size_t)r * words;
        for (int k = 0; k < words; k++) out[k] = a[k] | b[k];
      }
    }
    for (int i = 0; i < rt->writtenN; i++) {  // what others wrote over it since
      const RECT& w = rt->written[i];
      const int l = std::max<int>(w.left, span.x0), t = std::max<int>(w.top, span.y0);
      const int r = std::min<int>(w.right, span.x1), b = std::min<int>(w.bottom, span.y1);
      if (l >= r || t >= b) continue;
      uint64_t cols[kMostBlocks / 64] = {};
      for (int k = (l - span.x0) / bp; k <= (r - 1 - span.x0) / bp; k++)
        cols[k / 64] |= uint64_t(1) << (k % 64);
      for (int y = t; y < b; y++) {
        uint64_t* out = m.masks.data() + (size_t)(y - span.y0) * words;
        for (int k = 0; k < words; k++) out[k] |= cols[k];
      }
    }
    rp.damage = m.masks.data();
    rp.damageBlock = bp;
    rp.damageWords = words;
    m.masksInUse = true;
    ++m.partial;
  }
  rt->Changing();
  ++rt->changes;
  if (rt->shownChanges) {
    if (partial)
      rt->shownChanges->MarkBlocks(span.x0, span.y0, rows, m.blockPixels, m.masks.data(), m.blockWords);
    else
      rt->shownChanges->Mark(RECT{span.x0, span.y0, span.x1, span.y1});
    ++rt->shownChanges->marked;
  }
  rt->StartWritten();
  rt->trackWrites = true;
  m.valid = true;
  m.key = key;
  m.texChanges = tex->changes;
  m.rtChanges = rt->changes;
  // The texture's bins start again from what this drew, so the next copies keep only their own.
  if (tex->changedTo == tex->changes && tex->changedBins.size() == (size_t)tex->height * kBinWords) {
    tex->changedFrom = tex->changes;
    std::fill(tex->changedBins.begin(), tex->changedBins.end(), 0);
  }
}

}  // namespace

BandTimes LastBandTimes() {
  std::lock_guard<std::mutex> lock(g_bandTimesMu);
  return g_bandTimes;
}

namespace {

std::atomic<bool> g_splitTest{false};

// A band of rows being drawn by one thread, which others may take the lower part of.
struct alignas(64) SplitBand {
  std::atomic<uint64_t> state{0};  // the rows' end (high 32 bits) and the first unit not yet taken
  std::atomic<uint32_t> done{0};   // every unit before this one is drawn over all the band's rows
  std::atomic<bool> ready{false};  // set up (y0 too)
  int y0 = 0;
  int origin = 0;  // the band of the cuts it was taken from (itself for those)
  double cpu = 0;  // its drawer's CPU time in it
};
inline uint64_t BandState(int end, uint32_t unit) { return (uint64_t)(uint32_t)end << 32 | unit; }
inline int BandEnd(uint64_t state) { return (int)(state >> 32); }
inline uint32_t BandUnit(uint64_t state) { return (uint32_t)state; }

// The bands drawn by `threads` threads, band k (of the cuts) thread k's to begin with. A thread
// draws its band a few units at a time, taking each few with one atomic step that also reads where
// the band ends now. A thread done with its bands takes the lower half (by the rows' estimated
// weight) of what is left of the band with the most left: the band's drawer keeps the upper rows
// from its next few units on, the taker waits for the few in hand to be drawn over the rows it took
// and draws the rest of the units over them, as a band of its own that others may halve in turn. A
// band not yet begun (its thread woke late, or other work holds its core) is taken whole. So a
// thread slowed by other work on the machine, or a band the estimate made short, holds the frame up
// by a few units, and every row still gets every unit in order.
void DrawSplitBands(DeviceState& s, RecordedFrame& f, int threads, const int* cuts, int bands,
                    BandTimes& times, double w1) {
  const size_t records = f.records.size();
  std::vector<uint32_t>& first = f.firstUnit;
  first.resize(records + 1);
  uint32_t units = 0;
  for (size_t r = 0; r < records; r++) {
    first[r] = units;
    units += f.records[r].clear ? 1 : (uint32_t)f.records[r].itemCount;
  }
  first[records] = units;
  const int rows = f.plan.rows;  // after Cut, plan.diff holds each row's weight
  std::vector<int64_t>& before = f.weightBefore;
  before.resize((size_t)rows + 1);
  before[0] = 0;
  for (int y = 0; y < rows; y++) before[(size_t)y + 1] = before[(size_t)y] + f.plan.diff[(size_t)y];
  auto weight = [&](int y0, int y1) {
    return (double)(before[(size_t)std::clamp(y1, 0, rows)] - before[(size_t)std::clamp(y0, 0, rows)]);
  };
  // What is left of a band, estimated as its rows' weight times the share of units not yet taken.
  auto left = [&](const SplitBand& g, uint64_t st) {
    const uint32_t u = BandUnit(st);
    return u >= units ? 0.0 : weight(g.y0, BandEnd(st)) * (double)(units - u) / units;
  };
  const bool test = g_splitTest.load(std::memory_order_relaxed);
  const int least = test ? 1 : kSplitRows;
  // Less than this left is not worth halving: each part sets up again the primitives across the cut.
  const double worth = test ? 0 : (double)f.plan.total / (threads * 32);
  // Units taken at a time: each take is a locked step, which waits for the thread's pixel stores
  // still on their way to memory; a taker waits for at most one in hand. (The test keeps its finer
  // steps: more places to take a band at.)
  const uint32_t step = std::max<uint32_t>(1, units / (test ? 256 : 64));
  const uint32_t spread = std::max<uint32_t>(1, units / step / 24);  // the test's holds: about 24 a frame
  SplitBand band[kMaxBands];
  for (int b = 0; b < bands; b++) {
    band[b].y0 = cuts[b];
    band[b].origin = b;
    band[b].state.store(BandState(cuts[b + 1], 0), std::memory_order_relaxed);
    band[b].ready.store(true, std::memory_order_relaxed);
  }
  std::atomic<int> count{bands};  // bands set up or being set up
  std::atomic<int> halved{0};

  // now: the thread's CPU time as the band begins, then as it ends (a reading costs a system call,
  // over a microsecond here: one serves as the end of one thing and the start of the next).
  auto draw = [&](int b, int k, BandWalker& walk, double& now) {
    SplitBand& g = band[b];
    const double c0 = now;
    uint64_t st = g.state.load(std::memory_order_acquire);
    for (;;) {
      const uint32_t u = BandUnit(st);
      const int end = BandEnd(st);
      if (u >= units || end <= g.y0) break;
      const uint32_t next = std::min(units, u + step);
      if (!g.state.compare_exchange_weak(st, BandState(end, next), std::memory_order_acq_rel)) continue;
      if (test && k == 0 && (u / step) % spread == 0) {
        // The calling thread holds these units, taken and not drawn, until another thread has taken
        // rows of its band (and so waits for them), while any can be taken.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (g.state.load(std::memory_order_acquire) == BandState(end, next) && next < units &&
               std::min(end, rows) - g.y0 >= 2 * least && count.load() < kMaxBands &&
               std::chrono::steady_clock::now() < until)
          sched_yield();
      }
      walk.Draw(u, next, threads, g.y0, end);
      g.done.store(next, std::memory_order_release);
      st = g.state.load(std::memory_order_acquire);
    }
    now = ThreadCpuSeconds();
    g.cpu = now - c0;
  };
  // Takes the lower part of the band with the most left, or a band not begun; returns the band made
  // of it, or -1 when none is worth taking.
  auto take = [&]() -> int {
    int slot = -1;
    for (;;) {
      int best = -1;
      uint64_t bestState = 0;
      double most = worth;
      const int n = std::min(count.load(std::memory_order_acquire), kMaxBands);
      for (int i = 0; i < n; i++) {
        const SplitBand& g = band[i];
        if (!g.ready.load(std::memory_order_acquire)) continue;
        const uint64_t st = g.state.load(std::memory_order_relaxed);
        if (BandUnit(st) == 0 && i < bands && BandEnd(st) > g.y0) {  // not begun
          best = i;
          bestState = st;
          break;
        }
        if (std::min(BandEnd(st), rows) - g.y0 < 2 * least) continue;
        const double l = left(g, st);
        if (l > most) {
          most = l;
          best = i;
          bestState = st;
        }
      }
      if (best < 0) return -1;
      if (slot < 0 && (slot = count.fetch_add(1)) >= kMaxBands) return -1;
      SplitBand& g = band[best];
      const uint32_t u = BandUnit(bestState);
      const int end = BandEnd(bestState);
      int cut = g.y0;  // a band not begun is taken whole
      if (u > 0) {
        const int lo = g.y0 + least, hi = std::min(end, rows) - least;
        const int64_t half =
            before[(size_t)g.y0] + (before[(size_t)std::min(end, rows)] - before[(size_t)g.y0]) / 2;
        cut = (int)(std::lower_bound(before.begin() + lo, before.begin() + hi, half) - before.begin());
        if (test) cut = std::max(lo, hi - 1);  // the lowest two rows: many parts, taken at many units
      }
      if (!g.state.compare_exchange_strong(bestState, BandState(cut, u), std::memory_order_acq_rel)) continue;
      SplitBand& t = band[slot];
      t.y0 = cut;
      t.origin = g.origin;
      t.state.store(BandState(end, u), std::memory_order_relaxed);
      t.ready.store(true, std::memory_order_release);
      halved.fetch_add(1, std::memory_order_relaxed);
      // The units the drawer took before are drawn over these rows before any after them.
      for (int spins = 0; g.done.load(std::memory_order_acquire) < u; spins++) {
        if (spins >= 64)
          sched_yield();
#if defined(__SSE2__)
        else
          _mm_pause();
#endif
      }
      t.done.store(u, std::memory_order_release);
      return slot;
    }
  };
  Pool(s, threads).Run([&](int k) {
    if (k >= threads) return;
    times.start[k] = WallSeconds() - w1;
    const double t0 = ThreadCpuSeconds();
    double now = t0;
    BandWalker walk(f, first.data());
    if (k < bands) draw(k, k, walk, now);
    for (int b; (b = take()) >= 0;) {
      now = ThreadCpuSeconds();  // a part taken starts after the wait for its drawer's units in hand
      draw(b, k, walk, now);
    }
    times.cpu[k] = now - t0;  // up to its last band's end
    times.end[k] = WallSeconds() - w1;
  });
  static_assert(kMaxBands <= BandTimes::kMost, "every band's time is kept");
  times.bands = 0;
  double cost[kMaxBands] = {}, allCost = 0;  // each band of the cuts' rows took, all its parts
  for (int i = 0; i < std::min(count.load(), kMaxBands); i++) {
    if (!band[i].ready.load()) continue;
    times.bandCpu[times.bands++] = band[i].cpu;
    cost[band[i].origin] += band[i].cpu;
    allCost += band[i].cpu;
  }
  times.stolen = halved.load();
  // The next frame's estimate: each band's rows scaled by the square root of its share of the time
  // over its share of the estimate (a band that took longer than its share is cut smaller), within
  // bounds, so the cuts move towards what the rows cost (per primitive set up, as well as per pixel)
  // and fewer bands are halved; a frame unlike the last moves them only as far.
  const double allWeight = weight(0, rows);
  if (allCost <= 0 || allWeight <= 0) return;
  std::vector<float>& scale = f.rowScale;
  if (scale.size() < (size_t)rows) scale.resize((size_t)rows, 1.0f);
  for (int b = 0; b < bands; b++) {
    const double w = weight(cuts[b], cuts[b + 1]);
    if (w <= 0 || cost[b] <= 0) continue;
    const float by = (float)std::clamp(std::sqrt((cost[b] / allCost) / (w / allWeight)), 0.5, 2.0);
    for (int y = cuts[b]; y < std::min(cuts[b + 1], rows); y++)
      scale[(size_t)y] = std::clamp(scale[(size_t)y] * by, 0.25f, 4.0f);
  }
}

}  // namespace

bool SetBandSplitTest(bool on) { return g_splitTest.exchange(on); }

void FinishDraws(DeviceState& s) {
  if (!s.frame || s.frame->records.empty()) return;
  RecordedFrame& f = *s.frame;
  // From here on the bands' own row access must not wait for them.
  for (IDirect3DSurface9* sf : f.marked) {
    sf->pendingDevice = nullptr;
    sf->pendingRead = sf->pendingWrite = false;
  }
  f.marked.clear();
  int threads = RasterThreadCount();
  if (RasterThreads() == 0 && f.plan.total < kSmallFrame) threads = 1;
  int cuts[kMaxBands + 1];
  const double w0 = WallSeconds();
  const int bands = threads > 1 ? f.plan.Cut(std::min(threads, kMaxBands), cuts, f.rowScale) : 1;
  if (bands > 1) {
    BandTimes times;
    times.count = threads;
    for (int k = 1; k < threads; k++) times.start[k] = times.end[k] = -1;  // until it joins
    const double w1 = WallSeconds();
    times.cut = w1 - w0;
    DrawSplitBands(s, f, threads, cuts, bands, times, w1);
    times.joined = WallSeconds() - w1;
    times.waitCpu = BandPool::TakeWaitCpu();
    std::lock_guard<std::mutex> lock(g_bandTimesMu);
    g_bandTimes = times;
  } else {
    BandWalker(f, nullptr).Draw(0, 0, 1, 0, kNoRowLimit);
  }
  f.records.clear();
  f.openClear = -1;
  f.ctxs.clear();
  f.verts.clear();
  f.items.clear();
  f.rects.clear();
  f.plan.Reset();
  s.stretch.masksInUse = false;
  std::lock_guard<std::mutex> lock(g_pendingMu);
  g_pending.erase(std::remove(g_pending.begin(), g_pending.end(), &s), g_pending.end());
}

void FinishAllDraws() {
  for (;;) {
    DeviceState* s;
    {
      std::lock_guard<std::mutex> lock(g_pendingMu);
      if (g_pending.empty()) return;
      s = g_pending.back();
    }
    FinishDraws(*s);
  }
}

void ClearSurface(DeviceState& s, IDirect3DSurface9* surface, const RECT& r, uint32_t keep, uint32_t set) {
  if (!surface || r.left >= r.right || r.top >= r.bottom) return;
  const bool whole =
      r.left <= 0 && r.top <= 0 && r.right >= (int32_t)surface->width && r.bottom >= (int32_t)surface->height;
  if (whole && surface->uniformAt == surface->changes &&
      ((surface->uniformValue & keep) | set) == surface->uniformValue)
    return;  // nothing has touched it since it was cleared to these very pixels
  if (surface->deferred) {
    if (whole) {  // still no storage: every pixel takes the same new value
      ++surface->changes;
      surface->uniformAt = surface->changes;
      surface->uniformValue = (surface->uniformValue & keep) | set;
      return;
    }
    surface->MakeStorage();
  }
  Record rec;
  rec.clear = true;
  rec.surface = surface;
  rec.rect = r;
  rec.keep = keep;
  rec.set = set;
  PrepareUse(s, surface, true);
  surface->NoteWrite(r);
  if (whole && keep == 0) {
    surface->uniformAt = surface->changes;
    surface->uniformValue = set;
  }
  // A clear of a whole colour surface is often drawn over whole by the next few draws (a room's
  // tiled background): kept open for them to show (see OpaqueRects).
  const bool coverable = whole && keep == 0 && surface->IsColor32();
  if (RasterThreadCount() <= 1) {
    FinishDraws(s);
    if (!coverable) {
      ClearRows(rec, 0, kNoRowLimit);
      return;
    }
  }
  RecordedFrame& f = Frame(s);
  f.records.push_back(rec);
  f.openClear = coverable ? (int)f.records.size() - 1 : -1;
  Recorded(s, f);
  f.plan.Span(r.top, r.bottom - 1, (double)(r.right - r.left) / 4);  // a fill costs less a pixel
  MarkUse(s, f, surface, true);
  if (f.records.size() >= kMaxRecords) FinishDraws(s);
}

namespace {

// Whether every item of a draw is a rectangle that writes its texels as they are, one a pixel, each
// of them opaque: whatever the pixels it covers held before, they then hold its texels. On the
// calling thread, when the draw is made (tex: the context's texture).
bool OpaqueRects(const Ctx& c, const IDirect3DSurface9* tex, const Item* items, size_t count,
                 RectStore& rects) {
  if (!c.tex || !tex || tex == c.rt || c.ds || c.alphaTest || c.fog || c.blend.writeMask != 0xFFFFFFFFu ||
      (c.combine != Ctx::kTexOnly && c.combine != Ctx::kModulate))
    return false;
  if (c.blend.enabled && (c.blend.srcFactor != D3DBLEND_SRCALPHA ||
                          c.blend.dstFactor != D3DBLEND_INVSRCALPHA || c.blend.op != D3DBLENDOP_ADD))
    return false;
  for (size_t i = 0; i < count; i++) {
    if (items[i].kind != Item::kRect) return false;
    const RectPrim& rp = rects[items[i].a];
    RectSpan span;
    if (rp.culled || !PlainTexel(c, PackColor(rp.r, rp.g, rp.b, rp.a)) || !SpanOf(c, rp, &span)) return false;
    const DirectTexels d = FindDirect(c, span);
    if (!d.rows) return false;
    const RECT r = {std::min(d.tx0, d.txLast), std::min(d.ty0, d.tyLast), std::max(d.tx0, d.txLast) + 1,
                    std::max(d.ty0, d.tyLast) + 1};
    if (!const_cast<IDirect3DSurface9*>(tex)->OpaqueTexels(r)) return false;
  }
  return true;
}

// Whether the draws recorded after the open clear (all of them opaque rectangles into its surface:
// see OpaqueRects) write every pixel of it: their rectangles, inside it, add up to its area and
// none overlaps another.
constexpr size_t kMostCoverRects = 128;
bool ClearCovered(const RecordedFrame& f) {
  const Record& clear = f.records[(size_t)f.openClear];
  const int64_t area = (int64_t)(clear.rect.right - clear.rect.left) * (clear.rect.bottom - clear.rect.top);
  thread_local std::vector<RectSpan> spans;
  spans.clear();
  int64_t sum = 0;
  for (size_t r = (size_t)f.openClear + 1; r < f.records.size(); r++) {
    const Record& rec = f.records[r];
    for (size_t i = 0; i < rec.itemCount; i++) {
      RectSpan span;
      if (!SpanOf(f.ctxs[rec.ctx], f.rects[f.items[rec.firstItem + i].a], &span)) continue;
      if (spans.size() == kMostCoverRects) return false;
      spans.push_back(span);
      sum += (int64_t)(span.x1 - span.x0) * (span.y1 - span.y0);
    }
  }
  if (sum != area) return false;
  for (size_t i = 0; i < spans.size(); i++)
    for (size_t j = i + 1; j < spans.size(); j++)
      if (spans[i].x0 < spans[j].x1 && spans[j].x0 < spans[i].x1 && spans[i].y0 < spans[j].y1 &&
          spans[j].y0 < spans[i].y1)
        return false;
  return true;
}

// A draw's items, for the questions below: scanned, or answered already (-1: not known) by the
// threads that made them.
struct DrawItems {
  const Item* items;
  size_t count;
  const RectStore& rects;
  int triangle = -1, oneToOne = -1;
};

// Whether the items hold a triangle or a quad (sprite rectangles never take the one-pass rows).
bool AnyTriangle(const DrawItems& d) {
  if (d.triangle >= 0) return d.triangle;
  for (size_t i = 0; i < d.count; i++)
    if (d.items[i].kind == Item::kTriangle || d.items[i].kind == Item::kQuad) return true;
  return false;
}

// Whether a sprite rectangle steps one texel a pixel forwards (RasterRect's rows that read the
// premultiplied planes; magnified and mirrored ones never do).
bool RectOneToOne(const Ctx& c, const RectPrim& rp) {
  return ((double)rp.uR - rp.uL) * c.texW / ((double)(rp.maxX - rp.minX) / kSub) == 1.0;
}
bool AnyRectOneToOne(const Ctx& c, const DrawItems& d) {
  if (d.oneToOne >= 0) return d.oneToOne;
  for (size_t i = 0; i < d.count; i++)
    if (d.items[i].kind == Item::kRect && RectOneToOne(c, d.rects[d.items[i].a])) return true;
  return false;
}

// Whether a draw's triangles may take the one-pass rows on a texture other than the target: what
// both copies below ask besides the sampling and the level.
bool OnePassTexture(const Ctx& c, const IDirect3DSurface9* tex, const DrawItems& d) {
  return c.tex && tex && tex != c.rt && OnePassBlend(c) && AnyTriangle(d);
}

// Whether a draw takes its texels untinted: as they are, or by a white vertex.
bool AnyUntinted(const Ctx& c, const Vert* v, UINT n) {
  if (c.combine == Ctx::kTexOnly) return true;
  for (UINT i = 0; i < n; i++)
    if (v[i].r == 255.0f && v[i].g == 255.0f && v[i].b == 255.0f && v[i].a == 255.0f) return true;
  return false;
}

// Whether a draw's untinted rows would read the texture's premultiplied copy: point-sampled
// triangles' one-pass rows (SSE2 and AVX2) of a texture other than the target. Only such textures
// get a copy.
bool WantsPremultiplied(const Ctx& c, const IDirect3DSurface9* tex, const Vert* v, UINT n,
                        const DrawItems& d) {
  return !c.linear && SimdLevel() >= 1 && OnePassTexture(c, tex, d) && AnyUntinted(c, v, n);
}

// Whether a draw's untinted rows would read the texture's premultiplied planes: sprite rectangles one
// texel a pixel blended over the target or added to it (AVX2), of a texture other than the target.
bool WantsPremultipliedPlanes(const Ctx& c, const IDirect3DSurface9* tex, const Vert* v, UINT n,
                              const DrawItems& d) {
  return !c.linear && SimdLevel() >= 2 && c.tex && tex && tex != c.rt && PremultipliedRectBlend(c) &&
         AnyRectOneToOne(c, d) && AnyUntinted(c, v, n);
}

// Whether a draw's rows would take the linear one-pass kernel, which reads the texture's padded
// copy (AVX2): linear-filtered triangles (not sprite rectangles) of a texture other than the target,
// blended by source alpha with nothing else on the way. Only such textures get a copy.
bool WantsPadded(const Ctx& c, const IDirect3DSurface9* tex, const DrawItems& d) {
  return c.linear && SimdLevel() >= 2 && OnePassTexture(c, tex, d);
}

}  // namespace

UINT VertexCountFor(D3DPRIMITIVETYPE kind, UINT n) {
  switch (kind) {
    case D3DPT_POINTLIST: return n;
    case D3DPT_LINELIST: return n * 2;
    case D3DPT_LINESTRIP: return n ? n + 1 : 0;
    case D3DPT_TRIANGLELIST: return n * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return n ? n + 2 : 0;
    default: return 0;
  }
}

HRESULT DrawVertices(DeviceState& s, D3DPRIMITIVETYPE kind, UINT primitiveCount, const uint8_t* data,
                     UINT vertexCount, UINT stride) {
  Layout l;
  if (s.declaration && s.fvf == 0) {
    if (!LayoutFromDeclaration(s.declaration, &l)) return D3DERR_INVALIDCALL;
  } else if (!LayoutFromFvf(s.fvf, &l)) {
    return D3DERR_INVALIDCALL;
  }
  if (stride < l.size) return D3DERR_INVALIDCALL;

  if (kind < D3DPT_POINTLIST || kind > D3DPT_TRIANGLEFAN) return D3DERR_INVALIDCALL;
  thread_local Ctx c;
  // (Reading the texture's texels waits for recorded draws into it.)
  if (!SetupContext(s, c)) return D3D_OK;  // nothing can be drawn
  // Draws recorded before that use a surface of this one the other way are drawn first. With one
  // drawing thread a draw is recorded only behind an open clear of its target (see ClearSurface).
  const bool record =
      RasterThreadCount() > 1 ||
      (s.frame && s.frame->openClear >= 0 && s.frame->records[(size_t)s.frame->openClear].surface == c.rt);
  IDirect3DSurface9* texSurface = s.textures[0] ? s.textures[0]->level : nullptr;
  // (With one thread only another device's draws can be pending: drawn first as well.)
  PrepareUse(s, c.rt, true);
  PrepareUse(s, c.ds, true);
  if (record && c.tex) PrepareUse(s, texSurface, false);

  // Vertex stage, straight into the frame's vertices.
  RecordedFrame& f = Frame(s);
  const size_t firstVert = f.verts.size();
  f.verts.resize(firstVert + vertexCount);
  Vert* verts = f.verts.data() + firstVert;
  Mat wv = Mul(s.world, s.view);
  Mat wvp = Mul(ToD3D(wv), s.projection);
  bool lighting = s.renderStates[D3DRS_LIGHTING] && !l.rhw;
  DWORD fogMode = D3DFOG_NONE;
  if (c.fog)
    fogMode = s.renderStates[D3DRS_FOGTABLEMODE] != D3DFOG_NONE ? s.renderStates[D3DRS_FOGTABLEMODE]
                                                                : s.renderStates[D3DRS_FOGVERTEXMODE];
  // Vertices [begin, end); false when a pretransformed one is out of range (the draw is nothing).
  auto stage = [&](UINT begin, UINT end) {
    for (UINT i = begin; i < end; i++) {
      const uint8_t* p = data + (size_t)i * stride;
      Vert& v = verts[i];
      float x = ReadF(p + l.pos), y = ReadF(p + l.pos + 4);
      float z = l.posType >= D3DDECLTYPE_FLOAT3 ? ReadF(p + l.pos + 8) : 0.0f;
      float w4 = l.posType == D3DDECLTYPE_FLOAT4 ? ReadF(p + l.pos + 12) : 1.0f;
      uint32_t col = 0xFFFFFFFFu;
      if (l.color >= 0) {
        if (l.colorType == D3DDECLTYPE_FLOAT4) {
          col = PackColor(ReadF(p + l.color) * 255, ReadF(p + l.color + 4) * 255,
                          ReadF(p + l.color + 8) * 255, ReadF(p + l.color + 12) * 255);
        } else {
          memcpy(&col, p + l.color, 4);
          if (l.colorType == D3DDECLTYPE_UBYTE4)  // bytes are x, y, z, w = r, g, b, a
            col = ((col & 0xFF) << 16) | (col & 0xFF00) | ((col >> 16) & 0xFF) | (col & 0xFF000000u);
        }
      }
      v.r = (float)((col >> 16) & 0xFF);
      v.g = (float)((col >> 8) & 0xFF);
      v.b = (float)(col & 0xFF);
      v.a = (float)(col >> 24);
      v.u = v.v = 0;
      if (l.tex >= 0) {
        v.u = ReadF(p + l.tex);
        v.v = l.texType >= D3DDECLTYPE_FLOAT2 ? ReadF(p + l.tex + 4) : 0.0f;
      }
      v.fog = 1.0f;
      if (l.rhw) {
        v.sx = x;
        v.sy = y;
        v.sz = z;
        v.rhw = w4;
        v.cx = x;
        v.cy = y;
        v.cz = z;
        v.cw = 1;
        if (!(std::fabs(x) < kMaxScreen && std::fabs(y) < kMaxScreen)) return false;
        continue;
      }
      float clip[4];
      XForm(wvp.m, x, y, z, w4, clip);
      v.cx = clip[0];
      v.cy = clip[1];
      v.cz = clip[2];
      v.cw = clip[3];
      v.sx = v.sy = v.sz = v.rhw = 0;  // set by the projection (every field is set: the store is not cleared)
      if (lighting || fogMode != D3DFOG_NONE) {
        float wpos[4], vpos[4];
        XForm(s.world.m, x, y, z, w4, wpos);
        if (lighting) Light(s, l, p, l.color >= 0, col, wpos, &v);
        if (fogMode != D3DFOG_NONE) {
          XForm(wv.m, x, y, z, w4, vpos);
          float d = s.renderStates[D3DRS_RANGEFOGENABLE] && s.renderStates[D3DRS_FOGTABLEMODE] == D3DFOG_NONE
                        ? std::sqrt(vpos[0] * vpos[0] + vpos[1] * vpos[1] + vpos[2] * vpos[2])
                        : vpos[2];
          v.fog = FogFactor(s, fogMode, d);
        }
      }
    }
    return true;
  };
  // A long draw's vertices, and its pairs of triangles below, are worked out on the drawing threads.
  const int threads = record ? RasterThreadCount() : 1;
  // In pieces, each thread its own first (the same ones every frame, so what it writes is still in
  // its core's cache from the frame before), then any not begun: a thread woken late or slowed by
  // other work on the machine does not hold the others up.
  auto onThreads = [&](UINT n, UINT least, const std::function<void(int, UINT, UINT)>& job) {
    if (threads > 1 && n >= least) {
      constexpr int kPieces = 4;  // a thread's own
      const int pieces = threads * kPieces;
      std::atomic<bool> taken[kMaxBands * kPieces] = {};
      Pool(s, threads).Run([&](int k) {
        if (k >= threads) return;
        for (int j = 0; j < pieces; j++) {
          const int p = (k * kPieces + j) % pieces;
          if (taken[p].load(std::memory_order_relaxed) || taken[p].exchange(true)) continue;
          job(k, (UINT)((uint64_t)n * p / pieces), (UINT)((uint64_t)n * (p + 1) / pieces));
        }
      });
    } else {
      job(0, 0, n);
    }
  };

  // The primitives, found once for every band: pairs of triangles making a sprite rectangle, and
  // the rows each may touch.
  Record rec;
  // Draws in a row with the same settings share one context (without the working rows).
  const size_t settings = (size_t)((const char*)&c.rowSrc - (const char*)&c);
  const bool sameCtx = !f.ctxs.empty() && memcmp(&f.ctxs.back(), &c, settings) == 0;
  if (!sameCtx) f.ctxs.push_back(c);
  rec.ctx = f.ctxs.size() - 1;
  Ctx& rc = f.ctxs.back();
  rec.pre = l.rhw;
  rec.vp = s.viewport;
  rec.guardX = (float)(kMaxScreen / std::max<DWORD>(1, rec.vp.Width));
  rec.guardY = (float)(kMaxScreen / std::max<DWORD>(1, rec.vp.Height));
  rec.firstVert = firstVert;
  rec.firstItem = f.items.size();
  const Drawer dr{rc, rec.guardX, rec.guardY, rec.vp};
  const bool pre = rec.pre;
  const Vert* V = verts;
  auto add = [&](Item::Kind k, std::initializer_list<uint32_t> at) {
    Item it{k, 0, 0, 0, 0, 0};
    const Vert* v[6];
    int n = 0;
    for (uint32_t i : at) v[n++] = &V[i];
    it.a = at.begin()[0];
    it.b = n > 1 ? at.begin()[1] : it.a;
    it.d = n > 2 ? at.begin()[2] : it.b;
    if (!record) {  // one band: every row, and no cuts to plan
      it.top = c.clipY0;
      it.bottom = c.clipY1 - 1;
      f.items.push_back(it);
      return;
    }
    double width;
    if (!Bounds(c, dr, v, n, pre, &it, &width)) return;
    f.items.push_back(it);
    f.plan.Span(it.top, it.bottom, width);
  };
  // A sprite rectangle's item (f.rects[at] its rectangle) and its width; false when it draws nothing.
  // On the drawing threads too: rc, not the thread's own c.
  auto rectItem = [&](const RectPrim& rp, size_t at, Item* it, double* width) {
    if (rp.culled) return false;
    *it = Item{Item::kRect, 0, 0, (uint32_t)at, 0, 0};
    it->top = (int)std::max<int64_t>(rc.clipY0, CeilDiv(rp.minY, kSub));
    it->bottom = (int)std::min<int64_t>(rc.clipY1, CeilDiv(rp.maxY, kSub)) - 1;
    int64_t x0 = std::max<int64_t>(rc.clipX0, CeilDiv(rp.minX, kSub)),
            x1 = std::min<int64_t>(rc.clipX1, CeilDiv(rp.maxX, kSub));
    *width = (double)(x1 - x0);
    return it->top <= it->bottom && x0 < x1;
  };
  auto rect = [&](const RectPrim& rp) {
    Item it;
    double width;
    if (!rectItem(rp, f.rects.size(), &it, &width)) return;
    f.rects.push_back(rp);
    f.items.push_back(it);
    if (record) f.plan.Span(it.top, it.bottom, width);
  };
  // The pair of triangles i and i + 1 of a list: 1 a sprite rectangle (in *rp), 2 a quad, 0 neither.
  auto pairShape = [&](UINT i, RectPrim* rp) -> uint8_t {
    const Vert* t[6] = {&V[3 * i], &V[3 * i + 1], &V[3 * i + 2], &V[3 * i + 3], &V[3 * i + 4], &V[3 * i + 5]};
    // Both take only pairs inside the clip volume (a quad's sixth vertex is its first).
    if (!pre && !dr.AllInside(t)) return 0;
    if (dr.Rect(t, pre, rp, true)) return 1;
    return dr.IsQuad(t) ? 2 : 0;
  };
  // A long list of triangles has the shapes of the pairs starting at even triangles (those of a
  // list of quads) worked out on the drawing threads in the same run as their vertices: a piece of
  // pairs projects its own six vertices a pair (the last piece the list's odd triangle's too), then
  // finds their shapes, so the threads meet once, not twice. A sprite rectangle goes straight into
  // the frame's rectangles, in a place kept for each pair, and its item and a quad's (with the rows
  // it may touch) are made there too (shape 3: a quad that touches no row, 4: a rectangle that draws
  // nothing), leaving the calling thread little to do on its own before the bands. When every pair
  // is one of these (the common list of quads), the threads also write each pair's item straight
  // into the frame's items (one place a pair; a pair that draws nothing an item touching no row) and
  // gather its row weights and rows, and the sprite rectangles to look at for texels of one value,
  // per thread: the calling thread then only adds those up, reading none of what the others wrote.
  // Otherwise (a lone triangle shifts which triangles pair up) it takes the items in order as
  // before. The caller's vectors: the threads' own thread_locals are others.
  thread_local std::vector<uint8_t> shapes;
  thread_local std::vector<Item> shapeItems;
  thread_local std::vector<double> shapeWidths;
  struct alignas(64) PairPart {  // what a thread's pieces of pairs add to the frame (a line of its own)
    BandPlan plan;
    int top, bottom;
    size_t items;         // that touch a row
    bool quad, oneToOne;  // among them a quad, a rectangle one texel a pixel (RectOneToOne)
    std::vector<std::pair<size_t, RECT>> uniform;  // rectangles (in f.rects) and the texels they read
  };
  thread_local std::vector<PairPart> pairParts;
  std::vector<uint8_t>& shape = shapes;
  std::vector<Item>& shapeItem = shapeItems;
  std::vector<double>& shapeWidth = shapeWidths;
  std::vector<PairPart>& parts = pairParts;
  const bool ahead = kind == D3DPT_TRIANGLELIST && threads > 1 && primitiveCount >= kSplitPrims;
  std::atomic<bool> outOfRange{false};
  bool made = false;  // every pair's item made in place
  size_t madeItems = 0;
  const UINT pairs = primitiveCount / 2;
  const bool uniformCheck = c.tex && texSurface && texSurface != c.rt;
  if (ahead) {
    shape.resize(primitiveCount);
    shapeItem.resize(primitiveCount);
    shapeWidth.resize(primitiveCount);
    const size_t rectsAhead = f.rects.size();  // pair j's rectangle at rectsAhead + j
    f.rects.resize(rectsAhead + pairs);
    const size_t itemsAhead = f.items.size();  // and its item at itemsAhead + j
    f.items.resize(itemsAhead + pairs);
    if (parts.size() < (size_t)threads) parts.resize((size_t)threads);
    for (int k = 0; k < threads; k++) {
      parts[(size_t)k].plan.Reset();
      parts[(size_t)k].top = kNoRowLimit;
      parts[(size_t)k].bottom = -1;
      parts[(size_t)k].items = 0;
      parts[(size_t)k].quad = parts[(size_t)k].oneToOne = false;
      parts[(size_t)k].uniform.clear();
    }
    std::atomic<bool> lone{false};
    onThreads(pairs, 0, [&](int t, UINT begin, UINT end) {
      if (end == pairs && !stage(6 * pairs, vertexCount)) {  // a lone last triangle's
        outOfRange = true;
        return;
      }
      PairPart& part = parts[(size_t)t];
      bool alone = false;
      for (UINT j = begin; j < end; j++) {
        // A few pairs' vertices at a time, each just before its shape is found: read back from
        // the nearest cache, not from the piece's whole run of vertices written before.
        if ((j - begin) % kStagePairs == 0 && !stage(6 * j, 6 * std::min(end, j + kStagePairs))) {
          outOfRange = true;
          return;
        }
        const UINT i = 2 * j;
        uint8_t k = pairShape(i, &f.rects[rectsAhead + j]);
        if (k == 1 && !rectItem(f.rects[rectsAhead + j], rectsAhead + j, &shapeItem[i], &shapeWidth[i]))
          k = 4;
        if (k == 2) {  // as add() below bounds it (rc holds the settings c holds)
          shapeItem[i] = Item{Item::kQuad, 0, 0, 3 * i, 3 * i + 1, 3 * i + 2};
          const Vert* v[4] = {&V[3 * i], &V[3 * i + 1], &V[3 * i + 2], &V[3 * i + 4]};
          if (!Bounds(rc, dr, v, 4, pre, &shapeItem[i], &shapeWidth[i])) k = 3;
        }
        shape[i] = k;
        Item& it = f.items[itemsAhead + j];
        if (k == 1 || k == 2) {
          it = shapeItem[i];
          part.plan.Span(it.top, it.bottom, shapeWidth[i]);
          part.top = std::min(part.top, it.top);
          part.bottom = std::max(part.bottom, it.bottom);
          part.items++;
          part.quad |= k == 2;
          if (k == 1 && !part.oneToOne) part.oneToOne = RectOneToOne(rc, f.rects[rectsAhead + j]);
          RECT r;
          if (k == 1 && uniformCheck && UniformCandidate(rc, f.rects[rectsAhead + j], &r))
            part.uniform.emplace_back(rectsAhead + j, r);
        } else {
          it = Item{Item::kPoint, kNoRowLimit, -1, 0, 0, 0};  // no row: never drawn
          alone |= k == 0;
        }
      }
      if (alone) lone.store(true, std::memory_order_relaxed);
    });
    made = !lone.load() && !outOfRange;
    if (made) {
      for (int k = 0; k < threads; k++) {
        f.plan.Merge(parts[(size_t)k].plan);
        madeItems += parts[(size_t)k].items;
      }
      if (madeItems <= 1) {  // as the items taken in order would be: nothing, or the one
        size_t one = itemsAhead;
        for (size_t i = itemsAhead; i < itemsAhead + pairs && madeItems; i++)
          if (f.items[i].bottom >= 0) one = i;
        f.items[itemsAhead] = f.items[one];
        f.items.resize(itemsAhead + madeItems);
      }
    } else {
      f.items.resize(itemsAhead);
    }
  } else {
    onThreads(vertexCount, kSplitVerts, [&](int, UINT begin, UINT end) {
      if (!stage(begin, end)) outOfRange = true;
    });
  }
  if (outOfRange) {  // drawn as nothing
    f.verts.resize(firstVert);
    if (!sameCtx) f.ctxs.pop_back();
    return D3D_OK;
  }
  switch (kind) {
    case D3DPT_POINTLIST:
      for (UINT i = 0; i < primitiveCount; i++) add(Item::kPoint, {i});
      break;
    case D3DPT_LINELIST:
      for (UINT i = 0; i < primitiveCount; i++) add(Item::kLine, {2 * i, 2 * i + 1});
      break;
    case D3DPT_LINESTRIP:
      for (UINT i = 0; i < primitiveCount; i++) add(Item::kLine, {i, i + 1});
      break;
    case D3DPT_TRIANGLELIST: {
      if (made) {  // every pair's item made; a list's odd last triangle is its own
        if (primitiveCount % 2)
          add(Item::kTriangle,
              {3 * (primitiveCount - 1), 3 * (primitiveCount - 1) + 1, 3 * (primitiveCount - 1) + 2});
        break;
      }
      // A pair taken skips the next triangle, so pairs are taken in order: those worked out ahead
      // (above) as they come, any other pair when it comes up.
      for (UINT i = 0; i < primitiveCount; i++) {
        if (i + 1 < primitiveCount) {
          RectPrim rp;
          const bool known = ahead && i % 2 == 0;
          const uint8_t k = known ? shape[i] : pairShape(i, &rp);
          if (known && (k == 1 || k == 2)) {  // its item made ahead
            f.items.push_back(shapeItem[i]);
            f.plan.Span(shapeItem[i].top, shapeItem[i].bottom, shapeWidth[i]);
          } else if (k == 1) {
            rect(rp);
          } else if (k == 2) {
            add(Item::kQuad, {3 * i, 3 * i + 1, 3 * i + 2, 3 * i + 4});  // the fourth corner bounds it too
          }
          if (k != 0) {
            i++;
            continue;
          }
        }
        add(Item::kTriangle, {3 * i, 3 * i + 1, 3 * i + 2});
      }
      break;
    }
    case D3DPT_TRIANGLESTRIP:
      if (primitiveCount == 2) {
        const Vert* t[6] = {&V[0], &V[1], &V[2], &V[2], &V[1], &V[3]};
        RectPrim rp;
        if (dr.Rect(t, pre, &rp)) {
          rect(rp);
          break;
        }
      }
      for (UINT i = 0; i < primitiveCount; i++) {
        // Every second triangle is reversed so all keep the strip's winding.
        if (i & 1)
          add(Item::kTriangle, {i + 1, i, i + 2});
        else
          add(Item::kTriangle, {i, i + 1, i + 2});
      }
      break;
    case D3DPT_TRIANGLEFAN:
      if (primitiveCount == 2) {
        const Vert* t[6] = {&V[0], &V[1], &V[2], &V[0], &V[2], &V[3]};
        RectPrim rp;
        if (dr.Rect(t, pre, &rp)) {
          rect(rp);
          break;
        }
      }
      for (UINT i = 0; i < primitiveCount; i++) add(Item::kTriangle, {0, i + 1, i + 2});
      break;
    default: break;
  }
  rec.itemCount = f.items.size() - rec.firstItem;
  if (rec.itemCount == 0) {
    f.verts.resize(firstVert);
    if (!sameCtx) f.ctxs.pop_back();
    return D3D_OK;
  }
  // Items made in place are known by their threads' parts; the rest are looked at here.
  size_t looked = rec.firstItem;
  if (made && madeItems > 0) {
    looked += madeItems > 1 ? pairs : 1;
    for (int k = 0; k < threads; k++) {
      const PairPart& part = parts[(size_t)k];
      rec.top = std::min(rec.top, part.top);
      rec.bottom = std::max(rec.bottom, part.bottom);
      if (!uniformCheck) continue;
      for (const auto& [at, r] : part.uniform) {
        uint32_t texel = 0;
        if (texSurface->UniformTexels(r, &texel)) {
          f.rects[at].uniform = true;
          f.rects[at].texel = texel;
        }
      }
    }
  }
  for (size_t i = looked; i < f.items.size(); i++) {
    rec.top = std::min(rec.top, f.items[i].top);
    rec.bottom = std::max(rec.bottom, f.items[i].bottom);
  }
  if (uniformCheck)
    for (size_t i = looked; i < f.items.size(); i++)
      if (f.items[i].kind == Item::kRect) MarkUniformTexels(rc, texSurface, &f.rects[f.items[i].a]);
  DrawItems drawn{f.items.data() + rec.firstItem, rec.itemCount, f.rects};
  if (made && madeItems > 0) {  // the threads' answers, and the odd triangle's
    drawn.triangle = looked < f.items.size();
    drawn.oneToOne = 0;
    for (int k = 0; k < threads; k++) {
      drawn.triangle |= parts[(size_t)k].quad;
      drawn.oneToOne |= parts[(size_t)k].oneToOne;
    }
  }
  if (WantsPremultiplied(rc, texSurface, V, vertexCount, drawn)) rc.premul = texSurface->Premultiplied();
  if (WantsPremultipliedPlanes(rc, texSurface, V, vertexCount, drawn))
    rc.premulPlanes = texSurface->PremultipliedPlanes();
  if (WantsPadded(rc, texSurface, drawn)) rc.padded = texSurface->Padded(c.wrapU, c.wrapV);
  f.records.push_back(rec);
  Recorded(s, f);
  if (f.openClear >= 0) {  // stays open while the draws after it write opaque rectangles over it
    if (f.records[(size_t)f.openClear].surface != c.rt ||
        !OpaqueRects(rc, texSurface, f.items.data() + rec.firstItem, rec.itemCount, f.rects))
      f.openClear = -1;
    else if (ClearCovered(f)) {
      f.records[(size_t)f.openClear].covered = true;
      f.openClear = -1;
    }
  }
  // The targets change now (drawn now or later): counted on this thread, never by the bands. A
  // stretch's target keeps where (see PlanStretch).
  const Item& only = f.items[rec.firstItem];
  if (rec.itemCount == 1 && only.kind == Item::kRect && StretchCandidate(c, f.rects[only.a], texSurface))
    PlanStretch(s, c, f.rects[only.a], texSurface);
  else if (c.rt->trackWrites)
    c.rt->NoteWrite(WriteBounds(c, rec.vp, V, vertexCount, pre));
  else {
    c.rt->Changing();
    ++c.rt->changes;
  }
  if (c.ds) ++c.ds->changes;
  if (!record) {
    // One thread: drawn now, as the call returns.
    FinishDraws(s);
    return D3D_OK;
  }
  MarkUse(s, f, c.rt, true);
  MarkUse(s, f, c.ds, true);
  if (c.tex) MarkUse(s, f, texSurface, false);
  // One thread holds a clear and the draws after it only while they may yet cover it.
  constexpr size_t kMostHeld = 16;
  if (f.verts.size() >= kMaxRecordedVerts || f.records.size() >= kMaxRecords ||
      (RasterThreadCount() <= 1 && (f.openClear < 0 || f.records.size() > kMostHeld)))
    FinishDraws(s);
  return D3D_OK;
}

}  // namespace d3d9
