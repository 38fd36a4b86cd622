// Sprites and page entries drawn through the real batcher onto the software device: one page's
// sprites in one draw call, a rotated and scaled sprite with a vertex colour, a tiled background.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "platform/window/window.h"
#include "core/memory_manager.h"
#include "gfx/batch.h"
#include "gfx/clear.h"
#include "gfx/d3d_device.h"
#include "gfx/game_window.h"
#include "gfx/render_state.h"
#include "gfx/screen_copy.h"
#include "gfx/transform.h"
#include "assets/sprite.h"
#include "assets/texture.h"
#include "assets/tpe_draw.h"
#include "app/gfx_wiring.h"
#include "tests/assets/asset_test_util.h"

namespace {

// Draws sprites into a small headless window and compares the screen with stored pictures. SetUp
// installs the texture device, opens the window and a frame, fixes the projection, blending and
// background, and uploads one texture page that the four entries share. Each test fills a CSprite
// by hand over those entries, draws, and fetches the result through Screen, which flushes the
// batch first. TearDown lets go of textures, then the frame, the device and the window.
constexpr int kW = 160, kH = 120;

class SpriteGolden : public ::testing::Test {
 protected:
  void SetUp() override {
    Runner_InstallTextureDevice();
    Window_SetHeadless(true);
    GR_Window_Create(kW, kH, 0, "sprites");
    ASSERT_TRUE(GR_D3D_Init(nullptr, kW, kH, 0));
    ASSERT_TRUE(Start_Frame());
    GR_D3D_SetProjectionOrtho(0, 0, kW, kH, 0);
    GR_SetBlendMode(0);
    GR_D3D_Clear(0xFF302820, 1, 0, 1);
    // The cull rectangle is set by hand to the whole view and marked as current, so culling in the
    // tests works from known bounds.
    g_Transform.cullRect[0] = 0, g_Transform.cullRect[1] = 0;
    g_Transform.cullRect[2] = kW, g_Transform.cullRect[3] = kH;
    g_Transform.cullStale = false;
    // A 64 x 64 page of four 32 x 32 cells: a ring, a cross, a checker and a gradient.
    std::vector<uint32_t> px(64 * 64);
    for (int y = 0; y < 64; y++)
      for (int x = 0; x < 64; x++) {
        // Cells are numbered row by row: pixel 40,10 is in cell 1 at 8,10.
        int cx = x % 32, cy = y % 32, cell = (y / 32) * 2 + x / 32;
        int dx = cx - 16, dy = cy - 16;
        uint32_t v = 0;
        // The squares of 14 and 8: the ring lies between those two radii round the cell's centre.
        if (cell == 0) v = (dx * dx + dy * dy < 196 && dx * dx + dy * dy > 64) ? 0xFFE04040 : 0;
        if (cell == 1) v = (std::abs(dx) < 4 || std::abs(dy) < 4) ? 0xFF40E040 : 0x00000000;
        if (cell == 2) v = ((cx / 4 + cy / 4) % 2) ? 0xFF4040E0 : 0xFFE0E0E0;
        if (cell == 3) v = 0xFF000000u | uint32_t(cx * 8) << 16 | uint32_t(cy * 8) << 8 | 0x80;
        px[size_t(y) * 64 + x] = v;
      }
    page = Texture_CreateFromRGBA(64, 64, reinterpret_cast<const uint8_t*>(px.data()), 64 * 64 * 4);
    ASSERT_GE(page, 0);
    // Each entry is a 32 by 32 cell set at 4,4 in a 40 by 40 frame, so a clear border of 4
    // surrounds it. Entry 3 starts at 32,32 on the page.
    for (int i = 0; i < 4; i++)
      entries[i] = {int16_t(32 * (i % 2)), int16_t(32 * (i / 2)), 32, 32, 4, 4, 32, 32, 40, 40,
                    int16_t(page)};
  }
  void TearDown() override {
    Texture_Quit();
    // TearDown also runs when an ASSERT stops SetUp early, and then no frame may be open.
    if (g_D3D.sceneDepth > 0) End_Frame(false);
    GR_ReleaseAll();
    Texture_SetDevice(nullptr);
    GR_Window_Destroy();
  }
  std::vector<uint32_t> Screen() {
    // Sprites wait in the batch until it is flushed; without this the copy would miss them.
    GraphicsFlush();
    int w = kW, h = kH;
    uint8_t* p = GR_D3D_GetScreenPixels(kW, kH, 0, 0, &w, &h);
    std::vector<uint32_t> out;
    // An empty result fails the size check that each test makes before comparing.
    if (!p) return out;
    out.resize(size_t(w) * h);
    std::memcpy(out.data(), p, out.size() * 4);
    // The pixels come in a buffer that the caller must free, so they are copied out first.
    KQ_FREE(p);
    EXPECT_EQ(w, kW);
    EXPECT_EQ(h, kH);
    return out;
  }
  void Sprite(CSprite& s, int frames) {
    s.frameCount = frames;
    s.width = s.height = 40;
    s.xorigin = s.yorigin = 20;
    // Half the diagonal of a 40 by 40 frame is about 28.3, rounded up so that the circle covers
    // the corners at any angle.
    s.boundingRadius = 29;
    s.name = "spr_golden";
    s.hasFrameEntries = true;
    for (int i = 0; i < frames; i++) s.frameEntries.push_back(&entries[i]);
  }
  int32_t page = -1;
  TPageEntry entries[4];
};

TEST_F(SpriteGolden, OnePagesSpritesInOneDrawCall) {
  CSprite s;
  Sprite(s, 4);
  // Sends whatever is already waiting, so the count taken next covers only this test's sprites.
  GraphicsFlush();
  uint64_t before = GR_Batch_DrawCalls();
  // Two rows of four, with origins at x 24, 60, 96 and 132 and y 30 and 86.
  for (int i = 0; i < 8; i++)
    s.SpriteDraw(i, 24.0f + 36 * (i % 4), 30.0f + 56 * (i / 4), 1, 1, 0, 0xFFFFFF, 1);
  s.SpriteDrawSimple(2, 150, 110);                  // partly outside the view, still drawn
  s.SpriteDraw(0, -200, 60, 1, 1, 0, 0xFFFFFF, 1);  // culled: no vertices
  std::vector<uint32_t> px = Screen();
  ASSERT_EQ(px.size(), size_t(kW) * kH);
  EXPECT_EQ(GR_Batch_DrawCalls() - before, 1u);
  EXPECT_EQ(assettest::MatchGolden(px, kW, kH, "sprites_one_page"), "");
  // The entries belong to the fixture and the name is a literal, so the sprite gives up both
  // before it is destroyed.
  s.frameEntries.clear();
  s.name = nullptr;
}

TEST_F(SpriteGolden, RotatedScaledColouredAndTiled) {
  CSprite s;
  Sprite(s, 4);
  // A tiled checker behind, half transparent, then a rotated, scaled, tinted ring and cross.
  ASSERT_TRUE(TPE_DrawTiled(&entries[2], 0, 0, 10, 6, 0.5f, 0.5f, true, true, 0, 0, 0, 0, 0xFFFFFF, 0.5f));
  s.SpriteDraw(0, 50, 60, 2, 1.5f, 30, 0x00FFFF, 1);  // yellow tint over red: red stays
  // The negative x scale mirrors the cross before it is turned.
  s.SpriteDraw(1, 115, 60, -1.5f, 1.5f, 45, 0xFF8080, 0.75f);
  // The part from 4,4, 32 by 32, is just the area the entry has pixels for. Each corner gets its
  // own colour, so a wrong corner order changes the picture.
  s.DrawGeneral(3, 4, 4, 32, 32, 120, 90, 0.75f, 0.75f, 10, 0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF, 1);
  std::vector<uint32_t> px = Screen();
  ASSERT_EQ(px.size(), size_t(kW) * kH);
  EXPECT_EQ(assettest::MatchGolden(px, kW, kH, "sprites_rotated_tiled"), "");
  s.frameEntries.clear();
  s.name = nullptr;
}

}  // namespace
