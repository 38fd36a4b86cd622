// SHA-1 and MD5 against the standards' vectors, and the byte stream: values, hex text, inflating.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "core/console.h"
#include "core/digest.h"
#include "lib/byte_stream.h"
#include "tests/lib/file_fixture.h"

TEST(Digests, StandardVectors) {
  struct Case {
    std::string message, md5, sha1;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "8215ef0796a20bcaaae116d3876c664a",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a", "50abf5706a150990a08b2c5ea40fa0e585554732"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MD5_OfBytes(c.message.data(), c.message.size()), c.md5) << c.message;
    EXPECT_EQ(SHA1_OfBytes(c.message.data(), c.message.size()), c.sha1) << c.message;
  }
}

TEST(Digests, PiecesMillionAndContextRules) {
  // A million 'a' fed in uneven pieces.
  std::string chunk(997, 'a');
  SHA1Context s;
  MD5Context m;
  SHA1_Reset(&s);
  MD5_Init(&m);
  size_t left = 1000000;
  while (left > 0) {
    size_t n = left < chunk.size() ? left : chunk.size();
    SHA1_Input(&s, reinterpret_cast<const uint8_t*>(chunk.data()), n);
    MD5_Update(&m, reinterpret_cast<const uint8_t*>(chunk.data()), n);
    left -= n;
  }
  ASSERT_TRUE(SHA1_Result(&s));
  MD5_Final(&m);
  EXPECT_EQ(SHA1_Text(&s), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
  EXPECT_EQ(MD5_Text(&m), "7707d6ae4e027c70eea2a935c2296f21");
  // A second result without new input keeps the hash; input after it corrupts the context.
  EXPECT_TRUE(SHA1_Result(&s));
  EXPECT_EQ(SHA1_Text(&s), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
  SHA1_Input(&s, reinterpret_cast<const uint8_t*>("a"), 1);
  EXPECT_FALSE(SHA1_Result(&s));
}

TEST(ByteStream, ValuesGrowthAndReadsAtTheEnd) {
  CStream s;
  s.WriteInteger(1);
  EXPECT_EQ(s.GetSize(), 4u);
  EXPECT_EQ(std::vector<uint8_t>(s.GetMemory(), s.GetMemory() + 4), (std::vector<uint8_t>{1, 0, 0, 0}));
  s.WriteInteger(2);
  EXPECT_EQ(s.GetSize(), 8u);
  s.WriteReal(2.5);
  s.WriteString("hi");
  s.WriteString(nullptr);
  s.SetPosition(0);
  EXPECT_EQ(s.ReadInteger(), 1);
  EXPECT_EQ(s.ReadInteger(), 2);
  EXPECT_EQ(s.ReadReal(), 2.5);
  char* t = s.ReadString();
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t, "hi");
  free(t);
  int64_t before = s.Position64();
  EXPECT_EQ(s.ReadString(), nullptr);
  EXPECT_EQ(s.Position64(), before + 4);
  // Past the end: zeros, the position stays.
  s.SetPosition(s.Size64() - 2);
  EXPECT_EQ(s.ReadInt64(), 0);
  EXPECT_EQ(s.Position64(), s.Size64() - 2);

  CStream ten(10);
  EXPECT_EQ(ten.Seek(-4, 2), 6);

  // A stored length larger than what remains gives only the bytes present.
  CStream cut;
  cut.WriteInteger(1000);
  cut.Write("ab", 2);
  cut.SetPosition(0);
  char* partial = cut.ReadString();
  ASSERT_NE(partial, nullptr);
  EXPECT_LE(strlen(partial), 4u);
  free(partial);
}

TEST(ByteStream, HexText) {
  struct Case {
    const char* text;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"00AB10", {0x00, 0xAB, 0x10}},
      {"00ab10", {0x00, 0xAB, 0x10}},
      {"0G1F", {0x1F}},  // a pair that is not two digits adds nothing
      {"ABC", {0xAB}},   // a last lone character is ignored
  };
  for (const Case& c : cases) {
    CStream s;
    s.FromHex(c.text);
    EXPECT_EQ(std::vector<uint8_t>(s.GetMemory(), s.GetMemory() + s.GetSize()), c.bytes) << c.text;
    EXPECT_EQ(s.Position64(), 0);
  }
  CStream s;
  s.FromHex("00ab10");
  char* hex = s.ToHex();
  EXPECT_STREQ(hex, "00AB10");
  free(hex);
  CStream empty;
  EXPECT_EQ(empty.ToHex(), nullptr);
}

static std::vector<uint8_t> Deflate(const std::string& text) {
  uLongf size = compressBound(text.size());
  std::vector<uint8_t> out(size);
  EXPECT_EQ(compress(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()), text.size()), Z_OK);
  out.resize(size);
  return out;
}

TEST(ByteStream, InflatesAValidBlockAndRefusesDamage) {
  filetest::CaptureConsole console;  // what the inflater writes on the release console
  tagIConsole* old = ReleaseConsole;
  ReleaseConsole = &console;
  std::string text(5000, 'x');
  text += "end";
  std::vector<uint8_t> z = Deflate(text);
  struct Case {
    const char* name;
    int32_t lengthDelta;  // added to the stored length
    int damageAt;         // byte of the zlib data to flip, or -1
    bool truncate;        // drop the last bytes from the stream
    bool ok;
  } cases[] = {
      {"valid", 0, -1, false, true},
      {"damaged", 0, 2, false, false},
      {"length past the data", 100000, -1, false, false},
      {"data cut short", 0, -1, true, false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> data = z;
    if (c.damageAt >= 0) data[size_t(c.damageAt)] ^= 0xFF;
    int32_t length = int32_t(data.size()) + c.lengthDelta;
    if (c.truncate) {
      data.resize(data.size() - 4);
      length = int32_t(data.size());
    }
    CStream source;
    source.WriteInteger(length);
    source.Write(data.data(), int64_t(data.size()));
    source.Write("tail", 4);
    source.SetPosition(0);
    console.text.clear();
    CStream* out = ZDecompressStream(&source);
    EXPECT_EQ(out != nullptr, c.ok) << c.name;
    // A failure is told only by the missing result: the start line stands alone.
    std::string said = "ZDecompressStream " + std::to_string(length) + "\n";
    EXPECT_EQ(console.text, c.ok ? said + "Done ZDecompressStream\n" : said) << c.name;
    if (out) {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(out->GetMemory()), out->GetSize()), text);
      EXPECT_EQ(out->Position64(), 0);
      EXPECT_EQ(source.Position64(), 4 + int64_t(z.size()));
      delete out;
    }
  }
  // Output past the limit is refused rather than allocated.
  CStream source;
  source.WriteInteger(int32_t(z.size()));
  source.Write(z.data(), int64_t(z.size()));
  source.SetPosition(0);
  EXPECT_EQ(ZDecompressStream(&source, 1000), nullptr);
  ReleaseConsole = old;
}

TEST(ByteStream, ViewsCopiesAndScrambling) {
  CStream source;
  source.Write("abcdef", 6);
  source.SetPosition(2);
  CStream view;
  EXPECT_EQ(view.CopyFrom(&source, 3, true), 3);
  EXPECT_FALSE(view.Owner());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(view.GetMemory()), 3), "cde");
  EXPECT_EQ(source.Position64(), 5);
  // Writing into a view takes a copy first: the viewed stream is untouched.
  view.SetPosition(0);
  view.Write("Z", 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(source.GetMemory()), 6), "abcdef");
  // A count past what remains takes only what remains.
  CStream copy;
  EXPECT_EQ(copy.CopyFrom(&source, 100, false), 1);

  CStream s;
  s.Write("secret text", 11);
  s.Scramble(1234, 0, 0);
  EXPECT_NE(std::string(reinterpret_cast<char*>(s.GetMemory()), 11), "secret text");
  s.Descramble(1234, 0, 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(s.GetMemory()), 11), "secret text");
}
