// A reader of little-endian packed payloads, written apart from the runner's writers so that the tests
// catch a wrong field rather than repeat it.
#pragma once
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace devtest {

// A debugger request: its words, padded to the 44 bytes of the header size the frames carry.
inline std::vector<uint8_t> Request(uint32_t command, const std::vector<uint32_t>& payload) {
  std::vector<uint32_t> words = {0xBE11C0DEu, 44, 0, command};
  words.insert(words.end(), payload.begin(), payload.end());
  while (words.size() < 11) words.push_back(0);
  words[2] = uint32_t(words.size() * 4);
  std::vector<uint8_t> bytes(words.size() * 4);
  std::memcpy(bytes.data(), words.data(), bytes.size());
  return bytes;
}

struct WireReader {
  const uint8_t* p;
  size_t size;
  size_t pos = 0;
  WireReader(const uint8_t* data, size_t n) : p(data), size(n) {}
  explicit WireReader(const std::vector<uint8_t>& v) : p(v.data()), size(v.size()) {}

  void Need(size_t n) const {
    if (pos + n > size) throw std::runtime_error("read past the payload at " + std::to_string(pos));
  }
  template <typename T>
  T Get() {
    Need(sizeof(T));
    T v;
    std::memcpy(&v, p + pos, sizeof(T));
    pos += sizeof(T);
    return v;
  }
  uint8_t U8() { return Get<uint8_t>(); }
  uint16_t U16() { return Get<uint16_t>(); }
  uint32_t U32() { return Get<uint32_t>(); }
  int32_t S32() { return Get<int32_t>(); }
  uint64_t U64() { return Get<uint64_t>(); }
  float F32() { return Get<float>(); }
  double F64() { return Get<double>(); }
  // A wire string: u32 count (length + 1), the bytes and the NUL.
  std::string Text() {
    uint32_t n = U32();
    Need(n);
    if (n == 0 || p[pos + n - 1] != 0) throw std::runtime_error("wire string without its NUL");
    std::string s(reinterpret_cast<const char*>(p + pos), n - 1);
    pos += n;
    return s;
  }
  bool AtEnd() const { return pos == size; }
  size_t Left() const { return size - pos; }
};

// One decoded value record.
struct WireValue {
  uint32_t kindWord = 0;
  double real = 0;
  std::string text;
  uint64_t u64 = 0;
  int32_t s32 = 0;
  uint32_t Kind() const { return kindWord & 0x0FFFFFFFu; }
};

inline WireValue ReadValue(WireReader& r) {
  WireValue v;
  v.kindWord = r.U32();
  switch (v.Kind()) {
    case 0:
    case 13: v.real = r.F64(); break;
    case 1: v.text = r.Text(); break;
    case 2:
    case 3:
    case 6:
    case 10: v.u64 = r.U64(); break;
    case 7: v.s32 = r.S32(); break;
    default: break;
  }
  return v;
}

}  // namespace devtest
