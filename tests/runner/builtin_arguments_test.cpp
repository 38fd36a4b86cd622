// Every built-in of the table, called the way a game calls it with every argument of a kind no reader
// takes, in a started game whose run-time errors return (as in a launched game or the debugger's
// evaluation). Two things must hold for each: it survives the errors, going on with the readers'
// defaults, and it reads its arguments first to last and each once, so a call with several bad arguments
// ends on the first one's error and names each bad one once. The compiler evaluates a call's arguments
// last to first, so reading several arguments inside one expression reverses them; this test is what
// catches that. A built-in that looks up a handle first stops at a bad one before reading the rest, so
// the second check calls each again with a valid handle of every kind the game can make in front.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/arg_readers.h"
#include "core/function_table.h"
#include "core/runtime_error.h"
#include "core/value.h"
#include "world/instance.h"
#include "world/run_room.h"
#include "tests/support/built_game.h"
#include "tests/support/builtin_call.h"
#include "tools/gamedata_builder/texture_packer.h"

namespace {

// Built-ins whose own rules read their arguments in another order, with the reason.
const std::map<std::string, const char*> kOtherOrder = {
    {"place_meeting", "the target first: -4 tests nothing, and only then are x and y read"},
    {"position_meeting", "the target first: it chooses the search, which reads the point its own way"},
    {"ads_move", "the slot (argument 3) first, then the position"},
    {"part_system_layer", "the layer first: with none, nothing happens and the system is not read"},
    {"network_send_broadcast",
     "the buffer (argument 3) first: with none, \"Illegal Buffer ID\" and nothing else"},
    {"mp_grid_path", "the path (argument 2) first: with none, nothing else is read"},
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

// A handle of every kind the started game can make, and the kinds that share its value.
struct Handle {
  std::string kind;
  int others;  // kinds whose handle has the same value
  RValue value;
  std::string Label() const {
    return others ? kind + " (or " + std::to_string(others) + " other kinds)" : kind;
  }
};

bool SameValue(const RValue& a, const RValue& b) {
  if ((a.kind & VALUE_KIND_MASK) != (b.kind & VALUE_KIND_MASK)) return false;
  if ((a.kind & VALUE_KIND_MASK) == VALUE_PTR) return a.ptr == b.ptr;
  return a.real == b.real;
}

void AddHandle(std::vector<Handle>* handles, const std::string& kind, RValue value) {
  const uint32_t k = value.kind & VALUE_KIND_MASK;
  ASSERT_TRUE(k == VALUE_REAL || k == VALUE_INT32 || k == VALUE_INT64 || k == VALUE_PTR || k == VALUE_BOOL)
      << kind << " made a value of kind " << ValueKindName(&value);
  if (k == VALUE_INT32 || k == VALUE_INT64 || k == VALUE_BOOL) {
    double d = k == VALUE_INT32 ? double(value.v32) : k == VALUE_INT64 ? double(value.v64) : value.real;
    value = RValue{};
    value.kind = VALUE_REAL;
    value.real = d;
  }
  if (k != VALUE_PTR) {
    ASSERT_GE(value.real, 0) << kind << " was not made";
  }
  for (Handle& h : *handles)
    if (SameValue(h.value, value)) {
      h.others++;
      return;
    }
  handles->push_back({kind, 0, value});
}

// A file of the skeleton tests' data ("" when it cannot be read).
std::string SkeletonFile(const char* name) {
  std::ifstream in(std::string(KQ_SKELETON_DATA_DIR) + "/" + name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The game of the first check with one asset of every other kind the game data holds (and a skeleton
// sprite with an object that shows it); the layer mode's game has the new audio.
GameDescription GameWithEveryAsset(uint32_t majorVersion) {
  GameDescription g = Game(majorVersion);
  SpriteDescription bones;
  bones.name = "sBones";
  bones.skeletonJson = SkeletonFile("hero.json");
  bones.skeletonAtlas = SkeletonFile("hero.atlas");
  Picture page;
  page.width = page.height = 64;
  page.pixels.assign(64 * 64, 0xFFFFFFFFu);
  std::string error;
  Picture_EncodePng(page, &bones.skeletonPage, &error);
  bones.skeletonPageWidth = bones.skeletonPageHeight = 64;
  bones.width = 64, bones.height = 80;
  g.sprites.push_back(bones);
  ObjectDescription boned;
  boned.name = "oBones";
  boned.sprite = 1;
  g.objects.push_back(boned);
  g.byteCode = ".code sc_nothing\n        exit.i\n";
  g.scripts = {{"scNothing", "sc_nothing"}};
  if (majorVersion >= 2) g.options.flags |= 4;
  SoundDescription sound;
  sound.name = "xClick";
  sound.oggName = "xClick.ogg";  // a name only: nothing is played
  g.sounds = {sound};
  BackgroundDescription b;
  b.name = "bBack";
  b.width = b.height = 4;
  b.pixels.assign(16, 0xFF00FF00u);
  g.backgrounds = {b};
  PathDescription path;
  path.name = "pLine";
  path.points = {{0, 0, 100}, {10, 10, 100}};
  g.paths = {path};
  FontDescription f;
  f.name = "fMain";
  f.faceName = "Face";
  f.sheet.width = f.sheet.height = 4;
  f.sheet.pixels.assign(16, 0xFFFFFFFFu);
  FontGlyphDescription glyph;
  glyph.character = 'A';
  glyph.x = glyph.y = 1;
  glyph.width = glyph.height = 2;
  glyph.shift = 3;
  f.sheet.glyphs = {glyph};
  g.fonts = {f};
  TimeLineDescription t;
  t.name = "tlNone";
  g.timeLines = {t};
  g.shaders = {
      {"shPlain", 1, "float4 main() : POSITION { return 0; }", "float4 main() : COLOR { return 1; }"}};
  return g;
}

// Makes one handle of each kind in the started game (an asset of the game's own, or a new one).
void MakeHandles(uint32_t majorVersion, std::vector<Handle>* handles) {
  auto made = [&](const std::string& kind, const char* maker, std::vector<RValue> args) {
    AddHandle(handles, kind, CallValue(maker, std::move(args)));
  };
  for (const char* kind :
       {"sprite", "object", "room", "sound", "background", "path", "font", "time line", "shader", "script"})
    AddHandle(handles, kind, Num(0));
  AddHandle(handles, "instance id", Num(100001));
  AddHandle(handles, "skeleton sprite", Num(1));
  made("buffer", "buffer_create", {Num(16), Num(1), Num(1)});
  for (const char* kind : {"ds_map", "ds_list", "ds_stack", "ds_queue", "ds_priority"})
    made(kind, (std::string(kind) + "_create").c_str(), {});
  made("ds_grid", "ds_grid_create", {Num(4), Num(4)});
  made("surface", "surface_create", {Num(8), Num(8)});
  made("new path", "path_add", {});
  made("new time line", "timeline_add", {});
  made("motion grid", "mp_grid_create", {Num(0), Num(0), Num(4), Num(4), Num(8), Num(8)});
  made("texture", "sprite_get_texture", {Num(0), Num(0)});
  Call("vertex_format_begin", {});
  Call("vertex_format_add_position", {});
  RValue format = CallValue("vertex_format_end", {});
  AddHandle(handles, "vertex format", format);
  made("vertex buffer", "vertex_create_buffer", {});
  {  // one with a vertex in it, closed
    RValue filled = CallValue("vertex_create_buffer", {});
    CallValue("vertex_begin", {filled, format});
    CallValue("vertex_position", {filled, Num(1), Num(2)});
    CallValue("vertex_end", {filled});
    AddHandle(handles, "vertex buffer with a vertex", filled);
  }
  made("skeleton sprite instance", "instance_create", {Num(16), Num(16), Num(1)});
  made("socket", "network_create_socket", {Num(0)});
  made("server socket", "network_create_server", {Num(0), Num(0), Num(4)});
  if (majorVersion >= 2) {  // the new audio and the layers
    made("audio emitter", "audio_emitter_create", {});
    made("audio sync group", "audio_create_sync_group", {Num(0)});
    made("audio queue", "audio_create_play_queue", {Num(1), Num(8000), Num(0)});
    RValue samples = CallValue("buffer_create", {Num(16), Num(1), Num(1)});
    for (int k = 0; k < 8; k++) CallValue("buffer_write", {samples, Num(1), Num(128)});
    made("buffer sound", "audio_create_buffer_sound", {samples, Num(1), Num(8000), Num(0), Num(8), Num(0)});
    RValue layer = CallValue("layer_create", {Num(50), Text("lMade")});
    AddHandle(handles, "layer", layer);
    made("camera", "camera_create", {});
    made("layer sprite", "layer_sprite_create", {layer, Num(0), Num(0), Num(0)});
    made("layer background", "layer_background_create", {layer, Num(0)});
    made("tile map", "layer_tilemap_create", {layer, Num(0), Num(0), Num(0), Num(4), Num(4)});
  }
}

int g_Progress = -1;
std::vector<std::string> g_Reports;
void KeepReport(const char* text, bool) { g_Reports.push_back(text); }

void Say(const std::string& line) {
  std::string text = line + "\n";
  ssize_t ignored = write(g_Progress, text.data(), text.size());
  (void)ignored;
}

// The argument numbers (from 1) that the reports since `from` name for this built-in, in order.
std::vector<int> Named(const std::string& name, size_t from) {
  const std::string own = name + " argument ";
  std::vector<int> order;
  for (size_t i = from; i < g_Reports.size(); i++)
    if (g_Reports[i].compare(0, own.size(), own) == 0)
      order.push_back(std::atoi(g_Reports[i].c_str() + own.size()));
  return order;
}

std::string Sequence(const std::vector<int>& order) {
  std::string seq;
  for (int n : order) seq += " " + std::to_string(n);
  return seq;
}

bool Rises(const std::vector<int>& order) {
  for (size_t k = 1; k < order.size(); k++)
    if (order[k] <= order[k - 1]) return false;
  return true;
}

// In the child: calls entry `index` with each count, with each handle as its first argument and the
// rest undefined; where it stops before its last argument, also with each handle there. Each call is
// announced on the pipe before it is made ("call LABEL"), and each whose named arguments do not rise
// is written after it ("order LABEL: 2 1").
void CallWithEveryHandle(CInstance* self, int32_t index, const std::string& name,
                         const std::vector<int32_t>& counts, const std::vector<Handle>& handles,
                         const std::string& where = "") {
  auto call = [&](int32_t argc, const std::vector<const Handle*>& given, const std::vector<int>& at,
                  const std::string& label) {
    Say("call " + label);
    std::vector<RValue> values(static_cast<size_t>(argc));
    std::vector<RValue*> pointers;
    for (RValue& v : values) {
      v = RValue{};
      v.kind = VALUE_UNDEFINED;
      pointers.push_back(&v);
    }
    for (size_t k = 0; k < given.size(); k++) values[size_t(at[k])] = given[k]->value;
    RValue result{};
    result.kind = VALUE_UNDEFINED;
    const size_t from = g_Reports.size();
    CallBuiltinByIndex(self, self, &result, argc, index, pointers.data());
    std::vector<int> order = Named(name, from);
    if (!Rises(order)) Say("order " + label + ":" + Sequence(order));
    return order;
  };
  for (int32_t argc : counts)
    for (const Handle& first : handles) {
      const std::string label =
          name + " (" + where + std::to_string(argc) + " arguments, " + first.Label() + " first";
      std::vector<int> order = call(argc, {&first}, {0}, label + ")");
      // Stopped in order at an argument before the last: perhaps a second handle.
      if (order.empty() || !Rises(order) || order.back() < 2 || order.back() >= argc) continue;
      const int at = order.back() - 1;
      for (const Handle& second : handles)
        call(argc, {&first, &second}, {0, at},
             label + ", " + second.Label() + " as argument " + std::to_string(at + 1) + ")");
    }
}

// Every entry that takes two arguments or more, in a child process each, called with a valid handle of
// each kind first: the lists of those that did not survive and of those whose named arguments did not
// rise.
void CheckAfterEveryHandle(uint32_t majorVersion, std::string* crashed, std::string* outOfOrder) {
  std::string error;
  ASSERT_TRUE(BuiltGame_Start(GameWithEveryAsset(majorVersion), &error)) << error;
  CInstance* self = RoomSwitch_ActiveHead();
  ASSERT_NE(self, nullptr);
  std::vector<Handle> handles;
  MakeHandles(majorVersion, &handles);
  // The skeleton built-ins work on the calling instance, and stop at once unless its sprite is a
  // skeleton sprite: they are called again from the one that shows sBones.
  CInstance* boned = nullptr;
  for (const Handle& h : handles)
    if (h.kind == "skeleton sprite instance") boned = InstanceById(int32_t(h.value.real));
  ASSERT_NE(boned, nullptr);
  int32_t count = Function_Count();
  for (int32_t index = 0; index < count; index++) {
    FunctionEntry* entry = nullptr;
    int32_t registered = 0;
    Function_GetEntry(index, &entry, nullptr, &registered, nullptr);
    const std::string name = entry->name;
    // array_create's first argument is a size, and a vertex format's id (16,777,216 and up) as that size
    // fills hundreds of megabytes a call: too slow for a loaded machine, and it has nothing after it to
    // read in another order than the value.
    if (WaitsForThePlayer(name) || ReadsLastToFirst(name) || kOtherOrder.count(name) ||
        name == "array_create")
      continue;
    std::vector<int32_t> counts = {registered};
    if (registered < 0) counts = {2, 3, 4, 5, 6, 8};
    if (registered >= 0 && registered < 2) continue;
    for (int attempt = 0; attempt < 2; attempt++) {
      int fds[2];
      ASSERT_EQ(pipe(fds), 0);
      std::fflush(nullptr);
      pid_t pid = fork();
      if (pid == 0) {
        close(fds[0]);
        g_Progress = fds[1];
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        // Every handle in turn, some calls growing a list to a handle's value: room for a loaded machine.
        alarm(60);
        RuntimeError_SetReportHandler(KeepReport);
        CallWithEveryHandle(self, index, name, counts, handles);
        if (name.rfind("skeleton_", 0) == 0 || name.rfind("draw_skeleton", 0) == 0)
          CallWithEveryHandle(boned, index, name, counts, handles, "from the skeleton instance, ");
        Say("done");
        _exit(0);
      }
      close(fds[1]);
      std::string said;
      char buffer[4096];
      ssize_t n;
      while ((n = read(fds[0], buffer, sizeof buffer)) > 0) said.append(buffer, size_t(n));
      close(fds[0]);
      int status = 0;
      waitpid(pid, &status, 0);
      const bool timedOut = WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM;
      if (timedOut && attempt == 0) continue;  // a child forked while another thread held a lock: once more
      std::string last;
      int wrong = 0;  // calls out of order: the first is shown, and how many
      size_t start = 0;
      while (start < said.size()) {
        size_t end = said.find('\n', start);
        std::string line = said.substr(start, end - start);
        start = end == std::string::npos ? said.size() : end + 1;
        if (line.compare(0, 5, "call ") == 0) last = line.substr(5);
        if (line.compare(0, 6, "order ") == 0 && wrong++ == 0) *outOfOrder += line.substr(6);
      }
      if (wrong) *outOfOrder += wrong > 1 ? " (and " + std::to_string(wrong - 1) + " more calls)\n" : "\n";
      if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0))
        *crashed += last + (timedOut ? " (timed out)\n" : "\n");
      break;
    }
  }
  BuiltGame_Stop();
}

TEST(BuiltinArguments, EveryBuiltinReadsTheArgumentsAfterAValidHandleInOrder) {
  for (uint32_t majorVersion : {1u, 2u}) {
    SCOPED_TRACE(majorVersion == 2 ? "layer mode" : "classic mode");
    std::string crashed, outOfOrder;
    CheckAfterEveryHandle(majorVersion, &crashed, &outOfOrder);
    EXPECT_EQ(crashed, "") << "built-ins that did not survive a valid handle and arguments no reader takes";
    EXPECT_EQ(outOfOrder, "")
        << "built-ins that read an argument after a valid handle out of order, or twice";
  }
}

}  // namespace
