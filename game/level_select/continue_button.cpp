// oContinueProgresso, the continue button of the game-mode screen: its label in the current
// language; the pointer entering it selects the screen menu's "continue" entry; a click continues
// the saved progress on the furthest opened page (scr_continua).
#include "game/kit/builtins.h"
#include "game/kit/game_functions.h"
#include "game/kit/globals.h"
#include "game/level_select/pages.h"

#include "game_ids.h"

KQL_EVENT(kql_Object_oContinueProgresso_Create_0) {
  c.Line(2);
  kq::Set(c.self, bv::image_speed, 0);
  // Frame 0 says Continue, frame 1 Continuar; any other language keeps frame 0.
  c.Line(3);
  kq::Value idioma = kq::Global(gv::idioma);
  if (idioma.Is("ingles")) {
    c.Line(4);
    kq::Set(c.self, bv::image_index, 0);
  } else {
    c.Line(5);
    if (idioma.Is("portugues")) {
      c.Line(6);
      kq::Set(c.self, bv::image_index, 1);
    }
  }
}

KQL_EVENT(kql_Object_oContinueProgresso_Mouse_10) {
  // The menu's entries: 0 the player mode, 1 the characters, 2 continue.
  c.Line(2);
  kq::SetOn(obj::oMenuGameMode, levelselect::mpos, 2);
}

KQL_EVENT(kql_Object_oContinueProgresso_Mouse_7) {
  c.Line(2);
  KQL_RUN(c, kql_Script_scr_continua);
}
