// A one-room game started headless in process with one instance of an object that has the network
// event, for the networking tests: every event it runs is recorded (the map's keys, and the bytes of
// a data event's buffer), and a test may run code of its own inside the event, as a script would.
// Also a plain POSIX peer for the tests that play the other side by hand.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <netinet/in.h>

struct NetEvent {
  int32_t type = 0;
  double id = -999, socket = -999, port = -999, otherPort = -999, succeeded = -999, buffer = -999,
         size = -999;
  std::string ip;
  std::string data;  // a data event's bytes
};

class NetGame : public ::testing::Test {
 public:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;

 public:
  static std::vector<NetEvent>& Events();
  // The asynchronous events (other 70) run so far, one line each (see net_game.cpp).
  static std::vector<std::string>& AsyncMaps();
  // Run inside each network event after it is recorded (null: nothing).
  static std::function<void(const NetEvent&)>& OnEvent();
  // Polls the sockets (Network_Poll) until pred holds or the time (real) runs out.
  static bool PollUntil(const std::function<bool()>& pred, int32_t milliseconds = 3000);
  // The events of one type so far.
  static std::vector<NetEvent> OfType(int32_t type);
  // The fake clock (microseconds) behind Timing_Time, for tests that move time by hand; Restore puts
  // the real clock back (TearDown does too).
  static void UseFakeClock(int64_t start);
  static void AdvanceClock(int64_t micros);
  static void RestoreClock();
  // Calls a built-in and gives a real result (-999 otherwise).
  static double Net(const char* name, std::vector<struct RValue> args);
  // A script buffer holding the bytes (buffer_fixed, alignment 1).
  static int32_t MakeBuffer(const std::string& bytes);

  static bool ok;
  static std::string error;
};

// A plain POSIX socket on 127.0.0.1, for playing a peer by hand.
struct RawPeer {
  int fd = -1;
  ~RawPeer();
  // A listener on an ephemeral port; its port.
  uint16_t Listen();
  // Accepts one connection on the listener (waiting up to the time); the new peer.
  RawPeer Accept(int32_t milliseconds = 3000);
  bool Connect(uint16_t port);
  // A UDP socket bound to an ephemeral port; its port.
  uint16_t Udp();
  bool Write(const std::string& bytes);
  bool SendTo(uint16_t port, const std::string& bytes);
  // Reads until `count` bytes came, the peer closed, or the time ran out (while polling the game's
  // sockets, so a server in the game can answer).
  std::string Read(size_t count, int32_t milliseconds = 3000, bool pollGame = true);
  // Whether the peer closed the connection (reads to its end, polling the game).
  bool SeesClose(int32_t milliseconds = 3000);
  // One datagram (waiting up to the time); "" when none came.
  std::string ReceiveFrom(uint16_t* fromPort = nullptr, int32_t milliseconds = 3000);
  RawPeer() = default;
  RawPeer(RawPeer&& o) noexcept : fd(o.fd) { o.fd = -1; }
  RawPeer& operator=(RawPeer&& o) noexcept;
};

// The 12-byte header and payload, as the framing puts it on the wire.
std::string Packet(const std::string& payload);
