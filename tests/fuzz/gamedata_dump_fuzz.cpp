// Fuzz target of the game-data dump: any bytes are read and listed (rooms, objects, sprites, sounds,
// fonts, scripts, code names with and without a table, the "not built" list), which must never read
// outside the data. KQ_FUZZ_WRITE_SEED=<file> writes a small game with every listed kind to seed it
// with (tests/fuzz/seeds/gamedata holds two more).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_max_len.h"
#include "tools/gamedata_builder/gamedata_builder.h"
#include "tools/gamedata_dump/gamedata_dump.h"

namespace {

const std::vector<std::string> kTable = {
    "kql_Script_scrA",       "kql_Object_oA_Create_0", "kql_Object_oA_Collision_1", "kql_Object_oB_Step_0",
    "kql_Object_oB_Draw_64", "kql_Room_rA_Create",     "kql_RoomCC_rA_6_Create"};

void WriteSeed(const char* path) {
  GameDescription g;
  g.header.gameName = "Seed";
  g.header.displayName = "Seed game";
  g.scripts.push_back({"scrA", "kql_Script_scrA"});
  ObjectDescription a, b, gap;
  a.name = "oA";
  a.sprite = 0;
  a.events.push_back({0, 0, "", "kql_Object_oA_Create_0"});
  a.events.push_back({4, 0, "oB", "kql_Object_oA_Collision_1"});
  b.name = "oB";
  b.parent = "oA";
  b.events.push_back({3, 0, "", "kql_Object_oB_Step_0"});
  b.events.push_back({8, 64, "", "kql_Object_oB_Draw_64"});
  gap.present = false;
  g.objects = {a, b, gap};
  RoomDescription r, s;
  r.name = "rA";
  r.creationCode = "kql_Room_rA_Create";
  for (int i = 0; i < 4; i++) {
    InstanceDescription in;
    in.object = i % 2 ? "oB" : "oA";
    in.id = 100000 + i;
    in.x = 52 * i;
    in.creationCode = i == 1 ? "kql_RoomCC_rA_6_Create" : "";
    r.instances.push_back(in);
  }
  s.name = "rB";
  g.rooms = {r, s};
  SpriteDescription sprite;
  sprite.name = "sA";
  sprite.frames.resize(2);
  for (Picture& p : sprite.frames) {
    p.width = 3;
    p.height = 3;
    p.pixels.assign(9, 0xFF102030u);
  }
  sprite.bboxMode = 2;
  sprite.bbox[2] = sprite.bbox[3] = 1;
  g.sprites.push_back(sprite);
  SoundDescription track, click;
  track.name = "xTrack";
  track.oggName = "xTrack.ogg";
  click.name = "xClick";
  click.wavFile = "xClick.wav";
  click.wav = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'};
  g.sounds = {track, click};
  FontDescription f;
  f.name = "fA";
  f.faceName = "Face";
  f.sheet.width = f.sheet.height = 2;
  f.sheet.pixels.assign(4, 0xFFFFFFFFu);
  f.sheet.glyphs = {{'a', 0, 0, 1, 2, 1, 0}, {'b', 1, 0, 1, 2, 1, 0}};
  g.fonts.push_back(f);
  std::vector<uint8_t> out;
  std::string error;
  if (!GameDataBuilder_Build(g, kTable, &out, &error)) {
    std::fprintf(stderr, "seed: %s\n", error.c_str());
    return;
  }
  if (FILE* file = std::fopen(path, "wb")) {
    std::fwrite(out.data(), 1, out.size(), file);
    std::fclose(file);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  if (const char* seed = std::getenv("KQ_FUZZ_WRITE_SEED")) WriteSeed(seed);
  FuzzDefaultMaxLen(argc, argv, "-max_len=65536");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size > 1 << 20) return 0;
  // A copy of exactly the input's length, so a read past it is caught.
  std::vector<uint8_t> data(bytes, bytes + size);
  DumpedGame game;
  std::string error;
  if (!GameDataDump_Read(data.data(), data.size(), &game, &error)) return 0;
  GameDataDump_Format(game, &kTable, [](const char* name) { return name[0] != 0 && name[4] != 'R'; });
  GameDataDump_Format(game, nullptr, nullptr);
  return 0;
}
