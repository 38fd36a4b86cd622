// Tile-map cell words: corner texture coordinates for mirror, flip and rotate, the frame advance
// and pixel-to-cell addressing.
#include "draw/layers/tilemap.h"

#include <cmath>

#include <gtest/gtest.h>

#include "draw/layers/layer_model.h"

namespace {

TEST(TileMap, CornerUVsFollowMirrorFlipAndRotate) {
  // Source rectangle u 0.25 .. 0.5, v 0 .. 1; corners top-left, top-right, bottom-left, bottom-right.
  const float L = 0.25f, R = 0.5f, T = 0.0f, B = 1.0f;
  struct Case {
    uint32_t word;
    float u[4], v[4];
  } cases[] = {
      {5, {L, R, L, R}, {T, T, B, B}},
      {5 | TILE_MIRROR, {R, L, R, L}, {T, T, B, B}},
      {5 | TILE_FLIP, {L, R, L, R}, {B, B, T, T}},
      {5 | TILE_MIRROR | TILE_FLIP, {R, L, R, L}, {B, B, T, T}},
      // A quarter turn clockwise: top-left shows the old bottom-left, and so on round.
      {5 | TILE_ROTATE, {L, L, R, R}, {B, T, B, T}},
      {5 | TILE_ROTATE | TILE_MIRROR, {R, R, L, L}, {B, T, B, T}},
  };
  for (const Case& c : cases) {
    float u[4], v[4];
    TileMap_CornerUVs(c.word, L, T, R, B, u, v);
    for (int i = 0; i < 4; i++) {
      EXPECT_EQ(u[i], c.u[i]) << std::hex << c.word << " corner " << i;
      EXPECT_EQ(v[i], c.v[i]) << std::hex << c.word << " corner " << i;
    }
  }
}

TEST(TileMap, FrameAdvanceWrapsOnceAndNeverDividesByZero) {
  // Four frames of 250,000 us at 60 steps a second: 1/15 a step.
  float f = 0;
  for (int i = 0; i < 15; i++) f = TileMap_AdvanceFrame(f, 250000, 4, 60.0);
  EXPECT_NEAR(f, 1.0f, 1e-4);
  EXPECT_NEAR(TileMap_AdvanceFrame(3.9666667f, 250000, 4, 60.0), 0.0333333f, 1e-4);
  struct Case {
    int64_t time;
    int32_t frames;
    double fps;
  } guarded[] = {{0, 4, 60}, {250000, 0, 60}, {250000, 4, 0}, {-5, 4, 60}, {250000, 4, NAN}};
  for (const Case& c : guarded) EXPECT_EQ(TileMap_AdvanceFrame(2.5f, c.time, c.frames, c.fps), 2.5f);
}

TEST(TileMap, PixelToCellCountsTheMapAndLayerPositions) {
  CTilemapLayerElement map;
  map.x = 10, map.y = 20, map.width = 4, map.height = 3;
  CLayer layer;
  layer.x = 100, layer.y = 0;
  struct Case {
    float px, py;
    bool inside;
    int32_t cx, cy;
  } cases[] = {
      {110, 20, true, 0, 0},      {173.99f, 67.99f, true, 3, 2}, {174, 20, false, 0, 0},
      {109.99f, 20, false, 0, 0}, {126, 36, true, 1, 1},         {130, 68, false, 0, 0},
  };
  for (const Case& c : cases) {
    int32_t cx = -1, cy = -1;
    EXPECT_EQ(TileMap_PixelToCell(&map, &layer, 16, 16, c.px, c.py, &cx, &cy), c.inside)
        << c.px << "," << c.py;
    if (c.inside) {
      EXPECT_EQ(cx, c.cx);
      EXPECT_EQ(cy, c.cy);
    }
  }
  int32_t cx, cy;
  EXPECT_FALSE(TileMap_PixelToCell(&map, &layer, 0, 16, 120, 30, &cx, &cy));
  EXPECT_FALSE(TileMap_PixelToCell(&map, &layer, 16, 16, NAN, 30, &cx, &cy));
}

}  // namespace
