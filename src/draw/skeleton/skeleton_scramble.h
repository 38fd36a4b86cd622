// The keyed stream the game-data builder scrambles a skeleton sprite's two texts with, and the
// runner unscrambles them with (the same call undoes it). Header only: the builder uses it too.
#pragma once
#include <cstddef>
#include <cstdint>

inline void Skeleton_Scramble(uint8_t* bytes, size_t length) {
  uint32_t s = 0x9E3779B9u;  // xorshift32
  for (size_t i = 0; i < length; i++) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    bytes[i] ^= uint8_t(s >> 24);
  }
}
