// The drawing toolkit of the puzzle game's pictures: one style for every sprite. Shapes get a
// shading band (light from the top-left), a darker outline of their own colour and, when they stand
// on the floor, one soft drop shadow; text comes from the game's own font files.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <cairo.h>

struct Rgb {
  double r = 0, g = 0, b = 0;
};
Rgb Hex(uint32_t rgb);
Rgb Mix(Rgb a, Rgb b, double t);
Rgb Lighter(Rgb c, double t);  // towards white
Rgb Darker(Rgb c, double t);   // towards black

enum class Face { Title, Ui, UiBold };  // Comfortaa Bold, Lato Regular, Lato Bold

// Loads the font files once (false with *error when one is missing).
bool Kit_LoadFaces(const std::string& comfortaa, const std::string& lato, const std::string& latoBold,
                   std::string* error);
void Kit_FreeFaces();

void SetColour(cairo_t* cr, Rgb c, double alpha = 1.0);
void RoundRectPath(cairo_t* cr, double x, double y, double w, double h, double r);
void EllipsePath(cairo_t* cr, double cx, double cy, double rx, double ry);

using PathFn = std::function<void(cairo_t*)>;
// Fills the path with the colour and its shading band, then outlines it (width 0: no outline) in `ink`,
// by default a darker shade of the fill.
void Blob(cairo_t* cr, const PathFn& path, Rgb fill, double outline, const Rgb* ink = nullptr);
// A flat fill without shading.
void Flat(cairo_t* cr, const PathFn& path, Rgb fill, double alpha = 1.0);
// Draws `draw` with one outline round its whole silhouette, `width` device pixels wide, in `ink`,
// under the picture (the lines drawn inside it stay as they are).
void Silhouette(cairo_t* cr, const std::function<void(cairo_t*)>& draw, double width, Rgb ink);
// The soft drop shadow of an object standing on the floor.
void DropShadow(cairo_t* cr, double cx, double cy, double rx, double ry, double alpha = 0.25);

// Text centred on (cx, cy), optionally with an outline of width `ow` drawn under the fill.
void Text(cairo_t* cr, Face face, double size, const std::string& text, double cx, double cy, Rgb fill,
          Rgb outline = {}, double ow = 0, double alpha = 1.0);
// Text starting at x (left-aligned), centred vertically on cy.
void TextLeft(cairo_t* cr, Face face, double size, const std::string& text, double x, double cy, Rgb fill,
              Rgb outline = {}, double ow = 0);
// The width of a text.
double TextWidth(cairo_t* cr, Face face, double size, const std::string& text);
// Text wrapped to lines of at most `width` pixels, centred on cx, lines starting at y0.
void TextBlock(cairo_t* cr, Face face, double size, const std::string& text, double cx, double y0,
               double width, Rgb fill);

// A picture being drawn: an ARGB surface of a frame's size.
struct Canvas {
  Canvas(int w, int h);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
  // The frame as straight (not premultiplied) 0xAARRGGBB pixels, rows from the top.
  std::vector<uint32_t> Pixels();
  // Set by a drawing whose exact colours cairo's premultiplied pixels would round off: the frame.
  std::vector<uint32_t> exact;
  int w, h;
  cairo_surface_t* surface;
  cairo_t* cr;
};
