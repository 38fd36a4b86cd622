// The music object and the sound button, heard through the audio engine's requests on a null
// output device: the track of each room, when it changes, the gain while paused, and the switch.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/bucket.h"
#include "core/memory_manager.h"
#include "audio/audio_engine.h"
#include "tests/game/presentation_support.h"

namespace {

// A request as a short text: "play 5 10 loop", "stop all", "gain 5 0.3 1" ...
std::string Describe(const AudioRequest& r) {
  char text[96];
  switch (r.kind) {
    case AudioRequest::Play:
      std::snprintf(text, sizeof text, "play %d %g%s", r.id, r.priority, r.loop ? " loop" : "");
      return text;
    case AudioRequest::StopAll: return "stop all";
    case AudioRequest::PauseAll: return "pause all";
    case AudioRequest::ResumeAll: return "resume all";
    case AudioRequest::Gain:
      std::snprintf(text, sizeof text, "gain %d %g %d", r.id, double(r.gain), r.timeMs);
      return text;
    default: std::snprintf(text, sizeof text, "kind %d %d", int(r.kind), r.id); return text;
  }
}

std::vector<std::string> Requests(GameSession& game) {
  std::vector<std::string> out;
  for (const AudioRequest& r : game.TakeAudioRequests()) out.push_back(Describe(r));
  return out;
}

using Texts = std::vector<std::string>;

Texts MusicLines(GameSession& game) { return pres::WithPrefix(game.TakeDebugLines(), "Música"); }

// A sound button made while the track has no voice (or none the audio can give): it shows "off".
CInstance* SoundButtonFoundOff(GameSession& game) {
  CInstance* button = kq::Instance(pres::Spawn(obj::oSons, 600, 400));
  EXPECT_NE(button, nullptr);
  EXPECT_TRUE(kq::Eq(game.Variable(button, "image_index"), 1));
  EXPECT_TRUE(kq::Eq(game.Global("clicaSom"), 1));
  return button;
}

void Click(GameSession& game, int32_t x, int32_t y) {
  game.MouseDown(1, x, y);
  game.Frame();
  game.MouseUp(1, x, y);
  game.Frames(2);
}

// A stopped track's voice counts as playing until its streaming thread has let it go, which the thread
// does in its own time; a player spends far longer than that in a room. Ticks the audio until every
// stopped voice is gone (bounded).
void LetStoppedTracksGo() {
  for (int i = 0; i < 4000; i++) {
    bool held = false;
    for (CAudioVoice* v : Audio_Voices()) held = held || (v->active && v->stopped);
    if (!held) return;
    SoundTick();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace

TEST(PresentationMusic, TheTrackFollowsTheRoomsAndChangesOnlyWithItsName) {
  GameSession game;
  std::string error;
  GameSessionOptions options;
  options.audio = true;
  options.room = rm::room_titulo;
  ASSERT_TRUE(game.Start(options, &error)) << error;
  // The first music object of the run starts the title track, whatever the room.
  EXPECT_EQ(Requests(game), Texts({"play 0 1 loop"}));
  EXPECT_EQ(MusicLines(game), Texts({"Música começou a tocar!", "Música atual: xCapa"}));
  EXPECT_TRUE(Audio_IsPlaying(snd::xCapa));

  struct Step {
    int32_t room;
    Texts requests;
    Texts lines;  // empty: the room has no music object
  };
  const Step steps[] = {
      {rm::room_menu1, {"stop all", "play 5 1 loop"}, {"Música tocando!", "Música atual: xMundo1"}},
      {rm::room_menu2, {}, {"Música tocando!", "Música atual: xMundo1"}},
      {rm::room_personagem, {}, {"Música tocando!", "Música atual: xMundo1"}},
      {rm::room_tutorial, {}, {"Música tocando!", "Música atual: xMundo1"}},
      {rm::room_menu_novo, {}, {}},
      {rm::room_menu3, {}, {"Música tocando!", "Música atual: xMundo1"}},
      {rm::room_titulo, {"stop all", "play 0 1 loop"}, {"Música tocando!", "Música atual: xCapa"}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.room);
    LetStoppedTracksGo();
    ASSERT_TRUE(game.GoTo(s.room));
    EXPECT_EQ(Requests(game), s.requests);
    EXPECT_EQ(MusicLines(game), s.lines);
  }
  EXPECT_TRUE(kq::Eq(game.Global("musica"), snd::xCapa));
  EXPECT_TRUE(game.Global("ondeEsta").Is("room_titulo"));
}

TEST(PresentationMusic, ALevelDrawsItsTrackOnceKeepsItOnARestartAndPlaysItLowWhilePaused) {
  GameSession game;
  std::string error;
  GameSessionOptions options;
  options.audio = true;
  options.room = rm::room_menu1;
  ASSERT_TRUE(game.Start(options, &error)) << error;
  game.TakeAudioRequests();
  ASSERT_TRUE(game.GoTo(rm::room_level5));
  double track = game.Global("musica").Num();
  EXPECT_GE(track, snd::xFase1);
  EXPECT_LE(track, snd::xFase7);
  Texts first = Requests(game);
  ASSERT_GE(first.size(), 2u);
  EXPECT_EQ(first[0], "stop all");
  EXPECT_EQ(first[1], "play " + std::to_string(int(track)) + " 1 loop");
  // A restart of the level: no new draw, nothing stopped or started.
  ASSERT_TRUE(game.GoTo(rm::room_level5));
  EXPECT_TRUE(kq::Eq(game.Global("musica"), track));
  for (const std::string& r : Requests(game)) EXPECT_EQ(r.rfind("gain", 0), 0u) << r;
  // The template room keeps the track.
  ASSERT_TRUE(game.GoTo(rm::room_modelo));
  EXPECT_TRUE(kq::Eq(game.Global("musica"), track));
  // Paused: the music object asks for 0.3 every frame; 1 again once the game goes on.
  kq::SetOn(obj::oPause, kq::Var("paused"), 1);
  game.TakeAudioRequests();
  game.Frame();
  std::string low = "gain " + std::to_string(int(track)) + " 0.3 1";
  std::string full = "gain " + std::to_string(int(track)) + " 1 1";
  Texts requests = Requests(game);
  EXPECT_NE(std::find(requests.begin(), requests.end(), low), requests.end());
  kq::SetOn(obj::oPause, kq::Var("paused"), 0);
  game.Frame();
  requests = Requests(game);
  EXPECT_NE(std::find(requests.begin(), requests.end(), full), requests.end());
}

TEST(PresentationMusic, WithTheMusicOffNoTrackStartsUntilTheSoundButtonStartsIt) {
  GameSession game;
  std::string error;
  GameSessionOptions options;
  options.audio = true;
  options.saveGame = "[preferencias]\r\nmusicas=\"0.000000\"\r\n";
  options.room = rm::room_titulo;
  ASSERT_TRUE(game.Start(options, &error)) << error;
  EXPECT_EQ(Requests(game), Texts());
  EXPECT_EQ(MusicLines(game), Texts({"Música começou a tocar!", "Música atual: xCapa"}));
  ASSERT_TRUE(game.GoTo(rm::room_menu1));
  EXPECT_EQ(Requests(game), Texts({"stop all"}));
  EXPECT_EQ(MusicLines(game), Texts({"Música não tá tocando!", "Música atual: xMundo1"}));
  EXPECT_TRUE(kq::Eq(game.Global("musica"), snd::xMundo1));

  // The sound button finds no voice: it shows "off"; a click starts the page's track.
  CInstance* button = SoundButtonFoundOff(game);
  ASSERT_NE(button, nullptr);
  game.TakeDebugLines();
  Click(game, 650, 430);
  EXPECT_EQ(Requests(game), Texts({"play 5 10 loop", "gain 5 1 0"}));
  EXPECT_EQ(game.TakeDebugLines(),
            Texts({"Valor clicaSom: 1", "Começou a tocar música!!", "Pausa música: 0"}));
  EXPECT_TRUE(kq::Eq(game.Variable(button, "image_index"), 0));
  EXPECT_NE(game.SaveGameText().find("musicas=\"1.000000\""), std::string::npos) << game.SaveGameText();

  // Off: every voice paused, the setting saved.
  Click(game, 650, 430);
  EXPECT_EQ(Requests(game), Texts({"pause all"}));
  EXPECT_EQ(game.TakeDebugLines(),
            Texts({"Valor clicaSom: 0", "Pause música: 1", "Parou de tocar música!!"}));
  EXPECT_TRUE(kq::Eq(game.Variable(button, "image_index"), 1));
  EXPECT_NE(game.SaveGameText().find("musicas=\"0.000000\""), std::string::npos) << game.SaveGameText();
  EXPECT_TRUE(kq::Eq(game.Global("tocaSom"), 0));

  // On again: the paused track resumes.
  Click(game, 650, 430);
  EXPECT_EQ(Requests(game), Texts({"resume all"}));
  EXPECT_EQ(game.TakeDebugLines(),
            Texts({"Valor clicaSom: 1", "Continuou a tocar música!!", "Pausa música: 0"}));
  EXPECT_NE(game.SaveGameText().find("musicas=\"1.000000\""), std::string::npos);
  EXPECT_TRUE(kq::Eq(game.Global("tocaSom"), 1));

  // While a settings panel is open the button keeps the track low; the pointer on it highlights the
  // pause menu's sound entry.
  double panel = pres::Spawn(obj::oConfiguracoes, 779, 15);
  kq::SetOn(int32_t(panel), kq::Var("paused"), 1);
  game.TakeAudioRequests();
  game.Frame();
  Texts requests = Requests(game);
  EXPECT_NE(std::find(requests.begin(), requests.end(), "gain 5 0.3 500"), requests.end());
  double menu = pres::Spawn(obj::oMenuPauseNovo, 0, 0);
  game.MouseMove(10, 10);
  game.Frame();
  game.MouseMove(660, 440);
  game.Frames(2);
  EXPECT_TRUE(kq::Eq(game.Variable(kq::Instance(menu), "mpos"), 7));
}

// What the runner's memory manager has handed out and not had back: its blocks, and the elements of
// its pools of small blocks.
int64_t RunnerBytes() {
  int64_t n = MemTotalBytes();
  for (int i = 0; CBucketBase* pool = MemPool(i); i++) n += int64_t(pool->usedCount) * pool->ElementSize();
  return n;
}

// The click, a sound held in memory, played over and over (as the menus' buttons do): each play names
// the sound's buffer for the audio debug view, and the plays hold no more memory than the first ones.
TEST(PresentationMusic, PlayingTheClickOverAndOverHoldsNoMoreMemory) {
  GameSession game;
  std::string error;
  GameSessionOptions options;
  options.audio = true;
  options.draw = false;
  options.room = rm::room_titulo;
  ASSERT_TRUE(game.Start(options, &error)) << error;
  auto plays = [&](int n) {
    for (int i = 0; i < n; i++) {
      game.Call("audio_play_sound", {snd::xClick, 0, false});
      if (i % 50 == 49) {
        game.Call("audio_stop_sound", {snd::xClick});
        game.Frame();
        // What the session records of the game is let go of, so that only the runner's memory counts.
        game.TakeAudioRequests();
        game.TakeDebugLines();
        game.TakeReleaseLines();
      }
    }
  };
  // Plays first, so that what the engine keeps for good is made before counting.
  plays(5000);
  int64_t before = RunnerBytes();
  plays(5000);
  EXPECT_LT(RunnerBytes() - before, 4 << 10);
}

// With the audio switched off (-noaudio) every audio built-in answers undefined: the name kept is
// always the one asked, so no room change stops or starts anything; the sound button finds the
// sound off, and a click still flips it and saves the setting.
TEST(PresentationMusic, WithTheAudioOffTheTrackNameNeverChangesAndTheSoundButtonStillSwitches) {
  GameSession game;
  std::string error;
  GameSessionOptions options;  // audio off
  options.room = rm::room_titulo;
  ASSERT_TRUE(game.Start(options, &error)) << error;
  EXPECT_EQ(MusicLines(game), Texts({"Música começou a tocar!", "Música atual: undefined"}));
  for (int32_t room : {rm::room_menu1, rm::room_level3, rm::room_titulo}) {
    ASSERT_TRUE(game.GoTo(room));
    EXPECT_EQ(MusicLines(game), Texts({"Música não tá tocando!", "Música atual: undefined"}));
  }
  EXPECT_TRUE(kq::Eq(game.Global("musica"), snd::xCapa));
  EXPECT_TRUE(game.Global("musicaAtual").IsUndefined());
  EXPECT_EQ(game.TakeAudioRequests().size(), 0u);

  CInstance* button = SoundButtonFoundOff(game);
  ASSERT_NE(button, nullptr);
  game.TakeDebugLines();
  Click(game, 650, 430);
  EXPECT_EQ(game.TakeDebugLines(), Texts({"Valor clicaSom: 1", "Pausa música: undefined"}));
  EXPECT_TRUE(kq::Eq(game.Variable(button, "image_index"), 0));
  EXPECT_TRUE(kq::Eq(game.Global("tocaSom"), 1));
  EXPECT_NE(game.SaveGameText().find("musicas=\"1.000000\""), std::string::npos) << game.SaveGameText();
  Click(game, 650, 430);
  EXPECT_EQ(game.TakeDebugLines(),
            Texts({"Valor clicaSom: 0", "Pause música: undefined", "Parou de tocar música!!"}));
  EXPECT_TRUE(kq::Eq(game.Variable(button, "image_index"), 1));
  EXPECT_TRUE(kq::Eq(game.Global("tocaSom"), 0));
  EXPECT_NE(game.SaveGameText().find("musicas=\"0.000000\""), std::string::npos) << game.SaveGameText();
  EXPECT_EQ(game.TakeAudioRequests().size(), 0u);
}
