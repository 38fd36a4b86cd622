#include <cstdio>

int main(int argc, char** argv) {
  std::printf("kqrunner: the runner core is being built; no game can be loaded or played yet.\n");
  return 0;
}
