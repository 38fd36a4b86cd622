// Helpers the game's end-to-end tests share: the save file read as the game's INI form.
#pragma once
#include <cstdlib>
#include <map>
#include <string>

namespace e2e {

// Sections of keys and their values, quotes taken off; a key written twice keeps its first value
// (the one the INI reader finds).
using Ini = std::map<std::string, std::map<std::string, std::string>>;

inline Ini ParseIni(const std::string& text) {
  Ini ini;
  std::string section;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (line.front() == '[' && line.back() == ']') {
      section = line.substr(1, line.size() - 2);
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string value = line.substr(eq + 1);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    ini[section].emplace(line.substr(0, eq), value);
  }
  return ini;
}

inline std::string IniValue(const Ini& ini, const std::string& section, const std::string& key) {
  auto s = ini.find(section);
  if (s == ini.end()) return "";
  auto k = s->second.find(key);
  return k == s->second.end() ? "" : k->second;
}

// A key's number, or -1 when the key is missing.
inline double IniNumber(const Ini& ini, const std::string& section, const std::string& key) {
  std::string value = IniValue(ini, section, key);
  return value.empty() ? -1 : std::atof(value.c_str());
}

}  // namespace e2e
