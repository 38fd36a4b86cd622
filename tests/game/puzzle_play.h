// Playing the puzzle in the game's tests: a level started as the menus would leave the globals, key
// moves as a player makes them, the committed solutions, and the state read by grid cell.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "world/instance.h"
#include "game/kit/constants.h"
#include "tests/game/game_session.h"

#include "game_ids.h"

namespace puzzle_play {

struct LevelSetup {
  std::string saveGame;  // SaveGame.sav before the level ("" none)
  std::string mode = "onePlayer";
  std::string one = "menino";
  std::string two = "menina";
  std::string language = "ingles";
  bool draw = false;   // the puzzle's tests look at state, not pictures
  bool audio = false;  // the audio engine on the null device, for the game's sound requests
};

// Forces a platform's os_type (a phone's, say) while it lives.
struct ForcedPlatform {
  explicit ForcedPlatform(int32_t os) { kq::OsType_ForceForTest(os); }
  ~ForcedPlatform() { kq::OsType_ForceForTest(-1); }
  ForcedPlatform(const ForcedPlatform&) = delete;
  ForcedPlatform& operator=(const ForcedPlatform&) = delete;
};

inline int32_t LevelRoom(int level) { return rm::room_level1 + level - 1; }

inline bool StartLevel(GameSession* game, int level, const LevelSetup& setup = LevelSetup(),
                       std::string* error = nullptr) {
  GameSessionOptions options;
  options.saveGame = setup.saveGame;
  options.room = LevelRoom(level);
  options.draw = setup.draw;
  options.audio = setup.audio;
  options.globals = {{"playerMode", kq::Value(setup.mode)},
                     {"jogadorUm", kq::Value(setup.one)},
                     {"jogadorDois", kq::Value(setup.two)},
                     {"idioma", kq::Value(setup.language)}};
  std::string ignored;
  return game->Start(options, error ? error : &ignored);
}

struct Cell {
  double x = -1, y = -1;
  bool operator==(const Cell& o) const { return x == o.x && y == o.y; }
};
inline std::ostream& operator<<(std::ostream& out, const Cell& c) {
  return out << "(" << c.x << ", " << c.y << ")";
}

inline Cell At(const GameSession& game, CInstance* inst) {
  if (!inst) return Cell();
  return Cell{game.Variable(inst, "x").Num(), game.Variable(inst, "y").Num()};
}
inline Cell AtCell(int col, int row) { return Cell{col * 52.0, row * 52.0}; }

inline CInstance* PlayerOne(const GameSession& game) { return game.First(obj::oPlayerArrows); }
inline CInstance* PlayerTwo(const GameSession& game) { return game.First(obj::oPlayerArrows2); }

inline void Place(GameSession* game, CInstance* inst, int col, int row) {
  game->SetVariable(inst, "x", col * 52.0);
  game->SetVariable(inst, "y", row * 52.0);
}

// The row of a heap in a player's heap list ("caixa" or "caixaDois"), -1 when it is not listed.
inline int HeapRow(const GameSession& game, CInstance* heap, const char* list = "caixa") {
  double id = game.Variable(heap, "id").Num();
  for (int i = 0; i < 16; i++)
    if (game.GlobalAt(list, kq::Idx(i, 0)).Num() == id) return i;
  return -1;
}

// The heaps' positions, sorted (the room's order is not the question).
inline std::vector<std::pair<double, double>> Heaps(const GameSession& game) {
  std::vector<std::pair<double, double>> out;
  for (CInstance* h : game.Instances(obj::oMonte))
    out.push_back({game.Variable(h, "x").Num(), game.Variable(h, "y").Num()});
  std::sort(out.begin(), out.end());
  return out;
}

// The key of a move letter of the solution files: u d l r player one, U D L R player two.
inline int32_t KeyOf(char move) {
  switch (move) {
    case 'u': return kc::ord('W');
    case 'd': return kc::ord('S');
    case 'l': return kc::ord('A');
    case 'r': return kc::ord('D');
    case 'U': return kc::vk_up;
    case 'D': return kc::vk_down;
    case 'L': return kc::vk_left;
    case 'R': return kc::vk_right;
  }
  return 0;
}

// One move as a player makes it: the key down for one frame, then up, and the frames a cell takes
// at the game speed and two more.
inline void Step(GameSession* game, int32_t key) {
  game->KeyDown(key);
  game->Frame();
  game->KeyUp(key);
  double speed = game->Global("movePlayerSpeed").Num();
  game->Frames(int(52 / (speed > 0 ? speed : 4)) + 2);
}

inline void Play(GameSession* game, const std::string& moves) {
  for (char m : moves)
    if (int32_t key = KeyOf(m)) Step(game, key);
}

// The committed solution of a level: "one" or "two".
inline std::string Solution(int level, const std::string& which) {
  const char* root = std::getenv("KQ_SOURCE_DIR");
  char name[64];
  std::snprintf(name, sizeof name, "/content/levels/level%03d.solution", level);
  std::ifstream in(std::string(root ? root : ".") + name);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(which + ":", 0) == 0) {
      std::string moves = line.substr(which.size() + 1);
      while (!moves.empty() && (moves.front() == ' ')) moves.erase(0, 1);
      return moves;
    }
  return "";
}

// A save file in the game's own form: sections and keys as written, CR LF, values quoted.
inline std::string Ini(
    const std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>& sections) {
  std::string text;
  for (const auto& [name, keys] : sections) {
    text += "[" + name + "]\r\n";
    for (const auto& [key, value] : keys) text += key + "=\"" + value + "\"\r\n";
  }
  return text;
}

}  // namespace puzzle_play
