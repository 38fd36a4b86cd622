// Draws the runner's built-in image table at build time and writes it as one block:
//   u32 count, count pairs {u32 size, u32 offset from the table's start}, image data from offset 256.
// Entries: 0 a plain soft dot, 1..14 the fourteen particle shapes (64 x 64, white, shape in alpha),
// 15 the debug font (256 x 128, rendered with FreeType into the cells of the built-in glyph table),
// 16 and 17 the splash images (1,024 x 1,024 and 1,920 x 1,080). Every entry is a PNG file.
// Usage: kq_builtin_images_gen <debug font face file> <title font file> -o <table file> [--png <folder>]
// Nothing depends on the clock or the machine: the same sources give the same bytes.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "draw.h"

namespace {

void PutU32(std::vector<uint8_t>* out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) (*out)[at + size_t(i)] = uint8_t(v >> (8 * i));
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  // Written under a temporary name and renamed, so an interrupted build leaves no half table.
  std::string tmp = path + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = (std::fclose(f) == 0) && ok;
  return ok && std::rename(tmp.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string monoFont, titleFont, out, pngFolder;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "-o" && i + 1 < argc) {
      out = argv[++i];
    } else if (a == "--png" && i + 1 < argc) {
      pngFolder = argv[++i];
    } else if (monoFont.empty()) {
      monoFont = a;
    } else if (titleFont.empty()) {
      titleFont = a;
    } else {
      std::fprintf(stderr, "kq_builtin_images_gen: unexpected argument %s\n", a.c_str());
      return 2;
    }
  }
  if (monoFont.empty() || titleFont.empty() || out.empty()) {
    std::fprintf(stderr,
                 "usage: kq_builtin_images_gen <debug font face> <title font> -o <table> [--png <folder>]\n");
    return 2;
  }

  std::vector<BiImage> images;
  images.push_back(DrawSoftDot());
  for (int shape = 0; shape < kParticleShapeCount; shape++) images.push_back(DrawParticleShape(shape));
  std::string error;
  BiImage font;
  if (!DrawDebugFont(monoFont, &font, &error)) {
    std::fprintf(stderr, "kq_builtin_images_gen: %s\n", error.c_str());
    return 1;
  }
  images.push_back(font);
  BiImage splashA, splashB;
  if (!DrawSplash(titleFont, 1024, 1024, &splashA, &error) ||
      !DrawSplash(titleFont, 1920, 1080, &splashB, &error)) {
    std::fprintf(stderr, "kq_builtin_images_gen: %s\n", error.c_str());
    return 1;
  }
  images.push_back(splashA);
  images.push_back(splashB);

  constexpr size_t kDataStart = 256;
  std::vector<uint8_t> table(kDataStart, 0);
  PutU32(&table, 0, uint32_t(images.size()));
  for (size_t i = 0; i < images.size(); i++) {
    std::vector<uint8_t> png;
    if (!EncodePng(images[i], &png)) {
      std::fprintf(stderr, "kq_builtin_images_gen: image %zu could not be encoded\n", i);
      return 1;
    }
    if (!pngFolder.empty()) WriteFile(pngFolder + "/builtin_" + std::to_string(i) + ".png", png);
    PutU32(&table, 4 + 8 * i, uint32_t(png.size()));
    PutU32(&table, 8 + 8 * i, uint32_t(table.size()));
    table.insert(table.end(), png.begin(), png.end());
    // Keep every image on a 4-byte boundary.
    while (table.size() % 4) table.push_back(0);
  }
  if (!WriteFile(out, table)) {
    std::fprintf(stderr, "kq_builtin_images_gen: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}
