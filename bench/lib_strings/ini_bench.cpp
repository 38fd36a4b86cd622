// Opening an INI text of N keys in one section (the save file a game opens on every access): the
// time per key stays flat as N grows, since the parse is linear in the key count.
#include <string>

#include <benchmark/benchmark.h>

#include "lib/ini_file.h"

namespace {

std::string IniText(int keys) {
  std::string text = "[walk]\r\n";
  for (int i = 0; i < keys; i++) text += "k" + std::to_string(i) + "=\"1\"\r\n";
  return text;
}

void BM_Ini_Open(benchmark::State& state) {
  const std::string text = IniText(int(state.range(0)));
  for (auto _ : state) {
    IniFile ini;
    ini.OpenFromBytes(text.data(), text.size());
    benchmark::DoNotOptimize(ini.Sections().data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
}

}  // namespace

// 116,000 keys is a 1 MB file.
BENCHMARK(BM_Ini_Open)->Arg(1000)->Arg(10000)->Arg(116000)->Unit(benchmark::kMillisecond);
