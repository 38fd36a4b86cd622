/*
 * Checks the sprites of a game and writes them into one chunk, handing their frames to the texture
 * packer on the way. A first pass refuses malformed sprites and sorts the rest by index; the
 * second writes each entry with its box, then either a skeleton payload or frame references and
 * one collision mask. The box is worked out before the mask, because a sprite that is not precise
 * fills its mask from it.
 */
#include "tools/gamedata_builder/sprite_chunks.h"

#include <algorithm>
#include <map>
#include <set>

#include "draw/skeleton/skeleton_scramble.h"

namespace {

// The skeleton form: frame count -1, a version word, kind 2 (in the layer mode then the playback
// speed and its type), then the skeleton payload with the two texts scrambled. No masks: the
// skeleton's bounding polygons collide.
void WriteSkeleton(const SpriteDescription& s, bool layerMode, ChunkWriter& w) {
  w.S32(-1);
  w.U32(1);  // version
  w.U32(2);  // kind: skeleton
  if (layerMode) {
    w.F32(s.playbackSpeed);
    w.S32(s.playbackSpeedType);
  }
  // The texts are scrambled in place, so this is done on copies and the description keeps its
  // plain ones.
  std::vector<uint8_t> json(s.skeletonJson.begin(), s.skeletonJson.end());
  std::vector<uint8_t> atlas(s.skeletonAtlas.begin(), s.skeletonAtlas.end());
  Skeleton_Scramble(json.data(), json.size());
  Skeleton_Scramble(atlas.data(), atlas.size());
  w.U32(0);
  w.U32(uint32_t(json.size()));
  w.U32(uint32_t(atlas.size()));
  w.U32(uint32_t(s.skeletonPage.size()));
  w.S32(s.skeletonPageWidth);
  w.S32(s.skeletonPageHeight);
  w.Bytes(json);
  w.Bytes(atlas);
  w.Bytes(s.skeletonPage);
}

}  // namespace

void SpriteChunk_BBox(const SpriteDescription& s, int32_t width, int32_t height, int32_t box[4]) {
  if (s.bboxMode == 2) {
    std::copy(s.bbox, s.bbox + 4, box);
    return;
  }
  if (s.bboxMode == 1 || !s.transparent) {
    box[0] = 0, box[1] = 0, box[2] = width - 1, box[3] = height - 1;
    return;
  }
  // The box is the union over all frames: solid pixels at (2, 3) in one and (5, 1) in another give
  // {2, 1, 5, 3}. Pixels are addressed by the width and height passed in, so the frames must have
  // that size.
  int32_t l = INT32_MAX, t = INT32_MAX, r = -1, b = -1;
  for (const Picture& p : s.frames)
    for (int32_t y = 0; y < height; y++)
      for (int32_t x = 0; x < width; x++)
        if (p.pixels[size_t(y) * size_t(width) + size_t(x)] >> 24) {
          l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), b = std::max(b, y);
        }
  // With no solid pixel at all, the box is the single pixel at 0, 0.
  if (r < 0) l = t = r = b = 0;
  box[0] = l, box[1] = t, box[2] = r, box[3] = b;
}

bool SpriteChunk_Write(const GameDescription& game, ChunkWriter& w, TexturePacker* packer,
                       uint32_t firstEntry, std::string* error) {
  std::map<int32_t, const SpriteDescription*> byIndex;
  std::set<std::string> names;
  for (size_t i = 0; i < game.sprites.size(); i++) {
    const SpriteDescription& s = game.sprites[i];
    // A negative index means the sprite takes its position in the description, which can clash
    // with an index another sprite asks for.
    int32_t index = s.index >= 0 ? s.index : int32_t(i);
    std::string where = "sprite " + (s.name.empty() ? std::to_string(index) : s.name);
    if (s.name.empty()) return *error = where + ": no name", false;
    if (!names.insert(s.name).second) return *error = where + ": the name is used twice", false;
    if (index > 1000000) return *error = where + ": index " + std::to_string(index) + " is too large", false;
    if (!byIndex.emplace(index, &s).second)
      return *error = where + ": index " + std::to_string(index) + " is used twice", false;
    for (const Picture& p : s.frames)
      if (p.width != s.frames[0].width || p.height != s.frames[0].height || p.width < 1 || p.height < 1 ||
          p.width > 32767 || p.height > 32767 || p.pixels.size() != size_t(p.width) * size_t(p.height))
        return *error = where + ": frames must all be of one size from 1 to 32767 pixels", false;
    if (s.bboxMode < 0 || s.bboxMode > 2) return *error = where + ": the box mode must be 0, 1 or 2", false;
  }
  // The list runs to the highest index, not to the number of sprites: indices 0 and 4 make 5
  // slots, and slots 1 to 3 are given no entry.
  uint32_t count = byIndex.empty() ? 0 : uint32_t(byIndex.rbegin()->first + 1);
  uint32_t slots = w.List(count);
  for (const auto& [index, sp] : byIndex) {
    const SpriteDescription& s = *sp;
    const bool skeleton = !s.skeletonJson.empty();
    int32_t width = skeleton ? s.width : s.frames.empty() ? 1 : s.frames[0].width;
    int32_t height = skeleton ? s.height : s.frames.empty() ? 1 : s.frames[0].height;
    int32_t box[4];
    SpriteChunk_BBox(s, width, height, box);
    w.Point(slots + 4 * uint32_t(index), w.Here());
    w.Text(s.name);
    w.S32(width);
    w.S32(height);
    for (int32_t v : {box[0], box[2], box[3], box[1]}) w.S32(v);  // stored left, right, bottom, top
    w.U32(s.transparent);
    w.U32(s.smooth);
    w.U32(s.preload);
    w.S32(s.bboxMode);
    w.U32(s.precise);
    w.S32(s.originX);
    w.S32(s.originY);
    if (skeleton) {
      WriteSkeleton(s, game.header.versionWords[0] >= 2, w);
      while (w.body.size() % 4) w.body.push_back(0);
      continue;
    }
    w.U32(uint32_t(s.frames.size()));
    // The packer keeps the address of each picture, so the game's frames must stay in place until
    // its Finish has run.
    for (const Picture& p : s.frames)
      w.PageEntry(firstEntry + packer->Add(p, s.textureGroup, s.texturePageSize));
    // One mask for every frame.
    w.U32(1);
    // Rows are rounded up to whole bytes, leftmost pixel in the highest bit: at width 9 a row
    // takes 2 bytes, and x = 8 sets 0x80 in the second.
    size_t rowBytes = size_t((width + 7) / 8);
    std::vector<uint8_t> mask(rowBytes * size_t(height), 0);
    auto set = [&](int32_t x, int32_t y) {
      mask[size_t(y) * rowBytes + size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
    };
    if (s.precise) {
      for (const Picture& p : s.frames)
        for (int32_t y = 0; y < height; y++)
          for (int32_t x = 0; x < width; x++)
            if (p.pixels[size_t(y) * size_t(width) + size_t(x)] >> 24) set(x, y);
    } else {
      // A manual box is copied as given and may reach outside the sprite, so it is clipped here to
      // keep the writes inside the mask.
      for (int32_t y = std::max(box[1], 0); y <= std::min(box[3], height - 1); y++)
        for (int32_t x = std::max(box[0], 0); x <= std::min(box[2], width - 1); x++) set(x, y);
    }
    w.Bytes(mask);
  }
  // Masks end on any byte; the chunks after this one (TPAG among them) must stay word-aligned.
  while (w.body.size() % 4) w.body.push_back(0);
  return true;
}
