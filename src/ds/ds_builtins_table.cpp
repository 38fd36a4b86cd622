/*
 * Expands DS_BUILTIN_LIST into a table of name, function and argument count, plus its length.
 */
#include "ds/ds_builtins.h"

#define DS_TABLE_ENTRY(name, argc) {#name, name, argc},
const DsBuiltinDef g_DsBuiltins[] = {DS_BUILTIN_LIST(DS_TABLE_ENTRY)};
#undef DS_TABLE_ENTRY

const int32_t g_DsBuiltinCount = static_cast<int32_t>(sizeof(g_DsBuiltins) / sizeof(g_DsBuiltins[0]));
