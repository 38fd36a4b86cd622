/*
 * Asks for a file name in a text input box and turns the answer into a full path, repeating until
 * a name is accepted, the player cancels or the tries run out. FileDialog_Typed settles the folder
 * once, then joins each relative answer to it and checks the result on disk. The filter, text that
 * alternates descriptions and patterns between '|' marks, supplies the prompt's list and the
 * extension for saving. No file is created here.
 */
#include "lib/file_dialog.h"

#include <climits>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "lib/save_area.h"

namespace {

// A ten-times-wrong name is taken as a cancel rather than asked for forever.
constexpr int kMaxTries = 10;

// Empty pieces are kept, so descriptions stay at even indexes and patterns at odd ones. A null
// filter gives one empty piece.
std::vector<std::string> FilterParts(const char* filter) {
  std::vector<std::string> parts;
  std::string f = filter ? filter : "";
  size_t start = 0;
  for (;;) {
    size_t bar = f.find('|', start);
    parts.push_back(f.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return parts;
}

std::string CurrentFolder() {
  char buffer[PATH_MAX];
  return getcwd(buffer, sizeof buffer) ? buffer : ".";
}

bool Exists(const std::string& path, bool regularOnly) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  return !regularOnly || S_ISREG(st.st_mode);
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool HasExtension(const std::string& path) {
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  // The dot must lie past the first character of the last component: "/a/.profile" and "/a.b/save"
  // both count as having no extension.
  return dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
}

}  // namespace

std::string FileDialog_DefaultExtension(const char* filter) {
  std::string f = filter ? filter : "";
  size_t bar = f.find('|');
  if (bar == std::string::npos) return "";
  // Only the first pattern counts: "Text|*.txt;*.log" is cut at the ';' to "*.txt", which gives
  // "txt".
  size_t end = f.find_first_of(";|", bar + 1);
  std::string pattern = f.substr(bar + 1, end == std::string::npos ? std::string::npos : end - bar - 1);
  size_t dot = pattern.find('.');
  if (dot == std::string::npos) return "";
  std::string ext = pattern.substr(dot + 1);
  if (ext.empty() || ext.find_first_of("*?") != std::string::npos) return "";
  return ext;
}

std::string FileDialog_FilterText(const char* filter) {
  std::vector<std::string> parts = FilterParts(filter);
  std::string out;
  // Stepping by pairs drops a last description that has no pattern.
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    if (!out.empty()) out += ", ";
    out += parts[i] + " (" + parts[i + 1] + ")";
  }
  return out;
}

int FileDialog_Typed(const TFileRequest& request, std::string* chosen) {
  std::string folder = request.folder && request.folder[0] ? request.folder : CurrentFolder();
  if (folder[0] != '/') folder = CurrentFolder() + "/" + folder;
  folder = LoadSave_Normalise(folder);
  std::string title = request.title && request.title[0] ? request.title : request.save ? "Save As" : "Open";
  std::string prompt = request.save ? "Type the name to save as" : "Type the name of the file to open";
  std::string filters = FileDialog_FilterText(request.filter);
  if (!filters.empty()) prompt += " (" + filters + ")";
  prompt += ".\nFolder: " + folder;
  std::string extension = request.save ? FileDialog_DefaultExtension(request.filter) : "";
  // Declared outside the loop, so a refused answer is still in the field for the next try.
  TInputField field = {"File name", request.defaultName ? request.defaultName : "", false};
  for (int tries = 0; tries < kMaxTries; tries++) {
    TInputRequest input = {title.c_str(), prompt.c_str(), &field, 1};
    if (Window_InputDialog(input) != 1 || field.value.empty()) return 0;
    std::string path = LoadSave_Normalise(field.value[0] == '/' ? field.value : folder + "/" + field.value);
    if (request.save) {
      // Added before the tests below, so the question about replacing names the file that is
      // really returned.
      if (!extension.empty() && !HasExtension(path)) path += "." + extension;
      // The folder must be there: a name in a missing one could not be written.
      std::string parent = path.substr(0, path.rfind('/'));
      // For "/save.txt" the text before the last '/' is empty, and the folder to test is the root.
      if (!IsFolder(parent.empty() ? "/" : parent)) {
        std::string message = parent + "\nPath does not exist.\nCheck the path and try again.";
        Window_MessageBox(message.c_str(), title.c_str());
        continue;
      }
      if (Exists(path, false)) {
        std::string question = path + " already exists.\nDo you want to replace it?";
        if (Window_QuestionBox(question.c_str(), title.c_str()) != 1) continue;
      }
    } else if (!Exists(path, true)) {
      std::string message = path + "\nFile not found.\nCheck the file name and try again.";
      Window_MessageBox(message.c_str(), title.c_str());
      continue;
    }
    if (chosen) *chosen = path;
    return 1;
  }
  return 0;
}
