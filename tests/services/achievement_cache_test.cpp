// The achievement cache file: its bytes, a load of what a save wrote, files cut short at every
// length, the queue's limit, a file too large to read, the file going when the queue empties, and
// the per-frame step's order when a service is there.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "services/achievements.h"
#include "tests/services/services_game.h"

namespace {

class AchievementCache : public ServicesGame {
 protected:
  void SetUp() override {
    ServicesGame::SetUp();
    std::filesystem::remove(Path());
    AchievementCache_Reset();
    Achievement_SetAvailable(false);
  }
  void TearDown() override {
    AchievementCache_Reset();
    Achievement_SetAvailable(false);
    std::filesystem::remove(Path());
  }
  static std::string Path() { return SaveFolder() + "playerachievementcache.dat"; }
  static std::string Bytes() {
    std::ifstream in(Path(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static uint32_t Bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
  }
};

const std::string kTwoRecords(
    "\x01\x00\x00\x00"
    "A\x00"
    "\x07\x00\x00\x00"
    "\x02\x00\x00\x00"
    "BC\x00"
    "\x00\x00\xC0\x3F",
    21);

TEST_F(AchievementCache, TheFileOfTwoRecordsByteForByteAndLoadedBack) {
  EXPECT_EQ(AchievementCache_FileName(), "playerachievementcache.dat");
  ASSERT_TRUE(AchievementCache_Add(1, "A", 7));
  ASSERT_TRUE(AchievementCache_Add(2, "BC", Bits(1.5f)));
  EXPECT_EQ(Bytes(), kTwoRecords);

  auto before = std::filesystem::last_write_time(Path());
  AchievementCache_Reset();
  AchievementCache_Load();
  std::vector<AchievementCacheRecord> expected = {{1, "A", 7}, {2, "BC", Bits(1.5f)}};
  EXPECT_EQ(AchievementCache_Records(), expected);
  // Nothing changed, so nothing was written.
  EXPECT_EQ(std::filesystem::last_write_time(Path()), before);
  AchievementCache_Save();
  EXPECT_EQ(Bytes(), kTwoRecords);
}

TEST_F(AchievementCache, AFileCutShortKeepsItsWholeRecordsAndIsWrittenBackWithoutTheTail) {
  for (size_t length = 0; length <= kTwoRecords.size(); length++) {
    SCOPED_TRACE(length);
    std::vector<AchievementCacheRecord> parsed;
    bool whole =
        AchievementCache_Parse(reinterpret_cast<const uint8_t*>(kTwoRecords.data()), length, &parsed);
    size_t records = length >= 21 ? 2 : length >= 10 ? 1 : 0;
    EXPECT_EQ(parsed.size(), records);
    EXPECT_EQ(whole, length == 0 || length == 10 || length == 21);

    AchievementCache_Reset();
    std::filesystem::remove(Path());
    if (length > 0) WriteFile(Path(), kTwoRecords.substr(0, length));
    AchievementCache_Load();
    EXPECT_EQ(AchievementCache_Count(), int32_t(records));
    if (records > 0) {
      EXPECT_EQ(Bytes(), kTwoRecords.substr(0, records == 2 ? 21 : 10));
    }
    // A tail too short to be a record is left alone when nothing whole came before it.
    if (records == 0 && length > 0) {
      EXPECT_EQ(Bytes(), kTwoRecords.substr(0, length));
    }
  }
}

TEST_F(AchievementCache, NoFileLoadsNothingAndAnEmptyQueueWritesNone) {
  AchievementCache_Load();
  EXPECT_EQ(AchievementCache_Count(), 0);
  AchievementCache_Save();
  EXPECT_FALSE(std::filesystem::exists(Path()));
}

TEST_F(AchievementCache, TheQueueStopsAtItsLimitAndAFileTooLargeIsNotRead) {
  std::string many;
  for (int i = 0; i < kAchievementCacheLimit + 1; i++)
    many += std::string(
        "\x01\x00\x00\x00"
        "n\x00"
        "\x01\x00\x00\x00",
        10);
  WriteFile(Path(), many);
  AchievementCache_Load();
  EXPECT_EQ(AchievementCache_Count(), kAchievementCacheLimit);
  EXPECT_EQ(Bytes().size(), size_t(kAchievementCacheLimit) * 10);  // written back at the limit
  EXPECT_FALSE(AchievementCache_Add(1, "more", 1));

  AchievementCache_Reset();
  std::string huge(kAchievementCacheFileLimit + 1, 'x');
  WriteFile(Path(), huge);
  AchievementCache_Load();
  EXPECT_EQ(AchievementCache_Count(), 0);
  AchievementCache_Save();
  EXPECT_EQ(Bytes(), huge);  // not the player's loss: the file is left as it was
}

TEST_F(AchievementCache, WithAServiceTheStepSendsInOrderRetriesAtTheBackAndRemovesTheEmptiedFile) {
  AchievementCache_Add(9, "unknown kind", 0);
  AchievementCache_Add(1, "A", 7);
  AchievementCache_Add(3, "B", Bits(2.5f));
  // Without the service nothing moves.
  AchievementCache_Update();
  EXPECT_EQ(AchievementCache_State(), 0);

  Achievement_SetAvailable(true);
  AchievementCache_Update();  // the unknown kind is dropped and the queue waits 600 frames
  EXPECT_EQ(AchievementCache_Count(), 2);
  EXPECT_EQ(AchievementCache_State(), 4);
  for (int i = 0; i < 601; i++) AchievementCache_Update();
  EXPECT_EQ(AchievementCache_State(), 0);
  AchievementCache_Update();  // "A" goes out
  EXPECT_EQ(AchievementCache_State(), 1);
  AchievementCache_SetState(3);  // refused: to the back, and wait
  AchievementCache_Update();
  EXPECT_EQ(AchievementCache_State(), 4);
  EXPECT_EQ(AchievementCache_Records().front().name, "B");
  for (int i = 0; i < 602; i++) AchievementCache_Update();  // "B" goes out
  AchievementCache_SetState(2);
  AchievementCache_Update();
  EXPECT_EQ(AchievementCache_Records().size(), 1u);
  EXPECT_EQ(Bytes(), std::string("\x01\x00\x00\x00"
                                 "A\x00"
                                 "\x07\x00\x00\x00",
                                 10));
  AchievementCache_Update();
  AchievementCache_SetState(2);
  AchievementCache_Update();
  EXPECT_EQ(AchievementCache_Count(), 0);
  EXPECT_FALSE(std::filesystem::exists(Path()));  // its records are not loaded again next time
}

}  // namespace
