// The instance, room and game built-ins: creating, copying, changing, destroying, counting and
// finding instances, the activation family, room changes, game end, restart, save and load, and
// sleep; the direct entry points the compiled game calls without the call gate; and
// RegisterInstanceFunctions, which enters these and the motion and collision built-ins
// (builtins_motion.h, builtins_collision.h) in their fixed order.
#pragma once
#include <cstdint>

#include "core/function_entry.h"

class CInstance;

// Enters the 95 built-ins; the order fixes their table indices.
void RegisterInstanceFunctions();

// Game save and load belong to the save layer; null members do nothing.
struct GameSaveServices {
  void (*save)(const char* fileName);
  void (*load)(const char* fileName);
  void (*saveBuffer)(int32_t buffer);
  void (*loadBuffer)(int32_t buffer);
};
void GameSave_SetServices(const GameSaveServices* services);
// The table as installed (every member null until then).
const GameSaveServices& GameSave_Services();

// Direct entry points.
int32_t InstanceCreateAt(float x, float y, int32_t object);  // the new id, or -1
bool F_InstanceExists(CInstance* self, CInstance* other, int32_t target);
int32_t F_InstanceNumber(CInstance* self, CInstance* other, int32_t target);
void F_InstanceDestroy(CInstance* self, CInstance* other, int32_t argc, RValue** args);
void F_InstanceDestroyTarget(CInstance* self, CInstance* other, int32_t target, bool performDestroyEvent);
void F_GameEnd();

#define KQ_INSTANCE_BUILTIN(name) \
  void F_##name(RValue* result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
KQ_INSTANCE_BUILTIN(instance_find)
KQ_INSTANCE_BUILTIN(instance_exists)
KQ_INSTANCE_BUILTIN(instance_number)
KQ_INSTANCE_BUILTIN(instance_create)
KQ_INSTANCE_BUILTIN(instance_create_depth)
KQ_INSTANCE_BUILTIN(instance_create_layer)
KQ_INSTANCE_BUILTIN(instance_copy)
KQ_INSTANCE_BUILTIN(instance_change)
KQ_INSTANCE_BUILTIN(instance_destroy)
KQ_INSTANCE_BUILTIN(instance_sprite)
KQ_INSTANCE_BUILTIN(position_destroy)
KQ_INSTANCE_BUILTIN(position_change)
KQ_INSTANCE_BUILTIN(instance_id_get)
KQ_INSTANCE_BUILTIN(instance_deactivate_all)
KQ_INSTANCE_BUILTIN(instance_deactivate_object)
KQ_INSTANCE_BUILTIN(instance_deactivate_region)
KQ_INSTANCE_BUILTIN(instance_activate_all)
KQ_INSTANCE_BUILTIN(instance_activate_object)
KQ_INSTANCE_BUILTIN(instance_activate_region)
KQ_INSTANCE_BUILTIN(instance_deactivate_region_special)
KQ_INSTANCE_BUILTIN(room_goto)
KQ_INSTANCE_BUILTIN(room_goto_previous)
KQ_INSTANCE_BUILTIN(room_goto_next)
KQ_INSTANCE_BUILTIN(room_previous)
KQ_INSTANCE_BUILTIN(room_next)
KQ_INSTANCE_BUILTIN(room_restart)
KQ_INSTANCE_BUILTIN(game_end)
KQ_INSTANCE_BUILTIN(game_restart)
KQ_INSTANCE_BUILTIN(game_save)
KQ_INSTANCE_BUILTIN(game_load)
KQ_INSTANCE_BUILTIN(game_save_buffer)
KQ_INSTANCE_BUILTIN(game_load_buffer)
KQ_INSTANCE_BUILTIN(transition_define)
KQ_INSTANCE_BUILTIN(transition_exists)
KQ_INSTANCE_BUILTIN(sleep)
#undef KQ_INSTANCE_BUILTIN
