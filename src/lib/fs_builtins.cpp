#include "lib/fs_builtins.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/arg_readers.h"
#include "core/console.h"
#include "core/environment.h"
#include "core/function_table.h"
#include "core/memory_manager.h"
#include "core/runtime_error.h"
#include "core/value.h"
#include "world/command_line.h"
#include "world/program_state.h"
#include "lib/file_support.h"
#include "lib/save_area.h"

extern char** environ;

namespace {

struct FindState {
  std::vector<std::string> names;
  size_t index = 0;
  bool active = false;
} s_find;

std::string s_opener = "xdg-open";

void MakeText(RValue* result, const std::string& text) { ValueMakeString(result, text.c_str()); }

// Masks as the game's platform reads them: a final ".*" may also match nothing, so "*.*" takes every
// name and "save*.*" takes "save1" as well as "save1.dat".
bool MaskMatches(const std::string& pattern, const std::string& name) {
  if (fnmatch(pattern.c_str(), name.c_str(), 0) == 0) return true;
  size_t n = pattern.size();
  return n > 2 && pattern.compare(n - 2, 2, ".*") == 0 &&
         fnmatch(pattern.substr(0, n - 2).c_str(), name.c_str(), 0) == 0;
}

void SearchFolder(const std::string& mask, int32_t wanted) {
  if (mask.empty()) return;
  std::string folder = File_GetDirectory(mask.c_str());
  std::string pattern = File_GetName(mask.c_str());
  if (folder.empty()) folder.assign(1, '/');
  DIR* d = opendir(folder.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    // A leading dot is no special case: dot files are this platform's hidden files, which the
    // attribute rules below take or leave.
    if (!MaskMatches(pattern, n)) continue;
    int32_t a = File_GetAttributes((folder + "/" + n).c_str());
    bool take;
    if (a & FILE_ATTR_DIRECTORY)
      take = (wanted & FILE_ATTR_DIRECTORY) != 0;
    else if ((wanted & ~FILE_ATTR_DIRECTORY) == 0)
      take = true;
    else
      take = (a & wanted & 0x37) != 0;
    if (!take) continue;
    bool seen = false;
    for (const std::string& s : s_find.names) seen = seen || s == n;
    if (!seen) s_find.names.push_back(n);
  }
  closedir(d);
}

// The path where a name exists: its save path, else its bundle path; empty when in neither.
std::string ExistingPath(const char* name) {
  std::string save = LoadSave_SavePath(name);
  if (File_Exists(save.c_str())) return save;
  std::string bundle = LoadSave_BundlePath(name);
  if (File_Exists(bundle.c_str())) return bundle;
  return std::string();
}

}  // namespace

void F_file_exists(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  CArgString name = ArgString(args, 0);
  bool found = File_Exists(LoadSave_BundlePath(name.c_str()).c_str()) ||
               File_Exists(LoadSave_SavePath(name.c_str()).c_str());
  ValueMakeReal(result, found ? 1 : 0);
}

void F_file_delete(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  CArgString name = ArgString(args, 0);
  std::string path = LoadSave_SavePath(name.c_str());
  if (!File_Exists(path.c_str())) return;
  ValueMakeReal(result, unlink(path.c_str()) == 0 ? 1 : 0);
}

// The game's rename fails when the new name is taken; a plain rename here would replace, and so lose,
// the file there. The kernel's no-replace rename does it in one step; where the file system cannot,
// a hard link does the same (it fails on an existing name).
static bool RenameNoReplace(const char* from, const char* to) {
  if (strcmp(from, to) == 0) return true;  // to its own name: nothing to do, as before
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (link(from, to) != 0) return false;
  unlink(from);
  return true;
}

void F_file_rename(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  CArgString from = ArgString(args, 0), to = ArgString(args, 1);
  std::string src = LoadSave_SavePath(from.c_str());
  if (!File_Exists(src.c_str())) return;
  std::string dst = LoadSave_SavePath(to.c_str());
  ValueMakeReal(result, !dst.empty() && RenameNoReplace(src.c_str(), dst.c_str()) ? 1 : 0);
}

void F_file_copy(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  CArgString from = ArgString(args, 0), to = ArgString(args, 1);
  ValueMakeReal(result, -1);
  std::string bytes;
  if (!LoadSave_ReadFile(ExistingPath(from.c_str()), &bytes)) {
    ReleaseConsole->Output("Unable to open source file %s\n", from.IsNull() ? "" : from.c_str());
    return;
  }
  // The line below is the whole report: the writer's own reason would say it a second time.
  std::string why;
  if (!LoadSave_WriteResolved(LoadSave_SavePath(to.c_str()), bytes.data(), bytes.size(), &why)) {
    ReleaseConsole->Output("Unable to open destination file %s\n", to.IsNull() ? "" : to.c_str());
    return;
  }
  ValueMakeReal(result, 0);
}

void F_directory_exists(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  CArgString name = ArgString(args, 0);
  bool found = File_DirectoryExists(LoadSave_SavePath(name.c_str()).c_str()) ||
               File_DirectoryExists(LoadSave_BundlePath(name.c_str()).c_str());
  ValueMakeReal(result, found ? 1 : 0);
}

void F_directory_create(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  CArgString name = ArgString(args, 0);
  std::string path = LoadSave_SavePath(name.c_str());
  ValueMakeReal(result, !path.empty() && File_CreateDirectories(path.c_str()) ? 1 : 0);
}

// Never the save area itself (directory_destroy(".") would wipe every save), and only inside it.
void F_directory_destroy(RValue*, CInstance*, CInstance*, int32_t, RValue* args) {
  CArgString name = ArgString(args, 0);
  if (name.IsNull()) return;
  std::string path = LoadSave_SavePath(name.c_str());
  if (path.empty()) return;  // refused by the save path, which has said so
  std::string root = LoadSave_SaveFolder();
  if (!root.empty()) root.pop_back();
  if (path == root || !LoadSave_InSaveArea(path)) {
    ReleaseConsole->Output("directory_destroy: refused to delete '%s'\n", name.c_str());
    return;
  }
  File_DeleteDirectory(path.c_str());
}

void F_file_find_first(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  CArgString mask = ArgString(args, 0);
  // The attributes are a real, truncated; one past the int range (or NaN) asks for no attribute bit.
  double attributes = ArgReal(args, 1);
  int32_t wanted = TruncToInt32(attributes);
  s_find = FindState();
  MakeText(result, "");
  if (mask.IsNull()) return;
  SearchFolder(LoadSave_SavePath(mask.c_str()), wanted);
  SearchFolder(LoadSave_BundlePath(mask.c_str()), wanted);
  if (s_find.names.empty()) return;
  s_find.active = true;
  MakeText(result, s_find.names[0]);
}

void F_file_find_next(RValue* result, CInstance*, CInstance*, int32_t, RValue*) {
  if (s_find.active && s_find.index + 1 < s_find.names.size()) {
    MakeText(result, s_find.names[++s_find.index]);
    return;
  }
  if (s_find.active) s_find.index = s_find.names.size();
  MakeText(result, "");
}

void F_file_find_close(RValue*, CInstance*, CInstance*, int32_t, RValue*) {
  if (s_find.active) s_find = FindState();
}

void F_file_attributes(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  CArgString name = ArgString(args, 0);
  std::string save = LoadSave_SavePath(name.c_str());
  int32_t a = File_GetAttributes(save.c_str());
  if (!a) a = File_GetAttributes(LoadSave_BundlePath(name.c_str()).c_str());
  ValueMakeReal(result, a & 0x37);
}

void F_filename_name(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  CArgString name = ArgString(args, 0);
  MakeText(result, File_GetName(name.c_str()));
}

// The folder part of a name; for a bare name, the folder where the file is found.
static std::string FolderOf(const char* name) {
  std::string dir = File_GetDirectory(name);
  if (!dir.empty() || !name) return dir;
  return File_GetDirectory(ExistingPath(name).c_str());
}

void F_filename_path(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  CArgString name = ArgString(args, 0);
  if (name.IsNull()) {
    RuntimeError("null string passed to filename_path");
    return;
  }
  std::string dir = FolderOf(name.c_str());
  MakeText(result, dir.empty() ? dir : dir + "/");
}

void F_filename_dir(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  CArgString name = ArgString(args, 0);
  if (name.IsNull()) {
    RuntimeError("null string passed to filename_dir");
    return;
  }
  std::string dir = FolderOf(name.c_str());
  if (!dir.empty() && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
  MakeText(result, dir);
}

// Linux paths have no drive; a Windows-style "X:" at the start is still reported.
void F_filename_drive(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  CArgString name = ArgString(args, 0);
  const char* n = name.c_str();
  if (n && ((n[0] >= 'A' && n[0] <= 'Z') || (n[0] >= 'a' && n[0] <= 'z')) && n[1] == ':')
    MakeText(result, std::string(n, 2));
  else
    MakeText(result, "");
}

void F_filename_ext(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  CArgString name = ArgString(args, 0);
  MakeText(result, File_GetExtension(name.c_str()));
}

void F_filename_change_ext(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  CArgString name = ArgString(args, 0), ext = ArgString(args, 1);
  if (name.IsNull()) {
    MakeText(result, "");
    return;
  }
  std::string n = name.c_str(), e = ext.IsNull() ? "" : ext.c_str();
  size_t dot = n.rfind('.');
  if (dot != std::string::npos)
    MakeText(result, n.substr(0, dot) + e);
  else if (!e.empty() && e[0] != '.')
    MakeText(result, n + "." + e);
  else
    MakeText(result, n + e);
}

std::vector<std::string> Execute_SplitArguments(const char* text) {
  std::vector<std::string> words;
  if (!text) return words;
  std::string word;
  bool inWord = false, quoted = false;
  for (const char* p = text; *p; ++p) {
    char c = *p;
    if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if (!quoted && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

// Starts the program without a shell; false when it cannot be started.
static bool Start(const std::vector<std::string>& words, pid_t* pid) {
  if (words.empty() || words[0].empty()) return false;
  std::vector<char*> argv;
  for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  return posix_spawnp(pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0;
}

// Not waited for: reaped in the background so no zombie is left.
static void ReapInBackground(pid_t pid) {
  std::thread([pid] {
    int st;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {}
  }).detach();
}

// True when the process ended (or can no longer be waited for); its status in *status.
static bool Ended(pid_t pid, int* status) {
  pid_t r;
  while ((r = waitpid(pid, status, WNOHANG)) < 0 && errno == EINTR) {}
  return r != 0;
}

bool File_RunProgram(const char* program, const char* arguments, bool wait) {
  if (!program || !program[0]) return false;
  std::vector<std::string> words{program};
  for (std::string& w : Execute_SplitArguments(arguments)) words.push_back(w);
  pid_t pid;
  if (!Start(words, &pid)) return false;
  if (!wait) {
    ReapInBackground(pid);
    return true;
  }
  // The window stays alive while the program runs: its messages are pumped between looks, so it
  // repaints, and a close asked for meanwhile is taken. The exit code is the program's own affair.
  int status = 0;
  bool ended;
  do {
    ended = Ended(pid, &status);
    ProcessMessages();
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (!ended);
  return true;
}

static bool StartsWithNoCase(const char* text, const char* prefix) {
  return strncasecmp(text, prefix, strlen(prefix)) == 0;
}

bool File_ShellOpen(const char* file, const char* parameters) {
  if (!file) return false;
  if (!StartsWithNoCase(file, "http://") && !StartsWithNoCase(file, "https://") &&
      !StartsWithNoCase(file, "mailto:"))
    return false;
  (void)parameters;  // an address carries everything; nothing else is passed to the opener
  // The opener's own exit code tells whether the address could be opened.
  pid_t pid;
  if (!Start({s_opener, file}, &pid)) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void File_SetOpenerForTest(const char* program) { s_opener = program ? program : "xdg-open"; }

void F_execute_program(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  CArgString program = ArgString(args, 0), arguments = ArgString(args, 1);
  bool wait = ArgBool(args, 2);
  if (File_RunProgram(program.c_str(), arguments.c_str(), wait)) {
    ValueMakeReal(result, 0);
  } else {
    ReleaseConsole->Output("Cannot execute %s\n", program.IsNull() ? "" : program.c_str());
    ValueMakeReal(result, -1);
  }
}

void F_execute_shell(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  CArgString file = ArgString(args, 0), parameters = ArgString(args, 1);
  ValueMakeReal(result, 0);
  if (file.IsNull()) return;
  if (!File_ShellOpen(file.c_str(), parameters.c_str())) {
    ReleaseConsole->Output("Cannot execute %s\n", file.c_str());
    ValueMakeReal(result, -1);
  }
}

void F_parameter_count(RValue* result, CInstance*, CInstance*, int32_t, RValue*) {
  ValueMakeReal(result, g_ParameterList.Count());
}

void F_parameter_string(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  MakeText(result, g_ParameterList.Get(ArgInt32(args, 0)));
}

void F_environment_get_variable(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  CArgString name = ArgString(args, 0);
  char* value = name.IsNull() ? nullptr : GetEnvironmentVariableUtf8(name.c_str());
  MakeText(result, value ? value : "");
  if (value) MemFree(value);
}

void RegisterFileSystemFunctions() {
  struct Entry {
    const char* name;
    BuiltinFunction fn;
    int32_t argc;
  };
  static const Entry kEntries[] = {
      {"file_exists", F_file_exists, 1},
      {"file_delete", F_file_delete, 1},
      {"file_rename", F_file_rename, 2},
      {"file_copy", F_file_copy, 2},
      {"directory_exists", F_directory_exists, 1},
      {"directory_create", F_directory_create, 1},
      {"directory_destroy", F_directory_destroy, 1},
      {"file_find_first", F_file_find_first, 2},
      {"file_find_next", F_file_find_next, 0},
      {"file_find_close", F_file_find_close, 0},
      {"file_attributes", F_file_attributes, 2},
      {"filename_name", F_filename_name, 1},
      {"filename_path", F_filename_path, 1},
      {"filename_dir", F_filename_dir, 1},
      {"filename_drive", F_filename_drive, 1},
      {"filename_ext", F_filename_ext, 1},
      {"filename_change_ext", F_filename_change_ext, 2},
      {"execute_program", F_execute_program, 3},
      {"execute_shell", F_execute_shell, 2},
      {"parameter_count", F_parameter_count, 0},
      {"parameter_string", F_parameter_string, 1},
      {"environment_get_variable", F_environment_get_variable, 1},
  };
  s_find = FindState();
  for (const Entry& e : kEntries) Function_Add(e.name, e.fn, e.argc, false);
}
