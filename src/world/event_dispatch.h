// Event dispatch: the per-event object lists that the frame's event passes walk, the collision pair
// list, the lookup of the event an instance runs (through its object's ancestors, and for
// collisions through the other object's ancestors), and PerformEvent, the one dispatcher through
// which every event runs, with its nesting limit of 32 and the event context it saves and restores.
#pragma once
#include <cstdint>

class CEvent;
class CInstance;
class CObject;

// The event being run: read by event_object, event_type and event_number, by event_inherited and
// by the error report. Restored when the event ends.
extern int32_t CurrentEventObject;
extern int32_t CurrentEventKind;
extern int32_t CurrentEventSubKind;
// Nesting depth of PerformEvent; 0 outside every event.
extern int32_t EventNestingDepth;
// The event-pass counter: every event pass takes its number from here, and instances made during a
// pass (whose creation stamp is above it) wait for the next.
extern int64_t EventPassCounter;

constexpr int32_t EVENT_NESTING_LIMIT = 32;
// Sub-kinds 0 to 255 of each kind have a list slot.
constexpr int32_t EVENT_LIST_SUBS = 256;

// Where the dispatcher reports its errors (the error report); null prints to the error console.
void Event_SetErrorReporter(void (*report)(const char* text, bool fatal));
auto Event_ErrorReporter() -> void (*)(const char*, bool);  // as installed
void Event_ReportError(const char* text, bool fatal);

// What the dispatcher asks of the rest of the runner; null members answer "no" or "none".
struct EventDispatchHooks {
  bool (*roomChangePending)();  // the new-room code is not -1
  bool (*currentRoomPersistent)();
  CInstance* (*activeHead)();  // the running room's active list, linked through next
  bool (*fastCollisions)();    // the options' fast-collision switch
};
void Event_SetDispatchHooks(const EventDispatchHooks* hooks);
// The table as installed (every member null until then).
const EventDispatchHooks& Event_DispatchHooks();
bool Event_RoomChangePending();

// Rebuilds the per-event lists and then the collision pair list.
void ObjectLists_Build();
void CollisionPairs_Build();
// Grows by one with every rebuild of either: an event may rebuild the lists (a script changes a
// parent) while a pass walks them, and the walk must then take them again.
uint32_t ObjectLists_Generation();
// The objects listed for (kind, sub), in ascending object index; *count gets their number.
const int32_t* ObjectLists_Get(int32_t kind, int32_t sub, int32_t* count);

struct CollisionPair {
  int32_t first, second;  // first <= second
  CObject* firstObject;
  CObject* secondObject;
  uint8_t flag;
};
const CollisionPair* CollisionPairs_Get(int32_t* count);

// The event an instance of object o runs for (kind, sub), or null; *owner gets the object whose
// table holds it.
CEvent* FindEvent(int32_t o, int32_t kind, int32_t sub, int32_t* owner);
void PerformEvent(CInstance* self, CInstance* other, int32_t o, int32_t kind, int32_t sub);
// PerformEvent's run of an event FindEvent found for (kind, sub), owner being the object whose
// table holds it: for callers that keep what they looked up.
void PerformFoundEvent(CInstance* self, CInstance* other, CEvent* ev, int32_t owner, int32_t kind,
                       int32_t sub);
// PerformEvent behind the room-change filter.
void PerformEventChecked(CInstance* self, CInstance* other, int32_t o, int32_t kind, int32_t sub);
void PerformInstanceEvent(CInstance* self, CInstance* other, int32_t kind, int32_t sub);
void PerformEventAll(int32_t kind, int32_t sub);

// Frees the lists (shut-down).
void ObjectLists_Free();
