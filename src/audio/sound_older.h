// The older sound layer: the CSound table (filled from SOND and AUDO only when the game's options
// leave the new-audio bit clear) and its back end, a slot table of sounds loaded whole into OpenAL
// buffers with four sources each, frame-by-frame fades, and music files handed to the MP3 player.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/openal/al.h"

class CStream;

struct HWSound {
  ALuint buffer = 0;
  ALuint sources[4] = {0, 0, 0, 0};
  int32_t nextSource = 0;
  float gain = 1.0f;
  float gainStep = 0.0f;
  int32_t gainFrames = 0;
};

class CSound {
 public:
  CSound();
  ~CSound();
  CSound(const CSound&) = delete;
  CSound& operator=(const CSound&) = delete;
  void Clear();
  void LoadFromChunk(const uint8_t* entry, const uint8_t* base);
  // A sound file named by a script, read from the save area or else beside the program; false when
  // it is in neither (or the name is refused). A file that exists but is damaged still loads: it
  // prepares into a slot without sound.
  bool LoadFromFile(const char* name, int32_t kind, bool preload);
  void Prepare();
  void Preload() {
    if (preload) Prepare();
  }
  int32_t GetHandle() {
    if (handle < 0) Prepare();
    return handle;
  }

  int32_t kind = -1;
  std::string extension;
  std::string fileName;
  bool preload = true;
  int32_t effects = 0;
  double volume = 1.0;
  double pan = 0.0;
  int32_t handle = -1;
  const uint8_t* waveData = nullptr;
  int32_t audoIndex = -1;
  std::unique_ptr<CStream> stream;  // the bytes of a sound loaded from a file
};

// The table.
bool Sound_Init(const uint8_t* body, uint32_t length, const uint8_t* base);
bool Wave_Init(const uint8_t* body, uint32_t length, const uint8_t* base);
void Sound_Clear();
bool Sound_Prepare();
int32_t Sound_Number();
bool Sound_Exists(int32_t index);
const char* Sound_Name(int32_t index);
int32_t Sound_Find(const char* name);
CSound* Sound_Data(int32_t index);
// Sounds from files. Add appends a position named after the file name as passed (it stays, empty,
// when the load fails: -1); Replace keeps the position's name; Delete frees the sound and the name
// and leaves the position, so indices never move.
// Replace and Delete stop the sound they remove first.
int32_t Sound_Add(const char* fileName, int32_t kind, bool preload);
bool Sound_Replace(int32_t index, const char* fileName, int32_t kind, bool preload);
bool Sound_Delete(int32_t index);
// A sound of the table through the slot front end (the sound_ built-ins and the sound actions): play
// (once or looping) at its stored volume, stop, is it playing. Each prepares the sound on first use.
void Sound_Play(CSound* sound, bool loop);
void Sound_Stop(CSound* sound);
bool Sound_IsPlaying(CSound* sound);

// The slot front end.
int32_t SND_AllocSlot(int32_t kind);
int32_t SND_LoadFromMemory(const uint8_t* entry, int32_t kind);
int32_t SND_LoadFromStream(const CStream* stream, int32_t kind);
void SND_Play(const char* fileName, int32_t slot, bool loop);
void SND_Stop(const char* fileName, int32_t slot);
bool SND_IsPlaying(const char* fileName, int32_t slot);
void SND_StopAll();
void SND_SetVolume(int32_t slot, double volume, int32_t timeMs);
void SND_SetMasterVolume(float volume);
int32_t SND_SlotCount();
const HWSound* SND_SlotSound(int32_t slot);

// SoundHardware: start, per-frame tick and end of the back end.
void SoundHardware_Init();
// Prints the pending OpenAL and freealut errors on the release console.
void SoundHardware_CheckError();
void SoundHardware_Tick();
void SoundHardware_Quit();
void SoundHardware_ForgetSlots();
