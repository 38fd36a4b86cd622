// The audio engine over a game made with the builder (one WAV click in the data, one Ogg tone beside
// it), mixed by hand one game frame (800 output frames at 48 kHz and 60 frames a second) at a time.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tremor/ivorbisfile.h>
#include <unistd.h>

#include "core/function_table.h"
#include "core/runtime_error.h"
#include "core/value.h"
#include "ds/ds_map.h"
#include "gamedata/le_bytes.h"
#include "gamedata/options.h"
#include "world/error_report.h"
#include "world/event_dispatch.h"
#include "world/room.h"
#include "world/run_room.h"
#include "lib/buffer_table.h"
#include "lib/byte_buffer.h"
#include "lib/save_area.h"
#include "audio/audio_builtins.h"
#include "audio/audio_engine.h"
#include "audio/audio_internal.h"
#include "audio/ogg_audio.h"
#include "audio/ogg_sync.h"
#include "audio/sound_older.h"
#include "tests/audio/al_fixture.h"
#include "tests/audio/test_wav.h"
#include "tests/support/console_capture.h"
#include "tools/gamedata_builder/gamedata_builder.h"

namespace {

constexpr int kFrame = 800;         // output frames per game frame
constexpr int kClickAt = 1000;      // sample of the click inside the WAV
constexpr int kToneFrames = 64000;  // the Ogg tone: 500 periods of 375 Hz at 48 kHz

std::string TempDir() {
  const char* t = std::getenv("TEST_TMPDIR");
  return t ? t : "/tmp";
}

// The chunks of a container, by code.
bool FindChunk(std::vector<uint8_t>& data, const char* code, uint8_t** body, uint32_t* length) {
  for (size_t at = 8; at + 8 <= data.size();) {
    uint32_t n = Le_ReadU32(data.data() + at + 4);
    if (std::memcmp(data.data() + at, code, 4) == 0) {
      *body = data.data() + at + 8;
      *length = n;
      return true;
    }
    at += 8 + n;
  }
  return false;
}

struct Event {
  int32_t event;
  int32_t map;
};
std::vector<Event> g_events;
void RecordEvent(int32_t event, int32_t map) { g_events.push_back({event, map}); }

double MapNumber(int32_t map, const char* key) {
  RValue k;
  ValueMakeString(&k, key);
  CDS_Map* m = DsMapGet(map);
  DsMapPair* p = m ? m->Find(&k) : nullptr;
  ValueFree(&k);
  return p ? p->value.real : -12345.0;
}

// Waits, a bounded time, for a condition the streaming threads make true.
template <typename F>
bool WaitFor(F condition) {
  for (int i = 0; i < 4000; i++) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return condition();
}

class AudioEngine : public ALTest {
 protected:
  void SetUp() override {
    ALTest::SetUp();
    g_events.clear();
    Audio_SetEventSink(RecordEvent);
    Audio_SetFileFolder(TempDir());
    room.speed = 60;
    CurrentRoom = &room;
  }

  void TearDown() override {
    Audio_Quit();
    g_Options.flags &= ~uint32_t(OPTION_NEW_AUDIO);
    Audio_EngineEnabled = false;
    Audio_NoAudio = false;
    Audio_SetEventSink(nullptr);
    Audio_SetFileFolder("");
    CurrentRoom = nullptr;
    ALTest::TearDown();
  }

  // Builds a game with the given sounds and groups and loads its three sound chunks.
  void LoadGame(const std::vector<SoundDescription>& sounds, const std::vector<std::string>& groups = {}) {
    GameDescription game;
    game.options.flags = 4;
    game.sounds = sounds;
    game.audioGroups = groups;
    std::string error;
    ASSERT_TRUE(GameDataBuilder_Build(game, {}, &data, &error)) << error;
    g_Options.flags |= OPTION_NEW_AUDIO;  // the options chunk, read before SOND, says so
    uint8_t* body = nullptr;
    uint32_t length = 0;
    ASSERT_TRUE(FindChunk(data, "SOND", &body, &length));
    Audio_Load(body, length, data.data());
    ASSERT_TRUE(FindChunk(data, "AGRP", &body, &length));
    AudioGroup_Load(body, length, data.data());
    ASSERT_TRUE(FindChunk(data, "AUDO", &body, &length));
    Audio_WAVs(body, length, data.data(), 0);
    Audio_EngineEnabled = true;
    Audio_Init();
    Audio_Prepare();
  }

  static SoundDescription Wav(const char* name, std::vector<uint8_t> bytes) {
    SoundDescription d;
    d.name = name;
    d.wavFile = std::string(name) + ".wav";
    d.wav = std::move(bytes);
    return d;
  }
  static SoundDescription Ogg(const char* name, const char* file) {
    SoundDescription d;
    d.name = name;
    d.oggName = file;
    return d;
  }

  // One game frame: the audio tick, then 800 frames mixed into `out` (left channel kept).
  void Frame(std::vector<int16_t>* out) {
    Audio_Tick();
    MixOnly(out);
  }
  void MixOnly(std::vector<int16_t>* out) {
    ALu_LastMixTime.store(0);  // sources start at the block's first frame
    int16_t block[kFrame * 2];
    ALu_MixData(device, block, kFrame);
    ALu_AdvanceSources(device, kFrame);
    if (out)
      for (int i = 0; i < kFrame; i++) out->push_back(block[2 * i]);
  }

  CRoom room;
  std::vector<uint8_t> data;
};

std::string ToneOgg() { return std::string(KQ_TEST_TONE_OGG); }

void CopyFile(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary);
  out << in.rdbuf();
}

TEST_F(AudioEngine, ChunksLoadNamesKindsAndGroupZero) {
  LoadGame({Wav("xClick", MakeWav(4800, kClickAt)), Ogg("xCapa", "xCapa.ogg")});
  EXPECT_EQ(Audio_GetSoundCount(), 2);
  EXPECT_EQ(Audio_Find("xCapa"), 1);
  EXPECT_EQ(Audio_Find("nothing"), -1);
  EXPECT_STREQ(Audio_GetName(0), "xClick");
  EXPECT_STREQ(Audio_GetName(7), "<undefined>");
  EXPECT_EQ(Audio_GetType(0), 0);
  EXPECT_EQ(Audio_GetType(1), 1);
  EXPECT_EQ(Audio_GetType(2), -1);
  EXPECT_EQ(Audio_GetSound(2), nullptr);  // the asset count itself names nothing
  ASSERT_NE(Audio_GetSound(0), nullptr);
  EXPECT_GT(Audio_GetSound(0)->alBuffer, 0u);
  EXPECT_STREQ(Audio_GetSound(1)->fileName, "xCapa.ogg");
  EXPECT_FLOAT_EQ(Audio_GetLength(0), 0.1f);
}

TEST_F(AudioEngine, ClickLandsOnTheFrameItWasPlayedIn) {
  LoadGame({Wav("xClick", MakeWav(4800, kClickAt))});
  std::vector<int16_t> out;
  for (int f = 0; f < 3; f++) Frame(&out);
  EXPECT_GT(Audio_PlaySimpleSound(0, 1, 0), AUDIO_VOICE_BASE);
  for (int f = 0; f < 4; f++) MixOnly(&out);
  size_t first = 0;
  while (first < out.size() && out[first] == 0) first++;
  EXPECT_EQ(first, size_t(3 * kFrame + kClickAt));
}

TEST_F(AudioEngine, ASoundsStartPositionMovesWhereEachNewVoiceBegins) {
  // 1/64 s into the sound is 750 samples at 48 kHz: the click comes that much sooner, every time.
  LoadGame({Wav("xClick", MakeWav(4800, kClickAt))});
  Audio_SetTrackPosition(0, 0.015625f);
  for (int play = 0; play < 2; play++) {
    SCOPED_TRACE(play);
    std::vector<int16_t> out;
    Frame(&out);
    int32_t voice = Audio_PlaySimpleSound(0, 1, 0);
    EXPECT_GT(voice, AUDIO_VOICE_BASE);
    for (int f = 0; f < 3; f++) MixOnly(&out);
    size_t first = 0;
    while (first < out.size() && out[first] == 0) first++;
    EXPECT_EQ(first, size_t(kFrame + kClickAt - 750));
    Audio_StopSound(voice);
    for (int f = 0; f < 3; f++) Frame(nullptr);
  }
}

TEST_F(AudioEngine, FadeOfOneSecondAtSpeedSixtyTakesSixtyTwoFrames) {
  LoadGame({Wav("xClick", MakeWav(4800, -1))});
  Audio_SetGain(0, 0.0f, 1000);
  int frames = 0;
  while (Audio_GetSound(0)->gainFrames > 0 && frames < 1000) {
    Audio_Tick();
    frames++;
  }
  EXPECT_EQ(frames, 62);
  EXPECT_NEAR(Audio_GetGain(0), 0.0f, 1e-5);
  EXPECT_EQ(Audio_FadeFrames(5), 1);
}

TEST_F(AudioEngine, TheHundredAndTwentyNinthSoundStealsOnlyWithAHigherPriority) {
  LoadGame({Wav("xClick", MakeWav(4800, -1))});
  std::vector<int32_t> ids;
  for (int i = 0; i < 128; i++) ids.push_back(Audio_PlaySimpleSound(0, 1, 1));
  EXPECT_EQ(Audio_PlaySimpleSound(0, 0, 1), -1);
  int32_t stolen = Audio_PlaySimpleSound(0, 2, 1);
  EXPECT_GT(stolen, ids.back());
  EXPECT_EQ(Audio_FindVoice(ids[0]), nullptr);  // the earliest voice of the lowest priority went
  EXPECT_NE(Audio_FindVoice(ids[1]), nullptr);
  EXPECT_EQ(Audio_FindVoice(stolen)->source, 0);
}

TEST_F(AudioEngine, FadingStopSilencesAtOnceAndFreesTwoTicksLater) {
  LoadGame({Wav("xClick", MakeWav(48000, -1))});
  int32_t v = Audio_PlaySimpleSound(0, 1, 1);
  CAudioVoice* voice = Audio_FindVoice(v);
  Audio_StopSound(0);
  EXPECT_EQ(Audio_FindVoice(v), nullptr);
  EXPECT_TRUE(voice->active);
  // The sound still counts as playing while its voice fades out, and no longer once it is released.
  EXPECT_TRUE(Audio_IsPlaying(0));
  Audio_Tick();
  EXPECT_TRUE(voice->active);
  EXPECT_TRUE(Audio_IsPlaying(0));
  Audio_Tick();
  EXPECT_FALSE(voice->active);
  EXPECT_FALSE(Audio_IsPlaying(0));
}

TEST_F(AudioEngine, ChannelCountRoundsAsTheTableSays) {
  LoadGame({Wav("xClick", MakeWav(480, -1))});
  struct Case {
    int32_t asked, sources;
  };
  for (Case c : {Case{5, 6}, Case{1, 4}, Case{3, 6}, Case{4, 4}, Case{7, 10}, Case{128, 128}}) {
    CaptureRelease release;
    Audio_SetChannelCount(c.asked);
    EXPECT_EQ(Audio_GetSourceCount(), c.sources) << c.asked;
    EXPECT_EQ(release.Text(), "Audio setting channel count to " + std::to_string(c.sources) + "\n");
    Audio_SetChannelCount(c.asked);  // the same count again: nothing to change or say
    EXPECT_EQ(release.Text(), "Audio setting channel count to " + std::to_string(c.sources) + "\n");
  }
  Audio_SetChannelCount(4);
  for (int i = 0; i < 4; i++) EXPECT_GT(Audio_PlaySimpleSound(0, 1, 1), 0);
  EXPECT_EQ(Audio_PlaySimpleSound(0, 1, 1), -1);  // four voices, none of lower priority
}

TEST_F(AudioEngine, OggLoopsWithoutAGapAcrossTheSeam) {
  CopyFile(ToneOgg(), TempDir() + "/tone.ogg");
  LoadGame({Ogg("xMusic", "tone.ogg")});
  EXPECT_NEAR(Audio_GetLength(0), kToneFrames / 48000.0, 1e-3);
  int32_t v = Audio_PlaySimpleSound(0, 1, 1);
  ASSERT_GT(v, 0);
  ALuint src = Audio_GetSourceName(Audio_FindVoice(v)->source);
  auto fed = [&] {
    ALint state = 0, processed = 0, queued = 0;
    alGetSourcei(src, AL_SOURCE_STATE, &state);
    alGetSourcei(src, AL_BUFFERS_PROCESSED, &processed);
    alGetSourcei(src, AL_BUFFERS_QUEUED, &queued);
    return state == AL_PLAYING && processed == 0 && queued == 2;  // both blocks ahead of the mixer
  };
  std::vector<int16_t> out;
  // Two and a half times the tone's length, so the output crosses the loop seam twice.
  int frames = kToneFrames * 5 / 2 / kFrame;
  for (int f = 0; f < frames; f++) {
    ASSERT_TRUE(WaitFor(fed)) << "frame " << f;
    Frame(&out);
  }
  // A sine of amplitude 0.5 at 375 Hz moves at most ~0.025 of full scale per sample (~820 at
  // 16 bits, less after the mono pan); a gap (silence) or a jump at the seam breaks the bound.
  int longestQuiet = 0, quiet = 0, worstStep = 0;
  for (size_t i = 1; i < out.size(); i++) {
    quiet = std::abs(out[i]) < 50 ? quiet + 1 : 0;
    longestQuiet = std::max(longestQuiet, quiet);
    worstStep = std::max(worstStep, std::abs(out[i] - out[i - 1]));
  }
  EXPECT_LT(longestQuiet, 8);
  EXPECT_LT(worstStep, 1300);
  EXPECT_GT(*std::max_element(out.begin(), out.end()), 8000);
  EXPECT_TRUE(Audio_IsPlaying(v));
}

// A stream sounds from the first mix after its source starts, whatever the streaming thread has
// decoded by then, and goes on sample for sample across its blocks: the mixed frames are the file's
// samples at one gain. The first frame is mixed as soon as the source plays; every later one once the
// thread has both blocks ahead of the mixer again, as real output, far slower than the thread's
// cycle, finds them.
TEST_F(AudioEngine, AStreamSoundsFromItsFirstSampleOnAndAcrossItsBlocks) {
  CopyFile(ToneOgg(), TempDir() + "/tone.ogg");
  std::vector<int16_t> file;
  {
    FILE* f = std::fopen(ToneOgg().c_str(), "rb");
    ASSERT_NE(f, nullptr);
    OggVorbis_File vf;
    ASSERT_EQ(ov_open(f, &vf, nullptr, 0), 0);
    ASSERT_EQ(ov_info(&vf, -1)->channels, 1);
    char piece[4096];
    int section = 0;
    for (long n; (n = ov_read(&vf, piece, sizeof piece, &section)) > 0;)
      file.insert(file.end(), reinterpret_cast<int16_t*>(piece), reinterpret_cast<int16_t*>(piece + n));
    ov_clear(&vf);
  }
  ASSERT_EQ(file.size(), size_t(kToneFrames));
  LoadGame({Ogg("xMusic", "tone.ogg")});
  int32_t v = Audio_PlaySimpleSound(0, 1, 0);
  ASSERT_GT(v, 0);
  ALuint src = Audio_GetSourceName(Audio_FindVoice(v)->source);
  auto source = [&](ALenum what) {
    ALint value = 0;
    alGetSourcei(src, what, &value);
    return value;
  };
  ASSERT_TRUE(WaitFor([&] { return source(AL_SOURCE_STATE) == AL_PLAYING; }));
  std::vector<int16_t> out;
  Frame(&out);
  // Three blocks of the mono tone (8,192 frames each) and a little more.
  const int frames = 3 * (OGG_BLOCK_BYTES / 2) / kFrame + 2;
  for (int f = 1; f < frames; f++) {
    ASSERT_TRUE(WaitFor([&] {
      return source(AL_SOURCE_STATE) == AL_PLAYING && source(AL_BUFFERS_PROCESSED) == 0 &&
             source(AL_BUFFERS_QUEUED) == 2;
    })) << "frame "
        << f;
    Frame(&out);
  }
  // The gain from the loudest file sample; every mixed sample is the file's at that gain (rounding).
  size_t loudest = size_t(std::max_element(file.begin(), file.begin() + long(out.size())) - file.begin());
  ASSERT_GT(file[loudest], 8000);
  const double gain = double(out[loudest]) / file[loudest];
  EXPECT_GT(gain, 0.3);
  for (size_t i = 0; i < out.size(); i++) ASSERT_NEAR(out[i], file[i] * gain, 2.0) << "output frame " << i;
}

TEST_F(AudioEngine, AStreamPausedBeforeItStartsBeginsPausedAndSilent) {
  CopyFile(ToneOgg(), TempDir() + "/tone.ogg");
  LoadGame({Ogg("xMusic", "tone.ogg")});
  int32_t v = Audio_PlaySimpleSound(0, 1, 1);
  ASSERT_GT(v, 0);
  Audio_PauseSound(v);  // in the same step, before the streaming thread has started it
  EXPECT_TRUE(Audio_IsPaused(v));
  ALuint src = Audio_GetSourceName(Audio_FindVoice(v)->source);
  ASSERT_TRUE(WaitFor([&] {
    ALint queued = 0;
    alGetSourcei(src, AL_BUFFERS_QUEUED, &queued);
    return queued > 0;
  }));
  EXPECT_TRUE(Audio_IsPaused(v));
  std::vector<int16_t> out;
  for (int f = 0; f < 4; f++) Frame(&out);
  for (int16_t sample : out) ASSERT_EQ(sample, 0);
  Audio_ResumeSound(v);
  EXPECT_FALSE(Audio_IsPaused(v));
  // The streaming thread restarts the source: on a busy machine that can take more than a few frames.
  int16_t loudest = 0;
  EXPECT_TRUE(WaitFor([&] {
    out.clear();
    Frame(&out);
    if (!out.empty()) loudest = std::max(loudest, *std::max_element(out.begin(), out.end()));
    return loudest > 8000;
  })) << "loudest sample after resuming: "
      << loudest;
}

// The streaming thread between taking a play command and starting the source (opening and decoding
// the file, long on a busy machine): a pause asked for then is kept, and answered at once. Before,
// it was lost when the thread had taken the command but not yet started the source.
std::atomic<int> s_startStage{0};

TEST_F(AudioEngine, APauseWhileTheStreamIsStartingIsKept) {
  CopyFile(ToneOgg(), TempDir() + "/tone.ogg");
  LoadGame({Ogg("xMusic", "tone.ogg")});
  s_startStage = 0;
  Ogg_SetStartingHookForTest([] {
    s_startStage = 1;
    while (s_startStage.load() != 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  int32_t v = Audio_PlaySimpleSound(0, 1, 1);
  ASSERT_GT(v, 0);
  bool reached = WaitFor([] { return s_startStage.load() == 1; });
  if (reached) {
    Audio_PauseSound(v);
    EXPECT_TRUE(Audio_IsPaused(v));
  }
  s_startStage = 2;
  Ogg_SetStartingHookForTest(nullptr);
  ASSERT_TRUE(reached) << "the streaming thread never took the play command";
  ALuint src = Audio_GetSourceName(Audio_FindVoice(v)->source);
  ASSERT_TRUE(WaitFor([&] {
    ALint queued = 0;
    alGetSourcei(src, AL_BUFFERS_QUEUED, &queued);
    return queued > 0;
  }));
  EXPECT_TRUE(Audio_IsPaused(v));
  std::vector<int16_t> out;
  for (int f = 0; f < 4; f++) Frame(&out);
  for (int16_t sample : out) ASSERT_EQ(sample, 0);
}

TEST_F(AudioEngine, AMissingOrDamagedOggIsAMessageAndSilence) {
  {
    std::ofstream bad(TempDir() + "/bad.ogg", std::ios::binary);
    bad << "OggS this is not a vorbis stream at all";
  }
  LoadGame({Ogg("xMissing", "missing.ogg"), Ogg("xBad", "bad.ogg"), Wav("xClick", MakeWav(480, -1))});
  CaptureRelease release;
  int32_t missing = Audio_PlaySimpleSound(0, 1, 0);
  EXPECT_GT(missing, 0);  // a voice id, but the voice never started
  EXPECT_EQ(Audio_FindVoice(missing), nullptr);
  EXPECT_EQ(release.Text(), "COggAudio::PlaySound- could not find audio file for sound missing.ogg\n");
  int32_t bad = Audio_PlaySimpleSound(1, 1, 0);
  CAudioVoice* voice = Audio_FindVoice(bad);
  ASSERT_NE(voice, nullptr);
  ASSERT_TRUE(WaitFor([&] { return !g_OggAudio.IsBusy(voice->source); }));
  std::vector<int16_t> out;
  Frame(&out);
  EXPECT_FALSE(voice->active);
  // The streaming thread's text reaches the console at the tick, named by the thread.
  const std::string said = release.Text();
  const std::string head = "COggAudio::PlaySound- could not find audio file for sound missing.ogg\n(";
  EXPECT_EQ(said.rfind(head, 0), 0u) << said;
  EXPECT_NE(said.find("): ov_open error -", head.size()), std::string::npos) << said;
  EXPECT_EQ(said.back(), '\n') << said;
  for (int16_t s : out) ASSERT_EQ(s, 0);
  EXPECT_GT(Audio_PlaySimpleSound(2, 1, 0), 0);  // the game plays on
  // A file found once and gone by the time its stream opens: the thread names the path it tried.
  const std::string vanishing = TempDir() + "/bad.ogg";
  EXPECT_EQ(Audio_GetLength(1), -1.0f);  // found and kept, but nothing the decoder reads
  std::remove(vanishing.c_str());
  CaptureRelease later;
  CAudioVoice* gone = Audio_FindVoice(Audio_PlaySimpleSound(1, 1, 0));
  ASSERT_NE(gone, nullptr);
  ASSERT_TRUE(WaitFor([&] { return !g_OggAudio.IsBusy(gone->source); }));
  Frame(&out);
  EXPECT_FALSE(gone->active);
  const std::string tried = later.Text();
  const std::string text = "): Could not open Ogg file " + vanishing + "\n";
  EXPECT_EQ(tried.rfind("(", 0), 0u) << tried;
  EXPECT_TRUE(tried.size() > text.size() && tried.compare(tried.size() - text.size(), text.size(), text) == 0)
      << tried;
}

TEST_F(AudioEngine, DecodeOnLoadMakesOneBufferOfTheWholeStream) {
  std::ifstream in(ToneOgg(), std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  CAudioSound sound;
  sound.compressed = true;
  sound.oggData = bytes.data();
  sound.oggSize = uint32_t(bytes.size());
  sound.fileName = strdup("tone.ogg");  // the sound frees its name
  ALuint b;
  {
    CaptureRelease release;
    b = g_OggAudio.DecompressOgg(&sound);
    EXPECT_EQ(release.Text(), "Decoding ogg tone.ogg ...\n");
  }
  ASSERT_NE(b, 0u);
  ALint size = 0;
  alGetBufferi(b, AL_SIZE, &size);
  EXPECT_EQ(size, kToneFrames * 2);
  Ogg_ReadSoundInfo(&sound);
  EXPECT_EQ(sound.totalFrames, kToneFrames);
  EXPECT_EQ(sound.sampleRate, 48000);
  bytes.resize(bytes.size() / 3);  // a cut stream: whatever decodes, never more than it claims
  sound.oggSize = uint32_t(bytes.size());
  ALuint cut = g_OggAudio.DecompressOgg(&sound);
  if (cut) {
    alGetBufferi(cut, AL_SIZE, &size);
    EXPECT_LE(size, kToneFrames * 2);
  }
  {
    // A stream without samples: a buffer that holds nothing, and nothing said but the decoding.
    std::ifstream e(KQ_TEST_EMPTY_OGG, std::ios::binary);
    std::vector<uint8_t> none((std::istreambuf_iterator<char>(e)), std::istreambuf_iterator<char>());
    sound.oggData = none.data();
    sound.oggSize = uint32_t(none.size());
    CaptureRelease release;
    ALuint empty = g_OggAudio.DecompressOgg(&sound);
    EXPECT_NE(empty, 0u);
    EXPECT_TRUE(alIsBuffer(empty));
    size = -1;
    alGetBufferi(empty, AL_SIZE, &size);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(release.Text(), "Decoding ogg tone.ogg ...\n");
  }
  // Not a stream at all: said with the decoder's code.
  std::vector<uint8_t> junk(200, 'x');
  std::memcpy(junk.data(), "OggS", 4);
  sound.oggData = junk.data();
  sound.oggSize = uint32_t(junk.size());
  CaptureRelease release;
  EXPECT_EQ(g_OggAudio.DecompressOgg(&sound), 0u);
  const std::string said = release.Text();
  EXPECT_EQ(said.rfind("Decoding ogg tone.ogg ...\nError -", 0), 0u) << said;
  const std::string tail = " opening ogg stream for tone.ogg\n";
  EXPECT_TRUE(said.size() > tail.size() && said.compare(said.size() - tail.size(), tail.size(), tail) == 0)
      << said;
  sound.oggData = nullptr;
}

TEST_F(AudioEngine, ALoopingStreamWithoutSamplesEndsInsteadOfSpinning) {
  CopyFile(KQ_TEST_EMPTY_OGG, TempDir() + "/empty.ogg");
  LoadGame({Ogg("xEmpty", "empty.ogg")});
  int32_t v = Audio_PlaySimpleSound(0, 1, 1);
  CAudioVoice* voice = Audio_FindVoice(v);
  ASSERT_NE(voice, nullptr);
  ASSERT_TRUE(WaitFor([&] { return !g_OggAudio.IsBusy(voice->source); }));
  Audio_Tick();
  EXPECT_FALSE(voice->active);
}

// A streaming thread with no stream open sleeps until a command comes: a stream stopped, or one
// that ended by itself, leaves its thread waiting, and the next play, seek or stop still reaches it.
TEST_F(AudioEngine, AStreamingThreadWithNothingOpenWakesForTheNextCommand) {
  CopyFile(ToneOgg(), TempDir() + "/tone.ogg");
  CopyFile(KQ_TEST_EMPTY_OGG, TempDir() + "/empty.ogg");
  LoadGame({Ogg("xMusic", "tone.ogg"), Ogg("xEmpty", "empty.ogg")});
  auto playing = [](int32_t v) {
    CAudioVoice* voice = Audio_FindVoice(v);
    if (!voice) return false;
    ALint state = 0;
    alGetSourcei(Audio_GetSourceName(voice->source), AL_SOURCE_STATE, &state);
    return state == AL_PLAYING;
  };
  for (const char* how : {"stopped", "ended"}) {
    SCOPED_TRACE(how);
    int32_t first =
        std::string(how) == "stopped" ? Audio_PlaySimpleSound(0, 1, 1) : Audio_PlaySimpleSound(1, 1, 0);
    CAudioVoice* voice = Audio_FindVoice(first);
    ASSERT_NE(voice, nullptr);
    const int32_t channel = voice->source;
    if (std::string(how) == "stopped") {
      ASSERT_TRUE(WaitFor([&] { return playing(first); }));
      voice->Stop(true);
    }
    ASSERT_TRUE(WaitFor([&] { return !g_OggAudio.IsBusy(channel); }));
    Audio_Tick();
    // The thread has taken the stop (or seen the end) and closed the stream: it now waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    int32_t again = Audio_PlaySimpleSound(0, 1, 1);
    ASSERT_GT(again, 0);
    ASSERT_TRUE(WaitFor([&] { return playing(again); }));
    std::vector<int16_t> out;
    int16_t loudest = 0;
    EXPECT_TRUE(WaitFor([&] {
      out.clear();
      Frame(&out);
      if (!out.empty()) loudest = std::max(loudest, *std::max_element(out.begin(), out.end()));
      return loudest > 8000;
    })) << "loudest sample: "
        << loudest;
    CAudioVoice* replay = Audio_FindVoice(again);
    const int32_t source = replay->source;
    Audio_SetTrackPosition(again, 0.5f);  // a seek alone reaches a thread that is playing
    replay->Stop(true);
    EXPECT_TRUE(WaitFor([&] { return !g_OggAudio.IsBusy(source); }));
    Audio_Tick();
  }
}

TEST_F(AudioEngine, RefusedWavDataLeavesASilentSoundThatNeverStarts) {
  std::vector<uint8_t> bad = MakeWav(480, -1);
  Le_WriteU16(bad.data() + 20, 85);  // a compressed format this reader does not take
  {
    CaptureRelease release;
    LoadGame({Wav("xBroken", bad), Wav("xClick", MakeWav(480, -1))});
    EXPECT_EQ(release.Text(), "");
  }
  EXPECT_EQ(Audio_GetSound(0)->alBuffer, 0u);
  int32_t v = Audio_PlaySimpleSound(0, 1, 0);
  EXPECT_GT(v, 0);
  EXPECT_EQ(Audio_FindVoice(v), nullptr);
  EXPECT_NE(Audio_FindVoice(Audio_PlaySimpleSound(1, 1, 0)), nullptr);
}

// Calls a registered built-in by name with number arguments.
RValue CallBuiltinValues(const char* name, std::vector<RValue> a) {
  int32_t n = 0;
  const AudioBuiltinEntry* t = AudioBuiltins_Table(&n);
  RValue r;
  ValueSetUndefined(&r);
  for (int32_t i = 0; i < n; i++)
    if (std::strcmp(t[i].name, name) == 0) t[i].function(&r, nullptr, nullptr, int32_t(a.size()), a.data());
  return r;
}
RValue CallBuiltin(const char* name, std::vector<double> args) {
  std::vector<RValue> a(args.size());
  for (size_t i = 0; i < args.size(); i++) ValueMakeReal(&a[i], args[i]);
  return CallBuiltinValues(name, std::move(a));
}

// A script's channel count is held to the most the engine makes: the largest counts (which used to
// overflow the rounding and ask for more sources than memory holds) get that many and play on.
TEST_F(AudioEngine, ChannelCountFromAScriptIsHeldToTheLargestTheEngineMakes) {
  LoadGame({Wav("xClick", MakeWav(480, -1))});
  struct Case {
    double asked;
    int32_t sources;
  };
  for (Case c : {Case{2147483647.0, 1024}, Case{5, 6}, Case{1025, 1024}, Case{1023, 1026}}) {
    SCOPED_TRACE(c.asked);
    CaptureRelease release;
    CallBuiltin("audio_channel_num", {c.asked});
    EXPECT_EQ(Audio_GetSourceCount(), c.sources);
    EXPECT_EQ(release.Text(), "Audio setting channel count to " + std::to_string(c.sources) + "\n");
    EXPECT_GT(CallBuiltin("audio_play_sound", {0, 1, 0}).real, 0);
  }
}

TEST_F(AudioEngine, BuiltinGatesAndResults) {
  LoadGame({Wav("xClick", MakeWav(480, -1))});
  struct Case {
    const char* name;
    std::vector<double> args;
    bool defined;
    double value;
  };
  for (const Case& c : std::vector<Case>{
           {"sound_isplaying", {0}, false, 0},  // the engine holds the sounds: the legacy gate is shut
           {"audio_music_is_playing", {}, true, 0},
           {"audio_system", {}, true, 1},
           {"audio_exists", {0}, true, 1},
           {"audio_exists", {1}, true, 0},
           {"audio_get_recorder_count", {}, true, 0},
           {"audio_create_sync_group", {-1}, true, 0},  // the first group
           {"audio_destroy_sync_group", {0}, true, 0},  // a number without a value: 0
           {"audio_get_listener_count", {}, true, 1},
           {"cd_present", {}, true, 0},
       }) {
    RValue r = CallBuiltin(c.name, c.args);
    EXPECT_EQ(ValueKind(&r) != VALUE_UNDEFINED, c.defined) << c.name;
    if (c.defined) {
      EXPECT_EQ(r.real, c.value) << c.name;
    }
  }
  Audio_SetListenerMask(0x80000001u);
  EXPECT_EQ(CallBuiltin("audio_get_listener_mask", {}).real, 2147483649.0);
  Audio_NoAudio = true;
  RValue off = CallBuiltin("audio_system", {});
  EXPECT_EQ(ValueKind(&off), uint32_t(VALUE_UNDEFINED));
  EXPECT_EQ(CallBuiltin("audio_stop_recording", {0}).real, -1.0);  // the one audio built-in without a gate
}

// With several arguments of a wrong kind the readers' errors come in argument order: a game ends
// on the first, so the first bad argument is the one named.
TEST_F(AudioEngine, PositionBuiltinsReadTheirArgumentsInOrder) {
  LoadGame({Wav("xClick", MakeWav(480, -1))});
  static std::vector<std::string> s_errors;
  ErrorReportFn oldReport =
      RuntimeError_SetReportHandler([](const char* text, bool) { s_errors.push_back(text); });
  ErrorEndFn oldEnd = RuntimeError_SetEndHandler([] {});
  int32_t emitter = int32_t(CallBuiltin("audio_emitter_create", {}).real);
  struct Case {
    const char* name;
    int argc, firstBad;  // the arguments before firstBad are good numbers
  };
  for (const Case& c : {Case{"audio_listener_position", 3, 0}, Case{"audio_listener_velocity", 3, 0},
                        Case{"audio_listener_orientation", 6, 0}, Case{"audio_emitter_position", 4, 1},
                        Case{"audio_emitter_velocity", 4, 1}, Case{"audio_emitter_falloff", 4, 1},
                        Case{"audio_listener_set_position", 4, 1}, Case{"audio_listener_set_velocity", 4, 1},
                        Case{"audio_listener_set_orientation", 7, 1}}) {
    std::vector<RValue> a(size_t(c.argc));
    std::vector<std::string> expected;
    for (int i = 0; i < c.argc; i++) {
      if (i < c.firstBad) {
        ValueMakeReal(
            &a[size_t(i)],
            i == 0 && c.firstBad == 1 && std::strncmp(c.name, "audio_emitter", 13) == 0 ? emitter : 0);
      } else {
        ValueSetUndefined(&a[size_t(i)]);
        expected.push_back(" argument " + std::to_string(i + 1) +
                           " incorrect type (undefined) expecting a Number (ZVGR)");
      }
    }
    s_errors.clear();
    CallBuiltinValues(c.name, a);
    EXPECT_EQ(s_errors, expected) << c.name;
  }
  RuntimeError_SetReportHandler(oldReport);
  RuntimeError_SetEndHandler(oldEnd);
  ErrorOccurred = 0;
}

// An OpenAL error that the output device left behind is said, with the error, by the first step
// that reads it, in that step's own words.
TEST_F(AudioEngine, APendingOpenALErrorIsSaidByTheStepThatReadsIt) {
  LoadGame({Wav("xClick", MakeWav(48000, -1))});
  const int32_t emitter = Audio_CreateEmitter();
  int32_t voice = -1;
  struct Case {
    const char* what;
    std::function<void()> step;
    std::string said;
  };
  const std::vector<Case> cases = {
      {"the tick, at the listener first", [] { Audio_Tick(); }, "Error setting listener position 40963\n"},
      {"a check without a label", [] { Audio_CheckALError(nullptr); }, "OpenAL error: 40963\n"},
      {"a check with a label", [] { Audio_CheckALError("Audio_Tick End"); },
       "OpenAL error: 40963 (Audio_Tick End)\n"},
      {"a simple play", [&] { voice = Audio_PlaySimpleSound(0, 1, 1); },
       "Error before playing sample 40963\n"},
      {"a pause", [&] { Audio_PauseSound(voice); }, "Error pausing sound 0 error code 40963\n"},
      {"a resume", [&] { Audio_ResumeSound(voice); }, "Error resuming sound 0 error code 40963\n"},
      {"a play at a place", [] { Audio_PlaySoundAt(0, 1, 2, 3, 100, 1000, 1, 0, 1); },
       "Error prior to playing sample\n"},
      {"a play on an emitter", [&] { Audio_PlaySoundOn(emitter, 0, 0, 1); },
       "Error prior to playing sample 2 40963\n"},
      {"a stop at once", [] { Audio_StopAll(true); }, "Error stopping sound 0 error code 40963\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CaptureRelease release;
    AL_SetErrorWord(AL_INVALID_VALUE);
    c.step();
    EXPECT_EQ(release.Text(), c.said);
    alGetError();
  }
}

// What scripts are told when they ask for something the engine cannot do: the console line (or the
// error dialog's text) word for word, and the failure value.
TEST_F(AudioEngine, RefusalsThroughTheBuiltinsPrintTheirLinesAndAnswerTheirFailure) {
  LoadGame({Wav("xClick", MakeWav(480, -1)), Ogg("xGone", "gone_for_good.ogg")});
  int32_t full = Buffer_Create(1000, buffer_fast, 1);
  int32_t empty = Buffer_Create(0, buffer_grow, 1);
  ASSERT_GE(full, 0);
  ASSERT_GE(empty, 0);
  int32_t queue = int32_t(CallBuiltin("audio_create_play_queue", {4, 48000, 0}).real);
  ASSERT_EQ(queue, AUDIO_QUEUE_BASE);
  CallBuiltin("audio_emitter_create", {});
  CallBuiltin("audio_emitter_free", {0});  // a slot of the list that is not in use
  struct Case {
    const char* name;
    std::vector<double> args;
    double result;  // NaN: no value written
    std::string console;
    const char* dialog;
  };
  const double none = std::nan("");
  const std::vector<Case> cases = {
      {"audio_create_buffer_sound",
       {double(full), 2, 48000, 0, 0, 0},
       -1,
       "",
       "audio_create_buffer_sound: unsupported format (use buffer_u8,buffer_s16)"},
      {"audio_create_buffer_sound",
       {double(full + 7), 4, 48000, 0, 0, 0},
       -1,
       "audio_create_buffer_sound: Invalid buffer id: " + std::to_string(full + 7) + "\n",
       nullptr},
      {"audio_create_buffer_sound",
       {double(empty), 4, 48000, 0, 0, 0},
       -1,
       "audio_create_buffer_sound: not queueing data, buffer " + std::to_string(empty) + " is empty\n",
       nullptr},
      {"audio_create_buffer_sound",
       {double(full), 4, 48000, 0, 0, 3},
       -1,
       "",
       "audio_create_buffer_sound: channels should be audio_mono, audio_stereo, or audio_3d"},
      {"audio_create_buffer_sound",
       {double(full), 4, 48000, 900, 200, 0},
       -1,
       "audio_create_buffer_sound: not enough data in buffer to create sound with offset 900 length 200",
       nullptr},
      // "The rest of the buffer" past its end: the length is named as given.
      {"audio_create_buffer_sound",
       {double(full), 4, 48000, 1200, 0, 0},
       -1,
       "audio_create_buffer_sound: not enough data in buffer to create sound with offset 1200 length 0",
       nullptr},
      {"audio_create_play_queue",
       {4, 48000, 5},
       -1,
       "",
       "audio_create_play_queue: channels should be audio_mono, audio_stereo, or audio_3d"},
      {"audio_create_play_queue",
       {3, 48000, 0},
       -1,
       "",
       "audio_create_play_queue: unsupported format (use buffer_u8,buffer_s16)"},
      {"audio_queue_sound",
       {AUDIO_QUEUE_BASE + 3, double(full), 0, 0},
       -1,
       "audio_queue_buffer_sound : Invalid queue id: 200003\n",
       nullptr},
      {"audio_queue_sound",
       {double(queue), double(full), 900, 200},
       -1,
       "audio_create_buffer_sound: not enough data in buffer to create sound with offset 900 length 200"
       "audio_queue_buffer_sound : Invalid buffer sound id: -1\n",
       nullptr},
      {"audio_destroy_stream", {299999}, -1, "audio_destroy_stream : Invalid stream id: 299999\n", nullptr},
      {"audio_play_sound", {9, 1, 0}, 0, "Error: no sound exists for soundid 9\n", nullptr},
      {"audio_play_in_sync_group",
       {0, 1},
       -1,
       "COggAudio::PlaySound- could not find audio file for sound gone_for_good.ogg\n",
       nullptr},
      {"audio_play_sound_on",
       {0, 0, 0, 1},
       -1,
       "Audio_PlaySound Attempting to play sound on inactive emitter 0\n",
       nullptr},
      {"audio_play_in_sync_group",
       {0, 0},
       -1,
       "Error: cannot play uncompressed sounds in a sync group\n",
       nullptr},
      {"audio_play_in_sync_group", {0, 9}, -1, "Error: no sound exists for soundid 9\n", nullptr},
      {"audio_sound_length",
       {1},
       -1,
       "can't find file for gone_for_good.ogg at " + TempDir() + "/gone_for_good.ogg\n",
       nullptr},
      {"audio_get_recorder_info", {0}, -1, "audio_get_recorder_info: device 0 no longer attached\n", nullptr},
      {"audio_get_recorder_info", {1}, -1, "audio_get_recorder_info: device 1 not available\n", nullptr},
      {"audio_start_recording", {0}, -1, "audio_start_recording: device 0 not available\n", nullptr},
      {"audio_start_recording", {1}, -1, "audio_start_recording: device 1 out of range\n", nullptr},
      {"audio_stop_recording",
       {2},
       -1,
       "audio_stop_recording : recorder 2 is not currently recording\n",
       nullptr},
      {"audio_falloff_set_model", {7}, none, "Attempting to set audio falloff to unknown model\n", nullptr},
      {"audio_sound_set_track_position",
       {double(queue), 1},
       none,
       "Error: audio_sound_set_track_position not supported on sound queues.\n",
       nullptr},
      {"audio_music_is_playing", {}, 0, "audio_music_is_playing :: deprecated function\n", nullptr},
      {"audio_music_gain", {1, 0}, none, "audio_music_gain :: deprecated function\n", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ValueFree(&ErrorLast);
    ValueMakeString(&ErrorLast, "");
    CaptureRelease release;
    RValue r = CallBuiltin(c.name, c.args);
    EXPECT_EQ(release.Text(), c.console);
    EXPECT_STREQ(ValueGetString(&ErrorLast), c.dialog ? c.dialog : "");
    if (std::isnan(c.result)) {
      EXPECT_EQ(ValueKind(&r), uint32_t(VALUE_UNDEFINED));
    } else {
      EXPECT_EQ(r.real, c.result);
    }
  }
  {
    std::string folder = TempDir() + "/";
    LoadSave_SetFoldersForTest(folder.c_str(), folder.c_str());
    CaptureRelease release;
    RValue missing;
    ValueMakeString(&missing, "nowhere.ogg");
    EXPECT_EQ(CallBuiltinValues("audio_create_stream", {missing}).real, -1.0);
    EXPECT_EQ(release.Text(), "audio_create_stream : could not file file 'nowhere.ogg'\n");
    // A file that is there: the new stream's id is said.
    CopyFile(ToneOgg(), folder + "there.ogg");
    RValue there;
    ValueMakeString(&there, "there.ogg");
    double stream = CallBuiltinValues("audio_create_stream", {there}).real;
    EXPECT_GE(stream, 300000);
    EXPECT_EQ(release.Text(),
              "audio_create_stream : could not file file 'nowhere.ogg'\n"
              "create stream " +
                  std::to_string(int(stream)) + "\n");
    CallBuiltin("audio_destroy_stream", {stream});
    std::remove((folder + "there.ogg").c_str());
    LoadSave_SetFoldersForTest(nullptr, nullptr);
  }
  // The older layer holds no sound while the engine does: its 3D settings, gated only by -noaudio,
  // report the missing sound as a run-time error; the gated built-ins say nothing.
  for (const char* name : {"sound_3d_set_sound_velocity", "sound_play", "sound_isplaying"}) {
    SCOPED_TRACE(name);
    ValueFree(&ErrorLast);
    ValueMakeString(&ErrorLast, "");
    RValue r = CallBuiltin(name, {0, 1, 1, 1});
    EXPECT_EQ(ValueKind(&r), uint32_t(VALUE_UNDEFINED));
    bool reported =
        std::string(ValueGetString(&ErrorLast)).find("Sound does not exist.") != std::string::npos;
    EXPECT_EQ(reported, std::strcmp(name, "sound_3d_set_sound_velocity") == 0) << ValueGetString(&ErrorLast);
  }
  ErrorOccurred = 0;
  Buffer_Delete(full);
  Buffer_Delete(empty);
}

// A destroyed stream is gone for the script at once, although its channel lets go of it only at a
// later tick: neither the stream nor its voice plays any more.
TEST_F(AudioEngine, ADestroyedStreamAndItsVoiceNoLongerPlay) {
  const std::string folder = TempDir() + "/";
  LoadSave_SetFoldersForTest(folder.c_str(), folder.c_str());
  CopyFile(ToneOgg(), folder + "stream_tone.ogg");
  LoadGame({Wav("xClick", MakeWav(480, -1))});
  int32_t stream = Audio_CreateStream("stream_tone.ogg");
  ASSERT_GE(stream, AUDIO_STREAM_BASE);
  int32_t v = Audio_PlaySimpleSound(stream, 1, 1);
  ASSERT_GT(v, AUDIO_VOICE_BASE);
  EXPECT_TRUE(Audio_IsPlaying(v));
  EXPECT_TRUE(Audio_IsPlaying(stream));
  EXPECT_TRUE(Audio_Exists(v));
  EXPECT_EQ(Audio_DestroyStream(stream), 1);
  EXPECT_FALSE(Audio_IsPlaying(v));
  EXPECT_FALSE(Audio_IsPlaying(stream));
  EXPECT_FALSE(Audio_Exists(v));
  EXPECT_EQ(Audio_DestroyStream(stream), -1);
  ASSERT_TRUE(WaitFor([&] {
    Audio_Tick();
    return Audio_Streams().empty() || Audio_Streams()[size_t(stream - AUDIO_STREAM_BASE)] == nullptr;
  }));
  std::remove((folder + "stream_tone.ogg").c_str());
  LoadSave_SetFoldersForTest(nullptr, nullptr);
}

// Without the engine the sound controls answer their defaults, for a sound made at run time too.
TEST_F(AudioEngine, GainAndPitchQueriesWithoutTheEngineAnswerTheirDefaults) {
  LoadGame({Wav("xClick", MakeWav(480, -1))});
  int32_t b = Buffer_Create(400, buffer_fast, 1);
  ASSERT_GE(b, 0);
  int32_t id = Audio_CreateBufferSound(b, 4, 48000, 0, 400, 0);
  ASSERT_EQ(id, AUDIO_BUFFER_SOUND_BASE);
  Audio_SetPitch(id, 2.0f);
  Audio_SetGain(id, 0.5f, 0);
  EXPECT_FLOAT_EQ(Audio_GetPitch(id), 2.0f);
  EXPECT_FLOAT_EQ(Audio_GetGain(id), 0.5f);
  Audio_EngineEnabled = false;
  EXPECT_FLOAT_EQ(Audio_GetPitch(id), 1.0f);
  EXPECT_FLOAT_EQ(Audio_GetGain(id), 0.0f);
  EXPECT_FLOAT_EQ(Audio_GetGain(0), 0.0f);
  Audio_EngineEnabled = true;
  EXPECT_EQ(Audio_FreeBufferSound(id), 1);
  Buffer_Delete(b);
}

// Stopping group 0 stops the game's own sounds and those made at run time, all with a fade.
TEST_F(AudioEngine, StoppingGroupZeroStopsBufferSoundsToo) {
  LoadGame({Wav("xClick", MakeWav(4800, -1))});
  int32_t b = Buffer_Create(1600, buffer_fast, 1);
  ASSERT_GE(b, 0);
  int32_t id = Audio_CreateBufferSound(b, 4, 48000, 0, 1600, 0);
  ASSERT_EQ(id, AUDIO_BUFFER_SOUND_BASE);
  int32_t asset = Audio_PlaySimpleSound(0, 1, 1);
  int32_t made = Audio_PlaySimpleSound(id, 1, 1);
  ASSERT_TRUE(Audio_IsPlaying(asset));
  ASSERT_TRUE(Audio_IsPlaying(made));
  Audio_StopGroup(1);  // no such group: nothing stops
  EXPECT_TRUE(Audio_IsPlaying(asset));
  EXPECT_TRUE(Audio_IsPlaying(made));
  Audio_StopGroup(0);
  EXPECT_FALSE(Audio_IsPlaying(asset));
  EXPECT_FALSE(Audio_IsPlaying(made));
  EXPECT_EQ(Audio_FindVoice(made), nullptr);
  EXPECT_EQ(Audio_FreeBufferSound(id), 1);
  Buffer_Delete(b);
}

TEST_F(AudioEngine, PitchAndGainLimitsAndEmitters) {
  LoadGame({Wav("xClick", MakeWav(4800, -1))});
  Audio_SetPitch(0, 0.0f);
  EXPECT_FLOAT_EQ(Audio_GetPitch(0), 0.0039f);
  Audio_SetPitch(0, 1000.0f);
  EXPECT_FLOAT_EQ(Audio_GetPitch(0), 256.0f);
  Audio_SetPitch(0, 1.5f);
  int32_t e0 = Audio_CreateEmitter(), e1 = Audio_CreateEmitter(), e2 = Audio_CreateEmitter();
  EXPECT_EQ(Audio_EmitterSlots(), 8);
  Audio_SetEmitterGain(e1, 0.25);
  Audio_FreeEmitter(e1);
  EXPECT_EQ(Audio_CreateEmitter(), e1);
  EXPECT_FLOAT_EQ(Audio_GetEmitterGain(e1), 1.0f);
  Audio_SetEmitterGain(e2, -1);
  EXPECT_FLOAT_EQ(Audio_GetEmitterGain(e2), 1.0f);
  int32_t v = Audio_PlaySoundOn(e0, 0, 1, 1);
  Audio_SetEmitterPitch(e0, 2);
  ALfloat pitch = 0;
  alGetSourcef(Audio_GetSourceName(Audio_FindVoice(v)->source), AL_PITCH, &pitch);
  EXPECT_FLOAT_EQ(pitch, 3.0f);
  EXPECT_EQ(Audio_PlaySoundOn(5, 0, 0, 1), -1);  // a slot that was never handed out
  EXPECT_EQ(Audio_GetListenerInfo(1), -1);
  EXPECT_EQ(Audio_GetListenerCount(), 1);
}

TEST_F(AudioEngine, GroupLoadReachesLoadedWithOneEventAndProgressInQuarters) {
  // Group 1's four sounds live in audiogroup1.dat; the game data holds only group 0's.
  std::vector<SoundDescription> sounds;
  for (const char* n : {"a", "b", "c", "d"}) {
    sounds.push_back(Wav(n, MakeWav(480, -1)));
    sounds.back().group = 1;
  }
  // The group file: 8-byte header, then an AUDO chunk whose offsets count from the file's start.
  std::vector<uint8_t> file(16);
  std::memcpy(file.data() + 8, "AUDO", 4);
  std::vector<uint8_t> wav = MakeWav(480, -1);
  size_t tableAt = file.size();
  file.resize(tableAt + 4 + 16);
  Le_WriteU32(file.data() + tableAt, 4);
  for (int i = 0; i < 4; i++) {
    Le_WriteU32(file.data() + tableAt + 4 + 4 * i, uint32_t(file.size()));
    size_t at = file.size();
    file.resize(at + 4 + wav.size());
    Le_WriteU32(file.data() + at, uint32_t(wav.size()));
    std::memcpy(file.data() + at + 4, wav.data(), wav.size());
  }
  Le_WriteU32(file.data() + 12, uint32_t(file.size() - 16));
  {
    std::ofstream out(TempDir() + "/audiogroup1.dat", std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  }
  AudioGroup_SetFolder(TempDir());
  LoadGame(sounds, {"audiogroup_default", "music"});
  EXPECT_FALSE(AudioGroup_IsLoaded(1));
  CaptureRelease release;
  EXPECT_EQ(Audio_PlaySimpleSound(0, 1, 0), -1);  // not loaded: -1 here, 0 from the others
  EXPECT_EQ(Audio_PlaySoundAt(0, 0, 0, 0, 1, 2, 1, 0, 1), 0);
  EXPECT_EQ(release.Text(), "a: Audio Group 1 is not loaded\na: Audio Group 1 is not loaded\n");
  ASSERT_TRUE(AudioGroup_Load(1));
  EXPECT_FALSE(AudioGroup_Load(1));
  ASSERT_TRUE(WaitFor([] { return AudioGroup_GetProgress(1) >= 100.0; }));
  for (int f = 0; f < 3; f++) Audio_Tick();
  EXPECT_NE(release.Text().find("Audio group 1 -> Loading...\nAudio group 1 -> Loaded\n"), std::string::npos)
      << release.Text();
  EXPECT_TRUE(AudioGroup_IsLoaded(1));
  EXPECT_STREQ(AudioGroup_StateName(1), "Loaded");
  EXPECT_EQ(AudioGroup_ProgressSteps(1), (std::vector<int32_t>{25, 50, 75, 100}));
  ASSERT_EQ(g_events.size(), 1u);
  EXPECT_EQ(g_events[0].event, 72);
  EXPECT_EQ(MapNumber(g_events[0].map, "group_id"), 1.0);
  int32_t voice = Audio_PlaySimpleSound(3, 1, 0);
  EXPECT_GT(voice, 0);
  // Unloaded while one of its sounds plays: the sound fades, and the group says "Unloading..." until
  // the voice has ended.
  CaptureRelease unloading;
  EXPECT_EQ(AudioGroup_GetProgress(1), 100.0);
  ASSERT_TRUE(AudioGroup_Unload(1));
  EXPECT_FALSE(AudioGroup_Unload(1));
  EXPECT_STREQ(AudioGroup_StateName(1), "Unloading...");
  EXPECT_EQ(AudioGroup_GetProgress(1), 0.0);  // on its way out: nothing counts as loaded
  Audio_Tick();
  EXPECT_STREQ(AudioGroup_StateName(1), "Unloading...");
  for (int f = 0; f < 200 && std::strcmp(AudioGroup_StateName(1), "Unloaded") != 0; f++) Frame(nullptr);
  EXPECT_STREQ(AudioGroup_StateName(1), "Unloaded");
  EXPECT_EQ(AudioGroup_GetProgress(1), 0.0);
  EXPECT_EQ(AudioGroup_GetProgress(0), 100.0);
  EXPECT_EQ(Audio_FindVoice(voice), nullptr);
  EXPECT_EQ(unloading.Text(), "Audio group 1 -> Unloading...\nAudio group 1 -> Unloaded\n");
  AudioGroup_SetFolder("");
}

TEST_F(AudioEngine, GroupLoadRefusesAnEmptyGroupAndNamesTheFileItCannotLoad) {
  // Group 1 holds a sound; group 2 none (its file is there all the same); group 3's file is
  // missing; group 4's is not a group file; group 5's name is a folder and group 6's a FIFO, neither
  // a file that can be loaded.
  std::vector<SoundDescription> sounds = {Wav("a", MakeWav(480, -1)), Wav("b", MakeWav(480, -1)),
                                          Wav("c", MakeWav(480, -1)), Wav("d", MakeWav(480, -1)),
                                          Wav("e", MakeWav(480, -1))};
  sounds[0].group = 1;
  sounds[1].group = 3;
  sounds[2].group = 4;
  sounds[3].group = 5;
  sounds[4].group = 6;
  const std::string folder = TempDir() + "/audiogroup5.dat", fifo = TempDir() + "/audiogroup6.dat";
  rmdir(folder.c_str());
  unlink(fifo.c_str());
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::vector<uint8_t> empty(20);
  std::memcpy(empty.data() + 8, "AUDO", 4);
  Le_WriteU32(empty.data() + 12, 4);
  std::vector<uint8_t> wrong = empty;
  std::memcpy(wrong.data() + 8, "SOND", 4);
  for (auto [name, bytes] : {std::pair{"audiogroup2.dat", &empty}, std::pair{"audiogroup4.dat", &wrong}}) {
    std::ofstream out(TempDir() + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
  }
  AudioGroup_SetFolder(TempDir());
  LoadGame(sounds, {"audiogroup_default", "one", "none", "missing", "wrong", "folder", "fifo"});
  {
    CaptureRelease release;
    EXPECT_FALSE(AudioGroup_Load(2));
    EXPECT_EQ(release.Text(), "");
    EXPECT_FALSE(AudioGroup_Load(3));
    EXPECT_FALSE(AudioGroup_Load(4));
    EXPECT_EQ(CallBuiltin("audio_group_load", {5}).real, 0.0);
    EXPECT_EQ(CallBuiltin("audio_group_load", {6}).real, 0.0);
    EXPECT_EQ(release.Text(),
              "Failed to load audiogroup3.dat\nFormat error loading audiogroup4.dat\n"
              "Failed to load audiogroup5.dat\nFailed to load audiogroup6.dat\n");
  }
  for (int f = 0; f < 3; f++) Audio_Tick();
  EXPECT_TRUE(g_events.empty());
  for (int g : {2, 3, 4, 5, 6}) EXPECT_STREQ(AudioGroup_StateName(g), "Unloaded") << g;
  rmdir(folder.c_str());
  unlink(fifo.c_str());
  AudioGroup_SetFolder("");
}

TEST_F(AudioEngine, AQueueOfThreeBuffersGivesThreeEventsInOrder) {
  LoadGame({Wav("xClick", MakeWav(480, -1))});
  int32_t q;
  {
    CaptureRelease release;
    q = Audio_CreatePlayQueue(4, 48000, 0);
    EXPECT_EQ(release.Text(), "create queue 200000\n");
  }
  ASSERT_EQ(q, AUDIO_QUEUE_BASE);
  std::vector<int32_t> buffers;
  int32_t voice = 0;
  for (int i = 0; i < 3; i++) {
    buffers.push_back(Buffer_Create(1600, buffer_fast, 1));
    std::memset(Buffer_Get(buffers.back())->Data(), 1, 1600);
    voice = Audio_QueueBufferSound(q, buffers.back(), 0, 0);
    ASSERT_GT(voice, AUDIO_VOICE_BASE);
  }
  int32_t playing = Audio_PlaySimpleSound(q, 1, 0);
  EXPECT_GT(playing, voice);                      // the queue's own voice, under a new id
  EXPECT_EQ(Audio_PlaySimpleSound(q, 5, 0), -1);  // its source already plays
  // The refused call leaves the running voice as it was: same id, same priority.
  CAudioVoice* running = Audio_FindVoice(playing);
  ASSERT_NE(running, nullptr);
  EXPECT_EQ(running->priority, 1.0f);
  for (int f = 0; f < 4; f++) Frame(nullptr);
  ASSERT_EQ(g_events.size(), 3u);
  for (size_t i = 0; i < 3; i++) {
    EXPECT_EQ(g_events[i].event, 74);
    EXPECT_EQ(MapNumber(g_events[i].map, "buffer_id"), buffers[i]);
    EXPECT_EQ(MapNumber(g_events[i].map, "queue_id"), q);
    EXPECT_EQ(MapNumber(g_events[i].map, "queue_shutdown"), 0);
  }
  // Two more, freed before they play: both reported with queue_shutdown 1.
  g_events.clear();
  Audio_QueueBufferSound(q, buffers[0], 0, 0);
  Audio_QueueBufferSound(q, buffers[1], 0, 0);
  EXPECT_EQ(Audio_FreePlayQueue(q), 1);
  ASSERT_EQ(g_events.size(), 2u);
  EXPECT_EQ(MapNumber(g_events[1].map, "queue_shutdown"), 1);
  EXPECT_EQ(Audio_FreePlayQueue(q), 0);
  for (int32_t b : buffers) Buffer_Delete(b);
}

// A queue whose voice has played out and gone to another sound takes a fresh voice for what it is
// given next, and freeing the queue leaves the other sound alone; a change of the channel count,
// which deletes every voice, leaves the queue a fresh voice too.
TEST_F(AudioEngine, AQueueNeverFeedsOrStopsAVoiceThatWentToAnotherSound) {
  LoadGame({Wav("xClick", MakeWav(4800, -1))});
  int32_t q = Audio_CreatePlayQueue(4, 48000, 0);
  ASSERT_EQ(q, AUDIO_QUEUE_BASE);
  int32_t b = Buffer_Create(1600, buffer_fast, 1);
  std::memset(Buffer_Get(b)->Data(), 1, 1600);
  ASSERT_GT(Audio_QueueBufferSound(q, b, 0, 0), AUDIO_VOICE_BASE);
  ASSERT_GT(Audio_PlaySimpleSound(q, 1, 0), AUDIO_VOICE_BASE);
  for (int f = 0; f < 4; f++) Frame(nullptr);
  ASSERT_EQ(g_events.size(), 1u);  // played out
  int32_t click = Audio_PlaySimpleSound(0, 1, 1);
  ASSERT_GT(click, AUDIO_VOICE_BASE);
  ASSERT_EQ(Audio_FindVoice(click)->source, 0);  // the queue's old voice
  int32_t fed = Audio_QueueBufferSound(q, b, 0, 0);
  EXPECT_GT(fed, click);
  EXPECT_NE(Audio_FindVoice(fed), Audio_FindVoice(click));
  ALint queued = -1;
  alGetSourcei(Audio_GetSourceName(0), AL_BUFFERS_QUEUED, &queued);
  EXPECT_EQ(queued, 0);
  EXPECT_EQ(Audio_FreePlayQueue(q), 1);
  Frame(nullptr);
  EXPECT_TRUE(Audio_IsPlaying(click));

  q = Audio_CreatePlayQueue(4, 48000, 0);
  ASSERT_GT(Audio_QueueBufferSound(q, b, 0, 0), AUDIO_VOICE_BASE);
  Audio_SetChannelCount(8);
  int32_t after = Audio_QueueBufferSound(q, b, 0, 0);
  EXPECT_GT(after, AUDIO_VOICE_BASE);
  ASSERT_NE(Audio_FindQueueVoice(q), nullptr);
  EXPECT_EQ(Audio_FindQueueVoice(q)->id, after);
  EXPECT_EQ(Audio_FreePlayQueue(q), 1);
  Buffer_Delete(b);
}

TEST_F(AudioEngine, BufferSoundsPlayFromByteBuffersAndRefuseBadRanges) {
  LoadGame({Wav("xClick", MakeWav(480, -1))});
  int32_t b = Buffer_Create(1600, buffer_fast, 1);
  ASSERT_GE(b, 0);
  std::memset(Buffer_Get(b)->Data(), 0x40, 1600);
  struct Case {
    int32_t buffer, format, rate, offset, length, channels;
    int32_t id;  // -1: refused
    float seconds;
  };
  for (Case c : {Case{b, 4, 48000, 0, 1600, 0, AUDIO_BUFFER_SOUND_BASE, 800 / 48000.0f},
                 Case{b, 1, 96000, 100, 0, 0, AUDIO_BUFFER_SOUND_BASE + 1, 1500 / 48000.0f},
                 Case{b, 4, 10, 0, 400, 1, AUDIO_BUFFER_SOUND_BASE + 2, 0.1f},
                 Case{b, 4, 48000, 800, 1600, 0, -1, 0}, Case{b, 2, 48000, 0, 100, 0, -1, 0},
                 Case{b + 1, 4, 48000, 0, 100, 0, -1, 0}, Case{b, 4, 48000, 0, 100, 3, -1, 0}}) {
    int32_t id = Audio_CreateBufferSound(c.buffer, c.format, c.rate, c.offset, c.length, c.channels);
    EXPECT_EQ(id, c.id) << c.offset << " " << c.length;
    if (id >= 0) {
      EXPECT_FLOAT_EQ(Audio_GetLength(id), c.seconds);
    }
  }
  EXPECT_EQ(Audio_BufferSounds().size(), 16u);
  int32_t v = Audio_PlaySimpleSound(AUDIO_BUFFER_SOUND_BASE, 1, 0);
  EXPECT_TRUE(Audio_IsPlaying(v));
  Buffer_Delete(b);  // the sound keeps its own copy of the samples
  std::vector<int16_t> out;
  MixOnly(&out);
  EXPECT_NE(out[10], 0);
  EXPECT_EQ(Audio_FreeBufferSound(AUDIO_BUFFER_SOUND_BASE), 1);
  EXPECT_EQ(Audio_FreeBufferSound(AUDIO_BUFFER_SOUND_BASE), 0);
  EXPECT_EQ(Audio_GetSound(AUDIO_BUFFER_SOUND_BASE), nullptr);
}

// While a buffer sound made from a byte buffer exists (on its own or queued), the script cannot delete
// that buffer; once the last such sound is freed it can.
TEST_F(AudioEngine, AByteBufferHeldByBufferSoundsIsInUseUntilTheyAreFreed) {
  LoadGame({Wav("xClick", MakeWav(480, -1))});
  int32_t index = -1;
  if (!Function_Find("buffer_delete", &index)) RegisterBufferFunctions();
  ASSERT_TRUE(Function_Find("buffer_delete", &index));
  BuiltinFunction bufferDelete = nullptr;
  Function_GetEntry(index, nullptr, &bufferDelete, nullptr, nullptr);
  // The text the script's delete reported ("" for none), and whether the buffer is still there.
  static std::string reported;
  Event_SetErrorReporter(
      [](const char* text, bool fatal) { reported += std::string(fatal ? "fatal " : "") + text; });
  auto scriptDelete = [&](int32_t buffer) {
    reported.clear();
    RValue r, arg;
    ValueSetUndefined(&r);
    ValueMakeReal(&arg, buffer);
    bufferDelete(&r, nullptr, nullptr, 1, &arg);
    return reported + (Buffer_Get(buffer) ? " (kept)" : "");
  };
  const std::string inUse = "Cannot delete buffer, it's in use (kept)";
  int32_t b = Buffer_Create(1600, buffer_fast, 1);
  std::memset(Buffer_Get(b)->Data(), 0x40, 1600);
  int32_t first = int32_t(CallBuiltin("audio_create_buffer_sound", {double(b), 4, 48000, 0, 0, 0}).real);
  int32_t second = int32_t(CallBuiltin("audio_create_buffer_sound", {double(b), 4, 48000, 800, 0, 0}).real);
  ASSERT_GE(first, AUDIO_BUFFER_SOUND_BASE);
  ASSERT_GE(second, AUDIO_BUFFER_SOUND_BASE);
  EXPECT_EQ(scriptDelete(b), inUse);
  CallBuiltin("audio_free_buffer_sound", {double(first)});
  EXPECT_EQ(scriptDelete(b), inUse);
  CallBuiltin("audio_free_buffer_sound", {double(second)});
  EXPECT_EQ(scriptDelete(b), "");

  // A queued piece holds its buffer until the queue lets it go.
  b = Buffer_Create(1600, buffer_fast, 1);
  std::memset(Buffer_Get(b)->Data(), 0x40, 1600);
  int32_t q = Audio_CreatePlayQueue(4, 48000, 0);
  ASSERT_GT(Audio_QueueBufferSound(q, b, 0, 0), AUDIO_VOICE_BASE);
  EXPECT_EQ(scriptDelete(b), inUse);
  EXPECT_EQ(Audio_FreePlayQueue(q), 1);
  EXPECT_EQ(scriptDelete(b), "");

  // A queue that finds no voice (every one busy at a higher priority) queues nothing and holds
  // nothing.
  b = Buffer_Create(1600, buffer_fast, 1);
  std::memset(Buffer_Get(b)->Data(), 0x40, 1600);
  for (int i = 0; i < 128; i++) ASSERT_GT(Audio_PlaySimpleSound(0, 20, 1), AUDIO_VOICE_BASE);
  q = Audio_CreatePlayQueue(4, 48000, 0);
  EXPECT_EQ(Audio_QueueBufferSound(q, b, 0, 0), -1);
  for (CAudioSound* s : Audio_BufferSounds()) EXPECT_EQ(s, nullptr);
  EXPECT_EQ(scriptDelete(b), "");
  EXPECT_EQ(Audio_FreePlayQueue(q), 1);
  Event_SetErrorReporter(nullptr);
}

TEST_F(AudioEngine, DebugOverlayLinesOfPlayingSources) {
  LoadGame({Wav("xClick", MakeWav(4800, -1))});
  Audio_SetDebug(true);
  EXPECT_EQ(Audio_DebugLines(), (std::vector<std::string>{"Audio Debug!", "Active Sources"}));
  const int32_t voice = Audio_PlaySimpleSound(0, 1, 0);
  std::vector<std::string> lines = Audio_DebugLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[2].find(" 65536 xClick.wav "), std::string::npos) << lines[2];
  EXPECT_EQ(lines[2].find('['), std::string::npos);  // a static buffer draws no queue boxes
  // The gain column is the gain x 65536, truncated; a gain turned up past the int range shows its end.
  struct GainCase {
    float gain;
    const char* column;
  } gains[] = {{0.5f, " 32768 xClick.wav "},
               {32767.0f, " 2147418112 xClick.wav "},
               {1e6f, " 2147483647 xClick.wav "},
               {3e38f, " 2147483647 xClick.wav "}};
  for (const GainCase& g : gains) {
    Audio_SetGain(voice, g.gain, 0);
    lines = Audio_DebugLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[2].find(g.column), std::string::npos) << g.gain << ": " << lines[2];
  }
  Audio_SyncGroupDebug(0);
  EXPECT_EQ(Audio_DebugWord(), 32);
  EXPECT_EQ(Audio_DebugLines(), (std::vector<std::string>{"Audio Sync Count 0"}));  // no such group
}

TEST_F(AudioEngine, OlderLayerHoldsTheSoundsWhenTheOptionsSayOldAudio) {
  GameDescription game;
  game.sounds = {Wav("xClick", MakeWav(4800, kClickAt)), Ogg("xMusic", "music.ogg")};
  std::string error;
  ASSERT_TRUE(GameDataBuilder_Build(game, {}, &data, &error)) << error;
  uint8_t* body = nullptr;
  uint32_t length = 0;
  ASSERT_TRUE(FindChunk(data, "SOND", &body, &length));
  {
    CaptureRelease release;
    Audio_Load(body, length, data.data());  // the options leave the new-audio bit clear
    ASSERT_TRUE(FindChunk(data, "AUDO", &body, &length));
    Wave_Init(body, length, data.data());
    EXPECT_EQ(release.Text(), "Sound_Init()\nWave_Init()\n");
  }
  EXPECT_FALSE(Audio_EngineEnabled);
  EXPECT_EQ(Audio_GetSoundCount(), 0);
  SoundHardware_Init();
  SoundHardware_ForgetSlots();
  ASSERT_TRUE(Sound_Prepare());
  EXPECT_EQ(Sound_Find("xMusic"), 1);
  EXPECT_STREQ(Sound_Name(0), "xClick");
  EXPECT_EQ(Sound_Data(0)->handle, -1);  // the builder's sounds are not preloaded: prepared on first use

  room.speed = 30;
  CallBuiltin("sound_play", {0});
  EXPECT_EQ(CallBuiltin("sound_isplaying", {0}).real, 1.0);
  EXPECT_EQ(CallBuiltin("sound_isplaying", {7}).real, 0.0);  // no message, just 0
  std::vector<int16_t> out;
  SoundHardware_Tick();
  MixOnly(&out);
  MixOnly(&out);
  size_t first = 0;
  while (first < out.size() && out[first] == 0) first++;
  EXPECT_EQ(first, size_t(kClickAt));
  // A fade of 1000 ms at speed 30 takes 30 ticks; the stored volume stays for the next play.
  CallBuiltin("sound_fade", {0, 0, 1000});
  const HWSound* h = SND_SlotSound(Sound_Data(0)->handle);
  int ticks = 0;
  while (h->gainFrames > 0 && ticks < 100) {
    SoundHardware_Tick();
    ticks++;
  }
  EXPECT_EQ(ticks, 30);
  EXPECT_NEAR(h->gain, 0.0f, 1e-5);
  CallBuiltin("sound_play", {0});
  SoundHardware_Tick();
  EXPECT_FLOAT_EQ(h->gain, 1.0f);
  {
    // An OpenAL error left by the output device is said by the first stop that reads it.
    CaptureRelease release;
    AL_SetErrorWord(AL_INVALID_VALUE);
    CallBuiltin("sound_stop_all", {});
    EXPECT_EQ(release.Text(), "AL Error : 0000a003(40963)\n");
  }
  EXPECT_EQ(CallBuiltin("sound_isplaying", {0}).real, 0.0);

  // The effect and 3D settings change nothing here, yet read their settings after the lookup: a
  // wrong kind is the reader's error naming the argument, and none is read for a missing sound.
  static std::string s_typeErrors;
  s_typeErrors.clear();
  ErrorReportFn oldReport =
      RuntimeError_SetReportHandler([](const char* text, bool) { s_typeErrors += text; });
  ErrorEndFn oldEnd = RuntimeError_SetEndHandler([] {});
  struct KindCase {
    const char* name;
    int argc, bad;
    int32_t sound;
    const char* expecting;  // null: no error
  };
  for (KindCase c : {KindCase{"sound_effect_set", 2, 1, 0, "Number (ZVGI32)"},
                     KindCase{"sound_effect_chorus", 8, 6, 0, "Number (ZVGR)"},
                     KindCase{"sound_effect_flanger", 8, 7, 0, "Number (ZVGI32)"},
                     KindCase{"sound_effect_compressor", 7, 6, 0, "Number (ZVGR)"},
                     KindCase{"sound_effect_echo", 6, 5, 0, "Number (ZVGI32)"},
                     KindCase{"sound_effect_gargle", 3, 2, 0, "Number (ZVGI32)"},
                     KindCase{"sound_effect_equalizer", 4, 3, 0, "Number (ZVGR)"},
                     KindCase{"sound_effect_reverb", 5, 4, 0, "Number (ZVGR)"},
                     KindCase{"sound_3d_set_sound_position", 4, 3, 0, "Number (ZVGR)"},
                     KindCase{"sound_3d_set_sound_velocity", 4, 1, 0, "Number (ZVGR)"},
                     KindCase{"sound_3d_set_sound_distance", 3, 2, 0, "Number (ZVGR)"},
                     KindCase{"sound_3d_set_sound_cone", 7, 5, 0, "Number (ZVGI32)"},
                     KindCase{"sound_3d_set_sound_cone", 7, 6, 9, nullptr}}) {
    SCOPED_TRACE(std::string(c.name) + " argument " + std::to_string(c.bad + 1));
    std::vector<RValue> a(size_t(c.argc));
    ValueMakeReal(&a[0], c.sound);
    for (int i = 1; i < c.argc; i++)
      if (i == c.bad)
        ValueSetUndefined(&a[size_t(i)]);
      else
        ValueMakeReal(&a[size_t(i)], 1);
    s_typeErrors.clear();
    CallBuiltinValues(c.name, a);
    EXPECT_EQ(s_typeErrors, c.expecting ? " argument " + std::to_string(c.bad + 1) +
                                              " incorrect type (undefined) expecting a " + c.expecting
                                        : std::string());
  }
  RuntimeError_SetReportHandler(oldReport);
  RuntimeError_SetEndHandler(oldEnd);
  ErrorOccurred = 0;
  Sound_Clear();
}

TEST_F(AudioEngine, NoAudioTurnsEveryOperationOff) {
  Audio_NoAudio = true;
  LoadGame({Wav("xClick", MakeWav(480, -1))});
  EXPECT_TRUE(Audio_EngineEnabled);  // the sounds stay the engine's: the audio off leaves the layer chosen
  EXPECT_EQ(Audio_PlaySimpleSound(0, 1, 0), -1);
  EXPECT_STREQ(Audio_GetName(0), "<undefined>");
  EXPECT_FALSE(Audio_Exists(0));
}

std::vector<AudioRequest> g_requests;
void RecordRequest(const AudioRequest& r) { g_requests.push_back(r); }

TEST_F(AudioEngine, TheObserverIsToldEveryRequestInOrderAndNothingWithTheAudioOff) {
  LoadGame({Wav("xClick", MakeWav(4800, -1))});
  g_requests.clear();
  Audio_SetObserver(RecordRequest);
  int32_t voice = Audio_PlaySimpleSound(0, 10, 1);
  Audio_SetGain(0, 0.3f, 500);
  Audio_SetGain(0, -2.0f, 0);  // a negative gain is taken as 0, and told so
  Audio_PauseAll();
  Audio_ResumeAll();
  Audio_PauseSound(voice);
  Audio_ResumeSound(0);
  Audio_StopSound(0);
  Audio_StopAll(false);
  int32_t none = Audio_PlaySimpleSound(9, 1, 0);  // no such sound: told, with no voice
  ASSERT_EQ(g_requests.size(), 10u);
  const AudioRequest::Kind kinds[] = {AudioRequest::Play,     AudioRequest::Gain,      AudioRequest::Gain,
                                      AudioRequest::PauseAll, AudioRequest::ResumeAll, AudioRequest::Pause,
                                      AudioRequest::Resume,   AudioRequest::Stop,      AudioRequest::StopAll,
                                      AudioRequest::Play};
  for (size_t i = 0; i < g_requests.size(); i++) EXPECT_EQ(g_requests[i].kind, kinds[i]) << i;
  EXPECT_EQ(g_requests[0].id, 0);
  EXPECT_EQ(g_requests[0].voice, voice);
  EXPECT_GE(voice, AUDIO_VOICE_BASE);
  EXPECT_DOUBLE_EQ(g_requests[0].priority, 10);
  EXPECT_TRUE(g_requests[0].loop);
  EXPECT_FLOAT_EQ(g_requests[1].gain, 0.3f);
  EXPECT_EQ(g_requests[1].timeMs, 500);
  EXPECT_FLOAT_EQ(g_requests[2].gain, 0.0f);
  EXPECT_EQ(g_requests[5].id, voice);
  EXPECT_EQ(g_requests[8].id, -1);
  EXPECT_EQ(g_requests[9].id, 9);
  EXPECT_LT(none, AUDIO_VOICE_BASE);
  EXPECT_EQ(g_requests[9].voice, none);

  // With the audio off nothing reaches the engine, and nothing is told.
  g_requests.clear();
  Audio_NoAudio = true;
  Audio_PlaySimpleSound(0, 1, 0);
  Audio_StopAll(false);
  Audio_SetGain(0, 1, 0);
  EXPECT_TRUE(g_requests.empty());
  Audio_SetObserver(nullptr);
}

TEST_F(AudioEngine, RecordingAndSyncGroupsAnswerAsWithoutACaptureDevice) {
  LoadGame({Wav("xClick", MakeWav(480, -1)), Ogg("xMusic", "tone.ogg")});
  EXPECT_EQ(Audio_GetRecorderCount(), 0);
  EXPECT_EQ(Audio_StartRecording(0), -1);
  EXPECT_EQ(Audio_StartRecording(1), -1);
  EXPECT_EQ(Audio_StopRecording(3), -1);
  EXPECT_EQ(Audio_GetRecorderInfo(0), -1);
  EXPECT_EQ(Audio_PlayInSyncGroup(0, 0), -1);  // uncompressed
}

TEST(AudioBuiltins, RegistrationTableNamesCountsAndPureFlags) {
  int32_t n = 0;
  const AudioBuiltinEntry* t = AudioBuiltins_Table(&n);
  ASSERT_EQ(n, 135);
  struct Row {
    int index;
    const char* name;
    int argc;
    bool pure;
  };
  for (Row r : {Row{0, "sound_play", 1, false}, Row{22, "sound_3d_set_sound_cone", 7, true},
                Row{41, "MCI_command", 1, true}, Row{50, "audio_play_sound", 3, true},
                Row{52, "audio_play_sound_at", 9, true}, Row{69, "audio_play_music", 2, false},
                Row{74, "audio_music_gain", 2, true}, Row{105, "audio_create_buffer_sound", 6, false},
                Row{131, "audio_sync_group_is_playing", 1, false}, Row{134, "audio_debug", 1, false}}) {
    EXPECT_STREQ(t[r.index].name, r.name);
    EXPECT_EQ(t[r.index].argc, r.argc) << r.name;
    EXPECT_EQ(t[r.index].pure, r.pure) << r.name;
  }
  std::set<std::string> names, impure;
  for (int i = 0; i < n; i++) {
    names.insert(t[i].name);
    if (!t[i].pure) impure.insert(t[i].name);
  }
  EXPECT_EQ(names.size(), 135u);
  EXPECT_EQ(impure.size(), 41u);
  for (const char* name : {"sound_set_search_directory", "audio_group_set_gain", "audio_stop_recording",
                           "audio_play_in_sync_group", "audio_destroy_stream"})
    EXPECT_TRUE(impure.count(name)) << name;
}

TEST(OggSyncMix, RampsOverTheBlockTruncatesAndClamps) {
  struct Case {
    int16_t mix, sample;
    float start, end;
    int32_t n, at;
    int16_t want;
  };
  for (Case c :
       {Case{0, 1000, 1.0f, 1.0f, 4, 3, 1000}, Case{0, 1000, 0.0f, 1.0f, 4, 0, 0},
        Case{0, 1000, 0.0f, 1.0f, 4, 2, 500},      // half way up: the end gain is reached only next block
        Case{100, -1001, 0.5f, 0.5f, 2, 1, -400},  // -500.5 + 100 truncates toward zero
        Case{30000, 30000, 1.0f, 1.0f, 2, 0, 32767}, Case{-30000, -30000, 1.0f, 1.0f, 2, 1, -32767}}) {
    std::vector<int16_t> mix(size_t(c.n), c.mix), pcm(size_t(c.n), c.sample);
    OggSync_MixPcm(mix.data(), pcm.data(), c.n * 2, c.start, c.end);
    EXPECT_EQ(mix[size_t(c.at)], c.want) << c.sample << " " << c.start << "->" << c.end << " at " << c.at;
  }
  int16_t untouched = 7, one = 1000;
  OggSync_MixPcm(&untouched, &one, 1, 1.0f, 1.0f);  // less than one value
  EXPECT_EQ(untouched, 7);
}

// Plays the group for `frames` game frames and returns the loudest output value.
int PeakOf(const std::function<void(std::vector<int16_t>*)>& frame, int frames) {
  std::vector<int16_t> out;
  for (int f = 0; f < frames; f++) frame(&out);
  int peak = 0;
  for (int16_t v : out) peak = std::max(peak, std::abs(int(v)));
  return peak;
}

TEST_F(AudioEngine, SyncGroupMixesItsMembersInLockstepAcrossTheLoop) {
  CopyFile(ToneOgg(), TempDir() + "/tone.ogg");
  LoadGame({Ogg("xA", "tone.ogg"), Ogg("xB", "tone.ogg")});
  auto run = [&](int members, bool lateJoin) {
    Audio_SetGain(1, lateJoin ? 0.0f : 1.0f, 0);
    int32_t g = Audio_CreateSyncGroup(true);
    EXPECT_GE(g, 0);
    for (int m = 0; m < members; m++) EXPECT_EQ(Audio_PlayInSyncGroup(g, m), m);
    EXPECT_FALSE(Audio_SyncGroupIsPlaying(g));
    Audio_StartSyncGroup(g);
    EXPECT_TRUE(Audio_SyncGroupIsPlaying(g));
    EXPECT_TRUE(WaitFor([&] {
      ALint state = 0;
      alGetSourcei(OggSync_Source(g), AL_SOURCE_STATE, &state);
      return state == AL_PLAYING;
    }));
    if (lateJoin) {
      // The silent member is opened but not decoded; raised, it joins at the group position.
      std::vector<int16_t> quiet;
      for (int f = 0; f < 30; f++) Frame(&quiet);
      Audio_SetGain(1, 1.0f, 0);
      for (int f = 0; f < 30; f++) Frame(&quiet);  // past the block that fades it in
    }
    // Past the tone's length, so the output crosses the members' loop seam.
    int peak = PeakOf(
        [&](std::vector<int16_t>* out) {
          EXPECT_TRUE(WaitFor([&] {  // playing, both blocks ahead of the mixer
            ALint state = 0, processed = 1, queued = 0;
            alGetSourcei(OggSync_Source(g), AL_SOURCE_STATE, &state);
            alGetSourcei(OggSync_Source(g), AL_BUFFERS_PROCESSED, &processed);
            alGetSourcei(OggSync_Source(g), AL_BUFFERS_QUEUED, &queued);
            return state == AL_PLAYING && processed == 0 && queued == 2;
          }));
          Frame(out);
        },
        kToneFrames * 3 / 2 / kFrame);
    float pos = Audio_SyncGroupGetTrackPos(g);
    EXPECT_GT(pos, 0.0f);
    Audio_StopSyncGroup(g);
    EXPECT_FALSE(Audio_SyncGroupIsPlaying(g));
    Audio_DestroySyncGroup(g);
    EXPECT_EQ(Audio_SyncGroupGetTrackPos(g), -1.0f);
    return peak;
  };
  int one = run(1, false), two = run(2, false), joined = run(2, true);
  EXPECT_GT(one, 4000) << "one=" << one << " two=" << two << " joined=" << joined;
  // Two copies of one tone in step add up to twice its loudness.
  EXPECT_NEAR(double(two) / one, 2.0, 0.1) << one << " " << two << " " << joined;
  EXPECT_NEAR(double(joined) / one, 2.0, 0.1) << one << " " << joined;
}

TEST_F(AudioEngine, SyncGroupRefusalsAndAGroupThatCannotOpenAMember) {
  CopyFile(ToneOgg(), TempDir() + "/tone.ogg");
  LoadGame({Wav("xClick", MakeWav(480, -1)), Ogg("xMusic", "tone.ogg"), Ogg("xGone", "gone.ogg")});
  // No group: every call does nothing.
  for (int32_t bad : {-1, 0, 99}) {
    // A sound handed to no group is added nowhere: 0, as the player answers; -1 names no group at all.
    EXPECT_EQ(Audio_PlayInSyncGroup(bad, 1), bad == -1 ? -1 : 0);
    EXPECT_EQ(Audio_SyncGroupGetTrackPos(bad), -1.0f);
    EXPECT_FALSE(Audio_SyncGroupIsPlaying(bad));
    Audio_StartSyncGroup(bad);
    Audio_DestroySyncGroup(bad);
  }
  int32_t g = Audio_CreateSyncGroup(true);
  ASSERT_EQ(g, 0);
  EXPECT_EQ(Audio_PlayInSyncGroup(g, 0), -1);  // uncompressed
  EXPECT_EQ(Audio_PlayInSyncGroup(g, 7), -1);  // no such sound
  Audio_StartSyncGroup(g);                     // no members: stays idle
  EXPECT_FALSE(Audio_SyncGroupIsPlaying(g));
  int32_t capacity = g_OggAudio.ChannelCount() / 4;
  for (int32_t m = 0; m < capacity; m++) ASSERT_EQ(Audio_PlayInSyncGroup(g, 1), m);
  {
    CaptureRelease release;
    EXPECT_EQ(Audio_PlayInSyncGroup(g, 1), capacity);  // full: nothing added
    EXPECT_EQ(release.Text(), "Too many sounds added to sync group, not adding this one.\n");
  }
  Audio_SyncGroupDebug(g);
  std::vector<std::string> lines = Audio_DebugLines();
  ASSERT_EQ(lines.size(), size_t(2 + capacity));
  EXPECT_EQ(lines[0], "Audio Sync Count 8 Debug 0, " + std::to_string(capacity) + " channels, 0 fails");
  EXPECT_NE(lines[2].find("Channel 0 : tone.ogg : "), std::string::npos) << lines[2];
  // Before its first start: no decoded length yet, but the member's own rate (its file is read for
  // it), not the default 44100.
  EXPECT_EQ(lines[2], "Channel 0 : tone.ogg : 0 bytes 1 channels 48000 hz synclen 0 (0)");
  Audio_SyncGroupDebug(-1);
  // A start while the group plays is refused; the group's text reaches the console at a tick, named
  // by the group.
  Audio_StartSyncGroup(g);
  ASSERT_TRUE(WaitFor([&] { return Audio_SyncGroupGetTrackPos(g) > 0; }));  // the thread has started it
  {
    CaptureRelease release;
    Audio_StartSyncGroup(g);
    EXPECT_TRUE(WaitFor([&] {
      Audio_Tick();
      return !release.Text().empty();
    }));
    EXPECT_EQ(release.Text(), "(0): OggSyncThread already playing, ignoring new play request\n");
  }
  Audio_StopSyncGroup(g);
  ASSERT_TRUE(WaitFor([&] {
    ALint state = 0;
    alGetSourcei(OggSync_Source(g), AL_SOURCE_STATE, &state);
    return state == AL_STOPPED;
  }));
  {
    // Once started, the decoded length shows beside the group's own length.
    Audio_SyncGroupDebug(g);
    std::vector<std::string> stopped = Audio_DebugLines();
    Audio_SyncGroupDebug(-1);
    ASSERT_GE(stopped.size(), 3u);
    long long bytes = -1, synclen = -2;
    ASSERT_EQ(
        std::sscanf(stopped[2].c_str(), "Channel 0 : tone.ogg : %lld bytes 1 channels 48000 hz synclen %lld",
                    &bytes, &synclen),
        2)
        << stopped[2];
    EXPECT_GT(bytes, 0);
    EXPECT_EQ(bytes, synclen);
  }

  // A member whose file is missing: the start gives up and the next tick frees the slot.
  int32_t h = Audio_CreateSyncGroup(false);
  ASSERT_EQ(h, 1);
  EXPECT_EQ(Audio_PlayInSyncGroup(h, 1), 0);
  EXPECT_EQ(Audio_PlayInSyncGroup(h, 2), -1);  // a streamed sound with no file beside the program
  Audio_DestroySyncGroup(h);
  std::remove((TempDir() + "/gone.ogg").c_str());
  CopyFile(ToneOgg(), TempDir() + "/gone.ogg");
  h = Audio_CreateSyncGroup(false);
  ASSERT_EQ(h, 1);  // the freed slot is taken again
  EXPECT_EQ(Audio_PlayInSyncGroup(h, 2), 0);
  std::remove((TempDir() + "/gone.ogg").c_str());  // vanishes before the start
  {
    CaptureRelease release;
    Audio_StartSyncGroup(h);
    EXPECT_TRUE(WaitFor([&] {
      Audio_Tick();
      return Audio_SyncGroupGetTrackPos(h) == -1.0f;
    }));
    EXPECT_EQ(release.Text(), "(1): failed to open stream file!");
  }
  EXPECT_EQ(Audio_CreateSyncGroup(false), 1);
  std::vector<int16_t> out;
  Frame(&out);  // the game plays on
}

// A start while the group is paused begins afresh, from the group's start, on an emptied queue: its two
// buffers are still on the source, and queueing them again (refused) left the source resuming inside
// the old first buffer, past the start of the new one.
TEST_F(AudioEngine, SyncGroupStartedWhilePausedBeginsAfreshOnAnEmptiedQueue) {
  CopyFile(ToneOgg(), TempDir() + "/tone.ogg");
  LoadGame({Ogg("xA", "tone.ogg")});
  int32_t g = Audio_CreateSyncGroup(true);
  ASSERT_EQ(Audio_PlayInSyncGroup(g, 0), 0);
  auto state = [&] {
    ALint s = 0;
    alGetSourcei(OggSync_Source(g), AL_SOURCE_STATE, &s);
    return s;
  };
  auto offset = [&] {
    ALint o = -1;
    alGetSourcei(OggSync_Source(g), AL_SAMPLE_OFFSET, &o);
    return o;
  };
  Audio_StartSyncGroup(g);
  ASSERT_TRUE(WaitFor([&] { return state() == AL_PLAYING; }));
  Frame(nullptr);  // part of the first block is heard
  ASSERT_EQ(offset(), kFrame);
  Audio_PauseSyncGroup(g);
  ASSERT_TRUE(WaitFor([&] { return state() == AL_PAUSED; }));
  Audio_StartSyncGroup(g);
  ASSERT_TRUE(WaitFor([&] { return state() == AL_PLAYING; }));
  ALint queued = 0;
  alGetSourcei(OggSync_Source(g), AL_BUFFERS_QUEUED, &queued);
  EXPECT_EQ(queued, 2);
  EXPECT_EQ(offset(), 0);
  EXPECT_TRUE(Audio_SyncGroupIsPlaying(g));
  Audio_DestroySyncGroup(g);
}

}  // namespace
