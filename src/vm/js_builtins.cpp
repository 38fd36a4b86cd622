// The engine as the object runtime sees it: the built-in object ("kq") that carries every built-in
// function, constant and global built-in variable, the scope link from the global object to it, the
// calls of the engine's built-ins through function values, and the "resource" object naming every
// asset.
#include <cstring>
#include <vector>

#include "core/constants.h"
#include "core/function_table.h"
#include "gfx/shader.h"
#include "world/instance.h"
#include "world/object.h"
#include "world/room_table.h"
#include "world/script.h"
#include "world/timeline.h"
#include "world/variable_access.h"
#include "audio/audio_engine.h"
#include "audio/sound_older.h"
#include "assets/background.h"
#include "assets/font.h"
#include "assets/path.h"
#include "assets/sprite.h"
#include "vm/js_runtime.h"
#include "vm/vm_internal.h"

// The built-in variables that live on the global object rather than on each instance.
static const char* const kGlobalBuiltinVariables[] = {"application_surface",
                                                      "argument",
                                                      "argument0",
                                                      "argument1",
                                                      "argument2",
                                                      "argument3",
                                                      "argument4",
                                                      "argument5",
                                                      "argument6",
                                                      "argument7",
                                                      "argument8",
                                                      "argument9",
                                                      "argument10",
                                                      "argument11",
                                                      "argument12",
                                                      "argument13",
                                                      "argument14",
                                                      "argument15",
                                                      "argument_count",
                                                      "argument_relative",
                                                      "async_load",
                                                      "background_alpha",
                                                      "background_blend",
                                                      "background_color",
                                                      "background_colour",
                                                      "background_foreground",
                                                      "background_height",
                                                      "background_hspeed",
                                                      "background_htiled",
                                                      "background_index",
                                                      "background_showcolor",
                                                      "background_showcolour",
                                                      "background_visible",
                                                      "background_vspeed",
                                                      "background_vtiled",
                                                      "background_width",
                                                      "background_x",
                                                      "background_xscale",
                                                      "background_y",
                                                      "background_yscale",
                                                      "browser_height",
                                                      "browser_width",
                                                      "caption_health",
                                                      "caption_lives",
                                                      "caption_score",
                                                      "current_day",
                                                      "current_hour",
                                                      "current_minute",
                                                      "current_month",
                                                      "current_second",
                                                      "current_time",
                                                      "current_weekday",
                                                      "current_year",
                                                      "cursor_sprite",
                                                      "debug_mode",
                                                      "delta_time",
                                                      "display_aa",
                                                      "error_last",
                                                      "error_occurred",
                                                      "event_action",
                                                      "event_number",
                                                      "event_object",
                                                      "event_type",
                                                      "fps",
                                                      "fps_real",
                                                      "game_display_name",
                                                      "game_id",
                                                      "game_project_name",
                                                      "game_save_id",
                                                      "vellumkit_version",
                                                      "health",
                                                      "iap_data",
                                                      "instance_count",
                                                      "instance_id",
                                                      "keyboard_key",
                                                      "keyboard_lastchar",
                                                      "keyboard_lastkey",
                                                      "keyboard_string",
                                                      "lives",
                                                      "mouse_button",
                                                      "mouse_lastbutton",
                                                      "mouse_x",
                                                      "mouse_y",
                                                      "os_browser",
                                                      "os_device",
                                                      "os_type",
                                                      "os_version",
                                                      "pointer_invalid",
                                                      "pointer_null",
                                                      "program_directory",
                                                      "room",
                                                      "room_caption",
                                                      "room_first",
                                                      "room_height",
                                                      "room_last",
                                                      "room_persistent",
                                                      "room_speed",
                                                      "room_width",
                                                      "score",
                                                      "secure_mode",
                                                      "show_health",
                                                      "show_lives",
                                                      "show_score",
                                                      "temp_directory",
                                                      "transition_color",
                                                      "transition_kind",
                                                      "transition_steps",
                                                      "undefined",
                                                      "view_angle",
                                                      "view_current",
                                                      "view_enabled",
                                                      "view_hborder",
                                                      "view_hport",
                                                      "view_hspeed",
                                                      "view_hview",
                                                      "view_object",
                                                      "view_surface_id",
                                                      "view_camera",
                                                      "view_vborder",
                                                      "view_visible",
                                                      "view_vspeed",
                                                      "view_wport",
                                                      "view_wview",
                                                      "view_xport",
                                                      "view_xview",
                                                      "view_yport",
                                                      "view_yview"};

// The names are compared by exact, case-sensitive text, so each has to be spelled here just as in
// the built-in variable table. JS_InitBuiltinObject asks this for the entries it walks, and a
// variable missing from the list gets no accessor there. A null name is false before strcmp could
// read it.
bool BuiltinVariableIsGlobal(const char* name) {
  if (!name) return false;
  for (const char* g : kGlobalBuiltinVariables)
    if (strcmp(g, name) == 0) return true;
  return false;
}

// The instance an engine built-in runs for: the this object when it is an instance, else the running
// code's self. The engine's routines read instance fields of self, which a plain object lacks.
CInstance* JS_EngineSelf(ZVObjectBase* self) {
  // The kind is tested before the cast because a plain object is a ZVObjectBase too; reading
  // instance fields through such a pointer would run past what it really holds. A null this falls
  // through in the same way as a plain object.
  if (self && self->objectKind == OBJECT_KIND_INSTANCE) return reinterpret_cast<CInstance*>(self);
  // Outside running code there is no context, so the result can be null and callers have to reckon
  // with that.
  return VM_CurrentContext ? VM_CurrentContext->self : nullptr;
}

// A built-in of the function table called through its function object: through the call gate, so
// the argument readers know how many arguments there are. The built-in gets the call's own count, as
// the interpreter's call gives it; a built-in that checks its count sees a short call as short (the
// gate keeps the arguments it was not given readable, as unset). Called by byte code it gets the
// running code's other too, as a built-in called by index does.
void JS_CallTableBuiltin(CScriptRef* f, ZVObjectBase* self, CInstance* other, bool ownOther, RValue* result,
                         int32_t argc, RValue* args) {
  // The word holds the table position plus one, as JS_InitBuiltinObject wrote it: a word of 1
  // means entry 0, and a word of 0 becomes -1, which is no position in the table.
  int32_t index = int32_t(f->word) - 1;
  FunctionEntry* entry = nullptr;
  Function_GetEntry(index, &entry, nullptr, nullptr, nullptr);
  // The entry starts as null so that a failed lookup shows here. The return comes before the
  // context push, so nothing has to be undone, and result keeps what the caller left in it.
  if (!entry) return;
  // The gate wants an array of pointers while args is one run of values, so each pointer is aimed
  // at the caller's own element. The values are not copied here, so args has to stay in place
  // until the call returns. A negative count is taken as 0, since as a size_t it would ask for a
  // huge vector.
  std::vector<RValue*> pointers(static_cast<size_t>(argc > 0 ? argc : 0));
  for (int32_t i = 0; i < argc; i++) pointers[size_t(i)] = &args[i];
  // Two different selfs are in play. The built-in gets the instance picked by JS_EngineSelf, while
  // the context stack gets the this object as it came in, which may be a plain object.
  CInstance* inst = JS_EngineSelf(self);
  ContextStackPush(self);
  // Without ownOther the instance stands in for other as well, so the built-in sees the same self
  // and other. With no arguments a null array is handed over, not the data pointer of an empty
  // vector, whose value the language leaves open.
  CallBuiltinByIndex(inst, ownOther ? other : inst, result, argc > 0 ? argc : 0, index,
                     argc > 0 ? pointers.data() : nullptr);
  // Matches the push above; a return added between the two would leave this object on the context
  // stack after the call.
  ContextStackPop();
}

// The next object of the global scope chain: the scope link (the built-in object after the global
// object, set up by CreateJsGlobals; nothing beyond it).
ZVObjectBase* JS_ScopeOuter(ZVObjectBase* scope) { return scope ? scope->Scope() : nullptr; }

// Fills the object in three passes: the function table, then the constants, then the global
// built-in variables. The function and variable counts are read once, so whatever is registered
// after this has run gets no property here. The global object receives its "kq" property only when
// the passes are done.
void JS_InitBuiltinObject(ZVObjectBase* global) {
  // Made before the Object prototype exists: no prototype, like the global object.
  ZVObjectBase* kq = JS_NewPlainObjectRaw();
  kq->SetPrototype(nullptr);
  g_JS.builtins = kq;
  int32_t count = Function_Count();
  for (int32_t i = 0; i < count; i++) {
    FunctionEntry* entry = nullptr;
    BuiltinFunction fn = nullptr;
    int32_t argc = 0;
    Function_GetEntry(i, &entry, &fn, &argc, nullptr);
    if (!entry) continue;
    CScriptRef* f = JS_NewNativeFunction(reinterpret_cast<JSNative>(fn), argc, false);
    // Entry 0 is stored as 1 and entry 41 as 42, so no table entry is stored as 0. Skipped
    // positions are not closed up: i is still the table's own index, and JS_CallTableBuiltin
    // relies on that when it takes the one off again.
    f->word = uint32_t(i) + 1;  // its table position: calls go through the gate
    kq->AddObject(entry->name, f, 1);
  }
  const char* name = nullptr;
  const RValue* value = nullptr;
  for (int32_t i = 0; Code_Constant_Entry(i, &name, &value); i++) {
    if (strcmp(name, "global") == 0) continue;
    kq->AddValue(name, value, 1);
  }
  int32_t variables = BuiltinVariableCount();
  for (int32_t i = 0; i < variables; i++) {
    const BuiltinVariableEntry* e = BuiltinVariableGet(i);
    if (!e || !BuiltinVariableIsGlobal(e->name)) continue;
    // An accessor and not a stored value as for the constants: fps or mouse_x change while the
    // game runs, so a read has to reach the getter at that moment and a write the setter.
    kq->AddObject(e->name, JS_CreateAccessor(e->getter, e->setter), 1);
  }
  global->AddObject("kq", kq, 1);
}

// ---------------------------------------------------------------------------------------------------
// "resource": every asset's index under its name, the kinds in a fixed order so that a later kind
// wins a shared name.

void JS_CreateResourceObject(ZVObjectBase* global) {
  // A null argument means the runtime's own global object. Both tests come before the new object
  // is made, so a call without a global object leaves nothing behind.
  if (!global) global = GlobalObject_Get();
  if (!global) return;
  ZVObjectBase* r = JS_NewPlainObjectRaw();
  // One loop serves all kinds. It takes plain function pointers, so a lambda passed for exists or
  // nameOf has to capture nothing, or it would not convert.
  auto add = [r](int32_t count, bool (*exists)(int32_t), const char* (*nameOf)(int32_t)) {
    for (int32_t i = 0; i < count; i++) {
      // Gaps are skipped but still counted: with a count of 3 and slot 1 empty, the names of slots
      // 0 and 2 are added with the values 0 and 2. The value must stay the slot index, since that
      // is the number the kind's own functions take.
      if (!exists(i)) continue;
      const char* n = nameOf(i);
      // An asset without a name has no key to be stored under, so null and empty names are
      // dropped; the shader lambda below counts on the null test.
      if (n && *n) r->AddReal(n, i, 1);
    }
  };
  // The calls write into the same object, so their order is the rule for shared names: if sprite 4
  // and room 2 have one name, the room call runs later and the name ends up as 2. Moving a line
  // changes what such a name means to scripts.
  add(Object_Count(), Object_Exists, Object_GetName);
  add(Sprite_Number(), Sprite_Exists, Sprite_GetName);
  add(Sound_Number(), Sound_Exists, Sound_Name);
  // Sounds come from two tables, each counted from 0. This one runs second, so a name found in
  // both gives the index in the audio table.
  add(Audio_GetSoundCount(), Audio_Exists, Audio_GetSoundName);
  add(Background_Number(), Background_Exists, Background_GetName);
  add(Path_Number(), Path_ExistsInTable, Path_GetName);
  add(Font_Number(), Font_Exists, Font_GetName);
  add(TimeLine_Number(), TimeLine_Exists, TimeLine_GetName);
  add(Script_Number(), Script_Exists, Script_GetName);
  add(Room_Number(), Room_Exists, Room_GetName);
  // The name lies in the shader's own string, so the pointer is good only while that string is
  // left alone; add uses it at once. A slot without shader data gives null and is skipped.
  add(Shader_Count(), Shader_Exists, [](int32_t i) -> const char* {
    CShader* s = Shader_Data(i);
    return s ? s->name.c_str() : nullptr;
  });
  global->AddObject("resource", r, 1);
}
