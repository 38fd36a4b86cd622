// The general header's versioned reads, the options record's layouts and defaults, and the two
// options.ini sections.
#include <cstdio>
#include <cstring>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "gamedata/debug_symbols.h"
#include "gamedata/game_data.h"
#include "gamedata/game_header.h"
#include "gamedata/le_bytes.h"
#include "gamedata/options.h"
#include "tests/gamedata/gamedata_test_util.h"

namespace {

// Builds a chunk body of `total` little-endian 32-bit words: the given ones first, zeros after.
// The list must not be longer than `total`, since nothing here checks it before writing.
std::vector<uint8_t> Words(std::initializer_list<uint32_t> words, size_t total) {
  std::vector<uint8_t> body(total * 4, 0);
  size_t i = 0;
  for (uint32_t w : words) Le_WriteU32(body.data() + 4 * i++, w);
  return body;
}

// The same 40-word body is read under each version, so a difference in the result can come only
// from the version in word 0, which stands from bit 8 up. Words that a version does not have still
// hold values here, and must leave their fields at the reset state.
TEST(Header, OlderVersionsReadFewerWords) {
  struct Case {
    int version;
    uint64_t featureMask;
    const char* displayName;
    uint32_t steamId;
  } cases[] = {
      {11, ~0ull, "disp", 0},  // no feature mask: every feature on
      {12, 0x4, "disp", 0},    // mask read, no Steam id
      {13, 0x4, "disp", 99},
      {9, ~0ull, "", 0},  // no display name either
  };
  for (const Case& c : cases) {
    // Stands in for the file around the header: the text's length at offset 8, its characters and
    // closing zero from 12. Word 25 below holds 12, so a text reference is the offset of the
    // characters and not of the length before them.
    std::vector<uint8_t> container(64, 0);
    const char text[] = "disp";
    Le_WriteU32(container.data() + 8, 4);
    std::memcpy(container.data() + 12, text, 5);
    std::vector<uint8_t> body = Words({uint32_t(c.version) << 8}, 40);
    Le_WriteU32(body.data() + 4 * 17, 0x8b9);
    Le_WriteU32(body.data() + 4 * 25, 12);
    // The mask takes words 28 and 29, low word first. Word 29 stays 0, which gives 0x4. Word 30 is
    // the Steam id from version 13 on.
    Le_WriteU32(body.data() + 4 * 28, 0x4);
    Le_WriteU32(body.data() + 4 * 30, 99);
    // g_GameHeader is global. Without the reset, version 9 could show the 99 and the "disp" that
    // version 13 read just before it.
    GameHeader_Reset();
    GameHeader_ReadEarly(body.data(), uint32_t(body.size()), container.data(), true);
    EXPECT_EQ(g_GameHeader.featureMask, c.featureMask) << c.version;
    EXPECT_EQ(g_GameHeader.displayName, c.displayName) << c.version;
    EXPECT_EQ(g_GameHeader.steamAppId, c.steamId) << c.version;
    EXPECT_EQ(g_GameHeader.infoFlags, 0x8b8u) << c.version;  // -inawindow drops full screen
  }
}

// Each version that adds words pushes the room order further back: the two mask words of version
// 12 move its count from word 28 to 30, and the Steam id of version 13 moves it to 31.
TEST(Header, RoomOrderStandsWhereTheVersionPutsIt) {
  struct Case {
    int version, countWord;
  } cases[] = {{7, 9}, {8, 25}, {10, 26}, {11, 28}, {12, 30}, {13, 31}, {16, 32}};
  for (const Case& c : cases) {
    std::vector<uint8_t> body = Words({uint32_t(c.version) << 8}, 40);
    // The count 2 is followed by rooms 5 and 4. A read one word late would take 5 as the count,
    // and one word early would find 0 rooms, so a wrong position cannot give {5, 4}.
    Le_WriteU32(body.data() + 4 * c.countWord, 2);
    Le_WriteU32(body.data() + 4 * (c.countWord + 1), 5);
    Le_WriteU32(body.data() + 4 * (c.countWord + 2), 4);
    GameHeader_Reset();
    GameHeader_Load(body.data(), uint32_t(body.size()), nullptr, false, false);
    EXPECT_EQ(g_GameHeader.roomOrder, (std::vector<int32_t>{5, 4})) << c.version;
  }
}

// Full screen is held twice, in the header's infoFlags and in the options' flags. Clearing one and
// not the other would leave the two disagreeing, so both are checked after a full load with
// inAWindow set. The header goes from 0x8b9 to 0x8b8.
TEST(Header, InAWindowClearsFullScreenInBothReads) {
  std::vector<uint8_t> data = BuildTestGame();
  std::string error;
  ASSERT_TRUE(LoadEmbedded(&data, &error, true, true)) << error;
  EXPECT_EQ(g_GameHeader.infoFlags, 0x8b8u);
  EXPECT_EQ(g_Options.flags & OPTION_FULL_SCREEN, 0u);
  GameData_Free();
}

// Bits 23, 26 and 27 are set beforehand and must survive, while bit 0 must go. The rest of the
// expected value is the defaults: bits 4, 9 to 14, 16 and 18.
TEST(Options, InitSetsTheDefaultsAndKeepsFlags23To27) {
  g_Options.flags = (1u << 23) | (1u << 26) | (1u << 27) | 1u;
  Options_Init();
  EXPECT_EQ(g_Options.flags,
            (1u << 4) | (0x3Fu << 9) | (1u << 16) | (1u << 18) | (1u << 23) | (1u << 26) | (1u << 27));
  EXPECT_EQ(g_Options.valueA, 100);
  EXPECT_EQ(g_Options.windowColour, 0xFFFFFFu);
  EXPECT_EQ(g_Options.flagE, 255);
  EXPECT_TRUE(g_Options.errorDialogFlag);
  // Puts the global back for the next test. Options_Init alone would not do, because it keeps the
  // high flags set above.
  g_Options = GameOptions();
}

// The top bit of word 0 marks the new layout and word 1 is its version. With version 3 the load
// returns false before taking any value: word 2 is all ones, yet valueA keeps the 100 from
// Options_Init.
TEST(Options, NewLayoutOfAnotherVersionReadsNothing) {
  Options_Init();
  std::vector<uint8_t> body = Words({0x80000000u, 3, 0xFFFFFFFF}, 16);
  EXPECT_FALSE(Options_Load(body.data(), uint32_t(body.size()), nullptr, 16, false));
  EXPECT_EQ(g_Options.valueA, 100);
  g_Options = GameOptions();
}

// Word 0 is 0, so its top bit is clear and the old layout is read. There each option has a word of
// its own, and a word of 0 turns a flag off even where Options_Init had turned it on, as flags 9
// to 14 show.
TEST(Options, OldLayoutMapsOneWordPerOption) {
  Options_Init();
  // Word 2 new audio, word 9 display-mode change, word 22 flag 15, word 34 flag 23, 35 no constants.
  std::vector<uint8_t> body = Words({}, 36);
  for (int w : {2, 9, 22, 34}) Le_WriteU32(body.data() + 4 * w, 1);
  Le_WriteU32(body.data() + 4 * 4, 0);  // cursor hidden
  Le_WriteU32(body.data() + 4 * 5, 77);
  Le_WriteU32(body.data() + 4 * 8, 0xABCDEF);
  Le_WriteU32(body.data() + 4 * 21, 9);
  ASSERT_TRUE(Options_Load(body.data(), uint32_t(body.size()), nullptr, 16, false));
  // The mask limits the comparison to the four flags whose words were set to 1. The flags expected
  // to be off are checked separately below.
  EXPECT_EQ(g_Options.flags & (OPTION_NEW_AUDIO | OPTION_DISPLAY_MODE | OPTION_PAUSE_INACTIVE | (1u << 23)),
            OPTION_NEW_AUDIO | OPTION_DISPLAY_MODE | OPTION_PAUSE_INACTIVE | (1u << 23));
  EXPECT_EQ(g_Options.flags & OPTION_SHOW_CURSOR, 0u);
  EXPECT_EQ(g_Options.flags & (0x3Fu << 9), 0u);  // flags 9 to 14 were words of 0
  EXPECT_EQ(g_Options.valueA, 77);
  EXPECT_EQ(g_Options.windowColour, 0xABCDEFu);
  EXPECT_EQ(g_Options.valueC, 9);
  g_Options = GameOptions();
}

// The two @@ names travel in the constant list but end up in fields of g_Options, whatever their
// order, and are left out of constantNames. The number's prefix chooses its base: "0x10" gives 16
// and "010" is octal, giving 8. The third case has no sleep margin and expects 0, so the -3 of the
// case before must not carry over.
TEST(Options, RunnerSettingsAreNotGameConstants) {
  GameDescription g = TestGame();
  struct Case {
    std::vector<std::pair<std::string, std::string>> constants;
    int32_t sleepMargin;
    uint32_t drawColour;
    size_t gameConstants;
  } cases[] = {
      {{{"@@SleepMargin", "1"}, {"@@DrawColour", "4294967295"}}, 1, 0xFFFFFFFFu, 0},
      {{{"@@DrawColour", "0x10"}, {"@@SleepMargin", "-3"}}, -3, 16, 0},
      {{{"@@DrawColour", "010"}, {"limit", "4"}}, 0, 8, 1},
  };
  for (const Case& c : cases) {
    g.options.constants = c.constants;
    std::vector<uint8_t> data = BuildTestGame(g);
    std::string error;
    ASSERT_TRUE(LoadEmbedded(&data, &error)) << error;
    EXPECT_EQ(g_Options.sleepMargin, c.sleepMargin);
    EXPECT_EQ(g_Options.drawColour, c.drawColour);
    EXPECT_EQ(g_Options.constantNames.size(), c.gameConstants);
    GameData_Free();
  }
}

// Covers both sections from one text that mixes line endings, blanks around the equals sign, and a
// comment line. The two readers take separate sections, so calling the Windows one first makes no
// difference.
TEST(OptionsIni, SectionsSetWhatTheCommandLineDidNot) {
  const char* text =
      "; options\n[DEFAULT]\nOrientPortrait=True\nOrientLandscape = 1\nOrientLandscapeFlipped=yes\n"
      "Debug=1\nTrace=0\n\n[Windows]\r\nSleepMargin=-5\r\nVertexBufferMethod=3\r\nAlternateSyncMethod=1\r\n"
      "CreateTexturesOnDemand=\r\n";
  IniText ini;
  IniText_Parse(&ini, text, std::strlen(text));
  IniSettings s;
  Options_ReadIniWindows(&ini, &s);
  Options_ReadIniDefault(&ini, &s);
  EXPECT_TRUE(s.orientPortrait);
  EXPECT_TRUE(s.orientLandscape);
  EXPECT_FALSE(s.orientLandscapeFlipped);  // "yes" reads as 0
  EXPECT_TRUE(s.debug);
  EXPECT_EQ(s.debugOverlay, 2);
  EXPECT_FALSE(s.trace);
  EXPECT_EQ(s.sleepMargin, 0);         // negative taken as 0
  EXPECT_EQ(s.vertexBufferMethod, 0);  // 3 changes nothing
  EXPECT_TRUE(s.manualVsync);
  EXPECT_FALSE(s.createTexturesOnDemand);  // a key without a value changes nothing

  // A setting marked as given on the command line keeps its value even when that value is false:
  // manualVsync stays off although the file says AlternateSyncMethod=1.
  IniSettings fromCommandLine;
  fromCommandLine.sleepMarginFromCommandLine = true;
  fromCommandLine.sleepMargin = 7;
  fromCommandLine.manualVsyncFromCommandLine = true;
  Options_ReadIniWindows(&ini, &fromCommandLine);
  EXPECT_EQ(fromCommandLine.sleepMargin, 7);
  EXPECT_FALSE(fromCommandLine.manualVsync);
  // The lookup hands back the text as written. Turning -5 into 0 is done by
  // Options_ReadIniWindows, not by the parser.
  EXPECT_EQ(IniText_Get(&ini, "Windows", "SleepMargin"), std::string("-5"));
  EXPECT_EQ(IniText_Get(&ini, "windows", "sleepmargin"), nullptr);  // names compare byte for byte
  EXPECT_EQ(IniText_Get(&ini, "Windows", "Missing"), nullptr);
}

// options.ini is read as the INI files of the file built-ins are: a byte-order mark, quoted values,
// comments after a value, duplicate sections and keys, and numbers past the int range.
TEST(OptionsIni, IsReadAsAnIniFileIs) {
  // A semicolon or # ends a value, with or without a blank before it. Blanks inside the brackets
  // belong to the section name, so "[ Windows ]" is a different section. Sections of the same name
  // are not merged: when the second [Windows] lacks the key, the first one is not searched. An
  // empty value is reported like a missing key, as null.
  struct Case {
    const char* text;
    const char* section;
    const char* key;
    const char* value;  // null: not found
  } cases[] = {
      {"\xEF\xBB\xBF[Windows]\nSleepMargin=4\n", "Windows", "SleepMargin", "4"},
      {"[Windows]\nSleepMargin=\"6\" ; six\n", "Windows", "SleepMargin", "6"},
      {"[Windows]\nSleepMargin='6'\n", "Windows", "SleepMargin", "6"},
      {"[DEFAULT]\nOrientPortrait=True;flipped too\n", "DEFAULT", "OrientPortrait", "True"},
      {"[DEFAULT]\nDebug = 1 # on\r\n", "DEFAULT", "Debug", "1"},
      {"[windows]\nsleepmargin=3\n", "Windows", "SleepMargin", nullptr},
      {"[ Windows ]\nSleepMargin=3\n", "Windows", "SleepMargin", nullptr},
      {"SleepMargin=3\n[Windows]\n", "Windows", "SleepMargin", nullptr},
      // The last section of a name is the one looked in, and its last key of the name counts.
      {"[Windows]\nSleepMargin=3\n[Windows]\nSleepMargin=5\nSleepMargin=8\n", "Windows", "SleepMargin", "8"},
      {"[Windows]\nSleepMargin=3\n[Windows]\nAlternateSyncMethod=1\n", "Windows", "SleepMargin", nullptr},
      {"[Windows]\nSleepMargin=\n", "Windows", "SleepMargin", nullptr},
      {"[Windows]\nSleepMargin=;none\nCreateTexturesOnDemand=1\n", "Windows", "SleepMargin", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    IniText ini;
    IniText_Parse(&ini, c.text, std::strlen(c.text));
    const char* got = IniText_Get(&ini, c.section, c.key);
    // A null result becomes "(none)" because a std::string cannot be made from a null pointer. In
    // the other branch `got` is streamed only when the check fails, and then it is not null.
    if (c.value)
      EXPECT_EQ(got ? std::string(got) : "(none)", c.value);
    else
      EXPECT_EQ(got, nullptr) << got;
  }

  // Numbers past the int range stop at its ends and do not wrap. Wrapped to 32 bits, 4294967297
  // would be 1 and 4294967296 would be 0, making Debug false; held at 2147483647, Debug is true
  // and the buffer method is out of range. Leading blanks and a plus sign are accepted, reading
  // stops at the first other character ("+12ms" is 12), and text without leading digits is 0.
  struct Number {
    const char* text;
    int sleepMargin;
    bool debug;
    int vertexBufferMethod;
  } numbers[] = {
      {"[Windows]\nSleepMargin=4294967297\nVertexBufferMethod=4294967297\n[DEFAULT]\nDebug=4294967296\n",
       2147483647, true, -1},
      {"[Windows]\nSleepMargin=-99999999999\n[DEFAULT]\nDebug=-4294967296\n", 0, true, -1},
      {"[Windows]\nSleepMargin=  +12ms\nVertexBufferMethod=2\n[DEFAULT]\nDebug=x1\n", 12, false, 2},
  };
  for (const Number& n : numbers) {
    SCOPED_TRACE(n.text);
    IniText ini;
    IniText_Parse(&ini, n.text, std::strlen(n.text));
    IniSettings s;
    // No text here asks for -1, so finding it afterwards means the reader left the field alone.
    s.vertexBufferMethod = -1;
    Options_ReadIniWindows(&ini, &s);
    Options_ReadIniDefault(&ini, &s);
    EXPECT_EQ(s.sleepMargin, n.sleepMargin);
    EXPECT_EQ(s.debug, n.debug);
    EXPECT_EQ(s.vertexBufferMethod, n.vertexBufferMethod);
  }
}

// Replaces the file if it exists. A failed ASSERT here ends only this helper; the calling test
// carries on with the failure recorded.
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// Both side files are found from the game's path: options.ini in the same folder, and the symbols
// under the game's name with .win replaced by .zvdebug.
TEST(GameFile, OptionsIniAndDebugSymbolsBesideTheGameFileAreRead) {
  std::string dir = ::testing::TempDir();
  std::string game = dir + "sidegame.win";
  WriteFile(game, BuildTestGame());
  std::string ini = "[DEFAULT]\nTrace=1\n";
  WriteFile(dir + "options.ini", std::vector<uint8_t>(ini.begin(), ini.end()));
  // FORM { INST {2, 7, 8} , DBGI {1, 5} }
  std::vector<uint8_t> symbols = {'F', 'O', 'R', 'M', 0, 0, 0, 0, 'I', 'N', 'S', 'T', 12, 0,   0,
                                  0,   2,   0,   0,   0, 7, 0, 0, 0,   8,   0,   0,   0,  'D', 'B',
                                  'G', 'I', 8,   0,   0, 0, 1, 0, 0,   0,   5,   0,   0,  0};
  // The length at offset 4 leaves out the 8 bytes of the FORM header itself: 44 bytes in all give
  // 36.
  Le_WriteU32(symbols.data() + 4, uint32_t(symbols.size() - 8));
  WriteFile(dir + "sidegame.zvdebug", symbols);
  GameDataRequest request;
  request.gameName = game;
  std::string error;
  // Must exist before the load, since it holds only messages written during its lifetime.
  CapturedLog log;
  GameData_Free();
  ASSERT_TRUE(RunnerLoadGame(request, &error)) << error;
  EXPECT_TRUE(g_GameData.haveOptionsIni);
  EXPECT_TRUE(g_GameData.iniSettings.trace);
  // The trace of the load, in order.
  size_t at = 0;
  for (const std::string& line :
       {"RunnerLoadGame: " + game + "\n", "RunnerLoadGame() - " + game + "\n",
        "Checking if INIFile exists at " + dir + "options.ini\n",
        "INIFile " + dir + "options.ini Exists, loading....\n", "Reading File " + game + "\n"}) {
    // Each search starts where the previous line was found, which is what checks the order. After
    // a miss `at` is npos and every later search would fail too, so the loop stops.
    at = log.debug.find(line, at);
    EXPECT_NE(at, std::string::npos) << line << " in\n" << log.debug;
    if (at == std::string::npos) break;
  }
  // The first word of INST is the count, and instList points just past it, so offset 4 is the
  // second entry, 8. For DBGI the first word is skipped as well: 8 bytes of chunk leave 4, holding
  // the 5.
  EXPECT_EQ(g_DebugSymbols.instCount, 2u);
  EXPECT_EQ(Le_ReadU32(g_DebugSymbols.instList + 4), 8u);
  EXPECT_EQ(g_DebugSymbols.dbgiLength, 4u);
  EXPECT_EQ(Le_ReadU32(g_DebugSymbols.dbgi), 5u);
  EXPECT_NE(log.debug.find("Loaded File " + game + "("), std::string::npos);
  // A damaged symbol file is ignored.
  symbols[12] = 0xFF;
  // Byte 12 is the low byte of the INST length, which now reads 255 in a file of 44 bytes. The
  // load must also drop the two entries held from before.
  DebugSymbols_Load(symbols.data(), uint32_t(symbols.size()));
  EXPECT_EQ(g_DebugSymbols.instCount, 0u);
  // An options.ini left in the temp folder would be picked up by any later game loaded from there.
  std::remove((dir + "options.ini").c_str());
  std::remove((dir + "sidegame.zvdebug").c_str());
  GameData_Free();
}

// Taking the last dot of the whole path as the extension would turn ".../kq_symbols.d/game" into
// ".../kq_symbols.zvdebug". A well-formed, empty symbol file is put exactly there, so the mistake
// would show as non-null symbol data.
TEST(GameFile, ADotInAFolderNameIsNotTheGameFilesExtension) {
  std::string dir = ::testing::TempDir() + "kq_symbols.d";
  ::mkdir(dir.c_str(), 0755);
  WriteFile(dir + "/game", BuildTestGame());
  std::vector<uint8_t> symbols = {'F', 'O', 'R', 'M', 0, 0, 0, 0};
  WriteFile(::testing::TempDir() + "kq_symbols.zvdebug", symbols);
  GameDataRequest request;
  request.gameName = dir + "/game";
  std::string error;
  GameData_Free();
  // EXPECT and not ASSERT, so that the files and the folder are removed even when the load fails.
  EXPECT_TRUE(RunnerLoadGame(request, &error)) << error;
  EXPECT_EQ(g_DebugSymbols.data, nullptr);
  // The file goes first: rmdir removes only an empty folder.
  std::remove((dir + "/game").c_str());
  std::remove((::testing::TempDir() + "kq_symbols.zvdebug").c_str());
  ::rmdir(dir.c_str());
  GameData_Free();
}

// Without a folder in the name there is no place to look for options.ini, and without an extension
// there is none to replace for the symbols. The missing trace line shows that the first search is
// not even tried.
TEST(GameFile, ANameWithoutFolderOrExtensionLooksForNeitherFile) {
  // Tests run in their build folder: a bare name is a file there.
  WriteFile("kq_bare_game", BuildTestGame());
  GameDataRequest request;
  request.gameName = "kq_bare_game";
  std::string error;
  CapturedLog log;
  GameData_Free();
  EXPECT_TRUE(RunnerLoadGame(request, &error)) << error;
  EXPECT_EQ(log.debug.find("Checking if INIFile"), std::string::npos) << log.debug;
  EXPECT_EQ(g_DebugSymbols.data, nullptr);
  std::remove("kq_bare_game");
  GameData_Free();
}

}  // namespace
