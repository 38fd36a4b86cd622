// The memory peers can make the runner hold, over loopback: connections closed while still sending
// are bounded by count and by bytes (the oldest goes, with a line); every outbox and every packet under
// way share one budget: a send that could pass it is refused with a line, and when packets under way
// pass it the connection holding the largest is closed; buffers go back to their first size.
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/console.h"
#include "net/net_internal.h"
#include "net/network.h"
#include "tests/services/net_game.h"
#include "tests/support/builtin_call.h"

namespace {

class NetMemory : public NetGame {
 protected:
  void SetUp() override {
    NetGame::SetUp();
    // Peers that take little: the outboxes keep most of what is sent.
    listenerPort_ = listener_.Listen();
    int small = 4096;
    setsockopt(listener_.fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    saved_ = ReleaseConsole;
    ReleaseConsole = &console_;
  }
  void TearDown() override {
    ReleaseConsole = saved_;
    Network_SetPeerMemoryBounds(0, 0, 0);
    NetGame::TearDown();
  }
  // A script socket connected (raw) to a peer in the test that reads only when told to.
  int32_t Connected(RawPeer* peer) {
    int32_t s = int32_t(Net("network_create_socket", {Num(0)}));
    EXPECT_EQ(Net("network_connect_raw", {Num(s), Text("127.0.0.1"), Num(listenerPort_)}), 0);
    *peer = listener_.Accept();
    EXPECT_GE(peer->fd, 0);
    // The system keeps little of what is sent, so the outbox holds the rest whatever the machine's
    // buffer tuning.
    int small = 4096;
    setsockopt(SocketTable[s].socket->handle, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    return s;
  }
  static int64_t Waiting(int32_t s) {
    const zvSocket* socket = SocketTable[s].socket;
    return int64_t(socket->outbox.size() - socket->outboxStart);
  }
  static std::string Bytes(size_t n, int seed) {
    std::string b(n, '\0');
    for (size_t i = 0; i < n; i++) b[i] = char(i * 131 + i / 4096 + size_t(seed));
    return b;
  }
  // Writes all the bytes from a peer, serving the game while the system holds them back.
  static bool Feed(RawPeer& peer, const std::string& bytes) {
    fcntl(peer.fd, F_SETFL, fcntl(peer.fd, F_GETFL) | O_NONBLOCK);
    size_t at = 0;
    for (int i = 0; i < 200000 && at < bytes.size(); i++) {
      ssize_t r = send(peer.fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (r > 0) {
        at += size_t(r);
        continue;
      }
      Network_Poll();
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return at == bytes.size();
  }
  RawPeer listener_;
  uint16_t listenerPort_ = 0;
  CaptureConsole console_;
  tagIConsole* saved_ = nullptr;
};

// Sockets destroyed while their peers take nothing: past the count or the bytes the closing list may
// hold, the oldest is closed with what it still had to send (its peer gets less, then the close), the
// others' peers get everything.
TEST_F(NetMemory, ClosedConnectionsStillSendingAreBoundedByCountAndBytes) {
  struct Case {
    const char* what;
    int32_t sockets;
    bool byBytes;
  };
  const Case cases[] = {{"two connections at most", 3, false}, {"fewer bytes than two outboxes", 2, true}};
  const size_t kSize = 3u << 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    console_.text.clear();
    std::vector<RawPeer> peers(size_t(c.sockets));
    std::vector<int32_t> sockets;
    std::vector<int64_t> waiting;
    for (int32_t i = 0; i < c.sockets; i++) {
      int32_t s = Connected(&peers[size_t(i)]);
      int32_t b = MakeBuffer(Bytes(kSize, i));
      ASSERT_EQ(Net("network_send_raw", {Num(s), Num(b), Num(double(kSize))}), double(kSize));
      Net("buffer_delete", {Num(b)});
      waiting.push_back(Waiting(s));
      ASSERT_GT(waiting.back(), 1 << 20);
      sockets.push_back(s);
    }
    if (c.byBytes)
      Network_SetPeerMemoryBounds(0, 0, waiting[0] + waiting[1] / 2);
    else
      Network_SetPeerMemoryBounds(0, 2, 0);
    for (int32_t s : sockets) Net("network_destroy", {Num(s)});
    EXPECT_EQ(Network_ClosingCount(), size_t(c.sockets - 1));
    EXPECT_NE(console_.text.find("the oldest is closed with"), std::string::npos) << console_.text;
    std::string first = peers[0].Read(kSize, 5000);
    EXPECT_LT(first.size(), kSize);
    EXPECT_TRUE(peers[0].SeesClose());
    for (int32_t i = 1; i < c.sockets; i++) {
      std::string got = peers[size_t(i)].Read(kSize, 20000);
      EXPECT_TRUE(got == Bytes(kSize, i)) << i << ": " << got.size();
      EXPECT_TRUE(peers[size_t(i)].SeesClose()) << i;
    }
    EXPECT_EQ(Network_ClosingCount(), 0u);
    EXPECT_EQ(Network_PeerMemory(), 0);
    Network_SetPeerMemoryBounds(0, 0, 0);
  }
}

// Every socket's outbox draws on one budget: a send that could pass it is refused with a line, raw
// bytes and packets alike, whichever socket holds the rest; once a peer has taken its bytes there is
// room again.
TEST_F(NetMemory, SendsThatCouldPassTheBudgetAreRefusedWithALine) {
  Network_SetPeerMemoryBounds(4 << 20, 0, 0);
  RawPeer peerA, peerB;
  int32_t a = Connected(&peerA), b = Connected(&peerB);
  const std::string three = Bytes(3u << 20, 1);
  int32_t buffer = MakeBuffer(three);
  ASSERT_EQ(Net("network_send_raw", {Num(a), Num(buffer), Num(double(three.size()))}), double(three.size()));
  ASSERT_GT(Network_PeerMemory(), 2 << 20);
  EXPECT_EQ(Net("network_send_raw", {Num(b), Num(buffer), Num(double(three.size()))}), -1);
  EXPECT_EQ(Net("network_send_packet", {Num(b), Num(buffer), Num(double(three.size()))}), -1);
  EXPECT_EQ(Net("network_send_packet", {Num(a), Num(buffer), Num(double(three.size()))}), -1);
  EXPECT_NE(console_.text.find("refused: the sockets already hold"), std::string::npos) << console_.text;
  EXPECT_LE(Network_PeerMemory(), 4 << 20);
  // A small send still fits.
  EXPECT_EQ(Net("network_send_packet", {Num(b), Num(buffer), Num(1000)}), 1012);
  // The peer takes its bytes: the outbox empties and the budget has room again.
  EXPECT_TRUE(peerA.Read(three.size(), 20000) == three);
  ASSERT_TRUE(PollUntil([&] { return SocketTable[a].socket->OutboxEmpty(); }));
  EXPECT_EQ(Network_PeerMemory(), 0);
  EXPECT_EQ(Net("network_send_packet", {Num(b), Num(buffer), Num(double(three.size()))}),
            double(three.size() + 12));
  std::string got = peerB.Read(1012 + three.size() + 12, 20000);
  ASSERT_EQ(got.size(), 1012 + three.size() + 12);
  EXPECT_TRUE(got.substr(1012 + 12) == three);
}

// Peers that never read hold the whole budget. Fifty newcomers to a server still get their greeting
// (the system takes it at once, so it holds nothing here), complete their handshakes and exchange a
// packet each way; a send that would have to wait is still refused.
TEST_F(NetMemory, PeersThatNeverReadLockNobodyOut) {
  Network_SetPeerMemoryBounds(4 << 20, 0, 0);
  RawPeer hoarderA, hoarderB;
  int32_t a = Connected(&hoarderA), b = Connected(&hoarderB);
  const std::string half = Bytes(512u << 10, 1);
  int32_t buffer = MakeBuffer(half);
  int32_t refused = 0;
  for (int i = 0; i < 16 && refused < 2; i++)
    refused += Net("network_send_raw", {Num(i % 2 ? b : a), Num(buffer), Num(double(half.size()))}) < 0;
  ASSERT_EQ(refused, 2);
  ASSERT_GT(Network_PeerMemory(), (4 << 20) - 2 * int64_t(half.size()));

  int32_t server = int32_t(Net("network_create_server", {Num(0), Num(0), Num(64)}));
  ASSERT_GE(server, 0);
  uint16_t port = Network_LocalPort(server);
  const std::string hello(reinterpret_cast<const char*>(kHello), sizeof kHello);
  const std::string acknowledgement(reinterpret_cast<const char*>(kAcknowledgement), 12);
  std::vector<RawPeer> newcomers(50);
  for (size_t i = 0; i < newcomers.size(); i++) {
    RawPeer& p = newcomers[i];
    ASSERT_TRUE(p.Connect(port)) << i;
    ASSERT_EQ(p.Read(18), std::string("KQ:Remote-Connect\0", 18)) << i;
    ASSERT_TRUE(p.Write(hello)) << i;
    ASSERT_EQ(p.Read(12), acknowledgement) << i;
  }
  ASSERT_TRUE(PollUntil([&] { return OfType(1).size() == newcomers.size(); }));
  int32_t replied = 0;
  OnEvent() = [&](const NetEvent& e) {
    if (e.type != 3) return;
    std::string answer = "re:" + e.data;
    int32_t reply = MakeBuffer(answer);
    replied += Net("network_send_packet", {Num(e.id), Num(reply), Num(double(answer.size()))}) ==
               double(answer.size() + 12);
    Net("buffer_delete", {Num(reply)});
  };
  for (size_t i = 0; i < newcomers.size(); i++)
    ASSERT_TRUE(newcomers[i].Write(Packet("n" + std::to_string(i)))) << i;
  ASSERT_TRUE(PollUntil([&] { return OfType(3).size() == newcomers.size(); }, 20000));
  EXPECT_EQ(replied, int32_t(newcomers.size()));
  for (size_t i = 0; i < newcomers.size(); i++) {
    std::string answer = "re:n" + std::to_string(i);
    EXPECT_EQ(newcomers[i].Read(12 + answer.size()), Packet(answer)) << i;
  }
  EXPECT_EQ(Net("network_send_raw", {Num(a), Num(buffer), Num(double(half.size()))}), -1);
  EXPECT_LE(Network_PeerMemory(), 4 << 20);
}

// A send to a server's client that would leave more than an outbox holds closes the connection (part
// of it went already); the server then sees the client leave: the disconnect event comes and its entry
// is freed.
TEST_F(NetMemory, AClientWhoseConnectionASendClosedLeavesTheServer) {
  int32_t server = int32_t(Net("network_create_server_raw", {Num(0), Num(0), Num(4)}));
  ASSERT_GE(server, 0);
  RawPeer peer;
  ASSERT_TRUE(peer.Connect(Network_LocalPort(server)));
  ASSERT_TRUE(PollUntil([&] { return OfType(1).size() == 1; }));
  int32_t client = int32_t(OfType(1)[0].socket);
  // The system keeps little of what is sent, whatever the machine's buffer tuning.
  int small = 4096;
  setsockopt(peer.fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  setsockopt(SocketTable[client].socket->handle, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  const std::string bytes = Bytes(size_t(kOutboxLimit) + (4u << 20), 5);
  int32_t buffer = MakeBuffer(bytes);
  EXPECT_EQ(Net("network_send_raw", {Num(client), Num(buffer), Num(double(bytes.size()))}), -1);
  Net("buffer_delete", {Num(buffer)});
  EXPECT_NE(console_.text.find("too many to keep for a slow peer; connection closed"), std::string::npos)
      << console_.text;
  ASSERT_TRUE(PollUntil([&] { return OfType(2).size() == 1; }));
  EXPECT_EQ(OfType(2)[0].socket, client);
  EXPECT_EQ(OfType(2)[0].id, server);
  EXPECT_FALSE(Network_EntryUsed(client));
}

// Clients of a raw server each send part of a packet of 1 MiB. When the parts held pass the budget,
// the connection holding the largest loses it and is closed (its disconnect event comes); the others
// finish their packets, and the buffers go back to their first size.
TEST_F(NetMemory, PartsOfPacketsPastTheBudgetCloseTheLargestHolder) {
  int32_t server = int32_t(Net("network_create_server_raw", {Num(0), Num(0), Num(8)}));
  ASSERT_GE(server, 0);
  const std::string payloadA = Bytes(1u << 20, 1), payloadB = Bytes(1u << 20, 2),
                    payloadC = Bytes(1u << 20, 3);
  RawPeer a, b, c;
  std::vector<int32_t> index;
  for (RawPeer* p : {&c, &a, &b}) {
    ASSERT_TRUE(p->Connect(Network_LocalPort(server)));
    ASSERT_TRUE(PollUntil([&] { return OfType(1).size() == index.size() + 1; }));
    index.push_back(int32_t(OfType(1).back().socket));
  }
  int32_t ic = index[0], ia = index[1], ib = index[2];
  auto held = [](int32_t s) { return SocketTable[s].socket->reader.Held(); };
  // C holds 1,000 KiB of its packet, A 200 KiB: within the budget.
  ASSERT_TRUE(Feed(c, Packet(payloadC).substr(0, 12 + (1000 << 10))));
  ASSERT_TRUE(PollUntil([&] { return held(ic) == 12 + (1000 << 10); }));
  ASSERT_TRUE(Feed(a, Packet(payloadA).substr(0, 12 + (200 << 10))));
  ASSERT_TRUE(PollUntil([&] { return held(ia) == 12 + (200 << 10); }));
  int64_t partsHeld = Network_PeerMemory();
  ASSERT_GT(partsHeld, 1100 << 10);
  Network_SetPeerMemoryBounds(partsHeld + (100 << 10), 0, 0);
  Network_Poll();
  EXPECT_TRUE(OfType(2).empty());
  // B's 300 KiB pass it: C, the largest, goes.
  ASSERT_TRUE(Feed(b, Packet(payloadB).substr(0, 12 + (300 << 10))));
  ASSERT_TRUE(PollUntil([&] { return OfType(2).size() == 1; }));
  EXPECT_EQ(OfType(2)[0].socket, ic);
  EXPECT_TRUE(c.SeesClose());
  EXPECT_NE(console_.text.find("is the largest"), std::string::npos) << console_.text;
  EXPECT_LE(Network_PeerMemory(), partsHeld + (100 << 10));
  // A and B finish theirs.
  ASSERT_TRUE(Feed(a, Packet(payloadA).substr(12 + (200 << 10))));
  ASSERT_TRUE(Feed(b, Packet(payloadB).substr(12 + (300 << 10))));
  ASSERT_TRUE(PollUntil([&] { return OfType(3).size() == 2; }));
  for (const NetEvent& e : OfType(3)) {
    ASSERT_TRUE(e.id == ia || e.id == ib) << e.id;
    EXPECT_TRUE(e.data == (e.id == ia ? payloadA : payloadB));
  }
  EXPECT_EQ(Network_PeerMemory(), 0);
  EXPECT_TRUE(Network_EntryUsed(ia));
  EXPECT_TRUE(Network_EntryUsed(ib));
  EXPECT_FALSE(Network_EntryUsed(ic));
}

}  // namespace
