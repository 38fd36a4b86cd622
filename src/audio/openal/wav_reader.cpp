/*
 * Turns a WAVE image in memory into a format, a rate and a sample range that an AL buffer can
 * take. One walk over the chunks finds the format and data chunks in either order, then the format
 * fields are matched against the playable layouts and the data is cut to whole frames. The result
 * is reset at the start and filled after the last check, so a refused image leaves it at its
 * defaults. An accepted result points into the caller's image, which must outlive its use.
 */
#include "audio/openal/wav_reader.h"

#include <cstring>

namespace {
// Joining single bytes works at unaligned addresses and on any byte order. The top byte is widened
// to unsigned first, since shifting 0x80 or more by 24 would overflow an int.
uint32_t Get32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

constexpr uint16_t kTagPcm = 1, kTagFloat = 3, kTagExtensible = 0xFFFE;
// The tail of the PCM and IEEE float sub-format GUIDs of an extensible format chunk.
constexpr uint8_t kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                   0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
}  // namespace

ALenum Wav_Read(const void* image, size_t length, WavInfo* info) {
  *info = WavInfo{};
  const uint8_t* p = static_cast<const uint8_t*>(image);
  if (!p || length < 12 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0)
    return ALUT_ERROR_UNSUPPORTED_FILE_TYPE;
  // The sum is 64-bit so a size near 4 GB cannot wrap to a small end. Bytes after the RIFF end are
  // ignored.
  const uint64_t riffEnd = 8ull + Get32(p + 4);
  if (riffEnd > length || riffEnd < 12) return ALUT_ERROR_CORRUPT_OR_TRUNCATED_DATA;

  const uint8_t* fmt = nullptr;
  uint32_t fmtSize = 0;
  const uint8_t* data = nullptr;
  uint32_t dataSize = 0;
  uint64_t at = 12;
  while (at < riffEnd) {
    if (riffEnd - at < 8) return ALUT_ERROR_CORRUPT_OR_TRUNCATED_DATA;
    const uint8_t* chunk = p + at;
    const uint32_t size = Get32(chunk + 4);
    // Subtracting from the remaining room avoids overflow; the check above ensures at least 8
    // bytes remain.
    if (size > riffEnd - at - 8) return ALUT_ERROR_CORRUPT_OR_TRUNCATED_DATA;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (fmt) return ALUT_ERROR_CORRUPT_OR_TRUNCATED_DATA;
      fmt = chunk + 8;
      fmtSize = size;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (data) return ALUT_ERROR_CORRUPT_OR_TRUNCATED_DATA;
      data = chunk + 8;
      dataSize = size;
    }
    // A chunk of size 5 advances 8 + 5 + 1 = 14 bytes.
    at += 8ull + size + (size & 1);  // chunks are word aligned; the last one's pad may be missing
  }
  if (!fmt || !data || fmtSize < 16) return ALUT_ERROR_CORRUPT_OR_TRUNCATED_DATA;

  uint16_t tag = Get16(fmt);
  const uint16_t channels = Get16(fmt + 2);
  const uint32_t rate = Get32(fmt + 4);
  const uint16_t blockAlign = Get16(fmt + 12);
  const uint16_t bits = Get16(fmt + 14);
  // An extensible chunk keeps the real tag in the first two bytes of its GUID at offset 24; the
  // other 14 end at byte 40, hence the minimum size.
  if (tag == kTagExtensible) {
    if (fmtSize < 40 || Get16(fmt + 16) < 22 || std::memcmp(fmt + 26, kGuidTail, sizeof kGuidTail) != 0)
      return ALUT_ERROR_UNSUPPORTED_FILE_SUBTYPE;
    tag = Get16(fmt + 24);
    if (Get16(fmt + 18) != bits) return ALUT_ERROR_UNSUPPORTED_FILE_SUBTYPE;  // padded samples
  }
  ALenum format = 0;
  if (tag == kTagPcm && channels == 1 && bits == 8)
    format = AL_FORMAT_MONO8;
  else if (tag == kTagPcm && channels == 2 && bits == 8)
    format = AL_FORMAT_STEREO8;
  else if (tag == kTagPcm && channels == 1 && bits == 16)
    format = AL_FORMAT_MONO16;
  else if (tag == kTagPcm && channels == 2 && bits == 16)
    format = AL_FORMAT_STEREO16;
  else if (tag == kTagFloat && channels == 1 && bits == 32)
    format = AL_FORMAT_MONO_FLOAT32;
  else if (tag == kTagFloat && channels == 2 && bits == 32)
    format = AL_FORMAT_STEREO_FLOAT32;
  else
    return ALUT_ERROR_UNSUPPORTED_FILE_SUBTYPE;
  // 16-bit stereo needs 2 * 16 / 8 = 4. This match also rules out a zero divisor in the frame
  // arithmetic below.
  if (blockAlign != channels * bits / 8) return ALUT_ERROR_CORRUPT_OR_TRUNCATED_DATA;
  if (rate == 0 || rate > 0x7FFFFFFFu) return ALUT_ERROR_CORRUPT_OR_TRUNCATED_DATA;

  // A trailing part frame is dropped; the buffer must hold at least one whole frame.
  uint32_t bytes = dataSize - dataSize % blockAlign;
  // The count must fit an int32_t and still be whole frames: with 4-byte frames the cap is
  // 0x7FFFFFFC.
  if (bytes > 0x7FFFFFFFu) bytes = 0x7FFFFFFFu - 0x7FFFFFFFu % blockAlign;
  if (bytes == 0) return ALUT_ERROR_CORRUPT_OR_TRUNCATED_DATA;

  info->format = format;
  info->frequency = static_cast<int32_t>(rate);
  info->samples = data;
  info->bytes = static_cast<int32_t>(bytes);
  return ALUT_ERROR_NO_ERROR;
}
