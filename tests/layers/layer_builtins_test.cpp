// The layer, element and tile-map built-ins through the function table, in the layer-mode fixture
// game: count messages (error reports) and not-found notices (release console) as tables, and the
// behaviours that the built-ins add over the model.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/console.h"
#include "core/function_table.h"
#include "core/ref_array.h"
#include "core/runtime_error.h"
#include "core/value.h"
#include "world/error_report.h"
#include "world/instance.h"
#include "world/room.h"
#include "world/room_table.h"
#include "world/run_room.h"
#include "draw/layers/layer_model.h"
#include "tests/layers/layer_game.h"
#include "tests/support/builtin_call.h"

namespace {

// Runs built-ins by name through Call and CallValue against a LayerGame, then compares the
// returned number, the error report and the release console text. SetUp points the global
// ReleaseConsole at a capturing console, and Notice drains it, so a test that wants the text of
// one call drains it first. Error reports stay readable through LastError until the next report or
// ErrorReport_Reset. Several tests change global state, such as the current room, the target room
// or the tile mask, and put it back themselves before they end.
class LayerBuiltins : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes gtest skip the test body, so no built-in runs on a game that
    // failed to load.
    ASSERT_TRUE(game.ok) << game.error;
    saved = ReleaseConsole;
    ReleaseConsole = &console;
  }
  // ReleaseConsole points into this fixture object, so it has to be put back before the object's
  // members are destroyed, or the global would dangle.
  void TearDown() override { ReleaseConsole = saved; }
  // The notice the call wrote on the release console (and clears it).
  std::string Notice() {
    // Copied before the clear, so a second call in a row returns nothing. Tests use this both to
    // read a notice and to throw away what earlier calls wrote.
    std::string t = console.text;
    console.text.clear();
    return t;
  }
  LayerGame game;
  CaptureConsole console;
  tagIConsole* saved = nullptr;
};

// Calls built-ins with zeros in a count they refuse and expects three things at once: the preset
// result, the built-in's own message and no abort. The first table looks for the message inside
// the report, the second compares the whole report.
TEST_F(LayerBuiltins, WrongCountsReportTheirMessagesAndKeepThePreset) {
  // Counts the built-in checks itself: more arguments than it takes, or an entry of any count.
  struct Case {
    const char* name;
    int32_t argc;
    // The result value the built-in leaves in place when it refuses the call. It differs from one
    // built-in to the next: mostly -1, 0 for many yes/no answers, and -4 for
    // layer_instance_get_instance.
    double preset;
    const char* message;
  } cases[] = {
      {"layer_create", 0, -1, "layer_create() - must have at least 1 argument"},
      {"layer_get_visible", 2, 0, "layer_get_visible() - wrong number of arguments"},
      {"layer_get_all", 1, -1, "layer_get_all() - doesn't take any arguments"},
      {"layer_tile_exists", 3, 0, "layer_tile_exists() - takes one or two parameters"},
  };
  for (const Case& c : cases) {
    std::vector<RValue> args;
    // The arguments are plain zeros, valid numbers, so the count is what the built-in has to
    // object to. With argc 0 the loop adds nothing and the call goes out with an empty list.
    for (int32_t i = 0; i < c.argc; i++) args.push_back(Num(0));
    RValue r = CallValue(c.name, args);
    EXPECT_EQ(r.real, c.preset) << c.name;
    EXPECT_NE(LastError().find(c.message), std::string::npos) << c.name << ": " << LastError();
    // ErrorAbort staying 0 is what makes the report non-fatal: the script that made the wrong call
    // would carry on with the preset.
    EXPECT_EQ(ErrorAbort, 0) << c.name;
    ValueRelease(&r);
  }
  // Other counts than the entry's reach the built-in too (the gate does not compare counts): its own
  // count check reports its message word for word, non-fatally, and the preset stays.
  const Case shortCalls[] = {
      {"layer_get_id", 0, -1, "layer_get_id() - wrong number of arguments"},
      {"layer_depth", 1, -1, "layer_depth() - wrong number of parameters"},
      {"layer_force_draw_depth", 1, 0, "layer_force_draw_depth() - takes two parameters"},
      {"instance_activate_layer", 0, 0, "instance_activate_layer() - wrong number of arguments"},
      {"layer_tile_x", 1, -1, "\"layer_tile_x\"() - wrong number of arguments"},
      {"layer_tile_region", 2, -1, "layer_tile_region() - wrong number of arguments"},
      {"layer_instance_get_instance", 0, -4, "layer_instance_get_instance() - wrong number of arguments"},
      {"layer_element_move", 1, -1, "layer_element_move() - takes two parameters"},
      {"tilemap_get", 2, -1, "tilemap_get() - wrong number of arguments"},
      {"tile_get_index", 0, -1, "tilemap_tile_get_index() - wrong number of arguments"},
      {"draw_tile", 4, -1, "draw_tile() - wrong number of arguments"},
      {"layer_get_depth", 0, -1, "layer_get_depth() - wrong number of arguments"},
      {"layer_destroy", 2, -1, "layer_destroy() - wrong number of arguments"},
      {"layer_destroy_instances", 0, -1, "layer_destroy_instances() - takes one argument"},
      {"layer_add_instance", 1, -1, "layer_add_instance() - wrong number of arguments"},
      {"layer_has_instance", 3, -1, "layer_has_instance() - wrong number of arguments"},
      {"layer_set_visible", 1, -1, "layer_set_visible() - wrong number of arguments"},
      {"layer_exists", 0, 0, "layer_exists() - wrong number of arguments"},
      {"layer_get_all_elements", 0, -1, "layer_get_all_elements() - takes one argument"},
      {"layer_get_name", 2, -1, "layer_get_name() - takes a layer name or ID"},
      {"instance_deactivate_layer", 0, 0, "instance_deactivate_layer() - wrong number of arguments"},
      {"layer_background_create", 1, -1, "layer_background_create() - wrong number of arguments"},
      {"layer_sprite_create", 3, -1, "layer_sprite_create() - wrong number of arguments"},
      {"layer_tile_create", 7, -1, "layer_tile_create() - wrong number of arguments"},
      {"layer_background_destroy", 0, -1, "layer_background_destroy() - wrong number of arguments"},
      {"layer_sprite_destroy", 2, -1, "layer_sprite_destroy() - wrong number of arguments"},
      {"layer_tile_destroy", 0, -1, "layer_tile_destroy() - wrong number of arguments"},
      {"layer_tile_get_region", 0, -1, "layer_tile_get_region() - wrong number of arguments"},
      {"layer_get_element_layer", 0, -1, "layer_get_element_layer() - takes a single parameter"},
      {"layer_get_element_type", 2, -1, "layer_get_element_type() - takes a single parameter"},
      {"layer_tilemap_get_id", 0, -1, "layer_tilemap_get_id() - wrong number of arguments"},
      {"layer_tilemap_exists", 1, 0, "layer_tilemap_exists() - wrong number of arguments"},
      {"layer_tilemap_create", 5, -1, "layer_tilemap_create() - wrong number of arguments"},
      {"layer_tilemap_destroy", 0, -1, "layer_tilemap_destroy() - wrong number of arguments"},
      {"tilemap_set", 3, 0, "tilemap_set() - wrong number of arguments\n"},
      {"tilemap_set_at_pixel", 5, 0, "tilemap_set_at_pixel() - wrong number of arguments"},
      {"tilemap_get_at_pixel", 2, -1, "tilemap_get_at_pixel() - wrong number of arguments"},
      {"tilemap_get_cell_x_at_pixel", 2, -1, "tilemap_get_cell_x_at_pixel() - wrong number of arguments"},
      {"tilemap_clear", 1, -1, "tilemap_clear() - wrong number of arguments"},
      {"draw_tilemap", 2, -1, "draw_tilemap() - wrong number of arguments"},
      {"tilemap_set_mask", 1, -1, "tilemap_set_mask() - wrong number of arguments"},
      {"tilemap_get_mask", 0, -1, "tilemap_get_mask() - wrong number of arguments"},
      {"tilemap_get_frame", 2, -1, "tilemap_get_frame() - wrong number of arguments"},
      {"tilemap_set_global_mask", 0, -1, "tilemap_set_global_mask() - wrong number of arguments"},
      {"tile_set_empty", 0, -1, "tile_set_empty() - wrong number of arguments"},
      {"tile_set_index", 1, -1, "tile_set_index() - wrong number of arguments"},
      {"tile_get_empty", 0, -1, "tilemap_tile_get_empty() - wrong number of arguments"},
      {"tile_get_flip", 2, -1, "tilemap_tile_get_flip() - wrong number of arguments"},
      {"tile_get_mirror", 0, -1, "tilemap_tile_get_mirror() - wrong number of arguments"},
      {"tile_get_rotate", 0, -1, "tilemap_tile_get_rotate() - wrong number of arguments"},
      {"tile_set_flip", 1, -1, "tile_set_flip() - wrong number of arguments"},
      {"tile_set_mirror", 3, -1, "tile_set_mirror() - wrong number of arguments"},
      {"tile_set_rotate", 0, -1, "tile_set_rotate() - wrong number of arguments"},
      {"layer_x", 1, -1, "layer_x() - wrong number of arguments"},
      {"layer_y", 3, -1, "layer_y() - wrong number of arguments"},
      {"layer_hspeed", 1, -1, "layer_hspeed() - wrong number of arguments"},
      {"layer_vspeed", 1, -1, "layer_vspeed() - wrong number of arguments"},
      {"layer_script_begin", 1, -1, "layer_script_begin() - wrong number of arguments"},
      {"layer_script_end", 1, -1, "layer_script_end() - wrong number of arguments"},
      {"layer_shader", 1, -1, "layer_shader() - wrong number of arguments"},
      {"layer_get_x", 0, 0, "layer_get_x() - wrong number of arguments"},
      {"layer_get_y", 2, 0, "layer_get_y() - wrong number of arguments"},
      {"layer_get_hspeed", 0, 0, "layer_get_hspeed() - wrong number of arguments"},
      {"layer_get_vspeed", 0, 0, "layer_get_vspeed() - wrong number of arguments"},
      {"layer_get_script_begin", 0, -1, "layer_get_script_begin() - wrong number of arguments"},
      {"layer_get_script_end", 0, -1, "layer_get_script_end() - wrong number of arguments"},
      {"layer_get_shader", 0, -1, "layer_get_shader() - wrong number of arguments"},
      {"tilemap_tileset", 1, -1, "tilemap_tileset() - wrong number of arguments"},
      {"tilemap_x", 1, -1, "tilemap_x() - wrong number of arguments"},
      {"tilemap_y", 1, -1, "tilemap_y() - wrong number of arguments"},
      {"tilemap_get_tileset", 0, -1, "tilemap_get_tileset() - wrong number of arguments"},
      {"tilemap_get_tile_width", 0, -1, "tilemap_get_tile_width() - wrong number of arguments"},
      {"tilemap_get_tile_height", 2, -1, "tilemap_get_tile_height() - wrong number of arguments"},
      {"tilemap_get_width", 0, -1, "tilemap_get_width() - wrong number of arguments"},
      {"tilemap_get_height", 0, -1, "tilemap_get_height() - wrong number of arguments"},
      {"tilemap_get_x", 0, -1, "tilemap_get_x() - wrong number of arguments"},
      {"tilemap_get_y", 0, -1, "tilemap_get_y() - wrong number of arguments"},
      {"tilemap_get_cell_y_at_pixel", 2, -1, "tilemap_get_cell_y_at_pixel() - wrong number of arguments"},
  };
  for (const Case& c : shortCalls) {
    // Cleared per row because the comparison below is for the full text; a report left by the
    // previous row must not be mistaken for this one's.
    ErrorReport_Reset();
    std::vector<RValue> args;
    for (int32_t i = 0; i < c.argc; i++) args.push_back(Num(0));
    RValue r = CallValue(c.name, args);
    EXPECT_EQ(r.real, c.preset) << c.name;
    // Whole-text equality makes the oddities of the rows part of the contract: the quoted name in
    // layer_tile_x, the tilemap_tile_get_ prefix reported by the tile_get_ functions, and the line
    // break that ends the tilemap_set message. Tidying a message in the built-in breaks its row.
    EXPECT_EQ(LastError(), c.message) << c.name;
    EXPECT_EQ(ErrorAbort, 0) << c.name;
    ValueRelease(&r);
  }
  // An array result keeps its preset too: one element, -1.
  ErrorReport_Reset();
  // Two arguments are passed where one is taken. The refusal must still hand back an array, so a
  // script that indexes the result finds -1 at position 0.
  EXPECT_EQ(ArrayOf(CallValue("layer_get_id_at_depth", {Num(0), Num(0)})), (std::vector<double>{-1}));
  EXPECT_EQ(LastError(), "layer_get_id_at_depth() - takes a single argument");
  EXPECT_EQ(ErrorAbort, 0);
  ErrorReport_Reset();
}

// Covers lookups that fail although the argument count is right. These write to the release
// console, not to the error report, and return the preset. The ids 999 and 99999 stand for a layer
// and an element that do not exist.
TEST_F(LayerBuiltins, MissingLayersAndElementsWriteTheirNotices) {
  struct Case {
    const char* name;
    std::vector<double> args;
    double result;
    // Compared in full, including the final line break. The layer_background_create notice has
    // none, unlike its neighbours. Where a call looks up two things, the text tells which one
    // failed: layer_has_instance has one row for a missing layer and one for a missing instance on
    // a layer that exists.
    const char* notice;
  } cases[] = {
      {"layer_get_depth", {999}, -1, "layer_get_depth() - layer not found in current room\n"},
      {"layer_destroy", {999}, -1, "layer_destroy() - layer not found in current room\n"},
      {"layer_get_all_elements", {999}, -1, "layer_get_all_elements() - can't find specified layer\n"},
      {"layer_sprite_create",
       {999, 0, 0, 0},
       -1,
       "layer_sprite_create() - could not find specified layer in current room\n"},
      {"layer_get_element_type", {99999}, -1, "layer_get_element_type() - can't find specified element\n"},
      {"layer_get_element_layer", {99999}, -1, "layer_get_element_layer() - can't find specified element\n"},
      {"layer_element_move",
       {99999, LG_TILES_ID},
       -1,
       "layer_element_move() - can't find specified element\n"},
      {"layer_destroy_instances", {999}, -1, "layer_destroy_instances() - can't find specified layer\n"},
      {"layer_depth", {999, 5}, -1, "layer_depth() - can't find specified layer\n"},
      {"layer_has_instance",
       {999, 100001},
       -1,
       "layer_has_instance() - could not find specified layer in current room\n"},
      {"layer_has_instance",
       {LG_INSTANCES_ID, 199999},
       -1,
       "layer_has_instance() - could not find specified instance\n"},
      {"layer_set_visible",
       {999, 1},
       -1,
       "layer_set_visible() - could not find specified layer in current room\n"},
      {"layer_get_visible",
       {999},
       0,
       "layer_get_visible() - could not find specified layer in current room\n"},
      {"layer_background_create",
       {999, 0},
       -1,
       "layer_background_create() - could not find specified layer in current room"},
      {"layer_tile_create",
       {999, 0, 0, 0, 0, 0, 8, 8},
       -1,
       "layer_tile_create() - could not find specified layer in current room\n"},
      {"layer_tilemap_create",
       {999, 0, 0, 0, 4, 4},
       -1,
       "layer_tilemap_create() - could not find specified layer in current room\n"},
      {"layer_tilemap_get_id", {999}, -1, "layer_tilemap_get_id() - specified tilemap not found\n"},
      {"layer_tilemap_exists", {999, 1}, 0, "layer_tilemap_exists() - specified tilemap not found\n"},
      {"tilemap_get", {99999, 0, 0}, -1, "tilemap_get() - couldn't find specified tilemap\n"},
      {"tilemap_set_at_pixel",
       {99999, 1, 0, 0},
       0,
       "tilemap_set_at_pixel() - couldn't find specified tilemap\n"},
      {"tilemap_set_mask", {99999, 1}, -1, "tilemap_set_mask() - couldn't find specified tilemap\n"},
      {"tilemap_get_frame", {99999}, -1, "tilemap_get_frame() - couldn't find specified tilemap\n"},
      {"tilemap_get_at_pixel",
       {99999, 0, 0},
       -1,
       "tilemap_get_at_pixel() - couldn't find specified tilemap\n"},
      {"tilemap_get_cell_x_at_pixel",
       {99999, 0, 0},
       -1,
       "tilemap_get_cell_x_at_pixel() - couldn't find specified tilemap\n"},
      {"tilemap_get_cell_y_at_pixel",
       {99999, 0, 0},
       -1,
       "tilemap_get_cell_y_at_pixel() - couldn't find specified tilemap\n"},
      {"draw_tilemap", {99999, 0, 0}, -1, "draw_tilemap() - couldn't find specified tilemap\n"},
      {"draw_tile", {0, 99999, 0, 0, 0}, -1, "draw_tile() - tile index outside tile set count\n"},
      {"tilemap_set", {99999, 1, 0, 0}, 0, "tilemap_set() - couldn't find specified tilemap\n"},
      {"draw_tile", {99, 1, 0, 0, 0}, -1, "draw_tile() - couldn't find specified tilemap\n"},
      // Getters of a missing element answer their preset without a notice.
      {"layer_background_get_visible", {99999}, 1, ""},
      {"layer_sprite_get_xscale", {99999}, 1, ""},
      {"layer_tile_get_blend", {99999}, 0, ""},
      {"layer_get_x", {999}, 0, ""},
  };
  for (const Case& c : cases) {
    std::vector<RValue> args;
    for (double d : c.args) args.push_back(Num(d));
    // Throws away whatever is on the console, so the text read after the call belongs to that call
    // alone. The rows that expect no notice depend on this.
    Notice();
    RValue r = CallValue(c.name, args);
    EXPECT_EQ(r.real, c.result) << c.name;
    EXPECT_EQ(Notice(), c.notice) << c.name;
    ValueRelease(&r);
  }
}

// Built-ins that take one argument or two are entered with their count of two (what a function
// object's "length" shows), not as taking any count; their one-argument form still runs.
TEST_F(LayerBuiltins, OptionalArgumentsAreEnteredWithTheFullCount) {
  // Both names are checked through the table entry, then each is called below with a single
  // argument to show that the larger registered count does not refuse the short form.
  for (const char* name : {"layer_create", "layer_tile_exists"}) {
    int32_t index = -1, registered = 0;
    ASSERT_TRUE(Function_Find(name, &index)) << name;
    // The null pointers are for the entry's other fields, which are not needed here. The count
    // starts at 0, so an entry that did not fill it in would fail the check for 2.
    Function_GetEntry(index, nullptr, nullptr, &registered, nullptr);
    EXPECT_EQ(registered, 2) << name;
  }
  // The one argument is the depth. An id above LG_EMPTY_ID shows that a new layer was made, not
  // that the -1 preset came back.
  EXPECT_GT(Call("layer_create", {5}), LG_EMPTY_ID);
  // With one argument the number is an element id. No element has id -1, so the answer is 0, the
  // same value as the preset.
  EXPECT_EQ(Call("layer_tile_exists", {-1}), 0);
}

TEST_F(LayerBuiltins, LayersByNameAndIdAndTheirLists) {
  RValue byName = CallValue("layer_get_id", {Text("tILES")});
  EXPECT_EQ(byName.real, LG_TILES_ID);
  // The two calls run in the order written, since each declarator is completed before the next
  // starts. The checks on consecutive ids and on list order below rely on a being made first.
  double a = Call("layer_create", {0}), b = Call("layer_create", {0});
  EXPECT_GT(a, LG_EMPTY_ID);
  EXPECT_EQ(b, a + 1);
  // The fixture's instance layer is at depth 0 as well. Layers that share a depth are listed in
  // the order they were added, so it comes first, followed by a and b.
  EXPECT_EQ(ArrayOf(CallValue("layer_get_id_at_depth", {Num(0)})),
            (std::vector<double>{LG_INSTANCES_ID, a, b}));
  // No layer at the asked depth gives a one-element array holding -1, not an empty array, so a
  // script cannot use the array length to detect the miss.
  EXPECT_EQ(ArrayOf(CallValue("layer_get_id_at_depth", {Num(4321)})), (std::vector<double>{-1}));
  // Managed layers are left out of the lists.
  Layer_CreateManaged(CurrentRoom, 77);
  EXPECT_EQ(ArrayOf(CallValue("layer_get_id_at_depth", {Num(77)})), (std::vector<double>{-1}));
  // The seven are the fixture's own five layers plus a and b. The managed layer made just above
  // would make it eight if it were counted.
  EXPECT_EQ(ArrayOf(CallValue("layer_get_all", {})).size(), 7u);
  RValue name = CallValue("layer_get_name", {Num(LG_EMPTY_ID)});
  EXPECT_STREQ(ValueGetString(&name), "");
  ValueRelease(&name);
  // layer_depth moves the instances with the layer and never merges.
  Call("layer_depth", {LG_INSTANCES_ID, 100});
  // The built-in has to write the new depth into the instance as well as the layer; checking the
  // layer alone would not notice instances left at their old depth.
  EXPECT_EQ(InstanceById(100001)->depth, 100.0f);
  EXPECT_EQ(Call("layer_get_depth", {LG_INSTANCES_ID}), 100);
  // layer_has_instance: -1, not 0, when the instance is elsewhere.
  EXPECT_EQ(Call("layer_has_instance", {LG_INSTANCES_ID, 100001}), 1);
  EXPECT_EQ(Call("layer_has_instance", {LG_ASSETS_ID, 100001}), -1);
  EXPECT_EQ(Call("layer_has_instance", {LG_INSTANCES_ID, 0}), 1);  // object oBall
  Call("layer_add_instance", {LG_ASSETS_ID, 100002});
  // Adding an instance to another layer updates its layer id and its depth together. If one were
  // written without the other, the instance would claim a layer whose depth it does not have.
  EXPECT_EQ(InstanceById(100002)->layerId, LG_ASSETS_ID);
  EXPECT_EQ(InstanceById(100002)->depth, float(LG_ASSETS_DEPTH));
}

// Puts one background, one sprite and one tile on the empty layer and follows them through
// getters, setters, moves and destruction. The three kinds share id lookup and destruction but
// differ in how they convert numbers, which the paired checks bring out.
TEST_F(LayerBuiltins, ElementsMadeReadAndDestroyedByScripts) {
  double bg = Call("layer_background_create", {LG_EMPTY_ID, 0});
  double sp = Call("layer_sprite_create", {LG_EMPTY_ID, 5, 6, 1});
  double tile = Call("layer_tile_create", {LG_EMPTY_ID, 1, 2, 2, 0, 0, 8, 8});
  // A new background and a new sprite both have all 32 blend bits set, but the background getter
  // answers it signed, as -1, and the sprite getter unsigned, as 4294967295. Scripts that compare
  // the two see different numbers.
  EXPECT_EQ(Call("layer_background_get_blend", {bg}), -1);
  EXPECT_EQ(Call("layer_sprite_get_blend", {sp}), 4294967295.0);
  // The same 0.3 goes to two setters with different truth rules. The tile setter counts it as
  // true, the background setter as false, so sharing one conversion between them would change one
  // of the results below.
  Call("layer_tile_visible", {tile, 0.3});
  Call("layer_background_visible", {bg, 0.3});
  EXPECT_EQ(Call("layer_tile_get_visible", {tile}), 1);
  EXPECT_EQ(Call("layer_background_get_visible", {bg}), 0);
  EXPECT_EQ(Call("layer_tile_exists", {sp}), 1);  // one argument: an element of any kind
  // With two arguments the first is a layer and the element must be a tile on it. The sprite is on
  // that layer and still answers 0, while the one-argument form above answers 1 for the same id.
  EXPECT_EQ(Call("layer_tile_exists", {LG_EMPTY_ID, sp}), 0);
  EXPECT_EQ(Call("layer_get_element_type", {tile}), LAYER_ELEMENT_TILE);
  // The region is the last four creation arguments, left 0, top 0, width 8 and height 8, and not
  // the position 1, 2 that was given before them.
  EXPECT_EQ(ArrayOf(CallValue("layer_tile_get_region", {Num(tile)})), (std::vector<double>{0, 0, 8, 8}));
  Call("layer_tile_blend", {tile, -1});
  // Storing -1 sets all 32 bits and the getter reads them unsigned, so the script does not get
  // back the number it passed.
  EXPECT_EQ(Call("layer_tile_get_blend", {tile}), 4294967295.0);
  // The blend is a float argument: 16777217 is 16777216 before it is truncated.
  Call("layer_tile_blend", {tile, 16777217});
  EXPECT_EQ(Call("layer_tile_get_blend", {tile}), 16777216);
  // Any destroyer removes an element of any kind.
  Call("layer_sprite_destroy", {bg});
  // The id belonged to a background and was given to the sprite destroyer, which must not check
  // the kind before it removes the element.
  EXPECT_EQ(Call("layer_background_exists", {LG_EMPTY_ID, bg}), 0);
  // Destroying the last element of a managed layer destroys it; moving it away does not.
  CLayer* m1 = Layer_CreateManaged(CurrentRoom, 400);
  CLayer* m2 = Layer_CreateManaged(CurrentRoom, 401);
  // The ids are copied out now because destroying the last element also destroys the layer, after
  // which m1 may not be read. The later checks look layers up by id for the same reason.
  int32_t id1 = m1->id, id2 = m2->id;
  // The sprite becomes the sole element of the first managed layer and the tile that of the
  // second, so one layer can be emptied by destruction and the other by a move.
  Call("layer_element_move", {sp, double(id1)});
  Call("layer_element_move", {tile, double(id2)});
  EXPECT_EQ(Call("layer_get_element_layer", {sp}), id1);
  Call("layer_tile_destroy", {sp});
  // The sprite was the layer's last element, so destroying it had to take the layer too and the
  // lookup now finds nothing.
  EXPECT_EQ(Layer_FindById(CurrentRoom, id1), nullptr);
  Call("layer_element_move", {tile, LG_EMPTY_ID});
  EXPECT_NE(Layer_FindById(CurrentRoom, id2), nullptr);
}

// Goes from reading cells of the fixture's map, through index checks and pixel conversion, to maps
// that have no cells or no tile set, and ends with the functions that work on a bare tile word
// without a map. The order matters: the clear overwrites the cells, and the pixel writes after it
// need the global mask restored.
TEST_F(LayerBuiltins, TileMapCellsMasksAndWords) {
  double map = Call("layer_tilemap_get_id", {LG_TILES_ID});
  ASSERT_GE(map, 0);
  EXPECT_EQ(Call("tilemap_get_tile_width", {map}), 16);
  // The cell word comes back whole: tile index 2 in the low bits plus the flag bit 0x10000000, not
  // the index alone.
  EXPECT_EQ(Call("tilemap_get", {map, 2, 0}), double(2u | 0x10000000u));
  // Columns run from 0 to 3, so column 4 is the first one past the edge. A read there gives -1,
  // which cannot be confused with a cell, since cell words read back unsigned.
  EXPECT_EQ(Call("tilemap_get", {map, 4, 0}), -1);
  // Outside the map: false and no notice; an index equal to the tile count is refused until the
  // global mask hides it.
  Notice();
  EXPECT_EQ(Call("tilemap_set", {map, 1, 9, 9}), 0);
  EXPECT_EQ(Notice(), "");
  // The tile set holds 3 tiles, so the valid indices are 0 to 2 and 3 is the first one refused.
  EXPECT_EQ(Call("tilemap_set", {map, 3, 0, 0}), 0);
  EXPECT_EQ(Notice(), "tilemap_set() - tile index outside tile set size\n");
  Call("tilemap_set_global_mask", {0});
  // The mask is applied for the range check: 3 masked with 0 is 0, which is in range. The word is
  // stored unmasked, so the read below still gives 3 while the mask is 0.
  EXPECT_EQ(Call("tilemap_set", {map, 3, 0, 0}), 1);
  EXPECT_EQ(Call("tilemap_get", {map, 0, 0}), 3);
  // The mask is global and outlives the call. The pixel writer below expects index 3 to be refused
  // again, which fails if the mask stays at 0.
  Call("tilemap_set_global_mask", {double(0x7FFFFFFF)});
  // A cell holding all 32 bits reads back as an unsigned number.
  Call("tilemap_clear", {map, -1});
  EXPECT_EQ(Call("tilemap_get", {map, 1, 1}), 4294967295.0);
  // Pixels: the layer sits at (8, 8), tiles are 16 x 16.
  EXPECT_EQ(Call("tilemap_get_cell_x_at_pixel", {map, 8 + 63.5, 10}), 3);
  EXPECT_EQ(Call("tilemap_get_cell_x_at_pixel", {map, 8 + 64, 10}), -1);
  // The tile comes before the pixel position in the arguments. The pixel 28, 28 is 20, 20 inside
  // the map, and 20 / 16 cut down is cell 1, 1. The notice for a bad index says "set count" here
  // and "set size" in tilemap_set.
  EXPECT_EQ(Call("tilemap_set_at_pixel", {map, 3, 8 + 20, 8 + 20}), 0);
  EXPECT_EQ(Notice(), "tilemap_set_at_pixel() - tile index outside tile set count\n");
  EXPECT_EQ(Call("tilemap_set_at_pixel", {map, 2, 8 + 20, 8 + 20}), 1);
  EXPECT_EQ(Call("tilemap_get_at_pixel", {map, 8 + 20, 8 + 20}), 2);
  // A map of 0 by 0.
  double empty = Call("layer_tilemap_create", {LG_TILES_ID, 0, 0, 0, 0, 5});
  Notice();
  // The map was asked for with width 0 and height 5. One zero side is enough for it to count as 0
  // by 0, and it still has a usable id, so the writer finds the map and then declines.
  EXPECT_EQ(Call("tilemap_set", {empty, 1, 0, 0}), 0);
  EXPECT_EQ(Notice(), "tilemap_set() - tilemap is 0 by 0, not setting anything\n");
  // Its cell readers and writers, and those of a map whose tile set does not exist, report (non-fatal).
  double noSet = Call("layer_tilemap_create", {LG_TILES_ID, 0, 0, 999, 2, 2});
  // Rows use two maps that exist but cannot be worked on: one without cells and one created with
  // tile set 999. Creation accepts the missing tile set, so the failure shows up when a built-in
  // needs the tile size.
  const struct {
    const char* name;
    std::vector<double> args;
    const char* message;
  } broken[] = {
      {"tilemap_get", {empty, 0, 0}, "tilemap_get() - tilemap element corrupted"},
      {"tilemap_get_at_pixel", {empty, 0, 0}, "tilemap_get_at_pixel() - tilemap element corrupted"},
      {"tilemap_get_cell_y_at_pixel",
       {empty, 0, 0},
       "tilemap_get_cell_y_at_pixel() - tilemap element corrupted"},
      {"tilemap_set_at_pixel", {empty, 1, 0, 0}, "tilemap_set_at_pixel() - tilemap element corrupted\n"},
      {"tilemap_clear", {empty, 0}, "tilemap_clear() - tilemap element corrupted"},
      {"draw_tilemap", {empty, 0, 0}, "draw_tilemap() - tilemap element corrupted"},
      {"tilemap_get_tile_height", {noSet}, "tilemap_get_tile_height() - could not find tileset for this map"},
      {"tilemap_get_tile_width", {noSet}, "tilemap_get_tile_width() - could not find tileset for this map"},
      {"tilemap_get_cell_x_at_pixel",
       {empty, 0, 0},
       "tilemap_get_cell_x_at_pixel() - tilemap element corrupted"},
      {"tilemap_get_at_pixel", {noSet, 0, 0}, "tilemap_get_at_pixel() - could not find tileset for this map"},
      {"tilemap_get_cell_x_at_pixel",
       {noSet, 0, 0},
       "tilemap_get_cell_x_at_pixel() - could not find tileset for this map"},
      {"tilemap_set_at_pixel",
       {noSet, 1, 0, 0},
       "tilemap_set_at_pixel() - could not find tileset for this map\n"},
  };
  for (const auto& c : broken) {
    ErrorReport_Reset();
    std::vector<RValue> args;
    for (double d : c.args) args.push_back(Num(d));
    RValue r = CallValue(c.name, args);
    // Four arguments identify the tilemap_set_at_pixel rows, whose preset is 0; the others answer
    // -1. A new row with four arguments will be expected to answer 0 as well.
    EXPECT_EQ(r.real, c.args.size() == 4 ? 0 : -1) << c.name;  // the cell writer's preset is false
    ValueRelease(&r);
    EXPECT_EQ(LastError(), c.message) << c.name;
    EXPECT_EQ(ErrorAbort, 0) << c.name;
  }
  ErrorReport_Reset();
  // A script cannot ask for more cells than memory holds, nor for a negative size.
  for (std::pair<double, double> size : {std::pair<double, double>{100000, 100000}, {-1, -5}, {4, -1}}) {
    // The sides must be checked one by one, not by their product: -1 times -5 is 5, which looks
    // like a valid cell count. The first pair asks for 10,000,000,000 cells, more than a 32-bit
    // count can hold.
    EXPECT_EQ(Call("layer_tilemap_create", {LG_TILES_ID, 0, 0, 0, size.first, size.second}), -1);
    EXPECT_EQ(LastError(), "layer_tilemap_create() - tilemap size out of range");
    EXPECT_EQ(ErrorAbort, 0);
    ErrorReport_Reset();
  }

  // Rows for the functions that take a tile word and return a changed word or one part of it. No
  // map is involved.
  struct Word {
    const char* name;
    std::vector<double> args;
    double result;
  } words[] = {
      {"tile_set_index", {double(7 | 0x10000000), 300}, double(300 | 0x10000000)},
      {"tile_set_index", {0, double(0x80000)}, double(0x80000)},  // spills into the flag bits
      {"tile_get_empty", {double(0x20000000)}, 1},
      {"tile_set_flip", {5, 1}, double(5 | 0x20000000)},
      {"tile_set_mirror", {double(5 | 0x10000000), 0.4}, 5},
      {"tile_set_rotate", {5, 0.6}, double(5 | 0x40000000)},
      {"tile_get_rotate", {double(0x40000001)}, 1},
      {"tile_get_index", {double(0x7FFFF | 0x10000000)}, double(0x7FFFF)},
      {"tile_set_empty", {-1}, double(int32_t(0xFFF80000u))},
  };
  // The low 19 bits, 0x7FFFF, hold the index and the bits above it the flags. Setting index 300 in
  // 0x10000007 replaces the 7 and keeps the flag. A switch argument counts as true at 0.6 and
  // false at 0.4, so mirror with 0.4 clears its bit and leaves 5. Emptying -1 clears the low 19
  // bits and gives 0xFFF80000, answered signed as -524288.
  for (const Word& w : words) {
    std::vector<RValue> args;
    for (double d : w.args) args.push_back(Num(d));
    RValue r = CallValue(w.name, args);
    EXPECT_EQ(r.real, w.result) << w.name;
  }
}

// Refusals that name what is missing: reports (non-fatal) or notices, and the room stays as it was.

// Past the tile map, the cell built-ins read their other arguments first to last and the tile map
// once: with all of them unreadable, the errors name each argument once, in order.
TEST_F(LayerBuiltins, CellArgumentsPastTheTileMapAreReadInOrder) {
  const double map = Call("layer_tilemap_get_id", {LG_TILES_ID});
  ASSERT_GE(map, 0);
  const double u = -12345;  // an unreadable (undefined) argument
  // Each call has a valid map first and the unreadable value in the other places, so the built-in
  // gets past its map lookup and tries to read the rest.
  const struct {
    const char* name;
    std::vector<double> args;
  } calls[] = {
      {"tilemap_set", {map, u, u, u}},
      {"tilemap_set_at_pixel", {map, u, u, u}},
      {"tilemap_get", {map, u, u}},
      {"tilemap_get_at_pixel", {map, u, u}},
      {"tilemap_get_cell_x_at_pixel", {map, u, u}},
      {"tilemap_get_cell_y_at_pixel", {map, u, u}},
  };
  for (const auto& c : calls) {
    std::string expected;
    const std::string got = ReaderErrorArguments(c.name, c.args, u, &expected);
    // Both sides list argument positions. Reading y before x, reading one twice or stopping at the
    // first bad one would each make the lists differ.
    EXPECT_EQ(got, expected) << c.name;
  }
  ErrorReport_Reset();
}

// Collects refusals where some state could have been half changed: an instance being moved, a call
// with no room at all, an element sent to a missing layer and an element without its layer. After
// the refused moves, the instance and the element are looked up again to show that they stayed
// put.
TEST_F(LayerBuiltins, RefusalsNameWhatIsMissingAndChangeNothing) {
  const struct {
    const char* name;
    std::vector<double> args;
    const char* message;
  } reported[] = {
      {"layer_add_instance",
       {999, 100001},
       "layer_add_instance() - could not find specified layer in current room"},
      {"layer_add_instance",
       {LG_ASSETS_ID, 199999},
       "layer_add_instance() - could not find specified instance"},
  };
  for (const auto& c : reported) {
    ErrorReport_Reset();
    std::vector<RValue> args;
    for (double d : c.args) args.push_back(Num(d));
    RValue r = CallValue(c.name, args);
    // The message labels the failure here because both rows call the same built-in and its name
    // would not tell them apart.
    EXPECT_EQ(r.real, -1) << c.message;
    ValueRelease(&r);
    EXPECT_EQ(LastError(), c.message);
    EXPECT_EQ(ErrorAbort, 0) << c.message;
  }
  // The first row tried to move this instance to layer 999. It must not have been taken off its
  // own layer before the missing target was noticed.
  EXPECT_EQ(InstanceById(100001)->layerId, LG_INSTANCES_ID);

  // Before any room there is nowhere to make a layer.
  CRoom* room = CurrentRoom;
  // The current room is a global and must be put back before the test goes on. The checks up to
  // that point are EXPECT and not ASSERT, because an ASSERT would return early and leave the
  // pointer null.
  CurrentRoom = nullptr;
  ErrorReport_Reset();
  EXPECT_EQ(Call("layer_create", {0}), -1);
  Notice();
  for (const char* name : {"layer_get_element_layer", "layer_get_element_type", "layer_element_move"}) {
    std::vector<RValue> args = {Num(1)};
    // Moving takes an element and a target layer. With one argument the count check would answer
    // first and the notice about the room would not be reached.
    if (std::string(name) == "layer_element_move") args.push_back(Num(LG_EMPTY_ID));
    RValue r = CallValue(name, args);
    EXPECT_EQ(r.real, -1) << name;
    ValueRelease(&r);
    EXPECT_EQ(Notice(), std::string(name) + "() - room is invalid\n");
  }
  CurrentRoom = room;
  // This report came from layer_create, several calls earlier. It is still the last one because
  // the calls in between wrote notices to the console and no error report.
  EXPECT_EQ(LastError(), "layer_create() - can't create layer");
  EXPECT_EQ(ErrorAbort, 0);
  ErrorReport_Reset();

  // An element moved to a layer the room does not have stays where it was.
  double sprite = Call("layer_sprite_create", {LG_EMPTY_ID, 0, 0, 1});
  Notice();
  EXPECT_EQ(Call("layer_element_move", {sprite, 999}), -1);
  EXPECT_EQ(Notice(), "layer_element_move() - can't find target layer\n");
  EXPECT_EQ(Call("layer_get_element_layer", {sprite}), LG_EMPTY_ID);
  // An element that has lost its layer is named as such.
  CLayer* layer = nullptr;
  // The lookup hands back the element and, through the last parameter, the layer that holds it.
  // That layer is kept so the link can be repaired afterwards.
  CLayerElement* e = Layer_FindElement(CurrentRoom, int32_t(sprite), &layer);
  ASSERT_NE(e, nullptr);
  // Cuts the element's own link while it stays in the layer's list. The built-in therefore still
  // finds the element and must check the link separately, which is why the notice differs from the
  // one for a missing element.
  e->layer = nullptr;
  EXPECT_EQ(Call("layer_get_element_layer", {sprite}), -1);
  // Put back before the fixture is destroyed, so the game is not torn down with an element whose
  // link disagrees with its layer's list.
  e->layer = layer;
  EXPECT_EQ(Notice(), "layer_get_element_layer() - element is not on a valid layer\n");
}

// A destroy event that removes the next element of the walk: each element goes back to its pool
// once, the layer ends empty and the other layers keep theirs.
TEST_F(LayerBuiltins, DestroyingInstancesSurvivesDestroyEventsThatChangeTheLayer) {
  double a = Call("instance_create_layer", {0, 0, LG_EMPTY_ID, 1});
  double b = Call("instance_create_layer", {0, 0, LG_EMPTY_ID, 1});
  ASSERT_GE(a, 100000);
  ASSERT_GE(b, 100000);
  std::vector<double> elements = ArrayOf(CallValue("layer_get_all_elements", {Num(LG_EMPTY_ID)}));
  // Has to be an ASSERT: elements[1] is used below and would read past the end of a shorter array.
  ASSERT_EQ(elements.size(), 2u);
  // Taken after both instances exist, so the difference measured later comes from the destruction
  // and not from the creation.
  const int32_t freeBefore = Layer_PoolStats(LAYER_ELEMENT_INSTANCE).freeCount;
  // The walk starts at the first element; its instance's destroy event removes the second.
  LayerGame_ChainElement() = int32_t(elements[1]);
  Call("layer_destroy_instances", {LG_EMPTY_ID});
  // The chain value was set to the second element's id. Finding -1 shows that the destroy event
  // ran and used it up; otherwise the walk would not have been disturbed and the checks below
  // would prove little.
  EXPECT_EQ(LayerGame_ChainElement(), -1);
  EXPECT_TRUE(ArrayOf(CallValue("layer_get_all_elements", {Num(LG_EMPTY_ID)})).empty());
  // Exactly two more free elements: one more would mean an element was lost, three would mean one
  // was returned twice and could later be handed out to two owners.
  EXPECT_EQ(Layer_PoolStats(LAYER_ELEMENT_INSTANCE).freeCount, freeBefore + 2);
  EXPECT_EQ(ArrayOf(CallValue("layer_get_all_elements", {Num(LG_INSTANCES_ID)})).size(), 2u);
  EXPECT_EQ(ErrorAbort, 0);
}

// With a target room set, the layer built-ins act on that room's stored data in place of the
// running room. The same ids are looked up on both sides to show that neither leaks into the
// other.
TEST_F(LayerBuiltins, TargetRoomWorksOnTheTemplate) {
  Call("layer_set_target_room", {0});
  EXPECT_EQ(Call("layer_get_target_room", {}), 0);
  double id = Call("layer_create", {55});
  // The new layer is found in the stored data of room 0 and, by the next check, not in the running
  // room.
  EXPECT_NE(Layer_FindById(Room_Data(0), int32_t(id)), nullptr);
  EXPECT_EQ(Layer_FindById(CurrentRoom, int32_t(id)), nullptr);
  // An instance id put on a template layer waits there unready.
  Call("layer_add_instance", {id, 100001});
  // The instance is recorded on the template layer by id. The running room has a live instance
  // with that same id, which sets up the check after the layer is destroyed.
  EXPECT_EQ(Layer_GetInstanceLayerId(Room_Data(0), 100001), int32_t(id));
  // Destroying that template layer leaves the live instance of the same id alone.
  Call("layer_destroy", {id});
  EXPECT_EQ(Layer_FindById(Room_Data(0), int32_t(id)), nullptr);
  ASSERT_NE(InstanceById(100001), nullptr);
  // Destroying a layer in the running room would be expected to reach its instances, so the
  // built-in has to tell a template from the running room before it marks anything for removal.
  EXPECT_FALSE(InstanceById(100001)->markedForRemoval);
  Call("layer_reset_target_room", {});
  // -1 means that no target is set. From here ids are looked up in the running room again, where
  // the layer made above was not created.
  EXPECT_EQ(Call("layer_get_target_room", {}), -1);
  EXPECT_EQ(Call("layer_exists", {id}), 0);
  // A target room that does not exist leaves the built-ins on the current room.
  Call("layer_set_target_room", {42});
  EXPECT_EQ(Call("layer_exists", {LG_TILES_ID}), 1);
  // The target stays set between calls, even when it names a room that does not exist, so it has
  // to be reset explicitly.
  Call("layer_reset_target_room", {});
}

TEST_F(LayerBuiltins, DeactivatingALayerStopsAtTheFirstDeactivatedInstance) {
  // Both instances on the layer must be flagged. They can still be found by id while deactivated,
  // which is what lets the activation below reach them again.
  Call("instance_deactivate_layer", {LG_INSTANCES_ID});
  EXPECT_TRUE(InstanceById(100001)->deactivated);
  EXPECT_TRUE(InstanceById(100002)->deactivated);
  Call("instance_activate_layer", {LG_INSTANCES_ID});
  EXPECT_FALSE(InstanceById(100001)->deactivated);
  EXPECT_FALSE(InstanceById(100002)->deactivated);
  // The first argument switches forcing on or off and the second is the depth. It is global
  // drawing state, so the last call switches it off again.
  Call("layer_force_draw_depth", {1, -30});
  EXPECT_EQ(Call("layer_is_draw_depth_forced", {}), 1);
  EXPECT_EQ(Call("layer_get_forced_depth", {}), -30);
  Call("layer_force_draw_depth", {0, 0});
}

TEST_F(LayerBuiltins, BackgroundDrawingNamesSpritesInTheLayerMode) {
  // Index 2 is a sprite and no background: drawn without a report; 7 is neither.
  game.DrawFrame();
  // The old value is released before a new string is written over it, since overwriting a value
  // that owns memory would lose that memory. This comes after the frame is drawn, so reports from
  // drawing do not count.
  ValueRelease(&ErrorLast);
  ValueMakeString(&ErrorLast, "");
  for (const char* name : {"draw_background", "draw_background_tiled"}) {
    // The sprite index goes where a background index is expected. Both the plain and the tiled
    // call have to accept it in this mode, without a report.
    Call(name, {2, 10, 10});
    EXPECT_EQ(LastError(), "") << name;
  }
  Call("draw_background_stretched", {2, 0, 0, 30, 30});
  EXPECT_EQ(LastError(), "");
  Call("draw_background", {7, 0, 0});
  // 7 matches neither a sprite nor a background, so the fallback to sprites must not hide the
  // error. The search is for part of the text, so what surrounds it is free to change.
  EXPECT_NE(LastError().find("Trying to draw non-existing background."), std::string::npos);
}

}  // namespace
