/*
 * Checks the game's rendered music and effects, and the synthesiser that makes them. Ogg tracks
 * and WAV effects are both loaded into one Decoded record, so the same level and length checks
 * work on either. The kTracks table drives two parameterised suites: every row gets the general
 * checks, and the looping rows also get the seam check. Other tests run the builder and
 * synthesiser as separate programs and compare the files they leave, or call kqsynth directly on
 * small scores written in the test.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tremor/ivorbisfile.h>

#include "tools/synth/synth.h"

namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Scores are read from the source tree. Without the variable the path is relative, so the tests
// must then be run from the source root.
fs::path SourceDir() {
  const char* d = std::getenv("KQ_SOURCE_DIR");
  return d ? fs::path(d) : fs::path(".");
}

// Both loaders fill this. A frame is one sample per channel: 88200 stereo samples are 44100
// frames, one second at 44.1 kHz. With no channels the frame count is 0 instead of a division by
// zero.
struct Decoded {
  int rate = 0, channels = 0;
  std::vector<int16_t> samples;  // interleaved
  size_t Frames() const { return channels ? samples.size() / size_t(channels) : 0; }
};

// Decodes a whole Ogg file the way the runner's streaming player does (Tremor's ov_read).
bool DecodeOgg(const fs::path& p, Decoded* out, std::string* error) {
  FILE* f = std::fopen(p.c_str(), "rb");
  // The comma runs the assignment first and then returns false, so every failure leaves a message
  // behind.
  if (!f) return *error = "cannot open " + p.string(), false;
  OggVorbis_File vf;
  if (ov_open(f, &vf, nullptr, 0) != 0) {
    // ov_open takes over the file only when it succeeds, so a failed open has to close it here.
    std::fclose(f);
    return *error = "not an Ogg Vorbis file: " + p.string(), false;
  }
  vorbis_info* vi = ov_info(&vf, -1);
  out->rate = int(vi->rate);
  out->channels = vi->channels;
  char buf[16384];
  int section = 0;
  bool ok = true;
  // One call may return far less than the buffer holds, so reading goes on until 0 marks the end.
  // A negative result is an error; samples decoded before it stay in out, and the handle is still
  // cleared below.
  for (;;) {
    long r = ov_read(&vf, buf, sizeof buf, &section);
    if (r == 0) break;
    if (r < 0) {
      ok = false;
      *error = "decode error " + std::to_string(r);
      break;
    }
    // ov_read counts bytes and Tremor delivers 16-bit samples: 4096 bytes are 2048 samples, or
    // 1024 stereo frames.
    size_t n = size_t(r) / 2;
    size_t at = out->samples.size();
    out->samples.resize(at + n);
    std::memcpy(out->samples.data() + at, buf, n * 2);
  }
  ov_clear(&vf);  // closes the file
  return ok;
}

// Reads a canonical 16-bit PCM WAV file as the synthesiser writes it.
bool ReadWav(const fs::path& p, Decoded* out) {
  std::string d = ReadText(p);
  // Each byte passes through uint8_t because char may be signed, and a byte such as 0xFF would
  // otherwise spread its sign over the higher bits.
  auto u32 = [&](size_t at) {
    return uint32_t(uint8_t(d[at])) | uint32_t(uint8_t(d[at + 1])) << 8 | uint32_t(uint8_t(d[at + 2])) << 16 |
           uint32_t(uint8_t(d[at + 3])) << 24;
  };
  auto u16 = [&](size_t at) { return unsigned(uint8_t(d[at])) | unsigned(uint8_t(d[at + 1])) << 8; };
  // The size test must come first, since the fixed header offsets are read without further checks.
  // compare gives non-zero on a mismatch, so each term is true when the tag differs.
  if (d.size() < 44 || d.compare(0, 4, "RIFF") || d.compare(8, 8, "WAVEfmt ") || d.compare(36, 4, "data"))
    return false;
  // Only uncompressed PCM at 16 bits passes, and the data size must cover exactly what follows the
  // 44-byte header. A file with another chunk after its samples is therefore refused.
  if (u16(20) != 1 || u16(34) != 16 || u32(40) != d.size() - 44) return false;
  out->channels = int(u16(22));
  out->rate = int(u32(24));
  out->samples.resize((d.size() - 44) / 2);
  std::memcpy(out->samples.data(), d.data() + 44, out->samples.size() * 2);
  return true;
}

// Absolute values are taken as int, so -32768 counts as 32768, which int16_t cannot hold. No
// samples give 0.
int Peak(const Decoded& d) {
  int peak = 0;
  for (int16_t s : d.samples) peak = std::max(peak, std::abs(int(s)));
  return peak;
}

// The product is about 29204.5; dropping the fraction keeps the limit just under -1 dB.
constexpr int kMinus1dBFS = 29204;  // 32768 * 10^(-1/20)

// loops must agree with the loop flag in the track's score, and both length limits are inclusive.
struct Track {
  const char* name;
  bool loops;
  double minSeconds, maxSeconds;
};

// A row added here also needs its .ogg in the music directory, its .score under content/music and
// its file name in the sound list, because the tests below look for all three.
const Track kTracks[] = {
    {"xCapa", true, 60, 120},  {"xMundo1", true, 60, 120}, {"xFase1", true, 60, 120},
    {"xFase2", true, 60, 120}, {"xFase3", true, 60, 120},  {"xFase4", true, 60, 120},
    {"xFase5", true, 60, 120}, {"xFase6", true, 60, 120},  {"xFase7", true, 60, 120},
    {"xPause", false, 2, 4},
};

class MusicTrack : public testing::TestWithParam<Track> {};

TEST_P(MusicTrack, DecodesAsStereo44kWithinItsLengthBelowFullScale) {
  const Track& t = GetParam();
  Decoded d;
  std::string error;
  ASSERT_TRUE(DecodeOgg(fs::path(KQ_MUSIC_DIR) / (std::string(t.name) + ".ogg"), &d, &error)) << error;
  EXPECT_EQ(d.rate, 44100);
  EXPECT_EQ(d.channels, 2);
  // The length is worked out with 44100 and not d.rate, so it is only meaningful when the rate
  // check above holds.
  double seconds = double(d.Frames()) / 44100.0;
  EXPECT_GE(seconds, t.minSeconds);
  EXPECT_LE(seconds, t.maxSeconds);
  EXPECT_LE(Peak(d), kMinus1dBFS);
  EXPECT_GT(Peak(d), 8000) << "nearly silent";

  // A looping track is a whole number of bars long, as its score says.
  kqsynth::Score score;
  ASSERT_TRUE(kqsynth::ParseScore(ReadText(SourceDir() / "content/music" / (std::string(t.name) + ".score")),
                                  &score, &error))
      << error;
  EXPECT_EQ(score.loop, t.loops);
  if (t.loops) {
    // Seconds times beats per minute over 60 gives beats, and the meter turns beats into bars: 80
    // s at 120 BPM in 4 is 160 beats, or 40 bars. At that tempo the tolerance of 0.001 bar is 2
    // ms, about 88 frames.
    double bars = double(d.Frames()) / 44100.0 * score.tempo / 60.0 / score.meter;
    EXPECT_NEAR(bars, std::round(bars), 1e-3);
    EXPECT_EQ(std::lround(bars), std::lround(score.bars));
  }
}

class LoopingTrack : public testing::TestWithParam<Track> {};

// Looping playback jumps from the last frame to the first. That jump is measured against the steps
// between neighbouring frames of the same channel, so a click at the seam stands out from the
// track's own movement.
TEST_P(LoopingTrack, SeamMovesNoMoreThanTheMusicDoes) {
  const Track& t = GetParam();
  Decoded d;
  std::string error;
  ASSERT_TRUE(DecodeOgg(fs::path(KQ_MUSIC_DIR) / (std::string(t.name) + ".ogg"), &d, &error)) << error;
  const size_t frames = d.Frames();
  // At least three frames give at least two steps, which keeps the percentile index below inside
  // the vector.
  ASSERT_GT(frames, 2u);
  for (int c = 0; c < d.channels; c++) {
    std::vector<int> steps;
    steps.reserve(frames);
    // The stride of 2 relies on interleaved stereo, which MusicTrack checks for the same files.
    for (size_t i = 1; i < frames; i++)
      steps.push_back(std::abs(d.samples[i * 2 + size_t(c)] - d.samples[(i - 1) * 2 + size_t(c)]));
    // Puts the 99th percentile in its sorted place without sorting the rest. Of 1000 steps it is
    // index 990, so the few loudest jumps do not loosen the limit.
    std::nth_element(steps.begin(), steps.begin() + long(steps.size() * 99 / 100), steps.end());
    int usual = steps[steps.size() * 99 / 100];
    int seam = std::abs(d.samples[size_t(c)] - d.samples[(frames - 1) * 2 + size_t(c)]);
    EXPECT_LE(seam, usual) << "channel " << c;
  }
}

// This becomes part of the test's name, so track names must be unique and keep to characters
// GoogleTest accepts there.
std::string TrackName(const testing::TestParamInfo<Track>& i) { return i.param.name; }
std::vector<Track> LoopingTracks() {
  std::vector<Track> v;
  for (const Track& t : kTracks)
    if (t.loops) v.push_back(t);
  return v;
}
INSTANTIATE_TEST_SUITE_P(Music, MusicTrack, testing::ValuesIn(kTracks), TrackName);
INSTANTIATE_TEST_SUITE_P(Music, LoopingTrack, testing::ValuesIn(LoopingTracks()), TrackName);

// Unlike a Track's, the upper length limit is exclusive.
struct Effect {
  const char* name;
  double minSeconds, maxSeconds;
};

TEST(Effects, AreMono44kSixteenBitShortAndBelowFullScale) {
  const Effect effects[] = {{"xClick", 0.02, 0.2}, {"xAbriu", 0.7, 1.4}, {"xFimFase", 1.4, 2.2}};
  for (const Effect& e : effects) {
    SCOPED_TRACE(e.name);
    Decoded d;
    // ReadWav accepts nothing but 16-bit PCM, so the sample width is already settled here.
    ASSERT_TRUE(ReadWav(fs::path(KQ_SOUNDS_DIR) / (std::string(e.name) + ".wav"), &d));
    EXPECT_EQ(d.rate, 44100);
    EXPECT_EQ(d.channels, 1);
    double seconds = double(d.Frames()) / 44100.0;
    EXPECT_GE(seconds, e.minSeconds);
    EXPECT_LT(seconds, e.maxSeconds);
    EXPECT_LE(Peak(d), kMinus1dBFS);
    EXPECT_GT(Peak(d), 8000) << "nearly silent";
    // It ends in silence, so a cut-off never clicks.
    EXPECT_LE(std::abs(int(d.samples.back())), 64);
  }
}

TEST(Effects, TheSoundListBuildsGameDataHoldingTheThreeWavs) {
  const fs::path tmp = fs::path(std::getenv("TEST_TMPDIR") ? std::getenv("TEST_TMPDIR") : "/tmp");
  const fs::path out = tmp / "sounds.win";
  // The paths are quoted so that spaces in them survive the shell.
  std::string cmd = std::string("\"") + KQ_BUILDER_EXE + "\" \"" +
                    (fs::path(KQ_SOUNDS_DIR) / "sounds.json").string() + "\" -o \"" + out.string() + "\"";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  const std::string data = ReadText(out);
  size_t audo = data.find("AUDO");
  ASSERT_NE(audo, std::string::npos);
  // Every effect's bytes are in the audio chunk as they were rendered.
  for (const char* name : {"xClick", "xFimFase", "xAbriu"}) {
    const std::string wav = ReadText(fs::path(KQ_SOUNDS_DIR) / (std::string(name) + ".wav"));
    // An empty text is found in any data, so a missing WAV has to stop the test here or the search
    // below would pass.
    ASSERT_FALSE(wav.empty()) << name;
    EXPECT_NE(data.find(wav, audo), std::string::npos) << name;
  }
  // The streamed tracks are named in the sound list by their file names.
  for (const Track& t : kTracks)
    EXPECT_NE(data.find(std::string(t.name) + ".ogg"), std::string::npos) << t.name;
}

TEST(Synth, RenderingAgainGivesTheSameBytes) {
  const fs::path tmp = fs::path(std::getenv("TEST_TMPDIR") ? std::getenv("TEST_TMPDIR") : "/tmp");
  // One Ogg track and one WAV effect, so both output formats are rendered a second time.
  const struct {
    fs::path score, built, again;
  } cases[] = {
      {SourceDir() / "content/music/xPause.score", fs::path(KQ_MUSIC_DIR) / "xPause.ogg", tmp / "xPause.ogg"},
      {SourceDir() / "content/sounds/xClick.score", fs::path(KQ_SOUNDS_DIR) / "xClick.wav",
       tmp / "xClick.wav"},
  };
  for (const auto& c : cases) {
    std::string cmd =
        std::string("\"") + KQ_SYNTH_EXE + "\" \"" + c.score.string() + "\" \"" + c.again.string() + "\"";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::string built = ReadText(c.built), again = ReadText(c.again);
    // Two unreadable files would compare equal, so the built one must have content.
    EXPECT_FALSE(built.empty());
    // Comparing inside EXPECT_TRUE prints the two paths on failure, not the binary contents.
    EXPECT_TRUE(built == again) << c.again << " differs from " << c.built;
  }
}

TEST(Synth, LoopFoldsItsTailIntoItsHead) {
  // One bar whose last note rings over the end: with the fold, the head carries the ring on.
  kqsynth::Score score;
  std::string error;
  ASSERT_TRUE(
      kqsynth::ParseScore("tempo 120\nmeter 4\nreverb 0.3\nvoice v pad gain 0.5\n"
                          "section a\nbars 1\nv c4:1 e4:1 g4:2\nend\nsong a\n",
                          &score, &error))
      << error;
  kqsynth::Pcm pcm = kqsynth::Render(score);
  ASSERT_EQ(pcm.Frames(), size_t(2 * 44100));  // one bar at 120 BPM: 2 s
  const auto& s = pcm.samples;
  // The samples are stereo, so size - 2 is the left sample of the last frame. All three measures
  // use the left channel alone.
  int seam = std::abs(s[0] - s[s.size() - 2]);
  int step = 0, head = 0;
  for (size_t i = 1; i < pcm.Frames(); i++) step = std::max(step, std::abs(s[i * 2] - s[i * 2 - 2]));
  // 200 frames are about 4.5 ms.
  for (size_t i = 0; i < 200; i++) head = std::max(head, std::abs(int(s[i * 2])));
  EXPECT_LE(seam, step);
  EXPECT_GT(head, 1000) << "the ring after the end is not in the head";
}

// The second field is any text the message must contain. Lines count from 1, and an overlong bar
// is reported at the section's end line, not at the note. In the last case six times 256 bars is
// 1536 bars; at 20 BPM even one beat a bar would take 4608 s, over 76 minutes.
TEST(Synth, ScoreErrorsNameTheLine) {
  const struct {
    const char* text;
    const char* line;
  } cases[] = {
      {"voice v pad\nsection a\nchords C\nv c4:3 | d4\nend\nsong a\n", "line 4"},  // bar line mid-bar
      {"voice v pad\nsection a\nchords Cx\nend\nsong a\n", "line 3"},              // unknown chord
      {"voice v kazoo\n", "line 1"},                                               // unknown instrument
      {"voice v pad\nsection a\nbars 1\nw c4\nend\nsong a\n", "line 4"},           // unknown voice
      {"voice v pad\nsection a\nbars 1\nv c4:5\nend\nsong a\n", "line 5"},         // runs past the end
      {"voice v pad\nsection a\nbars 1\nv h4\nend\nsong a\n", "line 4"},           // bad note
      {"voice v pad\nsection a\nbars 1\nend\nsong b\n", "line 5"},                 // unknown section
      {"voice v pad\nsection a\nbars 1\nend\n", "no song"},                        // nothing to play
      {"voice v pad\nsection a\nbars 1\n", "no end"},                              // unclosed section
      {"voice k kick\ngroove k x..z\nsection a\nbars 1\nend\nsong a\n", "x o g"},  // bad drum step
      {"tempo 0\n", "line 1"},
      {"voice v pad\nsection a\nchords C\nv arp 0.001 1\nend\nsong a\n", "line 4"},  // endless arpeggio
      {"voice v pad\nsection a\nbars 1\nv c4:1/0\nend\nsong a\n", "line 4"},         // length of nothing
      {"voice v pad octave 99\n", "line 1"},
      {"tempo 20\nvoice v pad\nsection a\nbars 256\nend\nsong a a a a a a\n", "20 minutes"},
  };
  for (const auto& c : cases) {
    kqsynth::Score score;
    std::string error;
    EXPECT_FALSE(kqsynth::ParseScore(c.text, &score, &error)) << c.text;
    EXPECT_NE(error.find(c.line), std::string::npos) << c.text << " -> " << error;
  }
}

}  // namespace
