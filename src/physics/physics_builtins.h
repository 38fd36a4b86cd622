// The physics built-ins' table: the world, fixture record, body and joint built-ins, then the
// physics particle built-ins, in their registration order, each with its argument count and pure
// flag. RegisterPhysicsFunctions (physics_runner.h) adds them to the function table.
#pragma once
#include <cstdint>

#include "core/function_table.h"
#include "physics/physics_runner.h"

#define BUILTIN(name) void name(RValue* result, CInstance* self, CInstance* other, int32_t argc, RValue* args)

// A number argument as a float, as ArgFloat reads it, except that a number beyond the float range
// becomes the largest float of its sign rather than an infinity, so that the checks refuse it as
// too large instead of taking an infinity for a number.
float Physics_ArgFloat(const RValue* args, int32_t i);

struct PhysicsBuiltin {
  const char* name;
  BuiltinFunction fn;
  int32_t argc;
  bool pure;
};

// All 98, in order.
const PhysicsBuiltin* Physics_BuiltinTable(int32_t* count);
// The particle built-ins alone (the table's tail).
const PhysicsBuiltin* Physics_ParticleBuiltinTable(int32_t* count);
