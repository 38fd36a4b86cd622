// Cloud files of the user (remote storage) and publishing a cloud file to the workshop. Shares and
// publishes report their outcome on the release console only.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/arg_readers.h"
#include "core/console.h"
#include "core/value.h"
#include "lib/save_area.h"
#include "services/store/store_internal.h"

namespace {

// A cloud file is read whole up to this size (the store's own limit per file); a larger one reads as
// empty.
constexpr int32_t kMaxCloudFile = 100 * 1024 * 1024;

// Null when the interfaces are not there, so each caller tests the pointer before it uses it.
store::RemoteStorage* Storage() { return g_SteamInterfaces ? g_SteamInterfaces->remoteStorage() : nullptr; }

// A missing user interface counts as not logged on, so callers give the same message for both.
bool LoggedOn() {
  store::User* user = g_SteamInterfaces ? g_SteamInterfaces->user() : nullptr;
  return user && user->LoggedOn();
}

// The publish in progress (one at a time).
struct PublishState {
  // Set by Steam_PublishWorkshopFile and held through both stages, the shares and then the publish
  // request. Each path that ends a publish must clear it, or later publishes are refused.
  bool inProgress = false;
  // Stays true once one share has failed, so a later success of the other share cannot revive the
  // publish.
  bool shareFailed = false;
  // Share answers still awaited: 2 with a preview, 1 without.
  int32_t pendingShares = 0;
  // Kept here because the publish request is made only when the last share answer arrives, long
  // after the built-in has returned.
  std::string file, preview, title, description;
};
PublishState g_publish;

// Declared ahead because the share handler below calls it, while its body needs g_publishResult
// and Storage.
void Steam_OnPublishShareResult(store::FileShareResult* r, bool ioFailure);

class RemoteStorageCallbacks {
 public:
  void Watch(uint64_t call) { publish_.Set(call, this, &RemoteStorageCallbacks::OnPublishResult); }

 private:
  // Last stage of a publish. After a transport failure the answer is zeroed, so the message then
  // shows error code 0.
  void OnPublishResult(store::PublishFileResult* r, bool ioFailure) {
    if (r->result == store::kResultOk && !ioFailure)
      ReleaseConsole->Output("workshop publish success\n");
    else
      ReleaseConsole->Output("Error publishing to workshop - error code %d\n", r->result);
    // Cleared on success and failure alike, so that the next publish can start.
    g_publish.inProgress = false;
  }
  StoreCallResult<RemoteStorageCallbacks, store::PublishFileResult> publish_;
};
RemoteStorageCallbacks* g_publishResult = nullptr;

// One share request: of steam_file_share (its answer is only logged) or of a publish.
class CFileShareResultHandler : public StoreRequest {
 public:
  // The handler is created with new for one request and nobody keeps a pointer to it; it frees
  // itself once its answer has been handled.
  void Watch(uint64_t call) { result_.Set(call, this, &CFileShareResultHandler::OnShareResult); }
  void WatchPublishShare(uint64_t call) {
    result_.Set(call, this, &CFileShareResultHandler::OnPublishShareResult);
  }

 private:
  void OnShareResult(store::FileShareResult* r, bool ioFailure) {
    if (ioFailure)
      ReleaseConsole->Output("File share failed : IO Failure\n");
    else if (r->result != store::kResultOk)
      ReleaseConsole->Output("File share failed with error: %d\n", r->result);
    else
      ReleaseConsole->Output("File share success\n");
    // Must stay the last statement: no member may be used after it.
    delete this;
  }
  void OnPublishShareResult(store::FileShareResult* r, bool ioFailure) {
    Steam_OnPublishShareResult(r, ioFailure);
    delete this;
  }
  StoreCallResult<CFileShareResultHandler, store::FileShareResult> result_;
};

// Joins the share answers of one publish. With a preview the first answer takes pendingShares from
// 2 to 1 and returns; the second takes it to 0 and goes on to the publish request, or ends the
// publish if either share failed.
void Steam_OnPublishShareResult(store::FileShareResult* r, bool ioFailure) {
  if (r->result == store::kResultOk && !ioFailure) {
    ReleaseConsole->Output("File share success\n");
  } else {
    if (ioFailure)
      ReleaseConsole->Output("File share failed: IO Failure\n");
    else
      ReleaseConsole->Output("File share failed with error: %d\n", r->result);
    g_publish.shareFailed = true;
  }
  // Counted down on failure too. Ending at the first failure would let a new publish start while
  // an old answer is still due, and that answer would be counted against the new one.
  if (--g_publish.pendingShares > 0) return;
  if (g_publish.shareFailed) {
    g_publish.inProgress = false;
    return;
  }
  store::RemoteStorage* storage = Storage();
  // The store may have been shut down between the request and this answer.
  if (!storage || !g_publishResult) {
    g_publish.inProgress = false;
    return;
  }
  // inProgress stays true here; OnPublishResult clears it. Without a preview its name is passed as
  // an empty text, not as null.
  g_publishResult->Watch(storage->PublishWorkshopFile(g_publish.file.c_str(), g_publish.preview.c_str(),
                                                      Steam_AppId(), g_publish.title.c_str(),
                                                      g_publish.description.c_str(), 0, nullptr, 0));
}

// Copies the argument and turns a null text into an empty one, since a std::string must not be
// built from null.
std::string Text(RValue* args, int32_t i) {
  CArgString text = ArgString(args, i);
  return text.c_str() ? text.c_str() : "";
}

double Steam_FileWrite(const std::string& name, const char* data, size_t length, int32_t size) {
  store::RemoteStorage* storage = Storage();
  if (!storage) return 0;
  // The name is forgotten first, whatever comes of the write; never more than the data holds.
  storage->FileForget(name.c_str());
  if (size < 0) return 0;
  // A size of 10 with 4 bytes of data writes 4; a size of 0 writes an empty file. The cast to
  // size_t relies on negative sizes having been turned away above.
  size = int32_t(std::min<size_t>(size_t(size), length));
  if (!storage->FileWrite(name.c_str(), data, size)) return 0;
  // Done only after a successful write; its own result does not change the answer.
  storage->SetSyncPlatforms(name.c_str(), 0xFFFFFFFFu);
  return 1;
}

// The save area is searched before the bundle, so a saved file hides a bundled one of the same
// name.
double Steam_FileWriteFile(const std::string& name, const std::string& local) {
  std::string path;
  if (LoadSave_SaveFileExists(local.c_str()))
    path = LoadSave_SavePath(local.c_str());
  else if (LoadSave_BundleFileExists(local.c_str()))
    path = LoadSave_BundlePath(local.c_str());
  if (path.empty()) {
    ReleaseConsole->Output("Failed to find local file %s\n", local.c_str());
    return 0;
  }
  std::string bytes;
  // The size limit also keeps the cast to int32_t below lossless: 104857600 fits. A file of
  // exactly that size is still accepted.
  if (!LoadSave_ReadFile(path, &bytes) || bytes.size() > size_t(kMaxCloudFile)) {
    ReleaseConsole->Output("ERROR!!! :: Failed to open file: %s\n", path.c_str());
    return 0;
  }
  // The true length is passed, so zero bytes inside the file are written too, unlike in
  // steam_file_write, which stops at the first one.
  return Steam_FileWrite(name, bytes.data(), bytes.size(), int32_t(bytes.size()));
}

// Every failure gives an empty text, so a caller cannot tell it from an empty file.
std::string Steam_FileRead(const std::string& name) {
  store::RemoteStorage* storage = Storage();
  if (!storage) return std::string();
  if (!storage->FileExists(name.c_str())) {
    ReleaseConsole->Output("File read failed: file does not exist\n");
    return std::string();
  }
  int32_t size = storage->GetFileSize(name.c_str());
  // The size comes from the library, so it is bounded before it decides an allocation.
  if (size <= 0 || size > kMaxCloudFile) return std::string();
  std::vector<char> data(size_t(size) + 1, '\0');
  // A short read counts as a failure; no partial text is returned.
  if (storage->FileRead(name.c_str(), data.data(), size) != size) return std::string();
  data[size_t(size)] = '\0';
  return std::string(data.data());  // a text ends at its first zero byte
}

// The answer 1 means that the share was requested. Its outcome comes later, to OnShareResult, and
// only reaches the console.
double Steam_FileShare(const std::string& name) {
  store::RemoteStorage* storage = Storage();
  if (!storage) return 0;
  if (!LoggedOn()) {
    ReleaseConsole->Output("File share failed: must be logged on\n");
    return 0;
  }
  if (!storage->FileExists(name.c_str())) {
    ReleaseConsole->Output("File share failed: \"%s\" does not exist, must write first\n", name.c_str());
    return 0;
  }
  ReleaseConsole->Output("Uploading %s to cloud...\n", name.c_str());
  (new CFileShareResultHandler)->Watch(storage->FileShare(name.c_str()));
  return 1;
}

// Starts a publish: checks, then shares the file and any preview; Steam_OnPublishShareResult
// carries on from there. All checks come before g_publish is touched, so a refused call leaves a
// running publish as it was.
double Steam_PublishWorkshopFile(const std::string& file, const std::string& preview,
                                 const std::string& title, const std::string& description) {
  store::RemoteStorage* storage = Storage();
  if (!storage) return 0;
  if (g_publish.inProgress) {
    ReleaseConsole->Output("Workshop publish already in progress...\n");
    return 0;
  }
  if (!storage->FileExists(file.c_str())) {
    ReleaseConsole->Output("Write file \"%s\" to remote storage first\n", file.c_str());
    return 0;
  }
  // The preview is optional: an empty name skips both its check and its share.
  bool hasPreview = !preview.empty();
  if (hasPreview && !storage->FileExists(preview.c_str())) {
    ReleaseConsole->Output("Write file \"%s\" to remote storage first\n", preview.c_str());
    return 0;
  }
  if (!LoggedOn()) {
    ReleaseConsole->Output("Workshop publish error - user must be logged on\n");
    return 0;
  }
  ReleaseConsole->Output("workshop publish - uploading to cloud...\n");
  // The state is set before the shares are asked for; their answers come later in any case.
  g_publish.inProgress = true;
  // Still true after an earlier publish whose share failed, so it must be reset here.
  g_publish.shareFailed = false;
  // Set to the full count before the first request, so that the first answer cannot be taken for
  // the last.
  g_publish.pendingShares = hasPreview ? 2 : 1;
  g_publish.file = file;
  g_publish.preview = hasPreview ? preview : std::string();
  g_publish.title = title;
  g_publish.description = description;
  (new CFileShareResultHandler)->WatchPublishShare(storage->FileShare(file.c_str()));
  if (hasPreview) (new CFileShareResultHandler)->WatchPublishShare(storage->FileShare(preview.c_str()));
  return 1;
}

}  // namespace

void Steam_RemoteStorage_Init() {
  g_publish = PublishState{};
  g_publishResult = new RemoteStorageCallbacks;
}

// A share answer arriving after this would take pendingShares from 0 to -1, pass the wait and stop
// at the null test of g_publishResult, so no publish is requested.
void Steam_RemoteStorage_Shutdown() {
  delete g_publishResult;
  g_publishResult = nullptr;
  g_publish = PublishState{};
}

namespace steam {

// -1 is kept for the store being off; 0 means disabled or no storage interface.
SVC_BUILTIN(steam_is_cloud_enabled_for_app) {
  STEAM_OFF_ANSWER(-1);
  store::RemoteStorage* s = Storage();
  ValueMakeReal(result, s && s->IsCloudEnabledForApp() ? 1 : 0);
}

SVC_BUILTIN(steam_is_cloud_enabled_for_account) {
  STEAM_OFF_ANSWER(-1);
  store::RemoteStorage* s = Storage();
  ValueMakeReal(result, s && s->IsCloudEnabledForAccount() ? 1 : 0);
}

// A failed quota query answers 0.
SVC_BUILTIN(steam_get_quota_total) {
  STEAM_OFF_ANSWER(-1);
  int32_t total = 0, available = 0;
  store::RemoteStorage* s = Storage();
  // Set back to 0 because a failed call may have written to it.
  if (!s || !s->GetQuota(&total, &available)) total = 0;
  ValueMakeReal(result, total);
}

SVC_BUILTIN(steam_get_quota_free) {
  STEAM_OFF_ANSWER(-1);
  int32_t total = 0, available = 0;
  store::RemoteStorage* s = Storage();
  if (!s || !s->GetQuota(&total, &available)) available = 0;
  ValueMakeReal(result, available);
}

SVC_BUILTIN(steam_file_persisted) {
  STEAM_OFF_ANSWER(-1);
  std::string name = Text(args, 0);
  store::RemoteStorage* s = Storage();
  ValueMakeReal(result, s && s->FilePersisted(name.c_str()) ? 1 : 0);
}

SVC_BUILTIN(steam_file_write) {
  STEAM_OFF_ANSWER(-1);
  std::string name = Text(args, 0);
  CArgString data = ArgString(args, 1);
  int32_t size = ArgInt32(args, 2);
  const char* text = data.c_str() ? data.c_str() : "";
  // The length is measured up to the first zero byte; Steam_FileWrite cuts the game's size down to
  // it.
  ValueMakeReal(result, Steam_FileWrite(name, text, std::strlen(text), size));
}

SVC_BUILTIN(steam_file_write_file) {
  STEAM_OFF_ANSWER(-1);
  std::string name = Text(args, 0), local = Text(args, 1);
  ValueMakeReal(result, Steam_FileWriteFile(name, local));
}

SVC_BUILTIN(steam_file_read) {
  // Tested by hand because the answer for the store being off is an empty text here, not a number.
  if (!Steam_IsInitialised()) {
    ValueSetString(result, "");
    return;
  }
  std::string name = Text(args, 0);
  ValueSetString(result, Steam_FileRead(name).c_str());
}

SVC_BUILTIN(steam_file_delete) {
  STEAM_OFF_ANSWER(-1);
  std::string name = Text(args, 0);
  store::RemoteStorage* s = Storage();
  ValueMakeReal(result, s && s->FileDelete(name.c_str()) ? 1 : 0);
}

SVC_BUILTIN(steam_file_exists) {
  STEAM_OFF_ANSWER(-1);
  std::string name = Text(args, 0);
  store::RemoteStorage* s = Storage();
  ValueMakeReal(result, s && s->FileExists(name.c_str()) ? 1 : 0);
}

SVC_BUILTIN(steam_file_size) {
  STEAM_OFF_ANSWER(-1);
  std::string name = Text(args, 0);
  store::RemoteStorage* s = Storage();
  // The library's number is passed on as it is; 0 also stands for a missing storage interface.
  ValueMakeReal(result, s ? s->GetFileSize(name.c_str()) : 0);
}

SVC_BUILTIN(steam_file_share) {
  STEAM_OFF_ANSWER(-1);
  ValueMakeReal(result, Steam_FileShare(Text(args, 0)));
}

SVC_BUILTIN(steam_publish_workshop_file) {
  STEAM_OFF_ANSWER(-1);
  std::string file = Text(args, 0), preview = Text(args, 1), title = Text(args, 2),
              description = Text(args, 3);
  // 1 means that the shares were requested, not that the item is published.
  ValueMakeReal(result, Steam_PublishWorkshopFile(file, preview, title, description));
}

}  // namespace steam
