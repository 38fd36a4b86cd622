// The players' level exits (each player's collision with oFinal), one routine for both: when the
// exit stands on the grid, the level ends once: the end picture, the level recorded as passed, the
// clock stopped and stored, the play-time achievements, the end sprite and sound, the end buttons,
// both players removed; then the world's stored times are tallied for the leaderboards.
#include <string>

#include "game/kit/builtins.h"
#include "game/kit/constants.h"
#include "game/kit/game_functions.h"
#include "game/kit/globals.h"
#include "game/players/player.h"
#include "game/puzzle/achievements.h"
#include "game/puzzle/clock.h"

#include "game_ids.h"

using kq::Get;
using kq::Global;
using kq::Set;
using kq::SetGlobal;
using kq::Value;
namespace iv = players::iv;
namespace clk = puzzle::clock;

namespace {

// The store service's leaderboards and play-time achievements (this build's placeholders).
const char* const kWorldBoards[5] = {"PELMORA_LB_WORLD_1", "PELMORA_LB_WORLD_2", "PELMORA_LB_WORLD_3",
                                     "PELMORA_LB_WORLD_4", "PELMORA_LB_WORLD_5"};
const char kGameBoard[] = "PELMORA_LB_GAME_00";
const char kTimeBoard[] = "PELMORA_LB_TIME_00";

struct PlayTimeAchievement {
  double seconds;
  const char* steam;
  const char* store;
};
const PlayTimeAchievement kPlayTime[3] = {{1800, "NovicePlayer", "PELMORA_ACH_TIME30"},
                                          {7200, "ExperiencedPlayer", "PELMORA_ACH_TIME2H"},
                                          {18000, "VeteranPlayer", "PELMORA_ACH_TIME5H"}};

kq::Var rankingMundo[5] = {kq::Var("rankingMundo1"), kq::Var("rankingMundo2"), kq::Var("rankingMundo3"),
                           kq::Var("rankingMundo4"), kq::Var("rankingMundo5")};
kq::Var rankingGeral{"rankingGeral"};
kq::Var mundoFim{"mundoFim"};
kq::Var jogoFim{"jogoFim"};
kq::Var tempoMundo[5] = {kq::Var("tempoMundo1"), kq::Var("tempoMundo2"), kq::Var("tempoMundo3"),
                         kq::Var("tempoMundo4"), kq::Var("tempoMundo5")};
kq::Var tempo[20] = {kq::Var("tempo0"),  kq::Var("tempo1"),  kq::Var("tempo2"),  kq::Var("tempo3"),
                     kq::Var("tempo4"),  kq::Var("tempo5"),  kq::Var("tempo6"),  kq::Var("tempo7"),
                     kq::Var("tempo8"),  kq::Var("tempo9"),  kq::Var("tempo10"), kq::Var("tempo11"),
                     kq::Var("tempo12"), kq::Var("tempo13"), kq::Var("tempo14"), kq::Var("tempo15"),
                     kq::Var("tempo16"), kq::Var("tempo17"), kq::Var("tempo18"), kq::Var("tempo19")};

Value Clock(const kq::Var& v) { return kq::GetOn(obj::oClock, v); }

void ClearMoveKeys(const kq::Ctx& c) {
  for (int32_t key : {kc::vk_left, kc::vk_right, kc::vk_up, kc::vk_down, kc::ord('W'), kc::ord('A'),
                      kc::ord('S'), kc::ord('D')})
    bi::keyboard_clear(c, key);
}

// The clock's counters into "Tempo" and the play-time achievements. A room without a clock keeps
// the stored play time as it is (its counters would all be undefined).
void RecordPlayTime(const kq::Ctx& c) {
  if (!bi::instance_exists(c, obj::oClock).True()) return;
  bi::ini_open(c, "SaveGame.sav");
  bi::ini_write_real(c, "Tempo", "Segundos", Clock(clk::seconds));
  bi::ini_write_real(c, "Tempo", "Minutos", Clock(clk::minutes));
  bi::ini_write_real(c, "Tempo", "Horas", Clock(clk::hours));
  bi::ini_write_real(c, "Tempo", "Total", Clock(clk::totalTime));
  Value room = bi::room_get_name(c, Get(c.self, bv::room));
  bi::ini_write_real(c, "Tempo", room.IsString() ? room : Value(""), Clock(clk::levelTime));
  bi::ini_close(c);

  const int32_t os = kq::OsType();
  if (os == kc::os_android) {
    kq::Debug(kq::Cat("Tempo total em milissegundos: ", kq::Text(Clock(clk::totalTime).Num() * 1000)));
    if (bi::achievement_available(c).True())
      bi::achievement_post_score(c, kTimeBoard, Clock(clk::totalTime).Num() * 1000);
    Value total = Clock(clk::totalTime);
    for (const PlayTimeAchievement& a : kPlayTime)
      if (kq::GreaterEq(total, a.seconds) && bi::achievement_available(c).True())
        bi::achievement_post(c, a.store, 100);
  } else if (os == kc::os_windows) {
    Value total = Clock(clk::totalTime);
    for (const PlayTimeAchievement& a : kPlayTime)
      if (kq::GreaterEq(total, a.seconds) && !bi::steam_get_achievement(c, a.steam).True())
        bi::steam_set_achievement(c, a.steam);
  }
}

// The world of the level just passed: its twenty stored times are read; a complete world posts
// their sum, a complete game the total play time (milliseconds), where the store service is there.
void TallyWorld(const kq::Ctx& c) {
  CInstance* self = c.self;
  const int32_t n = puzzle::LevelOfRoomName(bi::room_get_name(c, Get(self, bv::room)));
  if (n == 0) return;
  const int32_t world = (n + 19) / 20, first = 20 * world - 19;
  const bool worldEnd = n % 20 == 0, last = n == 100;
  bi::ini_open(c, "SaveGame.sav");
  if (!worldEnd) Set(self, mundoFim, bi::ini_read_real(c, "Levels", "Level" + std::to_string(20 * world), 0));
  if (!last) Set(self, jogoFim, bi::ini_read_real(c, "Levels", "Level100", 0));
  for (int32_t i = 0; i < 20; i++)
    Set(self, tempo[i], bi::ini_read_real(c, "Tempo", "room_level" + std::to_string(first + i), 0));
  bi::ini_close(c);

  if (worldEnd || kq::Eq(Get(self, mundoFim), 2)) {
    double sum = 0;
    for (const kq::Var& t : tempo) sum += Get(self, t).Num();
    Set(self, tempoMundo[world - 1], sum);
    if (bi::achievement_available(c).True())
      bi::achievement_post_score(c, Get(self, rankingMundo[world - 1]),
                                 Get(self, tempoMundo[world - 1]).Num() * 1000);
  }
  if ((last || kq::Eq(Get(self, jogoFim), 2)) && bi::instance_exists(c, obj::oClock).True() &&
      bi::achievement_available(c).True())
    bi::achievement_post_score(c, Get(self, rankingGeral), Clock(clk::totalTime).Num() * 1000);
}

void LevelExit(const kq::Ctx& c, const players::Side& side) {
  CInstance* self = c.self;
  // The exit, not the player, must stand on the grid: the player is solid and is put back below
  // the exit before this event runs.
  Value aligned;
  for (kq::With exit(c, Get(c.other, bv::id).Num()); exit.Next();)
    aligned = bi::action_if_aligned(exit.c, 52, 52);
  if (!aligned.True()) return;

  SetGlobal(gv::gameOver, 1);
  bi::action_create_object(c, obj::oFimFase, Get(self, bv::room_width).Num() / 2,
                           Get(self, bv::room_height).Num() / 2);
  KQL_RUN(c, kql_Script_scr_passou_fase);
  SetGlobal(gv::contaTempo, 0);
  ClearMoveKeys(c);
  RecordPlayTime(c);

  Set(self, bv::sprite_index, players::StandingSprite(players::IsBoy(side)));
  Value music = Global(gv::musica);
  if (bi::audio_is_playing(c, music).True() && !bi::audio_is_paused(c, music).True() &&
      kq::Eq(Get(self, iv::tocaSomFinal), 0)) {
    bi::audio_play_sound(c, snd::xFimFase, 1, false);
    Set(self, iv::tocaSomFinal, 1);
  }
  for (kq::With arrow(c, obj::oSeta); arrow.Next();) bi::instance_destroy(arrow.c);
  bi::instance_create(c, 0, 0, obj::oProximo);
  bi::instance_create(c, 0, 0, obj::oRecomecarPause);
  bi::instance_create(c, 0, 0, obj::oVoltarMenu);
  ClearMoveKeys(c);
  bi::io_clear(c);
  if (bi::instance_exists(c, side.partner).True())
    for (kq::With partner(c, side.partner); partner.Next();) bi::instance_destroy(partner.c);
  bi::instance_destroy(c);

  for (int32_t w = 0; w < 5; w++) Set(self, rankingMundo[w], kWorldBoards[w]);
  Set(self, rankingGeral, kGameBoard);
  TallyWorld(c);
}

}  // namespace

KQL_EVENT(kql_Object_oPlayerArrows_Collision_182) { LevelExit(c, players::PlayerOne()); }
KQL_EVENT(kql_Object_oPlayerArrows2_Collision_182) { LevelExit(c, players::PlayerTwo()); }
