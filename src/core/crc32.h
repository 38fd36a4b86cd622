// The reflected CRC-32 (polynomial 0xEDB88320, start 0xFFFFFFFF, no final inversion) that map keys,
// the CRC built-ins and file checks share.
#pragma once
#include <cstddef>
#include <cstdint>

// Builds the table; start-up calls it once, and the other calls build it when needed.
void Crc32_InitTable();
uint32_t Crc32_Update(const void* bytes, size_t length, uint32_t running);
// Crc32_Update from the start value 0xFFFFFFFF.
uint32_t Crc32_Buffer(const void* bytes, size_t length);
// -1 for a null or empty text.
int32_t Crc32_String(const char* text);
