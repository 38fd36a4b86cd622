// Linux stand-in for the Windows system services the runner uses.
#pragma once
#include <string>

namespace sys {
// Absolute path of the running program.
std::string ExecutablePath();
}
