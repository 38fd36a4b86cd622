// Wiring of rooms and instances into the dispatcher, the iterator, the loader and the variable
// names; start-up calls RunnerRooms_Install once before loading the game data.
#include "core/constants.h"
#include "core/variable_names.h"
#include "gamedata/chunk_dispatch.h"
#include "gamedata/le_bytes.h"
#include "gamedata/options.h"
#include "world/event_dispatch.h"
#include "world/instance.h"
#include "world/object.h"
#include "world/room.h"
#include "world/room_table.h"
#include "world/run_room.h"
#include "world/variable_access.h"

static CInstance* ActiveHead() { return CurrentRoom ? CurrentRoom->active.head : nullptr; }
static CInstance* InactiveHead() { return CurrentRoom ? CurrentRoom->inactive.head : nullptr; }
static bool ChangePending() { return NewRoom != -1; }
static bool CurrentPersistent() { return CurrentRoom && CurrentRoom->persistent; }
static bool FastCollisionsOption() { return (g_Options.flags & OPTION_FAST_COLLISIONS) != 0; }

// An instance whose object change completed moves to its place by depth in the active list.
static void ReinsertActive(CInstance* inst) {
  if (!CurrentRoom) return;
  for (CInstance* i = CurrentRoom->active.head; i; i = i->next)
    if (i == inst) {
      CInstanceList::Remove(&CurrentRoom->active, inst);
      CInstanceList::InsertByDepth(&CurrentRoom->active, inst);
      return;
    }
}

// A name the table does not hold is no built-in variable.
static const char* BuiltinNameOrNull(int32_t index) {
  return index >= 0 && index < BuiltinVariableCount() ? BuiltinVariableName(index) : nullptr;
}

void RunnerRooms_Install() {
  // A second registration answers false and changes nothing.
  GameData_RegisterChunkLoader(ChunkCodeOf("ROOM"), Room_Load, nullptr);
  GameData_RegisterClear(CLEAR_ROOM, Room_Init);
  Code_Constant_SetAssetFinder(ASSET_FIND_ROOM, Room_Find);

  static const InstanceIteratorSources sources = {ActiveHead, InactiveHead, Instance_ObjectChanges,
                                                  Instance_ActivationChanges};
  InstanceIterator_SetSources(&sources);

  static const EventDispatchHooks hooks = {ChangePending, CurrentPersistent, ActiveHead,
                                           FastCollisionsOption};
  Event_SetDispatchHooks(&hooks);

  InstanceServices services = Instance_GetServices();
  services.depthChanged = Instance_DepthChangeAdd;
  services.reinsertActive = ReinsertActive;
  Instance_SetServices(&services);

  static const BuiltinVariableHooks builtins = {BuiltinVariableFind, BuiltinNameOrNull};
  Variable_SetBuiltinHooks(&builtins);
}
