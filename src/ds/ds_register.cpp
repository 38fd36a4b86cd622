/*
 * Adds the entries of g_DsBuiltins to the function table, and switches ds_grid_set and ds_grid_get
 * between validating and fast versions along with g_ValidationMode.
 */
#include "core/function_table.h"
#include "ds/ds_builtins.h"
#include "ds/ds_grid.h"

void RegisterDataStructureFunctions() {
  for (int32_t i = 0; i < g_DsBuiltinCount; ++i)
    Function_Add(g_DsBuiltins[i].name, g_DsBuiltins[i].function, g_DsBuiltins[i].argc, true);
}

void DsGridSelectAccessors(bool validating) {
  g_ValidationMode = validating;
  Function_Replace("ds_grid_set", validating ? ds_grid_set : ds_grid_set_fast);
  Function_Replace("ds_grid_get", validating ? ds_grid_get : ds_grid_get_fast);
}
