// Builder to loader: what the builder writes is what the loader reads back.
#include <algorithm>
#include <cstring>
#include <set>

#include <gtest/gtest.h>

#include "gamedata/chunk_check.h"
#include "gamedata/game_data.h"
#include "gamedata/game_header.h"
#include "gamedata/language.h"
#include "gamedata/le_bytes.h"
#include "gamedata/options.h"
#include "gamedata/texture_setup.h"
#include "tests/gamedata/gamedata_test_util.h"
#include "tools/gamedata_builder/gamedata_builder.h"

namespace {

// What RecordingCreate was handed, in call order. The pointers lead into the loaded bytes, so they
// are good only while that buffer lives and is not resized.
std::vector<std::pair<const uint8_t*, uint32_t>> g_Images;
// Makes ids that tell both the call and its flags: the second image with flags 1 gets 500 + 1 + 10
// = 511. The index comes from the size of g_Images, so the list has to be cleared before each load
// for ids to start at 500.
int32_t RecordingCreate(const uint8_t* image, uint32_t size, int flags) {
  g_Images.push_back({image, size});
  return 500 + int32_t(g_Images.size() - 1) + 10 * flags;
}

// Loads a fresh build of TestGame for each test, leaving the results in the globals g_GameHeader,
// g_Options, g_Languages, g_TextureIdMap and g_GameData. data_ is a member because the loader
// patches the bytes in place and the tests go on reading them through pointers and offsets.
class RoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    g_Images.clear();
    // Has to come before LoadEmbedded, which makes the textures during the load.
    Texture_SetCreator(RecordingCreate);
    data_ = BuildTestGame();
    ASSERT_TRUE(LoadEmbedded(&data_, &error_)) << error_;
  }
  void TearDown() override {
    // The creator is shared by the whole program, so it is taken out again before other tests load
    // a game.
    Texture_SetCreator(nullptr);
    GameData_Free();
  }
  std::vector<uint8_t> data_;
  std::string error_;
};

// Walks the container from offset 8, stepping over each chunk's 8-byte header and its length.
// Chunks must follow kGameDataChunkOrder with nothing between them, and the walk must end exactly
// at the end of the data.
TEST_F(RoundTrip, ChunksStandInTheGameOrderWithTheirLengths) {
  // Built anew because data_ has already been patched by the loader.
  std::vector<uint8_t> data = BuildTestGame();
  ASSERT_EQ(std::memcmp(data.data(), "FORM", 4), 0);
  EXPECT_EQ(Word(data, 4), data.size() - 8);
  // Chunks that later subsystems fill are a count of 0; these four are empty.
  const std::set<std::string> empty = {"DAFL", "CODE", "VARI", "FUNC"};
  const std::set<std::string> countOnly = {"EXTN", "SOND", "AGRP", "SPRT", "BGND", "PATH", "SHDR", "AUDO"};
  uint32_t pos = 8;
  for (const char* code : kGameDataChunkOrder) {
    // Stops before reading a code and length past the end, which a wrong length in an earlier
    // chunk could lead to.
    ASSERT_LE(pos + 8, data.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.data() + pos), 4), code);
    uint32_t length = Word(data, pos + 4);
    if (empty.count(code)) {
      EXPECT_EQ(length, 0u) << code;
    }
    if (countOnly.count(code)) {
      EXPECT_EQ(length, 4u) << code;
      EXPECT_EQ(Word(data, pos + 8), 0u) << code;
    }
    // No fonts, then the font code table (256 16-bit codes) that ends every FONT chunk.
    if (std::string(code) == "FONT") {
      EXPECT_EQ(length, 4u + 512u);
      EXPECT_EQ(Word(data, pos + 8), 0u);
    }
    pos += 8 + length;
  }
  EXPECT_EQ(pos, data.size());
}

TEST_F(RoundTrip, EveryHeaderWordReadsBack) {
  const GameHeader& h = g_GameHeader;
  EXPECT_EQ(h.debugFlag, 1);
  EXPECT_EQ(h.dataVersion, 16);
  EXPECT_EQ(h.fileName, "testgame.exe");
  EXPECT_EQ(h.configName, "Release");
  EXPECT_EQ(h.lastInstanceId, 100010);
  EXPECT_EQ(h.lastTileId, 10000005);
  EXPECT_EQ(h.gameId, 0x1234567);
  // Two 32-bit words of the file are joined into one 64-bit value, low word first; held64 and
  // featureMask below work the same way.
  EXPECT_EQ(h.held[0], 11 | (int64_t(12) << 32));
  EXPECT_EQ(h.held[1], 13 | (int64_t(14) << 32));
  EXPECT_EQ(h.gameName, "testgame");
  EXPECT_EQ(h.majorVersion, 1);
  EXPECT_EQ(h.windowWidth, 854);
  EXPECT_EQ(h.windowHeight, 480);
  EXPECT_EQ(h.infoFlags, 0x8b9u);
  EXPECT_EQ(h.displayName, "Test Game");
  EXPECT_EQ(h.held64, 0x55 | (int64_t(0x66) << 32));
  EXPECT_EQ(h.featureMask, 0x4u | (uint64_t(1) << 32));
  EXPECT_EQ(h.steamAppId, 777u);
  EXPECT_EQ(h.word31, 31u);
  EXPECT_FALSE(h.objectRuntime);
  EXPECT_FALSE(h.layerMode);
  EXPECT_TRUE(h.newCodeFormat);
  EXPECT_EQ(h.formatGeneration, 800);
  // Differs from the rooms' own order, 0 then 1, so an order made up from the room count would not
  // pass.
  EXPECT_EQ(h.roomOrder, (std::vector<int32_t>{1, 0}));
}

TEST_F(RoundTrip, OptionFlagsValuesAndConstantsReadBack) {
  const GameOptions& o = g_Options;
  // The file has bit 19 set, and the loaded value lacks it: 0x00CC7A17 becomes 0x00C47A17.
  EXPECT_EQ(o.flags, 0x00CC7A17u & ~(1u << 19));  // bit 19 is never read
  EXPECT_EQ(o.valueA, -1);
  EXPECT_EQ(o.windowColour, 0x123456u);
  EXPECT_EQ(o.colourDepth, 2);
  EXPECT_EQ(o.resolution, 3);
  EXPECT_EQ(o.frequency, 4);
  EXPECT_EQ(o.valueB, 5);
  EXPECT_EQ(o.valueC, 6);
  ASSERT_NE(o.textD, nullptr);
  EXPECT_STREQ(o.textD, "dee");
  EXPECT_EQ(o.flagE, 1);
  EXPECT_TRUE(o.sleepMarginSet);
  EXPECT_EQ(o.sleepMargin, 1);
  EXPECT_TRUE(o.drawColourSet);
  EXPECT_EQ(o.drawColour, 0xFFFFFFFFu);
  // The sleep margin and draw colour were in the same list but are not kept as constants.
  // VersionMajor is both: it stays here and also fills versionMajor.
  EXPECT_EQ(o.constantNames, (std::vector<std::string>{"VersionMajor", "speed_max"}));
  EXPECT_EQ(o.constantValues, (std::vector<std::string>{"3", "7"}));
  EXPECT_TRUE(o.haveVersionMajor);
  EXPECT_EQ(o.versionMajor, 3);
}

// A language's texts run parallel to entryNames: entry 1 is "bye", so texts[1] of the first
// language is "adeus".
TEST_F(RoundTrip, LanguagesReadBack) {
  ASSERT_EQ(g_Languages.entryNames.size(), 2u);
  EXPECT_STREQ(g_Languages.entryNames[1], "bye");
  ASSERT_EQ(g_Languages.languages.size(), 2u);
  EXPECT_STREQ(g_Languages.languages[0].name, "Portugues");
  EXPECT_STREQ(g_Languages.languages[0].region, "pt");
  EXPECT_STREQ(g_Languages.languages[0].texts[1], "adeus");
  EXPECT_STREQ(g_Languages.languages[1].texts[0], "hello");
  EXPECT_EQ(g_Languages.current, 0);
}

// Loading replaces the texture index in each page record, the 16-bit value at offset 20, with the
// id the creator returned. Page 0 said 1 and now says 511; page 1 said 0 and now says 500.
TEST_F(RoundTrip, TexturesAreMadeAndTexturePagesRewrittenToTheirIds) {
  ASSERT_EQ(g_Images.size(), 2u);
  EXPECT_EQ(std::memcmp(g_Images[0].first, "\x89PNG\x01\x02\x03", 7), 0);
  // Each image is handed with the rest of the chunk as its size, never more.
  uint32_t length;
  uint32_t txtr = ChunkBody(data_, "TXTR", &length);
  EXPECT_EQ(g_Images[1].first + g_Images[1].second, data_.data() + txtr + length);
  EXPECT_EQ(g_TextureIdMap, (std::vector<int32_t>{500, 511}));
  // Page 0 named texture 1, page 1 texture 0.
  EXPECT_EQ(Le_ReadU16(data_.data() + ListEntry(data_, "TPAG", 0) + 20), 511);
  EXPECT_EQ(Le_ReadU16(data_.data() + ListEntry(data_, "TPAG", 1) + 20), 500);
}

// A page naming a texture outside the table is said on the release console, once per such page, and
// names no texture afterwards.
TEST(TexturePages, APageNamingNoTextureIsSaidOncePerPage) {
  std::vector<uint8_t> data = BuildTestGame();
  // The table has two textures, so 7 is past its end. Page 0 gets -1, stored as 0xFFFF, which
  // counts as outside the table too and gives a message of its own.
  for (uint32_t page : {0u, 1u})
    Le_WriteU16(data.data() + ListEntry(data, "TPAG", page) + 20, uint16_t(page ? 7 : -1));
  std::string error;
  CapturedLog log;
  ASSERT_TRUE(LoadEmbedded(&data, &error)) << error;
  EXPECT_EQ(log.release, "what!!!!\nwhat!!!!\n");
  EXPECT_EQ(Le_ReadU16(data.data() + ListEntry(data, "TPAG", 0) + 20), 0xFFFF);
  EXPECT_EQ(Le_ReadU16(data.data() + ListEntry(data, "TPAG", 1) + 20), 0xFFFF);
  GameData_Free();
}

// A place of the page list holding 0 names no record: the game loads, the pages that are listed are
// rewritten as ever, and nothing is written where offset 0 points (the container's own header).
TEST(TexturePages, AListPlaceOfZeroNamesNoRecord) {
  std::vector<uint8_t> data = BuildTestGame();
  // The offset must be taken now; once the list place is 0, the record can no longer be found
  // through the list.
  const uint32_t unlisted = ListEntry(data, "TPAG", 0);
  // The body starts with the count, so the first place of the list is 4 bytes in.
  Le_WriteU32(data.data() + ChunkBody(data, "TPAG") + 4, 0);
  // A record wrongly taken to be at offset 0 would have its index written at bytes 20 and 21, well
  // within these 64.
  const std::vector<uint8_t> header(data.begin(), data.begin() + 64);
  g_Images.clear();
  Texture_SetCreator(RecordingCreate);
  std::string error;
  CapturedLog log;
  bool loaded = LoadEmbedded(&data, &error);
  // Done before the ASSERT, which would leave the test with the creator still set.
  Texture_SetCreator(nullptr);
  ASSERT_TRUE(loaded) << error;
  EXPECT_EQ(log.release, "");
  EXPECT_TRUE(std::equal(header.begin(), header.end(), data.begin())) << "the header is left alone";
  EXPECT_EQ(Le_ReadU16(data.data() + unlisted + 20), 1) << "an unlisted record keeps its page index";
  EXPECT_EQ(Le_ReadU16(data.data() + ListEntry(data, "TPAG", 1) + 20), 500);
  GameData_Free();
}

// Code is stored as an index into the function table, in the order of TestManifest. Running the
// entry and reading the trace checks the index by the function it reaches, not just by its number.
TEST_F(RoundTrip, GlobalInitListAndCodeIndicesComeFromTheManifest) {
  ASSERT_EQ(g_GameData.globCount, 1u);
  EXPECT_EQ(Le_ReadS32(g_GameData.globList), 9);  // kql_Global_init
  // Each code index in the data runs the function of that name.
  auto run = [&](int32_t index) {
    TestTrace().clear();
    g_GameData.descriptor.scripts[index].function(nullptr, nullptr, nullptr, 0, nullptr);
    return TestTrace().at(0);
  };
  uint32_t script = ListEntry(data_, "SCPT", 1);
  EXPECT_EQ(TextAt(data_, Word(data_, script)), "scr_two");
  EXPECT_EQ(run(int32_t(Word(data_, script + 4))), "kql_Script_scr_two");
  uint32_t room = ListEntry(data_, "ROOM", 0);
  EXPECT_EQ(run(int32_t(Word(data_, room + 0x20))), "kql_RoomCC_rA");
  // The list at room + 0x30 begins with its count, so offset 4 is its first instance and offset 8
  // the second.
  uint32_t instance = Word(data_, Word(data_, room + 0x30) + 8);
  EXPECT_EQ(run(int32_t(Word(data_, instance + 0x10))), "kql_Room_rA_Create_100002");
  EXPECT_EQ(run(int32_t(Word(data_, instance + 0x24))), "kql_Room_rA_PreCreate_100002");
}

// Object indices count the gap: the records are at 0, 1 and 3, and place 2 of the list holds 0. A
// parent is stored as such an index, or -100 for none.
TEST_F(RoundTrip, ObjectRecordsHoldParentsEventsAndGaps) {
  EXPECT_EQ(ListEntry(data_, "OBJT", 2), 0u);  // the gap
  uint32_t base = ListEntry(data_, "OBJT", 0), mid = ListEntry(data_, "OBJT", 1),
           top = ListEntry(data_, "OBJT", 3);
  EXPECT_EQ(TextAt(data_, Word(data_, top)), "oTop");
  EXPECT_EQ(int32_t(Word(data_, base + 24)), -100);
  EXPECT_EQ(Word(data_, mid + 24), 0u);
  EXPECT_EQ(Word(data_, top + 24), 1u);
  EXPECT_EQ(Word(data_, mid + 12), 1u);           // solid
  EXPECT_EQ(int32_t(Word(data_, mid + 16)), -5);  // depth
  EXPECT_EQ(Word(data_, top + 64), 2u);           // two shape points
  // The points follow the 80-byte fixed part as pairs of floats, 8 bytes each, so offset 12 is the
  // second value of the second point.
  EXPECT_EQ(Le_ReadF32(data_.data() + top + 80 + 12), 4.0f);
  // The event table starts after the points, so its place depends on their count: 80 + 2 * 8 = 96
  // bytes into this record.
  uint32_t kinds = top + 80 + 16;
  EXPECT_EQ(Word(data_, kinds), 13u);
  // The 13 references come after the count, so kind 4 is at 4 + 4 * 4 = 20. It leads to a list of
  // events, and each event to its actions, whose code index is at offset 32.
  uint32_t collisions = Word(data_, kinds + 4 + 4 * 4);
  ASSERT_EQ(Word(data_, collisions), 1u);
  uint32_t event = Word(data_, collisions + 4);
  EXPECT_EQ(Word(data_, event), 0u);  // sub-kind: the other object, oBase
  EXPECT_EQ(Word(data_, event + 4), 1u);
  EXPECT_EQ(Word(data_, Word(data_, event + 8) + 32), 4u);  // kql_Object_oTop_Collision_oBase
}

// An empty list is still written, as a count of 0 with a reference to it. Room 1 has no instances,
// yet its reference at 0x30 is not 0; a missing caption, by contrast, is a reference of 0.
TEST_F(RoundTrip, RoomsWriteAllFourListsAndTheLayerListFromVersionTwo) {
  uint32_t a = ListEntry(data_, "ROOM", 0), b = ListEntry(data_, "ROOM", 1);
  EXPECT_EQ(TextAt(data_, Word(data_, a + 4)), "Room A");
  EXPECT_EQ(Word(data_, b + 4), 0u);  // no caption
  for (uint32_t room : {a, b}) {
    EXPECT_EQ(Word(data_, Word(data_, room + 0x28)), 8u);
    EXPECT_EQ(Word(data_, Word(data_, room + 0x2C)), 8u);
    EXPECT_NE(Word(data_, room + 0x30), 0u);
    EXPECT_NE(Word(data_, room + 0x34), 0u);
  }
  EXPECT_EQ(Word(data_, Word(data_, b + 0x30)), 0u);
  EXPECT_EQ(Word(data_, Word(data_, a + 0x34)), 1u);
  EXPECT_EQ(int32_t(Word(data_, b + 0x20)), -1);
  EXPECT_EQ(Word(data_, Word(data_, b + 0x58)), 0u);  // empty layer list
  EXPECT_EQ(Word(data_, a + 0x44), 1024u);
}

// Needs KQ_BINARY_DIR in the environment and the fixture already built under it. The bytes are
// checked before the room name is read, which follows offsets found in the file.
TEST(Builder, FixtureFileFromTheToolMatchesTheLibraryAndLoads) {
  const char* bin = std::getenv("KQ_BINARY_DIR");
  ASSERT_NE(bin, nullptr);
  std::string path = std::string(bin) + "/tests/fixtures/fixture.win";
  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr) << path;
  std::vector<uint8_t> data;
  int c;
  while ((c = std::fgetc(f)) != EOF) data.push_back(uint8_t(c));
  std::fclose(f);
  GameDataError fault;
  EXPECT_TRUE(GameData_Check(data.data(), uint32_t(data.size()), 16, &fault)) << fault.message;
  EXPECT_EQ(TextAt(data, Word(data, ListEntry(data, "ROOM", 1))), "room1");
}

// Each case spoils one thing in a fresh TestGame, so that change alone explains the refusal. The
// message need only contain the given text. In the cycle case the first object gets oTop as
// parent, and oTop already descends from it through record 1.
TEST(Builder, RefusesWhatDoesNotExist) {
  struct Case {
    const char* what;
    void (*change)(GameDescription*);
    const char* message;
  } cases[] = {
      {"code not in the manifest", [](GameDescription* g) { g->scripts[0].code = "kql_Script_missing"; },
       "script scr_one: kql_Script_missing is not in the manifest"},
      {"script code of another kind", [](GameDescription* g) { g->scripts[0].code = "kql_RoomCC_rA"; },
       "should be a kql_Script_ function"},
      {"unknown parent", [](GameDescription* g) { g->objects[0].parent = "oNone"; },
       "there is no object oNone"},
      {"parent cycle", [](GameDescription* g) { g->objects[0].parent = "oTop"; }, "is its own ancestor"},
      {"repeated instance id", [](GameDescription* g) { g->rooms[1].instances = g->rooms[0].instances; },
       "the id is used twice"},
      {"instance id above the header's", [](GameDescription* g) { g->header.lastInstanceId = 100001; },
       "above the last instance id"},
      {"room order names a missing room",
       [](GameDescription* g) {
         // Two rooms have the indices 0 and 1, so 2 is the first that does not exist. The order
         // still has two entries, leaving the index as what is wrong.
         g->header.roomOrder = {0, 2};
       },
       "room order names room 2"},
      {"texture page of a missing texture", [](GameDescription* g) { g->texturePages[0].texture = 2; },
       "texture 2 does not exist"},
      {"event kind beyond those written", [](GameDescription* g) { g->objects[0].events[0].kind = 13; },
       "only 13 event kinds"},
      {"language with too few texts", [](GameDescription* g) { g->languages.languages[0].texts.pop_back(); },
       "1 texts for 2 entries"},
  };
  for (const Case& c : cases) {
    GameDescription g = TestGame();
    c.change(&g);
    std::vector<uint8_t> data;
    std::string error;
    EXPECT_FALSE(GameDataBuilder_Build(g, TestManifest(), &data, &error)) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
  }
}

}  // namespace
