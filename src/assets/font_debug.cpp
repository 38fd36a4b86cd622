// The glyph table of the built-in debug font: 105 cells of a 256 x 128 image, one per character
// 32..136, laid out sixteen to a row; a few characters sit where the image has them drawn.
#include <array>

#include "assets/font.h"

namespace {

constexpr std::array<std::array<uint8_t, 4>, 105> MakeTable() {
  std::array<std::array<uint8_t, 4>, 105> t{};
  for (int i = 0; i < 105; i++) t[i] = {uint8_t((i % 16) * 16), uint8_t(2 + (i / 16) * 15), 9, 13};
  t[32 - 32] = {255, 2, 7, 13};
  t[33 - 32] = {7, 2, 7, 13};
  t[48 - 32] = {0, 17, 11, 13};
  t[65 - 32] = {14, 32, 11, 13};
  t[97 - 32] = {11, 65, 9, 14};
  t[136 - 32] = {134, 103, 13, 13};
  return t;
}

constexpr auto kTable = MakeTable();

}  // namespace

const uint8_t kDebugGlyphTable[105][4] = {
#define ROW(i) {kTable[i][0], kTable[i][1], kTable[i][2], kTable[i][3]}
#define ROW8(i) ROW(i), ROW(i + 1), ROW(i + 2), ROW(i + 3), ROW(i + 4), ROW(i + 5), ROW(i + 6), ROW(i + 7)
    ROW8(0), ROW8(8), ROW8(16), ROW8(24), ROW8(32), ROW8(40), ROW8(48), ROW8(56), ROW8(64), ROW8(72), ROW8(80),
    ROW8(88), ROW8(96), ROW(104)};
