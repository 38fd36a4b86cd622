/*
 * Shared menu code that keeps its state on the calling instance (c.self) and in globals, so one
 * set of functions serves many menu objects. A menu's create event calls SetUpPad and ClearStick.
 * Each step then runs StickPulses, turns the resulting flags and the key presses into a -1, 0 or
 * +1 move, applies it to mpos with WrapMove or MoveAlong, and asks ConfirmPressed. Hit boxes give
 * mouse menus the same mpos. The rest handles transitions, settings saved to SaveGame.sav, and
 * screens that put others to sleep and wake them from a recorded list.
 */
#include "game/menus/menu_common.h"

#include <algorithm>
#include <cmath>

#include "game/kit/builtins.h"
#include "game/kit/constants.h"
#include "game/kit/globals.h"
#include "game/menus/navigation.h"

#include "game_ids.h"

using kq::Ctx;
using kq::Value;

namespace menus {

// A paused sound still counts as playing to audio_is_playing, so the second question is what tells
// silence from sound here.
bool MusicSounds(const Ctx& c) {
  Value musica = kq::Global(gv::musica);
  if (!bi::audio_is_playing(c, musica).True()) return false;
  return !bi::audio_is_paused(c, musica).True();
}

void Click(const Ctx& c) {
  if (MusicSounds(c)) bi::audio_play_sound(c, snd::xClick, 1, false);
}

// With the music off or paused the gain is left alone as well as the click.
void ClickWithFade(const Ctx& c) {
  if (!MusicSounds(c)) return;
  bi::audio_play_sound(c, snd::xClick, 1, false);
  bi::audio_sound_gain(c, kq::Global(gv::musica), 1, 500);
}

// Compares instead of converting: with count 2, an mpos of 1 gives 1, while 1.5 matches neither 0
// nor 1 and gives -1.
int32_t WholeItem(const Value& mpos, int32_t count) {
  for (int32_t i = 0; i < count; i++)
    if (kq::Eq(mpos, i)) return i;
  return -1;
}

int32_t TruncatedItem(const Value& mpos, int32_t count) {
  // One conversion: a kind that is no number is reported once.
  const double d = std::trunc(mpos.Num());
  // With count 3, 2.9 gives 2 and 3 gives -1. A value such as -0.5 truncates to negative zero,
  // which passes d >= 0 and gives item 0. NaN fails both comparisons and gives -1.
  return d >= 0 && d < count ? int32_t(d) : -1;
}

bool TransitionUnderWay(const Ctx& c) { return bi::instance_exists(c, obj::oTransicao).True(); }

bool StartTransition(const Ctx& c, const Value& room) {
  // A second transition would run its room change again in the new room (restarting it, or
  // entering a level twice): a confirm during the fade is not a new request.
  if (TransitionUnderWay(c)) return false;
  // instance_create runs the new instance's create event before it returns, so that event cannot
  // yet see the room written below.
  Value id = bi::instance_create(c, 0, 0, obj::oTransicao);
  kq::SetGlobal(gv::targetRoom, room);
  // The new one is gone again when it found an earlier one to go on instead.
  if (id.Num() >= 0 && bi::instance_exists(c, id).True()) kq::SetOn(id.Int(), gv::targetRoom, room);
  // True says the guard was passed, even when the new instance is already gone: the room is in
  // global.targetRoom either way.
  return true;
}

void SavePreference(const Ctx& c, const char* key, const Value& value) {
  bi::ini_open(c, "SaveGame.sav");
  bi::ini_write_string(c, "preferencias", key, value);
  // The ini functions work in memory on one open file; closing it is what writes the change to
  // disk.
  bi::ini_close(c);
}

void DestroyAll(const Ctx& c, int32_t object) {
  if (!bi::instance_exists(c, object).True()) return;
  // The loop hands on w.c, whose self is the visited instance; passing c would destroy the caller
  // instead.
  for (kq::With w(c, object); w.Next();) bi::instance_destroy(w.c);
}

void SetFrameOnAll(const Ctx& c, int32_t object, const Value& frame) {
  // The check is needed because SetOn on an object with no active instance is a fatal report.
  if (bi::instance_exists(c, object).True()) kq::SetOn(object, bv::image_index, frame);
}

void SetUpPad(const Ctx& c) {
  kq::Set(c.self, mv::ligaDetectaControle, 1);
  kq::Set(c.self, mv::pad, kq::OsType() == kc::os_windows ? 0 : 1);
  Value pad = kq::Get(c.self, mv::pad);
  // StickPulses compares the axis with 0, so this dead zone decides how far the stick must lean:
  // readings inside 0.5 arrive as 0.
  bi::gamepad_set_axis_deadzone(c, pad, 0.5);
  bi::gamepad_set_button_threshold(c, pad, 0.1);
}

void GamepadNotice(const Ctx& c) {
  // The switch its object's create event sets; an instance that never had it answers nothing.
  Value on = kq::Get(c.self, mv::ligaDetectaControle);
  if (on.IsUndefined() || !on.True()) return;
  // async_load holds a valid map only while an asynchronous event runs, so this must be called
  // from one.
  Value map = kq::Get(c.self, bv::async_load);
  Value type = bi::ds_map_find_value(c, map, "event_type");
  // Only a text is appended to the line.
  kq::Debug(type.IsString() ? kq::Cat("Event = ", type) : Value("Event = "));
  kq::Debug(kq::Cat("Pad = ", kq::Text(bi::ds_map_find_value(c, map, "pad_index"))));
  if (bi::ds_map_find_value(c, map, "event_type").Is("gamepad discovered")) {
    // The settings go to the slot named by the event; the instance's own pad variable, which the
    // navigation reads, is not changed.
    Value slot = bi::ds_map_find_value(c, map, "pad_index");
    bi::gamepad_set_axis_deadzone(c, slot, 0.5);
    bi::gamepad_set_button_threshold(c, slot, 0.1);
  }
}

// ---- the return to the level select ----------------------------------------------------------

namespace {

kq::Var fase11{"fase11"}, fase21{"fase21"}, fase31{"fase31"}, fase41{"fase41"}, fase51{"fase51"},
    fase61{"fase61"}, fase71{"fase71"}, fase81{"fase81"}, fase91{"fase91"};

// One world's test: the instance variable that receives the saved value, its key under "Levels",
// the page it leads to and the debug line.
struct PageTest {
  const kq::Var* variable;
  const char* key;
  int32_t room;
  const char* message;
};

// Rows must stay in rising order, because FurthestPage lets a later match overwrite an earlier
// one.
const PageTest kPageTests[] = {
    {&fase11, "Level11", rm::room_menu2, "Abriu level 11!"},
    {&fase21, "Level21", rm::room_menu3, "Abriu level 21!"},
    {&fase31, "Level31", rm::room_menu4, "Abriu level 31!"},
    {&fase41, "Level41", rm::room_menu5, "Abriu level 41!"},
    {&fase51, "Level51", rm::room_menu6, "Abriu level 51!"},
    {&fase61, "Level61", rm::room_menu7, "Abriu level 61!"},
    {&fase71, "Level71", rm::room_menu8, "Abriu level 71!"},
    {&fase81, "Level81", rm::room_menu9, "Abriu level 81!"},
    {&fase91, "Level91", rm::room_menu10, "Abriu level 91!"},
};

}  // namespace

// Starts from the first page, so a save without these keys (each read as 0) gives room_menu1. With
// Level11 and Level21 nonzero and the rest 0, mundoAtual goes to room_menu2, then room_menu3. Gaps
// do not stop the search: Level41 alone gives room_menu5.
int32_t FurthestPage(const Ctx& c) {
  kq::Set(c.self, mv::mundoAtual, rm::room_menu1);
  kq::Debug("Abriu level 1!");
  bi::ini_open(c, "SaveGame.sav");
  for (const PageTest& t : kPageTests) kq::Set(c.self, *t.variable, bi::ini_read_real(c, "Levels", t.key, 0));
  bi::ini_close(c);
  // Every test is made: the last page whose first level is open or completed wins.
  for (const PageTest& t : kPageTests)
    if (!kq::Eq(kq::Get(c.self, *t.variable), 0)) {
      kq::Set(c.self, mv::mundoAtual, t.room);
      kq::Debug(t.message);
    }
  return kq::Get(c.self, mv::mundoAtual).Int();
}

void ReturnToLevelSelect(const Ctx& c) {
  FurthestPage(c);
  StartTransition(c, kq::Get(c.self, mv::mundoAtual));
}

void ShowPlatformList(const Ctx& c, int32_t button, const kq::OptionalFn& show) {
  SetFrameOnAll(c, button, 0);
  // Signed out, the press only starts the sign-in; this call does not open the list afterwards.
  if (bi::achievement_login_status(c).True())
    show(c);
  else
    bi::achievement_login(c);
}

// ---- the switches -------------------------------------------------------------------------------

void MusicSwitch(const Ctx& c) {
  // clicaSom is 0 while the music is switched on, and each call flips it. tocaSom and the saved
  // "musicas" hold the opposite sense, 1 for on, so all three must change together with the frame
  // of oSons.
  Value musica = kq::Global(gv::musica);
  kq::Debug(kq::Cat("Valor clicaSom: ", kq::Text(kq::Global(gv::clicaSom))));
  if (kq::Eq(kq::Global(gv::clicaSom), 0)) {
    kq::SetGlobal(gv::clicaSom, 1);
    // Pauses every sound, not just the music; audio_resume_all below is its counterpart.
    bi::audio_pause_all(c);
    kq::SetGlobal(gv::tocaSom, 0);
    SetFrameOnAll(c, obj::oSons, 1);
    kq::Debug(kq::Cat("Pause música: ", kq::Text(bi::audio_is_paused(c, musica))));
    kq::Debug("Parou de tocar música!!");
    bi::ini_open(c, "SaveGame.sav");
    bi::ini_write_real(c, "preferencias", "musicas", 0);
    bi::ini_close(c);
    return;
  }
  kq::SetGlobal(gv::clicaSom, 0);
  SetFrameOnAll(c, obj::oSons, 0);
  // Paused music goes on from where it stopped; music that was never started or has ended starts
  // afresh, looping, at full gain. Music already sounding matches neither branch and is left as it
  // is, so it is not layered twice.
  if (kq::Eq(bi::audio_is_paused(c, musica), 1) && kq::Eq(bi::audio_is_playing(c, musica), 1)) {
    bi::audio_resume_all(c);
    kq::Debug("Continuou a tocar música!!");
  } else if (kq::Eq(bi::audio_is_paused(c, musica), 0) && kq::Eq(bi::audio_is_playing(c, musica), 0)) {
    bi::audio_play_sound(c, musica, 10, true);
    bi::audio_sound_gain(c, musica, 1, 0);
    kq::Debug("Começou a tocar música!!");
  }
  kq::SetGlobal(gv::tocaSom, 1);
  kq::Debug(kq::Cat("Pausa música: ", kq::Text(bi::audio_is_paused(c, musica))));
  bi::ini_open(c, "SaveGame.sav");
  bi::ini_write_real(c, "preferencias", "musicas", 1);
  bi::ini_close(c);
}

void LanguageSwitch(const Ctx& c) {
  // The button's frame decides, not global.idioma: frame 0 shows Portuguese.
  const bool toEnglish = kq::Eq(kq::GetOn(obj::oIdioma, bv::image_index), 0);
  // A press on frame 0 saves "ingles" and leaves frame 1; the next press finds frame 1, saves
  // "portugues" and returns to frame 0.
  const char* language = toEnglish ? "ingles" : "portugues";
  SavePreference(c, "idioma", language);
  kq::SetGlobal(gv::idioma, language);
  SetFrameOnAll(c, obj::oIdioma, toEnglish ? 1 : 0);
}

// ---- sleeping screens ---------------------------------------------------------------------------

void RecordActive(const Ctx& c, const kq::Var& record, int32_t object) {
  // Appends at the current length, so several objects can share one record. The loop visits active
  // instances only: one that was already asleep is not recorded, and so is not woken later.
  for (kq::With w(c, object); w.Next();) {
    int32_t n = bi::array_length_1d(c, kq::Global(record)).Int();
    kq::SetGlobal(record, kq::Get(w.c.self, bv::id), n);
  }
}

void SleepRecorded(const Ctx& c, const kq::Var& record, std::initializer_list<int32_t> objects) {
  for (int32_t object : objects) {
    // Recording must come first, since deactivated instances would no longer be visited.
    RecordActive(c, record, object);
    bi::instance_deactivate_object(c, object);
  }
}

bool WakeRecorded(const Ctx& c, const kq::Var& record) {
  Value list = kq::Global(record);
  if (!list.IsArray()) return false;
  int32_t n = bi::array_length_1d(c, list).Int();
  for (int32_t i = 0; i < n; i++) bi::instance_activate_object(c, kq::Global(record, i));
  // Forgetting the list makes a second call return false instead of waking the same ids again.
  kq::SetGlobal(record, Value());
  return true;
}

namespace {
kq::Var telaAdormecidos{"telaAdormecidos"};
}  // namespace

void OpenInfoScreen(const Ctx& c, int32_t screen, int32_t ownButton, int32_t otherButton,
                    std::initializer_list<int32_t> controllers) {
  // Starts a fresh record; ids left from an earlier screen would otherwise be woken with this
  // one's. The three SleepRecorded calls below all add to it, so one wake covers them.
  kq::SetGlobal(telaAdormecidos, Value());
  SleepRecorded(
      c, telaAdormecidos,
      {obj::oPause, obj::oConfiguracoes, obj::oSons, obj::oIdioma, obj::oContinuar, obj::oRecomecarPause,
       obj::oVoltarMenu, otherButton, obj::oConquistas, obj::oRankings, obj::oGameSpeed});
  SleepRecorded(c, telaAdormecidos, controllers);
  bi::instance_create(c, 0, 0, screen);
  // In a room 800 wide the close button stands at x 725.
  bi::instance_create(c, kq::Get(c.self, bv::room_width).Num() - 75, 15, obj::oFechar);
  SleepRecorded(c, telaAdormecidos, {ownButton});
}

bool WakeInfoScreenSleepers(const Ctx& c) { return WakeRecorded(c, telaAdormecidos); }

// ---- navigation ---------------------------------------------------------------------------------

void ClearStick(const Ctx& c) {
  // With the held flags cleared too, a stick already pushed when the menu opens counts as a new
  // push in the first step.
  for (const kq::Var* v : {&mv::moveAnalogicoEsquerda, &mv::apertaAnalogicoEsquerda,
                           &mv::moveAnalogicoDireita, &mv::apertaAnalogicoDireita, &mv::moveAnalogicoCima,
                           &mv::apertaAnalogicoCima, &mv::moveAnalogicoBaixo, &mv::apertaAnalogicoBaixo})
    kq::Set(c.self, *v, 0);
}

// Call once a step, before the moves are read: a second call would find the push held and clear
// its pulse. For horizontal readings 0, -0.8, -0.9, 0 the left move flag goes 0, 1, 0, 0 and its
// held flag 0, 1, 1, 0.
void StickPulses(const Ctx& c) {
  struct Direction {
    int32_t axis;
    bool negative;
    const kq::Var* move;
    const kq::Var* held;
  };
  const Direction directions[] = {
      {kc::gp_axislh, true, &mv::moveAnalogicoEsquerda, &mv::apertaAnalogicoEsquerda},
      {kc::gp_axislh, false, &mv::moveAnalogicoDireita, &mv::apertaAnalogicoDireita},
      {kc::gp_axislv, true, &mv::moveAnalogicoCima, &mv::apertaAnalogicoCima},
      {kc::gp_axislv, false, &mv::moveAnalogicoBaixo, &mv::apertaAnalogicoBaixo},
  };
  Value pad = kq::Get(c.self, mv::pad);
  for (const Direction& d : directions) {
    Value axis = bi::gamepad_axis_value(c, pad, d.axis);
    // Two rows share each axis and test opposite signs, so left and right, or up and down, cannot
    // both be pushed.
    bool pushed = d.negative ? kq::Less(axis, 0) : kq::Greater(axis, 0);
    if (!pushed) {
      kq::Set(c.self, *d.held, 0);
      kq::Set(c.self, *d.move, 0);
    } else if (!kq::Get(c.self, *d.held).True()) {
      kq::Set(c.self, *d.move, 1);
      kq::Set(c.self, *d.held, 1);
    } else {
      kq::Set(c.self, *d.move, 0);
    }
  }
}

namespace {

// Any of four presses (each 0 or 1) this step, asked in this order: a braced list is evaluated
// first to last, the arguments of one call are not.
double AnyOf(const Ctx& c, int32_t key, char letter, int32_t button, const kq::Var& pulse) {
  Value pad = kq::Get(c.self, mv::pad);
  const Value asked[] = {bi::keyboard_check_pressed(c, key), bi::keyboard_check_pressed(c, kc::ord(letter)),
                         bi::gamepad_button_check_pressed(c, pad, button), kq::Get(c.self, pulse)};
  // The largest, not the sum: a key and the d-pad pressed in the same step still move the cursor
  // by one.
  return bi::max(c, asked[0], asked[1], asked[2], asked[3]).Num();
}

}  // namespace

// Opposite presses in the same step cancel out to 0.
int32_t VerticalMove(const Ctx& c) {
  double move = 0;
  move -= AnyOf(c, kc::vk_up, 'W', kc::gp_padu, mv::moveAnalogicoCima);
  move += AnyOf(c, kc::vk_down, 'S', kc::gp_padd, mv::moveAnalogicoBaixo);
  return int32_t(move);
}

int32_t HorizontalMove(const Ctx& c) {
  double move = 0;
  move -= AnyOf(c, kc::vk_left, 'A', kc::gp_padl, mv::moveAnalogicoEsquerda);
  move += AnyOf(c, kc::vk_right, 'D', kc::gp_padr, mv::moveAnalogicoDireita);
  return int32_t(move);
}

void WrapMove(const Ctx& c, int32_t move, const kq::Var& items) {
  if (move == 0) return;
  // The length is asked afresh at each use, and only once the move is known.
  kq::Set(c.self, mv::mpos, kq::Get(c.self, mv::mpos).Num() + move);
  // With three items, 0 - 1 = -1 becomes 2, and 2 + 1 = 3 becomes 0. The jump lands on the far end
  // however large the overshoot.
  if (kq::Less(kq::Get(c.self, mv::mpos), 0)) kq::Set(c.self, mv::mpos, Length(c, items) - 1);
  if (kq::Greater(kq::Get(c.self, mv::mpos), Length(c, items) - 1)) kq::Set(c.self, mv::mpos, 0);
}

void MoveAlong(const Ctx& c, const int32_t (*table)[4], int32_t rows, int32_t vertical, int32_t horizontal) {
  // Reads mpos anew on each call, which makes a diagonal two hops: if down leads from 0 to 2,
  // right is then looked up in row 2. The Direction value is the column, so the tables' column
  // order must match that enum.
  auto move = [&](Direction d) {
    int32_t entry = TruncatedItem(kq::Get(c.self, mv::mpos), rows);
    if (entry >= 0) kq::Set(c.self, mv::mpos, table[entry][d]);
  };
  if (vertical > 0) move(kDown);
  if (vertical < 0) move(kUp);
  if (horizontal > 0) move(kRight);
  if (horizontal < 0) move(kLeft);
}

bool ConfirmPressed(const Ctx& c, bool enterAndStart) {
  Value pad = kq::Get(c.self, mv::pad);
  Value pressed;
  if (enterAndStart) {
    // Asked first to last (a braced list), not in the open order of one call's arguments.
    const Value asked[] = {bi::keyboard_check_pressed(c, kc::vk_enter),
                           bi::keyboard_check_pressed(c, kc::vk_space),
                           bi::gamepad_button_check_pressed(c, pad, kc::gp_face1),
                           bi::gamepad_button_check_pressed(c, pad, kc::gp_start)};
    pressed = bi::max(c, asked[0], asked[1], asked[2], asked[3]);
  } else {
    const Value asked[] = {bi::keyboard_check_pressed(c, kc::vk_space),
                           bi::gamepad_button_check_pressed(c, pad, kc::gp_face1)};
    pressed = bi::max(c, asked[0], asked[1]);
  }
  // Each check gives 0 or 1, so the maximum is 1 as soon as one of them was pressed.
  return kq::Eq(pressed, 1);
}

int32_t Length(const Ctx& c, const kq::Var& array) {
  return bi::array_length_1d(c, kq::Get(c.self, array)).Int();
}

bool CursorPlace(const Ctx& c, Value* x, Value* y) {
  int32_t m = kq::Get(c.self, mv::mpos).Int();
  bool found = false;
  *y = kq::Item(c.self, mv::menuY, m, &found);
  // On a false return y has already been written; callers must use neither value.
  if (!found) return false;
  *x = kq::Item(c.self, mv::menuX, m, &found);
  return found;
}

void DrawCursor(const Ctx& c, int32_t sprite, int32_t frame) {
  int32_t m = kq::Get(c.self, mv::mpos).Int();
  bool found = false;
  Value y = kq::Item(c.self, mv::menuY, m, &found);
  if (!found) return;
  Value x = kq::Item(c.self, mv::menuX, m, &found);
  if (found) bi::draw_sprite(c, sprite, frame, x, y);
}

bool ArrayPlace(const Ctx& c, ListRead read, const kq::Var& xs, const kq::Var& ys, int32_t item, Value* x,
                Value* y) {
  bool found = false;
  *x = read(c.self, xs, item, &found);
  if (!found) return false;
  *y = read(c.self, ys, item, &found);
  return found;
}

bool KeepHitBoxes(const Ctx& c, ListRead read, int32_t count, Placement place) {
  // Asked twice below, because waking the menu's own boxes can change the answer.
  auto anyActive = [&c] { return bi::instance_exists(c, obj::oHitMenuNovo).True(); };
  if (!anyActive()) {
    // Our own boxes first, as far as botao holds them: a menu that slept wakes its own set.
    int32_t own = std::min(count, Length(c, mv::botao));
    // The index is kept within botao's length, so a menu that has not made its boxes yet wakes
    // none and goes on to create them.
    for (int32_t i = 0; i < own; i++) bi::instance_activate_object(c, kq::Get(c.self, mv::botao, i));
  }
  if (anyActive()) {
    // With a box active the menu counts on botao holding one for every item.
    for (int32_t i = 0; i < count; i++) {
      bool found = false;
      Value box = read(c.self, mv::botao, i, &found);
      if (!found) return false;
      // Repeated on each call, so a single box put to sleep while others stay active comes back.
      bi::instance_activate_object(c, box);
    }
    return true;
  }
  for (int32_t i = 0; i < count; i++) {
    Value x, y;
    if (!place(c, i, &x, &y)) return false;
    // The id is stored under the item's index, which is how PointedItem gets from a box back to
    // its item; it can only be asked once botao is filled.
    kq::Set(c.self, mv::botao, bi::instance_create(c, x, y, obj::oHitMenuNovo), i);
  }
  return true;
}

bool PointedItem(const Ctx& c, ListRead read, int32_t count, int32_t* pointed) {
  *pointed = -1;
  Value mx = kq::Get(c.self, bv::mouse_x), my = kq::Get(c.self, bv::mouse_y);
  for (int32_t i = 0; i < count; i++) {
    bool found = false;
    Value box = read(c.self, mv::botao, i, &found);
    if (!found) return false;
    // There is no early exit, so with boxes 1 and 2 both under the pointer, 2 replaces 1.
    if (bi::position_meeting(c, mx, my, box).True()) *pointed = i;
  }
  return true;
}

void GuiToView(const Ctx& c) {
  // Makes one GUI unit equal one view unit, so positions for the GUI layer and the view use the
  // same numbers.
  bi::display_set_gui_size(c, kq::Get(c.self, bv::view_wview, 0), kq::Get(c.self, bv::view_hview, 0));
}

// Draws back to front: picture, veil, bar, then words. The font, colour and alignment set here
// stay set afterwards, so later drawing must choose its own.
void DrawPausedScreen(const kq::Ctx& c, double sideX, int32_t titleSprite) {
  if (!kq::Get(c.self, mv::paused).True()) return;
  double w = kq::Get(c.self, bv::room_width).Num(), h = kq::Get(c.self, bv::room_height).Num();
  if (bi::sprite_exists(c, kq::Get(c.self, mv::sprite)).True())
    bi::draw_sprite(c, kq::Get(c.self, mv::sprite), 0, 0, 0);
  bi::draw_set_alpha(c, 0.8);
  bi::draw_rectangle_colour(c, 0, 0, w, h, kc::c_black, kc::c_black, kc::c_black, kc::c_black, false);
  // Opacity is put back to 1, or the bar, the labels and whatever is drawn later would be
  // translucent too.
  bi::draw_set_alpha(c, 1);
  bi::draw_sprite(c, spr::sBarraPause, 0, 0, h);
  bi::draw_set_font(c, fnt::fSuperSmall);
  bi::draw_set_colour(c, kc::c_white);
  bi::draw_set_valign(c, kc::fa_middle);
  bi::draw_set_halign(c, kc::fa_center);
  kq::Lang lang = kq::CurrentLang();
  // An unknown language leaves the picture, veil and bar without labels or title.
  if (lang == kq::Lang::None) return;
  const bool en = lang == kq::Lang::English;
  bi::draw_text(c, 81, h - 105, en ? "Sounds" : "Sons");
  bi::draw_text(c, w - 81, h - 105, en ? "Language" : "Idioma");
  // The side labels mirror each other: with w 800 and sideX 100 they are centred at x 100 and 700.
  bi::draw_text(c, sideX, h * 0.5 + 30, en ? "How to play" : "Como jogar");
  bi::draw_text(c, w - sideX, h * 0.5 + 30, "Info");
  bi::draw_sprite(c, titleSprite, en ? 0 : 1, w * 0.5, 70);
  bi::draw_text(c, w * 0.5, h - 105, en ? "Game Speed" : "Velocidade do Jogo");
}

}  // namespace menus
