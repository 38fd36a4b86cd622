/*
 * Serves the store glue's tests by answering store calls out of one shared State in place of a
 * real client library. Control comes in through the loader table: Symbol hands out entry points by
 * name, Client gives the client object, and its Lookup leads to the interface objects. Their
 * methods read or change State, log many of the calls, and pass asynchronous results to Request,
 * which queues them as raw bytes. RunCallbacks later hands those bytes to the object registered
 * for the call, so a registration has to be in place before that run. Install replaces the whole
 * State, which ends every reference taken from S() earlier.
 */
#include "tests/services/store_double.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>

namespace storedouble {

namespace {

// Held by pointer so that Install can swap in a new object with the header's defaults. It is
// filled here too, so S() also works before the first Install.
State* g_state = new State;

// The attribute makes the compiler check arguments against the format. It sits on a separate
// declaration because GCC does not accept it after the declarator of a definition.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  // A line longer than 1023 characters is cut and still terminated, so a long path or description
  // may reach the log shortened.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

void Log(const std::string& line) { S().log.push_back(line); }

// A request: a fresh call handle (or 0 when asked to give none) with its answer queued.
template <class P>
uint64_t Request(const P& answer, bool ioFailure = false) {
  State& s = S();
  // A request refused this way queues nothing, and it uses up neither a call number nor one of the
  // pending ioFailures.
  if (s.zeroHandles > 0) {
    s.zeroHandles--;
    return 0;
  }
  Answer a;
  // With the default start the first request gets 1000, the next 1001, so two calls of one test do
  // not share a handle.
  a.call = s.nextCall++;
  a.bytes.resize(sizeof(P));
  // The answer is kept as plain bytes because the queue mixes result types. P therefore has to be
  // trivially copyable, and the caller's temporary may end right after this call.
  std::memcpy(a.bytes.data(), &answer, sizeof(P));
  a.ioFailure = ioFailure;
  // Counts down once per queued request, even one already asked to fail by argument. The answer's
  // bytes are queued as usual; only the flag tells the receiver about the failure.
  if (s.ioFailures > 0) {
    s.ioFailures--;
    a.ioFailure = true;
  }
  // Fixed when the request is made: clearing holdAnswers later does not free answers already
  // queued, ReleaseAnswers does.
  a.held = s.holdAnswers;
  s.answers.push_back(std::move(a));
  // Read from the queue's element, since a has been moved from.
  return s.answers.back().call;
}

template <size_t N>
void Put(char (&field)[N], const std::string& text) {
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), std::min(N - 1, text.size()));
}

// The pointer leads into the boards vector, so it holds only until AddBoard next grows that
// vector.
Board* BoardByHandle(uint64_t handle) {
  for (Board& b : S().boards)
    if (b.handle == handle) return &b;
  return nullptr;
}

// The first match wins; AddBoard does not refuse a name that is already there.
Board* BoardByName(const std::string& name) {
  for (Board& b : S().boards)
    if (b.name == name) return &b;
  return nullptr;
}

class UserImpl final : public store::User {
 public:
  bool LoggedOn() override { return S().loggedOn; }
  uint64_t UserId() override { return S().userId; }
};

class FriendsImpl final : public store::Friends {
 public:
  // Points into the State's own string, so it is good until the test changes persona or installs a
  // fresh state.
  const char* GetPersonaName() override { return S().persona.c_str(); }
  const char* GetFriendPersonaName(uint64_t user) override {
    auto it = S().names.find(user);
    return it == S().names.end() ? "[unknown]" : it->second.c_str();
  }
  // True means the user's data must be fetched first. No callback is queued for it, so a test that
  // wants the arrival has to Post it.
  bool RequestUserInformation(uint64_t user, bool nameOnly) override {
    Log(Format("RequestUserInformation %llu %d", (unsigned long long)user, nameOnly ? 1 : 0));
    return S().fetching.count(user) != 0;
  }
  void ActivateOverlay(const char* dialog) override { Log(Format("ActivateOverlay %s", dialog)); }
  void ActivateOverlayToWebPage(const char* url) override { Log(Format("ActivateOverlayToWebPage %s", url)); }
  void ActivateOverlayToUser(const char* dialog, uint64_t user) override {
    Log(Format("ActivateOverlayToUser %s %llu", dialog, (unsigned long long)user));
  }
  void ActivateOverlayToStore(uint32_t app, int32_t flag) override {
    Log(Format("ActivateOverlayToStore %u %d", app, flag));
  }
};

class UtilsImpl final : public store::Utils {
 public:
  uint32_t GetAppID() override { return S().appId; }
  bool IsOverlayEnabled() override { return S().overlayEnabled; }
};

class AppsImpl final : public store::Apps {
 public:
  const char* GetCurrentGameLanguage() override { return S().language.c_str(); }
  const char* GetAvailableGameLanguages() override { return S().languages.c_str(); }
};

class UserStatsImpl final : public store::UserStats {
 public:
  bool RequestCurrentStats() override {
    Log("RequestCurrentStats");
    return true;
  }
  // An unknown name returns false and leaves *value as it was. Integer and float statistics live
  // in separate maps, so the type of the pointer decides which one is searched.
  bool GetStat(const char* name, int32_t* value) override {
    auto it = S().intStats.find(name);
    if (it == S().intStats.end()) return false;
    *value = it->second;
    return true;
  }
  bool GetStat(const char* name, float* value) override {
    auto it = S().floatStats.find(name);
    if (it == S().floatStats.end()) return false;
    *value = it->second;
    return true;
  }
  // Logged before the refusal check, so a refused attempt can still be seen. An unknown name is
  // created here, unlike in SetAchievement.
  bool SetStat(const char* name, int32_t value) override {
    Log(Format("SetStat %s %d", name, value));
    if (S().refuseChanges) return false;
    S().intStats[name] = value;
    return true;
  }
  bool SetStat(const char* name, float value) override {
    // Nine significant digits are enough to tell any two floats apart: 0.1f is logged as
    // 0.100000001.
    Log(Format("SetStat %s %.9g", name, double(value)));
    if (S().refuseChanges) return false;
    S().floatStats[name] = value;
    return true;
  }
  // Only the log shows the count and length; no average is worked out and floatStats stays the
  // same.
  bool UpdateAvgRateStat(const char* name, float count, double length) override {
    Log(Format("UpdateAvgRateStat %s %g %g", name, double(count), length));
    return !S().refuseChanges;
  }
  bool GetAchievement(const char* name, bool* achieved) override {
    auto it = S().achievements.find(name);
    if (it == S().achievements.end()) return false;
    *achieved = it->second;
    return true;
  }
  bool SetAchievement(const char* name) override {
    Log(Format("SetAchievement %s", name));
    // The name has to be known beforehand, as the assignment through [] below would otherwise add
    // it.
    if (S().refuseChanges || !S().achievements.count(name)) return false;
    S().achievements[name] = true;
    return true;
  }
  bool ClearAchievement(const char* name) override {
    Log(Format("ClearAchievement %s", name));
    if (S().refuseChanges || !S().achievements.count(name)) return false;
    S().achievements[name] = false;
    return true;
  }
  bool StoreStats() override {
    Log("StoreStats");
    // With storeRefusals at 2, two calls return false and the third returns true. No callback is
    // posted in either case.
    if (S().storeRefusals > 0) {
      S().storeRefusals--;
      return false;
    }
    return true;
  }
  // The statistics and achievements keep their values; a test checks the log line for the request.
  bool ResetAllStats(bool withAchievements) override {
    Log(Format("ResetAllStats %d", withAchievements ? 1 : 0));
    return true;
  }
  uint64_t FindLeaderboard(const char* name) override {
    Log(Format("FindLeaderboard %s", name));
    Board* b = BoardByName(name);
    // A missing board is still a delivered answer, with handle 0 and the found field 0. That
    // differs from a request that gets no call handle.
    return Request(store::LeaderboardFindResult{b ? b->handle : 0, uint8_t(b ? 1 : 0)});
  }
  uint64_t FindOrCreateLeaderboard(const char* name, int32_t sort, int32_t display) override {
    Log(Format("FindOrCreateLeaderboard %s %d %d", name, sort, display));
    Board* b = BoardByName(name);
    // Sort and display go to the log only; the new board does not store them.
    if (!b) b = &AddBoard(name);
    return Request(store::LeaderboardFindResult{b->handle, 1});
  }
  const char* GetLeaderboardName(uint64_t board) override {
    Board* b = BoardByHandle(board);
    return b ? b->name.c_str() : "";
  }
  uint64_t DownloadLeaderboardEntries(uint64_t board, int32_t kind, int32_t start, int32_t end) override {
    Log(Format("DownloadLeaderboardEntries %s %d %d %d", GetLeaderboardName(board), kind, start, end));
    Board* b = BoardByHandle(board);
    // The board's handle is passed as the entries handle too, which is how
    // GetDownloadedLeaderboardEntry finds the board again. The count covers the board's whole list
    // whatever range was asked for, and is 0 for an unknown handle.
    return Request(store::LeaderboardScoresDownloaded{board, board, b ? int32_t(b->entries.size()) : 0});
  }
  bool GetDownloadedLeaderboardEntry(uint64_t entries, int32_t index, store::LeaderboardEntry* entry,
                                     int32_t* details, int32_t maxDetails) override {
    Board* b = BoardByHandle(entries);
    // The sign is tested before the cast to size_t, which would turn -1 into a huge index.
    if (!b || index < 0 || size_t(index) >= b->entries.size()) return false;
    *entry = b->entries[size_t(index)];
    // Uses the same index as entries without a check of its own, so a test must give details one
    // element, possibly empty, for each entry.
    const std::vector<int32_t>& d = b->details[size_t(index)];
    // Copies what fits: three details with maxDetails 2 write two values, and maxDetails 0 leaves
    // the array untouched.
    for (size_t i = 0; i < d.size() && int32_t(i) < maxDetails; i++) details[i] = d[i];
    return true;
  }
  uint64_t UploadLeaderboardScore(uint64_t board, int32_t method, int32_t score, const int32_t* details,
                                  int32_t count) override {
    std::string line = Format("UploadLeaderboardScore %s %d %d", GetLeaderboardName(board), method, score);
    // Each detail is shown as eight hex digits, so -1 appears as ffffffff. With count 0 the
    // pointer is not read.
    for (int32_t i = 0; i < count; i++) line += Format(" %08x", uint32_t(details[i]));
    Log(line);
    // Zeroed first, so the refused path below reports success 0 and changed 0 without setting
    // them.
    store::LeaderboardScoreUploaded answer{};
    answer.board = board;
    answer.score = score;
    // A refused upload still gets a call handle and an answer, but returns before the kept score
    // is looked at.
    if (S().refusedUploads > 0) {
      S().refusedUploads--;
      return Request(answer);
    }
    answer.success = 1;
    Board* b = BoardByHandle(board);
    // A forced post (method 2) always replaces the kept score.
    answer.changed = !b || method == 2 || !b->hasBest || score > b->best;
    // An unknown board is answered as changed with nothing to keep. With a best of 50, a plain 50
    // leaves it, a plain 60 replaces it, and 40 with method 2 replaces it as well.
    if (b && answer.changed) {
      b->hasBest = true;
      b->best = score;
    }
    return Request(answer);
  }
};

class RemoteStorageImpl final : public store::RemoteStorage {
 public:
  bool FileWrite(const char* name, const void* data, int32_t size) override {
    Log(Format("FileWrite %s %d", name, size));
    // Takes exactly size bytes, zero bytes included, and replaces earlier contents. A negative
    // size would become a huge length in the cast.
    S().files[name] = std::string(static_cast<const char*>(data), size_t(size));
    return true;
  }
  // A missing file and an empty one both give 0; FileExists tells them apart.
  int32_t FileRead(const char* name, void* data, int32_t size) override {
    auto it = S().files.find(name);
    if (it == S().files.end()) return 0;
    // A buffer of 4 for a file of 10 bytes gets the first 4, and the return value says how many
    // were written.
    int32_t n = std::min<int32_t>(size, int32_t(it->second.size()));
    std::memcpy(data, it->second.data(), size_t(n));
    return n;
  }
  // The file stays in the map, so it can still be read and found afterwards.
  bool FileForget(const char* name) override {
    Log(Format("FileForget %s", name));
    return true;
  }
  // Writes no log line; the result tells whether there was a file to remove.
  bool FileDelete(const char* name) override { return S().files.erase(name) != 0; }
  uint64_t FileShare(const char* name) override {
    Log(Format("FileShare %s", name));
    // The outcome depends on failShares alone, not on whether the file exists. A failure travels
    // in the result field of a delivered answer.
    return Request(store::FileShareResult{S().failShares ? 2 : store::kResultOk});
  }
  bool SetSyncPlatforms(const char* name, uint32_t platforms) override {
    Log(Format("SetSyncPlatforms %s %08x", name, platforms));
    return true;
  }
  bool FileExists(const char* name) override { return S().files.count(name) != 0; }
  bool FilePersisted(const char* name) override { return S().files.count(name) != 0; }
  int32_t GetFileSize(const char* name) override {
    auto it = S().files.find(name);
    return it == S().files.end() ? 0 : int32_t(it->second.size());
  }
  bool GetQuota(int32_t* total, int32_t* available) override {
    *total = 1000000;
    *available = 999000;
    return true;
  }
  bool IsCloudEnabledForAccount() override { return true; }
  bool IsCloudEnabledForApp() override { return true; }
  uint64_t PublishWorkshopFile(const char* file, const char* preview, uint32_t app, const char* title,
                               const char* description, int32_t visibility, const void* tags,
                               int32_t type) override {
    // The tag list is not read; the log only tells whether a pointer was given.
    Log(Format("PublishWorkshopFile %s [%s] %u %s %s %d %s %d", file, preview, app, title, description,
               visibility, tags ? "tags" : "null", type));
    return Request(store::PublishFileResult{store::kResultOk, 77});
  }
  uint64_t DownloadToLocation(uint64_t ugc, const char* path, uint32_t priority) override {
    Log(Format("DownloadToLocation %llu %s %u", (unsigned long long)ugc, path, priority));
    store::DownloadResult answer{};
    answer.result = store::kResultOk;
    answer.ugcHandle = ugc;
    answer.appId = S().appId;
    // The name fills the field to its last byte, so a receiver has to bound its copy by the
    // field's size rather than look for a zero.
    std::memset(answer.fileName, 'n', sizeof answer.fileName);  // no terminator
    return Request(answer);
  }
};

class ScreenshotsImpl final : public store::Screenshots {
 public:
  void HookScreenshots(bool hook) override { Log(Format("HookScreenshots %d", hook ? 1 : 0)); }
  uint32_t AddScreenshotToLibrary(const char* path, const char* thumbnail, int32_t width,
                                  int32_t height) override {
    // A null pointer must not reach %s, so a missing thumbnail is written as a word.
    Log(Format("AddScreenshotToLibrary %s %s %d %d", path, thumbnail ? thumbnail : "null", width, height));
    // Lies above the signed 32-bit range: held as int32_t it would read -16, so a test can see
    // whether the handle stayed unsigned.
    return 0xFFFFFFF0u;
  }
};

class WorkshopImpl final : public store::Workshop {
 public:
  uint64_t CreateItem(uint32_t app, int32_t type) override {
    Log(Format("CreateItem %u %d", app, type));
    return Request(store::CreateItemResult{store::kResultOk, 4242, 1});
  }
  uint64_t StartItemUpdate(uint32_t app, uint64_t item) override {
    Log(Format("StartItemUpdate %u %llu", app, (unsigned long long)item));
    // Needs more bits than a double holds exactly: the final 1 would be rounded away, so a handle
    // passed through a double comes back different. The setters below ignore the handle they get.
    return 0x7000000000000001ull;
  }
  bool SetItemTitle(uint64_t, const char* title) override {
    Log(Format("SetItemTitle %s", title));
    return true;
  }
  bool SetItemDescription(uint64_t, const char* text) override {
    Log(Format("SetItemDescription %s", text));
    return true;
  }
  bool SetItemVisibility(uint64_t, int32_t visibility) override {
    Log(Format("SetItemVisibility %d", visibility));
    return true;
  }
  bool SetItemTags(uint64_t, const store::TextList* tags) override {
    std::string line = "SetItemTags";
    // Exactly count texts are read; a count of 0 leaves the bare call name in the log.
    for (int32_t i = 0; i < tags->count; i++) line += std::string(" ") + tags->texts[i];
    Log(line);
    return true;
  }
  bool SetItemContent(uint64_t, const char* folder) override {
    Log(Format("SetItemContent %s", folder));
    return true;
  }
  bool SetItemPreview(uint64_t, const char* file) override {
    Log(Format("SetItemPreview %s", file));
    return true;
  }
  uint64_t SubmitItemUpdate(uint64_t, const char* note) override {
    Log(Format("SubmitItemUpdate %s", note));
    // Succeeds whichever setters were called before it.
    return Request(store::SubmitItemUpdateResult{store::kResultOk, 0});
  }
  // The amounts are fixed at 5 of 10; only the returned status follows the test's setting.
  int32_t GetItemUpdateProgress(uint64_t, uint64_t* processed, uint64_t* total) override {
    *processed = 5;
    *total = 10;
    return S().updateStatus;
  }
  // The subscribed list does not change here or in UnsubscribeItem. A test that expects a new list
  // sets it itself.
  uint64_t SubscribeItem(uint64_t item) override {
    Log(Format("SubscribeItem %llu", (unsigned long long)item));
    return Request(store::SubscribeItemResult{store::kResultOk, item});
  }
  uint64_t UnsubscribeItem(uint64_t item) override {
    Log(Format("UnsubscribeItem %llu", (unsigned long long)item));
    return Request(store::UnsubscribeItemResult{store::kResultOk, item});
  }
  uint32_t GetNumSubscribedItems() override { return uint32_t(S().subscribed.size()); }
  uint32_t GetSubscribedItems(uint64_t* ids, uint32_t max) override {
    // Writes no more ids than the caller has room for, and returns the number written rather than
    // the number subscribed.
    uint32_t n = std::min<uint32_t>(max, uint32_t(S().subscribed.size()));
    for (uint32_t i = 0; i < n; i++) ids[i] = S().subscribed[i];
    return n;
  }
  uint32_t GetItemState(uint64_t item) override {
    auto it = S().items.find(item);
    return it == S().items.end() ? 0 : it->second.state;
  }
  bool GetItemInstallInfo(uint64_t item, uint64_t* size, char* folder, uint32_t capacity,
                          uint32_t* stamp) override {
    auto it = S().items.find(item);
    // An item that is known but not installed fails as well, and then none of the outputs is
    // written.
    if (it == S().items.end() || !it->second.installed) return false;
    *size = it->second.size;
    // A folder name longer than the buffer is cut and terminated within capacity.
    std::snprintf(folder, capacity, "%s", it->second.folder.c_str());
    *stamp = 1;
    return true;
  }
  bool GetItemDownloadInfo(uint64_t item, uint64_t* downloaded, uint64_t* total) override {
    // Being known is enough here, installed or not; the amounts are a fixed 3 of 9.
    if (!S().items.count(item)) return false;
    *downloaded = 3;
    *total = 9;
    return true;
  }
  uint64_t CreateQueryUserRequest(uint32_t account, int32_t list, int32_t matching, int32_t sort,
                                  uint32_t creator, uint32_t consumer, uint32_t page) override {
    Log(Format("CreateQueryUserRequest %u %d %d %d %u %u %u", account, list, matching, sort, creator,
               consumer, page));
    // A constant, different from the one for all-item queries below, so a logged handle shows
    // which kind was sent: this one is logged as 9000 in hex.
    return 0x9000;
  }
  uint64_t CreateQueryAllRequest(int32_t type, int32_t matching, uint32_t creator, uint32_t consumer,
                                 uint32_t page) override {
    Log(Format("CreateQueryAllRequest %d %d %u %u %u", type, matching, creator, consumer, page));
    return 0x9001;
  }
  uint64_t SendQueryRequest(uint64_t query) override {
    Log(Format("SendQueryRequest %llx", (unsigned long long)query));
    store::QueryCompleted answer{};
    answer.query = query;
    answer.result = store::kResultOk;
    answer.returned = uint32_t(S().queryResults.size());
    // Kept apart from the returned count so that the two cannot be confused: 2 results give a
    // total of 12.
    answer.totalMatching = answer.returned + 10;
    return Request(answer);
  }
  bool GetQueryResult(uint64_t, uint32_t index, store::ItemDetails* details) override {
    // Fails past the end of the list or for an index the test marked. The rest of the results stay
    // readable, so one bad record can sit among good ones.
    if (index >= S().queryResults.size() || S().failingResults.count(index)) return false;
    *details = S().queryResults[index];
    return true;
  }
  bool ReleaseQueryRequest(uint64_t query) override {
    Log(Format("ReleaseQueryRequest %llx", (unsigned long long)query));
    return true;
  }
  bool AddRequiredTag(uint64_t, const char* tag) override {
    Log(Format("AddRequiredTag %s", tag));
    return true;
  }
  bool AddExcludedTag(uint64_t, const char* tag) override {
    Log(Format("AddExcludedTag %s", tag));
    // The other query setters here return true; this false lets a test see whether the caller
    // passes the result on.
    return false;
  }
  bool SetReturnLongDescription(uint64_t, bool value) override {
    Log(Format("SetReturnLongDescription %d", value ? 1 : 0));
    return true;
  }
  bool SetReturnTotalOnly(uint64_t, bool value) override {
    Log(Format("SetReturnTotalOnly %d", value ? 1 : 0));
    return true;
  }
  bool SetAllowCachedResponse(uint64_t, uint32_t age) override {
    Log(Format("SetAllowCachedResponse %u", age));
    return true;
  }
  bool SetCloudFileNameFilter(uint64_t, const char* name) override {
    Log(Format("SetCloudFileNameFilter %s", name));
    return true;
  }
  bool SetMatchAnyTag(uint64_t, bool value) override {
    Log(Format("SetMatchAnyTag %d", value ? 1 : 0));
    return true;
  }
  bool SetSearchText(uint64_t, const char* text) override {
    Log(Format("SetSearchText %s", text));
    return true;
  }
  bool SetRankedByTrendDays(uint64_t, uint32_t days) override {
    Log(Format("SetRankedByTrendDays %u", days));
    return true;
  }
  uint64_t RequestItemDetails(uint64_t item, uint32_t age) override {
    Log(Format("RequestItemDetails %llu %u", (unsigned long long)item, age));
    store::ItemDetailsResult answer{};
    // Starts from the first query result, or a zeroed record if there is none, then puts in the
    // requested id. The other fields therefore belong to that first result whatever item was asked
    // for.
    answer.details = S().queryResults.empty() ? store::ItemDetails{} : S().queryResults[0];
    answer.details.publishedFileId = item;
    answer.cached = 1;
    return Request(answer);
  }
};

// These objects hold no data of their own; what they answer comes from S(). Pointers to them
// therefore stay valid across Install and see the new state at once.
UserImpl g_user;
FriendsImpl g_friends;
UtilsImpl g_utils;
AppsImpl g_apps;
UserStatsImpl g_userStats;
RemoteStorageImpl g_remoteStorage;
ScreenshotsImpl g_screenshots;
WorkshopImpl g_workshop;
// One distinct non-null address for each interface that has no class here. They may be compared or
// tested for null but not called through.
char g_unused[store::kInterfaceCount];

class ClientImpl final : public store::Client {
 public:
  void* GetInterface(int32_t user, int32_t pipe, const char* name) override {
    Log(Format("GetInterface %d %d %s", user, pipe, name));
    return Lookup(name);
  }
  void* GetUtilsInterface(int32_t pipe, const char* name) override {
    Log(Format("GetUtilsInterface %d %s", pipe, name));
    return Lookup(name);
  }
  // Kept so that a test can call the hook itself.
  void SetWarningMessageHook(store::WarningHook hook) override { S().warningHook = hook; }

 private:
  static void* Lookup(const char* name) {
    for (int32_t i = 0; i < store::kInterfaceCount; i++) {
      if (std::strcmp(name, store::kInterfaceNames[i]) != 0) continue;
      // Compared by index after the name matched, so one chosen interface is missing while the
      // others resolve. The default of -1 matches none.
      if (i == S().nullInterface) return nullptr;
      switch (i) {
        // Cast to the interface type before it turns into void*, because the receiver casts back
        // to that type and must get the same address.
        case 0: return static_cast<store::User*>(&g_user);
        case 1: return static_cast<store::Friends*>(&g_friends);
        case 2: return static_cast<store::Utils*>(&g_utils);
        case 5: return static_cast<store::UserStats*>(&g_userStats);
        case 6: return static_cast<store::Apps*>(&g_apps);
        case 8: return static_cast<store::RemoteStorage*>(&g_remoteStorage);
        case 9: return static_cast<store::Screenshots*>(&g_screenshots);
        case 13: return static_cast<store::Workshop*>(&g_workshop);
        default: return &g_unused[i];
      }
    }
    return nullptr;
  }
};
ClientImpl g_client;

// ---- entry points -----------------------------------------------------------------------------------

bool Start() {
  // Both start functions share startOk; the logged symbol name is what tells a test which one was
  // used.
  Log("store_client_start");
  return S().startOk;
}
bool StartChecked() {
  Log("store_client_start_checked");
  return S().startOk;
}
store::Client* Client() { return &g_client; }

void RunCallbacks() {
  State& s = S();
  // Plain callbacks first, to every object registered for the id.
  auto posted = std::move(s.posted);
  // A moved-from deque has no promised contents, so it is emptied explicitly. What a handler posts
  // during this run lands here and waits for the next one.
  s.posted.clear();
  for (auto& [id, bytes] : posted) {
    // Gathered before any call because Run may register or unregister objects, which could break
    // an iterator held across it. An object registered meanwhile does not get the current message.
    std::vector<store::CallbackBase*> targets;
    for (auto [it, end] = s.callbacks.equal_range(id); it != end; ++it) targets.push_back(it->second);
    for (store::CallbackBase* cb : targets) {
      // An earlier target may have unregistered it.
      bool still = false;
      // Compares addresses without following them, so a target destroyed after unregistering is
      // not touched.
      for (auto [it, end] = s.callbacks.equal_range(id); it != end; ++it) still = still || it->second == cb;
      if (still) cb->Run(bytes.data());
    }
  }
  // Then the answers ready now (one that a handler makes waits for the next run).
  std::deque<Answer> ready, kept;
  // Splits the queue in order. Answers requested by handlers are then appended behind the kept
  // ones.
  for (Answer& a : s.answers) (a.held ? kept : ready).push_back(std::move(a));
  s.answers = std::move(kept);
  for (Answer& a : ready) {
    // Looked up when its turn comes, so an earlier handler can still cancel a later call. An
    // answer with no registration is dropped, not kept.
    auto it = s.callResults.find(a.call);
    if (it == s.callResults.end()) continue;  // nobody waits for it
    store::CallbackBase* cb = it->second;
    // The registration and its flag go before Run, so a handler may register the same object for a
    // further call without that being undone afterwards.
    s.callResults.erase(it);
    cb->flags &= uint8_t(~store::kCallbackRegistered);
    cb->Run(a.bytes.data(), a.ioFailure, a.call);
  }
}

void Stop() {
  Log("store_client_stop");
  S().stops++;
}
// Differs from the pipe handle below, so swapped arguments show up in the GetInterface log line.
int32_t UserHandle() { return 7; }
int32_t PipeHandle() { return 9; }
// One object may be registered for several ids; its id field then holds the latest.
void RegisterCallback(store::CallbackBase* cb, int32_t id) {
  cb->flags |= store::kCallbackRegistered;
  cb->id = id;
  S().callbacks.emplace(id, cb);
}
void UnregisterCallback(store::CallbackBase* cb) {
  // The map is keyed by id, so finding an object takes a full scan, which removes each of its
  // registrations. Erase returns the next position, hence no increment in that branch.
  for (auto it = S().callbacks.begin(); it != S().callbacks.end();) {
    if (it->second == cb)
      it = S().callbacks.erase(it);
    else
      ++it;
  }
  cb->flags &= uint8_t(~store::kCallbackRegistered);
}
void RegisterCallResult(store::CallbackBase* cb, uint64_t call) {
  cb->flags |= store::kCallbackRegistered;
  // A call has one receiver: registering again for the same handle replaces the earlier object.
  S().callResults[call] = cb;
}
void UnregisterCallResult(store::CallbackBase* cb, uint64_t call) {
  auto it = S().callResults.find(call);
  // Removes the entry only if it still belongs to this object, so a late unregister cannot drop
  // another's registration. The flag is cleared either way.
  if (it != S().callResults.end() && it->second == cb) S().callResults.erase(it);
  cb->flags &= uint8_t(~store::kCallbackRegistered);
}

int g_library;  // the "library" handle

// Counts failed attempts too. The error is written only when the library is missing.
void* Open(const std::string& path, int* error) {
  S().opens++;
  Log("open " + path);
  if (S().libraryMissing) {
    *error = ENOENT;
    return nullptr;
  }
  return &g_library;
}

void* Symbol(void*, const char* name) {
  // Checked on each look-up, outside the static table, so a test can change which entries are left
  // out between starts.
  if (S().missingEntries.count(name)) return nullptr;
  // The signatures are lost in the cast to void*. A changed function above has to be matched in
  // the caller's pointer type, as the compiler cannot notice a difference.
  static const std::map<std::string, void*> kEntries = {
      {"store_client_start", reinterpret_cast<void*>(Start)},
      {"store_client_start_checked", reinterpret_cast<void*>(StartChecked)},
      {"store_client_object", reinterpret_cast<void*>(Client)},
      {"store_client_run_callbacks", reinterpret_cast<void*>(RunCallbacks)},
      {"store_client_stop", reinterpret_cast<void*>(Stop)},
      {"store_client_user_handle", reinterpret_cast<void*>(UserHandle)},
      {"store_client_pipe_handle", reinterpret_cast<void*>(PipeHandle)},
      {"store_client_register_callback", reinterpret_cast<void*>(RegisterCallback)},
      {"store_client_unregister_callback", reinterpret_cast<void*>(UnregisterCallback)},
      {"store_client_register_call_result", reinterpret_cast<void*>(RegisterCallResult)},
      {"store_client_unregister_call_result", reinterpret_cast<void*>(UnregisterCallResult)},
  };
  auto it = kEntries.find(name);
  return it == kEntries.end() ? nullptr : it->second;
}

void Close(void*) {
  S().closes++;
  Log("close");
}

const StoreClientLoader kLoader = {Open, Symbol, Close};

}  // namespace

State& S() { return *g_state; }

void Install() {
  // Registrations, queued answers and the log go with the old state. Call this between runs, not
  // from a handler, since RunCallbacks holds a reference to it.
  delete g_state;
  g_state = new State;
  Steam_SetLoader(&kLoader);
}

void Rearm() { Steam_SetLoader(&kLoader); }

void Uninstall() { Steam_SetLoader(nullptr); }

void ReleaseAnswers() {
  // Leaves holdAnswers as it is, so requests made afterwards are still held while it is set.
  for (Answer& a : S().answers) a.held = false;
}

// Matches text, not whole call names: "ActivateOverlay" also finds ActivateOverlayToUser, while a
// trailing space narrows it. An empty prefix returns the whole log.
std::vector<std::string> Calls(const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& line : S().log)
    if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
  return out;
}

Board& AddBoard(const std::string& name) {
  Board b;
  b.name = name;
  // Handles count up from 0x5000 by default, so the second board gets 0x5001.
  b.handle = S().nextBoard++;
  S().boards.push_back(b);
  // The reference is into the vector and may dangle after the next AddBoard; fill in one board
  // before adding another.
  return S().boards.back();
}

}  // namespace storedouble
