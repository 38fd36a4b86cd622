// kq_game_data: writes the puzzle game's data, its compiled-script table and its name-to-index
// constants from the game's description and its content.
//
//   kq_game_data DESCRIPTION_DIR --art ART.json --sounds SOUNDS.json --levels LEVELS_DIR -o OUT_DIR
//
// OUT_DIR gets game.win, generated/game_manifest.h and generated/game_ids.h. The same inputs give
// the same bytes. A file whose bytes would not change is left alone, so what includes it is not
// rebuilt; a changed one is written beside its place and renamed over it.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "tools/game_data/game_assemble.h"
#include "tools/gamedata_builder/description_json.h"
#include "tools/gamedata_builder/gamedata_builder.h"
#include "tools/level_solver/level_files.h"

namespace {

int Usage() {
  std::fprintf(
      stderr,
      "usage: kq_game_data DESCRIPTION_DIR --art ART.json --sounds SOUNDS.json --levels LEVELS_DIR -o "
      "OUT_DIR\n");
  return 2;
}

bool ReadBytes(const std::string& path, std::string* out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out->append(buffer, n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

std::string DirOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// A builder-form JSON file (the art's or the sound list), its paths resolved beside it.
bool ReadDescription(const std::string& path, GameDescription* game, std::string* error) {
  std::string text, manifest;
  if (!ReadBytes(path, &text)) {
    *error = "cannot read " + path;
    return false;
  }
  if (!GameDescription_FromJson(text, DirOf(path), game, &manifest, error)) {
    *error = path + ": " + *error;
    return false;
  }
  return true;
}

bool MakeDir(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST; }

// Writes `bytes` to `path` unless the file already holds exactly them.
bool Replace(const std::string& path, const void* bytes, size_t size) {
  std::string old;
  if (ReadBytes(path, &old) && old.size() == size && std::memcmp(old.data(), bytes, size) == 0) return true;
  std::string temp = path + ".part";
  FILE* f = std::fopen(temp.c_str(), "wb");
  bool ok = f && std::fwrite(bytes, 1, size, f) == size;
  if (f && std::fclose(f) != 0) ok = false;
  if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string description, art, sounds, levels, outDir;
  for (int i = 1; i < argc; i++) {
    auto value = [&](std::string* to) {
      if (i + 1 >= argc) return false;
      *to = argv[++i];
      return true;
    };
    bool ok = true;
    if (std::strcmp(argv[i], "--art") == 0)
      ok = value(&art);
    else if (std::strcmp(argv[i], "--sounds") == 0)
      ok = value(&sounds);
    else if (std::strcmp(argv[i], "--levels") == 0)
      ok = value(&levels);
    else if (std::strcmp(argv[i], "-o") == 0)
      ok = value(&outDir);
    else if (argv[i][0] != '-' && description.empty())
      description = argv[i];
    else
      ok = false;
    if (!ok) return Usage();
  }
  if (description.empty() || art.empty() || sounds.empty() || levels.empty() || outDir.empty())
    return Usage();

  GameInputs in;
  GameDescription soundList;
  std::string error;
  bool ok = GameSource_Read(description, &in.source, &error) && ReadDescription(art, &in.art, &error) &&
            ReadDescription(sounds, &soundList, &error);
  for (int n = 1; ok && n <= in.source.levelCount; n++) {
    level::Level lv;
    ok = level::LoadLevel(levels, n, &lv, &error);
    in.levels.push_back(std::move(lv));
  }
  in.sounds = std::move(soundList.sounds);
  AssembledGame game;
  std::vector<uint8_t> data;
  ok =
      ok && GameAssemble(in, &game, &error) && GameDataBuilder_Build(game.game, game.manifest, &data, &error);
  if (!ok) {
    std::fprintf(stderr, "kq_game_data: %s\n", error.c_str());
    return 1;
  }
  for (const std::string& note : game.notes) std::fprintf(stderr, "kq_game_data: note: %s\n", note.c_str());

  std::string manifest = GameManifestHeader(game.manifest), ids = GameIdsHeader(game.game);
  std::string generated = outDir + "/generated";
  if (!MakeDir(outDir) || !MakeDir(generated) || !Replace(outDir + "/game.win", data.data(), data.size()) ||
      !Replace(generated + "/game_manifest.h", manifest.data(), manifest.size()) ||
      !Replace(generated + "/game_ids.h", ids.data(), ids.size())) {
    std::fprintf(stderr, "kq_game_data: cannot write into %s\n", outDir.c_str());
    return 1;
  }
  return 0;
}
