// A level room's own picture as the runner draws it: the world's floor colour, its floor picture in
// background slot 0 and the tile set's tiles, made by the art tool and placed by LevelToRoom. Two
// levels as golden pictures (the room without its instances).
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "gfx/batch.h"
#include "gfx/d3d_device.h"
#include "draw/room_draw.h"
#include "app/entry.h"
#include "tests/support/built_game.h"
#include "tools/gamedata_builder/level_room.h"
#include "tools/gamedata_builder/texture_packer.h"
#include "tools/level_solver/level_files.h"

#include "gfx_test_util.h"

namespace {

bool ReadPicture(const std::string& path, Picture* p, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return Picture_DecodePng(png.data(), png.size(), p, error);
}

TEST(LevelRoomPicture, TheRunnerDrawsTheFloorAndTheWallsOfTwoLevels) {
  const std::string artDir = KQ_ART_DIR, levels = KQ_LEVELS_DIR;
  for (int n : {5, 88}) {
    SCOPED_TRACE("level " + std::to_string(n));
    GameDescription g;
    g.header.gameName = "levelroom";
    g.header.width = 854;
    g.header.height = 480;
    // The art tool's backgrounds, in art.json's order: tile sets 1-5, floors 1-5.
    for (int kind = 0; kind < 2; kind++)
      for (int world = 1; world <= 5; world++) {
        BackgroundDescription b;
        b.name = std::string(kind == 0 ? "bgLevelTiles" : "bgLevelFloor") + std::to_string(world);
        Picture p;
        std::string error;
        std::string path = artDir;
        path += "/backgrounds/";
        path += b.name;
        path += ".png";
        ASSERT_TRUE(ReadPicture(path, &p, &error)) << error;
        b.width = p.width;
        b.height = p.height;
        b.pixels = std::move(p.pixels);
        b.transparent = kind == 0;
        b.preload = true;
        g.backgrounds.push_back(std::move(b));
      }
    level::Level lv;
    std::string error;
    ASSERT_TRUE(level::LoadLevel(levels, n, &lv, &error)) << error;
    RoomDescription room;
    int next = 0;
    ASSERT_TRUE(LevelToRoom(lv, 100000, &room, &next, &error)) << error;
    room.instances.clear();  // the game's objects are not part of this picture
    room.creationCode.clear();
    g.rooms = {room};
    ASSERT_TRUE(BuiltGame_Start(g, &error)) << error;
    Start_Frame();
    DrawRoom();
    GraphicsFlush();
    char name[64];
    std::snprintf(name, sizeof name, "content_level%03d_room", n);
    EXPECT_EQ(gfxtest::MatchBackBufferGolden(g_D3D.device, name), "");
    if (g_D3D.sceneDepth > 0) End_Frame(false);
    BuiltGame_Stop();
  }
}

}  // namespace
