// The motion built-ins: random placement, snapping, moving towards a point, into contact with or out
// of other instances, bouncing, wrapping, setting and adding motion, paths, and the entry points of
// motion planning. Each acts on self. RegisterInstanceFunctions (builtins_instance.h) enters them.
//
// Motion planning (steps, paths and grids) is the physics and motion services' engine, which plugs
// in through MotionPlanning_SetServices; without it the steps and paths answer 0, grids are not
// made (-1) and the grid operations do nothing.
#pragma once
#include <cstdint>

#include "core/function_entry.h"

class CInstance;

struct MotionPlanningServices {
  bool (*linearStep)(CInstance* self, float x, float y, float step, int32_t target, bool flag);
  bool (*potentialStep)(CInstance* self, float x, float y, float step, int32_t target, bool flag);
  void (*potentialSettings)(float maxRotation, float rotationStep, float ahead, bool onSpot);
  bool (*linearPath)(CInstance* self, int32_t path, float x, float y, float step, int32_t target, bool flag);
  bool (*potentialPath)(CInstance* self, int32_t path, float x, float y, float step, float factor,
                        int32_t target, bool flag);
  int32_t (*gridCreate)(int32_t left, int32_t top, int32_t hcells, int32_t vcells, int32_t cellWidth,
                        int32_t cellHeight);
  void (*gridDestroy)(int32_t grid);
  void (*gridClearAll)(int32_t grid);
  void (*gridClearCell)(int32_t grid, int32_t h, int32_t v);
  void (*gridClearRectangle)(int32_t grid, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void (*gridAddCell)(int32_t grid, int32_t h, int32_t v);
  int32_t (*gridGetCell)(int32_t grid, int32_t h, int32_t v);  // -1 for a grid that does not exist
  void (*gridAddRectangle)(int32_t grid, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void (*gridAddInstance)(int32_t grid, CInstance* instance, bool precise);
  bool (*gridPath)(int32_t grid, int32_t path, int32_t xs, int32_t ys, int32_t xg, int32_t yg, bool diagonal);
  void (*gridDraw)(int32_t grid);
  void (*gridToDsGrid)(int32_t grid, int32_t dsGrid);
};
void MotionPlanning_SetServices(const MotionPlanningServices* services);
// The table as installed (every member null until then).
const MotionPlanningServices& MotionPlanning_Services();

#define KQ_MOTION_BUILTIN(name) \
  void F_##name(RValue* result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
KQ_MOTION_BUILTIN(move_random)
KQ_MOTION_BUILTIN(move_snap)
KQ_MOTION_BUILTIN(move_towards_point)
KQ_MOTION_BUILTIN(move_contact)
KQ_MOTION_BUILTIN(move_contact_solid)
KQ_MOTION_BUILTIN(move_contact_all)
KQ_MOTION_BUILTIN(move_outside_solid)
KQ_MOTION_BUILTIN(move_outside_all)
KQ_MOTION_BUILTIN(move_bounce)  // also move_bounce_solid
KQ_MOTION_BUILTIN(move_bounce_all)
KQ_MOTION_BUILTIN(move_wrap)
KQ_MOTION_BUILTIN(motion_set)
KQ_MOTION_BUILTIN(motion_add)
KQ_MOTION_BUILTIN(path_start)
KQ_MOTION_BUILTIN(path_end)
KQ_MOTION_BUILTIN(mp_linear_step)
KQ_MOTION_BUILTIN(mp_linear_step_object)
KQ_MOTION_BUILTIN(mp_potential_step)
KQ_MOTION_BUILTIN(mp_potential_step_object)
KQ_MOTION_BUILTIN(mp_potential_settings)
KQ_MOTION_BUILTIN(mp_linear_path)
KQ_MOTION_BUILTIN(mp_linear_path_object)
KQ_MOTION_BUILTIN(mp_potential_path)
KQ_MOTION_BUILTIN(mp_potential_path_object)
KQ_MOTION_BUILTIN(mp_grid_create)
KQ_MOTION_BUILTIN(mp_grid_destroy)
KQ_MOTION_BUILTIN(mp_grid_clear_all)
KQ_MOTION_BUILTIN(mp_grid_clear_cell)
KQ_MOTION_BUILTIN(mp_grid_clear_rectangle)
KQ_MOTION_BUILTIN(mp_grid_add_cell)
KQ_MOTION_BUILTIN(mp_grid_get_cell)
KQ_MOTION_BUILTIN(mp_grid_add_rectangle)
KQ_MOTION_BUILTIN(mp_grid_add_instances)
KQ_MOTION_BUILTIN(mp_grid_path)
KQ_MOTION_BUILTIN(mp_grid_draw)
KQ_MOTION_BUILTIN(mp_grid_to_ds_grid)
#undef KQ_MOTION_BUILTIN
