// The player-mode screen (room_personagem): one or two players and their characters. The screen
// object loads the saved choices and makes the controls; the player-mode button cycles the mode,
// the character button swaps the characters, the character displays show the two players, and the
// keyboard and gamepad menu walks the three controls and goes back with Backspace or B/Select.
#include "game/kit/builtins.h"
#include "game/kit/constants.h"
#include "game/kit/game_functions.h"
#include "game/kit/globals.h"
#include "game/menus/menu_common.h"

#include "game_ids.h"

using kq::Ctx;
using kq::Value;

namespace {

kq::Var selecaoModoJogador{"selecaoModoJogador"};
kq::Var personagemUm{"personagemUm"};
kq::Var personagemDois{"personagemDois"};
kq::Var posX{"posX"}, posY{"posY"}, posXplayer{"posXplayer"}, posYplayer{"posYplayer"};
kq::Var key_voltar{"key_voltar"};
// 1 while this menu holds Backspace down for a held back button.
kq::Var backspaceSimulado{"backspaceSimulado"};

double HalfWidth(const Ctx& c) { return kq::Get(c.self, bv::room_width).Num() / 2; }
double HalfHeight(const Ctx& c) { return kq::Get(c.self, bv::room_height).Num() / 2; }

bool IsCharacter(const Value& v) { return v.Is("menino") || v.Is("menina"); }
bool IsMode(const Value& v) { return v.Is("onePlayer") || v.Is("twoPlayersOne") || v.Is("twoPlayersTwo"); }

// "menino" is drawn with sPlayer, "menina" with sPlayer2; -1 for anything else.
int32_t CharacterSprite(const Value& v) {
  if (v.Is("menino")) return spr::sPlayer;
  if (v.Is("menina")) return spr::sPlayer2;
  return -1;
}

// The character displays, left and right of the character button in the two-player modes.
void ShowDisplays(const Ctx& c) {
  if (!bi::instance_exists(c, obj::oJogadorUm).True())
    bi::instance_create(c, HalfWidth(c) - 104, HalfHeight(c) + 10, obj::oJogadorUm);
  if (!bi::instance_exists(c, obj::oJogadorDois).True())
    bi::instance_create(c, HalfWidth(c) + 52, HalfHeight(c) + 10, obj::oJogadorDois);
}

void RemoveDisplays(const Ctx& c) {
  menus::DestroyAll(c, obj::oJogadorUm);
  menus::DestroyAll(c, obj::oJogadorDois);
}

// onePlayer -> twoPlayersOne -> twoPlayersTwo -> onePlayer, the displays with it, saved.
void CyclePlayerMode(const Ctx& c) {
  Value mode = kq::Global(gv::playerMode);
  const char* next = mode.Is("onePlayer")       ? "twoPlayersOne"
                     : mode.Is("twoPlayersOne") ? "twoPlayersTwo"
                     : mode.Is("twoPlayersTwo") ? "onePlayer"
                                                : nullptr;
  if (!next) return;
  kq::SetGlobal(gv::playerMode, next);
  if (kq::Global(gv::playerMode).Is("onePlayer"))
    RemoveDisplays(c);
  else
    ShowDisplays(c);
  menus::SavePreference(c, "modo", next);
}

// Each player's character turns to the other one ("menino" <-> "menina"), player one first.
void SwapCharacters(const Ctx& c) {
  struct Player {
    const kq::Var* global;
    const char* key;
  };
  for (const Player& p : {Player{&gv::jogadorUm, "jogador_um"}, Player{&gv::jogadorDois, "jogador_dois"}}) {
    const char* next = kq::Global(*p.global).Is("menino") ? "menina" : "menino";
    kq::SetGlobal(*p.global, next);
    menus::SavePreference(c, p.key, next);
  }
}

bool ShowsSwapIcon(CInstance* button) {
  return kq::Eq(kq::Get(button, bv::sprite_index), spr::sChangePlayer);
}

}  // namespace

// ---- the screen ---------------------------------------------------------------------------------

KQL_EVENT(kql_Object_oGameMode_Create_0) {
  kq::Set(c.self, bv::image_speed, 0);
  bi::ini_open(c, "SaveGame.sav");
  kq::Set(c.self, selecaoModoJogador, bi::ini_read_string(c, "preferencias", "modo", "onePlayer"));
  kq::Set(c.self, personagemUm, bi::ini_read_string(c, "preferencias", "jogador_um", "menino"));
  kq::Set(c.self, personagemDois, bi::ini_read_string(c, "preferencias", "jogador_dois", "menina"));
  bi::ini_close(c);
  // Hand-edited values the screen could never leave (a mode it cannot cycle, a character with no
  // picture) are read as the defaults.
  if (!IsMode(kq::Get(c.self, selecaoModoJogador))) kq::Set(c.self, selecaoModoJogador, "onePlayer");
  if (!IsCharacter(kq::Get(c.self, personagemUm))) kq::Set(c.self, personagemUm, "menino");
  if (!IsCharacter(kq::Get(c.self, personagemDois))) kq::Set(c.self, personagemDois, "menina");
  kq::SetGlobal(gv::playerMode, kq::Get(c.self, selecaoModoJogador));
  kq::SetGlobal(gv::jogadorUm, kq::Get(c.self, personagemUm));
  kq::SetGlobal(gv::jogadorDois, kq::Get(c.self, personagemDois));
  int32_t frame = kq::LangFrame(0);
  if (frame >= 0) kq::Set(c.self, bv::image_index, frame);
  // The controls read the choices above in their create events.
  struct Control {
    int32_t object;
    double dx, dy;  // from the middle of the room
  };
  double w2 = HalfWidth(c), h2 = HalfHeight(c);
  for (const Control& ctl : {Control{obj::oPlayerMode, -35, -120}, Control{obj::oChangePlayer, -35, 0},
                             Control{obj::oContinueProgresso, -115, 150}})
    if (!bi::instance_exists(c, ctl.object).True())
      bi::instance_create(c, w2 + ctl.dx, h2 + ctl.dy, ctl.object);
  if (!bi::instance_exists(c, obj::oMenuGameMode).True()) bi::instance_create(c, 0, 0, obj::oMenuGameMode);
}

KQL_EVENT(kql_Object_oGameMode_Draw_0) {
  bi::draw_self(c);
  bi::draw_set_alpha(c, 1);
  bi::draw_set_colour(c, kc::c_white);
  bi::draw_set_valign(c, kc::fa_middle);
  bi::draw_set_halign(c, kc::fa_center);
  kq::Lang lang = kq::CurrentLang();
  if (lang == kq::Lang::None) return;
  const bool en = lang == kq::Lang::English;
  Value mode = kq::Global(gv::playerMode);
  const char* title = nullptr;
  if (mode.Is("onePlayer")) title = en ? "1 Player" : "1 Jogador";
  if (mode.Is("twoPlayersOne")) title = en ? "2 Players" : "2 Jogadores";
  if (mode.Is("twoPlayersTwo")) title = en ? "2 Players (co-op)" : "2 Jogadores (cooperativo)";
  if (!title) return;
  double w2 = HalfWidth(c), h2 = HalfHeight(c);
  bi::draw_set_colour(c, kc::c_white);
  bi::draw_set_font(c, fnt::fInterfaceSmall);
  bi::draw_text(c, w2, h2 - 135, title);
  bi::draw_set_colour(c, kc::c_orange);
  bi::draw_set_font(c, fnt::fSuperSmall);
  if (mode.Is("onePlayer")) {
    bi::draw_text(c, w2, h2 - 20, en ? "Player 1" : "Jogador 1");
  } else {
    bi::draw_text(c, w2 - 80, h2 - 20, en ? "Player 1" : "Jogador 1");
    bi::draw_text(c, w2 + 80, h2 - 20, en ? "Player 2" : "Jogador 2");
  }
}

// ---- the menu -----------------------------------------------------------------------------------

KQL_EVENT(kql_Object_oMenuGameMode_Create_0) {
  menus::GuiToView(c);
  double w2 = HalfWidth(c), h2 = HalfHeight(c);
  const char* items[] = {"gameMode", "changePlayer", "continue"};
  const double xs[] = {w2 - 35, w2 - 35, w2 - 115}, ys[] = {h2 - 120, h2, h2 + 150};
  for (int32_t i = 0; i < 3; i++) kq::Set(c.self, mv::menu, items[i], i);
  for (int32_t i = 0; i < 3; i++) {
    kq::Set(c.self, mv::menuX, xs[i], i);
    kq::Set(c.self, mv::menuY, ys[i], i);
  }
  kq::Set(c.self, mv::mpos, 0);
  kq::Set(c.self, backspaceSimulado, 0);
  menus::SetUpPad(c);
  menus::ClearStick(c);
}

KQL_EVENT(kql_Object_oMenuGameMode_Step_0) {
  Value pad = kq::Get(c.self, mv::pad);
  bool held = bi::gamepad_button_check(c, pad, kc::gp_select).True() ||
              bi::gamepad_button_check(c, pad, kc::gp_face2).True();
  kq::Set(c.self, key_voltar, held ? 1 : 0);
  // A held back button is a Backspace press for the key-press event below: pressed once when the
  // hold begins and let go when it ends, into the game's own keyboard only. No press while a
  // transition runs, so no Backspace is left down for the next room.
  if (kq::Get(c.self, key_voltar).True()) {
    if (!kq::Get(c.self, backspaceSimulado).True() && !menus::TransitionUnderWay(c)) {
      bi::keyboard_key_press(c, kc::vk_backspace);
      kq::Set(c.self, backspaceSimulado, 1);
    }
    kq::Debug("vk_backspace ativa!!");
  } else if (kq::Get(c.self, backspaceSimulado).True()) {
    bi::keyboard_key_release(c, kc::vk_backspace);
    kq::Set(c.self, backspaceSimulado, 0);
  }
  menus::StickPulses(c);
  menus::WrapMove(c, menus::VerticalMove(c), mv::menu);
  if (menus::ConfirmPressed(c, true)) KQL_RUN(c, kql_Script_scr_menu_game_mode);
}

KQL_EVENT(kql_Object_oMenuGameMode_KeyPress_8) {
  bi::keyboard_clear(c, kc::vk_backspace);
  menus::StartTransition(c, rm::room_titulo);
}

KQL_EVENT(kql_Object_oMenuGameMode_Other_75) { menus::GamepadNotice(c); }

KQL_EVENT(kql_Object_oMenuGameMode_Draw_64) {
  int32_t m = kq::Get(c.self, mv::mpos).Int();
  Value x, y;
  if (m < 0 || m > 2 || !menus::CursorPlace(c, &x, &y)) return;
  // A square over the two buttons, the bar over the continue button.
  if (m == 2)
    bi::draw_sprite(c, spr::sSelecionaMenu, 4, x, y);
  else
    bi::draw_sprite(c, spr::sSelecionaConquistas, 0, x, y);
}

KQL_SCRIPT(kql_Script_scr_menu_game_mode) {
  switch (menus::WholeItem(kq::Get(c.self, mv::mpos), 3)) {
    case 0:
      menus::Click(c);
      CyclePlayerMode(c);
      break;
    case 1:
      menus::Click(c);
      if (kq::Eq(kq::GetOn(obj::oChangePlayer, bv::sprite_index), spr::sChangePlayer))
        menus::SetFrameOnAll(c, obj::oChangePlayer, 0);
      SwapCharacters(c);
      break;
    case 2:
      // On to the level select; a second confirm during the fade is no new request.
      if (!menus::TransitionUnderWay(c)) KQL_RUN(c, kql_Script_scr_continua);
      break;
    default: break;
  }
  return 0;
}

// ---- the player-mode button ---------------------------------------------------------------------

namespace {

void ModeFrame(const Ctx& c) {
  Value mode = kq::Global(gv::playerMode);
  if (mode.Is("onePlayer")) kq::Set(c.self, bv::image_index, 0);
  if (mode.Is("twoPlayersOne")) kq::Set(c.self, bv::image_index, 1);
  if (mode.Is("twoPlayersTwo")) kq::Set(c.self, bv::image_index, 2);
}

}  // namespace

KQL_EVENT(kql_Object_oPlayerMode_Create_0) {
  kq::Set(c.self, bv::image_speed, 0);
  Value mode = kq::Global(gv::playerMode);
  if (!IsMode(mode)) return;
  ModeFrame(c);
  if (mode.Is("onePlayer"))
    RemoveDisplays(c);
  else
    ShowDisplays(c);
}

KQL_EVENT(kql_Object_oPlayerMode_Mouse_10) { kq::SetOn(obj::oMenuGameMode, mv::mpos, 0); }

KQL_EVENT(kql_Object_oPlayerMode_Mouse_7) {
  menus::Click(c);
  CyclePlayerMode(c);
}

KQL_EVENT(kql_Object_oPlayerMode_Draw_0) {
  ModeFrame(c);
  bi::draw_self(c);
}

// ---- the character button and displays ----------------------------------------------------------

KQL_EVENT(kql_Object_oChangePlayer_Create_0) {
  kq::Set(c.self, bv::image_speed, 0);
  if (ShowsSwapIcon(c.self)) kq::Set(c.self, bv::image_index, 0);
  double x = kq::Get(c.self, bv::x).Num(), y = kq::Get(c.self, bv::y).Num();
  kq::Set(c.self, posX, x);
  kq::Set(c.self, posY, y);
  kq::Set(c.self, posXplayer, x + 10);
  kq::Set(c.self, posYplayer, y + 10);
}

KQL_EVENT(kql_Object_oChangePlayer_Mouse_10) { kq::SetOn(obj::oMenuGameMode, mv::mpos, 1); }

KQL_EVENT(kql_Object_oChangePlayer_Mouse_4) {
  if (ShowsSwapIcon(c.self)) kq::Set(c.self, bv::image_index, 1);
}

KQL_EVENT(kql_Object_oChangePlayer_Mouse_7) {
  menus::Click(c);
  if (ShowsSwapIcon(c.self)) kq::Set(c.self, bv::image_index, 0);
  SwapCharacters(c);
}

// One player: the button is player one's character, animated, over the icon's frame; two players:
// the swap icon between the two displays.
KQL_EVENT(kql_Object_oChangePlayer_Draw_0) {
  Value mode = kq::Global(gv::playerMode);
  if (mode.Is("onePlayer")) {
    int32_t sprite = CharacterSprite(kq::Global(gv::jogadorUm));
    if (sprite >= 0) {
      kq::Set(c.self, bv::sprite_index, sprite);
      kq::Set(c.self, bv::x, kq::Get(c.self, posXplayer));
      kq::Set(c.self, bv::y, kq::Get(c.self, posYplayer));
      kq::Set(c.self, bv::image_speed, 0.3);
    }
  } else if (mode.Is("twoPlayersOne") || mode.Is("twoPlayersTwo")) {
    kq::Set(c.self, bv::sprite_index, spr::sChangePlayer);
    kq::Set(c.self, bv::image_speed, 0);
    kq::Set(c.self, bv::x, kq::Get(c.self, posX));
    kq::Set(c.self, bv::y, kq::Get(c.self, posY));
  }
  bi::draw_self(c);
}

namespace {

void DrawDisplay(const Ctx& c, const kq::Var& character) {
  int32_t sprite = CharacterSprite(kq::Global(character));
  if (sprite >= 0) kq::Set(c.self, bv::sprite_index, sprite);
  // A display that never had a character has no picture to draw.
  if (bi::sprite_exists(c, kq::Get(c.self, bv::sprite_index)).True()) bi::draw_self(c);
}

}  // namespace

KQL_EVENT(kql_Object_oJogadorUm_Create_0) { kq::Set(c.self, bv::image_speed, 0.3); }
KQL_EVENT(kql_Object_oJogadorUm_Draw_0) { DrawDisplay(c, gv::jogadorUm); }
KQL_EVENT(kql_Object_oJogadorDois_Create_0) { kq::Set(c.self, bv::image_speed, 0.3); }
KQL_EVENT(kql_Object_oJogadorDois_Draw_0) { DrawDisplay(c, gv::jogadorDois); }
