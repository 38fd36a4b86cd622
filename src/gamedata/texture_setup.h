// The TXTR chunk: one runtime texture per image, and the rewrite of the texture index of every
// texture-page entry (TPAG) into that texture's runtime id.
#pragma once
#include <cstdint>
#include <vector>

// Makes a runtime texture from image data (a PNG file or the raw texture form) of at most `size`
// bytes; returns its id. The texture subsystem plugs in here; until it does, ids count from 0.
typedef int32_t (*TextureCreateFn)(const uint8_t* image, uint32_t size, int flags);
void Texture_SetCreator(TextureCreateFn create);

// File texture index -> runtime texture id, kept until shut-down.
extern std::vector<int32_t> g_TextureIdMap;

// `tpagBody` is the body of the TPAG chunk seen before this one, or null.
bool Texture_LoadChunk(const uint8_t* body, uint32_t length, uint8_t* formBase, uint8_t* tpagBody,
                       bool layerMode);
