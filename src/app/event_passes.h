// The event passes of the frame step: alarms, the step passes (begin, normal, end), time lines,
// the "other" pass for leaving the room, its boundary and the views, and the delivery of
// asynchronous results. Each pass takes its number from EventPassCounter, so instances made while
// it runs wait for the next pass.
#pragma once
#include <cstdint>

#include "world/async_requests.h"

class CInstance;

void HandleAlarm();
// 0 normal, 1 begin, 2 end.
void HandleStep(int32_t sub);
void HandleTimelines();
void HandleOther();
// The rectangle (left, top, right, bottom) the outside and boundary view passes use for view v of
// the current room (in the layer mode what the view's camera shows); false when it is not in use.
bool HandleOther_ViewRect(int32_t v, int32_t rect[4]);

// Services' callbacks, the HTTP workers' progress, then the finished asynchronous requests
// delivered (world/async_requests.h).
void ProcessAsyncQueue();
