/*
 * Opens web addresses, and files that belong to the game, in the desktop's own program. A script's
 * text is sorted by its colon: without a protocol it is looked up as a game file, resolved,
 * checked for folder and kind, and turned into a file address; otherwise it is tidied and must be
 * an http, https or mailto address. Both ways end in Launch, which calls the replaceable launcher
 * and gives 0 for success and 1 for failure.
 */
#include "services/url_open.h"

#include <cerrno>
#include <cstring>

#include <limits.h>
#include <stdlib.h>
#include <strings.h>

#include "platform/os/desktop_open.h"
#include "platform/window/window.h"
#include "core/console.h"
#include "core/value.h"
#include "world/error_report.h"
#include "lib/save_area.h"
#include "services/services_internal.h"

namespace {

// Reports failure the way errno does, with 0 for success, which is what Launch expects of any
// launcher.
int RealLauncher(const std::vector<std::string>& argv) {
  // A run without a display (headless, a test, a server) has nowhere to show the page.
  if (!Window_DisplayAvailable()) return ENOENT;
  return os::SpawnDetached(argv);
}

// Shared by all calls and never null, since Url_SetLauncher puts RealLauncher back when it is
// given null.
UrlLauncher s_launcher = RealLauncher;

void Log(const char* line) {
  if (ReleaseConsole) ReleaseConsole->Output("%s", line);
}

int Fail() {
  Error_Report("Could not launch openUrl", false);
  return 1;
}

// The address is an argument of its own, not part of a command line, so its characters need no
// quoting here.
int Launch(const std::string& address) {
  int error = s_launcher({os::DesktopOpener(), address});
  if (error == 0) return 0;
  Log(error == ENOENT ? "OpenURL: Failed to identify registry key." : "OpenURL: ShellExecute failed.");
  return Fail();
}

// Resolves links and ".." parts; a path that does not exist gives an empty string.
std::string RealPath(const std::string& path) {
  char buffer[PATH_MAX];
  return realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

// The added slash stops a sibling from matching: "/g/game2/a.txt" is not inside "/g/game". An
// empty folder, as RealPath gives on failure, is refused first, because it would turn into "/" and
// match every absolute path.
bool Inside(const std::string& path, const std::string& folder) {
  if (folder.empty()) return false;
  std::string f = folder.back() == '/' ? folder : folder + "/";
  return path.compare(0, f.size(), f) == 0;
}

// Kinds of file the desktop shows rather than runs.
bool ShowableKind(const std::string& path) {
  static const char* const kKinds[] = {"html", "htm",  "txt", "pdf", "png", "jpg", "jpeg", "gif",
                                       "bmp",  "webp", "ogg", "oga", "mp3", "wav", "mp4",  "webm"};
  size_t slash = path.rfind('/'), dot = path.rfind('.');
  // A dot in a folder's name is not a file ending: "/a.b/readme" has its last dot before its last
  // slash and is refused.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  std::string kind = path.substr(dot + 1);
  for (const char* k : kKinds)
    if (strcasecmp(kind.c_str(), k) == 0) return true;
  return false;
}

// A file of the save area or of the game's folder, by its resolved path.
int OpenFile(const std::string& path) {
  // The checks and the launch all use this resolved path, so a link inside the save area that
  // leads elsewhere is judged by its target.
  std::string real = RealPath(path);
  bool inside = !real.empty() && (Inside(real, RealPath(LoadSave_SaveFolder())) ||
                                  Inside(real, RealPath(LoadSave_DataFolder())));
  if (!inside || !ShowableKind(real)) {
    Log("OpenURL: the file is not one the game may open.");
    return Fail();
  }
  return Launch(Url_FileAddress(real));
}

}  // namespace

void Url_SetLauncher(UrlLauncher launcher) { s_launcher = launcher ? launcher : RealLauncher; }

std::string Url_FileAddress(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : path) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~' || c == '/') {
      out.push_back(char(c));
    } else {
      out.push_back('%');
      // The two hex digits are the high and low half of the byte: a space, 0x20, becomes "%20".
      // The loop variable is unsigned so that bytes above 127 cannot give a negative index.
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

bool Url_IsAllowedAddress(const char* url) {
  if (!url) return false;
  size_t n = std::strlen(url);
  if (n == 0 || n > kUrlMaxLength) return false;
  for (size_t i = 0; i < n; i++) {
    unsigned char c = static_cast<unsigned char>(url[i]);
    // Refuses control characters, the space and DEL; bytes from 0x80 up pass.
    if (c <= 0x20 || c == 0x7F) return false;
  }
  if (strncasecmp(url, "http://", 7) == 0 || strncasecmp(url, "https://", 8) == 0) return true;
  // A bare "mailto:" is exactly 7 characters long and is refused.
  return strncasecmp(url, "mailto:", 7) == 0 && n > 7;
}

std::string Url_Normalise(const char* url) {
  std::string out = url ? url : "";
  for (char& c : out)
    if (c == '\\') c = '/';
  size_t at = out.find("//");
  while (at != std::string::npos) {
    if (at > 0 && out[at - 1] == ':') {
      at = out.find("//", at + 1);  // the two slashes after a protocol stay
    } else {
      out.erase(at, 1);
      // Searches again from the same place, so a run of three or more slashes shrinks to one.
      at = out.find("//", at);
    }
  }
  return out;
}

// The address is tidied before it is tested, so the text that passed the test is exactly the text
// launched.
int Platform_OpenURL(const char* url) {
  std::string address = Url_Normalise(url);
  if (!Url_IsAllowedAddress(address.c_str())) {
    Log("OpenURL: only http, https and mailto addresses without blanks are opened.");
    return Fail();
  }
  return Launch(address);
}

namespace svc {

SVC_BUILTIN(url_open) {
  ValueMakeReal(result, 0);
  if (argc != 1) {
    Error_Report("Illegal argument count", false);
    return;
  }
  if (ValueKind(&args[0]) != VALUE_STRING) {
    Error_Report("Illegal argument type", false);
    return;
  }
  const char* text = ValueGetString(&args[0]);
  if (!text) text = "";
  const char* colon = std::strchr(text, ':');
  // A colon at index 1 is read as a drive letter, as in "C:/a.txt", so a protocol needs at least
  // two letters to be seen as one.
  if (!colon || colon - text == 1) {
    // No protocol, or a drive letter: the name of a file of the game.
    std::string path;
    if (LoadSave_SaveFileExists(text))
      path = LoadSave_SavePath(text);
    else if (LoadSave_BundleFileExists(text))
      path = LoadSave_BundlePath(text);
    else {
      Error_Report(
          "Protocol missing from URL. Should start with http, https, mailto etc or reference a saved or "
          "included file.",
          false);
      return;
    }
    if (!path.empty()) {
      ValueMakeReal(result, OpenFile(path));
      return;
    }
  }
  if (strncasecmp(text, "file:/", 6) == 0) {
    Error_Report("file URI protocol not support.", false);
    return;
  }
  ValueMakeReal(result, Platform_OpenURL(text));
}

// Only the address is read: any count of one or more passes the count test.
SVC_BUILTIN(url_open_ext) { url_open(result, self, other, argc < 1 ? argc : 1, args); }
SVC_BUILTIN(url_open_full) { url_open(result, self, other, argc < 1 ? argc : 1, args); }

SVC_BUILTIN(url_get_domain) { ValueSetString(result, "localhost"); }

}  // namespace svc
