// Each value operation runs beside a plain C++ baseline doing the same work:
//   ValueAdd on reals          vs  double addition
//   ValueAdd on strings        vs  std::string concatenation
//   ValueCopy + release, reals vs  copying a double
//   ValueCopy + release, strings vs copying a shared_ptr<std::string> (a counted string)
//   ValueToText of reals       vs  std::to_chars
//   s += "ab" 100,000 times    vs  the same on std::string (the first time in the process too)
#include <benchmark/benchmark.h>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <vector>
#include <memory>
#include <string>
#include "core/memory_manager.h"
#include "core/ref_string.h"
#include "core/value.h"

namespace {

using BuildClock = std::chrono::steady_clock;

// s += "ab" 100,000 times on a script value and on std::string, in milliseconds each.
double BuildValue() {
  RValue s, ab;
  ValueSetUndefined(&s);
  ValueSetUndefined(&ab);
  ValueSetString(&s, "");
  ValueSetString(&ab, "ab");
  BuildClock::time_point t0 = BuildClock::now();
  for (int i = 0; i < 100000; i++) ValueAddAssign(&s, &ab);
  benchmark::DoNotOptimize(s.str->text);
  double ms = std::chrono::duration<double, std::milli>(BuildClock::now() - t0).count();
  ValueRelease(&s);
  ValueRelease(&ab);
  return ms;
}

double BuildStd() {
  std::string s, ab = "ab";
  benchmark::DoNotOptimize(ab.data());
  BuildClock::time_point t0 = BuildClock::now();
  for (int i = 0; i < 100000; i++) s += ab;
  benchmark::DoNotOptimize(s.data());
  return std::chrono::duration<double, std::milli>(BuildClock::now() - t0).count();
}

// Registered first, so its one iteration is the first string building of the process (the memory
// manager's pools and the C library's heap as a game finds them).
void BM_StringBuild_FirstInProcess(benchmark::State& state) {
  double value = 0, plain = 0;
  for (auto _ : state) {
    value = BuildValue();
    plain = BuildStd();
  }
  state.counters["value_ms"] = value;
  state.counters["std_string_ms"] = plain;
  state.counters["ratio"] = value / plain;
}
BENCHMARK(BM_StringBuild_FirstInProcess)->Iterations(1)->Unit(benchmark::kMillisecond);

// The same, again and again: both ways alternately, medians of each.
void BM_StringBuild_100k(benchmark::State& state) {
  std::vector<double> value, plain;
  for (auto _ : state) {
    value.push_back(BuildValue());
    plain.push_back(BuildStd());
  }
  std::sort(value.begin(), value.end());
  std::sort(plain.begin(), plain.end());
  state.counters["value_ms"] = value[value.size() / 2];
  state.counters["std_string_ms"] = plain[plain.size() / 2];
  state.counters["ratio"] = value[value.size() / 2] / plain[plain.size() / 2];
}
BENCHMARK(BM_StringBuild_100k)->Iterations(21)->Unit(benchmark::kMillisecond);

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
