// Text layout and drawing: the text state (current font, horizontal and vertical alignment), cutting
// a text into lines at forced breaks and at a wrap width, measuring with the current font, and
// drawing line by line (plain, four-colour, transformed) in the current draw colour and alpha.
// Texts are UTF-8; '#' breaks a line and "\#" is a literal '#'.
#pragma once
#include <cstdint>
#include <vector>

class CFontKQ;

// The lines of one text: the whole text as 16-bit codes with each line ended by a 0 written over the
// character that ended it, and where each line starts.
struct TextLines {
  std::vector<uint16_t> buffer;
  std::vector<int32_t> starts;
  int32_t Count() const { return (int32_t)starts.size(); }
  const uint16_t* Line(int32_t i) const { return buffer.data() + starts[i]; }
  void Clear() {
    buffer.clear();
    starts.clear();
  }
};

void GR_Text_SetFont(int32_t font);
int32_t GR_Text_GetFont();
void GR_Text_SetHAlign(int32_t a);
void GR_Text_SetVAlign(int32_t a);
int32_t GR_Text_GetHAlign();
int32_t GR_Text_GetVAlign();
// The timing bar drawn text is measured with (the debug overlay installs it at start-up): begun with
// the bar's colour and name before a text is drawn, ended after it; null members measure nothing.
struct TextTimingHooks {
  void (*begin)(uint32_t colour, const char* name);
  void (*end)();
};
void GR_Text_SetTimingHooks(const TextTimingHooks* hooks);
// The table as installed (every member null until then).
const TextTimingHooks& GR_Text_TimingHooks();
// Game end: font -1, alignments 0, draw colour black with alpha 1.
void GR_Text_Reset();
void GR_Text_ResetState();
// Shut-down: the default font goes too.
void GR_Text_Free();
void Text_Free();
// The texture the built-in default font draws with (the debug image; -1 until one exists).
void GR_Text_SetDefaultFontTexture(int32_t texture);
// The font operations use: the current one, else the built-in default.
CFontKQ* GR_Text_DrawingFont();

// A negative wrap width means no wrapping. The text is not changed (a copy is cut).
void GR_Text_SplitLines(const char* text, int32_t wrapWidth, TextLines* out);
void GR_Text_SplitLinesWithFont(CFontKQ* font, const char* text, int32_t wrapWidth, TextLines* out);
int32_t GR_Text_Width(const char* text, int32_t wrapWidth);
int32_t GR_Text_Height(const char* text, int32_t separation, int32_t wrapWidth);
void GR_Text_Draw(float x, float y, const char* text, int32_t separation, int32_t wrapWidth);
void GR_Text_DrawColour(float x, float y, const char* text, int32_t separation, int32_t wrapWidth,
                        uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
void GR_Text_DrawTransformed(float x, float y, const char* text, int32_t separation, int32_t wrapWidth,
                             float xscale, float yscale, float angle);
void GR_Text_DrawTransformedColour(float x, float y, const char* text, int32_t separation, int32_t wrapWidth,
                                   float xscale, float yscale, float angle, uint32_t c1, uint32_t c2,
                                   uint32_t c3, uint32_t c4, float alpha);
