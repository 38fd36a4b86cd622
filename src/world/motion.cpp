/*
 * Keeps an instance's direction and speed in agreement with its components hspeed and vspeed.
 * Writing direction or speed ends in Motion_ComputeHVSpeed, while writing a component or adding a
 * vector ends in Motion_ComputeDirectionSpeed; both finish in Moved, which dirties the box and
 * tells the collision pass. Direction 90 means a negative vspeed, hence the negated vertical
 * terms.
 */
#include "world/motion.h"

#include <cmath>

#include "world/collision.h"
#include "world/instance.h"

static const double kPiF = (double)3.1415927410125732f;
// The float 0.0001, widened.
static const double kSnap = (double)0.0001f;

static bool Differs(float a, float b) { return !((double)a == (double)b); }

float Motion_Snap(float v) {
  // An infinite v gives a NaN difference, which fails the test below, so v comes back unchanged.
  double r = std::nearbyint((double)v);
  float diff = (float)((double)v - r);
  return std::fabs((double)diff) < kSnap ? (float)r : v;
}

float Motion_Radians(float degrees) { return (float)((double)degrees * kPiF / 180.0); }

static void Moved(CInstance* inst) {
  inst->bboxDirty = true;
  Collision_MarkMoved(inst);
}

void Motion_ComputeDirectionSpeed(CInstance* inst) {
  float h = inst->hspeed, v = inst->vspeed;
  float d;
  if (h == 0.0f) {
    d = v > 0 ? 270.0f : (v < 0 ? 90.0f : 0.0f);
  } else {
    // With hspeed 3 and vspeed 4 the angle is about 53.13, so the direction becomes 306.87 and the
    // speed 5.
    float a = (float)std::atan2((double)v, (double)h);
    a = (float)((double)a * 180.0 / kPiF);
    d = a > 0 ? (float)(360.0 - (double)a) : -a;
  }
  d = Motion_Snap(d);
  // Snapping can lift 359.99995 to 360, which fmod folds back to 0.
  inst->direction = (float)std::fmod((double)d, 360.0);
  float sum = (float)((double)v * (double)v + (double)h * (double)h);
  inst->speed = Motion_Snap((float)std::sqrt((double)sum));
  Moved(inst);
}

void Motion_ComputeHVSpeed(CInstance* inst) {
  float r = Motion_Radians(inst->direction);
  float c = (float)std::cos((double)r), s = (float)std::sin((double)r);
  inst->hspeed = Motion_Snap((float)((double)c * (double)inst->speed));
  inst->vspeed = Motion_Snap((float)((double)s * -(double)inst->speed));
  Moved(inst);
}

void Motion_SetDirection(CInstance* inst, float d) {
  // Folding with fmod first keeps an infinite or huge direction from looping forever. Below 2^27 in
  // magnitude the result equals repeated adding or subtracting of 360, which is exact in float
  // there; a negative whole turn folds to -0, which adding 360 would have made +0.
  bool negative = d < 0;
  d = (float)std::fmod((double)d, 360.0);
  if (d < 0 || (negative && d == 0)) d = (float)((double)d + 360.0);
  inst->direction = (float)std::fmod((double)d, 360.0);
  Motion_ComputeHVSpeed(inst);
}

// A negative speed stays as stored, with the components pointing against the direction, until a
// component changes and the speed is recomputed as a length.
void Motion_SetSpeed(CInstance* inst, float s) {
  if (!Differs(s, inst->speed)) return;
  inst->speed = s;
  Motion_ComputeHVSpeed(inst);
}

void Motion_SetHSpeed(CInstance* inst, float h) {
  if (!Differs(h, inst->hspeed)) return;
  inst->hspeed = h;
  Motion_ComputeDirectionSpeed(inst);
}

void Motion_SetVSpeed(CInstance* inst, float v) {
  if (!Differs(v, inst->vspeed)) return;
  inst->vspeed = v;
  Motion_ComputeDirectionSpeed(inst);
}

void Motion_AddMotion(CInstance* inst, float d, float s) {
  // Unlike ComputeHVSpeed, the cosine and sine stay double: each component is rounded once, as a sum.
  double r = Motion_Radians(d);
  inst->hspeed = (float)(std::cos(r) * (double)s + (double)inst->hspeed);
  inst->vspeed = (float)((double)inst->vspeed - std::sin(r) * (double)s);
  Motion_ComputeDirectionSpeed(inst);
}

void Motion_ApplyFrictionGravity(CInstance* inst) {
  if (inst->friction != 0.0f) {
    float s = inst->speed;
    float n = s > 0 ? (float)((double)s - inst->friction) : (float)((double)s + inst->friction);
    // Speed 0.3 with friction 0.5 gives -0.2, which has crossed zero: the speed becomes 0 and the
    // direction is kept.
    if ((s > 0 && n < 0) || (s < 0 && n > 0)) {
      inst->speed = 0;
      Motion_ComputeHVSpeed(inst);
    } else if (s != 0.0f && Differs(n, s)) {
      inst->speed = n;
      Motion_ComputeHVSpeed(inst);
    }
  }
  // Gravity comes last because it adds to the components friction has just rewritten.
  if (inst->gravity != 0.0f) Motion_AddMotion(inst, inst->gravity_direction, inst->gravity);
}
