// Output devices: the null device's pace, the ring device's writes behind a hand-moved play cursor,
// the WAV-file sink, and alcOpenDevice's fallback.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "core/console.h"
#include "tests/audio/al_fixture.h"

using NullDevice = ALTest;

TEST_F(NullDevice, MixesEachUpdateWhenItComesDue) {
  // Passes right before and right at each block's moment: block k comes due k x 33,333 + 1
  // microseconds after the start (the thirtieth at 999,991, the thirty-first at 1,033,324).
  int64_t start = 0;
  for (int64_t k = 1; k <= 31; ++k) {
    EXPECT_EQ(device->MixDue(k * 33333, &start), 0) << k;
    EXPECT_EQ(device->MixDue(k * 33333 + 1, &start), 1) << k;
  }
  EXPECT_EQ(start, 31 * 33333);
  // A thread held up until three blocks came due mixes them in a row.
  start = 1000;
  EXPECT_EQ(device->MixDue(1000 + 3 * 33333 + 1, &start), 3);
  EXPECT_EQ(device->MixDue(1000 + 3 * 33333 + 2, &start), 0);
}

class RingDevice : public ALTest {
 protected:
  void SetUp() override {
    ALTest::SetUp();
    UseRing(std::make_unique<sound_out::ManualOutput>());
  }
  // A ring device over this output, opened and started, as the context's device.
  void UseRing(std::unique_ptr<sound_out::ManualOutput> out) {
    manual = out.get();
    ring = new ALCdevice_ring(std::move(out));
    ring->Open("null");
    ring->SetupPanning();
    ring->Reset();
    ASSERT_EQ(alGetError(), AL_NO_ERROR);
    context->device = ring;
  }
  void TearDown() override {
    delete ring;
    ALTest::TearDown();
  }
  // Plays a constant mono buffer, so written regions are non-zero.
  void PlayConstant() {
    samples.assign(48000, 8000);
    ALuint b = NewBuffer(AL_FORMAT_MONO16, samples.data(), static_cast<ALsizei>(samples.size() * 2), 48000);
    ALuint s = NewSource();
    alSourcei(s, AL_BUFFER, static_cast<ALint>(b));
    alSourcei(s, AL_LOOPING, 1);
    alSourcePlay(s);
    source = s;
  }
  void Advance(uint32_t bytes) {
    std::vector<uint8_t> sink(bytes);
    manual->Consume(sink.data(), bytes);
  }
  sound_out::ManualOutput* manual = nullptr;
  ALCdevice_ring* ring = nullptr;
  std::vector<int16_t> samples;
  ALuint source = 0;
};

TEST_F(RingDevice, WritesWholeUpdatesBehindThePlayCursor) {
  EXPECT_EQ(ring->bufferBytes, 25600u);
  PlayConstant();
  EXPECT_FALSE(ring->WritePass());  // nothing played yet
  Advance(16000);                   // 2.5 updates
  EXPECT_TRUE(ring->WritePass());
  EXPECT_EQ(ring->writeCursor, 12800u);
  EXPECT_EQ(ring->lastPieceFrames[0], 3200u);
  EXPECT_EQ(ring->lastPieceFrames[1], 0u);
  EXPECT_EQ(Src(source)->samplePosition, 3200u);
  EXPECT_FALSE(ring->WritePass());  // half an update waits

  Advance(3200);  // the half update that waited and another half
  EXPECT_TRUE(ring->WritePass());
  EXPECT_EQ(ring->writeCursor, 19200u);
  EXPECT_EQ(ring->lastPieceFrames[0], 1600u);
  Advance(12800);  // play cursor to 6400: the free region wraps
  EXPECT_TRUE(ring->WritePass());
  EXPECT_EQ(ring->lastPieceFrames[0], 1600u);
  EXPECT_EQ(ring->lastPieceFrames[1], 1600u);
  EXPECT_EQ(ring->writeCursor, 6400u);
  EXPECT_EQ(Src(source)->samplePosition, 8000u);

  // What was written is what the consumer plays next.
  std::vector<int16_t> heard(2 * 1600 * 4);
  manual->Consume(heard.data(), static_cast<uint32_t>(heard.size() * 2));
  const int16_t expected = static_cast<int16_t>(8000 / 32768.0f * 0.70710677f * 32768.0f);
  EXPECT_EQ(heard[0], expected);
  EXPECT_EQ(heard[heard.size() - 1], expected);
}

TEST_F(RingDevice, LostRingIsRestoredInTheSamePass) {
  PlayConstant();
  Advance(6400);
  manual->LoseBuffer();
  EXPECT_TRUE(ring->WritePass());
  EXPECT_EQ(ring->writeCursor, 6400u);
  EXPECT_EQ(Src(source)->samplePosition, 1600u);
}

// A lost ring that will not start playing again: the pass reports the lock error, writes nothing
// and keeps its place; the next pass finds the ring restored and writes the same region.
TEST_F(RingDevice, ALostRingThatWillNotPlayAgainIsReportedAndTriedAgain) {
  struct NoRestart : sound_out::ManualOutput {
    bool Play() override { return ++plays == 1; }  // the device's Reset starts it; nothing after
    int plays = 0;
  };
  delete ring;
  UseRing(std::make_unique<NoRestart>());
  PlayConstant();
  Advance(6400);
  manual->LoseBuffer();
  TErrStreamConsole said;
  tagIConsole* old = ReleaseConsole;
  ReleaseConsole = &said;
  EXPECT_TRUE(ring->WritePass());
  ReleaseConsole = old;
  EXPECT_STREQ(said.Text() ? said.Text() : "", "Buffer lock error: 0x1\n");
  EXPECT_EQ(ring->writeCursor, 0u);
  EXPECT_EQ(Src(source)->samplePosition, 0u);
  EXPECT_TRUE(ring->WritePass());
  EXPECT_EQ(ring->writeCursor, 6400u);
  EXPECT_EQ(Src(source)->samplePosition, 1600u);
}

TEST_F(RingDevice, WithoutAContextTheRegionStaysUntouched) {
  PlayConstant();
  alcMakeContextCurrent(nullptr);
  Advance(6400);
  EXPECT_TRUE(ring->WritePass());
  EXPECT_EQ(ring->writeCursor, 0u);
  alcMakeContextCurrent(context);
  EXPECT_TRUE(ring->WritePass());
  EXPECT_EQ(ring->writeCursor, 6400u);
}

// The ring is silence of the asked size once its consumer opens, and is not made at all when none
// does (a machine without a sound card: the device falls back to mixing into nothing).
TEST(RingOutput, IsMadeSilentOnlyForAConsumerThatOpens) {
  for (bool opens : {true, false}) {
    SCOPED_TRACE(opens);
    sound_out::ManualOutput out(opens);
    EXPECT_EQ(out.Create(sound_out::PcmFormat{}, 25600), opens);
    ASSERT_EQ(out.BufferBytes(), opens ? 25600u : 0u);
    std::vector<uint8_t> taken(opens ? 25600 : 16, 0xAB);
    out.Consume(taken.data(), uint32_t(taken.size()));
    EXPECT_EQ(std::count(taken.begin(), taken.end(), 0), long(taken.size()));
  }
}

// The ring device's thread waits on its output between passes: the wait ends when the consumer
// takes bytes (the play cursor moves: there may be room for an update), when the ring is lost, or
// when the writer is told to stop, and at once when the cursor has already moved; not on a clock
// of its own (these waits are given an hour).
TEST(RingOutput, AWriterWaitsUntilTheConsumerTakesBytesTheRingIsLostOrItIsWoken) {
  constexpr int64_t kHour = int64_t(3600) * 1000000;
  struct Case {
    const char* name;
    std::function<void(sound_out::ManualOutput&)> act;
  };
  const Case cases[] = {
      {"bytes taken",
       [](sound_out::ManualOutput& out) {
         uint8_t taken[16];
         out.Consume(taken, sizeof taken);
       }},
      {"the ring lost", [](sound_out::ManualOutput& out) { out.LoseBuffer(); }},
      {"woken", [](sound_out::ManualOutput& out) { out.Wake(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sound_out::ManualOutput out;
    ASSERT_TRUE(out.Create(sound_out::PcmFormat{}, 6400));
    const uint32_t cursor = out.PlayCursor();
    std::atomic<bool> returned{false};
    std::thread writer([&] {
      out.WaitForPlay(cursor, kHour);
      returned = true;
    });
    c.act(out);
    writer.join();
    EXPECT_TRUE(returned);
  }
  sound_out::ManualOutput out;
  ASSERT_TRUE(out.Create(sound_out::PcmFormat{}, 6400));
  uint8_t taken[16];
  out.Consume(taken, sizeof taken);
  out.WaitForPlay(0, kHour);  // the cursor is no longer at 0
  out.Wake();
  out.WaitForPlay(out.PlayCursor(), kHour);  // a writer on its way out waits no more
  EXPECT_EQ(out.PlayCursor(), 16u);
}

TEST(WavFileSink, WritesWhatItConsumesAsAWavFile) {
  const char* tmp = std::getenv("TEST_TMPDIR");
  const std::string path = std::string(tmp ? tmp : "/tmp") + "/sink.wav";
  {
    sound_out::WavFileOutput out(path, false);
    sound_out::PcmFormat f;
    ASSERT_TRUE(out.Create(f, 6400));
    ASSERT_TRUE(out.Play());
    void *p1, *p2;
    uint32_t b1, b2;
    ASSERT_EQ(out.Lock(6000, 800, &p1, &b1, &p2, &b2), sound_out::LockResult::Ok);
    EXPECT_EQ(b1, 400u);
    EXPECT_EQ(b2, 400u);
    std::memset(p1, 0x11, b1);
    std::memset(p2, 0x22, b2);
    out.Unlock();
    out.Pump(6400);  // the whole ring: 0x22 first, then zeros, then 0x11
    out.Pump(4);     // played again: silence, the ring is cleared behind the cursor
    out.Release();
  }
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(file.size(), 44u + 6404u);
  EXPECT_EQ(std::memcmp(file.data(), "RIFF", 4), 0);
  auto u32 = [&](size_t at) {
    return file[at] | file[at + 1] << 8 | file[at + 2] << 16 | uint32_t(file[at + 3]) << 24;
  };
  EXPECT_EQ(u32(4), 36u + 6404u);
  EXPECT_EQ(u32(24), 48000u);
  EXPECT_EQ(u32(40), 6404u);
  EXPECT_EQ(file[44], 0x22);
  EXPECT_EQ(file[44 + 500], 0);
  EXPECT_EQ(file[44 + 6000], 0x11);
  EXPECT_EQ(file[44 + 6400], 0);
}

class OpenDevice : public ::testing::Test {
 protected:
  void TearDown() override { ALC_SetRingOutputMaker(nullptr); }
};

TEST_F(OpenDevice, FallsBackToTheNullDevice) {
  struct Case {
    const char* what;
    RingOutputMaker maker;
    bool ring;
  };
  const Case cases[] = {
      {"no sound output at all", [] { return std::unique_ptr<sound_out::RingOutput>(); }, false},
      {"output that does not open", [] { return std::make_unique<sound_out::ManualOutput>(false); }, false},
      {"output that opens", [] { return std::make_unique<sound_out::ManualOutput>(true); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ALC_SetRingOutputMaker(c.maker);
    TErrStreamConsole said;
    tagIConsole* old = ReleaseConsole;
    ReleaseConsole = &said;
    ALCdevice* d = alcOpenDevice("Speakers");
    ReleaseConsole = old;
    EXPECT_STREQ(said.Text() ? said.Text() : "",
                 c.ring ? "" : "No audio output devices found.  Will fallback to use dummy output.\n");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(dynamic_cast<ALCdevice_ring*>(d) != nullptr, c.ring);
    EXPECT_EQ(d->updateCount, c.ring ? 4u : 1u);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);  // each step's check took the error word
    EXPECT_EQ(alcGetError(d), ALC_NO_ERROR);
    EXPECT_STREQ(alcGetString(d, ALC_DEVICE_SPECIFIER), "ZVOpenAL Device");
    EXPECT_NEAR(d->panningTable[64][1], 0.9238795f, 1e-6);
    EXPECT_EQ(alcCloseDevice(d), 1);
  }
}

TEST_F(OpenDevice, QueriesAndCapture) {
  EXPECT_EQ(alcGetString(nullptr, ALC_DEVICE_SPECIFIER), nullptr);
  const char* list = alcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list[0], 0);
  EXPECT_EQ(list[1], 0);
  EXPECT_EQ(alcCaptureOpenDevice(nullptr, 16000, AL_FORMAT_MONO16, 32000), nullptr);

  ALCdevice_null d;
  ALCint v[1] = {5};
  alcGetIntegerv(&d, ALC_CAPTURE_SAMPLES, 1, v);
  EXPECT_EQ(v[0], 0);
  v[0] = 5;
  TErrStreamConsole said;
  tagIConsole* old = ReleaseConsole;
  ReleaseConsole = &said;
  alcGetIntegerv(&d, ALC_CAPTURE_SAMPLES, 0, v);
  alcGetIntegerv(&d, ALC_FREQUENCY, 1, v);
  EXPECT_EQ(v[0], 5);
  EXPECT_EQ(alcGetString(&d, ALC_CAPTURE_DEVICE_SPECIFIER), nullptr);
  ReleaseConsole = old;
  EXPECT_STREQ(
      said.Text(),
      ("ZVOpenAl alcGetIntegerv currently does not support parameter " + std::to_string(ALC_FREQUENCY) +
       "\nZVOpenAl alcGetString currently does not support getting the name of a device\n")
          .c_str());
  EXPECT_EQ(alcCaptureCloseDevice(&d), 1);
}
