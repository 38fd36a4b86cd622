// Fuzz target of the vector sprite reader: any bytes go through the bounded reader as a ".zvs"
// file would; whatever it accepts is put into a sprite (textures, masks, derived fields), its
// gradients sampled, every index it kept checked against what it indexes, and every frame drawn
// (with and without the fringe, tiled, single shapes with masks, point tests) into a scratch
// vertex buffer.
// The same bytes also go in as the payload of a vector entry of a SPRT chunk (payload version from
// the first byte), through the chunk check and, when it passes, the sprite loader.
// KQ_FUZZ_WRITE_SEED=<dir> writes seed blocks of the versions the reader knows.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/console.h"
#include "gamedata/chunk_check.h"
#include "assets/sprite.h"
#include "assets/texture.h"
#include "assets/vector_data.h"
#include "assets/vector_draw.h"
#include "tests/assets/vector_block.h"
#include "tests/fuzz/fuzz_max_len.h"

namespace {

void WriteSeeds(const char* dir) {
  using namespace vectortest;
  const float bounds[4] = {0, 40, 0, 30};
  Sub grad = Square(0, 0, 400, 0xFFFF0000);
  grad.gradientKind = 1;
  grad.colour2 = 0xFF0000FF;
  Sub line = Square(0, 0, 200, 0xFF00FF00);
  line.lineColour = 0xFF000000;
  line.lineVerts = {0, 0, 10, 0, 10, 10};
  line.lineTris = {0, 1, 2};
  std::vector<Shape> shapes = {{7, {Square(0, 0, 400, 0xFF00FF00)}}, {9, {grad, line}}};
  std::vector<std::vector<Placed>> frames = {{{0, 1, 3}, {1, 2}, {1, 4, 0, 100, 100}}, {{1, 1}}};
  int n = 0;
  for (int32_t version : {4, 5, 6, 8}) {
    std::vector<uint8_t> block = version == 6
                                     ? Block(version, shapes, frames, bounds, 4, 2, {{0x83, 0x03}, {0x87}})
                                     : Block(version, shapes, frames, bounds);
    std::string path = std::string(dir) + "/seed" + std::to_string(n++) + ".zvs";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
      std::fwrite(block.data(), 1, block.size(), f);
      std::fclose(f);
    }
  }
}

std::vector<uint8_t> g_Scratch(size_t(65536) * 24);
uint8_t* Scratch(int, CD3DTexture*, uint32_t format, int n) {
  return size_t(n) * format <= g_Scratch.size() ? g_Scratch.data() : nullptr;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

// A container with a SPRT body holding one vector entry named "v" whose payload is the input.
void AsSpriteChunk(const uint8_t* data, size_t size) {
  vectortest::Writer w;
  w.U32(0), w.U32(0), w.U32(1);
  w.b.insert(w.b.end(), {'v', 0, 0, 0});
  w.U32(1), w.U32(28);
  w.b.resize(28, 0);
  w.U32(12), w.U32(40), w.U32(30);
  for (int i = 0; i < 9; i++) w.U32(1);
  w.U32(7), w.U32(8), w.U32(uint32_t(-1)), w.U32(1), w.U32(1);
  w.U32(size > 0 && (data[0] & 1) ? 8 : 6);  // payload version
  if (size > 0 && (data[0] & 1)) w.U32(0);   // no page entries
  w.b.insert(w.b.end(), data, data + size);
  ChunkCheck c{};
  GameDataError error{};
  c.data = w.b.data();
  c.size = c.bodyEnd = uint32_t(w.b.size());
  c.bodyStart = 16;
  c.dataVersion = 16;
  c.codeEntryCount = -1;
  c.error = &error;
  if (!Sprite_CheckChunk(&c)) return;
  Sprite_Load(w.b.data() + 16, uint32_t(w.b.size() - 16), w.b.data());
  Check(Sprite_Exists(0) && Sprite_Data(0)->kind == SPRITE_VECTOR);
  Sprite_Clear();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  if (const char* dir = std::getenv("KQ_FUZZ_WRITE_SEED")) WriteSeeds(dir);
  FuzzDefaultMaxLen(argc, argv, "-max_len=65536");
  static tagIConsole* quiet = new DummyConsole();
  ReleaseConsole = DebugConsole = ErrorConsole = quiet;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  AsSpriteChunk(data, size);
  Texture_FreeAll();
  VectorData d;
  std::string error;
  if (!VectorData_Read(data, size, &d, &error)) return 0;
  // Every kept index names something that exists.
  for (const VectorItem& item : d.items)
    for (const VectorStyleGroup& g : item.groups) {
      for (const VectorFillStyle& f : g.fills) {
        Check(f.bitmapItem < int32_t(d.items.size()));
        if (f.type == VFILL_GRADIENT) {
          int32_t w = 0, h = 0;
          Check(VectorGradient_Pixels(f, &w, &h).size() == size_t(w) * size_t(h));
        }
      }
      for (const VectorSubshape& s : g.subshapes) {
        Check(s.fillStyle < int32_t(g.fills.size()) && s.lineStyle < int32_t(g.lineColours.size()));
        for (uint16_t i : s.fillTris) Check(i < s.fillVerts.size());
        for (uint16_t i : s.fillFringeEdges) Check(i < s.fillVerts.size());
        for (uint16_t i : s.lineTris) Check(i < s.lineVerts.size());
        for (uint16_t i : s.lineFringeEdges) Check(i < s.lineVerts.size());
      }
    }
  for (const VectorFrame& f : d.frames)
    for (const VectorDisplayObject& o : f.objects) Check(o.characterId == 0 || o.itemIndex < d.items.size());
  CSprite* s = new CSprite();
  Sprite_SetVectorData(s, &d, 3, 4, (size & 1) != 0);
  Check(s->frameCount == int32_t(Sprite_VectorData(s)->frames.size()));
  for (const std::vector<uint8_t>& m : s->masks) Check(m.size() == size_t(s->width) * size_t(s->height));
  Vector_SetVertexAllocator(Scratch);
  const VectorData* kept = Sprite_VectorData(s);
  for (int32_t f = -1; f <= s->frameCount && f < 4; f++) {
    Vector_SetAntiAlias(f & 1);
    Vector_Draw(s, f, 1, 2, 30, 40, 1.5f, -2, 33, 0xFFFFFF, 0.5f);
  }
  Vector_DrawTiled(s, 0, 3, 4, 1, 1, true, true, 0, 0, 64, 64, 0xFFFFFF, 1);
  Vector_DrawShape(s, -1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1);
  for (size_t i = 0; i < kept->items.size() && i < 8; i++) {
    int32_t id = int32_t(kept->items[i].id);
    Vector_DrawShape(s, id, int32_t(i), int32_t(i % 3), 5, 6, 1, 1, 10, 0xFF00FF, 0x102030, 1);
    Vector_CollisionShape(s, id, 5, 6, 10, 1, 1, 7, 8);
  }
  Vector_DrawShape(s, -2, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1);
  Vector_SetAntiAlias(false);
  delete s;  // clearing releases the data and its textures
  Texture_FreeAll();
  return 0;
}
