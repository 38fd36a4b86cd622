// The byte sequence a game save is written to and a load reads from (CSaveBuffer, with the typed
// item operations of a byte buffer at alignment 1), the item types and the save version: every part
// that keeps state in a save (rooms, layers, cameras, virtual keys) writes and reads its records
// with them. Also the replacement of the save's file-name rules (the file layer installs its own).
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/value_serialise.h"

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

// A resolver of save and load file names that replaces the program's rules (app/game_save.h,
// GameSave_ResolvePath); null restores them.
typedef bool (*GameSavePathResolver)(const char* name, bool forWrite, char* path, size_t pathSize);
void GameSave_SetPathResolver(GameSavePathResolver resolver);
GameSavePathResolver GameSave_PathResolver();
