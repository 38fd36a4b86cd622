// Pause and resume, gain fades, pitch, listener masks, length and track position; emitters and
// the listener.
#include <cmath>
#include <memory>

#include "core/console.h"
#include "ds/ds_map.h"
#include "world/frame_clock.h"
#include "audio/audio_engine.h"
#include "audio/audio_internal.h"
#include "audio/ogg_audio.h"

// Turns script requests into changes on voices, sounds, emitters and the single listener, mostly
// through OpenAL. An id at or above AUDIO_VOICE_BASE names one voice, while a lower one names a
// sound and so reaches the voices playing it; streamed sounds go through g_OggAudio where plain
// ones use their source directly. Some settings reach OpenAL at once, but emitter and listener
// vectors are only stored, and wait for Audio_TickEmitters and CAudioListener::Apply. Gain fades
// are likewise only set up here, as a step and a frame count. Emitters live in a slot list whose
// index is the script's id, and they share voice pointers with the voice list.
extern uint32_t Audio_DefaultListenerMask;

namespace {
bool Off() { return Audio_NoAudio || !Audio_EngineEnabled; }
std::vector<std::unique_ptr<CAudioEmitter>> s_emitters;
std::unique_ptr<CAudioListener> s_listener;

// A voice's source is an index, not an OpenAL name, so it must go through this lookup before any
// al call. The g_OggAudio calls take the bare index instead, and a negative one means the voice
// has no source.
ALuint Src(const CAudioVoice* v) { return Audio_GetSourceName(v->source); }

// Runs f on one voice or on each voice of a sound. Inactive voices are passed along too, so f must
// check active itself, as the CAudioVoice methods do.
template <typename F>
void ForVoicesOf(int32_t id, F f) {
  if (id >= AUDIO_VOICE_BASE) {
    if (CAudioVoice* v = Audio_FindVoice(id)) f(v);
    return;
  }
  for (CAudioVoice* v : Audio_Voices())
    if (v->soundId == id) f(v);
}
}  // namespace

// ---- voices ------------------------------------------------------------------------------

// A voice whose sound is gone (a destroyed stream whose channel has not let go yet) plays nothing
// the script can name any more. A voice in its fading stop still plays (silent) until it is released.
bool CAudioVoice::IsPlaying() const {
  if (!active || !Audio_GetSound(soundId)) return false;
  // A stream counts as playing as long as its voice is active, since its thread may not have
  // started the source yet.
  if (isOgg) return true;
  ALint state = 0;
  alGetSourcei(Src(this), AL_SOURCE_STATE, &state);
  // Paused counts as playing too: a script tells the two apart with IsPaused.
  return state == AL_PLAYING || state == AL_PAUSED;
}

bool CAudioVoice::IsPaused() const {
  if (!active) return false;
  ALint state = 0;
  alGetSourcei(Src(this), AL_SOURCE_STATE, &state);
  if (state == AL_PAUSED) return true;
  // A stream paused before its thread started it is paused already: it will begin paused.
  CAudioSound* s = Audio_GetSound(soundId);
  return s && s->IsOgg() && g_OggAudio.IsPaused(source);
}

void CAudioVoice::Pause() {
  CAudioSound* s = Audio_GetSound(soundId);
  if (!active || !s) return;
  if (s->IsOgg()) {
    g_OggAudio.PauseSound(source);
    return;
  }
  ALint state = 0;
  alGetSourcei(Src(this), AL_SOURCE_STATE, &state);
  // Only a source that is really playing is paused; one that has finished or never started is left
  // as it is.
  if (state == AL_PLAYING) {
    alSourcePause(Src(this));
    if (ALenum e = alGetError()) ReleaseConsole->Output("Error pausing sound %d error code %d\n", soundId, e);
  }
}

void CAudioVoice::Resume() {
  CAudioSound* s = Audio_GetSound(soundId);
  if (!active || !s) return;
  if (s->IsOgg()) {
    g_OggAudio.ResumeSound(source);
    return;
  }
  ALint state = 0;
  alGetSourcei(Src(this), AL_SOURCE_STATE, &state);
  // The check matters because alSourcePlay on a source already playing would restart it from the
  // beginning.
  if (state == AL_PAUSED) {
    alSetPlayListenerMask(listenerMask);
    alSourcePlay(Src(this));
    if (ALenum e = alGetError())
      ReleaseConsole->Output("Error resuming sound %d error code %d\n", soundId, e);
  }
}

// The source gets the product of the sound, voice and emitter gains, so 0.5, 0.8 and 0.5 give 0.2.
// A missing sound or emitter counts as 1. Stopping voices are skipped, or a change of gain during
// the fading stop could make them audible again.
void CAudioVoice::ApplyGain() {
  if (!active || stopping || source < 0) return;
  CAudioSound* s = Audio_GetSound(soundId);
  float g = (s ? s->gain : 1.0f) * gain * (emitter ? emitter->gain : 1.0f);
  alSourcef(Src(this), AL_GAIN, g);
}

void CAudioVoice::SetGain(float g, int32_t timeMs) {
  if (g < 0) g = 0;
  // A timed change leaves gain and the source untouched and only records the fade. Going from 1 to
  // 0 in 500 ms at 60 fps takes 31 frames with a step of about -0.032. The step starts from the
  // present gain, so a new fade can replace one that is half done. A negative time becomes a fade
  // of one frame.
  if (timeMs != 0) {
    int32_t frames = Audio_FadeFrames(timeMs);
    gainStep = (g - gain) / float(frames);
    gainFrames = frames;
    return;
  }
  // Setting the same gain again is skipped only when no fade is pending; otherwise the call must
  // go on, to cancel that fade.
  if (g == gain && gainFrames == 0) return;
  gain = g;
  gainFrames = 0;
  ApplyGain();
}

void Audio_PauseSound(int32_t id) {
  if (Off()) return;
  AudioRequest request{AudioRequest::Pause};
  request.id = id;
  // The request is reported before the id is looked up, so ids that match no voice are observed as
  // well.
  Audio_Observe(request);
  ForVoicesOf(id, [](CAudioVoice* v) { v->Pause(); });
}
void Audio_ResumeSound(int32_t id) {
  if (Off()) return;
  AudioRequest request{AudioRequest::Resume};
  request.id = id;
  Audio_Observe(request);
  ForVoicesOf(id, [](CAudioVoice* v) { v->Resume(); });
}
void Audio_PauseAll() {
  if (Off()) return;
  Audio_Observe(AudioRequest{AudioRequest::PauseAll});
  for (CAudioVoice* v : Audio_Voices())
    if (v->active) v->Pause();
}
void Audio_ResumeAll() {
  if (Off()) return;
  Audio_Observe(AudioRequest{AudioRequest::ResumeAll});
  for (CAudioVoice* v : Audio_Voices())
    if (v->active) v->Resume();
}

bool Audio_IsPlaying(int32_t id) {
  if (Off()) return false;
  bool any = false;
  // For a sound id one playing voice is enough, and once it is found the remaining voices are no
  // longer queried.
  ForVoicesOf(id, [&](CAudioVoice* v) { any = any || v->IsPlaying(); });
  return any;
}

bool Audio_IsPaused(int32_t id) {
  if (Off()) return false;
  bool any = false;
  ForVoicesOf(id, [&](CAudioVoice* v) { any = any || v->IsPaused(); });
  return any;
}

// Converts a fade time to game frames with whole-number division: at 60 fps a frame counts as 16
// ms, so 1000 ms gives 62 frames. Above 1000 fps the frame time would round to 0 and is raised to
// 1 to avoid dividing by zero. The result is at least 1, which lets callers divide by it.
int32_t Audio_FadeFrames(int32_t timeMs) {
  int32_t fps = FrameClock_GameSpeed();
  if (fps < 1) fps = 1;
  int32_t msPerFrame = 1000 / fps;
  if (msPerFrame < 1) msPerFrame = 1;
  int32_t frames = timeMs / msPerFrame;
  return frames < 1 ? 1 : frames;
}

static void ApplySoundGain(int32_t id) {
  for (CAudioVoice* v : Audio_Voices())
    if (v->soundId == id) v->ApplyGain();
}

void Audio_SetGain(int32_t id, float g, int32_t timeMs) {
  if (Off()) return;
  // Clamped before the request is filled in, so observers see the gain that is really used.
  if (g < 0) g = 0;
  AudioRequest request{AudioRequest::Gain};
  request.id = id;
  request.gain = g;
  request.timeMs = timeMs;
  Audio_Observe(request);
  if (id >= AUDIO_VOICE_BASE) {
    if (CAudioVoice* v = Audio_FindVoice(id)) v->SetGain(g, timeMs);
    return;
  }
  CAudioSound* s = Audio_GetSound(id);
  if (!s) return;
  // The fade of a sound is kept on the sound itself, apart from the fades of its voices; ApplyGain
  // multiplies the two gains.
  if (timeMs != 0) {
    int32_t frames = Audio_FadeFrames(timeMs);
    s->gainStep = (g - s->gain) / float(frames);
    s->gainFrames = frames;
    return;
  }
  if (g == s->gain && s->gainFrames == 0) return;
  s->gain = g;
  s->gainFrames = 0;
  ApplySoundGain(id);
}

// Returns the stored gain of that one voice or sound, without the other factors of ApplyGain. Just
// after a fade is requested this is still the old value, not the target.
float Audio_GetGain(int32_t id) {
  if (!Audio_EngineEnabled) return 0.0f;
  if (id >= AUDIO_VOICE_BASE) {
    CAudioVoice* v = Audio_FindVoice(id);
    return v ? v->gain : 0.0f;
  }
  CAudioSound* s = Audio_GetSound(id);
  return s ? s->gain : 0.0f;
}

// Looks the id up as a sound only. A missing sound gives 1, which is neutral in a product, where
// Audio_GetGain gives 0.
float Audio_GetSoundGain(int32_t id) {
  if (Audio_NoAudio) return 1.0f;
  CAudioSound* s = Audio_GetSound(id);
  return s ? s->gain : 1.0f;
}

void Audio_SetPitch(int32_t id, float p) {
  if (Off()) return;
  // Written as a negated comparison so that NaN also ends up at the lower limit.
  if (!(p >= 0.0039f)) p = 0.0039f;
  if (p > 256.0f) p = 256.0f;
  if (id >= AUDIO_VOICE_BASE) {
    if (CAudioVoice* v = Audio_FindVoice(id)) {
      v->pitch = p;
      if (v->source >= 0) alSourcef(Src(v), AL_PITCH, p);
    }
    return;
  }
  // The sound keeps the new pitch, and its running voices get it at once, scaled by their emitter:
  // 2 on an emitter with pitch 0.5 plays at 1.
  if (CAudioSound* s = Audio_GetSound(id)) s->pitch = p;
  for (CAudioVoice* v : Audio_Voices())
    if (v->active && !v->stopping && v->soundId == id)
      alSourcef(Src(v), AL_PITCH, p * (v->emitter ? v->emitter->pitch : 1.0f));
}

float Audio_GetPitch(int32_t id) {
  if (!Audio_EngineEnabled) return 1.0f;
  if (id >= AUDIO_VOICE_BASE) {
    CAudioVoice* v = Audio_FindVoice(id);
    return v ? v->pitch : 1.0f;
  }
  CAudioSound* s = Audio_GetSound(id);
  return s ? s->pitch : 1.0f;
}

void Audio_SetVoiceListenerMask(int32_t id, uint32_t mask) {
  if (Off() || id < AUDIO_VOICE_BASE) return;
  if (CAudioVoice* v = Audio_FindVoice(id)) {
    v->listenerMask = mask;
    alSourceSetListenerMask(Src(v), mask);
  }
}

uint32_t Audio_GetVoiceListenerMask(int32_t id) {
  if (Off() || id < AUDIO_VOICE_BASE) return 1;
  CAudioVoice* v = Audio_FindVoice(id);
  return v ? v->listenerMask : 1;
}

// Gives the length in seconds, or -1 when it can't be determined. A voice id is first swapped for
// its sound's id, and the result is kept on the sound for later calls.
float Audio_GetLength(int32_t id) {
  if (Off()) return -1.0f;
  if (id >= AUDIO_VOICE_BASE) {
    CAudioVoice* v = Audio_FindVoice(id);
    id = v ? v->soundId : -1;
  }
  CAudioSound* s = Audio_GetSound(id);
  if (!s) return -1.0f;
  // A negative length means it hasn't been worked out yet.
  if (s->length >= 0) return s->length;
  if (s->IsOgg()) {
    g_OggAudio.ReadStreamInfo(s);
    return s->length;
  }
  if (s->alBuffer != ALuint(-1)) {
    ALint size = 0, bits = 0, channels = 0, freq = 0;
    // Clears any error left by earlier calls, which would otherwise make the check below reject
    // good values.
    alGetError();
    alGetBufferi(s->alBuffer, AL_SIZE, &size);
    alGetBufferi(s->alBuffer, AL_BITS, &bits);
    alGetBufferi(s->alBuffer, AL_CHANNELS, &channels);
    alGetBufferi(s->alBuffer, AL_FREQUENCY, &freq);
    // Fewer than 8 bits would make bits / 8 zero, and the division below would fail.
    if (alGetError() != AL_NO_ERROR || channels <= 0 || bits < 8 || freq <= 0) return -1.0f;
    // 176400 bytes of 16-bit stereo are 44100 frames, which at 44100 Hz last one second.
    int64_t frames = int64_t(size) / channels / (bits / 8);
    s->length = float(double(frames) / double(freq));
  }
  return s->length;
}

void Audio_SetTrackPosition(int32_t id, float seconds) {
  if (Off()) return;
  // Negative values and NaN both become 0.
  if (!(seconds >= 0)) seconds = 0;
  if (id >= AUDIO_VOICE_BASE) {
    CAudioVoice* v = Audio_FindVoice(id);
    if (!v) return;
    CAudioSound* s = Audio_GetSound(v->soundId);
    if (s && s->IsOgg()) {
      g_OggAudio.SetTrackPosition(v->source, seconds);
    } else if (v->IsPlaying()) {
      alSourcef(Src(v), AL_SEC_OFFSET, seconds);
      Audio_CheckALError("Set track position failed");
    }
    return;
  }
  if (Audio_IsQueueId(id)) {
    ReleaseConsole->Output("Error: audio_sound_set_track_position not supported on sound queues.\n");
    return;
  }
  CAudioSound* s = Audio_GetSound(id);
  // For a sound only the stored start position changes; running voices aren't moved. An unknown
  // length of -1 turns every position down.
  if (s && seconds < Audio_GetLength(id)) s->startPosition = seconds;
}

float Audio_GetTrackPos(int32_t id) {
  if (Off()) return 0.0f;
  CAudioVoice* v = nullptr;
  if (id >= AUDIO_VOICE_BASE) {
    v = Audio_FindVoice(id);
  } else if (Audio_IsQueueId(id)) {
    v = Audio_FindQueueVoice(id);
  } else {
    CAudioSound* s = Audio_GetSound(id);
    // A sound id has no single playing position, so the stored start position is returned.
    return s ? s->startPosition : 0.0f;
  }
  if (!v) return 0.0f;
  CAudioSound* s = Audio_GetSound(v->soundId);
  if (!s) return 0.0f;
  if (!s->IsOgg()) {
    float at = 0;
    alGetSourcef(Src(v), AL_SEC_OFFSET, &at);
    return at;
  }
  if (v->stopped) return 0.0f;
  // The sample rate is needed below and is still unset if the stream's header hasn't been read.
  if (s->sampleRate < 1) g_OggAudio.ReadStreamInfo(s);
  ALint offset = 0;
  alGetSourcei(Src(v), AL_SAMPLE_OFFSET, &offset);
  Audio_CheckALError("Audio_GetTrackPos");
  SOggChannel* c = g_OggAudio.GetChannel(v->source, v->syncGroup);
  if (!c || s->sampleRate < 1) return 0.0f;
  // Samples are 16-bit, so one frame takes two bytes per channel.
  int32_t framesPerBlock = OGG_BLOCK_BYTES / ((s->channels > 0 ? s->channels : 1) * 2);
  // The source's offset covers only what is still queued, so blocks already played are added. If a
  // block held 11025 frames at 44100 Hz, four played blocks and an offset of 22050 would give 1.5
  // seconds, plus the channel's own position. The 64-bit product keeps long streams from
  // overflowing.
  float pos =
      float(double(int64_t(framesPerBlock) * c->buffersPlayed + offset) / s->sampleRate) + c->position;
  // With a length of 10 seconds, a count of 23 reads as 3 for a looping voice and as 10 for one
  // that plays once.
  if (s->length > 0 && pos > s->length) pos = v->loop ? std::fmod(pos, s->length) : s->length;
  return pos;
}

// ---- emitters ----------------------------------------------------------------------------

void CAudioEmitter::AttachVoice(CAudioVoice* v) {
  v->emitter = this;
  // The mask is copied when the voice is attached; changing the emitter's mask later doesn't reach
  // voices it already has.
  v->listenerMask = listenerMask;
  // Empty slots and those of inactive voices are reused, so the list grows only when every slot is
  // busy.
  for (CAudioVoice*& slot : voices) {
    if (!slot || !slot->active) {
      slot = v;
      return;
    }
  }
  voices.push_back(v);
}

void CAudioEmitter::DetachVoice(CAudioVoice* v) {
  for (CAudioVoice*& slot : voices) {
    if (slot == v) {
      // The slot is emptied rather than erased, so a loop over the list stays valid when a voice
      // is detached.
      slot = nullptr;
      v->emitter = nullptr;
      return;
    }
  }
}

// Empties the slots without reading the voices, whose own emitter pointers are left as they are.
void Audio_EmittersDropVoices() {
  for (auto& e : s_emitters)
    if (e)
      for (CAudioVoice*& v : e->voices) v = nullptr;
}

// Counts slots, free ones included, so it is an upper bound for emitter ids and not the number in
// use.
int32_t Audio_EmitterSlots() { return int32_t(s_emitters.size()); }

CAudioEmitter* Audio_GetEmitter(int32_t e) {
  if (Off() || e < 0 || e >= int32_t(s_emitters.size()) || !s_emitters[size_t(e)] ||
      !s_emitters[size_t(e)]->inUse)
    return nullptr;
  return s_emitters[size_t(e)].get();
}

// Returns the index of the first free slot, so the id of a freed emitter can be handed out again.
int32_t Audio_CreateEmitter() {
  if (Off()) return -1;
  size_t i = 0;
  for (; i < s_emitters.size(); i++) {
    if (!s_emitters[i]) s_emitters[i] = std::make_unique<CAudioEmitter>();
    if (!s_emitters[i]->inUse) break;
  }
  if (i == s_emitters.size()) {
    // Grows by eight but fills only the slot needed now; the other seven stay null until the loop
    // above reaches them. The first call ever thus returns 0 and leaves a list of eight.
    s_emitters.resize(s_emitters.size() + 8);
    s_emitters[i] = std::make_unique<CAudioEmitter>();
  }
  CAudioEmitter* e = s_emitters[i].get();
  // Freeing an emitter doesn't unlink its voices, so some may still point here. They must be
  // unlinked before the reset below clears the list, or they would take on the new emitter's
  // settings.
  for (CAudioVoice* v : e->voices)
    if (v && v->emitter == e) v->emitter = nullptr;
  *e = CAudioEmitter();
  e->listenerMask = Audio_DefaultListenerMask;
  e->inUse = true;
  return int32_t(i);
}

void Audio_FreeEmitter(int32_t index) {
  CAudioEmitter* e = Audio_GetEmitter(index);
  if (!e) return;
  for (CAudioVoice* v : e->voices)
    if (v && v->active && !v->stopping && v->source >= 0) Audio_StopSound(v->id);
  // The object stays in its slot, so pointers to it remain valid until the slot is reused and even
  // after.
  e->inUse = false;
}

bool Audio_EmitterExists(int32_t e) {
  if (Audio_NoAudio || e < 0 || e >= int32_t(s_emitters.size()) || !s_emitters[size_t(e)]) return false;
  return s_emitters[size_t(e)]->inUse;
}

void Audio_SetEmitterPosition(int32_t i, double x, double y, double z) {
  // Only stored here; Audio_TickEmitters passes it on to the sources.
  if (CAudioEmitter* e = Audio_GetEmitter(i))
    e->position[0] = float(x), e->position[1] = float(y), e->position[2] = float(z);
}
void Audio_SetEmitterVelocity(int32_t i, double x, double y, double z) {
  if (CAudioEmitter* e = Audio_GetEmitter(i))
    e->velocity[0] = float(x), e->velocity[1] = float(y), e->velocity[2] = float(z);
}
void Audio_GetEmitterPosition(int32_t i, float out[3]) {
  CAudioEmitter* e = Audio_GetEmitter(i);
  for (int k = 0; k < 3; k++) out[k] = e ? e->position[k] : 0.0f;
}
void Audio_GetEmitterVelocity(int32_t i, float out[3]) {
  CAudioEmitter* e = Audio_GetEmitter(i);
  for (int k = 0; k < 3; k++) out[k] = e ? e->velocity[k] : 0.0f;
}

void Audio_SetEmitterFalloff(int32_t i, double ref, double max, double factor) {
  if (Off() || i < 0 || i >= int32_t(s_emitters.size()) || !s_emitters[size_t(i)]) return;
  CAudioEmitter* e = s_emitters[size_t(i)].get();
  e->falloffRef = float(ref), e->falloffMax = float(max), e->falloffFactor = float(factor);
  // Unlike position and velocity, falloff isn't refreshed by the tick, so playing voices must be
  // updated here.
  for (CAudioVoice* v : e->voices) {
    if (!v || !v->IsPlaying()) continue;
    alSourcef(Src(v), AL_MAX_DISTANCE, float(max));
    alSourcef(Src(v), AL_REFERENCE_DISTANCE, float(ref));
    alSourcef(Src(v), AL_ROLLOFF_FACTOR, float(factor));
    if (alGetError() != AL_NO_ERROR) ReleaseConsole->Output("Error updating emitter\n");
  }
}

void Audio_SetEmitterGain(int32_t i, double gain) {
  CAudioEmitter* e = Audio_GetEmitter(i);
  // Negative and NaN gains are ignored. The new value reaches a playing voice the next time its
  // ApplyGain runs.
  if (e && gain >= 0) e->gain = float(gain);
}
float Audio_GetEmitterGain(int32_t i) {
  CAudioEmitter* e = Audio_GetEmitter(i);
  return e ? e->gain : 0.0f;
}
void Audio_SetEmitterPitch(int32_t i, double pitch) {
  CAudioEmitter* e = Audio_GetEmitter(i);
  if (!e || !(pitch >= 0)) return;
  e->pitch = float(pitch);
  for (CAudioVoice* v : e->voices) {
    if (!v || !v->active || v->stopping || v->source < 0) continue;
    if (CAudioSound* s = Audio_GetSound(v->soundId)) alSourcef(Src(v), AL_PITCH, e->pitch * s->pitch);
  }
}
float Audio_GetEmitterPitch(int32_t i) {
  CAudioEmitter* e = Audio_GetEmitter(i);
  return e ? e->pitch : 1.0f;
}
void Audio_SetEmitterListenerMask(int32_t i, uint32_t mask) {
  if (CAudioEmitter* e = Audio_GetEmitter(i)) e->listenerMask = mask;
}
uint32_t Audio_GetEmitterListenerMask(int32_t i) {
  CAudioEmitter* e = Audio_GetEmitter(i);
  return e ? e->listenerMask : 1;
}

// Sends each emitter's position and velocity to its voices and lets go of the voices that have
// ended. Without regular calls, moving emitters would stay put for the listener.
void Audio_TickEmitters() {
  for (auto& ep : s_emitters) {
    if (!ep || !ep->inUse) continue;
    CAudioEmitter* e = ep.get();
    for (CAudioVoice*& v : e->voices) {
      if (!v) continue;
      ALint state = 0;
      // Streams aren't asked for their state: they stay attached until their voice is no longer
      // active. For an inactive voice state stays 0, which leads to the release below.
      if (v->active && !v->isOgg) alGetSourcei(Src(v), AL_SOURCE_STATE, &state);
      if (v->active && (v->isOgg || state == AL_PLAYING || state == AL_PAUSED)) {
        alSource3f(Src(v), AL_POSITION, e->position[0], e->position[1], e->position[2]);
        alSource3f(Src(v), AL_VELOCITY, e->velocity[0], e->velocity[1], e->velocity[2]);
        if (alGetError() != AL_NO_ERROR) ReleaseConsole->Output("Error updating emitter\n");
      } else {
        v->active = false;
        v->stopping = 0;
        v->stopped = false;
        v->emitter = nullptr;
        // v is a reference to the slot, so this frees the slot for AttachVoice.
        v = nullptr;
      }
    }
  }
}

// ---- the listener ------------------------------------------------------------------------

CAudioListener* Audio_MakeListener() {
  // Created once and then shared. Until this has run, the listener setters do nothing and the
  // master gain reads 0.
  if (!s_listener) s_listener = std::make_unique<CAudioListener>();
  return s_listener.get();
}
CAudioListener* Audio_Listener() { return s_listener.get(); }

// Sends the stored vectors to OpenAL, and does nothing without a current context. Master gain
// isn't included, as Audio_SetMasterGain sets it directly. Errors are read after each call so that
// the message names the one that failed.
void CAudioListener::Apply() {
  if (!alcGetCurrentContext()) return;
  alListener3f(AL_POSITION, position[0], position[1], position[2]);
  if (ALenum e = alGetError()) ReleaseConsole->Output("Error setting listener position %d\n", e);
  alListener3f(AL_VELOCITY, velocity[0], velocity[1], velocity[2]);
  if (ALenum e = alGetError()) ReleaseConsole->Output("Error setting listener velocity %d\n", e);
  // AL_ORIENTATION expects six floats, the look-at vector first and then the up vector.
  float o[6] = {lookAt[0], lookAt[1], lookAt[2], up[0], up[1], up[2]};
  alListenerfv(AL_ORIENTATION, o);
  if (ALenum e = alGetError()) ReleaseConsole->Output("Error setting listener orientation %d\n", e);
}

void Audio_SetListenerPosition(int32_t l, double x, double y, double z) {
  if (Off() || l != 0 || !s_listener) return;
  s_listener->position[0] = float(x), s_listener->position[1] = float(y), s_listener->position[2] = float(z);
}
void Audio_SetListenerVelocity(int32_t l, double x, double y, double z) {
  if (Off() || l != 0 || !s_listener) return;
  s_listener->velocity[0] = float(x), s_listener->velocity[1] = float(y), s_listener->velocity[2] = float(z);
}
void Audio_SetListenerOrientation(int32_t l, double lx, double ly, double lz, double ux, double uy,
                                  double uz) {
  if (Off() || l != 0 || !s_listener) return;
  CAudioListener* s = s_listener.get();
  s->lookAt[0] = float(lx), s->lookAt[1] = float(ly), s->lookAt[2] = float(lz);
  s->up[0] = float(ux), s->up[1] = float(uy), s->up[2] = float(uz);
}

// Builds a new map on each call and hands its id to the caller; nothing here destroys it. Returns
// -1 for an index other than 0 or before the listener exists.
int32_t Audio_GetListenerData(int32_t l) {
  if (Off() || l != 0 || !s_listener) return -1;
  const CAudioListener* s = s_listener.get();
  int32_t m = DsMapCreate();
  const char* keys[12] = {"x",        "y",        "z",        "vx",   "vy",   "vz",
                          "lookat_x", "lookat_y", "lookat_z", "up_x", "up_y", "up_z"};
  const float* values[4] = {s->position, s->velocity, s->lookAt, s->up};
  // k / 3 picks the vector and k % 3 the component, so key 7, lookat_y, reads lookAt[1]. The order
  // of keys and values must therefore match.
  for (int k = 0; k < 12; k++) DsMapAddDouble(m, keys[k], values[k / 3][k % 3]);
  return m;
}

int32_t Audio_GetListenerInfo(int32_t l) {
  if (Off() || l != 0) return -1;
  int32_t m = DsMapCreate();
  // These values are fixed, so they are given even before the listener has been made.
  DsMapAddString(m, "name", "default");
  DsMapAddDouble(m, "mask", 1);
  DsMapAddDouble(m, "index", 0);
  return m;
}

int32_t Audio_GetListenerCount() { return 1; }

void Audio_SetMasterGain(int32_t l, double gain) {
  if (Off()) return;
  if (!(gain >= 0)) gain = 0;
  if (l != 0 || !s_listener) return;
  s_listener->gain = float(gain);
  alListenerf(AL_GAIN, float(gain));
}

float Audio_GetMasterGain(int32_t l) { return (l == 0 && s_listener) ? s_listener->gain : 0.0f; }

void Audio_SetListenerMask(uint32_t mask) {
  if (Off()) return;
  // New emitters copy this default when they are created; existing ones keep the mask they have.
  Audio_DefaultListenerMask = mask;
}
uint32_t Audio_GetListenerMask() { return Audio_DefaultListenerMask; }

void Audio_SetFalloffModel(int32_t model) {
  if (Audio_NoAudio) return;
  // The script's model number is the index into this table, so its order matters. Numbers outside
  // 0 to 6 are reported and leave the current model in place.
  static const ALenum kModels[7] = {0, 0xD001, 0xD002, 0xD003, 0xD004, 0xD005, 0xD006};
  if (model < 0 || model > 6) {
    ReleaseConsole->Output("Attempting to set audio falloff to unknown model\n");
    return;
  }
  alDistanceModel(kModels[model]);
}
