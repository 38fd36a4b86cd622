/*
 * Keeps two generators with separate states: a sixteen-word one that WellRandomSeed fills and
 * WellRandomNext advances, with the real and integer draws built on it, and a one-word
 * congruential one.
 */
#include "core/random.h"

#include <cmath>

#include "core/console.h"

WellRandomState g_WellRandom = {{0}, 0, 0, 0xDA442D24u};

// Seeded once with 0 when the program starts.
static const uint32_t g_WellSeededAtStart = WellRandomSeed(0);

uint32_t WellRandomSeed(uint32_t seed) {
  g_WellRandom.seed = seed;
  uint32_t x = seed;
  // Each word feeds the next: seed 0 gives 2531011 >> 16 = 38 first.
  for (int k = 0; k < 16; k++) {
    // The C runtime's rand() step, kept whole as the seed for the next word.
    x = (uint32_t)((int32_t)(x * 214013u + 2531011u) >> 16) & 0x7FFFFFFFu;
    g_WellRandom.state[k] = x;
  }
  g_WellRandom.index = 0;
  return seed;
}

static uint32_t s_cRuntimeRandom = kCRuntimeRandomSeed;
void CRuntimeRandom_Seed(uint32_t seed) { s_cRuntimeRandom = seed; }
int32_t CRuntimeRandom_Next() {
  s_cRuntimeRandom = s_cRuntimeRandom * 214013u + 2531011u;
  return int32_t((s_cRuntimeRandom >> 16) & 0x7FFF);
}

void WellRandomUseOldVersion(bool old) { g_WellRandom.mixMask = old ? 0xDA442D20u : 0xDA442D24u; }

uint32_t WellRandomNext() {
  uint32_t* s = g_WellRandom.state;
  uint32_t i = g_WellRandom.index;
  uint32_t a = s[i];
  uint32_t c = s[(i + 13) & 15];
  uint32_t b = a ^ c ^ (a << 16) ^ (c << 15);
  c = s[(i + 9) & 15];
  c ^= c >> 11;
  a = s[i] = b ^ c;
  uint32_t d = a ^ ((a << 5) & g_WellRandom.mixMask);
  // Adding 15 modulo 16 steps back one place, so 0 wraps to 15.
  i = (i + 15) & 15;
  g_WellRandom.index = i;
  a = s[i];
  s[i] = a ^ b ^ d ^ (a << 2) ^ (b << 18) ^ (c << 28);
  return s[i];
}

double WellRandomReal(double n) {
  // The factor is 2^-32, so even the largest output, 4294967295, stays below 1.
  double r = (double)WellRandomNext() * 2.3283064365386963e-10;
  return n == 1.0 ? r : r * n;
}

uint32_t WellRandomInt(int32_t n) {
  if (n == 0) return 0;
  // Unsigned negation keeps INT32_MIN defined: its range is 2147483648.
  uint32_t range = n < 0 ? 0u - (uint32_t)n : (uint32_t)n;
  return WellRandomNext() % range;
}

void SpineErrorCallback(const char* text) { ReleaseConsole->Output("Spine Error:%s\n", text); }
