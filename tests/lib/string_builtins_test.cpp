// The string built-ins through the function table, one table per family.
#include <clocale>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "lib/library.h"
#include "tests/lib/lib_call.h"

// The leak checker's default list for this test program: with LOCPATH set (the locale built for the
// test below), the C library's setlocale keeps a copy of that search path that nothing points to
// once it returns. It is the C library's, made only because the test sets LOCPATH.
extern "C" const char* __lsan_default_suppressions() { return "leak:__argz_add_sep\n"; }

namespace {

// One row of a text table: the built-in's name, its arguments in call order and the exact bytes
// its result must have.
struct TextCase {
  const char* name;
  std::vector<Val> args;
  std::string expected;
};

// The pointers in p refer to the row's own Val objects, which outlive the call. Call is given a
// braced list, whose length is fixed in the source, so each argument count has its own branch and
// a row must carry one to three arguments.
void ExpectTexts(std::vector<TextCase> cases) {
  for (auto& c : cases) {
    std::vector<const RValue*> p;
    for (auto& a : c.args) p.push_back(&a);
    Val r;
    switch (p.size()) {
      case 1: EXPECT_EQ(S(Call(c.name, {p[0]})), c.expected) << c.name; break;
      case 2: EXPECT_EQ(S(Call(c.name, {p[0], p[1]})), c.expected) << c.name; break;
      case 3: EXPECT_EQ(S(Call(c.name, {p[0], p[1], p[2]})), c.expected) << c.name; break;
    }
  }
}

struct NumberCase {
  const char* name;
  std::vector<Val> args;
  double expected;
};

// Like ExpectTexts, for results read as a number. The comparison is exact, so expected values
// should be ones a double holds exactly, such as whole numbers.
void ExpectNumbers(std::vector<NumberCase> cases) {
  for (auto& c : cases) {
    std::vector<const RValue*> p;
    for (auto& a : c.args) p.push_back(&a);
    double got = 0;
    switch (p.size()) {
      case 1: got = Num(Call(c.name, {p[0]})); break;
      case 2: got = Num(Call(c.name, {p[0], p[1]})); break;
      case 3: got = Num(Call(c.name, {p[0], p[1], p[2]})); break;
    }
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

// Whole numbers print without decimals and other numbers with two, so 0.1 + 0.2 gives 0.30. 1e15
// still prints as a whole number, while 1e20 already takes the two-decimal form. Negative zero
// loses its sign.
TEST(StringBuiltins, ValueToText) {
  Val arr;
  FillRow(&arr.v, {1, 2});
  Val undef;
  ExpectTexts({
      {"string", {Real(0.1 + 0.2)}, "0.30"},
      {"string", {Real(42)}, "42"},
      {"string", {Real(2.5)}, "2.50"},
      {"string", {Real(-0.0)}, "0"},
      {"string", {Real(1e15)}, "1000000000000000"},
      {"string", {Real(1e20)}, "100000000000000000000.00"},
      {"string", {Bool(1)}, "1"},
      {"string", {undef}, "undefined"},
      {"string", {I64(-7)}, "-7"},
      {"string", {arr}, "{ { 1,2 },  }"},
  });
}

// Unset is not the same as undefined: undefined turns into the text "undefined", while unset
// raises a fatal error.
TEST(StringBuiltins, UnsetValueIsAFatalError) {
  LibErrors errors;
  Val unset = Kind(VALUE_UNSET);
  Call("string", {&unset});
  EXPECT_EQ(errors.Fatal(), "STRING argument is unset");
}

TEST(StringBuiltins, FormatIsBoundedAndIgnoresTheLocale) {
  // The field is as wide as the width and the decimals together, with the point counted in it: 3
  // and 2 give five characters, one space and then 3.14. A negative width or decimal count acts as
  // 0, and 2.5 without decimals rounds to the even 2. A text argument comes back unpadded.
  ExpectTexts({
      {"string_format", {Real(3.14159), Real(3), Real(2)}, " 3.14"},
      {"string_format", {Real(7), Real(3), Real(0)}, "  7"},
      {"string_format", {Str("text"), Real(9), Real(9)}, "text"},
      {"string_format", {Real(2.5), Real(-40), Real(-3)}, "2"},
      {"string_format", {Real(-1.005), Real(0), Real(1)}, "-1.0"},
  });
  // The number never fits a fixed buffer: 1e300 has 301 integral digits, and width is clamped.
  Val big = Real(1e300), zero = Real(0), many = Real(1e9);
  EXPECT_EQ(S(Call("string_format", {&big, &zero, &zero})).size(), 301u);
  EXPECT_EQ(S(Call("string_format", {&zero, &many, &zero})).size(), 1000u);
}

TEST(StringBuiltins, CharactersAndCodes) {
  // chr encodes a code point as UTF-8, so 233 becomes the two bytes C3 A9, while ansi_char gives
  // the single byte E9. Code 0 gives an empty text in both.
  ExpectTexts({
      {"chr", {Real(65)}, "A"},
      {"chr", {Real(233)}, "\xC3\xA9"},
      {"chr", {Real(0)}, ""},
      {"chr", {Real(-1)}, "\x7F"},
      {"chr", {Real(0x4E2D)}, "\xE4\xB8\xAD"},
      {"ansi_char", {Real(233)}, "\xE9"},
      {"ansi_char", {Real(0)}, ""},
  });
  // ord and string_length work on characters, string_byte_length on bytes: two characters of three
  // bytes each count as 2 and 6. A number is turned into text first, so 123 has length 3.
  ExpectNumbers({
      {"ord", {Str("\xC3\xA9t")}, 233},
      {"ord", {Str("")}, 0},
      {"string_length", {Str("\xE4\xB8\xAD\xE6\x96\x87")}, 2},
      {"string_byte_length", {Str("\xE4\xB8\xAD\xE6\x96\x87")}, 6},
      {"string_length", {Real(123)}, 3},
  });
  EXPECT_EQ(F_Ord("A"), 65);
  EXPECT_EQ(F_Ord(nullptr), 0);
}

TEST(StringBuiltins, PositionsAndCopies) {
  // Positions start at 1 and count characters, not bytes. string_char_at and string_copy raise a
  // lower position to 1 and keep the full count, but string_delete leaves the text alone at
  // position 0. Inserting at 3 in the last row lands after the whole two-byte letter instead of
  // splitting it.
  ExpectTexts({
      {"string_char_at", {Str("abc"), Real(0)}, "a"},
      {"string_char_at", {Str("abc"), Real(-5)}, "a"},
      {"string_char_at", {Str("abc"), Real(4)}, ""},
      {"string_char_at", {Str("a\xC3\xA9"), Real(2)}, "\xC3\xA9"},
      {"string_copy", {Str("hello"), Real(0), Real(2)}, "he"},
      {"string_copy", {Str("hello"), Real(4), Real(10)}, "lo"},
      {"string_copy", {Str("hello"), Real(9), Real(1)}, ""},
      {"string_copy", {Str("hello"), Real(2), Real(-3)}, ""},
      {"string_delete", {Str("hello"), Real(0), Real(2)}, "hello"},
      {"string_delete", {Str("hello"), Real(4), Real(99)}, "hel"},
      {"string_insert", {Str("X"), Str("abc"), Real(0)}, "Xabc"},
      {"string_insert", {Str("X"), Str("abc"), Real(99)}, "abcX"},
      {"string_insert", {Str("X"), Str("a\xC3\xA9z"), Real(3)}, "a\xC3\xA9Xz"},
  });
  // string_byte_at returns signed bytes: C3 is 195, and 195 - 256 = -61. Past the end it gives the
  // last byte, A9, as 169 - 256 = -87, whereas string_ord_at answers -1 there.
  ExpectNumbers({
      {"string_ord_at", {Str("abc"), Real(9)}, -1},
      {"string_ord_at", {Str(""), Real(1)}, -1},
      {"string_ord_at", {Str("abc"), Real(-2)}, 'a'},
      {"string_byte_at", {Str("\xC3\xA9"), Real(1)}, -61},
      {"string_byte_at", {Str("\xC3\xA9"), Real(5)}, -87},
      {"string_byte_at", {Str(""), Real(1)}, 0},
      {"string_pos", {Str(""), Str("abc")}, 0},
      {"string_pos", {Str("c"), Str("abc")}, 3},
      {"string_pos", {Str("t"), Str("\xC3\xA9t\xC3\xA9")}, 2},
  });
}

TEST(StringBuiltins, SetByteAtReportsOutOfRange) {
  LibErrors errors;
  Val abc = Str("abc"), two = Real(2), four = Real(4), zero = Real(0), x = Real(0x178);
  // A zero byte at position 2 ends the text there, leaving "a". The argument itself is not
  // changed, since the next call with the same abc still finds its third letter.
  EXPECT_EQ(S(Call("string_set_byte_at", {&abc, &two, &zero})), "a");
  EXPECT_EQ(errors.NonFatal(), "");
  EXPECT_EQ(S(Call("string_set_byte_at", {&abc, &two, &x})), "axc") << "the low 8 bits";
  EXPECT_EQ(S(Call("string_set_byte_at", {&abc, &four, &zero})), "abc");
  EXPECT_EQ(errors.NonFatal(), "string_set_byte_at : index beyond end of string");
}

TEST(StringBuiltins, SearchCountAndReplace) {
  // Matches may overlap: "aa" starts at positions 1, 2 and 3 of "aaaa". An empty search text
  // counts once per character.
  ExpectNumbers({
      {"string_count", {Str("aa"), Str("aaaa")}, 3},
      {"string_count", {Str(""), Str("abc")}, 3},
      {"string_count", {Str("a"), Str("")}, 0},
      {"string_count", {Str("\xC3\xA9"), Str("\xC3\xA9x\xC3\xA9")}, 2},
  });
  // Replaced text is not searched again, so putting "aa" for "a" ends after three replacements. An
  // empty search text changes nothing.
  ExpectTexts({
      {"string_replace_all", {Str("aaa"), Str("a"), Str("aa")}, "aaaaaa"},
      {"string_replace", {Str("abc"), Str(""), Str("X")}, "abc"},
      {"string_replace", {Str("a-b-c"), Str("-"), Str("+")}, "a+b-c"},
      {"string_replace_all", {Str("a-b-c"), Str("-"), Str("")}, "abc"},
  });
}

TEST(StringBuiltins, FiltersRepeatAndHashes) {
  // The filters keep ASCII letters and digits only, so the accented letter is dropped. A # becomes
  // a carriage return and line feed, but one after a backslash stays, together with its backslash.
  ExpectTexts({
      {"string_letters", {Str("a1-B2\xC3\xA9")}, "aB"},
      {"string_digits", {Str("a1-B2\xC3\xA9")}, "12"},
      {"string_lettersdigits", {Str("a1-B2\xC3\xA9")}, "a1B2"},
      {"string_repeat", {Str("ab"), Real(3)}, "ababab"},
      {"string_repeat", {Str("ab"), Real(-1)}, ""},
      {"string_hash_to_newline", {Str("1#2\\#3")}, "1\r\n2\\#3"},
      {"string_hash_to_newline", {Str("")}, ""},
      {"string_hash_to_newline", {Real(5)}, "5"},
  });
}

TEST(StringBuiltins, TextsTooLongToCountAreRefused) {
  LibErrors errors;
  // Eight bytes repeated 1e9 times would be 8,000,000,000 bytes, more than a signed 32-bit length
  // can hold.
  Val text = Str("abcdefgh"), count = Real(1e9);
  EXPECT_EQ(S(Call("string_repeat", {&text, &count})), "");
  EXPECT_EQ(errors.NonFatal(), "string_repeat : result too long");
  // A megabyte of one letter, each replaced by 2,049 bytes: past 2 GB, more than a string can count.
  // It is refused before any of it is built.
  errors.Clear();
  Val letters = Str(std::string(1 << 20, 'a').c_str()), a = Str("a"),
      long_ = Str(std::string(2049, 'b').c_str());
  // 1,048,576 letters times 2,049 bytes is 2,148,532,224, just above the largest signed 32-bit
  // value, 2,147,483,647.
  EXPECT_EQ(S(Call("string_replace_all", {&letters, &a, &long_})), "");
  EXPECT_EQ(errors.NonFatal(), "string_replace_all : result too long");
  EXPECT_EQ(errors.Fatal(), "");
}

TEST(StringBuiltins, WrongKindIsTheReadersFatalError) {
  LibErrors errors;
  Val undef;
  Call("string_length", {&undef});
  EXPECT_EQ(errors.Fatal(), "string_length argument 1 incorrect type (undefined) expecting a String (ZVGS)");
}

TEST(StringBuiltins, CaseMappingWithoutALocaleMapsAscii) {
  ExpectTexts({
      {"string_upper", {Str("abc-XYZ")}, "ABC-XYZ"},
      {"string_lower", {Str("abc-XYZ")}, "abc-xyz"},
  });
}

// A locale with a decimal comma: an installed one, else one compiled from the locale sources into a
// temporary folder that LOCPATH points at.
const char* DecimalCommaLocale(std::string* madeDir) {
  const char* names[] = {"de_DE.UTF-8", "de_DE.utf8"};
  // A successful setlocale leaves the whole process in that locale; the caller relies on this and
  // has to set it back.
  for (const char* n : names)
    if (setlocale(LC_ALL, n)) return n;
  // mkdtemp writes the final name over the X's, so the template must be a writable array.
  char dir[] = "/tmp/kq_lib_locale_XXXXXX";
  if (!mkdtemp(dir)) return nullptr;
  *madeDir = dir;
  // madeDir is filled before the build is tried, so the caller can remove the folder even when
  // localedef fails.
  std::string cmd = "localedef -i de_DE -f UTF-8 " + *madeDir + "/de_DE.UTF-8 >/dev/null 2>&1";
  if (system(cmd.c_str()) != 0) return nullptr;
  setenv("LOCPATH", madeDir->c_str(), 1);
  return setlocale(LC_ALL, "de_DE.UTF-8") ? "de_DE.UTF-8" : nullptr;
}

// Under a user locale with a decimal comma, texts take its letters (case mapping) but numbers keep
// the point, whatever the process locale says.
TEST(StringBuiltins, UserLocaleReachesLettersNeverNumbers) {
  std::string madeDir;
  const char* chosen = DecimalCommaLocale(&madeDir);
  if (!chosen) {
    if (!madeDir.empty()) system(("rm -rf " + madeDir).c_str());
    GTEST_SKIP() << "no locale with a decimal comma could be installed or built";
  }
  const char* savedLang = getenv("LC_ALL");
  // The value is copied because setenv may invalidate the pointer from getenv. After this,
  // savedLang only tells whether the variable was set at all.
  std::string saved = savedLang ? savedLang : "";
  setenv("LC_ALL", chosen, 1);
  TextLocale_Reset();
  char probe[16];
  // snprintf follows the process locale, so "0,5" here proves that the comma is in force while the
  // built-ins run. Without it, the points expected below would prove nothing.
  snprintf(probe, sizeof probe, "%.1f", 0.5);
  // The literal is split because b is a hexadecimal digit and would otherwise be read as part of
  // the \xA4 escape.
  Val half = Real(0.5),
      text =
          Str("\xC3\xA4"
              "b"),
      pi = Real(3.14159), three = Real(3), two = Real(2);
  // The results are taken while the locale is active and compared only after the locale and
  // environment are restored.
  std::string shown = S(Call("string", {&half}));
  std::string formatted = S(Call("string_format", {&pi, &three, &two}));
  std::string upper = S(Call("string_upper", {&text}));
  setlocale(LC_ALL, "C");
  if (savedLang)
    setenv("LC_ALL", saved.c_str(), 1);
  else
    unsetenv("LC_ALL");
  TextLocale_Reset();
  unsetenv("LOCPATH");
  if (!madeDir.empty()) system(("rm -rf " + madeDir).c_str());
  EXPECT_STREQ(probe, "0,5") << "the locale in use has no decimal comma";
  EXPECT_EQ(shown, "0.50");
  EXPECT_EQ(formatted, " 3.14");
  EXPECT_EQ(upper,
            "\xC3\x84"
            "B");
}

}  // namespace
