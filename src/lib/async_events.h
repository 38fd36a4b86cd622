// Ready-map requests: a map (and optionally a buffer) raised as an asynchronous event by the next
// pass of the asynchronous list, in the order posted. The pass destroys the map after the event and
// the buffer is deleted with the request; a request dropped undelivered (shut-down) frees both.
#pragma once
#include <cstdint>

struct AsyncRequest;

void Async_PostMapEvent(int32_t map, int32_t event);
void Async_PostMapEventWithBuffer(int32_t map, int32_t buffer, int32_t event);

// The completion and clean-up of these requests.
int32_t Async_MapEventCompletion(AsyncRequest* request, void* userData, int32_t* map);
void Async_MapEventCleanup(AsyncRequest* request);
