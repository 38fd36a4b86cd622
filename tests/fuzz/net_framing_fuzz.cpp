// Fuzz target of the TCP packet reader: a stream read over frames as it arrives in pieces whose sizes
// the input chooses, with the runner's clock moving between frames by amounts the input chooses too,
// and the sink stopping the reading after as many pieces a frame as the input chooses (a socket's
// share of a frame; the rest is read in later frames). The first byte chooses the plan's length, a
// small packet limit, a small first buffer, the mode and whether the clock moves.
// - Any bytes: every piece handed over lies inside the buffer and is a whole packet or bytes that are
//   not one; what is handed over, in order, is exactly the start of the stream (nothing lost, doubled
//   or moved); the buffer never grows beyond what arrived or the limit and is back at its first size
//   whenever no packet is under way; once the stream is over and the clock is past the wait of a cut
//   header, everything has been handed over but a packet still under way.
// - Packets only (the rest of the input says payload sizes and bytes): however the stream is cut,
//   while the clock stays within the wait every piece handed over is the next packet, whole.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "net/framing.h"
#include "tests/fuzz/fuzz_max_len.h"

namespace {

// Gives the stream in pieces: each piece's size is taken from the plan, cycling.
class PieceSource : public net::ByteSource {
 public:
  PieceSource(const std::string& data, const uint8_t* plan, size_t planSize)
      : data_(data), plan_(plan), planSize_(planSize) {}
  // Makes the next piece arrive; false when the stream is over.
  bool Arrive() {
    if (arrived_ >= data_.size()) return false;
    size_t piece = planSize_ ? size_t(plan_[step_++ % planSize_]) * 7 + 1 : data_.size();
    arrived_ = std::min(data_.size(), arrived_ + piece);
    return true;
  }
  int64_t Available() override { return int64_t(arrived_ - taken_); }
  int64_t Receive(uint8_t* into, int64_t max) override {
    size_t n = std::min<size_t>(size_t(max), arrived_ - taken_);
    if (n) std::memcpy(into, data_.data() + taken_, n);
    taken_ += n;
    return int64_t(n);
  }
  size_t Arrived() const { return arrived_; }

 private:
  const std::string& data_;
  const uint8_t* plan_;
  size_t planSize_;
  size_t arrived_ = 0, taken_ = 0;
  size_t step_ = 0;
};

std::string g_out;
std::vector<std::string> g_pieces;
int32_t g_share = 0;  // pieces the sink takes before it stops the reading this frame; 0: no limit

bool Check(void*, const uint8_t* bytes, int64_t length) {
  if (length <= 0 || !bytes) std::abort();
  if (length > net::Framing_PacketLimit() && length > net::kRawPieceLimit) std::abort();
  // A whole packet, or bytes that are not one.
  if (net::Framing_IsPacket(bytes, length) && length >= net::kPacketHeaderSize) {
    uint32_t announced;
    std::memcpy(&announced, bytes + 8, 4);
    if (int64_t(announced) + net::kPacketHeaderSize != length && length > net::kPacketHeaderSize)
      std::abort();
  }
  g_out.append(reinterpret_cast<const char*>(bytes), size_t(length));
  g_pieces.emplace_back(reinterpret_cast<const char*>(bytes), size_t(length));
  return g_share == 0 || --g_share > 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  FuzzDefaultMaxLen(argc, argv, "-max_len=65536");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  uint8_t flags = data[0];
  bool packetsOnly = flags & 64, clockMoves = flags & 128;
  size_t planSize = std::min<size_t>(flags & 15, size - 1);
  net::Framing_SetPacketLimit((flags & 16) && !packetsOnly ? 200 : 0);
  const uint8_t* plan = data + 1;
  const uint8_t* rest = data + 1 + planSize;
  size_t restSize = size - 1 - planSize;
  std::string stream;
  std::vector<std::string> packets;
  if (packetsOnly) {
    // Each packet: a size byte, then that many payload bytes (as many as are left).
    for (size_t at = 0; at < restSize;) {
      size_t n = std::min<size_t>(rest[at], restSize - at - 1);
      std::vector<uint8_t> p;
      net::Framing_Write(&p, rest + at + 1, uint32_t(n));
      packets.emplace_back(p.begin(), p.end());
      stream += packets.back();
      at += 1 + n;
    }
  } else {
    stream.assign(reinterpret_cast<const char*>(rest), restSize);
  }
  PieceSource source(stream, plan, planSize);
  int64_t base = flags & 32 ? 12 : 4096;
  net::FrameReader reader(base);
  g_out.clear();
  g_pieces.clear();
  int64_t now = 0;
  bool broken = false;
  size_t step = 0;
  for (int frame = 0; frame < 100000; frame++) {
    bool more = source.Arrive();
    // The clock: within the wait unless the input lets it move past it.
    if (clockMoves && planSize) now += int64_t(plan[step++ % planSize]) * (net::kPartialHeaderWait / 64);
    if (!more) now += net::kPartialHeaderWait + 1;
    g_share = planSize ? plan[frame % planSize] >> 5 : 0;
    net::FrameReader::Result r = reader.Read(&source, Check, nullptr, now);
    if (r == net::FrameReader::kBroken) {
      broken = true;
      break;
    }
    if (reader.BufferSize() > std::max<int64_t>(net::Framing_PacketLimit(), net::kRawPieceLimit) ||
        reader.BufferSize() > std::max<int64_t>(int64_t(source.Arrived()) * 2, 4096))
      std::abort();
    if (reader.Expected() <= 0 && reader.BufferSize() != std::max<int64_t>(base, net::kPacketHeaderSize))
      std::abort();
    // A cut header read only now (the share of an earlier frame left it waiting) waits its time from
    // now: the next frame's clock is past it.
    if (!more && source.Available() == 0 && !reader.HoldsCutHeader()) break;
  }
  if (g_out.size() > source.Arrived() || stream.compare(0, g_out.size(), g_out) != 0) std::abort();
  if (!broken && source.Available() == 0) {
    int64_t underWay = reader.Expected() > 0 ? reader.Held() : 0;
    if (reader.Expected() <= 0 && reader.Held() != 0) std::abort();
    if (g_out.size() + size_t(underWay) != source.Arrived()) std::abort();
  }
  if (packetsOnly && !clockMoves) {
    if (g_pieces.size() > packets.size()) std::abort();
    for (size_t i = 0; i < g_pieces.size(); i++)
      if (g_pieces[i] != packets[i]) std::abort();
    if (!broken && g_pieces.size() != packets.size()) std::abort();
  }
  net::Framing_SetPacketLimit(0);
  return 0;
}
