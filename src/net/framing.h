// The packets that two programs of this runner exchange over TCP: a 12-byte header (magic
// 0xDEADC0DE, header size 12, payload size; little-endian words) and the payload. The reader turns
// the byte stream of one connection back into packets, recognises the remote-debugger packets
// (magic 0xBE11C0DE, header size 44, total length) and passes any other bytes on as raw pieces.
//
// Every byte comes from the peer, so the reader trusts none of them: an announced length above the
// packet limit (16 MiB by default) or below its own header breaks the connection instead of
// allocating; the buffer grows with the bytes that actually arrive, not with what a header
// announces, and goes back to its first size once no packet needs more; and one call reads a bounded
// amount (kReadBudget bytes, and as many pieces as the sink takes), so a peer that never stops sending
// cannot hold a frame. TCP may cut a stream anywhere, a
// header too: fewer than 12 bytes that begin like a header (their first bytes match one) wait for the
// rest, at most kPartialHeaderWait by the runner's clock, and are raw bytes after that; bytes that
// cannot begin a header are raw at once.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace net {

constexpr uint32_t kPacketMagic = 0xDEADC0DEu;
constexpr uint32_t kDebugMagic = 0xBE11C0DEu;
constexpr int32_t kPacketHeaderSize = 12;
constexpr int32_t kDebugHeaderSize = 44;
constexpr int64_t kDefaultPacketLimit = 16 * 1024 * 1024;
// What one call reads at most before it leaves the rest for the next frame.
constexpr int64_t kReadBudget = 8 * 1024 * 1024;
// The largest raw piece handed over at once.
constexpr int64_t kRawPieceLimit = 1024 * 1024;
// How long the first bytes of a header wait for the rest, in microseconds.
constexpr int64_t kPartialHeaderWait = 2000000;

// The largest packet (header included) a reader accepts and a sender sends. Process-wide; a value
// below 64 puts the default back.
void Framing_SetPacketLimit(int64_t bytes);
int64_t Framing_PacketLimit();

// Appends one packet: the header {0xDEADC0DE, 12, size}, then the payload.
void Framing_Write(std::vector<uint8_t>* out, const uint8_t* payload, uint32_t size);
// Whether these bytes begin with the packet header {0xDEADC0DE, 12}.
bool Framing_IsPacket(const uint8_t* bytes, int64_t length);
// Whether fewer than 12 bytes can be the start of a packet's or a debugger packet's header: their first
// bytes (up to 8) match its magic and header size.
bool Framing_CouldBeHeader(const uint8_t* bytes, int64_t length);

// Where the reader takes its bytes from: a socket, or memory in tests and fuzzing.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Bytes waiting to be read now; 0 or less when none.
  virtual int64_t Available() = 0;
  // Reads up to max bytes into `into`: the count, 0 or less when nothing could be read.
  virtual int64_t Receive(uint8_t* into, int64_t max) = 0;
};

class FrameReader {
 public:
  // Receives one whole packet (its header included) or one raw piece; false stops the reading at
  // once (the event the piece raised destroyed the socket, or the socket's share of the frame is
  // spent), and what was not read stays with the source.
  using Sink = bool (*)(void* context, const uint8_t* bytes, int64_t length);
  enum Result { kNothing = 0, kRead = 1, kBroken = 2 };

  explicit FrameReader(int64_t bufferSize = 65536);

  // Reads what is waiting and hands over every complete packet in order, then any raw bytes as one
  // piece. kNothing when nothing was read; kBroken when the peer broke the framing (Error() says
  // how; the connection should be closed, and nothing more is read from it). The time (the
  // runner's clock, microseconds) ends the wait of a cut header: call it every frame while
  // HoldsCutHeader(), also when nothing is waiting.
  Result Read(ByteSource* source, Sink sink, void* context, int64_t nowMicros);
  // Hands over the bytes held as they are and forgets them (the connection ended: the first bytes
  // of a header that will never be whole go as raw bytes).
  void FlushPartial(Sink sink, void* context);
  void Reset();
  // Breaks the reader (Error() gives the reason) and frees what a packet under way held.
  void Abandon(const std::string& reason);

  const std::string& Error() const { return error_; }
  bool Broken() const { return broken_; }
  int64_t Expected() const { return expected_; }
  int64_t Held() const { return held_; }
  // The first bytes of a header, waiting for the rest.
  bool HoldsCutHeader() const { return expected_ == 0 && held_ > 0; }
  int64_t BufferSize() const { return int64_t(buffer_.size()); }
  // Memory held beyond the buffer's first size (a packet under way that needed more).
  int64_t ExtraBytes() const {
    return int64_t(buffer_.capacity()) - base_ > 0 ? int64_t(buffer_.capacity()) - base_ : 0;
  }

 private:
  bool ReadHeader(ByteSource* source, int64_t now, bool* readAny, int64_t* spent);
  bool Grow(int64_t wanted);
  void Trim();

  std::vector<uint8_t> buffer_;
  int64_t base_;             // the buffer's first size, to which it returns
  int64_t expected_ = 0;     // 0: no packet under way, -1: raw bytes, above 0: the packet's total length
  int64_t held_ = 0;         // bytes of the buffer that belong to it
  int64_t headerSince_ = 0;  // when the first byte of a cut header came
  bool broken_ = false;
  std::string error_;
};

// "%08x :: " offset, " %02x" each byte, a tab, " %c" each byte (letters and digits as they are,
// anything else '.'), a line feed: one line for each run of 16 bytes.
std::string Network_HexDumpText(const uint8_t* bytes, int64_t length);

}  // namespace net
