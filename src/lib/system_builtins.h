// Window, clipboard and process built-ins of the miscellaneous module: the program priority, the
// window title, the clipboard's text, and the window and device handles.
#pragma once
#include <cstdint>

// The nice value set_program_priority gives the main thread for a priority of -3 to 3: lower
// priorities are nicer; above-normal, high and real-time requests stay normal (a game may not
// raise itself above the user's other programs). Values outside -3..3 are normal.
int32_t Priority_NiceFor(int32_t priority);
