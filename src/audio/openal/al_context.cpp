// The context, its sources and the listener.
#include <cmath>

#include "core/mutex.h"
#include "audio/openal/al_internal.h"

// Starts at 0, so a source played before the first time stamp is stored gets a playTime of 0.
std::atomic<int64_t> Audio_TickTime{0};

namespace {
// Stored with release and loaded with acquire, so a thread that sees the pointer also sees the
// finished context behind it.
std::atomic<ALCcontext*> g_currentContext{nullptr};
std::atomic<ALenum> g_errorWord{AL_NO_ERROR};

// Holds the current context's lock for one entry point; `context` is null without a current context.
struct ContextLock {
  // The pointer is loaded once and kept, so lock and unlock act on the same context even if the
  // current one changes while the entry point runs.
  ContextLock() : context(g_currentContext.load(std::memory_order_acquire)) {
    if (context) context->lock->Lock();
  }
  ~ContextLock() {
    if (context) context->lock->Unlock();
  }
  ALCcontext* context;
};

bool InRange(float v, float lo, float hi) { return v >= lo && v <= hi; }  // NaN fails both
}  // namespace

// Writes the word that alGetError reads. It belongs to the process, not to a context, so it needs
// no current context and no lock; a later error replaces an unread one.
void AL_SetErrorWord(ALenum error) { g_errorWord.store(error); }

// Reading and clearing are one atomic step, so one error is reported to one caller and the next
// call returns AL_NO_ERROR.
ALenum alGetError() { return g_errorWord.exchange(AL_NO_ERROR); }

// --- records -------------------------------------------------------------------------------------

ALsource::ALsource(ALuint sourceName) : name(sourceName) {}

// Copies a newly built source over this one, which also drops old queue pointers, counts and
// offsets. The name and both list links are carried over because the record keeps its identity.
void ALsource::ResetDefaults() {
  ALsource fresh(name);
  fresh.next = next;
  fresh.prev = prev;
  *this = fresh;
}

float ALsource::GetSecOffset() const {
  // A source that is neither playing nor paused reports 0 even if samplePosition still holds a
  // value. The zero-rate test guards the division below.
  if ((state != AL_PLAYING && state != AL_PAUSED) || !currentBuffer || currentBuffer->frequency == 0)
    return 0.0f;
  // The division is done in double because a float cannot hold every 32-bit position exactly.
  // Position 66150 at 44100 Hz gives 1.5 seconds.
  return static_cast<float>(static_cast<double>(samplePosition) / currentBuffer->frequency);
}

uint32_t ALsource::GetSampleOffset() const {
  return (state == AL_PLAYING || state == AL_PAUSED) ? samplePosition : 0;
}

// Turns a start offset into a sample position. Seconds need the attached buffer's rate: 1.5 s at
// 44100 Hz becomes 66150, and without a buffer the call does nothing. A sample offset is used as
// given, and any other parameter leaves the source unchanged.
void ALsource::SetOffset(ALenum param, float value) {
  // The low 32 bits of a 64-bit truncation; values past the 64-bit range saturate rather than
  // leaving the conversion undefined.
  auto toPosition = [](double v) -> uint32_t {
    // Written as a negated test so that NaN also takes the limit; converting NaN to an integer
    // would be undefined.
    if (!(v < 9.2e18)) v = 9.2e18;
    return static_cast<uint32_t>(static_cast<int64_t>(v));
  };
  uint32_t position;
  if (param == AL_SEC_OFFSET) {
    if (!currentBuffer) return;
    position = toPosition(static_cast<double>(value) * currentBuffer->frequency);
  } else if (param == AL_SAMPLE_OFFSET) {
    position = toPosition(value);
  } else {
    return;
  }
  samplePosition = position;
  // A play restarts a stopped or new source from its start, which would lose an offset given
  // before it (a sound's start position is set just before its voice plays): keep it for then.
  if (state == AL_INITIAL || state == AL_STOPPED) startPending = true;
}

// The context owns the Mutex made here and deletes it last in its destructor. The device pointer
// is only kept, not owned.
ALCcontext::ALCcontext(ALCdevice* dev) : lock(new Mutex("ALC")), device(dev) {}

ALCcontext::~ALCcontext() {
  // The runner destroys its context only at shut-down, after its device has stopped mixing; the
  // records go with it.
  for (ALsource* s = sourceHead; s;) {
    // The link is read before the delete, since the record cannot be read afterwards.
    ALsource* n = s->next;
    delete s;
    s = n;
  }
  // Deleted sources are no longer in the live list, so their records have to be freed from this
  // one.
  for (ALsource* s = freeSources; s;) {
    ALsource* n = s->next;
    delete s;
    s = n;
  }
  for (ALbuffer* b = bufferHead; b;) {
    ALbuffer* n = b->next;
    delete b;
    b = n;
  }
  delete lock;
}

// A linear search over the live list; the caller must hold the context lock, or the links could
// change during the walk. Deleted sources are not found, because they sit on the free list.
ALsource* ALCcontext::FindSource(ALuint sourceName) const {
  for (ALsource* s = sourceHead; s; s = s->next)
    if (s->name == sourceName) return s;
  return nullptr;
}

ALbuffer* ALCcontext::FindBuffer(ALuint bufferName) const {
  // Name 0 means no buffer, which is how alSourcei with AL_BUFFER and 0 detaches one.
  if (bufferName == 0) return nullptr;
  for (ALbuffer* b = bufferHead; b; b = b->next)
    if (b->name == bufferName) return b;
  return nullptr;
}

// --- context entry points ------------------------------------------------------------------------

ALCcontext* alcCreateContext(ALCdevice* device, const ALCint* attributes) { return new ALCcontext(device); }

// Passing null leaves no current context, after which the entry points that use ContextLock return
// without doing anything. The previous context is neither locked nor destroyed.
ALCboolean alcMakeContextCurrent(ALCcontext* context) {
  g_currentContext.store(context, std::memory_order_release);
  return 1;
}

ALCcontext* alcGetCurrentContext() { return g_currentContext.load(std::memory_order_acquire); }

// Does not clear the current-context pointer, so the caller has to make null or another context
// current first; otherwise later calls would lock a deleted record.
void alcDestroyContext(ALCcontext* context) {
  if (!context) return;
  // Wait for a pass that may still be running on it to end before the record goes.
  context->lock->Lock();
  context->lock->Unlock();
  delete context;
}

ALCdevice* alcGetContextsDevice(ALCcontext* context) { return context ? context->device : nullptr; }

// --- sources ---------------------------------------------------------------------------------------

void alGenSources(ALsizei n, ALuint* names) {
  ContextLock l;
  ALCcontext* c = l.context;
  if (!c || n < 1 || !names) return;
  for (ALsizei i = 0; i < n; ++i) {
    ALsource* s;
    // The most recently deleted record is reused first, together with its old name, so a name kept
    // after alDeleteSources may later refer to a new source. nextSourceName advances only when a
    // record is really allocated.
    if (c->freeSources) {
      s = c->freeSources;
      // The free list is linked through `next`, so its head has to move on before that field is
      // cleared for the live list.
      c->freeSources = s->next;
      s->ResetDefaults();
    } else {
      s = new ALsource(c->nextSourceName++);
    }
    s->live = true;
    s->next = nullptr;
    s->prev = c->sourceTail;
    if (c->sourceTail)
      c->sourceTail->next = s;
    else
      c->sourceHead = s;
    c->sourceTail = s;
    names[i] = s->name;
  }
}

void alDeleteSources(ALsizei n, const ALuint* names) {
  ContextLock l;
  ALCcontext* c = l.context;
  if (!c || n < 1 || !names) return;
  // The loop below walks the sources and asks whether each is listed, so unknown or repeated names
  // in the array do no harm.
  auto listed = [&](ALuint name) {
    for (ALsizei i = 0; i < n; ++i)
      if (names[i] == name) return true;
    return false;
  };
  ALsource* s = c->sourceHead;
  while (s) {
    if (!listed(s->name)) {
      s = s->next;
      continue;
    }
    if (s->prev)
      s->prev->next = s->next;
    else
      c->sourceHead = s->next;
    if (s->next)
      s->next->prev = s->prev;
    else
      c->sourceTail = s->prev;
    // Its queued buffers are let go: left linked, a buffer later played or queued elsewhere would
    // lead the mixer into this dead queue (and into buffers deleted since).
    for (ALbuffer* b = s->queueHead; b;) {
      // Buffers are not deleted with the source. Clearing the owner lets them be queued elsewhere
      // or deleted by the caller.
      ALbuffer* n = b->queueNext;
      b->queueNext = b->queuePrev = nullptr;
      b->queueOwner = nullptr;
      b = n;
    }
    // The record goes to the free list instead of being freed, so a pointer to it can still be
    // read and its `live` flag tested. Its other fields stay as they are until alGenSources resets
    // them.
    s->next = c->freeSources;
    s->prev = nullptr;
    s->live = false;
    c->freeSources = s;
    // The record's `next` now leads into the free list, so the walk starts again at the head.
    // Deleting 2 from 1, 2, 3 visits 1, unlinks 2, then visits 1 and 3 and ends.
    s = c->sourceHead;
  }
}

// Starts, restarts or resumes a source. From pause the position and its fraction are kept; from
// any other state, playing included, the source goes back to 0 unless SetOffset left a pending
// start.
void alSourcePlay(ALuint source) {
  ContextLock l;
  if (!l.context) return;
  ALsource* s = l.context->FindSource(source);
  if (!s) return;
  ALint old = s->state;
  s->state = AL_PLAYING;
  // Each play copies the context-wide mask, so a mask set with alSourceSetListenerMask has to be
  // set again after the play call.
  s->listenerMask = l.context->playListenerMask.load();
  s->playTime = static_cast<uint64_t>(Audio_TickTime.load());
  if (old != AL_PAUSED) {
    if (!s->startPending) s->samplePosition = 0;
    s->positionFraction = 0;
  }
  // A pending start serves one play only: an offset of 66150 set while stopped is used now, and
  // the next restart begins at 0.
  s->startPending = false;
  s->passFrames = 0;
}

void alSourcePause(ALuint source) {
  ContextLock l;
  if (!l.context) return;
  // The state is set whatever it was before, and the position stays, so the next alSourcePlay
  // continues from there.
  if (ALsource* s = l.context->FindSource(source)) s->state = AL_PAUSED;
}

void alSourceStop(ALuint source) {
  ContextLock l;
  if (!l.context) return;
  if (ALsource* s = l.context->FindSource(source)) {
    s->state = AL_STOPPED;
    // Counts the whole queue as processed so that alSourceUnqueueBuffers can return all of it,
    // including buffers that were not played to the end.
    s->buffersProcessed = s->buffersQueued;
  }
}

void alSourcei(ALuint source, ALenum param, ALint value) {
  ContextLock l;
  ALCcontext* c = l.context;
  if (!c) return;
  ALsource* s = c->FindSource(source);
  if (!s) return;
  switch (param) {
    case AL_SOURCE_RELATIVE:
    case AL_LOOPING:
      // Only 0 and 1 pass, which also keeps the cast to uint8_t from losing anything.
      if (value != 0 && value != 1) return AL_Reject(c, AL_INVALID_VALUE);
      (param == AL_LOOPING ? s->looping : s->sourceRelative) = static_cast<uint8_t>(value);
      return;
    case AL_BUFFER: {
      // The buffer cannot be exchanged while the source is playing or paused; stop it first.
      if (s->state != AL_INITIAL && s->state != AL_STOPPED) return AL_Reject(c, AL_INVALID_VALUE);
      ALbuffer* b = c->FindBuffer(static_cast<ALuint>(value));
      s->currentBuffer = b;
      // Attaching a buffer discards an offset given earlier, so the order has to be buffer, then
      // offset, then play.
      s->startPending = false;
      if (b) {
        s->samplePosition = b->loopStart;
      } else {
        s->samplePosition = 0;
        s->buffersProcessed = 0;
      }
      return;
    }
    default: return AL_Reject(c, AL_INVALID_ENUM);
  }
}

// The switch picks a target field and its upper limit, and one check after it serves every
// parameter. The lower limit is 0 throughout, and infinity passes wherever no smaller limit is
// set.
void alSourcef(ALuint source, ALenum param, ALfloat value) {
  ContextLock l;
  ALCcontext* c = l.context;
  if (!c) return;
  ALsource* s = c->FindSource(source);
  if (!s) return;
  const float big = INFINITY;
  float* field = nullptr;
  float lo = 0.0f, hi = big;
  switch (param) {
    case AL_PITCH: field = &s->pitch; break;
    case AL_GAIN: field = &s->gain; break;
    case AL_MIN_GAIN:
      field = &s->minGain;
      hi = 1.0f;
      break;
    case AL_MAX_GAIN:
      field = &s->maxGain;
      hi = 1.0f;
      break;
    case AL_CONE_OUTER_GAIN:
      field = &s->coneOuterGain;
      hi = 1.0f;
      break;
    case AL_CONE_INNER_ANGLE:
      field = &s->coneInnerAngle;
      hi = 360.0f;
      break;
    case AL_CONE_OUTER_ANGLE:
      field = &s->coneOuterAngle;
      hi = 360.0f;
      break;
    case AL_REFERENCE_DISTANCE: field = &s->referenceDistance; break;
    case AL_ROLLOFF_FACTOR: field = &s->rolloffFactor; break;
    case AL_MAX_DISTANCE: field = &s->maxDistance; break;
    case AL_DOPPLER_FACTOR:
      field = &s->dopplerFactor;
      hi = 1.0f;
      break;
    case AL_SEC_OFFSET:
    case AL_SAMPLE_OFFSET:
    // Offsets leave `field` null, which sends them to SetOffset after the range check. A byte
    // offset is accepted without an error but changes nothing there.
    case AL_BYTE_OFFSET: break;
    default: return AL_Reject(c, AL_INVALID_ENUM);
  }
  // Negative numbers and NaN stop here, so neither a field nor SetOffset receives them.
  if (!InRange(value, lo, hi)) return AL_Reject(c, AL_INVALID_VALUE);
  if (!field) return s->SetOffset(param, value);
  *field = (param == AL_PITCH && value < 0.001f) ? 0.001f : value;
}

void alSource3f(ALuint source, ALenum param, ALfloat x, ALfloat y, ALfloat z) {
  ContextLock l;
  ALCcontext* c = l.context;
  if (!c) return;
  ALsource* s = c->FindSource(source);
  if (!s) return;
  float* v;
  switch (param) {
    case AL_POSITION: v = s->position; break;
    case AL_DIRECTION: v = s->direction; break;
    case AL_VELOCITY: v = s->velocity; break;
    default: return AL_Reject(c, AL_INVALID_ENUM);
  }
  // Stored without a range check, unlike the single values in alSourcef.
  v[0] = x;
  v[1] = y;
  v[2] = z;
}

void alGetSourcei(ALuint source, ALenum param, ALint* value) {
  ContextLock l;
  ALCcontext* c = l.context;
  if (!c) return;
  if (!value) return AL_Reject(c, AL_INVALID_VALUE);
  ALsource* s = c->FindSource(source);
  if (!s) return AL_Reject(c, AL_INVALID_NAME);
  // Converting a float outside the integer range is undefined in C++, so both ends are clamped
  // first. Values in range lose their fraction: 2.9 gives 2, and an infinite distance reads as
  // INT32_MAX.
  auto trunc = [](float f) -> ALint {
    if (!(f > -2147483648.0f)) return INT32_MIN;  // NaN and below the range
    if (!(f < 2147483648.0f)) return INT32_MAX;
    return static_cast<ALint>(f);
  };
  switch (param) {
    case AL_SOURCE_RELATIVE: *value = s->sourceRelative; return;
    case AL_LOOPING: *value = s->looping; return;
    case AL_BUFFER: *value = s->currentBuffer ? 1 : 0; return;
    case AL_SOURCE_STATE: *value = s->state; return;
    case AL_BUFFERS_QUEUED: *value = s->buffersQueued; return;
    case AL_BUFFERS_PROCESSED: *value = s->buffersProcessed; return;
    case AL_SOURCE_TYPE: *value = s->sourceType; return;
    case AL_DISTANCE_MODEL: *value = static_cast<ALint>(s->distanceModel); return;
    case AL_CONE_INNER_ANGLE: *value = trunc(s->coneInnerAngle); return;
    case AL_CONE_OUTER_ANGLE: *value = trunc(s->coneOuterAngle); return;
    case AL_REFERENCE_DISTANCE: *value = trunc(s->referenceDistance); return;
    case AL_ROLLOFF_FACTOR: *value = trunc(s->rolloffFactor); return;
    case AL_MAX_DISTANCE: *value = trunc(s->maxDistance); return;
    case AL_DOPPLER_FACTOR: *value = trunc(s->dopplerFactor); return;
    // Whole seconds only: a position of 1.5 s reads as 1. alGetSourcef returns the fraction too.
    case AL_SEC_OFFSET: *value = trunc(s->GetSecOffset()); return;
    case AL_SAMPLE_OFFSET: *value = static_cast<ALint>(s->GetSampleOffset()); return;
    case AL_BYTE_OFFSET: *value = 0; return;
    default: return AL_Reject(c, AL_INVALID_ENUM);
  }
}

// Reads the same fields as alGetSourcei but without truncation. A rejected call leaves *value
// untouched, so callers should set it beforehand.
void alGetSourcef(ALuint source, ALenum param, ALfloat* value) {
  ContextLock l;
  ALCcontext* c = l.context;
  if (!c) return;
  if (!value) return AL_Reject(c, AL_INVALID_VALUE);
  ALsource* s = c->FindSource(source);
  if (!s) return AL_Reject(c, AL_INVALID_NAME);
  switch (param) {
    case AL_CONE_INNER_ANGLE: *value = s->coneInnerAngle; return;
    case AL_CONE_OUTER_ANGLE: *value = s->coneOuterAngle; return;
    case AL_REFERENCE_DISTANCE: *value = s->referenceDistance; return;
    case AL_ROLLOFF_FACTOR: *value = s->rolloffFactor; return;
    case AL_MAX_DISTANCE: *value = s->maxDistance; return;
    case AL_DOPPLER_FACTOR: *value = s->dopplerFactor; return;
    case AL_PITCH: *value = s->pitch; return;
    case AL_GAIN: *value = s->gain; return;
    case AL_MIN_GAIN: *value = s->minGain; return;
    case AL_MAX_GAIN: *value = s->maxGain; return;
    case AL_CONE_OUTER_GAIN: *value = s->coneOuterGain; return;
    case AL_SEC_OFFSET: *value = s->GetSecOffset(); return;
    case AL_SAMPLE_OFFSET: *value = static_cast<float>(s->GetSampleOffset()); return;
    case AL_BYTE_OFFSET: *value = 0.0f; return;
    default: return AL_Reject(c, AL_INVALID_ENUM);
  }
}

void alDistanceModel(ALenum model) {
  ContextLock l;
  if (!l.context) return;
  // The range test relies on the six distance models having consecutive values, from
  // AL_INVERSE_DISTANCE to AL_EXPONENT_DISTANCE_CLAMPED; AL_NONE lies outside and is tested
  // separately.
  if (model == AL_NONE || (model >= AL_INVERSE_DISTANCE && model <= AL_EXPONENT_DISTANCE_CLAMPED))
    l.context->distanceModel = model;
  else
    AL_Reject(l.context, AL_INVALID_VALUE);
}

void alSourceSetListenerMask(ALuint source, ALuint mask) {
  ContextLock l;
  if (!l.context) return;
  // Lasts until the next alSourcePlay on this source, which overwrites it with the context's play
  // mask.
  if (ALsource* s = l.context->FindSource(source)) s->listenerMask = mask;
}

void alSetPlayListenerMask(ALuint mask) {
  // Takes no lock because the mask is stored atomically. It affects sources played from now on;
  // those already playing keep their mask.
  if (ALCcontext* c = alcGetCurrentContext()) c->playListenerMask.store(mask);
}

// --- listener --------------------------------------------------------------------------------------

void alListenerf(ALenum param, ALfloat value) {
  ContextLock l;
  if (!l.context) return;
  if (param != AL_GAIN) return AL_Reject(l.context, AL_INVALID_ENUM);
  // Negated so that NaN is refused as well; there is no upper limit.
  if (!(value >= 0.0f)) return AL_Reject(l.context, AL_INVALID_VALUE);
  l.context->listenerGain = value;
}

void alListener3f(ALenum param, ALfloat x, ALfloat y, ALfloat z) {
  ContextLock l;
  if (!l.context) return;
  float* v;
  if (param == AL_POSITION)
    v = l.context->listenerPosition;
  else if (param == AL_VELOCITY)
    v = l.context->listenerVelocity;
  else
    return AL_Reject(l.context, AL_INVALID_ENUM);
  v[0] = x;
  v[1] = y;
  v[2] = z;
}

void alListenerfv(ALenum param, const ALfloat* values) {
  ContextLock l;
  ALCcontext* c = l.context;
  if (!c) return;
  if (!values) return AL_Reject(c, AL_INVALID_VALUE);
  switch (param) {
    case AL_POSITION:
    // This call, like the one for the gain, takes the context lock again while this function still
    // holds it, so the Mutex must allow its owner to lock it twice.
    case AL_VELOCITY: return alListener3f(param, values[0], values[1], values[2]);
    case AL_GAIN: return alListenerf(param, values[0]);
    case AL_ORIENTATION:
      // Orientation needs six floats from the caller: the first three are the forward direction
      // and the last three the up direction, as in 0, 0, -1, 0, 1, 0.
      for (int i = 0; i < 3; ++i) {
        c->listenerAt[i] = values[i];
        c->listenerUp[i] = values[3 + i];
      }
      return;
    default: return AL_Reject(c, AL_INVALID_ENUM);
  }
}
