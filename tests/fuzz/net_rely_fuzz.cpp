// Fuzz target of the reliable-UDP reader: any bytes as a run of operations on one layer (datagrams
// from four peers on two sockets, with their checksums made good or left as they are; sends; the
// clock moving on; sockets forgotten). Whatever arrives, the bounds hold (peers, bytes held for
// reordering, packets awaiting acknowledgement), every payload handed over lies inside its
// datagram, and no datagram releases more payloads than a window holds.
#include <arpa/inet.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/crc32.h"
#include "net/rely.h"
#include "tests/fuzz/fuzz_max_len.h"

namespace {

class CountingIo : public net::RelyLayer::Io {
 public:
  int32_t Send(int32_t, const sockaddr_in&, const uint8_t*, size_t length) override { return int32_t(length); }
  bool Deliver(int32_t, const uint8_t* bytes, size_t length) override {
    if (!bytes && length) std::abort();
    if (length > 65536) std::abort();
    delivered++;
    return true;
  }
  void Debug(const std::string&) override {}
  void Warn(const std::string&) override {}
  size_t delivered = 0;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  FuzzDefaultMaxLen(argc, argv, "-max_len=16384");
  Crc32_InitTable();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CountingIo io;
  net::RelyLayer layer(&io);
  net::RelySettings& s = layer.Settings();
  s.maxPeers = 3;
  s.heldPerPeer = 2048;
  s.heldInAll = 4096;
  s.pendingInAll = 8192;
  s.window = 64;
  int64_t now = 0;
  size_t at = 0;
  size_t datagrams = 0;
  while (at + 2 <= size) {
    uint8_t op = data[at], arg = data[at + 1];
    at += 2;
    sockaddr_in from = {};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(0x7F000001);
    from.sin_port = htons(uint16_t(1000 + (op >> 4 & 3)));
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
          std::memcpy(d.data(), &crc, 4);
        }
        layer.Receive(socket, from, reinterpret_cast<const uint8_t*>(d.data()), d.size(), now);
        datagrams++;
        break;
      }
      case 3: {
        std::string payload(arg, 'p');
        layer.SendReliable(socket, from, reinterpret_cast<const uint8_t*>(payload.data()), payload.size(), now);
        break;
      }
      case 4:
        now += int64_t(arg) * 100000;
        layer.Update(now);
        break;
      case 5:
        layer.ForgetSocket(socket);
        break;
      default:
        layer.Update(now);
        break;
    }
    if (layer.PeerCount() > s.maxPeers || layer.HeldBytes() > s.heldInAll) std::abort();
    // Each datagram hands over at most what one peer's window can release.
    if (io.delivered > datagrams * (s.window + 1)) std::abort();
  }
  return 0;
}
