// The object and room families of the resource built-ins. Object built-ins change the object
// records; room built-ins change the room templates, so a change shows the next time the room is
// entered, not in the running room.
#include <cstring>
#include <string>

#include "core/arg_readers.h"
#include "core/console.h"
#include "core/function_table.h"
#include "core/memory_manager.h"
#include "core/ref_array.h"
#include "core/value.h"
#include "world/error_report.h"
#include "world/event_dispatch.h"
#include "world/object.h"
#include "world/room.h"
#include "world/room_table.h"
#include "assets/background.h"
#include "assets/resource_sprites.h"

namespace {

// No body here reads argc, so the count given at registration has to cover the highest args index
// a body uses. For example, room_set_view reads up to args[15] and is registered with 16.
#define BUILTIN(name) void name(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)

void Real(RValue* r, double v) { ValueMakeReal(r, v); }
void Report(const char* text) { Error_Report(text, false); }

// Gives null when there is no object with that index, so callers test the pointer before use.
CObject* FindObject(RValue* args, int32_t i) { return ObjectByIndex(ArgInt32(args, i)); }

// Makes a block the caller owns and later releases with KQ_FREE. Null is copied as an empty
// string, so the result is still a real block. The size includes the terminator: "abc" takes 4
// bytes and null takes 1.
char* CopyText(const char* text) {
  size_t n = std::strlen(text ? text : "") + 1;
  char* copy = static_cast<char*>(KQ_ALLOC(n));
  std::memcpy(copy, text ? text : "", n);
  return copy;
}

BUILTIN(object_exists) {
  (void)argc;
  Real(result, Object_Exists(ArgInt32(args, 0)) ? 1 : 0);
}
BUILTIN(object_get_name) {
  (void)argc;
  ValueMakeString(result, Object_GetName(ArgInt32(args, 0)));
}
// A missing object gives -1, as it does for the mask, parent and depth getters.
BUILTIN(object_get_sprite) {
  (void)argc;
  CObject* o = FindObject(args, 0);
  Real(result, o ? o->spriteIndex : -1);
}
BUILTIN(object_get_mask) {
  (void)argc;
  CObject* o = FindObject(args, 0);
  Real(result, o ? o->maskIndex : -1);
}
BUILTIN(object_get_parent) {
  (void)argc;
  CObject* o = FindObject(args, 0);
  Real(result, o ? o->parentIndex : -1);
}
BUILTIN(object_get_depth) {
  (void)argc;
  CObject* o = FindObject(args, 0);
  Real(result, o ? o->depth : -1);
}
// Shared by the solid, visible and persistent getters. It returns 1 and not the value of the bit,
// and a missing object reads the same as a cleared flag.
void GetFlag(RValue* result, RValue* args, uint32_t bit) {
  CObject* o = FindObject(args, 0);
  Real(result, o && (o->flags & bit) ? 1 : 0);
}
BUILTIN(object_get_solid) {
  (void)argc;
  GetFlag(result, args, OBJECT_FLAG_SOLID);
}
BUILTIN(object_get_visible) {
  (void)argc;
  GetFlag(result, args, OBJECT_FLAG_VISIBLE);
}
BUILTIN(object_get_persistent) {
  (void)argc;
  GetFlag(result, args, OBJECT_FLAG_PERSISTENT);
}
// Physics use is a field of its own and not a bit in flags, so GetFlag cannot serve here.
BUILTIN(object_get_physics) {
  (void)argc;
  CObject* o = FindObject(args, 0);
  Real(result, o && o->usesPhysics ? 1 : 0);
}
// Argument 0 is the possible descendant and argument 1 the possible ancestor, which is read only
// when the first object exists.
BUILTIN(object_is_ancestor) {
  (void)argc;
  CObject* o = FindObject(args, 0);
  Real(result, o && o->IsDescendantOf(ArgInt32(args, 1)) ? 1 : 0);
}
// The new index is stored without checking that such a sprite exists. A missing object is ignored
// without a report; the mask and depth setters behave the same way.
BUILTIN(object_set_sprite) {
  (void)argc, (void)result;
  if (CObject* o = FindObject(args, 0)) o->spriteIndex = ArgInt32(args, 1);
}
BUILTIN(object_set_mask) {
  (void)argc, (void)result;
  if (CObject* o = FindObject(args, 0)) o->maskIndex = ArgInt32(args, 1);
}
BUILTIN(object_set_depth) {
  (void)argc, (void)result;
  if (CObject* o = FindObject(args, 0)) o->depth = ArgInt32(args, 1);
}
// Changes one bit and keeps the rest: with flags 5 and bit 4, a false argument leaves 1 and a true
// one leaves 5.
void SetFlag(RValue* args, uint32_t bit) {
  CObject* o = FindObject(args, 0);
  if (!o) return;
  if (ArgBool(args, 1))
    o->flags |= bit;
  else
    o->flags &= ~bit;
}
BUILTIN(object_set_solid) {
  (void)argc, (void)result;
  SetFlag(args, OBJECT_FLAG_SOLID);
}
BUILTIN(object_set_visible) {
  (void)argc, (void)result;
  SetFlag(args, OBJECT_FLAG_VISIBLE);
}
BUILTIN(object_set_persistent) {
  (void)argc, (void)result;
  SetFlag(args, OBJECT_FLAG_PERSISTENT);
}
// The object record's collision bit is the one that lets its instances into the fast-collision tree.
BUILTIN(object_set_collisions) {
  (void)argc, (void)result;
  SetFlag(args, OBJECT_FLAG_FAST_TREE);
}
BUILTIN(object_set_parent) {
  (void)argc, (void)result;
  int32_t index = ArgInt32(args, 0), parent = ArgInt32(args, 1);
  CObject* o = ObjectByIndex(index);
  // Making an object its own parent and naming an object that does not exist are both ignored
  // without a report.
  if (index == parent || !o) return;
  // Any negative parent means "no parent" and is stored as -1, so -5 and -1 have the same effect.
  // This has to be handled before the lookup below, which would report it as a non-existing
  // parent.
  if (parent < 0) {
    Object_SetParent(index, -1);
    return;
  }
  CObject* p = ObjectByIndex(parent);
  if (!p) return Report("Setting a non-existing parent.");
  // Refuses a parent that already descends from this object. If object 3 is a child of 5, then
  // object_set_parent(5, 3) finds that 3 descends from 5 and stops; otherwise a walk up the
  // parents would go round for ever.
  if (p->IsDescendantOf(index)) return Report("Creating a cycle in the parent relation.");
  // The object lists are rebuilt only when Object_SetParent returns true.
  if (Object_SetParent(index, parent)) ObjectLists_Build();
}
BUILTIN(object_add) {
  (void)argc, (void)args;
  Real(result, Object_Add());
}
// A missing object is reported and gives 0; otherwise the result is 1 or 0 from Object_Delete.
BUILTIN(object_delete) {
  (void)argc;
  int32_t index = ArgInt32(args, 0);
  if (!Object_Exists(index)) {
    Report("Trying to delete non-existing object.");
    Real(result, 0);
    return;
  }
  Real(result, Object_Delete(index) ? 1 : 0);
}
BUILTIN(object_event_clear) {
  (void)argc, (void)result;
  CObject* o = FindObject(args, 0);
  int32_t kind = ArgInt32(args, 1), sub = ArgInt32(args, 2);
  // The event lookup treats an impossible kind as a fatal error; a script's numbers only miss.
  if (!o || kind < 0 || kind >= EV_KIND_COUNT || sub < 0) return;
  if (o->GetEvent(kind, sub)) ObjectLists_Build();
}
// Keeps the name callable but changes no object; the only effect is a line on the debug console.
BUILTIN(object_event_add) {
  (void)argc, (void)args, (void)result;
  if (DebugConsole) DebugConsole->Output("object_event_add :: deprecated function\n");
}

// ---- rooms ----

CRoom* FindRoom(RValue* args, int32_t i) { return Room_Data(ArgInt32(args, i)); }
// Accepts a null room, so callers can pass the result of FindRoom straight in and test only the
// view. Null comes back for a missing room, for a number outside 0 to ROOM_VIEW_COUNT - 1, and for
// a slot that holds no view.
CView* FindView(CRoom* r, int32_t view) {
  return r && view >= 0 && view < ROOM_VIEW_COUNT ? r->views[view] : nullptr;
}

BUILTIN(room_exists) {
  (void)argc;
  Real(result, Room_Exists(ArgInt32(args, 0)) ? 1 : 0);
}
BUILTIN(room_get_name) {
  (void)argc;
  ValueMakeString(result, Room_GetName(ArgInt32(args, 0)));
}
// A missing room is ignored without a report, as in the other simple room setters, and the value
// is stored without a range check.
BUILTIN(room_set_width) {
  (void)argc, (void)result;
  if (CRoom* r = FindRoom(args, 0)) r->width = ArgInt32(args, 1);
}
BUILTIN(room_set_height) {
  (void)argc, (void)result;
  if (CRoom* r = FindRoom(args, 0)) r->height = ArgInt32(args, 1);
}
BUILTIN(room_set_caption) {
  (void)argc, (void)result;
  CRoom* r = FindRoom(args, 0);
  if (!r) return;
  // The new text is read before the old caption is freed. The room then owns the copy, which must
  // come from CopyText so that the next KQ_FREE matches its allocation.
  CArgString text = ArgString(args, 1);
  KQ_FREE(r->caption);
  r->caption = CopyText(text.c_str());
}
BUILTIN(room_set_persistent) {
  (void)argc, (void)result;
  if (CRoom* r = FindRoom(args, 0)) r->persistent = ArgBool(args, 1);
}
// Stores a name only; nothing is looked up or run here. Ownership works as for the caption.
BUILTIN(room_set_code) {
  (void)argc, (void)result;
  CRoom* r = FindRoom(args, 0);
  if (!r) return;
  CArgString text = ArgString(args, 1);
  KQ_FREE(r->creationCodeName);
  r->creationCodeName = CopyText(text.c_str());
}
// Sets the colour and whether it is shown together, so a script cannot change one through this
// call and leave the other.
BUILTIN(room_set_background_color) {
  (void)argc, (void)result;
  CRoom* r = FindRoom(args, 0);
  if (!r) return;
  r->colour = uint32_t(ArgInt32(args, 1));
  r->showColour = ArgBool(args, 2);
}
BUILTIN(room_set_background) {
  (void)argc, (void)result;
  CRoom* r = FindRoom(args, 0);
  int32_t k = ArgInt32(args, 1);
  // The room is tested first because the slot test reads through it, and the range test must come
  // before the array is indexed. A slot can also be empty, which ends the call as well.
  if (!r || k < 0 || k >= ROOM_BACKGROUND_COUNT || !r->backgrounds[k]) return;
  RoomBackground* b = r->backgrounds[k];
  b->visible = ArgBool(args, 2);
  b->foreground = ArgBool(args, 3);
  b->index = ArgInt32(args, 4);
  b->x = ArgFloat(args, 5);
  b->y = ArgFloat(args, 6);
  b->htiled = ArgBool(args, 7);
  b->vtiled = ArgBool(args, 8);
  b->hspeed = ArgFloat(args, 9);
  b->vspeed = ArgFloat(args, 10);
  b->alpha = ArgFloat(args, 11);
  // The argument list has no scales, so both are put back to 1 and a scale stored earlier does not
  // survive this call.
  b->xscale = b->yscale = 1;
}
// Rewrites the view in one call: the area seen in the room as floats, then the port, borders,
// speeds and followed object as integers. The camera id is left as it was.
BUILTIN(room_set_view) {
  (void)argc, (void)result;
  CRoom* r = FindRoom(args, 0);
  CView* v = FindView(r, ArgInt32(args, 1));
  if (!v) return;
  v->visible = ArgBool(args, 2);
  v->xview = ArgFloat(args, 3);
  v->yview = ArgFloat(args, 4);
  v->wview = ArgFloat(args, 5);
  v->hview = ArgFloat(args, 6);
  v->xport = ArgInt32(args, 7);
  v->yport = ArgInt32(args, 8);
  v->wport = ArgInt32(args, 9);
  v->hport = ArgInt32(args, 10);
  v->hborder = ArgInt32(args, 11);
  v->vborder = ArgInt32(args, 12);
  v->hspeed = ArgInt32(args, 13);
  v->vspeed = ArgInt32(args, 14);
  v->objectToFollow = ArgInt32(args, 15);
}
// The layer-mode counterpart of room_set_view: it sets only the visibility and the port rectangle
// and leaves the rest of the view alone.
BUILTIN(room_set_viewport) {
  (void)argc, (void)result;
  CRoom* r = FindRoom(args, 0);
  CView* v = FindView(r, ArgInt32(args, 1));
  if (!v) return;
  v->visible = ArgBool(args, 2);
  v->xport = ArgInt32(args, 3);
  v->yport = ArgInt32(args, 4);
  v->wport = ArgInt32(args, 5);
  v->hport = ArgInt32(args, 6);
}
BUILTIN(room_get_viewport) {
  (void)argc;
  CRoom* r = FindRoom(args, 0);
  CView* v = FindView(r, ArgInt32(args, 1));
  // Starts at zero and is filled only if the view exists, so the script receives five elements
  // either way. Their order matches arguments 2 to 6 of room_set_viewport.
  double values[5] = {0, 0, 0, 0, 0};
  if (v) {
    values[0] = v->visible ? 1 : 0;
    values[1] = v->xport;
    values[2] = v->yport;
    values[3] = v->wport;
    values[4] = v->hport;
  }
  // Whatever result held must be released before its kind and pointer are overwritten, as
  // afterwards the old contents could no longer be reached.
  ValueRelease(result);
  result->kind = VALUE_ARRAY;
  result->flags = 0;
  result->arr = RefArrayNew(result);
  // Runs from 4 down to 0, so the first store already reaches the last slot and the later ones
  // fall below it.
  for (int i = 4; i >= 0; i--) {
    RValue e;
    ValueMakeReal(&e, values[i]);
    ArraySetValue(result, &e, i);
  }
}
BUILTIN(room_set_view_enabled) {
  (void)argc, (void)result;
  if (CRoom* r = FindRoom(args, 0)) r->viewsEnabled = ArgBool(args, 1);
}
// Gives -1 when the room or the view is missing.
BUILTIN(room_get_camera) {
  (void)argc;
  CRoom* r = FindRoom(args, 0);
  CView* v = FindView(r, ArgInt32(args, 1));
  Real(result, v ? v->cameraId : -1);
}
// The camera id is stored as given, with no check that such a camera exists.
BUILTIN(room_set_camera) {
  (void)argc, (void)result;
  CRoom* r = FindRoom(args, 0);
  if (CView* v = FindView(r, ArgInt32(args, 1))) v->cameraId = ArgInt32(args, 2);
}
BUILTIN(room_add) {
  (void)argc, (void)args;
  Real(result, Room_Add());
}
// The source index is not checked here; Room_Duplicate decides what an unknown room returns.
BUILTIN(room_duplicate) {
  (void)argc;
  Real(result, Room_Duplicate(ArgInt32(args, 0)));
}
// Destination first, source second. A false result from Room_Assign is the only thing reported.
BUILTIN(room_assign) {
  (void)argc, (void)result;
  int32_t to = ArgInt32(args, 0), from = ArgInt32(args, 1);
  if (!Room_Assign(to, from)) Report("Error assigning a room.");
}
// A missing room gives -1 without a report. The object index is passed on unchecked, and the
// result is the value AddInstanceDef returns for the new entry.
BUILTIN(room_instance_add) {
  (void)argc;
  CRoom* r = FindRoom(args, 0);
  if (!r) return Real(result, -1);
  float x = ArgFloat(args, 1), y = ArgFloat(args, 2);
  int32_t object = ArgInt32(args, 3);
  Real(result, r->AddInstanceDef(x, y, object));
}
BUILTIN(room_instance_clear) { (void)argc, (void)args, (void)result; }

// Shared by both tile forms, the extended one with its scales and alpha; the blend word carries the
// alpha in its top byte over white. A missing background is reported before a missing room.
void AddTile(RValue* result, RValue* args, bool ext) {
  int32_t room = ArgInt32(args, 0), background = ArgInt32(args, 1);
  if (!Background_Exists(background)) {
    Report("Background does not exist.");
    Real(result, -1);
    return;
  }
  CRoom* r = Room_Data(room);
  // Unlike a missing background, a missing room only sets the result to -1 and reports nothing.
  if (!r) {
    Real(result, -1);
    return;
  }
  int32_t n[7];  // left, top, width, height, x, y, depth
  // Arguments 2 to 8 land in n[0] to n[6], so the extra values of the extended form begin at
  // argument 9.
  for (int32_t i = 0; i < 7; i++) n[i] = ArgInt32(args, 2 + i);
  float xscale = 1, yscale = 1;
  // The defaults for the plain form: full size and opaque white.
  uint32_t blend = 0xFFFFFFFFu;
  if (ext) {
    xscale = ArgFloat(args, 9);
    yscale = ArgFloat(args, 10);
    float alpha = ArgFloat(args, 11);
    // The clamp keeps the product below within 0 to 255, so the cast and the shift stay inside the
    // top byte. An alpha of 0.5 gives 127.5, cut to 127 (0x7F), and a blend of 0x7FFFFFFF; an
    // alpha of 3 is treated as 1 and gives 0xFFFFFFFF.
    alpha = alpha < 0 ? 0 : alpha > 1 ? 1 : alpha;
    blend = (uint32_t(alpha * 255.0f) << 24) | 0xFFFFFFu;
  }
  Real(result, r->AddTile(background, n[0], n[1], n[2], n[3], n[4], n[5], n[6], xscale, yscale, blend));
}
BUILTIN(room_tile_add) {
  (void)argc;
  AddTile(result, args, false);
}
BUILTIN(room_tile_add_ext) {
  (void)argc;
  AddTile(result, args, true);
}
BUILTIN(room_tile_clear) {
  (void)argc, (void)result;
  if (CRoom* r = FindRoom(args, 0)) r->ClearTileDefs();
}

}  // namespace

// In layer mode the two depth functions are left out, so those names are not added at all; the
// rest of the family is the same in both modes.
void Resource_RegisterObjectFunctions(bool layerMode) {
  Function_Add("object_exists", object_exists, 1, false);
  Function_Add("object_get_name", object_get_name, 1, false);
  Function_Add("object_name", object_get_name, 1, false);
  Function_Add("object_get_sprite", object_get_sprite, 1, false);
  Function_Add("object_get_mask", object_get_mask, 1, false);
  Function_Add("object_get_parent", object_get_parent, 1, false);
  if (!layerMode) Function_Add("object_get_depth", object_get_depth, 1, false);
  Function_Add("object_get_solid", object_get_solid, 1, false);
  Function_Add("object_get_visible", object_get_visible, 1, false);
  Function_Add("object_get_persistent", object_get_persistent, 1, false);
  Function_Add("object_get_physics", object_get_physics, 1, false);
  Function_Add("object_is_ancestor", object_is_ancestor, 2, false);
  Function_Add("object_set_sprite", object_set_sprite, 2, true);
  Function_Add("object_set_mask", object_set_mask, 2, true);
  if (!layerMode) Function_Add("object_set_depth", object_set_depth, 2, true);
  Function_Add("object_set_solid", object_set_solid, 2, true);
  Function_Add("object_set_visible", object_set_visible, 2, true);
  Function_Add("object_set_persistent", object_set_persistent, 2, true);
  Function_Add("object_set_collisions", object_set_collisions, 2, true);
  Function_Add("object_set_parent", object_set_parent, 2, true);
  Function_Add("object_add", object_add, 0, true);
  Function_Add("object_delete", object_delete, 1, true);
  Function_Add("object_event_clear", object_event_clear, 3, true);
  Function_Add("object_event_add", object_event_add, 4, true);
}

// The mode decides which view functions a game gets: room_set_view without layers, or the viewport
// and camera functions with them.
void Resource_RegisterRoomFunctions(bool layerMode) {
  Function_Add("room_exists", room_exists, 1, false);
  Function_Add("room_get_name", room_get_name, 1, false);
  Function_Add("room_name", room_get_name, 1, false);
  Function_Add("room_set_width", room_set_width, 2, true);
  Function_Add("room_set_height", room_set_height, 2, true);
  Function_Add("room_set_caption", room_set_caption, 2, true);
  Function_Add("room_set_persistent", room_set_persistent, 2, true);
  Function_Add("room_set_code", room_set_code, 2, true);
  Function_Add("room_set_background_color", room_set_background_color, 3, true);
  Function_Add("room_set_background_colour", room_set_background_color, 3, true);
  Function_Add("room_set_background", room_set_background, 12, true);
  if (!layerMode) {
    Function_Add("room_set_view", room_set_view, 16, true);
  } else {
    Function_Add("room_set_viewport", room_set_viewport, 7, true);
    Function_Add("room_get_viewport", room_get_viewport, 2, true);
  }
  Function_Add("room_set_view_enabled", room_set_view_enabled, 2, true);
  // Kept apart from the test above so that room_set_view_enabled, which both modes share, is
  // registered between the two groups.
  if (layerMode) {
    Function_Add("room_get_camera", room_get_camera, 2, true);
    Function_Add("room_set_camera", room_set_camera, 3, true);
  }
  Function_Add("room_add", room_add, 0, true);
  Function_Add("room_duplicate", room_duplicate, 1, true);
  Function_Add("room_assign", room_assign, 2, true);
  Function_Add("room_instance_add", room_instance_add, 4, true);
  Function_Add("room_instance_clear", room_instance_clear, 1, true);
  Function_Add("room_tile_add", room_tile_add, 9, true);
  // Three more arguments than the plain form, for the two scales and the alpha that AddTile reads
  // from 9 to 11.
  Function_Add("room_tile_add_ext", room_tile_add_ext, 12, true);
  Function_Add("room_tile_clear", room_tile_clear, 1, true);
}
