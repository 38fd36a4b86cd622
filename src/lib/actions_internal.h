// Shared by the action sources: the services in use and the helpers every family needs.
#pragma once
#include "lib/actions.h"

extern ActionServices g_ActionServices;

// Offsets a position by self's while the relative flag is set (double arithmetic, float result).
void Action_RelPosition(const CInstance* self, float* x, float* y);
// The value's text as the value-to-text conversion writes it; tracked block, KQ_FREE it.
char* Action_ValueText(const RValue* value);
