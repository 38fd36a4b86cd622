#include "lib/async_events.h"

#include "ds/ds_map.h"
#include "ds/ds_mutex.h"
#include "world/async_requests.h"
#include "lib/buffer_table.h"

namespace {

struct MapEvent {
  int32_t map, event, buffer;
};

void Post(int32_t map, int32_t buffer, int32_t event) {
  AsyncRequest* r = new AsyncRequest;
  r->state = ASYNC_FINISHED;  // delivered by the next pass
  r->complete = Async_MapEventCompletion;
  r->cleanUp = Async_MapEventCleanup;
  r->userData = new MapEvent{map, event, buffer};
  r->id = AsyncRequest_NextId();
  AsyncRequest_Add(r, true);
}

}  // namespace

void Async_PostMapEvent(int32_t map, int32_t event) { Post(map, -1, event); }

void Async_PostMapEventWithBuffer(int32_t map, int32_t buffer, int32_t event) { Post(map, buffer, event); }

int32_t Async_MapEventCompletion(AsyncRequest*, void* userData, int32_t* map) {
  MapEvent* e = static_cast<MapEvent*>(userData);
  *map = e->map;
  // Handed over: the pass destroys it after the event, so the clean-up must not (its index may be
  // reused by then).
  e->map = -1;
  return e->event;
}

void Async_MapEventCleanup(AsyncRequest* request) {
  MapEvent* e = static_cast<MapEvent*>(request->userData);
  request->userData = nullptr;
  if (!e) return;
  if (e->map >= 0) {
    DsMutexHold hold;
    if (DsMapGet(e->map)) DsMapDestroy(e->map);
  }
  if (e->buffer >= 0) Buffer_Delete(e->buffer);
  delete e;
}
