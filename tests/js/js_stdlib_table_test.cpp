// The standard objects as byte-code programs see them: one table per object (or operator family), each
// row an expression run through the project's assembler under both loops and the printed result it
// must give (see js_expr_support.h for the syntax and the printed forms). [1, , 3] holds a missing
// element; kq.js_desc, kq.js_trace and kq.js_first are the callbacks registered here, kq.js_hole() a
// missing value.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/function_table.h"
#include "vm/js_runtime.h"
#include "tests/js/js_expr_support.h"

namespace {

struct Row {
  const char* expression;
  const char* printed;
};

// The text of a value for the callbacks: a string's own text, "<missing>" for an unset value.
std::string Plain(const RValue& v) {
  if (ValueKind(&v) == VALUE_STRING) return ValueGetString(&v) ? ValueGetString(&v) : "";
  return JsShowValue(v);
}

// (a, b) -> b - a: a comparison that sorts numbers downwards.
void Descending(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ValueRelease(r);
  ValueMakeReal(r, argc > 1 ? ValueToReal(&args[1]) - ValueToReal(&args[0]) : 0);
}
// The arguments it was called with, as "(first second third)": reduce's accumulator shows the calls.
void Trace(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  std::string t = "(";
  for (int32_t i = 0; i < argc && i < 3; i++) t += (i ? " " : "") + Plain(args[i]);
  t += ")";
  ValueRelease(r);
  JS_MakeString(r, t.c_str());
}

// Its first argument: bound to a value, a comparison function that always answers that value.
void First(RValue* r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ValueRelease(r);
  if (argc > 0) ValueCopy(r, &args[0]);
}

class JsStandardTables : public ::testing::Test {
 protected:
  void SetUp() override {
    static bool once = [] {
      Function_Add("js_desc", Descending, 2, false);
      Function_Add("js_trace", Trace, 4, false);
      Function_Add("js_first", First, 1, false);
      return true;
    }();
    (void)once;
    JsExprSetUp();
  }

  void Expect(const std::vector<Row>& table) {
    std::vector<std::string> expressions;
    for (const Row& row : table) expressions.push_back(row.expression);
    std::vector<std::string> printed = JsEvaluate(expressions);
    ASSERT_EQ(printed.size(), table.size());
    for (size_t i = 0; i < table.size(); i++) EXPECT_EQ(printed[i], table[i].printed) << table[i].expression;
  }
};

TEST_F(JsStandardTables, InstanceOfAndNew) {
  Expect({
      {"[] instanceof Array", "bool true"},
      {"[] instanceof Object", "bool true"},
      {"({}) instanceof Array", "bool false"},
      {"new Boolean(true) instanceof Boolean", "bool true"},
      {"5 instanceof Number", "bool false"},  // a primitive is no instance
      {"5 instanceof Math.max", "bool false"},
      {"[] instanceof 5",
       "throws TypeError: Trying to look for instances of something which isn't an object"},
      {"[] instanceof Math",
       "throws TypeError: Trying to find instances of something which isn't a function (2)"},
      {"[] instanceof Math.max", "throws TypeError: Left-hand side of instanceof is not an object"},
      // A bound function and the Function prototype have no has-instance test.
      {"({}) instanceof Math.max.bind(null)",
       "throws TypeError: Trying to find instances of something which isn't a function (1)"},
      {"[] instanceof Array.bind(null)",
       "throws TypeError: Trying to find instances of something which isn't a function (1)"},
      {"[] instanceof Function.prototype",
       "throws TypeError: Trying to find instances of something which isn't a function (1)"},
      {"kq.js_hole() instanceof Array", "throws ReferenceError: lhs of instanceof does not exist"},
      {"[] instanceof kq.js_hole()", "throws ReferenceError: rhs of instanceof does not exist"},
      {"new Math()", "throws TypeError: Trying to construct something that isn't a function"},
      {"new isNaN()", "throws TypeError: Trying to construct something that does not have a constructor"},
      {"new NaN()", "throws TypeError: Trying to construct something which isn't an object"},
      {"new nothingOfThatName()", "throws ReferenceError: Trying to find a constructor which does not exist"},
  });
}

TEST_F(JsStandardTables, Object) {
  Expect({
      {R"(Object.create({}, {"x": {"value": 5, "enumerable": true}}).x)", "5"},
      {R"(Object.keys(Object.create({}, {"x": {"value": 5, "enumerable": true}, "y": {"value": 6}})))",
       R"(["x"])"},
      {R"(Object.create(Object.prototype, {"y": {"value": 6}}).hasOwnProperty("y"))", "bool true"},
      {R"(Object.create(null, {}) instanceof Object)", "bool false"},
      {"Object.create({}, undefined)", "throws TypeError: NoMessage"},
      {R"(Object.create({}, {"x": 5}))", "throws TypeError: NoMessage"},
      {"Object.create(5)", "throws TypeError: NoMessage"},
      {"Object.getPrototypeOf(5)", "throws TypeError: NoMessage"},
      {"Object.keys(5)", "throws TypeError: NoMessage"},
      {R"(Object.defineProperty({}, "x", 5))", "throws TypeError: NoMessage"},
      {R"(Object.defineProperties({}, "abc"))", "throws TypeError: NoMessage"},
      {R"(({"a": 1}).propertyIsEnumerable("a"))", "1"},
      {R"(({"a": undefined}).propertyIsEnumerable("a"))", "0"},
      {R"([1].propertyIsEnumerable("length"))", "0"},
      // Only enumerable properties count: configurable but hidden ones leave an object sealed.
      {R"(Object.isSealed(Object.preventExtensions(Object.defineProperty({}, "x", {"value": 1, "configurable": true}))))",
       "bool true"},
      {R"(Object.isFrozen(Object.preventExtensions(Object.defineProperty({}, "x", {"value": 1, "writable": true}))))",
       "bool true"},
      {R"(Object.isSealed(Object.preventExtensions({"a": 1})))", "bool false"},
      {R"(Object.isFrozen(Object.seal({"a": 1})))", "bool false"},
      // The two root prototypes have class names of their own.
      {"Object.prototype.toString.call(Object.prototype)", R"("[object [[Object]]]")"},
      {"Object.prototype.toString.call(Function.prototype)", R"("[object [[Function]]]")"},
      {"Object.prototype.toString.call(Math.max)", R"("[object Function]")"},
      {"Object.prototype.toString.call({})", R"("[object Object]")"},
      {"Function.prototype.toString.call(Function.prototype)", "throws TypeError: NoMessage"},
      // bind without arguments keeps the target's length.
      {"String.prototype.slice.bind().length", "2"},
  });
}

TEST_F(JsStandardTables, Array) {
  Expect({
      // join: no separator after a missing element; an undefined separator is its text.
      {R"([1, , 3].join("-"))", R"("1-3")"},
      {R"([1, undefined, 3].join("-"))", R"("1--3")"},
      {"[, 2].join()", R"("2")"},
      {"[1, ].join()", R"("1,")"},
      {"[1, 2].join(undefined)", R"("1undefined2")"},
      {"[].join()", R"("")"},
      {"[1, [2, , 4]].toString()", R"("1,2,4")"},
      // The generic methods serve any object with a "length".
      {R"(Array.prototype.join.call({"length": 2, "0": "a", "1": "b"}, "-"))", R"("a-b")"},
      {R"(Array.prototype.join.call({"length": 3, "1": "b"}))", R"("b,")"},
      {R"(Array.prototype.push.call({"length": 1}, 7, 8))", "3"},
      {R"(Array.prototype.pop.call({"length": 2, "0": "a", "1": "b"}))", R"("b")"},
      {R"(Array.prototype.shift.call({"length": 2, "0": "a", "1": "b"}))", R"("a")"},
      {R"(Array.prototype.slice.call({"length": 3, "0": "a", "2": "c"}))", R"(["a", undefined, "c"])"},
      {R"(Array.prototype.reverse.call({"length": 2, "0": "a"})["1"])", R"("a")"},
      {R"(Array.prototype.splice.call({"length": 3, "0": "a", "1": "b", "2": "c"}, 1, 1))", R"(["b"])"},
      {R"(Array.prototype.toLocaleString.call({"length": 2, "0": 1, "1": "s"}))", R"("1,s")"},
      // Holes: slice leaves a gap, reverse turns the deleted element undefined, pop gives what it found.
      {"[1, , 3].slice(0, 2)", "[1]"},
      {"[1, , 3].slice(0, 3)", "[1, undefined, 3]"},
      {"[1, , 3, 4].reverse()", "[4, 3, undefined, 1]"},
      // An element that may not be written stays, for an Array as for any object.
      {R"(Object.defineProperty([1, 2], "0", {"value": 1, "writable": false}).reverse())", "[1, 1]"},
      {"[1, ].pop()", "<missing>"},
      {"[].pop()", "undefined"},
      {"[1, 2, 3].slice(1.9)", "[2, 3]"},
      {"[1, 2, 3].slice(-2)", "[2, 3]"},
      {"[1, 2, 3].splice(-1)", "[]"},
      {"[1, 2, 3].splice(-1, 1)", "[3]"},
      {"[1, 2, 3].push(4)", "4"},
      // The generic methods delete strictly: an element that may not be deleted is a TypeError.
      {R"(Array.prototype.pop.call(Object.defineProperty({"length": 2}, "1", {"value": 5})))",
       "throws TypeError: Trying to delete a non-configurable variable in a strict mode script."},
      {R"(Array.prototype.shift.call(Object.defineProperty({"length": 2, "0": 1}, "1", {"value": 5})))",
       "throws TypeError: Trying to delete a non-configurable variable in a strict mode script."},
      // concat: the elements of Arrays without their holes, the text of anything else.
      {"[1].concat(2, [3, 4])", R"([1, "2", 3, 4])"},
      {"[1, , 3].concat()", "[1, 3]"},
      {R"(Array.prototype.concat.call({"length": 0}, [1]))", R"(["[object Object]", 1])"},
      // The constructor's count must be a whole number from 0 to 2^32 - 1.
      {"Array(3).length", "3"},
      {"Array(3.5)", "throws RangeError: NoMessage"},
      {"Array(-1)", "throws RangeError: NoMessage"},
      {"Array(NaN)", "throws RangeError: NoMessage"},
      {"new Array(4294967296)", "throws RangeError: NoMessage"},
      {R"(Array("3"))", R"(["3"])"},
      {"Array.length", "0"},
  });
}

TEST_F(JsStandardTables, ArraySortAndReduce) {
  Expect({
      {"[3, 1, 2].sort(undefined)",
       "throws TypeError: Could not call comparison function from Array.prototype.sort"},
      {"[3, 1, 2].sort(5)", "throws TypeError: Could not call comparison function from Array.prototype.sort"},
      {"[3, 1, 2].sort()", "[1, 2, 3]"},
      {"[1, 3, 2].sort(kq.js_desc)", "[3, 2, 1]"},
      // A missing element sorts by its text "[[unknown]]": after digits and capitals, before small
      // letters; undefined goes last.
      {R"(["b", , "a"].sort())", R"([<missing>, "a", "b"])"},
      {R"(["B", , "1"].sort())", R"(["1", "B", <missing>])"},
      {R"([undefined, "b", , "a", undefined].sort())", R"([<missing>, "a", "b", undefined, undefined])"},
      // Elements of equal text end where the quicksort's steps put them: one equal to the pivot goes
      // after it.
      {R"([2, "2", 1, "1"].sort())", R"(["1", 1, "2", 2])"},
      {R"([1, "1", 10, "10", 1].sort())", R"(["1", 1, 1, 10, "10"])"},
      // The comparison's answer is truncated to a 32-bit integer: fractions are "equal", NaN and
      // answers beyond the range "x first"; the answer's kind is not converted (a string is no number).
      {"[1, 2].sort(kq.js_first.bind(null, -0.5))", "[1, 2]"},
      {"[1, 2].sort(kq.js_first.bind(null, 1e10))", "[2, 1]"},
      {"[1, 2].sort(kq.js_first.bind(null, NaN))", "[2, 1]"},
      {"[1, 2].sort(kq.js_first.bind(null, -1))", "[2, 1]"},
      {R"([1, 2].sort(kq.js_first.bind(null, "-1")))", "[1, 2]"},
      {R"(["b", "a", "c"].sort(kq.js_first.bind(null, 0.5)))", R"(["a", "b", "c"])"},
      // Without an initial value element 0 (or the last) starts, missing or not.
      {"[, 2, 3].reduce(kq.js_trace)", R"x("((<missing> 2 1) 3 2)")x"},
      {"[1, 2, 3].reduce(kq.js_trace)", R"x("((1 2 1) 3 2)")x"},
      {"[1, 2, ].reduceRight(kq.js_trace)", R"x("((<missing> 2 1) 1 0)")x"},
      {"[1, 2, 3].reduce(kq.js_trace, 0)", R"x("(((0 1 0) 2 1) 3 2)")x"},
      {"[, ].reduce(kq.js_trace)", "<missing>"},
      {"[].reduce(kq.js_trace)", "throws TypeError: Reduce of empty array with no initial value"},
  });
}

TEST_F(JsStandardTables, ErrorAndBoolean) {
  Expect({
      {"Error.length", "0"},
      {"RangeError.length", "0"},
      {R"(Error("m").toString())", R"("Error: m")"},
      {R"(RangeError("").toString())", R"("RangeError")"},
      {"Error.prototype.toString.call({})", "throws TypeError: NoMessage"},
      {"Error.prototype.toString.call(Error.prototype)", "throws TypeError: NoMessage"},
      {"TypeError.prototype.toString === Error.prototype.toString", "bool false"},
      {"Object.prototype.toString.call(Error.prototype)", R"("[object [[Error]]]")"},
      {"Object.prototype.toString.call(Error())", R"("[object Error]")"},
      {"Boolean.length", "0"},
      {"Number.length", "0"},
      {"Boolean.prototype.toString()", R"("false")"},
      {"Boolean.prototype.valueOf()", "bool false"},
      {"new Boolean(1).toString()", R"("true")"},
      {"Boolean.prototype.toString.call({})", "throws TypeError: Boolean.toString : object is not a Boolean"},
      {"Boolean.prototype.valueOf.call(5)", "throws TypeError: Boolean.valueOf : object is not a Boolean"},
      {"Boolean.prototype.toString.call(Object.create(Boolean.prototype))",
       "throws TypeError: Boolean.toString : object is not a Boolean"},
  });
}

TEST_F(JsStandardTables, String) {
  Expect({
      {R"("".replace("", "x"))", R"("")"},
      {R"("".replace("a", "x"))", R"("")"},
      {R"("abc".replace("", "-"))", R"("-abc")"},
      {R"("aXbXc".replace("X", "-"))", R"("a-bXc")"},
      // Any pattern on the empty subject gives the empty text; the replacement is not called.
      {R"("".replace(/x*/, "-"))", R"("")"},
      {R"("".replace(/x*/g, "-"))", R"("")"},
      {R"("".replace(/^/, "-"))", R"("")"},
      {R"("".replace(/x*/, kq.js_trace))", R"("")"},
      {R"("abc".replace(/x*/g, "-"))", R"("-a-b-c-")"},
      // An empty match found past the start of a step is taken once: the next step starts one past it.
      {R"("aab".replace(/(?=b)/g, "-"))", R"("aa-b")"},
      {R"("aab".match(/(?=b)/g))", R"([""])"},
      // A missing search value reads as undefined, whose text is "undefined".
      {R"("abc".replace())", R"("abc")"},
      {R"("xundefinedy".replace())", R"("xundefinedy")"},
      {R"("xundefined".indexOf())", "1"},
      {R"("abc".indexOf())", "-1"},
      {R"("xundefined".lastIndexOf())", "1"},
      // trim's white space: not U+FEFF, the vertical tab or the other space separators.
      {R"("\xef\xbb\xbfx\xef\xbb\xbf".trim().length)", "3"},
      {R"("\x0bx".trim().length)", "2"},
      {R"("\xe3\x80\x80x".trim().length)", "2"},
      {R"("\xc2\xa0 x\xe2\x80\xa9\t".trim())", R"("x")"},
      {R"("a".toLocaleUpperCase())", "throws ReferenceError: unimplemented function"},
      {R"("A".toLocaleLowerCase())", "throws ReferenceError: unimplemented function"},
      {"String.prototype.toLocaleUpperCase.length", "0"},
      // Case mappings are those of the runtime's tables: letters cased only by later Unicode data
      // (Georgian Mtavruli, the small capital I's capital, Osage, Adlam) map neither way, while the
      // Cherokee small letters, cased since those tables, still do.
      {R"("\xe1\x83\x90".toUpperCase())", "\"\xe1\x83\x90\""},
      {R"("\xe1\xb2\x90".toLowerCase())", "\"\xe1\xb2\x90\""},
      {R"("\xc9\xaa".toUpperCase())", "\"\xc9\xaa\""},
      {R"("\xea\x9e\xae".toLowerCase())", "\"\xea\x9e\xae\""},
      {R"("\xf0\x90\x92\xb0".toLowerCase())", "\"\xf0\x90\x92\xb0\""},
      {R"("\xf0\x9e\xa4\xa2".toUpperCase())", "\"\xf0\x9e\xa4\xa2\""},
      {R"("\xe1\x8f\xb8".toUpperCase())", "\"\xe1\x8f\xb0\""},
      {R"("\xc4\xb0".toLowerCase())", R"("i")"},
      // Case mappings and trim read code points and write each back as it was when it has no mapping:
      // a lone surrogate, two surrogates written one after the other, a code point past U+10FFFF.
      {R"(" \xed\xa0\xbdx ".trim())", "\"\xed\xa0\xbdx\""},
      {R"("\t\xed\xa0\xbd\xed\xb8\x80 ".trim())", "\"\xed\xa0\xbd\xed\xb8\x80\""},
      {R"("\xed\xa0\xbd\xed\xb8\x80q".toUpperCase())", "\"\xed\xa0\xbd\xed\xb8\x80Q\""},
      {R"("\xed\xa0\xbdQ".toLowerCase())", "\"\xed\xa0\xbdq\""},
      {R"("q\xf7\xbf\xbf\xbf".toUpperCase())", "\"Q\xf7\xbf\xbf\xbf\""},
      {R"("\xf0\x9f\x98\x80q".toUpperCase())", "\"\xf0\x9f\x98\x80Q\""},
      // A four-byte sequence past U+10FFFF still counts two units, made by the pair arithmetic.
      {R"("\xf7\xbf\xbf\xbf".length)", "2"},
      {R"("\xf7\xbf\xbf\xbf".charCodeAt(0))", "57279"},
      {R"("\xf7\xbf\xbf\xbf".charCodeAt(1))", "57343"},
      {R"("\xf4\x90\x80\x80q".indexOf("q"))", "2"},
      // split works on bytes: a two-byte character gives two one-byte pieces.
      {R"("\xc3\xa9".split("").length)", "2"},
      {R"("ab".split(""))", R"(["a", "b"])"},
      {R"("".split(""))", "[]"},
      {R"("abc".split(RegExp.prototype))", R"(["abc"])"},
      {R"("".split(RegExp.prototype))", R"([""])"},
      {R"("a1b".split(/\d/))", R"(["a", "b"])"},
  });
}

// split's limit and its empty pieces: a limit is read as an unsigned 32-bit count (-1 is every piece),
// a pattern's groups that took no part give the empty text only when a later group took part, and an
// empty subject gives one empty piece unless the separator matches it.
TEST_F(JsStandardTables, StringSplitLimitsAndEmptyPieces) {
  Expect({
      {R"("abc".split("b", 0))", "[]"},
      {R"("a,b".split(",", -1))", R"(["a", "b"])"},
      {R"("a,b".split(",", 4294967295))", R"(["a", "b"])"},
      {R"("a,b".split(",", 2147483648))", R"(["a", "b"])"},
      {R"("a,b".split(",", 0.5))", "[]"},
      {R"("a,b".split(",", "1"))", R"(["a"])"},
      {R"("".split(","))", R"([""])"},
      {R"("".split(/x/))", R"([""])"},
      {R"("".split(/x*/))", "[]"},
      {R"("ab".split(/x*/))", R"(["a", "b"])"},
      {R"("A1B2C".split(/(\d)/))", R"(["A", "1", "B", "2", "C"])"},
      {R"("a1b2c".split(/(\d)/, 2))", R"(["a", "1"])"},
      {R"("a1b".split(/(x)?(\d)/))", R"(["a", "", "1", "b"])"},
      {R"("a1b".split(/(\d)|(x)/))", R"(["a", "1", "b"])"},
  });
}

// The order of split's steps and what counts as a match: a plain separator is converted before a
// limit of 0 is looked at, so one with no primitive form raises even then; a RegExp is searched from
// each position unanchored, so an empty match at the very end still cuts (the last piece is then
// empty); and a match that sets more groups than the 32 the search keeps is no match at all.
TEST_F(JsStandardTables, StringSplitOrderAndMatches) {
  Expect({
      {R"("abc".split(Object.create(null), 0))", "throws TypeError: NoMessage"},
      {R"("abc".split(Object.create(null)))", "throws TypeError: NoMessage"},
      {R"("abc".split(undefined, 0))", R"(["abc"])"},
      {R"("abc".split(/b/, 0))", "[]"},
      {R"("ab".split(/$/))", R"(["ab", ""])"},
      {R"("ab".split(/$/, 1))", R"(["ab"])"},
      {R"("a1b".split(/(1)()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()/).length)", "34"},
      {R"("a1b".split(/(1)()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()/))", R"(["a1b"])"},
      {R"("a1b2".split(/(1)()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()()|2/))",
       R"(["a1b", ""])"},
  });
}

// Date parts are floored, two-digit years are 1900s, and parse reads its fields in their fixed order
// only: a zone is read after the milliseconds, so one that follows the seconds is not read. Parts are
// read as the built-ins read a number: a NaN or infinite number is 0, a text that is no number NaN.
TEST_F(JsStandardTables, DatePartsAndParseFields) {
  Expect({
      {"Date.UTC(99, 0)", "915148800000"},
      {"Date.UTC(100, 0)", "-59011459200000"},
      {"Date.UTC(1970, 0, 1, 0, 0, 0, -2.5)", "-3"},
      {"Date.UTC(1970, 0, 1, -0.5)", "-3600000"},
      {"Date.UTC(2016, -1, 1)", "1448928000000"},
      {"Date.UTC(2016, 13, 1)", "1485907200000"},
      {"Date.UTC(275760, 8, 13)", "8640000000000000"},
      {"Date.UTC(275760, 8, 13, 0, 0, 0, 1)", "NaN"},
      {R"(Date.parse("2000-01-02T03:04:05Z"))", "946782245000"},
      {R"(Date.parse("2000-01-02T03:04:05-01:00"))", "946782245000"},
      {R"(Date.parse("2000-01-02T03:04:05.000-01:00"))", "946785845000"},
      {R"(Date.parse("abc"))", "0"},
      {"Date.parse(1e21)", "-30610224000000"},  // its text 1000000000000000000000.00: the year 1000
      {R"(new Date("1970-01-01T00:00:01.000+00:00").toISOString())", R"("1970-01-01T00:00:01.000Z")"},
      {"new Date(2.5).toISOString()", R"("1970-01-01T00:00:00.002Z")"},
      {"new Date(NaN).toISOString()", R"("1970-01-01T00:00:00.000Z")"},
      {"new Date(-Infinity).toISOString()", R"("1970-01-01T00:00:00.000Z")"},
      {"new Date(2000, NaN).toISOString()", R"("2000-01-01T00:00:00.000Z")"},
      {"Date.UTC(2000, 0, Infinity)", "946598400000"},
      {"Date.UTC(NaN)", "-2208988800000"},
      {R"(Date.UTC(2000, "x"))", "NaN"},
      {R"(new Date(2000, "x").toISOString())", "throws RangeError: NoMessage"},
  });
}

// A month so large that its remainder by 12 is no longer exact (past 2^53) lies far beyond any time
// value: no date, never a month start read from outside the calendar's table.
TEST_F(JsStandardTables, DateMonthsBeyondExactRemaindersMakeNoDate) {
  Expect({
      {"Date.UTC(2000, 8.538201780963157e+24)", "NaN"},
      {"Date.UTC(2000, -8.538201780963157e+24)", "NaN"},
      {"Date.UTC(2000, 1.2753098473019819e+17, 1)", "NaN"},
      {"new Date(2000, -1.2753098473019819e+17).toISOString()", "throws RangeError: NoMessage"},
      {"new Date(2000, 9007199254740991).toISOString()", "throws RangeError: NoMessage"},
      {"Date.UTC(2000, 11, 31)", "978220800000"},
  });
}

TEST_F(JsStandardTables, Date) {
  Expect({
      {"new Date(0).toISOString()", R"("1970-01-01T00:00:00.000Z")"},
      // A year beyond a 32-bit integer is a RangeError, found before any calendar arithmetic.
      {"new Date(1e300).toISOString()", "throws RangeError: NoMessage"},
      {"new Date(-1e300).toISOString()", "throws RangeError: NoMessage"},
      {"Date.prototype.toISOString.call(new Number(1e300))", "throws RangeError: NoMessage"},
      {"new Date(1.7976931348623157e308).toISOString()", "throws RangeError: NoMessage"},
      {"new Date(6.8e19).toISOString()", "throws RangeError: NoMessage"},
      {"new Date(8.64e15).toISOString()", R"("275760-09-13T00:00:00.000Z")"},
      {"new Date(-8.64e15).toISOString()", R"("-271821-04-20T00:00:00.000Z")"},
  });
}

TEST_F(JsStandardTables, Json) {
  Expect({
      {R"(JSON.stringify({"a": [1, "b", true, null]}))", R"("{ \"a\": [ 1, \"b\", true, null ] }")"},
      {"JSON.stringify([])", R"("[ ]")"},
      {"JSON.stringify({})", R"("{ }")"},
      {R"(JSON.stringify("a/b"))", R"("\"a\\/b\"")"},
      {"JSON.stringify(1.5)", R"("1.5")"},
      {R"(JSON.parse(JSON.stringify({"k": [1, 2]})).k.length)", "2"},
      // Every enumerable member is written, whatever its value: undefined as null (so a null member
      // of a parsed text survives the way back), a function as the object it is.
      {R"(JSON.stringify({"a": undefined}))", R"("{ \"a\": null }")"},
      {R"(JSON.stringify(JSON.parse("{\"a\": null}")))", R"("{ \"a\": null }")"},
      {R"(JSON.stringify({"f": Math.abs}))", R"("{ \"f\": { } }")"},
      {R"(JSON.stringify([undefined, Math.abs]))", R"("[ null, { } ]")"},
  });
}

}  // namespace
