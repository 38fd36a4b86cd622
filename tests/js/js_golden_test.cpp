// A byte-code program across the standard objects: each line of kCases is an expression compiled by
// the expression harness (js_expr_support.h) to a code entry of its own, all assembled into one
// program and run in order under both loops. The printed results are compared with the reviewed text
// tests/js/golden/standard_objects.txt (KQ_UPDATE_GOLDEN=1 rewrites it). Property order follows the
// order names were first seen in the process, so no line prints an object of two properties or more.
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/js/js_expr_support.h"

namespace {

// One expression per line, split at newlines when read, so a comment or a wrapped expression in
// here would itself be compiled as a case. The literal is raw: a backslash in \d or \xf0 reaches
// the script compiler as written instead of being an escape of C++. A closing parenthesis directly
// followed by a double quote would end the literal early, so no case may contain that pair. The
// two-property object passed to Object.keys shows only its key count, which property order can't
// change.
const char* const kCases = R"(
Math.max(1, 5, 3)
Math.min()
Math.abs(-2.5)
Math.floor(-1.5)
Math.ceil(1.2)
Math.round(2.5)
Math.round(-2.5)
Math.sqrt(2)
Math.pow(2, 10)
Math.pow(NaN, 0)
Math.atan2(1, 1)
Math.sin(0)
Math.exp(1)
Math.log(10)
Math.PI
Math.E
Math.LN2
Math.SQRT2
Math.max(NaN, 1)
Math.min(-0, 0)
Number.MAX_VALUE
Number.MIN_VALUE
Number.NaN
Number.POSITIVE_INFINITY
Number(" 12 ")
Number("0x1F")
Number("1e3")
Number("abc")
Number(true)
Number(null)
(0.1).toString()
(255).toString(16)
(255).toString(2)
(-255).toString(36)
(0.5).toString(3)
(1e21).toString()
(123.456).toFixed(2)
(0.000001).toFixed(7)
(1.005).toFixed(2)
(123456).toExponential(2)
(0).toExponential()
(123.456).toPrecision(4)
(0.00001).toPrecision(1)
(1e21).toFixed(2)
(42).valueOf()
(3).toLocaleString()
String(123)
String(null)
String(undefined)
String(true)
String([1, [2, 3]])
String({})
"abc".length
"abc".charAt(1)
"abc".charAt(5)
"abc".charCodeAt(0)
"abcabc".indexOf("c")
"abcabc".indexOf("c", 3)
"abcabc".lastIndexOf("b")
"abcabc".indexOf("z")
"Hello".toUpperCase()
"Hello".toLowerCase()
"  pad  ".trim()
"a,b,,c".split(",")
"abc".split("")
"a1b2c3".split(/\d/)
"abcdef".substring(4, 1)
"abcdef".substr(-3, 2)
"abcdef".slice(-2)
"abcdef".slice(1, -1)
"ab".concat("cd", 1)
"x".concat()
String.fromCharCode(72, 105)
"abc".localeCompare("abd")
"aaa".replace("a", "b")
"aaa".replace(/a/g, "b")
"John Smith".replace(/(\w+)\s(\w+)/, "$2, $1")
"abc".replace(/b/, "[$&]")
"abc".replace(/b/, "$`$'")
"x-y-z".match(/-/g)
"x-y-z".match(/(y)/)
"abc".search(/c/)
"abc".search(/z/)
"abc"[1]
"abc"["length"]
"abc".toString()
"abc".valueOf()
"é".length
"\xf0\x9f\x98\x80".length
"\xf0\x9f\x98\x80".charCodeAt(0)
"\xf0\x9f\x98\x80".charCodeAt(1)
[1, 2, 3].length
[1, 2, 3].join("-")
[1, 2, 3].join()
[1, [2, 3], null, undefined].join()
[1, 2, 3].toString()
[3, 1, 2].sort()
[10, 9, 1].sort()
["b", "a", "c"].sort()
[1, 2, 3].reverse()
[1, 2, 3].concat([4, 5], 6)
[1, 2, 3, 4].slice(1, 3)
[1, 2, 3, 4].slice(-2)
[1, 2, 3].indexOf(2)
[1, 2, 3].indexOf(4)
[1, 2, 1].lastIndexOf(1)
[1, 2, 3].push(4)
[1, 2, 3].pop()
[].pop()
[1, 2, 3].shift()
[1, 2, 3].unshift(0)
[1, 2, 3, 4].splice(1, 2)
[1, 2, 3].splice(1)
[1, 2, 3][1]
[1, 2, 3][5]
[1, 2, 3]["length"]
[1, 2, 3]["1"]
Array.isArray([])
Array.isArray({})
Array(3).length
new Array(1, 2).length
new Array(5).join("x")
[1, 2, 3].map(Math.sqrt)
[1, 2, 3].filter(Boolean)
[0, 1, "", "a"].filter(Boolean)
[1, 2, 3].some(isNaN)
[1, 2, 3].every(isFinite)
[4, 9, 16].map(Math.sqrt).join(" ")
[1, 2, 3].reduce(Math.max)
[1, 2, 3].reduceRight(Math.min)
[].reduce(Math.max)
[1, 2, 3].forEach(isNaN)
Object.keys({"a": 1, "b": 2}).length
Object.keys({"a": 1})
Object.getOwnPropertyNames({"a": 1})
new Date(8.64e15).toISOString()
new Date(-1).toISOString()
Object.getPrototypeOf([]) === Array.prototype
Object.prototype.toString.call([])
Object.prototype.toString.call(null)
Object.prototype.toString.call(undefined)
Object.prototype.toString.call(1)
Object.prototype.toString.call("s")
Object.prototype.toString.call(true)
Object.prototype.toString.call(Math)
Object.prototype.toString.call(JSON)
({"a": 1}).hasOwnProperty("a")
({"a": 1}).hasOwnProperty("b")
({"a": 1}).hasOwnProperty("toString")
({"a": 1}).propertyIsEnumerable("a")
({"a": 1}).toString()
({"a": 1}).valueOf()
Object.isExtensible({})
Object.isExtensible(Object.preventExtensions({}))
Object.isFrozen(Object.freeze({"a": 1}))
Object.isSealed(Object.seal({"a": 1}))
Object.isFrozen({})
Object.getOwnPropertyDescriptor({"a": 1}, "a").value
Object.getOwnPropertyDescriptor({"a": 1}, "a").writable
Object.getOwnPropertyDescriptor([1], "length").enumerable
Object.getOwnPropertyDescriptor([1], "length").get
Object.defineProperty({}, "x", {"value": 5}).x
Object.create(null)
Object.create([]).length
Object({"k": 1}).k
Math.max.length
Math.max.apply(null, [1, 9, 3])
Math.max.call(null, 4, 2)
Math.max.bind(null, 7)(1)
Math.max.bind(null, 7, 8).length
Boolean(0)
Boolean("")
Boolean("0")
Boolean(NaN)
Boolean({})
new Boolean(false).valueOf()
new Boolean(false).toString()
true.toString()
Error("m").message
Error("m").name
Error("m").toString()
Error().toString()
TypeError("t").toString()
RangeError("r").name
SyntaxError("s").name
ReferenceError("x").message
EvalError("e").name
URIError("u").name
new Error("n").message
Error.prototype.name
TypeError.prototype.name
new RegExp("a+", "g").source
new RegExp("a+", "g").global
new RegExp("a+", "i").ignoreCase
new RegExp("^b", "m").multiline
new RegExp("a+", "g").lastIndex
/a(b)c/.exec("xabcx")
/a(b)c/.exec("xyz")
/abc/i.test("ABC")
/abc/.test("ABC")
/x/g.toString()
new RegExp("a|b").toString()
new RegExp("(").source
JSON.stringify({"a": [1, "b", true, null]})
JSON.stringify([1, 2, 3])
JSON.stringify("q\"uote")
JSON.stringify(1.5)
JSON.stringify(null)
JSON.stringify(undefined)
JSON.stringify({"nested": {"k": []}})
JSON.parse("[1, 2, 3]").length
JSON.parse("{\"a\": {\"b\": 2}}").a.b
JSON.parse("\"text\"")
JSON.parse("true")
JSON.parse("null")
JSON.parse("1e3")
JSON.parse("{bad")
JSON.parse("[1,]")
parseInt("42px")
parseInt("0x10")
parseInt("10", 2)
parseInt("z", 36)
parseInt("  -7")
parseInt("")
parseInt("9", 8)
parseFloat("3.14abc")
parseFloat(".5")
parseFloat("e5")
isNaN("abc")
isNaN("12")
isFinite(Infinity)
isFinite("1e308")
escape("a b")
unescape("%41")
NaN
Infinity
undefined
null
typeof undefined
typeof NaN
typeof Math
typeof isNaN
Date.UTC(2000, 0, 1)
new Date(Date.UTC(2020, 1, 29, 12, 30)).toISOString()
Date.parse("2001-02-03T04:05:06Z")
)";

// GoogleTest makes a new fixture object for each test, so the harness is set up again for any test
// added here.
class JsGolden : public ::testing::Test {
 protected:
  // Must stay ahead of the JsEvaluate call in the test body; GoogleTest runs it first and skips
  // the body if it raises a fatal failure.
  void SetUp() override { JsExprSetUp(); }
};

// Evaluates the whole list in one call, pairs each result with its expression by index, and then
// either writes the joined text as the new golden file or compares it with the existing one.
TEST_F(JsGolden, StandardObjects) {
  std::vector<std::string> lines;
  {
    // The inner block ends the life of this stream, which leaves the name free for the file stream
    // further down.
    std::istringstream in(kCases);
    std::string line;
    // The raw literal starts with a newline, so the first line read is empty and is dropped here
    // rather than handed to the compiler. Blank lines used to group cases would be dropped too.
    while (std::getline(in, line))
      if (!line.empty()) lines.push_back(line);
  }
  std::vector<std::string> shown = JsEvaluate(lines);
  // Fatal on purpose: the loop below indexes shown by positions in lines, and a shorter result
  // would be read past its end.
  ASSERT_EQ(shown.size(), lines.size());
  std::string printed;
  // Puts the expression before its result, so a mismatch names its case: a result of 5 for the
  // first one gives "Math.max(1, 5, 3)  =>  5".
  for (size_t i = 0; i < lines.size(); i++) printed += lines[i] + "  =>  " + shown[i] + "\n";

  const char* root = std::getenv("KQ_SOURCE_DIR");
  // Checked before the string is built, since a std::string can't be made from a null pointer. An
  // unset variable fails the test, in update mode too.
  ASSERT_NE(root, nullptr);
  std::string path = std::string(root) + "/tests/js/golden/standard_objects.txt";
  const char* update = std::getenv("KQ_UPDATE_GOLDEN");
  // Only the exact value 1 rewrites the file; unset, empty, "0" or "true" all go on to the
  // comparison.
  if (update && std::string(update) == "1") {
    // The temporary stream truncates the old text and closes at the end of the statement. The
    // return below skips the comparison, so changed results don't fail an update run.
    std::ofstream(path, std::ios::binary) << printed;
    return;
  }
  // Binary on both the write and the read keeps line ends untranslated; a golden file saved with
  // CR LF would differ from the bare newlines in printed.
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in.good()) << "no golden text " << path << " (KQ_UPDATE_GOLDEN=1 writes it)";
  std::stringstream text;
  // An empty file inserts no characters and sets the fail bit on text, but str() still gives an
  // empty string and the comparison then fails.
  text << in.rdbuf();
  // The whole text is compared at once, so adding, removing or reordering a case fails just as a
  // changed result does until the golden file is rewritten.
  EXPECT_EQ(text.str(), printed);
}

}  // namespace
