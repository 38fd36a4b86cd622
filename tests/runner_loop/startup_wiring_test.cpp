// What the program's own start-up wires: the header's layer mode reaches the consoles (they end lines
// with a single line feed on standard output, CR LF and LF CR pairs becoming one line feed, while the
// -output log keeps the text as written; a game of the older format prints it unchanged), and an
// invalid constant name is reported as a message the error console takes when no dialog may show.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "gamedata/game_header.h"
#include "tests/program_run.h"
#include "tools/gamedata_builder/gamedata_builder.h"

namespace {

// A byte-code game whose first room's creation code shows one message with both kinds of pairs.
GameDescription MessageGame(bool layerMode) {
  GameDescription g;
  g.header.gameName = "consolelines";
  if (layerMode) g.header.versionWords[0] = 2;
  g.byteCode = R"(
.code room_start
        push.s "one\r\ntwo\n\rthree|"
        conv.s.v
        call.i show_debug_message 1
        popz.v
)";
  RoomDescription room;
  room.name = "r0";
  room.creationCode = "room_start";
  if (layerMode) room.flags = 2 | (2u << 16);
  g.rooms = {room};
  return g;
}

bool WriteGame(const GameDescription& g, const std::string& path) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!GameDataBuilder_Build(g, {}, &bytes, &error)) return false;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(StartupWiring, ConsolesEndLinesAsTheHeaderSaysInTheLayerMode) {
  struct Case {
    bool layerMode;
    const char* printed;  // on standard output
  } cases[] = {
      {true, "one\ntwo\nthree|\n"},
      {false, "one\r\ntwo\n\rthree|\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layerMode ? "layer mode" : "older format");
    const std::string dir = ::testing::TempDir();
    const std::string game = dir + "kq_console_lines.win", log = dir + "kq_console_lines.txt";
    std::remove(log.c_str());
    ASSERT_TRUE(WriteGame(MessageGame(c.layerMode), game));
    // Not headless: standard output is only written then (the window stays in memory without a display).
    ProgramRun r = RunProgram("kqrunner", "-frames 1 -output " + log + " -game " + game);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find(c.printed), std::string::npos) << r.out;
    // The log file gets the text as the game wrote it.
    EXPECT_NE(ReadFile(log).find("one\r\ntwo\n\rthree|\n"), std::string::npos) << ReadFile(log);
  }
}

// The game's constants are defined as it is prepared; a name that is not valid stops the start with
// its message, which a headless run (no dialogs) writes on the error console, so the -output log has it.
TEST(StartupWiring, AnInvalidConstantNameIsReportedOnTheErrorConsoleWithoutDialogs) {
  GameDescription g = MessageGame(false);
  g.options.constants = {{"fine_name", "1"}, {"9 not valid", "2"}};
  const std::string dir = ::testing::TempDir();
  const std::string game = dir + "kq_bad_constant.win", log = dir + "kq_bad_constant.txt";
  std::remove(log.c_str());
  ASSERT_TRUE(WriteGame(g, game));
  ProgramRun r = RunProgram("kqrunner", "-headless -output " + log + " -game " + game);
  EXPECT_EQ(r.exitCode, 1) << r.out;
  const std::string written = ReadFile(log);
  EXPECT_NE(written.find("Constant name 9 not valid  is not valid.\n"), std::string::npos) << written;
}

// debug_event("VMBadRefsIgnore") lets a game of the object runtime read a member through undefined
// ({}.nothing.thing) as undefined (until "VMBadRefsCrash"); without it the read is a TypeError that nothing
// catches.
TEST(StartupWiring, DebugEventSwitchesBadReferencesOffAndOn) {
  struct Case {
    std::vector<const char*> events;
    bool read;  // the member read gives undefined and the code goes on
  } cases[] = {
      {{"VMBadRefsIgnore"}, true},
      {{"VMBadRefsIgnoreAndMore"}, true},  // only the keyword's length is compared
      {{"VMBadRefsIgnore", "VMBadRefsCrash"}, false},
      {{"DumpMemory"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.events.back());
    GameDescription g = MessageGame(false);
    g.header.infoFlags = uint32_t(INFO_OBJECT_RUNTIME);
    g.byteCode = ".code room_start\n";
    for (const char* event : c.events)
      g.byteCode += std::string("  push.s \"") + event + "\"\n  conv.s.v\n  call.i debug_event 1\n  popz.v\n";
    g.byteCode += R"(
        call.i @@NewObject@@ 0
        push.v member.nothing
        push.v member.thing
        call.i @@typeof@@ 1
        call.i show_debug_message 1
        popz.v
        push.s "went on"
        conv.s.v
        call.i show_debug_message 1
        popz.v
)";
    const std::string game = ::testing::TempDir() + "kq_bad_refs.win";
    ASSERT_TRUE(WriteGame(g, game));
    ProgramRun r = RunProgram("kqrunner", "-frames 1 -game " + game);
    if (c.read) {
      EXPECT_EQ(r.exitCode, 0) << r.out;
      EXPECT_NE(r.out.find("undefined\nwent on\n"), std::string::npos) << r.out;
    } else {
      EXPECT_NE(r.out.find("cannot be resolved."), std::string::npos) << r.out;
      EXPECT_EQ(r.out.find("went on"), std::string::npos) << r.out;
    }
  }
}

// In a game of the object runtime an object prints as its toString gives it, and a function object's
// kind is "method".
TEST(StartupWiring, ObjectsPrintThroughToStringInTheObjectRuntime) {
  GameDescription g = MessageGame(false);
  g.header.infoFlags = uint32_t(INFO_OBJECT_RUNTIME);
  g.byteCode = R"(
.code room_start
        call.i @@NewObject@@ 0
        push.v member.toString
        call.i typeof 1
        call.i show_debug_message 1
        popz.v
        call.i @@NewObject@@ 0
        call.i show_debug_message 1
        popz.v
        call.i @@NewObject@@ 0
        call.i string 1
        call.i show_debug_message 1
        popz.v
)";
  const std::string game = ::testing::TempDir() + "kq_object_print.win";
  ASSERT_TRUE(WriteGame(g, game));
  ProgramRun r = RunProgram("kqrunner", "-frames 1 -game " + game);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("method\n[object Object]\n[object Object]\n"), std::string::npos) << r.out;
}

// Built-ins read a text given for a number by the object runtime's rule in every game, this one
// without the object runtime too: hexadecimal in 32 bits, "d" exponents, no sign before "0x".
TEST(StartupWiring, BuiltinsReadTextsAsNumbersByTheObjectRuntimesRule) {
  GameDescription g = MessageGame(false);
  g.byteCode = ".code room_start\n";
  for (const char* text : {"0xFFFFFFFF", "1d5", "-0x10", " 0x1A "})
    g.byteCode += std::string("        push.s \"") + text +
                  "\"\n        conv.s.v\n        call.i floor 1\n        call.i show_debug_message 1\n"
                  "        popz.v\n";
  const std::string game = ::testing::TempDir() + "kq_text_numbers.win";
  ASSERT_TRUE(WriteGame(g, game));
  ProgramRun r = RunProgram("kqrunner", "-frames 1 -game " + game);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("-1\n100000\nNaN\n26\n"), std::string::npos) << r.out;
}

// A byte-code game of the object runtime finds the standard objects' properties (its variable chunk
// starts the name tables afresh, and must not lose the names they were made with), and a TypeError
// that nothing catches ends the game with its message.
TEST(StartupWiring, StandardObjectsKeepTheirPropertiesInAByteCodeGame) {
  GameDescription g = MessageGame(false);
  g.header.infoFlags = uint32_t(INFO_OBJECT_RUNTIME);
  g.byteCode = R"(
.code room_start
        call.i @@NewObject@@ 0
        push.v member.hasOwnProperty
        call.i @@typeof@@ 1
        call.i show_debug_message 1
        popz.v
        push.v scoped.undefined_thing
        push.v member.thing
        popz.v
)";
  const std::string game = ::testing::TempDir() + "kq_standard_objects.win";
  ASSERT_TRUE(WriteGame(g, game));
  ProgramRun r = RunProgram("kqrunner", "-frames 1 -game " + game);
  EXPECT_NE(r.out.find("function\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Unable to find a handler for exception ReferenceError"), std::string::npos) << r.out;
}

// The restricted mode (-steam, the header's restricted flag) leaves the external-call built-ins out: a
// game that calls one cannot be loaded.
TEST(StartupWiring, TheRestrictedModeHasNoExternalCalls) {
  struct Case {
    const char* arguments;
    uint32_t infoFlags;
    bool runs;
  } cases[] = {
      {"", 0, true},
      {"-steam ", 0, false},
      {"", uint32_t(INFO_RESTRICTED), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.arguments) + std::to_string(c.infoFlags));
    GameDescription g = MessageGame(false);
    g.header.infoFlags = c.infoFlags;
    g.byteCode = R"(
.code room_start
        push.s "nothing.so"
        conv.s.v
        call.i external_free 1
        popz.v
        push.s "ran"
        conv.s.v
        call.i show_debug_message 1
        popz.v
)";
    const std::string game = ::testing::TempDir() + "kq_restricted.win";
    ASSERT_TRUE(WriteGame(g, game));
    ProgramRun r = RunProgram("kqrunner", std::string("-frames 1 ") + c.arguments + "-game " + game);
    if (c.runs) {
      EXPECT_EQ(r.exitCode, 0) << r.out;
      EXPECT_NE(r.out.find("ran\n"), std::string::npos) << r.out;
    } else {
      EXPECT_EQ(r.exitCode, 1) << r.out;
      // Said as the fatal error of its own text, not inside the preparation's message.
      EXPECT_NE(r.out.find("ERROR!!! :: Error on load\nUnable to find function external_free\n"),
                std::string::npos)
          << r.out;
      EXPECT_EQ(r.out.find("Failed to prepare"), std::string::npos) << r.out;
      EXPECT_EQ(r.out.find("ran\n"), std::string::npos) << r.out;
    }
  }
}

// A room background that stretches to its room is scaled by the room's size over its asset's.
TEST(StartupWiring, AStretchedRoomBackgroundIsScaledToItsRoom) {
  GameDescription g = MessageGame(false);
  BackgroundDescription picture;
  picture.name = "bg_half";
  picture.width = 427;
  picture.height = 240;
  picture.pixels.assign(size_t(427) * 240, 0xFF336699u);
  g.backgrounds = {picture};
  for (int32_t k : {0, 1}) {
    g.rooms[0].backgrounds[size_t(k)].visible = 1;
    g.rooms[0].backgrounds[size_t(k)].index = 0;
  }
  g.rooms[0].backgrounds[0].stretch = 1;  // the second keeps its scale of 1
  g.byteCode = ".code room_start\n";
  for (const char* k : {"0", "1"})
    for (const char* v : {"background_xscale", "background_yscale"})
      g.byteCode += std::string("  push.i.e ") + k + "\n  push.v self.@" + v +
                    "[]\n  call.i show_debug_message 1\n  popz.v\n";
  const std::string game = ::testing::TempDir() + "kq_stretched_background.win";
  ASSERT_TRUE(WriteGame(g, game));
  ProgramRun r = RunProgram("kqrunner", "-frames 1 -game " + game);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("2\n2\n1\n1\n"), std::string::npos) << r.out;
}

// A music file beside the program is found when the player starts the program from another folder:
// the older layer's music player looks names up in the program's folder, as the reader that found the
// sound (sound_add) did. The default media back end tells a missing file from one it has no player for.
TEST(StartupWiring, MusicBesideTheProgramIsFoundFromAnotherWorkingFolder) {
  const std::string name = "kq_music_" + std::to_string(getpid()) + ".mp3";
  const std::string beside = std::string(std::getenv("KQ_BINARY_DIR")) + "/bin/" + name;
  {
    std::ofstream music(beside, std::ios::binary);
    music << "not really music";
  }
  struct Remove {
    std::string path;
    ~Remove() { std::remove(path.c_str()); }
  } removeMusic{beside};
  GameDescription g = MessageGame(false);
  g.byteCode = R"(
.code room_start
        push.i.e 0
        conv.i.v
        push.i.e 1
        conv.i.v
        push.s ")" +
               name + R"("
        conv.s.v
        call.i sound_add 3
        call.i sound_play 1
        popz.v
)";
  const std::string dir = ::testing::TempDir();
  const std::string game = dir + "kq_music_beside.win";
  const std::filesystem::path elsewhere = std::filesystem::path(dir) / "kq_music_elsewhere";
  std::filesystem::create_directories(elsewhere);
  ASSERT_TRUE(WriteGame(g, game));
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(elsewhere);
  ProgramRun r = RunProgram("kqrunner", "-frames 1 -game " + game);
  std::filesystem::current_path(cwd);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("error opening mp3 file " + beside + " - The specified device cannot be loaded"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("cannot be found"), std::string::npos) << r.out;
}

// The program's words reach the scripts exactly as the system handed them over: a word holding a
// double quote, an empty word, a word with a blank and UTF-8 words stay whole, and an option after
// them still acts.
TEST(StartupWiring, TheProgramsWordsReachTheScriptsAsGiven) {
  GameDescription g = MessageGame(false);
  g.byteCode =
      ".code room_start\n        push.s \"words:\"\n        conv.s.v\n        call.i show_debug_message 1\n"
      "        popz.v\n        call.i parameter_count 0\n        call.i show_debug_message 1\n"
      "        popz.v\n";
  for (int i = 0; i < 12; i++)
    g.byteCode +=
        "        push.i.e " + std::to_string(i) +
        "\n        conv.i.v\n        call.i parameter_string 1\n        call.i show_debug_message 1\n"
        "        popz.v\n";
  const std::string dir = ::testing::TempDir();
  const std::string game = dir + "kq_words.win", log = dir + "kq_words.txt";
  std::remove(log.c_str());
  ASSERT_TRUE(WriteGame(g, game));
  const std::vector<std::string> words = {
      "-frames", "1", "-game", game, "x\"y", "", "a b", "\"quoted\"", "jogo \xC3\xA9 \xE2\x9C\x93.win",
      "-output", log};
  std::string arguments;
  for (const std::string& w : words) {
    std::string quoted = "'";
    for (char c : w) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    arguments += quoted + "' ";
  }
  ProgramRun r = RunProgram("kqrunner", arguments);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  // The -output after the quoted words acted: the log holds what the game printed.
  const std::string printed = ReadFile(log);
  const size_t at = printed.find("words:\n");
  ASSERT_NE(at, std::string::npos) << r.out;
  std::vector<std::string> lines;
  std::istringstream in(printed.substr(at + 7));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_GE(lines.size(), words.size() + 2) << printed;
  EXPECT_EQ(lines[0], std::to_string(words.size() + 1));
  EXPECT_NE(lines[1].find("kqrunner"), std::string::npos);  // word 0 is the program
  for (size_t i = 0; i < words.size(); i++) EXPECT_EQ(lines[i + 2], words[i]) << i;
}

}  // namespace

// A game of the newer format whose data leaves debugging on tags every debug message for the remote
// debugger even when none listens; nothing empties the tags then, so the 4,097th message of the run
// says once on the error console that the list is full. A game of the older format tags nothing.
TEST(StartupWiring, TaggedMessagesOverflowWithoutADebugger) {
  const char* full = "Tag name array exceeds max length of 4096 per frame (reduce calls to debug_event)\n";
  for (bool layerMode : {true, false}) {
    SCOPED_TRACE(layerMode ? "layer mode" : "older format");
    GameDescription g = MessageGame(layerMode);
    g.header.debugFlag = 0;
    g.byteCode = R"(
.code room_start
        push.i.e 0
        conv.i.v
        pop.v.v global.shown
again:  push.s "m"
        conv.s.v
        call.i show_debug_message 1
        popz.v
        push.v global.shown
        push.i.e 1
        add.i.v
        pop.v.v global.shown
        push.v global.shown
        push.i.e 4098
        set.i.v lt
        bt again
)";
    const std::string dir = ::testing::TempDir();
    const std::string game = dir + "kq_tag_overflow.win", log = dir + "kq_tag_overflow.txt";
    std::remove(log.c_str());
    ASSERT_TRUE(WriteGame(g, game));
    ProgramRun r = RunProgram("kqrunner", "-headless -frames 2 -output " + log + " -game " + game);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    const std::string written = ReadFile(log);
    size_t at = written.find(full);
    EXPECT_EQ(at != std::string::npos, layerMode) << written.substr(0, 2000);
    if (at != std::string::npos) {
      EXPECT_EQ(written.find(full, at + 1), std::string::npos);
    }
  }
}
