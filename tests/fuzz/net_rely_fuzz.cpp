// Fuzz target of the reliable-UDP reader: any bytes as a run of operations on the layer (datagrams
// from four peers on two sockets, with their checksums made good or left as they are; sends; packets
// kept under a number already kept; acknowledgements of kept or unknown numbers; the clock moving
// on; frames; sockets destroyed). Whatever arrives, every payload handed over lies inside its
// datagram, the peers and the bytes awaiting acknowledgement stay within their bounds, a frame whose
// sends succeed resends at most one packet, and an acknowledgement removes exactly the first packet
// in the list with its number (a walk of the list says which), every other one staying in order; at
// the end every packet left is found by its number.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "core/timing.h"
#include "net/rely.h"
#include "tests/fuzz/fuzz_max_len.h"

namespace {

int64_t g_now = 0;
size_t g_sends = 0;
bool g_fail = false;

int64_t Clock() { return g_now; }

int32_t CountSend(int32_t, const char* host, int32_t, const uint8_t* bytes, size_t length) {
  if (!host || !bytes || length < 12) std::abort();
  g_sends++;
  return g_fail ? -2 : int32_t(length);
}

const char* const kAddresses[] = {"127.0.0.1", "127.0.0.2"};

// The list's records as (number, order).
std::vector<std::pair<uint32_t, uint64_t>> Records() {
  std::vector<std::pair<uint32_t, uint64_t>> out;
  for (const RelyPending& p : RelyPendingList) out.emplace_back(p.id, p.order);
  return out;
}

// Acknowledges the number and checks that the first record with it (by a walk) went, and only it.
void AcknowledgeChecked(uint32_t id) {
  std::vector<std::pair<uint32_t, uint64_t>> before = Records();
  auto first = std::find_if(before.begin(), before.end(), [&](const auto& r) { return r.first == id; });
  bool found = RELY_Acknowledge(id);
  if (found != (first != before.end())) std::abort();
  if (found) before.erase(first);
  if (Records() != before) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  FuzzDefaultMaxLen(argc, argv, "-max_len=16384");
  Crc32_InitTable();
  Timing_SetSource(Clock, nullptr);
  RELY_SetTransport(CountSend);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RELY_Clear();
  g_now = 0;
  g_fail = false;
  size_t at = 0;
  while (at + 2 <= size) {
    uint8_t op = data[at], arg = data[at + 1];
    at += 2;
    const char* address = kAddresses[op >> 4 & 1];
    int32_t port = 1000 + (op >> 5 & 1);
    int32_t socket = (op >> 6) & 1;
    switch (op & 7) {
      case 0:
      case 1:
      case 2: {  // a datagram of `arg` bytes, its checksum made good unless the op says not
        size_t n = std::min<size_t>(arg, size - at);
        std::string d(reinterpret_cast<const char*>(data + at), n);
        at += n;
        if ((op & 7) != 2 && d.size() >= 8) {
          uint32_t crc = Crc32_Buffer(d.data() + 4, d.size() - 4);
          for (int i = 0; i < 4; i++) d[size_t(i)] = char(crc >> (8 * i));
        }
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(d.data());
        const uint8_t* p = RELY_Unwrap(socket, bytes, int32_t(d.size()), address, port);
        if (p && (p < bytes + 8 || p > bytes + d.size())) std::abort();
        break;
      }
      case 3: {
        std::string payload(arg, 'p');
        RELY_SendReliable(socket, address, port, reinterpret_cast<const uint8_t*>(payload.data()),
                          int64_t(payload.size()));
        break;
      }
      case 4: g_now += int64_t(arg) * 100000; break;
      case 5:
        if (arg & 1) {
          RELY_ForgetSocket(socket);
        } else if (!RelyPendingList.empty()) {
          // Another packet kept under the number of one already kept.
          auto it = RelyPendingList.begin();
          std::advance(it, arg % RelyPendingList.size());
          RELY_QueuePending(socket, address, port, RELY_BuildPacket(RELY_DATA, it->id, nullptr, 0), it->id);
        }
        break;
      case 6:
        if (op & 8) {
          // An acknowledgement of a kept number (or one past the last) or of any number.
          uint32_t id = arg;
          if (!RelyPendingList.empty() && (arg & 1)) {
            auto it = RelyPendingList.begin();
            std::advance(it, (arg >> 1) % RelyPendingList.size());
            id = it->id + ((arg & 2) ? 1 : 0);
          }
          AcknowledgeChecked(id);
        } else {
          g_fail = arg & 1;
        }
        break;
      default: {
        // A frame: the lists due go out (one per peer at most), then at most one resend.
        size_t before = g_sends;
        RELY_Update();
        if (!g_fail && g_sends - before > RelyPeerList.size() + 1) std::abort();
        break;
      }
    }
    size_t pendingBytes = 0;
    for (const RelyPending& p : RelyPendingList) pendingBytes += p.packet.size();
    if (RelyPeerList.size() > kRelyMaxPeers || pendingBytes > kRelyPendingLimit) std::abort();
  }
  for (int i = 0; i < 100000 && !RelyPendingList.empty(); i++) AcknowledgeChecked(RelyPendingList.back().id);
  if (!RelyPendingList.empty()) std::abort();
  return 0;
}
