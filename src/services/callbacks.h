// The platform callback queue and the pause event.
//
// Platform code that wants a script run on the main thread puts records into a ds_queue (the script
// index, the argument count n, then n values) under the "comskqlcallbacks" lock; the drain runs them
// in the asynchronous pass of each frame. Nothing on this platform makes the queue.
//
// The pause event: the window procedure raises it when the game window loses the activation to
// another program; the services' update turns it into a flag that os_is_paused reports for the one
// frame that follows.
#pragma once
#include <cstdint>

class CInstance;
struct RValue;

// Makes the lock; no queue, no pause (services registration).
void Services_InitCallbacks();
// The queue's ds_queue index (-1: none, the start value).
void Services_SetCallbackQueue(int32_t queue);
int32_t Services_CallbackQueue();
// Take these around adding records, so the drain never meets half a record.
void Services_LockCallbacks();
void Services_UnlockCallbacks();
// Runs every complete record. A record whose script is not in the script table, or whose count is
// negative or promises more values than the queue holds, is dropped whole.
void Services_DrainCallbacks();

void OS_RaisePauseEvent();
void OS_UpdatePauseEvent();
bool OS_IsPaused();

// How the drain runs a script and asks whether one exists (tests replace them; null restores the
// script table's).
struct CallbackScriptRunner {
  bool (*exists)(int32_t script);
  // Runs the script with count arguments, which it consumes; true when an error was left pending.
  bool (*run)(int32_t script, int32_t count, RValue* arguments);
};
void Services_SetCallbackScriptRunner(const CallbackScriptRunner* runner);
