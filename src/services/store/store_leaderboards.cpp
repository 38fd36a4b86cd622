// Leaderboards: boards found lazily by name, score posts with details from a buffer, and entry
// downloads answered as one JSON text. Requests made before their board is known wait in a queue,
// newest first, and are sent when the board is found.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/arg_readers.h"
#include "core/base64.h"
#include "core/console.h"
#include "core/value.h"
#include "ds/ds_map.h"
#include "world/async_requests.h"
#include "lib/buffer_table.h"
#include "lib/byte_buffer.h"
#include "services/store/store_internal.h"

namespace {

// Names are kept and compared on their first 127 bytes.
constexpr size_t kNameMax = 127;
// Upper bound on the entries kept from one download, whatever count the answer gives.
constexpr int32_t kMaxEntries = 100;
// 256 bytes make 64 detail values of four bytes each.
constexpr int32_t kMaxDetailBytes = 256;
// A find that fails in transport is tried again this many times, then dropped as "not found".
constexpr int32_t kFindRetries = 3;

// Names from scripts are cut here before they are stored or looked up, so two names that differ
// only after byte 127 mean the same board.
std::string BoardName(const char* name) { return Steam_Text(name, kNameMax); }

// A record is added when the first find goes out and removed when the find fails for good. While
// found is false, an answer is awaited and handle means nothing.
struct LeaderboardRecord {
  uint64_t handle = 0;
  std::string name;
  bool found = false;
  // Set once a find-or-create is out, so that it is sent once, and so that a plain find's miss
  // does not drop the board before that answer comes.
  bool createRequested = false;
};
// Adding or removing a record can move the others, so a pointer from FindRecord must not be kept
// across either.
std::vector<LeaderboardRecord> g_boards;

// One struct serves both kinds of request: a post uses force, score, postId and details, a
// download uses kind, start, end and requestId.
struct QueuedLeaderboardRequest {
  std::string name;
  bool isPost = false;
  bool force = false;
  int32_t kind = 0, score = 0, start = 0, end = 0;
  int32_t requestId = -1;  // a download's waiting asynchronous request
  // The number already returned to the script, repeated as post_id in the upload event.
  int32_t postId = 0;
  std::vector<int32_t> details;
};
// Newest first: a new request goes in at the front.
std::vector<std::unique_ptr<QueuedLeaderboardRequest>> g_queue;

// Counts on from 1 for sent and queued posts alike. Steam_Leaderboards_Init does not reset it, so
// ids are not reused after a restart of the store.
int32_t g_postId = 1;

// ---- downloads' waiting asynchronous requests ---------------------------------------------------------

struct DownloadedEntry {
  store::LeaderboardEntry entry{};
  std::string persona;
  int32_t details[store::kMaxLeaderboardDetails] = {};
};
// status is 0 while waiting, 1 once an answer has come and -1 after a failure; the event tells the
// script only 0 or -1.
struct DownloadBlock {
  int32_t status = 0;
  uint64_t board = 0;
  std::string name;
  std::vector<DownloadedEntry> entries;
};

// The waiting downloads by request id; a request leaves it when the asynchronous list frees it.
std::unordered_map<int32_t, AsyncRequest*> g_downloads;

std::string EscapeJson(const std::string& text) {
  std::string out;
  // Read as unsigned so that bytes from 0x80 up, as in UTF-8 names, are not taken for control
  // characters and pass unchanged.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20) {
      char u[8];
      std::snprintf(u, sizeof u, "\\u%04x", c);
      out += u;
    } else {
      out += char(c);
    }
  }
  return out;
}

std::string EntriesJson(const DownloadBlock& b) {
  std::string json = "{\n\"entries\": [\n";
  for (size_t i = 0; i < b.entries.size(); i++) {
    const DownloadedEntry& e = b.entries[i];
    std::string name = EscapeJson(e.persona);
    char numbers[96];
    // Two int32 values of up to 11 characters each keep this near 40 characters, well inside the
    // buffer.
    std::snprintf(numbers, sizeof numbers, "\"score\":%d , \"rank\":%d", e.entry.score, e.entry.globalRank);
    json += "{ \"name\":\"" + name + "\" , " + numbers;
    if (e.entry.detailsCount > 0) {
      // Four bytes per detail value. detailsCount was clamped when the answer came in, so the
      // encoder does not read past the details array.
      int32_t bytes = e.entry.detailsCount * 4;
      // Base64 turns each started group of 3 bytes into 4 characters. One detail is 4 bytes, so (4
      // + 2) / 3 = 2 groups, 8 characters and a terminator: 9 bytes. The buffer starts zeroed, and
      // c_str() below leaves the spare zero out of the text.
      std::string data(size_t(4 * ((bytes + 2) / 3) + 1), '\0');
      Base64Encode(reinterpret_cast<const uint8_t*>(e.details), bytes, data.data());
      json += ", \"data\":\"" + std::string(data.c_str()) + "\" }";
    } else {
      json += " }";
    }
    // JSON allows no comma after the last entry, so that one gets only the newline.
    json += i + 1 < b.entries.size() ? ",\n" : "\n";
  }
  json += "]}";
  return json;
}

// Turns a finished download into the script's event map. Both outcomes carry the same six keys, so
// a script can read them without first testing status; a failure has no board name and no entries
// text.
int32_t Steam_LeaderboardDownloadComplete(AsyncRequest* request, void* userData, int32_t* map) {
  const DownloadBlock* b = static_cast<const DownloadBlock*>(userData);
  if (!b || b->status < 0) {
    *map = DsMapFromPairs(6, "event_type", 0.0, "leaderboard_download", "id", double(request->id),
                          (const char*)nullptr, "status", -1.0, (const char*)nullptr, "lb_name", 0.0,
                          (const char*)nullptr, "num_entries", 0.0, (const char*)nullptr, "entries", 0.0,
                          (const char*)nullptr);
  } else {
    std::string json = EntriesJson(*b);
    *map = DsMapFromPairs(6, "event_type", 0.0, "leaderboard_download", "id", double(request->id),
                          (const char*)nullptr, "status", 0.0, (const char*)nullptr, "lb_name", 0.0,
                          b->name.c_str(), "num_entries", double(b->entries.size()), (const char*)nullptr,
                          "entries", 0.0, json.c_str());
  }
  // The same event number that Steam_PostEvent uses for the upload results.
  return 69;
}

// Takes the id out of g_downloads before the block is freed. A store answer that comes later then
// finds no request and is only logged, instead of writing to freed memory.
void DownloadCleanup(AsyncRequest* request) {
  g_downloads.erase(request->id);
  delete static_cast<DownloadBlock*>(request->userData);
  request->userData = nullptr;
}

// A new waiting request (it does nothing until the answer completes it); its id.
int32_t NewDownloadRequest() {
  AsyncRequest* r = new AsyncRequest;
  r->state = 1;  // waiting: neither in progress nor finished
  r->complete = Steam_LeaderboardDownloadComplete;
  r->cleanUp = DownloadCleanup;
  r->userData = new DownloadBlock;
  // Drawn from the same counter as Steam_NextRequestId, so a download's id does not clash with a
  // workshop request's.
  r->id = AsyncRequest_NextId();
  g_downloads[r->id] = r;
  AsyncRequest_Add(r);
  return r->id;
}

// The waiting download of that id, or null.
AsyncRequest* FindDownload(int32_t id) {
  auto it = g_downloads.find(id);
  return it == g_downloads.end() ? nullptr : it->second;
}

// Finishes a waiting download without entries. The status has to be -1 for the completion to build
// the failure event; an id that is no longer waiting is ignored.
void FailDownload(int32_t id) {
  if (AsyncRequest* r = FindDownload(id)) {
    static_cast<DownloadBlock*>(r->userData)->status = -1;
    r->state = ASYNC_FINISHED;
  }
}

// ---- the handlers ---------------------------------------------------------------------------------

store::UserStats* Stats() { return g_SteamInterfaces ? g_SteamInterfaces->userStats() : nullptr; }

// Also false without the interface record, so a caller that got true may use Stats() without a
// null test.
bool LoggedOn() {
  store::User* user = g_SteamInterfaces ? g_SteamInterfaces->user() : nullptr;
  return user && user->LoggedOn();
}

std::string NameOf(uint64_t board) {
  store::UserStats* s = Stats();
  return s ? BoardName(s->GetLeaderboardName(board)) : std::string();
}

// Linear search with exact, case-sensitive comparison. The pointer holds only until g_boards next
// changes.
LeaderboardRecord* FindRecord(const std::string& name) {
  for (LeaderboardRecord& r : g_boards)
    if (r.name == name) return &r;
  return nullptr;
}

void RemoveRecord(const std::string& name) {
  for (size_t i = 0; i < g_boards.size(); i++) {
    if (g_boards[i].name != name) continue;
    // The last record fills the gap, so removal shifts nothing but does not keep the order;
    // nothing here relies on that order.
    g_boards[i] = std::move(g_boards.back());
    g_boards.pop_back();
    return;
  }
}

// Answers true when the handler is done and is to be deleted, false when it has armed itself for
// another try.
bool Steam_OnLeaderboardFindResult(store::LeaderboardFindResult* result, bool ioFailure,
                                   class FindHandler* handler);
void Steam_OnLeaderboardUploadResult(store::LeaderboardScoreUploaded* result, bool ioFailure, int32_t postId);
void Steam_OnLeaderboardDownloadResult(store::LeaderboardScoresDownloaded* result, bool ioFailure,
                                       int32_t requestId);

// Keeps all the arguments of its find, so that Request can send the same one again after a
// transport failure.
class FindHandler : public StoreRequest {
 public:
  FindHandler(const std::string& name, bool create, int32_t sort, int32_t display)
      : name(name), create(create), sort(sort), display(display) {}
  void Watch(uint64_t call) { result_.Set(call, this, &FindHandler::OnResult); }
  void Request() {
    store::UserStats* s = Stats();
    // Without the statistics interface the handle is 0, which fails at the next update and so goes
    // through the same retry path as a real failure.
    Watch(!s       ? 0
          : create ? s->FindOrCreateLeaderboard(name.c_str(), sort, display)
                   : s->FindLeaderboard(name.c_str()));
  }
  std::string name;
  bool create;
  int32_t sort, display;
  int32_t retries = 0;

 private:
  void OnResult(store::LeaderboardFindResult* r, bool ioFailure) {
    // The handler deletes itself, and result_ with it, so nothing may touch a member after this
    // line.
    if (Steam_OnLeaderboardFindResult(r, ioFailure, this)) delete this;
  }
  StoreCallResult<FindHandler, store::LeaderboardFindResult> result_;
};

// Lives from the upload call to its answer and carries only the post id, since the answer itself
// does not say which post it belongs to.
class UploadHandler : public StoreRequest {
 public:
  explicit UploadHandler(int32_t postId) : postId_(postId) {}
  void Watch(uint64_t call) { result_.Set(call, this, &UploadHandler::OnResult); }

 private:
  void OnResult(store::LeaderboardScoreUploaded* r, bool ioFailure) {
    Steam_OnLeaderboardUploadResult(r, ioFailure, postId_);
    delete this;
  }
  int32_t postId_;
  StoreCallResult<UploadHandler, store::LeaderboardScoreUploaded> result_;
};

// Holds the request's id and not a pointer, because the asynchronous list may free the request
// before the answer comes.
class DownloadHandler : public StoreRequest {
 public:
  explicit DownloadHandler(int32_t requestId) : requestId_(requestId) {}
  void Watch(uint64_t call) { result_.Set(call, this, &DownloadHandler::OnResult); }

 private:
  void OnResult(store::LeaderboardScoresDownloaded* r, bool ioFailure) {
    Steam_OnLeaderboardDownloadResult(r, ioFailure, requestId_);
    delete this;
  }
  int32_t requestId_;
  StoreCallResult<DownloadHandler, store::LeaderboardScoresDownloaded> result_;
};

// ---- board lookup -----------------------------------------------------------------------------------

bool Steam_GetFoundLeaderboard(const std::string& name, uint64_t* handle) {
  LeaderboardRecord* r = FindRecord(name);
  // A board still being looked for counts as missing, and handle is left untouched.
  if (!r || !r->found) return false;
  *handle = r->handle;
  return true;
}

// True with the handle when the board is known. Otherwise false, and a find is out: sent now for a
// new name, or sent by an earlier call. The caller is expected to queue its request.
bool Steam_FindLeaderboard(const std::string& name, uint64_t* handle) {
  if (LeaderboardRecord* r = FindRecord(name)) {
    if (!r->found) return false;
    *handle = r->handle;
    return true;
  }
  // The record goes in with the find, so ten posts to a new board send one find and nine of them
  // only queue.
  g_boards.push_back({0, name, false, false});
  (new FindHandler(name, false, 0, 0))->Request();
  return false;
}

// True only when the board is known already. If a plain find is out, a find-or-create still goes
// out beside it on the same record, because the plain one may miss a board that does not exist
// yet.
bool Steam_FindOrCreateLeaderboard(const std::string& name, int32_t sort, int32_t display) {
  LeaderboardRecord* r = FindRecord(name);
  if (r && r->found) return true;
  // The first find-or-create decides: a second call with another sort or display type has no
  // effect while it is out.
  if (r && r->createRequested) return false;
  if (r)
    r->createRequested = true;
  else
    g_boards.push_back({0, name, false, true});
  (new FindHandler(name, true, sort, display))->Request();
  return false;
}

// Sends one request whose board is now known. The handler is made before the call so that it can
// be armed on the handle returned, a 0 handle included.
void Steam_SendQueuedRequest(const QueuedLeaderboardRequest& q, uint64_t handle) {
  store::UserStats* s = Stats();
  if (!s) return;
  std::string name = NameOf(handle);
  if (q.isPost) {
    ReleaseConsole->Output("Sending queued LB post: %s, %d \n", name.c_str(), q.score);
    UploadHandler* h = new UploadHandler(q.postId);
    h->Watch(s->UploadLeaderboardScore(handle, q.force ? 2 : 1, q.score,
                                       q.details.empty() ? nullptr : q.details.data(),
                                       int32_t(q.details.size())));
  } else {
    ReleaseConsole->Output("Sending queued LB get: %s, %d, %d, %d, %d \n", name.c_str(), q.requestId, q.kind,
                           q.start, q.end);
    DownloadHandler* h = new DownloadHandler(q.requestId);
    h->Watch(s->DownloadLeaderboardEntries(handle, q.kind, q.start, q.end));
  }
}

void Steam_FlushQueuedRequests() {
  // Taken out first: sending may fail at once and change the queue.
  std::vector<std::unique_ptr<QueuedLeaderboardRequest>> ready;
  // Moves out the requests of known boards and keeps their order, newest first. With posts A and
  // then B queued, B is sent before A.
  for (auto it = g_queue.begin(); it != g_queue.end();) {
    uint64_t handle = 0;
    if (Steam_GetFoundLeaderboard((*it)->name, &handle)) {
      ready.push_back(std::move(*it));
      it = g_queue.erase(it);
    } else {
      ++it;
    }
  }
  for (const auto& q : ready) {
    uint64_t handle = 0;
    // Looks the board up again, since the sends before it might have changed the table.
    if (Steam_GetFoundLeaderboard(q->name, &handle)) Steam_SendQueuedRequest(*q, handle);
  }
}

// Called when a board is given up. Its downloads are finished as failed, so the script still gets
// their events; its posts just leave the queue.
void Steam_DropQueuedRequests(const std::string& name) {
  for (auto it = g_queue.begin(); it != g_queue.end();) {
    if ((*it)->name != name) {
      ++it;
      continue;
    }
    if (!(*it)->isPost) FailDownload((*it)->requestId);
    it = g_queue.erase(it);
  }
}

// Inserting at the front keeps the newest-first order.
void Queue(std::unique_ptr<QueuedLeaderboardRequest> q) { g_queue.insert(g_queue.begin(), std::move(q)); }

// ---- answers ----------------------------------------------------------------------------------------

bool Steam_OnLeaderboardFindResult(store::LeaderboardFindResult* result, bool ioFailure,
                                   FindHandler* handler) {
  // No record means the board was already given up, or the tables were cleared, while this find
  // was out; the answer is of no use then.
  LeaderboardRecord* record = FindRecord(handler->name);
  if (!record) {
    ReleaseConsole->Output("ERROR: failed to find entry for leaderboard: %s\n", handler->name.c_str());
    return true;
  }
  // With three retries a find is sent four times at most. If the library gives no handle at all,
  // each failure arrives in a later Steam_Update: the first three ask again and the fourth drops
  // the board.
  if (ioFailure && handler->retries < kFindRetries) {
    ReleaseConsole->Output("IO Error finding leaderboard \"%s\" - retrying\n", handler->name.c_str());
    handler->retries++;
    handler->Request();
    return false;
  }
  // A plain find that missed while a find-or-create of the same board is out: that answer decides,
  // and the waiting requests stay for it.
  if (!ioFailure && !result->found && !handler->create && record->createRequested) return true;
  if (ioFailure || !result->found) {
    ReleaseConsole->Output("Failed to find leaderboard \"%s\"\n", handler->name.c_str());
    std::string name = handler->name;
    // The waiting requests go with the record. A later request for the same name then starts a new
    // find instead of waiting on a board that will not come.
    Steam_DropQueuedRequests(name);
    RemoveRecord(name);
    return true;
  }
  ReleaseConsole->Output("found leaderboard: %s\n", handler->name.c_str());
  record->handle = result->board;
  // Must be set before the flush, which sends only the requests whose board is marked found.
  record->found = true;
  Steam_FlushQueuedRequests();
  return true;
}

// Every outcome posts one event with the same keys. A script matches it by post_id, because a
// missing answer is passed in zeroed, with score 0 and no board.
void Steam_OnLeaderboardUploadResult(store::LeaderboardScoreUploaded* result, bool ioFailure,
                                     int32_t postId) {
  std::string name = NameOf(result->board);
  double success = 0, updated = 0;
  if (ioFailure) {
    ReleaseConsole->Output("IO Error uploading score %d to \"%s\"\n", result->score, name.c_str());
  } else if (!result->success) {
    ReleaseConsole->Output("Failed to upload score %d to \"%s\"\n", result->score, name.c_str());
  } else {
    ReleaseConsole->Output(result->changed ? "uploaded score %d to lb %s - score was updated\n"
                                           : "uploaded score %d to lb %s - score was not updated\n",
                           result->score, name.c_str());
    success = 1;
    // success and updated are separate: a score can be accepted and yet leave the stored one as it
    // was, giving 1 and 0.
    updated = result->changed ? 1 : 0;
  }
  int32_t map = DsMapFromPairs(6, "event_type", 0.0, "leaderboard_upload", "lb_name", 0.0, name.c_str(),
                               "success", success, (const char*)nullptr, "updated", updated,
                               (const char*)nullptr, "post_id", double(postId), (const char*)nullptr, "score",
                               double(result->score), (const char*)nullptr);
  Steam_PostEvent(map);
}

void Steam_OnLeaderboardDownloadResult(store::LeaderboardScoresDownloaded* result, bool ioFailure,
                                       int32_t requestId) {
  // The request may have been freed while the store was working, so it is looked up by id before
  // anything is written.
  AsyncRequest* request = FindDownload(requestId);
  if (!request) {
    ReleaseConsole->Output("ERROR: failed to identify context for leaderboard download result\n");
    return;
  }
  // Marks the request for completion on failure as well, so the script gets its event either way.
  request->state = ASYNC_FINISHED;
  DownloadBlock* b = static_cast<DownloadBlock*>(request->userData);
  if (ioFailure) {
    b->status = -1;
    ReleaseConsole->Output("Download leaderboard scores: IO Failure\n");
    return;
  }
  b->status = 1;
  // Keeps the resize below in range: a count of 250 becomes 100 and a negative one becomes 0.
  int32_t count = std::clamp(result->count, 0, kMaxEntries);
  b->board = result->board;
  b->name = NameOf(result->board);
  ReleaseConsole->Output("got scores for lb:%s %d entries\n", b->name.c_str(), count);
  store::UserStats* s = Stats();
  store::Friends* friends = g_SteamInterfaces ? g_SteamInterfaces->friends() : nullptr;
  b->entries.resize(size_t(count));
  for (int32_t i = 0; i < count; i++) {
    DownloadedEntry& e = b->entries[size_t(i)];
    if (!s || !s->GetDownloadedLeaderboardEntry(result->entries, i, &e.entry, e.details,
                                                store::kMaxLeaderboardDetails)) {
      // An entry that could not be read stays in the list as a blank one, with score 0 and an
      // empty name, and drops anything half written. num_entries thus remains the clamped count.
      e = DownloadedEntry{};
      continue;
    }
    // EntriesJson reads this many values from the fixed details array, so a larger count from the
    // library must not get through.
    e.entry.detailsCount = std::clamp(e.entry.detailsCount, 0, store::kMaxLeaderboardDetails);
    // Needs the entry's user, so it comes after the read; names are cut at 256 bytes. Without the
    // friends interface the name stays empty.
    if (friends) e.persona = Steam_Text(friends->GetFriendPersonaName(e.entry.user), 256);
  }
}

// ---- requests -----------------------------------------------------------------------------------------

double Steam_CreateLeaderboard(const std::string& name, int32_t sort, int32_t display) {
  if (!LoggedOn()) {
    ReleaseConsole->Output("Create leaderboard failed: must be logged on\n");
    return 0;
  }
  Steam_FindOrCreateLeaderboard(name, sort, display);
  // 1 means that the request was accepted or the board was known, not that the board exists now.
  // No event of its own follows here.
  return 1;
}

// Returns the post id, or -1 when not logged on. The score goes out at once for a known board and
// waits in the queue otherwise; the script sees no difference but the delay.
double Steam_UploadScore(const std::string& name, int32_t score, int32_t bufferIndex, bool force) {
  if (!LoggedOn()) {
    ReleaseConsole->Output("Upload score failed: must be logged on\n");
    return -1;
  }
  std::vector<int32_t> details;
  // A negative index means a post without details. An unknown buffer is only logged, and the score
  // is still posted.
  if (bufferIndex >= 0) {
    IBuffer* buffer = Buffer_Get(bufferIndex);
    if (!buffer) {
      ReleaseConsole->Output("buffer index %d does not exist - no data will be uploaded\n", bufferIndex);
    } else {
      // The buffer's position says how much was written, so only the bytes before it are sent; a
      // buffer rewound to its start sends none.
      int64_t bytes = std::clamp<int64_t>(buffer->Position(), 0, buffer->Size());
      if (bytes > kMaxDetailBytes) {
        ReleaseConsole->Output(
            "steam_upload_score_buffer: requested upload of %d bytes was truncated to max of 256 bytes\n",
            int32_t(bytes));
        bytes = kMaxDetailBytes;
      }
      if (bytes > 0) {
        int32_t block[kMaxDetailBytes / 4] = {};
        std::memcpy(block, buffer->Data(), size_t(bytes));
        // Rounds up to whole 32-bit values, with the zeroed block as padding: 5 bytes give (5 + 3)
        // / 4 = 2 values, the last three bytes being zero.
        details.assign(block, block + (bytes + 3) / 4);
      }
    }
  }
  // Taken after the log-on test, so a refused post uses up no id.
  int32_t postId = g_postId++;
  uint64_t handle = 0;
  if (Steam_FindLeaderboard(name, &handle)) {
    UploadHandler* h = new UploadHandler(postId);
    h->Watch(Stats()->UploadLeaderboardScore(
        handle, force ? 2 : 1, score, details.empty() ? nullptr : details.data(), int32_t(details.size())));
  } else {
    auto q = std::make_unique<QueuedLeaderboardRequest>();
    q->name = name;
    q->isPost = true;
    q->force = force;
    q->score = score;
    q->postId = postId;
    q->details = std::move(details);
    // Steam_FindLeaderboard has already sent the find. Even one that got no handle fails no
    // earlier than the next Steam_Update, so the request is in the queue by then.
    Queue(std::move(q));
  }
  return postId;
}

double Steam_Download(const std::string& name, int32_t kind, int32_t start, int32_t end) {
  if (!LoggedOn()) {
    ReleaseConsole->Output("Download scores failed: must be logged on\n");
    return -1;
  }
  // Made before the lookup, so the script gets the same kind of id whether the download starts now
  // or waits for its board.
  int32_t id = NewDownloadRequest();
  uint64_t handle = 0;
  if (Steam_FindLeaderboard(name, &handle)) {
    DownloadHandler* h = new DownloadHandler(id);
    h->Watch(Stats()->DownloadLeaderboardEntries(handle, kind, start, end));
  } else {
    auto q = std::make_unique<QueuedLeaderboardRequest>();
    q->name = name;
    q->kind = kind;
    q->start = start;
    q->end = end;
    // Ties the queued download to its waiting request: FailDownload finishes it through this id if
    // the board is given up.
    q->requestId = id;
    Queue(std::move(q));
  }
  return id;
}

// Copies the argument's text, cut to the name length, so the name outlives the argument reader.
std::string ArgName(RValue* args, int32_t i) {
  CArgString text = ArgString(args, i);
  return BoardName(text.c_str());
}

}  // namespace

// Starts with empty tables, so boards from an earlier session are looked up again rather than used
// with old handles.
void Steam_Leaderboards_Init() {
  g_boards.clear();
  // Saves early regrowth only; the table may grow past 64.
  g_boards.reserve(64);
  g_queue.clear();
}

// Empties the tables only. Handlers still waiting for an answer are freed by Steam_FreeRequests.
void Steam_Leaderboards_Shutdown() {
  g_boards.clear();
  g_queue.clear();
}

namespace steam {

SVC_BUILTIN(steam_create_leaderboard) {
  // -1 tells that the store is off, apart from the 0 given when nobody is logged on.
  STEAM_OFF_ANSWER(-1);
  std::string name = ArgName(args, 0);
  int32_t sort = ArgInt32(args, 1), display = ArgInt32(args, 2);
  ValueMakeReal(result, Steam_CreateLeaderboard(name, sort, display));
}

SVC_BUILTIN(steam_upload_score) {
  STEAM_OFF_ANSWER(-1);
  std::string name = ArgName(args, 0);
  // The -1 is the buffer index for no details, and the post is not forced.
  ValueMakeReal(result, Steam_UploadScore(name, ArgInt32(args, 1), -1, false));
}

SVC_BUILTIN(steam_upload_score_ext) {
  STEAM_OFF_ANSWER(-1);
  std::string name = ArgName(args, 0);
  int32_t score = ArgInt32(args, 1);
  ValueMakeReal(result, Steam_UploadScore(name, score, -1, ArgBool(args, 2)));
}

SVC_BUILTIN(steam_upload_score_buffer) {
  STEAM_OFF_ANSWER(-1);
  std::string name = ArgName(args, 0);
  int32_t score = ArgInt32(args, 1);
  ValueMakeReal(result, Steam_UploadScore(name, score, ArgInt32(args, 2), false));
}

SVC_BUILTIN(steam_upload_score_buffer_ext) {
  STEAM_OFF_ANSWER(-1);
  std::string name = ArgName(args, 0);
  int32_t score = ArgInt32(args, 1), buffer = ArgInt32(args, 2);
  // The arguments are name, score, buffer and force; the plain buffer form above has no force and
  // sends false.
  ValueMakeReal(result, Steam_UploadScore(name, score, buffer, ArgBool(args, 3)));
}

SVC_BUILTIN(steam_download_scores) {
  STEAM_OFF_ANSWER(-1);
  std::string name = ArgName(args, 0);
  int32_t start = ArgInt32(args, 1), end = ArgInt32(args, 2);
  // The kind passed on, 0 here, is what tells the three download built-ins apart; start and end go
  // to the library unchanged.
  ValueMakeReal(result, Steam_Download(name, 0, start, end));
}

SVC_BUILTIN(steam_download_scores_around_user) {
  STEAM_OFF_ANSWER(-1);
  std::string name = ArgName(args, 0);
  int32_t start = ArgInt32(args, 1), end = ArgInt32(args, 2);
  ValueMakeReal(result, Steam_Download(name, 1, start, end));
}

SVC_BUILTIN(steam_download_friends_scores) {
  STEAM_OFF_ANSWER(-1);
  std::string name = ArgName(args, 0);
  // Takes no range from the script: start and end are sent as 0.
  ValueMakeReal(result, Steam_Download(name, 2, 0, 0));
}

}  // namespace steam
