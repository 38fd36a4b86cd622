// A server and its clients in one process over loopback: the handshake and the events with their
// indices, the client limit, a wrong or missing hello, connecting without blocking, raw servers,
// UDP, events that destroy what raised them, and the table's own limits and messages.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include <dirent.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/console.h"
#include "core/runtime_error.h"
#include "core/timing.h"
#include "world/builtin_variables_services.h"
#include "world/error_report.h"
#include "net/net_internal.h"
#include "net/network.h"
#include "tests/services/net_game.h"
#include "tests/support/builtin_call.h"

namespace {

class NetServer : public NetGame {
 protected:
  int32_t Server(int32_t maxClients, bool raw = false, int32_t kind = 0) {
    int32_t s = int32_t(Net(raw ? "network_create_server_raw" : "network_create_server",
                            {Num(kind), Num(0), Num(maxClients)}));
    EXPECT_GE(s, 0);
    port_ = Network_LocalPort(s);
    EXPECT_GT(port_, 0);
    return s;
  }
  int32_t Client() { return int32_t(Net("network_create_socket", {Num(0)})); }
  double Connect(int32_t client, uint16_t port) {
    return Net("network_connect", {Num(client), Text("127.0.0.1"), Num(port)});
  }
  static uint16_t LocalPort(int32_t index) { return Network_LocalPort(index); }
  bool Send(int32_t socket, const std::string& payload) {
    return Net("network_send_packet", {Num(socket), Num(MakeBuffer(payload)), Num(double(payload.size()))}) ==
           double(payload.size() + 12);
  }
  uint16_t port_ = 0;
};

// What the debug console is told while it lives.
struct DebugLines {
  CaptureConsole capture;
  tagIConsole* saved = DebugConsole;
  DebugLines() { DebugConsole = &capture; }
  ~DebugLines() { DebugConsole = saved; }
  bool Says(const std::string& text) const { return capture.text.find(text) != std::string::npos; }
};

// What the release console, which the player sees, is told while it lives.
struct ReleaseLines {
  CaptureConsole capture;
  tagIConsole* saved = ReleaseConsole;
  ReleaseLines() { ReleaseConsole = &capture; }
  ~ReleaseLines() { ReleaseConsole = saved; }
};

int32_t OpenDescriptors() {
  int32_t n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.' ? 1 : 0;
    closedir(d);
  }
  return n;
}

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A raw peer that completes the handshake with a server of the game; the index the connect event gave
// its entry, -1 when the handshake failed.
int32_t Handshake(RawPeer* peer, uint16_t port) {
  size_t connected = NetGame::OfType(1).size();
  if (!peer->Connect(port) || peer->Read(18) != std::string("KQ:Remote-Connect\0", 18)) return -1;
  if (!peer->Write(std::string(reinterpret_cast<const char*>(kHello), sizeof kHello))) return -1;
  if (peer->Read(12) != std::string(reinterpret_cast<const char*>(kAcknowledgement), 12)) return -1;
  if (!NetGame::PollUntil([&] { return NetGame::OfType(1).size() > connected; })) return -1;
  return int32_t(NetGame::OfType(1).back().socket);
}

TEST_F(NetServer, TheHandshakeConnectsAndTheEventsCarryBothIndices) {
  DebugLines debug;
  int32_t server = Server(4);
  int32_t client = Client();
  ASSERT_EQ(Connect(client, port_), 0);
  EXPECT_TRUE(debug.Says("Socket Connected.\n")) << debug.capture.text;
  ASSERT_EQ(Events().size(), 1u);
  NetEvent in = Events()[0];
  EXPECT_EQ(in.type, 1);
  EXPECT_EQ(in.id, server);
  int32_t accepted = int32_t(in.socket);
  EXPECT_NE(accepted, client);
  EXPECT_NE(accepted, server);
  EXPECT_EQ(in.port, 0);  // the port the script gave
  EXPECT_EQ(in.otherPort, LocalPort(client));
  EXPECT_EQ(in.ip, "127.0.0.1");
  EXPECT_TRUE(debug.Says("Client(" + std::to_string(accepted) + ") Connected: 127.0.0.1\n"))
      << debug.capture.text;

  ASSERT_TRUE(Send(client, "ping"));
  ASSERT_TRUE(PollUntil([&] { return OfType(3).size() == 1; }));
  EXPECT_EQ(OfType(3)[0].id, accepted);
  EXPECT_EQ(OfType(3)[0].data, "ping");
  ASSERT_TRUE(Send(accepted, "pong"));
  ASSERT_TRUE(PollUntil([&] { return OfType(3).size() == 2; }));
  EXPECT_EQ(OfType(3)[1].id, client);
  EXPECT_EQ(OfType(3)[1].data, "pong");
  EXPECT_EQ(OfType(3)[1].port, port_);

  Net("network_destroy", {Num(client)});
  ASSERT_TRUE(PollUntil([&] { return OfType(2).size() == 1; }));
  NetEvent out = OfType(2)[0];
  EXPECT_EQ(out.id, server);
  EXPECT_EQ(out.socket, accepted);
  EXPECT_EQ(out.otherPort, in.otherPort);
  EXPECT_FALSE(Network_EntryUsed(accepted));
  EXPECT_TRUE(debug.Says("Client(" + std::to_string(accepted) + ") Disconnected: 127.0.0.1\n"))
      << debug.capture.text;
}

// The keys of a map as ds_map_find_first and ds_map_find_next walk it, joined by spaces.
std::string KeyWalk(int32_t map) {
  std::string walk;
  RValue key = CallValue("ds_map_find_first", {Num(map)});
  for (int i = 0; ValueKind(&key) == VALUE_STRING && i < 16; i++) {
    walk += (walk.empty() ? "" : " ") + std::string(ValueGetString(&key));
    RValue next = CallValue("ds_map_find_next", {Num(map), Text(ValueGetString(&key))});
    ValueRelease(&key);
    key = next;
  }
  ValueRelease(&key);
  return walk;
}

// The walk of a script's own ds_map_create(8) holding these keys, added in this order.
std::string EightBucketWalk(const std::vector<const char*>& keys) {
  double map = NetGame::Net("ds_map_create", {Num(8)});
  for (const char* k : keys) NetGame::Net("ds_map_add", {Num(map), Text(k), Num(0)});
  std::string walk = KeyWalk(int32_t(map));
  NetGame::Net("ds_map_destroy", {Num(map)});
  return walk;
}

TEST_F(NetServer, ScriptsWalkTheEventMapInTheOrderOfAnEightBucketMap) {
  // Each kind of event, walked by the script inside the event.
  std::vector<std::pair<int32_t, std::string>> walks;
  OnEvent() = [&](const NetEvent& e) { walks.push_back({e.type, KeyWalk(g_BuiltinSeam.asyncLoad)}); };
  Server(4);
  int32_t client = Client();
  ASSERT_EQ(Connect(client, port_), 0);
  ASSERT_TRUE(Send(client, "ping"));
  ASSERT_TRUE(PollUntil([&] { return OfType(3).size() == 1; }));
  Net("network_destroy", {Num(client)});
  ASSERT_TRUE(PollUntil([&] { return OfType(2).size() == 1; }));
  Net("network_set_config", {Num(1), Num(1)});
  ASSERT_EQ(Connect(Client(), port_), 0);
  ASSERT_TRUE(PollUntil([&] { return !OfType(4).empty(); }));
  OnEvent() = nullptr;

  const std::vector<const char*> connected = {"type", "id", "socket", "port", "other_port", "ip"};
  const std::vector<const char*> data = {"type", "id", "buffer", "size", "ip", "port"};
  const std::vector<const char*> result = {"type", "socket", "id", "succeeded", "ip", "port"};
  std::set<int32_t> seen;
  for (const auto& [type, walk] : walks) {
    const std::vector<const char*>& keys = type == 3 ? data : type == 4 ? result : connected;
    EXPECT_EQ(walk, EightBucketWalk(keys)) << "event type " << type;
    seen.insert(type);
  }
  EXPECT_EQ(seen, (std::set<int32_t>{1, 2, 3, 4}));
}

// Peers that connect and reset at once (linger 0) before the server takes them: their greeting cannot
// be sent, and each leaves as a client gone before its handshake ended, its entry and descriptor freed,
// no event raised. A well-behaved client then completes its handshake, and once it has left the
// process holds the descriptors and entries it held before.
TEST_F(NetServer, PeersThatResetAsTheyConnectLeaveNoEntryOrDescriptorBehind) {
  int32_t server = Server(kMaxServerClients);
  int32_t entries = Network_EntriesUsed(), descriptors = OpenDescriptors();
  pollfd listening{SocketTable[server].server->listening->handle, POLLIN, 0};
  for (int i = 0; i < 1000; i++) {
    {
      RawPeer peer;
      ASSERT_TRUE(peer.Connect(port_)) << i;
      linger reset{1, 0};
      ASSERT_EQ(setsockopt(peer.fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset), 0);
    }
    // The server takes every connection waiting for it.
    for (int k = 0; k < 1000 && poll(&listening, 1, 0) == 1; k++) Network_Poll();
  }
  EXPECT_TRUE(Events().empty());
  EXPECT_EQ(Network_EntriesUsed(), entries);
  EXPECT_EQ(OpenDescriptors(), descriptors);

  RawPeer good;
  int32_t index = Handshake(&good, port_);
  ASSERT_GE(index, 0);
  EXPECT_EQ(OfType(1).back().id, server);
  good = RawPeer();
  ASSERT_TRUE(PollUntil([&] { return OfType(2).size() == 1; }));
  EXPECT_EQ(OfType(2)[0].socket, index);
  EXPECT_EQ(Network_EntriesUsed(), entries);
  EXPECT_EQ(OpenDescriptors(), descriptors);
}

TEST_F(NetServer, AFullServerSaysGoodbyeAndTakesANewClientOnceOneLeaves) {
  Server(1);
  int32_t first = Client();
  ASSERT_EQ(Connect(first, port_), 0);
  {
    // Said on the debug console only: the game is not told.
    DebugLines debug;
    ReleaseLines release;
    RawPeer refused;
    ASSERT_TRUE(refused.Connect(port_));
    EXPECT_EQ(refused.Read(6), "KQ:BYE");
    EXPECT_TRUE(refused.SeesClose());
    EXPECT_EQ(debug.capture.text, "Client Refused: 127.0.0.1\n");
    EXPECT_EQ(release.capture.text, "");
  }
  // A client of this runner fails its handshake on the goodbye.
  int32_t second = Client();
  EXPECT_EQ(Connect(second, port_), -1);
  EXPECT_EQ(OfType(1).size(), 1u);

  Net("network_destroy", {Num(first)});
  ASSERT_TRUE(PollUntil([&] { return OfType(2).size() == 1; }));
  RawPeer next;
  ASSERT_TRUE(next.Connect(port_));
  EXPECT_EQ(next.Read(18), std::string("KQ:Remote-Connect\0", 18));
}

TEST_F(NetServer, AWrongHelloClosesWithoutAnEventAndAHelloInPiecesConnects) {
  int32_t server = Server(4);
  int32_t before = Network_EntriesUsed();
  {
    DebugLines debug;
    ReleaseLines release;
    RawPeer wrong;
    ASSERT_TRUE(wrong.Connect(port_));
    ASSERT_EQ(wrong.Read(18).size(), 18u);
    ASSERT_TRUE(wrong.Write(std::string(16, 'x')));
    EXPECT_TRUE(wrong.SeesClose());
    EXPECT_TRUE(debug.Says("ERROR: login failed\n")) << debug.capture.text;
    EXPECT_EQ(release.capture.text, "");
  }
  EXPECT_TRUE(Events().empty());
  EXPECT_EQ(Network_EntriesUsed(), before);

  RawPeer right;
  ASSERT_TRUE(right.Connect(port_));
  ASSERT_EQ(right.Read(18).size(), 18u);
  std::string hello(reinterpret_cast<const char*>(kHello), sizeof kHello);
  ASSERT_TRUE(right.Write(hello.substr(0, 5)));
  for (int i = 0; i < 20; i++) Network_Poll();
  EXPECT_TRUE(Events().empty());
  ASSERT_TRUE(right.Write(hello.substr(5)));
  EXPECT_EQ(right.Read(12), std::string(reinterpret_cast<const char*>(kAcknowledgement), 12));
  ASSERT_EQ(OfType(1).size(), 1u);
  EXPECT_EQ(OfType(1)[0].id, server);
}

// A peer floods a server's client with packets of one byte (13 on the wire). Each frame hands the
// script at most its share of them, by count, and by time (with a clock that moves a socket's time
// share each time it is read, only the few that go whatever the clock says); the rest wait in the
// system for later frames, and every packet arrives once and in order.
int64_t g_movingClock = 0;
int64_t MovingClock() { return g_movingClock += kTimePerFrame; }
void NoSleep(int64_t) {}

TEST_F(NetServer, AFloodingPeerGetsItsShareOfEachFrameAndLosesNothing) {
  struct Case {
    const char* what;
    bool movingClock;
    int32_t packets;
    size_t most;  // events a frame
  };
  const Case cases[] = {
      {"the real clock, the peer sending all along", false, 100000, size_t(kEventsPerFrame)},
      {"a clock that moves a time share each read", true, 2000, size_t(kEventsPerFrameAlways)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Events().clear();
    Server(4);
    RawPeer peer;
    // Room on the peer's side for a whole burst, whatever the game has read.
    int room = 4 << 20;
    int32_t index = Handshake(&peer, port_);
    ASSERT_GE(index, 0);
    setsockopt(peer.fd, SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    int32_t received = 0, wrong = 0;
    OnEvent() = [&](const NetEvent& e) {
      if (e.type != 3) return;
      if (e.id != index || e.data != std::string(1, char(received & 0xFF))) wrong++;
      received++;
    };
    std::string stream;
    for (int32_t i = 0; i < c.packets; i++) stream += Packet(std::string(1, char(i & 0xFF)));
    std::atomic<bool> written{false};
    std::thread writer([&] { written = peer.Write(stream); });
    // More than a frame's share waits before the first frame.
    int waiting = 0;
    sock::Handle h = SocketTable[index].socket->handle;
    for (int64_t end = NowMs() + 20000; waiting < 13 * 1500 && NowMs() < end;) {
      if (ioctl(h, FIONREAD, &waiting) != 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_GE(waiting, 13 * 1500);
    if (c.movingClock) Timing_SetSource(MovingClock, NoSleep);
    size_t most = 0;
    for (int64_t end = NowMs() + 300000; received < c.packets && NowMs() < end;) {
      int32_t before = received;
      Network_Poll();
      most = std::max(most, size_t(received - before));
      if (received == before) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    RestoreClock();
    writer.join();
    EXPECT_TRUE(written);
    EXPECT_EQ(received, c.packets);
    EXPECT_EQ(wrong, 0);
    EXPECT_GE(most, 1u);
    EXPECT_LE(most, c.most);
    OnEvent() = nullptr;
    Network_DestroyAll();
  }
}

TEST_F(NetServer, AClientThatNeverSaysHelloIsClosedWhenItsTimeIsUp) {
  UseFakeClock(5000000);
  Server(4);
  int32_t before = Network_EntriesUsed();
  RawPeer silent;
  ASSERT_TRUE(silent.Connect(port_));
  ASSERT_EQ(silent.Read(18).size(), 18u);
  EXPECT_EQ(Network_EntriesUsed(), before + 1);
  CaptureConsole capture;
  tagIConsole* saved = ReleaseConsole;
  ReleaseConsole = &capture;
  AdvanceClock(9000000);
  Network_Poll();
  EXPECT_EQ(Network_EntriesUsed(), before + 1);
  AdvanceClock(2000000);
  Network_Poll();
  ReleaseConsole = saved;
  EXPECT_TRUE(silent.SeesClose());
  EXPECT_EQ(Network_EntriesUsed(), before);
  EXPECT_TRUE(Events().empty());
  EXPECT_NE(capture.text.find("sent no hello"), std::string::npos) << capture.text;
}

// The blocking connect against a server played by hand on another thread: any byte of the greeting
// (its zero byte included) or of the acknowledgement that differs fails the handshake, and so does a
// foreign server's text banner.
TEST_F(NetServer, TheBlockingHandshakeComparesEveryByteOfGreetingAndAcknowledgement) {
  const std::string greeting(reinterpret_cast<const char*>(kGreeting), sizeof kGreeting);
  const std::string ack(reinterpret_cast<const char*>(kAcknowledgement), sizeof kAcknowledgement);
  struct Case {
    std::string what, greeting, ack;
    double result;
  };
  std::vector<Case> cases = {{"both right", greeting, ack, 0}};
  for (size_t i = 0; i < greeting.size(); i++) {
    std::string g = greeting;
    g[i] = char(g[i] ^ 0x01);
    cases.push_back({"greeting byte " + std::to_string(i), g, ack, -1});
  }
  for (size_t i = 0; i < ack.size(); i++) {
    std::string a = ack;
    a[i] = char(a[i] ^ 0x01);
    cases.push_back({"acknowledgement byte " + std::to_string(i), greeting, a, -1});
  }
  cases.push_back({"a text banner", "220 service ready for you here\r\n", "", -1});
  RawPeer listener;
  uint16_t port = listener.Listen();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string hello;
    std::thread server([&] {
      pollfd pf{listener.fd, POLLIN, 0};
      if (poll(&pf, 1, 5000) != 1) return;
      RawPeer peer;
      peer.fd = accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
      peer.Write(c.greeting);
      if (!c.ack.empty()) hello = peer.Read(16, 5000, false);
      if (hello.size() == 16) peer.Write(c.ack);
      peer.Read(1, 8000, false);  // until the client closes
    });
    int32_t client = Client();
    double r = Connect(client, port);
    Net("network_destroy", {Num(client)});
    server.join();
    EXPECT_EQ(r, c.result);
    if (c.result == 0) {
      EXPECT_EQ(hello, std::string(reinterpret_cast<const char*>(kHello), sizeof kHello));
    }
  }
  EXPECT_TRUE(Events().empty());
}

// A kind-4 socket reads a stream handle datagram by datagram: once its peer has closed, a read gives
// 0 every time, and the frame's reading stops at the first.
TEST_F(NetServer, AStreamReadAsDatagramsStopsAtAReadOfNothing) {
  RawPeer listener;
  uint16_t port = listener.Listen();
  int32_t s = int32_t(Net("network_create_socket", {Num(4)}));
  ASSERT_GE(s, 0);
  ASSERT_EQ(Net("network_connect_raw", {Num(s), Text("127.0.0.1"), Num(port)}), 0);
  RawPeer peer = listener.Accept();
  ASSERT_GE(peer.fd, 0);
  ASSERT_TRUE(peer.Write("last words"));
  ::close(peer.fd);
  peer.fd = -1;
  ASSERT_TRUE(PollUntil([&] { return OfType(3).size() == 1; }));
  EXPECT_EQ(OfType(3)[0].data, "last words");
  for (int frame = 0; frame < 3; frame++) {
    int64_t before = sock::ReceiveCalls();
    Network_Poll();
    EXPECT_LE(sock::ReceiveCalls() - before, 1) << "frame " << frame;
  }
  EXPECT_EQ(OfType(3).size(), 1u);
}

TEST_F(NetServer, ConnectingWithoutBlockingEndsInAConnectResultEvent) {
  int32_t server = Server(1);
  Net("network_set_config", {Num(1), Num(1)});
  int32_t client = Client();
  ASSERT_EQ(Connect(client, port_), 0);
  EXPECT_TRUE(Events().empty());
  ASSERT_TRUE(PollUntil([&] { return !OfType(4).empty(); }));
  NetEvent r = OfType(4)[0];
  EXPECT_EQ(r.succeeded, 1);
  EXPECT_EQ(r.socket, client);
  EXPECT_EQ(r.id, client);
  EXPECT_EQ(r.port, port_);
  EXPECT_EQ(r.ip, "127.0.0.1");
  ASSERT_EQ(OfType(1).size(), 1u);
  EXPECT_EQ(OfType(1)[0].id, server);

  // The full server's goodbye fails the handshake at once, not when the 50 s limit ends.
  Events().clear();
  int32_t refused = Client();
  ASSERT_EQ(Connect(refused, port_), 0);
  ASSERT_TRUE(PollUntil([&] { return !OfType(4).empty(); }, 2000));
  EXPECT_EQ(OfType(4)[0].succeeded, 0);

  // A refused connection is said as soon as the system knows it.
  Events().clear();
  int tcp = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(tcp, reinterpret_cast<sockaddr*>(&a), sizeof a);  // bound, never listening: refused
  socklen_t n = sizeof a;
  getsockname(tcp, reinterpret_cast<sockaddr*>(&a), &n);
  int32_t lost = Client();
  ASSERT_EQ(Connect(lost, ntohs(a.sin_port)), 0);
  ASSERT_TRUE(PollUntil([&] { return !OfType(4).empty(); }, 2000));
  EXPECT_EQ(OfType(4)[0].succeeded, 0);
  close(tcp);

  // Without the handshake the result comes as soon as the connection is made.
  Events().clear();
  RawPeer listener;
  uint16_t plain = listener.Listen();
  int32_t raw = Client();
  ASSERT_EQ(Net("network_connect_raw", {Num(raw), Text("127.0.0.1"), Num(plain)}), 0);
  ASSERT_TRUE(PollUntil([&] { return !OfType(4).empty(); }));
  EXPECT_EQ(OfType(4)[0].succeeded, 1);
}

// The handshake without blocking, against a server played by hand that greets and then sends only the
// first bytes of the acknowledgement: it fails as soon as the server ends the stream, and otherwise
// when the connect time limit is up by the runner's clock, never later. The whole acknowledgement
// connects.
TEST_F(NetServer, ANonBlockingHandshakeCutInsideTheAcknowledgementFailsByItsTimeLimit) {
  const std::string greeting(reinterpret_cast<const char*>(kGreeting), sizeof kGreeting);
  const std::string ack(reinterpret_cast<const char*>(kAcknowledgement), sizeof kAcknowledgement);
  UseFakeClock(1000000);
  Net("network_set_config", {Num(0), Num(1000)});
  Net("network_set_config", {Num(1), Num(1)});
  RawPeer listener;
  uint16_t port = listener.Listen();
  for (size_t sent = 1; sent <= 12; sent++) {
    for (bool closes : {false, true}) {
      SCOPED_TRACE(std::to_string(sent) + " bytes" + (closes ? ", then closed" : ""));
      Events().clear();
      int32_t client = Client();
      ASSERT_EQ(Connect(client, port), 0);
      RawPeer server = listener.Accept();
      ASSERT_GE(server.fd, 0);
      ASSERT_TRUE(server.Write(greeting));
      ASSERT_EQ(server.Read(16), std::string(reinterpret_cast<const char*>(kHello), sizeof kHello));
      ASSERT_TRUE(server.Write(ack.substr(0, sent)));
      if (closes) ::shutdown(server.fd, SHUT_WR);
      for (int i = 0; i < 3000 && sock::Available(SocketTable[client].socket->handle) < int32_t(sent); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (sent == 12 || closes) {
        ASSERT_TRUE(PollUntil([&] { return !OfType(4).empty(); }));
      } else {
        for (int i = 0; i < 5; i++) Network_Poll();
        EXPECT_TRUE(OfType(4).empty());
        AdvanceClock(1000 * 1000);
        Network_Poll();
        EXPECT_TRUE(OfType(4).empty());
        AdvanceClock(1000 + 1);
        Network_Poll();
      }
      ASSERT_EQ(OfType(4).size(), 1u);
      EXPECT_EQ(OfType(4)[0].socket, client);
      EXPECT_EQ(OfType(4)[0].succeeded, sent == 12 ? 1 : 0);
      Net("network_destroy", {Num(client)});
    }
  }
}

// The non-blocking handshake's lines on the debug console, against servers played by hand that
// break the greeting: "time_expired" is said only when the connect time limit is really up (with the
// handshake's start and the time now), not for a server that ends the stream at once, which fails
// the handshake without waiting.
TEST_F(NetServer, TheNonBlockingHandshakeSaysTheTimeExpiredOnlyWhenItHas) {
  UseFakeClock(1000000);
  Net("network_set_config", {Num(0), Num(1000)});
  Net("network_set_config", {Num(1), Num(1)});
  RawPeer listener;
  uint16_t port = listener.Listen();
  struct Case {
    const char* what;
    std::string sent;  // what the server sends before it waits or closes
    bool closes;
    bool timeUp;       // the failure comes only when the time is up
    const char* line;  // a line said on the way (null: none)
  };
  const Case cases[] = {
      {"closes at once", "", true, false, nullptr},
      {"says nothing", "", false, true, "handshake wait1 0 < 18\n"},
      {"18 wrong bytes", std::string(18, 'x'), false, false, "handshake wait1 read 18\n"},
      {"the greeting and more", std::string("KQ:Remote-Connect\0zz", 20), false, false,
       "handshake wait1 peek 20\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Events().clear();
    DebugLines lines;
    int32_t client = Client();
    ASSERT_EQ(Connect(client, port), 0);
    RawPeer server = listener.Accept();
    ASSERT_GE(server.fd, 0);
    if (!c.sent.empty()) {
      ASSERT_TRUE(server.Write(c.sent));
    }
    if (c.closes) ::shutdown(server.fd, SHUT_WR);
    for (int i = 0; i < 3000 && sock::Available(SocketTable[client].socket->handle) < int32_t(c.sent.size());
         i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (c.closes)
      for (int i = 0; i < 3000 && !sock::PeerFinished(SocketTable[client].socket->handle); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (int i = 0; i < 5; i++) Network_Poll();
    EXPECT_EQ(OfType(4).size(), c.timeUp ? 0u : 1u);
    if (c.timeUp) {
      AdvanceClock(1001 * 1000);
      Network_Poll();
    }
    ASSERT_EQ(OfType(4).size(), 1u);
    EXPECT_EQ(OfType(4)[0].succeeded, 0);
    const std::string& text = lines.capture.text;
    const std::string startLine = "handshake start ";
    ASSERT_EQ(text.rfind(startLine, 0), 0u) << text;
    std::string start = text.substr(startLine.size(), text.find('\n') - startLine.size());
    std::string expired =
        "handshake wait1 time_expired " + start + " " + std::to_string(Timing_Time()) + "\n";
    if (c.timeUp)
      EXPECT_NE(text.find(expired), std::string::npos) << text;
    else
      EXPECT_EQ(text.find("time_expired"), std::string::npos) << text;
    if (c.line) {
      EXPECT_NE(text.find(c.line), std::string::npos) << text;
    }
    Net("network_destroy", {Num(client)});
  }
}

TEST_F(NetServer, ARawServerConnectsAtOnceAndPassesEverything) {
  int32_t server = Server(2, true);
  RawPeer peer;
  ASSERT_TRUE(peer.Connect(port_));
  ASSERT_TRUE(PollUntil([&] { return !OfType(1).empty(); }));
  EXPECT_EQ(OfType(1)[0].id, server);
  int32_t accepted = int32_t(OfType(1)[0].socket);
  ASSERT_TRUE(peer.Write(Packet("abc")));
  ASSERT_TRUE(PollUntil([&] { return OfType(3).size() == 1; }));
  ASSERT_TRUE(peer.Write("plain bytes"));
  ASSERT_TRUE(PollUntil([&] { return OfType(3).size() == 2; }));
  EXPECT_EQ(OfType(3)[0].data, "abc");
  EXPECT_EQ(OfType(3)[1].data, "plain bytes");
  EXPECT_EQ(OfType(3)[1].id, accepted);
  // A framing broken by the client ends it as a client that left.
  ASSERT_TRUE(peer.Write(std::string("\xDE\xC0\xAD\xDE\x0C\0\0\0\xFF\xFF\xFF\xFF", 12)));
  ASSERT_TRUE(PollUntil([&] { return OfType(2).size() == 1; }));
  EXPECT_EQ(OfType(2)[0].socket, accepted);
  EXPECT_TRUE(peer.SeesClose());
}

TEST_F(NetServer, ABroadcastGoesToTheBroadcastAddressWhichTestsKeepOnThisMachine) {
  // The shipped destination is 255.255.255.255; here it is loopback, so nothing leaves the machine.
  sock::SetBroadcastAddressForTest(0x7F000001);
  RawPeer peer;
  uint16_t port = peer.Udp();
  int32_t socket = int32_t(Net("network_create_socket", {Num(1)}));
  EXPECT_EQ(Net("network_send_broadcast", {Num(socket), Num(port), Num(MakeBuffer("hello all")), Num(5)}), 5);
  EXPECT_EQ(peer.ReceiveFrom(), "hello");
  sock::SetBroadcastAddressForTest(0);
}

// The sizes of the send built-ins are 32-bit integers: a value that is no number is reported with
// the integer reader's words, and one past 32 bits reads as negative, so nothing is sent.
std::vector<std::string> g_readerErrors;
TEST_F(NetServer, SendSizesAreReadAsThirtyTwoBitIntegers) {
  sock::SetBroadcastAddressForTest(0x7F000001);
  ErrorReportFn oldReport =
      RuntimeError_SetReportHandler([](const char* text, bool) { g_readerErrors.push_back(text); });
  ErrorEndFn oldEnd = RuntimeError_SetEndHandler([] {});
  RawPeer peer;
  uint16_t port = peer.Udp();
  int32_t socket = int32_t(Net("network_create_socket", {Num(1)}));
  int32_t buffer = MakeBuffer("hey");
  auto undefinedSize = [] {
    RValue v{};
    v.kind = VALUE_UNDEFINED;
    return v;
  };
  struct Case {
    const char* name;
    std::vector<RValue> args;
    const char* error;
  };
  Case cases[] = {
      {"network_send_packet",
       {Num(socket), Num(buffer), undefinedSize()},
       "network_send_packet argument 3 incorrect type (undefined) expecting a Number (ZVGI32)"},
      {"network_send_raw",
       {Num(socket), Num(buffer), undefinedSize()},
       "network_send_raw argument 3 incorrect type (undefined) expecting a Number (ZVGI32)"},
      {"network_send_broadcast",
       {Num(socket), Num(port), Num(buffer), undefinedSize()},
       "network_send_broadcast argument 4 incorrect type (undefined) expecting a Number (ZVGI32)"},
      {"network_send_udp",
       {Num(socket), Text("127.0.0.1"), Num(port), Num(buffer), undefinedSize()},
       "network_send_udp argument 5 incorrect type (undefined) expecting a Number (ZVGI32)"},
      {"network_send_udp_raw",
       {Num(socket), Text("127.0.0.1"), Num(port), Num(buffer), undefinedSize()},
       "network_send_udp_raw argument 5 incorrect type (undefined) expecting a Number (ZVGI32)"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_readerErrors.clear();
    Net(c.name, std::move(c.args));
    EXPECT_EQ(g_readerErrors, std::vector<std::string>{c.error});
  }
  RuntimeError_SetReportHandler(oldReport);
  RuntimeError_SetEndHandler(oldEnd);
  sock::SetBroadcastAddressForTest(0);
  // A peer of its own: the first datagram it gets is the second send's.
  RawPeer other;
  uint16_t otherPort = other.Udp();
  EXPECT_EQ(Net("network_send_udp_raw",
                {Num(socket), Text("127.0.0.1"), Num(otherPort), Num(buffer), Num(4294967299.0)}),
            -1);
  EXPECT_EQ(
      Net("network_send_udp_raw", {Num(socket), Text("127.0.0.1"), Num(otherPort), Num(buffer), Num(2)}), 2);
  EXPECT_EQ(other.ReceiveFrom(), "he");
  Net("network_destroy", {Num(socket)});
}

// After a valid socket, the numbers are read from the first to the last (the broadcast's buffer is
// looked up before everything else, and then not read again).
TEST_F(NetServer, SendArgumentsAfterTheSocketAreReadFirstToLast) {
  ErrorReportFn oldReport =
      RuntimeError_SetReportHandler([](const char* text, bool) { g_readerErrors.push_back(text); });
  ErrorEndFn oldEnd = RuntimeError_SetEndHandler([] {});
  int32_t socket = int32_t(Net("network_create_socket", {Num(1)}));
  int32_t buffer = MakeBuffer("hey");
  auto undefined = [] {
    RValue v{};
    v.kind = VALUE_UNDEFINED;
    return v;
  };
  const std::string number = " incorrect type (undefined) expecting a Number (ZVGI32)";
  struct Case {
    const char* name;
    std::vector<RValue> args;
    std::vector<std::string> errors;
  };
  Case cases[] = {
      {"network_send_broadcast",
       {Num(socket), undefined(), Num(buffer), undefined()},
       {"network_send_broadcast argument 2" + number, "network_send_broadcast argument 4" + number}},
      {"network_set_timeout",
       {Num(socket), undefined(), undefined()},
       {"network_set_timeout argument 2" + number, "network_set_timeout argument 3" + number}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_readerErrors.clear();
    Net(c.name, std::move(c.args));
    EXPECT_EQ(g_readerErrors, c.errors);
  }
  RuntimeError_SetReportHandler(oldReport);
  RuntimeError_SetEndHandler(oldEnd);
  Net("network_destroy", {Num(socket)});
}

TEST_F(NetServer, DatagramsReachSocketsAndServersWithTheirSender) {
  int32_t a = int32_t(Net("network_create_socket_ext", {Num(1), Num(0)}));
  int32_t b = int32_t(Net("network_create_socket", {Num(1)}));
  uint16_t portA = LocalPort(a);
  int32_t buffer = MakeBuffer("hey");
  EXPECT_EQ(Net("network_send_udp", {Num(b), Text("127.0.0.1"), Num(portA), Num(buffer), Num(3)}), 15);
  EXPECT_EQ(Net("network_send_udp_raw", {Num(b), Text("localhost"), Num(portA), Num(buffer), Num(3)}), 3);
  ASSERT_TRUE(PollUntil([&] { return OfType(3).size() == 2; }));
  EXPECT_EQ(OfType(3)[0].data, "hey");
  EXPECT_EQ(OfType(3)[1].data, "hey");
  EXPECT_EQ(OfType(3)[0].id, a);
  EXPECT_EQ(OfType(3)[0].port, LocalPort(b));
  EXPECT_EQ(OfType(3)[0].ip, "127.0.0.1");

  // An empty datagram hides nothing behind it.
  Events().clear();
  int32_t server = Server(1, false, 1);
  RawPeer peer;
  uint16_t from = peer.Udp();
  ASSERT_TRUE(peer.SendTo(port_, ""));
  ASSERT_TRUE(peer.SendTo(port_, "x"));
  ASSERT_TRUE(PollUntil([&] { return OfType(3).size() == 1; }));
  EXPECT_EQ(OfType(3)[0].id, server);
  EXPECT_EQ(OfType(3)[0].data, "x");
  EXPECT_EQ(OfType(3)[0].port, from);
  // The server answers through its own index.
  int32_t reply = MakeBuffer("back");
  EXPECT_EQ(Net("network_send_udp_raw", {Num(server), Text("127.0.0.1"), Num(from), Num(reply), Num(4)}), 4);
  EXPECT_EQ(peer.ReceiveFrom(), "back");
}

TEST_F(NetServer, EventsMayDestroyWhatRaisedThem) {
  // A data event that destroys its own socket: the packets behind it in the same read are dropped.
  RawPeer listener;
  uint16_t plain = listener.Listen();
  int32_t own = Client();
  ASSERT_EQ(Net("network_connect_raw", {Num(own), Text("127.0.0.1"), Num(plain)}), 0);
  RawPeer peer = listener.Accept();
  OnEvent() = [&](const NetEvent& e) {
    if (e.type == 3) Net("network_destroy", {Num(e.id)});
  };
  ASSERT_TRUE(peer.Write(Packet("1") + Packet("2") + Packet("3")));
  ASSERT_TRUE(PollUntil([&] { return !Events().empty(); }));
  for (int i = 0; i < 10; i++) Network_Poll();
  EXPECT_EQ(Events().size(), 1u);
  EXPECT_FALSE(Network_EntryUsed(own));

  // A connect event that destroys the server, and one that destroys the new client.
  Events().clear();
  int32_t server = Server(4);
  OnEvent() = [&](const NetEvent& e) {
    if (e.type == 1) Net("network_destroy", {Num(e.id)});
  };
  int32_t client = Client();
  EXPECT_EQ(Connect(client, port_), 0);
  EXPECT_FALSE(Network_EntryUsed(server));
  ASSERT_EQ(OfType(1).size(), 1u);
  EXPECT_TRUE(Network_EntryUsed(int32_t(OfType(1)[0].socket)));

  Events().clear();
  Server(4);
  OnEvent() = [&](const NetEvent& e) {
    if (e.type == 1) Net("network_destroy", {Num(e.socket)});
  };
  int32_t other = Client();
  EXPECT_EQ(Connect(other, port_), 0);
  ASSERT_EQ(OfType(1).size(), 1u);
  EXPECT_FALSE(Network_EntryUsed(int32_t(OfType(1)[0].socket)));
  for (int i = 0; i < 10; i++) Network_Poll();
}

TEST_F(NetServer, AnEventMapTheScriptDestroyedIsNotTakenBackFromAMapOfItsOwn) {
  // The script destroys async_load and makes a map of its own, which takes the freed index (and,
  // from the pool, the freed memory): the next event must make a map of its own, not empty this one.
  Server(4);
  double mine = -1;
  OnEvent() = [&](const NetEvent& e) {
    if (e.type != 1 || mine >= 0) return;
    Net("ds_map_destroy", {Num(g_BuiltinSeam.asyncLoad)});
    mine = Net("ds_map_create", {});
    Net("ds_map_add", {Num(mine), Text("kept"), Num(7)});
  };
  EXPECT_EQ(Connect(Client(), port_), 0);
  ASSERT_GE(mine, 0);
  EXPECT_EQ(Connect(Client(), port_), 0);
  ASSERT_EQ(OfType(1).size(), 2u);
  EXPECT_EQ(Net("ds_map_find_value", {Num(mine), Text("kept")}), 7);
  EXPECT_EQ(Net("ds_map_size", {Num(mine)}), 1);
  OnEvent() = nullptr;
  Net("ds_map_destroy", {Num(mine)});
}

TEST_F(NetServer, ADestroyedServersClientsStayAsSocketsOfTheirOwn) {
  int32_t server = Server(4);
  int32_t client = Client();
  ASSERT_EQ(Connect(client, port_), 0);
  int32_t accepted = int32_t(OfType(1)[0].socket);
  Net("network_destroy", {Num(server)});
  EXPECT_TRUE(Network_EntryUsed(accepted));
  EXPECT_FALSE(SocketTable[accepted].serverClient);
  ASSERT_TRUE(Send(client, "still here"));
  ASSERT_TRUE(PollUntil([&] { return !OfType(3).empty(); }));
  EXPECT_EQ(OfType(3)[0].id, accepted);
  EXPECT_EQ(OfType(3)[0].data, "still here");
  Net("network_destroy", {Num(accepted)});
  EXPECT_FALSE(Network_EntryUsed(accepted));
}

TEST_F(NetServer, TheTableHasItsLimitsAndItsMessages) {
  struct Case {
    const char* name;
    std::vector<double> args;
    double result;
    const char* message;  // "" none
  };
  const Case cases[] = {
      {"network_create_server",
       {0, 0, 1015},
       -1,
       "Maximum number of clients for server must be less than 1014 on this platform"},
      {"network_create_server", {0, 0, 0}, -1, "Maximum number of clients for server cannot be less than 1"},
      {"network_send_packet", {900, 0, 1}, -1, ""},
      {"network_set_config", {7, 0}, -1, "network_set_config : unknown parameter"},
      {"network_destroy", {5000}, -999, ""},
      {"network_set_timeout", {-1, 10, 10}, 0, ""},
      {"network_send_broadcast", {0, 6510, 4000, 1}, -1, "Illegal Buffer ID"},
      {"network_connect_raw", {-1, 0, 1}, 0, "Illegal socket index"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ValueRelease(&ErrorLast);
    ValueSetString(&ErrorLast, "");
    std::vector<RValue> args;
    for (double d : c.args) args.push_back(Num(d));
    EXPECT_EQ(Net(c.name, std::move(args)), c.result);
    if (c.message[0])
      EXPECT_NE(LastError().find(c.message), std::string::npos) << LastError();
    else
      EXPECT_EQ(LastError(), "");
  }
  EXPECT_EQ(Net("network_connect", {Num(-1), Text("127.0.0.1"), Num(1)}), 0);
  EXPECT_NE(LastError().find("Illegal socket index"), std::string::npos);
  EXPECT_EQ(Net("network_connect", {Num(0), Text("127.0.0.1"), Num(1), Num(2)}), 0);
  EXPECT_NE(LastError().find("Illegal argument count"), std::string::npos);
  // A Bluetooth socket is reported and made all the same.
  ValueRelease(&ErrorLast);
  ValueSetString(&ErrorLast, "");
  double bluetooth = Net("network_create_socket", {Num(2)});
  EXPECT_GE(bluetooth, 0);
  EXPECT_NE(LastError().find("Error: Bluetooth not yet implemented"), std::string::npos) << LastError();
  Net("network_destroy", {Num(bluetooth)});
  RValue r = CallValue("network_resolve", {Text("localhost")});
  EXPECT_STREQ(ValueGetString(&r), "127.0.0.1");
  ValueRelease(&r);

  // A port in use: no server, and its entry stays free.
  RawPeer busy;
  uint16_t taken = busy.Listen();
  int32_t before = Network_EntriesUsed();
  {
    DebugLines debug;
    EXPECT_EQ(Net("network_create_server", {Num(0), Num(taken), Num(1)}), -1);
    EXPECT_TRUE(debug.Says("): Can't bind port\nSetting SO_REUSEADDR and retrying..."));
    EXPECT_TRUE(debug.Says("): Can't bind port even with SO_REUSEADDR\ncannot bind port "));
  }
  EXPECT_EQ(Network_EntriesUsed(), before);
  {
    DebugLines debug;
    EXPECT_EQ(Net("network_create_socket_ext", {Num(0), Num(taken)}), -1);
    EXPECT_TRUE(debug.Says("): Can't bind port even with SO_REUSEADDR\n")) << debug.capture.text;
  }
  EXPECT_EQ(Network_EntriesUsed(), before);
  // A blocking connection where nobody listens is refused at once; the socket is left without a handle.
  {
    int unused = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(unused, reinterpret_cast<sockaddr*>(&a), sizeof a);  // bound, never listening
    socklen_t n = sizeof a;
    getsockname(unused, reinterpret_cast<sockaddr*>(&a), &n);
    int32_t lost = int32_t(Net("network_create_socket", {Num(0)}));
    DebugLines debug;
    EXPECT_EQ(Net("network_connect_raw", {Num(lost), Text("127.0.0.1"), Num(ntohs(a.sin_port))}), -1);
    EXPECT_EQ(debug.capture.text, "Error (WSAECONNREFUSED): Connection refused.\n");
    EXPECT_EQ(SocketTable[lost].socket->handle, sock::kNoHandle);
    Net("network_destroy", {Num(lost)});
    close(unused);
  }
  // Kinds 3 and 4 have no listening socket of their own to open.
  for (int kind : {3, 4}) {
    DebugLines debug;
    EXPECT_EQ(Net("network_create_server", {Num(kind), Num(0), Num(1)}), -1) << kind;
    EXPECT_EQ(debug.capture.text, "Error: Can't open main server socket\n") << kind;
    EXPECT_EQ(Network_EntriesUsed(), before) << kind;
  }

  // All 1,024 entries taken.
  std::vector<int32_t> made;
  for (int i = before; i < 1024; i++) made.push_back(int32_t(Net("network_create_socket", {Num(0)})));
  EXPECT_EQ(made.back(), 1023);
  ValueRelease(&ErrorLast);
  ValueSetString(&ErrorLast, "");
  EXPECT_EQ(Net("network_create_socket", {Num(0)}), -1);
  EXPECT_NE(LastError().find("Cannot allocate any more sockets"), std::string::npos);
  EXPECT_EQ(Net("network_create_server", {Num(0), Num(0), Num(1)}), -1);
  EXPECT_NE(LastError().find("Cannot allocate anymore sockets"), std::string::npos);
  EXPECT_EQ(Network_EntriesUsed(), 1024);
}

// A connection that nobody answers (the listener's one place in its queue is taken, so the system
// drops the new attempt and retries it) ends by the time limit of network_set_config option 0. A
// limit of zero or less is over before it begins, as it is for the handshake: the attempt gives up
// at once instead of waiting for the system to give up, and the socket is left without a handle.
TEST_F(NetServer, AConnectionNobodyAnswersEndsByItsTimeLimitAndALimitOfZeroOrLessAtOnce) {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(listener, 0), 0);
  socklen_t length = sizeof a;
  getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length);
  const uint16_t port = ntohs(a.sin_port);
  RawPeer filler;
  ASSERT_TRUE(filler.Connect(port));  // takes the one place; nothing ever accepts it

  // Only a connect that waits without end needs this: the listener is closed, which ends the attempt
  // with a refusal when the system next retries it, and the case fails instead of hanging.
  std::mutex m;
  std::condition_variable done;
  bool returned = false, rescued = false;
  auto guarded = [&](const std::function<double()>& call) {
    returned = false;
    std::thread watchdog([&] {
      std::unique_lock<std::mutex> hold(m);
      if (!done.wait_for(hold, std::chrono::seconds(60), [&] { return returned; })) {
        rescued = true;
        shutdown(listener, SHUT_RDWR);
      }
    });
    double r = call();
    {
      std::lock_guard<std::mutex> hold(m);
      returned = true;
    }
    done.notify_all();
    watchdog.join();
    return r;
  };

  struct Case {
    const char* builtin;
    int32_t limit;
  } cases[] = {{"network_connect_raw", 1},
               {"network_connect_raw", 0},
               {"network_connect_raw", -1},
               {"network_connect", 1},
               {"network_connect", 0},
               {"network_connect", -1},
               {"network_connect_raw", INT32_MIN}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.builtin) + " with the limit " + std::to_string(c.limit));
    Net("network_set_config", {Num(0), Num(c.limit)});
    int32_t s = int32_t(Net("network_create_socket", {Num(0)}));
    ASSERT_GE(s, 0);
    DebugLines debug;
    double r = guarded([&] { return Net(c.builtin, {Num(s), Text("127.0.0.1"), Num(port)}); });
    ASSERT_FALSE(rescued) << "the connect waited without end";
    EXPECT_EQ(r, -1);
    EXPECT_EQ(debug.capture.text, "Socket timeout connecting\n");
    EXPECT_EQ(SocketTable[s].socket->handle, sock::kNoHandle);
    Net("network_destroy", {Num(s)});
  }
  close(listener);
}

}  // namespace
