// The game as a person plays it, from a playback file the runner's own input recording made
// (tests/e2e/playthrough.rec.gz): the logo, the language choice, the title, the settings panel, the
// game-mode screen, the level select and its pages, the tutorial, the first level of each world, a
// pause and its resume, a restart, level 100 and the ending with the crown. The save file at the end
// is compared with tests/e2e/playthrough_final.sav and ten presented frames with golden pictures
// (tests/golden/game_playthrough_*.png). Also the binding check: every function the game's
// description names is built.
//
// The same script both records and checks: with KQ_RECORD_PLAYTHROUGH=1 it drives the keys and the
// mouse itself while the runner records them (then compresses the file into the source tree); without
// it the runner plays the file back and the script only counts frames, looks and compares. Frames run
// in a 960 x 540 display; the moves of a level run without drawing (the game's step alone), the rest
// is drawn as the player sees it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "platform/d3d9/d3d9.h"
#include "platform/window/window.h"
#include "app/startup.h"
#include "game/kit/kit.h"
#include "tests/e2e/game_e2e.h"
#include "tests/game/puzzle_play.h"
#include "tests/support/golden.h"
#include "tools/gamedata_builder/texture_packer.h"

using namespace puzzle_play;

namespace {

constexpr int kWidth = 960, kHeight = 540;

std::string SourcePath(const std::string& relative) {
  const char* root = std::getenv("KQ_SOURCE_DIR");
  return std::string(root ? root : ".") + "/" + relative;
}

std::string TempPath(const std::string& name) {
  const char* t = std::getenv("TEST_TMPDIR");
  return std::string(t ? t : "/tmp") + "/" + name;
}

bool Recording() {
  const char* r = std::getenv("KQ_RECORD_PLAYTHROUGH");
  return r && std::strcmp(r, "1") == 0;
}

// gzip in and out of a plain file.
bool Gunzip(const std::string& from, const std::string& to) {
  gzFile in = gzopen(from.c_str(), "rb");
  if (!in) return false;
  std::ofstream out(to, std::ios::binary);
  char buffer[65536];
  int n;
  while ((n = gzread(in, buffer, sizeof buffer)) > 0) out.write(buffer, n);
  const bool ok = n == 0 && bool(out);
  gzclose(in);
  return ok;
}

bool Gzip(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  gzFile out = gzopen(to.c_str(), "wb9");
  if (!in || !out) return false;
  char buffer[65536];
  bool ok = true;
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
    if (gzwrite(out, buffer, unsigned(in.gcount())) != int(in.gcount())) ok = false;
  return gzclose(out) == Z_OK && ok;
}

// The player's save before the playthrough: the first 99 levels passed, the last one open; nothing
// chosen yet (so the game starts with the language room).
std::string SaveBefore() {
  std::vector<std::pair<std::string, std::string>> levels;
  for (int n = 1; n <= 99; n++) levels.push_back({"Level" + std::to_string(n), "2.000000"});
  levels.push_back({"Level100", "1.000000"});
  return Ini({{"Levels", levels},
              {"Tempo",
               {{"Segundos", "12.000000"},
                {"Minutos", "34.000000"},
                {"Horas", "5.000000"},
                {"Total", "20052.000000"}}}});
}

// One run of the script: live input (recording) or none (the playback file gives it).
class Player {
 public:
  explicit Player(bool live) : live_(live) {}
  GameSession game;

  void Frames(int n) { game.Frames(n); }
  // A key down for one frame and up, then two frames.
  void Tap(int32_t key) {
    if (live_) {
      game.Tap(key);
    } else {
      game.Frame();
    }
    game.Frames(2);
  }
  // A left click at a point of the room, then two frames.
  void Click(int32_t x, int32_t y) {
    if (live_) game.MouseMove(x, y);
    game.Frame();
    if (live_) game.MouseDown(1, x, y);
    game.Frame();
    if (live_) game.MouseUp(1, x, y);
    game.Frames(2);
  }
  // The pointer moved off the buttons (a hover moves the menus' highlight).
  void PointerAway() {
    if (live_) game.MouseMove(2, 2);
    game.Frame();
  }
  // A level's committed solution, key by key as puzzle_play.h plays it, without drawing.
  void Solve(int level) {
    g_RunnerGlobals.drawEventsEnabled = false;
    for (char m : Solution(level, "one")) {
      const int32_t key = KeyOf(m);
      if (live_) game.KeyDown(key);
      game.Frame();
      if (live_) game.KeyUp(key);
      const double speed = game.Global("movePlayerSpeed").Num();
      game.Frames(int(52 / (speed > 0 ? speed : 4)) + 2);
    }
    g_RunnerGlobals.drawEventsEnabled = true;
  }
  void Golden(const std::string& name) {
    int w = 0, h = 0;
    const uint8_t* frame = game.Presented(&w, &h);
    EXPECT_EQ(Golden_MatchFrame(frame, w, h, "game_playthrough_" + name), "")
        << "at frame " << game.FramesRun();
  }
  // With KQ_UPDATE_SCREENSHOTS=1 the presented frame goes to docs/screenshots/<name>.png.
  void Screenshot(const std::string& name) {
    const char* update = std::getenv("KQ_UPDATE_SCREENSHOTS");
    if (!update || std::strcmp(update, "1") != 0) return;
    int w = 0, h = 0;
    const uint8_t* frame = game.Presented(&w, &h);
    ASSERT_NE(frame, nullptr);
    Picture picture;
    picture.width = w;
    picture.height = h;
    picture.pixels.resize(size_t(w) * size_t(h));
    for (size_t i = 0; i < picture.pixels.size(); i++)
      picture.pixels[i] =
          0xFF000000u | uint32_t(frame[4 * i + 2]) << 16 | uint32_t(frame[4 * i + 1]) << 8 | frame[4 * i];
    std::vector<uint8_t> png;
    std::string error;
    ASSERT_TRUE(Picture_EncodePng(picture, &png, &error)) << error;
    std::ofstream out(SourcePath("docs/screenshots/" + name + ".png"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
  }
  std::string Room() const { return game.RoomName(); }
  // Frames until the game is in the room (a transition takes its time), at most `limit`.
  bool Until(const std::string& room, int limit = 150) {
    return game.FramesUntil([&] { return game.RoomName() == room; }, limit);
  }

 private:
  bool live_;
};

// Room points of the buttons the mouse uses (the rooms are 854 x 480 but the levels' 884 x 520).
constexpr int kCloseX = 814, kCloseY = 49;  // the settings panel's close button
// The level select's left arrow: low on the even pages, high on the odd ones (the pages mirror
// each other's layout).
constexpr int kPageBackX = 27, kPageBackEvenY = 313, kPageBackOddY = 156;

// Clicks the level select's back arrow until the page shows `page` (1-10).
void TurnBackTo(Player& p, int page) {
  for (int shown = 10; shown > page; shown--) {
    ASSERT_EQ(p.Room(), "room_menu" + std::to_string(shown));
    p.Click(kPageBackX, shown % 2 ? kPageBackOddY : kPageBackEvenY);
    p.Frames(12);
  }
  ASSERT_EQ(p.Room(), "room_menu" + std::to_string(page));
}

// The end-of-level menu's Map, which goes back to the level select's furthest page.
void BackToMap(Player& p) {
  p.Tap(kc::vk_down);
  p.Tap(kc::vk_down);
  p.Tap(kc::vk_enter);
  ASSERT_TRUE(p.Until("room_menu10")) << p.Room();
  p.Frames(20);
}

// The first level of a world from the page that shows it: the level's button (the first of the
// page, top left) clicked, the level played, the end-of-level screen.
void PlayFirstLevelOfPage(Player& p, int level) {
  p.Click(105, 158);
  ASSERT_TRUE(p.Until("room_level" + std::to_string(level))) << p.Room();
  p.Frames(20);
  p.Screenshot("level" + std::to_string(level));
  p.Frames(40);
  p.Solve(level);
  ASSERT_EQ(p.game.Global("gameOver").Num(), 1) << "level " << level << " not passed";
  p.Frames(30);
}

void Script(Player& p) {
  // The logo fades in and out, then the language room (a first start: nothing chosen).
  p.Frames(100);
  p.Golden("logo");
  p.Frames(130);
  ASSERT_EQ(p.Room(), "room_idioma");
  // Português, chosen with the keyboard.
  p.Tap(kc::vk_right);
  p.Golden("language");
  p.Tap(kc::vk_enter);
  p.Frames(120);
  ASSERT_EQ(p.Room(), "room_titulo");
  EXPECT_TRUE(p.game.Global("idioma").Is("portugues"));
  p.Golden("title_pt");

  // The settings panel from the title's menu (Continue, Restart, Options, Quit: the player has
  // progress): the language switched to English on the panel's own row, then the panel closed with
  // the mouse.
  p.Tap(kc::vk_down);
  p.Tap(kc::vk_down);
  p.Tap(kc::vk_enter);
  p.Frames(20);
  p.Tap(kc::vk_down);
  p.Tap(kc::vk_right);
  p.Tap(kc::vk_space);
  p.Frames(10);
  EXPECT_TRUE(p.game.Global("idioma").Is("ingles"));
  p.Golden("settings");
  p.Click(kCloseX, kCloseY);
  p.PointerAway();
  p.Frames(10);
  p.Screenshot("title");

  // Continue: one player, the girl, then the level select on the furthest page (level 100 open).
  p.Tap(kc::vk_up);
  p.Tap(kc::vk_up);
  p.Tap(kc::vk_enter);
  p.Frames(40);
  ASSERT_EQ(p.Room(), "room_personagem");
  p.Tap(kc::vk_down);
  p.Tap(kc::vk_enter);
  p.Tap(kc::vk_down);
  p.Tap(kc::vk_enter);
  p.Frames(60);
  ASSERT_EQ(p.Room(), "room_menu10");
  p.Golden("level_select");

  // World 1: back to the first page; level 1 starts with the tutorial's five pages.
  ASSERT_NO_FATAL_FAILURE(TurnBackTo(p, 1));
  p.Frames(20);
  p.Screenshot("level_select");
  p.Click(105, 158);
  ASSERT_TRUE(p.Until("room_level1")) << p.Room();
  p.Frames(20);
  p.Golden("level1");
  p.Screenshot("level1");
  p.Frames(10);
  p.Solve(1);
  ASSERT_EQ(p.game.Global("gameOver").Num(), 1);
  p.Frames(30);
  ASSERT_NO_FATAL_FAILURE(BackToMap(p));

  // World 2.
  ASSERT_NO_FATAL_FAILURE(TurnBackTo(p, 3));
  ASSERT_NO_FATAL_FAILURE(PlayFirstLevelOfPage(p, 21));
  p.Golden("level21_passed");
  ASSERT_NO_FATAL_FAILURE(BackToMap(p));

  // World 3: a pause and its resume, then a pause and a restart, then the level.
  ASSERT_NO_FATAL_FAILURE(TurnBackTo(p, 5));
  p.Click(105, 158);
  ASSERT_TRUE(p.Until("room_level41")) << p.Room();
  p.Frames(20);
  p.Screenshot("level41");
  p.Frames(40);
  p.Tap(kc::vk_enter);
  p.Frames(10);
  p.Golden("pause");
  p.Screenshot("pause");
  p.Tap(kc::vk_enter);
  p.Frames(10);
  p.Tap(kc::vk_enter);
  p.Frames(10);
  p.Tap(kc::vk_down);
  p.Tap(kc::vk_enter);
  p.Frames(60);
  ASSERT_EQ(p.Room(), "room_level41");
  p.Solve(41);
  ASSERT_EQ(p.game.Global("gameOver").Num(), 1);
  p.Frames(30);
  ASSERT_NO_FATAL_FAILURE(BackToMap(p));

  // Worlds 4 and 5.
  ASSERT_NO_FATAL_FAILURE(TurnBackTo(p, 7));
  ASSERT_NO_FATAL_FAILURE(PlayFirstLevelOfPage(p, 61));
  ASSERT_NO_FATAL_FAILURE(BackToMap(p));
  ASSERT_NO_FATAL_FAILURE(TurnBackTo(p, 9));
  ASSERT_NO_FATAL_FAILURE(PlayFirstLevelOfPage(p, 81));
  p.Golden("level81_passed");
  ASSERT_NO_FATAL_FAILURE(BackToMap(p));

  // Level 100 (its button, top right on the last page), and the ending.
  p.Click(728, 156);
  ASSERT_TRUE(p.Until("room_level100")) << p.Room();
  p.Frames(60);
  p.Solve(100);
  ASSERT_EQ(p.game.Global("gameOver").Num(), 1);
  p.Frames(90);
  p.Golden("ending");
  ASSERT_NO_FATAL_FAILURE(BackToMap(p));
  p.Frames(30);
  p.Golden("crown");
}

}  // namespace

TEST(GameBinding, EveryFunctionTheDescriptionNamesIsBuilt) {
  int32_t count = 0;
  const std::string missing = kq::Game_NotBuilt(&count);
  EXPECT_EQ(count, 0) << "not built:\n" << missing;
}

TEST(GamePlaythrough, FromTheLogoToTheCrownByTheRunnersOwnRecording) {
  const bool record = Recording();
  const std::string stored = SourcePath("tests/e2e/playthrough.rec.gz");
  const std::string file = TempPath("playthrough.rec");
  if (!record) {
    ASSERT_TRUE(Gunzip(stored, file)) << "cannot read " << stored;
  }

  Window_SetMemoryDisplaySize(kWidth, kHeight);
  d3d9::SetAdapterDisplayMode(kWidth, kHeight, 60);
  {
    Player p(record);
    GameSessionOptions options;
    options.saveGame = SaveBefore();
    (record ? options.record : options.playback) = file;
    std::string error;
    ASSERT_TRUE(p.game.Start(options, &error)) << error;
    ASSERT_NO_FATAL_FAILURE(Script(p));
    const std::vector<std::string> debug = p.game.TakeDebugLines();
    for (const std::string& line : debug) EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;

    // The save file at the end: every level passed, the choices made on the way, the play time.
    const std::string save = p.game.SaveGameText();
    const e2e::Ini ini = e2e::ParseIni(save);
    EXPECT_EQ(e2e::IniValue(ini, "Levels", "Level100"), "2.000000");
    EXPECT_EQ(e2e::IniValue(ini, "preferencias", "idioma"), "ingles");
    const std::string golden = SourcePath("tests/e2e/playthrough_final.sav");
    const char* update = std::getenv("KQ_UPDATE_GOLDEN");
    if (update && std::strcmp(update, "1") == 0) {
      std::ofstream out(golden, std::ios::binary);
      out << save;
    } else {
      std::string expected;
      ASSERT_TRUE(GameSession_ReadFile(golden, &expected)) << golden;
      EXPECT_EQ(save, expected);
    }
    p.game.End();
  }
  Window_SetMemoryDisplaySize(1920, 1080);
  d3d9::SetAdapterDisplayMode(1920, 1080, 60);
  if (record) {
    ASSERT_TRUE(Gzip(file, stored)) << "cannot write " << stored;
  }
}
