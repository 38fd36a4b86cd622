// kq_walk_art OUT_DIR: draws the walk game's pictures (wall, player, heap, the two-rock obstacle and
// the floor tile) as PNG files, from integer shapes only, so every build makes the same bytes.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tools/gamedata_builder/texture_packer.h"

namespace {

constexpr int kCell = 52;

struct Canvas {
  Canvas(int w, int h) { p.width = w, p.height = h, p.pixels.assign(size_t(w) * h, 0); }
  void Set(int x, int y, uint32_t c) {
    if (x >= 0 && y >= 0 && x < p.width && y < p.height) p.pixels[size_t(y) * p.width + x] = c;
  }
  void Rect(int x0, int y0, int x1, int y1, uint32_t c) {
    for (int y = y0; y < y1; y++)
      for (int x = x0; x < x1; x++) Set(x, y, c);
  }
  // A disc of radius r (in half pixels, so odd sizes centre on a pixel edge).
  void Disc(int cx2, int cy2, int r2, uint32_t c) {
    for (int y = 0; y < p.height; y++)
      for (int x = 0; x < p.width; x++) {
        int dx = 2 * x + 1 - cx2, dy = 2 * y + 1 - cy2;
        if (dx * dx + dy * dy <= r2 * r2) Set(x, y, c);
      }
  }
  Picture p;
};

Picture Wall() {
  Canvas c(kCell, kCell);
  c.Rect(0, 0, kCell, kCell, 0xFF4A4E5Au);
  // Bricks: rows of 13 pixels, every other row offset by half a brick.
  for (int row = 0; row < 4; row++) {
    int y0 = row * 13, offset = row % 2 ? 13 : 0;
    for (int bx = -26; bx < kCell; bx += 26)
      c.Rect(bx + offset + 1, y0 + 1, bx + offset + 25, y0 + 12, 0xFF8A8F9Eu);
  }
  return c.p;
}

Picture Player() {
  Canvas c(kCell, kCell);
  c.Rect(6, 4, 46, 48, 0xFF2F6FD8u);
  c.Rect(4, 6, 48, 46, 0xFF2F6FD8u);
  c.Rect(10, 8, 42, 12, 0xFF6FA0F0u);  // a highlight on top
  c.Disc(2 * 18, 2 * 22, 2 * 5, 0xFFFFFFFFu);
  c.Disc(2 * 34, 2 * 22, 2 * 5, 0xFFFFFFFFu);
  c.Disc(2 * 19, 2 * 23, 2 * 2, 0xFF101020u);
  c.Disc(2 * 35, 2 * 23, 2 * 2, 0xFF101020u);
  c.Rect(18, 36, 34, 39, 0xFF101020u);
  return c.p;
}

Picture Heap() {
  Canvas c(kCell, kCell);
  c.Disc(kCell, 2 * 34, 2 * 24, 0xFF8A5A2Bu);
  c.Rect(0, 48, kCell, kCell, 0);
  c.Disc(kCell - 10, 2 * 26, 2 * 8, 0xFFB07A44u);
  c.Disc(kCell + 14, 2 * 38, 2 * 5, 0xFF6A4020u);
  return c.p;
}

// Two rocks on one diagonal of a 2 x 2 block: the other two cells are empty, and only a precise
// mask lets anything stand in them.
Picture Obstacle() {
  Canvas c(2 * kCell, 2 * kCell);
  c.Disc(kCell, kCell, 2 * 22, 0xFF6B7F3Au);
  c.Disc(3 * kCell, 3 * kCell, 2 * 22, 0xFF6B7F3Au);
  c.Disc(kCell - 12, kCell - 12, 2 * 7, 0xFF9BB060u);
  c.Disc(3 * kCell - 12, 3 * kCell - 12, 2 * 7, 0xFF9BB060u);
  return c.p;
}

Picture Floor() {
  Canvas c(kCell, kCell);
  c.Rect(0, 0, kCell, kCell, 0xFF2A3A2Eu);
  c.Rect(0, 0, kCell, 1, 0xFF33463Au);
  c.Rect(0, 0, 1, kCell, 0xFF33463Au);
  c.Rect(24, 24, 28, 28, 0xFF30423Au);
  return c.p;
}

bool Write(const std::string& dir, const char* name, const Picture& p) {
  std::vector<uint8_t> png;
  std::string error;
  if (!Picture_EncodePng(p, &png, &error)) {
    std::fprintf(stderr, "kq_walk_art: %s: %s\n", name, error.c_str());
    return false;
  }
  std::ofstream out(dir + "/" + name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
  if (!out) {
    std::fprintf(stderr, "kq_walk_art: cannot write %s/%s\n", dir.c_str(), name);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kq_walk_art OUT_DIR\n");
    return 2;
  }
  std::string dir = argv[1];
  bool ok = Write(dir, "walk_wall.png", Wall()) && Write(dir, "walk_player.png", Player()) &&
            Write(dir, "walk_heap.png", Heap()) && Write(dir, "walk_obstacle.png", Obstacle()) &&
            Write(dir, "walk_floor.png", Floor());
  return ok ? 0 : 1;
}
