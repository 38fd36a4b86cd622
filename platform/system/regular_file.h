// Reading a whole file that comes from outside (a game, its options, a save) without ever waiting on
// it: the name may be a FIFO, a device or a link to one, and /dev/zero never ends. The file is opened
// without blocking, must be a regular file, and is read only up to a limit the caller picks.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace sys {

enum class FileRead { kRead, kAbsent, kNotRead };

// kAbsent: no such file (or a folder on the way is missing). kNotRead: there but not read: not a
// regular file, not readable, an error while reading, or more than `limit` bytes (also when it
// grows past the limit while read); the reason in *why when given. *bytes is replaced only on kRead.
FileRead ReadRegularFile(const std::string& path, std::string* bytes, uint64_t limit, std::string* why);
FileRead ReadRegularFile(const std::string& path, std::vector<uint8_t>* bytes, uint64_t limit, std::string* why);

// A regular file (links followed) that can be opened for reading; never opens it.
bool IsReadableRegularFile(const std::string& path);

}  // namespace sys
