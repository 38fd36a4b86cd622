// oControl: lays out a level's on-screen keys (virtual keys: a touch on one reaches the game as its
// key code) and draws their pictures over the level. On this platform only the player-mode key at
// the top left exists; the rest is for phones.
#include "game/kit/builtins.h"
#include "game/kit/constants.h"
#include "game/kit/globals.h"
#include "game/puzzle/touch_keys.h"

#include "game_ids.h"

using kq::Get;
using kq::Global;
using kq::Set;
using kq::SetGlobal;

namespace ctl {

namespace {

double GuiW(const kq::Ctx& c) { return bi::display_get_gui_width(c).Num(); }
double GuiH(const kq::Ctx& c) { return bi::display_get_gui_height(c).Num(); }

// Each key is a 70 by 70 rectangle with its top left corner at x, y. The previous handle in the
// global is overwritten, and only the new one can be deleted through it.
void Add(const kq::Ctx& c, const kq::Var& handle, double x, double y, int32_t key) {
  SetGlobal(handle, bi::virtual_key_add(c, x, y, 70, 70, key));
}

// These two tables drive both the deleting and the starting at -1, so they must name the same
// globals as the Add functions below. A key added there but absent here would never be deleted by
// the group.
const kq::Var* const kPlayerOneHandles[] = {&gv::key_left, &gv::key_right, &gv::key_up,   &gv::key_down,
                                            &gv::key_t,    &gv::key_p,     &gv::key_enter};
const kq::Var* const kPlayerTwoHandles[] = {&gv::key_leftTwo, &gv::key_rightTwo, &gv::key_upTwo,
                                            &gv::key_downTwo};

}  // namespace

bool TouchPlatform() {
  int32_t os = kq::OsType();
  return os == kc::os_android || os == kc::os_ios || os == kc::os_winphone;
}

// The four move keys form a cross whose edges meet without overlapping. With a GUI height of 520,
// up covers y 300 to 370, left and right 370 to 440, and down 440 to 510, while x runs 10 to 80,
// 80 to 150 and 150 to 220.
void AddPlayerOneKeys(const kq::Ctx& c) {
  const double w = GuiW(c), h = GuiH(c);
  Add(c, gv::key_left, 10, h - 150, kc::ord('A'));
  Add(c, gv::key_right, 150, h - 150, kc::ord('D'));
  Add(c, gv::key_up, 80, h - 220, kc::ord('W'));
  Add(c, gv::key_down, 80, h - 80, kc::ord('S'));
  Add(c, gv::key_t, w - 75, 95, kc::ord('T'));
  Add(c, gv::key_p, 10, 95, kc::ord('P'));
  Add(c, gv::key_enter, w - 75, 5, kc::vk_enter);
}

// The same cross against the right edge: its columns start at w - 220, w - 150 and w - 80, which
// leaves 10 free at the side.
void AddPlayerTwoKeys(const kq::Ctx& c) {
  const double w = GuiW(c), h = GuiH(c);
  Add(c, gv::key_leftTwo, w - 220, h - 150, kc::vk_left);
  Add(c, gv::key_rightTwo, w - 80, h - 150, kc::vk_right);
  Add(c, gv::key_upTwo, w - 150, h - 220, kc::vk_up);
  Add(c, gv::key_downTwo, w - 150, h - 80, kc::vk_down);
}

void DeleteKey(const kq::Ctx& c, const kq::Var& handle) { bi::virtual_key_delete(c, Global(handle)); }

// The globals are not reset, so a second call with no adding in between passes the same handles
// again.
void DeletePlayerOneKeys(const kq::Ctx& c) {
  for (const kq::Var* handle : kPlayerOneHandles) DeleteKey(c, *handle);
}

void DeletePlayerTwoKeys(const kq::Ctx& c) {
  for (const kq::Var* handle : kPlayerTwoHandles) DeleteKey(c, *handle);
}

void StartKeyHandles() {
  auto start = [](const kq::Var& handle) {
    if (Global(handle).IsUndefined()) SetGlobal(handle, -1);
  };
  for (const kq::Var* handle : kPlayerOneHandles) start(*handle);
  for (const kq::Var* handle : kPlayerTwoHandles) start(*handle);
  // In neither table, so deleting a player's group leaves this key alone.
  start(gv::key_control);
}

}  // namespace ctl

using namespace ctl;

KQL_EVENT(kql_Object_oControl_Create_0) {
  // A handle no room has stored yet is -1, the handle of no key: deleting it is the runner's
  // illegal-handle report, not an unreadable argument that would end the game.
  StartKeyHandles();
  // Must come before any key is added: the layouts measure from the GUI's right and bottom edges,
  // and would otherwise use the former size.
  bi::display_set_gui_size(c, Get(c.self, bv::view_wview, 0), Get(c.self, bv::view_hview, 0));
  if (TouchPlatform())
    SetGlobal(gv::key_control, bi::virtual_key_add(c, 10, 15, 70, 70, kc::ord('H')));
  else
    SetGlobal(gv::key_p, bi::virtual_key_add(c, 10, 15, 70, 70, kc::ord('P')));
  Set(c.self, s_control, 0);
  if (Global(gv::touchControls).True()) {
    AddPlayerOneKeys(c);
    if (Global(gv::playerMode).Is("twoPlayersOne")) AddPlayerTwoKeys(c);
    for (const kq::Var* frame : {&s_left, &s_right, &s_up, &s_down, &s_leftTwo, &s_rightTwo, &s_upTwo,
                                 &s_downTwo, &s_t, &s_z, &s_zDois, &s_p})
      Set(c.self, *frame, 0);
  }
}

KQL_EVENT(kql_Object_oControl_Draw_64) {
  // The level exit sets gameOver to 1, which hides every picture here from then on.
  if (!kq::Eq(Global(gv::gameOver), 0)) return;
  const double w = bi::display_get_gui_width(c).Num(), h = bi::display_get_gui_height(c).Num();
  // A frame never written (a level entered without a player mode) draws the first picture.
  auto frame = [&](const kq::Var& v) {
    kq::Value f = Get(c.self, v);
    return f.IsUndefined() ? kq::Value(0) : f;
  };
  // Drawn ahead of the touchControls test, so this corner picture shows without touch controls
  // too. Create leaves s_p unwritten in that case, and the fallback above supplies frame 0.
  if (TouchPlatform())
    bi::draw_sprite(c, spr::sControl, frame(s_control), 10, 15);
  else
    bi::draw_sprite(c, spr::sPlayerMode, frame(s_p), 10, 15);
  if (!Global(gv::touchControls).True()) return;
  // These positions repeat those in AddPlayerOneKeys. Move both together, or a picture no longer
  // lies over the rectangle that reacts.
  bi::draw_sprite(c, spr::sArrowLeft, frame(s_left), 10, h - 150);
  bi::draw_sprite(c, spr::sArrowRight, frame(s_right), 150, h - 150);
  bi::draw_sprite(c, spr::sArrowUp, frame(s_up), 80, h - 220);
  bi::draw_sprite(c, spr::sArrowDown, frame(s_down), 80, h - 80);
  bi::draw_sprite(c, spr::sRecomecar, frame(s_t), w - 75, 95);
  bi::draw_sprite(c, spr::sPlayerMode, frame(s_p), 10, 95);
  bi::draw_sprite(c, spr::sUndo, frame(s_z), w / 2 - 165, h - 80);
  bi::draw_sprite(c, spr::sPause, 0, w - 75, 15);
  // The mode is read at every draw, so player two's pictures follow a change made after Create,
  // which has already zeroed their frames.
  if (Global(gv::playerMode).Is("twoPlayersOne")) {
    bi::draw_sprite(c, spr::sArrowLeft, frame(s_leftTwo), w - 220, h - 150);
    bi::draw_sprite(c, spr::sArrowRight, frame(s_rightTwo), w - 80, h - 150);
    bi::draw_sprite(c, spr::sArrowUp, frame(s_upTwo), w - 150, h - 220);
    bi::draw_sprite(c, spr::sArrowDown, frame(s_downTwo), w - 150, h - 80);
    // Mirrors the first undo picture about the middle for a picture 70 wide: with w at 800 they
    // span 235 to 305 and 495 to 565, each 95 from the centre.
    bi::draw_sprite(c, spr::sUndo, frame(s_zDois), w / 2 + 95, h - 80);
  }
}
