// The data structures as a game meets them: small byte-code games run by the program itself read
// hexadecimal texts back, look for what a map does not hold, and print what they got.
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/program_game.h"

namespace {

std::string PushText(const std::string& t) { return "  push.s \"" + t + "\"\n  conv.s.v\n"; }
std::string PushNumber(double d) { return "  push.d " + std::to_string(d) + "\n  conv.d.v\n"; }

// One call; the answer goes to the global `into`, or is dropped.
std::string CallOf(const std::string& name, const std::vector<std::string>& args,
                   const std::string& into = "") {
  std::string code;
  for (size_t i = args.size(); i-- > 0;) code += args[i];
  code += "  call.i " + name + " " + std::to_string(args.size()) + "\n";
  code += into.empty() ? "  popz.v\n" : "  pop.v.v global." + into + "\n";
  return code;
}

std::string Global(const std::string& name) { return "  push.v global." + name + "\n"; }

// Up to `count` lines of `out` after the line `marker`.
std::vector<std::string> LinesAfter(const std::string& out, const std::string& marker, size_t count) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  std::string line;
  bool on = false;
  while (lines.size() < count && std::getline(in, line)) {
    if (on) lines.push_back(line);
    on = on || line == marker;
  }
  return lines;
}

}  // namespace

// A text is taken two characters at a time: a pair that is not two hexadecimal digits is passed
// over and a last lone character left out, so a written text that picked up a stray pair or a line
// end still reads back whole.
TEST(StreamFromTheProgram, PairsThatAreNotHexadecimalAndALoneLastCharacterAreLeftOut) {
  const std::string list = "2E01000001000000000000000000000000001440";                   // a list holding 5
  const std::string map = "9201000001000000010000000100000061000000000000000000001440";  // "a" -> 5
  struct Case {
    const char* what;
    bool isMap;
    std::string text;
  } cases[] = {
      {"list as written", false, list},
      {"list with a lone last character", false, list + "0"},
      {"list with a pair of letters after its tag", false, list.substr(0, 8) + "zz" + list.substr(8)},
      {"list in lower case", false, "2e01000001000000000000000000000000001440"},
      {"map as written", true, map},
      {"map with a line end", true, map + "\\n"},
      {"map with two spaces after its tag", true, map.substr(0, 8) + "  " + map.substr(8)},
  };
  // The game writes both texts itself first, so the cases start from what it writes.
  std::string code = CallOf("ds_list_create", {}, "l") + CallOf("ds_list_add", {Global("l"), PushNumber(5)});
  code +=
      CallOf("ds_map_create", {}, "m") + CallOf("ds_map_add", {Global("m"), PushText("a"), PushNumber(5)});
  code += CallOf("show_debug_message", {PushText("texts")});
  code += CallOf("ds_list_write", {Global("l")}, "t") + CallOf("show_debug_message", {Global("t")});
  code += CallOf("ds_map_write", {Global("m")}, "t") + CallOf("show_debug_message", {Global("t")});
  for (const Case& c : cases) {
    code += CallOf(c.isMap ? "ds_map_create" : "ds_list_create", {}, "s");
    code += CallOf(c.isMap ? "ds_map_read" : "ds_list_read", {Global("s"), PushText(c.text)});
    code += c.isMap ? CallOf("ds_map_find_value", {Global("s"), PushText("a")}, "v")
                    : CallOf("ds_list_find_value", {Global("s"), PushNumber(0)}, "v");
    code += CallOf("show_debug_message", {Global("v")});
  }
  const std::string home = Home("kq_stream_");
  ProgramRun r = RunGame(ScriptGame("kqstream", code), home);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  std::vector<std::string> lines = LinesAfter(r.out, "texts", 2 + std::size(cases));
  ASSERT_EQ(lines.size(), 2 + std::size(cases)) << r.out;
  EXPECT_EQ(lines[0], list);
  EXPECT_EQ(lines[1], map);
  for (size_t i = 0; i < std::size(cases); i++) EXPECT_EQ(lines[2 + i], "5") << cases[i].what;
  std::filesystem::remove_all(home);
}

// One call a case on the structure a global holds, in a game the program runs: what each printed.
struct Lookup {
  const char* structure;  // the global holding it
  const char* call;
  std::vector<std::string> args;  // after the structure
  const char* printed;
};

void ExpectPrinted(const char* name, const std::string& setup, const std::vector<Lookup>& cases) {
  std::string code = setup + CallOf("show_debug_message", {PushText("answers")});
  for (const Lookup& c : cases) {
    std::vector<std::string> args = {Global(c.structure)};
    args.insert(args.end(), c.args.begin(), c.args.end());
    code += CallOf(c.call, args, "v") + CallOf("string", {Global("v")}, "t");
    code += CallOf("show_debug_message", {Global("t")});
  }
  const std::string prefix = std::string(name) + "_";
  const std::string home = Home(prefix.c_str());
  ProgramRun r = RunGame(ScriptGame(name, code), home);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  std::vector<std::string> lines = LinesAfter(r.out, "answers", cases.size());
  ASSERT_EQ(lines.size(), cases.size()) << r.out;
  for (size_t i = 0; i < cases.size(); i++)
    EXPECT_EQ(lines[i], cases[i].printed) << i << " " << cases[i].call;
  std::filesystem::remove_all(home);
}

// The interpreter starts a built-in's result at the number 0: a map's lookups that find nothing say
// undefined themselves, so a walk with ds_map_find_next ends where it should instead of going on at 0.
TEST(StreamFromTheProgram, AMapLookupThatFindsNothingIsUndefined) {
  ExpectPrinted("kqmaplookup", CallOf("ds_map_create", {}, "m"),
                {
                    {"m", "ds_map_find_first", {}, "undefined"},
                    {"m", "ds_map_find_last", {}, "undefined"},
                    {"m", "ds_map_find_value", {PushText("gone")}, "undefined"},
                    {"m", "ds_map_add", {PushText("a"), PushNumber(7)}, "1"},
                    {"m", "ds_map_find_value", {PushText("a")}, "7"},
                    {"m", "ds_map_find_value", {PushText("gone")}, "undefined"},
                    {"m", "ds_map_find_first", {}, "a"},
                    {"m", "ds_map_find_last", {}, "a"},
                    {"m", "ds_map_find_next", {PushText("a")}, "undefined"},
                    {"m", "ds_map_find_previous", {PushText("a")}, "undefined"},
                    {"m", "ds_map_find_next", {PushText("gone")}, "undefined"},
                    {"m", "ds_map_find_previous", {PushText("gone")}, "undefined"},
                });
}

// The same for the other structures: a position outside a list, an empty stack, queue or priority
// queue and a value no priority queue holds give undefined, not the 0 the interpreter's call starts with.
TEST(StreamFromTheProgram, ALookupInAnEmptyStructureIsUndefined) {
  ExpectPrinted("kqemptylookup",
                CallOf("ds_list_create", {}, "l") + CallOf("ds_stack_create", {}, "s") +
                    CallOf("ds_queue_create", {}, "q") + CallOf("ds_priority_create", {}, "p"),
                {
                    {"l", "ds_list_find_value", {PushNumber(0)}, "undefined"},
                    {"l", "ds_list_add", {PushNumber(7)}, "0"},
                    {"l", "ds_list_find_value", {PushNumber(0)}, "7"},
                    {"l", "ds_list_find_value", {PushNumber(1)}, "undefined"},
                    {"l", "ds_list_find_value", {PushNumber(-1)}, "undefined"},
                    {"s", "ds_stack_pop", {}, "undefined"},
                    {"s", "ds_stack_top", {}, "undefined"},
                    {"q", "ds_queue_dequeue", {}, "undefined"},
                    {"q", "ds_queue_head", {}, "undefined"},
                    {"q", "ds_queue_tail", {}, "undefined"},
                    {"p", "ds_priority_find_min", {}, "undefined"},
                    {"p", "ds_priority_find_max", {}, "undefined"},
                    {"p", "ds_priority_find_priority", {PushText("gone")}, "undefined"},
                });
}
