// Networking over loopback: messages a second and round-trip latency of the TCP packet framing (the
// runner's packet writer and reader over a real connection) and of reliable UDP (the runner's layer
// over two real UDP sockets, acknowledgements included), each beside a plain POSIX loop that moves
// the same 64-byte messages over the same kind of socket without them, in the same run, alternately.
//   kq_bench_net [--markdown]   (prints the figures; --markdown prints the table rows of
//                                docs/performance.md)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "net/framing.h"
#include "net/rely.h"

namespace {

constexpr int kMessage = 64;      // payload bytes
constexpr int kBatch = 64;        // messages sent before the receiver reads them
constexpr int kMessages = 100000;  // per throughput round
constexpr int kTrips = 10000;     // per latency round
constexpr int kRounds = 5;        // median of these, the kinds alternating

int64_t NowMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t NowNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void Die(const char* what) {
  std::perror(what);
  std::exit(1);
}

void WaitReadable(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, 5000) != 1) Die("poll (nothing arrived in 5 s)");
}

void NonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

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
    if (bind(listener, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 || listen(listener, 1) != 0) Die("listen");
    a = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to = Loopback(PortOf(listener));
    if (connect(a, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) Die("connect");
    b = accept(listener, nullptr, nullptr);
    close(listener);
    int one = 1;
    for (int fd : {a, b}) {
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

struct Framed {
  net::FrameReader reader;
  int packets = 0;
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
  for (int i = 0; i < kMessage; i++) p[size_t(i)] = uint8_t(i * 7);
  return p;
}

double TcpThroughput(bool framed) {
  TcpPair pair;
  std::vector<uint8_t> payload = Payload(), packet;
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
  return double(kMessages) / (double(NowMicros() - start) / 1e6);
}

double TcpRoundTrip(bool framed) {
  TcpPair pair;
  std::vector<uint8_t> payload = Payload(), packet;
  net::Framing_Write(&packet, payload.data(), kMessage);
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
  std::nth_element(trips.begin(), trips.begin() + kTrips / 2, trips.end());
  return double(trips[kTrips / 2]) / 1000;
}

// ---------------------------------------------------------------------------------------------------
// UDP: plain datagrams of 64 bytes, against reliable messages (numbered, checksummed, acknowledged).

class UdpIo : public net::RelyLayer::Io {
 public:
  explicit UdpIo(int fd) : fd_(fd) {}
  int32_t Send(int32_t, const sockaddr_in& to, const uint8_t* bytes, size_t length) override {
    for (;;) {
      ssize_t n = sendto(fd_, bytes, length, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
      if (n >= 0) return int32_t(n);
      if (errno != EAGAIN) return -1;
      pollfd p{fd_, POLLOUT, 0};
      poll(&p, 1, 100);
    }
  }
  bool Deliver(int32_t, const uint8_t*, size_t length) override {
    if (length != size_t(kMessage)) Die("reliable payload");
    delivered++;
    return true;
  }
  void Debug(const std::string&) override {}
  void Warn(const std::string& line) override { std::fputs(line.c_str(), stderr); }
  int delivered = 0;

 private:
  int fd_;
};

// Reads every datagram waiting on fd into the layer (or counts plain ones); the count read.
int Drain(int fd, net::RelyLayer* layer) {
  uint8_t buffer[2048];
  int count = 0;
  for (;;) {
    sockaddr_in from{};
    socklen_t n = sizeof from;
    ssize_t r = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &n);
    if (r < 0) return count;
    if (layer) layer->Receive(0, from, buffer, size_t(r), NowMicros());
    count++;
  }
}

double UdpThroughput(bool reliable) {
  UdpPair pair;
  UdpIo ioA(pair.a), ioB(pair.b);
  net::RelyLayer a(&ioA), b(&ioB);
  std::vector<uint8_t> payload = Payload();
  int received = 0;
  int64_t start = NowMicros();
  for (int sent = 0; sent < kMessages; sent += kBatch) {
    for (int i = 0; i < kBatch; i++) {
      if (reliable)
        a.SendReliable(0, pair.addrB, payload.data(), payload.size(), NowMicros());
      else
        ioA.Send(0, pair.addrB, payload.data(), payload.size());
    }
    int target = sent + kBatch;
    while ((reliable ? ioB.delivered : received) < target) {
      int n = Drain(pair.b, reliable ? &b : nullptr);
      if (!reliable) received += n;
      if ((reliable ? ioB.delivered : received) < target) WaitReadable(pair.b);
    }
    if (reliable) {
      // The acknowledgements: due once a second or when 254 wait; the sender reads them.
      int64_t now = NowMicros();
      b.Update(now);
      a.Update(now);
      Drain(pair.a, &a);
    }
  }
  double rate = double(kMessages) / (double(NowMicros() - start) / 1e6);
  if (reliable && a.PendingCount() > size_t(2 * net::kRelyRing)) Die("acknowledgements fell behind");
  return rate;
}

double UdpRoundTrip(bool reliable) {
  UdpPair pair;
  UdpIo ioA(pair.a), ioB(pair.b);
  net::RelyLayer a(&ioA), b(&ioB);
  std::vector<uint8_t> payload = Payload();
  std::vector<int64_t> trips;
  trips.reserve(kTrips);
  for (int i = 0; i < kTrips; i++) {
    int64_t start = NowNanos();
    if (reliable) {
      a.SendReliable(0, pair.addrB, payload.data(), payload.size(), NowMicros());
      while (ioB.delivered <= i) {
        WaitReadable(pair.b);
        Drain(pair.b, &b);
      }
      b.SendReliable(0, pair.addrA, payload.data(), payload.size(), NowMicros());
      while (ioA.delivered <= i) {
        WaitReadable(pair.a);
        Drain(pair.a, &a);
      }
      int64_t now = NowMicros();
      a.Update(now);
      b.Update(now);
    } else {
      ioA.Send(0, pair.addrB, payload.data(), payload.size());
      WaitReadable(pair.b);
      Drain(pair.b, nullptr);
      ioB.Send(0, pair.addrA, payload.data(), payload.size());
      WaitReadable(pair.a);
      Drain(pair.a, nullptr);
    }
    trips.push_back(NowNanos() - start);
  }
  std::nth_element(trips.begin(), trips.begin() + kTrips / 2, trips.end());
  return double(trips[kTrips / 2]) / 1000;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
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
  Kind kinds[] = {
      {"TCP, plain POSIX loop", [] { return TcpThroughput(false); }, [] { return TcpRoundTrip(false); }, {}, {}},
      {"TCP, packet framing", [] { return TcpThroughput(true); }, [] { return TcpRoundTrip(true); }, {}, {}},
      {"UDP, plain POSIX loop", [] { return UdpThroughput(false); }, [] { return UdpRoundTrip(false); }, {}, {}},
      {"UDP, reliable", [] { return UdpThroughput(true); }, [] { return UdpRoundTrip(true); }, {}, {}},
  };
  for (int round = 0; round < kRounds; round++)
    for (Kind& k : kinds) {
      k.rates.push_back(k.rate());
      k.trips.push_back(k.trip());
    }
  for (int i = 0; i < 4; i++) {
    Kind& k = kinds[i];
    const Kind& plain = kinds[i & ~1];
    double rate = Median(k.rates), trip = Median(k.trips);
    if (markdown) {
      if (i & 1)
        std::printf("| %s | %.0f | %.1f us | %.2fx | %.2fx |\n", k.name, rate, trip, Median(plain.rates) / rate,
                    trip / Median(plain.trips));
      else
        std::printf("| %s | %.0f | %.1f us | | |\n", k.name, rate, trip);
    } else {
      std::printf("%-24s %10.0f messages/s   round trip %6.1f us (median)\n", k.name, rate, trip);
    }
  }
  return 0;
}
