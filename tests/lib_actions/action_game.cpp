/*
 * Builds a small game in memory, loads it once per process and gives each test a fresh room to run
 * action built-ins in. The event functions are plain C++ functions, tied by name to the events in
 * the game description, and leave what they saw in shared traces that the tests read. The fixture
 * resets those traces, the runner's globals and the error reporter around each test, since the
 * loaded game itself stays. Built-ins are called by name, and a frame is played by hand as step
 * events, movement and removals.
 */
#include "tests/lib_actions/action_game.h"

#include <cmath>

#include "core/code.h"
#include "core/function_table.h"
#include "gamedata/chunk_dispatch.h"
#include "gamedata/game_data.h"
#include "world/builtin_variables.h"
#include "world/event_dispatch.h"
#include "world/geometry.h"
#include "world/instance.h"
#include "world/prepare_game.h"
#include "world/room.h"
#include "world/room_table.h"
#include "world/run_room.h"
#include "lib/actions.h"
#include "app/frame_step.h"
#include "app/startup.h"
#include "tests/support/builtin_call.h"
#include "tests/support/embedded_game.h"
#include "tools/gamedata_builder/gamedata_builder.h"

std::vector<std::string>& ActionTrace() {
  static std::vector<std::string> trace;
  return trace;
}
std::vector<int32_t>& RelativeSeenByCreate() {
  static std::vector<int32_t> seen;
  return seen;
}
bool& MoverWantsMove() {
  static bool want;
  return want;
}
float& MoverSpeed() {
  // At 13 pixels a frame a 52-pixel cell takes exactly four frames, so the mover lands on the grid
  // again; a speed that does not divide 52 could step over it.
  static float speed = 13;
  return speed;
}

static void Trace(const char* name, CInstance* self) {
  ActionTrace().push_back(std::string(name) + ":" + std::to_string(self->id));
}

// The heap's and the players' rule in miniature: decisions are taken only on the grid.
static void kql_Object_oMover_Step_0(CInstance* self, CInstance*, RValue*, int, RValue**) {
  int32_t index = -1;
  Function_Find("action_if_aligned", &index);
  RValue a[2], r;
  ValueMakeReal(&a[0], 52);
  ValueMakeReal(&a[1], 52);
  RValue* p[2] = {&a[0], &a[1]};
  ValueSetUndefined(&r);
  CallBuiltinByIndex(self, self, &r, 2, index, p);
  // Off the grid nothing is decided and the mover keeps the motion it has.
  if (r.real < 0.5) return;
  if (MoverWantsMove()) {
    // Cleared before moving, so one request starts one move and the next aligned step stops it.
    MoverWantsMove() = false;
    // The mask has nine places laid out like a number pad: the sixth is right, the fifth, used
    // below, is the centre and means stop.
    F_ActionMove(self, "000001000", MoverSpeed());
  } else {
    F_ActionMove(self, "000010000", 0);
  }
}
static void kql_Object_oPlain_PreCreate_0(CInstance* self, CInstance*, RValue*, int, RValue**) {
  Trace("pre-create", self);
}
static void kql_Object_oPlain_Create_0(CInstance* self, CInstance*, RValue*, int, RValue**) {
  Trace("create", self);
  // Recorded before the flag is set on the next line, so it shows what the event started with.
  RelativeSeenByCreate().push_back(Action_GetRelative());
  Action_SetRelative(1);  // left set on purpose: the next event must still start at 0
}
static void kql_Object_oPlain_Destroy_0(CInstance* self, CInstance*, RValue*, int, RValue**) {
  Trace("destroy", self);
}
static void kql_Object_oPlain_CleanUp_0(CInstance* self, CInstance*, RValue*, int, RValue**) {
  Trace("clean-up", self);
}
static void kql_Object_oPlain_Other_6(CInstance* self, CInstance*, RValue*, int, RValue**) {
  Trace("no-lives", self);
}
static void kql_Object_oPlain_Other_9(CInstance* self, CInstance*, RValue*, int, RValue**) {
  Trace("no-health", self);
}
static void kql_Object_oChild_Create_0(CInstance* self, CInstance* other, RValue*, int, RValue**) {
  // Traced before the parent's event runs, so a creation reads "child-create" and then "create",
  // both with the same id.
  Trace("child-create", self);
  F_action_inherited(nullptr, self, other, 0, nullptr);
}

// clang-format off
#define ACTION_FUNCTIONS(X)        \
  X(kql_Object_oMover_Step_0)      \
  X(kql_Object_oPlain_PreCreate_0) \
  X(kql_Object_oPlain_Create_0)    \
  X(kql_Object_oPlain_Destroy_0)   \
  X(kql_Object_oPlain_CleanUp_0)   \
  X(kql_Object_oPlain_Other_6)     \
  X(kql_Object_oPlain_Other_9)     \
  X(kql_Object_oChild_Create_0)
// clang-format on

#define AS_ENTRY(fn) {#fn, fn},
// The table and the manifest come from one list, so names and functions cannot drift apart. A new
// event function needs an entry in that list and an event in Description.
static const CompiledScriptEntry kTable[] = {ACTION_FUNCTIONS(AS_ENTRY)};
#define AS_NAME(fn) #fn,
static const std::vector<std::string> kManifest = {ACTION_FUNCTIONS(AS_NAME)};

static GameDescription Description() {
  GameDescription g;
  g.header.gameName = "actions";
  auto object = [](const char* name, int32_t sprite, bool solid) {
    ObjectDescription o;
    o.name = name;
    o.sprite = sprite;
    o.solid = solid;
    // One more than the highest kind used below, 14 for pre-create.
    o.eventKinds = 15;
    return o;
  };
  auto event = [](uint32_t kind, int32_t sub, const char* code) {
    EventDescription e;
    e.kind = kind;
    e.sub = sub;
    e.code = code;
    return e;
  };
  ObjectDescription wall = object("oWall", 0, true);
  ObjectDescription mover = object("oMover", 0, false);
  mover.events = {event(3, 0, "kql_Object_oMover_Step_0")};
  ObjectDescription plain = object("oPlain", -1, false);
  // Each event is a kind and a sub-number: 0 create, 1 destroy, 7 the "other" group with 6 for no
  // lives and 9 for no health, 12 clean-up, 14 pre-create.
  plain.events = {event(0, 0, "kql_Object_oPlain_Create_0"),   event(1, 0, "kql_Object_oPlain_Destroy_0"),
                  event(7, 6, "kql_Object_oPlain_Other_6"),    event(7, 9, "kql_Object_oPlain_Other_9"),
                  event(12, 0, "kql_Object_oPlain_CleanUp_0"), event(14, 0, "kql_Object_oPlain_PreCreate_0")};
  ObjectDescription ghost = object("oGhost", 0, false);
  ObjectDescription child = object("oChild", -1, false);
  child.parent = "oPlain";
  child.events = {event(0, 0, "kql_Object_oChild_Create_0")};
  // The order gives the object indices and must match the ActionObject enum in the header.
  g.objects = {wall, mover, plain, ghost, child};
  return g;
}

// Kept at file scope because Describe hands out its address during loading.
static std::vector<uint8_t> g_Bytes;

static bool Describe(CompiledGameDescriptor* d) {
  EmbeddedGame_Describe(d, &g_Bytes, kTable, int32_t(sizeof kTable / sizeof kTable[0]));
  return true;
}

// Only sprite 0 exists; for others, such as the -1 of oPlain and oChild, the answer is false. The
// box edges are inclusive, so 0 to 51 spans 52 pixels.
static bool SpriteInfo(int32_t sprite, CollisionSpriteInfo* info) {
  if (sprite != 0) return false;
  *info = {1, 0, 0, 51, 51, 0, 0, 52, 52, false};
  return true;
}

static void LoadOnce() {
  static bool loaded;
  if (loaded) return;
  // Set before the work, so a failed load is reported once and not tried again by later tests.
  loaded = true;
  std::string error;
  ASSERT_TRUE(GameDataBuilder_Build(Description(), kManifest, &g_Bytes, &error)) << error;
  GameData_ResetRegistrations();
  // The chunk loaders must be in place before EmbeddedGame_Load reads the data, and the object
  // lists are built from what it loaded.
  ASSERT_TRUE(RunnerObjects_RegisterLoaders());
  RunnerRooms_Install();
  ASSERT_TRUE(EmbeddedGame_Load(Describe, &error)) << error;
  ObjectLists_Build();
  static const GeometryServices geo = {SpriteInfo};
  Geometry_SetServices(&geo);
  // Starts from the services already installed and replaces two, leaving the rest as they are.
  InstanceServices inst = Instance_GetServices();
  inst.spriteFrameCount = [](int32_t s) -> int32_t { return s == 0 ? 1 : -1; };
  inst.computeBoundingBox = Geometry_RefreshBox;
  Instance_SetServices(&inst);
  RunnerGlobals_Init();
  RegisterActionFunctions();
}

std::vector<std::string>& ActionTest::Reports() {
  static std::vector<std::string> reports;
  return reports;
}

void ActionTest::SetUp() {
  // Comes first, because instances can only be made once the object table is loaded.
  LoadOnce();
  CurrentRoom = new CRoom();
  CurrentRoom->width = 640;
  CurrentRoom->height = 480;
  CurrentRoomIndex = -1;
  NewRoom = -1;
  EventNestingDepth = 0;
  Action_SetRelative(0);
  ActionParticles_Reset();
  Actions_SetServices(nullptr);
  MoverWantsMove() = false;
  MoverSpeed() = 13;
  ActionTrace().clear();
  RelativeSeenByCreate().clear();
  Reports().clear();
  // The lambda captures nothing and so can reach only the static Reports(), which is why that is
  // not an ordinary member.
  Event_SetErrorReporter([](const char* text, bool) { Reports().push_back(text); });
  g_RunnerGlobals.score = 0;
  g_RunnerGlobals.lives = -1;
  g_RunnerGlobals.health = 100;
}

void ActionTest::TearDown() {
  Event_SetErrorReporter(nullptr);
  Actions_SetServices(nullptr);
  Action_SetRelative(0);
  // Pending changes are dropped before the room is deleted, so none carries over into the next
  // test's room.
  Instance_ActivationChangesClear();
  Instance_DepthChangesClear();
  delete CurrentRoom;
  CurrentRoom = nullptr;
  NewRoom = -1;
}

CInstance* ActionTest::Make(int32_t object, float x, float y) {
  return CurrentRoom->CreateInstance(x, y, object);
}

RValue ActionTest::CallValue(const char* name, std::initializer_list<Arg> args, CInstance* self) {
  std::vector<RValue> values(args.size());
  size_t i = 0;
  // The call gets copies, as each Arg releases its own value when the caller's expression ends.
  for (const Arg& a : args) ValueCopy(&values[i++], &a.v);
  // The leading :: picks the free function; without it the name would find this member. The
  // instance serves as both self and other.
  return ::CallValue(name, std::move(values), self, self);
}

double ActionTest::Call(const char* name, std::initializer_list<Arg> args, CInstance* self) {
  RValue r = CallValue(name, args, self);
  // Any kind other than a plain real gives NaN, which equals nothing, so a comparison with an
  // expected number fails.
  double d = ValueKind(&r) == VALUE_REAL ? r.real : NAN;
  ValueRelease(&r);
  return d;
}

void ActionTest::Frame() {
  PerformEventAll(3, 0);
  // Removals also run before the movement, so an instance removed in its step does not take part
  // in the movement.
  CurrentRoom->ProcessRemovals();
  HandleInstanceMovement(false);
  CurrentRoom->ProcessRemovals();
}
