// pelmora_dump: lists the game's data (rooms with their instance counts, objects and their events,
// sprites, sounds, fonts, scripts) against the game's own compiled-script table, marking every
// function the data names that the game has not built yet; the listing ends with those names.
//
//   pelmora_dump [FILE.win]      (default: the game data built into the program)
#include <cstdio>
#include <string>
#include <vector>

#include "gamedata/embedded_data.h"
#include "game/kit/kit.h"
#include "tools/gamedata_dump/gamedata_dump.h"

int main(int argc, char** argv) {
  std::vector<uint8_t> data;
  if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
    std::fprintf(stderr, "usage: pelmora_dump [FILE.win]\n");
    return 2;
  }
  if (argc == 2) {
    FILE* f = std::fopen(argv[1], "rb");
    if (!f) {
      std::fprintf(stderr, "pelmora_dump: cannot read %s\n", argv[1]);
      return 1;
    }
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) data.insert(data.end(), buffer, buffer + n);
    std::fclose(f);
  } else {
    data.assign(kq_embedded_gamedata, kq_embedded_gamedata + EmbeddedGameData_Size());
  }
  std::vector<std::string> names = kq::Game_TableNames();
  DumpedGame game;
  std::string error;
  if (!GameDataDump_Read(data.data(), data.size(), &game, &error)) {
    std::fprintf(stderr, "pelmora_dump: %s\n", error.c_str());
    return 1;
  }
  std::string text =
      GameDataDump_Format(game, &names, [](const char* name) { return kq::Game_IsBuilt(name); });
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}
