// Every built-in of the table, called through the gate with the numbers a script can make that no
// integer holds: NaN, both infinities and +/-1e300, each in turn in every argument position with the
// other arguments 0 (so that handles of the first of each kind are found and the call goes deep). A
// built-in must survive each; under the sanitizer build, a double converted to an integer type it does
// not fit stops the child, and the test names the call and the sanitizer's line. The second test is a
// table of the conversions that once went wrong, each with the result it must give.
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/function_table.h"
#include "core/runtime_error.h"
#include "core/value.h"
#include "world/instance.h"
#include "world/run_room.h"
#include "tests/support/built_game.h"
#include "tests/support/builtin_call.h"
#include "tools/gamedata_builder/texture_packer.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Unfit {
  const char* label;
  double value;
};
const Unfit kUnfit[] = {{"NaN", kNaN}, {"+inf", kInf}, {"-inf", -kInf}, {"1e300", 1e300}, {"-1e300", -1e300}};

// Built-ins left out, with the reason.
bool LeftOut(const std::string& name) {
  // These wait for the player's key or button, which never comes here.
  if (name == "keyboard_wait" || name == "mouse_wait") return true;
  // A size or a count this large is the script's own request for that much memory or time.
  return name == "array_create" || name == "sleep";
}

// A maximum distance this large asks for 2^31 unit steps through an empty room: the script's own
// request for that much time. The argument (from 0) that is not given a large number.
int32_t StepBudget(const std::string& name) {
  if (name == "move_contact_solid" || name == "move_contact_all" || name == "move_outside_solid" ||
      name == "move_outside_all" || name == "action_move_contact")
    return 1;
  return -1;
}

std::string SkeletonFile(const char* name) {
  std::ifstream in(std::string(KQ_SKELETON_DATA_DIR) + "/" + name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// One asset of each kind, a skeleton sprite among them, and a room with one instance.
GameDescription Game(uint32_t majorVersion) {
  GameDescription g;
  g.header.gameName = "numbers";
  g.header.versionWords[0] = majorVersion;
  g.header.width = 64;
  g.header.height = 48;
  SpriteDescription s;
  s.name = "sDot";
  Picture p;
  p.width = p.height = 4;
  p.pixels.assign(16, 0xFFFFFFFFu);
  s.frames = {p, p};
  g.sprites = {s};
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
  ObjectDescription o;
  o.name = "oThing";
  o.sprite = 0;
  ObjectDescription boned;
  boned.name = "oBones";
  boned.sprite = 1;
  g.objects = {o, boned};
  RoomDescription room;
  room.name = "rOnly";
  room.width = 64;
  room.height = 48;
  InstanceDescription i;
  i.object = "oThing";
  i.id = 100001;
  i.x = 8;
  i.y = 8;
  InstanceDescription b = i;
  b.object = "oBones";
  b.id = 100002;
  room.instances = {i, b};
  g.rooms = {room};
  g.byteCode = ".code sc_nothing\n        exit.i\n";
  g.scripts = {{"scNothing", "sc_nothing"}};
  if (majorVersion >= 2) g.options.flags |= 4;
  SoundDescription sound;
  sound.name = "xClick";
  sound.oggName = "xClick.ogg";
  g.sounds = {sound};
  BackgroundDescription back;
  back.name = "bBack";
  back.width = back.height = 4;
  back.pixels.assign(16, 0xFF00FF00u);
  g.backgrounds = {back};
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
  return g;
}

// The first handle of each kind a script makes, so that 0 names one.
void MakeHandles(uint32_t majorVersion) {
  auto make = [](const char* maker, std::vector<RValue> args) {
    RValue r = CallValue(maker, std::move(args));
    ValueRelease(&r);
  };
  make("buffer_create", {Num(16), Num(1), Num(1)});
  for (const char* maker :
       {"ds_map_create", "ds_list_create", "ds_stack_create", "ds_queue_create", "ds_priority_create"})
    make(maker, {});
  make("ds_grid_create", {Num(4), Num(4)});
  make("surface_create", {Num(8), Num(8)});
  make("mp_grid_create", {Num(0), Num(0), Num(4), Num(4), Num(8), Num(8)});
  make("part_system_create", {});
  make("part_type_create", {});
  if (majorVersion >= 2) {
    make("audio_emitter_create", {});
    make("camera_create", {});
  }
}

int g_Progress = -1;

void Say(const std::string& line) {
  std::string text = line + "\n";
  ssize_t ignored = write(g_Progress, text.data(), text.size());
  (void)ignored;
}

void Quiet(const char*, bool) {}

// In the child: every count, every position, every number; each call announced before it is made.
void CallWithEveryNumber(CInstance* self, int32_t index, const std::string& name,
                         const std::vector<int32_t>& counts, const std::string& where) {
  for (int32_t argc : counts)
    for (int32_t at = 0; at < argc; at++)
      for (const Unfit& u : kUnfit) {
        if (at == StepBudget(name) && u.value == u.value && u.value > 0) continue;
        Say("call " + name + "(" + where + std::to_string(argc) + " arguments, " + u.label + " as argument " +
            std::to_string(at + 1) + ")");
        std::vector<RValue> values(static_cast<size_t>(argc));
        std::vector<RValue*> pointers;
        for (int32_t k = 0; k < argc; k++) {
          values[size_t(k)] = Num(k == at ? u.value : 0.0);
          pointers.push_back(&values[size_t(k)]);
        }
        RValue result{};
        result.kind = VALUE_UNDEFINED;
        CallBuiltinByIndex(self, self, &result, argc, index, pointers.data());
      }
}

// The lines of the sanitizer's (or the runtime's) report in the child's error output.
std::string Findings(FILE* err) {
  std::string found;
  std::rewind(err);
  char line[2048];
  while (std::fgets(line, sizeof line, err))
    if (std::strstr(line, "runtime error:") || std::strstr(line, "ERROR: AddressSanitizer")) found += line;
  return found;
}

void CheckEveryEntry(uint32_t majorVersion, std::string* failed) {
  std::string error;
  ASSERT_TRUE(BuiltGame_Start(Game(majorVersion), &error)) << error;
  CInstance* self = InstanceById(100001);
  CInstance* boned = InstanceById(100002);
  ASSERT_NE(self, nullptr);
  ASSERT_NE(boned, nullptr);
  MakeHandles(majorVersion);
  const int32_t count = Function_Count();
  for (int32_t index = 0; index < count; index++) {
    FunctionEntry* entry = nullptr;
    int32_t registered = 0;
    Function_GetEntry(index, &entry, nullptr, &registered, nullptr);
    const std::string name = entry->name;
    if (LeftOut(name)) continue;
    std::vector<int32_t> counts = {registered};
    if (registered < 0) counts = {1, 2, 3, 4, 6};
    if (registered == 0) continue;
    for (int attempt = 0; attempt < 2; attempt++) {
      int fds[2];
      ASSERT_EQ(pipe(fds), 0);
      FILE* err = std::tmpfile();
      ASSERT_NE(err, nullptr);
      std::fflush(nullptr);
      pid_t pid = fork();
      if (pid == 0) {
        close(fds[0]);
        g_Progress = fds[1];
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(fileno(err), 2);
        alarm(60);
        RuntimeError_SetReportHandler(Quiet);
        CallWithEveryNumber(self, index, name, counts, "");
        if (name.rfind("skeleton_", 0) == 0 || name.rfind("draw_skeleton", 0) == 0)
          CallWithEveryNumber(boned, index, name, counts, "from the skeleton instance, ");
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
      if (timedOut && attempt == 0) {  // a child forked while another thread held a lock: once more
        std::fclose(err);
        continue;
      }
      if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
        size_t last = said.rfind("call ");
        std::string call = last == std::string::npos ? name : said.substr(last + 5);
        if (!call.empty() && call.back() == '\n') call.pop_back();
        *failed += call + (timedOut ? " (timed out)" : "") + "\n" + Findings(err);
      }
      std::fclose(err);
      break;
    }
  }
  BuiltGame_Stop();
}

TEST(BuiltinNumbers, EveryBuiltinSurvivesNumbersNoIntegerHolds) {
  for (uint32_t majorVersion : {1u, 2u}) {
    SCOPED_TRACE(majorVersion == 2 ? "layer mode" : "classic mode");
    std::string failed;
    CheckEveryEntry(majorVersion, &failed);
    EXPECT_EQ(failed, "") << "built-ins that did not survive NaN, an infinity or 1e300";
  }
}

// The conversions that once went wrong, each with the result it must give. Under the sanitizer build
// each of the old conversions stopped the program.
TEST(BuiltinNumbers, NumbersNoIntegerHoldsGiveTheRuleResult) {
  std::string error;
  ASSERT_TRUE(BuiltGame_Start(Game(1), &error)) << error;
  CInstance* self = InstanceById(100001);
  ASSERT_NE(self, nullptr);
  MakeHandles(1);

  // Sprite assignment keeps image_index unless, truncated, it is past the frames (sDot has two).
  struct Index {
    float before, after;
  };
  const float inf = std::numeric_limits<float>::infinity();
  for (const Index& c : {Index{1.5f, 1.5f}, Index{2.0f, 0.0f}, Index{inf, 0.0f}, Index{-inf, -inf},
                         Index{-1e30f, -1e30f}, Index{1e30f, 0.0f}}) {
    SCOPED_TRACE(c.before);
    self->image_index = c.before;
    Call("action_sprite_set", {0, -1, 1}, self);
    EXPECT_EQ(self->image_index, c.after);
  }
  self->image_index = std::numeric_limits<float>::quiet_NaN();
  Call("action_sprite_set", {0, -1, 1}, self);
  EXPECT_TRUE(std::isnan(self->image_index)) << "NaN is past no frame count";

  // room_instance_add truncates its point; each call answers a new id.
  double last = 0;
  for (double x : {kNaN, kInf, -kInf, 1e300, -1e300, 12.9}) {
    SCOPED_TRACE(x);
    double id = Call("room_instance_add", {0, x, -x, 0});
    EXPECT_GT(id, last);
    last = id;
  }

  // Corners at either end of the integers: nothing to copy, nothing drawn, and no error.
  for (double v : {kNaN, kInf, -kInf, 1e300, -1e300}) {
    SCOPED_TRACE(v);
    Call("surface_copy", {0, v, v, 0});
    Call("surface_copy_part", {0, v, v, 0, v, v, 4, 4});
    Call("surface_copy_part", {0, 0, 0, 0, v, v, v, v});
    Call("draw_highscore", {v, v, -v, -v});
    Call("draw_highscore", {-v, -v, v, v});
    EXPECT_EQ(LastError(), "");
  }

  // A month read as the lowest integer is no date: 0 and the conversion error.
  for (double month : {1e300, -1e300}) {
    SCOPED_TRACE(month);
    EXPECT_EQ(Call("date_create_date", {2000, month, 1}), 0.0);
    EXPECT_EQ(Call("date_create_datetime", {2000, month, 1, 0, 0, 0}), 0.0);
  }
  BuiltGame_Stop();
}

}  // namespace
