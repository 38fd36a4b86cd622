// Recording and playback of the frame input. A record file is a plain sequence of 3,034-byte
// frames (no header, no count), one per frame, little-endian, field by field:
//   0 last char u16 | 2 text 1,025 u16 | 2052 last key i32 | 2056 current key i32 |
//   2060 key down 256 | 2316 key released 256 | 2572 key pressed 256 |
//   2828 last button 10 i32 | 2868 current button 10 i32 | 2908 button down 10x3 |
//   2938 button released 10x3 | 2968 button pressed 10x3 | 2998 wheel up 10 | 3008 wheel down 10 |
//   3018 cursor x, y i32 (screen) | 3026 mouse x i32 | 3030 mouse y i32 (window client)
// -record writes each frame once it is complete; -playback reads one frame instead of the window
// state, and wins when both are given. During playback the recorded mouse position also becomes
// device 0's position, so recorded clicks land where they were made. A file that ends (or is cut
// short, or never opened) leaves the last frame's held state in place with no new presses.
#pragma once
#include <cstddef>
#include <cstdint>

#include "input/io_state.h"

constexpr size_t IO_RECORD_FRAME_SIZE = 3034;

// The frame's bytes in the record layout, and back. Decoding a short block stops at the first
// field that does not fit whole, leaving it and the later ones as they were; the text always ends
// terminated. Returns the number of bytes taken.
void IO_EncodeFrame(const IOFrameState& frame, uint8_t out[IO_RECORD_FRAME_SIZE]);
size_t IO_DecodeFrame(const uint8_t* data, size_t size, IOFrameState* frame);

// Opens the file the command line named (-record or -playback), closing any open one first.
void IO_OpenRecordFile();
// The same with the choice given (tests, tools): playback wins over record.
void IO_OpenRecordFileAs(const char* path, bool record, bool playback);
void IO_CloseRecordFile();
bool IO_RecordActive();
bool IO_PlaybackActive();
// True once a playback file has no whole frame left (or never opened).
bool IO_PlaybackExhausted();
// One frame written from / read into the frame state.
void IO_RecordFrame();
void IO_PlaybackFrame();
