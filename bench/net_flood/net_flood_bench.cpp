// A peer that never stops sending: one connection floods a server of a running game (room speed 30,
// the runner's own frame pacing on the real clock) with packets of one byte (13 on the wire), written
// from a thread of this program as fast as the system takes them. The game's network event counts the
// packets and checks that each carries the next byte of the sequence. Prints, for some seconds with
// nobody sending and then as long flooded, the frames the game ran in each whole second (the lowest and
// the mean) and its longest frame; then the thread time of 300 frames run without pacing while the
// flood goes on (which a loaded host disturbs less than the wall clock); last the packets sent,
// received once the sender stopped, and out of order. Exit status 1 when any went missing.
//   kq_bench_net_flood [seconds, default 10]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "core/value.h"
#include "ds/ds_map.h"
#include "world/builtin_variables_services.h"
#include "lib/buffer_table.h"
#include "lib/byte_buffer.h"
#include "net/framing.h"
#include "net/net_internal.h"
#include "net/network.h"
#include "app/main_loop.h"
#include "tests/support/built_game.h"
#include "tests/support/builtin_call.h"

namespace {

int64_t g_received = 0, g_wrong = 0;

double MapNumber(int32_t map, const char* key) {
  RValue k;
  ValueMakeString(&k, key);
  CDS_Map* m = DsMapGet(map);
  DsMapPair* p = m ? m->Find(&k) : nullptr;
  ValueRelease(&k);
  return p && ValueKind(&p->value) == VALUE_REAL ? p->value.real : -1;
}

void kql_Object_oNet_Other_68(CInstance*, CInstance*, RValue*, int, RValue**) {
  int32_t map = g_BuiltinSeam.asyncLoad;
  if (MapNumber(map, "type") != 3) return;
  IBuffer* b = Buffer_Get(int32_t(MapNumber(map, "buffer")));
  if (!b || MapNumber(map, "size") != 1 || b->Data()[0] != uint8_t(g_received)) g_wrong++;
  g_received++;
}

const CompiledScriptEntry kTable[] = {{"kql_Object_oNet_Other_68", kql_Object_oNet_Other_68}};

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

bool WriteAll(int fd, const uint8_t* bytes, size_t n) {
  while (n > 0) {
    ssize_t r = send(fd, bytes, n, MSG_NOSIGNAL);
    if (r <= 0) return false;
    bytes += r;
    n -= size_t(r);
  }
  return true;
}

std::string ReadSome(int fd, size_t n, int32_t frames) {
  std::string got;
  for (int32_t i = 0; i < frames && got.size() < n; i++) {
    RunFrame();
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 0) != 1) continue;
    char buffer[64];
    ssize_t r = recv(fd, buffer, std::min(sizeof buffer, n - got.size()), 0);
    if (r <= 0) break;
    got.append(buffer, size_t(r));
  }
  return got;
}

constexpr int32_t kUnpacedFrames = 300;

void NoWait(int64_t) {}

double ThreadCpu() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Paced {
  int32_t lowest = 0;
  double mean = 0, longestMs = 0;
};

// Frames at the game's own pace for that long: the frames of each whole second.
Paced RunPaced(double seconds) {
  auto start = std::chrono::steady_clock::now();
  std::vector<int32_t> perSecond(size_t(seconds), 0);
  int32_t frames = 0;
  Paced p;
  for (auto last = start; Seconds(start, last) < seconds; frames++) {
    RunFrame();
    auto now = std::chrono::steady_clock::now();
    p.longestMs = std::max(p.longestMs, Seconds(last, now) * 1000);
    if (size_t(Seconds(start, now)) < perSecond.size()) perSecond[size_t(Seconds(start, now))]++;
    last = now;
  }
  p.lowest = perSecond.empty() ? 0 : *std::min_element(perSecond.begin(), perSecond.end());
  p.mean = frames / seconds;
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10;
  GameDescription g;
  g.header.gameName = "netflood";
  g.header.width = 64;
  g.header.height = 64;
  ObjectDescription o;
  o.name = "oNet";
  EventDescription e;
  e.kind = 7;
  e.sub = 68;
  e.code = "kql_Object_oNet_Other_68";
  o.events = {e};
  g.objects = {o};
  RoomDescription room;
  room.name = "rNet";
  room.width = 64;
  room.height = 64;
  room.speed = 30;
  InstanceDescription i;
  i.object = "oNet";
  i.id = 100001;
  room.instances = {i};
  g.rooms = {room};
  std::string error;
  if (!BuiltGame_Start(g, &error, {"kql_Object_oNet_Other_68"}, kTable, 1)) {
    std::fprintf(stderr, "kq_bench_net_flood: %s\n", error.c_str());
    return 1;
  }
  MainLoop_SetWait(nullptr);  // the runner's own pacing: frames wait for their time
  int32_t server = int32_t(Call("network_create_server", {0, 0, 4}));
  uint16_t port = Network_LocalPort(server);
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(port);
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (server < 0 || connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
      ReadSome(fd, sizeof kGreeting, 300).size() != sizeof kGreeting ||
      !WriteAll(fd, kHello, sizeof kHello) ||
      ReadSome(fd, sizeof kAcknowledgement, 300).size() != sizeof kAcknowledgement) {
    std::fprintf(stderr, "kq_bench_net_flood: no handshake with the game's server\n");
    return 1;
  }

  // A run of packets 0, 1, ..., 255 as one block, written again and again.
  std::vector<uint8_t> block;
  for (int32_t k = 0; k < 256; k++) {
    uint8_t byte = uint8_t(k);
    net::Framing_Write(&block, &byte, 1);
  }

  Paced idle = RunPaced(seconds);
  std::printf("room speed 30, nobody sending: frames a second lowest %d, mean %.1f; longest frame %.1f ms\n",
              idle.lowest, idle.mean, idle.longestMs);

  std::atomic<bool> stop{false}, stopped{false};
  std::atomic<int64_t> sent{0};
  std::thread sender([&] {
    while (!stop && WriteAll(fd, block.data(), block.size())) sent += 256;
    stopped = true;
  });
  Paced flooded = RunPaced(seconds);
  int64_t receivedPaced = g_received;
  // The same frames without pacing: what one costs the thread while the peer floods.
  MainLoop_SetWait(NoWait);
  double cpuMean = 0, cpuMost = 0;
  int64_t before = g_received;
  for (int32_t k = 0; k < kUnpacedFrames; k++) {
    double t = ThreadCpu();
    RunFrame();
    double spent = ThreadCpu() - t;
    cpuMean += spent / kUnpacedFrames;
    cpuMost = std::max(cpuMost, spent);
  }
  int64_t unpacedEvents = g_received - before;
  MainLoop_SetWait(nullptr);
  stop = true;
  // A sender held back by the system goes on once the game reads.
  while (!stopped) RunFrame();
  sender.join();
  // The rest of what was sent, now that the peer has stopped.
  for (int32_t k = 0; k < 30 * 600 && g_received < sent; k++) RunFrame();

  std::printf(
      "room speed 30, one peer flooding: frames a second lowest %d, mean %.1f; longest frame %.1f ms; "
      "%.0f packets a second received\n",
      flooded.lowest, flooded.mean, flooded.longestMs, double(receivedPaced) / seconds);
  std::printf(
      "%d frames without pacing while flooded: thread time a frame mean %.2f ms, most %.2f ms; "
      "%.0f packets a frame\n",
      kUnpacedFrames, cpuMean * 1000, cpuMost * 1000, double(unpacedEvents) / kUnpacedFrames);
  std::printf("packets: %lld sent, %lld received, %lld out of order\n", (long long)sent.load(),
              (long long)g_received, (long long)g_wrong);
  close(fd);
  BuiltGame_Stop();
  return g_received == sent && g_wrong == 0 ? 0 : 1;
}
