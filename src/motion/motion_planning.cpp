/*
 * Moves an instance toward a goal one step at a time, and plans whole routes by running those same
 * steps on the real instance. A step takes a new position only after it passes a place test, which
 * an installed hook can answer instead. The path planners remember where the instance stood,
 * repeat the step until it arrives, stalls or uses up its allowance, write the collected points
 * into a path asset and put the instance back. The potential-field settings are shared by all
 * instances.
 */
#include "motion/motion_planning.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "world/builtins_motion.h"
#include "world/commands.h"
#include "world/instance.h"
#include "world/motion.h"
#include "assets/path.h"
#include "motion/motion_grid.h"

namespace {

PotentialSettings s_settings;
MotionFreeTest s_freeTest = nullptr;

constexpr double kPi = 3.14159274;  // pi as a float, as the directions use it

double Distance(const CInstance* inst, float gx, float gy) {
  double dx = double(gx) - inst->x, dy = double(gy) - inst->y;
  return std::sqrt(dx * dx + dy * dy);
}

void MoveTo(CInstance* inst, double x, double y) { inst->SetPosition(float(x), float(y)); }

// A direction into [0, 360); the loops stay short whatever the value (NaN stays NaN).
double Wrap(double d, bool zeroToFull) {
  if (std::isfinite(d) && std::fabs(d) > 720) d = std::fmod(d, 360.0);
  if (zeroToFull)
    while (d <= 0) d += 360;
  else
    while (d < 0) d += 360;
  while (d >= 360) d -= 360;
  return d;
}

// The points of a planned route and its length, summed as the path sums it.
struct Route {
  std::vector<PathPoint> points;
  float length = 0;
  void Add(float x, float y) {
    if (!points.empty()) {
      float dx = x - points.back().x, dy = y - points.back().y;
      length += std::sqrt(dx * dx + dy * dy);
    }
    points.push_back({x, y, 100});
  }
  void WriteTo(CPath* p) const {
    p->Clear();
    p->SetKind(0);
    p->SetClosed(false);
    p->SetPoints(points.data(), int32_t(points.size()));
  }
};

struct Saved {
  float x, y, direction;
  explicit Saved(const CInstance* i) : x(i->x), y(i->y), direction(i->direction) {}
  void Restore(CInstance* i) const {
    i->SetPosition(x, y);
    Motion_SetDirection(i, direction);
  }
};

}  // namespace

void Motion_SetFreeTest(MotionFreeTest test) { s_freeTest = test; }

const PotentialSettings& Motion_GetPotentialSettings() { return s_settings; }

void Motion_PotentialSettings(float maxRotation, float rotationStep, float ahead, bool onSpot) {
  // Also below 1 when NaN: a step of NaN degrees would never end the trial loop.
  s_settings.maxRotation = maxRotation >= 1 ? maxRotation : 1;
  s_settings.rotationStep = rotationStep >= 1 ? rotationStep : 1;
  s_settings.ahead = ahead >= 1 ? ahead : 1;
  s_settings.onSpot = onSpot;
}

// The angle is negated because y grows downward: from (0, 0) to (10, 10) atan2 gives 45 and the
// result is 315. Vertical lines get exact values, and two equal points give 0.
float Motion_PointDirection(float x1, float y1, float x2, float y2) {
  float dx = x2 - x1, dy = y2 - y1;
  if (dx == 0) return dy > 0 ? 270.0f : dy < 0 ? 90.0f : 0.0f;
  double a = std::atan2(double(dy), double(dx)) * 180.0 / kPi;
  return float(a > 0 ? 360.0 - a : -a);
}

bool Motion_IsFree(CInstance* inst, float x, float y, int32_t object, bool all) {
  if (s_freeTest) return s_freeTest(inst, x, y, object, all);
  if (object == -3) return all ? Command_PlaceEmpty(inst, x, y) : Command_PlaceFree(inst, x, y);
  return !Command_PlaceMeeting(inst, object, x, y);
}

bool Motion_LinearStep(CInstance* inst, float gx, float gy, float step, int32_t object, bool all) {
  if (!inst) return false;
  if (inst->x == gx && inst->y == gy) return true;
  double d = Distance(inst, gx, gy);
  // True means the goal lies within one step, even if its place is taken and the instance stays
  // put.
  bool reached = step >= d;
  double tx = gx, ty = gy;
  if (!reached) {
    tx = inst->x + (double(gx) - inst->x) * step / d;
    ty = inst->y + (double(gy) - inst->y) * step / d;
  }
  if (Motion_IsFree(inst, float(tx), float(ty), object, all)) {
    // The direction is set first because it is worked out from the position that MoveTo replaces.
    Motion_SetDirection(inst, Motion_PointDirection(inst->x, inst->y, float(tx), float(ty)));
    MoveTo(inst, tx, ty);
  }
  return reached;
}

bool Motion_TryDirection(float direction, CInstance* inst, float step, int32_t object, bool all) {
  double dir = Wrap(direction, true), d = Wrap(inst->direction, false);
  double turn = std::fabs(d - dir);
  // The shorter way round: headings 350 and 10 differ by 340, which becomes a turn of 20 and
  // passes the default limit of 30.
  if (turn > 180) turn = 360 - turn;
  if (turn > s_settings.maxRotation) return false;
  double r = dir * kPi / 180.0, c = std::cos(r), s = std::sin(r);
  // Both the look-ahead point and the step's own end must be free; with a step of 4 and the
  // default 3 they lie 12 and 4 away. Until both pass, the instance is unchanged.
  double ahead = double(s_settings.ahead) * step;
  if (!Motion_IsFree(inst, float(inst->x + c * ahead), float(inst->y - s * ahead), object, all)) return false;
  double x = inst->x + c * step, y = inst->y - s * step;
  if (!Motion_IsFree(inst, float(x), float(y), object, all)) return false;
  Motion_SetDirection(inst, float(dir));
  MoveTo(inst, x, y);
  return true;
}

bool Motion_PotentialStep(CInstance* inst, float gx, float gy, float step, int32_t object, bool all) {
  if (!inst) return false;
  if (inst->x == gx && inst->y == gy) return true;
  if (step >= Distance(inst, gx, gy)) {
    if (Motion_IsFree(inst, gx, gy, object, all)) {
      Motion_SetDirection(inst, Motion_PointDirection(inst->x, inst->y, gx, gy));
      inst->SetPosition(gx, gy);
    }
    return true;
  }
  double g = Motion_PointDirection(inst->x, inst->y, gx, gy);
  // Trials fan out from the goal's direction: with a rotation step of 10 the offsets run 0, -10,
  // +10, up to -170, +170. A successful trial still returns false, since true is kept for arrival.
  for (double a = 0; a < 180; a += s_settings.rotationStep) {
    if (Motion_TryDirection(float(g - a), inst, step, object, all)) return false;
    if (Motion_TryDirection(float(g + a), inst, step, object, all)) return false;
  }
  // No direction within the turn limit was free, so turning here lets a later call reach
  // directions that were too far round this time.
  if (s_settings.onSpot) Motion_SetDirection(inst, inst->direction + s_settings.maxRotation);
  return false;
}

bool Motion_LinearPath(CInstance* inst, int32_t path, float gx, float gy, float step, int32_t object,
                       bool all) {
  CPath* p = Path_Data(path);
  if (!inst || !p || !(step > 0)) return false;
  Saved saved(inst);
  Route route;
  route.Add(inst->x, inst->y);
  bool result = false;
  for (int32_t n = 0; n < kMotionMaxPathSteps; n++) {
    float x = inst->x, y = inst->y;
    if (Motion_LinearStep(inst, gx, gy, step, object, all)) {
      route.Add(gx, gy);
      result = true;
      break;
    }
    // A blocked linear step has no other way to try, so the next one would fail alike.
    if (inst->x == x && inst->y == y) break;
    route.Add(inst->x, inst->y);
  }
  // A plan that fails on the way still writes the points gathered so far over the path's old ones.
  route.WriteTo(p);
  saved.Restore(inst);
  return result;
}

bool Motion_PotentialPath(CInstance* inst, int32_t path, float gx, float gy, float step, float factor,
                          int32_t object, bool all) {
  CPath* p = Path_Data(path);
  if (!inst || !p || !(factor >= 1) || !(step > 0)) return false;
  double longest = Distance(inst, gx, gy) * factor;
  Saved saved(inst);
  Route route;
  route.Add(inst->x, inst->y);
  int32_t stalls = 0;
  float last = 0;
  bool result = false;
  if (Motion_PotentialStep(inst, gx, gy, step, object, all)) {
    route.Add(gx, gy);
    result = true;
  } else {
    for (int32_t n = 0; n < kMotionMaxPathSteps; n++) {
      route.Add(inst->x, inst->y);
      float length = route.length;
      if (length > longest) break;
      // An unchanged length normally means the step did not move the instance, though it may have
      // turned on the spot. With the default 30 degrees a full circle takes 12 such turns, well
      // inside the 100 allowed in a row; the 101st ends the plan.
      if (length == last) {
        if (++stalls > 100) break;
      } else {
        stalls = 0;
      }
      last = length;
      if (Motion_PotentialStep(inst, gx, gy, step, object, all)) {
        route.Add(gx, gy);
        result = true;
        break;
      }
    }
  }
  route.WriteTo(p);
  saved.Restore(inst);
  return result;
}

namespace {

void AddInstance(int32_t grid, CInstance* inst, bool precise) {
  Motion_GridAddInstances(grid, inst, precise);
}

// Entries are matched by position and several share a signature, so swapping two of those, such as
// the clear and add rectangle calls, would still compile.
const MotionPlanningServices kServices = {
    Motion_LinearStep,         Motion_PotentialStep, Motion_PotentialSettings,
    Motion_LinearPath,         Motion_PotentialPath, Motion_GridCreate,
    Motion_GridDestroy,        Motion_GridClearAll,  Motion_GridClearCell,
    Motion_GridClearRectangle, Motion_GridAddCell,   Motion_GridGetCell,
    Motion_GridAddRectangle,   AddInstance,          Motion_GridPath,
    Motion_GridDraw,           Motion_GridToDsGrid,
};

}  // namespace

void Motion_Install() { MotionPlanning_SetServices(&kServices); }
