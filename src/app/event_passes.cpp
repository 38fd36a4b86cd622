/*
 * Runs the per-step event passes over instances: it finds those due an event and raises it through
 * PerformInstanceEvent. A pass takes its number from EventPassCounter and hands it to the list
 * walk, which uses it to hold back instances made meanwhile. HandleOther tests instance boxes, or
 * bare positions, first against the room and then against view rectangles that ComputeViews works
 * out afresh from the current room. A turned view is tested in two stages, its upright bounds and
 * then its real edges. FrameStep calls the passes in a fixed order and applies pending list
 * changes between them.
 */
#include "app/event_passes.h"

#include <cmath>
#include <cstdint>

#include "core/saturate.h"
#include "ds/ds_map.h"
#include "ds/ds_mutex.h"
#include "gamedata/game_header.h"
#include "world/builtin_variables_services.h"
#include "world/event.h"
#include "world/event_dispatch.h"
#include "world/geometry.h"
#include "world/instance.h"
#include "world/object.h"
#include "world/object_lists.h"
#include "world/room.h"
#include "world/run_room.h"
#include "world/timeline.h"
#include "lib/http_builtins.h"
#include "draw/layers/layer_views.h"
#include "app/room_switch.h"
#include "app/subsystem_seams.h"

// An instance has a shape when its sprite or its mask exists; its box is brought up to date first.
static bool InstanceShape(CInstance* inst, int32_t box[4]) {
  // On false the box is left unwritten, so callers must fall back to the instance's position or
  // skip it.
  if (!Geometry_SpriteExists(inst->sprite_index) && !Geometry_SpriteExists(inst->mask_index)) return false;
  Geometry_RefreshBox(inst);
  for (int i = 0; i < 4; i++) box[i] = inst->bbox[i];
  return true;
}

void HandleAlarm() {
  int64_t pass = EventPassCounter++;
  // One pass number serves all alarms, taken in rising order. If alarm 0's event sets alarm 1 to
  // 1, alarm 1 can still run out in this same step; the other way round it waits for the next one.
  for (int32_t n = 0; n < INSTANCE_ALARM_COUNT; n++) {
    ObjectLists_ForEachLive(EV_ALARM, n, pass, [n](CInstance* inst) {
      int32_t a = inst->GetAlarm(n);
      if (a < 0) return;
      // Stored before the event runs, so that the event can set its own alarm again without being
      // overwritten. An alarm at 2 goes to 1, then to 0 and fires, then to -1, where it rests; one
      // set to 0 drops to -1 without firing.
      inst->SetAlarm(n, a - 1);
      if (a - 1 == 0) PerformInstanceEvent(inst, inst, EV_ALARM, n);
    });
  }
}

void HandleStep(int32_t sub) {
  int64_t pass = EventPassCounter++;
  int32_t count = 0;
  ObjectLists_Get(EV_STEP, sub, &count);
  if (count == 0) return;
  ObjectLists_ForEachLive(EV_STEP, sub, pass,
                          [sub](CInstance* inst) { PerformInstanceEvent(inst, inst, EV_STEP, sub); });
}

void HandleTimelines() {
  int64_t pass = EventPassCounter++;
  for (CInstance* inst = RoomSwitch_ActiveHead(); inst;) {
    // Read before the time line runs, since its actions may change this instance's links.
    CInstance* next = inst->next;
    if (inst->IsLive() && inst->creationStamp <= pass) TimeLine_StepInstance(inst);
    inst = next;
  }
}

// ---------------------------------------------------------------------------------------------
// Outside room, boundary and views

// To the nearest integer, a half to the even one; a script's view can reach past the integers (the
// conversion would be undefined there), so the edges are held at the ends of the range.
static int32_t RoundEven(double v) { return SaturateInt32(std::nearbyint(v)); }

// For a turned view the four edges are only the bounds of the corners, cut to integers, while the
// corners keep their fractions.
struct ViewArea {
  bool used = false;
  bool turned = false;
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  double corner[4][2] = {};  // the turned rectangle, clockwise
};

// Whether point p lies strictly beyond the edge a->b (outside a clockwise rectangle in screen space).
static bool Beyond(const double a[2], const double b[2], double px, double py) {
  // The sign of the cross product tells the side. For the edge (0,0) to (10,0) with y downwards,
  // the point (5,5) gives 50 and is inside, (5,-1) gives -10 and is beyond; a point on the edge
  // gives 0 and is not.
  return (b[0] - a[0]) * (py - a[1]) - (b[1] - a[1]) * (px - a[0]) < 0;
}
static bool OnOrBeyond(const double a[2], const double b[2], double px, double py) {
  return (b[0] - a[0]) * (py - a[1]) - (b[1] - a[1]) * (px - a[0]) <= 0;
}

// Truncated to an integer; values a script's camera matrix can make huge or NaN are held in range.
static int32_t Truncate(double v) { return SaturateInt32(v); }

// A turned view: the smallest axis-aligned rectangle around the corners, and the corners themselves.
static void SetTurned(ViewArea& a, const double k[4][2]) {
  double minX = k[0][0], maxX = k[0][0], minY = k[0][1], maxY = k[0][1];
  for (int i = 0; i < 4; i++) {
    // fmin and fmax pass over a NaN when the other operand is a number, so one bad corner does not
    // spoil the bounds.
    minX = std::fmin(minX, k[i][0]);
    maxX = std::fmax(maxX, k[i][0]);
    minY = std::fmin(minY, k[i][1]);
    maxY = std::fmax(maxY, k[i][1]);
  }
  a.turned = true;
  a.left = Truncate(minX);
  a.top = Truncate(minY);
  a.right = Truncate(maxX);
  a.bottom = Truncate(maxY);
  // Order the corners so that "inside" is on the same side of every edge.
  double area = 0;
  // Twice the signed area: positive for corners clockwise on screen, negative for the opposite
  // order, which the loop below reverses. Without this, Beyond would take the inside for the
  // outside.
  for (int i = 0; i < 4; i++) area += k[i][0] * k[(i + 1) % 4][1] - k[(i + 1) % 4][0] * k[i][1];
  for (int i = 0; i < 4; i++) {
    int from = area >= 0 ? i : 3 - i;
    a.corner[i][0] = k[from][0];
    a.corner[i][1] = k[from][1];
  }
}

static void ComputeViews(ViewArea views[8]) {
  if (!CurrentRoom || !CurrentRoom->viewsEnabled) return;
  for (int32_t v = 0; v < ROOM_VIEW_COUNT && v < 8; v++) {
    const CView* view = CurrentRoom->views[v];
    if (!view || !view->visible) continue;
    if (g_GameHeader.layerMode) {
      // What the view's camera shows; a view without a camera has an empty rectangle at the origin.
      views[v].used = true;
      double k[4][2];
      // Even an unrotated camera goes through here, so in layer mode the edges are truncated, not
      // rounded: 10.7 becomes 10.
      if (LayerViews_CameraCorners(view, k)) SetTurned(views[v], k);
      continue;
    }
    struct {
      double x, y, w, h, angle;
    } r = {view->xview, view->yview, view->wview, view->hview, view->angle};
    ViewArea& a = views[v];
    a.used = true;
    a.left = RoundEven(r.x);
    a.top = RoundEven(r.y);
    // The sum is rounded, not the width: x 1.5 and width 10 give the edges 2 and 12.
    a.right = RoundEven(r.x + r.w);
    a.bottom = RoundEven(r.y + r.h);
    if (r.angle > 0.0001) {
      double ang = -r.angle * M_PI / 180.0, c = std::cos(ang), s = std::sin(ang);
      double hw = r.w / 2, hh = r.h / 2, cx = r.x + hw, cy = r.y + hh;
      // The corners turned about the view's centre. A 100 by 50 view at the origin turned by 90
      // degrees keeps its centre (50,25) and gets bounds of about 25 to 75 across and -25 to 75
      // down. They come out anticlockwise on screen, and SetTurned reorders them.
      double k[4][2] = {{cx - hw * c + hh * s, cy + hw * s + hh * c},
                        {cx + hw * c + hh * s, cy - hw * s + hh * c},
                        {cx + hw * c - hh * s, cy - hw * s - hh * c},
                        {cx - hw * c - hh * s, cy + hw * s - hh * c}};
      SetTurned(a, k);
    }
  }
}

// True when every one of the points lies beyond one single edge of the turned rectangle.
static bool AllBeyondOneEdge(const ViewArea& a, const double pts[][2], int n) {
  // Points beyond different edges do not count: a large box around a view's corner can have all
  // its own corners outside and still overlap the view.
  for (int e = 0; e < 4; e++) {
    bool all = true;
    for (int i = 0; i < n && all; i++) all = Beyond(a.corner[e], a.corner[(e + 1) % 4], pts[i][0], pts[i][1]);
    if (all) return true;
  }
  return false;
}

// An index outside 0 to 7 leaves rect untouched; an unused view writes zeros and returns false.
bool HandleOther_ViewRect(int32_t v, int32_t rect[4]) {
  if (v < 0 || v >= 8) return false;
  ViewArea views[8];
  ComputeViews(views);
  const ViewArea& a = views[v];
  rect[0] = a.left, rect[1] = a.top, rect[2] = a.right, rect[3] = a.bottom;
  return a.used;
}

void HandleOther() {
  if (!CurrentRoom) return;
  double W = CurrentRoom->width;
  double H = CurrentRoom->height;
  int32_t box[4];

  int64_t pass = EventPassCounter++;
  ObjectLists_ForEachLive(EV_OTHER, EV_OUTSIDE, pass, [&](CInstance* inst) {
    bool inside;
    if (InstanceShape(inst, box))
      inside = box[2] >= 0 && box[0] <= W && box[3] >= 0 && box[1] <= H;
    else
      inside = inst->x >= 0 && inst->x <= W && inst->y >= 0 && inst->y <= H;
    if (inside) {
      // Coming back inside arms the event again, so it is raised once for each departure and not
      // on each step spent outside.
      inst->outsideRoom = false;
    } else if (!inst->outsideRoom) {
      inst->outsideRoom = true;
      PerformInstanceEvent(inst, inst, EV_OTHER, EV_OUTSIDE);
    }
  });

  pass = EventPassCounter++;
  // No flag is kept here: the event repeats each step while the box reaches past an edge, and also
  // when it lies wholly outside.
  ObjectLists_ForEachLive(EV_OTHER, EV_BOUNDARY, pass, [&](CInstance* inst) {
    bool crossing;
    if (InstanceShape(inst, box))
      crossing = box[0] < 0 || box[2] > W || box[1] < 0 || box[3] > H;
    else
      crossing = inst->x < 0 || inst->x > W || inst->y < 0 || inst->y > H;
    if (crossing) PerformInstanceEvent(inst, inst, EV_OTHER, EV_BOUNDARY);
  });

  ViewArea views[8];
  // Worked out after the two room passes, so view changes made by their events count; changes made
  // by the view events below do not.
  ComputeViews(views);
  bool anyView = false;
  for (const ViewArea& a : views) anyView = anyView || a.used;
  if (anyView) {
    // The views share one number, so an instance made by view 0's event also waits out views 1 to
    // 7.
    pass = EventPassCounter++;
    for (int32_t v = 0; v < 8; v++) {
      const ViewArea& a = views[v];
      if (!a.used) continue;
      ObjectLists_ForEachLive(EV_OTHER, 40 + v, pass, [&](CInstance* inst) {
        bool outside;
        if (InstanceShape(inst, box)) {
          outside = box[2] < a.left || box[0] > a.right || box[3] < a.top || box[1] > a.bottom;
          // The bounds of a turned view take in empty corners. A 100 by 100 view at the origin
          // turned by 45 degrees has bounds of -20 to 120, yet a box from (110,110) to (115,115)
          // is outside it.
          if (!outside && a.turned) {
            double pts[4][2] = {{double(box[0]), double(box[1])},
                                {double(box[2]), double(box[1])},
                                {double(box[2]), double(box[3])},
                                {double(box[0]), double(box[3])}};
            outside = AllBeyondOneEdge(a, pts, 4);
          }
        } else {
          outside = inst->x < a.left || inst->x > a.right || inst->y < a.top || inst->y > a.bottom;
          if (!outside && a.turned) {
            double p[1][2] = {{inst->x, inst->y}};
            outside = AllBeyondOneEdge(a, p, 1);
          }
        }
        if (outside) PerformInstanceEvent(inst, inst, EV_OTHER, 40 + v);
      });
    }
    pass = EventPassCounter++;
    for (int32_t v = 0; v < 8; v++) {
      const ViewArea& a = views[v];
      if (!a.used) continue;
      ObjectLists_ForEachLive(EV_OTHER, 50 + v, pass, [&](CInstance* inst) {
        if (!InstanceShape(inst, box)) return;
        // A box clear of the view belongs to the outside pass above; equal coordinates still count
        // as meeting.
        if (box[2] < a.left || box[0] > a.right || box[3] < a.top || box[1] > a.bottom) return;
        bool touching;
        if (!a.turned) {
          touching = box[2] >= a.right || box[0] <= a.left || box[3] >= a.bottom || box[1] <= a.top;
        } else {
          double pts[4][2] = {{double(box[0]), double(box[1])},
                              {double(box[2]), double(box[1])},
                              {double(box[2]), double(box[3])},
                              {double(box[0]), double(box[3])}};
          touching = false;
          // One box corner on or past any one edge is enough, unlike the outside test, which needs
          // all of them past the same edge.
          for (int e = 0; e < 4 && !touching; e++)
            for (int i = 0; i < 4 && !touching; i++)
              touching = OnOrBeyond(a.corner[e], a.corner[(e + 1) % 4], pts[i][0], pts[i][1]);
        }
        if (touching) PerformInstanceEvent(inst, inst, EV_OTHER, 50 + v);
      });
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Asynchronous results

void ProcessAsyncQueue() {
  // Delivery comes last so that results completed by the two calls before it can go out in the
  // same step.
  Services_DrainCallbacks();
  Http_PollWorkers();
  AsyncRequests_Deliver();
}
