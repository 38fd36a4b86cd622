#include "assets/png_write.h"

#include <csetjmp>
#include <vector>

#include <png.h>

#include "core/console.h"
#include "lib/buffered_file.h"

namespace {

// The libpng output callbacks: bytes go to the buffered file behind the structure; flushing does
// nothing (the file is written at close).
void PNG_WriteToFile(png_structp png, png_bytep data, png_size_t length) {
  BufferedFile_Write(data, 1, length, static_cast<BufferedFile*>(png_get_io_ptr(png)));
}

void PNG_FlushNothing(png_structp) {}

void Log(const char* text) {
  if (ReleaseConsole) ReleaseConsole->Output("%s", text);
}

// libpng reports through the error handler; the step that was running names the failure.
void PngWriteError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWriteWarning(png_structp, png_const_charp) {}

// The libpng steps, each of which logs its own message when the library fails during it. Split
// out so that no object with a destructor lives across the setjmp.
bool WriteSteps(png_structp png, png_infop info, BufferedFile* file, const uint8_t* rgba, png_bytep* rows,
                int32_t width, int32_t height) {
  static const char* const kMessages[4] = {
      "[write_png_file] Error during init_io\n", "[write_png_file] Error during writing header\n",
      "[write_png_file] Error during writing bytes", "[write_png_file] Error during end of write"};
  volatile int step = 0;
  if (setjmp(png_jmpbuf(png))) {
    Log(kMessages[step]);
    return false;
  }
  png_set_write_fn(png, file, PNG_WriteToFile, PNG_FlushNothing);
  step = 1;
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  step = 2;
  for (int32_t y = 0; y < height; y++) rows[y] = const_cast<png_bytep>(rgba + size_t(y) * size_t(width) * 4);
  png_write_image(png, rows);
  step = 3;
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

bool write_png_file(const char* name, const uint8_t* rgba, int32_t width, int32_t height) {
  if (!name || !rgba || width < 1 || height < 1) return false;
  BufferedFile* file = BufferedFile_Open(name, "wb");
  if (!file) return false;
  if (file->savePath.empty()) {  // refused by the save area: nothing to open
    BufferedFile_Close(file);
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngWriteError, PngWriteWarning);
  if (!png) {
    Log("[write_png_file] png_create_write_struct failed\n");
    file->write = false;  // nothing to keep
    BufferedFile_Close(file);
    return false;
  }
  png_infop info = png_create_info_struct(png);
  bool ok = false;
  std::vector<png_bytep> rows(static_cast<size_t>(height));
  if (!info) {
    Log("[write_png_file] png_create_info_struct failed\n");
  } else {
    ok = WriteSteps(png, info, file, rgba, rows.data(), width, height);
  }
  png_destroy_write_struct(&png, info ? &info : nullptr);
  // A failed write leaves the file that was there before.
  if (!ok) file->write = false;
  bool written = BufferedFile_Close(file);
  return ok && written;
}

bool PNG_WriteArgbFile(const char* name, const uint32_t* argb, int32_t width, int32_t height, bool opaque) {
  if (!name || !argb || width < 1 || height < 1) return false;
  size_t count = size_t(width) * size_t(height);
  std::vector<uint8_t> rgba(count * 4);
  for (size_t i = 0; i < count; i++) {
    uint32_t p = argb[i];
    rgba[i * 4 + 0] = uint8_t(p >> 16);
    rgba[i * 4 + 1] = uint8_t(p >> 8);
    rgba[i * 4 + 2] = uint8_t(p);
    rgba[i * 4 + 3] = opaque ? 255 : uint8_t(p >> 24);
  }
  return write_png_file(name, rgba.data(), width, height);
}
