// kq_synth SCORE OUT: renders a score (see content/music/README.md) and writes it as a WAV file
// (OUT ends in .wav) or an Ogg Vorbis file (quality 0.4, a fixed stream serial, so the same score
// always gives the same bytes).
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <vorbis/vorbisenc.h>

#include "tools/synth/synth.h"

namespace {

// Turns a score text into an audio file in one run. main reads SCORE whole, ParseScore checks it,
// Render makes the 16-bit samples, and the ending of OUT picks the encoder. Both encoders write to
// a file that main has already opened, and main alone closes it and renames it into place. The
// exit code is 2 for wrong usage, 1 for a failure and 0 for success.
bool WriteAll(FILE* f, const unsigned char* p, long n) {
  return std::fwrite(p, 1, size_t(n), f) == size_t(n);
}

// With flush set, buffered packets are forced out even if they fill only part of a page; without
// it, a page comes out only once enough data has gathered. Having no page to write counts as
// success.
bool WritePages(FILE* f, ogg_stream_state* os, bool flush) {
  ogg_page og;
  while (flush ? ogg_stream_flush(os, &og) : ogg_stream_pageout(os, &og))
    if (!WriteAll(f, og.header, og.header_len) || !WriteAll(f, og.body, og.body_len)) return false;
  return true;
}

bool WriteOgg(const kqsynth::Pcm& pcm, FILE* f) {
  vorbis_info vi;
  vorbis_info_init(&vi);
  if (vorbis_encode_init_vbr(&vi, pcm.channels, kqsynth::kRate, 0.4f) != 0) return false;
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block vb;
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, 0x6b71);  // fixed: the same file on every build
  ogg_packet h0, h1, h2;
  vorbis_analysis_headerout(&vd, &vc, &h0, &h1, &h2);
  ogg_stream_packetin(&os, &h0);
  ogg_stream_packetin(&os, &h1);
  ogg_stream_packetin(&os, &h2);
  // Vorbis audio must begin on a fresh page, so the headers are flushed before any audio packet
  // goes in.
  bool ok = WritePages(f, &os, true);
  const size_t frames = pcm.Frames();
  size_t done = 0;
  bool finished = false;
  while (ok && !finished) {
    // 10000 frames go in as 4096, 4096 and 1808; the next pass finds n at 0 and ends the stream.
    size_t n = std::min<size_t>(frames - done, 4096);
    if (n > 0) {
      float** buf = vorbis_analysis_buffer(&vd, int(n));
      for (size_t i = 0; i < n; i++)
        for (int c = 0; c < pcm.channels; c++)
          buf[c][i] = float(pcm.samples[(done + i) * size_t(pcm.channels) + size_t(c)]) / 32768.f;
      vorbis_analysis_wrote(&vd, int(n));
      done += n;
    } else {
      // A count of zero tells libvorbis the input is over. The loop below must still run after it
      // to collect the last blocks.
      vorbis_analysis_wrote(&vd, 0);
      finished = true;
    }
    while (ok && vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet op;
      while (ok && vorbis_bitrate_flushpacket(&vd, &op)) {
        ogg_stream_packetin(&os, &op);
        ok = WritePages(f, &os, false);
      }
    }
  }
  ok = ok && WritePages(f, &os, true);
  // Write errors only clear ok, so this cleanup runs for them too. vi goes last because the
  // encoder state refers to it.
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kq_synth SCORE OUT.wav|OUT.ogg\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "kq_synth: cannot read %s\n", argv[1]);
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  kqsynth::Score score;
  std::string error;
  if (!kqsynth::ParseScore(text.str(), &score, &error)) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
    return 1;
  }
  kqsynth::Pcm pcm = kqsynth::Render(score);
  std::string out = argv[2];
  // Written beside the target and renamed, so an interrupted build never leaves half a file.
  std::string tmp = out + ".part";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "kq_synth: cannot write %s\n", tmp.c_str());
    return 1;
  }
  bool ok;
  if (out.size() > 4 && out.compare(out.size() - 4, 4, ".wav") == 0) {
    auto wav = kqsynth::EncodeWav(pcm);
    ok = std::fwrite(wav.data(), 1, wav.size(), f) == wav.size();
  } else {
    ok = WriteOgg(pcm, f);
  }
  // fclose stands first so the file is closed even after a failed encode. Its result counts
  // because buffered bytes may reach the disk only here.
  ok = std::fclose(f) == 0 && ok;
  if (!ok || std::rename(tmp.c_str(), out.c_str()) != 0) {
    std::remove(tmp.c_str());
    std::fprintf(stderr, "kq_synth: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}
