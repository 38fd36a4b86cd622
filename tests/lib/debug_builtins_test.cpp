// Debug text in console-sized pieces, debug events and their keywords, and variables by name.
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "core/ref_array.h"
#include "core/variable_names.h"
#include "gamedata/game_header.h"
#include "world/debug_tag.h"
#include "world/instance.h"
#include "lib/library.h"
#include "tests/lib/lib_call.h"
#include "tests/lib/lib_test_game.h"

namespace {

TEST(DebugBuiltins, MessagesAreCutIntoConsolePieces) {
  // A text of up to 1024 characters goes out in one write with its line break. A longer one is cut
  // every 1023: 1025 leaves 2 characters plus the break, and 3000 leaves 954 plus the break, 955.
  // An empty text still writes the break.
  struct {
    size_t length;
    std::vector<size_t> pieces;  // lengths of the writes, the line break included in the last
  } cases[] = {
      {1024, {1025}},
      {1025, {1023, 3}},
      {3000, {1023, 1023, 955}},
      {0, {1}},
  };
  for (auto& c : cases) {
    std::string text(c.length, 'x');
    // A distinct last character makes a lost or misplaced tail show in the joined text. The length
    // check is needed because back() on an empty string is undefined.
    if (c.length) text.back() = 'E';
    Val v = Str(text.c_str());
    ErrorConsoleCapture capture;
    Call("show_debug_message", {&v});
    std::vector<size_t> got;
    std::string joined;
    for (auto& w : capture.console.writes) {
      got.push_back(w.size());
      joined += w;
    }
    EXPECT_EQ(got, c.pieces) << c.length;
    EXPECT_EQ(joined, text + "\n") << c.length;
  }
  // Whole reals print without decimals, other reals with two places, and a boolean as its number.
  struct {
    Val value;
    const char* line;
  } values[] = {{Real(3), "3\n"}, {Real(2.5), "2.50\n"}, {Bool(1), "1\n"}, {Val(), "undefined\n"}};
  for (auto& v : values) {
    ErrorConsoleCapture capture;
    F_ShowDebugMessage(&v.value.v);
    // Asserted, not expected, because the next line reads the first write and there may be none.
    ASSERT_EQ(capture.console.writes.size(), 1u);
    EXPECT_EQ(capture.console.writes[0], v.line);
  }
}

TEST(DebugBuiltins, EventKeywordsCompareLeadingCharacters) {
  struct {
    const char* text;
    bool trace, badRefs, gc;
  } cases[] = {
      {"VMTraceOnX", true, false, false},      {"VMTraceOff", false, false, false},
      {"VMBadRefsIgnore", false, true, false}, {"VMBadRefsCrash", false, false, false},
      {"MultithreadGCOn", false, false, true}, {"MultithreadGCOff", false, false, false},
      {"VMTrace", false, false, false},
  };
  // The cases share these switches and run in order: each Off row clears what the On row before it
  // set, and the last row, which matches no keyword, must leave them all off. Reordering the table
  // changes what it proves.
  g_DebugSwitches = {};
  for (auto& c : cases) {
    Val t = Str(c.text);
    Call("debug_event", {&t});
    EXPECT_EQ(g_DebugSwitches.vmTrace, c.trace) << c.text;
    EXPECT_EQ(g_DebugSwitches.vmBadRefsIgnore, c.badRefs) << c.text;
    EXPECT_EQ(g_DebugSwitches.multithreadGc, c.gc) << c.text;
  }
  // Six letters are enough for the memory total, which goes to the release console and flips nothing.
  CaptureConsole release;
  // The console is swapped for one call and put back before the first assertion, since a failed
  // ASSERT returns at once and would leave the global pointing at a local object.
  tagIConsole* saved = ReleaseConsole;
  ReleaseConsole = &release;
  Val dump = Str("DumpMe");
  Call("debug_event", {&dump});
  ReleaseConsole = saved;
  ASSERT_EQ(release.writes.size(), 1u);
  // The match keeps iterators into release.writes[0], so that string must stay unchanged until
  // both numbers have been read.
  std::smatch total;
  ASSERT_TRUE(std::regex_match(release.writes[0], total,
                               std::regex("Total memory used = ([0-9]+)\\(0x([0-9a-f]{8,})\\) bytes\n")))
      << release.writes[0];
  // The total is printed twice and both must agree: 4096 would read 4096(0x00001000), the
  // hexadecimal padded to at least eight digits.
  EXPECT_EQ(std::stoull(total[1].str()), std::stoull(total[2].str(), nullptr, 16));
  EXPECT_FALSE(g_DebugSwitches.vmTrace || g_DebugSwitches.vmBadRefsIgnore || g_DebugSwitches.multithreadGc);
  // The debugger hears of an event after it has acted: the switch is already set when the tag goes out.
  static std::vector<std::string> tags;
  // Static storage outlives a run, so a repeated run in the same process must start from an empty
  // list.
  tags.clear();
  auto savedTag = g_DebugTag;
  const bool layerMode = g_GameHeader.layerMode;
  const uint8_t debugFlag = g_GameHeader.debugFlag;
  // A lambda without captures converts to a plain function pointer, which is why tags is static
  // and not a captured local. It looks at vmTrace at the moment of the call, so " traced" appears
  // only if the switch was set first.
  g_DebugTag = [](uint32_t category, const char* text) {
    tags.push_back(std::to_string(category) + ":" + text + (g_DebugSwitches.vmTrace ? " traced" : ""));
  };
  g_GameHeader.layerMode = true;
  g_GameHeader.debugFlag = 0;
  Val traceOn = Str("VMTraceOn");
  Call("debug_event", {&traceOn});
  // The hook and the two header fields are global, so all three are restored before the result is
  // checked.
  g_DebugTag = savedTag;
  g_GameHeader.layerMode = layerMode;
  g_GameHeader.debugFlag = debugFlag;
  EXPECT_EQ(tags, std::vector<std::string>{"1:VMTraceOn traced"});
  g_DebugSwitches.vmTrace = false;
  Val on = Real(1), off = Real(0);
  Call("show_debug_overlay", {&on});
  // The overlay owns the bit of value 2 here, and switching it off brings the flags back to 0.
  EXPECT_EQ(g_DebugSwitches.displayFlags, 2u);
  Call("show_debug_overlay", {&off});
  EXPECT_EQ(g_DebugSwitches.displayFlags, 0u);
}

TEST(VariableBuiltins, GlobalsByName) {
  LibTestGame_NewRoom();
  // The first check needs a name that no global has yet, and kqNever must stay unset throughout,
  // so neither should be reused for a global elsewhere.
  Val fresh = Str("kqFresh"), seven = Real(7), x = Str("x"), never = Str("kqNever"), score = Str("score");
  EXPECT_EQ(Num(Call("variable_global_exists", {&fresh})), 0);
  Call("variable_global_set", {&fresh, &seven});
  EXPECT_EQ(Call("variable_global_exists", {&fresh}).v.kind, VALUE_BOOL);
  EXPECT_EQ(Num(Call("variable_global_exists", {&fresh})), 1);
  EXPECT_EQ(Num(Call("variable_global_get", {&fresh})), 7);
  // The first write gives the slot flags 7; a later one keeps the slot's flags (here made enumerable
  // and writable only), whatever the value's.
  RValue* cell = GlobalObject_Get()->FindSlot(VariableSlotFind(GlobalObject_Get(), "kqFresh"));
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->flags, 7u);
  cell->flags = VALUE_FLAG_ENUMERABLE | VALUE_FLAG_WRITABLE;
  Val eight = Real(8);
  // The value carries a flag the slot has just lost, so copying the value's flags along with its
  // number would be noticed.
  eight.v.flags = VALUE_FLAG_CONFIGURABLE;
  Call("variable_global_set", {&fresh, &eight});
  EXPECT_EQ(cell->flags, uint32_t(VALUE_FLAG_ENUMERABLE | VALUE_FLAG_WRITABLE));
  EXPECT_EQ(Num(Call("variable_global_get", {&fresh})), 8);
  EXPECT_EQ(Call("variable_global_get", {&never}).v.kind, VALUE_UNDEFINED);
  // The get just before must not have created the variable it failed to find.
  EXPECT_EQ(Num(Call("variable_global_exists", {&never})), 0);
  // An instance built-in is no global: get gives undefined, set does nothing, exists is false.
  EXPECT_EQ(Call("variable_global_get", {&x}).v.kind, VALUE_UNDEFINED);
  Call("variable_global_set", {&x, &seven});
  EXPECT_EQ(Num(Call("variable_global_exists", {&x})), 0);
  // A global built-in goes through its setter and getter.
  Call("variable_global_set", {&score, &seven});
  EXPECT_EQ(Num(Call("variable_global_get", {&score})), 7);
  EXPECT_EQ(Num(Call("variable_global_exists", {&score})), 1);
}

TEST(VariableBuiltins, InstancesByName) {
  CRoom* room = LibTestGame_NewRoom();
  CInstance* a = LibTestGame_AddInstance(room, O_BASE);
  CInstance* b = LibTestGame_AddInstance(room, O_CHILD);
  // Instances can be named by id, by object or by -1 for self; O_LONE has no instance in this
  // room, and 12345678 stands for an id that nothing has.
  Val idA = Real(a->id), idB = Real(b->id), self = Real(-1), base = Real(O_BASE), lone = Real(O_LONE);
  Val hp = Str("kqHp"), mp = Str("kqMp"), five = Real(5), six = Real(6), x = Str("x"), none = Real(12345678);

  EXPECT_EQ(Num(Call("variable_instance_exists", {&base, &hp})), 0);
  // Only b receives the variable. The checks below rely on this to tell which instances each form
  // of the first argument reaches.
  Call("variable_instance_set", {&idB, &hp, &five});
  EXPECT_EQ(Num(Call("variable_instance_exists", {&base, &hp})), 1) << "an object with its descendants";
  // The last argument of Call is the instance that runs the built-in, and -1 resolves to it: a
  // lacks the variable and b has it.
  EXPECT_EQ(Num(Call("variable_instance_exists", {&self, &hp}, a)), 0) << "self";
  EXPECT_EQ(Num(Call("variable_instance_exists", {&self, &hp}, b)), 1);
  EXPECT_EQ(Num(Call("variable_instance_exists", {&lone, &hp})), 0);
  EXPECT_EQ(Num(Call("variable_instance_get", {&idB, &hp})), 5);
  EXPECT_EQ(Call("variable_instance_get", {&idA, &hp}).v.kind, VALUE_UNDEFINED);
  // Unlike the exists check, get does not resolve -1, so the result is undefined although b holds
  // the variable.
  EXPECT_EQ(Call("variable_instance_get", {&self, &hp}, b).v.kind, VALUE_UNDEFINED) << "ids only";
  EXPECT_EQ(Call("variable_instance_get", {&none, &hp}).v.kind, VALUE_UNDEFINED);
  Call("variable_instance_set", {&none, &hp, &five});  // nothing to set, nothing breaks

  // Built-in variables through their setters.
  Call("variable_instance_set", {&idA, &x, &six});
  // The value lands in the instance's own field, not in a slot made under the name x.
  EXPECT_EQ(a->x, 6);
  EXPECT_EQ(Num(Call("variable_instance_get", {&idA, &x})), 6);

  Call("variable_instance_set", {&idB, &mp, &six});
  Val names = Call("variable_instance_get_names", {&idB});
  ASSERT_EQ(names.v.kind, VALUE_ARRAY);
  std::vector<std::string> got;
  // The array's length is not asked for: the loop ends at the first index without an element,
  // where a null pointer comes back.
  for (int32_t i = 0;; i++) {
    const RValue* e = ValueArrayElement(&names.v, i);
    if (!e) break;
    got.push_back(ValueGetString(e));
  }
  // Sorted so that the test does not depend on the order in which the names are listed.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"kqHp", "kqMp"}));
  // An unknown id still gives a result that can be indexed, with no elements in it.
  Val empty = Call("variable_instance_get_names", {&none});
  EXPECT_EQ(ValueArrayElement(&empty.v, 0), nullptr);
  // Reading never makes a slot.
  Val absent = Str("kqAbsent");
  Call("variable_instance_get", {&idA, &absent});
  Val namesA = Call("variable_instance_get_names", {&idA});
  // The list is empty even though x was set on this instance above, so built-in variables are not
  // among the names.
  EXPECT_EQ(ValueArrayElement(&namesA.v, 0), nullptr);
}

}  // namespace
