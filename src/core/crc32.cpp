/*
 * Computes a table-driven CRC-32 one byte at a time, building the shared table on first use.
 * Passing one result back in as the running value continues the sum over the next block.
 */
#include "core/crc32.h"

#include <cstring>

static uint32_t s_crcTable[256];
static bool s_crcBuilt;

void Crc32_InitTable() {
  for (uint32_t b = 0; b < 256; b++) {
    uint32_t c = b;
    for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    s_crcTable[b] = c;
  }
  s_crcBuilt = true;
}

uint32_t Crc32_Update(const void* bytes, size_t length, uint32_t c) {
  if (!s_crcBuilt) Crc32_InitTable();
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  for (size_t i = 0; i < length; i++) c = (c >> 8) ^ s_crcTable[(c ^ p[i]) & 0xFF];
  return c;
}

uint32_t Crc32_Buffer(const void* bytes, size_t length) { return Crc32_Update(bytes, length, 0xFFFFFFFFu); }

int32_t Crc32_String(const char* text) {
  // Same bits as the start value 0xFFFFFFFF, which Crc32_Buffer gives for length 0.
  if (!text || !*text) return -1;
  return (int32_t)Crc32_Update(text, strlen(text), 0xFFFFFFFFu);
}
