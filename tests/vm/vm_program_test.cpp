// Games shipped as byte code, built with the game-data builder and started by the runner program
// itself (-game FILE, headless): what the start-up does with their scripts.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "gamedata/chunk_check.h"
#include "gamedata/game_header.h"
#include "gamedata/le_bytes.h"
#include "tests/devtools/symbol_file.h"
#include "tests/program_run.h"
#include "tools/gamedata_builder/gamedata_builder.h"

namespace {

std::string Read(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The game's one object, oShower, whose create event runs the code entry shower_create, and its one
// room holding an instance of it.
void AddShowerRoom(GameDescription& g, const char* roomName) {
  ObjectDescription shower;
  shower.name = "oShower";
  shower.events = {EventDescription{0, 0, "", "shower_create"}};
  g.objects = {shower};
  RoomDescription room;
  room.name = roomName;
  InstanceDescription i;
  i.object = "oShower";
  i.id = 100001;
  room.instances = {i};
  g.rooms = {room};
}

// A game with one object whose create event shows a text made by `show` (assembler that leaves one
// value), the scripts given (name, code entry) and the byte code `code` besides.
GameDescription Game(const std::string& code, const std::string& show,
                     const std::vector<std::pair<std::string, std::string>>& scripts, bool objectRuntime) {
  GameDescription g;
  g.header.gameName = "program";
  if (objectRuntime) g.header.infoFlags |= INFO_OBJECT_RUNTIME;
  g.byteCode = code + "\n.code shower_create\n" + show +
               "        call.i string 1\n"
               "        call.i show_debug_message 1\n"
               "        popz.v\n";
  for (const auto& [name, entry] : scripts) g.scripts.push_back({name, entry});
  AddShowerRoom(g, "rProgram");
  return g;
}

// Builds the game into dir/game.win.
bool Write(const GameDescription& g, const std::string& dir) {
  std::filesystem::create_directories(dir);
  std::vector<uint8_t> data;
  std::string error;
  if (!GameDataBuilder_Build(g, {}, &data, &error)) {
    ADD_FAILURE() << error;
    return false;
  }
  std::ofstream(dir + "game.win", std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  return true;
}

struct Started {
  ProgramRun run;
  std::string console;  // the error console written to a file: show_debug_message's lines
};

// Builds the game into a file and runs the runner on it for two frames. `more` is more of the command
// line; "DIR/" in it stands for the game's folder.
Started Start(const GameDescription& g, const std::string& name, std::string more = "") {
  const std::string dir = std::string(std::getenv("TEST_TMPDIR")) + "/" + name + "/";
  Started s;
  if (!Write(g, dir)) return s;
  for (size_t at; (at = more.find("DIR/")) != std::string::npos;) more.replace(at, 4, dir);
  s.run = RunProgram("kqrunner", "-headless -noaudio -frames 2 -game " + dir + "game.win -output " + dir +
                                     "console.txt " + more);
  s.console = Read(dir + "console.txt");
  return s;
}

const char* kDefinitions = R"(
.code defs_code
        push.i.e 42
        conv.i.v
        pop.v.v global.answer
)";

// With the object runtime, each script's own code runs once while the game is prepared, so what its top
// level defines exists before the first room starts.
TEST(VmProgram, AScriptsTopLevelRunsAtPreparationWithTheObjectRuntime) {
  const char* answer = "        push.g.v answer\n";
  Started s = Start(Game(kDefinitions, answer, {{"defs", "defs_code"}}, true), "defined");
  EXPECT_EQ(s.run.exitCode, 0) << s.run.out;
  EXPECT_NE(s.console.find("\n42\n"), std::string::npos) << "[" << s.console << "]" << s.run.out;
}

// Without it, scripts run only when called: the global stays unset.
TEST(VmProgram, WithoutTheObjectRuntimeScriptsRunOnlyWhenCalled) {
  const char* answer = "        push.g.v answer\n";
  Started s = Start(Game(kDefinitions, answer, {{"defs", "defs_code"}}, false), "undefined");
  EXPECT_EQ(s.console.find("\n42\n"), std::string::npos) << s.console;
  EXPECT_NE(s.run.out.find("not set before reading it"), std::string::npos) << s.run.out;
}

// The object runtime's standard objects and their methods reach a byte-code game's code, and the
// game's own variables, instance and global, keep their slots beside the names those objects bring.
// (The byte code's variable names used to set the name tables up after the standard objects were made,
// which forgot every name they had: Math and every method read as undefined. And a global's slot of
// the global object could be given to a standard object's name, so writing the global replaced it.)
TEST(VmProgram, AByteCodeGameWithTheObjectRuntimeReachesTheStandardObjects) {
  const char* comparison = R"(
.code cmp_code args=2
        push.d -0.5
        conv.d.v
        ret.v
)";
  // Math.max(1, 5)
  const char* max =
      "        push.d 5\n        conv.d.v\n        push.d 1\n        conv.d.v\n"
      "        call.i @@GlobalScope@@ 0\n        push.v member.Math\n        dup.v 0\n"
      "        push.v member.max\n        call.v 2\n";
  // [1, 2].sort(cmp).join(","): a comparison of -0.5 is 0 once truncated, so the order stays.
  const char* sorted =
      "        push.s \",\"\n        conv.s.v\n        push.v global.cmp\n"
      "        push.d 2\n        conv.d.v\n        push.d 1\n        conv.d.v\n"
      "        call.i @@NewArray@@ 2\n        dup.v 0\n        push.v member.sort\n        call.v 1\n"
      "        dup.v 0\n        push.v member.join\n        call.v 1\n";
  // self.mine = 7; [3].join(""); then self.mine again.
  const char* kept =
      "        push.d 7\n        conv.d.v\n        pop.v.v self.mine\n"
      "        push.s \"\"\n        conv.s.v\n        push.d 3\n        conv.d.v\n"
      "        call.i @@NewArray@@ 1\n        dup.v 0\n        push.v member.join\n        call.v 1\n"
      "        popz.v\n        push.v self.mine\n";
  // Globals written first (global slots 0 to 5), then the same again, then one of them read back.
  std::string globals;
  for (int i = 0; i < 6; i++)
    globals += "        push.d 7\n        conv.d.v\n        pop.v.v global.g" + std::to_string(i) + "\n";
  const std::string withGlobals[] = {globals + max, globals + sorted,
                                     globals + sorted + "        popz.v\n" + "        push.v global.g3\n"};
  struct Case {
    const char* name;
    std::string show;
    const char* printed;
  } cases[] = {{"std_max", max, "\n5\n"},
               {"std_sort", sorted, "\n1,2\n"},
               {"std_kept", kept, "\n7\n"},
               {"std_globals_max", withGlobals[0], "\n5\n"},
               {"std_globals_sort", withGlobals[1], "\n1,2\n"},
               {"std_globals_kept", withGlobals[2], "\n7\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Started s = Start(Game(comparison, c.show, {{"cmp", "cmp_code"}}, true), c.name);
    EXPECT_EQ(s.run.exitCode, 0) << s.run.out;
    EXPECT_NE(s.console.find(c.printed), std::string::npos) << "[" << s.console << "]" << s.run.out;
  }
}

// A script that fails while the runner runs it names itself in front of the error.
TEST(VmProgram, AFailingScriptRunByTheRunnerNamesItself) {
  const char* broken = R"(
.code broken_code
        push.g.v never_set
        pop.v.v global.copy
)";
  Started s = Start(Game(broken, "        push.i.e 1\n        conv.i.v\n", {{"broken", "broken_code"}}, true),
                    "broken");
  EXPECT_NE(s.run.out.find("In script broken:\nglobal variable name 'never_set'"), std::string::npos)
      << s.run.out;
  EXPECT_EQ(s.run.exitCode, 255) << "an interpreter error ends the process with -1";
}

// An error raised in byte code says where the code stands under the message: with the debug symbols
// beside the game, the line a "#line" directive numbers (an object's event code also giving the action
// number at the end of its name) and the line's text; without them, or when no line of the code's
// table stands at or before the failing instruction, the code's name.
TEST(VmProgram, AnErrorInByteCodeSaysWhereTheCodeStands) {
  const std::string source = "x = 0;\n#line kql_Object_oShower_Create_4 10\nshow(never_set);\n";
  const int32_t third = int32_t(source.find("show("));
  const std::string report = "FATAL ERROR in\naction number ";
  const std::string message = ":\n\n\nglobal variable name 'never_set'";
  struct Case {
    const char* name;
    bool symbols;
    int32_t firstLineAt;  // the code position of the table's only line
    std::string expected;
  } cases[] = {
      {"lines", true, 0, "4\nof Create Event\nfor object oShower" + message},
      {"no_lines", false, 0, "1\nof Create Event\nfor object oShower" + message},
      {"no_line_yet", true, 1000, "1\nof Create Event\nfor object oShower" + message},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = std::string(std::getenv("TEST_TMPDIR")) + "/place_" + c.name + "/";
    std::filesystem::create_directories(dir);
    if (c.symbols) {
      std::vector<uint8_t> file =
          devtest::SymbolFile(std::vector<devtest::SymbolEntry>(64, {{{c.firstLineAt, third}}, source}));
      std::ofstream(dir + "game.zvdebug", std::ios::binary)
          .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    }
    Started s = Start(Game("", "        push.g.v never_set\n", {}, false), std::string("place_") + c.name);
    size_t at = s.run.out.find(report + c.expected);
    ASSERT_NE(at, std::string::npos) << s.run.out;
    size_t end = s.run.out.find('\n', s.run.out.find("never_set'", at)) + 1;
    const std::string place = c.symbols && c.firstLineAt == 0
                                  ? " at kql_Object_oShower_Create_4 (line 10) - show(never_set);\n"
                                  : "at shower_create\n";
    EXPECT_EQ(s.run.out.substr(end, place.size() + 1), place + "#") << s.run.out;
  }
}

// A global never set that is named like a built-in function or a script reads as that function, and
// variable_global_get of such a name gives it too: here abs(-21) through a global read, then the script
// twice through variable_global_get, both called as values.
TEST(VmProgram, AGlobalNamedLikeAFunctionIsThatFunction) {
  const char* twice = R"(
.code twice_file
        exit.i
.entry twice_code args=1
        push.v arg.0
        push.i.e 2
        mul.i.v
        ret.v
)";
  const char* show = R"(
        push.i.e -21
        conv.i.v
        push.i.e 0
        conv.i.v
        push.v global.abs
        call.v 1
        push.i.e 0
        conv.i.v
        push.s "twice"
        conv.s.v
        call.i variable_global_get 1
        call.v 1
)";
  Started s = Start(Game(twice, show, {{"twice", "twice_code"}}, true), "functions");
  EXPECT_EQ(s.run.exitCode, 0) << s.run.out;
  EXPECT_NE(s.console.find("\n42\n"), std::string::npos) << s.console << s.run.out;
}

// A script switches the script trace with debug_event: from "VMTraceOn" on, every byte-code run and
// script call is named on the release console, as -trace names them; "VMTraceOff" ends it. Only the
// leading letters count.
TEST(VmProgram, DebugEventSwitchesTheScriptTrace) {
  const char* scripts = R"(
.code traced_code args=1
        push.v arg.0
        ret.v
.code untraced_code args=1
        push.v arg.0
        ret.v
)";
  const char* show = R"(
        push.s "VMTraceOnNow"
        conv.s.v
        call.i debug_event 1
        popz.v
        push.i.e 7
        conv.i.v
        call.i traced 1
        popz.v
        push.s "VMTraceOff"
        conv.s.v
        call.i debug_event 1
        popz.v
        push.i.e 8
        conv.i.v
        call.i untraced 1
)";
  Started s = Start(Game(scripts, show, {{"traced", "traced_code"}, {"untraced", "untraced_code"}}, false),
                    "trace_switch", "-debugoutput DIR/release.txt");
  EXPECT_EQ(s.run.exitCode, 0) << s.run.out;
  EXPECT_NE(s.console.find("\n8\n"), std::string::npos) << s.console << s.run.out;
  const std::string release = Read(std::string(std::getenv("TEST_TMPDIR")) + "/trace_switch/release.txt");
  EXPECT_NE(release.find("script call = traced\n"), std::string::npos) << release;
  EXPECT_EQ(release.find("untraced"), std::string::npos) << release;
}

// Assembler that shows a text on the console.
std::string ShowText(const std::string& text) {
  return "        push.s \"" + text +
         "\"\n        conv.s.v\n        call.i show_debug_message 1\n        popz.v\n";
}

// An entry without code lies where the next entry's code starts: it runs nothing, and the entries
// after it run their own code. (Buffers were told apart by their code's address alone, so an empty
// entry's buffer served the next entry too, which then ran nothing: a Step event after an empty entry,
// and a Step event whose object's Create event was empty.)
TEST(VmProgram, AnEntryWithoutCodeTakesNoOtherEntrysCode) {
  for (bool objectRuntime : {false, true}) {
    SCOPED_TRACE(objectRuntime ? "object runtime" : "plain");
    GameDescription g;
    g.header.gameName = "empty";
    if (objectRuntime) g.header.infoFlags |= INFO_OBJECT_RUNTIME;
    g.byteCode = ".code a_code\n" + ShowText("a runs") + ".code e_code\n.code b_code\n" + ShowText("b runs") +
                 ".code f_code\n.code d_code\n" + ShowText("d runs");
    ObjectDescription first, second;
    first.name = "oFirst";
    first.events = {EventDescription{0, 0, "", "a_code"}, EventDescription{3, 0, "", "b_code"}};
    second.name = "oSecond";
    second.events = {EventDescription{0, 0, "", "f_code"}, EventDescription{3, 0, "", "d_code"}};
    g.objects = {first, second};
    RoomDescription room;
    room.name = "rEmpty";
    InstanceDescription i, j;
    i.object = "oFirst";
    i.id = 100001;
    j.object = "oSecond";
    j.id = 100002;
    room.instances = {i, j};
    g.rooms = {room};
    Started s = Start(g, objectRuntime ? "empty_js" : "empty");
    EXPECT_EQ(s.run.exitCode, 0) << s.run.out;
    for (const char* line : {"a runs\n", "b runs\n", "d runs\n"})
      EXPECT_NE(s.console.find(line), std::string::npos) << line << "[" << s.console << "]" << s.run.out;
  }
}

// "arguments" is every byte-code game's instance variable in a slot of its own, whatever the game's
// names, and the sizes of the variable tables are said on the debug console. (The name was found
// nowhere: a game naming it stopped at load with "Unable to find variable arguments".)
TEST(VmProgram, ArgumentsIsAnInstanceVariableAndTheTablesAreSaid) {
  const char* show =
      "        push.i.e 1\n        conv.i.v\n        pop.v.v global.g1\n"
      "        push.i.e 2\n        conv.i.v\n        pop.v.v self.i1\n"
      "        push.i.e 3\n        conv.i.v\n        pop.v.v local.l1\n"
      "        push.i.e 5\n        conv.i.v\n        pop.v.v self.@arguments\n"
      "        push.v self.@arguments\n";
  for (bool objectRuntime : {false, true}) {
    SCOPED_TRACE(objectRuntime ? "object runtime" : "plain");
    Started s = Start(Game("", show, {}, objectRuntime), objectRuntime ? "arguments_js" : "arguments",
                      "-debugoutput DIR/release.txt");
    EXPECT_EQ(s.run.exitCode, 0) << s.run.out;
    EXPECT_NE(s.console.find("\n5\n"), std::string::npos) << "[" << s.console << "]" << s.run.out;
    // Two game variables (global and instance names share one numbering) and one local.
    EXPECT_NE(s.console.find("got 2 global variables\ngot 2 instance variables\ngot 1 local variables\n"),
              std::string::npos)
        << s.console;
  }
}

// A global named at run time whose name has a far slot ("arguments" is slot 10,000,000) is kept like
// any other and costs no more: the global object's slot array never grows out to the far slot.
TEST(VmProgram, AGlobalOfAFarSlotIsKeptWithoutGrowingTheGlobalObject) {
  auto show = [](const char* name) {
    return std::string("        push.i.e 7\n        conv.i.v\n        push.s \"") + name +
           "\"\n        conv.s.v\n        call.i variable_global_set 2\n        popz.v\n"
           "        push.s \"" +
           name + "\"\n        conv.s.v\n        call.i variable_global_get 1\n";
  };
  for (bool objectRuntime : {false, true}) {
    SCOPED_TRACE(objectRuntime ? "object runtime" : "plain");
    const char* suffix = objectRuntime ? "_js" : "";
    Started far = Start(Game("", show("arguments"), {}, objectRuntime), std::string("far") + suffix);
    Started near = Start(Game("", show("argumentz"), {}, objectRuntime), std::string("near") + suffix);
    for (const Started* s : {&far, &near}) {
      EXPECT_EQ(s->run.exitCode, 0) << s->run.out;
      EXPECT_NE(s->console.find("\n7\n"), std::string::npos)
          << (s == &far ? "far" : "near") << " [" << s->console << "]" << s->run.out;
    }
    // Ten million 16-byte slots would be 160 MB more.
    EXPECT_LT(far.run.peakKiB - near.run.peakKiB, 32 * 1024)
        << far.run.peakKiB << " against " << near.run.peakKiB;
  }
}

// variable_global_get and variable_instance_get of what is no variable give undefined: a name no
// global has, an instance's built-in variable, a name the instance has no variable of, an id of no
// instance. (The interpreter's call starts a built-in's result as the real 0, which they left.)
TEST(VmProgram, VariableGetOfNoVariableIsUndefined) {
  struct Case {
    const char* what;
    const char* show;
  } cases[] = {
      {"global_none",
       "        push.s \"kqNoSuchName\"\n        conv.s.v\n        call.i variable_global_get 1\n"},
      {"global_x", "        push.s \"x\"\n        conv.s.v\n        call.i variable_global_get 1\n"},
      {"instance_none",
       "        push.s \"kqNoSuchName\"\n        conv.s.v\n        push.i 100001\n        conv.i.v\n"
       "        call.i variable_instance_get 2\n"},
      {"instance_no_id",
       "        push.s \"x\"\n        conv.s.v\n        push.i 123456\n        conv.i.v\n"
       "        call.i variable_instance_get 2\n"},
  };
  for (bool objectRuntime : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (objectRuntime ? ", object runtime" : ""));
      Started s = Start(Game("", c.show, {}, objectRuntime),
                        std::string("get_") + c.what + (objectRuntime ? "_js" : ""));
      EXPECT_EQ(s.run.exitCode, 0) << s.run.out;
      EXPECT_NE(s.console.find("\nundefined\n"), std::string::npos) << "[" << s.console << "]" << s.run.out;
    }
  }
  // A built-in function's name that no global slot bears is no global either: undefined, not the
  // function (which only an unset global slot of that name reads as).
  Started s = Start(
      Game("",
           "        push.s \"show_debug_message\"\n        conv.s.v\n        call.i variable_global_get 1\n",
           {}, false),
      "get_global_function");
  EXPECT_EQ(s.run.exitCode, 0) << s.run.out;
  EXPECT_NE(s.console.find("\nundefined\n"), std::string::npos) << "[" << s.console << "]" << s.run.out;
}

// Byte code of data version 14: the builder writes the old layouts and opcode numbers, and the runner
// loads the game as it loads a newer one (the comparisons taken back from their old opcodes, variables
// and functions named by the old records). Here a script call, arithmetic, a global, a comparison and a
// branch, and two built-ins.
const char* kOldByteCode = R"(
.code calc_code args=1
        push.v arg.0
        push.i 2
        mul.i.v
        ret.v

.code shower_create
        push.i 20
        conv.i.v
        call.i calc 1
        push.i 2
        add.i.v
        pop.v.v global.answer
        push.v global.answer
        push.i 41
        set.i.v gt
        bf skip
        push.v global.answer
        call.i string 1
        call.i show_debug_message 1
        pop.v.v global.discard
skip:   push.v global.answer
        push.i 42
        set.i.v lt
        bf done
        push.s "compared wrong"
        conv.s.v
        call.i show_debug_message 1
        pop.v.v global.discard
done:   exit.i
)";

GameDescription OldGame(int version) {
  GameDescription g;
  g.header.gameName = "old";
  g.header.version = version;
  g.byteCode = kOldByteCode;
  g.scripts = {{"calc", "calc_code"}};
  AddShowerRoom(g, "rOld");
  return g;
}

TEST(VmProgram, ByteCodeOfDataVersion14RunsAsANewerGamesDoes) {
  for (int version : {14, 16}) {
    SCOPED_TRACE(version);
    Started s = Start(OldGame(version), "old" + std::to_string(version));
    EXPECT_EQ(s.run.exitCode, 0) << s.run.out;
    EXPECT_NE(s.console.find("\n42\n"), std::string::npos) << s.console << s.run.out;
    EXPECT_EQ(s.console.find("compared wrong"), std::string::npos) << s.console;
  }
  // What the old numbering cannot hold is refused when the game is built.
  GameDescription g = OldGame(14);
  g.byteCode += "\n.code popper\n        push.i.e 1\n        conv.i.v\n        popz.v\n";
  std::vector<uint8_t> data;
  std::string error;
  EXPECT_FALSE(GameDataBuilder_Build(g, {}, &data, &error));
  EXPECT_NE(error.find("popper at 0: push.i has no form before version 15"), std::string::npos) << error;
}

// The body of a chunk of the container and its length (0 when absent).
uint32_t ChunkAt(const std::vector<uint8_t>& d, const char* code, uint32_t* length) {
  for (uint32_t pos = 8; pos + 8 <= d.size();) {
    uint32_t n = Le_ReadU32(d.data() + pos + 4);
    if (std::memcmp(d.data() + pos, code, 4) == 0) {
      *length = n;
      return pos + 8;
    }
    pos += 8 + n;
  }
  *length = 0;
  return 0;
}

// The old layouts are outside input as the newer ones are: each damage is refused by the game data's
// check, naming the chunk and the fault, and the runner given such a file says so and ends with the
// start-up failure's code.
TEST(VmProgram, DamagedByteCodeOfDataVersion14IsRefused) {
  std::vector<uint8_t> good;
  std::string error;
  ASSERT_TRUE(GameDataBuilder_Build(OldGame(14), {}, &good, &error)) << error;
  GameDataError fault;
  ASSERT_TRUE(GameData_Check(good.data(), uint32_t(good.size()), -1, &fault)) << fault.message;
  uint32_t codeLength, variLength, funcLength;
  const uint32_t code = ChunkAt(good, "CODE", &codeLength), vari = ChunkAt(good, "VARI", &variLength);
  const uint32_t func = ChunkAt(good, "FUNC", &funcLength);
  ASSERT_NE(code, 0u);
  ASSERT_NE(vari, 0u);
  ASSERT_NE(func, 0u);
  const uint32_t entry0 = Le_ReadU32(good.data() + code + 4);  // calc_code: {name, length}, then its code
  struct Case {
    const char* what;
    uint32_t at;
    uint32_t value;
    const char* chunk;
    const char* message;
  } cases[] = {
      {"code longer than the chunk", entry0 + 4, 0x10000, "CODE", "bytes of code lie outside the chunk body"},
      {"code of no whole words", entry0 + 4, 6, "CODE", "are not whole words"},
      {"an entry outside the chunk", code + 4, code + codeLength - 4, "CODE", "code entry"},
      {"an operand past the code", entry0 + 8 + 20, 0x40000000u, "CODE", "ends inside an instruction"},
      {"a variable's occurrences past the code", vari + 4, 0x7FFFFFFF, "VARI", "occurrences in"},
      {"a variable's first occurrence outside", vari + 8, 4, "VARI", "lies outside the byte code"},
      {"a function's first occurrence outside", func + 8, 4, "FUNC", "lies outside the byte code"},
  };
  const std::string dir = std::string(std::getenv("TEST_TMPDIR")) + "/";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bad = good;
    Le_WriteU32(bad.data() + c.at, c.value);
    std::memset(&fault, 0, sizeof fault);
    EXPECT_FALSE(GameData_Check(bad.data(), uint32_t(bad.size()), -1, &fault));
    EXPECT_STREQ(fault.chunk, c.chunk);
    EXPECT_NE(std::strstr(fault.message, c.message), nullptr) << fault.message;
    std::ofstream(dir + "kq_bad_old.win", std::ios::binary)
        .write(reinterpret_cast<const char*>(bad.data()), std::streamsize(bad.size()));
    ProgramRun run = RunProgram("kqrunner", "-headless -frames 2 -game " + dir + "kq_bad_old.win");
    EXPECT_EQ(run.exitCode, 1) << run.out;
    EXPECT_NE(run.out.find(std::string("chunk ") + c.chunk), std::string::npos) << run.out;
  }
  // A VARI whose length is no number of records: the 4-byte EXTN body under the name VARI.
  std::vector<uint8_t> bad = good;
  uint32_t extnLength;
  const uint32_t extn = ChunkAt(bad, "EXTN", &extnLength);
  ASSERT_NE(extn, 0u);
  std::memcpy(bad.data() + vari - 8, "HELP", 4);
  std::memcpy(bad.data() + extn - 8, "VARI", 4);
  EXPECT_FALSE(GameData_Check(bad.data(), uint32_t(bad.size()), -1, &fault));
  EXPECT_NE(std::strstr(fault.message, "bytes: 12-byte variable records"), nullptr) << fault.message;
}

// A script's top level that never ends, run while the game is prepared: a stop request cannot wait
// for the main loop there, so the process ends on its own soon after, as the signal ends a program,
// and says why.
TEST(VmProgram, AStopRequestEndsATopLevelThatNeverEnds) {
  const char* endless = R"(
.code endless_code
        push.s "looping"
        conv.s.v
        call.i show_debug_message 1
        popz.v
spin:   b spin
)";
  const std::string dir = std::string(std::getenv("TEST_TMPDIR")) + "/endless/";
  const char* one = "        push.i.e 1\n        conv.i.v\n";
  ASSERT_TRUE(Write(Game(endless, one, {{"endless", "endless_code"}}, true), dir));
  const std::string program = std::string(std::getenv("KQ_BINARY_DIR")) + "/bin/kqrunner";
  const std::string game = dir + "game.win", output = dir + "console.txt", errors = dir + "stderr.txt";
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, STDERR_FILENO);
    execl(program.c_str(), program.c_str(), "-headless", "-noaudio", "-game", game.c_str(), "-output",
          output.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // Once the top level says it loops (bounded: a start-up that never gets there fails the test).
  bool looping = false;
  for (int i = 0; i < 6000 && !looping; i++) {
    looping = Read(output).find("looping\n") != std::string::npos;
    if (!looping) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(looping) << Read(errors);
  kill(child, SIGTERM);
  int status = 0;
  bool ended = false;
  for (int i = 0; i < 6000 && !ended; i++) {
    ended = waitpid(child, &status, WNOHANG) == child;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  EXPECT_TRUE(ended) << "the runner never ended";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_NE(Read(errors).find("did not stop when asked"), std::string::npos) << Read(errors);
}

}  // namespace
