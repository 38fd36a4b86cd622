// The builder's JSON keys of the layer mode: a header of major version 2 with its game speed, a
// background that is a tile set, and a room's layers of each kind, written and checked; mistakes are
// refused with their place.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gamedata/chunk_check.h"
#include "tools/gamedata_builder/description_json.h"
#include "tools/gamedata_builder/gamedata_builder.h"

namespace {

// One small game with a layer of each kind, from which the first test builds and checks game data.
// The counts have to agree: 4 tiles with 2 frames need 8 ids, and a map of 2 by 1 needs 2 cells.
// The cell 4294967295 and the colour 4278190335 do not fit a signed 32-bit number, so they must be
// read unsigned.
const char* kGame = R"({
  "header": {"game_name": "json layers", "version_words": [2, 0, 0, 0], "game_speed": 50},
  "backgrounds": [{"name": "bTiles", "image": "layers_room.png",
                   "tile_set": {"tile_width": 16, "tile_height": 16, "columns": 10, "tile_count": 4,
                                "frames_per_tile": 2, "frame_time": 250000, "ids": [0, 0, 1, 2, 3, 4, 5, 6]}}],
  "rooms": [{"name": "r", "flags": 131074, "layers": [
    {"name": "Tiles", "id": 3, "kind": 4, "depth": 10, "tile_set": 0, "width": 2, "height": 1,
     "cells": [1, 4294967295]},
    {"name": "Assets", "id": 4, "kind": 3, "tiles": [{"x": 1, "sprite": 0, "width": 4, "height": 4}],
     "sprites": [{"name": "s", "sprite": 0, "x": 3, "scale_x": 2}]},
    {"name": "Back", "id": 5, "kind": 1, "sprite": 0, "htiled": 1, "colour": 4278190335},
    {"name": "Inst", "id": 6, "kind": 2, "instances": []}
  ]}]
})";

TEST(LayerDescription, LayerKeysBuildACheckedGame) {
  // KQ_SOURCE_DIR must be set when the test runs, because getenv returns null otherwise and a
  // string cannot be made from that.
  std::string dir = std::string(std::getenv("KQ_SOURCE_DIR")) + "/tests/golden";
  GameDescription game;
  std::string manifest, error;
  ASSERT_TRUE(GameDescription_FromJson(kGame, dir, &game, &manifest, &error)) << error;
  EXPECT_EQ(game.header.gameSpeed, 50.0f);
  ASSERT_EQ(game.rooms.size(), 1u);
  // Fatal on a mismatch, since the lines below index the layers. Layers keep their JSON order, so
  // 0 is the tile layer and 1 the assets.
  ASSERT_EQ(game.rooms[0].layers.size(), 4u);
  EXPECT_EQ(game.rooms[0].layers[0].cells, (std::vector<uint32_t>{1, 0xFFFFFFFFu}));
  EXPECT_EQ(game.rooms[0].layers[1].sprites[0].scaleX, 2.0f);
  EXPECT_TRUE(game.backgrounds[0].tileSet.present);
  EXPECT_EQ(game.backgrounds[0].tileSet.ids.size(), 8u);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(GameDataBuilder_Build(game, {}, &bytes, &error)) << error;
  GameDataError check;
  // Runs the checker over the finished bytes, so the builder's output is judged by separate code.
  EXPECT_TRUE(GameData_Check(bytes.data(), uint32_t(bytes.size()), -1, &check));
}

TEST(LayerDescription, MistakesAreRefusedWithTheirPlace) {
  struct Case {
    const char* layer;
    const char* message;
  } cases[] = {
      {R"({"kind": 4, "colours": 1})", "room 0 layer 0: unknown key \"colours\""},
      {R"({"kind": 4, "cells": [1.5]})", "cells[0] should be a 32-bit cell word"},
      {R"({"kind": 2, "instances": ["a"]})", "instances[0] should be an instance id"},
      {R"({"kind": 4, "width": 2, "height": 2, "cells": [1]})", "the cells must be width x height words"},
  };
  // The layer fragment is pasted into an otherwise valid one-room game, which leaves the fragment
  // as the cause of the refusal.
  for (const Case& c : cases) {
    std::string text = R"({"header": {"version_words": [2, 0, 0, 0]}, "rooms": [{"name": "r", )";
    text += R"("flags": 131074, "layers": [)";
    text += c.layer;
    text += "]}]}";
    GameDescription game;
    std::string manifest, error;
    bool ok = GameDescription_FromJson(text, ".", &game, &manifest, &error);
    // A mistake may be caught while reading the JSON or later while building. Both stages write to
    // the same error string, so the row need not say which.
    if (ok) {
      std::vector<uint8_t> bytes;
      ok = GameDataBuilder_Build(game, {}, &bytes, &error);
    }
    EXPECT_FALSE(ok) << c.layer;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.layer << ": " << error;
  }
}

}  // namespace
