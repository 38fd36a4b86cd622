// The chunk bodies the builder writes: words, texts (kept once each in STRG) and offsets, which
// are recorded while writing and filled in once the place of every chunk is known.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "gamedata/le_bytes.h"

// Every text of the game, once each, in order of first use.
struct TextTable {
  std::vector<std::string> texts;
  std::unordered_map<std::string, uint32_t> ids;
  uint32_t Id(const std::string& s) {
    auto [it, added] = ids.emplace(s, uint32_t(texts.size()));
    if (added) texts.push_back(s);
    return it->second;
  }
};

// A chunk body being written. Offsets into the same body and text references are recorded and
// filled in once the place of every chunk is known.
struct ChunkWriter {
  uint32_t code = 0;
  std::vector<uint8_t> body;
  std::vector<std::pair<uint32_t, uint32_t>> locals;  // field position, body offset it points at
  std::vector<std::pair<uint32_t, uint32_t>> texts;   // field position, text id
  std::vector<std::pair<uint32_t, uint32_t>> pages;   // field position, TPAG entry index
  struct Elsewhere {
    uint32_t field;
    uint32_t chunk;   // code of the chunk pointed into
    uint32_t target;  // body offset in that chunk
  };
  std::vector<Elsewhere> elsewhere;  // offsets into another chunk's body
  TextTable* table = nullptr;

  uint32_t Here() const { return uint32_t(body.size()); }
  uint32_t U32(uint32_t v) {
    uint32_t at = Here();
    body.resize(body.size() + 4);
    Le_WriteU32(body.data() + at, v);
    return at;
  }
  void S32(int32_t v) { U32(uint32_t(v)); }
  void F32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    U32(bits);
  }
  void U16(uint16_t v) {
    uint32_t at = Here();
    body.resize(body.size() + 2);
    Le_WriteU16(body.data() + at, v);
  }
  void Bytes(const std::vector<uint8_t>& bytes) { body.insert(body.end(), bytes.begin(), bytes.end()); }
  // A word that will hold the container offset of body offset `target` (set later with Point).
  uint32_t Slot() { return U32(0); }
  void Point(uint32_t slot, uint32_t target) { locals.push_back({slot, target}); }
  void Text(const std::string& s) { texts.push_back({U32(0), table->Id(s)}); }
  void OptionalText(const std::string& s) {
    if (s.empty())
      U32(0);
    else
      Text(s);
  }
  // A word that will hold the container offset of body offset `target` of another chunk.
  void PointElsewhere(uint32_t chunkCode, uint32_t target) {
    elsewhere.push_back({U32(0), chunkCode, target});
  }
  // A word that will hold the container offset of texture-page entry `index` of the TPAG chunk.
  void PageEntry(uint32_t index) { pages.push_back({U32(0), index}); }
  // A list {count, count offsets}; returns the position of its first offset slot.
  uint32_t List(uint32_t count) {
    U32(count);
    uint32_t first = Here();
    for (uint32_t i = 0; i < count; i++) U32(0);
    return first;
  }
};
