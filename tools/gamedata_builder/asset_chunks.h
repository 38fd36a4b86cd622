// The BGND, FONT, PATH, SHDR and EMBI chunks. Pictures (backgrounds, font glyph sheets, embedded images)
// go through the texture-page packer; fonts with a file are baked first.
#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <string>

#include "tools/gamedata_builder/chunk_writer.h"
#include "tools/gamedata_builder/game_description.h"
#include "tools/gamedata_builder/texture_packer.h"

class AssetChunks {
 public:
  // Entries the packer hands out are numbered from `firstEntry` in the TPAG chunk. The pictures
  // given to the packer live in this object, so it must outlive the packer's Finish.
  bool Write(const GameDescription& game, std::map<std::string, ChunkWriter>& chunks, TexturePacker* packer,
             uint32_t firstEntry, std::string* error);
  // The glyph sheets of the fonts, in font order (after Write).
  const std::deque<FontSheet>& Sheets() const { return sheets_; }

 private:
  bool Backgrounds(const GameDescription& game, ChunkWriter& w, TexturePacker* packer, uint32_t first,
                   std::string* e);
  bool Fonts(const GameDescription& game, ChunkWriter& w, TexturePacker* packer, uint32_t first,
             std::string* e);
  void Paths(const GameDescription& game, ChunkWriter& w);
  void Shaders(const GameDescription& game, ChunkWriter& w);
  void EmbeddedImages(const GameDescription& game, ChunkWriter& w, TexturePacker* packer, uint32_t first);

  std::deque<Picture> pictures_;
  std::deque<FontSheet> sheets_;
};

// The 256 codes of the font code table: the description's, else 0..127 themselves and 128..255 '?'.
std::vector<uint16_t> FontCodeTable(const GameDescription& game);
