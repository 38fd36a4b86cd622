// Backgrounds: game-data entries, run-time images from files, colours and gradients, copies, and
// the draw forms.
#include "assets/background.h"

#include <algorithm>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <png.h>

#include "platform/http/http_client.h"
#include "gfx/texture.h"
#include "assets/asset_files.h"
#include "assets/bitmap32.h"
#include "assets/page_entry_bytes.h"
#include "app/event_passes.h"
#include "tests/assets/asset_test_util.h"
#include "tools/gamedata_builder/game_description.h"

using namespace assettest;

namespace {

std::map<std::string, std::string> g_Files;
// Serves the asset layer's file reads from g_Files. A null name must be caught before it gets
// here, since the lookup would build a std::string from it.
bool ReadFake(const char* name, std::string* bytes) {
  auto it = g_Files.find(name);
  if (it == g_Files.end()) return false;
  *bytes = it->second;
  return true;
}

// Each test starts with an empty background table, so the first background made has index 0, and
// tests count on that. The fake is a member, so it is built before SetUp and destroyed after
// TearDown; clearing the table can therefore still free textures through its plugs.
class Backgrounds : public ::testing::Test {
 protected:
  void SetUp() override {
    AssetFile_SetReader(ReadFake);
    Background_Clear();
    // Five RGB pixels in three rows take 45 bytes; every byte is 200, which makes a plain grey.
    std::vector<uint8_t> png =
        EncodePng({5, 3, PNG_COLOR_TYPE_RGB, 8, std::vector<uint8_t>(45, 200), {}, {}});
    g_Files["bg.png"] = std::string(png.begin(), png.end());
    g_Files["notes.txt"] = "not an image";
  }
  void TearDown() override {
    Background_Clear();
    AssetFile_SetReader(nullptr);
    g_Files.clear();
  }
  FakeGfx gfx;
};

TEST_F(Backgrounds, AddFromAFile) {
  int32_t i = Background_Add("bg.png", false, false, false);
  ASSERT_TRUE(Background_Exists(i));
  CBackground* b = Background_Data(i);
  EXPECT_EQ(b->GetWidth(), 5);
  EXPECT_EQ(b->GetHeight(), 3);
  ASSERT_NE(b->GetPageEntry(), nullptr);
  EXPECT_TRUE(b->OwnsPageEntry());
  TPageEntry e = PageEntry_Read(b->GetPageEntry());
  EXPECT_EQ(e.x, 0);
  EXPECT_EQ(e.width, 5);
  EXPECT_EQ(e.texture, b->GetTextureId());
  // 200 is 0xC8 in each channel, and a picture without alpha comes out opaque.
  EXPECT_EQ(gfx.textures.at(b->GetTextureId()).pixels[0], 0xFFC8C8C8u);
  EXPECT_STREQ(Background_GetName(i), ("__newbackground" + std::to_string(i)).c_str());
}

// Two kinds of failure differ: a file that cannot be read gives -1 and no background, while a file
// that is read but cannot be decoded gives a valid index to a background of width 0.
TEST_F(Backgrounds, FailuresAreReported) {
  EXPECT_EQ(Background_Add("missing.png", false, false, false), -1);
  EXPECT_EQ(Background_Add(nullptr, false, false, false), -1);
  testing::internal::CaptureStdout();
  int32_t i = Background_Add("notes.txt", false, false, false);
  // A web address gives the new, still empty background at once; the picture would come with its
  // event (the loopback port refuses, so nothing arrives and no other host is asked).
  int32_t fetched = Background_Add("http://127.0.0.1:1/a.png", false, false, false);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Failed to decode background data in notes.txt"), std::string::npos) << out;
  ASSERT_TRUE(Background_Exists(i));
  EXPECT_EQ(Background_Data(i)->GetWidth(), 0);
  ASSERT_TRUE(Background_Exists(fetched));
  EXPECT_EQ(Background_Data(fetched)->GetWidth(), 0);
  // Replacing with undecodable data answers false, not true.
  testing::internal::CaptureStdout();
  EXPECT_FALSE(Background_Replace(i, "notes.txt", false, false, false));
  EXPECT_FALSE(Background_Replace(i, "http://127.0.0.1:1/a.png", false, false, false));  // arrives later
  testing::internal::GetCapturedStdout();
  // The web addresses above have started requests; these are dropped here so that they do not
  // carry over into the rest of the test or into later ones.
  AsyncRequest_FreeAll();
  Http_Shutdown();
  // The failed attempts leave the slot usable, so a good image still goes in, while an index
  // without a background is refused.
  EXPECT_TRUE(Background_Replace(i, "bg.png", false, false, false));
  EXPECT_FALSE(Background_Replace(99, "bg.png", false, false, false));
}

TEST_F(Backgrounds, ColourGradientAlphaAndCopies) {
  Background_New();
  CBackground* b = Background_Data(0);
  b->CreateFilled(4, 2, 0x00FF00, false);
  EXPECT_EQ(b->GetBitmap()->Pixel(3, 1), 0xFF00FF00u);
  Background_New();
  CBackground* g = Background_Data(1);
  g->CreateGradient(4, 1, 0x000000, 0xFFFFFF, 0, false);
  // Pixel 2 of 4 is halfway from black to white: 255 * 2 / 4 = 127.5, which comes out as 128, or
  // 0x80.
  EXPECT_EQ(g->GetBitmap()->Pixel(2, 0), 0xFF808080u);
  b->SetAlphaFrom(*g);
  // The grey value 128 of the gradient at this pixel has become the alpha here.
  EXPECT_EQ(b->GetBitmap()->Pixel(2, 0) >> 24, 128u);
  int32_t d = Background_Duplicate(0);
  ASSERT_NE(d, -1);
  // A duplicate has a texture of its own, so changing or deleting one background does not touch
  // the other's picture.
  EXPECT_NE(Background_Data(d)->GetTextureId(), b->GetTextureId());
  EXPECT_EQ(Background_Data(d)->GetBitmap()->Pixel(2, 0), b->GetBitmap()->Pixel(2, 0));
  // The target comes first and the source second. Refused are a target outside the table, a
  // background assigned to itself and, after the delete, a source slot that is empty.
  EXPECT_FALSE(Background_Assign(9, 0));
  EXPECT_FALSE(Background_Assign(0, 0));
  EXPECT_TRUE(Background_Delete(1));
  EXPECT_FALSE(Background_Assign(0, 1));
  EXPECT_TRUE(Background_Assign(1, 0));  // an empty slot gets a new background
  EXPECT_EQ(Background_Data(1)->GetWidth(), 4);
  testing::internal::CaptureStdout();
  // Slots 0 to 2 are taken by the two backgrounds and the duplicate, so the new one lands in 3. It
  // has no bitmap yet, which is what the message complains about.
  Background_New();
  Background_Data(3)->SetAlphaFrom(*b);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Both bitmaps need to be duplicated first"),
            std::string::npos);
}

// A colour or gradient background larger than the device's textures asks for no pixels it cannot
// have: like an image from a file it says so and becomes opaque red at the largest size the device takes.
TEST_F(Backgrounds, OversizedColourAndGradientBecomeRedAtTheLimit) {
  const int32_t M = GR_Texture_MaxSize();
  // The far too large cases ask for 4000000000 and 6000000000 pixels, more than an int32_t can
  // count, so the limit has to be applied before any size is multiplied or memory is taken. The
  // one-pixel cases check the exact edge.
  struct Case {
    const char* what;
    int32_t w, h;
    bool gradient;
  } cases[] = {
      {"colour, far too wide", 2000000000, 2, false},
      {"colour, one pixel too wide", M + 1, 3, false},
      {"gradient, far too tall", 3, 2000000000, true},
      {"gradient, one pixel too tall", 2, M + 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int32_t i = Background_AddEmpty();
    CBackground* b = Background_Data(i);
    testing::internal::CaptureStdout();
    if (c.gradient)
      b->CreateGradient(c.w, c.h, 0x00FF00, 0xFF0000, 0, false);
    else
      b->CreateFilled(c.w, c.h, 0x00FF00, false);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Error creating background: image width or height exceeds maximum texture size of " +
                       std::to_string(M) + "\n");
    // Each side is cut on its own: M + 1 by 3 becomes M by 3, and 3 by 2000000000 becomes 3 by M.
    EXPECT_EQ(b->GetWidth(), std::min(c.w, M));
    EXPECT_EQ(b->GetHeight(), std::min(c.h, M));
    ASSERT_NE(b->GetBitmap(), nullptr);
    // The colours asked for are green and blue, as the low byte of a colour is red, so a red pixel
    // can only come from the replacement picture.
    EXPECT_EQ(b->GetBitmap()->Pixel(0, 0), 0xFFFF0000u);
    Background_Delete(i);
  }
  // A size the device takes is made as asked, without a word.
  int32_t i = Background_AddEmpty();
  testing::internal::CaptureStdout();
  Background_Data(i)->CreateFilled(M, 1, 0x00FF00, false);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(Background_Data(i)->GetBitmap()->Pixel(M - 1, 0), 0xFF00FF00u);
}

TEST_F(Backgrounds, GameDataEntriesAndDuplicatesFromThePage) {
  GameDescription game;
  BackgroundDescription bd;
  bd.name = "sky";
  bd.preload = true;
  bd.width = 6;
  bd.height = 4;
  bd.pixels.assign(24, 0xFF3060A0);
  game.backgrounds.push_back(bd);
  std::vector<uint8_t> data = BuildGame(game);
  // The pages must be in the fake's table before the duplicate is made below, because its pixels
  // are read back from there.
  LoadPages(gfx, data);
  uint32_t length = 0;
  uint8_t* body = FindChunk(data, "BGND", &length);
  ASSERT_NE(body, nullptr);
  // The start of the whole container is passed along with the chunk body, since offsets in the
  // data count from there.
  Background_Load(body, length, data.data());
  ASSERT_EQ(Background_Find("sky"), 0);
  CBackground* b = Background_Data(0);
  EXPECT_EQ(b->GetWidth(), 6);
  EXPECT_TRUE(b->GetPreload());
  // A background from the game data uses the page entry it was loaded with and keeps no bitmap.
  // Its duplicate has to copy the pixels off the page and then owns both a bitmap and an entry.
  EXPECT_FALSE(b->OwnsPageEntry());
  EXPECT_EQ(b->GetBitmap(), nullptr);
  int32_t copy = Background_Duplicate(0);
  CBackground* c = Background_Data(copy);
  ASSERT_NE(c->GetBitmap(), nullptr);
  EXPECT_TRUE(c->OwnsPageEntry());
  // The last pixel of the 6 x 4 picture shows that the copy reaches the far corner.
  EXPECT_EQ(c->GetBitmap()->Pixel(5, 3), 0xFF3060A0u);
}

TEST_F(Backgrounds, StretchedWithNoSizeDrawsNothing) {
  Background_New();
  CBackground* b = Background_Data(0);
  int calls = 0;
  // The plug is a plain function pointer, so the lambda cannot capture the local count and reaches
  // it through a static pointer instead. The pointer is good only while this test runs.
  static int* counter;
  counter = &calls;
  // Starting from the installed plugs keeps the fake's texture functions, which CreateFilled
  // needs, and swaps only the draw call. The fake's destructor resets the whole set afterwards.
  AssetGfx g = AssetGfx_Get();
  g.drawGeneral = [](int32_t, float, float, float, float, float, float, float, float, float, uint32_t,
                     uint32_t, uint32_t, uint32_t) { ++*counter; };
  AssetGfx_Set(g);
  b->CreateFilled(10, 10, 0xFFFFFF, false);
  b->DrawStretched(0, 0, 0, 50, 0xFFFFFF, 1);
  EXPECT_EQ(calls, 0);
  b->DrawStretched(0, 0, 20, 50, 0xFFFFFF, 1);
  EXPECT_EQ(calls, 1);
  // Tiles 10 wide that pass through 5 start at -5, 5, 15 and 25; one at -15 would end before the
  // area and one at 35 would begin after it. Rows go the same way up to 20, which gives 4 x 3
  // calls on top of the earlier one.
  b->DrawTiled(5, 5, 1, 1, true, true, 0, 0, 30, 20, 0xFFFFFF, 1);
  EXPECT_EQ(calls, 1 + 4 * 3);  // columns from -5 to 25, rows from -5 to 15
}

}  // namespace

namespace {

TEST_F(Backgrounds, DrawFormsGoThroughTheGeneralQuad) {
  Background_New();
  CBackground* b = Background_Data(0);
  b->CreateFilled(4, 2, 0x0000FF, false);
  // Scaling 4 x 2 by 2 and 1 puts the far corner at 10 + 8 = 18 and 20 + 2 = 22. The alpha 0.5 *
  // 255 = 127.5 is cut to 127, hence the 0x7F in the colour.
  b->Draw(10, 20, 2, 1, 0, 0xFFFFFF, 0.5f);
  ASSERT_EQ(gfx.vertices.size(), 6u);
  const AssetVertexPCT* v = gfx.vertices.data();
  EXPECT_FLOAT_EQ(v[0].x, 10);
  EXPECT_FLOAT_EQ(v[2].x, 18);
  EXPECT_FLOAT_EQ(v[2].y, 22);
  EXPECT_FLOAT_EQ(v[2].u, 1);
  EXPECT_EQ(v[0].colour, 0x7FFFFFFFu);
  gfx.vertices.clear();
  // Vertex 1 is the top right corner, at (14, 20) before turning. Angles run anticlockwise on a
  // screen whose y grows downwards, so 90 degrees takes it to (10, 16).
  b->Draw(10, 20, 1, 1, 90, 0xFFFFFF, 1);
  EXPECT_NEAR(gfx.vertices[1].x, 10, 1e-4);  // the top edge turns upwards
  EXPECT_NEAR(gfx.vertices[1].y, 16, 1e-4);
  gfx.vertices.clear();
  // Two columns from column 1 of a picture 4 wide span 1/4 to 3/4 of the texture.
  b->DrawPart(1, 0, 2, 2, 0, 0, 1, 1, 0xFFFFFF, 1);
  EXPECT_FLOAT_EQ(gfx.vertices[0].u, 0.25f);
  EXPECT_FLOAT_EQ(gfx.vertices[2].u, 0.75f);
  gfx.vertices.clear();
  b->DrawPart(10, 0, 2, 2, 0, 0, 1, 1, 0xFFFFFF, 1);  // outside the image: nothing
  EXPECT_TRUE(gfx.vertices.empty());
  std::vector<uint32_t> canvas;
  b->DrawSimple(1, 1);
  // The quad is still pending, as nothing has flushed it, and Render includes it. Index 1 * 6 + 1
  // is pixel (1, 1), the picture's first; pixel (0, 0) keeps the background.
  canvas = gfx.Render(6, 4, 0xFF000000);
  EXPECT_EQ(canvas[1 * 6 + 1], 0xFFFF0000u);
  EXPECT_EQ(canvas[0], 0xFF000000u);
}

}  // namespace

#include "gamedata/le_bytes.h"

namespace {

TEST(BackgroundTileSet, LayerModeEntriesCarryTheirTiles) {
  // One entry of the tile-set form: 2 tiles of 2 frames, ids 5 6 7 8; a page entry after it.
  std::vector<uint8_t> data(200, 0);
  // The entry starts at 40 and its page entry at 160, so the test fails if the page offset is
  // counted from the entry instead of from the start of the data.
  uint8_t* e = data.data() + 40;
  Le_WriteU32(e + 16, 160);  // page entry
  Le_WriteU32(e + 20, 2);    // format
  Le_WriteU32(e + 24, 16);
  Le_WriteU32(e + 28, 8);
  Le_WriteU32(e + 40, 4);  // tiles per row
  Le_WriteU32(e + 44, 2);  // frames per tile
  Le_WriteU32(e + 48, 2);  // tiles
  int64_t duration = 250000;
  std::memcpy(e + 56, &duration, 8);
  for (uint32_t k = 0; k < 4; k++) Le_WriteU32(e + 64 + 4 * k, 5 + k);
  TPageEntry page = {0, 0, 64, 32, 0, 0, 64, 32, 64, 32, 0};
  std::memcpy(data.data() + 160, &page, sizeof page);
  CBackground b;
  b.LoadFromChunk(e, data.data(), true);
  EXPECT_EQ(b.GetWidth(), 64);
  EXPECT_EQ(b.TileWidth(), 16);
  EXPECT_EQ(b.TileCount(), 2);
  EXPECT_EQ(b.FrameDuration(), 250000);
  // Ids are stored tile by tile with the frames of a tile side by side: tile 1, frame 0 is at 1 *
  // 2 + 0 = 2, the third id, 7. Tile 2 is past the two tiles there are and gives -1.
  EXPECT_EQ(b.TileId(1, 0), 7);
  EXPECT_EQ(b.TileId(1, 1), 8);
  EXPECT_EQ(b.TileId(2, 0), -1);
  CBackground legacy;
  legacy.LoadFromChunk(e, data.data(), false);  // outside layer mode the words are not read
  EXPECT_EQ(legacy.TileCount(), 0);
}

}  // namespace

#include "gamedata/chunk_dispatch.h"
#include "gfx/batch.h"
#include "gfx/transform.h"
#include "world/path_motion.h"
#include "assets/asset_install.h"
#include "assets/font.h"
#include "assets/texture.h"

namespace {

std::vector<uint32_t> g_Uploaded;
// A made-up, non-null handle that marks success. The device functions below do not look behind it.
CD3DTexture* g_Made = reinterpret_cast<CD3DTexture*>(uintptr_t(0x1000));
CD3DTexture* FakeCreate(uint32_t, uint32_t, uint32_t, int32_t, uint32_t*, uint32_t*) { return nullptr; }
// Keeps the pixels for the test to compare and reports the texture at exactly the size asked for.
// Read as a little-endian word, the bytes B, G, R, A make 0xAARRGGBB.
CD3DTexture* FakeFromPixels(const uint8_t* bgra, uint32_t w, uint32_t h, uint32_t* tw, uint32_t* th) {
  g_Uploaded.assign(reinterpret_cast<const uint32_t*>(bgra), reinterpret_cast<const uint32_t*>(bgra) + w * h);
  *tw = w, *th = h;
  return g_Made;
}
CD3DTexture* FakeFromFile(const uint8_t*, uint32_t, uint32_t*, uint32_t*, uint32_t*, uint32_t*) {
  return nullptr;
}
bool FakeUpload(CD3DTexture*, const uint8_t*, uint32_t, uint32_t) { return true; }
bool FakeRelease(CD3DTexture*) { return true; }
void FakeNothing(CD3DTexture*) {}
void FakePriority(CD3DTexture*, uint32_t) {}
void FakeFlushAll(bool) {}
// The entries are matched to the members by position, so their order must follow the declaration
// of TextureDevice.
const TextureDevice kDevice = {FakeCreate,  FakeFromPixels, FakeFromFile, FakeUpload,
                               FakeRelease, FakeNothing,    FakePriority, FakeFlushAll};

TEST(AssetInstall, TexturesReachTheTableInTheRenderersLayout) {
  // Unlike the tests above, this one runs the real plugs over a fake device, which must be in
  // place before the first texture is made.
  Texture_SetDevice(&kDevice);
  GameAssets_Install();
  CBackground b;
  b.CreateFilled(2, 1, 0x0000FF, false);  // red
  EXPECT_GE(b.GetTextureId(), 0);
  // In the colour argument red is the low byte, while in the uploaded pixels it is the third, so
  // 0x0000FF must arrive as 0xFFFF0000.
  EXPECT_EQ(g_Uploaded, (std::vector<uint32_t>{0xFFFF0000u, 0xFFFF0000u}));
  int32_t w = 0, h = 0;
  EXPECT_TRUE(AssetGfx_Get().textureSize(b.GetTextureId(), &w, &h));
  EXPECT_EQ(w, 2);
  // The background outlives the lines below, so its texture is let go now, while the plugs and the
  // device are still there to take it.
  b.Clear();
  AssetGfx_Reset();
  // These settings are global to the test program; putting each back keeps the installed asset
  // layer from showing up in later tests.
  Font_SetSpriteSource(nullptr);
  Path_SetSource(nullptr);
  GameData_ResetRegistrations();
  Texture_SetDevice(nullptr);
}

TEST(AssetInstall, TextTakesTheDrawingDepthAndTheBatchFrame) {
  GameAssets_Install();
  // Glyph quads take their z from the drawing depth (3D mode lets it differ from 0).
  GR_Set3DMode(true);
  GR_SetDepth(250.0f);
  EXPECT_EQ(AssetGfx_Get().depth(), 250.0f);
  // Depth and 3D mode are shared drawing state, so they are put back for later tests.
  GR_SetDepth(0.0f);
  GR_Set3DMode(false);
  // The glyph cache stamps its cells with the batch's frame, so reusing a cell from an earlier
  // frame does not flush the batch.
  EXPECT_EQ(AssetGfx_Get().frameNumber(), int64_t(GR_Batch_FrameNumber()));
  // The comparison above would also hold if both numbers were 0, so this rules that case out.
  EXPECT_NE(AssetGfx_Get().frameNumber(), 0);
  AssetGfx_Reset();
  Font_SetSpriteSource(nullptr);
  Path_SetSource(nullptr);
  GameData_ResetRegistrations();
}

}  // namespace
