// The scripting language's random numbers: one WELL512a generator, seeded through the C runtime's
// linear congruential generator. The old-version switch reproduces the generator of earlier versions by
// changing one mask.
#pragma once
#include <cstdint>

struct WellRandomState {
  uint32_t state[16];
  uint32_t index;    // running index 0..15
  uint32_t seed;     // the last seed given
  uint32_t mixMask;  // 0xDA442D24 current, 0xDA442D20 old version
};
extern WellRandomState g_WellRandom;

uint32_t WellRandomSeed(uint32_t seed);
void WellRandomUseOldVersion(bool old);
uint32_t WellRandomNext();
// A real in [0, n).
double WellRandomReal(double n);
// The next output modulo |n|. A zero range has only one value, so n = 0 gives 0 (and draws nothing).
uint32_t WellRandomInt(int32_t n);

// The C runtime's own generator (rand()): state = state x 214013 + 2531011, output bits 16-30, so 0 to
// 32767. Start-up and a game restart seed it with kCRuntimeRandomSeed; the object runtime's Math.random
// draws it.
constexpr uint32_t kCRuntimeRandomSeed = 2101988;
void CRuntimeRandom_Seed(uint32_t seed);
int32_t CRuntimeRandom_Next();

// The skeleton runtime's error hook: "Spine Error:%s\n" on the release console.
void SpineErrorCallback(const char* text);
