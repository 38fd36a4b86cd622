// One frame of a room of 2,000 instances with 52 x 52 sprites at 854 x 480, started through the
// runner's own start-up on the software device: the frame step, then DrawRoom (application surface,
// depth order, the letterboxed copy) and the end of the frame with its present. The counter
// draw_share is the part of the frame spent drawing (DrawRoom and the end of the frame).
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/d3d9/band_pool.h"
#include "platform/window/window.h"
#include "core/console.h"
#include "core/runtime_error.h"
#include "gfx/d3d_device.h"
#include "world/command_line.h"
#include "draw/room_draw.h"
#include "app/entry.h"
#include "app/frame_step.h"
#include "app/main_loop.h"
#include "app/startup.h"
#include "tests/support/built_game.h"
#include "tools/gamedata_builder/gamedata_builder.h"

namespace {

Picture Crate(uint32_t colour) {
  Picture p{52, 52, std::vector<uint32_t>(52 * 52, 0)};
  for (int y = 0; y < 52; y++)
    for (int x = 0; x < 52; x++) {
      bool edge = x < 3 || y < 3 || x > 48 || y > 48 || x == y || x == 51 - y;
      bool corner = (x < 4 || x > 47) && (y < 4 || y > 47);
      p.pixels[size_t(y) * 52 + x] = corner ? 0 : edge ? 0xFF202020u : colour;
    }
  return p;
}

GameDescription Game(int32_t n) {
  GameDescription g;
  g.header.gameName = "drawbench";
  g.header.width = 854;
  g.header.height = 480;
  uint32_t colours[4] = {0xFFC08040u, 0xFF4080C0u, 0xFF80C040u, 0xFFC04080u};
  for (int i = 0; i < 4; i++) {
    SpriteDescription s;
    s.name = "sCrate" + std::to_string(i);
    s.frames = {Crate(colours[i])};
    g.sprites.push_back(s);
    ObjectDescription o;
    o.name = "oCrate" + std::to_string(i);
    o.sprite = i;
    o.depth = i * 10;
    g.objects.push_back(o);
  }
  RoomDescription room;
  room.name = "rCrates";
  room.width = 854;
  room.height = 480;
  std::srand(7);
  for (int32_t i = 0; i < n; i++) {
    InstanceDescription inst;
    inst.object = "oCrate" + std::to_string(i % 4);
    inst.x = std::rand() % (854 - 52);
    inst.y = std::rand() % (480 - 52);
    inst.id = 100001 + i;
    room.instances.push_back(inst);
  }
  g.rooms = {room};
  return g;
}

void BM_RoomFrame(benchmark::State& state) {
  std::string error;
  if (!BuiltGame_Start(Game((int32_t)state.range(0)), &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  // One core: the software device draws on the calling thread alone.
  int savedThreads = d3d9::SetRasterThreads(1);
  using Clock = std::chrono::steady_clock;
  double drawSeconds = 0, allSeconds = 0;
  g_RunnerGlobals.drawEventsEnabled = false;  // the step alone; DrawRoom is timed on its own
  for (auto _ : state) {
    Clock::time_point t0 = Clock::now();
    Start_Frame();
    FrameStep();
    Clock::time_point t1 = Clock::now();
    DrawRoom();
    End_Frame(true);
    Clock::time_point t2 = Clock::now();
    drawSeconds += std::chrono::duration<double>(t2 - t1).count();
    allSeconds += std::chrono::duration<double>(t2 - t0).count();
  }
  state.counters["draw_share"] = allSeconds > 0 ? drawSeconds / allSeconds : 0;
  g_RunnerGlobals.drawEventsEnabled = true;
  d3d9::SetRasterThreads(savedThreads);
  BuiltGame_Stop();
}
BENCHMARK(BM_RoomFrame)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
