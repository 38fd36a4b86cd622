// Measured sections of the profiler, for every library: the byte each measured site tests first, the
// categories and runner phases, and the opening and closing of a section. The profiler itself
// (devtools/profiler.*) lives above most of its callers; it installs itself as the sink at start-up
// (Profiler_Install). Only it sets ProfilerActive, so a site never reaches an absent sink while on.
#pragma once
#include <cstdint>

// Profiling is on in the current frame: every measured site tests this byte first.
extern uint8_t ProfilerActive;

// Categories of sections.
enum : uint32_t {
  PROFILE_BUILTIN = 0,  // id: index in the built-in function table
  PROFILE_CODE = 1,     // id: code entry index
  PROFILE_MARKER = 6,   // id: one of the runner phases below
};

// The runner phases (category 6); the dump prints them as "[name]".
enum : uint32_t {
  kProfileHandleCollision = 0,
  kProfileCollisionInstance = 1,
  kProfileComputeBoundingBox = 2,
  kProfilePreciseCollision = 3,
  kProfileHandleStep = 4,
  kProfileHandleInstanceMovement = 5,
  kProfilePhysicsWorldUpdate = 6,
  kProfileUpdateActiveLists = 7,
  kProfileHandleAlarm = 8,
  kProfileHandleMouse = 9,
  kProfileHandleOther = 10,
  kProfileParticles = 11,
  kProfileDrawRoomMarker = 12,
  kProfileDrawTheRoomMarker = 13,
  kProfileGraphicsFlush = 14,
  kProfileSpriteDraw = 15,
  kProfileSpriteDrawSimple = 16,
  kProfileSoundTick = 17,
  kProfileRoomSpeedSync = 20,
  kProfileDoAStep = 21,
  kProfileStartFrame = 25,
  kProfileEndFrame = 26,
  kProfileMarkerCount = 27,
};

struct ProfileSink {
  void (*begin)(uint32_t category, uint32_t id);
  void (*end)();
};
void Profile_SetSink(const ProfileSink* sink);  // null: none
const ProfileSink* Profile_Sink();              // as installed
// Open and close one section; callers test ProfilerActive before each, as ProfileScope does.
void Profile_Begin(uint32_t category, uint32_t id);
void Profile_End();

// Opens a section for one scope when the profiler is active at the opening and closes it on every
// way out, when the profiler is still active then.
struct ProfileScope {
  explicit ProfileScope(uint32_t category, uint32_t id) : open(ProfilerActive != 0) {
    if (__builtin_expect(open, 0)) Profile_Begin(category, id);
  }
  ~ProfileScope() {
    if (__builtin_expect(open, 0) && ProfilerActive) Profile_End();
  }
  ProfileScope(const ProfileScope&) = delete;
  ProfileScope& operator=(const ProfileScope&) = delete;
  bool open;
};
