// Touch gestures: every pressed finger (the left button of mouse devices 0..9, the mouse itself
// being device 0) is tracked frame by frame, and taps, double taps, drags, flicks, pinches and
// rotations become gesture events (kind 13) whose details the event reads from the map in
// event_data. Distances are in inches of the screen (pixels over the dots per inch), times in
// microseconds of the runner's clock. The pass runs from HandleMouse, in layer mode only.
// Main thread only.
#pragma once
#include <cstdint>

struct GestureSettings {
  int64_t dragTime = 160000;        // a press held longer becomes a drag
  float dragDistance = 0.1f;        // ... or one that moves farther between two frames
  float flickSpeed = 2.0f;          // inches per second: a drag released faster is a flick
  int64_t doubleTapTime = 100000;   // longest gap between taps
  float doubleTapDistance = 0.1f;   // largest distance between taps
  float pinchDistance = 0.1f;       // least finger travel before a pinch starts
  float pinchTowardsAngle = 45;     // degrees: cone around the direction to the other finger
  float pinchAwayAngle = 45;        // ... and away from it
  float pinchOppositionAngle = 45;  // two fingers moving apart in opposite directions
  int64_t rotateTime = 160000;      // window over which rotation is measured
  float rotateAngle = 5.0f;         // degrees: least rotation before a rotate starts
  bool tapCount = true;             // taps count up (1, 2, 3 ...); off: a second tap is only a double tap
};
GestureSettings& Gesture_Settings();

// Local sub-kinds of event 13; the global form of each is 64 more.
enum GestureEvent : int32_t {
  GESTURE_TAP = 0,
  GESTURE_DOUBLE_TAP = 1,
  GESTURE_DRAG_START = 2,
  GESTURE_DRAGGING = 3,
  GESTURE_DRAG_END = 4,
  GESTURE_FLICK = 5,
  GESTURE_PINCH_START = 6,
  GESTURE_PINCH_IN = 7,
  GESTURE_PINCH_OUT = 8,
  GESTURE_PINCH_END = 9,
  GESTURE_ROTATE_START = 10,
  GESTURE_ROTATING = 11,
  GESTURE_ROTATE_END = 12,
  GESTURE_GLOBAL = 64,
};

// Where the pass reads the display's dots per inch, horizontal and vertical, at the start of each
// pass (start-up installs the display's; null, or a value that is not positive and finite, means 96).
void Gesture_SetDpiSource(float (*x)(), float (*y)());
auto Gesture_DpiSourceX() -> float (*)();  // as installed
auto Gesture_DpiSourceY() -> float (*)();  // as installed
// The clock the pass reads (null: Timing_Time).
void Gesture_SetClock(int64_t (*clock)());

// The gesture pass: nothing unless the game data's layer-mode flag is set.
void Gesture_Process();
// At game end: the active gestures, the pending events and their maps, and the tracked fingers go.
void Gesture_Quit();
// The gesture built-ins (settings and their getters).
void InitGestureFunctions();

// Tests: called once per delivered event, after its instance events ran, with the local sub-kind
// and the map (still alive); settings back to their defaults.
void Gesture_SetObserver(void (*observer)(int32_t sub, int32_t map));
void Gesture_ResetSettings();
int32_t Gesture_ActiveCount();
int32_t Gesture_TouchCount();
