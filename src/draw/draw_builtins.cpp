/*
 * Implements the drawing functions that scripts can call and enters them by name in the function
 * table. A built-in converts its script arguments into typed values, then hands them to the
 * renderer, text, sprite or background code; queries write a number into the result slot, while
 * drawing forms leave it untouched. Sprite and background forms first look up the asset named by
 * argument 0, and stop with a report when it does not exist. The plain forms share the renderer's
 * current drawing state, such as its alpha, where the extended forms take explicit values. The
 * registration functions at the end must run before scripts can find these names.
 */
#include "draw/draw_builtins.h"

#include <cmath>

#include "core/arg_readers.h"
#include "core/function_entry.h"
#include "core/function_table.h"
#include "core/value.h"
#include "gfx/render_state.h"
#include "world/error_report.h"
#include "world/instance.h"
#include "world/room.h"
#include "world/run_room.h"
#include "lib/utf8.h"
#include "assets/background.h"
#include "assets/font.h"
#include "assets/sprite.h"
#include "assets/tpe_draw.h"
#include "draw/colour.h"
#include "draw/primitives.h"
#include "draw/room_draw.h"
#include "draw/text.h"

// Gives every built-in the one signature the function table stores. The bodies never look at argc:
// they index args directly, so the count given at registration has to cover the highest index a
// body reads.
#define BUILTIN(name) \
  static void name(RValue* result, CInstance* self, CInstance* other, int32_t argc, RValue* args)

namespace {

// Results leave as doubles, which hold any 32-bit integer exactly, so colours and counts lose
// nothing on the way back to the script.
void Real(RValue* r, double v) { ValueMakeReal(r, v); }
float RA(RValue* a, int i) { return ArgFloat(a, i); }
int32_t IA(RValue* a, int i) { return ArgInt32(a, i); }
// Reads the colour as a signed integer and reinterprets its bits, so -1 becomes 0xFFFFFFFF. Bits
// above the low 24 are kept here; a built-in that needs them cleared or set has to mask for
// itself.
uint32_t CA(RValue* a, int i) { return (uint32_t)ArgInt32(a, i); }
bool BA(RValue* a, int i) { return ArgBool(a, i); }

// ---- draw colour, clearing, shapes, user primitive ----
BUILTIN(draw_set_colour) { F_DrawSetColour(CA(args, 0)); }
BUILTIN(draw_set_alpha) { F_DrawSetAlpha(RA(args, 0)); }
// The mask drops the top byte, so a stored 0xFF0000FF comes back to the script as 255.
BUILTIN(draw_get_colour) { Real(result, GR_Draw_GetColour() & 0xFFFFFF); }
BUILTIN(draw_get_alpha) { Real(result, GR_Draw_GetAlpha()); }
// Forces the top byte to 255 whatever the script passed there: a colour of 255 is cleared as
// 0xFF0000FF. The form with an explicit alpha skips this and passes its alpha separately.
BUILTIN(draw_clear) { GR_Draw_Clear(CA(args, 0) | 0xFF000000u); }
BUILTIN(draw_clear_alpha) {
  uint32_t colour = CA(args, 0);
  float alpha = RA(args, 1);
  GR_Draw_ClearAlpha(colour, alpha);
}
BUILTIN(draw_point) {
  // The arguments are read into locals rather than inside the call because C++ leaves the
  // evaluation order of call arguments open. Declarators run left to right, so when several
  // arguments are bad, the lowest index is met first. The other multi-argument built-ins follow
  // the same pattern.
  float x = RA(args, 0), y = RA(args, 1);
  GR_Draw_Point(x, y);
}
BUILTIN(draw_point_colour) {
  float x = RA(args, 0), y = RA(args, 1);
  uint32_t colour = CA(args, 2);
  GR_Draw_PointColour(x, y, colour);
}
BUILTIN(draw_line) {
  float x1 = RA(args, 0), y1 = RA(args, 1), x2 = RA(args, 2), y2 = RA(args, 3);
  GR_Draw_Line(x1, y1, x2, y2);
}
BUILTIN(draw_line_colour) {
  float x1 = RA(args, 0), y1 = RA(args, 1), x2 = RA(args, 2), y2 = RA(args, 3);
  // Colours come after all the coordinates, one for each end of the line.
  uint32_t c1 = CA(args, 4), c2 = CA(args, 5);
  GR_Draw_LineColour(x1, y1, x2, y2, c1, c2);
}
BUILTIN(draw_line_width) {
  float x1 = RA(args, 0), y1 = RA(args, 1), x2 = RA(args, 2), y2 = RA(args, 3), w = RA(args, 4);
  GR_Draw_LineWidth(x1, y1, x2, y2, w);
}
BUILTIN(draw_line_width_colour) {
  float x1 = RA(args, 0), y1 = RA(args, 1), x2 = RA(args, 2), y2 = RA(args, 3), w = RA(args, 4);
  uint32_t c1 = CA(args, 5), c2 = CA(args, 6);
  GR_Draw_LineWidthColour(x1, y1, x2, y2, w, c1, c2);
}
BUILTIN(draw_rectangle) {
  float x1 = RA(args, 0), y1 = RA(args, 1), x2 = RA(args, 2), y2 = RA(args, 3);
  bool outline = BA(args, 4);
  GR_Draw_Rectangle(x1, y1, x2, y2, outline);
}
BUILTIN(draw_rectangle_colour) {
  float x1 = RA(args, 0), y1 = RA(args, 1), x2 = RA(args, 2), y2 = RA(args, 3);
  // Four corner colours sit between the coordinates and the outline flag, which therefore moves
  // from index 4 in the plain form to index 8 here.
  uint32_t c1 = CA(args, 4), c2 = CA(args, 5), c3 = CA(args, 6), c4 = CA(args, 7);
  bool outline = BA(args, 8);
  GR_Draw_RectangleColour(x1, y1, x2, y2, c1, c2, c3, c4, outline);
}
BUILTIN(draw_roundrect) {
  float x1 = RA(args, 0), y1 = RA(args, 1), x2 = RA(args, 2), y2 = RA(args, 3);
  bool outline = BA(args, 4);
  // The plain form has no radius arguments and fixes both at 10; the _ext form takes them from the
  // script.
  GR_Draw_RoundRect(x1, y1, x2, y2, 10, 10, outline);
}
BUILTIN(draw_roundrect_ext) {
  // The outline flag is read as a float here and compared with zero below, not passed through the
  // boolean reader. So 0.3 gives an outline, while 0 and -1 give a filled shape.
  float x1 = RA(args, 0), y1 = RA(args, 1), x2 = RA(args, 2), y2 = RA(args, 3), rx = RA(args, 4),
        ry = RA(args, 5), outline = RA(args, 6);
  GR_Draw_RoundRect(x1, y1, x2, y2, rx, ry, outline > 0);
}
BUILTIN(draw_roundrect_colour) {
  float x1 = RA(args, 0), y1 = RA(args, 1), x2 = RA(args, 2), y2 = RA(args, 3);
  uint32_t c1 = CA(args, 4), c2 = CA(args, 5);
  bool outline = BA(args, 6);
  // Uses the same fixed radii of 10 as the uncoloured form, so both trace the same shape for equal
  // corners.
  GR_Draw_RoundRectColour(x1, y1, x2, y2, 10, 10, c1, c2, outline);
}
BUILTIN(draw_roundrect_colour_ext) {
  float x1 = RA(args, 0), y1 = RA(args, 1), x2 = RA(args, 2), y2 = RA(args, 3), rx = RA(args, 4),
        ry = RA(args, 5);
  uint32_t c1 = CA(args, 6), c2 = CA(args, 7);
  bool outline = BA(args, 8);
  GR_Draw_RoundRectColour(x1, y1, x2, y2, rx, ry, c1, c2, outline);
}
BUILTIN(draw_triangle) {
  // As in draw_roundrect_ext, outline is a float tested with > 0, so any positive fraction counts
  // as true. The coloured triangle uses the boolean reader instead.
  float x1 = RA(args, 0), y1 = RA(args, 1), x2 = RA(args, 2), y2 = RA(args, 3), x3 = RA(args, 4),
        y3 = RA(args, 5), outline = RA(args, 6);
  GR_Draw_Triangle(x1, y1, x2, y2, x3, y3, outline > 0);
}
BUILTIN(draw_triangle_colour) {
  float x1 = RA(args, 0), y1 = RA(args, 1), x2 = RA(args, 2), y2 = RA(args, 3), x3 = RA(args, 4),
        y3 = RA(args, 5);
  uint32_t c1 = CA(args, 6), c2 = CA(args, 7), c3 = CA(args, 8);
  bool outline = BA(args, 9);
  GR_Draw_TriangleColour(x1, y1, x2, y2, x3, y3, c1, c2, c3, outline);
}
BUILTIN(draw_circle) {
  float x = RA(args, 0), y = RA(args, 1), r = RA(args, 2);
  bool outline = BA(args, 3);
  GR_Draw_Circle(x, y, r, outline);
}
BUILTIN(draw_circle_colour) {
  float x = RA(args, 0), y = RA(args, 1), r = RA(args, 2);
  // Two colours only, however many segments the circle is drawn with; the outline flag follows
  // them at index 5.
  uint32_t c1 = CA(args, 3), c2 = CA(args, 4);
  bool outline = BA(args, 5);
  GR_Draw_CircleColour(x, y, r, c1, c2, outline);
}
BUILTIN(draw_ellipse) {
  float x1 = RA(args, 0), y1 = RA(args, 1), x2 = RA(args, 2), y2 = RA(args, 3);
  bool outline = BA(args, 4);
  GR_Draw_Ellipse(x1, y1, x2, y2, outline);
}
BUILTIN(draw_ellipse_colour) {
  float x1 = RA(args, 0), y1 = RA(args, 1), x2 = RA(args, 2), y2 = RA(args, 3);
  uint32_t c1 = CA(args, 4), c2 = CA(args, 5);
  bool outline = BA(args, 6);
  GR_Draw_EllipseColour(x1, y1, x2, y2, c1, c2, outline);
}
BUILTIN(draw_arrow) {
  float x1 = RA(args, 0), y1 = RA(args, 1), x2 = RA(args, 2), y2 = RA(args, 3), size = RA(args, 4);
  GR_Draw_Arrow(x1, y1, x2, y2, size);
}
BUILTIN(draw_button) {
  float x1 = RA(args, 0), y1 = RA(args, 1), x2 = RA(args, 2), y2 = RA(args, 3);
  bool up = BA(args, 4);
  GR_Draw_Button(x1, y1, x2, y2, up);
}
BUILTIN(draw_healthbar) {
  float x1 = RA(args, 0), y1 = RA(args, 1), x2 = RA(args, 2), y2 = RA(args, 3), amount = RA(args, 4);
  // The script gives three colours: the background and the two ends of the bar's range. The
  // renderer wants a middle colour as well, which is derived in the call below.
  uint32_t back = CA(args, 5), minC = CA(args, 6), maxC = CA(args, 7);
  int32_t direction = IA(args, 8);
  bool showBack = BA(args, 9), showBorder = BA(args, 10);
  // The middle colour is an even blend of the low and high colours, so the bar shades through
  // three points although the script names only the two ends.
  GR_Draw_Healthbar(x1, y1, x2, y2, amount, back, minC, Colour_Merge(minC, maxC, 0.5f), maxC, direction,
                    showBack, showBorder);
}
BUILTIN(draw_set_circle_precision) { GR_Draw_SetCirclePrecision(IA(args, 0)); }
// Passes -1 in the place where the textured form passes its texture, meaning an untextured
// primitive.
BUILTIN(draw_primitive_begin) { GR_Draw_PrimitiveBegin(IA(args, 0), -1); }
BUILTIN(draw_primitive_begin_texture) {
  int32_t kind = IA(args, 0);
  // The texture may arrive as a number or as a pointer, so it is read by its own reader into 64
  // bits; the 32-bit integer reader has no room for a pointer on a 64-bit platform.
  int64_t texture = ArgNumberOrPtr(args, 1);
  GR_Draw_PrimitiveBegin(kind, texture);
}
BUILTIN(draw_primitive_end) { GR_Draw_PrimitiveEnd(); }
BUILTIN(draw_vertex) {
  float x = RA(args, 0), y = RA(args, 1);
  GR_Draw_Vertex(x, y);
}
BUILTIN(draw_vertex_colour) {
  float x = RA(args, 0), y = RA(args, 1);
  uint32_t colour = CA(args, 2);
  // Colour and alpha belong to this one vertex and are passed along with it, so the current
  // drawing colour and alpha are not set by this call.
  float alpha = RA(args, 3);
  GR_Draw_VertexColour(x, y, colour, alpha);
}
BUILTIN(draw_vertex_texture) {
  float x = RA(args, 0), y = RA(args, 1), u = RA(args, 2), v = RA(args, 3);
  GR_Draw_VertexTexture(x, y, u, v);
}
BUILTIN(draw_vertex_texture_colour) {
  float x = RA(args, 0), y = RA(args, 1), u = RA(args, 2), v = RA(args, 3);
  uint32_t colour = CA(args, 4);
  float alpha = RA(args, 5);
  GR_Draw_VertexTextureColour(x, y, u, v, colour, alpha);
}

// ---- colours ----
// The sum itself, signed and unmasked: a channel outside 0..255 spills into its neighbours, and a
// negative one makes a negative colour (as colour_get_red(-1) reads it back).
BUILTIN(make_colour_rgb) {
  int32_t red = IA(args, 0), green = IA(args, 1), blue = IA(args, 2);
  // Red fills the low byte, green the next and blue the third: (255, 128, 0) gives 255 + 128 * 256
  // = 33023. A red of 300 spills over, reading back as red 44 and green 1. The terms are widened
  // to 64 bits first because a large blue times 65536 would overflow 32 bits; the largest sum
  // still fits a double exactly.
  Real(result, double(int64_t(red) + int64_t(green) * 256 + int64_t(blue) * 65536));
}
BUILTIN(make_colour_hsv) {
  // Components are read as integers, so the conversion works on whole steps of hue, saturation and
  // value.
  int32_t h = IA(args, 0), sat = IA(args, 1), v = IA(args, 2);
  Real(result, (double)Colour_MakeHSV(h, sat, v));
}
// The remainder is taken on a signed value and C++ keeps the sign of the dividend, so -1 gives -1
// and not 255. For 33023 it gives 255.
BUILTIN(colour_get_red) { Real(result, IA(args, 0) % 256); }
// Division truncates toward zero before the remainder is taken: 33023 / 256 is 128, and -1 / 256
// is 0, so a colour of -1 has red -1 but green 0.
BUILTIN(colour_get_green) { Real(result, (IA(args, 0) / 256) % 256); }
BUILTIN(colour_get_blue) { Real(result, (IA(args, 0) / 65536) % 256); }
// Hue, saturation and value each run the whole conversion and pick one byte of it: index 0, 1 and
// 2 in that order. Unlike the red, green and blue readers, they work on the unsigned form of the
// colour.
BUILTIN(colour_get_hue) { Real(result, Colour_ScriptToHSV(CA(args, 0)).b[0]); }
BUILTIN(colour_get_saturation) { Real(result, Colour_ScriptToHSV(CA(args, 0)).b[1]); }
BUILTIN(colour_get_value) { Real(result, Colour_ScriptToHSV(CA(args, 0)).b[2]); }
BUILTIN(merge_colour) {
  uint32_t c1 = CA(args, 0), c2 = CA(args, 1);
  // The amount stays a float and is passed on as given; no range is imposed on it here.
  float amount = RA(args, 2);
  Real(result, (double)Colour_Merge(c1, c2, amount));
}

// ---- blending and other states ----
BUILTIN(draw_set_blend_mode) { GR_SetBlendMode(IA(args, 0)); }
BUILTIN(draw_set_blend_mode_ext) {
  // Source and destination factors are passed as raw numbers, without translation or checking at
  // this level.
  uint32_t src = CA(args, 0), dst = CA(args, 1);
  GR_SetBlend(src, dst);
}
BUILTIN(draw_set_colour_write_enable) {
  bool r = BA(args, 0), g = BA(args, 1), b = BA(args, 2), a = BA(args, 3);
  GR_SetColourWrite(r, g, b, a);
}
BUILTIN(draw_set_alpha_test) { GR_SetAlphaTest(BA(args, 0)); }
// Turns the flag into an explicit 1 or 0, since scripts receive a number here.
BUILTIN(draw_get_alpha_test) { Real(result, GR_GetAlphaTestEnable() ? 1 : 0); }
BUILTIN(draw_set_alpha_test_ref_value) { GR_SetAlphaTestRef(CA(args, 0)); }
BUILTIN(draw_get_alpha_test_ref_value) { Real(result, (double)GR_GetAlphaTestRef()); }
BUILTIN(texture_set_interpolation) { GR_Texture_SetInterpolationAll(BA(args, 0)); }
// Both arguments are read whatever the sampler: a flag the reader refuses is an error even for a
// sampler number that the renderer then ignores.
BUILTIN(texture_set_interpolation_ext) {
  int32_t s = IA(args, 0);
  bool on = BA(args, 1);
  GR_Texture_SetInterpolation(s, on);
}
BUILTIN(texture_set_repeat) { GR_Texture_SetRepeatAll(BA(args, 0)); }
BUILTIN(texture_set_repeat_ext) {
  // Reads both arguments before the renderer sees either, for the same reason as the interpolation
  // form above.
  int32_t s = IA(args, 0);
  bool on = BA(args, 1);
  GR_Texture_SetRepeat(s, on);
}
BUILTIN(texture_set_blending) { GR_Texture_SetBlending(BA(args, 0)); }
BUILTIN(shader_enable_corner_id) { GR_SetCornerIdFlag(BA(args, 0)); }

// ---- text ----
// The text a draw_text built-in draws: the printed form of any value (a number, undefined, an array
// or a pointer draws what string() of it gives), not the string reader, which refuses such values.
static PrintedText DrawnText(const RValue* args, int32_t i) {
  // The index is checked against the current call's arguments before the slot is touched, so a
  // short call never reads past the end of args.
  if (args && FunctionArgInRange(i)) return PrintedText(&args[i]);
  (void)ArgString(args, i);  // a missing argument is reported as the readers report it
  // Still returns an object, so a caller can go on to use c_str() on it without a separate test
  // for the missing argument.
  return PrintedText(nullptr);
}

BUILTIN(draw_set_font) { GR_Text_SetFont(IA(args, 0)); }
BUILTIN(draw_set_halign) { GR_Text_SetHAlign(IA(args, 0)); }
BUILTIN(draw_set_valign) { GR_Text_SetVAlign(IA(args, 0)); }
// Measuring uses the string reader, unlike drawing: draw_text accepts the number 5 and draws its
// printed form, but string_width(5) is refused. The temporary string lives until the whole
// expression ends, so its c_str() pointer stays valid during the measurement.
BUILTIN(string_width) { Real(result, GR_Text_Width(ArgString(args, 0).c_str(), -1)); }
// The two -1 values stand where string_height_ext passes the script's separation and width, so the
// text is measured as draw_text lays it out, which passes the same pair.
BUILTIN(string_height) { Real(result, GR_Text_Height(ArgString(args, 0).c_str(), -1, -1)); }
BUILTIN(string_width_ext) {
  CArgString text = ArgString(args, 0);
  // The separation changes no width, but it is an integer argument all the same: a value the
  // integer reader refuses there is its error.
  (void)IA(args, 1);
  int32_t width = IA(args, 2);
  Real(result, GR_Text_Width(text.c_str(), width));
}
BUILTIN(string_height_ext) {
  CArgString text = ArgString(args, 0);
  int32_t sep = IA(args, 1), width = IA(args, 2);
  // Separation matters here, unlike in string_width_ext, because it sets the distance between
  // lines and so the total height.
  Real(result, GR_Text_Height(text.c_str(), sep, width));
}
BUILTIN(draw_text) {
  float x = RA(args, 0), y = RA(args, 1);
  // The printed text is kept in a local because the renderer only gets a raw pointer into it; the
  // object must outlive the draw call.
  PrintedText text = DrawnText(args, 2);
  // The -1 pair takes the place of the separation and width that draw_text_ext reads from the
  // script.
  GR_Text_Draw(x, y, text.c_str(), -1, -1);
}
BUILTIN(draw_text_ext) {
  float x = RA(args, 0), y = RA(args, 1);
  PrintedText text = DrawnText(args, 2);
  int32_t sep = IA(args, 3), width = IA(args, 4);
  GR_Text_Draw(x, y, text.c_str(), sep, width);
}
BUILTIN(draw_text_transformed) {
  float x = RA(args, 0), y = RA(args, 1);
  PrintedText text = DrawnText(args, 2);
  // Scales and angle start at index 3 here. In draw_text_ext_transformed the separation and width
  // come first and push them to 5, 6 and 7.
  float xs = RA(args, 3), ys = RA(args, 4), angle = RA(args, 5);
  GR_Text_DrawTransformed(x, y, text.c_str(), -1, -1, xs, ys, angle);
}
BUILTIN(draw_text_ext_transformed) {
  float x = RA(args, 0), y = RA(args, 1);
  PrintedText text = DrawnText(args, 2);
  int32_t sep = IA(args, 3), width = IA(args, 4);
  float xs = RA(args, 5), ys = RA(args, 6), angle = RA(args, 7);
  GR_Text_DrawTransformed(x, y, text.c_str(), sep, width, xs, ys, angle);
}
BUILTIN(draw_text_colour) {
  float x = RA(args, 0), y = RA(args, 1);
  PrintedText text = DrawnText(args, 2);
  // Four corner colours, then an alpha of its own, so this form does not depend on the current
  // drawing colour or alpha.
  uint32_t c1 = CA(args, 3), c2 = CA(args, 4), c3 = CA(args, 5), c4 = CA(args, 6);
  float alpha = RA(args, 7);
  GR_Text_DrawColour(x, y, text.c_str(), -1, -1, c1, c2, c3, c4, alpha);
}
BUILTIN(draw_text_transformed_colour) {
  float x = RA(args, 0), y = RA(args, 1);
  PrintedText text = DrawnText(args, 2);
  float xs = RA(args, 3), ys = RA(args, 4), angle = RA(args, 5);
  uint32_t c1 = CA(args, 6), c2 = CA(args, 7), c3 = CA(args, 8), c4 = CA(args, 9);
  float alpha = RA(args, 10);
  GR_Text_DrawTransformedColour(x, y, text.c_str(), -1, -1, xs, ys, angle, c1, c2, c3, c4, alpha);
}
BUILTIN(draw_text_ext_colour) {
  float x = RA(args, 0), y = RA(args, 1);
  PrintedText text = DrawnText(args, 2);
  int32_t sep = IA(args, 3), width = IA(args, 4);
  // Separation and width take indices 3 and 4, which shifts the colours to 5..8 and the alpha to
  // 9, against 3..6 and 7 in draw_text_colour.
  uint32_t c1 = CA(args, 5), c2 = CA(args, 6), c3 = CA(args, 7), c4 = CA(args, 8);
  float alpha = RA(args, 9);
  GR_Text_DrawColour(x, y, text.c_str(), sep, width, c1, c2, c3, c4, alpha);
}
BUILTIN(draw_text_ext_transformed_colour) {
  float x = RA(args, 0), y = RA(args, 1);
  PrintedText text = DrawnText(args, 2);
  int32_t sep = IA(args, 3), width = IA(args, 4);
  float xs = RA(args, 5), ys = RA(args, 6), angle = RA(args, 7);
  uint32_t c1 = CA(args, 8), c2 = CA(args, 9), c3 = CA(args, 10), c4 = CA(args, 11);
  float alpha = RA(args, 12);
  GR_Text_DrawTransformedColour(x, y, text.c_str(), sep, width, xs, ys, angle, c1, c2, c3, c4, alpha);
}

// ---- sprites ----
void Report(const char* text) { Error_Report(text, false); }

// The sprite of argument 0 with the frame rule; null (reported) when there is none.
CSprite* SpriteArg(CInstance* self, RValue* args, int32_t* frame) {
  // Index and frame are both read before the sprite is checked, so a bad frame argument is met
  // even for a missing sprite. The caller's remaining arguments are read only after this function
  // returns a sprite.
  int32_t index = IA(args, 0);
  *frame = IA(args, 1);
  // A negative frame means the calling instance's current one: with image_index 2.7 a frame of -1
  // becomes 2. Floor rounds down where a bare cast would round toward zero, so -0.5 gives -1 and
  // not 0. Without an instance the negative frame is passed on unchanged.
  if (*frame < 0 && self) *frame = (int32_t)std::floor(self->image_index);
  if (!Sprite_Exists(index)) {
    Report("Trying to draw non-existing sprite.");
    return nullptr;
  }
  return Sprite_Data(index);
}
// The part, general and four-point forms draw bitmap sprites only.
bool BitmapOnly(CSprite* s, const char* name) {
  // Callers must test this before using the bitmap drawing calls, and after testing the sprite for
  // null, because the kind is read straight from it.
  if (s->kind == SPRITE_BITMAP) return true;
  char text[128];
  // Any kind that is neither bitmap nor vector gets the skeleton message. snprintf cuts the text
  // to the buffer, so a long name shortens the message rather than overrunning it.
  snprintf(text, sizeof text,
           s->kind == SPRITE_VECTOR ? "%s: not supported for vector sprites"
                                    : "%s: not supported for skeleton based sprites",
           name);
  Report(text);
  return false;
}
// With no current room the size is 0, so the tiled forms pass an empty area instead of following a
// null pointer.
float RoomW() { return CurrentRoom ? (float)CurrentRoom->width : 0.0f; }
float RoomH() { return CurrentRoom ? (float)CurrentRoom->height : 0.0f; }

BUILTIN(draw_sprite) {
  int32_t f;
  CSprite* s = SpriteArg(self, args, &f);
  // The missing sprite was already reported by the lookup, so the built-in just leaves, with its
  // position arguments unread.
  if (!s) return;
  float x = RA(args, 2), y = RA(args, 3);
  s->SpriteDrawSimple(f, x, y);
}
BUILTIN(draw_sprite_ext) {
  int32_t f;
  CSprite* s = SpriteArg(self, args, &f);
  if (!s) return;
  float x = RA(args, 2), y = RA(args, 3), xs = RA(args, 4), ys = RA(args, 5), angle = RA(args, 6);
  uint32_t colour = CA(args, 7);
  float alpha = RA(args, 8);
  s->SpriteDraw(f, x, y, xs, ys, angle, colour, alpha);
}
BUILTIN(draw_sprite_part) {
  int32_t f;
  CSprite* s = SpriteArg(self, args, &f);
  // The order matters: the null test short-circuits, so BitmapOnly never sees a null sprite. The
  // name passed is the one the script used, so the error points at the right call.
  if (!s || !BitmapOnly(s, "draw_sprite_part")) return;
  float left = RA(args, 2), top = RA(args, 3), w = RA(args, 4), h = RA(args, 5), x = RA(args, 6),
        y = RA(args, 7);
  // No scaling, a white blend that leaves the colours as they are, and the renderer's current
  // alpha. The _ext form replaces all of these with arguments.
  s->DrawPart(f, left, top, w, h, x, y, 1, 1, 0xFFFFFF, GR_Draw_GetAlpha());
}
BUILTIN(draw_sprite_part_ext) {
  int32_t f;
  CSprite* s = SpriteArg(self, args, &f);
  if (!s || !BitmapOnly(s, "draw_sprite_part_ext")) return;
  float left = RA(args, 2), top = RA(args, 3), w = RA(args, 4), h = RA(args, 5), x = RA(args, 6),
        y = RA(args, 7), xs = RA(args, 8), ys = RA(args, 9);
  uint32_t colour = CA(args, 10);
  float alpha = RA(args, 11);
  s->DrawPart(f, left, top, w, h, x, y, xs, ys, colour, alpha);
}
BUILTIN(draw_sprite_general) {
  int32_t f;
  CSprite* s = SpriteArg(self, args, &f);
  if (!s || !BitmapOnly(s, "draw_sprite_general")) return;
  float left = RA(args, 2), top = RA(args, 3), w = RA(args, 4), h = RA(args, 5), x = RA(args, 6),
        y = RA(args, 7), xs = RA(args, 8), ys = RA(args, 9), angle = RA(args, 10);
  // One colour per corner, where the _ext form has a single blend; the angle at index 10 moves
  // everything after it along by one.
  uint32_t c1 = CA(args, 11), c2 = CA(args, 12), c3 = CA(args, 13), c4 = CA(args, 14);
  float alpha = RA(args, 15);
  s->DrawGeneral(f, left, top, w, h, x, y, xs, ys, angle, c1, c2, c3, c4, alpha);
}
BUILTIN(draw_sprite_stretched) {
  int32_t f;
  CSprite* s = SpriteArg(self, args, &f);
  if (!s) return;
  float x = RA(args, 2), y = RA(args, 3), w = RA(args, 4), h = RA(args, 5);
  // Width and height are the target size rather than scale factors. This form has no kind test, so
  // it is not limited to bitmap sprites.
  s->DrawStretched(f, x, y, w, h, 0xFFFFFF, GR_Draw_GetAlpha());
}
BUILTIN(draw_sprite_stretched_ext) {
  int32_t f;
  CSprite* s = SpriteArg(self, args, &f);
  if (!s) return;
  float x = RA(args, 2), y = RA(args, 3), w = RA(args, 4), h = RA(args, 5);
  uint32_t colour = CA(args, 6);
  float alpha = RA(args, 7);
  s->DrawStretched(f, x, y, w, h, colour, alpha);
}
BUILTIN(draw_sprite_tiled) {
  int32_t f;
  CSprite* s = SpriteArg(self, args, &f);
  if (!s) return;
  float x = RA(args, 2), y = RA(args, 3);
  // The area to fill begins at 0, 0 and takes the size of the current room, while x and y only
  // shift the pattern within it.
  s->DrawTiled(f, x, y, 1, 1, true, true, 0, 0, RoomW(), RoomH(), 0xFFFFFF, GR_Draw_GetAlpha());
}
BUILTIN(draw_sprite_tiled_ext) {
  int32_t f;
  CSprite* s = SpriteArg(self, args, &f);
  if (!s) return;
  float x = RA(args, 2), y = RA(args, 3), xs = RA(args, 4), ys = RA(args, 5);
  uint32_t colour = CA(args, 6);
  float alpha = RA(args, 7);
  s->DrawTiled(f, x, y, xs, ys, true, true, 0, 0, RoomW(), RoomH(), colour, alpha);
}
BUILTIN(draw_sprite_pos) {
  // Reads index and frame directly instead of going through SpriteArg, so a negative frame is not
  // replaced by the instance's image_index but reaches DrawPos as given.
  int32_t index = IA(args, 0), f = IA(args, 1);
  if (!Sprite_Exists(index)) {
    Report("Trying to draw non-existing sprite.");
    return;
  }
  CSprite* s = Sprite_Data(index);
  if (!BitmapOnly(s, "draw_sprite_pos")) return;
  float x1 = RA(args, 2), y1 = RA(args, 3), x2 = RA(args, 4), y2 = RA(args, 5), x3 = RA(args, 6),
        y3 = RA(args, 7), x4 = RA(args, 8), y4 = RA(args, 9), alpha = RA(args, 10);
  // The colour is fixed to white, but the alpha is the script's last argument and not the current
  // drawing alpha, even though this is not an _ext form.
  s->DrawPos(f, x1, y1, x2, y2, x3, y3, x4, y4, 0xFFFFFF, alpha);
}
BUILTIN(draw_self) { F_DrawSelf(self); }

// ---- backgrounds ----
CBackground* BackgroundArg(RValue* args) {
  // Backgrounds have no frame argument, so the callers read the rest from index 1, one lower than
  // in the matching sprite forms.
  int32_t index = IA(args, 0);
  if (!Background_Exists(index)) {
    Report("Trying to draw non-existing background.");
    return nullptr;
  }
  return Background_Data(index);
}
BUILTIN(draw_background) {
  CBackground* b = BackgroundArg(args);
  if (!b) return;
  // Reached only when the background exists, so a bad index gives one report and no complaints
  // about later arguments.
  float x = RA(args, 1), y = RA(args, 2);
  b->DrawSimple(x, y);
}
BUILTIN(draw_background_ext) {
  CBackground* b = BackgroundArg(args);
  if (!b) return;
  float x = RA(args, 1), y = RA(args, 2), xs = RA(args, 3), ys = RA(args, 4), angle = RA(args, 5);
  uint32_t colour = CA(args, 6);
  float alpha = RA(args, 7);
  b->Draw(x, y, xs, ys, angle, colour, alpha);
}
BUILTIN(draw_background_part) {
  CBackground* b = BackgroundArg(args);
  if (!b) return;
  float left = RA(args, 1), top = RA(args, 2), w = RA(args, 3), h = RA(args, 4), x = RA(args, 5),
        y = RA(args, 6);
  // The same defaults as draw_sprite_part: unscaled, white, current drawing alpha. No kind test is
  // needed before it, since that test concerns sprites only.
  b->DrawPart(left, top, w, h, x, y, 1, 1, 0xFFFFFF, GR_Draw_GetAlpha());
}
BUILTIN(draw_background_part_ext) {
  CBackground* b = BackgroundArg(args);
  if (!b) return;
  float left = RA(args, 1), top = RA(args, 2), w = RA(args, 3), h = RA(args, 4), x = RA(args, 5),
        y = RA(args, 6), xs = RA(args, 7), ys = RA(args, 8);
  uint32_t colour = CA(args, 9);
  float alpha = RA(args, 10);
  b->DrawPart(left, top, w, h, x, y, xs, ys, colour, alpha);
}
BUILTIN(draw_background_general) {
  CBackground* b = BackgroundArg(args);
  if (!b) return;
  float left = RA(args, 1), top = RA(args, 2), w = RA(args, 3), h = RA(args, 4), x = RA(args, 5),
        y = RA(args, 6), xs = RA(args, 7), ys = RA(args, 8), angle = RA(args, 9);
  // Indices run one lower than in draw_sprite_general throughout: colours at 10..13 and alpha at
  // 14, against 11..14 and 15.
  uint32_t c1 = CA(args, 10), c2 = CA(args, 11), c3 = CA(args, 12), c4 = CA(args, 13);
  float alpha = RA(args, 14);
  b->DrawGeneral(left, top, w, h, x, y, xs, ys, angle, c1, c2, c3, c4, alpha);
}
BUILTIN(draw_background_stretched) {
  CBackground* b = BackgroundArg(args);
  if (!b) return;
  float x = RA(args, 1), y = RA(args, 2), w = RA(args, 3), h = RA(args, 4);
  b->DrawStretched(x, y, w, h, 0xFFFFFF, GR_Draw_GetAlpha());
}
BUILTIN(draw_background_stretched_ext) {
  CBackground* b = BackgroundArg(args);
  if (!b) return;
  float x = RA(args, 1), y = RA(args, 2), w = RA(args, 3), h = RA(args, 4);
  uint32_t colour = CA(args, 5);
  float alpha = RA(args, 6);
  b->DrawStretched(x, y, w, h, colour, alpha);
}
BUILTIN(draw_background_tiled) {
  CBackground* b = BackgroundArg(args);
  if (!b) return;
  float x = RA(args, 1), y = RA(args, 2);
  // Covers the room in the same way as the tiled sprite form, with a zero-sized area when there is
  // no current room.
  b->DrawTiled(x, y, 1, 1, true, true, 0, 0, RoomW(), RoomH(), 0xFFFFFF, GR_Draw_GetAlpha());
}
BUILTIN(draw_background_tiled_ext) {
  CBackground* b = BackgroundArg(args);
  if (!b) return;
  float x = RA(args, 1), y = RA(args, 2), xs = RA(args, 3), ys = RA(args, 4);
  uint32_t colour = CA(args, 5);
  float alpha = RA(args, 6);
  b->DrawTiled(x, y, xs, ys, true, true, 0, 0, RoomW(), RoomH(), colour, alpha);
}

// Enters one function under two names, used for the British and American spellings. Both entries
// share the same argument count and flag, so the spellings cannot drift apart.
void Add2(const char* a, const char* b, BuiltinFunction f, int32_t argc, bool pure) {
  Function_Add(a, f, argc, pure);
  Function_Add(b, f, argc, pure);
}

}  // namespace

// The flag lives with the page-entry drawers, which the text drawing reads too.
void GR_SetCornerIdFlag(bool on) { TPE_SetCornerIds(on); }
bool GR_GetCornerIdFlag() { return TPE_CornerIds(); }

void F_DrawSprite(CInstance* self, int32_t sprite, int32_t frame, float x, float y) {
  // A negative frame falls back to the instance's image_index, with the cast dropping the
  // fraction: 2.7 draws frame 2. A null self leaves the frame as it was passed.
  if (frame < 0 && self) frame = (int32_t)self->image_index;
  // Callers pass existing sprites; a stray index draws nothing rather than crash.
  if (CSprite* s = Sprite_Data(sprite)) s->SpriteDrawSimple(frame, x, y);
}

void F_DrawSelf(CInstance* self) {
  // The null test must come first, since the sprite index is read from the instance. Both failures
  // give the same report.
  if (!self || !Sprite_Exists(self->sprite_index)) {
    Report("Trying to draw non-existing sprite.");
    return;
  }
  // DrawingInstance is global state that names the instance being drawn. It is set only around the
  // draw call, and the old value is kept because this draw may happen inside another instance's.
  CInstance* saved = DrawingInstance;
  DrawingInstance = self;
  // Position, scale, angle, blend and alpha all come from the instance's own fields, so the
  // current drawing colour and alpha are not consulted here.
  Sprite_Data(self->sprite_index)
      ->SpriteDraw((int32_t)std::floor(self->image_index), self->x, self->y, self->image_xscale,
                   self->image_yscale, self->image_angle, self->image_blend, self->image_alpha);
  // An outer instance A is put back after drawing B. If A was already set and draws itself, the
  // global ends as null rather than A, so code running after draw_self must not count on it still
  // naming the instance.
  DrawingInstance = saved == self ? nullptr : saved;
}

// The F_ forms take typed values from engine code and reach the same text state as the script
// built-ins, so either route changes what the next text draw uses.
void F_DrawSetFont(int32_t font) { GR_Text_SetFont(font); }
void F_DrawSetHalign(int32_t a) { GR_Text_SetHAlign(a); }
void F_DrawSetValign(int32_t a) { GR_Text_SetVAlign(a); }

// The number after each function is its argument count and must equal the highest index its body
// reads plus one: draw_healthbar reads 0..10 and is entered with 11. Change both together when
// adding an argument.
void Draw_RegisterPrimitiveFunctions() {
  Add2("draw_set_colour", "draw_set_color", draw_set_colour, 1, false);
  Function_Add("draw_set_alpha", draw_set_alpha, 1, false);
  Add2("draw_get_colour", "draw_get_color", draw_get_colour, 0, false);
  Function_Add("draw_get_alpha", draw_get_alpha, 0, false);
  Function_Add("draw_clear", draw_clear, 1, false);
  Function_Add("draw_clear_alpha", draw_clear_alpha, 2, false);
  Function_Add("draw_point", draw_point, 2, false);
  Add2("draw_point_colour", "draw_point_color", draw_point_colour, 3, true);
  Function_Add("draw_line", draw_line, 4, false);
  Add2("draw_line_colour", "draw_line_color", draw_line_colour, 6, true);
  Function_Add("draw_line_width", draw_line_width, 5, false);
  Add2("draw_line_width_colour", "draw_line_width_color", draw_line_width_colour, 7, true);
  Function_Add("draw_rectangle", draw_rectangle, 5, false);
  Add2("draw_rectangle_colour", "draw_rectangle_color", draw_rectangle_colour, 9, true);
  Function_Add("draw_roundrect", draw_roundrect, 5, false);
  Function_Add("draw_roundrect_ext", draw_roundrect_ext, 7, false);
  Add2("draw_roundrect_colour", "draw_roundrect_color", draw_roundrect_colour, 7, true);
  Add2("draw_roundrect_colour_ext", "draw_roundrect_color_ext", draw_roundrect_colour_ext, 9, true);
  Function_Add("draw_triangle", draw_triangle, 7, false);
  Add2("draw_triangle_colour", "draw_triangle_color", draw_triangle_colour, 10, true);
  Function_Add("draw_circle", draw_circle, 4, false);
  Add2("draw_circle_colour", "draw_circle_color", draw_circle_colour, 6, true);
  Function_Add("draw_ellipse", draw_ellipse, 5, false);
  Add2("draw_ellipse_colour", "draw_ellipse_color", draw_ellipse_colour, 7, true);
  Function_Add("draw_arrow", draw_arrow, 5, false);
  Function_Add("draw_button", draw_button, 5, false);
  Function_Add("draw_healthbar", draw_healthbar, 11, false);
  Function_Add("draw_set_circle_precision", draw_set_circle_precision, 1, true);
  Function_Add("draw_primitive_begin", draw_primitive_begin, 1, true);
  Function_Add("draw_primitive_begin_texture", draw_primitive_begin_texture, 2, true);
  Function_Add("draw_primitive_end", draw_primitive_end, 0, true);
  Function_Add("draw_vertex", draw_vertex, 2, true);
  Add2("draw_vertex_colour", "draw_vertex_color", draw_vertex_colour, 4, true);
  Function_Add("draw_vertex_texture", draw_vertex_texture, 4, true);
  Add2("draw_vertex_texture_colour", "draw_vertex_texture_color", draw_vertex_texture_colour, 6, true);
}

void Draw_RegisterStateFunctions() {
  Add2("make_colour_rgb", "make_color_rgb", make_colour_rgb, 3, false);
  // A second pair of names for make_colour_rgb, so four script names lead to the same function.
  Add2("make_colour", "make_color", make_colour_rgb, 3, false);
  Add2("make_colour_hsv", "make_color_hsv", make_colour_hsv, 3, false);
  Add2("colour_get_red", "color_get_red", colour_get_red, 1, false);
  Add2("colour_get_green", "color_get_green", colour_get_green, 1, false);
  Add2("colour_get_blue", "color_get_blue", colour_get_blue, 1, false);
  Add2("colour_get_hue", "color_get_hue", colour_get_hue, 1, false);
  Add2("colour_get_saturation", "color_get_saturation", colour_get_saturation, 1, false);
  Add2("colour_get_value", "color_get_value", colour_get_value, 1, false);
  Add2("merge_colour", "merge_color", merge_colour, 3, false);
  Function_Add("draw_set_blend_mode", draw_set_blend_mode, 1, true);
  Function_Add("draw_set_blend_mode_ext", draw_set_blend_mode_ext, 2, true);
  Add2("draw_set_colour_write_enable", "draw_set_color_write_enable", draw_set_colour_write_enable, 4, true);
  Function_Add("draw_set_alpha_test", draw_set_alpha_test, 1, false);
  Function_Add("draw_get_alpha_test", draw_get_alpha_test, 0, false);
  Function_Add("draw_set_alpha_test_ref_value", draw_set_alpha_test_ref_value, 1, false);
  Function_Add("draw_get_alpha_test_ref_value", draw_get_alpha_test_ref_value, 0, false);
  Function_Add("texture_set_interpolation", texture_set_interpolation, 1, true);
  Function_Add("texture_set_interpolation_ext", texture_set_interpolation_ext, 2, true);
  Function_Add("texture_set_repeat", texture_set_repeat, 1, true);
  Function_Add("texture_set_repeat_ext", texture_set_repeat_ext, 2, true);
  Function_Add("texture_set_blending", texture_set_blending, 1, true);
  Function_Add("shader_enable_corner_id", shader_enable_corner_id, 1, true);
}

// The measuring functions are entered here with the drawing ones because they depend on the same
// font setting.
void Draw_RegisterTextFunctions() {
  Function_Add("draw_set_font", draw_set_font, 1, false);
  Function_Add("draw_set_halign", draw_set_halign, 1, false);
  Function_Add("draw_set_valign", draw_set_valign, 1, false);
  Function_Add("string_width", string_width, 1, false);
  Function_Add("string_height", string_height, 1, false);
  Function_Add("string_width_ext", string_width_ext, 3, false);
  Function_Add("string_height_ext", string_height_ext, 3, false);
  Function_Add("draw_text", draw_text, 3, false);
  Function_Add("draw_text_ext", draw_text_ext, 5, false);
  Function_Add("draw_text_transformed", draw_text_transformed, 6, true);
  Function_Add("draw_text_ext_transformed", draw_text_ext_transformed, 8, true);
  Add2("draw_text_colour", "draw_text_color", draw_text_colour, 8, true);
  Add2("draw_text_transformed_colour", "draw_text_transformed_color", draw_text_transformed_colour, 11, true);
  Add2("draw_text_ext_colour", "draw_text_ext_color", draw_text_ext_colour, 10, true);
  Add2("draw_text_ext_transformed_colour", "draw_text_ext_transformed_color",
       draw_text_ext_transformed_colour, 13, true);
}

void Draw_RegisterSpriteFunctions() {
  Function_Add("draw_sprite", draw_sprite, 4, false);
  Function_Add("draw_sprite_ext", draw_sprite_ext, 9, true);
  Function_Add("draw_sprite_part", draw_sprite_part, 8, false);
  Function_Add("draw_sprite_part_ext", draw_sprite_part_ext, 12, true);
  Function_Add("draw_sprite_general", draw_sprite_general, 16, true);
  Function_Add("draw_sprite_stretched", draw_sprite_stretched, 6, false);
  Function_Add("draw_sprite_stretched_ext", draw_sprite_stretched_ext, 8, true);
  Function_Add("draw_sprite_tiled", draw_sprite_tiled, 4, false);
  Function_Add("draw_sprite_tiled_ext", draw_sprite_tiled_ext, 8, true);
  // Takes no arguments: everything it draws with comes from the calling instance.
  Function_Add("draw_self", draw_self, 0, false);
  Function_Add("draw_sprite_pos", draw_sprite_pos, 11, false);
  // Background counts are one lower than those of the matching sprite forms, 3 against 4 for the
  // plain draw, because there is no frame argument.
  Function_Add("draw_background", draw_background, 3, false);
  Function_Add("draw_background_ext", draw_background_ext, 8, true);
  Function_Add("draw_background_part", draw_background_part, 7, false);
  Function_Add("draw_background_part_ext", draw_background_part_ext, 11, true);
  Function_Add("draw_background_general", draw_background_general, 15, true);
  Function_Add("draw_background_stretched", draw_background_stretched, 5, false);
  Function_Add("draw_background_stretched_ext", draw_background_stretched_ext, 7, true);
  Function_Add("draw_background_tiled", draw_background_tiled, 3, false);
  Function_Add("draw_background_tiled_ext", draw_background_tiled_ext, 7, true);
}

// The single entry point for start-up: calling it enters all the groups above together with the
// texture, tile and skeleton ones.
void RegisterGraphicsFunctions() {
  Draw_RegisterPrimitiveFunctions();
  Draw_RegisterStateFunctions();
  Draw_RegisterTextFunctions();
  Draw_RegisterSpriteFunctions();
  Draw_RegisterTextureFunctions();
  Draw_RegisterTileFunctions();
  Draw_RegisterSkeletonFunctions();
}
