// kq_input_scenario: writes a playback file for -playback from a scenario text.
//   kq_input_scenario -o <file> "<scenario>"      the scenario as one argument
//   kq_input_scenario -o <file> -f <scenario file>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/input_scenario/input_scenario.h"

// Returns 2, which main passes on as the exit code, so a wrong command line can be told from a
// failed read, build or write, which ends with 1.
static int Usage() {
  std::fprintf(stderr,
               "usage: kq_input_scenario -o <playback file> (\"<scenario>\" | -f <scenario file>)\n"
               "example: kq_input_scenario -o run.rec \"hold D 8; wait 20; tap Return\"\n");
  return 2;
}

int main(int argc, char** argv) {
  std::string out, text, file;
  bool haveText = false;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "-o" && i + 1 < argc)
      out = argv[++i];
    else if (a == "-f" && i + 1 < argc)
      file = argv[++i];
    else if (!haveText)
      text = a, haveText = true;
    else
      return Usage();
  }
  // The two flags are equal when both sources were given or neither was, so this one comparison
  // demands exactly one of them.
  if (out.empty() || haveText == !file.empty()) return Usage();
  if (!file.empty()) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "kq_input_scenario: cannot read %s\n", file.c_str());
      return 1;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    text = ss.str();
  }
  std::vector<uint8_t> frames;
  std::string error;
  if (!InputScenario_Build(text, &frames, &error)) {
    std::fprintf(stderr, "kq_input_scenario: %s\n", error.c_str());
    return 1;
  }
  FILE* f = std::fopen(out.c_str(), "wb");
  // A null file skips the write and leaves ok false. A short write fails too, and so does fclose
  // below, since buffered bytes may reach the file only then.
  bool ok = f && std::fwrite(frames.data(), 1, frames.size(), f) == frames.size();
  if (f && std::fclose(f) != 0) ok = false;
  if (!ok) {
    std::fprintf(stderr, "kq_input_scenario: cannot write %s\n", out.c_str());
    return 1;
  }
  // Frames are 3034 bytes each, so 30340 bytes print as 10 frames.
  std::printf("%zu frames\n", frames.size() / 3034);
  return 0;
}
