// The heap (oMonte): the box of the puzzle. It never decides to move; its events keep its drawing
// order by row and stop it on the grid in a step in which no key went down.
#include <cmath>

#include "game/kit/builtins.h"

#include "game_ids.h"

using kq::Get;
using kq::Set;

KQL_EMPTY(kql_Object_oMonte_Create_0)

// A heap on a lower row is drawn over the heap above it, whose picture it overlaps.
KQL_EVENT(kql_Object_oMonte_Step_0) {
  const int32_t row = Get(c.self, bv::y).Int();
  if (row >= 0 && row <= 468 && row % 52 == 0) Set(c.self, bv::depth, -(row / 52));
}

namespace {

bool PlayerTouches(const kq::Ctx& c, double x, double y) {
  static const double kSides[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
  for (int32_t player : {obj::oPlayerArrows, obj::oPlayerArrows2})
    for (const auto& d : kSides)
      if (bi::place_meeting(c, x + d[0], y + d[1], player).True()) return true;
  return false;
}

}  // namespace

KQL_EVENT(kql_Object_oMonte_KeyPress_0) {
  if (bi::action_if_aligned(c, 52, 52).True()) {
    bi::action_move(c, "000010000", 0);
    return;
  }
  // A heap left between cells with no speed and no player pushing it could never reach a goal
  // again: it goes to the nearest cell, when that cell is free.
  if (!kq::Eq(Get(c.self, bv::hspeed), 0) || !kq::Eq(Get(c.self, bv::vspeed), 0)) return;
  const double x = Get(c.self, bv::x).Num(), y = Get(c.self, bv::y).Num();
  if (PlayerTouches(c, x, y)) return;
  const double nx = std::round(x / 52) * 52, ny = std::round(y / 52) * 52;
  if (!bi::place_free(c, nx, ny).True() || bi::place_meeting(c, nx, ny, obj::oMonte).True()) return;
  Set(c.self, bv::x, nx);
  Set(c.self, bv::y, ny);
}
