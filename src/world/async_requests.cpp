#include "world/async_requests.h"

#include "ds/ds_map.h"
#include "ds/ds_mutex.h"
#include "world/builtin_variables_services.h"
#include "world/event.h"
#include "world/event_dispatch.h"
#include "world/instance.h"
#include "world/object.h"
#include "world/object_lists.h"

static AsyncRequest* s_requests = nullptr;

// Every live instance of the objects that have other event `number`, each through the plain
// dispatcher (not the room-change filter).
static void RaiseAsyncEvent(int32_t number) {
  int64_t pass = EventPassCounter++;
  ObjectLists_ForEachLive(EV_OTHER, number, pass, [number](CInstance* inst) {
    PerformEvent(inst, inst, inst->object_index, EV_OTHER, number);
  });
}

void HandleAsyncEvent(int32_t number) {
  // 65 and 66 name no result, and 68, the network event, is the socket poll's own
  // (HandleNetworkingEvent): a queued request that answers one of them raises nothing.
  bool delivered = (number >= 60 && number <= 64) || number == 67 || (number >= 69 && number <= 75);
  if (delivered) RaiseAsyncEvent(number);
}

void HandleNetworkingEvent() { RaiseAsyncEvent(68); }

static int32_t s_nextRequestId = 0;

int32_t AsyncRequest_NextId() { return s_nextRequestId++; }
int32_t AsyncRequest_PeekNextId() { return s_nextRequestId; }

void AsyncRequest_Add(AsyncRequest* request, bool atTail) {
  if (!request) return;
  DsMutexHold hold;
  request->headersMap = DsMapCreate();
  request->headersSerial = DsMapSerialAt(request->headersMap);
  if (!atTail) {
    request->next = s_requests;
    s_requests = request;
    return;
  }
  request->next = nullptr;
  AsyncRequest** at = &s_requests;
  while (*at) at = &(*at)->next;
  *at = request;
}

// The clean-up, then the headers map (a script may have destroyed it and made a map of its own there).
static void DeleteRequest(AsyncRequest* r) {
  if (r->cleanUp) r->cleanUp(r);
  if (r->headersMap >= 0) DsMapDestroyIfSame(r->headersMap, r->headersSerial);
  delete r;
}

void AsyncRequest_FreeAll() {
  DsMutexHold hold;
  while (AsyncRequest* r = s_requests) {
    s_requests = r->next;
    DeleteRequest(r);
  }
}

int32_t AsyncHttpProgressMap(AsyncRequest* request, void*, int32_t* map) {
  *map = DsMapFromPairs(5, "id", double(request->id), (const char*)nullptr, "status", 1.0,
                        (const char*)nullptr, "url", 0.0, request->url ? request->url : "", "contentLength",
                        double(request->contentLength), (const char*)nullptr, "sizeDownloaded",
                        double(request->received), (const char*)nullptr);
  return 62;
}

// The event's map goes after the event; a map the event's script made in its place (after destroying
// this one) keeps its index and is the script's.
static void DropAsyncMap(uint64_t serial) {
  if (g_BuiltinSeam.asyncLoad >= 0) DsMapDestroyIfSame(g_BuiltinSeam.asyncLoad, serial);
  g_BuiltinSeam.asyncLoad = -1;
}

void AsyncRequests_Deliver() {
  // The list is read under the lock even to see that it is empty: worker threads add to it.
  DsMutexHold hold;
  if (!s_requests) return;
  AsyncRequest* previous = nullptr;
  for (AsyncRequest* r = s_requests; r;) {
    if (!r->active) {
      previous = r;
      r = r->next;
      continue;
    }
    if (r->tick) r->tick(r);
    if (r->state == ASYNC_FINISHED) {
      if (previous)
        previous->next = r->next;
      else
        s_requests = r->next;
      g_BuiltinSeam.asyncLoad = -1;
      uint64_t serial = 0;
      if (r->complete) {
        int32_t number = r->complete(r, r->userData, &g_BuiltinSeam.asyncLoad);
        serial = DsMapSerialAt(g_BuiltinSeam.asyncLoad);
        if (number >= 60) HandleAsyncEvent(number);
      }
      DropAsyncMap(serial);
      DeleteRequest(r);
      // The events may have changed the list: start again from its head.
      previous = nullptr;
      r = s_requests;
      continue;
    }
    if (r->state == ASYNC_IN_PROGRESS && r->complete) {
      g_BuiltinSeam.asyncLoad = -1;
      int32_t number = AsyncHttpProgressMap(r, r->userData, &g_BuiltinSeam.asyncLoad);
      const uint64_t serial = DsMapSerialAt(g_BuiltinSeam.asyncLoad);
      HandleAsyncEvent(number);
      DropAsyncMap(serial);
    }
    previous = r;
    r = r->next;
  }
}
