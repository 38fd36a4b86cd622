// Cloud saving: the built-ins read and check their input and return the id the request would carry
// (the next asynchronous request id); the platform's cloud operations do nothing here, so no
// request is made and no event 67 arrives.
#pragma once
#include <cstddef>
#include <cstdint>

// The completion a cloud platform would call: builds the event-67 map ("id", "errorString",
// "resultString", "status", "description") from the request's id, status and received bytes,
// stores its index in *map and returns 67.
int32_t Cloud_Complete(int32_t id, int32_t status, const char* data, size_t length, int32_t* map);
