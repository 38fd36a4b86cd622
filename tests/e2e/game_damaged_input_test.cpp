// The game over damaged input: a SaveGame.sav of binary junk, a huge one, one with the wrong type in
// every key, levels out of range, another program's file, a folder where the file should be; a save
// area that cannot be written; no sound device; damaged game files. In each case the game starts,
// says what it could not do, and never loses the player's progress.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/e2e/game_e2e.h"
#include "tests/game/puzzle_play.h"
#include "tests/program_run.h"

using namespace puzzle_play;

namespace {

std::string Junk(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  std::string s(n, '\0');
  for (char& ch : s) ch = char(random());
  return s;
}

// The first `passed` levels passed and the next one open, in the game's own form.
std::string Progress(int passed) {
  std::vector<std::pair<std::string, std::string>> keys;
  for (int n = 1; n <= passed; n++) keys.push_back({"Level" + std::to_string(n), "2.000000"});
  keys.push_back({"Level" + std::to_string(passed + 1), "1.000000"});
  return Ini({{"Levels", keys}, {"Tempo", {{"Total", "600.000000"}, {"Minutos", "10.000000"}}}});
}

bool HasLine(const std::vector<std::string>& lines, const std::string& part) {
  for (const std::string& line : lines)
    if (line.find(part) != std::string::npos) return true;
  return false;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

// The level-select page of a level (ten levels a page).
int32_t PageRoom(int level) { return rm::room_menu1 + (level - 1) / 10; }

// Level buttons of a page that show the level passed (a mark stands on them).
int MarkedLevels(const GameSession& game) { return game.Count(obj::oFaseOK); }

// Plays a level from its committed solution in a running session; true when it is passed.
bool PassLevel(GameSession* game, int level) {
  if (!game->GoTo(LevelRoom(level))) return false;
  Play(game, Solution(level, "one"));
  return game->Global("gameOver").Num() == 1;
}

struct SaveCase {
  const char* name;
  std::string text;      // the file's bytes ("" with `folder`)
  int passed = 0;        // the levels the damaged file still shows as passed
  bool notRead = false;  // the file is not read (too large, a folder): left as it is
  bool folder = false;
};

}  // namespace

// Every damaged save file: the game runs its first rooms and a level-select page with it, a level
// is passed on it, and afterwards the progress the file held is still there, with the new level's.
// A file the game cannot read is never replaced: the game says so, and keeps the new progress while
// it runs.
TEST(GameDamagedSave, EveryKindStartsTheGameSaysWhatItCouldNotDoAndKeepsTheProgress) {
  const std::string wrongTypes = Ini({{"preferencias",
                                       {{"idioma", "3.5"},
                                        {"musicas", "sim"},
                                        {"tutorial", "7"},
                                        {"velocidade", "42"},
                                        {"modo", "1"},
                                        {"jogador_um", "2"},
                                        {"jogador_dois", "-1"},
                                        {"qualificacao", "[x]"},
                                        {"touch", "talvez"}}},
                                      {"Levels", {{"Level1", "dois"}, {"Level2", "[]"}, {"Level3", "true"}}},
                                      {"Tempo",
                                       {{"Segundos", "abc"},
                                        {"Minutos", "1e400"},
                                        {"Horas", "nan"},
                                        {"Total", "muito"},
                                        {"room_level1", "x"}}}});
  const std::string outOfRange =
      Ini({{"Levels",
            {{"Level0", "2"},
             {"Level1", "7"},
             {"Level2", "-1"},
             {"Level3", "1e308"},
             {"Level4", "nan"},
             {"Level5", "-inf"},
             {"Level100", "99"},
             {"Level101", "2"},
             {"Level-1", "2"}}},
           {"Tempo", {{"Total", "-5"}, {"Segundos", "1e300"}, {"Horas", "-1e18"}}}});
  std::string huge = Progress(30);
  huge.resize((size_t(16) << 20) + 1, ' ');  // blanks: the file is whole, only too large

  std::vector<SaveCase> cases = {
      {"binary junk", Junk(4096, 1)},
      {"progress, then junk", Progress(30) + Junk(4096, 2), 30},
      {"junk, then progress", Junk(4096, 3) + "\r\n" + Progress(30), 30},
      {"wrong types in every key", wrongTypes},
      {"levels out of range", outOfRange},
      {"another program's file", "<?xml version=\"1.0\"?>\n<save level=\"12\"><![CDATA[ [x] = ]]></save>\n"},
      {"empty", ""},
      {"huge", huge, 0, true},
      {"a folder", "", 0, true, true},
  };
  for (const SaveCase& c : cases) {
    SCOPED_TRACE(c.name);
    GameSession game;
    GameSessionOptions options;
    options.draw = false;
    options.saveGame = c.folder ? "" : c.text;  // an empty text seeds nothing: made below, as the folder is
    std::string error;
    ASSERT_TRUE(game.Start(options, &error)) << error;
    const std::string save = game.SaveFolder() + "/SaveGame.sav";
    if (c.folder) {
      std::filesystem::create_directories(save);
    } else if (c.text.empty()) {
      std::filesystem::create_directories(game.SaveFolder());
      std::ofstream(save, std::ios::binary).flush();
    }
    struct stat before = {};
    ASSERT_EQ(lstat(save.c_str(), &before), 0);

    // The rooms that read the preferences: the logo's (the music setting) and the title's (the
    // language). (The program's own run below goes from the logo on.)
    ASSERT_TRUE(game.GoTo(rm::room_intro));
    game.Frames(5);
    ASSERT_TRUE(game.GoTo(rm::room_titulo));
    game.Frames(5);
    const std::string language(game.Global("idioma").Str());
    EXPECT_TRUE(language == "ingles" || language == "portugues") << language;

    // The level select shows what the file holds.
    ASSERT_TRUE(game.GoTo(PageRoom(1)));
    game.Frame();
    EXPECT_EQ(game.Count(obj::oLevel1), 1);
    EXPECT_EQ(MarkedLevels(game), std::min(c.passed, 10));

    // A level passed on it; the file keeps the progress it had.
    const int level = c.passed + 1;
    ASSERT_TRUE(PassLevel(&game, level)) << "level " << level;
    std::vector<std::string> debug = game.TakeDebugLines();
    EXPECT_FALSE(HasLine(debug, "ERROR")) << Joined(debug);
    std::vector<std::string> said = game.TakeReleaseLines();

    if (c.notRead) {
      EXPECT_TRUE(HasLine(said, "INI: \"SaveGame.sav\" is there but could not be read")) << Joined(said);
      struct stat after = {};
      ASSERT_EQ(lstat(save.c_str(), &after), 0);
      EXPECT_EQ(after.st_ino, before.st_ino) << "left as it was";
      EXPECT_EQ(after.st_size, before.st_size);
      EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
      if (!c.folder) {
        std::string bytes;
        ASSERT_TRUE(GameSession_ReadFile(save, &bytes));
        EXPECT_TRUE(bytes == c.text) << "the file is not the one it was";
      }
    } else {
      const e2e::Ini ini = e2e::ParseIni(game.SaveGameText());
      for (int n = 1; n <= c.passed; n++)
        EXPECT_EQ(e2e::IniValue(ini, "Levels", "Level" + std::to_string(n)), "2.000000") << n;
      EXPECT_EQ(e2e::IniValue(ini, "Levels", "Level" + std::to_string(level)), "2.000000");
    }

    // While the game runs, the level select shows the level just passed and the next one open,
    // whether the file could be written or not.
    ASSERT_TRUE(game.GoTo(PageRoom(level)));
    game.Frame();
    EXPECT_EQ(MarkedLevels(game), std::min(c.passed, 10) % 10 + 1);
    EXPECT_NE(game.Variable(game.First(obj::oLevel1 + level), "sprite_index").Num(), spr::sBlock)
        << "level " << level + 1 << " is open";
    debug = game.TakeDebugLines();
    EXPECT_FALSE(HasLine(debug, "ERROR")) << Joined(debug);
  }
}

// A save area that cannot be written (the game's folder mounted read-only in a mount namespace of
// the test's own): levels passed are kept while the game runs (the level select shows them, the
// next ones open), the game says once that it could not write, the file stays as it was; once the
// folder can be written again, the next time the game opens the file writes what it kept.
TEST(GameDamagedSave, AReadOnlySaveAreaKeepsTheProgressWhileTheGameRunsAndWritesItLater) {
  // Before any thread starts: a process with threads cannot take a mount namespace of its own.
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    GTEST_SKIP() << "no mount namespace here: " << std::strerror(errno);
  GameSession game;
  GameSessionOptions options;
  options.draw = false;
  options.saveGame = Progress(4);
  options.room = PageRoom(1);
  std::string error;
  ASSERT_TRUE(game.Start(options, &error)) << error;
  EXPECT_EQ(MarkedLevels(game), 4);
  const std::string folder = game.SaveFolder();
  ASSERT_EQ(mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
  struct Unmount {
    std::string at;
    ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
  } unmount{folder};
  ASSERT_EQ(mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr), 0)
      << std::strerror(errno);
  const std::string before = game.SaveGameText();

  game.TakeReleaseLines();
  for (int level : {5, 6}) {
    SCOPED_TRACE(level);
    ASSERT_TRUE(PassLevel(&game, level));
    ASSERT_TRUE(game.GoTo(PageRoom(1)));
    game.Frame();
    EXPECT_EQ(MarkedLevels(game), level) << "the level just passed shows passed";
    EXPECT_NE(game.Variable(game.First(obj::oLevel1 + level), "sprite_index").Num(), spr::sBlock)
        << "the next is open";
  }
  std::vector<std::string> said = game.TakeReleaseLines();
  int writes = 0;
  for (const std::string& line : said)
    if (line.find("INI: could not write \"SaveGame.sav\"") != std::string::npos) {
      writes++;
      EXPECT_NE(
          line.find("Read-only file system); the changes are kept while the game runs, not on the disk"),
          std::string::npos)
          << line;
    }
  EXPECT_EQ(writes, 1) << "said once: " << Joined(said);
  EXPECT_EQ(game.SaveGameText(), before) << "the file stays as it was";
  std::vector<std::string> debug = game.TakeDebugLines();
  EXPECT_FALSE(HasLine(debug, "ERROR")) << Joined(debug);

  // Writable again: the next open of the file writes what the game kept.
  ASSERT_EQ(umount2(folder.c_str(), 0), 0) << std::strerror(errno);
  unmount.at.clear();
  ASSERT_TRUE(game.GoTo(PageRoom(1)));
  const e2e::Ini ini = e2e::ParseIni(game.SaveGameText());
  for (int n = 1; n <= 6; n++)
    EXPECT_EQ(e2e::IniValue(ini, "Levels", "Level" + std::to_string(n)), "2.000000") << n;
  EXPECT_EQ(e2e::IniValue(ini, "Levels", "Level7"), "1.000000");
}

namespace {

std::string Scratch(const std::string& name) {
  const char* t = std::getenv("TEST_TMPDIR");
  std::string path = std::string(t ? t : "/tmp") + "/" + name;
  std::filesystem::create_directories(path);
  return path;
}

// Runs a command line (through the shell, for its environment settings), bounded in time as the
// project's programs are in tests.
ProgramRun RunCommand(const std::string& command) {
  FILE* p = popen(("timeout -k 10 120 " + command + " 2>&1").c_str(), "r");
  ProgramRun r{-1, "", 0};
  if (!p) return r;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) r.out.append(buffer, n);
  int status = pclose(p);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::string Bin(const std::string& program) {
  return std::string(std::getenv("KQ_BINARY_DIR")) + "/bin/" + program;
}

}  // namespace

// The program itself, with no display (its window in memory): a save file it cannot read and no
// sound device; then a damaged music track, played on the title over a save of junk and progress.
// It runs to its frame limit and ends cleanly, says what it could not do, and leaves the file whole.
TEST(GameProgram, RunsOverAnUnreadableSaveNoSoundDeviceAndADamagedTrackAndSaysSo) {
  const std::string run = "env -u DISPLAY -u WAYLAND_DISPLAY ";
  {
    SCOPED_TRACE("a save file over 16 MiB, no sound device");
    const std::string data = Scratch("program_huge");
    std::filesystem::create_directories(data + "/Pelmora");
    const std::string save = data + "/Pelmora/SaveGame.sav";
    std::ofstream(save, std::ios::binary) << Progress(30);
    std::filesystem::resize_file(save, (size_t(16) << 20) + 1);
    ProgramRun r = RunCommand(run + "XDG_DATA_HOME=" + data + " SDL_AUDIODRIVER=no-such-driver " +
                              Bin("pelmora") + " -frames 45");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("No audio output devices found.  Will fallback to use dummy output."),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("INI: \"SaveGame.sav\" is there but could not be read (it is 16777217 bytes"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(std::filesystem::file_size(save), (size_t(16) << 20) + 1);
    std::string head;
    ASSERT_TRUE(GameSession_ReadFile(save, &head));
    EXPECT_EQ(head.substr(0, Progress(30).size()), Progress(30));
  }
  {
    SCOPED_TRACE("a damaged title track, a save of junk and progress");
    // The program reads its tracks beside itself: a copy of it with a damaged title track.
    const std::string folder = Scratch("program_copy");
    std::filesystem::copy_file(Bin("pelmora"), folder + "/pelmora",
                               std::filesystem::copy_options::overwrite_existing);
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(std::getenv("KQ_BINARY_DIR")) + "/bin"))
      if (entry.path().extension() == ".ogg" && entry.path().filename() != "xCapa.ogg")
        std::filesystem::copy_file(entry.path(), folder + "/" + entry.path().filename().string(),
                                   std::filesystem::copy_options::overwrite_existing);
    std::ofstream(folder + "/xCapa.ogg", std::ios::binary) << "OggS" << Junk(20000, 4);
    const std::string data = Scratch("program_junk");
    std::filesystem::create_directories(data + "/Pelmora");
    const std::string saved = Junk(2048, 5) + "\r\n" + Progress(12) +
                              Ini({{"preferencias", {{"idioma", "portugues"}, {"tutorial", "false"}}}});
    std::ofstream(data + "/Pelmora/SaveGame.sav", std::ios::binary) << saved;
    // The logo's fade takes about 200 frames; the title starts its track.
    ProgramRun r = RunCommand(run + "XDG_DATA_HOME=" + data + " KQ_AUDIO_WAV=" + data + "/out.wav " + folder +
                              "/pelmora -frames 240");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    // The decoder's code on a line of its own, with nothing after it.
    const size_t refused = r.out.find("): ov_open error -");
    ASSERT_NE(refused, std::string::npos) << r.out;
    const size_t lineEnd = r.out.find('\n', refused);
    ASSERT_NE(lineEnd, std::string::npos) << r.out;
    EXPECT_NE(r.out.compare(lineEnd + 1, folder.size() + 11, folder + "/xCapa.ogg\n"), 0) << r.out;
    EXPECT_NE(r.out.find("Música atual: xCapa"), std::string::npos) << "the title was reached: " << r.out;
    std::string after;
    ASSERT_TRUE(GameSession_ReadFile(data + "/Pelmora/SaveGame.sav", &after));
    const e2e::Ini ini = e2e::ParseIni(after);
    for (int n = 1; n <= 12; n++)
      EXPECT_EQ(e2e::IniValue(ini, "Levels", "Level" + std::to_string(n)), "2.000000") << n;
  }
}

// Damaged game data handed to the runner: it refuses it, saying what is wrong, and exits with 1
// (never a crash). The game's own program runs its built-in data whatever lies beside it.
TEST(GameProgram, DamagedGameDataIsRefusedWithAReason) {
  std::string good;
  ASSERT_TRUE(GameSession_ReadFile(GameSession_DataPath(), &good));
  const std::string folder = Scratch("damaged_data");
  std::string flipped = good;
  flipped[4] ^= 0x40;  // the container's length
  std::string chunk = good;
  chunk[8 + 4] ^= 0x7f;  // the first chunk's length
  struct Case {
    const char* name;
    std::string bytes;
    const char* says;
  } cases[] = {
      {"empty", "", "kqrunner: "},
      {"binary junk", Junk(5000, 6), "the data does not start with FORM"},
      {"cut short", good.substr(0, good.size() / 3), "the container's length word says"},
      {"a wrong container length", flipped, "kqrunner: bad game data"},
      {"a wrong chunk length", chunk, "kqrunner: bad game data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder + "/damaged.win";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
    ProgramRun r = RunCommand(Bin("kqrunner") + " -headless -noaudio -game " + path);
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
  }
  // The program with the game built in, junk named data.win beside a copy of it.
  const std::string copy = Scratch("program_with_junk_data");
  std::filesystem::copy_file(Bin("pelmora"), copy + "/pelmora",
                             std::filesystem::copy_options::overwrite_existing);
  std::ofstream(copy + "/data.win", std::ios::binary) << Junk(5000, 7);
  ProgramRun r = RunCommand("env XDG_DATA_HOME=" + Scratch("junk_data_save") + " " + copy +
                            "/pelmora -headless -noaudio -frames 5");
  EXPECT_EQ(r.exitCode, 0) << r.out;
}
