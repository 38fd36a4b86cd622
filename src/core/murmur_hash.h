// The runner's string hash: MurmurHash3, x86 32-bit variant, exactly as published.
#pragma once
#include <cstdint>

// Body read as little-endian 32-bit words, the published 1-3 byte tail and final mix.
uint32_t MurmurHash3(const void* bytes, uint32_t length, uint32_t seed);
// MurmurHash3 of the text's bytes without the terminator, seed 0. Null hashes as the empty text.
uint32_t StringHash(const char* text);
// True when the two zero-terminated texts are equal byte for byte (two nulls are equal).
bool StringEqual(const char* a, const char* b);
