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
// grows past the limit while read) or than the machine's memory and swap hold; the reason in *why
// when given. *bytes is replaced only on kRead.
FileRead ReadRegularFile(const std::string& path, std::string* bytes, uint64_t limit, std::string* why);
FileRead ReadRegularFile(const std::string& path, std::vector<uint8_t>* bytes, uint64_t limit,
                         std::string* why);

// An open regular file, for a reader that judges a file by some of its bytes before (or instead of)
// reading it whole. Opened as ReadRegularFile opens: never waiting on a FIFO, anything but a regular
// file refused; there is no size limit here, the caller compares Size() with its own.
class RegularFile {
 public:
  RegularFile() = default;
  ~RegularFile();
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;

  // kRead: open. kAbsent and kNotRead as for ReadRegularFile, the reason in *why when given.
  FileRead Open(const std::string& path, std::string* why);
  uint64_t Size() const { return size_; }
  // Exactly `count` bytes at `offset`; false with the reason when they cannot all be read (an error,
  // or the file is shorter than when it was opened).
  bool ReadAt(uint64_t offset, void* into, size_t count, std::string* why) const;

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
};

// A regular file (links followed) that can be opened for reading; never opens it.
bool IsReadableRegularFile(const std::string& path);

}  // namespace sys
