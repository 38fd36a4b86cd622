// CStream: the growable in-memory byte stream with a 64-bit position. Integers are little-endian, a
// real is the 8 bytes of a double, a string is a 32-bit length and that many bytes. Its text form is
// two upper-case hexadecimal digits per byte. Reads never go past the data: at or near the end they
// give 0, a null text or fewer bytes.
#pragma once
#include <cstddef>
#include <cstdint>

class CStream {
 public:
  explicit CStream(int64_t initialSize = 0);
  ~CStream();
  CStream(const CStream&) = delete;
  CStream& operator=(const CStream&) = delete;

  // Reads the given memory from position 0 (ownership unchanged).
  void Attach(void* data, int64_t size);
  uint8_t* GetMemory() const { return m_data; }
  // The low 32 bits, as the stream's callers have always read them; the 64-bit forms beside them.
  uint32_t GetSize() const { return uint32_t(m_size); }
  uint32_t GetPosition() const { return uint32_t(m_position); }
  int64_t Size64() const { return m_size; }
  int64_t Position64() const { return m_position; }
  bool Owner() const { return !m_notOwner; }
  void SetPosition(int64_t position) { m_position = position < 0 ? 0 : position; }
  // origin 0 start, 1 current, 2 end; another origin leaves the position. A result below 0 becomes 0.
  int64_t Seek(int64_t offset, int32_t origin);

  int64_t Read(void* destination, int64_t count);
  int64_t ReadBlock(void* destination, int64_t count) { return Read(destination, count); }
  // count bytes at the position (growing the data); count, or 0 when nothing was written.
  int64_t Write(const void* source, int64_t count);

  // When fewer bytes remain than the value needs: 0 and the position stays.
  int32_t ReadInteger();
  int64_t ReadInt64();
  double ReadReal();
  // A malloc'd text (free it), or null for a stored length 0 or no length left to read. A length
  // that runs past the data gives the bytes that remain.
  char* ReadString();
  void WriteInteger(int32_t v);
  void WriteInt64(int64_t v);
  void WriteReal(double v);
  void WriteString(const char* text);

  // count 0: the whole source from its start; view: this stream becomes a view of count bytes of the
  // source from its position. Returns the bytes taken.
  int64_t CopyFrom(CStream* source, int64_t count, bool view);

  // A malloc'd upper-case hex text of the whole data (free it), or null for an empty stream.
  char* ToHex() const;
  // Replaces the data with the bytes of the hex pairs of text (either case; a pair that is not two
  // digits is skipped, a last lone character ignored); position 0. An empty text changes nothing.
  void FromHex(const char* text);

  // The data becomes the named file (save area first, then beside the program) without its first
  // skip bytes; a missing file leaves the stream empty.
  void LoadFromFile(const char* name, int64_t skip);
  void FreeData();

  // Undoes Scramble with the same seed over [offset, offset + count) (count < 1: to the end).
  void Descramble(int32_t seed, int64_t offset, int64_t count);
  void Scramble(int32_t seed, int64_t offset, int64_t count);

 private:
  bool Reserve(int64_t end);
  bool m_notOwner = false;
  int64_t m_size = 0;
  int64_t m_position = 0;
  uint8_t* m_data = nullptr;
};

// The largest output ZDecompressStream produces (256 MiB): a small crafted input cannot make it
// allocate without bound.
constexpr int64_t STREAM_MAX_INFLATE = int64_t(256) << 20;

// Reads a 32-bit length at the source's position and inflates that many following bytes (zlib
// format) into a new stream at position 0; a length of 0 inflates the whole source from its start.
// Null for damaged data, a length that runs past the bytes present, or output past maxOutput.
CStream* ZDecompressStream(CStream* source, int64_t maxOutput = STREAM_MAX_INFLATE);
