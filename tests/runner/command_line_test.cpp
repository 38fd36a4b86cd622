/*
 * Checks how ParseCommandLine turns a vector of words into RunnerFlags and a CParameterList, and
 * how CommandLine_ApplyGameChange fills the same two from values. Tables of short lines go through
 * Parse, which cuts the text with Split and hands the pieces to ParseWords; words holding blanks,
 * or empty ones, go to ParseWords directly. ParseWords begins with a new TParsed, so one row
 * cannot affect the next. Where state carried from one parse to another is the point, the same
 * flags and list are passed in again. The process-wide test instead works on g_RunnerFlags and
 * g_ParameterList, which keep their values after it ends.
 */
#include "src/world/command_line.h"

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Copies the list out through Count and Get, so a whole list can be compared with a vector in one
// expectation.
std::vector<std::string> Words(const CParameterList& p) {
  std::vector<std::string> out;
  for (int i = 0; i < p.Count(); i++) out.push_back(p.Get(i));
  return out;
}

// Flags and list travel together so that a test can hand both to a second parse or to a game
// change and see what survives.
struct TParsed {
  RunnerFlags flags;
  CParameterList params;
};

TParsed ParseWords(const std::vector<std::string>& words) {
  TParsed r;
  ParseCommandLine(words, &r.flags, &r.params);
  return r;
}

// A line of words split at blanks only, for the tables' brevity (the program gets its words split).
std::vector<std::string> Split(const char* line) {
  // Runs of blanks give no empty words: "p  x" becomes {"p", "x"}. An empty word, or one with a
  // blank inside, therefore cannot be written this way.
  std::vector<std::string> words;
  std::string word;
  // The loop has no condition because the terminating NUL must still enter the body: it ends the
  // last word just as a blank does, and only then breaks. Stopping at the NUL in the loop head
  // would lose "-noaudio" from "p -noaudio".
  for (const char* p = line;; p++) {
    if (*p == ' ' || *p == 0) {
      if (!word.empty()) words.push_back(word);
      word.clear();
      if (*p == 0) break;
    } else {
      word += *p;
    }
  }
  return words;
}

TParsed Parse(const char* line) { return ParseWords(Split(line)); }

}  // namespace

// The words arrive split by the system: quotes, blanks, empty words and control bytes are the
// words' own, and a word holding a quote never swallows the words after it.
TEST(CommandLine, WordsAreTakenAsGiven) {
  const std::vector<std::vector<std::string>> table = {
      {"/opt/my game/kqrunner", "-output", "my log.txt"},
      {"p", "x\"y", "-noaudio"},
      {"p", "\"", "\"open", "-noaudio"},
      {"p", "", "-noaudio"},
      {"p", "a\tb\x01c\n", "-noaudio"},
      {"p", "jogo\xC3\xA9 \xE2\x9C\x93.win", "-noaudio"},
      {"p"},
      {},
  };
  for (const auto& words : table) {
    TParsed r = ParseWords(words);
    EXPECT_EQ(Words(r.params), words) << words.size();
    // Each row that has the switch has it last, so audioOff shows that the odd word before it
    // swallowed nothing. The empty() test comes first because back() on an empty vector is
    // undefined.
    bool noaudio = !words.empty() && words.back() == "-noaudio";
    EXPECT_EQ(r.flags.audioOff, noaudio) << words.size();
  }
  TParsed r = ParseWords({"p", "-output", "my log.txt", "x\"y"});
  EXPECT_TRUE(r.flags.logOutput);
  EXPECT_EQ(r.flags.logOutputFile, "my log.txt");
  EXPECT_EQ(r.params.Count(), 4);
  // Four words make 0 to 3 the valid indexes; one below, one past the end and one far beyond must
  // each answer an empty string.
  for (int index : {-1, 4, 1000}) EXPECT_EQ(r.params.Get(index), "") << index;
}

TEST(CommandLine, NoWordsEmptiesTheList) {
  TParsed r = Parse("p -noaudio x");
  EXPECT_EQ(r.params.Count(), 3);
  // Parses into the r of the line above, so the cleared flag and the empty list are the work of
  // this call and not of a new TParsed.
  ParseCommandLine(std::vector<std::string>{}, &r.flags, &r.params);
  EXPECT_FALSE(r.flags.audioOff);  // start values are set even then
  EXPECT_EQ(r.params.Count(), 0);
}

TEST(CommandLine, LimitsOnWordsAndWordLength) {
  std::string line = "p";
  // Makes 150 words counting "p", with the switch as word 120. Word i is "w" followed by i, so
  // Get(99) being "w99" shows that the kept words are the first ones, in order.
  for (int i = 1; i < 150; i++) line += (i == 120) ? " -noaudio" : " w" + std::to_string(i);
  TParsed r = Parse(line.c_str());
  EXPECT_EQ(r.params.Count(), CParameterList::MAX_WORDS);
  EXPECT_EQ(r.params.Get(99), "w99");
  EXPECT_TRUE(r.flags.audioOff);  // options past the list's end still act

  // An overlong word is cut to the limit, not dropped: it keeps index 1 and the switch after it
  // stays at index 2.
  std::string longWord(5000, 'x');
  TParsed l = ParseWords({"p", longWord, "-noaudio"});
  EXPECT_EQ(l.params.Get(1).size(), COMMAND_LINE_WORD_MAX);
  EXPECT_EQ(l.params.Get(2), "-noaudio");
  EXPECT_TRUE(l.flags.audioOff);
}

// One row or more for each switch, with the flags it must leave. Names match whole and by case, so
// -Debug and -debugx do nothing. Order counts for debugFlags: -audiodebug after -debug gives 0x12,
// but -debug after -audiodebug sets the value to 2 and the 0x10 is gone.
TEST(CommandLine, Switches) {
  using Check = std::function<bool(const RunnerFlags&)>;
  struct {
    const char* line;
    Check check;
  } table[] = {
      {"p -debug", [](const RunnerFlags& f) { return f.debugMode && f.debugFlags == 2; }},
      {"p -Debug", [](const RunnerFlags& f) { return !f.debugMode && f.debugFlags == 0; }},
      {"p -DEBUG", [](const RunnerFlags& f) { return !f.debugMode; }},
      {"p -debugx", [](const RunnerFlags& f) { return !f.debugMode; }},
      {"p -game g.win -debug",
       [](const RunnerFlags& f) { return !f.debugMode && f.DataFilePath == "g.win"; }},
      {"p -debug -audiodebug", [](const RunnerFlags& f) { return f.debugFlags == 0x12; }},
      {"p -audiodebug -debug", [](const RunnerFlags& f) { return f.debugFlags == 2; }},
      {"p -trace", [](const RunnerFlags& f) { return f.scriptTrace; }},
      {"p -vmtrace", [](const RunnerFlags& f) { return f.objectTrace; }},
      {"p -ext", [](const RunnerFlags& f) { return f.externalCallsOff; }},
      {"p -noerrors", [](const RunnerFlags& f) { return !f.showErrors; }},
      {"p -oldexec", [](const RunnerFlags& f) { return !f.codeExecution; }},
      {"p -noaudio", [](const RunnerFlags& f) { return f.audioOff; }},
      {"p -inawindow", [](const RunnerFlags& f) { return f.windowed; }},
      {"p -exit lobby.win", [](const RunnerFlags& f) { return f.hasExitGame && f.exitGame == "lobby.win"; }},
      {"p -dir /tmp", [](const RunnerFlags& f) { return f.hasWorkingFolder && f.workingFolder == "/tmp"; }},
      {"p -record in.rec",
       [](const RunnerFlags& f) { return f.inputRecord && !f.inputPlayback && f.inputFile == "in.rec"; }},
      {"p -playback in.rec", [](const RunnerFlags& f) { return f.inputPlayback && f.inputFile == "in.rec"; }},
      {"p -steam", [](const RunnerFlags& f) { return f.restrictedMode; }},
      {"p -software", [](const RunnerFlags& f) { return f.softwareVertexProcessing; }},
      {"p -intel", [](const RunnerFlags& f) { return f.adapterWorkarounds; }},
      {"p -networkdebug", [](const RunnerFlags& f) { return f.networkDebug; }},
      {"p -vanillaGFX", [](const RunnerFlags& f) { return f.noAdapterWorkarounds; }},
      {"p -vanillagfx", [](const RunnerFlags& f) { return !f.noAdapterWorkarounds; }},
      {"p -debugoutput d.log",
       [](const RunnerFlags& f) { return f.debugOutput && f.debugOutputFile == "d.log"; }},
      {"p -headless",
       [](const RunnerFlags& f) {
         // One switch raises five flags, so a change to -headless has to keep the other four in
         // step.
         return f.headless && f.exitAtRoomCreation && f.noConsoleEcho && f.noDialogs && f.noSplash;
       }},
      {"p -profiledump prof.txt 30",
       [](const RunnerFlags& f) {
         return f.hasProfileDump && f.profileDumpFile == "prof.txt" && f.profileFrames == 30;
       }},
      {"p -multivb",
       [](const RunnerFlags& f) {
         // Both vertex buffer switches set vertexBufferMethodGiven. This one clears
         // vertexBufferMethod0, which starts true, while -novb leaves it true and raises
         // noVertexBuffers.
         return f.vertexBufferMethodGiven && !f.vertexBufferMethod0 && !f.noVertexBuffers;
       }},
      {"p -novb",
       [](const RunnerFlags& f) {
         return f.vertexBufferMethodGiven && f.vertexBufferMethod0 && f.noVertexBuffers;
       }},
      {"p -compresstextures", [](const RunnerFlags& f) { return f.compressTextures; }},
      {"p -manualvsync", [](const RunnerFlags& f) { return f.manualVsync; }},
      {"p -nodirectinput", [](const RunnerFlags& f) { return f.noDirectInput; }},
      {"p -hold 150 held.png",
       [](const RunnerFlags& f) { return f.holdFrame == 150 && f.holdFile == "held.png"; }},
      {"p -hold 150",
       [](const RunnerFlags& f) { return f.holdFrame == -1; }},  // no file: nothing to hold for
      // Values are read unchecked: the next word, whatever it is.
      {"p -game -debug", [](const RunnerFlags& f) { return f.DataFilePath == "-debug" && !f.debugMode; }},
      {"p -game", [](const RunnerFlags& f) { return f.hasDataFilePath && f.DataFilePath.empty(); }},
      {"p",
       [](const RunnerFlags& f) {
         // The start values with no switch given. showErrors and codeExecution start true, which
         // is why -noerrors and -oldexec are checked for false.
         return !f.hasDataFilePath && f.showErrors && f.codeExecution && f.sleepMargin == 10 &&
                !f.sleepMarginGiven && f.vertexBufferMethod0 && !f.headless;
       }},
  };
  for (auto& row : table) {
    TParsed r = Parse(row.line);
    EXPECT_TRUE(row.check(r.flags)) << row.line;
  }
}

// The number is read from the front of the next word: "7ms" gives 7, and "abc" or no word at all
// gives 0, not the start value 10. Values too large for the type stop at INT_MAX or INT_MIN, and
// the last of several switches wins.
TEST(CommandLine, SleepMarginValues) {
  struct {
    const char* line;
    int32_t margin;
  } table[] = {
      {"p -sleepmargin 4", 4},
      {"p -sleepmargin 0", 0},
      {"p -sleepmargin -3", -3},
      {"p -sleepmargin 7ms", 7},
      {"p -sleepmargin abc", 0},
      {"p -sleepmargin", 0},
      {"p -sleepmargin 99999999999", INT_MAX},
      {"p -sleepmargin -99999999999", INT_MIN},
      {"p -sleepmargin 2 -sleepmargin 5", 5},
  };
  for (auto& row : table) {
    TParsed r = Parse(row.line);
    EXPECT_EQ(r.flags.sleepMargin, row.margin) << row.line;
    // Set even when the value is missing or unreadable, so a margin of 0 from "abc" still counts
    // as given.
    EXPECT_TRUE(r.flags.sleepMarginGiven) << row.line;
  }
}

TEST(CommandLine, LaunchAddresses) {
  struct {
    const char* line;
    bool given;
    const char* address;
  } table[] = {
      {"p kqplayer://abc/", true, "abc"},        {"p kqplayer:abc", true, "abc"},
      {"p kqplayer://abc//", true, "abc/"},  // one trailing slash only
      {"p kqplayer://a/b?c=1", true, "a/b?c=1"}, {"p kqplayer:", true, ""},
      {"p KQPLAYER://abc", false, ""},           {"p xkqplayer://abc", false, ""},
  };
  for (auto& row : table) {
    TParsed r = Parse(row.line);
    EXPECT_EQ(r.flags.hasLaunchAddress, row.given) << row.line;
    // Compared in the rows without an address too, where it must have stayed empty.
    EXPECT_EQ(r.flags.launchAddress, row.address) << row.line;
  }
  // Split would cut this word in two at its blank, so it is passed whole.
  TParsed blank = ParseWords({"p", "kqplayer://with blank/"});
  EXPECT_EQ(blank.flags.launchAddress, "with blank");
}

TEST(CommandLine, PerParseValuesResetOthersKept) {
  TParsed r = Parse("p -noaudio -inawindow -debug -trace -sleepmargin 4 -output o.log -headless");
  // The second parse names no switch, so each value below is either reset by the parse itself or
  // left from the first one. The sleep margin stays 4 and does not go back to 10, while debugFlags
  // falls from 2 to 0.
  ParseCommandLine(Split("p"), &r.flags, &r.params);
  EXPECT_FALSE(r.flags.audioOff);
  EXPECT_FALSE(r.flags.windowed);
  EXPECT_FALSE(r.flags.debugMode);
  EXPECT_EQ(r.flags.debugFlags, 0u);
  EXPECT_TRUE(r.flags.scriptTrace);
  EXPECT_EQ(r.flags.sleepMargin, 4);
  EXPECT_TRUE(r.flags.logOutput);
  EXPECT_TRUE(r.flags.headless);
  EXPECT_EQ(Words(r.params), (std::vector<std::string>{"p"}));
}

TEST(CommandLine, ProcessWideFlagsAndList) {
  // The overload without targets writes the globals. They are set here first, so the result does
  // not depend on which tests ran before.
  ParseCommandLine(Split("prog -noaudio"));
  EXPECT_TRUE(g_RunnerFlags.audioOff);
  EXPECT_EQ(g_ParameterList.Count(), 2);
  // The fields are the next file, whether an exit file is given, and that file's name. Applying
  // the change also clears the audioOff left by the parse above.
  CommandLine_ApplyGameChange(CGameChange{"next.win", false, ""});
  EXPECT_FALSE(g_RunnerFlags.audioOff);
  EXPECT_EQ(g_RunnerFlags.DataFilePath, "next.win");
}

// A game change gives the next pass what the words `-game <file> -exit <file>` give, and keeps any
// name whole, however it is spelt.
TEST(CommandLine, GameChangeIsAppliedAsValues) {
  // No program name comes first here: word 0 is itself read as a switch, which lets the list match
  // the one a game change builds.
  TParsed parsed = ParseWords({"-game", "/save/next game.win", "-exit", "/save/lobby.win"});
  TParsed applied;
  applied.flags.audioOff = true;  // a per-parse value: reset as a parse would
  CommandLine_ApplyGameChange(CGameChange{"/save/next game.win", true, "/save/lobby.win"}, &applied.flags,
                              &applied.params);
  EXPECT_EQ(Words(applied.params), Words(parsed.params));
  EXPECT_EQ(applied.flags.DataFilePath, parsed.flags.DataFilePath);
  EXPECT_EQ(applied.flags.exitGame, parsed.flags.exitGame);
  EXPECT_EQ(applied.flags.hasExitGame, parsed.flags.hasExitGame);
  EXPECT_FALSE(applied.flags.audioOff);

  // Joined into a line and split again, this name would turn into an -output and a second -game.
  // Passed as a value it stays one word, so the list holds two entries and logOutput stays off.
  const char* hostile = "x\" -output \"/home/u/.bashrc\" -game \"evil.win";
  TParsed h;
  CommandLine_ApplyGameChange(CGameChange{hostile, false, ""}, &h.flags, &h.params);
  EXPECT_EQ(h.flags.DataFilePath, hostile);
  EXPECT_FALSE(h.flags.logOutput);
  EXPECT_FALSE(h.flags.hasExitGame);
  EXPECT_EQ(Words(h.params), (std::vector<std::string>{"-game", hostile}));
}
