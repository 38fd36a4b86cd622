#include "assets/freetype_library.h"

#include <dlfcn.h>

#include <type_traits>

#include "core/console.h"

const FreeTypeLibrary* FreeType() {
  static const FreeTypeLibrary* library = []() -> const FreeTypeLibrary* {
    static FreeTypeLibrary f;
    void* handle = dlopen(KQ_FREETYPE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    bool ok = handle != nullptr;
    auto get = [&](auto& fn, const char* name) {
      if (ok) fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(handle, name));
      ok = ok && fn;
    };
    get(f.Init_FreeType, "FT_Init_FreeType");
    get(f.Done_FreeType, "FT_Done_FreeType");
    get(f.New_Face, "FT_New_Face");
    get(f.New_Memory_Face, "FT_New_Memory_Face");
    get(f.Done_Face, "FT_Done_Face");
    get(f.Set_Char_Size, "FT_Set_Char_Size");
    get(f.Set_Pixel_Sizes, "FT_Set_Pixel_Sizes");
    get(f.Select_Charmap, "FT_Select_Charmap");
    get(f.Get_Char_Index, "FT_Get_Char_Index");
    get(f.Get_First_Char, "FT_Get_First_Char");
    get(f.Get_Next_Char, "FT_Get_Next_Char");
    get(f.Load_Glyph, "FT_Load_Glyph");
    get(f.Load_Char, "FT_Load_Char");
    get(f.Render_Glyph, "FT_Render_Glyph");
    if (!ok) {
      ReleaseConsole->Output("FreeType :: %s could not be loaded: fonts from files cannot be drawn\n",
                             KQ_FREETYPE_LIBRARY);
      return nullptr;
    }
    return &f;
  }();
  return library;
}
