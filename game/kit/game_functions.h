// Every compiled function the game's description names, declared weak: the game's code calls a
// script through these (KQL_RUN), and a function that is not built yet is null rather than missing.
#pragma once
#include "core/code.h"

#define KQL_FN(name) void name(CInstance*, CInstance*, RValue*, int, RValue**) __attribute__((weak));
#include "game_manifest.h"
#undef KQL_FN
