// The program: for now it finds the game data (embedded, or -game / data.win), checks it, walks its
// chunks and exits. The full command line, start-up order and main loop come later.
//
//   kqrunner [-game FILE] [-debugoutput FILE] [-output FILE] [-inawindow] [-headless]
#include <cstdio>
#include <cstring>
#include <string>

#include "core/console.h"
#include "gamedata/core_services.h"
#include "gamedata/game_data.h"
#include "gamedata/gamedata_log.h"
#include "platform/system/system.h"

#ifdef KQ_COMPILED_GAME
// Provided by the compiled game linked into this program.
bool CompiledGame_Describe(CompiledGameDescriptor* descriptor);
#endif

int main(int argc, char** argv) {
  GameDataRequest request;
  std::string output, debugOutput;
  bool headless = false;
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
      debugOutput = argv[++i];
    else if (std::strcmp(a, "-output") == 0 && hasValue)
      output = argv[++i];
    else if (std::strcmp(a, "-inawindow") == 0)
      request.inAWindow = true;
    else if (std::strcmp(a, "-headless") == 0)
      request.headless = headless = true;
  }
  // -debugoutput turns the debug console on: it then prints to standard output and appends to the
  // -output file; the release console appends to the -debugoutput file.
  Console_Configure(output.c_str(), debugOutput.c_str(), headless);
  GameData_UseCoreServices();
#ifdef KQ_COMPILED_GAME
  request.describe = CompiledGame_Describe;
#endif
  std::string error;
  if (!RunnerLoadGame(request, &error)) {
    std::fprintf(stderr, "kqrunner: %s\n", error.c_str());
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
