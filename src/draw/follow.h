// Following an instance with a view or camera rectangle: the instance a target names and the new
// position a border, a speed and the room's size allow.
#pragma once
#include <cstdint>

class CInstance;

// The instance a target names: an instance id from 100000 up, else the first live instance of that
// object (descendants included when `descendants`); null when none.
CInstance* Follow_FindTarget(int32_t target, bool descendants);
// One axis: the new view position for an instance at `pos` (floored), a view at `at` of size `size`,
// the border and speed (negative = unlimited), in a room of size `roomSize`.
float Follow_Axis(float pos, float at, float size, float border, float speed, float roomSize);
