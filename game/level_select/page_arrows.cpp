// The page arrows: oVoltaMundo turns back one page, oAvancaMundo forward one, on a click (the left
// button released over the arrow) or the gamepad's left or right shoulder. The arrow plays the click
// and creates the slide transition, which changes the room itself. The two objects are twins.
#include "game/kit/builtins.h"
#include "game/kit/constants.h"
#include "game/level_select/pages.h"

#include "game_ids.h"

namespace {

using kq::Get;
using kq::Set;
using levelselect::pad;

kq::Var key_left{"key_left"};
kq::Var key_right{"key_right"};

struct Arrow {
  int32_t shoulder;    // the gamepad button that turns this way
  const kq::Var& key;  // this step's check of it
  int32_t slide;       // the transition that turns the page this way
  // The step's lines: the check, its test, the music test, the click and the transition.
  int32_t stepLines[5];
};

void ArrowCreate(const kq::Ctx& c) {
  c.Line(2);
  Set(c.self, bv::image_speed, 0);
  c.Line(3);
  Set(c.self, bv::image_index, 0);
  c.Line(5);
  Set(c.self, levelselect::ligaDetectaControle, 1);
  c.Line(6);
  if (kq::OsType() == kc::os_windows) {
    c.Line(7);
    Set(c.self, pad, 0);
  }
  c.Line(11);
  bi::gamepad_set_axis_deadzone(c, Get(c.self, pad), 0.5);
  c.Line(12);
  bi::gamepad_set_button_threshold(c, Get(c.self, pad), 0.1);
}

void ArrowStep(const kq::Ctx& c, const Arrow& a) {
  c.Line(a.stepLines[0]);
  Set(c.self, a.key, bi::gamepad_button_check_pressed(c, Get(c.self, pad), a.shoulder));
  c.Line(a.stepLines[1]);
  if (!Get(c.self, a.key).True()) return;
  c.Line(a.stepLines[2]);
  levelselect::Click(c, a.stepLines[3]);
  c.Line(a.stepLines[4]);
  bi::instance_create(c, 0, 0, a.slide);
}

void ArrowReleased(const kq::Ctx& c, const Arrow& a) {
  c.Line(2);
  Set(c.self, bv::image_index, 0);
  c.Line(3);
  levelselect::Click(c, 4);
  c.Line(9);
  bi::instance_create(c, 0, 0, a.slide);
}

void ArrowFrame(const kq::Ctx& c, int32_t frame) {
  c.Line(2);
  Set(c.self, bv::image_index, frame);
}

const Arrow kBack{kc::gp_shoulderl, key_left, obj::oTransicaoSlideVolta, {4, 9, 10, 11, 15}};
const Arrow kForward{kc::gp_shoulderr, key_right, obj::oTransicaoSlide, {4, 13, 14, 15, 20}};

}  // namespace

KQL_EVENT(kql_Object_oVoltaMundo_Create_0) { ArrowCreate(c); }
KQL_EVENT(kql_Object_oVoltaMundo_Step_0) { ArrowStep(c, kBack); }
KQL_EVENT(kql_Object_oVoltaMundo_Mouse_7) { ArrowReleased(c, kBack); }
KQL_EVENT(kql_Object_oVoltaMundo_Mouse_4) { ArrowFrame(c, 1); }  // held down
KQL_EVENT(kql_Object_oVoltaMundo_Mouse_3) { ArrowFrame(c, 0); }  // over it, no button
KQL_EVENT(kql_Object_oVoltaMundo_Other_75) { levelselect::GamepadConnection(c); }

KQL_EVENT(kql_Object_oAvancaMundo_Create_0) { ArrowCreate(c); }
KQL_EVENT(kql_Object_oAvancaMundo_Step_0) { ArrowStep(c, kForward); }
KQL_EVENT(kql_Object_oAvancaMundo_Mouse_7) { ArrowReleased(c, kForward); }
KQL_EVENT(kql_Object_oAvancaMundo_Mouse_4) { ArrowFrame(c, 1); }
KQL_EVENT(kql_Object_oAvancaMundo_Mouse_3) { ArrowFrame(c, 0); }
KQL_EVENT(kql_Object_oAvancaMundo_Other_75) { levelselect::GamepadConnection(c); }
