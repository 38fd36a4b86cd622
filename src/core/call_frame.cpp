/*
 * Keeps a linked list of script frames: construction pushes a frame and destruction pops it, both
 * through s_head.
 */
#include "core/call_frame.h"

ScriptStackFrame* ScriptStackFrameCurrent = nullptr;
static ScriptStackFrame** s_head = &ScriptStackFrameCurrent;

ScriptStackFrame::ScriptStackFrame(const char* frameName) : previous(nullptr), name(frameName), line(0) {
  if (s_head) {
    previous = *s_head;
    *s_head = this;
  }
}

ScriptStackFrame::~ScriptStackFrame() {
  // Frames must be destroyed in reverse order of construction, or the head skips live ones.
  if (s_head) *s_head = previous;
}

void CallFrame_SetHeadAddress(ScriptStackFrame** head) { s_head = head; }
ScriptStackFrame** CallFrame_HeadAddress() { return s_head; }
ScriptStackFrame* CallFrame_Current() { return s_head ? *s_head : nullptr; }
