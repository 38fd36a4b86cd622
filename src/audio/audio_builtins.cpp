// The sound_, cd_ and audio_ built-ins and MCI_command, registered in their fixed order. Each tests
// its gate, reads its arguments and calls one operation of the engine, the older layer or the CD
// player; a closed gate leaves the result undefined.
#include "audio/audio_builtins.h"

#include <cstring>

#include "platform/mci/mci.h"
#include "core/arg_readers.h"
#include "core/console.h"
#include "core/function_table.h"
#include "core/value.h"
#include "world/error_report.h"
#include "audio/audio_engine.h"
#include "audio/cd_audio.h"
#include "audio/sound_older.h"

// Defines one built-in as a static F_name that sees only the result r and the arguments a. The
// argument count is left unnamed, so a function cannot check it: the indexes it reads must stay
// below the count given for it in AUDIO_BUILTINS.
#define BI(name) static void F_##name(RValue* r, CInstance*, CInstance*, int32_t, RValue* a)

namespace {
// The older layer answers only while the engine is off. AudioOpen stays true in both cases, so a
// built-in that uses it works with either layer as long as audio is not disabled.
bool LegacyOpen() { return !Audio_EngineEnabled && !Audio_NoAudio; }
bool AudioOpen() { return !Audio_NoAudio; }

void Num(RValue* r, double v) { ValueMakeReal(r, v); }
void Bool(RValue* r, bool v) { ValueMakeReal(r, v ? 1.0 : 0.0); }
// Masks pass through unsigned, so bit 31 stays positive: 0x80000000 comes out as 2147483648 and
// not as a negative number. A double holds every 32-bit value exactly.
void Mask(RValue* r, uint32_t v) { ValueMakeReal(r, double(v)); }
// For functions that have nothing to report but still return a number: the script gets 0 instead
// of an undefined result.
void NumberNoValue(RValue* r) { ValueMakeReal(r, 0.0); }

// Reads count reals from argument first on, one after the other, so a wrong kind is reported for
// the first bad argument (the arguments of a single call would be read in no set order).
struct Reals {
  // Room for six, the most any caller asks for (the orientation functions). Entries from count
  // upward are not set, so read only what was requested.
  double v[6];
  Reals(RValue* a, int32_t first, int32_t count) {
    for (int32_t i = 0; i < count; i++) v[i] = ArgReal(a, first + i);
  }
};

// The older layer's lookup: the sound, or the non-fatal error and null.
CSound* Lookup(int32_t index) {
  CSound* s = Sound_Data(index);
  // The error does not stop the game, so execution goes on and each caller must test for null.
  if (!s) Error_Report("Sound does not exist.", false);
  return s;
}

void Play(int32_t index, bool loop) {
  // Tested here because sound_play calls this without a test of its own.
  if (!LegacyOpen()) return;
  if (CSound* s = Lookup(index)) Sound_Play(s, loop);
}
}  // namespace

// ---- legacy sound ------------------------------------------------------------------------

BI(sound_play) {
  (void)r;
  // The index is read before Play tests the gate, so a wrong kind is reported even while the older
  // layer is closed. sound_loop tests first and then reads nothing.
  Play(ArgInt32(a, 0), false);
}
BI(sound_loop) {
  (void)r;
  if (LegacyOpen()) Play(ArgInt32(a, 0), true);
}
BI(sound_stop) {
  (void)r;
  // Read ahead of the gate, as in sound_play.
  int32_t i = ArgInt32(a, 0);
  if (!LegacyOpen()) return;
  if (CSound* s = Lookup(i)) Sound_Stop(s);
}
BI(sound_stop_all) {
  (void)r, (void)a;
  if (LegacyOpen()) SND_StopAll();
}
BI(sound_isplaying) {
  if (!LegacyOpen()) return;
  // False is stored first, so a missing sound answers false. Sound_Data is used instead of Lookup
  // to keep that case free of an error message.
  Bool(r, false);
  CSound* s = Sound_Data(ArgInt32(a, 0));
  if (s) Bool(r, Sound_IsPlaying(s));
}
BI(sound_volume) {
  (void)r;
  if (!LegacyOpen()) return;
  CSound* s = Lookup(ArgInt32(a, 0));
  if (!s) return;
  // The volume is kept in the sound as well as sent to its handle. sound_fade below sends its
  // target without touching this field, so the stored value does not follow a fade.
  s->volume = ArgReal(a, 1);
  SND_SetVolume(s->GetHandle(), s->volume, 1);
}
BI(sound_fade) {
  (void)r;
  if (!LegacyOpen()) return;
  CSound* s = Lookup(ArgInt32(a, 0));
  if (!s) return;
  // Both settings are read into locals, so they are checked in argument order and before the
  // handle is asked for.
  double volume = ArgReal(a, 1);
  int32_t time = ArgInt32(a, 2);
  SND_SetVolume(s->GetHandle(), volume, time);
}
BI(sound_pan) {
  (void)r;
  if (!LegacyOpen()) return;
  if (CSound* s = Lookup(ArgInt32(a, 0))) {
    // The value is dropped; reading it only lets a wrong kind be reported.
    ArgReal(a, 1);
    s->GetHandle();  // panning has no effect here
  }
}
BI(sound_background_tempo) {
  (void)r;
  // There is no tempo to set, so the argument is read for its kind check alone.
  if (LegacyOpen()) ArgReal(a, 0);
}
BI(sound_global_volume) {
  (void)r;
  if (LegacyOpen()) SND_SetMasterVolume(ArgFloat(a, 0));
}
BI(sound_set_search_directory) {
  (void)r;
  // The directory is read and dropped, for the same reason.
  if (LegacyOpen()) ArgString(a, 0);
}
// Effects and 3D settings have no effect here; the lookup still reports a missing sound and
// prepares the sound on first use, and the settings are read after it, so a wrong kind is reported.
// kinds: one letter per argument after the index, i int, r real.
namespace {
// Letter i of kinds describes argument i + 1, since argument 0 is the sound. "rrrriri" reads
// arguments 1 to 4 as reals, 5 as an int, 6 as a real and 7 as an int.
void LookupOnly(RValue* a, const char* kinds) {
  CSound* s = Lookup(ArgInt32(a, 0));
  // For a missing sound only that error appears; its settings are not read.
  if (!s) return;
  for (int32_t i = 0; kinds[i]; i++) {
    if (kinds[i] == 'i')
      ArgInt32(a, i + 1);
    else
      ArgReal(a, i + 1);
  }
  s->GetHandle();
}
}  // namespace
// The length of kinds plus one for the index must equal the argument count in AUDIO_BUILTINS:
// "rrrri" goes with 6 for sound_effect_echo. A longer string would read past the arguments that
// the table declares.
#define LEGACY_LOOKUP_ONLY(name, kinds) \
  BI(name) {                            \
    (void)r;                            \
    if (!LegacyOpen()) return;          \
    LookupOnly(a, kinds);               \
  }
LEGACY_LOOKUP_ONLY(sound_effect_set, "i")
LEGACY_LOOKUP_ONLY(sound_effect_chorus, "rrrriri")
LEGACY_LOOKUP_ONLY(sound_effect_compressor, "rrrrrr")
LEGACY_LOOKUP_ONLY(sound_effect_echo, "rrrri")
LEGACY_LOOKUP_ONLY(sound_effect_flanger, "rrrriri")
LEGACY_LOOKUP_ONLY(sound_effect_gargle, "ii")
LEGACY_LOOKUP_ONLY(sound_effect_equalizer, "rrr")
LEGACY_LOOKUP_ONLY(sound_effect_reverb, "rrrr")
LEGACY_LOOKUP_ONLY(sound_3d_set_sound_position, "rrr")
#define NOAUDIO_LOOKUP_ONLY(name, kinds) \
  BI(name) {                             \
    (void)r;                             \
    if (!AudioOpen()) return;            \
    LookupOnly(a, kinds);                \
  }
NOAUDIO_LOOKUP_ONLY(sound_3d_set_sound_velocity, "rrr")
NOAUDIO_LOOKUP_ONLY(sound_3d_set_sound_distance, "rr")
NOAUDIO_LOOKUP_ONLY(sound_3d_set_sound_cone, "rrriir")

// ---- CD and MCI --------------------------------------------------------------------------

BI(cd_init) { (void)r, (void)a, CD_Init(); }
BI(cd_present) { (void)a, Bool(r, CD_Present()); }
BI(cd_number) { (void)a, Num(r, CD_Number()); }
BI(cd_playing) { (void)a, Bool(r, CD_Playing()); }
BI(cd_paused) { (void)a, Bool(r, CD_Paused()); }
BI(cd_track) { (void)a, Num(r, CD_Track()); }
BI(cd_length) { (void)a, Num(r, CD_Length()); }
BI(cd_track_length) { Num(r, CD_TrackLength(ArgInt32(a, 0))); }
BI(cd_position) { (void)a, Num(r, CD_Position()); }
BI(cd_track_position) { (void)a, Num(r, CD_TrackPosition()); }
BI(cd_play) {
  (void)r;
  // The first argument is read in its own statement because the order within a call is not fixed.
  // Many functions below do the same, leaving only the last argument to be read inside the call.
  int32_t first = ArgInt32(a, 0);
  CD_Play(first, ArgInt32(a, 1));
}
BI(cd_stop) { (void)r, (void)a, CD_Stop(); }
BI(cd_pause) { (void)r, (void)a, CD_Pause(); }
BI(cd_resume) { (void)r, (void)a, CD_Resume(); }
BI(cd_set_position) { (void)r, CD_SetPosition(ArgInt32(a, 0)); }
BI(cd_set_track_position) { (void)r, CD_SetTrackPosition(ArgInt32(a, 0)); }
BI(cd_open_door) { (void)r, (void)a, CD_OpenDoor(); }
BI(cd_close_door) { (void)r, (void)a, CD_CloseDoor(); }
BI(MCI_command) {
  // The buffer is zeroed and the system is told of 255 bytes only, so the last byte stays 0 and
  // the reply always ends. If nothing is written, the script gets an empty string.
  char reply[256];
  std::memset(reply, 0, sizeof reply);
  // Held in a local so that the text lives until the command has been sent.
  CArgString text = ArgString(a, 0);
  // A null text is sent as an empty command. The returned error code is dropped, so the script
  // sees only the reply, and the null last argument asks for no notification window.
  mciSendStringA(text.c_str() ? text.c_str() : "", reply, 255, nullptr);
  ValueMakeString(r, reply);
}

// ---- audio engine ------------------------------------------------------------------------

#define GATE \
  if (!AudioOpen()) return
// This older form sets listener 0; audio_listener_set_position takes the listener as its first
// argument. GATE returns from the function it stands in, so it comes before any argument is read
// and a closed gate reports no wrong kinds.
BI(audio_listener_position) {
  (void)r;
  GATE;
  Reals p(a, 0, 3);
  Audio_SetListenerPosition(0, p.v[0], p.v[1], p.v[2]);
}
BI(audio_listener_velocity) {
  (void)r;
  GATE;
  Reals p(a, 0, 3);
  Audio_SetListenerVelocity(0, p.v[0], p.v[1], p.v[2]);
}
BI(audio_listener_orientation) {
  (void)r;
  GATE;
  // Fills all six places of Reals; the values go on in the order the script gave them.
  Reals p(a, 0, 6);
  Audio_SetListenerOrientation(0, p.v[0], p.v[1], p.v[2], p.v[3], p.v[4], p.v[5]);
}
BI(audio_emitter_position) {
  (void)r;
  GATE;
  // The emitter is argument 0, so the coordinates start at 1. Its kind is checked before theirs.
  int32_t e = ArgInt32(a, 0);
  Reals p(a, 1, 3);
  Audio_SetEmitterPosition(e, p.v[0], p.v[1], p.v[2]);
}
BI(audio_emitter_velocity) {
  (void)r;
  GATE;
  int32_t e = ArgInt32(a, 0);
  Reals p(a, 1, 3);
  Audio_SetEmitterVelocity(e, p.v[0], p.v[1], p.v[2]);
}
BI(audio_system) {
  (void)a;
  GATE;
  // The script can see three answers: 1, 0, or undefined when audio is disabled and the gate
  // returns first.
  Num(r, Audio_IsAvailable() ? 1 : 0);
}
BI(audio_emitter_create) {
  (void)a;
  GATE;
  Num(r, Audio_CreateEmitter());
}
BI(audio_emitter_free) {
  (void)r;
  GATE;
  Audio_FreeEmitter(ArgInt32(a, 0));
}
BI(audio_play_sound) {
  GATE;
  // Sound, then the real, then the last int: the two locals fix the order in which wrong kinds are
  // found.
  int32_t s = ArgInt32(a, 0);
  double p = ArgReal(a, 1);
  Num(r, Audio_PlaySimpleSound(s, p, ArgInt32(a, 2)));
}
BI(audio_play_sound_on) {
  GATE;
  // Declarators in one declaration are initialised from left to right, so this line reads
  // arguments 0, 1 and 2 in order, and the real comes last in the call.
  int32_t e = ArgInt32(a, 0), s = ArgInt32(a, 1), loop = ArgInt32(a, 2);
  Num(r, Audio_PlaySoundOn(e, s, loop, ArgReal(a, 3)));
}
BI(audio_play_sound_at) {
  GATE;
  int32_t s = ArgInt32(a, 0);
  // Arguments 1 to 6 are read here in order, 7 on its own below because it is an int, and 8 inside
  // the call. That makes nine with the sound, as the table says.
  double x = ArgReal(a, 1), y = ArgReal(a, 2), z = ArgReal(a, 3), ref = ArgReal(a, 4), max = ArgReal(a, 5),
         f = ArgReal(a, 6);
  int32_t loop = ArgInt32(a, 7);
  Num(r, Audio_PlaySoundAt(s, x, y, z, ref, max, f, loop, ArgReal(a, 8)));
}
BI(audio_falloff_set_model) {
  (void)r;
  GATE;
  Audio_SetFalloffModel(ArgInt32(a, 0));
}
BI(audio_stop_sound) {
  (void)r;
  GATE;
  Audio_StopSound(ArgInt32(a, 0));
}
BI(audio_pause_sound) {
  (void)r;
  GATE;
  Audio_PauseSound(ArgInt32(a, 0));
}
BI(audio_resume_sound) {
  (void)r;
  GATE;
  Audio_ResumeSound(ArgInt32(a, 0));
}
BI(audio_pause_all) {
  (void)r, (void)a;
  GATE;
  Audio_PauseAll();
}
BI(audio_resume_all) {
  (void)r, (void)a;
  GATE;
  Audio_ResumeAll();
}
BI(audio_is_playing) {
  GATE;
  Bool(r, Audio_IsPlaying(ArgInt32(a, 0)));
}
BI(audio_is_paused) {
  GATE;
  Bool(r, Audio_IsPaused(ArgInt32(a, 0)));
}
BI(audio_exists) {
  GATE;
  Bool(r, Audio_Exists(ArgInt32(a, 0)));
}
BI(audio_master_gain) {
  (void)r;
  GATE;
  // Sets the gain of listener 0; audio_set_master_gain is the form that takes a listener.
  Audio_SetMasterGain(0, ArgReal(a, 0));
}
BI(audio_emitter_exists) {
  GATE;
  Bool(r, Audio_EmitterExists(ArgInt32(a, 0)));
}
BI(audio_get_type) {
  GATE;
  Num(r, Audio_GetType(ArgInt32(a, 0)));
}
BI(audio_emitter_gain) {
  (void)r;
  GATE;
  int32_t e = ArgInt32(a, 0);
  Audio_SetEmitterGain(e, ArgReal(a, 1));
}
BI(audio_emitter_pitch) {
  (void)r;
  GATE;
  int32_t e = ArgInt32(a, 0);
  Audio_SetEmitterPitch(e, ArgReal(a, 1));
}
BI(audio_emitter_falloff) {
  (void)r;
  GATE;
  int32_t e = ArgInt32(a, 0);
  // Three reals after the emitter, arguments 1 to 3, passed on unchanged in that order.
  Reals p(a, 1, 3);
  Audio_SetEmitterFalloff(e, p.v[0], p.v[1], p.v[2]);
}
BI(audio_channel_num) {
  (void)r;
  GATE;
  Audio_SetChannelCount(ArgInt32(a, 0));
}
// Stands for a music function that no longer plays anything. The arguments are not read, so wrong
// kinds go unreported, and with a closed gate not even the message appears. The literal #name
// joins the text after it into one string at compile time.
#define RETIRED(name, returnsZero)                             \
  BI(name) {                                                   \
    (void)a;                                                   \
    GATE;                                                      \
    ReleaseConsole->Output(#name " :: deprecated function\n"); \
    if (returnsZero) Num(r, 0);                                \
  }
// These stay in the table, so a script that calls them still finds a function. Only
// audio_music_is_playing answers 0; the others leave the result undefined.
RETIRED(audio_play_music, false)
RETIRED(audio_stop_music, false)
RETIRED(audio_pause_music, false)
RETIRED(audio_resume_music, false)
RETIRED(audio_music_is_playing, true)
RETIRED(audio_music_gain, false)
BI(audio_sound_gain) {
  (void)r;
  GATE;
  // Id, gain and then the int. The gain is read as a float here, where the emitter and master
  // gains are read as doubles.
  int32_t id = ArgInt32(a, 0);
  float g = ArgFloat(a, 1);
  Audio_SetGain(id, g, ArgInt32(a, 2));
}
BI(audio_sound_pitch) {
  (void)r;
  GATE;
  int32_t id = ArgInt32(a, 0);
  Audio_SetPitch(id, ArgFloat(a, 1));
}
BI(audio_stop_all) {
  (void)r, (void)a;
  GATE;
  Audio_StopAll(false);
}
BI(audio_sound_length) {
  GATE;
  Num(r, Audio_GetLength(ArgInt32(a, 0)));
}
BI(audio_emitter_get_gain) {
  GATE;
  Num(r, Audio_GetEmitterGain(ArgInt32(a, 0)));
}
BI(audio_emitter_get_pitch) {
  GATE;
  Num(r, Audio_GetEmitterPitch(ArgInt32(a, 0)));
}
// Fetches a whole vector and returns component k: 0 for x, 1 for y, 2 for z. Nothing else sets v,
// so a getter used here has to write all three components whatever emitter it is given.
#define EMITTER_COMPONENT(name, getter, k) \
  BI(name) {                               \
    GATE;                                  \
    float v[3];                            \
    getter(ArgInt32(a, 0), v);             \
    Num(r, v[k]);                          \
  }
// A script that wants a full position makes three calls, each fetching the vector anew. The v
// names differ only in using the velocity getter.
EMITTER_COMPONENT(audio_emitter_get_x, Audio_GetEmitterPosition, 0)
EMITTER_COMPONENT(audio_emitter_get_y, Audio_GetEmitterPosition, 1)
EMITTER_COMPONENT(audio_emitter_get_z, Audio_GetEmitterPosition, 2)
EMITTER_COMPONENT(audio_emitter_get_vx, Audio_GetEmitterVelocity, 0)
EMITTER_COMPONENT(audio_emitter_get_vy, Audio_GetEmitterVelocity, 1)
EMITTER_COMPONENT(audio_emitter_get_vz, Audio_GetEmitterVelocity, 2)
BI(audio_listener_set_position) {
  (void)r;
  GATE;
  // The listener comes first, so the coordinates start at argument 1, one later than in
  // audio_listener_position.
  int32_t l = ArgInt32(a, 0);
  Reals p(a, 1, 3);
  Audio_SetListenerPosition(l, p.v[0], p.v[1], p.v[2]);
}
BI(audio_listener_set_velocity) {
  (void)r;
  GATE;
  int32_t l = ArgInt32(a, 0);
  Reals p(a, 1, 3);
  Audio_SetListenerVelocity(l, p.v[0], p.v[1], p.v[2]);
}
BI(audio_listener_set_orientation) {
  (void)r;
  GATE;
  int32_t l = ArgInt32(a, 0);
  // Six reals from argument 1 plus the listener make the seven arguments in the table.
  Reals p(a, 1, 6);
  Audio_SetListenerOrientation(l, p.v[0], p.v[1], p.v[2], p.v[3], p.v[4], p.v[5]);
}
BI(audio_listener_get_data) {
  GATE;
  Num(r, Audio_GetListenerData(ArgInt32(a, 0)));
}
BI(audio_set_master_gain) {
  (void)r;
  GATE;
  // The listener is read before the gain, so a wrong listener argument is the first to be
  // reported.
  int32_t l = ArgInt32(a, 0);
  Audio_SetMasterGain(l, ArgReal(a, 1));
}
BI(audio_get_master_gain) {
  GATE;
  Num(r, Audio_GetMasterGain(ArgInt32(a, 0)));
}
BI(audio_sound_get_gain) {
  GATE;
  Num(r, Audio_GetGain(ArgInt32(a, 0)));
}
BI(audio_sound_get_pitch) {
  GATE;
  Num(r, Audio_GetPitch(ArgInt32(a, 0)));
}
BI(audio_get_name) {
  GATE;
  ValueMakeString(r, Audio_GetName(ArgInt32(a, 0)));
}
BI(audio_sound_set_track_position) {
  (void)r;
  GATE;
  int32_t id = ArgInt32(a, 0);
  Audio_SetTrackPosition(id, ArgFloat(a, 1));
}
BI(audio_sound_get_track_position) {
  GATE;
  Num(r, Audio_GetTrackPos(ArgInt32(a, 0)));
}
BI(audio_group_load) {
  GATE;
  Bool(r, AudioGroup_Load(ArgInt32(a, 0)));
}
BI(audio_group_unload) {
  GATE;
  Bool(r, AudioGroup_Unload(ArgInt32(a, 0)));
}
BI(audio_group_is_loaded) {
  GATE;
  Bool(r, AudioGroup_IsLoaded(ArgInt32(a, 0)));
}
BI(audio_group_load_progress) {
  GATE;
  Num(r, AudioGroup_GetProgress(ArgInt32(a, 0)));
}
BI(audio_group_name) {
  GATE;
  ValueMakeString(r, AudioGroup_GetName(ArgInt32(a, 0)));
}
BI(audio_group_stop_all) {
  (void)r;
  GATE;
  Audio_StopGroup(ArgInt32(a, 0));
}
BI(audio_group_set_gain) {
  (void)r;
  GATE;
  // Group, gain and then the last int, the same pattern as audio_sound_gain but applied to a whole
  // group.
  int32_t g = ArgInt32(a, 0);
  float gain = ArgFloat(a, 1);
  Audio_SetGroupGain(g, gain, ArgInt32(a, 2));
}
BI(audio_create_buffer_sound) {
  GATE;
  // Five of the six ints are read here from left to right, and the sixth inside the call.
  int32_t b = ArgInt32(a, 0), f = ArgInt32(a, 1), rate = ArgInt32(a, 2), off = ArgInt32(a, 3),
          len = ArgInt32(a, 4);
  Num(r, Audio_CreateBufferSound(b, f, rate, off, len, ArgInt32(a, 5)));
}
BI(audio_free_buffer_sound) {
  GATE;
  Num(r, Audio_FreeBufferSound(ArgInt32(a, 0)));
}
BI(audio_create_play_queue) {
  GATE;
  int32_t f = ArgInt32(a, 0), rate = ArgInt32(a, 1);
  Num(r, Audio_CreatePlayQueue(f, rate, ArgInt32(a, 2)));
}
BI(audio_free_play_queue) {
  GATE;
  Num(r, Audio_FreePlayQueue(ArgInt32(a, 0)));
}
BI(audio_queue_sound) {
  GATE;
  // The first three ints are read in order and the fourth inside the call, so a wrong kind is
  // found at the earliest bad argument.
  int32_t q = ArgInt32(a, 0), b = ArgInt32(a, 1), off = ArgInt32(a, 2);
  Num(r, Audio_QueueBufferSound(q, b, off, ArgInt32(a, 3)));
}
BI(audio_start_recording) {
  GATE;
  Num(r, Audio_StartRecording(ArgInt32(a, 0)));
}
// Has no gate, unlike audio_start_recording, so the call reaches the engine and sets a result even
// when audio is disabled.
BI(audio_stop_recording) { Num(r, Audio_StopRecording(ArgInt32(a, 0))); }
BI(audio_get_recorder_count) {
  (void)a;
  GATE;
  Num(r, Audio_GetRecorderCount());
}
BI(audio_get_recorder_info) {
  GATE;
  Num(r, Audio_GetRecorderInfo(ArgInt32(a, 0)));
}
BI(audio_sound_get_listener_mask) {
  GATE;
  // Goes through Mask and not through a signed int, so a mask with its top bit set is still a
  // positive number for the script.
  Mask(r, Audio_GetVoiceListenerMask(ArgInt32(a, 0)));
}
BI(audio_sound_set_listener_mask) {
  (void)r;
  GATE;
  int32_t id = ArgInt32(a, 0);
  // The conversion keeps the bit pattern, so -1 becomes 0xFFFFFFFF and selects all 32 bits.
  Audio_SetVoiceListenerMask(id, uint32_t(ArgInt32(a, 1)));
}
BI(audio_emitter_get_listener_mask) {
  GATE;
  Mask(r, Audio_GetEmitterListenerMask(ArgInt32(a, 0)));
}
BI(audio_emitter_set_listener_mask) {
  (void)r;
  GATE;
  int32_t e = ArgInt32(a, 0);
  // The same conversion as for a sound's mask: a negative argument is taken as its bit pattern.
  Audio_SetEmitterListenerMask(e, uint32_t(ArgInt32(a, 1)));
}
BI(audio_get_listener_mask) {
  (void)a;
  GATE;
  Mask(r, Audio_GetListenerMask());
}
BI(audio_set_listener_mask) {
  (void)r;
  GATE;
  // This mask belongs to no sound or emitter, so argument 0 is the mask itself.
  Audio_SetListenerMask(uint32_t(ArgInt32(a, 0)));
}
BI(audio_get_listener_info) {
  GATE;
  Num(r, Audio_GetListenerInfo(ArgInt32(a, 0)));
}
BI(audio_get_listener_count) {
  (void)a;
  GATE;
  Num(r, Audio_GetListenerCount());
}
BI(audio_create_sync_group) {
  GATE;
  // The argument is a flag: 1 or more means true, while 0 and negative values mean false.
  Num(r, Audio_CreateSyncGroup(ArgInt32(a, 0) > 0));
}
// Runs an operation that takes only the group number, then returns 0. audio_stop_sound and its
// like leave the result undefined instead, so keep this difference when adding a function here.
#define SYNC_VOID(name, op) \
  BI(name) {                \
    GATE;                   \
    op(ArgInt32(a, 0));     \
    NumberNoValue(r);       \
  }
SYNC_VOID(audio_destroy_sync_group, Audio_DestroySyncGroup)
SYNC_VOID(audio_start_sync_group, Audio_StartSyncGroup)
SYNC_VOID(audio_stop_sync_group, Audio_StopSyncGroup)
SYNC_VOID(audio_pause_sync_group, Audio_PauseSyncGroup)
SYNC_VOID(audio_resume_sync_group, Audio_ResumeSyncGroup)
BI(audio_play_in_sync_group) {
  GATE;
  // The group is read before the sound, so that a bad group argument is reported first.
  int32_t g = ArgInt32(a, 0);
  Num(r, Audio_PlayInSyncGroup(g, ArgInt32(a, 1)));
}
BI(audio_sync_group_get_track_pos) {
  GATE;
  Num(r, Audio_SyncGroupGetTrackPos(ArgInt32(a, 0)));
}
BI(audio_sync_group_debug) {
  GATE;
  Audio_SyncGroupDebug(ArgInt32(a, 0));
  // Written out by hand but with the same outcome as SYNC_VOID: the group's number goes in and 0
  // comes back.
  NumberNoValue(r);
}
BI(audio_sync_group_is_playing) {
  GATE;
  Bool(r, Audio_SyncGroupIsPlaying(ArgInt32(a, 0)));
}
BI(audio_create_stream) {
  GATE;
  // Held in a local so that the pointer given to Audio_CreateStream stays valid for the whole
  // call.
  CArgString name = ArgString(a, 0);
  Num(r, Audio_CreateStream(name.c_str()));
}
BI(audio_destroy_stream) {
  GATE;
  Num(r, Audio_DestroyStream(ArgInt32(a, 0)));
}
BI(audio_debug) {
  GATE;
  // Values above 0 switch it on; 0 and negative values switch it off.
  Audio_SetDebug(ArgInt32(a, 0) > 0);
  NumberNoValue(r);
}

// ---- registration ------------------------------------------------------------------------

// name, argument count, pure
// clang-format off
#define AUDIO_BUILTINS(X)                                                                                      \
  X(sound_play, 1, 0) X(sound_loop, 1, 0) X(sound_stop, 1, 0) X(sound_stop_all, 0, 0) X(sound_isplaying, 1, 0) \
  X(sound_volume, 2, 0) X(sound_fade, 3, 0) X(sound_pan, 2, 0) X(sound_background_tempo, 1, 0)                 \
  X(sound_global_volume, 1, 0) X(sound_set_search_directory, 1, 0) X(sound_effect_set, 2, 1)                   \
  X(sound_effect_chorus, 8, 1) X(sound_effect_compressor, 7, 1) X(sound_effect_echo, 6, 1)                     \
  X(sound_effect_flanger, 8, 1) X(sound_effect_gargle, 3, 1) X(sound_effect_equalizer, 4, 1)                   \
  X(sound_effect_reverb, 5, 1) X(sound_3d_set_sound_position, 4, 1) X(sound_3d_set_sound_velocity, 4, 1)       \
  X(sound_3d_set_sound_distance, 3, 1) X(sound_3d_set_sound_cone, 7, 1) X(cd_init, 0, 1) X(cd_present, 0, 1)   \
  X(cd_number, 0, 1) X(cd_playing, 0, 1) X(cd_paused, 0, 1) X(cd_track, 0, 1) X(cd_length, 0, 1)               \
  X(cd_track_length, 1, 1) X(cd_position, 0, 1) X(cd_track_position, 0, 1) X(cd_play, 2, 1) X(cd_stop, 0, 1)  \
  X(cd_pause, 0, 1) X(cd_resume, 0, 1) X(cd_set_position, 1, 1) X(cd_set_track_position, 1, 1)                 \
  X(cd_open_door, 0, 1) X(cd_close_door, 0, 1) X(MCI_command, 1, 1) X(audio_listener_position, 3, 1)           \
  X(audio_listener_velocity, 3, 1) X(audio_listener_orientation, 6, 1) X(audio_emitter_position, 4, 1)         \
  X(audio_emitter_velocity, 4, 1) X(audio_system, 0, 1) X(audio_emitter_create, 0, 1)                          \
  X(audio_emitter_free, 1, 1) X(audio_play_sound, 3, 1) X(audio_play_sound_on, 4, 1)                           \
  X(audio_play_sound_at, 9, 1) X(audio_falloff_set_model, 1, 1) X(audio_stop_sound, 1, 1)                      \
  X(audio_pause_sound, 1, 1) X(audio_resume_sound, 1, 1) X(audio_pause_all, 0, 1) X(audio_resume_all, 0, 1)    \
  X(audio_is_playing, 1, 1) X(audio_is_paused, 1, 1) X(audio_exists, 1, 1) X(audio_master_gain, 1, 1)          \
  X(audio_emitter_exists, 1, 1) X(audio_get_type, 1, 1) X(audio_emitter_gain, 2, 1)                            \
  X(audio_emitter_pitch, 2, 1) X(audio_emitter_falloff, 4, 1) X(audio_channel_num, 1, 1)                       \
  X(audio_play_music, 2, 0) X(audio_stop_music, 0, 1) X(audio_pause_music, 0, 1) X(audio_resume_music, 0, 1)   \
  X(audio_music_is_playing, 0, 1) X(audio_music_gain, 2, 1) X(audio_sound_gain, 3, 1)                          \
  X(audio_sound_pitch, 2, 1) X(audio_stop_all, 0, 1) X(audio_sound_length, 1, 1)                               \
  X(audio_emitter_get_gain, 1, 1) X(audio_emitter_get_pitch, 1, 1) X(audio_emitter_get_x, 1, 1)                \
  X(audio_emitter_get_y, 1, 1) X(audio_emitter_get_z, 1, 1) X(audio_emitter_get_vx, 1, 1)                      \
  X(audio_emitter_get_vy, 1, 1) X(audio_emitter_get_vz, 1, 1) X(audio_listener_set_position, 4, 1)             \
  X(audio_listener_set_velocity, 4, 1) X(audio_listener_set_orientation, 7, 1)                                 \
  X(audio_listener_get_data, 1, 1) X(audio_set_master_gain, 2, 1) X(audio_get_master_gain, 1, 1)               \
  X(audio_sound_get_gain, 1, 1) X(audio_sound_get_pitch, 1, 1) X(audio_get_name, 1, 1)                         \
  X(audio_sound_set_track_position, 2, 1) X(audio_sound_get_track_position, 1, 1)                              \
  X(audio_group_load, 1, 0) X(audio_group_unload, 1, 0) X(audio_group_is_loaded, 1, 0)                         \
  X(audio_group_load_progress, 1, 0) X(audio_group_name, 1, 0) X(audio_group_stop_all, 1, 0)                   \
  X(audio_group_set_gain, 3, 0) X(audio_create_buffer_sound, 6, 0) X(audio_free_buffer_sound, 1, 0)            \
  X(audio_create_play_queue, 3, 0) X(audio_free_play_queue, 1, 0) X(audio_queue_sound, 4, 0)                   \
  X(audio_start_recording, 1, 0) X(audio_stop_recording, 1, 0) X(audio_get_recorder_count, 0, 0)               \
  X(audio_get_recorder_info, 1, 0) X(audio_sound_get_listener_mask, 1, 1)                                      \
  X(audio_sound_set_listener_mask, 2, 1) X(audio_emitter_get_listener_mask, 1, 1)                              \
  X(audio_emitter_set_listener_mask, 2, 1) X(audio_get_listener_mask, 0, 1) X(audio_set_listener_mask, 1, 1)   \
  X(audio_get_listener_info, 1, 1) X(audio_get_listener_count, 0, 1) X(audio_create_sync_group, 1, 0)          \
  X(audio_destroy_sync_group, 1, 0) X(audio_play_in_sync_group, 4, 0) X(audio_start_sync_group, 1, 0)          \
  X(audio_pause_sync_group, 1, 0) X(audio_resume_sync_group, 1, 0) X(audio_stop_sync_group, 1, 0)              \
  X(audio_sync_group_get_track_pos, 1, 0) X(audio_sync_group_debug, 1, 0) X(audio_sync_group_is_playing, 1, 0) \
  X(audio_create_stream, 1, 0) X(audio_destroy_stream, 1, 0) X(audio_debug, 1, 0)
// clang-format on

const AudioBuiltinEntry* AudioBuiltins_Table(int32_t* count) {
// Builds the script name and the function name from the same word, so the two cannot drift apart,
// and a listed name without a BI definition fails to compile. The pure column is 0 or 1 and
// becomes a bool here.
#define ENTRY(name, argc, pure) {#name, F_##name, argc, pure != 0},
  // Entries follow the order of AUDIO_BUILTINS, not the order in which the functions are defined
  // above, so moving a definition changes nothing for scripts.
  static const AudioBuiltinEntry kTable[] = {AUDIO_BUILTINS(ENTRY)};
#undef ENTRY
  *count = int32_t(sizeof kTable / sizeof kTable[0]);
  // The table is static, so the pointer stays valid after the return and the caller must not free
  // it.
  return kTable;
}

void RegisterSoundFunctions() {
  int32_t n = 0;
  const AudioBuiltinEntry* t = AudioBuiltins_Table(&n);
  // Registers in table order. An entry inserted in the middle shifts the place of all the entries
  // after it, so the list order is part of what this function promises.
  for (int32_t i = 0; i < n; i++) Function_Add(t[i].name, t[i].function, t[i].argc, t[i].pure);
}
