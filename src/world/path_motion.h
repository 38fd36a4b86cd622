// Following paths: starting a path, the step along it once per frame with its end actions, and the
// path-position setters. Paths themselves are assets, which answer through Path_SetSource; until
// the asset layer plugs in, no path exists and StartPath leaves the instance without one.
#pragma once
#include <cstdint>

class CInstance;

// Path end actions.
enum : int32_t { PATH_END_STOP = 0, PATH_END_RESTART = 1, PATH_END_CONTINUE = 2, PATH_END_REVERSE = 3 };

struct PathSource {
  bool (*exists)(int32_t path);
  double (*length)(int32_t path);
  // The point at fraction t of the length and the speed factor there (100 is normal speed).
  void (*position)(int32_t path, float t, float* x, float* y, float* speed);
};
// Null members: no path exists.
void Path_SetSource(const PathSource* source);
// The table as installed (every member null until then).
const PathSource& Path_Source();
bool Path_Exists(int32_t path);

// Clamped to 0 .. 1.
void PathMotion_SetPosition(CInstance* instance, float position);
void PathMotion_SetPositionPrevious(CInstance* instance, float position);
void PathMotion_SetSpeed(CInstance* instance, float speed);

// A negative path ends the path. A missing or empty path, or a negative scale, leaves path_index -1
// (what was stored before the refusal stays). Relative: the path starts where the instance is;
// absolute: the instance moves to the path's point at its start position.
void PathMotion_Start(CInstance* instance, int32_t path, float speed, float scale, float orientation,
                      bool relative, int32_t endAction);
// One step along the path: the step becomes the instance's move (direction shows it; speed,
// hspeed and vspeed end at 0). True when an end was passed while path_speed is not 0.
bool PathMotion_Advance(CInstance* instance);

// The motion phase's work for one instance before its move: friction and gravity, then the path
// step. True when the path step passed an end (the end-of-path event is due). The frame step's
// motion hook takes this form and moves the instance itself.
bool Motion_StepBeforeMove(CInstance* instance);
// The same followed by the move by (hspeed, vspeed).
bool Motion_StepInstance(CInstance* instance);
