// FreeType, loaded when it is first needed (a font added from a file, the text of a dialog window)
// rather than with the program: with the Brotli libraries it brings, it was loaded and linked at
// every start of games that never render a font file.
#pragma once
#include <ft2build.h>
#include FT_FREETYPE_H

struct FreeTypeLibrary {
  decltype(&FT_Init_FreeType) Init_FreeType;
  decltype(&FT_Done_FreeType) Done_FreeType;
  decltype(&FT_New_Face) New_Face;
  decltype(&FT_New_Memory_Face) New_Memory_Face;
  decltype(&FT_Done_Face) Done_Face;
  decltype(&FT_Set_Char_Size) Set_Char_Size;
  decltype(&FT_Set_Pixel_Sizes) Set_Pixel_Sizes;
  decltype(&FT_Select_Charmap) Select_Charmap;
  decltype(&FT_Get_Char_Index) Get_Char_Index;
  decltype(&FT_Get_First_Char) Get_First_Char;
  decltype(&FT_Get_Next_Char) Get_Next_Char;
  decltype(&FT_Load_Glyph) Load_Glyph;
  decltype(&FT_Load_Char) Load_Char;
  decltype(&FT_Render_Glyph) Render_Glyph;
};

// The library's functions, or null when it or one of them is missing (said once on the release
// console). Loaded once; the library stays loaded until the process ends.
const FreeTypeLibrary* FreeType();
