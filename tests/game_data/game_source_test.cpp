// The game's description as kq_game_data reads and assembles it: mistakes are named, never
// silently defaulted, and a sprite the art lacks leaves its object without one and adds a note.
#include "tools/game_data/game_source.h"

#include <string>

#include <gtest/gtest.h>

#include "tools/game_data/game_assemble.h"
#include "tools/gamedata_builder/level_room.h"

namespace {

// Parses three JSON texts for the game, its objects and its rooms into a GameSource, then
// assembles that with the art into numbered objects, rooms, a table of code names and generated
// headers. These constants are the good baseline. The refusal cases swap one of the three for a
// broken text, so the expected message has one cause. SmallInputs pairs the baseline with a single
// drawn sprite, and the assembly tests change that result before or after calling GameAssemble.
const char* kGame = R"({"game_name": "G", "scripts": ["scrA"], "room_function_base": 10})";
// Index 1 is skipped so that assembly has to make an empty slot. The events of oA are listed out
// of kind order, and Collision_2 points at oB by its index. SmallInputs draws no sGate, which
// makes oB the object that loses its sprite.
const char* kObjects = R"({"objects": [
  {"index": 0, "name": "oA", "sprite": "sA", "events": ["Step_0", "Create_0", "Collision_2"]},
  {"index": 2, "name": "oB", "sprite": "sGate", "solid": true, "events": []}]})";
const char* kRooms = R"({"level_rooms": {"first_index": 0, "count": 0}, "rooms": [
  {"index": 0, "name": "rA", "creation_code": true, "instances": [
    {"object": "oA", "x": 4, "y": 8}, {"object": "oB", "x": 0, "y": 0, "creation_code": true}]}]})";

// The expectation is non-fatal: if a broken text parses after all, the failure is recorded here
// and the caller still gets whatever the error holds, so its remaining cases run.
std::string ParseError(const std::string& game, const std::string& objects, const std::string& rooms) {
  GameSource source;
  std::string error;
  EXPECT_FALSE(GameSource_Parse(game, objects, rooms, &source, &error));
  return error;
}

TEST(GameSource, MistakesAreNamed) {
  // The first three fields are whole texts handed to the parser, while expected is a fragment that
  // may stand anywhere in the message.
  struct Case {
    std::string game, objects, rooms, expected;
  };
  // Some limits these cases pin down: bit 32 is refused as a flag bit, an event number may not
  // have a padding zero (Step_00), two objects with index 3 break the ascending order, so equal
  // indices count as a mistake, and a tile source of three or of five numbers fails, not just a
  // short one.
  const Case cases[] = {
      {R"({"game_name": "G", "windw": [1, 2]})", kObjects, kRooms, "game.json: unknown key \"windw\""},
      {R"({"scripts": []})", kObjects, kRooms, "game.json: no game_name"},
      {R"({"game_name": "G", "scripts": ["a", "a"]})", kObjects, kRooms, "script a is listed twice"},
      {R"({"game_name": "G", "global_init": ["b"]})", kObjects, kRooms,
       "global_init names b, which is not a script"},
      {R"({"game_name": "G", "options": {"flag_bits": [32]}})", kObjects, kRooms,
       "flag_bits[0] should be a bit number"},
      {kGame, R"({"objects": [{"index": 0, "name": "oA", "events": ["Step"]}]})", kRooms,
       "event \"Step\" is not Kind_n"},
      {kGame, R"({"objects": [{"index": 0, "name": "oA", "events": ["Jump_0"]}]})", kRooms,
       "event \"Jump_0\" is not Kind_n"},
      {kGame, R"({"objects": [{"index": 0, "name": "oA", "events": ["Step_00"]}]})", kRooms,
       "event \"Step_00\" is not Kind_n"},
      {kGame, R"({"objects": [{"index": 0, "name": "oA", "events": ["Step_0", "Step_0"]}]})", kRooms,
       "event Step_0 is listed twice"},
      {kGame, R"({"objects": [{"index": 3, "name": "oA"}, {"index": 3, "name": "oB"}]})", kRooms,
       "ascending index order"},
      {kGame, R"({"objects": [{"index": 3, "name": "oA"}, {"index": 4, "name": "oA"}]})", kRooms,
       "object oA is defined twice"},
      {kGame, R"({"objects": [{"name": "oA"}]})", kRooms, "no index"},
      {kGame, R"({"objects": [{"index": 0, "name": "o A"}]})", kRooms, "no usable name"},
      {kGame, kObjects, R"({"rooms": [{"index": 0, "name": "r", "instances": [{"x": 1}]}]})", "no object"},
      {kGame, kObjects, R"({"rooms": [{"index": 0, "name": "r", "colour": "red"}]})",
       "colour should be a number"},
      {kGame, kObjects, R"({"rooms": [{"index": 0, "name": "r", "tiles": [{"source": [0, 0, 8, 8]}]}]})",
       "no background"},
      {kGame, kObjects,
       R"({"rooms": [{"index": 0, "name": "r", "tiles": [{"background": "b", "source": [0, 0, 8]}]}]})",
       "source should be [left, top, width, height]"},
      {kGame, kObjects,
       R"({"rooms": [{"index": 0, "name": "r", "tiles": [{"background": "b", "source": [0, 0, 8, 8, 8]}]}]})",
       "source should be [left, top, width, height]"},
      {kGame, kObjects,
       R"({"rooms": [{"index": 0, "name": "r", "tiles": [{"background": "b", "sorce": [0, 0, 8, 8]}]}]})",
       "unknown key \"sorce\""},
      {kGame, "{", kRooms, "objects.json: not valid JSON"},
  };
  for (const Case& c : cases) {
    std::string error = ParseError(c.game, c.objects, c.rooms);
    EXPECT_NE(error.find(c.expected), std::string::npos)
        << "expected \"" << c.expected << "\", got: " << error;
  }
}

// Each call parses afresh, so a test may edit the returned source and art without touching another
// test.
GameInputs SmallInputs() {
  GameInputs in;
  std::string error;
  EXPECT_TRUE(GameSource_Parse(kGame, kObjects, kRooms, &in.source, &error)) << error;
  SpriteDescription s;
  s.name = "sA";
  // The index differs from the sprite's position in the art list, which is 0, so a mix-up of the
  // two shows in the results.
  s.index = 3;
  s.frames.resize(1);
  s.frames[0].width = s.frames[0].height = 1;
  s.frames[0].pixels = {0xFFFFFFFFu};
  in.art.sprites.push_back(s);
  return in;
}

TEST(GameSource, AssemblesNamesIntoIndicesAndTheTable) {
  GameInputs in = SmallInputs();
  AssembledGame out;
  std::string error;
  ASSERT_TRUE(GameAssemble(in, &out, &error)) << error;
  // The list is as long as the highest index plus one: indices 0 and 2 give three slots, with slot
  // 1 marked as not present.
  ASSERT_EQ(out.game.objects.size(), 3u);
  EXPECT_EQ(out.game.objects[0].sprite, 3);
  EXPECT_FALSE(out.game.objects[1].present);
  // Events keep their order within a kind and are grouped kind by kind.
  ASSERT_EQ(out.game.objects[0].events.size(), 3u);
  // The source order Step_0, Create_0, Collision_2 becomes Create, Step, Collision, so Create
  // moves from second place to first.
  EXPECT_EQ(out.game.objects[0].events[0].code, "kql_Object_oA_Create_0");
  EXPECT_EQ(out.game.objects[0].events[2].code, "kql_Object_oA_Collision_2");
  // For a collision the sub-number is the index of the other object, here 2 for oB.
  EXPECT_EQ(out.game.objects[0].events[2].sub, 2);
  // Scripts come first, then object events in their grouped order, then the room's own code and
  // that of its instances. oB has no events and adds nothing. With room_function_base at 10, the
  // instance's name carries 11 although its place in the table is 5.
  const std::vector<std::string> table = {"kql_Script_scrA",      "kql_Object_oA_Create_0",
                                          "kql_Object_oA_Step_0", "kql_Object_oA_Collision_2",
                                          "kql_Room_rA_Create",   "kql_RoomCC_rA_11_Create"};
  EXPECT_EQ(out.manifest, table);
  EXPECT_EQ(out.game.rooms[0].instances[1].creationCode, "kql_RoomCC_rA_11_Create");
  EXPECT_EQ(out.game.rooms[0].instances[0].id, 100000);
  // The gate's sprite is not drawn yet: no sprite, one note, and the build goes on.
  EXPECT_EQ(out.game.objects[2].sprite, -1);
  ASSERT_EQ(out.notes.size(), 1u);
  EXPECT_NE(out.notes[0].find("sGate"), std::string::npos);

  // kCount is one past the highest index, not the number of entries: two objects up to index 2
  // give 3, and the lone sprite at index 3 gives 4.
  std::string ids = GameIdsHeader(out.game);
  for (const char* line :
       {"namespace obj {\ninline constexpr int32_t oA = 0;\ninline constexpr int32_t oB = 2;\n"
        "inline constexpr int32_t kCount = 3;\n}",
        "namespace spr {\ninline constexpr int32_t sA = 3;\ninline constexpr int32_t kCount = 4;",
        "namespace rm {\ninline constexpr int32_t rA = 0;"})
    EXPECT_NE(ids.find(line), std::string::npos) << line << "\nin:\n" << ids;
  // The art has no backgrounds, and then the whole namespace is left out, not written empty.
  EXPECT_EQ(ids.find("namespace bg"), std::string::npos);
  EXPECT_NE(GameManifestHeader(out.manifest).find("\nKQL_FN(kql_Object_oA_Step_0)\n"), std::string::npos);
}

// Background names resolve to positions in the art list. The art holds bgTrail before bgSky, while
// the rooms mention bgSky first, so numbering by first use would give the wrong indices.
TEST(GameSource, RoomPicturesAreNamedAndTheirTilesTakeIdsBelowTheLevels) {
  const char* rooms = R"({"level_rooms": {"first_index": 0, "count": 0}, "rooms": [
    {"index": 0, "name": "rA", "background": "bgSky", "tiles": [
      {"background": "bgTrail", "source": [4, 0, 96, 24], "x": 134, "y": 300, "depth": 999999}]},
    {"index": 1, "name": "rB", "tiles": [{"background": "bgSky", "source": [0, 0, 8, 8], "x": 1, "y": 2}]}]})";
  GameInputs in = SmallInputs();
  std::string error;
  // This second parse replaces the baseline source, rooms included, and leaves the art from
  // SmallInputs in place.
  ASSERT_TRUE(GameSource_Parse(kGame, kObjects, rooms, &in.source, &error)) << error;
  in.art.backgrounds.resize(2);
  in.art.backgrounds[0].name = "bgTrail";
  in.art.backgrounds[1].name = "bgSky";
  AssembledGame out;
  ASSERT_TRUE(GameAssemble(in, &out, &error)) << error;
  const RoomDescription& a = out.game.rooms[0];
  EXPECT_EQ(a.backgrounds[0].visible, 1u);
  EXPECT_EQ(a.backgrounds[0].index, 1);
  EXPECT_EQ(a.backgrounds[0].tileX + a.backgrounds[0].tileY, 0u);  // drawn once
  ASSERT_EQ(a.tiles.size(), 1u);
  EXPECT_EQ(a.tiles[0].background, 0);
  EXPECT_EQ(a.tiles[0].left, 4);
  EXPECT_EQ(a.tiles[0].width, 96);
  EXPECT_EQ(a.tiles[0].height, 24);
  EXPECT_EQ(a.tiles[0].x, 134);
  EXPECT_EQ(a.tiles[0].depth, 999999);
  EXPECT_EQ(a.tiles[0].id, kFirstTileId);
  const RoomDescription& b = out.game.rooms[1];
  // rB names no background of its own. Its tile using bgSky does not make the room's background
  // visible.
  EXPECT_EQ(b.backgrounds[0].visible, 0u);
  ASSERT_EQ(b.tiles.size(), 1u);
  EXPECT_EQ(b.tiles[0].background, 1);
  // Tile ids run on across rooms: rA's only tile takes the first id and rB's takes the next, not
  // the first again.
  EXPECT_EQ(b.tiles[0].id, kFirstTileId + 1);

  // A picture the art does not draw is named.
  in.art.backgrounds.pop_back();
  // Only bgSky, the last entry, was removed, so bgTrail still resolves. Unlike a missing sprite,
  // which costs a note, a missing background stops the assembly.
  EXPECT_FALSE(GameAssemble(in, &out, &error));
  EXPECT_NE(error.find("room rA names the background bgSky, which the art does not draw"), std::string::npos)
      << error;
}

TEST(GameSource, ACollisionWithAMissingObjectIsRefused) {
  GameInputs in = SmallInputs();
  // In source order the collision is the third event of oA. Index 1 lies inside the range 0 to 2,
  // so a check against the list's length alone would let it through; the slot's presence has to be
  // checked too.
  in.source.objects[0].events[2].sub = 1;  // the empty slot
  AssembledGame out;
  std::string error;
  EXPECT_FALSE(GameAssemble(in, &out, &error));
  EXPECT_NE(error.find("names object 1, which does not exist"), std::string::npos) << error;
}

}  // namespace
