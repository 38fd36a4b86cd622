// What the runner core calls of the audio area, in its start-up, frame and shut-down order.
#pragma once

void Audio_RegisterLoaders();  // SOND, AGRP, AUDO loaders and the sound table's clearing
void Sound_LegacyInit();       // early start-up hook (nothing)
bool Sound_PrepareStep();      // game preparation: opens the audio device, starts the engine
bool Audio_PrepareStep();      // game preparation: prepares the sounds
void SoundTick();              // once per frame
void Audio_StopAll();          // game end: every voice stops at once
void Sound_Free();             // shut-down: the sound tables
void Sound_HardwareQuit();     // exit: the engine and the device
void RegisterSoundFunctions();
