// Side-by-side timings: each pair of benchmarks does the same work through the runner's structure
// and through the standard one, so their ratio reads straight off one run.
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/hash_map.h"
#include "core/memory_manager.h"

namespace {

// Names shaped like the runner's variable and asset names.
const std::vector<std::string>& Names(size_t n) {
  // One list per size lives for the whole program. The maps under test keep pointers into these
  // strings, so a list must not change once filled; adding another size to the cache does not move
  // the lists already there.
  static std::unordered_map<size_t, std::vector<std::string>> cache;
  auto& v = cache[n];
  if (v.empty())
    for (size_t i = 0; i < n; i++) v.push_back("obj_variable_" + std::to_string(i * 7919));
  return v;
}
const std::vector<std::string>& MissingNames(size_t n) {
  static std::unordered_map<size_t, std::vector<std::string>> cache;
  // The same numbers as in Names under another prefix: the texts part at the fifth character, so
  // no missing name can equal a stored one.
  auto& v = cache[n];
  if (v.empty())
    for (size_t i = 0; i < n; i++) v.push_back("obj_missing_" + std::to_string(i * 7919));
  return v;
}

// ---- insert ------------------------------------------------------------------------------------

void Insert_CHashMap(benchmark::State& state) {
  const auto& names = Names((size_t)state.range(0));
  for (auto _ : state) {
    // The map is built and destroyed inside the timed loop, so the figure covers its whole life
    // and not just the inserts.
    CHashMap<const char*, int> map(8);
    for (size_t i = 0; i < names.size(); i++) map.Insert(names[i].c_str(), (int)i);
    benchmark::DoNotOptimize(map.count);
  }
  state.SetItemsProcessed(state.iterations() * (int64_t)names.size());
}

void Insert_UnorderedMap(benchmark::State& state) {
  const auto& names = Names((size_t)state.range(0));
  for (auto _ : state) {
    // string_view keys refer to the cached texts without copying them. Nothing is reserved, so the
    // rehashes on the way to full size are timed too.
    std::unordered_map<std::string_view, int> map;
    for (size_t i = 0; i < names.size(); i++) map.emplace(names[i], (int)i);
    benchmark::DoNotOptimize(map.size());
  }
  state.SetItemsProcessed(state.iterations() * (int64_t)names.size());
}

// ---- find --------------------------------------------------------------------------------------

template <bool Hit>
void Find_CHashMap(benchmark::State& state) {
  const auto& names = Names((size_t)state.range(0));
  const auto& keys = Hit ? names : MissingNames((size_t)state.range(0));
  CHashMap<const char*, int> map(8);
  for (size_t i = 0; i < names.size(); i++) map.Insert(names[i].c_str(), (int)i);
  // Look up through other copies of the texts, as the runner does with names from game data.
  std::vector<std::string> lookups(keys.begin(), keys.end());
  for (auto _ : state) {
    int found = 0;
    // Find signals a hit with a result of 0 or more. Summing the hits gives every lookup a use, so
    // that none can be optimised away.
    for (const std::string& k : lookups) found += map.Find(k.c_str()) >= 0;
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * (int64_t)lookups.size());
}

template <bool Hit>
void Find_UnorderedMap(benchmark::State& state) {
  const auto& names = Names((size_t)state.range(0));
  const auto& keys = Hit ? names : MissingNames((size_t)state.range(0));
  std::unordered_map<std::string_view, int> map;
  for (size_t i = 0; i < names.size(); i++) map.emplace(names[i], (int)i);
  // Fresh copies again, so a lookup never hands over the address of a stored key's text.
  std::vector<std::string> lookups(keys.begin(), keys.end());
  for (auto _ : state) {
    int found = 0;
    // The string turns into a string_view that already knows its length, whereas CHashMap::Find
    // receives a bare pointer.
    for (const std::string& k : lookups) found += map.find(k) != map.end();
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * (int64_t)lookups.size());
}

// ---- small blocks ------------------------------------------------------------------------------

// Sizes from 8 to 256 bytes in a fixed mixed order.
const std::vector<size_t>& BlockSizes() {
  static std::vector<size_t> sizes;
  if (sizes.empty()) {
    uint32_t x = 12345;
    for (int i = 0; i < 1024; i++) {
      // Unsigned arithmetic wraps at 2^32, which makes the sequence the same in every run. The
      // upper half is used because the low bits of such a generator repeat after short periods.
      // First step: x becomes 3554416254, x >> 16 is 54236, the remainder by 249 is 203, and the
      // size is 211.
      x = x * 1103515245u + 12345u;
      sizes.push_back(8 + (x >> 16) % 249);
    }
  }
  return sizes;
}

// A batch of 1024 live blocks, then all freed: the pattern of building and dropping texts.
void Batch_MemAlloc(benchmark::State& state) {
  const auto& sizes = BlockSizes();
  // Allocated once outside the timed loop, so only the 1024 blocks themselves are measured.
  std::vector<void*> blocks(sizes.size());
  for (auto _ : state) {
    for (size_t i = 0; i < sizes.size(); i++) blocks[i] = MemAlloc(sizes[i], __FILE__, __LINE__, false);
    benchmark::DoNotOptimize(blocks.data());
    // The blocks go back in the order they were taken, oldest first.
    for (void* p : blocks) MemFree(p);
  }
  state.SetItemsProcessed(state.iterations() * (int64_t)sizes.size());
}

void Batch_Malloc(benchmark::State& state) {
  const auto& sizes = BlockSizes();
  std::vector<void*> blocks(sizes.size());
  for (auto _ : state) {
    for (size_t i = 0; i < sizes.size(); i++) blocks[i] = malloc(sizes[i]);
    benchmark::DoNotOptimize(blocks.data());
    for (void* p : blocks) free(p);
  }
  state.SetItemsProcessed(state.iterations() * (int64_t)sizes.size());
}

// One block taken and given back at once: the cost of a short-lived temporary.
void Pair_MemAlloc(benchmark::State& state) {
  size_t size = (size_t)state.range(0);
  for (auto _ : state) {
    void* p = MemAlloc(size, __FILE__, __LINE__, false);
    benchmark::DoNotOptimize(p);
    MemFree(p);
  }
  state.SetItemsProcessed(state.iterations());
}

void Pair_Malloc(benchmark::State& state) {
  size_t size = (size_t)state.range(0);
  for (auto _ : state) {
    void* p = malloc(size);
    // Letting the pointer escape matters here: a compiler may remove a malloc and free pair whose
    // block is never used, leaving an empty loop.
    benchmark::DoNotOptimize(p);
    free(p);
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(Insert_CHashMap)->Arg(1000)->Arg(100000);
BENCHMARK(Insert_UnorderedMap)->Arg(1000)->Arg(100000);
BENCHMARK(Find_CHashMap<true>)->Name("FindHit_CHashMap")->Arg(1000)->Arg(100000);
BENCHMARK(Find_UnorderedMap<true>)->Name("FindHit_UnorderedMap")->Arg(1000)->Arg(100000);
BENCHMARK(Find_CHashMap<false>)->Name("FindMiss_CHashMap")->Arg(1000)->Arg(100000);
BENCHMARK(Find_UnorderedMap<false>)->Name("FindMiss_UnorderedMap")->Arg(1000)->Arg(100000);
BENCHMARK(Batch_MemAlloc);
BENCHMARK(Batch_Malloc);
// 8 and 256 are the ends of the range that BlockSizes mixes.
BENCHMARK(Pair_MemAlloc)->Arg(8)->Arg(64)->Arg(256);
BENCHMARK(Pair_Malloc)->Arg(8)->Arg(64)->Arg(256);

BENCHMARK_MAIN();
