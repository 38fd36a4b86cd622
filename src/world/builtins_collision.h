// The collision and instance query built-ins: place tests, the five collision shapes, instance
// positions, nearest and furthest, distances, snapping and the pure geometry tests of points and
// rectangles against rectangles, triangles and circles. RegisterInstanceFunctions
// (builtins_instance.h) enters them.
#pragma once
#include <cstdint>

#include "core/function_entry.h"

class CInstance;

#define KQ_COLLISION_BUILTIN(name) \
  void F_##name(RValue* result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
KQ_COLLISION_BUILTIN(place_free)
KQ_COLLISION_BUILTIN(place_empty)
KQ_COLLISION_BUILTIN(place_meeting)
KQ_COLLISION_BUILTIN(place_snapped)
KQ_COLLISION_BUILTIN(instance_place)
KQ_COLLISION_BUILTIN(collision_point)
KQ_COLLISION_BUILTIN(collision_rectangle)
KQ_COLLISION_BUILTIN(collision_circle)
KQ_COLLISION_BUILTIN(collision_ellipse)
KQ_COLLISION_BUILTIN(collision_line)
KQ_COLLISION_BUILTIN(instance_position)
KQ_COLLISION_BUILTIN(instance_nearest)
KQ_COLLISION_BUILTIN(instance_furthest)
KQ_COLLISION_BUILTIN(position_empty)
KQ_COLLISION_BUILTIN(position_meeting)
KQ_COLLISION_BUILTIN(distance_to_point)
KQ_COLLISION_BUILTIN(distance_to_object)
KQ_COLLISION_BUILTIN(point_in_rectangle)
KQ_COLLISION_BUILTIN(point_in_triangle)
KQ_COLLISION_BUILTIN(point_in_circle)
KQ_COLLISION_BUILTIN(rectangle_in_rectangle)
KQ_COLLISION_BUILTIN(rectangle_in_triangle)
KQ_COLLISION_BUILTIN(rectangle_in_circle)
#undef KQ_COLLISION_BUILTIN

// Direct entry points of the compiled game.
bool F_PlaceFree(CInstance* self, float x, float y);
bool F_PositionMeeting(CInstance* self, CInstance* other, float x, float y, int32_t target);
// Inside when u >= 0, v >= 0 and u + v < 1 (every step in float): the two edges meeting at the first
// vertex count as inside, the third edge does not; a triangle without area holds nothing.
bool PointInTriangle(float px, float py, float x1, float y1, float x2, float y2, float x3, float y3);
