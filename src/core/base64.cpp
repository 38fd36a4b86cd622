/*
 * Converts between bytes and Base64 text by regrouping 24 bits as three bytes or four sextets.
 * Neither direction allocates; the caller provides the output buffers.
 */
#include "core/base64.h"

static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void Base64Encode(const uint8_t* data, int32_t length, char* out) {
  int32_t k = 0;
  for (; k + 3 <= length; k += 3) {
    uint32_t g = (uint32_t)data[k] << 16 | (uint32_t)data[k + 1] << 8 | data[k + 2];
    *out++ = kAlphabet[g >> 18];
    *out++ = kAlphabet[(g >> 12) & 63];
    *out++ = kAlphabet[(g >> 6) & 63];
    *out++ = kAlphabet[g & 63];
  }
  int32_t rest = length - k;
  if (rest > 0) {
    // Missing bytes count as zero bits and their characters become "=": the single byte 0x4D gives
    // "TQ==".
    uint32_t g = (uint32_t)data[k] << 16 | (rest == 2 ? (uint32_t)data[k + 1] << 8 : 0u);
    *out++ = kAlphabet[g >> 18];
    *out++ = kAlphabet[(g >> 12) & 63];
    *out++ = rest == 2 ? kAlphabet[(g >> 6) & 63] : '=';
    *out++ = '=';
  }
  *out = 0;
}

static int32_t SextetOf(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;  // the terminator, "=", white space and anything else end the input
}

// Input may end in mid-group: two sextets still yield one byte and three yield two, while a lone
// sextet yields nothing.
int32_t Base64Decode(const char* text, int32_t size, uint8_t* out, bool terminate) {
  int32_t written = 0;
  uint32_t bits = 0;
  int32_t count = 0;  // sextets in the current group
  for (const char* p = text; p && *p; p++) {
    int32_t s = SextetOf(*p);
    if (s < 0) break;
    bits = bits << 6 | (uint32_t)s;
    if (++count < 2) continue;
    // Each sextet after the first of a group completes one byte.
    uint8_t byte = (uint8_t)(bits >> (2 * (4 - count)) & 0xFF);
    // Once the buffer is full, decoding goes on but further bytes are dropped, so the result
    // counts stored bytes only.
    if (written < size - 1) out[written++] = byte;
    if (count == 4) {
      count = 0;
      bits = 0;
    }
  }
  if (terminate && written < size - 1) out[written] = 0;
  return written;
}
