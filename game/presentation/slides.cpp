// The slide transitions between neighbouring world pages: oTransicaoSlide goes to the next room and
// slides the pictures left, oTransicaoSlideVolta goes to the previous room and slides them right.
// Each copies the room being left, changes the room at once, copies the new room on its second
// frame, and slides both pictures with EaseOutQuad over a third of a second.
#include <algorithm>

#include "game/kit/builtins.h"
#include "game/kit/game_functions.h"

#include "game_ids.h"

using kq::Get;
using kq::Set;
using kq::Value;

namespace {

kq::Var currentframe{"currentframe"};
kq::Var maxframes{"maxframes"};
kq::Var sur_oldroom{"sur_oldroom"};
kq::Var sur_newroom{"sur_newroom"};

// A picture of what the room drew into the application surface (the GUI pass is not in it).
Value CopyApplicationSurface(const kq::Ctx& c) {
  Value surface = bi::surface_create(c, Get(c.self, bv::room_width), Get(c.self, bv::room_height));
  bi::surface_copy(c, surface, 0, 0, Get(c.self, bv::application_surface));
  return surface;
}

bool Exists(const kq::Ctx& c, const kq::Var& surface) {
  return bi::surface_exists(c, Get(c.self, surface)).True();
}

void Create(const kq::Ctx& c, bool forward) {
  // The surfaces are named before anything can destroy the instance: its Destroy frees only what
  // was made.
  Set(c.self, sur_oldroom, -1);
  Set(c.self, sur_newroom, -1);
  // A slide already under way (its room change carries it into the new page, where the arrows stay
  // live) keeps going; a second one would deactivate it and leave its pictures behind.
  if (bi::instance_number(c, obj::oTransicaoSlide).Num() +
          bi::instance_number(c, obj::oTransicaoSlideVolta).Num() >
      1) {
    bi::instance_destroy(c);
    return;
  }
  Set(c.self, currentframe, 0);
  // At least two frames: the new room's picture is taken on the second.
  Set(c.self, maxframes, std::max(2.0, Get(c.self, bv::room_speed).Num() / 3));
  Set(c.self, bv::persistent, 1);
  Set(c.self, sur_oldroom, CopyApplicationSurface(c));
  Value here = Get(c.self, bv::room);
  bi::room_goto(c, forward ? bi::room_next(c, here) : bi::room_previous(c, here));
  bi::instance_deactivate_all(c, 1);
}

void Step(const kq::Ctx& c) {
  Set(c.self, currentframe, Get(c.self, currentframe).Num() + 1);
  if (kq::Greater(Get(c.self, currentframe), Get(c.self, maxframes).Num())) {
    bi::instance_activate_all(c);
    bi::instance_destroy(c);
  }
  if (kq::Eq(Get(c.self, currentframe), 2)) Set(c.self, sur_newroom, CopyApplicationSurface(c));
}

// Forward: the old picture leaves to the left and the new one follows it in from the right; back:
// the other way round.
void DrawGui(const kq::Ctx& c, bool forward) {
  Value frame = Get(c.self, currentframe);
  double width = Get(c.self, bv::room_width).Num();
  if (kq::Greater(frame, 1)) {
    double offset = KQL_RUN(c, kql_Script_EaseOutQuad, frame, 0, width, Get(c.self, maxframes)).Num();
    if (Exists(c, sur_oldroom)) bi::draw_surface(c, Get(c.self, sur_oldroom), forward ? -offset : offset, 0);
    if (Exists(c, sur_newroom))
      bi::draw_surface(c, Get(c.self, sur_newroom), forward ? width - offset : offset - width, 0);
  }
  if (kq::Eq(frame, 1) && Exists(c, sur_oldroom)) bi::draw_surface(c, Get(c.self, sur_oldroom), 0, 0);
}

// Both pictures are freed without a test, so one lost on the way is surface_free's report; -1 is a
// picture never made (a second slide that removed itself at once).
void Destroy(const kq::Ctx& c) {
  if (!kq::Eq(Get(c.self, sur_newroom), -1)) bi::surface_free(c, Get(c.self, sur_newroom));
  if (!kq::Eq(Get(c.self, sur_oldroom), -1)) bi::surface_free(c, Get(c.self, sur_oldroom));
}

}  // namespace

KQL_EVENT(kql_Object_oTransicaoSlide_Create_0) { Create(c, true); }
KQL_EVENT(kql_Object_oTransicaoSlide_Step_0) { Step(c); }
KQL_EVENT(kql_Object_oTransicaoSlide_Draw_64) { DrawGui(c, true); }
KQL_EVENT(kql_Object_oTransicaoSlide_Destroy_0) { Destroy(c); }

KQL_EVENT(kql_Object_oTransicaoSlideVolta_Create_0) { Create(c, false); }
KQL_EVENT(kql_Object_oTransicaoSlideVolta_Step_0) { Step(c); }
KQL_EVENT(kql_Object_oTransicaoSlideVolta_Draw_64) { DrawGui(c, false); }
KQL_EVENT(kql_Object_oTransicaoSlideVolta_Destroy_0) { Destroy(c); }
