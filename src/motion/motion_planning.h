// Linear and potential-field motion: one step of an instance toward a goal without passing through
// other instances, or a whole route planned into a path asset by stepping the instance and putting
// it back. The linear planner goes straight and stops at an obstacle; the potential-field planner
// tries directions alternately to both sides of the goal's within a limited turn, looking ahead.
//
// Obstacles: object -3 means instances in general (with `all`, any instance blocks; without, only
// solid ones); any other object means instances of that object.
#pragma once
#include <cstdint>

class CInstance;

bool Motion_LinearStep(CInstance* instance, float gx, float gy, float step, int32_t object, bool all);
bool Motion_PotentialStep(CInstance* instance, float gx, float gy, float step, int32_t object, bool all);
bool Motion_LinearPath(CInstance* instance, int32_t path, float gx, float gy, float step, int32_t object,
                       bool all);
bool Motion_PotentialPath(CInstance* instance, int32_t path, float gx, float gy, float step, float factor,
                          int32_t object, bool all);
// Numbers below 1 are kept as 1.
void Motion_PotentialSettings(float maxRotation, float rotationStep, float ahead, bool onSpot);

struct PotentialSettings {
  float maxRotation = 30, rotationStep = 10, ahead = 3;
  bool onSpot = true;
};
const PotentialSettings& Motion_GetPotentialSettings();

// Direction from one point to another: 0 right, 90 up (room y grows downward).
float Motion_PointDirection(float x1, float y1, float x2, float y2);
bool Motion_IsFree(CInstance* instance, float x, float y, int32_t object, bool all);
bool Motion_TryDirection(float direction, CInstance* instance, float step, int32_t object, bool all);

// A planning call gives up (false) after this many steps, however far the goal.
constexpr int32_t kMotionMaxPathSteps = 1000000;

// Tests may answer the place tests themselves; null restores the instances' own.
typedef bool (*MotionFreeTest)(CInstance* instance, float x, float y, int32_t object, bool all);
void Motion_SetFreeTest(MotionFreeTest test);

// Start-up: hands the planners and the grids to the motion built-ins.
void Motion_Install();
