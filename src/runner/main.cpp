// The program: for now it finds the game data (embedded, or -game / data.win), checks it, walks its
// chunks and exits. The full command line, start-up order and main loop come later.
//
//   kqrunner [-game FILE] [-debugoutput FILE] [-output FILE] [-inawindow] [-headless]
#include <cstdio>
#include <cstring>
#include <string>

#include "gamedata/game_data.h"
#include "gamedata/gamedata_log.h"
#include "platform/system/system.h"

#ifdef KQ_COMPILED_GAME
// Provided by the compiled game linked into this program.
bool CompiledGame_Describe(CompiledGameDescriptor* descriptor);
#endif

namespace {

std::string g_DebugOutput;  // -debugoutput: the release console appends here
std::string g_Output;       // -output: the error console (and the debug console) append here
bool g_Headless = false;

void Append(const std::string& path, const char* text) {
  if (path.empty()) return;
  if (FILE* f = std::fopen(path.c_str(), "a+")) {
    std::fputs(text, f);
    std::fclose(f);
  }
}

// Stand-in consoles until the runner's own are linked: -debugoutput turns the debug console on,
// which then prints to standard output and appends to the -output file; the release console
// appends to the -debugoutput file, the error console to the -output file.
void ConsoleSink(GameDataConsole console, const char* text) {
  if (console == GAMEDATA_DEBUG && g_DebugOutput.empty()) return;
  if (!g_Headless) {
    std::fputs(text, stdout);
    std::fflush(stdout);
  }
  Append(console == GAMEDATA_RELEASE ? g_DebugOutput : g_Output, text);
}

}  // namespace

int main(int argc, char** argv) {
  GameDataRequest request;
  // data.win beside the program is the game file unless -game names another.
  std::string beside = sys::ExecutableFolder() + "data.win";
  if (FILE* f = std::fopen(beside.c_str(), "rb")) {
    std::fclose(f);
    request.gameName = beside;
  }
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    bool hasValue = i + 1 < argc;
    if (std::strcmp(a, "-game") == 0 && hasValue)
      request.gameName = argv[++i];
    else if (std::strcmp(a, "-debugoutput") == 0 && hasValue)
      g_DebugOutput = argv[++i];
    else if (std::strcmp(a, "-output") == 0 && hasValue)
      g_Output = argv[++i];
    else if (std::strcmp(a, "-inawindow") == 0)
      request.inAWindow = true;
    else if (std::strcmp(a, "-headless") == 0)
      request.headless = g_Headless = true;
  }
  GameDataLog_SetSink(ConsoleSink);
#ifdef KQ_COMPILED_GAME
  request.describe = CompiledGame_Describe;
#endif

  std::string error;
  if (!RunnerLoadGame(request, &error)) {
    std::fprintf(stderr, "kqrunner: %s\n", error.c_str());
    Append(g_Output, (error + "\n").c_str());
    return 1;
  }
  LoadGameHeader(g_GameData.data, g_GameData.size);
  if (!LoadGameData(&error)) {
    GameDataLog_Print(GAMEDATA_RELEASE, "Failed to load the game\n");
    std::fprintf(stderr, "kqrunner: %s\n", error.c_str());
    return 1;
  }
  GameData_Free();
  return 0;
}
