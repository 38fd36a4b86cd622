// A small WAV file for the audio tests: 16-bit mono at 48 kHz, silent but for one loud sample at
// clickAt (none when negative), so a test can find where the mixer put it.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "gamedata/le_bytes.h"

inline std::vector<uint8_t> MakeWav(int frames, int clickAt) {
  std::vector<uint8_t> w(44 + size_t(frames) * 2, 0);
  std::memcpy(w.data(), "RIFF", 4);
  Le_WriteU32(w.data() + 4, uint32_t(w.size() - 8));
  std::memcpy(w.data() + 8, "WAVEfmt ", 8);
  Le_WriteU32(w.data() + 16, 16);
  Le_WriteU16(w.data() + 20, 1);
  Le_WriteU16(w.data() + 22, 1);
  Le_WriteU32(w.data() + 24, 48000);
  Le_WriteU32(w.data() + 28, 96000);
  Le_WriteU16(w.data() + 32, 2);
  Le_WriteU16(w.data() + 34, 16);
  std::memcpy(w.data() + 36, "data", 4);
  Le_WriteU32(w.data() + 40, uint32_t(frames) * 2);
  if (clickAt >= 0 && clickAt < frames) Le_WriteU16(w.data() + 44 + 2 * size_t(clickAt), 20000);
  return w;
}
