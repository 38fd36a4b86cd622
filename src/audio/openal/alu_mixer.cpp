// The software mixer: one pass renders the playing sources of the current context into a float
// block and converts it to the device format; the advance then moves the sources on.
//
// Positions are 14-bit fixed point (16,384 = one source frame); sampling is by nearest lower frame.
// Two guards beyond the plain algorithm: positions are summed in 64 bits and wrapped with a modulo,
// so a high pitch neither overflows nor spins through a tiny looping buffer frame by frame; and a
// buffer with no frames is never read and never holds a loop (silence; a looping source on it ends).
#include <cmath>
#include <cstring>
#include <vector>

#include "core/console.h"
#include "core/mutex.h"
#include "core/timing.h"
#include "audio/openal/al_internal.h"

std::atomic<int64_t> ALu_LastMixTime{0};

namespace {
std::vector<float> g_mixBuffer;        // ALu_MixBuffer: grown on demand, never shrunk
std::vector<ALsource*> g_passSources;  // the sources of the pass

// Moves *idx (a frame index into *cur) back inside the data: wraps a looping source, follows the
// queue of a queued one. False when the data has run out, or when the next queued buffer holds
// another format than the routine reads: its frames are not the routine's size, so reading on would
// leave the buffer's data.
inline bool Settle(ALbuffer** cur, const ALsource* source, ALenum format, uint64_t* idx) {
  while (*idx >= (*cur)->frames) {
    ALbuffer* b = *cur;
    if (source->looping) {
      if (b->loopStart >= b->frames) return false;  // nothing to loop over
      *idx = b->loopStart + (*idx - b->frames) % (b->frames - b->loopStart);
    } else {
      ALbuffer* next = b->queueNext;
      if (!next || (next->frames > 0 && next->format != format)) return false;
      *idx = next->loopStart + (*idx - b->frames);
      *cur = next;
    }
  }
  return true;
}

// The step helper of one sample width: one output frame on. True when the data has run out.
template <typename T>
inline bool ALu_Step(ALbuffer** cur, const ALsource* source, ALenum format, uint32_t* fraction, uint32_t step,
                     uint64_t* idx) {
  *fraction += step;
  *idx += *fraction >> 14;
  *fraction &= 16383;
  if (*idx < (*cur)->frames) return false;
  return !Settle(cur, source, format, idx);
}

// Samples are read byte-wise: a WAV file's data chunk inside the game data need not be aligned.
template <typename T>
inline T Load(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
inline float Scale(T v);
template <>
inline float Scale<uint8_t>(uint8_t v) {
  return (static_cast<int>(v) - 128) * 0.0078125f;
}
template <>
inline float Scale<int16_t>(int16_t v) {
  return v * 0.000030517578125f;
}
template <>
inline float Scale<float>(float v) {
  return v;
}

template <int C, typename T, int S>
void MixRoutine(float* dst, int32_t frames, ALbuffer* buffer, ALsource* source, ALCdevice* device) {
  const uint32_t step = ALu_SourceStep(buffer, device, source->mixPitch);
  ALbuffer* cur = buffer;
  uint64_t idx = source->samplePosition;
  uint32_t fraction = source->positionFraction;
  if (!Settle(&cur, source, buffer->format, &idx)) return;
  float g[C];
  for (int i = 0; i < C; ++i) g[i] = source->channelGains[i];
  for (int32_t k = 0; k < frames; ++k) {
    const uint8_t* p = static_cast<const uint8_t*>(cur->data) + idx * (S * sizeof(T));
    if constexpr (S == 1) {
      const float s = Scale<T>(Load<T>(p));
      for (int i = 0; i < C; ++i) dst[i] += s * g[i];
    } else {
      const float L = Scale<T>(Load<T>(p)), R = Scale<T>(Load<T>(p + sizeof(T)));
      if constexpr (C == 1) {
        dst[0] += L * g[0];
        dst[0] += R * g[0];
      } else {
        dst[0] += L * g[0];
        dst[1] += R * g[1];
        if constexpr (C == 4) {
          dst[2] += L * g[2];
          dst[3] += R * g[3];
        } else if constexpr (C >= 6) {
          const float M = (L + R) * 0.5f;
          dst[2] += M * g[2];
          dst[3] += M * g[3];
          dst[4] += L * g[4];
          dst[5] += R * g[5];
          if constexpr (C == 8) {
            dst[6] += L * g[6];
            dst[7] += R * g[7];
          }
        }
      }
    }
    dst += C;
    if (ALu_Step<T>(&cur, source, buffer->format, &fraction, step, &idx)) return;
  }
}

// The buffer whose format and rate a pass uses: a queued source passes over buffers that never
// received data (they have no format) to the first one that holds frames.
ALbuffer* PlayableBuffer(const ALsource* s) {
  ALbuffer* b = s->currentBuffer;
  if (s->looping) return b;
  while (b && b->frames == 0) b = b->queueNext;
  return b;
}

struct MixRow {
  int c, b, s;
  ALu_MixFn fn;
};
}  // namespace

#define KQ_MIX_ROUTINES(C)                                               \
  constexpr ALu_MixFn ALu_Mix8MonoTo##C = &MixRoutine<C, uint8_t, 1>;    \
  constexpr ALu_MixFn ALu_Mix16MonoTo##C = &MixRoutine<C, int16_t, 1>;   \
  constexpr ALu_MixFn ALu_MixFloatMonoTo##C = &MixRoutine<C, float, 1>;  \
  constexpr ALu_MixFn ALu_Mix8StereoTo##C = &MixRoutine<C, uint8_t, 2>;  \
  constexpr ALu_MixFn ALu_Mix16StereoTo##C = &MixRoutine<C, int16_t, 2>; \
  constexpr ALu_MixFn ALu_MixFloatStereoTo##C = &MixRoutine<C, float, 2>;
KQ_MIX_ROUTINES(1)
KQ_MIX_ROUTINES(2)
KQ_MIX_ROUTINES(4)
KQ_MIX_ROUTINES(6)
KQ_MIX_ROUTINES(8)
#undef KQ_MIX_ROUTINES

namespace {
#define KQ_MIX_ROWS(C)                                                                           \
  {C, 1, 1, ALu_Mix8MonoTo##C}, {C, 2, 1, ALu_Mix16MonoTo##C}, {C, 4, 1, ALu_MixFloatMonoTo##C}, \
      {C, 1, 2, ALu_Mix8StereoTo##C}, {C, 2, 2, ALu_Mix16StereoTo##C}, {                         \
    C, 4, 2, ALu_MixFloatStereoTo##C                                                             \
  }
// ALu_MixTable: output channels x source bytes per sample x source channels.
constexpr MixRow ALu_MixTable[] = {KQ_MIX_ROWS(1), KQ_MIX_ROWS(2), KQ_MIX_ROWS(4), KQ_MIX_ROWS(6),
                                   KQ_MIX_ROWS(8)};
#undef KQ_MIX_ROWS

bool HasOutputChannels(int c) { return c == 1 || c == 2 || c == 4 || c == 6 || c == 8; }
bool HasSourceBytes(int b) { return b == 1 || b == 2 || b == 4; }

struct ContextLock {
  explicit ContextLock(ALCcontext* c) : context(c) { context->lock->Lock(); }
  ~ContextLock() { context->lock->Unlock(); }
  ALCcontext* context;
};
}  // namespace

ALu_MixFn ALu_FindMixRoutine(int c, int b, int s) {
  for (const MixRow& r : ALu_MixTable)
    if (r.c == c && r.b == b && r.s == s) return r.fn;
  return nullptr;
}

uint32_t ALu_SourceStep(const ALbuffer* buffer, const ALCdevice* device, float p) {
  const double ratio = static_cast<double>(buffer->frequency) * p / static_cast<double>(device->frequency);
  const float step = static_cast<float>(ratio) * 16384.0f;
  // A negative or unset rate does not move; a step is kept below 2^30 so that the per-frame
  // fraction sum stays inside 32 bits.
  if (!(step > 0.0f)) return 0;
  if (!(step < 1073741824.0f)) return 1073741824u;
  return static_cast<uint32_t>(step);
}

void ALu_PrepareMix(ALCdevice* device, int32_t frames) {
  const size_t count = static_cast<size_t>(ALu_FormatChannels(device->format)) * static_cast<size_t>(frames);
  if (g_mixBuffer.size() < count) g_mixBuffer.resize(count);
  g_passSources.reserve(256);
}

void ALu_MixData(ALCdevice* device, void* out, int32_t frames) {
  ALCcontext* context = alcGetCurrentContext();
  if (!context || frames < 0) return;
  ContextLock lock(context);

  g_passSources.clear();
  for (ALsource* s = context->sourceHead; s; s = s->next)
    if (s->state == AL_PLAYING && s->currentBuffer && (s->listenerMask & device->listenerMask) != 0)
      g_passSources.push_back(s);

  const int C = ALu_FormatChannels(device->format);
  const int B = ALu_FormatBytes(device->format);
  const size_t count = static_cast<size_t>(C) * static_cast<size_t>(frames);
  if (g_mixBuffer.size() < count) g_mixBuffer.resize(count);
  std::fill(g_mixBuffer.begin(), g_mixBuffer.begin() + count, 0.0f);

  if (!HasOutputChannels(C)) {
    ReleaseConsole->Output("No mixing functions for %d destination channels\n", C);
    return;
  }

  const int64_t lastMix = ALu_LastMixTime.load();
  for (ALsource* s : g_passSources) {
    ALbuffer* buffer = PlayableBuffer(s);
    // Nothing but empty buffers: silence. Such a buffer has no format, so it is not one the table
    // lacks a routine for, and nothing is said about it.
    if (!buffer || buffer->frames == 0) continue;
    const int S = ALu_FormatChannels(buffer->format);
    const int Bs = ALu_FormatBytes(buffer->format);

    float* dst = g_mixBuffer.data();
    int32_t n = frames;
    s->passFrames = 0;
    if (s->samplePosition == 0 && lastMix > 0) {
      // Where inside the block a source started since the last pass should begin.
      const __int128 d =
          static_cast<__int128>(static_cast<int64_t>(s->playTime) - lastMix) * buffer->frequency / 1000000;
      if (d > 0 && d < frames) {
        dst += static_cast<size_t>(d) * C;
        n = frames - static_cast<int32_t>(d);
        s->passFrames = n;
      }
    }

    if (S == 1)
      ALu_CalcMonoSourceParams(s, context, device);
    else
      ALu_CalcMultiSourceParams(s, context, device);
    s->mixedThisPass = true;

    ALu_MixFn fn = nullptr;
    if (!HasSourceBytes(Bs)) {
      ReleaseConsole->Output("no mixing function for %d source bytes\n", Bs);
    } else if (!(fn = ALu_FindMixRoutine(C, Bs, S))) {
      ReleaseConsole->Output("no mixing function for %d source channels\n", S);
    } else {
      fn(dst, n, buffer, s, device);
    }
  }

  if (B == 2) {
    int16_t* o = static_cast<int16_t*>(out);
    for (size_t i = 0; i < count; ++i) {
      float x = g_mixBuffer[i] * 32768.0f;
      if (x > 32767.0f)
        x = 32767.0f;
      else if (x < -32768.0f)
        x = -32768.0f;
      else if (x != x)
        x = 0.0f;  // a NaN gain or sample is silence, not an undefined conversion
      o[i] = static_cast<int16_t>(x);
    }
  } else if (B == 4) {
    std::memcpy(out, g_mixBuffer.data(), count * sizeof(float));
  }
  ALu_LastMixTime.store(Timing_Time());
}

void ALu_AdvanceSources(ALCdevice* device, int32_t frames) {
  ALCcontext* context = alcGetCurrentContext();
  if (!context || frames < 0) return;
  ContextLock lock(context);
  for (ALsource* s = context->sourceHead; s; s = s->next) {
    if (s->state != AL_PLAYING || !s->currentBuffer) {
      s->mixedThisPass = false;
      continue;
    }
    // The part of the block the source started in counts only for the pass that mixed it so: a
    // source the next pass kept out (its mask no longer meets the device's) moves on by the whole
    // block, not forever by the part of its first one.
    const int32_t n = s->mixedThisPass && s->passFrames > 0 ? s->passFrames : frames;
    // The same step that the source's mix routine used: the pass pitch when it was mixed.
    const float p = s->mixedThisPass ? s->mixPitch : s->pitch;
    s->mixedThisPass = false;
    const ALbuffer* playable = PlayableBuffer(s);
    const uint32_t step = playable ? ALu_SourceStep(playable, device, p) : 0;
    const uint64_t total = s->positionFraction + static_cast<uint64_t>(step) * static_cast<uint64_t>(n);
    uint64_t pos = s->samplePosition + (total >> 14);
    s->positionFraction = static_cast<uint32_t>(total & 16383);
    ALbuffer* b = s->currentBuffer;
    while (pos >= b->frames) {
      if (s->looping) {
        if (b->loopStart >= b->frames) {  // an empty buffer holds no loop
          pos = 0;
          s->state = AL_STOPPED;
          break;
        }
        pos = b->loopStart + (pos - b->frames) % (b->frames - b->loopStart);
      } else if (s->queueHead) {
        pos -= b->frames;
        s->buffersProcessed += 1;
        b = b->queueNext;
        s->currentBuffer = b;
        if (!b) {
          pos = 0;
          s->state = AL_STOPPED;
          break;
        }
      } else {
        pos = 0;
        s->state = AL_STOPPED;
        break;
      }
    }
    s->samplePosition = static_cast<uint32_t>(pos);
  }
}
