/*
 * Turns manifest text into a list of function names whose order is the table order, so names are
 * appended as they come and nothing is sorted. The file reader loads the whole text and hands it
 * to the parser, which works line by line and stops at the first bad one. After a failure the list
 * may still hold the names read before it.
 */
#include "tools/gamedata_builder/manifest.h"

#include <cstdio>
#include <set>

static bool IsNameChar(char c, bool first) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (!first && c >= '0' && c <= '9');
}

bool Manifest_Parse(const std::string& text, std::vector<std::string>* names, std::string* error) {
  names->clear();
  std::set<std::string> seen;
  size_t lineNumber = 0;
  // A text that ends in a newline gives one last empty line at pos == size, which is skipped as
  // blank.
  for (size_t pos = 0; pos <= text.size();) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string::npos) eol = text.size();
    std::string line = text.substr(pos, eol - pos);
    pos = eol + 1;
    lineNumber++;
    size_t b = line.find_first_not_of(" \t\r"), e = line.find_last_not_of(" \t\r");
    if (b == std::string::npos) continue;
    line = line.substr(b, e - b + 1);
    if (line.rfind("//", 0) == 0 || line[0] == '#') continue;
    const std::string open = "KQL_FN(";
    // The size test refuses an empty name: KQL_FN() has 8 characters and 8 > 7 + 1 fails, while
    // KQL_FN(a) has 9 and passes.
    bool ok = line.rfind(open, 0) == 0 && line.back() == ')' && line.size() > open.size() + 1;
    std::string name = ok ? line.substr(open.size(), line.size() - open.size() - 1) : "";
    for (size_t i = 0; ok && i < name.size(); i++) ok = IsNameChar(name[i], i == 0);
    if (!ok) {
      *error =
          "manifest line " + std::to_string(lineNumber) + ": expected KQL_FN(name), found \"" + line + "\"";
      return false;
    }
    if (!seen.insert(name).second) {
      *error = "manifest line " + std::to_string(lineNumber) + ": " + name + " is listed twice";
      return false;
    }
    names->push_back(name);
    if (pos > text.size()) break;
  }
  return true;
}

bool Manifest_ReadFile(const std::string& path, std::vector<std::string>* names, std::string* error) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    *error = "cannot read the manifest " + path;
    return false;
  }
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  std::fclose(f);
  if (!Manifest_Parse(text, names, error)) {
    *error = path + ": " + *error;
    return false;
  }
  return true;
}
