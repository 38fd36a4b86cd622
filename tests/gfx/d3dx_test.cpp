// The D3DX helpers: PNG files into textures (every PNG colour kind, scaling, 16-bit textures), bad
// image data, and the shader compiler with and without a fake.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include "platform/d3dx/d3dx9.h"
#include "platform/d3dx/plain_png.h"
#include "tests/gfx/gfx_test_util.h"

namespace gfxtest {
namespace {

using namespace d3dx;

// Encodes rows of raw PNG samples into a PNG file in memory.
std::vector<uint8_t> EncodePng(int w, int h, int colorType, int depth, const std::vector<uint8_t>& samples,
                               const std::vector<png_color>& palette = {},
                               const std::vector<uint8_t>& trns = {}, bool interlace = false) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // The callback appends each block libpng hands over to the vector given as the I/O pointer, so
  // the file grows in memory in the order it is written and no disk file is involved.
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep d, png_size_t n) {
        auto* v = (std::vector<uint8_t>*)png_get_io_ptr(p);
        v->insert(v->end(), d, d + n);
      },
      nullptr);
  png_set_IHDR(png, info, (png_uint_32)w, (png_uint_32)h, depth, colorType,
               interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // The palette and its transparency have to be set before png_write_info, which writes those
  // chunks ahead of the image data. A transparency list shorter than the palette is allowed: the
  // entries it does not reach stay opaque.
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), (int)palette.size());
  if (!trns.empty()) png_set_tRNS(png, info, trns.data(), (int)trns.size(), nullptr);
  png_write_info(png, info);
  // The row length comes from the samples, not from the colour type and depth, so `samples` must
  // hold exactly h rows of equal length, already packed as PNG wants them. 37 x 9 RGBA is 1332
  // bytes, so 148 a row; two 1-bit grey pixels are one byte.
  size_t rowBytes = samples.size() / (size_t)h;
  std::vector<png_bytep> rows((size_t)h);
  for (int y = 0; y < h; y++) rows[(size_t)y] = const_cast<uint8_t*>(samples.data()) + (size_t)y * rowBytes;
  // png_write_image runs all the Adam7 passes itself when interlacing was asked for, so the same
  // full rows serve both layouts.
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Copies the top level's texels out as 32-bit words, row after row, so the result may still be
// used once the texture is released. A texture made as A4R4G4B4 is read the same way and gives
// words of eight bits a channel.
std::vector<uint32_t> Texels(IDirect3DTexture9* t) {
  const uint32_t* p = t->level->Texels();
  return std::vector<uint32_t>(p, p + (size_t)t->level->width * t->level->height);
}

TEST(Images, EveryPngColourKindBecomesA8R8G8B8) {
  DeviceFixture f(4, 4);
  struct Case {
    const char* what;
    std::vector<uint8_t> png;
    std::vector<uint32_t> want;  // 2 x 1 pixels
  };
  // PNG samples come in the order R, G, B, A, while the expected words have alpha in the top byte:
  // 1, 2, 3, 4 becomes 0x04010203. Sixteen-bit samples keep their high byte, so 0x1234, 0x5678,
  // 0x9ABC gives 0x12569A. In 1-bit grey the top bit is the left pixel, so 0x80 is white, then
  // black. The palette case names entry 1 first, which has no transparency of its own and is
  // opaque, then entry 0 with alpha 0x33.
  const Case cases[] = {
      {"rgba 8",
       EncodePng(2, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, {1, 2, 3, 4, 250, 251, 252, 253}),
       {0x04010203u, 0xFDFAFBFCu}},
      {"rgb 8", EncodePng(2, 1, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 250, 251, 252}), {0xFF010203u, 0xFFFAFBFCu}},
      {"rgb 16",
       EncodePng(2, 1, PNG_COLOR_TYPE_RGB, 16,
                 {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0, 0, 0xFF, 0xFF, 0x80, 0}),
       {0xFF12569Au, 0xFF00FF80u}},
      {"grey 8", EncodePng(2, 1, PNG_COLOR_TYPE_GRAY, 8, {0x10, 0xF0}), {0xFF101010u, 0xFFF0F0F0u}},
      {"grey 1", EncodePng(2, 1, PNG_COLOR_TYPE_GRAY, 1, {0x80}), {0xFFFFFFFFu, 0xFF000000u}},
      {"grey alpha",
       EncodePng(2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {0x20, 0x40, 0x60, 0x80}),
       {0x40202020u, 0x80606060u}},
      {"palette with transparency",
       EncodePng(2, 1, PNG_COLOR_TYPE_PALETTE, 8, {1, 0}, {{10, 20, 30}, {200, 100, 50}}, {0x33}),
       {0xFFC86432u, 0x330A141Eu}},
      {"grey with transparent key",
       [] {
         std::vector<uint8_t> out;
         png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
         png_infop info = png_create_info_struct(png);
         png_set_write_fn(
             png, &out,
             [](png_structp p, png_bytep d, png_size_t n) {
               auto* v = (std::vector<uint8_t>*)png_get_io_ptr(p);
               v->insert(v->end(), d, d + n);
             },
             nullptr);
         png_set_IHDR(png, info, 2, 1, 8, PNG_COLOR_TYPE_GRAY, 0, 0, 0);
         // For an image without a palette, tRNS holds one colour rather than a list, which
         // EncodePng has no argument for, so this file is written here. The pixel equal to the
         // key, 7, gets alpha 0 but keeps its colour; its neighbour 8 stays opaque.
         png_color_16 key{};
         key.gray = 7;
         png_set_tRNS(png, info, nullptr, 0, &key);
         png_write_info(png, info);
         uint8_t row[2] = {7, 8};
         png_write_row(png, row);
         png_write_end(png, nullptr);
         png_destroy_write_struct(&png, &info);
         return out;
       }(),
       {0x00070707u, 0xFF080808u}},
      {"interlaced",
       EncodePng(2, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, {1, 2, 3, 4, 5, 6, 7, 8}, {}, {}, true),
       {0x04010203u, 0x08050607u}},
  };
  for (const Case& c : cases) {
    D3DXIMAGE_INFO info{};
    ASSERT_EQ(D3D_OK, D3DXGetImageInfoFromFileInMemory(c.png.data(), (UINT)c.png.size(), &info)) << c.what;
    EXPECT_EQ(2u, info.Width);
    EXPECT_EQ(1u, info.Height);
    EXPECT_EQ(D3DXIFF_PNG, info.ImageFileFormat);
    IDirect3DTexture9* t = nullptr;
    // Cleared so that the width checked after the next call can only have come from that call, not
    // from the header query above.
    info = {};
    ASSERT_EQ(D3D_OK, D3DXCreateTextureFromFileInMemoryEx(f.dev, c.png.data(), (UINT)c.png.size(),
                                                          D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                                          D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                                          D3DX_DEFAULT, 0, &info, nullptr, &t))
        << c.what << ": " << LastImageError();
    EXPECT_EQ(2u, info.Width);
    EXPECT_EQ(D3DFMT_A8R8G8B8, t->level->format);
    EXPECT_EQ(c.want, Texels(t)) << c.what;
    t->Release();
  }
}

// Rows wide enough for whole steps of eight pixels and a remainder, plain and interlaced (whose
// passes have rows of every width): each texel holds its own sample's colours.
TEST(Images, WideRowsKeepEveryPixelsColours) {
  DeviceFixture f(4, 4);
  // 37 is four steps of eight and five pixels over. Nine rows go one past the 8 x 8 block that
  // Adam7 repeats, so a second block begins in both directions.
  const int w = 37, h = 9;
  std::vector<uint8_t> rgba, rgb;
  std::vector<uint32_t> wantRgba, wantRgb;
  for (int i = 0; i < w * h; i++) {
    // Each channel has its own odd multiplier and start, so a swapped channel or a shifted pixel
    // changes the result. The casts wrap modulo 256: pixel 0 is r 0, g 1, b 2, a 3, thus
    // 0x03000102, and at pixel 40 red is 280 - 256 = 24.
    const uint8_t r = uint8_t(i * 7), g = uint8_t(i * 13 + 1), b = uint8_t(i * 29 + 2),
                  a = uint8_t(i * 3 + 3);
    rgba.insert(rgba.end(), {r, g, b, a});
    rgb.insert(rgb.end(), {r, g, b});
    wantRgba.push_back(uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | b);
    wantRgb.push_back(0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | b);
  }
  struct Case {
    const char* what;
    std::vector<uint8_t> png;
    // A reference to one of the vectors above, which outlive the cases; the interlaced and the
    // plain file share one expectation, since interlacing changes the order of storage and not the
    // picture.
    const std::vector<uint32_t>& want;
  } cases[] = {
      {"rgba", EncodePng(w, h, PNG_COLOR_TYPE_RGB_ALPHA, 8, rgba), wantRgba},
      {"rgba interlaced", EncodePng(w, h, PNG_COLOR_TYPE_RGB_ALPHA, 8, rgba, {}, {}, true), wantRgba},
      {"rgb", EncodePng(w, h, PNG_COLOR_TYPE_RGB, 8, rgb), wantRgb},
      {"rgb interlaced", EncodePng(w, h, PNG_COLOR_TYPE_RGB, 8, rgb, {}, {}, true), wantRgb},
  };
  for (const Case& c : cases) {
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(D3D_OK, D3DXCreateTextureFromFileInMemoryEx(f.dev, c.png.data(), (UINT)c.png.size(),
                                                          D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                                          D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                                          D3DX_DEFAULT, 0, nullptr, nullptr, &t))
        << c.what << ": " << LastImageError();
    // The size is asserted before the texels are compared, so that a wrong size is reported as
    // such and not as a long list of differing words.
    ASSERT_EQ(UINT(w), t->level->width) << c.what;
    ASSERT_EQ(UINT(h), t->level->height) << c.what;
    EXPECT_EQ(c.want, Texels(t)) << c.what;
    t->Release();
    // Decoded into rows of a wider pitch, as a texture page decoded ahead on another thread is.
    const size_t pitch = size_t(w + 3) * 4;
    // The pitch is 40 pixels, 160 bytes, of which a row's picture fills 148. The 0xEE filling
    // marks the 12 bytes left over, so that a write past the pixels can be seen.
    std::vector<uint8_t> rows(pitch * h, 0xEE);
    std::string error;
    ASSERT_TRUE(DecodeImageInto(c.png.data(), UINT(c.png.size()), w, h, rows.data(), pitch, &error)) << error;
    std::vector<uint32_t> got;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        // The buffer is one of bytes, so each pixel is copied out as a word, and the three spare
        // pixels at the end of a row are stepped over by the pitch. The words must equal those of
        // the texture made from the same file.
        uint32_t v;
        std::memcpy(&v, rows.data() + size_t(y) * pitch + size_t(x) * 4, 4);
        got.push_back(v);
      }
    EXPECT_EQ(c.want, got) << c.what << " into rows";
    // Byte 148 is the first one after row 0's pixels and must still hold the filling.
    EXPECT_EQ(0xEEu, rows[size_t(w) * 4]) << c.what << ": past the row's pixels";
  }
}

TEST(Images, RequestedSizeScalesAndA4R4G4B4Quantises) {
  DeviceFixture f(4, 4);
  // One opaque red pixel and one blue pixel of alpha 136, which is 0x88. All the channel values
  // are multiples of 17, so four bits hold them exactly: 136 becomes 8 and widens back to 0x88.
  std::vector<uint8_t> png = EncodePng(2, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, {255, 0, 0, 255, 0, 0, 255, 136});
  IDirect3DTexture9* t = nullptr;
  D3DXIMAGE_INFO info{};
  ASSERT_EQ(D3D_OK, D3DXCreateTextureFromFileInMemoryEx(f.dev, png.data(), (UINT)png.size(), 4, 2, 1, 0,
                                                        D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                                        D3DX_DEFAULT, 0, &info, nullptr, &t));
  EXPECT_EQ(2u, info.Width);  // the image's own size
  EXPECT_EQ(4u, t->level->width);
  EXPECT_EQ(2u, t->level->height);
  // From 2 x 1 to 4 x 2, each source pixel covers two columns and both rows. No mixture of red and
  // blue appears between them.
  EXPECT_EQ((std::vector<uint32_t>{0xFFFF0000u, 0xFFFF0000u, 0x880000FFu, 0x880000FFu, 0xFFFF0000u,
                                   0xFFFF0000u, 0x880000FFu, 0x880000FFu}),
            Texels(t));
  t->Release();
  // Neither D3DX_DEFAULT_NONPOW2 as the width nor 0 as the height asks for scaling: the two texels
  // expected below are the image's own 2 x 1.
  ASSERT_EQ(D3D_OK, D3DXCreateTextureFromFileInMemoryEx(
                        f.dev, png.data(), (UINT)png.size(), D3DX_DEFAULT_NONPOW2, 0, 1, 0, D3DFMT_A4R4G4B4,
                        D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &t));
  EXPECT_EQ(D3DFMT_A4R4G4B4, t->level->format);
  EXPECT_EQ((std::vector<uint32_t>{0xFFFF0000u, 0x880000FFu}), Texels(t));
  t->Release();
}

TEST(Images, BadDataFailsCleanly) {
  DeviceFixture f(4, 4);
  std::vector<uint8_t> good = EncodePng(8, 8, PNG_COLOR_TYPE_RGB_ALPHA, 8, std::vector<uint8_t>(256, 0x55));
  std::vector<std::pair<std::string, std::vector<uint8_t>>> bad;
  bad.push_back({"empty", {}});
  bad.push_back({"not a png", std::vector<uint8_t>(64, 'x')});
  // The cuts fall at different parts of the file: 8 leaves the signature alone, 16 ends after the
  // header chunk's length and type, 33 (8 + 25) ends just after the whole header chunk, and 40 is
  // inside the next chunk's first eight bytes. The end chunk takes 12 bytes, so 13 off the end
  // also removes the last byte of the chunk before it.
  for (size_t cut : {8u, 16u, 33u, 40u, (unsigned)good.size() / 2, (unsigned)good.size() - 13})
    bad.push_back(
        {"cut at " + std::to_string(cut), std::vector<uint8_t>(good.begin(), good.begin() + (long)cut)});
  std::vector<uint8_t> flipped = good;
  flipped[good.size() / 2] ^= 0xFF;  // inside the image data: its checksum fails
  bad.push_back({"damaged data", flipped});
  std::vector<uint8_t> huge = good;
  // Offset 16 follows the signature (8 bytes) and the header chunk's length and type (8 more), so
  // this is the top byte of the big-endian width: 8 becomes 0x7F000008, or 2130706440.
  huge[16] = 0x7F;  // width 2^31-ish in the header (and its checksum wrong)
  bad.push_back({"huge size", huge});
  for (const auto& b : bad) {
    // Starts as a non-null pointer that is no texture, so the null check below proves that the
    // failing call itself cleared it. It must not be used or released.
    IDirect3DTexture9* t = (IDirect3DTexture9*)&f;
    HRESULT hr = D3DXCreateTextureFromFileInMemory(f.dev, b.second.data(), (UINT)b.second.size(), &t);
    // With no bytes at all, just a failure is asked for, not a certain code or message.
    if (b.second.empty()) {
      EXPECT_TRUE(FAILED(hr)) << b.first;
    } else {
      EXPECT_EQ(D3DXERR_INVALIDDATA, hr) << b.first;
      EXPECT_STRNE("", LastImageError()) << b.first;
    }
    EXPECT_EQ(nullptr, t) << b.first;
    D3DXIMAGE_INFO info{};
    // The header query is checked on data that has no header to read. A file cut at 33, for one,
    // still holds its full size, so nothing is asserted about the query there.
    if (b.first.rfind("cut at 8", 0) == 0 || b.first == "not a png") {
      EXPECT_EQ(D3DXERR_INVALIDDATA,
                D3DXGetImageInfoFromFileInMemory(b.second.data(), (UINT)b.second.size(), &info));
    }
  }
  // The loader still works afterwards.
  IDirect3DTexture9* t = nullptr;
  EXPECT_EQ(D3D_OK, D3DXCreateTextureFromFileInMemory(f.dev, good.data(), (UINT)good.size(), &t));
  t->Release();
}

// A PNG file put together by hand: the signature, chunks with their CRCs (or a wrong one), and image
// data that is the rows as given (each with its filter byte) deflated with the window asked for.
struct HandPng {
  // Starts out empty: whoever builds a file puts the eight signature bytes here before the first
  // Chunk call.
  std::vector<uint8_t> bytes;
  // Appends one chunk: length, type, data, CRC, with both numbers big-endian. The length counts
  // the data alone, so an end chunk without data has length 0 and takes 12 bytes. `type` must have
  // at least four characters, of which four are copied.
  void Chunk(const char* type, const std::vector<uint8_t>& data, bool goodCrc = true) {
    const uint32_t n = uint32_t(data.size());
    for (int i = 3; i >= 0; i--) bytes.push_back(uint8_t(n >> (8 * i)));
    // The CRC covers the type and the data but not the length, so its start is noted after the
    // length has been written.
    const size_t from = bytes.size();
    bytes.insert(bytes.end(), type, type + 4);
    bytes.insert(bytes.end(), data.begin(), data.end());
    uint32_t crc = uint32_t(crc32(0, bytes.data() + from, uInt(bytes.size() - from)));
    // Flipping one bit is enough to make sure the stored CRC differs from the right one.
    if (!goodCrc) crc ^= 1;
    for (int i = 3; i >= 0; i--) bytes.push_back(uint8_t(crc >> (8 * i)));
  }
  // Gives a zlib stream, with its header and closing checksum, as PNG image data must be.
  // windowBits is the base-2 logarithm of the window: 15 is 32 KiB and 9 is 512 bytes.
  static std::vector<uint8_t> Deflate(const std::vector<uint8_t>& raw, int windowBits) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the largest size the stream can reach, so the single Z_FINISH call below
    // can complete it without a loop for more room.
    std::vector<uint8_t> out(deflateBound(&z, uLong(raw.size())) + 16);
    z.next_in = const_cast<Bytef*>(raw.data());
    z.avail_in = uInt(raw.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
  }
};

// A file marked as not plain need not be damaged: one with a text chunk is a valid PNG that is
// merely left to libpng.
struct PlainCase {
  std::string what;
  std::vector<uint8_t> file;
  bool plain;  // the reader without libpng takes it
};

// Files of the plain form (8-bit RGB or RGBA, every filter type, widths that leave a short last group,
// the data in one chunk or many) and files just outside it or damaged, as texture pages might be.
std::vector<PlainCase> PlainCases() {
  std::vector<PlainCase> cases;
  // The seed is fixed and the arithmetic wraps modulo 2^32, so each run tests the same files and a
  // failure can be repeated. The row bytes are taken from the top of the word, because the low
  // bits of such a generator repeat after a short period.
  uint32_t seed = 20261216u;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  struct Form {
    int w, h, colour;
  };
  // 600 x 700 RGBA: a texture's level large enough to be a block mapped on its own, into which the
  // rows are inflated where the pixels go.
  for (Form f : {Form{1, 1, 6}, Form{3, 5, 6}, Form{17, 9, 6}, Form{40, 23, 6}, Form{17, 9, 2},
                 Form{33, 4, 2}, Form{600, 700, 6}}) {
    const int channels = f.colour == 6 ? 4 : 3;
    // One filter byte, then the pixels: a row of 3 RGBA pixels is 13 bytes, and 3 x 5 is 65 bytes
    // in all.
    const size_t rowBytes = 1 + size_t(f.w) * channels;
    std::vector<uint8_t> raw(rowBytes * f.h);
    for (int y = 0; y < f.h; y++) {
      // The random bytes stand for rows already filtered, so no encoder is needed: a filter can be
      // undone on whatever bytes follow it. Heights of 5 and more reach all five types; the 33 x 4
      // form stops at average, and 1 x 1 has type 0 alone.
      raw[y * rowBytes] = uint8_t(y % 5);  // none, sub, up, average, Paeth in turn
      for (size_t i = 1; i < rowBytes; i++) raw[y * rowBytes + i] = uint8_t(next() >> 24);
    }
    // The 13 header bytes: width and height as big-endian words whose upper halves are zero, so
    // sizes must stay below 65536 (600 is 2, 88), then bit depth 8, the colour type, and zeros for
    // compression, filter method and no interlacing.
    std::vector<uint8_t> ihdr = {
        0, 0, uint8_t(f.w >> 8), uint8_t(f.w), 0, 0, uint8_t(f.h >> 8), uint8_t(f.h), 8, uint8_t(f.colour), 0,
        0, 0};
    const std::string name =
        std::to_string(f.w) + " x " + std::to_string(f.h) + (f.colour == 6 ? " RGBA" : " RGB");
    // Builds a file around the given rows, cutting their stream into data chunks of `split` bytes.
    // The other arguments each bring in one departure: a wrong CRC on the data chunks, no end
    // chunk, or a text chunk before the data.
    auto file = [&](const std::vector<uint8_t>& rows, int window, size_t split, bool idatCrc = true,
                    bool end = true, const std::vector<uint8_t>& text = {}) {
      HandPng p;
      p.bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
      p.Chunk("IHDR", ihdr);
      if (!text.empty()) p.Chunk("tEXt", text);
      const std::vector<uint8_t> z = HandPng::Deflate(rows, window);
      for (size_t at = 0; at < z.size(); at += split) {
        // True at the second piece, so the empty chunk falls between the first two, and a stream
        // that fits in one piece gets none. The 600 x 700 rows are about 1.6 MiB of noise that
        // hardly shrinks, so even with pieces of 1 << 20 bytes that form has two pieces and the
        // empty chunk.
        if (at == split) p.Chunk("IDAT", {});  // an empty one among them
        p.Chunk("IDAT",
                std::vector<uint8_t>(z.begin() + long(at), z.begin() + long(std::min(z.size(), at + split))),
                idatCrc);
      }
      if (end) p.Chunk("IEND", {});
      return p.bytes;
    };
    cases.push_back({name + ", one data chunk", file(raw, 15, 1 << 20), true});
    cases.push_back({name + ", data in chunks of 7 bytes", file(raw, 15, 7), true});
    cases.push_back({name + ", a 512-byte window", file(raw, 9, 1 << 20), false});
    cases.push_back({name + ", a text chunk", file(raw, 15, 1 << 20, true, true, {'k', 0, 'v'}), false});
    cases.push_back({name + ", a wrong data CRC", file(raw, 15, 1 << 20, false), false});
    cases.push_back({name + ", no end chunk", file(raw, 15, 1 << 20, true, false), false});
    std::vector<uint8_t> badFilter = raw;
    // Filter types end at 4. The bad one is on the last row, so a reader has already put out the
    // good rows above it when it meets the fault; at height 1 it is the first row as well.
    badFilter[(f.h - 1) * rowBytes] = 5;
    cases.push_back({name + ", a row of filter type 5", file(badFilter, 15, 1 << 20), false});
    // The shorter rows are deflated afresh, so the stream is whole and its checksum right; what is
    // wrong is the amount of data against the size in the header.
    std::vector<uint8_t> shortData(raw.begin(), raw.end() - 1);
    cases.push_back({name + ", a byte of data short", file(shortData, 15, 1 << 20), false});
    std::vector<uint8_t> longData = raw;
    longData.push_back(0);
    cases.push_back({name + ", a byte of data too many", file(longData, 15, 1 << 20), false});
    std::vector<uint8_t> sum = file(raw, 15, 1 << 20);
    // The stream's own checksum, wrong but inside a chunk whose CRC is right: libpng ignores it.
    HandPng again;
    again.bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    again.Chunk("IHDR", ihdr);
    std::vector<uint8_t> z = HandPng::Deflate(raw, 15);
    // The last byte belongs to the checksum that closes the zlib stream, and an XOR with a
    // non-zero value is sure to change it. The chunk's CRC is computed afterwards, over the
    // changed bytes.
    z.back() ^= 0x5A;
    again.Chunk("IDAT", z);
    again.Chunk("IEND", {});
    cases.push_back({name + ", a wrong stream checksum", again.bytes, true});
  }
  return cases;
}

// Whatever a file is, the reader without libpng gives what libpng gives: the same pixels, or the
// same failure with the same reason; and it takes every file of the plain form.
TEST(Images, PlainPagesReadWithoutLibpngGiveWhatLibpngGives) {
  DeviceFixture f(4, 4);
  for (const PlainCase& c : PlainCases()) {
    // What one reader made of a file in both ways of reading. On failure the pixel lists stay
    // empty, so two outcomes can be compared field by field.
    struct Outcome {
      HRESULT hr = D3D_OK;
      std::string error;
      std::vector<uint32_t> texels;
      bool decoded = false;
      std::vector<uint32_t> rows;
    };
    // Reads the file with the chosen reader, first into a texture and then into rows. The choice
    // is a setting outside this test, so it is put back to the plain reader before returning,
    // whichever was asked for.
    auto read = [&](bool plainReader) {
      SetPlainPngReader(plainReader);
      Outcome o;
      IDirect3DTexture9* t = nullptr;
      o.hr = D3DXCreateTextureFromFileInMemory(f.dev, c.file.data(), UINT(c.file.size()), &t);
      if (t) {
        o.texels = Texels(t);
        t->Release();
      } else {
        o.error = LastImageError();
      }
      // Straight into rows of a given pitch, as a page decoded ahead is.
      D3DXIMAGE_INFO info{};
      if (SUCCEEDED(D3DXGetImageInfoFromFileInMemory(c.file.data(), UINT(c.file.size()), &info))) {
        const size_t pitch = size_t(info.Width) + 3;  // in pixels: rows with room after them
        // The filling also covers the three spare pixels of each row, and whole rows are compared
        // later, so a reader that writes past the picture differs from one that does not.
        o.rows.assign(pitch * info.Height, 0xDEADBEEFu);
        std::string error;
        o.decoded = DecodeImageInto(c.file.data(), UINT(c.file.size()), info.Width, info.Height,
                                    reinterpret_cast<uint8_t*>(o.rows.data()), pitch * 4, &error);
        // A decoder that fails part way may already have written some rows, and how many is not
        // part of the comparison, so they are dropped.
        if (!o.decoded) o.rows.clear();
      }
      SetPlainPngReader(true);
      return o;
    };
    const uint64_t before = PlainPngCount();
    const Outcome plain = read(true);
    // read() decodes twice, once for the texture and once for the rows, so a plain file adds 2 to
    // the count and one left to libpng adds nothing. This is checked before the libpng pass so
    // that only the first pass is counted.
    EXPECT_EQ(c.plain ? 2u : 0u, PlainPngCount() - before) << c.what;
    const Outcome libpng = read(false);
    EXPECT_EQ(libpng.hr, plain.hr) << c.what;
    EXPECT_EQ(libpng.error, plain.error) << c.what;
    EXPECT_EQ(libpng.texels, plain.texels) << c.what;
    EXPECT_EQ(libpng.decoded, plain.decoded) << c.what;
    EXPECT_EQ(libpng.rows, plain.rows) << c.what;
    // Equal outcomes would also be met by two equal failures, so a plain file must in addition
    // have decoded both ways.
    if (c.plain) {
      EXPECT_TRUE(plain.decoded && !plain.texels.empty()) << c.what;
    }
  }
}

TEST(Images, FilesAreReadAndAMissingOneIsReported) {
  DeviceFixture f(4, 4);
  IDirect3DTexture9* t = nullptr;
  EXPECT_EQ(D3DERR_NOTFOUND, D3DXCreateTextureFromFile(f.dev, "/nonexistent/font.png", &t));
  EXPECT_EQ(nullptr, t);
  // A surface saved as PNG reads back identically, alpha included.
  IDirect3DSurface9* s = nullptr;
  f.dev->CreateOffscreenPlainSurface(3, 2, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &s, nullptr);
  // Colours under partial alpha are among these, such as 0x01020304, so multiplying by alpha on
  // the way out or in would show as a difference.
  const uint32_t px[6] = {0x00000000u, 0x80FF0000u, 0xFF00FF00u, 0x7F0000FFu, 0x01020304u, 0xFFFFFFFFu};
  // Twelve bytes are three pixels. Each row is copied to its own address, so nothing is assumed
  // about the surface's pitch.
  memcpy(s->Row(0), px, 12);
  memcpy(s->Row(1), px + 3, 12);
  std::string path = std::string(::testing::TempDir()) + "kq_gfx_roundtrip.png";
  ASSERT_EQ(D3D_OK, SaveSurfaceToPng(s, path.c_str()));
  ASSERT_EQ(D3D_OK, D3DXCreateTextureFromFile(f.dev, path.c_str(), &t));
  EXPECT_EQ(std::vector<uint32_t>(px, px + 6), Texels(t));
  t->Release();
  s->Release();
  std::remove(path.c_str());
  EXPECT_EQ(E_FAIL, SaveSurfaceToPng(s == nullptr ? nullptr : nullptr, path.c_str()));
}

// ---- shaders ----

TEST(Shaders, CompilingFailsWithAClearMessage) {
  // A well-formed pixel shader, so the failure cannot be blamed on the source.
  const char* src = "float4 main() : COLOR { return 1; }";
  ID3DXBuffer *code = nullptr, *msgs = nullptr;
  ID3DXConstantTable* table = nullptr;
  EXPECT_EQ(E_FAIL, D3DXCompileShader(src, (UINT)strlen(src), nullptr, nullptr, "main", "ps_2_0", 0, &code,
                                      &msgs, &table));
  EXPECT_EQ(nullptr, code);
  EXPECT_EQ(nullptr, table);
  ASSERT_NE(nullptr, msgs);
  EXPECT_STREQ("Shader compilation is not available: this runner has no shader compiler.",
               (const char*)msgs->GetBufferPointer());
  msgs->Release();
  DeviceFixture f(4, 4);
  EXPECT_EQ(nullptr, D3DXGetVertexShaderProfile(f.dev));
  EXPECT_EQ(nullptr, D3DXGetPixelShaderProfile(f.dev));
}

// Stands in for a compiler: the source matters only if it contains "broken", which gives an error
// message and no code. Otherwise the code is four fixed bytes and the profile chooses the
// constants, vs_2_0 getting two and any other profile one sampler.
bool FakeCompiler(const std::string& source, const std::string& profile, std::vector<uint8_t>* code,
                  std::vector<FakeConstant>* table, std::string* error) {
  if (source.find("broken") != std::string::npos) {
    *error = "(1,1): error X3000: syntax error";
    return false;
  }
  code->assign({1, 2, 3, 4});
  if (profile == "vs_2_0") {
    // After the name come the register set, the first register, the register count, the rows and
    // the columns: 20 registers at four rows a matrix are five 4 x 4 matrices.
    table->push_back({"_kq_Matrices", D3DXRS_FLOAT4, 0, 20, 4, 4});
    table->push_back({"kq_LightingEnabled", D3DXRS_BOOL, 0, 1, 1, 1});
  } else {
    table->push_back({"kq_BaseTexture", D3DXRS_SAMPLER, 2, 1, 1, 1});
  }
  return true;
}

TEST(Shaders, AFakeCompilerSuppliesTheConstantTable) {
  // The previous compiler is kept and put back at the end of the test, because the setting
  // outlasts it.
  FakeShaderCompiler old = SetShaderCompilerForTests(FakeCompiler);
  ID3DXBuffer *code = nullptr, *msgs = nullptr;
  ID3DXConstantTable* table = nullptr;
  ASSERT_EQ(D3D_OK, D3DXCompileShader("x", 1, nullptr, nullptr, "main", "vs_2_0", 0, &code, &msgs, &table));
  EXPECT_EQ(nullptr, msgs);
  ASSERT_NE(nullptr, code);
  EXPECT_EQ(4u, code->GetBufferSize());
  ASSERT_NE(nullptr, table);
  std::vector<std::string> names;
  // The table is walked without asking for its size: GetConstant gives null for the index after
  // the last one, which ends the loop.
  for (UINT i = 0;; i++) {
    D3DXHANDLE h = table->GetConstant(nullptr, i);
    if (!h) break;
    D3DXCONSTANT_DESC d{};
    // Goes in as the room for descriptions, here one, and comes back as the number filled in.
    UINT n = 1;
    ASSERT_EQ(D3D_OK, table->GetConstantDesc(h, &d, &n));
    EXPECT_EQ(1u, n);
    names.push_back(d.Name);
    if (i == 0) {
      EXPECT_EQ(20u, d.RegisterCount);
      EXPECT_EQ(4u, d.Rows);
      EXPECT_EQ(4u, d.Columns);
      EXPECT_EQ(D3DXRS_FLOAT4, d.RegisterSet);
    }
  }
  EXPECT_EQ((std::vector<std::string>{"_kq_Matrices", "kq_LightingEnabled"}), names);
  EXPECT_NE(nullptr, table->GetConstantByName(nullptr, "kq_LightingEnabled"));
  EXPECT_EQ(nullptr, table->GetConstantByName(nullptr, "kq_Nothing"));
  D3DXCONSTANT_DESC d{};
  UINT n = 1;
  // A handle that did not come from this table is refused instead of being followed as a pointer.
  EXPECT_EQ(D3DERR_INVALIDCALL, table->GetConstantDesc("not a handle", &d, &n));
  code->Release();
  table->Release();

  // The message buffer is optional: null is passed for it here and the compile still succeeds.
  ASSERT_EQ(D3D_OK, D3DXCompileShader("y", 1, nullptr, nullptr, "main", "ps_2_0", 0, &code, nullptr, &table));
  D3DXHANDLE h = table->GetConstant(nullptr, 0);
  table->GetConstantDesc(h, &d, &n);
  EXPECT_EQ(D3DXRS_SAMPLER, d.RegisterSet);
  EXPECT_EQ(2u, d.RegisterIndex);  // the sampler stage
  code->Release();
  table->Release();

  // The fake's own error text has to come back through the message buffer unchanged, and its
  // refusal becomes E_FAIL.
  EXPECT_EQ(E_FAIL,
            D3DXCompileShader("broken", 6, nullptr, nullptr, "main", "ps_2_0", 0, &code, &msgs, &table));
  ASSERT_NE(nullptr, msgs);
  EXPECT_STREQ("(1,1): error X3000: syntax error", (const char*)msgs->GetBufferPointer());
  msgs->Release();
  SetShaderCompilerForTests(old);
}

}  // namespace
}  // namespace gfxtest
