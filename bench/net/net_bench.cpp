// Networking over loopback: messages a second and round-trip latency of the TCP packet framing (the
// runner's packet writer and reader over a real connection) and of reliable UDP (the runner's layer
// over two real UDP sockets, acknowledgements included), each beside a plain POSIX loop that moves
// the same 64-byte messages over the same kind of socket without them, in the same run, alternately.
// Last, the time reliable UDP takes for one list of 16,000 acknowledgements nobody asked for.
//   kq_bench_net [--markdown]   (prints the figures; --markdown prints the table rows of
//                                docs/performance.md)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/crc32.h"
#include "net/framing.h"
#include "net/rely.h"

namespace {

constexpr int kMessage = 64;       // payload bytes
// One thread both sends and reads, so a whole batch has to fit into the socket buffers before
// anyone empties them: 64 x 64 = 4096 payload bytes, plus headers.
constexpr int kBatch = 64;         // messages sent before the receiver reads them
constexpr int kMessages = 100000;  // per throughput round
constexpr int kTrips = 10000;      // per latency round
// An odd number, so the median is a value that was really measured.
constexpr int kRounds = 5;         // median of these, the kinds alternating

int64_t NowMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t NowNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void Die(const char* what) {
  std::perror(what);
  std::exit(1);
}

// The time limit turns a lost datagram into an error exit; without it the plain UDP loop, which
// never sends again, would hang.
void WaitReadable(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, 5000) != 1) Die("poll (nothing arrived in 5 s)");
}

void NonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Port 0 lets the system choose a free port when binding; PortOf then reads back which one it was.
sockaddr_in Loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return a;
}

uint16_t PortOf(int fd) {
  sockaddr_in a{};
  socklen_t n = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  return ntohs(a.sin_port);
}

// A connected TCP pair on loopback, Nagle off, both ends non-blocking.
struct TcpPair {
  int a = -1, b = -1;
  TcpPair() {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in any = Loopback(0);
    if (bind(listener, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 || listen(listener, 1) != 0)
      Die("listen");
    a = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to = Loopback(PortOf(listener));
    // Connecting before accepting works in a single thread because the system completes the
    // handshake for a listening socket by itself. Both calls rely on the sockets still being
    // blocking, so NonBlocking comes after them.
    if (connect(a, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) Die("connect");
    b = accept(listener, nullptr, nullptr);
    close(listener);
    int one = 1;
    for (int fd : {a, b}) {
      // With Nagle's algorithm on, a small message could be held until earlier data is
      // acknowledged, and the timings would show that delay.
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      NonBlocking(fd);
    }
  }
  ~TcpPair() {
    close(a);
    close(b);
  }
};

struct UdpPair {
  int a = -1, b = -1;
  sockaddr_in addrA{}, addrB{};
  UdpPair() {
    for (int* fd : {&a, &b}) {
      *fd = socket(AF_INET, SOCK_DGRAM, 0);
      sockaddr_in any = Loopback(0);
      if (bind(*fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) Die("bind");
      // Asks for 4 MiB, so that a batch can wait unread without datagrams being dropped; the
      // system may grant less.
      int size = 4 << 20;
      setsockopt(*fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
      NonBlocking(*fd);
    }
    addrA = Loopback(PortOf(a));
    addrB = Loopback(PortOf(b));
  }
  ~UdpPair() {
    close(a);
    close(b);
  }
};

// A stream socket may take only part of the bytes, so the loop advances by what was accepted. When
// the buffer is full it waits for room and tries again; MSG_NOSIGNAL makes a closed peer an error
// return instead of a signal.
void SendAll(int fd, const uint8_t* bytes, size_t length) {
  while (length > 0) {
    ssize_t n = send(fd, bytes, length, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EAGAIN) {
        pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, 5000);
        continue;
      }
      Die("send");
    }
    bytes += n;
    length -= size_t(n);
  }
}

// ---------------------------------------------------------------------------------------------------
// TCP: plain messages of 64 bytes read by count, against packets through the framing.

class SocketSource : public net::ByteSource {
 public:
  explicit SocketSource(int fd) : fd_(fd) {}
  // A failed query counts as nothing waiting.
  int64_t Available() override {
    int n = 0;
    return ioctl(fd_, FIONREAD, &n) == 0 ? n : 0;
  }
  int64_t Receive(uint8_t* into, int64_t max) override { return recv(fd_, into, size_t(max), 0); }

 private:
  int fd_;
};

// Reads `count` plain messages from fd.
void ReadPlain(int fd, int count) {
  static uint8_t buffer[1 << 16];
  // Messages have no boundaries here, only a byte total: 64 messages are 4096 bytes. Capping each
  // recv at the remainder leaves bytes of later messages in the socket. A closed connection (0)
  // ends the program just as an error does.
  size_t want = size_t(count) * kMessage, got = 0;
  while (got < want) {
    ssize_t n = recv(fd, buffer, std::min(sizeof buffer, want - got), 0);
    if (n > 0) {
      got += size_t(n);
    } else if (n < 0 && errno == EAGAIN) {
      WaitReadable(fd);
    } else {
      Die("recv");
    }
  }
}

// Use one object for each receiving end and keep it for the whole connection: the reader holds its
// state between calls, and packets is a running total from which Read derives its target.
struct Framed {
  net::FrameReader reader;
  int packets = 0;
  // A static function with a self pointer, because the reader takes a plain callback. The checks
  // make a damaged or misjoined packet end the run and not count as throughput.
  static bool Sink(void* self, const uint8_t* bytes, int64_t length) {
    if (length != kMessage + net::kPacketHeaderSize || !net::Framing_IsPacket(bytes, length)) Die("framing");
    static_cast<Framed*>(self)->packets++;
    return true;
  }
  void Read(int fd, int count) {
    SocketSource source(fd);
    int target = packets + count;
    while (packets < target) {
      if (reader.Read(&source, Sink, this, NowMicros()) == net::FrameReader::kNothing) WaitReadable(fd);
    }
  }
};

std::vector<uint8_t> Payload() {
  std::vector<uint8_t> p(kMessage);
  // The cast keeps the low 8 bits: i = 40 gives 280, stored as 24. All 64 bytes differ, because 7
  // is odd.
  for (int i = 0; i < kMessage; i++) p[size_t(i)] = uint8_t(i * 7);
  return p;
}

double TcpThroughput(bool framed) {
  TcpPair pair;
  std::vector<uint8_t> payload = Payload(), packet;
  // Written once, before the clock starts, so the framed figures cover the reader and the extra
  // header bytes but not the writer's own time.
  net::Framing_Write(&packet, payload.data(), kMessage);
  Framed reader;
  int64_t start = NowMicros();
  for (int sent = 0; sent < kMessages; sent += kBatch) {
    for (int i = 0; i < kBatch; i++) {
      if (framed) {
        SendAll(pair.a, packet.data(), packet.size());
      } else {
        SendAll(pair.a, payload.data(), payload.size());
      }
    }
    if (framed)
      reader.Read(pair.b, kBatch);
    else
      ReadPlain(pair.b, kBatch);
  }
  // Messages divided by seconds: 100000 in 250000 microseconds is 0.25 s, or 400000 a second.
  return double(kMessages) / (double(NowMicros() - start) / 1e6);
}

double TcpRoundTrip(bool framed) {
  TcpPair pair;
  std::vector<uint8_t> payload = Payload(), packet;
  net::Framing_Write(&packet, payload.data(), kMessage);
  // Each direction is a stream of its own and needs its own reader state.
  Framed readA, readB;
  std::vector<int64_t> trips;
  trips.reserve(kTrips);
  for (int i = 0; i < kTrips; i++) {
    int64_t start = NowNanos();
    if (framed) {
      SendAll(pair.a, packet.data(), packet.size());
      readB.Read(pair.b, 1);
      SendAll(pair.b, packet.data(), packet.size());
      readA.Read(pair.a, 1);
    } else {
      SendAll(pair.a, payload.data(), payload.size());
      ReadPlain(pair.b, 1);
      SendAll(pair.b, payload.data(), payload.size());
      ReadPlain(pair.a, 1);
    }
    trips.push_back(NowNanos() - start);
  }
  // Puts the middle value in its place without sorting everything; the division by 1000 then turns
  // nanoseconds into microseconds.
  std::nth_element(trips.begin(), trips.begin() + kTrips / 2, trips.end());
  return double(trips[kTrips / 2]) / 1000;
}

// ---------------------------------------------------------------------------------------------------
// UDP: plain datagrams of 64 bytes, against reliable messages (numbered, checksummed, acknowledged).

// The layer's two sockets: index 0 sends from fd a, index 1 from fd b.
int g_udp[2] = {-1, -1};

// The layer calls this for everything it sends. Its socket argument is an index into g_udp, not a
// descriptor. The address is always loopback, so any other host text ends the run and is not
// silently redirected.
int32_t UdpSend(int32_t socket, const char* host, int32_t port, const uint8_t* bytes, size_t length) {
  sockaddr_in to = Loopback(uint16_t(port));
  if (std::strcmp(host, "127.0.0.1") != 0) Die("reliable destination");
  for (;;) {
    ssize_t n = sendto(g_udp[socket], bytes, length, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (n >= 0) return int32_t(n);
    if (errno != EAGAIN) return -1;
    pollfd p{g_udp[socket], POLLOUT, 0};
    poll(&p, 1, 100);
  }
}

void PlainSend(int fd, const sockaddr_in& to, const uint8_t* bytes, size_t length) {
  while (sendto(fd, bytes, length, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0) {
    if (errno != EAGAIN) Die("sendto");
    pollfd p{fd, POLLOUT, 0};
    poll(&p, 1, 100);
  }
}

// Reads every datagram waiting on fd, through the layer as its socket `socket` (-1: plain); the
// messages for the game are counted in *delivered.
void Drain(int fd, int32_t socket, int* delivered) {
  // Needs a non-blocking descriptor: the loop ends when recvfrom fails, normally because nothing
  // more is waiting.
  uint8_t buffer[2048];
  for (;;) {
    sockaddr_in from{};
    socklen_t n = sizeof from;
    ssize_t r = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &n);
    if (r < 0) return;
    if (socket < 0) {
      (*delivered)++;
      continue;
    }
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
    // The result points into buffer, just past the layer's header, so r - (p - buffer) is the
    // payload length. Null means there is nothing for the game, as with a list of
    // acknowledgements.
    const uint8_t* p = RELY_Unwrap(socket, buffer, int32_t(r), text, ntohs(from.sin_port));
    if (!p) continue;
    if (r - (p - buffer) != kMessage) Die("reliable payload");
    (*delivered)++;
  }
}

// The layer's state and g_udp are global, so only one pair may exist at a time. The sockets are
// open before the transport is set, and this destructor detaches the transport before the base
// class closes them. Plain runs use the same type but never send through the layer.
struct ReliablePair : UdpPair {
  ReliablePair() {
    RELY_Clear();
    g_udp[0] = a;
    g_udp[1] = b;
    RELY_SetTransport(UdpSend);
  }
  ~ReliablePair() {
    RELY_Clear();
    RELY_SetTransport(nullptr);
  }
  void Send(int32_t from, const std::vector<uint8_t>& payload) {
    RELY_SendReliable(from, "127.0.0.1", PortOf(from == 0 ? b : a), payload.data(), int64_t(payload.size()));
  }
};

double UdpThroughput(bool reliable) {
  ReliablePair pair;
  std::vector<uint8_t> payload = Payload();
  int received = 0, acknowledgements = 0;
  int64_t start = NowMicros();
  for (int sent = 0; sent < kMessages; sent += kBatch) {
    for (int i = 0; i < kBatch; i++) {
      if (reliable)
        pair.Send(0, payload);
      else
        PlainSend(pair.a, pair.addrB, payload.data(), payload.size());
    }
    // received is never reset, so the target is a running total: 64 after the first batch, 128
    // after the second.
    int target = sent + kBatch;
    while (received < target) {
      Drain(pair.b, reliable ? 1 : -1, &received);
      if (received < target) WaitReadable(pair.b);
    }
    if (reliable) {
      // The acknowledgements: due once a second or when 254 wait; the sender reads them.
      RELY_Update();
      // The count is there only because Drain needs one. Socket 1 sends no messages in this test,
      // so what arrives here is the layer's own traffic.
      Drain(pair.a, 0, &acknowledgements);
    }
  }
  double rate = double(kMessages) / (double(NowMicros() - start) / 1e6);
  size_t unacknowledged = 0;
  // Byte 4 of a packet holds its kind; only data packets count. A large backlog would mean that
  // acknowledgements were not being handled, and the rate would leave out their cost.
  for (const RelyPending& p : RelyPendingList) unacknowledged += p.packet[4] == RELY_DATA ? 1 : 0;
  if (reliable && unacknowledged > size_t(2 * kRelyRing)) Die("acknowledgements fell behind");
  return rate;
}

double UdpRoundTrip(bool reliable) {
  ReliablePair pair;
  std::vector<uint8_t> payload = Payload();
  std::vector<int64_t> trips;
  trips.reserve(kTrips);
  int atA = 0, atB = 0;
  for (int i = 0; i < kTrips; i++) {
    int64_t start = NowNanos();
    if (reliable) {
      pair.Send(0, payload);
      // Repeats until message i is in, since a wake-up may bring only acknowledgements, which do
      // not raise the count. The plain branch needs no loop: there each datagram is a message.
      while (atB <= i) {
        WaitReadable(pair.b);
        Drain(pair.b, 1, &atB);
      }
      pair.Send(1, payload);
      while (atA <= i) {
        WaitReadable(pair.a);
        Drain(pair.a, 0, &atA);
      }
      // Inside the timed span, so the layer's periodic work is part of the trip.
      RELY_Update();
    } else {
      PlainSend(pair.a, pair.addrB, payload.data(), payload.size());
      WaitReadable(pair.b);
      Drain(pair.b, -1, &atB);
      PlainSend(pair.b, pair.addrA, payload.data(), payload.size());
      WaitReadable(pair.a);
      Drain(pair.a, -1, &atA);
    }
    trips.push_back(NowNanos() - start);
  }
  std::nth_element(trips.begin(), trips.begin() + kTrips / 2, trips.end());
  return double(trips[kTrips / 2]) / 1000;
}

// Takes a copy, so sorting leaves the caller's order alone. The list must not be empty; five
// values give index 2.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Reports full success and sends nothing, so the packets stay unacknowledged and no socket is
// needed.
int32_t DropSend(int32_t, const char*, int32_t, const uint8_t*, size_t length) { return int32_t(length); }

// Microseconds the layer takes for one acknowledgement list of 16,000 numbers nobody sent (64 KB, the
// most a datagram holds) while 2,000 packets await acknowledgement: the cost anyone can impose.
double UnknownAcknowledgements() {
  RELY_Clear();
  RELY_SetTransport(DropSend);
  std::vector<uint8_t> payload = Payload();
  for (int i = 0; i < 2000; i++)
    RELY_SendReliable(0, "127.0.0.1", 9, payload.data(), int64_t(payload.size()));
  std::vector<uint8_t> numbers(16000 * 4);
  for (uint32_t i = 0; i < 16000; i++) {
    uint32_t n = 0x40000000u + i;
    std::memcpy(numbers.data() + 4 * i, &n, 4);
  }
  std::vector<double> times;
  for (uint32_t round = 0; round < 21; round++) {
    // Built before the clock starts, with a new packet number each round, so that no two rounds
    // present the same packet.
    std::vector<uint8_t> list =
        RELY_BuildPacket(RELY_ACKS, 0x20000000u + round, numbers.data(), numbers.size());
    int64_t start = NowNanos();
    RELY_Unwrap(1, list.data(), int32_t(list.size()), "127.0.0.1", 10);
    times.push_back(double(NowNanos() - start) / 1000);
  }
  RELY_Clear();
  RELY_SetTransport(nullptr);
  return Median(times);
}

}  // namespace

int main(int argc, char** argv) {
  bool markdown = argc > 1 && std::strcmp(argv[1], "--markdown") == 0;
  Crc32_InitTable();
  struct Kind {
    const char* name;
    std::function<double()> rate, trip;
    std::vector<double> rates, trips;
  };
  // The order matters: each plain loop sits at an even index with its counterpart right after it,
  // which the output loop relies on.
  Kind kinds[] = {
      {"TCP, plain POSIX loop",
       [] { return TcpThroughput(false); },
       [] { return TcpRoundTrip(false); },
       {},
       {}},
      {"TCP, packet framing", [] { return TcpThroughput(true); }, [] { return TcpRoundTrip(true); }, {}, {}},
      {"UDP, plain POSIX loop",
       [] { return UdpThroughput(false); },
       [] { return UdpRoundTrip(false); },
       {},
       {}},
      {"UDP, reliable", [] { return UdpThroughput(true); }, [] { return UdpRoundTrip(true); }, {}, {}},
  };
  // Running every kind once per round spreads a slow spell of the machine over all of them.
  for (int round = 0; round < kRounds; round++)
    for (Kind& k : kinds) {
      k.rates.push_back(k.rate());
      k.trips.push_back(k.trip());
    }
  for (int i = 0; i < 4; i++) {
    Kind& k = kinds[i];
    // Clearing the lowest bit finds the plain partner: 0 and 1 give 0, 2 and 3 give 2.
    const Kind& plain = kinds[i & ~1];
    double rate = Median(k.rates), trip = Median(k.trips);
    if (markdown) {
      // Both ratios are cost factors, above 1 when the layer is slower, so the rate is inverted:
      // 400000 plain against 200000 gives 2.00x.
      if (i & 1)
        std::printf("| %s | %.0f | %.1f us | %.2fx | %.2fx |\n", k.name, rate, trip,
                    Median(plain.rates) / rate, trip / Median(plain.trips));
      else
        std::printf("| %s | %.0f | %.1f us | | |\n", k.name, rate, trip);
    } else {
      std::printf("%-24s %10.0f messages/s   round trip %6.1f us (median)\n", k.name, rate, trip);
    }
  }
  if (!markdown)
    std::printf("A list of 16,000 unknown acknowledgements, 2,000 packets awaiting one: %.1f us (median)\n",
                UnknownAcknowledgements());
  return 0;
}
