// SHA-1 (FIPS 180-1, with the context interface of the RFC 3174 sample code) and MD5 (RFC 1321)
// over byte ranges, fed in as many pieces as the caller likes. The one copy of each in the runner:
// the buffer digests, the secure map key and the platform digests all use these.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct SHA1Context {
  uint32_t hash[5];
  uint32_t lengthLow, lengthHigh;  // message length in bits
  uint8_t block[64];
  int32_t blockIndex;
  int32_t computed;
  int32_t corrupted;
};

void SHA1_Reset(SHA1Context* c);
// Input after the result was taken, or a length that overflows 2^64 bits, marks the context
// corrupted; the input is then ignored.
void SHA1_Input(SHA1Context* c, const uint8_t* bytes, size_t count);
// Pads and finishes the first time; false for a corrupted context.
bool SHA1_Result(SHA1Context* c);

struct MD5Context {
  uint32_t lengthLow, lengthHigh;  // message length in bits
  uint32_t state[4];
  uint8_t block[64];
  uint8_t digest[16];
};

void MD5_Init(MD5Context* c);
void MD5_Update(MD5Context* c, const uint8_t* bytes, size_t count);
void MD5_Final(MD5Context* c);

// Lower-case hexadecimal texts: the five SHA-1 words as "%08x" groups (40 digits), the sixteen MD5
// digest bytes as "%02x" pairs (32 digits).
std::string SHA1_Text(const SHA1Context* c);
std::string MD5_Text(const MD5Context* c);
// One-call forms over a whole range.
std::string SHA1_OfBytes(const void* bytes, size_t count);
std::string MD5_OfBytes(const void* bytes, size_t count);
