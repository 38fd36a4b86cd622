// Reliable UDP: the layer alone with its datagrams caught in memory and the clock moved by hand (the
// wire format, checksums, one sequence for every socket, new packets handed over at once and
// duplicates dropped, acknowledgement lists numbered, kept, resent and acknowledged, acknowledgements
// from anyone, resends without end, the ring-full flush, bounds), then sockets of the table over
// loopback: made again on the same port, and through a lossy relay.
#include <algorithm>
#include <deque>
#include <random>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include "core/console.h"
#include "core/crc32.h"
#include "core/timing.h"
#include "net/net_internal.h"
#include "net/network.h"
#include "net/rely.h"
#include "tests/services/net_game.h"
#include "tests/support/builtin_call.h"

namespace {

uint32_t Word(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
         uint32_t(uint8_t(s[at + 3])) << 24;
}

struct Datagram {
  int32_t socket;
  std::string host;
  int32_t port;
  std::string bytes;
};

std::vector<Datagram> g_sent;
int32_t g_sendResult = 0;  // 0: the length; else this
int64_t g_now = 0;

int32_t CatchSend(int32_t socket, const char* host, int32_t port, const uint8_t* bytes, size_t length) {
  g_sent.push_back({socket, host, port, std::string(reinterpret_cast<const char*>(bytes), length)});
  return g_sendResult ? g_sendResult : int32_t(length);
}
int64_t Clock() { return g_now; }

std::string Packet(uint8_t kind, uint32_t id, const std::string& payload) {
  std::vector<uint8_t> p =
      RELY_BuildPacket(kind, id, reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
  return std::string(p.begin(), p.end());
}
std::string Ids(std::initializer_list<uint32_t> ids) {
  std::string out;
  for (uint32_t id : ids)
    for (int i = 0; i < 4; i++) out.push_back(char(id >> (8 * i)));
  return out;
}

class NetRelyLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    RELY_Clear();
    RELY_SetTransport(CatchSend);
    g_sent.clear();
    g_sendResult = 0;
    g_now = 1000000;
    Timing_SetSource(Clock, nullptr);
    saved_ = DebugConsole;
    DebugConsole = &debug_;
  }
  void TearDown() override {
    DebugConsole = saved_;
    Timing_SetSource(nullptr, nullptr);
    RELY_SetTransport(nullptr);
    RELY_Clear();
  }
  // What the layer gives the game for a datagram from 127.0.0.1:port on the socket; "<none>" for null.
  static std::string Unwrap(const std::string& bytes, int32_t port = 1000, int32_t socket = 7) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(bytes.data());
    const uint8_t* p = RELY_Unwrap(socket, b, int32_t(bytes.size()), "127.0.0.1", port);
    return p ? bytes.substr(size_t(p - b)) : "<none>";
  }
  static int32_t Send(int32_t socket, int32_t port, const std::string& payload) {
    return RELY_SendReliable(socket, "127.0.0.1", port, reinterpret_cast<const uint8_t*>(payload.data()),
                             int64_t(payload.size()));
  }
  static size_t Pending(uint8_t kind) {
    return size_t(std::count_if(RelyPendingList.begin(), RelyPendingList.end(),
                                [&](const RelyPending& p) { return p.packet[4] == kind; }));
  }
  CaptureConsole debug_;
  tagIConsole* saved_ = nullptr;
};

TEST_F(NetRelyLayer, PacketsAreChecksummedNumberedAndHandedOverFromTheirPayload) {
  EXPECT_EQ(Crc32_Buffer("123456789", 9), 0x340BC6D9u);
  uint32_t id = RelySequence;
  EXPECT_EQ(Send(3, 2000, "0123456789"), 10);
  ASSERT_EQ(g_sent.size(), 1u);
  std::string wire = g_sent[0].bytes;
  ASSERT_EQ(wire.size(), 22u);
  EXPECT_EQ(Word(wire, 0), Crc32_Buffer(wire.data() + 4, 18));
  EXPECT_EQ(wire.substr(4, 4), std::string("\x01\0\0\0", 4));
  EXPECT_EQ(Word(wire, 8), id);
  EXPECT_EQ(wire.substr(12), "0123456789");
  EXPECT_EQ(g_sent[0].port, 2000);
  EXPECT_EQ(g_sent[0].socket, 3);
  EXPECT_EQ(Unwrap(wire), "0123456789");

  // A plain packet is handed over from its ninth byte; every byte changed from the fifth on, or in
  // the checksum, drops the packet with the checksum line; an unknown kind is dropped with its line;
  // short datagrams are dropped.
  std::string plain = Packet(RELY_PLAIN, 0, "ABCDE").erase(8, 4);  // a plain packet has no number
  uint32_t crc = Crc32_Buffer(plain.data() + 4, plain.size() - 4);
  for (int i = 0; i < 4; i++) plain[size_t(i)] = char(crc >> (8 * i));
  EXPECT_EQ(Unwrap(plain), "ABCDE");
  for (size_t at = 0; at < wire.size(); at++) {
    std::string bad = Packet(RELY_DATA, 77, "0123456789");
    bad[at] = char(bad[at] ^ 0x20);
    debug_.text.clear();
    EXPECT_EQ(Unwrap(bad), "<none>") << at;
    EXPECT_EQ(debug_.text, "RELY: crc on incoming packet from 127.0.0.1:1000 does not match, discarding!\n")
        << at;
  }
  EXPECT_EQ(Unwrap(Packet(9, 78, "")), "<none>");
  EXPECT_NE(debug_.text.find("RELY: malformed packet from 127.0.0.1:1000 (unknown type).  discarding!\n"),
            std::string::npos);
  EXPECT_EQ(Unwrap("short"), "<none>");
  EXPECT_EQ(Unwrap(Packet(RELY_DATA, 79, "").substr(0, 11)), "<none>");
}

// One counter for every socket: a socket destroyed and made again on the same index goes on with new
// numbers, which its receiver takes as new; acknowledgement lists take numbers from it too.
TEST_F(NetRelyLayer, OneSequenceNumbersThePacketsOfEverySocket) {
  uint32_t first = RelySequence;
  Send(3, 2000, "a");
  Send(4, 2001, "b");
  Send(3, 2002, "c");
  ASSERT_EQ(g_sent.size(), 3u);
  EXPECT_EQ(Word(g_sent[0].bytes, 8), first);
  EXPECT_EQ(Word(g_sent[1].bytes, 8), first + 1);
  EXPECT_EQ(Word(g_sent[2].bytes, 8), first + 2);
  EXPECT_EQ(Unwrap(g_sent[0].bytes), "a");
  g_now += RelyAckDelay + 1;
  RELY_Update();
  ASSERT_EQ(g_sent.size(), 4u);
  EXPECT_EQ(uint8_t(g_sent[3].bytes[4]), RELY_ACKS);
  EXPECT_EQ(Word(g_sent[3].bytes, 8), first + 3);

  // The sender's socket goes and is made again: its next packet is new to the receiver.
  RELY_ForgetSocket(3);
  EXPECT_EQ(Pending(RELY_DATA), 1u);  // socket 4's
  Send(3, 1000, "again");
  EXPECT_EQ(Word(g_sent.back().bytes, 8), first + 4);
  EXPECT_EQ(Unwrap(g_sent.back().bytes), "again");
}

TEST_F(NetRelyLayer, EveryNewPacketIsHandedOverAtOnceAndDuplicatesAreDropped) {
  std::vector<std::string> got;
  for (uint32_t id : {5u, 3u, 3u, 9u, 4u, 5u, 1000u})
    got.push_back(Unwrap(Packet(RELY_DATA, id, "m" + std::to_string(id))));
  EXPECT_EQ(got, (std::vector<std::string>{"m5", "m3", "<none>", "m9", "m4", "<none>", "m1000"}));
  EXPECT_NE(debug_.text.find("Already received packet 3 from 127.0.0.1:1000\n"), std::string::npos);
  EXPECT_NE(debug_.text.find("Already received packet 5 from 127.0.0.1:1000\n"), std::string::npos);
  // Another port, or another socket, is another peer.
  EXPECT_EQ(Unwrap(Packet(RELY_DATA, 3, "p"), 1001), "p");
  EXPECT_EQ(Unwrap(Packet(RELY_DATA, 3, "s"), 1000, 8), "s");
  EXPECT_EQ(RelyPeerList.size(), 3u);
}

// Lists carry their own number; they are kept and resent until acknowledged, and a list received is
// recorded and acknowledged in the next list.
TEST_F(NetRelyLayer, AcknowledgementListsAreNumberedResentAndAcknowledged) {
  EXPECT_EQ(Unwrap(Packet(RELY_DATA, 40, "one")), "one");
  EXPECT_EQ(Unwrap(Packet(RELY_DATA, 41, "two")), "two");
  g_now += RelyAckDelay;
  RELY_Update();
  EXPECT_TRUE(g_sent.empty());  // not more than a second yet
  g_now += 1;
  uint32_t listId = RelySequence;
  RELY_Update();
  ASSERT_EQ(g_sent.size(), 1u);
  std::string list = g_sent[0].bytes;
  EXPECT_EQ(list, Packet(RELY_ACKS, listId, Ids({40, 41})));
  EXPECT_EQ(g_sent[0].port, 1000);
  EXPECT_EQ(g_sent[0].socket, 7);
  ASSERT_EQ(RelyPendingList.size(), 1u);
  EXPECT_EQ(RelyPendingList.front().id, listId);
  // Nothing new waits: no list goes, however long.
  g_now += 2 * RelyAckDelay;
  RELY_Update();
  EXPECT_EQ(g_sent.size(), 1u);
  // Unacknowledged, the list goes again after 3 s, as it was.
  g_now += RelyResendDelay;
  RELY_Update();
  ASSERT_EQ(g_sent.size(), 2u);
  EXPECT_EQ(g_sent[1].bytes, list);
  // The peer's list naming it ends it; that list is new here, so its number is acknowledged next.
  EXPECT_EQ(Unwrap(Packet(RELY_ACKS, 900, Ids({listId}))), "<none>");
  EXPECT_TRUE(RelyPendingList.empty());
  EXPECT_EQ(Unwrap(Packet(RELY_ACKS, 900, Ids({}))), "<none>");  // the same list again: a duplicate
  EXPECT_NE(debug_.text.find("Already received packet 900 from 127.0.0.1:1000\n"), std::string::npos);
  g_now += RelyAckDelay + 1;
  uint32_t next = RelySequence;
  RELY_Update();
  ASSERT_EQ(g_sent.size(), 3u);
  EXPECT_EQ(g_sent[2].bytes, Packet(RELY_ACKS, next, Ids({900})));
}

// An acknowledgement ends the first packet with its number whoever sends it; a packet never
// acknowledged goes again every 3 s, one packet a frame, for as long as its socket lives and its
// sends succeed.
TEST_F(NetRelyLayer, AcknowledgementsCountFromAnyoneAndResendsGoOnWhileTheSocketLives) {
  uint32_t a = RelySequence;
  Send(3, 2000, "to 2000");
  EXPECT_EQ(Unwrap(Packet(RELY_ACKS, 500, Ids({a})), 2999, 9), "<none>");
  EXPECT_EQ(Pending(RELY_DATA), 0u);
  RELY_Clear();  // (the list received would be acknowledged by one of ours, resent in turn)

  uint32_t b = RelySequence;
  Send(3, 2000, "lost");
  Send(3, 2000, "lost too");
  auto dataSent = [] {
    std::vector<uint32_t> ids;
    for (const Datagram& d : g_sent)
      if (uint8_t(d.bytes[4]) == RELY_DATA) ids.push_back(Word(d.bytes, 8));
    return ids;
  };
  g_sent.clear();
  for (int round = 1; round <= 12; round++) {
    g_now += RelyResendDelay + 1;
    RELY_Update();
    EXPECT_EQ(dataSent(), std::vector<uint32_t>({b})) << round;
    RELY_Update();
    RELY_Update();
    EXPECT_EQ(dataSent(), std::vector<uint32_t>({b, b + 1})) << round;
    g_sent.clear();
  }
  EXPECT_EQ(Pending(RELY_DATA), 2u);
  // A failing send gives a packet up; a destroyed socket's packets go at once.
  g_sendResult = -2;
  g_now += RelyResendDelay + 1;
  RELY_Update();
  EXPECT_EQ(Pending(RELY_DATA), 0u);
  g_sendResult = 0;
  Send(5, 2000, "x");
  RELY_ForgetSocket(5);
  EXPECT_TRUE(RelyPendingList.empty());
  // What a send gives back: the payload bytes, -4 for no more than the header, a failure less 12.
  g_sendResult = 12;
  EXPECT_EQ(Send(5, 2000, "abc"), -4);
  g_sendResult = -2;
  EXPECT_EQ(Send(5, 2000, "abc"), -14);
  EXPECT_EQ(RelyPendingList.size(), 2u);  // kept all the same
}

// A number may be awaited by more than one packet: an acknowledgement takes the first in the list,
// the list's order being that of the last sends (a resend moves a packet to the end).
TEST_F(NetRelyLayer, AnAcknowledgementTakesTheFirstPacketWithItsNumber) {
  for (int32_t port : {1, 2, 3})
    RELY_QueuePending(4, "127.0.0.1", port, RELY_BuildPacket(RELY_DATA, 77, nullptr, 0), 77);
  RELY_QueuePending(4, "127.0.0.1", 4, RELY_BuildPacket(RELY_DATA, 78, nullptr, 0), 78);
  auto ports = [] {
    std::vector<int32_t> out;
    for (const RelyPending& p : RelyPendingList) out.push_back(p.port);
    return out;
  };
  g_now += RelyResendDelay + 1;
  RELY_Update();  // the first (port 1) goes again and to the end
  EXPECT_EQ(ports(), (std::vector<int32_t>{2, 3, 4, 1}));
  EXPECT_EQ(Unwrap(Packet(RELY_ACKS, 600, Ids({77}))), "<none>");
  EXPECT_EQ(ports(), (std::vector<int32_t>{3, 4, 1}));
  EXPECT_EQ(Unwrap(Packet(RELY_ACKS, 601, Ids({77, 78, 79, 77}))), "<none>");
  EXPECT_TRUE(RelyPendingList.empty());
  EXPECT_FALSE(RELY_Acknowledge(77));
}

TEST_F(NetRelyLayer, AFullRingIsAcknowledgedAtOnce) {
  uint32_t base = 5000;
  for (uint32_t i = 0; i < 253; i++) Unwrap(Packet(RELY_DATA, base + i, "r"));
  EXPECT_TRUE(g_sent.empty());
  Unwrap(Packet(RELY_DATA, base + 253, "r"));
  ASSERT_EQ(g_sent.size(), 1u);
  EXPECT_EQ(g_sent[0].bytes.size(), 12u + 254 * 4);
  EXPECT_EQ(Word(g_sent[0].bytes, 12), base);
  EXPECT_EQ(Word(g_sent[0].bytes, 12 + 253 * 4), base + 253);
  // The next ones go in the following flush; the ring wraps.
  Unwrap(Packet(RELY_DATA, base + 254, "r"));
  Unwrap(Packet(RELY_DATA, base + 255, "r"));
  g_now += RelyAckDelay + 1;
  RELY_Update();
  ASSERT_EQ(g_sent.size(), 2u);
  EXPECT_EQ(g_sent[1].bytes.substr(12), Ids({base + 254, base + 255}));
  // A number still in the ring is a duplicate; one written over 255 numbers ago is not.
  EXPECT_EQ(Unwrap(Packet(RELY_DATA, base + 100, "old")), "<none>");
  EXPECT_EQ(Unwrap(Packet(RELY_DATA, base, "older")), "older");
}

TEST_F(NetRelyLayer, PeersAndBytesAwaitingAcknowledgementAreBounded) {
  CaptureConsole release;
  tagIConsole* savedRelease = ReleaseConsole;
  ReleaseConsole = &release;
  Network_ResetWarnings();
  for (int32_t port = 1; port <= int32_t(kRelyMaxPeers); port++)
    EXPECT_EQ(Unwrap(Packet(RELY_DATA, 1, "p"), port), "p");
  EXPECT_EQ(Unwrap(Packet(RELY_DATA, 1, "p"), 60000), "<none>");
  EXPECT_NE(release.text.find("RELY: 256 peers already; packet 1 from 127.0.0.1:60000 ignored"),
            std::string::npos)
      << release.text;
  // Once the one heard from least recently has been quiet a while, it makes room.
  g_now += 10000001;
  Unwrap(Packet(RELY_DATA, 2, "p"), 2);  // heard again
  EXPECT_EQ(Unwrap(Packet(RELY_DATA, 1, "p"), 60000), "p");
  EXPECT_EQ(RelyPeerList.size(), kRelyMaxPeers);
  EXPECT_EQ(RELY_FindPeer("127.0.0.1", 1, 7), nullptr);
  EXPECT_NE(RELY_FindPeer("127.0.0.1", 2, 7), nullptr);

  // Packets awaiting acknowledgement: a send past the bound is refused and nothing goes.
  RELY_Clear();
  std::string big(8 * 1024 * 1024, 'b');
  for (int i = 0; i < 7; i++) {
    EXPECT_EQ(Send(1, 9, big), int32_t(big.size()));
    g_sent.clear();
  }
  EXPECT_EQ(Send(1, 9, big), -1);
  EXPECT_TRUE(g_sent.empty());
  EXPECT_NE(release.text.find("more refused"), std::string::npos);
  ReleaseConsole = savedRelease;
}

// ---------------------------------------------------------------------------------------------------
// Sockets of the table over loopback.

class NetRelyRelay : public NetGame {
 protected:
  static int32_t Reliable(uint16_t port) {
    int32_t s = int32_t(Net("network_create_socket_ext", {Num(1), Num(port)}));
    EXPECT_GE(s, 0);
    Net("network_set_config", {Num(2), Num(s)});
    return s;
  }
  static void SendText(int32_t from, uint16_t to, const std::string& text) {
    int32_t buffer = MakeBuffer(text);
    EXPECT_EQ(Net("network_send_udp",
                  {Num(from), Text("127.0.0.1"), Num(to), Num(buffer), Num(double(text.size()))}),
              double(text.size()));
    Net("buffer_delete", {Num(buffer)});
  }
  static std::vector<std::string> ArrivedAt(int32_t socket) {
    std::vector<std::string> got;
    for (const NetEvent& e : Events())
      if (e.type == 3 && e.id == socket) got.push_back(e.data);
    return got;
  }
  static size_t DataAwaitingAcknowledgement() {
    size_t n = 0;
    for (const RelyPending& p : RelyPendingList) n += p.packet[4] == RELY_DATA ? 1 : 0;
    return n;
  }
};

// A sender destroyed and made again on the same port goes on with new numbers, so its first packets
// are new to the receiver; a receiver made again hands over the first packet it gets at once.
TEST_F(NetRelyRelay, SocketsMadeAgainOnTheSamePortGoOnAtOnce) {
  UseFakeClock(0);
  int32_t a = Reliable(0), b = Reliable(0);
  uint16_t portA = Network_LocalPort(a), portB = Network_LocalPort(b);
  SendText(a, portB, "first");
  SendText(a, portB, "second");
  ASSERT_TRUE(PollUntil([&] { return ArrivedAt(b).size() == 2; }));
  AdvanceClock(RelyAckDelay + 1);
  ASSERT_TRUE(PollUntil([&] { return DataAwaitingAcknowledgement() == 0; }));

  Net("network_destroy", {Num(a)});
  a = Reliable(portA);
  SendText(a, portB, "third");
  ASSERT_TRUE(PollUntil([&] { return ArrivedAt(b).size() == 3; }));

  Net("network_destroy", {Num(b)});
  b = Reliable(portB);
  Events().clear();
  SendText(a, portB, "fourth");
  ASSERT_TRUE(PollUntil([&] { return ArrivedAt(b).size() == 1; }));
  EXPECT_EQ(ArrivedAt(b), std::vector<std::string>{"fourth"});
}

// 2,000 packets await acknowledgement from a peer that never acknowledges; anyone's list of 16,000
// numbers nobody sent looks at no packet (each number is one look-up, not a walk of the 2,000), and a
// list of the 2,000 numbers looks at each packet once and ends them all.
TEST_F(NetRelyRelay, AnAcknowledgementListCostsOneLookUpPerNumber) {
  int32_t s = Reliable(0);
  RawPeer silent, stranger;
  uint16_t silentPort = silent.Udp();
  stranger.Udp();
  uint32_t first = RelySequence;
  for (int i = 0; i < 2000; i++) SendText(s, silentPort, "m" + std::to_string(i));
  ASSERT_EQ(DataAwaitingAcknowledgement(), 2000u);
  auto list = [](uint32_t id, const std::vector<uint32_t>& ids) {
    std::string numbers;
    for (uint32_t n : ids)
      for (int b = 0; b < 4; b++) numbers.push_back(char(n >> (8 * b)));
    std::vector<uint8_t> p =
        RELY_BuildPacket(RELY_ACKS, id, reinterpret_cast<const uint8_t*>(numbers.data()), numbers.size());
    return std::string(p.begin(), p.end());
  };
  std::vector<uint32_t> unknown;
  for (uint32_t i = 0; i < 16000; i++) unknown.push_back(first + 100000 + i * 7);
  uint64_t before = RELY_RecordsExamined();
  size_t peers = RelyPeerList.size();
  ASSERT_TRUE(stranger.SendTo(Network_LocalPort(s), list(5000000, unknown)));
  ASSERT_TRUE(PollUntil([&] { return RelyPeerList.size() == peers + 1; }));
  EXPECT_EQ(RELY_RecordsExamined() - before, 0u);
  EXPECT_EQ(DataAwaitingAcknowledgement(), 2000u);

  std::vector<uint32_t> sent;
  for (uint32_t i = 0; i < 2000; i++) sent.push_back(first + 1999 - i);
  before = RELY_RecordsExamined();
  ASSERT_TRUE(stranger.SendTo(Network_LocalPort(s), list(5000001, sent)));
  ASSERT_TRUE(PollUntil([&] { return DataAwaitingAcknowledgement() == 0; }));
  EXPECT_EQ(RELY_RecordsExamined() - before, 2000u);
}

// Through a relay that drops, repeats and reorders.

// Forwards A's datagrams (arriving at `front`) to B from `back`, and B's back to A, as told.
struct Relay {
  RawPeer front, back;
  uint16_t frontPort = 0, backPort = 0, portA = 0, portB = 0;
  std::mt19937 random{12345};
  double drop = 0, repeat = 0, delay = 0;
  std::deque<std::pair<bool, std::string>> delayed;  // (toward B, bytes)
  int32_t fromA = 0;

  void Open() {
    frontPort = front.Udp();
    backPort = back.Udp();
  }
  void Forward(bool towardB, const std::string& bytes) {
    (towardB ? back : front).SendTo(towardB ? portB : portA, bytes);
  }
  void Pump() {
    for (bool towardB : {true, false}) {
      RawPeer& in = towardB ? front : back;
      for (;;) {
        pollfd pf{in.fd, POLLIN, 0};
        if (poll(&pf, 1, 1) != 1) break;
        char buffer[65536];
        ssize_t r = recv(in.fd, buffer, sizeof buffer, 0);
        if (r < 0) break;
        std::string bytes(buffer, size_t(r));
        if (towardB) fromA++;
        std::uniform_real_distribution<double> u(0, 1);
        if (u(random) < drop) continue;
        if (u(random) < delay) {
          delayed.emplace_back(towardB, bytes);
          continue;
        }
        Forward(towardB, bytes);
        if (u(random) < repeat) Forward(towardB, bytes);
        if (!delayed.empty() && u(random) < 0.5) {
          Forward(delayed.front().first, delayed.front().second);
          delayed.pop_front();
        }
      }
    }
  }
};

TEST_F(NetRelyRelay, ThroughALossyRelayEveryMessageArrivesExactlyOnce) {
  UseFakeClock(0);
  int32_t a = int32_t(Net("network_create_socket_ext", {Num(1), Num(0)}));
  int32_t b = int32_t(Net("network_create_socket_ext", {Num(1), Num(0)}));
  Net("network_set_config", {Num(2), Num(a)});
  Net("network_set_config", {Num(2), Num(b)});
  Relay relay;
  relay.Open();
  relay.portA = Network_LocalPort(a);
  relay.portB = Network_LocalPort(b);

  // The first message lost: it goes again only once 3 s have passed.
  relay.drop = 1;
  int32_t first = MakeBuffer("m0");
  EXPECT_EQ(Net("network_send_udp", {Num(a), Text("127.0.0.1"), Num(relay.frontPort), Num(first), Num(2)}),
            2);
  relay.Pump();
  EXPECT_EQ(relay.fromA, 1);
  relay.drop = 0;
  AdvanceClock(3000000);
  Network_Poll();
  relay.Pump();
  EXPECT_EQ(relay.fromA, 1);
  AdvanceClock(1);
  Network_Poll();
  relay.Pump();
  EXPECT_EQ(relay.fromA, 2);

  // Then many, with drops, repeats and reordering both ways.
  relay.drop = 0.2;
  relay.repeat = 0.15;
  relay.delay = 0.15;
  const int kMessages = 300;
  std::vector<std::string> expected;
  for (int i = 0; i < kMessages; i++) expected.push_back("m" + std::to_string(i));
  int sent = 1;
  for (int frame = 0; frame < 5000 && ArrivedAt(b).size() < size_t(kMessages); frame++) {
    for (int k = 0; k < 4 && sent < kMessages; k++, sent++)
      SendText(a, relay.frontPort, expected[size_t(sent)]);
    relay.Pump();
    Network_Poll();
    AdvanceClock(100000);
  }
  // Each once; the order is the relay's.
  std::vector<std::string> got = ArrivedAt(b);
  std::sort(got.begin(), got.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(got, expected);
  // Every message is acknowledged in the end.
  relay.drop = relay.repeat = relay.delay = 0;
  for (int frame = 0; frame < 400 && DataAwaitingAcknowledgement() > 0; frame++) {
    relay.Pump();
    Network_Poll();
    AdvanceClock(100000);
  }
  EXPECT_EQ(DataAwaitingAcknowledgement(), 0u);
  EXPECT_EQ(ArrivedAt(b).size(), size_t(kMessages));

  // The same socket without the layer's header: network_send_udp_raw sends the bare bytes.
  Events().clear();
  int32_t bare = MakeBuffer("bare");
  EXPECT_EQ(Net("network_send_udp_raw", {Num(a), Text("127.0.0.1"), Num(relay.frontPort), Num(bare), Num(4)}),
            4);
  // (Acknowledgement lists go on flowing between the two, about once a second.)
  std::string received;
  for (int i = 0; i < 20 && received != "bare"; i++) received = relay.front.ReceiveFrom();
  EXPECT_EQ(received, "bare");
}

}  // namespace
