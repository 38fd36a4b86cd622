// The legacy tile built-ins over the current room's running tiles (the room drawing pass draws them
// in its depth merge), and draw_path.
#include <cstdint>
#include <vector>

#include "core/arg_readers.h"
#include "core/function_table.h"
#include "core/ref_array.h"
#include "core/value.h"
#include "world/error_report.h"
#include "world/room.h"
#include "world/run_room.h"
#include "assets/background.h"
#include "assets/path.h"
#include "draw/draw_builtins.h"

// Gives every built-in the one signature that Function_Add is handed below. A body that does not
// write result leaves it as the caller set it.
#define BUILTIN(name) \
  static void name(RValue* result, CInstance* self, CInstance* other, int32_t argc, RValue* args)

namespace {

void Report(const char* text) { Error_Report(text, false); }

// Turns r into an array holding the values in order. The old value is released first, while kind
// and arr still describe it; overwriting them before that would lose it. Elements are stored from
// the last index down to 0, so three values go in as 2, 1, 0.
void MakeRealArray(RValue* r, const std::vector<double>& values) {
  ValueRelease(r);
  r->kind = VALUE_ARRAY;
  r->flags = 0;
  r->arr = RefArrayNew(r);
  for (int32_t i = (int32_t)values.size() - 1; i >= 0; i--) {
    RValue v;
    ValueMakeReal(&v, values[(size_t)i]);
    ArraySetValue(r, &v, i);
  }
}

// The tile of argument 0 in the current room; reported when there is none.
RoomTile* TileArg(RValue* args) {
  // Scripts name a tile by its id, while the room stores tiles by position; FindTile turns one
  // into the other, negative for none. Having no current room takes the same path and gives the
  // same report.
  int32_t index = CurrentRoom ? CurrentRoom->FindTile(ArgInt32(args, 0)) : -1;
  if (index < 0) {
    Report("Tile does not exist.");
    return nullptr;
  }
  // Points into the room's own array, so the setters below change the running tile itself. Use it
  // at once and do not keep it across calls that add or delete tiles.
  return &CurrentRoom->tiles[index];
}

BUILTIN(tile_add) {
  // Set before any check, so each early return hands the script -1.
  ValueMakeReal(result, -1);
  int32_t background = ArgInt32(args, 0);
  if (!Background_Exists(background)) {
    Report("Background does not exist.");
    return;
  }
  // Having no room is not reported, unlike a missing background; the script only sees the -1.
  if (!CurrentRoom) return;
  // Zeroes every field first, so those not set below, the id among them, start at 0.
  RoomTile t{};
  t.index = background;
  t.xo = ArgInt32(args, 1);
  t.yo = ArgInt32(args, 2);
  t.w = ArgInt32(args, 3);
  t.h = ArgInt32(args, 4);
  t.x = ArgFloat(args, 5);
  t.y = ArgFloat(args, 6);
  t.depth = ArgFloat(args, 7);
  t.xscale = t.yscale = 1;
  t.blend = 0xFFFFFF;
  t.alpha = 1;
  t.visible = true;
  int32_t i = CurrentRoom->AddRunningTile(&t);
  // AddRunningTile returns a position, but scripts work with ids, so the id is read from the
  // room's entry rather than from t.
  ValueMakeReal(result, CurrentRoom->tiles[i].id);
}
BUILTIN(tile_delete) {
  // Looks the tile up itself instead of through TileArg, because DeleteTile wants the position and
  // not a pointer.
  int32_t index = CurrentRoom ? CurrentRoom->FindTile(ArgInt32(args, 0)) : -1;
  if (index < 0)
    Report("Tile does not exist.");
  else
    CurrentRoom->DeleteTile(index);
}
BUILTIN(tile_exists) {
  // A missing tile is an ordinary answer here, so nothing is reported.
  ValueMakeReal(result, CurrentRoom && CurrentRoom->FindTile(ArgInt32(args, 0)) >= 0 ? 1 : 0);
}
BUILTIN(tile_get_count) { ValueMakeReal(result, CurrentRoom ? CurrentRoom->tileCount : 0); }
BUILTIN(tile_get_id) {
  int32_t i = ArgInt32(args, 0);
  // Goes from position to id, the reverse of FindTile. With three tiles, 0 to 2 give ids and 3 or
  // -1 gives -1, so a script can walk the tiles by counting up to tile_get_count. Deleting during
  // such a walk changes the count.
  ValueMakeReal(result, CurrentRoom && i >= 0 && i < CurrentRoom->tileCount ? CurrentRoom->tiles[i].id : -1);
}
BUILTIN(tile_get_ids) {
  if (argc != 0) {
    Report("Incorrect argument count");
    return;
  }
  // With no room or no tiles the result is left untouched rather than made an empty array.
  if (!CurrentRoom || CurrentRoom->tileCount == 0) return;
  std::vector<double> ids;
  for (int32_t i = 0; i < CurrentRoom->tileCount; i++) ids.push_back(CurrentRoom->tiles[i].id);
  MakeRealArray(result, ids);
}
BUILTIN(tile_get_ids_at_depth) {
  if (!CurrentRoom || CurrentRoom->tileCount == 0) return;
  float depth = ArgFloat(args, 0);
  std::vector<double> ids;
  // Depths are compared exactly as floats, with no tolerance, so the script must pass the very
  // depth the tile holds.
  for (int32_t i = 0; i < CurrentRoom->tileCount; i++)
    if (CurrentRoom->tiles[i].depth == depth) ids.push_back(CurrentRoom->tiles[i].id);
  // When the room has tiles but none at this depth, the script gets an array with the single
  // element 0, not an empty one.
  if (ids.empty()) ids.push_back(0);
  MakeRealArray(result, ids);
}

// Defines one getter. The result is 0 before the lookup, so a missing tile gives 0 after TileArg
// has reported it. expr is evaluated where t is the tile found, and its parentheses make the cast
// cover a whole choice such as t->visible ? 1 : 0.
#define TILE_GETTER(name, expr)              \
  BUILTIN(name) {                            \
    ValueMakeReal(result, 0);                \
    if (RoomTile* t = TileArg(args)) {       \
      ValueMakeReal(result, (double)(expr)); \
    }                                        \
  }
TILE_GETTER(tile_get_x, t->x)
TILE_GETTER(tile_get_y, t->y)
TILE_GETTER(tile_get_left, t->xo)
TILE_GETTER(tile_get_top, t->yo)
TILE_GETTER(tile_get_width, t->w)
TILE_GETTER(tile_get_height, t->h)
TILE_GETTER(tile_get_depth, t->depth)
TILE_GETTER(tile_get_visible, t->visible ? 1 : 0)
TILE_GETTER(tile_get_xscale, t->xscale)
TILE_GETTER(tile_get_yscale, t->yscale)
TILE_GETTER(tile_get_blend, t->blend)
TILE_GETTER(tile_get_alpha, t->alpha)
TILE_GETTER(tile_get_background, t->index)

BUILTIN(tile_set_position) {
  // The comma keeps both assignments under the if. For a missing tile TileArg has already
  // reported, and the remaining arguments are not read; the other setters work the same way.
  if (RoomTile* t = TileArg(args)) t->x = ArgFloat(args, 1), t->y = ArgFloat(args, 2);
}
BUILTIN(tile_set_visible) {
  if (RoomTile* t = TileArg(args)) t->visible = ArgBool(args, 1);
}
BUILTIN(tile_set_background) {
  if (RoomTile* t = TileArg(args)) t->index = ArgInt32(args, 1);
}
BUILTIN(tile_set_region) {
  if (RoomTile* t = TileArg(args)) {
    // Replaces all four values of the region together; the tile's position and scale stay as they
    // are.
    t->xo = ArgInt32(args, 1), t->yo = ArgInt32(args, 2);
    t->w = ArgInt32(args, 3), t->h = ArgInt32(args, 4);
  }
}
BUILTIN(tile_set_depth) {
  if (RoomTile* t = TileArg(args)) t->depth = ArgFloat(args, 1);
}
BUILTIN(tile_set_scale) {
  if (RoomTile* t = TileArg(args)) t->xscale = ArgFloat(args, 1), t->yscale = ArgFloat(args, 2);
}
BUILTIN(tile_set_blend) {
  // The value is read as a signed 32-bit integer and its bits are kept unchanged as the unsigned
  // blend.
  if (RoomTile* t = TileArg(args)) t->blend = (uint32_t)ArgInt32(args, 1);
}
BUILTIN(tile_set_alpha) {
  if (RoomTile* t = TileArg(args)) t->alpha = ArgFloat(args, 1);
}
BUILTIN(tile_layer_hide) {
  // The layer calls pick tiles by depth rather than by id, and without a current room they do
  // nothing and report nothing.
  if (CurrentRoom) CurrentRoom->TileLayerHide(ArgFloat(args, 0));
}
BUILTIN(tile_layer_show) {
  if (CurrentRoom) CurrentRoom->TileLayerShow(ArgFloat(args, 0));
}
BUILTIN(tile_layer_delete) {
  if (CurrentRoom) CurrentRoom->TileLayerDelete(ArgFloat(args, 0));
}
BUILTIN(tile_layer_shift) {
  if (!CurrentRoom) return;
  // The arguments are read into locals because C++ does not fix the order in which a call's
  // arguments are evaluated; this way they are read, and a refused value is met, from first to
  // last.
  const float depth = ArgFloat(args, 0), dx = ArgFloat(args, 1), dy = ArgFloat(args, 2);
  CurrentRoom->TileLayerShift(depth, dx, dy);
}
BUILTIN(tile_layer_depth) {
  if (!CurrentRoom) return;
  const float depth = ArgFloat(args, 0), newDepth = ArgFloat(args, 1);
  CurrentRoom->TileLayerDepth(depth, newDepth);
}
BUILTIN(tile_layer_find) {
  int32_t i = -1;
  if (CurrentRoom) {
    const float depth = ArgFloat(args, 0), x = ArgFloat(args, 1), y = ArgFloat(args, 2);
    i = CurrentRoom->TileLayerFind(depth, x, y);
  }
  // A position of 0 is a valid find, hence >= 0. The script gets the tile's id, which it can pass
  // to the other tile functions, or -1 for no tile or no room.
  ValueMakeReal(result, i >= 0 ? CurrentRoom->tiles[i].id : -1);
}
BUILTIN(tile_layer_delete_at) {
  if (!CurrentRoom) return;
  const float depth = ArgFloat(args, 0), x = ArgFloat(args, 1), y = ArgFloat(args, 2);
  CurrentRoom->TileLayerDeleteAt(depth, x, y);
}

BUILTIN(draw_path) {
  int32_t index = ArgInt32(args, 0);
  CPath* p = Path_Data(index);
  if (!p) {
    Report("Trying to drawn non-existing path.");
    return;
  }
  // The position is read (and a value the float reader refuses is its error) even when an absolute
  // path does not use it.
  float x = ArgFloat(args, 1), y = ArgFloat(args, 2);
  if (ArgBool(args, 3))
    p->Draw(0, 0, true);
  else
    p->Draw(x, y, false);
}

}  // namespace

// The number after each function is its argument count and matches what the body reads: tile_add
// reads arguments 0 to 7 and is entered with 8. A built-in that starts reading another argument
// needs its count raised here too.
void Draw_RegisterTileFunctions() {
  Function_Add("tile_add", tile_add, 8, false);
  Function_Add("tile_delete", tile_delete, 1, false);
  Function_Add("tile_exists", tile_exists, 1, false);
  Function_Add("tile_get_count", tile_get_count, 0, false);
  Function_Add("tile_get_id", tile_get_id, 1, false);
  Function_Add("tile_get_ids", tile_get_ids, 0, false);
  Function_Add("tile_get_ids_at_depth", tile_get_ids_at_depth, 1, false);
  Function_Add("tile_get_x", tile_get_x, 1, false);
  Function_Add("tile_get_y", tile_get_y, 1, false);
  Function_Add("tile_get_left", tile_get_left, 1, false);
  Function_Add("tile_get_top", tile_get_top, 1, false);
  Function_Add("tile_get_width", tile_get_width, 1, false);
  Function_Add("tile_get_height", tile_get_height, 1, false);
  Function_Add("tile_get_depth", tile_get_depth, 1, false);
  Function_Add("tile_get_visible", tile_get_visible, 1, false);
  Function_Add("tile_get_xscale", tile_get_xscale, 1, false);
  Function_Add("tile_get_yscale", tile_get_yscale, 1, false);
  Function_Add("tile_get_blend", tile_get_blend, 1, false);
  Function_Add("tile_get_alpha", tile_get_alpha, 1, false);
  Function_Add("tile_get_background", tile_get_background, 1, false);
  Function_Add("tile_set_position", tile_set_position, 3, false);
  Function_Add("tile_set_visible", tile_set_visible, 2, false);
  Function_Add("tile_set_background", tile_set_background, 2, false);
  Function_Add("tile_set_region", tile_set_region, 5, false);
  Function_Add("tile_set_depth", tile_set_depth, 2, false);
  Function_Add("tile_set_scale", tile_set_scale, 3, false);
  Function_Add("tile_set_blend", tile_set_blend, 2, true);
  Function_Add("tile_set_alpha", tile_set_alpha, 2, false);
  Function_Add("tile_layer_hide", tile_layer_hide, 1, false);
  Function_Add("tile_layer_show", tile_layer_show, 1, false);
  Function_Add("tile_layer_delete", tile_layer_delete, 1, false);
  Function_Add("tile_layer_shift", tile_layer_shift, 3, false);
  Function_Add("tile_layer_depth", tile_layer_depth, 2, false);
  Function_Add("tile_layer_find", tile_layer_find, 3, false);
  Function_Add("tile_layer_delete_at", tile_layer_delete_at, 3, false);
  Function_Add("draw_path", draw_path, 4, false);
}
