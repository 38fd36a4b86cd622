// The score reader. See content/music/README.md for the format.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>

#include "tools/synth/synth.h"

namespace kqsynth {
namespace {

// Reads a score's text into a Score in two stages. ParseScore first takes the text line by line,
// setting the head values and voices and filling named sections with notes whose beats count from
// the section's start. It then walks the song order, shifts each section's notes to their place in
// the piece and lays out the drum steps. Notes, grooves and steps refer to a voice by its index,
// so a voice must be declared before a line uses it. The first problem ends the parse, and the
// caller's Score is assigned only after the last check.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> w;
  std::istringstream in(line);
  std::string s;
  while (in >> s) w.push_back(s);
  return w;
}

// Takes a plain number or a fraction: 3/4 gives 0.75. strtod stops at the first character it
// cannot use, so a nonzero *end means trailing text and the word is refused. *v may be overwritten
// even when the result is false.
bool Number(const std::string& s, double* v) {
  if (s.empty()) return false;
  size_t slash = s.find('/');
  char* end = nullptr;
  if (slash != std::string::npos) {
    const std::string top = s.substr(0, slash), bottom = s.substr(slash + 1);
    if (top.empty() || bottom.empty()) return false;
    double a = std::strtod(top.c_str(), &end);
    if (*end) return false;
    double b = std::strtod(bottom.c_str(), &end);
    if (*end || b == 0) return false;
    *v = a / b;
    return std::isfinite(*v);
  }
  *v = std::strtod(s.c_str(), &end);
  return !*end && std::isfinite(*v);
}

// A comment starts at a '#' that begins a word (a sharp, as in f#4, is inside one).
std::string StripComment(const std::string& line) {
  for (size_t i = 0; i < line.size(); i++)
    if (line[i] == '#' && (i == 0 || std::isspace(static_cast<unsigned char>(line[i - 1]))))
      return line.substr(0, i);
  return line;
}

// Note 69 is the a at 440 Hz and twelve semitones double the frequency, so note 60 gives about
// 261.63 Hz.
double MidiFreq(double midi) { return 440.0 * std::pow(2.0, (midi - 69.0) / 12.0); }

// "c", "f#", "bb" -> semitone within the octave, or -1.
int PitchClass(const std::string& s, size_t* used) {
  static const int kBase[7] = {9, 11, 0, 2, 4, 5, 7};  // a..g
  if (s.empty()) return -1;
  char c = char(std::tolower(static_cast<unsigned char>(s[0])));
  if (c < 'a' || c > 'g') return -1;
  int pc = kBase[c - 'a'];
  *used = 1;
  // At most one accidental is taken, and *used tells the caller where the octave or chord kind
  // begins.
  if (s.size() > 1 && s[1] == '#')
    pc++, *used = 2;
  else if (s.size() > 1 && s[1] == 'b')
    pc--, *used = 2;
  // Adding 12 first keeps the remainder from going negative: cb is -1 and becomes 11, while b# is
  // 12 and becomes 0.
  return (pc + 12) % 12;
}

struct Chord {
  int root = 0;                // pitch class
  std::vector<int> intervals;  // from the root, ascending
  double beats = 0;
};

// Splits a word such as Bbm7 into root 10 and kind m7; the kind must match an entry exactly. beats
// is left for the caller to set.
bool ParseChord(const std::string& tok, Chord* c) {
  size_t used = 0;
  int pc = PitchClass(tok, &used);
  // An empty word already gives -1 from PitchClass, so tok[0] is read only when it exists.
  if (pc < 0 || !std::isupper(static_cast<unsigned char>(tok[0]))) return false;
  // Each kind needs at least three intervals, because DegreeSemitones reads the first three
  // without checking.
  static const std::map<std::string, std::vector<int>> kKinds = {
      {"", {0, 4, 7}},         {"m", {0, 3, 7}},     {"7", {0, 4, 7, 10}},    {"maj7", {0, 4, 7, 11}},
      {"m7", {0, 3, 7, 10}},   {"sus2", {0, 2, 7}},  {"sus4", {0, 5, 7}},     {"dim", {0, 3, 6}},
      {"6", {0, 4, 7, 9}},     {"m6", {0, 3, 7, 9}}, {"add9", {0, 4, 7, 14}}, {"7sus4", {0, 5, 7, 10}},
      {"m7b5", {0, 3, 6, 10}}, {"aug", {0, 4, 8}}};
  auto it = kKinds.find(tok.substr(used));
  if (it == kKinds.end()) return false;
  c->root = pc;
  c->intervals = it->second;
  return true;
}

// Degree of a chord: 1 3 5 7 are its tones (7 is the octave when the chord has no seventh), 2 4 6
// the scale steps over the root, 8 and up the same an octave higher, a leading '-' an octave lower.
int DegreeSemitones(const Chord& c, int degree) {
  // Each 7 taken off the degree adds an octave: degree 10 becomes 3 with a shift of 12, which over
  // a minor triad gives 3 + 12 = 15.
  int shift = 0;
  while (degree > 7) degree -= 7, shift += 12;
  const auto& iv = c.intervals;
  int s = 0;
  switch (degree) {
    case 1: s = iv[0]; break;
    case 2: s = 2; break;
    case 3: s = iv[1]; break;
    case 4: s = 5; break;
    case 5: s = iv[2]; break;
    case 6: s = 9; break;
    default: s = iv.size() > 3 ? iv[3] : 12; break;
  }
  return s + shift;
}

// Voices of these instruments take a word of steps instead of pitches. wood is not among them, so
// its lines are written with notes.
bool IsDrum(const std::string& inst) {
  return inst == "kick" || inst == "snare" || inst == "hat" || inst == "shaker" || inst == "rim";
}

// These names must match the ones RenderNote tests for; a name without a branch there would render
// as silence.
const char* const kInstruments[] = {"pluck", "mallet", "kalimba", "bell",  "epiano", "pad",    "flute",
                                    "bass",  "wood",   "kick",    "snare", "hat",    "shaker", "rim"};

constexpr double kMaxBeats = 64;      // one note or chord
constexpr double kMaxSeconds = 1200;  // a whole piece

// beats stays 0 until a chords or bars line sets it, which is how the end line notices a section
// without a length. drums switches off only the grooves; the section's own steps still play.
struct Section {
  std::vector<Chord> chords;
  double beats = 0;
  bool drums = true;
  std::vector<Note> notes;           // beat relative to the section
  std::map<int, std::string> steps;  // drum voice -> its steps for this section
};

}  // namespace

bool ParseScore(const std::string& text, Score* out, std::string* error) {
  Score sc;
  std::map<std::string, Section> sections;
  std::map<int, std::string> grooves;
  std::vector<std::string> order;
  // Null while head lines are read, otherwise the open section. Map elements do not move when
  // others are added, so the pointer stays valid.
  Section* cur = nullptr;
  std::string curName;
  int lineNo = 0;
  std::istringstream in(text);
  std::string raw;
  auto fail = [&](const std::string& m) {
    *error = "line " + std::to_string(lineNo) + ": " + m;
    return false;
  };
  // Voices are only ever appended, so an index handed out here keeps its meaning for the whole
  // parse.
  auto voiceIndex = [&](const std::string& n) {
    for (size_t i = 0; i < sc.voices.size(); i++)
      if (sc.voices[i].name == n) return int(i);
    return -1;
  };
  // Reads the meter at each call, because a meter line may change it between sections.
  auto barBeats = [&]() { return double(sc.meter); };

  std::vector<std::string> pending;
  while (std::getline(in, raw)) {
    lineNo++;
    // A line that ends in a bar line goes on in the next.
    auto more = Words(StripComment(raw));
    // Blank and comment-only lines add nothing to pending, so they may stand between the parts of
    // a continued line. An error in a joined line carries the number of its last part.
    pending.insert(pending.end(), more.begin(), more.end());
    if (pending.empty() || (pending.back() == "|" && !in.eof())) continue;
    const std::vector<std::string> w = std::move(pending);
    // A moved-from vector has no specified content, so it is emptied before gathering the next
    // line.
    pending.clear();
    const std::string& k = w[0];
    double v = 0;
    if (!cur) {
      if (k == "tempo" || k == "meter" || k == "reverb" || k == "tail" || k == "level" || k == "peak" ||
          k == "channels") {
        if (w.size() != 2 || !Number(w[1], &v)) return fail(k + " needs one number");
        if (k == "tempo") {
          if (v < 20 || v > 400) return fail("tempo out of range");
          sc.tempo = v;
        } else if (k == "meter") {
          if (v < 1 || v > 16 || v != std::floor(v)) return fail("meter out of range");
          sc.meter = int(v);
        } else if (k == "channels") {
          if (v != 1 && v != 2) return fail("channels is 1 or 2");
          sc.channels = int(v);
        } else if (k == "reverb") {
          if (v < 0 || v > 2) return fail("reverb is 0 to 2");
          sc.reverb = v;
        } else if (k == "tail") {
          if (v < 0 || v > 30) return fail("tail out of range");
          sc.tail = v;
        } else if (k == "level") {
          if (v < -60 || v > 0) return fail("level is -60 to 0 dBFS");
          sc.level = v;
        } else {
          if (v < -30 || v > 0) return fail("peak is -30 to 0 dBFS");
          sc.peak = v;
        }
      } else if (k == "loop") {
        if (w.size() != 2 || (w[1] != "on" && w[1] != "off")) return fail("loop is on or off");
        sc.loop = w[1] == "on";
      } else if (k == "voice") {
        // The keyword, the name and the instrument plus pairs make an odd count (3, 5, 7), so an
        // even one means a key without its value.
        if (w.size() < 3 || w.size() % 2 == 0) return fail("voice NAME INSTRUMENT [key value]...");
        Voice vo;
        vo.name = w[1];
        vo.instrument = w[2];
        bool known = false;
        for (const char* i : kInstruments) known = known || vo.instrument == i;
        if (!known) return fail("unknown instrument " + vo.instrument);
        if (voiceIndex(vo.name) >= 0) return fail("voice " + vo.name + " given twice");
        for (size_t i = 3; i + 1 < w.size(); i += 2) {
          if (!Number(w[i + 1], &v)) return fail("bad number " + w[i + 1]);
          // This limit holds for each setting; below, pan is also clamped to -1 to 1 and octave
          // must be a whole number from 0 to 8.
          if (std::fabs(v) > 100) return fail("setting out of range " + w[i + 1]);
          if (w[i] == "gain")
            vo.gain = v;
          else if (w[i] == "pan")
            vo.pan = std::fmax(-1, std::fmin(1, v));
          else if (w[i] == "send")
            vo.send = v;
          else if (w[i] == "octave" && (v < 0 || v > 8 || v != std::floor(v)))
            return fail("octave is 0 to 8");
          else if (w[i] == "octave")
            vo.octave = int(v);
          else
            return fail("unknown voice setting " + w[i]);
        }
        sc.voices.push_back(vo);
      } else if (k == "groove") {
        if (w.size() != 3 || w[2].size() > 64) return fail("groove VOICE STEPS (up to 64)");
        int vi = voiceIndex(w[1]);
        if (vi < 0 || !IsDrum(sc.voices[size_t(vi)].instrument)) return fail("groove needs a drum voice");
        // A later groove for the same voice replaces the earlier one. The step letters are checked
        // only when the song is laid out.
        grooves[vi] = w[2];
      } else if (k == "section") {
        if (w.size() != 2) return fail("section NAME");
        if (sections.count(w[1])) return fail("section " + w[1] + " given twice");
        cur = &sections[w[1]];
        curName = w[1];
      } else if (k == "song") {
        // Several song lines add up. Names are looked up after the whole text is read, so a song
        // line may come before its sections.
        for (size_t i = 1; i < w.size(); i++) order.push_back(w[i]);
      } else {
        return fail("unknown setting " + k);
      }
      continue;
    }

    // Inside a section.
    if (k == "end") {
      if (cur->beats <= 0) return fail("section " + curName + " has no length (chords or bars)");
      // Notes are checked here because the length may be given after the voice lines. The small
      // slack absorbs rounding from lengths such as 1/3.
      for (const Note& n : cur->notes)
        if (n.beat + n.beats > cur->beats + 1e-9)
          return fail("section " + curName + ": a line runs past its end");
      cur = nullptr;
      continue;
    }
    if (k == "chords") {
      if (!cur->chords.empty()) return fail("chords given twice");
      double pos = 0;
      for (size_t i = 1; i < w.size(); i++) {
        if (w[i] == "|") {
          // With a meter of 4, a bar line after 8 beats leaves no remainder and passes; after 3
          // beats it is refused.
          if (std::fmod(pos, barBeats()) > 1e-9) return fail("bar line in the middle of a bar");
          continue;
        }
        std::string t = w[i];
        // The length goes back to a full bar for each chord: with a meter of 4, C Am:2 F lasts 4 +
        // 2 + 4 = 10 beats.
        double beats = barBeats();
        size_t colon = t.find(':');
        if (colon != std::string::npos) {
          if (!Number(t.substr(colon + 1), &beats) || beats <= 0 || beats > kMaxBeats)
            return fail("bad length in " + t);
          t = t.substr(0, colon);
        }
        Chord c;
        if (!ParseChord(t, &c)) return fail("unknown chord " + t);
        c.beats = beats;
        pos += beats;
        cur->chords.push_back(c);
      }
      if (std::fmod(pos, barBeats()) > 1e-9) return fail("chords do not fill whole bars");
      if (pos > 256 * barBeats()) return fail("a section is at most 256 bars");
      cur->beats = pos;
      continue;
    }
    if (k == "bars") {
      if (w.size() != 2 || !Number(w[1], &v) || v <= 0 || v > 256 || v != std::floor(v))
        return fail("bars N (1 to 256)");
      if (!cur->chords.empty()) return fail("bars and chords both given");
      cur->beats = v * barBeats();
      continue;
    }
    if (k == "drums") {
      if (w.size() != 2 || (w[1] != "on" && w[1] != "off")) return fail("drums on or off");
      cur->drums = w[1] == "on";
      continue;
    }
    int vi = voiceIndex(k);
    if (vi < 0) return fail("unknown voice " + k);
    const Voice& vo = sc.voices[size_t(vi)];
    if (IsDrum(vo.instrument)) {
      if (w.size() != 2 || w[1].size() > 64) return fail("a drum line is one word of up to 64 steps");
      cur->steps[vi] = w[1];
      continue;
    }
    if (w.size() >= 2 && (w[1] == "chord" || w[1] == "arp")) {
      if (cur->chords.empty()) return fail("chord-driven line in a section without chords");
      double step = 0;
      std::vector<std::string> degrees;
      if (w[1] == "arp") {
        // Requiring four words guarantees at least one degree, so the remainder below never
        // divides by zero. The smallest step bounds the work: a chord of 64 beats makes at most
        // 2048 notes.
        if (w.size() < 4 || !Number(w[2], &step) || step < 1.0 / 32) return fail("arp STEP DEGREES...");
        degrees.assign(w.begin() + 3, w.end());
      }
      double pos = 0;
      for (const Chord& c : cur->chords) {
        // Octave 4 with root 0 gives 12 * 5 + 0 = 60, middle C, the same numbering as written
        // notes.
        int base = 12 * (vo.octave + 1) + c.root;
        if (w[1] == "chord") {
          for (int iv : c.intervals) {
            Note n;
            n.voice = vi, n.beat = pos, n.beats = c.beats, n.freq = MidiFreq(base + iv), n.velocity = 0.8;
            cur->notes.push_back(n);
          }
        } else {
          // The pattern starts again with each chord: degrees 1 3 5 at step 0.5 over two beats
          // play 1 3 5 1, and the next chord begins at 1. A rest uses up its place too.
          size_t d = 0;
          for (double t = 0; t < c.beats - 1e-9; t += step, d++) {
            const std::string& dg = degrees[d % degrees.size()];
            if (dg == ".") continue;
            // Each leading '-' takes off an octave: -5 over a C chord at octave 4 is 60 - 12 + 7 =
            // 55.
            int oct = 0;
            std::string num = dg;
            while (!num.empty() && num[0] == '-') oct -= 12, num = num.substr(1);
            if (!Number(num, &v) || v < 1 || v > 21 || v != std::floor(v)) return fail("bad degree " + dg);
            Note n;
            // The last note is cut to end with its chord: step 0.75 over two beats starts notes at
            // 0, 0.75 and 1.5, and the third lasts 0.5.
            n.voice = vi, n.beat = pos + t, n.beats = std::fmin(step, c.beats - t);
            n.freq = MidiFreq(base + oct + DegreeSemitones(c, int(v)));
            // Notes a whole number of beats from the chord's start are a little louder.
            n.velocity = std::fmod(t, 1.0) < 1e-9 ? 0.85 : 0.7;
            cur->notes.push_back(n);
          }
        }
        pos += c.beats;
      }
      continue;
    }
    // A written line: notes like c5 f#4:0.5 bb3:1/2, rests r, bar lines |.
    double pos = 0, len = 1;
    // len carries over from word to word, rests included: c4:0.5 d4 e4:2 lasts 0.5, 0.5 and 2
    // beats. Until a length is given, it is one beat.
    for (size_t i = 1; i < w.size(); i++) {
      std::string t = w[i];
      if (t == "|") {
        if (std::fmod(pos, barBeats()) > 1e-9) return fail("bar line in the middle of a bar");
        continue;
      }
      size_t colon = t.find(':');
      if (colon != std::string::npos) {
        if (!Number(t.substr(colon + 1), &len) || len <= 0 || len > kMaxBeats)
          return fail("bad length in " + t);
        t = t.substr(0, colon);
      }
      if (t == "r") {
        pos += len;
        continue;
      }
      size_t used = 0;
      int pc = PitchClass(t, &used);
      // used reaching the end of the word means the octave is missing, as in a bare f#.
      if (pc < 0 || used >= t.size() || !Number(t.substr(used), &v) || v < 0 || v > 8 || v != std::floor(v))
        return fail("bad note " + w[i]);
      Note n;
      n.voice = vi, n.beat = pos, n.beats = len;
      // c4 is middle C; b#/cb are taken as written within their octave.
      n.freq = MidiFreq(12 * (v + 1) + pc);
      // Accents follow the bar: with a meter of 4, beat 4 gets 1.0, beat 5 gets 0.9 and beat 5.5
      // gets 0.8.
      double inBar = std::fmod(pos, barBeats());
      n.velocity = inBar < 1e-9 ? 1.0 : std::fmod(inBar, 1.0) < 1e-9 ? 0.9 : 0.8;
      cur->notes.push_back(n);
      pos += len;
    }
  }
  // From here on lineNo stays at the last line read, so the messages that use it point there.
  if (cur) return fail("section " + curName + " has no end");
  if (order.empty()) return fail("no song line");

  double pos = 0;
  for (const std::string& name : order) {
    auto it = sections.find(name);
    if (it == sections.end()) return fail("song names unknown section " + name);
    const Section& s = it->second;
    // Each note is copied, since a section may appear several times in the song and needs a new
    // offset each time. Render numbers its noise seeds in the order of sc.notes, so changing this
    // order changes the noise in the output.
    for (Note n : s.notes) {
      n.beat += pos;
      sc.notes.push_back(n);
    }
    // Drum steps: the section's own line, else the groove (unless drums are off); one bar, repeated.
    for (size_t vi = 0; vi < sc.voices.size(); vi++) {
      std::string steps;
      auto own = s.steps.find(int(vi));
      if (own != s.steps.end())
        steps = own->second;
      else if (s.drums && grooves.count(int(vi)))
        steps = grooves[int(vi)];
      // A lone "-" silences the voice for this section even if it has a groove.
      if (steps.empty() || steps == "-") continue;
      // The steps share one bar whatever their number: over 4 beats, 16 steps last 0.25 each and
      // 12 last 1/3.
      double stepBeats = barBeats() / double(steps.size());
      for (double bar = 0; bar < s.beats - 1e-9; bar += barBeats()) {
        for (size_t i = 0; i < steps.size(); i++) {
          char ch = steps[i];
          if (ch == '.') continue;
          Note n;
          // freq is not set, as the drum branches of RenderNote do not use it.
          n.voice = int(vi), n.beat = pos + bar + double(i) * stepBeats, n.beats = stepBeats;
          // The -1 marks a letter outside the set, which the next test turns into an error.
          n.velocity = ch == 'x' ? 1.0 : ch == 'o' ? 0.6 : ch == 'g' ? 0.35 : -1;
          if (n.velocity < 0) {
            *error = "drum steps use x o g and . only";
            return false;
          }
          sc.notes.push_back(n);
        }
      }
    }
    pos += s.beats;
    // Tested after each section, so a long song stops early instead of gathering notes to its end.
    // At tempo 120 the limit is 2400 beats.
    if (pos * 60.0 / sc.tempo > kMaxSeconds) return fail("the song is longer than 20 minutes");
  }
  // The total is measured against the last meter given, the one Render uses to turn bars back into
  // beats.
  if (std::fmod(pos, barBeats()) > 1e-9) return fail("the song does not end on a bar line");
  sc.bars = pos / barBeats();
  *out = std::move(sc);
  return true;
}

}  // namespace kqsynth
