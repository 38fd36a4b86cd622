// The CD and MP3 players' command sequences against a logging fake device, the command parser, and
// the default back end (no CD drive, no media player).
#include "platform/mci/mci.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio/cd_audio.h"

namespace {

// Logs every command as "verb device words..." and answers status queries from a table.
class LoggingDevice : public MciBackend {
 public:
  MCIERROR Run(const MciCommand& c, std::string* reply) override {
    std::string line = c.verb + " " + c.device;
    for (const std::string& w : c.words) line += " " + w;
    if (c.wait) line += " wait";
    log.push_back(line);
    auto it = replies.find(line);
    if (it != replies.end()) *reply = it->second;
    return 0;
  }
  std::vector<std::string> log;
  std::map<std::string, std::string> replies;
};

class Mci : public ::testing::Test {
 protected:
  void SetUp() override { Mci_SetBackend(&fake); }
  void TearDown() override { Mci_SetBackend(nullptr); }
  LoggingDevice fake;
};

TEST_F(Mci, CdPlayOfATrackRangeSendsTheFixedSequence) {
  fake.replies["status cdaudio media present"] = "true";
  fake.replies["status cdaudio number of tracks"] = "5";
  CD_Play(0, 2);
  EXPECT_EQ(fake.log, (std::vector<std::string>{
                          "open cdaudio", "status cdaudio media present", "set cdaudio time format tmsf wait",
                          "open cdaudio", "open cdaudio", "status cdaudio media present",
                          "status cdaudio number of tracks", "play cdaudio from 1 to 3"}));
}

TEST_F(Mci, CdQueriesReadTheirReplies) {
  struct Case {
    const char* reply;
    int32_t (*query)();
    int32_t expected;
  };
  fake.replies["status cdaudio media present"] = "true";
  fake.replies["status cdaudio position"] = "03:02:07:11";
  EXPECT_EQ(CD_Track(), 3);
  EXPECT_EQ(CD_TrackPosition(), (2 * 60 + 7) * 1000);
  fake.replies["status cdaudio media present"] = "false";
  EXPECT_EQ(CD_Number(), 0);
  EXPECT_FALSE(CD_Playing());
  fake.log.clear();
  CD_Stop();
  EXPECT_EQ(fake.log, (std::vector<std::string>{"open cdaudio", "status cdaudio media present"}));
}

TEST_F(Mci, Mp3PlayOpensAnAliasAndStopClosesIt) {
  MP3_SetFolder("/games/box/");
  MP3_Play("music.mp3", true);
  ASSERT_GE(fake.log.size(), 4u);
  EXPECT_EQ(fake.log[0], "open /games/box/music.mp3 type mpegvideo alias MediaFile1");
  EXPECT_EQ(fake.log[3], "play mediafile1 repeat");
  fake.replies["status mediafile1 mode"] = "playing";
  fake.log.clear();
  MP3_Stop();
  EXPECT_EQ(fake.log, (std::vector<std::string>{"status mediafile1 mode", "seek mediafile1 to start",
                                                "stop mediafile1", "close mediafile1"}));
  fake.log.clear();
  MP3_Play("x\" type cdaudio alias y", false);  // a quote would end the path inside the command
  EXPECT_TRUE(fake.log.empty());
}

TEST(MciParser, RefusesMalformedCommands) {
  struct Case {
    const char* text;
    MCIERROR error;
  };
  for (Case c : {Case{"", MCIERR_UNRECOGNIZED_COMMAND}, Case{"   ", MCIERR_UNRECOGNIZED_COMMAND},
                 Case{"rm -rf /", MCIERR_UNRECOGNIZED_COMMAND}, Case{"play", MCIERR_MISSING_PARAMETER},
                 Case{"open \"unclosed", MCIERR_MISSING_PARAMETER}}) {
    MciCommand parsed;
    MCIERROR e = 0;
    EXPECT_FALSE(Mci_Parse(c.text, &parsed, &e)) << c.text;
    EXPECT_EQ(e, c.error) << c.text;
  }
  MciCommand parsed;
  MCIERROR e = 0;
  ASSERT_TRUE(Mci_Parse("OPEN \"/a b/c.mp3\" type mpegvideo alias M1 wait", &parsed, &e));
  EXPECT_EQ(parsed.verb, "open");
  EXPECT_EQ(parsed.device, "/a b/c.mp3");
  EXPECT_TRUE(parsed.wait);
  EXPECT_EQ(parsed.words, (std::vector<std::string>{"type", "mpegvideo", "alias", "M1"}));
}

TEST(MciDefault, NoDriveAndNoPlayerAnswerAsMissingDevices) {
  char reply[20] = "x";
  EXPECT_NE(mciSendStringA("open cdaudio", reply, sizeof reply, nullptr), 0u);
  EXPECT_STREQ(reply, "");
  EXPECT_FALSE(CD_Present());
  EXPECT_EQ(CD_Number(), 0);
  EXPECT_EQ(mciSendStringA("open \"/no/such.mp3\" type mpegvideo alias MediaFile1", nullptr, 0, nullptr),
            MCIERR_FILE_NOT_FOUND);
  MP3_Play("/no/such.mp3", false);
  EXPECT_FALSE(MP3_IsPlaying());
  char text[1024];
  EXPECT_TRUE(mciGetErrorStringA(MCIERR_FILE_NOT_FOUND, text, sizeof text));
}

}  // namespace
