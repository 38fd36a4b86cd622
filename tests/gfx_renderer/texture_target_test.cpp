// Device textures, render targets and their stack, and screen and texture copies.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/window/window.h"
#include "core/memory_manager.h"
#include "gfx/clear.h"
#include "gfx/game_window.h"
#include "gfx/render_state.h"
#include "gfx/render_target.h"
#include "gfx/screen_copy.h"
#include "gfx/texture.h"
#include "gfx/transform.h"
#include "tests/support/console_capture.h"

#include "gfx_test_util.h"
#include "renderer_fixture.h"

using namespace d3d9;

namespace {

// A small PNG of the golden pictures, as a file read by a caller.
void ReadGoldenPng(std::vector<uint8_t>* png) {
  FILE* f = std::fopen(
      (std::string(std::getenv("KQ_SOURCE_DIR")) + "/tests/golden/renderer_clear.png").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  int c;
  while ((c = std::fgetc(f)) != EOF) png->push_back(uint8_t(c));
  std::fclose(f);
}

// A byte of the pixel stream changed: the header reads, the pixels do not.
void BreakPixelStream(std::vector<uint8_t>* png) {
  size_t idat = 0;
  while (idat + 4 < png->size() && std::memcmp(&(*png)[idat], "IDAT", 4) != 0) idat++;
  ASSERT_LT(idat + 12, png->size());
  (*png)[idat + 10] ^= 0x55;
}

class TextureTest : public RendererTest {
 protected:
  void TearDown() override {
    GR_Texture_SetCreateOnDemand(false);
    RendererTest::TearDown();
  }
};

void Quad(CD3DTexture* t, float x0, float y0, float x1, float y1, uint32_t colour) {
  auto* v = reinterpret_cast<VertexPCT*>(GR_D3D_AllocVerts(4, t, 24, 6));
  v[0] = {x0, y0, 0, colour, 0, 0};
  v[1] = {x1, y0, 0, colour, 1, 0};
  v[2] = {x1, y1, 0, colour, 1, 1};
  v[3] = v[2];
  v[4] = {x0, y1, 0, colour, 0, 1};
  v[5] = v[0];
}

uint32_t LevelPixel(CD3DTexture* t, int x, int y) {
  uint32_t v;
  std::memcpy(&v, t->texture->level->Row(y) + x * 4, 4);
  return v;
}

TEST_F(TextureTest, SizesArePowersOfTwoExceptTargetsAndOnDemand) {
  const struct {
    int w, h;
    uint32_t flags;
    bool onDemand;
    int ew, eh;
  } cases[] = {{100, 60, 0, false, 128, 64}, {5000, 1, 0, false, 8192, 1}, {100, 60, 2, false, 100, 60},
               {100, 60, 0, true, 100, 60},  {9000, 16, 2, false, 0, 0},   {16, 100000, 0, true, 0, 0}};
  for (const auto& c : cases) {
    GR_Texture_SetCreateOnDemand(c.onDemand);
    CD3DTexture* t = GR_Texture_Create(c.w, c.h, 1, c.flags, 6);
    if (c.ew == 0) {  // larger than the device can make: refused
      EXPECT_EQ(t, nullptr);
      continue;
    }
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, c.ew);
    EXPECT_EQ(t->height, c.eh);
    EXPECT_EQ(t->texture == nullptr, c.onDemand);
    GR_Texture_Free(t);
  }
}

TEST_F(TextureTest, SixteenBitPixelsKeepTheirShapeInAWiderTexture) {
  // A 3 x 2 image of 16-bit pixels in a 4 x 2 texture: every row starts at the texture's pitch.
  const uint16_t px[6] = {0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666};
  CD3DTexture* t = GR_Texture_Create(3, 2, 1, 0, 11);
  ASSERT_NE(t, nullptr);
  ASSERT_TRUE(GR_Texture_Upload(t, 0, 3, 2, px));
  uint16_t row1[3];
  std::memcpy(row1, t->texture->level->Row(1), 6);
  EXPECT_EQ(row1[0], 0x4444);
  EXPECT_EQ(row1[2], 0x6666);
}

TEST_F(TextureTest, TargetsOfFormatsTheDeviceLacksAreRefused) {
  // The device cannot make the texture: no target comes back, even though later calls could succeed;
  // the device's answer is printed with each refusal.
  CaptureRelease console;
  EXPECT_EQ(GR_Texture_Create(16, 16, 1, 2, 12), nullptr);
  EXPECT_EQ(GR_Texture_Create(16, 16, 1, 2, 13), nullptr);
  EXPECT_EQ(GR_Texture_Create(16, 16, 1, 2, 11), nullptr);
  EXPECT_EQ(
      console.Text(),
      "CreateTexture failed - 8876086a\nCreateTexture failed - 8876086a\nCreateTexture failed - 8876086c\n");
}

TEST_F(TextureTest, OnDemandTexturesTheDeviceCannotMakeAreSaidWhenFirstUsed) {
  // Made on demand, a target and a texture of pixels in a format the device lacks come back as records;
  // the device's refusal is printed when each is first bound, and nothing is bound.
  GR_Texture_SetCreateOnDemand(true);
  CD3DTexture* target = GR_Texture_Create(16, 16, 1, 2, 12);
  CD3DTexture* pixels = GR_Texture_Create(16, 16, 1, 0, 13);
  ASSERT_NE(target, nullptr);
  ASSERT_NE(pixels, nullptr);
  for (CD3DTexture* t : {target, pixels}) {
    CaptureRelease console;
    GR_Texture_Bind(0, t);
    EXPECT_EQ(console.Text(), "SetupD3DTexture failed - 8876086a\n");
    EXPECT_EQ(t->texture, nullptr);
  }
  // A PNG whose size cannot be read keeps a size of 1 x 1.
  uint8_t bad[] = {0x89, 'P', 'N', 'G', 1, 2, 3, 4, 5, 6, 7, 8};
  CaptureRelease console;
  GR_ImageInfo info{};
  CD3DTexture* t = GR_Texture_CreateFromFileData(bad, sizeof bad, &info, 6);
  EXPECT_EQ(console.Text(), "an error occured");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->width, 1);
  EXPECT_EQ(t->height, 1);
}

TEST_F(TextureTest, SixteenBitTexturesHaveNoThirtyTwoBitPixelsToCopy) {
  CD3DTexture* t = GR_Texture_Create(4, 4, 1, 0, 11);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(GR_D3D_GetTexturePixels(t, 0, 0, 4, 4), nullptr);
  std::vector<uint32_t> px(16, 0xFFFFFFFFu);
  GR_D3D_SetTexturePixels(reinterpret_cast<const uint8_t*>(px.data()), t, 0, 0, 4, 4);
  uint16_t first;
  std::memcpy(&first, t->texture->level->Row(0), 2);
  EXPECT_EQ(first, 0);
}

TEST_F(TextureTest, RawDataIsCheckedAndConverted) {
  auto raw = [](uint32_t w, uint32_t h, uint32_t kind, size_t pixelBytes) {
    std::vector<uint8_t> d(16 + pixelBytes, 0);
    std::memcpy(d.data(), "RAW ", 4);
    std::memcpy(d.data() + 4, &w, 4);
    std::memcpy(d.data() + 8, &h, 4);
    std::memcpy(d.data() + 12, &kind, 4);
    return d;
  };
  auto ok = raw(2, 1, 0, 8);
  const uint8_t rgba[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  std::memcpy(ok.data() + 16, rgba, 8);
  GR_ImageInfo info{};
  CD3DTexture* t = GR_Texture_CreateFromFileData(ok.data(), ok.size(), &info, 0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(info.depth, 32u);
  EXPECT_EQ(LevelPixel(t, 0, 0), 0x44112233u);  // bytes B G R A = 33 22 11 44

  auto sixteen = raw(1, 1, 1, 2);
  sixteen[16] = 0x21;
  sixteen[17] = 0x43;  // fields 1 2 3 4 from the low bits
  t = GR_Texture_CreateFromFileData(sixteen.data(), sixteen.size(), &info, 0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(info.format, 11u);
  EXPECT_EQ(sixteen[16] | (sixteen[17] << 8), 0x1234);

  auto shortData = raw(100, 100, 0, 40);  // claims far more pixels than it has
  EXPECT_EQ(GR_Texture_CreateFromFileData(shortData.data(), shortData.size(), &info, 0), nullptr);
  auto badKind = raw(1, 1, 2, 4);
  EXPECT_EQ(GR_Texture_CreateFromFileData(badKind.data(), badKind.size(), &info, 0), nullptr);
  uint8_t junk[5] = {'R', 'A', 'W', ' ', 1};
  EXPECT_EQ(GR_Texture_CreateFromFileData(junk, sizeof junk, &info, 0), nullptr);
  EXPECT_EQ(GR_Texture_CreateBuiltinImage(18), nullptr);
}

TEST_F(TextureTest, RenderTargetStackRestoresAndMarksForResolve) {
  CD3DTexture* a = GR_Texture_Create(32, 32, 1, 2, 6);
  CD3DTexture* b = GR_Texture_Create(32, 32, 1, 2, 6);
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(GR_Texture_SetRenderTarget(1, a));  // one target slot on this device
  ASSERT_TRUE(GR_D3D_PushRenderTargets());
  ASSERT_TRUE(GR_Texture_SetRenderTarget(0, a));
  ASSERT_TRUE(GR_D3D_PushRenderTargets());
  ASSERT_TRUE(GR_Texture_SetRenderTarget(0, b));
  EXPECT_FALSE(GR_Texture_Free(a));  // saved on the stack: refused
  a->flags &= ~uint32_t(TEX_NEEDS_RESOLVE);
  ASSERT_TRUE(GR_D3D_PopRenderTargets());
  EXPECT_EQ(GR_RenderTargets_Current(0), a);
  EXPECT_TRUE(a->flags & TEX_NEEDS_RESOLVE);
  ASSERT_TRUE(GR_D3D_PopRenderTargets());
  EXPECT_EQ(GR_RenderTargets_Current(0), nullptr);
  EXPECT_FALSE(GR_D3D_PopRenderTargets());
  for (int i = 0; i < 8; i++) ASSERT_TRUE(GR_D3D_PushRenderTargets());
  EXPECT_FALSE(GR_D3D_PushRenderTargets());
  GR_D3D_PopAllRenderTargets();
  EXPECT_EQ(GR_RenderTargets_Depth(), 0);
  EXPECT_TRUE(GR_Texture_Free(a));
}

TEST_F(TextureTest, ATargetIsResolvedOnceWhenSampled) {
  CD3DTexture* t = GR_Texture_Create(16, 16, 1, 2, 6);
  GR_D3D_PushRenderTargets();
  GR_Texture_SetRenderTarget(0, t);
  GR_D3D_PopRenderTargets();
  ClearLog();
  GR_Texture_Bind(0, t);
  GR_Texture_Bind(0, t);
  EXPECT_EQ(Calls("StretchRect").size(), 1u);
}

TEST_F(TextureTest, ReadsAndCopiesClip) {
  CD3DTexture* src = GR_Texture_Create(16, 16, 1, 0, 6);
  CD3DTexture* dst = GR_Texture_Create(16, 16, 1, 0, 6);
  std::vector<uint32_t> px(256);
  for (int i = 0; i < 256; i++) px[i] = 0xFF000000u | uint32_t(i);
  GR_Texture_Upload(src, 0, 16, 16, px.data());
  GR_D3D_CopyTextureRegion(dst, 2, 0, src, -5, 0, 8, 1);  // source column 0 lands at column 7
  EXPECT_EQ(LevelPixel(dst, 7, 0), 0xFF000000u);
  EXPECT_EQ(LevelPixel(dst, 9, 0), 0xFF000002u);
  EXPECT_EQ(LevelPixel(dst, 10, 0), 0u);

  uint8_t* got = GR_D3D_GetTexturePixels(src, 14, 15, 4, 2);  // 2 x 1 of it inside the texture
  ASSERT_NE(got, nullptr);
  uint32_t w[8];
  std::memcpy(w, got, sizeof w);
  EXPECT_EQ(w[0], 0xFF000000u | (15 * 16 + 14));
  EXPECT_EQ(w[2], 0u);
  EXPECT_EQ(w[4], 0u);
  KQ_FREE(got);

  GR_D3D_Clear(0xFF0000FFu, 1, 0, 1);
  int rw = 30, rh = 17;
  got = GR_D3D_GetScreenPixels(854, 480, -10, 0, &rw, &rh);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(rw, 30);
  EXPECT_EQ(rh, 17);
  uint32_t first;
  std::memcpy(&first, got, 4);
  EXPECT_EQ(first, 0xFFFF0000u);
  KQ_FREE(got);
  EXPECT_EQ(GR_D3D_GetPixel(3, 3), 0xFF0000FFu);
}

// Corners and sizes at the ends of the integer range, as surface_copy and surface_copy_part pass
// them on: an overhang that moves the other corner past the range copies nothing, and one that
// leaves part of the source inside still copies that part.
TEST_F(TextureTest, CopiesClipCornersAtTheEndsOfTheRange) {
  const int kMin = INT32_MIN, kMax = INT32_MAX;
  CD3DTexture* src = GR_Texture_Create(16, 16, 1, 0, 6);
  CD3DTexture* dst = GR_Texture_Create(16, 16, 1, 0, 6);
  ASSERT_TRUE(src && dst);
  std::vector<uint32_t> px(256);
  for (int i = 0; i < 256; i++) px[i] = 0xFF000000u | uint32_t(i);
  GR_Texture_Upload(src, 0, 16, 16, px.data());
  struct Case {
    int dx, dy, sx, sy, w, h;
    int copied;  // the destination pixel (column of row 0) that source pixel (5, 0) reaches, -1: none
  } cases[] = {
      {kMin, 0, 0, 0, 16, 16, -1},   // the source corner moves right by 2^31
      {0, kMin, 0, 0, 16, 16, -1},   // and down
      {kMax, 0, -1, 0, 16, 16, -1},  // the destination corner moves right past the range
      {0, kMax, 0, -1, 16, 16, -1},  // and down
      {0, 0, -1, 0, kMin, 16, -1},   // a width at the bottom of the range shrinks further
      {0, 0, 0, -1, 16, kMin, -1},   // and a height
      {kMin, kMin, kMin, kMin, kMax, kMax, -1},
      {-5, 0, 0, 0, kMax, kMax, 0},  // a huge size is cut to what fits
      {0, 0, -3, 0, kMax, kMax, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dx << " " << c.dy << " " << c.sx << " " << c.sy << " " << c.w << " "
                                    << c.h);
    std::vector<uint32_t> none(256, 0);
    GR_Texture_Upload(dst, 0, 16, 16, none.data());
    ClearLog();
    GR_D3D_CopyTextureRegion(dst, c.dx, c.dy, src, c.sx, c.sy, c.w, c.h);
    if (c.copied < 0) {
      EXPECT_TRUE(Calls("StretchRect").empty());
      for (int x = 0; x < 16; x++) EXPECT_EQ(LevelPixel(dst, x, 0), 0u) << x;
    } else {
      EXPECT_EQ(Calls("StretchRect").size(), 1u);
      EXPECT_EQ(LevelPixel(dst, c.copied, 0), 0xFF000005u);
    }
  }
}

TEST(TextureBeforeDevice, IsMadeOnTheDeviceWhenFirstBound) {
  Window_SetHeadless(true);
  CD3DTexture* t = GR_Texture_Create(3, 3, 1, 0, 6);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->texture, nullptr);
  EXPECT_EQ(t->width, 4);
  std::vector<uint32_t> px(9, 0xFF123456u);
  GR_Texture_Upload(t, 0, 3, 3, px.data());
  GR_Window_Create(64, 48, 0, "early");
  ASSERT_TRUE(GR_D3D_Init(nullptr, 64, 48, 0));
  GR_Texture_Bind(0, t);
  ASSERT_NE(t->texture, nullptr);
  EXPECT_EQ(LevelPixel(t, 2, 2), 0xFF123456u);
  EXPECT_EQ(LevelPixel(t, 3, 3), 0u);
  GR_ReleaseAll();
  GR_Window_Destroy();
}

TEST_F(TextureTest, OnDemandImageDataOutlivesTheCallersBuffer) {
  GR_Texture_SetCreateOnDemand(true);
  std::vector<uint8_t> png;
  ASSERT_NO_FATAL_FAILURE(ReadGoldenPng(&png));
  auto* buffer = new std::vector<uint8_t>(png);  // a file read by the caller, gone after the call
  GR_ImageInfo info{};
  CD3DTexture* t = GR_Texture_CreateFromFileData(buffer->data(), buffer->size(), &info, 6);
  std::fill(buffer->begin(), buffer->end(), 0);
  delete buffer;
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->texture, nullptr);
  GR_Texture_Bind(0, t);  // made now, from the kept copy
  ASSERT_NE(t->texture, nullptr);
  EXPECT_EQ(t->width, 64);
  EXPECT_EQ(LevelPixel(t, 10, 10), GR_ClearColourToDevice(0xFF804020u));
}

TEST_F(TextureTest, GameDataImagesAreDecodedWhenFirstUsed) {
  std::vector<uint8_t> png;
  ASSERT_NO_FATAL_FAILURE(ReadGoldenPng(&png));
  std::vector<uint8_t> outside(png), broken(png);
  ASSERT_NO_FATAL_FAILURE(BreakPixelStream(&broken));
  std::vector<uint8_t> data(png);
  data.insert(data.end(), broken.begin(), broken.end());
  GR_Texture_SetGameDataRange(data.data(), data.size());

  GR_ImageInfo eagerInfo{}, lazyInfo{};
  CD3DTexture* eager = GR_Texture_CreateFromFileData(outside.data(), outside.size(), &eagerInfo, 6);
  CD3DTexture* lazy = GR_Texture_CreateFromFileData(data.data(), png.size(), &lazyInfo, 6);
  ASSERT_NE(eager, nullptr);
  ASSERT_NE(lazy, nullptr);
  EXPECT_NE(eager->texture, nullptr);
  EXPECT_EQ(lazy->texture, nullptr);  // nothing decoded yet
  EXPECT_EQ(std::memcmp(&eagerInfo, &lazyInfo, sizeof eagerInfo), 0);
  EXPECT_EQ(lazy->width, eager->width);
  EXPECT_EQ(lazy->height, eager->height);
  uint8_t* read = GR_Texture_GetPixels(lazy, 0, 0, 64, 48);  // a read decodes it
  ASSERT_NE(read, nullptr);
  KQ_FREE(read);
  ASSERT_NE(lazy->texture, nullptr);
  EXPECT_TRUE(lazy->texture->level->ReadBits() == eager->texture->level->ReadBits());

  // Pixels that cannot be decoded: said once, the texture stays clear at its size.
  CD3DTexture* bad = GR_Texture_CreateFromFileData(data.data() + png.size(), broken.size(), &lazyInfo, 6);
  ASSERT_NE(bad, nullptr);
  CaptureRelease said;
  GR_Texture_Bind(0, bad);
  GR_Texture_Bind(0, bad);
  ASSERT_NE(bad->texture, nullptr);
  EXPECT_EQ(bad->width, 64);
  EXPECT_EQ(LevelPixel(bad, 10, 10), 0u);
  std::string text = said.Text();
  EXPECT_NE(text.find("cannot be decoded: corrupt PNG"), std::string::npos) << text;
  EXPECT_EQ(text.find("cannot be decoded", text.find("cannot be decoded") + 1), std::string::npos) << text;

  // Decoded ahead on another thread: the same pixels at the first use; a broken image decoded ahead
  // fails there and the first use reports it as above; freeing one still being decoded waits for it.
  CD3DTexture* ahead = GR_Texture_CreateFromFileData(data.data(), png.size(), &lazyInfo, 6);
  ASSERT_NE(ahead, nullptr);
  GR_Texture_DecodeAhead(ahead);
  EXPECT_EQ(ahead->texture, nullptr);  // not in use until the first use takes it
  GR_Texture_Bind(0, ahead);
  ASSERT_NE(ahead->texture, nullptr);
  EXPECT_EQ(ahead->ahead, nullptr);
  EXPECT_TRUE(ahead->texture->level->ReadBits() == eager->texture->level->ReadBits());
  CD3DTexture* badAhead =
      GR_Texture_CreateFromFileData(data.data() + png.size(), broken.size(), &lazyInfo, 6);
  ASSERT_NE(badAhead, nullptr);
  GR_Texture_DecodeAhead(badAhead);
  CaptureRelease saidAgain;
  GR_Texture_Bind(0, badAhead);
  ASSERT_NE(badAhead->texture, nullptr);
  EXPECT_EQ(LevelPixel(badAhead, 10, 10), 0u);
  EXPECT_NE(saidAgain.Text().find("cannot be decoded: corrupt PNG"), std::string::npos) << saidAgain.Text();
  CD3DTexture* dropped = GR_Texture_CreateFromFileData(data.data(), png.size(), &lazyInfo, 6);
  ASSERT_NE(dropped, nullptr);
  GR_Texture_DecodeAhead(dropped);
  GR_Texture_Free(dropped);

  GR_Texture_Free(eager);
  GR_Texture_Free(lazy);
  GR_Texture_Free(bad);
  GR_Texture_Free(ahead);
  GR_Texture_Free(badAhead);
  GR_Texture_SetGameDataRange(nullptr, 0);
}

// Decoded images of the game data give their pixels back when not used for a while, or, past the
// bound on what they hold together, the least recently used first (never one the frame used); the
// next use decodes the same pixels again. Images whose pixels were written, or failed to decode,
// keep what they have.
TEST_F(TextureTest, GameDataImagesGiveBackTheirPixelsWhenUnused) {
  std::vector<uint8_t> png;
  ASSERT_NO_FATAL_FAILURE(ReadGoldenPng(&png));
  std::vector<uint8_t> broken(png);
  ASSERT_NO_FATAL_FAILURE(BreakPixelStream(&broken));
  std::vector<uint8_t> data(png), outside(png);
  data.insert(data.end(), broken.begin(), broken.end());
  GR_Texture_SetGameDataRange(data.data(), data.size());
  const size_t one = 64 * 48 * 4;  // what a decoded image holds
  GR_Texture_SetDecodedBounds(2 * one, 3);

  GR_ImageInfo info{};
  CD3DTexture* eager = GR_Texture_CreateFromFileData(outside.data(), outside.size(), &info, 6);
  CD3DTexture* images[4];
  for (CD3DTexture*& t : images) {
    t = GR_Texture_CreateFromFileData(data.data(), png.size(), &info, 6);
    ASSERT_NE(t, nullptr);
  }
  CD3DTexture* bad = GR_Texture_CreateFromFileData(data.data() + png.size(), broken.size(), &info, 6);
  ASSERT_NE(eager, nullptr);
  ASSERT_NE(bad, nullptr);
  auto decoded = [&] {
    int n = 0;
    for (CD3DTexture* t : images) n += t->texture != nullptr;
    return n;
  };
  const uint64_t decodes = GR_Texture_DecodeCount();
  CaptureRelease said;
  // One frame uses three: more than the bound, but all of them were used by it.
  for (int i = 0; i < 3; i++) GR_Texture_Bind(0, images[i]);
  GR_Texture_Bind(0, bad);
  GR_Texture_EndFrame();
  EXPECT_EQ(decoded(), 3);
  EXPECT_EQ(GR_Texture_DecodedBytes(), 3 * one);
  // The next uses the third and a read of the fourth: the two least recently used go (two are left).
  GR_Texture_Bind(0, images[2]);
  uint8_t* read = GR_Texture_GetPixels(images[3], 0, 0, 64, 48);
  ASSERT_NE(read, nullptr);
  KQ_FREE(read);
  GR_Texture_EndFrame();
  EXPECT_EQ(images[0]->texture, nullptr);
  EXPECT_EQ(images[1]->texture, nullptr);
  EXPECT_NE(images[2]->texture, nullptr);
  EXPECT_NE(images[3]->texture, nullptr);
  EXPECT_EQ(GR_Texture_DecodedBytes(), 2 * one);
  // A write keeps the third's pixels; three frames without a use give the fourth back.
  const uint32_t mark = 0xFF112233u;
  GR_D3D_SetTexturePixels(reinterpret_cast<const uint8_t*>(&mark), images[2], 5, 5, 1, 1);
  for (int i = 0; i < 3; i++) GR_Texture_EndFrame();
  EXPECT_EQ(images[3]->texture, nullptr);
  ASSERT_NE(images[2]->texture, nullptr);
  EXPECT_EQ(LevelPixel(images[2], 5, 5), mark);
  EXPECT_EQ(GR_Texture_DecodedBytes(), 0u);
  // The image that cannot be decoded was said once and stays as it is.
  ASSERT_NE(bad->texture, nullptr);
  std::string text = said.Text();
  EXPECT_EQ(text.find("cannot be decoded", text.find("cannot be decoded") + 1), std::string::npos) << text;
  // Used again: decoded again, the same pixels as before.
  GR_Texture_Bind(0, images[0]);
  ASSERT_NE(images[0]->texture, nullptr);
  EXPECT_TRUE(images[0]->texture->level->ReadBits() == eager->texture->level->ReadBits());
  EXPECT_EQ(GR_Texture_DecodeCount() - decodes, 5u);
  // The eager texture was never given back.
  EXPECT_NE(eager->texture, nullptr);

  GR_Texture_SetDecodedBounds(size_t(24) << 20, 300);
  for (CD3DTexture* t : images) GR_Texture_Free(t);
  GR_Texture_Free(bad);
  GR_Texture_Free(eager);
  GR_Texture_SetGameDataRange(nullptr, 0);
}

class TargetGoldenTest : public RendererTest {
 protected:
  TargetGoldenTest() {
    width = 64;
    height = 48;
  }
};

TEST_F(TargetGoldenTest, RenderTargetRoundTrip) {
  CD3DTexture* target = GR_Texture_Create(32, 32, 1, 2, 6);
  ASSERT_NE(target, nullptr);
  GR_Texture_SetInterpolationAll(false);
  GR_D3D_PushRenderTargets();
  GR_Texture_SetRenderTarget(0, target);
  GR_D3D_SetViewport(0, 0, 32, 32);
  GR_D3D_SetProjectionOrtho(0, 0, 32, 32, 0);
  GR_D3D_Clear(0xFF00FFFFu, 1, 0, 7);
  Quad(nullptr, 8, 8, 24, 24, 0xFF0000FFu);
  GR_D3D_PopRenderTargets();
  GR_D3D_SetViewport(0, 0, 64, 48);
  GR_D3D_SetProjectionOrtho(0, 0, 64, 48, 0);
  GR_D3D_Clear(0xFF000000u, 1, 0, 7);
  Quad(target, 4, 4, 36, 36, 0xFFFFFFFFu);
  Quad(target, 40, 20, 56, 36, 0xFFFFFFFFu);
  GraphicsFlush();
  IDirect3DSurface9* back = nullptr;
  g_D3D.device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
  EXPECT_EQ(gfxtest::MatchGolden(back, "renderer_target_round_trip"), "");
  back->Release();
}

}  // namespace
