// Fuzz target of the FONT, BGND, PATH and EMBI readers: any bytes go through the game-data check
// with their chunk checks registered; whatever it accepts is loaded, every font is measured and
// drawn and every path computed and sampled, which must never read or write outside the data.
// KQ_FUZZ_WRITE_SEED=<file> writes a built game with a baked font, a background, paths and
// embedded images to seed it with.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/console.h"
#include "gamedata/chunk_check.h"
#include "gamedata/chunk_dispatch.h"
#include "gamedata/le_bytes.h"
#include "assets/asset_gfx.h"
#include "assets/background.h"
#include "assets/embedded_image.h"
#include "assets/font.h"
#include "assets/path.h"
#include "tests/fuzz/fuzz_max_len.h"
#include "tools/gamedata_builder/gamedata_builder.h"

namespace {

std::vector<uint8_t> g_Data;
AssetVertexPCT g_Verts[6];

// Hands out the same six vertices on every call, so each draw overwrites the last one's. Requests
// for more than six get null, which the drawing code has to cope with.
AssetVertexPCT* Verts(int32_t, int32_t count) { return count <= 6 ? g_Verts : nullptr; }
// Reports 1024 by 1024 for whatever texture index is asked, so drawing can go ahead with no
// texture loaded.
bool Size(int32_t, int32_t* w, int32_t* h) {
  *w = *h = 1024;
  return true;
}

// Never returns to its caller: the process exits with 1 when the build fails and with 0 once the
// seed is written.
void WriteSeed(const char* path) {
  GameDescription g;
  FontDescription f;
  f.name = "f";
  f.file = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  f.size = 8;
  // The three escaped bytes are U+25AF in UTF-8, the same character the text drawn for each input
  // contains.
  f.characters = "Ab?\xE2\x96\xAF";
  g.fonts.push_back(f);
  BackgroundDescription b;
  b.name = "b";
  b.width = b.height = 2;
  b.pixels.assign(4, 0xFF00FF00);
  g.backgrounds.push_back(b);
  PathDescription p;
  p.name = "p";
  p.kind = 1;
  p.points = {{0, 0, 100}, {50, 0, 100}, {50, 50, 80}};
  g.paths.push_back(p);
  EmbeddedImageDescription e;
  e.name = "pt_shape_disk";
  e.width = e.height = 1;
  e.pixels = {0xFFFFFFFF};
  g.embeddedImages.push_back(e);
  std::vector<uint8_t> data;
  std::string error;
  if (!GameDataBuilder_Build(g, {}, &data, &error)) {
    std::fprintf(stderr, "seed: %s\n", error.c_str());
    std::exit(1);
  }
  FILE* out = std::fopen(path, "wb");
  std::fwrite(data.data(), 1, data.size(), out);
  std::fclose(out);
  std::exit(0);
}

// Walks the chunks from offset 8, past the container's own code and length. A chunk at 8 with
// length 20 has its body at 16 and the next header at 36. The pointer returned leads into g_Data,
// so it is good only until the next input is assigned.
uint8_t* Chunk(const char* code, uint32_t* length) {
  size_t at = 8;
  while (at + 8 <= g_Data.size()) {
    uint32_t len = Le_ReadU32(&g_Data[at + 4]);
    // The sum is made in 64 bits, so a length near the 32-bit limit cannot wrap round and pass as
    // being inside the data.
    if (at + 8 + uint64_t(len) > g_Data.size()) return nullptr;
    if (Le_ReadU32(&g_Data[at]) == Le_ReadU32(reinterpret_cast<const uint8_t*>(code))) {
      *length = len;
      return &g_Data[at + 8];
    }
    at += 8 + size_t(len);
  }
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  if (const char* seed = std::getenv("KQ_FUZZ_WRITE_SEED")) WriteSeed(seed);
  FuzzDefaultMaxLen(argc, argv, "-max_len=65536");
  ReleaseConsole = new DummyConsole();
  AssetGfx g{};
  g.allocVerts = Verts;
  g.textureSize = Size;
  AssetGfx_Set(g);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size > 1 << 20) return 0;
  g_Data.assign(bytes, bytes + size);
  // All inputs run in one process, so the registrations start afresh each time, and they must be
  // in place before the check.
  GameData_ResetRegistrations();
  Background_RegisterLoader();
  Path_RegisterLoader();
  Font_RegisterLoader();
  EmbeddedImage_RegisterLoader();
  GameDataError error;
  if (!GameData_Check(g_Data.data(), uint32_t(g_Data.size()), 0, &error)) return 0;
  uint32_t length = 0;
  uint8_t* base = g_Data.data();
  if (uint8_t* body = Chunk("FONT", &length)) {
    Font_Load(body, length, base);
    // Mixes characters the seed's font has with 0xFFFF, which it lacks; the zero ends the text.
    const uint16_t text[] = {'A', 'b', 0x25AF, 0xFFFF, 0};
    for (int32_t i = 0; i < Font_Number(); i++)
      if (CFontKQ* f = Font_Data(i)) {
        f->TextWidth(text);
        f->Draw(0, 0, text, 0xFFFFFF, 1);
        f->DrawTransformed(0, 0, text, 2, 2, 30, 0xFFFFFF, 1);
      }
    // The second argument follows the input size from -20 to 279, so negative values are tried
    // too: 310 bytes give 10 - 20 = -10.
    Font_AddSprite(0, int32_t(size % 300) - 20, true, 1);
    Font_Init();
  }
  if (uint8_t* body = Chunk("BGND", &length)) {
    Background_Load(body, length, base);
    for (int32_t i = 0; i < Background_Number(); i++)
      if (CBackground* b = Background_Data(i))
        b->DrawTiled(0, 0, 1, 1, true, true, 0, 0, 64, 64, 0xFFFFFF, 1);
    Background_Clear();
  }
  if (uint8_t* body = Chunk("PATH", &length)) {
    Path_Load(body, length, base);
    for (int32_t i = 0; i < Path_Number(); i++)
      if (CPath* p = Path_Data(i)) {
        // The results are dropped, as only the memory accesses matter here.
        p->XPosition(0.37f);
        p->Reverse();
        p->SetPrecision(8);
      }
    Path_Clear();
  }
  if (uint8_t* body = Chunk("EMBI", &length)) {
    EmbeddedImage_Load(body, length, base);
    EmbeddedImage_Find("pt_shape", 1);
    EmbeddedImage_Clear();
  }
  return 0;
}
