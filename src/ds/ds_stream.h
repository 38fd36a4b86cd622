// The byte stream behind the structures' text forms: little-endian records, written out as two
// upper-case hexadecimal digits per byte and read back from such a text.
//
// Reading past the end yields zeros and sets the overrun flag, so a reader can tell a complete text
// from a truncated one and refuse the latter.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class DsStream {
 public:
  void WriteU32(uint32_t v);
  void WriteF64(double v);
  void WriteI64(int64_t v);
  void WriteBytes(const void* p, size_t n);

  uint32_t ReadU32();
  double ReadF64();
  int64_t ReadI64();
  // Points at n bytes in place, or null (and overrun) when fewer are left.
  const uint8_t* ReadBytes(size_t n);

  size_t Remaining() const { return m_data.size() - m_pos; }
  bool Overrun() const { return m_overrun; }
  const std::vector<uint8_t>& Data() const { return m_data; }

  std::string ToHex() const;
  // Replaces the contents with the bytes of a hex text (either case): each pair of hexadecimal digits
  // from the start gives a byte, any other pair and a last lone character give none. False (and
  // empty) only for a null text.
  bool FromHex(const char* text);

 private:
  std::vector<uint8_t> m_data;
  size_t m_pos = 0;
  bool m_overrun = false;
};
