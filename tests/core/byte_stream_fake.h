// A growable byte buffer with alignment 1 that implements the item operations value serialisation
// uses (s32, f64, string, u64) the way the runner's byte buffers do: at the end of the data a read
// gives the number -3 and the result -1; a string reads up to the next zero byte or the end of the data.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/value.h"
#include "core/value_serialise.h"

class ByteStreamFake : public IValueStream {
 public:
  std::vector<uint8_t> bytes;
  size_t position = 0;

  ByteStreamFake() = default;
  explicit ByteStreamFake(std::vector<uint8_t> data) : bytes(std::move(data)) {}

  int32_t Write(int32_t type, RValue* value) override {
    switch (type) {
      case VALUE_ITEM_S32: {
        int32_t n = ValueKind(value) == VALUE_REAL ? static_cast<int32_t>(value->real) : ValueToInt32(value);
        return Put(&n, 4);
      }
      case VALUE_ITEM_F64: {
        double d = ValueToReal(value);
        return Put(&d, 8);
      }
      case VALUE_ITEM_U64: {
        int64_t n = ValueToInt64(value);
        return Put(&n, 8);
      }
      case VALUE_ITEM_STRING: {
        const char* text = ValueGetString(value);
        if (!text) return -1;
        return Put(text, strlen(text) + 1);
      }
      default: return -1;
    }
  }

  int32_t Read(int32_t type, RValue* out) override {
    if (position >= bytes.size()) return End(out);
    switch (type) {
      case VALUE_ITEM_S32: {
        int32_t n;
        if (!Take(&n, 4)) return End(out);
        ValueMakeInt32(out, n);
        return 0;
      }
      case VALUE_ITEM_F64: {
        double d;
        if (!Take(&d, 8)) return End(out);
        ValueMakeReal(out, d);
        return 0;
      }
      case VALUE_ITEM_U64: {
        int64_t n;
        if (!Take(&n, 8)) return End(out);
        ValueMakeInt64(out, n);
        return 0;
      }
      case VALUE_ITEM_STRING: {
        size_t end = position;
        while (end < bytes.size() && bytes[end] != 0) ++end;
        std::string text(bytes.begin() + position, bytes.begin() + end);
        position = end < bytes.size() ? end + 1 : end;
        out->flags = 0;
        ValueMakeString(out, text.c_str());
        return 0;
      }
      default: return -1;
    }
  }

 private:
  int32_t Put(const void* p, size_t n) {
    if (bytes.size() < position + n) bytes.resize(position + n);
    memcpy(bytes.data() + position, p, n);
    position += n;
    return 0;
  }
  bool Take(void* p, size_t n) {
    if (bytes.size() - position < n) return false;
    memcpy(p, bytes.data() + position, n);
    position += n;
    return true;
  }
  static int32_t End(RValue* out) {
    ValueMakeReal(out, -3);
    return -1;
  }
};
