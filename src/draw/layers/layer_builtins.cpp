// The layer, layer-element and tile-map built-ins. Each presets its result, tests its argument
// count first (a wrong count is a non-fatal error report with the built-in's message), works on the
// target room (the room set with layer_set_target_room when it exists, else the current room) and
// takes a layer as a name (a string, case-insensitive) or an id.
#include "draw/layers/layer_builtins.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/arg_readers.h"
#include "core/console.h"
#include "core/function_table.h"
#include "core/ref_array.h"
#include "core/value.h"
#include "gamedata/game_header.h"
#include "gfx/transform.h"
#include "world/error_report.h"
#include "world/instance.h"
#include "world/object.h"
#include "world/room.h"
#include "world/run_room.h"
#include "assets/background.h"
#include "draw/layers/layer_model.h"
#include "draw/layers/tilemap.h"

// The one signature all built-ins share, which lets them sit in a single table. The generating
// macros further down use the parameter names result, argc and args, so renaming one here means
// changing those too.
#define BUILTIN(name) \
  static void name(RValue* result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
// Silences unused-parameter warnings for the three parameters that many bodies ignore. It does not
// cover result and argc: a body that ignores one of those casts it itself.
#define UNUSED_CALL (void)self, (void)other, (void)args

namespace {

// The room is worked out anew at each call, so a target set by one built-in holds for the next.
// The result can be null; code here that reads the room's own fields tests for that first.
CRoom* Room() { return Layer_GetTargetRoom(); }

// A wrong count reports the message (non-fatal) and the built-in returns its preset result.
bool Count(int32_t argc, int32_t want, const char* message) {
  // The match is exact, so built-ins with an optional argument test argc themselves. The test has
  // to come before any argument is read, or a short call would read past the values it was given.
  if (argc == want) return true;
  Error_Show(message, false);
  return false;
}

CLayer* LayerArg(CRoom* room, const RValue* args, int32_t i) {
  // The kind of the value decides, not its content: the text "5" looks for a layer named 5, while
  // the number 5 looks for the layer with id 5. Either way a layer that is not found comes back as
  // null.
  if (ValueKind(&args[i]) == VALUE_STRING) return Layer_FindByName(room, ValueGetString(&args[i]));
  return Layer_FindById(room, ArgInt32(args, i));
}

// Ids, depths, flags and masks are returned to scripts as reals. A double holds every 32-bit
// integer exactly, so none of them loses digits on the way.
void Real(RValue* r, double d) { ValueMakeReal(r, d); }

// Turns the result into an array of reals. Most callers have already stored a preset in it, so the
// old value is released before the kind and the array pointer are overwritten.
void RealArray(RValue* r, const std::vector<double>& values) {
  ValueRelease(r);
  r->kind = VALUE_ARRAY;
  r->flags = 0;
  r->arr = RefArrayNew(r);
  // Filled from the last index down, so the first write is at the highest index the array will
  // have. Three values are written at 2, 1, 0; with no values the signed counter starts at -1 and
  // the array stays empty.
  for (int32_t i = int32_t(values.size()) - 1; i >= 0; i--) {
    RValue v;
    ValueMakeReal(&v, values[size_t(i)]);
    ArraySetValue(r, &v, i);
  }
}

// Finds an element by id in the target room and casts it to T. The cast is unchecked, so kind has
// to be the constant that belongs to T. An id of another kind gives null, exactly like an unknown
// id, which lets callers handle both with one test.
template <typename T>
T* ElementArg(const RValue* args, int32_t i, int32_t kind, CLayer** layer = nullptr) {
  CLayerElement* e = Layer_FindElement(Room(), ArgInt32(args, i), layer);
  return e && e->kind == kind ? static_cast<T*>(e) : nullptr;
}

// A background's settings live in a separate block that the element points to. Null stands for a
// missing element, an element of another kind or one without a block.
LayerBackground* BackgroundArg(const RValue* args) {
  auto* e = ElementArg<CBackgroundLayerElement>(args, 0, LAYER_ELEMENT_BACKGROUND);
  return e ? e->block : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Layers

BUILTIN(layer_get_id) {
  UNUSED_CALL;
  Real(result, -1);
  if (!Count(argc, 1, "layer_get_id() - wrong number of arguments")) return;
  // The argument is read as text, so unlike the built-ins that use LayerArg this one does not
  // accept an id.
  CArgString name = ArgString(args, 0);
  if (CLayer* l = Layer_FindByName(Room(), name.c_str())) Real(result, l->id);
}

// Gives an array in each case, even for one match or none, because several layers can share a
// depth.
BUILTIN(layer_get_id_at_depth) {
  UNUSED_CALL;
  std::vector<double> ids;
  CRoom* room = Room();
  if (argc == 1 && room && room->layerData) {
    int32_t depth = ArgInt32(args, 0);
    // Managed layers are left out here and in layer_get_all, so a script does not receive their
    // ids from either list.
    for (CLayer* l = room->layerData->layers.first; l; l = l->next)
      if (l->depth == depth && !l->managed) ids.push_back(l->id);
  } else if (argc != 1) {
    Error_Show("layer_get_id_at_depth() - takes a single argument", false);
  }
  // With no match, no room or a wrong count the array holds the single value -1. Index 0 therefore
  // exists whatever happened.
  if (ids.empty()) ids.push_back(-1);
  RealArray(result, ids);
}

BUILTIN(layer_get_depth) {
  UNUSED_CALL;
  // A layer that really is at depth -1 gives the same result as a missing one; only the console
  // line tells them apart.
  Real(result, -1);
  if (!Count(argc, 1, "layer_get_depth() - wrong number of arguments")) return;
  if (CLayer* l = LayerArg(Room(), args, 0))
    Real(result, l->depth);
  else
    ReleaseConsole->Output("layer_get_depth() - layer not found in current room\n");
}

BUILTIN(layer_create) {
  UNUSED_CALL;
  Real(result, -1);
  // Returning the value of a void call is legal in a void function. It reports and leaves in one
  // statement, and the preset -1 stays as the result. The same form is used throughout this file.
  if (argc < 1) return Error_Show("layer_create() - must have at least 1 argument", false);
  const int32_t depth = ArgInt32(args, 0);
  // Declared outside the if so that the text behind c_str() is still alive while Layer_Create
  // runs.
  CArgString name;
  if (argc > 1) name = ArgString(args, 1);
  // Null, not an empty text, tells Layer_Create that the script gave no name.
  CLayer* l = Layer_Create(Room(), depth, argc > 1 ? name.c_str() : nullptr);
  if (!l) return Error_Show("layer_create() - can't create layer", false);
  Real(result, l->id);
}

BUILTIN(layer_destroy) {
  UNUSED_CALL;
  Real(result, -1);
  if (!Count(argc, 1, "layer_destroy() - wrong number of arguments")) return;
  CRoom* room = Room();
  // The argument may be a name, so the layer is resolved first and then destroyed by its id. The
  // result stays -1 on success as well.
  if (CLayer* l = LayerArg(room, args, 0))
    Layer_Destroy(room, l->id);
  else
    ReleaseConsole->Output("layer_destroy() - layer not found in current room\n");
}

BUILTIN(layer_destroy_instances) {
  UNUSED_CALL;
  Real(result, -1);
  if (!Count(argc, 1, "layer_destroy_instances() - takes one argument")) return;
  CRoom* room = Room();
  CLayer* l = LayerArg(room, args, 0);
  if (!l) return ReleaseConsole->Output("layer_destroy_instances() - can't find specified layer\n");
  // Destroy events run during the walk and may move, remove or add elements, or destroy the layer:
  // each element listed at the start is looked up again, and taken only while still on this layer.
  const int32_t layerId = l->id;
  // Ids are collected, not pointers, because an element listed here may be gone by the time its
  // turn comes. Elements of other kinds are not listed and stay on the layer.
  std::vector<int32_t> ids;
  for (CLayerElement* e = l->elements.first; e; e = e->next)
    if (e->kind == LAYER_ELEMENT_INSTANCE) ids.push_back(e->id);
  for (int32_t id : ids) {
    CLayer* layer = Layer_FindById(room, layerId);
    // Once the layer itself is gone, none of the remaining ids can be on it, so the walk ends.
    if (!layer) break;
    CLayer* on = nullptr;
    CLayerElement* e = Layer_FindElement(room, id, &on);
    // Example: with 5, 6 and 7 listed, the event of 5 may move 6 to another layer. The lookup of 6
    // then reports that other layer, the comparison fails and 6 is left alone, while 7 is still
    // removed.
    if (e && on == layer && e->kind == LAYER_ELEMENT_INSTANCE) Layer_RemoveElement(room, layer, e, true);
  }
}

// Moves an instance to a layer of the target room. The current room holds real instances and
// another room only a template, so the two cases take different paths. The result is -1 on success
// too.
BUILTIN(layer_add_instance) {
  UNUSED_CALL;
  Real(result, -1);
  if (!Count(argc, 2, "layer_add_instance() - wrong number of arguments")) return;
  CRoom* room = Room();
  CLayer* l = LayerArg(room, args, 0);
  if (!l) return Error_Show("layer_add_instance() - could not find specified layer in current room", false);
  int32_t id = ArgInt32(args, 1);
  if (room == CurrentRoom) {
    CInstance* inst = InstanceById(id);
    if (!inst) return Error_Show("layer_add_instance() - could not find specified instance", false);
    // Taken off its old layer first, so that the instance is not listed on two layers at once.
    Layer_RemoveInstance(room, inst);
    Layer_AddInstanceToLayer(room, l, inst);
    return;
  }
  // Another room's template: the instance is attached when that room starts.
  if (Layer_GetInstanceLayerId(room, id) != -1) Layer_RemoveInstanceIdFromLayer(room, id);
  // Only the id is stored and no instance is looked up. Code that walks instance elements
  // therefore has to test the instance pointer before using it.
  auto* e = static_cast<CInstanceLayerElement*>(Layer_NewElement(LAYER_ELEMENT_INSTANCE));
  e->instanceId = id;
  // The element is linked directly and not through AddToLayer, so its own id is drawn from the
  // shared counter here. This id names the element and differs in meaning from instanceId.
  e->id = g_LayerSystem.nextElementId++;
  Layer_LinkElement(room, l, e, false);
}

BUILTIN(layer_has_instance) {
  UNUSED_CALL;
  Real(result, -1);
  if (!Count(argc, 2, "layer_has_instance() - wrong number of arguments")) return;
  CLayer* l = LayerArg(Room(), args, 0);
  if (!l)
    return ReleaseConsole->Output("layer_has_instance() - could not find specified layer in current room\n");
  int32_t which = ArgInt32(args, 1);
  // One argument serves two questions: numbers from 100000 up are instance ids, smaller ones are
  // object indices. A miss leaves -1, not 0.
  if (which >= 100000) {
    CInstance* inst = InstanceById(which);
    if (!inst) return ReleaseConsole->Output("layer_has_instance() - could not find specified instance\n");
    // An instance records its own layer, so this case needs no walk through the elements.
    if (inst->onLayer && inst->layerId == l->id) Real(result, 1);
    return;
  }
  for (CLayerElement* e = l->elements.first; e; e = e->next) {
    if (e->kind != LAYER_ELEMENT_INSTANCE) continue;
    CInstance* inst = static_cast<CInstanceLayerElement*>(e)->instance;
    // Children count as well: if object 7 descends from object 3, asking for 3 finds an instance
    // of 7. The first match ends the walk.
    if (inst && (inst->object_index == which || (inst->object && inst->object->IsDescendantOf(which))))
      return Real(result, 1);
  }
}

BUILTIN(layer_set_visible) {
  UNUSED_CALL;
  Real(result, -1);
  if (!Count(argc, 2, "layer_set_visible() - wrong number of arguments")) return;
  if (CLayer* l = LayerArg(Room(), args, 0))
    l->visible = ArgBool(args, 1);
  else
    ReleaseConsole->Output("layer_set_visible() - could not find specified layer in current room\n");
}

BUILTIN(layer_get_visible) {
  UNUSED_CALL;
  // The preset is 0, so a missing layer reads as hidden; the console line is the only difference.
  Real(result, 0);
  if (!Count(argc, 1, "layer_get_visible() - wrong number of arguments")) return;
  if (CLayer* l = LayerArg(Room(), args, 0))
    Real(result, l->visible ? 1 : 0);
  else
    ReleaseConsole->Output("layer_get_visible() - could not find specified layer in current room\n");
}

BUILTIN(layer_exists) {
  UNUSED_CALL;
  // Reports no missing layer, since that is a normal answer here: 0 for none, 1 when the name or
  // id is found.
  Real(result, 0);
  if (!Count(argc, 1, "layer_exists() - wrong number of arguments")) return;
  if (LayerArg(Room(), args, 0)) Real(result, 1);
}

// Setters and getters of one layer field: the setter writes nothing for a missing layer; the
// getter answers its preset.
#define LAYER_SET(name, field, reader)                                     \
  BUILTIN(name) {                                                          \
    UNUSED_CALL;                                                           \
    Real(result, -1);                                                      \
    if (!Count(argc, 2, #name "() - wrong number of arguments")) return;   \
    if (CLayer* l = LayerArg(Room(), args, 0)) l->field = reader(args, 1); \
  }
// The preset is what a script gets for a wrong count or a missing layer. Values set through
// ArgFloat come back with float precision: 0.1 is read back as about 0.100000001.
#define LAYER_GET(name, field, preset)                                   \
  BUILTIN(name) {                                                        \
    UNUSED_CALL;                                                         \
    Real(result, preset);                                                \
    if (!Count(argc, 1, #name "() - wrong number of arguments")) return; \
    if (CLayer* l = LayerArg(Room(), args, 0)) Real(result, l->field);   \
  }
// Instances of the two macros. Positions and speeds read as 0 for a missing layer, scripts and the
// shader as -1. A setter's result is -1 whether or not it wrote anything, so it cannot be used as
// a success test.
LAYER_SET(layer_x, x, ArgFloat)
LAYER_SET(layer_y, y, ArgFloat)
LAYER_SET(layer_hspeed, hspeed, ArgFloat)
LAYER_SET(layer_vspeed, vspeed, ArgFloat)
LAYER_SET(layer_script_begin, scriptBegin, ArgInt32)
LAYER_SET(layer_script_end, scriptEnd, ArgInt32)
LAYER_SET(layer_shader, shader, ArgInt32)
LAYER_GET(layer_get_x, x, 0)
LAYER_GET(layer_get_y, y, 0)
LAYER_GET(layer_get_hspeed, hspeed, 0)
LAYER_GET(layer_get_vspeed, vspeed, 0)
LAYER_GET(layer_get_script_begin, scriptBegin, -1)
LAYER_GET(layer_get_script_end, scriptEnd, -1)
LAYER_GET(layer_get_shader, shader, -1)

BUILTIN(layer_set_target_room) {
  UNUSED_CALL;
  (void)result;
  // The number is stored without checking that such a room exists; that is settled each time
  // Room() is called. The setting stays in force for all later layer built-ins until it is changed
  // or reset.
  if (argc > 0) g_LayerSystem.targetRoom = ArgInt32(args, 0);
}

BUILTIN(layer_get_target_room) {
  UNUSED_CALL;
  (void)argc;
  // Gives the stored number, not the room it resolves to: after a reset this is -1 and not the
  // current room's index.
  Real(result, g_LayerSystem.targetRoom);
}

BUILTIN(layer_reset_target_room) {
  UNUSED_CALL;
  (void)argc, (void)result;
  // With -1 no target is set, and the layer built-ins work on the current room again.
  g_LayerSystem.targetRoom = -1;
}

BUILTIN(layer_get_all) {
  UNUSED_CALL;
  Real(result, -1);
  if (!Count(argc, 0, "layer_get_all() - doesn't take any arguments")) return;
  CRoom* room = Room();
  // Without a room the result is the number -1, not an array. A room that has no layer data gives
  // an empty array instead.
  if (!room) return;
  std::vector<double> ids;
  if (room->layerData)
    for (CLayer* l = room->layerData->layers.first; l; l = l->next)
      if (!l->managed) ids.push_back(l->id);
  RealArray(result, ids);
}

BUILTIN(layer_get_all_elements) {
  UNUSED_CALL;
  Real(result, -1);
  if (!Count(argc, 1, "layer_get_all_elements() - takes one argument")) return;
  CLayer* l = LayerArg(Room(), args, 0);
  if (!l) return ReleaseConsole->Output("layer_get_all_elements() - can't find specified layer\n");
  std::vector<double> ids;
  // Elements of all kinds are listed, in the layer's own order; layer_get_element_type tells them
  // apart.
  for (CLayerElement* e = l->elements.first; e; e = e->next) ids.push_back(e->id);
  RealArray(result, ids);
}

BUILTIN(layer_get_name) {
  UNUSED_CALL;
  Real(result, -1);
  if (!Count(argc, 1, "layer_get_name() - takes a layer name or ID")) return;
  CLayer* l = LayerArg(Room(), args, 0);
  if (!l) return ReleaseConsole->Output("layer_get_name() - can't find specified layer\n");
  // On success the result changes from the numeric preset to a text, so a script can tell a
  // failure by the type.
  ValueMakeString(result, l->name.c_str());
}

// Moves a layer to another depth and takes its instances along. Instances carry a depth of their
// own, so changing the layer alone would leave them at the old one.
BUILTIN(layer_depth) {
  UNUSED_CALL;
  Real(result, -1);
  if (!Count(argc, 2, "layer_depth() - wrong number of parameters")) return;
  CRoom* room = Room();
  CLayer* l = LayerArg(room, args, 0);
  if (!l) return ReleaseConsole->Output("layer_depth() - can't find specified layer\n");
  int32_t depth = ArgInt32(args, 1);
  // An unchanged depth ends here, which saves relinking the layer and queuing a depth change for
  // each of its instances.
  if (l->depth == depth) return;
  Layer_SetDepth(room, l, depth, false);
  for (CLayerElement* e = l->elements.first; e; e = e->next) {
    if (e->kind != LAYER_ELEMENT_INSTANCE) continue;
    // The pointer is null for an element whose instance is not attached. The new depth is written
    // before the instance is queued with Instance_DepthChangeAdd, so the queue refers to an
    // instance that already holds it.
    if (CInstance* inst = static_cast<CInstanceLayerElement*>(e)->instance) {
      inst->depth = float(depth);
      Instance_DepthChangeAdd(inst);
    }
  }
}

BUILTIN(layer_force_draw_depth) {
  UNUSED_CALL;
  (void)result;
  if (argc != 2) return Error_Show("layer_force_draw_depth() - takes two parameters", false);
  // The switch and the depth are stored separately: a call with false as its first argument still
  // replaces the remembered depth, which layer_get_forced_depth then returns.
  g_LayerSystem.forceDepth = ArgBool(args, 0);
  g_LayerSystem.forcedDepth = ArgInt32(args, 1);
}

BUILTIN(layer_is_draw_depth_forced) {
  UNUSED_CALL;
  (void)argc;
  Real(result, g_LayerSystem.forceDepth ? 1 : 0);
}

BUILTIN(layer_get_forced_depth) {
  UNUSED_CALL;
  (void)argc;
  Real(result, g_LayerSystem.forcedDepth);
}

// Walks from the last element back to the first and ends at the first instance that is already
// active. Elements of other kinds, and those without an attached instance, are passed over and do
// not end the walk.
BUILTIN(instance_activate_layer) {
  UNUSED_CALL;
  Real(result, 0);
  if (!Count(argc, 1, "instance_activate_layer() - wrong number of arguments")) return;
  CLayer* l = LayerArg(Room(), args, 0);
  if (!l) return;
  for (CLayerElement* e = l->elements.last; e;) {
    // The neighbour is read before the instance is changed, so the next step does not depend on
    // this element afterwards.
    CLayerElement* prev = e->prev;
    if (e->kind == LAYER_ELEMENT_INSTANCE) {
      if (CInstance* inst = static_cast<CInstanceLayerElement*>(e)->instance) {
        if (!inst->deactivated) break;
        // The flag is changed first and the instance is then queued with
        // Instance_ActivationChangeAdd; instance_deactivate_layer keeps the same order.
        inst->SetDeactivated(false);
        Instance_ActivationChangeAdd(inst);
      }
    }
    e = prev;
  }
}

// The mirror image of instance_activate_layer: it goes from the first element forward and ends at
// the first instance that is already deactivated.
BUILTIN(instance_deactivate_layer) {
  UNUSED_CALL;
  Real(result, 0);
  if (!Count(argc, 1, "instance_deactivate_layer() - wrong number of arguments")) return;
  CLayer* l = LayerArg(Room(), args, 0);
  if (!l) return;
  for (CLayerElement* e = l->elements.first; e;) {
    CLayerElement* next = e->next;
    if (e->kind == LAYER_ELEMENT_INSTANCE) {
      if (CInstance* inst = static_cast<CInstanceLayerElement*>(e)->instance) {
        if (inst->deactivated) break;
        inst->SetDeactivated(true);
        Instance_ActivationChangeAdd(inst);
      }
    }
    e = next;
  }
}

// ---------------------------------------------------------------------------------------------
// Elements

// Adds a new element to the layer, ready at once in the current room.
int32_t AddToLayer(CRoom* room, CLayer* l, CLayerElement* e) {
  // Returns the new element's id, which becomes the script's result. Callers fill in the element's
  // fields before this call and do not touch the element after it.
  return Layer_AddElement(room, l, e, room == CurrentRoom);
}

BUILTIN(layer_background_create) {
  UNUSED_CALL;
  Real(result, -1);
  if (!Count(argc, 2, "layer_background_create() - wrong number of arguments")) return;
  CRoom* room = Room();
  CLayer* l = LayerArg(room, args, 0);
  if (!l)
    return ReleaseConsole->Output(
        "layer_background_create() - could not find specified layer in current room");
  auto* e = static_cast<CBackgroundLayerElement*>(Layer_NewElement(LAYER_ELEMENT_BACKGROUND));
  // The element does not hold its settings directly, so the block has to exist before the sprite
  // can be stored. Settings not given here keep the values a new block starts with.
  e->block = new LayerBackground();
  e->block->sprite = ArgInt32(args, 1);
  // The element takes the layer's name because layer_background_get_id searches by exactly that
  // name; without this line it would not find a background made here.
  e->name = l->name;
  Real(result, AddToLayer(room, l, e));
}

BUILTIN(layer_sprite_create) {
  UNUSED_CALL;
  Real(result, -1);
  if (!Count(argc, 4, "layer_sprite_create() - wrong number of arguments")) return;
  CRoom* room = Room();
  CLayer* l = LayerArg(room, args, 0);
  if (!l)
    return ReleaseConsole->Output("layer_sprite_create() - could not find specified layer in current room\n");
  // Position and sprite come from the script; scale, angle, blend and the rest stay as
  // Layer_NewElement set them and are changed with the layer_sprite setters.
  auto* e = static_cast<CSpriteLayerElement*>(Layer_NewElement(LAYER_ELEMENT_SPRITE));
  e->x = ArgFloat(args, 1);
  e->y = ArgFloat(args, 2);
  e->sprite = ArgInt32(args, 3);
  Real(result, AddToLayer(room, l, e));
}

BUILTIN(layer_tile_create) {
  UNUSED_CALL;
  Real(result, -1);
  if (!Count(argc, 8, "layer_tile_create() - wrong number of arguments")) return;
  CRoom* room = Room();
  CLayer* l = LayerArg(room, args, 0);
  if (!l)
    return ReleaseConsole->Output("layer_tile_create() - could not find specified layer in current room\n");
  // Arguments 1 and 2 place the tile in the room; 4 to 7 give the left, top, width and height of
  // the part taken from the sprite in argument 3. Scale, blend and alpha are not arguments here
  // and have setters of their own.
  auto* e = static_cast<CTileLayerElement*>(Layer_NewElement(LAYER_ELEMENT_TILE));
  e->x = ArgFloat(args, 1);
  e->y = ArgFloat(args, 2);
  e->sprite = ArgInt32(args, 3);
  e->left = ArgInt32(args, 4);
  e->top = ArgInt32(args, 5);
  e->width = ArgInt32(args, 6);
  e->height = ArgInt32(args, 7);
  e->visible = true;
  Real(result, AddToLayer(room, l, e));
}

// Element destroyers remove an element of any kind and a managed layer left empty.
void DestroyElement(int32_t argc, const RValue* args, const char* message) {
  if (!Count(argc, 1, message)) return;
  Layer_DestroyElement(Room(), ArgInt32(args, 0), true, false);
}
// The four destroyers differ only in their message. They pass the id on without testing its kind,
// and the result is -1 whether or not an element was found.
BUILTIN(layer_background_destroy) {
  UNUSED_CALL;
  Real(result, -1);
  DestroyElement(argc, args, "layer_background_destroy() - wrong number of arguments");
}
BUILTIN(layer_sprite_destroy) {
  UNUSED_CALL;
  Real(result, -1);
  DestroyElement(argc, args, "layer_sprite_destroy() - wrong number of arguments");
}
BUILTIN(layer_tile_destroy) {
  UNUSED_CALL;
  Real(result, -1);
  DestroyElement(argc, args, "layer_tile_destroy() - wrong number of arguments");
}
BUILTIN(layer_tilemap_destroy) {
  UNUSED_CALL;
  Real(result, -1);
  DestroyElement(argc, args, "layer_tilemap_destroy() - wrong number of arguments");
}

// The setters write into the background's block. For a missing element or one of another kind
// nothing is written, no message is given, and the value argument is not read.
#define BG_SET(name, field, reader)                                           \
  BUILTIN(name) {                                                             \
    UNUSED_CALL;                                                              \
    Real(result, -1);                                                         \
    if (!Count(argc, 2, #name "() - wrong number of arguments")) return;      \
    if (LayerBackground* b = BackgroundArg(args)) b->field = reader(args, 1); \
  }
// The expression is pasted into the body and has to use the name b, which the macro declares. It
// is evaluated only when a background was found.
#define BG_GET(name, expr, missing)                                      \
  BUILTIN(name) {                                                        \
    UNUSED_CALL;                                                         \
    Real(result, missing);                                               \
    if (!Count(argc, 1, #name "() - wrong number of arguments")) return; \
    if (LayerBackground* b = BackgroundArg(args)) Real(result, expr);    \
  }
// The values for a missing background differ by field: visible and both scales read 1, the sprite
// and image index -1, and blend, alpha, speed and the tiling and stretch flags 0.
BG_SET(layer_background_visible, visible, ArgBool)
BG_SET(layer_background_htiled, htiled, ArgBool)
BG_SET(layer_background_vtiled, vtiled, ArgBool)
BG_SET(layer_background_stretch, stretch, ArgBool)
BG_SET(layer_background_xscale, xscale, ArgFloat)
BG_SET(layer_background_yscale, yscale, ArgFloat)
BG_SET(layer_background_blend, blend, ArgInt32)
BG_SET(layer_background_alpha, alpha, ArgFloat)
BG_SET(layer_background_index, imageIndex, ArgFloat)
BG_SET(layer_background_speed, imageSpeed, ArgFloat)
BG_SET(layer_background_sprite, sprite, ArgInt32)
BG_GET(layer_background_get_visible, b->visible ? 1 : 0, 1)
BG_GET(layer_background_get_sprite, b->sprite, -1)
BG_GET(layer_background_get_htiled, b->htiled ? 1 : 0, 0)
BG_GET(layer_background_get_vtiled, b->vtiled ? 1 : 0, 0)
BG_GET(layer_background_get_stretch, b->stretch ? 1 : 0, 0)
BG_GET(layer_background_get_xscale, b->xscale, 1)
BG_GET(layer_background_get_yscale, b->yscale, 1)
BG_GET(layer_background_get_blend, b->blend, 0)
BG_GET(layer_background_get_alpha, b->alpha, 0)
BG_GET(layer_background_get_index, b->imageIndex, -1)
BG_GET(layer_background_get_speed, b->imageSpeed, 0)

// The first element of the layer named like the layer (or like the given name) when it is of the kind.
void ElementIdByName(RValue* result, CLayer* l, const char* name, int32_t kind) {
  // Only the first element with the name is looked at. If a tile with that name comes before a
  // background, asking for the background gives -1, although one is present.
  CLayerElement* e = Layer_FindElementByName(l, name);
  Real(result, e && e->kind == kind ? e->id : -1);
}

BUILTIN(layer_background_get_id) {
  UNUSED_CALL;
  Real(result, -1);
  if (!Count(argc, 1, "layer_background_get_id() - wrong number of arguments")) return;
  if (CLayer* l = LayerArg(Room(), args, 0))
    ElementIdByName(result, l, l->name.c_str(), LAYER_ELEMENT_BACKGROUND);
}

// 1 when the layer's first element with the id is of the kind, else 0.
void ElementExists(RValue* result, int32_t argc, const RValue* args, int32_t kind, const char* message) {
  // The preset is 0 here, not -1, so a wrong count, a missing element and an element of another
  // kind all read as "does not exist".
  Real(result, 0);
  if (!Count(argc, 2, message)) return;
  CLayer* l = LayerArg(Room(), args, 0);
  CLayerElement* e = Layer_FindElementInLayer(l, ArgInt32(args, 1));
  if (e && e->kind == kind) Real(result, 1);
}

BUILTIN(layer_background_exists) {
  UNUSED_CALL;
  ElementExists(result, argc, args, LAYER_ELEMENT_BACKGROUND,
                "layer_background_exists() - wrong number of arguments");
}

// The same pattern as the background setters, but the fields are in the element itself and not in
// a separate block.
#define SP_SET(name, field, reader)                                               \
  BUILTIN(name) {                                                                 \
    UNUSED_CALL;                                                                  \
    Real(result, -1);                                                             \
    if (!Count(argc, 2, #name "() - wrong number of arguments")) return;          \
    if (auto* s = ElementArg<CSpriteLayerElement>(args, 0, LAYER_ELEMENT_SPRITE)) \
      s->field = reader(args, 1);                                                 \
  }
// The expression has to use the name s. The macro also turns the function's name into the start of
// the message, as in "layer_sprite_get_x() - wrong number of arguments".
#define SP_GET(name, expr, missing)                                                                   \
  BUILTIN(name) {                                                                                     \
    UNUSED_CALL;                                                                                      \
    Real(result, missing);                                                                            \
    if (!Count(argc, 1, #name "() - wrong number of arguments")) return;                              \
    if (auto* s = ElementArg<CSpriteLayerElement>(args, 0, LAYER_ELEMENT_SPRITE)) Real(result, expr); \
  }
// Each setter changes a single field. After layer_sprite_change the image index, speed, scale and
// angle of the old sprite therefore still apply to the new one. The blend is read back as
// unsigned, so a stored -1 returns as 4294967295.
SP_SET(layer_sprite_change, sprite, ArgInt32)
SP_SET(layer_sprite_index, imageIndex, ArgFloat)
SP_SET(layer_sprite_speed, imageSpeed, ArgFloat)
SP_SET(layer_sprite_xscale, xscale, ArgFloat)
SP_SET(layer_sprite_yscale, yscale, ArgFloat)
SP_SET(layer_sprite_angle, angle, ArgFloat)
SP_SET(layer_sprite_blend, blend, ArgInt32)
SP_SET(layer_sprite_alpha, alpha, ArgFloat)
SP_SET(layer_sprite_x, x, ArgFloat)
SP_SET(layer_sprite_y, y, ArgFloat)
SP_GET(layer_sprite_get_sprite, s->sprite, -1)
SP_GET(layer_sprite_get_index, s->imageIndex, -1)
SP_GET(layer_sprite_get_speed, s->imageSpeed, 0)
SP_GET(layer_sprite_get_xscale, s->xscale, 1)
SP_GET(layer_sprite_get_yscale, s->yscale, 1)
SP_GET(layer_sprite_get_angle, s->angle, 0)
SP_GET(layer_sprite_get_blend, uint32_t(s->blend), 0)
SP_GET(layer_sprite_get_alpha, s->alpha, 0)
SP_GET(layer_sprite_get_x, s->x, 0)
SP_GET(layer_sprite_get_y, s->y, 0)

BUILTIN(layer_sprite_get_id) {
  UNUSED_CALL;
  Real(result, -1);
  if (!Count(argc, 2, "layer_sprite_get_id() - wrong number of arguments")) return;
  CLayer* l = LayerArg(Room(), args, 0);
  // The name is read before the layer is tested, so this argument goes through its reader even
  // when the layer does not exist.
  CArgString name = ArgString(args, 1);
  if (l) ElementIdByName(result, l, name.c_str(), LAYER_ELEMENT_SPRITE);
}

BUILTIN(layer_sprite_exists) {
  UNUSED_CALL;
  ElementExists(result, argc, args, LAYER_ELEMENT_SPRITE,
                "layer_sprite_exists() - wrong number of arguments");
}

CTileLayerElement* TileArg(const RValue* args) {
  return ElementArg<CTileLayerElement>(args, 0, LAYER_ELEMENT_TILE);
}

// The blend of a tile: the float argument truncated to a 64-bit integer, its low 32 bits kept.
int32_t TileBlend(const RValue* args, int32_t i) {
  // A float holds whole numbers exactly only up to 2 to the 24th. White, 16777215, still comes
  // through unchanged, but 4294967295 rounds up to 4294967296, whose low 32 bits are 0.
  double d = ArgFloat(args, i);
  // Converting a NaN, an infinity or a number beyond the 64-bit range to an integer is undefined
  // in C++, so these give 0.
  if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) return 0;
  // Going through unsigned types makes dropping the high bits well defined. For -1 the 64-bit
  // pattern is all ones, so the low half is 0xFFFFFFFF and the result is -1 again.
  return int32_t(uint32_t(uint64_t(int64_t(d))));
}
// A tile is visible for any number but 0 (a float argument: a text is the reader's error).
bool TileVisible(const RValue* args, int32_t i) { return ArgFloat(args, i) != 0.0f; }

// The reader can be any function that takes the arguments and an index, which is how TileBlend and
// TileVisible fit in beside the common readers. The message puts the function's name in quotation
// marks, unlike the background and sprite versions.
#define TILE_SET(name, field, reader)                                           \
  BUILTIN(name) {                                                               \
    UNUSED_CALL;                                                                \
    Real(result, -1);                                                           \
    if (!Count(argc, 2, "\"" #name "\"() - wrong number of arguments")) return; \
    if (CTileLayerElement* t = TileArg(args)) t->field = reader(args, 1);       \
  }
// The expression has to use the name t; the last parameter is the result when no tile has the id.
#define TILE_GET(name, expr, missing)                                           \
  BUILTIN(name) {                                                               \
    UNUSED_CALL;                                                                \
    Real(result, missing);                                                      \
    if (!Count(argc, 1, "\"" #name "\"() - wrong number of arguments")) return; \
    if (CTileLayerElement* t = TileArg(args)) Real(result, expr);               \
  }
// A missing tile reads as sprite -1 and scale 1, with blend, alpha, position and visibility 0.
TILE_SET(layer_tile_change, sprite, ArgInt32)
TILE_SET(layer_tile_xscale, xscale, ArgFloat)
TILE_SET(layer_tile_yscale, yscale, ArgFloat)
TILE_SET(layer_tile_blend, blend, TileBlend)
TILE_SET(layer_tile_alpha, alpha, ArgFloat)
TILE_SET(layer_tile_x, x, ArgFloat)
TILE_SET(layer_tile_y, y, ArgFloat)
TILE_SET(layer_tile_visible, visible, TileVisible)
TILE_GET(layer_tile_get_sprite, t->sprite, -1)
TILE_GET(layer_tile_get_xscale, t->xscale, 1)
TILE_GET(layer_tile_get_yscale, t->yscale, 1)
TILE_GET(layer_tile_get_blend, uint32_t(t->blend), 0)
TILE_GET(layer_tile_get_alpha, t->alpha, 0)
TILE_GET(layer_tile_get_x, t->x, 0)
TILE_GET(layer_tile_get_y, t->y, 0)
TILE_GET(layer_tile_get_visible, t->visible ? 1 : 0, 0)

BUILTIN(layer_tile_region) {
  UNUSED_CALL;
  Real(result, -1);
  if (!Count(argc, 5, "layer_tile_region() - wrong number of arguments")) return;
  // All four numbers are stored as given; they are not compared with the sprite's size. A missing
  // tile is passed over without a message.
  if (CTileLayerElement* t = TileArg(args)) {
    t->left = ArgInt32(args, 1);
    t->top = ArgInt32(args, 2);
    t->width = ArgInt32(args, 3);
    t->height = ArgInt32(args, 4);
  }
}

// Returns left, top, width and height as an array, in the order layer_tile_region takes them. For
// a missing tile the result is the number -1, so a script has to test it before indexing.
BUILTIN(layer_tile_get_region) {
  UNUSED_CALL;
  Real(result, -1);
  if (!Count(argc, 1, "layer_tile_get_region() - wrong number of arguments")) return;
  if (CTileLayerElement* t = TileArg(args))
    RealArray(result, {double(t->left), double(t->top), double(t->width), double(t->height)});
}

BUILTIN(layer_tile_exists) {
  UNUSED_CALL;
  Real(result, 0);
  // The two forms ask different things. With one argument an element of any kind in the room
  // counts; with two, it has to be a tile on the given layer.
  if (argc == 1) {
    if (Layer_FindElement(Room(), ArgInt32(args, 0), nullptr)) Real(result, 1);
  } else if (argc == 2) {
    CLayer* l = LayerArg(Room(), args, 0);
    CLayerElement* e = Layer_FindElementInLayer(l, ArgInt32(args, 1));
    if (e && e->kind == LAYER_ELEMENT_TILE) Real(result, 1);
  } else {
    Error_Show("layer_tile_exists() - takes one or two parameters", false);
  }
}

BUILTIN(layer_instance_get_instance) {
  UNUSED_CALL;
  // The preset -4 is the value scripts know as noone.
  Real(result, -4);
  if (!Count(argc, 1, "layer_instance_get_instance() - wrong number of arguments")) return;
  // The stored id is returned without looking the instance up, so this also works for elements in
  // another room's template.
  if (auto* e = ElementArg<CInstanceLayerElement>(args, 0, LAYER_ELEMENT_INSTANCE))
    Real(result, e->instanceId);
}

// The element of argument 0 for the element built-ins that report a missing room or element.
CLayerElement* ReportedElement(const RValue* args, const char* name) {
  // Callers pass the bare function name and the messages add the parentheses. A null return has
  // already been reported, so the caller just leaves.
  CRoom* room = Room();
  if (!room) {
    ReleaseConsole->Output("%s() - room is invalid\n", name);
    return nullptr;
  }
  CLayerElement* e = Layer_FindElement(room, ArgInt32(args, 0), nullptr);
  if (!e) ReleaseConsole->Output("%s() - can't find specified element\n", name);
  return e;
}

BUILTIN(layer_get_element_layer) {
  UNUSED_CALL;
  Real(result, -1);
  if (!Count(argc, 1, "layer_get_element_layer() - takes a single parameter")) return;
  CLayerElement* e = ReportedElement(args, "layer_get_element_layer");
  if (!e) return;
  // An element found in the room may still have no layer set; this has a message of its own and
  // leaves -1.
  if (!e->layer)
    return ReleaseConsole->Output("layer_get_element_layer() - element is not on a valid layer\n");
  Real(result, e->layer->id);
}

BUILTIN(layer_get_element_type) {
  UNUSED_CALL;
  Real(result, -1);
  if (!Count(argc, 1, "layer_get_element_type() - takes a single parameter")) return;
  // The internal kind number goes straight to the script, so renumbering the LAYER_ELEMENT
  // constants would change what existing scripts see.
  if (CLayerElement* e = ReportedElement(args, "layer_get_element_type")) Real(result, e->kind);
}

BUILTIN(layer_element_move) {
  UNUSED_CALL;
  Real(result, -1);
  if (!Count(argc, 2, "layer_element_move() - takes two parameters")) return;
  CLayerElement* e = ReportedElement(args, "layer_element_move");
  if (!e) return;
  CRoom* room = Room();
  // The target is looked up by id only; a layer name, which LayerArg would accept, is read as a
  // number here. The result stays -1 after a successful move.
  CLayer* target = Layer_FindById(room, ArgInt32(args, 1));
  if (!target) return ReleaseConsole->Output("layer_element_move() - can't find target layer\n");
  Layer_MoveElement(room, e, target);
}

// ---------------------------------------------------------------------------------------------
// Tile maps

CTilemapLayerElement* MapArg(const RValue* args, CLayer** layer = nullptr) {
  return ElementArg<CTilemapLayerElement>(args, 0, LAYER_ELEMENT_TILEMAP, layer);
}
// A bit counts only when both the map's own mask and the global mask keep it. The mask is applied
// when a word is checked; the cells themselves keep their full words.
uint32_t EffectiveMask(const CTilemapLayerElement* m) { return m->mask & g_LayerSystem.tilemapGlobalMask; }

BUILTIN(layer_tilemap_get_id) {
  UNUSED_CALL;
  Real(result, -1);
  if (!Count(argc, 1, "layer_tilemap_get_id() - wrong number of arguments")) return;
  CLayer* l = LayerArg(Room(), args, 0);
  if (!l) return ReleaseConsole->Output("layer_tilemap_get_id() - specified tilemap not found\n");
  // Finds the map only when it is the first element that carries the layer's name, since the
  // lookup stops at the first match.
  ElementIdByName(result, l, l->name.c_str(), LAYER_ELEMENT_TILEMAP);
}

BUILTIN(layer_tilemap_exists) {
  UNUSED_CALL;
  Real(result, 0);
  if (!Count(argc, 2, "layer_tilemap_exists() - wrong number of arguments")) return;
  CLayer* l = LayerArg(Room(), args, 0);
  if (!l) return ReleaseConsole->Output("layer_tilemap_exists() - specified tilemap not found\n");
  CLayerElement* e = Layer_FindElementInLayer(l, ArgInt32(args, 1));
  // The id has to be on the given layer and belong to a tile map; the same map on another layer
  // gives 0.
  if (e && e->kind == LAYER_ELEMENT_TILEMAP) Real(result, 1);
}

// Tile maps made by scripts are capped, so a script cannot ask for more cells than memory holds.
constexpr int64_t kMaxTilemapCells = int64_t(1) << 26;

BUILTIN(layer_tilemap_create) {
  UNUSED_CALL;
  Real(result, -1);
  if (!Count(argc, 6, "layer_tilemap_create() - wrong number of arguments")) return;
  CRoom* room = Room();
  CLayer* l = LayerArg(room, args, 0);
  if (!l)
    return ReleaseConsole->Output(
        "layer_tilemap_create() - could not find specified layer in current room\n");
  // All arguments are read and the size is tested before the element is created, so an early
  // return leaves nothing behind.
  float x = ArgFloat(args, 1), y = ArgFloat(args, 2);
  int32_t tileSet = ArgInt32(args, 3), w = ArgInt32(args, 4), h = ArgInt32(args, 5);
  // The product is formed in 64 bits because 65536 by 65536 would wrap to 0 in 32 bits and pass.
  // The limit is 67108864 cells: 8192 by 8192 is just accepted. A width or height of 0 passes too
  // and gives a map without cells.
  if (w < 0 || h < 0 || int64_t(w) * int64_t(h) > kMaxTilemapCells)
    return Error_Show("layer_tilemap_create() - tilemap size out of range", false);
  auto* m = static_cast<CTilemapLayerElement*>(Layer_NewElement(LAYER_ELEMENT_TILEMAP));
  m->x = x;
  m->y = y;
  m->tileSet = tileSet;
  m->width = w, m->height = h;
  // The cell list has exactly width times height entries, and all cell access below relies on
  // that. Every cell starts as word 0.
  m->cells.assign(size_t(w) * size_t(h), 0);
  Real(result, AddToLayer(room, l, m));
}

// Sets one field of a tile map. A missing map is passed over without a message, and the result is
// -1 in either case.
#define MAP_SET(name, field, reader)                                        \
  BUILTIN(name) {                                                           \
    UNUSED_CALL;                                                            \
    Real(result, -1);                                                       \
    if (!Count(argc, 2, #name "() - wrong number of arguments")) return;    \
    if (CTilemapLayerElement* m = MapArg(args)) m->field = reader(args, 1); \
  }
// The expression has to use the name m. A missing map gives -1, which a map placed at x or y -1
// gives as well.
#define MAP_GET(name, expr)                                              \
  BUILTIN(name) {                                                        \
    UNUSED_CALL;                                                         \
    Real(result, -1);                                                    \
    if (!Count(argc, 1, #name "() - wrong number of arguments")) return; \
    if (CTilemapLayerElement* m = MapArg(args)) Real(result, expr);      \
  }
// Changing the tile set leaves the cells as they are: the stored words are not compared with the
// new set's tile count.
MAP_SET(tilemap_tileset, tileSet, ArgInt32)
MAP_SET(tilemap_x, x, ArgFloat)
MAP_SET(tilemap_y, y, ArgFloat)
MAP_GET(tilemap_get_tileset, m->tileSet)
MAP_GET(tilemap_get_width, m->width)
MAP_GET(tilemap_get_height, m->height)
MAP_GET(tilemap_get_x, m->x)
MAP_GET(tilemap_get_y, m->y)

void TileSize(RValue* result, int32_t argc, const RValue* args, bool width, const char* name) {
  // The tile size belongs to the tile set and not to the map, so a map whose tile set does not
  // exist is an error here, while a missing map just leaves -1.
  Real(result, -1);
  std::string n = name;
  if (!Count(argc, 1, (n + "() - wrong number of arguments").c_str())) return;
  CTilemapLayerElement* m = MapArg(args);
  if (!m) return;
  const CBackground* set = Background_Data(m->tileSet);
  if (!set) return Error_Show((n + "() - could not find tileset for this map").c_str(), false);
  Real(result, width ? set->TileWidth() : set->TileHeight());
}
BUILTIN(tilemap_get_tile_width) {
  UNUSED_CALL;
  TileSize(result, argc, args, true, "tilemap_get_tile_width");
}
BUILTIN(tilemap_get_tile_height) {
  UNUSED_CALL;
  TileSize(result, argc, args, false, "tilemap_get_tile_height");
}

// Writes one cell and returns true only when the word was stored; all other ways out leave the
// preset false. The arguments are the map, the word, then the cell's column and row.
BUILTIN(tilemap_set) {
  UNUSED_CALL;
  ValueMakeBool(result, false);
  if (!Count(argc, 4, "tilemap_set() - wrong number of arguments\n")) return;
  CTilemapLayerElement* m = MapArg(args);
  if (!m) return ReleaseConsole->Output("tilemap_set() - couldn't find specified tilemap\n");
  // A map created with a width or height of 0 ends here.
  if (m->cells.empty())
    return ReleaseConsole->Output("tilemap_set() - tilemap is 0 by 0, not setting anything\n");
  uint32_t word = uint32_t(ArgInt32(args, 1));
  int32_t cx = ArgInt32(args, 2), cy = ArgInt32(args, 3);
  // A cell outside the map gives false without a message. The test also keeps the index computed
  // below within the cell list.
  if (cx < 0 || cx >= m->width || cy < 0 || cy >= m->height) return;
  // Only the index part of the word is checked, after masking: with 64 tiles, index 63 is accepted
  // and 64 refused. The count is raised to at least 0 first, since a negative one would turn into
  // a huge unsigned limit. Without a tile set there is nothing to compare with, and the word is
  // stored unchecked.
  if (const CBackground* set = Background_Data(m->tileSet))
    if ((word & EffectiveMask(m) & TILE_INDEX_MASK) >= uint32_t(std::max(set->TileCount(), 0)))
      return ReleaseConsole->Output("tilemap_set() - tile index outside tile set size\n");
  // Cells are stored row by row: in a map 10 wide, column 3 of row 2 is at 2 * 10 + 3 = 23. The
  // word is stored whole, flags and masked bits included.
  m->cells[size_t(cy) * size_t(m->width) + size_t(cx)] = word;
  ValueMakeBool(result, true);
}

// The tile map of argument 0 with its layer, tile set and the clamped cell under the pixel of
// arguments `xi` and `xi + 1`; reports as the pixel built-ins do. False when nothing is to be done.
struct PixelCell {
  CTilemapLayerElement* map = nullptr;
  const CBackground* set = nullptr;
  // Whether the pixel was on the map. Clamping does not change it, so a clamped cell can be valid
  // while this is false.
  bool inside = false;
  int32_t cx = 0, cy = 0;
};
// A true return means only that the map, layer and tile set were found and the cell was computed.
// Whether the pixel hit the map is in out->inside, which callers have to test as well.
bool AtPixel(const RValue* args, int32_t xi, const std::string& name, PixelCell* out, bool clamp) {
  CLayer* layer = nullptr;
  out->map = MapArg(args, &layer);
  // The layer is needed too, because TileMap_PixelToCell takes it along with the map.
  if (!out->map || !layer) {
    ReleaseConsole->Output("%s() - couldn't find specified tilemap\n", name.c_str());
    return false;
  }
  if (out->map->cells.empty()) {
    Error_Show((name + "() - tilemap element corrupted").c_str(), false);
    return false;
  }
  out->set = Background_Data(out->map->tileSet);
  if (!out->set) {
    Error_Show((name + "() - could not find tileset for this map").c_str(), false);
    return false;
  }
  // Declarators are evaluated from left to right, so x is read, and reported if wrong, before y;
  // inside a call the order would be open.
  const float px = ArgFloat(args, xi), py = ArgFloat(args, xi + 1);
  out->inside = TileMap_PixelToCell(out->map, layer, out->set->TileWidth(), out->set->TileHeight(), px, py,
                                    &out->cx, &out->cy);
  if (clamp) {
    // std::clamp needs an upper bound that is not below the lower one. The test for empty cells
    // above ensures this: a map with cells is at least 1 by 1, so both bounds are 0 or more.
    out->cx = std::clamp(out->cx, 0, out->map->width - 1);
    out->cy = std::clamp(out->cy, 0, out->map->height - 1);
  }
  return true;
}

// The pixel version of tilemap_set, returning true only when the word was stored. Unlike that one
// it needs the tile set, because the tile size turns the pixel into a cell.
BUILTIN(tilemap_set_at_pixel) {
  UNUSED_CALL;
  ValueMakeBool(result, false);
  if (!Count(argc, 4, "tilemap_set_at_pixel() - wrong number of arguments")) return;
  // The tile map is read once, and the word before the pixel: the arguments are read first to last.
  CLayer* layer = nullptr;
  CTilemapLayerElement* m = MapArg(args, &layer);
  if (!m || !layer)
    return ReleaseConsole->Output("tilemap_set_at_pixel() - couldn't find specified tilemap\n");
  if (m->cells.empty()) return Error_Show("tilemap_set_at_pixel() - tilemap element corrupted\n", false);
  const CBackground* set = Background_Data(m->tileSet);
  if (!set) return Error_Show("tilemap_set_at_pixel() - could not find tileset for this map\n", false);
  const uint32_t word = uint32_t(ArgInt32(args, 1));
  const float px = ArgFloat(args, 2), py = ArgFloat(args, 3);
  int32_t cx = 0, cy = 0;
  // A pixel off the map gives false without a message and before the clamp, so it does not write
  // to an edge cell.
  if (!TileMap_PixelToCell(m, layer, set->TileWidth(), set->TileHeight(), px, py, &cx, &cy)) return;
  // Keeps both numbers within the cell list before they are used as an index below.
  cx = std::clamp(cx, 0, m->width - 1);
  cy = std::clamp(cy, 0, m->height - 1);
  // The same masked index test as in tilemap_set, made here in every case because a missing tile
  // set has already ended the call.
  if ((word & EffectiveMask(m) & TILE_INDEX_MASK) >= uint32_t(std::max(set->TileCount(), 0)))
    return ReleaseConsole->Output("tilemap_set_at_pixel() - tile index outside tile set count\n");
  m->cells[size_t(cy) * size_t(m->width) + size_t(cx)] = word;
  ValueMakeBool(result, true);
}

BUILTIN(tilemap_get) {
  UNUSED_CALL;
  Real(result, -1);
  if (!Count(argc, 3, "tilemap_get() - wrong number of arguments")) return;
  CTilemapLayerElement* m = MapArg(args);
  if (!m) return ReleaseConsole->Output("tilemap_get() - couldn't find specified tilemap\n");
  if (m->cells.empty()) return Error_Show("tilemap_get() - tilemap element corrupted", false);
  int32_t cx = ArgInt32(args, 1), cy = ArgInt32(args, 2);
  // Outside the map the result is -1 and nothing is reported.
  if (cx < 0 || cx >= m->width || cy < 0 || cy >= m->height) return;
  // The whole word is returned, so a script gets the tile number from it with tile_get_index and
  // the flags with their own getters.
  Real(result, m->cells[size_t(cy) * size_t(m->width) + size_t(cx)]);
}

BUILTIN(tilemap_get_at_pixel) {
  UNUSED_CALL;
  Real(result, -1);
  if (!Count(argc, 3, "tilemap_get_at_pixel() - wrong number of arguments")) return;
  PixelCell p;
  // Both tests are needed: the first for a map that cannot be used, the second for a pixel beside
  // it, which would otherwise read the clamped edge cell.
  if (!AtPixel(args, 1, "tilemap_get_at_pixel", &p, true) || !p.inside) return;
  Real(result, p.map->cells[size_t(p.cy) * size_t(p.map->width) + size_t(p.cx)]);
}

BUILTIN(tilemap_get_cell_x_at_pixel) {
  UNUSED_CALL;
  Real(result, -1);
  if (!Count(argc, 3, "tilemap_get_cell_x_at_pixel() - wrong number of arguments")) return;
  PixelCell p;
  // The cell is requested without clamping, so the column is exactly what the conversion gave;
  // beside the map the answer is -1. The row version below works the same way.
  if (AtPixel(args, 1, "tilemap_get_cell_x_at_pixel", &p, false) && p.inside) Real(result, p.cx);
}

BUILTIN(tilemap_get_cell_y_at_pixel) {
  UNUSED_CALL;
  Real(result, -1);
  if (!Count(argc, 3, "tilemap_get_cell_y_at_pixel() - wrong number of arguments")) return;
  PixelCell p;
  if (AtPixel(args, 1, "tilemap_get_cell_y_at_pixel", &p, false) && p.inside) Real(result, p.cy);
}

BUILTIN(tilemap_clear) {
  UNUSED_CALL;
  Real(result, -1);
  if (!Count(argc, 2, "tilemap_clear() - wrong number of arguments")) return;
  CLayer* layer = nullptr;
  CTilemapLayerElement* m = MapArg(args, &layer);
  // Unlike the getters and setters above, a missing map is not reported here.
  if (!m || !layer) return;
  if (m->cells.empty()) return Error_Show("tilemap_clear() - tilemap element corrupted", false);
  // The value is a full cell word, so flags in it apply to every cell. It is neither masked nor
  // compared with the tile count. The argument is read once, before the fill starts.
  std::fill(m->cells.begin(), m->cells.end(), uint32_t(ArgInt32(args, 1)));
}

// The current view's visible rectangle x1, y1, x2, y2.
void VisibleRect(int32_t rect[4]) {
  // The view is stored as x, y, width and height, and the tile drawing takes corners. The sums are
  // formed before the fractions are cut: a view at 10.5, 20 of 320 by 240 gives 10, 20, 330, 260.
  const float* v = g_Transform.currentView;
  rect[0] = int32_t(v[0]);
  rect[1] = int32_t(v[1]);
  rect[2] = int32_t(v[0] + v[2]);
  rect[3] = int32_t(v[1] + v[3]);
}

BUILTIN(draw_tilemap) {
  UNUSED_CALL;
  Real(result, -1);
  if (!Count(argc, 3, "draw_tilemap() - wrong number of arguments")) return;
  CTilemapLayerElement* m = MapArg(args);
  if (!m) return ReleaseConsole->Output("draw_tilemap() - couldn't find specified tilemap\n");
  if (m->cells.empty()) return Error_Show("draw_tilemap() - tilemap element corrupted", false);
  const float x = ArgFloat(args, 1), y = ArgFloat(args, 2);
  int32_t rect[4];
  VisibleRect(rect);
  // The map is drawn at the given position and without its layer, hence the null. The depth is the
  // calling instance's, or 0 when there is none.
  TileMap_Draw(rect, m, nullptr, x, y, self ? self->depth : 0.0f);
}

BUILTIN(tilemap_set_mask) {
  UNUSED_CALL;
  Real(result, -1);
  if (!Count(argc, 2, "tilemap_set_mask() - wrong number of arguments")) return;
  CTilemapLayerElement* m = MapArg(args);
  if (!m) return ReleaseConsole->Output("tilemap_set_mask() - couldn't find specified tilemap\n");
  // Read as unsigned so that a mask with the top bit set fits. The cells are not changed, so
  // restoring the mask brings the hidden bits back.
  m->mask = ArgUInt32(args, 1);
}

BUILTIN(tilemap_get_mask) {
  UNUSED_CALL;
  Real(result, -1);
  if (!Count(argc, 1, "tilemap_get_mask() - wrong number of arguments")) return;
  CTilemapLayerElement* m = MapArg(args);
  if (!m) return ReleaseConsole->Output("tilemap_get_mask() - couldn't find specified tilemap\n");
  Real(result, m->mask);
}

BUILTIN(tilemap_get_frame) {
  UNUSED_CALL;
  Real(result, -1);
  if (!Count(argc, 1, "tilemap_get_frame() - wrong number of arguments")) return;
  CTilemapLayerElement* m = MapArg(args);
  if (!m) return ReleaseConsole->Output("tilemap_get_frame() - couldn't find specified tilemap\n");
  // The frame is only read here; scripts have no setter for it among these built-ins.
  Real(result, m->frame);
}

BUILTIN(tilemap_set_global_mask) {
  UNUSED_CALL;
  Real(result, -1);
  if (!Count(argc, 1, "tilemap_set_global_mask() - wrong number of arguments")) return;
  // Shared by all tile maps: EffectiveMask combines it with each map's own mask, so clearing a bit
  // here clears it for every map at once.
  g_LayerSystem.tilemapGlobalMask = ArgUInt32(args, 0);
}

BUILTIN(tilemap_get_global_mask) {
  UNUSED_CALL;
  (void)argc;
  Real(result, g_LayerSystem.tilemapGlobalMask);
}

BUILTIN(draw_tile) {
  UNUSED_CALL;
  Real(result, -1);
  if (!Count(argc, 5, "draw_tile() - wrong number of arguments")) return;
  const CBackground* set = Background_Data(ArgInt32(args, 0));
  if (!set) return ReleaseConsole->Output("draw_tile() - couldn't find specified tilemap\n");
  uint32_t word = uint32_t(ArgInt32(args, 1));
  // There is no map here and so no mask: the index is tested as given. Flags in the word do not
  // count towards the index.
  if ((word & TILE_INDEX_MASK) >= uint32_t(std::max(set->TileCount(), 0)))
    return ReleaseConsole->Output("draw_tile() - tile index outside tile set count\n");
  const int32_t frame = ArgInt32(args, 2);
  const float x = ArgFloat(args, 3), y = ArgFloat(args, 4);
  int32_t rect[4];
  VisibleRect(rect);
  // Arguments 2 to 4 are the frame and the position. As in draw_tilemap, the calling instance
  // supplies the depth, with 0 as the fallback.
  TileMap_DrawTile(rect, set, word, frame, x, y, self ? self->depth : 0.0f);
}

// Cell words as signed 32-bit numbers.
void Word(RValue* r, uint32_t w) { Real(r, double(int32_t(w))); }
// Sets or clears one flag in the word of argument 0. More than 0.5 counts as true, so 0.5 itself
// clears the flag; the other bits stay as they are.
uint32_t SetBit(const RValue* args, uint32_t bit) {
  uint32_t w = uint32_t(ArgInt32(args, 0));
  return ArgFloat(args, 1) > 0.5f ? (w | bit) : (w & ~bit);
}

BUILTIN(tile_set_empty) {
  UNUSED_CALL;
  Real(result, -1);
  if (!Count(argc, 1, "tile_set_empty() - wrong number of arguments")) return;
  // Clears the low 19 bits, where tile_set_index puts the index, and keeps bits 19 and up, flags
  // included.
  Word(result, uint32_t(ArgInt32(args, 0)) & 0xFFF80000u);
}
BUILTIN(tile_set_index) {
  UNUSED_CALL;
  Real(result, -1);
  if (!Count(argc, 2, "tile_set_index() - wrong number of arguments")) return;
  const uint32_t word = uint32_t(ArgInt32(args, 0)), index = uint32_t(ArgInt32(args, 1));
  // The old index is cleared first, since merging 2 into a word that holds 1 would give 3. The new
  // index is not masked, so it has to be below 524288 or it would change the upper bits.
  Word(result, (word & 0xFFF80000u) | index);
}
#define TILE_FLAG_SET(name, bit)                                         \
  BUILTIN(name) {                                                        \
    UNUSED_CALL;                                                         \
    Real(result, -1);                                                    \
    if (!Count(argc, 2, #name "() - wrong number of arguments")) return; \
    Word(result, SetBit(args, bit));                                     \
  }
// These work on a word alone and change no map: a script reads a word with tilemap_get, changes it
// here and writes it back with tilemap_set.
TILE_FLAG_SET(tile_set_flip, TILE_FLIP)
TILE_FLAG_SET(tile_set_mirror, TILE_MIRROR)
TILE_FLAG_SET(tile_set_rotate, TILE_ROTATE)
#define TILE_WORD_GET(name, message, expr)    \
  BUILTIN(name) {                             \
    UNUSED_CALL;                              \
    Real(result, -1);                         \
    if (!Count(argc, 1, message)) return;     \
    uint32_t w = uint32_t(ArgInt32(args, 0)); \
    Real(result, expr);                       \
  }
TILE_WORD_GET(tile_get_empty, "tilemap_tile_get_empty() - wrong number of arguments",
              (w & TILE_INDEX_MASK) == 0 ? 1 : 0)
TILE_WORD_GET(tile_get_index, "tilemap_tile_get_index() - wrong number of arguments", w& TILE_INDEX_MASK)
TILE_WORD_GET(tile_get_flip, "tilemap_tile_get_flip() - wrong number of arguments", (w & TILE_FLIP) ? 1 : 0)
TILE_WORD_GET(tile_get_mirror, "tilemap_tile_get_mirror() - wrong number of arguments",
              (w & TILE_MIRROR) ? 1 : 0)
TILE_WORD_GET(tile_get_rotate, "tilemap_tile_get_rotate() - wrong number of arguments",
              (w & TILE_ROTATE) ? 1 : 0)

}  // namespace

// Enters every built-in of this file in the function table. A new one needs both its function
// above and an entry here; without the entry scripts cannot find it by name.
void RegisterLayerFunctions() {
  struct Entry {
    const char* name;
    BuiltinFunction fn;
    int32_t argc;
  };
// Makes the script name from the function's own name, so the two cannot drift apart. A second name
// for the same function is written out in full, as layer_background_change is for
// layer_background_sprite.
#define E(name, n) \
  { #name, name, n }
  // The counts are recorded only (a function object's "length" shows them); the call gate passes any
  // count and each built-in checks its own: layer_create (depth [, name]) and layer_tile_exists
  // ([layer,] element) are entered with 2 and take one argument as well.
  static const Entry kEntries[] = {
      E(layer_get_id, 1),
      E(layer_get_id_at_depth, 1),
      E(layer_get_depth, 1),
      E(layer_create, 2),
      E(layer_destroy, 1),
      E(layer_destroy_instances, 1),
      E(layer_add_instance, 2),
      E(layer_has_instance, 2),
      E(layer_set_visible, 2),
      E(layer_get_visible, 1),
      E(layer_exists, 1),
      E(layer_x, 2),
      E(layer_y, 2),
      E(layer_get_x, 1),
      E(layer_get_y, 1),
      E(layer_hspeed, 2),
      E(layer_vspeed, 2),
      E(layer_get_hspeed, 1),
      E(layer_get_vspeed, 1),
      E(layer_script_begin, 2),
      E(layer_script_end, 2),
      E(layer_shader, 2),
      E(layer_get_script_begin, 1),
      E(layer_get_script_end, 1),
      E(layer_get_shader, 1),
      E(layer_set_target_room, 1),
      E(layer_get_target_room, 0),
      E(layer_reset_target_room, 0),
      E(layer_get_all, 0),
      E(layer_get_all_elements, 1),
      E(layer_get_name, 1),
      E(layer_depth, 2),
      E(layer_force_draw_depth, 2),
      E(layer_is_draw_depth_forced, 0),
      E(layer_get_forced_depth, 0),
      E(instance_activate_layer, 1),
      E(instance_deactivate_layer, 1),
      E(layer_background_create, 2),
      E(layer_sprite_create, 4),
      E(layer_tile_create, 8),
      E(layer_background_destroy, 1),
      E(layer_sprite_destroy, 1),
      E(layer_tile_destroy, 1),
      E(layer_background_visible, 2),
      E(layer_background_htiled, 2),
      E(layer_background_vtiled, 2),
      E(layer_background_stretch, 2),
      E(layer_background_xscale, 2),
      E(layer_background_yscale, 2),
      E(layer_background_blend, 2),
      E(layer_background_alpha, 2),
      E(layer_background_index, 2),
      E(layer_background_speed, 2),
      E(layer_background_sprite, 2),
      {"layer_background_change", layer_background_sprite, 2},
      E(layer_background_get_visible, 1),
      E(layer_background_get_sprite, 1),
      E(layer_background_get_htiled, 1),
      E(layer_background_get_vtiled, 1),
      E(layer_background_get_stretch, 1),
      E(layer_background_get_xscale, 1),
      E(layer_background_get_yscale, 1),
      E(layer_background_get_blend, 1),
      E(layer_background_get_alpha, 1),
      E(layer_background_get_index, 1),
      E(layer_background_get_speed, 1),
      E(layer_background_get_id, 1),
      E(layer_background_exists, 2),
      E(layer_sprite_change, 2),
      E(layer_sprite_index, 2),
      E(layer_sprite_speed, 2),
      E(layer_sprite_xscale, 2),
      E(layer_sprite_yscale, 2),
      E(layer_sprite_angle, 2),
      E(layer_sprite_blend, 2),
      E(layer_sprite_alpha, 2),
      E(layer_sprite_x, 2),
      E(layer_sprite_y, 2),
      E(layer_sprite_get_sprite, 1),
      E(layer_sprite_get_index, 1),
      E(layer_sprite_get_speed, 1),
      E(layer_sprite_get_xscale, 1),
      E(layer_sprite_get_yscale, 1),
      E(layer_sprite_get_angle, 1),
      E(layer_sprite_get_blend, 1),
      E(layer_sprite_get_alpha, 1),
      E(layer_sprite_get_x, 1),
      E(layer_sprite_get_y, 1),
      E(layer_sprite_get_id, 2),
      E(layer_sprite_exists, 2),
      E(layer_tile_change, 2),
      E(layer_tile_xscale, 2),
      E(layer_tile_yscale, 2),
      E(layer_tile_blend, 2),
      E(layer_tile_alpha, 2),
      E(layer_tile_x, 2),
      E(layer_tile_y, 2),
      E(layer_tile_region, 5),
      E(layer_tile_visible, 2),
      E(layer_tile_get_sprite, 1),
      E(layer_tile_get_xscale, 1),
      E(layer_tile_get_yscale, 1),
      E(layer_tile_get_blend, 1),
      E(layer_tile_get_alpha, 1),
      E(layer_tile_get_x, 1),
      E(layer_tile_get_y, 1),
      E(layer_tile_get_visible, 1),
      E(layer_tile_get_region, 1),
      E(layer_tile_exists, 2),
      E(layer_instance_get_instance, 1),
      E(layer_get_element_layer, 1),
      E(layer_get_element_type, 1),
      E(layer_element_move, 2),
      E(layer_tilemap_get_id, 1),
      E(layer_tilemap_exists, 2),
      E(layer_tilemap_create, 6),
      E(layer_tilemap_destroy, 1),
      E(tilemap_tileset, 2),
      E(tilemap_x, 2),
      E(tilemap_y, 2),
      E(tilemap_get_tileset, 1),
      E(tilemap_get_tile_width, 1),
      E(tilemap_get_tile_height, 1),
      E(tilemap_get_width, 1),
      E(tilemap_get_height, 1),
      E(tilemap_get_x, 1),
      E(tilemap_get_y, 1),
      E(tilemap_set, 4),
      E(tilemap_set_at_pixel, 4),
      E(tilemap_get, 3),
      E(tilemap_get_at_pixel, 3),
      E(tilemap_get_cell_x_at_pixel, 3),
      E(tilemap_get_cell_y_at_pixel, 3),
      E(tilemap_clear, 2),
      E(draw_tilemap, 3),
      E(tilemap_set_mask, 2),
      E(tilemap_get_mask, 1),
      E(tilemap_get_frame, 1),
      E(tilemap_set_global_mask, 1),
      E(tilemap_get_global_mask, 0),
      E(draw_tile, 5),
      E(tile_set_empty, 1),
      E(tile_set_index, 2),
      E(tile_set_flip, 2),
      E(tile_set_mirror, 2),
      E(tile_set_rotate, 2),
      E(tile_get_empty, 1),
      E(tile_get_index, 1),
      E(tile_get_flip, 1),
      E(tile_get_mirror, 1),
      E(tile_get_rotate, 1),
  };
#undef E
  for (const Entry& e : kEntries) Function_Add(e.name, e.fn, e.argc, false);
  // Reads the game header, so the header has to be loaded before this function runs. Only in layer
  // mode do the draw_background functions switch to drawing sprites.
  if (g_GameHeader.layerMode) LayerMode_ReplaceBackgroundDrawing();
}
