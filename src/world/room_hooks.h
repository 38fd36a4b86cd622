// What rooms and instances ask of the subsystems above the world: the room layers and the views'
// cameras (drawing's layers install them at start-up, Layers_Install) and the room's physics world
// (Physics_Install). The world calls them where a room is built, copied, cleared or updated and
// where an instance is created, placed, changed or destroyed; a null member does nothing.
#pragma once
#include <cstdint>

class CInstance;
class CRoom;

struct RoomLayerHooks {
  // The room's layers: read from the room's data (`list` inside the container at `base`, null: none),
  // copied from a template, freed with everything on them.
  void (*load)(CRoom* room, const uint8_t* list, const uint8_t* base);
  void (*copy)(CRoom* dest, const CRoom* source);
  void (*clear)(CRoom* room);
  // Instances on the layers: a new one, a template's placed one, one going, one (de)activated.
  void (*addInstance)(CRoom* room, CInstance* instance);
  void (*placeTemplateInstance)(CRoom* room, CInstance* instance);
  void (*removeInstance)(CRoom* room, CInstance* instance);
  void (*reorderInstance)(CRoom* room, CInstance* instance);
  // The per-step update of the layers.
  void (*update)(CRoom* room);
  // The views' cameras: made from the first `listed` views or copied from the source room's; freed.
  void (*takeCameras)(CRoom* room, const CRoom* source, int32_t listed);
  void (*freeCameras)(CRoom* room);
};
void Room_SetLayerHooks(const RoomLayerHooks* hooks);
const RoomLayerHooks& Room_LayerHooks();

struct RoomPhysicsHooks {
  void (*roomBuilt)(CRoom* room);                           // a room with the physics flag built
  void (*roomCleared)(CRoom* room);                         // its world goes
  void (*createFixture)(CInstance* instance, CRoom* room);  // a new instance's body
  void (*replaceBody)(CInstance* instance, CRoom* room);    // after a change of object or room
  void (*instanceDestroyed)(CInstance* instance);           // its body goes
};
void Room_SetPhysicsHooks(const RoomPhysicsHooks* hooks);
const RoomPhysicsHooks& Room_PhysicsHooks();
