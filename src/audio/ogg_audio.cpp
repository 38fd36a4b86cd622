/*
 * Plays Ogg Vorbis sounds on OpenAL sources, decoding on worker threads, and can also decode a
 * whole sound into one buffer. COggAudio writes a command, a sound and a position into a channel
 * under its thread's lock, then posts. The worker collects the commands at the top of each pass,
 * opens, seeks or closes decoders, and keeps two buffers taking turns on each playing source.
 * Pause and resume act on the source directly unless a start is still under way. Tick prints the
 * errors the workers gathered, releases voices whose channel has finished and deletes destroyed
 * streams. Init must run before the first play.
 */
#include "audio/ogg_audio.h"

#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/console.h"
#include "core/mutex.h"
#include "core/saturate.h"
#include "core/thread.h"
#include "core/timing.h"
#include "audio/audio_engine.h"
#include "audio/audio_internal.h"
#include "audio/ogg_sync.h"
#include "audio/openal/al_internal.h"

COggAudio g_OggAudio;

// Collects a worker's error text until COggAudio::Tick prints and empties it. The lock is the
// owning thread's; while it is null, Add runs unlocked.
struct OggErrorSink {
  char errorText[2048] = {0};
  bool hasErrors = false;
  Mutex* lock = nullptr;
  void Add(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

void OggErrorSink::Add(const char* format, ...) {
  char piece[256];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(piece, sizeof piece, format, ap);
  va_end(ap);
  // This is the same lock that guards the channels, so the callers here add errors only while they
  // do not hold it.
  if (lock) lock->Lock();
  size_t have = std::strlen(errorText);
  // One byte is kept for the terminator: with 2000 characters stored, 47 more fit and the rest of
  // the piece is cut off.
  size_t room = sizeof errorText - 1 - have;
  std::strncat(errorText, piece, room);
  hasErrors = true;
  if (lock) lock->Unlock();
}

// One worker and the channels it serves. The lock guards what both sides touch (command, requested
// sound, position, busy, the pause flags); the decoders are used by the worker alone while it
// runs.
struct OggThread {
  OggErrorSink sink;
  bool quitRequest = false;
  bool started = false;
  std::vector<SOggChannel*> channels;
  int32_t channelsPerThread = 0;
  int32_t threadIndex = -1;
  // Eight bytes per channel, of which the first holds the command taken in this pass.
  std::vector<uint8_t> snapshot;
  Mutex* lock = nullptr;
  Thread* thread = nullptr;
  // Ends the cycle's sleep early when the thread is asked to quit, so shut-down does not wait out
  // a whole cycle; during play the sleep runs its full time. A thread with no channel open has
  // nothing to do until a command comes: it sleeps until one is posted (`posted`, set by the
  // command's writer after it wrote the bits) instead of waking every cycle to find none.
  std::mutex wakeMutex;
  std::condition_variable wake;
  bool wakeToQuit = false;
  bool posted = false;
  void Post() {
    {
      // Set under wakeMutex, so it cannot slip in between the worker's test of the flag and its
      // going to sleep, which would lose the wake-up.
      std::lock_guard<std::mutex> g(wakeMutex);
      posted = true;
    }
    wake.notify_all();
  }

  bool Create(int32_t index, int32_t threadCount, int32_t perThread, int32_t sourceCount);
  void Shutdown();
  void StartChannel(SOggChannel* c, bool loop, int32_t startMs);
  // The start is over (the source plays, or nothing will): pauses go to the source from now on.
  void EndStart(SOggChannel* c, bool busy) {
    lock->Lock();
    c->starting = false;
    c->pauseRequested = false;
    c->busy = busy;
    lock->Unlock();
  }
  void ServiceChannel(SOggChannel* c, bool loop);
  void SeekChannel(SOggChannel* c, int32_t ms);
  void SetBusy(SOggChannel* c, bool busy) {
    lock->Lock();
    c->busy = busy;
    lock->Unlock();
  }
  static int ThreadProc(Thread* t);
};

// ---- the in-memory data source -------------------------------------------------------------

size_t Ogg_MemRead(void* dst, size_t size, size_t count, void* ch) {
  // The data source is the channel, not the sound, so several channels can read the same oggData,
  // each at its own memPos. The result counts bytes, which equals items because vorbisfile reads
  // with an item size of 1; 0 tells it the data has ended.
  SOggChannel* c = static_cast<SOggChannel*>(ch);
  const CAudioSound* s = c->sound;
  if (!s || !s->oggData) return 0;
  int64_t left = int64_t(s->oggSize) - int64_t(c->memPos);
  int64_t want = int64_t(size) * int64_t(count);
  int64_t n = want < left ? want : left;
  if (n <= 0) return 0;
  std::memcpy(dst, s->oggData + c->memPos, size_t(n));
  c->memPos += uint32_t(n);
  return size_t(n);
}

int Ogg_MemSeek(void* ch, ogg_int64_t offset, int origin) {
  SOggChannel* c = static_cast<SOggChannel*>(ch);
  uint32_t size = c->sound ? c->sound->oggSize : 0;
  // Unsigned wrap-around makes backward steps work: from 100, an offset of -10 is added as
  // 4294967286 and gives 90. A step to before the start wraps to a huge value, which the check
  // below turns into the end position and -1.
  uint32_t low = uint32_t(uint64_t(offset));
  switch (origin) {
    case SEEK_SET: c->memPos = low; break;
    case SEEK_CUR: c->memPos += low; break;
    case SEEK_END: c->memPos = size; break;
    default: return -1;
  }
  if (c->memPos > size) {
    c->memPos = size;
    return -1;
  }
  return 0;
}

// The bytes belong to the sound, so ov_clear has nothing to release here.
int Ogg_MemClose(void*) { return 0; }
long Ogg_MemTell(void* ch) { return long(static_cast<SOggChannel*>(ch)->memPos); }

const ov_callbacks Ogg_MemoryCallbacks = {Ogg_MemRead, Ogg_MemSeek, Ogg_MemClose, Ogg_MemTell};

static bool OpenMemory(SOggChannel* c, OggErrorSink* sink) {
  c->memPos = 0;
  int r = ov_open_callbacks(c, &c->decoder, nullptr, 0, Ogg_MemoryCallbacks);
  if (r != 0) {
    if (sink) sink->Add("ov_open_callbacks error %d\n", r);
    // Zeroed so that a failed open leaves no stale decoder state behind.
    std::memset(&c->decoder, 0, sizeof c->decoder);
    return false;
  }
  return true;
}

// On success the decoder owns the file and ov_clear closes it. When ov_open fails the file is
// still the caller's, hence the fclose. A null path counts as a missing file, and the sink may be
// null.
bool Ogg_OpenFile(const char* path, OggVorbis_File* decoder, OggErrorSink* sink) {
  FILE* f = path ? std::fopen(path, "rb") : nullptr;
  if (!f) {
    if (sink) sink->Add("Could not open Ogg file %s\n", path ? path : "");
    return false;
  }
  int r = ov_open(f, decoder, nullptr, 0);
  if (r != 0) {
    std::fclose(f);
    std::memset(decoder, 0, sizeof *decoder);
    if (sink) sink->Add("ov_open error %d\n", r);
    return false;
  }
  return true;
}

// ---- channels ----------------------------------------------------------------------------

SOggChannel::SOggChannel() { std::memset(&decoder, 0, sizeof decoder); }

// The decoder is cleared only when openState says it is open, so code that opens one on a
// temporary channel must set openState itself. A channel that never went through Init has no AL
// buffers to delete.
SOggChannel::~SOggChannel() {
  if (openState != 0) ov_clear(&decoder);
  if (haveBuffers) alDeleteBuffers(2, alBuffers);
  std::free(pcmBlock);
}

void SOggChannel::Init(ALuint source, int32_t index) {
  alSource = source;
  sourceIndex = index;
  // OpenAL keeps an error until it is read; reading it here stops an older one from being blamed
  // on alGenBuffers.
  Audio_CheckALError("SOggChannel before alGenBuffers");
  alGenBuffers(2, alBuffers);
  Audio_CheckALError("SOggChannel alGenBuffers");
  haveBuffers = true;
}

// Made at the channel's first decode, not for every channel of a thread when it starts (a thread
// serves many channels, a game plays a stream or two), and not cleared: only the bytes a decode
// wrote are handed on.
uint8_t* SOggChannel::CurrentHalf() {
  if (!pcmBlock) {
    pcmBlock = static_cast<uint8_t*>(std::malloc(2 * OGG_BLOCK_BYTES));
    if (!pcmBlock) return nullptr;
    pcmHalf[0] = pcmBlock;
    pcmHalf[1] = pcmBlock + OGG_BLOCK_BYTES;
  }
  return pcmHalf[currentHalf];
}

// Ends the stream but leaves busy alone: the caller clears that afterwards. openState is 0 for
// closed, 1 for playing once, 2 for looping, and 3 when decoding has ended and the queued blocks
// are still playing out.
void SOggChannel::Close() {
  if (openState == 0) return;
  // Stopping marks the queued buffers as processed, and only processed buffers may be unqueued.
  alSourceStop(alSource);
  ALint queued = 0;
  alGetSourcei(alSource, AL_BUFFERS_QUEUED, &queued);
  for (ALint i = 0; i < queued; i++) {
    ALuint b = 0;
    alSourceUnqueueBuffers(alSource, 1, &b);
  }
  ov_clear(&decoder);
  std::memset(&decoder, 0, sizeof decoder);
  openState = 0;
  secondPending = false;
  buffersPlayed = 0;
}

// Decodes up to one block into the current half and loads it into the buffer, without queuing it.
// Returns the bytes decoded; 0 means there is nothing to queue, through an error or the end of the
// stream. The halves swap after each decode, so the next one does not write over the block just
// handed on.
int32_t SOggChannel::FillBuffer(OggErrorSink* sink, ALuint buffer, bool loop) {
  uint8_t* p = CurrentHalf();
  if (!p) {
    if (sink) sink->Add("no memory for a decode block\n");
    return 0;
  }
  int32_t filled = 0;
  bool loopedEmpty = false;  // a loop seek that then reads nothing would spin for ever
  while (filled < OGG_BLOCK_BYTES) {
    int section = 0;
    // One call usually gives less than asked for, so the loop goes on until the block is full.
    long r = ov_read(&decoder, reinterpret_cast<char*>(p + filled), OGG_BLOCK_BYTES - filled, &section);
    if (r > 0) {
      filled += int32_t(r);
      loopedEmpty = false;
    } else if (r < 0) {
      // Whatever this block had already decoded is dropped, and the 0 makes ServiceChannel treat
      // the stream as ended.
      if (sink) sink->Add("ov_read error: %d\n", int(r));
      currentHalf ^= 1;
      return 0;
    } else {
      // A one-shot sound ends with a short block. A looping one goes back to its start and fills
      // the rest of the same block, so there is no gap at the seam. For a stream without samples,
      // the second empty read in a row ends the loop.
      if (!loop || loopedEmpty) break;
      int s = ov_raw_seek(&decoder, 0);
      if (s != 0) {
        if (sink) sink->Add("ov_raw_seek error %d\n", s);
        break;
      }
      loopedEmpty = true;
    }
  }
  if (filled > 0) {
    ALenum format = (info && info->channels == 1) ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
    alBufferData(buffer, format, p, filled, info ? ALsizei(info->rate) : 44100);
  }
  currentHalf ^= 1;
  return filled;
}

// ---- threads -----------------------------------------------------------------------------

bool OggThread::Create(int32_t index, int32_t threadCount, int32_t perThread, int32_t sourceCount) {
  // The highest source this thread would serve must exist: with 4 threads of 8 channels, thread 1
  // ends at 7 * 4 + 1 = 29, which needs at least 30 sources.
  if ((perThread - 1) * threadCount + index >= sourceCount || perThread <= 0) return false;
  channelsPerThread = perThread;
  threadIndex = index;
  channels.clear();
  for (int32_t k = 0; k < perThread; k++) {
    SOggChannel* c = new SOggChannel();
    // Sources are dealt out in turn: thread 1 of 4 gets 1, 5, 9 and so on, matching the division
    // in ThreadFor.
    int32_t s = index + k * threadCount;
    c->Init(Audio_GetSourceName(s), s);
    channels.push_back(c);
  }
  quitRequest = false;
  wakeToQuit = false;
  sink.hasErrors = false;
  sink.errorText[0] = 0;
  snapshot.assign(size_t(perThread) * 8, 0);
  lock = new Mutex("OggMutex");
  // The lock must exist before the thread starts, as ThreadProc takes it at once.
  sink.lock = lock;
  thread = new Thread();
  if (!thread->Start(ThreadProc, this, 1)) {
    ReleaseConsole->Output("Error %d creating ogg thread\n", int(thread->lastError));
    delete thread;
    thread = nullptr;
    // Everything is undone and started stays false, so the next command for this thread tries to
    // create it again.
    for (SOggChannel* c : channels) delete c;
    channels.clear();
    sink.lock = nullptr;
    delete lock;
    lock = nullptr;
    return false;
  }
  started = true;
  return true;
}

void OggThread::Shutdown() {
  if (!started) return;
  lock->Lock();
  // Set before the wake-up, so the woken worker finds it at the top of its next pass.
  quitRequest = true;
  lock->Unlock();
  {
    std::lock_guard<std::mutex> g(wakeMutex);
    wakeToQuit = true;
  }
  wake.notify_all();
  // The worker closes its own channels on the way out; only after the join can they and the lock
  // be deleted.
  thread->Join();
  delete thread;
  thread = nullptr;
  for (SOggChannel* c : channels) delete c;
  channels.clear();
  snapshot.clear();
  sink.lock = nullptr;
  delete lock;
  lock = nullptr;
  started = false;
}

// Runs on the worker at each start, before the sound is opened, so a test can act in that gap.
static void (*s_startingHook)() = nullptr;
void Ogg_SetStartingHookForTest(void (*hook)()) { s_startingHook = hook; }

// A stream paused before this thread started it begins paused: a game that starts its music and
// pauses it in the same step expects silence, and the voice answers paused from the pause call on.
// The pause may come at any moment until the source plays (the file is opened and decoded in
// between), so the last look at it and the start are one step under the lock.
void OggThread::StartChannel(SOggChannel* c, bool loop, int32_t startMs) {
  if (s_startingHook) s_startingHook();
  bool open = c->sound && c->sound->streamed ? Ogg_OpenFile(c->sound->streamPath, &c->decoder, &sink)
                                             : (c->sound && OpenMemory(c, &sink));
  if (!open) {
    EndStart(c, false);
    return;
  }
  // From here on Close has a decoder to clear, also when the first block turns out empty.
  c->openState = loop ? 2 : 1;
  c->info = ov_info(&c->decoder, -1);
  c->buffersPlayed = 0;
  // A source that still holds a single buffer cannot take queued ones, so it is detached first.
  alSourcei(c->alSource, AL_BUFFER, 0);
  if (ALenum e = alGetError()) sink.Add("AL Error %x detaching buffer", unsigned(e));
  // Loops are made by FillBuffer. A looping source would not report its queued buffers as
  // processed, and no refill would happen.
  alSourcei(c->alSource, AL_LOOPING, 0);
  if (ALenum e = alGetError()) sink.Add("AL Error %x set looping to false", unsigned(e));
  if (startMs > 0) ov_time_seek(&c->decoder, startMs);
  c->currentHalf = 0;
  // The source starts on one block (its length is what the refills always keep ahead of the mixer:
  // the other block plays while a used one waits for the next cycle); the second block is decoded
  // at the next cycle, so the sound starts after half the decoding it took.
  int32_t n = c->FillBuffer(&sink, c->alBuffers[0], loop);
  if (n > 0) {
    // A short first block means the sound has already ended, so no second one is due. Otherwise
    // ServiceChannel decodes it, and ThreadProc calls that straight after this start.
    c->secondPending = n == OGG_BLOCK_BYTES;
    alSourceQueueBuffers(c->alSource, 1, c->alBuffers);
    alSetPlayListenerMask(c->listenerMask);
    lock->Lock();
    if (c->pauseRequested) {
      // Played and paused under the context's lock, so no mix pass hears the start.
      ALCcontext* context = alcGetCurrentContext();
      if (context) context->lock->Lock();
      alSourcePlay(c->alSource);
      alSourcePause(c->alSource);
      if (context) context->lock->Unlock();
    } else {
      alSourcePlay(c->alSource);
    }
    c->starting = false;
    c->pauseRequested = false;
    lock->Unlock();
  } else {
    c->Close();
    EndStart(c, false);
  }
}

// Run once per pass for each open channel: tops up the queue, then looks at whether the source has
// run dry.
void OggThread::ServiceChannel(SOggChannel* c, bool loop) {
  if (c->secondPending) {
    // Before any refill of the first block, so the two blocks keep taking turns.
    c->secondPending = false;
    if (c->FillBuffer(&sink, c->alBuffers[1], loop) > 0)
      alSourceQueueBuffers(c->alSource, 1, &c->alBuffers[1]);
    else
      c->openState = 3;
  }
  ALint processed = 0;
  alGetSourcei(c->alSource, AL_BUFFERS_PROCESSED, &processed);
  for (ALint i = 0; i < processed; i++) {
    ALuint b = 0;
    alSourceUnqueueBuffers(c->alSource, 1, &b);
    // Each used buffer is refilled and queued again at the back. Once openState is 3 buffers are
    // only taken off, and the source stops by itself after the last one.
    c->buffersPlayed++;
    if (c->openState != 3 && c->FillBuffer(&sink, b, loop) > 0)
      alSourceQueueBuffers(c->alSource, 1, &b);
    else
      c->openState = 3;
  }
  ALint state = 0;
  alGetSourcei(c->alSource, AL_SOURCE_STATE, &state);
  // With blocks still to come, a stopped source merely ran out before the refill, so it is started
  // again on the buffers queued above. A paused source is not AL_STOPPED and stays paused.
  if (state == AL_STOPPED) {
    if (c->openState == 3) {
      c->Close();
      SetBusy(c, false);
    } else {
      alSourcePlay(c->alSource);
    }
  }
}

// Throws away the queued blocks, moves the decoder and queues fresh ones. Does nothing on a closed
// channel.
void OggThread::SeekChannel(SOggChannel* c, int32_t ms) {
  if (c->openState == 0) return;
  ALint state = 0;
  alGetSourcei(c->alSource, AL_SOURCE_STATE, &state);
  bool wasPaused = state == AL_PAUSED;
  alSourceStop(c->alSource);
  ALint queued = 0;
  alGetSourcei(c->alSource, AL_BUFFERS_QUEUED, &queued);
  for (ALint i = 0; i < queued; i++) {
    ALuint b = 0;
    alSourceUnqueueBuffers(c->alSource, 1, &b);
  }
  c->buffersPlayed = 0;
  c->secondPending = false;
  ov_time_seek(&c->decoder, ms);
  c->currentHalf = 0;
  bool loop = c->openState == 2;
  // A stream that had run out has data again after the seek, so it goes back to playing once.
  if (c->openState == 3) c->openState = 1;
  int32_t n = c->FillBuffer(&sink, c->alBuffers[0], loop);
  if (n > 0) {
    ALsizei count = c->FillBuffer(&sink, c->alBuffers[1], loop) > 0 ? 2 : 1;
    alSourceQueueBuffers(c->alSource, count, c->alBuffers);
    alSourcePlay(c->alSource);
    alSourcef(c->alSource, AL_SAMPLE_OFFSET, 0.0f);
    // Pausing has no effect on a source that is not playing, so a paused one is started first and
    // then paused again.
    if (wasPaused) alSourcePause(c->alSource);
  } else {
    c->Close();
    SetBusy(c, false);
  }
}

int OggThread::ThreadProc(Thread* t) {
  OggThread* self = static_cast<OggThread*>(t->userData);
  for (;;) {
    int64_t start = Timing_Time();
    {
      // Before the commands are taken: one written after this is seen by the idle wait below.
      std::lock_guard<std::mutex> g(self->wakeMutex);
      self->posted = false;
    }
    self->lock->Lock();
    bool quit = self->quitRequest;
    for (size_t i = 0; i < self->channels.size(); i++) {
      SOggChannel* c = self->channels[i];
      // Commands are copied and cleared in one step under the lock, and the slow opening and
      // decoding happen after it is released, so callers are not held up by them.
      self->snapshot[i * 8] = c->command;
      c->sound = c->requestedSound;
      c->positionMs = SaturateInt32(c->position * 1000.0);  // a script may ask for any number of seconds
      // Set under the same lock that clears the command, so PauseSound sees either the waiting
      // play or the start in progress, with no moment between.
      if (c->command & OGG_CMD_PLAY) c->starting = true;
      c->command = 0;
    }
    self->lock->Unlock();
    // Looked at before the commands taken in this pass, which are dropped on quitting.
    if (quit) {
      self->lock->Lock();
      for (SOggChannel* c : self->channels) {
        if (c->openState != 0) c->Close();
        c->busy = false;
      }
      self->lock->Unlock();
      return 0;
    }
    for (size_t i = 0; i < self->channels.size(); i++) {
      SOggChannel* c = self->channels[i];
      uint8_t bits = self->snapshot[i * 8];
      if (bits == 0 && c->openState == 0) continue;
      // A new play on an open channel replaces the old stream, so that one is closed first.
      if (((bits & OGG_CMD_PLAY) || bits == OGG_CMD_STOP) && c->openState != 0) c->Close();
      if (bits == OGG_CMD_STOP) self->SetBusy(c, false);
      // A play that carries a position starts there; a position alone moves the stream already
      // open.
      if (bits & OGG_CMD_PLAY)
        self->StartChannel(c, (bits & OGG_CMD_LOOP) != 0, (bits & OGG_CMD_SEEK) ? c->positionMs : 0);
      else if (bits & OGG_CMD_SEEK)
        self->SeekChannel(c, c->positionMs);
      if (c->openState != 0) self->ServiceChannel(c, c->openState == 2);
    }
    bool idle = true;
    for (SOggChannel* c : self->channels) idle = idle && c->openState == 0;
    if (idle) {
      std::unique_lock<std::mutex> g(self->wakeMutex);
      // No time limit: with nothing open only a posted command or a quit gives work.
      self->wake.wait(g, [self] { return self->wakeToQuit || self->posted; });
      continue;
    }
    int64_t elapsed = (Timing_Time() - start) / 1000;
    // Keeps passes about 16 ms apart: after 5 ms of work it sleeps 11, after 20 ms not at all.
    // Posted commands do not cut this sleep short, so they may wait until it ends.
    if (16 - elapsed > 0) {
      std::unique_lock<std::mutex> g(self->wakeMutex);
      self->wake.wait_for(g, std::chrono::milliseconds(16 - elapsed), [self] { return self->wakeToQuit; });
    }
  }
}

// ---- the player --------------------------------------------------------------------------

void COggAudio::Init(int32_t threadCount, int32_t sourceCount) {
  Shutdown();
  threadCount_ = threadCount > 0 ? threadCount : 4;
  sourceCount_ = sourceCount;
  // Rounded down to the same number for each thread: 30 sources on 4 threads give 28 channels, 7
  // apiece, and sources 28 and 29 get none.
  channelCount_ = (sourceCount / threadCount_) * threadCount_;
  for (int32_t i = 0; i < threadCount_; i++) threads_.push_back(new OggThread());
}

void COggAudio::Shutdown() {
  OggSync_ShutdownAll();
  for (OggThread* t : threads_) {
    t->Shutdown();
    delete t;
  }
  threads_.clear();
}

// Channel 9 of 4 threads is slot 2 of thread 1, whose source is 1 + 2 * 4 = 9, so channel and
// source numbers agree. The thread is started on first use. Null means the channel is out of range
// or the thread could not start, and slot is then not written.
OggThread* COggAudio::ThreadFor(int32_t channel, int32_t* slot) {
  if (threads_.empty() || channel < 0 || channel >= channelCount_) return nullptr;
  OggThread* t = threads_[size_t(channel % threadCount_)];
  if (!t->started &&
      !t->Create(channel % threadCount_, threadCount_, channelCount_ / threadCount_, sourceCount_))
    return nullptr;
  *slot = channel / threadCount_;
  return t;
}

// Returns the slot within the thread, not the channel, or -1 on failure. A sound for a sync group
// is passed to that group and uses no channel here.
int32_t COggAudio::PlaySound(int32_t channel, CAudioSound* sound, bool loop, float position,
                             uint32_t listenerMask, int32_t syncGroup) {
  if (sound->streamed && !sound->streamPath) {
    ReleaseConsole->Output("COggAudio::PlaySound- could not find audio file for sound %s\n",
                           sound->fileName ? sound->fileName : "");
    return -1;
  }
  if (syncGroup >= 0) return OggSync_AddSound(syncGroup, sound);
  int32_t slot = 0;
  OggThread* t = ThreadFor(channel, &slot);
  if (!t) return -1;
  t->lock->Lock();
  SOggChannel* c = t->channels[size_t(slot)];
  // Assigned, not added, so a stop or seek still waiting from before is forgotten.
  c->command = uint8_t(OGG_CMD_PLAY | (loop ? OGG_CMD_LOOP : 0));
  if (position > 0) {
    c->command |= OGG_CMD_SEEK;
    c->position = position;
  } else {
    c->position = 0.0f;
  }
  c->requestedSound = sound;
  c->listenerMask = listenerMask;
  c->pauseRequested = false;
  // Set now rather than by the worker; otherwise a Tick before the worker's next pass would take
  // the voice for finished and release it.
  c->busy = true;
  c->buffersPlayed = 0;
  t->lock->Unlock();
  t->Post();
  return slot;
}

void COggAudio::StopSound(int32_t channel) {
  int32_t slot = 0;
  OggThread* t = ThreadFor(channel, &slot);
  if (!t) return;
  t->lock->Lock();
  // Replaces a play the worker has not taken yet. busy stays true until the worker has closed the
  // stream.
  t->channels[size_t(slot)]->command = OGG_CMD_STOP;
  t->lock->Unlock();
  t->Post();
}

void COggAudio::SetTrackPosition(int32_t channel, float seconds) {
  int32_t slot = 0;
  OggThread* t = ThreadFor(channel, &slot);
  if (!t) return;
  t->lock->Lock();
  SOggChannel* c = t->channels[size_t(slot)];
  // Added to the waiting bits, so a position set right after a play becomes its starting point.
  c->command |= OGG_CMD_SEEK;
  c->position = seconds;
  t->lock->Unlock();
  t->Post();
}

void COggAudio::PauseSound(int32_t channel) {
  int32_t slot = 0;
  OggThread* t = ThreadFor(channel, &slot);
  if (!t) return;
  SOggChannel* c = t->channels[size_t(slot)];
  t->lock->Lock();
  // Until the source plays there is nothing to pause, so the wish is only noted and StartChannel
  // carries it out.
  if ((c->command & OGG_CMD_PLAY) || c->starting) {
    c->pauseRequested = true;
  } else {
    ALint state = 0;
    alGetSourcei(c->alSource, AL_SOURCE_STATE, &state);
    if (state == AL_PLAYING) alSourcePause(c->alSource);
  }
  t->lock->Unlock();
}

bool COggAudio::IsPaused(int32_t channel) {
  int32_t slot = 0;
  OggThread* t = ThreadFor(channel, &slot);
  if (!t) return false;
  SOggChannel* c = t->channels[size_t(slot)];
  t->lock->Lock();
  bool paused;
  if ((c->command & OGG_CMD_PLAY) || c->starting) {
    // While a start is under way the noted wish is the answer, as the source's own state does not
    // show it yet.
    paused = c->pauseRequested;
  } else {
    ALint state = 0;
    alGetSourcei(c->alSource, AL_SOURCE_STATE, &state);
    paused = state == AL_PAUSED;
  }
  t->lock->Unlock();
  return paused;
}

void COggAudio::ResumeSound(int32_t channel) {
  int32_t slot = 0;
  OggThread* t = ThreadFor(channel, &slot);
  if (!t) return;
  SOggChannel* c = t->channels[size_t(slot)];
  t->lock->Lock();
  if ((c->command & OGG_CMD_PLAY) || c->starting) {
    // Withdraws a noted pause, so the coming start is heard.
    c->pauseRequested = false;
  } else {
    ALint state = 0;
    alGetSourcei(c->alSource, AL_SOURCE_STATE, &state);
    if (state == AL_PAUSED) alSourcePlay(c->alSource);
  }
  t->lock->Unlock();
}

// Unlike ThreadFor this starts no thread: one that has not run has no channels to give.
SOggChannel* COggAudio::GetChannel(int32_t channel, int32_t syncGroup) {
  if (syncGroup >= 0) return nullptr;
  if (threads_.empty() || channel < 0 || channel >= channelCount_) return nullptr;
  OggThread* t = threads_[size_t(channel % threadCount_)];
  if (!t->started) return nullptr;
  return t->channels[size_t(channel / threadCount_)];
}

bool COggAudio::IsBusy(int32_t channel) {
  if (threads_.empty() || channel < 0 || channel >= channelCount_) return false;
  OggThread* t = threads_[size_t(channel % threadCount_)];
  if (!t->started) return false;
  t->lock->Lock();
  bool busy = t->channels[size_t(channel / threadCount_)]->busy;
  t->lock->Unlock();
  return busy;
}

void COggAudio::Tick(const std::vector<CAudioVoice*>& voices) {
  OggSync_Tick();
  for (OggThread* t : threads_) {
    if (!t->started) continue;
    t->lock->Lock();
    if (t->sink.hasErrors) {
      ReleaseConsole->Output("(%d): ", t->threadIndex);
      // Printed through "%s", because the gathered text may hold percent signs, for instance from
      // a path.
      ReleaseConsole->Output("%s", t->sink.errorText);
      t->sink.errorText[0] = 0;
      t->sink.hasErrors = false;
    }
    t->lock->Unlock();
    for (SOggChannel* c : t->channels) {
      int32_t v = c->sourceIndex;
      // Source numbers rise along a thread's channels, so the remaining ones are out of range as
      // well.
      if (v >= int32_t(voices.size())) break;
      CAudioVoice* voice = voices[size_t(v)];
      if (!voice->active || !voice->isOgg) continue;
      t->lock->Lock();
      bool busy = c->busy;
      t->lock->Unlock();
      if (!busy) voice->Release();
    }
  }
  // Destroyed streams go once no busy channel plays them.
  std::vector<CAudioSound*>& streams = Audio_Streams();
  for (size_t i = streams.size(); i-- > 0;) {
    CAudioSound* s = streams[i];
    if (!s || !s->destroyed) continue;
    bool inUse = false;
    for (OggThread* t : threads_) {
      if (!t->started) continue;
      t->lock->Lock();
      for (SOggChannel* c : t->channels)
        if (c->busy && (c->sound == s || c->requestedSound == s)) inUse = true;
      t->lock->Unlock();
    }
    // The worker clears busy only after closing the decoder, so nothing reads the sound any more.
    // The entry is set to null rather than removed, which keeps the other indices valid.
    if (!inUse) {
      delete s;
      streams[i] = nullptr;
    }
  }
}

void COggAudio::ReadStreamInfo(CAudioSound* sound) {
  Audio_ResolveStreamPath(sound);
  Ogg_ReadSoundInfo(sound);
}

// Opens the sound on a temporary channel just to read its header and length. If it cannot be
// opened, the sound's fields keep their old values.
void Ogg_ReadSoundInfo(CAudioSound* sound) {
  SOggChannel temp;
  temp.sound = sound;
  if (!sound->streamed) {
    temp.memPos = 0;
    if (ov_open_callbacks(&temp, &temp.decoder, nullptr, 0, Ogg_MemoryCallbacks) != 0) {
      std::memset(&temp.decoder, 0, sizeof temp.decoder);
      return;
    }
  } else {
    if (!sound->streamPath) {
      std::string path = Audio_BundlePath(sound->fileName);
      ReleaseConsole->Output("can't find file for %s at %s\n", sound->fileName ? sound->fileName : "",
                             path.c_str());
      return;
    }
    if (!Ogg_OpenFile(sound->streamPath, &temp.decoder, nullptr)) return;
  }
  temp.openState = 1;  // the destructor clears the decoder
  vorbis_info* info = ov_info(&temp.decoder, -1);
  ogg_int64_t total = ov_pcm_total(&temp.decoder, -1);
  int32_t rate = info ? int32_t(info->rate) : 0;
  // 441000 frames at 44100 Hz give 10 seconds; an unknown total or rate gives 0.
  sound->length = (total == OV_EINVAL || rate <= 0) ? 0.0f : float(double(total) / double(rate));
  sound->sampleRate = rate;
  sound->channels = info ? info->channels : 1;
  sound->totalFrames = total;
}

static std::vector<uint8_t*> s_decodedBlocks;

void Ogg_FreeDecodedBlocks() {
  for (uint8_t* p : s_decodedBlocks) std::free(p);
  s_decodedBlocks.clear();
}

// Decodes the whole of an in-memory sound into one new AL buffer and returns its name, or 0 when
// the sound has no data, does not open, is too long or finds no memory.
ALuint COggAudio::DecompressOgg(CAudioSound* sound) {
  if (!sound->oggData || sound->oggSize == 0) return 0;
  const char* name = sound->fileName ? sound->fileName : "";
  ReleaseConsole->Output("Decoding ogg %s ...\n", name);
  SOggChannel temp;
  temp.sound = sound;
  temp.memPos = 0;
  int r = ov_open_callbacks(&temp, &temp.decoder, nullptr, 0, Ogg_MemoryCallbacks);
  if (r != 0) {
    std::memset(&temp.decoder, 0, sizeof temp.decoder);
    ReleaseConsole->Output("Error %d opening ogg stream for %s\n", r, name);
    return 0;
  }
  // Lets the destructor clear the decoder on each return below.
  temp.openState = 1;
  vorbis_info* info = ov_info(&temp.decoder, -1);
  if (!info || info->rate <= 0) return 0;
  bool mono = info->channels == 1;
  int64_t frameBytes = mono ? 2 : 4;
  ogg_int64_t total = ov_pcm_total(&temp.decoder, -1);
  // A damaged stream may claim any length: at most an hour of stereo at 48 kHz is decoded.
  if (total < 0 || total > int64_t(48000) * 3600) {
    ReleaseConsole->Output("ERROR: failed to allocate buffer of %d bytes for sound %s\n",
                           int(total * frameBytes), name);
    return 0;
  }
  // At most 172800000 frames of 4 bytes arrive here, 691200000 bytes, so the narrower casts below
  // do not overflow.
  int64_t size = total * frameBytes;
  // A stream without samples still gets its buffer, one that holds nothing.
  uint8_t* block = static_cast<uint8_t*>(std::calloc(1, size > 0 ? size_t(size) : 1));
  if (!block) {
    ReleaseConsole->Output("ERROR: failed to allocate buffer of %d bytes for sound %s\n", int(size), name);
    return 0;
  }
  int64_t decoded = 0;
  while (decoded < size) {
    int section = 0;
    int want = int(size - decoded > (1 << 20) ? (1 << 20) : size - decoded);
    long n = ov_read(&temp.decoder, reinterpret_cast<char*>(block + decoded), want, &section);
    if (n < 0) {
      ReleaseConsole->Output("ov_read error: %d\n", int(n));
      break;
    }
    if (n == 0) break;
    decoded += n;
  }
  // A stream that ends early or breaks off is reported but still used, as far as it was decoded.
  if (decoded != size)
    ReleaseConsole->Output("Ogg unexpected decompressed size: %d (expected: %d)\n", int(decoded), int(size));
  // Interleaved stereo from a stream of more channels is only as long as whole frames allow.
  decoded -= decoded % frameBytes;
  ALuint buffer = 0;
  alGenBuffers(1, &buffer);
  alBufferData(buffer, mono ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, block, ALsizei(decoded),
               ALsizei(info->rate));
  Audio_CheckALError("DecompressOgg: alBufferData");
  // The block is kept on after the call and freed only by Ogg_FreeDecodedBlocks.
  s_decodedBlocks.push_back(block);
  return buffer;
}
