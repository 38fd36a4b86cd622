// The builder's BGND, FONT, PATH and EMBI chunks: what it writes passes the loaders' checks and
// loads back; descriptions it cannot write are refused with a reason.
#include <gtest/gtest.h>

#include "gamedata/chunk_dispatch.h"
#include "assets/background.h"
#include "assets/embedded_image.h"
#include "assets/font.h"
#include "assets/path.h"
#include "tests/assets/asset_test_util.h"
#include "tools/gamedata_builder/font_bake.h"
#include "tools/gamedata_builder/gamedata_builder.h"

using namespace assettest;

namespace {

// Builds a small valid game with one background, path, font and embedded image. The loading test
// writes it out and reads each chunk back, while the refusal test spoils one detail of it per
// case. Those cases reach their target through index 0, so each list they touch needs its first
// entry.
GameDescription FullGame() {
  GameDescription g;
  BackgroundDescription b;
  b.name = "wall";
  b.width = 3;
  b.height = 2;
  // The pixel count must match the size given above: 3 * 2 = 6.
  b.pixels.assign(6, 0xFF112233);
  g.backgrounds.push_back(b);
  PathDescription p;
  p.name = "loop";
  p.kind = 1;
  p.closed = true;
  p.precision = 3;
  // Each point is x, y and speed; the 50 of the middle point is read back as its speed after
  // loading.
  p.points = {{0, 0, 100}, {64, 0, 50}, {64, 64, 100}};
  g.paths.push_back(p);
  FontDescription f;
  f.name = "ui";
  f.file = DejaVuPath();
  f.size = 10;
  f.licence = "DejaVu fonts licence (free)";
  g.fonts.push_back(f);
  EmbeddedImageDescription e;
  e.name = "pt_shape_disk";
  e.width = e.height = 1;
  e.pixels = {0xFFFFFFFF};
  g.embeddedImages.push_back(e);
  return g;
}

TEST(BuilderAssets, ChunksPassTheirChecksAndLoad) {
  std::vector<uint8_t> data = BuildGame(FullGame());
  ASSERT_FALSE(data.empty());
  // Registrations are global. Clearing them first means the check runs with just the four loaders
  // registered here, and clearing them again afterwards keeps them out of other tests.
  GameData_ResetRegistrations();
  Background_RegisterLoader();
  Path_RegisterLoader();
  Font_RegisterLoader();
  EmbeddedImage_RegisterLoader();
  GameDataError error;
  EXPECT_TRUE(GameData_Check(data.data(), uint32_t(data.size()), 0, &error)) << error.message;
  GameData_ResetRegistrations();

  uint32_t length = 0;
  uint8_t* body = FindChunk(data, "PATH", &length);
  // The loaders are called directly from here on, each with its chunk's body, its length and the
  // start of the whole file.
  ASSERT_TRUE(body && Path_Load(body, length, data.data()));
  ASSERT_EQ(Path_Find("loop"), 0);
  EXPECT_EQ(Path_Data(0)->GetKind(), 1);
  EXPECT_EQ(Path_Data(0)->GetPrecision(), 3);
  EXPECT_FLOAT_EQ(Path_Data(0)->GetPoint(1).speed, 50);
  // Three points and a return to the first would make 4, so a larger count shows that the curve
  // was filled in with further points.
  EXPECT_GT(Path_Data(0)->GetComputedCount(), 4);
  Path_Clear();

  body = FindChunk(data, "BGND", &length);
  ASSERT_TRUE(body && Background_Load(body, length, data.data()));
  EXPECT_EQ(Background_Data(Background_Find("wall"))->GetHeight(), 2);
  Background_Clear();

  body = FindChunk(data, "FONT", &length);
  ASSERT_TRUE(body && Font_Load(body, length, data.data()));
  CFontKQ* font = Font_Data(Font_Find("ui"));
  ASSERT_NE(font, nullptr);
  // The name comes from the font file's own family, not from the description's name "ui", which is
  // the key used for finding it.
  EXPECT_STREQ(font->GetFontName(), "DejaVu Sans");
  for (uint32_t c : {uint32_t('a'), 0xE7u, 0xC3u, 0xF5u, 0x25AFu})
    EXPECT_EQ(font->GetGlyph(c)->character, c) << c;
  EXPECT_EQ(font->GetGlyph(0x4E8)->character, 0x25AF);  // not baked: the box
  Font_Init();

  body = FindChunk(data, "EMBI", &length);
  ASSERT_TRUE(body && EmbeddedImage_Load(body, length, data.data()));
  EXPECT_NE(EmbeddedImage_Find("pt_shape_disk", 0), nullptr);
  EmbeddedImage_Clear();
}

TEST(BuilderAssets, BadDescriptionsAreRefused) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*change)(GameDescription*);
    const char* message;
  };
  std::vector<Case> cases = {
      {"background without a picture", [](GameDescription* g) { g->backgrounds[0].pixels.clear(); },
       "background wall"},
      {"font file missing", [](GameDescription* g) { g->fonts[0].file = "/no/such/font.ttf"; },
       "cannot read"},
      {"font file not a font", [](GameDescription* g) { g->fonts[0].file = "/etc/hostname"; },
       "not a font file"},
      {"font size zero", [](GameDescription* g) { g->fonts[0].size = 0; }, "size 0"},
      {"characters the font lacks", [](GameDescription* g) { g->fonts[0].characters = "\xEE\x80\x80"; },
       "none of its characters"},
      {"glyph given twice",
       [](GameDescription* g) {
         // Clearing the file name makes the builder use the ready-made sheet. The two glyphs lie
         // side by side inside its 2 x 2 pixels, so the repeated 'a' is what gets refused.
         g->fonts[0].file.clear();
         g->fonts[0].sheet.width = g->fonts[0].sheet.height = 2;
         g->fonts[0].sheet.pixels.assign(4, 0);
         g->fonts[0].sheet.glyphs = {{'a', 0, 0, 1, 1, 1, 0}, {'a', 1, 0, 1, 1, 1, 0}};
       },
       "given twice"},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh game, so one case's damage can't cause the next one's error.
    GameDescription g = FullGame();
    c.change(&g);
    std::vector<uint8_t> data;
    std::string error;
    EXPECT_FALSE(GameDataBuilder_Build(g, {}, &data, &error)) << c.what;
    // Only a part of the message is compared; the full error is printed when it doesn't match.
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
  }
}

TEST(BuilderAssets, BakedGlyphsAreSortedAndInsideTheSheet) {
  std::vector<uint8_t> file;
  {
    FILE* f = std::fopen(DejaVuPath().c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) file.insert(file.end(), buffer, buffer + n);
    std::fclose(f);
  }
  // No characters are listed, so the baker falls back on its own set, which must give more than
  // 100 glyphs.
  FontDescription d;
  d.name = "t";
  d.size = 16;
  FontSheet sheet;
  std::string family, error;
  ASSERT_TRUE(FontBake(file, d, &sheet, &family, &error)) << error;
  ASSERT_GT(sheet.glyphs.size(), 100u);
  for (size_t i = 0; i < sheet.glyphs.size(); i++) {
    const FontGlyphDescription& g = sheet.glyphs[i];
    if (i) {
      // Strictly rising order also rules out duplicates. The first glyph has no predecessor to
      // compare with.
      EXPECT_LT(sheet.glyphs[i - 1].character, g.character);
    }
    EXPECT_GE(g.x, 1);
    // Together with x >= 1 this keeps the sheet's outer columns free: in a sheet 64 wide, a glyph
    // 10 wide may start at 53 at most and then ends in column 62.
    EXPECT_LE(g.x + g.width, sheet.width - 1);
    EXPECT_LE(g.y + g.height, sheet.height - 1);
  }
}

}  // namespace

#include <cstdlib>
#include <fstream>

#include "tools/gamedata_builder/description_json.h"

namespace {

TEST(BuilderAssets, DescriptionFromJson) {
  // Uses the test runner's temporary directory when one is set, otherwise /tmp.
  std::string dir = std::getenv("TEST_TMPDIR") ? std::getenv("TEST_TMPDIR") : "/tmp";
  uint32_t pixel = 0xFF0000FF;
  std::vector<uint8_t> png = EncodePngArgb(&pixel, 1, 1);
  // The stream is a temporary, closed at the end of this statement, so the picture is fully on
  // disk before the description is read.
  std::ofstream(dir + "/wall.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
  std::string font =
      "{\"name\": \"ui\", \"file\": \"" + DejaVuPath() + "\", \"size\": 11, \"licence\": \"fonts/LICENSE\"}";
  // The image name is relative and is looked up in dir, which is passed to the reader below.
  std::string text = "{\"fonts\": [" + font +
                     "], \"backgrounds\": [{\"name\": \"wall\", \"image\": \"wall.png\", \"preload\": true}],"
                     " \"paths\": [{\"name\": \"p\", \"kind\": 1, \"closed\": false, \"points\": [[0, 0, "
                     "100], [5, 6, 50]]}]}";
  GameDescription g;
  std::string manifest, error;
  ASSERT_TRUE(GameDescription_FromJson(text, dir, &g, &manifest, &error)) << error;
  ASSERT_EQ(g.fonts.size(), 1u);
  EXPECT_EQ(g.fonts[0].size, 11);
  EXPECT_EQ(g.fonts[0].file, DejaVuPath());
  ASSERT_EQ(g.backgrounds.size(), 1u);
  EXPECT_TRUE(g.backgrounds[0].preload);
  // Opaque blue would come back as red if the two channels were swapped on the way through the
  // PNG.
  EXPECT_EQ(g.backgrounds[0].pixels, std::vector<uint32_t>{pixel});
  ASSERT_EQ(g.paths.size(), 1u);
  EXPECT_FLOAT_EQ(g.paths[0].points[1][2], 50);

  std::string noLicence = "{\"fonts\": [{\"name\": \"ui\", \"file\": \"" + DejaVuPath() + "\"}]}";
  GameDescription h;
  EXPECT_FALSE(GameDescription_FromJson(noLicence, dir, &h, &manifest, &error));
  // The size is left out of this font as well, yet the error has to name the licence.
  EXPECT_NE(error.find("licence"), std::string::npos) << error;
}

}  // namespace
