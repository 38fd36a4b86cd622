// What the runner core reaches through the layer system: the commands' layer lookups, the
// built-in variables' layer services, and the rooms' layers and views' cameras.
#include "world/builtin_variables_services.h"
#include "world/commands.h"
#include "world/frame_clock.h"
#include "world/instance.h"
#include "world/room_hooks.h"
#include "world/run_room.h"
#include "assets/sprite.h"
#include "draw/layers/layer_model.h"
#include "draw/layers/layer_views.h"

namespace {

bool ExistsById(int32_t id) { return Layer_FindById(CurrentRoom, id) != nullptr; }

// The comparison ignores case, and the first match in the room's layer order wins; -1 means no
// such layer.
int32_t FindByName(const char* name) {
  CLayer* l = Layer_FindByName(CurrentRoom, name);
  return l ? l->id : -1;
}

// An instance made for instance_create_layer: off the layer its depth gave it, onto the one asked.
void PlaceOnLayer(CInstance* inst, int32_t id) {
  CLayer* layer = Layer_FindById(CurrentRoom, id);
  if (!inst || !layer) return;
  // Removal has to come first, because Layer_AddInstanceToLayer returns at once for an instance
  // whose onLayer is still set.
  Layer_RemoveInstance(CurrentRoom, inst);
  inst->depth = float(layer->depth);
  Layer_AddInstanceToLayer(CurrentRoom, layer, inst);
  // The depth already equals the layer's by now, so a plain add sees no difference and does not
  // queue the change itself; this call does.
  Instance_DepthChangeAdd(inst);
}

// 0 when no layer has the id, 1 for an ordinary layer, 2 for a managed one.
int32_t LayerState(int32_t id) {
  CLayer* l = Layer_FindById(CurrentRoom, id);
  return !l ? 0 : l->managed ? 2 : 1;
}

void RemoveInstance(CInstance* inst) { Layer_RemoveInstance(CurrentRoom, inst); }

void AddInstance(CInstance* inst, int32_t id) {
  if (CLayer* l = Layer_FindById(CurrentRoom, id)) Layer_AddInstanceToLayer(CurrentRoom, l, inst);
}

void UpdateDepth(CInstance* inst) { Layer_InstanceDepthChanged(CurrentRoom, inst); }

}  // namespace

void Layers_Install() {
  CommandServices commands = {};
  commands.layerExistsById = ExistsById;
  commands.layerFindByName = FindByName;
  commands.placeOnLayer = PlaceOnLayer;
  Commands_SetServices(&commands);
  BuiltinVariableServices vars = {};
  // Starts from the services already set, so members filled in elsewhere survive; only the four
  // layer members below are replaced.
  if (const BuiltinVariableServices* current = BuiltinVariables_Services()) vars = *current;
  vars.layerState = LayerState;
  vars.layerRemoveInstance = RemoveInstance;
  vars.layerAddInstance = AddInstance;
  vars.layerUpdateDepth = UpdateDepth;
  BuiltinVariables_SetServices(&vars);
  RoomLayerHooks rooms = {};
  rooms.load = Layer_LoadRoomLayers;
  rooms.copy = Layer_CopyRoomLayers;
  rooms.clear = Layer_ClearRoom;
  rooms.addInstance = Layer_AddInstance;
  rooms.placeTemplateInstance = Layer_PlaceTemplateInstance;
  rooms.removeInstance = Layer_RemoveInstance;
  rooms.reorderInstance = Layer_ReorderInstanceElement;
  rooms.update = Layer_UpdateAll;
  rooms.takeCameras = LayerViews_TakeCameras;
  rooms.freeCameras = LayerViews_FreeCameras;
  Room_SetLayerHooks(&rooms);
}

// How far image_index moves in one frame. With speedType 1 playbackSpeed counts per frame,
// otherwise per second: a playbackSpeed of 30 at 60 frames a second with image_speed 1 gives 30 /
// 60 * 1 = 0.5. Without a sprite, image_speed itself is the step.
float LayerMode_ImageStep(const CInstance* inst) {
  const CSprite* s = Sprite_Data(inst->sprite_index);
  if (!s) return inst->image_speed;
  if (s->speedType == 1) return inst->image_speed * s->playbackSpeed;
  double fps = g_GameSpeedTimer.GetFPS();
  // A rate of 0 would divide by zero: the frame stays.
  return fps > 0 ? float(double(s->playbackSpeed) / fps * double(inst->image_speed)) : 0.0f;
}
