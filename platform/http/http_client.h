// HTTP transfers on worker threads over libcurl. A transfer is started from the main thread and
// polled there; a worker fills only its own transfer and sets `done` last. Only http and https
// addresses are fetched, redirects stay within those two schemes, the response body is capped and
// every transfer has a connect and a total time-out.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

struct HttpTransfer {
  // Set before the transfer starts.
  std::string url;
  std::string method = "GET";
  std::string headers;  // "Name: value\r\n" lines
  std::string body;
  bool hasBody = false;
  // Filled by the worker.
  std::string data;             // the received body (never more than the limit)
  std::string responseHeaders;  // raw header lines of the last response
  int32_t httpStatus = 0;
  int64_t contentLength = -1;
  bool failed = false;  // no connection, time-out, over the limit, refused scheme
  std::string error;    // "<step>: <reason>\n"; the step as InternetConnect, InternetReadFile, ...
  // Readable from the main thread while the transfer runs: set once the body starts arriving.
  std::atomic<bool> receiving{false};
  std::atomic<int64_t> received{0};
  std::atomic<int64_t> announced{-1};  // the Content-Length of the response, -1 when unknown
  std::atomic<bool> done{false};
};

// True when the address starts with "http://" or "https://" (lower case, byte for byte).
bool Http_SchemeAllowed(const char* url);
// Whether a response's raw header lines hold a "Location:" line (any letter case): a redirect followed.
bool Http_HeadersHaveLocation(const std::string& lines);

// The address fetched: an "http://" address naming port 443 is fetched over TLS ("https://").
std::string Http_EffectiveUrl(const char* url);

// Queues the transfer; at most HTTP_MAX_WORKERS run at once, the rest wait in order. False when no
// request could be made at all (no HTTP library, no worker thread): the transfer is then done and
// failed already, its error naming the step ("InternetOpen", "Create Http Thread").
enum { HTTP_MAX_WORKERS = 8 };
bool Http_Submit(const std::shared_ptr<HttpTransfer>& transfer);

// Tests replace how a worker thread is started (null restores std::thread) to see a failure.
void Http_SetWorkerStarterForTest(std::thread (*start)(void (*body)()));

// Limits (defaults: 64 MiB body, 10 s to connect, 120 s in all). Tests lower them.
void Http_SetLimits(int64_t maxBody, int32_t connectSeconds, int32_t totalSeconds);
int64_t Http_MaxBody();

// Ends the workers: running transfers are aborted, waiting ones are marked failed.
void Http_Shutdown();
