// Writes a test tone as an Ogg Vorbis file: ogg_tone OUT.ogg RATE CHANNELS FRAMES HZ.
// Built alone against libvorbisenc (never linked with the runner's integer decoder, whose symbols
// share names with the encoder's library).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <vorbis/vorbisenc.h>

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: ogg_tone OUT.ogg RATE CHANNELS FRAMES HZ\n");
    return 2;
  }
  const long rate = std::atol(argv[2]);
  const int channels = std::atoi(argv[3]);
  const long frames = std::atol(argv[4]);
  const double hz = std::atof(argv[5]);
  FILE* out = std::fopen(argv[1], "wb");
  if (!out) return 1;

  vorbis_info vi;
  vorbis_info_init(&vi);
  if (vorbis_encode_init_vbr(&vi, channels, rate, 0.6f) != 0) return 1;
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block vb;
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, 1);  // a fixed serial: the file is the same on every build
  ogg_packet h0, h1, h2;
  vorbis_analysis_headerout(&vd, &vc, &h0, &h1, &h2);
  ogg_stream_packetin(&os, &h0);
  ogg_stream_packetin(&os, &h1);
  ogg_stream_packetin(&os, &h2);
  ogg_page og;
  while (ogg_stream_flush(&os, &og)) {
    std::fwrite(og.header, 1, size_t(og.header_len), out);
    std::fwrite(og.body, 1, size_t(og.body_len), out);
  }
  long done = 0;
  bool eos = false;
  while (!eos) {
    long n = frames - done < 1024 ? frames - done : 1024;
    if (n > 0) {
      float** buf = vorbis_analysis_buffer(&vd, int(n));
      for (long i = 0; i < n; i++) {
        float v = float(0.5 * std::sin(2.0 * M_PI * hz * double(done + i) / double(rate)));
        for (int c = 0; c < channels; c++) buf[c][i] = v;
      }
      vorbis_analysis_wrote(&vd, int(n));
      done += n;
    } else {
      vorbis_analysis_wrote(&vd, 0);
    }
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet op;
      while (vorbis_bitrate_flushpacket(&vd, &op)) {
        ogg_stream_packetin(&os, &op);
        while (!eos && ogg_stream_pageout(&os, &og)) {
          std::fwrite(og.header, 1, size_t(og.header_len), out);
          std::fwrite(og.body, 1, size_t(og.body_len), out);
          if (ogg_page_eos(&og)) eos = true;
        }
      }
    }
    if (n <= 0 && !eos) {
      // Flush whatever is left once the encoder has no more blocks.
      while (ogg_stream_flush(&os, &og)) {
        std::fwrite(og.header, 1, size_t(og.header_len), out);
        std::fwrite(og.body, 1, size_t(og.body_len), out);
        if (ogg_page_eos(&og)) eos = true;
      }
      if (!eos) break;
    }
  }
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return std::fclose(out) == 0 ? 0 : 1;
}
