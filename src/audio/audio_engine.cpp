// Sound records, the chunk loaders, start-up and shut-down, voices, playback and the audio tick.
#include "audio/audio_engine.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/console.h"
#include "core/constants.h"
#include "core/timing.h"
#include "gamedata/chunk_dispatch.h"
#include "gamedata/le_bytes.h"
#include "gamedata/options.h"
#include "world/room.h"
#include "world/run_room.h"
#include "lib/save_area.h"
#include "audio/audio_internal.h"
#include "audio/ogg_audio.h"
#include "audio/openal/al_internal.h"
#include "audio/sound_older.h"

// Keeps the sound records and voices of the game and plays them through OpenAL sources and an Ogg
// player. The loaders fill the records from the SOND and AUDO chunks, and Audio_Prepare then turns
// the data of group 0 into buffers or Ogg references. A play call looks up the record, takes a
// voice from Audio_AllocVoice, sets up the source with the voice's index and starts it through
// Audio_StartVoice. Audio_Tick moves fades, delayed stops and queues forward, so it has to run
// regularly. The lists are shared by all these steps without a lock here. Sources and voices are
// torn down before the sounds whose buffers they use.
bool Audio_NoAudio = false;
bool Audio_EngineEnabled = false;

namespace {

std::vector<CAudioSound*> s_assets;
// Runs parallel to s_assets: the same index gives the name of the same sound, and a gap in one is
// a gap in the other.
std::vector<char*> s_names;
std::vector<CAudioSound*> s_bufferSounds;
std::vector<CAudioSound*> s_queues;
std::vector<CAudioSound*> s_streams;
std::vector<CAudioVoice*> s_voices;
// A voice's source field is an index into this list, not an OpenAL name. Audio_GetSourceName does
// the translation.
std::vector<ALuint> s_sources;
int32_t s_sourceCount = 0;
// Upper bound for s_voices. It equals the number of sources, so a new voice finds a source at its
// own index.
int32_t s_voiceLimit = 0;
// Voice ids count up from above AUDIO_VOICE_BASE, so a test against that base is enough to tell a
// playing voice from a sound. A reused voice gets a fresh id, which makes the old id go stale.
int32_t s_nextVoiceId = AUDIO_VOICE_BASE + 1;
const float kDefaultMaxDistance = 100000.0f;
std::string s_fileFolder;

// The copy comes from malloc and belongs to the caller, who must release it with std::free. Null
// stays null, which the records use for a missing text.
char* CopyText(const char* s) {
  if (!s) return nullptr;
  size_t n = std::strlen(s) + 1;
  char* c = static_cast<char*>(std::malloc(n));
  std::memcpy(c, s, n);
  return c;
}

// Offset 0 stands for no text. Any other result points into the chunk data itself, so it must be
// copied if it is to outlive that data.
const char* TextAt(const uint8_t* base, uint32_t offset) {
  return offset ? reinterpret_cast<const char*>(base + offset) : nullptr;
}

bool Off() { return Audio_NoAudio || !Audio_EngineEnabled; }

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

}  // namespace

uint32_t Audio_DefaultListenerMask = 1;

// ---- records -----------------------------------------------------------------------------

CAudioSound::CAudioSound() = default;

// Frees what the record owns: the two copied texts and the OpenAL buffer. waveData and oggData are
// left alone because they point into the loaded game data. Both 0 and -1 in alBuffer mean that
// there is no buffer.
CAudioSound::~CAudioSound() {
  std::free(fileName);
  std::free(streamPath);
  if (alBuffer != ALuint(-1) && alBuffer != 0 && alIsBuffer(alBuffer)) alDeleteBuffers(1, &alBuffer);
  queueVoice = nullptr;
}

// Reads one SOND record: e is the record, base the start of the data that text offsets count from.
// Everything tied to the sound data is reset, because that data arrives later through Audio_WAVs
// and is made playable by Prepare. The highest field read is at 32, so the record must hold 36
// bytes, which CheckSond verifies.
void CAudioSound::LoadFromChunk(const uint8_t* e, const uint8_t* base) {
  std::free(fileName);
  fileName = CopyText(TextAt(base, Le_ReadU32(e + 12)));
  uint32_t volumeBits = Le_ReadU32(e + 20);
  // The volume is stored as the bits of a float, so they are copied over unconverted: 0x3F000000
  // becomes 0.5.
  std::memcpy(&gain, &volumeBits, 4);
  pitch = 1.0f;
  audoIndex = int32_t(Le_ReadU32(e + 32));
  gainStep = 0.0f;
  gainFrames = 0;
  waveData = nullptr;
  alBuffer = 0;
  length = -1.0f;
  totalFrames = 0;
  sampleRate = 0;
  channels = 1;
  startPosition = 0.0f;
  decodeOnLoad = false;
  group = int32_t(Le_ReadU32(e + 28));
  int32_t kind = int32_t(Le_ReadU32(e + 4));
  streamed = compressed = false;
  // The kind decides what Prepare does with the data. 100 and 1 to 99 stream from a file, 101 is a
  // plain sample, 102 stays compressed in memory and 103 is decoded into a buffer at load. Zero,
  // negative and other values fall through as plain samples, like 101.
  switch (kind) {
    case 100: streamed = compressed = true; break;
    case 101: break;
    case 102: compressed = true; break;
    case 103: decodeOnLoad = true; break;
    default:
      if (kind > 0 && kind < 100) streamed = compressed = true;
      break;
  }
  oggData = nullptr;
  oggSize = 0;
  std::free(streamPath);
  streamPath = nullptr;
}

int32_t AudioGroup_Count();
bool AudioGroup_IsLoaded(int32_t index);

// Makes the sound playable once its waveData is set. Called for one group at a time: sounds of
// other groups return untouched, while a game without groups has its sounds moved to group 0
// whatever g is.
void CAudioSound::Prepare(int32_t g) {
  if (Audio_NoAudio || !waveData) return;
  if (AudioGroup_Count() > 0) {
    if (group != g) return;
  } else {
    group = 0;
  }
  if (streamed) {
    // A streamed sound needs no buffer. Dropping the old path makes Audio_ResolveStreamPath look
    // the file up again at the next play.
    std::free(streamPath);
    streamPath = nullptr;
    return;
  }
  // The entry starts with its length word and the bytes follow at once. The Ogg cases keep
  // pointers to these bytes instead of copying them, so the data must stay in memory as long as
  // the sound may play.
  uint32_t len = Le_ReadU32(waveData);
  const uint8_t* data = waveData + 4;
  if (decodeOnLoad) {
    // DecompressOgg is handed nothing but the sound, so data and size have to be in place before
    // the call.
    oggData = data;
    oggSize = len;
    alBuffer = g_OggAudio.DecompressOgg(this);
  } else if (compressed) {
    oggData = data;
    oggSize = len;
  } else {
    ALuint b = alutCreateBufferFromFileImage(data, ALsizei(len));
    // Both error states are read before either is judged, so that neither is left over to be
    // blamed on a later call.
    ALenum ae = alutGetError();
    ALenum le = alGetError();
    // Refused data leaves the sound silent without a word: this also runs on a group's loader
    // thread, which does not print.
    if (ae == ALUT_ERROR_NO_ERROR && le == AL_NO_ERROR && b != 0) {
      alBuffer = b;
    } else if (b != 0) {
      alDeleteBuffers(1, &b);
    }
  }
}

// ---- files beside the program ------------------------------------------------------------

void Audio_SetFileFolder(const std::string& folder) { s_fileFolder = folder; }

// Gives the path a sound file is looked up under, or an empty string if the name cannot be used.
// With the folder "pack", "a.ogg" becomes "pack/a.ogg", while "sub/a.ogg" gives an empty string,
// which Audio_BundleFileExists answers with false.
std::string Audio_BundlePath(const char* name) {
  if (!name || !*name) return std::string();
  if (!s_fileFolder.empty()) {
    // Only plain names: a sound's file name never leaves the folder it is looked up in.
    if (std::strchr(name, '/') || std::strstr(name, "..")) return std::string();
    return s_fileFolder + "/" + name;
  }
  return LoadSave_BundlePath(name);
}

bool Audio_BundleFileExists(const std::string& path) { return !path.empty() && LoadSave_FileExists(path); }

// Runs at play time, not at load time. A path once found is kept. If the file is missing,
// streamPath stays null and the next play looks again.
void Audio_ResolveStreamPath(CAudioSound* s) {
  if (!s->streamed || s->streamPath) return;
  std::string path = Audio_BundlePath(s->fileName);
  if (Audio_BundleFileExists(path)) s->streamPath = CopyText(path.c_str());
}

// ---- chunk loaders -----------------------------------------------------------------------

static void FreeAssets() {
  // Deleting a sound also deletes its OpenAL buffer, and OpenAL refuses that while a source still
  // holds the buffer. Sources must therefore let go first, as Audio_Quit arranges.
  for (CAudioSound* s : s_assets) delete s;
  s_assets.clear();
  for (char* n : s_names) std::free(n);
  s_names.clear();
}

// The options chunk (read before SOND) decides which layer holds the game's sounds.
static bool NewAudio() { return (g_Options.flags & OPTION_NEW_AUDIO) != 0; }

// Reads a count and that many record offsets, which count from base and not from body. An offset
// of 0 leaves a null slot instead of being skipped, because a sound's id is its index in the list
// and later ids would shift otherwise. Relies on CheckSond for the bounds.
bool Audio_Load(uint8_t* body, uint32_t length, uint8_t* base) {
  if (!NewAudio()) return Sound_Init(body, length, base);
  DebugConsole->Output("Audio_Load()\n");
  uint32_t n = Le_ReadU32(body);
  FreeAssets();
  s_assets.assign(n, nullptr);
  s_names.assign(n, nullptr);
  for (uint32_t i = 0; i < n; i++) {
    uint32_t at = Le_ReadU32(body + 4 + 4 * i);
    if (!at) continue;
    CAudioSound* s = new CAudioSound();
    s->LoadFromChunk(base + at, base);
    s_assets[i] = s;
    s_names[i] = CopyText(TextAt(base, Le_ReadU32(base + at)));
  }
  return true;
}

void AudioGroup_Init(int32_t count, const std::vector<std::string>& names);

// Collects the group names in index order. A group without a record or name still adds an empty
// string, since sounds refer to groups by number.
bool AudioGroup_Load(uint8_t* body, uint32_t, uint8_t* base) {
  if (!NewAudio()) return true;
  DebugConsole->Output("AudioGroup_Load()\n");
  uint32_t n = Le_ReadU32(body);
  std::vector<std::string> names;
  for (uint32_t i = 0; i < n; i++) {
    uint32_t at = Le_ReadU32(body + 4 + 4 * i);
    const char* name = at ? TextAt(base, Le_ReadU32(base + at)) : nullptr;
    names.push_back(name ? name : "");
  }
  AudioGroup_Init(int32_t(n), names);
  return true;
}

// Points the sounds of group g at their entries in this sound table. The table starts with a
// count, then come offsets from base. A sound with an index outside the table or an offset of 0
// gets a null waveData, and Prepare then leaves it silent. Runs after the SOND records exist and
// before Prepare.
bool Audio_WAVs(uint8_t* body, uint32_t length, uint8_t* base, int32_t g) {
  DebugConsole->Output("Audio_WAVs()\n");
  uint32_t count = length >= 4 ? Le_ReadU32(body) : 0;
  // The table is bounded by the chunk, whatever the count word says.
  uint32_t room = length >= 4 ? (length - 4) / 4 : 0;
  // A chunk of 12 bytes has room for (12 - 4) / 4 = 2 offsets, so a count of 50 is cut to 2.
  if (count > room) count = room;
  bool noGroups = AudioGroup_Count() == 0;
  for (CAudioSound* s : s_assets) {
    if (!s) continue;
    // Without groups the number in the record has no meaning, so it is overwritten before the
    // comparison that would otherwise skip the sound.
    if (noGroups) s->group = 0;
    if (s->group != g) continue;
    uint32_t at =
        (s->audoIndex >= 0 && uint32_t(s->audoIndex) < count) ? Le_ReadU32(body + 4 + 4 * s->audoIndex) : 0;
    s->waveData = at ? base + at : nullptr;
  }
  return true;
}

static bool LoadAudo(uint8_t* body, uint32_t length, uint8_t* base) {
  if (!NewAudio()) return Wave_Init(body, length, base);
  return Audio_WAVs(body, length, base, 0);
}

// Proves the list, the records and their texts to lie inside the data before Audio_Load reads them
// without checks of its own. The 36 bytes must grow along with LoadFromChunk if that ever reads a
// further field.
static bool CheckSond(ChunkCheck* c) {
  uint32_t n = 0;
  if (!ChunkCheck_List(c, c->bodyStart, &n, "sound list")) return false;
  for (uint32_t i = 0; i < n; i++) {
    uint32_t at = 0;
    ChunkCheck_Word(c, c->bodyStart + 4 + 4 * i, &at, "sound offset");
    if (!at) continue;
    if (!ChunkCheck_Record(c, at, 36, "sound")) return false;
    uint32_t name = 0, ext = 0, file = 0;
    ChunkCheck_Word(c, at, &name, "sound name");
    ChunkCheck_Word(c, at + 8, &ext, "sound extension");
    ChunkCheck_Word(c, at + 12, &file, "sound file");
    if (!ChunkCheck_Text(c, at, name, true, "sound name") ||
        !ChunkCheck_Text(c, at + 8, ext, true, "sound extension") ||
        !ChunkCheck_Text(c, at + 12, file, true, "sound file name"))
      return false;
  }
  return true;
}

static bool CheckAgrp(ChunkCheck* c) {
  uint32_t n = 0;
  if (!ChunkCheck_List(c, c->bodyStart, &n, "audio group list")) return false;
  for (uint32_t i = 0; i < n; i++) {
    uint32_t at = 0;
    ChunkCheck_Word(c, c->bodyStart + 4 + 4 * i, &at, "audio group offset");
    if (!at) continue;
    if (!ChunkCheck_Record(c, at, 4, "audio group")) return false;
    uint32_t name = 0;
    ChunkCheck_Word(c, at, &name, "audio group name");
    if (!ChunkCheck_Text(c, at, name, true, "audio group name")) return false;
  }
  return true;
}

// AUDO entries: a length word and that many bytes, inside the data.
bool Audio_CheckAudoTable(const uint8_t* data, uint32_t size, uint32_t bodyStart, uint32_t bodyEnd,
                          uint32_t* badAt, const char** why) {
  // The count word itself must fit before it is read.
  if (bodyEnd - bodyStart < 4) {
    *badAt = bodyStart;
    *why = "sound data list is cut short";
    return false;
  }
  uint32_t n = Le_ReadU32(data + bodyStart);
  // Worked out in 64 bits because count times four can wrap in 32: a count of 0x40000001 would
  // come out as 4 and pass. With 12 bytes of body, 2 entries fit and 3 are refused.
  if (uint64_t(n) * 4 > bodyEnd - bodyStart - 4) {
    *badAt = bodyStart;
    *why = "sound data list runs past its chunk";
    return false;
  }
  for (uint32_t i = 0; i < n; i++) {
    uint32_t at = Le_ReadU32(data + bodyStart + 4 + 4 * i);
    if (!at) continue;
    // The first half of the test guards the second, which reads the length word at that offset.
    // The sums are 64-bit so that an offset near the top of the range cannot wrap round to a small
    // number.
    if (uint64_t(at) + 4 > size || uint64_t(at) + 4 + Le_ReadU32(data + at) > size) {
      *badAt = bodyStart + 4 + 4 * i;
      *why = "sound data entry lies outside the data";
      return false;
    }
  }
  return true;
}

static bool CheckAudo(ChunkCheck* c) {
  uint32_t at = 0;
  const char* why = "";
  if (!Audio_CheckAudoTable(c->data, c->size, c->bodyStart, c->bodyEnd, &at, &why))
    return ChunkCheck_Fail(c, at, "%s", why);
  return true;
}

// Clears both layers without asking which one was in use; the options that decide it may belong to
// another game by then.
static void ClearSounds() {
  Audio_Quit();
  Sound_Clear();
}

// Has to run before game data is read. The choice between the two layers is made inside the
// loaders and not here, since it depends on the options chunk, which is not known yet.
void Audio_RegisterLoaders() {
  GameData_RegisterChunkLoader(ChunkCodeOf("SOND"), Audio_Load, CheckSond);
  GameData_RegisterChunkLoader(ChunkCodeOf("AGRP"), AudioGroup_Load, CheckAgrp);
  GameData_RegisterChunkLoader(ChunkCodeOf("AUDO"), LoadAudo, CheckAudo);
  GameData_RegisterClear(CLEAR_SOUND, ClearSounds);
  Code_Constant_SetAssetFinder(ASSET_FIND_LEGACY_SOUND, Sound_Find);
  Code_Constant_SetAssetFinder(ASSET_FIND_AUDIO_SOUND, Audio_Find);
}

// ---- start-up and shut-down --------------------------------------------------------------

CAudioListener* Audio_MakeListener();

// The audio off leaves the choice of layer alone: the game's sounds stay the engine's, and every
// operation answers as without audio.
void Audio_Init() {
  if (Off()) return;
  // The listener starts at the origin, facing along +z with +y up.
  CAudioListener* l = Audio_MakeListener();
  Audio_CreateSources(AUDIO_DEFAULT_SOURCES);
  alDistanceModel(AL_INVERSE_DISTANCE);
  l->position[0] = l->position[1] = l->position[2] = 0.0f;
  l->lookAt[0] = 0, l->lookAt[1] = 0, l->lookAt[2] = 1;
  l->up[0] = 0, l->up[1] = 1, l->up[2] = 0;
  Audio_CheckALError("Audio_Init");
}

// Makes n sources and n Ogg channels, so that one index serves as voice, source and channel
// number. Existing sources and voices must be gone already: the list of names is overwritten, not
// released.
void Audio_CreateSources(int32_t n) {
  s_sourceCount = n;
  s_sources.assign(size_t(n), 0);
  alGenSources(n, s_sources.data());
  if (ALenum e = alGetError()) ReleaseConsole->Output("Error creating audio sources %d\n", e);
  g_OggAudio.Init(4, n);
  s_voiceLimit = n;
  Audio_CheckALError("Audio_CreateSources");
}

void AudioGroup_BuildSoundLists(const std::vector<CAudioSound*>& assets);

// Needs the SOND and AUDO data loaded. Prepares group 0 alone; sounds of other groups stay as they
// are here.
void Audio_Prepare() {
  if (Off()) return;
  AudioGroup_BuildSoundLists(s_assets);
  for (CAudioSound* s : s_assets)
    if (s) s->Prepare(0);
}

void Audio_EmittersDropVoices();
void Audio_ForgetQueueVoices();
void Audio_FreeExtras();

static void DeleteSources() {
  if (s_sources.empty()) return;
  // Detaching the buffers first lets them be deleted later together with their sounds.
  for (ALuint s : s_sources) alSourcei(s, AL_BUFFER, 0);
  alDeleteSources(ALsizei(s_sources.size()), s_sources.data());
  s_sources.clear();
}

// The order matters. Voices stop while the Ogg player and sources still exist, then emitters drop
// their voice pointers before the voices are deleted. Sources go before the sounds, because a
// buffer still attached to a source cannot be deleted. The lists end up empty, so a second call
// finds nothing left to free.
void Audio_Quit() {
  if (Audio_EngineEnabled && !s_voices.empty()) Audio_StopAll(true);
  g_OggAudio.Shutdown();
  AudioGroup_FreeAll();
  Audio_EmittersDropVoices();
  DeleteSources();
  FreeAssets();
  for (CAudioVoice* v : s_voices) delete v;
  s_voices.clear();
  for (auto* list : {&s_bufferSounds, &s_queues, &s_streams}) {
    for (CAudioSound* s : *list) delete s;
    list->clear();
  }
  Audio_FreeExtras();
  Ogg_FreeDecodedBlocks();
  s_sourceCount = 0;
  s_voiceLimit = 0;
}

// ---- queries -----------------------------------------------------------------------------

bool Audio_IsQueueId(int32_t id) { return id >= AUDIO_QUEUE_BASE && id < AUDIO_STREAM_BASE; }
bool Audio_IsStreamId(int32_t id) { return id >= AUDIO_STREAM_BASE && id < AUDIO_VOICE_BASE; }

std::vector<CAudioSound*>& Audio_BufferSounds() { return s_bufferSounds; }
std::vector<CAudioSound*>& Audio_Queues() { return s_queues; }
std::vector<CAudioSound*>& Audio_Streams() { return s_streams; }
const std::vector<CAudioVoice*>& Audio_Voices() { return s_voices; }
int32_t Audio_GetSourceCount() { return s_sourceCount; }
ALuint Audio_GetSourceName(int32_t i) {
  return (i >= 0 && size_t(i) < s_sources.size()) ? s_sources[size_t(i)] : 0;
}

// Maps an id to its record by range: loaded sounds from 0, then buffer sounds, queues and streams
// from their own bases. The subtraction is done in 64 bits so that a very negative id cannot
// overflow. A destroyed stream counts as missing even though its record is still in the list.
CAudioSound* Audio_GetSound(int32_t id) {
  int64_t n = int64_t(s_assets.size());
  if (id >= 0 && id <= n) return id < n ? s_assets[size_t(id)] : nullptr;
  auto from = [](std::vector<CAudioSound*>& list, int64_t i) -> CAudioSound* {
    return (i >= 0 && i < int64_t(list.size())) ? list[size_t(i)] : nullptr;
  };
  int64_t i = int64_t(id) - AUDIO_BUFFER_SOUND_BASE;
  if (i >= 0 && i < int64_t(s_bufferSounds.size())) return from(s_bufferSounds, i);
  i = int64_t(id) - AUDIO_QUEUE_BASE;
  if (i >= 0 && i < int64_t(s_queues.size())) return from(s_queues, i);
  i = int64_t(id) - AUDIO_STREAM_BASE;
  if (i >= 0 && i < int64_t(s_streams.size())) {
    CAudioSound* s = from(s_streams, i);
    return (s && !s->destroyed) ? s : nullptr;
  }
  return nullptr;
}

// Searches to the end instead of stopping at the first match, so among equal names the last one
// wins. Gives -1 for null or an unknown name.
int32_t Audio_Find(const char* name) {
  int32_t found = -1;
  if (!name) return -1;
  for (size_t i = 0; i < s_names.size(); i++)
    if (s_names[i] && std::strcmp(s_names[i], name) == 0) found = int32_t(i);
  return found;
}

const char* Audio_GetName(int32_t id) {
  if (Off()) return "<undefined>";
  // A voice id is first turned into the id of the sound it plays. Queues, buffer sounds and
  // streams have no entry in s_names and end up as undefined.
  if (id >= AUDIO_VOICE_BASE) {
    CAudioVoice* v = Audio_FindVoice(id);
    id = v ? v->soundId : -1;
  }
  if (id < 0 || size_t(id) >= s_assets.size() || !s_names[size_t(id)]) return "<undefined>";
  return s_names[size_t(id)];
}

int32_t Audio_GetSoundCount() { return int32_t(s_names.size()); }
const char* Audio_GetSoundName(int32_t i) {
  return (i >= 0 && size_t(i) < s_names.size()) ? s_names[size_t(i)] : nullptr;
}

// The two kinds of id ask different questions: a voice exists while it is playing, a loaded sound
// as long as its slot is filled.
bool Audio_Exists(int32_t id) {
  if (Audio_NoAudio) return false;
  if (id >= AUDIO_VOICE_BASE) {
    CAudioVoice* v = Audio_FindVoice(id);
    return v && v->IsPlaying();
  }
  return id >= 0 && size_t(id) < s_assets.size() && s_assets[size_t(id)];
}

int32_t Audio_GetType(int32_t id) {
  if (Off()) return -1;
  CAudioSound* s = Audio_GetSound(id);
  if (!s) return -1;
  return s->streamed ? 1 : 0;
}

bool Audio_IsAvailable() { return Audio_EngineEnabled; }

// Reading the error also clears it in OpenAL, so a call reports whatever went wrong since the last
// read, not necessarily in the line before. The label may be null.
int32_t Audio_CheckALError(const char* label) {
  ALenum e = alGetError();
  if (e != AL_NO_ERROR) {
    if (label)
      ReleaseConsole->Output("OpenAL error: %d (%s)\n", e, label);
    else
      ReleaseConsole->Output("OpenAL error: %d\n", e);
  }
  return e;
}

// ---- voices ------------------------------------------------------------------------------

CAudioVoice* Audio_FindVoice(int32_t id) {
  // A voice in its delayed stop is passed over, so to callers it is gone as soon as the stop is
  // asked for, although its source is still held for a moment.
  for (CAudioVoice* v : s_voices)
    if (v->active && v->stopping == 0 && v->id == id) return v;
  return nullptr;
}

// Unlike Audio_FindVoice this does not ask for an active voice. Release leaves soundId in place,
// so a queue gets back its idle voice as long as no other sound has taken it.
static CAudioVoice* FindQueueVoice(int32_t id) {
  for (CAudioVoice* v : s_voices)
    if (v->stopping == 0 && v->soundId == id) return v;
  return nullptr;
}

CAudioVoice* Audio_FindQueueVoice(int32_t id) { return FindQueueVoice(id); }

static ALint SourceState(const CAudioVoice* v) {
  ALint state = AL_INITIAL;
  if (v->source >= 0) alGetSourcei(Audio_GetSourceName(v->source), AL_SOURCE_STATE, &state);
  return state;
}

// Finds a voice in four steps: the queue's own voice, an idle or finished one, a new one while
// sources remain, and last a playing one of lower priority. Null means that nothing could be
// taken. The caller must fill in id, sound and priority itself.
CAudioVoice* Audio_AllocVoice(int32_t soundId, float priority) {
  if (Audio_NoAudio) return nullptr;
  CAudioSound* sound = Audio_GetSound(soundId);
  bool newIsOgg = sound && sound->IsOgg();
  if (Audio_IsQueueId(soundId))
    if (CAudioVoice* v = FindQueueVoice(soundId)) return v;
  for (CAudioVoice* v : s_voices) {
    if (Audio_IsQueueId(v->soundId) && v->source >= 0) {
      ALint queued = 0;
      alGetSourcei(Audio_GetSourceName(v->source), AL_BUFFERS_QUEUED, &queued);
      // A queue that still holds buffers keeps its voice even when it is not playing; handing the
      // source to another sound would lose them.
      if (queued > 0) continue;
    }
    if (!v->active) return v;
    if (!v->isOgg) {
      ALint state = SourceState(v);
      if (state == AL_STOPPED || state == AL_INITIAL) {
        // A source that ran to its end does not report back, so the finished voice is cleaned up
        // here, when somebody needs it.
        v->Release();
        return v;
      }
    } else if (v->stopped && v->stopping == 0 && newIsOgg) {
      if (v->emitter) v->emitter->DetachVoice(v);
      return v;
    }
  }
  if (int32_t(s_voices.size()) < s_voiceLimit) {
    CAudioVoice* v = new CAudioVoice();
    // The index is taken before the push, which ties voice i to source i.
    v->source = int32_t(s_voices.size());
    v->listenerMask = Audio_DefaultListenerMask;
    s_voices.push_back(v);
    return v;
  }
  CAudioVoice* best = nullptr;
  for (CAudioVoice* v : s_voices) {
    if (v->isOgg && !newIsOgg) continue;
    // The priority must be strictly lower, and the first of equals is kept. With voices at 5, 2
    // and 2, a sound of priority 3 takes the first 2, while one of priority 2 gets nothing. Voices
    // in a delayed stop sit at -1e9 and so are the first to go.
    if (v->priority < priority && (!best || v->priority < best->priority)) best = v;
  }
  if (!best) return nullptr;
  best->Stop(true);
  // A stolen Ogg voice is released by the player's next tick; the new sound takes it now.
  if (best->active) {
    best->active = false;
    best->stopped = false;
    best->stopping = 0;
    if (best->emitter) best->emitter->DetachVoice(best);
  }
  return best;
}

// Starts the source by the kind of sound: a queue plays the buffers already queued on it, an Ogg
// sound goes to the player's channel with the source's index, and the rest play their buffer. The
// voice becomes active only if one of these started; a sound without data returns false.
bool Audio_StartVoice(CAudioSound* sound, CAudioVoice* voice) {
  if (Audio_NoAudio) return false;
  ALuint src = Audio_GetSourceName(voice->source);
  bool started = false;
  if (sound->isQueue) {
    alSourcePlay(src);
    started = true;
  } else if (sound->IsOgg()) {
    Audio_ResolveStreamPath(sound);
    started = g_OggAudio.PlaySound(voice->source, sound, voice->loop, sound->startPosition,
                                   voice->listenerMask, -1) != -1;
  } else if (sound->alBuffer != ALuint(-1) && sound->alBuffer > 0) {
    alSourcei(src, AL_BUFFER, ALint(sound->alBuffer));
    alBufferSetName(sound->alBuffer, sound->fileName);
    if (alGetError() != AL_NO_ERROR) ReleaseConsole->Output("Error setting sample buffer\n");
    alSourcei(src, AL_LOOPING, voice->loop ? 1 : 0);
    if (sound->startPosition > 0) {
      alSourcef(src, AL_SEC_OFFSET, sound->startPosition);
      Audio_CheckALError("set track position offset failed");
    }
    // The call names no source, so it stands directly before the play it is meant for.
    alSetPlayListenerMask(voice->listenerMask);
    alSourcePlay(src);
    started = true;
  }
  if (started) {
    voice->stopped = false;
    voice->isOgg = sound->IsOgg();
    voice->active = true;
  }
  return started;
}

int32_t Audio_NextVoiceId() { return s_nextVoiceId++; }

// refusePlayingQueue: a play queue whose voice already plays gets -1, and that voice is left as it
// was (its id and priority still belong to the call that started it).
static CAudioVoice* BeginPlay(int32_t soundId, double priority, int32_t loop, int32_t notLoadedResult,
                              int32_t* result, bool refusePlayingQueue = false) {
  CAudioSound* sound = Audio_GetSound(soundId);
  if (!sound) {
    ReleaseConsole->Output("Error: no sound exists for soundid %d\n", soundId);
    *result = 0;
    return nullptr;
  }
  // Checked before a voice is taken, so that a play which cannot succeed does not cut off another
  // sound.
  if (!AudioGroup_IsLoaded(sound->group)) {
    ReleaseConsole->Output("%s: Audio Group %d is not loaded\n", Audio_GetName(soundId), sound->group);
    *result = notLoadedResult;
    return nullptr;
  }
  CAudioVoice* v = Audio_AllocVoice(soundId, float(priority));
  if (!v || (refusePlayingQueue && sound->isQueue && SourceState(v) == AL_PLAYING)) {
    *result = -1;
    return nullptr;
  }
  v->id = s_nextVoiceId++;
  v->soundId = soundId;
  v->loop = loop > 0;
  v->priority = float(priority);
  // The voice may have been used before; a fade left over from its last sound must not carry on
  // into this one.
  v->gain = 1.0f;
  v->gainFrames = 0;
  return v;
}

// The simple play itself: the voice started, or what the play answers when none could start.
static int32_t PlaySimpleVoice(int32_t soundId, double priority, int32_t loop) {
  int32_t result = -1;
  // A sound whose group is not loaded answers -1 here, while the positional and emitter plays
  // answer 0 for it.
  CAudioVoice* v = BeginPlay(soundId, priority, loop, -1, &result, true);
  if (!v) return result;
  CAudioSound* sound = Audio_GetSound(soundId);
  ALuint src = Audio_GetSourceName(v->source);
  v->listenerMask = Audio_DefaultListenerMask;
  if (ALenum e = alGetError()) ReleaseConsole->Output("Error before playing sample %d\n", e);
  // Relative to the listener and at distance zero: the sound moves along with the listener, and
  // the last position of a reused source is wiped out.
  alSourcei(src, AL_SOURCE_RELATIVE, 1);
  alSourcef(src, AL_MAX_DISTANCE, kDefaultMaxDistance);
  alSourcef(src, AL_GAIN, sound->gain);
  alSourcef(src, AL_PITCH, sound->pitch);
  alSource3f(src, AL_POSITION, 0, 0, 0);
  alSource3f(src, AL_VELOCITY, 0, 0, 0);
  Audio_StartVoice(sound, v);
  if (ALenum e = alGetError()) ReleaseConsole->Output("Error playing simple sound %d\n", e);
  return v->id;
}

static int32_t PlayVoiceAt(int32_t soundId, double x, double y, double z, double ref, double max,
                           double factor, int32_t loop, double priority) {
  int32_t result = -1;
  CAudioVoice* v = BeginPlay(soundId, priority, loop, 0, &result);
  if (!v) return result;
  CAudioSound* sound = Audio_GetSound(soundId);
  ALuint src = Audio_GetSourceName(v->source);
  // Reading the error first clears leftovers, so the messages below concern the calls made here.
  if (alGetError() != AL_NO_ERROR) ReleaseConsole->Output("Error prior to playing sample\n");
  alSourcei(src, AL_SOURCE_RELATIVE, 0);
  alSourcef(src, AL_GAIN, sound->gain);
  alSourcef(src, AL_PITCH, sound->pitch);
  if (alGetError() != AL_NO_ERROR) ReleaseConsole->Output("Error setting sample buffer\n");
  alSourcef(src, AL_MAX_DISTANCE, float(max));
  alSourcef(src, AL_REFERENCE_DISTANCE, float(ref));
  alSourcef(src, AL_ROLLOFF_FACTOR, float(factor));
  if (alGetError() != AL_NO_ERROR) ReleaseConsole->Output("Error playing sample\n");
  alSource3f(src, AL_POSITION, float(x), float(y), float(z));
  alSource3f(src, AL_VELOCITY, 0, 0, 0);
  if (alGetError() != AL_NO_ERROR) ReleaseConsole->Output("Error updating sample position\n");
  Audio_StartVoice(sound, v);
  return v->id;
}

static int32_t PlayVoiceOn(int32_t e, int32_t soundId, int32_t loop, double priority) {
  if (ALenum err = alGetError()) ReleaseConsole->Output("Error prior to playing sample 2 %d\n", err);
  // The emitter is checked before BeginPlay, so that a bad one does not cost another sound its
  // voice.
  if (e < 0 || e >= Audio_EmitterSlots()) return -1;
  CAudioEmitter* em = Audio_GetEmitter(e);
  if (!em) {
    ReleaseConsole->Output("Audio_PlaySound Attempting to play sound on inactive emitter %d\n", e);
    return -1;
  }
  int32_t result = -1;
  CAudioVoice* v = BeginPlay(soundId, priority, loop, 0, &result);
  if (!v) return result;
  CAudioSound* sound = Audio_GetSound(soundId);
  ALuint src = Audio_GetSourceName(v->source);
  em->AttachVoice(v);
  if (ALenum err = alGetError()) ReleaseConsole->Output("Error prior to playing sample %d\n", err);
  alSourcei(src, AL_SOURCE_RELATIVE, 0);
  alSourcef(src, AL_MAX_DISTANCE, em->falloffMax);
  alSourcef(src, AL_REFERENCE_DISTANCE, em->falloffRef);
  alSourcef(src, AL_ROLLOFF_FACTOR, em->falloffFactor);
  // The gains multiply: a sound at 0.5 on an emitter at 0.5 plays at 0.25. Pitch combines in the
  // same way.
  alSourcef(src, AL_GAIN, sound->gain * em->gain);
  alSourcef(src, AL_PITCH, sound->pitch * em->pitch);
  alSource3f(src, AL_POSITION, em->position[0], em->position[1], em->position[2]);
  alSource3f(src, AL_VELOCITY, em->velocity[0], em->velocity[1], em->velocity[2]);
  Audio_StartVoice(sound, v);
  if (ALenum err = alGetError()) ReleaseConsole->Output("Error playing sample %d\n", err);
  return v->id;
}

namespace {
AudioObserver s_observer = nullptr;

// Runs after the attempt to play, since the voice is an argument, and passes it on unchanged.
// Failed plays are reported too, with the 0 or -1 they answered.
int32_t ObservePlay(int32_t soundId, int32_t voice, double priority, int32_t loop) {
  AudioRequest request{AudioRequest::Play};
  request.id = soundId;
  request.voice = voice;
  request.priority = priority;
  request.loop = loop > 0;
  Audio_Observe(request);
  return voice;
}
}  // namespace

void Audio_SetObserver(AudioObserver observer) { s_observer = observer; }

void Audio_Observe(const AudioRequest& request) {
  if (s_observer) s_observer(request);
}

int32_t Audio_PlaySimpleSound(int32_t soundId, double priority, int32_t loop) {
  if (Off()) return -1;
  return ObservePlay(soundId, PlaySimpleVoice(soundId, priority, loop), priority, loop);
}

int32_t Audio_PlaySoundAt(int32_t soundId, double x, double y, double z, double ref, double max,
                          double factor, int32_t loop, double priority) {
  if (Off()) return -1;
  return ObservePlay(soundId, PlayVoiceAt(soundId, x, y, z, ref, max, factor, loop, priority), priority,
                     loop);
}

int32_t Audio_PlaySoundOn(int32_t e, int32_t soundId, int32_t loop, double priority) {
  if (Off()) return -1;
  return ObservePlay(soundId, PlayVoiceOn(e, soundId, loop, priority), priority, loop);
}

// A delayed stop silences the source at once and leaves the rest to Audio_Tick; an immediate one
// ends the voice now. Queue voices are let through even when inactive, because their source may
// still hold buffers.
void CAudioVoice::Stop(bool immediately) {
  if (Audio_NoAudio) return;
  if (!active && !Audio_IsQueueId(soundId)) return;
  ALuint src = Audio_GetSourceName(source);
  if (!immediately) {
    // A repeated delayed stop changes nothing, so the countdown is not started over.
    if (stopping == 0) {
      stopping = 1;
      gain = 0.0f;
      // Makes the dying voice the first choice when Audio_AllocVoice has to steal one.
      priority = -1e9f;
      if (source >= 0) alSourcef(src, AL_GAIN, 0.0f);
    }
    return;
  }
  stopped = true;
  CAudioSound* s = Audio_GetSound(soundId);
  if (s && s->IsOgg()) {
    g_OggAudio.StopSound(source);
    // An Ogg voice is not released here and can still be active on return, which Audio_AllocVoice
    // allows for when it steals one.
    return;
  }
  if (source >= 0) alSourceStop(src);
  if (ALenum e = alGetError()) ReleaseConsole->Output("Error stopping sound %d error code %d\n", soundId, e);
  Release();
}

// Frees the voice for the next sound but keeps its id and soundId. The source should have stopped,
// as OpenAL refuses to change the buffer of a playing one.
void CAudioVoice::Release() {
  active = false;
  stopping = 0;
  stopped = false;
  if (emitter) {
    emitter->DetachVoice(this);
    emitter = nullptr;
  }
  // Comes before the buffer is cleared, because setting AL_BUFFER to 0 also empties the source's
  // queue.
  Audio_ProcessQueue(this, soundId, true);
  if (source >= 0) alSourcei(Audio_GetSourceName(source), AL_BUFFER, 0);
}

// A voice id stops that one voice, a sound id stops the voices playing that sound. Both use the
// delayed stop.
void Audio_StopSound(int32_t id) {
  if (Off()) return;
  AudioRequest request{AudioRequest::Stop};
  request.id = id;
  Audio_Observe(request);
  if (id >= AUDIO_VOICE_BASE) {
    if (CAudioVoice* v = Audio_FindVoice(id)) v->Stop(false);
    return;
  }
  for (CAudioVoice* v : s_voices)
    if (v->soundId == id && !v->stopped) v->Stop(false);
}

void Audio_StopAll(bool immediately) {
  if (Off()) return;
  Audio_Observe(AudioRequest{AudioRequest::StopAll});
  for (CAudioVoice* v : s_voices) v->Stop(immediately);
}

void Audio_StopAll() { Audio_StopAll(true); }

// Each channel is an OpenAL source with a voice and an Ogg channel of its own, made up front: a
// script's count is held to what the mixer can serve, so a huge one cannot exhaust memory.
constexpr int32_t kMaxChannels = 1024;

void Audio_SetChannelCount(int32_t n) {
  if (Off()) return;
  if (n < 2) n = 2;
  if (n > kMaxChannels) n = kMaxChannels;
  n = n + (n % 4);
  // An unchanged count returns early, since going on would cut off all that is playing.
  if (n == s_sourceCount) return;
  ReleaseConsole->Output("Audio setting channel count to %d\n", n);
  // The sounds stop while their sources exist. Then all pointers to voices held by emitters and
  // queues are dropped before the voices are deleted. Voices cannot be kept, as they are bound by
  // index to the old sources.
  Audio_StopAll(true);
  g_OggAudio.Shutdown();
  DeleteSources();
  for (CAudioVoice* v : s_voices)
    if (v->emitter) v->emitter->DetachVoice(v);
  Audio_EmittersDropVoices();
  Audio_ForgetQueueVoices();  // the voices the queues took are deleted here
  for (CAudioVoice* v : s_voices) delete v;
  s_voices.clear();
  Audio_CreateSources(n);
}

void Audio_TickRecordings();
void Audio_TickEmitters();

void Audio_Tick() {
  if (Off()) return;
  int64_t now = Timing_Time();
  // Zero means that no time has been set yet; the first tick gives it a starting point.
  if (ALu_LastMixTime.load() == 0) ALu_LastMixTime.store(now);
  Audio_TickTime.store(now);
  AudioGroup_Tick();
  if (CAudioListener* l = Audio_Listener()) l->Apply();
  Audio_CheckALError("Audio_Tick Start");
  g_OggAudio.Tick(s_voices);
  // Fades of whole sounds advance before the voices apply their gain below. A gain of 0 with step
  // 0.25 and 4 frames goes 0.25, 0.5, 0.75, 1 and then rests.
  for (auto* list : {&s_assets, &s_bufferSounds, &s_queues}) {
    for (CAudioSound* s : *list) {
      if (!s || s->gainFrames <= 0) continue;
      s->gain = Clamp01(s->gain + s->gainStep);
      s->gainFrames--;
    }
  }
  for (CAudioVoice* v : s_voices) {
    if (!v->active) continue;
    if (v->stopping != 0) {
      // Stop(false) sets 1, the next tick makes it 2 and the one after 3, which stops the voice
      // for good. An Ogg voice still active after that reaches 4 on the following tick and has its
      // counter reset to 0. The voice skips its fade and gain meanwhile, so it stays silent.
      v->stopping++;
      if (v->stopping == 3)
        v->Stop(true);
      else if (v->stopping > 3)
        v->stopping = 0;
      continue;
    }
    if (v->gainFrames > 0) {
      v->gain = Clamp01(v->gain + v->gainStep);
      v->gainFrames--;
    }
    if (v->source >= 0) v->ApplyGain();
  }
  Audio_TickEmitters();
  Audio_TickRecordings();
  for (size_t i = 0; i < s_queues.size(); i++) {
    // Empty slots are kept in the list because a queue's id is its index plus the base.
    if (!s_queues[i]) continue;
    int32_t id = AUDIO_QUEUE_BASE + int32_t(i);
    if (CAudioVoice* v = FindQueueVoice(id)) Audio_ProcessQueue(v, id, false);
  }
  Audio_CheckALError("Audio_Tick End");
}
