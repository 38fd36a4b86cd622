/*
 * Forwards each section's opening and closing to the one installed sink, and drops them while none
 * is set.
 */
#include "core/profile_section.h"

uint8_t ProfilerActive = 0;

static const ProfileSink* s_sink = nullptr;

void Profile_SetSink(const ProfileSink* sink) { s_sink = sink; }
const ProfileSink* Profile_Sink() { return s_sink; }

void Profile_Begin(uint32_t category, uint32_t id) {
  if (s_sink) s_sink->begin(category, id);
}

void Profile_End() {
  if (s_sink) s_sink->end();
}
