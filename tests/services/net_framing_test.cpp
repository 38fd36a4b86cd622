// The packet framing over real loopback sockets: the bytes a packet is on the wire, a stream cut at
// every byte past a header, packets back to back, raw bytes (fewer than a header's among them),
// debugger packets and headers no peer of this runner sends.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <thread>

#include "core/console.h"
#include "lib/buffer_table.h"
#include "net/framing.h"
#include "net/net_internal.h"
#include "net/network.h"
#include "world/command_line.h"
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
    for (const NetEvent& e : Events()) out.push_back(e.type == 3 ? e.data : "<event " + std::to_string(e.type) + ">");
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

// A sender writes each header whole (with its payload, in one write); the payload may arrive in any
// number of pieces.
TEST_F(NetFraming, AStreamCutAtEveryBytePastAHeaderGivesEachPacketOnce) {
  RawPeer peer;
  int32_t s = Connected(&peer);
  const std::vector<std::string> payloads = {"hello", "", std::string(300, 'x'), "end"};
  std::string stream;
  std::vector<size_t> ends;
  std::vector<bool> insideHeader;
  for (const std::string& p : payloads) {
    for (size_t i = 0; i < 12; i++) insideHeader.push_back(i > 0);
    insideHeader.resize(insideHeader.size() + p.size(), false);
    stream += Packet(p);
    ends.push_back(stream.size());
  }
  for (size_t cut = 1; cut < stream.size(); cut++) {
    if (insideHeader[cut]) continue;
    Events().clear();
    ASSERT_TRUE(peer.Write(stream.substr(0, cut)));
    Arrived(s, int32_t(cut));
    Network_Poll();
    size_t whole = 0;
    while (whole < ends.size() && ends[whole] <= cut) whole++;
    ASSERT_EQ(Payloads(), std::vector<std::string>(payloads.begin(), payloads.begin() + long(whole))) << "cut at " << cut;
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

// Fewer than 12 bytes are raw bytes, handed over in the frame they arrive in, whatever they begin
// with: on a script's own socket, and on a raw server's client, also when that client closes at once.
TEST_F(NetFraming, FewerBytesThanAHeaderAreHandedOverInTheFrameTheyArrive) {
  const std::string kPieces[] = {std::string("\xDE", 1), std::string("\xDE\xC0\xAD", 3),
                                 std::string("\xDE\xC0\xAD\xDE\x0C\0\0\0\x05\0\0", 11),
                                 std::string("\xDE\xC0\x11\xBE\x2C\0", 6), "short"};
  int32_t server = int32_t(Net("network_create_server_raw", {Num(0), Num(0), Num(8)}));
  ASSERT_GE(server, 0);
  for (const std::string& piece : kPieces) {
    SCOPED_TRACE(testing::PrintToString(piece));
    Events().clear();
    RawPeer peer;
    int32_t s = Connected(&peer);
    ASSERT_TRUE(peer.Write(piece));
    Arrived(s, int32_t(piece.size()));
    Network_Poll();
    EXPECT_EQ(Payloads(), std::vector<std::string>{piece});
    Net("network_destroy", {Num(s)});

    for (bool closeAtOnce : {false, true}) {
      Events().clear();
      RawPeer client;
      ASSERT_TRUE(client.Connect(Network_LocalPort(server)));
      ASSERT_TRUE(PollUntil([&] { return OfType(1).size() == 1; }));
      int32_t accepted = int32_t(OfType(1)[0].socket);
      ASSERT_TRUE(client.Write(piece));
      if (closeAtOnce) {
        ::close(client.fd);
        client.fd = -1;
        ASSERT_TRUE(PollUntil([&] { return OfType(2).size() == 1; }));
      } else {
        Arrived(accepted, int32_t(piece.size()));
        Network_Poll();
      }
      ASSERT_EQ(OfType(3).size(), 1u) << closeAtOnce;
      EXPECT_EQ(OfType(3)[0].data, piece);
      EXPECT_EQ(OfType(3)[0].id, accepted);
      if (!closeAtOnce) Net("network_destroy", {Num(accepted)});
    }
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
  EXPECT_NE(capture.text.find("WRI : \n00000000 ::  48 69 21\t H i .\n"), std::string::npos) << capture.text;
  EXPECT_NE(capture.text.find("RCV : \n00000000 ::  de c0 ad de 0c 00 00 00 02 00 00 00 6f 6b\t"), std::string::npos)
      << capture.text;
}

}  // namespace
