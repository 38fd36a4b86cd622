// Small byte-code games run by the program itself (`kqrunner`), each with a save area of its own: the
// way tests meet built-ins as a game does, through the program's own start-up and output.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/program_run.h"
#include "tools/gamedata_builder/gamedata_builder.h"

// A game of one room whose creation code is `roomStart` (byte-code assembly).
inline GameDescription ScriptGame(const std::string& name, const std::string& roomStart) {
  GameDescription g;
  g.header.gameName = name;
  g.byteCode = ".code room_start\n" + roomStart;
  RoomDescription room;
  room.name = "r0";
  room.creationCode = "room_start";
  g.rooms = {room};
  return g;
}

// Runs the game for one frame with the save area under `home` (the game's own folder there is
// home/<game name>); what it printed.
inline ProgramRun RunGame(const GameDescription& g, const std::string& home) {
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(GameDataBuilder_Build(g, {}, &bytes, &error)) << error;
  const std::string path = home + "/" + g.header.gameName + ".win";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  const char* old = std::getenv("XDG_DATA_HOME");
  const std::string kept = old ? old : "";
  setenv("XDG_DATA_HOME", home.c_str(), 1);
  ProgramRun r = RunProgram("kqrunner", "-frames 1 -game " + path);
  if (old)
    setenv("XDG_DATA_HOME", kept.c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
  return r;
}

// A fresh, empty home folder for one test.
inline std::string Home(const char* name) {
  std::string home = ::testing::TempDir() + name + std::to_string(getpid());
  std::filesystem::remove_all(home);
  std::filesystem::create_directories(home);
  return home;
}
