// kq_level_solver: solves levels, writes the committed solutions and the table of measures, and
// checks the committed ones.
//
//   kq_level_solver [--two] FILE...               solve level files, print the moves
//   kq_level_solver --check FOLDER                validate levels 1-100, replay their solutions
//                                                 against the table of measures
//   kq_level_solver --write FOLDER [FIRST LAST]   solve levels (1-100), write their solution files
//                                                 and their lines of FOLDER/measures.txt
//   kq_level_solver --doc FOLDER OUT.md           the table of measures as Markdown (docs/content/levels.md)
//
// The solving is heavy (minutes for the hardest levels); the tests only replay what it writes.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "level_files.h"
#include "measures.h"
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

// Solves one level for one player (fewest pushes) and for two; the two-player solution, in which each
// player pushes, is the search over both players where it finishes within its budget, else the
// one-player solution's pushes shared between the players.
bool SolveForTable(const Level& lv, Measures* m, Solutions* sol, std::string* error) {
  SolveOptions one;
  one.maxStates = 60'000'000;
  SolveResult r1 = Solve(lv, one);
  if (r1.outcome != SolveResult::kSolved) {
    *error = std::string("one player: ") + OutcomeName(r1.outcome) + " " + r1.message;
    return false;
  }
  SolveOptions exact;
  exact.twoPlayers = true;
  exact.twoPlayerMode = SolveOptions::kExact;
  exact.bothPush = true;  // the two-player solution has each player push
  exact.maxStates = 4'000'000;
  SolveResult r2 = Solve(lv, exact);
  SolveOptions shared = exact;
  shared.twoPlayerMode = SolveOptions::kShared;
  shared.maxStates = one.maxStates;
  SolveResult s2 = Solve(lv, shared);
  // The shared form uses both players; it is kept when it needs no more pushes than the search over
  // both players found.
  bool provedTwo = r2.outcome == SolveResult::kSolved;
  if (s2.outcome == SolveResult::kSolved && (!provedTwo || s2.pushes <= r2.pushes)) {
    s2.fewestPushes = provedTwo;
    r2 = s2;
  }
  if (r2.outcome != SolveResult::kSolved) {
    *error = std::string("two players: ") + OutcomeName(r2.outcome) + " " + r2.message;
    return false;
  }
  m->number = lv.number;
  m->heaps = static_cast<int>(lv.heaps.size());
  m->pushes = r1.pushes;
  m->moves = r1.moveCount;
  m->loneBound = LoneHeapBound(lv);
  m->states = r1.statesSeen;
  m->freeCells = FreeCells(lv);
  m->twoPushes = r2.pushes;
  m->twoMoves = r2.moveCount;
  m->twoByPlayerTwo = r2.pushesByTwo;
  m->twoMovesByTwo = r2.movesByTwo;
  m->twoProved = provedTwo;
  m->gridHash = GridHash(lv);
  sol->one = r1.moves;
  sol->two = r2.moves;
  return true;
}

int Write(const std::string& folder, int first, int last) {
  std::map<int, Measures> table;
  std::string text, error;
  if (ReadTextFile(folder + "/" + kMeasuresFile, &text)) ParseMeasures(text, &table, &error);
  int failures = 0;
  for (int n = first; n <= last; ++n) {
    Level lv;
    if (!LoadLevel(folder, n, &lv, &error)) {
      std::printf("level %d: %s\n", n, error.c_str());
      ++failures;
      continue;
    }
    for (const std::string& e : Validate(lv)) {
      std::printf("level %d: %s\n", n, e.c_str());
      ++failures;
    }
    Measures m;
    Solutions sol;
    if (!SolveForTable(lv, &m, &sol, &error)) {
      std::printf("level %d: %s\n", n, error.c_str());
      ++failures;
      continue;
    }
    table[n] = m;
    if (!WriteTextFile(folder + "/" + SolutionFileName(n), FormatSolutions(sol))) {
      std::printf("level %d: cannot write its solutions\n", n);
      ++failures;
    }
    std::printf("%s\n", FormatMeasure(m).c_str());
    std::fflush(stdout);
    // Written as it goes, so a long run can be stopped and taken up again.
    if (!WriteTextFile(folder + "/" + kMeasuresFile, FormatMeasures(table))) ++failures;
  }
  std::printf("%d problem(s)\n", failures);
  return failures ? 1 : 0;
}

int Check(const std::string& folder) {
  std::map<int, Measures> table;
  std::string text, error;
  int failures = 0;
  if (!ReadTextFile(folder + "/" + kMeasuresFile, &text) || !ParseMeasures(text, &table, &error)) {
    std::printf("%s/%s: %s\n", folder.c_str(), kMeasuresFile, error.empty() ? "cannot read" : error.c_str());
    return 1;
  }
  for (int n = 1; n <= 100; ++n) {
    Level lv;
    if (!LoadLevel(folder, n, &lv, &error)) {
      std::printf("level %d: %s\n", n, error.c_str());
      ++failures;
      continue;
    }
    std::vector<std::string> problems = Validate(lv);
    Solutions sol;
    if (!ReadTextFile(folder + "/" + SolutionFileName(n), &text) || !ParseSolutions(text, &sol, &error))
      problems.push_back("no readable solution file");
    else
      for (const std::string& p : CheckAgainstTable(lv, sol, table)) problems.push_back(p);
    for (const std::string& p : problems) std::printf("level %d: %s\n", n, p.c_str());
    failures += static_cast<int>(problems.size());
  }
  for (const std::string& p : CheckDifficultyRules(table)) {
    std::printf("%s\n", p.c_str());
    ++failures;
  }
  std::printf("%d problem(s)\n", failures);
  return failures ? 1 : 0;
}

int Doc(const std::string& folder, const std::string& out) {
  std::map<int, Measures> table;
  std::string text, error;
  if (!ReadTextFile(folder + "/" + kMeasuresFile, &text) || !ParseMeasures(text, &table, &error)) {
    std::fprintf(stderr, "%s/%s: %s\n", folder.c_str(), kMeasuresFile,
                 error.empty() ? "cannot read" : error.c_str());
    return 1;
  }
  std::string md =
      "# The hundred levels\n\n"
      "Written by `kq_level_solver --doc content/levels docs/content/levels.md` from the solver's table\n"
      "(`content/levels/measures.txt`, which `kq_level_solver --write content/levels` makes while it writes "
      "the\n"
      "solutions). The picture of every level as it looks at its start is [levels.png](levels.png)\n"
      "(`cmake --build <build> --target art_contact_sheet`).\n\n"
      "- *Fewest pushes*: the one-player solution with the fewest pushes (proven by the solver's search).\n"
      "- *Heaps interact*: the fewest pushes exceed the *lone-heap bound*, the pushes the heaps would need "
      "if each\n"
      "  were alone in the room (the cheapest assignment of heaps to goals by each one's own push "
      "distance).\n"
      "- *Search states*: the states the solver takes from its queue to prove the fewest pushes, a measure "
      "of\n"
      "  how much a player must look ahead.\n"
      "- *Two players*: the committed two-player solution's pushes (player two's in brackets); each player "
      "pushes\n"
      "  at least one heap. Where the search over both players finished, they are the fewest for two that "
      "way,\n"
      "  often far fewer than alone: one player can close the last goal from a corner it cannot leave while "
      "the\n"
      "  other walks out (either player passes the level). `*` where that search did not finish within its\n"
      "  budget: the one-player fewest pushes, shared out between the two players.\n\n"
      "## By world\n\n" +
      WorldTable(table) + "\n## Level by level\n\n" + LevelTable(table) +
      "\n![Every level at its start, ten to a row](levels.png)\n";
  if (!WriteTextFile(out, md)) {
    std::fprintf(stderr, "cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && !std::strcmp(argv[1], "--doc")) return Doc(argv[2], argv[3]);
  if (argc == 3 && !std::strcmp(argv[1], "--check")) return Check(argv[2]);
  if ((argc == 3 || argc == 5) && !std::strcmp(argv[1], "--write"))
    return Write(argv[2], argc == 5 ? std::atoi(argv[3]) : 1, argc == 5 ? std::atoi(argv[4]) : 100);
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
    o.twoPlayerMode = SolveOptions::kShared;
    o.maxStates = 60'000'000;
    SolveResult r = Solve(lv, o);
    std::printf("%s: %s, %d pushes (lone heaps %d), %d moves, %llu states\n%s\n", argv[i],
                OutcomeName(r.outcome), r.pushes, LoneHeapBound(lv), r.moveCount,
                static_cast<unsigned long long>(r.statesSeen), r.moves.c_str());
    if (r.outcome != SolveResult::kSolved) status = 1;
  }
  if (files == 0) {
    std::fprintf(stderr,
                 "usage: kq_level_solver [--two] FILE... | --check FOLDER | --write FOLDER [FIRST LAST] | "
                 "--doc FOLDER OUT.md\n");
    return 2;
  }
  return status;
}
