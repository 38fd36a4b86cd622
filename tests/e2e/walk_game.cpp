// The walk game's compiled functions. They call the runner's built-ins through the function table
// and the call gate and keep their state in the player's instance variables, as compiled game code
// does.
#include "tests/e2e/walk_game.h"

#include <cstdio>
#include <initializer_list>
#include <utility>
#include <vector>

#include "core/function_table.h"
#include "core/ref_array.h"
#include "core/value.h"
#include "world/instance.h"
#include "world/variable_access.h"
#include "lib/actions.h"

namespace {

// The game's own variables (one slot each in every instance and in the global object).
VariableRef kSteps = {"steps", 0};
VariableRef kPushes = {"pushes", 1};
VariableRef kEarlier = {"pushes_earlier", 2};
VariableRef kFade = {"fade", 3};
VariableRef kSurface = {"fade_surface", 4};
VariableRef kPushing = {"pushing", 5};
VariableRef* kVariableRefs[] = {&kSteps, &kPushes, &kEarlier, &kFade, &kSurface, &kPushing, nullptr};
FunctionRef* kFunctionRefs[] = {nullptr};
ScriptStackFrame* g_CurrentFrame = nullptr;

// One argument list for a built-in call; strings are released with it.
class Args {
 public:
  Args(std::initializer_list<double> numbers) {
    for (double n : numbers) Add(n);
  }
  ~Args() {
    for (RValue& v : values_) ValueFree(&v);
  }
  Args(const Args&) = delete;
  Args& operator=(const Args&) = delete;
  Args&& Num(double n) && {
    Add(n);
    return std::move(*this);
  }
  Args&& Str(const char* text) && {
    values_.emplace_back();
    ValueMakeString(&values_.back(), text);
    return std::move(*this);
  }
  std::vector<RValue*> Pointers() {
    std::vector<RValue*> p;
    for (RValue& v : values_) p.push_back(&v);
    return p;
  }

 private:
  void Add(double n) {
    values_.emplace_back();
    ValueMakeReal(&values_.back(), n);
  }
  std::vector<RValue> values_;
};

// Calls a built-in by name and answers its result as a number (0 for what is not a number).
double Call(const char* name, CInstance* self, Args&& args) {
  int32_t index = -1;
  if (!Function_Find(name, &index)) {
    std::fprintf(stderr, "walk game: no built-in %s\n", name);
    return 0;
  }
  std::vector<RValue*> p = args.Pointers();
  RValue result;
  ValueSetUndefined(&result);
  CallBuiltinByIndex(self, self, &result, int32_t(p.size()), index, p.data());
  const uint32_t kind = ValueKind(&result);
  double n = 0;
  if (kind == VALUE_REAL || kind == VALUE_BOOL)
    n = result.real;
  else if (kind == VALUE_INT32 || kind == VALUE_INT64)
    n = ValueToReal(&result);
  ValueFree(&result);
  return n;
}

double Get(CInstance* self, const VariableRef& ref) {
  RValue v;
  ValueSetUndefined(&v);
  if (!VariableGetDirect(self, ref.id, ARRAY_NO_INDEX, &v)) return 0;
  double n = ValueKind(&v) == VALUE_REAL ? v.real : 0;
  ValueFree(&v);
  return n;
}

void Set(CInstance* self, const VariableRef& ref, double n) {
  RValue v;
  ValueMakeReal(&v, n);
  VariableSetDirect(self, ref.id, ARRAY_NO_INDEX, &v);
}

// The keypad masks of the move action for the four directions (right, left, down, up).
const char* const kMasks[4] = {"000001000", "000100000", "010000000", "000000010"};
const int kDx[4] = {1, -1, 0, 0}, kDy[4] = {0, 0, 1, -1};
const char* const kStop = "000010000";

bool Held(CInstance* self, int key) { return Call("keyboard_check", self, Args{double(key)}) != 0; }

// The direction asked for this frame: arrows or WASD, the first of right, left, down, up; -1 none.
int Direction(CInstance* self) {
  const int keys[4][2] = {{39, 'D'}, {37, 'A'}, {40, 'S'}, {38, 'W'}};
  for (int d = 0; d < 4; d++)
    if (Held(self, keys[d][0]) || Held(self, keys[d][1])) return d;
  return -1;
}

bool Meets(CInstance* who, double x, double y, int object) {
  return Call("place_meeting", who, Args{x, y, double(object)}) != 0;
}

bool Blocked(CInstance* who, double x, double y) {
  return Meets(who, x, y, kWalkWall) || Meets(who, x, y, kWalkObstacle) || Meets(who, x, y, kWalkHeap);
}

// Adds one push to the count kept in the save area across runs.
void CountPushInIni(CInstance* self) {
  Call("ini_open", self, Args{}.Str(kWalkIniFile));
  double n = Call("ini_read_real", self, Args{}.Str(kWalkIniSection).Str(kWalkIniKey).Num(0));
  Call("ini_write_real", self, Args{}.Str(kWalkIniSection).Str(kWalkIniKey).Num(n + 1));
  Call("ini_close", self, Args{});
}

CInstance* Player() {
  RValue id;
  ValueSetUndefined(&id);
  int32_t index = -1;
  if (!Function_Find("instance_find", &index)) return nullptr;
  RValue a[2];
  ValueMakeReal(&a[0], kWalkPlayer);
  ValueMakeReal(&a[1], 0);
  RValue* p[2] = {&a[0], &a[1]};
  CallBuiltinByIndex(nullptr, nullptr, &id, 2, index, p);
  CInstance* inst = ValueKind(&id) == VALUE_REAL && id.real >= 0 ? InstanceById(int32_t(id.real)) : nullptr;
  ValueFree(&id);
  return inst;
}

}  // namespace

// Counters start at 0; the pushes of earlier runs come from the INI file.
static void kql_Object_oPlayer_Create_0(CInstance* self, CInstance*, RValue*, int, RValue**) {
  Set(self, kSteps, 0);
  Set(self, kPushes, 0);
  Set(self, kFade, 1);
  Set(self, kSurface, -1);
  Set(self, kPushing, -4);
  Call("ini_open", self, Args{}.Str(kWalkIniFile));
  Set(self, kEarlier, Call("ini_read_real", self, Args{}.Str(kWalkIniSection).Str(kWalkIniKey).Num(0)));
  Call("ini_close", self, Args{});
}

// Decisions are taken only on the grid: stop (and stop the heap being pushed), then start the next
// step when a key asks for one and the way is free, pushing a heap when the cell behind it is free.
static void kql_Object_oPlayer_Step_0(CInstance* self, CInstance*, RValue*, int, RValue**) {
  if (!Action_IsAligned(self, kWalkCell, kWalkCell)) return;
  F_ActionMove(self, kStop, 0);
  if (CInstance* heap = InstanceById(int32_t(Get(self, kPushing)))) F_ActionMove(heap, kStop, 0);
  Set(self, kPushing, -4);
  int d = Direction(self);
  if (d < 0) return;
  double tx = self->x + kDx[d] * kWalkCell, ty = self->y + kDy[d] * kWalkCell;
  if (Meets(self, tx, ty, kWalkWall) || Meets(self, tx, ty, kWalkObstacle)) return;
  double heapId =
      Call("instance_position", self, Args{tx + kWalkCell / 2, ty + kWalkCell / 2, double(kWalkHeap)});
  if (CInstance* heap = heapId >= 0 ? InstanceById(int32_t(heapId)) : nullptr) {
    if (Blocked(heap, heap->x + kDx[d] * kWalkCell, heap->y + kDy[d] * kWalkCell)) return;
    F_ActionMove(heap, kMasks[d], kWalkSpeed);
    Set(self, kPushing, heap->id);
    Set(self, kPushes, Get(self, kPushes) + 1);
    Call("audio_play_sound", self, Args{double(kWalkClick), 5, 0});
    CountPushInIni(self);
  }
  F_ActionMove(self, kMasks[d], kWalkSpeed);
  Set(self, kSteps, Get(self, kSteps) + 1);
}

// The GUI: the fade from black (a surface filled once, drawn with falling alpha), then the counters.
static void kql_Object_oPlayer_Draw_64(CInstance* self, CInstance*, RValue*, int, RValue**) {
  double fade = Get(self, kFade);
  if (fade > 0) {
    double surface = Get(self, kSurface);
    if (surface < 0 || Call("surface_exists", self, Args{surface}) == 0) {
      surface = Call("surface_create", self, Args{double(kWalkWindowWidth), double(kWalkWindowHeight)});
      Set(self, kSurface, surface);
      Call("surface_set_target", self, Args{surface});
      Call("draw_clear", self, Args{0});
      Call("surface_reset_target", self, Args{});
    }
    Call("draw_surface_ext", self, Args{surface, 0, 0, 1, 1, 0, double(0xFFFFFF), fade});
    fade -= 1.0 / 45;
    if (fade <= 0) {
      Call("surface_free", self, Args{surface});
      Set(self, kSurface, -1);
      fade = 0;
    }
    Set(self, kFade, fade);
  }
  char line[128];
  std::snprintf(line, sizeof line, "Steps %d   Pushes %d (all runs %d)", int(Get(self, kSteps)),
                int(Get(self, kPushes)), int(Get(self, kEarlier) + Get(self, kPushes)));
  Call("draw_set_font", self, Args{0});
  Call("draw_set_colour", self, Args{0});
  Call("draw_text", self, Args{9, 7}.Str(line));
  Call("draw_set_colour", self, Args{double(0xFFFFFF)});
  Call("draw_text", self, Args{8, 6}.Str(line));
}

// The music loops from the start.
static void kql_RoomCC_rWalk(CInstance* self, CInstance*, RValue*, int, RValue**) {
  Call("audio_play_sound", self, Args{double(kWalkMusic), 10, 1});
}

#define KQL_FN(name) {#name, name},
static const CompiledScriptEntry kCompiledScripts[] = {
#include "tests/e2e/walk_manifest.h"
};
#undef KQL_FN

bool WalkGame_Describe(CompiledGameDescriptor* d) {
  // Binding overwrites the ids: start each load from the stored ones.
  int32_t slot = 0;
  for (VariableRef** r = kVariableRefs; *r; r++) (*r)->id = slot++;
  d->data = nullptr;
  d->dataLength = 0;
  d->globalCount = slot;
  d->instanceCount = slot;
  d->functionCount = int32_t(sizeof kCompiledScripts / sizeof kCompiledScripts[0]);
  d->variableRefs = kVariableRefs;
  d->functionRefs = kFunctionRefs;
  d->scripts = kCompiledScripts;
  d->currentFrame = &g_CurrentFrame;
  return true;
}

int WalkGame_Steps() {
  CInstance* p = Player();
  return p ? int(Get(p, kSteps)) : -1;
}

int WalkGame_Pushes() {
  CInstance* p = Player();
  return p ? int(Get(p, kPushes)) : -1;
}
