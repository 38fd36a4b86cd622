// The numeric built-ins through the function table, and the registration order of the module.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/function_table.h"
#include "core/random.h"
#include "lib/library.h"
#include "tests/lib/lib_call.h"

namespace {

// Num reads the real field without looking at the kind, so these helpers suit only built-ins whose
// result is a real.
double Call1(const char* name, double a) {
  Val x = Real(a);
  return Num(Call(name, {&x}));
}
double Call2(const char* name, double a, double b) {
  Val x = Real(a), y = Real(b);
  return Num(Call(name, {&x, &y}));
}
double Call4(const char* name, double a, double b, double c, double d) {
  Val w = Real(a), x = Real(b), y = Real(c), z = Real(d);
  return Num(Call(name, {&w, &x, &y, &z}));
}

// Halves round to the even neighbour: 0.5 gives 0 and 2.5 gives 2, but 1.5 gives 2 and 3.5 gives
// 4. A value outside the 32-bit range, such as 3e9, gives the lowest 32-bit integer, while floor
// turns infinity and NaN into 0. frac keeps the sign, so -2.75 gives -0.75. The angle conversions
// use pi at float precision, which is why 180 degrees gives 3.1415927410125732 and not the double
// value of pi.
TEST(MathBuiltins, RoundingAndPowers) {
  struct {
    const char* name;
    double arg, expected;
  } cases[] = {
      {"round", 0.5, 0},
      {"round", 1.5, 2},
      {"round", 2.5, 2},
      {"round", 3.5, 4},
      {"round", -0.5, 0},
      {"round", -2.5, -2},
      {"round", 3e9, -2147483648.0},
      {"floor", INFINITY, 0},
      {"floor", NAN, 0},
      {"floor", -1.5, -2},
      {"ceil", -1.5, -1},
      {"sign", -0.0, 0},
      {"sign", -3, -1},
      {"sign", 2, 1},
      {"frac", -1.25, -0.25},
      {"frac", -2.75, -0.75},
      {"abs", -4, 4},
      {"sqr", -3, 9},
      {"sqrt", 16, 4},
      {"log10", 1000, 3},
      {"log2", 8, 3},
      {"exp", 0, 1},
      {"degtorad", 180, 3.1415927410125732},
      {"radtodeg", 3.1415927410125732, 180},
  };
  // The comparison is exact, with no tolerance, so log10(1000) has to be 3 to the last bit.
  for (auto& c : cases) EXPECT_EQ(Call1(c.name, c.arg), c.expected) << c.name << "(" << c.arg << ")";
  EXPECT_EQ(Call2("power", 2, 10), 1024);
  // The base comes first: the logarithm of 8 to base 2 is 3.
  EXPECT_EQ(Call2("logn", 2, 8), 3);
  // Accepts an infinity of either sign; only the magnitude is checked.
  EXPECT_TRUE(std::isinf(Call1("ln", 0)));
  // The expected value multiplies before it divides. Another order could round differently in the
  // last bit and fail the exact comparison.
  EXPECT_EQ(DegToRad(90), 90 * 3.1415927410125732 / 180);
}

// Each domain error gives 0 and a non-fatal report, so the call still returns to its caller.
// NonFatal() shows the latest report, which lets the checks follow one another without clearing.
// The degree form darccos reports under the name arccos.
TEST(MathBuiltins, DomainErrorsReportAndGiveZero) {
  LibErrors errors;
  EXPECT_EQ(Call1("sqrt", -1), 0);
  EXPECT_EQ(errors.NonFatal(), "Cannot apply sqrt to negative number.");
  EXPECT_EQ(Call1("arcsin", 1.5), 0);
  EXPECT_EQ(errors.NonFatal(), "Error in function arcsin().");
  EXPECT_EQ(Call1("darccos", -2), 0);
  EXPECT_EQ(errors.NonFatal(), "Error in function arccos().");
  // Without this the old arccos report would still be the latest one, and the empty text expected
  // below for a valid argument could not be seen.
  errors.Clear();
  EXPECT_EQ(Call1("arccos", 1), 0);
  EXPECT_EQ(errors.NonFatal(), "");
}

// Results very close to zero have to come out as exactly 0: sin(0.000001) would otherwise be about
// 0.000001, and dcos(90) would keep a small remainder because pi is not exact in binary. Ordinary
// results are rounded to float precision, so the expected sin(1) goes through float before it is
// compared as a double.
TEST(MathBuiltins, TrigonometryFlushesTinyResults) {
  struct {
    const char* name;
    double arg, expected;
  } cases[] = {
      {"sin", 0.000001, 0}, {"cos", 0, 1},      {"sin", 3.14159265358979, 0},
      {"dcos", 90, 0},      {"dsin", 90, 1},    {"dsin", 180, 0},
      {"darcsin", 1, 90},   {"darctan", 1, 45}, {"sin", 1, (double)(float)std::sin((double)1.0f)},
  };
  for (auto& c : cases) EXPECT_EQ(Call1(c.name, c.arg), c.expected) << c.name << "(" << c.arg << ")";
  // The y argument comes first: y 1 with x 0 points straight along the y axis, which is 90
  // degrees.
  EXPECT_EQ(Call2("darctan2", 1, 0), 90);
  EXPECT_EQ(Call2("arctan2", 0, 1), 0);
}

// Angles run counter-clockwise on a screen whose y grows downwards. A target at y -1 is therefore
// up, at 90 degrees, and one at y 1 is down, at 270. Two equal points have no direction and give
// 0.
TEST(MathBuiltins, Geometry) {
  struct {
    double x1, y1, x2, y2, expected;
  } directions[] = {
      {0, 0, 1, 0, 0}, {0, 0, 0, -1, 90}, {0, 0, -1, 0, 180}, {0, 0, 0, 1, 270},
      {5, 5, 5, 5, 0}, {0, 0, 1, -1, 45}, {0, 0, 1, 1, 315},
  };
  for (auto& d : directions)
    EXPECT_EQ(Call4("point_direction", d.x1, d.y1, d.x2, d.y2), d.expected) << d.x2 << "," << d.y2;
  // The distance has float precision, so the square root of 2 is narrowed before the comparison.
  // The next case is a 3-4-5 triangle, whose result needs no rounding.
  EXPECT_EQ(Call4("point_distance", 0, 0, 1, 1), (double)(float)std::sqrt(2.0));
  EXPECT_EQ(Call4("point_distance", 1, 1, 4, 5), 5);
  EXPECT_EQ(Call2("lengthdir_x", 10, 90), 0);
  // The y part is negated to suit the downward axis: length 10 at 90 degrees goes up, to -10, and
  // at 270 goes down, to 10.
  EXPECT_EQ(Call2("lengthdir_y", 10, 90), -10);
  EXPECT_EQ(Call2("lengthdir_y", 10, 270), 10);
  EXPECT_EQ(Call2("lengthdir_x", 10, 180), -10);
  // The result is a minus b, brought into the range from -180 up to but not including 180. 350 -
  // 10 = 340 becomes -20, and 10 - 350 = -340 becomes 20. Both 180 and -180 come out as -180, so a
  // half turn has a single answer.
  struct {
    double a, b, expected;
  } differences[] = {{350, 10, -20}, {10, 350, 20}, {180, 0, -180}, {0, 180, -180}, {90, 45, 45}};
  for (auto& d : differences) EXPECT_EQ(Call2("angle_difference", d.a, d.b), d.expected) << d.a << "," << d.b;
  // 1*3 + 2*4 = 11, so the arguments are two vectors one after the other, not interleaved pairs.
  EXPECT_EQ(Call4("dot_product", 1, 2, 3, 4), 11);
  EXPECT_EQ(Call4("dot_product_normalised", 2, 0, 0, 5), 0);
  // The plain product would be 21; dividing by the lengths 3 and 7 leaves 1. The two spellings are
  // separate table entries, so each gets a case.
  EXPECT_EQ(Call4("dot_product_normalized", 3, 0, 7, 0), 1);
}

TEST(MathBuiltins, Aggregates) {
  Val one = Real(1), two = Real(2), three = Real(3), four = Real(4), text = Str("-5"), five = Real(5),
      ten = Real(10);
  // With an even count the upper of the two middle values is taken, 3 and not 2.5. No arguments at
  // all give 0, for min as well as for median.
  EXPECT_EQ(Num(Call("median", {&one, &two, &three, &four})), 3);
  EXPECT_EQ(Num(Call("median", {})), 0);
  EXPECT_EQ(Num(Call("mean", {&one, &two})), 1.5);
  EXPECT_EQ(Num(Call("min", {})), 0);
  // The string is compared by its numeric value, -5, which is below 1 and 3. The winner is handed
  // back with its own kind, so the result is still a string.
  Val smallest = Call("min", {&three, &text, &one});
  EXPECT_EQ(S(smallest), "-5") << "the string argument itself";
  EXPECT_EQ(Num(Call("max", {&one, &four, &two})), 4);
  EXPECT_EQ(Num(Call("max3", {&one, &four, &two})), 4);
  // The limits are passed the wrong way round, low 10 and high 1. Raising 5 to 10 and then capping
  // at 1 gives 1; applying the limits in the other order would give 10.
  EXPECT_EQ(Num(Call("clamp", {&five, &ten, &one})), 1);
  Val quarter = Real(0.25);
  // 2 + (10 - 2) * 0.25 = 4.
  EXPECT_EQ(Num(Call("lerp", {&two, &ten, &quarter})), 4);

  // Calls the C++ function directly, without the name lookup and the call gate, with a string
  // among the numbers. The text counts as -5, so 4 wins.
  RValue* args[] = {&one.v, &text.v, &four.v};
  Val best;
  F_Max(&best.v, 3, args);
  EXPECT_EQ(Num(best), 4);
}

// Setting the same seed again has to replay the same draws, bit for bit. The ranges are then
// checked by drawing many times, and randomize comes last because it replaces the fixed seed.
TEST(MathBuiltins, RandomFamily) {
  Val seed = Real(1234);
  Call("random_set_seed", {&seed});
  EXPECT_EQ(Num(Call("random_get_seed", {})), 1234);
  std::vector<double> first;
  for (int i = 0; i < 5; i++) first.push_back(Call1("random", 10));
  Call("random_set_seed", {&seed});
  for (int i = 0; i < 5; i++) EXPECT_EQ(Call1("random", 10), first[(size_t)i]);

  // irandom takes one argument, so its b column is unused. A negative limit counts from that limit
  // up to 0, and the range functions accept their ends in either order: 5 and 2 draw from 2 to 5.
  struct {
    const char* name;
    double a, b, low, high;
  } ranges[] = {
      {"irandom", 0, 0, 0, 0},       {"irandom", -3, 0, -3, 0},      {"irandom", 6, 0, 0, 6},
      {"irandom_range", 5, 2, 2, 5}, {"random_range", 4, -4, -4, 4},
  };
  for (auto& r : ranges) {
    bool sawLow = false, sawHigh = false;
    // The widest whole-number range here has seven values, 0 to 6. An even generator misses a
    // given end in all 200 draws with a chance of (6/7)^200, about 4 in 10^14, so a missing end
    // points to a wrong range and not to bad luck.
    for (int i = 0; i < 200; i++) {
      double v = std::string(r.name) == "irandom" ? Call1(r.name, r.a) : Call2(r.name, r.a, r.b);
      EXPECT_GE(v, r.low) << r.name;
      EXPECT_LE(v, r.high) << r.name;
      if (std::string(r.name) != "random_range") {
        EXPECT_EQ(v, std::floor(v)) << r.name;
      }
      sawLow |= v == r.low;
      sawHigh |= v == r.high;
    }
    // random_range draws fractions, for which hitting an exact end cannot be expected.
    if (std::string(r.name) != "random_range") {
      EXPECT_TRUE(sawLow && sawHigh) << r.name << " reaches both ends";
    }
  }
  // The C++ entry point has to treat a negative limit as the built-in does: -2 draws from -2 to 0.
  for (int i = 0; i < 50; i++) {
    int64_t v = F_IRandom(-2);
    EXPECT_TRUE(v >= -2 && v <= 0);
  }
  Val a = Str("x"), b = Str("y");
  for (int i = 0; i < 20; i++) {
    std::string picked = S(Call("choose", {&a, &b}));
    EXPECT_TRUE(picked == "x" || picked == "y");
  }
  // randomize returns the seed it has just chosen, so reading the seed back has to give the same
  // number.
  double s = Num(Call("randomize", {}));
  EXPECT_EQ(Num(Call("random_get_seed", {})), s);
}

// 0.001 and 1e-10 are kept as given, while 0, 1 and -0.5 each end up as 1e-11. The value 1 shows
// that this is not a plain lower bound, since a large setting falls to the small value too.
// Nothing restores the former epsilon, so the last case stays in force for later tests in the same
// process.
TEST(MathBuiltins, Epsilon) {
  struct {
    double set, expected;
  } cases[] = {{0.001, 0.001}, {0, 1e-11}, {1, 1e-11}, {-0.5, 1e-11}, {1e-10, 1e-10}};
  for (auto& c : cases) {
    Val e = Real(c.set);
    Call("math_set_epsilon", {&e});
    EXPECT_EQ(Num(Call("math_get_epsilon", {})), c.expected) << c.set;
  }
}

// The text "1" is not converted, although it looks like a number. This differs from min and max,
// which do read a numeric string.
TEST(MathBuiltins, WrongKindIsTheReadersFatalError) {
  LibErrors errors;
  Val text = Str("1");
  Call("sin", {&text});
  EXPECT_EQ(errors.Fatal(), "sin argument 1 incorrect type (string) expecting a Number (ZVGF)");
}

// With several arguments of a wrong kind, the readers' errors come in argument order, the first bad
// argument first: a game ends on the first, so that is the one the player is told about.
TEST(MathBuiltins, ReadersReportWrongArgumentsInOrder) {
  struct {
    const char* name;
    int count;
    bool arrayFirst;  // the first argument is an array, the others are read
  } cases[] = {{"power", 2, false},
               {"dot_product", 4, false},
               {"dot_product_3d", 6, false},
               {"date_create_datetime", 6, false},
               {"date_create_date", 3, false},
               {"date_valid_datetime", 6, false},
               {"date_valid_date", 3, false},
               {"date_valid_time", 3, false},
               {"date_day_span", 2, false},
               {"date_compare_datetime", 2, false},
               {"date_compare_date", 2, false},
               {"min", 3, false},
               {"max3", 3, false},
               {"array_get_2D", 3, true},
               {"array_set_2D", 4, true}};
  Val size = Real(2);
  // This call also registers the modules if no earlier test has. The loop below looks functions up
  // itself, without Call, and depends on that.
  Val array = Call("array_create", {&size});
  for (const auto& c : cases) {
    ErrorCapture errors;
    // Owns the values that args points to. It keeps its size from here on, because growing it
    // would move them and leave the pointers dangling.
    std::vector<Val> undefined(c.count);
    std::vector<RValue*> args;
    for (Val& v : undefined) {
      ValueSetUndefined(&v.v);
      args.push_back(&v.v);
    }
    // Swaps only the pointer, so the reader of the first argument finds a real array and the
    // errors start at argument 2.
    if (c.arrayFirst) args[0] = &array.v;
    int32_t index = -1;
    ASSERT_TRUE(Function_Find(c.name, &index)) << c.name;
    Val result;
    // The argument count varies by row, which the fixed list taken by Call cannot express, so the
    // gate is called directly.
    CallBuiltinByIndex(nullptr, nullptr, &result.v, c.count, index, args.data());
    std::vector<std::string> expected;
    // Messages count arguments from 1, hence i + 1. For array_get_2D i runs over 1 and 2,
    // expecting errors for arguments 2 and 3; array_set_2D expects the same two, as its fourth
    // argument is skipped.
    for (int i = c.arrayFirst ? 1 : 0; i < c.count; i++) {
      if (std::string(c.name) == "array_set_2D" && i == 3) break;  // the value stored is any value
      expected.push_back(std::string(c.name) + " argument " + std::to_string(i + 1) +
                         " incorrect type (undefined)");
    }
    std::vector<std::string> got;
    // Cuts the message before the kind that was expected, which the readers may word differently.
    // If " expecting" is absent, find gives npos and the whole message is kept.
    for (const std::string& m : ErrorCapture::Messages()) got.push_back(m.substr(0, m.find(" expecting")));
    // Only surplus messages are dropped. A list that is too short stays short and fails the
    // comparison below.
    if (got.size() > expected.size()) got.resize(expected.size());  // what the zeros then lead to
    EXPECT_EQ(got, expected) << c.name;
  }
}

// The names, counts and flags exactly as the modules register them.
TEST(MathBuiltins, RegistrationOrder) {
  // Makes the test independent of run order: it may be the first or the only one to run, and the
  // lookups below need the entries in place.
  LibRegisterOnce();
  const char* math[] = {"is_bool",
                        "is_real",
                        "is_string",
                        "is_array",
                        "is_undefined",
                        "is_int32",
                        "is_int64",
                        "is_ptr",
                        "is_vec3",
                        "is_vec4",
                        "is_matrix",
                        "typeof",
                        "array_length_1d",
                        "array_length_2d",
                        "array_height_2d",
                        "array_get",
                        "array_set",
                        "array_set_pre",
                        "array_set_post",
                        "array_get_2D",
                        "array_set_2D",
                        "array_set_2D_pre",
                        "array_set_2D_post",
                        "array_equals",
                        "array_create",
                        "array_copy",
                        "random",
                        "random_range",
                        "irandom",
                        "irandom_range",
                        "random_use_old_version",
                        "random_set_seed",
                        "random_get_seed",
                        "randomize",
                        "randomise",
                        "abs",
                        "round",
                        "floor",
                        "ceil",
                        "sign",
                        "frac",
                        "sqrt",
                        "sqr",
                        "exp",
                        "ln",
                        "log2",
                        "log10",
                        "sin",
                        "cos",
                        "tan",
                        "arcsin",
                        "arccos",
                        "arctan",
                        "arctan2",
                        "dsin",
                        "dcos",
                        "dtan",
                        "darcsin",
                        "darccos",
                        "darctan",
                        "darctan2",
                        "degtorad",
                        "radtodeg",
                        "power",
                        "logn",
                        "min",
                        "max",
                        "min3",
                        "max3",
                        "mean",
                        "median",
                        "choose",
                        "clamp",
                        "lerp",
                        "real",
                        "bool",
                        "string",
                        "int64",
                        "ptr",
                        "string_format",
                        "chr",
                        "ansi_char",
                        "ord",
                        "string_length",
                        "string_pos",
                        "string_copy",
                        "string_char_at",
                        "string_ord_at",
                        "string_byte_length",
                        "string_byte_at",
                        "string_set_byte_at",
                        "string_delete",
                        "string_insert",
                        "string_lower",
                        "string_upper",
                        "string_repeat",
                        "string_letters",
                        "string_digits",
                        "string_lettersdigits",
                        "string_replace",
                        "string_replace_all",
                        "string_count",
                        "string_hash_to_newline",
                        "point_distance",
                        "point_direction",
                        "lengthdir_x",
                        "lengthdir_y",
                        "point_distance_3d",
                        "dot_product",
                        "dot_product_normalised",
                        "dot_product_normalized",
                        "dot_product_3d",
                        "dot_product_3d_normalised",
                        "dot_product_3d_normalized",
                        "math_set_epsilon",
                        "math_get_epsilon",
                        "angle_difference"};
  // These have to follow the math entries without a gap, since the index below carries on from one
  // list into the other.
  const char* misc[] = {"event_inherited",
                        "event_perform",
                        "event_user",
                        "event_perform_object",
                        "external_define",
                        "external_call",
                        "external_free",
                        "external_define0",
                        "external_call0",
                        "external_define1",
                        "external_call1",
                        "external_define2",
                        "external_call2",
                        "external_define3",
                        "external_call3",
                        "external_define4",
                        "external_call4",
                        "external_define5",
                        "external_call5",
                        "external_define6",
                        "external_call6",
                        "external_define7",
                        "external_call7",
                        "external_define8",
                        "external_call8",
                        "window_handle",
                        "window_device",
                        "show_debug_message",
                        "show_debug_overlay",
                        "debug_event",
                        "debug_get_callstack",
                        "set_program_priority",
                        "set_application_title",
                        "alarm_set",
                        "alarm_get",
                        "variable_global_exists",
                        "variable_global_get",
                        "variable_global_set",
                        "variable_instance_exists",
                        "variable_instance_get",
                        "variable_instance_set",
                        "variable_instance_get_names",
                        "clipboard_has_text",
                        "clipboard_set_text",
                        "clipboard_get_text",
                        "date_current_datetime",
                        "date_current_date",
                        "date_current_time",
                        "date_create_datetime",
                        "date_create_date",
                        "date_create_time",
                        "date_valid_datetime",
                        "date_valid_date",
                        "date_valid_time",
                        "date_inc_year",
                        "date_inc_month",
                        "date_inc_week",
                        "date_inc_day",
                        "date_inc_hour",
                        "date_inc_minute",
                        "date_inc_second",
                        "date_get_year",
                        "date_get_month",
                        "date_get_week",
                        "date_get_day",
                        "date_get_hour",
                        "date_get_minute",
                        "date_get_second",
                        "date_get_weekday",
                        "date_get_day_of_year",
                        "date_get_hour_of_year",
                        "date_get_minute_of_year",
                        "date_get_second_of_year",
                        "date_year_span",
                        "date_month_span",
                        "date_week_span",
                        "date_day_span",
                        "date_hour_span",
                        "date_minute_span",
                        "date_second_span",
                        "date_compare_datetime",
                        "date_compare_date",
                        "date_compare_time",
                        "date_date_of",
                        "date_time_of",
                        "date_datetime_string",
                        "date_date_string",
                        "date_time_string",
                        "date_days_in_month",
                        "date_days_in_year",
                        "date_leap_year",
                        "date_is_today",
                        "date_set_timezone",
                        "date_get_timezone",
                        "game_set_speed",
                        "game_get_speed"};
  // Guards the lists themselves: a name lost from the end of the second one would otherwise go
  // unnoticed, because the loops visit only the names listed.
  ASSERT_EQ(std::size(math), 117u);
  ASSERT_EQ(std::size(misc), 96u);
  int32_t first = -1;
  ASSERT_TRUE(Function_Find("is_bool", &first));
  // Positions are counted from is_bool, so entries registered ahead of the math module do not
  // matter.
  int32_t index = first;
  for (const char* name : math) {
    FunctionEntry* e = nullptr;
    int32_t argc = 0;
    bool pure = false;
    Function_GetEntry(index++, &e, nullptr, &argc, &pure);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->name, name);
    std::string n = name;
    // Within the math module only clamp and lerp carry this flag; every other entry has to have it
    // clear.
    EXPECT_EQ(pure, n == "clamp" || n == "lerp") << name;
    // An argument count of -1 stands for a variable number of arguments. Only these names have
    // their count checked; the counts of the rest are not compared.
    bool variable =
        n == "min" || n == "max" || n == "mean" || n == "median" || n == "choose" || n == "array_create";
    if (variable) {
      EXPECT_EQ(argc, -1) << name;
    }
  }
  for (const char* name : misc) {
    FunctionEntry* e = nullptr;
    int32_t argc = 0;
    bool pure = false;
    Function_GetEntry(index++, &e, nullptr, &argc, &pure);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->name, name);
    std::string n = name;
    // rfind with position 0 can match only at the very start, so this is a prefix test:
    // external_call3 qualifies, as do the numbered and plain forms of external_define.
    EXPECT_EQ(pure, n.rfind("external_", 0) == 0 || n == "game_set_speed" || n == "game_get_speed") << name;
    if (n == "external_define" || n == "external_call") {
      EXPECT_EQ(argc, -1);
    }
  }
  // Shared functions.
  BuiltinFunction a = nullptr, b = nullptr;
  int32_t ia, ib;
  // The two spellings are separate entries, but have to hold the same function pointer, so that
  // they cannot behave differently.
  Function_Find("randomize", &ia);
  Function_Find("randomise", &ib);
  Function_GetEntry(ia, nullptr, &a, nullptr, nullptr);
  Function_GetEntry(ib, nullptr, &b, nullptr, nullptr);
  EXPECT_EQ(a, b);
}

}  // namespace
