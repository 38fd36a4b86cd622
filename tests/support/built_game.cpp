/*
 * Builds a game description into one static byte buffer and starts the runner on it, through a
 * describe callback that points at the buffer or through a file written from it. Both ways share
 * Start, which sets the process-wide hooks before the runner begins, and BuiltGame_Stop takes the
 * hooks out again.
 */
#include "tests/support/built_game.h"

#include <cstdio>

#include "platform/window/window.h"
#include "core/console.h"
#include "core/runtime_error.h"
#include "world/command_line.h"
#include "app/entry.h"
#include "app/main_loop.h"
#include "app/startup.h"
#include "tests/support/embedded_game.h"
#include "tools/gamedata_builder/gamedata_builder.h"

namespace {

// The descriptor holds a raw pointer into this buffer, so it must not change while a game runs on
// it.
std::vector<uint8_t> g_Bytes;
const CompiledScriptEntry* g_Table = nullptr;
int32_t g_Count = 0;

bool Describe(CompiledGameDescriptor* d) {
  EmbeddedGame_Describe(d, &g_Bytes, g_Table, g_Count);
  return true;
}
void NoWait(int64_t) {}
void NoEnd() {}

bool Start(const std::string& path, std::string* error) {
  Console_Configure(nullptr, nullptr, true);
  // Starting from fresh flags keeps a data file path set by an earlier start from leaking into
  // this one.
  g_RunnerFlags = RunnerFlags();
  g_RunnerFlags.noDialogs = true;
  Window_SetHeadless(true);
  MainLoop_SetWait(NoWait);
  RuntimeError_SetEndHandler(NoEnd);
  InitSubsystems();
  RunnerStartOptions options;
  if (path.empty()) {
    options.describe = Describe;
  } else {
    g_RunnerFlags.hasDataFilePath = true;
    g_RunnerFlags.DataFilePath = path;
  }
  return StartRunner(options, error);
}

}  // namespace

bool BuiltGame_Start(const GameDescription& game, std::string* error,
                     const std::vector<std::string>& manifest, const CompiledScriptEntry* table,
                     int32_t count) {
  std::string ignored;
  if (!error) error = &ignored;
  g_Bytes.clear();
  g_Table = table;
  g_Count = count;
  if (!GameDataBuilder_Build(game, manifest, &g_Bytes, error)) return false;
  return Start("", error);
}

bool BuiltGame_StartFromFile(const GameDescription& game, const std::string& path, std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  g_Bytes.clear();
  g_Table = nullptr;
  g_Count = 0;
  if (!GameDataBuilder_Build(game, {}, &g_Bytes, error)) return false;
  FILE* f = std::fopen(path.c_str(), "wb");
  // A short write counts as a failure too. An empty path fails to open and ends here, so it never
  // reaches Start, where it would select the embedded game.
  bool written = f && std::fwrite(g_Bytes.data(), 1, g_Bytes.size(), f) == g_Bytes.size();
  if (f) std::fclose(f);
  if (!written) {
    *error = "cannot write " + path;
    return false;
  }
  return Start(path, error);
}

void BuiltGame_Stop() {
  // The pass ends while NoWait and NoEnd are still installed, so a run-time error raised during
  // shut-down still returns.
  Runner_EndPass();
  MainLoop_SetWait(nullptr);
  RuntimeError_SetEndHandler(nullptr);
  Console_Configure(nullptr, nullptr, false);
}

const std::vector<uint8_t>& BuiltGame_Bytes() { return g_Bytes; }
