#include "input/io_record.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "world/command_line.h"

static FILE* s_file = nullptr;
static bool s_record = false;
static bool s_playback = false;
static bool s_exhausted = false;

// The record's fields in order: where each lives in the frame state and its size in bytes. Every
// number is written little-endian; this machine is, so the fields are copied as they are.
struct Field {
  size_t offset, size;
};
#define IO_FIELD(member) \
  { offsetof(IOFrameState, member), sizeof(IOFrameState::member) }
static constexpr Field kFields[] = {
    IO_FIELD(lastChar),      IO_FIELD(text),        IO_FIELD(lastKey),        IO_FIELD(currentKey),
    IO_FIELD(keyDown),       IO_FIELD(keyReleased), IO_FIELD(keyPressed),     IO_FIELD(lastButton),
    IO_FIELD(currentButton), IO_FIELD(buttonDown),  IO_FIELD(buttonReleased), IO_FIELD(buttonPressed),
    IO_FIELD(wheelUp),       IO_FIELD(wheelDown),   IO_FIELD(cursorPos),      IO_FIELD(mouseX),
    IO_FIELD(mouseY),
};
#undef IO_FIELD
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the record layout is copied as the machine holds it");

static constexpr size_t FieldsTotal() {
  size_t n = 0;
  for (const Field& f : kFields) n += f.size;
  return n;
}
static_assert(FieldsTotal() == IO_RECORD_FRAME_SIZE, "a recorded frame is 3,034 bytes");

void IO_EncodeFrame(const IOFrameState& frame, uint8_t out[IO_RECORD_FRAME_SIZE]) {
  const uint8_t* base = reinterpret_cast<const uint8_t*>(&frame);
  size_t at = 0;
  for (const Field& f : kFields) {
    std::memcpy(out + at, base + f.offset, f.size);
    at += f.size;
  }
}

size_t IO_DecodeFrame(const uint8_t* data, size_t size, IOFrameState* frame) {
  uint8_t* base = reinterpret_cast<uint8_t*>(frame);
  size_t at = 0;
  for (const Field& f : kFields) {
    if (size - at < f.size) break;
    std::memcpy(base + f.offset, data + at, f.size);
    at += f.size;
  }
  // Whatever the file held, the text ends inside its buffer.
  frame->text[IO_TEXT_UNITS - 1] = 0;
  return at;
}

void IO_OpenRecordFileAs(const char* path, bool record, bool playback) {
  IO_CloseRecordFile();
  s_record = record && !playback;
  s_playback = playback;
  s_exhausted = false;
  if (!(s_record || s_playback) || !path || !*path) return;
  s_file = std::fopen(path, s_playback ? "rb" : "w+b");
  if (s_file) std::setvbuf(s_file, nullptr, _IONBF, 0);
}

// A flag without a file name (the option was the last word) opens nothing but still holds, as a
// name that does not open does: a playback run never falls back to the live input.
void IO_OpenRecordFile() {
  const RunnerFlags& f = g_RunnerFlags;
  IO_OpenRecordFileAs(f.inputFile.c_str(), f.inputRecord, f.inputPlayback);
}

void IO_CloseRecordFile() {
  if (s_file) std::fclose(s_file);
  s_file = nullptr;
  s_record = s_playback = false;
  s_exhausted = false;
}

bool IO_RecordActive() { return s_record; }
bool IO_PlaybackActive() { return s_playback; }
bool IO_PlaybackExhausted() { return s_playback && (!s_file || s_exhausted); }

void IO_RecordFrame() {
  if (!s_file) return;
  uint8_t bytes[IO_RECORD_FRAME_SIZE];
  IO_EncodeFrame(g_IOFrame, bytes);
  // A failed write is not the game's concern; the run goes on.
  if (std::fwrite(bytes, 1, sizeof bytes, s_file) == sizeof bytes) std::fflush(s_file);
}

void IO_PlaybackFrame() {
  if (!s_file || s_exhausted) return;
  uint8_t bytes[IO_RECORD_FRAME_SIZE];
  size_t got = std::fread(bytes, 1, sizeof bytes, s_file);
  if (got < sizeof bytes) s_exhausted = true;
  if (got == 0) return;
  size_t taken = IO_DecodeFrame(bytes, got, &g_IOFrame);
  // The recorded position drives device 0 too, so recorded clicks land where they were made.
  if (taken == IO_RECORD_FRAME_SIZE) {
    g_IOFrame.rawMouseX[0] = g_IOFrame.mouseX;
    g_IOFrame.rawMouseY[0] = g_IOFrame.mouseY;
  }
}
