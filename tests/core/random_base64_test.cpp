/*
 * Pins the random generator to known outputs and checks Base64 in both directions. The generator
 * keeps its state and mask in the global g_WellRandom, so a test that expects particular numbers
 * seeds it first and sets the mask version where that matters. The Base64 tests go through two
 * helpers that fill the output with 0xff beforehand, which makes bytes the codec left alone
 * visible.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "core/base64.h"
#include "core/random.h"

namespace {

TEST(WellRandom, SeedFillsStateFromTheLinearCongruentialGenerator) {
  WellRandomSeed(0);
  EXPECT_EQ(g_WellRandom.state[0], 38u);  // 2531011 >> 16
  EXPECT_EQ(g_WellRandom.state[1], 162u);
  EXPECT_EQ(g_WellRandom.index, 0u);
  EXPECT_EQ(g_WellRandom.seed, 0u);
  for (uint32_t w : g_WellRandom.state) EXPECT_LE(w, 0x7FFFFFFFu);
}

TEST(WellRandom, FirstOutputsAfterKnownSeeds) {
  struct {
    uint32_t seed;
    uint32_t outputs[4];
  } cases[] = {
      {0, {3451936207u, 4135062255u, 1095073265u, 2780593969u}},
      {12345, {1715860630u, 540338984u, 2181573377u, 2053762291u}},
  };
  WellRandomUseOldVersion(false);
  for (auto& c : cases) {
    EXPECT_EQ(WellRandomSeed(c.seed), c.seed);
    for (uint32_t expected : c.outputs) EXPECT_EQ(WellRandomNext(), expected) << "seed " << c.seed;
  }
}

// The two masks differ only in bit 2, which (a << 5) never sets, so the old version draws the same
// numbers; the switch only changes the mask.
TEST(WellRandom, OldVersionSwitchesTheMask) {
  WellRandomUseOldVersion(false);
  WellRandomSeed(0);
  // Two draws are thrown away, so the old version starts at the third output of seed 0; the first
  // two expected values are the last two listed for that seed above.
  WellRandomNext();
  WellRandomNext();
  WellRandomUseOldVersion(true);
  EXPECT_EQ(g_WellRandom.mixMask, 0xDA442D20u);
  uint32_t expected[] = {1095073265u, 2780593969u, 3765700327u};
  for (uint32_t e : expected) EXPECT_EQ(WellRandomNext(), e);
  WellRandomUseOldVersion(false);
  EXPECT_EQ(g_WellRandom.mixMask, 0xDA442D24u);
}

TEST(WellRandom, RangesAndSigns) {
  WellRandomSeed(7);
  for (int k = 0; k < 10000; k++) {
    double r = WellRandomReal(1.0);
    ASSERT_GE(r, 0.0);
    ASSERT_LT(r, 1.0);
  }
  WellRandomSeed(99);
  uint32_t positive[50];
  for (uint32_t& v : positive) v = WellRandomInt(6);
  // Seeding again replays the same draws, so a range of -6 must give the same values as 6: the
  // sign is ignored.
  WellRandomSeed(99);
  for (uint32_t v : positive) EXPECT_EQ(WellRandomInt(-6), v);
  for (uint32_t v : positive) EXPECT_LT(v, 6u);
  // An empty range has one value and must not divide by zero.
  EXPECT_EQ(WellRandomInt(0), 0u);
  // The most negative range is a valid modulus.
  EXPECT_LT(WellRandomInt(INT32_MIN), 0x80000000u);
}

std::string Encode(const std::string& bytes) {
  // Four characters for each started group of three bytes, plus the terminator: 4 bytes need 4 * 2
  // + 1 = 9.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\xff');
  Base64Encode((const uint8_t*)bytes.data(), (int32_t)bytes.size(), out.data());
  EXPECT_EQ(out.back(), '\0');
  out.pop_back();
  return out;
}

std::string Decode(const char* text, int32_t size, bool terminate, int32_t* kept = nullptr) {
  std::string out((size_t)size, '\xff');
  int32_t n = Base64Decode(text, size, (uint8_t*)out.data(), terminate);
  if (kept) *kept = n;
  return out;
}

TEST(Base64, EncodeVectors) {
  struct {
    const char* bytes;
    const char* text;
  } cases[] = {
      {"", ""},
      {"M", "TQ=="},
      {"Ma", "TWE="},
      {"Man", "TWFu"},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xff\xfe\xfd", "//79"},
      {"\xfb\xff", "+/8="},
  };
  for (auto& c : cases) EXPECT_EQ(Encode(c.bytes), c.text) << c.bytes;
}

TEST(Base64, DecodeVectors) {
  // Decoding ends at the first character outside the alphabet and keeps only whole bytes. "TW E="
  // stops at the space with 12 bits, enough for "M" alone, while a lone "T" has 6 bits and yields
  // nothing.
  struct {
    const char* text;
    const char* bytes;
  } cases[] = {
      {"TWE=", "Ma"},       {"TWE", "Ma"}, {"TW E=", "M"}, {"TWFu", "Man"},       {"Zm9vYmFy", "foobar"},
      {"Zm9vYg==", "foob"}, {"T", ""},     {"", ""},       {"TWFu\nTWFu", "Man"}, {"Zm9v!Zm9v", "foo"},
  };
  for (auto& c : cases) {
    int32_t kept;
    std::string out = Decode(c.text, 64, true, &kept);
    EXPECT_EQ(kept, (int32_t)strlen(c.bytes)) << c.text;
    EXPECT_STREQ(out.c_str(), c.bytes) << c.text;
  }
}

// At most size - 1 bytes are kept, so size 3 holds "Ma" and size 1 holds nothing. When that limit
// cuts the data short, the last byte stays 0xff even with terminate set, so the returned count is
// what tells the length.
TEST(Base64, DecodeNeverWritesPastTheBuffer) {
  int32_t kept;
  std::string out = Decode("TWFu", 3, true, &kept);  // room for 2 bytes and no terminator
  EXPECT_EQ(kept, 2);
  EXPECT_EQ(out, std::string("Ma\xff", 3));
  out = Decode("TWE=", 4, true, &kept);  // 2 bytes and room for the terminator
  EXPECT_EQ(out, std::string("Ma\0\xff", 4));
  out = Decode("TWE=", 4, false, &kept);
  EXPECT_EQ(out, std::string("Ma\xff\xff", 4));
  out = Decode("TWFu", 1, true, &kept);
  EXPECT_EQ(kept, 0);
  EXPECT_EQ(out, std::string("\xff", 1));
}

TEST(Base64, RoundTripsEveryByte) {
  std::string all;
  for (int b = 0; b < 256; b++) all.push_back((char)b);
  // The lengths cover each remainder modulo 3, and so each amount of padding.
  for (size_t n : {size_t(1), size_t(2), size_t(3), size_t(255), size_t(256)}) {
    std::string bytes = all.substr(0, n);
    std::string text = Encode(bytes);
    int32_t kept;
    // One byte more than the data, because the decoder keeps at most size - 1 bytes.
    std::string back = Decode(text.c_str(), (int32_t)n + 1, false, &kept);
    EXPECT_EQ(kept, (int32_t)n);
    EXPECT_EQ(back.substr(0, n), bytes);
  }
}

}  // namespace
