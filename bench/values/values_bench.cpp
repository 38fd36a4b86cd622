// Each value operation runs beside a plain C++ baseline doing the same work:
//   ValueAdd on reals          vs  double addition
//   ValueAdd on strings        vs  std::string concatenation
//   ValueCopy + release, reals vs  copying a double
//   ValueCopy + release, strings vs copying a shared_ptr<std::string> (a counted string)
//   ValueToText of reals       vs  std::to_chars
//   s += "ab" 10^4, 10^5, 10^6 times vs the same on std::string (100,000 the first time in the process too)
//   a[i] = i over 10^4, 10^5, 10^6 elements upward vs the same downward (each row allocated once)
#include <benchmark/benchmark.h>
#include <algorithm>
#include <charconv>
#include <ctime>
#include <cstring>
#include <vector>
#include <memory>
#include <string>
#include "core/memory_manager.h"
#include "core/ref_array.h"
#include "core/ref_string.h"
#include "core/value.h"

namespace {

// The thread's CPU time in milliseconds (user and system: page faults count): the machine is shared,
// and waiting for a core is not the work's time.
double CpuMs() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// s += "ab" n times on a script value and on std::string, in milliseconds each.
double BuildValue(int n) {
  RValue s, ab;
  ValueSetUndefined(&s);
  ValueSetUndefined(&ab);
  ValueSetString(&s, "");
  ValueSetString(&ab, "ab");
  double t0 = CpuMs();
  for (int i = 0; i < n; i++) ValueAddAssign(&s, &ab);
  benchmark::DoNotOptimize(s.str->text);
  double ms = CpuMs() - t0;
  ValueRelease(&s);
  ValueRelease(&ab);
  return ms;
}

double BuildStd(int n) {
  std::string s, ab = "ab";
  benchmark::DoNotOptimize(ab.data());
  double t0 = CpuMs();
  for (int i = 0; i < n; i++) s += ab;
  benchmark::DoNotOptimize(s.data());
  return CpuMs() - t0;
}

// Registered first, so its one iteration is the first string building of the process (the memory
// manager's pools and the C library's heap as a game finds them).
void BM_StringBuild_FirstInProcess(benchmark::State& state) {
  double value = 0, plain = 0;
  for (auto _ : state) {
    value = BuildValue(100000);
    plain = BuildStd(100000);
  }
  state.counters["value_ms"] = value;
  state.counters["std_string_ms"] = plain;
  state.counters["ratio"] = value / plain;
}
BENCHMARK(BM_StringBuild_FirstInProcess)->Iterations(1)->Unit(benchmark::kMillisecond);

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The same at 10,000, 100,000 and 1,000,000 appends, both ways alternately, medians of each; the
// cost of one append on each side shows whether it stays flat as the text grows.
void BM_StringBuild(benchmark::State& state) {
  int n = int(state.range(0));
  std::vector<double> value, plain;
  for (auto _ : state) {
    value.push_back(BuildValue(n));
    plain.push_back(BuildStd(n));
  }
  double a = Median(value), b = Median(plain);
  state.counters["value_ms"] = a;
  state.counters["std_string_ms"] = b;
  state.counters["value_ns_per_append"] = a * 1e6 / n;
  state.counters["std_ns_per_append"] = b * 1e6 / n;
  state.counters["ratio"] = a / b;
}
BENCHMARK(BM_StringBuild)->Arg(10000)->Iterations(101)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StringBuild)->Arg(100000)->Iterations(21)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StringBuild)->Arg(1000000)->Iterations(9)->Unit(benchmark::kMillisecond);

// An array filled element by element through the indexed store every script store goes through
// (a[i] = i), upward from 0 or downward from the last index, then released; milliseconds.
double FillArray(int n, bool upward) {
  RValue a, item;
  ValueSetUndefined(&a);
  double t0 = CpuMs();
  for (int k = 0; k < n; k++) {
    int i = upward ? k : n - 1 - k;
    ValueMakeReal(&item, i);
    ValueAssign(&a, &item, i);
  }
  benchmark::DoNotOptimize(a.arr);
  double ms = CpuMs() - t0;
  ValueRelease(&a);
  return ms;
}

// Upward against downward, alternately, medians: downward allocates each row once, so the two
// stay close only when growth is linear; the cost of one store at each size shows the same.
// Indices run past one row (32,000 elements) at 100,000 and 1,000,000, as a script's a[i] does.
void BM_ArrayFill(benchmark::State& state) {
  int n = int(state.range(0));
  std::vector<double> up, down;
  for (auto _ : state) {
    up.push_back(FillArray(n, true));
    down.push_back(FillArray(n, false));
  }
  double a = Median(up), b = Median(down);
  state.counters["upward_ms"] = a;
  state.counters["downward_ms"] = b;
  state.counters["upward_ns_per_store"] = a * 1e6 / n;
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
    char* end = (double)(long long)d == d ? std::to_chars(buf, buf + sizeof buf, (long long)d).ptr
                                          : std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, 2).ptr;
    *end = 0;
    benchmark::DoNotOptimize(buf);
  }
}
BENCHMARK(BM_Baseline_ToChars);

}  // namespace

BENCHMARK_MAIN();
