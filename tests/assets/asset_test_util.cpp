/*
 * Makes PNG, JPEG and GIF bytes in memory through libpng, libjpeg and giflib, and stands in for
 * the asset layer's texture table and batcher. The plugs are plain functions with no context
 * argument, so they reach the current FakeGfx through one file-wide pointer, set by its
 * constructor and cleared by its destructor; they can serve one instance at a time. Quads enter
 * through the vertex plug, wait in a pending list and move on a flush to the drawn list, and
 * rendering composites both. Golden comparison writes with the PNG encoder here but reads with the
 * asset layer's own decoder.
 */
#include "tests/assets/asset_test_util.h"

#include <algorithm>
#include <cmath>
#include <cstdio>  // before jpeglib.h, which uses FILE
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>

#include "gamedata/le_bytes.h"
#include "assets/font.h"
#include "assets/image_decode.h"
#include "tools/gamedata_builder/gamedata_builder.h"

namespace assettest {

namespace {

void PngWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
// The bytes already sit in the vector, so there is nothing to do. Passing null instead would make
// libpng use its default flush, which takes the io pointer for a FILE.
void PngFlush(png_structp) {}

FakeGfx* g_Fake = nullptr;

int32_t FakeCreate(const uint32_t* pixels, int32_t w, int32_t h) {
  return g_Fake->AddTexture(w, h, std::vector<uint32_t>(pixels, pixels + size_t(w) * h));
}
void FakeFree(int32_t id) { g_Fake->textures.erase(id); }
bool FakeSize(int32_t id, int32_t* w, int32_t* h) {
  auto it = g_Fake->textures.find(id);
  if (it == g_Fake->textures.end()) return false;
  *w = it->second.width;
  *h = it->second.height;
  return true;
}
// The pitch counts source pixels, not bytes, since p is a uint32_t pointer. The rectangle is not
// clipped, so it must lie inside the texture. A call for an unknown id is still counted in
// updates.
void FakeUpdate(int32_t id, const uint32_t* p, int32_t pitch, int32_t x, int32_t y, int32_t w, int32_t h) {
  g_Fake->updates++;
  auto it = g_Fake->textures.find(id);
  if (it == g_Fake->textures.end()) return;
  for (int32_t r = 0; r < h; r++)
    std::memcpy(&it->second.pixels[size_t(y + r) * it->second.width + x], p + size_t(r) * pitch,
                size_t(w) * 4);
}
// A budget of 0 or more lets a test run the batcher out of room: with 12 left, a request for 6
// leaves 6, a further one for 12 gets null and takes nothing, and one for 6 still succeeds.
AssetVertexPCT* FakeVerts(int32_t texture, int32_t count) {
  if (g_Fake->vertexBudget >= 0) {
    if (g_Fake->vertexBudget < count) return nullptr;
    g_Fake->vertexBudget -= count;
  }
  size_t at = g_Fake->vertices.size();
  // Growing the vector may move it, so a pointer handed out earlier is good only until the next
  // request.
  g_Fake->vertices.resize(at + size_t(count));
  // One texture id goes in for each six vertices, so that quad q owns vertices 6q to 6q + 5; a
  // request for 12 adds two ids.
  for (int32_t i = 0; i < count; i += 6) g_Fake->quadTextures.push_back(texture);
  return &g_Fake->vertices[at];
}
void FakeFlush() { g_Fake->Flush(); }
void FakeStrip(const float* xy, int32_t count) { g_Fake->strips.emplace_back(xy, xy + 2 * count); }
int64_t FakeFrame() { return g_Fake->frame; }
bool FakeRead(int32_t id, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t* out) {
  auto it = g_Fake->textures.find(id);
  if (it == g_Fake->textures.end()) return false;
  for (int32_t r = 0; r < h; r++)
    for (int32_t c = 0; c < w; c++)
      out[size_t(r) * w + c] = it->second.pixels[size_t(y + r) * it->second.width + x + c];
  return true;
}

}  // namespace

std::vector<uint8_t> EncodePng(const PngSpec& s) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports a fatal error by jumping back to this point, and the caller then gets an empty
  // vector.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, PngWrite, PngFlush);
  png_set_IHDR(png, info, s.width, s.height, s.bitDepth, s.colourType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> pal;
  // An incomplete triple at the end is dropped: 7 palette bytes give two colours.
  for (size_t i = 0; i + 2 < s.palette.size(); i += 3)
    pal.push_back({s.palette[i], s.palette[i + 1], s.palette[i + 2]});
  if (!pal.empty()) png_set_PLTE(png, info, pal.data(), int(pal.size()));
  if (!s.trns.empty()) png_set_tRNS(png, info, s.trns.data(), int(s.trns.size()), nullptr);
  png_write_info(png, info);
  // libpng works out the row size from width, depth and colour type, and rows must hold that many
  // bytes for each line: a 5 x 3 RGB picture at 8 bits needs 3 x 15 = 45.
  size_t rowBytes = png_get_rowbytes(png, info);
  for (int y = 0; y < s.height; y++) png_write_row(png, s.rows.data() + rowBytes * size_t(y));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::vector<uint8_t> EncodePngArgb(const uint32_t* p, int w, int h) {
  PngSpec s;
  s.width = w;
  s.height = h;
  s.colourType = PNG_COLOR_TYPE_RGBA;
  for (int i = 0; i < w * h; i++) {
    // PNG wants the bytes in the order R, G, B, A, so 0x80112233 is stored as 11 22 33 80.
    s.rows.push_back(uint8_t(p[i] >> 16));
    s.rows.push_back(uint8_t(p[i] >> 8));
    s.rows.push_back(uint8_t(p[i]));
    s.rows.push_back(uint8_t(p[i] >> 24));
  }
  return EncodePng(s);
}

std::vector<uint8_t> EncodeJpeg(int w, int h, int components, const std::vector<uint8_t>& samples) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  // The standard error manager ends the process on a fatal error, so no failure path is needed
  // below.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // With a null buffer libjpeg allocates and grows the memory itself; buffer and size are final
  // only after jpeg_finish_compress, and the memory is then the caller's to free.
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = JDIMENSION(w);
  c.image_height = JDIMENSION(h);
  c.input_components = components;
  c.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // The defaults depend on the input colour space, so that must be set before this call.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 100, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    // libjpeg takes a non-const row pointer but only reads from it. Writing the row advances
    // next_scanline, which ends the loop.
    JSAMPROW row = const_cast<JSAMPROW>(samples.data() + size_t(c.next_scanline) * w * components);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::vector<uint8_t> out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

namespace {
// giflib takes a return value below the given length as a write error, so the full length is
// returned.
int GifWrite(GifFileType* gif, const GifByteType* data, int length) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), data, data + length);
  return length;
}
// Null stands for no colour map. giflib copies the colours, so the local vector may go, and it
// refuses a count that is not a power of two.
ColorMapObject* MakeMap(const std::vector<uint8_t>& rgb) {
  if (rgb.empty()) return nullptr;
  int n = int(rgb.size() / 3);
  std::vector<GifColorType> colours(static_cast<size_t>(n));
  for (int i = 0; i < n; i++)
    colours[size_t(i)] = {rgb[size_t(3 * i)], rgb[size_t(3 * i + 1)], rgb[size_t(3 * i + 2)]};
  return GifMakeMapObject(n, colours.data());
}
}  // namespace

std::vector<uint8_t> EncodeGif(const GifSpec& s) {
  std::vector<uint8_t> out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, GifWrite, &error);
  ColorMapObject* global = MakeMap(s.globalMap);
  ColorMapObject* local = MakeMap(s.localMap);
  // The version goes out with the screen descriptor, so it must be chosen first; the graphics
  // control extension used for transparency belongs to GIF89a.
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, s.screenWidth, s.screenHeight, 8, 0, global);
  if (s.transparent >= 0) {
    // The low bit of the first byte says that the last byte holds a transparent index; the two
    // zeros between are the delay. The block applies to the image that follows it, so it is
    // written before the image descriptor.
    GifByteType ext[4] = {1, 0, 0, GifByteType(s.transparent)};
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
  }
  EGifPutImageDesc(gif, s.left, s.top, s.width, s.height, false, local);
  for (int y = 0; y < s.height; y++)
    EGifPutLine(gif, const_cast<GifPixelType*>(s.indices.data() + size_t(y) * s.width), s.width);
  EGifCloseFile(gif, &error);
  if (global) GifFreeMapObject(global);
  if (local) GifFreeMapObject(local);
  return out;
}

FakeGfx::FakeGfx() {
  // The plugs use this pointer without a check, so it is set before they are installed, and the
  // destructor takes them out before clearing it.
  g_Fake = this;
  AssetGfx g{};
  g.createTexture = FakeCreate;
  g.freeTexture = FakeFree;
  g.textureSize = FakeSize;
  g.updateRegion = FakeUpdate;
  g.allocVerts = FakeVerts;
  g.flush = FakeFlush;
  g.lineStrip = FakeStrip;
  g.frameNumber = FakeFrame;
  g.readPixels = FakeRead;
  AssetGfx_Set(g);
}

FakeGfx::~FakeGfx() {
  AssetGfx_Reset();
  g_Fake = nullptr;
}

// Ids count upwards and freeing a texture does not give its id back, so a stale id finds nothing
// rather than a newer picture.
int32_t FakeGfx::AddTexture(int32_t w, int32_t h, const std::vector<uint32_t>& pixels) {
  Texture& t = textures[nextId];
  t.width = w;
  t.height = h;
  t.pixels = pixels;
  return nextId++;
}

void FakeGfx::Flush() {
  flushes++;
  for (size_t q = 0; q * 6 < vertices.size(); q++) {
    DrawnQuad d;
    std::copy(&vertices[q * 6], &vertices[q * 6] + 6, d.v);
    auto it = textures.find(quadTextures[q]);
    // The texture is copied, so a later update or free does not change what was already drawn. For
    // an unknown id the copy stays at width 0, which Composite skips.
    if (it != textures.end()) d.texture = it->second;
    drawn.push_back(std::move(d));
  }
  vertices.clear();
  quadTextures.clear();
}

namespace {

// Takes vertex 0 as the top left corner and vertex 2 as the bottom right, and tints the whole quad
// with the colour of vertex 0. Quads with no positive width or height are skipped.
void Composite(std::vector<uint32_t>& canvas, int32_t w, int32_t h, const AssetVertexPCT* v,
               const FakeGfx::Texture& t) {
  float x0 = v[0].x, y0 = v[0].y, x1 = v[2].x, y1 = v[2].y;
  if (x1 <= x0 || y1 <= y0 || t.width <= 0) return;
  for (int py = int(std::floor(y0)); py < int(std::ceil(y1)); py++)
    for (int px = int(std::floor(x0)); px < int(std::ceil(x1)); px++) {
      if (px < 0 || py < 0 || px >= w || py >= h) continue;
      // Sampling at the pixel's centre picks the texel. For a quad from x 10 to 18 over a texture
      // 4 wide, pixel 12 gives 2.5 / 8 * 4 = 1.25, so texel 1.
      float fx = (px + 0.5f - x0) / (x1 - x0), fy = (py + 0.5f - y0) / (y1 - y0);
      float u = v[0].u + (v[2].u - v[0].u) * fx, vv = v[0].v + (v[2].v - v[0].v) * fy;
      int tx = int(std::floor(u * t.width)), ty = int(std::floor(vv * t.height));
      if (tx < 0 || ty < 0 || tx >= t.width || ty >= t.height) continue;
      uint32_t s = t.pixels[size_t(ty) * t.width + tx];
      uint32_t c = v[0].colour;
      // Texture alpha and vertex alpha multiply: an opaque texel under vertex alpha 127 blends
      // with 127. A channel of 200 over black then becomes 200 * 127 / 255 = 99, and the canvas
      // pixel always ends up opaque.
      uint32_t a = ((s >> 24) * (c >> 24)) / 255;
      uint32_t& d = canvas[size_t(py) * w + px];
      uint32_t out = 0xFF000000u;
      for (int sh = 0; sh < 24; sh += 8) {
        uint32_t sc = ((s >> sh & 0xFF) * (c >> sh & 0xFF)) / 255, dc = d >> sh & 0xFF;
        out |= ((sc * a + dc * (255 - a)) / 255) << sh;
      }
      d = out;
    }
}

}  // namespace

std::vector<uint32_t> FakeGfx::Render(int32_t w, int32_t h, uint32_t background) const {
  std::vector<uint32_t> canvas(size_t(w) * h, background);
  // Flushed quads come first because they were drawn earlier; pending ones go on top, with their
  // textures as they are now, and stay pending.
  for (const DrawnQuad& d : drawn) Composite(canvas, w, h, d.v, d.texture);
  for (size_t q = 0; q * 6 < vertices.size(); q++) {
    auto it = textures.find(quadTextures[q]);
    if (it != textures.end()) Composite(canvas, w, h, &vertices[q * 6], it->second);
  }
  return canvas;
}

std::string MatchGolden(const std::vector<uint32_t>& pixels, int w, int h, const std::string& name) {
  const char* src = std::getenv("KQ_SOURCE_DIR");
  std::string dir = std::string(src ? src : ".") + "/tests/golden/";
  std::string path = dir + name + ".png";
  const char* update = std::getenv("KQ_UPDATE_GOLDEN");
  // In update mode the picture is written out and reported as equal without any comparison.
  if (update && std::string(update) == "1") {
    std::vector<uint8_t> png = EncodePngArgb(pixels.data(), w, h);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    return "";
  }
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int gw = 0, gh = 0;
  uint32_t* golden = PNG_Decode(bytes.data(), bytes.size(), &gw, &gh, false);
  std::string why;
  // The size is compared before the pixels, because the memcmp reads w x h pixels from both
  // pictures. A missing file reads as no bytes and is meant to end in the first case.
  if (!golden)
    why = "no golden picture " + path;
  else if (gw != w || gh != h)
    why = "size differs from " + path;
  else if (std::memcmp(golden, pixels.data(), size_t(w) * h * 4) != 0)
    why = "pixels differ from " + path;
  PNG_Release(golden);
  // A mismatch leaves the picture it got beside the golden one, for comparing by eye.
  if (!why.empty()) {
    std::vector<uint8_t> png = EncodePngArgb(pixels.data(), w, h);
    std::ofstream(dir + name + ".actual.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
  }
  return why;
}

std::vector<uint16_t> Utf16(const std::string& s) {
  // Each code takes at least one byte of UTF-8, so the byte count plus one for a terminator is
  // room enough.
  std::vector<uint32_t> codes(s.size() + 1);
  size_t n = Font_Utf8Decode(s.c_str(), codes.data(), codes.size());
  std::vector<uint16_t> out;
  for (size_t i = 0; i < n; i++) out.push_back(uint16_t(codes[i]));
  out.push_back(0);
  return out;
}

std::vector<uint8_t> BuildGame(const GameDescription& game) {
  std::vector<uint8_t> data;
  std::string error;
  // A builder error marks the test as failed but does not stop it, so the caller goes on with
  // whatever data holds.
  EXPECT_TRUE(GameDataBuilder_Build(game, {}, &data, &error)) << error;
  return data;
}

void LoadPages(FakeGfx& gfx, std::vector<uint8_t>& data) {
  uint32_t length = 0;
  uint8_t* body = FindChunk(data, "TXTR", &length);
  if (!body) return;
  uint32_t n = Le_ReadU32(body);
  for (uint32_t i = 0; i < n; i++) {
    // The body holds a count and then one offset per page. Offsets count from the start of the
    // container, not of the chunk, and the second word of a page's entry is the offset of its PNG.
    uint32_t entry = Le_ReadU32(body + 4 + 4 * i), image = Le_ReadU32(data.data() + entry + 4);
    int w = 0, h = 0;
    uint32_t* p = PNG_Decode(data.data() + image, data.size() - image, &w, &h, false);
    EXPECT_NE(p, nullptr);
    if (!p) continue;
    gfx.textures[int32_t(i)] = {w, h, std::vector<uint32_t>(p, p + size_t(w) * h)};
    // Textures added later get ids past the pages, so they cannot replace one.
    gfx.nextId = std::max(gfx.nextId, int32_t(i) + 1);
    PNG_Release(p);
  }
}

std::string DejaVuPath() { return "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"; }

uint8_t* FindChunk(std::vector<uint8_t>& data, const char* code, uint32_t* length) {
  // The first 8 bytes are the container's own header. Each chunk then has a 4-byte code and a
  // 4-byte length that leaves out these 8 bytes, so after a chunk at 8 with length 20 the next
  // starts at 36.
  size_t at = 8;
  while (at + 8 <= data.size()) {
    uint32_t len;
    std::memcpy(&len, &data[at + 4], 4);
    if (std::memcmp(&data[at], code, 4) == 0) {
      *length = len;
      return &data[at + 8];
    }
    at += 8 + size_t(len);
  }
  *length = 0;
  return nullptr;
}

}  // namespace assettest
