// kq_gamedata_dump: lists a game-data file (rooms, objects, sprites, sounds, fonts, scripts).
//
//   kq_gamedata_dump FILE.win [-m MANIFEST]
//
// With a manifest (KQL_FN lines in table order, as kq_game_data writes it) code entries are named
// from it; without, by the compiled game's naming rule. Every code entry counts as built here: a
// program that links the game's table lists the ones it lacks.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/gamedata_dump/gamedata_dump.h"

namespace {

bool ReadFile(const char* path, std::vector<uint8_t>* out) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out->insert(out->end(), buffer, buffer + n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

// The names of a manifest's KQL_FN(name) lines, in order; other lines are skipped.
std::vector<std::string> ManifestNames(const std::vector<uint8_t>& bytes) {
  std::vector<std::string> names;
  std::string text(bytes.begin(), bytes.end());
  for (size_t pos = 0; pos < text.size();) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string::npos) eol = text.size();
    std::string line = text.substr(pos, eol - pos);
    pos = eol + 1;
    if (line.rfind("KQL_FN(", 0) == 0 && line.find(')') != std::string::npos)
      names.push_back(line.substr(7, line.find(')') - 7));
  }
  return names;
}

}  // namespace

int main(int argc, char** argv) {
  const char* file = nullptr;
  const char* manifest = nullptr;
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "-m") == 0 && i + 1 < argc) {
      manifest = argv[++i];
    } else if (argv[i][0] != '-' && !file) {
      file = argv[i];
    } else {
      file = nullptr;
      break;
    }
  }
  if (!file) {
    std::fprintf(stderr, "usage: kq_gamedata_dump FILE.win [-m MANIFEST]\n");
    return 2;
  }
  std::vector<uint8_t> data, manifestBytes;
  if (!ReadFile(file, &data)) {
    std::fprintf(stderr, "kq_gamedata_dump: cannot read %s\n", file);
    return 1;
  }
  if (manifest && !ReadFile(manifest, &manifestBytes)) {
    std::fprintf(stderr, "kq_gamedata_dump: cannot read %s\n", manifest);
    return 1;
  }
  std::vector<std::string> names = ManifestNames(manifestBytes);
  DumpedGame game;
  std::string error;
  if (!GameDataDump_Read(data.data(), data.size(), &game, &error)) {
    std::fprintf(stderr, "kq_gamedata_dump: %s: %s\n", file, error.c_str());
    return 1;
  }
  std::string text = GameDataDump_Format(game, manifest ? &names : nullptr, nullptr);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}
