// Events: the numbering of event kinds and sub-kinds shared by the whole runner, and CEvent, the
// holder of one event's code (an object's event or a time line's moment).
#pragma once
#include <cstdint>

class CCode;
class CInstance;

enum EventKind : int32_t {
  EV_CREATE = 0,
  EV_DESTROY = 1,
  EV_ALARM = 2,
  EV_STEP = 3,
  EV_COLLISION = 4,
  EV_KEYBOARD = 5,
  EV_MOUSE = 6,
  EV_OTHER = 7,
  EV_DRAW = 8,
  EV_KEYPRESS = 9,
  EV_KEYRELEASE = 10,
  EV_TRIGGER = 11,
  EV_CLEANUP = 12,
  EV_GESTURE = 13,
  EV_PRE_CREATE = 14,
  EV_KIND_COUNT = 15,
};

enum : int32_t {
  EV_STEP_NORMAL = 0,
  EV_STEP_BEGIN = 1,
  EV_STEP_END = 2,
  EV_OUTSIDE = 0,
  EV_BOUNDARY = 1,
  EV_GAME_START = 2,
  EV_GAME_END = 3,
  EV_ROOM_START = 4,
  EV_ROOM_END = 5,
  EV_ANIMATION_END = 7,
  EV_END_OF_PATH = 8,
  EV_USER0 = 10,
  EV_GUI = 64,
  // The event kind reported while a time line's moment runs.
  EV_TIMELINE_KIND = 100000,
};

class CEvent {
 public:
  CEvent() {}
  virtual ~CEvent() {}  // the code object stays with the code list
  CEvent(const CEvent&) = delete;
  CEvent& operator=(const CEvent&) = delete;

  // Reads an action list {s32 count, u32 offsets}: the first action's ninth word is the code entry
  // index. An empty list leaves the event without code.
  void LoadCode(const uint8_t* actionList, const uint8_t* formBase);
  bool Compile() { return true; }
  // Runs the code with self and other; the action library's "relative" flag is cleared meanwhile.
  bool Execute(CInstance* self, CInstance* other);
  void Clear() {}
  bool HasCode() const { return name != nullptr; }

  CCode* code = nullptr;
  const char* name = nullptr;  // not null: the event has code
};

// The action library's "relative" flag, which every event run saves, clears and restores.
struct EventRelativeHooks {
  int32_t (*get)();
  void (*set)(int32_t value);
};
void Event_SetRelativeHooks(const EventRelativeHooks* hooks);
// The table as installed (every member null until then).
const EventRelativeHooks& Event_RelativeHooks();
