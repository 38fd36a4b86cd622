// The easing scripts: positions along a movement from the time elapsed (argument0), the start value
// (argument1), the change (argument2) and the duration (argument3). Arithmetic goes through the
// script operators, so a value that is not a number on the left reports the operators' type error.
#include "core/value.h"
#include "game/kit/builtins.h"
#include "game/kit/kit.h"

using kq::Add;
using kq::Value;

namespace {

Value Div(const Value& a, const Value& b) {
  Value out;
  ValueDiv(out.Raw(), a.Raw(), b.Raw());
  return out;
}
Value Mul(const Value& a, const Value& b) {
  Value out;
  ValueMul(out.Raw(), a.Raw(), b.Raw());
  return out;
}

}  // namespace

KQL_SCRIPT(kql_Script_Scripts_for_smooth_moving_objects) { return 0; }

// -c * q * (q - 2) + b
KQL_SCRIPT(kql_Script_EaseOutQuad) {
  Value q = Div(args[0], args[3]);
  Value product = Mul(Value(-args[2].Num()), q);
  return Add(Mul(product, kq::SubInt(q, 2)), args[1]);
}

// c * q * q + b
KQL_SCRIPT(kql_Script_EaseInQuad) {
  Value q = Div(args[0], args[3]);
  return Add(Mul(Mul(args[2], q), q), args[1]);
}

// c * ((q - 1)^3 + 1) + b
KQL_SCRIPT(kql_Script_EaseOutCubic) {
  Value q = Div(args[0], args[3]);
  Value cube = bi::power(c, kq::SubInt(q, 1), 3);
  return Add(Mul(args[2], Add(cube, 1)), args[1]);
}
