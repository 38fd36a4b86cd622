// Base64 of RFC 4648 (standard alphabet, "=" padding, no line breaks), into caller buffers.
#pragma once
#include <cstdint>

// Writes the text of length bytes and a terminator; out needs 4 * ceil(length / 3) + 1 bytes.
void Base64Encode(const uint8_t* data, int32_t length, char* out);
// Decodes until the terminator, "=" or the first character outside the alphabet, writing at most
// size - 1 bytes; with terminate, a zero byte follows when there is room left for it.
// Returns the number of bytes kept.
int32_t Base64Decode(const char* text, int32_t size, uint8_t* out, bool terminate);
