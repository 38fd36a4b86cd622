/*
 * Keeps the table of time lines and runs their moments for instances. Loading replaces the whole
 * table with one entry per chunk slot, TimeLine_Prepare then compiles the events, and scripts may
 * add, change or delete time lines and moments afterwards. A stepped instance turns its position
 * and speed into a range of moment indices, and each one goes through TimeLine_ExecuteMoment,
 * which looks the time line up again by index. The index searches and insertions rely on the times
 * being in ascending order. The file-wide arrays run in parallel, so a time line, its name and its
 * ownership mark must move together.
 */
#include "world/timeline.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/memory_manager.h"
#include "gamedata/le_bytes.h"
#include "world/event.h"
#include "world/event_dispatch.h"
#include "world/instance.h"
#include "world/script.h"

static CTimeLine** s_table;
// Names of loaded time lines point into the form data, which must therefore outlive the table;
// only added ones have a heap copy.
static const char** s_names;
static uint8_t* s_ownedName;  // 1 where the name is an owned copy
static int32_t s_length;

// Works because a CEvent from new has an even address. Script 7 is stored as 15, which is odd, and
// 15 >> 1 gives 7 back. An empty entry, 0, counts as not a script.
static bool IsScript(TimeLineMoment m) { return (m & 1) != 0; }

CTimeLine::CTimeLine() : self(this) {}
CTimeLine::~CTimeLine() { Clear(); }

void CTimeLine::Clear() {
  for (int32_t i = 0; i < count; i++) {
    if (IsScript(codes[i])) continue;
    // An empty entry reaches this too, and deleting null does nothing.
    delete reinterpret_cast<CEvent*>(codes[i]);
  }
  KQ_FREE(codes);
  KQ_FREE(times);
  codes = nullptr;
  times = nullptr;
  count = 0;
}

void CTimeLine::LoadFromChunk(const uint8_t* entry, const uint8_t* formBase) {
  Clear();
  // An entry holds the name offset at 0, the moment count at 4, then 8 bytes per moment: its time
  // and the offset of its code from the form base. Moment 2 thus has its time at 24 and its offset
  // at 28.
  int32_t m = (int32_t)Le_ReadU32(entry + 4);
  if (m <= 0) return;
  codes = static_cast<TimeLineMoment*>(KQ_ALLOC_CLEAR(sizeof(TimeLineMoment) * (size_t)m));
  times = static_cast<int32_t*>(KQ_ALLOC_CLEAR(sizeof(int32_t) * (size_t)m));
  count = m;
  for (int32_t i = 0; i < m; i++) {
    times[i] = Le_ReadS32(entry + 8 + 8 * i);
    CEvent* ev = new CEvent();
    ev->LoadCode(formBase + Le_ReadU32(entry + 12 + 8 * i), formBase);
    codes[i] = reinterpret_cast<TimeLineMoment>(ev);
  }
}

bool CTimeLine::Compile() {
  // The event context is set for the compile and not restored here; the object part comes from
  // TimeLine_Prepare.
  CurrentEventKind = EV_TIMELINE_KIND;
  for (int32_t i = 0; i < count; i++) {
    CurrentEventSubKind = times[i];
    if (!IsScript(codes[i]) && codes[i] && !reinterpret_cast<CEvent*>(codes[i])->Compile()) return false;
  }
  return true;
}

int32_t CTimeLine::FindFirstAtOrAfter(double t) const {
  int32_t i = 0;
  while (i < count && (double)times[i] < t) i++;
  return i;
}

int32_t CTimeLine::FindLastAtOrBefore(double t) const {
  int32_t i = count - 1;
  while (i >= 0 && (double)times[i] > t) i--;
  return i;
}

void CTimeLine::InsertAt(int32_t at, int32_t time, TimeLineMoment code) {
  // Needs at between 0 and count. An empty time line has null arrays, for which reallocation acts
  // as a first allocation.
  codes = static_cast<TimeLineMoment*>(KQ_REALLOC(codes, sizeof(TimeLineMoment) * (size_t)(count + 1)));
  times = static_cast<int32_t*>(KQ_REALLOC(times, sizeof(int32_t) * (size_t)(count + 1)));
  // Source and target overlap, hence memmove. With 3 moments and at 1, the entries at 1 and 2 move
  // to 2 and 3.
  memmove(codes + at + 1, codes + at, sizeof(TimeLineMoment) * (size_t)(count - at));
  memmove(times + at + 1, times + at, sizeof(int32_t) * (size_t)(count - at));
  codes[at] = code;
  times[at] = time;
  count++;
}

void CTimeLine::AddMomentScript(int32_t time, int32_t script) {
  int32_t last = FindLastAtOrBefore(time);
  if (last >= 0 && times[last] == time) return;
  // When no time is at or below the new one, last is -1 and the moment goes to the front.
  InsertAt(last + 1, time, (TimeLineMoment)script * 2 + 1);
}

void CTimeLine::SetMomentScript(int32_t time, int32_t script) {
  int32_t last = FindLastAtOrBefore(time);
  if (last < 0 || times[last] != time) return AddMomentScript(time, script);
  // The moment at that time now runs the script instead of what it ran. An event being run right now
  // may go: its code object stays with the code list and Execute reads nothing of it afterwards.
  TimeLineMoment old = codes[last];
  codes[last] = (TimeLineMoment)script * 2 + 1;
  if (old && !IsScript(old)) delete reinterpret_cast<CEvent*>(old);
}

void CTimeLine::DeleteMoment(int32_t time) {
  if (count == 0) return;
  int32_t i = FindFirstAtOrAfter(time);
  // Past the last moment the index is clamped so that the time check below reads a valid entry;
  // that entry's time is lower, so nothing is deleted.
  if (i >= count) i = count - 1;
  if (times[i] != time) return;
  if (!IsScript(codes[i])) delete reinterpret_cast<CEvent*>(codes[i]);
  memmove(codes + i, codes + i + 1, sizeof(TimeLineMoment) * (size_t)(count - i - 1));
  memmove(times + i, times + i + 1, sizeof(int32_t) * (size_t)(count - i - 1));
  count--;
}

// ---------------------------------------------------------------------------------------------
// The table

static void Resize(int32_t length) {
  // Entries cut off by shrinking are released first. Growing leaves the new entries unset, so the
  // caller must fill all three arrays for each of them.
  for (int32_t i = length; i < s_length; i++) {
    delete s_table[i];
    if (s_ownedName[i]) KQ_FREE((void*)s_names[i]);
  }
  // At least one element is kept, which avoids a reallocation to size zero.
  s_table = static_cast<CTimeLine**>(KQ_REALLOC(s_table, sizeof(CTimeLine*) * (size_t)(length ? length : 1)));
  s_names = static_cast<const char**>(KQ_REALLOC(s_names, sizeof(char*) * (size_t)(length ? length : 1)));
  s_ownedName = static_cast<uint8_t*>(KQ_REALLOC(s_ownedName, (size_t)(length ? length : 1)));
  s_length = length;
}

void TimeLine_Free() {
  for (int32_t i = 0; i < s_length; i++) {
    delete s_table[i];
    if (s_ownedName[i]) KQ_FREE((void*)s_names[i]);
  }
  KQ_FREE(s_table);
  KQ_FREE(s_names);
  KQ_FREE(s_ownedName);
  s_table = nullptr;
  s_names = nullptr;
  s_ownedName = nullptr;
  s_length = 0;
}

void TimeLine_Init() { TimeLine_Free(); }

bool TimeLine_Load(uint8_t* body, uint32_t length, uint8_t* formBase) {
  TimeLine_Free();
  int32_t n = (int32_t)Le_ReadU32(body);
  if (n <= 0) return true;
  Resize(n);
  for (int32_t i = 0; i < n; i++) {
    s_table[i] = nullptr;
    s_names[i] = nullptr;
    s_ownedName[i] = 0;
    uint32_t at = Le_ReadU32(body + 4 + 4 * i);
    // A zero offset marks an unused slot: it stays null but keeps its index, so later time lines
    // keep their numbers.
    if (at == 0) continue;
    CTimeLine* t = new CTimeLine();
    t->LoadFromChunk(formBase + at, formBase);
    s_table[i] = t;
    s_names[i] = (const char*)(formBase + Le_ReadU32(formBase + at));
  }
  return true;
}

bool TimeLine_Prepare() {
  for (int32_t i = 0; i < s_length; i++) {
    if (!s_table[i]) continue;
    CurrentEventObject = i;
    if (!s_table[i]->Compile()) return false;
  }
  return true;
}

int32_t TimeLine_Number() { return s_length; }
bool TimeLine_Exists(int32_t index) { return index >= 0 && index < s_length && s_table[index]; }
const char* TimeLine_GetName(int32_t index) {
  return (TimeLine_Exists(index) && s_names[index]) ? s_names[index] : "<undefined>";
}
CTimeLine* TimeLine_Data(int32_t index) { return index >= 0 && index < s_length ? s_table[index] : nullptr; }

int32_t TimeLine_Find(const char* name) {
  if (!name) return -1;
  for (int32_t i = 0; i < s_length; i++)
    if (s_table[i] && s_names[i] && strcmp(s_names[i], name) == 0) return i;
  return -1;
}

int32_t TimeLine_Add() {
  // The new time line goes at the end, even when deletions left empty slots. As deletion never
  // shortens the table, the number in the generated name is not used twice until the table is
  // freed.
  int32_t index = s_length;
  Resize(s_length + 1);
  char text[32];
  snprintf(text, sizeof text, "__newtimeline%d", index);
  size_t n = strlen(text) + 1;
  char* copy = static_cast<char*>(KQ_ALLOC(n));
  memcpy(copy, text, n);
  s_names[index] = copy;
  s_ownedName[index] = 1;
  s_table[index] = new CTimeLine();
  return index;
}

bool TimeLine_Delete(int32_t index) {
  if (!TimeLine_Exists(index)) return false;
  delete s_table[index];
  if (s_ownedName[index]) KQ_FREE((void*)s_names[index]);
  // Later time lines move down; the table keeps its length with an empty last slot.
  for (int32_t i = index; i + 1 < s_length; i++) {
    s_table[i] = s_table[i + 1];
    s_names[i] = s_names[i + 1];
    s_ownedName[i] = s_ownedName[i + 1];
  }
  // The last entry was copied down, so it must be cleared, or two slots would own the same time
  // line and name. Deleting 2 of 5 moves 3 to 2 and 4 to 3 and empties slot 4.
  s_table[s_length - 1] = nullptr;
  s_names[s_length - 1] = nullptr;
  s_ownedName[s_length - 1] = 0;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Running moments

void TimeLine_ExecuteMoment(CInstance* self, CInstance* other, int32_t tl, int32_t m) {
  if (Event_RoomChangePending()) return;
  CTimeLine* t = TimeLine_Data(tl);
  if (!t) return;
  TimeLineMoment entry = t->GetEvent(m);
  if (!entry) return;
  // Saved because a moment can run inside another event, whose context must be back when it ends.
  int32_t savedObject = CurrentEventObject, savedKind = CurrentEventKind, savedSub = CurrentEventSubKind;
  CurrentEventObject = tl;
  CurrentEventKind = EV_TIMELINE_KIND;
  CurrentEventSubKind = t->GetTime(m);
  if (IsScript(entry)) {
    RValue scratch;
    ValueSetUndefined(&scratch);
    Script_Execute((int32_t)(entry >> 1), self, other, 0, &scratch, nullptr);
    ValueRelease(&scratch);
  } else {
    reinterpret_cast<CEvent*>(entry)->Execute(self, other);
  }
  CurrentEventObject = savedObject;
  CurrentEventKind = savedKind;
  CurrentEventSubKind = savedSub;
}

void TimeLine_StepInstance(CInstance* inst) {
  if (!inst || !inst->timeline_running || inst->timeline_index < 0) return;
  CTimeLine* t = TimeLine_Data(inst->timeline_index);
  if (!t || t->GetCount() == 0) return;
  int32_t tl = inst->timeline_index;
  float pos = inst->timeline_position, prev = inst->timeline_positionprevious, s = inst->timeline_speed;
  if (s == 0) {
    // At speed 0 only a position changed from outside runs anything: going from 3 to 6 runs the
    // moments at 3, 4 and 5, and an unchanged position gives an empty range.
    for (int32_t i = t->FindFirstAtOrAfter(prev), end = t->FindFirstAtOrAfter(pos); i < end; i++)
      TimeLine_ExecuteMoment(inst, inst, tl, i);
  } else if (s > 0) {
    // The range includes the position and excludes its end: position 10 at speed 2 runs 10 and 11,
    // leaving 12 to the next step. Both bounds are fixed before the first moment runs, so t is not
    // read again once code may have deleted it.
    for (int32_t i = t->FindFirstAtOrAfter(pos), end = t->FindFirstAtOrAfter((double)pos + s); i < end; i++)
      TimeLine_ExecuteMoment(inst, inst, tl, i);
  } else {
    // Down to, not including, at-or-after (pos + s).
    for (int32_t i = t->FindLastAtOrBefore(pos), end = t->FindFirstAtOrAfter((double)pos + s); i > end; i--)
      TimeLine_ExecuteMoment(inst, inst, tl, i);
  }
  // A moment may have deleted the time line or changed the instance's time line.
  if (inst->timeline_position == pos) inst->timeline_position = pos + s;
  inst->timeline_positionprevious = pos;
  t = TimeLine_Data(inst->timeline_index);
  if (inst->timeline_loop && t && t->GetCount() > 0) {
    float last = (float)t->GetTime(t->GetCount() - 1);
    // The comparison is strict so that a position exactly on the last moment still runs it next
    // step. With the last at 30 and speed 1, position 30 runs it, becomes 31 and wraps to 0.
    if (s >= 0 && inst->timeline_position > last) inst->timeline_position = 0;
    if (s < 0 && inst->timeline_position < 0) inst->timeline_position = last;
  }
}
