// Each value operation runs beside a plain C++ baseline doing the same work:
//   ValueAdd on reals          vs  double addition
//   ValueAdd on strings        vs  std::string concatenation
//   ValueCopy + release, reals vs  copying a double
//   ValueCopy + release, strings vs copying a shared_ptr<std::string> (a counted string)
//   ValueToText of reals       vs  std::to_chars
//   s += "ab" 10^4, 10^5, 10^6 times vs the same on std::string, both warm (100,000 the first time in
//     a process of its own too, both fresh)
//   a[i] = i over 10^4, 10^5, 10^6 elements upward vs the same downward (each row allocated once), warm
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/memory_manager.h"
#include "core/ref_array.h"
#include "core/ref_string.h"
#include "core/value.h"

extern char** environ;

namespace {

// The thread's CPU time in milliseconds (user and system: page faults count): the machine is shared,
// and waiting for a core is not the work's time.
double CpuMs() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

long MinorFaults() {
  rusage u;
  getrusage(RUSAGE_THREAD, &u);
  return u.ru_minflt;
}

// One timed build or fill: CPU milliseconds and the page faults taken.
struct Sample {
  double ms;
  double faults;
};

template <typename Work>
Sample Timed(Work work) {
  long f0 = MinorFaults();
  double t0 = CpuMs();
  work();
  return Sample{CpuMs() - t0, double(MinorFaults() - f0)};
}

// s += "ab" n times on a script value and on std::string.
Sample BuildValue(int n) {
  RValue s, ab;
  ValueSetUndefined(&s);
  ValueSetUndefined(&ab);
  ValueSetString(&s, "");
  ValueSetString(&ab, "ab");
  Sample t = Timed([&] {
    for (int i = 0; i < n; i++) ValueAddAssign(&s, &ab);
    benchmark::DoNotOptimize(s.str->text);
  });
  ValueRelease(&s);
  ValueRelease(&ab);
  return t;
}

Sample BuildStd(int n) {
  std::string s, ab = "ab";
  benchmark::DoNotOptimize(ab.data());
  return Timed([&] {
    for (int i = 0; i < n; i++) s += ab;
    benchmark::DoNotOptimize(s.data());
  });
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The rows below but the first-in-process one compare both sides warm: from the first of them on, the
// C library keeps the memory a round frees (no trimming of its heap's top, no block mapped on its own
// below 32 MiB), and each row has one round of both sides before its measured ones, so neither side
// finds new memory (page faults) in a measured round. Under the runner's own settings each side would
// pay for the pages its round maps afresh, and on a busy host a page fault costs tens of microseconds.
void KeepMemoryWarm() {
  static bool kept = [] {
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    return true;
  }();
  (void)kept;
}

// The first string building of a process, both sides fresh: this program runs itself again for each
// (KQ_BENCH_VALUES_FIRST=value or std), and that process builds its 100,000 appends before anything
// else and prints "<ms> <faults>" (the memory manager's pools and the C library's heap as a game
// finds them, under the runner's settings).
bool FirstBuildInNewProcess(const char* side, Sample* sample) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return false;
  std::string variable = std::string("KQ_BENCH_VALUES_FIRST=") + side;
  std::vector<char*> env;
  for (char** e = environ; *e; e++)
    if (strncmp(*e, "KQ_BENCH_VALUES_FIRST=", 22) != 0) env.push_back(*e);
  env.push_back(variable.data());
  env.push_back(nullptr);
  char self[] = "/proc/self/exe";
  char* argv[] = {self, nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, self, &actions, nullptr, argv, env.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  char text[128] = {0};
  size_t got = 0;
  while (rc == 0 && got + 1 < sizeof text) {
    ssize_t n = read(out[0], text + got, sizeof text - 1 - got);
    if (n > 0)
      got += size_t(n);
    else if (n == 0 || errno != EINTR)
      break;
  }
  close(out[0]);
  int status = 0;
  if (rc != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return false;
  return sscanf(text, "%lf %lf", &sample->ms, &sample->faults) == 2;
}

// Five rounds, a new process for each side in turn; medians.
void BM_StringBuild_FirstInProcess(benchmark::State& state) {
  std::vector<double> value, plain, valueFaults, plainFaults;
  for (auto _ : state) {
    Sample v{}, p{};
    if (!FirstBuildInNewProcess("value", &v) || !FirstBuildInNewProcess("std", &p)) {
      state.SkipWithError("the build in a new process failed");
      return;
    }
    value.push_back(v.ms);
    valueFaults.push_back(v.faults);
    plain.push_back(p.ms);
    plainFaults.push_back(p.faults);
  }
  state.counters["value_ms"] = Median(value);
  state.counters["std_string_ms"] = Median(plain);
  state.counters["value_faults"] = Median(valueFaults);
  state.counters["std_faults"] = Median(plainFaults);
  state.counters["ratio"] = Median(value) / Median(plain);
}
BENCHMARK(BM_StringBuild_FirstInProcess)->Iterations(5)->Unit(benchmark::kMillisecond);

// The same at 10,000, 100,000 and 1,000,000 appends, warm, both ways alternately, medians of each;
// the cost of one append on each side shows whether it stays flat as the text grows.
void BM_StringBuild(benchmark::State& state) {
  int n = int(state.range(0));
  KeepMemoryWarm();
  BuildValue(n);
  BuildStd(n);
  std::vector<double> value, plain, valueFaults, plainFaults;
  for (auto _ : state) {
    Sample v = BuildValue(n), p = BuildStd(n);
    value.push_back(v.ms);
    valueFaults.push_back(v.faults);
    plain.push_back(p.ms);
    plainFaults.push_back(p.faults);
  }
  double a = Median(value), b = Median(plain);
  state.counters["value_ms"] = a;
  state.counters["std_string_ms"] = b;
  state.counters["value_ns_per_append"] = a * 1e6 / n;
  state.counters["std_ns_per_append"] = b * 1e6 / n;
  state.counters["value_faults"] = Median(valueFaults);
  state.counters["std_faults"] = Median(plainFaults);
  state.counters["ratio"] = a / b;
}
BENCHMARK(BM_StringBuild)->Arg(10000)->Iterations(101)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StringBuild)->Arg(100000)->Iterations(21)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StringBuild)->Arg(1000000)->Iterations(9)->Unit(benchmark::kMillisecond);

// An array filled element by element through the indexed store every script store goes through
// (a[i] = i), upward from 0 or downward from the last index, then released.
Sample FillArray(int n, bool upward) {
  RValue a, item;
  ValueSetUndefined(&a);
  Sample t = Timed([&] {
    for (int k = 0; k < n; k++) {
      int i = upward ? k : n - 1 - k;
      ValueMakeReal(&item, i);
      ValueAssign(&a, &item, i);
    }
    benchmark::DoNotOptimize(a.arr);
  });
  ValueRelease(&a);
  return t;
}

// Upward against downward, warm, alternately, medians: downward allocates each row once, so the two
// stay close only when growth is linear; the cost of one store at each size shows the same.
// Indices run past one row (32,000 elements) at 100,000 and 1,000,000, as a script's a[i] does.
void BM_ArrayFill(benchmark::State& state) {
  int n = int(state.range(0));
  KeepMemoryWarm();
  FillArray(n, true);
  FillArray(n, false);
  std::vector<double> up, down, upFaults, downFaults;
  for (auto _ : state) {
    Sample u = FillArray(n, true), d = FillArray(n, false);
    up.push_back(u.ms);
    upFaults.push_back(u.faults);
    down.push_back(d.ms);
    downFaults.push_back(d.faults);
  }
  double a = Median(up), b = Median(down);
  state.counters["upward_ms"] = a;
  state.counters["downward_ms"] = b;
  state.counters["upward_ns_per_store"] = a * 1e6 / n;
  state.counters["upward_faults"] = Median(upFaults);
  state.counters["downward_faults"] = Median(downFaults);
  state.counters["ratio"] = a / b;
}
BENCHMARK(BM_ArrayFill)->Arg(10000)->Iterations(51)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArrayFill)->Arg(100000)->Iterations(11)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArrayFill)->Arg(1000000)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_ValueAdd_Real(benchmark::State& state) {
  RValue acc, step, out;
  ValueMakeReal(&acc, 0.0);
  ValueMakeReal(&step, 1.25);
  ValueSetUndefined(&out);
  for (auto _ : state) {
    ValueAdd(&out, &acc, &step);
    acc = out;
    benchmark::DoNotOptimize(acc);
  }
}
BENCHMARK(BM_ValueAdd_Real);

void BM_Baseline_DoubleAdd(benchmark::State& state) {
  double acc = 0.0, step = 1.25;
  for (auto _ : state) {
    benchmark::DoNotOptimize(step);
    acc = acc + step;
    benchmark::DoNotOptimize(acc);
  }
}
BENCHMARK(BM_Baseline_DoubleAdd);

void BM_ValueAdd_String(benchmark::State& state) {
  RValue left, right, out;
  ValueSetUndefined(&left);
  ValueSetUndefined(&right);
  ValueSetUndefined(&out);
  ValueSetString(&left, "the quick brown fox ");
  ValueSetString(&right, "jumps over");
  for (auto _ : state) {
    ValueAdd(&out, &left, &right);
    benchmark::DoNotOptimize(out.str);
  }
  ValueRelease(&left);
  ValueRelease(&right);
  ValueRelease(&out);
}
BENCHMARK(BM_ValueAdd_String);

void BM_Baseline_StringAppend(benchmark::State& state) {
  std::string left = "the quick brown fox ", right = "jumps over";
  for (auto _ : state) {
    std::string out = left;
    out += right;
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_Baseline_StringAppend);

void BM_ValueCopyFree_Real(benchmark::State& state) {
  RValue src, dest;
  ValueMakeReal(&src, 3.5);
  for (auto _ : state) {
    ValueCopy(&dest, &src);
    benchmark::DoNotOptimize(dest);
    ValueRelease(&dest);
  }
}
BENCHMARK(BM_ValueCopyFree_Real);

void BM_Baseline_DoubleCopy(benchmark::State& state) {
  double src = 3.5, dest;
  for (auto _ : state) {
    benchmark::DoNotOptimize(src);
    dest = src;
    benchmark::DoNotOptimize(dest);
  }
}
BENCHMARK(BM_Baseline_DoubleCopy);

void BM_ValueCopyFree_String(benchmark::State& state) {
  RValue src, dest;
  ValueSetUndefined(&src);
  ValueSetString(&src, "a shared string payload");
  for (auto _ : state) {
    ValueCopy(&dest, &src);
    benchmark::DoNotOptimize(dest.str);
    ValueRelease(&dest);
  }
  ValueRelease(&src);
}
BENCHMARK(BM_ValueCopyFree_String);

void BM_Baseline_SharedStringCopy(benchmark::State& state) {
  auto src = std::make_shared<std::string>("a shared string payload");
  for (auto _ : state) {
    std::shared_ptr<std::string> dest = src;
    benchmark::DoNotOptimize(dest.get());
  }
}
BENCHMARK(BM_Baseline_SharedStringCopy);

void BM_Baseline_StdStringCopy(benchmark::State& state) {
  std::string src = "a shared string payload";
  for (auto _ : state) {
    std::string dest = src;
    benchmark::DoNotOptimize(dest.data());
  }
}
BENCHMARK(BM_Baseline_StdStringCopy);

const double kReals[] = {3.0, 0.5, -2.25, 123456.789, 1e-3, 42.0, -7.125, 99999.99};

void BM_ValueToText_Real(benchmark::State& state) {
  int32_t cap = 256;
  char* start = (char*)KQ_ALLOC_CLEAR((size_t)cap);
  RValue v;
  size_t k = 0;
  for (auto _ : state) {
    ValueMakeReal(&v, kReals[k++ & 7]);
    char* wp = start;
    *wp = 0;
    ValueToText(&wp, &start, &cap, &v);
    benchmark::DoNotOptimize(start);
  }
  KQ_FREE(start);
}
BENCHMARK(BM_ValueToText_Real);

// The same text rule written directly with std::to_chars: integer form when integral, else 2 decimals.
void BM_Baseline_ToChars(benchmark::State& state) {
  char buf[512];
  size_t k = 0;
  for (auto _ : state) {
    double d = kReals[k++ & 7];
    char* end = (double)(long long)d == d
                    ? std::to_chars(buf, buf + sizeof buf, (long long)d).ptr
                    : std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, 2).ptr;
    *end = 0;
    benchmark::DoNotOptimize(buf);
  }
}
BENCHMARK(BM_Baseline_ToChars);

}  // namespace

int main(int argc, char** argv) {
  // A process of FirstBuildInNewProcess: the one build, before anything else.
  if (const char* side = getenv("KQ_BENCH_VALUES_FIRST")) {
    Sample s = strcmp(side, "std") == 0 ? BuildStd(100000) : BuildValue(100000);
    printf("%.4f %.0f\n", s.ms, s.faults);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
