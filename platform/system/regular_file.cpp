#include "platform/system/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sys {

namespace {

template <typename Bytes>
FileRead ReadInto(const std::string& path, Bytes* bytes, uint64_t limit, std::string* why) {
  auto notRead = [&](const std::string& reason) {
    if (why) *why = reason;
    return FileRead::kNotRead;
  };
  if (path.empty()) return FileRead::kAbsent;
  // Not blocking: a FIFO under the file's name would hold the open until a writer came.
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
  if (uint64_t(st.st_size) > limit) {
    close(fd);
    return notRead("it is " + std::to_string(uint64_t(st.st_size)) + " bytes, more than the " +
                   std::to_string(limit) + " read here");
  }
  Bytes out;
  out.reserve(size_t(st.st_size));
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

FileRead ReadRegularFile(const std::string& path, std::vector<uint8_t>* bytes, uint64_t limit, std::string* why) {
  return ReadInto(path, bytes, limit, why);
}

bool IsReadableRegularFile(const std::string& path) {
  if (path.empty()) return false;
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), R_OK) == 0;
}

}  // namespace sys
