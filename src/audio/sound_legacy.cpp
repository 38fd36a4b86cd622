// The older sound layer's start, frame and end, which also start and tick the audio engine. Games
// whose options set the new-audio bit keep every sound in the engine; the older layer's table is
// then empty (sound_older.h).
#include "core/console.h"
#include "gamedata/options.h"
#include "world/command_line.h"
#include "audio/audio_engine.h"
#include "audio/audio_runner_hooks.h"
#include "audio/cd_audio.h"
#include "audio/sound_older.h"

namespace {
bool s_alutOpen = false;
}

// The one place the two audio switches are set (audio_engine.h): the layer from the options, the
// audio off from -noaudio or a device that does not open.
bool SND_Init() {
  Audio_NoAudio = g_RunnerFlags.audioOff;
  Audio_EngineEnabled = (g_Options.flags & OPTION_NEW_AUDIO) != 0;
  if (!s_alutOpen && !Audio_NoAudio) {
    s_alutOpen = alutInit(nullptr, nullptr) != 0;
    SoundHardware_CheckError();
  }
  // Without a current context every OpenAL call would fail: the game runs silent instead.
  if (!s_alutOpen && !alcGetCurrentContext()) Audio_NoAudio = true;
  SoundHardware_Init();
  SoundHardware_ForgetSlots();
  Audio_Init();
  return false;
}

void SoundTick() {
  if (Audio_NoAudio) return;
  SoundHardware_Tick();
  Audio_Tick();
}

void SND_Quit() {
  Audio_Quit();
  SoundHardware_Quit();
  if (s_alutOpen) alutExit();
  s_alutOpen = false;
}

// The runner core's hooks.
void Sound_LegacyInit() {}
void Sound_HardwareQuit() { SND_Quit(); }
void Sound_Free() {
  Audio_Quit();
  Sound_Clear();
}

// The game preparation's sound steps.
bool Sound_PrepareStep() {
  SND_Init();
  return Sound_Prepare();
}
bool Audio_PrepareStep() {
  Audio_Prepare();
  return true;
}
