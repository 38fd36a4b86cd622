// The software mixer: 64 playing voices (mono 16-bit, 44,100 Hz, looping, each panned elsewhere)
// mixed to 48 kHz 16-bit stereo, one 1,600-frame update per iteration (MixData and AdvanceSources,
// as a device thread calls them). "core_percent" is the share of one core that mixing in real time
// takes. The floor is a plain loop that only sums the same number of samples and converts them.
#include <cmath>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "audio/openal/al_internal.h"
#include "audio/openal/alc_device.h"

namespace {
constexpr int kVoices = 64;
constexpr int kFrames = 1600;
constexpr int kLength = 44100;  // one second per voice

std::vector<int16_t> MakeTone(int voice) {
  std::vector<int16_t> v(kLength);
  for (int i = 0; i < kLength; ++i) v[i] = static_cast<int16_t>(3000 * std::sin(i * (0.01 + voice * 0.001)));
  return v;
}

void ReportCorePercent(benchmark::State& state) {
  // Seconds of audio per iteration against the CPU time it took.
  state.counters["core_percent"] =
      benchmark::Counter(state.iterations() * (kFrames / 48000.0) / 100.0,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Mix64Voices(benchmark::State& state) {
  ALCdevice_null device;
  device.SetupPanning();
  ALCcontext* context = alcCreateContext(&device, nullptr);
  alcMakeContextCurrent(context);
  std::vector<std::vector<int16_t>> tones;
  for (int v = 0; v < kVoices; ++v) tones.push_back(MakeTone(v));
  for (int v = 0; v < kVoices; ++v) {
    ALuint b = 0, s = 0;
    alGenBuffers(1, &b);
    alBufferData(b, AL_FORMAT_MONO16, tones[v].data(), kLength * 2, 44100);
    alGenSources(1, &s);
    alSourcei(s, AL_BUFFER, static_cast<ALint>(b));
    alSourcei(s, AL_LOOPING, 1);
    const float angle = v * 6.2831853f / kVoices;
    alSource3f(s, AL_POSITION, 4 * std::sin(angle), 0, -4 * std::cos(angle));
    alSourcePlay(s);
  }
  std::vector<int16_t> out(2 * kFrames);
  for (auto _ : state) {
    ALu_MixData(&device, out.data(), kFrames);
    ALu_AdvanceSources(&device, kFrames);
    benchmark::DoNotOptimize(out.data());
  }
  ReportCorePercent(state);
  alcMakeContextCurrent(nullptr);
  alcDestroyContext(context);
}
BENCHMARK(BM_Mix64Voices);

void BM_PlainSumFloor(benchmark::State& state) {
  std::vector<std::vector<int16_t>> tones;
  for (int v = 0; v < kVoices; ++v) tones.push_back(MakeTone(v));
  std::vector<float> acc(2 * kFrames);
  std::vector<int16_t> out(2 * kFrames);
  int offset = 0;
  for (auto _ : state) {
    std::fill(acc.begin(), acc.end(), 0.0f);
    for (int v = 0; v < kVoices; ++v) {
      const int16_t* p = tones[v].data() + offset;
      for (int k = 0; k < kFrames; ++k) {
        const float s = p[k] * (1.0f / 32768);
        acc[2 * k] += s * 0.5f;
        acc[2 * k + 1] += s * 0.5f;
      }
    }
    for (int i = 0; i < 2 * kFrames; ++i) out[i] = static_cast<int16_t>(acc[i] * 32768.0f);
    offset = (offset + kFrames) % (kLength - kFrames);
    benchmark::DoNotOptimize(out.data());
  }
  ReportCorePercent(state);
}
BENCHMARK(BM_PlainSumFloor);
}  // namespace

BENCHMARK_MAIN();
