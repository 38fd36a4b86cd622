// The standard objects as a byte-code game meets them: expressions compiled into a game with the
// object-runtime flag, built with the game-data builder and run by the runner program itself, each
// expression's printed value (or the text of what it threw) read back from the console file.
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/js/js_expr_support.h"
#include "tests/js/js_program_support.h"

namespace {

using Row = JsProgramRow;
using Shown = JsProgramShown;

Shown ShowAll(const std::string& name, const std::vector<std::string>& expressions,
              const JsProgramScripts& scripts = {}, const std::string& code = "") {
  return JsShowAllInProgram(name, expressions, scripts, code);
}

Shown RunRows(const std::string& name, const std::vector<Row>& rows, const JsProgramScripts& scripts = {},
              const std::string& code = "", bool plainObject = false) {
  return JsRunRowsInProgram(name, rows, scripts, code, plainObject);
}

}  // namespace

// new Object of a value that is no JavaScript value (a runner array here) makes a new empty object;
// a primitive gives its wrapper and an object itself.
TEST(JsProgram, NewObjectOfARunnerValueIsANewObject) {
  RunRows("new_object", {{"typeof new Object(kq.array_create(2))", "object"},
                         {"Object.keys(new Object(kq.array_create(2))).length", "0"},
                         {"Object.getPrototypeOf(new Object(kq.array_create(2))) === Object.prototype", "1"},
                         {"new Object(\"ab\").length", "2"},
                         {"new Object(Math) === Math", "1"},
                         {"typeof new Object(null)", "object"}});
}

// A bound function starts with a copy of its target's own properties, their flags with them; its
// "length", "caller" and "arguments" are then its own.
TEST(JsProgram, BindCopiesTheTargetsOwnProperties) {
  RunRows("bind", {{"RegExp.bind(null).prototype === RegExp.prototype", "1"},
                   {"Object.defineProperty(Math.min, \"tag\", {\"value\": 7}).bind(null).tag", "7"},
                   {"Object.getOwnPropertyDescriptor(Object.defineProperty(Math.max, \"tag\", {\"value\": 7, "
                    "\"enumerable\": true}).bind(null), \"tag\").enumerable",
                    "1"},
                   {"Object.getOwnPropertyDescriptor(Math.max.bind(null), \"tag\").writable", "0"},
                   {"Math.max.bind(null).bind(null).tag", "7"},
                   {"Math.abs.bind(null).tag", "undefined"}});
}

// The comparison opcode finds an unset operand itself and raises a ReferenceError before any
// equality rule is asked; null equals only undefined and null.
TEST(JsProgram, EqualityWithAnUnsetOperandRaisesAReferenceError) {
  RunRows("unset_equality",
          {{"unset == null", "throws ReferenceError: could not find variable before comparison"},
           {"null == unset", "throws ReferenceError: could not find variable after comparison"},
           {"unset == unset", "throws ReferenceError: could not find variable before comparison"},
           {"null == null", "1"},
           {"null == 0", "0"}});
}

// RegExp: a pattern, subject or flags argument that gives no string raises the TypeError that names
// it; a missing subject is the text "undefined"; a matcher error (here the match limit) is named on
// the release console in the spelling of each routine, and ends the search.
TEST(JsProgram, RegExpArgumentsAndMatcherErrors) {
  const std::string runaway = std::string(40, 'a') + "c";
  const std::string test = "/^(a+)+$/.test(\"" + runaway + "\")",
                    search = "\"" + runaway + "\".search(/^(a+)+$/)";
  Shown s =
      RunRows("regexp", {{"new RegExp(Object.create(null))",
                          "throws TypeError: Could not convert pattern argument to a string in new RegExp"},
                         {"new RegExp(\"a\", Object.create(null))",
                          "throws TypeError: Could not convert flags argument to a string in new RegExp"},
                         {"/a/.exec(Object.create(null))",
                          "throws TypeError: Could not convert pattern argument to a string in new RegExp"},
                         {"/a/.test(Object.create(null))",
                          "throws TypeError: Could not convert pattern argument to a string in new RegExp"},
                         {"\"a\".search(Object.create(null))",
                          "throws TypeError: Could not convert pattern argument to a string in new RegExp"},
                         {"/undefined/.test()", "1"},
                         {"/ndefi/.exec()", "ndefi"},
                         {"/^$/.test()", "0"},
                         {test.c_str(), "0"},
                         {search.c_str(), "-1"}});
  EXPECT_NE(s.release.find("\nunkown error\n"), std::string::npos) << s.release;
  EXPECT_NE(s.release.find("\nunknown error\n"), std::string::npos) << s.release;
}

// search takes any object of class "RegExp" as it is: the prototype, which has no pattern, is the
// matcher's null pattern, named on the release console, and finds nothing.
TEST(JsProgram, SearchWithTheRegExpPrototypeFindsNothing) {
  Shown s = RunRows("search_prototype", {{"\"abc\".search(RegExp.prototype)", "-1"}});
  EXPECT_NE(s.release.find("PCRE_ERROR_NULL error\n"), std::string::npos) << s.release;
}

// defineProperties (and create with properties) takes only an object: a number or a text is refused
// with a TypeError after a console line saying what it would have needed.
TEST(JsProgram, PropertiesFromANumberOrATextAreRefusedWithAConsoleLine) {
  Shown s =
      RunRows("define_properties", {{"Object.defineProperties({}, 5)", "throws TypeError: NoMessage"},
                                    {"Object.create({}, 7)", "throws TypeError: NoMessage"},
                                    {"Object.defineProperties({}, \"x\")", "throws TypeError: NoMessage"},
                                    {"Object.defineProperties({}, undefined)", "throws TypeError: NoMessage"},
                                    {"Object.defineProperties({}, {\"a\": {\"value\": 1}}).a", "1"}});
  const std::string number = "should be converting this to a Boolean or Number but they don't exist yet\n",
                    text = "should be converting this to a String but they don't exist yet\n";
  size_t first = s.release.find(number);
  ASSERT_NE(first, std::string::npos) << s.release;
  EXPECT_NE(s.release.find(number, first + 1), std::string::npos) << s.release;
  EXPECT_NE(s.release.find(text), std::string::npos) << s.release;
}

// The test hooks take their text as it stands: $PRINT writes it to the release console with no format
// and no line end of its own, $FAIL ends the game with it as the run-time error. A number or bool is
// printed as the runner prints a value.
TEST(JsProgram, TestHooksTakeTheirTextAsItStands) {
  Shown s = ShowAll("print",
                    {"p = kq[\"$PRINT\"](\"<a%sb>\"); p = kq[\"$PRINT\"](12); p = kq[\"$PRINT\"](\"<c>\"); "
                     "p = kq[\"$PRINT\"](2.5); p = kq[\"$PRINT\"](true); p = kq[\"$PRINT\"](\"|\"); 5",
                     "kq[\"$FAIL\"](\"<stop %d>\")", "6"});
  EXPECT_NE(s.release.find("<a%sb>12<c>2.501|"), std::string::npos) << s.release;
  ASSERT_EQ(s.lines.size(), 3u);
  EXPECT_EQ(s.lines[0], "5");
  EXPECT_EQ(s.lines[2], "<not shown>");
  EXPECT_NE(s.run.exitCode, 0);
  EXPECT_NE(s.run.out.find("<stop %d>\n"), std::string::npos) << s.run.out;
}

// "$nn": with ten pairs or more a second digit is part of the reference, which names nothing when the
// match has no such pair; with fewer pairs the digit after "$d" is text.
TEST(JsProgram, TwoDigitCaptureReferences) {
  const char* ten = "\"abcdefghij\".replace(/(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)/, ";
  const std::string twelve = std::string(ten) + "\"<$12>\")", tenth = std::string(ten) + "\"<$10>\")";
  const std::string first = std::string(ten) + "\"<$1>\")", zeroes = std::string(ten) + "\"<$01>\")";
  RunRows("dollars", {{twelve.c_str(), "<>"},
                      {tenth.c_str(), "<j>"},
                      {first.c_str(), "<a>"},
                      {zeroes.c_str(), "<a>"},
                      {"\"abc\".replace(/(a)/, \"<$12>\")", "<a2>bc"}});
}

// JSON.parse: where the tokener stops before the end of the text, the message names the place,
// whether a second value follows or a character cannot be taken; an error at the end is the general
// one.
TEST(JsProgram, JsonParseNamesWhereItStopped) {
  RunRows("json", {{"JSON.parse(\"[1,}\")",
                    "throws SyntaxError: JSON.parse - unexpected non-whitespace character at pos 3 of input"},
                   {"JSON.parse(\"[1 2]\")",
                    "throws SyntaxError: JSON.parse - unexpected non-whitespace character at pos 3 of input"},
                   {"JSON.parse(\"1 2\")",
                    "throws SyntaxError: JSON.parse - unexpected non-whitespace character at pos 2 of input"},
                   {"JSON.parse(\"[1,\")", "throws SyntaxError: JSON.parse - error parsing input data"},
                   {"JSON.parse(\"[1, 2] \").length", "2"}});
}

// JSON.stringify writes the runner's own values as the runner writes them, not as null: a runner array
// as one JSON array of its elements (an object element as the object) and a pointer as its text.
TEST(JsProgram, JsonStringifyWritesRunnerValues) {
  RunRows("json_runner_values",
          {{"JSON.stringify(kq.array_create(2))", "[ 0, 0 ]"},
           {"JSON.stringify(kq.array_create(0))", "[ ]"},
           {"JSON.stringify({\"m\": kq.matrix_build_identity()})",
            "{ \"m\": [ 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 ] }"},
           {"JSON.stringify(kq.array_create(1, {\"a\": \"x\"}))", "[ { \"a\": \"x\" } ]"},
           {"JSON.stringify(kq.pointer_null)", "\"(nil)\""}});
}

// json_encode writes an object a map, a list or a runner array holds as JSON.stringify writes it (the
// same object twice, not nested in itself, is no cycle); an object nested in itself under a map, even
// through a runner array, is the TypeError JSON.stringify raises, not endless recursion.
TEST(JsProgram, JsonEncodeWritesObjectsInsideMapsAndEndsCyclesWithTheError) {
  const char* circular = "throws TypeError: Converting circular structure to JSON";
  RunRows(
      "json_encode_objects",
      {{"m = kq.ds_map_create(); r = kq.ds_map_add(m, \"o\", {\"a\": \"x\", \"n\": [true, 2.5]}); "
        "kq.json_encode(m)",
        "{ \"o\": { \"a\": \"x\", \"n\": [ true, 2.5 ] } }"},
       {"m = kq.ds_map_create(); r = kq.ds_map_add(m, \"a\", kq.array_create(2, {\"k\": \"v\"})); "
        "kq.json_encode(m)",
        "{ \"a\": [ { \"k\": \"v\" }, { \"k\": \"v\" } ] }"},
       {"m = kq.ds_map_create(); l = kq.ds_list_create(); r = kq.ds_list_add(l, {\"k\": 1.5}); "
        "r = kq.ds_map_add_list(m, \"l\", l); kq.json_encode(m)",
        "{ \"l\": [ { \"k\": 1.5 } ] }"},
       {"c = {}; c[\"self\"] = c; m = kq.ds_map_create(); r = kq.ds_map_add(m, \"c\", c); "
        "kq.json_encode(m)",
        circular},
       {"d = {}; d[\"arr\"] = kq.array_create(1, d); m = kq.ds_map_create(); r = kq.ds_map_add(m, \"d\", d); "
        "kq.json_encode(m)",
        circular},
       {"JSON.stringify(kq.array_create(1, d))", circular}});
}

// A built-in given an object for a number reads it as the runtime converts it: made primitive with
// valueOf first, 0 when it has no primitive form.
TEST(JsProgram, BuiltinsReadAnObjectAsANumberValueOfFirst) {
  RunRows("object_arguments", {{"n = new Number(5); n[\"toString\"] = Math.max; kq.floor(n)", "5"},
                               {"o = {}; o[\"valueOf\"] = Math.max; kq.floor(o)", "-inf"},
                               {"kq.floor(Object.create(null))", "0"},
                               {"kq.floor(\"1d5\")", "100000"}});
}

// Math.round gives the nearest integer, ties to even, of any number: large values and NaN as they
// are (not through 32 bits).
TEST(JsProgram, MathRoundOfLargeValuesAndNaN) {
  RunRows("round", {{"Math.round(3000000000)", "3000000000"},
                    {"Math.round(-3000000000.4)", "-3000000000"},
                    {"Math.round(Math.sqrt(-1))", "NaN"},
                    {"Math.round(Math.log(0))", "-inf"},
                    {"Math.round(2.5)", "2"},
                    {"Math.round(-0.4)", "0"}});
}

// A value without a primitive form (an object without a prototype) where == converts it (a number
// preferred, so even a Date is asked for valueOf first), where `in` needs its name and where Number
// converts it: each raises the TypeError naming what failed. String() of an unset value is the empty
// text, and Object.getPrototypeOf answers null for an object without a prototype.
TEST(JsProgram, ConversionFailuresRaiseTheirTypeErrors) {
  const char* leftPrimitive = "throws TypeError: Failed to convert left-hand-side of == to a primitive.";
  const char* rightPrimitive = "throws TypeError: Failed to convert right-hand-side of == to a primitive.";
  RunRows("conversions", {{"Object.create(null) == 1", leftPrimitive},
                          {"Object.create(null) == \"a\"", leftPrimitive},
                          {"1 == Object.create(null)", rightPrimitive},
                          {"\"a\" == Object.create(null)", rightPrimitive},
                          {"true == Object.create(null)", rightPrimitive},
                          {"Object.create(null) == Object.create(null)", "0"},
                          {"null == Object.create(null)", "0"},
                          {"d = new Date(5); d[\"valueOf\"] = Math.min; d == Infinity", "1"},
                          {"Object.create(null) in {}",
                           "throws TypeError: could not convert left-hand side of in operator to a string"},
                          {"\"a\" in {\"a\": 1}", "1"},
                          {"Number(Object.create(null))", "throws TypeError: Could not convert to a number"},
                          {"Number(\"12\")", "12"},
                          {"Number()", "0"},
                          {"String(unset).length", "0"},
                          {"String(unset) === \"\"", "1"},
                          {"String(undefined)", "undefined"},
                          {"Object.getPrototypeOf(Object.create(null)) === null", "1"}});
}

// Redefining an accessor property by an accessor descriptor is said as a run-time error that does
// not end the game, and the new accessor replaces the old.
TEST(JsProgram, RedefiningAnAccessorIsReportedAndDone) {
  const char* first = "o = Object.defineProperty({}, \"a\", {\"get\": Math.max, \"configurable\": true}); ";
  Shown s = RunRows(
      "accessors",
      {{(std::string(first) + "o.a").c_str(), "-inf"},
       {(std::string(first) + "u = Object.defineProperty(o, \"a\", {\"get\": Math.min}); o.a").c_str(),
        "inf"},
       {"Object.getOwnPropertyDescriptor(o, \"a\").get === Math.min", "1"}});
  const std::string message = "these are both accessors i guess??";
  size_t at = s.console.find(message);
  EXPECT_NE(at, std::string::npos) << s.console;
  EXPECT_EQ(s.console.find(message, at + 1), std::string::npos) << "reported once: " << s.console;
  EXPECT_EQ(s.run.out.find("ended by an error"), std::string::npos) << s.run.out;
}

// Function.prototype.toString names a script function by its script and a native one by its
// routine's address.
TEST(JsProgram, FunctionTextNamesTheScript) {
  Shown s = ShowAll("function_text",
                    {"kq[\"@@script_ref@@\"](100000).toString()", "kq[\"@@script_ref@@\"](100000)()",
                     "Math.max.toString()", "Math.max.toString() === Math.min.toString()"},
                    {{"s_three", "s_three_code"}},
                    ".code s_three_code\n        push.d 3\n        conv.d.v\n        ret.v\n");
  EXPECT_EQ(s.run.exitCode, 0) << s.run.out;
  ASSERT_EQ(s.lines.size(), 4u);
  EXPECT_EQ(s.lines[0], "function s_three() {}");
  EXPECT_EQ(s.lines[1], "3");
  EXPECT_TRUE(std::regex_match(s.lines[2], std::regex("function 0x[0-9a-f]+\\(\\) \\{\\}"))) << s.lines[2];
  EXPECT_EQ(s.lines[3], "0");
}

// A String wrapper's index properties are stored undefined with flags 7 and read as the characters;
// a value assigned under an index is stored and read instead, the text itself unchanged. A frozen
// wrapper keeps its characters.
TEST(JsProgram, AValueAssignedToAStringIndexIsReadInstead) {
  const char* made = "s = new String(\"ab\"); ";
  auto row = [&](const char* rest) { return std::string(made) + rest; };
  const std::string rows[] = {row("s[0] = \"z\"; s[0]"),
                              row("s[0] = \"z\"; s[1]"),
                              row("s[0] = \"z\"; s.toString()"),
                              row("s[0] = \"z\"; s.length"),
                              row("s[0] = \"z\"; Object.getOwnPropertyDescriptor(s, \"0\").writable"),
                              row("s[0] = \"z\"; Object.keys(s).length"),
                              row("s[1]"),
                              row("s[5] = \"q\"; s[5]"),
                              "s = Object.freeze(new String(\"ab\")); s[0] = \"z\"; s[0]"};
  RunRows("string_index", {{rows[0].c_str(), "z"},
                           {rows[1].c_str(), "b"},
                           {rows[2].c_str(), "ab"},
                           {rows[3].c_str(), "2"},
                           {rows[4].c_str(), "1"},
                           {rows[5].c_str(), "2"},
                           {rows[6].c_str(), "b"},
                           {rows[7].c_str(), "q"},
                           {rows[8].c_str(), "a"}});
}

// A store into an argument of an enclosing scope (depth 7 here) whose scope chain ends sooner stops
// the run with the error that names the argument and the depth.
TEST(JsProgram, StoreIntoAnArgumentOfAMissingScope) {
  Shown s = ShowAll("argument_scope", {"kq[\"@@script_ref@@\"](100000)(5)"}, {{"s_deep", "s_deep_code"}},
                    ".code s_deep_code args=2\n        push.d 1\n        conv.d.v\n        pop.v.v arg.1:7\n"
                    "        push.v arg.1\n        ret.v\n");
  EXPECT_NE(s.run.out.find("Unable to find any instance for argument scope '1 / 7'"), std::string::npos)
      << s.run.out;
  EXPECT_EQ(s.run.out.find("read only variable"), std::string::npos) << s.run.out;
  EXPECT_EQ(s.lines[0], "<not shown>") << s.console;
}

// script_execute calls a function object as it stands, with the arguments after it; a number still
// names a script.
TEST(JsProgram, ScriptExecuteCallsAFunctionObject) {
  RunRows("script_execute_function",
          {{"kq.script_execute(Math.max, 3, 7)", "7"},
           {"kq.script_execute(kq[\"@@script_ref@@\"](100000))", "3"},
           {"kq.script_execute(0)", "3"}},
          {{"s_three", "s_three_code"}},
          ".code s_three_code\n        push.d 3\n        conv.d.v\n        ret.v\n");
}

// An Array's "length" takes its value as the built-ins read an unsigned argument: a fraction is cut, a
// text is read as a number (NaN as 0), a negative number wraps to a length past what a store may hold;
// a value of no number kind ends the game with the reader's error.
TEST(JsProgram, ArrayLengthIsReadAsAnUnsignedArgument) {
  auto set = [](const char* value, const char* then) {
    return std::string("a = [1, 2, 3]; a[\"length\"] = ") + value + "; " + then;
  };
  const std::string rows[] = {set("2.5", "a"),       set("\"abc\"", "a.length"),       set("\"2\"", "a"),
                              set("true", "a"),      set("5", "a.indexOf(undefined)"), set("-1", "a.length"),
                              set("NaN", "a.length")};
  RunRows("array_length", {{rows[0].c_str(), "1,2"},
                           {rows[1].c_str(), "0"},
                           {rows[2].c_str(), "1,2"},
                           {rows[3].c_str(), "1"},
                           {rows[4].c_str(), "3"},
                           {rows[5].c_str(), "throws RangeError: Array length too large"},
                           {rows[6].c_str(), "0"}});
  for (const char* kind : {"undefined", "null"}) {
    Shown s =
        ShowAll(std::string("array_length_") + kind, {"\"before\"", set(kind, "a.length"), "\"after\""});
    ASSERT_EQ(s.lines.size(), 3u) << kind;
    EXPECT_EQ(s.lines[0], "before");
    EXPECT_EQ(s.lines[1], "<not shown>") << kind;
    EXPECT_EQ(s.lines[2], "<not shown>") << kind;
    EXPECT_NE(s.run.exitCode, 0) << kind;
    const std::string message =
        std::string("argument 1 incorrect type (") + kind + ") expecting a Number (ZVGU32)\n";
    EXPECT_NE(s.run.out.find(message), std::string::npos) << s.run.out;
  }
}

// An error constructor reads its message as the built-ins read a text: a number or bool as the runner
// prints a value, an object by its toString.
TEST(JsProgram, AnErrorMessageIsTheRunnersTextOfItsArgument) {
  RunRows("error_message", {{"new Error(true).message", "1"},
                            {"new Error(0.5).message", "0.50"},
                            {"new RangeError(-2.25).message", "-2.25"},
                            {"TypeError(3).message", "3"},
                            {"new SyntaxError(1e21).message", "1000000000000000000000.00"},
                            {"new Error([1, 2]).message", "1,2"},
                            {"new Error(\"a\").toString()", "Error: a"},
                            {"new Error().message", ""}});
}

// Each constructor's "prototype" and its prototype's "constructor" carry the flags the set-up gives
// them: both writable and configurable for Object; neither for Array and String; for every other
// constructor the "prototype" is (flags 6) and the "constructor" is read-only and permanent (flags 0).
// Number's toString declares no parameter, though it takes a radix.
TEST(JsProgram, ConstructorAndPrototypeLinksCarryTheirFlags) {
  struct Case {
    const char* constructor;
    const char* flags;  // "prototype" configurable and writable, then "constructor" the same
  } cases[] = {{"Object", "true,true,true,true"},    {"Function", "true,true,false,false"},
               {"Array", "false,false,false,false"}, {"String", "false,false,false,false"},
               {"Boolean", "true,true,false,false"}, {"Number", "true,true,false,false"},
               {"Error", "true,true,false,false"},   {"TypeError", "true,true,false,false"},
               {"Date", "true,true,false,false"},    {"RegExp", "true,true,false,false"}};
  std::vector<std::string> expressions;
  std::vector<Row> rows;
  for (const Case& c : cases) {
    const std::string p =
        std::string("p = Object.getOwnPropertyDescriptor(") + c.constructor + ", \"prototype\"); ";
    expressions.push_back(
        p + "k = Object.getOwnPropertyDescriptor(" + c.constructor +
        ".prototype, \"constructor\"); [p.configurable, p.writable, k.configurable, k.writable]");
  }
  for (size_t i = 0; i < expressions.size(); i++) rows.push_back({expressions[i].c_str(), cases[i].flags});
  rows.push_back({"Number.prototype.toString.length", "0"});
  RunRows("constructor_links", rows);
}

// Array's toLocaleString takes each element's answer as the built-ins read a text: a number or bool
// an element's own toLocaleString gives back is printed as the runner prints a value.
TEST(JsProgram, ToLocaleStringTakesEachAnswerAsAText) {
  RunRows("to_locale",
          {{"[{\"toLocaleString\": Math.max}].toLocaleString()", "-inf"},
           {"[{\"toLocaleString\": Boolean}, 1.5, \"a\", true].toLocaleString()", "0,1.5,a,true"}});
}

// replace with a plain pattern converts the pattern, looks for it, and takes the replacement only when
// it is found; a replacement function's answer goes in as the runner writes a value out (1.5 as 1.50,
// true as 1), on both the plain and the RegExp path.
TEST(JsProgram, ReplaceTakesTheReplacementOnlyForAFoundPatternAndWritesAnAnswerAsTheRunnerDoes) {
  RunRows("replace_order",
          {{"\"abc\".replace(\"x\", Object.create(null))", "abc"},
           {"\"\".replace(\"\", Object.create(null))", ""},
           {"\"abc\".replace(\"b\", Object.create(null))", "throws TypeError: NoMessage"},
           {"\"abc\".replace({\"toString\": JSON.parse}, Object.create(null))",
            "throws SyntaxError: JSON.parse - unexpected non-whitespace character at pos 0 of input"},
           {"\"abc\".replace(/x/, Object.create(null))", "throws TypeError: NoMessage"},
           {"\"x1.5y\".replace(\"1.5\", parseFloat)", "x1.50y"},
           {"\"x1.5y\".replace(/1\\.5/, parseFloat)", "x1.50y"},
           {"\"abc\".replace(\"b\", Boolean)", "a1c"},
           {"\"abcb\".replace(/b/g, Boolean)", "a1c1"}});
}

// A replacement function that throws does not end a RegExp replace: every listed match still has its
// call, so the exception the script catches is the last call's (JSON.parse of "[" after that of "1x").
// A replace whose function is a script ends cleanly too: each later call stops at its first call
// while the exception is pending. The plain path calls once.
TEST(JsProgram, AReplacementFunctionThatThrowsIsStillCalledForTheLaterMatches) {
  std::string error;
  const std::string push = JsExpressionCode("log.push(1)", &error);
  ASSERT_FALSE(push.empty()) << error;
  // The script runs once as the game starts, before "log" is an Array: it then only returns.
  const std::string code =
      ".code s_logthrow_code\n"
      "        push.v global.log\n"
      "        call.i @@typeof@@ 1\n"
      "        push.s \"object\"\n"
      "        conv.s.v\n"
      "        set.v.v eq\n"
      "        bf idle\n" +
      push +
      "        popz.v\n"
      "        push.s \"thrown\"\n"
      "        conv.s.v\n"
      "        call.i @@throw@@ 1\n"
      "        ret.v\n"
      "idle:   push.d 0\n"
      "        conv.d.v\n"
      "        ret.v\n";
  RunRows("replace_throwing_function",
          {{R"("1x[".replace(/1x|\[/g, JSON.parse))",
            "throws SyntaxError: JSON.parse - error parsing input data"},
           {R"("[1x".replace(/1x|\[/g, JSON.parse))",
            "throws SyntaxError: JSON.parse - unexpected non-whitespace character at pos 1 of input"},
           {R"("1x[".replace("1x", JSON.parse))",
            "throws SyntaxError: JSON.parse - unexpected non-whitespace character at pos 1 of input"},
           {R"(log = []; f = kq["@@script_ref@@"](100000); "aaa".replace(/a/g, f))", "throws thrown"},
           {"log.length", "1"}},
          {{"s_logthrow", "s_logthrow_code"}}, code);
}

// filter keeps an element as the array holds it once the callback has run: here each call reverses the
// array it runs over.
TEST(JsProgram, FilterKeepsTheElementAsTheCallbackLeftIt) {
  RunRows("filter_after", {{"a = [1, 2, 3]; a.filter(Array.prototype.reverse.bind(a))", "3,2,1"},
                           {"a = [1, 2, 3]; a.filter(Array.prototype.reverse.bind(a)).length", "3"}});
}

// A function value called by byte code gets the running code's other, as a built-in called by index
// does: inside a with over another instance, self is that instance and other the one that entered it.
// Both a built-in of the function table (through its function object) and a script function see it.
TEST(JsProgram, AFunctionValueCalledByByteCodeSeesTheCallersOther) {
  std::string error;
  const std::string builtin = JsExpressionCode("kq[\"@@Other@@\"]()", &error);
  ASSERT_FALSE(builtin.empty()) << error;
  const std::string script = JsExpressionCode("kq[\"@@script_ref@@\"](100002)()", &error);
  ASSERT_FALSE(script.empty()) << error;
  // The script enters the instance the global "plain" names; an entry inside a buffer of its own, whose
  // empty start is the top level the game runs as it is prepared (before "plain" exists).
  auto withPlain = [](const std::string& name, const std::string& call) {
    return ".code " + name + "_top\n        exit.i\n.entry " + name +
           "\n        push.v global.plain\n        pushenv " + name + "_end object\n" + name + "_body:\n" +
           call + "        pop.v.v global.js_seen\n" + name + "_end: popenv " + name +
           "_body\n        push.v global.js_seen\n        ret.v\n";
  };
  const std::string code = withPlain("s_builtin_code", builtin) + withPlain("s_script_code", script) +
                           ".code s_other_code\n        call.i @@Other@@ 0\n        ret.v\n";
  RunRows("function_value_other",
          {{"plain = kq.instance_create(0, 0, 1); kq.script_execute(0).id", "100001"},
           {"kq.script_execute(1).id", "100001"},
           {"kq.script_execute(2).id", "100001"}},
          {{"s_builtin", "s_builtin_code"}, {"s_script", "s_script_code"}, {"s_other", "s_other_code"}}, code,
          true);
}

// A built-in function's "length" is the count it is entered with: -1 only for a built-in that takes
// any count, the full count for one whose last arguments are optional.
TEST(JsProgram, ABuiltinsLengthIsItsEnteredCount) {
  RunRows("builtin_length", {{"kq.layer_create.length", "2"},
                             {"kq.layer_tile_exists.length", "2"},
                             {"kq.ds_list_add.length", "-1"},
                             {"kq.layer_get_id.length", "1"}});
}

// An object thrown with no handler whose toString throws, with no handler either: the game ends with
// one fatal report, of the exception the conversion threw. Its text when it is a primitive; the same
// object again is not converted a second time (that would throw without end).
TEST(JsProgram, AnUncaughtThrowWhoseTextThrowsIsReportedOnce) {
  struct Case {
    const char* thrownByToString;  // what the toString script pushes and throws
    const char* report;
  };
  const Case cases[] = {
      {"push.v global.o", "Unable to find a handler for exception [[unknown]]\nNO CALLSTACK\n"},
      {"push.s \"inner\"\n        conv.s.v", "Unable to find a handler for exception inner\nNO CALLSTACK\n"},
  };
  int k = 0;
  for (const Case& c : cases) {
    const std::string code =
        std::string(
            // The script runs once as the game starts, before there is anything to throw.
            ".code s_rethrow_code\n"
            "        push.v global.o\n"
            "        call.i @@typeof@@ 1\n"
            "        push.s \"object\"\n"
            "        conv.s.v\n"
            "        set.v.v eq\n"
            "        bf started\n"
            "        ") +
        c.thrownByToString +
        "\n"
        "        call.i @@throw@@ 1\n"
        "        ret.v\n"
        "started: push.d 0\n"
        "        conv.d.v\n"
        "        ret.v\n"
        ".code thrower\n"
        "        call.i @@NewObject@@ 0\n"
        "        pop.v.v global.o\n"
        "        push.d 100000\n"
        "        conv.d.v\n"
        "        call.i @@script_ref@@ 1\n"
        "        push.s \"toString\"\n"
        "        conv.s.v\n"
        "        push.v global.o\n"
        "        pop.v.v keyed.k\n"
        "        push.v global.o\n"
        "        call.i @@throw@@ 1\n"
        "        popz.v\n"
        "        exit.i\n";
    Shown s = JsRunCodeInProgram("rethrowing_text" + std::to_string(k++), code, "thrower",
                                 {{"s_rethrow", "s_rethrow_code"}});
    SCOPED_TRACE(c.thrownByToString);
    EXPECT_NE(s.run.exitCode, 0);
    const std::string report = c.report;
    size_t at = s.console.find(report);
    EXPECT_NE(at, std::string::npos) << s.run.out;
    EXPECT_EQ(s.console.find("Unable to find a handler", at + 1), std::string::npos)
        << "reported once: " << s.run.out;
    EXPECT_NE(s.run.out.find(report), std::string::npos) << s.run.out;
    EXPECT_EQ(s.run.out.find("Stack overflow"), std::string::npos) << s.run.out;
  }
}

// An object thrown with no handler whose toString and valueOf give no primitive still ends the game
// with the fatal report: the code after the throw never runs.
TEST(JsProgram, AnUncaughtThrowOfAnObjectWithoutATextIsReported) {
  const std::string setup =
      JsProgramCode("s_setup_code", {"o = {}; o[\"toString\"] = Object.prototype.valueOf; 1"});
  ASSERT_FALSE(setup.empty());
  // The setup script runs once as the game starts, and again from the create event.
  const std::string code = setup +
                           ".code thrower\n"
                           "        push.d 0\n"
                           "        conv.d.v\n"
                           "        call.i script_execute 1\n"
                           "        popz.v\n"
                           "        push.v global.o\n"
                           "        call.i @@throw@@ 1\n"
                           "        popz.v\n"
                           "        push.s \"went on after the throw\"\n"
                           "        conv.s.v\n"
                           "        call.i show_debug_message 1\n"
                           "        popz.v\n"
                           "        exit.i\n";
  Shown s = JsRunCodeInProgram("throw_without_text", code, "thrower", {{"s_setup", "s_setup_code"}});
  EXPECT_NE(s.run.exitCode, 0) << s.run.out;
  const std::string report = "Unable to find a handler for exception [[unknown]]\nNO CALLSTACK\n";
  EXPECT_NE(s.run.out.find(report), std::string::npos) << s.run.out;
  EXPECT_EQ(s.console.find("went on after the throw"), std::string::npos) << s.console;
}

// An array's elements are own properties: seal and freeze reach them as they reach named ones, and
// isSealed and isFrozen look at them.
TEST(JsProgram, SealAndFreezeReachAnArraysElements) {
  RunRows("freeze_elements",
          {{"a = Object.freeze([1, 2]); a[0] = 5; a[0]", "1"},
           {"Object.getOwnPropertyDescriptor(Object.freeze([1, 2]), \"1\").writable", "0"},
           {"Object.getOwnPropertyDescriptor(Object.freeze([1, 2]), \"1\").configurable", "0"},
           {"Object.getOwnPropertyDescriptor(Object.seal([1, 2]), \"1\").writable", "1"},
           {"Object.getOwnPropertyDescriptor(Object.seal([1, 2]), \"1\").configurable", "0"},
           {"a = Object.seal([1, 2]); a[0] = 5; a[0]", "5"},
           {"Object.isFrozen(Object.freeze([1, 2]))", "1"},
           {"Object.isFrozen(Object.seal([1, 2]))", "0"},
           {"Object.isSealed(Object.seal([1, 2]))", "1"},
           {"Object.isSealed(Object.preventExtensions([1, 2]))", "0"},
           {"Object.isFrozen(Object.preventExtensions([]))", "1"}});
}
