/*
 * Keeps a queue of achievement and score posts that survives restarts, and answers the scripts'
 * achievement calls. Changes to the queue's contents rewrite the whole save file, while loading
 * fills an empty queue from it. The per-frame step sends the head record, waits for the platform
 * layer to set the outcome through the state, then deletes the record or moves it to the back and
 * pauses. The script calls share only the availability flag with this queue: they check and read
 * their arguments but add no records.
 */
#include "services/achievements.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <list>

#include <sys/stat.h>

#include "core/arg_readers.h"
#include "core/console.h"
#include "core/mutex.h"
#include "core/value.h"
#include "world/error_report.h"
#include "lib/save_area.h"
#include "services/platform_layer.h"
#include "services/services_internal.h"

// ---- the file ----------------------------------------------------------------------------------

static uint32_t ReadU32(const uint8_t* p) {
  // Joining single bytes makes the result independent of alignment and of the machine's byte
  // order: 01 02 00 00 gives 513.
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
static void WriteU32(std::string* out, uint32_t v) {
  for (int i = 0; i < 4; i++) out->push_back(char(uint8_t(v >> (8 * i))));
}

// Walks the bytes with one offset that only ever moves past a whole record. Kind 1 with the name
// "ab" takes 4 + 3 + 4 = 11 bytes, so the next record starts 11 further on. Empty input is a valid
// file with no records.
bool AchievementCache_Parse(const uint8_t* bytes, size_t size, std::vector<AchievementCacheRecord>* out) {
  out->clear();
  size_t at = 0;
  while (at < size) {
    // The loop condition keeps at below size, so this unsigned subtraction cannot wrap.
    if (size - at < 4) return false;
    AchievementCacheRecord r;
    r.kind = int32_t(ReadU32(bytes + at));
    const uint8_t* name = bytes + at + 4;
    // The search covers only the bytes left after the kind; with none left it finds nothing and
    // the record counts as cut short.
    const void* zero = std::memchr(name, 0, size - at - 4);
    if (!zero) return false;
    size_t n = size_t(static_cast<const uint8_t*>(zero) - name);
    size_t valueAt = at + 4 + n + 1;
    // The zero byte was found inside the buffer, so valueAt is at most size and this subtraction
    // cannot wrap either.
    if (size - valueAt < 4) return false;
    r.name.assign(reinterpret_cast<const char*>(name), n);
    r.value = ReadU32(bytes + valueAt);
    out->push_back(std::move(r));
    at = valueAt + 4;
  }
  return true;
}

std::string AchievementCache_Serialise(const std::vector<AchievementCacheRecord>& records) {
  std::string out;
  for (const AchievementCacheRecord& r : records) {
    WriteU32(&out, uint32_t(r.kind));
    // Stops at the first zero byte inside the name. Writing more would make the parser end the
    // name early and take the rest for the value.
    out.append(r.name.c_str(), std::strlen(r.name.c_str()));
    out.push_back('\0');
    WriteU32(&out, r.value);
  }
  return out;
}

std::string AchievementCache_FileName() {
  const char* player = Platform_GetPlayerName();
  // An empty result means there is no player name; saving and loading both take it as a sign to do
  // nothing.
  return player ? std::string(player) + "achievementcache.dat" : std::string();
}

// ---- the queue ---------------------------------------------------------------------------------

namespace {

// The queue and the progress of its current send. The iterator may be used only while hasCurrent
// is true. A list is needed because its iterators stay valid when other records are added or
// erased, and when the record itself is moved to the back.
struct Cache {
  std::list<AchievementCacheRecord> queue;
  std::list<AchievementCacheRecord>::iterator current;
  bool hasCurrent = false;
  int32_t state = 0;
  int32_t countdown = 0;
  // The file holds records of this queue (loaded or written): an emptied queue removes it, so its
  // records are not loaded again at the next start. A file that was never read stays alone.
  bool fileHoldsRecords = false;
};
Cache s_cache;
bool s_available = false;
Mutex s_lock;

std::vector<AchievementCacheRecord> Snapshot() { return {s_cache.queue.begin(), s_cache.queue.end()}; }

// Removes one record and saves. The flag has to be cleared before the erase, because afterwards
// the stored iterator would point at a freed node and could not even be compared.
void Delete(std::list<AchievementCacheRecord>::iterator it) {
  if (s_cache.hasCurrent && s_cache.current == it) s_cache.hasCurrent = false;
  s_cache.queue.erase(it);
  AchievementCache_Save();
}

}  // namespace

void Achievement_SetAvailable(bool available) { s_available = available; }
bool Achievement_Available() { return s_available; }

void AchievementCache_Reset() {
  s_lock.Init("comsachievementcache");
  // Puts the step back to idle as well and forgets that the file holds records, but leaves the
  // file itself alone.
  s_cache = Cache();
}

int32_t AchievementCache_Count() { return int32_t(s_cache.queue.size()); }
std::vector<AchievementCacheRecord> AchievementCache_Records() { return Snapshot(); }
int32_t AchievementCache_State() { return s_cache.state; }
void AchievementCache_SetState(int32_t state) { s_cache.state = state; }

bool AchievementCache_Add(int32_t kind, const char* name, uint32_t value) {
  if (int32_t(s_cache.queue.size()) >= kAchievementCacheLimit) return false;
  AchievementCacheRecord r;
  r.kind = kind;
  r.name = name ? name : "";
  r.value = value;
  s_cache.queue.push_back(std::move(r));
  // The result of the write is not passed on: the caller gets true once the record is in the
  // queue, even if the file could not be written.
  AchievementCache_Save();
  return true;
}

void AchievementCache_Save() {
  std::string file = AchievementCache_FileName();
  if (file.empty()) return;
  if (s_cache.queue.empty()) {
    if (s_cache.fileHoldsRecords) LoadSave_DeleteFile(file.c_str());
    // Cleared so that further saves of an empty queue do not delete again.
    s_cache.fileHoldsRecords = false;
    return;
  }
  std::string bytes = AchievementCache_Serialise(Snapshot());
  // A failed write keeps the queue in memory and the old file whole.
  std::string error;
  if (LoadSave_WriteFile(file.c_str(), bytes.data(), bytes.size(), &error))
    s_cache.fileHoldsRecords = true;
  else if (ReleaseConsole)
    ReleaseConsole->Output("achievement cache not saved: %s\n", error.c_str());
}

bool AchievementCache_Load() {
  std::string file = AchievementCache_FileName();
  // Records already queued are never mixed with those of the file.
  if (!s_cache.queue.empty() || file.empty()) return false;
  std::string path = LoadSave_SavePath(file.c_str());
  if (path.empty()) return false;
  // The size is checked before anything is read: the file is the player's, and any size will do.
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (uint64_t(st.st_size) > kAchievementCacheFileLimit) {
    if (ReleaseConsole)
      ReleaseConsole->Output("achievement cache %s is larger than %zu bytes; not read\n", file.c_str(),
                             kAchievementCacheFileLimit);
    return false;
  }
  std::string bytes;
  // The size is tested again because the file may have grown since stat looked at it.
  if (!LoadSave_ReadFile(path, &bytes) || bytes.size() > kAchievementCacheFileLimit) return false;
  std::vector<AchievementCacheRecord> records;
  bool whole = AchievementCache_Parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &records);
  if (!whole && ReleaseConsole)
    ReleaseConsole->Output(
        "achievement cache %s ends in a record cut short; the whole records before it are kept\n",
        file.c_str());
  for (const AchievementCacheRecord& r : records) {
    if (int32_t(s_cache.queue.size()) >= kAchievementCacheLimit) break;
    s_cache.queue.push_back(r);
  }
  // A file without a single whole record leaves this false, so a later save of an empty queue will
  // not delete that file.
  s_cache.fileHoldsRecords = !s_cache.queue.empty();
  // The queue is written back only when it differs from the file (a cut-short tail dropped, records
  // past the limit): one write, not one per record.
  if (!s_cache.queue.empty() && AchievementCache_Serialise(Snapshot()) != bytes) AchievementCache_Save();
  return false;
}

// Advances the send by at most one state per call. A success goes 0, 1, 2, 0; a failure goes 0, 1,
// 3, 4, 0.
void AchievementCache_Update() {
  // Nothing moves while the service is away or the queue is empty, and that includes the
  // countdown.
  if (!s_available || s_cache.queue.empty()) return;
  s_lock.Lock();
  switch (s_cache.state) {
    case 0: {
      auto head = s_cache.queue.begin();
      s_cache.current = head;
      s_cache.hasCurrent = true;
      // Set before the send, so an outcome the platform layer reports during the call is not
      // overwritten.
      s_cache.state = 1;
      if (head->kind == 1) {
        Platform_SendAchievement(head->kind, head->name.c_str(), int32_t(head->value));
      } else if (head->kind == 2 || head->kind == 3) {
        float f;
        // Copies the bits instead of converting the number: 0x3F800000 becomes 1.0, not
        // 1065353216.
        std::memcpy(&f, &head->value, 4);
        Platform_SendScore(head->kind, head->name.c_str(), f);
      } else {
        // A record of another kind has no send call and would block the head for good, so it is
        // dropped, followed by the same pause as after a failure.
        Delete(head);
        s_cache.countdown = 600;
        s_cache.state = 4;
      }
      break;
    }
    // Waits for the platform layer to set 2 or 3; there is no timeout here.
    case 1: break;
    case 2:
      if (s_cache.hasCurrent) Delete(s_cache.current);
      s_cache.state = 0;
      break;
    case 3:
      // 600 calls count down to 0, the next one returns to idle, and the one after that sends
      // again.
      s_cache.countdown = 600;
      s_cache.state = 4;
      if (s_cache.hasCurrent) {
        // Relinks the node without copying it: A, B, C becomes B, C, A, so one failing record does
        // not hold up the others. The save keeps the new order for the next start.
        s_cache.queue.splice(s_cache.queue.end(), s_cache.queue, s_cache.current);
        AchievementCache_Save();
      }
      s_cache.hasCurrent = false;
      break;
    case 4:
      if (s_cache.countdown > 0)
        s_cache.countdown--;
      else
        s_cache.state = 0;
      break;
    default: break;
  }
  s_lock.Unlock();
}

// ---- the front end -----------------------------------------------------------------------------

namespace svc {

SVC_BUILTIN(achievement_login) {}
SVC_BUILTIN(achievement_logout) {}
SVC_BUILTIN(achievement_available) { ValueMakeReal(result, s_available ? 1 : 0); }
SVC_BUILTIN(achievement_login_status) { ValueMakeReal(result, 0); }
SVC_BUILTIN(achievement_show_achievements) {}
SVC_BUILTIN(achievement_show_leaderboards) {}
SVC_BUILTIN(achievement_reset) {}
SVC_BUILTIN(achievement_load_friends) {}
SVC_BUILTIN(achievement_get_challenges) {}
SVC_BUILTIN(achievement_load_progress) { ValueMakeReal(result, 0); }

SVC_BUILTIN(achievement_show) {
  ArgInt32(args, 0);
  CArgString name = ArgString(args, 1);
}
SVC_BUILTIN(achievement_get_pic) { CArgString name = ArgString(args, 0); }
SVC_BUILTIN(achievement_get_info) {
  CArgString name = ArgString(args, 0);
  ValueMakeReal(result, 0);
}
SVC_BUILTIN(achievement_load_leaderboard) {
  CArgString name = ArgString(args, 0);
  ArgInt32(args, 1);
  ArgInt32(args, 2);
  ArgInt32(args, 3);
  ValueMakeReal(result, 0);
}
SVC_BUILTIN(achievement_send_challenge) {
  CArgString to = ArgString(args, 0), id = ArgString(args, 1);
  ArgInt32(args, 2);
  ArgInt32(args, 3);
  CArgString message = ArgString(args, 4);
  ValueMakeReal(result, 0);
}
SVC_BUILTIN(achievement_show_challenge_notifications) {
  ArgInt32(args, 0);
  ArgInt32(args, 1);
  ArgInt32(args, 2);
}
SVC_BUILTIN(achievement_event) {
  if (ErrorConsole) ErrorConsole->Output("Calling F_Tesk_AchievementEvent\n");
  CArgString name = ArgString(args, 0);
  ValueMakeReal(result, 0);
}
SVC_BUILTIN(achievement_map_achievement) { CArgString a = ArgString(args, 0), b = ArgString(args, 1); }
// The third argument is read only from a call of exactly three; any other count means 1.
SVC_BUILTIN(achievement_map_leaderboard) {
  CArgString a = ArgString(args, 0), b = ArgString(args, 1);
  if (argc == 3) ArgInt32(args, 2);
}

}  // namespace svc

// The post rule: the argument count, then the kinds compared whole, then the flag; only then is the
// value read and handed to the platform (which on this platform has no service to send it to).
static bool PostChecked(RValue* result, int32_t argc, RValue* args) {
  // Set before the checks, so a rejected call also answers 0.
  ValueMakeReal(result, 0);
  // Has to come before the kinds are looked at, since args[1] exists only if two arguments were
  // passed.
  if (argc != 2) {
    Error_Report("Illegal argument count", false);
    return false;
  }
  if (args[0].kind != VALUE_STRING || args[1].kind != VALUE_REAL) {
    Error_Report("Illegal argument type", false);
    return false;
  }
  // Tested last, so wrong calls are reported even while the service is unavailable.
  return s_available;
}

namespace svc {

// The result stays the 0 set by PostChecked, also when the post passes its checks.
SVC_BUILTIN(achievement_post) {
  if (!PostChecked(result, argc, args)) return;
  CArgString name = ArgString(args, 0);
  float progress = ArgFloat(args, 1);
  (void)name, (void)progress;
}
SVC_BUILTIN(achievement_increment) {
  if (!PostChecked(result, argc, args)) return;
  CArgString name = ArgString(args, 0);
  float amount = ArgFloat(args, 1);
  (void)name, (void)amount;
}
SVC_BUILTIN(achievement_post_score) {
  if (!PostChecked(result, argc, args)) return;
  CArgString name = ArgString(args, 0);
  int32_t score = ArgInt32(args, 1);
  (void)name, (void)score;
}

}  // namespace svc
