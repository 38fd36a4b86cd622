// Game save: the whole state of a running game written as one byte sequence, in five sections:
// the run state (save version 851, game id, current room, new-room code, score, lives, health, their
// captions and display flags, cursor, step counter, draw-event flag), the globals record, the
// cameras, every runtime room (backgrounds, views, tiles, layers, active and inactive instances) and
// the virtual keys. Items are little-endian and follow each other without padding: s32/u32/f32 four
// bytes, f64 eight, a string its bytes and a zero byte. game_load.h reads it back.
//
// CSaveBuffer is the in-memory byte sequence saves are written to and loads read from, with the
// typed item operations of a byte buffer (value_serialise.h) at alignment 1.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/value_serialise.h"

class CRoom;

// Save version of the run-state and input sections.
constexpr int32_t GAME_SAVE_VERSION = 851;

// Buffer data types.
enum : int32_t {
  SAVE_ITEM_U8 = 1,
  SAVE_ITEM_S8 = 2,
  SAVE_ITEM_U16 = 3,
  SAVE_ITEM_S16 = 4,
  SAVE_ITEM_U32 = 5,
  SAVE_ITEM_S32 = 6,
  SAVE_ITEM_F32 = 8,
  SAVE_ITEM_F64 = 9,
  SAVE_ITEM_BOOL = 10,
  SAVE_ITEM_STRING = 11,
  SAVE_ITEM_U64 = 12,
};

class CSaveBuffer : public IValueStream {
 public:
  CSaveBuffer() {}
  // A copy of the bytes, position 0.
  CSaveBuffer(const uint8_t* bytes, size_t size);
  ~CSaveBuffer() override;
  CSaveBuffer(const CSaveBuffer&) = delete;
  CSaveBuffer& operator=(const CSaveBuffer&) = delete;

  // Write stores at the position (growing the data) and advances. Read gives an int32 value for
  // s32, s16, s8 and bool, an int64 value for u64, a new string value for a string and a real for
  // the other types; a negative answer, *out unchanged, when the item does not fit in the bytes
  // left (a string must end with its zero byte inside the data).
  int32_t Write(int32_t type, RValue* value) override;
  int32_t Read(int32_t type, RValue* out) override;

  const uint8_t* Data() const { return data; }
  size_t Size() const { return size; }
  size_t Position() const { return position; }
  void Seek(size_t at) { position = at <= size ? at : size; }
  size_t Remaining() const { return size - position; }

 private:
  bool Reserve(size_t more);
  uint8_t* data = nullptr;
  size_t size = 0, capacity = 0, position = 0;
};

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
// service, or an empty prefix) the name is used as given. A resolver set here replaces these rules.
typedef bool (*GameSavePathResolver)(const char* name, bool forWrite, char* path, size_t pathSize);
void GameSave_SetPathResolver(GameSavePathResolver resolver);
bool GameSave_ResolvePath(const char* name, bool forWrite, char* path, size_t pathSize);

// Hands GameSave and GameLoad to the game_save and game_load built-ins, and the script-buffer forms
// (lib/buffer_table.h) to game_save_buffer and game_load_buffer (GameSave_SetServices).
void GameSaveLoad_InstallBuiltins();

// One room record, for the load's tests and tools.
bool GameSave_Room(CRoom* room, IValueStream* buffer);
