/*
 * Starts one small game for a whole test suite and gives its tests scratch folders. The suite's
 * set-up points the save area at those folders, then starts the game and keeps the outcome, which
 * each test checks first. The tests share that running game, so the error state is cleared before
 * each one.
 */
#include "tests/services/services_game.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/runtime_error.h"
#include "world/command_line.h"
#include "world/error_report.h"
#include "lib/save_area.h"
#include "tests/support/built_game.h"

bool ServicesGame::ok = false;
std::string ServicesGame::error;

namespace {
std::string Scratch(const char* leaf) {
  const char* base = std::getenv("TEST_TMPDIR");
  // Only an absolute TEST_TMPDIR is used; unset, empty or relative, it gives way to /tmp, so
  // "save" becomes "/tmp/services_save/".
  std::string folder = std::string(base && base[0] == '/' ? base : "/tmp") + "/services_" + leaf + "/";
  std::filesystem::create_directories(folder);
  return folder;
}
}  // namespace

std::string ServicesGame::SaveFolder() { return Scratch("save"); }
std::string ServicesGame::DataFolder() { return Scratch("data"); }

void ServicesGame::WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

void ServicesGame::SetUpTestSuite() {
  LoadSave_SetFoldersForTest(SaveFolder().c_str(), DataFolder().c_str());
  GameDescription g;
  g.header.gameName = "servicestest";
  g.header.width = 320;
  g.header.height = 240;
  RoomDescription room;
  room.name = "rServices";
  room.width = 320;
  room.height = 240;
  g.rooms = {room};
  ok = BuiltGame_Start(g, &error);
}

void ServicesGame::TearDownTestSuite() {
  BuiltGame_Stop();
  // Null folders end the redirection, once the game that used it has stopped.
  LoadSave_SetFoldersForTest(nullptr, nullptr);
}

void ServicesGame::SetUp() {
  ASSERT_TRUE(ok) << error;
  g_RunnerFlags.noDialogs = true;
  ErrorAbort = 0;
  ValueRelease(&ErrorLast);
  ValueSetString(&ErrorLast, "");
}
