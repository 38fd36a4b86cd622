// Game preparation: after the chunks are loaded, PrepareGame makes the game ready to start in a
// fixed order (extension packages, constants, scripts, time lines, objects, rooms, sounds); each
// step reports its failure in words and stops the start-up. Also the registration of the chunk
// loaders of objects, scripts, time lines and the global initialisation list, and the growable
// pointer array that the variable-name tables use.
#pragma once
#include <cstdint>
#include <string>

// The preparation steps that other subsystems own; a null member succeeds without doing anything.
struct PrepareGameSteps {
  // Checks and prepares the byte code of a game shipped as byte code; false with the report (empty
  // when the step has said its error itself).
  bool (*codePrepare)(std::string* report);
  bool (*extensionPrepare)();
  bool (*constantPrepare)();
  bool (*roomPrepare)();
  bool (*soundPrepare)();  // starts the older sound layer, then prepares the sounds
  bool (*audioPrepare)();
  // Shows a failure (the message box); null prints it on the error console.
  void (*showMessage)(const char* text);
};
void PrepareGame_SetSteps(const PrepareGameSteps* steps);
// The table as installed (every member null until then).
const PrepareGameSteps& PrepareGame_Steps();

bool PrepareGame();
// The message of the last failed preparation ("" after a success).
const std::string& PrepareGame_LastFailure();
// Releases what the loader still holds: the time lines (shut-down).
void FreeGameData();

// Registers the OBJT, SCPT and TMLN loaders and the clearing of their tables with the game-data
// dispatcher (GLOB is kept by the loader itself and run by Script_Prepare). False when a loader was
// already registered.
bool RunnerObjects_RegisterLoaders();

class cARRAY_GROWABLE {
 public:
  explicit cARRAY_GROWABLE(int32_t growStep = 10) : step(growStep) {}
  ~cARRAY_GROWABLE();
  cARRAY_GROWABLE(const cARRAY_GROWABLE&) = delete;
  cARRAY_GROWABLE& operator=(const cARRAY_GROWABLE&) = delete;

  // Stores the item; indices at or beyond the capacity grow the array first (never past it).
  void SetAt(int32_t index, void* item);
  void* GetAt(int32_t index) const { return index >= 0 && index < capacity ? items[index] : nullptr; }
  void setLength(int32_t n);
  // The first null slot below the count, else a new slot at the count (growing by the step).
  int32_t AddFirstFree(void* item);

  int32_t capacity = 0;
  int32_t count = 0;
  int32_t step;
  void** items = nullptr;
};
