// The sampling kernels against the plain definitions: what they fetch, where they stop, that they
// never write past the pixels they report, and the two halves of bilinear filtering.
#include "platform/d3d9/sample_ops.h"

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/pixel_ops.h"

namespace d3d9 {
namespace {

// The sprite blend the one-pass kernels stand for: by source alpha.
BlendSetup SourceAlphaBlend() {
  BlendSetup b;
  b.enabled = true;
  b.srcFactor = D3DBLEND_SRCALPHA;
  b.dstFactor = D3DBLEND_INVSRCALPHA;
  return b;
}

constexpr int64_t kTexel = int64_t(1) << 40;  // one texel in the kernels' positions
constexpr uint32_t kGuard = 1u << 16;

struct RowCase {
  const char* name;
  int64_t u, v, du, dv;
  int n;
  int cleanPixels;  // pixels before the first one outside the texture or near a whole position
};

// A 16 x 8 texture; positions start mid-texel unless a case says otherwise.
const RowCase kRows[] = {
    {"one_to_one", kTexel / 2 + kTexel / 1000, 3 * kTexel + kTexel / 3, kTexel, 0, 16, 16},
    {"short_row", kTexel / 3, kTexel / 3, kTexel / 2 + 12345, 0, 5, 5},
    {"tail_after_groups", kTexel / 3, kTexel / 3, 1357913579, 987654321, 27, 27},
    {"rotated_backwards", 15 * kTexel + kTexel / 3, 7 * kTexel + kTexel / 5, -(kTexel / 3) - 12345678,
     -(kTexel / 7) - 7654321, 40, 40},
    {"leaves_the_texture", kTexel / 3, kTexel / 3, kTexel - 1000, kTexel / 9 + 3333333, 30, 16},
    {"starts_left_of_it", -kTexel / 2, kTexel / 3, kTexel / 4 + 777, 0, 20, 0},
    {"lands_near_a_whole_position", kTexel / 3, kTexel / 3, (kTexel - kTexel / 3) / 11 + 5, 0, 30, 11},
};

// The tests' random numbers: a 32-bit xorshift from a seed each test picks.
struct Xorshift {
  uint32_t seed;
  uint32_t operator()() {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return seed;
  }
};

// The definition the kernels follow over the clean pixels: texel (v >> 40, u >> 40).
uint32_t Texel(const std::vector<uint32_t>& tex, int w, int64_t u, int64_t v) {
  return tex[(size_t)(v >> 40) * (size_t)w + (size_t)(u >> 40)];
}

bool Inside(int w, int h, int64_t u, int64_t v) {
  return (u >> 40) >= 0 && (u >> 40) < w && (v >> 40) >= 0 && (v >> 40) < h;
}
bool Clean(int w, int h, int64_t u, int64_t v) {
  auto near = [](int64_t x) { return (uint32_t)x + kGuard < 2 * kGuard; };
  return !near(u) && !near(v) && Inside(w, h, u, v);
}
// Within `margin` (in units of 2^-40 texel) of a texel boundary, where only the exact sum decides.
bool NearTexelEdge(int64_t u, int64_t v, int64_t margin) {
  auto near = [margin](int64_t x) { return ((x + margin) & (kTexel - 1)) < 2 * margin; };
  return near(u) || near(v);
}

TEST(SampleOps, KernelsFetchTheDefinedTexelsAndStopBeforeAnUnsafeGroup) {
  const int w = 16, h = 8;
  std::vector<uint32_t> tex((size_t)w * h);
  for (size_t i = 0; i < tex.size(); i++)
    tex[i] = (uint32_t)(i * 0x9E3779B1u) | (i % 3 == 0 ? 0xFF000000u : 0);
  for (const RowCase& rc : kRows) {
    int clean = 0;
    while (clean < rc.n && Clean(w, h, rc.u + rc.du * clean, rc.v + rc.dv * clean)) clean++;
    ASSERT_EQ(rc.cleanPixels, clean) << rc.name;  // the case is what it says
    for (int run = 0; run < 6; run++) {
      const int level = run % 3;
      const uint32_t tint = run < 3 ? 0xFFFFFFFFu : 0xC080FF40u;  // plain, then tinted
      int old = SetSimdLevel(level);
      const int group = SimdLevel() == 2 ? 8 : SimdLevel() == 1 ? 4 : 0;
      // Sampling into a row.
      std::vector<uint32_t> out((size_t)rc.n + 8, 0xDEADBEEFu);
      int got = PointSampleRun(tex.data(), w, h, rc.u, rc.v, rc.du, rc.dv, kGuard, rc.n, out.data());
      // Blending into a target row by source alpha.
      std::vector<uint32_t> dst((size_t)rc.n + 8), want((size_t)rc.n + 8);
      for (size_t i = 0; i < dst.size(); i++) dst[i] = want[i] = 0x80402010u + (uint32_t)i * 0x01030507u;
      int blended =
          PointSampleBlendRun(tex.data(), w, h, rc.u, rc.v, rc.du, rc.dv, kGuard, tint, rc.n, dst.data());
      SetSimdLevel(old);
      SCOPED_TRACE(std::string(rc.name) + " level " + std::to_string(level) + " tint " +
                   std::to_string(tint));
      // Every whole group before the first unsafe pixel is done, and nothing at or after it
      // (except at the end of the row, where AVX2 finishes the last short group).
      int full = group ? clean / group * group : 0;
      int expect = group == 8 && clean == rc.n ? rc.n : full;
      EXPECT_EQ(expect, got);
      // The one-pass kernel may take positions near a whole position that is no texel boundary, and
      // may leave to the scalar loop a group with a position near one (within 2^-13 texel): it
      // never goes past a position outside the texture or within the guard of a texel boundary,
      // and never stops before a group that is clean by both measures.
      auto firstWhere = [&](auto pred) {
        int i = 0;
        while (i < rc.n && !pred(rc.u + rc.du * i, rc.v + rc.dv * i)) i++;
        return i;
      };
      const int mustStop = firstWhere(
          [&](int64_t u, int64_t v) { return !Inside(w, h, u, v) || NearTexelEdge(u, v, kGuard); });
      const int mayStop = firstWhere(
          [&](int64_t u, int64_t v) { return !Clean(w, h, u, v) || NearTexelEdge(u, v, kTexel >> 13); });
      if (group) {
        // AVX2 finishes the row's short last group, SSE2 leaves it to the caller.
        const int whole = group == 8 ? rc.n : rc.n / group * group;
        EXPECT_TRUE(blended == whole || blended % group == 0) << blended;
        EXPECT_GE(blended, mayStop == rc.n ? whole : std::min(whole, mayStop / group * group));
        EXPECT_LE(blended, mustStop == rc.n ? whole : std::min(whole, mustStop / group * group));
      } else {
        EXPECT_EQ(0, blended);
      }
      const BlendSetup b = SourceAlphaBlend();
      for (int i = 0; i < rc.n + 8; i++) {
        uint32_t t = i < got ? Texel(tex, w, rc.u + rc.du * i, rc.v + rc.dv * i) : 0xDEADBEEFu;
        EXPECT_EQ(t, out[(size_t)i]) << "pixel " << i;
        if (i < blended)
          want[(size_t)i] = BlendPixel(ModulatePixel(Texel(tex, w, rc.u + rc.du * i, rc.v + rc.dv * i), tint),
                                       want[(size_t)i], b);
        EXPECT_EQ(want[(size_t)i], dst[(size_t)i]) << "target pixel " << i;
      }
    }
  }
}

// A row running over two planes (a quad's row across its two triangles): every pixel takes the
// texel of its own plane, the group across the change included, and the kernel stops before the
// group of the first unsafe pixel on either plane.
TEST(SampleOps, RowOverTwoPlanesTakesEachPixelFromItsOwnPlane) {
  const int w = 16, h = 8;
  std::vector<uint32_t> tex((size_t)w * h);
  for (size_t i = 0; i < tex.size(); i++)
    tex[i] = (uint32_t)(i * 0x9E3779B1u) | (i % 4 == 0 ? 0xFF000000u : 0x60000000u);
  const int64_t u = kTexel / 3, v = kTexel + kTexel / 5, du = kTexel / 2 + 4321, dv = kTexel / 9 + 999;
  struct Case {
    const char* name;
    int n1, n2;
    int64_t u2, v2, du2, dv2;
  };
  // Starts and steps off the whole positions (multiples of 2^32) unless a case leaves the texture.
  const int64_t o = 0x12345678;
  const Case cases[] = {
      {"change_inside_a_group", 11, 14, 6 * kTexel + kTexel / 7, kTexel + kTexel / 4 + o, kTexel / 2 + 77777,
       kTexel / 9 + 55555},
      {"change_at_a_group_edge", 8, 9, 4 * kTexel + kTexel / 2 + o, 2 * kTexel + kTexel / 3, kTexel / 3,
       -(kTexel / 11)},
      {"second_plane_alone", 0, 13, 2 * kTexel + kTexel / 6, 5 * kTexel + kTexel / 8 + o, kTexel / 2 + 3 * o,
       kTexel / 5},
      {"short_first_part", 3, 4, 2 * kTexel + kTexel / 6, kTexel / 2 + o, kTexel / 4 + o, kTexel / 8 + 3 * o},
      {"second_leaves_the_texture", 6, 30, 3 * kTexel + kTexel / 3, 4 * kTexel + kTexel / 3,
       kTexel / 2 + 12345, kTexel / 6 + o},
  };
  const BlendSetup b = SourceAlphaBlend();
  for (const Case& k : cases) {
    const int n = k.n1 + k.n2;
    auto pos = [&](int i, int64_t* pu, int64_t* pv) {
      *pu = i < k.n1 ? u + du * i : k.u2 + k.du2 * (i - k.n1);
      *pv = i < k.n1 ? v + dv * i : k.v2 + k.dv2 * (i - k.n1);
    };
    int clean = 0;
    for (int64_t pu, pv; clean < n && (pos(clean, &pu, &pv), Clean(w, h, pu, pv));) clean++;
    ASSERT_EQ(std::string(k.name) == "second_leaves_the_texture" ? 28 : n, clean)
        << k.name;  // the case is what it says
    for (int level : {0, 1, 2}) {
      for (uint32_t tint : {0xFFFFFFFFu, 0xC080FF40u}) {
        std::vector<uint32_t> dst((size_t)n + 8), want((size_t)n + 8);
        for (size_t i = 0; i < dst.size(); i++) dst[i] = want[i] = 0x80402010u + (uint32_t)i * 0x01030507u;
        SampleBlendRow row{u, v, k.n1, 0, dst.data(), -1, k.n2, k.u2, k.v2};
        int old = SetSimdLevel(level);
        const int got = SimdLevel();  // lowered where the processor lacks it
        PointSampleBlendRows(tex.data(), w, h, du, dv, k.du2, k.dv2, kGuard, tint, &row, 1);
        SetSimdLevel(old);
        SCOPED_TRACE(std::string(k.name) + " level " + std::to_string(level) + " tint " +
                     std::to_string(tint));
        if (got == 2) {
          EXPECT_EQ(clean == n ? n : clean / 8 * 8, row.done);
        } else if (got == 1) {
          // Whole groups of four, the short last group left to the caller.
          EXPECT_EQ(0, row.done % 4);
          EXPECT_LE(row.done, clean);
          if (clean == n) {
            EXPECT_EQ(n / 4 * 4, row.done);
          }
        } else {
          EXPECT_EQ(0, row.done);
        }
        for (int i = 0; i < n + 8; i++) {
          if (i < row.done) {
            int64_t pu, pv;
            pos(i, &pu, &pv);
            want[(size_t)i] = BlendPixel(ModulatePixel(Texel(tex, w, pu, pv), tint), want[(size_t)i], b);
          }
          EXPECT_EQ(want[(size_t)i], dst[(size_t)i]) << "target pixel " << i;
        }
      }
    }
  }
}

// The premultiplied copy (PremultipliedTexel) blended over a target gives BlendPixel's bytes for
// every alpha, and the one-pass rows reading it (AVX2 and SSE2) give the texture's pixels and stops
// exactly: every alpha, groups all clear, all opaque and mixed, short last groups, two planes.
TEST(SampleOps, PremultipliedTexelsBlendAsTheTexels) {
  const BlendSetup b = SourceAlphaBlend();
  for (uint32_t a = 0; a < 256; a++)
    for (uint32_t d = 0; d < 256; d++) {
      const uint32_t s = a << 24 | ((a * 7 + d) & 0xFF) << 16 | (255 - a) << 8 | (d ^ 0x5A);
      const uint32_t dst = (d ^ 0xFF) << 24 | d << 16 | ((d * 3) & 0xFF) << 8 | (255 - d);
      ASSERT_EQ(BlendPixel(s, dst, b), BlendPremultiplied(PremultipliedTexel(s), dst)) << a << " " << d;
    }

  // 32 x 16 texels: rows 0-7 every alpha once, rows 8-9 all clear, 10-11 all opaque, the rest mixed.
  const int w = 32, h = 16;
  Xorshift next{0x7F4A7C15u};
  std::vector<uint32_t> tex((size_t)w * h);
  for (int i = 0; i < w * h; i++) {
    const int y = i / w;
    const uint32_t a = y < 8    ? (uint32_t)i
                       : y < 10 ? 0
                       : y < 12 ? 255
                                : (next() % 3 == 0 ? 0 : next() & 0xFF);
    tex[(size_t)i] = a << 24 | (next() & 0xFFFFFFu);
  }
  std::vector<uint64_t> pm(tex.size());
  for (size_t i = 0; i < tex.size(); i++) pm[i] = PremultipliedTexel(tex[i]);
  const int64_t o = 0x12345678;  // off the whole positions
  struct Case {
    const char* name;
    int64_t u, v, du, dv;
    int n, n2;
    int64_t u2, v2, du2, dv2;
  };
  const Case cases[] = {
      {"every alpha, one to one", kTexel / 2 + o, kTexel / 2 + o, kTexel, 0, 32, 0, 0, 0, 0, 0},
      {"every alpha, down the rows", kTexel / 3 + o, kTexel / 2 + o, kTexel / 5, kTexel / 4 + o, 31, 0, 0, 0,
       0, 0},
      {"clear groups", kTexel / 2 + o, 8 * kTexel + kTexel / 3, kTexel - 999, 0, 29, 0, 0, 0, 0, 0},
      {"opaque groups", kTexel / 2 + o, 10 * kTexel + kTexel / 3, kTexel - 999, kTexel / 40, 29, 0, 0, 0, 0,
       0},
      {"turned over mixed texels", 3 * kTexel + o, 12 * kTexel + kTexel / 3, kTexel / 2 + 7777,
       -(kTexel / 5) + o, 45, 0, 0, 0, 0, 0},
      {"over two planes", kTexel / 3 + o, 2 * kTexel + kTexel / 5, kTexel / 3 + 4321, kTexel / 9 + 999, 11,
       14, 6 * kTexel + kTexel / 7, 9 * kTexel + kTexel / 4 + o, kTexel / 2 + 77777, kTexel / 3 + 55555},
      {"short row", 5 * kTexel + o, 6 * kTexel + o, kTexel / 2 + o, kTexel / 7, 5, 0, 0, 0, 0, 0},
  };
  for (const Case& k : cases) {
    const int n = k.n + k.n2;
    std::vector<uint32_t> target((size_t)n + 8);
    for (uint32_t& t : target) t = next();
    auto run = [&](const uint64_t* copy, int level, int* done) {
      std::vector<uint32_t> dst = target;
      SampleBlendRow row{k.u, k.v, k.n, 0, dst.data(), -1, k.n2, k.u2, k.v2};
      const int old = SetSimdLevel(level);
      PointSampleBlendRows(tex.data(), w, h, k.du, k.dv, k.du2, k.dv2, kGuard, 0xFFFFFFFFu, &row, 1, copy);
      SetSimdLevel(old);
      *done = row.done;
      return dst;
    };
    for (int level : {2, 1}) {
      if (SimdLevel() < level) continue;  // not on this processor
      int plainDone, done;
      const std::vector<uint32_t> plain = run(nullptr, level, &plainDone), got = run(pm.data(), level, &done);
      SCOPED_TRACE(std::string(k.name) + ", level " + std::to_string(level));
      // Every group is clean: AVX2 does the whole row, SSE2 its whole groups of four.
      EXPECT_EQ(level == 2 ? n : n / 4 * 4, done);
      EXPECT_EQ(plainDone, done);
      for (int i = 0; i < n + 8; i++) {
        uint32_t want = target[(size_t)i];
        if (i < done) {
          const bool first = i < k.n;
          const int64_t pu = first ? k.u + k.du * i : k.u2 + k.du2 * (i - k.n),
                        pv = first ? k.v + k.dv * i : k.v2 + k.dv2 * (i - k.n);
          want = BlendPixel(Texel(tex, w, pu, pv), want, b);
        }
        EXPECT_EQ(want, got[(size_t)i]) << "pixel " << i;
        EXPECT_EQ(plain[(size_t)i], got[(size_t)i]) << "pixel " << i;
      }
    }
  }
}

// A sprite row straight from the premultiplied copy: over the target or added to it, with every
// alpha test or none, the pixels AlphaTestRow and BlendRow give from the texels, up to the row's end
// and not past it, for every length around the groups of eight.
TEST(SampleOps, PremultipliedSpansBlendAndTestAsTheRowsApart) {
  if (SimdLevel() < 2) GTEST_SKIP() << "no AVX2 on this processor";
  Xorshift next{0x2545F491u};
  std::vector<uint32_t> tex(300);
  for (size_t i = 0; i < tex.size(); i++) {
    // Every alpha, the clear and opaque ones and those beside the test's reference more often.
    const uint32_t pick = next() % 8;
    const uint32_t a = pick == 0   ? 0
                       : pick == 1 ? 255
                       : pick == 2 ? 0x3F + next() % 3
                                   : (uint32_t)(i * 37) & 0xFF;
    tex[i] = a << 24 | (next() & 0xFFFFFFu);
  }
  // The planes as the surface makes them: the texels' own terms, then their weights.
  std::vector<uint32_t> pm(tex.size());
  std::vector<uint8_t> weights(tex.size());
  for (size_t i = 0; i < tex.size(); i++) {
    pm[i] = (uint32_t)PremultipliedTexel(tex[i]);
    weights[i] = (uint8_t)(255 - (tex[i] >> 24));
  }
  std::vector<uint32_t> target(tex.size() + 8);
  for (uint32_t& t : target) t = next();
  for (bool add : {false, true}) {
    BlendSetup b = SourceAlphaBlend();
    if (add) b.dstFactor = D3DBLEND_ONE;
    for (uint32_t func = 0; func <= D3DCMP_ALWAYS; func++) {  // 0: no test
      for (int n : {0, 1, 7, 8, 9, 16, 23, 64, 299}) {
        for (int at : {0, 1}) {
          SCOPED_TRACE(std::string(add ? "added" : "over") + ", test " + std::to_string(func) + ", " +
                       std::to_string(n) + " pixels from " + std::to_string(at));
          std::vector<uint32_t> want = target, got = target, tested((size_t)n + 1);
          const uint32_t* src = tex.data() + at;
          if (func) {
            AlphaTestRow(func, 0x40, src, tested.data(), n);
            src = tested.data();
          }
          BlendRow(want.data() + 1, src, nullptr, n, b);
          ASSERT_TRUE(PremultipliedRows(pm.data() + at, weights.data() + at, 0, got.data() + 1, 0, 1, n, add,
                                        func != 0, func, 0x40));
          ASSERT_TRUE(want == got);
        }
      }
    }
  }
  const int old = SetSimdLevel(1);
  uint32_t one = 0;
  EXPECT_FALSE(PremultipliedRows(pm.data(), weights.data(), 0, &one, 0, 1, 1, false, false, 0, 0))
      << "nothing drawn below AVX2";
  EXPECT_EQ(0u, one);
  SetSimdLevel(old);
}

// A row with room past its end (the target row's pixels after it): the kernels may write a short
// last group whole, but every pixel up to the row's end is the one drawn without room and every
// pixel past it is left as it was, at every level, on one plane or two, from the texels or the
// premultiplied copy, tinted or not, with room from none to a whole group. The target ends right
// after the room, so a store past it is caught by the address checks.
TEST(SampleOps, RoomPastTheRowsEndLeavesThosePixels) {
  const int w = 32, h = 16;
  Xorshift next{0x51ED270Bu};
  std::vector<uint32_t> tex((size_t)w * h);
  for (int i = 0; i < w * h; i++) {
    // Texel 0, which lanes past a row's end fetch, neither clear nor opaque.
    const uint32_t a = i == 0 ? 0x80 : i % 5 == 1 ? 0 : i % 5 == 2 ? 255 : next() & 0xFF;
    tex[(size_t)i] = a << 24 | (next() & 0xFFFFFFu);
  }
  std::vector<uint64_t> pm(tex.size());
  for (size_t i = 0; i < tex.size(); i++) pm[i] = PremultipliedTexel(tex[i]);
  const int64_t o = 0x12345678;  // off the whole positions
  const int64_t u = 2 * kTexel + kTexel / 3 + o, v = kTexel + kTexel / 5, du = kTexel / 2 + 4321,
                dv = kTexel / 3 + 999;
  const int64_t du2 = kTexel / 3 + 77777, dv2 = kTexel / 4 + 55555;
  struct Shape {
    int n1, n2;
  };
  // Short last groups of one to seven pixels; the plane change before the last group and inside it.
  const Shape shapes[] = {{13, 0}, {9, 0}, {7, 0}, {1, 0}, {16, 0}, {10, 5}, {18, 3}, {0, 6}};
  for (const Shape& sh : shapes) {
    const int n = sh.n1 + sh.n2;
    const int64_t u2 = 5 * kTexel + kTexel / 7, v2 = 2 * kTexel + kTexel / 4 + o;
    for (int room = 0; room <= 8; room++) {
      std::vector<uint32_t> target((size_t)n + room);
      for (uint32_t& t : target) t = next();
      for (int level : {0, 1, 2}) {
        for (uint32_t tint : {0xFFFFFFFFu, 0xC080FF40u}) {
          for (const uint64_t* copy : {(const uint64_t*)nullptr, (const uint64_t*)pm.data()}) {
            auto run = [&](int r, int* done, int* left) {
              std::vector<uint32_t> dst = target;
              dst.resize((size_t)n + r);  // nothing past the room
              SampleBlendRow row{u, v, sh.n1, r, dst.data(), -1, sh.n2, u2, v2};
              const int old = SetSimdLevel(level);
              *left = PointSampleBlendRows(tex.data(), w, h, du, dv, du2, dv2, kGuard, tint, &row, 1, copy);
              SetSimdLevel(old);
              *done = row.done;
              return dst;
            };
            int doneWithout, leftWithout, done, left;
            const std::vector<uint32_t> without = run(0, &doneWithout, &leftWithout),
                                        got = run(room, &done, &left);
            SCOPED_TRACE("n1 " + std::to_string(sh.n1) + " n2 " + std::to_string(sh.n2) + " room " +
                         std::to_string(room) + " level " + std::to_string(level) + " tint " +
                         std::to_string(tint) + (copy ? " copy" : ""));
            EXPECT_EQ(doneWithout, done);
            EXPECT_EQ(done < n ? 1 : 0, left);  // the rows left unfinished
            if (level == 2 && SimdLevel() >= 2) {
              EXPECT_EQ(n, done);  // every group clean
            }
            for (int i = 0; i < n; i++) EXPECT_EQ(without[(size_t)i], got[(size_t)i]) << "pixel " << i;
            for (int i = n; i < n + room; i++)
              EXPECT_EQ(target[(size_t)i], got[(size_t)i]) << "past the end " << i;
          }
        }
      }
    }
  }
}

// The two halves of bilinear filtering give the one-pass weighting of four texels at every level,
// over odd lengths (the kernels' tails) and the extreme weights.
TEST(SampleOps, FilterHalvesGiveTheOnePassWeighting) {
  const int w = 9, n = 13;
  Xorshift next{0x2545F491u};
  std::vector<uint32_t> ra(w), rb(w);
  for (int i = 0; i < w; i++) {
    ra[(size_t)i] = next();
    rb[(size_t)i] = i == 0 ? 0xFFFFFFFFu : next();
  }
  std::vector<int32_t> x0(n), x1(n);
  std::vector<uint32_t> f(n);
  std::vector<uint16_t> wt((size_t)n * 8);
  for (int i = 0; i < n; i++) {
    x0[(size_t)i] = (int32_t)(next() % w);
    x1[(size_t)i] = (int32_t)(next() % w);
    f[(size_t)i] = i == 0 ? 0 : i == 1 ? 255 : next() % 256;
    for (int k = 0; k < 4; k++) {
      wt[(size_t)i * 8 + k] = (uint16_t)(256 - f[(size_t)i]);
      wt[(size_t)i * 8 + 4 + k] = (uint16_t)f[(size_t)i];
    }
  }
  for (uint32_t fy : {0u, 1u, 128u, 255u}) {
    std::vector<uint32_t> want(n);
    for (int i = 0; i < n; i++) {
      uint32_t fx = f[(size_t)i], px = 0;
      for (int sh = 0; sh < 32; sh += 8) {
        auto ch = [sh](uint32_t t) { return (t >> sh) & 0xFF; };
        uint32_t top = ch(ra[(size_t)x0[(size_t)i]]) * (256 - fx) + ch(ra[(size_t)x1[(size_t)i]]) * fx;
        uint32_t bot = ch(rb[(size_t)x0[(size_t)i]]) * (256 - fx) + ch(rb[(size_t)x1[(size_t)i]]) * fx;
        px |= ((top * (256 - fy) + bot * fy + 32768) >> 16) << sh;
      }
      want[(size_t)i] = px;
    }
    for (int level : {0, 1, 2}) {
      int old = SetSimdLevel(level);
      std::vector<uint16_t> top((size_t)n * 4), bot((size_t)n * 4);
      std::vector<uint32_t> out(n + 1, 0xDEADBEEFu);
      FilterRowH(ra.data(), x0.data(), x1.data(), wt.data(), f.data(), n, top.data());
      FilterRowH(rb.data(), x0.data(), x1.data(), wt.data(), f.data(), n, bot.data());
      FilterRowV(top.data(), bot.data(), fy, n, out.data());
      // Weighed and blended in one pass: the pixels it reports as done are those of the two rows.
      std::vector<uint32_t> target(n + 1), blended(n + 1);
      for (int i = 0; i <= n; i++)
        target[(size_t)i] = blended[(size_t)i] = 0x80402010u + (uint32_t)i * 0x01020304u;
      const BlendSetup b = SourceAlphaBlend();
      int done = FilterRowVBlendRun(top.data(), bot.data(), fy, n, blended.data());
      const bool avx2 = SimdLevel() == 2;  // lowered where the processor lacks it
      SetSimdLevel(old);
      EXPECT_EQ(avx2 ? n / 8 * 8 : 0, done);
      BlendRow(target.data(), want.data(), nullptr, done, b);
      EXPECT_EQ(target, blended) << "fy " << fy << " level " << level;
      for (int i = 0; i < n; i++)
        EXPECT_EQ(want[(size_t)i], out[(size_t)i]) << "fy " << fy << " level " << level << " pixel " << i;
      EXPECT_EQ(0xDEADBEEFu, out[n]) << "written past the row";
    }
  }
}

// One-pass tint and blend against ModulateRow then BlendRow, over lengths around the group size,
// with transparent and opaque groups among the texels.
TEST(SampleOps, TintAndBlendInOnePassMatchTheTwoRows) {
  Xorshift next{0x9E3779B9u};
  const BlendSetup b = SourceAlphaBlend();
  for (int n : {0, 7, 8, 19, 40}) {
    std::vector<uint32_t> src((size_t)n), dst((size_t)n + 1);
    for (int i = 0; i < n; i++)
      src[(size_t)i] = i < 8 ? 0x00FFFFFFu & next() : i < 16 ? 0xFF000000u | next() : next();
    for (auto& d : dst) d = next();
    for (uint32_t colour : {0xC080FF40u, 0x80FFFFFFu, 0u}) {
      std::vector<uint32_t> tinted((size_t)n + 1), want = dst, got = dst;
      ModulateRow(tinted.data(), src.data(), colour, n);
      BlendRow(want.data(), tinted.data(), nullptr, n, b);
      int done = ModulateBlendRun(src.data(), colour, n, got.data());
      EXPECT_EQ(SimdLevel() >= 2 ? n / 8 * 8 : 0, done) << n;
      for (int i = done; i < n; i++) got[(size_t)i] = want[(size_t)i];  // the caller's part
      EXPECT_EQ(want, got) << "n " << n << " colour " << std::hex << colour;
    }
  }
}

// The horizontal half at a rectangle's columns, group by group, against the plain weighting of the
// two texels each column names: runs read in one load (also moved left at the row's end), eights
// fetched across a wrap or clamp, groups minified up to two texels a pixel read from sixteen (moved
// left at the row's end, mirrored, past a clamp), others minified or across a wrap texel by texel,
// textures narrower than eight or sixteen, a short last group, and a part of the groups (nothing
// outside it written).
TEST(SampleOps, FilterColumnsGiveThePlainHorizontalWeighting) {
  struct Case {
    const char* name;
    int width;
    bool wrap;
    int start, step;  // texel positions (texel units x 256) of the first column and from one to the next
    int n, g0, g1;    // columns; the groups asked for (g1 -1: all)
  };
  const Case cases[] = {
      {"magnified_inside", 40, true, 300, 171, 50, 0, -1},
      {"magnified_to_the_right_edge", 40, false, 20 * 256 + 77, 200, 26, 0, -1},
      {"wrapped_both_edges", 16, true, -384, 150, 37, 0, -1},
      {"clamped_both_edges", 16, false, -300, 160, 30, 0, -1},
      {"narrow_texture", 5, true, -100, 90, 21, 0, -1},
      {"minified", 64, true, 100, 700, 20, 0, -1},
      {"minified_within_sixteen", 64, true, 300, 380, 40, 0, -1},
      {"minified_to_the_right_edge", 40, false, 26 * 256 + 40, 420, 30, 0, -1},
      {"minified_wrapped_at_the_right_edge", 40, true, 27 * 256 + 200, 400, 25, 0, -1},
      {"minified_mirrored", 48, true, 47 * 256 + 30, -450, 27, 0, -1},
      {"minified_narrow_texture", 12, false, -50, 300, 30, 0, -1},
      {"mirrored", 32, true, 31 * 256 + 10, -170, 45, 0, -1},
      {"some_groups", 40, true, -200, 171, 60, 2, 5},
      {"one_pixel", 3, false, 128, 256, 1, 0, -1},
  };
  Xorshift next{0x1234567u};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Three rows: the middle one is filtered, so a read outside it shows as a wrong value.
    std::vector<uint32_t> tex((size_t)k.width * 3);
    for (auto& t : tex) t = next();
    const uint32_t* row = tex.data() + k.width;
    std::vector<int32_t> U((size_t)k.n);
    for (int i = 0; i < k.n; i++) U[(size_t)i] = k.start + k.step * i;
    FilterColumns cols;
    cols.Make(U.data(), k.n, k.width, k.wrap);
    const int g1 = k.g1 < 0 ? cols.Groups() : k.g1;
    auto place = [&k](int x) {
      if (k.wrap) return ((x % k.width) + k.width) % k.width;
      return std::clamp(x, 0, k.width - 1);
    };
    for (int level : {0, 1, 2}) {
      const uint16_t kUntouched = 0xBEEF;
      std::vector<uint16_t> out((size_t)cols.Groups() * 32, kUntouched);
      int old = SetSimdLevel(level);
      FilterRowHGroups(row, cols, k.g0, g1, out.data());
      SetSimdLevel(old);
      for (int i = 0; i < k.n; i++) {
        const bool asked = i >= 8 * k.g0 && i < 8 * g1;
        const int t = U[(size_t)i] >> 8;
        const uint32_t f = (uint32_t)U[(size_t)i] & 255, t0 = row[place(t)], t1 = row[place(t + 1)];
        for (int ch = 0; ch < 4; ch++) {
          const uint32_t want = ((t0 >> (8 * ch)) & 0xFF) * (256 - f) + ((t1 >> (8 * ch)) & 0xFF) * f;
          EXPECT_EQ(asked ? want : kUntouched, out[(size_t)i * 4 + ch])
              << "level " << level << " pixel " << i;
        }
      }
    }
  }
}

// The vertical half blended in one pass over groups that are clear, opaque, mixed and half clear:
// the pixels of FilterRowV then BlendRow at every weight.
TEST(SampleOps, FilterBlendOfClearOpaqueAndMixedGroups) {
  Xorshift next{0xC0FFEE11u};
  const int n = 40;  // five groups
  std::vector<uint16_t> top((size_t)n * 4), bot((size_t)n * 4);
  for (int i = 0; i < n; i++) {
    const int group = i / 8;
    for (int ch = 0; ch < 4; ch++) {
      // Alpha halves of 0 (clear), 255 * 256 (opaque), anything, and clear in one row only.
      uint16_t a = (uint16_t)(next() % 65281), b = (uint16_t)(next() % 65281);
      if (ch == 3 && group == 0) a = b = 0;
      if (ch == 3 && group == 1) a = b = 65280;
      if (ch == 3 && group == 3) a = 0;
      if (ch == 3 && group == 4 && i % 2) a = b = 65280;
      top[(size_t)i * 4 + ch] = a;
      bot[(size_t)i * 4 + ch] = b;
    }
  }
  const BlendSetup b = SourceAlphaBlend();
  std::vector<uint32_t> target((size_t)n);
  for (auto& t : target) t = next();
  const int old = SetSimdLevel(0);
  for (uint32_t fy : {0u, 77u, 128u, 255u}) {
    std::vector<uint32_t> src((size_t)n), want = target;
    SetSimdLevel(0);
    FilterRowV(top.data(), bot.data(), fy, n, src.data());
    BlendRow(want.data(), src.data(), nullptr, n, b);
    for (int level : {1, 2}) {
      std::vector<uint32_t> got = target;
      SetSimdLevel(level);
      int done = FilterRowVBlendRun(top.data(), bot.data(), fy, n, got.data());
      for (int i = done; i < n; i++) got[(size_t)i] = want[(size_t)i];  // the caller's part
      EXPECT_EQ(want, got) << "fy " << fy << " level " << level;
    }
  }
  SetSimdLevel(old);
}

// Rows of a scaled picture written as they are: the pixels of FilterRowHGroups then FilterRowV at
// every row weight (0 and 255 among them), over texels whose halves reach 0 and 255 * 256, wrapped
// and clamped past the edges, in 512-bit steps and without them (sixteen columns over sixteen texels
// or wider), a row's last few pixels after them.
TEST(SampleOps, FilteredRowsStoreLikeTheStepsApart) {
  const int w = 40, h = 9, n = 45;
  Xorshift next{0x5EED5EEDu};
  std::vector<uint32_t> tex((size_t)w * h);
  for (size_t i = 0; i < tex.size(); i++) tex[i] = i % 5 == 0 ? 0xFFFFFFFFu : i % 7 == 0 ? 0u : next();
  std::vector<int32_t> U((size_t)n);
  for (int i = 0; i < n; i++)
    U[(size_t)i] = -300 + 237 * i;  // magnified, from left of the texture past its right
  // Wrapped columns: the first and last sixteen reach across the edge; clamped: the last sixteen end
  // at the texture's last texel.
  FilterColumns wrapped, clamped;
  wrapped.Make(U.data(), n, w, true);
  clamped.Make(U.data(), n, w, false);
  std::vector<FilterBlendRow> rows;
  std::vector<std::vector<uint32_t>> got;
  std::vector<int32_t> vs;
  for (int v = -700; v < h * 256 + 500; v += 97) vs.push_back(v);
  for (int v : {0, 1, 255, 256, 3 * 256 + 128, (h - 1) * 256 + 255}) vs.push_back(v);
  for (bool wrap : {true, false}) {
    const FilterColumns& cols = wrap ? wrapped : clamped;
    const int old = SetSimdLevel(0);
    std::vector<std::vector<uint32_t>> want;
    auto place = [&](int y) { return wrap ? ((y % h) + h) % h : std::clamp(y, 0, h - 1); };
    for (int v : vs) {
      std::vector<uint16_t> top((size_t)cols.Groups() * 32), bot(top.size());
      FilterRowHGroups(tex.data() + (size_t)place(v >> 8) * w, cols, 0, cols.Groups(), top.data());
      FilterRowHGroups(tex.data() + (size_t)place((v >> 8) + 1) * w, cols, 0, cols.Groups(), bot.data());
      want.emplace_back((size_t)n);
      FilterRowV(top.data(), bot.data(), (uint32_t)v & 255, n, want.back().data());
    }
    for (int level : {0, 1, 2})
      for (bool wide : {false, true}) {
        SetSimdLevel(level);
        const bool oldWide = SetSimdWide(wide);
        got.assign(vs.size(), std::vector<uint32_t>((size_t)n + 1, 0xDEADBEEFu));
        rows.clear();
        for (size_t r = 0; r < vs.size(); r++) rows.push_back({vs[r], got[r].data()});
        const bool drawn = FilterRowsStore(tex.data(), w, h, wrap, cols, rows.data(), (int)rows.size());
        SCOPED_TRACE(std::string(wrap ? "wrapped" : "clamped") + " level " + std::to_string(level) +
                     (SimdWide() ? " wide" : ""));
        EXPECT_EQ(SimdLevel() == 2, drawn);
        for (size_t r = 0; drawn && r < vs.size(); r++) {
          EXPECT_EQ(0xDEADBEEFu, got[r][(size_t)n]) << "past the row, v " << vs[r];
          got[r].pop_back();
          EXPECT_EQ(want[r], got[r]) << "v " << vs[r];
        }
        // Streamed past the caches: rows on 64-byte lines (every other one) and off them.
        std::vector<uint32_t> slab(vs.size() * 64 + 16, 0xDEADBEEFu);
        uint32_t* lines = slab.data() + (64 - (uintptr_t)slab.data() % 64) % 64 / 4;
        rows.clear();
        for (size_t r = 0; r < vs.size(); r++) rows.push_back({vs[r], lines + r * 64 + (r % 2) * 4});
        EXPECT_EQ(drawn, FilterRowsStore(tex.data(), w, h, wrap, cols, rows.data(), (int)rows.size(), nullptr,
                                         0, 0, true));
        for (size_t r = 0; drawn && r < vs.size(); r++) {
          EXPECT_EQ(0xDEADBEEFu, rows[r].dst[n]) << "past the streamed row, v " << vs[r];
          EXPECT_EQ(want[r], std::vector<uint32_t>(rows[r].dst, rows[r].dst + n)) << "streamed, v " << vs[r];
        }
        SetSimdWide(oldWide);
      }
    SetSimdLevel(old);
  }
}

// Rows of a scaled rectangle blended by source alpha: the pixels of FilterRowHGroups then FilterRowV,
// tinted and blended apart. Among them rectangles whose every pixel reads one texel position (a
// rectangle of one colour drawn with a single texel, as a fade over the screen is), clear, opaque
// and part-transparent, and ones that differ from that in a single column or row.
TEST(SampleOps, FilteredRectangleRowsBlendLikeTheStepsApart) {
  if (SimdLevel() < 2) GTEST_SKIP() << "no AVX2 on this processor";
  const int w = 8, h = 6;
  Xorshift next{0x0FADE5EDu};
  std::vector<uint32_t> tex((size_t)w * h);
  for (uint32_t& t : tex) t = next();
  tex[0] = 0xFFFFFFFFu;  // an opaque white texel, as shapes are drawn with
  tex[1] = 0x00FFFFFFu;  // a clear one
  tex[2] = 0x80FFFFFFu;  // a half-transparent one
  struct Case {
    const char* name;
    int n, rows;
    int32_t u, du;          // columns' texel positions (texel units x 256): u + du * i
    int32_t v, dv;          // rows' positions: v + dv * r
    int oddColumn, oddRow;  // one column or row placed elsewhere, or -1
  };
  const Case cases[] = {
      {"one_texel_opaque", 21, 5, 128, 0, 128, 0, -1, -1},
      {"one_texel_clear", 21, 5, 128 + 256, 0, 128, 0, -1, -1},
      {"one_texel_half", 16, 3, 128 + 512, 0, 128, 0, -1, -1},
      {"one_position_between_texels", 13, 4, 300, 0, 700, 0, -1, -1},
      {"one_position_fewer_than_a_group", 5, 2, 900, 0, 100, 0, -1, -1},
      {"one_position_past_the_edges", 24, 3, -500, 0, h * 256 + 300, 0, -1, -1},
      {"one_column_elsewhere", 21, 4, 128, 0, 128, 0, 17, -1},
      {"first_column_elsewhere", 9, 2, 128, 0, 128, 0, 0, -1},
      {"one_row_elsewhere", 21, 4, 128, 0, 128, 0, -1, 3},
      {"magnified", 27, 6, -100, 37, -200, 91, -1, -1},
  };
  const BlendSetup b = SourceAlphaBlend();
  for (const Case& k : cases)
    for (bool wrap : {true, false})
      for (uint32_t tint : {0xFFFFFFFFu, 0xF7000000u, 0xC080FF40u}) {
        SCOPED_TRACE(std::string(k.name) + (wrap ? " wrapped" : " clamped") + " tint " +
                     std::to_string(tint));
        std::vector<int32_t> U((size_t)k.n);
        for (int i = 0; i < k.n; i++) U[(size_t)i] = i == k.oddColumn ? k.u + 700 : k.u + k.du * i;
        FilterColumns cols;
        cols.Make(U.data(), k.n, w, wrap);
        auto place = [&](int y) { return wrap ? ((y % h) + h) % h : std::clamp(y, 0, h - 1); };
        std::vector<std::vector<uint32_t>> got, want;
        std::vector<FilterBlendRow> rows;
        for (int r = 0; r < k.rows; r++) {
          got.emplace_back((size_t)k.n + 1);
          for (int i = 0; i <= k.n; i++) got.back()[(size_t)i] = next();
        }
        want = got;
        for (int r = 0; r < k.rows; r++) {
          const int32_t v = r == k.oddRow ? k.v + 333 : k.v + k.dv * r;
          rows.push_back({v, got[(size_t)r].data()});
          std::vector<uint16_t> top((size_t)cols.Groups() * 32), bot(top.size());
          FilterRowHGroups(tex.data() + (size_t)place(v >> 8) * w, cols, 0, cols.Groups(), top.data());
          FilterRowHGroups(tex.data() + (size_t)place((v >> 8) + 1) * w, cols, 0, cols.Groups(), bot.data());
          std::vector<uint32_t> src((size_t)k.n);
          FilterRowV(top.data(), bot.data(), (uint32_t)v & 255, k.n, src.data());
          for (int i = 0; i < k.n; i++)
            want[(size_t)r][(size_t)i] =
                BlendPixel(ModulatePixel(src[(size_t)i], tint), want[(size_t)r][(size_t)i], b);
        }
        ASSERT_TRUE(FilterRowsBlend(tex.data(), w, h, wrap, cols, rows.data(), (int)rows.size(), tint));
        for (int r = 0; r < k.rows; r++) EXPECT_EQ(want[(size_t)r], got[(size_t)r]) << "row " << r;
      }
}

// Bilinear samples of a row against the plain weighting of four texels, inside the texture, on its
// last column and row (the pair reaching past the edge), left of and above it, several widths away,
// with the extreme weights, wrapped and clamped on each axis; nothing at the scalar level.
TEST(SampleOps, BilinearRowGivesThePlainWeighting) {
  const int w = 7, h = 5;
  Xorshift next{0x51ED2701u};
  std::vector<uint32_t> tex((size_t)w * h);
  for (auto& t : tex) t = next();
  tex[0] = 0xFFFFFFFFu;
  // Positions in texel units x 256 (pairs of u, v).
  const int32_t pos[][2] = {{300, 200},
                            {0, 0},
                            {255, 255},
                            {(w - 1) * 256 + 100, 300},
                            {500, (h - 1) * 256 + 7},
                            {-1, 0},
                            {-200, -300},
                            {w * 256 + 20, h * 256 + 250},
                            {-5 * w * 256 - 77, 9 * h * 256 + 128},
                            {(w - 2) * 256 + 255, (h - 2) * 256 + 255},
                            {2 * 256, 3 * 256 + 1}};
  const int n = (int)(sizeof pos / sizeof pos[0]);
  std::vector<int32_t> U(n), V(n);
  for (int i = 0; i < n; i++) {
    U[(size_t)i] = pos[i][0];
    V[(size_t)i] = pos[i][1];
  }
  for (bool wrapU : {true, false})
    for (bool wrapV : {true, false}) {
      auto place = [](int x, int size, bool wrap) {
        return wrap ? ((x % size) + size) % size : std::clamp(x, 0, size - 1);
      };
      std::vector<uint32_t> want((size_t)n);
      for (int i = 0; i < n; i++) {
        const int x0 = U[(size_t)i] >> 8, y0 = V[(size_t)i] >> 8;
        const uint32_t fx = (uint32_t)U[(size_t)i] & 255, fy = (uint32_t)V[(size_t)i] & 255;
        const int xa = place(x0, w, wrapU), xb = place(x0 + 1, w, wrapU);
        const int ya = place(y0, h, wrapV), yb = place(y0 + 1, h, wrapV);
        uint32_t px = 0;
        for (int sh = 0; sh < 32; sh += 8) {
          auto ch = [&](int x, int y) { return (tex[(size_t)y * w + x] >> sh) & 0xFF; };
          const uint32_t top = ch(xa, ya) * (256 - fx) + ch(xb, ya) * fx,
                         bot = ch(xa, yb) * (256 - fx) + ch(xb, yb) * fx;
          px |= ((top * (256 - fy) + bot * fy + 32768) >> 16) << sh;
        }
        want[(size_t)i] = px;
      }
      for (int level : {0, 1, 2}) {
        std::vector<uint32_t> out((size_t)n + 1, 0xDEADBEEFu);
        int old = SetSimdLevel(level);
        const bool done = BilinearRow(tex.data(), w, h, wrapU, wrapV, U.data(), V.data(), n, out.data());
        SetSimdLevel(old);
        SCOPED_TRACE("level " + std::to_string(level) + " wrap " + std::to_string(wrapU) +
                     std::to_string(wrapV));
        EXPECT_EQ(level > 0, done);
        for (int i = 0; i < n; i++)
          EXPECT_EQ(done ? want[(size_t)i] : 0xDEADBEEFu, out[(size_t)i]) << "pixel " << i;
        EXPECT_EQ(0xDEADBEEFu, out[(size_t)n]) << "written past the row";
      }
    }
}

// Bilinear samples from stepped positions: the pixels of BilinearRow at the stepped texel
// positions, across the texture's edges (wrapped and clamped) too, stopping before the group of the
// first position whose fraction lies within the guard of a whole one; the short last group done
// without writing past the row.
TEST(SampleOps, SteppedBilinearRowsMatchTheRowAtTheirPositions) {
  const int w = 9, h = 6;
  Xorshift next{0xA5A5F00Du};
  std::vector<uint32_t> tex((size_t)w * h);
  for (auto& t : tex) t = next();
  const int64_t unit = int64_t(1) << 32;  // one 256th of a texel
  struct Case {
    const char* name;
    int64_t u, v, du, dv;
    int n, done;  // pixels, and how many the kernel does
  };
  const Case cases[] = {
      {"inside", 300 * unit + unit / 3, 260 * unit + unit / 7, 90 * unit + 12345, 31 * unit + 777, 16, 16},
      {"turned_across_the_edges", -400 * unit + unit / 3, 1500 * unit + unit / 5, 170 * unit + 999,
       -95 * unit - 4321, 29, 29},
      {"short", 600 * unit + unit / 2, 300 * unit + unit / 2, -200 * unit - 5, 10 * unit + 3, 5, 5},
      {"near_a_whole_position", 100 * unit + unit / 2, 300 * unit + unit / 2, 20 * unit + unit / 34, 0, 20,
       16},
  };
  for (const Case& k : cases) {
    // The case is what it says: the first position within the guard.
    int near = k.n;
    for (int i = k.n - 1; i >= 0; i--) {
      const uint32_t fu = (uint32_t)(k.u + k.du * i), fv = (uint32_t)(k.v + k.dv * i);
      if (fu + kGuard < 2 * kGuard || fv + kGuard < 2 * kGuard) near = i;
    }
    ASSERT_EQ(k.done, near == k.n ? k.n : near / 8 * 8) << k.name;
    std::vector<int32_t> U((size_t)k.n), V((size_t)k.n);
    for (int i = 0; i < k.n; i++) {
      U[(size_t)i] = (int32_t)((k.u + k.du * i) >> 32);
      V[(size_t)i] = (int32_t)((k.v + k.dv * i) >> 32);
    }
    for (bool wrap : {true, false}) {
      std::vector<uint32_t> want((size_t)k.n);
      int old = SetSimdLevel(1);
      ASSERT_TRUE(BilinearRow(tex.data(), w, h, wrap, !wrap, U.data(), V.data(), k.n, want.data()));
      for (int level : {0, 1, 2}) {
        SetSimdLevel(level);
        const bool avx2 = SimdLevel() == 2;
        std::vector<uint32_t> out((size_t)k.n + 8, 0xDEADBEEFu);
        int got =
            BilinearStepRun(tex.data(), w, h, wrap, !wrap, k.u, k.v, k.du, k.dv, kGuard, k.n, out.data());
        SCOPED_TRACE(std::string(k.name) + " level " + std::to_string(level) +
                     (wrap ? " wrapped u" : " wrapped v"));
        EXPECT_EQ(avx2 ? k.done : 0, got);
        for (int i = 0; i < k.n + 8; i++)
          EXPECT_EQ(i < got ? want[(size_t)i] : 0xDEADBEEFu, out[(size_t)i]) << "pixel " << i;
      }
      SetSimdLevel(old);
    }
  }
}

// Bilinear samples tinted and blended in one pass over rows on one plane or two: the pixels of
// BilinearRow at each pixel's own plane's positions, modulated and blended apart, in clear, opaque
// and part-transparent groups, across the texture's edges; stopping before the group of the first
// position within the guard of a whole one, and writing nothing past the pixels done.
TEST(SampleOps, FilteredRowsBlendLikeTheStepsApart) {
  const int w = 12, h = 7;
  Xorshift next{0x1234ABCDu};
  std::vector<uint32_t> tex((size_t)w * h);
  // Columns 0-3 clear, 4-7 opaque, the rest any alpha.
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const uint32_t rgb = next() & 0xFFFFFFu;
      tex[(size_t)y * w + x] = x < 4 ? rgb : x < 8 ? 0xFF000000u | rgb : (next() & 0xFF000000u) | rgb;
    }
  const int64_t unit = int64_t(1) << 32;  // one 256th of a texel
  const int64_t o = unit / 7;
  struct Case {
    const char* name;
    int64_t u, v, du, dv;
    int n1;
    int64_t u2, v2, du2, dv2;
    int n2, done;  // pixels on each plane, and how many the kernel does
  };
  const Case cases[] = {
      {"clear_columns", 10 * unit + o, 300 * unit + o, 40 * unit + 3, 17 * unit + 5, 17, 0, 0, 0, 0, 0, 17},
      {"opaque_columns", 1030 * unit + o, 200 * unit + o, 30 * unit + 3, -11 * unit - 5, 19, 0, 0, 0, 0, 0,
       19},
      {"turned_across_the_edges", -400 * unit + o, 1500 * unit + o, 170 * unit + 999, -95 * unit - 4321, 29,
       0, 0, 0, 0, 0, 29},
      {"two_planes_changing_inside_a_group", 900 * unit + o, 100 * unit + o, 70 * unit + 99, 33 * unit + 7,
       11, 2000 * unit + o, 900 * unit + o, 71 * unit + 5, 31 * unit + 9, 14, 25},
      {"two_planes_changing_after_two_pixels_of_a_group", 900 * unit + o, 100 * unit + o, 70 * unit + 99,
       33 * unit + 7, 10, 2000 * unit + o, 900 * unit + o, 71 * unit + 5, 31 * unit + 9, 9, 19},
      {"two_planes_changing_after_six_pixels_of_a_group", 900 * unit + o, 100 * unit + o, 60 * unit + 99,
       23 * unit + 7, 14, 2000 * unit + o, 900 * unit + o, 71 * unit + 5, 31 * unit + 9, 12, 26},
      {"second_plane_alone", 0, 0, 0, 0, 0, 2500 * unit + o, 1200 * unit + o, -90 * unit - 5, -20 * unit - 7,
       13, 13},
      {"second_plane_near_a_whole_position", 500 * unit + o, 500 * unit + o, 50 * unit + 3, 10 * unit + 1, 6,
       100 * unit + unit / 2, 300 * unit + unit / 2, 20 * unit + unit / 34, 0, 20, 16},
      {"any_alpha_columns_sixteen_then_fifteen", 2100 * unit + o, 300 * unit + o, 7 * unit + 3, 3 * unit + 1,
       31, 0, 0, 0, 0, 0, 31},
      {"any_alpha_columns_two_planes_thirty_two", 2050 * unit + o, 1200 * unit + o, 5 * unit + 3,
       -9 * unit - 1, 13, 2300 * unit + o, 400 * unit + o, -4 * unit - 5, 11 * unit + 3, 19, 32},
      // Groups whose pixels in one half weigh only clear texels and in the other half do not: the
      // group's weighted alpha is 0 in that half alone (sixteen pixels: 8 and 8; eight: 4 and 4).
      {"clear_half_then_opaque_half_of_sixteen", 25 * unit + o, 589 * unit + o, 102 * unit + 3, 3 * unit + 1,
       16, 0, 0, 0, 0, 0, 16},
      {"opaque_half_then_clear_half_of_sixteen", 1555 * unit + o, 589 * unit + o, -102 * unit - 3,
       3 * unit + 1, 16, 0, 0, 0, 0, 0, 16},
      {"clear_half_then_opaque_half_of_eight", 25 * unit + o, 589 * unit + o, 200 * unit + 3, -3 * unit - 1,
       8, 0, 0, 0, 0, 0, 8},
      {"opaque_half_then_clear_half_of_eight", 1425 * unit + o, 589 * unit + o, -200 * unit - 3,
       -3 * unit - 1, 8, 0, 0, 0, 0, 0, 8},
  };
  const BlendSetup b = SourceAlphaBlend();
  for (const Case& k : cases) {
    const int n = k.n1 + k.n2;
    auto pos = [&](int i, int64_t* pu, int64_t* pv) {
      *pu = i < k.n1 ? k.u + k.du * i : k.u2 + k.du2 * (i - k.n1);
      *pv = i < k.n1 ? k.v + k.dv * i : k.v2 + k.dv2 * (i - k.n1);
    };
    int near = n;
    for (int i = n - 1; i >= 0; i--) {
      int64_t pu, pv;
      pos(i, &pu, &pv);
      if ((uint32_t)pu + kGuard < 2 * kGuard || (uint32_t)pv + kGuard < 2 * kGuard) near = i;
    }
    ASSERT_EQ(k.done, near == n ? n : near / 8 * 8) << k.name;  // the case is what it says
    std::vector<int32_t> U((size_t)n), V((size_t)n);
    for (int i = 0; i < n; i++) {
      int64_t pu, pv;
      pos(i, &pu, &pv);
      U[(size_t)i] = (int32_t)(pu >> 32);
      V[(size_t)i] = (int32_t)(pv >> 32);
    }
    for (bool wrap : {true, false}) {
      std::vector<uint32_t> texels((size_t)n);
      int old = SetSimdLevel(1);
      ASSERT_TRUE(BilinearRow(tex.data(), w, h, wrap, !wrap, U.data(), V.data(), n, texels.data()));
      // From the texture alone, with its padded copy (quads of texels, or texels alone), and with a
      // copy made for other modes (not used).
      PaddedTexels padded, plain, otherModes;
      padded.Make(tex.data(), w, h, wrap, !wrap);
      plain.Make(tex.data(), w, h, wrap, !wrap, 0);
      otherModes.Make(tex.data(), w, h, !wrap, wrap);
      for (uint32_t tint : {0xFFFFFFFFu, 0xC080FF40u}) {
        for (int level : {0, 1, 2, 3}) {  // 3: the 512-bit form where the processor has it
          for (const PaddedTexels* pad : {(const PaddedTexels*)nullptr, (const PaddedTexels*)&padded,
                                          (const PaddedTexels*)&plain, (const PaddedTexels*)&otherModes}) {
            SetSimdLevel(std::min(level, 2));
            const bool avx2 = SimdLevel() == 2, oldWide = SetSimdWide(level == 3);
            std::vector<uint32_t> dst((size_t)n + 8), want((size_t)n + 8);
            for (size_t i = 0; i < dst.size(); i++)
              dst[i] = want[i] = 0x80402010u + (uint32_t)i * 0x01030507u;
            SampleBlendRow row{k.u, k.v, k.n1, 0, dst.data(), -1, k.n2, k.u2, k.v2};
            BilinearBlendRows(tex.data(), w, h, wrap, !wrap, k.du, k.dv, k.du2, k.dv2, kGuard, tint, &row, 1,
                              pad);
            SetSimdWide(oldWide);
            SCOPED_TRACE(std::string(k.name) + " level " + std::to_string(level) + " tint " +
                         std::to_string(tint) + (wrap ? " wrapped u" : " wrapped v") +
                         (pad == &padded  ? " padded"
                          : pad == &plain ? " padded texels"
                          : pad           ? " other modes"
                                          : ""));
            // The SSE2 level goes a pixel at a time, up to the first within the guard.
            EXPECT_EQ(avx2 ? k.done : SimdLevel() == 1 ? near : 0, row.done);
            for (int i = 0; i < n + 8; i++) {
              if (i < row.done)
                want[(size_t)i] = BlendPixel(ModulatePixel(texels[(size_t)i], tint), want[(size_t)i], b);
              EXPECT_EQ(want[(size_t)i], dst[(size_t)i]) << "target pixel " << i;
            }
          }
        }
      }
      SetSimdLevel(old);
    }
  }
}

// Groups whose texels are all clear leave the target as it is; one texel of alpha 1 among them
// (wherever it lies, each pixel's four texels, wrapped or clamped) still blends exactly as the
// steps apart give it.
TEST(SampleOps, FilteredRowsOverFaintTexelsBlendLikeTheStepsApart) {
  const int w = 8, h = 5;
  const int64_t unit = int64_t(1) << 32;  // one 256th of a texel
  const BlendSetup b = SourceAlphaBlend();
  // Turned rows over the texture and past each edge.
  const int64_t du = 150 * unit + 77, dv = 40 * unit + 55;
  const int n = 21;
  for (int faint = -1; faint < w * h; faint += 3) {
    std::vector<uint32_t> tex((size_t)w * h, 0x00FFFFFFu);
    if (faint >= 0) tex[(size_t)faint] = 0x01FF8040u;
    for (bool wrap : {true, false})
      for (int y = -2; y < h + 1; y++) {
        const int64_t u = -700 * unit + unit / 7, v = y * 256 * unit - 500 * unit + unit / 5;
        std::vector<int32_t> U((size_t)n), V((size_t)n);
        for (int i = 0; i < n; i++) {
          U[(size_t)i] = (int32_t)((u + du * i) >> 32);
          V[(size_t)i] = (int32_t)((v + dv * i) >> 32);
        }
        std::vector<uint32_t> texels((size_t)n);
        const int old = SetSimdLevel(1);
        ASSERT_TRUE(BilinearRow(tex.data(), w, h, wrap, wrap, U.data(), V.data(), n, texels.data()));
        PaddedTexels padded, plain;
        padded.Make(tex.data(), w, h, wrap, wrap);
        plain.Make(tex.data(), w, h, wrap, wrap, 0);
        for (int level : {0, 1, 2, 3})  // 3: the 512-bit form where the processor has it
          for (const PaddedTexels* pad :
               {(const PaddedTexels*)nullptr, (const PaddedTexels*)&padded, (const PaddedTexels*)&plain}) {
            SetSimdLevel(std::min(level, 2));
            const bool oldWide = SetSimdWide(level == 3);
            std::vector<uint32_t> dst((size_t)n, 0xC0806040u), want = dst;
            SampleBlendRow row{u, v, n, 0, dst.data(), -1};
            BilinearBlendRows(tex.data(), w, h, wrap, wrap, du, dv, du, dv, kGuard, 0xFFFFFFFFu, &row, 1,
                              pad);
            SetSimdWide(oldWide);
            SCOPED_TRACE("faint texel " + std::to_string(faint) + " row " + std::to_string(y) + " level " +
                         std::to_string(level) + (wrap ? " wrapped" : " clamped") +
                         (pad == &padded ? " padded"
                          : pad          ? " padded texels"
                                         : ""));
            EXPECT_EQ(SimdLevel() > 0 ? n : 0, row.done);
            for (int i = 0; i < row.done; i++)
              want[(size_t)i] = BlendPixel(texels[(size_t)i], want[(size_t)i], b);
            EXPECT_EQ(want, dst);
          }
        SetSimdLevel(old);
      }
  }
}

}  // namespace
}  // namespace d3d9
