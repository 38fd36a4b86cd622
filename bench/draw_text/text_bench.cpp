// 200 lines of 40 characters of text a frame on 854 x 480, in a 12-point font baked by the builder,
// started through the runner's own start-up on the software device. BM_Text200Lines is the text work
// with the batch drawn (layout, glyph vertices, the device's draw calls); BM_Text200LinesEmit is the
// layout and glyph vertices alone (the batch is a scratch buffer).
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/window/window.h"
#include "core/console.h"
#include "core/runtime_error.h"
#include "gfx/batch.h"
#include "gfx/d3d_device.h"
#include "world/command_line.h"
#include "assets/asset_gfx.h"
#include "assets/font.h"
#include "draw/primitives.h"
#include "draw/text.h"
#include "app/entry.h"
#include "app/main_loop.h"
#include "app/startup.h"
#include "tests/support/built_game.h"
#include "tools/gamedata_builder/gamedata_builder.h"

namespace {

bool Start() {
  static bool started = false, ok = false;
  if (started) return ok;
  started = true;
  GameDescription g;
  g.header.gameName = "textbench";
  g.header.width = 854;
  g.header.height = 480;
  FontDescription f;
  f.name = "fBench";
  f.file = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  f.size = 12;
  f.licence = "DejaVu fonts licence (free)";
  g.fonts.push_back(f);
  RoomDescription room;
  room.name = "rText";
  room.width = 854;
  room.height = 480;
  g.rooms = {room};
  std::string error;
  ok = BuiltGame_Start(g, &error) && Font_Exists(0);
  return ok;
}

std::vector<std::string> Lines() {
  std::vector<std::string> lines;
  const char* words = "the quick brown fox jumps over a lazy dog while crates move ";
  std::string all(words);
  for (int i = 0; i < 200; i++) {
    std::string l;
    for (int k = 0; (int)l.size() < 40; k++) l += all[(size_t)(i * 7 + k) % all.size()];
    lines.push_back(l);
  }
  return lines;
}

void DrawLines(const std::vector<std::string>& lines) {
  for (size_t i = 0; i < lines.size(); i++)
    GR_Text_Draw(4.0f + (float)(i / 40) * 170.0f, 2.0f + (float)(i % 40) * 12.0f, lines[i].c_str(), -1, -1);
}

void BM_Text200Lines(benchmark::State& state) {
  if (!Start()) {
    state.SkipWithError("the bench game did not start");
    return;
  }
  std::vector<std::string> lines = Lines();
  GR_Text_SetFont(0);
  F_DrawSetColour(0xFFFFFF);
  Start_Frame();
  for (auto _ : state) {
    DrawLines(lines);
    GraphicsFlush();
  }
  End_Frame(false);
}
BENCHMARK(BM_Text200Lines)->Unit(benchmark::kMicrosecond);

AssetVertexPCT g_Scratch[65536];
AssetVertexPCT* Scratch(int32_t, int32_t count) { return count <= 65536 ? g_Scratch : nullptr; }

void BM_Text200LinesEmit(benchmark::State& state) {
  if (!Start()) {
    state.SkipWithError("the bench game did not start");
    return;
  }
  std::vector<std::string> lines = Lines();
  GR_Text_SetFont(0);
  AssetGfx saved = AssetGfx_Get(), scratch = saved;
  scratch.allocVerts = Scratch;
  AssetGfx_Set(scratch);
  for (auto _ : state) {
    DrawLines(lines);
    benchmark::DoNotOptimize(g_Scratch[0]);
  }
  AssetGfx_Set(saved);
}
BENCHMARK(BM_Text200LinesEmit)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
