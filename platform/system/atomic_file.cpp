#include "platform/system/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sys {

namespace {

bool Fail(std::string* error, const char* what, const std::string& path, int err) {
  if (error) *error = std::string(what) + " \"" + path + "\": " + std::strerror(err);
  return false;
}

bool WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// 0666 less the process's umask, read without changing it (umask() would race other threads).
mode_t NewFileMode() {
  mode_t mask = 022;
  if (FILE* f = std::fopen("/proc/self/status", "re")) {
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
      unsigned m;
      if (std::sscanf(line, "Umask: %o", &m) == 1) {
        mask = static_cast<mode_t>(m);
        break;
      }
    }
    std::fclose(f);
  }
  return 0666 & ~mask;
}

}  // namespace

bool AtomicReplaceFile(const std::string& path, const void* data, size_t size, std::string* error) {
  if (path.empty()) {
    if (error) *error = "cannot write a file with an empty name";
    return false;
  }
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
  if (folder.empty()) folder = "/";
  // A hidden name beside the target: same folder, so the rename never crosses a file system.
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string tmpl = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "." +
                     name + ".tmp.XXXXXX";
  int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return Fail(error, "cannot create a temporary file beside", path, errno);
  // mkostemp makes the file 0600: keep the mode of the file being replaced, else what a plain
  // create would give.
  struct stat old;
  ::fchmod(fd, ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : NewFileMode());
  int err = 0;
  const char* what = nullptr;
  if (!WriteAll(fd, static_cast<const char*>(data), size)) {
    err = errno;
    what = "cannot write";
  } else if (::fsync(fd) != 0) {
    err = errno;
    what = "cannot flush";
  }
  if (::close(fd) != 0 && !what) {
    err = errno;
    what = "cannot close";
  }
  if (!what && ::rename(tmpl.c_str(), path.c_str()) != 0) {
    err = errno;
    what = "cannot replace";
  }
  if (what) {
    ::unlink(tmpl.c_str());
    return Fail(error, what, path, err);
  }
  // The rename is only durable once the folder's entry is on disk too.
  int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

}  // namespace sys
