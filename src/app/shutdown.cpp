#include "app/shutdown.h"

#include "platform/http/http_client.h"
#include "platform/window/window.h"
#include "core/code.h"
#include "core/constants.h"
#include "core/function_table.h"
#include "core/variable_names.h"
#include "ds/ds_table.h"
#include "gamedata/game_data.h"
#include "world/event_dispatch.h"
#include "world/instance.h"
#include "world/object.h"
#include "world/prepare_game.h"
#include "world/room_table.h"
#include "world/run_room.h"
#include "world/script.h"
#include "world/script_object.h"
#include "world/variable_access.h"
#include "lib/buffer_table.h"
#include "lib/file_builtins.h"
#include "lib/highscore.h"
#include "lib/ini_builtins.h"
#include "assets/background.h"
#include "assets/font.h"
#include "assets/path.h"
#include "assets/sprite.h"
#include "assets/texture.h"
#include "vm/vm.h"
#include "app/event_passes.h"
#include "app/game_load.h"
#include "app/subsystem_seams.h"

// What is seen outside the process ends in order, whether or not the process ends right after:
// requests, services, the network, the open INI file (written even when the game never closed it),
// the scores, the files being written.
static void EndWhatIsSeenOutside() {
  AsyncRequest_FreeAll();
  Http_Shutdown();
  Services_Shutdown();
  Network_DestroyAll();
  Steam_Shutdown();
  Ini_CloseOpen();
  HighScore_SaveIfChanged();
  FileBin_CloseAll();
}

void ShutdownRunner(bool processEnds) {
  DevTools_DumpAtExit();
  Debug_StopServer();
  DebugOverlay_ReportFPS();
  Gesture_Quit();
  if (!processEnds && ScriptObject_ObjectRuntime()) {
    FreeAllScriptObjects();
    // The functions that kept captured locals as their scopes went with the script objects.
    VM_FreeCapturedLocals();
  }
  EndWhatIsSeenOutside();
  // The rest is memory, the device and the window, which the system takes back at once with the
  // process (its display connection with it).
  if (processEnds) return;
  DsFreeAll();
  GC_ResetRecords();
  // A load queued in the last frame would otherwise keep its file contents past the end.
  GameLoad_Cancel();
  Code_Constant_Free();
  Function_FreeTable();
  Code_Shutdown();
  VariableTablesFree();
  Motion_GridFreeAll();
  Physics_Shutdown();
  Room_Free();
  DestroyAllInstances();
  FreeCarriedInstances();
  ObjectLists_Free();
  Object_Free();
  Particle_Shutdown();
  Sprite_Free();
  Model_FreeAll();
  VertexBuffer_ReleaseDeviceBuffers();
  GR_VertexFormats_Free();
  Background_Free();
  Path_Clear();
  Texture_Quit();
  Script_Free();
  BuiltinVariablesFree();
  Font_Free();
  Text_Free();
  FreeGameData();
  GameData_Free();
  Sound_Free();
  CProfiler_Free();
  GR_ReleaseAll();
  if (Window_Exists()) Window_Destroy();
  VM_Shutdown();
  Buffer_FreeAll();
  // The object runtime ends with its objects: the standard objects and the global object its roots
  // name are gone, so a game end after this one (a stop called twice) must not collect from them.
  // The next start-up switches it on again from the game's header.
  ScriptObject_SetObjectRuntime(false);
}
