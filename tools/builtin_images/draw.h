// The pictures of the built-in image table, each drawn from code.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Straight (not premultiplied) RGBA, rows top to bottom.
struct BiImage {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

constexpr int kParticleShapeCount = 14;

// Entry 0 of the table.
BiImage DrawSoftDot();
// Particle shape 0..13 in the order pixel, disk, square, line, star, circle, ring, sphere, flare,
// spark, explosion, cloud, smoke, snow.
BiImage DrawParticleShape(int shape);
// The 256 x 128 debug font atlas: characters 32..136 drawn into the cells of the built-in glyph table.
bool DrawDebugFont(const std::string& fontFile, BiImage* out, std::string* error);
// A splash image: a title card on the game's menu background.
bool DrawSplash(const std::string& titleFontFile, int width, int height, BiImage* out, std::string* error);

bool EncodePng(const BiImage& image, std::vector<uint8_t>* out);
