// ds_map and ds_list against the standard containers doing the same work, in one run.
//   ds_map: add, then find, 100,000 string keys (default 256 buckets, and a map sized for them).
//   ds_list: add 1,000,000 reals, then sort them.
//   json_decode of a document of records (objects, arrays, numbers and strings) of 1.25 and 5 MB, of
//   records with escapes, nulls and doubles, of records with one escaped astral character and of records
//   with a comment (read through json-c), against json-c's own parse of the same text in a process of
//   its own, alternately in one benchmark; json_decode alone on the same documents, for a profiler.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <json-c/json.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/value.h"
#include "ds/ds_builtins.h"
#include "ds/ds_map.h"
#include "ds/ds_nested.h"
#include "ds/ds_table.h"
#include "lib/json_builtins.h"

extern char** environ;

namespace {

constexpr int kKeys = 100000;
constexpr int kReals = 1000000;

std::vector<std::string>& KeyTexts() {
  static std::vector<std::string> keys = [] {
    std::vector<std::string> k;
    for (int i = 0; i < kKeys; ++i) k.push_back("key_" + std::to_string(i * 7919 % 1000003));
    return k;
  }();
  return keys;
}

std::vector<RValue>& KeyValues() {
  static std::vector<RValue> values = [] {
    std::vector<RValue> v(kKeys);
    for (int i = 0; i < kKeys; ++i) {
      ValueSetUndefined(&v[i]);
      ValueSetString(&v[i], KeyTexts()[i].c_str());
    }
    return v;
  }();
  return values;
}

std::vector<double>& Reals() {
  static std::vector<double> r = [] {
    std::mt19937_64 gen(42);
    std::uniform_real_distribution<double> d(-1e6, 1e6);
    std::vector<double> v(kReals);
    for (double& x : v) x = d(gen);
    return v;
  }();
  return r;
}

RValue Call(BuiltinFunction fn, RValue* args, int32_t argc) {
  RValue result;
  ValueSetUndefined(&result);
  fn(&result, nullptr, nullptr, argc, args);
  return result;
}

RValue Real(double d) {
  RValue v;
  ValueMakeReal(&v, d);
  return v;
}

void MapAddFind(benchmark::State& state, int buckets) {
  std::vector<RValue>& keys = KeyValues();
  for (auto _ : state) {
    RValue create[1] = {Real(buckets)};
    RValue m = Call(ds_map_create, create, buckets ? 1 : 0);
    RValue args[3] = {m, Real(0), Real(0)};
    for (int i = 0; i < kKeys; ++i) {
      args[1] = keys[i];
      args[2] = Real(i);
      Call(ds_map_add, args, 3);
    }
    double sum = 0;
    for (int i = 0; i < kKeys; ++i) {
      args[1] = keys[i];
      sum += Call(ds_map_find_value, args, 2).real;
    }
    benchmark::DoNotOptimize(sum);
    Call(ds_map_destroy, args, 1);
  }
  state.SetItemsProcessed(state.iterations() * kKeys * 2);
}

void BM_DsMap_AddFind_100k_256Buckets(benchmark::State& state) { MapAddFind(state, 0); }
void BM_DsMap_AddFind_100k_131072Buckets(benchmark::State& state) { MapAddFind(state, 131072); }

void BM_StdUnorderedMap_AddFind_100k(benchmark::State& state) {
  std::vector<std::string>& keys = KeyTexts();
  for (auto _ : state) {
    std::unordered_map<std::string, double> m;
    for (int i = 0; i < kKeys; ++i) m.emplace(keys[i], i);
    double sum = 0;
    for (int i = 0; i < kKeys; ++i) sum += m.find(keys[i])->second;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kKeys * 2);
}

void BM_DsList_AddSort_1M(benchmark::State& state) {
  std::vector<double>& reals = Reals();
  for (auto _ : state) {
    RValue l = Call(ds_list_create, nullptr, 0);
    RValue args[2] = {l, Real(0)};
    for (int i = 0; i < kReals; ++i) {
      args[1] = Real(reals[i]);
      Call(ds_list_add, args, 2);
    }
    args[1] = Real(1);
    Call(ds_list_sort, args, 2);
    Call(ds_list_destroy, args, 1);
  }
  state.SetItemsProcessed(state.iterations() * kReals);
}

void BM_StdVector_AddStableSort_1M(benchmark::State& state) {
  std::vector<double>& reals = Reals();
  for (auto _ : state) {
    std::vector<double> v;
    for (int i = 0; i < kReals; ++i) v.push_back(reals[i]);
    std::stable_sort(v.begin(), v.end());
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * kReals);
}

}  // namespace

// A document of about `bytes` bytes: one object holding an array of records, each a small object
// with numbers, a string, an array and a nested object (a map and two lists per record decoded).
std::string JsonDocument(size_t bytes) {
  std::string text = "{ \"level\": 7, \"records\": [";
  char item[256];
  for (int i = 0; text.size() < bytes; i++) {
    snprintf(item, sizeof item,
             "%s{\"id\": %d, \"name\": \"record %d\", \"x\": %.3f, \"alive\": true, \"path\": [%d, %d, %d],"
             " \"stats\": {\"hp\": %d, \"tags\": [\"a\", \"b\"]}}",
             i ? ", " : "", i, i, i * 0.37, i, i + 1, i + 2, i % 100);
    text += item;
  }
  return text + "] }";
}

// Records as a saved game or a web service writes them: texts with escapes (quotes, back slashes,
// new lines, tabs, \u forms), null members and null elements, and doubles written to 17 digits.
std::string JsonEscapedDocument(size_t bytes) {
  std::string text = "{\"version\": 3, \"items\": [";
  char item[512];
  for (int i = 0; text.size() < bytes; i++) {
    snprintf(item, sizeof item,
             "%s{\"id\": %d, \"name\": \"item \\\"%d\\\"\\tfound\","
             " \"path\": \"C:\\\\games\\\\save%d\\\\slot.dat\","
             " \"note\": \"line one\\nline two \\u00e9\\u4e2d\", \"owner\": null, \"x\": %.17g, \"y\": %.17g,"
             " \"scale\": %.6e, \"scores\": [%.17g, null, %d.5, -%.3f], \"parent\": null}",
             i ? ", " : "", i, i, i % 1000, i * 0.1 + 0.3, -1.0 / (i + 3), (i + 1) * 1.5e-7, i / 7.0, i % 50,
             i * 0.25);
    text += item;
  }
  return text + "]}";
}

// The plain document with one astral character written as an escaped surrogate pair, in the middle.
std::string JsonAstralDocument(size_t bytes) {
  std::string text = JsonDocument(bytes);
  size_t at = text.find("\"record ", text.size() / 2);
  return text.insert(at + 1, "\\ud83d\\ude00 ");
}

// The plain records with a comment after the first brace: json-c reads it for json_decode (the
// plain reading takes no comments), converting its tree into maps and lists and freeing it.
std::string JsonCommentedDocument(size_t bytes) { return "{ /* saved */" + JsonDocument(bytes).substr(1); }

// The documents of the JSON benchmarks by number: 0 plain records, 1 with escapes, nulls and
// doubles, 2 with one astral character, 3 with a comment.
std::string JsonBenchDocument(int64_t kind, size_t bytes) {
  switch (kind) {
    case 1: return JsonEscapedDocument(bytes);
    case 2: return JsonAstralDocument(bytes);
    case 3: return JsonCommentedDocument(bytes);
    default: return JsonDocument(bytes);
  }
}

namespace {

// The thread's CPU time in milliseconds (page faults included): the machine is shared, and waiting
// for a core is neither side's work.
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

// kq_bench_json_c_reference: json-c in a process of its own with the C library's allocator as it is
// by default, one process a document (what its allocator keeps depends on what it parsed before).
// Parse(path) has it parse the document in that file once and answers its parse and free times (its
// own thread's CPU time) and page faults.
class JsonCProcess {
 public:
  JsonCProcess() {
    int toChild[2], fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0) return;
    if (pipe2(fromChild, O_CLOEXEC) != 0) {
      close(toChild[0]);
      close(toChild[1]);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    std::string program = std::string(KQ_BIN_DIR) + "/kq_bench_json_c_reference";
    char* argv[] = {program.data(), nullptr};
    if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, environ) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    close(fromChild[1]);
    m_to = fdopen(toChild[1], "w");
    m_from = fdopen(fromChild[0], "r");
  }
  ~JsonCProcess() {
    if (m_to) fclose(m_to);  // its end of input: it exits
    if (m_from) fclose(m_from);
    if (m_pid > 0) waitpid(m_pid, nullptr, 0);
  }
  bool Parse(const std::string& path, double* parseMs, double* freeMs, long* faults) {
    if (m_pid <= 0 || !m_to || !m_from) return false;
    fprintf(m_to, "%s\n", path.c_str());
    fflush(m_to);
    char line[128];
    return fgets(line, sizeof line, m_from) && sscanf(line, "%lf %lf %ld", parseMs, freeMs, faults) == 3;
  }

 private:
  pid_t m_pid = -1;
  FILE* m_to = nullptr;
  FILE* m_from = nullptr;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

// json_decode (the built-in's whole work: the text into maps and lists) in this process, and json-c's
// parse of the same text into its own objects twice: in a process of its own with the C library's
// default allocator (the reference) and in this one, under the runner's memory manager's settings
// (for reference: what json-c costs inside the runner). The three alternately, each process warm (one
// round of all three before the measured ones); medians in milliseconds, page faults a parse, and
// json_decode's ratio to the reference.
void BM_JsonDecode_VsJsonC(benchmark::State& state) {
  const std::string text = JsonBenchDocument(state.range(0), size_t(state.range(1)) * 1250 * 1000);
  const char* dir = getenv("TMPDIR");
  std::string path = std::string(dir && *dir ? dir : "/tmp") + "/kq_bench_json_XXXXXX";
  int fd = mkstemp(path.data());
  if (fd < 0 || write(fd, text.data(), text.size()) != ssize_t(text.size())) {
    if (fd >= 0) close(fd);
    state.SkipWithError("no file for the reference's document");
    return;
  }
  close(fd);
  JsonCProcess reference;
  double parseMs = 0, freeMs = 0;
  long faults = 0;
  int32_t warm = Json_DecodeText(text.c_str());
  DsMapDestroyIndex(warm);
  json_object_put(json_tokener_parse(text.c_str()));
  if (warm < 0 || !reference.Parse(path, &parseMs, &freeMs, &faults)) {
    unlink(path.c_str());
    state.SkipWithError("the document does not parse, or the reference did not answer");
    return;
  }
  std::vector<double> ours, theirs, theirFree, inRunner;
  std::vector<double> ourFaults, theirFaults, inRunnerFaults;
  for (auto _ : state) {
    long f0 = MinorFaults();
    double t0 = CpuMs();
    int32_t map = Json_DecodeText(text.c_str());
    double t1 = CpuMs();
    long f1 = MinorFaults();
    DsMapDestroyIndex(map);
    if (map < 0 || !reference.Parse(path, &parseMs, &freeMs, &faults)) {
      state.SkipWithError("the document does not parse, or the reference did not answer");
      break;
    }
    long f2 = MinorFaults();
    double t2 = CpuMs();
    json_object* parsed = json_tokener_parse(text.c_str());
    double t3 = CpuMs();
    long f3 = MinorFaults();
    json_object_put(parsed);
    ours.push_back(t1 - t0);
    ourFaults.push_back(double(f1 - f0));
    theirs.push_back(parseMs);
    theirFree.push_back(freeMs);
    theirFaults.push_back(double(faults));
    inRunner.push_back(t3 - t2);
    inRunnerFaults.push_back(double(f3 - f2));
  }
  unlink(path.c_str());
  if (ours.empty()) return;
  double a = Median(ours), b = Median(theirs);
  state.counters["MB"] = double(text.size()) / 1e6;
  state.counters["json_decode_ms"] = a;
  state.counters["json_c_ms"] = b;
  state.counters["ratio"] = a / b;
  state.counters["json_c_free_ms"] = Median(theirFree);
  state.counters["json_decode_faults"] = Median(ourFaults);
  state.counters["json_c_faults"] = Median(theirFaults);
  state.counters["json_c_in_runner_ms"] = Median(inRunner);
  state.counters["json_c_in_runner_faults"] = Median(inRunnerFaults);
}

// json_decode alone, the decoded map freed outside the timing: for a profiler.
void BM_JsonDecodeAlone(benchmark::State& state) {
  const std::string text = JsonBenchDocument(state.range(0), size_t(state.range(1)) * 1250 * 1000);
  for (auto _ : state) {
    int32_t map = Json_DecodeText(text.c_str());
    state.PauseTiming();
    DsMapDestroyIndex(map);
    state.ResumeTiming();
  }
}

BENCHMARK(BM_DsMap_AddFind_100k_256Buckets)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DsMap_AddFind_100k_131072Buckets)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdUnorderedMap_AddFind_100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DsList_AddSort_1M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdVector_AddStableSort_1M)->Unit(benchmark::kMillisecond);

// The plain records at 1.25 and 5 MB (quarters of 5 MB), the records with escapes, nulls and doubles,
// the plain records with one astral character and those with a comment at 1.25 MB.
BENCHMARK(BM_JsonDecode_VsJsonC)
    ->ArgNames({"doc", "quarters"})
    ->Args({0, 1})
    ->Args({0, 4})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({3, 1})
    ->Iterations(11)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonDecodeAlone)
    ->ArgNames({"doc", "quarters"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({3, 1})
    ->Args({0, 4})
    ->Args({3, 4})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
