// Runs one of the project's programs from the build tree and collects what it prints and its exit code.
#pragma once
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

struct ProgramRun {
  int exitCode;     // -1 when a signal ended it; 124 when it ran past the bound below
  std::string out;  // standard output and standard error together
  long peakKiB;     // the largest resident size the program (or the shell around it) reached, in KiB
};

// `program` is a file name in the build's bin folder (found through KQ_BINARY_DIR, which CTest sets).
inline ProgramRun RunProgram(const std::string& program, const std::string& arguments) {
  std::string path = std::string(std::getenv("KQ_BINARY_DIR")) + "/bin/" + program;
  // Bounded: a program that does not end is stopped after ten minutes (exit code 124), so a test
  // fails instead of waiting for ever. Only a hang reaches it: a whole game built by a tool on a
  // machine busy with other work can take minutes, and must not fail for that.
  std::string command = "timeout -k 10 600 " + path + " " + arguments + " 2>&1";
  ProgramRun r{-1, "", 0};
  int out[2];
  if (pipe(out) != 0) return r;
  // A child of its own rather than popen's, so that its resource use (its waited children's
  // included) can be had from wait4.
  pid_t pid = fork();
  if (pid < 0) {
    close(out[0]);
    close(out[1]);
    return r;
  }
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    execl("/bin/sh", "sh", "-c", command.c_str(), (char*)nullptr);
    _exit(127);
  }
  close(out[1]);
  char buffer[4096];
  for (;;) {
    ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    r.out.append(buffer, size_t(n));
  }
  close(out[0]);
  int status = 0;
  struct rusage use = {};
  while (wait4(pid, &status, 0, &use) < 0 && errno == EINTR) {}
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.peakKiB = use.ru_maxrss;
  return r;
}
