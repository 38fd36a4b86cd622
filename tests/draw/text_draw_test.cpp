// Text drawing in a font baked by the builder, inside a started test game: the golden picture of
// "Hello#World" centred, the alignment offsets read from the glyph vertices, and the debug font.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gfx/batch.h"
#include "gfx/d3d_device.h"
#include "world/error_report.h"
#include "world/run_room.h"
#include "assets/asset_gfx.h"
#include "assets/font.h"
#include "draw/primitives.h"
#include "draw/room_draw.h"
#include "draw/text.h"
#include "app/entry.h"
#include "tests/draw/draw_game.h"
#include "tests/support/built_game.h"
#include "tests/support/builtin_call.h"

namespace {

GameDescription TextGame() {
  GameDescription g;
  g.header.gameName = "texttest";
  g.header.width = 320;
  g.header.height = 240;
  FontDescription f;
  f.name = "fText";
  f.file = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  f.size = 16;
  f.licence = "DejaVu fonts licence (free)";
  g.fonts.push_back(f);
  g.options.constants = {{"@@DrawColour", "4294967295"}};
  RoomDescription room;
  room.name = "rText";
  room.width = 320;
  room.height = 240;
  g.rooms = {room};
  return g;
}

class TextDraw : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ok = BuiltGame_Start(TextGame(), &error);
    if (!ok) return;
    startColour = GR_Draw_VertexColourNow();
  }
  static void TearDownTestSuite() {
    if (g_D3D.sceneDepth > 0) End_Frame(false);
    BuiltGame_Stop();
  }
  void SetUp() override {
    ASSERT_TRUE(ok) << error;
    ASSERT_TRUE(Font_Exists(0));
    GR_Text_Reset();
    GR_Text_SetFont(0);
  }
  void TearDown() override { GR_Text_Reset(); }
  void Begin() {
    if (g_D3D.sceneDepth > 0) End_Frame(false);
    Start_Frame();
    DrawRoom();
    GR_Draw_Clear(0xFF000000u);
  }
  std::string Golden(const char* name) { return DrawGame_BackBufferGolden(name); }
  static bool ok;
  static std::string error;
  static uint32_t startColour;
};
bool TextDraw::ok = false;
uint32_t TextDraw::startColour = 0;
std::string TextDraw::error;

TEST_F(TextDraw, HelloWorldCentredGolden) {
  Begin();
  GR_Text_SetHAlign(1);
  GR_Text_SetVAlign(1);
  F_DrawSetColour(0xFFFFFF);
  GR_Text_Draw(160, 60, "Hello#World", -1, -1);
  GR_Text_SetHAlign(0);
  GR_Text_SetVAlign(0);
  GR_Text_DrawColour(10, 130, "four colours", -1, -1, 0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF, 1);
  GR_Text_DrawTransformed(200, 200, "turned", -1, -1, 1.5f, 1.0f, 20);
  GR_Text_SetHAlign(2);
  F_DrawSetColour(0x40C0FF);
  GR_Text_Draw(310, 10, "right", -1, -1);
  GraphicsFlush();
  F_DrawSetColour(0);
  EXPECT_EQ(Golden("draw_text_hello_world"), "");
}

std::vector<AssetVertexPCT> g_Glyphs;
AssetVertexPCT* CaptureGlyphs(int32_t, int32_t count) {
  g_Glyphs.resize(g_Glyphs.size() + size_t(count));
  return g_Glyphs.data() + g_Glyphs.size() - size_t(count);
}

TEST_F(TextDraw, AlignmentOffsets) {
  CFontKQ* font = GR_Text_DrawingFont();
  ASSERT_NE(font, nullptr);
  AssetGfx saved = AssetGfx_Get(), capture = saved;
  capture.allocVerts = CaptureGlyphs;
  AssetGfx_Set(capture);
  const uint16_t kM[] = {'M', 'M', 'M', 0};
  int32_t w = font->TextWidth(kM), h = font->GetLineHeight();
  // Where the first glyph of a line lands against where it lands left-aligned at the same point.
  auto firstX = [&](int32_t ha, int32_t va, float* y) {
    g_Glyphs.clear();
    GR_Text_SetHAlign(ha);
    GR_Text_SetVAlign(va);
    GR_Text_Draw(100, 100, "MMM#MMM#MMM", 20, -1);
    float minX = 1e9f, minY = 1e9f;
    for (const AssetVertexPCT& v : g_Glyphs) minX = std::min(minX, v.x), minY = std::min(minY, v.y);
    *y = minY;
    return minX;
  };
  float y0, y;
  float x0 = firstX(0, 0, &y0);
  EXPECT_FLOAT_EQ(firstX(1, 0, &y), x0 - (float)(w / 2));
  EXPECT_FLOAT_EQ(firstX(2, 0, &y), x0 - (float)w);
  firstX(0, 1, &y);
  EXPECT_FLOAT_EQ(y, y0 - 30);  // three lines of 20: up by half
  firstX(0, 2, &y);
  EXPECT_FLOAT_EQ(y, y0 - 60);
  AssetGfx_Set(saved);
  EXPECT_GT(h, 0);
}

// The draw_text built-ins draw the printed form of any value they are given, as string() prints it:
// a number, undefined or an array is drawn, not refused as a wrong argument kind.
TEST_F(TextDraw, DrawTextDrawsThePrintedFormOfAnyValue) {
  AssetGfx saved = AssetGfx_Get(), capture = saved;
  capture.allocVerts = CaptureGlyphs;
  AssetGfx_Set(capture);
  // Where each glyph corner lands and what it shows.
  auto corners = []() {
    std::vector<float> out;
    for (const AssetVertexPCT& v : g_Glyphs) out.insert(out.end(), {v.x, v.y, v.u, v.v});
    return out;
  };
  auto glyphsOf = [&](const std::string& text) {
    g_Glyphs.clear();
    GR_Text_Draw(10, 10, text.c_str(), -1, -1);
    return corners();
  };
  auto printed = [](RValue v) {
    RValue s = CallValue("string", {v});
    std::string text = ValueGetString(&s) ? ValueGetString(&s) : "";
    ValueRelease(&s);
    return text;
  };
  struct Case {
    const char* what;
    RValue (*make)();
    std::string expected;
  } cases[] = {
      {"number", [] { return Num(3.5); }, "3.50"},
      {"undefined",
       [] {
         RValue v;
         ValueSetUndefined(&v);
         return v;
       },
       "undefined"},
      {"array",
       [] {
         return Array({1, 2});
       },
       printed(Array({1, 2}))},
      {"string", [] { return Text("ok"); }, "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.expected.empty());
    const char* names[] = {"draw_text", "draw_text_ext", "draw_text_transformed", "draw_text_colour"};
    for (const char* name : names) {
      SCOPED_TRACE(name);
      std::vector<RValue> args = {Num(10), Num(10), c.make()};
      if (std::string(name) == "draw_text_ext") args.insert(args.end(), {Num(-1), Num(-1)});
      if (std::string(name) == "draw_text_transformed") args.insert(args.end(), {Num(1), Num(1), Num(0)});
      if (std::string(name) == "draw_text_colour")
        args.insert(args.end(), {Num(0xFFFFFF), Num(0xFFFFFF), Num(0xFFFFFF), Num(0xFFFFFF), Num(1)});
      g_Glyphs.clear();
      ErrorReport_Reset();
      RValue r = CallValue(name, args);
      ValueRelease(&r);
      EXPECT_EQ(LastError(), "");
      std::vector<float> drawn = corners();
      EXPECT_FALSE(drawn.empty());
      if (std::string(name) == "draw_text") {
        EXPECT_EQ(drawn, glyphsOf(c.expected));
      }
    }
  }
  AssetGfx_Set(saved);
}

// string_width_ext measures as string_width does with no wrap; its separation changes no width but
// is read as the integer argument it is, so a value that reader refuses is its error.
TEST_F(TextDraw, StringWidthExtReadsItsSeparation) {
  ErrorReport_Reset();
  RValue plain = CallValue("string_width", {Text("Hello")});
  RValue ext = CallValue("string_width_ext", {Text("Hello"), Num(40), Num(-1)});
  EXPECT_GT(plain.real, 0);
  EXPECT_EQ(ext.real, plain.real);
  EXPECT_EQ(LastError(), "");
  const int32_t savedRoom = NewRoom;
  RValue none;
  ValueSetUndefined(&none);
  RValue r = CallValue("string_width_ext", {Text("Hello"), none, Num(-1)});
  ValueRelease(&r);
  EXPECT_NE(
      LastError().find("string_width_ext argument 2 incorrect type (undefined) expecting a Number (ZVGI32)"),
      std::string::npos)
      << LastError();
  ErrorReport_Reset();
  NewRoom = savedRoom;
}

// With no font set, text comes from the built-in debug font that start-up made from the built-in
// image table.
TEST_F(TextDraw, DebugFontWhenNoFontIsSetGolden) {
  GR_Text_SetFont(-1);
  Begin();
  F_DrawSetColour(0xFFFFFF);
  GR_Text_Draw(10, 10, "Debug font 0123 Aa!", -1, -1);
  F_DrawSetColour(0x40C0FF);
  GR_Text_Draw(10, 30, "{x: 42, y: -7} #$%&", -1, -1);
  GraphicsFlush();
  F_DrawSetColour(0);
  EXPECT_EQ(Golden("draw_text_debug_font"), "");
}

// A font on a texture page draws its four-colour text as the page-entry drawer draws a general
// rectangle: the alpha rounded rather than cut, and, with corner ids on, each corner marked with its
// id (top-left 0, top-right 1, bottom-right 2, bottom-left 3).
TEST_F(TextDraw, FourColourTextOfAPageFontMarksCornersAndRoundsAlpha) {
  CFontKQ* font = GR_Text_DrawingFont();
  ASSERT_NE(font, nullptr);
  ASSERT_NE(font->GetPageEntry(), nullptr);
  AssetGfx saved = AssetGfx_Get(), capture = saved;
  capture.allocVerts = CaptureGlyphs;
  AssetGfx_Set(capture);
  const struct {
    bool cornerIds;
    const char* name;
    std::vector<RValue> extra;
  } cases[] = {
      {false, "draw_text_colour", {}},
      {true, "draw_text_colour", {}},
      {true, "draw_text_transformed_colour", {Num(1), Num(1), Num(30)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.cornerIds ? " with corner ids" : ""));
    ErrorReport_Reset();
    RValue r = CallValue("shader_enable_corner_id", {Num(c.cornerIds ? 1 : 0)});
    ValueRelease(&r);
    g_Glyphs.clear();
    std::vector<RValue> args = {Num(10), Num(10), Text("H")};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    args.insert(args.end(), {Num(0xFFFFFF), Num(0xFFFFFF), Num(0xFFFFFF), Num(0xFFFFFF), Num(0.5)});
    r = CallValue(c.name, args);
    ValueRelease(&r);
    EXPECT_EQ(LastError(), "");
    ASSERT_EQ(g_Glyphs.size(), 6u);
    // 0.5 x 255 = 127.5 rounds to 128; the quad is top-left, top-right, bottom-right twice,
    // bottom-left, top-left.
    const uint32_t plain = 0x80FFFFFFu;
    const std::vector<uint32_t> expected = c.cornerIds
                                               ? std::vector<uint32_t>{0x80FEFFFEu, 0x80FEFFFFu, 0x80FFFFFEu,
                                                                       0x80FFFFFEu, 0x80FFFFFFu, 0x80FEFFFEu}
                                               : std::vector<uint32_t>(6, plain);
    std::vector<uint32_t> colours;
    for (const AssetVertexPCT& v : g_Glyphs) colours.push_back(v.colour);
    EXPECT_EQ(colours, expected);
  }
  RValue r = CallValue("shader_enable_corner_id", {Num(0)});
  ValueRelease(&r);
  AssetGfx_Set(saved);
}

// The options' start colour is the whole vertex colour word; a game end goes back to opaque black.
TEST_F(TextDraw, OptionsStartColour) {
  EXPECT_EQ(startColour, 0xFFFFFFFFu);
  GR_Text_ResetState();
  EXPECT_EQ(GR_Draw_VertexColourNow(), 0xFF000000u);
}

}  // namespace
