/*
 * Each measuring or drawing call gets a font from GR_Text_DrawingFont, has
 * GR_Text_SplitLinesWithFont cut the text into a TextLines, then measures or draws its
 * zero-terminated lines one at a time. Lines are wrapped and measured with the same font, so the
 * widths agree. Font, alignments and scratch buffers are globals of this file: the state set
 * before a call decides how it draws, and the next measuring or drawing call overwrites the lines
 * of the last. None of this is locked, so calls must not overlap on several threads.
 */
#include "draw/text.h"

#include <cmath>
#include <cstring>

#include "core/text_helpers.h"
#include "assets/font.h"
#include "draw/primitives.h"

namespace {

int32_t g_Font = -1, g_HAlign = 0, g_VAlign = 0;
int32_t g_DefaultTexture = -1;
constexpr int32_t kNoWrap = 10000000;

// Scratch reused by every call, so drawing text each frame does not allocate.
std::vector<char> g_Copy;
std::vector<uint32_t> g_Codes;
TextLines g_Lines;

// Ends the line that starts at s by writing 0 at p. p may equal the text length, which is why the
// buffer holds one element more than the text. The character at p is lost, so a caller that still
// needs it must read it first.
void EndLine(TextLines* out, int32_t s, int32_t p) {
  out->buffer[p] = 0;
  out->starts.push_back(s);
}

// Cuts at each CR or LF, whatever the width. "a", CR, LF, "b" gives two lines: CR ends "a", then
// LF is found at the very start of the next line and skipped. A break at the very end adds no
// empty line, because s has then reached n.
void SplitNoWrap(TextLines* out, int32_t n) {
  std::vector<uint16_t>& b = out->buffer;
  int32_t s = 0;
  uint16_t prevEnd = 0;  // the character that ended the previous line, 0 after a skipped pair
  while (s < n) {
    int32_t p = s;
    while (p < n && b[p] != 13 && b[p] != 10) p++;
    uint16_t c = p < n ? b[p] : 0;
    if (p == s && ((c == 10 && prevEnd == 13) || (c == 13 && prevEnd == 10))) {
      // The second half of CR LF or LF CR breaks no second time. Once used, it pairs with nothing, so
      // a blank line between two CR LF breaks is kept.
      prevEnd = 0;
      s = p + 1;
      continue;
    }
    EndLine(out, s, p);
    prevEnd = c;
    s = p + 1;
  }
}

// Takes as many characters as fit, then steps back to a space. With every character 8 wide and W
// 50, "hello world" reaches 56 at the 'w', gives that up, steps back to the space at 5 and ends
// "hello" there; "world" follows from 6. Every pass either returns or moves s forward, so the loop
// ends.
void SplitWrap(CFontKQ* font, TextLines* out, int32_t n, int32_t W) {
  std::vector<uint16_t>& b = out->buffer;
  int32_t s = 0;
  while (s < n) {
    int32_t p = s;
    while (p < n && b[p] == ' ') p++;
    // Counting starts after the leading spaces: they stay in the line but take no part in the fit.
    int32_t width = 0;
    while (p < n && width < W && b[p] != 13) width += font->GetShift(b[p++]);
    // Only a character that overshoots is given back; a line that fills W exactly keeps its last
    // one.
    if (width > W) p--;
    // The word at s alone is too wide: it makes a line of its own.
    auto wholeWord = [&]() {
      p = s;
      while (p < n && b[p] != ' ') p++;
      if (p == s) {
        s = s + 1;
      } else {
        EndLine(out, s, p);
        s = p + 1;
      }
    };
    // Must come before the p == s test below, or a blank line would end the whole list. At p == n
    // this reads the closing 0, which is inside the buffer.
    if (b[p] == 13 && p < n) {
      EndLine(out, s, p);
      s = p + 1;
      continue;
    }
    if (p == s) return;  // a first character wider than the width ends the list
    // The end of the text or a space is a place to cut; anywhere else is inside a word, so p goes
    // back to the space before it.
    if (!(p == n || b[p] == ' ')) {
      while (p > s && b[p] != ' ') p--;
      if (b[p] != ' ') {
        wholeWord();
        continue;
      }
    }
    // The only space found is the one at s itself, so the word after it does not fit. wholeWord
    // then just drops that space, and the next pass tries again from the following character.
    if (p <= s) {
      wholeWord();
      continue;
    }
    while (p > s && b[p - 1] == ' ') p--;
    // Nothing but spaces was left between s and p, so no line is made; trailing spaces at the end
    // of a text therefore add no empty line.
    if (p == s) {
      s = s + 1;
    } else {
      EndLine(out, s, p);
      s = p + 1;
    }
  }
}

}  // namespace

void GR_Text_SetFont(int32_t font) {
  if (Font_Exists(font)) {
    g_Font = font;
  } else {
    Font_CreateDefault(g_DefaultTexture);
    g_Font = -1;
  }
}
int32_t GR_Text_GetFont() { return g_Font; }
void GR_Text_SetHAlign(int32_t a) { g_HAlign = (a >= 0 && a <= 2) ? a : 0; }
void GR_Text_SetVAlign(int32_t a) { g_VAlign = (a >= 0 && a <= 2) ? a : 0; }
int32_t GR_Text_GetHAlign() { return g_HAlign; }
int32_t GR_Text_GetVAlign() { return g_VAlign; }

void GR_Text_Reset() {
  g_Font = -1;
  g_HAlign = g_VAlign = 0;
  GR_Draw_ResetColour();
}
void GR_Text_ResetState() { GR_Text_Reset(); }
void GR_Text_Free() {
  Font_DeleteDefault();
  g_DefaultTexture = -1;
  GR_Text_Reset();
}
void Text_Free() { GR_Text_Free(); }
void GR_Text_SetDefaultFontTexture(int32_t texture) { g_DefaultTexture = texture; }

// The font is looked up on every call, so one deleted after it was set falls back to the default
// while g_Font keeps its number.
CFontKQ* GR_Text_DrawingFont() {
  if (Font_Exists(g_Font)) return Font_Data(g_Font);
  return Font_CreateDefault(g_DefaultTexture);
}

void GR_Text_SplitLinesWithFont(CFontKQ* font, const char* text, int32_t W, TextLines* out) {
  out->Clear();
  if (!text) return;
  size_t len = std::strlen(text);
  // The copy includes the terminator, and the '#' conversion works in place on it, so the caller's
  // text stays as it was.
  g_Copy.assign(text, text + len + 1);
  int32_t n = HashToNewline(g_Copy.data());
  if (n <= 0) return;
  g_Codes.resize((size_t)n + 1);
  size_t got = Font_Utf8Decode(g_Copy.data(), g_Codes.data(), (size_t)n);
  n = (int32_t)got;
  out->buffer.resize((size_t)n + 1);
  for (int32_t i = 0; i < n; i++) out->buffer[i] = (uint16_t)g_Codes[i];
  out->buffer[n] = 0;
  if (n == 0) return;
  if (W < 0) W = kNoWrap;
  // Wrapping needs character widths, so without a font only forced breaks cut the text.
  if (W == kNoWrap || !font)
    SplitNoWrap(out, n);
  else
    SplitWrap(font, out, n, W);
}

void GR_Text_SplitLines(const char* text, int32_t W, TextLines* out) {
  GR_Text_SplitLinesWithFont(GR_Text_DrawingFont(), text, W, out);
}

int32_t GR_Text_Width(const char* text, int32_t W) {
  CFontKQ* font = GR_Text_DrawingFont();
  GR_Text_SplitLinesWithFont(font, text, W, &g_Lines);
  int32_t widest = 0;
  for (int32_t i = 0; i < g_Lines.Count(); i++) {
    int32_t w = font ? font->TextWidth(g_Lines.Line(i)) : 0;
    if (w > widest) widest = w;
  }
  return widest;
}

static int32_t LineHeight(CFontKQ* font) {
  static const uint16_t kM[2] = {'M', 0};
  return font ? font->TextHeight(kM) : 0;
}

// The last line counts with its full height and each earlier one with sep: three lines of height
// 16 with sep 20 give 16 + 2 * 20 = 56. A negative sep means the height of an 'M'.
int32_t GR_Text_Height(const char* text, int32_t sep, int32_t W) {
  CFontKQ* font = GR_Text_DrawingFont();
  GR_Text_SplitLinesWithFont(font, text, W, &g_Lines);
  int32_t c = g_Lines.Count();
  if (c == 0) return 0;
  int32_t h = LineHeight(font);
  if (sep < 0) sep = h;
  return h + (c - 1) * sep;
}

namespace {

void DrawLines(float x, float y, const char* text, int32_t sep, int32_t W, bool colour, const uint32_t* cs,
               float alpha) {
  CFontKQ* font = GR_Text_DrawingFont();
  if (!font) return;
  GR_Text_SplitLinesWithFont(font, text, W, &g_Lines);
  int32_t c = g_Lines.Count();
  if (sep < 0) sep = LineHeight(font);
  // The block counts as c * sep high here, including the gap after the last line, so it can differ
  // from GR_Text_Height. Halving is done in integers: 3 lines of 15 move up by 22, not 22.5.
  if (g_VAlign == 1)
    y -= (float)((c * sep) / 2);
  else if (g_VAlign == 2)
    y -= (float)(c * sep);
  uint32_t drawColour = GR_Draw_GetColour() & 0xFFFFFF;
  float drawAlpha = GR_Draw_GetAlpha();
  for (int32_t i = 0; i < c; i++) {
    const uint16_t* line = g_Lines.Line(i);
    // An empty line draws nothing but still moves y down by sep.
    if (line[0]) {
      int32_t w = font->TextWidth(line), off = 0;
      if (g_HAlign == 1)
        off = -(w / 2);
      else if (g_HAlign == 2)
        off = -w;
      if (colour)
        font->DrawColour(x + off, y, line, cs[0], cs[1], cs[2], cs[3], alpha);
      else
        font->Draw(x + off, y, line, drawColour, drawAlpha);
    }
    y += (float)sep;
  }
}

void DrawLinesTransformed(float x, float y, const char* text, int32_t sep, int32_t W, float xs, float ys,
                          float angle, bool colour, const uint32_t* cs, float alpha) {
  CFontKQ* font = GR_Text_DrawingFont();
  if (!font) return;
  GR_Text_SplitLinesWithFont(font, text, W, &g_Lines);
  int32_t c = g_Lines.Count();
  float a = angle * 3.1415927410125732f / 180.0f, s = std::sin(a), co = std::cos(a);
  if (sep < 0) sep = LineHeight(font);
  // The step from one line to the next is (0, sep * ys) turned by the angle. At 90 degrees with
  // sep 20 and ys 2 it is about (40, 0), so lines follow each other to the right. Vertical
  // alignment moves back along this same step.
  float stepX = s * ys * (float)sep, stepY = co * ys * (float)sep;
  if (g_VAlign == 1) {
    x -= (float)c * stepX / 2;
    y -= (float)c * stepY / 2;
  } else if (g_VAlign == 2) {
    x -= (float)c * stepX;
    y -= (float)c * stepY;
  }
  uint32_t drawColour = GR_Draw_GetColour() & 0xFFFFFF;
  float drawAlpha = GR_Draw_GetAlpha();
  for (int32_t i = 0; i < c; i++) {
    const uint16_t* line = g_Lines.Line(i);
    if (line[0]) {
      float w = (float)font->TextWidth(line), off = 0;
      if (g_HAlign == 1)
        off = -(w * xs / 2);
      else if (g_HAlign == 2)
        off = -(w * xs);
      float px = x + off * co, py = y - off * s;
      if (colour)
        font->DrawColourTransformed(px, py, line, xs, ys, angle, cs[0], cs[1], cs[2], cs[3], alpha);
      else
        font->DrawTransformed(px, py, line, xs, ys, angle, drawColour, drawAlpha);
    }
    x += stepX;
    y += stepY;
  }
}

}  // namespace

static TextTimingHooks s_timing;

// The table is copied, so the caller's need not outlive the call; null clears every hook.
void GR_Text_SetTimingHooks(const TextTimingHooks* hooks) { s_timing = hooks ? *hooks : TextTimingHooks{}; }
const TextTimingHooks& GR_Text_TimingHooks() { return s_timing; }

namespace {
// The debug overlay's "Text" bar around each drawn text.
struct TextTiming {
  TextTiming() {
    if (s_timing.begin) s_timing.begin(0xFFFF00, "Text");
  }
  ~TextTiming() {
    if (s_timing.end) s_timing.end();
  }
  // A copy would run the destructor twice and end one bar two times.
  TextTiming(const TextTiming&) = delete;
  TextTiming& operator=(const TextTiming&) = delete;
};
}  // namespace

void GR_Text_Draw(float x, float y, const char* text, int32_t sep, int32_t W) {
  TextTiming timing;
  DrawLines(x, y, text, sep, W, false, nullptr, 1.0f);
}
void GR_Text_DrawColour(float x, float y, const char* text, int32_t sep, int32_t W, uint32_t c1, uint32_t c2,
                        uint32_t c3, uint32_t c4, float alpha) {
  const uint32_t cs[4] = {c1, c2, c3, c4};
  DrawLines(x, y, text, sep, W, true, cs, alpha);
}
void GR_Text_DrawTransformed(float x, float y, const char* text, int32_t sep, int32_t W, float xs, float ys,
                             float angle) {
  TextTiming timing;
  DrawLinesTransformed(x, y, text, sep, W, xs, ys, angle, false, nullptr, 1.0f);
}
void GR_Text_DrawTransformedColour(float x, float y, const char* text, int32_t sep, int32_t W, float xs,
                                   float ys, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                                   float alpha) {
  const uint32_t cs[4] = {c1, c2, c3, c4};
  DrawLinesTransformed(x, y, text, sep, W, xs, ys, angle, true, cs, alpha);
}
