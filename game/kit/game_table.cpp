// The game's compiled-script table, generated from the game's description: one entry per function
// the description names, in table order. A function not built yet is a weak reference that stays
// null; the descriptor then points its entry at a function that runs nothing.
#include "core/code.h"

// Weak here only: every other file sees the plain declarations of game_functions.h.
#define KQL_FN(name) void name(CInstance*, CInstance*, RValue*, int, RValue**) __attribute__((weak));
#include "game_manifest.h"
#undef KQL_FN

namespace kq {

#define KQL_FN(name) {#name, &::name},
extern const CompiledScript kGameTable[] = {
#include "game_manifest.h"
};
#undef KQL_FN
extern const int32_t kGameTableCount = int32_t(sizeof kGameTable / sizeof kGameTable[0]);

}  // namespace kq
