// The builder's sprites read back through the loaders: every sprite's size, origin, box, frames
// (crop on the page and the page's pixels) and mask bits equal what the description gave.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "gamedata/game_data.h"
#include "gamedata/le_bytes.h"
#include "gamedata/texture_setup.h"
#include "assets/sprite.h"
#include "assets/texture.h"
#include "tests/assets/sprite_test_game.h"
#include "tools/gamedata_builder/description_json.h"
#include "tools/gamedata_builder/sprite_chunks.h"
#include "tools/gamedata_builder/texture_packer.h"

namespace {

// The page pictures of the built data, decoded, by TXTR index.
std::vector<Picture> Pages(const std::vector<uint8_t>& data) {
  std::vector<Picture> pages;
  // The chunk body begins with the number of pages.
  uint32_t body = SpriteTest_ChunkBody(data, "TXTR"), n = Le_ReadU32(data.data() + body);
  for (uint32_t i = 0; i < n; i++) {
    // The second word of a page's entry is the offset of its PNG from the start of the data. The
    // length is not read, so the decoder gets everything from there to the end; a PNG marks its
    // own end.
    uint32_t image = Le_ReadU32(data.data() + SpriteTest_ListEntry(data, "TXTR", i) + 4);
    Picture p;
    std::string error;
    // This must be an EXPECT, since ASSERT cannot be used in a function that returns a value. A
    // picture is pushed even after a failed decode, which keeps positions in the result equal to
    // TXTR indexes.
    EXPECT_TRUE(Picture_DecodePng(data.data() + image, data.size() - image, &p, &error)) << error;
    pages.push_back(p);
  }
  return pages;
}

TEST(SpriteBuilder, EverySpriteReadsBackAsDescribed) {
  // Solid except for x and y both from 4 to 11, which leaves a border 4 pixels thick round an 8 by
  // 8 hole in a 16 by 16 picture.
  auto ring = [](int32_t x, int32_t y) { return !(x > 3 && x < 12 && y > 3 && y < 12); };
  // The sprites cover different crops: a picture with nothing to trim, a bar that trims to 8 by 1
  // at offset 2,3, a wholly clear frame, a single pixel in the last corner, and a frame too wide
  // for a shared page.
  std::vector<SpriteDescription> sprites = {
      SpriteTest_Sprite("sRing", {SpriteTest_Picture(16, 16, ring)}),
      SpriteTest_Sprite(
          "sSteps",
          {SpriteTest_Picture(13, 7, [](int32_t x, int32_t y) { return x >= 2 && x <= 9 && y == 3; }),
           SpriteTest_Picture(13, 7, [](int32_t, int32_t) { return false; }),
           SpriteTest_Picture(13, 7, [](int32_t x, int32_t y) { return x == 12 && y == 6; })},
          false),
      SpriteTest_Sprite("sBig", {SpriteTest_Picture(1100, 3, [](int32_t x, int32_t) { return x % 7 == 0; })}),
  };
  sprites[0].originX = 8, sprites[0].originY = 8;
  // An index apart from the list position leaves empty slots, so the sprites are later looked up
  // by name and not by their place in the list.
  sprites[1].index = 5;
  sprites[1].bboxMode = 2;
  // The order is left, top, right, bottom with both ends included, as the mask check below reads
  // it: x 1 to 4 and y 2 to 5.
  sprites[1].bbox[0] = 1, sprites[1].bbox[1] = 2, sprites[1].bbox[2] = 4, sprites[1].bbox[3] = 5;
  sprites[2].bboxMode = 1;
  GameDescription g = SpriteTest_Game(sprites);
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(SpriteTest_Build(g, &bytes, &error)) << error;
  std::vector<Picture> pages = Pages(bytes);
  ASSERT_EQ(pages.size(), 2u);  // the 1,100-wide frame needs a page of its own
  // The shared page is cut to the smallest power of two that holds its pictures and their gutters
  // (1 + 17 + 9 + 2 + 2 = 31 wide, 18 high); the large frame's page keeps its own size.
  EXPECT_EQ(pages[0].width, 32);
  EXPECT_EQ(pages[0].height, 32);
  EXPECT_EQ(pages[1].width, 1100);
  EXPECT_EQ(pages[1].height, 1024);
  ASSERT_TRUE(SpriteTest_Load(&bytes, &error)) << error;
  // The count runs to the highest index, so three sprites with one at index 5 give 6.
  EXPECT_EQ(Sprite_Number(), 6);

  for (const SpriteDescription& d : g.sprites) {
    int32_t index = Sprite_Find(d.name.c_str());
    SCOPED_TRACE(d.name);
    CSprite* s = Sprite_Data(index);
    ASSERT_NE(s, nullptr);
    int32_t w = d.frames[0].width, h = d.frames[0].height;
    EXPECT_EQ(s->width, w);
    EXPECT_EQ(s->height, h);
    EXPECT_EQ(s->xorigin, d.originX);
    EXPECT_EQ(s->yorigin, d.originY);
    EXPECT_EQ(s->precise, d.precise);
    int32_t box[4];
    // The expected box comes from the builder's own function, so the comparison covers how it is
    // written and read back.
    SpriteChunk_BBox(d, w, h, box);
    EXPECT_EQ(std::vector<int32_t>(s->bbox, s->bbox + 4), std::vector<int32_t>(box, box + 4));
    ASSERT_EQ(s->frameCount, int32_t(d.frames.size()));
    // Each frame, put back together from its page, is the picture it was made from.
    for (int32_t f = 0; f < s->frameCount; f++) {
      const TPageEntry* e = s->FrameEntry(f);
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->originalWidth, w);
      EXPECT_EQ(e->originalHeight, h);
      // The frame is drawn at the size it has on the page, without scaling.
      EXPECT_EQ(e->width, e->cropWidth);
      int32_t page = -1;
      // An entry holds a texture id, while the decoded pictures go by page number. The id map is
      // indexed by page, so searching it for the id gives the number; -1 remains if no page has
      // it.
      for (int32_t p = 0; p < int32_t(g_TextureIdMap.size()); p++)
        if (e->texture == g_TextureIdMap[size_t(p)]) page = p;
      ASSERT_GE(page, 0);
      // Starts fully clear, and the crop is copied in at its offset. The comparison with the whole
      // source frame therefore also fails if trimming cut away a pixel that was not zero.
      std::vector<uint32_t> rebuilt(size_t(w) * size_t(h), 0);
      for (int32_t y = 0; y < e->cropHeight; y++)
        for (int32_t x = 0; x < e->cropWidth; x++)
          rebuilt[size_t(e->yOffset + y) * size_t(w) + size_t(e->xOffset + x)] =
              pages[size_t(page)]
                  .pixels[size_t(e->y + y) * size_t(pages[size_t(page)].width) + size_t(e->x + x)];
      EXPECT_EQ(rebuilt, d.frames[size_t(f)].pixels) << "frame " << f;
      // A frame on a shared page has clear texels all round, inside the page (its first row and
      // column too): filtering reads them past the frame's edges, clamped or wrapped.
      if (e->cropWidth + 2 > TexturePacker::kPageSize) continue;
      const Picture& on = pages[size_t(page)];
      // The column at x + cropWidth and the row at y + cropHeight are the gutter itself, so they
      // must still lie inside the page. As an ASSERT this also keeps the reads in the loop below
      // within the picture.
      ASSERT_TRUE(e->x >= 1 && e->y >= 1 && e->x + e->cropWidth < on.width &&
                  e->y + e->cropHeight < on.height)
          << "frame " << f << " at " << e->x << "," << e->y;
      // Walks the frame's rectangle grown by one pixel on each side, and tests just the rim.
      for (int32_t y = e->y - 1; y <= e->y + e->cropHeight; y++)
        for (int32_t x = e->x - 1; x <= e->x + e->cropWidth; x++)
          if (y < e->y || y == e->y + e->cropHeight || x < e->x || x == e->x + e->cropWidth) {
            // Only the top byte, the alpha, has to be zero.
            EXPECT_EQ(on.pixels[size_t(y) * size_t(on.width) + size_t(x)] >> 24, 0u)
                << "frame " << f << ": " << x << "," << y;
          }
    }
    // One mask: the solid pixels of every frame, or the filled box.
    s->UnpackMasks();
    ASSERT_TRUE(s->masksUnpacked);
    ASSERT_EQ(s->masks.size(), 1u);
    for (int32_t y = 0; y < h; y++)
      for (int32_t x = 0; x < w; x++) {
        // A precise sprite's single mask is the union of its frames: a pixel solid in any one of
        // them counts. For sSteps, built without precision, the pixels inside the box are expected
        // instead, whatever the frames show.
        bool want = false;
        if (d.precise) {
          for (const Picture& p : d.frames)
            want = want || (p.pixels[size_t(y) * size_t(w) + size_t(x)] >> 24) != 0;
        } else {
          want = x >= box[0] && x <= box[2] && y >= box[1] && y <= box[3];
        }
        ASSERT_EQ(s->masks[0][size_t(y) * size_t(w) + size_t(x)], want ? 1 : 0) << x << "," << y;
      }
  }
  // The sprites, textures and game data are global and there is no fixture to clear them, so the
  // test does it before another one loads its own game.
  Sprite_Clear();
  Texture_FreeAll();
  GameData_Free();
}

// Pictures of a texture group share pages with no other group's: the common pages hold those
// without one, and groups come in the order of their first picture.
TEST(SpriteBuilder, TextureGroupsKeepToPagesOfTheirOwn) {
  auto solid = [](int32_t, int32_t) { return true; };
  struct Case {
    const char* name;
    const char* group;
    int32_t frames;
    int32_t page;  // the page its frames lie on
  };
  // Pages are numbered by the first picture of each group: title comes first, then the ungrouped
  // sLoose, then player. sButton and sOther come later in the list but go back to pages 0 and 1,
  // so a builder that merely opened a new page at each change of group would fail.
  const Case cases[] = {
      {"sTitle", "title", 2, 0},  {"sLoose", "", 1, 1}, {"sWalk", "player", 3, 2},
      {"sButton", "title", 1, 0}, {"sOther", "", 2, 1},
  };
  std::vector<SpriteDescription> sprites;
  for (const Case& c : cases) {
    std::vector<Picture> frames;
    // All frames are small and alike, so it is the group and not lack of room that decides the
    // page.
    for (int32_t f = 0; f < c.frames; f++) frames.push_back(SpriteTest_Picture(20, 10, solid));
    sprites.push_back(SpriteTest_Sprite(c.name, frames, false));
    sprites.back().textureGroup = c.group;
  }
  GameDescription g = SpriteTest_Game(sprites);
  std::vector<uint8_t> bytes, again;
  std::string error;
  ASSERT_TRUE(SpriteTest_Build(g, &bytes, &error)) << error;
  ASSERT_TRUE(SpriteTest_Build(g, &again, &error)) << error;
  // Building the same description twice must give the same bytes, so nothing in the output may
  // depend on addresses or on an unordered walk.
  EXPECT_EQ(bytes, again);
  EXPECT_EQ(Pages(bytes).size(), 3u);
  ASSERT_TRUE(SpriteTest_Load(&bytes, &error)) << error;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CSprite* s = Sprite_Data(Sprite_Find(c.name));
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->frameCount, c.frames);
    for (int32_t f = 0; f < s->frameCount; f++) {
      const TPageEntry* e = s->FrameEntry(f);
      ASSERT_NE(e, nullptr);
      // Guards the index into the map on the next line.
      ASSERT_GT(g_TextureIdMap.size(), size_t(c.page));
      EXPECT_EQ(e->texture, g_TextureIdMap[size_t(c.page)]) << "frame " << f;
    }
  }
  Sprite_Clear();
  Texture_FreeAll();
  GameData_Free();
}

// A group's page size bounds its pages, so a room showing an animation's first frame decodes a small
// page rather than one of many frames; a picture larger than that size gets a page of its own size.
// Every frame still reads back as drawn.
TEST(SpriteBuilder, AGroupsPageSizeBoundsItsPages) {
  struct Case {
    const char* what;
    // A pageSize of 0 leaves the group at the usual size.
    int32_t pageSize, frames, width, height;
    std::vector<std::pair<int32_t, int32_t>> pages;  // width and height of each page
  };
  // Each frame takes its size plus one gutter pixel, after a first gutter of one. Three 20 by 10
  // frames in a row need 1 + 3 * 21 = 64 by 1 + 11 = 12, cut to 64 by 16. On a 32 page two side by
  // side would need 43, so they stack to 1 + 2 * 11 = 23, giving 32 by 32, and the third is left
  // alone on 32 by 16. Two 10 wide frames need 23, too much for 16. A 20 wide frame exceeds 16 and
  // sets its page's width, while the height stays 16.
  const Case cases[] = {
      {"the usual size: one page, cut to fit", 0, 3, 20, 10, {{64, 16}}},
      {"two frames a page", 32, 3, 20, 10, {{32, 32}, {32, 16}}},
      {"one frame a page", 16, 2, 10, 10, {{16, 16}, {16, 16}}},
      {"larger than a page: its own size", 16, 2, 20, 10, {{20, 16}, {20, 16}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Picture> frames;
    // The stripes shift with f, so the frames differ and a mix-up between them shows. Each row and
    // column holds a solid pixel, so trimming cannot shrink a frame and upset the page sizes in
    // the table.
    for (int32_t f = 0; f < c.frames; f++)
      frames.push_back(
          SpriteTest_Picture(c.width, c.height, [f](int32_t x, int32_t y) { return (x + y + f) % 3 != 0; }));
    std::vector<SpriteDescription> sprites = {SpriteTest_Sprite("sAnim", frames, false)};
    sprites[0].textureGroup = "anim";
    sprites[0].texturePageSize = c.pageSize;
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(SpriteTest_Build(SpriteTest_Game(sprites), &bytes, &error)) << error;
    std::vector<Picture> pages = Pages(bytes);
    ASSERT_EQ(pages.size(), c.pages.size());
    for (size_t i = 0; i < pages.size(); i++) {
      EXPECT_EQ(pages[i].width, c.pages[i].first) << "page " << i;
      EXPECT_EQ(pages[i].height, c.pages[i].second) << "page " << i;
    }
    ASSERT_TRUE(SpriteTest_Load(&bytes, &error)) << error;
    CSprite* s = Sprite_Data(Sprite_Find("sAnim"));
    ASSERT_NE(s, nullptr);
    for (int32_t f = 0; f < c.frames; f++) {
      const TPageEntry* e = s->FrameEntry(f);
      ASSERT_NE(e, nullptr);
      // The position of the texture id in the map is the page number, used to pick the decoded
      // picture.
      auto page = std::find(g_TextureIdMap.begin(), g_TextureIdMap.end(), e->texture);
      ASSERT_NE(page, g_TextureIdMap.end());
      const Picture& on = pages[size_t(page - g_TextureIdMap.begin())];
      // Compares the rectangle on the page with the same rectangle of the source frame, which
      // begins at the entry's offset.
      for (int32_t y = 0; y < e->height; y++)
        for (int32_t x = 0; x < e->width; x++)
          ASSERT_EQ(
              on.pixels[size_t(e->y + y) * size_t(on.width) + size_t(e->x + x)],
              frames[size_t(f)].pixels[size_t(e->yOffset + y) * size_t(c.width) + size_t(e->xOffset + x)])
              << "frame " << f << " at " << x << ", " << y;
    }
    Sprite_Clear();
    Texture_FreeAll();
    GameData_Free();
  }
}

TEST(SpriteBuilder, BadDescriptionsAreRefused) {
  // Each case breaks one rule, and message is a part of the expected error. In the first, the
  // pixel counts, 4 and 6, fit their own sizes, so only the difference between the frames is at
  // fault.
  struct Case {
    const char* what;
    std::vector<SpriteDescription> sprites;
    const char* message;
  } cases[] = {
      {"two sizes",
       {SpriteTest_Sprite(
           "s", {Picture{2, 2, std::vector<uint32_t>(4)}, Picture{3, 2, std::vector<uint32_t>(6)}})},
       "frames must all be of one size"},
      {"one index twice", {SpriteTest_Sprite("a", {}), SpriteTest_Sprite("b", {})}, "is used twice"},
      {"one name twice", {SpriteTest_Sprite("a", {}), SpriteTest_Sprite("a", {})}, "the name is used twice"},
  };
  // The first sprite already takes index 0 by its place in the list, so asking for 0 here makes
  // the two clash.
  cases[1].sprites[1].index = 0;
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes;
    // Fresh for each case, so an earlier message cannot satisfy the search.
    std::string error;
    EXPECT_FALSE(SpriteTest_Build(SpriteTest_Game(c.sprites), &bytes, &error)) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
  }
}

TEST(SpriteBuilder, DescriptionNamesPngFrames) {
  // Solid at 0,0, 1,1 and 2,2 only, so swapped axes or a wrong row length would show when the
  // pixels are compared.
  Picture p = SpriteTest_Picture(5, 3, [](int32_t x, int32_t y) { return x == y; });
  std::vector<uint8_t> png;
  std::string error;
  ASSERT_TRUE(Picture_EncodePng(p, &png, &error)) << error;
  // TEST_TMPDIR must be set by whatever runs the test, since a string cannot be made from a null
  // pointer.
  std::string dir = std::string(std::getenv("TEST_TMPDIR"));
  FILE* f = std::fopen((dir + "/frame.png").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(png.data(), 1, png.size(), f);
  // Closing writes out the buffered bytes, which must be on disk before the description below
  // opens the file.
  std::fclose(f);
  GameDescription g;
  std::string manifest;
  // Frame names are taken relative to dir. Naming one file twice must give two frames, not one
  // shared entry.
  ASSERT_TRUE(GameDescription_FromJson(
      R"({"sprites": [{"name": "sDiag", "index": 3, "frames": ["frame.png", "frame.png"], "origin_x": 2,
          "bbox_mode": 2, "bbox": [0, 0, 4, 2], "precise": true}]})",
      dir, &g, &manifest, &error))
      << error;
  ASSERT_EQ(g.sprites.size(), 1u);
  EXPECT_EQ(g.sprites[0].index, 3);
  EXPECT_EQ(g.sprites[0].originX, 2);
  EXPECT_EQ(g.sprites[0].bbox[2], 4);
  ASSERT_EQ(g.sprites[0].frames.size(), 2u);
  EXPECT_EQ(g.sprites[0].frames[1].pixels, p.pixels);
  EXPECT_FALSE(GameDescription_FromJson(R"({"sprites": [{"name": "s", "frames": ["missing.png"]}]})", dir, &g,
                                        &manifest, &error));
  EXPECT_NE(error.find("cannot read missing.png"), std::string::npos) << error;
  // 24 lies in the range but is no power of two, 8 and 2048 are powers of two just outside it, and
  // -16 has the wrong sign.
  for (const char* size : {"24", "8", "2048", "-16"}) {
    EXPECT_FALSE(GameDescription_FromJson(
        std::string(R"({"sprites": [{"name": "s", "frames": ["frame.png"], "texture_page_size": )") + size +
            "}]}",
        dir, &g, &manifest, &error))
        << size;
    EXPECT_NE(error.find("texture_page_size should be a power of two from 16 to 1024"), std::string::npos)
        << size << ": " << error;
  }
}

}  // namespace
