// Workshop items: creating and updating items, subscriptions, install and update information,
// downloads, and the client's notices about this game's items. The folder of every installed item
// joins the read allow-list so scripts can read its files.
#include <algorithm>
#include <string>
#include <vector>

#include "core/arg_readers.h"
#include "core/console.h"
#include "core/ref_array.h"
#include "core/ref_string.h"
#include "core/value.h"
#include "ds/ds_list.h"
#include "ds/ds_map.h"
#include "lib/file_support.h"
#include "lib/save_area.h"
#include "services/store/store_internal.h"

namespace {

// Subscribed items read at once at most (the ids' room is allocated up front).
constexpr uint32_t kMaxSubscribedItems = 100000;
// A destination path for a download must be shorter than this.
constexpr size_t kMaxDownloadPath = 2048;

// Gives null while g_SteamInterfaces is null, so callers test the pointer before they call through
// it or hand it to InstallInfo or SubscribedItems.
store::Workshop* Workshop() { return g_SteamInterfaces ? g_SteamInterfaces->workshop() : nullptr; }

// After an I/O failure the answer's own result field is not reported; the event carries 0 in its
// place.
int32_t Result(int32_t result, bool ioFailure) { return ioFailure ? 0 : result; }

// Builds the three entries shared by the events that answer a script's request. A numeric entry
// passes a null text and a text entry passes 0.0 as its number, so the leading count must match
// the number of such triples. The caller adds its own entries to the returned map and then posts
// it.
int32_t EventMap(int32_t id, const char* type, int32_t result) {
  return DsMapFromPairs(3, "id", double(id), (const char*)nullptr, "event_type", 0.0, type, "result",
                        double(result), (const char*)nullptr);
}

// Handles the answer to steam_ugc_create_item. The new item's id reaches the script through this
// event, since the builtin itself returns before the client has answered.
void PostCreateItem(const store::CreateItemResult& r, bool io, int32_t id, const std::string&) {
  int32_t map = EventMap(id, "ugc_create_item", Result(r.result, io));
  DsMapAddDouble(map, "legal_agreement_required", r.legalAgreementRequired ? 1 : 0);
  // Ids are added as int64 because a double holds whole numbers exactly only up to 2^53, and a
  // 64-bit id may be larger.
  DsMapAddInt64(map, "published_file_id", int64_t(r.publishedFileId));
  Steam_PostEvent(map);
}

// Unlike the create event, this one carries no published_file_id, so a script with several updates
// running has to tell them apart by "id".
void PostUpdateItem(const store::SubmitItemUpdateResult& r, bool io, int32_t id, const std::string&) {
  int32_t map = EventMap(id, "ugc_update_item", Result(r.result, io));
  DsMapAddDouble(map, "legal_agreement_required", r.legalAgreementRequired ? 1 : 0);
  Steam_PostEvent(map);
}

// The item id is copied from the answer, not from the script's argument, so after a failed call it
// is whatever the answer structure holds.
void PostSubscribe(const store::SubscribeItemResult& r, bool io, int32_t id, const std::string&) {
  int32_t map = EventMap(id, "ugc_subscribe_item", Result(r.result, io));
  DsMapAddInt64(map, "published_file_id", int64_t(r.publishedFileId));
  Steam_PostEvent(map);
}

void PostUnsubscribe(const store::UnsubscribeItemResult& r, bool io, int32_t id, const std::string&) {
  int32_t map = EventMap(id, "ugc_unsubscribe_item", Result(r.result, io));
  DsMapAddInt64(map, "published_file_id", int64_t(r.publishedFileId));
  Steam_PostEvent(map);
}

// The destination is the text steam_ugc_download handed to Steam_UGC_Request along with this
// handler. The event gives it beside the file name the client reports, so a script can match the
// download to the name it asked for.
void PostDownload(const store::DownloadResult& r, bool io, int32_t id, const std::string& destination) {
  int32_t map = EventMap(id, "ugc_download", Result(r.result, io));
  DsMapAddString(map, "original_filename", Steam_Field(r.fileName).c_str());
  DsMapAddString(map, "dest_filename", destination.c_str());
  DsMapAddInt64(map, "ugc_handle", int64_t(r.ugcHandle));
  Steam_PostEvent(map);
}

// Notices come from the client unasked, so this map has neither the "id" nor the "result" that
// EventMap puts in the answers to requests.
void PostNotice(const char* type, uint64_t publishedFileId) {
  int32_t map = DsMapFromPairs(1, "event_type", 0.0, type);
  DsMapAddInt64(map, "published_file_id", int64_t(publishedFileId));
  Steam_PostEvent(map);
}

// The folder an install reports (the file's folder for a legacy item) joins the read allow-list once.
// Only an absolute path naming an existing folder other than the root is taken: the text comes from
// the library.
void Steam_UGC_WhitelistFolder(const std::string& reported, uint32_t state) {
  // For a legacy item the client reports the path of a single file, so its directory is taken;
  // other items report the folder itself. With the legacy bit set, "/w/12/a.dat" leads to "/w/12".
  std::string path = (state & store::kItemLegacy) ? File_GetDirectory(reported.c_str()) : reported;
  // The empty test has to come first, because the next one reads path[0].
  if (path.empty() || path[0] != '/') return;
  path = LoadSave_Normalise(path);
  // The root test runs on the normalised text, so another spelling that normalises to "/" is
  // turned away too. Letting the root in would open the whole file system to scripts.
  if (path == "/" || !File_DirectoryExists(path.c_str())) return;
  // A false answer ends the call without the log line, so the console names a folder only when the
  // list took it.
  if (!ChosenFileNames_AddOpenFolder(path.c_str())) return;
  ReleaseConsole->Output("Adding Workshop Item to whitelist: %s\n", path.c_str());
}

// Reads the folder through a temporary buffer of capacity bytes and copies it out as a string. The
// capacity must be at least 1, since back() is used on the buffer; the callers pass 1024 and 512.
// On false, *folder is left untouched.
bool InstallInfo(store::Workshop* w, uint64_t item, uint64_t* size, std::string* folder, uint32_t capacity) {
  std::vector<char> buffer(capacity, '\0');
  uint32_t stamp = 0;
  if (!w->GetItemInstallInfo(item, size, buffer.data(), capacity, &stamp)) return false;
  // Ends the text even when the client filled the whole buffer, so the copy below cannot run past
  // it.
  buffer.back() = '\0';
  *folder = buffer.data();
  return true;
}

// Used for items found at startup and for items installed later. An item without install
// information is skipped quietly, which is normal for one that is subscribed but not yet on disk.
void Steam_UGC_WhitelistInstalledItem(uint64_t item) {
  store::Workshop* w = Workshop();
  if (!w) return;
  // The state is needed for its legacy bit, which decides how Steam_UGC_WhitelistFolder reads the
  // reported path.
  uint32_t state = w->GetItemState(item);
  uint64_t size = 0;
  std::string folder;
  if (!InstallInfo(w, item, &size, &folder, 1024)) return;
  Steam_UGC_WhitelistFolder(folder, state);
}

// The subscribed items' ids (at most what the client counted, and never more than the limit).
std::vector<uint64_t> SubscribedItems(store::Workshop* w, uint32_t count) {
  // The limit bounds the allocation below: a count of 250000 makes room for 100000 ids, and the
  // client is told that same smaller size.
  count = std::min(count, kMaxSubscribedItems);
  std::vector<uint64_t> ids(count, 0);
  if (count == 0) return ids;
  // The number written can differ from the number counted a moment earlier. With room for 5 ids,
  // an answer of 3 shrinks the list to 3, and an answer of 8 is held to 5 so that resize never
  // adds ids the client did not write.
  uint32_t filled = std::min(w->GetSubscribedItems(ids.data(), count), count);
  ids.resize(filled);
  return ids;
}

// Receives the client's workshop notices from construction to destruction. The three members are
// bound to this object's address, so it must stay where it was created; it is therefore held by
// pointer in g_ugc. Each handler drops notices that carry another game's app id before it logs or
// posts anything.
class CUGCCallbacks {
 public:
  CUGCCallbacks()
      : subscribed_(this, &CUGCCallbacks::OnItemSubscribed),
        unsubscribed_(this, &CUGCCallbacks::OnItemUnsubscribed),
        installed_(this, &CUGCCallbacks::OnItemInstalled) {}

 private:
  void OnItemSubscribed(store::ItemSubscribed* r) {
    if (r->appId != Steam_AppId()) return;
    ReleaseConsole->Output("Steam UGC - an item was subscribed (%ld)\n", long(int32_t(r->publishedFileId)));
    PostNotice("ugc_item_subscribed", r->publishedFileId);
  }
  void OnItemUnsubscribed(store::ItemUnsubscribed* r) {
    if (r->appId != Steam_AppId()) return;
    ReleaseConsole->Output("Steam UGC - an item was unsubscribed (%ld)\n", long(int32_t(r->publishedFileId)));
    PostNotice("ugc_item_unsubscribed", r->publishedFileId);
  }
  void OnItemInstalled(store::ItemInstalled* r) {
    if (r->appId != Steam_AppId()) return;
    ReleaseConsole->Output("SteamUGC - an item was installed (%x)\n", uint32_t(r->publishedFileId));
    // The folder is opened before the event is posted, so a script reacting to
    // "ugc_item_installed" can already read the item's files.
    Steam_UGC_WhitelistInstalledItem(r->publishedFileId);
    PostNotice("ugc_item_installed", r->publishedFileId);
  }
  StoreCallback<CUGCCallbacks, store::ItemSubscribed> subscribed_;
  StoreCallback<CUGCCallbacks, store::ItemUnsubscribed> unsubscribed_;
  StoreCallback<CUGCCallbacks, store::ItemInstalled> installed_;
};
// Owned here: created by Steam_UGC_Init and deleted by Steam_UGC_Shutdown.
CUGCCallbacks* g_ugc = nullptr;

// Copies the argument into a string of its own, because the CArgString is gone once this returns.
// A null text becomes an empty string, so callers can use c_str() freely.
std::string Text(RValue* args, int32_t i) {
  CArgString text = ArgString(args, i);
  return text.c_str() ? text.c_str() : "";
}

// A folder or file of the save area, else beside the program; empty when neither.
std::string ContentFolder(const std::string& name) {
  // The save area is tried first, so a folder there wins over one of the same name beside the
  // program. Both tries ask for an existing directory; a plain file does not pass.
  std::string path = LoadSave_SavePath(name.c_str());
  if (!path.empty() && File_DirectoryExists(path.c_str())) return path;
  path = LoadSave_BundlePath(name.c_str());
  if (!path.empty() && File_DirectoryExists(path.c_str())) return path;
  return std::string();
}

// The table is indexed by the client's status number, so the order of the texts matters: 3 gives
// "UploadingContent". Numbers outside 0 to 5 give "unknown" instead of reading past the table.
const char* StatusText(int32_t status) {
  static const char* const kTexts[] = {"Invalid",          "PreparingConfig",      "PreparingContent",
                                       "UploadingContent", "UploadingPreviewFile", "CommittingChanges"};
  return status >= 0 && status <= 5 ? kTexts[status] : "unknown";
}

}  // namespace

// Registers the notices, then opens the folders of items that were installed before this run;
// later installs arrive through OnItemInstalled.
void Steam_UGC_Init() {
  // This comes before the workshop test, so the callback object exists even when the function
  // stops early, and Steam_UGC_Shutdown still has to delete it.
  g_ugc = new CUGCCallbacks;
  store::User* user = g_SteamInterfaces ? g_SteamInterfaces->user() : nullptr;
  if (user && user->LoggedOn())
    ReleaseConsole->Output("Logged in steam user id %ld\n", long(int32_t(Steam_GetUserSteamID())));
  store::Workshop* w = Workshop();
  if (!w) {
    ReleaseConsole->Output("SteamUGC is NULL, stopping init\n");
    return;
  }
  uint32_t count = w->GetNumSubscribedItems();
  ReleaseConsole->Output("Found %d subscribed items\n", int32_t(count));
  // The signed test also skips the loop for counts of 2^31 and above: 3000000000 reads as
  // -1294967296.
  if (int32_t(count) > 0)
    for (uint64_t id : SubscribedItems(w, count)) Steam_UGC_WhitelistInstalledItem(id);
}

// Deleting the object ends its three callback members; clearing the pointer makes a second call
// harmless, since deleting null does nothing.
void Steam_UGC_Shutdown() {
  delete g_ugc;
  g_ugc = nullptr;
}

namespace steam {

// Returns the number from Steam_UGC_Request at once; the outcome comes later through
// PostCreateItem. The lambda captures locals by reference, here and in the other requests, so the
// helper has to call it before the builtin returns.
SVC_BUILTIN(steam_ugc_create_item) {
  STEAM_OFF_ANSWER(-1);
  uint32_t app = uint32_t(ArgInt32(args, 0));
  int32_t type = ArgInt32(args, 1);
  store::Workshop* w = Workshop();
  ValueMakeReal(result, Steam_UGC_Request<store::CreateItemResult>(
                            PostCreateItem, [&] { return w ? w->CreateItem(app, type) : 0; }));
}

// Off: the result stays as the call gate set it (undefined).
SVC_BUILTIN(steam_ugc_start_item_update) {
  if (!Steam_IsInitialised()) return;
  uint32_t app = uint32_t(ArgInt32(args, 0));
  uint64_t item = uint64_t(ArgInt64(args, 1));
  store::Workshop* w = Workshop();
  // The handle ties an update together: the script passes it to the set_item functions and finally
  // to steam_ugc_submit_item_update. It is returned as int64 so that all 64 bits survive the trip.
  // Without a workshop it is 0.
  ValueMakeInt64(result, w ? int64_t(w->StartItemUpdate(app, item)) : 0);
}

// Like the other setters, this changes the pending update named by the handle and answers 1 or 0
// directly; no event follows.
SVC_BUILTIN(steam_ugc_set_item_title) {
  STEAM_OFF_ANSWER(-1);
  uint64_t update = uint64_t(ArgInt64(args, 0));
  std::string title = Text(args, 1);
  store::Workshop* w = Workshop();
  ValueMakeReal(result, w && w->SetItemTitle(update, title.c_str()) ? 1 : 0);
}

SVC_BUILTIN(steam_ugc_set_item_description) {
  STEAM_OFF_ANSWER(-1);
  uint64_t update = uint64_t(ArgInt64(args, 0));
  std::string description = Text(args, 1);
  store::Workshop* w = Workshop();
  ValueMakeReal(result, w && w->SetItemDescription(update, description.c_str()) ? 1 : 0);
}

SVC_BUILTIN(steam_ugc_set_item_visibility) {
  STEAM_OFF_ANSWER(-1);
  uint64_t update = uint64_t(ArgInt64(args, 0));
  int32_t visibility = ArgInt32(args, 1);
  store::Workshop* w = Workshop();
  ValueMakeReal(result, w && w->SetItemVisibility(update, visibility) ? 1 : 0);
}

// The texts of the first row of the array, in order; anything else (other kinds, marked values, a
// second argument that is not an array or has no rows) gives no tag.
SVC_BUILTIN(steam_ugc_set_item_tags) {
  STEAM_OFF_ANSWER(-1);
  uint64_t update = uint64_t(ArgInt64(args, 0));
  // These pointers borrow the script's own strings without copying them, so they may be used only
  // while the argument array is alive, which covers the SetItemTags call below.
  std::vector<const char*> tags;
  if (argc > 1 && ValueKind(&args[1]) == VALUE_ARRAY && args[1].arr && args[1].arr->rowCount > 0 &&
      args[1].arr->rows) {
    const RefArrayRow& row = args[1].arr->rows[0];
    // A row without items ends the loop before the first read. Skipped entries leave no gap: "a",
    // 5, "b" gives the two tags "a" and "b".
    for (int32_t i = 0; row.items && i < row.length; i++) {
      const RValue& v = row.items[i];
      if (v.kind != VALUE_STRING || !v.str || !v.str->text) continue;
      tags.push_back(v.str->text);
    }
  }
  store::Workshop* w = Workshop();
  // An empty list is answered with 0 without calling the client, so this function cannot be used
  // to clear an item's tags.
  if (tags.empty() || !w) {
    ValueMakeReal(result, 0);
    return;
  }
  store::TextList list{tags.data(), int32_t(tags.size())};
  ValueMakeReal(result, w->SetItemTags(update, &list) ? 1 : 0);
}

SVC_BUILTIN(steam_ugc_set_item_content) {
  STEAM_OFF_ANSWER(-1);
  uint64_t update = uint64_t(ArgInt64(args, 0));
  std::string name = Text(args, 1);
  // The script's relative name is turned into a full path here, because the client needs a real
  // folder to upload from. The name itself is kept for the error line.
  std::string path = ContentFolder(name);
  store::Workshop* w = Workshop();
  if (path.empty() || !w) {
    ReleaseConsole->Output("ERROR:failed to find content directory %s\n", name.c_str());
    ValueMakeReal(result, 0);
    return;
  }
  ReleaseConsole->Output("Found content directory: %s\n", path.c_str());
  int32_t ok = w->SetItemContent(update, path.c_str()) ? 1 : 0;
  ReleaseConsole->Output("SetItemContent result=%d\n", ok);
  ValueMakeReal(result, ok);
}

SVC_BUILTIN(steam_ugc_set_item_preview) {
  STEAM_OFF_ANSWER(-1);
  uint64_t update = uint64_t(ArgInt64(args, 0));
  std::string name = Text(args, 1);
  std::string path;
  // As with content, a file in the save area wins over one of the same name beside the program.
  // When neither exists the path stays empty and the next test refuses it.
  if (LoadSave_SaveFileExists(name.c_str()))
    path = LoadSave_SavePath(name.c_str());
  else if (LoadSave_BundleFileExists(name.c_str()))
    path = LoadSave_BundlePath(name.c_str());
  store::Workshop* w = Workshop();
  if (path.empty() || !w) {
    ReleaseConsole->Output("ERROR:failed to find preview file %s\n", name.c_str());
    ValueMakeReal(result, 0);
    return;
  }
  ReleaseConsole->Output("found preview file: %s\n", path.c_str());
  int32_t ok = w->SetItemPreview(update, path.c_str()) ? 1 : 0;
  ReleaseConsole->Output("SetItemPreview result=%d\n", ok);
  ValueMakeReal(result, ok);
}

// Last step of an update: sends what the setters collected under the handle. PostUpdateItem
// reports the end, and until then steam_ugc_get_item_update_progress can be polled with the same
// handle.
SVC_BUILTIN(steam_ugc_submit_item_update) {
  STEAM_OFF_ANSWER(-1);
  uint64_t update = uint64_t(ArgInt64(args, 0));
  std::string note = Text(args, 1);
  store::Workshop* w = Workshop();
  ValueMakeReal(result, Steam_UGC_Request<store::SubmitItemUpdateResult>(PostUpdateItem, [&] {
                  return w ? w->SubmitItemUpdate(update, note.c_str()) : 0;
                }));
}

SVC_BUILTIN(steam_ugc_get_item_update_progress) {
  STEAM_OFF_ANSWER(-1);
  uint64_t update = uint64_t(ArgInt64(args, 0));
  int32_t map = ArgInt32(args, 1);
  store::Workshop* w = Workshop();
  uint64_t processed = 0, total = 0;
  int32_t status = w ? w->GetItemUpdateProgress(update, &processed, &total) : 0;
  // A negative map index skips the filling. Otherwise the map is cleared first, so a script can
  // reuse one map for repeated polling without old entries staying behind.
  if (map >= 0) {
    DsMapClear(map);
    DsMapAddDouble(map, "status_code", status);
    DsMapAddString(map, "status_string", StatusText(status));
    DsMapAddDouble(map, "bytes_processed", double(processed));
    DsMapAddDouble(map, "bytes_total", double(total));
  }
  ValueMakeReal(result, 1);
}

SVC_BUILTIN(steam_ugc_subscribe_item) {
  STEAM_OFF_ANSWER(-1);
  uint64_t item = uint64_t(ArgInt64(args, 0));
  store::Workshop* w = Workshop();
  ValueMakeReal(result, Steam_UGC_Request<store::SubscribeItemResult>(
                            PostSubscribe, [&] { return w ? w->SubscribeItem(item) : 0; }));
}

SVC_BUILTIN(steam_ugc_unsubscribe_item) {
  STEAM_OFF_ANSWER(-1);
  uint64_t item = uint64_t(ArgInt64(args, 0));
  store::Workshop* w = Workshop();
  ValueMakeReal(result, Steam_UGC_Request<store::UnsubscribeItemResult>(
                            PostUnsubscribe, [&] { return w ? w->UnsubscribeItem(item) : 0; }));
}

SVC_BUILTIN(steam_ugc_num_subscribed_items) {
  STEAM_OFF_ANSWER(-1);
  store::Workshop* w = Workshop();
  // This is the client's full count. The list from steam_ugc_get_subscribed_items can be shorter,
  // since it stops at kMaxSubscribedItems.
  ValueMakeReal(result, w ? double(w->GetNumSubscribedItems()) : 0);
}

SVC_BUILTIN(steam_ugc_get_subscribed_items) {
  STEAM_OFF_ANSWER(-1);
  int32_t list = ArgInt32(args, 0);
  store::Workshop* w = Workshop();
  uint32_t count = w ? w->GetNumSubscribedItems() : 0;
  if (list < 0) {
    ValueMakeReal(result, 0);
    return;
  }
  // Cleared before the count is tested, so a user without subscriptions gets an empty list and not
  // the ids of an earlier call.
  DsListClear(list);
  if (count == 0 || !w) {
    ValueMakeReal(result, 0);
    return;
  }
  std::vector<uint64_t> ids = SubscribedItems(w, count);
  for (uint64_t id : ids) DsListAddInt64(list, int64_t(id));
  // Answers the number of ids actually added, which may be below the count asked for.
  ValueMakeReal(result, double(ids.size()));
}

SVC_BUILTIN(steam_ugc_get_item_install_info) {
  STEAM_OFF_ANSWER(-1);
  uint64_t item = uint64_t(ArgInt64(args, 0));
  int32_t map = ArgInt32(args, 1);
  store::Workshop* w = Workshop();
  uint32_t state = w ? w->GetItemState(item) : 0;
  uint64_t size = 0;
  std::string folder;
  bool ok = w && InstallInfo(w, item, &size, &folder, 512);
  // The map is cleared even when the lookup failed, so an empty map goes with an answer of 0.
  if (map >= 0) {
    DsMapClear(map);
    if (ok) {
      DsMapAddDouble(map, "size_on_disk", double(size));
      DsMapAddDouble(map, "legacy_item", (state & store::kItemLegacy) ? 1 : 0);
      DsMapAddString(map, "folder", folder.c_str());
    }
  }
  // Done whether or not the script gave a map, so asking about an installed item is enough to make
  // its folder readable.
  if (ok) Steam_UGC_WhitelistFolder(folder, state);
  ValueMakeReal(result, ok ? 1 : 0);
}

SVC_BUILTIN(steam_ugc_get_item_update_info) {
  STEAM_OFF_ANSWER(-1);
  uint64_t item = uint64_t(ArgInt64(args, 0));
  int32_t map = ArgInt32(args, 1);
  store::Workshop* w = Workshop();
  uint64_t downloaded = 0, total = 0;
  // The download information alone decides success. The state flags are reported only when it was
  // available, even though the state is read in either case.
  bool ok = w && w->GetItemDownloadInfo(item, &downloaded, &total);
  uint32_t state = w ? w->GetItemState(item) : 0;
  if (map >= 0) {
    DsMapClear(map);
    if (ok) {
      DsMapAddDouble(map, "needs_update", (state & store::kItemNeedsUpdate) ? 1 : 0);
      DsMapAddDouble(map, "is_downloading", (state & store::kItemDownloading) ? 1 : 0);
      DsMapAddDouble(map, "bytes_downloaded", double(downloaded));
      DsMapAddDouble(map, "bytes_total", double(total));
      DsMapAddDouble(map, "is_legacy", (state & store::kItemLegacy) ? 1 : 0);
      DsMapAddDouble(map, "is_download_pending", (state & store::kItemDownloadPending) ? 1 : 0);
      DsMapAddDouble(map, "is_installed", (state & store::kItemInstalled) ? 1 : 0);
    }
  }
  ValueMakeReal(result, ok ? 1 : 0);
}

// The file is written in the save area under the script's name (refused when that would leave it);
// the event gives the name as the script wrote it.
SVC_BUILTIN(steam_ugc_download) {
  STEAM_OFF_ANSWER(-1);
  uint64_t handle = uint64_t(ArgInt64(args, 0));
  std::string destination = Text(args, 1);
  // An empty name is kept away from LoadSave_SavePath and goes straight to the refusal below.
  std::string path = destination.empty() ? std::string() : LoadSave_SavePath(destination.c_str());
  // All three tests come before the request, so a refused name starts no download and no event
  // follows; the script sees only the -1.
  if (path.empty() || path.size() >= kMaxDownloadPath || !LoadSave_InSaveArea(path)) {
    ReleaseConsole->Output("steam_ugc_download: refused destination %s\n", destination.c_str());
    ValueMakeReal(result, -1);
    return;
  }
  store::RemoteStorage* storage = g_SteamInterfaces ? g_SteamInterfaces->remoteStorage() : nullptr;
  // The full path goes to the client, while the event gets at most the first 1023 bytes of the
  // script's name: a name of 1500 bytes comes back cut to 1023.
  ValueMakeReal(
      result,
      Steam_UGC_Request<store::DownloadResult>(
          PostDownload, [&] { return storage ? storage->DownloadToLocation(handle, path.c_str(), 0) : 0; },
          destination.substr(0, 1023)));
}

}  // namespace steam
