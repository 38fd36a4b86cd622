// The packet framing over real loopback sockets: the bytes a packet is on the wire, a stream cut at
// every byte, two runners through a relay cutting inside headers, packets back to back, raw bytes
// (fewer than a header's among them, and the first bytes of a header that never comes whole),
// debugger packets and headers no peer of this runner sends.
#include <chrono>
#include <random>
#include <thread>

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/console.h"
#include "world/command_line.h"
#include "lib/buffer_table.h"
#include "net/framing.h"
#include "net/net_internal.h"
#include "net/network.h"
#include "tests/services/net_game.h"
#include "tests/support/builtin_call.h"

namespace {

class NetFraming : public NetGame {
 protected:
  // A script socket connected (raw) to a plain peer in the test; its index.
  int32_t Connected(RawPeer* peer) {
    if (listener_.fd < 0) listenerPort_ = listener_.Listen();
    int32_t s = int32_t(Net("network_create_socket", {Num(0)}));
    EXPECT_EQ(Net("network_connect_raw", {Num(s), Text("127.0.0.1"), Num(listenerPort_)}), 0);
    *peer = listener_.Accept();
    EXPECT_GE(peer->fd, 0);
    return s;
  }
  // Waits until at least n bytes wait in the script socket.
  static void Arrived(int32_t s, int32_t n) {
    for (int i = 0; i < 3000 && sock::Available(SocketTable[s].socket->handle) < n; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  static std::vector<std::string> Payloads() {
    std::vector<std::string> out;
    for (const NetEvent& e : Events())
      out.push_back(e.type == 3 ? e.data : "<event " + std::to_string(e.type) + ">");
    return out;
  }
  RawPeer listener_;
  uint16_t listenerPort_ = 0;
};

TEST_F(NetFraming, PacketsGoOnTheWireAsHeaderThenPayload) {
  RawPeer peer;
  int32_t s = Connected(&peer);
  int32_t b = MakeBuffer("abc");
  EXPECT_EQ(Net("network_send_packet", {Num(s), Num(b), Num(3)}), 15);
  EXPECT_EQ(peer.Read(15, 3000, false), std::string("\xDE\xC0\xAD\xDE\x0C\0\0\0\x03\0\0\0abc", 15));
  EXPECT_EQ(Net("network_send_packet", {Num(s), Num(b), Num(0)}), 12);
  EXPECT_EQ(peer.Read(12, 3000, false), std::string("\xDE\xC0\xAD\xDE\x0C\0\0\0\0\0\0\0", 12));
  // A size past the buffer sends what the buffer holds; a negative one sends nothing.
  EXPECT_EQ(Net("network_send_packet", {Num(s), Num(b), Num(1000)}), 15);
  EXPECT_EQ(peer.Read(15, 3000, false).substr(8, 4), std::string("\x03\0\0\0", 4));
  EXPECT_EQ(Net("network_send_packet", {Num(s), Num(b), Num(-1)}), -1);
  EXPECT_EQ(Net("network_send_raw", {Num(s), Num(b), Num(2)}), 2);
  EXPECT_EQ(peer.Read(2, 3000, false), "ab");
}

// TCP may cut the stream anywhere, inside a header too: the packets before the cut are handed over in
// the frame the cut arrives in, the first bytes of a header wait for the rest, and each packet comes
// once, whole.
TEST_F(NetFraming, AStreamCutAtEveryByteGivesEachPacketOnce) {
  RawPeer peer;
  int32_t s = Connected(&peer);
  const std::vector<std::string> payloads = {"hello", "", std::string(300, 'x'), "end"};
  std::string stream;
  std::vector<size_t> ends;
  for (const std::string& p : payloads) {
    stream += Packet(p);
    ends.push_back(stream.size());
  }
  for (size_t cut = 1; cut < stream.size(); cut++) {
    Events().clear();
    ASSERT_TRUE(peer.Write(stream.substr(0, cut)));
    Arrived(s, int32_t(cut));
    Network_Poll();
    size_t whole = 0;
    while (whole < ends.size() && ends[whole] <= cut) whole++;
    ASSERT_EQ(Payloads(), std::vector<std::string>(payloads.begin(), payloads.begin() + long(whole)))
        << "cut at " << cut;
    ASSERT_TRUE(peer.Write(stream.substr(cut)));
    ASSERT_TRUE(PollUntil([&] { return Events().size() >= payloads.size(); })) << "cut at " << cut;
    Network_Poll();
    ASSERT_EQ(Payloads(), payloads) << "cut at " << cut;
  }
}

TEST_F(NetFraming, PacketsBackToBackAreGivenInOrderInOnePoll) {
  RawPeer peer;
  int32_t s = Connected(&peer);
  std::vector<int32_t> buffers;
  OnEvent() = [&](const NetEvent& e) { buffers.push_back(int32_t(e.buffer)); };
  std::string three = Packet("one") + Packet("two!") + Packet("three");
  ASSERT_TRUE(peer.Write(three));
  Arrived(s, int32_t(three.size()));
  Network_Poll();
  EXPECT_EQ(Payloads(), (std::vector<std::string>{"one", "two!", "three"}));
  ASSERT_EQ(Events().size(), 3u);
  EXPECT_EQ(Events()[1].size, 4);
  EXPECT_EQ(Events()[0].id, s);
  EXPECT_EQ(Events()[0].ip, "127.0.0.1");
  // Each buffer lives for its event only.
  for (int32_t b : buffers) EXPECT_EQ(Buffer_Get(b), nullptr);
}

TEST_F(NetFraming, RawBytesAndDebuggerPacketsAreGivenAsTheyCame) {
  RawPeer peer;
  int32_t s = Connected(&peer);
  // Bytes that begin no header: everything waiting, as one piece.
  ASSERT_TRUE(peer.Write("hello "));
  ASSERT_TRUE(peer.Write("raw"));
  Arrived(s, 9);
  Network_Poll();
  EXPECT_EQ(Payloads(), (std::vector<std::string>{"hello raw"}));
  // A debugger packet whole, its 44-byte header included, once its length is there.
  Events().clear();
  std::string debug("\xDE\xC0\x11\xBE\x2C\0\0\0\x32\0\0\0", 12);
  debug += std::string(38, 'd');
  ASSERT_TRUE(peer.Write(debug.substr(0, 30)));
  Arrived(s, 30);
  Network_Poll();
  EXPECT_TRUE(Events().empty());
  ASSERT_TRUE(peer.Write(debug.substr(30)));
  ASSERT_TRUE(PollUntil([&] { return !Events().empty(); }));
  EXPECT_EQ(Payloads(), (std::vector<std::string>{debug}));
}

// Fewer than 12 bytes that cannot begin a header are raw bytes, handed over in the frame they arrive
// in. Those that can (their first bytes match a header's) wait for the rest up to 2 s by the runner's
// clock, and are raw bytes once that is past, or as soon as the peer ends the stream: on a script's
// own socket, and on a raw server's client (whose bytes come before its disconnect event).
TEST_F(NetFraming, ACutHeaderWaitsItsTimeAndOtherShortBytesGoAtOnce) {
  struct Case {
    std::string piece;
    bool mayBeHeader;
  };
  const Case cases[] = {
      {std::string("\xDE", 1), true},
      {std::string("\xDE\xC0\xAD", 3), true},
      {std::string("\xDE\xC0\xAD\xDE\x0C\0\0\0\x05\0\0", 11), true},
      {std::string("\xDE\xC0\x11\xBE\x2C\0", 6), true},
      {std::string("\xDE\xC0\xAD\xDE\x0D", 5), false},
      {std::string("\xDF", 1), false},
      {"short", false},
  };
  UseFakeClock(1000000);
  int32_t server = int32_t(Net("network_create_server_raw", {Num(0), Num(0), Num(8)}));
  ASSERT_GE(server, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.piece));
    Events().clear();
    RawPeer peer;
    int32_t s = Connected(&peer);
    ASSERT_TRUE(peer.Write(c.piece));
    Arrived(s, int32_t(c.piece.size()));
    Network_Poll();
    if (c.mayBeHeader) {
      EXPECT_TRUE(Payloads().empty());
      AdvanceClock(net::kPartialHeaderWait);
      Network_Poll();
      EXPECT_TRUE(Payloads().empty());
      AdvanceClock(1);
      Network_Poll();
    }
    EXPECT_EQ(Payloads(), std::vector<std::string>{c.piece});
    Network_Poll();
    EXPECT_EQ(Payloads().size(), 1u);
    // The peer ends the stream: what waits goes at once.
    if (c.mayBeHeader) {
      Events().clear();
      ASSERT_TRUE(peer.Write(c.piece));
      Arrived(s, int32_t(c.piece.size()));
      Network_Poll();
      EXPECT_TRUE(Payloads().empty());
      ::shutdown(peer.fd, SHUT_WR);
      EXPECT_TRUE(PollUntil([&] { return !Events().empty(); }));
      EXPECT_EQ(Payloads(), std::vector<std::string>{c.piece});
    }
    Net("network_destroy", {Num(s)});

    for (bool closeAtOnce : {false, true}) {
      Events().clear();
      RawPeer client;
      ASSERT_TRUE(client.Connect(Network_LocalPort(server)));
      ASSERT_TRUE(PollUntil([&] { return OfType(1).size() == 1; }));
      int32_t accepted = int32_t(OfType(1)[0].socket);
      ASSERT_TRUE(client.Write(c.piece));
      if (closeAtOnce) {
        ::close(client.fd);
        client.fd = -1;
        ASSERT_TRUE(PollUntil([&] { return OfType(2).size() == 1; }));
        ASSERT_EQ(Events().size(), 3u);
        EXPECT_EQ(Events()[1].type, 3);
      } else {
        Arrived(accepted, int32_t(c.piece.size()));
        Network_Poll();
        if (c.mayBeHeader) {
          EXPECT_TRUE(OfType(3).empty());
          AdvanceClock(net::kPartialHeaderWait + 1);
          Network_Poll();
        }
      }
      ASSERT_EQ(OfType(3).size(), 1u) << closeAtOnce;
      EXPECT_EQ(OfType(3)[0].data, c.piece);
      EXPECT_EQ(OfType(3)[0].id, accepted);
      if (!closeAtOnce) Net("network_destroy", {Num(accepted)});
    }
  }
}

// Two runners through a relay that cuts the stream inside headers: the client connects with the
// handshake without blocking, then sends packets; the relay passes them on in pieces, the server
// served between pieces. Each header cut at every offset, and pieces of 1 to 700 bytes: every packet
// arrives whole, once, in order.
TEST_F(NetFraming, ThroughARelayCuttingInsideHeadersEveryPacketArrivesWholeOnce) {
  int32_t server = int32_t(Net("network_create_server", {Num(0), Num(0), Num(4)}));
  ASSERT_GE(server, 0);
  RawPeer relayListener;
  uint16_t relayPort = relayListener.Listen();
  Net("network_set_config", {Num(1), Num(1)});
  int32_t client = int32_t(Net("network_create_socket", {Num(0)}));
  ASSERT_EQ(Net("network_connect", {Num(client), Text("127.0.0.1"), Num(relayPort)}), 0);
  RawPeer up = relayListener.Accept();  // the client's side
  ASSERT_GE(up.fd, 0);
  RawPeer down;  // the server's side
  ASSERT_TRUE(down.Connect(Network_LocalPort(server)));
  auto readAll = [](RawPeer& from) {
    std::string out;
    char buffer[65536];
    for (;;) {
      pollfd pf{from.fd, POLLIN, 0};
      if (poll(&pf, 1, 0) != 1) return out;
      ssize_t r = recv(from.fd, buffer, sizeof buffer, 0);
      if (r <= 0) return out;
      out.append(buffer, size_t(r));
    }
  };
  // The handshake passes through the relay unchanged.
  ASSERT_TRUE(PollUntil([&] {
    std::string toServer = readAll(up), toClient = readAll(down);
    if (!toServer.empty()) {
      EXPECT_TRUE(down.Write(toServer));
    }
    if (!toClient.empty()) {
      EXPECT_TRUE(up.Write(toClient));
    }
    return !OfType(4).empty();
  }));
  ASSERT_EQ(OfType(4)[0].succeeded, 1);
  ASSERT_EQ(OfType(1).size(), 1u);
  int32_t accepted = int32_t(OfType(1)[0].socket);

  std::mt19937 random(85);
  std::vector<std::string> payloads;
  for (int i = 0; i < 60; i++) {
    std::string p(size_t(random() % 40), '\0');
    for (char& ch : p) ch = char(random());
    payloads.push_back(p);
  }
  payloads[7] = std::string(1000, 'y');
  // Where each stream is cut: every header at offset k (1 to 11), or pieces of 1 to 700 bytes.
  std::vector<std::vector<size_t>> plans;
  for (size_t k = 1; k < 12; k++) {
    std::vector<size_t> cuts;
    size_t at = 0;
    for (const std::string& p : payloads) {
      cuts.push_back(at + k);
      at += p.size() + 12;
    }
    plans.push_back(cuts);
  }
  for (int round = 0; round < 4; round++) {
    std::vector<size_t> cuts;
    for (size_t at = 1 + random() % 700; at < 60 * 52; at += 1 + random() % 700) cuts.push_back(at);
    plans.push_back(cuts);
  }
  for (size_t plan = 0; plan < plans.size(); plan++) {
    SCOPED_TRACE("plan " + std::to_string(plan));
    Events().clear();
    for (const std::string& p : payloads)
      ASSERT_EQ(Net("network_send_packet", {Num(client), Num(MakeBuffer(p)), Num(double(p.size()))}),
                double(p.size() + 12));
    size_t total = 0;
    for (const std::string& p : payloads) total += p.size() + 12;
    std::string stream;
    for (int i = 0; i < 3000 && stream.size() < total; i++) {
      stream += readAll(up);
      if (stream.size() < total) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(stream.size(), total);
    size_t from = 0;
    for (size_t cut : plans[plan]) {
      if (cut >= stream.size()) break;
      ASSERT_TRUE(down.Write(stream.substr(from, cut - from)));
      Arrived(accepted, int32_t(cut - from));
      Network_Poll();
      from = cut;
    }
    ASSERT_TRUE(down.Write(stream.substr(from)));
    ASSERT_TRUE(PollUntil([&] { return OfType(3).size() >= payloads.size(); }));
    Network_Poll();
    std::vector<std::string> got;
    for (const NetEvent& e : OfType(3)) {
      EXPECT_EQ(e.id, accepted);
      got.push_back(e.data);
    }
    ASSERT_EQ(got, payloads);
    EXPECT_EQ(Events().size(), payloads.size());
  }
}

// Headers no peer of this runner sends: the connection is closed with a line, nothing is given to
// the game, and nothing like the announced length is allocated.
TEST_F(NetFraming, HostileHeadersCloseTheConnection) {
  struct Case {
    const char* what;
    std::string header;
  };
  const Case cases[] = {
      {"payload of 4 GiB - 1", std::string("\xDE\xC0\xAD\xDE\x0C\0\0\0\xFF\xFF\xFF\xFF", 12)},
      {"payload wrapping to a total of 0", std::string("\xDE\xC0\xAD\xDE\x0C\0\0\0\xF4\xFF\xFF\xFF", 12)},
      {"payload one past the limit", std::string("\xDE\xC0\xAD\xDE\x0C\0\0\0\xF5\xFF\xFF\x00", 12)},
      {"debugger packet shorter than its header", std::string("\xDE\xC0\x11\xBE\x2C\0\0\0\x03\0\0\0", 12)},
      {"debugger packet of 2 GiB", std::string("\xDE\xC0\x11\xBE\x2C\0\0\0\xFF\xFF\xFF\x7F", 12)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Events().clear();
    Network_ResetWarnings();
    RawPeer peer;
    int32_t s = Connected(&peer);
    CaptureConsole capture;
    tagIConsole* saved = ReleaseConsole;
    ReleaseConsole = &capture;
    ASSERT_TRUE(peer.Write(c.header + "some bytes after it"));
    Arrived(s, int32_t(c.header.size()));
    Network_Poll();
    ReleaseConsole = saved;
    EXPECT_TRUE(Events().empty());
    EXPECT_NE(capture.text.find("closed"), std::string::npos) << capture.text;
    EXPECT_TRUE(peer.SeesClose());
    EXPECT_LE(SocketTable[s].socket->reader.BufferSize(), 65536);
    Net("network_destroy", {Num(s)});
  }
}

TEST_F(NetFraming, ThePacketLimitHoldsAndTheBufferGrowsOnlyWithWhatArrives) {
  net::Framing_SetPacketLimit(1000);
  RawPeer peer;
  int32_t s = Connected(&peer);
  ASSERT_TRUE(peer.Write(Packet(std::string(988, 'a'))));
  ASSERT_TRUE(PollUntil([&] { return !Events().empty(); }));
  EXPECT_EQ(Events()[0].size, 988);
  // A sender refuses what a reader would refuse.
  int32_t big = MakeBuffer(std::string(989, 'b'));
  EXPECT_EQ(Net("network_send_packet", {Num(s), Num(big), Num(989)}), -1);

  // A header announcing far more than arrives: the buffer follows the bytes, not the header.
  net::Framing_SetPacketLimit(0);
  Events().clear();
  std::string header("\xDE\xC0\xAD\xDE\x0C\0\0\0\0\0\xA0\0", 12);  // 10 MiB
  ASSERT_TRUE(peer.Write(header + std::string(100000, 'c')));
  Arrived(s, 50000);
  for (int i = 0; i < 20; i++) Network_Poll();
  EXPECT_TRUE(Events().empty());
  EXPECT_LT(SocketTable[s].socket->reader.BufferSize(), 1 << 20);
  EXPECT_GT(SocketTable[s].socket->reader.Held(), 12);
}

// What a send reports as sent reaches the peer, also when the socket is destroyed right after a send
// larger than the system takes at once: the rest goes out in later frames, then the connection
// closes.
TEST_F(NetFraming, WhatASendReportedReachesThePeerAfterTheSocketIsDestroyed) {
  struct Case {
    const char* what;
    const char* builtin;
    size_t size;
    size_t onWire;
  };
  const Case cases[] = {
      {"raw bytes", "network_send_raw", 20u << 20, 20u << 20},
      {"a packet", "network_send_packet", 15u << 20, (15u << 20) + 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RawPeer peer;
    int32_t s = Connected(&peer);
    std::string bytes(c.size, '\0');
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = char(i * 131 + i / 4096);
    int32_t b = MakeBuffer(bytes);
    EXPECT_EQ(Net(c.builtin, {Num(s), Num(b), Num(double(c.size))}), double(c.onWire));
    Net("buffer_delete", {Num(b)});
    ASSERT_FALSE(SocketTable[s].socket->OutboxEmpty());  // the system could not take it all at once
    Net("network_destroy", {Num(s)});
    std::string got = peer.Read(c.onWire, 20000);
    ASSERT_EQ(got.size(), c.onWire);
    EXPECT_TRUE(got.substr(got.size() - c.size) == bytes);
    if (c.onWire > c.size) {
      EXPECT_EQ(got.substr(0, 12), Packet(std::string()).substr(0, 8) + std::string("\0\0\xF0\0", 4));
    }
    EXPECT_TRUE(peer.SeesClose());
    EXPECT_EQ(Network_ClosingCount(), 0u);
  }
}

TEST_F(NetFraming, NetworkDebugDumpsWhatIsSentAndReceived) {
  g_RunnerFlags.networkDebug = true;
  CaptureConsole capture;
  tagIConsole* saved = DebugConsole;
  DebugConsole = &capture;
  RawPeer peer;
  int32_t s = Connected(&peer);
  int32_t b = MakeBuffer("Hi!");
  Net("network_send_packet", {Num(s), Num(b), Num(3)});
  ASSERT_TRUE(peer.Write(Packet("ok")));
  PollUntil([&] { return !Events().empty(); });
  DebugConsole = saved;
  EXPECT_NE(capture.text.find("WRI : 00000000 ::  48 69 21\t H i .\n"), std::string::npos) << capture.text;
  EXPECT_NE(capture.text.find("RCV : 00000000 ::  de c0 ad de 0c 00 00 00 02 00 00 00 6f 6b\t"),
            std::string::npos)
      << capture.text;
}

}  // namespace
