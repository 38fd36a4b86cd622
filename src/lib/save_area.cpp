#include "lib/save_area.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/system/atomic_file.h"
#include "platform/system/system.h"
#include "core/console.h"
#include "world/builtin_variables.h"
#include "world/program_state.h"
#include "lib/file_support.h"

namespace {

struct PathEntry {
  std::string path;
  bool prefix;
};
std::vector<PathEntry> s_openList, s_saveList;  // newest last; order does not change a match

bool s_testFolders = false;
std::string s_testSave, s_testData;

// Lexical normal form of an absolute path: no ".", "..", empty parts or trailing '/', except "/".
std::string Normalise(const std::string& path) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string part = path.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out;
  for (const std::string& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

std::string CurrentFolder() {
  char buf[PATH_MAX];
  if (!getcwd(buf, sizeof buf)) return std::string();
  return buf;
}

// A folder as a normal form without the trailing separator ("/" for the root).
std::string FolderForm(const std::string& folder) {
  if (folder.empty()) return std::string();
  std::string f = folder;
  for (char& c : f)
    if (c == '\\') c = '/';
  if (f[0] != '/') return std::string();
  return Normalise(f);
}

// True when path is folder itself or below it; *rest gets what follows (no leading '/').
bool Inside(const std::string& path, const std::string& folder, std::string* rest) {
  if (folder.empty()) return false;
  if (folder == "/") {
    if (rest) *rest = path.substr(1);
    return true;
  }
  if (path.compare(0, folder.size(), folder) != 0) return false;
  if (path.size() == folder.size()) {
    if (rest) rest->clear();
    return true;
  }
  if (path[folder.size()] != '/') return false;
  if (rest) *rest = path.substr(folder.size() + 1);
  return true;
}

// The save folder in both its written form and, when it exists, its physical form: the current
// folder comes back from getcwd without symlinks, so a save area reached through a link must match
// either way.
void SaveFolders(std::string* lexical, std::string* physical) {
  *lexical = FolderForm(LoadSave_SaveFolder());
  physical->clear();
  if (lexical->empty()) return;
  char buf[PATH_MAX];
  if (realpath(lexical->c_str(), buf) && *lexical != buf) *physical = buf;
}

bool InSave(const std::string& full, std::string* rest) {
  std::string lexical, physical;
  SaveFolders(&lexical, &physical);
  return Inside(full, lexical, rest) || Inside(full, physical, rest);
}

bool EqualNoCaseAZ(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

bool Matches(const std::vector<PathEntry>& list, const std::string& full) {
  for (const PathEntry& e : list) {
    if (e.prefix ? Inside(full, e.path, nullptr) : EqualNoCaseAZ(full, e.path)) return true;
  }
  return false;
}

std::string Join(const std::string& folderWithSlash, const std::string& rest) {
  return folderWithSlash + rest;
}

bool CopyOut(const std::string& path, char* out, size_t capacity) {
  if (!out || capacity == 0) return false;
  if (path.empty() || path.size() >= capacity) {
    out[0] = 0;
    return false;
  }
  memcpy(out, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

std::string LoadSave_SaveFolder() {
  std::string f = s_testFolders ? s_testSave : std::string(SaveFolderPrefix());
  if (!f.empty() && f.back() != '/') f += '/';
  // A save area opened for the first time: temporary files of replacements that a kill cut short
  // would otherwise stay there for good.
  static std::mutex lock;
  static std::string cleaned;
  std::lock_guard<std::mutex> hold(lock);
  if (!f.empty() && f != cleaned) {
    cleaned = f;
    sys::RemoveStaleTemporaryFiles(f);
  }
  return f;
}

std::string LoadSave_DataFolder() {
  std::string f = s_testFolders ? s_testData : sys::ExecutableFolder();
  if (!f.empty() && f.back() != '/') f += '/';
  return f;
}

void LoadSave_SetFoldersForTest(const char* saveFolder, const char* dataFolder) {
  s_testFolders = saveFolder || dataFolder;
  s_testSave = saveFolder ? saveFolder : "";
  s_testData = dataFolder ? dataFolder : "";
}

std::string LoadSave_Normalise(const std::string& path) { return Normalise(path); }

std::string LoadSave_FullPath(const char* name) {
  if (!name || !name[0]) return std::string();
  // No file system takes a longer name: refused at once, before any copy or walk of a text that
  // may be hundreds of megabytes long.
  size_t length = strnlen(name, PATH_MAX);
  if (length >= PATH_MAX) {
    ReleaseConsole->Output("Error! file name refused: it is longer than the system's path limit (%d bytes)\n",
                           PATH_MAX - 1);
    return std::string();
  }
  std::string n(name, length);
  for (char& c : n)
    if (c == '\\') c = '/';
  if (n[0] != '/') {
    std::string cwd = CurrentFolder();
    if (cwd.empty()) return std::string();
    n = cwd + "/" + n;
  }
  return Normalise(n);
}

bool LoadSave_InSaveArea(const std::string& path) {
  if (path.empty() || path[0] != '/') return false;
  return InSave(Normalise(path), nullptr);
}

std::string LoadSave_SavePath(const char* name) {
  std::string full = LoadSave_FullPath(name);
  if (full.empty()) return std::string();
  std::string save = LoadSave_SaveFolder();
  if (save.empty()) {
    ReleaseConsole->Output("Error! not allowing save with filename '%s'\n", full.c_str());
    return std::string();
  }
  bool listed = Matches(s_saveList, full);
  std::string rest, result;
  // Inside the save area first, so a resolved path resolves to itself.
  if (InSave(full, &rest)) {
    result = Join(save, rest);
  } else if (Inside(full, FolderForm(CurrentFolder()), &rest) ||
             Inside(full, FolderForm(WorkingDirectory_Get()), &rest)) {
    result = Join(save, rest);
  } else if (listed) {
    return full;
  } else {
    ReleaseConsole->Output("Error! not allowing save with filename '%s'\n", full.c_str());
    return std::string();
  }
  if (!result.empty() && result.size() > 1 && result.back() == '/' && rest.empty()) result.pop_back();
  if (listed) ReleaseConsole->Output("Warning! Save location - redirected to: '%s'\n", result.c_str());
  return result;
}

std::string LoadSave_BundlePath(const char* name) {
  std::string full = LoadSave_FullPath(name);
  if (full.empty()) return std::string();
  std::string data = LoadSave_DataFolder();
  std::string dataForm = FolderForm(data);
  std::string rest;
  if (Inside(full, dataForm, nullptr)) return full;
  if (!data.empty() && (Inside(full, FolderForm(CurrentFolder()), &rest) ||
                        Inside(full, FolderForm(WorkingDirectory_Get()), &rest))) {
    std::string result = Join(data, rest);
    if (rest.empty() && result.size() > 1) result.pop_back();
    return result;
  }
  if (Matches(s_openList, full)) return full;
  return std::string();
}

bool LoadSave_SavePath(char* out, size_t capacity, const char* name) {
  return CopyOut(LoadSave_SavePath(name), out, capacity);
}

bool LoadSave_BundlePath(char* out, size_t capacity, const char* name) {
  return CopyOut(LoadSave_BundlePath(name), out, capacity);
}

std::string LoadSave_ReadPath(const char* name) {
  std::string save = LoadSave_SavePath(name);
  if (LoadSave_FileExists(save)) return save;
  std::string bundle = LoadSave_BundlePath(name);
  if (LoadSave_FileExists(bundle)) return bundle;
  return std::string();
}

LoadSaveRead LoadSave_ReadFileLimited(const std::string& path, std::string* bytes, size_t limit,
                                      std::string* why) {
  return sys::ReadRegularFile(path, bytes, limit, why);
}

bool LoadSave_ReadFile(const std::string& path, std::string* bytes) {
  return LoadSave_ReadFileLimited(path, bytes, SIZE_MAX, nullptr) == LoadSaveRead::kRead;
}

bool LoadSave_FileExists(const std::string& path) { return sys::IsReadableRegularFile(path); }

FILE* LoadSave_fopen(const std::string& path, const char* mode) {
  if (path.empty() || !mode) return nullptr;
  return fopen(path.c_str(), mode);
}

bool LoadSave_WriteResolved(const std::string& path, const void* bytes, size_t count, std::string* error) {
  if (path.empty()) {
    if (error) *error = "the name is refused";
    return false;
  }
  std::string why;
  // The folder's own failure is the cause (a read-only file system, say), not the missing folder
  // the write would then find.
  if (LoadSave_InSaveArea(path) && !File_MakeParentDirectory(path.c_str())) {
    int err = errno;
    why = "cannot make the folder of \"" + path + "\": " + std::strerror(err);
  } else if (sys::AtomicReplaceFile(path, bytes, count, &why)) {
    return true;
  }
  // Callers that want the reason say it in their own words; the others tell the game through their
  // result, or not at all, as their built-ins do.
  if (error) *error = why;
  return false;
}

bool LoadSave_ReadSaveFile(const char* name, std::string* bytes) {
  return LoadSave_ReadFile(LoadSave_SavePath(name), bytes);
}
bool LoadSave_ReadBundleFile(const char* name, std::string* bytes) {
  return LoadSave_ReadFile(LoadSave_BundlePath(name), bytes);
}
bool LoadSave_SaveFileExists(const char* name) { return LoadSave_FileExists(LoadSave_SavePath(name)); }
bool LoadSave_BundleFileExists(const char* name) { return LoadSave_FileExists(LoadSave_BundlePath(name)); }

bool LoadSave_WriteFile(const char* name, const void* bytes, size_t count, std::string* error) {
  return LoadSave_WriteResolved(LoadSave_SavePath(name), bytes, count, error);
}

bool LoadSave_DeleteFile(const char* name) {
  std::string path = LoadSave_SavePath(name);
  return !path.empty() && unlink(path.c_str()) == 0;
}

static void AddEntry(std::vector<PathEntry>* list, const char* path, bool prefix) {
  if (!path || !path[0]) return;
  std::string p = path;
  for (char& c : p)
    if (c == '\\') c = '/';
  if (p[0] == '/') p = Normalise(p);
  list->push_back({p, prefix});
}

void ChosenFileNames_AddOpen(const char* path) { AddEntry(&s_openList, path, false); }
void ChosenFileNames_AddSave(const char* path, bool prefix) { AddEntry(&s_saveList, path, prefix); }
bool ChosenFileNames_AddOpenFolder(const char* path) {
  std::vector<PathEntry> added;
  AddEntry(&added, path, true);
  if (added.empty()) return false;
  // A folder listed already covers this one when it is the same folder or holds it.
  for (const PathEntry& e : s_openList)
    if (e.prefix && Inside(added[0].path, e.path, nullptr)) return false;
  s_openList.push_back(added[0]);
  return true;
}
void ChosenFileNames_Clear() {
  s_openList.clear();
  s_saveList.clear();
}
