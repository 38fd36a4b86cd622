// Byte-code games of the object runtime run by the runner program (see js_program_support.h).
#include "tests/js/js_program_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "gamedata/game_header.h"
#include "tests/js/js_expr_support.h"
#include "tools/gamedata_builder/gamedata_builder.h"

// Generates code that prints each expression under its index, runs it through JsRunCodeInProgram,
// then sorts the console text back into one slot per expression. The extra code is appended after
// the generated part, so both reach the game as one byte-code string.
JsProgramShown JsShowAllInProgram(const std::string& name, const std::vector<std::string>& expressions,
                                  const JsProgramScripts& scripts, const std::string& code,
                                  bool plainObject) {
  JsProgramShown s;
  std::string byteCode = JsProgramCode("js_show", expressions);
  // With no byte code nothing is run, and lines stays empty instead of holding placeholders.
  if (byteCode.empty()) return s;
  s = JsRunCodeInProgram(name, byteCode + code, "js_show", scripts, plainObject);
  std::string line;
  // The placeholder keeps an expression that never printed apart from one that printed an empty
  // string.
  s.lines.assign(expressions.size(), "<not shown>");
  for (std::istringstream lines(s.console); std::getline(lines, line);) {
    size_t colon = line.find(": ");
    // Only lines that start with digits followed directly by ": " count as results; other console
    // output is skipped. "12: a: b" gives index 12 and text "a: b", since only the first separator
    // splits.
    if (colon == std::string::npos || colon == 0 || line.find_first_not_of("0123456789") != colon) continue;
    size_t k = std::stoul(line.substr(0, colon));
    // An index past the last expression is dropped, and a repeated index keeps its latest text.
    if (k < s.lines.size()) s.lines[k] = line.substr(colon + 2);
  }
  return s;
}

JsProgramShown JsRunCodeInProgram(const std::string& name, const std::string& byteCode,
                                  const std::string& createEntry, const JsProgramScripts& scripts,
                                  bool plainObject) {
  JsProgramShown s;
  GameDescription g;
  g.header.gameName = "jsprogram";
  g.header.infoFlags |= INFO_OBJECT_RUNTIME;
  g.byteCode = byteCode;
  for (const auto& [script, entry] : scripts) g.scripts.push_back({script, entry});
  ObjectDescription shower;
  shower.name = "oShower";
  shower.events = {EventDescription{0, 0, "", createEntry}};
  g.objects = {shower};
  // oPlain has no events and no instance in the room; it exists only as an object the code can
  // refer to.
  if (plainObject) {
    ObjectDescription plain;
    plain.name = "oPlain";
    g.objects.push_back(plain);
  }
  RoomDescription room;
  room.name = "rShow";
  InstanceDescription i;
  i.object = "oShower";
  i.id = 100001;
  room.instances = {i};
  g.rooms = {room};
  const std::string dir = std::string(std::getenv("TEST_TMPDIR")) + "/" + name + "/";
  std::filesystem::create_directories(dir);
  std::vector<uint8_t> data;
  std::string error;
  // ADD_FAILURE marks the test failed without stopping it, so callers still get a result, with
  // empty console text.
  if (!GameDataBuilder_Build(g, {}, &data, &error)) {
    ADD_FAILURE() << error;
    return s;
  }
  // The temporary stream closes at the end of this statement, so the game file is fully written
  // before the runner opens it.
  std::ofstream(dir + "game.win", std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  s.run = RunProgram("kqrunner", "-headless -noaudio -frames 2 -game " + dir + "game.win -output " + dir +
                                     "console.txt -debugoutput " + dir + "release.txt");
  std::ifstream release(dir + "release.txt");
  std::stringstream text;
  text << release.rdbuf();
  s.release = text.str();
  std::ifstream f(dir + "console.txt");
  std::stringstream whole;
  whole << f.rdbuf();
  s.console = whole.str();
  return s;
}

JsProgramShown JsRunRowsInProgram(const std::string& name, const std::vector<JsProgramRow>& rows,
                                  const JsProgramScripts& scripts, const std::string& code,
                                  bool plainObject) {
  std::vector<std::string> expressions;
  for (const JsProgramRow& r : rows) expressions.push_back(r.expression);
  JsProgramShown s = JsShowAllInProgram(name, expressions, scripts, code, plainObject);
  EXPECT_EQ(s.run.exitCode, 0) << s.run.out;
  // The second bound matters when no byte code was produced, because lines is then shorter than
  // rows.
  for (size_t k = 0; k < rows.size() && k < s.lines.size(); k++)
    EXPECT_EQ(s.lines[k], rows[k].printed) << rows[k].expression << "\n" << s.run.out;
  return s;
}
