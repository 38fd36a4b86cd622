// Audio groups and their loader thread, buffer sounds, play queues and streams, recording, sync
// groups and the debug overlay lines.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/system/regular_file.h"
#include "core/console.h"
#include "core/mutex.h"
#include "ds/ds_map.h"
#include "gamedata/le_bytes.h"
#include "world/async_requests.h"
#include "world/error_report.h"
#include "lib/async_events.h"
#include "lib/buffer_table.h"
#include "lib/byte_buffer.h"
#include "lib/library.h"
#include "lib/save_area.h"
#include "audio/audio_engine.h"
#include "audio/audio_internal.h"
#include "audio/ogg_audio.h"
#include "audio/ogg_sync.h"
#include "audio/openal/al_internal.h"

namespace {
bool Off() { return Audio_NoAudio || !Audio_EngineEnabled; }
}  // namespace

// ---- events ------------------------------------------------------------------------------

namespace {
// A map posted and never delivered (shut-down) is destroyed with its request.
void RunnerSink(int32_t event, int32_t map) { Async_PostMapEvent(map, event); }

AudioEventSink s_sink = RunnerSink;
}  // namespace

void Audio_SetEventSink(AudioEventSink sink) { s_sink = sink ? sink : RunnerSink; }
void Audio_PostEvent(int32_t event, int32_t map) { s_sink(event, map); }

// ---- audio groups ------------------------------------------------------------------------

struct CAudioGroup {
  std::atomic<int32_t> state{0};  // 0 unloaded, 1 loading, 2 loaded, 3 unloading
  int32_t index = 0;
  int32_t soundsLoaded = 0;
  std::mutex lock;  // guards progress
  int32_t progress = 0;
  std::vector<uint8_t> fileData;
  std::string name;
  std::thread loader;
  std::atomic<bool> loaderDone{false};
  std::vector<CAudioSound*> sounds;
  std::vector<int32_t> progressSteps;  // every progress value the current load reported
};

namespace {
std::vector<std::unique_ptr<CAudioGroup>> s_groups;
std::string s_groupFolder;
const char* const kStateNames[4] = {"Unloaded", "Loading...", "Loaded", "Unloading..."};

CAudioGroup* Group(int32_t i) {
  return (i >= 0 && i < int32_t(s_groups.size())) ? s_groups[size_t(i)].get() : nullptr;
}

void SetState(CAudioGroup* g, int32_t state) {
  if (g->state == state) return;
  g->state = state;
  ReleaseConsole->Output("Audio group %d -> %s\n", g->index, kStateNames[state]);
}

void JoinLoader(CAudioGroup* g) {
  if (g->loader.joinable()) g->loader.join();
}

// The worker prepares the group's sounds one by one; progress moves in whole percent.
void LoadSounds(CAudioGroup* g) {
  size_t n = g->sounds.size();
  for (size_t i = 0; i < n; i++) {
    g->sounds[i]->Prepare(g->index);
    std::lock_guard<std::mutex> hold(g->lock);
    g->soundsLoaded = int32_t(i + 1);
    g->progress = int32_t((i + 1) * 100 / n);
    g->progressSteps.push_back(g->progress);
  }
  std::lock_guard<std::mutex> hold(g->lock);
  if (g->progress != 100) g->progressSteps.push_back(100);
  g->progress = 100;
  g->loaderDone = true;
}
}  // namespace

void AudioGroup_SetFolder(const std::string& folder) { s_groupFolder = folder; }

void AudioGroup_Init(int32_t count, const std::vector<std::string>& names) {
  AudioGroup_FreeAll();
  for (int32_t i = 0; i < count; i++) {
    auto g = std::make_unique<CAudioGroup>();
    g->index = i;
    g->name = size_t(i) < names.size() ? names[size_t(i)] : "";
    s_groups.push_back(std::move(g));
  }
}

int32_t AudioGroup_Count() { return int32_t(s_groups.size()); }

void AudioGroup_BuildSoundLists(const std::vector<CAudioSound*>& assets) {
  for (auto& g : s_groups) g->sounds.clear();
  for (CAudioSound* s : assets)
    if (s)
      if (CAudioGroup* g = Group(s->group)) g->sounds.push_back(s);
  // Group 0 is the game data's own sounds: prepared at start.
  if (CAudioGroup* g = Group(0)) {
    g->state = 2;
    g->progress = 100;
  }
}

void AudioGroup_FreeAll() {
  for (auto& g : s_groups) JoinLoader(g.get());
  s_groups.clear();
}

bool AudioGroup_IsLoaded(int32_t i) {
  if (s_groups.empty()) return i == 0;
  CAudioGroup* g = Group(i);
  return g && g->state == 2;
}

bool AudioGroup_Load(int32_t i) {
  if (Off()) return false;
  CAudioGroup* g = Group(i);
  // A group none of whose sounds is in the game has nothing to load: no event either.
  if (!g || i == 0 || g->sounds.empty() || g->state != 0) return false;
  char name[64];
  std::snprintf(name, sizeof name, "audiogroup%d.dat", i);
  std::string path = s_groupFolder.empty() ? Audio_BundlePath(name) : s_groupFolder + "/" + name;
  // Only a regular file is read, whole: a folder or a file that fails part way is one that cannot
  // be loaded (not one in the wrong format), and a FIFO of that name never holds the main thread.
  std::vector<uint8_t> data;
  if (sys::ReadRegularFile(path, &data, UINT64_MAX, nullptr) != sys::FileRead::kRead) {
    ReleaseConsole->Output("Failed to load %s\n", name);
    return false;
  }
  // The group file: an 8-byte header, then the AUDO chunk whose entries must lie inside the file.
  bool ok = data.size() >= 16 && std::memcmp(data.data() + 8, "AUDO", 4) == 0;
  uint32_t length = ok ? Le_ReadU32(data.data() + 12) : 0;
  ok = ok && length > 0 && uint64_t(length) <= data.size() - 16;
  uint32_t badAt = 0;
  const char* why = "";
  extern bool Audio_CheckAudoTable(const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t*, const char**);
  if (ok && !Audio_CheckAudoTable(data.data(), uint32_t(data.size()), 16, 16 + length, &badAt, &why))
    ok = false;
  if (!ok) {
    ReleaseConsole->Output("Format error loading %s\n", name);
    return false;
  }
  g->fileData = std::move(data);
  Audio_WAVs(g->fileData.data() + 16, length, g->fileData.data(), i);
  JoinLoader(g);
  g->progress = 0;
  g->soundsLoaded = 0;
  g->loaderDone = false;
  g->progressSteps.clear();
  SetState(g, 1);
  g->loader = std::thread(LoadSounds, g);
  return true;
}

bool AudioGroup_Unload(int32_t i) {
  if (Off()) return false;
  CAudioGroup* g = Group(i);
  if (!g || i == 0 || g->state != 2) return false;
  Audio_StopGroup(i);
  SetState(g, 3);
  return true;
}

// A loaded group is complete and a loading one says how far its loader has come; a group that is
// unloaded or on its way out has nothing loaded, whatever its last load reached.
double AudioGroup_GetProgress(int32_t i) {
  CAudioGroup* g = Group(i);
  if (!g) return AudioGroup_IsLoaded(i) ? 100.0 : 0.0;
  if (i == 0 || g->state == 2) return 100.0;
  if (g->state != 1) return 0.0;
  std::lock_guard<std::mutex> hold(g->lock);
  return g->progress;
}

std::vector<int32_t> AudioGroup_ProgressSteps(int32_t i) {
  CAudioGroup* g = Group(i);
  if (!g) return {};
  std::lock_guard<std::mutex> hold(g->lock);
  return g->progressSteps;
}

const char* AudioGroup_GetName(int32_t i) {
  CAudioGroup* g = Group(i);
  return g ? g->name.c_str() : "<undefined>";
}

const char* AudioGroup_StateName(int32_t i) {
  CAudioGroup* g = Group(i);
  return g ? kStateNames[g->state.load()] : "<undefined>";
}

void AudioGroup_Tick() {
  for (auto& gp : s_groups) {
    CAudioGroup* g = gp.get();
    if (g->state == 1 && g->loaderDone) {
      JoinLoader(g);
      SetState(g, 2);
      int32_t map = DsMapCreate();
      DsMapAddString(map, "type", "audiogroup_load");
      DsMapAddDouble(map, "group_id", g->index);
      Audio_PostEvent(72, map);
    } else if (g->state == 3) {
      bool playing = false;
      for (CAudioVoice* v : Audio_Voices()) {
        CAudioSound* s = v->active ? Audio_GetSound(v->soundId) : nullptr;
        if (s && s->group == g->index) playing = true;
      }
      if (playing) continue;
      for (CAudioSound* s : g->sounds) {
        if (s->alBuffer != ALuint(-1) && s->alBuffer != 0 && alIsBuffer(s->alBuffer))
          alDeleteBuffers(1, &s->alBuffer);
        s->alBuffer = 0;
        s->waveData = nullptr;
        s->oggData = nullptr;
        s->oggSize = 0;
      }
      g->fileData.clear();
      g->fileData.shrink_to_fit();
      g->progress = 0;
      SetState(g, 0);
    }
  }
}

// Sounds made at run time (buffer sounds, queues, streams) belong to group 0 with the game's own.
void Audio_StopGroup(int32_t group) {
  if (Off()) return;
  for (CAudioVoice* v : Audio_Voices()) {
    CAudioSound* s = v->active ? Audio_GetSound(v->soundId) : nullptr;
    if (s && s->group == group) v->Stop(false);
  }
}

void Audio_SetGroupGain(int32_t group, float gain, int32_t timeMs) {
  if (Off()) return;
  CAudioGroup* g = Group(group);
  if (g) {
    for (CAudioSound* s : g->sounds)
      for (int32_t i = 0; i < Audio_GetSoundCount(); i++)
        if (Audio_GetSound(i) == s) Audio_SetGain(i, gain, timeMs);
  } else if (group == 0 && s_groups.empty()) {
    for (int32_t i = 0; i < Audio_GetSoundCount(); i++)
      if (Audio_GetSound(i)) Audio_SetGain(i, gain, timeMs);
  }
}

// ---- buffer sounds, play queues, streams -------------------------------------------------

namespace {
// The general library's byte buffers: the bytes and used size of a live buffer.
const uint8_t* LibraryBuffer(int32_t index, int32_t* size) {
  IBuffer* b = Buffer_Get(index);
  if (!b || !b->Data()) return nullptr;
  int64_t used = b->UsedSize() < b->Size() ? b->UsedSize() : b->Size();
  *size = used > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(used < 0 ? 0 : used);
  return b->Data();
}
AudioBufferLookup s_bufferLookup = LibraryBuffer;
std::vector<std::vector<uint8_t>> s_orphanSamples;

ALenum QueueFormat(int32_t format, int32_t channels) {
  bool eight = format == 1;  // buffer_u8; otherwise buffer_s16
  bool stereo = channels == 1;
  if (eight) return stereo ? AL_FORMAT_STEREO8 : AL_FORMAT_MONO8;
  return stereo ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
}

int32_t FreeSlot(std::vector<CAudioSound*>& list, size_t growBy) {
  for (size_t i = 0; i < list.size(); i++)
    if (!list[i]) return int32_t(i);
  size_t first = list.size();
  list.resize(first + growBy, nullptr);
  return int32_t(first);
}

int32_t ClampRate(int32_t rate) { return rate < 1000 ? 1000 : (rate > 48000 ? 48000 : rate); }
}  // namespace

void Audio_SetBufferLookup(AudioBufferLookup lookup) { s_bufferLookup = lookup ? lookup : LibraryBuffer; }

// The samples are copied into the sound: a buffer resized while the sound plays, or deleted by the
// runner itself, cannot pull the memory out from under the mixer. The buffer is still marked in use
// until the sound is freed, so a script cannot delete it meanwhile.
int32_t Audio_CreateBufferSound(int32_t buffer, int32_t format, int32_t rate, int32_t offset, int32_t length,
                                int32_t channels) {
  if (Audio_NoAudio) return -1;
  if (format != 1 && format != 4) {
    Error_Show("audio_create_buffer_sound: unsupported format (use buffer_u8,buffer_s16)", false);
    return -1;
  }
  int32_t used = 0;
  const uint8_t* bytes = s_bufferLookup(buffer, &used);
  if (!bytes) {
    ReleaseConsole->Output("audio_create_buffer_sound: Invalid buffer id: %d\n", buffer);
    return -1;
  }
  if (used <= 0) {
    ReleaseConsole->Output("audio_create_buffer_sound: not queueing data, buffer %d is empty\n", buffer);
    return -1;
  }
  rate = ClampRate(rate);
  if (channels < 0 || channels > 2) {
    Error_Show("audio_create_buffer_sound: channels should be audio_mono, audio_stereo, or audio_3d", false);
    return -1;
  }
  if (offset < 0) offset = 0;
  // The refusal names the length as the script gave it; 0 (the rest of the buffer) is filled in
  // only once the offset is known to lie inside it.
  if (length < 0 || int64_t(offset) + length > used) {
    ReleaseConsole->Output(
        "audio_create_buffer_sound: not enough data in buffer to create sound with offset %d length %d",
        offset, length);
    return -1;
  }
  if (length == 0) length = used - offset;
  int32_t bytesPerSample = format == 1 ? 1 : 2;
  int32_t soundChannels = channels == 1 ? 2 : 1;
  int32_t frame = bytesPerSample * soundChannels;
  CAudioSound* s = new CAudioSound();
  s->ownedData.assign(bytes + offset, bytes + offset + length);
  alGenBuffers(1, &s->alBuffer);
  Audio_CheckALError("Audio_CreateBufferSound(1)");
  // OpenAL takes whole frames only; a trailing partial frame is not played.
  alBufferData(s->alBuffer, QueueFormat(format, channels), s->ownedData.data(),
               ALsizei(length - length % frame), rate);
  Audio_CheckALError("Audio_CreateBufferSound(2)");
  s->channels = soundChannels;
  s->length = float(double(length / frame) / rate);
  s->bufferIndex = buffer;
  if (IBuffer* held = Buffer_Get(buffer)) held->AddAsyncUse();
  std::vector<CAudioSound*>& list = Audio_BufferSounds();
  int32_t i = FreeSlot(list, 16);
  list[size_t(i)] = s;
  return AUDIO_BUFFER_SOUND_BASE + i;
}

int32_t Audio_FreeBufferSound(int32_t id) {
  int64_t i = int64_t(id) - AUDIO_BUFFER_SOUND_BASE;
  auto& list = Audio_BufferSounds();
  if (i < 0 || i >= int64_t(list.size()) || !list[size_t(i)]) return 0;
  for (CAudioVoice* v : Audio_Voices())
    if (v->soundId == id && v->active) v->Stop(true);
  // OpenAL keeps a buffer that a source still queues (and reads its samples in place): such samples
  // are kept until the sources are gone.
  CAudioSound* s = list[size_t(i)];
  if (IBuffer* held = Buffer_Get(s->bufferIndex)) held->ReleaseAsyncUse();
  if (s->alBuffer != ALuint(-1) && s->alBuffer != 0) {
    alDeleteBuffers(1, &s->alBuffer);
    alGetError();
    if (alIsBuffer(s->alBuffer)) s_orphanSamples.push_back(std::move(s->ownedData));
    s->alBuffer = 0;
  }
  delete s;
  list[size_t(i)] = nullptr;
  return 1;
}

int32_t Audio_CreatePlayQueue(int32_t format, int32_t rate, int32_t channels) {
  if (Audio_NoAudio) return -1;
  if (channels < 0 || channels > 2) {
    Error_Show("audio_create_play_queue: channels should be audio_mono, audio_stereo, or audio_3d", false);
    return -1;
  }
  rate = ClampRate(rate);
  if (format != 1 && format != 4) {
    Error_Show("audio_create_play_queue: unsupported format (use buffer_u8,buffer_s16)", false);
    return -1;
  }
  CAudioSound* s = new CAudioSound();
  s->isQueue = true;
  s->sampleRate = rate;
  s->queueFormat = format;
  s->queueChannels = channels;
  std::vector<CAudioSound*>& list = Audio_Queues();
  int32_t i = FreeSlot(list, 1);
  list[size_t(i)] = s;
  ReleaseConsole->Output("create queue %d\n", AUDIO_QUEUE_BASE + i);
  return AUDIO_QUEUE_BASE + i;
}

extern uint32_t Audio_DefaultListenerMask;
int32_t Audio_NextVoiceId();

// The voice a queue took is the queue's only while it still plays the queue: once released it may
// have gone to another sound, whose source the queue must neither feed nor stop.
static CAudioVoice* QueueVoice(CAudioSound* q, int32_t id) {
  if (q->queueVoice && q->queueVoice->soundId != id) q->queueVoice = nullptr;
  return q->queueVoice;
}

void Audio_ForgetQueueVoices() {
  for (CAudioSound* q : Audio_Queues())
    if (q) q->queueVoice = nullptr;
}

int32_t Audio_QueueBufferSound(int32_t queue, int32_t buffer, int32_t offset, int32_t length) {
  if (Off()) return -1;
  CAudioSound* q = Audio_IsQueueId(queue) ? Audio_GetSound(queue) : nullptr;
  if (!q || !q->isQueue) {
    ReleaseConsole->Output("audio_queue_buffer_sound : Invalid queue id: %d\n", queue);
    return -1;
  }
  int32_t soundId =
      Audio_CreateBufferSound(buffer, q->queueFormat, q->sampleRate, offset, length, q->queueChannels);
  CAudioSound* piece = Audio_GetSound(soundId);
  if (soundId < AUDIO_BUFFER_SOUND_BASE || !piece) {
    ReleaseConsole->Output("audio_queue_buffer_sound : Invalid buffer sound id: %d\n", soundId);
    return -1;
  }
  CAudioVoice* v = QueueVoice(q, queue);
  if (!v) {
    v = Audio_AllocVoice(queue, 10.0f);
    if (!v) {
      // Nothing is queued: the piece made for it lets its byte buffer go again.
      Audio_FreeBufferSound(soundId);
      return -1;
    }
    v->id = Audio_NextVoiceId();
    v->soundId = queue;
    v->gain = 1.0f;
    v->gainFrames = 0;
    v->listenerMask = Audio_DefaultListenerMask;
    v->loop = false;
    v->priority = 10.0f;
    ALuint src = Audio_GetSourceName(v->source);
    alSourcef(src, AL_MAX_DISTANCE, 100000.0f);
    alSourcef(src, AL_GAIN, q->gain);
    alSourcef(src, AL_PITCH, q->pitch);
    alSourcei(src, AL_SOURCE_RELATIVE, 1);
    alSource3f(src, AL_POSITION, 0, 0, 0);
    alSource3f(src, AL_VELOCITY, 0, 0, 0);
    q->queueVoice = v;
  }
  ALuint src = Audio_GetSourceName(v->source);
  if (piece->alBuffer != ALuint(-1) && piece->alBuffer != 0) {
    alSourceQueueBuffers(src, 1, &piece->alBuffer);
    if (alGetError() != AL_NO_ERROR)
      ReleaseConsole->Output("audio_queue_buffer_sound : OpenAL Error queueing buffer\n");
    alSourcei(src, AL_LOOPING, 0);
  }
  if (alGetError() != AL_NO_ERROR)
    ReleaseConsole->Output("audio_queue_buffer_sound : OpenAL Error playing queued sound\n");
  return v->id;
}

// Unqueues `count` buffers from the voice's source, frees their buffer sounds and reports each.
static void ReportQueued(CAudioVoice* v, int32_t id, ALint count, bool shutdown) {
  ALuint src = Audio_GetSourceName(v->source);
  for (ALint k = 0; k < count; k++) {
    ALuint b = 0;
    alSourceUnqueueBuffers(src, 1, &b);
    int32_t bufferId = -1;
    std::vector<CAudioSound*>& list = Audio_BufferSounds();
    for (size_t i = 0; i < list.size(); i++) {
      if (list[i] && list[i]->alBuffer == b) {
        bufferId = list[i]->bufferIndex;
        Audio_FreeBufferSound(AUDIO_BUFFER_SOUND_BASE + int32_t(i));
        break;
      }
    }
    if (Audio_IsQueueId(v->soundId)) {
      int32_t map = DsMapCreate();
      DsMapAddDouble(map, "queue_id", id);
      DsMapAddDouble(map, "buffer_id", bufferId);
      DsMapAddDouble(map, "queue_shutdown", shutdown ? 1 : 0);
      Audio_PostEvent(74, map);
    }
  }
}

void Audio_ProcessQueue(CAudioVoice* v, int32_t id, bool shutdown) {
  if (!v || v->source < 0 || !Audio_IsQueueId(id)) return;
  ALint processed = 0;
  alGetSourcei(Audio_GetSourceName(v->source), AL_BUFFERS_PROCESSED, &processed);
  ReportQueued(v, id, processed, shutdown);
}

int32_t Audio_FreePlayQueue(int32_t id) {
  CAudioSound* q = Audio_IsQueueId(id) ? Audio_GetSound(id) : nullptr;
  if (!q) return 0;
  if (CAudioVoice* v = QueueVoice(q, id)) {
    ALuint src = Audio_GetSourceName(v->source);
    alSourcePlay(src);
    alSourceStop(src);  // every queued buffer now counts as processed
    ALint processed = 0;
    alGetSourcei(src, AL_BUFFERS_PROCESSED, &processed);
    ReportQueued(v, id, processed, true);
    v->Stop(true);
  }
  for (CAudioVoice* v : Audio_Voices())
    if (v->soundId == id) v->soundId = -1;
  std::vector<CAudioSound*>& list = Audio_Queues();
  delete list[size_t(id - AUDIO_QUEUE_BASE)];
  list[size_t(id - AUDIO_QUEUE_BASE)] = nullptr;
  return 1;
}

int32_t Audio_CreateStream(const char* fileName) {
  if (Audio_NoAudio) return -1;
  std::string path;
  if (fileName && LoadSave_SaveFileExists(fileName))
    path = LoadSave_SavePath(fileName);
  else if (Audio_BundleFileExists(Audio_BundlePath(fileName)))
    path = Audio_BundlePath(fileName);
  if (path.empty()) {
    ReleaseConsole->Output("audio_create_stream : could not file file '%s'\n", fileName ? fileName : "");
    return -1;
  }
  CAudioSound* s = new CAudioSound();
  s->fileName = strdup(path.c_str());
  s->streamPath = strdup(path.c_str());
  s->streamed = s->compressed = true;
  s->alBuffer = 0;
  std::vector<CAudioSound*>& list = Audio_Streams();
  int32_t i = FreeSlot(list, 1);
  list[size_t(i)] = s;
  ReleaseConsole->Output("create stream %d\n", AUDIO_STREAM_BASE + i);
  return AUDIO_STREAM_BASE + i;
}

int32_t Audio_DestroyStream(int32_t id) {
  if (!Audio_IsStreamId(id)) {
    ReleaseConsole->Output("audio_destroy_stream : Invalid stream id: %d\n", id);
    return -1;
  }
  CAudioSound* s = Audio_GetSound(id);
  if (!s) return -1;
  for (CAudioVoice* v : Audio_Voices())
    if (v->soundId == id && v->active) v->Stop(true);
  s->destroyed = true;
  return 1;
}

// ---- recording: this OpenAL lists no capture device ------------------------------------

namespace {
std::vector<std::string> s_recorders;
}

int32_t Audio_GetRecorderCount() {
  if (Audio_NoAudio) return 0;
  s_recorders.clear();
  const char* list = alcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER);
  while (list && *list) {
    s_recorders.push_back(list);
    list += std::strlen(list) + 1;
  }
  return int32_t(s_recorders.size());
}

int32_t Audio_GetRecorderInfo(int32_t i) {
  if (Audio_NoAudio) return -1;
  int32_t n = int32_t(s_recorders.size());
  if (i < 0 || i > n) {
    ReleaseConsole->Output("audio_get_recorder_info: device %d not available\n", i);
    return -1;
  }
  if (i == n) {
    ReleaseConsole->Output("audio_get_recorder_info: device %d no longer attached\n", i);
    return -1;
  }
  int32_t m = DsMapCreate();
  DsMapAddString(m, "name", s_recorders[size_t(i)].c_str());
  DsMapAddDouble(m, "index", i);
  DsMapAddDouble(m, "data_format", 4);
  DsMapAddDouble(m, "sample_rate", 16000);
  DsMapAddDouble(m, "channels", 0);
  return m;
}

int32_t Audio_StartRecording(int32_t i) {
  if (Audio_NoAudio) return -1;
  int32_t n = int32_t(s_recorders.size());
  if (i < 0 || i > n) {
    ReleaseConsole->Output("audio_start_recording: device %d out of range\n", i);
    return -1;
  }
  if (i == n) {
    ReleaseConsole->Output("audio_start_recording: device %d not available\n", i);
    return -1;
  }
  ALCdevice* d = alcCaptureOpenDevice(s_recorders[size_t(i)].c_str(), 16000, AL_FORMAT_MONO16, 32000);
  if (!d) {
    ReleaseConsole->Output("audio_start_recording : Unable to open recording device '%s'\n",
                           s_recorders[size_t(i)].c_str());
    return -1;
  }
  // This build keeps no list of recordings (nothing would capture into it), so an opened device is
  // one the list cannot find: it is closed again.
  alcCaptureCloseDevice(d);
  ReleaseConsole->Output("audio_start_recording: error finding recording device\n");
  return -1;
}

int32_t Audio_StopRecording(int32_t i) {
  ReleaseConsole->Output("audio_stop_recording : recorder %d is not currently recording\n", i);
  return -1;
}

void Audio_TickRecordings() {}

// ---- sync groups: mixed in software by the Ogg player (ogg_sync.cpp) -------------------

int32_t Audio_CreateSyncGroup(bool looping) {
  if (Off()) return -1;
  int32_t g = OggSync_Create(looping, g_OggAudio.ChannelCount() / 4);
  Audio_CheckALError("Audio_CreateSyncGroup");
  return g;
}
void Audio_DestroySyncGroup(int32_t g) { OggSync_Destroy(g); }
void Audio_StartSyncGroup(int32_t g) { OggSync_Start(g); }
void Audio_StopSyncGroup(int32_t g) { OggSync_Stop(g); }
void Audio_PauseSyncGroup(int32_t g) { OggSync_Pause(g); }
void Audio_ResumeSyncGroup(int32_t g) { OggSync_Resume(g); }
float Audio_SyncGroupGetTrackPos(int32_t g) { return OggSync_TrackPosition(g); }
bool Audio_SyncGroupIsPlaying(int32_t g) { return !Off() && OggSync_IsPlaying(g); }

int32_t Audio_PlayInSyncGroup(int32_t g, int32_t soundId) {
  if (Off()) return -1;
  CAudioSound* s = Audio_GetSound(soundId);
  if (!s) {
    ReleaseConsole->Output("Error: no sound exists for soundid %d\n", soundId);
    return -1;
  }
  if (!s->IsOgg()) {
    ReleaseConsole->Output("Error: cannot play uncompressed sounds in a sync group\n");
    return -1;
  }
  if (!AudioGroup_IsLoaded(s->group)) {
    ReleaseConsole->Output("%s: Audio Group %d is not loaded\n", Audio_GetName(soundId), s->group);
    return -1;
  }
  Audio_ResolveStreamPath(s);
  return g_OggAudio.PlaySound(-1, s, false, 0.0f, 1, g);
}

// ---- debug overlay -----------------------------------------------------------------------

// The switches write the debug overlay's whole flag word: bit 4 (16) the source view, bit 5 (32) the
// sync group's.
void Audio_SetDebug(bool on) { g_DebugSwitches.displayFlags = on ? 16 : 0; }
bool Audio_GetDebug() { return g_DebugSwitches.displayFlags == 16; }
void Audio_SyncGroupDebug(int32_t group) {
  g_DebugSwitches.displayFlags = group != -1 ? 32 : 0;
  OggSync_SetDebugGroup(group);
}
int32_t Audio_DebugWord() { return int32_t(g_DebugSwitches.displayFlags); }

bool Audio_SourceDebug(std::vector<AudioSourceDebug>* out) {
  out->clear();
  ALCcontext* c = alcGetCurrentContext();
  if (!c) return false;
  c->lock->Lock();
  for (ALsource* src = c->sourceHead; src; src = src->next) {
    if (src->state != AL_PLAYING) continue;
    const ALbuffer* b = src->currentBuffer;
    AudioSourceDebug d;
    d.source = int32_t(src->name);
    d.buffer = b ? int32_t(b->name) : -1;
    d.processed = src->buffersProcessed;
    d.queued = src->buffersQueued;
    // A script may turn a sound up without bound: past the int range the column shows its end rather
    // than whatever an out-of-range conversion gives.
    const double gain = double(src->gain) * 65536.0;
    d.gain = gain >= 2147483647.0 ? 2147483647 : int32_t(gain);
    d.bufferName = b && b->debugName ? b->debugName : "none";
    d.position = src->samplePosition;
    for (const ALbuffer* q = src->queueHead; q; q = q->queueNext) {
      const uint32_t frames = q->frames;
      const float mark = q == b && frames > 0 ? float(uint64_t(src->samplePosition) * 100 / frames) : -1.0f;
      d.boxes.push_back({int32_t(q->name), mark});
    }
    out->push_back(std::move(d));
  }
  c->lock->Unlock();
  return true;
}

std::vector<std::string> Audio_DebugLines() {
  std::vector<std::string> lines;
  if (Audio_DebugWord() == 32) return OggSync_DebugLines();
  std::vector<AudioSourceDebug> sources;
  if (Audio_DebugWord() != 16 || !Audio_SourceDebug(&sources)) return lines;
  lines.push_back("Audio Debug!");
  lines.push_back("Active Sources");
  for (const AudioSourceDebug& d : sources) {
    char text[256];
    std::snprintf(text, sizeof text, "%d %d %d %d %d %-10s %08x", d.source, d.buffer, d.processed, d.queued,
                  d.gain, d.bufferName.c_str(), d.position);
    std::string line = text;
    for (const AudioSourceDebug::Box& box : d.boxes) line += " [" + std::to_string(box.name) + "]";
    lines.push_back(line);
  }
  return lines;
}

void Audio_FreeExtras() {
  s_orphanSamples.clear();
  s_recorders.clear();
}
