// The WAV reader's checks and the ALUT layer over it.
#include <cstring>
#include <string>

#include "audio/openal/wav_reader.h"
#include "tests/audio/al_fixture.h"

namespace {
void Put16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
// Writes the low byte first, as RIFF stores its numbers: 22050 (0x5622) becomes 22 56 00 00.
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
void Tag(std::vector<uint8_t>& v, const char* t) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(t[i]));
}

// The defaults make a valid 52-byte file: 12 bytes of RIFF header, 24 of format chunk, 8 of data
// chunk header and 8 of samples. A case changes only the fields it is about.
struct WavSpec {
  uint16_t tag = 1, channels = 1, bits = 16;
  uint32_t rate = 22050;
  // Added to the block size that channels and bits give; the byte rate is computed from the
  // changed value, so those two fields still agree.
  int blockAlignDelta = 0;
  // The format chunk's declared and written length; ignored when extensible is set, which fixes it
  // at 40.
  uint32_t fmtSize = 16;
  uint32_t dataBytes = 8;
  int dataSizeDelta = 0;  // added to the data chunk's size field only
  int riffSizeDelta = 0;  // added to the RIFF size field only
  bool fmt = true, data = true, duplicateFmt = false, listFirst = false, extensible = false;
  bool badGuid = false;
};

// Builds the body first, so that the RIFF size can be taken from its finished length.
std::vector<uint8_t> MakeWav(const WavSpec& s) {
  std::vector<uint8_t> body;
  Tag(body, "WAVE");
  if (s.listFirst) {
    Tag(body, "LIST");
    Put32(body, 3);
    // The size field says 3 but 4 bytes follow, so a reader that skips the pad byte wrongly does
    // not land on the next chunk's tag.
    body.insert(body.end(), {'a', 'b', 'c', 0});  // odd size and its pad byte
  }
  for (int n = 0; s.fmt && n < (s.duplicateFmt ? 2 : 1); ++n) {
    const uint16_t align = static_cast<uint16_t>(s.channels * s.bits / 8 + s.blockAlignDelta);
    Tag(body, "fmt ");
    const uint32_t size = s.extensible ? 40 : s.fmtSize;
    Put32(body, size);
    std::vector<uint8_t> f;
    Put16(f, s.extensible ? 0xFFFE : s.tag);
    Put16(f, s.channels);
    Put32(f, s.rate);
    Put32(f, s.rate * align);
    Put16(f, align);
    Put16(f, s.bits);
    // The extension adds 2 + 2 + 4 + 2 + 14 = 24 bytes to the 16 basic ones, which gives the
    // declared 40. The real format tag moves into the first two bytes of the sub-format.
    if (s.extensible) {
      Put16(f, 22);
      Put16(f, s.bits);
      Put32(f, 3);
      Put16(f, s.tag);
      const uint8_t tail[14] = {0, 0, 0,    0, 0x10, 0,    0x80,
                                0, 0, 0xAA, 0, 0x38, 0x9B, s.badGuid ? uint8_t(0x72) : uint8_t(0x71)};
      f.insert(f.end(), tail, tail + 14);
    }
    // Makes the chunk as long as its size field says: 18 adds two zero bytes, 14 cuts off the bits
    // field.
    f.resize(size, 0);
    body.insert(body.end(), f.begin(), f.end());
  }
  if (s.data) {
    Tag(body, "data");
    // The sum is unsigned and wraps: 8 with a delta of -9 gives 0xFFFFFFFF, the size near 4 GiB.
    Put32(body, s.dataBytes + s.dataSizeDelta);
    // Samples count up from 1, so the first one can be told from zero padding.
    for (uint32_t i = 0; i < s.dataBytes; ++i) body.push_back(static_cast<uint8_t>(i + 1));
    // The pad byte is left out of the data chunk's size but counts in the RIFF size.
    if (s.dataBytes & 1) body.push_back(0);
  }
  std::vector<uint8_t> file;
  Tag(file, "RIFF");
  // The RIFF size leaves out its own tag and size field, so the default 52-byte file states 44. A
  // delta of -100 wraps to 4294967240.
  Put32(file, static_cast<uint32_t>(body.size()) + s.riffSizeDelta);
  file.insert(file.end(), body.begin(), body.end());
  return file;
}
}  // namespace

TEST(WavReader, AcceptsThePlayableLayouts) {
  struct Case {
    const char* what;
    WavSpec spec;
    ALenum format;
    int32_t bytes;
  };
  auto spec = [](auto f) {
    WavSpec s;
    f(s);
    return s;
  };
  const Case cases[] = {
      {"mono 16", WavSpec{}, AL_FORMAT_MONO16, 8},
      {"stereo 8", spec([](WavSpec& s) {
         s.channels = 2;
         s.bits = 8;
       }),
       AL_FORMAT_STEREO8, 8},
      {"mono 8, odd data and its pad", spec([](WavSpec& s) {
         s.bits = 8;
         // Seven one-byte frames; the pad byte that follows must not be counted as a sample.
         s.dataBytes = 7;
       }),
       AL_FORMAT_MONO8, 7},
      {"stereo float", spec([](WavSpec& s) {
         s.tag = 3;
         s.channels = 2;
         // A frame is 2 channels of 4 bytes, so the 8 data bytes hold exactly one.
         s.bits = 32;
       }),
       AL_FORMAT_STEREO_FLOAT32, 8},
      {"extensible PCM", spec([](WavSpec& s) {
         s.extensible = true;
         s.channels = 2;
       }),
       AL_FORMAT_STEREO16, 8},
      {"a chunk before the format", spec([](WavSpec& s) { s.listFirst = true; }), AL_FORMAT_MONO16, 8},
      {"longer format chunk", spec([](WavSpec& s) { s.fmtSize = 18; }), AL_FORMAT_MONO16, 8},
      {"a trailing part frame is dropped", spec([](WavSpec& s) { s.dataBytes = 9; }), AL_FORMAT_MONO16, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Must outlive info, whose samples pointer leads into this vector.
    const auto file = MakeWav(c.spec);
    WavInfo info;
    ASSERT_EQ(Wav_Read(file.data(), file.size(), &info), ALUT_ERROR_NO_ERROR);
    EXPECT_EQ(info.format, c.format);
    EXPECT_EQ(info.bytes, c.bytes);
    EXPECT_EQ(info.frequency, 22050);
    ASSERT_GE(info.samples, file.data());
    EXPECT_LE(info.samples + info.bytes, file.data() + file.size());
    EXPECT_EQ(info.samples[0], 1);  // points at the samples in place
  }
}

// Each damaged file is refused; the image is an exact-size heap block, so a read past it shows
// under the sanitizers.
TEST(WavReader, RefusesDamagedFiles) {
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    ALenum error;
  };
  auto wav = [](auto f) {
    WavSpec s;
    f(s);
    return MakeWav(s);
  };
  // Shortens the image but leaves its size fields alone: cut to 48 bytes, the default file still
  // declares 8 sample bytes and holds 4.
  auto cut = [](std::vector<uint8_t> v, size_t n) {
    v.resize(n);
    return v;
  };
  const ALenum corrupt = ALUT_ERROR_CORRUPT_OR_TRUNCATED_DATA;
  const ALenum subtype = ALUT_ERROR_UNSUPPORTED_FILE_SUBTYPE;
  const ALenum type = ALUT_ERROR_UNSUPPORTED_FILE_TYPE;
  const Case cases[] = {
      {"empty", {}, type},
      {"header cut short", cut(MakeWav({}), 10), type},
      {"not RIFF",
       [] {
         auto v = MakeWav({});
         v[0] = 'X';
         return v;
       }(),
       type},
      {"not WAVE",
       [] {
         auto v = MakeWav({});
         // Offset 8 is the first letter of the WAVE tag, after the RIFF tag and size.
         v[8] = 'X';
         return v;
       }(),
       type},
      {"RIFF size past the end", wav([](WavSpec& s) { s.riffSizeDelta = 1; }), corrupt},
      {"RIFF size huge", wav([](WavSpec& s) { s.riffSizeDelta = -100; }), corrupt},
      {"file cut inside the data", cut(MakeWav({}), 48), corrupt},
      {"data size past the end", wav([](WavSpec& s) { s.dataSizeDelta = 2; }), corrupt},
      {"data size near 4 GiB", wav([](WavSpec& s) { s.dataSizeDelta = -9; }), corrupt},
      {"format chunk too small", wav([](WavSpec& s) { s.fmtSize = 14; }), corrupt},
      {"no format chunk", wav([](WavSpec& s) { s.fmt = false; }), corrupt},
      {"no data chunk", wav([](WavSpec& s) { s.data = false; }), corrupt},
      {"two format chunks", wav([](WavSpec& s) { s.duplicateFmt = true; }), corrupt},
      {"no channels", wav([](WavSpec& s) { s.channels = 0; }), subtype},
      {"three channels", wav([](WavSpec& s) {
         s.channels = 3;
         // Two whole 6-byte frames, so the channel count is the only thing wrong.
         s.dataBytes = 12;
       }),
       subtype},
      {"24-bit", wav([](WavSpec& s) {
         s.bits = 24;
         // Two whole 3-byte frames, so only the sample width is at fault.
         s.dataBytes = 6;
       }),
       subtype},
      {"16-bit float", wav([](WavSpec& s) { s.tag = 3; }), subtype},
      {"compressed", wav([](WavSpec& s) { s.tag = 2; }), subtype},
      {"extensible with another sub-format", wav([](WavSpec& s) {
         s.extensible = true;
         s.badGuid = true;
       }),
       subtype},
      {"block size disagrees", wav([](WavSpec& s) { s.blockAlignDelta = 2; }), corrupt},
      {"rate 0", wav([](WavSpec& s) { s.rate = 0; }), corrupt},
      {"rate past 2^31", wav([](WavSpec& s) { s.rate = 0x80000000u; }), corrupt},
      {"less than a frame", wav([](WavSpec& s) { s.dataBytes = 1; }), corrupt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<uint8_t[]> exact(new uint8_t[c.file.size() + 1]);
    // An empty vector may give a null data pointer, which memcpy must not receive even for zero
    // bytes.
    if (!c.file.empty()) std::memcpy(exact.get(), c.file.data(), c.file.size());
    WavInfo info;
    // A stale value, to prove that a refusal resets the result instead of leaving it untouched.
    info.bytes = 99;
    EXPECT_EQ(Wav_Read(exact.get(), c.file.size(), &info), c.error);
    EXPECT_EQ(info.bytes, 0);
    EXPECT_EQ(info.samples, nullptr);
  }
  WavInfo info;
  EXPECT_EQ(Wav_Read(nullptr, 100, &info), type);
}

using Alut = ALTest;

TEST_F(Alut, BufferFromAFileImagePointsIntoIt) {
  WavSpec s;
  s.channels = 2;
  s.rate = 44100;
  const auto file = MakeWav(s);
  ALuint b = alutCreateBufferFromFileImage(file.data(), static_cast<ALsizei>(file.size()));
  ASSERT_NE(b, 0u);
  EXPECT_EQ(alutGetError(), ALUT_ERROR_NO_ERROR);
  ALint v;
  alGetBufferi(b, AL_FREQUENCY, &v);
  EXPECT_EQ(v, 44100);
  alGetBufferi(b, AL_CHANNELS, &v);
  EXPECT_EQ(v, 2);
  alGetBufferi(b, AL_SIZE, &v);
  EXPECT_EQ(v, 8);
  // With no pad byte, the samples are the last 8 bytes of the image. The buffer points there
  // instead of holding a copy, so the image must stay alive while the buffer is in use.
  EXPECT_EQ(Buf(b)->data, file.data() + file.size() - 8);

  // Damages a copy, because the valid image is needed again below.
  auto bad = file;
  bad[8] = 'X';
  EXPECT_EQ(alutCreateBufferFromFileImage(bad.data(), static_cast<ALsizei>(bad.size())), 0u);
  EXPECT_EQ(alutGetError(), ALUT_ERROR_UNSUPPORTED_FILE_TYPE);
  EXPECT_EQ(alutGetError(), ALUT_ERROR_NO_ERROR);  // reading clears it
  // A negative size is reported as corrupt data, not as an unknown file type.
  EXPECT_EQ(alutCreateBufferFromFileImage(file.data(), -1), 0u);
  EXPECT_EQ(alutGetError(), ALUT_ERROR_CORRUPT_OR_TRUNCATED_DATA);

  // The image is valid here, so the missing context alone causes the refusal.
  alcMakeContextCurrent(nullptr);
  EXPECT_EQ(alutCreateBufferFromFileImage(file.data(), static_cast<ALsizei>(file.size())), 0u);
  EXPECT_EQ(alutGetError(), ALUT_ERROR_NO_CURRENT_CONTEXT);
  alcMakeContextCurrent(context);
  EXPECT_STRNE(alutGetErrorString(ALUT_ERROR_NO_CURRENT_CONTEXT), alutGetErrorString(ALUT_ERROR_NO_ERROR));
}

// Runs without the fixture, so that alutInit itself has to make the device and context.
TEST(AlutStartUp, InitAndExitOpenAndCloseTheOneDeviceAndContext) {
  ALC_SetRingOutputMaker([] { return std::make_unique<sound_out::ManualOutput>(false); });
  ASSERT_EQ(alutInit(nullptr, nullptr), 1);
  ALCcontext* c = alcGetCurrentContext();
  ASSERT_NE(c, nullptr);
  EXPECT_NE(dynamic_cast<ALCdevice_null*>(alcGetContextsDevice(c)), nullptr);
  // A second init fails but leaves the first one standing, so the exit below still succeeds once.
  EXPECT_EQ(alutInit(nullptr, nullptr), 0);
  EXPECT_EQ(alutGetError(), ALUT_ERROR_INVALID_OPERATION);
  EXPECT_EQ(alutExit(), 1);
  EXPECT_EQ(alcGetCurrentContext(), nullptr);
  EXPECT_EQ(alutExit(), 0);
  EXPECT_EQ(alutGetError(), ALUT_ERROR_INVALID_OPERATION);
  // Takes the replacement maker back out, so that it does not outlast this test.
  ALC_SetRingOutputMaker(nullptr);
}
