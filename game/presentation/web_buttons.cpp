// The web buttons, shown only on phones: the share button oSubmit (never created by the game), the
// maker's social pages oGooglePlus and oFacebook, and the rating button oAvaliar.
#include "game/kit/builtins.h"
#include "game/kit/constants.h"
#include "game/kit/game_functions.h"
#include "game/kit/globals.h"
#include "game/presentation/presentation.h"
#include "game/presentation/web_addresses.h"

#include "game_ids.h"

using kq::Get;
using kq::Global;
using kq::Set;
using kq::Value;

namespace {

// Opens web pages from two kinds of button. The share button is a virtual S key with a picture
// drawn over it: the key events keep apertado_s for the drawing, and the key's release builds the
// link from encoded parts. The social and rating buttons are sprites that show picture 1 while
// pressed, return to 0 on release and then open their page. Hovering over one of these moves the
// selection of the menu it belongs to.
kq::Var key_s{"key_s"};
kq::Var apertado_s{"apertado_s"};
kq::Var referrer{"referrer"};
kq::Var message{"message"};
kq::Var tags{"tags"};
kq::Var url{"url"};
kq::Var mpos{"mpos"};
kq::Var continuando{"continuando"};

// The click of a button pressed while music is sounding.
void PressButton(const kq::Ctx& c) {
  Set(c.self, bv::image_index, 1);
  Value track = Global(gv::musica);
  if (bi::audio_is_playing(c, track).True() && !bi::audio_is_paused(c, track).True())
    bi::audio_play_sound(c, snd::xClick, 1, 0);
}

// The main menu's entry of a social button: one further down while the menu offers "continue".
void HighlightMainMenuEntry(int32_t entry) {
  // The "continue" entry pushes the later ones down: entry 3 is selected as 3 without it and as 4
  // with it.
  bool continuing = kq::GetOn(obj::oMenuNovo, continuando).True();
  kq::SetOn(obj::oMenuNovo, mpos, continuing ? entry + 1 : entry);
}

void ReleaseSocialButton(const kq::Ctx& c, const char* debugText, const char* page) {
  kq::Debug(debugText);
  Set(c.self, bv::image_index, 0);
  bi::url_open(c, page);
}

}  // namespace

// ---- share button -------------------------------------------------------------------------------

KQL_EVENT(kql_Object_oSubmit_Create_0) {
  // 113 is half the key's width of 226, which centres it: a GUI 800 wide puts the key from 287 to
  // 513.
  double x = bi::display_get_gui_width(c).Num() * 0.5 - 113;
  double y = Get(c.self, bv::room_height).Num() * 0.25;
  // The touch area reports itself as the S key, code 83, so the Keyboard_83 and KeyRelease_83
  // events below serve touch and a real keyboard alike.
  Set(c.self, key_s, bi::virtual_key_add(c, x, y, 226, 50, kc::ord('S')));
  Set(c.self, apertado_s, 0);
}

KQL_EVENT(kql_Object_oSubmit_Keyboard_83) { Set(c.self, apertado_s, 1); }

// Event 0 is "no key": it runs while nothing is held and so clears the flag set by the S key.
KQL_EVENT(kql_Object_oSubmit_Keyboard_0) { Set(c.self, apertado_s, 0); }

KQL_EVENT(kql_Object_oSubmit_Draw_64) {
  Set(c.self, bv::image_speed, 0);
  bool held = Get(c.self, apertado_s).True();
  // The language picks within a pair of pictures, the pair from 0 for the idle button and the pair
  // from 2 for the held one. A negative result means there is no picture to show, so nothing is
  // drawn.
  int32_t frame = kq::LangFrame(held ? 2 : 0);
  if (frame < 0) return;
  bi::draw_sprite(c, spr::sSubmit, frame, Get(c.self, bv::room_width).Num() * 0.5 - 113,
                  Get(c.self, bv::room_height).Num() * 0.25);
}

KQL_EVENT(kql_Object_oSubmit_KeyRelease_83) {
  kq::Debug("Twitter");
  Set(c.self, referrer, KQL_RUN(c, kql_Script_url_encode, web::kStorePage));
  switch (kq::CurrentLang()) {
    case kq::Lang::English:
      Set(c.self, message,
          KQL_RUN(c, kql_Script_url_encode,
                  "Hey! I finished all the 100 levels on Pelmora! Do you want to try too?"));
      break;
    case kq::Lang::Portuguese:
      Set(c.self, message,
          KQL_RUN(c, kql_Script_url_encode,
                  "Ei! Eu terminei todas as 100 fases do Pelmora! Voce tambem quer tentar?"));
      break;
    // No message is assigned here; if the variable holds no text, part() below turns it into an
    // empty one and the link is still built.
    case kq::Lang::None: break;
  }
  // The hashtags are encoded too: their comma and space would otherwise break the address.
  Set(c.self, tags, KQL_RUN(c, kql_Script_url_encode, web::kShareTags));
  Set(c.self, url, KQL_RUN(c, kql_Script_url_encode, web::kStorePage));
  // A part that holds no text adds nothing.
  auto part = [&](const kq::Var& v) {
    Value value = Get(c.self, v);
    return value.IsString() ? value : Value("");
  };
  // Only the values are encoded, never the "&" and "=" between them, so a value cannot start a new
  // parameter. The tags begin "%23Pelmora%2C%20": a bare "#" would end the query there.
  Value link = kq::Cat(web::kShareLink, part(referrer), "&text=", part(message), "&hashtags=", part(tags),
                       "&url=", part(url));
  bi::url_open(c, link);
}

// ---- social page buttons ------------------------------------------------------------------------

KQL_EVENT(kql_Object_oGooglePlus_Create_0) {
  // With the animation stopped, the picture changes only when the press and release events set it.
  Set(c.self, bv::image_speed, 0);
  Set(c.self, bv::image_index, 0);
}
KQL_EVENT(kql_Object_oGooglePlus_Mouse_10) { HighlightMainMenuEntry(3); }
KQL_EVENT(kql_Object_oGooglePlus_Mouse_4) { PressButton(c); }
KQL_EVENT(kql_Object_oGooglePlus_Mouse_7) {
  ReleaseSocialButton(c, "Apertou o botão Google Plus", web::kGooglePlusPage);
}
KQL_EVENT(kql_Object_oGooglePlus_Draw_64) { bi::draw_self(c); }

KQL_EVENT(kql_Object_oFacebook_Create_0) {
  Set(c.self, bv::image_speed, 0);
  Set(c.self, bv::image_index, 0);
}
KQL_EVENT(kql_Object_oFacebook_Mouse_10) { HighlightMainMenuEntry(4); }
KQL_EVENT(kql_Object_oFacebook_Mouse_4) { PressButton(c); }
KQL_EVENT(kql_Object_oFacebook_Mouse_7) {
  ReleaseSocialButton(c, "Apertou o botão Facebook", web::kFacebookPage);
}
KQL_EVENT(kql_Object_oFacebook_Draw_64) { bi::draw_self(c); }

// ---- rating button ------------------------------------------------------------------------------

KQL_EVENT(kql_Object_oAvaliar_Create_0) { Set(c.self, bv::image_speed, 0); }
// Entry 0 is fixed: unlike the social buttons, this one does not depend on whether the menu offers
// "continue".
KQL_EVENT(kql_Object_oAvaliar_Mouse_10) { kq::SetOn(obj::oMenuSair, mpos, 0); }
KQL_EVENT(kql_Object_oAvaliar_Mouse_4) { PressButton(c); }
KQL_EVENT(kql_Object_oAvaliar_Mouse_7) {
  Set(c.self, bv::image_index, 0);
  // The rating mark is written and the file closed before the browser is opened, so it does not
  // depend on the player coming back.
  bi::ini_open(c, "SaveGame.sav");
  bi::ini_write_string(c, "preferencias", "qualificacao", "true");
  bi::ini_close(c);
  bi::url_open(c, web::kStorePage);
  // The order matters: this puts every instance but the caller to sleep, so oTelaObrigado must be
  // created afterwards to stay awake. The button itself is still active and therefore removes
  // itself last.
  bi::instance_deactivate_all(c, 1);
  bi::instance_create(c, 0, 0, obj::oTelaObrigado);
  bi::instance_destroy(c);
}
