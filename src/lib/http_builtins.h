// The HTTP built-ins (http_get, http_post_string, http_request): each starts a transfer on the
// HTTP workers and queues an asynchronous request; Http_PollWorkers (called by the frame's
// asynchronous pass) marks finished ones complete so the pass raises event 62 with their map.
#pragma once
#include <cstdint>

void RegisterHttpFunctions();
// Marks the requests whose transfer ended as complete (main thread, once per frame).
void Http_PollWorkers();
// Requests started and not yet delivered (tests wait on it).
int32_t Http_PendingCount();
