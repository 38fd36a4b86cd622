// The walk game end to end: the route written by the scenario tool drives the game through the
// runner's start-up, frames and shut-down, headless, with a pinned clock and random seed; the test
// checks where the player and the heap end, the push count kept in the save area's INI file, the
// sound the speakers would have played (a click for each push, the music under it) and three frames
// against golden pictures. The program itself then runs the route twice, counting across runs.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "gamedata/embedded_data.h"
#include "gamedata/game_data.h"
#include "gamedata/le_bytes.h"
#include "world/instance.h"
#include "tests/e2e/walk_game.h"
#include "tests/e2e/walk_session.h"
#include "tests/program_run.h"

namespace {

constexpr int kFrames = 300;
constexpr int kBlock = 48000 / 30;  // output frames per game frame
// The ring the mixer writes ahead into holds four updates: what a frame starts is heard from the
// block of output that plays four frames later.
constexpr int kRingUpdates = 4;

std::string Temp(const std::string& name) {
  const char* t = std::getenv("TEST_TMPDIR");
  return std::string(t ? t : "/tmp") + "/" + name;
}

std::string ReadText(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (!WalkSession_ReadFile(path, &bytes)) return "";
  return std::string(bytes.begin(), bytes.end());
}

// The number after "key=" in the walk section of an INI text (quotes allowed), or -1.
double IniNumber(const std::string& text, const std::string& key) {
  size_t section = text.find(std::string("[") + kWalkIniSection + "]");
  if (section == std::string::npos) return -1;
  size_t at = text.find(key + "=", section);
  if (at == std::string::npos) return -1;
  std::string value = text.substr(at + key.size() + 1);
  if (!value.empty() && value[0] == '"') value.erase(0, 1);
  return std::atof(value.c_str());
}

// The left channel of a 16-bit stereo WAV file, or empty.
std::vector<int16_t> WavLeft(const std::string& path, uint32_t* rate) {
  std::vector<uint8_t> b;
  std::vector<int16_t> left;
  if (!WalkSession_ReadFile(path, &b) || b.size() < 44 || std::memcmp(b.data(), "RIFF", 4) != 0) return left;
  uint16_t channels = 0, bits = 0;
  for (size_t at = 12; at + 8 <= b.size();) {
    uint32_t n = uint32_t(b[at + 4]) | uint32_t(b[at + 5]) << 8 | uint32_t(b[at + 6]) << 16 |
                 uint32_t(b[at + 7]) << 24;
    const uint8_t* body = b.data() + at + 8;
    if (std::memcmp(b.data() + at, "fmt ", 4) == 0 && n >= 16) {
      channels = uint16_t(body[2] | body[3] << 8);
      *rate = uint32_t(body[4]) | uint32_t(body[5]) << 8 | uint32_t(body[6]) << 16 | uint32_t(body[7]) << 24;
      bits = uint16_t(body[14] | body[15] << 8);
    } else if (std::memcmp(b.data() + at, "data", 4) == 0 && channels == 2 && bits == 16) {
      n = uint32_t(std::min<size_t>(n, b.size() - at - 8));
      for (uint32_t i = 0; i + 4 <= n; i += 4) left.push_back(int16_t(body[i] | body[i + 1] << 8));
      return left;
    }
    at += 8 + n + (n & 1);
  }
  return left;
}

double Rms(const std::vector<int16_t>& s, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to && i < s.size(); i++) sum += double(s[i]) * s[i];
  return to > from ? std::sqrt(sum / double(to - from)) : 0;
}

TEST(WalkGame, RouteEndsWhereItShouldWithItsSoundsSaveAndPictures) {
  const std::string saveArea = Temp("data");
  setenv("XDG_DATA_HOME", saveArea.c_str(), 1);
  // An earlier run's count in the save area.
  mkdir(saveArea.c_str(), 0700);
  mkdir((saveArea + "/walk").c_str(), 0700);
  std::ofstream(saveArea + "/walk/walk.ini") << "[walk]\npushes=\"5\"\n";

  WalkSessionOptions options;
  ASSERT_TRUE(WalkSession_ReadFile(KQ_WALK_DATA, &options.data)) << KQ_WALK_DATA;
  options.playback = KQ_WALK_ROUTE;
  options.wav = Temp("walk.wav");
  WalkSession session;
  std::string error;
  ASSERT_TRUE(session.Start(options, &error)) << error;

  std::vector<int> pushFrames;
  int pushes = 0;
  for (int frame = 1; frame <= kFrames; frame++) {
    session.Frame();
    if (WalkGame_Pushes() != pushes) {
      pushes = WalkGame_Pushes();
      pushFrames.push_back(frame);
    }
    if (frame == 1 || frame == 60 || frame == kFrames) {
      int w = 0, h = 0;
      const uint8_t* pixels = session.Presented(&w, &h);
      EXPECT_EQ(WalkSession_MatchGolden(pixels, w, h, "e2e_walk_frame_" + std::to_string(frame)), "")
          << "frame " << frame;
    }
  }

  // Right two cells, three pushes of the heap up to the wall, down three, right into the free cell
  // of the rocks' block (only its precise mask leaves it free) and against the rock, down one,
  // right five, up one.
  CInstance* player = session.First(kWalkPlayer);
  CInstance* heap = session.First(kWalkHeap);
  ASSERT_TRUE(player && heap);
  EXPECT_EQ(player->x, 14 * kWalkCell);
  EXPECT_EQ(player->y, 5 * kWalkCell);
  EXPECT_EQ(heap->x, 8 * kWalkCell);
  EXPECT_EQ(heap->y, 2 * kWalkCell);
  EXPECT_EQ(player->speed, 0);
  EXPECT_EQ(heap->speed, 0);
  EXPECT_EQ(WalkGame_Steps(), 17);
  EXPECT_EQ(pushFrames, (std::vector<int>{35, 48, 61}));
  session.End();

  // The count across runs, replaced whole in the save area.
  std::string ini = ReadText(saveArea + "/walk/walk.ini");
  EXPECT_EQ(IniNumber(ini, kWalkIniKey), 8) << ini;

  // The output: one click at the start of each push frame's block (after the ring's delay), nothing
  // as loud anywhere else, and the music under it all from the first frames on.
  uint32_t rate = 0;
  std::vector<int16_t> left = WavLeft(options.wav, &rate);
  ASSERT_EQ(rate, 48000u);
  ASSERT_GE(left.size(), size_t(kFrames) * kBlock);
  std::vector<int> clickBlocks;
  for (size_t i = 0; i < left.size(); i++)
    if (std::abs(left[i]) > 12000) {
      clickBlocks.push_back(int(i / kBlock));
      i = (i / kBlock + 6) * kBlock;  // a click lasts well under six frames
    }
  std::vector<int> expected;
  for (int f : pushFrames) expected.push_back(f - 1 + kRingUpdates);
  EXPECT_EQ(clickBlocks, expected);
  for (int f : pushFrames) {
    size_t start = size_t(f - 1 + kRingUpdates) * kBlock;
    EXPECT_GT(Rms(left, start, start + kBlock / 4), 2000) << "the click of frame " << f;
  }
  // The music from the first mixed update on, without gaps: every third of a second holds it.
  for (int f = kRingUpdates; f + 10 <= kFrames; f += 10)
    EXPECT_GT(Rms(left, size_t(f) * kBlock, size_t(f + 10) * kBlock), 150) << "music in frames " << f << "..";
  EXPECT_LT(Rms(left, 0, size_t(kRingUpdates) * kBlock), 1) << "the ring's first updates are silence";
}

// The embedded data loaded twice in one process, in place as the program loads it (a game change or a
// restart): the second pass gets the same page entries (page, rectangle and texture) and draws the
// same frame. The loaders patch the container in place, so the second pass must not read the first
// pass's patches.
TEST(WalkGame, EmbeddedDataLoadsAsBuiltOnEveryPass) {
  setenv("XDG_DATA_HOME", Temp("embedded").c_str(), 1);
  std::vector<std::vector<uint8_t>> entries[2];
  std::vector<uint8_t> frames[2];
  for (int pass = 0; pass < 2; pass++) {
    WalkSessionOptions options;
    options.inPlace = kq_embedded_gamedata;
    options.inPlaceSize = EmbeddedGameData_Size();
    options.audio = false;
    WalkSession session;
    std::string error;
    ASSERT_TRUE(session.Start(options, &error)) << error;
    const uint8_t* tpag = g_GameData.tpagBody;
    ASSERT_TRUE(tpag);
    for (uint32_t i = 0; i < Le_ReadU32(tpag); i++) {
      const uint8_t* entry = g_GameData.formBase + Le_ReadU32(tpag + 4 + 4 * i);
      entries[pass].emplace_back(entry, entry + 22);
      EXPECT_NE(int16_t(Le_ReadU16(entry + 20)), -1)
          << "pass " << pass << ", entry " << i << " has no texture";
    }
    for (int frame = 0; frame < 60; frame++) session.Frame();  // past the fade-in
    int w = 0, h = 0;
    const uint8_t* pixels = session.Presented(&w, &h);
    ASSERT_TRUE(pixels);
    frames[pass].assign(pixels, pixels + size_t(w) * h * 4);
    session.End();
  }
  ASSERT_FALSE(entries[0].empty());
  ASSERT_EQ(entries[1].size(), entries[0].size());
  for (size_t i = 0; i < entries[0].size(); i++)
    EXPECT_EQ(entries[1][i], entries[0][i]) << "page entry " << i;
  EXPECT_TRUE(frames[1] == frames[0]) << "the second pass draws another frame";
}

// The program with the game embedded plays the route's start (its first push): the INI file in the
// save area counts across runs, and a damaged or foreign file does not stop the game.
TEST(WalkGame, ProgramCountsPushesAcrossRunsWhateverTheFileHeld) {
  const std::string arguments = std::string("-playback ") + KQ_WALK_ROUTE + " -frames 40";
  static const char kJunk[] = "\0\xff\xfe[[[=\n\x01";
  struct Case {
    const char* name;
    std::string before;  // the file before the first run; "-" for none
    double afterFirst;
  };
  const Case cases[] = {
      {"none", "-", 1},
      {"earlier runs", "[walk]\npushes=\"41\"\n", 42},
      {"binary junk", std::string(kJunk, sizeof kJunk - 1), 1},
      {"not a number", "[walk]\npushes=\"many\"\n", 1},
      {"other sections only", "[other]\npushes=9\n", 1},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string saveArea = Temp("program_data_" + std::to_string(n++));
    setenv("XDG_DATA_HOME", saveArea.c_str(), 1);
    if (c.before != "-") {
      mkdir(saveArea.c_str(), 0700);
      mkdir((saveArea + "/walk").c_str(), 0700);
      std::ofstream(saveArea + "/walk/walk.ini", std::ios::binary) << c.before;
    }
    for (int run = 1; run <= 2; run++) {
      ProgramRun r = RunProgram("kq_walk_game", arguments);
      ASSERT_EQ(r.exitCode, 0) << r.out;
      std::string ini = ReadText(saveArea + "/walk/walk.ini");
      EXPECT_EQ(IniNumber(ini, kWalkIniKey), c.afterFirst + run - 1) << ini;
    }
  }
}

}  // namespace
