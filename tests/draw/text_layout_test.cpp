// Text layout: cutting texts into lines (the hash rule, CR LF and LF CR, wrapping), measuring and the
// alignment offsets, with the built-in font whose advances the tests read back.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/text_helpers.h"
#include "assets/font.h"
#include "draw/text.h"

namespace {

std::u16string Str(const char* s) { return std::u16string(s, s + std::char_traits<char>::length(s)); }

std::vector<std::u16string> Split(const char* text, int32_t wrap) {
  TextLines lines;
  GR_Text_SplitLines(text, wrap, &lines);
  std::vector<std::u16string> out;
  for (int32_t i = 0; i < lines.Count(); i++)
    out.emplace_back(reinterpret_cast<const char16_t*>(lines.Line(i)));
  return out;
}

class TextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GR_Text_Reset();
    font = GR_Text_DrawingFont();
    ASSERT_NE(font, nullptr);
  }
  void TearDown() override { GR_Text_Free(); }
  int32_t W(const char* s) {
    int32_t w = 0;
    for (; *s; s++) w += font->GetShift((uint8_t)*s);
    return w;
  }
  CFontKQ* font = nullptr;
};

TEST_F(TextTest, ForcedBreaks) {
  struct Case {
    const char* text;
    std::vector<const char*> lines;
  } cases[] = {
      {"two#words", {"two", "words"}},
      {"two\\#words", {"two#words"}},
      {"a\r\nb", {"a", "b"}},
      {"a\n\rb", {"a", "b"}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\r\n\r\nb", {"a", "", "b"}},  // a blank line between CR LF breaks is kept
      {"a\n", {"a"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::u16string> got = Split(c.text, -1), want;
    for (const char* l : c.lines) want.push_back(Str(l));
    EXPECT_EQ(got, want) << c.text;
  }
  EXPECT_TRUE(Split(nullptr, -1).empty());
}

TEST_F(TextTest, Wrapping) {
  int32_t twoWords = W("aa bb");
  struct Case {
    const char* text;
    int32_t wrap;
    std::vector<const char*> lines;
  } cases[] = {
      {"aa bb cc", twoWords, {"aa bb", "cc"}},
      {"a\nb", 10000, {"a\nb"}},  // a line feed does not break while wrapping
      {"a#b", 10000, {"a", "b"}},
      {"ab   ", 10000, {"ab"}},
      {"x wwwwwwww y", W("wwww"), {"x", "wwwwwwww", "y"}},
      {"wide", 1, {}},  // a first character wider than the width: no lines
      {"aa bb", 10000000, {"aa bb"}},
  };
  for (const Case& c : cases) {
    std::vector<std::u16string> got = Split(c.text, c.wrap), want;
    for (const char* l : c.lines) want.push_back(Str(l));
    EXPECT_EQ(got, want) << c.text << " @" << c.wrap;
  }
}

TEST_F(TextTest, WidthAndHeight) {
  int32_t h = font->GetLineHeight();
  ASSERT_GT(h, 0);
  EXPECT_EQ(GR_Text_Width("ab#abc", -1), W("abc"));
  EXPECT_EQ(GR_Text_Width("", -1), 0);
  EXPECT_EQ(GR_Text_Height("a#b#c", -1, -1), 3 * h);
  EXPECT_EQ(GR_Text_Height("a#b#c", 20, -1), h + 40);
  EXPECT_EQ(GR_Text_Height("", 20, -1), 0);
}

TEST_F(TextTest, AlignmentStates) {
  GR_Text_SetHAlign(2);
  GR_Text_SetVAlign(1);
  EXPECT_EQ(GR_Text_GetHAlign(), 2);
  EXPECT_EQ(GR_Text_GetVAlign(), 1);
  GR_Text_SetHAlign(3);
  GR_Text_SetVAlign(-1);
  EXPECT_EQ(GR_Text_GetHAlign(), 0);
  EXPECT_EQ(GR_Text_GetVAlign(), 0);
  GR_Text_SetFont(12345);  // no such font: the default one
  EXPECT_EQ(GR_Text_GetFont(), -1);
}

}  // namespace

// Games of the layer format keep '#' as a character: HashToNewline only counts, so the text splits
// only at real line breaks.
TEST_F(TextTest, LayerModeKeepsHashSigns) {
  HashToNewline_SetLayerMode(true);
  char text[] = "a#b\\#\xC3\xA9";
  EXPECT_EQ(HashToNewline(text), 6);
  EXPECT_STREQ(text, "a#b\\#\xC3\xA9");
  EXPECT_EQ(Split("a#b\rc", -1), (std::vector<std::u16string>{Str("a#b"), Str("c")}));
  HashToNewline_SetLayerMode(false);
  char legacy[] = "a#b\\#c";
  EXPECT_EQ(HashToNewline(legacy), 5);
  EXPECT_STREQ(legacy, "a\rb#c");
}
