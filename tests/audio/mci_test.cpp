// The CD and MP3 players' command sequences against a logging fake device, the command parser, and
// the default back end (no CD drive, no media player).
#include "platform/mci/mci.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/console.h"
#include "audio/cd_audio.h"

namespace {

// Logs every command as "verb device words..." and answers status queries from a table.
class LoggingDevice : public MciBackend {
 public:
  // The reply is looked up by the finished log line, so a key in the table must match the whole
  // command, including a trailing " wait" when that flag is set. A command with no entry leaves
  // the caller's reply untouched.
  MCIERROR Run(const MciCommand& c, std::string* reply) override {
    std::string line = c.verb + " " + c.device;
    for (const std::string& w : c.words) line += " " + w;
    // The parser takes "wait" out of the words and into a flag, so it is put back here as the last
    // word to keep it visible in the log.
    if (c.wait) line += " wait";
    log.push_back(line);
    auto it = replies.find(line);
    if (it != replies.end()) *reply = it->second;
    // The condition of ?: is the whole || expression: the command succeeds when no filter is set
    // or when its verb is the allowed one. A refused command has still been logged and may have
    // had its reply filled in.
    return refuseAllBut.empty() || c.verb == refuseAllBut ? MCIERROR(0) : MCIERROR(MCIERR_DEVICE_NOT_READY);
  }
  std::vector<std::string> log;
  std::map<std::string, std::string> replies;
  std::string refuseAllBut;  // when set, every command of another verb fails
};

// gtest builds a new fixture for each test, so log, replies and filter start out empty. What the
// players themselves remember, such as the number of the next alias, lives outside the fixture and
// carries over between tests.
class Mci : public ::testing::Test {
 protected:
  void SetUp() override { Mci_SetBackend(&fake); }
  // The fake is a member of the fixture and dies with it, so it must be detached here or the back
  // end pointer would dangle.
  void TearDown() override { Mci_SetBackend(nullptr); }
  LoggingDevice fake;
};

// The start track 0 is sent as 1 and the end is sent one past the last track asked for, so 0 to 2
// becomes "from 1 to 3".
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
  // The fields are track, minutes, seconds and frames: track 3 at 2 minutes 7 seconds gives 127000
  // ms, and the 11 frames are dropped.
  fake.replies["status cdaudio position"] = "03:02:07:11";
  EXPECT_EQ(CD_Track(), 3);
  EXPECT_EQ(CD_TrackPosition(), (2 * 60 + 7) * 1000);
  // With no disc the queries fall back to 0 and false, and a stop ends after the presence check
  // without sending "stop cdaudio".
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
  // The indexing below needs at least four entries, so the test ends here if there are fewer.
  ASSERT_GE(fake.log.size(), 4u);
  EXPECT_EQ(fake.log[0], "open /games/box/music.mp3 type mpegvideo alias MediaFile1");
  // The alias is logged as "mediafile1" once it is the device of a command, though it keeps its
  // capitals as a word of the open command. Reply keys must therefore use the lower-case form.
  EXPECT_EQ(fake.log[3], "play mediafile1 repeat");
  // MP3_Stop asks for the mode first and goes on to seek, stop and close because the answer is
  // "playing".
  fake.replies["status mediafile1 mode"] = "playing";
  fake.log.clear();
  MP3_Stop();
  EXPECT_EQ(fake.log, (std::vector<std::string>{"status mediafile1 mode", "seek mediafile1 to start",
                                                "stop mediafile1", "close mediafile1"}));
  fake.log.clear();
  MP3_Play("x\" type cdaudio alias y", false);  // a quote would end the path inside the command
  EXPECT_TRUE(fake.log.empty());
}

// Every CD operation's commands, in order, with a disc present whose drive plays track 3.
TEST_F(Mci, CdOperationsSendTheirCommandsInOrder) {
  fake.replies["status cdaudio media present"] = "true";
  fake.replies["status cdaudio number of tracks"] = "5";
  // The fake answers with this same text whatever time format was set before, so CD_Position
  // yields 3, the number ahead of the first colon, and not a time in milliseconds.
  fake.replies["status cdaudio position"] = "03:02:07:11";
  fake.replies["status cdaudio length wait"] = "1234";
  fake.replies["status cdaudio length track 2"] = "200";
  const std::vector<std::string> present = {"open cdaudio", "status cdaudio media present"};
  // Joins command lists end to end, so the sequences that operations share are written once and
  // nested, as "number" is inside "track length".
  auto with = [](std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  const std::vector<std::string> number =
      with({{"open cdaudio"}, present, {"status cdaudio number of tracks"}});
  const std::vector<std::string> playing = with({{"open cdaudio"}, present, {"status cdaudio mode"}});
  const std::vector<std::string> track =
      with({{"open cdaudio", "set cdaudio time format tmsf wait"}, present, {"status cdaudio position"}});
  struct Case {
    const char* what;
    // Operations without a result are wrapped with the comma operator, which runs the call and
    // then yields 0 to compare with the expected result.
    std::function<int32_t()> run;
    int32_t result;
    std::vector<std::string> commands;
  };
  // Operations that change the time format set it back to tmsf at the end. Setting the track
  // position to 125000 ms gives 2 minutes 5 seconds, which with the current track 3 is sent as
  // "3:2:5". Track 9 of 5 stops after the track count, before any format is changed.
  const Case cases[] = {
      {"init", [] { return CD_Init(), 0; }, 0, {"close cdaudio", "open cdaudio"}},
      {"playing", [] { return int32_t(CD_Playing()); }, 1, playing},
      {"paused", [] { return int32_t(CD_Paused()); }, 0, playing},
      {"length", [] { return CD_Length(); }, 1234,
       with({{"open cdaudio", "set cdaudio time format ms wait"},
             present,
             {"status cdaudio length wait", "set cdaudio time format tmsf wait"}})},
      {"track length", [] { return CD_TrackLength(2); }, 200,
       with({{"open cdaudio"},
             number,
             {"set cdaudio time format milliseconds wait"},
             present,
             {"status cdaudio length track 2", "set cdaudio time format tmsf wait"}})},
      {"track length past the last", [] { return CD_TrackLength(9); }, 0, with({{"open cdaudio"}, number})},
      {"position", [] { return CD_Position(); }, 3,
       with({{"open cdaudio", "set cdaudio time format milliseconds wait"},
             present,
             {"status cdaudio position", "set cdaudio time format tmsf wait"}})},
      {"stop", [] { return CD_Stop(), 0; }, 0, with({present, {"stop cdaudio"}})},
      {"pause", [] { return CD_Pause(), 0; }, 0, with({present, {"pause cdaudio"}})},
      {"resume", [] { return CD_Resume(), 0; }, 0, with({present, {"play cdaudio"}})},
      {"set position", [] { return CD_SetPosition(5000), 0; }, 0,
       with({present,
             {"set cdaudio time format milliseconds wait"},
             playing,
             {"play cdaudio from 5000", "set cdaudio time format tmsf"}})},
      {"set track position", [] { return CD_SetTrackPosition(125000), 0; }, 0,
       with({present,
             track,
             track,
             {"set cdaudio time format tmsf wait"},
             playing,
             {"play cdaudio from 3:2:5", "set cdaudio time format tmsf"}})},
      {"open door", [] { return CD_OpenDoor(), 0; }, 0, {"open cdaudio", "set cdaudio door open"}},
      {"close door", [] { return CD_CloseDoor(), 0; }, 0, {"open cdaudio", "set cdaudio door closed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake.replies["status cdaudio mode"] = "playing";
    // Cleared before each case so that the comparison covers one operation's commands only.
    fake.log.clear();
    EXPECT_EQ(c.run(), c.result);
    EXPECT_EQ(fake.log, c.commands);
  }
  // Not playing: the position is sought instead.
  fake.replies["status cdaudio mode"] = "stopped";
  fake.log.clear();
  CD_SetPosition(5000);
  // The last command restores the time format, so the seek is the one before it. The size check
  // keeps the unsigned subtraction from wrapping below zero.
  ASSERT_GE(fake.log.size(), 2u);
  EXPECT_EQ(fake.log[fake.log.size() - 2], "seek cdaudio to 5000");
  fake.log.clear();
  CD_SetTrackPosition(125000);
  ASSERT_GE(fake.log.size(), 2u);
  EXPECT_EQ(fake.log[fake.log.size() - 2], "seek cdaudio to 3:2:5");
}

// Track positions read from the reply's fields (a reply too short for seconds has none), positions
// set to whole seconds, and the play ranges at the disc's ends.
TEST_F(Mci, CdPositionsAndRangesAtTheirEdges) {
  fake.replies["status cdaudio media present"] = "true";
  fake.replies["status cdaudio number of tracks"] = "10";
  // 12 minutes 34 seconds is 754 seconds, so 754000 ms; "03:02" has minutes only and gives 120000
  // ms.
  for (const auto& c :
       std::vector<std::pair<const char*, int32_t>>{{"03:12:34:56", 754000}, {"03:02", 120000}}) {
    fake.replies["status cdaudio position"] = c.first;
    EXPECT_EQ(CD_TrackPosition(), c.second) << c.first;
  }
  fake.replies["status cdaudio position"] = "03:00:00:00";
  fake.replies["status cdaudio mode"] = "stopped";
  EXPECT_TRUE(CD_Paused());  // a stopped disc counts as paused
  fake.log.clear();
  // 754999 ms is cut to 754 seconds, which is 12:34; the remaining 999 ms are dropped.
  CD_SetTrackPosition(754999);
  ASSERT_GE(fake.log.size(), 2u);
  EXPECT_EQ(fake.log[fake.log.size() - 2], "seek cdaudio to 3:12:34");
  // With 10 tracks, a range ending at 10 has no following track to stop at, so the "to" part is
  // left out. A range whose end lies before its start ends after the format command, with no play
  // sent.
  struct Play {
    int32_t first, last;
    const char* sent;  // the last command
  } plays[] = {{0, 0, "play cdaudio from 1 to 1"},
               {3, 10, "play cdaudio from 3"},
               {5, 2, "set cdaudio time format tmsf wait"}};
  for (const Play& p : plays) {
    fake.log.clear();
    CD_Play(p.first, p.last);
    ASSERT_FALSE(fake.log.empty());
    EXPECT_EQ(fake.log.back(), p.sent) << p.first << ".." << p.last;
  }
  // Valid tracks here are 1 to 10, so these lie just outside either end. They must return 0
  // without touching the time format.
  for (int32_t track : {0, 11}) {
    fake.log.clear();
    EXPECT_EQ(CD_TrackLength(track), 0) << track;
    for (const std::string& line : fake.log) EXPECT_EQ(line.find("time format"), std::string::npos) << line;
  }
}

// Volumes are thousandths of the gain, truncated; the alias counts up with each file opened.
TEST_F(Mci, Mp3VolumesAndTheNextAlias) {
  MP3_SetFolder("/games/box/");
  MP3_Play("one.mp3", false);
  // 0.0015 times 1000 is 1.5 and is sent as 1; 0.0009 gives 0.9 and is sent as 0.
  for (const auto& v :
       std::vector<std::pair<float, const char*>>{{0.5f, "setaudio mediafile1 volume to 500"},
                                                  {0.0015f, "setaudio mediafile1 volume to 1"},
                                                  {0.0009f, "setaudio mediafile1 volume to 0"}}) {
    fake.log.clear();
    MP3_SetVolume(v.first);
    EXPECT_EQ(fake.log, std::vector<std::string>{v.second}) << v.first;
  }
  // The first file has ended: a stop finds nothing playing, and the next file is the second alias.
  fake.replies["status mediafile1 mode"] = "stopped";
  MP3_Stop();
  fake.log.clear();
  MP3_Play("two.mp3", false);
  ASSERT_FALSE(fake.log.empty());
  EXPECT_EQ(fake.log[0], "open /games/box/two.mp3 type mpegvideo alias MediaFile2");
  MP3_SetVolume(1.0f);
  // Replies are keyed by alias, so the second file needs its own mode entry for the stop to see it
  // playing.
  fake.replies["status mediafile2 mode"] = "playing";
  MP3_Stop();  // closed: the next test's first file is the first alias again
}

// A device that refuses every command but the status query: each step of playing and stopping says
// what failed, with the path where the step takes it, and the sequence goes on.
TEST_F(Mci, Mp3StepsTheDeviceRefusesAreEachSaid) {
  char why[1024] = {};
  // The expected messages are built from the library's own error text, so the test does not depend
  // on its wording.
  ASSERT_TRUE(mciGetErrorStringA(MCIERR_DEVICE_NOT_READY, why, sizeof why));
  const std::string text = why;
  // Status must still succeed, since MP3_Stop goes on to its remaining steps only when it learns
  // that the file is playing.
  fake.refuseAllBut = "status";
  fake.replies["status mediafile1 mode"] = "playing";
  TErrStreamConsole out;
  tagIConsole* old = ReleaseConsole;
  // The console is swapped for a local object and put back before the checks. No ASSERT may stand
  // between the two, because its early return would leave the global pointing at a destroyed
  // console.
  ReleaseConsole = &out;
  MP3_SetFolder("/games/box/");
  MP3_Play("tune.mp3", false);
  MP3_Stop();
  ReleaseConsole = old;
  const std::string path = "/games/box/tune.mp3";
  // Text() is checked for null first because a std::string must not be built from a null pointer.
  // The nine commands give eight messages, as the status query is the one that succeeds.
  EXPECT_EQ(
      std::string(out.Text() ? out.Text() : ""),
      "error opening mp3 file " + path + " - " + text + "\n" + "error opening set file time format for " +
          path + " - " + text + "\n" + "error opening set file seek exactly for " + path + " - " + text +
          "\n" + "error playing file for " + path + " - " + text + "\n" +
          "error setting mp3 volume to 1(1000) - " + text + "\n" + "error stopping mp3 file seeking - " +
          text + "\n" + "error stopping mp3 - " + text + "\n" + "error closing mp3 - " + text + "\n");
  EXPECT_EQ(fake.log, (std::vector<std::string>{
                          "open /games/box/tune.mp3 type mpegvideo alias MediaFile1",
                          "set mediafile1 time format milliseconds", "set mediafile1 seek exactly on",
                          "play mediafile1", "setaudio mediafile1 volume to 1000", "status mediafile1 mode",
                          "seek mediafile1 to start", "stop mediafile1", "close mediafile1"}));
}

TEST(MciParser, RefusesMalformedCommands) {
  struct Case {
    const char* text;
    MCIERROR error;
  };
  // Empty or blank text and an unknown verb count as unrecognized; a known verb without a device,
  // or with a quote left open, counts as a missing parameter.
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
  // The verb is lowered, the quotes are removed while the space inside the path is kept, and the
  // word "M1" keeps its case.
  ASSERT_TRUE(Mci_Parse("OPEN \"/a b/c.mp3\" type mpegvideo alias M1 wait", &parsed, &e));
  EXPECT_EQ(parsed.verb, "open");
  EXPECT_EQ(parsed.device, "/a b/c.mp3");
  EXPECT_TRUE(parsed.wait);
  EXPECT_EQ(parsed.words, (std::vector<std::string>{"type", "mpegvideo", "alias", "M1"}));
}

// A plain TEST without the Mci fixture, so no fake is installed and the commands reach the default
// back end.
TEST(MciDefault, NoDriveAndNoPlayerAnswerAsMissingDevices) {
  // Starts out non-empty so that the check below shows a failed command clearing the reply.
  char reply[20] = "x";
  EXPECT_NE(mciSendStringA("open cdaudio", reply, sizeof reply, nullptr), 0u);
  EXPECT_STREQ(reply, "");
  EXPECT_FALSE(CD_Present());
  EXPECT_EQ(CD_Number(), 0);
  // A null reply buffer of length 0 is accepted when the caller wants only the error code.
  EXPECT_EQ(mciSendStringA("open \"/no/such.mp3\" type mpegvideo alias MediaFile1", nullptr, 0, nullptr),
            MCIERR_FILE_NOT_FOUND);
  MP3_Play("/no/such.mp3", false);
  EXPECT_FALSE(MP3_IsPlaying());
  char text[1024];
  EXPECT_TRUE(mciGetErrorStringA(MCIERR_FILE_NOT_FOUND, text, sizeof text));
}

}  // namespace
