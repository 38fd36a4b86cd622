// A context on a device that never runs a thread: the tests call the mixer themselves.
#pragma once
#include <vector>

#include <gtest/gtest.h>

#include "audio/openal/al_internal.h"
#include "audio/openal/alc_device.h"

// Gives each test a fresh device and current context, so the al* calls in the helpers act on that
// context; the helpers return names, which Src and Buf turn into the objects behind them.
class ALTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device = new ALCdevice_null();
    device->SetupPanning();
    context = alcCreateContext(device, nullptr);
    alcMakeContextCurrent(context);
    // These clocks outlive the fixture, so without the reset a test would start from the times the
    // previous one left.
    ALu_LastMixTime.store(0);
    Audio_TickTime.store(0);
  }
  void TearDown() override {
    // OpenAL wants a context released before it is destroyed, and the device goes last because the
    // context was created on it.
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    delete device;
  }
  ALuint NewSource() {
    ALuint s = 0;
    alGenSources(1, &s);
    return s;
  }
  ALuint NewBuffer(ALenum format, const void* data, ALsizei bytes, ALsizei rate) {
    ALuint b = 0;
    alGenBuffers(1, &b);
    alBufferData(b, format, data, bytes, rate);
    return b;
  }
  ALsource* Src(ALuint name) { return context->FindSource(name); }
  ALbuffer* Buf(ALuint name) { return context->FindBuffer(name); }

  ALCdevice_null* device = nullptr;
  ALCcontext* context = nullptr;
};
