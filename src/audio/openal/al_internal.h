// The records behind the OpenAL names: context, source, buffer, output device, and the mixer's
// entry points. Only the OpenAL implementation, its devices and its tests include this.
#pragma once
#include <atomic>
#include <cstdint>

#include "audio/openal/al.h"

class Mutex;
class Thread;

struct ALbuffer;

struct ALsource {
  explicit ALsource(ALuint sourceName);
  void ResetDefaults();  // every field but name and the list links to its default

  ALsource* next = nullptr;
  ALsource* prev = nullptr;
  ALbuffer* queueHead = nullptr;
  ALbuffer* queueTail = nullptr;
  int32_t buffersQueued = 0;
  int32_t buffersProcessed = 0;
  uint32_t listenerMask = 1;
  ALuint name = 0;
  ALint state = AL_INITIAL;
  float channelGains[9] = {};
  float mixPitch = 0.0f;
  uint64_t playTime = 0;
  int32_t passFrames = 0;
  float pitch = 1.0f;
  float gain = 1.0f;
  float coneOuterGain = 0.0f;
  float minGain = 0.0f;
  float maxGain = 1.0f;
  float coneInnerAngle = 360.0f;
  float coneOuterAngle = 360.0f;
  float referenceDistance = 1.0f;
  float maxDistance = 3.4028235e38f;
  float rolloffFactor = 1.0f;
  float position[3] = {};
  float velocity[3] = {};
  float direction[3] = {};
  uint8_t sourceRelative = 0;
  uint8_t looping = 0;
  ALenum distanceModel = AL_INVERSE_DISTANCE_CLAMPED;
  uint32_t samplePosition = 0;
  uint32_t positionFraction = 0;
  // An offset was given while the source was initial or stopped: its next play starts at
  // samplePosition (which nothing moves while the source does not play).
  bool startPending = false;
  float dopplerFactor = 1.0f;
  ALbuffer* currentBuffer = nullptr;
  ALint sourceType = AL_UNDETERMINED;
  // Set while the record is on the live list (a deleted record waits on the free list).
  bool live = true;
  // The mix pass that last rendered the source used mixPitch; its advance must use the same step.
  bool mixedThisPass = false;

  float GetSecOffset() const;
  uint32_t GetSampleOffset() const;
  void SetOffset(ALenum param, float value);
};

struct ALbuffer {
  ALbuffer() = default;
  ~ALbuffer();
  ALbuffer(const ALbuffer&) = delete;
  ALbuffer& operator=(const ALbuffer&) = delete;

  ALbuffer* next = nullptr;
  ALbuffer* prev = nullptr;
  ALbuffer* queueNext = nullptr;
  ALbuffer* queuePrev = nullptr;
  const void* data = nullptr;
  uint32_t size = 0;
  ALenum format = 0;
  int32_t frequency = 0;
  uint32_t loopStart = 0;
  uint32_t frames = 0;
  ALuint name = 0;
  // The label the audio debug overlay shows: kDefaultBufferName, or the buffer's own tracked copy of
  // what alBufferSetName gave (freed when replaced and with the buffer), or null.
  const char* debugName = kDefaultBufferName;
  // The source whose queue the buffer stands in, or null: a buffer stands in one queue, once.
  ALsource* queueOwner = nullptr;

  ALenum SetData(const void* samples, int32_t bytes, int32_t rate, ALenum fmt);
  void SetName(const char* text);

  static constexpr const char* kDefaultBufferName = "test";
};

struct ALCcontext {
  explicit ALCcontext(ALCdevice* dev);
  ~ALCcontext();

  ALsource* FindSource(ALuint sourceName) const;
  ALbuffer* FindBuffer(ALuint bufferName) const;

  ALenum lastError = AL_NO_ERROR;
  ALenum distanceModel = AL_INVERSE_DISTANCE_CLAMPED;
  float listenerPosition[3] = {0, 0, 0};
  float listenerVelocity[3] = {0, 0, 0};
  float listenerUp[3] = {0, 1, 0};
  float listenerAt[3] = {0, 0, -1};
  float listenerGain = 1.0f;
  float dopplerFactor = 1.0f;
  float dopplerVelocity = 1.0f;
  float speedOfSound = 343.3f;
  std::atomic<uint32_t> playListenerMask{1};
  Mutex* lock = nullptr;  // "ALC", re-entrant
  ALsource* sourceHead = nullptr;
  ALsource* sourceTail = nullptr;
  ALuint nextSourceName = 1;
  ALsource* freeSources = nullptr;
  ALbuffer* bufferHead = nullptr;
  ALbuffer* bufferTail = nullptr;
  ALuint nextBufferName = 1;
  ALCdevice* device = nullptr;
};

// The output device record. The derived devices (null, ring) set the fields in their constructors.
struct ALCdevice_struct {
  ALCdevice_struct();
  virtual ~ALCdevice_struct();
  virtual void Open(const char* name) {}
  virtual void Close() {}
  virtual void Reset() {}
  virtual bool Start() { return false; }
  virtual void Stop() {}
  virtual void CaptureClose() {}
  virtual void CaptureStart() {}
  virtual void CaptureStop() {}
  virtual void CaptureSamples(void* buffer, int32_t samples) {}
  virtual int32_t AvailableSamples() { return 0; }

  // Two speakers, left and right, and the 512-step panning table over them.
  void SetupPanning();

  ALCenum error = ALC_NO_ERROR;
  ALenum format = AL_FORMAT_STEREO16;
  uint32_t frequency = 48000;
  uint32_t updateSize = 1600;
  uint32_t updateCount = 1;
  uint32_t listenerMask = 1;
  int32_t speakerCount = 2;
  int32_t speakerChannel[9] = {};
  float panningTable[512][9] = {};
  Thread* mixThread = nullptr;
  uint8_t* mixBuffer = nullptr;
};

// The angle of direction step i (0 ahead, 128 right, 256 behind, 384 left), radians.
float Panning_IndexToAngle(int i);

// Process-wide AL error word (only devices set it).
void AL_SetErrorWord(ALenum error);
// Records a rejection in the context's lastError.
inline void AL_Reject(ALCcontext* context, ALenum error) { context->lastError = error; }

// Format tables: channels and bytes per sample of a format, 0 for formats not in them.
int32_t ALu_FormatChannels(ALenum format);
int32_t ALu_FormatBytes(ALenum format);

// Parameter calculation of one source for one pass (context lock held).
void ALu_CalcMonoSourceParams(ALsource* source, ALCcontext* context, ALCdevice* device);
void ALu_CalcMultiSourceParams(ALsource* source, ALCcontext* context, ALCdevice* device);

// The mixer: render `frames` device frames into out, then move the playing sources on.
void ALu_MixData(ALCdevice* device, void* out, int32_t frames);
// Sizes the mixer's working blocks for passes of up to `frames` device frames and a source list of
// the usual length, on the thread that starts the device: the mixer thread then allocates nothing
// at its start (a thread's first allocation makes it a heap of its own, whose pages fault in).
void ALu_PrepareMix(ALCdevice* device, int32_t frames);
void ALu_AdvanceSources(ALCdevice* device, int32_t frames);
// End of the last complete pass (microseconds of Timing_Time), 0 before the first.
extern std::atomic<int64_t> ALu_LastMixTime;

// The 14-bit fixed-point step of a source on a device at pitch factor p.
uint32_t ALu_SourceStep(const ALbuffer* buffer, const ALCdevice* device, float p);

typedef void (*ALu_MixFn)(float* destination, int32_t frames, ALbuffer* buffer, ALsource* source,
                          ALCdevice* device);
// Routine for output channels c, bytes per sample b and source channels s, or null.
ALu_MixFn ALu_FindMixRoutine(int c, int b, int s);
