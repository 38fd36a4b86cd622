/*
 * Parses controller mapping lines into a list in memory and looks records up by identifier and
 * platform. Text from a file or a string is cut into lines, each mapping line fills a fresh
 * record, and the finished record goes to the front, so a search from the front meets the latest
 * definition first. Older records for the same identifier stay in the list and still count.
 * Parsing and describing share one name table, whose positions are the element numbers.
 */
#include "input/gamepad_mapping.h"

#include <cstdlib>
#include <deque>

#include <strings.h>

#include "core/console.h"
#include "lib/save_area.h"

namespace {

// Adding at the front of a deque leaves pointers to existing records valid, but Mapping_Clear
// invalidates the pointers that Mapping_Find has returned.
std::deque<MappingRecord> g_db;  // newest first

// Reordering these names would also change which inputs the joystick code's element constants
// refer to.
const char* const kElementNames[kMappingElementCount] = {"a",
                                                         "b",
                                                         "x",
                                                         "y",
                                                         "leftshoulder",
                                                         "rightshoulder",
                                                         "lefttrigger",
                                                         "righttrigger",
                                                         "guide",
                                                         "start",
                                                         "leftstick",
                                                         "rightstick",
                                                         "dpup",
                                                         "dpdown",
                                                         "dpleft",
                                                         "dpright",
                                                         "leftx",
                                                         "lefty",
                                                         "rightx",
                                                         "righty",
                                                         "back"};

// Reads the decimal number at an offset, stops at the first other character and limits the result
// to 0..65535. From offset 1, "b12" gives 12 and "h0.8" gives 0; a missing number gives 0 and
// 70000 gives 65535.
int32_t Number(const std::string& s, size_t from) {
  if (from >= s.size()) return 0;
  long v = std::strtol(s.c_str() + from, nullptr, 10);
  return v < 0 ? 0 : v > 65535 ? 65535 : int32_t(v);
}

}  // namespace

const char* Mapping_ElementName(int32_t e) {
  // A number out of range gives an empty string and not null.
  return e >= 0 && e < kMappingElementCount ? kElementNames[e] : "";
}

// Two commas are required, pairs are not: "id,name," adds a record without elements. A pair that
// cannot be read does not reject the line.
bool Mapping_ParseLine(const char* line) {
  if (!line) return false;
  std::string text(line);
  size_t first = text.find(',');
  if (first == std::string::npos) return false;
  size_t second = text.find(',', first + 1);
  if (second == std::string::npos) return false;
  // The platform stays -1 when the line names none, so a search for platform 0, 1 or 6 passes the
  // record over.
  MappingRecord rec;
  rec.identifier = text.substr(0, first);
  rec.name = text.substr(first + 1, second - first - 1);
  size_t at = second + 1;
  while (at < text.size()) {
    size_t end = text.find(',', at);
    if (end == std::string::npos) end = text.size();
    std::string pair = text.substr(at, end - at);
    // After a final comma this equals the text size, so the loop ends without seeing an empty
    // pair.
    at = end + 1;
    size_t colon = pair.find(':');
    if (colon == std::string::npos) break;  // a pair without a colon ends the line
    std::string key = pair.substr(0, colon);
    std::string value = pair.substr(colon + 1);
    if (strcasecmp(key.c_str(), "platform") == 0) {
      // Any other name, not just Windows, is stored as 0.
      if (strcasecmp(value.c_str(), "mac os x") == 0)
        rec.platform = 1;
      else if (strcasecmp(value.c_str(), "linux") == 0)
        rec.platform = 6;
      else
        rec.platform = 0;
      continue;
    }
    // Without this test an empty value would be logged as unparsable below.
    if (value.empty()) continue;
    for (int32_t e = 0; e < kMappingElementCount; e++) {
      if (strcasecmp(key.c_str(), kElementNames[e]) != 0) continue;
      // A repeated key overwrites the earlier one: after "a:b0,a:b3" the element is button 3.
      MappingElement& el = rec.elements[e];
      if (value[0] == 'a') {
        el = {MAP_AXIS, Number(value, 1), 0};
      } else if (value[0] == 'b') {
        el = {MAP_BUTTON, Number(value, 1), 0};
      } else if (value[0] == 'h') {
        // "h0.4" gives hat 0 and mask 4: the index is read from character 1 and the mask from
        // character 3, behind a one-digit index and the dot.
        el = {MAP_HAT, Number(value, 1), Number(value, 3)};
      } else {
        ErrorConsole->Output("Unable to parse gamepad mapping value - %s", value.c_str());
      }
      break;
    }
  }
  g_db.push_front(std::move(rec));
  return true;
}

int32_t Mapping_ParseText(const char* text, size_t length) {
  if (!text) return 0;
  int32_t parsed = 0;
  size_t at = 0;
  while (at < length) {
    // Either character ends a line, so CR LF leaves an empty line between the two, which is
    // skipped below.
    size_t end = at;
    while (end < length && text[end] != '\r' && text[end] != '\n') end++;
    std::string line(text + at, end - at);
    at = end + 1;
    if (line.empty() || line[0] == '#') continue;
    // A stray NUL would cut the line short: such a line is not a mapping.
    if (line.find('\0') == std::string::npos && Mapping_ParseLine(line.c_str()))
      parsed++;
    else
      ErrorConsole->Output("Unable to parse mapping string - %s\n", line.c_str());
  }
  return parsed;
}

int32_t Mapping_LoadFile(const char* name) {
  std::string path = LoadSave_ReadPath(name);
  std::string bytes;
  // A file that cannot be read and a file without any mapping line both give 0.
  if (path.empty() || !LoadSave_ReadFile(path, &bytes)) return 0;
  return Mapping_ParseText(bytes.data(), bytes.size());
}

const MappingRecord* Mapping_Find(const char* identifier, int32_t platform) {
  if (!identifier) return nullptr;
  for (const MappingRecord& r : g_db)
    if (r.platform == platform && strcasecmp(r.identifier.c_str(), identifier) == 0) return &r;
  return nullptr;
}

// Pairs come out in element order, not in the order they were read, and unset elements are left
// out. Hat 0 with mask 8 on dpleft is written as "dpleft:h0.8".
std::string Mapping_Describe() {
  std::string out;
  for (const MappingRecord& r : g_db) {
    out += r.identifier + "," + r.name + ",platform:";
    out += r.platform == 1 ? "Mac OS X" : r.platform == 6 ? "linux" : "Windows";
    out += ",";
    for (int32_t e = 0; e < kMappingElementCount; e++) {
      const MappingElement& el = r.elements[e];
      if (el.kind == MAP_NONE) continue;
      out += kElementNames[e];
      out += ":";
      if (el.kind == MAP_HAT)
        out += "h" + std::to_string(el.index) + "." + std::to_string(el.hatMask);
      else
        out += (el.kind == MAP_AXIS ? "a" : "b") + std::to_string(el.index);
      out += ",";
    }
    out += "\n";
  }
  return out;
}

int32_t Mapping_Count() { return int32_t(g_db.size()); }
void Mapping_Clear() { g_db.clear(); }

const char* Mapping_BuiltIn() {
  return "# Windows - DINPUT\n"
         "8f0e1200000000000000504944564944,Acme,platform:Windows,x:b2,a:b0,b:b1,y:b3,back:b8,start:b9,"
         "dpleft:h0.8,dpdown:h0.4,dpright:h0.2,dpup:h0.1,leftshoulder:b4,lefttrigger:b5,rightshoulder:b6,"
         "righttrigger:b7,leftstick:b10,rightstick:b11,leftx:a0,lefty:a1,rightx:a3,righty:a2,\n";
}
