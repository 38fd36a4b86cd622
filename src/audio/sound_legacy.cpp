// The older sound layer's start, frame and end, which also start and tick the audio engine. The
// older layer itself holds no sounds: games whose data sets the new-audio option (every game the
// builder writes) keep all their sounds in the engine, and the legacy built-ins find none.
#include "audio/audio_engine.h"
#include "audio/audio_runner_hooks.h"
#include "core/console.h"
#include "gamedata/options.h"
#include "runner/command_line.h"

namespace {
bool s_alutOpen = false;
}

bool SND_Init() {
  Audio_NoAudio = g_RunnerFlags.audioOff;
  Audio_EngineEnabled = (g_Options.flags & OPTION_NEW_AUDIO) != 0;
  if (!s_alutOpen && !Audio_NoAudio) {
    s_alutOpen = alutInit(nullptr, nullptr) != 0;
    if (!s_alutOpen)
      ReleaseConsole->Output("Sound: no audio device (%s); the game runs silent\n", alutGetErrorString(alutGetError()));
  }
  if (!s_alutOpen) Audio_NoAudio = true;
  Audio_Init();
  return false;
}

void SoundTick() { Audio_Tick(); }

void SND_Quit() {
  Audio_Quit();
  if (s_alutOpen) alutExit();
  s_alutOpen = false;
}

// The runner core's hooks.
void Sound_LegacyInit() {}
void Sound_HardwareQuit() { SND_Quit(); }
void Sound_Free() { Audio_Quit(); }

// The game preparation's sound steps.
bool Sound_PrepareStep() {
  SND_Init();
  return true;
}
bool Audio_PrepareStep() {
  Audio_Prepare();
  return true;
}
