/*
 * Runs the start-up preparation in a fixed order and stops at the first failure whose answer is
 * checked, keeping its text for later. Steps owned by other subsystems come from an installed
 * table, while scripts, time lines and objects are called directly. It also connects the loaders,
 * clearing functions and name finders of those three to the game-data and constant code, and
 * implements a growable array of pointers.
 */
#include "world/prepare_game.h"

#include "core/code.h"
#include "core/console.h"
#include "core/constants.h"
#include "core/memory_manager.h"
#include "gamedata/chunk_dispatch.h"
#include "gamedata/game_data.h"
#include "gamedata/le_bytes.h"
#include "world/object.h"
#include "world/script.h"
#include "world/timeline.h"

static PrepareGameSteps s_steps;
static std::string s_lastFailure;

const std::string& PrepareGame_LastFailure() { return s_lastFailure; }

void PrepareGame_SetSteps(const PrepareGameSteps* steps) { s_steps = steps ? *steps : PrepareGameSteps{}; }
const PrepareGameSteps& PrepareGame_Steps() { return s_steps; }

// Stores the text before showing it, and returns false so that a caller can report and leave in
// one statement.
static bool Fail(const char* text) {
  s_lastFailure = text;
  if (s_steps.showMessage)
    s_steps.showMessage(text);
  else
    ErrorConsole->Output("%s\n", text);
  return false;
}

static bool Run(bool (*step)()) { return step ? step() : true; }

bool PrepareGame() {
  s_lastFailure.clear();
  // The byte code's own step (a game of compiled code has none to do) says nothing: the log names
  // the preparation's steps proper, from the extensions on.
  if (s_steps.codePrepare) {
    std::string report;
    if (!s_steps.codePrepare(&report)) {
      // An empty report: the step has said its error itself.
      if (report.empty()) {
        // Stored directly instead of through Fail, which would show a second message for an error
        // the step has already reported.
        s_lastFailure = "the byte code names a variable or function the runner does not have";
        return false;
      }
      return Fail(("Failed to prepare the byte code: " + report).c_str());
    }
  }
  DebugConsole->Output("Extension_Prepare() \n");
  if (!Run(s_steps.extensionPrepare)) return Fail("Failed to prepare extension packages.");
  DebugConsole->Output("Code_Constant_Prepare() \n");
  if (!Run(s_steps.constantPrepare)) return Fail("Failed to define the constants.");
  DebugConsole->Output("Script_Prepare() \n");
  if (!Script_Prepare()) return Fail("Failed to compile the scripts.");
  DebugConsole->Output("TimeLine_Prepare() \n");
  if (!TimeLine_Prepare()) return Fail("Failed to compile the actions in the time lines.");
  DebugConsole->Output("Object_Prepare() \n");
  if (!Object_Prepare()) return Fail("Failed to compile the actions in the objects.");
  DebugConsole->Output("Room_Prepare() \n");
  // The answers of the room and audio steps are not looked at, so a false from either does not
  // stop the preparation.
  Run(s_steps.roomPrepare);
  DebugConsole->Output("Sound_Prepare() \n");
  if (!Run(s_steps.soundPrepare)) return Fail("Failed to prepare the sounds.");
  Run(s_steps.audioPrepare);
  DebugConsole->Output("InitGraphics() \n");
  DebugConsole->Output("Finished PrepareGame() \n");
  return true;
}

void FreeGameData() { TimeLine_Free(); }

static bool LoadObjects(uint8_t* body, uint32_t length, uint8_t* formBase) {
  return Object_Load(body, length, formBase);
}
static bool LoadScripts(uint8_t* body, uint32_t length, uint8_t* formBase) {
  return Script_Load(body, length, formBase);
}
static bool LoadTimeLines(uint8_t* body, uint32_t length, uint8_t* formBase) {
  return TimeLine_Load(body, length, formBase);
}

bool RunnerObjects_RegisterLoaders() {
  bool ok = GameData_RegisterChunkLoader(ChunkCodeOf("OBJT"), LoadObjects, nullptr);
  // The call stands before "&& ok" so that short-circuiting cannot skip it: the remaining loaders
  // are registered even after one was refused.
  ok = GameData_RegisterChunkLoader(ChunkCodeOf("SCPT"), LoadScripts, nullptr) && ok;
  ok = GameData_RegisterChunkLoader(ChunkCodeOf("TMLN"), LoadTimeLines, nullptr) && ok;
  GameData_RegisterClear(CLEAR_SCRIPT, Script_Clear);
  GameData_RegisterClear(CLEAR_TIMELINE, TimeLine_Init);
  GameData_RegisterClear(CLEAR_OBJECT, Object_Init);
  Code_Constant_SetAssetFinder(ASSET_FIND_OBJECT, Object_Find);
  Code_Constant_SetAssetFinder(ASSET_FIND_SCRIPT, Script_Find);
  Code_Constant_SetAssetFinder(ASSET_FIND_TIMELINE, TimeLine_Find);
  return ok;
}

// ---------------------------------------------------------------------------------------------

cARRAY_GROWABLE::~cARRAY_GROWABLE() { KQ_FREE(items); }

// Zero or less releases the block. The array does not own what its pointers refer to, so neither
// this nor the destructor frees the items.
void cARRAY_GROWABLE::setLength(int32_t n) {
  if (n <= 0) {
    KQ_FREE(items);
    items = nullptr;
    capacity = 0;
    count = 0;
    return;
  }
  // Shrinking keeps the block and lowers capacity and count, so pointers beyond the new length
  // drop out of reach.
  if (n > capacity) {
    items = static_cast<void**>(KQ_REALLOC(items, sizeof(void*) * (size_t)n));  // zero-filled growth
  }
  capacity = n;
  if (count > n) count = n;
}

// With capacity 10 and step 10, index 25 grows the array to 35 and makes the count 26. A negative
// index is ignored.
void cARRAY_GROWABLE::SetAt(int32_t index, void* item) {
  if (index < 0) return;
  // Writing past the capacity would corrupt memory: grow instead.
  if (index >= capacity) setLength(index + (step > 0 ? step : 1));
  items[index] = item;
  if (count < index + 1) count = index + 1;
}

// Returns the slot used. With A, null, C the item goes to slot 1 and the count stays 3; without a
// gap it goes to slot 3 and the count becomes 4.
int32_t cARRAY_GROWABLE::AddFirstFree(void* item) {
  for (int32_t i = 0; i < count; i++)
    if (!items[i]) {
      items[i] = item;
      return i;
    }
  if (count >= capacity) setLength(capacity + (step > 0 ? step : 1));
  items[count] = item;
  return count++;
}
