// A checked reader of RIFF WAVE files held in memory. It copies nothing: the result points at the
// sample bytes inside the file image. Every chunk size is checked against the bytes that are there,
// so nothing past the image is ever read.
#pragma once
#include <cstddef>
#include <cstdint>

#include "audio/openal/al.h"

struct WavInfo {
  ALenum format = 0;      // an AL buffer format (8/16-bit or float, mono or stereo)
  int32_t frequency = 0;  // Hz, 1 .. INT32_MAX
  const uint8_t* samples = nullptr;
  int32_t bytes = 0;  // whole frames, at least one
};

// Reads the image; ALUT_ERROR_NO_ERROR and *info filled, or the ALUT error saying why it was refused
// (not a RIFF WAVE file, a sample layout we cannot play, or damaged/truncated data).
ALenum Wav_Read(const void* image, size_t length, WavInfo* info);
