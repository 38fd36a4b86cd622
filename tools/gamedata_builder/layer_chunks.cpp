/*
 * Appends layer-mode records to the chunk writer, field after field in a fixed order. Lists of
 * layers, tiles and sprites begin with a table of pointer slots, and each slot is aimed at its
 * record just before that record is written. Input that fails a check returns false with a
 * message. A refused layer leaves its header and the layers before it in the writer, while a
 * refused tile set has written nothing.
 */
#include "tools/gamedata_builder/layer_chunks.h"

#include <cstring>

bool LayerChunks_WriteRoomLayers(ChunkWriter& w, const std::vector<LayerDescription>& layers,
                                 std::string* error) {
  // Slots are 4 bytes apart, so layer i is reached through slots + 4 * i.
  uint32_t slots = w.List(uint32_t(layers.size()));
  for (size_t i = 0; i < layers.size(); i++) {
    const LayerDescription& l = layers[i];
    std::string where = "layer " + (l.name.empty() ? std::to_string(l.id) : l.name);
    w.Point(slots + 4 * uint32_t(i), w.Here());
    w.OptionalText(l.name);
    w.S32(l.id);
    w.S32(l.kind);
    w.S32(l.depth);
    w.F32(l.x);
    w.F32(l.y);
    w.F32(l.hspeed);
    w.F32(l.vspeed);
    w.U32(l.visible);
    // A kind outside 1 to 4 adds nothing after the common fields.
    switch (l.kind) {
      case 1:
        w.U32(l.bgVisible);
        w.U32(l.bgForeground);
        w.S32(l.bgSprite);
        w.U32(l.htiled);
        w.U32(l.vtiled);
        w.U32(l.stretch);
        w.U32(l.bgColour);
        w.F32(l.imageIndex);
        w.F32(l.imageSpeed);
        w.S32(l.speedType);
        break;
      case 2:
        w.U32(uint32_t(l.instances.size()));
        for (int32_t id : l.instances) w.S32(id);
        break;
      case 3: {
        // Both slots are reserved before either list, so the two pointers sit side by side ahead
        // of the data.
        uint32_t tileList = w.Slot(), spriteList = w.Slot();
        w.Point(tileList, w.Here());
        uint32_t s = w.List(uint32_t(l.tiles.size()));
        for (size_t k = 0; k < l.tiles.size(); k++) {
          const LayerTileDescription& t = l.tiles[k];
          w.Point(s + 4 * uint32_t(k), w.Here());
          for (int32_t v : {t.x, t.y, t.sprite, t.left, t.top, t.width, t.height, t.depth, t.id}) w.S32(v);
          w.F32(t.scaleX);
          w.F32(t.scaleY);
          w.U32(t.colour);
        }
        w.Point(spriteList, w.Here());
        s = w.List(uint32_t(l.sprites.size()));
        for (size_t k = 0; k < l.sprites.size(); k++) {
          const LayerSpriteDescription& sp = l.sprites[k];
          w.Point(s + 4 * uint32_t(k), w.Here());
          w.OptionalText(sp.name);
          w.S32(sp.sprite);
          w.S32(sp.x);
          w.S32(sp.y);
          w.F32(sp.scaleX);
          w.F32(sp.scaleY);
          w.U32(sp.colour);
          w.F32(sp.imageSpeed);
          w.S32(sp.speedType);
          w.F32(sp.imageIndex);
          w.F32(sp.angle);
        }
        break;
      }
      case 4:
        // Negative sizes are refused before the casts, which would turn them into huge values. A 3
        // x 2 layer needs exactly 6 cells.
        if (l.width < 0 || l.height < 0 || l.cells.size() != size_t(l.width) * size_t(l.height))
          return *error = where + ": the cells must be width x height words", false;
        w.S32(l.tileSet);
        w.S32(l.width);
        w.S32(l.height);
        for (uint32_t c : l.cells) w.U32(c);
        break;
    }
  }
  return true;
}

bool LayerChunks_WriteTileSet(ChunkWriter& w, const TileSetDescription& set, std::string* error) {
  if (!set.present) {
    w.U32(0);
    return true;
  }
  // The division in the last loop relies on framesPerTile being above 0.
  if (set.tileWidth <= 0 || set.tileHeight <= 0 || set.columns <= 0 || set.framesPerTile <= 0 ||
      set.tileCount < 0)
    return *error = "tile set: tile sizes, columns and frames must be above 0", false;
  size_t entries = size_t(set.tileCount) * size_t(set.framesPerTile);
  if (!set.ids.empty() && set.ids.size() != entries)
    return *error = "tile set: the image-tile table must hold tile count x frames entries", false;
  w.U32(2);
  for (int32_t v : {set.tileWidth, set.tileHeight, set.borderX, set.borderY, set.columns, set.framesPerTile,
                    set.tileCount})
    w.S32(v);
  w.U32(0);  // padding before the 64-bit frame time
  // The 64-bit value goes out as two words, low half first.
  uint64_t time;
  std::memcpy(&time, &set.frameTime, 8);
  w.U32(uint32_t(time));
  w.U32(uint32_t(time >> 32));
  // Without a table, each tile repeats its own number for all its frames: 3 tiles of 2 frames give
  // 0, 0, 1, 1, 2, 2.
  for (size_t i = 0; i < entries; i++)
    w.U32(set.ids.empty() ? uint32_t(i / size_t(set.framesPerTile)) : set.ids[i]);
  return true;
}
