// Damaged saves met by a started game: a game built with the builder library and started the way the
// program starts its own, its saves written and read through the game_save and game_load built-ins in
// the save area, and frames run after each load.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/console.h"
#include "world/instance.h"
#include "world/program_state.h"
#include "world/room.h"
#include "world/room_table.h"
#include "world/run_room.h"
#include "app/game_save.h"
#include "app/main_loop.h"
#include "tests/support/built_game.h"
#include "tests/support/builtin_call.h"
#include "tools/gamedata_builder/gamedata_builder.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
}
void PutS32(std::string* bytes, size_t at, int32_t n) {
  ASSERT_LE(at + 4, bytes->size());
  memcpy(&(*bytes)[at], &n, 4);
}

class GameLoadRunning : public ::testing::Test {
 protected:
  void SetUp() override {
    area_ = ::testing::TempDir() + "kq_load_running/";
    std::filesystem::remove_all(area_);
    std::filesystem::create_directories(area_);
    setenv("XDG_DATA_HOME", area_.c_str(), 1);
    GameDescription g;
    g.header.gameName = "loadrun";
    g.header.gameId = 777;
    ObjectDescription box;
    box.name = "oBox";
    g.objects = {box};
    RoomDescription first, second;
    first.name = "rFirst";
    second.name = "rSecond";
    for (int32_t k = 0; k < 2; k++) {
      InstanceDescription i;
      i.object = "oBox";
      i.x = 10 * k;
      i.id = 100001 + k;
      first.instances.push_back(i);
    }
    g.rooms = {first, second};
    std::string error;
    ASSERT_TRUE(BuiltGame_Start(g, &error)) << error;
    RunFrame();
    saves_ = area_ + "loadrun/";
  }
  void TearDown() override { BuiltGame_Stop(); }

  std::string area_, saves_;
};

// Each damaged save is written where the game's own save was and loaded with game_load; the frames
// after it find the game as it was (its room, its two boxes, the score played on to) and the release
// console holds the load's words exactly: nothing for a save without the version at its start.
TEST_F(GameLoadRunning, ADamagedSaveIsRefusedAndTheGamePlaysOn) {
  RValue r = CallValue("game_save", {Text("slot.sav")});
  ValueRelease(&r);
  const std::string good = ReadFile(saves_ + "slot.sav");
  ASSERT_GT(good.size(), 100u);
  // The second box's record: its id (the last place those bytes stand), deactivated, object.
  const int32_t second = 100002;
  const size_t record = good.rfind(std::string(reinterpret_cast<const char*>(&second), 4));
  ASSERT_NE(record, std::string::npos);
  CRoom* room = CurrentRoom;
  ASSERT_NE(room, nullptr);
  g_RunnerGlobals.score = 5;  // played on: a load wrongly applied would put 0 back

  const std::string failed = "WARNING: Game load failed, ";
  struct Case {
    const char* what;
    size_t at;  // where the s32 goes; npos: the file is cut to `value` bytes
    int32_t value;
    std::string said;
  };
  const size_t cut = std::string::npos;
  const Case cases[] = {
      {"an empty file", cut, 0, ""},
      {"a cut version", cut, 3, ""},
      {"another version", 0, 850, ""},
      {"another game", 4, 778, failed + "the save belongs to another game\n"},
      {"a current room past the saved ones", 8, 9,
       failed + "the save's current room is not among its rooms\n"},
      {"a negative current room", 8, -5, failed + "the save's current room is not among its rooms\n"},
      {"an empty current room slot", 8, 1, failed + "the save's current room is not among its rooms\n"},
      {"a room change to a room the game lacks", 12, 9,
       failed + "the save goes to a room the game does not have\n"},
      {"an instance of object 55", record + 8, 55,
       failed + "an instance is of an object the game does not have\n"},
      {"an instance of object -7", record + 8, -7,
       failed + "an instance is of an object the game does not have\n"},
      {"an instance of object -1", record + 8, -1,
       failed + "an instance is of an object the game does not have\n"},
      {"cut in the last instance", cut, int32_t(record + 20),
       failed + "a count is larger than the data behind it\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bad = good;
    if (c.at == cut)
      bad.resize(size_t(c.value));
    else
      PutS32(&bad, c.at, c.value);
    WriteFile(saves_ + "bad.sav", bad);
    CaptureConsole release;
    tagIConsole* old = ReleaseConsole;
    ReleaseConsole = &release;
    r = CallValue("game_load", {Text("bad.sav")});
    ValueRelease(&r);
    RunFrame();
    RunFrame();
    ReleaseConsole = old;
    EXPECT_EQ(release.text, c.said);
    EXPECT_EQ(CurrentRoom, room);
    EXPECT_EQ(CurrentRoomIndex, 0);
    EXPECT_EQ(NewRoom, -1);
    EXPECT_EQ(g_RunnerGlobals.score, 5);
    for (int32_t id : {100001, 100002}) {
      CInstance* inst = InstanceById(id);
      ASSERT_NE(inst, nullptr) << id;
      EXPECT_NE(inst->object, nullptr) << id;
    }
  }
  // The good save still loads.
  WriteFile(saves_ + "bad.sav", good);
  r = CallValue("game_load", {Text("bad.sav")});
  ValueRelease(&r);
  RunFrame();
  EXPECT_EQ(g_RunnerGlobals.score, 0);
  EXPECT_NE(CurrentRoom, nullptr);
}

// A folder or a FIFO where the save should be: the load finds no save file (and does not wait on the
// FIFO), and the save of a folder's name says why it failed and leaves the folder; a FIFO is replaced
// by the save.
TEST_F(GameLoadRunning, AFolderOrFifoInTheSavesPlace) {
  std::filesystem::create_directories(saves_ + "folder.sav/inside");
  ASSERT_EQ(mkfifo((saves_ + "fifo.sav").c_str(), 0600), 0);
  for (const char* name : {"folder.sav", "fifo.sav"}) {
    SCOPED_TRACE(name);
    CaptureConsole release;
    tagIConsole* old = ReleaseConsole;
    ReleaseConsole = &release;
    RValue r = CallValue("game_load", {Text(name)});
    ValueRelease(&r);
    RunFrame();
    ReleaseConsole = old;
    EXPECT_EQ(release.text, "WARNING: Game load failed,  not found\n");
    EXPECT_NE(CurrentRoom, nullptr);
  }
  CaptureConsole release;
  tagIConsole* old = ReleaseConsole;
  ReleaseConsole = &release;
  RValue r = CallValue("game_save", {Text("folder.sav")});
  ValueRelease(&r);
  r = CallValue("game_save", {Text("fifo.sav")});
  ValueRelease(&r);
  ReleaseConsole = old;
  EXPECT_EQ(release.text.rfind("Error! the game could not be saved: ", 0), 0u) << release.text;
  EXPECT_EQ(release.writes.size(), 1u) << release.text;
  EXPECT_TRUE(std::filesystem::is_directory(saves_ + "folder.sav/inside"));
  EXPECT_TRUE(std::filesystem::is_regular_file(saves_ + "fifo.sav"));
  g_RunnerGlobals.score = 5;
  r = CallValue("game_load", {Text("fifo.sav")});
  ValueRelease(&r);
  RunFrame();
  EXPECT_EQ(g_RunnerGlobals.score, 0);
}

// game_load_buffer reads from the buffer's position: right after game_save_buffer that is the save's
// end, where no version stands, and the load is passed over without a word; from the start it loads.
TEST_F(GameLoadRunning, ABufferLoadFromTheSavesEndIsPassedOverSilently) {
  RValue b = CallValue("buffer_create", {Num(1024), Num(1), Num(1)});  // grow, alignment 1
  const double buffer = ValueToReal(&b);
  ValueRelease(&b);
  RValue r = CallValue("game_save_buffer", {Num(buffer)});
  ValueRelease(&r);
  g_RunnerGlobals.score = 5;
  CaptureConsole release;
  tagIConsole* old = ReleaseConsole;
  ReleaseConsole = &release;
  r = CallValue("game_load_buffer", {Num(buffer)});
  ValueRelease(&r);
  RunFrame();
  EXPECT_EQ(release.text, "");
  EXPECT_EQ(g_RunnerGlobals.score, 5);
  r = CallValue("buffer_seek", {Num(buffer), Num(0), Num(0)});
  ValueRelease(&r);
  r = CallValue("game_load_buffer", {Num(buffer)});
  ValueRelease(&r);
  RunFrame();
  ReleaseConsole = old;
  EXPECT_EQ(release.text, "");
  EXPECT_EQ(g_RunnerGlobals.score, 0);
  r = CallValue("buffer_delete", {Num(buffer)});
  ValueRelease(&r);
}

}  // namespace
