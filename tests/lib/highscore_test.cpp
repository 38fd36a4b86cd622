// The high-score table and hiscore.dat byte for byte.
#include "lib/highscore.h"

#include <filesystem>

#include "tests/lib/file_fixture.h"

using namespace filetest;

class HighScores : public FileTest {
 protected:
  void SetUp() override {
    FileTest::SetUp();
    HighScore_SetEmptyName("<nobody>");
    HighScore_Init();
  }
};

TEST_F(HighScores, EmptyTableIs168Bytes) {
  std::string bytes = HighScore_Encode();
  ASSERT_EQ(bytes.size(), 168u);
  EXPECT_EQ(bytes.substr(0, 8), std::string("HISC\xA8\0\0\0", 8));
  EXPECT_EQ(bytes.substr(8, 16), std::string("\x08\0\0\0<nobody>\0\0\0\0", 16));
}

TEST_F(HighScores, AddingKeepsTheTenBest) {
  for (int s = 1; s <= 11; ++s) HighScore_Add(("p" + std::to_string(s)).c_str(), s * 10);
  for (int place = 1; place <= 10; ++place) EXPECT_EQ(HighScore_GetScore(place), (12 - place) * 10);
  EXPECT_STREQ(HighScore_GetName(1), "p11");
  // Equal to place 3: goes to place 4.
  HighScore_Add("tie", 90);
  EXPECT_EQ(HighScore_LastPlace(), 3);
  EXPECT_STREQ(HighScore_GetName(3), "p9");
  EXPECT_STREQ(HighScore_GetName(4), "tie");
  EXPECT_EQ(HighScore_GetScore(10), 30);
  // Not better than any place: nothing changes, nothing is saved.
  HighScore_SaveIfChanged();
  EXPECT_TRUE(Exists(save + "hiscore.dat"));
  std::remove((save + "hiscore.dat").c_str());
  HighScore_Add("low", 30);
  EXPECT_FALSE(HighScore_Changed());
  HighScore_SaveIfChanged();
  EXPECT_FALSE(Exists(save + "hiscore.dat"));
  HighScore_Clear();
  EXPECT_FALSE(HighScore_Changed());
}

TEST_F(HighScores, FileRoundTripPaddingAndBadFiles) {
  HighScore_Set(1, "Bruno", -5);
  HighScore_Set(2, "", 7);
  HighScore_Add("Ana", 100);
  HighScore_SaveIfChanged();
  std::string bytes = Get(save + "hiscore.dat");
  // "Ana" is place 1: length 3, the name, one 0xF0 byte.
  EXPECT_EQ(bytes.substr(8, 12), std::string("\x03\0\0\0"
                                             "Ana\xF0"
                                             "\x64\0\0\0",
                                             12));
  // "Bruno" (5 bytes) is followed by three 0xF0 bytes; "" is length 0 then the score.
  EXPECT_NE(bytes.find(std::string("\x05\0\0\0"
                                   "Bruno\xF0\xF0\xF0",
                                   12)),
            std::string::npos);
  EXPECT_NE(bytes.find(std::string("\0\0\0\0\x07\0\0\0", 8)), std::string::npos);

  HighScore_Init();
  HighScore_LoadDefault();
  EXPECT_STREQ(HighScore_GetName(1), "Ana");
  EXPECT_EQ(HighScore_GetScore(2), -5);
  EXPECT_EQ(HighScore_GetName(3), nullptr);
  EXPECT_EQ(HighScore_GetScore(3), 7);

  struct Case {
    const char* what;
    std::string file;
  } bad[] = {
      {"foreign", "NOPE" + bytes.substr(4)},
      {"stored length larger than the file", bytes.substr(0, 100)},
      {"too short", "HIS"},
  };
  for (const Case& c : bad) {
    HighScore_Init();
    Put(save + "hiscore.dat", c.file);
    HighScore_LoadDefault();
    EXPECT_STREQ(HighScore_GetName(1), "<nobody>") << c.what;
  }
  // A name longer than 256 bytes ends the reading there.
  std::string big = std::string("HISC\0\0\0\0", 8) + std::string("\x00\x10\0\0", 4) + std::string(4096, 'x');
  big[4] = static_cast<char>(big.size() & 0xFF);
  big[5] = static_cast<char>((big.size() >> 8) & 0xFF);
  HighScore_Init();
  EXPECT_TRUE(HighScore_Decode(big));
  EXPECT_EQ(HighScore_GetName(1), nullptr);
  EXPECT_STREQ(HighScore_GetName(2), "<nobody>");
}

// A table that cannot be written at shut-down is given up without a word, and counts as saved.
TEST_F(HighScores, UnwritableFileIsNotReported) {
  // A folder where the file belongs: the write cannot replace it.
  std::filesystem::create_directories(save + "hiscore.dat/inside");
  HighScore_Add("Ana", 100);
  ASSERT_TRUE(HighScore_Changed());
  log.text.clear();
  HighScore_SaveIfChanged();
  EXPECT_EQ(log.text, "");
  EXPECT_EQ(TakeError(), "");
  EXPECT_FALSE(HighScore_Changed());
  EXPECT_TRUE(Exists(save + "hiscore.dat/inside"));
}
