/*
 * Hashes byte ranges and zero-terminated texts to 32 bits and compares texts exactly, since
 * different texts can share a hash.
 */
#include "core/murmur_hash.h"

#include <cstring>

static inline uint32_t Rotl32(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }

uint32_t MurmurHash3(const void* bytes, uint32_t length, uint32_t seed) {
  const uint8_t* data = (const uint8_t*)bytes;
  const uint32_t nblocks = length / 4;
  const uint32_t c1 = 0xcc9e2d51, c2 = 0x1b873593;
  uint32_t h1 = seed;

  for (uint32_t i = 0; i < nblocks; i++) {
    const uint8_t* b = data + i * 4;
    // Assembling the word from single bytes lets data start at any alignment and gives the same
    // hash on either byte order.
    uint32_t k1 = (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
    k1 *= c1;
    k1 = Rotl32(k1, 15);
    k1 *= c2;
    h1 ^= k1;
    h1 = Rotl32(h1, 13);
    h1 = h1 * 5 + 0xe6546b64;
  }

  const uint8_t* tail = data + nblocks * 4;
  uint32_t k1 = 0;
  // Length 7 leaves 3: tail bytes 2, 1 and 0 fall through into k1.
  switch (length & 3) {
    case 3: k1 ^= (uint32_t)tail[2] << 16; [[fallthrough]];
    case 2: k1 ^= (uint32_t)tail[1] << 8; [[fallthrough]];
    case 1:
      k1 ^= tail[0];
      k1 *= c1;
      k1 = Rotl32(k1, 15);
      k1 *= c2;
      h1 ^= k1;
  }

  // A tail of zero bytes leaves h1 unchanged, so only the length tells it from no tail.
  h1 ^= length;
  h1 ^= h1 >> 16;
  h1 *= 0x85ebca6b;
  h1 ^= h1 >> 13;
  h1 *= 0xc2b2ae35;
  h1 ^= h1 >> 16;
  return h1;
}

uint32_t StringHash(const char* text) {
  if (!text) return MurmurHash3("", 0, 0);
  return MurmurHash3(text, (uint32_t)strlen(text), 0);
}

bool StringEqual(const char* a, const char* b) {
  if (a == b) return true;
  // Null differs from "" here, although both hash alike.
  if (!a || !b) return false;
  return strcmp(a, b) == 0;
}
