/*
 * Writes the background, path, shader, font and embedded image chunks of the game data. Write runs
 * one method per chunk; those with pictures hand them to the shared texture packer and store
 * firstEntry plus the number it returns as the page entry. Pictures go to the packer in the order
 * of these calls, backgrounds before fonts before embedded images. Backgrounds and fonts can fail
 * with a message, and the chunks may then be partly filled.
 */
#include "tools/gamedata_builder/asset_chunks.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "tools/gamedata_builder/font_bake.h"
#include "tools/gamedata_builder/layer_chunks.h"

namespace {

Picture MakePicture(int32_t width, int32_t height, const std::vector<uint32_t>& pixels) {
  Picture p;
  p.width = width;
  p.height = height;
  p.pixels = pixels;
  return p;
}

bool ReadFile(const std::string& path, std::vector<uint8_t>* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // Stream buffer iterators take each byte as it is, without skipping white space as formatted
  // reading would.
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace

// A table of exactly 256 entries is used as given. Otherwise codes below 128 map to themselves and
// the rest to a question mark: 65 stays 65, 200 becomes 63.
std::vector<uint16_t> FontCodeTable(const GameDescription& game) {
  if (game.fontCodeTable.size() == 256) return game.fontCodeTable;
  std::vector<uint16_t> t(256);
  for (int i = 0; i < 256; i++) t[size_t(i)] = uint16_t(i < 128 ? i : '?');
  return t;
}

// Indexing the map creates a chunk, so the first four exist even when their lists are empty, while
// EMBI appears only when there are images.
bool AssetChunks::Write(const GameDescription& game, std::map<std::string, ChunkWriter>& chunks,
                        TexturePacker* packer, uint32_t firstEntry, std::string* error) {
  if (!Backgrounds(game, chunks["BGND"], packer, firstEntry, error)) return false;
  Paths(game, chunks["PATH"]);
  Shaders(game, chunks["SHDR"]);
  if (!Fonts(game, chunks["FONT"], packer, firstEntry, error)) return false;
  if (!game.embeddedImages.empty()) EmbeddedImages(game, chunks["EMBI"], packer, firstEntry);
  return true;
}

bool AssetChunks::Backgrounds(const GameDescription& game, ChunkWriter& w, TexturePacker* packer,
                              uint32_t first, std::string* error) {
  uint32_t slots = w.List(uint32_t(game.backgrounds.size()));
  for (size_t i = 0; i < game.backgrounds.size(); i++) {
    const BackgroundDescription& b = game.backgrounds[i];
    // The sizes are widened before multiplying, so the product is not formed in 32-bit int. The
    // comma expression sets the message and then returns false.
    if (b.width <= 0 || b.height <= 0 || b.pixels.size() != size_t(b.width) * size_t(b.height))
      return *error = "background " + b.name + ": its picture is empty or the wrong size", false;
    // Slots are four bytes apart, so background 3 uses slots + 12. Here() has to be taken before
    // the first field is written, as it marks where the entry begins.
    w.Point(slots + 4 * uint32_t(i), w.Here());
    w.Text(b.name);
    w.U32(b.transparent);
    w.U32(b.smooth);
    w.U32(b.preload);
    pictures_.push_back(MakePicture(b.width, b.height, b.pixels));
    w.PageEntry(first + packer->Add(pictures_.back(), b.textureGroup));
    // The tile set follows the page entry only when the first version word is 2 or more; below
    // that the entry ends here.
    if (game.header.versionWords[0] >= 2 && !LayerChunks_WriteTileSet(w, b.tileSet, error)) return false;
  }
  return true;
}

void AssetChunks::Paths(const GameDescription& game, ChunkWriter& w) {
  uint32_t slots = w.List(uint32_t(game.paths.size()));
  for (size_t i = 0; i < game.paths.size(); i++) {
    const PathDescription& p = game.paths[i];
    w.Point(slots + 4 * uint32_t(i), w.Here());
    w.Text(p.name);
    w.U32(uint32_t(p.kind));
    w.U32(p.closed);
    w.U32(uint32_t(p.precision));
    w.U32(uint32_t(p.points.size()));
    for (const auto& pt : p.points) {
      w.F32(pt[0]);
      w.F32(pt[1]);
      w.F32(pt[2]);
    }
  }
}

// Each entry: name, kind (no extension block), eight program texts of which only this platform's two
// are written, and no attributes.
void AssetChunks::Shaders(const GameDescription& game, ChunkWriter& w) {
  uint32_t slots = w.List(uint32_t(game.shaders.size()));
  for (size_t i = 0; i < game.shaders.size(); i++) {
    const ShaderDescription& s = game.shaders[i];
    w.Point(slots + 4 * uint32_t(i), w.Here());
    w.Text(s.name);
    // The mask clears the top bit and keeps the other 31: 0x80000001 is written as 1.
    w.U32(uint32_t(s.type) & 0x7FFFFFFFu);
    for (int t = 0; t < 8; t++) w.OptionalText(t == 4 ? s.vertexProgram : t == 5 ? s.pixelProgram : "");
    w.U32(0);
  }
}

bool AssetChunks::Fonts(const GameDescription& game, ChunkWriter& w, TexturePacker* packer, uint32_t first,
                        std::string* error) {
  uint32_t slots = w.List(uint32_t(game.fonts.size()));
  for (size_t i = 0; i < game.fonts.size(); i++) {
    const FontDescription& f = game.fonts[i];
    std::string face = f.faceName;
    sheets_.emplace_back();
    FontSheet& sheet = sheets_.back();
    // A font file is baked into a sheet here; without one the description brings its own sheet.
    // The family name found in the file is used only when no face name is given.
    if (!f.file.empty()) {
      std::vector<uint8_t> bytes;
      if (!ReadFile(f.file, &bytes)) return *error = "font " + f.name + ": cannot read " + f.file, false;
      std::string family;
      if (!FontBake(bytes, f, &sheet, &family, error)) return false;
      if (face.empty()) face = family;
    } else {
      sheet = f.sheet;
    }
    if (sheet.width <= 0 || sheet.height <= 0 ||
        sheet.pixels.size() != size_t(sheet.width) * size_t(sheet.height))
      return *error = "font " + f.name + ": its glyph sheet is empty or the wrong size", false;
    // Sorting a copy puts equal characters side by side, so comparing neighbours finds every
    // repeat. It also makes front and back the lowest and highest character for the range written
    // below.
    std::vector<FontGlyphDescription> glyphs = sheet.glyphs;
    std::stable_sort(glyphs.begin(), glyphs.end(),
                     [](const FontGlyphDescription& a, const FontGlyphDescription& b) {
                       return a.character < b.character;
                     });
    for (size_t k = 1; k < glyphs.size(); k++)
      if (glyphs[k].character == glyphs[k - 1].character)
        return *error =
                   "font " + f.name + ": character " + std::to_string(glyphs[k].character) + " given twice",
               false;
    // The packer crops pictures to their solid pixels; two nearly clear corner marks keep the
    // sheet whole, so glyph boxes stay relative to the entry's rectangle.
    Picture picture = MakePicture(sheet.width, sheet.height, sheet.pixels);
    // front() and back() need at least one pixel, which the size check above ensures. The marks go
    // into the copy, not into the sheet.
    picture.pixels.front() = 0x01FFFFFFu;
    picture.pixels.back() = 0x01FFFFFFu;
    pictures_.push_back(std::move(picture));
    uint32_t entry = first + packer->Add(pictures_.back(), f.textureGroup);

    uint16_t firstChar = glyphs.empty() ? 0 : glyphs.front().character;
    uint32_t lastChar = glyphs.empty() ? 0 : glyphs.back().character;
    w.Point(slots + 4 * uint32_t(i), w.Here());
    w.Text(f.name);
    w.OptionalText(face);
    w.S32(f.size);
    w.U32(f.bold);
    w.U32(f.italic);
    // Three values share one word: first character in bits 0-15, charset in 16-23, antiAlias + 1
    // in 24-31. Character 32, charset 1 and antiAlias 1 give 0x02010020.
    w.U32(uint32_t(firstChar) | (f.charset & 0xFF) << 16 | uint32_t(f.antiAlias + 1) << 24);
    w.U32(lastChar);
    w.PageEntry(entry);
    w.F32(f.xscale);
    w.F32(f.yscale);
    uint32_t glyphSlots = w.List(uint32_t(glyphs.size()));
    for (size_t k = 0; k < glyphs.size(); k++) {
      const FontGlyphDescription& g = glyphs[k];
      w.Point(glyphSlots + 4 * uint32_t(k), w.Here());
      w.U16(g.character);
      // The order of this list is the order in the record. Negative values keep their two's
      // complement bits, so an offset of -1 is written as 0xFFFF.
      for (int16_t v : {g.x, g.y, g.width, g.height, g.shift, g.offset}) w.U16(uint16_t(v));
      w.U16(0);
    }
  }
  // The code table is the chunk's last 512 bytes.
  for (uint16_t code : FontCodeTable(game)) w.U16(code);
  return true;
}

// Unlike the other chunks, the entries follow the count directly, with no slot list.
void AssetChunks::EmbeddedImages(const GameDescription& game, ChunkWriter& w, TexturePacker* packer,
                                 uint32_t first) {
  w.U32(1);
  w.U32(uint32_t(game.embeddedImages.size()));
  for (const EmbeddedImageDescription& e : game.embeddedImages) {
    w.Text(e.name);
    if (e.width > 0 && e.height > 0 && e.pixels.size() == size_t(e.width) * size_t(e.height)) {
      pictures_.push_back(MakePicture(e.width, e.height, e.pixels));
      w.PageEntry(first + packer->Add(pictures_.back()));
    } else {
      // An image without a usable picture still writes its name and a zero in place of the page
      // entry, so the count above stays right and the build goes on.
      w.U32(0);
    }
  }
}
