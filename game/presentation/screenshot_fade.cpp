// oTransicaoAntigo, a fade through black that freezes the room in a screenshot of its instances
// first: ten steps darker, the room change, ten steps lighter. Nothing in the game creates it.
#include "game/kit/builtins.h"
#include "game/kit/constants.h"
#include "game/kit/globals.h"

#include "game_ids.h"

using kq::Get;
using kq::Set;
using kq::Value;

namespace {

kq::Var fadeOut{"fadeOut"};
kq::Var fadeIn{"fadeIn"};
kq::Var changeRoom{"changeRoom"};
kq::Var state{"state"};
kq::Var alphaLevel{"alphaLevel"};
kq::Var alphaIncrement{"alphaIncrement"};
kq::Var screenshot{"screenshot"};

bool ScreenshotExists(const kq::Ctx& c) { return bi::surface_exists(c, Get(c.self, screenshot)).True(); }

// Every visible instance draws itself into the screenshot with its own Draw event, from the highest
// depth to the lowest.
void TakeScreenshot(const kq::Ctx& c) {
  bi::surface_set_target(c, Get(c.self, screenshot));
  bi::draw_clear_alpha(c, kc::c_black, 0);
  for (kq::With w(c, kc::all); w.Next();)
    if (Get(w.c.self, bv::visible).True()) bi::event_perform(w.c, kc::ev_draw, 0);
  bi::surface_reset_target(c);
}

}  // namespace

KQL_EVENT(kql_Object_oTransicaoAntigo_Create_0) {
  // No screenshot yet: a second transition that removes itself at once frees nothing.
  Set(c.self, screenshot, -1);
  bi::display_set_gui_size(c, Get(c.self, bv::view_wview, 0), Get(c.self, bv::view_hview, 0));
  Set(c.self, fadeOut, 0);
  Set(c.self, fadeIn, 1);
  Set(c.self, changeRoom, 2);
  Set(c.self, state, Get(c.self, fadeOut));
  if (bi::instance_number(c, obj::oTransicaoAntigo).Num() > 1) {
    bi::instance_destroy(c);
    return;
  }
  Set(c.self, alphaLevel, 0);
  Set(c.self, alphaIncrement, 0.1);
  Set(c.self, screenshot,
      bi::surface_create(c, Get(c.self, bv::view_wview, 0), Get(c.self, bv::view_hview, 0)));
  TakeScreenshot(c);
  bi::instance_deactivate_all(c, 1);
}

KQL_EVENT(kql_Object_oTransicaoAntigo_Step_0) {
  Value now = Get(c.self, state);
  double increment = Get(c.self, alphaIncrement).Num();
  if (kq::Eq(now, Get(c.self, fadeOut))) {
    Set(c.self, alphaLevel, Get(c.self, alphaLevel).Num() + increment);
    if (kq::GreaterEq(Get(c.self, alphaLevel), 1)) Set(c.self, state, Get(c.self, changeRoom));
  } else if (kq::Eq(now, Get(c.self, changeRoom))) {
    bi::room_goto(c, kq::Global(gv::targetRoom));
    bi::instance_activate_all(c);
    // With the room change pending no Draw event runs: the screenshot is left empty. A lost one is
    // not made the target, so the clear cannot fall on the screen instead.
    if (ScreenshotExists(c)) TakeScreenshot(c);
    bi::instance_deactivate_all(c, 1);
    Set(c.self, state, Get(c.self, fadeIn));
  } else if (kq::Eq(now, Get(c.self, fadeIn))) {
    Set(c.self, alphaLevel, Get(c.self, alphaLevel).Num() - increment);
    if (kq::LessEq(Get(c.self, alphaLevel), 0)) {
      bi::instance_activate_all(c);
      bi::instance_destroy(c);
    }
  }
}

KQL_EVENT(kql_Object_oTransicaoAntigo_Draw_64) {
  bi::draw_set_alpha(c, 1);
  // Drawn without a test: a screenshot lost with the graphics device is draw_surface's report, every
  // frame until the transition ends.
  bi::draw_surface(c, Get(c.self, screenshot), 0, 0);
  bi::draw_set_alpha(c, Get(c.self, alphaLevel));
  bi::draw_set_colour(c, kc::c_black);
  bi::draw_rectangle(c, 0, 0, Get(c.self, bv::room_width), Get(c.self, bv::room_height), 0);
  bi::draw_set_alpha(c, 1);
}

// Freed without a test, so a screenshot lost on the way is surface_free's report; -1 is one never
// made (a second transition that removed itself at once).
KQL_EVENT(kql_Object_oTransicaoAntigo_Destroy_0) {
  if (!kq::Eq(Get(c.self, screenshot), -1)) bi::surface_free(c, Get(c.self, screenshot));
}
