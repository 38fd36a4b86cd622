// What the runner's two settings of the C library's allocator (its memory manager sets them at
// start-up: no fast bins, M_MXFAST 0; every block of 1 MiB or more mapped on its own, M_MMAP_THRESHOLD)
// buy the runner, each figure under the four combinations of them, printed one a line as
// "name_<settings> value unit" (scripts/performance turns them into docs/performance.md):
//   - startup: the puzzle game (pelmora -frames 1, a first start) and the walk game (kq_walk_game
//     -frames 1) from spawn to exit: wall and CPU time (medians) and peak RSS (the largest), the four
//     settings in turn in each round;
//   - frame: level 98's whole frame in process (kq_bench_game's own figure, one raster thread): the
//     median over the rounds of its median, wall and CPU;
//   - json: json_decode of a 5 MB document read the plain way and of one json-c reads for it
//     (kq_bench_ds's figures, CPU time), the median over the rounds;
//   - played: the peak RSS of level 100 played in the program under a virtual X display (kq_bench_game's
//     own figure), the four settings at once (the level plays at its own pace for two and a half
//     minutes).
// Every program runs with kq_bench_mallopt preloaded, which applies the settings named and ignores the
// program's own calls. <settings> is "both" (the runner's), "fastbins_off", "mmap_1mib" or "defaults".
//
//   kq_bench_alloc [runs, default 15] [startup|frame|json|played: that part alone]
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Settings {
  const char* name;  // in the figures' names
  const char* spec;  // KQ_BENCH_MALLOPT
};
const Settings kSettings[] = {
    {"both", "fastbins-off,mmap-1mib"},
    {"fastbins_off", "fastbins-off"},
    {"mmap_1mib", "mmap-1mib"},
    {"defaults", "defaults"},
};

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void Print(const std::string& name, double value, const char* unit) {
  std::printf("%s %.3f %s\n", name.c_str(), value, unit);
  std::fflush(stdout);
}

struct Run {
  double wallMs = 0, cpuMs = 0;
  long rssKib = 0, minorFaults = 0;
  std::string output;  // its standard output
};

// One run of a program under the settings, from spawn to exit; false when it failed.
bool RunProgram(const std::vector<std::string>& args, const Settings& settings, const std::string& saveArea,
                Run* run) {
  std::vector<std::string> env;
  for (char** e = environ; *e; e++) {
    std::string entry = *e;
    if (entry.rfind("XDG_DATA_HOME=", 0) != 0 && entry.rfind("LD_PRELOAD=", 0) != 0 &&
        entry.rfind("KQ_BENCH_MALLOPT=", 0) != 0 && entry.rfind("DISPLAY=", 0) != 0 &&
        entry.rfind("WAYLAND_DISPLAY=", 0) != 0)
      env.push_back(entry);
  }
  env.push_back("LD_PRELOAD=" + std::string(KQ_BIN_DIR) + "/kq_bench_mallopt.so");
  env.push_back(std::string("KQ_BENCH_MALLOPT=") + settings.spec);
  if (!saveArea.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(saveArea, ec);
    std::filesystem::create_directories(saveArea, ec);
    env.push_back("XDG_DATA_HOME=" + saveArea);
  }
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> words = args;
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  Clock::time_point t0 = Clock::now();
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    return false;
  }
  char buffer[4096];
  for (;;) {
    ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n > 0)
      run->output.append(buffer, size_t(n));
    else if (n == 0 || errno != EINTR)
      break;
  }
  close(out[0]);
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return false;
  run->wallMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  run->cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
               (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  run->rssKib = usage.ru_maxrss;
  run->minorFaults = usage.ru_minflt;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A "name value unit" figure of a benchmark's output; -1 when it is not there.
double Figure(const std::string& output, const std::string& name) {
  size_t at = 0;
  while ((at = output.find(name + " ", at)) != std::string::npos) {
    if (at == 0 || output[at - 1] == '\n') return std::atof(output.c_str() + at + name.size() + 1);
    at += name.size();
  }
  return -1;
}

void BenchStartup(int runs, const std::string& dir) {
  struct Program {
    const char* name;
    std::vector<std::string> args;
  } programs[] = {
      {"pelmora", {std::string(KQ_BIN_DIR) + "/pelmora", "-frames", "1"}},
      {"walk", {std::string(KQ_BIN_DIR) + "/kq_walk_game", "-frames", "1"}},
  };
  for (const Program& program : programs) {
    const size_t n = std::size(kSettings);
    std::vector<std::vector<double>> wall(n), cpu(n), faults(n);
    std::vector<long> rss(std::size(kSettings), 0);
    for (int round = 0; round < runs; round++) {
      for (size_t s = 0; s < std::size(kSettings); s++) {
        Run run;
        if (!RunProgram(program.args, kSettings[s], dir + "/save", &run)) {
          std::fprintf(stderr, "kq_bench_alloc: %s failed\n", program.args[0].c_str());
          return;
        }
        wall[s].push_back(run.wallMs);
        cpu[s].push_back(run.cpuMs);
        faults[s].push_back(double(run.minorFaults));
        rss[s] = std::max(rss[s], run.rssKib);
      }
    }
    for (size_t s = 0; s < std::size(kSettings); s++) {
      const std::string prefix = std::string(program.name) + "_";
      const std::string suffix = std::string("_") + kSettings[s].name;
      Print(prefix + "first_frame_median" + suffix, Median(wall[s]), "ms");
      Print(prefix + "first_frame_cpu_median" + suffix, Median(cpu[s]), "ms");
      Print(prefix + "page_faults_median" + suffix, Median(faults[s]), "faults");
      Print(prefix + "peak_rss" + suffix, double(rss[s]) / 1024.0, "MiB");
    }
  }
}

// kq_bench_game's part `part` under each of the settings in turn (or all four at once when
// `together`: a played level's memory does not depend on the core it shares), `rounds` times; the
// medians of the figures named.
void BenchGamePart(const char* part, int rounds, const std::vector<std::string>& figures,
                   bool together = false) {
  const std::string program = std::string(KQ_BIN_DIR) + "/kq_bench_game";
  std::vector<std::vector<std::vector<double>>> values(std::size(kSettings),
                                                       std::vector<std::vector<double>>(figures.size()));
  for (int round = 0; round < rounds; round++) {
    std::vector<Run> runs(std::size(kSettings));
    std::vector<char> ok(std::size(kSettings), 0);
    auto one = [&](size_t s) { ok[s] = RunProgram({program, "1", part}, kSettings[s], "", &runs[s]); };
    if (together) {
      std::vector<std::thread> threads;
      for (size_t s = 0; s < std::size(kSettings); s++) threads.emplace_back(one, s);
      for (std::thread& t : threads) t.join();
    } else {
      for (size_t s = 0; s < std::size(kSettings); s++) one(s);
    }
    for (size_t s = 0; s < std::size(kSettings); s++) {
      if (!ok[s]) {
        std::fprintf(stderr, "kq_bench_alloc: kq_bench_game %s failed\n", part);
        return;
      }
      for (size_t f = 0; f < figures.size(); f++) {
        double v = Figure(runs[s].output, figures[f]);
        if (v < 0) {
          std::fprintf(stderr, "kq_bench_alloc: kq_bench_game %s gave no %s\n", part, figures[f].c_str());
          return;
        }
        values[s][f].push_back(v);
      }
    }
  }
  for (size_t s = 0; s < std::size(kSettings); s++)
    for (size_t f = 0; f < figures.size(); f++)
      Print(figures[f] + "_" + kSettings[s].name, Median(values[s][f]), "");
}

// A benchmark's CPU time in its CSV output (the fourth column of the row named); -1 when it is not there.
double CsvCpuTime(const std::string& output, const std::string& row) {
  size_t at = output.find("\"" + row + "\",");
  if (at == std::string::npos) return -1;
  const char* p = output.c_str() + at;
  for (int commas = 0; commas < 3; p++)
    if (*p == ',')
      commas++;
    else if (*p == '\n' || *p == 0)
      return -1;
  return std::atof(p);
}

// json_decode of the 5 MB records read the plain way and of the same with a comment, which json-c
// reads for it (its tree converted, then freed): kq_bench_ds's json_decode alone, CPU time.
void BenchJson(int rounds) {
  const std::string program = std::string(KQ_BIN_DIR) + "/kq_bench_ds";
  const struct {
    const char* row;
    const char* name;
  } rows[] = {{"BM_JsonDecodeAlone/doc:0/quarters:4", "json_decode_plain_5mb"},
              {"BM_JsonDecodeAlone/doc:3/quarters:4", "json_decode_through_json_c_5mb"}};
  std::vector<std::vector<std::vector<double>>> values(std::size(kSettings),
                                                       std::vector<std::vector<double>>(2));
  for (int round = 0; round < rounds; round++) {
    for (size_t s = 0; s < std::size(kSettings); s++) {
      Run run;
      const std::vector<std::string> args = {
          program, "--benchmark_filter=JsonDecodeAlone/doc:(0|3)/quarters:4$", "--benchmark_format=csv"};
      if (!RunProgram(args, kSettings[s], "", &run)) {
        std::fprintf(stderr, "kq_bench_alloc: kq_bench_ds failed\n");
        return;
      }
      for (size_t r = 0; r < 2; r++) {
        double v = CsvCpuTime(run.output, rows[r].row);
        if (v < 0) {
          std::fprintf(stderr, "kq_bench_alloc: kq_bench_ds gave no %s\n", rows[r].row);
          return;
        }
        values[s][r].push_back(v);
      }
    }
  }
  for (size_t s = 0; s < std::size(kSettings); s++)
    for (size_t r = 0; r < 2; r++)
      Print(std::string(rows[r].name) + "_" + kSettings[s].name, Median(values[s][r]), "ms");
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  const std::string only = argc > 2 ? argv[2] : "";
  char folder[] = "/tmp/kq_bench_alloc_XXXXXX";
  if (!mkdtemp(folder)) return 1;
  if (only.empty() || only == "startup") BenchStartup(runs, folder);
  // A frame's figures are medians of many frames already: fewer rounds than start-ups.
  if (only.empty() || only == "frame")
    BenchGamePart("frame", std::max(3, runs / 3), {"level_frame_median", "level_frame_cpu_median"});
  if (only.empty() || only == "json") BenchJson(std::max(3, runs / 3));
  if (only.empty() || only == "played") BenchGamePart("played", 1, {"played_level_peak_rss"}, true);
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return 0;
}
