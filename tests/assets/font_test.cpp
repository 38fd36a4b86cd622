// Fonts from the game data (built here with the builder), glyph search with its fallback,
// measuring, the line drawing forms, sprite fonts and the debug font.
#include "assets/font.h"

#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "gamedata/chunk_dispatch.h"
#include "gamedata/le_bytes.h"
#include "tests/assets/asset_test_util.h"
#include "tools/gamedata_builder/game_description.h"

using namespace assettest;

namespace {

// A 16 x 8 sheet with three solid 3 x 5 boxes: A at 1, B at 5, U+25AF at 9.
FontDescription SheetFont(const std::string& name, bool withBox) {
  FontDescription f;
  f.name = name;
  f.faceName = "Hand";
  f.size = 9;
  f.sheet.width = 16;
  f.sheet.height = 8;
  f.sheet.pixels.assign(16 * 8, 0x00FFFFFF);
  auto box = [&](int x) {
    for (int y = 1; y < 6; y++)
      for (int i = 0; i < 3; i++) f.sheet.pixels[size_t(y * 16 + x + i)] = 0xFFFFFFFF;
  };
  box(1);
  box(5);
  f.sheet.glyphs.push_back({'B', 5, 1, 3, 5, 5, 1});
  f.sheet.glyphs.push_back({'A', 1, 1, 3, 5, 4, 0});
  if (withBox) {
    box(9);
    f.sheet.glyphs.push_back({0x25AF, 9, 1, 3, 5, 6, 0});
  }
  return f;
}

class FontTable : public ::testing::Test {
 protected:
  void SetUp() override {
    GameDescription g;
    g.fonts.push_back(SheetFont("Sheet", true));
    g.fonts.push_back(SheetFont("NoBox", false));
    g.fonts.push_back(SheetFont("Sheet", true));  // a second font of the same name
    FontDescription dv;
    dv.name = "Body";
    dv.file = DejaVuPath();
    dv.size = 12;
    g.fonts.push_back(dv);
    g.fontCodeTable.resize(256);
    for (int i = 0; i < 256; i++) g.fontCodeTable[size_t(i)] = uint16_t(i < 128 ? i : 63);
    g.fontCodeTable[200] = 0xE3;
    data = BuildGame(g);
    LoadPages(gfx, data);
    uint32_t length = 0;
    uint8_t* body = FindChunk(data, "FONT", &length);
    ASSERT_NE(body, nullptr);
    // The second slot is emptied by hand: an entry offset of 0.
    Le_WriteU32(body + 8, 0);
    Font_Load(body, length, data.data());
  }
  void TearDown() override { Font_Init(); }

  std::vector<uint8_t> data;
  FakeGfx gfx;
};

TEST_F(FontTable, LoadsEntriesNamesAndTheCodeTable) {
  EXPECT_EQ(Font_Number(), 4);
  EXPECT_TRUE(Font_Exists(0));
  EXPECT_FALSE(Font_Exists(1));
  EXPECT_STREQ(Font_GetName(1), "<undefined>");
  EXPECT_STREQ(Font_GetName(9), "<undefined>");
  EXPECT_EQ(Font_Find("Sheet"), 0);
  EXPECT_EQ(Font_Find("NoBox"), -1);
  EXPECT_EQ(Font_Find("Body"), 3);
  EXPECT_EQ(Font_CodeTableEntry(200), 0xE3);
  EXPECT_EQ(Font_CodeTableEntry(65), 65);
  CFontKQ* f = Font_Data(0);
  ASSERT_NE(f, nullptr);
  EXPECT_STREQ(f->GetFontName(), "Hand");
  EXPECT_EQ(f->GetSize(), 9);
  EXPECT_EQ(f->GetFirst(), 'A');
  EXPECT_EQ(f->GetLast(), 0x25AF);
  EXPECT_EQ(f->GetAntiAlias(), 1);
  EXPECT_EQ(f->GetGlyphCount(), 3);
  EXPECT_EQ(f->GetLineHeight(), 5);
  EXPECT_EQ(f->GetImageWidth(), 16);
  CFontKQ* body = Font_Data(3);
  ASSERT_NE(body, nullptr);
  EXPECT_STREQ(body->GetFontName(), "DejaVu Sans");
  EXPECT_GT(body->GetGlyphCount(), 95);
  EXPECT_NE(body->GetGlyph(0xE3), nullptr);  // ã
}

TEST_F(FontTable, FontsWithoutAnAlphaImageGetNoTextureAtStartUp) {
  size_t before = gfx.textures.size();
  Font_InitTextures();
  EXPECT_EQ(gfx.textures.size(), before);
  EXPECT_EQ(Font_Data(0)->GetTextureId(), -1);
}

TEST_F(FontTable, GlyphSearchFallsBackToTheBox) {
  CFontKQ* f = Font_Data(0);
  struct Case {
    uint32_t character;
    int expected;  // the glyph's character, 0 for none
  };
  for (Case c : {Case{'A', 'A'}, Case{'B', 'B'}, Case{'Z', 0x25AF}, Case{0x25AF, 0x25AF}, Case{0, 0x25AF}}) {
    const FontGlyph* g = f->GetGlyph(c.character);
    ASSERT_NE(g, nullptr) << c.character;
    EXPECT_EQ(g->character, c.expected) << c.character;
  }
  // Without the box a missing character has no glyph and measures 0.
  Font_Delete(0);
  EXPECT_FALSE(Font_Exists(0));
  EXPECT_FALSE(Font_Delete(0));
}

TEST_F(FontTable, TextWidth) {
  CFontKQ* f = Font_Data(0);
  struct Case {
    const char* text;
    int width;
  };
  for (Case c : {Case{"", 0}, Case{"A", 4}, Case{"AB", 9}, Case{"AZ", 10}, Case{"BBB", 15}})
    EXPECT_EQ(f->TextWidth(Utf16(c.text).data()), c.width) << c.text;
  EXPECT_EQ(f->TextWidth(nullptr), 0);
  EXPECT_EQ(f->TextHeight(Utf16("anything").data()), 5);
}

TEST_F(FontTable, DrawWritesOneQuadPerGlyph) {
  CFontKQ* f = Font_Data(0);
  f->Draw(10, 20, Utf16("AB").data(), 0x0000FF, 0.5f);
  ASSERT_EQ(gfx.vertices.size(), 12u);
  const AssetVertexPCT* v = gfx.vertices.data();
  // A: pen 10, offset 0, 3 x 5; B: pen 14, offset 1.
  EXPECT_FLOAT_EQ(v[0].x, 10);
  EXPECT_FLOAT_EQ(v[0].y, 20);
  EXPECT_FLOAT_EQ(v[2].x, 13);
  EXPECT_FLOAT_EQ(v[2].y, 25);
  EXPECT_FLOAT_EQ(v[6].x, 15);
  EXPECT_EQ(v[0].colour, 0x7FFF0000u);
  // Order: top-left, top-right, bottom-right, bottom-right, bottom-left, top-left.
  EXPECT_FLOAT_EQ(v[1].x, v[2].x);
  EXPECT_FLOAT_EQ(v[1].y, v[0].y);
  EXPECT_FLOAT_EQ(v[4].x, v[0].x);
  EXPECT_FLOAT_EQ(v[5].x, v[0].x);
  EXPECT_FLOAT_EQ(v[5].y, v[0].y);
  // Texture coordinates cover the glyph's box on the page.
  const auto& page = gfx.textures.begin()->second;
  float u0 = v[0].u * page.width, u1 = v[2].u * page.width;
  EXPECT_FLOAT_EQ(u1 - u0, 3);
}

TEST_F(FontTable, ColoursRunAcrossTheLine) {
  Font_Data(0)->DrawColour(0, 0, Utf16("AB").data(), 0x000000, 0xFFFFFF, 0xFFFFFF, 0x000000, 1);
  ASSERT_EQ(gfx.vertices.size(), 12u);
  const AssetVertexPCT* v = gfx.vertices.data();
  // A covers 0 .. 4/9 of the line's advance, B 4/9 .. 1.
  EXPECT_EQ(v[0].colour, 0xFF000000u);
  EXPECT_EQ(v[1].colour, 0xFF717171u);
  EXPECT_EQ(v[6].colour, 0xFF717171u);
  EXPECT_EQ(v[7].colour, 0xFFFFFFFFu);
  EXPECT_FLOAT_EQ(v[6].x, 5);  // B: pen 4, offset 1
}

TEST_F(FontTable, DrawStopsWhenTheBatchIsFull) {
  gfx.vertexBudget = 6;
  Font_Data(0)->Draw(0, 0, Utf16("ABAB").data(), 0xFFFFFF, 1);
  EXPECT_EQ(gfx.vertices.size(), 6u);
}

TEST_F(FontTable, RotationStartsAtAThousandthOfADegree) {
  CFontKQ* f = Font_Data(0);
  f->DrawTransformed(0, 0, Utf16("A").data(), 1, 1, 0.0009f, 0xFFFFFF, 1);
  EXPECT_FLOAT_EQ(gfx.vertices[1].y, 0.0f);
  gfx.vertices.clear();
  f->DrawTransformed(0, 0, Utf16("A").data(), 1, 1, 90.0f, 0xFFFFFF, 1);
  // Rotated a quarter turn counter-clockwise on screen: the top edge runs upwards.
  EXPECT_NEAR(gfx.vertices[1].x, 0.0f, 1e-4);
  EXPECT_NEAR(gfx.vertices[1].y, -3.0f, 1e-4);
}

TEST_F(FontTable, GoldenLineInABuiltFont) {
  CFontKQ* f = Font_Data(3);
  f->Draw(4, 2, Utf16("Olá, pão! ▯").data(), 0xFFFFFF, 1);
  std::vector<uint32_t> canvas = gfx.Render(120, 24, 0xFF202040);
  EXPECT_EQ(MatchGolden(canvas, 120, 24, "font_built_line"), "");
}

TEST(FontCheck, DamagedChunksAreRefused) {
  GameDescription g;
  g.fonts.push_back(SheetFont("Sheet", true));
  std::vector<uint8_t> good = BuildGame(g);
  uint32_t length = 0;
  uint8_t* body = FindChunk(good, "FONT", &length);
  ASSERT_NE(body, nullptr);
  uint32_t bodyAt = uint32_t(body - good.data());
  uint32_t entry = Le_ReadU32(body + 4);
  uint32_t firstGlyph = Le_ReadU32(good.data() + entry + 44);
  struct Case {
    const char* what;
    uint32_t at;  // offset in the container
    uint32_t value;
  };
  std::vector<Case> cases = {
      {"entry past the code table", bodyAt + 4, bodyAt + length - 20},
      {"glyph count too large", entry + 40, 100000},
      {"glyph outside the chunk", entry + 44, uint32_t(good.size() + 10)},
      {"glyphs out of order", firstGlyph, 0xFFFF},
      {"page entry outside the data", entry + 28, uint32_t(good.size())},
      {"font count too large", bodyAt, 1000000},
  };
  GameData_ResetRegistrations();
  Font_RegisterLoader();
  GameDataError error;
  EXPECT_TRUE(GameData_Check(good.data(), uint32_t(good.size()), 0, &error)) << error.message;
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = good;
    Le_WriteU32(&bad[c.at], c.value);
    EXPECT_FALSE(GameData_Check(bad.data(), uint32_t(bad.size()), 0, &error)) << c.what;
  }
  GameData_ResetRegistrations();
}

TEST(FontCheck, ChunkWithoutFontsNeedsNoCodeTable) {
  uint8_t body[4] = {0, 0, 0, 0};
  EXPECT_TRUE(Font_Load(body, 4, body));
  EXPECT_EQ(Font_Number(), 0);
  EXPECT_EQ(Font_CodeTableEntry(200), 200);
  Font_Init();
}

// Sprite fonts over a stand-in sprite of 5 frames, 10 x 12, each frame's solid part 2..7.
// Sprite 5 has as many frames as a frame index can count (as a skeleton sprite has).
bool Exists(int32_t s) { return s == 3 || s == 5; }
int32_t Frames(int32_t s) { return s == 5 ? INT32_MAX : 5; }
void Size(int32_t, int32_t* w, int32_t* h) { *w = 10, *h = 12; }
void Extent(int32_t, int32_t frame, int32_t* l, int32_t* r) { *l = 2, *r = 7 + (frame == 1 ? 2 : 0); }
std::vector<int32_t> g_DrawnFrames;
void DrawFrame(int32_t, int32_t frame, float, float, float, float, float, uint32_t, float) {
  g_DrawnFrames.push_back(frame);
}
const FontSpriteSource kSprites = {Exists, Frames, Size, Extent, DrawFrame, nullptr};

class SpriteFonts : public ::testing::Test {
 protected:
  void SetUp() override { Font_SetSpriteSource(&kSprites); }
  void TearDown() override {
    Font_SetSpriteSource(nullptr);
    Font_Init();
  }
};

std::string Chars(CFontKQ* f) {
  std::string s;
  for (int i = 0; i < f->GetGlyphCount(); i++) s += char(f->GetGlyphAt(i)->character);
  return s;
}

TEST_F(SpriteFonts, GlyphsPerFrameAndTheAppendedSpace) {
  CFontKQ abc(3, "CAB", true, 1);
  EXPECT_EQ(Chars(&abc), " ABC");
  EXPECT_EQ(abc.GetGlyph(' ')->shift, 8);  // the largest: frame 1 is 7 wide + 1
  EXPECT_EQ(abc.GetGlyph('C')->width, 0);  // frame index
  EXPECT_EQ(abc.GetGlyph('A')->width, 1);
  EXPECT_EQ(abc.GetGlyph('A')->offset, -2);
  EXPECT_EQ(abc.GetLineHeight(), 12);
  EXPECT_EQ(abc.GetFirst(), ' ');
  EXPECT_EQ(abc.GetLast(), ' ' + 4);
  CFontKQ seven(3, "ABCDEFG", false, 2);
  EXPECT_EQ(Chars(&seven), " ABCDE");
  for (int i = 1; i < seven.GetGlyphCount(); i++) {
    EXPECT_EQ(seven.GetGlyphAt(i)->shift, 12);
    EXPECT_EQ(seven.GetGlyphAt(i)->offset, 0);
  }
  CFontKQ none(4, "AB", true, 0);
  EXPECT_EQ(none.GetGlyphCount(), 0);
  EXPECT_EQ(none.TextWidth(Utf16("AB").data()), 0);
}

TEST_F(SpriteFonts, SpacesOnlyAdvance) {
  g_DrawnFrames.clear();
  CFontKQ f(3, "A B", false, 0);
  f.Draw(0, 0, Utf16("A BA").data(), 0xFFFFFF, 1);
  EXPECT_EQ(g_DrawnFrames, (std::vector<int32_t>{0, 2, 0}));
}

// Frame i always belongs to code first + i: a code that makes no character (0, a position outside the
// code table, a negative code) leaves its frame unused instead of handing it to the next code.
TEST_F(SpriteFonts, EachFrameKeepsTheCodeItsPositionGives) {
  using Glyphs = std::vector<std::pair<int, int>>;  // (character, frame), the space left out
  auto glyphs = [](int32_t font) {
    Glyphs got;
    CFontKQ* f = Font_Data(font);
    for (int k = 0; f && k < f->GetGlyphCount(); k++)
      if (f->GetGlyphAt(k)->character != ' ')
        got.push_back({f->GetGlyphAt(k)->character, f->GetGlyphAt(k)->width});
    return got;
  };
  struct Case {
    bool replace;
    int32_t sprite, first;
    Glyphs want;
  };
  // Without a FONT chunk the code table maps every code to itself.
  const Case cases[] = {
      {false, 3, 65, {{65, 0}, {66, 1}, {67, 2}, {68, 3}, {69, 4}}},
      {false, 3, 0, {{1, 1}, {2, 2}, {3, 3}, {4, 4}}},
      {false, 3, -2, {{1, 3}, {2, 4}}},
      {false, 3, 254, {{254, 0}, {255, 1}}},
      {false, 5, 253, {{253, 0}, {254, 1}, {255, 2}}},
      {false, 5, INT32_MIN, {}},
      {true, 3, 0, {{1, 1}, {2, 2}, {3, 3}, {4, 4}}},
      {true, 3, -3, {{1, 4}}},
      {true, 5, 65533, {{65533, 0}, {65534, 1}, {65535, 2}}},  // a glyph record holds 16 bits
      {true, 5, INT32_MAX, {}},
  };
  int32_t slot = Font_AddSpriteExt(3, "A", false, 0);
  for (const Case& c : cases) {
    int32_t font = slot;
    if (c.replace)
      ASSERT_TRUE(Font_ReplaceSprite(slot, c.sprite, c.first, false, 0));
    else
      font = Font_AddSprite(c.sprite, c.first, false, 0);
    ASSERT_TRUE(Font_Exists(font));
    EXPECT_EQ(glyphs(font), c.want) << (c.replace ? "replace " : "add ") << c.first;
    EXPECT_EQ(Font_Data(font)->GetGlyph(' ')->shift, c.want.empty() ? -999 : 10);  // the appended space
  }
}

TEST_F(SpriteFonts, AddingAndReplacingByText) {
  EXPECT_FALSE(Font_ReplaceSpriteExt(99, 3, "A", false, 0));
  int32_t added = Font_AddSpriteExt(3, "XY", false, 0);
  EXPECT_STREQ(Font_GetName(added), ("__newfont" + std::to_string(added)).c_str());
  EXPECT_TRUE(Font_Delete(added));
  EXPECT_EQ(Font_AddSpriteExt(3, "Z", false, 0), added + 1);
}

TEST(DebugFont, BuiltInGlyphTable) {
  FakeGfx gfx;
  int32_t texture = gfx.AddTexture(256, 128, std::vector<uint32_t>(256 * 128, 0xFFFFFFFF));
  CFontKQ* f = Font_CreateDefault(texture);
  EXPECT_EQ(Font_CreateDefault(texture), f);
  EXPECT_STREQ(f->GetFontName(), "debug");
  EXPECT_EQ(f->GetGlyphCount(), 105);
  const FontGlyph* a = f->GetGlyph('A');
  EXPECT_EQ(std::vector<int>({a->x, a->y, a->width, a->height, a->shift}),
            std::vector<int>({14, 32, 11, 13, 11}));
  EXPECT_EQ(f->GetGlyph(136)->x, 134);
  EXPECT_EQ(f->GetLineHeight(), 15);  // the tallest cells (the row with W and the brackets)
  f->Draw(0, 0, Utf16("A").data(), 0xFFFFFF, 1);
  ASSERT_EQ(gfx.vertices.size(), 6u);
  EXPECT_FLOAT_EQ(gfx.vertices[0].x, -0.5f);  // the quad grows by half a pixel all round
  EXPECT_FLOAT_EQ(gfx.vertices[0].u, 13.5f / 256);
  Font_DeleteDefault();
}

}  // namespace
