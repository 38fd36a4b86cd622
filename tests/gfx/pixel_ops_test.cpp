// The colour arithmetic: its rounding, and the SSE2 kernels against the scalar definition.
#include "platform/d3d9/pixel_ops.h"

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "platform/d3d9/d3d9.h"

namespace d3d9 {
namespace {

TEST(PixelOps, Div255RoundsToNearestForEveryProduct) {
  for (uint32_t x = 0; x <= 255u * 255u; x++) ASSERT_EQ((x * 2 + 255) / 510, Div255(x)) << x;
}

TEST(PixelOps, ModulateByWhiteIsIdentityAndByBlackIsZero) {
  for (uint32_t v : {0u, 1u, 0x7Fu, 0x80u, 0xFEu, 0xFFu}) {
    uint32_t c = v * 0x01010101u;
    EXPECT_EQ(c, ModulatePixel(c, 0xFFFFFFFFu));
    EXPECT_EQ(0u, ModulatePixel(c, 0));
  }
  EXPECT_EQ(0x80802010u, ModulatePixel(0xFF804020u, 0x80FF8080u));
}

struct Rng {
  uint32_t s = 0x12345678u;
  uint32_t Next() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
  }
};

// Random pixels with the alpha values that take the kernels' shortcuts (0 and 255) well represented.
std::vector<uint32_t> Pixels(Rng& r, int n) {
  std::vector<uint32_t> v((size_t)n);
  for (auto& p : v) {
    p = r.Next();
    uint32_t k = r.Next() % 4;
    if (k == 0) p &= 0x00FFFFFFu;
    if (k == 1) p |= 0xFF000000u;
  }
  // Whole groups of four with one alpha, so the group shortcuts run too.
  for (int i = 0; i + 4 <= n && i < 16; i++)
    v[(size_t)i] = (i < 8 ? 0u : 0xFF000000u) | (v[(size_t)i] & 0xFFFFFF);
  return v;
}

TEST(PixelOps, EveryKernelLevelBlendsLikeTheScalarDefinition) {
  Rng r;
  const uint32_t masks[] = {0xFFFFFFFFu, 0x00FF0000u, 0xFF00FF00u, 0};
  int checked = 0;
  for (uint32_t src = D3DBLEND_ZERO; src <= D3DBLEND_INVSRCCOLOR2; src++)
    for (uint32_t dst = D3DBLEND_ZERO; dst <= D3DBLEND_INVSRCCOLOR2; dst++)
      for (uint32_t op = D3DBLENDOP_ADD; op <= D3DBLENDOP_MAX; op++)
        for (int variant = 0; variant < 3; variant++) {
          BlendSetup b;
          b.enabled = variant != 2 || op != D3DBLENDOP_ADD;
          b.srcFactor = src;
          b.dstFactor = dst;
          b.op = op;
          b.blendFactor = r.Next();
          b.writeMask = masks[(src + dst + op + variant) % 4];
          const int n = 37;  // a tail after the groups of four
          std::vector<uint32_t> s = Pixels(r, n), d = Pixels(r, n);
          std::vector<uint8_t> cover((size_t)n);
          for (auto& c : cover) c = r.Next() & 1;
          const uint8_t* cv = variant == 1 ? cover.data() : nullptr;
          int old = SimdLevel();
          for (int level = 0; level <= 2; level++) {
            std::vector<uint32_t> out = d;
            SetSimdLevel(level);
            BlendRow(out.data(), s.data(), cv, n, b);
            for (int i = 0; i < n; i++) {
              uint32_t want = (cv && !cv[i]) ? d[(size_t)i] : BlendPixel(s[(size_t)i], d[(size_t)i], b);
              ASSERT_EQ(want, out[(size_t)i]) << "level " << SimdLevel() << ", src " << src << " dst " << dst
                                              << " op " << op << " at " << i;
            }
          }
          SetSimdLevel(old);
          checked++;
        }
  EXPECT_GT(checked, 1000);
}

TEST(PixelOps, SpriteBlendOnLongRowsAtEveryLevel) {
  Rng r;
  BlendSetup b;
  b.enabled = true;
  b.srcFactor = D3DBLEND_SRCALPHA;
  b.dstFactor = D3DBLEND_INVSRCALPHA;
  for (int n : {1, 7, 8, 9, 16, 17, 31, 52, 64, 67}) {
    std::vector<uint32_t> s = Pixels(r, n), d = Pixels(r, n);
    if (n == 52)  // sixteen clear pixels, then sixteen opaque ones: the 512-bit groups' shortcuts
      for (int i = 0; i < 32; i++) s[(size_t)i] = (i < 16 ? 0u : 0xFF000000u) | (s[(size_t)i] & 0xFFFFFF);
    int old = SimdLevel();
    for (int level = 0; level <= 2; level++)
      for (bool wide : {false, true}) {
        std::vector<uint32_t> out = d;
        out.push_back(0xDEADBEEFu);
        SetSimdLevel(level);
        const bool oldWide = SetSimdWide(wide);
        BlendRow(out.data(), s.data(), nullptr, n, b);
        SetSimdWide(oldWide);
        for (int i = 0; i < n; i++)
          ASSERT_EQ(BlendPixel(s[(size_t)i], d[(size_t)i], b), out[(size_t)i])
              << "level " << level << (wide ? " wide" : "") << " n " << n;
        EXPECT_EQ(0xDEADBEEFu, out[(size_t)n]) << "past the row, n " << n;
        // A rectangle's rows in one call: three target rows a pixel apart, the source's rows read
        // upwards (a sprite flipped vertically).
        const int rows = 3;
        std::vector<uint32_t> src = Pixels(r, n * rows), rect = Pixels(r, (n + 1) * rows);
        for (int y = 0; y < rows; y++) rect[(size_t)(y * (n + 1) + n)] = 0xDEADBEEFu;
        if (n == 52) std::copy(s.begin(), s.begin() + 32, src.begin());  // whole clear and opaque groups
        if (n == 67)  // rows of one texel value (a shade laid over the picture), one texel of them changed
          for (int y = 0; y < rows; y++)
            for (int i = 0; i < n; i++)
              src[(size_t)(y * n + i)] = y == 2 ? 0x80FFEE00u : y == 1 && i == 28 ? 0x4C102031u : 0x4C102030u;
        std::vector<uint32_t> before = rect;
        SetSimdWide(wide);
        BlendRows(rect.data(), n + 1, src.data() + (size_t)(n * (rows - 1)), -n, rows, n, b);
        SetSimdWide(oldWide);
        for (int y = 0; y < rows; y++) {
          for (int i = 0; i < n; i++) {
            const size_t at = (size_t)(y * (n + 1) + i);
            ASSERT_EQ(BlendPixel(src[(size_t)((rows - 1 - y) * n + i)], before[at], b), rect[at])
                << "level " << level << (wide ? " wide" : "") << " n " << n << " row " << y;
          }
          EXPECT_EQ(0xDEADBEEFu, rect[(size_t)(y * (n + 1) + n)]) << "past row " << y << ", n " << n;
        }
      }
    SetSimdLevel(old);
  }
}

// A shade of one texel value over rows: the pixels of blending that texel by the scalar definition,
// for the alphas that draw nothing, replace the target and blend it, at every level and width.
TEST(PixelOps, OneTexelBlendedOverRowsAtEveryLevel) {
  Rng r;
  BlendSetup b;
  b.enabled = true;
  b.srcFactor = D3DBLEND_SRCALPHA;
  b.dstFactor = D3DBLEND_INVSRCALPHA;
  const uint32_t texels[] = {0x4C000000u, 0x4C102030u, 0x01FFFFFFu, 0xFEFF8001u,
                             0x80FFFFFFu, 0x00FFFFFFu, 0xFF123456u};
  const int rows = 3;
  for (uint32_t texel : texels)
    for (int n : {1, 7, 8, 15, 16, 17, 33, 67}) {
      const std::vector<uint32_t> before = Pixels(r, (n + 1) * rows);
      const int old = SimdLevel();
      for (int level = 0; level <= 2; level++)
        for (bool wide : {false, true}) {
          SetSimdLevel(level);
          const bool oldWide = SetSimdWide(wide);
          std::vector<uint32_t> rect = before;
          for (int y = 0; y < rows; y++) rect[(size_t)(y * (n + 1) + n)] = 0xDEADBEEFu;
          BlendUniformRows(rect.data(), n + 1, texel, rows, n);
          SetSimdWide(oldWide);
          for (int y = 0; y < rows; y++) {
            for (int i = 0; i < n; i++) {
              const size_t at = (size_t)(y * (n + 1) + i);
              ASSERT_EQ(BlendPixel(texel, before[at], b), rect[at])
                  << std::hex << texel << std::dec << ", level " << level << (wide ? " wide" : "") << " n "
                  << n;
            }
            EXPECT_EQ(0xDEADBEEFu, rect[(size_t)(y * (n + 1) + n)]) << "past row " << y << ", n " << n;
          }
        }
      SetSimdLevel(old);
    }
}

TEST(PixelOps, EveryKernelLevelModulatesLikeTheScalarDefinition) {
  Rng r;
  for (int k = 0; k < 200; k++) {
    std::vector<uint32_t> in = Pixels(r, 23);
    uint32_t c = k == 0 ? 0xFFFFFFFFu : r.Next();
    int old = SimdLevel();
    for (int level = 0; level <= 2; level++) {
      std::vector<uint32_t> out(23);
      SetSimdLevel(level);
      ModulateRow(out.data(), in.data(), c, 23);
      for (int i = 0; i < 23; i++)
        ASSERT_EQ(ModulatePixel(in[(size_t)i], c), out[(size_t)i]) << "level " << level;
    }
    SetSimdLevel(old);
  }
}

// Every comparison at every kernel level, with the reference at the edges and beside every alpha
// it is compared with.
TEST(PixelOps, EveryKernelLevelAlphaTestsLikeTheComparison) {
  Rng r;
  std::vector<uint32_t> in = Pixels(r, 29);
  for (uint32_t ref : {0u, 0x40u, 0xFFu}) {
    in[3] = (ref << 24) | 0x123456;  // equal to the reference
    for (uint32_t func = D3DCMP_NEVER; func <= D3DCMP_ALWAYS; func++) {
      int old = SimdLevel();
      for (int level = 0; level <= 2; level++) {
        SetSimdLevel(level);
        std::vector<uint32_t> out(29, 0xDEADBEEFu);
        AlphaTestRow(func, ref, in.data(), out.data(), 29);
        for (size_t i = 0; i < in.size(); i++)
          ASSERT_EQ(AlphaPasses(func, in[i] >> 24, ref) ? in[i] : 0u, out[i])
              << "func " << func << " ref " << ref << " level " << level;
      }
      SetSimdLevel(old);
    }
  }
  EXPECT_TRUE(AlphaPasses(D3DCMP_GREATEREQUAL, 0x40, 0x40));
  EXPECT_FALSE(AlphaPasses(D3DCMP_GREATER, 0x40, 0x40));
  EXPECT_TRUE(AlphaPasses(D3DCMP_LESS, 0x3F, 0x40));
}

// Known values of the blend equation, worked by hand from the definition in pixel_ops.h.
TEST(PixelOps, BlendEquationValues) {
  struct Case {
    uint32_t src, dst, op, s, d, want;
  };
  const Case cases[] = {
      // normal: 0x80 alpha over white: R = round(0xFF*0x80/255) + round(0xFF*0x7F/255) = 0x80 + 0x7F
      {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, 0x80FF0000u, 0xFFFFFFFFu, 0xBFFF7F7Fu},
      // add saturates
      {D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_ADD, 0x80C0C0C0u, 0x80808080u, 0xFFFFFFFFu},
      // subtract clamps at zero
      {D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_SUBTRACT, 0x10204080u, 0x20402010u, 0x00002070u},
      {D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT, 0x10204080u, 0x20402010u, 0x10200000u},
      {D3DBLEND_ZERO, D3DBLEND_ONE, D3DBLENDOP_MIN, 0x10204080u, 0x20402010u, 0x10202010u},
      {D3DBLEND_ZERO, D3DBLEND_ONE, D3DBLENDOP_MAX, 0x10204080u, 0x20402010u, 0x20404080u},
      // multiply
      {D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0xFF808080u, 0x80FF4000u, 0x80802000u},
  };
  for (const Case& c : cases) {
    BlendSetup b;
    b.enabled = true;
    b.srcFactor = c.src;
    b.dstFactor = c.dst;
    b.op = c.op;
    EXPECT_EQ(c.want, BlendPixel(c.s, c.d, b)) << std::hex << c.s << " " << c.d;
  }
}

}  // namespace
}  // namespace d3d9
