// The puzzle game's figures, printed one a line as "name value unit" (scripts/performance turns them
// into docs/performance.md):
//   - exec to the first presented frame and peak RSS: the program pelmora run with -frames 1 on a
//     first start (no save file), from the spawn to its exit (so shut-down is included), whole-process
//     figures of the child, with sound and, for reference, with -noaudio and with no frame at all;
//   - one whole frame (frame step, draw, present to memory) of level 98, which has the most scenery of
//     the levels with rain (water, waves, two rain clouds), in process on one core (one raster
//     thread; the present keeps no copy in memory, as in the program), and the same frame's step alone;
//     beside the frame, in the same rounds, a plain copy of a buffer of the back buffer's size, and
//     the frame over that copy;
//   - level 100 (the longest) replayed from its committed solution: CPU time a frame, drawn and not.
//
//   kq_bench_game [runs, default 15] [startup|frame|replay: that part alone, for a profiler]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/d3d9/band_pool.h"
#include "platform/window/window.h"
#include "tests/game/puzzle_play.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace puzzle_play;

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void Print(const char* name, double value, const char* unit) { std::printf("%s %.3f %s\n", name, value, unit); }

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// One run of the program: wall milliseconds and peak RSS in KiB. Each run is a first start: the
// save area is emptied before it.
bool RunProgramOnce(const std::string& program, const std::string& saveArea, bool audio, const char* frameCount,
                    double* ms, long* rssKib) {
  std::error_code ec;
  std::filesystem::remove_all(saveArea, ec);
  std::filesystem::create_directories(saveArea, ec);
  std::vector<std::string> env;
  for (char** e = environ; *e; e++) {
    std::string entry = *e;
    if (entry.rfind("XDG_DATA_HOME=", 0) != 0 && entry.rfind("DISPLAY=", 0) != 0 &&
        entry.rfind("WAYLAND_DISPLAY=", 0) != 0)
      env.push_back(entry);
  }
  env.push_back("XDG_DATA_HOME=" + saveArea);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string frames = "-frames", count = frameCount, noAudio = "-noaudio";
  char* argv[] = {const_cast<char*>(program.c_str()), frames.data(), count.data(), audio ? nullptr : noAudio.data(),
                  nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  Clock::time_point t0 = Clock::now();
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return false;
  *ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  *rssKib = usage.ru_maxrss;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BenchStartup(int runs, const std::string& saveArea, bool audio, const char* frameCount = "1") {
  const std::string program = std::string(KQ_BIN_DIR) + "/pelmora";
  std::vector<double> ms;
  long rss = 0;
  for (int i = 0; i < runs; i++) {
    double t = 0;
    long r = 0;
    if (!RunProgramOnce(program, saveArea, audio, frameCount, &t, &r)) {
      std::fprintf(stderr, "kq_bench_game: %s -frames %s failed\n", program.c_str(), frameCount);
      return;
    }
    ms.push_back(t);
    rss = std::max(rss, r);
  }
  const std::string suffix = audio ? "" : "_noaudio";
  const std::string what = frameCount[0] == '0' ? "exec_to_exit_without_frame" : "exec_to_first_frame";
  Print((what + "_median" + suffix).c_str(), Median(ms), "ms");
  Print((what + "_max" + suffix).c_str(), *std::max_element(ms.begin(), ms.end()), "ms");
  Print(("peak_rss" + std::string(frameCount[0] == '0' ? "_without_frame" : "") + suffix).c_str(),
        double(rss) / 1024.0, "MiB");
}

// Level 98's frames, drawn (the whole frame) or not (its step alone): the median over rounds.
void BenchLevelFrame(bool draw) {
  GameSession game;
  LevelSetup setup;
  setup.draw = draw;
  std::string error;
  if (!StartLevel(&game, 98, setup, &error)) {
    std::fprintf(stderr, "kq_bench_game: %s\n", error.c_str());
    return;
  }
  int savedThreads = d3d9::SetRasterThreads(1);
  game.Frames(90);  // past the title card and the rain's start
  // The floor beside it, in the same rounds: a copy of a buffer the size of the 1,920 x 1,080 back
  // buffer into another, both written before, as a frame's worth of memory traffic.
  std::vector<uint32_t> from(size_t(1920) * 1080, 0x11223344u), to(from.size(), 0);
  std::vector<double> ms, cpuMs, copyMs, ratios;
  for (int round = 0; round < 15; round++) {
    const int frames = 40;
    Clock::time_point t0 = Clock::now();
    const double cpu0 = CpuSeconds();
    game.Frames(frames);
    cpuMs.push_back(1000.0 * (CpuSeconds() - cpu0) / frames);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / frames);
    if (!draw) continue;
    const int copies = 20;
    Clock::time_point c0 = Clock::now();
    for (int c = 0; c < copies; c++) {
      from[size_t(c)] = uint32_t(c);
      std::memcpy(to.data(), from.data(), from.size() * sizeof(uint32_t));
    }
    copyMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - c0).count() / copies);
    ratios.push_back(ms.back() / copyMs.back());
  }
  d3d9::SetRasterThreads(savedThreads);
  const std::string name = draw ? "level_frame" : "level_step";
  Print((name + "_median").c_str(), Median(ms), "ms");
  Print((name + "_max_round").c_str(), *std::max_element(ms.begin(), ms.end()), "ms");
  // The process's CPU time, which other work on a busy machine stretches far less than the wall time.
  Print((name + "_cpu_median").c_str(), Median(cpuMs), "ms");
  if (!draw) return;
  if (to[5] != from[5]) std::fprintf(stderr, "kq_bench_game: the copy went wrong\n");
  Print("back_buffer_copy_median", Median(copyMs), "ms");
  Print("level_frame_over_copy_median", Median(ratios), "x");
}

// Level 100 from its committed solution: CPU time a frame over the whole replay.
void BenchReplay(bool draw) {
  GameSession game;
  LevelSetup setup;
  setup.draw = draw;
  std::string error;
  if (!StartLevel(&game, 100, setup, &error)) {
    std::fprintf(stderr, "kq_bench_game: %s\n", error.c_str());
    return;
  }
  int savedThreads = d3d9::SetRasterThreads(1);
  const std::string moves = Solution(100, "one");
  const int64_t first = game.FramesRun();
  const double cpu0 = CpuSeconds();
  Play(&game, moves);
  const double cpu = CpuSeconds() - cpu0;
  const int64_t frames = game.FramesRun() - first;
  d3d9::SetRasterThreads(savedThreads);
  if (game.Global("gameOver").Num() != 1) std::fprintf(stderr, "kq_bench_game: level 100 was not passed\n");
  const std::string name = draw ? "replay" : "replay_step";
  Print((name + "_cpu_per_frame").c_str(), 1000.0 * cpu / double(frames), "ms");
  Print((name + "_frames").c_str(), double(frames), "frames");
  Print((name + "_moves").c_str(), double(moves.size()), "moves");
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  if (!std::getenv("KQ_SOURCE_DIR")) setenv("KQ_SOURCE_DIR", KQ_SOURCE_DIR_DEFAULT, 1);
  char folder[] = "/tmp/kq_bench_game_XXXXXX";
  if (!mkdtemp(folder)) return 1;
  const std::string dir = folder;
  setenv("TEST_TMPDIR", dir.c_str(), 1);  // the in-process sessions' save areas
  const std::string saveArea = dir + "/program";
  const std::string only = argc > 2 ? argv[2] : "";
  // As in the program: the in-memory window keeps no copy of the frames (only tests read them back).
  Window_KeepPresentedFrames(false);
  if (only.empty() || only == "startup") {
    BenchStartup(runs, saveArea, true);
    BenchStartup(runs, saveArea, false);  // the same without sound (-noaudio), to show what opening it costs
    BenchStartup(runs, saveArea, true, "0");  // start-up and shut-down without a frame (-frames 0)
  }
  if (only.empty() || only == "frame") {
    BenchLevelFrame(true);
    BenchLevelFrame(false);
  }
  if (only.empty() || only == "replay") {
    BenchReplay(true);
    BenchReplay(false);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
