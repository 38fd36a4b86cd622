// The game speed: the script that moves it one step along normal -> fast -> slow -> normal and saves
// it, and the speed button of the settings row that shows it and cycles it on a click.
#include "game/kit/builtins.h"
#include "game/kit/game_functions.h"
#include "game/kit/globals.h"
#include "game/menus/menu_common.h"

#include "game_ids.h"

using kq::Ctx;
using kq::Value;

KQL_SCRIPT(kql_Script_scr_change_speed) {
  struct Step {
    const char* from;
    const char* to;
    int32_t pixels;  // per step: one 52-pixel cell in 26, 13 or 4 steps
  };
  static const Step kCycle[] = {{"fast", "slow", 2}, {"normal", "fast", 13}, {"slow", "normal", 4}};
  Value speed = kq::Global(gv::gameType);
  for (const Step& s : kCycle)
    if (speed.Is(s.from)) {
      kq::SetGlobal(gv::gameType, s.to);
      kq::SetGlobal(gv::movePlayerSpeed, s.pixels);
      break;
    }
  // Saved even when unchanged: the value the game holds is the value on disk.
  menus::SavePreference(c, "velocidade", kq::Global(gv::gameType));
  return 0;
}

namespace {

kq::Var velocidade{"velocidade"};

// Frames 0-2 Slow, Normal, Fast in English, 3-5 in Portuguese; no frame for anything else.
void ChooseFrame(const Ctx& c) {
  static const char* const kSpeeds[] = {"slow", "normal", "fast"};
  int32_t language = kq::LangFrame(0);  // 0 English, 1 Portuguese, -1 neither
  if (language < 0) return;
  Value speed = kq::Global(gv::gameType);
  for (int32_t i = 0; i < 3; i++)
    if (speed.Is(kSpeeds[i])) kq::Set(c.self, bv::image_index, language * 3 + i);
}

}  // namespace

KQL_EVENT(kql_Object_oGameSpeed_Create_0) {
  kq::Set(c.self, bv::image_speed, 0);
  bi::ini_open(c, "SaveGame.sav");
  kq::Set(c.self, velocidade, bi::ini_read_string(c, "preferencias", "velocidade", "normal"));
  bi::ini_close(c);
  // A hand-edited speed the button could never leave is read as the default.
  Value saved = kq::Get(c.self, velocidade);
  if (!saved.Is("slow") && !saved.Is("normal") && !saved.Is("fast")) kq::Set(c.self, velocidade, "normal");
  kq::SetGlobal(gv::gameType, kq::Get(c.self, velocidade));
  ChooseFrame(c);
}

KQL_EVENT(kql_Object_oGameSpeed_Mouse_10) {
  if (bi::room_get_name(c, kq::Get(c.self, bv::room)).Is("room_titulo"))
    kq::SetOn(obj::oMenuOptionsNovo, mv::mpos, 6);
  else
    kq::SetOn(obj::oMenuPauseNovo, mv::mpos, 9);
}

KQL_EVENT(kql_Object_oGameSpeed_Mouse_7) { KQL_RUN(c, kql_Script_scr_change_speed); }

// Draws nothing: the runner draws the button; this keeps its frame current for the next frame.
KQL_EVENT(kql_Object_oGameSpeed_Draw_64) { ChooseFrame(c); }
