// Asynchronous requests (HTTP, dialogs, buffer saving and loading, image loading, store and cloud
// calls): worker threads fill them, the frame step delivers the finished ones as asynchronous
// events. Every part that starts such work queues its request here.
#pragma once
#include <cstdint>

// The map that an asynchronous event may read (async_load) is g_BuiltinSeam.asyncLoad: -1 outside
// those events.

// Raises asynchronous event number for every instance whose object has it: 60 to 64, 67 and 69 to
// 75; any other number (65, 66 and 68 among them) raises nothing.
void HandleAsyncEvent(int32_t number);
// Raises the network event (other 68) the same way: the socket poll's, never a queued request's.
void HandleNetworkingEvent();
// Delivers the finished requests (their events, then their clean-up) and the progress of requests
// in progress that report it, in queue order.
void AsyncRequests_Deliver();

// One asynchronous request (HTTP, dialogs, buffer saving and loading, image loading): worker
// threads fill it, the frame step delivers it. States: in progress and finished.
enum : int32_t { ASYNC_IN_PROGRESS = 3, ASYNC_FINISHED = 7 };
struct AsyncRequest {
  AsyncRequest* next = nullptr;
  bool active = true;
  int32_t state = ASYNC_IN_PROGRESS;
  // The event number (60 to 75) for the finished request; it may leave a map index in *map.
  int32_t (*complete)(AsyncRequest* request, void* userData, int32_t* map) = nullptr;
  void (*cleanUp)(AsyncRequest* request) = nullptr;
  void (*tick)(AsyncRequest* request) = nullptr;
  void* userData = nullptr;
  const char* url = "";
  int32_t id = 0;
  int64_t received = 0;
  int64_t contentLength = -1;
  // Every request holds a response-headers map from the moment it is queued until it is deleted (only
  // HTTP fills it), so a script's maps take the same indices whatever is queued.
  int32_t headersMap = -1;
  uint64_t headersSerial = 0;
};
// The id of a new request: one counter for every kind, starting at 0.
int32_t AsyncRequest_NextId();
// The id the next request will get, without taking it.
int32_t AsyncRequest_PeekNextId();
// Links a request (under DsMutex) at the head of the list, or at its tail for a request whose event is
// ready at once (so that those come in the order posted), and makes its response-headers map. The list
// owns it from then on; it is deleted, and the map destroyed, once delivered.
void AsyncRequest_Add(AsyncRequest* request, bool atTail = false);
// Deletes every request still queued (shut-down).
void AsyncRequest_FreeAll();
// The progress report of a request in progress: a map of id, status 1, url, contentLength and
// sizeDownloaded; returns 62.
int32_t AsyncHttpProgressMap(AsyncRequest* request, void* userData, int32_t* map);
