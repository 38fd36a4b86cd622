// The action services the runner's own subsystems answer already: sound through the audio engine
// (or the older sound layer, which holds no sounds) and CD audio through the CD player.
#include "audio/audio_engine.h"
#include "audio/cd_audio.h"
#include "lib/actions.h"

// With the new-audio flag the engine plays, stops and checks the sound itself (a missing sound is
// its own business); without it the older layer is asked, and it has no sound to give.
static bool PlaySound(int32_t sound, bool loop) {
  if (Audio_NoAudio) return true;
  if (!Audio_EngineEnabled) return false;
  Audio_PlaySimpleSound(sound, 1, loop ? 1 : 0);
  return true;
}

static bool StopSound(int32_t sound) {
  if (Audio_NoAudio) return true;
  if (!Audio_EngineEnabled) return false;
  Audio_StopSound(sound);
  return true;
}

static bool SoundIsPlaying(int32_t sound) { return !Audio_NoAudio && Audio_EngineEnabled && Audio_IsPlaying(sound); }

void Actions_InstallEngineServices() {
  ActionServices s = Actions_GetServices();
  s.sound.play = PlaySound;
  s.sound.stop = StopSound;
  s.sound.isPlaying = SoundIsPlaying;
  s.cd.play = CD_Play;
  s.cd.stop = CD_Stop;
  s.cd.pause = CD_Pause;
  s.cd.resume = CD_Resume;
  s.cd.present = CD_Present;
  s.cd.playing = CD_Playing;
  Actions_SetServices(&s);
}
