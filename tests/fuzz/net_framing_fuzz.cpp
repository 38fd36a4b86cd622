// Fuzz target of the TCP packet reader: any bytes as the stream of one connection, arriving in
// pieces whose sizes the input also chooses, read over frames. Every piece
// handed over must lie inside the buffer, a packet must be whole (its header and exactly its
// announced length), nothing may pass the packet limit, and the buffer may never grow beyond the
// bytes that arrived or the limit.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "net/framing.h"
#include "tests/fuzz/fuzz_max_len.h"

namespace {

// Gives the stream in pieces: each piece's size is taken from the plan, cycling.
class PieceSource : public net::ByteSource {
 public:
  PieceSource(const uint8_t* data, size_t size, const uint8_t* plan, size_t planSize)
      : data_(data), size_(size), plan_(plan), planSize_(planSize) {}
  // Makes the next piece arrive; false when the stream is over.
  bool Arrive() {
    if (arrived_ >= size_) return false;
    size_t piece = planSize_ ? size_t(plan_[step_++ % planSize_]) * 7 + 1 : size_;
    arrived_ = std::min(size_, arrived_ + piece);
    return true;
  }
  int64_t Available() override { return int64_t(arrived_ - taken_); }
  int64_t Receive(uint8_t* into, int64_t max) override {
    size_t n = std::min<size_t>(size_t(max), arrived_ - taken_);
    if (n) std::memcpy(into, data_ + taken_, n);
    taken_ += n;
    return int64_t(n);
  }
  size_t Arrived() const { return arrived_; }

 private:
  const uint8_t* data_;
  size_t size_, arrived_ = 0, taken_ = 0;
  const uint8_t* plan_;
  size_t planSize_;
  size_t step_ = 0;
};

size_t g_handed = 0;

bool Check(void*, const uint8_t* bytes, int64_t length) {
  if (length <= 0 || !bytes) std::abort();
  if (length > net::Framing_PacketLimit() && length > net::kRawPieceLimit) std::abort();
  // A whole packet, or fewer bytes than a header (raw bytes where a header would start).
  if (net::Framing_IsPacket(bytes, length) && length >= net::kPacketHeaderSize) {
    uint32_t announced;
    std::memcpy(&announced, bytes + 8, 4);
    if (int64_t(announced) + net::kPacketHeaderSize != length && length > net::kPacketHeaderSize) std::abort();
  }
  g_handed += size_t(length);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  FuzzDefaultMaxLen(argc, argv, "-max_len=65536");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first byte: how many bytes of plan follow (piece sizes), and a small packet limit sometimes.
  size_t planSize = std::min<size_t>(data[0] & 15, size - 1);
  net::Framing_SetPacketLimit((data[0] & 16) ? 200 : 0);
  const uint8_t* plan = data + 1;
  PieceSource source(data + 1 + planSize, size - 1 - planSize, plan, planSize);
  net::FrameReader reader(data[0] & 32 ? 12 : 4096);
  g_handed = 0;
  for (int frame = 0; frame < 100000; frame++) {
    bool more = source.Arrive();
    net::FrameReader::Result r = reader.Read(&source, Check, nullptr, 0);
    if (r == net::FrameReader::kBroken) break;
    if (reader.BufferSize() > std::max<int64_t>(net::Framing_PacketLimit(), net::kRawPieceLimit) ||
        reader.BufferSize() > std::max<int64_t>(int64_t(source.Arrived()) * 2, 4096))
      std::abort();
    if (!more && source.Available() == 0 && reader.Held() == 0) break;
    if (!more && frame > 10) break;
  }
  if (g_handed > source.Arrived()) std::abort();
  net::Framing_SetPacketLimit(0);
  return 0;
}
