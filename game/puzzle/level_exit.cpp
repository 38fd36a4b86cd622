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

// The eight move keys cleared one by one, from source line `line` on.
void ClearMoveKeys(const kq::Ctx& c, int32_t line) {
  for (int32_t key : {kc::vk_left, kc::vk_right, kc::vk_up, kc::vk_down, kc::ord('W'), kc::ord('A'),
                      kc::ord('S'), kc::ord('D')}) {
    c.Line(line++);
    bi::keyboard_clear(c, key);
  }
}

// The clock's counters into "Tempo" and the play-time achievements. A room without a clock keeps
// the stored play time as it is (its counters would all be undefined).
void RecordPlayTime(const kq::Ctx& c) {
  if (!bi::instance_exists(c, obj::oClock).True()) return;
  c.Line(32);
  bi::ini_open(c, "SaveGame.sav");
  c.Line(33);
  bi::ini_write_real(c, "Tempo", "Segundos", Clock(clk::seconds));
  c.Line(34);
  bi::ini_write_real(c, "Tempo", "Minutos", Clock(clk::minutes));
  c.Line(35);
  bi::ini_write_real(c, "Tempo", "Horas", Clock(clk::hours));
  c.Line(36);
  bi::ini_write_real(c, "Tempo", "Total", Clock(clk::totalTime));
  c.Line(37);
  Value room = bi::room_get_name(c, Get(c.self, bv::room));
  bi::ini_write_real(c, "Tempo", room.IsString() ? room : Value(""), Clock(clk::levelTime));
  c.Line(38);
  bi::ini_close(c);

  c.Line(40);
  const int32_t os = kq::OsType();
  if (os == kc::os_android) {
    c.Line(42);
    kq::Debug(kq::Cat("Tempo total em milissegundos: ", kq::Text(Clock(clk::totalTime).Num() * 1000)));
    c.Line(43);
    if (bi::achievement_available(c).True()) {
      c.Line(44);
      bi::achievement_post_score(c, kTimeBoard, Clock(clk::totalTime).Num() * 1000);
    }
    Value total = Clock(clk::totalTime);
    int32_t line = 49;  // each threshold's test, service test and post, seven lines apart
    for (const PlayTimeAchievement& a : kPlayTime) {
      c.Line(line);
      if (kq::AtLeast(total, a.seconds)) {
        c.Line(line + 1);
        if (bi::achievement_available(c).True()) {
          c.Line(line + 2);
          bi::achievement_post(c, a.store, 100);
        }
      }
      line += 7;
    }
  } else {
    c.Line(68);
    if (os != kc::os_windows) return;
    Value total = Clock(clk::totalTime);
    int32_t line = 70;
    for (const PlayTimeAchievement& a : kPlayTime) {
      c.Line(line);
      if (kq::AtLeast(total, a.seconds)) {
        c.Line(line + 1);
        if (!bi::steam_get_achievement(c, a.steam).True()) {
          c.Line(line + 2);
          bi::steam_set_achievement(c, a.steam);
        }
      }
      line += 7;
    }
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
  if ((last || kq::Eq(Get(self, jogoFim), 2)) && bi::achievement_available(c).True()) {
    // Without a clock the total is undefined: its product is the "*=" operator's fatal error, and
    // nothing is posted.
    Value score;
    ValueMulInt(score.Raw(), Clock(clk::totalTime).Raw(), 1000);
    if (!score.IsNumber()) return;
    bi::achievement_post_score(c, Get(self, rankingGeral), score);
  }
}

// The source lines of the event's statements (what error reports print); player one's event has
// the lines from the second clearing of the keys to its own removal two lower than player two's.
void LevelExit(const kq::Ctx& c, const players::Side& side) {
  CInstance* self = c.self;
  const int32_t late = side.one ? -2 : 0;
  // The exit, not the player, must stand on the grid: the player is solid and is put back below
  // the exit before this event runs.
  Value aligned;
  c.Line(2);
  for (kq::With exit(c, Get(c.other, bv::id).Num()); exit.Next();) {
    c.Line(5);
    aligned = bi::action_if_aligned(exit.c, 52, 52);
  }
  c.Line(7);
  if (!aligned.True()) return;

  c.Line(10);
  SetGlobal(gv::gameOver, 1);
  c.Line(12);
  bi::action_create_object(c, obj::oFimFase, Get(self, bv::room_width).Num() / 2,
                           Get(self, bv::room_height).Num() / 2);
  c.Line(14);
  KQL_RUN(c, kql_Script_scr_passou_fase);
  c.Line(17);
  SetGlobal(gv::contaTempo, 0);
  ClearMoveKeys(c, 18);
  RecordPlayTime(c);

  c.Line(91);
  const bool boy = players::IsBoy(side);
  c.Line(boy == side.one ? 92 : 94);
  Set(self, bv::sprite_index, players::StandingSprite(boy));
  c.Line(96);
  Value music = Global(gv::musica);
  if (bi::audio_is_playing(c, music).True() && !bi::audio_is_paused(c, music).True() &&
      kq::Eq(Get(self, iv::tocaSomFinal), 0)) {
    c.Line(98);
    bi::audio_play_sound(c, snd::xFimFase, 1, false);
    c.Line(99);
    Set(self, iv::tocaSomFinal, 1);
  }
  c.Line(102);
  for (kq::With arrow(c, obj::oSeta); arrow.Next();) {
    c.Line(103);
    bi::instance_destroy(arrow.c);
  }
  c.Line(108);
  bi::instance_create(c, 0, 0, obj::oProximo);
  c.Line(111);
  bi::instance_create(c, 0, 0, obj::oRecomecarPause);
  c.Line(112);
  bi::instance_create(c, 0, 0, obj::oVoltarMenu);
  ClearMoveKeys(c, 134 + late);
  c.Line(146 + late);
  bi::io_clear(c);
  c.Line(148 + late);
  if (bi::instance_exists(c, side.partner).True()) {
    c.Line(149 + late);
    for (kq::With partner(c, side.partner); partner.Next();) {
      c.Line(150 + late);
      bi::instance_destroy(partner.c);
    }
  }
  c.Line(153 + late);
  bi::instance_destroy(c);

  for (int32_t w = 0; w < 5; w++) {
    c.Line(158 + w);
    Set(self, rankingMundo[w], kWorldBoards[w]);
  }
  c.Line(163);
  Set(self, rankingGeral, kGameBoard);
  c.Line(165);
  TallyWorld(c);
}

}  // namespace

KQL_EVENT(kql_Object_oPlayerArrows_Collision_182) { LevelExit(c, players::PlayerOne()); }
KQL_EVENT(kql_Object_oPlayerArrows2_Collision_182) { LevelExit(c, players::PlayerTwo()); }
