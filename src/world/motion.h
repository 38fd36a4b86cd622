// Instance motion: direction and speed, and the components hspeed and vspeed, kept in step. Setting
// one side recomputes the other, and results within 0.0001 of a whole number snap onto it. Float
// state is 32-bit: every value is rounded to float when stored. Friction and gravity act once per
// step from the motion phase.
#pragma once
#include <cstdint>

class CInstance;

// Any finite or infinite direction is folded into [0, 360); a NaN stays NaN. Always recomputes
// hspeed and vspeed, also when the direction does not change.
void Motion_SetDirection(CInstance* instance, float direction);
// The three setters act only on a change (a NaN always counts as one).
void Motion_SetSpeed(CInstance* instance, float speed);
void Motion_SetHSpeed(CInstance* instance, float hspeed);
void Motion_SetVSpeed(CInstance* instance, float vspeed);
// Adds the vector (direction in degrees, length) to hspeed and vspeed.
void Motion_AddMotion(CInstance* instance, float direction, float speed);

void Motion_ComputeDirectionSpeed(CInstance* instance);
void Motion_ComputeHVSpeed(CInstance* instance);
// One step of friction (toward speed 0, never past it; negative friction accelerates) and gravity.
void Motion_ApplyFrictionGravity(CInstance* instance);

// The value itself, or the nearest integer (halves to even) when within 0.0001 of it.
float Motion_Snap(float value);
// Degrees to radians with pi as a float, rounded to float.
float Motion_Radians(float degrees);
