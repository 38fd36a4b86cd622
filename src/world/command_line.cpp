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
  static const std::string kEmpty;
  if (index < 0 || index >= (int)words_.size()) return kEmpty;
  return words_[index];
}

namespace {

bool IsSeparator(unsigned char c) { return c >= 1 && c <= 32; }

// A decimal number as the C library's atoi reads one, but clamped instead of overflowing.
int32_t DecimalValue(const std::string& word) {
  const char* p = word.c_str();
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int64_t v = 0;
  while (*p >= '0' && *p <= '9') {
    v = v * 10 + (*p++ - '0');
    if (v > (int64_t)INT_MAX + 1) v = (int64_t)INT_MAX + 1;
  }
  if (negative) v = -v;
  if (v > INT_MAX) v = INT_MAX;
  return (int32_t)v;
}

bool StartsWith(const std::string& word, const char* prefix) {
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

struct TParser {
  const char* text;
  size_t pos;
  RunnerFlags* flags;
  CParameterList* params;

  std::string ReadValue() {
    std::string value;
    pos = NextCommandLineWord(pos, text, &value, params);
    return value;
  }

  void Apply(const std::string& w) {
    RunnerFlags* f = flags;
    if (w == "-debug") {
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
      f->clearWorkaround = true;
      f->batchWorkaround = true;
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
      f->debugServerPort = port >= 0 && port <= 65535 ? port : -1;
    } else if (w == "-debugaddress") {
      f->debugServerAddress = ReadValue();
    } else if (w == "-debugwait") {
      f->debugServerWait = true;
    } else if (w == "-debugping") {
      int32_t port = DecimalValue(ReadValue());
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
      std::string file = ReadValue();
      if (!value.empty() && !file.empty()) {
        f->holdFrame = std::strtoll(value.c_str(), nullptr, 10);
        f->holdFile = file;
      }
    }
  }
};

}  // namespace

size_t NextCommandLineWord(size_t pos, const char* text, std::string* word, CParameterList* params) {
  word->clear();
  if (!text || text[pos] == 0) return pos;
  while (IsSeparator((unsigned char)text[pos])) pos++;
  if (text[pos] == 0) return pos;
  bool quoted = false;
  for (; text[pos] != 0; pos++) {
    char c = text[pos];
    if (c == '"') {
      quoted = !quoted;
      continue;
    }
    if (!quoted && IsSeparator((unsigned char)c)) break;
    if (word->size() < COMMAND_LINE_WORD_MAX) *word += c;
  }
  params->Add(*word);
  return pos;
}

void CommandLine_SetHeadless(RunnerFlags* f) {
  f->headless = true;
  f->exitAtRoomCreation = true;
  f->noConsoleEcho = true;
  f->noDialogs = true;
  f->noSplash = true;
}

void ParseCommandLine(const char* text, RunnerFlags* flags, CParameterList* params) {
  ResetPerParse(flags);
  if (!text) return;
  params->Clear();
  if (text[0] == 0) return;
  TParser parser = {text, 0, flags, params};
  std::string word;
  do {
    parser.pos = NextCommandLineWord(parser.pos, text, &word, params);
    parser.Apply(word);
  } while (text[parser.pos] != 0);
}

void ParseCommandLine(const char* text) { ParseCommandLine(text, &g_RunnerFlags, &g_ParameterList); }

void CommandLine_ApplyGameChange(const CGameChange& change, RunnerFlags* flags, CParameterList* params) {
  ResetPerParse(flags);
  params->Clear();
  params->Add("-game");
  params->Add(change.game);
  flags->DataFilePath = change.game;
  flags->hasDataFilePath = true;
  if (change.hasExitGame) {
    params->Add("-exit");
    params->Add(change.exitGame);
    flags->exitGame = change.exitGame;
    flags->hasExitGame = true;
  }
}

void CommandLine_ApplyGameChange(const CGameChange& change) {
  CommandLine_ApplyGameChange(change, &g_RunnerFlags, &g_ParameterList);
}
