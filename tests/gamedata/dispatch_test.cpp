// The chunk walk: what it logs, which loaders it calls and in what order, and what stops a load.
#include <cstring>

#include <gtest/gtest.h>

#include "gamedata/chunk_dispatch.h"
#include "gamedata/game_data.h"
#include "gamedata/game_header.h"
#include "gamedata/le_bytes.h"
#include "tests/gamedata/gamedata_test_util.h"

namespace {

// Journal of the loaders and clear callbacks in the order they ran. It sits at file scope because
// the loaders are plain functions without a context argument.
std::vector<std::string> g_Calls;

// Records the first word of the body and the body's distance from the base, so a test can check
// both pointers it was handed. For TestGame the word is 4, the object count with the absent place
// included.
bool LoadObjects(uint8_t* body, uint32_t length, uint8_t* base) {
  g_Calls.push_back("OBJT " + std::to_string(Le_ReadU32(body)) + " " + std::to_string(body - base));
  return true;
}
bool LoadRooms(uint8_t* body, uint32_t length, uint8_t*) {
  g_Calls.push_back("ROOM");
  return true;
}
bool LoadFonts(uint8_t*, uint32_t, uint8_t*) {
  g_Calls.push_back("FONT");
  return true;
}
// Fails at the start of the body, which makes the offset in the message equal to what ChunkBody
// returns.
bool RefuseSprites(ChunkCheck* c) { return ChunkCheck_Fail(c, c->bodyStart, "sprite check says no"); }

class Dispatch : public ::testing::Test {
 protected:
  void SetUp() override { g_Calls.clear(); }
  // Registrations outlive a load and a code can be taken only once, so without the reset a later
  // test could not register the same code.
  void TearDown() override {
    GameData_ResetRegistrations();
    GameData_Free();
  }
};

TEST_F(Dispatch, WalksInFileOrderLoggingEveryChunkAndCallingRegisteredLoaders) {
  // ROOM is registered before OBJT on purpose: the expected calls come in file order, not in order
  // of registration.
  ASSERT_TRUE(GameData_RegisterChunkLoader(ChunkCodeOf("ROOM"), LoadRooms, nullptr));
  ASSERT_TRUE(GameData_RegisterChunkLoader(ChunkCodeOf("OBJT"), LoadObjects, nullptr));
  EXPECT_FALSE(GameData_RegisterChunkLoader(ChunkCodeOf("OBJT"), LoadObjects, nullptr));  // taken
  EXPECT_FALSE(GameData_RegisterChunkLoader(ChunkCodeOf("ABCD"), LoadObjects, nullptr));  // not a chunk
  // The clears are also registered in the opposite order to the one expected below, where sounds
  // go first and both precede the loaders.
  GameData_RegisterClear(CLEAR_ROOM, [] { g_Calls.push_back("clear rooms"); });
  GameData_RegisterClear(CLEAR_SOUND, [] { g_Calls.push_back("clear sounds"); });
  std::vector<uint8_t> data = BuildTestGame();
  uint32_t objt = ChunkBody(data, "OBJT");
  std::string error;
  CapturedLog log;
  ASSERT_TRUE(LoadEmbedded(&data, &error)) << error;
  EXPECT_EQ(g_Calls, (std::vector<std::string>{"clear sounds", "clear rooms",
                                               "OBJT 4 " + std::to_string(objt), "ROOM"}));
  size_t at = log.debug.find("initialise everything!\n");
  ASSERT_NE(at, std::string::npos);
  for (const char* line : {"Process Chunk: GEN8   ", "Process Chunk: DAFL   0\n", "Process Chunk: FUNC   0\n",
                           "Process Chunk: AUDO   4\n"}) {
    // Each search starts at the previous match, so a line that is present but out of order fails
    // too.
    size_t next = log.debug.find(line, at);
    EXPECT_NE(next, std::string::npos) << line;
    at = next;
  }
  EXPECT_NE(log.debug.find("Get Header Information\nInitKQLFunctions\n"), std::string::npos);
  EXPECT_NE(log.debug.find("LoadGameData()\n"), std::string::npos);
  EXPECT_NE(log.debug.find("IFF wad found\n"), std::string::npos);
}

TEST_F(Dispatch, UnknownCodesAreEachReportedAndFailTheLoadOnce) {
  std::vector<uint8_t> data = BuildTestGame();
  // The code stands 8 bytes before the body, ahead of the length word. Only the code is replaced,
  // so the walk can still step over the chunk.
  std::memcpy(data.data() + ChunkBody(data, "EXTN") - 8, "ZZZZ", 4);
  std::memcpy(data.data() + ChunkBody(data, "SOND") - 8, "QQQQ", 4);
  std::string error;
  CapturedLog log;
  EXPECT_FALSE(LoadEmbedded(&data, &error));
  // The error keeps the first unknown code only, while the release console below gets a line for
  // both.
  EXPECT_EQ(error, "unknown chunk ZZZZ");
  EXPECT_EQ(log.release, "unknown Chunk ZZZZ:" + std::to_string(ChunkCodeOf("ZZZZ")) +
                             "\nunknown Chunk QQQQ:" + std::to_string(ChunkCodeOf("QQQQ")) + "\n");
  // The walk went on to the end.
  EXPECT_NE(log.debug.find("Process Chunk: AUDO"), std::string::npos);
}

TEST_F(Dispatch, AnEmptyChunkCallsNoLoaderWhateverItsCode) {
  // DAFL has a length of 0 in the built game, so even a registered loader must not run for it.
  ASSERT_TRUE(GameData_RegisterChunkLoader(ChunkCodeOf("DAFL"), LoadFonts, nullptr));
  std::vector<uint8_t> data = BuildTestGame();
  std::memcpy(data.data() + ChunkBody(data, "CODE") - 8, "WXYZ", 4);  // empty and unknown
  std::string error;
  CapturedLog log;
  EXPECT_TRUE(LoadEmbedded(&data, &error)) << error;
  EXPECT_TRUE(g_Calls.empty());
  EXPECT_NE(log.debug.find("Process Chunk: WXYZ   0\n"), std::string::npos);
  EXPECT_EQ(log.release, "");
}

TEST_F(Dispatch, RegisteredChecksRunBeforeAnyLoader) {
  std::vector<uint8_t> data = BuildTestGame();
  // A null loader registers a check alone, just as the other tests pass a null check.
  ASSERT_TRUE(GameData_RegisterChunkLoader(ChunkCodeOf("SPRT"), nullptr, RefuseSprites));
  ASSERT_TRUE(GameData_RegisterChunkLoader(ChunkCodeOf("FONT"), LoadFonts, nullptr));
  std::string error;
  EXPECT_FALSE(LoadEmbedded(&data, &error));
  EXPECT_NE(error.find("bad game data: chunk SPRT at offset " + std::to_string(ChunkBody(data, "SPRT"))),
            std::string::npos)
      << error;
  EXPECT_TRUE(g_Calls.empty());
}

TEST_F(Dispatch, TheBareContainerLoadsNothingAndSucceeds) {
  // The container's code and a length word of 0: no bytes follow, so there is no chunk to walk.
  std::vector<uint8_t> data = {'F', 'O', 'R', 'M', 0, 0, 0, 0};
  std::string error;
  EXPECT_TRUE(LoadEmbedded(&data, &error, false)) << error;
}

TEST_F(Dispatch, AGen7HeaderLeavesGeneration700) {
  std::vector<uint8_t> data = BuildTestGame();
  // The body stays as it was built. The generation must follow from the code alone, and the game
  // name must still be read from the same layout.
  std::memcpy(data.data() + ChunkBody(data, "GEN8") - 8, "GEN7", 4);
  std::string error;
  ASSERT_TRUE(LoadEmbedded(&data, &error)) << error;
  EXPECT_EQ(g_GameHeader.formatGeneration, 700);
  EXPECT_EQ(g_GameHeader.gameName, "testgame");
}

TEST_F(Dispatch, TwoGeneralHeadersAreRefused) {
  std::vector<uint8_t> data = BuildTestGame();
  // GENL counts as a general header too, so renaming EXTN gives the container two of them.
  std::memcpy(data.data() + ChunkBody(data, "EXTN") - 8, "GENL", 4);
  std::string error;
  EXPECT_FALSE(LoadEmbedded(&data, &error));
  EXPECT_NE(error.find("a second general header"), std::string::npos) << error;
}

TEST_F(Dispatch, TheEmbeddedDataWinsOverAGameFile) {
  std::vector<uint8_t> data = BuildTestGame();
  std::string error;
  ASSERT_TRUE(LoadEmbedded(&data, &error)) << error;
  EXPECT_EQ(g_GameData.data, data.data());  // used in place, never copied
  EXPECT_TRUE(g_GameData.embedded);
  // Passes when the name contains a slash, that is, when it has a folder part.
  EXPECT_EQ(g_GameData.gameFileName.rfind('/') == std::string::npos, false);
}

}  // namespace
