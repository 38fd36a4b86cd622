// Panning, the parameter calculation, the mix routines and the mixer, run by hand without a thread.
#include <cmath>
#include <cstring>

#include "core/console.h"
#include "tests/audio/al_fixture.h"

namespace {
// The gain of a centred source on each of two speakers: 1 / sqrt 2, so that the squares of both
// gains add up to 1.
constexpr float kHalfRoot2 = 0.70710677f;
}

using Panning = ALTest;

// Rows run clockwise from straight ahead, 128 to a quarter turn: 128 is right, 256 behind, 384
// left. The gains follow a sine and cosine pair: row 64, ahead right, has sin(pi/8) = 0.3827 left
// and cos(pi/8) = 0.9239 right. Row 256 equals row 0, since two speakers cannot tell behind from
// ahead.
TEST_F(Panning, TableRowsOfTheTwoSpeakerLayout) {
  struct Row {
    int index;
    float left, right;
  };
  const Row rows[] = {{0, 0.70710677f, 0.70710677f},
                      {64, 0.38268343f, 0.9238795f},
                      {128, 0.0f, 1.0f},
                      {256, 0.70710677f, 0.70710677f},
                      {384, 1.0f, 0.0f},
                      {448, 0.9238795f, 0.38268346f}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.index);
    EXPECT_NEAR(device->panningTable[r.index][0], r.left, 1e-6);
    EXPECT_NEAR(device->panningTable[r.index][1], r.right, 1e-6);
    // A row has room for nine channels. Those without a speaker must be exactly 0, hence no
    // tolerance here.
    for (int c = 2; c < 9; ++c) EXPECT_EQ(device->panningTable[r.index][c], 0.0f);
  }
  EXPECT_EQ(device->speakerCount, 2);
  // One row is a step of pi/256, so row 128 lies at pi/2. Row 256 comes out as -pi and not +pi:
  // the half turn belongs to the negative, left-hand side.
  EXPECT_FLOAT_EQ(Panning_IndexToAngle(128), 1.5707964f);
  EXPECT_FLOAT_EQ(Panning_IndexToAngle(256), -3.1415927f);
}

using SourceParams = ALTest;

// Mono sources: placement, distance models and panning step, read back from the channel gains.
TEST_F(SourceParams, PlacementAndDistance) {
  struct Case {
    const char* what;
    float x, y, z;
    ALenum model;
    int step;  // expected panning row
    float a;   // expected attenuation
    float e;   // expected directional share
  };
  // Attenuations by hand, with reference distance and rolloff at their default of 1. Inverse at 2:
  // 1 / (1 + (2 - 1)) = 0.5. Linear at 6 with maximum 11: 1 - (6 - 1) / (11 - 1) = 0.5; at 20 the
  // distance is clamped to 11, which leaves 0. Exponent at 4 with rolloff 2: 4^-2 = 1/16.
  const Case cases[] = {
      {"ahead 2, inverse", 0, 0, -2, AL_INVERSE_DISTANCE, 0, 0.5f, 1},
      {"right 3", 3, 0, 0, AL_NONE, 128, 1, 1},
      {"left 3", -3, 0, 0, AL_NONE, 384, 1, 1},
      {"behind 3", 0, 0, 3, AL_NONE, 256, 1, 1},
      {"ahead left", -2, 0, -2, AL_NONE, 448, 1, 1},
      {"above", 0, 5, 0, AL_NONE, 0, 1, 0},
      {"linear clamped at 6", 0, 0, -6, AL_LINEAR_DISTANCE_CLAMPED, 0, 0.5f, 1},
      {"linear clamped at 20", 0, 0, -20, AL_LINEAR_DISTANCE_CLAMPED, 0, 0.0f, 1},
      {"exponent at 4", 0, 0, -4, AL_EXPONENT_DISTANCE, 0, 1.0f / 16, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new source for each case, so that a rolloff factor or gains from an earlier row cannot
    // carry over.
    ALuint s = NewSource();
    ALsource* src = Src(s);
    alDistanceModel(c.model);
    alSource3f(s, AL_POSITION, c.x, c.y, c.z);
    // With the reference at 1 this makes the linear models fall over a span of 10. The other
    // models in the table do not depend on it.
    alSourcef(s, AL_MAX_DISTANCE, 11.0f);
    if (c.model == AL_EXPONENT_DISTANCE) alSourcef(s, AL_ROLLOFF_FACTOR, 2.0f);
    ALu_CalcMonoSourceParams(src, context, device);
    // The share without a direction goes equally to both channels. Straight above, e is 0, so both
    // get 0.7071 and the row given in the table has no effect; with e = 1 this term vanishes and
    // the panning row alone counts.
    const float m = kHalfRoot2 * (1 - c.e);
    EXPECT_NEAR(src->channelGains[0], (device->panningTable[c.step][0] * c.e + m) * c.a, 1e-6);
    EXPECT_NEAR(src->channelGains[1], (device->panningTable[c.step][1] * c.e + m) * c.a, 1e-6);
    EXPECT_FLOAT_EQ(src->mixPitch, 1.0f);
  }
}

// The final gain of a source-relative source straight ahead (both channels carry g / sqrt 2).
TEST_F(SourceParams, GainThroughModelsConeAndLimits) {
  // The setup is a plain function pointer, so the lambdas in the table must not capture anything.
  struct Case {
    const char* what;
    ALenum model;
    float distance;
    void (*setup)(ALuint);
    float gain;
  };
  auto none = [](ALuint) {};
  const Case cases[] = {
      {"origin, clamped inverse", AL_INVERSE_DISTANCE_CLAMPED, 0, none, 1},
      {"inverse, reference 0", AL_INVERSE_DISTANCE, 7,
       [](ALuint s) { alSourcef(s, AL_REFERENCE_DISTANCE, 0); }, 1},
      {"linear clamped inside reference", AL_LINEAR_DISTANCE_CLAMPED, 0.5f,
       [](ALuint s) { alSourcef(s, AL_MAX_DISTANCE, 11); }, 1},
      {"linear unclamped 1.05 limited to max gain", AL_LINEAR_DISTANCE, 0.5f,
       [](ALuint s) { alSourcef(s, AL_MAX_DISTANCE, 11); }, 1},
      {"linear unclamped below max gain", AL_LINEAR_DISTANCE, 0.5f,
       [](ALuint s) {
         alSourcef(s, AL_MAX_DISTANCE, 11);
         // The model gives 1 - (0.5 - 1) / 10 = 1.05 for a source nearer than the reference. Times
         // 0.5 that is 0.525, below the maximum gain, so the factor above 1 shows; at gain 1 the
         // limit hides it.
         alSourcef(s, AL_GAIN, 0.5f);
       },
       0.525f},
      {"clamped with reference past max", AL_EXPONENT_DISTANCE_CLAMPED, 30,
       [](ALuint s) {
         // With the reference beyond the maximum there is no valid range to clamp to, and the
         // distance of 30 must not attenuate at all.
         alSourcef(s, AL_REFERENCE_DISTANCE, 10);
         alSourcef(s, AL_MAX_DISTANCE, 5);
       },
       1},
      {"none", AL_NONE, 1000, none, 1},
      {"limits crossed", AL_NONE, 1,
       [](ALuint s) {
         // When the limits cross, the minimum wins: a gain of 1 is first held down to 0.5 and then
         // raised to 0.8.
         alSourcef(s, AL_MIN_GAIN, 0.8f);
         alSourcef(s, AL_MAX_GAIN, 0.5f);
       },
       0.8f},
      {"cone facing the listener", AL_NONE, 5,
       [](ALuint s) {
         alSourcef(s, AL_CONE_INNER_ANGLE, 30);
         alSourcef(s, AL_CONE_OUTER_ANGLE, 90);
         // The source lies on the negative z axis, so +z points straight at the listener: angle 0,
         // inside the inner cone, full gain.
         alSource3f(s, AL_DIRECTION, 0, 0, 1);
       },
       1},
      {"cone turned 60 degrees", AL_NONE, 5,
       [](ALuint s) {
         alSourcef(s, AL_CONE_INNER_ANGLE, 30);
         alSourcef(s, AL_CONE_OUTER_ANGLE, 90);
         // Cone angles are measured from the axis and not across the whole cone: 60 degrees lies
         // halfway between 30 and 90, so the gain is halfway between 1 and the outer gain of 0.
         // Taken as full widths, 90 would end at 45 degrees and give 0.
         alSource3f(s, AL_DIRECTION, std::sin(1.0471976f), 0, std::cos(1.0471976f));
       },
       0.5f},
      {"cone turned away", AL_NONE, 5,
       [](ALuint s) {
         alSourcef(s, AL_CONE_INNER_ANGLE, 30);
         alSourcef(s, AL_CONE_OUTER_ANGLE, 90);
         // About 101 degrees off the line to the listener (cosine -0.196), past the outer angle of
         // 90, so the outer gain of 0 applies.
         alSource3f(s, AL_DIRECTION, 1, 0, -0.2f);
       },
       0},
      {"zero direction is 90 degrees", AL_NONE, 5,
       [](ALuint s) {
         // No direction is set. Its dot product with the line to the listener is 0, which counts
         // as 90 degrees; that is beyond the outer angle of 60, so the outer gain is used.
         alSourcef(s, AL_CONE_INNER_ANGLE, 30);
         alSourcef(s, AL_CONE_OUTER_ANGLE, 60);
         alSourcef(s, AL_CONE_OUTER_GAIN, 0.25f);
       },
       0.25f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ALuint s = NewSource();
    alDistanceModel(c.model);
    // A relative position is taken from the listener itself, so -z is straight ahead and the
    // panning row is 0 in each case.
    alSourcei(s, AL_SOURCE_RELATIVE, 1);
    alSource3f(s, AL_POSITION, 0, 0, -c.distance);
    c.setup(s);
    ALu_CalcMonoSourceParams(Src(s), context, device);
    EXPECT_NEAR(Src(s)->channelGains[0], kHalfRoot2 * c.gain, 1e-5);
    EXPECT_NEAR(Src(s)->channelGains[1], kHalfRoot2 * c.gain, 1e-5);
  }
}

TEST_F(SourceParams, DopplerShift) {
  struct Case {
    float speed;   // towards the listener
    float factor;  // the source's Doppler factor
    float pitch;
  };
  // Pitch is c / (c - v) with c = 343.3: at 34.33 that is about 1.111. At 1000 the source would
  // outrun its sound and the divisor turn negative; it is held at 1 instead, which gives 343.3. A
  // Doppler factor of 0 switches the shift off at whatever speed.
  const Case cases[] = {{34.33f, 1, 343.3f / (343.3f - 34.33f)}, {1000, 1, 343.3f}, {1000, 0, 1}, {0, 1, 1}};
  for (const Case& c : cases) {
    ALuint s = NewSource();
    alSourcei(s, AL_SOURCE_RELATIVE, 1);
    alSource3f(s, AL_POSITION, 0, 0, -10);
    alSource3f(s, AL_VELOCITY, 0, 0, c.speed);
    alSourcef(s, AL_DOPPLER_FACTOR, c.factor);
    ALu_CalcMonoSourceParams(Src(s), context, device);
    // The tolerance scales with the expected pitch, as the values run from 1 to 343.3.
    EXPECT_NEAR(Src(s)->mixPitch, c.pitch, c.pitch * 1e-5) << c.speed << " " << c.factor;
  }
}

TEST_F(SourceParams, MultiChannelSourcesPanByPositionOnly) {
  ALuint s = NewSource();
  // Hard right at distance 5. Under the default inverse model a mono source would be cut to 1/5
  // here and read 0.1 instead of 0.5.
  alSource3f(s, AL_POSITION, 5, 0, 0);
  alSourcef(s, AL_GAIN, 0.5f);
  ALu_CalcMultiSourceParams(Src(s), context, device);  // no attenuation however far
  EXPECT_NEAR(Src(s)->channelGains[0], 0.0f, 1e-7);
  EXPECT_NEAR(Src(s)->channelGains[1], 0.5f, 1e-7);
  // At the listener's own position there is no direction to pan by; the result is that of straight
  // ahead, 0.5 * 0.7071 on both channels.
  alSource3f(s, AL_POSITION, 0, 0, 0);
  ALu_CalcMultiSourceParams(Src(s), context, device);
  EXPECT_NEAR(Src(s)->channelGains[0], 0.5f * kHalfRoot2, 1e-7);
  EXPECT_NEAR(Src(s)->channelGains[1], 0.5f * kHalfRoot2, 1e-7);
}

// --- mix routines ----------------------------------------------------------------------------------

using MixRoutines = ALTest;

TEST_F(MixRoutines, ReadScaleAndMapOneFrame) {
  struct Case {
    const char* what;
    int outChannels;
    ALenum format;
    std::vector<uint8_t> frame;   // one source frame
    std::vector<float> expected;  // the output frame, gains g_i = i + 1
  };
  // Packs the samples as raw bytes, as a buffer holds them; r is ignored for mono.
  auto i16 = [](int16_t l, int16_t r, bool stereo) {
    std::vector<uint8_t> b(stereo ? 4 : 2);
    std::memcpy(b.data(), &l, 2);
    if (stereo) std::memcpy(b.data() + 2, &r, 2);
    return b;
  };
  // The result has room for both samples even for the mono case, where the test body cuts the
  // frame down to 4 bytes.
  auto f32 = [](float l, float r) {
    std::vector<uint8_t> b(8);
    std::memcpy(b.data(), &l, 4);
    std::memcpy(b.data() + 4, &r, 4);
    return b;
  };
  // 8-bit samples are unsigned around 128, so 255 gives 127/128. Stereo to one adds left and right
  // unscaled. Stereo to four sends left to channels 0 and 2, right to 1 and 3. From six channels
  // on, 2 and 3 carry the mean: for 1 and 0.5 that is 0.75, times gains 3 and 4 gives 2.25 and 3.
  // Left then goes to 4 and 6, right to 5 and 7.
  const Case cases[] = {
      {"8-bit 128 is silence", 2, AL_FORMAT_MONO8, {128}, {0, 0}},
      {"8-bit 0 is -1", 2, AL_FORMAT_MONO8, {0}, {-1, -2}},
      {"8-bit 255", 1, AL_FORMAT_MONO8, {255}, {0.9921875f}},
      {"16-bit -32768 is -1", 2, AL_FORMAT_MONO16, i16(-32768, 0, false), {-1, -2}},
      {"16-bit 32767", 1, AL_FORMAT_MONO16, i16(32767, 0, false), {0.999969482421875f}},
      {"mono to four", 4, AL_FORMAT_MONO16, i16(16384, 0, false), {0.5f, 1, 1.5f, 2}},
      {"stereo to one sums", 1, AL_FORMAT_STEREO16, i16(32767, 32767, true), {2 * 0.999969482421875f}},
      {"stereo 8-bit to two", 2, AL_FORMAT_STEREO8, {192, 64}, {0.5f, -1}},
      {"stereo float to four", 4, AL_FORMAT_STEREO_FLOAT32, f32(0.25f, -0.5f), {0.25f, -1, 0.75f, -2}},
      {"stereo to six", 6, AL_FORMAT_STEREO_FLOAT32, f32(1, 0.5f), {1, 1, 2.25f, 3, 5, 3}},
      {"stereo to eight", 8, AL_FORMAT_STEREO_FLOAT32, f32(1, 0.5f), {1, 1, 2.25f, 3, 5, 3, 7, 4}},
      {"mono float to eight", 8, AL_FORMAT_MONO_FLOAT32, f32(0.5f, 0), {0.5f, 1, 1.5f, 2, 2.5f, 3, 3.5f, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int bytes = ALu_FormatBytes(c.format), chans = ALu_FormatChannels(c.format);
    std::vector<uint8_t> data(c.frame.begin(), c.frame.begin() + bytes * chans);
    ALuint b = NewBuffer(c.format, data.data(), static_cast<ALsizei>(data.size()), 48000);
    ALuint s = NewSource();
    ALsource* src = Src(s);
    // The source is never played and no parameter calculation runs, so the test fills in what the
    // routine reads: buffer, pitch and gains. Different gains per channel show up a swapped
    // output.
    src->currentBuffer = Buf(b);
    src->mixPitch = 1;
    for (int i = 0; i < 9; ++i) src->channelGains[i] = static_cast<float>(i + 1);
    // A routine is chosen by output channels, bytes per source sample and source channels; a
    // combination without one gives null, which callers have to handle.
    ALu_MixFn fn = ALu_FindMixRoutine(c.outChannels, bytes, chans);
    ASSERT_NE(fn, nullptr);
    std::vector<float> out(c.outChannels * 2, 0.0f);
    fn(out.data(), 2, Buf(b), src, device);  // the one-frame buffer ends after the first frame
    for (int i = 0; i < c.outChannels; ++i) {
      EXPECT_FLOAT_EQ(out[i], c.expected[i]) << "channel " << i;
      EXPECT_EQ(out[c.outChannels + i], 0.0f);
    }
  }
  EXPECT_EQ(ALu_FindMixRoutine(3, 2, 1), nullptr);
  EXPECT_EQ(ALu_FindMixRoutine(2, 8, 1), nullptr);
}

// --- the mixer -------------------------------------------------------------------------------------

class Mixer : public ALTest {
 protected:
  // A float output device, so the mix values are seen unconverted.
  void FloatOutput() { device->format = AL_FORMAT_STEREO_FLOAT32; }
  // Runs one pass as the mixer expects it: mix first, from the positions as they are, then move
  // the sources on by the same number of frames. The fill of -99 tells output that was written as
  // silence from output never touched. The device must be set to float stereo first.
  std::vector<float> MixFloat(int frames) {
    std::vector<float> out(2 * frames, -99.0f);
    ALu_MixData(device, out.data(), frames);
    ALu_AdvanceSources(device, frames);
    return out;
  }
  ALuint PlayMono16(const std::vector<int16_t>& samples, int rate, bool loop = false) {
    // The size is in bytes, two for each sample.
    ALuint b = NewBuffer(AL_FORMAT_MONO16, samples.data(), static_cast<ALsizei>(samples.size() * 2), rate);
    ALuint s = NewSource();
    alSourcei(s, AL_BUFFER, static_cast<ALint>(b));
    alSourcei(s, AL_LOOPING, loop ? 1 : 0);
    alSourcePlay(s);
    return s;
  }
  // Values start at 1 and stay within 1 to 30000: they fit 16 bits, and a sample is never 0, so it
  // cannot be mistaken for silence.
  static std::vector<int16_t> Ramp(int n, int mul = 30) {
    std::vector<int16_t> v(n);
    for (int i = 0; i < n; ++i) v[i] = static_cast<int16_t>((i * mul) % 30000 + 1);
    return v;
  }
};

TEST_F(Mixer, MonoBufferAtTheOriginPlaysToItsEndAndStops) {
  FloatOutput();
  const auto samples = Ramp(1000);
  // The device runs at 48000 too, so output frame k is sample k.
  ALuint s = PlayMono16(samples, 48000);
  const auto out = MixFloat(1600);
  for (int k : {0, 1, 500, 999}) {
    const float v = samples[k] / 32768.0f * kHalfRoot2;
    EXPECT_FLOAT_EQ(out[2 * k], v) << k;
    EXPECT_FLOAT_EQ(out[2 * k + 1], v) << k;
  }
  for (int k : {1000, 1599}) EXPECT_EQ(out[2 * k], 0.0f) << k;
  // The buffer ended inside the block: the source stops and its position goes back to 0.
  EXPECT_EQ(Src(s)->state, AL_STOPPED);
  EXPECT_EQ(Src(s)->samplePosition, 0u);
  EXPECT_NE(Src(s)->currentBuffer, nullptr);  // kept for a replay
}

TEST_F(Mixer, StepOfAHalfRateBuffer) {
  FloatOutput();
  const auto samples = Ramp(4000, 7);
  ALuint s = PlayMono16(samples, 22050);
  // Steps are fixed point with 14 fraction bits: 22050 / 48000 * 16384 = 7526.4, cut to 7526.
  EXPECT_EQ(ALu_SourceStep(Buf(1), device, 1.0f), 7526u);
  const auto out = MixFloat(1600);
  for (int k : {0, 1, 2, 3, 100, 1599}) {
    // The whole part of the position picks the sample, without interpolation: frames 0, 1 and 2
    // read sample 0, and frame 3 reads sample 1 (22578 >> 14).
    const int idx = (k * 7526) >> 14;
    EXPECT_FLOAT_EQ(out[2 * k], samples[idx] / 32768.0f * kHalfRoot2) << k;
  }
  // 7526 * 1600 = 12041600, which is 734 whole frames and a fraction of 15744. Both parts are
  // kept, so the next block goes on without a jump.
  EXPECT_EQ(Src(s)->samplePosition, static_cast<uint32_t>((7526ull * 1600) >> 14));
  EXPECT_EQ(Src(s)->positionFraction, static_cast<uint32_t>((7526ull * 1600) & 16383));
  EXPECT_EQ(Src(s)->state, AL_PLAYING);
}

TEST_F(Mixer, SteppingTable) {
  FloatOutput();
  struct Case {
    const char* what;
    int frames;
    int block;
    int rate;
    bool loop;
    uint32_t start;
    int (*sourceFrame)(int k);  // source frame read by output frame k
    uint32_t endPosition;
    ALint endState;
  };
  // A sourceFrame of -1 stands for silence. At double speed 2000 frames last 1000 output frames,
  // and the source stops. Looping positions wrap by the remainder: a start of 250 in 100 frames
  // reads from 50, and 1000 frames later it is at 50 again.
  const Case cases[] = {
      {"half speed", 2000, 1600, 24000, false, 0, [](int k) { return k / 2; }, 800, AL_PLAYING},
      {"double speed", 2000, 1600, 96000, false, 0, [](int k) { return k < 1000 ? 2 * k : -1; }, 0,
       AL_STOPPED},
      {"looping 100 frames wraps ten times", 100, 1000, 48000, true, 0, [](int k) { return k % 100; }, 0,
       AL_PLAYING},
      {"looping from 37", 100, 1000, 48000, true, 37, [](int k) { return (37 + k) % 100; }, 37, AL_PLAYING},
      {"looping one frame at double speed", 1, 1000, 96000, true, 0, [](int) { return 0; }, 0, AL_PLAYING},
      {"looping, set past the end", 100, 1000, 48000, true, 250, [](int k) { return (50 + k) % 100; }, 50,
       AL_PLAYING},
      {"set past the end, no loop", 100, 1000, 48000, false, 250, [](int) { return -1; }, 0, AL_STOPPED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto samples = Ramp(c.frames, 101);
    ALuint s = PlayMono16(samples, c.rate, c.loop);
    // Set after the play call, which would start the source from 0 again. Writing the field
    // directly also allows positions past the end.
    Src(s)->samplePosition = c.start;
    const auto out = MixFloat(c.block);
    for (int k : {0, 1, 31, 63, 99, 999, 1001, 1599}) {
      // Blocks of 1000 frames have no frame 1001 or 1599.
      if (2 * k >= static_cast<int>(out.size())) continue;
      const int idx = c.sourceFrame(k);
      const float expected = (idx >= 0 && idx < c.frames) ? samples[idx] / 32768.0f * kHalfRoot2 : 0.0f;
      EXPECT_FLOAT_EQ(out[2 * k], expected) << "frame " << k;
    }
    EXPECT_EQ(Src(s)->samplePosition, c.endPosition);
    EXPECT_EQ(Src(s)->state, c.endState);
    // Looping sources would go on sounding in the next case, and a buffer can be detached only
    // once its source no longer plays.
    alSourceStop(s);
    alSourcei(s, AL_BUFFER, 0);
  }
}

TEST_F(Mixer, ThreeQueuedBuffersFinishInOneBlock) {
  FloatOutput();
  const auto a = Ramp(100, 3), b = Ramp(200, 5), c = Ramp(300, 7);
  ALuint names[3] = {NewBuffer(AL_FORMAT_MONO16, a.data(), 200, 48000),
                     NewBuffer(AL_FORMAT_MONO16, b.data(), 400, 48000),
                     NewBuffer(AL_FORMAT_MONO16, c.data(), 600, 48000)};
  ALuint s = NewSource();
  alSourceQueueBuffers(s, 3, names);
  alSourcePlay(s);
  const auto out = MixFloat(1600);
  EXPECT_FLOAT_EQ(out[2 * 99], a[99] / 32768.0f * kHalfRoot2);
  // The second buffer starts in the very next output frame, with no gap at the join.
  EXPECT_FLOAT_EQ(out[2 * 100], b[0] / 32768.0f * kHalfRoot2);
  EXPECT_FLOAT_EQ(out[2 * 599], c[299] / 32768.0f * kHalfRoot2);
  EXPECT_EQ(out[2 * 600], 0.0f);
  EXPECT_EQ(Src(s)->buffersProcessed, 3);
  EXPECT_EQ(Src(s)->state, AL_STOPPED);
  // Unlike a source with a single attached buffer, a finished queue leaves no current buffer.
  EXPECT_EQ(Src(s)->currentBuffer, nullptr);
  EXPECT_EQ(Src(s)->samplePosition, 0u);
}

// A queued buffer of another format than the one the routine reads holds frames of another size:
// the routine stops at it instead of reading its bytes as frames of the first format.
TEST_F(Mixer, QueuedBufferOfAnotherFormatEndsTheRoutine) {
  FloatOutput();
  const float first[4] = {0.25f, -0.25f, 0.5f, -0.5f};  // two stereo float frames
  // 200 is (200 - 128) / 128 = 0.5625 as a sample, so anything mixed from this buffer would be
  // heard in the frames checked below.
  std::vector<uint8_t> second(64, 200);                 // 64 frames of 8-bit mono
  ALuint names[2] = {NewBuffer(AL_FORMAT_STEREO_FLOAT32, first, sizeof first, 48000),
                     NewBuffer(AL_FORMAT_MONO8, second.data(), 64, 48000)};
  ALuint s = NewSource();
  alSourceQueueBuffers(s, 2, names);
  alSourcePlay(s);
  const auto out = MixFloat(16);
  EXPECT_NE(out[0], 0.0f);
  EXPECT_NE(out[2], 0.0f);
  for (int k = 2; k < 16; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(out[2 * k], 0.0f);
    EXPECT_EQ(out[2 * k + 1], 0.0f);
  }
}

TEST_F(Mixer, NewSourceStartsInsideTheBlock) {
  FloatOutput();
  const auto samples = Ramp(4000, 11);
  struct Case {
    int64_t playAfterLastMix;  // microseconds
    int firstFrame;            // first output frame the source reaches
  };
  // The start is the time since the last mix turned into frames: 10000 microseconds at 44100 a
  // second make 441. A play before the last mix starts at frame 0, and so does one a full second
  // later, whose 44100 frames lie beyond the block.
  const Case cases[] = {{10000, 441}, {0, 0}, {-5000, 0}, {1000000, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.playAfterLastMix);
    ALu_LastMixTime.store(1000000);
    // Has to come before the play call, which copies the tick time into the source.
    Audio_TickTime.store(1000000 + c.playAfterLastMix);
    ALuint s = PlayMono16(samples, 44100);
    std::vector<float> out(3200);
    ALu_MixData(device, out.data(), 1600);
    if (c.firstFrame > 0) {
      EXPECT_EQ(out[2 * (c.firstFrame - 1)], 0.0f);
    }
    EXPECT_FLOAT_EQ(out[2 * c.firstFrame], samples[0] / 32768.0f * kHalfRoot2);
    // A late start leaves the number of frames the source really took part in, 1600 - 441 = 1159;
    // 0 stands for a whole block. It is read here, between mixing and advancing, because the
    // advance goes by it.
    EXPECT_EQ(Src(s)->passFrames, c.firstFrame ? 1600 - c.firstFrame : 0);
    ALu_AdvanceSources(device, 1600);
    const uint64_t n = 1600 - c.firstFrame;
    // The step is 44100 / 48000 * 16384, cut to 15052; over 1159 frames it comes to position 1064.
    EXPECT_EQ(Src(s)->samplePosition, static_cast<uint32_t>((ALu_SourceStep(Buf(1), device, 1) * n) >> 14));
    alSourceStop(s);
  }
}

// A source that started inside a block and is then kept out of the passes by its listener mask
// moves on by whole blocks, as one that is heard does.
TEST_F(Mixer, ASourceMaskedOutAfterStartingInsideABlockMovesOnByWholeBlocks) {
  FloatOutput();
  const auto samples = Ramp(40000, 11);
  ALu_LastMixTime.store(1000000);
  Audio_TickTime.store(1000000 + 10000);
  ALuint s = PlayMono16(samples, 44100);
  MixFloat(1600);
  EXPECT_EQ(Src(s)->passFrames, 1600 - 441);
  // Mask 2 shares no bit with the device, so from here on the source is advanced but not mixed.
  alSourceSetListenerMask(s, 2);
  MixFloat(1600);
  MixFloat(1600);
  const uint64_t step = ALu_SourceStep(Buf(1), device, 1);
  // A partial count left over from the first block would add 1159 in each pass, 3477 in all,
  // instead of 1159 + 3200 = 4359. With a step of 15052 the right total ends at position 4004.
  EXPECT_EQ(Src(s)->samplePosition, static_cast<uint32_t>((step * (1159 + 1600 + 1600)) >> 14));
  EXPECT_EQ(Src(s)->state, AL_PLAYING);
}

TEST_F(Mixer, SixteenBitConversionClampsAndTruncates) {
  // A float source panned hard right (gain exactly 1 on channel 1).
  struct Case {
    float value;
    int16_t expected;
  };
  // The scale is 32768, so 1.0 would be 32768 and is clamped to 32767. -1/65536 becomes -0.5,
  // which is cut towards zero to 0 and not rounded down to -1.
  const Case cases[] = {{1.0f, 32767},      {-1.0f, -32768}, {1.5f, 32767},
                        {-1.0f / 65536, 0}, {0.5f, 16384},   {-3.0f, -32768}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    std::vector<float> samples(16, c.value);
    ALuint b = NewBuffer(AL_FORMAT_MONO_FLOAT32, samples.data(), 64, 48000);
    ALuint s = NewSource();
    // Without a distance model the position of 3 to the right pans the source but does not weaken
    // it.
    alDistanceModel(AL_NONE);
    alSource3f(s, AL_POSITION, 3, 0, 0);
    alSourcei(s, AL_BUFFER, static_cast<ALint>(b));
    alSourcePlay(s);
    int16_t out[8] = {};
    ALu_MixData(device, out, 4);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], c.expected);
    alSourceStop(s);
  }
}

TEST_F(Mixer, FloatOutputIsNotClamped) {
  FloatOutput();
  std::vector<float> samples(16, 0.75f);
  ALuint b = NewBuffer(AL_FORMAT_MONO_FLOAT32, samples.data(), 64, 48000);
  alDistanceModel(AL_NONE);
  for (int i = 0; i < 2; ++i) {
    ALuint s = NewSource();
    alSource3f(s, AL_POSITION, 3, 0, 0);
    alSourcei(s, AL_BUFFER, static_cast<ALint>(b));
    alSourcePlay(s);
  }
  const auto out = MixFloat(4);
  // The two sources add up to 0.75 + 0.75 = 1.5, which a float device gets as it is.
  EXPECT_FLOAT_EQ(out[1], 1.5f);
}

// Sources that are not heard still move on, or do not, as their state says.
TEST_F(Mixer, SilentSourcesAndTheirProgress) {
  FloatOutput();
  const auto samples = Ramp(1000);
  struct Case {
    const char* what;
    void (*setup)(ALuint source, ALCdevice* device);
    ALint endState;
    uint32_t endPosition;
    const char* said;
  };
  const Case cases[] = {
      {"paused", [](ALuint s, ALCdevice*) { alSourcePause(s); }, AL_PAUSED, 0, ""},
      {"mask misses the device", [](ALuint s, ALCdevice*) { alSourceSetListenerMask(s, 2); }, AL_STOPPED, 0,
       ""},
      {"no routines for seven channels", [](ALuint, ALCdevice* d) { d->format = AL_FORMAT_61CHN16; },
       AL_STOPPED, 0, "No mixing functions for 7 destination channels\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The seven-channel case changes the device format, so it is set again for each case.
    device->format = AL_FORMAT_STEREO_FLOAT32;
    ALuint s = PlayMono16(samples, 48000);
    c.setup(s, device);
    // Sized for seven channels, the widest format a case selects.
    std::vector<float> out(7 * 1600, -99.0f);
    TErrStreamConsole said;
    tagIConsole* old = ReleaseConsole;
    // The console is swapped just for the mix call and put back before the checks, as the
    // replacement is a local that ends with this case.
    ReleaseConsole = &said;
    ALu_MixData(device, out.data(), 1600);
    ReleaseConsole = old;
    EXPECT_STREQ(said.Text() ? said.Text() : "", c.said);
    // Apart from the paused one, these sources advance although nothing of them was mixed: 1000
    // frames end within a block of 1600, so they stop at position 0.
    ALu_AdvanceSources(device, 1600);
    if (device->format == AL_FORMAT_61CHN16) {
      EXPECT_EQ(out[0], -99.0f);  // nothing written
    } else {
      // With a stereo device the block is cleared even if nothing is heard, so the -99 must be
      // gone.
      for (int k : {0, 10, 999}) EXPECT_EQ(out[2 * k], 0.0f);
    }
    EXPECT_EQ(Src(s)->state, c.endState);
    EXPECT_EQ(Src(s)->samplePosition, c.endPosition);
    alSourceStop(s);
  }
}

TEST_F(Mixer, DoubleSamplesAreSilentAndRunToTheirEnd) {
  FloatOutput();
  std::vector<double> samples(200, 0.5);
  // 1600 bytes at 16 bytes for a stereo frame are 100 frames: 64 pass in the first block, and the
  // other 36 run out in the second.
  ALuint b = NewBuffer(AL_FORMAT_STEREO_DOUBLE_EXT, samples.data(), 1600, 48000);
  ALuint s = NewSource();
  alSourcei(s, AL_BUFFER, static_cast<ALint>(b));
  alSourcePlay(s);
  TErrStreamConsole said;
  tagIConsole* old = ReleaseConsole;
  ReleaseConsole = &said;
  const auto first = MixFloat(64);
  EXPECT_EQ(first[0], 0.0f);
  EXPECT_EQ(Src(s)->samplePosition, 64u);
  MixFloat(64);
  ReleaseConsole = old;
  EXPECT_EQ(Src(s)->state, AL_STOPPED);
  // Said in every pass while the source plays.
  EXPECT_STREQ(said.Text(), "no mixing function for 8 source bytes\nno mixing function for 8 source bytes\n");
}

// A buffer that never received data holds no loop: the pass neither reads it nor spins on it, and
// it is no format without a mix routine either, so nothing is said about it.
TEST_F(Mixer, EmptyBuffersAreSilence) {
  FloatOutput();
  ALuint empty;
  alGenBuffers(1, &empty);
  ALuint s = NewSource();
  alSourcei(s, AL_BUFFER, static_cast<ALint>(empty));
  // Looping is set on purpose: with a length of 0 there is nothing to wrap a position by, so the
  // source has to stop in spite of it.
  alSourcei(s, AL_LOOPING, 1);
  alSourcePlay(s);
  TErrStreamConsole said;
  tagIConsole* old = ReleaseConsole;
  ReleaseConsole = &said;
  auto out = MixFloat(64);
  ReleaseConsole = old;
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(Src(s)->state, AL_STOPPED);
  EXPECT_STREQ(said.Text(), "");

  // In a queue it is passed over.
  const auto samples = Ramp(10);
  ALuint full = NewBuffer(AL_FORMAT_MONO16, samples.data(), 20, 48000);
  ALuint q = NewSource();
  ALuint queue[2] = {empty, full};
  alSourceQueueBuffers(q, 2, queue);
  alSourcePlay(q);
  out = MixFloat(64);
  EXPECT_FLOAT_EQ(out[0], samples[0] / 32768.0f * kHalfRoot2);
  // The empty buffer counts as processed like the full one, so both can be taken off the queue.
  EXPECT_EQ(Src(q)->buffersProcessed, 2);
  EXPECT_EQ(Src(q)->state, AL_STOPPED);
}

// A very high pitch over a tiny looping buffer: positions are summed in 64 bits and wrapped at once.
TEST_F(Mixer, HighPitchOnATinyLoopStaysInsideTheBuffer) {
  FloatOutput();
  const auto samples = Ramp(3);
  ALuint s = PlayMono16(samples, 48000, true);
  alSourcef(s, AL_PITCH, 1.0e9f);
  for (int i = 0; i < 3; ++i) MixFloat(1600);
  EXPECT_LT(Src(s)->samplePosition, 3u);
  // The fraction has 14 bits, so it stays below 16384; anything above belongs in the whole
  // position.
  EXPECT_LT(Src(s)->positionFraction, 16384u);
  EXPECT_EQ(Src(s)->state, AL_PLAYING);
  // The step is held at 2^30, as the wanted 1e9 * 16384 does not fit 32 bits. Three blocks make
  // 2^30 * 4800 >> 14 = 314572800 frames, which is 0 modulo 3. Wrapping after each block gives the
  // same remainder as wrapping once.
  const uint64_t expected = (1073741824ull * 1600 * 3) >> 14;
  EXPECT_EQ(Src(s)->samplePosition, expected % 3);
}

// Positions are not checked by alSource3f: a non-finite one must give silence, not an undefined
// conversion in the panning or the 16-bit output.
TEST_F(Mixer, NonFinitePositionsAreSilence) {
  const float values[] = {std::nanf(""), INFINITY, -INFINITY};
  for (float v : values) {
    SCOPED_TRACE(v);
    std::vector<float> samples(16, 0.5f);
    ALuint b = NewBuffer(AL_FORMAT_MONO_FLOAT32, samples.data(), 64, 48000);
    ALuint s = NewSource();
    alSource3f(s, AL_POSITION, v, 0, v);
    alSourcei(s, AL_BUFFER, static_cast<ALint>(b));
    alSourcePlay(s);
    // Filled with 1 so that a pass that skipped the output would not pass for silence.
    int16_t out[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    ALu_MixData(device, out, 4);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
    alSourceStop(s);
  }
}

TEST_F(Mixer, NoContextLeavesTheOutputAlone) {
  alcMakeContextCurrent(nullptr);
  int16_t out[4] = {7, 7, 7, 7};
  ALu_MixData(device, out, 2);
  ALu_AdvanceSources(device, 2);
  // Without a current context the output is not even cleared.
  EXPECT_EQ(out[0], 7);
  alcMakeContextCurrent(context);
}
