// Every built-in of the table, called the way a game calls it with every argument of a kind no reader
// takes, in a started game whose run-time errors return (as in a launched game or the debugger's
// evaluation). Two things must hold for each: it survives the errors, going on with the readers'
// defaults, and it reads its arguments first to last and each once, so a call with several bad arguments
// ends on the first one's error and names each bad one once. The compiler evaluates a call's arguments
// last to first, so reading several arguments inside one expression reverses them; this test is what
// catches that.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/function_table.h"
#include "core/runtime_error.h"
#include "core/value.h"
#include "world/run_room.h"
#include "tests/support/built_game.h"

namespace {

// Built-ins whose own rules read their arguments in another order, with the reason.
const std::map<std::string, const char*> kOtherOrder = {
    {"place_meeting", "the target first: -4 tests nothing, and only then are x and y read"},
    {"position_meeting", "the target first: it chooses the search, which reads the point its own way"},
    {"ads_move", "the slot (argument 3) first, then the position"},
    {"part_system_layer", "the layer first: with none, nothing happens and the system is not read"},
};

// These wait for the player's key or button, which never comes here.
bool WaitsForThePlayer(const std::string& name) { return name == "keyboard_wait" || name == "mouse_wait"; }

// The particle built-ins read from the last argument to the first, as their rules say; the two that
// place a system on a layer do not.
bool ReadsLastToFirst(const std::string& name) {
  if (name == "part_system_create_layer" || name == "part_system_layer") return false;
  return name.rfind("part_", 0) == 0 || name.rfind("effect_", 0) == 0;
}

// Major version 2 is the layer mode, which registers built-ins of its own.
GameDescription Game(uint32_t majorVersion) {
  GameDescription g;
  g.header.gameName = "argtest";
  g.header.versionWords[0] = majorVersion;
  g.header.width = 64;
  g.header.height = 48;
  SpriteDescription s;
  s.name = "sDot";
  Picture p;
  p.width = p.height = 4;
  p.pixels.assign(16, 0xFFFFFFFFu);
  s.frames = {p};
  g.sprites = {s};
  ObjectDescription o;
  o.name = "oThing";
  o.sprite = 0;
  g.objects = {o};
  RoomDescription room;
  room.name = "rOnly";
  room.width = 64;
  room.height = 48;
  InstanceDescription i;
  i.object = "oThing";
  i.id = 100001;
  i.x = 8;
  i.y = 8;
  room.instances = {i};
  g.rooms = {room};
  return g;
}

int g_ErrorPipe = -1;

void ToPipe(const char* text, bool) {
  std::string line = text;
  for (char& c : line)
    if (c == '\n') c = ' ';
  line += '\n';
  ssize_t ignored = write(g_ErrorPipe, line.data(), line.size());
  (void)ignored;
}

enum Outcome { kRan, kCrashed, kTimedOut };

// Calls table entry `index` in a child process; its error texts, one per line, come back in *errors.
Outcome CallInChild(int32_t index, int32_t argc, CInstance* self, std::string* errors) {
  int fds[2];
  if (pipe(fds) != 0) return kCrashed;
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    g_ErrorPipe = fds[1];
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    alarm(20);
    RuntimeError_SetReportHandler(ToPipe);
    std::vector<RValue> values(size_t(argc < 1 ? 1 : argc));
    std::vector<RValue*> pointers;
    for (RValue& v : values) {
      v = RValue{};
      v.kind = VALUE_UNDEFINED;
      pointers.push_back(&v);
    }
    RValue result{};
    result.kind = VALUE_UNDEFINED;
    CallBuiltinByIndex(self, self, &result, argc, index, pointers.data());
    _exit(0);
  }
  close(fds[1]);
  char buffer[4096];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) errors->append(buffer, size_t(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return kRan;
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) return kTimedOut;
  return kCrashed;
}

// The lines of the table entries that do not survive, and of those whose reported argument numbers do
// not rise, in a started game of that major version.
void CheckEveryEntry(uint32_t majorVersion, std::string* crashed, std::string* outOfOrder,
                     std::string* listed) {
  std::string error;
  ASSERT_TRUE(BuiltGame_Start(Game(majorVersion), &error)) << error;
  CInstance* self = RoomSwitch_ActiveHead();
  ASSERT_NE(self, nullptr);
  int32_t count = Function_Count();
  for (int32_t index = 0; index < count; index++) {
    FunctionEntry* entry = nullptr;
    int32_t registered = 0;
    Function_GetEntry(index, &entry, nullptr, &registered, nullptr);
    std::string name = entry->name;
    if (WaitsForThePlayer(name)) continue;
    // A variable count is tried with several counts: some refuse all but one of them.
    std::vector<int32_t> counts = {registered};
    if (registered < 0) counts = {1, 2, 3, 4, 5, 6, 8};
    for (int32_t argc : counts) {
      std::string label = name + (registered < 0 ? " (" + std::to_string(argc) + " arguments)" : "");
      std::string errors;
      Outcome outcome = CallInChild(index, argc, self, &errors);
      if (outcome == kTimedOut) {  // a child forked while another thread held a lock: once more
        errors.clear();
        outcome = CallInChild(index, argc, self, &errors);
      }
      if (outcome != kRan) {
        *crashed += label + (outcome == kTimedOut ? " (timed out)\n" : "\n");
        continue;
      }
      if (kOtherOrder.count(name)) {
        *listed += name + "\n";
        continue;
      }
      if (argc < 2 || ReadsLastToFirst(name)) continue;
      const std::regex own("^" + std::regex_replace(name, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                           " argument ([0-9]+) ");
      std::vector<int> order;
      size_t start = 0;
      while (start < errors.size()) {
        size_t end = errors.find('\n', start);
        std::string line = errors.substr(start, end - start);
        start = end == std::string::npos ? errors.size() : end + 1;
        std::smatch m;
        if (std::regex_search(line, m, own)) order.push_back(std::stoi(m[1]));
      }
      for (size_t k = 1; k < order.size(); k++)
        if (order[k] <= order[k - 1]) {
          std::string seq;
          for (int n : order) seq += " " + std::to_string(n);
          *outOfOrder += label + ":" + seq + "\n";
          break;
        }
    }
  }
  BuiltGame_Stop();
}

TEST(BuiltinArguments, EveryBuiltinReadsItsArgumentsInOrderAndSurvivesTheirErrors) {
  std::string listed;
  for (uint32_t majorVersion : {1u, 2u}) {
    SCOPED_TRACE(majorVersion == 2 ? "layer mode" : "classic mode");
    std::string crashed, outOfOrder;
    CheckEveryEntry(majorVersion, &crashed, &outOfOrder, &listed);
    EXPECT_EQ(crashed, "") << "built-ins that did not survive arguments no reader takes";
    EXPECT_EQ(outOfOrder, "") << "built-ins that read an argument before an earlier one, or twice";
  }
  // Every listed built-in must still be in the table and still survive.
  for (const auto& [name, reason] : kOtherOrder)
    EXPECT_NE(listed.find(name + "\n"), std::string::npos) << name << ": " << reason;
}

}  // namespace
