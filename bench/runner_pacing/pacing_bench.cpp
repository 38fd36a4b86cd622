// Frame pacing: runs the fixture game for 300 frames at its room speed (30) on the real clock, with
// the runner's own wait (sleep for all but the sleep margin, then spin), and reports the mean frame
// period, the 99th percentile of the deviation from 1,000,000 / 30 microseconds, and the CPU time
// the wait burned.
//
//   kq_bench_runner_pacing [fixture.win] [sleep margin in ms, default 10]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <sys/resource.h>

#include "platform/window/window.h"
#include "core/timing.h"
#include "world/command_line.h"
#include "world/room.h"
#include "world/run_room.h"
#include "app/entry.h"
#include "app/main_loop.h"
#include "app/room_switch.h"
#include "app/shutdown.h"
#include "app/startup.h"
#include "tests/fixtures/fixture_game.h"

static double CpuSeconds() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

int main(int argc, char** argv) {
  const int frames = 300;
  g_RunnerFlags = RunnerFlags();
  g_RunnerFlags.hasDataFilePath = true;
  g_RunnerFlags.DataFilePath = argc > 1 && argv[1][0] ? argv[1] : KQ_FIXTURE_WIN;
  g_RunnerFlags.noDialogs = true;
  int margin = argc > 2 ? std::atoi(argv[2]) : 10;
  Window_SetHeadless(true);
  Entry_SetMainThread();
  Timing_SetMessagePump(ProcessMessages);
  InitSubsystems();
  RunnerStartOptions options;
  options.describe = FixtureGame_Describe;
  std::string error;
  if (!StartRunner(options, &error)) {
    std::fprintf(stderr, "kq_bench_runner_pacing: %s\n", error.c_str());
    return 1;
  }
  // The game's own margin replaced the start value during loading; measure the one asked for.
  Timing_SetSleepMargin(margin);
  int32_t speed = CurrentRoom ? CurrentRoom->speed : 30;
  std::vector<int64_t> stamps;
  stamps.reserve(frames + 1);
  double cpuStart = CpuSeconds();
  stamps.push_back(Timing_Time());
  for (int i = 0; i < frames && RunnerRunning == 1; i++) {
    RunFrame();
    ProcessMessages();
    stamps.push_back(Timing_Time());
  }
  double cpu = CpuSeconds() - cpuStart;
  Runner_EndPass();

  // The first period runs from the start of the loop; keep it, it is paced like the others.
  std::vector<double> periods, deviations;
  for (size_t i = 1; i < stamps.size(); i++) periods.push_back(double(stamps[i] - stamps[i - 1]));
  double target = 1e6 / speed, sum = 0;
  for (double p : periods) {
    sum += p;
    deviations.push_back(std::fabs(p - target));
  }
  std::sort(deviations.begin(), deviations.end());
  double mean = sum / double(periods.size());
  double p99 =
      deviations[std::min(deviations.size() - 1, size_t(std::ceil(0.99 * double(deviations.size()))) - 1)];
  double wall = double(stamps.back() - stamps.front()) / 1e6;
  std::printf("frames %zu at room speed %d (target period %.1f us), sleep margin %d ms\n", periods.size(),
              speed, target, margin);
  std::printf("mean period %.1f us, 99th percentile deviation %.1f us, max deviation %.1f us\n", mean, p99,
              deviations.back());
  std::printf("wall %.3f s, cpu %.3f s (%.1f%% of one core)\n", wall, cpu, 100.0 * cpu / wall);
  return 0;
}
