/*
 * Keeps a table of sound records and a separate table of playback slots, joined by the handle in
 * each record. Preparing a record takes a slot and, for wave sounds, loads a buffer and its
 * sources; play, stop and volume calls then work through the slot. Names ending as MP3 or MIDI
 * files go to the one music player instead. Fades are stored as a step and a frame count, which
 * SoundHardware_Tick applies. Sound_Init must come before Wave_Init, which attaches wave data to
 * existing records, and both before Sound_Prepare.
 */
#include "audio/sound_older.h"

#include <cstring>
#include <memory>

#include "core/console.h"
#include "gamedata/le_bytes.h"
#include "lib/byte_stream.h"
#include "lib/file_support.h"
#include "lib/save_area.h"
#include "audio/audio_engine.h"
#include "audio/cd_audio.h"

namespace {

// These three lists share one index and must grow and shrink together. A null record is a gap that
// keeps the later indices unchanged.
std::vector<std::unique_ptr<CSound>> s_sounds;
std::vector<std::string> s_names;
std::vector<bool> s_hasName;

struct SoundSlot {
  bool inUse = false;
  int32_t kind = 0;
  HWSound* sound = nullptr;  // never freed while the program runs: slots are never given back
};
std::vector<SoundSlot> s_slots;
// Every HWSound ever loaded: slots forget theirs (SND_Init), the records themselves live for the run.
std::vector<std::unique_ptr<HWSound>> s_hardwareSounds;
// Prepare sets this before loading, and HardwareLoad gives it to the new buffer as its name.
std::string s_bufferLabel;
float s_masterVolume = 1.0f;
bool s_initialised = false;
std::string s_musicName;     // what SoundHardware plays
std::string s_currentMusic;  // what the slot front end remembers
float s_musicVolume = 1.0f;
float s_musicStep = 0.0f;
int32_t s_musicFrames = 0;

// Offset 0 means that there is no text, which callers tell apart from an empty string.
const char* TextAt(const uint8_t* base, uint32_t offset) {
  return offset ? reinterpret_cast<const char*>(base + offset) : nullptr;
}

bool EndsWith(const std::string& s, const char* end) {
  size_t n = std::strlen(end);
  return s.size() >= n && s.compare(s.size() - n, n, end) == 0;
}

void CheckError() {
  if (ALenum e = alGetError()) ReleaseConsole->Output("AL Error : %08x(%d)\n", unsigned(e), e);
  if (ALenum e = alutGetError()) ReleaseConsole->Output("ALUT Error : %s\n", alutGetErrorString(e));
}

// The buffer uses the samples in place, so bytes must stay valid for as long as the buffer can
// play. A null result leaves the caller's slot silent.
HWSound* HardwareLoad(const uint8_t* bytes, uint32_t length) {
  if (Audio_NoAudio) return nullptr;
  ALuint buffer = alutCreateBufferFromFileImage(bytes, ALsizei(length));
  // Reading the ALUT error also resets it, so the value is kept in e for the message.
  if (ALenum e = alutGetError()) {
    ReleaseConsole->Output("ALUT error on load %08x(%d) : %s\n", unsigned(e), e, alutGetErrorString(e));
    return nullptr;
  }
  if (ALenum e = alGetError()) {
    ReleaseConsole->Output("AL error on load %08x(%d)\n", unsigned(e), e);
    return nullptr;
  }
  s_hardwareSounds.push_back(std::make_unique<HWSound>());
  HWSound* h = s_hardwareSounds.back().get();
  h->buffer = buffer;
  // Four sources share one buffer, so a sound can overlap itself up to four times.
  alGenSources(4, h->sources);
  CheckError();
  for (ALuint s : h->sources) {
    alSourcei(s, AL_BUFFER, ALint(buffer));
    CheckError();
    alBufferSetName(buffer, s_bufferLabel.c_str());
    CheckError();
  }
  return h;
}

// There is one music player, so a piece already under way is stopped before the next starts.
void PlayMusic(const std::string& name, bool loop) {
  if (!s_musicName.empty()) {
    s_musicName.clear();
    MP3_Stop();
  }
  s_musicName = name.substr(0, 255);
  MP3_Play(s_musicName.c_str(), loop);
}

}  // namespace

void SoundHardware_CheckError() { CheckError(); }

// ---- CSound and the table ----------------------------------------------------------------

CSound::CSound() { Clear(); }
CSound::~CSound() { Clear(); }

void CSound::Clear() {
  // Kind -1 with an empty extension matches no loading branch in Prepare, so a cleared record
  // takes no slot.
  kind = -1;
  extension.clear();
  fileName.clear();
  volume = 1.0;
  effects = 0;
  pan = 0.0;
  preload = true;
  stream.reset();
  handle = -1;  // SND_Release does nothing: the slot stays taken
}

// On a missing or refused name the result is false and the record stays cleared.
bool CSound::LoadFromFile(const char* name, int32_t newKind, bool newPreload) {
  Clear();
  // Both tests resolve the name and refuse one that leaves the save area or the program's folder.
  if (!name || !(LoadSave_SaveFileExists(name) || LoadSave_BundleFileExists(name))) return false;
  extension = File_GetExtension(name);
  fileName = File_GetName(name);
  stream = std::make_unique<CStream>();
  stream->LoadFromFile(name, 0);  // an unreadable file leaves it empty: preparing reports it
  kind = newKind;
  preload = newPreload;
  if (preload) Prepare();
  return true;
}

// e is the record and base the start that its text offsets count from. The word at e + 0 is the
// name's offset, which Sound_Init reads itself.
void CSound::LoadFromChunk(const uint8_t* e, const uint8_t* base) {
  Clear();
  kind = int32_t(Le_ReadU32(e + 4));
  const char* ext = TextAt(base, Le_ReadU32(e + 8));
  const char* file = TextAt(base, Le_ReadU32(e + 12));
  extension = ext ? ext : "";
  fileName = file ? file : "";
  effects = int32_t(Le_ReadU32(e + 16));
  float v, p;
  uint32_t bits = Le_ReadU32(e + 20);
  // The word holds the bits of a float, so they are copied, not converted as a number.
  std::memcpy(&v, &bits, 4);
  bits = Le_ReadU32(e + 24);
  std::memcpy(&p, &bits, 4);
  volume = v;
  pan = p;
  preload = Le_ReadU32(e + 28) != 0;
  audoIndex = int32_t(Le_ReadU32(e + 32));
}

// Each call that reaches a loader takes another slot and overwrites the handle. A non-zero kind
// with an .mp3 extension gets a slot with no sound in it and returns before its volume is set;
// SND_Play finds such music by file name.
void CSound::Prepare() {
  s_bufferLabel = fileName;
  if (kind != 0 && extension.compare(0, 4, ".mp3") == 0) {
    handle = SND_LoadFromMemory(nullptr, kind);
    return;
  }
  if (kind >= 0 && kind != 3) {
    // Wave data from the game file is preferred; the stream serves records loaded from a file of
    // their own. With neither, no slot is taken.
    if (!waveData && !stream) return;
    if (waveData) {
      handle = SND_LoadFromMemory(waveData, kind);
    } else {
      handle = SND_LoadFromStream(stream.get(), kind);
    }
  }
  if (kind == 3) handle = SND_LoadFromMemory(nullptr, 3);
  // The volume goes in as a fade, so it reaches the gain in a later tick. For kind 3 it moves the
  // shared music volume.
  if (handle >= 0) SND_SetVolume(handle, volume, 0);
}

void Sound_Clear() {
  s_sounds.clear();
  s_names.clear();
  s_hasName.clear();
}

// The body is a count followed by that many offsets from base, not from body: the offset for i 2
// is read at body + 12. A zero offset leaves a gap, so indices still match the data.
bool Sound_Init(const uint8_t* body, uint32_t, const uint8_t* base) {
  ReleaseConsole->Output("Sound_Init()\n");
  uint32_t n = Le_ReadU32(body);
  Sound_Clear();
  s_sounds.resize(n);
  s_names.assign(n, std::string());
  s_hasName.assign(n, false);
  for (uint32_t i = 0; i < n; i++) {
    uint32_t at = Le_ReadU32(body + 4 + 4 * i);
    if (!at) continue;
    s_sounds[i] = std::make_unique<CSound>();
    s_sounds[i]->LoadFromChunk(base + at, base);
    if (const char* name = TextAt(base, Le_ReadU32(base + at))) {
      s_names[i] = name;
      s_hasName[i] = true;
    }
  }
  return true;
}

bool Wave_Init(const uint8_t* body, uint32_t length, const uint8_t* base) {
  ReleaseConsole->Output("Wave_Init()\n");
  uint32_t m = length >= 4 ? Le_ReadU32(body) : 0;
  uint32_t room = length >= 4 ? (length - 4) / 4 : 0;
  // The count is cut to the entries that fit: a length of 14 has room for (14 - 4) / 4 = 2.
  if (m > room) m = room;
  for (auto& s : s_sounds) {
    if (!s) continue;
    uint32_t at =
        (s->audoIndex >= 0 && uint32_t(s->audoIndex) < m) ? Le_ReadU32(body + 4 + 4 * s->audoIndex) : 0;
    // A pointer into the loaded data, not a copy, so that memory must outlive the record's use of
    // it. An index outside the table leaves null.
    s->waveData = at ? base + at : nullptr;
  }
  return true;
}

bool Sound_Prepare() {
  for (auto& s : s_sounds)
    if (s) s->Preload();
  return true;
}

int32_t Sound_Number() { return int32_t(s_sounds.size()); }
bool Sound_Exists(int32_t i) { return i >= 0 && i < Sound_Number() && s_sounds[size_t(i)]; }
const char* Sound_Name(int32_t i) {
  if (!Sound_Exists(i) || !s_hasName[size_t(i)]) return "<undefined>";
  return s_names[size_t(i)].c_str();
}
// The search is linear and case sensitive, and the lowest index wins when names repeat.
int32_t Sound_Find(const char* name) {
  if (!name) return -1;
  for (int32_t i = 0; i < Sound_Number(); i++)
    if (s_sounds[size_t(i)] && s_hasName[size_t(i)] && s_names[size_t(i)] == name) return i;
  return -1;
}
CSound* Sound_Data(int32_t i) { return (i >= 0 && i < Sound_Number()) ? s_sounds[size_t(i)].get() : nullptr; }

// The entry is appended before its file is loaded. On failure the result is -1, but the cleared
// record keeps its index, so the next sound added gets the one after.
int32_t Sound_Add(const char* fileName, int32_t kind, bool preload) {
  size_t i = s_sounds.size();
  s_sounds.push_back(std::make_unique<CSound>());
  s_names.push_back(fileName ? fileName : "");
  s_hasName.push_back(fileName != nullptr);
  return s_sounds[i]->LoadFromFile(fileName, kind, preload) ? int32_t(i) : -1;
}

// A sound's slot outlives its record: the sound is stopped before the record goes, since nothing
// could stop it afterwards.
static void StopBeforeRemoval(int32_t i) {
  CSound* s = Sound_Data(i);
  if (s && s->handle >= 0) SND_Stop(s->fileName.c_str(), s->handle);
}

// The stored name is kept, so Sound_Find still finds the index under it. Only the range is
// checked, so a gap can be filled too.
bool Sound_Replace(int32_t i, const char* fileName, int32_t kind, bool preload) {
  if (i < 0 || i >= Sound_Number()) return false;
  StopBeforeRemoval(i);
  s_sounds[size_t(i)] = std::make_unique<CSound>();
  return s_sounds[size_t(i)]->LoadFromFile(fileName, kind, preload);
}

// The entry becomes a gap instead of being erased, as erasing would shift the index of each later
// sound.
bool Sound_Delete(int32_t i) {
  if (!Sound_Exists(i)) return false;
  StopBeforeRemoval(i);
  s_sounds[size_t(i)].reset();
  s_names[size_t(i)].clear();
  s_hasName[size_t(i)] = false;
  return true;
}

// ---- playing a sound of the table ---------------------------------------------------------

void Sound_Play(CSound* s, bool loop) {
  SND_Play(s->fileName.c_str(), s->GetHandle(), loop);
  // The sound starts at the slot's present gain, and the following ticks bring it to the record's
  // volume.
  SND_SetVolume(s->GetHandle(), s->volume, 1);
}

void Sound_Stop(CSound* s) { SND_Stop(s->fileName.c_str(), s->GetHandle()); }

bool Sound_IsPlaying(CSound* s) { return SND_IsPlaying(s->fileName.c_str(), s->GetHandle()); }

// ---- slots -------------------------------------------------------------------------------

int32_t SND_AllocSlot(int32_t kind) {
  size_t i = 0;
  while (i < s_slots.size() && s_slots[i].inUse) i++;
  if (i == s_slots.size()) s_slots.push_back(SoundSlot());
  s_slots[i].inUse = true;
  // Kind 3 is stored as 1, so later tests for a music slot compare with one value.
  s_slots[i].kind = kind == 3 ? 1 : kind;
  s_slots[i].sound = nullptr;
  return int32_t(i);
}

// An entry is a 4-byte length followed by the WAVE image. A slot number comes back even when
// nothing is loaded, so a valid handle does not mean there is a sound.
int32_t SND_LoadFromMemory(const uint8_t* entry, int32_t kind) {
  int32_t slot = SND_AllocSlot(kind);
  if (s_slots[size_t(slot)].kind == 1 || !entry) return slot;
  s_slots[size_t(slot)].sound = HardwareLoad(entry + 4, Le_ReadU32(entry));
  return slot;
}

// Streams load whatever their kind: a music kind added from a WAV file still plays from its slot.
// An empty stream (a file that could not be read) goes to the loader too, which reports it.
int32_t SND_LoadFromStream(const CStream* stream, int32_t kind) {
  int32_t slot = SND_AllocSlot(kind);
  if (stream) s_slots[size_t(slot)].sound = HardwareLoad(stream->GetMemory(), stream->GetSize());
  return slot;
}

// Null covers both a number outside the table and a slot without a sound, so callers need one
// test.
static HWSound* SlotSound(int32_t slot) {
  return (slot >= 0 && size_t(slot) < s_slots.size()) ? s_slots[size_t(slot)].sound : nullptr;
}
static bool InRange(int32_t slot) { return slot >= 0 && size_t(slot) < s_slots.size(); }

int32_t SND_SlotCount() { return int32_t(s_slots.size()); }
const HWSound* SND_SlotSound(int32_t slot) { return SlotSound(slot); }

void SND_Play(const char* fileName, int32_t slot, bool loop) {
  if (Audio_NoAudio) return;
  std::string name = fileName ? fileName : "";
  // The file name is tested before the slot, so music plays even with a handle of -1.
  if (fileName && EndsWith(name, ".mp3")) {
    s_currentMusic = name;
    PlayMusic(name, loop);
    return;
  }
  if (fileName && (EndsWith(name, ".mid") || EndsWith(name, ".midi"))) {
    s_currentMusic = name;
    std::string copy = name.substr(0, 255);
    if (copy.size() >= 3) copy.replace(copy.size() - 3, 3, "mp3");
    PlayMusic(copy, loop);
    return;
  }
  HWSound* h = SlotSound(slot);
  if (!InRange(slot) || !h) return;
  // Sources are used in turn, so the fifth play returns to the first source and restarts it if it
  // is still sounding.
  ALuint src = h->sources[h->nextSource];
  h->nextSource = (h->nextSource + 1) % 4;
  // The gain is set on each start because the tick only updates sources that are playing during a
  // fade.
  alSourcef(src, AL_GAIN, h->gain * s_masterVolume);
  CheckError();
  alSourcei(src, AL_LOOPING, loop ? 1 : 0);
  CheckError();
  alSourcePlay(src);
  CheckError();
}

void SND_Stop(const char* fileName, int32_t slot) {
  if (Audio_NoAudio) return;
  // The name is compared with the one requested, not the one the player was given. A match ends
  // here and leaves the slot's sources alone.
  if (!s_currentMusic.empty() && fileName && s_currentMusic == fileName) {
    s_musicName.clear();
    MP3_Stop();
    s_currentMusic.clear();
    return;
  }
  if (HWSound* h = SlotSound(slot))
    for (ALuint s : h->sources) {
      alSourceStop(s);
      CheckError();
    }
}

// Music is matched by its requested name; for other sounds one playing source of the four is
// enough.
bool SND_IsPlaying(const char* fileName, int32_t slot) {
  if (Audio_NoAudio) return false;
  if (fileName && !s_currentMusic.empty() && s_currentMusic == fileName) return MP3_IsPlaying();
  HWSound* h = SlotSound(slot);
  if (!h) return false;
  for (ALuint s : h->sources) {
    ALint state = 0;
    alGetSourcei(s, AL_SOURCE_STATE, &state);
    CheckError();
    if (state == AL_PLAYING) return true;
  }
  return false;
}

void SND_StopAll() {
  if (Audio_NoAudio) return;
  for (SoundSlot& slot : s_slots)
    if (slot.sound)
      for (ALuint s : slot.sound->sources) {
        alSourceStop(s);
        CheckError();
      }
  s_musicName.clear();
  MP3_Stop();
}

// The new fade replaces a running one and starts from the present level: from 1.0 to 0.4 over 6
// frames is a step of -0.1. The frame count is a divisor, so it must not be zero.
void SND_SetVolume(int32_t slot, double volume, int32_t timeMs) {
  if (Audio_NoAudio || !InRange(slot)) return;
  int32_t frames = Audio_FadeFrames(timeMs);
  // Music slots have no gain of their own; a fade on one of them moves the volume of all music.
  if (s_slots[size_t(slot)].kind == 1) {
    s_musicStep = float((volume - s_musicVolume) / frames);
    s_musicFrames = frames;
    return;
  }
  if (HWSound* h = SlotSound(slot)) {
    h->gainStep = float((volume - h->gain) / frames);
    h->gainFrames = frames;
  }
}

// Sources already playing keep their gain until a fade step or a new play applies this.
void SND_SetMasterVolume(float volume) { s_masterVolume = volume; }

// ---- SoundHardware -----------------------------------------------------------------------

void SoundHardware_Init() {
  if (Audio_NoAudio) return;
  s_initialised = true;
  s_musicName.clear();
}

// Handles kept in records do not survive this, so sounds must be prepared again to get new slots.
void SoundHardware_ForgetSlots() { s_slots.clear(); }

void SoundHardware_Tick() {
  if (Audio_NoAudio) return;
  Audio_CheckALError("SoundHardware::Tick");
  for (SoundSlot& slot : s_slots) {
    HWSound* h = slot.sound;
    // A frame count of zero means that no fade is running and the gain is left alone.
    if (!slot.inUse || !h || h->gainFrames <= 0) continue;
    h->gain += h->gainStep;
    // Rounding in the steps or a target outside the range must not take the gain beyond 0 to 1.
    if (h->gain < 0) h->gain = 0;
    if (h->gain > 1) h->gain = 1;
    h->gainFrames--;
    for (ALuint s : h->sources) {
      ALint state = 0;
      alGetSourcei(s, AL_SOURCE_STATE, &state);
      CheckError();
      // Idle sources are skipped, since SND_Play sets their gain when they next start.
      if (state == AL_PLAYING) {
        alSourcef(s, AL_GAIN, h->gain * s_masterVolume);
        CheckError();
      }
    }
  }
  // The music fade runs once per tick, outside the slot loop: from 1.0 to 0 in 4 frames it passes
  // 0.75, 0.5 and 0.25.
  if (s_musicFrames >= 1) {
    s_musicFrames--;
    s_musicVolume += s_musicStep;
    MP3_SetVolume(s_musicVolume);
  }
}

void SoundHardware_Quit() {
  // The flag makes a second call do nothing, so the music player is shut down once for each
  // initialisation.
  if (!s_initialised || Audio_NoAudio) return;
  MP3_Quit();
  s_initialised = false;
}
