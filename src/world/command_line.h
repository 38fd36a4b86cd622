// The command line: the parameter list that the scripts read (parameter_count, parameter_string)
// and the switches and values it sets in RunnerFlags.
//
// ParseCommandLine runs once in every pass of the restart loop over the program's words exactly as
// the system handed them over (argv): they arrive already split, so no quoting rule is applied again
// and a word holding quotes or blanks stays one word. Options are case-sensitive and matched whole;
// every word, options and their values included, also goes into the parameter list. Nothing fails:
// an unknown word only goes into the list, a missing value reads as the empty word, a value that is
// not a number reads as 0.
//
// A game change does not hand the next pass a command line to parse again: it hands the values
// themselves to CommandLine_ApplyGameChange, so a game name can never be read as more options.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The words of the command line, word 0 being the program as the system gave it.
class CParameterList {
 public:
  static constexpr int MAX_WORDS = 100;

  void Clear() { words_.clear(); }
  // Words past MAX_WORDS are not kept (their options still act).
  void Add(const std::string& word);
  int Count() const { return (int)words_.size(); }
  // The word at index, or the empty text outside 0..Count()-1.
  const std::string& Get(int index) const;

 private:
  std::vector<std::string> words_;
};

struct RunnerFlags {
  // Set again at the start of every parse.
  bool debugMode = false;         // -debug, only while no game data file is chosen yet
  uint32_t debugFlags = 0;        // -debug makes it 2; -audiodebug adds DEBUG_FLAG_AUDIO
  bool externalCallsOff = false;  // -ext
  bool codeExecution = true;      // -oldexec clears it
  bool audioOff = false;          // -noaudio
  bool windowed = false;          // -inawindow
  bool inputRecord = false;       // -record <file>
  bool inputPlayback = false;     // -playback <file>

  // Kept from pass to pass (only their start values are set here).
  bool scriptTrace = false;  // -trace
  bool objectTrace = false;  // -vmtrace
  bool showErrors = true;    // -noerrors clears it
  // The game data file: the entry point sets it before the parse when data.win stands beside the
  // program, -game replaces it, and the entry point clears both at the end of every pass.
  bool hasDataFilePath = false;
  std::string DataFilePath;  // -game <file>
  // The game to return to; cleared by the game-change check when it restarts with it.
  bool hasExitGame = false;
  std::string exitGame;  // -exit <game>
  bool hasWorkingFolder = false;
  std::string workingFolder;              // -dir <folder>; nothing reads it
  std::string inputFile;                  // the -record or -playback file
  bool restrictedMode = false;            // -steam
  bool softwareVertexProcessing = false;  // -software
  bool adapterWorkarounds = false;        // -intel: manual clears and the batcher's flush mode
  bool networkDebug = false;              // -networkdebug
  bool noAdapterWorkarounds = false;      // -vanillaGFX
  bool logOutput = false;                 // -output <file>
  std::string logOutputFile;
  bool debugOutput = false;  // -debugoutput <file>
  std::string debugOutputFile;
  bool headless = false;  // -headless sets these five
  bool exitAtRoomCreation = false;
  bool noConsoleEcho = false;
  bool noDialogs = false;
  bool noSplash = false;
  bool hasProfileDump = false;  // -profiledump <file> <frames>
  std::string profileDumpFile;
  int32_t profileFrames = 0;
  bool hasLaunchAddress = false;  // a kqplayer: word
  std::string launchAddress;
  // -sleepmargin <ms>: what the command line asked for; every pass's start-up hands it to the clock,
  // whose margin (Timing_GetSleepMargin) is the one in use.
  int32_t sleepMargin = 10;
  bool sleepMarginGiven = false;
  bool vertexBufferMethodGiven = false;  // -multivb, -novb
  bool vertexBufferMethod0 = true;       // -multivb clears it
  bool noVertexBuffers = false;          // -novb
  bool compressTextures = false;         // -compresstextures
  bool manualVsync = false;              // -manualvsync
  bool noDirectInput = false;            // -nodirectinput
  // This runner's own switches (not the games'): like the ones above they survive a game change.
  int64_t frameLimit = -1;  // -frames <n>: end cleanly after n frames of each pass
  int64_t holdFrame = -1;   // -hold <n> <file>: after n frames, save the picture and keep it shown
  std::string holdFile;
  int32_t debugServerPort = -1;  // -debugserver <port>: the remote-debugger link listens (off: -1)
  std::string debugServerAddress = "127.0.0.1";  // -debugaddress <address>: where it listens
  bool debugServerWait = false;                  // -debugwait: the game waits for the debugger to resume it
  int32_t debugPingPort = -1;                    // -debugping <port>: announce the link by datagram (off: -1)
};

const uint32_t DEBUG_FLAG_DEBUG = 2;
const uint32_t DEBUG_FLAG_AUDIO = 0x10;

// The longest word kept; the rest of a longer word is dropped.
const size_t COMMAND_LINE_WORD_MAX = 4095;

// The process's own flags and parameter list.
extern RunnerFlags g_RunnerFlags;
extern CParameterList g_ParameterList;

// Parses the program's words (word 0 is the program) into flags and params. Each word is cut to
// COMMAND_LINE_WORD_MAX bytes; the list keeps the first CParameterList::MAX_WORDS words (options
// past them still act).
void ParseCommandLine(const std::vector<std::string>& words, RunnerFlags* flags, CParameterList* params);
// The same on the process's own flags and list.
void ParseCommandLine(const std::vector<std::string>& words);
// What -headless sets: no window on a display, the run ends after the first room's creation code,
// no console echo, no dialogs, no splash.
void CommandLine_SetHeadless(RunnerFlags* flags);

// What the next pass runs after a game change: the game file and, when set, the game to return
// to afterwards.
struct CGameChange {
  std::string game;
  bool hasExitGame = false;
  std::string exitGame;
};

// Sets flags and params exactly as parsing the words `-game <game>` (followed by `-exit <exitGame>`
// when there is one) would, straight from the values: option-like words in the names stay names.
void CommandLine_ApplyGameChange(const CGameChange& change, RunnerFlags* flags, CParameterList* params);
void CommandLine_ApplyGameChange(const CGameChange& change);
