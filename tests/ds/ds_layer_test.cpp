// What every kind shares: the index rule, ds_exists, ValueCompare and the precision, registration.
#include <cmath>
#include <string>
#include <vector>

#include "core/function_table.h"
#include "core/ref_array.h"
#include "ds/ds_builtins.h"
#include "ds/ds_compare.h"
#include "ds/ds_grid.h"
#include "ds/ds_table.h"

#include "ds_test_util.h"

// Checks the rules that the data structure kinds have in common: how indices are handed out and
// tables grow, how a bad index is answered, how two values are ordered, and what is registered
// under which name. The fixture tests call built-ins directly and inspect return values, captured
// reports and the tables themselves. The comparison and registration-list tests use no fixture,
// since they need no structure. Tests that go through the function table must register the
// built-ins first, and they free the table when done.
class DsLayer : public DsTest {};

TEST_F(DsLayer, IndicesAreReusedLowestFirst) {
  EXPECT_EQ(NewMap(), 0);
  EXPECT_EQ(NewMap(), 1);
  EXPECT_EQ(NewMap(), 2);
  Call(ds_map_destroy, {R(1)});
  EXPECT_EQ(NewMap(), 1);
  Call(ds_map_destroy, {R(2)});
  EXPECT_EQ(NewMap(), 2);
  EXPECT_EQ(NewMap(), 3);
  // Freed above and below the last one handed out, in either order: still the lowest first.
  for (int i = 4; i < 40; ++i) EXPECT_EQ(NewMap(), i);
  // Freed out of order on purpose. They come back as 5, 17, 30, and only when no gap is left does
  // a new index, 40, follow.
  for (int freed : {30, 5, 17}) Call(ds_map_destroy, {R(freed)});
  for (int expected : {5, 17, 30, 40}) EXPECT_EQ(NewMap(), expected);
  Call(ds_map_destroy, {R(0)});
  Call(ds_map_destroy, {R(39)});
  for (int expected : {0, 39, 41}) EXPECT_EQ(NewMap(), expected);
}

TEST_F(DsLayer, SeventeenthCreationGrowsTableBy16AndKeepsIndices) {
  for (int i = 0; i < 16; ++i) EXPECT_EQ(CallR(ds_stack_create, {}), i);
  EXPECT_EQ(g_DsStackTable.capacity, 16);
  // Stored before the table grows, so the read after growth shows that index 5 still leads to the
  // same stack.
  Call(ds_stack_push, {R(5), S("kept")});
  EXPECT_EQ(CallR(ds_stack_create, {}), 16);
  EXPECT_EQ(g_DsStackTable.capacity, 32);
  EXPECT_EQ(Call(ds_stack_top, {R(5)}).Str(), "kept");
}

TEST_F(DsLayer, ExistsNeverReports) {
  int32_t m = NewMap();
  // Only a map exists, at index 0, so just the pair (0, 1) gives 1. The same index with another
  // kind, a kind that is none, a negative index and an unused one all give 0 without a report.
  struct Case {
    double index, kind, expected;
  } cases[] = {{0, 1, 1}, {0, 2, 0}, {0, 7, 0}, {-1, 1, 0}, {5, 1, 0}, {0, 0, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(CallR(ds_exists, {R(c.index), R(c.kind)}), c.expected) << c.index << "," << c.kind;
  Call(ds_map_destroy, {R(m)});
  EXPECT_EQ(CallR(ds_exists, {R(m), R(1)}), 0);
  EXPECT_TRUE(DsCapture::Reports().empty());
}

// ds_exists reads the index before the kind, so a call with both unreadable names the index first,
// and an unreadable index is named whatever the kind.
TEST_F(DsLayer, ExistsReadsTheIndexBeforeTheKind) {
  Function_FreeTable();
  RegisterDataStructureFunctions();
  int32_t exists = -1;
  ASSERT_TRUE(Function_Find("ds_exists", &exists));
  const char* kIndexError = "RT:ds_exists argument 1 incorrect type (undefined) expecting a Number (ZVGI32)";
  const char* kKindError = "RT:ds_exists argument 2 incorrect type (undefined) expecting a Number (ZVGI32)";
  struct Case {
    const char* what;
    V index, kind;
    std::vector<std::string> reports;
  } cases[] = {
      {"both unreadable", U(), U(), {kIndexError, kKindError}},
      {"an unreadable index with a kind that is none", U(), R(7), {kIndexError}},
      {"an unreadable index with the map kind", U(), R(1), {kIndexError}},
  };
  // Not const, because the gate takes pointers to modifiable values.
  for (Case& c : cases) {
    DsCapture::Clear();
    RValue* args[] = {&c.index.v, &c.kind.v};
    V r;
    CallBuiltinByIndex(nullptr, nullptr, &r.v, 2, exists, args);
    // Comparing the whole list checks the order and also that nothing further was reported.
    EXPECT_EQ(DsCapture::Reports(), c.reports) << c.what;
    EXPECT_EQ(r.Real(), 0) << c.what;
  }
  Function_FreeTable();
}

TEST_F(DsLayer, BadIndexReportsAndChangesNothing) {
  V r = Call(ds_list_size, {R(3)});
  EXPECT_TRUE(r.IsUndefined());
  // Stops the test if there is no report, since the next line reads the first one.
  ASSERT_EQ(DsCapture::Reports().size(), 1u);
  EXPECT_EQ(DsCapture::Reports()[0], "Data structure with index does not exist.");
}

TEST_F(DsLayer, PrecisionIsAbsolute) {
  // The sign is dropped: -0.5 is stored as 0.5.
  Call(ds_set_precision, {R(-0.5)});
  EXPECT_EQ(g_DsPrecision, 0.5);
}

TEST(ValueCompare, AcrossKinds) {
  V nullText;  // a string value whose record holds no text
  ValueSetString(&nullText.v, nullptr);
  V ptrLow, ptrHigh;
  // Invented addresses that serve only as values to compare.
  ValueMakePtr(&ptrLow.v, reinterpret_cast<void*>(0x1000));
  ValueMakePtr(&ptrHigh.v, reinterpret_cast<void*>(0x2000));
  V arrA;
  RValue zero;
  ValueMakeReal(&zero, 0);
  // Assigning to element 0 turns the value into an array; arrSame is then a copy of it, expected
  // to compare equal.
  ValueAssign(&arrA.v, &zero, 0);
  V arrSame(arrA);
  // The expected result is -1, 0 or 1. In doubles 0.1 + 0.2 exceeds 0.3 by about 5.6e-17, equal
  // within 1e-8 but greater with no tolerance. As a float 3.0000001 rounds to 3, and against an
  // int64 3.9 is cut to 3. INT32_MIN minus 1 wraps to a positive number, hence 1. Byte C3 is 195
  // when unsigned, above 'a' at 97. Pointers order in reverse: the lower address counts as
  // greater.
  struct Case {
    const char* what;
    V a, b;
    double eps;
    int32_t expected;
  } cases[] = {
      {"0.1+0.2 vs 0.3 within 1e-8", R(0.1 + 0.2), R(0.3), 1e-8, 0},
      {"0.1+0.2 vs 0.3 exact", R(0.1 + 0.2), R(0.3), 0, 1},
      {"less", R(1), R(2), 1e-8, -1},
      {"NaN difference", R(NAN), R(1), 1e-8, 1},
      {"bool with number", B(true), R(1), 0, 0},
      {"real vs int32 as floats", R(3.0000001), I32(3), 0, 0},
      {"int32 vs real", I32(2), R(3), 0, -1},
      {"real vs int64 truncated", R(3.9), I64(3), 0, 0},
      {"int64 vs bool", I64(2), B(true), 0, 1},
      {"int32 vs bool truncated", I32(1), B(true), 0, 0},
      {"int32 equal", I32(-5), I32(-5), 0, 0},
      {"int32 wrapping difference", I32(INT32_MIN), I32(1), 0, 1},
      {"int32 vs int64", I32(-1), I64(0), 0, -1},
      {"strings", S("abc"), S("abd"), 0, -1},
      {"prefix is smaller", S("b"), S("abc"), 0, 1},
      {"bytes compare unsigned", S("\xC3"), S("a"), 0, 1},
      {"empty vs no text", S(""), nullText, 0, 0},
      {"no text vs text", nullText, S("x"), 0, 1},
      {"number vs string", R(5), S("5"), 0, -1},
      {"string vs number", S("5"), R(5), 0, 1},
      {"same array", arrA, arrSame, 0, 0},
      {"pointer lower address", ptrLow, ptrHigh, 0, 1},
      {"pointer higher address", ptrHigh, ptrLow, 0, -1},
      {"undefined pair", U(), U(), 0, 0},
      {"undefined vs number", U(), R(0), 0, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(ValueCompare(&c.a.v, &c.b.v, c.eps), c.expected) << c.what;
}

TEST(ValueCompare, MarksAreIgnored) {
  V marked = R(4);
  // The mark shares the kind field with the type, so the comparison has to mask it off; otherwise
  // two equal numbers would look like different kinds.
  marked.v.kind |= VALUE_MARK_LIST;
  V plain = R(4);
  EXPECT_EQ(ValueCompare(&marked.v, &plain.v, 0), 0);
}

TEST(Registration, OneHundredThirtyInOrder) {
  // An assertion, because the fixed positions below, up to 129, are valid only with this count.
  // Those positions pin the registration order.
  ASSERT_EQ(g_DsBuiltinCount, 130);
  EXPECT_STREQ(g_DsBuiltins[0].name, "ds_set_precision");
  EXPECT_STREQ(g_DsBuiltins[2].name, "ds_stack_create");
  EXPECT_STREQ(g_DsBuiltins[8].name, "ds_stack_push");
  EXPECT_EQ(g_DsBuiltins[8].argc, -1);
  EXPECT_STREQ(g_DsBuiltins[46].name, "ds_map_create");
  EXPECT_STREQ(g_DsBuiltins[73].name, "ds_map_secure_save_buffer");
  EXPECT_STREQ(g_DsBuiltins[129].name, "ds_grid_sort");
  EXPECT_EQ(g_DsBuiltins[129].argc, 3);
  // Each name is compared with all earlier ones, so a duplicate is caught wherever it stands.
  for (int32_t i = 0; i < g_DsBuiltinCount; ++i) {
    EXPECT_NE(g_DsBuiltins[i].function, nullptr);
    for (int32_t j = 0; j < i; ++j) EXPECT_STRNE(g_DsBuiltins[i].name, g_DsBuiltins[j].name);
  }
}

TEST_F(DsLayer, RegisteredBuiltinsRunThroughTheGateAndAccessorsSwitch) {
  Function_FreeTable();
  RegisterDataStructureFunctions();
  EXPECT_EQ(Function_Count(), 130);
  int32_t set = -1, get = -1, create = -1;
  ASSERT_TRUE(Function_Find("ds_grid_set", &set));
  ASSERT_TRUE(Function_Find("ds_grid_get", &get));
  ASSERT_TRUE(Function_Find("ds_grid_create", &create));
  bool pure = false;
  BuiltinFunction fn = nullptr;
  // Outputs that are not wanted are passed as null.
  Function_GetEntry(set, nullptr, &fn, nullptr, &pure);
  EXPECT_TRUE(pure);
  EXPECT_EQ(fn, ds_grid_set);

  V w = R(2), h = R(2);
  RValue* createArgs[] = {&w.v, &h.v};
  V g;
  CallBuiltinByIndex(nullptr, nullptr, &g.v, 2, create, createArgs);
  EXPECT_EQ(g.Real(), 0);

  // Selecting swaps the function behind an existing entry. The index found earlier stays valid, so
  // a caller holding it gets the fast version without a new lookup.
  DsGridSelectAccessors(false);
  Function_GetEntry(set, nullptr, &fn, nullptr, nullptr);
  EXPECT_EQ(fn, ds_grid_set_fast);
  // x = 5 lies outside the 2 by 2 grid.
  V x = R(5), y = R(0), value = R(1);
  RValue* setArgs[] = {&g.v, &x.v, &y.v, &value.v};
  V ignored;
  CallBuiltinByIndex(nullptr, nullptr, &ignored.v, 4, set, setArgs);  // outside: checked, silent
  EXPECT_EQ(DsCapture::Console(), "");
  // Switching back restores the checked functions, and validation mode is expected to be on
  // afterwards.
  DsGridSelectAccessors(true);
  Function_GetEntry(get, nullptr, &fn, nullptr, nullptr);
  EXPECT_EQ(fn, ds_grid_get);
  EXPECT_TRUE(g_ValidationMode);
  Function_FreeTable();
}
