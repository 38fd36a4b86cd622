/*
 * Decodes PNG data in memory into B, G, R, A rows, builds textures from them, and wraps a
 * pluggable shader compiler. The image calls meet in DecodePng, which tries PlainPng first and
 * falls back to libpng; it writes either to a vector or to rows supplied by a RowTarget callback
 * once the size is known. Texture creation uses that callback to decode straight into a locked
 * level, and takes the vector route only when it must scale or pack to 4-bit channels. Failure
 * text is kept per thread for LastImageError. The shader half turns the output of the plugged-in
 * compiler into buffers and a constant table whose handles point into the table itself.
 */
#include "platform/d3dx/d3dx9.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include <immintrin.h>
#include <png.h>

#include "platform/d3dx/plain_png.h"

namespace d3dx {

namespace {

thread_local std::string t_imageError;
// Shared by the whole process, unlike the per-thread image error; null means that every compile
// fails.
FakeShaderCompiler g_compiler = nullptr;

// Stores the reason and returns the code in one step, so a caller can write "return
// ImageFail(...)" and the text always matches the result.
HRESULT ImageFail(const std::string& why) {
  t_imageError = why;
  return D3DXERR_INVALIDDATA;
}

struct Reader {
  const uint8_t* data;
  size_t size, pos;
};

struct PngErrorState {
  char message[200];
};

// libpng requires that its error handler does not return. The message is copied into the caller's
// PngErrorState before the jump, because its storage may belong to a stack frame that longjmp
// discards; text over 199 characters is cut.
void OnError(png_structp png, png_const_charp msg) {
  auto* st = (PngErrorState*)png_get_error_ptr(png);
  snprintf(st->message, sizeof st->message, "%s", msg ? msg : "unknown error");
  longjmp(png_jmpbuf(png), 1);
}
void OnWarning(png_structp, png_const_charp) {}

// Reads never go past the block: a truncated file becomes an error, not a read out of bounds.
void ReadData(png_structp png, png_bytep out, png_size_t n) {
  auto* r = (Reader*)png_get_io_ptr(png);
  // pos never exceeds size, so the subtraction cannot wrap, whereas testing pos + n could overflow
  // for a huge n.
  if (n > r->size - r->pos) png_error(png, "the image data ends too early");
  memcpy(out, r->data + r->pos, n);
  r->pos += n;
}

// The size test comes before png_sig_cmp because the signature is 8 bytes long and all of them are
// read.
bool IsPng(const void* data, UINT size) {
  return data && size >= 8 && png_sig_cmp((png_const_bytep)data, 0, 8) == 0;
}

#if defined(PNG_READ_USER_TRANSFORM_SUPPORTED) && (defined(__x86_64__) || defined(__i386__))
// The red and blue bytes of every pixel of a decoded row of R, G, B, A swapped, eight pixels a step
// where the processor has AVX2: the library's own swap went a byte pair at a time, a quarter of the
// time of decoding a texture page.
__attribute__((target("avx2"))) size_t SwapRedBlueAvx2(uint8_t* p, size_t pixels) {
  // The shuffle works within each 16-byte half of the register, so the same 16 indices appear
  // twice. For one pixel, indices 2, 1, 0, 3 turn R, G, B, A into B, G, R, A.
  const __m256i order = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15,  //
                                         2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
  size_t i = 0;
  for (; i + 8 <= pixels; i += 8) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 4 * i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 4 * i), _mm256_shuffle_epi8(v, order));
  }
  // The number of pixels done, a multiple of eight; the caller finishes the rest. A row of 19
  // pixels returns 16 and leaves 3.
  return i;
}

// Called by libpng for each row after its own transforms have run, so the data is already in its
// final four-byte layout.
void SwapRedBlue(png_structp, png_row_infop row, png_bytep data) {
  if (row->bit_depth != 8 || row->channels != 4) return;  // never: the transforms give 8-bit RGBA
  // Static, so the processor is queried once and not for each row.
  static const bool avx2 = __builtin_cpu_supports("avx2");
  const size_t pixels = row->width;
  size_t i = avx2 ? SwapRedBlueAvx2(data, pixels) : 0;
  for (; i < pixels; i++) std::swap(data[4 * i], data[4 * i + 2]);
}
#define KQ_SWAP_RED_BLUE 1
#endif

// Where decoded rows go when not into a vector: called once the size is known, it returns the first
// row and sets the distance between rows (null refuses the image).
struct RowTarget {
  uint8_t* (*rows)(void* context, UINT width, UINT height, size_t* pitch);
  void* context;
};

// Decodes to rows of B, G, R, A bytes (into bgra, or where `target` says). headerOnly stops after the
// size. Sizes above 16384 are refused.
bool DecodePng(const void* data, UINT size, bool headerOnly, UINT* w, UINT* h, std::vector<uint8_t>* bgra,
               std::string* error, const RowTarget* target = nullptr) {
  // Also rejects null data, so neither reader below has to deal with it.
  if (!IsPng(data, size)) {
    *error = "not a PNG file";
    return false;
  }
  // The target is asked once: the plain reader may ask for the rows before it knows the file is whole,
  // and libpng then reads into the same rows.
  bool asked = false;
  uint8_t* given = nullptr;
  size_t givenPitch = 0;
  UINT askedW = 0, askedH = 0;
  // Used only when there is a target. The answer is remembered, null included, because the
  // callback can have side effects such as creating a texture, which a second call would repeat.
  // The pitch is preset to width * 4, so a callback that leaves it alone gets packed rows.
  auto rowsFor = [&](UINT width, UINT height, size_t* pitch) -> uint8_t* {
    if (!asked) {
      asked = true;
      askedW = width;
      askedH = height;
      givenPitch = size_t(width) * 4;
      given = target->rows(target->context, width, height, &givenPitch);
    }
    // The rows were sized for the first request, so a second reader that finds another size must
    // not write into them.
    if (width != askedW || height != askedH) return nullptr;
    *pitch = givenPitch;
    return given;
  };
  // PlainPng is an attempt only: if it cannot open or read the data, control drops through to
  // libpng, which decodes from the start and supplies the error text.
  if (!headerOnly) {
    PlainPng plain;
    if (plain.Open(static_cast<const uint8_t*>(data), size)) {
      const size_t width = plain.width(), height = plain.height();
      bool read = false;
      if (target) {
        size_t pitch = 0;
        uint8_t* first = rowsFor(plain.width(), plain.height(), &pitch);
        // Rows going into a block mapped on its own, with no gap between them, are inflated there
        // (the block has room for the filter bytes after the pixels): no block of rows beside them.
        const size_t room = first && pitch == width * 4 ? d3d9::PixelRoom(first) : 0;
        // A room of 0 rules this branch out, which covers a refused target and rows with padding
        // between them. A failed ReadInPlace may leave partial data in the rows; libpng then
        // writes over them.
        if (plain.InPlaceBytes() > 0 && plain.InPlaceBytes() <= room) {
          read = plain.ReadInPlace(first, room);
        } else if (plain.Read()) {
          read = true;
          if (!first) {
            *w = plain.width();
            *h = plain.height();
            *error = "corrupt PNG: no room for the pixels";  // as libpng's path says it
            return false;
          }
          plain.WriteRows(first, pitch);
        }
      } else if (plain.Read()) {
        read = true;
        bgra->resize(width * height * 4);
        plain.WriteRows(bgra->data(), width * 4);
      }
      if (read) {
        *w = plain.width();
        *h = plain.height();
        return true;
      }
    }
  }
  PngErrorState st{};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &st, OnError, OnWarning);
  if (!png) {
    *error = "out of memory";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    *error = "out of memory";
    return false;
  }
  // reader and rows are declared before setjmp so that a jump back does not skip the destructor of
  // rows. png and info are also set by then and are not changed afterwards, so the handler can
  // destroy them.
  Reader reader{(const uint8_t*)data, size, 0};
  std::vector<png_bytep> rows;
  // Any png_error from here on, including those raised below and in ReadData, lands in this branch
  // with the text already in st.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    *error = std::string("corrupt PNG: ") + st.message;
    return false;
  }
  png_set_read_fn(png, &reader, ReadData);
  png_set_user_limits(png, 16384, 16384);
#if defined(PNG_IGNORE_ADLER32)
  // Every compressed byte is already covered by its chunk's CRC: the stream's own checksum over the
  // inflated pixels (several times the bytes) finds nothing more and was a tenth of decoding.
  png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
  png_read_info(png, info);
  png_uint_32 pw = png_get_image_width(png, info), ph = png_get_image_height(png, info);
  *w = pw;
  *h = ph;
  if (!headerOnly) {
    int colorType = png_get_color_type(png, info);
    // These transforms bring each PNG colour type to 8-bit RGBA: 16-bit samples lose their low
    // byte, samples under 8 bits are unpacked, palette and gray become RGB, and tRNS becomes
    // alpha. The filler gives images without alpha an opaque 0xFF.
    png_set_strip_16(png);
    png_set_packing(png);
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
      png_set_expand_gray_1_2_4_to_8(png);
      png_set_gray_to_rgb(png);
    }
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
#ifdef KQ_SWAP_RED_BLUE
    png_set_read_user_transform_fn(png, SwapRedBlue);
#else
    png_set_bgr(png);
#endif
    png_set_interlace_handling(png);
    // Must follow the transform settings: only after it does png_get_rowbytes report the
    // transformed row, which the next check compares with four bytes a pixel before anything is
    // written.
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != (size_t)pw * 4) png_error(png, "unexpected pixel layout");
    uint8_t* first;
    size_t pitch = (size_t)pw * 4;
    if (target) {
      // Replaces the packed pitch with the target's, which may be larger when a texture pads its
      // rows.
      first = rowsFor(pw, ph, &pitch);
      if (!first) png_error(png, "no room for the pixels");
    } else {
      bgra->assign((size_t)pw * ph * 4, 0);
      first = bgra->data();
    }
    rows.resize(ph);
    for (png_uint_32 y = 0; y < ph; y++) rows[y] = first + (size_t)y * pitch;
    png_read_image(png, rows.data());
    // Reads the chunks after the pixels, so a file cut off there is still refused. A false result
    // therefore does not mean that the target rows are untouched.
    png_read_end(png, nullptr);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// Width and height are tested separately: width 0 with height 64 keeps the image's width and
// scales only the height.
bool IsDefaultSize(UINT v) {
  return v == 0 || v == D3DX_DEFAULT || v == D3DX_DEFAULT_NONPOW2 || v == D3DX_FROM_FILE;
}

}  // namespace

// The pointer refers to this thread's string, so copy the text before another image call can
// replace it. A later success does not clear it.
const char* LastImageError() { return t_imageError.c_str(); }

// The callback refuses any size but the expected one, so a mismatch is reported through *error as
// having no room for the pixels. The thread's LastImageError text is not touched. On failure the
// rows may be partly written.
bool DecodeImageInto(const void* data, UINT size, UINT width, UINT height, uint8_t* rows, size_t pitch,
                     std::string* error) {
  struct Into {
    UINT width, height;
    uint8_t* rows;
    size_t pitch;
  } into{width, height, rows, pitch};
  RowTarget target{[](void* context, UINT w, UINT h, size_t* p) -> uint8_t* {
                     auto* i = static_cast<Into*>(context);
                     if (w != i->width || h != i->height) return nullptr;
                     *p = i->pitch;
                     return i->rows;
                   },
                   &into};
  UINT w = 0, h = 0;
  return DecodePng(data, size, false, &w, &h, nullptr, error, &target);
}

// Stops after the header, so damage in the pixel data goes unnoticed here. The format describes
// what decoding would produce, not how the PNG stores its pixels, and *info is written only on
// success.
HRESULT D3DXGetImageInfoFromFileInMemory(const void* data, UINT size, D3DXIMAGE_INFO* info) {
  if (!data || !info) return D3DERR_INVALIDCALL;
  UINT w = 0, h = 0;
  std::string error;
  if (!DecodePng(data, size, true, &w, &h, nullptr, &error)) return ImageFail(error);
  *info = {w, h, 1, 1, D3DFMT_A8R8G8B8, D3DRTYPE_TEXTURE, D3DXIFF_PNG};
  return D3D_OK;
}

HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, UINT size, UINT width,
                                            UINT height, UINT, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                            DWORD, DWORD, D3DCOLOR, D3DXIMAGE_INFO* info, void*,
                                            IDirect3DTexture9** texture) {
  // Cleared before the argument checks so that every failure leaves the caller with null.
  if (texture) *texture = nullptr;
  if (!device || !data || !texture) return D3DERR_INVALIDCALL;
  UINT iw = 0, ih = 0;
  std::vector<uint8_t> pixels;
  std::string error;
  // Every other requested format, D3DFMT_UNKNOWN included, becomes A8R8G8B8.
  D3DFORMAT tf = format == D3DFMT_A4R4G4B4 ? D3DFMT_A4R4G4B4 : D3DFMT_A8R8G8B8;
  if (IsDefaultSize(width) && IsDefaultSize(height) && tf == D3DFMT_A8R8G8B8) {
    // At the image's own size the rows are decoded straight into the texture's level.
    struct Direct {
      IDirect3DDevice9* device;
      DWORD usage;
      D3DPOOL pool;
      IDirect3DTexture9* tex;
      D3DLOCKED_RECT lr;
      // Starts as D3D_OK, so a decode that fails before the callback runs is reported as bad data
      // and not as a failed creation.
      HRESULT created;
    } direct{device, usage, pool, nullptr, {}, D3D_OK};
    RowTarget target{[](void* context, UINT w, UINT h, size_t* pitch) -> uint8_t* {
                       auto* d = static_cast<Direct*>(context);
                       // Runs inside DecodePng once the size is known, so data rejected before
                       // that point never creates a texture.
                       d->created = d->device->CreateTexture(w, h, 1, d->usage, D3DFMT_A8R8G8B8, d->pool,
                                                             &d->tex, nullptr);
                       if (FAILED(d->created)) return nullptr;
                       if (FAILED(d->tex->LockRect(0, &d->lr, nullptr, 0))) return nullptr;
                       *pitch = size_t(d->lr.Pitch);
                       return static_cast<uint8_t*>(d->lr.pBits);
                     },
                     &direct};
    bool ok = DecodePng(data, size, false, &iw, &ih, nullptr, &error, &target);
    // pBits starts null, so nothing is unlocked if the callback never got as far as the lock. The
    // unlock comes before the texture is released or handed out.
    if (direct.tex && direct.lr.pBits) direct.tex->UnlockRect(0);
    if (!ok) {
      if (direct.tex) direct.tex->Release();
      // A refused creation also makes DecodePng fail, with a text that blames the PNG; the
      // device's own result code is returned instead.
      if (FAILED(direct.created)) {
        t_imageError = "the texture could not be created";
        return direct.created;
      }
      return ImageFail(error);
    }
    if (info) *info = {iw, ih, 1, 1, D3DFMT_A8R8G8B8, D3DRTYPE_TEXTURE, D3DXIFF_PNG};
    *texture = direct.tex;
    return D3D_OK;
  }
  if (!DecodePng(data, size, false, &iw, &ih, &pixels, &error)) return ImageFail(error);
  UINT tw = IsDefaultSize(width) ? iw : width, th = IsDefaultSize(height) ? ih : height;
  IDirect3DTexture9* tex = nullptr;
  HRESULT hr = device->CreateTexture(tw, th, 1, usage, tf, pool, &tex, nullptr);
  if (FAILED(hr)) {
    t_imageError = "the texture could not be created";
    return hr;
  }
  D3DLOCKED_RECT lr;
  tex->LockRect(0, &lr, nullptr, 0);
  for (UINT y = 0; y < th; y++) {
    // Nearest texel: with ih = 100 and th = 64, row 63 reads 6300 / 64 = 98. Because y < th the
    // result stays below ih, and the 64-bit product cannot overflow.
    UINT sy = (UINT)((uint64_t)y * ih / th);
    uint8_t* out = (uint8_t*)lr.pBits + (size_t)y * lr.Pitch;
    for (UINT x = 0; x < tw; x++) {
      UINT sx = (UINT)((uint64_t)x * iw / tw);
      const uint8_t* p = &pixels[((size_t)sy * iw + sx) * 4];
      if (tf == D3DFMT_A8R8G8B8) {
        memcpy(out + 4 * x, p, 4);
      } else {
        // Scales 0..255 to 0..15, rounding to nearest: 8 gives 247 / 255 = 0, 9 gives 262 / 255 =
        // 1, and 255 gives 15.
        auto q = [](uint8_t v) { return (uint32_t)(v * 15 + 127) / 255; };
        // p holds B, G, R, A, so blue takes the lowest four bits and alpha the highest. Opaque red
        // becomes 0xFF00, stored low byte first as 00 FF.
        uint32_t v = q(p[0]) | (q(p[1]) << 4) | (q(p[2]) << 8) | (q(p[3]) << 12);
        out[2 * x] = (uint8_t)v;
        out[2 * x + 1] = (uint8_t)(v >> 8);
      }
    }
  }
  tex->UnlockRect(0);
  // Reports the size of the source image, which differs from the texture's when it was scaled.
  if (info) *info = {iw, ih, 1, 1, D3DFMT_A8R8G8B8, D3DRTYPE_TEXTURE, D3DXIFF_PNG};
  *texture = tex;
  return D3D_OK;
}

// The default sizes and unknown format select the direct path above: one A8R8G8B8 level at the
// image's own size.
HRESULT D3DXCreateTextureFromFileInMemory(IDirect3DDevice9* device, const void* data, UINT size,
                                          IDirect3DTexture9** texture) {
  return D3DXCreateTextureFromFileInMemoryEx(device, data, size, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                             D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                             nullptr, nullptr, texture);
}

HRESULT D3DXCreateTextureFromFile(IDirect3DDevice9* device, const char* path, IDirect3DTexture9** texture) {
  if (!device || !path || !texture) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  FILE* f = fopen(path, "rb");
  if (!f) {
    t_imageError = std::string("cannot open ") + path;
    return D3DERR_NOTFOUND;
  }
  std::vector<uint8_t> bytes;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
    bytes.insert(bytes.end(), buf, buf + n);
    // Stops soon after passing 1 GiB; the same test below turns that into an error. The limit also
    // keeps the cast of the size to UINT lossless.
    if (bytes.size() > (1u << 30)) break;
  }
  // Must be read before fclose, after which f is no longer valid.
  bool readError = ferror(f) != 0;
  fclose(f);
  if (readError || bytes.size() > (1u << 30)) return ImageFail(std::string("cannot read ") + path);
  return D3DXCreateTextureFromFileInMemory(device, bytes.data(), (UINT)bytes.size(), texture);
}

// ---- shaders ----

D3DXHANDLE ID3DXConstantTable::GetConstant(D3DXHANDLE parent, UINT index) {
  // Constants have no children here, so any non-null parent finds nothing.
  if (parent || index >= constants.size()) return nullptr;
  // A handle is the address of an entry in constants, despite its const char* type. Growing or
  // reordering the vector would invalidate handles already given out.
  return (D3DXHANDLE)&constants[index];
}

D3DXHANDLE ID3DXConstantTable::GetConstantByName(D3DXHANDLE parent, const char* name) {
  if (parent || !name) return nullptr;
  // A linear search; if names repeat, the first entry wins.
  for (auto& c : constants)
    if (strcmp(c.Name, name) == 0) return (D3DXHANDLE)&c;
  return nullptr;
}

HRESULT ID3DXConstantTable::GetConstantDesc(D3DXHANDLE h, D3DXCONSTANT_DESC* descs, UINT* count) {
  if (!h || !count) return D3DERR_INVALIDCALL;
  const auto* c = (const D3DXCONSTANT_DESC*)h;
  // Accepts only addresses inside the vector, so a constant's name passed as a handle is rejected
  // rather than read as a descriptor.
  if (constants.empty() || c < constants.data() || c >= constants.data() + constants.size())
    return D3DERR_INVALIDCALL;
  if (descs && *count >= 1) {
    descs[0] = *c;
    *count = 1;
  } else {
    *count = 1;
  }
  return D3D_OK;
}

// Pass the returned value back in to restore the previous compiler.
FakeShaderCompiler SetShaderCompilerForTests(FakeShaderCompiler compiler) {
  FakeShaderCompiler old = g_compiler;
  g_compiler = compiler;
  return old;
}

namespace {
ID3DXBuffer* MakeBuffer(const void* p, size_t n) {
  auto* b = new (std::nothrow) ID3DXBuffer();
  if (b) b->bytes.assign((const uint8_t*)p, (const uint8_t*)p + n);
  return b;
}
// The terminating zero is included, so the buffer can be used as a C string; "abc" gives a size of
// 4.
ID3DXBuffer* MakeText(const std::string& s) { return MakeBuffer(s.c_str(), s.size() + 1); }
}  // namespace

// The macros, include handler and flags are ignored, and function is only checked for null. The
// outputs are cleared first, so a failure leaves code and constants null, and only messages may be
// filled.
HRESULT D3DXCompileShader(const char* source, UINT length, const D3DXMACRO*, void*, const char* function,
                          const char* profile, DWORD, ID3DXBuffer** code, ID3DXBuffer** messages,
                          ID3DXConstantTable** constants) {
  if (code) *code = nullptr;
  if (messages) *messages = nullptr;
  if (constants) *constants = nullptr;
  if (!source || !function) return D3DERR_INVALIDCALL;
  std::string error = "Shader compilation is not available: this runner has no shader compiler.";
  std::vector<uint8_t> bytes;
  std::vector<FakeConstant> table;
  bool ok = false;
  if (g_compiler) {
    // Drops the default text, which would otherwise show up as a warning after a successful
    // compile.
    error.clear();
    ok = g_compiler(std::string(source, length), profile ? profile : "", &bytes, &table, &error);
  }
  if (!ok) {
    if (messages) *messages = MakeText(error);
    return E_FAIL;
  }
  // A stand-in that succeeds with a text gave warnings.
  if (messages && !error.empty()) *messages = MakeText(error);
  if (code) *code = MakeBuffer(bytes.data(), bytes.size());
  if (constants) {
    auto* t = new (std::nothrow) ID3DXConstantTable();
    if (t) {
      t->names.reserve(table.size());
      // All names are stored before any c_str() is taken. Short strings keep their characters
      // inside the string object, so growing the vector later would leave Name pointers dangling.
      // For the same reason names must not change while the table is in use.
      for (const FakeConstant& fc : table) t->names.push_back(fc.name);
      for (size_t i = 0; i < table.size(); i++) {
        const FakeConstant& fc = table[i];
        D3DXCONSTANT_DESC d{};
        d.Name = t->names[i].c_str();
        d.RegisterSet = fc.registerSet;
        d.RegisterIndex = fc.registerIndex;
        d.RegisterCount = fc.registerCount;
        d.Rows = fc.rows;
        d.Columns = fc.columns;
        d.Elements = 1;
        // The register set is checked first, then the shape: a 4x4 float constant is MATRIX_ROWS,
        // 1x4 is a VECTOR and 1x1 a SCALAR, while a sampler is an OBJECT whatever its shape.
        d.Class = fc.registerSet == D3DXRS_SAMPLER ? D3DXPC_OBJECT
                  : fc.rows > 1                    ? D3DXPC_MATRIX_ROWS
                  : fc.columns > 1                 ? D3DXPC_VECTOR
                                                   : D3DXPC_SCALAR;
        d.Type = fc.registerSet == D3DXRS_SAMPLER ? D3DXPT_SAMPLER2D
                 : fc.registerSet == D3DXRS_BOOL  ? D3DXPT_BOOL
                 : fc.registerSet == D3DXRS_INT4  ? D3DXPT_INT
                                                  : D3DXPT_FLOAT;
        // Four bytes for each component, so a 4x4 matrix gives 64.
        d.Bytes = fc.rows * fc.columns * 4;
        t->constants.push_back(d);
      }
    }
    *constants = t;
  }
  return D3D_OK;
}

const char* D3DXGetVertexShaderProfile(IDirect3DDevice9*) { return nullptr; }
const char* D3DXGetPixelShaderProfile(IDirect3DDevice9*) { return nullptr; }

}  // namespace d3dx
