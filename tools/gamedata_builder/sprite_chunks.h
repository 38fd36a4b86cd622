// The SPRT chunk: every sprite in the classic form with one mask (the frames' solid pixels for a
// precise sprite, its filled bounding box otherwise), its frames packed onto texture pages.
#pragma once
#include <cstdint>
#include <string>

#include "tools/gamedata_builder/chunk_writer.h"
#include "tools/gamedata_builder/game_description.h"
#include "tools/gamedata_builder/texture_packer.h"

// Frame entries are numbered from `firstEntry` in the TPAG chunk (the packer's entries follow the
// description's own). False with *error when a sprite is malformed or an index is used twice.
bool SpriteChunk_Write(const GameDescription& game, ChunkWriter& w, TexturePacker* packer,
                       uint32_t firstEntry, std::string* error);
// The box a sprite gets by its mode, {left, top, right, bottom}.
void SpriteChunk_BBox(const SpriteDescription& s, int32_t width, int32_t height, int32_t box[4]);
