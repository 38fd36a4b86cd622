// The rooms' creation code. Three rooms do something: the intro resets the display and turns the
// saved music setting into the music object's start flags, the language room gets its menu, and
// the title room loads the saved language. Every other room and placed-instance function of the
// game is empty; those are written from the game's own table at build time (room_functions.cpp in
// the generated folder, made by make_room_functions.cmake).
#include "game/kit/builtins.h"
#include "game/kit/constants.h"
#include "game/kit/globals.h"

#include "game_ids.h"

using kq::Get;
using kq::Global;
using kq::Set;
using kq::SetGlobal;
using kq::Value;

namespace {
kq::Var tocaMusicas{"tocaMusicas"};
}  // namespace

KQL_EVENT(kql_Room_room_intro_Create) {
  if (kq::OsType() == kc::os_windows) bi::display_reset(c, 2, 1);
  bi::ini_open(c, "SaveGame.sav");
  Set(c.self, tocaMusicas, bi::ini_read_real(c, "preferencias", "musicas", 1));
  bi::ini_close(c);
  SetGlobal(gv::comeca, 1);
  Value setting = Get(c.self, tocaMusicas);
  if (kq::Eq(setting, 1))
    SetGlobal(gv::auxiliarMusica, 1);
  else if (kq::Eq(setting, 0))
    SetGlobal(gv::auxiliarMusica, 0);
  else if (Global(gv::auxiliarMusica).IsUndefined())
    // A setting neither on nor off (a hand-edited save file) leaves the flag as it was; on the first
    // start it has no value yet, and the music object tests it: music on.
    SetGlobal(gv::auxiliarMusica, 1);
}

KQL_EVENT(kql_Room_room_idioma_Create) {
  if (!bi::instance_exists(c, obj::oMenuIdiomaNovo).True())
    bi::instance_create(c, 0, 0, obj::oMenuIdiomaNovo);
}

KQL_EVENT(kql_Room_room_titulo_Create) {
  bi::ini_open(c, "SaveGame.sav");
  Value language = bi::ini_read_string(c, "preferencias", "idioma", "ingles");
  bi::ini_close(c);
  // Every text of the game is chosen by "ingles" or "portugues": any other saved value (a hand-edited
  // file) would leave the game without words and the tutorial without a way on, so it reads as
  // English.
  SetGlobal(gv::idioma, language.Is("portugues") ? Value("portugues") : Value("ingles"));
}
