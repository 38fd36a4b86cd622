// The standard objects as a byte-code game meets them: expressions compiled into a game with the
// object-runtime flag, built with the game-data builder and run by the runner program itself, each
// expression's printed value (or the text of what it threw) read back from the console file.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/js/js_program_support.h"

namespace {

using Row = JsProgramRow;
using Shown = JsProgramShown;

Shown RunRows(const std::string& name, const std::vector<Row>& rows) {
  return JsRunRowsInProgram(name, rows);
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
