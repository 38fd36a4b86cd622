/*
 * Moves instances along paths and applies their ordinary motion, asking an installed table of
 * callbacks for the path data. PathMotion_Start stores the path's settings and anchor point on the
 * instance; PathMotion_Advance reads them back, moves path_position, handles an end and places the
 * instance at the turned and scaled point. The step functions run friction and gravity first,
 * since a path step replaces the speed these leave. A negative path_index means no path, and
 * Advance then leaves the instance's speeds alone.
 */
#include "world/path_motion.h"

#include <cmath>

#include "world/collision.h"
#include "world/instance.h"
#include "world/motion.h"

static PathSource s_paths;

void Path_SetSource(const PathSource* source) { s_paths = source ? *source : PathSource{}; }
const PathSource& Path_Source() { return s_paths; }

bool Path_Exists(int32_t path) { return path >= 0 && s_paths.exists && s_paths.exists(path); }

static double PathLength(int32_t path) { return s_paths.length ? s_paths.length(path) : 0.0; }

// The presets stand when no position callback is installed: the point (0, 0) at normal speed.
static void PathPoint(int32_t path, float t, float* x, float* y, float* speed) {
  float sp = 100;
  *x = *y = 0;
  if (s_paths.position) s_paths.position(path, t, x, y, &sp);
  if (speed) *speed = sp;
}

static float Clamp01(float v) { return v < 0 ? 0.0f : (v > 1 ? 1.0f : v); }

void PathMotion_SetPosition(CInstance* inst, float v) { inst->path_position = Clamp01(v); }
void PathMotion_SetPositionPrevious(CInstance* inst, float v) { inst->path_positionprevious = Clamp01(v); }
void PathMotion_SetSpeed(CInstance* inst, float v) { inst->path_speed = v; }

void PathMotion_Start(CInstance* inst, int32_t path, float speed, float scale, float orientation,
                      bool relative, int32_t endAction) {
  inst->path_index = path;
  if (path < 0) return;
  // The negated comparison also refuses a NaN length, which "<= 0" would let through to the
  // division in PathMotion_Advance.
  if (!Path_Exists(path) || !(PathLength(path) > 0)) {
    inst->path_index = -1;
    return;
  }
  inst->path_speed = speed;
  inst->path_position = speed >= 0 ? 0.0f : 1.0f;
  inst->path_positionprevious = inst->path_position;
  inst->path_scale = scale;
  if (scale < 0) {
    inst->path_index = -1;
    return;
  }
  inst->path_orientation = orientation;
  inst->path_endaction = endAction;
  if (relative) {
    inst->path_xstart = inst->x;
    inst->path_ystart = inst->y;
  } else {
    float px, py;
    PathPoint(path, inst->path_position, &px, &py, nullptr);
    inst->SetPosition(px, py);
    // The anchor is the path's point at 0 even when a negative speed starts the instance at 1,
    // because PathMotion_Advance measures its offsets from point 0.
    PathPoint(path, 0, &inst->path_xstart, &inst->path_ystart, nullptr);
  }
}

bool PathMotion_Advance(CInstance* inst) {
  // Kept in a local because an end action may set path_index to -1, while the final placement
  // below still needs the path.
  int32_t path = inst->path_index;
  if (path < 0 || !Path_Exists(path)) return false;
  double length = PathLength(path);
  if (!(length > 0)) return false;
  float theta = Motion_Radians(inst->path_orientation);
  double c = std::cos((double)theta), s = std::sin((double)theta);
  float px, py, factor;
  PathPoint(path, inst->path_position, &px, &py, &factor);
  // At factor 100 and scale 1, f is 1, so path_speed 5 on a length of 200 adds 0.025 to the
  // position. Scale 2 doubles the distance covered on screen and halves f, which keeps the visible
  // speed the same.
  float f = (float)((double)factor / ((double)inst->path_scale * 100.0));
  float pos = (float)((double)inst->path_position + ((double)inst->path_speed * (double)f) / length);
  inst->path_position = pos;

  bool result = false;
  if (pos >= 1 || pos <= 0) {
    result = inst->path_speed != 0;
    bool farEnd = pos >= 0;
    switch (inst->path_endaction) {
      case PATH_END_STOP:
        if (inst->path_speed > 0) {
          inst->path_position = 1;
          inst->path_index = -1;
        } else if (inst->path_speed < 0) {
          inst->path_position = 0;
          inst->path_index = -1;
        }
        break;
      // The overshoot carries over: 1.03 becomes 0.03, and -0.02 becomes 0.98.
      case PATH_END_RESTART: inst->path_position = (float)(farEnd ? pos - 1.0 : pos + 1.0); break;
      case PATH_END_CONTINUE: {
        float x0, y0, x1, y1;
        PathPoint(path, 0, &x0, &y0, nullptr);
        PathPoint(path, 1, &x1, &y1, nullptr);
        // The anchor shifts by the turned and scaled distance between the path's ends, so the next
        // lap begins where this one finished, without a jump.
        double dx = (double)x1 - x0, dy = (double)y1 - y0;
        double ox = (c * dx + s * dy) * inst->path_scale, oy = (c * dy - s * dx) * inst->path_scale;
        if (farEnd) {
          inst->path_xstart = (float)(inst->path_xstart + ox);
          inst->path_ystart = (float)(inst->path_ystart + oy);
          inst->path_position = (float)(pos - 1.0);
        } else {
          inst->path_xstart = (float)(inst->path_xstart - ox);
          inst->path_ystart = (float)(inst->path_ystart - oy);
          inst->path_position = (float)(pos + 1.0);
        }
        break;
      }
      case PATH_END_REVERSE:
        if (farEnd) {
          // Reflects the overshoot at the end: 1.03 becomes 0.97, and the speed turns negative.
          inst->path_position = (float)(2.0 - pos);
          inst->path_speed = -std::fabs(inst->path_speed);
        } else {
          inst->path_position = -pos;
          inst->path_speed = std::fabs(inst->path_speed);
        }
        break;
      default:
        inst->path_position = 1;
        inst->path_index = -1;
        break;
    }
  }

  float x0, y0;
  PathPoint(path, 0, &x0, &y0, nullptr);
  PathPoint(path, inst->path_position, &px, &py, nullptr);
  double lx = (double)px - x0, ly = (double)py - y0;
  // With c 0, s 1 and scale 2, an offset of (10, 0) lands at (0, -20) from the anchor.
  float tx = (float)((c * lx + s * ly) * inst->path_scale + inst->path_xstart);
  float ty = (float)((c * ly - s * lx) * inst->path_scale + inst->path_ystart);

  float stepX = (float)((double)tx - inst->x), stepY = (float)((double)ty - inst->y);
  if ((double)stepX != (double)inst->hspeed) {
    inst->hspeed = stepX;
    Motion_ComputeDirectionSpeed(inst);
  }
  if ((double)stepY != (double)inst->vspeed) {
    inst->vspeed = stepY;
    Motion_ComputeDirectionSpeed(inst);
  }
  // The step was put in hspeed and vspeed to set the direction; clearing speed afterwards keeps
  // the move in Motion_StepInstance from adding the step a second time.
  if (inst->speed != 0) {
    inst->speed = 0;
    Motion_ComputeHVSpeed(inst);
  }
  if ((double)tx != (double)inst->x || (double)ty != (double)inst->y) {
    inst->x = tx;
    inst->y = ty;
    inst->bboxDirty = true;
    Collision_MarkMoved(inst);
  }
  return result;
}

bool Motion_StepBeforeMove(CInstance* inst) {
  Motion_ApplyFrictionGravity(inst);
  return PathMotion_Advance(inst);
}

bool Motion_StepInstance(CInstance* inst) {
  bool ended = Motion_StepBeforeMove(inst);
  inst->SetPosition((float)((double)inst->x + inst->hspeed), (float)((double)inst->y + inst->vspeed));
  return ended;
}
