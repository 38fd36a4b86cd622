#include "net/framing.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace net {

namespace {

int64_t g_packetLimit = kDefaultPacketLimit;

uint32_t ReadU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void WriteU32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

}  // namespace

void Framing_SetPacketLimit(int64_t bytes) { g_packetLimit = bytes < 64 ? kDefaultPacketLimit : bytes; }
int64_t Framing_PacketLimit() { return g_packetLimit; }

void Framing_Write(std::vector<uint8_t>* out, const uint8_t* payload, uint32_t size) {
  size_t at = out->size();
  out->resize(at + kPacketHeaderSize + size);
  uint8_t* p = out->data() + at;
  WriteU32(p, kPacketMagic);
  WriteU32(p + 4, kPacketHeaderSize);
  WriteU32(p + 8, size);
  if (size) std::memcpy(p + kPacketHeaderSize, payload, size);
}

bool Framing_IsPacket(const uint8_t* bytes, int64_t length) {
  return length >= 8 && ReadU32(bytes) == kPacketMagic && ReadU32(bytes + 4) == uint32_t(kPacketHeaderSize);
}

bool Framing_CouldBeHeader(const uint8_t* bytes, int64_t length) {
  if (length <= 0 || length >= kPacketHeaderSize) return false;
  uint8_t packetStart[8], debugStart[8];
  WriteU32(packetStart, kPacketMagic);
  WriteU32(packetStart + 4, kPacketHeaderSize);
  WriteU32(debugStart, kDebugMagic);
  WriteU32(debugStart + 4, kDebugHeaderSize);
  size_t n = size_t(std::min<int64_t>(length, 8));
  return std::memcmp(bytes, packetStart, n) == 0 || std::memcmp(bytes, debugStart, n) == 0;
}

FrameReader::FrameReader(int64_t bufferSize)
    : buffer_(size_t(std::max<int64_t>(bufferSize, kPacketHeaderSize))), base_(int64_t(buffer_.size())) {}

void FrameReader::Reset() {
  expected_ = 0;
  held_ = 0;
  Trim();
}

void FrameReader::Abandon(const std::string& reason) {
  broken_ = true;
  error_ = reason;
  Reset();
}

bool FrameReader::Grow(int64_t wanted) {
  if (wanted <= int64_t(buffer_.size())) return true;
  buffer_.reserve(size_t(wanted));  // exactly: what the buffer holds is what it costs
  buffer_.resize(size_t(wanted));
  return true;
}

// Back to the first size once what is held fits in it, so a peer that sent one large packet does
// not keep its memory.
void FrameReader::Trim() {
  if (int64_t(buffer_.capacity()) <= base_ || held_ > base_) return;
  std::vector<uint8_t> small(static_cast<size_t>(base_));
  if (held_ > 0) std::memcpy(small.data(), buffer_.data(), size_t(held_));
  buffer_.swap(small);
}

// Reads toward a whole header. True when expected_ is set (a packet, a debugger packet or raw
// bytes); false when the loop should end: nothing is waiting, the first bytes of a header wait for
// the rest, or the header breaks the framing.
bool FrameReader::ReadHeader(ByteSource* source, int64_t now, bool* readAny, int64_t* spent) {
  if (source->Available() > 0) {
    int64_t r = source->Receive(buffer_.data() + held_, kPacketHeaderSize - held_);
    if (r > 0) {
      if (held_ == 0) headerSince_ = now;
      held_ += r;
      *spent += r;
      *readAny = true;
    }
  }
  if (held_ == 0) return false;
  if (held_ < kPacketHeaderSize) {
    // The rest of a header may still be on its way; anything else is raw bytes at once, and so is
    // a cut header whose rest has not come in time.
    if (Framing_CouldBeHeader(buffer_.data(), held_) && now - headerSince_ <= kPartialHeaderWait)
      return false;
    expected_ = -1;
    return true;
  }
  const uint8_t* h = buffer_.data();
  uint32_t magic = ReadU32(h), headerSize = ReadU32(h + 4), length = ReadU32(h + 8);
  if (magic == kPacketMagic && headerSize == uint32_t(kPacketHeaderSize)) {
    int64_t total = int64_t(length) + kPacketHeaderSize;
    if (total > g_packetLimit) {
      Abandon("a packet header announces " + std::to_string(length) + " bytes, more than the limit of " +
              std::to_string(g_packetLimit - kPacketHeaderSize));
      return false;
    }
    expected_ = total;
  } else if (magic == kDebugMagic && headerSize == uint32_t(kDebugHeaderSize)) {
    int64_t total = int64_t(length);
    if (total < kDebugHeaderSize || total > g_packetLimit) {
      Abandon("a debugger packet header announces a length of " + std::to_string(length) + " bytes");
      return false;
    }
    expected_ = total;
  } else {
    expected_ = -1;
  }
  return true;
}

FrameReader::Result FrameReader::Read(ByteSource* source, Sink sink, void* context, int64_t now) {
  if (broken_) return kBroken;
  bool readAny = false;
  int64_t spent = 0;
  for (;;) {
    if (expected_ == 0) {
      if (!ReadHeader(source, now, &readAny, &spent)) {
        if (broken_) return kBroken;
        break;
      }
    }
    if (expected_ < 0 && held_ >= int64_t(buffer_.size())) {
      if (held_ >= kRawPieceLimit) {
        // A long run of raw bytes goes over in pieces, so the buffer stays bounded.
        int64_t length = held_;
        held_ = 0;
        if (!sink(context, buffer_.data(), length)) {
          expected_ = 0;
          Trim();
          return kRead;
        }
      } else {
        Grow(std::min<int64_t>(int64_t(buffer_.size()) * 2, kRawPieceLimit));
      }
    }
    bool complete = expected_ > 0 && held_ >= expected_;
    if (!complete) {
      int64_t waiting = source->Available();
      if (waiting <= 0 || spent >= kReadBudget) break;
      int64_t room;
      if (expected_ > 0) {
        // Grow with what arrives, never further than the packet's length.
        if (held_ + waiting > int64_t(buffer_.size()))
          Grow(std::min(expected_, std::max<int64_t>(int64_t(buffer_.size()) * 2, held_ + waiting)));
        room = std::min(expected_, int64_t(buffer_.size())) - held_;
      } else {
        room = int64_t(buffer_.size()) - held_;
      }
      int64_t r = source->Receive(buffer_.data() + held_, std::min(room, waiting));
      if (r <= 0) break;
      held_ += r;
      spent += r;
      readAny = true;
      complete = expected_ > 0 && held_ >= expected_;
    }
    if (complete) {
      int64_t length = expected_;
      expected_ = 0;
      held_ = 0;
      if (!sink(context, buffer_.data(), length)) {
        // Stopped with nothing held: the buffer goes back to its first size now, not at the next read.
        Trim();
        return kRead;
      }
    }
  }
  if (expected_ < 0 && held_ > 0)
    FlushPartial(sink, context);
  else if (expected_ < 0)
    expected_ = 0;
  Trim();
  return readAny ? kRead : kNothing;
}

void FrameReader::FlushPartial(Sink sink, void* context) {
  int64_t length = held_;
  expected_ = 0;
  held_ = 0;
  if (length > 0) sink(context, buffer_.data(), length);
}

std::string Network_HexDumpText(const uint8_t* bytes, int64_t length) {
  std::string out;
  char cell[16];
  for (int64_t at = 0; at < length; at += 16) {
    int64_t n = std::min<int64_t>(16, length - at);
    std::snprintf(cell, sizeof cell, "%08x :: ", unsigned(at));
    out += cell;
    for (int64_t i = 0; i < n; i++) {
      std::snprintf(cell, sizeof cell, " %02x", bytes[at + i]);
      out += cell;
    }
    out += '\t';
    for (int64_t i = 0; i < n; i++) {
      unsigned char c = bytes[at + i];
      out += ' ';
      out += std::isalnum(c) ? char(c) : '.';
    }
    out += '\n';
  }
  return out;
}

}  // namespace net
