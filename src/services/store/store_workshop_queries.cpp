// Workshop queries and item details: making a query, narrowing it with the client's own filters,
// sending it, and the answer's list of item records.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "core/arg_readers.h"
#include "core/value.h"
#include "ds/ds_list.h"
#include "ds/ds_map.h"
#include "services/store/store_internal.h"

namespace {

// The records read from one answer at most, whatever count it gives (the client's pages are far
// smaller).
constexpr uint32_t kMaxQueryResults = 1000;

// May be null, so query makers answer 0 and filters answer 0 without touching the client.
store::Workshop* Workshop() { return g_SteamInterfaces ? g_SteamInterfaces->workshop() : nullptr; }

// sent: the handle the script sent (its text), released when the answer does not name it.
void Steam_UGC_PostQueryEvent(const store::QueryCompleted& r, bool ioFailure, int32_t id,
                              const std::string& sent) {
  // With an I/O failure the result becomes 0, whatever the answer holds.
  int32_t result = ioFailure ? 0 : r.result;
  // num_results is the count the client gave, so it can be larger than the list below when records
  // are cut off or cannot be read.
  int32_t map =
      DsMapFromPairs(5, "id", double(id), (const char*)nullptr, "event_type", 0.0, "ugc_query", "result",
                     double(result), (const char*)nullptr, "num_results", double(r.returned),
                     (const char*)nullptr, "total_matching", double(r.totalMatching), (const char*)nullptr);
  DsMapAddInt64(map, "ugc_query_handle", int64_t(r.query));
  DsMapAddDouble(map, "cached_data", r.cached ? 1 : 0);
  store::Workshop* w = Workshop();
  // The key results_list exists only after a successful answer with at least one record. Scripts
  // have to check for it before they read it.
  if (result == store::kResultOk && r.returned > 0 && w) {
    int32_t list = DsListCreate();
    DsMapAddList(map, "results_list", list);
    // An answer claiming 1500 records is read up to index 999.
    uint32_t count = std::min(r.returned, kMaxQueryResults);
    for (uint32_t i = 0; i < count; i++) {
      store::ItemDetails details{};
      // A record that cannot be read is left out, so positions in the list need not match the
      // client's indexes. The item map is created after this test, so a skipped record leaves no
      // map behind.
      if (!w->GetQueryResult(r.query, i, &details)) continue;
      int32_t item = DsMapCreate();
      Steam_UGC_AddItemDetailsToMap(details, item);
      DsListAddMap(list, item);
    }
  }
  // Must stay after the loop, which still reads records through the handle. If the answer gives
  // handle 0, the one the script sent is recovered from its text: "42" releases 42. Since the
  // handle is released here, each send needs a newly made query.
  if (w) w->ReleaseQueryRequest(r.query ? r.query : std::strtoull(sent.c_str(), nullptr, 10));
  Steam_PostEvent(map);
}

// Answers steam_ugc_request_item_details. One item is described, so its fields go straight into
// the event map and not into a nested list.
void Steam_UGC_PostItemDetailsEvent(const store::ItemDetailsResult& r, bool ioFailure, int32_t id,
                                    const std::string&) {
  int32_t result = ioFailure ? 0 : r.details.result;
  int32_t map = DsMapFromPairs(4, "id", double(id), (const char*)nullptr, "event_type", 0.0,
                               "ugc_item_details", "result", double(result), (const char*)nullptr,
                               "cached_data", r.cached ? 1.0 : 0.0, (const char*)nullptr);
  // The record writes "result" as well. Without an I/O failure both come from details.result, so
  // they cannot disagree.
  if (result == store::kResultOk) Steam_UGC_AddItemDetailsToMap(r.details, map);
  Steam_PostEvent(map);
}

// Handles come back from scripts as int64 and are turned back into the unsigned form the client
// uses, with the same 64 bits.
uint64_t Query(RValue* args) { return uint64_t(ArgInt64(args, 0)); }

// Returns a copy that outlives the CArgString; a null text becomes empty.
std::string Text(RValue* args, int32_t i) {
  CArgString text = ArgString(args, i);
  return text.c_str() ? text.c_str() : "";
}

// Query makers answer the int64 -1 without the store.
#define STEAM_OFF_QUERY()       \
  if (!Steam_IsInitialised()) { \
    ValueMakeInt64(result, -1); \
    return;                     \
  }

}  // namespace

// Shared by the query event, which fills a new map for each record, and the details event, which
// adds to the event map itself. Ids and file handles are added as int64 to keep all their bits;
// the smaller numbers and the flags go in as doubles.
void Steam_UGC_AddItemDetailsToMap(const store::ItemDetails& d, int32_t map) {
  DsMapAddInt64(map, "published_file_id", int64_t(d.publishedFileId));
  DsMapAddDouble(map, "result", d.result);
  DsMapAddDouble(map, "file_type", d.fileType);
  DsMapAddDouble(map, "creator_app_id", d.creatorAppId);
  DsMapAddDouble(map, "consumer_app_id", d.consumerAppId);
  DsMapAddString(map, "title", Steam_Field(d.title).c_str());
  DsMapAddString(map, "description", Steam_Field(d.description).c_str());
  DsMapAddInt64(map, "steam_id_owner", int64_t(d.owner));
  DsMapAddDouble(map, "time_created", d.timeCreated);
  DsMapAddDouble(map, "time_updated", d.timeUpdated);
  DsMapAddDouble(map, "time_added_to_user_list", d.timeAddedToUserList);
  DsMapAddDouble(map, "visibility", d.visibility);
  DsMapAddDouble(map, "banned", d.banned ? 1 : 0);
  DsMapAddDouble(map, "accepted_for_use", d.acceptedForUse ? 1 : 0);
  DsMapAddDouble(map, "tags_truncated", d.tagsTruncated ? 1 : 0);
  DsMapAddString(map, "tags", Steam_Field(d.tags).c_str());
  DsMapAddInt64(map, "handle_file", int64_t(d.file));
  DsMapAddInt64(map, "handle_preview_file", int64_t(d.previewFile));
  DsMapAddString(map, "filename", Steam_Field(d.fileName).c_str());
  DsMapAddDouble(map, "file_size", d.fileSize);
  DsMapAddDouble(map, "preview_file_size", d.previewFileSize);
  DsMapAddString(map, "url", Steam_Field(d.url).c_str());
  DsMapAddDouble(map, "votes_up", d.votesUp);
  DsMapAddDouble(map, "votes_down", d.votesDown);
  DsMapAddDouble(map, "score", double(d.score));
  DsMapAddDouble(map, "num_children", d.numChildren);
  // The account id is the low 32 bits of the owner's Steam id, stored signed: a low half of
  // 0x80000001 is given as -2147483647. The uint32_t cast in steam_ugc_create_query_user_ex turns
  // such a number back into the same bits.
  DsMapAddDouble(map, "account_id_owner", int32_t(uint32_t(d.owner)));
}

namespace steam {

// Makes a query over the current user's items for this game and returns its handle. Nothing is
// sent yet: the script may narrow the query with the filter functions and then passes the handle
// to steam_ugc_send_query.
SVC_BUILTIN(steam_ugc_create_query_user) {
  STEAM_OFF_QUERY();
  int32_t list = ArgInt32(args, 0), matching = ArgInt32(args, 1), sort = ArgInt32(args, 2),
          page = ArgInt32(args, 3);
  store::Workshop* w = Workshop();
  // The client wants the 32-bit account id, which is the low half of the 64-bit Steam id.
  uint32_t account = uint32_t(Steam_GetUserSteamID());
  // The creator app is passed as 0 and the consumer app is this game; the _ex form lets the script
  // choose both.
  ValueMakeInt64(result, w ? int64_t(w->CreateQueryUserRequest(account, list, matching, sort, 0,
                                                               Steam_AppId(), uint32_t(page)))
                           : 0);
}

// Here the script also names the account and both app ids, so the query can concern another user
// or another app.
SVC_BUILTIN(steam_ugc_create_query_user_ex) {
  STEAM_OFF_QUERY();
  int32_t list = ArgInt32(args, 0), matching = ArgInt32(args, 1), sort = ArgInt32(args, 2),
          page = ArgInt32(args, 3);
  uint32_t account = uint32_t(ArgInt32(args, 4)), creator = uint32_t(ArgInt32(args, 5)),
           consumer = uint32_t(ArgInt32(args, 6));
  store::Workshop* w = Workshop();
  ValueMakeInt64(result, w ? int64_t(w->CreateQueryUserRequest(account, list, matching, sort, creator,
                                                               consumer, uint32_t(page)))
                           : 0);
}

// Asks over all users' items, so no account is passed. The app ids are fixed as in
// steam_ugc_create_query_user.
SVC_BUILTIN(steam_ugc_create_query_all) {
  STEAM_OFF_QUERY();
  int32_t type = ArgInt32(args, 0), matching = ArgInt32(args, 1), page = ArgInt32(args, 2);
  store::Workshop* w = Workshop();
  ValueMakeInt64(result,
                 w ? int64_t(w->CreateQueryAllRequest(type, matching, 0, Steam_AppId(), uint32_t(page))) : 0);
}

SVC_BUILTIN(steam_ugc_create_query_all_ex) {
  STEAM_OFF_QUERY();
  int32_t type = ArgInt32(args, 0), matching = ArgInt32(args, 1), page = ArgInt32(args, 2);
  uint32_t creator = uint32_t(ArgInt32(args, 3)), consumer = uint32_t(ArgInt32(args, 4));
  store::Workshop* w = Workshop();
  ValueMakeInt64(
      result, w ? int64_t(w->CreateQueryAllRequest(type, matching, creator, consumer, uint32_t(page))) : 0);
}

// This and the filters after it act on a query that has been made but not yet sent. They answer 1
// when the client accepted the change and 0 when it refused or there is no workshop.
SVC_BUILTIN(steam_ugc_query_set_cloud_filename_filter) {
  STEAM_OFF_ANSWER(-1);
  uint64_t q = Query(args);
  std::string name = Text(args, 1);
  store::Workshop* w = Workshop();
  ValueMakeReal(result, w && w->SetCloudFileNameFilter(q, name.c_str()) ? 1 : 0);
}

SVC_BUILTIN(steam_ugc_query_set_match_any_tag) {
  STEAM_OFF_ANSWER(-1);
  uint64_t q = Query(args);
  bool value = ArgInt32(args, 1) != 0;
  store::Workshop* w = Workshop();
  ValueMakeReal(result, w && w->SetMatchAnyTag(q, value) ? 1 : 0);
}

SVC_BUILTIN(steam_ugc_query_set_search_text) {
  STEAM_OFF_ANSWER(-1);
  uint64_t q = Query(args);
  std::string text = Text(args, 1);
  store::Workshop* w = Workshop();
  ValueMakeReal(result, w && w->SetSearchText(q, text.c_str()) ? 1 : 0);
}

SVC_BUILTIN(steam_ugc_query_set_ranked_by_trend_days) {
  STEAM_OFF_ANSWER(-1);
  uint64_t q = Query(args);
  uint32_t days = uint32_t(ArgInt32(args, 1));
  store::Workshop* w = Workshop();
  ValueMakeReal(result, w && w->SetRankedByTrendDays(q, days) ? 1 : 0);
}

// Adds one tag per call, so a script calls it again for each further tag.
SVC_BUILTIN(steam_ugc_query_add_required_tag) {
  STEAM_OFF_ANSWER(-1);
  uint64_t q = Query(args);
  std::string tag = Text(args, 1);
  store::Workshop* w = Workshop();
  ValueMakeReal(result, w && w->AddRequiredTag(q, tag.c_str()) ? 1 : 0);
}

SVC_BUILTIN(steam_ugc_query_add_excluded_tag) {
  STEAM_OFF_ANSWER(-1);
  uint64_t q = Query(args);
  std::string tag = Text(args, 1);
  store::Workshop* w = Workshop();
  ValueMakeReal(result, w && w->AddExcludedTag(q, tag.c_str()) ? 1 : 0);
}

SVC_BUILTIN(steam_ugc_query_set_return_long_description) {
  STEAM_OFF_ANSWER(-1);
  uint64_t q = Query(args);
  bool value = ArgInt32(args, 1) != 0;
  store::Workshop* w = Workshop();
  ValueMakeReal(result, w && w->SetReturnLongDescription(q, value) ? 1 : 0);
}

SVC_BUILTIN(steam_ugc_query_set_return_total_only) {
  STEAM_OFF_ANSWER(-1);
  uint64_t q = Query(args);
  bool value = ArgInt32(args, 1) != 0;
  store::Workshop* w = Workshop();
  ValueMakeReal(result, w && w->SetReturnTotalOnly(q, value) ? 1 : 0);
}

SVC_BUILTIN(steam_ugc_query_set_allow_cached_response) {
  STEAM_OFF_ANSWER(-1);
  uint64_t q = Query(args);
  uint32_t age = uint32_t(ArgInt32(args, 1));
  store::Workshop* w = Workshop();
  ValueMakeReal(result, w && w->SetAllowCachedResponse(q, age) ? 1 : 0);
}

// The handle also travels as decimal text, the only extra data a handler receives, so that
// Steam_UGC_PostQueryEvent can release the query even when the answer does not name it.
SVC_BUILTIN(steam_ugc_send_query) {
  STEAM_OFF_ANSWER(-1);
  uint64_t q = Query(args);
  store::Workshop* w = Workshop();
  ValueMakeReal(result, Steam_UGC_Request<store::QueryCompleted>(
                            Steam_UGC_PostQueryEvent, [&] { return w ? w->SendQueryRequest(q) : 0; },
                            std::to_string(q)));
}

// Needs no query handle: the item id is enough, and there is nothing to release when the answer
// arrives.
SVC_BUILTIN(steam_ugc_request_item_details) {
  STEAM_OFF_ANSWER(-1);
  uint64_t item = uint64_t(ArgInt64(args, 0));
  uint32_t age = uint32_t(ArgInt32(args, 1));
  store::Workshop* w = Workshop();
  ValueMakeReal(result, Steam_UGC_Request<store::ItemDetailsResult>(Steam_UGC_PostItemDetailsEvent, [&] {
                  return w ? w->RequestItemDetails(item, age) : 0;
                }));
}

}  // namespace steam
