// Digests and Base64 through the built-ins (the RFC 1321 and FIPS 180-1 vectors, the 16-bit
// character forms, files from the save area before the game's folder), and URL opening with a fake
// launcher that records what would be started and starts nothing.
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "services/url_open.h"
#include "tests/services/services_game.h"
#include "tests/support/builtin_call.h"

namespace {

// Copies the text into a std::string before the value is released. Any result that is not a text
// becomes a marker that no test here expects, so a comparison with "" passes only for a real empty
// text.
std::string TextCall(const char* name, std::vector<RValue> args) {
  RValue r = CallValue(name, std::move(args));
  std::string out = ValueKind(&r) == VALUE_STRING && ValueGetString(&r) ? ValueGetString(&r) : "<not a text>";
  ValueRelease(&r);
  return out;
}

using Digests = ServicesGame;

// Both forms of an empty text hash zero bytes, which is why md5_string_unicode of "" has the same
// digest as md5_string_utf8 of "".
TEST_F(Digests, VectorsOfTextsAndOfTheir16BitCharacters) {
  const struct {
    const char* name;
    const char* text;
    const char* digest;
  } vectors[] = {
      // RFC 1321
      {"md5_string_utf8", "", "d41d8cd98f00b204e9800998ecf8427e"},
      {"md5_string_utf8", "a", "0cc175b9c0f1b6a831c399e269772661"},
      {"md5_string_utf8", "abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"md5_string_utf8", "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"md5_string_utf8", "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
      // FIPS 180-1
      {"sha1_string_utf8", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"sha1_string_utf8", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"sha1_string_utf8", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      // Each character as two bytes, little-endian: "a\0b\0c\0"; U+00E9 and U+20AC as E9 00 and AC 20.
      {"md5_string_unicode", "abc", "ce1473cf80c6b3fda8e3dfc006adc315"},
      {"sha1_string_unicode", "abc", "9f04f41a848514162050e3d68c1a7abb441dc2b5"},
      {"md5_string_unicode", "\xC3\xA9\xE2\x82\xAC", "f5f1ec1f282573bf79778b3f0eca7402"},
      {"sha1_string_unicode", "\xC3\xA9\xE2\x82\xAC", "3ba5ad8ee581a1c1f1d71988ffaf1a4affb55c22"},
      {"md5_string_unicode", "", "d41d8cd98f00b204e9800998ecf8427e"},
  };
  for (const auto& v : vectors)
    EXPECT_EQ(TextCall(v.name, {Text(v.text)}), v.digest) << v.name << " " << v.text;
}

// The pairs cover each padding case: 1 byte needs two '=' signs, 2 bytes need one, 3 bytes need
// none, and the 10 bytes of "Many hands" give 16 characters with two.
TEST_F(Digests, Base64StopsAtTheFirstCharacterOutsideItsAlphabetAndAtAZeroByte) {
  const char* pairs[][2] = {
      {"", ""}, {"M", "TQ=="}, {"Ma", "TWE="}, {"Man", "TWFu"}, {"Many hands", "TWFueSBoYW5kcw=="}};
  for (auto& p : pairs) {
    EXPECT_EQ(TextCall("base64_encode", {Text(p[0])}), p[1]);
    EXPECT_EQ(TextCall("base64_decode", {Text(p[1])}), p[0]);
  }
  // The first four characters decode to "Man"; the blank then ends the decoding, so the second
  // group adds nothing.
  EXPECT_EQ(TextCall("base64_decode", {Text("TWFu TWFu")}), "Man");
  EXPECT_EQ(TextCall("base64_decode", {Text("YQBi")}), "a");  // "a", a zero byte, "b"
  EXPECT_EQ(TextCall("base64_encode", {Num(12)}), "MTI=");    // a number is read as its text
}

// The two copies of both.txt differ in content, so the digest tells which folder was read. A
// missing file gives an empty text, which differs from the digest of an empty file.
TEST_F(Digests, FilesFromTheSaveAreaFirstAndNothingForAMissingOne) {
  WriteFile(SaveFolder() + "both.txt", "saved");
  WriteFile(DataFolder() + "both.txt", "bundled");
  WriteFile(DataFolder() + "bundled.txt", "bundled");
  EXPECT_EQ(TextCall("md5_file", {Text("both.txt")}), "536a056b710e94b16169efd17a4a657b");
  EXPECT_EQ(TextCall("sha1_file", {Text("both.txt")}), "c75c31dffb082ca7bb0e1f2fc12f0461cbd1fc9c");
  EXPECT_EQ(TextCall("sha1_file", {Text("bundled.txt")}), "4dc857c67cde542fc527885bb4cbcd1507ac95ba");
  EXPECT_EQ(TextCall("md5_file", {Text("missing.txt")}), "");
  EXPECT_EQ(TextCall("sha1_file", {Text("missing.txt")}), "");
}

// ---- URL opening --------------------------------------------------------------------------------

std::vector<std::vector<std::string>> g_launches;
// What the fake launcher returns: 0 for a successful start, otherwise an errno value that selects
// the failure path.
int g_launchAnswer = 0;
int FakeLauncher(const std::vector<std::string>& argv) {
  g_launches.push_back(argv);
  return g_launchAnswer;
}

// Each test starts with no recorded launches and a launcher that succeeds. The null in TearDown
// takes the fake out again, so it does not stay installed for tests of other fixtures.
class UrlOpen : public ServicesGame {
 protected:
  void SetUp() override {
    ServicesGame::SetUp();
    g_launches.clear();
    g_launchAnswer = 0;
    Url_SetLauncher(FakeLauncher);
  }
  void TearDown() override { Url_SetLauncher(nullptr); }
};

// canonical() throws for a path that does not exist, so the file has to be written before this is
// called. It also resolves links in the folder's own path, giving one absolute spelling to compare
// with.
std::string Real(const std::string& path) { return std::filesystem::canonical(path).string(); }

TEST_F(UrlOpen, WhatIsHandedToTheOpenerAndWhatIsRefused) {
  WriteFile(SaveFolder() + "manual.html", "<p>");
  WriteFile(SaveFolder() + "my page.html", "<p>");
  WriteFile(SaveFolder() + "script.sh", "echo");
  WriteFile(DataFolder() + "readme.txt", "text");
  // create_symlink throws when the name is already taken, so a link left by an interrupted run is
  // removed first.
  std::filesystem::remove(SaveFolder() + "link.txt");
  std::filesystem::create_symlink("/etc/hostname", SaveFolder() + "link.txt");

  const std::string saved = "file://" + Real(SaveFolder() + "manual.html");
  std::string spaced = Real(SaveFolder() + "my page.html");
  // Replaces the first blank only, which gives "my%20page.html" as long as the folder's path has
  // no blank itself.
  spaced = "file://" + spaced.replace(spaced.find(' '), 1, "%20");
  const std::string bundled = "file://" + Real(DataFolder() + "readme.txt");
  const char* kRefused = "Could not launch openUrl";

  // `args` is a function rather than a list of values, so the RValues of a row are made only when
  // that row runs. `error` is a part of the expected message; an empty one means that no message
  // may be left.
  struct Case {
    const char* what;
    std::vector<RValue> (*args)();
    double result;
    std::string launched;  // the address handed over, empty for none
    const char* error;
  };
  // The rows fall into three groups. Result 0 with an address means it was launched; result 0 with
  // an error means the argument was not usable as an address, such as a number or a missing file;
  // result 1 with kRefused means it was recognised but not opened, such as a script or an address
  // with a blank.
  const Case cases[] = {
      {"web address, as given", [] { return std::vector<RValue>{Text("https://example.com/a/b?q=x")}; }, 0,
       "https://example.com/a/b?q=x", ""},
      // Backslashes become slashes; doubled slashes collapse, but for the two after the protocol.
      {"doubled slashes and backslashes",
       [] { return std::vector<RValue>{Text("https://example.com/a//b\\c?q=x//y")}; }, 0,
       "https://example.com/a/b/c?q=x/y", ""},
      {"backslashes after the protocol",
       [] { return std::vector<RValue>{Text("https:\\\\example.com\\page")}; }, 0, "https://example.com/page",
       ""},
      {"three slashes after the protocol",
       [] { return std::vector<RValue>{Text("http:///example.com///x")}; }, 0, "http://example.com/x", ""},
      {"a slash and a backslash after the protocol",
       [] { return std::vector<RValue>{Text("https:/\\example.com")}; }, 0, "https://example.com", ""},
      {"mail link", [] { return std::vector<RValue>{Text("mailto:someone@example.com")}; }, 0,
       "mailto:someone@example.com", ""},
      {"a saved file", [] { return std::vector<RValue>{Text("manual.html")}; }, 0, saved, ""},
      {"a saved file with a blank", [] { return std::vector<RValue>{Text("my page.html")}; }, 0, spaced, ""},
      {"a file of the game's folder", [] { return std::vector<RValue>{Text("readme.txt")}; }, 0, bundled, ""},
      {"a missing file", [] { return std::vector<RValue>{Text("nothing.html")}; }, 0, "",
       "Protocol missing from URL. Should start with http, https, mailto etc or reference a saved or "
       "included file."},
      {"a drive letter", [] { return std::vector<RValue>{Text("C:/nothing.html")}; }, 0, "",
       "Protocol missing"},
      {"file:/", [] { return std::vector<RValue>{Text("file:///etc/passwd")}; }, 0, "",
       "file URI protocol not support."},
      {"FILE:/", [] { return std::vector<RValue>{Text("FiLe:/etc/passwd")}; }, 0, "",
       "file URI protocol not support."},
      {"a number", [] { return std::vector<RValue>{Num(5)}; }, 0, "", "Illegal argument type"},
      {"a script saved by the game", [] { return std::vector<RValue>{Text("script.sh")}; }, 1, "", kRefused},
      {"a link out of the save area", [] { return std::vector<RValue>{Text("link.txt")}; }, 1, "", kRefused},
      {"another protocol", [] { return std::vector<RValue>{Text("javascript:alert(1)")}; }, 1, "", kRefused},
      {"a blank inside", [] { return std::vector<RValue>{Text("https://example.com/a b")}; }, 1, "",
       kRefused},
      {"a line break", [] { return std::vector<RValue>{Text("https://example.com/\n-x")}; }, 1, "", kRefused},
      {"too long",
       [] { return std::vector<RValue>{Text("https://e.com/" + std::string(kUrlMaxLength, 'a'))}; }, 1, "",
       kRefused},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    g_launches.clear();
    // Cleared for each row, or a message left by an earlier row could satisfy the search below.
    ValueSetString(&ErrorLast, "");
    RValue r = CallValue("url_open", k.args());
    // A result that is not a real turns into -1, which no row expects.
    EXPECT_EQ(ValueKind(&r) == VALUE_REAL ? r.real : -1, k.result);
    ValueRelease(&r);
    if (k.launched.empty()) {
      EXPECT_TRUE(g_launches.empty());
    } else {
      ASSERT_EQ(g_launches.size(), 1u);
      // The address must arrive as a single argument after the opener's name, with nothing added
      // or split off.
      EXPECT_EQ(g_launches[0], (std::vector<std::string>{"xdg-open", k.launched}));
    }
    // Searching for an empty text succeeds in any string, so rows without an error need the exact
    // comparison that follows.
    EXPECT_NE(LastError().find(k.error), std::string::npos) << LastError();
    if (!k.error[0]) {
      EXPECT_EQ(LastError(), "");
    }
  }
  std::filesystem::remove(SaveFolder() + "link.txt");
}

TEST_F(UrlOpen, OtherNamesAndAFailedLaunch) {
  RValue r = CallValue("url_open_full", {Text("https://example.com"), Text("_blank"), Text("")});
  EXPECT_EQ(r.real, 0);
  r = CallValue("Tesk_OpenURL_ext", {Text("https://example.com"), Text("_blank")});
  EXPECT_EQ(r.real, 0);
  // Both calls reached the launcher; the count starts from the empty list made in SetUp.
  EXPECT_EQ(g_launches.size(), 2u);

  g_launchAnswer = ENOENT;  // no opener installed
  CaptureConsole console;
  tagIConsole* saved = ReleaseConsole;
  ReleaseConsole = &console;
  r = CallValue("url_open", {Text("https://example.com")});
  g_launchAnswer = EACCES;
  RValue second = CallValue("url_open", {Text("https://example.com")});
  // Put back before the checks, so that the global no longer points at the local console when the
  // test ends.
  ReleaseConsole = saved;
  EXPECT_EQ(r.real, 1);
  EXPECT_EQ(second.real, 1);
  // The console joins its lines without a separator: the first sentence comes from ENOENT, the
  // second from EACCES. To the game both failures look alike, as result 1.
  EXPECT_EQ(console.text, "OpenURL: Failed to identify registry key.OpenURL: ShellExecute failed.");
  EXPECT_NE(LastError().find("Could not launch openUrl"), std::string::npos);
}

}  // namespace
