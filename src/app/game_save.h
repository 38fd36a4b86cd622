// Game save: the whole state of a running game written as one byte sequence, in five sections:
// the run state (save version 851, game id, current room, new-room code, score, lives, health, their
// captions and display flags, cursor, step counter, draw-event flag), the globals record, the
// cameras, every runtime room (backgrounds, views, tiles, layers, active and inactive instances) and
// the virtual keys. Items are little-endian and follow each other without padding: s32/u32/f32 four
// bytes, f64 eight, a string its bytes and a zero byte. game_load.h reads it back.
//
// The byte sequence saves are written to and loads read from (CSaveBuffer) and the item types are
// the world's (world/save_buffer.h): every part with state in a save writes its own records.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/value_serialise.h"
#include "world/save_buffer.h"

class CRoom;

// Writes the five sections at the stream's position. False when the stream refused an item.
bool GameSaveBuffer(IValueStream* buffer);
// Saves to a file: the name is resolved for writing (GameSave_ResolvePath), the missing folders of
// the path are made and the bytes are written whole. False when the file could not be written.
bool GameSave(const char* fileName);

// The file name a save or load uses. forWrite: the save area; for reading, the save area when the
// file is there, else beside the program. A full path in the save folder is used as it is; a name
// under the current folder or working_directory is moved into the save folder (for reading, into
// the program's folder when the save folder does not hold it); any other path is refused ("Error!
// not allowing save with filename '%s'" for a save). Without a save folder (no saveFolderPrefix
// service, or an empty prefix) the name is used as given. A resolver set with GameSave_SetPathResolver
// (world/save_buffer.h) replaces these rules.
bool GameSave_ResolvePath(const char* name, bool forWrite, char* path, size_t pathSize);

// Game save into and load from a script buffer (game_save_buffer / game_load_buffer). The save writes
// at the buffer's position with its alignment; the load takes a copy of the bytes from the buffer's
// position to its used size when called, so deleting or changing the buffer before the next frame
// cannot touch the queued load. The loader reads items packed one after another, so a buffer of a
// larger alignment, or a wrap buffer, is refused with a warning.
void GameSaveToBufferIndex(int32_t index);
void GameLoadFromBufferIndex(int32_t index);

// Hands GameSave and GameLoad to the game_save and game_load built-ins, and the script-buffer forms
// to game_save_buffer and game_load_buffer (GameSave_SetServices).
void GameSaveLoad_InstallBuiltins();

// One room record, for the load's tests and tools.
bool GameSave_Room(CRoom* room, IValueStream* buffer);
