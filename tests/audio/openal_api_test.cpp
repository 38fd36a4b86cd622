// The AL entry points: accept and reject rules, error words, names, states, buffers and queues.
#include <cmath>
#include <cstring>

#include "tests/audio/al_fixture.h"

using OpenALApi = ALTest;

TEST_F(OpenALApi, SourcefAcceptsAndRejectsByRange) {
  struct Case {
    ALenum param;
    float value;
    ALenum error;  // AL_NO_ERROR when accepted
    float stored;  // read back with alGetSourcef (param must be readable)
    ALenum readParam;
  };
  const float nan = std::nanf("");
  // Pitches from 0 up to 0.001 are raised to 0.001, while negative ones are refused. Gain has no
  // upper limit, but minimum gain, maximum gain and Doppler factor belong in 0 to 1. In the
  // refused rows the stored value is the default of a new source, which shows that nothing was
  // written.
  const Case cases[] = {
      {AL_PITCH, 0.0f, AL_NO_ERROR, 0.001f, AL_PITCH},
      {AL_PITCH, 0.0005f, AL_NO_ERROR, 0.001f, AL_PITCH},
      {AL_PITCH, -0.5f, AL_INVALID_VALUE, 1.0f, AL_PITCH},
      {AL_PITCH, 3.0f, AL_NO_ERROR, 3.0f, AL_PITCH},
      {AL_GAIN, nan, AL_INVALID_VALUE, 1.0f, AL_GAIN},
      {AL_GAIN, 4.0f, AL_NO_ERROR, 4.0f, AL_GAIN},
      {AL_CONE_INNER_ANGLE, 360.0f, AL_NO_ERROR, 360.0f, AL_CONE_INNER_ANGLE},
      {AL_CONE_INNER_ANGLE, 360.5f, AL_INVALID_VALUE, 360.0f, AL_CONE_INNER_ANGLE},
      {AL_MIN_GAIN, 1.5f, AL_INVALID_VALUE, 0.0f, AL_MIN_GAIN},
      {AL_MAX_GAIN, 0.25f, AL_NO_ERROR, 0.25f, AL_MAX_GAIN},
      {AL_CONE_OUTER_GAIN, -0.1f, AL_INVALID_VALUE, 0.0f, AL_CONE_OUTER_GAIN},
      {AL_DOPPLER_FACTOR, 1.5f, AL_INVALID_VALUE, 1.0f, AL_DOPPLER_FACTOR},
      {AL_REFERENCE_DISTANCE, 0.0f, AL_NO_ERROR, 0.0f, AL_REFERENCE_DISTANCE},
      {AL_SOURCE_STATE, 1.0f, AL_INVALID_ENUM, 0.0f, 0},
      {AL_SEC_OFFSET, -1.0f, AL_INVALID_VALUE, 0.0f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "param 0x" << std::hex << c.param << " value " << c.value);
    ALuint s = NewSource();
    // An accepted call does not clear the last error, so it is reset before each case.
    context->lastError = AL_NO_ERROR;
    alSourcef(s, c.param, c.value);
    EXPECT_EQ(context->lastError, c.error);
    // Rows with a readParam of 0 have no value to read back and check the error alone.
    if (c.readParam) {
      float v = -7.0f;
      alGetSourcef(s, c.readParam, &v);
      EXPECT_FLOAT_EQ(v, c.stored);
    }
    EXPECT_EQ(alGetError(), AL_NO_ERROR);  // rejections never reach the device error word
  }
}

TEST_F(OpenALApi, SourceiAndGettersRecordTheirErrors) {
  ALuint s = NewSource();
  alSourcei(s, AL_LOOPING, 2);
  EXPECT_EQ(context->lastError, AL_INVALID_VALUE);
  alSourcei(s, AL_LOOPING, 1);
  ALint v = -1;
  alGetSourcei(s, AL_LOOPING, &v);
  EXPECT_EQ(v, 1);
  alSourcei(s, 0x9999, 1);
  EXPECT_EQ(context->lastError, AL_INVALID_ENUM);

  // Setters ignore unknown names and keep the last error; getters record AL_INVALID_NAME.
  context->lastError = AL_NO_ERROR;
  // Each of these calls also has a bad value or parameter, yet no error appears: the name is
  // looked up before anything else is tested.
  alSourcei(77, AL_LOOPING, 5);
  alSourcef(77, AL_GAIN, -1.0f);
  alSource3f(77, 0x9999, 0, 0, 0);
  EXPECT_EQ(context->lastError, AL_NO_ERROR);
  alGetSourcei(77, AL_LOOPING, &v);
  EXPECT_EQ(context->lastError, AL_INVALID_NAME);
  // A null result pointer is tested before the name.
  alGetSourcef(77, AL_GAIN, nullptr);
  EXPECT_EQ(context->lastError, AL_INVALID_VALUE);
  // A parameter the getter does not serve records AL_INVALID_ENUM and leaves the value alone.
  v = 42;
  alGetSourcei(s, AL_GAIN, &v);
  EXPECT_EQ(context->lastError, AL_INVALID_ENUM);
  EXPECT_EQ(v, 42);
  float f = 42.0f;
  // Same rule for the float getter: looping is an integer parameter, so the result stays as it
  // was.
  alGetSourcef(s, AL_LOOPING, &f);
  EXPECT_EQ(f, 42.0f);
  EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

TEST_F(OpenALApi, BufferAttachRefusedWhilePlayingAndDetachResets) {
  int16_t samples[8] = {};
  ALuint b = NewBuffer(AL_FORMAT_MONO16, samples, sizeof samples, 44100);
  ALuint s = NewSource();
  alSourcei(s, AL_BUFFER, static_cast<ALint>(b));
  ALint v = 0;
  alGetSourcei(s, AL_BUFFER, &v);
  EXPECT_EQ(v, 1);  // answers whether a buffer is set, not its name
  alSourcePlay(s);
  context->lastError = AL_NO_ERROR;
  // Detaching is refused while the source plays, because the mixer may still read the buffer.
  alSourcei(s, AL_BUFFER, 0);
  EXPECT_EQ(context->lastError, AL_INVALID_VALUE);
  EXPECT_EQ(Src(s)->currentBuffer, Buf(b));
  alSourcePause(s);
  alSourcei(s, AL_BUFFER, 0);
  EXPECT_EQ(context->lastError, AL_INVALID_VALUE);

  alSourceStop(s);
  // Set by hand so that the reset done by the detach can be seen; without data played, both would
  // be 0 anyway.
  Src(s)->samplePosition = 5;
  Src(s)->buffersProcessed = 2;
  context->lastError = AL_NO_ERROR;
  alSourcei(s, AL_BUFFER, 0);
  EXPECT_EQ(context->lastError, AL_NO_ERROR);
  EXPECT_EQ(Src(s)->currentBuffer, nullptr);
  EXPECT_EQ(Src(s)->samplePosition, 0u);
  EXPECT_EQ(Src(s)->buffersProcessed, 0);
}

TEST_F(OpenALApi, SourceNamesComeBackMostRecentlyDeletedFirst) {
  ALuint names[3] = {};
  alGenSources(2, names);
  EXPECT_EQ(names[0], 1u);
  EXPECT_EQ(names[1], 2u);
  // Gain and state are changed first, to show below that a reused name comes back with default
  // values. Source 2 is even deleted while it plays.
  alSourcef(1, AL_GAIN, 0.5f);
  alSourcePlay(2);
  alDeleteSources(1, &names[0]);
  alDeleteSources(1, &names[1]);
  // Deleted names form a stack: 1 went first and 2 last, so 2 is handed out before 1. The third
  // request finds the stack empty and takes the next new name, 3.
  alGenSources(3, names);
  EXPECT_EQ(names[0], 2u);
  EXPECT_EQ(names[1], 1u);
  EXPECT_EQ(names[2], 3u);
  for (ALuint n : names) {
    EXPECT_EQ(Src(n)->state, AL_INITIAL);
    EXPECT_EQ(Src(n)->gain, 1.0f);
  }
  // n below 1 writes nothing.
  ALuint untouched[1] = {99};
  alGenSources(0, untouched);
  alGenSources(-1, untouched);
  EXPECT_EQ(untouched[0], 99u);
  // Only new names move the counter: 1, 2 and 3 were handed out, and reuse did not count.
  EXPECT_EQ(context->nextSourceName, 4u);
}

TEST_F(OpenALApi, PlayPauseStopKeepOrResetThePosition) {
  // One second of silence, so that the offsets below lie inside the buffer and seconds convert by
  // 44100.
  std::vector<int16_t> samples(44100);
  ALuint b = NewBuffer(AL_FORMAT_MONO16, samples.data(), static_cast<ALsizei>(samples.size() * 2), 44100);
  ALuint s = NewSource();
  alSourcei(s, AL_BUFFER, static_cast<ALint>(b));
  struct Case {
    const char* what;
    void (*calls)(ALuint);
    uint32_t position;  // after the calls, from position 500
  };
  // What play does depends on the state it finds: a paused source resumes, a playing or stopped
  // one starts from 0. Stop itself leaves the position alone, which is why a pause after it can
  // still save the 500.
  const Case cases[] = {
      {"play on playing restarts", [](ALuint x) { alSourcePlay(x); }, 0},
      {"pause then play resumes",
       [](ALuint x) {
         alSourcePause(x);
         alSourcePlay(x);
       },
       500},
      {"stop, pause, play resumes",
       [](ALuint x) {
         alSourceStop(x);
         alSourcePause(x);
         alSourcePlay(x);
       },
       500},
      {"stop then play restarts",
       [](ALuint x) {
         alSourceStop(x);
         alSourcePlay(x);
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one source, still playing from the case before. This play takes it back to 0
    // before the offset is set.
    alSourcePlay(s);
    alSourcef(s, AL_SAMPLE_OFFSET, 500.0f);  // a playing source moves at once
    c.calls(s);
    EXPECT_EQ(Src(s)->state, AL_PLAYING);
    EXPECT_EQ(Src(s)->samplePosition, c.position);
  }
  // An offset given to a stopped source reads 0 until the next play, which starts there (once:
  // the play after it starts from 0 again); a new buffer drops it. One given to a paused source
  // is kept.
  alSourceStop(s);
  alSourcef(s, AL_SAMPLE_OFFSET, 500.0f);
  ALint off = -1;
  alGetSourcei(s, AL_SAMPLE_OFFSET, &off);
  EXPECT_EQ(off, 0);
  alSourcePlay(s);
  EXPECT_EQ(Src(s)->samplePosition, 500u);
  alSourceStop(s);
  alSourcePlay(s);
  EXPECT_EQ(Src(s)->samplePosition, 0u);
  alSourceStop(s);
  alSourcef(s, AL_SAMPLE_OFFSET, 500.0f);
  // Attaching the same buffer again is enough to drop the waiting offset.
  alSourcei(s, AL_BUFFER, static_cast<ALint>(b));
  alSourcePlay(s);
  EXPECT_EQ(Src(s)->samplePosition, 0u);
  alSourcePause(s);
  alSourcef(s, AL_SAMPLE_OFFSET, 500.0f);
  alSourcePlay(s);
  EXPECT_EQ(Src(s)->samplePosition, 500u);
  alSourcef(s, AL_SAMPLE_OFFSET, 22050.0f);
  float sec = 0;
  alGetSourcef(s, AL_SEC_OFFSET, &sec);
  // 22050 frames at 44100 a second are half a second; the way back below gives 0.25 * 44100 =
  // 11025.
  EXPECT_FLOAT_EQ(sec, 0.5f);
  alSourcef(s, AL_SEC_OFFSET, 0.25f);
  EXPECT_EQ(Src(s)->samplePosition, 11025u);
}

TEST_F(OpenALApi, PlayTakesTheTickTimeAndTheContextMask) {
  ALuint s = NewSource();
  Audio_TickTime.store(123456);
  alSetPlayListenerMask(6);
  // Play copies the tick time and the context's mask into the source. A mask meant for one source
  // therefore has to be set after its play call, as below.
  alSourcePlay(s);
  EXPECT_EQ(Src(s)->playTime, 123456u);
  EXPECT_EQ(Src(s)->listenerMask, 6u);
  alSourceSetListenerMask(s, 2);
  EXPECT_EQ(Src(s)->listenerMask, 2u);
}

TEST_F(OpenALApi, DistanceModelAndListener) {
  alDistanceModel(0xD000);
  EXPECT_EQ(context->lastError, AL_INVALID_VALUE);
  // The refused value leaves the default model in place.
  EXPECT_EQ(context->distanceModel, AL_INVERSE_DISTANCE_CLAMPED);
  alDistanceModel(AL_NONE);
  EXPECT_EQ(context->distanceModel, AL_NONE);
  alDistanceModel(AL_EXPONENT_DISTANCE_CLAMPED);
  EXPECT_EQ(context->distanceModel, AL_EXPONENT_DISTANCE_CLAMPED);

  context->lastError = AL_NO_ERROR;
  alListenerf(AL_GAIN, -1.0f);
  EXPECT_EQ(context->lastError, AL_INVALID_VALUE);
  alListenerf(AL_PITCH, 1.0f);
  EXPECT_EQ(context->lastError, AL_INVALID_ENUM);
  // The first three values are the forward vector, the last three the up vector. Their lengths of
  // 2 and 3 show that they are stored without being normalised.
  const float orientation[6] = {0, 0, 2, 0, 3, 0};
  alListenerfv(AL_ORIENTATION, orientation);
  EXPECT_EQ(context->listenerAt[2], 2.0f);
  EXPECT_EQ(context->listenerUp[1], 3.0f);
  const float gain[1] = {0.5f};
  alListenerfv(AL_GAIN, gain);
  EXPECT_EQ(context->listenerGain, 0.5f);
  alListener3f(AL_POSITION, 1, 2, 3);
  EXPECT_EQ(context->listenerPosition[2], 3.0f);
  EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

TEST_F(OpenALApi, BufferNamesDataAndQueries) {
  ALuint n[2];
  alGenBuffers(2, n);
  EXPECT_EQ(n[0], 1u);
  EXPECT_EQ(n[1], 2u);
  alGenBuffers(2, n);
  EXPECT_EQ(n[0], 3u);
  alDeleteBuffers(1, n);
  EXPECT_EQ(alIsBuffer(3), 0);
  EXPECT_EQ(alIsBuffer(0), 0);
  EXPECT_EQ(alIsBuffer(4), 1);
  ALuint fresh;
  alGenBuffers(1, &fresh);
  EXPECT_EQ(fresh, 5u);  // buffer names are never reused

  static uint8_t bytes[1002];
  alBufferData(1, AL_FORMAT_STEREO16, bytes, 1000, 22050);
  // 1000 bytes at 4 for each 16-bit stereo frame.
  EXPECT_EQ(Buf(1)->frames, 250u);
  // The buffer keeps the caller's pointer and makes no copy, so the samples must outlive it; here
  // the array is static.
  EXPECT_EQ(Buf(1)->data, bytes);

  struct Case {
    ALenum format;
    ALsizei size;
    ALenum error;
  };
  // 1002 bytes would be 250.5 stereo frames. The size of 0 goes with a format that is refused as
  // well, so the error word tells which test ran first.
  const Case rejected[] = {
      {AL_FORMAT_STEREO16, 1002, AL_INVALID_VALUE},  // not whole frames
      {AL_FORMAT_QUAD16, 1000, AL_INVALID_ENUM},     // not a buffer format
      {AL_FORMAT_QUAD16, 0, AL_INVALID_VALUE},       // size tested before format
      {0x1207, 1000, AL_INVALID_ENUM},
  };
  for (const Case& c : rejected) {
    context->lastError = AL_NO_ERROR;
    // Pointer and rate differ from the accepted call, so that a half-finished update would show.
    alBufferData(1, c.format, bytes + 2, c.size, 8000);
    EXPECT_EQ(context->lastError, c.error);
    EXPECT_EQ(Buf(1)->data, bytes);  // the old data stays
    EXPECT_EQ(Buf(1)->frames, 250u);
  }

  // Without samples there is nothing to point at.
  alBufferData(1, AL_FORMAT_STEREO16, nullptr, 1000, 8000);
  EXPECT_EQ(context->lastError, AL_INVALID_VALUE);
  EXPECT_EQ(Buf(1)->data, bytes);

  struct Query {
    ALuint buffer;
    ALenum param;
    ALint value;
  };
  alBufferData(2, AL_FORMAT_MONO_DOUBLE_EXT, bytes, 800, 8000);
  const Query queries[] = {
      {1, AL_BITS, 16}, {1, AL_CHANNELS, 2},  {1, AL_SIZE, 1000}, {1, AL_FREQUENCY, 22050},
      {2, AL_BITS, 64}, {2, AL_CHANNELS, 1},  {4, AL_BITS, 0},    {4, AL_CHANNELS, 0},
      {4, AL_SIZE, 0},  {4, AL_FREQUENCY, 0},
  };
  // Buffer 4 has a name but never received data, and answers 0 to each query instead of an error.
  for (const Query& q : queries) {
    ALint v = -1;
    alGetBufferi(q.buffer, q.param, &v);
    EXPECT_EQ(v, q.value) << "buffer " << q.buffer << " param " << q.param;
  }
  context->lastError = AL_NO_ERROR;
  // Both the name and the pointer are bad: the null pointer is reported, so it is tested first.
  alGetBufferi(99, AL_BITS, nullptr);
  EXPECT_EQ(context->lastError, AL_INVALID_VALUE);
  ALint v;
  alGetBufferi(99, AL_BITS, &v);
  EXPECT_EQ(context->lastError, AL_INVALID_NAME);
  alGetBufferi(1, AL_GAIN, &v);
  EXPECT_EQ(context->lastError, AL_INVALID_ENUM);

  alBufferSetName(1, "xClick");
  EXPECT_STREQ(Buf(1)->debugName, "xClick");
  EXPECT_STREQ(Buf(2)->debugName, "test");
}

TEST_F(OpenALApi, FormatTables) {
  // An unknown format answers 0 for both tables. The byte count is for one sample, not for a
  // frame: 0x1212 has 8 channels of 4 bytes.
  EXPECT_EQ(ALu_FormatChannels(0x1208), 0);
  EXPECT_EQ(ALu_FormatBytes(0x1208), 0);
  EXPECT_EQ(ALu_FormatChannels(0x1212), 8);
  EXPECT_EQ(ALu_FormatBytes(0x1212), 4);
  EXPECT_EQ(ALu_FormatBytes(0x10013), 8);
  EXPECT_EQ(ALu_FormatChannels(AL_FORMAT_61CHN16), 7);
}

TEST_F(OpenALApi, QueueSkipsUnknownNamesAndUnqueueNeedsProcessed) {
  uint8_t bytes[4] = {};
  ALuint n[6];
  alGenBuffers(6, n);
  for (ALuint b : n) alBufferData(b, AL_FORMAT_MONO8, bytes, 4, 8000);
  ALuint s = NewSource();
  // 0 and 99 name no buffer. They are left out without an error while 5 and 6 still go in, so the
  // queued count can be lower than the count passed.
  const ALuint queue[4] = {5, 0, 99, 6};
  context->lastError = AL_NO_ERROR;
  alSourceQueueBuffers(s, 4, queue);
  EXPECT_EQ(context->lastError, AL_NO_ERROR);
  EXPECT_EQ(Src(s)->buffersQueued, 2);
  EXPECT_EQ(Src(s)->currentBuffer, Buf(5));

  ALuint out[2] = {0, 0};
  // Nothing has been played yet, so no buffer is processed and the call takes none off.
  alSourceUnqueueBuffers(s, 1, out);
  EXPECT_EQ(context->lastError, AL_INVALID_VALUE);
  EXPECT_EQ(Src(s)->buffersQueued, 2);

  // Stopping marks the whole queue as processed, which is what allows the buffers to be taken off,
  // oldest first.
  alSourceStop(s);
  EXPECT_EQ(Src(s)->buffersProcessed, 2);
  alSourceUnqueueBuffers(s, 1, out);
  EXPECT_EQ(out[0], 5u);
  EXPECT_EQ(Src(s)->currentBuffer, nullptr);
  alSourceUnqueueBuffers(s, 1, out + 1);
  EXPECT_EQ(out[1], 6u);
  EXPECT_EQ(Src(s)->buffersQueued, 0);
  // Taking off the last buffer has to clear both ends, or the next one queued would be linked to a
  // buffer that has left.
  EXPECT_EQ(Src(s)->queueHead, nullptr);
  EXPECT_EQ(Src(s)->queueTail, nullptr);
}

// Buffers a source can still reach are never freed or queued a second time: the mixer would
// follow freed or looping links.
TEST_F(OpenALApi, BuffersInUseAreNeitherDeletedNorQueuedTwice) {
  uint8_t bytes[4] = {};
  ALuint b = NewBuffer(AL_FORMAT_MONO8, bytes, 4, 8000);
  ALuint q = NewBuffer(AL_FORMAT_MONO8, bytes, 4, 8000);
  ALuint s1 = NewSource(), s2 = NewSource();

  alSourcei(s1, AL_BUFFER, static_cast<ALint>(b));
  // The source is not even playing: being attached is enough to refuse the delete, and detaching
  // lifts the refusal.
  alDeleteBuffers(1, &b);
  EXPECT_EQ(context->lastError, AL_INVALID_OPERATION);
  EXPECT_EQ(alIsBuffer(b), 1);
  alSourcei(s1, AL_BUFFER, 0);
  alDeleteBuffers(1, &b);
  EXPECT_EQ(alIsBuffer(b), 0);

  alSourceQueueBuffers(s1, 1, &q);
  context->lastError = AL_NO_ERROR;
  // The link to the next buffer is stored in the buffer itself, so it can be in one queue at a
  // time. In its own queue a second time it would point to itself, and in another source's queue
  // it would tie the two together.
  alSourceQueueBuffers(s1, 1, &q);
  alSourceQueueBuffers(s2, 1, &q);
  EXPECT_EQ(context->lastError, AL_INVALID_OPERATION);
  EXPECT_EQ(Src(s1)->buffersQueued, 1);
  EXPECT_EQ(Src(s2)->buffersQueued, 0);
  EXPECT_EQ(Buf(q)->queueNext, nullptr);

  // A deleted source lets its queued buffers go.
  alDeleteSources(1, &s1);
  alSourceQueueBuffers(s2, 1, &q);
  EXPECT_EQ(Src(s2)->buffersQueued, 1);
  // A buffer can leave the queue only when processed, and can be deleted only when it has left:
  // hence stop, unqueue, delete.
  alSourceStop(s2);
  ALuint out;
  alSourceUnqueueBuffers(s2, 1, &out);
  alDeleteBuffers(1, &q);
  EXPECT_EQ(alIsBuffer(q), 0);
}

TEST_F(OpenALApi, EntryPointsWithoutAContextDoNothing) {
  alcMakeContextCurrent(nullptr);
  ALuint names[2] = {7, 7};
  alGenSources(2, names);
  alGenBuffers(2, names);
  // The names keep their 7: nothing is written to the result array.
  EXPECT_EQ(names[0], 7u);
  alSourcePlay(1);
  alSetPlayListenerMask(3);
  EXPECT_EQ(alIsBuffer(1), 0);
  alcMakeContextCurrent(context);
  EXPECT_EQ(context->sourceHead, nullptr);
  // The mask is still the default of 1, not the 3 passed while no context was current.
  EXPECT_EQ(context->playListenerMask.load(), 1u);
}
