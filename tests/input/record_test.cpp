// Record files: the 3,034-byte layout, record then play back, and damaged or short files.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/window/win_defs.h"
#include "world/command_line.h"
#include "input/io_handlers.h"
#include "input/io_record.h"
#include "input/io_state.h"
#include "tools/input_scenario/input_scenario.h"

namespace {

std::string TempPath(const char* name) {
  const char* dir = std::getenv("TEST_TMPDIR");
  return std::string(dir ? dir : "/tmp") + "/" + name;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

int16_t NoKeys(int) { return 0; }
bool NoCursor(int32_t*, int32_t*) { return false; }

class InputRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    IO_Reset();
    static const IOPlatform platform = {NoKeys, NoCursor};
    IO_SetPlatform(&platform);
    IO_UpdateFromWindow();  // past the first update
  }
  void TearDown() override {
    IO_CloseRecordFile();
    IO_SetPlatform(nullptr);
    IO_Reset();
  }
};

int32_t I32At(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

TEST_F(InputRecord, FieldsSitAtTheirOffsets) {
  IOFrameState f{};
  f.lastChar = 0x1234;
  f.text[0] = 'h';
  f.text[1024] = 'z';
  f.lastKey = 68;
  f.currentKey = 69;
  f.keyDown[255] = 1;
  f.keyReleased[1] = 2;
  f.keyPressed[0] = 3;
  f.lastButton[9] = 3;
  f.currentButton[0] = 2;
  f.buttonDown[0][0] = 4;
  f.buttonReleased[9][2] = 5;
  f.buttonPressed[1][0] = 6;
  f.wheelUp[0] = 7;
  f.wheelDown[9] = 8;
  f.cursorPos[0] = -5;
  f.cursorPos[1] = 6;
  f.mouseX = 300;
  f.mouseY = -2;
  uint8_t b[IO_RECORD_FRAME_SIZE];
  IO_EncodeFrame(f, b);
  EXPECT_EQ(b[0] | b[1] << 8, 0x1234);
  EXPECT_EQ(b[2], 'h');
  EXPECT_EQ(b[2 + 2048], 'z');
  EXPECT_EQ(I32At(b + 2052), 68);
  EXPECT_EQ(I32At(b + 2056), 69);
  EXPECT_EQ(b[2060 + 255], 1);
  EXPECT_EQ(b[2316 + 1], 2);
  EXPECT_EQ(b[2572], 3);
  EXPECT_EQ(I32At(b + 2828 + 36), 3);
  EXPECT_EQ(I32At(b + 2868), 2);
  EXPECT_EQ(b[2908], 4);
  EXPECT_EQ(b[2938 + 29], 5);
  EXPECT_EQ(b[2968 + 3], 6);
  EXPECT_EQ(b[2998], 7);
  EXPECT_EQ(b[3008 + 9], 8);
  EXPECT_EQ(I32At(b + 3018), -5);
  EXPECT_EQ(I32At(b + 3022), 6);
  EXPECT_EQ(I32At(b + 3026), 300);
  EXPECT_EQ(I32At(b + 3030), -2);
  IOFrameState back{};
  EXPECT_EQ(IO_DecodeFrame(b, sizeof b, &back), IO_RECORD_FRAME_SIZE);
  uint8_t again[IO_RECORD_FRAME_SIZE];
  back.text[1024] = 'z';  // decoding always ends the text
  IO_EncodeFrame(back, again);
  EXPECT_EQ(std::memcmp(b, again, sizeof b), 0);
}

// Records a run driven by window messages, plays it back and records the playback: the two files
// are the same byte for byte, whatever the window does during playback.
TEST_F(InputRecord, RecordThenPlayBackGivesTheSameFrames) {
  const std::string first = TempPath("first.rec"), second = TempPath("second.rec");
  IO_OpenRecordFileAs(first.c_str(), true, false);
  ASSERT_TRUE(IO_RecordActive());
  intptr_t r = 0;
  for (int frame = 0; frame < 100; frame++) {
    if (frame % 7 == 0) IO_HandleWindowMessage(win::WM_KEYDOWN, 'A' + frame % 26, 1, &r);
    if (frame % 7 == 3) IO_HandleWindowMessage(win::WM_KEYUP, 'A' + (frame - 3) % 26, 1u << 31, &r);
    if (frame % 10 == 5) IO_HandleWindowMessage(win::WM_CHAR, 'a' + frame % 26, 1, &r);
    if (frame % 9 == 1) IO_HandleWindowMessage(win::WM_LBUTTONDOWN, 1, (frame << 16) | 7, &r);
    if (frame % 9 == 4) IO_HandleWindowMessage(win::WM_LBUTTONUP, 0, (frame << 16) | 7, &r);
    IO_HandleWindowMessage(win::WM_MOUSEMOVE, 0, (frame << 16) | (200 - frame), &r);
    IO_Update();
  }
  IO_CloseRecordFile();
  std::vector<uint8_t> recorded = ReadFile(first);
  ASSERT_EQ(recorded.size(), 100 * IO_RECORD_FRAME_SIZE);

  IO_Reset();
  // Playback wins when both are asked for.
  IO_OpenRecordFileAs(first.c_str(), true, true);
  ASSERT_TRUE(IO_PlaybackActive());
  EXPECT_FALSE(IO_RecordActive());
  std::vector<uint8_t> replayed;
  for (int frame = 0; frame < 100; frame++) {
    IO_HandleWindowMessage(win::WM_KEYDOWN, 'Z', 1, &r);  // ignored during playback
    IO_Update();
    uint8_t b[IO_RECORD_FRAME_SIZE];
    IO_EncodeFrame(g_IOFrame, b);
    replayed.insert(replayed.end(), b, b + sizeof b);
    // The recorded mouse position is device 0's too.
    EXPECT_EQ(g_IOFrame.rawMouseX[0], 200 - frame);
    EXPECT_EQ(g_IOFrame.rawMouseY[0], frame);
  }
  EXPECT_TRUE(replayed == recorded);
  EXPECT_FALSE(IO_PlaybackExhausted());
  IO_Update();
  EXPECT_TRUE(IO_PlaybackExhausted());
  (void)second;
}

// After the file ends the held state stays and no new press, release or wheel appears.
TEST_F(InputRecord, EndOfFileKeepsTheHeldStateWithoutNewPresses) {
  std::vector<uint8_t> frames;
  std::string error;
  ASSERT_TRUE(InputScenario_Build("press D; wheel up; wait 1", &frames, &error)) << error;
  ASSERT_EQ(frames.size(), IO_RECORD_FRAME_SIZE);
  const std::string path = TempPath("held.rec");
  WriteFile(path, frames);
  IO_OpenRecordFileAs(path.c_str(), false, true);
  IO_Update();
  EXPECT_EQ(IO_KeyPressed('D'), 1);
  EXPECT_EQ(IO_WheelUp(0), 1);
  for (int frame = 0; frame < 3; frame++) {
    IO_Update();
    EXPECT_EQ(IO_KeyDown('D'), 1);
    EXPECT_EQ(IO_KeyPressed('D'), 0);
    EXPECT_EQ(IO_KeyReleased('D'), 0);
    EXPECT_EQ(IO_WheelUp(0), 0);
  }
}

// Damaged, short and missing files end the input cleanly: no crash, the text stays terminated.
TEST_F(InputRecord, DamagedOrShortFilesEndInputCleanly) {
  std::vector<uint8_t> garbage(IO_RECORD_FRAME_SIZE * 2 + 17);
  for (size_t i = 0; i < garbage.size(); i++) garbage[i] = uint8_t(i * 131 + 7) | 1;  // no 0 anywhere
  struct {
    const char* name;
    size_t size;
  } rows[] = {{"empty", 0},
              {"one byte", 1},
              {"cut in the text", 900},
              {"a frame and a bit", IO_RECORD_FRAME_SIZE + 5},
              {"two and a bit", garbage.size()}};
  for (const auto& row : rows) {
    IO_Reset();
    const std::string path = TempPath("damaged.rec");
    WriteFile(path, std::vector<uint8_t>(garbage.begin(), garbage.begin() + long(row.size)));
    IO_OpenRecordFileAs(path.c_str(), false, true);
    for (int frame = 0; frame < 4; frame++) {
      IO_Update();
      EXPECT_LE(std::strlen(IO_GetString()), size_t(IO_TEXT_MAX) * 4) << row.name;
      EXPECT_EQ(g_IOFrame.text[IO_TEXT_UNITS - 1], 0) << row.name;
    }
    EXPECT_TRUE(IO_PlaybackExhausted()) << row.name;
    IO_CloseRecordFile();
  }
  // A field cut off keeps what it held before.
  IO_Reset();
  g_IOFrame.lastKey = 77;
  uint8_t b[IO_RECORD_FRAME_SIZE] = {};
  EXPECT_EQ(IO_DecodeFrame(b, 2053, &g_IOFrame), 2052u);
  EXPECT_EQ(g_IOFrame.lastKey, 77);
  // A file that never opens leaves the run without real input.
  IO_OpenRecordFileAs(TempPath("no/such/folder.rec").c_str(), false, true);
  EXPECT_TRUE(IO_PlaybackActive());
  intptr_t r = 0;
  IO_HandleWindowMessage(win::WM_KEYDOWN, 'D', 1, &r);
  IO_Update();
  EXPECT_EQ(IO_KeyDown('D'), 0);
  EXPECT_TRUE(IO_PlaybackExhausted());
}

// The option as the command line gives it: a playback run whose file is missing, or whose name
// was left off at the end of the line, ignores the live input all the same; a record run without a
// file still takes it.
TEST_F(InputRecord, PlaybackWithoutAFileFromTheCommandLineIgnoresTheWindow) {
  struct Case {
    std::vector<std::string> words;
    bool liveInput;
  };
  const Case cases[] = {
      {{"p", "-playback"}, false},
      {{"p", "-playback", TempPath("no/such/folder.rec")}, false},
      {{"p", "-record"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.back());
    IO_Reset();
    IO_UpdateFromWindow();  // past the first update
    RunnerFlags saved = g_RunnerFlags;
    ParseCommandLine(c.words);
    IO_OpenRecordFile();
    g_RunnerFlags = saved;
    intptr_t r = 0;
    IO_HandleWindowMessage(win::WM_KEYDOWN, 'D', 1, &r);
    IO_Update();
    EXPECT_EQ(IO_KeyDown('D'), c.liveInput ? 1 : 0);
    EXPECT_EQ(IO_PlaybackActive(), !c.liveInput);
    IO_CloseRecordFile();
  }
}

TEST_F(InputRecord, ScenarioFramesFollowTheWindowRules) {
  std::vector<uint8_t> frames;
  std::string error;
  ASSERT_TRUE(InputScenario_Build(
      "hold D 3; wait 2; tap Return\n# typed\ntype h\xC3\xA9; mouse 40 50; click right", &frames, &error))
      << error;
  // 3 held, 2 waiting (the first shows the release), Return 1, the right click 1, one more for
  // the last release.
  ASSERT_EQ(frames.size(), 8 * IO_RECORD_FRAME_SIZE);
  struct {
    int frame;
    uint32_t key;
    const char* dpr;
  } rows[] = {{0, 'D', "110"}, {1, 'D', "100"}, {2, 'D', "100"}, {3, 'D', "001"},
              {4, 'D', "000"}, {5, 13, "110"},  {6, 13, "001"},  {7, 13, "000"}};
  for (const auto& row : rows) {
    IOFrameState f{};
    IO_DecodeFrame(frames.data() + size_t(row.frame) * IO_RECORD_FRAME_SIZE, IO_RECORD_FRAME_SIZE, &f);
    std::string dpr = std::to_string(f.keyDown[row.key]) + std::to_string(f.keyPressed[row.key]) +
                      std::to_string(f.keyReleased[row.key]);
    EXPECT_EQ(dpr, row.dpr) << row.frame;
  }
  IOFrameState f{};
  IO_DecodeFrame(frames.data() + 6 * IO_RECORD_FRAME_SIZE, IO_RECORD_FRAME_SIZE, &f);
  EXPECT_EQ(f.text[0], 'h');
  EXPECT_EQ(f.text[1], 0xE9);
  EXPECT_EQ(f.buttonPressed[0][1], 1);
  EXPECT_EQ(f.mouseX, 40);
  EXPECT_EQ(f.mouseY, 50);
  EXPECT_EQ(f.lastKey, 13);
  IO_DecodeFrame(frames.data() + 7 * IO_RECORD_FRAME_SIZE, IO_RECORD_FRAME_SIZE, &f);
  EXPECT_EQ(f.buttonReleased[0][1], 1);

  const char* bad[] = {"hold D",         "hold Nope 3", "wait -1",    "jump",
                       "click sideways", "mouse 1",     "wheel left", "wait 100001"};
  for (const char* text : bad) {
    frames.clear();
    EXPECT_FALSE(InputScenario_Build(text, &frames, &error)) << text;
    EXPECT_NE(error.find(std::string(text).substr(0, 7)), std::string::npos) << error;
  }
}

}  // namespace
