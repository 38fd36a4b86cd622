#include "platform/http/http_client.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <curl/curl.h>
#include <strings.h>

#include "platform/system/shared_library.h"

namespace {

// Never destroyed: idle workers wait on these until the process ends, and destroying a condition
// variable with waiters blocks the exit.
std::mutex& g_lock = *new std::mutex;
std::condition_variable& g_wake = *new std::condition_variable;
std::deque<std::shared_ptr<HttpTransfer>>& g_queue = *new std::deque<std::shared_ptr<HttpTransfer>>;
std::vector<std::thread>& g_workers = *new std::vector<std::thread>;
int32_t g_idle = 0;
std::atomic<bool> g_stop{false};
std::atomic<int64_t> g_maxBody{64ll << 20};
std::atomic<int32_t> g_connectSeconds{10};
std::atomic<int32_t> g_totalSeconds{120};

// libcurl is loaded when a game first makes a request, not with the program: with the TLS,
// Kerberos, LDAP and SSH libraries it brings, it was about forty of the program's shared
// libraries, loaded and linked at every start of games that never make one.
struct CurlApi {
  decltype(&curl_global_init) global_init;
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_perform) easy_perform;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_easy_strerror) easy_strerror;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_slist_append) slist_append;
  decltype(&curl_slist_free_all) slist_free_all;
  decltype(&curl_url) url;
  decltype(&curl_url_set) url_set;
  decltype(&curl_url_get) url_get;
  decltype(&curl_url_cleanup) url_cleanup;
  decltype(&curl_free) free;
};

// Null when the library or one of its functions is missing. Loaded (and initialised) once; the
// library stays loaded until the process ends.
const CurlApi* Curl() {
  static const CurlApi* api = []() -> const CurlApi* {
    static CurlApi a;
    SharedLibrary lib(KQ_CURL_LIBRARY);
    lib.Get(a.global_init, "curl_global_init");
    lib.Get(a.easy_init, "curl_easy_init");
    lib.Get(a.easy_setopt, "curl_easy_setopt");
    lib.Get(a.easy_perform, "curl_easy_perform");
    lib.Get(a.easy_getinfo, "curl_easy_getinfo");
    lib.Get(a.easy_strerror, "curl_easy_strerror");
    lib.Get(a.easy_cleanup, "curl_easy_cleanup");
    lib.Get(a.slist_append, "curl_slist_append");
    lib.Get(a.slist_free_all, "curl_slist_free_all");
    lib.Get(a.url, "curl_url");
    lib.Get(a.url_set, "curl_url_set");
    lib.Get(a.url_get, "curl_url_get");
    lib.Get(a.url_cleanup, "curl_url_cleanup");
    lib.Get(a.free, "curl_free");
    if (!lib.ok() || a.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return nullptr;
    return &a;
  }();
  return api;
}
std::thread StartThread(void (*body)()) { return std::thread(body); }
std::thread (*g_startWorker)(void (*)()) = StartThread;

struct Sink {
  HttpTransfer* t;
  CURL* curl;
  bool overLimit = false;
  // The headers of the response whose body is read have all come: a failure from here on is one of
  // reading, before it one of sending the request (a reply that is no HTTP, redirects without end).
  bool headersDone = false;
};

size_t OnBody(char* bytes, size_t size, size_t count, void* user) {
  Sink* s = static_cast<Sink*>(user);
  size_t n = size * count;
  if (int64_t(s->t->data.size() + n) > g_maxBody.load()) {
    s->overLimit = true;
    return 0;  // aborts the transfer
  }
  s->t->data.append(bytes, n);
  if (!s->t->receiving.load(std::memory_order_relaxed)) {
    curl_off_t length = -1;
    Curl()->easy_getinfo(s->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    s->t->announced.store(length);
    s->t->receiving.store(true);
  }
  s->t->received.store(int64_t(s->t->data.size()));
  return n;
}

size_t OnHeader(char* bytes, size_t size, size_t count, void* user) {
  Sink* s = static_cast<Sink*>(user);
  HttpTransfer* t = s->t;
  size_t n = size * count;
  // A new status line starts the headers of a later response (after a redirect or 100 Continue).
  if (n >= 5 && memcmp(bytes, "HTTP/", 5) == 0) {
    t->responseHeaders.clear();
    s->headersDone = false;
  }
  if (t->responseHeaders.size() + n <= 256 * 1024) t->responseHeaders.append(bytes, n);
  if ((n == 2 && bytes[0] == '\r' && bytes[1] == '\n') || (n == 1 && bytes[0] == '\n')) {
    // The blank line ends a response's headers; an interim one (1xx) or a redirect that is followed
    // is not the response whose body is read.
    long status = 0;
    Curl()->easy_getinfo(s->curl, CURLINFO_RESPONSE_CODE, &status);
    bool followed = status / 100 == 3 && Http_HeadersHaveLocation(t->responseHeaders);
    if (status >= 200 && !followed) s->headersDone = true;
  }
  return n;
}

int OnProgress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) { return g_stop.load() ? 1 : 0; }

// A failure's text names the step of the request that failed, then the reason, on a line of its own.
void Fail(HttpTransfer* t, const char* step, const std::string& reason) {
  t->failed = true;
  t->error = std::string(step) + ": " + reason + "\n";
}

// The step a transfer failed in: the address, the connection, sending the request and taking the
// response's headers (redirects followed), or reading the body (once those headers were whole).
const char* FailedStep(const CurlApi& api, CURL* c, CURLcode rc, const Sink& sink) {
  if (rc == CURLE_URL_MALFORMAT) return "InternetCanonicalizeUrl";
  if (sink.overLimit || sink.headersDone) return "InternetReadFile";
  curl_off_t connected = 0;
  api.easy_getinfo(c, CURLINFO_CONNECT_TIME_T, &connected);
  if (connected > 0) return "HttpSendRequest";  // a reply that is no HTTP is refused as unsupported
  return rc == CURLE_UNSUPPORTED_PROTOCOL ? "InternetCanonicalizeUrl" : "InternetConnect";
}

void Run(HttpTransfer* t) {
  if (!Http_SchemeAllowed(t->url.c_str())) {
    Fail(t, "InternetCanonicalizeUrl", "unsupported scheme");
    return;
  }
  const CurlApi& api = *Curl();  // loaded by Http_Submit before the transfer was queued
  CURL* c = api.easy_init();
  if (!c) {
    Fail(t, "InternetOpen", "no curl handle");
    return;
  }
  Sink sink{t, c};
  curl_slist* lines = nullptr;
  bool contentType = false;
  size_t start = 0;
  while (start < t->headers.size()) {
    size_t end = t->headers.find("\r\n", start);
    if (end == std::string::npos) end = t->headers.size();
    if (end > start) lines = api.slist_append(lines, t->headers.substr(start, end - start).c_str());
    if (strncasecmp(t->headers.c_str() + start, "Content-Type:", 13) == 0) contentType = true;
    start = end + 2;
  }
  // A body goes with the caller's headers only: no form content type of the library's own.
  if (t->hasBody && !contentType) lines = api.slist_append(lines, "Content-Type:");
  std::string address = Http_EffectiveUrl(t->url.c_str());
  api.easy_setopt(c, CURLOPT_URL, address.c_str());
  api.easy_setopt(c, CURLOPT_USERAGENT, "Vellumkit HTTP");
  api.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  api.easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  api.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  api.easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  api.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  api.easy_setopt(c, CURLOPT_CONNECTTIMEOUT, long(g_connectSeconds.load()));
  api.easy_setopt(c, CURLOPT_TIMEOUT, long(g_totalSeconds.load()));
  api.easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
  api.easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  api.easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
  api.easy_setopt(c, CURLOPT_HEADERDATA, &sink);
  api.easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
  api.easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  if (lines) api.easy_setopt(c, CURLOPT_HTTPHEADER, lines);
  if (t->hasBody) {
    api.easy_setopt(c, CURLOPT_POSTFIELDS, t->body.data());
    api.easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(t->body.size()));
  }
  // The method goes out exactly as given: a body alone would make the request a POST.
  if (t->method == "HEAD")
    api.easy_setopt(c, CURLOPT_NOBODY, 1L);
  else if (t->method != (t->hasBody ? "POST" : "GET"))
    api.easy_setopt(c, CURLOPT_CUSTOMREQUEST, t->method.c_str());
  CURLcode rc = api.easy_perform(c);
  long status = 0;
  api.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  curl_off_t length = -1;
  api.easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  t->httpStatus = int32_t(status);
  t->contentLength = length;
  if (rc != CURLE_OK) {
    Fail(t, FailedStep(api, c, rc, sink),
         sink.overLimit ? "response larger than the limit" : api.easy_strerror(rc));
    if (sink.overLimit) t->data.clear();
  }
  api.slist_free_all(lines);
  api.easy_cleanup(c);
}

void Worker() {
  for (;;) {
    std::shared_ptr<HttpTransfer> t;
    {
      std::unique_lock<std::mutex> hold(g_lock);
      ++g_idle;
      g_wake.wait(hold, [] { return g_stop.load() || !g_queue.empty(); });
      --g_idle;
      if (g_stop.load()) return;
      t = g_queue.front();
      g_queue.pop_front();
    }
    Run(t.get());
    t->done.store(true);
  }
}

}  // namespace

// Whether the header lines hold a "Location:" line (any letter case).
bool Http_HeadersHaveLocation(const std::string& lines) {
  for (size_t at = 0; at < lines.size();) {
    if (strncasecmp(lines.c_str() + at, "Location:", 9) == 0) return true;
    size_t end = lines.find('\n', at);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return false;
}

std::string Http_EffectiveUrl(const char* url) {
  std::string out = url ? url : "";
  if (strncmp(out.c_str(), "http://", 7) != 0) return out;
  const CurlApi* api = Curl();
  CURLU* u = api ? api->url() : nullptr;
  if (!u) return out;
  char* port = nullptr;
  if (api->url_set(u, CURLUPART_URL, out.c_str(), 0) == CURLUE_OK &&
      api->url_get(u, CURLUPART_PORT, &port, 0) == CURLUE_OK && port && strcmp(port, "443") == 0)
    out = "https" + out.substr(4);  // port 443 is the secure port whatever the scheme says
  api->free(port);
  api->url_cleanup(u);
  return out;
}

bool Http_SchemeAllowed(const char* url) {
  return url && (strncmp(url, "http://", 7) == 0 || strncmp(url, "https://", 8) == 0);
}

bool Http_Submit(const std::shared_ptr<HttpTransfer>& transfer) {
  bool haveCurl = Curl() != nullptr;
  std::lock_guard<std::mutex> hold(g_lock);
  if (g_stop.load() || !haveCurl) {
    Fail(transfer.get(), "InternetOpen",
         haveCurl ? "shut down" : "HTTP is not available: " KQ_CURL_LIBRARY " could not be loaded");
    transfer->done.store(true);
    return false;
  }
  g_queue.push_back(transfer);
  if (g_idle < int32_t(g_queue.size()) && g_workers.size() < HTTP_MAX_WORKERS) {
    try {
      g_workers.push_back(g_startWorker(Worker));
    } catch (const std::system_error& e) {
      // No thread for it: with no worker at all nothing would ever run it, so it ends as a failure
      // (its event still arrives), the operation named with the system's reason; otherwise a
      // running worker takes it when free.
      if (g_workers.empty()) {
        g_queue.pop_back();
        Fail(transfer.get(), "Create Http Thread", e.code().message());
        transfer->done.store(true);
        return false;
      }
    }
  }
  g_wake.notify_one();
  return true;
}

void Http_SetWorkerStarterForTest(std::thread (*start)(void (*body)())) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_startWorker = start ? start : StartThread;
}

void Http_SetLimits(int64_t maxBody, int32_t connectSeconds, int32_t totalSeconds) {
  g_maxBody = maxBody;
  g_connectSeconds = connectSeconds;
  g_totalSeconds = totalSeconds;
}

int64_t Http_MaxBody() { return g_maxBody.load(); }

void Http_Shutdown() {
  {
    std::lock_guard<std::mutex> hold(g_lock);
    g_stop = true;
    for (auto& t : g_queue) {
      Fail(t.get(), "InternetOpen", "shut down");
      t->done.store(true);
    }
    g_queue.clear();
  }
  g_wake.notify_all();
  for (std::thread& w : g_workers) w.join();
  g_workers.clear();
  std::lock_guard<std::mutex> hold(g_lock);
  g_stop = false;
}
