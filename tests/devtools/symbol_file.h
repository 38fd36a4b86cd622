// A debug-symbol file made in memory: per code entry a line table {pc, source position} and a source
// text, written as the runner reads them (the container's header, a DBGI chunk whose offset table is
// followed by the tables, an SCPT chunk whose offset table is followed by the texts).
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace devtest {

struct SymbolEntry {
  std::vector<std::pair<int32_t, int32_t>> pairs;  // empty: no table
  std::string source;                              // empty: no text
};

inline void PutU32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; i++) out->push_back(uint8_t(v >> (8 * i)));
}
inline void SetU32(std::vector<uint8_t>* out, size_t at, uint32_t v) { std::memcpy(out->data() + at, &v, 4); }

inline std::vector<uint8_t> SymbolFile(const std::vector<SymbolEntry>& entries) {
  std::vector<uint8_t> f;
  f.insert(f.end(), {'F', 'O', 'R', 'M'});
  PutU32(&f, 0);
  auto chunk = [&](const char* code, bool tables) {
    f.insert(f.end(), code, code + 4);
    size_t lengthAt = f.size();
    PutU32(&f, 0);
    PutU32(&f, uint32_t(entries.size()));
    size_t table = f.size();
    for (size_t i = 0; i < entries.size(); i++) PutU32(&f, 0);
    for (size_t i = 0; i < entries.size(); i++) {
      const SymbolEntry& e = entries[i];
      if (tables ? e.pairs.empty() : e.source.empty()) continue;
      SetU32(&f, table + 4 * i, uint32_t(f.size()));
      if (tables) {
        PutU32(&f, uint32_t(2 * e.pairs.size()));
        for (auto [pc, position] : e.pairs) {
          PutU32(&f, uint32_t(pc));
          PutU32(&f, uint32_t(position));
        }
      } else {
        f.insert(f.end(), e.source.begin(), e.source.end());
        f.push_back(0);
      }
    }
    SetU32(&f, lengthAt, uint32_t(f.size() - lengthAt - 4));
  };
  chunk("DBGI", true);
  chunk("SCPT", false);
  SetU32(&f, 4, uint32_t(f.size() - 8));
  return f;
}

// The byte position of the start of source line n (counted from 1).
inline int32_t LineStart(const std::string& source, int32_t n) {
  size_t at = 0;
  for (int32_t line = 1; line < n && at != std::string::npos; line++) {
    at = source.find('\n', at);
    if (at != std::string::npos) at++;
  }
  return at == std::string::npos ? int32_t(source.size()) : int32_t(at);
}

}  // namespace devtest
