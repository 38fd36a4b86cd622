// kq_level_solver: solves levels and checks the committed ones.
//
//   kq_level_solver [--two] FILE...           solve level files, print the moves
//   kq_level_solver --check FOLDER            validate and solve levels 1-100, replay their solutions
//   kq_level_solver --write-solutions FOLDER  solve levels 1-100 and write their solution files
#include <cstdio>
#include <cstring>
#include <string>

#include "level_files.h"
#include "solver.h"

using namespace level;

namespace {

const char* OutcomeName(SolveResult::Outcome o) {
  switch (o) {
    case SolveResult::kSolved: return "solved";
    case SolveResult::kNoSolution: return "no solution";
    case SolveResult::kGaveUp: return "gave up";
    default: return "invalid";
  }
}

int CheckFolder(const std::string& folder, bool write) {
  int failures = 0;
  for (int n = 1; n <= 100; ++n) {
    Level lv;
    std::string error;
    if (!LoadLevel(folder, n, &lv, &error)) {
      std::printf("level %d: %s\n", n, error.c_str());
      ++failures;
      continue;
    }
    for (const std::string& e : Validate(lv)) {
      std::printf("level %d: %s\n", n, e.c_str());
      ++failures;
    }
    Solutions sol;
    SolveResult r[2];
    for (int two = 0; two < 2; ++two) {
      SolveOptions o;
      o.twoPlayers = two;
      r[two] = Solve(lv, o);
      if (r[two].outcome != SolveResult::kSolved) {
        std::printf("level %d, %s: %s %s\n", n, two ? "two players" : "one player", OutcomeName(r[two].outcome),
                    r[two].message.c_str());
        ++failures;
      }
    }
    sol.one = r[0].moves;
    sol.two = r[1].moves;
    std::printf("level %3d: one player %3d pushes %4d moves %8llu states; two players %3d pushes %4d moves %8llu states\n",
                n, r[0].pushes, r[0].moveCount, static_cast<unsigned long long>(r[0].statesSeen), r[1].pushes,
                r[1].moveCount, static_cast<unsigned long long>(r[1].statesSeen));
    std::string path = folder + "/" + SolutionFileName(n);
    if (write) {
      if (!WriteTextFile(path, FormatSolutions(sol))) {
        std::printf("level %d: cannot write %s\n", n, path.c_str());
        ++failures;
      }
      continue;
    }
    std::string text;
    Solutions committed;
    if (!ReadTextFile(path, &text) || !ParseSolutions(text, &committed, &error)) {
      std::printf("level %d: no readable solution file %s\n", n, path.c_str());
      ++failures;
      continue;
    }
    if (!Replay(lv, false, committed.one, &error) || !Replay(lv, true, committed.two, &error)) {
      std::printf("level %d: the committed solution fails: %s\n", n, error.c_str());
      ++failures;
    }
  }
  std::printf("%d problem(s)\n", failures);
  return failures ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && (!std::strcmp(argv[1], "--check") || !std::strcmp(argv[1], "--write-solutions")))
    return CheckFolder(argv[2], !std::strcmp(argv[1], "--write-solutions"));
  bool two = false;
  int status = 0, files = 0;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--two")) {
      two = true;
      continue;
    }
    ++files;
    std::string text, error;
    Level lv;
    if (!ReadTextFile(argv[i], &text) || !ParseLevel(text, &lv, &error)) {
      std::fprintf(stderr, "%s: %s\n", argv[i], error.empty() ? "cannot read" : error.c_str());
      status = 1;
      continue;
    }
    for (const std::string& e : Validate(lv)) std::printf("%s: %s\n", argv[i], e.c_str());
    SolveOptions o;
    o.twoPlayers = two;
    SolveResult r = Solve(lv, o);
    std::printf("%s: %s, %d pushes, %d moves, %llu states\n%s\n", argv[i], OutcomeName(r.outcome), r.pushes,
                r.moveCount, static_cast<unsigned long long>(r.statesSeen), r.moves.c_str());
    if (r.outcome != SolveResult::kSolved) status = 1;
  }
  if (files == 0) {
    std::fprintf(stderr, "usage: kq_level_solver [--two] FILE... | --check FOLDER | --write-solutions FOLDER\n");
    return 2;
  }
  return status;
}
