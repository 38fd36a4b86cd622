// The HTTP built-ins (http_get, http_post_string, http_get_file, http_request): each starts a transfer on the
// HTTP workers and queues an asynchronous request; Http_PollWorkers (called by the frame's
// asynchronous pass) marks finished ones complete so the pass raises event 62 with their map.
#pragma once
#include <cstdint>
#include <string>

void RegisterHttpFunctions();
// Marks the requests whose transfer ended as complete (main thread, once per frame).
void Http_PollWorkers();
// The raw response headers (a server's bytes) as the "response_headers" map's entries.
void Http_ResponseHeadersToMap(int32_t map, const std::string& text);
// Requests started and not yet delivered (tests wait on it).
int32_t Http_PendingCount();

// A download for native code (run-time sprites and backgrounds from web addresses). The completion
// runs on the main thread when the frame's pass delivers the request: it may leave a result map in
// *map and returns the event number to raise (below 60: none). The clean-up runs after it, or when
// the request is dropped at shut-down, and frees what `user` holds.
struct HttpDownload {
  int32_t id;
  const std::string& url;
  int32_t httpStatus;       // 0 when no response arrived
  const std::string& data;  // the received body (empty when the transfer failed)
  bool failed;              // no connection, time-out, body over the limit
};
typedef int32_t (*HttpDownloadComplete)(const HttpDownload& result, void* user, int32_t* map);
typedef void (*HttpDownloadCleanUp)(void* user);
// The request id, or -1 (and nothing started) unless the address is http:// or https://.
int32_t LoadSave_HttpGet(const char* url, HttpDownloadComplete complete, HttpDownloadCleanUp cleanUp,
                         void* user);
