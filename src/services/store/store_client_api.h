// The interface between the runner and a store client library: the shared library that reaches the
// store's client program (statistics and achievements, leaderboards, overlay, cloud files, workshop
// items). The runner loads it at run time, by its file name, from the program's own folder only, and
// only when the game data carries an app id; a library that is missing, lacks an entry point or
// refuses to start leaves the store off.
//
// The library exports the C entry points below. Everything else is reached through the client object
// and the interface objects it hands out (abstract classes: the library implements them). All calls
// happen on the main thread; the library runs due callbacks and call results inside
// store_client_run_callbacks. Whatever the library answers is treated as untrusted by the runner:
// texts are length-checked, counts and indices bounded.
//
// Two implementations live in the project: the stand-in library (src/services/store/standin/), which
// reports that no client is running, and an in-process test double (tests/services/).
#pragma once
#include <cstdint>

namespace store {

// The library's file name in the program's folder.
inline constexpr const char* kLibraryFileName = "libkq_store_client.so";

// The answers' result codes that the runner reads: 1 success, 8 "some failed to validate" (stats).
inline constexpr int32_t kResultOk = 1;
inline constexpr int32_t kResultInvalidParam = 8;

// ---- callbacks and call results -------------------------------------------------------------------
//
// A callback object is registered for one callback id and runs for every answer of that id; a call
// result object is registered for one call handle (the 64-bit number a request returned) and runs
// once, for that request's answer. The library sets bit 0 of flags while an object is registered.

inline constexpr uint8_t kCallbackRegistered = 1;

class CallbackBase {
 public:
  // A call result's answer: the answer, whether it failed in transport (the answer is then zeroed)
  // and the call handle it answers.
  virtual void Run(void* result, bool ioFailure, uint64_t call) = 0;
  // A callback's answer.
  virtual void Run(void* result) = 0;
  // The size in bytes of the answer structure.
  virtual int32_t ResultSize() const = 0;

  uint8_t flags = 0;
  int32_t id = 0;

 protected:
  ~CallbackBase() = default;
};

// ---- answer structures (callback id, then fields) ------------------------------------------------

inline constexpr int32_t kMaxLeaderboardDetails = 64;

// Callbacks.
struct UserStatsReceived {
  static constexpr int32_t kId = 1101;
  uint64_t gameId;  // this app's: low 32 bits the app id, high 32 bits 0
  int32_t result;
};
struct UserStatsStored {
  static constexpr int32_t kId = 1102;
  uint64_t gameId;
  int32_t result;
};
struct UserAchievementStored {
  static constexpr int32_t kId = 1103;
  uint64_t gameId;
};
struct OverlayActivated {
  static constexpr int32_t kId = 331;
  uint8_t active;
};
struct ScreenshotRequested {
  static constexpr int32_t kId = 2302;
  uint8_t unused;
};
// A user's public data changed (the runner answers pending persona-name requests with it).
struct PersonaStateChange {
  static constexpr int32_t kId = 304;
  uint64_t userId;
  int32_t changeFlags;
};
struct ItemSubscribed {
  static constexpr int32_t kId = 1321;
  uint64_t publishedFileId;
  uint32_t appId;
};
struct ItemUnsubscribed {
  static constexpr int32_t kId = 1322;
  uint64_t publishedFileId;
  uint32_t appId;
};
struct ItemInstalled {
  static constexpr int32_t kId = 3405;
  uint32_t appId;
  uint64_t publishedFileId;
};

// Call results.
struct LeaderboardFindResult {
  static constexpr int32_t kId = 1104;
  uint64_t board;
  uint8_t found;
};
struct LeaderboardScoresDownloaded {
  static constexpr int32_t kId = 1105;
  uint64_t board;
  uint64_t entries;
  int32_t count;
};
struct LeaderboardScoreUploaded {
  static constexpr int32_t kId = 1106;
  uint8_t success;
  uint64_t board;
  int32_t score;
  uint8_t changed;
};
struct LeaderboardEntry {
  uint64_t user;
  int32_t globalRank;
  int32_t score;
  int32_t detailsCount;
  uint64_t ugcHandle;
};
struct FileShareResult {
  static constexpr int32_t kId = 1307;
  int32_t result;
};
struct PublishFileResult {
  static constexpr int32_t kId = 1309;
  int32_t result;
  uint64_t publishedFileId;
};
struct SubscribeItemResult {
  static constexpr int32_t kId = 1313;
  int32_t result;
  uint64_t publishedFileId;
};
struct UnsubscribeItemResult {
  static constexpr int32_t kId = 1315;
  int32_t result;
  uint64_t publishedFileId;
};
struct DownloadResult {
  static constexpr int32_t kId = 1317;
  int32_t result;
  uint64_t ugcHandle;
  uint32_t appId;
  int32_t sizeInBytes;
  char fileName[260];  // not always terminated: read at most its size
  uint64_t owner;
};
struct QueryCompleted {
  static constexpr int32_t kId = 3401;
  uint64_t query;
  int32_t result;
  uint32_t returned;
  uint32_t totalMatching;
  uint8_t cached;
};
// One workshop item. Texts are fixed arrays that may lack a terminator: read at most their size.
struct ItemDetails {
  uint64_t publishedFileId;
  int32_t result;
  int32_t fileType;
  uint32_t creatorAppId;
  uint32_t consumerAppId;
  char title[129];
  char description[8000];
  uint64_t owner;
  uint32_t timeCreated;
  uint32_t timeUpdated;
  uint32_t timeAddedToUserList;
  int32_t visibility;
  uint8_t banned;
  uint8_t acceptedForUse;
  uint8_t tagsTruncated;
  char tags[1025];
  uint64_t file;
  uint64_t previewFile;
  char fileName[260];
  int32_t fileSize;
  int32_t previewFileSize;
  char url[256];
  uint32_t votesUp;
  uint32_t votesDown;
  float score;
  uint32_t numChildren;
};
struct ItemDetailsResult {
  static constexpr int32_t kId = 3402;
  ItemDetails details;
  uint8_t cached;
};
struct CreateItemResult {
  static constexpr int32_t kId = 3403;
  int32_t result;
  uint64_t publishedFileId;
  uint8_t legalAgreementRequired;
};
struct SubmitItemUpdateResult {
  static constexpr int32_t kId = 3404;
  int32_t result;
  uint8_t legalAgreementRequired;
};

// ---- interfaces -----------------------------------------------------------------------------------

// Texts the library returns stay the library's; the runner copies them at once.

class User {
 public:
  virtual bool LoggedOn() = 0;
  virtual uint64_t UserId() = 0;

 protected:
  ~User() = default;
};

class Friends {
 public:
  virtual const char* GetPersonaName() = 0;
  virtual const char* GetFriendPersonaName(uint64_t user) = 0;
  // False when the data is known already; true when it is being fetched (a PersonaStateChange follows).
  virtual bool RequestUserInformation(uint64_t user, bool nameOnly) = 0;
  virtual void ActivateOverlay(const char* dialog) = 0;
  virtual void ActivateOverlayToWebPage(const char* url) = 0;
  virtual void ActivateOverlayToUser(const char* dialog, uint64_t user) = 0;
  virtual void ActivateOverlayToStore(uint32_t appId, int32_t flag) = 0;

 protected:
  ~Friends() = default;
};

class Utils {
 public:
  virtual uint32_t GetAppID() = 0;
  virtual bool IsOverlayEnabled() = 0;

 protected:
  ~Utils() = default;
};

class Apps {
 public:
  virtual const char* GetCurrentGameLanguage() = 0;
  virtual const char* GetAvailableGameLanguages() = 0;

 protected:
  ~Apps() = default;
};

class UserStats {
 public:
  virtual bool RequestCurrentStats() = 0;
  virtual bool GetStat(const char* name, int32_t* value) = 0;
  virtual bool GetStat(const char* name, float* value) = 0;
  virtual bool SetStat(const char* name, int32_t value) = 0;
  virtual bool SetStat(const char* name, float value) = 0;
  virtual bool UpdateAvgRateStat(const char* name, float count, double length) = 0;
  virtual bool GetAchievement(const char* name, bool* achieved) = 0;
  virtual bool SetAchievement(const char* name) = 0;
  virtual bool ClearAchievement(const char* name) = 0;
  virtual bool StoreStats() = 0;
  virtual bool ResetAllStats(bool withAchievements) = 0;
  // Requests: each returns a call handle (0: none was made).
  virtual uint64_t FindLeaderboard(const char* name) = 0;
  virtual uint64_t FindOrCreateLeaderboard(const char* name, int32_t sort, int32_t display) = 0;
  virtual const char* GetLeaderboardName(uint64_t board) = 0;
  // kind: 0 global, 1 around the user, 2 friends.
  virtual uint64_t DownloadLeaderboardEntries(uint64_t board, int32_t kind, int32_t start, int32_t end) = 0;
  virtual bool GetDownloadedLeaderboardEntry(uint64_t entries, int32_t index, LeaderboardEntry* entry,
                                             int32_t* details, int32_t maxDetails) = 0;
  // method: 1 keep the better score, 2 force the new one.
  virtual uint64_t UploadLeaderboardScore(uint64_t board, int32_t method, int32_t score,
                                          const int32_t* details, int32_t count) = 0;

 protected:
  ~UserStats() = default;
};

class RemoteStorage {
 public:
  virtual bool FileWrite(const char* name, const void* data, int32_t size) = 0;
  // The number of bytes read.
  virtual int32_t FileRead(const char* name, void* data, int32_t size) = 0;
  virtual bool FileForget(const char* name) = 0;
  virtual bool FileDelete(const char* name) = 0;
  virtual uint64_t FileShare(const char* name) = 0;
  virtual bool SetSyncPlatforms(const char* name, uint32_t platforms) = 0;
  virtual bool FileExists(const char* name) = 0;
  virtual bool FilePersisted(const char* name) = 0;
  virtual int32_t GetFileSize(const char* name) = 0;
  virtual bool GetQuota(int32_t* total, int32_t* available) = 0;
  virtual bool IsCloudEnabledForAccount() = 0;
  virtual bool IsCloudEnabledForApp() = 0;
  virtual uint64_t PublishWorkshopFile(const char* file, const char* preview, uint32_t consumerAppId,
                                       const char* title, const char* description, int32_t visibility,
                                       const void* tags, int32_t fileType) = 0;
  virtual uint64_t DownloadToLocation(uint64_t ugcHandle, const char* path, uint32_t priority) = 0;

 protected:
  ~RemoteStorage() = default;
};

class Screenshots {
 public:
  virtual void HookScreenshots(bool hook) = 0;
  // The screenshot's handle, 0 when refused.
  virtual uint32_t AddScreenshotToLibrary(const char* path, const char* thumbnail, int32_t width,
                                          int32_t height) = 0;

 protected:
  ~Screenshots() = default;
};

// A list of texts as the workshop's tag setter takes it.
struct TextList {
  const char** texts;
  int32_t count;
};

// Item state flags (GetItemState).
inline constexpr uint32_t kItemLegacy = 2, kItemInstalled = 4, kItemNeedsUpdate = 8, kItemDownloading = 16,
                          kItemDownloadPending = 32;

class Workshop {
 public:
  virtual uint64_t CreateItem(uint32_t consumerAppId, int32_t fileType) = 0;
  virtual uint64_t StartItemUpdate(uint32_t consumerAppId, uint64_t publishedFileId) = 0;
  virtual bool SetItemTitle(uint64_t update, const char* title) = 0;
  virtual bool SetItemDescription(uint64_t update, const char* description) = 0;
  virtual bool SetItemVisibility(uint64_t update, int32_t visibility) = 0;
  virtual bool SetItemTags(uint64_t update, const TextList* tags) = 0;
  virtual bool SetItemContent(uint64_t update, const char* folder) = 0;
  virtual bool SetItemPreview(uint64_t update, const char* file) = 0;
  virtual uint64_t SubmitItemUpdate(uint64_t update, const char* note) = 0;
  // The status (0 invalid, 1 preparing config, 2 preparing content, 3 uploading content, 4 uploading
  // the preview, 5 committing).
  virtual int32_t GetItemUpdateProgress(uint64_t update, uint64_t* processed, uint64_t* total) = 0;
  virtual uint64_t SubscribeItem(uint64_t publishedFileId) = 0;
  virtual uint64_t UnsubscribeItem(uint64_t publishedFileId) = 0;
  virtual uint32_t GetNumSubscribedItems() = 0;
  // Fills at most max ids; the number filled.
  virtual uint32_t GetSubscribedItems(uint64_t* ids, uint32_t max) = 0;
  virtual uint32_t GetItemState(uint64_t publishedFileId) = 0;
  virtual bool GetItemInstallInfo(uint64_t publishedFileId, uint64_t* sizeOnDisk, char* folder,
                                  uint32_t folderSize, uint32_t* timeStamp) = 0;
  virtual bool GetItemDownloadInfo(uint64_t publishedFileId, uint64_t* downloaded, uint64_t* total) = 0;
  // Queries: a query handle (0: none made).
  virtual uint64_t CreateQueryUserRequest(uint32_t accountId, int32_t listType, int32_t matchingType,
                                          int32_t sortOrder, uint32_t creatorAppId, uint32_t consumerAppId,
                                          uint32_t page) = 0;
  virtual uint64_t CreateQueryAllRequest(int32_t queryType, int32_t matchingType, uint32_t creatorAppId,
                                         uint32_t consumerAppId, uint32_t page) = 0;
  virtual uint64_t SendQueryRequest(uint64_t query) = 0;
  virtual bool GetQueryResult(uint64_t query, uint32_t index, ItemDetails* details) = 0;
  virtual bool ReleaseQueryRequest(uint64_t query) = 0;
  virtual bool AddRequiredTag(uint64_t query, const char* tag) = 0;
  virtual bool AddExcludedTag(uint64_t query, const char* tag) = 0;
  virtual bool SetReturnLongDescription(uint64_t query, bool value) = 0;
  virtual bool SetReturnTotalOnly(uint64_t query, bool value) = 0;
  virtual bool SetAllowCachedResponse(uint64_t query, uint32_t maxAgeSeconds) = 0;
  virtual bool SetCloudFileNameFilter(uint64_t query, const char* name) = 0;
  virtual bool SetMatchAnyTag(uint64_t query, bool value) = 0;
  virtual bool SetSearchText(uint64_t query, const char* text) = 0;
  virtual bool SetRankedByTrendDays(uint64_t query, uint32_t days) = 0;
  virtual uint64_t RequestItemDetails(uint64_t publishedFileId, uint32_t maxAgeSeconds) = 0;

 protected:
  ~Workshop() = default;
};

// The names the runner asks the client for, in the order it asks (the utilities with the pipe only).
// Only the interfaces declared above are called; the others must merely exist.
inline constexpr int32_t kInterfaceCount = 20;
inline constexpr const char* kInterfaceNames[kInterfaceCount] = {
    "kq.store.user.1",           "kq.store.friends.1",      "kq.store.utils.1",     "kq.store.matchmaking.1",
    "kq.store.server_list.1",    "kq.store.user_stats.1",   "kq.store.apps.1",      "kq.store.networking.1",
    "kq.store.remote_storage.1", "kq.store.screenshots.1",  "kq.store.http.1",      "kq.store.messages.1",
    "kq.store.controller.1",     "kq.store.workshop.1",     "kq.store.app_list.1",  "kq.store.music.1",
    "kq.store.music_remote.1",   "kq.store.html_surface.1", "kq.store.inventory.1", "kq.store.video.1",
};
inline constexpr int32_t kUtilsInterface = 2;

// A warning from the client: severity and text.
using WarningHook = void (*)(int32_t severity, const char* text);

class Client {
 public:
  // The interface of that name, or null.
  virtual void* GetInterface(int32_t user, int32_t pipe, const char* name) = 0;
  virtual void* GetUtilsInterface(int32_t pipe, const char* name) = 0;
  virtual void SetWarningMessageHook(WarningHook hook) = 0;

 protected:
  ~Client() = default;
};

}  // namespace store

// ---- entry points, resolved by name in this order --------------------------------------------------

extern "C" {
// The unchecked start-up: resolved, never called (the runner uses the checked one).
using StoreClientStartFn = bool (*)();
// True when the client is running and the store can be used.
using StoreClientStartCheckedFn = bool (*)();
using StoreClientObjectFn = store::Client* (*)();
// Runs every due callback and call result, on the caller's thread.
using StoreClientRunCallbacksFn = void (*)();
using StoreClientStopFn = void (*)();
using StoreClientUserHandleFn = int32_t (*)();
using StoreClientPipeHandleFn = int32_t (*)();
using StoreClientRegisterCallbackFn = void (*)(store::CallbackBase* callback, int32_t id);
using StoreClientUnregisterCallbackFn = void (*)(store::CallbackBase* callback);
using StoreClientRegisterCallResultFn = void (*)(store::CallbackBase* callback, uint64_t call);
using StoreClientUnregisterCallResultFn = void (*)(store::CallbackBase* callback, uint64_t call);
}

namespace store {
inline constexpr int32_t kEntryPointCount = 11;
inline constexpr const char* kEntryPointNames[kEntryPointCount] = {
    "store_client_start",
    "store_client_start_checked",
    "store_client_object",
    "store_client_run_callbacks",
    "store_client_stop",
    "store_client_user_handle",
    "store_client_pipe_handle",
    "store_client_register_callback",
    "store_client_unregister_callback",
    "store_client_register_call_result",
    "store_client_unregister_call_result",
};
}  // namespace store
