// Sets of grid cells as 192-bit words, and the flood fill over them that finds where a player can
// walk; shared by the solver and the level generator's backward search.
#pragma once
#include <cstdint>

#include "level.h"

namespace level {

// A set of cells (cell i is bit i).
struct Bits {
  uint64_t w[3] = {0, 0, 0};
  void Set(int i) { w[i >> 6] |= uint64_t{1} << (i & 63); }
  void Clear(int i) { w[i >> 6] &= ~(uint64_t{1} << (i & 63)); }
  bool Test(int i) const { return (w[i >> 6] >> (i & 63)) & 1; }
  bool Any() const { return (w[0] | w[1] | w[2]) != 0; }
  int Count() const {
    return __builtin_popcountll(w[0]) + __builtin_popcountll(w[1]) + __builtin_popcountll(w[2]);
  }
  int Lowest() const {
    for (int k = 0; k < 3; ++k)
      if (w[k]) return k * 64 + __builtin_ctzll(w[k]);
    return -1;
  }
  Bits operator&(const Bits& o) const { return {{w[0] & o.w[0], w[1] & o.w[1], w[2] & o.w[2]}}; }
  Bits operator|(const Bits& o) const { return {{w[0] | o.w[0], w[1] | o.w[1], w[2] | o.w[2]}}; }
  Bits operator~() const { return {{~w[0], ~w[1], ~w[2]}}; }
  bool operator==(const Bits& o) const { return w[0] == o.w[0] && w[1] == o.w[1] && w[2] == o.w[2]; }
  Bits Shl(int n) const {
    return {{w[0] << n, (w[1] << n) | (w[0] >> (64 - n)), (w[2] << n) | (w[1] >> (64 - n))}};
  }
  Bits Shr(int n) const {
    return {{(w[0] >> n) | (w[1] << (64 - n)), (w[1] >> n) | (w[2] << (64 - n)), w[2] >> n}};
  }
};

inline Bits OneCell(int cell) {
  Bits r;
  r.Set(cell);
  return r;
}

// The cells of the first and last columns, which a sideways shift must not wrap across.
struct GridMasks {
  Bits notCol0, notCol16, grid;
  GridMasks() {
    for (int c = 0; c < kCells; ++c) {
      grid.Set(c);
      if (ColOf(c) != 0) notCol0.Set(c);
      if (ColOf(c) != kCols - 1) notCol16.Set(c);
    }
  }
};

inline const GridMasks& Masks() {
  static const GridMasks masks;
  return masks;
}

// The cells of `open` joined to `seed` (empty when the seed is not open).
inline Bits Flood(int seed, const Bits& open) {
  Bits r;
  if (seed < 0 || seed >= kCells || !open.Test(seed)) return r;
  const GridMasks& m = Masks();
  r.Set(seed);
  for (;;) {
    Bits n = r | (r.Shl(1) & m.notCol0) | (r.Shr(1) & m.notCol16) | r.Shl(kCols) | r.Shr(kCols);
    n = n & open;
    if (n == r) return r;
    r = n;
  }
}

}  // namespace level
