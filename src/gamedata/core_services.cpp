#include "gamedata/core_services.h"

#include "core/console.h"
#include "core/function_table.h"
#include "core/variable_names.h"
#include "gamedata/compiled_game.h"
#include "gamedata/gamedata_log.h"

static void CoreConsoleSink(GameDataConsole console, const char* text) {
  tagIConsole* target = console == GAMEDATA_DEBUG     ? DebugConsole
                        : console == GAMEDATA_RELEASE ? ReleaseConsole
                                                      : ErrorConsole;
  if (target) target->Output("%s", text);
}

static void TablesInit(int32_t globals, int32_t instances, int32_t locals) {
  VariableTablesInit(globals, instances, locals);
}
static void GlobalAdd(const char* name) { GlobalVariableAdd(name); }

void GameData_UseCoreServices() {
  GameDataLog_SetSink(CoreConsoleSink);
  // The built-in variable registry is not linked yet: its lookup stays the stand-in (none found),
  // and VariableIdFromName asks the registry through its own hooks.
  BindingServices services = {};
  services.variableTablesInit = TablesInit;
  services.variableDefine = VariableDefine;
  services.globalNameAdd = GlobalAdd;
  services.variableIdFromName = VariableIdFromName;
  services.functionFind = Function_Find;
  CompiledGame_SetServices(&services);
}
