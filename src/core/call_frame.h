// The call-frame chain that compiled code keeps for error reports and debug_get_callstack.
//
// Every compiled script and event links a frame on entry (previous, its name, line 0), stores its
// current line before each statement and unlinks it on every exit. The head of the chain is a pointer
// that belongs to the compiled code; the runner reaches it through the address the compiled-game
// descriptor gives. A null address, or a null head, is an empty chain.
#pragma once
#include <cstdint>

struct ScriptStackFrame {
  ScriptStackFrame* previous;  // the frame that was current on entry
  const char* name;            // the function's name as in the compiled-script table
  int32_t line;  // current source line from 0; -1 for a built-in called by the byte-code interpreter

  // Links the frame as the new head (line 0); nothing when there is no chain.
  explicit ScriptStackFrame(const char* frameName);
  // Unlinks: the head becomes previous again.
  ~ScriptStackFrame();
  ScriptStackFrame(const ScriptStackFrame&) = delete;
  ScriptStackFrame& operator=(const ScriptStackFrame&) = delete;
};

// The head that compiled code uses unless the descriptor names another.
extern ScriptStackFrame* ScriptStackFrameCurrent;

// Where the head lives; the default is &ScriptStackFrameCurrent. Null makes the chain empty.
void CallFrame_SetHeadAddress(ScriptStackFrame** head);
ScriptStackFrame** CallFrame_HeadAddress();
// The innermost frame, or null.
ScriptStackFrame* CallFrame_Current();
