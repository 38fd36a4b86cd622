#include "platform/system/regular_file.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

namespace sys {

namespace {

// Opens `path` for reading without blocking: a FIFO under the file's name would hold the open until a
// writer came. Anything but a regular file is refused.
FileRead OpenRegular(const std::string& path, int* fdOut, uint64_t* sizeOut, std::string* why) {
  auto notRead = [&](const std::string& reason) {
    if (why) *why = reason;
    return FileRead::kNotRead;
  };
  if (path.empty()) return FileRead::kAbsent;
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    if (err == ENOENT || err == ENOTDIR) return FileRead::kAbsent;
    return notRead(std::strerror(err));
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int err = errno;
    close(fd);
    return notRead(std::strerror(err));
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    return notRead(S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file");
  }
  *fdOut = fd;
  *sizeOut = uint64_t(st.st_size);
  return FileRead::kRead;
}

// The machine's memory and swap together in bytes; 0 when unknown.
uint64_t MachineMemory() {
  struct sysinfo info;
  if (sysinfo(&info) != 0) return 0;
  return (uint64_t(info.totalram) + uint64_t(info.totalswap)) * uint64_t(info.mem_unit ? info.mem_unit : 1);
}

template <typename Bytes>
FileRead ReadInto(const std::string& path, Bytes* bytes, uint64_t limit, std::string* why) {
  auto notRead = [&](const std::string& reason) {
    if (why) *why = reason;
    return FileRead::kNotRead;
  };
  int fd = -1;
  uint64_t size = 0;
  FileRead opened = OpenRegular(path, &fd, &size, why);
  if (opened != FileRead::kRead) return opened;
  if (size > limit) {
    close(fd);
    return notRead("it is " + std::to_string(size) + " bytes, more than the " + std::to_string(limit) +
                   " read here");
  }
  // No file larger than the machine's memory can be held: asking for the room would end the program
  // in its out-of-memory handler, so such a file is not read, as one past the caller's limit.
  uint64_t memory = MachineMemory();
  if (memory && size > memory) {
    close(fd);
    return notRead("it is " + std::to_string(size) + " bytes, more than this machine's memory");
  }
  Bytes out;
  out.reserve(size_t(size));
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      close(fd);
      return notRead(std::strerror(err));
    }
    if (n == 0) break;
    // A file that grows while it is read stops at the limit too.
    if (uint64_t(out.size()) + uint64_t(n) > limit) {
      close(fd);
      return notRead("it grew past the " + std::to_string(limit) + " bytes read here");
    }
    out.insert(out.end(), buf, buf + n);
  }
  close(fd);
  if (bytes) bytes->swap(out);
  return FileRead::kRead;
}

}  // namespace

FileRead ReadRegularFile(const std::string& path, std::string* bytes, uint64_t limit, std::string* why) {
  return ReadInto(path, bytes, limit, why);
}

FileRead ReadRegularFile(const std::string& path, std::vector<uint8_t>* bytes, uint64_t limit,
                         std::string* why) {
  return ReadInto(path, bytes, limit, why);
}

RegularFile::~RegularFile() {
  if (fd_ >= 0) close(fd_);
}

FileRead RegularFile::Open(const std::string& path, std::string* why) {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  size_ = 0;
  return OpenRegular(path, &fd_, &size_, why);
}

bool RegularFile::ReadAt(uint64_t offset, void* into, size_t count, std::string* why) const {
  auto* out = static_cast<uint8_t*>(into);
  for (size_t at = 0; at < count;) {
    ssize_t n = fd_ < 0 ? -1 : pread(fd_, out + at, count - at, off_t(offset + at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (why) *why = n < 0 ? std::strerror(fd_ < 0 ? EBADF : errno) : "it became shorter while it was read";
      return false;
    }
    at += size_t(n);
  }
  return true;
}

bool IsReadableRegularFile(const std::string& path) {
  if (path.empty()) return false;
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), R_OK) == 0;
}

}  // namespace sys
