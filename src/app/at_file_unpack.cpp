#include "src/app/at_file_unpack.h"

#include <vector>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string WithSlash(const std::string& folder) {
  if (folder.empty()) return "./";
  return folder.back() == '/' ? folder : folder + "/";
}

bool SplitAtName(const std::string& name, std::vector<std::string>* parts) {
  std::string part;
  for (char c : name) {
    if (c == '@') {
      parts->push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  parts->push_back(part);
  return parts->size() > 1;
}

bool PartAllowed(const std::string& part) {
  if (part.empty() || part == "." || part == "..") return false;
  // A backslash was a folder separator where these names come from; here it would only hide one.
  return part.find('\\') == std::string::npos;
}

// Moves from to to unless to exists. The kernel's no-replace rename makes that one step; where the
// file system cannot do it, a hard link does the same (it fails on an existing name).
AtUnpackResult MoveNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return AT_UNPACK_MOVED;
  }
  if (errno == EEXIST) return AT_UNPACK_EXISTS;
  if (errno != EINVAL && errno != ENOSYS) return AT_UNPACK_FAILED;
  if (link(from.c_str(), to.c_str()) != 0) {
    return errno == EEXIST ? AT_UNPACK_EXISTS : AT_UNPACK_FAILED;
  }
  unlink(from.c_str());
  return AT_UNPACK_MOVED;
}

}  // namespace

AtUnpackResult UnpackAtFileName(const std::string& folder, const std::string& name) {
  std::vector<std::string> parts;
  if (!SplitAtName(name, &parts)) return AT_UNPACK_NOT_AT_NAME;
  for (const std::string& part : parts) {
    if (!PartAllowed(part)) return AT_UNPACK_REFUSED_NAME;
  }
  std::string base = WithSlash(folder);
  std::string path = base;
  for (size_t i = 0; i + 1 < parts.size(); i++) {
    path += parts[i];
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return AT_UNPACK_REFUSED_LINK;
    } else if (errno != ENOENT || mkdir(path.c_str(), 0777) != 0) {
      return AT_UNPACK_FAILED;
    }
    path += '/';
  }
  path += parts.back();
  return MoveNoReplace(base + name, path);
}

int UnpackAtFiles(const std::string& folder) {
  std::string base = WithSlash(folder);
  DIR* dir = opendir(base.c_str());
  if (!dir) return 0;
  // Names first, moves after: moving while reading the folder could show a name twice.
  std::vector<std::string> names;
  while (struct dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name.empty() || name[0] == '.' || name.find('@') == std::string::npos) continue;
    struct stat st;
    if (lstat((base + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) continue;  // read-only files stay
    names.push_back(name);
  }
  closedir(dir);
  int moved = 0;
  for (const std::string& name : names) {
    if (UnpackAtFileName(base, name) == AT_UNPACK_MOVED) moved++;
  }
  return moved;
}
