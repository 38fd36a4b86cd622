/*
 * Plays groups of Ogg sounds in lockstep by mixing them in software into a single OpenAL source,
 * so the members cannot drift apart. Each group has its own worker thread; callers only add sounds
 * and set request flags under the group's lock, and the worker takes those flags once per pass,
 * then decodes, mixes and queues. Sounds are added before the start, because a start is what moves
 * each requested sound into use and opens its decoder. Errors gather as text that OggSync_Tick
 * prints, and that tick also destroys a group whose start failed, so it has to be called
 * regularly.
 */
#include "audio/ogg_sync.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/console.h"
#include "core/mutex.h"
#include "core/thread.h"
#include "core/timing.h"
#include "audio/audio_engine.h"
#include "audio/audio_internal.h"
#include "audio/ogg_audio.h"

namespace {

// One group. The members vector is filled before the worker starts and cleared after it has ended,
// so both sides may index it without the lock; the request flags and each member's command and
// busy fields are exchanged under it.
struct OggSyncThread {
  char errorText[2048] = {0};
  bool hasErrors = false;
  bool finished = false;
  bool quitRequest = false;
  bool started = false;
  std::vector<SOggChannel*> members;
  int32_t capacity = 0;
  // Slots handed out by OggSync_AddSound. The worker does not read it: it scans up to capacity for
  // requested sounds instead.
  int32_t memberCount = 0;
  int32_t groupIndex = -1;
  volatile int64_t publishedFrames = 0;  // a display value read by the main thread
  // Frames handed to the source since the last start. During a mix it is also the group position
  // at which the new block begins, from which each member's own position is derived.
  int64_t queuedFrames = 0;
  uint32_t restarts = 0;
  std::vector<uint8_t> snapshot;
  Mutex* lock = nullptr;
  Thread* thread = nullptr;
  bool stopRequest = false, playRequest = false, pauseRequest = false, resumeRequest = false;
  bool looping = false;
  // What the callers last asked for, not the state of the source: set by a start, cleared by a
  // stop and untouched by a pause.
  bool playing = false;
  // Two halves of one 32 KB allocation, so only mixHalf[0] is ever freed.
  int16_t* mixHalf[2] = {nullptr, nullptr};
  ALuint alBuffers[2] = {0, 0};
  ALuint alSource = 0;
  int32_t currentMixHalf = 0;
  // Of the last start: the number of member slots in use, and member 0's format.
  int32_t active = 0;
  ALenum format = AL_FORMAT_MONO16;
  int32_t rate = 44100;
  int32_t channels = 1;

  bool Create(int32_t index, int32_t cap);
  void Free();
  void Shutdown();
  void AddError(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void SetBusy(SOggChannel* c, bool busy) {
    lock->Lock();
    c->busy = busy;
    lock->Unlock();
  }
  // Leaves sound and requestedSound in place, so the next start can open the slot again. Clearing
  // busy makes MixMembers pass the member over.
  void CloseMember(SOggChannel* c) {
    if (c->openState != 0) ov_clear(&c->decoder);
    std::memset(&c->decoder, 0, sizeof c->decoder);
    c->openState = 0;
    c->buffersPlayed = 0;
    SetBusy(c, false);
  }
  // Stopping first marks every queued buffer as processed, which is what lets them be unqueued;
  // afterwards both mix halves are free to be rewritten.
  void StopSource() {
    alSourceStop(alSource);
    ALint queued = 0;
    alGetSourcei(alSource, AL_BUFFERS_QUEUED, &queued);
    for (ALint i = 0; i < queued; i++) {
      ALuint b = 0;
      alSourceUnqueueBuffers(alSource, 1, &b);
    }
  }
  // Frames in one block of 16-bit samples: 16384 / 2 = 8192 for mono, 16384 / 4 = 4096 for stereo.
  int32_t FrameCount() const { return OGG_BLOCK_BYTES / (2 * channels); }
  bool OpenMembers(int32_t count);
  void MixMembers(int32_t count);
  int32_t DecodeAndMix(SOggChannel* c, bool loop);
  static int ThreadProc(Thread* t);
};

std::vector<OggSyncThread*> s_groups;

OggSyncThread* Group(int32_t g) {
  if (g < 0 || g >= int32_t(s_groups.size())) return nullptr;
  return s_groups[size_t(g)];
}

// Takes the lock itself, and its callers call it with the lock released. A message is cut at 255
// characters, and once errorText is full the excess is dropped, since the strncat bound falls to
// 0.
void OggSyncThread::AddError(const char* format, ...) {
  char piece[256];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(piece, sizeof piece, format, ap);
  va_end(ap);
  lock->Lock();
  size_t have = std::strlen(errorText);
  std::strncat(errorText, piece, sizeof errorText - 1 - have);
  hasErrors = true;
  lock->Unlock();
}

bool OggSyncThread::Create(int32_t index, int32_t cap) {
  // At least one member exists whatever was asked for, which the unconditional uses of members[0]
  // rely on.
  capacity = cap > 0 ? cap : 1;
  groupIndex = index;
  for (int32_t i = 0; i < capacity; i++) {
    SOggChannel* c = new SOggChannel();
    // Members get no source of their own; what they decode is heard only through the group's mix.
    c->Init(ALuint(-1), -1);
    members.push_back(c);
  }
  mixHalf[0] = static_cast<int16_t*>(std::calloc(2, OGG_BLOCK_BYTES));
  mixHalf[1] = mixHalf[0] + OGG_BLOCK_BYTES / 2;
  alGenSources(1, &alSource);
  alSourcef(alSource, AL_GAIN, 0.0f);
  alGenBuffers(2, alBuffers);
  snapshot.assign(size_t(capacity) * 8, 0);
  lock = new Mutex("OggMutex");
  thread = new Thread();
  // The thread starts last because it uses the lock, members and buffers at once. On failure
  // everything is released and started stays false, which the public functions test before
  // touching the lock.
  if (!thread->Start(ThreadProc, this, 1)) {
    ReleaseConsole->Output("Error %d creating ogg thread\n", int(thread->lastError));
    Free();
    return false;
  }
  started = true;
  return true;
}

void OggSyncThread::Free() {
  delete thread;
  thread = nullptr;
  for (SOggChannel* c : members) {
    if (c->openState != 0) ov_clear(&c->decoder);
    c->openState = 0;
    delete c;
  }
  members.clear();
  snapshot.clear();
  std::free(mixHalf[0]);
  mixHalf[0] = mixHalf[1] = nullptr;
  if (alSource) {
    alSourceStop(alSource);
    // The source has to let go of its buffers before they can be deleted.
    alSourcei(alSource, AL_BUFFER, 0);
    alDeleteSources(1, &alSource);
  }
  alDeleteBuffers(2, alBuffers);
  alSource = 0;
  delete lock;
  lock = nullptr;
  started = false;
}

void OggSyncThread::Shutdown() {
  if (!started) return;
  lock->Lock();
  quitRequest = true;
  lock->Unlock();
  // The worker must have ended before anything is freed. After the join errorText can be read
  // without the lock.
  thread->Join();
  if (errorText[0]) ReleaseConsole->Output("%s", errorText);
  errorText[0] = 0;
  hasErrors = false;
  Free();
}

// Decodes up to one block of a member and adds it to the current mix half, returning the bytes
// decoded. Both callers close the member on 0. A short block, say 4000 bytes at the end of a
// sound, leaves the other 12384 bytes of the mix as they were.
int32_t OggSyncThread::DecodeAndMix(SOggChannel* c, bool loop) {
  uint8_t* p = c->CurrentHalf();
  if (!p) {
    AddError("no memory for a decode block\n");
    return 0;
  }
  int32_t filled = 0;
  bool loopedEmpty = false;  // a loop seek that then reads nothing would spin for ever
  while (filled < OGG_BLOCK_BYTES) {
    int section = 0;
    long r = ov_read(&c->decoder, reinterpret_cast<char*>(p + filled), OGG_BLOCK_BYTES - filled, &section);
    if (r > 0) {
      filled += int32_t(r);
      loopedEmpty = false;
    } else if (r < 0) {
      // A read error discards what this call had decoded so far: nothing is mixed and the 0
      // returned closes the member.
      AddError("ov_read error: %d\n", int(r));
      c->currentHalf ^= 1;
      return 0;
    } else {
      if (!loop || loopedEmpty) break;
      int s = ov_raw_seek(&c->decoder, 0);
      if (s != 0) {
        AddError("ov_raw_seek error %d\n", s);
        break;
      }
      loopedEmpty = true;
    }
  }
  if (filled > 0) {
    // The gain ramps from the last block's value to the sound's present one, so a volume change
    // between blocks makes no step.
    float target = c->sound ? c->sound->gain : 0.0f;
    OggSync_MixPcm(mixHalf[currentMixHalf], reinterpret_cast<int16_t*>(p), filled, c->currentGain, target);
    c->currentGain = target;
  }
  c->currentHalf ^= 1;
  return filled;
}

// Opens the first count slots and mixes the first block of each audible one. One sound that fails
// to open fails the whole start.
bool OggSyncThread::OpenMembers(int32_t count) {
  for (int32_t i = 0; i < count; i++) {
    SOggChannel* c = members[size_t(i)];
    if (!c->sound) continue;  // a slot left empty
    c->currentGain = c->sound->gain;
    if (c->openState != 0) ov_clear(&c->decoder);
    c->openState = 0;
    bool open = false;
    if (c->sound->streamed) {
      open = c->sound->streamPath && Ogg_OpenFile(c->sound->streamPath, &c->decoder, nullptr);
    } else {
      c->memPos = 0;
      open = c->sound->oggData && ov_open_callbacks(c, &c->decoder, nullptr, 0, Ogg_MemoryCallbacks) == 0;
    }
    if (!open) {
      std::memset(&c->decoder, 0, sizeof c->decoder);
      AddError("failed to open stream file!");
      return false;
    }
    c->openState = 2;
    c->info = ov_info(&c->decoder, -1);
    c->buffersPlayed = 0;
    ogg_int64_t total = ov_pcm_total(&c->decoder, -1);
    c->totalSamples = total > 0 ? int64_t(total) : 0;
    c->currentHalf = 0;
    // A silent member stays open but is not decoded. MixMembers seeks it to the group's position
    // when its gain rises.
    if (c->sound->gain < 0.01f) continue;
    if (DecodeAndMix(c, true) == 0) CloseMember(c);
  }
  return true;
}

void OggSyncThread::MixMembers(int32_t count) {
  for (int32_t i = 0; i < count; i++) {
    SOggChannel* c = members[size_t(i)];
    if (!c->sound || c->openState == 0) continue;
    bool busy;
    lock->Lock();
    busy = c->busy;
    lock->Unlock();
    // Both gains are tested so that a member just turned down is mixed once more: from 0.5 to 0 it
    // fades out over one block and is skipped from the next.
    if ((c->currentGain < 0.01f && c->sound->gain < 0.01f) || !busy) continue;
    // An empty member has no position to keep; a zero length would divide by zero.
    int64_t target = c->totalSamples > 0 ? queuedFrames % c->totalSamples : 0;
    c->buffersPlayed++;
    // Seeks only a member that is out of step, such as one that was silent for a while. In a
    // looping group with 24576 frames queued, a member 10000 frames long belongs at 24576 % 10000
    // = 4576.
    if (int64_t(ov_pcm_tell(&c->decoder)) != target) ov_pcm_seek(&c->decoder, target);
    if (DecodeAndMix(c, looping) == 0) c->openState = 3;
    if (c->openState == 3) CloseMember(c);
  }
}

// The worker's loop: take the requests, leave if told to, carry out a start or stop, refill the
// buffers that have played, then apply pause and resume.
int OggSyncThread::ThreadProc(Thread* t) {
  OggSyncThread* g = static_cast<OggSyncThread*>(t->userData);
  for (;;) {
    int64_t start = Timing_Time();
    g->lock->Lock();
    bool play = g->playRequest, stop = g->stopRequest, pause = g->pauseRequest, resume = g->resumeRequest;
    g->playRequest = g->stopRequest = g->pauseRequest = g->resumeRequest = false;
    bool quit = g->quitRequest || g->finished;
    for (int32_t i = 0; i < g->capacity; i++) {
      SOggChannel* c = g->members[size_t(i)];
      g->snapshot[size_t(i) * 8] = c->command;
      c->command = 0;
    }
    g->lock->Unlock();
    if (quit) {
      g->StopSource();
      for (SOggChannel* c : g->members)
        if (c->openState != 0) g->CloseMember(c);
      return 0;
    }
    ALint state = 0;
    alGetSourcei(g->alSource, AL_SOURCE_STATE, &state);
    if (play) {
      if (state == AL_PLAYING) {
        g->AddError("OggSyncThread already playing, ignoring new play request\n");
        continue;
      }
      // A paused source still holds both buffers: they are taken off before being filled and queued
      // again, so the start plays from the group's start rather than resuming inside the old block.
      g->StopSource();
      std::memset(g->mixHalf[0], 0, 2 * OGG_BLOCK_BYTES);
      g->queuedFrames = 0;
      g->active = 0;
      g->lock->Lock();
      for (int32_t i = 0; i < g->capacity; i++) {
        SOggChannel* c = g->members[size_t(i)];
        if (c->requestedSound) {
          c->sound = c->requestedSound;
          g->active = i + 1;
        }
      }
      g->lock->Unlock();
      g->currentMixHalf = 0;
      if (!g->OpenMembers(g->active)) {
        g->lock->Lock();
        // The next pass sees this and ends the thread; OggSync_Tick then destroys the group.
        g->finished = true;
        g->lock->Unlock();
        continue;
      }
      SOggChannel* m0 = g->members[0];
      // Member 0 decides the format for all. Samples are added without conversion, so the other
      // members need its channel count and rate to sound right. With no info for member 0 the
      // group is stereo at 44100.
      g->channels = (m0->info && m0->info->channels == 1) ? 1 : 2;
      g->format = g->channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
      g->rate = m0->info ? int32_t(m0->info->rate) : 44100;
      int32_t frames = g->FrameCount();
      alBufferData(g->alBuffers[0], g->format, g->mixHalf[0], OGG_BLOCK_BYTES, g->rate);
      g->queuedFrames += frames;
      g->publishedFrames = g->queuedFrames;
      g->currentMixHalf = 1;
      g->MixMembers(g->active);
      alBufferData(g->alBuffers[1], g->format, g->mixHalf[1], OGG_BLOCK_BYTES, g->rate);
      g->queuedFrames += frames;
      alSourceQueueBuffers(g->alSource, 2, g->alBuffers);
      g->publishedFrames = g->queuedFrames;
      alSourcePlay(g->alSource);
      alSourcef(g->alSource, AL_GAIN, 1.0f);
      g->currentMixHalf = 0;
      // Read again so that the rest of this pass acts on the state after the start.
      alGetSourcei(g->alSource, AL_SOURCE_STATE, &state);
    }
    bool restart = false;
    if (stop) {
      g->StopSource();
      // With no active members the stopped source is not taken for one that ran dry, which would
      // restart it on the next pass.
      g->active = 0;
    } else if (g->active > 0 && state == AL_STOPPED) {
      // The source played out both blocks before they were refilled. It is refilled below and
      // played again, and counted in restarts.
      restart = true;
    }
    if (state == AL_PLAYING || restart) {
      ALint processed = 0;
      alGetSourcei(g->alSource, AL_BUFFERS_PROCESSED, &processed);
      for (ALint k = 0; k < processed; k++) {
        ALuint b = 0;
        alSourceUnqueueBuffers(g->alSource, 1, &b);
        int64_t next = g->queuedFrames + g->FrameCount();
        g->publishedFrames = next;
        // Buffers come back in the order they were queued, and currentMixHalf alternates in step
        // with them, so this is the half the unqueued buffer was using.
        int16_t* half = g->mixHalf[g->currentMixHalf];
        std::memset(half, 0, OGG_BLOCK_BYTES);
        g->MixMembers(g->active);
        alBufferData(b, g->format, half, OGG_BLOCK_BYTES, g->rate);
        g->currentMixHalf ^= 1;
        // Advanced only after the mix, since MixMembers takes queuedFrames as the start of the
        // block being made.
        g->queuedFrames = next;
        alSourceQueueBuffers(g->alSource, 1, &b);
      }
      if (restart) {
        alSourcePlay(g->alSource);
        g->restarts++;
      }
    }
    if (pause && state == AL_PLAYING) alSourcePause(g->alSource);
    if (resume && state == AL_PAUSED) alSourcePlay(g->alSource);
    int64_t elapsed = (Timing_Time() - start) / 1000;
    // Passes are about 16 ms apart, while a stereo block at 44100 lasts about 93 ms, so a played
    // buffer is normally replaced well before the other runs out.
    if (16 - elapsed > 0) Thread::Sleep(16 - elapsed);
  }
}

}  // namespace

// Adds samples to the mix under a linear gain ramp. The ramp stops one step short of endGain,
// where the next block begins: from 0 to 1 over 4 samples the gains are 0, 0.25, 0.5 and 0.75. A
// sum of 60000 is limited to 40000 before the integer conversion and then to 32767.
void OggSync_MixPcm(int16_t* mix, const int16_t* samples, int32_t byteCount, float startGain, float endGain) {
  int32_t n = byteCount / 2;
  if (n < 1) return;
  float delta = float(double(endGain) - double(startGain));
  for (int32_t i = 0; i < n; i++) {
    float g = float(startGain + double(delta) * i / n);
    double v = double(g) * samples[i] + mix[i];
    int32_t iv = int32_t(v < -40000.0 ? -40000.0 : v > 40000.0 ? 40000.0 : v);  // truncates toward zero
    mix[i] = int16_t(iv < -32767 ? -32767 : iv > 32767 ? 32767 : iv);
  }
}

// Returns the first empty slot as the group's handle, growing the table by 8 when it is full. The
// slot is returned even if the thread did not start; OggSync_AddSound then answers -1.
int32_t OggSync_Create(bool looping, int32_t capacity) {
  size_t slot = 0;
  while (slot < s_groups.size() && s_groups[slot]) slot++;
  if (slot == s_groups.size()) s_groups.resize(s_groups.size() + 8, nullptr);
  OggSyncThread* g = new OggSyncThread();
  // Set before Create, which starts the thread that reads it.
  g->looping = looping;
  s_groups[slot] = g;
  g->Create(int32_t(slot), capacity);
  return int32_t(slot);
}

// Returns the member's index, or the capacity, one past the last index, when the group is full.
// The group keeps the pointer and reads its gain while playing, so the sound must outlive that
// use.
int32_t OggSync_AddSound(int32_t group, CAudioSound* sound) {
  OggSyncThread* g = Group(group);
  if (!g) return 0;  // no such group: nothing is added, and the answer is 0 rather than a refusal
  if (!g->started) return -1;
  if (g->memberCount >= g->capacity) {
    ReleaseConsole->Output("Too many sounds added to sync group, not adding this one.\n");
    return g->capacity;
  }
  int32_t index = g->memberCount++;
  g->lock->Lock();
  SOggChannel* c = g->members[size_t(index)];
  c->command = OGG_CMD_PLAY;
  c->position = 0.0f;
  c->requestedSound = sound;
  c->listenerMask = 1;
  c->busy = true;
  c->buffersPlayed = 0;
  g->lock->Unlock();
  return index;
}

// Requests are flags, not a queue: repeating one before the worker's next pass has no further
// effect. The body is a macro argument, so it can hold semicolons but no comma outside
// parentheses.
#define OGG_SYNC_REQUEST(name, body) \
  void name(int32_t group) {         \
    OggSyncThread* g = Group(group); \
    if (!g || !g->started) return;   \
    g->lock->Lock();                 \
    body;                            \
    g->lock->Unlock();               \
  }
// A start with no sounds added is ignored, and playing stays as it was.
OGG_SYNC_REQUEST(OggSync_Start, if (g->memberCount > 0) g->playRequest = g->playing = true)
OGG_SYNC_REQUEST(OggSync_Stop, g->stopRequest = true; g->playing = false)
OGG_SYNC_REQUEST(OggSync_Pause, g->pauseRequest = true)
OGG_SYNC_REQUEST(OggSync_Resume, g->resumeRequest = true)
#undef OGG_SYNC_REQUEST

bool OggSync_IsPlaying(int32_t group) {
  OggSyncThread* g = Group(group);
  return g && g->playing;
}

// Seconds from the frames handed to the source plus its sample offset, or -1 without a running
// group. Queued blocks count: just after a mono start at 44100 it is 16384 / 44100, about 0.37.
float OggSync_TrackPosition(int32_t group) {
  OggSyncThread* g = Group(group);
  if (!g || !g->started) return -1.0f;
  CAudioSound* s = g->members[0]->requestedSound;
  int32_t rate = 44100;
  if (s) {
    if (s->sampleRate <= 0) g_OggAudio.ReadStreamInfo(s);
    if (s->sampleRate > 0) rate = s->sampleRate;
  }
  ALint offset = 0;
  alGetSourcei(g->alSource, AL_SAMPLE_OFFSET, &offset);
  return float(double(g->publishedFrames + offset) / rate);
}

// The slot becomes free for the next OggSync_Create, so a handle kept after this may come to mean
// another group.
void OggSync_Destroy(int32_t group) {
  OggSyncThread* g = Group(group);
  if (!g) return;
  g->Shutdown();
  delete g;
  s_groups[size_t(group)] = nullptr;
}

void OggSync_Tick() {
  for (size_t i = 0; i < s_groups.size(); i++) {
    OggSyncThread* g = s_groups[i];
    if (!g || !g->started) continue;
    g->lock->Lock();
    if (g->hasErrors) {
      ReleaseConsole->Output("(%d): ", g->groupIndex);
      ReleaseConsole->Output("%s", g->errorText);
      g->errorText[0] = 0;
      g->hasErrors = false;
    }
    bool finished = g->finished;
    g->lock->Unlock();
    // Done after the unlock, because destroying joins the worker, which needs the lock to finish
    // its pass, and then deletes the lock.
    if (finished) OggSync_Destroy(int32_t(i));
  }
}

void OggSync_ShutdownAll() {
  for (size_t i = 0; i < s_groups.size(); i++) OggSync_Destroy(int32_t(i));
  s_groups.clear();
}

// The size of the slot table, empty slots included: 8 after the first group is created.
int32_t OggSync_Count() { return int32_t(s_groups.size()); }

uint32_t OggSync_Source(int32_t group) {
  OggSyncThread* g = Group(group);
  return g && g->started ? g->alSource : 0;
}

namespace {
// -1 turns the display off; a number without a running group shows the title alone.
int32_t s_debugGroup = -1;
}

void OggSync_SetDebugGroup(int32_t group) { s_debugGroup = group; }

// Member fields are read without the lock: they are display values.
OggSyncDebug OggSync_Debug() {
  OggSyncDebug d;
  if (s_debugGroup == -1) return d;
  char text[512];
  OggSyncThread* g = Group(s_debugGroup);
  if (!g || !g->started) {
    d.shown = 1;
    std::snprintf(text, sizeof text, "Audio Sync Count %d", OggSync_Count());
    d.title = text;
    return d;
  }
  d.shown = 2;
  std::snprintf(text, sizeof text, "Audio Sync Count %d Debug %d, %d channels, %d fails", OggSync_Count(),
                s_debugGroup, g->memberCount, int(g->restarts));
  d.title = text;
  ALint queued = 0, offset = 0, state = AL_INITIAL;
  alGetSourcei(g->alSource, AL_BUFFERS_QUEUED, &queued);
  alGetSourcei(g->alSource, AL_SAMPLE_OFFSET, &offset);
  alGetSourcei(g->alSource, AL_SOURCE_STATE, &state);
  d.queued = queued;
  CAudioSound* first = g->memberCount > 0 ? g->members[0]->requestedSound : nullptr;
  // Play position as a percentage of one block: a mono offset of 4096 frames is 8192 bytes, giving
  // 50. Values above 100 lie in the second queued block.
  d.mark = float(offset) * 2.0f * float(first ? first->channels : 1) / 16384.0f * 100.0f;
  for (int32_t i = 0; i < g->memberCount; i++) {
    SOggChannel* c = g->members[size_t(i)];
    CAudioSound* s = c->requestedSound;
    int64_t total = c->totalSamples > 0 && c->totalSamples != INT64_MAX ? c->totalSamples : 0;
    // The member's decoded length is shown only once the group's source has been started.
    bool started = state == AL_PLAYING || state == AL_PAUSED || state == AL_STOPPED;
    // A streamed member's rate is known only once its file has been read.
    if (s && s->sampleRate <= 0) g_OggAudio.ReadStreamInfo(s);
    std::snprintf(text, sizeof text, "Channel %d : %s : %lld bytes %d channels %d hz synclen %lld (%lld)", i,
                  s && s->fileName ? s->fileName : "NULL", (long long)(started ? total : 0),
                  s ? s->channels : 1, s ? s->sampleRate : 44100, (long long)total,
                  (long long)(total > 0 ? g->queuedFrames % total : 0));
    uint32_t colour = s && s->gain > 0.01f ? 0xFF00FF00u : 0xFF0000FFu;
    // The source's state overrides the gain colour, which therefore remains only while the group
    // is playing.
    if (state == AL_INITIAL) colour = 0xFF00FFFFu;
    if (state == AL_PAUSED) colour = 0xFFFF0000u;
    if (state == AL_STOPPED) colour = 0xFFFF00FFu;
    d.members.push_back({text, colour});
  }
  return d;
}

std::vector<std::string> OggSync_DebugLines() {
  OggSyncDebug d = OggSync_Debug();
  std::vector<std::string> lines;
  if (d.shown == 0) return lines;
  lines.push_back(d.title);
  if (d.shown == 1) return lines;
  lines.push_back(std::to_string(d.queued) + " buffers queued");
  for (const auto& m : d.members) lines.push_back(m.first);
  return lines;
}
