// The Ogg streaming player: Ogg Vorbis sounds decoded a 16 KB block at a time on four worker
// threads over Tremor and fed to the engine's OpenAL source through two buffers in turn.
//
// Every engine source s has one streaming channel: thread s % 4, slot s / 4. The main thread only
// writes command bits and reads the busy flag, both under the thread's "OggMutex"; decoding and
// OpenAL calls run outside it. OpenAL keeps the PCM pointer it is given (no copy), so a block half
// is rewritten only after the buffer bound to it has been unqueued.
#pragma once
#include <cstdint>
#include <vector>

#include <tremor/ivorbisfile.h>

#include "audio/openal/al.h"

class CAudioSound;
class CAudioVoice;
class Mutex;
class Thread;

enum : uint8_t { OGG_CMD_PLAY = 1, OGG_CMD_LOOP = 2, OGG_CMD_PAUSE = 4, OGG_CMD_STOP = 8, OGG_CMD_SEEK = 16 };
enum : int32_t { OGG_BLOCK_BYTES = 16384 };

// Where a channel's decoder sends its messages (the owning thread), or null.
struct OggErrorSink;

struct SOggChannel {
  SOggChannel();
  ~SOggChannel();
  SOggChannel(const SOggChannel&) = delete;
  SOggChannel& operator=(const SOggChannel&) = delete;

  // Makes the two AL buffers for engine source `source` (index sourceIndex).
  void Init(ALuint source, int32_t index);
  // The half of the 32 KB decode block being filled (the block is made at the first call); null
  // when there is no memory for it.
  uint8_t* CurrentHalf();
  void Close();
  // Decodes up to one block into the current half and hands it to `buffer`; returns the bytes.
  int32_t FillBuffer(OggErrorSink* sink, ALuint buffer, bool loop);

  OggVorbis_File decoder;
  vorbis_info* info = nullptr;
  uint8_t* pcmBlock = nullptr;
  uint8_t* pcmHalf[2] = {nullptr, nullptr};
  int32_t currentHalf = 0;
  ALuint alBuffers[2] = {0, 0};
  ALuint alSource = ALuint(-1);
  int32_t sourceIndex = -1;
  CAudioSound* sound = nullptr;
  uint32_t memPos = 0;
  int32_t openState = 0;  // 0 closed, 1 open, 2 open and looping, 3 drained
  // The second buffer is still to be filled: a start queues one block and the next cycle the other.
  bool secondPending = false;
  bool haveBuffers = false;
  bool busy = false;
  uint8_t command = 0;
  // Under the thread's lock: from the play command being taken until the source is playing (or the
  // start failed), and a pause asked for before then, which the start honours.
  bool starting = false;
  bool pauseRequested = false;
  CAudioSound* requestedSound = nullptr;
  uint32_t listenerMask = 1;
  uint32_t buffersPlayed = 0;
  int32_t positionMs = 0;
  float position = 0.0f;
  float currentGain = 1.0f;
  int64_t totalSamples = INT64_MAX;
};

// The in-memory data source: the channel's sound's oggData/oggSize read at memPos.
extern const ov_callbacks Ogg_MemoryCallbacks;
size_t Ogg_MemRead(void* dst, size_t size, size_t count, void* channel);
int Ogg_MemSeek(void* channel, ogg_int64_t offset, int origin);
int Ogg_MemClose(void* channel);
long Ogg_MemTell(void* channel);

// Opens a file; the decoder owns it once open. Messages go to the sink when there is one.
bool Ogg_OpenFile(const char* path, OggVorbis_File* decoder, OggErrorSink* sink);
// Fills length, sampleRate, channels and totalFrames of the sound.
void Ogg_ReadSoundInfo(CAudioSound* sound);

class COggAudio {
 public:
  void Init(int32_t threadCount, int32_t sourceCount);
  void Shutdown();
  void Tick(const std::vector<CAudioVoice*>& voices);
  int32_t PlaySound(int32_t channel, CAudioSound* sound, bool loop, float position, uint32_t listenerMask,
                    int32_t syncGroup);
  void StopSound(int32_t channel);
  void SetTrackPosition(int32_t channel, float seconds);
  void PauseSound(int32_t channel);
  void ResumeSound(int32_t channel);
  // Paused: the source is, or a start still to come was asked to begin paused. Read under the
  // thread's lock, so a start in progress is seen either before or after, never half done.
  bool IsPaused(int32_t channel);
  SOggChannel* GetChannel(int32_t channel, int32_t syncGroup);
  void ReadStreamInfo(CAudioSound* sound);
  ALuint DecompressOgg(CAudioSound* sound);
  // Busy flag of a channel under its lock (false when its thread has not started).
  bool IsBusy(int32_t channel);
  int32_t ChannelCount() const { return channelCount_; }

 private:
  struct OggThread* ThreadFor(int32_t channel, int32_t* slot);
  std::vector<struct OggThread*> threads_;
  int32_t threadCount_ = 4;
  int32_t channelCount_ = 0;
  int32_t sourceCount_ = 0;
};

extern COggAudio g_OggAudio;
// Tests: called on a streaming thread once it has taken a play command, before it opens the stream.
void Ogg_SetStartingHookForTest(void (*hook)());
// The PCM blocks of buffers made by DecompressOgg live for the run; released at audio shut-down.
void Ogg_FreeDecodedBlocks();
