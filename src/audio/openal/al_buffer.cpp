// Buffers, the format tables and buffer queues on sources.
#include <cstring>

#include "core/memory_manager.h"
#include "core/mutex.h"
#include "core/ref_string.h"
#include "audio/openal/al_internal.h"

namespace {
// One row ties a format to its channel count and the bytes of one sample in one channel; their
// product is the frame size that SetData divides by. Quad16, for example, is 4 channels of 2
// bytes, so 8 bytes a frame.
struct FormatRow {
  ALenum format;
  int32_t channels;
  int32_t bytes;
  bool buffer;  // accepted by alBufferData
};

// Rows with false are still known to ALu_FormatChannels and ALu_FormatBytes, but alBufferData
// refuses them with AL_INVALID_ENUM. A format missing here counts as 0 channels and 0 bytes.
constexpr FormatRow kFormats[] = {
    {AL_FORMAT_MONO8, 1, 1, true},           {AL_FORMAT_MONO16, 1, 2, true},
    {AL_FORMAT_STEREO8, 2, 1, true},         {AL_FORMAT_STEREO16, 2, 2, true},
    {AL_FORMAT_QUAD8, 4, 1, false},          {AL_FORMAT_QUAD16, 4, 2, false},
    {AL_FORMAT_QUAD32, 4, 4, false},         {AL_FORMAT_51CHN8, 6, 1, false},
    {AL_FORMAT_51CHN16, 6, 2, false},        {AL_FORMAT_51CHN32, 6, 4, false},
    {AL_FORMAT_61CHN8, 7, 1, false},         {AL_FORMAT_61CHN16, 7, 2, false},
    {AL_FORMAT_61CHN32, 7, 4, false},        {AL_FORMAT_71CHN8, 8, 1, false},
    {AL_FORMAT_71CHN16, 8, 2, false},        {AL_FORMAT_71CHN32, 8, 4, false},
    {AL_FORMAT_QUAD8_LOKI, 4, 1, false},     {AL_FORMAT_QUAD16_LOKI, 4, 2, false},
    {AL_FORMAT_MONO_FLOAT32, 1, 4, true},    {AL_FORMAT_STEREO_FLOAT32, 2, 4, true},
    {AL_FORMAT_MONO_DOUBLE_EXT, 1, 8, true}, {AL_FORMAT_STEREO_DOUBLE_EXT, 2, 8, true},
};

const FormatRow* FindFormat(ALenum format) {
  for (const FormatRow& r : kFormats)
    if (r.format == format) return &r;
  return nullptr;
}

// Keeps the pointer it locked, so the destructor unlocks that same context even if another one is
// made current in between. With no current context it locks nothing, and each caller must test
// `context` before using it.
struct ContextLock {
  ContextLock() : context(alcGetCurrentContext()) {
    if (context) context->lock->Lock();
  }
  ~ContextLock() {
    if (context) context->lock->Unlock();
  }
  ALCcontext* context;
};

// A buffer that a live source plays or holds in its queue.
bool BufferInUse(const ALCcontext* c, const ALbuffer* b) {
  // alDeleteSources moves a source record to a free list and does not free it, so the owner can
  // still be read here; `live` tells whether it is in use.
  if (b->queueOwner && b->queueOwner->live) return true;
  // A buffer attached with AL_BUFFER has no queue owner, so the live sources have to be searched
  // for it as well.
  for (const ALsource* s = c->sourceHead; s; s = s->next)
    if (s->currentBuffer == b) return true;
  return false;
}
}  // namespace

// Returns 0 for an unknown format, which makes the frame size 0 and so lets SetData refuse it
// before it divides.
int32_t ALu_FormatChannels(ALenum format) {
  const FormatRow* r = FindFormat(format);
  return r ? r->channels : 0;
}

int32_t ALu_FormatBytes(ALenum format) {
  const FormatRow* r = FindFormat(format);
  return r ? r->bytes : 0;
}

ALbuffer::~ALbuffer() {
  // The default label is shared and was not allocated for this buffer, so only a label made by
  // SetName is freed.
  if (debugName && debugName != kDefaultBufferName) KQ_FREE(const_cast<char*>(debugName));
}

void ALbuffer::SetName(const char* text) {
  // A sound names its buffer each time it plays: the same label is kept rather than copied again.
  if (text && debugName && std::strcmp(text, debugName) == 0) return;
  if (debugName && debugName != kDefaultBufferName) KQ_FREE(const_cast<char*>(debugName));
  debugName = TrackedStrDup(text);
}

// Takes whole frames only, and checks before it writes, so a refused call leaves the old contents
// in place. Stereo 16-bit has 4-byte frames: 4096 bytes give 1024 frames, while 4098 bytes are
// refused.
ALenum ALbuffer::SetData(const void* samples, int32_t bytes, int32_t rate, ALenum fmt) {
  int32_t frameSize = ALu_FormatChannels(fmt) * ALu_FormatBytes(fmt);
  if (frameSize <= 0 || bytes % frameSize != 0) return AL_INVALID_VALUE;
  format = fmt;
  frequency = rate;
  size = static_cast<uint32_t>(bytes);
  // Only the pointer is stored; the buffer neither copies nor frees the samples.
  data = samples;
  frames = static_cast<uint32_t>(bytes / frameSize);
  loopStart = 0;
  return AL_NO_ERROR;
}

void alGenBuffers(ALsizei n, ALuint* names) {
  ContextLock l;
  ALCcontext* c = l.context;
  if (!c || n < 1 || !names) return;
  for (ALsizei i = 0; i < n; ++i) {
    ALbuffer* b = new ALbuffer;
    // Buffer names count upwards and a deleted buffer's name is not handed out again, unlike
    // source names, which stay with their recycled records.
    b->name = c->nextBufferName++;
    b->prev = c->bufferTail;
    if (c->bufferTail)
      c->bufferTail->next = b;
    else
      c->bufferHead = b;
    c->bufferTail = b;
    names[i] = b->name;
  }
}

void alDeleteBuffers(ALsizei n, const ALuint* names) {
  ContextLock l;
  ALCcontext* c = l.context;
  if (!c || n < 1 || !names) return;
  for (ALsizei i = 0; i < n; ++i) {
    ALbuffer* b = c->FindBuffer(names[i]);
    // Unknown names and 0 are skipped without an error. A name listed twice is deleted once, as
    // the second search no longer finds it.
    if (!b) continue;
    // A buffer that a source can still reach stays: freeing it would leave the mixer reading a
    // freed record. The caller detaches or unqueues it first.
    if (BufferInUse(c, b)) {
      AL_Reject(c, AL_INVALID_OPERATION);
      // Only this buffer is refused; the rest of the list is still deleted.
      continue;
    }
    if (b->prev)
      b->prev->next = b->next;
    else
      c->bufferHead = b->next;
    if (b->next)
      b->next->prev = b->prev;
    else
      c->bufferTail = b->prev;
    delete b;
  }
}

ALboolean alIsBuffer(ALuint name) {
  ContextLock l;
  if (!l.context || name == 0) return 0;
  return l.context->FindBuffer(name) ? 1 : 0;
}

void alBufferData(ALuint buffer, ALenum format, const void* data, ALsizei size, ALsizei frequency) {
  ContextLock l;
  ALCcontext* c = l.context;
  if (!c) return;
  ALbuffer* b = c->FindBuffer(buffer);
  if (!b) return AL_Reject(c, AL_INVALID_NAME);
  if (size < 1) return AL_Reject(c, AL_INVALID_VALUE);
  // The size, the format and the pointer are all checked before SetData runs, so whichever check
  // fails, the buffer keeps its previous samples.
  const FormatRow* r = FindFormat(format);
  if (!r || !r->buffer) return AL_Reject(c, AL_INVALID_ENUM);
  if (!data) return AL_Reject(c, AL_INVALID_VALUE);
  ALenum e = b->SetData(data, size, frequency, format);
  if (e != AL_NO_ERROR) AL_Reject(c, e);
}

void alGetBufferi(ALuint buffer, ALenum param, ALint* value) {
  ContextLock l;
  ALCcontext* c = l.context;
  if (!c) return;
  if (!value) return AL_Reject(c, AL_INVALID_VALUE);
  ALbuffer* b = c->FindBuffer(buffer);
  if (!b) return AL_Reject(c, AL_INVALID_NAME);
  switch (param) {
    case AL_FREQUENCY: *value = b->frequency; return;
    // The table holds bytes per sample, so a 16-bit format gives 2 * 8 = 16. A format that is not
    // in the table gives 0.
    case AL_BITS: *value = ALu_FormatBytes(b->format) * 8; return;
    case AL_CHANNELS: *value = ALu_FormatChannels(b->format); return;
    case AL_SIZE: *value = static_cast<ALint>(b->size); return;
    default: return AL_Reject(c, AL_INVALID_ENUM);
  }
}

void alBufferSetName(ALuint buffer, const char* text) {
  ContextLock l;
  if (!l.context) return;
  if (ALbuffer* b = l.context->FindBuffer(buffer)) b->SetName(text);
}

void alSourceQueueBuffers(ALuint source, ALsizei n, const ALuint* names) {
  ContextLock l;
  ALCcontext* c = l.context;
  if (!c || !names) return;
  ALsource* s = c->FindSource(source);
  if (!s) return;
  // Buffers are appended in the order given. An unknown name, or a buffer already in a live queue,
  // is skipped and the others still go in, so buffersQueued can grow by less than n.
  for (ALsizei i = 0; i < n; ++i) {
    ALbuffer* b = c->FindBuffer(names[i]);
    if (!b) continue;
    // Its queue links are its own fields: queued twice, the queue would loop or lose buffers.
    if (b->queueOwner && b->queueOwner->live) {
      AL_Reject(c, AL_INVALID_OPERATION);
      continue;
    }
    b->queueNext = nullptr;
    b->queuePrev = s->queueTail;
    if (s->queueTail)
      s->queueTail->queueNext = b;
    else
      s->queueHead = b;
    s->queueTail = b;
    // The owner marks the buffer as queued: until it is cleared, BufferInUse blocks deletion and
    // another queue call refuses the buffer.
    b->queueOwner = s;
    s->buffersQueued += 1;
  }
  // A source with nothing current starts at the head of its queue. This also covers a source whose
  // current buffer was unqueued earlier; one that already has a current buffer keeps its place.
  if (!s->currentBuffer) s->currentBuffer = s->queueHead;
}

void alSourceUnqueueBuffers(ALuint source, ALsizei n, ALuint* names) {
  ContextLock l;
  ALCcontext* c = l.context;
  if (!c) return;
  ALsource* s = c->FindSource(source);
  if (!s) return;
  // The request is refused as a whole: with 2 buffers processed, asking for 3 removes none.
  // alSourceStop marks the entire queue as processed, so after a stop everything can be taken
  // back.
  if (n > s->buffersProcessed) return AL_Reject(c, AL_INVALID_VALUE);
  if (n > 0 && !names) return AL_Reject(c, AL_INVALID_VALUE);
  for (ALsizei i = 0; i < n && s->queueHead; ++i) {
    // Buffers leave from the head, oldest first, and their names are written to the caller's array
    // in that order.
    ALbuffer* b = s->queueHead;
    names[i] = b->name;
    s->queueHead = b->queueNext;
    if (s->queueHead)
      s->queueHead->queuePrev = nullptr;
    else
      s->queueTail = nullptr;
    // Left set, this pointer would keep the source on a buffer it no longer owns, BufferInUse
    // would still block its deletion, and the next alSourceQueueBuffers call would not pick the
    // new head.
    if (s->currentBuffer == b) s->currentBuffer = nullptr;
    b->queueNext = nullptr;
    b->queuePrev = nullptr;
    // With links and owner cleared, the buffer can be refilled, queued on any source or deleted.
    b->queueOwner = nullptr;
    s->buffersQueued -= 1;
    s->buffersProcessed -= 1;
  }
}
