// Fuzz target of a game shipped as byte code: any bytes go through the game-data check; whatever it
// accepts is loaded with the interpreter's loaders (the CODE chunk copied, old byte code renumbered,
// the VARI and FUNC chains followed and patched in the copy, in the layouts of the data version), and
// every code buffer is then prepared, which refuses what it cannot run. Nothing may read or write
// outside the data or the copy. KQ_FUZZ_SAY=1 prints whether an accepted game was prepared, or why not.
//
// KQ_FUZZ_WRITE_SEED=<dir> writes the same small game in data versions 14 and 16, and in 16 with the
// object-runtime flag (under which the variable names also name the global object's properties), to
// start a corpus from (tests/fuzz/seeds/byte_code_game holds them).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/runtime_error.h"
#include "core/variable_names.h"
#include "gamedata/chunk_dispatch.h"
#include "gamedata/compiled_game.h"
#include "gamedata/game_data.h"
#include "gamedata/game_header.h"
#include "gamedata/gamedata_log.h"
#include "world/command_line.h"
#include "world/prepare_game.h"
#include "vm/vm.h"
#include "tests/fuzz/fuzz_max_len.h"
#include "tools/gamedata_builder/gamedata_builder.h"

static void Quiet(GameDataConsole, const char*) {}
static void QuietRuntime(const char*, bool) {}
static void NoEnd() {}
static std::vector<uint8_t> g_Data;

static bool Describe(CompiledGameDescriptor* d) {
  static VariableRef* noVariables[] = {nullptr};
  static FunctionRef* noFunctions[] = {nullptr};
  *d = {g_Data.data(), uint32_t(g_Data.size()), 0, 0, 0, noVariables, noFunctions, nullptr, nullptr};
  return true;
}

static const char* kByteCode = R"(
.code calc_code args=1
        push.v arg.0
        push.i 2
        mul.i.v
        ret.v
.code main_code
        push.i 20
        conv.i.v
        call.i calc 1
        pop.v.v global.answer
        push.v self.count
        push.i 41
        set.i.v gt
        bf done
        push.s "text"
        conv.s.v
        pop.v.v local.seen
done:   exit.i
)";

static void WriteSeeds(const std::string& dir) {
  for (int version : {14, 16, 16 + 0x8000}) {
    GameDescription g;
    g.header.gameName = "bytecodefuzz";
    g.header.version = version & 0xFF;
    g.header.infoFlags = version & 0x8000 ? uint32_t(INFO_OBJECT_RUNTIME) : 0u;
    g.byteCode = kByteCode;
    g.scripts = {{"calc", "calc_code"}};
    std::vector<uint8_t> bytes;
    std::string error;
    if (!GameDataBuilder_Build(g, {}, &bytes, &error)) {
      std::fprintf(stderr, "seed: %s\n", error.c_str());
      std::exit(1);
    }
    std::string path =
        dir + "/version" + std::to_string(version & 0xFF) + (version & 0x8000 ? "_objects" : "") + ".win";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::exit(1);
    std::fclose(f);
  }
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  if (const char* seed = std::getenv("KQ_FUZZ_WRITE_SEED")) WriteSeeds(seed);
  FuzzDefaultMaxLen(argc, argv, "-max_len=16384");
  // A variable or function the runner does not know is said as a fatal error, which would end the
  // process; without dialogs it only goes to the error console.
  RuntimeError_SetReportHandler(QuietRuntime);
  RuntimeError_SetEndHandler(NoEnd);
  g_RunnerFlags.noDialogs = true;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size > 1 << 20) return 0;
  GameDataLog_SetSink(Quiet);
  // A private, writable copy, as the embedded data is.
  g_Data.assign(bytes, bytes + size);
  GameData_Free();
  GameData_ResetRegistrations();
  RunnerObjects_RegisterLoaders();  // the scripts, which byte code calls by name
  VM_RegisterLoaders();
  GameDataRequest request;
  request.describe = Describe;
  std::string error;
  if (RunnerLoadGame(request, &error)) {
    LoadGameHeader(g_GameData.data, g_GameData.size);
    // As the start-up does: the header's object-runtime flag decides how the variable names are kept.
    Variable_SetObjectRuntime(g_GameHeader.objectRuntime);
    bool loaded = LoadGameData(&error) && VM_PrepareGame(&error);
    if (std::getenv("KQ_FUZZ_SAY")) std::puts(loaded ? "prepared" : error.c_str());
  }
  VM_FreeProgram();
  GameData_Free();
  return 0;
}
