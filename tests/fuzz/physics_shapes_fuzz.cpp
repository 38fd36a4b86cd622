// Fuzz target of the physics built-ins' argument paths that build engine shapes from script numbers:
// fixture polygons, chains, edges, boxes and circles bound to bodies, particle group polygons,
// boxes and circles, and the polygon region delete over a list. Any bytes become a sequence of calls
// (one operation byte, then the numbers it reads as raw doubles, so NaN, infinities, huge and tiny
// values and points on top of each other all occur) on a small running game whose room has a
// physics world, with frames stepped in between. Debian's engine stops the process on a failed
// assertion, so an abort here is a value that reached it unchecked.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/function_table.h"
#include "core/value.h"
#include "ds/ds_list.h"
#include "world/error_report.h"
#include "world/instance.h"
#include "world/room.h"
#include "world/run_room.h"
#include "physics/physics_fixture.h"
#include "physics/physics_runner.h"
#include "physics/physics_world.h"
#include "app/room_switch.h"
#include "tests/fuzz/fuzz_max_len.h"
#include "tests/support/built_game.h"

namespace {

bool s_started = false;

RValue Call(const char* name, std::vector<double> numbers, CInstance* self = nullptr) {
  int32_t index = -1;
  RValue result;
  ValueMakeReal(&result, 0);
  if (!Function_Find(name, &index)) return result;
  std::vector<RValue> args(numbers.size());
  for (size_t i = 0; i < numbers.size(); i++) ValueMakeReal(&args[i], numbers[i]);
  std::vector<RValue*> pointers(args.size());
  for (size_t i = 0; i < args.size(); i++) pointers[i] = &args[i];
  CallBuiltinByIndex(self, self, &result, int32_t(args.size()), index, pointers.data());
  return result;
}

double Number(const char* name, std::vector<double> numbers, CInstance* self = nullptr) {
  RValue r = Call(name, std::move(numbers), self);
  return r.kind == VALUE_REAL ? r.real : 0;
}

struct Reader {
  const uint8_t* data;
  size_t size, at = 0;
  bool More() const { return at < size; }
  uint8_t Byte() { return at < size ? data[at++] : 0; }
  double Value() {
    // Mostly small numbers, sometimes raw doubles.
    uint8_t kind = Byte();
    if (kind < 192) return double(int8_t(Byte())) * 4.0 + double(kind & 3) * 0.001;
    double d = 0;
    size_t n = size - at < sizeof d ? size - at : sizeof d;
    std::memcpy(&d, data + at, n);
    at += n;
    return d;
  }
};

void kql_Object_oA_Collision_oB(CInstance*, CInstance*, RValue*, int, RValue**) {}
void kql_Object_oB_Collision_oA(CInstance*, CInstance*, RValue*, int, RValue**) {}
const CompiledScriptEntry kTable[] = {{"kql_Object_oA_Collision_oB", kql_Object_oA_Collision_oB},
                                      {"kql_Object_oB_Collision_oA", kql_Object_oB_Collision_oA}};

void Start() {
  if (s_started) return;
  s_started = true;
  GameDescription g;
  g.header.gameName = "physicsfuzz";
  ObjectDescription a, b;
  a.name = "oA";
  b.name = "oB";
  EventDescription e;
  e.kind = 4;
  e.subObject = "oB";
  e.code = kTable[0].name;
  a.events.push_back(e);
  e.subObject = "oA";
  e.code = kTable[1].name;
  b.events.push_back(e);
  g.objects = {a, b};
  RoomDescription room;
  room.name = "rFuzz";
  room.speed = 60;
  room.physicsWorld = 1;
  g.rooms = {room};
  std::string error;
  if (!BuiltGame_Start(g, &error, {kTable[0].name, kTable[1].name}, kTable, 2)) {
    std::fprintf(stderr, "the game did not start: %s\n", error.c_str());
    __builtin_trap();
  }
  // The game ends with the fuzzer's run, so that what it still holds is freed before the leak check
  // at exit: otherwise that check reports the running game itself, and a real leak would hide in it.
  std::atexit([] { BuiltGame_Stop(); });
}

void Reset() {
  for (CInstance* i = RoomSwitch_ActiveHead(); i; i = i->next) Call("instance_destroy", {}, i);
  RoomSwitch_ProcessRemovals();
  if (CurrentRoom) Physics_RoomBuilt(CurrentRoom);
  PhysicsFixture_FreeAll();
  ErrorReport_Reset();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  FuzzDefaultMaxLen(argc, argv, "-max_len=1024");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Start();
  if (!CurrentRoom || !CurrentRoom->physicsWorld) __builtin_trap();
  Reader in{data, size};
  std::vector<CInstance*> instances;
  std::vector<double> fixtures;
  int32_t list = DsListCreate();
  int32_t ops = 0;
  while (in.More() && ops++ < 200) {
    uint8_t op = in.Byte();
    double f = fixtures.empty() ? 0 : fixtures[op % fixtures.size()];
    switch (op % 16) {
      case 0: fixtures.push_back(Number("physics_fixture_create", {})); break;
      case 1: Call("physics_fixture_set_polygon_shape", {f}); break;
      case 2: Call("physics_fixture_set_chain_shape", {f, double(in.Byte() & 1)}); break;
      case 3: Call("physics_fixture_add_point", {f, in.Value(), in.Value()}); break;
      case 4: Call("physics_fixture_set_box_shape", {f, in.Value(), in.Value()}); break;
      case 5: Call("physics_fixture_set_circle_shape", {f, in.Value()}); break;
      case 6:
        Call("physics_fixture_set_edge_shape", {f, in.Value(), in.Value(), in.Value(), in.Value()});
        break;
      case 7: Call("physics_fixture_set_density", {f, in.Value()}); break;
      case 8: {
        double x = in.Value(), y = in.Value();
        CInstance* inst = InstanceById(int32_t(Number("instance_create", {x, y, double(in.Byte() & 1)})));
        if (inst && instances.size() < 16) instances.push_back(inst);
        break;
      }
      case 9:
        if (!instances.empty()) {
          CInstance* inst = instances[in.Byte() % instances.size()];
          Call("physics_fixture_bind_ext", {f, double(inst->id), in.Value(), in.Value()}, inst);
        }
        break;
      case 10:
        Call("physics_particle_group_begin",
             {double(in.Byte()), double(in.Byte() & 7), in.Value(), in.Value(), in.Value(), in.Value(),
              in.Value(), in.Value(), 0xFF, 1, 1, 0});
        break;
      case 11: Call("physics_particle_group_polygon", {0}); break;
      case 12: Call("physics_particle_group_add_point", {in.Value(), in.Value(), 0}); break;
      case 13: {
        uint8_t k = in.Byte() % 3;
        if (k == 0) Call("physics_particle_group_box", {in.Value(), in.Value(), 0});
        if (k == 1) Call("physics_particle_group_circle", {in.Value(), 0});
        // Groups of many particles only cost time: the radius and the maximum keep them few.
        Call("physics_particle_set_radius", {4});
        Call("physics_particle_set_max_count", {500});
        Call("physics_particle_group_end", {});
        break;
      }
      case 14: {
        CDS_List* l = DsListGet(list);
        if (l) {
          RValue v;
          ValueMakeReal(&v, in.Value());
          l->Add(&v);
        }
        if (in.Byte() & 1) Call("physics_particle_delete_region_poly", {double(list)});
        break;
      }
      case 15: Physics_MotionPhase(false); break;
    }
  }
  Physics_MotionPhase(false);
  Call("ds_list_destroy", {double(list)});
  Reset();
  return 0;
}
