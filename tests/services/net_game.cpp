/*
 * Builds a small game once per suite and turns its network events into records that a test can
 * compare. The test thread drives everything: PollUntil and the waiting calls of RawPeer run
 * Network_Poll, whose events reach the two handlers here, and these fill the static lists behind
 * Events() and AsyncMaps(). The game and those lists outlive a single test, so SetUp empties the
 * lists and TearDown puts back the clock, limits and flags. RawPeer plays the other end with
 * blocking POSIX sockets, most of its waits polling the game between short looks at its own
 * descriptor.
 */
#include "tests/services/net_game.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/runtime_error.h"
#include "core/timing.h"
#include "ds/ds_map.h"
#include "world/builtin_variables_services.h"
#include "world/command_line.h"
#include "world/error_report.h"
#include "lib/buffer_table.h"
#include "lib/byte_buffer.h"
#include "lib/save_area.h"
#include "net/framing.h"
#include "net/network.h"
#include "tests/support/built_game.h"
#include "tests/support/builtin_call.h"

bool NetGame::ok = false;
std::string NetGame::error;

namespace {

// The result points into the map's own pair, so use it before the map changes or goes away. The
// temporary key is released on the found and the missing path alike; a missing map or key gives
// null.
const RValue* MapValue(int32_t map, const char* key) {
  RValue k;
  ValueMakeString(&k, key);
  CDS_Map* m = DsMapGet(map);
  DsMapPair* p = m ? m->Find(&k) : nullptr;
  ValueRelease(&k);
  return p ? &p->value : nullptr;
}
// A key that is absent or not a real reads as -999, the same value NetEvent's fields start with.
double Number(int32_t map, const char* key) {
  const RValue* v = MapValue(map, key);
  return v && ValueKind(v) == VALUE_REAL ? v->real : -999;
}
std::string Text(int32_t map, const char* key) {
  const RValue* v = MapValue(map, key);
  if (!v || ValueKind(v) != VALUE_STRING) return "<none>";
  const char* t = ValueGetString(v);
  return t ? t : "";
}

void kql_Object_oNet_Other_68(CInstance*, CInstance*, RValue*, int, RValue**) {
  int32_t map = g_BuiltinSeam.asyncLoad;
  NetEvent e;
  e.type = int32_t(Number(map, "type"));
  e.id = Number(map, "id");
  e.socket = Number(map, "socket");
  e.port = Number(map, "port");
  e.otherPort = Number(map, "other_port");
  e.succeeded = Number(map, "succeeded");
  e.buffer = Number(map, "buffer");
  e.size = Number(map, "size");
  e.ip = Text(map, "ip");
  if (e.type == 3) {
    IBuffer* b = Buffer_Get(int32_t(e.buffer));
    // The bytes are copied now because the buffer lives only for its event. A missing size (-999)
    // or one beyond the buffer leaves data empty instead of reading out of bounds.
    if (b && e.size >= 0 && e.size <= double(b->Size()))
      e.data.assign(reinterpret_cast<const char*>(b->Data()), size_t(e.size));
  }
  // Recorded before the hook runs, so the hook already finds this event in Events(). The hook is
  // given the local e, not the list's element, so clearing or growing the list inside it leaves
  // its argument intact.
  NetGame::Events().push_back(e);
  if (NetGame::OnEvent()) NetGame::OnEvent()(e);
}

// An asynchronous event (other 70) that a native library posted: "kind=..;value=..;extra=..".
void kql_Object_oNet_Other_70(CInstance*, CInstance*, RValue*, int, RValue**) {
  int32_t map = g_BuiltinSeam.asyncLoad;
  // std::to_string prints a double with six decimals, so a value of 5 is recorded as
  // "value=5.000000" and a missing one as "value=-999.000000".
  NetGame::AsyncMaps().push_back("kind=" + Text(map, "kind") + ";value=" +
                                 std::to_string(Number(map, "value")) + ";extra=" + Text(map, "extra"));
}

// These names must match the code strings of the events built in SetUpTestSuite, which also passes
// the table's length as a literal 2.
const CompiledScriptEntry kTable[] = {{"kql_Object_oNet_Other_68", kql_Object_oNet_Other_68},
                                      {"kql_Object_oNet_Other_70", kql_Object_oNet_Other_70}};

int64_t g_fakeNow = 0;
int64_t FakeClock() { return g_fakeNow; }
// Sleeps in real time and leaves g_fakeNow alone: under the fake clock only AdvanceClock moves
// time.
void RealSleep(int64_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Read from the steady clock, not the game's, so the time limits of the waits below still run out
// while a test holds the fake clock still.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::vector<NetEvent>& NetGame::Events() {
  static std::vector<NetEvent> events;
  return events;
}

std::vector<std::string>& NetGame::AsyncMaps() {
  static std::vector<std::string> maps;
  return maps;
}

std::function<void(const NetEvent&)>& NetGame::OnEvent() {
  static std::function<void(const NetEvent&)> hook;
  return hook;
}

void NetGame::SetUpTestSuite() {
  const char* base = std::getenv("TEST_TMPDIR");
  std::string folder = std::string(base && base[0] == '/' ? base : "/tmp") + "/net_save/";
  LoadSave_SetFoldersForTest(folder.c_str(), folder.c_str());
  GameDescription g;
  g.header.gameName = "nettest";
  g.header.width = 64;
  g.header.height = 64;
  ObjectDescription o;
  o.name = "oNet";
  EventDescription e;
  e.kind = 7;
  e.sub = 68;
  e.code = "kql_Object_oNet_Other_68";
  EventDescription async = e;
  async.sub = 70;
  async.code = "kql_Object_oNet_Other_70";
  o.events = {e, async};
  g.objects = {o};
  RoomDescription room;
  room.name = "rNet";
  room.width = 64;
  room.height = 64;
  InstanceDescription i;
  i.object = "oNet";
  i.id = 100001;
  room.instances = {i};
  g.rooms = {room};
  // The outcome is only stored here; SetUp asserts it, so a failed start fails each test with the
  // error text.
  ok = BuiltGame_Start(g, &error, {"kql_Object_oNet_Other_68", "kql_Object_oNet_Other_70"}, kTable, 2);
}

void NetGame::TearDownTestSuite() {
  Network_DestroyAll();
  BuiltGame_Stop();
  LoadSave_SetFoldersForTest(nullptr, nullptr);
}

void NetGame::SetUp() {
  ASSERT_TRUE(ok) << error;
  Events().clear();
  AsyncMaps().clear();
  OnEvent() = nullptr;
  ErrorAbort = 0;
  ValueRelease(&ErrorLast);
  ValueSetString(&ErrorLast, "");
  Network_ResetWarnings();
  // Settings made by one test would carry over to the next, since the game keeps running: the
  // relay test, for one, sets option 1 to 1.
  Net("network_set_config", {Num(0), Num(50000)});
  Net("network_set_config", {Num(1), Num(0)});
}

void NetGame::TearDown() {
  // Cleared before the sockets go: a hook usually captures locals of the test body by reference,
  // and those are gone by now.
  OnEvent() = nullptr;
  Network_DestroyAll();
  RestoreClock();
  net::Framing_SetPacketLimit(0);
  Network_SetHelloLimit(0);
  g_RunnerFlags.networkDebug = false;
}

// Polls before it first asks pred, and asks pred before it looks at the time, so whatever the last
// poll brought still counts.
bool NetGame::PollUntil(const std::function<bool()>& pred, int32_t milliseconds) {
  int64_t end = NowMs() + milliseconds;
  for (;;) {
    Network_Poll();
    if (pred()) return true;
    if (NowMs() > end) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

std::vector<NetEvent> NetGame::OfType(int32_t type) {
  std::vector<NetEvent> out;
  for (const NetEvent& e : Events())
    if (e.type == type) out.push_back(e);
  return out;
}

void NetGame::UseFakeClock(int64_t start) {
  g_fakeNow = start;
  Timing_SetSource(FakeClock, RealSleep);
}
void NetGame::AdvanceClock(int64_t micros) { g_fakeNow += micros; }
void NetGame::RestoreClock() { Timing_SetSource(nullptr, nullptr); }

double NetGame::Net(const char* name, std::vector<RValue> args) {
  RValue r = CallValue(name, std::move(args));
  double d = ValueKind(&r) == VALUE_REAL ? r.real : -999;
  ValueRelease(&r);
  return d;
}

// Nothing here deletes the buffer; a test that wants it gone calls buffer_delete itself.
int32_t NetGame::MakeBuffer(const std::string& bytes) {
  int32_t index = Buffer_Create(int64_t(bytes.size()), 0, 1);
  IBuffer* b = Buffer_Get(index);
  if (b && !bytes.empty()) std::memcpy(b->Data(), bytes.data(), bytes.size());
  return index;
}

std::string Packet(const std::string& payload) {
  std::vector<uint8_t> out;
  net::Framing_Write(&out, reinterpret_cast<const uint8_t*>(payload.data()), uint32_t(payload.size()));
  return std::string(out.begin(), out.end());
}

// ---------------------------------------------------------------------------------------------------

RawPeer::~RawPeer() {
  if (fd >= 0) close(fd);
}

// Closes the descriptor it held and empties the source, so exactly one RawPeer closes each socket.
// Connected() in the framing tests relies on this when it assigns an accepted peer.
RawPeer& RawPeer::operator=(RawPeer&& o) noexcept {
  if (this != &o) {
    if (fd >= 0) close(fd);
    fd = o.fd;
    o.fd = -1;
  }
  return *this;
}

// After a bind to port 0 the system has picked the port, and getsockname is how to learn which.
static uint16_t BoundPort(int fd) {
  sockaddr_in a{};
  socklen_t n = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  return ntohs(a.sin_port);
}

static sockaddr_in Loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return a;
}

uint16_t RawPeer::Listen() {
  fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = Loopback(0);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  // The system completes connections into this backlog by itself, so a blocking connect from the
  // same thread can return before Accept is called.
  listen(fd, 16);
  return BoundPort(fd);
}

// Polls the game on each turn, so a connect it began without blocking can go on. When the time
// runs out the peer returned has fd -1.
RawPeer RawPeer::Accept(int32_t milliseconds) {
  RawPeer p;
  int64_t end = NowMs() + milliseconds;
  while (p.fd < 0 && NowMs() <= end) {
    pollfd pf{fd, POLLIN, 0};
    Network_Poll();
    if (poll(&pf, 1, 5) == 1) p.fd = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
  }
  return p;
}

bool RawPeer::Connect(uint16_t port) {
  fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = Loopback(port);
  return connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

uint16_t RawPeer::Udp() {
  fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = Loopback(0);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  return BoundPort(fd);
}

bool RawPeer::Write(const std::string& bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a closed
    // connection into a false result; without it SIGPIPE would end the test process.
    ssize_t r = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (r <= 0) return false;
    at += size_t(r);
  }
  return true;
}

bool RawPeer::SendTo(uint16_t port, const std::string& bytes) {
  sockaddr_in a = Loopback(port);
  return sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a) ==
         ssize_t(bytes.size());
}

std::string RawPeer::Read(size_t count, int32_t milliseconds, bool pollGame) {
  std::string out;
  int64_t end = NowMs() + milliseconds;
  while (out.size() < count && NowMs() <= end) {
    if (pollGame) Network_Poll();
    pollfd pf{fd, POLLIN, 0};
    if (poll(&pf, 1, 2) != 1) continue;
    char buffer[4096];
    // Never takes more than is still missing, so bytes past count stay in the socket for the next
    // Read.
    ssize_t r = recv(fd, buffer, std::min(sizeof buffer, count - out.size()), 0);
    if (r <= 0) break;
    out.append(buffer, size_t(r));
  }
  return out;
}

bool RawPeer::SeesClose(int32_t milliseconds) {
  int64_t end = NowMs() + milliseconds;
  while (NowMs() <= end) {
    Network_Poll();
    pollfd pf{fd, POLLIN, 0};
    if (poll(&pf, 1, 2) != 1) continue;
    char buffer[4096];
    ssize_t r = recv(fd, buffer, sizeof buffer, 0);
    // Data still waiting is read and dropped first; a reset (-1) counts as a close just as an
    // orderly end (0) does.
    if (r <= 0) return true;
  }
  return false;
}

std::string RawPeer::ReceiveFrom(uint16_t* fromPort, int32_t milliseconds) {
  int64_t end = NowMs() + milliseconds;
  while (NowMs() <= end) {
    Network_Poll();
    pollfd pf{fd, POLLIN, 0};
    if (poll(&pf, 1, 2) != 1) continue;
    char buffer[65536];
    sockaddr_in a{};
    socklen_t n = sizeof a;
    ssize_t r = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&a), &n);
    if (r < 0) continue;
    if (fromPort) *fromPort = ntohs(a.sin_port);
    return std::string(buffer, size_t(r));
  }
  return "";
}
