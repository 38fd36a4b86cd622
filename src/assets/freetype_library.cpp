/*
 * Fills one table of FreeType entry points from the shared library on the first call; later calls
 * return the same result.
 */
#include "assets/freetype_library.h"

#include "platform/system/shared_library.h"
#include "core/console.h"

const FreeTypeLibrary* FreeType() {
  // A failed load is kept as null too, so it is neither retried nor reported again.
  static const FreeTypeLibrary* library = []() -> const FreeTypeLibrary* {
    static FreeTypeLibrary f;
    SharedLibrary lib(KQ_FREETYPE_LIBRARY);
    lib.Get(f.Init_FreeType, "FT_Init_FreeType");
    lib.Get(f.Done_FreeType, "FT_Done_FreeType");
    lib.Get(f.New_Face, "FT_New_Face");
    lib.Get(f.New_Memory_Face, "FT_New_Memory_Face");
    lib.Get(f.Done_Face, "FT_Done_Face");
    lib.Get(f.Set_Char_Size, "FT_Set_Char_Size");
    lib.Get(f.Set_Pixel_Sizes, "FT_Set_Pixel_Sizes");
    lib.Get(f.Select_Charmap, "FT_Select_Charmap");
    lib.Get(f.Get_Char_Index, "FT_Get_Char_Index");
    lib.Get(f.Get_First_Char, "FT_Get_First_Char");
    lib.Get(f.Get_Next_Char, "FT_Get_Next_Char");
    lib.Get(f.Load_Glyph, "FT_Load_Glyph");
    lib.Get(f.Load_Char, "FT_Load_Char");
    lib.Get(f.Render_Glyph, "FT_Render_Glyph");
    // Checked once after all lookups: a partly filled table is never handed out.
    if (!lib.ok()) {
      ReleaseConsole->Output("FreeType :: %s could not be loaded: fonts from files cannot be drawn\n",
                             KQ_FREETYPE_LIBRARY);
      return nullptr;
    }
    // The table is static and outlives `lib`, so its pointers need the library to stay loaded
    // after `lib` is destroyed.
    return &f;
  }();
  return library;
}
