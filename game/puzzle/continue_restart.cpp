// The menus' continue and restart scripts. Continue posts again the achievements of the levels
// reached and fades to the furthest open level-select page; restart erases the progress, keeping
// the language and the play time, and fades to the character choice.
#include <string>

#include "game/kit/builtins.h"
#include "game/kit/constants.h"
#include "game/kit/globals.h"
#include "game/puzzle/achievements.h"

#include "game_ids.h"

using kq::Get;
using kq::Global;
using kq::Set;
using kq::SetGlobal;
using kq::Value;

namespace {

kq::Var mundoAtual{"mundoAtual"};
kq::Var i{"i"};
kq::Var fase[9] = {kq::Var("fase11"), kq::Var("fase21"), kq::Var("fase31"),
                   kq::Var("fase41"), kq::Var("fase51"), kq::Var("fase61"),
                   kq::Var("fase71"), kq::Var("fase81"), kq::Var("fase91")};
kq::Var unlocked[11] = {kq::Var("unlocked0"), kq::Var("unlocked1"), kq::Var("unlocked2"),
                        kq::Var("unlocked3"), kq::Var("unlocked4"), kq::Var("unlocked5"),
                        kq::Var("unlocked6"), kq::Var("unlocked7"), kq::Var("unlocked8"),
                        kq::Var("unlocked9"), kq::Var("unlocked10")};
kq::Var idiomaSelecionado{"idiomaSelecionado"};
kq::Var segundosJogados{"segundosJogados"};
kq::Var minutosJogados{"minutosJogados"};
kq::Var horasJogadas{"horasJogadas"};
kq::Var tempoTotalJogado{"tempoTotalJogado"};

// The file as it now stands in the save area (or beside the program), byte for byte.
std::string SavedText(const kq::Ctx& c) {
  Value file = bi::file_text_open_read(c, "SaveGame.sav");
  if (!kq::Greater(file, 0)) return std::string();
  std::string text;
  while (!bi::file_text_eof(c, file).True()) text += bi::file_text_readln(c, file).Str();
  bi::file_text_close(c, file);
  return text;
}

}  // namespace

KQL_SCRIPT(kql_Script_scr_continua) {
  CInstance* self = c.self;
  Set(self, mundoAtual, rm::room_menu1);
  kq::Debug("Abriu level 1!");
  bi::ini_open(c, "SaveGame.sav");
  for (int k = 1; k <= 9; k++)
    Set(self, fase[k - 1], bi::ini_read_real(c, "Levels", "Level" + std::to_string(10 * k + 1), 0));
  for (int r = 0; r < 11; r++)
    Set(self, unlocked[r],
        bi::ini_read_real(c, "Levels", "Level" + std::to_string(puzzle::kLevelAchievements[r].level), 0));
  bi::ini_close(c);
  for (int k = 1; k <= 9; k++)
    if (!kq::Eq(Get(self, fase[k - 1]), 0)) {
      Set(self, mundoAtual, rm::room_menu1 + k);
      kq::Debug(kq::Cat("Abriu level ", std::to_string(10 * k + 1), "!"));
    }
  for (int r = 0; r < 11; r++)
    if (!kq::Eq(Get(self, unlocked[r]), 0)) puzzle::PostLevelAchievement(c, puzzle::kLevelAchievements[r]);
  Set(self, i, bi::instance_create(c, 0, 0, obj::oTransicao));
  SetGlobal(gv::targetRoom, Get(self, mundoAtual));
  return 0;
}

KQL_SCRIPT(kql_Script_scr_recomeca) {
  CInstance* self = c.self;
  if (!Global(gv::passaTela).True()) return 0;
  bi::ini_open(c, "SaveGame.sav");
  Set(self, idiomaSelecionado, bi::ini_read_string(c, "preferencias", "idioma", "ingles"));
  Set(self, segundosJogados, bi::ini_read_real(c, "Tempo", "Segundos", 0));
  Set(self, minutosJogados, bi::ini_read_real(c, "Tempo", "Minutos", 0));
  Set(self, horasJogadas, bi::ini_read_real(c, "Tempo", "Horas", 0));
  Set(self, tempoTotalJogado, bi::ini_read_real(c, "Tempo", "Total", 0));
  // The new file replaces the old one in one step (the INI is written to a temporary file and
  // renamed): deleting first would lose the language and the play time to a crash in between.
  // A section named twice in the file is two sections: each goes, or a second "Levels" would keep
  // its levels through the restart.
  for (const char* section : {"preferencias", "Levels", "Tempo"})
    while (bi::ini_section_exists(c, section).True()) bi::ini_section_delete(c, section);
  bi::ini_write_string(c, "preferencias", "idioma", kq::Text(Get(self, idiomaSelecionado)));
  bi::ini_write_string(c, "preferencias", "tutorial", "false");
  bi::ini_write_real(c, "Tempo", "Segundos", Get(self, segundosJogados));
  bi::ini_write_real(c, "Tempo", "Minutos", Get(self, minutosJogados));
  bi::ini_write_real(c, "Tempo", "Horas", Get(self, horasJogadas));
  bi::ini_write_real(c, "Tempo", "Total", Get(self, tempoTotalJogado));
  Value text = bi::ini_close(c);
  // A restart that did not reach the disk is not shown as done: the progress is still there, the
  // player stays where they are (the INI writer has logged why).
  if (SavedText(c) != text.Str()) {
    kq::Debug("scr_recomeca: SaveGame.sav was not rewritten; the progress is kept");
    return 0;
  }
  SetGlobal(gv::idioma, Get(self, idiomaSelecionado));
  Set(self, i, bi::instance_create(c, 0, 0, obj::oTransicao));
  SetGlobal(gv::targetRoom, rm::room_personagem);
  return 0;
}
