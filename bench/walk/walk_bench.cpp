// The walk game's figures, printed one a line as "name value unit" (scripts/performance turns them
// into docs/performance.md):
//   - exec to the first presented frame and peak RSS: the program kq_walk_game run with -frames 1,
//     from the spawn to its exit (so shut-down is included), whole-process figures of the child, with
//     sound and, for reference, with -noaudio and with no frame at all (-frames 0); beside it, run
//     alternately with it, the bare SDL2 program doing the same (kq_bench_walk_bare), and the ratio;
//     the same for the puzzle game's program when it is built;
//   - one whole frame (frame step, draw, present to memory) of the walk room scaled up to 2,000
//     instances, in process on one core (the software device draws on the calling thread alone),
//     with the instances spread over a larger room and with all of them inside the view;
//   - the audio mixer's share of a core: the mixer's time over the seconds of sound it wrote while
//     the game played its route (the music and the clicks), the frames pacing the output.
//
//   kq_bench_walk [runs, default 15]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/d3d9/band_pool.h"
#include "tests/e2e/walk_game.h"
#include "tests/e2e/walk_session.h"
#include "tools/gamedata_builder/description_json.h"
#include "tools/gamedata_builder/gamedata_builder.h"
#include "tools/gamedata_builder/manifest.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void Print(const char* name, double value, const char* unit) {
  std::printf("%s %.3f %s\n", name, value, unit);
}

struct RunFigures {
  std::vector<double> wall, cpu;  // milliseconds
  long rssKib = 0;
  bool ok = true;
};

// One run of a program: wall and CPU (user + system) milliseconds from its spawn to its exit, and
// its peak RSS.
bool RunProgramOnce(const std::vector<std::string>& args, const std::string& saveArea, RunFigures* figures) {
  std::vector<std::string> env;
  for (char** e = environ; *e; e++)
    if (std::string(*e).rfind("XDG_DATA_HOME=", 0) != 0) env.push_back(*e);
  env.push_back("XDG_DATA_HOME=" + saveArea);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> words = args;
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  Clock::time_point t0 = Clock::now();
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return figures->ok = false;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return figures->ok = false;
  figures->wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  figures->cpu.push_back((usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3);
  figures->rssKib = std::max(figures->rssKib, long(usage.ru_maxrss));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) figures->ok = false;
  return figures->ok;
}

void PrintRun(const std::string& name, const std::string& suffix, const RunFigures& f) {
  Print((name + "_median" + suffix).c_str(), Median(f.wall), "ms");
  Print((name + "_max" + suffix).c_str(), *std::max_element(f.wall.begin(), f.wall.end()), "ms");
  Print((name + "_cpu_median" + suffix).c_str(), Median(f.cpu), "ms");
}

// The program to its first frame (or with -frames 0 to the end of its start-up), and for the first
// frame the bare SDL2 program doing the same, run alternately so that both see the same machine.
void BenchStartup(int runs, const std::string& saveArea, bool audio, const char* frameCount = "1") {
  const std::string program = std::string(KQ_BIN_DIR) + "/kq_walk_game";
  const std::string bare = std::string(KQ_BIN_DIR) + "/kq_bench_walk_bare";
  const bool first = frameCount[0] != '0';
  std::vector<std::string> args = {program, "-frames", frameCount}, bareArgs = {bare};
  if (!audio) args.push_back("-noaudio"), bareArgs.push_back("-noaudio");
  RunFigures runner, reference;
  for (int i = 0; i < runs; i++) {
    if (!RunProgramOnce(args, saveArea, &runner)) {
      std::fprintf(stderr, "kq_bench_walk: %s -frames %s failed\n", program.c_str(), frameCount);
      return;
    }
    if (first && !RunProgramOnce(bareArgs, saveArea, &reference)) {
      std::fprintf(stderr, "kq_bench_walk: %s failed\n", bare.c_str());
      return;
    }
  }
  const std::string suffix = audio ? "" : "_noaudio";
  PrintRun(first ? "exec_to_first_frame" : "exec_to_exit_without_frame", suffix, runner);
  Print(("peak_rss" + std::string(first ? "" : "_without_frame") + suffix).c_str(),
        double(runner.rssKib) / 1024.0, "MiB");
  if (!first) return;
  PrintRun("bare_sdl_first_frame", suffix, reference);
  Print(("bare_sdl_peak_rss" + suffix).c_str(), double(reference.rssKib) / 1024.0, "MiB");
  Print(("startup_ratio_to_bare_sdl" + suffix).c_str(), Median(runner.wall) / Median(reference.wall), "x");
  Print(("startup_cpu_ratio_to_bare_sdl" + suffix).c_str(), Median(runner.cpu) / Median(reference.cpu), "x");
}

// The puzzle game's program to its first presented frame, when it is built beside this benchmark.
void BenchGameProgram(int runs, const std::string& saveArea, bool audio) {
  const std::string program = std::string(KQ_BIN_DIR) + "/pelmora";
  if (!std::filesystem::exists(program)) return;
  std::vector<std::string> args = {program, "-frames", "1"};
  if (!audio) args.push_back("-noaudio");
  RunFigures f;
  for (int i = 0; i < runs; i++)
    if (!RunProgramOnce(args, saveArea, &f)) {
      std::fprintf(stderr, "kq_bench_walk: %s -frames 1 failed\n", program.c_str());
      return;
    }
  const std::string suffix = audio ? "" : "_noaudio";
  PrintRun("game_exec_to_first_frame", suffix, f);
  Print(("game_peak_rss" + suffix).c_str(), double(f.rssKib) / 1024.0, "MiB");
}

// The walk game's description with its room scaled up to `total` instances: spread over a larger
// room (inView false) or all inside the window's part of the room.
bool ScaledGame(int total, bool inView, std::vector<uint8_t>* bytes, std::string* error) {
  std::vector<uint8_t> text;
  const std::string dir = KQ_WALK_DIR;
  if (!WalkSession_ReadFile(dir + "/walk_game.json", &text))
    return *error = "cannot read walk_game.json", false;
  GameDescription game;
  std::string manifestPath;
  if (!GameDescription_FromJson(std::string(text.begin(), text.end()), dir, &game, &manifestPath, error))
    return false;
  std::vector<std::string> manifest;
  if (!Manifest_ReadFile(KQ_WALK_MANIFEST, &manifest, error)) return false;
  RoomDescription& room = game.rooms[0];
  const int columns = 60, rows = 40;
  if (!inView) room.width = columns * kWalkCell, room.height = rows * kWalkCell;
  int32_t id = 200001;
  std::srand(11);
  for (int i = 0; int(room.instances.size()) < total; i++) {
    InstanceDescription inst;
    inst.object = i % 2 ? "oHeap" : "oWall";
    if (inView) {
      inst.x = std::rand() % (kWalkWindowWidth - kWalkCell);
      inst.y = std::rand() % (kWalkWindowHeight - kWalkCell);
    } else {
      int cell = 20 * 14 + i;  // past the original room's cells, row by row
      inst.x = (cell % columns) * kWalkCell;
      inst.y = (cell / columns % rows) * kWalkCell;
    }
    inst.id = id++;
    room.instances.push_back(inst);
  }
  return GameDataBuilder_Build(game, manifest, bytes, error);
}

void BenchFrame(int total, bool inView) {
  WalkSessionOptions options;
  options.audio = false;
  options.pinnedClock = true;
  std::string error;
  if (!ScaledGame(total, inView, &options.data, &error)) {
    std::fprintf(stderr, "kq_bench_walk: %s\n", error.c_str());
    return;
  }
  WalkSession session;
  if (!session.Start(options, &error)) {
    std::fprintf(stderr, "kq_bench_walk: %s\n", error.c_str());
    return;
  }
  int savedThreads = d3d9::SetRasterThreads(1);
  for (int i = 0; i < 30; i++) session.Frame();  // past the fade
  std::vector<double> ms;
  for (int round = 0; round < 15; round++) {
    const int frames = 40;
    Clock::time_point t0 = Clock::now();
    for (int i = 0; i < frames; i++) session.Frame();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / frames);
  }
  d3d9::SetRasterThreads(savedThreads);
  session.End();
  std::string name = std::string("frame_") + std::to_string(total) + (inView ? "_in_view" : "_spread");
  Print((name + "_median").c_str(), Median(ms), "ms");
  Print((name + "_max_round").c_str(), *std::max_element(ms.begin(), ms.end()), "ms");
}

void BenchMixer(const std::string& dir) {
  WalkSessionOptions options;
  std::string error;
  if (!WalkSession_ReadFile(std::string(KQ_WALK_DIR) + "/walk.win", &options.data)) {
    std::fprintf(stderr, "kq_bench_walk: cannot read walk.win\n");
    return;
  }
  options.playback = std::string(KQ_WALK_DIR) + "/walk_route.rec";
  options.wav = std::string(dir) + "/walk.wav";
  WalkSession session;
  if (!session.Start(options, &error)) {
    std::fprintf(stderr, "kq_bench_walk: %s\n", error.c_str());
    return;
  }
  const int frames = 900;  // 30 seconds of sound: the route, then the music alone
  for (int i = 0; i < frames; i++) session.Frame();
  double mixed = session.MixSeconds(), played = frames / 30.0;
  session.End();
  Print("mixer_share_of_core", 100.0 * mixed / played, "%");
  Print("mixer_per_frame", 1000.0 * mixed / frames, "ms");
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  // Every run, in process or not, keeps its INI file in a scratch save area of its own.
  char folder[] = "/tmp/kq_bench_walk_XXXXXX";
  if (!mkdtemp(folder)) return 1;
  const std::string dir = folder;
  setenv("XDG_DATA_HOME", dir.c_str(), 1);
  BenchStartup(runs, dir, true);
  BenchStartup(runs, dir, false);      // the same without sound (-noaudio), to show what opening it costs
  BenchStartup(runs, dir, true, "0");  // start-up and shut-down without a frame (-frames 0)
  BenchGameProgram(runs, dir, true);
  BenchGameProgram(runs, dir, false);
  BenchFrame(76, false);  // the walk room as the game has it, for reference
  BenchFrame(2000, false);
  BenchFrame(2000, true);
  BenchMixer(dir);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
