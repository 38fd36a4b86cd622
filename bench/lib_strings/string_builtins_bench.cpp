// Side-by-side timings: each pair does the same work on a 100-character text, once through the
// built-ins (the call gate, the argument readers, a new string record per result) and once with
// std::string, so the ratio reads straight off one run.
#include <cstdio>
#include <string>

#include <benchmark/benchmark.h>

#include "core/function_table.h"
#include "core/value.h"
#include "lib/builtins.h"

namespace {

// 100 characters, a fifth of them two-byte, as the game's texts are mostly ASCII.
std::string Text() {
  std::string s;
  // Characters 4, 9, 14 and so on are the two-byte ones, so the 100 characters take 120 bytes and
  // a byte offset can't stand in for a character index.
  for (int i = 0; i < 100; i++) s += (i % 5 == 4) ? "\xC3\xA9" : std::string(1, char('a' + i % 26));
  return s;
}

int32_t Index(const char* name) {
  static bool registered = false;
  if (!registered) {
    RegisterMathFunctions();
    registered = true;
  }
  int32_t index = -1;
  Function_Find(name, &index);
  return index;
}

// All three slots start as undefined so that the destructor can release each one, even when a
// benchmark fills only the first. The pointers in p refer to this object's own slots, so a copy
// would still point at the source; pass it by reference.
struct Args {
  RValue v[3];
  RValue* p[3] = {&v[0], &v[1], &v[2]};
  Args() {
    for (auto& x : v) ValueSetUndefined(&x);
  }
  ~Args() {
    for (auto& x : v) ValueRelease(&x);
  }
};

void Run(benchmark::State& state, const char* name, int32_t argc, Args& args) {
  // The name is looked up before the loop, so the timing covers the call alone.
  int32_t index = Index(name);
  RValue result;
  ValueSetUndefined(&result);
  for (auto _ : state) {
    CallBuiltinByIndex(nullptr, nullptr, &result, argc, index, args.p);
    benchmark::DoNotOptimize(result);
  }
  ValueRelease(&result);
}

void BM_Builtin_String(benchmark::State& state) {
  Args a;
  ValueMakeReal(&a.v[0], 1234.5);
  Run(state, "string", 1, a);
}
void BM_Std_String(benchmark::State& state) {
  double d = 1234.5;
  for (auto _ : state) {
    char buf[32];
    snprintf(buf, sizeof buf, "%.2f", d);
    std::string s(buf);
    benchmark::DoNotOptimize(s);
  }
}

void BM_Builtin_StringLength(benchmark::State& state) {
  Args a;
  ValueSetString(&a.v[0], Text().c_str());
  Run(state, "string_length", 1, a);
}
void BM_Std_StringLength(benchmark::State& state) {
  std::string s = Text();
  for (auto _ : state) {
    size_t n = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so the 120 bytes count as
    // 100.
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;  // characters, not bytes
    benchmark::DoNotOptimize(n);
  }
}

void BM_Builtin_StringCharAt(benchmark::State& state) {
  Args a;
  ValueSetString(&a.v[0], Text().c_str());
  ValueMakeReal(&a.v[1], 90);
  Run(state, "string_char_at", 2, a);
}
void BM_Std_StringCharAt(benchmark::State& state) {
  std::string s = Text();
  for (auto _ : state) {
    size_t at = 0, chars = 0;
    // Position 90 counts from one, so 89 characters are passed over. 17 of them are two-byte,
    // which puts the offset at 106, and the character there is itself two bytes long.
    while (at < s.size() && chars < 89) {
      // Only one-byte and two-byte characters are told apart, which is enough for what Text
      // produces.
      at += ((unsigned char)s[at] & 0xE0) == 0xC0 ? 2 : 1;
      chars++;
    }
    std::string c = s.substr(at, ((unsigned char)s[at] & 0xE0) == 0xC0 ? 2 : 1);
    benchmark::DoNotOptimize(c);
  }
}

void BM_Builtin_StringCopy(benchmark::State& state) {
  Args a;
  ValueSetString(&a.v[0], Text().c_str());
  ValueMakeReal(&a.v[1], 20);
  ValueMakeReal(&a.v[2], 50);
  Run(state, "string_copy", 3, a);
}
void BM_Std_StringCopy(benchmark::State& state) {
  std::string s = Text();
  for (auto _ : state) {
    // Start 20 also counts from one: 19 characters, three of them two-byte, put from at 22.
    size_t from = 0, chars = 0;
    while (from < s.size() && chars < 19) from += ((unsigned char)s[from] & 0xE0) == 0xC0 ? 2 : 1, chars++;
    size_t to = from;
    chars = 0;
    while (to < s.size() && chars < 50) to += ((unsigned char)s[to] & 0xE0) == 0xC0 ? 2 : 1, chars++;
    // The 50 characters copied include ten two-byte ones, so to ends at 82 and the slice is 60
    // bytes long.
    std::string c = s.substr(from, to - from);
    benchmark::DoNotOptimize(c);
  }
}

// Each built-in is registered just before its std::string counterpart, so the two results appear
// next to each other.
BENCHMARK(BM_Builtin_String);
BENCHMARK(BM_Std_String);
BENCHMARK(BM_Builtin_StringLength);
BENCHMARK(BM_Std_StringLength);
BENCHMARK(BM_Builtin_StringCharAt);
BENCHMARK(BM_Std_StringCharAt);
BENCHMARK(BM_Builtin_StringCopy);
BENCHMARK(BM_Std_StringCopy);

}  // namespace

BENCHMARK_MAIN();
