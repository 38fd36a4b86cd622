/*
 * Checks the table of named constants: the built-in set, names added by the platform or the game,
 * and lookup by name. The fixture empties the table, clears the hooks and fills it again before
 * each test, so counts start from the same state. Definitions go through trimming and a name
 * check, and refused names arrive as messages in a shared list. Plain lookup ignores letter case,
 * while the asset lookup asks the finder functions first and compares exactly.
 */
#include "core/constants.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/value.h"

namespace {

std::vector<std::string> g_messages;
void RecordMessage(const char* text) { g_messages.push_back(text); }

int g_platformCalls;
void PlatformConstants() {
  ++g_platformCalls;
  Code_Constant_AddReal("os_device", 1);
}

class Constants : public ::testing::Test {
 protected:
  void SetUp() override {
    Code_Constant_Free();
    // The hooks are cleared before Code_Constant_Init because Init calls the platform hook, and a
    // leftover one would change the count.
    Code_Constant_SetPlatformHook(nullptr);
    Code_Constant_SetAssetFinders(nullptr);
    Code_Constant_SetGameNames(nullptr, 0);
    Code_Constant_SetMessageHandler(RecordMessage);
    g_messages.clear();
    Code_Constant_Init();
  }
  void TearDown() override {
    Code_Constant_Free();
    Code_Constant_SetMessageHandler(nullptr);
  }
};

TEST_F(Constants, ThereAre512BuiltinsThenThePlatformOnes) {
  EXPECT_EQ(Code_Constant_Count(), 512);
  Code_Constant_Free();
  EXPECT_EQ(Code_Constant_Count(), 0);
  g_platformCalls = 0;
  Code_Constant_SetPlatformHook(PlatformConstants);
  Code_Constant_Init();
  EXPECT_EQ(g_platformCalls, 1);
  EXPECT_EQ(Code_Constant_Count(), 513);
  // Without this the hook would add its constant again, and the restricted count would be 511
  // instead of 512 - 2 = 510.
  Code_Constant_SetPlatformHook(nullptr);
  // Without DLL conventions (the restricted mode) the two calling conventions are left out.
  Code_Constant_Free();
  Code_Constant_Init(false);
  EXPECT_EQ(Code_Constant_Count(), 510);
  EXPECT_EQ(Code_Constant_Find("dll_cdecl"), nullptr);
  EXPECT_EQ(Code_Constant_Find("dll_stdcall"), nullptr);
  EXPECT_NE(Code_Constant_Find("ty_string"), nullptr);
}

TEST_F(Constants, FindIgnoresLetterCase) {
  struct Case {
    const char* name;
    bool found;
    double value;
  } cases[] = {
      {"c_red", true, 255},
      {"C_RED", true, 255},
      {"self", true, -1},
      {"noone", true, -4},
      {"local", true, -7},
      {"pi", true, static_cast<double>(3.14159265358979323846f)},
      {"c_orange", true, 0x40A0FF},
      {"c_navy", true, 0x800000},
      {"bm_inv_dest_colour", true, 10},
      {"bm_inv_dest_color", false, 0},
      {"cr_size_nesw", true, -6},
      {"cr_size_all", true, -22},
      {"vk_lshift", true, 160},
      {"vk_f12", true, 123},
      {"gp_axisrv", true, 32788},
      {"ev_clean_up", true, 12},
      {"ev_cleanup", true, 12},
      {"ev_system_event", true, 75},
      {"ev_global_gesture_rotate_end", true, 76},
      {"fa_center", true, 1},
      {"fa_directory", true, 16},
      {"os_windows", true, 0},
      {"os_uwp", true, 18},
      {"phy_joint_angle", true, 8},
      {"phy_joint_motor_speed", true, 7},
      {"ugc_match_ControllerBindings", true, 11},
      {"UGC_QUERY_RANKEDBYVOTE", true, 0},
      {"audio_3d", true, 2},
      {"buffer_text", true, 13},
      {"buffer_seek_end", true, 2},
      {"not_a_constant", false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    RValue* v = Code_Constant_Find(c.name);
    ASSERT_EQ(v != nullptr, c.found) << c.name;
    if (!v) continue;
    EXPECT_EQ(v->kind, VALUE_REAL) << c.name;
    EXPECT_EQ(v->real, c.value) << c.name;
  }
  EXPECT_EQ(Code_Constant_Find(nullptr), nullptr);
}

TEST_F(Constants, NewestEntryWins) {
  // c_red is already in the table as 255. The second entry hides it, and a lookup in yet another
  // letter case still gives 7.
  Code_Constant_AddReal("c_red", 7);
  EXPECT_EQ(Code_Constant_Find("C_Red")->real, 7);
  RValue text;
  text.flags = 0;
  ValueMakeString(&text, "hello");
  Code_Constant_Add("greeting", &text);
  ValueRelease(&text);  // the table keeps its own reference
  EXPECT_STREQ(ValueGetString(Code_Constant_Find("greeting")), "hello");
}

TEST_F(Constants, NameCheck) {
  struct Case {
    const char* name;
    bool valid;
  } cases[] = {
      {"score", true},      {"_tmp", true},     {"MAX_LEVEL2", true},   {"2fast", false}, {"", false},
      {"two words", false}, {"dash-ed", false}, {"caf\xc3\xa9", false}, {"a", true},
  };
  for (const Case& c : cases) EXPECT_EQ(Code_Constant_IsValidName(c.name), c.valid) << c.name;
}

TEST_F(Constants, DefineTrimsAndChecksNames) {
  // Spaces, tabs and line breaks around the name are trimmed before the check, and the new
  // constant starts at 0.
  EXPECT_TRUE(Code_Constant_Define("  MAX_MOVES\t\r\n"));
  RValue* v = Code_Constant_Find("max_moves");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->real, 0);
  EXPECT_TRUE(g_messages.empty());

  int32_t before = Code_Constant_Count();
  EXPECT_FALSE(Code_Constant_Define("two words"));
  // Trimming leaves an empty name, which is refused as well. The message puts one space before the
  // name and two after it, so an empty name shows as three spaces in a row.
  EXPECT_FALSE(Code_Constant_Define("   "));
  EXPECT_EQ(Code_Constant_Count(), before);
  ASSERT_EQ(g_messages.size(), 2u);
  EXPECT_EQ(g_messages[0], "Constant name two words  is not valid.");
  EXPECT_EQ(g_messages[1], "Constant name   is not valid.");

  // A very long invalid name is reported whole.
  std::string longName(5000, 'a');
  // The inner space is what makes the name invalid; its length alone is not the reason.
  longName += " b";
  EXPECT_FALSE(Code_Constant_Define(longName.c_str()));
  EXPECT_EQ(g_messages[2], "Constant name " + longName + "  is not valid.");
}

TEST_F(Constants, PrepareStopsAtTheFirstBadName) {
  const char* good[] = {"LEVELS", " PAGES "};
  Code_Constant_SetGameNames(good, 2);
  EXPECT_TRUE(Code_Constant_Prepare());
  EXPECT_NE(Code_Constant_Find("pages"), nullptr);

  const char* bad[] = {"FIRST", "bad name", "NEVER"};
  Code_Constant_SetGameNames(bad, 3);
  EXPECT_FALSE(Code_Constant_Prepare());
  // Names before the bad one stay defined: a failed Prepare does not undo them, and it does not go
  // on to the names after it.
  EXPECT_NE(Code_Constant_Find("first"), nullptr);
  EXPECT_EQ(Code_Constant_Find("never"), nullptr);
  Code_Constant_SetGameNames(nullptr, 0);
}

int32_t FindSprite(const char* name) { return strcmp(name, "spr_heap") == 0 ? 4 : -1; }
// Knows "spr_heap" as well, with 9 against the sprite finder's 4, so the result tells which finder
// was asked first. Both return -1 for a name they don't know.
int32_t FindObject(const char* name) {
  if (strcmp(name, "spr_heap") == 0) return 9;
  if (strcmp(name, "oHeap") == 0) return 12;
  return -1;
}

TEST_F(Constants, AssetIndexPrefersAssetsAndComparesExactly) {
  // The empty initialiser leaves the other finder slots null, so the lookup has to get past slot 1
  // to reach the object finder in slot 2.
  ConstantAssetFinders finders = {};
  finders.find[0] = FindSprite;
  finders.find[2] = FindObject;
  Code_Constant_SetAssetFinders(&finders);
  struct Case {
    const char* name;
    bool found;
    double value;
  } cases[] = {
      {"spr_heap", true, 4},  // a sprite before an object of the same name
      {"oHeap", true, 12},    {"c_red", true, 255}, {"C_RED", false, -1},  // exact comparison here
      {"nothing", false, -1},
  };
  for (const Case& c : cases) {
    RValue out;
    // Starting as undefined shows that the call fills in the result even when it finds nothing:
    // the real number -1.
    ValueSetUndefined(&out);
    EXPECT_EQ(Code_Constant_AssetIndex(c.name, &out), c.found) << c.name;
    EXPECT_EQ(out.kind, VALUE_REAL) << c.name;
    EXPECT_EQ(out.real, c.value) << c.name;
  }
  // The finders struct is local to this test, so it is taken out of use before it goes out of
  // scope.
  Code_Constant_SetAssetFinders(nullptr);
}

}  // namespace
