/*
 * Packs a presented frame into a Picture and compares it with a stored PNG, or overwrites that PNG
 * in update mode. Failures come back as text, and a missing golden, a size difference or a pixel
 * difference also saves the frame for inspection.
 */
#include "tests/support/golden.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "tools/gamedata_builder/texture_packer.h"

namespace {

bool ReadFile(const std::string& path, std::vector<uint8_t>* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace

std::string Golden_MatchFrame(const uint8_t* bgra, int width, int height, const std::string& name) {
  if (!bgra || width <= 0 || height <= 0) return "no presented frame";
  Picture actual;
  actual.width = width;
  actual.height = height;
  actual.pixels.resize(size_t(width) * size_t(height));
  for (size_t i = 0; i < actual.pixels.size(); i++) {
    // Bytes 10 20 30 (hex: blue, green, red) become FF302010.
    const uint8_t* p = bgra + 4 * i;
    // The window shows no alpha: every presented pixel is opaque.
    actual.pixels[i] = 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
  }
  // Without KQ_SOURCE_DIR the path is relative to the working directory.
  const char* src = std::getenv("KQ_SOURCE_DIR");
  const std::string dir = std::string(src ? src : ".") + "/tests/golden/";
  const std::string path = dir + name + ".png";
  std::string why;
  auto write = [&](const std::string& to) {
    std::vector<uint8_t> png;
    std::string e;
    if (!Picture_EncodePng(actual, &png, &e)) return false;
    std::ofstream out(to, std::ios::binary);
    out.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    return bool(out);
  };
  const char* update = std::getenv("KQ_UPDATE_GOLDEN");
  // Update mode returns before anything is compared, and just the exact value "1" turns it on.
  if (update && std::strcmp(update, "1") == 0) return write(path) ? "" : "cannot write " + path;
  std::vector<uint8_t> bytes;
  Picture expected;
  if (!ReadFile(path, &bytes) || bytes.empty()) {
    write(dir + name + ".actual.png");
    return "no golden picture " + path + " (run with KQ_UPDATE_GOLDEN=1 to make it)";
  }
  if (!Picture_DecodePng(bytes.data(), bytes.size(), &expected, &why)) return path + ": " + why;
  // Checked before the pixel loop, which uses one index for both pictures and could otherwise run
  // past the end of the golden one.
  if (expected.width != width || expected.height != height) {
    write(dir + name + ".actual.png");
    return "size differs from " + path;
  }
  size_t diffs = 0, first = 0;
  // diffs++ runs just for differing pixels, so `first` is set once, at the first of them. Golden
  // alpha counts too: a pixel there that is not opaque differs. In a picture 100 wide, index 250
  // is reported as (50,2).
  for (size_t i = 0; i < actual.pixels.size(); i++)
    if (actual.pixels[i] != expected.pixels[i] && diffs++ == 0) first = i;
  if (!diffs) return "";
  write(dir + name + ".actual.png");
  char text[160];
  std::snprintf(text, sizeof text, "%zu pixels differ from %s, first at (%zu,%zu): expected %08X, got %08X",
                diffs, path.c_str(), first % size_t(width), first / size_t(width), expected.pixels[first],
                actual.pixels[first]);
  return text;
}
