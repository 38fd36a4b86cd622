// The UTF-8 toolkit: reading by the lead byte, counting, comparing, searching, cutting, and the
// guarantee that no walk passes the terminator of a malformed text.
#include "lib/utf8.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "core/memory_manager.h"

namespace {

TEST(Utf8, DecodeAndEncodeRoundTripByTheTable) {
  const uint32_t codes[] = {0x41, 0x7F, 0x80, 0xE9, 0x7FF, 0x800, 0x4E2D, 0xFFFF};
  for (uint32_t c : codes) {
    char buf[4] = {0, 0, 0, 0};
    char* w = buf;
    Utf8Encode(&w, c);
    EXPECT_EQ(w - buf, Utf8EncodedSize(c)) << c;
    const char* r = buf;
    EXPECT_EQ(Utf8Decode(&r), c) << c;
    EXPECT_EQ(r, w) << c;
  }
  // Codes above 16 bits are cut to 16 bits.
  char buf[4] = {0, 0, 0, 0};
  char* w = buf;
  Utf8Encode(&w, 0x10041);
  EXPECT_STREQ(buf, "A");
}

TEST(Utf8, TerminatorReadsAsZeroAndAdvancesOneByte) {
  const char text[] = "\0x";
  const char* p = text;
  EXPECT_EQ(Utf8Decode(&p), 0);
  EXPECT_EQ(p, text + 1);
}

// A lead byte whose sequence the terminator cuts short, and a four-byte lead at the end: the walk
// stops at the terminator and the bytes after it are never counted.
TEST(Utf8, MalformedTextsNeverWalkPastTheTerminator) {
  struct {
    const char* bytes;
    size_t size;  // including the terminator and the guard after it
    int32_t length;
  } cases[] = {
      {"\xC3\0Z", 3, 1},              // two-byte lead cut short
      {"a\xE4\x80\0ZZ", 6, 2},        // three-byte lead cut short
      {"\xF0\x9F\x98\x80\0Z", 6, 2},  // four-byte sequence: a three-byte lead, then its last byte
      {"\x80\0Z", 3, 1},              // continuation byte as a lead
  };
  for (auto& c : cases) {
    std::string s(c.bytes, c.size);
    const char* text = s.data();
    EXPECT_EQ(Utf8Length(text), c.length) << c.size;
    const char* p = text;
    for (int32_t i = 0; i < c.length; i++) Utf8Decode(&p);
    EXPECT_EQ(*p, 0) << "stopped on the terminator";
    EXPECT_EQ(Utf8Advance(text, 99), text + strlen(text));
  }
}

TEST(Utf8, CompareNoCaseFoldsOnlyAsciiLetters) {
  EXPECT_EQ(Utf8CompareNoCase("Hello", "hELLO"), 0);
  EXPECT_EQ(Utf8CompareNoCase("abc", "abd"), 'c' - 'd');
  EXPECT_EQ(Utf8CompareNoCase("ab", "abc"), -'c');
  EXPECT_NE(Utf8CompareNoCase("\xC3\xA9", "\xC3\x89"), 0) << "é and É are not folded";
  EXPECT_EQ(Utf8CompareN("abcX", "abcY", 3), 0);
  EXPECT_EQ(Utf8CompareN("ab", "ab", 5), 0);
  EXPECT_EQ(Utf8CompareN("ab", "abc", 5), -'c');
  EXPECT_EQ(Utf8CompareN("x", "y", 0), 0);
}

TEST(Utf8, SearchCountsCharactersNotBytes) {
  const char* text = "\xC3\xA9t\xC3\xA9";  // été
  EXPECT_EQ(Utf8IndexOf("t", text), 1);
  EXPECT_EQ(Utf8IndexOf("\xC3\xA9", text), 0);
  EXPECT_EQ(Utf8IndexOf("", text), -1);
  EXPECT_EQ(Utf8IndexOf("x", text), -1);
  EXPECT_EQ(Utf8Find(text, "t"), text + 2);
  EXPECT_EQ(Utf8Find(text, ""), text);
  EXPECT_EQ(Utf8Find("", "a"), nullptr);
  const char* mixed = "a/b\\c";
  EXPECT_EQ(Utf8FindLastOf(mixed, '/', '\\'), mixed + 3);
  const char* path = "dir/\xC3\xA9/file";
  EXPECT_EQ(Utf8FindLastOf(path, '/', '/'), path + 6);
  EXPECT_EQ(Utf8FindLastOf(path, 0, 0), path + strlen(path));
  EXPECT_EQ(Utf8FindLastOf(path, 'q', 'q'), nullptr);
}

TEST(Utf8, SubstringDeleteAndReplace) {
  char* out = nullptr;
  Utf8Substring(&out, "h\xC3\xA9llo", 1, 2);
  EXPECT_STREQ(out, "\xC3\xA9l");
  Utf8Substring(&out, "hello", 9, 2);
  EXPECT_STREQ(out, "");
  Utf8Substring(&out, "hello", 0, 0);
  EXPECT_STREQ(out, "");
  KQ_FREE(out);

  char text[] = "h\xC3\xA9llo";
  Utf8Delete(text, 2, 2);
  EXPECT_STREQ(text, "hlo");
  Utf8Delete(text, 0, 1);
  EXPECT_STREQ(text, "hlo");

  struct {
    const char *text, *search, *with;
    bool all;
    const char* expected;
  } cases[] = {
      {"aaa", "a", "aa", true, "aaaaaa"},
      {"abcabc", "b", "", true, "acac"},
      {"abcabc", "b", "X", false, "aXcabc"},
      {"abc", "", "X", true, "abc"},
      {"", "a", "b", true, ""},
      {"\xC3\xA9\xC3\xA9", "\xC3\xA9", "e", true, "ee"},
  };
  char* replaced = nullptr;
  for (auto& c : cases) {
    StringReplace(&replaced, c.text, c.search, c.with, c.all);
    EXPECT_STREQ(replaced, c.expected) << c.text << " / " << c.search;
  }
  KQ_FREE(replaced);

  char* joined = nullptr;
  StringAppendAlloc(&joined, "ab");
  StringAppendAlloc(&joined, "cd");
  EXPECT_STREQ(joined, "abcd");
  KQ_FREE(joined);
}

}  // namespace
