// What the store glue's modules share: the interface record, the callback and call-result templates,
// the registration through the library's entry points, the modules' life-cycle hooks and the helpers
// that read the library's answers safely.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/value.h"
#include "services/services_internal.h"
#include "services/store/store.h"
#include "services/store/store_client_api.h"

// The first statement of a built-in: with the store off it answers value and calls nothing.
#define STEAM_OFF_ANSWER(value)   \
  if (!Steam_IsInitialised()) {   \
    ValueMakeReal(result, value); \
    return;                       \
  }

// The interfaces taken from the client at start-up (store::kInterfaceNames order); all non-null while
// the store is on.
struct SteamInterfaces {
  void* all[store::kInterfaceCount] = {};
  store::User* user() const { return static_cast<store::User*>(all[0]); }
  store::Friends* friends() const { return static_cast<store::Friends*>(all[1]); }
  store::Utils* utils() const { return static_cast<store::Utils*>(all[2]); }
  store::UserStats* userStats() const { return static_cast<store::UserStats*>(all[5]); }
  store::Apps* apps() const { return static_cast<store::Apps*>(all[6]); }
  store::RemoteStorage* remoteStorage() const { return static_cast<store::RemoteStorage*>(all[8]); }
  store::Screenshots* screenshots() const { return static_cast<store::Screenshots*>(all[9]); }
  store::Workshop* workshop() const { return static_cast<store::Workshop*>(all[13]); }
};
extern SteamInterfaces* g_SteamInterfaces;
extern bool g_bSteamInitialised;

// Registration through the library's entry points (nothing when the library is gone).
void Steam_RegisterCallback(store::CallbackBase* callback, int32_t id);
void Steam_UnregisterCallback(store::CallbackBase* callback);
void Steam_RegisterCallResult(store::CallbackBase* callback, uint64_t call);
void Steam_UnregisterCallResult(store::CallbackBase* callback, uint64_t call);
// A request that gave no call handle never gets an answer: it is answered as a transport failure at
// the next Steam_Update instead. Forget drops such a pending failure (the object is going).
void Steam_FailLater(store::CallbackBase* callback);
void Steam_ForgetFailLater(store::CallbackBase* callback);

// A callback object: registered for P's id while it lives.
template <class T, class P>
class StoreCallback final : public store::CallbackBase {
 public:
  using Handler = void (T::*)(P*);
  StoreCallback(T* object, Handler handler) : object_(object), handler_(handler) {
    id = P::kId;
    if (object && handler) Steam_RegisterCallback(this, P::kId);
  }
  ~StoreCallback() {
    if (flags & store::kCallbackRegistered) Steam_UnregisterCallback(this);
  }
  StoreCallback(const StoreCallback&) = delete;
  StoreCallback& operator=(const StoreCallback&) = delete;
  void Run(void* result) override {
    if (result && object_ && handler_) (object_->*handler_)(static_cast<P*>(result));
  }
  void Run(void* result, bool, uint64_t) override { Run(result); }
  int32_t ResultSize() const override { return int32_t(sizeof(P)); }

 private:
  T* object_;
  Handler handler_;
};

// A call result: armed on one request's call handle, it runs its handler once for that answer. The
// handler may delete the owner (and so this object): nothing here touches it after the call.
template <class T, class P>
class StoreCallResult final : public store::CallbackBase {
 public:
  using Handler = void (T::*)(P*, bool ioFailure);
  StoreCallResult() { id = P::kId; }
  ~StoreCallResult() { Cancel(); }
  StoreCallResult(const StoreCallResult&) = delete;
  StoreCallResult& operator=(const StoreCallResult&) = delete;

  // Drops the handle held, then holds this one; a 0 handle fails at the next update.
  void Set(uint64_t call, T* object, Handler handler) {
    Cancel();
    call_ = call;
    object_ = object;
    handler_ = handler;
    if (call)
      Steam_RegisterCallResult(this, call);
    else
      Steam_FailLater(this);
  }
  void Cancel() {
    Steam_ForgetFailLater(this);
    if (call_) Steam_UnregisterCallResult(this, call_);
    call_ = 0;
  }
  bool Active() const { return call_ != 0; }

  void Run(void* result, bool ioFailure, uint64_t call) override {
    if (call != call_) return;  // an answer to a handle given up
    call_ = 0;
    Deliver(result, ioFailure);
  }
  void Run(void* result) override {
    call_ = 0;
    Deliver(result, false);
  }
  int32_t ResultSize() const override { return int32_t(sizeof(P)); }

 private:
  // A missing answer counts as a transport failure with a zeroed answer.
  void Deliver(void* result, bool ioFailure) {
    if (!object_ || !handler_) return;
    T* object = object_;
    Handler handler = handler_;
    if (!result) {
      P zero{};
      (object->*handler)(&zero, true);
      return;
    }
    (object->*handler)(static_cast<P*>(result), ioFailure);
  }
  uint64_t call_ = 0;
  T* object_ = nullptr;
  Handler handler_ = nullptr;
};

// A request id from the runner-wide counter.
int32_t Steam_NextRequestId();

// A heap object that waits for one request's answer and deletes itself when it has handled it. Those
// still waiting when the store shuts down are freed then (before the library goes).
class StoreRequest {
 public:
  StoreRequest();
  virtual ~StoreRequest();
  StoreRequest(const StoreRequest&) = delete;
  StoreRequest& operator=(const StoreRequest&) = delete;
};
void Steam_FreeRequests();

// A workshop request: takes a request id, waits for its answer, posts the answer's event with post and
// deletes itself. extra is carried to post (a download's destination name).
template <class P>
class UgcRequestHandler final : public StoreRequest {
 public:
  using Post = void (*)(const P& answer, bool ioFailure, int32_t requestId, const std::string& extra);
  UgcRequestHandler(int32_t requestId, Post post, std::string extra = std::string())
      : requestId_(requestId), post_(post), extra_(std::move(extra)) {}
  void Watch(uint64_t call) { result_.Set(call, this, &UgcRequestHandler::OnResult); }

 private:
  void OnResult(P* answer, bool ioFailure) {
    post_(*answer, ioFailure, requestId_, extra_);
    delete this;
  }
  int32_t requestId_;
  Post post_;
  std::string extra_;
  StoreCallResult<UgcRequestHandler, P> result_;
};

// The common shape of a workshop request: an id, a handler armed on what call returns; the id.
template <class P, class Call>
int32_t Steam_UGC_Request(typename UgcRequestHandler<P>::Post post, Call call,
                          std::string extra = std::string()) {
  int32_t id = Steam_NextRequestId();
  auto* handler = new UgcRequestHandler<P>(id, post, std::move(extra));
  handler->Watch(call());
  return id;
}

// Adds an item's record to a map (keys it holds already are kept).
void Steam_UGC_AddItemDetailsToMap(const store::ItemDetails& details, int32_t map);

// ---- reading the library's answers ----------------------------------------------------------------

// Library texts are read up to this many bytes; a longer text is cut there.
inline constexpr size_t kMaxLibraryText = 4096;
// A copy of a text the library returned ("" for null), at most max bytes.
std::string Steam_Text(const char* text, size_t max = kMaxLibraryText);
// A fixed text field of an answer structure, which may lack its terminator.
template <size_t N>
std::string Steam_Field(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// Posts a map as the store's asynchronous event (other event 69).
void Steam_PostEvent(int32_t map);
// This app's id (0 without the utilities interface).
uint32_t Steam_AppId();

// ---- queries (their callers test Steam_IsInitialised first) ----------------------------------------
double Steam_IsLoggedOn();
uint64_t Steam_GetUserSteamID();
double Steam_GetUserAccountID();
double Steam_GetAppID();
std::string Steam_GetCurrentGameLanguage();
std::string Steam_GetAvailableGameLanguages();

// ---- module hooks, in start-up and shutdown order -------------------------------------------------
void Steam_UserStats_Init();
void Steam_UserStats_Update();
void Steam_UserStats_Shutdown();
void Steam_RemoteStorage_Init();
void Steam_RemoteStorage_Shutdown();
void Steam_Screenshots_Init();
void Steam_Screenshots_Shutdown();
void Steam_Friends_Init();
void Steam_Friends_Shutdown();
void Steam_UGC_Init();
void Steam_UGC_Shutdown();

// The leaderboard table and queue live with the statistics module.
void Steam_Leaderboards_Init();
void Steam_Leaderboards_Shutdown();

// ---- the built-ins, by module ---------------------------------------------------------------------
namespace steam {
// statistics and achievements
SVC_BUILTIN(steam_set_achievement);
SVC_BUILTIN(steam_get_achievement);
SVC_BUILTIN(steam_clear_achievement);
SVC_BUILTIN(steam_set_stat_int);
SVC_BUILTIN(steam_set_stat_float);
SVC_BUILTIN(steam_set_stat_avg_rate);
SVC_BUILTIN(steam_get_stat_int);
SVC_BUILTIN(steam_get_stat_float);
SVC_BUILTIN(steam_get_stat_avg_rate);
SVC_BUILTIN(steam_reset_all_stats);
SVC_BUILTIN(steam_reset_all_stats_achievements);
SVC_BUILTIN(steam_stats_ready);
// leaderboards
SVC_BUILTIN(steam_create_leaderboard);
SVC_BUILTIN(steam_upload_score);
SVC_BUILTIN(steam_upload_score_ext);
SVC_BUILTIN(steam_upload_score_buffer);
SVC_BUILTIN(steam_upload_score_buffer_ext);
SVC_BUILTIN(steam_download_scores);
SVC_BUILTIN(steam_download_scores_around_user);
SVC_BUILTIN(steam_download_friends_scores);
// user, app and language queries
SVC_BUILTIN(steam_current_game_language);
SVC_BUILTIN(steam_available_languages);
SVC_BUILTIN(steam_get_app_id);
SVC_BUILTIN(steam_get_user_account_id);
// overlay, persona names, screenshots
SVC_BUILTIN(steam_activate_overlay);
SVC_BUILTIN(steam_activate_overlay_browser);
SVC_BUILTIN(steam_activate_overlay_user);
SVC_BUILTIN(steam_activate_overlay_store);
SVC_BUILTIN(steam_is_overlay_enabled);
SVC_BUILTIN(steam_is_overlay_activated);
SVC_BUILTIN(steam_get_persona_name);
SVC_BUILTIN(steam_get_user_persona_name);
SVC_BUILTIN(steam_is_user_logged_on);
SVC_BUILTIN(steam_get_user_steam_id);
SVC_BUILTIN(steam_initialised);
SVC_BUILTIN(steam_is_screenshot_requested);
SVC_BUILTIN(steam_send_screenshot);
// cloud files and workshop publishing
SVC_BUILTIN(steam_is_cloud_enabled_for_app);
SVC_BUILTIN(steam_is_cloud_enabled_for_account);
SVC_BUILTIN(steam_get_quota_total);
SVC_BUILTIN(steam_get_quota_free);
SVC_BUILTIN(steam_file_persisted);
SVC_BUILTIN(steam_file_write);
SVC_BUILTIN(steam_file_write_file);
SVC_BUILTIN(steam_file_read);
SVC_BUILTIN(steam_file_delete);
SVC_BUILTIN(steam_file_exists);
SVC_BUILTIN(steam_file_size);
SVC_BUILTIN(steam_file_share);
SVC_BUILTIN(steam_publish_workshop_file);
// workshop items
SVC_BUILTIN(steam_ugc_create_item);
SVC_BUILTIN(steam_ugc_start_item_update);
SVC_BUILTIN(steam_ugc_set_item_title);
SVC_BUILTIN(steam_ugc_set_item_description);
SVC_BUILTIN(steam_ugc_set_item_visibility);
SVC_BUILTIN(steam_ugc_set_item_tags);
SVC_BUILTIN(steam_ugc_set_item_content);
SVC_BUILTIN(steam_ugc_set_item_preview);
SVC_BUILTIN(steam_ugc_submit_item_update);
SVC_BUILTIN(steam_ugc_get_item_update_progress);
SVC_BUILTIN(steam_ugc_subscribe_item);
SVC_BUILTIN(steam_ugc_unsubscribe_item);
SVC_BUILTIN(steam_ugc_num_subscribed_items);
SVC_BUILTIN(steam_ugc_get_subscribed_items);
SVC_BUILTIN(steam_ugc_get_item_install_info);
SVC_BUILTIN(steam_ugc_get_item_update_info);
SVC_BUILTIN(steam_ugc_download);
// workshop queries and item details
SVC_BUILTIN(steam_ugc_create_query_user);
SVC_BUILTIN(steam_ugc_create_query_user_ex);
SVC_BUILTIN(steam_ugc_create_query_all);
SVC_BUILTIN(steam_ugc_create_query_all_ex);
SVC_BUILTIN(steam_ugc_query_set_cloud_filename_filter);
SVC_BUILTIN(steam_ugc_query_set_match_any_tag);
SVC_BUILTIN(steam_ugc_query_set_search_text);
SVC_BUILTIN(steam_ugc_query_set_ranked_by_trend_days);
SVC_BUILTIN(steam_ugc_query_add_required_tag);
SVC_BUILTIN(steam_ugc_query_add_excluded_tag);
SVC_BUILTIN(steam_ugc_query_set_return_long_description);
SVC_BUILTIN(steam_ugc_query_set_return_total_only);
SVC_BUILTIN(steam_ugc_query_set_allow_cached_response);
SVC_BUILTIN(steam_ugc_send_query);
SVC_BUILTIN(steam_ugc_request_item_details);
}  // namespace steam
