// ds_map and ds_list against the standard containers doing the same work, in one run.
//   ds_map: add, then find, 100,000 string keys (default 256 buckets, and a map sized for them).
//   ds_list: add 1,000,000 reals, then sort them.
//   json_decode of a document of 1.25, 2.5 and 5 MB (objects, arrays, numbers and strings) against
//   json-c's own parse of the same text, alternately in one benchmark.
#include <benchmark/benchmark.h>
#include <json-c/json.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/value.h"
#include "ds/ds_builtins.h"
#include "ds/ds_map.h"
#include "ds/ds_nested.h"
#include "ds/ds_table.h"
#include "lib/json_builtins.h"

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

// json_decode (the built-in's whole work: the text into maps and lists; a plain document like this
// one is read without json-c) and json-c parsing the same text into its own objects, alternately;
// medians of each in milliseconds and their ratio.
void BM_JsonDecode_VsJsonC(benchmark::State& state) {
  const std::string text = JsonDocument(size_t(state.range(0)) * 1250 * 1000);
  // The thread's CPU time (page faults included): the machine is shared, and waiting for a core is
  // neither side's work.
  auto cpuMs = [] {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
  };
  std::vector<double> ours, reference, freeing;
  for (auto _ : state) {
    double t0 = cpuMs();
    int32_t map = Json_DecodeText(text.c_str());
    double t1 = cpuMs();
    json_object* parsed = json_tokener_parse(text.c_str());
    double t2 = cpuMs();
    if (map < 0 || !parsed) state.SkipWithError("the document does not parse");
    DsMapDestroyIndex(map);
    double t2b = cpuMs();
    json_object_put(parsed);
    double t3 = cpuMs();
    ours.push_back(t1 - t0);
    reference.push_back(t2 - t1);
    freeing.push_back(t3 - t2b);
  }
  auto median = [](std::vector<double>& v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  double a = median(ours), b = median(reference);
  state.counters["MB"] = double(text.size()) / 1e6;
  state.counters["json_decode_ms"] = a;
  state.counters["json_c_ms"] = b;
  state.counters["ratio"] = a / b;
  // json_decode parses with json-c too and frees the parsed objects after turning them into maps
  // and lists: json-c's parse and free of the same text is the floor under it.
  state.counters["json_c_parse_free_ms"] = b + median(freeing);
}

BENCHMARK(BM_DsMap_AddFind_100k_256Buckets)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DsMap_AddFind_100k_131072Buckets)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdUnorderedMap_AddFind_100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DsList_AddSort_1M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdVector_AddStableSort_1M)->Unit(benchmark::kMillisecond);

// Quarters of 5 MB: 1.25, 2.5 and 5 MB.
BENCHMARK(BM_JsonDecode_VsJsonC)->Arg(1)->Arg(2)->Arg(4)->Iterations(7)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
