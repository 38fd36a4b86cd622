// Frames as PNG files, so tests and people can look at pictures.
#include <csetjmp>
#include <cstdio>
#include <vector>

#include <png.h>

#include "platform/d3d9/d3d9.h"

namespace d3d9 {

namespace {

// Leaves by longjmp to the setjmp in WriteRows, because libpng requires that an error handler
// never return.
void OnPngError(png_structp png, png_const_charp) { longjmp(png_jmpbuf(png), 1); }
void OnPngWarning(png_structp, png_const_charp) {}

// Kept out of the function that calls setjmp so that no local there changes after it.
bool WriteRows(FILE* f, const std::vector<png_bytep>& rows, int w, int h) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // An error in any libpng call below resumes here with a non-zero value; both structs were
  // created before this point, so they can be freed.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, (png_uint_32)w, (png_uint_32)h, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, const_cast<png_bytepp>(rows.data()));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

HRESULT SaveSurfaceToPng(IDirect3DSurface9* s, const char* path) {
  if (!s || !path || !(s->IsColor32() || s->format == D3DFMT_A4R4G4B4)) return E_FAIL;
  int w = (int)s->width, h = (int)s->height;
  const uint32_t* px = s->Texels();
  std::vector<uint8_t> rgba((size_t)w * h * 4);
  for (int y = 0; y < h; y++) {
    // A4R4G4B4 is read through Texels() as 32-bit pixels, w to a row with no padding.
    const uint32_t* row = s->IsColor32() ? (const uint32_t*)s->ReadRow(y) : px + (size_t)y * w;
    for (int x = 0; x < w; x++) {
      uint32_t c = row[x];
      // The X byte carries no alpha, so it is forced to 255 to keep the picture opaque.
      if (s->format == D3DFMT_X8R8G8B8) c |= 0xFF000000u;
      uint8_t* o = &rgba[((size_t)y * w + x) * 4];
      // PNG wants bytes in R, G, B, A order: 0x80FF4020 becomes FF 40 20 80.
      o[0] = (uint8_t)(c >> 16);
      o[1] = (uint8_t)(c >> 8);
      o[2] = (uint8_t)c;
      o[3] = (uint8_t)(c >> 24);
    }
  }
  std::vector<png_bytep> rows((size_t)h);
  // These point into rgba, which must not be resized before WriteRows returns.
  for (int y = 0; y < h; y++) rows[(size_t)y] = &rgba[(size_t)y * w * 4];
  FILE* f = fopen(path, "wb");
  if (!f) return E_FAIL;
  bool ok = WriteRows(f, rows, w, h);
  // Closing comes first so it happens even after a failed write, and its final flush can itself
  // fail.
  ok = fclose(f) == 0 && ok;
  if (!ok) remove(path);
  return ok ? D3D_OK : E_FAIL;
}

}  // namespace d3d9
