// Two runner processes on loopback: this test program starts itself again as the other side (the
// test NetTwoProcesses.OtherSide, which runs only when asked through KQ_NET_OTHER_SIDE), which opens a
// TCP server and two UDP sockets (one plain, one reliable), tells its ports on its standard output
// and answers every message with "echo:" before it. This side connects with the handshake, talks
// packets over TCP, framed datagrams over plain UDP and a run of reliable messages, then says "bye".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "net/network.h"
#include "tests/services/net_game.h"
#include "tests/support/builtin_call.h"

extern char** environ;

namespace {

class NetTwoProcesses : public NetGame {};

// The other side. A message "<where>:<text>" is answered with "echo:<text>": over the connection it
// came on for "tcp", or by datagram to the port named in "udp:<port>:" / "rely:<port>:".
TEST_F(NetTwoProcesses, OtherSide) {
  if (!std::getenv("KQ_NET_OTHER_SIDE")) GTEST_SKIP() << "run by NetTwoProcesses.TalkOverTcpAndUdp";
  int32_t server = int32_t(Net("network_create_server", {Num(0), Num(0), Num(4)}));
  int32_t plain = int32_t(Net("network_create_socket_ext", {Num(1), Num(0)}));
  int32_t rely = int32_t(Net("network_create_socket_ext", {Num(1), Num(0)}));
  Net("network_set_config", {Num(2), Num(rely)});
  ASSERT_GE(server, 0);
  ASSERT_GE(plain, 0);
  ASSERT_GE(rely, 0);
  std::printf("PORTS %u %u %u\n", unsigned(Network_LocalPort(server)), unsigned(Network_LocalPort(plain)),
              unsigned(Network_LocalPort(rely)));
  std::fflush(stdout);
  bool done = false;
  OnEvent() = [&](const NetEvent& e) {
    if (e.type != 3) return;
    if (e.data == "bye") {
      done = true;
      return;
    }
    size_t colon = e.data.find(':');
    std::string where = e.data.substr(0, colon);
    if (where == "tcp") {
      std::string answer = "echo:" + e.data.substr(colon + 1);
      Net("network_send_packet", {Num(e.id), Num(MakeBuffer(answer)), Num(double(answer.size()))});
      return;
    }
    size_t second = e.data.find(':', colon + 1);
    int port = std::atoi(e.data.substr(colon + 1, second - colon - 1).c_str());
    std::string answer = "echo:" + e.data.substr(second + 1);
    Net("network_send_udp", {Num(where == "rely" ? rely : plain), Text("127.0.0.1"), Num(port),
                             Num(MakeBuffer(answer)), Num(double(answer.size()))});
  };
  EXPECT_TRUE(PollUntil([&] { return done; }, 20000));
  // The last acknowledgements go out before the end.
  PollUntil([] { return false; }, 1200);
}

// Starts the other side and reads its ports.
struct OtherSide {
  pid_t pid = -1;
  int out = -1;
  unsigned tcp = 0, plain = 0, rely = 0;

  bool Start() {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<std::string> env;
    for (char** e = environ; *e; e++) env.emplace_back(*e);
    env.emplace_back("KQ_NET_OTHER_SIDE=1");
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe", filter = "--gtest_filter=NetTwoProcesses.OtherSide";
    char* argv[] = {self.data(), filter.data(), nullptr};
    int r = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    out = pipeFds[0];
    if (r != 0) return false;
    // Its ports, within a few seconds.
    std::string text;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
      pollfd pf{out, POLLIN, 0};
      if (poll(&pf, 1, 100) != 1) continue;
      char buffer[512];
      ssize_t n = read(out, buffer, sizeof buffer);
      if (n <= 0) return false;
      text.append(buffer, size_t(n));
      size_t at = text.find("PORTS ");
      if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
        std::istringstream in(text.substr(at + 6));
        in >> tcp >> plain >> rely;
        return tcp && plain && rely;
      }
    }
    return false;
  }
  // Its exit status once it ends (waiting up to the time), or -1.
  int Wait(int seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      usleep(20000);
    }
    return -1;
  }
  ~OtherSide() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (out >= 0) close(out);
  }
};

TEST_F(NetTwoProcesses, TalkOverTcpAndUdp) {
  OtherSide other;
  ASSERT_TRUE(other.Start());
  auto echoes = [&](int32_t id) {
    std::vector<std::string> got;
    for (const NetEvent& e : Events())
      if (e.type == 3 && e.id == id) got.push_back(e.data);
    return got;
  };
  auto send = [&](const char* how, std::vector<RValue> args, const std::string& text) {
    args.push_back(Num(MakeBuffer(text)));
    args.push_back(Num(double(text.size())));
    return Net(how, std::move(args));
  };

  // TCP: the handshake (the other side serves it in its own frames), then packets both ways.
  int32_t client = int32_t(Net("network_create_socket", {Num(0)}));
  ASSERT_EQ(Net("network_connect", {Num(client), Text("127.0.0.1"), Num(other.tcp)}), 0);
  for (int i = 0; i < 3; i++) send("network_send_packet", {Num(client)}, "tcp:packet " + std::to_string(i));
  ASSERT_TRUE(PollUntil([&] { return echoes(client).size() == 3; }, 10000));
  EXPECT_EQ(echoes(client), (std::vector<std::string>{"echo:packet 0", "echo:packet 1", "echo:packet 2"}));

  // Plain UDP: framed datagrams, answered to this socket's port.
  int32_t plain = int32_t(Net("network_create_socket_ext", {Num(1), Num(0)}));
  std::string back = std::to_string(Network_LocalPort(plain));
  send("network_send_udp", {Num(plain), Text("127.0.0.1"), Num(other.plain)}, "udp:" + back + ":datagram");
  ASSERT_TRUE(PollUntil([&] { return echoes(plain).size() == 1; }, 10000));
  EXPECT_EQ(echoes(plain)[0], "echo:datagram");

  // Reliable UDP both ways: every message once and in order, all acknowledged.
  int32_t rely = int32_t(Net("network_create_socket_ext", {Num(1), Num(0)}));
  Net("network_set_config", {Num(2), Num(rely)});
  std::string relyBack = std::to_string(Network_LocalPort(rely));
  std::vector<std::string> expected;
  for (int i = 0; i < 50; i++) {
    send("network_send_udp", {Num(rely), Text("127.0.0.1"), Num(other.rely)},
         "rely:" + relyBack + ":m" + std::to_string(i));
    expected.push_back("echo:m" + std::to_string(i));
  }
  ASSERT_TRUE(PollUntil([&] { return echoes(rely).size() >= expected.size(); }, 10000));
  EXPECT_EQ(echoes(rely), expected);

  send("network_send_packet", {Num(client)}, "bye");
  EXPECT_EQ(other.Wait(20), 0);
}

}  // namespace
