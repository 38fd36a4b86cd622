// Side by side in one run: 1,000,000 values, cycling u8, s32, f64 and a 5-character string, written
// and read back through the buffer built-ins (call gate, argument readers, typed conversion, grow
// buffer) and through a std::vector<uint8_t> with memcpy doing the same byte work.
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/function_entry.h"
#include "core/function_table.h"
#include "core/value.h"
#include "lib/buffer_table.h"
#include "lib/byte_buffer.h"

namespace {

// Times a mixed-type write pass and read pass, once through the buffer built-ins and once over a
// plain byte vector. The low two bits of the loop counter choose the type on both sides, so
// readers must walk the values in exactly the order the writers laid them down. The write
// benchmarks start from a fresh container on each iteration and so include its growth, while the
// read benchmarks fill theirs once before timing.
constexpr int kValues = 1000000;
const int32_t kTypes[4] = {buffer_u8, buffer_s32, buffer_f64, buffer_string};

int32_t Index(const char* name) {
  static bool registered = false;
  if (!registered) {
    RegisterBufferFunctions();
    registered = true;
  }
  int32_t index = -1;
  Function_Find(name, &index);
  return index;
}

// The argument records for the calls. The entries of values line up with kTypes, so one index
// picks both: i = 6 gives 6 & 3 = 2, an f64 of 3.25. Only the string entry needs releasing; the
// others are plain numbers.
struct Args {
  RValue buffer, type, values[4];
  Args(int32_t b) {
    ValueMakeReal(&buffer, b);
    ValueMakeReal(&type, 0);
    ValueMakeReal(&values[0], 200);
    ValueMakeReal(&values[1], -123456);
    ValueMakeReal(&values[2], 3.25);
    ValueSetUndefined(&values[3]);
    ValueMakeString(&values[3], "hello");
  }
  ~Args() { ValueRelease(&values[3]); }
};

void WriteAll(int32_t write, Args& a) {
  RValue result;
  for (int i = 0; i < kValues; ++i) {
    ValueMakeReal(&a.type, kTypes[i & 3]);
    RValue* args[3] = {&a.buffer, &a.type, &a.values[i & 3]};
    CallBuiltinByIndex(nullptr, nullptr, &result, 3, write, args);
  }
}

void BM_Builtin_BufferWrite(benchmark::State& state) {
  int32_t write = Index("buffer_write");
  for (auto _ : state) {
    // A new small buffer per iteration keeps the cost of growing inside the measurement. Args is
    // rebuilt with it because it carries the buffer's index.
    int32_t b = Buffer_Create(1024, buffer_grow, 1);
    Args a(b);
    WriteAll(write, a);
    benchmark::DoNotOptimize(Buffer_Get(b)->Data());
    Buffer_Delete(b);
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}

void BM_Builtin_BufferRead(benchmark::State& state) {
  int32_t write = Index("buffer_write"), read = Index("buffer_read");
  int32_t b = Buffer_Create(1024, buffer_grow, 1);
  Args a(b);
  WriteAll(write, a);
  IBuffer* buffer = Buffer_Get(b);
  for (auto _ : state) {
    // Every pass has to restart at the first value, or the types asked for would no longer match
    // the stored bytes.
    buffer->Seek(buffer_seek_start, 0);
    for (int i = 0; i < kValues; ++i) {
      ValueMakeReal(&a.type, kTypes[i & 3]);
      RValue* args[2] = {&a.buffer, &a.type};
      RValue result;
      // Every fourth read yields a string, so the result is set up before and released after each
      // call rather than reused.
      ValueSetUndefined(&result);
      CallBuiltinByIndex(nullptr, nullptr, &result, 2, read, args);
      benchmark::DoNotOptimize(result.real);
      ValueRelease(&result);
    }
  }
  Buffer_Delete(b);
  state.SetItemsProcessed(state.iterations() * kValues);
}

// A group of four takes 1 + 4 + 8 + 6 = 19 bytes with no padding, the string counting its
// terminator. Values therefore land on unaligned offsets (the first s32 at 1, the first f64 at 5),
// which is why memcpy is used instead of typed pointers.
void VectorWriteAll(std::vector<uint8_t>& v) {
  v.clear();
  uint8_t u8 = 200;
  int32_t s32 = -123456;
  double f64 = 3.25;
  for (int i = 0; i < kValues; ++i) {
    size_t at = v.size();
    switch (i & 3) {
      case 0:
        v.resize(at + 1);
        memcpy(&v[at], &u8, 1);
        break;
      case 1:
        v.resize(at + 4);
        memcpy(&v[at], &s32, 4);
        break;
      case 2:
        v.resize(at + 8);
        memcpy(&v[at], &f64, 8);
        break;
      case 3:
        v.resize(at + 6);
        memcpy(&v[at], "hello", 6);
        break;
    }
  }
}

void BM_Vector_Write(benchmark::State& state) {
  std::vector<uint8_t> v;
  for (auto _ : state) {
    // Swapping with an empty temporary gives the storage back. The clear in VectorWriteAll would
    // keep the capacity, and later iterations would then skip the reallocations.
    std::vector<uint8_t>().swap(v);
    VectorWriteAll(v);
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}

void BM_Vector_Read(benchmark::State& state) {
  std::vector<uint8_t> v;
  VectorWriteAll(v);
  for (auto _ : state) {
    size_t at = 0;
    double sum = 0;
    for (int i = 0; i < kValues; ++i) {
      switch (i & 3) {
        case 0: {
          uint8_t x;
          memcpy(&x, &v[at], 1);
          at += 1;
          sum += x;
          break;
        }
        case 1: {
          int32_t x;
          memcpy(&x, &v[at], 4);
          at += 4;
          sum += x;
          break;
        }
        case 2: {
          double x;
          memcpy(&x, &v[at], 8);
          at += 8;
          sum += x;
          break;
        }
        case 3: {
          // The stored terminator ends the scan: "hello" gives n = 5 and the offset moves on by 6.
          // Adding n to the sum keeps this read from being optimised away, as with the numbers.
          size_t n = strlen(reinterpret_cast<const char*>(&v[at]));
          at += n + 1;
          sum += double(n);
          break;
        }
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}

}  // namespace

BENCHMARK(BM_Builtin_BufferWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Vector_Write)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Builtin_BufferRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Vector_Read)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
