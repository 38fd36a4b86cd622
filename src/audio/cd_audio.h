// The CD player and the MP3 player, both fixed sequences of MCI command strings (platform/mci).
#pragma once
#include <cstdint>

void CD_Init();
bool CD_Present();
int32_t CD_Number();
bool CD_Playing();
bool CD_Paused();
int32_t CD_Track();
int32_t CD_Length();
int32_t CD_TrackLength(int32_t track);
int32_t CD_Position();
int32_t CD_TrackPosition();
void CD_Play(int32_t first, int32_t last);
void CD_Stop();
void CD_Pause();
void CD_Resume();
void CD_SetPosition(int32_t ms);
void CD_SetTrackPosition(int32_t ms);
void CD_OpenDoor();
void CD_CloseDoor();

// Music files: `folder` is where names that are not absolute are looked up; unset (null or empty), the
// program's folder, where every other file the game reads lies (never the folder it was started from).
void MP3_SetFolder(const char* folder);
void MP3_Play(const char* fileName, bool loop);
void MP3_Stop();
void MP3_SetVolume(float gain);
bool MP3_IsPlaying();
bool MP3_IsActive();
void MP3_Quit();
