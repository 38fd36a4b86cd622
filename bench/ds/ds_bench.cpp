// ds_map and ds_list against the standard containers doing the same work, in one run.
//   ds_map: add, then find, 100,000 string keys (default 256 buckets, and a map sized for them).
//   ds_list: add 1,000,000 reals, then sort them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/value.h"
#include "ds/ds_builtins.h"
#include "ds/ds_table.h"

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

BENCHMARK(BM_DsMap_AddFind_100k_256Buckets)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DsMap_AddFind_100k_131072Buckets)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdUnorderedMap_AddFind_100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DsList_AddSort_1M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdVector_AddStableSort_1M)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
