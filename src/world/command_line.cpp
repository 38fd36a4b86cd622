/*
 * Turns the program's words into the switches and values of RunnerFlags and offers each word read
 * to the parameter list. A parse resets the per-parse fields and clears the list, then one parser
 * with a single read position takes a word, compares it with the options and lets a matching
 * option read its values from that same position. A value is thus consumed before it could be
 * compared as an option. A game change builds a short word list and goes through the same parse,
 * so it resets the same fields and replaces the list too.
 */
#include "src/world/command_line.h"

#include <climits>
#include <cstdlib>
#include <cstring>

RunnerFlags g_RunnerFlags;
CParameterList g_ParameterList;

void CParameterList::Add(const std::string& word) {
  if ((int)words_.size() < MAX_WORDS) words_.push_back(word);
}

const std::string& CParameterList::Get(int index) const {
  // Static because the function returns a reference, which has to outlive the call. A reference to
  // a kept word is good only until the next Add or Clear.
  static const std::string kEmpty;
  if (index < 0 || index >= (int)words_.size()) return kEmpty;
  return words_[index];
}

namespace {

// A decimal number as the C library's atoi reads one, but clamped instead of overflowing.
int32_t DecimalValue(const std::string& word) {
  // Reads one optional sign, then digits up to the first other character: "12ab" gives 12, "" and
  // "x" give 0.
  const char* p = word.c_str();
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int64_t v = 0;
  while (*p >= '0' && *p <= '9') {
    v = v * 10 + (*p++ - '0');
    // Clamped inside the loop, so the next v * 10 + 9 fits 64 bits however many digits follow. The
    // bound is one above INT_MAX because its negative is INT_MIN: "-2147483648" comes out exact,
    // while "99999999999" ends as 2147483647.
    if (v > (int64_t)INT_MAX + 1) v = (int64_t)INT_MAX + 1;
  }
  if (negative) v = -v;
  if (v > INT_MAX) v = INT_MAX;
  return (int32_t)v;
}

bool StartsWith(const std::string& word, const char* prefix) {
  // A word shorter than the prefix compares unequal, so no length check is needed first.
  return word.compare(0, std::strlen(prefix), prefix) == 0;
}

// Resets what every parse starts from; the other fields keep what earlier passes set.
void ResetPerParse(RunnerFlags* f) {
  f->debugMode = false;
  f->debugFlags = 0;
  f->externalCallsOff = false;
  f->inputRecord = false;
  f->inputPlayback = false;
  f->codeExecution = true;
  f->audioOff = false;
  f->windowed = false;
}

// A word as the list keeps it: cut to the longest word kept.
std::string KeptWord(const std::string& word) {
  return word.size() <= COMMAND_LINE_WORD_MAX ? word : word.substr(0, COMMAND_LINE_WORD_MAX);
}

struct TParser {
  // Held by reference: the vector must outlive the parser and stay unchanged while it runs.
  const std::vector<std::string>& words;
  size_t next;
  RunnerFlags* flags;
  CParameterList* params;

  // The next word, appended to the list; past the last word, the empty word (not appended).
  std::string ReadWord() {
    // The position stays put here, so an option that ends the line still acts: a final "-game"
    // sets hasDataFilePath with an empty DataFilePath.
    if (next >= words.size()) return std::string();
    std::string word = KeptWord(words[next++]);
    params->Add(word);
    return word;
  }
  // A value is taken whatever it looks like: in "-game -debug" the second word becomes the file
  // name and debug mode stays off.
  std::string ReadValue() { return ReadWord(); }

  void Apply(const std::string& w) {
    RunnerFlags* f = flags;
    if (w == "-debug") {
      // Order counts: "-debug -game x" turns debug mode on, "-game x -debug" does not, nor does
      // -debug when a data file was set before the parse.
      if (!f->hasDataFilePath) {
        f->debugMode = true;
        f->debugFlags = DEBUG_FLAG_DEBUG;
      }
    } else if (w == "-trace") {
      f->scriptTrace = true;
    } else if (w == "-vmtrace") {
      f->objectTrace = true;
    } else if (w == "-ext") {
      f->externalCallsOff = true;
    } else if (w == "-noerrors") {
      f->showErrors = false;
    } else if (w == "-oldexec") {
      f->codeExecution = false;
    } else if (w == "-noaudio") {
      f->audioOff = true;
    } else if (w == "-inawindow") {
      f->windowed = true;
    } else if (w == "-game") {
      f->DataFilePath = ReadValue();
      f->hasDataFilePath = true;
    } else if (w == "-exit") {
      f->exitGame = ReadValue();
      f->hasExitGame = true;
    } else if (w == "-dir") {
      f->workingFolder = ReadValue();
      f->hasWorkingFolder = true;
    } else if (w == "-record") {
      f->inputRecord = true;
      f->inputFile = ReadValue();
    } else if (w == "-steam") {
      f->restrictedMode = true;
    } else if (w == "-software") {
      f->softwareVertexProcessing = true;
    } else if (w == "-intel") {
      f->adapterWorkarounds = true;
    } else if (w == "-audiodebug") {
      f->debugFlags |= DEBUG_FLAG_AUDIO;
    } else if (w == "-networkdebug") {
      f->networkDebug = true;
    } else if (w == "-vanillaGFX") {
      f->noAdapterWorkarounds = true;
    } else if (w == "-playback") {
      f->inputPlayback = true;
      f->inputFile = ReadValue();
    } else if (w == "-output") {
      f->logOutput = true;
      f->logOutputFile = ReadValue();
    } else if (w == "-debugoutput") {
      f->debugOutput = true;
      f->debugOutputFile = ReadValue();
    } else if (w == "-headless") {
      CommandLine_SetHeadless(f);
    } else if (w == "-debugserver") {
      int32_t port = DecimalValue(ReadValue());
      // Port 0 is accepted, so a missing value gives 0, not -1. Since DecimalValue clamps,
      // "4294967297" is out of range and gives -1 instead of wrapping round to 1.
      f->debugServerPort = port >= 0 && port <= 65535 ? port : -1;
    } else if (w == "-debugaddress") {
      f->debugServerAddress = ReadValue();
    } else if (w == "-debugwait") {
      f->debugServerWait = true;
    } else if (w == "-debugping") {
      int32_t port = DecimalValue(ReadValue());
      // Unlike the server's port, 0 is refused, so a missing or non-numeric value leaves the
      // announcement off.
      f->debugPingPort = port > 0 && port <= 65535 ? port : -1;
    } else if (w == "-profiledump") {
      f->profileDumpFile = ReadValue();
      f->profileFrames = DecimalValue(ReadValue());
      f->hasProfileDump = true;
    } else if (StartsWith(w, "kqplayer:")) {
      std::string address = w.substr(StartsWith(w, "kqplayer://") ? 11 : 9);
      if (!address.empty() && address.back() == '/') address.pop_back();
      f->launchAddress = address;
      f->hasLaunchAddress = true;
    } else if (w == "-sleepmargin") {
      f->sleepMargin = DecimalValue(ReadValue());
      f->sleepMarginGiven = true;
    } else if (w == "-multivb") {
      f->vertexBufferMethodGiven = true;
      f->vertexBufferMethod0 = false;
    } else if (w == "-novb") {
      f->vertexBufferMethodGiven = true;
      f->noVertexBuffers = true;
    } else if (w == "-compresstextures") {
      f->compressTextures = true;
    } else if (w == "-manualvsync") {
      f->manualVsync = true;
    } else if (w == "-nodirectinput") {
      f->noDirectInput = true;
    } else if (w == "-frames") {
      std::string value = ReadValue();
      if (!value.empty()) f->frameLimit = std::strtoll(value.c_str(), nullptr, 10);
    } else if (w == "-hold") {
      std::string value = ReadValue();
      // Both values are read before either is checked, so the frame number is never set without a
      // file to save to.
      std::string file = ReadValue();
      if (!value.empty() && !file.empty()) {
        f->holdFrame = std::strtoll(value.c_str(), nullptr, 10);
        f->holdFile = file;
      }
    }
  }
};

}  // namespace

void CommandLine_SetHeadless(RunnerFlags* f) {
  f->headless = true;
  f->exitAtRoomCreation = true;
  f->noConsoleEcho = true;
  f->noDialogs = true;
  f->noSplash = true;
}

void ParseCommandLine(const std::vector<std::string>& words, RunnerFlags* flags, CParameterList* params) {
  ResetPerParse(flags);
  params->Clear();
  TParser parser = {words, 0, flags, params};
  while (parser.next < words.size()) parser.Apply(parser.ReadWord());
}

void ParseCommandLine(const std::vector<std::string>& words) {
  ParseCommandLine(words, &g_RunnerFlags, &g_ParameterList);
}

void CommandLine_ApplyGameChange(const CGameChange& change, RunnerFlags* flags, CParameterList* params) {
  // Each name is a word of its own right after its option, so ReadValue takes it whole. Word 0 of
  // the new list is "-game", with no program name before it.
  std::vector<std::string> words = {"-game", change.game};
  if (change.hasExitGame) {
    words.push_back("-exit");
    words.push_back(change.exitGame);
  }
  ParseCommandLine(words, flags, params);
}

void CommandLine_ApplyGameChange(const CGameChange& change) {
  CommandLine_ApplyGameChange(change, &g_RunnerFlags, &g_ParameterList);
}
