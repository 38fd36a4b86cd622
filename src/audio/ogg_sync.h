// Sync groups: several Ogg sounds decoded a block at a time on one worker thread per group, added
// together in software (each with its own gain, ramped over a block) and fed through two buffers
// to one OpenAL source of the group's own. Before every block each audible member is sought back
// to the group position (modulo its own length), so members cannot drift apart.
//
// Groups live in a list of slots; an index that names no group makes every call do nothing.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class CAudioSound;

int32_t OggSync_Create(bool looping, int32_t capacity);
// Adds a member; returns its index, or the capacity (with a message) when the group is full.
int32_t OggSync_AddSound(int32_t group, CAudioSound* sound);
void OggSync_Start(int32_t group);
void OggSync_Stop(int32_t group);
void OggSync_Pause(int32_t group);
void OggSync_Resume(int32_t group);
bool OggSync_IsPlaying(int32_t group);
float OggSync_TrackPosition(int32_t group);  // seconds; -1 for no group
void OggSync_Destroy(int32_t group);
// Main thread, each audio tick: prints the groups' messages and destroys groups that gave up.
void OggSync_Tick();
void OggSync_ShutdownAll();
int32_t OggSync_Count();
// The group's own OpenAL source name (0 for no group), for inspection.
uint32_t OggSync_Source(int32_t group);
// The overlay's text for the group chosen with OggSync_SetDebugGroup (-1: none).
void OggSync_SetDebugGroup(int32_t group);
// What the sync-group overlay shows of the group chosen for it.
struct OggSyncDebug {
  int32_t shown = 0;  // 0 nothing (no group chosen), 1 the title alone (no such group), 2 the whole view
  std::string title;
  int32_t queued = 0;  // buffers queued on the group's source: a box each
  float mark = 0;      // where the play position falls inside the first box (pixels of its 100)
  std::vector<std::pair<std::string, uint32_t>> members;  // a line and its colour per member
};
OggSyncDebug OggSync_Debug();
std::vector<std::string> OggSync_DebugLines();

// Adds n 16-bit values into mix with a gain ramped from startGain to endGain over the n values,
// clamped to -32767..32767.
void OggSync_MixPcm(int16_t* mix, const int16_t* samples, int32_t byteCount, float startGain, float endGain);
