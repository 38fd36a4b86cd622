// Fuzz target of game load: any bytes are read as a save over a small running game. A save the
// load refuses must leave the game byte for byte as it was; one it accepts must leave a game that
// saves again. KQ_FUZZ_WRITE_SEED=<file> writes a valid save of that game to start a corpus from.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/console.h"
#include "core/runtime_error.h"
#include "core/value.h"
#include "core/variable_names.h"
#include "gamedata/game_header.h"
#include "world/builtin_variables.h"
#include "world/instance.h"
#include "world/room.h"
#include "world/room_table.h"
#include "world/run_room.h"
#include "world/script_object.h"
#include "world/variable_access.h"
#include "draw/camera.h"
#include "draw/layers/layer_model.h"
#include "app/game_load.h"
#include "app/game_save.h"
#include "app/startup.h"

static DummyConsole s_quiet;
static void NoEnd() {}
static void NoReport(const char*, bool) {}

static std::vector<uint8_t> Save() {
  CSaveBuffer b;
  if (!GameSaveBuffer(&b)) abort();
  return std::vector<uint8_t>(b.Data(), b.Data() + b.Position());
}

static void MakeGame() {
  g_GameHeader.gameId = 4242;
  VariableTablesInit(4, 4);
  GlobalVariableAdd("gScore");
  GlobalVariableAdd("gName");
  GlobalObject_Create(2);
  GlobalSlotFlagsInit();
  Instance_SetVariableCount(2);
  Instance_TableInit();
  RunnerGlobals_Init();
  ValueMakeReal(SlotRef(GlobalObject_Get(), 0), 7);
  ValueMakeString(SlotRef(GlobalObject_Get(), 1), "box");
  Room_SetLastInstanceId(100000);
  Room_SetLastTileId(10000000);
  RunRooms_SetLength(2);
  CRoom* room = new CRoom();
  RunRooms_Set(0, room);
  CurrentRoom = room;
  CurrentRoomIndex = 0;
  for (int i = 0; i < 3; i++) {
    CInstance* inst = new CInstance(16.0f * i, 8, Room_NextInstanceId(), -1, false);
    ValueMakeReal(SlotRef(inst, 0), i);
    CInstanceList::InsertByDepth(&room->active, inst);
    Instance_TableAdd(inst);
  }
  RoomTile tile = {};
  tile.alpha = 1;
  room->AddRunningTile(&tile);
  // Layers of every saved kind, so that seeds hold layer records.
  CLayer* layer = Layer_Create(room, 10, "layer");
  auto* bg = static_cast<CBackgroundLayerElement*>(Layer_NewElement(LAYER_ELEMENT_BACKGROUND));
  bg->block = new LayerBackground();
  Layer_AddElement(room, layer, bg, true);
  auto* map = static_cast<CTilemapLayerElement*>(Layer_NewElement(LAYER_ELEMENT_TILEMAP));
  map->width = 2, map->height = 2;
  map->cells = {1, 2, 3, 4};
  Layer_AddElement(room, layer, map, true);
  Layer_AddElement(room, layer, Layer_NewElement(LAYER_ELEMENT_SPRITE), true);
  Layer_AddElement(room, Layer_CreateManaged(room, -5), Layer_NewElement(LAYER_ELEMENT_TILE), true);
  // Cameras, so that seeds hold camera records.
  Camera_CreateDefault();
  CCamera* camera = g_CameraManager.CreateCamera();
  camera->viewW = 320, camera->viewH = 240;
  camera->Build2D(160, 120);
  // In the layer mode a loaded room owns the cameras its views name and frees them with itself,
  // so loads that follow one another free what the one before read.
  g_GameHeader.layerMode = true;
  room->views[0]->cameraId = camera->id;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ReleaseConsole = &s_quiet;
  DebugConsole = &s_quiet;
  RuntimeError_SetReportHandler(NoReport);
  RuntimeError_SetEndHandler(NoEnd);
  Layers_Install();  // rooms free their layers as in the runner
  MakeGame();
  if (const char* seed = getenv("KQ_FUZZ_WRITE_SEED")) {
    std::vector<uint8_t> bytes = Save();
    FILE* f = fopen(seed, "wb");
    if (f) {
      fwrite(bytes.data(), 1, bytes.size(), f);
      fclose(f);
    }
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size > 1 << 20) return 0;
  std::vector<uint8_t> before = Save();
  CSaveBuffer buffer(bytes, size);
  if (GameLoad_FromBuffer(&buffer)) {
    Save();
  } else if (Save() != before) {
    abort();  // a refused save changed the running game
  }
  return 0;
}
