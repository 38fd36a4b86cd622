/*
 * Turns pressed pointer devices into tap, drag, flick, pinch and rotate events for instances.
 * Gesture_Process runs one pass: it frees the last pass's event maps, samples the fingers, lets
 * running gestures queue events, delivers the queue and then starts new gestures. One finger
 * begins as an undecided gesture that hands over to a tap or a drag, while pairs of tracked
 * fingers are tested for pinching and turning. Tracks, gestures and pending events are shared
 * lists that last between passes. Clock times are in microseconds, and distance limits are in
 * inches.
 */
#include "input/gesture.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "core/arg_readers.h"
#include "core/function_table.h"
#include "core/timing.h"
#include "core/value.h"
#include "ds/ds_map.h"
#include "ds/ds_mutex.h"
#include "gamedata/game_header.h"
#include "gfx/game_window.h"
#include "world/builtin_variables_services.h"
#include "world/event.h"
#include "world/event_dispatch.h"
#include "world/geometry.h"
#include "world/instance.h"
#include "world/object.h"
#include "world/object_lists.h"
#include "input/io_state.h"
#include "input/virtual_keys.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegrees = 57.2957763671875;  // radians to degrees in the events
constexpr int32_t kRing = 64;

// Times are kept in microseconds, distances in inches, angles in degrees and the flick speed in
// inches per second.
GestureSettings g_settings;
float g_dpiX = 96, g_dpiY = 96;  // this pass's, read from the source as it starts
float (*g_dpiSourceX)() = nullptr;
float (*g_dpiSourceY)() = nullptr;
int64_t (*g_clock)() = nullptr;
void (*g_observer)(int32_t, int32_t) = nullptr;
// Counts up with each press, so a device that is lifted and pressed again gets a new id and an old
// gesture cannot pick up the new finger.
int32_t g_nextTouchId = 0;
int32_t g_nextGestureId = 0;

// Scales x and y separately, since their DPI may differ. At 96 DPI an offset of (48, 0) pixels
// gives 0.5. Given pixels per second, as for a flick, the result is inches per second.
double InchDistance(double dx, double dy) {
  double x = dx / g_dpiX, y = dy / g_dpiY;
  return std::sqrt(x * x + y * y);
}

bool FingerDown(int32_t device) { return IO_ButtonDown(1, device) == 1; }

struct Point {
  int32_t x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

Point RawPosition(int32_t device) {
  Point p;
  IO_DeviceMouseWindow(device, &p.x, &p.y);
  return p;
}

// ---------------------------------------------------------------------------------------------
// Tracked fingers

struct TouchSample {
  int64_t time = 0;
  int32_t x = 0, y = 0;
  float inchX = 0, inchY = 0;
  float speedX = 0, speedY = 0;
};

// One press of one device. A lifted track stays listed with its samples until the next pass, so
// gestures in the pass that sees the lift can still report where the finger was.
struct TouchTrack {
  int32_t device = 0;
  int32_t id = 0;
  TouchSample first;
  TouchSample ring[kRing];
  // With head 0 the newest sample is in slot 63: Back computes -1 % 64 = -1, and adding 64 brings
  // it into range. The index given to Back has to be below count.
  int32_t head = 0;   // next slot written
  int32_t count = 0;  // samples held (the oldest dropped when full)
  bool released = false;
  int64_t releaseTime = 0;

  // i = 0 is the newest sample.
  const TouchSample& Back(int32_t i) const { return ring[((head - 1 - i) % kRing + kRing) % kRing]; }
  void Push(int64_t time, int32_t x, int32_t y) {
    TouchSample s;
    s.time = time;
    s.x = x;
    s.y = y;
    s.inchX = float(x / g_dpiX);
    s.inchY = float(y / g_dpiY);
    if (count > 0) {
      const TouchSample& p = Back(0);
      double seconds = double(time - p.time) / 1e6;
      if (seconds > 0) {
        s.speedX = float((s.inchX - p.inchX) / seconds);
        s.speedY = float((s.inchY - p.inchY) / seconds);
      }
    }
    // In a full ring this overwrites the oldest sample, and count stays at 64.
    ring[head] = s;
    head = (head + 1) % kRing;
    if (count < kRing) count++;
  }
};

// Held by pointer, so a track keeps its address while the vector grows.
std::vector<std::unique_ptr<TouchTrack>> g_touches;

// Also finds a track that was just lifted, so callers that need a finger still down test released.
// Null when the id is gone.
TouchTrack* FindTouch(int32_t id) {
  for (auto& t : g_touches)
    if (t->id == id) return t.get();
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Coordinates

// Through the given view, or with -1 (or a view that maps nothing) through the view under the point.
void ToRoom(int32_t view, Point p, double* rx, double* ry) {
  int x = 0, y = 0;
  if (view < 0 || !GR_Window_PointThroughView(view, p.x, p.y, &x, &y)) IO_WindowToRoom(p.x, p.y, &x, &y);
  *rx = x;
  *ry = y;
}

void ToGui(Point p, double* gx, double* gy) { IO_WindowToGui(p.x, p.y, gx, gy); }

// ---------------------------------------------------------------------------------------------
// Pending events and delivery

using Targets = std::shared_ptr<std::vector<int32_t>>;

// An event waiting for Deliver. The queue owns the map until FreePending destroys it, in the next
// pass or when the game quits, so the map outlasts its own event.
struct PendingEvent {
  int32_t sub;
  int32_t map;
  uint64_t serial;  // the map's: a script may destroy it and a map of its own take the index
  Targets targets;  // shared with the gesture: a flick's additions reach its drag's end too
};
std::vector<PendingEvent> g_pending;

void FreePending() {
  DsMutexHold hold;
  for (const PendingEvent& e : g_pending) DsMapDestroyIfSame(e.map, e.serial);
  g_pending.clear();
}

// The live instances under a window point whose objects have (13, sub).
void CollectTargets(const Targets& targets, int32_t sub, Point p, bool append) {
  // Clearing also empties the list for events of the same gesture that are already queued, since
  // they share it. A gesture therefore makes its clearing call before it raises anything in that
  // pass.
  if (!append) targets->clear();
  int32_t rx = 0, ry = 0;
  IO_WindowToRoom(p.x, p.y, &rx, &ry);
  int64_t stamp = EventPassCounter++;
  int32_t count = 0;
  const int32_t* objects = ObjectLists_Get(EV_GESTURE, sub, &count);
  for (int32_t i = 0; i < count; i++) {
    CObject* object = ObjectByIndex(objects[i]);
    if (!object) continue;
    for (ObjectInstanceNode* node = object->instances.head; node; node = node->next) {
      CInstance* inst = node->instance;
      if (!inst) break;
      if (!inst->IsLive() || inst->creationStamp > stamp) continue;
      if (!Instance_CollisionPoint(inst, float(rx), float(ry), true)) continue;
      // An instance that handles several of the collected sub-events would otherwise be listed,
      // and called, more than once for one event.
      if (append && std::find(targets->begin(), targets->end(), inst->id) != targets->end()) continue;
      targets->push_back(inst->id);
    }
  }
}

// A global gesture event may change a parent, which rebuilds the lists under the walk: the shared
// walk takes the new list up again after the object just done.
void DispatchGlobal(int32_t sub) {
  int64_t stamp = EventPassCounter++;
  ObjectLists_ForEachLive(EV_GESTURE, sub, stamp,
                          [sub](CInstance* inst) { PerformInstanceEvent(inst, inst, EV_GESTURE, sub); });
}

// Runs events in the order they were raised. For each one the collected instances come first, then
// the global variant, then the observer.
void Deliver() {
  // By index, on copies: an event may end the game, which empties the list.
  for (size_t i = 0; i < g_pending.size(); i++) {
    PendingEvent e = g_pending[i];
    int64_t stamp = EventPassCounter++;
    g_BuiltinSeam.eventData = e.map;
    // The list is read now and not when the event was raised, so ids added later in the pass are
    // included. The copy then stays fixed while scripts run.
    std::vector<int32_t> ids = *e.targets;
    for (int32_t id : ids) {
      CInstance* inst = InstanceById(id);
      // An earlier handler may have destroyed the instance, so it is looked up by id again.
      // Instances created after the stamp was drawn are passed over.
      if (!inst || !inst->IsLive() || inst->creationStamp > stamp) continue;
      // The list can be a union over several sub-events: an instance collected for dragging may
      // have no handler for the drag's end.
      if (!inst->object || !inst->object->HasEvent(EV_GESTURE, e.sub)) continue;
      PerformInstanceEvent(inst, inst, EV_GESTURE, e.sub);
    }
    DispatchGlobal(GESTURE_GLOBAL + e.sub);
    if (g_observer) g_observer(e.sub, e.map);
    g_BuiltinSeam.eventData = -1;
  }
}

// A new map of numbers filled by the caller (under DsMutex).
struct EventMap {
  // Declared first, so the lock is taken before the map is created and released last. index has to
  // come before map, which is looked up from it.
  DsMutexHold hold;
  int32_t index;
  CDS_Map* map;
  EventMap() : index(DsMapCreate()), map(DsMapGet(index)) {}
  void Add(const char* key, double value) {
    if (map) map->AddKeyValue(key, value, nullptr);
  }
};

// Hands the map to the queue. The serial is read at once, before a script can put another map at
// the index.
void Raise(int32_t sub, int32_t map, const Targets& targets) {
  g_pending.push_back({sub, map, DsMapSerialAt(map), targets});
}

// ---------------------------------------------------------------------------------------------
// Gestures

enum GestureKind : int32_t {
  KIND_UNDECIDED = 0,
  KIND_TAP,
  KIND_DOUBLE_TAP,
  KIND_DRAG,
  KIND_PINCH,
  KIND_ROTATE
};

// One reading of what one or two fingers are doing. Pass calls Process until state is -1 and
// deletes the gesture after delivery. A press moves on to another kind by finishing one gesture
// and adding the next, which has an id of its own.
class CGesture {
 public:
  virtual ~CGesture() = default;
  virtual void Process(int64_t now) = 0;
  // Pass starts no undecided gesture for a device that some gesture owns.
  virtual bool OwnsDevice(int32_t device) const = 0;
  virtual bool OwnsTouch(int32_t touch) const = 0;
  virtual int32_t FingerCount() const = 0;

  int32_t id = g_nextGestureId++;
  int32_t kind = KIND_UNDECIDED;
  Targets targets = std::make_shared<std::vector<int32_t>>();
  int32_t state = 0;  // 0 new, 1 or 2 running, -1 finished
  // Pass sets lastTime after Process, so inside Process now - lastTime is the time since the
  // previous pass, or 0 in the pass that made the gesture.
  int64_t startTime = 0, lastTime = 0;
};

std::vector<std::unique_ptr<CGesture>> g_gestures;

// Process may call this: the vector can move its pointers, but the gesture that is running stays
// at its address.
void AddGesture(std::unique_ptr<CGesture> g) { g_gestures.push_back(std::move(g)); }

// Base of the gestures that follow one device. It reads the device directly and does not use the
// touch tracks; start_, current_ and previous_ are window pixels.
class CSingleFingerGesture : public CGesture {
 public:
  CSingleFingerGesture(int32_t device, Point start, Point current, int64_t now) : device_(device) {
    start_ = start;
    current_ = previous_ = current;
    startTime = lastTime = now;
  }
  bool OwnsDevice(int32_t device) const override { return device == device_; }
  bool OwnsTouch(int32_t) const override { return false; }
  int32_t FingerCount() const override { return 1; }

 protected:
  void Update() {
    // With the finger up nothing changes, so after a release current_ is the last held position
    // and previous_ the one before it. The drag's end measures its speed between these two.
    if (!FingerDown(device_)) return;
    previous_ = current_;
    current_ = RawPosition(device_);
    // In doubles: positions far apart on both sides would overflow a 32-bit difference.
    moveX_ = double(current_.x) - previous_.x;
    moveY_ = double(current_.y) - previous_.y;
    // Stays with the first view found under the finger, so room coordinates keep using that view
    // when the finger leaves it.
    if (view_ == -1) view_ = GR_Window_ViewUnderPoint(current_.x, current_.y);
  }
  bool Down() const { return FingerDown(device_); }
  // The distance is the one between the last two held frames, not the way from the start. A slow
  // press becomes a drag through the time test instead.
  bool MovedOrHeld(int64_t now) const {
    return now - startTime > g_settings.dragTime || InchDistance(moveX_, moveY_) > g_settings.dragDistance;
  }
  // p is the position reported and q the one the differences are taken from: p (110, 50) and q
  // (100, 50) give a rawdiffX of 10 and a rawdiffY of 0. The caller passes the returned index to
  // Raise, which makes the queue its owner.
  int32_t MakeEventMap(Point p, Point q) const {
    EventMap m;
    double rpx, rpy, rqx, rqy, gpx, gpy, gqx, gqy, gsx, gsy, rsx, rsy;
    ToRoom(view_, p, &rpx, &rpy);
    ToRoom(view_, q, &rqx, &rqy);
    ToGui(p, &gpx, &gpy);
    ToGui(q, &gqx, &gqy);
    ToGui(start_, &gsx, &gsy);
    ToRoom(view_, start_, &rsx, &rsy);
    m.Add("gesture", id);
    m.Add("touch", device_);
    m.Add("posX", rpx);
    m.Add("posY", rpy);
    m.Add("rawposX", p.x);
    m.Add("rawposY", p.y);
    m.Add("guiposX", gpx);
    m.Add("guiposY", gpy);
    m.Add("diffX", rpx - rqx);
    m.Add("diffY", rpy - rqy);
    m.Add("rawdiffX", double(p.x) - q.x);
    m.Add("rawdiffY", double(p.y) - q.y);
    m.Add("guidiffX", gpx - gqx);
    m.Add("guidiffY", gpy - gqy);
    m.Add("rawstartposX", start_.x);
    m.Add("rawstartposY", start_.y);
    m.Add("guistartposX", gsx);
    m.Add("guistartposY", gsy);
    m.Add("viewstartposX", rsx);
    m.Add("viewstartposY", rsy);
    return m.index;
  }
  void AddNumber(int32_t map, const char* key, double value) const {
    // The lock that MakeEventMap held has been released by now, so it is taken again for the extra
    // key.
    DsMutexHold hold;
    if (CDS_Map* m = DsMapGet(map)) m->AddKeyValue(key, value, nullptr);
  }
  // A tap event at a point, with the targets there.
  void RaiseTap(Point p, int32_t count) {
    // Collected afresh for each tap, so a series of taps goes to whatever is under the point at
    // that moment.
    CollectTargets(targets, GESTURE_TAP, p, false);
    // The same point twice makes all the differences 0.
    int32_t map = MakeEventMap(p, p);
    AddNumber(map, "tapcount", count);
    Raise(GESTURE_TAP, map, targets);
  }
  void StartDrag(Point from, int64_t now);

  int32_t device_;
  int32_t view_ = -1;
  Point current_, previous_, start_;
  double moveX_ = 0, moveY_ = 0;
};

// A press that has moved or been held. The first Process raises the start, later ones raise
// movement while the finger is down, and the release raises the end and perhaps a flick.
class CGestureDrag : public CSingleFingerGesture {
 public:
  CGestureDrag(int32_t device, Point start, int64_t now) : CSingleFingerGesture(device, start, start, now) {
    kind = KIND_DRAG;
  }
  void Process(int64_t now) override {
    Update();
    if (state == 0) {
      // The targets of the whole drag are chosen at its start point, including instances that
      // handle just a later sub-event. They remain targets when the finger moves off them.
      CollectTargets(targets, GESTURE_DRAG_START, start_, false);
      for (int32_t sub : {GESTURE_DRAGGING, GESTURE_DRAG_END, GESTURE_FLICK})
        CollectTargets(targets, sub, start_, true);
      Raise(GESTURE_DRAG_START, MakeEventMap(start_, start_), targets);
      state = 1;
      return;
    }
    if (Down()) {
      if (!(current_ == previous_)) Raise(GESTURE_DRAGGING, MakeEventMap(current_, previous_), targets);
      return;
    }
    // Released: the last movement over the last frame's time, whole pixels per second.
    double seconds = double(now - lastTime) / 1e6;
    // Moving 8 pixels in 0.016 s gives 500 pixels per second, about 5.2 inches per second at 96
    // DPI. When no time has passed the speed stays 0, which avoids a division by zero.
    double vx = 0, vy = 0;
    if (seconds > 0) {
      vx = std::trunc((double(current_.x) - previous_.x) / seconds);
      vy = std::trunc((double(current_.y) - previous_.y) / seconds);
    }
    bool flick = InchDistance(vx, vy) > g_settings.flickSpeed;
    int32_t map = MakeEventMap(current_, previous_);
    AddNumber(map, "isflick", flick ? 1 : 0);
    Raise(GESTURE_DRAG_END, map, targets);
    if (flick) {
      // Adds to the list and does not replace it: instances from the drag's start can get the
      // flick as well as those under the release point.
      CollectTargets(targets, GESTURE_FLICK, current_, true);
      Raise(GESTURE_FLICK, MakeEventMap(current_, previous_), targets);
    }
    state = -1;
  }
};

// Defined here because CGestureDrag has to be complete. The drag takes over the view found so far
// and is processed later in the same walk, so no frame is lost in the change.
void CSingleFingerGesture::StartDrag(Point from, int64_t now) {
  auto drag = std::make_unique<CGestureDrag>(device_, from, now);
  drag->view_ = view_;
  AddGesture(std::move(drag));
}

// The second press after a tap. Lifting it in time raises the double tap; moving or holding it
// ends this gesture without one.
class CGestureDoubleTap : public CSingleFingerGesture {
 public:
  CGestureDoubleTap(int32_t device, Point at, int32_t view, int64_t now)
      : CSingleFingerGesture(device, at, at, now) {
    kind = KIND_DOUBLE_TAP;
    view_ = view;
  }
  void Process(int64_t now) override {
    Update();
    if (!Down()) {
      CollectTargets(targets, GESTURE_DOUBLE_TAP, current_, false);
      Raise(GESTURE_DOUBLE_TAP, MakeEventMap(current_, previous_), targets);
      state = -1;
      return;
    }
    if (!MovedOrHeld(now)) return;
    state = -1;
    // With tap counting the tap gesture is still running and starts the drag itself, so there is
    // nothing more to do here.
    if (!g_settings.tapCount) {
      // Without tap counting the first tap was held back: it still counts, then the press drags.
      StartDrag(start_, now);
      // The new drag raises its start later in the walk, so this tap is queued ahead of it.
      RaiseTap(start_, 1);
    }
  }
};

// Follows a press that was lifted before it became a drag. startTime is the moment of that lift,
// and the wait for a second press is measured from it.
class CGestureTap : public CSingleFingerGesture {
 public:
  CGestureTap(int32_t device, Point start, Point current, int32_t view, int64_t now)
      : CSingleFingerGesture(device, start, current, now) {
    kind = KIND_TAP;
    view_ = view;
  }
  void Process(int64_t now) override {
    Update();
    if (g_settings.tapCount)
      Counting(now);
    else
      Single(now);
  }

 private:
  // Measured from where the first press began. A distance of exactly doubleTapDistance still
  // counts as near.
  bool NearFirstTap() const {
    return InchDistance(double(current_.x) - start_.x, double(current_.y) - start_.y) <=
           g_settings.doubleTapDistance;
  }
  void StartDoubleTap(int64_t now) {
    AddGesture(std::make_unique<CGestureDoubleTap>(device_, current_, view_, now));
  }
  // Holds the first tap back. During the wait a finger that is up changes nothing, and a press
  // near the first tap hands over to the double tap, which then reports the outcome. Otherwise the
  // tap is raised with a count of 1.
  void Single(int64_t now) {
    if (now - startTime <= g_settings.doubleTapTime) {
      if (!Down()) return;
      if (NearFirstTap()) {
        StartDoubleTap(now);
        state = -1;
        return;
      }
    }
    RaiseTap(current_, 1);
    state = -1;
  }
  // Raises taps at once, with a running count. State 0 reports the first tap, state 1 waits with
  // the finger up, and state 2 has the next press down. Three quick taps on one spot give a
  // tapcount of 1, 2 and 3, with a double tap event in the same pass as the second.
  void Counting(int64_t now) {
    switch (state) {
      case 0:
        count_ = 1;
        RaiseTap(current_, 1);
        startTime = now;
        state = 1;
        return;
      case 1:
        if (now - startTime > g_settings.doubleTapTime) {
          state = -1;
        } else if (Down()) {
          if (!NearFirstTap()) {
            // The press belongs to another spot. Once this gesture is erased, Pass gives the
            // device a new undecided gesture, unless another gesture owns it.
            state = -1;
            return;
          }
          // From here startTime is the moment of the press, which MovedOrHeld compares with
          // dragTime.
          startTime = now;
          state = 2;
          // Runs beside this gesture and just for the second press; later taps of the series are
          // reported by their count alone.
          if (count_ == 1) StartDoubleTap(now);
        }
        return;
      default:
        if (Down()) {
          if (MovedOrHeld(now)) {
            // The double tap of a second press has the same press time and movement, so its own
            // test ends it in this pass as well.
            StartDrag(start_, now);
            state = -1;
          }
          return;
        }
        count_++;
        RaiseTap(current_, count_);
        startTime = now;
        state = 1;
        return;
    }
  }
  int32_t count_ = 0;
};

// The first stage of a press that no gesture owns. It raises no event itself, and the drag or tap
// it adds is processed later in the same walk.
class CGestureUnknown : public CSingleFingerGesture {
 public:
  CGestureUnknown(int32_t device, Point at, int64_t now) : CSingleFingerGesture(device, at, at, now) {}
  void Process(int64_t now) override {
    Update();
    if (Down()) {
      if (!MovedOrHeld(now)) return;
      StartDrag(start_, now);
    } else {
      AddGesture(std::make_unique<CGestureTap>(device_, start_, current_, view_, now));
    }
    state = -1;
  }
};

// Two fingers: both tracks are looked up by id each frame; a finger gone or lifted ends the gesture.
class CTwoFingerGesture : public CGesture {
 public:
  CTwoFingerGesture(const TouchTrack& a, const TouchTrack& b, int64_t now)
      : touch1_(a.id), touch2_(b.id), device1_(a.device), device2_(b.device) {
    startTime = lastTime = now;
  }
  bool OwnsDevice(int32_t device) const override { return device == device1_ || device == device2_; }
  bool OwnsTouch(int32_t touch) const override { return touch == touch1_ || touch == touch2_; }
  int32_t FingerCount() const override { return 2; }

 protected:
  // False when either finger is gone or lifted.
  bool Fingers(const TouchTrack** a, const TouchTrack** b) const {
    *a = FindTouch(touch1_);
    *b = FindTouch(touch2_);
    return *a && *b && !(*a)->released && !(*b)->released && (*a)->count > 0 && (*b)->count > 0;
  }
  static Point At(const TouchTrack* t) { return {t->Back(0).x, t->Back(0).y}; }
  // Compares the two newest samples in window pixels. A track with a single sample has not moved.
  static bool Moved(const TouchTrack* t) {
    return t->count > 1 && (t->Back(0).x != t->Back(1).x || t->Back(0).y != t->Back(1).y);
  }
  // The first fifteen keys of both two-finger maps, then the centre under the given names.
  std::unique_ptr<EventMap> NewMap(const TouchTrack* a, const TouchTrack* b, Point centre,
                                   const char* const names[6]) const {
    // The EventMap keeps the mutex until it is destroyed. Returning it by pointer lets the caller
    // add its last two keys under the same lock.
    auto m = std::make_unique<EventMap>();
    m->Add("gesture", id);
    m->Add("touch1", device1_);
    m->Add("touch2", device2_);
    const char* const keys[2][6] = {{"posX1", "posY1", "rawposX1", "rawposY1", "guiposX1", "guiposY1"},
                                    {"posX2", "posY2", "rawposX2", "rawposY2", "guiposX2", "guiposY2"}};
    Point points[3] = {At(a), At(b), centre};
    for (int i = 0; i < 3; i++) {
      // Points 0 and 1 are the fingers, with fixed keys. Point 2 is the centre, whose keys differ
      // between pinch and rotate.
      const char* const* k = i < 2 ? keys[i] : names;
      double rx, ry, gx, gy;
      ToRoom(view_, points[i], &rx, &ry);
      ToGui(points[i], &gx, &gy);
      m->Add(k[0], rx);
      m->Add(k[1], ry);
      m->Add(k[2], points[i].x);
      m->Add(k[3], points[i].y);
      m->Add(k[4], gx);
      m->Add(k[5], gy);
    }
    return m;
  }
  static Point Middle(const TouchTrack* a, const TouchTrack* b) {
    // Summed in 64 bits, so two large coordinates cannot overflow; 10 and 21 give 15.
    return {int32_t((int64_t(a->Back(0).x) + b->Back(0).x) / 2),
            int32_t((int64_t(a->Back(0).y) + b->Back(0).y) / 2)};
  }

  int32_t touch1_, touch2_, device1_, device2_;
  int32_t view_ = -1;
  Point centre_;
};

double FingerDistance(const TouchTrack* a, const TouchTrack* b) {
  return InchDistance(double(b->Back(0).x) - a->Back(0).x, double(b->Back(0).y) - a->Back(0).y);
}

// The direction from finger a to finger b in radians, 0..2pi (0 when they coincide).
double FingerAngle(const TouchSample& a, const TouchSample& b) {
  // The angle is counted from positive y: b straight along positive x from a gives pi/2, and along
  // negative x 3pi/2. acos covers just 0..pi, so the sign of dx chooses the half.
  double dx = double(b.inchX) - a.inchX, dy = double(b.inchY) - a.inchY;
  double length = std::sqrt(dx * dx + dy * dy);
  if (!(length > 0)) return 0;
  // Rounding can push the quotient slightly past 1, where acos would give NaN.
  double angle = std::acos(std::clamp(dy / length, -1.0, 1.0));
  return dx < 0 ? 2 * kPi - angle : angle;
}

// A change of angle taken the short way round, so turning across the zero direction either way
// reads as the small turn it is.
double AngleChange(double change) {
  // Going from 6.2 to 0.1 is a raw change of -6.1 and comes out as about 0.18. One correction is
  // enough, because two angles within 0..2pi differ by no more than 2pi.
  if (change > kPi) return change - 2 * kPi;
  if (change < -kPi) return change + 2 * kPi;
  return change;
}

// Reports the distance between two fingers as a ratio to the last one and to the first. The centre
// and the targets are fixed when it starts and do not follow the fingers.
class CGesturePinch : public CTwoFingerGesture {
 public:
  CGesturePinch(const TouchTrack& a, const TouchTrack& b, int64_t now) : CTwoFingerGesture(a, b, now) {
    kind = KIND_PINCH;
  }
  void Process(int64_t) override {
    const TouchTrack *a, *b;
    bool present = Fingers(&a, &b);
    if (!present) {
      // State 1 means the start was raised; without a start there is no end event. Fingers lifted
      // in this pass are still listed and supply their last positions.
      if (state == 1) Raise(GESTURE_PINCH_END, Map(FindTouch(touch1_), FindTouch(touch2_), 1, 1), targets);
      state = -1;
      return;
    }
    if (state == 0) {
      centre_ = Middle(a, b);
      CollectTargets(targets, GESTURE_PINCH_IN, centre_, false);
      for (int32_t sub : {GESTURE_PINCH_OUT, GESTURE_PINCH_START, GESTURE_PINCH_END})
        CollectTargets(targets, sub, centre_, true);
      start_ = previous_ = FingerDistance(a, b);
      // Has to be set before Map, which converts the points to room coordinates through this view.
      view_ = GR_Window_ViewUnderPoint(centre_.x, centre_.y);
      Raise(GESTURE_PINCH_START, Map(a, b, 1, 1), targets);
      state = 1;
      return;
    }
    if (!Moved(a) && !Moved(b)) return;
    double d = FingerDistance(a, b);
    // No ratio can be formed from a distance of 0, so this frame just records the new distance.
    if (!(previous_ > 0)) {
      previous_ = d;
      return;
    }
    // With 2 inches at the start, 2.5 last time and 3 now, relative is 1.2 and absolute 1.5, which
    // raises a pinch out. An unchanged distance raises nothing, as when both fingers slide in
    // parallel.
    double relative = d / previous_;
    // Fingers that started on one spot have no start distance: the first one seen stands for it.
    if (!(start_ > 0)) start_ = previous_;
    double absolute = d / start_;
    previous_ = d;
    if (relative > 1)
      Raise(GESTURE_PINCH_OUT, Map(a, b, relative, absolute), targets);
    else if (relative < 1)
      Raise(GESTURE_PINCH_IN, Map(a, b, relative, absolute), targets);
  }

 private:
  // A finger that is gone reports its last position as its own, or the other's.
  int32_t Map(const TouchTrack* a, const TouchTrack* b, double relative, double absolute) const {
    static const char* const kNames[6] = {"midpointX",    "midpointY",    "rawmidpointX",
                                          "rawmidpointY", "guimidpointX", "guimidpointY"};
    if (!a) a = b;
    if (!b) b = a;
    // When both tracks are gone this zero-filled one takes their place, and both fingers are
    // reported at window pixel (0, 0).
    TouchTrack none;
    auto m = NewMap(a ? a : &none, b ? b : &none, centre_, kNames);
    m->Add("relativescale", relative);
    m->Add("absolutescale", absolute);
    return m->index;
  }
  double start_ = 0, previous_ = 0;
};

// Adds up the signed turns between frames. It can run beside a pinch on the same pair. The sum is
// not wrapped, so one and a half turns read as 540 degrees, or -540 the other way.
class CGestureRotate : public CTwoFingerGesture {
 public:
  CGestureRotate(const TouchTrack& a, const TouchTrack& b, int64_t now) : CTwoFingerGesture(a, b, now) {
    kind = KIND_ROTATE;
  }
  void Process(int64_t) override {
    const TouchTrack *a, *b;
    if (!Fingers(&a, &b)) {
      if (state == 1)
        Raise(GESTURE_ROTATE_END, Map(FindTouch(touch1_), FindTouch(touch2_), 0, sum_), targets);
      state = -1;
      return;
    }
    double angle = FingerAngle(a->Back(0), b->Back(0));
    if (state == 0) {
      centre_ = Middle(a, b);
      CollectTargets(targets, GESTURE_ROTATING, centre_, false);
      for (int32_t sub : {GESTURE_ROTATE_START, GESTURE_ROTATE_END})
        CollectTargets(targets, sub, centre_, true);
      previous_ = angle;
      view_ = GR_Window_ViewUnderPoint(centre_.x, centre_.y);
      Raise(GESTURE_ROTATE_START, Map(a, b, 0, 0), targets);
      state = 1;
      return;
    }
    // Fingers that move without turning raise no event.
    if (angle == previous_) return;
    double change = AngleChange(angle - previous_);
    sum_ += change;
    previous_ = angle;
    Raise(GESTURE_ROTATING, Map(a, b, change, sum_), targets);
  }

 private:
  int32_t Map(const TouchTrack* a, const TouchTrack* b, double change, double sum) const {
    static const char* const kNames[6] = {"pivotX",    "pivotY",    "rawpivotX",
                                          "rawpivotY", "guipivotX", "guipivotY"};
    if (!a) a = b;
    if (!b) b = a;
    TouchTrack none;
    auto m = NewMap(a ? a : &none, b ? b : &none, centre_, kNames);
    // Angles stay in radians up to here: a change of 0.1 is reported as about 5.73 degrees.
    m->Add("relativeangle", change * kDegrees);
    m->Add("absoluteangle", sum * kDegrees);
    return m->index;
  }
  double previous_ = 0, sum_ = 0;
};

// ---------------------------------------------------------------------------------------------
// The pass

void TrackTouches(int64_t now) {
  // Drops the tracks that the previous pass marked as lifted. Two-finger gestures that used them
  // ended in that pass.
  g_touches.erase(
      std::remove_if(g_touches.begin(), g_touches.end(), [](const auto& t) { return t->released; }),
      g_touches.end());
  for (auto& t : g_touches) {
    if (FingerDown(t->device)) {
      Point p = RawPosition(t->device);
      t->Push(now, p.x, p.y);
    } else {
      t->released = true;
      t->releaseTime = now;
    }
  }
  // New presses are added after the sampling loop, so a new track gets one sample in its first
  // pass and not two.
  for (int32_t device = 0; device < IO_DEVICES; device++) {
    if (!FingerDown(device)) continue;
    bool tracked = false;
    for (auto& t : g_touches) tracked |= t->device == device;
    if (tracked) continue;
    auto t = std::make_unique<TouchTrack>();
    t->device = device;
    t->id = g_nextTouchId++;
    Point p = RawPosition(device);
    t->Push(now, p.x, p.y);
    // Kept apart from the ring, which drops its oldest samples, because Travel measures from the
    // start of the press.
    t->first = t->Back(0);
    g_touches.push_back(std::move(t));
  }
}

// Whether a pair may start a two-finger gesture of this kind: not when one of this kind holds
// both, nor when any two-finger gesture holds just one of them.
bool PairFree(const TouchTrack& a, const TouchTrack& b, int32_t kind) {
  for (auto& g : g_gestures) {
    if (g->FingerCount() != 2 || g->state == -1) continue;
    bool ownA = g->OwnsTouch(a.id), ownB = g->OwnsTouch(b.id);
    // While a and b pinch, the pairs a-c and b-c are refused, but a-b may still begin to rotate.
    if (ownA != ownB) return false;
    if (ownA && g->kind == kind) return false;
  }
  return true;
}

// Travel from the first sample, in inches.
void Travel(const TouchTrack& t, double* dx, double* dy, double* length) {
  *dx = double(t.Back(0).inchX) - t.first.inchX;
  *dy = double(t.Back(0).inchY) - t.first.inchY;
  *length = std::sqrt(*dx * *dx + *dy * *dy);
}

bool PinchStarts(const TouchTrack& a, const TouchTrack& b) {
  double ax, ay, al, bx, by, bl;
  Travel(a, &ax, &ay, &al);
  Travel(b, &bx, &by, &bl);
  // One finger has to have travelled far enough; the other may rest.
  if (!(al > g_settings.pinchDistance) && !(bl > g_settings.pinchDistance)) return false;
  double ux = double(b.Back(0).inchX) - a.Back(0).inchX, uy = double(b.Back(0).inchY) - a.Back(0).inchY;
  double ul = std::sqrt(ux * ux + uy * uy);
  // Makes a unit vector from a to b. Fingers on one spot have no direction and get 0, which avoids
  // a division by zero.
  if (ul > 0) {
    ux /= ul;
    uy /= ul;
  } else {
    ux = uy = 0;
  }
  double nax = al > 0 ? ax / al : 0, nay = al > 0 ? ay / al : 0;
  double nbx = bl > 0 ? bx / bl : 0, nby = bl > 0 ? by / bl : 0;
  // Cosines of the angle between a finger's travel and the line to the other finger: 1 is straight
  // towards it, -1 straight away.
  double a1 = nax * ux + nay * uy;
  double a2 = -(nbx * ux + nby * uy);
  // Limits for those cosines. With 45 degrees for both, ct is about 0.71 and ca about -0.71, so a
  // heading within 45 degrees of towards or away passes.
  double ct = std::cos(g_settings.pinchTowardsAngle / kDegrees);
  double ca = -std::cos(g_settings.pinchAwayAngle / kDegrees);
  double co = -std::cos(g_settings.pinchOppositionAngle / kDegrees);
  auto along = [ct, ca](double v) { return v > ct || v < ca; };
  constexpr double kStill = 0.001;
  // A finger that has moved less than 0.001 inch has no usable direction, so the travel of the
  // other one decides.
  if (al < kStill) return bl < kStill ? along(a1) : along(a2);
  if (bl < kStill) return along(a1);
  // Two moving fingers must also head in nearly opposite directions. Spreading straight apart
  // gives a product of -1, while sliding the same way gives 1 and is refused, so a two-finger
  // slide does not become a pinch.
  return nax * nbx + nay * nby < co && (along(a1) || along(a2));
}

// Walks back from the newest samples, pairing them by age, and adds up the turn until rotateTime
// is covered. Both tracks get a sample in each pass while down, so samples of equal age were taken
// at the same time.
bool RotateStarts(const TouchTrack& a, const TouchTrack& b) {
  int32_t n = std::min(a.count, b.count);
  if (n < 2) return false;
  double previous = FingerAngle(a.Back(0), b.Back(0));
  double sum = 0;
  bool reached = false;
  for (int32_t i = 1; i < n; i++) {
    double angle = FingerAngle(a.Back(i), b.Back(i));
    // previous is the newer of the two angles, so this adds the turn as it happened forward in
    // time.
    double next = sum + AngleChange(previous - angle);
    // A total that crosses zero means the fingers turned back, so the walk stops without having
    // covered the time.
    if ((sum > 0 && next < 0) || (sum < 0 && next > 0)) break;
    sum = next;
    previous = angle;
    // The ring gives at most 63 steps back, about 1.05 s at 60 passes per second. The walk cannot
    // cover a rotateTime longer than that span.
    if (a.Back(0).time - a.Back(i).time >= g_settings.rotateTime) {
      reached = true;
      break;
    }
  }
  return reached && std::fabs(sum) > g_settings.rotateAngle * kPi / 180;
}

void DetectTwoFingerGestures(int64_t now) {
  // Tracks are in order of press. A pair accepted here blocks overlapping pairs tested after it,
  // so the older presses come first. The new gestures have their first Process in the next pass.
  std::vector<TouchTrack*> live;
  for (auto& t : g_touches)
    if (!t->released && t->count > 0) live.push_back(t.get());
  for (size_t i = 0; i < live.size(); i++)
    for (size_t j = i + 1; j < live.size(); j++)
      if (PairFree(*live[i], *live[j], KIND_PINCH) && PinchStarts(*live[i], *live[j]))
        AddGesture(std::make_unique<CGesturePinch>(*live[i], *live[j], now));
  for (size_t i = 0; i < live.size(); i++)
    for (size_t j = i + 1; j < live.size(); j++)
      if (PairFree(*live[i], *live[j], KIND_ROTATE) && RotateStarts(*live[i], *live[j]))
        AddGesture(std::make_unique<CGestureRotate>(*live[i], *live[j], now));
}

void Pass(int64_t now) {
  // Deliver leaves the queue filled, so the last pass's maps are destroyed here, before new events
  // are queued.
  FreePending();
  TrackTouches(now);
  // Gestures added during the walk are processed in the same walk.
  for (size_t i = 0; i < g_gestures.size(); i++) {
    CGesture* g = g_gestures[i].get();
    g->Process(now);
    g->lastTime = now;
  }
  Deliver();
  // The game may have ended during delivery, which empties the lists.
  g_gestures.erase(
      std::remove_if(g_gestures.begin(), g_gestures.end(), [](const auto& g) { return g->state == -1; }),
      g_gestures.end());
  // Comes after the finished gestures are erased, so a finger that is still down when its gesture
  // ends begins afresh in this pass.
  for (int32_t device = 0; device < IO_DEVICES; device++) {
    if (!FingerDown(device)) continue;
    bool owned = false;
    for (auto& g : g_gestures) owned |= g->OwnsDevice(device);
    if (!owned) AddGesture(std::make_unique<CGestureUnknown>(device, RawPosition(device), now));
  }
  DetectTwoFingerGestures(now);
}

// ---------------------------------------------------------------------------------------------
// Built-ins

#define BUILTIN(name) void name(RValue* result, CInstance*, CInstance*, int32_t, RValue* args)
// Setters return nothing: the result stays as the call gate preset it.
#define SETTER(name) void name(RValue*, CInstance*, CInstance*, int32_t, RValue* args)

// Seconds to microseconds, kept within what the clock can hold.
int64_t Microseconds(double seconds) {
  // 0.5 becomes 500000. The negated comparison also catches NaN, which gives 0. The limits matter
  // because converting a double outside the range of int64_t is undefined.
  double us = seconds * 1e6;
  if (!(us > -9e18)) return us != us ? 0 : INT64_MIN / 2;
  if (us > 9e18) return INT64_MAX / 2;
  return int64_t(us);
}

// Times are stored through Microseconds and divided back by their getters. Distances, angles and
// the flick speed are narrowed to float, so 0.1 reads back as about 0.1000000015.
SETTER(F_GestureDragTime) { g_settings.dragTime = Microseconds(ArgReal(args, 0)); }
BUILTIN(F_GestureGetDragTime) { ValueMakeReal(result, double(g_settings.dragTime) / 1e6); }
SETTER(F_GestureDragDistance) { g_settings.dragDistance = float(ArgReal(args, 0)); }
BUILTIN(F_GestureGetDragDistance) { ValueMakeReal(result, g_settings.dragDistance); }
SETTER(F_GestureFlickSpeed) { g_settings.flickSpeed = float(ArgReal(args, 0)); }
BUILTIN(F_GestureGetFlickSpeed) { ValueMakeReal(result, g_settings.flickSpeed); }
SETTER(F_GestureDoubleTapTime) { g_settings.doubleTapTime = Microseconds(ArgReal(args, 0)); }
BUILTIN(F_GestureGetDoubleTapTime) { ValueMakeReal(result, double(g_settings.doubleTapTime) / 1e6); }
SETTER(F_GestureDoubleTapDistance) { g_settings.doubleTapDistance = float(ArgReal(args, 0)); }
BUILTIN(F_GestureGetDoubleTapDistance) { ValueMakeReal(result, g_settings.doubleTapDistance); }
SETTER(F_GesturePinchDistance) { g_settings.pinchDistance = float(ArgReal(args, 0)); }
BUILTIN(F_GestureGetPinchDistance) { ValueMakeReal(result, g_settings.pinchDistance); }
SETTER(F_GesturePinchAngleTowards) { g_settings.pinchTowardsAngle = float(ArgReal(args, 0)); }
BUILTIN(F_GestureGetPinchAngleTowards) { ValueMakeReal(result, g_settings.pinchTowardsAngle); }
SETTER(F_GesturePinchAngleAway) { g_settings.pinchAwayAngle = float(ArgReal(args, 0)); }
BUILTIN(F_GestureGetPinchAngleAway) { ValueMakeReal(result, g_settings.pinchAwayAngle); }
SETTER(F_GestureRotateTime) { g_settings.rotateTime = Microseconds(ArgReal(args, 0)); }
BUILTIN(F_GestureGetRotateTime) { ValueMakeReal(result, double(g_settings.rotateTime) / 1e6); }
SETTER(F_GestureRotateAngle) { g_settings.rotateAngle = float(ArgReal(args, 0)); }
BUILTIN(F_GestureGetRotateAngle) { ValueMakeReal(result, g_settings.rotateAngle); }
SETTER(F_GestureTapCount) { g_settings.tapCount = ArgBool(args, 0); }
BUILTIN(F_GestureGetTapCount) { ValueMakeReal(result, g_settings.tapCount ? 1 : 0); }

}  // namespace

GestureSettings& Gesture_Settings() { return g_settings; }
// Gestures in progress carry on and use the restored values from their next test.
void Gesture_ResetSettings() { g_settings = GestureSettings(); }

// A null function selects 96 DPI for its axis. The functions are called again in each pass.
void Gesture_SetDpiSource(float (*x)(), float (*y)()) {
  g_dpiSourceX = x;
  g_dpiSourceY = y;
}
auto Gesture_DpiSourceX() -> float (*)() { return g_dpiSourceX; }
auto Gesture_DpiSourceY() -> float (*)() { return g_dpiSourceY; }
// The clock has to count microseconds. Null goes back to Timing_Time.
void Gesture_SetClock(int64_t (*clock)()) { g_clock = clock; }
void Gesture_SetObserver(void (*observer)(int32_t, int32_t)) { g_observer = observer; }
// Counts undecided gestures too, so a resting finger shows up before it has raised an event.
int32_t Gesture_ActiveCount() { return int32_t(g_gestures.size()); }
// Includes fingers that the last pass saw lifted.
int32_t Gesture_TouchCount() { return int32_t(g_touches.size()); }

void Gesture_Process() {
  // Without layer mode no pass runs at all: no finger is sampled and no event is delivered.
  if (!g_GameHeader.layerMode) return;
  // The display can change while the game runs (and is only known once the window is up).
  float x = g_dpiSourceX ? g_dpiSourceX() : 96, y = g_dpiSourceY ? g_dpiSourceY() : 96;
  // Distances are divided by the DPI, so zero, negative and non-finite values are replaced by 96.
  g_dpiX = std::isfinite(x) && x > 0 ? x : 96;
  g_dpiY = std::isfinite(y) && y > 0 ? y : 96;
  Pass(g_clock ? g_clock() : Timing_Time());
}

// May run from inside a handler. Emptying the queue ends the loop in Deliver, whose own copies
// keep the current event and its ids usable until then.
void Gesture_Quit() {
  g_gestures.clear();
  FreePending();
  g_touches.clear();
}

void InitGestureFunctions() {
  struct Entry {
    const char* name;
    BuiltinFunction function;
    int32_t argc;
  };
  // The number is the argument count: a setter takes the new value, which it reads as argument 0,
  // and a getter takes none.
  static const Entry kEntries[] = {
      {"gesture_drag_time", F_GestureDragTime, 1},
      {"gesture_drag_distance", F_GestureDragDistance, 1},
      {"gesture_flick_speed", F_GestureFlickSpeed, 1},
      {"gesture_double_tap_time", F_GestureDoubleTapTime, 1},
      {"gesture_double_tap_distance", F_GestureDoubleTapDistance, 1},
      {"gesture_pinch_distance", F_GesturePinchDistance, 1},
      {"gesture_pinch_angle_towards", F_GesturePinchAngleTowards, 1},
      {"gesture_pinch_angle_away", F_GesturePinchAngleAway, 1},
      {"gesture_rotate_time", F_GestureRotateTime, 1},
      {"gesture_rotate_angle", F_GestureRotateAngle, 1},
      {"gesture_tap_count", F_GestureTapCount, 1},
      {"gesture_get_drag_time", F_GestureGetDragTime, 0},
      {"gesture_get_drag_distance", F_GestureGetDragDistance, 0},
      {"gesture_get_flick_speed", F_GestureGetFlickSpeed, 0},
      {"gesture_get_double_tap_time", F_GestureGetDoubleTapTime, 0},
      {"gesture_get_double_tap_distance", F_GestureGetDoubleTapDistance, 0},
      {"gesture_get_pinch_distance", F_GestureGetPinchDistance, 0},
      {"gesture_get_pinch_angle_towards", F_GestureGetPinchAngleTowards, 0},
      {"gesture_get_pinch_angle_away", F_GestureGetPinchAngleAway, 0},
      {"gesture_get_rotate_time", F_GestureGetRotateTime, 0},
      {"gesture_get_rotate_angle", F_GestureGetRotateAngle, 0},
      {"gesture_get_tap_count", F_GestureGetTapCount, 0},
  };
  for (const Entry& e : kEntries) Function_Add(e.name, e.function, e.argc, false);
}
