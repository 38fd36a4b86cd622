// Little-endian reads and writes of the game data's fixed-width fields. Chunks are packed with no
// alignment gap, so every access goes through memcpy and never through an overlaid struct.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>

static_assert(std::endian::native == std::endian::little,
              "the game data is read in place: little-endian hosts only");

inline uint32_t Le_ReadU32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline int32_t Le_ReadS32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline uint16_t Le_ReadU16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline float Le_ReadF32(const uint8_t* p) {
  float v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void Le_WriteU32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline void Le_WriteU16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

// A chunk code as stored: four ASCII characters, the first at the lowest address, read as one u32.
constexpr uint32_t ChunkCodeOf(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}
// The four characters of a code as a terminated text; bytes outside printable ASCII show as '?'.
inline void ChunkCode_Text(uint32_t code, char out[5]) {
  for (int i = 0; i < 4; i++) {
    char c = char((code >> (8 * i)) & 0xff);
    out[i] = (c >= 0x20 && c < 0x7f) ? c : '?';
  }
  out[4] = 0;
}
