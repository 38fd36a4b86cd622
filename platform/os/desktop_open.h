// Starting a program of the desktop (its opener for web addresses, mail links and documents) with
// its arguments handed over as they are: no shell sees them, so no character of an address can
// become a command. The child gets /dev/null as input, none of the runner's other files, default
// signal handling and a session of its own; it is reaped on a thread, so nothing waits for it.
#pragma once
#include <string>
#include <vector>

namespace os {

// The desktop's opener, looked up on the PATH.
inline const char* DesktopOpener() { return "xdg-open"; }

// Starts argv[0] (searched on the PATH) with argv. 0 when the program started; else the system's
// error number (ENOENT: no such program).
int SpawnDetached(const std::vector<std::string>& argv);

}  // namespace os
