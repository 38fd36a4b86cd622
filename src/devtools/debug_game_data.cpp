// The game-structure reply of the remote debugger: every code object with its byte code, and for
// every object event, script, room, placed instance and time-line moment the code it runs, then the
// names of the built-ins and variables. A compiled game's code objects have no byte code: they go
// with an empty code block and the address 0.
#include "devtools/debug_game_data.h"

#include <tuple>
#include <unordered_set>

#include "core/code.h"
#include "core/console.h"
#include "core/function_table.h"
#include "core/variable_names.h"
#include "gamedata/debug_symbols.h"
#include "gamedata/game_data.h"
#include "gamedata/game_header.h"
#include "world/event.h"
#include "world/object.h"
#include "world/room.h"
#include "world/room_table.h"
#include "world/script.h"
#include "world/timeline.h"
#include "world/variable_access.h"
#include "lib/byte_buffer.h"
#include "vm/vm.h"
#include "vm/vm_breakpoints.h"
#include "vm/vm_internal.h"
#include "devtools/debug_payloads.h"

namespace {

enum : uint32_t {
  kTagVersion = 0x5645525F,    // VER_
  kTagCode = 0x434F4445,       // CODE
  kTagObjects = 0x4F424A5F,    // OBJ_
  kTagScripts = 0x53435254,    // SCRT
  kTagNames = 0x46554E43,      // FUNC
  kTagRooms = 0x43434F44,      // CCOD
  kTagTimeLines = 0x544D4C4E,  // TMLN
};

// The code buffers alive now: a code object's buffer is read only when it is one of them, so a code
// object that outlived its game's byte code (a new pass) sends no code rather than freed bytes.
std::unordered_set<const VMBuffer*> s_live;

const VMBuffer* LiveCode(const CCode* c) {
  return c && c->byteCode && s_live.count(c->byteCode) ? c->byteCode : nullptr;
}

uint64_t CodeAddress(const CCode* c) {
  const VMBuffer* b = LiveCode(c);
  return b ? uint64_t(reinterpret_cast<uintptr_t>(b->code)) : 0;
}

uint32_t CodeIndex(const CCode* c) { return c ? uint32_t(c->index) : 0xFFFFFFFFu; }

void Debug_WriteCodeBuffers(IBuffer* b) {
  Debug_WriteU32(b, uint32_t(CodeListCount()));
  int32_t written = 0;
  for (CCode* c = CodeListHead(); c; c = c->next, written++) {
    Debug_WriteU32(b, uint32_t(c->index));
    Debug_WriteString(b, c->name);
    // A code object that starts inside another's block sends no bytes: that one's record has them.
    if (LiveCode(c) && c->entryWord == 0)
      Debug_WriteCodeBlob(b, c->byteCode->code, uint32_t(c->byteCode->length));
    else
      Debug_WriteU32(b, 0);
  }
  ReleaseConsole->Output("%d code buffers added (%d)\n", written, int32_t(b->UsedSize()));
}

void Debug_WriteObjects(IBuffer* b) {
  CountedList list(b);
  uint32_t n = 0;
  for (int32_t i = 0; i < Object_Count(); i++) {
    CObject* o = ObjectByIndex(i);
    if (!o) continue;
    n++;
    Debug_WriteU32(b, uint32_t(o->index));
    Debug_WriteU32(b, o->flags);
    Debug_WriteU32(b, uint32_t(o->spriteIndex));
    Debug_WriteU32(b, uint32_t(o->maskIndex));
    Debug_WriteU32(b, uint32_t(o->depth));
    Debug_WriteU32(b, uint32_t(o->parentIndex));
    Debug_WriteString(b, o->name);
    for (int32_t kind = 0; kind < EV_KIND_COUNT; kind++) {
      const ObjectEventTable& t = o->eventTables[kind];
      uint32_t count = 0;
      for (int32_t s = 0; s < t.count; s++) count += t.events && t.events[s] ? 1 : 0;
      Debug_WriteU32(b, count);
      for (int32_t s = 0; s < t.count; s++) {
        CEvent* e = t.events ? t.events[s] : nullptr;
        if (!e) continue;
        Debug_WriteU32(b, uint32_t(s));
        Debug_WriteU32(b, CodeIndex(e->code));
        Debug_WriteU64(b, CodeAddress(e->code));
        Debug_WriteString(b, e->code ? e->code->name : e->name);
      }
    }
  }
  list.Finish(n);
}

void Debug_WriteScripts(IBuffer* b) {
  int32_t n = Script_Number();
  Debug_WriteU32(b, uint32_t(n));
  for (int32_t i = 0; i < n; i++) {
    CScript* s = Script_Data(i);
    CCode* c = s ? s->GetCode() : nullptr;
    if (c && c->index >= 0) {
      Debug_WriteU32(b, uint32_t(c->index));
      Debug_WriteU64(b, CodeAddress(c));
      Debug_WriteU64(b, CodeAddress(c) ? CodeAddress(c) + uint64_t(c->entryWord) : 0);
    } else {
      Debug_WriteU32(b, 0xFFFFFFFFu);
    }
    Debug_WriteString(b, Script_GetName(i));
  }
}

void Debug_WriteFunctionsAndVariables(IBuffer* b) {
  int32_t functions = Function_Count();
  Debug_WriteU32(b, uint32_t(functions));
  for (int32_t i = 0; i < functions; i++) {
    FunctionEntry* e = nullptr;
    Function_GetEntry(i, &e, nullptr, nullptr, nullptr);
    Debug_WriteString(b, e ? e->name : nullptr);
  }
  bool legacy = !g_GameHeader.layerMode;
  if (legacy) {
    int32_t builtins = BuiltinVariableCount();
    Debug_WriteU32(b, uint32_t(builtins));
    for (int32_t i = 0; i < builtins; i++) Debug_WriteString(b, BuiltinVariableName(i));
  }
  const char* unknown = VariableNameFromSlot(nullptr, VARIABLE_SCOPE_GLOBAL, -1);
  for (auto [scope, count, base] :
       {std::tuple{VARIABLE_SCOPE_GLOBAL, GlobalVariableCount(), 0},
        std::tuple{VARIABLE_SCOPE_SELF, InstanceVariableCount(), kDebugInstanceVarBase}}) {
    CountedList list(b);
    uint32_t n = 0;
    for (int32_t i = 0; i < count; i++) {
      const char* name = VariableNameFromSlot(nullptr, scope, VARIABLE_SLOT_BASE + i);
      if (!name || name == unknown) continue;
      Debug_WriteS32(b, base + i);
      Debug_WriteString(b, name);
      n++;
    }
    list.Finish(n);
  }
  // Per-code local names (byte code only: compiled code keeps none), ids 200000 + slot.
  const auto& locals = VM_LocalNames();
  Debug_WriteU32(b, uint32_t(locals.size()));
  // A name the game data left out is kept as the empty text, and goes as a missing one.
  auto name = [](const std::string& text) { return text.empty() ? nullptr : text.c_str(); };
  for (const auto& [code, names] : locals) {
    Debug_WriteString(b, name(code));
    Debug_WriteU32(b, uint32_t(names.size()));
    for (size_t j = 0; j < names.size(); j++) {
      Debug_WriteS32(b, kDebugLocalVarBase + int32_t(j));
      Debug_WriteString(b, name(names[j]));
    }
  }
  if (legacy) {
    // The string table of the game's byte code (a compiled game has none): where its offsets lie,
    // then every text.
    int32_t strings = VM_StringCount();
    Debug_WriteU64(b, uint64_t(reinterpret_cast<uintptr_t>(g_GameData.strgList)));
    Debug_WriteU32(b, uint32_t(strings));
    for (int32_t i = 0; i < strings; i++) {
      int32_t length = 0;
      const char* text = VM_StringText(i, &length);
      Debug_WriteString(b, text ? std::string(text, size_t(length > 0 ? length : 0)).c_str() : "");
    }
  }
}

void Debug_WriteRoomCode(IBuffer* b) {
  int32_t n = Room_Number();
  Debug_WriteU32(b, uint32_t(n));
  // The debug symbols name the instance creation codes in the order written here, across all rooms.
  uint32_t named = 0;
  for (int32_t i = 0; i < n; i++) {
    CRoom* r = Room_Data(i);
    // The name its record gives: a room without one goes as a missing text, not as the table's
    // stand-in for an unnamed room.
    Debug_WriteString(b, r ? r->GetName() : nullptr);
    if (r && r->creationCode && r->creationCodeName) {
      Debug_WriteU32(b, CodeIndex(r->creationCode));
      Debug_WriteU64(b, CodeAddress(r->creationCode));
    } else {
      Debug_WriteU32(b, 0xFFFFFFFFu);
    }
    CountedList list(b);
    uint32_t count = 0;
    for (int32_t k = 0; r && k < r->instanceDefCount; k++) {
      const RoomInstanceDef& d = r->instanceDefs[k];
      CCode* c = d.creationCode >= 0 ? CodeByIndex(d.creationCode) : nullptr;
      if (d.objectIndex < 0 || !c || c->index == -1) continue;
      Debug_WriteU32(b, uint32_t(c->index));
      Debug_WriteU64(b, CodeAddress(c));
      Debug_WriteString(b, DebugSymbols_InstanceName(g_DebugSymbols, named++));
      Debug_WriteU32(b, uint32_t(d.objectIndex));
      count++;
    }
    list.Finish(count);
  }
}

void Debug_WriteTimeLines(IBuffer* b) {
  int32_t n = TimeLine_Number();
  Debug_WriteU32(b, uint32_t(n));
  for (int32_t i = 0; i < n; i++) {
    CTimeLine* t = TimeLine_Data(i);
    Debug_WriteString(b, TimeLine_GetName(i));
    int32_t moments = t ? t->GetCount() : 0;
    Debug_WriteU32(b, uint32_t(moments));
    for (int32_t m = 0; m < moments; m++) {
      TimeLineMoment e = t->GetEvent(m);
      CCode* c = nullptr;
      if (e & 1) {
        CScript* s = Script_Data(int32_t(e >> 1));
        c = s ? s->GetCode() : nullptr;
      } else if (e) {
        c = reinterpret_cast<CEvent*>(e)->code;
      }
      Debug_WriteU32(b, uint32_t(t->GetTime(m)));
      Debug_WriteU32(b, CodeIndex(c));
      Debug_WriteU64(b, CodeAddress(c));
    }
  }
}

}  // namespace

void Debug_WriteGameStructure(IBuffer* b) {
  s_live.clear();
  s_live.insert(VM_LiveBuffers().begin(), VM_LiveBuffers().end());
  Debug_WriteU32(b, kTagVersion);
  Debug_WriteU32(b, 8);
  Debug_WriteU32(b, 0);  // the platform code: os_windows
  Debug_WriteU32(b, kTagCode);
  Debug_WriteCodeBuffers(b);
  Debug_WriteU32(b, kTagObjects);
  Debug_WriteObjects(b);
  Debug_WriteU32(b, kTagScripts);
  Debug_WriteScripts(b);
  Debug_WriteU32(b, kTagNames);
  Debug_WriteFunctionsAndVariables(b);
  Debug_WriteU32(b, kTagRooms);
  Debug_WriteRoomCode(b);
  Debug_WriteU32(b, kTagTimeLines);
  Debug_WriteTimeLines(b);
  s_live.clear();
}
