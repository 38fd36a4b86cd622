// Embedded images: named texture-page entries of the game data (EMBI chunk) that replace built-in
// art, such as the particle shapes.
#pragma once
#include <cstdint>

#include "gamedata/chunk_check.h"

struct EmbeddedImage {
  const char* name;      // in the game data, null for none
  const uint8_t* entry;  // the 22-byte texture-page entry in the game data, null for none
};

bool EmbeddedImage_Load(uint8_t* body, uint32_t length, uint8_t* base);
bool EmbeddedImage_CheckChunk(ChunkCheck* check);
void EmbeddedImage_RegisterLoader();
// Flag 0: exact name; set: the first image whose name contains `name`.
const EmbeddedImage* EmbeddedImage_Find(const char* name, uint8_t substring);
// The first image whose name equals `name` ignoring letter case (the particle shapes' lookup).
const EmbeddedImage* EmbeddedImage_FindNoCase(const char* name);
int32_t EmbeddedImage_Count();
void EmbeddedImage_Clear();
