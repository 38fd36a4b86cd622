// Game load: reading a game save (game_save.h) back into the running game. A load is queued, one at
// a time, and applied by the frame step at its start (GameLoad_Apply), so the game's state is
// replaced between two frames and no event runs for it.
//
// The whole save is read and checked before anything of the running game changes: every count
// against the bytes left, the save version, the game id, the global count, the current room (one
// of the saved rooms), a pending room change (a room of the game) and every instance's object (one
// of the game's). Rooms and instances are built aside and swapped in only when every section has
// been read; a truncated, damaged or foreign save is refused with a warning on the release console
// (a save without version 851 at its start silently) and the game goes on exactly as it was.
// Pointer values read back as undefined.
#pragma once
#include <cstddef>
#include <cstdint>

class CSaveBuffer;

// Queues a load from a script's buffer, read from its position when the load is applied; the
// buffer stays the script's. Refused (false, with a warning) while a file load is queued or when
// the buffer is null; a buffer queued before is replaced.
bool GameLoadBuffer(CSaveBuffer* buffer);
// Queues a load from a copy of size bytes of the script buffer at index (game_load_buffer); the copy
// is the queue's own, so the script may change or delete its buffer meanwhile. exists false:
// "WARNING: No buffer available for %d\n" and nothing is queued.
bool GameLoadBufferCopy(int32_t index, bool exists, const uint8_t* bytes, size_t size);
// Reads the named save (resolved through GameSave_ResolvePath) into a buffer of its own and queues
// it; that buffer is freed once the load has been applied or refused.
bool GameLoad(const char* fileName);
// The frame step calls this at its start: applies the queued load, if any. False when nothing was
// queued or the save was refused.
bool GameLoad_Apply();
// True while a load waits for the next frame step.
bool GameLoad_Pending();
// True while the load waiting is one of a file: every later load is refused until it is applied.
bool GameLoad_FileQueued();
// Drops a queued load without applying it (shut-down).
void GameLoad_Cancel();

// Reads and applies a save at the buffer's position at once; what GameLoad_Apply does with the
// queued buffer. On failure nothing has changed and the reason is in GameLoad_LastError.
bool GameLoad_FromBuffer(CSaveBuffer* buffer);
const char* GameLoad_LastError();
