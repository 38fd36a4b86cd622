// libFuzzer target of the buffer loader and the byte stream's inflating, over raw bytes and over the
// base64 and hex text forms that scripts pass in. The first byte picks the path:
//   0  base64 text into an empty buffer, then every typed read and the value reader over it
//   1  hex text into a stream, then ZDecompressStream (both length forms)
//   2  raw bytes as a stream, then ZDecompressStream
//   3  base64 text into a buffer whose bytes are then inflated
//   4  raw bytes loaded (CopyIn with offsets from the input) into a buffer of each kind, then an
//      operation program read from the rest of the input
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/console.h"
#include "core/runtime_error.h"
#include "core/value.h"
#include "core/value_serialise.h"
#include "lib/byte_buffer.h"
#include "lib/byte_stream.h"
#include "tests/fuzz/fuzz_max_len.h"

// A text where a number is wanted is a script error that ends the game; here it is noted and the
// operation goes on with its default, as the runner's tests do.
static void NoReport(const char*, bool) {}
static void NoEnd() {}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  FuzzDefaultMaxLen(argc, argv, "-max_len=4096");
  RuntimeError_SetReportHandler(NoReport);
  RuntimeError_SetEndHandler(NoEnd);
  return 0;
}

namespace {

constexpr int64_t kMaxInflate = int64_t(8) << 20;

struct Reader {
  const uint8_t* p;
  size_t n;
  uint8_t U8() {
    if (!n) return 0;
    --n;
    return *p++;
  }
  int32_t S32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(U8()) << (8 * i);
    return int32_t(v);
  }
};

void ReadAll(IBuffer* b) {
  for (int32_t type = 0; type <= 14; ++type) {
    b->Seek(buffer_seek_start, 0);
    for (int i = 0; i < 64; ++i) {
      RValue v;
      int32_t r = b->Read(type, &v);
      ValueRelease(&v);
      if (r != BUFFER_OK) break;
    }
  }
  // Saved values are only ever read from buffers that end (loading a game refuses a wrapping one):
  // in a wrapping buffer a forged count would be read round and round for as long as it says.
  if (b->Kind() == buffer_wrap) return;
  b->Seek(buffer_seek_start, 0);
  RValue v;
  ValueSetUndefined(&v);
  if (ValueDeserialise(&v, b)) ValueFree(&v);
}

void Inflate(CStream* s) {
  s->SetPosition(0);
  delete ZDecompressStream(s, kMaxInflate);
  s->SetPosition(0);
  // The whole-stream form: a zero length word in front.
  CStream whole;
  whole.WriteInteger(0);
  whole.Write(s->GetMemory(), s->Size64());
  whole.SetPosition(0);
  delete ZDecompressStream(&whole, kMaxInflate);
}

void Program(IBuffer* b, Reader& in) {
  Buffer_Standard other(16, buffer_wrap, 4);
  for (int step = 0; step < 64 && in.n; ++step) {
    uint8_t op = in.U8() % 10;
    int32_t type = in.U8() % 15;
    int32_t a = in.S32() % 4096, c = in.S32() % 4096;
    RValue v;
    if (in.U8() & 1)
      ValueMakeString(&v, "text");
    else
      ValueMakeReal(&v, double(in.S32()));
    RValue out;
    switch (op) {
      case 0: b->Write(type, &v); break;
      case 1:
        b->Read(type, &out);
        ValueRelease(&out);
        break;
      case 2: b->Seek(in.U8() % 4, a); break;
      case 3:
        b->Peek(a, type, &out);
        ValueRelease(&out);
        break;
      case 4: b->Poke(a, type, &v); break;
      case 5: b->Fill(a, c, type, &v, in.U8() % 8 - 2, in.U8() & 1); break;
      case 6:
        b->Copy(a, c, &other, in.S32() % 64);
        other.Copy(a, c, b, in.S32() % 64);
        break;
      case 7: b->Resize(a < 0 ? -a : a); break;
      case 8: {
        RValue text;
        ValueSetUndefined(&text);
        b->Base64Encode(&text, a, c);
        b->MD5(&text, a, c);
        b->SHA1(&text, a, c);
        ValueRelease(&text);
        break;
      }
      case 9: {
        uint8_t bytes[64];
        b->ReadBytes(bytes, 1, c & 63);
        b->WriteBytes(bytes, 1, a & 63);
        break;
      }
    }
    ValueRelease(&v);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static DummyConsole quiet;
  ReleaseConsole = &quiet;
  if (size < 1) return 0;
  uint8_t mode = data[0] % 5;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (mode) {
    case 0: {
      IBuffer b;
      b.Base64Decode(text.c_str(), 0, -1);
      ReadAll(&b);
      break;
    }
    case 1: {
      CStream s;
      s.FromHex(text.c_str());
      char* hex = s.ToHex();
      free(hex);
      Inflate(&s);
      break;
    }
    case 2: {
      CStream s;
      s.Write(data + 1, int64_t(size - 1));
      Inflate(&s);
      break;
    }
    case 3: {
      IBuffer b;
      b.Base64Decode(text.c_str(), 0, -1);
      CStream s;
      if (b.Size() > 0) s.Write(b.Data(), b.Size());
      Inflate(&s);
      break;
    }
    case 4: {
      Reader in{data + 1, size - 1};
      int32_t kind = in.U8() % 5, alignment = 1 << (in.U8() % 11);
      int32_t srcOffset = in.S32() % 8192, count = in.S32() % 8192, dstOffset = in.S32() % 8192;
      IBuffer* b = kind == buffer_fast ? static_cast<IBuffer*>(new Buffer_Fast(in.U8(), alignment))
                                       : new Buffer_Standard(in.U8(), kind, alignment);
      b->CopyIn(in.p, int64_t(in.n), srcOffset, count, dstOffset);
      ReadAll(b);
      Program(b, in);
      delete b;
      break;
    }
  }
  return 0;
}
