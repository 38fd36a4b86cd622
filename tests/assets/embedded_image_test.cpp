// Embedded images: the EMBI table and its look-ups.
#include "assets/embedded_image.h"

#include <gtest/gtest.h>

#include "gamedata/le_bytes.h"
#include "tests/assets/asset_test_util.h"
#include "tools/gamedata_builder/game_description.h"

using namespace assettest;

namespace {

// Makes a game whose images are 2 x 2 and opaque white, kept in the order of the names. The
// look-up checks depend on that order, and the pixel count must stay width times height.
std::vector<uint8_t> Built(std::initializer_list<const char*> names) {
  GameDescription g;
  for (const char* n : names) {
    EmbeddedImageDescription e;
    e.name = n;
    e.width = e.height = 2;
    e.pixels.assign(4, 0xFFFFFFFF);
    g.embeddedImages.push_back(e);
  }
  return BuildGame(g);
}

TEST(EmbeddedImage, LookUps) {
  std::vector<uint8_t> data = Built({"pt_shape_star", "pt_shape_starburst"});
  uint32_t length = 0;
  uint8_t* body = FindChunk(data, "EMBI", &length);
  ASSERT_NE(body, nullptr);
  ASSERT_TRUE(EmbeddedImage_Load(body, length, data.data()));
  EXPECT_EQ(EmbeddedImage_Count(), 2);
  const EmbeddedImage* star = EmbeddedImage_Find("pt_shape_star", 1);
  ASSERT_NE(star, nullptr);
  EXPECT_STREQ(star->name, "pt_shape_star");
  EXPECT_NE(star->entry, nullptr);
  // With 1 as the second argument a name only has to contain the text: "burst" is found inside the
  // second name, and an empty text is contained in the first.
  EXPECT_STREQ(EmbeddedImage_Find("burst", 1)->name, "pt_shape_starburst");
  EXPECT_STREQ(EmbeddedImage_Find("", 1)->name, "pt_shape_star");
  // With 0 the whole name must match, case included.
  EXPECT_EQ(EmbeddedImage_Find("PT_SHAPE_STAR", 0), nullptr);
  EXPECT_EQ(EmbeddedImage_Find("pt_shape_sta", 0), nullptr);
  EXPECT_EQ(EmbeddedImage_Find(nullptr, 1), nullptr);

  std::vector<uint8_t> reversed = Built({"pt_shape_starburst", "pt_shape_star"});
  body = FindChunk(reversed, "EMBI", &length);
  ASSERT_TRUE(EmbeddedImage_Load(body, length, reversed.data()));
  // A partial search takes the first hit in table order, even if an exact match follows. An exact
  // search passes over the longer name.
  EXPECT_STREQ(EmbeddedImage_Find("pt_shape_star", 1)->name, "pt_shape_starburst");
  EXPECT_STREQ(EmbeddedImage_Find("pt_shape_star", 0)->name, "pt_shape_star");

  // Version 2 loads nothing and keeps the table; an entry offset of 0 is found with a null entry.
  Le_WriteU32(body + 12, 0);
  Le_WriteU32(body, 2);
  EXPECT_FALSE(EmbeddedImage_Load(body, length, reversed.data()));
  EXPECT_EQ(EmbeddedImage_Count(), 2);
  Le_WriteU32(body, 1);
  ASSERT_TRUE(EmbeddedImage_Load(body, length, reversed.data()));
  EXPECT_EQ(EmbeddedImage_Find("pt_shape_starburst", 0)->entry, nullptr);
  // The word after the version is the image count. A load with 0 images succeeds and replaces the
  // table, unlike the refused version above, which left 2 entries in place.
  Le_WriteU32(body + 4, 0);
  ASSERT_TRUE(EmbeddedImage_Load(body, length, reversed.data()));
  EXPECT_EQ(EmbeddedImage_Find("pt_shape_star", 1), nullptr);
  EmbeddedImage_Clear();
}

TEST(EmbeddedImage, NoChunkWithoutImages) {
  // The builder leaves the chunk out rather than writing an empty one.
  std::vector<uint8_t> data = Built({});
  uint32_t length = 0;
  EXPECT_EQ(FindChunk(data, "EMBI", &length), nullptr);
}

}  // namespace
