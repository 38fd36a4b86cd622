// Helpers of the asset tests: image files made at test time (PNG, JPEG, GIF), a stand-in for the
// texture table and batcher that keeps textures and quads in memory and composites quads in
// software, and golden-picture comparison.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "assets/asset_gfx.h"

struct GameDescription;

namespace assettest {

struct PngSpec {
  int width = 1, height = 1;
  int colourType = 0;  // PNG_COLOR_TYPE_*
  int bitDepth = 8;
  std::vector<uint8_t> rows;     // packed rows as libpng takes them, top first
  std::vector<uint8_t> palette;  // r, g, b triples
  std::vector<uint8_t> trns;     // palette alpha
};
std::vector<uint8_t> EncodePng(const PngSpec& spec);
// A 32-bit picture 0xAARRGGBB as an RGBA PNG.
std::vector<uint8_t> EncodePngArgb(const uint32_t* pixels, int width, int height);
std::vector<uint8_t> EncodeJpeg(int width, int height, int components, const std::vector<uint8_t>& samples);

struct GifSpec {
  int screenWidth = 1, screenHeight = 1;
  int left = 0, top = 0, width = 1, height = 1;
  std::vector<uint8_t> indices;    // width x height
  std::vector<uint8_t> globalMap;  // r, g, b triples (power-of-two count), empty for none
  std::vector<uint8_t> localMap;
  int transparent = -1;
};
std::vector<uint8_t> EncodeGif(const GifSpec& spec);

// The in-memory texture table and batcher.
struct FakeGfx {
  struct Texture {
    int32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;
  };
  std::map<int32_t, Texture> textures;
  std::vector<AssetVertexPCT> vertices;
  std::vector<int32_t> quadTextures;  // per 6 vertices
  // Quads drawn by a flush, each with the texture as it was then.
  struct DrawnQuad {
    AssetVertexPCT v[6];
    Texture texture;
  };
  std::vector<DrawnQuad> drawn;
  int updates = 0;
  int32_t nextId = 0;
  int flushes = 0;
  int64_t frame = 0;
  int32_t vertexBudget = -1;  // -1: unlimited
  std::vector<std::vector<float>> strips;

  // Installs itself as the asset layer's plugs; the destructor takes them out.
  FakeGfx();
  ~FakeGfx();
  int32_t AddTexture(int32_t width, int32_t height, const std::vector<uint32_t>& pixels);
  // Draws the pending quads (as the batcher's flush does).
  void Flush();
  // Composites every drawn and pending axis-aligned quad onto a w x h canvas (nearest texel,
  // source-over, the vertex colour modulating).
  std::vector<uint32_t> Render(int32_t width, int32_t height, uint32_t background) const;
};

// Compares a picture with tests/golden/<name>.png; KQ_UPDATE_GOLDEN=1 rewrites it. Empty when equal.
std::string MatchGolden(const std::vector<uint32_t>& pixels, int width, int height, const std::string& name);

std::vector<uint16_t> Utf16(const std::string& utf8);

// Builds a game from the description (no compiled code); fails the test on a builder error.
std::vector<uint8_t> BuildGame(const GameDescription& game);
// Decodes the TXTR pages of a built container into the fake's textures, ids = page indices.
void LoadPages(FakeGfx& gfx, std::vector<uint8_t>& data);
// The path of a DejaVu font from fonts-dejavu-core.
std::string DejaVuPath();

// The body of a chunk of a built container; null when absent.
uint8_t* FindChunk(std::vector<uint8_t>& data, const char* code, uint32_t* length);

}  // namespace assettest
