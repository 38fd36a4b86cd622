/*
 * Packs numbers into a growing byte vector, low byte first, and reads them back from a moving
 * position. Every typed write goes through WriteBytes and every typed read through ReadBytes, so
 * the bounds check and the overrun flag live in one place.
 */
#include "ds/ds_stream.h"

#include <cstring>

void DsStream::WriteU32(uint32_t v) {
  // Shifting fixes the byte order whatever the machine's own: 102 becomes 66 00 00 00.
  uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  WriteBytes(b, 4);
}

void DsStream::WriteI64(int64_t v) {
  uint64_t u = static_cast<uint64_t>(v);
  uint8_t b[8];
  for (int i = 0; i < 8; ++i) b[i] = uint8_t(u >> (8 * i));
  WriteBytes(b, 8);
}

void DsStream::WriteF64(double v) {
  int64_t bits;
  memcpy(&bits, &v, 8);
  WriteI64(bits);
}

void DsStream::WriteBytes(const void* p, size_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  m_data.insert(m_data.end(), b, b + n);
}

const uint8_t* DsStream::ReadBytes(size_t n) {
  // Comparing with what is left avoids a sum that could wrap. A short read also moves to the end,
  // so later number reads fail too instead of picking up stray bytes.
  if (n > Remaining()) {
    m_pos = m_data.size();
    m_overrun = true;
    return nullptr;
  }
  const uint8_t* p = m_data.data() + m_pos;
  m_pos += n;
  return p;
}

uint32_t DsStream::ReadU32() {
  const uint8_t* b = ReadBytes(4);
  // This 0 looks like a stored 0; only Overrun tells them apart.
  if (!b) return 0;
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

int64_t DsStream::ReadI64() {
  const uint8_t* b = ReadBytes(8);
  if (!b) return 0;
  uint64_t u = 0;
  for (int i = 0; i < 8; ++i) u |= uint64_t(b[i]) << (8 * i);
  return static_cast<int64_t>(u);
}

double DsStream::ReadF64() {
  int64_t bits = ReadI64();
  double d;
  memcpy(&d, &bits, 8);
  return d;
}

std::string DsStream::ToHex() const {
  static const char digits[] = "0123456789ABCDEF";
  std::string s(m_data.size() * 2, '0');
  for (size_t i = 0; i < m_data.size(); ++i) {
    s[2 * i] = digits[m_data[i] >> 4];
    s[2 * i + 1] = digits[m_data[i] & 15];
  }
  return s;
}

static int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool DsStream::FromHex(const char* text) {
  m_data.clear();
  m_pos = 0;
  m_overrun = false;
  if (!text) return false;
  // Pairs from the start: a pair of two hexadecimal digits is a byte, any other pair is passed over,
  // and a last lone character is left out. What the bytes then say is for the reader to check.
  size_t n = strlen(text);
  m_data.reserve(n / 2);
  // Testing i + 1 keeps an empty text from wrapping the unsigned length. "6G41" gives the single
  // byte 0x41.
  for (size_t i = 0; i + 1 < n; i += 2) {
    int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
    if (hi >= 0 && lo >= 0) m_data.push_back(uint8_t(hi << 4 | lo));
  }
  return true;
}
