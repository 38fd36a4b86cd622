/*
 * Wraps the POSIX calls for file tests, attribute bits and making or removing folders, and splits
 * paths as plain text without looking at the disk. Folder creation climbs by that splitting to a
 * folder that exists, then makes the missing ones on the way back down. The temporary folder is
 * kept in one static string, and the number conversions share one C locale object.
 */
#include "lib/file_support.h"

#include <cerrno>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/system/system.h"

bool File_Exists(const char* path) {
  struct stat st;
  return path && path[0] && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool File_DirectoryExists(const char* path) {
  struct stat st;
  return path && path[0] && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

int32_t File_GetAttributes(const char* path) {
  struct stat st;
  if (!path || !path[0] || stat(path, &st) != 0) return 0;
  int32_t a = 0;
  // One of these three bits is set for whatever stat finds, so a result of 0 can't be mistaken for
  // an existing path.
  if (S_ISDIR(st.st_mode))
    a |= FILE_ATTR_DIRECTORY;
  else if (S_ISREG(st.st_mode))
    a |= FILE_ATTR_ARCHIVE;
  else
    a |= FILE_ATTR_SYSTEM;
  if (access(path, W_OK) != 0) a |= FILE_ATTR_READONLY;
  std::string name = File_GetName(path);
  if (!name.empty() && name[0] == '.' && name != "." && name != "..") a |= FILE_ATTR_HIDDEN;
  return a;
}

bool File_CreateDirectory(const char* path) { return path && mkdir(path, 0777) == 0; }

bool File_CreateDirectories(const char* path) {
  if (!path || !path[0]) return false;
  // Trailing separators go first, or File_GetDirectory would name "/a/b" as the parent of "/a/b/".
  std::string p = path;
  while (p.size() > 1 && (p.back() == '/' || p.back() == '\\')) p.pop_back();
  if (p == "/" || File_DirectoryExists(p.c_str())) return true;
  std::string parent = File_GetDirectory(p.c_str());
  // A relative path's first folder has no parent to create it in.
  if (parent.empty()) {
    // File_GetDirectory gives "" for "/save" as well as for "save"; the first character tells them
    // apart.
    if (p[0] == '/')
      parent.assign(1, '/');
    else
      return false;
  }
  if (parent != p && !File_CreateDirectories(parent.c_str())) return false;
  if (mkdir(p.c_str(), 0777) == 0) return true;
  // Another process may have made the folder since the test above, which counts as success.
  if (errno != EEXIST) return false;
  if (File_DirectoryExists(p.c_str())) return true;
  errno = ENOTDIR;  // a file of that name stands where the folder should be
  return false;
}

bool File_MakeParentDirectory(const char* filePath) {
  if (!filePath) return false;
  std::string dir = File_GetDirectory(filePath);
  return dir.empty() || File_CreateDirectories(dir.c_str());
}

bool File_DeleteDirectory(const char* path) {
  if (!path || !path[0]) return false;
  struct stat st;
  // With lstat, a symlink to a folder is refused here even when it is the path asked for.
  if (lstat(path, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  DIR* d = opendir(path);
  if (!d) return false;
  bool ok = true;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    std::string child = std::string(path) + "/" + n;
    struct stat cs;
    if (lstat(child.c_str(), &cs) != 0) {
      ok = false;
      break;
    }
    if (S_ISDIR(cs.st_mode)) {
      if (!File_DeleteDirectory(child.c_str())) {
        ok = false;
        break;
      }
    } else if (unlink(child.c_str()) != 0) {
      ok = false;
      break;
    }
  }
  // Failures leave the loop by break so that the handle is closed here; what was already deleted
  // stays deleted.
  closedir(d);
  return ok && rmdir(path) == 0;
}

static size_t LastSeparator(const std::string& p) { return p.find_last_of("/\\"); }

std::string File_GetDirectory(const char* path) {
  if (!path) return std::string();
  std::string p = path;
  size_t s = LastSeparator(p);
  if (s == std::string::npos || s == 0) return std::string();
  return p.substr(0, s);
}

std::string File_GetName(const char* path) {
  if (!path) return std::string();
  std::string p = path;
  size_t s = LastSeparator(p);
  return s == std::string::npos ? p : p.substr(s + 1);
}

std::string File_GetExtension(const char* name) {
  if (!name) return std::string();
  std::string p = name;
  size_t d = p.rfind('.');
  return d == std::string::npos ? std::string() : p.substr(d);
}

static std::string s_tempFolder;

// The pointer is into s_tempFolder, so a later call here can invalidate it.
const char* File_InitTempDirectory() {
  s_tempFolder = sys::TempFolder();
  return s_tempFolder.c_str();
}

const char* File_GetTempDirectory() {
  if (s_tempFolder.empty()) File_InitTempDirectory();
  return s_tempFolder.c_str();
}

#include <clocale>
#include <cstdio>
#include <cstdlib>

#include <locale.h>

static locale_t CLocale() {
  static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return c;
}

std::string File_FormatNumber(const char* format, double value) {
  // snprintf takes no locale argument, so the calling thread's locale is switched and put back;
  // other threads are not affected.
  locale_t old = uselocale(CLocale());
  // "%f" of the largest double takes 309 digits, a point and 6 decimals, which fits; longer output
  // is cut.
  char buf[512];
  snprintf(buf, sizeof buf, format, value);
  uselocale(old);
  return buf;
}

double File_StrToD(const char* text, char** end) { return strtod_l(text, end, CLocale()); }
