// Every compiled function the game's description names, declared: the game's code calls a script
// through these (KQL_RUN). Only the compiled-script table refers to them weakly (a function not
// built yet then runs nothing); everywhere else they are ordinary declarations, so a function defined
// twice, or called but never defined, stops the link.
#pragma once
#include "core/code.h"

#define KQL_FN(name) void name(CInstance*, CInstance*, RValue*, int, RValue**);
#include "game_manifest.h"
#undef KQL_FN
