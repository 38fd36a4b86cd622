// Tagged messages for the remote debugger (categories: 1 user messages and dialogs, 2 game events
// such as room switches, saves, loads and restarts, 4 graphics events), recorded by its link from
// start-up on, listening or not. Every part may tag; the link sets the sink.
#pragma once
#include <cstdint>

// The sink; null records nothing.
extern void (*g_DebugTag)(uint32_t category, const char* text);
// Formats and hands one tagged message to g_DebugTag; only games of the newer format whose data
// leaves debugging on (the header's debug byte 0) tag, so others pay nothing for it.
bool DebugTag_Wanted();
void DebugTag(uint32_t category, const char* format, ...) __attribute__((format(printf, 2, 3)));
