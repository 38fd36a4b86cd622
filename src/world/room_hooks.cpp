/*
 * Keeps one private copy of each hook table, so callers may discard theirs; a null pointer resets
 * every member to null.
 */
#include "world/room_hooks.h"

static RoomLayerHooks s_layers;
static RoomPhysicsHooks s_physics;

void Room_SetLayerHooks(const RoomLayerHooks* hooks) { s_layers = hooks ? *hooks : RoomLayerHooks{}; }
const RoomLayerHooks& Room_LayerHooks() { return s_layers; }

void Room_SetPhysicsHooks(const RoomPhysicsHooks* hooks) { s_physics = hooks ? *hooks : RoomPhysicsHooks{}; }
const RoomPhysicsHooks& Room_PhysicsHooks() { return s_physics; }
