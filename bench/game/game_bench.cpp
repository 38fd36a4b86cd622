// The puzzle game's figures, printed one a line as "name value unit" (scripts/performance turns them
// into docs/performance.md):
//   - exec to the first presented frame and peak RSS: the program pelmora run with -frames 1 on a
//     first start (no save file), from the spawn to its exit (so shut-down is included), whole-process
//     figures of the child, with sound and, for reference, with -noaudio and with no frame at all;
//   - one whole frame (frame step, draw, present to memory) of level 98, which has the most scenery of
//     the levels with rain (water, waves, two rain clouds), in process on one core (one raster
//     thread; the present keeps no copy in memory, as in the program), and the same frame's step alone;
//     beside the frame, in the same rounds, a plain copy of a buffer of the back buffer's size, and
//     the frame over that copy; and the same frame's CPU time when a frame period passes between
//     frames, as in the program (what the caches and the core lose meanwhile, the frame pays), slept
//     or spun through, beside the same stretch of frames with none between;
//   - level 100 (the longest) replayed from its committed solution: CPU time a frame, drawn and not;
//   - a whole level (100) played in the program under a virtual X display of 1,920 x 1,080 from a
//     playback file, menus included: the program's peak RSS over the whole run;
//   - level 98's frame in the program itself under that display (the real window, full screen, with
//     sound): the CPU time of all its threads a frame, the X server's beside it, the same program
//     without a display (its in-memory window) alternately, and the frame over the copy of a buffer
//     of the back buffer's size, in the same rounds;
//   - the program's start-up under that display: the CPU time (all threads) of pelmora -frames 1,
//     a first start full screen at 1,920 x 1,080, beside the bare SDL2 program (kq_bench_walk_bare)
//     opening the same window full screen with the same audio device, the two run alternately.
//
//   kq_bench_game [runs, default 15] [startup|frame|played|replay|display: that part alone, for a profiler;
//                 copy: this host's memory copy alone, the copy of the frame rows, as runs rounds;
//                 window: the window parts, run only when named (minutes of the program under a
//                 display, best given two cores); window_frame: the real window's frame alone] [the program
//                 for the window part, default the pelmora built beside this]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "platform/d3d9/band_pool.h"
#include "platform/window/window.h"
#include "tests/game/puzzle_play.h"
#include "tests/support/xvfb.h"
#include "tools/input_scenario/input_scenario.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace puzzle_play;

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void Print(const char* name, double value, const char* unit) {
  std::printf("%s %.3f %s\n", name, value, unit);
}

// This host's memory copy: a buffer of the 1,920 x 1,080 back buffer's size into another, both
// written before. Ms() copies 20 times: the milliseconds of one.
struct HostCopy {
  std::vector<uint32_t> from = std::vector<uint32_t>(size_t(1920) * 1080, 0x11223344u);
  std::vector<uint32_t> to = std::vector<uint32_t>(from.size(), 0);
  bool copied = false;
  double Ms() {
    const int copies = 20;
    copied = true;
    Clock::time_point c0 = Clock::now();
    for (int c = 0; c < copies; c++) {
      from[size_t(c)] = uint32_t(c);
      std::memcpy(to.data(), from.data(), from.size() * sizeof(uint32_t));
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - c0).count() / copies;
  }
  ~HostCopy() {
    if (copied && to[5] != from[5]) std::fprintf(stderr, "kq_bench_game: the copy went wrong\n");
  }
};

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// What a run of the program may also be given: its environment's additions, the core it runs on
// (-1: those of this process), and where its CPU time (all its threads, user and system) goes.
struct RunExtras {
  std::vector<std::string> env;
  int core = -1;
  double* cpuSeconds = nullptr;
};

// One run of the program with `args`: wall milliseconds and peak RSS in KiB. Each run starts from
// an empty save area (a first start) or from the save file `save` when one is given; without a
// `display` the program finds none (the in-memory window).
bool RunProgramOnce(const std::string& program, const std::string& saveArea,
                    const std::vector<std::string>& args, double* ms, long* rssKib,
                    const std::string& display = "", const std::string& save = "",
                    const RunExtras& extras = RunExtras()) {
  std::error_code ec;
  std::filesystem::remove_all(saveArea, ec);
  std::filesystem::create_directories(saveArea + "/Pelmora", ec);
  if (!save.empty()) std::ofstream(saveArea + "/Pelmora/SaveGame.sav", std::ios::binary) << save;
  std::vector<std::string> env;
  for (char** e = environ; *e; e++) {
    std::string entry = *e;
    if (entry.rfind("XDG_DATA_HOME=", 0) != 0 && entry.rfind("DISPLAY=", 0) != 0 &&
        entry.rfind("WAYLAND_DISPLAY=", 0) != 0)
      env.push_back(entry);
  }
  env.push_back("XDG_DATA_HOME=" + saveArea);
  if (!display.empty()) env.push_back("DISPLAY=" + display);
  for (const std::string& e : extras.env) env.push_back(e);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> words = args;
  words.insert(words.begin(), program);
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  Clock::time_point t0 = Clock::now();
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  if (extras.core >= 0) {
    // Before its first frame, long before the part measured (the loader and start-up take longer).
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(extras.core, &one);
    sched_setaffinity(pid, sizeof one, &one);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return false;
  *ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  *rssKib = usage.ru_maxrss;
  if (extras.cpuSeconds)
    *extras.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The CPU seconds a running process has had, all its threads (the scheduler's nanoseconds); -1 when
// it cannot be read.
double ProcessCpuSeconds(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code ec;
  double total = 0;
  bool any = false;
  for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
    std::ifstream in(task.path() / "schedstat");
    double ns = 0;
    if (in >> ns) {
      total += ns / 1e9;
      any = true;
    }
  }
  return any ? total : -1;
}

void BenchStartup(int runs, const std::string& saveArea, bool audio, const char* frameCount = "1") {
  const std::string program = std::string(KQ_BIN_DIR) + "/pelmora";
  std::vector<double> ms;
  long rss = 0;
  for (int i = 0; i < runs; i++) {
    double t = 0;
    long r = 0;
    std::vector<std::string> args = {"-frames", frameCount};
    if (!audio) args.push_back("-noaudio");
    if (!RunProgramOnce(program, saveArea, args, &t, &r)) {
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
  HostCopy copy;
  std::vector<double> ms, cpuMs, copyMs, ratios;
  for (int round = 0; round < 15; round++) {
    const int frames = 40;
    Clock::time_point t0 = Clock::now();
    const double cpu0 = CpuSeconds();
    game.Frames(frames);
    cpuMs.push_back(1000.0 * (CpuSeconds() - cpu0) / frames);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / frames);
    if (!draw) continue;
    copyMs.push_back(copy.Ms());
    ratios.push_back(ms.back() / copyMs.back());
  }
  // The same frames a frame period apart (the program's 30 a second), CPU time alone: the period
  // slept, as the program does; spent spinning on the clock (the core never idle and nothing of this
  // process's touched meanwhile, so what the frame still loses is not the core's sleep); and no period
  // at all, the same stretch of the level back to back. The three take turns.
  std::vector<double> pacedMs, busyGapMs, noGapMs;
  for (int round = 0; draw && round < 5; round++) {
    const int frames = 20;
    for (int gap = 0; gap < 3; gap++) {
      double cpu = 0;
      for (int i = 0; i < frames; i++) {
        if (gap == 0) usleep(1000000 / 30);
        if (gap == 1)
          for (const Clock::time_point until = Clock::now() + std::chrono::microseconds(1000000 / 30);
               Clock::now() < until;) {}
        const double cpu0 = CpuSeconds();
        game.Frames(1);
        cpu += CpuSeconds() - cpu0;
      }
      (gap == 0 ? pacedMs : gap == 1 ? busyGapMs : noGapMs).push_back(1000.0 * cpu / frames);
    }
  }
  d3d9::SetRasterThreads(savedThreads);
  const std::string name = draw ? "level_frame" : "level_step";
  Print((name + "_median").c_str(), Median(ms), "ms");
  Print((name + "_max_round").c_str(), *std::max_element(ms.begin(), ms.end()), "ms");
  // The process's CPU time, which other work on a busy machine stretches far less than the wall time.
  Print((name + "_cpu_median").c_str(), Median(cpuMs), "ms");
  if (!draw) return;
  Print("back_buffer_copy_median", Median(copyMs), "ms");
  Print("level_frame_over_copy_median", Median(ratios), "x");
  Print("level_frame_paced_cpu_median", Median(pacedMs), "ms");
  Print("level_frame_busy_gap_cpu_median", Median(busyGapMs), "ms");
  Print("level_frame_no_gap_cpu_median", Median(noGapMs), "ms");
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

// The save the window part starts from: levels 1 to 99 passed, 100 open.
std::string SaveWithLevelsPassed() {
  std::vector<std::pair<std::string, std::string>> levels;
  for (int n = 1; n <= 99; n++) levels.push_back({"Level" + std::to_string(n), "2.000000"});
  levels.push_back({"Level100", "1.000000"});
  return Ini({{"Levels", levels}});
}

// A whole level played in the program under a display, as a player plays it: a virtual X display
// of 1,920 x 1,080 (the game full screen in it), the keys and clicks from a playback file the
// scenario below makes (the language room, the title's Continue, one player, the last page of the
// level select, level 100 from its committed solution, the end of the level), and the program's
// peak resident memory over all of it. The save before it has levels 1 to 99 passed.
void BenchPlayedLevel(const std::string& dir) {
  xvfb::Server display;
  if (!display.Start(1920, 1080)) {
    std::fprintf(stderr, "kq_bench_game: no virtual X display (Xvfb: scripts/setup installs it)\n");
    return;
  }
  const std::string save = SaveWithLevelsPassed();
  // Frames as the game's own playthrough test counts them, with room to spare at each change of room.
  std::string scenario =
      "wait 260; tap Return; wait 150; tap Return; wait 60; tap Down; wait 2; tap Return; wait 2; tap Down; "
      "wait 2;"
      "tap Return; wait 90;"
      // Level 100's button (728, 156 in the 854 x 480 room) on the full-screen window.
      "mouse 1637 351; wait 2; click; wait 90;";
  for (char m : Solution(100, "one")) {
    const char* key = m == 'u'   ? "W"
                      : m == 'd' ? "S"
                      : m == 'l' ? "A"
                      : m == 'r' ? "D"
                      : m == 'U' ? "Up"
                      : m == 'D' ? "Down"
                      : m == 'L' ? "Left"
                                 : "Right";
    scenario += std::string("tap ") + key + "; wait 15;";
  }
  scenario += "wait 120";
  std::vector<uint8_t> frames;
  std::string error;
  if (!InputScenario_Build(scenario, &frames, &error)) {
    std::fprintf(stderr, "kq_bench_game: %s\n", error.c_str());
    return;
  }
  const std::string recording = dir + "/level100.rec";
  std::ofstream(recording, std::ios::binary)
      .write(reinterpret_cast<const char*>(frames.data()), std::streamsize(frames.size()));
  const size_t frameCount = frames.size() / 3034;
  const std::string program = std::string(KQ_BIN_DIR) + "/pelmora";
  const std::string saveArea = dir + "/played";
  double ms = 0;
  long rss = 0;
  if (!RunProgramOnce(program, saveArea, {"-playback", recording, "-frames", std::to_string(frameCount)}, &ms,
                      &rss, display.name, save)) {
    std::fprintf(stderr, "kq_bench_game: the played level's run failed\n");
    return;
  }
  std::ifstream in(saveArea + "/Pelmora/SaveGame.sav", std::ios::binary);
  std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const bool passed = after.find("Level100=\"2.000000\"") != std::string::npos;
  if (!passed) std::fprintf(stderr, "kq_bench_game: level 100 was not passed in the played run\n");
  Print("played_level_peak_rss", double(rss) / 1024.0, "MiB");
  Print("played_level_frames", double(frameCount), "frames");
  Print("played_level_passed", passed ? 1 : 0, "");
}

// Level 98's frame in the program as a player runs it: pelmora under a virtual X display of
// 1,920 x 1,080 (no window manager: the game covers the screen), with sound (SDL's dummy output,
// which takes the samples at the pace of a sound card, so the mixer and its ring work as with one:
// a benchmark host has none), its input from a playback file (the language room, the title's
// Continue, one player, the level select's last page, level 98's button, then nothing). Each round
// runs it twice, to frame kStart (the level has run past its title card and the rain's start) and
// to kStart + kFrames: the difference of the two runs' CPU time over kFrames is the CPU a level
// frame costs the program (all its threads: the runs are the same up to kStart), and the X
// server's the same way. Each round then runs the program the same two ways without a display:
// what the real window costs beyond the program's own paced frames. The program runs on one core
// and the server on another when this process may use two (the first two of its cores), as a
// desktop runs them; beside each round, on the program's core, the copy of a buffer of the back
// buffer's size.
void BenchWindowLevelFrame(int rounds, const std::string& dir, const std::string& program) {
  constexpr int kStart = 720, kFrames = 600;
  xvfb::Server display;
  if (!display.Start(1920, 1080)) {
    std::fprintf(stderr, "kq_bench_game: no virtual X display (Xvfb: scripts/setup installs it)\n");
    return;
  }
  cpu_set_t mine;
  std::vector<int> cores;
  if (sched_getaffinity(0, sizeof mine, &mine) == 0)
    for (int c = 0; c < CPU_SETSIZE && cores.size() < 2; c++)
      if (CPU_ISSET(c, &mine)) cores.push_back(c);
  const int programCore = cores.empty() ? -1 : cores[0];
  if (cores.size() == 2) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cores[1], &one);
    sched_setaffinity(display.pid, sizeof one, &one);
  }
  // Level 98's button (520, 261 in the 854 x 480 room, 52 to its centre) on the full-screen window.
  const std::string scenario =
      "wait 260; tap Return; wait 150; tap Return; wait 60; tap Down; wait 2; tap Return; wait 2; tap Down; "
      "wait 2;"
      "tap Return; wait 90; mouse 1286 704; wait 2; click; wait " +
      std::to_string(kStart + kFrames);
  std::vector<uint8_t> frames;
  std::string error;
  if (!InputScenario_Build(scenario, &frames, &error)) {
    std::fprintf(stderr, "kq_bench_game: %s\n", error.c_str());
    return;
  }
  const std::string recording = dir + "/level98.rec";
  std::ofstream(recording, std::ios::binary)
      .write(reinterpret_cast<const char*>(frames.data()), std::streamsize(frames.size()));
  const std::string save = SaveWithLevelsPassed();
  // The in-memory frame in this process (frames back to back, one raster thread), a round of it
  // after each round of the program on the program's core: the two sides of the goal's ratio taken
  // in turn, so both see the host as it is in that round.
  GameSession game;
  LevelSetup setup;
  setup.draw = true;
  if (!StartLevel(&game, 98, setup, &error)) {
    std::fprintf(stderr, "kq_bench_game: %s\n", error.c_str());
    return;
  }
  const int savedThreads = d3d9::SetRasterThreads(1);
  game.Frames(90);  // past the title card and the rain's start
  HostCopy copy;
  std::vector<double> programMs, serverMs, memoryMs, overMemory, copyMs, ratios, inProcessMs, overInProcess;
  for (int round = 0; round < rounds; round++) {
    // The same runs without a display alternately (side 1): the program itself presenting to its
    // in-memory window, with the same sound, input and pacing.
    double cpu[2][2] = {{0, 0}, {0, 0}}, server[2] = {0, 0};
    bool ok = true;
    int side = 0;
    for (; side < 2; side++) {
      for (int run = 0; run < 2 && ok; run++) {
        RunExtras extras;
        extras.env = {"SDL_AUDIODRIVER=dummy"};
        extras.core = programCore;
        extras.cpuSeconds = &cpu[side][run];
        double ms = 0;
        long rss = 0;
        const double server0 = ProcessCpuSeconds(display.pid);
        ok = RunProgramOnce(
            program, dir + "/window",
            {"-playback", recording, "-frames", std::to_string(run ? kStart + kFrames : kStart)}, &ms, &rss,
            side == 0 ? display.name : "", save, extras);
        if (side == 0) server[run] = ProcessCpuSeconds(display.pid) - server0;
      }
      if (!ok) break;
    }
    if (!ok) {
      std::fprintf(stderr, "kq_bench_game: the program's run %s failed\n",
                   side == 0 ? "under the display" : "without a display");
      return;
    }
    memoryMs.push_back(1000.0 * (cpu[1][1] - cpu[1][0]) / kFrames);
    programMs.push_back(1000.0 * (cpu[0][1] - cpu[0][0]) / kFrames);
    overMemory.push_back(programMs.back() / memoryMs.back());
    serverMs.push_back(1000.0 * (server[1] - server[0]) / kFrames);
    // The copy on the program's core, as the in-process frame's floor is taken.
    cpu_set_t before;
    const bool pinned = programCore >= 0 && sched_getaffinity(0, sizeof before, &before) == 0;
    if (pinned) {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(programCore, &one);
      sched_setaffinity(0, sizeof one, &one);
    }
    copyMs.push_back(copy.Ms());
    // As many frames as the program's side counts: the rain makes some stretches of the level cost
    // more than others, and a short stretch here would weigh one of them against the program's average.
    const double frameCpu0 = CpuSeconds();
    game.Frames(kFrames);
    inProcessMs.push_back(1000.0 * (CpuSeconds() - frameCpu0) / kFrames);
    if (pinned) sched_setaffinity(0, sizeof before, &before);
    ratios.push_back(programMs.back() / copyMs.back());
    overInProcess.push_back(programMs.back() / inProcessMs.back());
  }
  d3d9::SetRasterThreads(savedThreads);
  Print("window_level_frame_cpu_median", Median(programMs), "ms");
  Print("window_level_frame_cpu_max_round", *std::max_element(programMs.begin(), programMs.end()), "ms");
  Print("window_level_frame_xserver_cpu_median", Median(serverMs), "ms");
  Print("memory_program_level_frame_cpu_median", Median(memoryMs), "ms");
  Print("window_over_memory_program_median", Median(overMemory), "x");
  Print("window_back_buffer_copy_median", Median(copyMs), "ms");
  Print("window_level_frame_over_copy_median", Median(ratios), "x");
  Print("window_in_process_frame_cpu_median", Median(inProcessMs), "ms");
  Print("window_over_in_process_frame_median", Median(overInProcess), "x");
  Print("window_over_in_process_frame_min", *std::min_element(overInProcess.begin(), overInProcess.end()),
        "x");
  Print("window_over_in_process_frame_max", *std::max_element(overInProcess.begin(), overInProcess.end()),
        "x");
  Print("window_rounds", double(rounds), "rounds");
  Print("window_cores", double(cores.size() >= 2 ? 2 : 1), "cores");
}

// The program's start-up under a display beside the bare SDL2 program's: pelmora -frames 1 on a first
// start, full screen in a virtual X display of 1,920 x 1,080 with sound (SDL's dummy output), and the
// bare program opening a full-screen window there through SDL's X driver with the same audio device,
// showing one frame after the same wait; each run's CPU time (all its threads, user and system, from
// wait4), the two alternately, the program on one core and the X server on another.
void BenchDisplayStartup(int runs, const std::string& dir, const std::string& program) {
  xvfb::Server display;
  if (!display.Start(1920, 1080)) {
    std::fprintf(stderr, "kq_bench_game: no virtual X display (Xvfb: scripts/setup installs it)\n");
    return;
  }
  cpu_set_t mine;
  std::vector<int> cores;
  if (sched_getaffinity(0, sizeof mine, &mine) == 0)
    for (int c = 0; c < CPU_SETSIZE && cores.size() < 2; c++)
      if (CPU_ISSET(c, &mine)) cores.push_back(c);
  if (cores.size() == 2) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cores[1], &one);
    sched_setaffinity(display.pid, sizeof one, &one);
  }
  const std::string bare = std::string(KQ_BIN_DIR) + "/kq_bench_walk_bare";
  std::vector<double> game, reference;
  for (int i = 0; i < runs; i++) {
    for (int side = 0; side < 2; side++) {
      RunExtras extras;
      extras.env = {"SDL_AUDIODRIVER=dummy"};
      if (side == 1) extras.env.push_back("SDL_VIDEODRIVER=x11");
      extras.core = cores.empty() ? -1 : cores[0];
      double cpu = 0, ms = 0;
      long rss = 0;
      extras.cpuSeconds = &cpu;
      const bool ok = side == 0
                          ? RunProgramOnce(program, dir + "/display", {"-frames", "1"}, &ms, &rss,
                                           display.name, "", extras)
                          : RunProgramOnce(bare, dir + "/display", {"-size", "1920", "1080", "-fullscreen"},
                                           &ms, &rss, display.name, "", extras);
      if (!ok) {
        std::fprintf(stderr, "kq_bench_game: %s under the display failed\n",
                     side == 0 ? "pelmora" : "the bare program");
        return;
      }
      (side == 0 ? game : reference).push_back(1000.0 * cpu);
    }
  }
  Print("display_first_frame_cpu_median", Median(game), "ms");
  Print("display_bare_first_frame_cpu_median", Median(reference), "ms");
  Print("display_first_frame_cpu_ratio", Median(game) / Median(reference), "x");
}

// This host's memory copy alone: a buffer of the 1,920 x 1,080 back buffer's size into another, both
// written before, 20 times a round; the median of `rounds` rounds, on the calling thread's core.
void BenchCopy(int rounds) {
  HostCopy copy;
  std::vector<double> copyMs;
  for (int round = 0; round < rounds; round++) {
    copyMs.push_back(copy.Ms());
  }
  Print("host_copy_median", Median(copyMs), "ms");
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
  if (only.empty() || only == "played") BenchPlayedLevel(dir);
  if (only.empty() || only == "replay") {
    BenchReplay(true);
    BenchReplay(false);
  }
  // Each round runs the program for about 70 seconds: three rounds unless fewer runs are asked.
  const std::string windowProgram = argc > 3 ? argv[3] : std::string(KQ_BIN_DIR) + "/pelmora";
  if (only == "window") {
    BenchDisplayStartup(runs, dir, windowProgram);
    BenchWindowLevelFrame(std::min(runs, 3), dir, windowProgram);
  }
  if (only == "display") BenchDisplayStartup(runs, dir, windowProgram);
  if (only == "copy") BenchCopy(runs);
  if (only == "window_frame") BenchWindowLevelFrame(runs, dir, windowProgram);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
