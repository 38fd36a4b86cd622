// Reliable UDP: the layer alone over a network in memory (the wire format, checksums, duplicates,
// order, numbers far ahead or behind, acknowledgements and resends, the ring-full flush, bounds),
// then two sockets of the table through a lossy relay on loopback with the clock moved by hand.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <deque>
#include <random>

#include "core/crc32.h"
#include "net/net_internal.h"
#include "net/network.h"
#include "net/rely.h"
#include "tests/services/net_game.h"
#include "tests/support/builtin_call.h"

namespace {

using net::RelyLayer;

sockaddr_in Address(uint32_t ip, uint16_t port) { return sock::MakeAddress(ip, port); }
std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }
uint32_t Word(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
         uint32_t(uint8_t(s[at + 3])) << 24;
}

struct Datagram {
  int32_t socket;
  sockaddr_in to;
  std::string bytes;
};

class FakeIo : public RelyLayer::Io {
 public:
  int32_t Send(int32_t socket, const sockaddr_in& to, const uint8_t* bytes, size_t length) override {
    sent.push_back({socket, to, std::string(reinterpret_cast<const char*>(bytes), length)});
    return int32_t(length);
  }
  bool Deliver(int32_t, const uint8_t* bytes, size_t length) override {
    delivered.emplace_back(reinterpret_cast<const char*>(bytes), length);
    return true;
  }
  void Debug(const std::string& line) override { debug += line; }
  void Warn(const std::string& line) override { warn += line; }
  std::vector<Datagram> sent;
  std::vector<std::string> delivered;
  std::string debug, warn;
};

// Two layers, each with its own address, and what travels between them.
struct Pair {
  FakeIo ioA, ioB;
  RelyLayer a{&ioA}, b{&ioB};
  sockaddr_in addrA = Address(0x7F000001, 1000), addrB = Address(0x7F000001, 2000);
  int64_t now = 0;
  // A's datagrams to B (and the other way), each through `keep` (false drops it).
  void Carry(const std::function<bool(const std::string&)>& keep = nullptr) {
    std::vector<Datagram> toB, toA;
    toB.swap(ioA.sent);
    toA.swap(ioB.sent);
    for (const Datagram& d : toB)
      if (!keep || keep(d.bytes)) b.Receive(7, addrA, reinterpret_cast<const uint8_t*>(d.bytes.data()), d.bytes.size(), now);
    for (const Datagram& d : toA)
      if (!keep || keep(d.bytes)) a.Receive(3, addrB, reinterpret_cast<const uint8_t*>(d.bytes.data()), d.bytes.size(), now);
  }
  void Send(const std::string& text) {
    a.SendReliable(3, addrB, reinterpret_cast<const uint8_t*>(text.data()), text.size(), now);
  }
};

std::string DataPacket(uint32_t id, const std::string& payload) {
  return Bytes(net::Rely_BuildPacket(net::RELY_DATA, id, reinterpret_cast<const uint8_t*>(payload.data()), payload.size()));
}

void Feed(RelyLayer& layer, const std::string& bytes, int64_t now = 0, uint16_t port = 1000) {
  layer.Receive(7, Address(0x7F000001, port), reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), now);
}

TEST(NetRely, PacketsAreChecksummedNumberedAndHandedOverFromTheirPayload) {
  EXPECT_EQ(Crc32_Buffer("123456789", 9), 0x340BC6D9u);
  Pair p;
  p.Send("0123456789");
  ASSERT_EQ(p.ioA.sent.size(), 1u);
  std::string wire = p.ioA.sent[0].bytes;
  ASSERT_EQ(wire.size(), 22u);
  EXPECT_EQ(Word(wire, 0), Crc32_Buffer(wire.data() + 4, 18));
  EXPECT_EQ(wire.substr(4, 4), std::string("\x01\0\0\0", 4));
  EXPECT_EQ(Word(wire, 8), 1u);
  EXPECT_EQ(wire.substr(12), "0123456789");
  p.Carry();
  EXPECT_EQ(p.ioB.delivered, (std::vector<std::string>{"0123456789"}));

  // A plain packet is handed over from its ninth byte; every byte changed from the fifth on, or in
  // the checksum, drops the packet with the checksum line; an unknown kind is dropped with its line.
  FakeIo io;
  RelyLayer layer(&io);
  std::string plain = Bytes(net::Rely_BuildPacket(net::RELY_PLAIN, 0, reinterpret_cast<const uint8_t*>("ABCDE"), 5));
  plain.erase(8, 4);  // a plain packet has no number
  plain.replace(0, 4, std::string(4, '\0'));
  uint32_t crc = Crc32_Buffer(plain.data() + 4, plain.size() - 4);
  for (int i = 0; i < 4; i++) plain[size_t(i)] = char(crc >> (8 * i));
  Feed(layer, plain);
  EXPECT_EQ(io.delivered, (std::vector<std::string>{"ABCDE"}));
  for (size_t at = 0; at < wire.size(); at++) {
    std::string bad = wire;
    bad[at] = char(bad[at] ^ 0x20);
    io.debug.clear();
    Feed(layer, bad);
    EXPECT_NE(io.debug.find("RELY: crc on incoming packet from 127.0.0.1:1000 does not match, discarding!"),
              std::string::npos)
        << at;
  }
  EXPECT_EQ(io.delivered.size(), 1u);
  Feed(layer, Bytes(net::Rely_BuildPacket(9, 1, nullptr, 0)));
  EXPECT_NE(io.debug.find("RELY: malformed packet from 127.0.0.1:1000 (unknown type).  discarding!"), std::string::npos);
  Feed(layer, "short");
  EXPECT_EQ(io.delivered.size(), 1u);
}

TEST(NetRely, EveryPacketIsHandedOverOnceAndInOrder) {
  FakeIo io;
  RelyLayer layer(&io);
  for (uint32_t id : {2u, 1u, 1u, 4u, 3u, 5u, 3u, 4u}) Feed(layer, DataPacket(id, "m" + std::to_string(id)));
  EXPECT_EQ(io.delivered, (std::vector<std::string>{"m1", "m2", "m3", "m4", "m5"}));
  EXPECT_NE(io.debug.find("Already received packet 1 from 127.0.0.1:1000"), std::string::npos);
  EXPECT_NE(io.debug.find("Already received packet 4 from 127.0.0.1:1000"), std::string::npos);
  EXPECT_EQ(layer.HeldBytes(), 0u);
}

TEST(NetRely, NumbersFarAheadOrBehindAreIgnoredWithALine) {
  FakeIo io;
  RelyLayer layer(&io);
  for (uint32_t id = 1; id <= 3000; id++) Feed(layer, DataPacket(id, "x"));
  ASSERT_EQ(io.delivered.size(), 3000u);
  Feed(layer, DataPacket(3001 + 1024, "ahead"));
  EXPECT_NE(io.warn.find("packet 4025 from 127.0.0.1:1000 is far ahead of packet 3001; ignored"), std::string::npos)
      << io.warn;
  Feed(layer, DataPacket(1500, "behind"));
  EXPECT_NE(io.warn.find("packet 1500 from 127.0.0.1:1000 is far behind packet 3001; ignored"), std::string::npos);
  Feed(layer, DataPacket(0, "zero"));
  EXPECT_NE(io.warn.find("without a number"), std::string::npos);
  Feed(layer, DataPacket(0x80000000u, "half way round"));
  EXPECT_EQ(io.delivered.size(), 3000u);
  // Just inside the window it is held until the gap before it closes.
  Feed(layer, DataPacket(3001 + 1023, "last"));
  EXPECT_EQ(io.delivered.size(), 3000u);
  EXPECT_EQ(layer.HeldBytes(), 4u);
  // A sender that started again is taken from its first packet.
  Feed(layer, DataPacket(1, "again"));
  EXPECT_NE(io.warn.find("numbers its packets from the start again"), std::string::npos);
  EXPECT_EQ(io.delivered.back(), "again");
  EXPECT_EQ(layer.HeldBytes(), 0u);
}

TEST(NetRely, AcknowledgementsComeOnceASecondAndMissingOnesBringResends) {
  Pair p;
  p.Send("one");
  p.Send("two");
  p.Carry();
  EXPECT_EQ(p.a.PendingCount(), 2u);
  p.now = 1000000;
  p.b.Update(p.now);
  EXPECT_TRUE(p.ioB.sent.empty());  // not more than a second yet
  p.now = 1000001;
  p.b.Update(p.now);
  ASSERT_EQ(p.ioB.sent.size(), 1u);
  std::string acks = p.ioB.sent[0].bytes;
  EXPECT_EQ(acks.size(), 20u);
  EXPECT_EQ(uint8_t(acks[4]), net::RELY_ACKS);
  EXPECT_EQ(Word(acks, 12), 1u);
  EXPECT_EQ(Word(acks, 16), 2u);
  // An acknowledgement from anywhere else cancels nothing.
  Feed(p.a, acks, p.now, 2001);
  p.a.Receive(4, p.addrB, reinterpret_cast<const uint8_t*>(acks.data()), acks.size(), p.now);
  EXPECT_EQ(p.a.PendingCount(), 2u);
  p.Carry();
  EXPECT_EQ(p.a.PendingCount(), 0u);
  // Acknowledgement lists are not acknowledged in turn.
  p.now += 5000000;
  p.a.Update(p.now);
  p.b.Update(p.now);
  EXPECT_TRUE(p.ioA.sent.empty());
  EXPECT_TRUE(p.ioB.sent.empty());

  // Lost acknowledgements: the packet goes again after 3 s, one a frame, and a duplicate is
  // acknowledged again.
  p.Send("three");
  p.Send("four");
  p.Carry();
  p.now += 1500000;
  p.b.Update(p.now);
  p.Carry([](const std::string& bytes) { return uint8_t(bytes[4]) != net::RELY_ACKS; });
  p.now += 1500000;  // 3 s after the send
  p.a.Update(p.now);
  EXPECT_TRUE(p.ioA.sent.empty());
  p.now += 1;
  p.a.Update(p.now);
  ASSERT_EQ(p.ioA.sent.size(), 1u);
  EXPECT_EQ(Word(p.ioA.sent[0].bytes, 8), 3u);
  p.a.Update(p.now);
  ASSERT_EQ(p.ioA.sent.size(), 2u);
  EXPECT_EQ(Word(p.ioA.sent[1].bytes, 8), 4u);
  p.Carry();
  EXPECT_EQ(p.ioB.delivered, (std::vector<std::string>{"one", "two", "three", "four"}));
  p.now += 1000001;
  p.b.Update(p.now);
  p.Carry();
  EXPECT_EQ(p.a.PendingCount(), 0u);
}

TEST(NetRely, APacketNeverAcknowledgedIsGivenUpAfterTenResends) {
  Pair p;
  p.Send("lost");
  for (int i = 0; i < 10; i++) {
    p.now += 3000001;
    p.a.Update(p.now);
  }
  EXPECT_EQ(p.ioA.sent.size(), 11u);
  EXPECT_EQ(p.a.PendingCount(), 1u);
  p.now += 3000001;
  p.a.Update(p.now);
  EXPECT_EQ(p.a.PendingCount(), 0u);
  EXPECT_NE(p.ioA.warn.find("packet 1 to 127.0.0.1:2000 was never acknowledged; given up after 10 resends"),
            std::string::npos);
}

TEST(NetRely, AMissingPacketTheSenderGaveUpOnIsPassedOnceItsWaitIsOver) {
  FakeIo io;
  RelyLayer layer(&io);
  for (uint32_t id : {1u, 3u, 4u}) Feed(layer, DataPacket(id, "m" + std::to_string(id)), 1000000);
  EXPECT_EQ(io.delivered, (std::vector<std::string>{"m1"}));
  layer.Update(1000000 + 35000000);
  EXPECT_EQ(io.delivered.size(), 1u);  // the sender may still be resending packet 2
  layer.Update(1000000 + 35000001);
  EXPECT_EQ(io.delivered, (std::vector<std::string>{"m1", "m3", "m4"}));
  EXPECT_NE(io.warn.find("RELY: packets 2 to 2 from 127.0.0.1:1000 never came; going on without them"),
            std::string::npos)
      << io.warn;
  EXPECT_EQ(layer.HeldBytes(), 0u);
  // The stream goes on in order; packet 2 arriving after all is an old one.
  Feed(layer, DataPacket(2, "m2"), 40000000);
  Feed(layer, DataPacket(5, "m5"), 40000000);
  EXPECT_EQ(io.delivered, (std::vector<std::string>{"m1", "m3", "m4", "m5"}));
}

TEST(NetRely, AFullRingIsAcknowledgedAtOnce) {
  FakeIo io;
  RelyLayer layer(&io);
  for (uint32_t id = 1; id <= 253; id++) Feed(layer, DataPacket(id, "r"));
  EXPECT_TRUE(io.sent.empty());
  Feed(layer, DataPacket(254, "r"));
  ASSERT_EQ(io.sent.size(), 1u);
  EXPECT_EQ(io.sent[0].bytes.size(), 12u + 254 * 4);
  EXPECT_EQ(Word(io.sent[0].bytes, 12 + 253 * 4), 254u);
  // The next ones go in the following flush.
  Feed(layer, DataPacket(255, "r"));
  layer.Update(1000001);
  ASSERT_EQ(io.sent.size(), 2u);
  EXPECT_EQ(io.sent[1].bytes.size(), 16u);
}

TEST(NetRely, PeersHeldBytesAndPendingBytesAreBounded) {
  FakeIo io;
  RelyLayer layer(&io);
  layer.Settings().maxPeers = 3;
  layer.Settings().heldPerPeer = 10;
  layer.Settings().pendingInAll = 100;
  for (uint16_t port = 1; port <= 4; port++) Feed(layer, DataPacket(1, "p"), 0, port);
  EXPECT_EQ(layer.PeerCount(), 3u);
  EXPECT_NE(io.warn.find("3 peers already; packets from 127.0.0.1:4 ignored"), std::string::npos);
  // A peer quiet for a while makes room.
  Feed(layer, DataPacket(1, "p"), 20000000, 4);
  EXPECT_EQ(layer.PeerCount(), 3u);
  EXPECT_EQ(io.delivered.size(), 4u);
  // Held for reordering: at most 10 bytes for one peer; the rest waits for its resend, unacknowledged.
  Feed(layer, DataPacket(3, "123456"), 20000000, 4);
  Feed(layer, DataPacket(4, "123456"), 20000000, 4);
  EXPECT_EQ(layer.HeldBytes(), 6u);
  EXPECT_NE(io.warn.find("too much held for 127.0.0.1:4; packet 4 left for its resend"), std::string::npos);
  // Packets awaiting acknowledgement: at most 100 bytes in all.
  std::string big(60, 'b');
  sockaddr_in to = Address(0x7F000001, 9);
  EXPECT_EQ(layer.SendReliable(1, to, reinterpret_cast<const uint8_t*>(big.data()), big.size(), 0), 60);
  EXPECT_EQ(layer.SendReliable(1, to, reinterpret_cast<const uint8_t*>(big.data()), big.size(), 0), -1);
  EXPECT_EQ(layer.PendingCount(), 1u);
  layer.ForgetSocket(1);
  layer.ForgetSocket(7);
  EXPECT_EQ(layer.PendingCount(), 0u);
  EXPECT_EQ(layer.PeerCount(), 0u);
  EXPECT_EQ(layer.HeldBytes(), 0u);
}

// ---------------------------------------------------------------------------------------------------
// Two sockets of the table through a relay that drops, repeats and reorders.

class NetRelyRelay : public NetGame {};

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

TEST_F(NetRelyRelay, ThroughALossyRelayEveryMessageArrivesOnceAndInOrder) {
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
  EXPECT_EQ(Net("network_send_udp", {Num(a), Text("127.0.0.1"), Num(relay.frontPort), Num(first), Num(2)}), 2);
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
  auto arrivedAtB = [&] {
    std::vector<std::string> got;
    for (const NetEvent& e : Events())
      if (e.type == 3 && e.id == b) got.push_back(e.data);
    return got;
  };
  for (int frame = 0; frame < 5000 && arrivedAtB().size() < size_t(kMessages); frame++) {
    for (int k = 0; k < 4 && sent < kMessages; k++, sent++) {
      int32_t buffer = MakeBuffer(expected[size_t(sent)]);
      Net("network_send_udp", {Num(a), Text("127.0.0.1"), Num(relay.frontPort), Num(buffer),
                               Num(double(expected[size_t(sent)].size()))});
      Net("buffer_delete", {Num(buffer)});
    }
    relay.Pump();
    Network_Poll();
    AdvanceClock(100000);
  }
  EXPECT_EQ(arrivedAtB(), expected);
  // Everything is acknowledged in the end.
  relay.drop = relay.repeat = relay.delay = 0;
  for (int frame = 0; frame < 400 && Rely_Layer().PendingCount() > 0; frame++) {
    relay.Pump();
    Network_Poll();
    AdvanceClock(100000);
  }
  EXPECT_EQ(Rely_Layer().PendingCount(), 0u);
  EXPECT_EQ(arrivedAtB().size(), size_t(kMessages));

  // The same socket without the layer's header: network_send_udp_raw sends the bare bytes.
  Events().clear();
  int32_t bare = MakeBuffer("bare");
  EXPECT_EQ(Net("network_send_udp_raw", {Num(a), Text("127.0.0.1"), Num(relay.frontPort), Num(bare), Num(4)}), 4);
  uint16_t from = 0;
  EXPECT_EQ(relay.front.ReceiveFrom(&from), "bare");
}

}  // namespace
