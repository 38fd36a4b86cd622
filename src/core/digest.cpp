/*
 * Computes SHA-1 and MD5 digests over input that arrives in pieces of any size. For either hash a
 * context is reset, fed, finished and only then turned into hexadecimal text; the one-call
 * functions run that sequence on a local context. Bytes gather in a 64-byte block, and each full
 * block is folded into the running state at once. Finishing appends a 0x80 byte, zeros and the bit
 * length, which SHA-1 stores high byte first and MD5 low byte first.
 */
#include "core/digest.h"

#include <cstdio>
#include <cstring>

// ---- SHA-1 --------------------------------------------------------------------------------------

static uint32_t Rol(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

static void Sha1Block(SHA1Context* c) {
  static const uint32_t K[4] = {0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xCA62C1D6};
  uint32_t w[80];
  for (int i = 0; i < 16; ++i)
    w[i] = uint32_t(c->block[4 * i]) << 24 | uint32_t(c->block[4 * i + 1]) << 16 |
           uint32_t(c->block[4 * i + 2]) << 8 | uint32_t(c->block[4 * i + 3]);
  for (int i = 16; i < 80; ++i) w[i] = Rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  uint32_t a = c->hash[0], b = c->hash[1], d0 = c->hash[2], d = c->hash[3], e = c->hash[4];
  for (int i = 0; i < 80; ++i) {
    uint32_t f;
    if (i < 20)
      f = (b & d0) | (~b & d);
    else if (i < 40)
      f = b ^ d0 ^ d;
    else if (i < 60)
      f = (b & d0) | (b & d) | (d0 & d);
    else
      f = b ^ d0 ^ d;
    uint32_t t = Rol(a, 5) + f + e + K[i / 20] + w[i];
    // The shift runs from e back to a so that each variable takes its neighbour's old value; t
    // comes first because it needs the old values of all five.
    e = d;
    d = d0;
    d0 = Rol(b, 30);
    b = a;
    a = t;
  }
  c->hash[0] += a;
  c->hash[1] += b;
  c->hash[2] += d0;
  c->hash[3] += d;
  c->hash[4] += e;
  c->blockIndex = 0;
}

void SHA1_Reset(SHA1Context* c) {
  memset(c, 0, sizeof *c);
  c->hash[0] = 0x67452301;
  c->hash[1] = 0xEFCDAB89;
  c->hash[2] = 0x98BADCFE;
  c->hash[3] = 0x10325476;
  c->hash[4] = 0xC3D2E1F0;
}

void SHA1_Input(SHA1Context* c, const uint8_t* bytes, size_t count) {
  // An empty piece is accepted in any state, even with a null pointer; a null pointer with a count
  // above zero marks the context corrupted.
  if (count == 0) return;
  if (c->computed || c->corrupted || !bytes) {
    c->corrupted = 1;
    return;
  }
  for (size_t i = 0; i < count; ++i) {
    c->block[c->blockIndex++] = bytes[i];
    c->lengthLow += 8;
    // The length is counted in bits, so the low word wraps to 0 after 2^29 bytes and the high word
    // takes the carry.
    if (c->lengthLow == 0 && ++c->lengthHigh == 0) {
      c->corrupted = 1;  // longer than 2^64 bits
      return;
    }
    if (c->blockIndex == 64) Sha1Block(c);
  }
}

bool SHA1_Result(SHA1Context* c) {
  if (c->corrupted) return false;
  if (c->computed) return true;
  c->block[c->blockIndex++] = 0x80;
  // The last 8 bytes of the final block hold the length. With 55 message bytes the index is now 56
  // and the length still fits; with 56 it is 57, so this block is filled with zeros and hashed,
  // and the length goes into another.
  if (c->blockIndex > 56) {
    while (c->blockIndex < 64) c->block[c->blockIndex++] = 0;
    Sha1Block(c);
  }
  while (c->blockIndex < 56) c->block[c->blockIndex++] = 0;
  for (int i = 0; i < 4; ++i) c->block[56 + i] = uint8_t(c->lengthHigh >> (24 - 8 * i));
  for (int i = 0; i < 4; ++i) c->block[60 + i] = uint8_t(c->lengthLow >> (24 - 8 * i));
  Sha1Block(c);
  memset(c->block, 0, sizeof c->block);
  // Lets a second call return without padding again, and makes later non-empty input mark the
  // context corrupted.
  c->computed = 1;
  return true;
}

std::string SHA1_Text(const SHA1Context* c) {
  char text[41];
  for (int i = 0; i < 5; ++i) snprintf(text + 8 * i, 9, "%08x", c->hash[i]);
  return std::string(text, 40);
}

std::string SHA1_OfBytes(const void* bytes, size_t count) {
  SHA1Context c;
  SHA1_Reset(&c);
  SHA1_Input(&c, static_cast<const uint8_t*>(bytes), count);
  SHA1_Result(&c);
  return SHA1_Text(&c);
}

// ---- MD5 ----------------------------------------------------------------------------------------

static void Md5Block(MD5Context* c, const uint8_t* p) {
  static const uint32_t T[64] = {
      0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
      0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
      0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
      0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
      0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
      0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
      0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
      0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
  static const int S[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
  uint32_t x[16];
  for (int i = 0; i < 16; ++i)
    x[i] = uint32_t(p[4 * i]) | uint32_t(p[4 * i + 1]) << 8 | uint32_t(p[4 * i + 2]) << 16 |
           uint32_t(p[4 * i + 3]) << 24;
  uint32_t a = c->state[0], b = c->state[1], cc = c->state[2], d = c->state[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    if (i < 16) {
      f = (b & cc) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & cc);
      // From here on the words are read out of order, yet each still once per 16 steps: step 16
      // takes word 81 % 16 = 1, step 17 word 86 % 16 = 6.
      g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ cc ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = cc ^ (b | ~d);
      g = (7 * i) % 16;
    }
    uint32_t t = d;
    d = cc;
    cc = b;
    b = b + Rol(a + f + T[i] + x[g], S[i]);
    a = t;
  }
  c->state[0] += a;
  c->state[1] += b;
  c->state[2] += cc;
  c->state[3] += d;
}

void MD5_Init(MD5Context* c) {
  memset(c, 0, sizeof *c);
  c->state[0] = 0x67452301;
  c->state[1] = 0xefcdab89;
  c->state[2] = 0x98badcfe;
  c->state[3] = 0x10325476;
}

void MD5_Update(MD5Context* c, const uint8_t* bytes, size_t count) {
  if (!bytes || count == 0) return;
  // The fill of the block is not stored but derived from the bit length, so it must be read before
  // the length grows: after 70 bytes lengthLow is 560, 560 >> 3 is 70, and 70 & 63 leaves 6 held.
  uint32_t held = (c->lengthLow >> 3) & 63;
  uint64_t bits = (uint64_t(c->lengthHigh) << 32 | c->lengthLow) + uint64_t(count) * 8;
  c->lengthLow = uint32_t(bits);
  c->lengthHigh = uint32_t(bits >> 32);
  while (count > 0) {
    size_t take = 64 - held < count ? 64 - held : count;
    memcpy(c->block + held, bytes, take);
    held += uint32_t(take);
    bytes += take;
    count -= take;
    if (held == 64) {
      Md5Block(c, c->block);
      held = 0;
    }
  }
}

void MD5_Final(MD5Context* c) {
  uint8_t length[8];
  // The length is saved first because the padding goes through MD5_Update, which adds to it.
  for (int i = 0; i < 4; ++i) length[i] = uint8_t(c->lengthLow >> (8 * i));
  for (int i = 0; i < 4; ++i) length[4 + i] = uint8_t(c->lengthHigh >> (8 * i));
  uint32_t held = (c->lengthLow >> 3) & 63;
  static const uint8_t pad[64] = {0x80};
  // Brings the block to 56 bytes, leaving 8 for the length: 55 held gives 1 and 56 held gives 64,
  // so the 0x80 byte is always written and pad is never overrun.
  uint32_t padLength = held < 56 ? 56 - held : 120 - held;
  MD5_Update(c, pad, padLength);
  MD5_Update(c, length, 8);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) c->digest[4 * i + j] = uint8_t(c->state[i] >> (8 * j));
}

std::string MD5_Text(const MD5Context* c) {
  char text[33];
  for (int i = 0; i < 16; ++i) snprintf(text + 2 * i, 3, "%02x", c->digest[i]);
  return std::string(text, 32);
}

std::string MD5_OfBytes(const void* bytes, size_t count) {
  MD5Context c;
  MD5_Init(&c);
  MD5_Update(&c, static_cast<const uint8_t*>(bytes), count);
  MD5_Final(&c);
  return MD5_Text(&c);
}
