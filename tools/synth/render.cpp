// The instruments, the reverb and the mix-down to 16-bit samples.
#include <algorithm>
#include <cmath>

#include "tools/synth/synth.h"

namespace kqsynth {
namespace {

constexpr double kTwoPi = 6.283185307179586;

// Fixed-seed noise: the same note always gets the same noise.
struct Noise {
  uint32_t s;
  explicit Noise(uint32_t seed) : s(seed * 2654435761u + 12345u) {}
  double Next() {
    s = s * 1664525u + 1013904223u;
    return double(s >> 8) / double(1u << 23) - 1.0;
  }
};

// A wave table of a soft saw (a few harmonics), read with linear interpolation.
struct Table {
  static constexpr int kSize = 4096;
  float sine[kSize + 1];
  float soft[kSize + 1];
  Table() {
    for (int i = 0; i <= kSize; i++) {
      double p = kTwoPi * i / kSize;
      sine[i] = float(std::sin(p));
      soft[i] = float((std::sin(p) + 0.4 * std::sin(2 * p) + 0.2 * std::sin(3 * p) + 0.1 * std::sin(4 * p) +
                       0.05 * std::sin(5 * p)) /
                      1.3);
    }
  }
  static double Read(const float* t, double phase) {  // phase in cycles
    phase -= std::floor(phase);
    double x = phase * kSize;
    int i = int(x);
    double f = x - i;
    return t[i] + (t[i + 1] - t[i]) * f;
  }
};
const Table& Tab() {
  static const Table t;
  return t;
}
double Sin(double cycles) { return Table::Read(Tab().sine, cycles); }

// Seconds a note of the instrument sounds after its written end.
double Ring(const std::string& inst) {
  if (inst == "pad") return 1.2;
  if (inst == "bell") return 2.5;
  if (inst == "mallet" || inst == "kalimba") return 1.2;
  if (inst == "epiano") return 0.35;
  if (inst == "pluck") return 0.25;
  if (inst == "flute") return 0.2;
  if (inst == "bass") return 0.12;
  return 0;
}

double Release(double t, double dur, double rel) {
  if (t < dur) return 1;
  return std::exp(-(t - dur) * 6.9 / rel);  // about -60 dB after rel seconds
}

// Renders one note (mono) into out, which holds as many samples as the note sounds.
void RenderNote(const std::string& inst, double f, double dur, double vel, uint32_t seed,
                std::vector<float>& out) {
  const double dt = 1.0 / kRate;
  Noise noise(seed);
  size_t n = out.size();
  if (inst == "pluck") {
    // A plucked string: a delay line of filtered noise, damped after the note's end.
    // The loop is the line, half a sample of averaging and an all-pass for the fraction, so high
    // notes stay in tune.
    double want = kRate / f - 0.5;
    int period = std::max(2, int(std::floor(want - 0.1)));
    double frac = std::clamp(want - period, 0.1, 1.1);
    double coef = (1 - frac) / (1 + frac), apIn = 0, apOut = 0;
    std::vector<double> line(static_cast<size_t>(period));
    double prev = 0;
    for (auto& x : line) {
      double r = noise.Next();
      x = 0.5 * (r + prev);  // a softer pluck
      prev = r;
    }
    double last = 0;
    double keep = 0.996 + 0.003 * std::min(1.0, 220.0 / f);
    for (size_t i = 0; i < n; i++) {
      double t = double(i) * dt;
      size_t k = i % size_t(period);
      double y = line[k];
      double nx = keep * 0.5 * (y + last);
      last = y;
      apOut = coef * nx + apIn - coef * apOut;
      apIn = nx;
      line[k] = apOut;
      out[i] = float(0.7 * y * vel * Release(t, dur, 0.25) * std::min(1.0, t * 2000));
    }
    return;
  }
  double hp = 0;  // the hiss filter's memory
  for (size_t i = 0; i < n; i++) {
    double t = double(i) * dt;
    double v = 0;
    if (inst == "mallet") {
      double tau = 0.55 * std::pow(262.0 / f, 0.4);
      v = std::exp(-t / tau) * Sin(f * t) + 0.22 * std::exp(-t / (tau * 0.2)) * Sin(3.93 * f * t) +
          (9.2 * f < 16000 ? 0.05 * std::exp(-t / 0.02) * Sin(9.2 * f * t) : 0);
      v *= std::min(1.0, t * 800) * Release(t, dur + 0.6, 0.5);
    } else if (inst == "kalimba") {
      double tau = 0.7 * std::pow(262.0 / f, 0.3);
      v = std::exp(-t / tau) * Sin(f * t) + 0.18 * std::exp(-t / 0.06) * Sin(5.4 * f * t) +
          0.1 * std::exp(-t / 0.01) * Sin(2.1 * f * t);
      v *= std::min(1.0, t * 1500) * Release(t, dur + 0.5, 0.6);
    } else if (inst == "bell") {
      double index = 1.6 * std::exp(-t / 0.25) + 0.2;
      v = std::exp(-t / 1.1) * Sin(f * t + index * Sin(3.5 * f * t) / kTwoPi * 2) +
          0.25 * std::exp(-t / 0.4) * Sin(2.76 * f * t);
      v *= 0.8 * std::min(1.0, t * 1000) * Release(t, dur + 1.5, 1.0);
    } else if (inst == "epiano") {
      double index = (0.9 * vel + 0.3) * std::exp(-t / 0.45) + 0.15;
      v = Sin(f * t + index * Sin(f * t) / kTwoPi * 2) * std::exp(-t / 1.8);
      if (14 * f < 18000) v += 0.06 * std::exp(-t / 0.04) * Sin(14 * f * t);
      v *= std::min(1.0, t * 400) * Release(t, dur, 0.3);
    } else if (inst == "pad") {
      // Three soft saws a few cents apart, a slow swell.
      const float* s = Tab().soft;
      v = (Table::Read(s, f * t) + Table::Read(s, f * 1.004 * t + 0.33) +
           Table::Read(s, f * 0.9965 * t + 0.71)) /
          3;
      v *= std::min(1.0, t / 0.6) * Release(t, dur, 1.2) * 0.6;
    } else if (inst == "flute") {
      double vib = 1 + 0.004 * std::min(1.0, std::max(0.0, (t - 0.25) * 3)) * Sin(5.2 * t);
      double ph = f * t * vib;
      v = Sin(ph) + 0.18 * Sin(2 * ph) + 0.05 * Sin(3 * ph) + 0.03 * noise.Next();
      v *= std::min(1.0, t / 0.06) * Release(t, dur, 0.2) * 0.8;
    } else if (inst == "bass") {
      double bright = 0.35 * std::exp(-t / 0.12);
      v = Sin(f * t) + (0.2 + bright) * Sin(2 * f * t) + 0.5 * bright * Sin(3 * f * t);
      v *= std::min(1.0, t * 250) * (0.7 + 0.3 * std::exp(-t / 0.3)) * Release(t, dur * 0.92, 0.12);
    } else if (inst == "wood") {
      v = std::exp(-t / 0.012) * Sin(f * t) + 0.35 * std::exp(-t / 0.005) * Sin(2.71 * f * t) +
          0.15 * std::exp(-t / 0.0015) * noise.Next();
      v *= std::min(1.0, t * 4000);
    } else if (inst == "kick") {
      // The phase of a sweep falling from 118 Hz to 48 Hz, integrated in closed form.
      double ph = 48 * t + 70 * 0.035 * (1 - std::exp(-t / 0.035));
      v = std::exp(-t / 0.16) * Sin(ph) * std::min(1.0, t * 2000);
    } else if (inst == "snare") {
      v = 0.45 * std::exp(-t / 0.06) * noise.Next() + 0.5 * std::exp(-t / 0.04) * Sin(185 * t);
      v *= std::min(1.0, t * 3000);
    } else if (inst == "hat" || inst == "shaker") {
      double r = noise.Next();
      double x = r - hp;  // a first difference: only the hiss
      hp = r;
      double env = inst == "hat" ? std::exp(-t / 0.018) : std::min(1.0, t / 0.012) * std::exp(-t / 0.035);
      v = 0.35 * x * env;
    } else if (inst == "rim") {
      v = std::exp(-t / 0.015) * Sin(1900 * t) + 0.5 * std::exp(-t / 0.03) * Sin(1250 * t);
      v *= 0.5 * std::min(1.0, t * 3000);
    }
    out[i] = float(v * vel);
  }
}

double NoteSeconds(const std::string& inst, double dur) {
  if (inst == "kick") return 0.6;
  if (inst == "snare") return 0.35;
  if (inst == "hat") return 0.12;
  if (inst == "shaker") return 0.2;
  if (inst == "rim" || inst == "wood") return 0.12;
  if (inst == "bell") return dur + 1.5 + Ring(inst);
  if (inst == "mallet" || inst == "kalimba") return std::min(dur + 0.6 + Ring(inst), 3.0);
  return dur + Ring(inst);
}

// A small stereo room: four damped combs and two all-passes per side, the right side a little longer.
class Reverb {
 public:
  Reverb() {
    const int combs[4] = {1116, 1188, 1277, 1356};
    const int passes[2] = {556, 441};
    for (int s = 0; s < 2; s++) {
      for (int i = 0; i < 4; i++) comb_[s][i].assign(size_t(combs[i] + 23 * s), 0.f);
      for (int i = 0; i < 2; i++) pass_[s][i].assign(size_t(passes[i] + 23 * s), 0.f);
    }
  }
  void Process(const std::vector<float>& in, std::vector<float>& l, std::vector<float>& r, double wet) {
    for (size_t n = 0; n < in.size(); n++) {
      double x = in[n];
      for (int s = 0; s < 2; s++) {
        double acc = 0;
        for (int i = 0; i < 4; i++) {
          auto& buf = comb_[s][i];
          size_t& p = combPos_[s][i];
          double y = buf[p];
          store_[s][i] = y * 0.75 + store_[s][i] * 0.25;  // damping
          buf[p] = float(x + store_[s][i] * 0.8);
          if (++p == buf.size()) p = 0;
          acc += y;
        }
        for (int i = 0; i < 2; i++) {
          auto& buf = pass_[s][i];
          size_t& p = passPos_[s][i];
          double b = buf[p];
          buf[p] = float(acc + b * 0.5);
          acc = b - acc;
          if (++p == buf.size()) p = 0;
        }
        (s ? r : l)[n] += float(acc * wet * 0.25);
      }
    }
  }

 private:
  std::vector<float> comb_[2][4], pass_[2][2];
  size_t combPos_[2][4] = {}, passPos_[2][2] = {};
  double store_[2][4] = {};
};

}  // namespace

Pcm Render(const Score& sc) {
  const double secPerBeat = 60.0 / sc.tempo;
  const size_t length = size_t(std::llround(sc.bars * sc.meter * secPerBeat * kRate));
  // Room for the longest ring and the reverb's decay after the last bar.
  const size_t extra = size_t(kRate * (sc.loop ? 6.0 : std::max(sc.tail, 0.01)));
  const size_t total = length + extra;
  std::vector<float> l(total), r(total), send(total);
  std::vector<float> scratch;
  uint32_t seed = 1;
  for (const Note& n : sc.notes) {
    const Voice& vo = sc.voices[size_t(n.voice)];
    double dur = n.beats * secPerBeat;
    size_t start = size_t(std::llround(n.beat * secPerBeat * kRate));
    if (start >= total) continue;
    size_t len = std::min(total - start, size_t(NoteSeconds(vo.instrument, dur) * kRate));
    scratch.assign(len, 0.f);
    RenderNote(vo.instrument, n.freq, dur, n.velocity, seed++, scratch);
    double angle = (vo.pan + 1) * kTwoPi / 8;  // equal-power pan
    float gl = float(vo.gain * std::cos(angle)), gr = float(vo.gain * std::sin(angle));
    float gs = float(vo.gain * vo.send);
    for (size_t i = 0; i < len; i++) {
      l[start + i] += scratch[i] * gl;
      r[start + i] += scratch[i] * gr;
      send[start + i] += scratch[i] * gs;
    }
  }
  Reverb().Process(send, l, r, sc.reverb);

  size_t outLen = total;
  if (sc.loop) {
    // Fold what rings past the last bar onto the start, so the end runs on into the head.
    // The last half second of the fold is faded so nothing is cut off sharply.
    size_t fade = size_t(kRate / 2);
    for (size_t i = 0; i < extra; i++) {
      double g = i + fade >= extra ? double(extra - i) / double(fade) : 1.0;
      l[i % length] += float(l[length + i] * g);
      r[i % length] += float(r[length + i] * g);
    }
    outLen = length;
  } else {
    // A piece that ends fades over its last 0.3 s.
    size_t fade = std::min(outLen, size_t(kRate * 0.3));
    for (size_t i = 0; i < fade; i++) {
      double g = double(i) / double(fade);
      l[outLen - 1 - i] *= float(g);
      r[outLen - 1 - i] *= float(g);
    }
  }

  // Mono: the two sides summed.
  if (sc.channels == 1)
    for (size_t i = 0; i < outLen; i++) l[i] = r[i] = float((l[i] + r[i]) * 0.7071);

  double sum = 0, peak = 0;
  for (size_t i = 0; i < outLen; i++) {
    sum += double(l[i]) * l[i] + double(r[i]) * r[i];
    peak = std::max({peak, double(std::fabs(l[i])), double(std::fabs(r[i]))});
  }
  double rms = std::sqrt(sum / double(2 * std::max<size_t>(outLen, 1)));
  double gain = rms > 0 ? std::pow(10.0, sc.level / 20) / rms : 0;
  double maxPeak = std::pow(10.0, sc.peak / 20);
  if (peak * gain > maxPeak) gain = maxPeak / peak;

  Pcm pcm;
  pcm.channels = sc.channels;
  pcm.samples.resize(outLen * size_t(sc.channels));
  for (size_t i = 0; i < outLen; i++) {
    for (int c = 0; c < sc.channels; c++) {
      double x = (c ? r[i] : l[i]) * gain * 32767.0;
      pcm.samples[i * size_t(sc.channels) + size_t(c)] =
          int16_t(std::lround(std::clamp(x, -32767.0, 32767.0)));
    }
  }
  return pcm;
}

std::vector<uint8_t> EncodeWav(const Pcm& pcm) {
  const uint32_t bytes = uint32_t(pcm.samples.size() * 2);
  std::vector<uint8_t> out(44 + size_t(bytes));
  size_t at = 0;
  auto put = [&](uint32_t v, int n) {
    for (int i = 0; i < n; i++) out[at++] = uint8_t(v >> (8 * i));
  };
  auto tag = [&](const char* t) {
    for (int i = 0; i < 4; i++) out[at++] = uint8_t(t[i]);
  };
  tag("RIFF");
  put(36 + bytes, 4);
  tag("WAVE");
  tag("fmt ");
  put(16, 4);
  put(1, 2);  // PCM
  put(uint32_t(pcm.channels), 2);
  put(kRate, 4);
  put(uint32_t(kRate * pcm.channels * 2), 4);
  put(uint32_t(pcm.channels * 2), 2);
  put(16, 2);
  tag("data");
  put(bytes, 4);
  for (int16_t s : pcm.samples) put(uint16_t(s), 2);
  return out;
}

}  // namespace kqsynth
