#include "lib/http_builtins.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/http/http_client.h"
#include "core/arg_readers.h"
#include "core/console.h"
#include "core/function_table.h"
#include "core/value.h"
#include "ds/ds_map.h"
#include "ds/ds_mutex.h"
#include "world/async_requests.h"
#include "lib/buffer_table.h"
#include "lib/byte_buffer.h"
#include "lib/file_support.h"
#include "lib/save_area.h"

namespace {

enum ResultKind { RESULT_TEXT, RESULT_BUFFER, RESULT_FILE, RESULT_NATIVE };
enum { HTTP_STARTED = 1 };

// What travels with one request: the transfer the worker fills, and where the result goes.
struct HttpJob {
  std::shared_ptr<HttpTransfer> transfer;
  ResultKind kind = RESULT_TEXT;
  int32_t buffer = -1;
  int32_t id = -1;
  std::string path;  // file result: the resolved destination
  // Native result (run-time images): the owner's completion and clean-up.
  HttpDownloadComplete nativeComplete = nullptr;
  HttpDownloadCleanUp nativeCleanUp = nullptr;
  void* nativeUser = nullptr;
  bool logged = false;  // its failure was logged when it was started
};

std::vector<AsyncRequest*> g_pending;
bool g_httpUsed = false;

int32_t Complete(AsyncRequest* r, void* userData, int32_t* map) {
  HttpJob* job = static_cast<HttpJob*>(userData);
  HttpTransfer& t = *job->transfer;
  if (t.failed && g_httpUsed && !job->logged) ReleaseConsole->Output("HttpError:%s\n", t.error.c_str());
  Http_ResponseHeadersToMap(r->headersMap, t.responseHeaders);
  double status = t.data.empty() ? -1.0 : 0.0;
  double httpStatus = t.httpStatus;
  if (job->kind == RESULT_NATIVE) {
    HttpDownload d{r->id, t.url, t.httpStatus, t.data, t.failed};
    return job->nativeComplete ? job->nativeComplete(d, job->nativeUser, map) : 0;
  }
  if (job->kind == RESULT_FILE) {
    // A transfer that failed (no connection, time-out, body over the limit) writes nothing, so a
    // file the player already has is not replaced by an empty one.
    bool written = !t.failed && LoadSave_WriteResolved(job->path, t.data.data(), t.data.size());
    *map = DsMapFromPairs(6, "id", double(r->id), (const char*)nullptr, "status", written ? 0.0 : -1.0,
                          (const char*)nullptr, "url", 0.0, t.url.c_str(), "result", 0.0, job->path.c_str(),
                          "http_status", httpStatus, (const char*)nullptr, "response_headers",
                          double(r->headersMap), (const char*)nullptr);
    return 62;
  }
  if (job->kind == RESULT_BUFFER) {
    double end = -1;
    if (IBuffer* b = Buffer_Get(job->buffer)) {
      int64_t e =
          Buffer_CopyMemory(b, reinterpret_cast<const uint8_t*>(t.data.data()), int64_t(t.data.size()), 0,
                            int64_t(t.data.size()), b->Position(), true, false, false);
      if (e >= 0) {
        b->Seek(0, e);
        end = double(e);
      }
    }
    *map =
        DsMapFromPairs(8, "id", double(r->id), (const char*)nullptr, "status", status, (const char*)nullptr,
                       "url", 0.0, t.url.c_str(), "result", end, (const char*)nullptr, "http_status",
                       httpStatus, (const char*)nullptr, "response_headers", double(r->headersMap),
                       (const char*)nullptr, "contentLength", double(t.data.size()), (const char*)nullptr,
                       "sizeDownloaded", double(t.data.size()), (const char*)nullptr);
  } else {
    *map =
        DsMapFromPairs(6, "id", double(r->id), (const char*)nullptr, "status", status, (const char*)nullptr,
                       "url", 0.0, t.url.c_str(), "result", 0.0, t.data.c_str(), "http_status", httpStatus,
                       (const char*)nullptr, "response_headers", double(r->headersMap), (const char*)nullptr);
  }
  return 62;
}

void CleanUp(AsyncRequest* r) {
  HttpJob* job = static_cast<HttpJob*>(r->userData);
  r->userData = nullptr;
  for (size_t i = 0; i < g_pending.size(); ++i)
    if (g_pending[i] == r) {
      g_pending.erase(g_pending.begin() + long(i));
      break;
    }
  if (!job) return;
  if (job->kind == RESULT_NATIVE && job->nativeCleanUp) job->nativeCleanUp(job->nativeUser);
  // A transfer still running (shut-down) is left to its worker, which holds its own reference.
  delete job;
}

HttpJob* Start(const char* url, const char* method, std::string headers, const char* body, size_t bodyLength,
               bool hasBody, ResultKind kind, int32_t buffer, HttpJob* job = new HttpJob) {
  auto t = std::make_shared<HttpTransfer>();
  t->url = url;
  t->method = method;
  t->headers = std::move(headers);
  if (hasBody) {
    t->body.assign(body ? body : "", body ? bodyLength : 0);
    t->hasBody = true;
  }
  job->transfer = t;
  job->kind = kind;
  job->buffer = buffer;
  AsyncRequest* r = new AsyncRequest;
  r->state = HTTP_STARTED;
  r->complete = Complete;
  r->cleanUp = CleanUp;
  r->userData = job;
  r->url = t->url.c_str();
  r->id = AsyncRequest_NextId();
  job->id = r->id;
  g_pending.push_back(r);
  AsyncRequest_Add(r);
  if (!Http_Submit(t)) {
    // No request could be made: said at once, for every kind of download; its event still comes.
    ReleaseConsole->Output("%s", t->error.c_str());
    job->logged = true;
  }
  return job;
}

template <typename... A>
int32_t StartId(A... args) {
  return Start(args...)->id;
}

// The header lines of a ds_map of names to values; "Content-Length" also gives the body length.
std::string HeadersFromMap(int32_t index, int64_t* contentLength) {
  std::string out;
  DsMutexHold hold;
  CDS_Map* m = DsMapGet(index);
  if (!m) return out;
  for (DsMapNode* n = m->FirstNode(); n; n = m->NextNode(n)) {
    if ((n->data->key.kind & VALUE_KIND_MASK) != VALUE_STRING) continue;
    const char* key = ValueGetString(&n->data->key);
    std::string value;
    if ((n->data->value.kind & VALUE_KIND_MASK) == VALUE_STRING) {
      const char* v = ValueGetString(&n->data->value);
      value = v ? v : "";
    } else if ((n->data->value.kind & VALUE_KIND_MASK) == VALUE_REAL) {
      value = std::to_string(int64_t(n->data->value.real));
    }
    if (!key || strpbrk(key, "\r\n") || value.find_first_of("\r\n") != std::string::npos)
      continue;  // no injected lines
    if (strcmp(key, "Content-Length") == 0) {
      // The length sent is the body's own (clamped to the buffer); a line that disagrees with it
      // would leave the server waiting for bytes that never come.
      *contentLength = strtoll(value.c_str(), nullptr, 10);
      continue;
    }
    out += std::string(key) + ": " + value + "\r\n";
  }
  return out;
}

void F_http_get(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  g_httpUsed = true;
  CArgString url = ArgString(args, 0);
  if (!Http_SchemeAllowed(url.c_str())) return ValueMakeReal(result, -1);
  ValueMakeReal(result, StartId(url.c_str(), "GET", "", nullptr, 0, false, RESULT_TEXT, -1));
}

void F_http_post_string(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  g_httpUsed = true;
  CArgString url = ArgString(args, 0), body = ArgString(args, 1);
  if (!Http_SchemeAllowed(url.c_str())) return ValueMakeReal(result, -1);
  const char* b = body.c_str() ? body.c_str() : "";
  ValueMakeReal(result, StartId(url.c_str(), "POST", "Content-Type: application/x-www-form-urlencoded\r\n", b,
                                strlen(b), true, RESULT_TEXT, -1));
}

void F_http_get_file(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  g_httpUsed = true;
  CArgString url = ArgString(args, 0), name = ArgString(args, 1);
  if (!Http_SchemeAllowed(url.c_str())) return ValueMakeReal(result, -1);
  // The destination goes through the save-area rules now, so a refused name starts nothing.
  std::string path = LoadSave_SavePath(name.c_str());
  if (path.empty()) return ValueMakeReal(result, -1);
  if (LoadSave_InSaveArea(path)) File_MakeParentDirectory(path.c_str());
  HttpJob* job = new HttpJob;
  job->path = path;
  ValueMakeReal(result, Start(url.c_str(), "GET", "", nullptr, 0, false, RESULT_FILE, -1, job)->id);
}

void F_http_request(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  g_httpUsed = true;
  CArgString url = ArgString(args, 0), method = ArgString(args, 1);
  if (!Http_SchemeAllowed(url.c_str())) return ValueMakeReal(result, -1);
  const char* m = method.c_str() && *method.c_str() ? method.c_str() : "GET";
  int64_t contentLength = -1;
  std::string headers = HeadersFromMap(ArgInt32(args, 2), &contentLength);
  if ((args[3].kind & VALUE_KIND_MASK) == VALUE_STRING && ValueGetString(&args[3]) &&
      *ValueGetString(&args[3])) {
    const char* body = ValueGetString(&args[3]);
    return ValueMakeReal(result, StartId(url.c_str(), m, headers, body, strlen(body), true, RESULT_TEXT, -1));
  }
  int32_t bufferIndex = ArgInt32(args, 3);
  IBuffer* b = Buffer_Get(bufferIndex);
  if (b && b->Position() != 0) {
    // The body is the buffer from its start; a length past the used size is clamped to it.
    int64_t length = contentLength < 0 || contentLength > b->UsedSize() ? b->UsedSize() : contentLength;
    return ValueMakeReal(result, StartId(url.c_str(), m, headers, reinterpret_cast<const char*>(b->Data()),
                                         size_t(length), true, RESULT_TEXT, -1));
  }
  // A buffer at its start receives the response.
  ValueMakeReal(result, StartId(url.c_str(), m, headers, nullptr, 0, false, b ? RESULT_BUFFER : RESULT_TEXT,
                                b ? bufferIndex : -1));
}

}  // namespace

// Lines "Name: value" of the raw headers into the map; the status line and empty lines are
// skipped, and a repeated name keeps its first value.
void Http_ResponseHeadersToMap(int32_t map, const std::string& text) {
  DsMutexHold hold;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    size_t colon = line.find(": ");
    if (line.empty() || colon == std::string::npos) continue;
    RValue k, v;
    ValueMakeString(&k, line.substr(0, colon).c_str());
    ValueMakeString(&v, line.substr(colon + 2).c_str());
    DsMapAdd(map, &k, &v);
    ValueRelease(&k);
    ValueRelease(&v);
  }
}

void Http_PollWorkers() {
  for (AsyncRequest* r : g_pending) {
    HttpJob* job = static_cast<HttpJob*>(r->userData);
    if (r->state == ASYNC_FINISHED || !job) continue;
    HttpTransfer& t = *job->transfer;
    if (t.done.load()) {
      r->state = ASYNC_FINISHED;
    } else if (t.receiving.load()) {
      // The body is arriving: the pass reports progress every frame until the transfer ends.
      r->received = t.received.load();
      r->contentLength = t.announced.load();
      r->state = ASYNC_IN_PROGRESS;
    }
  }
}

int32_t LoadSave_HttpGet(const char* url, HttpDownloadComplete complete, HttpDownloadCleanUp cleanUp,
                         void* user) {
  g_httpUsed = true;
  if (!Http_SchemeAllowed(url)) return -1;
  HttpJob* job = new HttpJob;
  job->nativeComplete = complete;
  job->nativeCleanUp = cleanUp;
  job->nativeUser = user;
  return Start(url, "GET", "", nullptr, 0, false, RESULT_NATIVE, -1, job)->id;
}

int32_t Http_PendingCount() { return int32_t(g_pending.size()); }

void RegisterHttpFunctions() {
  Function_Add("http_post_string", F_http_post_string, 2, false);
  Function_Add("http_get", F_http_get, 1, false);
  Function_Add("http_get_file", F_http_get_file, 2, false);
  Function_Add("http_request", F_http_request, 4, false);
}
