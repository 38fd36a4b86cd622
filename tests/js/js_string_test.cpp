// The String object (UTF-16 positions over UTF-8 texts) and RegExp over PCRE with the pattern methods.
#include <chrono>
#include <cmath>

#include "tests/support/console_capture.h"

#include "js_test_support.h"

namespace {

// Adds a byte dump to the shared fixture, because a lone surrogate is hard to compare or print as
// text.
class JsStrings : public JsTest {
 public:
  // Bytes of a text as hex pairs, for the surrogate cases.
  static std::string Hex(const RValue& v) {
    // The dump stops at the first zero byte, and a null text gives an empty result. Each byte
    // becomes two digits and a space, so the expected strings below end in a space, and with the
    // terminator a byte fills b exactly.
    std::string out;
    const char* t = ValueGetString(&v);
    for (const unsigned char* p = (const unsigned char*)(t ? t : ""); *p; p++) {
      char b[4];
      snprintf(b, sizeof b, "%02X ", *p);
      out += b;
    }
    return out;
  }
};

TEST_F(JsStrings, MethodTable) {
  RValue abc = Str("abc");
  // Results are compared as text, so a number and its digits look alike. U+1F600 is one UTF-8
  // sequence but two positions: 0x1F600 - 0x10000 = 0xF600, whose top ten bits give 0xD83D (55357)
  // and low ten bits 0xDE00 (56832). An omitted lastIndexOf start searches from the end, while an
  // explicit undefined counts as 0. trim removes the tab but stops at \v, and it keeps U+3000. The
  // literals after \x9F are split because a following e or E would be read as another hex digit.
  struct Case {
    RValue self;
    const char* method;
    std::vector<RValue> args;
    const char* expect;
  } cases[] = {{abc, "charAt", {Num(1)}, "b"},
               {abc, "charAt", {Num(-1)}, ""},
               {abc, "charAt", {Num(3)}, ""},
               {abc, "charAt", {}, "a"},
               {abc, "charCodeAt", {Num(1)}, "98"},
               {abc, "charCodeAt", {Num(5)}, "0"},
               {Str("\xF0\x9F\x98\x80"), "charCodeAt", {Num(0)}, "55357"},
               {Str("\xF0\x9F\x98\x80"), "charCodeAt", {Num(1)}, "56832"},
               {abc, "concat", {}, "abc"},
               {abc, "concat", {Str("d"), Num(1), Bool(true)}, "abcd1true"},
               {abc, "indexOf", {Str("c")}, "2"},
               {abc, "indexOf", {Str("c"), Num(3)}, "-1"},
               {abc, "indexOf", {Str(""), Num(5)}, "3"},
               {abc, "indexOf", {}, "-1"},
               {abc, "indexOf", {Str("a"), Num(INFINITY)}, "0"},
               {abc, "indexOf", {Str("cd")}, "-1"},
               {Str("aXa"), "lastIndexOf", {Str("a")}, "2"},
               {Str("aXa"), "lastIndexOf", {Str("a"), Num(1)}, "0"},
               {Str("aXa"), "lastIndexOf", {Str("a"), Num(-1)}, "-1"},
               {Str("aXa"), "lastIndexOf", {Str("a"), Undef()}, "0"},
               {Str("xaby"), "lastIndexOf", {Str("ac")}, "-1"},
               {abc, "lastIndexOf", {Str(""), Num(1)}, "1"},
               {abc, "lastIndexOf", {Str("abcd")}, "-1"},
               {abc, "localeCompare", {Str("abd")}, "-1"},
               {abc, "localeCompare", {Str("ab")}, "1"},
               {abc, "localeCompare", {Str("abc")}, "0"},
               {Str("\xC3\xA9"), "localeCompare", {Str("z")}, "1"},
               {abc, "slice", {Num(1)}, "bc"},
               {abc, "slice", {Num(-2)}, "bc"},
               {abc, "slice", {Num(1), Num(-1)}, "b"},
               {abc, "slice", {Num(2), Num(1)}, ""},
               {abc, "slice", {Num(INFINITY)}, "abc"},
               {abc, "substring", {Num(2), Num(0)}, "ab"},
               {abc, "substring", {Num(-5), Num(2)}, "ab"},
               {abc, "substring", {Num(1), Undef()}, "bc"},
               {Str("\xC3\x86r\xC3\xB8 \xC3\x89"), "toLowerCase", {}, "\xC3\xA6r\xC3\xB8 \xC3\xA9"},
               {Str("stra\xC3\x9F"
                    "e"),
                "toUpperCase",
                {},
                "STRA\xC3\x9F"
                "E"},
               {Str("\xC4\xB0"), "toLowerCase", {}, "i"},
               {Str("\t\vx "), "trim", {}, "\vx"},
               {Str("\xC2\xA0x\xE2\x80\xA9"), "trim", {}, "x"},
               {Str("\xE3\x80\x80x"), "trim", {}, "\xE3\x80\x80x"},
               {Str(""), "toUpperCase", {}, ""}};
  // The methods are called on primitives, so Call wraps each one in an object first. The method
  // name is printed on failure because the rows carry no other label.
  for (Case& c : cases) EXPECT_EQ(Text(Call(c.self, c.method, c.args)), c.expect) << c.method;
}

TEST_F(JsStrings, WrapperAndFromCharCode) {
  RValue String = Global("String");
  // No argument and an explicit undefined differ: the first gives the empty text, the second the
  // word "undefined".
  EXPECT_EQ(Text(CallFn(String, nullptr)), "");
  EXPECT_EQ(Text(CallFn(String, nullptr, {Undef()})), "undefined");
  RValue w = Undef(), ab = Str("ab");
  JS_Construct(&w, &String, 1, &ab);
  EXPECT_EQ(Text(Get(w, "length")), "2");
  EXPECT_EQ(Text(Get(w, "0")), "a");
  EXPECT_EQ(Text(Get(w, "2")), "undefined");
  // Only the canonical spelling of an index names a character: "01" is an ordinary property name
  // and is absent, although index 1 exists.
  EXPECT_EQ(Text(Get(w, "01")), "undefined");
  RValue v = Call(w, "valueOf");
  EXPECT_EQ(ValueKind(&v), VALUE_STRING);
  // The String prototype is not accepted as a string receiver here. The exception stays pending
  // after Call until TakeException reads and clears it.
  Call(Obj(g_JS.stringProto), "toString");
  EXPECT_EQ(TakeException(), "TypeError: NoMessage");
  RValue smile = Str("\xF0\x9F\x98\x80"), ws = Undef();
  JS_Construct(&ws, &String, 1, &smile);
  EXPECT_EQ(Text(Get(ws, "length")), "2");
  // Index 0 is the high half alone. 0xD83D encoded as a three-byte sequence is ED A0 BD, which is
  // why the bytes are compared and not the text.
  EXPECT_EQ(Hex(Get(ws, "0")), "ED A0 BD ");
  // A high half followed by its low half joins into one four-byte character. A high half at the
  // end is kept as three bytes, but one followed by an ordinary code is dropped, so D83D, 41
  // leaves 41. Codes are cut to 16 bits: 0x10041 becomes 0x41. After a zero code the dump shows
  // nothing more.
  struct Case {
    std::vector<RValue> codes;
    const char* hex;
  } cases[] = {{{Num(72), Num(105)}, "48 69 "},
               {{Num(0xD83D), Num(0xDE00)}, "F0 9F 98 80 "},
               {{Num(0xD83D)}, "ED A0 BD "},
               {{Num(0xD83D), Num(0x41)}, "41 "},
               {{Num(0xDE00)}, "ED B8 80 "},
               {{Num(0x41), Num(0), Num(0x42)}, "41 "},
               {{Num(0x7F)}, "7F "},
               {{Num(0x7FF)}, "DF BF "},
               {{Num(0x10041)}, "41 "}};
  for (Case& c : cases) EXPECT_EQ(Hex(Call(String, "fromCharCode", c.codes)), c.hex);
}

// Builds a RegExp through the script constructor. A null flags passes one argument, not an
// undefined second one. The result is owned by the test's keep list, so callers must not release
// it; a refused pattern leaves its exception pending for TakeException.
RValue NewRegExp(JsTest* t, const char* pattern, const char* flags = nullptr) {
  RValue RegExp = t->Global("RegExp"), out;
  // Set before the construction so that keep receives a valid value even if the constructor throws
  // without writing one.
  ValueSetUndefined(&out);
  std::vector<RValue> args = {JsTest::Str(pattern)};
  if (flags) args.push_back(JsTest::Str(flags));
  JS_Construct(&out, &RegExp, (int32_t)args.size(), args.data());
  t->keep.push_back(out);
  return out;
}

TEST_F(JsStrings, RegExpObject) {
  // A repeated flag, an unknown letter and a capital are each refused. TakeException also clears
  // the exception, so one round can't affect the next.
  for (const char* bad : {"gg", "x", "G"}) {
    NewRegExp(this, "a", bad);
    EXPECT_EQ(TakeException(), "SyntaxError: malformed flags in RegExp") << bad;
  }
  NewRegExp(this, "(");
  // rfind with position 0 tests for a prefix. The rest of the message is left open and only the
  // error type is fixed.
  EXPECT_EQ(TakeException().rfind("SyntaxError: ", 0), 0u);
  // On "xa" the match starts at 1 and is one byte long, so lastIndex becomes 2. The second group
  // took no part but still counts in the length of 3, which leaves the trailing comma in the
  // joined text.
  RValue re = NewRegExp(this, "(a)(b)?");
  RValue m = Call(re, "exec", {Str("xa")});
  EXPECT_EQ(Text(Get(m, "length")), "3");
  EXPECT_EQ(Text(m), "a,a,");
  EXPECT_EQ(Text(Get(m, "index")), "1");
  EXPECT_EQ(Text(Get(re, "lastIndex")), "2");  // written although not global
  RValue opt = NewRegExp(this, "(a)?(b)");
  EXPECT_EQ(Text(Call(opt, "exec", {Str("b")})), "b,,b");  // the unset group reads as the empty text
  RValue g = NewRegExp(this, "a", "g");
  // A global search starts at lastIndex. 5 lies past the end of "abc", so exec answers null and
  // sets lastIndex back to 0, and the next call would start from the beginning.
  RValue five = Num(5);
  JS_PutProperty(static_cast<ZVObjectBase*>(g.obj), &five, "lastIndex", false);
  EXPECT_EQ(Text(Call(g, "exec", {Str("abc")})), "null");
  EXPECT_EQ(Text(Get(g, "lastIndex")), "0");
  EXPECT_EQ(Text(Call(NewRegExp(this, "ABC", "i"), "test", {Str("abc")})), "true");
  EXPECT_EQ(Text(Call(NewRegExp(this, "^b", "m"), "test", {Str("a\nb")})), "true");
  EXPECT_EQ(Text(Call(NewRegExp(this, "^b"), "test", {Str("a\nb")})), "false");
  // The accented letter is one UTF-16 position but two UTF-8 bytes, so index counts differently
  // here from the positions of the String methods.
  EXPECT_EQ(Text(Get(Call(NewRegExp(this, "b"), "exec",
                          {Str("\xC3\xA9"
                               "b")}),
                     "index")),
            "2");  // bytes
  // The flags are printed in the fixed order g, i, m, whatever order they were given in.
  EXPECT_EQ(Text(Call(NewRegExp(this, "a", "mig"), "toString")), "/a/gim");
  RValue exec = Get(Obj(g_JS.objectProto), "toString");
  (void)exec;
  // exec checks its receiver: a plain object as this raises a TypeError before there is any match
  // result.
  RValue plain = Obj(JS_NewPlainObjectRaw());
  CallFn(Get(re, "exec"), static_cast<ZVObjectBase*>(plain.obj), {Str("a")});
  EXPECT_EQ(TakeException(), "TypeError: NoMessage");
}

// The RegExp prototype is of class "RegExp" but has no pattern and none of the five properties:
// exec, test and toString take it as a receiver and their readers report the missing lastIndex,
// global or source as the argument-type error; the match itself is the matcher's null pattern, named
// on the release console, and finds nothing. A lastIndex set to undefined is the same reader error.
TEST_F(JsStrings, RegExpReadersReportWhatTheyCannotRead) {
  RValue proto = Get(Global("RegExp"), "prototype");
  {
    // The inner block bounds the capture, so only the two matches inside it add to the expected
    // console text, one line each.
    CaptureRelease release;
    EXPECT_EQ(Text(Call(proto, "exec", {Str("a")})), "null");
    EXPECT_EQ(Text(Call(proto, "test", {Str("a")})), "false");
    EXPECT_EQ(release.Text(), "PCRE_ERROR_NULL error\nPCRE_ERROR_NULL error\n");
  }
  EXPECT_EQ(Text(Get(proto, "lastIndex")), "0");  // exec's search that found nothing wrote it
  EXPECT_EQ(Text(Call(proto, "toString")), "//");
  EXPECT_EQ(TakeException(), "");
  // The order follows the calls above. exec reports lastIndex and global; test reports only
  // global, since exec has by then written lastIndex as 0. The last four come from toString:
  // source, then the three flags.
  const std::vector<std::string> expected = {
      " argument 1 incorrect type (unknown) expecting a Number (ZVGI32)",
      " argument 1 incorrect type (unknown) expecting a Number (ZVGB)",
      " argument 1 incorrect type (unknown) expecting a Number (ZVGB)",
      " argument 1 incorrect type (unknown) expecting a String (ZVGS)",
      " argument 1 incorrect type (unknown) expecting a Number (ZVGB)",
      " argument 1 incorrect type (unknown) expecting a Number (ZVGB)",
      " argument 1 incorrect type (unknown) expecting a Number (ZVGB)"};
  EXPECT_EQ(errors, expected);
  // The fixture only appends to errors, so the list must be emptied before each new count.
  errors.clear();
  // Constructing from it reads the same way; with flags it is refused as any RegExp pattern is.
  RValue RegExp = Global("RegExp"), made = Undef(), withFlags[2] = {proto, Str("g")};
  JS_Construct(&made, &RegExp, 1, &proto);
  keep.push_back(made);
  EXPECT_EQ(Text(made), "//");
  // The count covers both the construction and the toString of the new object: the source and
  // three flags missing on the prototype make four, so printing the result adds none.
  EXPECT_EQ(errors.size(), 4u);
  JS_Construct(&made, &RegExp, 2, withFlags);
  EXPECT_EQ(TakeException(), "TypeError: flags is not undefined at RegExp construction");
  errors.clear();
  RValue re = NewRegExp(this, "a");
  RValue undefined = Undef();
  JS_PutProperty(static_cast<ZVObjectBase*>(re.obj), &undefined, "lastIndex", false);
  EXPECT_EQ(Text(Call(re, "test", {Str("a")})), "true");  // not global: the start is 0 all the same
  EXPECT_EQ(errors,
            std::vector<std::string>{" argument 1 incorrect type (undefined) expecting a Number (ZVGI32)"});
}

TEST_F(JsStrings, PatternMethods) {
  RValue abc = Str("abc");
  // $` is the text before the match, $& the match and $' the text after it. For "b" in "abc" that
  // gives [a|b|c], set between the untouched a and c.
  EXPECT_EQ(Text(Call(abc, "replace", {Str("b"), Str("[$`|$&|$']")})), "a[a|b|c]c");
  EXPECT_EQ(Text(Call(abc, "replace", {Str("b"), Str("$$")})), "a$c");
  // A text pattern has no groups, so $1 stays as written. With a RegExp, a number beyond its
  // groups gives the empty text, as the $3 case below shows.
  EXPECT_EQ(Text(Call(abc, "replace", {Str("b"), Str("$1")})), "a$1c");
  EXPECT_EQ(Text(Call(Str("aXbXc"), "replace", {Str("X"), Str("-")})), "a-bXc");
  EXPECT_EQ(Text(Call(abc, "replace", {Str(""), Str("-")})), "-abc");
  EXPECT_EQ(Text(Call(Str("abcb"), "replace", {NewRegExp(this, "b", "g"), Str("[$&]")})), "a[b]c[b]");
  // x* matches the empty text at 0, 1, 2 and 3, so four dashes appear. After an empty match the
  // search has to move on by itself, or it would find the same place forever.
  EXPECT_EQ(Text(Call(abc, "replace", {NewRegExp(this, "x*", "g"), Str("-")})), "-a-b-c-");
  EXPECT_EQ(Text(Call(Str("ab"), "replace", {NewRegExp(this, "(a)(b)"), Str("$2$1")})), "ba");
  EXPECT_EQ(Text(Call(Str("ab"), "replace", {NewRegExp(this, "(a)(b)"), Str("$3")})), "");
  // A global replace stops after 100 matches: of 150 letters the first 100 change and the last 50
  // are copied as they are.
  std::string many(150, 'a');
  EXPECT_EQ(Text(Call(Str(many.c_str()), "replace", {NewRegExp(this, "a", "g"), Str("b")})),
            std::string(100, 'b') + std::string(50, 'a'));
  EXPECT_EQ(Text(Call(abc, "search", {Str("c")})), "2");
  // search compiles a text argument as a pattern, so the dot matches any character here. That is
  // also why "(" further down raises a SyntaxError.
  EXPECT_EQ(Text(Call(abc, "search", {Str("a.c")})), "0");
  EXPECT_EQ(Text(Call(abc, "search", {Str("x")})), "-1");
  EXPECT_EQ(Text(Call(Str("banana"), "match", {NewRegExp(this, "a", "g")})), "a,a,a");
  EXPECT_EQ(Text(Call(Str("banana"), "match", {NewRegExp(this, "x", "g")})), "null");
  // Three empty matches, at 0, 1 and 2, are counted through length because their joined text would
  // be only commas.
  EXPECT_EQ(Text(Get(Call(Str("ab"), "match", {NewRegExp(this, "x*", "g")}), "length")), "3");
  Call(abc, "search", {Str("(")});
  EXPECT_EQ(TakeException().rfind("SyntaxError: ", 0), 0u);
  // Pieces are joined with | so that empty ones stay visible: "abc" split by itself gives two
  // empty pieces, shown as a single |. A captured group is inserted between the pieces. The limit
  // cuts the list, but with an undefined separator a limit of 0 still gives the whole text.
  struct Split {
    const char* s;
    std::vector<RValue> args;
    const char* expect;
  } splits[] = {{"a,b,,c", {Str(",")}, "a|b||c"},
                {",a,", {Str(",")}, "|a|"},
                {"abc", {Str("abc")}, "|"},
                {"abc", {Str("x")}, "abc"},
                {"abc", {}, "abc"},
                {"abc", {Undef(), Num(0)}, "abc"},
                {"abc", {Str("")}, "a|b|c"},
                {"a,b,c", {Str(","), Num(2)}, "a|b"},
                {"a1b2c", {NewRegExp(this, "\\d")}, "a|b|c"},
                {"a1b", {NewRegExp(this, "(\\d)")}, "a|1|b"},
                {"abc", {NewRegExp(this, "")}, "a|b|c"}};
  for (Split& c : splits) {
    RValue parts = Call(Str(c.s), "split", c.args);
    EXPECT_EQ(Text(Call(parts, "join", {Str("|")})), c.expect) << c.s;
  }
}

// A run of 40 letters can be divided among the repeats of (a+)+ in 2^39 ways, and each fails at
// the "!". No match is also the true answer for these subjects, so the time bound is what shows
// that the search was cut short.
TEST_F(JsStrings, CatastrophicPatternEndsWithinTheLimits) {
  std::string subject(40, 'a');
  subject += "!";
  // A steady clock is used so that a change of the system time during the test can't affect the
  // measured span.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Text(Call(Str(subject.c_str()), "search", {NewRegExp(this, "(a+)+$")})), "-1");
  EXPECT_EQ(Text(Call(NewRegExp(this, "(a|a)*b"), "test", {Str(std::string(5000, 'a').c_str())})), "false");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(JS_RegExpCompileAndMatch("(x+x+)+y", "", std::string(30, 'x').c_str()), -1);
}

}  // namespace

#include "vm/js_date.h"

namespace {

class JsDates : public JsTest {};

TEST_F(JsDates, Arithmetic) {
  // 1900 is divisible by 100 but not by 400, so it has no leap day; 2000 is divisible by 400 and
  // has one.
  EXPECT_EQ(JS_DaysInYear(1900), 365);
  EXPECT_EQ(JS_DaysInYear(2000), 366);
  EXPECT_EQ(JS_DaysInYear(2016), 366);
  EXPECT_EQ(JS_DaysInYear(2019), 365);
  EXPECT_EQ(JS_DayFromYear(1970), 0);
  EXPECT_EQ(JS_DayFromYear(1971), 365);
  // Three years of 365 days plus the leap day of 1972 make 1096.
  EXPECT_EQ(JS_DayFromYear(1973), 1096);
  EXPECT_EQ(JS_DayFromYear(1969), -365);
  EXPECT_EQ(JS_YearFromTime(0), 1970);
  EXPECT_EQ(JS_YearFromTime(31535999999.0), 1970);
  EXPECT_EQ(JS_YearFromTime(31536000000.0), 1971);
  // One millisecond before the epoch belongs to 1969, so the division must round down, not toward
  // zero.
  EXPECT_EQ(JS_YearFromTime(-1), 1969);
  EXPECT_EQ(JS_YearFromTime(8.64e15), 275760);
  // 951782400000 is day 11016, 29 February 2000. Months count from 0 and dates from 1, hence 1 and
  // 29.
  EXPECT_EQ(JS_MonthFromTime(951782400000.0), 1);
  EXPECT_EQ(JS_DateFromTime(951782400000.0), 29);
  EXPECT_EQ(JS_MonthFromTime(951868800000.0), 2);
  EXPECT_EQ(JS_DateFromTime(951868800000.0), 1);
  EXPECT_EQ(JS_MakeDay(2016, 2, 1), 16861);
  // A month outside 0 to 11 carries into the year: month -1 of 2016 is December 2015, and month 13
  // is February 2017.
  EXPECT_EQ(JS_MakeDay(2016, -1, 1), JS_MakeDay(2015, 11, 1));
  EXPECT_EQ(JS_MakeDay(2016, 13, 1), JS_MakeDay(2017, 1, 1));
  EXPECT_EQ(JS_MakeTime(1.5, 0, 0, 0), 3600000);
  // Parts are rounded down, so -0.5 hours counts as -1 hour, while 1.5 hours above counts as 1.
  EXPECT_EQ(JS_MakeTime(-0.5, 0, 0, 0), -3600000);
  EXPECT_EQ(JS_TimeClip(8.64e15), 8.64e15);
  // The limit of 8.64e15 is itself valid; one millisecond more gives NaN.
  EXPECT_TRUE(std::isnan(JS_TimeClip(8.64e15 + 1)));
  EXPECT_EQ(JS_TimeClip(-2.5), -3);
  // The offset is subtracted to reach UTC: 946771200000 for the day plus 11045006 for
  // 03:04:05.006, less 5400000 for 01:30, is 946776845006.
  EXPECT_EQ(JS_DateParseText("2000-01-02T03:04:05.006+01:30"), 946776845006.0);
  EXPECT_EQ(JS_DateParseText("2000-01-02"), 946771200000.0);
  EXPECT_EQ(JS_DateParseText(""), 0);
  EXPECT_EQ(JS_DateParseText("2000-13-01"), 978307200000.0);  // months carry into the year
}

TEST_F(JsDates, ObjectAndISOText) {
  RValue Date = Global("Date");
  // Constructs a date and returns its ISO text. If toISOString throws, the returned text means
  // nothing and the exception stays pending for the caller to take.
  auto iso = [&](std::vector<RValue> args) {
    RValue d = Undef();
    JS_Construct(&d, &Date, (int32_t)args.size(), args.data());
    keep.push_back(d);
    return Text(Call(d, "toISOString"));
  };
  EXPECT_EQ(iso({Num(0)}), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(iso({Num(86399999)}), "1970-01-01T23:59:59.999Z");
  EXPECT_EQ(iso({Num(-1)}), "1969-12-31T23:59:59.999Z");
  EXPECT_EQ(iso({Num(2000), Num(1), Num(29)}), "2000-02-29T00:00:00.000Z");
  // A two-digit year is taken as 1900 plus that number, so 99 means 1999.
  EXPECT_EQ(iso({Num(99), Num(0)}), "1999-01-01T00:00:00.000Z");
  EXPECT_EQ(iso({Num(2020), Num(11), Num(31), Num(23), Num(59), Num(59), Num(999)}),
            "2020-12-31T23:59:59.999Z");
  EXPECT_EQ(iso({Str("1970-01-01T00:00:01.000+00:00")}), "1970-01-01T00:00:01.000Z");
  EXPECT_EQ(iso({Num(NAN)}), "1970-01-01T00:00:00.000Z");  // a NaN number reads as 0
  iso({Num(2000), Str("x")});                              // a text that is no number: an invalid date
  EXPECT_EQ(TakeException(), "RangeError: NoMessage");
  // With no arguments the parts default to 1 January 1900, which is 25567 days before the epoch.
  EXPECT_EQ(Text(Call(Date, "UTC")), "-2208988800000");
  RValue now = Call(Date, "now");
  // now answers whole seconds: the value is in milliseconds, but its last three digits are zero.
  EXPECT_EQ(fmod(ValueToReal(&now), 1000), 0);
  EXPECT_EQ(Text(Get(Date, "length")), "7");
  RValue d = Undef(), zero = Num(0);
  JS_Construct(&d, &Date, 1, &zero);
  Call(d, "getFullYear");
  EXPECT_EQ(TakeException(), "ReferenceError: unimplemented function");
  // Date called as a plain function is refused with the same error as the missing methods; only
  // construction works.
  CallFn(Date, nullptr);
  EXPECT_EQ(TakeException(), "ReferenceError: unimplemented function");
  Call(Get(Date, "prototype"), "toISOString");
  EXPECT_EQ(TakeException(), "RangeError: NoMessage");
}

// The methods the runtime never had: each raises ReferenceError whatever the receiver; each is a
// hidden, writable, configurable function of length 0. toISOString reads any receiver's time value.
TEST_F(JsDates, OtherMethodsAreUnimplemented) {
  const char* names[] = {"toString",
                         "toDateString",
                         "toTimeString",
                         "toLocaleString",
                         "toLocaleDateString",
                         "toLocaleTimeString",
                         "valueOf",
                         "getTime",
                         "getFullYear",
                         "getUTCFullYear",
                         "getMonth",
                         "getUTCMonth",
                         "getDate",
                         "getUTCDate",
                         "getDay",
                         "getUTCDay",
                         "getHours",
                         "getUTCHours",
                         "getMinutes",
                         "getUTCMinutes",
                         "getSeconds",
                         "getUTCSeconds",
                         "getMilliseconds",
                         "getUTCMilliseconds",
                         "getTimezoneOffset",
                         "setTime",
                         "setMilliseconds",
                         "setUTCMilliseconds",
                         "setSeconds",
                         "setUTCSeconds",
                         "setMinutes",
                         "setUTCMinutes",
                         "setHours",
                         "setUTCHours",
                         "setDate",
                         "setUTCDate",
                         "setMonth",
                         "setUTCMonth",
                         "setFullYear",
                         "setUTCFullYear",
                         "toUTCString",
                         "toJSON"};
  // Guards the table itself: a name lost in an edit would otherwise shrink the coverage silently.
  ASSERT_EQ(sizeof(names) / sizeof(names[0]), 42u);
  RValue Date = Global("Date"), proto = Get(Date, "prototype"), date = Undef(), zero = Num(0);
  JS_Construct(&date, &Date, 1, &zero);
  keep.push_back(date);
  for (const char* name : names) {
    RValue own;
    // Reads the slot itself, not just its value, because the property's attribute bits come back
    // in own.flags.
    JS_GetOwnProperty(static_cast<ZVObjectBase*>(proto.obj), &own, name);
    ASSERT_TRUE(JS_IsCallable(&own)) << name;
    // 6 is writable plus configurable; the enumerable bit, 1, must be clear so that loops over a
    // date don't list the method.
    EXPECT_EQ(own.flags, 6u) << name;
    EXPECT_EQ(Text(Get(own, "length")), "0") << name;
    // A real date and a plain object give the same error, so the refusal doesn't depend on the
    // receiver's class.
    for (ZVObjectBase* receiver : {static_cast<ZVObjectBase*>(date.obj), JS_NewPlainObjectRaw()}) {
      CallFn(own, receiver, {Num(1)});
      EXPECT_EQ(TakeException(), "ReferenceError: unimplemented function") << name;
    }
  }
  EXPECT_EQ(Text(Get(Get(Date, "UTC"), "length")), "7");
  // A Number object holding 86400000 has a time value that toISOString can read, so it prints as
  // one day after the epoch.
  RValue number = Undef(), Number = Global("Number"), day = Num(86400000);
  JS_Construct(&number, &Number, 1, &day);
  keep.push_back(number);
  EXPECT_EQ(Text(CallFn(Get(proto, "toISOString"), static_cast<ZVObjectBase*>(number.obj))),
            "1970-01-02T00:00:00.000Z");
}

}  // namespace
