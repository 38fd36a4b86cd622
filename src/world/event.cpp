/*
 * Loads an event's code from the first entry of its action list and runs it with the relative flag
 * held at zero, reaching that flag through an installed pair of hooks.
 */
#include "world/event.h"

#include "core/code.h"
#include "core/value.h"
#include "gamedata/le_bytes.h"

static EventRelativeHooks s_relative;

void Event_SetRelativeHooks(const EventRelativeHooks* hooks) {
  s_relative = hooks ? *hooks : EventRelativeHooks{};
}
const EventRelativeHooks& Event_RelativeHooks() { return s_relative; }

void CEvent::LoadCode(const uint8_t* actionList, const uint8_t* formBase) {
  int32_t count = Le_ReadS32(actionList);
  if (count <= 0) return;
  const uint8_t* action = formBase + Le_ReadU32(actionList + 4);
  int32_t index = Le_ReadS32(action + 32);
  name = "";
  code = new CCode(index, 0);
}

bool CEvent::Execute(CInstance* self, CInstance* other) {
  int32_t relative = s_relative.get ? s_relative.get() : 0;
  // Cleared only after the old value is read, and put back afterwards, so an event run from inside
  // another leaves the outer one's flag intact.
  if (s_relative.set) s_relative.set(0);
  RValue scratch;
  ValueSetUndefined(&scratch);
  bool ok = CodeExecuteAndReport(self, other, code, &scratch, 1);
  ValueRelease(&scratch);
  if (s_relative.set) s_relative.set(relative);
  return ok;
}
