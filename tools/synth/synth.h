// A small synthesiser for the game's music and sound effects: reads a score (tempo, meter, voices
// with instruments, sections of chords, lines and drum steps, and the order of the sections) and
// renders it to 16-bit PCM at 44,100 Hz. Everything is deterministic (no clock, fixed noise seeds),
// so the same score gives the same samples on every build.
//
// A looping score's tail (ringing notes, reverb) is folded back onto its head, so its last sample
// runs on into its first without a click; the loop length is a whole number of bars.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kqsynth {

constexpr int kRate = 44100;

struct Voice {
  std::string name;
  std::string instrument;
  double gain = 0.5;
  double pan = 0;   // -1 left .. 1 right
  double send = 1;  // share sent to the reverb
  int octave = 4;   // where chord-driven lines sit
};

struct Note {
  int voice = 0;
  double beat = 0;   // start, in beats from the start of the piece
  double beats = 1;  // length, in beats
  double freq = 0;   // Hz (drum hits: unused)
  double velocity = 1;
};

struct Score {
  double tempo = 120;  // beats per minute
  int meter = 4;       // beats per bar
  bool loop = true;
  int channels = 2;
  double reverb = 0.15;  // wet level
  double tail = 1.5;     // seconds kept after the last bar when the piece does not loop
  double level = -18;    // loudness aimed at, dBFS RMS
  double peak = -1.5;    // highest peak allowed, dBFS
  std::vector<Voice> voices;
  std::vector<Note> notes;
  double bars = 0;  // length of the piece
};

// Reads a score; false with a message naming the line on any error.
bool ParseScore(const std::string& text, Score* out, std::string* error);

struct Pcm {
  int channels = 2;
  std::vector<int16_t> samples;  // interleaved
  size_t Frames() const { return channels ? samples.size() / size_t(channels) : 0; }
};

// Renders the score; a looping score gives exactly bars * meter beats of samples.
Pcm Render(const Score& score);

// A canonical 44-byte-header RIFF WAVE file of the samples.
std::vector<uint8_t> EncodeWav(const Pcm& pcm);

}  // namespace kqsynth
