// A virtual X display for the tests and benchmarks that run a program in a real window: Xvfb on a
// display number it chooses itself (-displayfd), so runs in parallel never collide, and no time is
// guessed: the server's own line says when it is ready.
#pragma once
#include <chrono>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace xvfb {

inline std::string FindProgram(const char* name) {
  for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
    std::string path = std::string(dir) + "/" + name;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

// Stops a child: SIGTERM, then SIGKILL when it is still there after `grace`; reaps it.
inline void Stop(pid_t pid, std::chrono::seconds grace = std::chrono::seconds(20)) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  const auto end = std::chrono::steady_clock::now() + grace;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Polls `ready` until it holds or a bound a loaded machine never reaches passes: for what another
// process or the server does in its own time.
template <typename F>
bool WaitUntil(F ready, std::chrono::seconds bound = std::chrono::seconds(90)) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < end) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return ready();
}

// The server, started with a screen of width x height at 24 bits; stopped when this goes.
struct Server {
  pid_t pid = -1;
  std::string name;  // ":N", for DISPLAY

  // False when Xvfb is missing or did not come up within `bound`.
  bool Start(int width, int height, std::chrono::seconds bound = std::chrono::seconds(90)) {
    const std::string program = FindProgram("Xvfb");
    if (program.empty()) return false;
    int fds[2];
    if (pipe(fds) != 0) return false;
    // The write end stays open in the server (no close-on-exec): it writes its number there.
    std::string fd = std::to_string(fds[1]),
                size = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // -noreset: by default the server resets when its last client leaves and refuses connections
    // meanwhile, so a program started right after another one ended could find no display.
    std::string args[] = {program, "-displayfd", fd, "-screen", "0", size, "-nolisten", "tcp", "-noreset"};
    char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(), args[4].data(),
                    args[5].data(), args[6].data(), args[7].data(), args[8].data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const bool started = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (!started) pid = -1;
    std::string number;
    const auto end = std::chrono::steady_clock::now() + bound;
    while (started && std::chrono::steady_clock::now() < end && number.find('\n') == std::string::npos) {
      pollfd p{fds[0], POLLIN, 0};
      if (poll(&p, 1, 1000) <= 0) continue;
      char c[16];
      ssize_t n = read(fds[0], c, sizeof c);
      if (n <= 0) break;
      number.append(c, size_t(n));
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) return false;
    name = ":" + number.substr(0, number.find('\n'));
    return true;
  }

  ~Server() { Stop(pid); }
};

}  // namespace xvfb
