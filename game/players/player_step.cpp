// The players' step events: the on-screen key pictures, the gamepad turned into key presses (keys
// injected into the game window's own input queue, seen from the next frame on), the heap list the
// undo history names heaps by, and the walking animation's speed.
#include "game/players/player.h"
#include "game/puzzle/touch_keys.h"

using kq::Get;
using kq::Global;
using kq::Set;
using kq::Value;
using namespace players;

namespace {

// The on-screen undo key shows as available (0) or not (2).
int32_t UndoFrame(const kq::Var& liberaUndo) {
  // Both values must be above 0: liberaUndo at 1 with moveCaixa at 0 still gives 2, in line with
  // UndoFromMovingTest, which refuses when either is off.
  return Global(liberaUndo).Int() > 0 && Global(gv::moveCaixa).Int() > 0 ? 0 : 2;
}

double Flag(bool b) { return b ? 1 : 0; }

}  // namespace

// Besides player one's own moves and undo, this step serves the pad buttons for pause, mode,
// restart and back, which have no counterpart in player two's step.
KQL_EVENT(kql_Object_oPlayerArrows_Step_0) {
  CInstance* self = c.self;
  // A move key records at most one undo step per step of the game.
  Set(self, iv::passoGravado, -1);

  const bool touch = Global(gv::touchControls).True();
  kq::SetOn(obj::oControl, ctl::s_control, touch ? 0 : 1);
  if (touch) {
    // The pictures follow the keyboard state rather than the touches, so a key injected for the
    // gamepad lights them too, from the next frame on.
    kq::SetOn(obj::oControl, ctl::s_left, bi::keyboard_check(c, kc::ord('A')));
    kq::SetOn(obj::oControl, ctl::s_right, bi::keyboard_check(c, kc::ord('D')));
    kq::SetOn(obj::oControl, ctl::s_up, bi::keyboard_check(c, kc::ord('W')));
    kq::SetOn(obj::oControl, ctl::s_down, bi::keyboard_check(c, kc::ord('S')));
    kq::SetOn(obj::oControl, ctl::s_t, bi::keyboard_check(c, kc::ord('T')));
    kq::SetOn(obj::oControl, ctl::s_z, UndoFrame(gv::liberaUndo));
    Value mode = Global(gv::playerMode);
    if (mode.Is("onePlayer"))
      kq::SetOn(obj::oControl, ctl::s_p, 0);
    else if (mode.Is("twoPlayersOne"))
      kq::SetOn(obj::oControl, ctl::s_p, 1);
    else if (mode.Is("twoPlayersTwo"))
      kq::SetOn(obj::oControl, ctl::s_p, 2);
  }

  Value pad = Get(self, iv::pad);
  // Comparing an axis with 0 is enough because TunePad set a dead zone of 0.5: a stick pushed to
  // 0.3 reads as 0 and gives neither direction. Without the dead zone, the slightest drift would
  // start a move.
  auto axis = [&](int32_t a) { return bi::gamepad_axis_value(c, pad, a); };
  auto held = [&](int32_t b) { return bi::gamepad_button_check(c, pad, b).True(); };
  auto pressed = [&](int32_t b) { return bi::gamepad_button_check_pressed(c, pad, b).True(); };
  Set(self, iv::key_right, Flag(kq::Greater(axis(kc::gp_axislh), 0) || held(kc::gp_padr)));
  Set(self, iv::key_left, Flag(kq::Less(axis(kc::gp_axislh), 0) || held(kc::gp_padl)));
  Set(self, iv::key_down, Flag(kq::Greater(axis(kc::gp_axislv), 0) || held(kc::gp_padd)));
  Set(self, iv::key_up, Flag(kq::Less(axis(kc::gp_axislv), 0) || held(kc::gp_padu)));
  // Restart, mode and undo use the pressed test, which is true for one step per press. Select is
  // read as held and relies on its latch further down.
  Set(self, iv::key_restart, Flag(pressed(kc::gp_face2)));
  Set(self, iv::key_modo, Flag(pressed(kc::gp_face4)));
  Set(self, iv::key_desfaz, Flag(pressed(kc::gp_shoulderl)));
  Set(self, iv::key_pause, Flag(held(kc::gp_start)));
  Set(self, iv::key_voltar, Flag(held(kc::gp_select)));

  // The pad feeds the same A, D, S and W keys whose Keyboard events call Move, so pad and keyboard
  // moves share one path, with its grid check and undo record.
  KeyBridge(c, iv::key_left, iv::controla_key_left, kc::ord('A'), "key_left ativa!!", "key_left desativa!!",
            true);
  KeyBridge(c, iv::key_right, iv::controla_key_right, kc::ord('D'), "vk_right ativa!!", "vk_right desativa!!",
            true);
  KeyBridge(c, iv::key_down, iv::controla_key_down, kc::ord('S'), "vk_down ativa!!", "vk_down desativa!!",
            true);
  KeyBridge(c, iv::key_up, iv::controla_key_up, kc::ord('W'), "vk_up ativa!!", "vk_up desativa!!", true);
  KeyBridge(c, iv::key_pause, iv::controla_key_pause, kc::vk_enter, "vk_enter ativa!!", "vk_enter desativa!!",
            false);
  KeyBridge(c, iv::key_modo, iv::controla_key_modo, kc::ord('P'), "ord(P) ativa!!", "ord(P) desativa!!",
            false);

  // Restart acts directly instead of injecting T, and does nothing once gameOver is set.
  // room_restart does not cut the event short, so the code below still runs in this step.
  if (Get(self, iv::key_restart).True()) {
    if (!Global(gv::gameOver).True()) {
      Value music = Global(gv::musica);
      if (bi::audio_is_playing(c, music).True() && !bi::audio_is_paused(c, music).True())
        bi::audio_play_sound(c, snd::xClick, 1, false);
      bi::room_restart(c);
    }
    kq::Debug("ord(T) ativa!!");
  }

  // Z leads to player one's KeyUndo, which checks gameOver and the grid before replaying.
  KeyBridge(c, iv::key_desfaz, iv::controla_key_desfaz, kc::ord('Z'), "ord(Z) ativa!!", "ord(Z) desativa!!",
            false);

  // The select button goes down once per press, like the other buttons (held, it would press
  // backspace again in every step).
  if (Get(self, iv::key_voltar).True()) {
    // Held for 30 steps, select sends one key press in the first step and sets the latch; the
    // other 29 find it at 1 and do nothing.
    if (!Get(self, iv::controla_key_voltar).True()) {
      bi::keyboard_key_press(c, kc::vk_backspace);
      Set(self, iv::controla_key_voltar, 1);
      kq::Debug("vk_backspace ativa!!");
    }
  } else if (Get(self, iv::controla_key_voltar).True()) {
    // Sent only when the latch shows that the pad pressed the key, so an idle pad does not release
    // a backspace held on the keyboard.
    bi::keyboard_key_release(c, kc::vk_backspace);
    Set(self, iv::controla_key_voltar, 0);
  }

  // Record and the undo look up heap i by the id in entry (i, 0) of the side's caixa history,
  // while the entries from step 1 on hold direction words.
  RefreshHeapList(c, PlayerOne());
  AnimationSpeed(c);
}

KQL_EVENT(kql_Object_oPlayerArrows2_Step_0) {
  CInstance* self = c.self;
  // Back to -1, so the next recorded move adds a step instead of replacing one. With undoAtual at
  // 4, a first move key records step 5; a second in the same game step finds 5 here, sets
  // undoAtual back to 4 and writes step 5 again.
  Set(self, iv::passoGravado, -1);

  const bool touch = Global(gv::touchControls).True();
  kq::SetOn(obj::oControl, ctl::s_control, touch ? 0 : 1);
  if (touch) {
    kq::SetOn(obj::oControl, ctl::s_leftTwo, bi::keyboard_check(c, kc::vk_left));
    kq::SetOn(obj::oControl, ctl::s_rightTwo, bi::keyboard_check(c, kc::vk_right));
    kq::SetOn(obj::oControl, ctl::s_upTwo, bi::keyboard_check(c, kc::vk_up));
    kq::SetOn(obj::oControl, ctl::s_downTwo, bi::keyboard_check(c, kc::vk_down));
    kq::SetOn(obj::oControl, ctl::s_zDois, UndoFrame(gv::liberaUndoDois));
  }

  // Player two's gamepad: the right stick and right shoulder of the shared pad, or the second pad.
  Value mode = Global(gv::playerMode);
  if (mode.Is("twoPlayersOne")) {
    // Player one reads the left stick and the D-pad of this pad, which leaves the right stick for
    // player two; there is no D-pad alternative in this mode.
    Value pad = Get(self, iv::pad);
    Value h = bi::gamepad_axis_value(c, pad, kc::gp_axisrh),
          v = bi::gamepad_axis_value(c, pad, kc::gp_axisrv);
    Set(self, iv::key_right, Flag(kq::Greater(h, 0)));
    Set(self, iv::key_left, Flag(kq::Less(h, 0)));
    Set(self, iv::key_down, Flag(kq::Greater(v, 0)));
    Set(self, iv::key_up, Flag(kq::Less(v, 0)));
    // The left shoulder is already player one's undo on the shared pad. With a pad of its own,
    // player two uses the left one below.
    Set(self, iv::key_desfaz, Flag(bi::gamepad_button_check_pressed(c, pad, kc::gp_shoulderr).True()));
  } else if (mode.Is("twoPlayersTwo")) {
    Value pad = Get(self, iv::padDois);
    auto axis = [&](int32_t a) { return bi::gamepad_axis_value(c, pad, a); };
    auto held = [&](int32_t b) { return bi::gamepad_button_check(c, pad, b).True(); };
    Set(self, iv::key_right, Flag(kq::Greater(axis(kc::gp_axislh), 0) || held(kc::gp_padr)));
    Set(self, iv::key_left, Flag(kq::Less(axis(kc::gp_axislh), 0) || held(kc::gp_padl)));
    Set(self, iv::key_down, Flag(kq::Greater(axis(kc::gp_axislv), 0) || held(kc::gp_padd)));
    Set(self, iv::key_up, Flag(kq::Less(axis(kc::gp_axislv), 0) || held(kc::gp_padu)));
    Set(self, iv::key_desfaz, Flag(bi::gamepad_button_check_pressed(c, pad, kc::gp_shoulderl).True()));
  }

  // The arrow keys are the ones whose Keyboard events call Move for player two, so these presses
  // cannot move player one, who listens to W, A, S and D.
  KeyBridge(c, iv::key_left, iv::controla_key_left, kc::vk_left, "key_left ativa!!", "key_left desativa!!",
            false);
  KeyBridge(c, iv::key_right, iv::controla_key_right, kc::vk_right, "vk_right ativa!!", "vk_right desativa!!",
            false);
  KeyBridge(c, iv::key_down, iv::controla_key_down, kc::vk_down, "vk_down ativa!!", "vk_down desativa!!",
            false);
  // No stray key goes down with the up arrow: a key never released would keep "a key held" true.
  KeyBridge(c, iv::key_up, iv::controla_key_up, kc::vk_up, "vk_up ativa!!", "vk_up desativa!!", false);
  // U is the key of player two's KeyUndo, as Z is of player one's.
  KeyBridge(c, iv::key_desfaz, iv::controla_key_desfaz, kc::ord('U'), "ord(U) ativa!!", "ord(U) desativa!!",
            false);

  RefreshHeapList(c, PlayerTwo());
  AnimationSpeed(c);
}
