// The achievement front end and the achievement cache.
//
// The front end's built-ins check and read their arguments and hand the values to the platform
// layer, which on this platform has no achievement service: achievement_available and
// achievement_login_status answer 0 and posts are dropped after their checks.
//
// The cache is a queue of pending posts (kind, name, 32-bit value) kept in the save area as
// "playerachievementcache.dat": records back to back, each the kind (u32 little-endian), the name
// and a zero byte, the value (u32 little-endian: an integer for kind 1, an IEEE single for kinds 2
// and 3). It is loaded at start-up, saved after every change and at shut-down, and worked off one
// entry at a time by the per-frame step while the service is available (never, on this platform).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct AchievementCacheRecord {
  int32_t kind = 0;
  std::string name;
  uint32_t value = 0;  // raw bits
  bool operator==(const AchievementCacheRecord& o) const {
    return kind == o.kind && name == o.name && value == o.value;
  }
};

// The queue's limit: an entry is added only while the queue holds at most 2,048.
constexpr int32_t kAchievementCacheLimit = 2049;
// A file larger than this is not read (no queue of the limit's size comes near it).
constexpr size_t kAchievementCacheFileLimit = 1u << 20;

// The file's bytes as records. Reading stops at a record cut short by the end of the bytes (a name
// without its zero byte, fewer than four value bytes): false then, with the whole records before it
// in *out. Never reads past size.
bool AchievementCache_Parse(const uint8_t* bytes, size_t size, std::vector<AchievementCacheRecord>* out);
std::string AchievementCache_Serialise(const std::vector<AchievementCacheRecord>& records);

// "player" + "achievementcache.dat": the platform's player name in front of the cache's name.
std::string AchievementCache_FileName();

// The achievements-available flag (only the platform layer sets it; false on this platform).
void Achievement_SetAvailable(bool available);
bool Achievement_Available();

// The queue. Reset empties it (services registration); Add appends and saves (false at the limit);
// Load reads the file into an empty queue; Save writes the queue (atomically), or removes the file
// when the queue that it held has become empty; Update is the per-frame step.
void AchievementCache_Reset();
bool AchievementCache_Add(int32_t kind, const char* name, uint32_t value);
bool AchievementCache_Load();
void AchievementCache_Save();
void AchievementCache_Update();
int32_t AchievementCache_Count();
std::vector<AchievementCacheRecord> AchievementCache_Records();
// The step's state (0 idle, 1 sending, 2 sent, 3 failed, 4 waiting): the platform layer reports the
// outcome of a send by setting 2 or 3.
int32_t AchievementCache_State();
void AchievementCache_SetState(int32_t state);
