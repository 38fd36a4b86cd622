#include "assets/image_decode.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>  // before jpeglib.h, which uses FILE
#include <cstring>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

#include "platform/system/shared_library.h"
#include "core/console.h"
#include "core/memory_manager.h"
#include "gfx/texture.h"

namespace {

bool SideOk(uint64_t w, uint64_t h) { return w >= 1 && h >= 1 && w <= kImageMaxSide && h <= kImageMaxSide; }

// ---- PNG ----------------------------------------------------------------------------------------

// Deflate never expands more than about 1032 to 1, so data far too small for the image's filtered
// rows cannot hold it; refusing those before allocating keeps a tiny file from asking for a
// gigabyte. The bound keeps a factor of two and a megabyte of slack.
bool PngFitsData(uint64_t h, uint64_t rowBytes, size_t size) {
  return h * (rowBytes + 1) <= uint64_t(size) * 2064 + (1u << 20);
}

struct PngRead {
  const uint8_t* data;
  size_t size;
  size_t pos;
  jmp_buf jump;
};

void PngError(png_structp png, png_const_charp) {
  longjmp(static_cast<PngRead*>(png_get_error_ptr(png))->jump, 1);
}
void PngWarning(png_structp, png_const_charp) {}

// Every way a PNG decode fails ends with this one line (no line break, as the text stands).
void PngFailed() { ReleaseConsole->Output("ReadPNG :: a PNG error occured"); }

// Reads past the end raise the library's error, so nothing is read outside the data.
void ReadPNG_MemRead(png_structp png, png_bytep out, png_size_t length) {
  PngRead* r = static_cast<PngRead*>(png_get_io_ptr(png));
  if (length > r->size - r->pos) png_error(png, "read past the end of the data");
  std::memcpy(out, r->data + r->pos, length);
  r->pos += length;
}

// Reads the header (and, with `pixels`, the image) of one PNG. The decode's state lives here only.
bool PngRun(const uint8_t* data, size_t size, int* width, int* height, uint32_t** pixels) {
  *width = *height = -1;
  if (pixels) *pixels = nullptr;
  if (!data || size < 8 || png_sig_cmp(data, 0, 8) != 0) {
    ReleaseConsole->Output("Not a PNG");
    PngFailed();
    return false;
  }
  PngRead r{data, size, 8, {}};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, PngError, PngWarning);
  if (!png) {
    PngFailed();
    return false;
  }
  png_infop info = png_create_info_struct(png);
  png_infop endInfo = png_create_info_struct(png);
  uint32_t* volatile out = nullptr;
  png_bytep* volatile rows = nullptr;
  if (!info || !endInfo || setjmp(r.jump)) {
    if (out) KQ_FREE(out);
    if (rows) KQ_FREE(rows);
    png_destroy_read_struct(&png, info ? &info : nullptr, endInfo ? &endInfo : nullptr);
    PngFailed();
    return false;
  }
  png_set_read_fn(png, &r, ReadPNG_MemRead);
  png_set_sig_bytes(png, 8);
  png_set_user_limits(png, kImageMaxSide, kImageMaxSide);
  png_read_info(png, info);
  png_uint_32 w = 0, h = 0;
  int depth = 0, colourType = 0;
  png_get_IHDR(png, info, &w, &h, &depth, &colourType, nullptr, nullptr, nullptr);
  if (!SideOk(w, h) || !PngFitsData(h, png_get_rowbytes(png, info), size))
    png_error(png, "image size refused");
  // Every form comes out as 8-bit blue, green, red, alpha.
  png_set_expand(png);  // palette to RGB, grey below 8 bits to 8, tRNS to alpha
  png_set_strip_16(png);
  if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  if (!(colourType & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS))
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_set_bgr(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != size_t(w) * 4) png_error(png, "unexpected row size");
  if (pixels) {
    out = static_cast<uint32_t*>(KQ_ALLOC(size_t(w) * h * 4));
    rows = static_cast<png_bytep*>(KQ_ALLOC(sizeof(png_bytep) * h));
    for (png_uint_32 y = 0; y < h; y++) rows[y] = reinterpret_cast<png_bytep>(out + size_t(y) * w);
    png_read_image(png, rows);
    KQ_FREE(rows);
    rows = nullptr;
    *pixels = out;
  }
  png_destroy_read_struct(&png, &info, &endInfo);
  *width = int(w);
  *height = int(h);
  return true;
}

// ---- JPEG and GIF libraries ----------------------------------------------------------------------

// libjpeg and giflib are loaded (dlopen) when a game first decodes such a picture, not with the
// program: a game's own pictures are PNG. Each is loaded once and stays until the process ends; null
// when it or one of its functions is missing (said once), and the picture is not decoded.
struct JpegLibrary {
  decltype(&jpeg_std_error) std_error;
  decltype(&jpeg_CreateDecompress) CreateDecompress;
  decltype(&jpeg_read_header) read_header;
  decltype(&jpeg_start_decompress) start_decompress;
  decltype(&jpeg_read_scanlines) read_scanlines;
  decltype(&jpeg_finish_decompress) finish_decompress;
  decltype(&jpeg_destroy_decompress) destroy_decompress;
  decltype(&jpeg_resync_to_restart) resync_to_restart;
};

struct GifLibrary {
  decltype(&DGifOpen) Open;
  decltype(&DGifSlurp) Slurp;
  decltype(&DGifCloseFile) CloseFile;
};

bool Loaded(const SharedLibrary& l, const char* soname, const char* what) {
  if (!l.ok())
    ReleaseConsole->Output("%s could not be loaded: %s pictures cannot be decoded\n", soname, what);
  return l.ok();
}

const JpegLibrary* Jpeg() {
  static const JpegLibrary* library = []() -> const JpegLibrary* {
    static JpegLibrary j;
    SharedLibrary l(KQ_JPEG_LIBRARY);
    l.Get(j.std_error, "jpeg_std_error");
    l.Get(j.CreateDecompress, "jpeg_CreateDecompress");
    l.Get(j.read_header, "jpeg_read_header");
    l.Get(j.start_decompress, "jpeg_start_decompress");
    l.Get(j.read_scanlines, "jpeg_read_scanlines");
    l.Get(j.finish_decompress, "jpeg_finish_decompress");
    l.Get(j.destroy_decompress, "jpeg_destroy_decompress");
    l.Get(j.resync_to_restart, "jpeg_resync_to_restart");
    return Loaded(l, KQ_JPEG_LIBRARY, "JPEG") ? &j : nullptr;
  }();
  return library;
}

const GifLibrary* Gif() {
  static const GifLibrary* library = []() -> const GifLibrary* {
    static GifLibrary g;
    SharedLibrary l(KQ_GIF_LIBRARY);
    l.Get(g.Open, "DGifOpen");
    l.Get(g.Slurp, "DGifSlurp");
    l.Get(g.CloseFile, "DGifCloseFile");
    return Loaded(l, KQ_GIF_LIBRARY, "GIF") ? &g : nullptr;
  }();
  return library;
}

// ---- JPEG ---------------------------------------------------------------------------------------

struct JpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

// A damaged JPEG ends the decode, never the process.
void JpegErrorExit(j_common_ptr cinfo) { longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1); }
void JpegOutputMessage(j_common_ptr) {}

const JOCTET kJpegEnd[2] = {0xFF, JPEG_EOI};
// Twice the most a Huffman-coded JPEG can hold: 64 pixels a bit (see JPEG_Decode).
constexpr uint64_t kJpegMaxPixelsPerByte = 1024;

void JpegInit(j_decompress_ptr) {}
void JpegTerm(j_decompress_ptr) {}
// Past the end of the data the decoder sees an end-of-image marker, so it never reads beyond it.
boolean JpegFill(j_decompress_ptr cinfo) {
  cinfo->src->next_input_byte = kJpegEnd;
  cinfo->src->bytes_in_buffer = 2;
  return TRUE;
}
void JpegSkip(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* src = cinfo->src;
  if (size_t(count) > src->bytes_in_buffer) {
    src->next_input_byte += src->bytes_in_buffer;
    src->bytes_in_buffer = 0;
    return;
  }
  src->next_input_byte += count;
  src->bytes_in_buffer -= size_t(count);
}

// ---- GIF ----------------------------------------------------------------------------------------

struct GifRead {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

int GifMemRead(GifFileType* gif, GifByteType* out, int length) {
  GifRead* r = static_cast<GifRead*>(gif->UserData);
  if (length <= 0) return 0;
  size_t n = std::min(size_t(length), r->size - r->pos);
  std::memcpy(out, r->data + r->pos, n);
  r->pos += n;
  return int(n);
}

}  // namespace

void Image_Free(uint32_t* pixels) {
  if (pixels) KQ_FREE(pixels);
}

void Image_Downsample(int dw, int dh, uint32_t* dst, int sw, int sh, const uint32_t* src) {
  // The destination may be the source's own memory: each destination pixel lies at or before the
  // first source pixel it reads, so only a size no larger than the source is accepted.
  if (!dst || !src || dw < 1 || dh < 1 || dw > sw || dh > sh) return;
  uint32_t stepX = (uint32_t(sw) << 16) / uint32_t(dw), stepY = (uint32_t(sh) << 16) / uint32_t(dh);
  for (int y = 0; y < dh; y++) {
    int sy = int((uint32_t(y) * stepY) >> 16), sy1 = sy + 1 < sh ? sy + 1 : sy;
    for (int x = 0; x < dw; x++) {
      int sx = int((uint32_t(x) * stepX) >> 16), sx1 = sx + 1 < sw ? sx + 1 : sx;
      const uint32_t q[4] = {src[size_t(sy) * sw + sx], src[size_t(sy) * sw + sx1],
                             src[size_t(sy1) * sw + sx], src[size_t(sy1) * sw + sx1]};
      // Alpha is averaged like the colours: quartering each alpha before the sum would turn four
      // opaque pixels into alpha 252.
      uint32_t v = 0;
      for (int shift = 0; shift < 32; shift += 8) {
        uint32_t sum = ((q[0] >> shift) & 0xFF) + ((q[1] >> shift) & 0xFF) + ((q[2] >> shift) & 0xFF) +
                       ((q[3] >> shift) & 0xFF);
        v |= (sum / 4) << shift;
      }
      dst[size_t(y) * dw + x] = v;
    }
  }
}

void Image_Halve(uint32_t* p, int* width, int* height) {
  int w = *width, h = *height, nw = w / 2, nh = h / 2;
  if (nw < 1 || nh < 1) return;
  Image_Downsample(nw, nh, p, w, h, p);
  *width = nw;
  *height = nh;
}

bool PNG_GetSize(const uint8_t* data, size_t size, int* width, int* height, bool useScale) {
  int w, h;
  if (!PngRun(data, size, &w, &h, nullptr)) {
    *width = *height = -1;
    return false;
  }
  int s = useScale ? GR_Texture_GlobalScale() : 1;
  *width = w / s;
  *height = h / s;
  return true;
}

uint32_t* PNG_Decode(const uint8_t* data, size_t size, int* width, int* height, bool useScale) {
  uint32_t* pixels = nullptr;
  int w, h;
  if (!PngRun(data, size, &w, &h, &pixels)) {
    *width = *height = -1;
    return nullptr;
  }
  int s = useScale ? GR_Texture_GlobalScale() : 1;
  while (s > 1 && w >= 2 && h >= 2) {
    Image_Halve(pixels, &w, &h);
    s /= 2;
  }
  *width = w;
  *height = h;
  return pixels;
}

void PNG_Release(uint32_t* pixels) { Image_Free(pixels); }

uint32_t* JPEG_Decode(const uint8_t* data, size_t size, int* width, int* height) {
  *width = *height = -1;
  if (!data || size == 0) return nullptr;
  const JpegLibrary* jpeg = Jpeg();
  if (!jpeg) return nullptr;
  jpeg_decompress_struct cinfo;
  JpegError err;
  jpeg_source_mgr src;
  uint8_t* volatile row = nullptr;
  uint32_t* volatile out = nullptr;
  cinfo.err = jpeg->std_error(&err.mgr);
  err.mgr.error_exit = JpegErrorExit;
  err.mgr.output_message = JpegOutputMessage;
  if (setjmp(err.jump)) {
    if (row) KQ_FREE(row);
    if (out) KQ_FREE(out);
    jpeg->destroy_decompress(&cinfo);
    return nullptr;
  }
  jpeg->CreateDecompress(&cinfo, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct));
  cinfo.mem->max_memory_to_use = 256L << 20;
  src.init_source = JpegInit;
  src.fill_input_buffer = JpegFill;
  src.skip_input_data = JpegSkip;
  src.resync_to_restart = jpeg->resync_to_restart;
  src.term_source = JpegTerm;
  src.next_input_byte = data;
  src.bytes_in_buffer = size;
  cinfo.src = &src;
  int rc = jpeg->read_header(&cinfo, TRUE);
  while (rc == JPEG_HEADER_TABLES_ONLY) rc = jpeg->read_header(&cinfo, TRUE);
  // The decoder fills whatever the data lacks with grey, so a tiny file can claim a gigabyte of
  // pixels. A Huffman-coded block of 64 pixels takes at least one bit (its DC code, even in a
  // progressive file), so data this small cannot hold an image this large: refuse before anything
  // is allocated for it.
  if (rc == JPEG_HEADER_OK &&
      uint64_t(cinfo.image_width) * cinfo.image_height > uint64_t(size) * kJpegMaxPixelsPerByte) {
    jpeg->destroy_decompress(&cinfo);
    return nullptr;
  }
  if (rc != JPEG_HEADER_OK || !SideOk(cinfo.image_width, cinfo.image_height)) {
    jpeg->destroy_decompress(&cinfo);
    return nullptr;
  }
  jpeg->start_decompress(&cinfo);
  int w = int(cinfo.output_width), h = int(cinfo.output_height), n = cinfo.output_components;
  if (!SideOk(w, h)) {
    jpeg->destroy_decompress(&cinfo);
    return nullptr;
  }
  row = static_cast<uint8_t*>(KQ_ALLOC(size_t(w) * n));
  out = static_cast<uint32_t*>(KQ_ALLOC_CLEAR(size_t(w) * h * 4));
  while (cinfo.output_scanline < cinfo.output_height) {
    uint32_t y = cinfo.output_scanline;
    JSAMPROW rows[1] = {row};
    if (jpeg->read_scanlines(&cinfo, rows, 1) != 1) break;
    uint32_t* o = out + size_t(y) * w;
    for (int x = 0; x < w; x++) {
      const uint8_t* c = row + size_t(x) * n;
      if (n == 1)
        o[x] = 0xFF000000u | uint32_t(c[0]) << 16 | uint32_t(c[0]) << 8 | c[0];
      else if (n == 3)
        o[x] = 0xFF000000u | uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
      else if (n == 4)
        o[x] = uint32_t(c[3]) << 24 | uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
    }
  }
  jpeg->finish_decompress(&cinfo);
  jpeg->destroy_decompress(&cinfo);
  KQ_FREE(row);
  *width = w;
  *height = h;
  return out;
}

uint32_t* GIF_Decode(const uint8_t* data, size_t size, int* width, int* height) {
  *width = *height = -1;
  if (!data || size < 6) return nullptr;
  const GifLibrary* gifLib = Gif();
  if (!gifLib) return nullptr;
  GifRead r{data, size, 0};
  int error = 0;
  GifFileType* gif = gifLib->Open(&r, GifMemRead, &error);
  if (!gif) return nullptr;
  // LZW codes are at least 2 bits and stand for at most 4096 pixels, so data this small cannot
  // fill a canvas this large: refuse before giflib allocates the raster.
  uint64_t sw = uint64_t(gif->SWidth), sh = uint64_t(gif->SHeight);
  if (!SideOk(sw, sh) || sw * sh > uint64_t(size) * 16384 || gifLib->Slurp(gif) != GIF_OK ||
      gif->ImageCount < 1) {
    gifLib->CloseFile(gif, &error);
    return nullptr;
  }
  const SavedImage& image = gif->SavedImages[0];
  const GifImageDesc& d = image.ImageDesc;
  const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
  if (!map || !map->Colors || !image.RasterBits || d.Width <= 0 || d.Height <= 0) {
    gifLib->CloseFile(gif, &error);
    return nullptr;
  }
  int transparent = -1;
  for (int i = 0; i < image.ExtensionBlockCount; i++) {
    const ExtensionBlock& e = image.ExtensionBlocks[i];
    if (e.Function == GRAPHICS_EXT_FUNC_CODE && e.ByteCount == 4 && (e.Bytes[0] & 1))
      transparent = e.Bytes[3];
  }
  int w = int(sw), h = int(sh);
  // The first image is placed into the logical screen at its own position; pixels it does not
  // cover stay transparent, and parts outside the screen are cut off.
  uint32_t* out = static_cast<uint32_t*>(KQ_ALLOC_CLEAR(size_t(w) * h * 4));
  for (int y = 0; y < d.Height; y++) {
    int64_t ty = int64_t(d.Top) + y;
    if (ty < 0 || ty >= h) continue;
    for (int x = 0; x < d.Width; x++) {
      int64_t tx = int64_t(d.Left) + x;
      if (tx < 0 || tx >= w) continue;
      int index = image.RasterBits[size_t(y) * d.Width + x];
      uint32_t v = 0;
      if (index < map->ColorCount) {
        const GifColorType& c = map->Colors[index];
        v = uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue;
      }
      if (index != transparent) v |= 0xFF000000u;
      out[size_t(ty) * w + tx] = v;
    }
  }
  gifLib->CloseFile(gif, &error);
  *width = w;
  *height = h;
  return out;
}

uint32_t Image_Signatures(const uint8_t* d, size_t size) {
  uint32_t s = 0;
  if (!d) return 0;
  if (size >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) s |= IMAGE_SIG_JPEG;
  if (size >= 4 && std::memcmp(d, "GIF8", 4) == 0) s |= IMAGE_SIG_GIF;
  if (size >= 4 && d[0] == 0x89 && std::memcmp(d + 1, "PNG", 3) == 0) s |= IMAGE_SIG_PNG;
  return s;
}

uint32_t* Image_DecodeBySignature(const uint8_t* data, size_t size, int* width, int* height,
                                  bool pngWithoutSignature) {
  uint32_t s = Image_Signatures(data, size);
  uint32_t* p = nullptr;
  *width = *height = -1;
  if ((s & IMAGE_SIG_JPEG) && (p = JPEG_Decode(data, size, width, height))) return p;
  if ((s & IMAGE_SIG_GIF) && (p = GIF_Decode(data, size, width, height))) return p;
  if ((s & IMAGE_SIG_PNG) || (pngWithoutSignature && s == 0))
    return PNG_Decode(data, size, width, height, false);
  return nullptr;
}
