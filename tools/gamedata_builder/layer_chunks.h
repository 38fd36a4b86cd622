// The builder's layer-mode records: a room's layer list and a background's tile-set values.
#pragma once
#include <string>
#include <vector>

#include "tools/gamedata_builder/chunk_writer.h"
#include "tools/gamedata_builder/layer_description.h"

// Writes the layer list of a room at the writer's end; false with `error` set for a layer the
// format cannot hold.
bool LayerChunks_WriteRoomLayers(ChunkWriter& w, const std::vector<LayerDescription>& layers,
                                 std::string* error);
// The words after a background entry's page entry in the layer mode: the entry format (2 with a tile
// set, else 0) and the tile set.
bool LayerChunks_WriteTileSet(ChunkWriter& w, const TileSetDescription& set, std::string* error);
