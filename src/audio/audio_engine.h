// The audio engine: sound assets (SOND, AGRP, AUDO), voices on the OpenAL sources, the per-frame
// audio tick, emitters and the listener, audio groups, and the controls scripts reach through the
// audio_ built-ins. Ogg sounds are handed to the Ogg player (ogg_audio.h).
//
// One id space names everything: 0.. assets, 100000+ buffer sounds, 200000+ play queues, 300000+
// streams, 400000+ voices (voice ids grow for the whole run and are never reused).
//
// Voice i always plays on source i; voices are deleted only when the source count changes and at
// Audio_Quit, so the Ogg player can find a channel's voice by its source index.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "audio/openal/al.h"

class CAudioVoice;
struct CAudioEmitter;

enum : int32_t {
  AUDIO_BUFFER_SOUND_BASE = 100000,
  AUDIO_QUEUE_BASE = 200000,
  AUDIO_STREAM_BASE = 300000,
  AUDIO_VOICE_BASE = 400000,
  AUDIO_DEFAULT_SOURCES = 128,
};

// Two separate switches, both set by SND_Init at the game's sound step:
// - Audio_NoAudio: no audio (-noaudio, or no output device opened). Every operation of either layer
//   returns at once with its empty answer, and the audio built-ins stay closed.
// - Audio_EngineEnabled: which layer holds the game's sounds, from the options chunk's new-audio bit
//   (the chunk loaders read the bit itself): set, the audio engine (the older layer holds none);
//   clear, the older sound layer. The audio being off does not change it.
extern bool Audio_NoAudio;
extern bool Audio_EngineEnabled;

class CAudioSound {
 public:
  CAudioSound();
  ~CAudioSound();
  CAudioSound(const CAudioSound&) = delete;
  CAudioSound& operator=(const CAudioSound&) = delete;

  // Fills the record from a 36-byte SOND entry; base is the container's first byte.
  void LoadFromChunk(const uint8_t* entry, const uint8_t* base);
  // Makes the sound playable: an OpenAL buffer for WAV data, the Ogg bytes for compressed data.
  void Prepare(int32_t group);
  bool IsOgg() const { return streamed || compressed; }

  char* fileName = nullptr;
  float gain = 1.0f;
  float pitch = 1.0f;
  const uint8_t* waveData = nullptr;  // length word then bytes, inside the game data or a group file
  int32_t bufferIndex = -1;
  int32_t audoIndex = -1;
  ALuint alBuffer = ALuint(-1);
  float gainStep = 0.0f;
  int32_t gainFrames = 0;
  bool streamed = false;
  bool compressed = false;
  bool decodeOnLoad = false;
  bool destroyed = false;
  const uint8_t* oggData = nullptr;
  uint32_t oggSize = 0;
  char* streamPath = nullptr;
  float length = 0.0f;
  int32_t sampleRate = 0;
  int32_t channels = 1;
  int64_t totalFrames = 0;
  float startPosition = 0.0f;
  int32_t group = 0;
  int32_t queueFormat = 0;
  int32_t queueChannels = 0;
  CAudioVoice* queueVoice = nullptr;
  bool isQueue = false;
  std::vector<uint8_t> ownedData;  // buffer sounds: the copy of the samples the OpenAL buffer plays
};

class CAudioVoice {
 public:
  void Stop(bool immediately);
  void Release();
  void Pause();
  void Resume();
  bool IsPlaying() const;
  bool IsPaused() const;
  void SetGain(float gain, int32_t timeMs);
  void ApplyGain();

  bool loop = false;
  bool active = false;
  int32_t stopping = 0;
  bool isOgg = false;
  bool stopped = false;
  int32_t source = -1;
  int32_t id = 0;
  int32_t soundId = -1;
  float priority = 1.0f;
  float pitch = 1.0f;
  float gain = 1.0f;
  float gainStep = 0.0f;
  int32_t gainFrames = 0;
  int32_t syncGroup = -1;
  uint32_t listenerMask = 1;
  CAudioEmitter* emitter = nullptr;
};

struct CAudioEmitter {
  float position[3] = {0, 0, 0};
  float velocity[3] = {0, 0, 0};
  bool inUse = false;
  float falloffRef = 100.0f;
  float falloffMax = 100000.0f;
  float falloffFactor = 1.0f;
  float gain = 1.0f;
  float pitch = 1.0f;
  uint32_t listenerMask = 1;
  std::vector<CAudioVoice*> voices;  // not owned; slots may be null

  void AttachVoice(CAudioVoice* voice);
  void DetachVoice(CAudioVoice* voice);
};

struct CAudioListener {
  float position[3] = {0, 0, 0};
  float velocity[3] = {0, 0, 0};
  float lookAt[3] = {0, 0, -1};
  float up[3] = {0, 0, 1};
  float gain = 1.0f;
  void Apply();
};

// Chunk loaders (registered with the game-data dispatcher by Audio_RegisterLoaders).
bool Audio_Load(uint8_t* body, uint32_t length, uint8_t* base);
bool AudioGroup_Load(uint8_t* body, uint32_t length, uint8_t* base);
bool Audio_WAVs(uint8_t* body, uint32_t length, uint8_t* base, int32_t group);
void Audio_RegisterLoaders();

void Audio_Init();
void Audio_CreateSources(int32_t count);
void Audio_Prepare();
void Audio_Quit();

CAudioSound* Audio_GetSound(int32_t id);
int32_t Audio_Find(const char* name);
const char* Audio_GetName(int32_t id);
int32_t Audio_GetSoundCount();
const char* Audio_GetSoundName(int32_t index);
bool Audio_Exists(int32_t id);
int32_t Audio_GetType(int32_t id);
bool Audio_IsAvailable();
int32_t Audio_CheckALError(const char* label);
bool Audio_IsQueueId(int32_t id);
bool Audio_IsStreamId(int32_t id);

// Voices and playback.
int32_t Audio_PlaySimpleSound(int32_t soundId, double priority, int32_t loop);
int32_t Audio_PlaySoundAt(int32_t soundId, double x, double y, double z, double falloffRef, double falloffMax,
                          double falloffFactor, int32_t loop, double priority);
int32_t Audio_PlaySoundOn(int32_t emitter, int32_t soundId, int32_t loop, double priority);
CAudioVoice* Audio_AllocVoice(int32_t soundId, float priority);
bool Audio_StartVoice(CAudioSound* sound, CAudioVoice* voice);
void Audio_StopSound(int32_t id);
void Audio_StopAll(bool immediately);
// The runner core's game end: every voice stops at once.
void Audio_StopAll();
CAudioVoice* Audio_FindVoice(int32_t id);
// The voice that plays a play queue: the first not stopping whose sound is the queue.
CAudioVoice* Audio_FindQueueVoice(int32_t id);
void Audio_SetChannelCount(int32_t count);
int32_t Audio_GetSourceCount();
ALuint Audio_GetSourceName(int32_t index);
const std::vector<CAudioVoice*>& Audio_Voices();
void Audio_Tick();

// Controls.
void Audio_PauseSound(int32_t id);
void Audio_ResumeSound(int32_t id);
void Audio_PauseAll();
void Audio_ResumeAll();
bool Audio_IsPlaying(int32_t id);
bool Audio_IsPaused(int32_t id);
// Frames of a fade of timeMs (at least 1), counted at the game's speed (FrameClock_GameSpeed, below
// 1 taken as 1). Both sound layers fade by it.
int32_t Audio_FadeFrames(int32_t timeMs);
void Audio_SetGain(int32_t id, float gain, int32_t timeMs);
float Audio_GetGain(int32_t id);
float Audio_GetSoundGain(int32_t id);
void Audio_SetPitch(int32_t id, float pitch);
float Audio_GetPitch(int32_t id);
void Audio_SetVoiceListenerMask(int32_t id, uint32_t mask);
uint32_t Audio_GetVoiceListenerMask(int32_t id);
float Audio_GetLength(int32_t id);
void Audio_SetTrackPosition(int32_t id, float seconds);
float Audio_GetTrackPos(int32_t id);

// Emitters and the listener.
int32_t Audio_CreateEmitter();
void Audio_FreeEmitter(int32_t e);
bool Audio_EmitterExists(int32_t e);
CAudioEmitter* Audio_GetEmitter(int32_t e);  // null unless a listed emitter in use
int32_t Audio_EmitterSlots();
void Audio_SetEmitterPosition(int32_t e, double x, double y, double z);
void Audio_SetEmitterVelocity(int32_t e, double x, double y, double z);
void Audio_GetEmitterPosition(int32_t e, float out[3]);
void Audio_GetEmitterVelocity(int32_t e, float out[3]);
void Audio_SetEmitterFalloff(int32_t e, double ref, double max, double factor);
void Audio_SetEmitterGain(int32_t e, double gain);
float Audio_GetEmitterGain(int32_t e);
void Audio_SetEmitterPitch(int32_t e, double pitch);
float Audio_GetEmitterPitch(int32_t e);
void Audio_SetEmitterListenerMask(int32_t e, uint32_t mask);
uint32_t Audio_GetEmitterListenerMask(int32_t e);
void Audio_SetListenerPosition(int32_t l, double x, double y, double z);
void Audio_SetListenerVelocity(int32_t l, double x, double y, double z);
void Audio_SetListenerOrientation(int32_t l, double lx, double ly, double lz, double ux, double uy,
                                  double uz);
CAudioListener* Audio_Listener();
int32_t Audio_GetListenerData(int32_t l);
int32_t Audio_GetListenerInfo(int32_t l);
int32_t Audio_GetListenerCount();
void Audio_SetMasterGain(int32_t l, double gain);
float Audio_GetMasterGain(int32_t l);
void Audio_SetListenerMask(uint32_t mask);
uint32_t Audio_GetListenerMask();
void Audio_SetFalloffModel(int32_t model);

// What the engine is asked to do with its voices, told to one observer as it happens (tests and
// diagnostics; none by default). Only requests that reach a running engine are told: with the audio
// off they do nothing and tell nothing.
struct AudioRequest {
  enum Kind : int32_t { Play, Stop, StopAll, Pause, PauseAll, Resume, ResumeAll, Gain } kind;
  int32_t id = -1;      // the sound or voice asked for; -1 for the requests on every voice
  int32_t voice = -1;   // Play: what the play answered (the voice started; below the voice ids when none)
  double priority = 0;  // Play
  bool loop = false;    // Play
  float gain = 0;       // Gain: the target gain
  int32_t timeMs = 0;   // Gain: the time to reach it
};
typedef void (*AudioObserver)(const AudioRequest& request);
void Audio_SetObserver(AudioObserver observer);
void Audio_Observe(const AudioRequest& request);

// Audio groups (the group table comes from AGRP; group 0 is the game data's own AUDO chunk).
struct CAudioGroup;
int32_t AudioGroup_Count();
bool AudioGroup_Load(int32_t index);
bool AudioGroup_Unload(int32_t index);
bool AudioGroup_IsLoaded(int32_t index);
double AudioGroup_GetProgress(int32_t index);
const char* AudioGroup_GetName(int32_t index);
const char* AudioGroup_StateName(int32_t index);
// The progress values the last load reported, in order (diagnostics and tests).
std::vector<int32_t> AudioGroup_ProgressSteps(int32_t index);
void AudioGroup_Tick();
void AudioGroup_FreeAll();
void Audio_StopGroup(int32_t group);
void Audio_SetGroupGain(int32_t group, float gain, int32_t timeMs);
// Where group files are read from ("" = beside the program, through the bundle path); tests set it.
void AudioGroup_SetFolder(const std::string& folder);
// Hands a finished asynchronous event (72 groups, 73 recordings, 74 queues) with its map to the
// runner; tests install their own sink.
typedef void (*AudioEventSink)(int32_t event, int32_t map);
void Audio_SetEventSink(AudioEventSink sink);
void Audio_PostEvent(int32_t event, int32_t map);

// Buffer sounds, play queues, streams (audio_buffers.cpp).
int32_t Audio_CreateBufferSound(int32_t buffer, int32_t format, int32_t rate, int32_t offset, int32_t length,
                                int32_t channels);
int32_t Audio_FreeBufferSound(int32_t id);
int32_t Audio_CreatePlayQueue(int32_t format, int32_t rate, int32_t channels);
int32_t Audio_FreePlayQueue(int32_t id);
int32_t Audio_QueueBufferSound(int32_t queue, int32_t buffer, int32_t offset, int32_t length);
void Audio_ProcessQueue(CAudioVoice* voice, int32_t id, bool shutdown);
int32_t Audio_CreateStream(const char* fileName);
int32_t Audio_DestroyStream(int32_t id);
std::vector<CAudioSound*>& Audio_BufferSounds();
std::vector<CAudioSound*>& Audio_Queues();
std::vector<CAudioSound*>& Audio_Streams();
// The byte buffers as the buffer-sound operations read them: the bytes and size of a live buffer,
// or null. The general library's buffer table by default; tests may install their own (null
// restores the default).
typedef const uint8_t* (*AudioBufferLookup)(int32_t buffer, int32_t* size);
void Audio_SetBufferLookup(AudioBufferLookup lookup);

// Recording and sync groups (audio_extras.cpp).
int32_t Audio_GetRecorderCount();
int32_t Audio_GetRecorderInfo(int32_t i);
int32_t Audio_StartRecording(int32_t i);
int32_t Audio_StopRecording(int32_t i);
int32_t Audio_CreateSyncGroup(bool looping);
void Audio_DestroySyncGroup(int32_t g);
void Audio_StartSyncGroup(int32_t g);
void Audio_StopSyncGroup(int32_t g);
void Audio_PauseSyncGroup(int32_t g);
void Audio_ResumeSyncGroup(int32_t g);
float Audio_SyncGroupGetTrackPos(int32_t g);
bool Audio_SyncGroupIsPlaying(int32_t g);
int32_t Audio_PlayInSyncGroup(int32_t g, int32_t soundId);

// The debug overlay's switch word (16 the source lines, 32 the Ogg player's overlay) and the
// source overlay's lines, for the runner's overlay to draw.
void Audio_SetDebug(bool on);
bool Audio_GetDebug();
void Audio_SyncGroupDebug(int32_t group);
int32_t Audio_DebugWord();
// One playing source as the audio overlay shows it.
struct AudioSourceDebug {
  int32_t source = 0, buffer = -1, processed = 0, queued = 0, gain = 0;  // gain x 65536
  std::string bufferName;  // the sound's file name given when its voice started; "none" without a buffer
  uint32_t position = 0;   // sample position in the current buffer
  struct Box {
    int32_t name;
    float mark;  // the current buffer's play position inside its box (0 to 100), < 0 for the others
  };
  std::vector<Box> boxes;  // the buffers queued on the source, from the queue's head
};
// The playing sources in the context's list order; false without an OpenAL context. Read under the
// context's lock.
bool Audio_SourceDebug(std::vector<AudioSourceDebug>* out);
// The overlay's text of whichever view the flag word asks for.
std::vector<std::string> Audio_DebugLines();

// Older sound layer and start-up/frame hooks (sound_legacy.cpp).
bool SND_Init();
void SoundTick();
void SND_Quit();
