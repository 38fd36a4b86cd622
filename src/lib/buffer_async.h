// Asynchronous buffer save and load: the built-ins only queue the work; the frame's asynchronous pass
// does the file work of a whole group at once and delivers the save-load event (other event 72) with
// a map of "id", "status" and "error". A group is a folder: its files are "<group>/<file>" in the save
// area ("default" outside a group).
//
// A queued load keeps the buffer's index, not the buffer: the index is looked up again when the work
// runs, so a buffer deleted meanwhile fails that file (status 0) instead of being written after it
// was freed. Save ranges are clamped to the buffer when queued.
#pragma once
#include <cstdint>

struct RValue;
class CInstance;

void F_buffer_save_async(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args);
void F_buffer_load_async(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args);
void F_buffer_async_group_begin(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args);
void F_buffer_async_group_end(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args);
void F_buffer_async_group_option(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args);

// Forgets pending entries and the open group (shut-down, tests).
void BufferAsync_Reset();
