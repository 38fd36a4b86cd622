// The texture table: reuse of the lowest free id, sizes and coordinate spaces reported by the
// renderer, the raw texture form, failures that keep no slot, and the vertex colour.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "gamedata/game_data.h"
#include "gamedata/le_bytes.h"
#include "assets/bitmap32.h"
#include "assets/sprite.h"
#include "assets/texture.h"
#include "tests/assets/sprite_test_game.h"

namespace {

// A renderer that makes power-of-two textures and can be told to fail or to refuse a release.
struct FakeRenderer {
  static inline bool fail = false, refuseRelease = false;
  // Counts textures made and not yet released. TearDown expects it back at 0, so a texture the
  // table leaks fails the test that leaked it.
  static inline int live = 0;
  // Gives the smallest power of two not below v: 100 becomes 128, 60 becomes 64, and 0 or 1
  // becomes 1. v must not exceed 2^31, past which p would overflow.
  static uint32_t Pow2(uint32_t v) {
    uint32_t p = 1;
    while (p < v) p <<= 1;
    return p;
  }
  static CD3DTexture* Make(uint32_t w, uint32_t h, uint32_t* tw, uint32_t* th) {
    *tw = Pow2(w), *th = Pow2(h);
    // The sizes are already written at this point, so a failed call returns null together with
    // filled-in sizes.
    if (fail) return nullptr;
    live++;
    // The int gives each texture its own address; Release has to cast back to int* before deleting
    // it.
    return reinterpret_cast<CD3DTexture*>(new int(0));
  }
  static inline uint32_t lastFlags = 0;
  static inline int32_t lastFormat = 0;
  static CD3DTexture* Create(uint32_t w, uint32_t h, uint32_t flags, int32_t format, uint32_t* tw,
                             uint32_t* th) {
    lastFlags = flags, lastFormat = format;
    return Make(w, h, tw, th);
  }
  static CD3DTexture* FromPixels(const uint8_t*, uint32_t w, uint32_t h, uint32_t* tw, uint32_t* th) {
    return Make(w, h, tw, th);
  }
  // The bytes are never read: every file counts as a 30 x 20 image, which Make puts in a 32 x 32
  // texture.
  static CD3DTexture* FromFile(const uint8_t*, uint32_t, uint32_t* w, uint32_t* h, uint32_t* tw,
                               uint32_t* th) {
    *w = 30, *h = 20;
    return Make(30, 20, tw, th);
  }
  static bool Upload(CD3DTexture*, const uint8_t*, uint32_t, uint32_t) { return !fail; }
  static bool Release(CD3DTexture* t) {
    // A refusal leaves the texture and the count untouched, so the same texture can still be
    // released later.
    if (refuseRelease) return false;
    live--;
    delete reinterpret_cast<int*>(t);
    return true;
  }
  static void Nothing(CD3DTexture*) {}
  static void Priority(CD3DTexture*, uint32_t) {}
  static void Flush(bool) {}
};

const TextureDevice kFake = {FakeRenderer::Create,   FakeRenderer::FromPixels, FakeRenderer::FromFile,
                             FakeRenderer::Upload,   FakeRenderer::Release,    FakeRenderer::Nothing,
                             FakeRenderer::Priority, FakeRenderer::Flush};

class TextureTable : public ::testing::Test {
 protected:
  void SetUp() override {
    // Emptying the table before the fake goes in makes ids start at 0 again and keeps the fake
    // from being asked to release textures it did not make.
    Texture_FreeAll();
    Texture_SetDevice(&kFake);
    FakeRenderer::fail = FakeRenderer::refuseRelease = false;
  }
  void TearDown() override {
    // A refusal still in force would keep textures alive through FreeAll, so it is lifted first.
    // The fake stays installed until the count has been checked.
    FakeRenderer::refuseRelease = false;
    Texture_FreeAll();
    EXPECT_EQ(FakeRenderer::live, 0);
    Texture_SetDevice(nullptr);
  }
  int32_t Blank() { return Texture_CreateBlank(4, 4, false, false, 0); }
};

TEST_F(TextureTable, FreedIdsAreReusedLowestFirst) {
  EXPECT_FALSE(Texture_Exists(0));
  EXPECT_EQ(Texture_GetWidth(0), 1.0f);
  int32_t a = Blank(), b = Blank(), c = Blank();
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(c, 2);
  // Freeing the middle id leaves a gap below c; the next texture must fill it with id 1 instead of
  // growing the table to id 3.
  Texture_Free(b);
  EXPECT_FALSE(Texture_Exists(b));
  EXPECT_EQ(Blank(), 1);
  EXPECT_EQ(Texture_Count(), 3);
}

TEST_F(TextureTable, BlankTexturesAskTheRendererForFlagsAndFormat) {
  struct Case {
    bool target, second, depth;
    int32_t format;
    uint32_t wantFlags;
    int32_t wantFormat;
  } cases[] = {{false, true, true, 0, 0, 6},
               {true, false, true, 1, 6, 12},
               {true, true, true, 2, 14, 13},
               {true, true, false, 7, 10, 6},
               {true, false, false, 4, 2, 6}};
  // Read together, the rows give the flags as a sum: 2 for target, 4 for depth, 8 for second.
  // Depth and second count only with target, so the first row gets 0. Formats 1 and 2 map to 12
  // and 13; the others tried fall back to 6.
  for (const Case& c : cases) {
    Texture_SetSurfaceDepth(c.depth);
    EXPECT_GE(Texture_CreateBlank(8, 8, c.target, c.second, c.format), 0);
    EXPECT_EQ(FakeRenderer::lastFlags, c.wantFlags) << c.format;
    EXPECT_EQ(FakeRenderer::lastFormat, c.wantFormat) << c.format;
  }
  // The last row leaves the depth setting off, and it is not part of a texture that FreeAll would
  // drop.
  Texture_SetSurfaceDepth(true);
}

TEST_F(TextureTable, CoordinateSpaceIsTheRenderersTextureSize) {
  std::vector<uint8_t> rgba(100 * 60 * 4, 0xFF);
  // 100 * 60 * 4 bytes match the size exactly, so they are taken as pixels. The fake makes a 128 x
  // 64 texture, hence 100 / 128 = 0.78125 and 60 / 64 = 0.9375.
  int32_t id = Texture_CreateFromRGBA(100, 60, rgba.data(), uint32_t(rgba.size()));
  ASSERT_GE(id, 0);
  EXPECT_EQ(Texture_Slot(id)->width, 100);
  EXPECT_EQ(Texture_Slot(id)->recipWidth, 1.0f / 128);
  EXPECT_EQ(Texture_GetWidth(id), 0.78125f);
  EXPECT_EQ(Texture_GetHeight(id), 0.9375f);
  // Any other data size is taken as an image file, whatever it holds.
  int32_t file = Texture_CreateFromRGBA(100, 60, rgba.data(), 99);
  // The slot keeps the caller's width of 100, not the 30 the fake reports for the file; only the
  // reciprocal follows the 32-wide texture.
  EXPECT_EQ(Texture_Slot(file)->width, 100);
  EXPECT_EQ(Texture_Slot(file)->recipWidth, 1.0f / 32);
}

TEST_F(TextureTable, FailuresKeepNoSlot) {
  FakeRenderer::fail = true;
  EXPECT_EQ(Blank(), -1);
  EXPECT_EQ(Texture_Count(), 0);
  FakeRenderer::fail = false;
  uint8_t alpha[4] = {1, 2, 3, 4};
  int32_t id = Texture_CreateAlpha(2, 2, alpha, 4);
  EXPECT_GE(id, 0);
  EXPECT_EQ(Texture_CreateAlpha(2, 2, alpha, 3), -1);  // fewer bytes than pixels
  // A surface the renderer still draws into keeps its id when freeing it is refused.
  FakeRenderer::refuseRelease = true;
  // The slot must survive a refused release, or the next Blank would be given an id whose texture
  // is still alive.
  Texture_Free(id);
  EXPECT_TRUE(Texture_Exists(id));
  EXPECT_NE(Blank(), id);
}

TEST_F(TextureTable, RawFormConvertsInPlace) {
  // Kind 0 swaps the first and third byte of each four-byte pixel. Kind 1 reverses the four
  // nibbles of each 16-bit pixel: bytes 21 43 read as 0x4321 and become 0x1234, stored as 34 12. A
  // refused block keeps its pixels unchanged.
  struct Case {
    uint32_t kind, width, height;
    std::vector<uint8_t> pixels, want;
    bool ok;
  } cases[] = {
      {0, 2, 1, {1, 2, 3, 4, 5, 6, 7, 8}, {3, 2, 1, 4, 7, 6, 5, 8}, true},
      {1, 2, 1, {0x21, 0x43, 0x65, 0x87}, {0x34, 0x12, 0x78, 0x56}, true},
      {2, 1, 1, {0, 0}, {0, 0}, false},
      {0, 4, 4, {1, 2, 3, 4}, {1, 2, 3, 4}, false},  // pixels missing
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> data(16);
    std::memcpy(data.data(), "RAW ", 4);
    Le_WriteU32(data.data() + 4, c.width);
    Le_WriteU32(data.data() + 8, c.height);
    Le_WriteU32(data.data() + 12, c.kind);
    data.insert(data.end(), c.pixels.begin(), c.pixels.end());
    uint32_t w, h, kind;
    EXPECT_EQ(Texture_ConvertRaw(data.data(), uint32_t(data.size()), &w, &h, &kind), c.ok) << c.kind;
    EXPECT_EQ(std::vector<uint8_t>(data.begin() + 16, data.end()), c.want) << c.kind;
    // Checked for the refused rows too: the width is reported even when the conversion fails.
    EXPECT_EQ(w, c.width);
  }
  std::vector<uint8_t> bad(16 + 2);
  std::memcpy(bad.data(), "RAW ", 4);
  Le_WriteU32(bad.data() + 4, 1);
  Le_WriteU32(bad.data() + 8, 1);
  Le_WriteU32(bad.data() + 12, 2);
  // The fake accepts any bytes while fail is off, so the -1 comes from the refused kind and not
  // from the renderer.
  EXPECT_EQ(Texture_CreateFromFileData(bad.data(), uint32_t(bad.size()), 0, 0), -1);
  EXPECT_EQ(Texture_Count(), 0);
}

TEST(TextureVertexColour, PacksRedIntoBitsSixteenToTwentyThree) {
  // Alpha is clamped to 0..1, then scaled by 255 and truncated: 0.5 gives 127.5, so 0x7F. Red
  // arrives in the low byte and swaps places with blue, turning 0x112233 into 0x332211.
  struct Case {
    uint32_t colour;
    float alpha;
    uint32_t want;
  } cases[] = {{0xFF, 0.5f, 0x7FFF0000u},
               {0xFF, 1.2f, 0xFFFF0000u},
               {0xFF, -1, 0x00FF0000u},
               {0x112233, 1, 0xFF332211u}};
  for (const Case& c : cases) EXPECT_EQ(Texture_VertexColour(c.colour, c.alpha), c.want) << c.alpha;
}

TEST(TextureGameData, PagesBecomeTexturesAndEntriesNameThem) {
  Texture_SetDevice(nullptr);
  Texture_FreeAll();
  std::vector<uint8_t> bytes;
  std::string error;
  // The first picture is clear in columns 0 and 1, so it crops to 6 x 8; the second is clear in
  // rows 0 to 2 and crops to 8 x 5.
  GameDescription g = SpriteTest_Game(
      {SpriteTest_Sprite("sA", {SpriteTest_Picture(8, 8, [](int32_t x, int32_t) { return x > 1; }),
                                SpriteTest_Picture(8, 8, [](int32_t, int32_t y) { return y > 2; })})});
  ASSERT_TRUE(SpriteTest_Build(g, &bytes, &error)) << error;
  // A second entry naming a page that does not exist.
  uint32_t stray = SpriteTest_ListEntry(bytes, "TPAG", 1);
  // Byte 20 of an entry holds its page number. It has to be changed before loading, which turns
  // page numbers into texture ids.
  Le_WriteU16(bytes.data() + stray + 20, 7);
  ASSERT_TRUE(SpriteTest_Load(&bytes, &error)) << error;
  CSprite* s = Sprite_Data(0);
  ASSERT_NE(s, nullptr);
  const TPageEntry* e0 = s->FrameEntry(0);
  EXPECT_TRUE(Texture_Exists(e0->texture));
  // The page is cut to what its two cropped frames need with their gutters (1 + 7 + 9 wide, 1 + 9
  // high).
  EXPECT_EQ(Texture_Slot(e0->texture)->width, 32);
  EXPECT_EQ(Texture_Slot(e0->texture)->height, 16);
  EXPECT_EQ(Texture_GetWidth(e0->texture), 1.0f);
  EXPECT_EQ(s->FrameEntry(1)->texture, -1);  // draws nothing rather than a stranger's texture
  Sprite_Clear();
  Texture_FreeAll();
  GameData_Free();
}

}  // namespace

namespace {

// A sprite made at run time: frame bitmaps become textures, then owned page entries naming them;
// masks come from the bitmaps; clearing gives everything back.
TEST_F(TextureTable, RuntimeFramesGetTexturesEntriesAndMasks) {
  CSprite s;
  s.width = 3, s.height = 2;
  s.frameCount = 2;
  // The bitmaps are handed over to the sprite, and Clear below must empty the list.
  s.frameBitmaps = {new CBitmap32(3, 2, 0), new CBitmap32(3, 2, 0)};
  // Frame 0 clear; frame 1 opaque but for its first pixel, with one half-covered pixel.
  for (int i = 0; i < 6; i++) s.frameBitmaps[0]->Pixels()[i] &= 0x00FFFFFFu;
  s.frameBitmaps[1]->Pixels()[0] &= 0x00FFFFFFu;
  s.frameBitmaps[1]->Pixels()[4] = 0x80FFFFFFu;
  // Textures come first because each page entry built next stores the id of its frame's texture.
  s.CreateTextures();
  s.BuildTPEs();
  ASSERT_EQ(s.textureIds.size(), 2u);
  EXPECT_TRUE(Texture_Exists(s.textureIds[1]));
  EXPECT_FALSE(s.UsesGameDataEntries());
  // Frame numbers wrap, so -1 means the last of the two frames.
  EXPECT_EQ(s.GetTexture(-1), s.textureIds[1]);
  const TPageEntry* e = s.FrameEntry(1);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->width, 3);
  EXPECT_EQ(e->cropHeight, 2);
  EXPECT_EQ(e->texture, s.textureIds[1]);
  s.BuildMasks();
  ASSERT_TRUE(s.masksUnpacked);
  // Pixel 4 with alpha 0x80 counts as solid; only the fully clear pixel 0 is left out.
  EXPECT_EQ(s.masks[1], (std::vector<uint8_t>{0, 1, 1, 1, 1, 1}));
  EXPECT_EQ(s.masks[0], (std::vector<uint8_t>{0, 0, 0, 0, 0, 0}));
  s.ComputeBBox();
  // Left, top, right, bottom, with the last column and row included: 3 x 2 pixels end at 2 and 1.
  // Frame 0 has no solid pixel, so the box comes from frame 1 alone.
  EXPECT_EQ(std::vector<int32_t>(s.bbox, s.bbox + 4), (std::vector<int32_t>{0, 0, 2, 1}));
  // Copied out so that the id can still be looked up once Clear has run.
  int32_t id = s.textureIds[0];
  s.Clear();
  EXPECT_FALSE(Texture_Exists(id));
  EXPECT_TRUE(s.frameBitmaps.empty());
  EXPECT_EQ(Texture_CreateFromBitmap(nullptr), -1);
}

}  // namespace
