// Runs one of the project's programs from the build tree and collects what it prints and its exit code.
#pragma once
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

struct ProgramRun {
  int exitCode;  // -1 when a signal ended it; 124 when it ran past the bound below
  std::string out;  // standard output and standard error together
};

// `program` is a file name in the build's bin folder (found through KQ_BINARY_DIR, which CTest sets).
inline ProgramRun RunProgram(const std::string& program, const std::string& arguments) {
  std::string path = std::string(std::getenv("KQ_BINARY_DIR")) + "/bin/" + program;
  // Bounded: a program that does not end is stopped after ten minutes (exit code 124), so a test
  // fails instead of waiting for ever. Only a hang reaches it: a whole game built by a tool on a
  // machine busy with other work can take minutes, and must not fail for that.
  FILE* p = popen(("timeout -k 10 600 " + path + " " + arguments + " 2>&1").c_str(), "r");
  ProgramRun r{-1, ""};
  if (!p) return r;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) r.out.append(buffer, n);
  int status = pclose(p);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}
