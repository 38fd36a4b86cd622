#include "platform/system/atomic_file.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <dirent.h>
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
  // The dot and ".tmp.XXXXXX" must not take a name the file system accepts past its length limit:
  // the name is cut in the temporary file's name, so a file with a long name can still be written.
  const size_t kAdded = 1 + 11;
  if (name.size() + kAdded > NAME_MAX) name.resize(NAME_MAX - kAdded);
  std::string tmpl =
      (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "." + name + ".tmp.XXXXXX";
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

bool IsAtomicTemporaryName(const std::string& name) {
  // "." + at least one character + ".tmp." + the six characters mkostemp puts in.
  const size_t tail = 5 + 6;
  if (name.size() < 2 + tail || name[0] != '.' || name.compare(name.size() - tail, 5, ".tmp.") != 0)
    return false;
  for (size_t i = name.size() - 6; i < name.size(); i++) {
    char c = name[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

namespace {

int RemoveStaleIn(const std::string& folder, time_t before, int depth) {
  DIR* d = ::opendir(folder.c_str());
  if (!d) return 0;
  int removed = 0;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string path = folder + "/" + name;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (depth < 16) removed += RemoveStaleIn(path, before, depth + 1);
    } else if (S_ISREG(st.st_mode) && st.st_mtime < before && IsAtomicTemporaryName(name) &&
               ::unlink(path.c_str()) == 0) {
      removed++;
    }
  }
  ::closedir(d);
  return removed;
}

}  // namespace

int RemoveStaleTemporaryFiles(const std::string& folder, int minAgeSeconds) {
  if (folder.empty()) return 0;
  std::string f = folder;
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  return RemoveStaleIn(f, ::time(nullptr) - minAgeSeconds, 0);
}

}  // namespace sys
