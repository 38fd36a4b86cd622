// kq_gamedata_builder: writes a game-data container from a JSON description.
//
//   kq_gamedata_builder DESCRIPTION.json -o OUT.win [-m MANIFEST]
//
// The manifest (KQL_FN lines, in table order) defaults to the description's "manifest" key.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/gamedata_builder/description_json.h"
#include "tools/gamedata_builder/gamedata_builder.h"
#include "tools/gamedata_builder/manifest.h"

static int Usage() {
  std::fprintf(stderr, "usage: kq_gamedata_builder DESCRIPTION.json -o OUT.win [-m MANIFEST]\n");
  return 2;
}

// Exits with 2 for a bad command line, 1 when reading, parsing, building or writing fails, and 0
// once the output is in place.
int main(int argc, char** argv) {
  std::string input, output, manifestPath;
  for (int i = 1; i < argc; i++) {
    // An option given last without its value matches neither branch and, as it starts with a dash,
    // ends in the usage message. So does a second input path.
    if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc)
      output = argv[++i];
    else if (std::strcmp(argv[i], "-m") == 0 && i + 1 < argc)
      manifestPath = argv[++i];
    else if (argv[i][0] != '-' && input.empty())
      input = argv[i];
    else
      return Usage();
  }
  if (input.empty() || output.empty()) return Usage();

  FILE* f = std::fopen(input.c_str(), "rb");
  if (!f) {
    std::fprintf(stderr, "kq_gamedata_builder: cannot read %s\n", input.c_str());
    return 1;
  }
  std::string text;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  std::fclose(f);

  // The parser gets the description's folder as its base: "data/game.json" gives "data", and a
  // bare "game.json" gives ".".
  size_t slash = input.rfind('/');
  std::string baseDir = slash == std::string::npos ? "." : input.substr(0, slash);
  GameDescription game;
  std::string error, described;
  if (!GameDescription_FromJson(text, baseDir, &game, &described, &error)) {
    std::fprintf(stderr, "kq_gamedata_builder: %s: %s\n", input.c_str(), error.c_str());
    return 1;
  }
  // The -m option wins over the path named in the description. With neither, the manifest stays
  // empty and the build still runs.
  if (manifestPath.empty()) manifestPath = described;
  std::vector<std::string> manifest;
  if (!manifestPath.empty() && !Manifest_ReadFile(manifestPath, &manifest, &error)) {
    std::fprintf(stderr, "kq_gamedata_builder: %s\n", error.c_str());
    return 1;
  }
  std::vector<uint8_t> data;
  if (!GameDataBuilder_Build(game, manifest, &data, &error)) {
    std::fprintf(stderr, "kq_gamedata_builder: %s: %s\n", input.c_str(), error.c_str());
    return 1;
  }
  // Written beside the target and renamed over it, so a failed write never leaves half a file.
  std::string temp = output + ".part";
  FILE* out = std::fopen(temp.c_str(), "wb");
  // A null file or a short write both clear ok, and the rename below is then skipped.
  bool ok = out && std::fwrite(data.data(), 1, data.size(), out) == data.size();
  // Closing flushes buffered bytes, so a full disk may show up only here. It must happen before
  // the rename.
  if (out && std::fclose(out) != 0) ok = false;
  if (!ok || std::rename(temp.c_str(), output.c_str()) != 0) {
    std::remove(temp.c_str());
    std::fprintf(stderr, "kq_gamedata_builder: cannot write %s\n", output.c_str());
    return 1;
  }
  return 0;
}
