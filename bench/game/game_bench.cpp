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
//   - level 100 (the longest) replayed from its committed solution: CPU time a frame, drawn and not;
//   - a whole level (100) played in the program under a virtual X display of 1,920 x 1,080 from a
//     playback file, menus included: the program's peak RSS over the whole run.
//
//   kq_bench_game [runs, default 15] [startup|frame|played|replay: that part alone, for a profiler]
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
#include <fstream>
#include <string>
#include <vector>

#include "platform/d3d9/band_pool.h"
#include "platform/window/window.h"
#include "tests/support/xvfb.h"
#include "tools/input_scenario/input_scenario.h"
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

// One run of the program with `args`: wall milliseconds and peak RSS in KiB. Each run starts from
// an empty save area (a first start) or from the save file `save` when one is given; without a
// `display` the program finds none (the in-memory window).
bool RunProgramOnce(const std::string& program, const std::string& saveArea, const std::vector<std::string>& args,
                    double* ms, long* rssKib, const std::string& display = "", const std::string& save = "") {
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
  std::string save;
  {
    std::vector<std::pair<std::string, std::string>> levels;
    for (int n = 1; n <= 99; n++) levels.push_back({"Level" + std::to_string(n), "2.000000"});
    levels.push_back({"Level100", "1.000000"});
    save = Ini({{"Levels", levels}});
  }
  // Frames as the game's own playthrough test counts them, with room to spare at each change of room.
  std::string scenario =
      "wait 260; tap Return; wait 150; tap Return; wait 60; tap Down; wait 2; tap Return; wait 2; tap Down; wait 2;"
      "tap Return; wait 90;"
      // Level 100's button (728, 156 in the 854 x 480 room) on the full-screen window.
      "mouse 1637 351; wait 2; click; wait 90;";
  for (char m : Solution(100, "one")) {
    const char* key = m == 'u' ? "W" : m == 'd' ? "S" : m == 'l' ? "A" : m == 'r' ? "D" : m == 'U' ? "Up"
                    : m == 'D' ? "Down" : m == 'L' ? "Left" : "Right";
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
  std::ofstream(recording, std::ios::binary).write(reinterpret_cast<const char*>(frames.data()), std::streamsize(frames.size()));
  const size_t frameCount = frames.size() / 3034;
  const std::string program = std::string(KQ_BIN_DIR) + "/pelmora";
  const std::string saveArea = dir + "/played";
  double ms = 0;
  long rss = 0;
  if (!RunProgramOnce(program, saveArea, {"-playback", recording, "-frames", std::to_string(frameCount)}, &ms, &rss,
                      display.name, save)) {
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
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
