// A game shipped as byte code, built with the game-data builder from assembler text and run by the
// runner: its rooms, objects and instances, a step event in byte code, a script, globals, and the
// with-blocks over the instances of objects (the orders they visit them in).
#include <cstdio>
#include <cstring>
#include <fstream>

#include <gtest/gtest.h>

#include "core/function_table.h"
#include "core/ref_string.h"
#include "core/variable_names.h"
#include "gamedata/chunk_check.h"
#include "gamedata/game_header.h"
#include "gamedata/le_bytes.h"
#include "world/error_report.h"
#include "world/instance.h"
#include "world/variable_access.h"
#include "vm/vm.h"
#include "vm/vm_format.h"
#include "app/main_loop.h"
#include "tests/program_run.h"
#include "tests/support/built_game.h"
#include "tests/vm/vm_test_support.h"
#include "tools/gamedata_builder/description_json.h"
#include "tools/gamedata_builder/gamedata_builder.h"

namespace {

// Appends the running instance's id and a comma to global.order.
const char* kRecord = R"(
        push.g.v order
        push.v self.@id
        call.i string 1
        add.v.v
        push.s ","
        conv.s.v
        add.v.v
        pop.v.v global.order
)";

std::string ByteCode() {
  std::string rec = kRecord;
  return std::string(R"(
.code fact_code args=1
        push.v arg.0
        push.i.e 1
        set.i.v le
        bf more
        push.i.e 1
        conv.i.v
        ret.v
more:   push.v arg.0
        push.i.e 1
        sub.i.v
        call.i fact 1
        push.v arg.0
        mul.v.v
        ret.v

.code runner_step
        push.v self.count
        push.i.e 1
        add.i.v
        pop.v.v self.count

.code counter_create
        push.i.e 0
        conv.i.v
        pop.v.v self.count

.code runner_create
        push.s ""
        conv.s.v
        pop.v.v global.order
        push.i.e 0
        conv.i.v
        pop.v.v self.count
        push.i.e 10
        conv.i.v
        call.i fact 1
        pop.v.v global.f
        ; three instances of oParent and one of oChild (destroyed first: one of oParent)
        push.i 100002
        conv.i.v
        call.i instance_destroy 1
        popz.v
        push.e 0
        pushenv parent_end
parent_body:
)") + rec +
         R"(
parent_end:
        popenv parent_body
)" + R"(
        push.g.v order
        push.s "|"
        conv.s.v
        add.v.v
        pop.v.v global.order
        ; two instances: the first gathered runs first
        push.e 2
        pushenv pair_end
pair_body:
)" + rec +
         R"(
pair_end:
        popenv pair_body
        ; with (100005) { with (other) { record } record }
        push.i 100005
        pushenv outer_end
outer_body:
        push.e -2
        pushenv inner_end
inner_body:
)" + rec +
         R"(
inner_end:
        popenv inner_body
)" + rec +
         R"(
outer_end:
        popenv outer_body
        ; leaving a with over five instances at its first one
        push.e 3
        pushenv five_end
five_body:
)" + rec +
         R"(
        popenv.break
        b after_five
five_end:
        popenv five_body
after_five:
)" + rec +
         R"(
        push.v other.@id
        pop.v.v global.other_after
)";
}

GameDescription Game() {
  GameDescription g;
  g.header.gameName = "bytecode";
  g.byteCode = ByteCode();
  g.scripts = {{"fact", "fact_code"}};
  auto object = [](const char* name, const char* parent) {
    ObjectDescription o;
    o.name = name;
    o.parent = parent;
    return o;
  };
  ObjectDescription runner = object("oRunner", "");
  EventDescription create, step;
  create.kind = 0;
  create.code = "runner_create";
  step.kind = 3;
  step.code = "runner_step";
  runner.events = {create, step};
  g.objects = {object("oParent", ""), object("oChild", "oParent"), object("oPair", ""), object("oFive", ""),
               runner};
  RoomDescription room;
  room.name = "r0";
  auto placed = [](const char* obj, int32_t id) {
    InstanceDescription i;
    i.object = obj;
    i.id = id;
    return i;
  };
  room.instances = {placed("oParent", 100001), placed("oParent", 100002), placed("oParent", 100003),
                    placed("oChild", 100004),  placed("oPair", 100005),   placed("oPair", 100006)};
  for (int32_t i = 0; i < 5; i++) room.instances.push_back(placed("oFive", 100007 + i));
  room.instances.push_back(placed("oRunner", 100012));
  g.rooms = {room};
  return g;
}

std::string GlobalText(const char* name) {
  int32_t slot = GlobalVariableFind(name);
  if (slot < 0) return "<no global>";
  RValue* v = SlotRef(GlobalObject_Get(), slot);
  if (ValueKind(v) == VALUE_STRING) return v->str && v->str->text ? v->str->text : "";
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", ValueToReal(v));
  return text;
}

double InstanceNumber(int32_t id, const char* name) {
  CInstance* inst = InstanceById(id);
  int32_t slot = InstanceVariableFind(name);
  if (!inst || slot < 0) return -1;
  RValue v;
  ValueSetUndefined(&v);
  VariableGetDirect(inst, 100000 + slot, VM_NO_ARRAY_INDEX, &v);
  double d = ValueToReal(&v);
  ValueRelease(&v);
  return d;
}

class VmGameLoops : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { VM_SetDebugLoop(GetParam()); }
  void TearDown() override { VM_SetDebugLoop(false); }
};

TEST_P(VmGameLoops, AGameShippedAsByteCodeRuns) {
  VmTestDropInstances();
  std::string error;
  ASSERT_TRUE(BuiltGame_Start(Game(), &error)) << error;
  // The runner's create event ran with the room: a script call, globals, and the with-blocks.
  EXPECT_EQ(GlobalText("f"), "3628800");
  // oParent without its destroyed instance 100002, its child's instance included: from the last
  // gathered to the first. Then the pair in its order, the nested with over other, and the with left at
  // the first of five instances, after which self and other are the runner's again.
  EXPECT_EQ(GlobalText("order"), "100004,100003,100001,|100005,100006,100012,100005,100011,100012,");
  EXPECT_EQ(GlobalText("other_after"), "100012");
  for (int frame = 0; frame < 3; frame++) RunFrame();
  EXPECT_EQ(InstanceNumber(100012, "count"), 3);
  BuiltGame_Stop();
}

INSTANTIATE_TEST_SUITE_P(Vm, VmGameLoops, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return i.param ? "DebugLoop" : "FastLoop";
                         });

TEST(VmGame, BadByteCodeStopsTheStart) {
  VmTestDropInstances();
  GameDescription g = Game();
  g.byteCode += "\n.code broken\n        popz.v\n";
  g.objects[4].events[1].code = "broken";
  std::string error;
  EXPECT_FALSE(BuiltGame_Start(g, &error));
  EXPECT_NE(error.find("code broken refused: at 0x00000000: expects a value where the stack holds nothing"),
            std::string::npos)
      << error;
  BuiltGame_Stop();
}

// A built-in called with fewer arguments than it was registered with is not refused (by the
// preparation, or by the call): it runs and its own check speaks. camera_create_view with three of its
// four says so, non-fatally, answers -1, and the code goes on; matrix_build with eight of its nine is
// its own fatal error. The same through the compiled game's gate.
std::string LastErrorText() {
  return ValueKind(&ErrorLast) == VALUE_STRING && ErrorLast.str && ErrorLast.str->text ? ErrorLast.str->text
                                                                                       : "";
}

TEST(VmGame, ABuiltinCalledWithTooFewArgumentsSaysSoItself) {
  VmTestDropInstances();
  GameDescription g = Game();
  g.byteCode += R"(
.code short_create
        push.i.e 240
        conv.i.v
        push.i.e 320
        conv.i.v
        push.i.e 0
        conv.i.v
        call.i camera_create_view 3
        pop.v.v global.cam
        push.i.e 1
        conv.i.v
        pop.v.v global.after

.code short_step
        push.i.e 1
        conv.i.v
        push.i.e 1
        conv.i.v
        push.i.e 1
        conv.i.v
        push.i.e 0
        conv.i.v
        push.i.e 0
        conv.i.v
        push.i.e 0
        conv.i.v
        push.i.e 0
        conv.i.v
        push.i.e 0
        conv.i.v
        call.i matrix_build 8
        popz.v
)";
  ObjectDescription shortCalls;
  shortCalls.name = "oShort";
  EventDescription create, step;
  create.kind = 0;
  create.code = "short_create";
  step.kind = 3;
  step.code = "short_step";
  shortCalls.events = {create, step};
  g.objects.push_back(shortCalls);
  InstanceDescription placed;
  placed.object = "oShort";
  placed.id = 100013;
  g.rooms[0].instances.push_back(placed);
  std::string error;
  ASSERT_TRUE(BuiltGame_Start(g, &error)) << error;
  EXPECT_EQ(GlobalText("cam"), "-1");
  EXPECT_EQ(GlobalText("after"), "1");
  EXPECT_EQ(LastErrorText(), "camera_create_view() - must have at least 4 arguments");
  EXPECT_EQ(ErrorAbort, 0);

  // The compiled game's gate: the same call, the same answer.
  int32_t index = -1;
  ASSERT_TRUE(Function_Find("camera_create_view", &index));
  RValue values[3], result;
  RValue* args[3];
  for (int i = 0; i < 3; i++) {
    ValueMakeReal(&values[i], 100);
    args[i] = &values[i];
  }
  ValueFree(&ErrorLast);
  ValueSetUndefined(&result);
  CallBuiltinByIndex(nullptr, nullptr, &result, 3, index, args);
  EXPECT_EQ(ValueToReal(&result), -1);
  EXPECT_EQ(LastErrorText(), "camera_create_view() - must have at least 4 arguments");
  EXPECT_EQ(ErrorAbort, 0);

  RunFrame();
  EXPECT_NE(LastErrorText().find("Illegal argument count or type"), std::string::npos) << LastErrorText();
  EXPECT_EQ(ErrorAbort, 1);
  BuiltGame_Stop();
  ErrorAbort = 0;
}

// variable_global_set writes a global as the interpreter's global stores do: a slot that held a value
// keeps its flags, whatever the flags of the value written. So a global that the code made deletable
// (the first store gives it flags 7) is still deleted by a scoped delete after the built-in has written
// it. The delete's answer goes to a global as 1 or 0, then whether the name still exists.
TEST(VmGame, AGlobalSetByNameKeepsItsFlags) {
  VmTestDropInstances();
  auto deleteAfterSet = [](const std::string& name) {
    return "        push.d 1\n        conv.d.v\n        pop.v.v scoped." + name +
           "\n        push.d 2\n        conv.d.v\n        push.s \"" + name +
           "\"\n        conv.s.v\n        call.i variable_global_set 2\n        popz.v\n"
           "        pop.v.~ scoped." +
           name + "\n        pop.v.v global." + name + "_deleted\n" + "        push.s \"" + name +
           "\"\n        conv.s.v\n        call.i variable_global_exists 1\n" + "        pop.v.v global." +
           name + "_exists\n";
  };
  GameDescription g;
  g.header.gameName = "flags";
  g.header.infoFlags = uint32_t(INFO_OBJECT_RUNTIME);
  g.byteCode = ".code flags_create\n" + deleteAfterSet("kept");
  ObjectDescription o;
  o.name = "oFlags";
  EventDescription create;
  create.kind = 0;
  create.code = "flags_create";
  o.events = {create};
  g.objects = {o};
  RoomDescription room;
  room.name = "r0";
  InstanceDescription placed;
  placed.object = "oFlags";
  placed.id = 100001;
  room.instances = {placed};
  g.rooms = {room};
  std::string error;
  ASSERT_TRUE(BuiltGame_Start(g, &error)) << error;
  EXPECT_EQ(GlobalText("kept_deleted"), "1");
  EXPECT_EQ(GlobalText("kept_exists"), "0");
  BuiltGame_Stop();
}

// The body of the container's VARI chunk (0 when it has none).
uint32_t VariBody(const std::vector<uint8_t>& d) {
  for (uint32_t pos = 8; pos + 8 <= d.size();) {
    uint32_t length = Le_ReadU32(d.data() + pos + 4);
    if (std::memcmp(d.data() + pos, "VARI", 4) == 0) return pos + 8;
    pos += 8 + length;
  }
  return 0;
}

// Variable counts and slots the file cannot hold (a count of a billion slots, a slot past its count)
// are refused when the game data is checked, naming the field, and a runner given such a file says
// so and ends with the start-up failure's code instead of asking for the memory (or crashing).
TEST(VmGame, VariableCountsAndSlotsTheFileCannotHoldAreRefused) {
  std::vector<uint8_t> good;
  std::string error;
  ASSERT_TRUE(GameDataBuilder_Build(Game(), {}, &good, &error)) << error;
  const uint32_t vari = VariBody(good);
  ASSERT_NE(vari, 0u);
  GameDataError fault;
  ASSERT_TRUE(GameData_Check(good.data(), uint32_t(good.size()), -1, &fault)) << fault.message;
  struct Case {
    uint32_t field;  // offset in the chunk body
    uint32_t value;
    const char* message;
  } cases[] = {
      {0, 0x0FFFFFFF, "global variable count 268435455"},
      {0, 0x10000000, "global variable count"},
      {0, 0x7FFFFFFF, "global variable count"},
      {0, 0xFFFFFFFF, "global variable count -1"},
      {4, 0x0FFFFFFF, "instance variable count"},
      {4, 0x10000000, "instance variable count"},
      {4, 0x7FFFFFFF, "instance variable count"},
      {8, 0x0FFFFFFF, "local variable count"},
      {8, 0x10000000, "local variable count"},
      {8, 0x7FFFFFFF, "local variable count"},
      {8, 0x80000000, "local variable count"},
      // The first record's slot (a global or an instance variable): past its count, and far past it.
      {12 + 8, 0x7FFFFFFF, "variable slot 2147483647"},
      {12 + 8, 0xFFFFFFFF, "variable slot -1"},
  };
  const std::string dir = std::getenv("TEST_TMPDIR") ? std::getenv("TEST_TMPDIR") : "/tmp";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.field) + " = " + std::to_string(c.value));
    std::vector<uint8_t> bad = good;
    Le_WriteU32(bad.data() + vari + c.field, c.value);
    std::memset(&fault, 0, sizeof fault);
    EXPECT_FALSE(GameData_Check(bad.data(), uint32_t(bad.size()), -1, &fault));
    EXPECT_STREQ(fault.chunk, "VARI");
    EXPECT_NE(std::strstr(fault.message, c.message), nullptr) << fault.message;

    const std::string path = dir + "/kq_hostile_vari.win";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bad.data(), 1, bad.size(), f), bad.size());
    std::fclose(f);
    ProgramRun run = RunProgram("kqrunner", "-headless -frames 2 -game " + path);
    EXPECT_EQ(run.exitCode, 1) << run.out;
    EXPECT_NE(run.out.find("chunk VARI"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
  }
}

// The script trace names every byte-code run (its code object) and script call (the script) on the
// release console; -trace or a non-zero Trace in the options file beside the game switches it on at
// start, and no other setting does (a script's debug_event can later).
TEST(VmGame, TheScriptTraceComesFromTheCommandLineOrTheOptionsFile) {
  std::vector<uint8_t> data;
  std::string error;
  ASSERT_TRUE(GameDataBuilder_Build(Game(), {}, &data, &error)) << error;
  const std::string dir =
      std::string(std::getenv("TEST_TMPDIR") ? std::getenv("TEST_TMPDIR") : "/tmp") + "/kq_trace";
  ASSERT_EQ(std::system(("rm -rf " + dir + " && mkdir -p " + dir).c_str()), 0);
  std::ofstream(dir + "/game.win", std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  struct Case {
    const char* ini;  // null: no options file
    const char* arguments;
    bool traced;
  } cases[] = {
      {nullptr, "", false},
      {nullptr, "-trace ", true},
      {"[DEFAULT]\nTrace=1\n", "", true},
      {"[DEFAULT]\nTrace=0\nDebug=1\n", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ini ? c.ini : "no options file") + " " + c.arguments);
    std::remove((dir + "/options.ini").c_str());
    if (c.ini) std::ofstream(dir + "/options.ini") << c.ini;
    std::remove((dir + "/out.txt").c_str());
    ProgramRun run = RunProgram("kqrunner", std::string(c.arguments) + "-headless -frames 2 -debugoutput " +
                                                dir + "/out.txt -game " + dir + "/game.win");
    EXPECT_EQ(run.exitCode, 0) << run.out;
    std::ifstream in(dir + "/out.txt");
    std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(out.find("script = runner_create\n") != std::string::npos, c.traced) << out;
    // A run names its code object; a call names the script it calls ("fact", whose code is fact_code).
    EXPECT_EQ(out.find("script call = fact\n") != std::string::npos, c.traced) << out;
    EXPECT_EQ(out.find("script call = fact_code"), std::string::npos) << out;
  }
}

TEST(VmGame, TheDescriptionNamesItsByteCodeFile) {
  std::string dir = std::getenv("TEST_TMPDIR") ? std::getenv("TEST_TMPDIR") : "/tmp";
  std::ofstream(dir + "/game.kqasm") << ".code main\n exit.i\n";
  GameDescription game;
  std::string manifest, error;
  ASSERT_TRUE(GameDescription_FromJson(R"({"byte_code": "game.kqasm"})", dir, &game, &manifest, &error))
      << error;
  EXPECT_EQ(game.byteCode, ".code main\n exit.i\n");
  EXPECT_FALSE(GameDescription_FromJson(R"({"byte_code": "missing.kqasm"})", dir, &game, &manifest, &error));
}

}  // namespace
