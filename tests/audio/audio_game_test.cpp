// The audio as a game meets it: games built with the builder, run by the program (kqrunner, its log
// read back) or started in process through the program's start-up, and reached through the built-ins.
// Which layer holds the game's sounds stays the options' choice when the audio is off; the sound
// actions reach whichever layer that is; fades count the game's speed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/mci/mci.h"
#include "core/value.h"
#include "audio/audio_engine.h"
#include "audio/sound_older.h"
#include "tests/audio/test_wav.h"
#include "tests/program_run.h"
#include "tests/support/built_game.h"
#include "tests/support/builtin_call.h"
#include "tests/support/console_capture.h"
#include "tools/gamedata_builder/gamedata_builder.h"

namespace {

constexpr uint32_t kNewAudio = 4;  // the options' new-audio bit

// One built-in call of the room's creation code: its name and arguments (a text argument in double
// quotes, anything else a number); its result printed on a line of its own, or dropped.
struct CodeCall {
  std::string name;
  std::vector<std::string> args;
  bool print = true;
};

// Byte code for the calls in order (arguments pushed last first).
std::string RoomCode(const std::vector<CodeCall>& calls) {
  std::string code = ".code room_start\n";
  for (const CodeCall& c : calls) {
    for (auto a = c.args.rbegin(); a != c.args.rend(); ++a)
      code += (*a)[0] == '"' ? "  push.s " + *a + "\n  conv.s.v\n" : "  push.d " + *a + "\n  conv.d.v\n";
    code += "  call.i " + c.name + " " + std::to_string(c.args.size()) + "\n";
    code += c.print ? "  call.i show_debug_message 1\n  popz.v\n" : "  popz.v\n";
  }
  return code;
}

// A game of one room whose creation code makes the calls, with one WAV sound "xClick" of a second.
GameDescription SoundGame(uint32_t optionFlags, const std::vector<CodeCall>& calls) {
  GameDescription g;
  g.header.gameName = "soundgame";
  g.options.flags = optionFlags;
  SoundDescription click;
  click.name = "xClick";
  click.wavFile = "xClick.wav";
  click.wav = MakeWav(48000, 100);
  g.sounds = {click};
  RoomDescription room;
  room.name = "r0";
  room.creationCode = "room_start";
  g.rooms = {room};
  g.byteCode = RoomCode(calls);
  return g;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the game headless with the arguments given and returns its log (the error console: what the
// game printed and its run-time errors).
std::string RunGame(const GameDescription& g, const std::string& arguments) {
  const std::string dir = ::testing::TempDir();
  const std::string game = dir + "kq_audio_game.win", log = dir + "kq_audio_game.txt";
  std::remove(log.c_str());
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(GameDataBuilder_Build(g, {}, &bytes, &error)) << error;
  FILE* f = std::fopen(game.c_str(), "wb");
  EXPECT_NE(f, nullptr);
  if (!f) return "";
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  ProgramRun r = RunProgram("kqrunner", "-headless -output " + log + " " + arguments + " -game " + game);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  return ReadFile(log);
}

// The log without its run-time error reports (the report's framed text and its call stack), so that
// what the game printed reads in order.
std::string Printed(const std::string& log) {
  std::istringstream in(log);
  std::string out, line;
  enum { PRINTED, REPORT, STACK } state = PRINTED;
  while (std::getline(in, line)) {
    if (state == PRINTED && line.rfind("ERROR!!! :: ", 0) == 0) {
      state = REPORT;
    } else if (state == REPORT) {
      if (line.rfind("####", 0) == 0) state = STACK;
    } else if (state == STACK) {
      if (line.empty()) state = PRINTED;
    } else {
      out += line + "\n";
    }
  }
  return out;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

// Without the audio (-noaudio) the new-audio game's sounds stay the audio engine's: the built-ins that
// add, replace or delete sounds of the older layer do nothing and report nothing (a byte-code call
// of a built-in that sets no result reads 0), the sound's queries give their answers without audio,
// and the older layer's table stays empty.
TEST(AudioGame, WithoutAudioTheOptionStillChoosesTheLayer) {
  const std::vector<CodeCall> calls = {
      {"sound_delete", {"0"}},
      {"sound_add", {"\"x.wav\"", "0", "0"}},
      {"sound_replace", {"0", "\"x.wav\"", "0", "0"}},
      {"sound_exists", {"0"}},
      {"sound_get_name", {"0"}},
      {"sound_exists", {"1"}},
      {"audio_exists", {"0"}},
  };
  struct Case {
    const char* arguments;
    const char* printed;
  } cases[] = {
      {"", "0\n0\n0\n1\nxClick\n0\n1\n"},
      {"-noaudio", "0\n0\n0\n0\n<undefined>\n0\n0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const std::string log = RunGame(SoundGame(kNewAudio, calls), c.arguments);
    EXPECT_EQ(log.find("non-existing"), std::string::npos) << log;
    EXPECT_NE(Printed(log).find(c.printed), std::string::npos) << log;
  }
}

// The audio engine names each chunk it takes on the debug console, right after the chunk is announced;
// a game of the older layer leaves the engine's loaders silent (its sounds and data go elsewhere, and
// its audio groups are skipped). The builder always writes the audio-group chunk, empty here.
TEST(AudioGame, TheEngineNamesTheChunksItLoadsOnTheDebugConsole) {
  const std::string debug = ::testing::TempDir() + "kq_audio_chunks.txt";
  struct Case {
    uint32_t options;
    bool engine;
  } cases[] = {{kNewAudio, true}, {0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    std::remove(debug.c_str());
    // The debug console writes to the -output log once -debugoutput turns it on.
    const std::string out = RunGame(SoundGame(c.options, {}), "-debugoutput " + debug);
    const std::pair<const char*, const char*> chunks[] = {
        {"SOND", "Audio_Load()\n"}, {"AGRP", "AudioGroup_Load()\n"}, {"AUDO", "Audio_WAVs()\n"}};
    for (const auto& [chunk, logged] : chunks) {
      const size_t at = out.find(std::string("Process Chunk: ") + chunk + "   ");
      ASSERT_NE(at, std::string::npos) << chunk << "\n" << out;
      const size_t line = out.find('\n', at);
      ASSERT_NE(line, std::string::npos) << out;
      const std::string next = out.substr(line + 1, out.find('\n', line + 1) - line);
      if (c.engine)
        EXPECT_EQ(next, logged) << out;
      else
        EXPECT_EQ(next.rfind("Audio", 0), std::string::npos) << next;
      EXPECT_EQ(Count(out, logged), c.engine ? 1u : 0u) << logged << out;
    }
  }
}

// The sound actions play, test and stop the sound in whichever layer holds the game's sounds, and
// report a sound that layer does not hold.
TEST(AudioGame, SoundActionsReachTheLayerThatHoldsTheSounds) {
  const std::vector<CodeCall> calls = {
      {"action_sound", {"0", "0"}, false}, {"action_if_sound", {"0"}},
      {"action_end_sound", {"0"}, false},  {"action_if_sound", {"0"}},
      {"action_sound", {"0", "1"}, false}, {"action_if_sound", {"0"}},
      {"sound_stop_all", {}, false},       {"audio_stop_all", {}, false},
      {"action_sound", {"7", "0"}, false}, {"action_end_sound", {"7"}, false},
      {"action_if_sound", {"7"}},
  };
  for (uint32_t flags : {0u, kNewAudio}) {
    SCOPED_TRACE(flags ? "new audio" : "older layer");
    const std::string log = RunGame(SoundGame(flags, calls), "");
    // The older layer stops at once; the engine's stop fades the voice out over the next frames, and
    // the sound counts as playing until the voice is let go.
    EXPECT_NE(Printed(log).find(flags ? "1\n1\n1\n0\n" : "1\n0\n1\n0\n"), std::string::npos) << log;
    // The engine checks its sounds itself and says nothing of a missing one; the older layer's actions
    // report it, and only it.
    EXPECT_EQ(Count(log, "Trying to play non-existing sound."), flags ? 0u : 1u) << log;
    EXPECT_EQ(Count(log, "Trying to stop non-existing sound."), flags ? 0u : 1u) << log;
    EXPECT_EQ(Count(log, "ERROR!!!"), flags ? 0u : 2u) << log;
  }
}

// action_replace_sound replaces a sound of the older layer from a file, keeping its kind; with the
// new-audio option that layer holds no sound to replace.
TEST(AudioGame, ReplacingASoundReachesTheOlderLayer) {
  // Not a sound: the replaced sound prepares into a slot without sound and no longer plays.
  const std::string file =
      std::string(std::getenv("KQ_BINARY_DIR")) + "/bin/kq_replace_" + std::to_string(getpid()) + ".wav";
  {
    std::ofstream out(file, std::ios::binary);
    out << "not a sound at all";
  }
  struct Remove {
    std::string path;
    ~Remove() { std::remove(path.c_str()); }
  } removeFile{file};
  const std::vector<CodeCall> calls = {
      {"sound_get_kind", {"0"}},           {"action_replace_sound", {"0", "\"" + file + "\""}, false},
      {"sound_get_kind", {"0"}},           {"sound_get_name", {"0"}},
      {"action_sound", {"0", "0"}, false}, {"action_if_sound", {"0"}},
  };
  struct Case {
    uint32_t flags;
    const char* printed;
    size_t refused;  // "Trying to replace non-existing resource."
  } cases[] = {
      {0, "101\n101\nxClick\n0\n", 0},
      {kNewAudio, "-1\n-1\nxClick\n1\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags ? "new audio" : "older layer");
    const std::string log = RunGame(SoundGame(c.flags, calls), "");
    EXPECT_NE(Printed(log).find(c.printed), std::string::npos) << log;
    EXPECT_EQ(Count(log, "Trying to replace non-existing resource."), c.refused) << log;
    EXPECT_EQ(Count(log, "ERROR!!!"), c.refused) << log;
  }
}

// A fade's length counts the game's speed: in a layer-mode game the game-speed timer's (60 here), in
// any other the room's (30). One second at 60 is 62 frames of 16 ms; at 30, 30 frames of 33 ms. Both
// layers fade by it: the engine's audio_sound_gain and the older layer's sound_fade.
TEST(AudioGame, FadesCountTheGameSpeed) {
  struct Case {
    bool layerMode;
    bool newAudio;
    int frames;
  } cases[] = {
      {true, true, 62},
      {true, false, 62},
      {false, true, 30},
      {false, false, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.layerMode ? "layer mode, " : "older format, ") +
                 (c.newAudio ? "new audio" : "older layer"));
    GameDescription g = SoundGame(c.newAudio ? kNewAudio : 0, {});
    g.byteCode.clear();
    g.rooms[0].creationCode.clear();
    g.rooms[0].speed = 30;
    g.header.gameSpeed = 60;
    if (c.layerMode) {
      g.header.versionWords[0] = 2;
      g.rooms[0].flags = 2 | (2u << 16);
    }
    std::string error;
    ASSERT_TRUE(BuiltGame_Start(g, &error)) << error;
    int frames = 0;
    if (c.newAudio) {
      CallValue("audio_play_sound", {Num(0), Num(1), Num(1)});
      CallValue("audio_sound_gain", {Num(0), Num(0), Num(1000)});
      while (Call("audio_sound_get_gain", {0}) > 1e-4 && frames < 1000) {
        SoundTick();
        frames++;
      }
    } else {
      CallValue("sound_loop", {Num(0)});
      SoundTick();  // the play's own volume step
      CallValue("sound_fade", {Num(0), Num(0), Num(1000)});
      const HWSound* h = SND_SlotSound(Sound_Data(0)->handle);
      ASSERT_NE(h, nullptr);
      while (h->gain > 1e-4f && frames < 1000) {
        SoundTick();
        frames++;
      }
    }
    EXPECT_EQ(frames, c.frames);
    BuiltGame_Stop();
  }
}

// A music file beside the program (the MP3 player looks its names up there), removed afterwards.
struct MusicFile {
  std::string path =
      std::string(std::getenv("KQ_BINARY_DIR")) + "/bin/kq_tune_" + std::to_string(getpid()) + ".mp3";
  MusicFile() { std::ofstream(path, std::ios::binary) << "not played here"; }
  ~MusicFile() { std::remove(path.c_str()); }
};

// Music of the older layer goes to the MP3 player, and this platform has no media player: the open
// fails, and so do the volume change that follows it and the status query behind sound_isplaying,
// each reported in its own words.
TEST(AudioGame, MusicTheDeviceRefusesIsReportedStepByStep) {
  MusicFile music;
  const std::vector<CodeCall> calls = {
      {"sound_add", {"\"" + music.path + "\"", "1", "0"}},
      {"sound_play", {"1"}, false},
      {"sound_isplaying", {"1"}},
  };
  // Headless, the release console goes to the -debugoutput file.
  const std::string release = ::testing::TempDir() + "kq_audio_release.txt";
  std::remove(release.c_str());
  const std::string log = RunGame(SoundGame(0, calls), "-debugoutput " + release);
  const std::string out = ReadFile(release);
  const std::string notOpen = "The specified device is not open or is not recognized.\n";
  EXPECT_NE(out.find("error setting mp3 volume to 1(1000) - " + notOpen), std::string::npos) << out;
  EXPECT_NE(out.find("error getting mp3 status - " + notOpen), std::string::npos) << out;
  EXPECT_EQ(out.find("error setting mp3 volume - "), std::string::npos) << out;
  EXPECT_NE(Printed(log).find("1\n0\n"), std::string::npos) << log;  // the sound's index, then not playing
}

// A device that words the music's mode in capitals, or any other case, is understood; a refused
// volume change names the gain and the volume it sent, which no range holds back.
class WordingDevice : public MciBackend {
 public:
  MCIERROR Run(const MciCommand& c, std::string* reply) override {
    std::string line = c.verb + " " + c.device;
    for (const std::string& w : c.words) line += " " + w;
    log.push_back(line);
    if (c.verb == "status") *reply = mode;
    return c.verb == "setaudio" ? MCIERROR(MCIERR_DEVICE_NOT_READY) : MCIERROR(0);
  }
  std::string mode;
  std::vector<std::string> log;
};

TEST(AudioGame, MusicModesAreReadWithoutCaseAndRefusedVolumesNamed) {
  MusicFile music;
  std::string error;
  ASSERT_TRUE(BuiltGame_Start(SoundGame(0, {}), &error)) << error;
  WordingDevice device;
  Mci_SetBackend(&device);
  RValue added = CallValue("sound_add", {Text(music.path), Num(1), Num(0)});
  const double tune = ValueToReal(&added);
  ValueRelease(&added);
  struct Case {
    const char* mode;
    double playing;
    bool closedByStop;  // playing or paused: sound_stop closes the file
  } cases[] = {
      {"playing", 1, true}, {"PLAYING", 1, true},  {"Playing", 1, true}, {"PAUSED", 0, true},
      {"paused", 0, true},  {"stopped", 0, false}, {"", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("mode \"") + c.mode + "\"");
    device.mode = c.mode;
    CallValue("sound_play", {Num(tune)});
    EXPECT_EQ(Call("sound_isplaying", {tune}), c.playing);
    device.log.clear();
    CallValue("sound_stop", {Num(tune)});
    bool closed = false;
    for (const std::string& line : device.log) closed = closed || line.rfind("close ", 0) == 0;
    EXPECT_EQ(closed, c.closedByStop);
  }
  struct Volume {
    double gain;
    const char* sent;
    const char* report;
  } volumes[] = {
      {0.5, "500", "error setting mp3 volume to 0.5(500) - The device is not ready.\n"},
      {1.5, "1500", "error setting mp3 volume to 1.5(1500) - The device is not ready.\n"},
      {-0.25, "-250", "error setting mp3 volume to -0.25(-250) - The device is not ready.\n"},
  };
  device.mode = "playing";
  CallValue("sound_play", {Num(tune)});
  for (const Volume& v : volumes) {
    SCOPED_TRACE(v.gain);
    CaptureRelease capture;
    device.log.clear();
    CallValue("sound_volume", {Num(tune), Num(v.gain)});
    SoundTick();
    ASSERT_FALSE(device.log.empty());
    EXPECT_EQ(device.log.back().substr(device.log.back().rfind(' ') + 1), v.sent) << device.log.back();
    EXPECT_NE(capture.Text().find(v.report), std::string::npos) << capture.Text();
  }
  CallValue("sound_stop", {Num(tune)});
  Mci_SetBackend(nullptr);
  BuiltGame_Stop();
}

// A stream file of the test's own in the build's program folder, removed when the test ends.
struct ScratchOgg {
  std::string path;
  ScratchOgg(const char* stem, const std::string& bytes)
      : path(std::string(std::getenv("KQ_BINARY_DIR")) + "/bin/" + stem + std::to_string(getpid()) + ".ogg") {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  ~ScratchOgg() { std::remove(path.c_str()); }
};

// Makes a stream of the file in the started game and plays it once: the voice.
void PlayStream(const std::string& file, double* voice) {
  RValue created = CallValue("audio_create_stream", {Text(file)});
  const double stream = ValueToReal(&created);
  ValueRelease(&created);
  ASSERT_GE(stream, 300000);
  *voice = Call("audio_play_sound", {stream, 1, 0});
  EXPECT_GT(*voice, 0);
}

// A stream whose file the decoder cannot read: the streaming thread's report reaches the console at a
// later tick as the decoder's code, and the voice ends.
TEST(AudioGame, AStreamTheDecoderRefusesReportsItsCode) {
  const ScratchOgg ogg("kq_refused_", "OggS but not a stream the decoder reads");
  const std::string& file = ogg.path;
  std::string error;
  ASSERT_TRUE(BuiltGame_Start(SoundGame(kNewAudio, {}), &error)) << error;
  CaptureRelease capture;
  double voice = 0;
  ASSERT_NO_FATAL_FAILURE(PlayStream(file, &voice));
  // The thread opens the stream on its own time: ticks until its report arrives (bounded).
  for (int i = 0; i < 4000 && capture.Text().find("ov_open error") == std::string::npos; i++) {
    SoundTick();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const std::string text = capture.Text();
  std::smatch report;
  ASSERT_TRUE(std::regex_search(text, report, std::regex("\\([0-3]\\): ov_open error -[0-9]+\n"))) << text;
  // The line is the decoder's code alone: no path follows it.
  EXPECT_EQ(text.find(file, size_t(report.position(0))), std::string::npos) << text;
  EXPECT_EQ(text.find("is not a sound the decoder reads"), std::string::npos) << text;
  SoundTick();
  EXPECT_EQ(Call("audio_is_playing", {voice}), 0);
  BuiltGame_Stop();
}

// A stream damaged in the middle (its second audio page fails its check, a hole in the data): the
// decoder's error reaches the console at a later tick, named by the streaming thread, and the stream
// ends there instead of playing on or hanging; the game's own sounds still play afterwards.
TEST(AudioGame, AStreamDamagedInTheMiddleReportsTheHoleAndEnds) {
  std::ifstream in(KQ_TEST_PAGES_OGG, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The pages: the two headers, then the audio; the second audio page is damaged, and more follow.
  std::vector<size_t> pages;
  for (size_t at = bytes.find("OggS"); at != std::string::npos; at = bytes.find("OggS", at + 1))
    pages.push_back(at);
  ASSERT_GE(pages.size(), 5u);
  for (size_t i = pages[3] + 100; i < pages[3] + 300; i++) bytes[i] = char(bytes[i] ^ 0x5a);
  const ScratchOgg ogg("kq_holed_", bytes);
  std::string error;
  ASSERT_TRUE(BuiltGame_Start(SoundGame(kNewAudio, {}), &error)) << error;
  CaptureRelease capture;
  double voice = 0;
  ASSERT_NO_FATAL_FAILURE(PlayStream(ogg.path, &voice));
  // The first page plays (about a second of output), then the hole: ticks until the voice ends
  // (bounded).
  for (int i = 0; i < 20000 && Call("audio_is_playing", {voice}) != 0; i++) {
    SoundTick();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(Call("audio_is_playing", {voice}), 0);
  const std::string text = capture.Text();
  EXPECT_TRUE(
      std::regex_search(text, std::regex("^create stream [0-9]+\\n\\([0-3]\\): ov_read error: -3\\n$")))
      << text;
  EXPECT_GT(Call("audio_play_sound", {0, 1, 0}), 0);
  BuiltGame_Stop();
}

}  // namespace
