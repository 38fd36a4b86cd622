// Descriptions of the fonts, backgrounds, paths and embedded images a game's data carries. Fonts
// are baked from a font file at build time (FreeType), or given as a glyph sheet with glyph boxes.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/gamedata_builder/layer_description.h"

struct FontGlyphDescription {
  uint16_t character = 0;
  int16_t x = 0, y = 0, width = 0, height = 0;  // the box on the sheet
  int16_t shift = 0, offset = 0;                // advance; pen to the left edge
};

// The glyph sheet and boxes of a font (baked or given).
struct FontSheet {
  int32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;              // 0xAARRGGBB, white with the glyph coverage as alpha
  std::vector<FontGlyphDescription> glyphs;  // sorted by character
};

struct FontDescription {
  std::string name;
  std::string faceName;    // the face recorded in the entry; empty: the file's family name
  std::string file;        // font file to bake; empty: `sheet` and `glyphs` are given
  std::string characters;  // UTF-8; empty: printable ASCII, the Portuguese accented letters, U+25AF
  int32_t size = 12;       // points at 96 dots per inch
  bool bold = false, italic = false;
  uint32_t charset = 0;
  int32_t antiAlias = 1;  // 0: pure on/off glyphs
  float xscale = 1.0f, yscale = 1.0f;
  std::string licence;       // the font's licence, recorded beside the content
  std::string textureGroup;  // as a sprite's
  FontSheet sheet;           // used when `file` is empty
};

struct BackgroundDescription {
  std::string name;
  bool transparent = false, smooth = false, preload = false;
  std::string textureGroup;  // as a sprite's
  int32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;  // 0xAARRGGBB, rows from the top
  TileSetDescription tileSet;    // written in the layer mode only
};

struct PathDescription {
  std::string name;
  int32_t kind = 0;  // 1 smooth
  bool closed = true;
  int32_t precision = 4;
  std::vector<std::array<float, 3>> points;  // x, y, speed
};

// A shader: its name, its kind and this platform's two program texts (the fifth and sixth of the
// entry's eight; the others stay empty).
struct ShaderDescription {
  std::string name;
  int32_t type = 1;
  std::string vertexProgram, pixelProgram;
};

struct EmbeddedImageDescription {
  std::string name;
  int32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;
};
