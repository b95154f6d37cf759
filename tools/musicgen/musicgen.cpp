// The music of the Vorbis test corpus (scripts/make-vorbis-corpus.sh): a short piano
// piece written out as a 16-bit WAV file, so that the encoder meets what real recordings
// give it (struck notes with inharmonic partials that decay at their own rates, hammer
// noise, chords over a bass line, a room's reverberation, stereo placement by pitch)
// rather than steady test tones. The same arguments always give the same file.
//
//   musicgen <out.wav> <seconds> <channels> <rate>
//
// Channels 1 and 2 are the piece in mono and stereo; more channels spread the same
// notes over more speakers (the corpus keeps one such stream for the refusal of streams
// of more than two channels).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

struct note {
  double start, length;  // seconds
  int key;               // MIDI key number
  double velocity;       // 0..1
};

double keyHz(int key) { return 440.0 * std::pow(2.0, (key - 69) / 12.0); }

// Four bars a chord of a I-vi-IV-V progression in C, 92 beats a minute: the left hand a
// bass note and a broken chord, the right hand a melody over it.
std::vector<note> score(double seconds) {
  static const int chords[4][3] = {{60, 64, 67}, {57, 60, 64}, {53, 57, 60}, {55, 59, 62}};
  static const int melody[16] = {76, 74, 72, 74, 76, 76, 76, 0, 74, 74, 74, 0, 76, 79, 79, 0};
  const double beat = 60.0 / 92;
  std::vector<note> out;
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> jitter(-0.012, 0.012), loud(0.55, 0.85);
  for (int bar = 0; bar * 4 * beat < seconds; ++bar) {
    const int* c = chords[bar % 4];
    const double t0 = bar * 4 * beat;
    out.push_back({t0, 4 * beat, c[0] - 24, 0.8});
    for (int i = 0; i < 8; ++i)
      out.push_back({t0 + i * beat / 2 + jitter(rng), beat * 1.5, c[i % 3] - 12 + (i >= 6 ? 12 : 0), loud(rng) * 0.7});
    for (int i = 0; i < 4; ++i) {
      const int k = melody[(bar * 4 + i) % 16];
      if (k != 0) out.push_back({t0 + i * beat + jitter(rng), beat * 0.95, k + (bar % 8 >= 4 ? 12 : 0), loud(rng)});
    }
    if (bar % 4 == 3) out.push_back({t0 + 3.5 * beat, beat, c[2] + 12, 0.9});  // a grace note
  }
  for (note& n : out) n.start = std::max(0.0, n.start);
  return out;
}

// One struck string: partials k f0 sqrt(1 + B k^2), higher ones quieter and shorter-lived,
// a two-stage decay (the quick drop after the strike, then the long tail), damped at the
// key's release; a burst of filtered noise for the hammer.
void strike(const note& n, int rate, std::vector<double>& mono, std::mt19937& rng) {
  const double f0 = keyHz(n.key);
  const double inharm = 0.00035 * std::pow(2.0, (n.key - 60) / 24.0);
  const int64_t first = int64_t(n.start * rate);
  const double tail = n.length + 1.2;  // released keys ring on briefly through the damper
  const int64_t count = int64_t(tail * rate);
  const int partials = std::max(1, std::min(24, int(rate * 0.45 / f0)));
  std::uniform_real_distribution<double> phase(0, 2 * kPi), noise(-1, 1);
  for (int k = 1; k <= partials; ++k) {
    const double f = k * f0 * std::sqrt(1 + inharm * k * k);
    if (f >= rate * 0.47) break;
    const double amp = n.velocity * std::pow(double(k), -1.1 - 0.6 * (1 - n.velocity)) * (k == 1 ? 0.9 : 1.0);
    const double fast = 6.0 + 0.9 * k, slow = 0.35 + 0.08 * k + f0 / 900;
    const double w = 2 * kPi * f / rate, p0 = phase(rng);
    // The second string of the unison, a hair out of tune, beats against the first.
    const double w2 = w * (1 + 0.0007 / k);
    for (int64_t i = 0; i < count && first + i < int64_t(mono.size()); ++i) {
      const double t = double(i) / rate;
      double env = 0.55 * std::exp(-fast * t) + 0.45 * std::exp(-slow * t);
      if (t > n.length) env *= std::exp(-9 * (t - n.length));
      mono[size_t(first + i)] += amp * env * 0.5 * (std::sin(w * double(i) + p0) + std::sin(w2 * double(i) + p0 * 1.3));
    }
  }
  double lp = 0;
  for (int64_t i = 0; i < int64_t(0.012 * rate) && first + i < int64_t(mono.size()); ++i) {
    lp += 0.35 * (noise(rng) - lp);
    mono[size_t(first + i)] += 0.12 * n.velocity * lp * std::exp(-double(i) / (0.003 * rate));
  }
}

// A small room: four combs and two all-passes (Schroeder), mixed in quietly.
struct reverb {
  struct comb {
    std::vector<double> line;
    size_t at = 0;
    double fb, damp, last = 0;
  };
  struct pass {
    std::vector<double> line;
    size_t at = 0;
  };
  std::vector<comb> combs;
  std::vector<pass> passes;
  reverb(int rate, double spread) {
    for (double ms : {29.7, 37.1, 41.1, 43.7}) combs.push_back({std::vector<double>(size_t(rate * (ms + spread) / 1000)), 0, 0.78, 0.3});
    for (double ms : {5.0, 1.7}) passes.push_back({std::vector<double>(size_t(rate * (ms + spread / 4) / 1000)), 0});
  }
  double run(double x) {
    double y = 0;
    for (comb& c : combs) {
      const double out = c.line[c.at];
      c.last = out * (1 - c.damp) + c.last * c.damp;
      c.line[c.at] = x + c.last * c.fb;
      c.at = (c.at + 1) % c.line.size();
      y += out;
    }
    for (pass& p : passes) {
      const double buf = p.line[p.at];
      p.line[p.at] = y + buf * 0.5;
      p.at = (p.at + 1) % p.line.size();
      y = buf - y;
    }
    return y;
  }
};

void put16(FILE* f, uint32_t v) {
  const unsigned char b[2] = {uint8_t(v), uint8_t(v >> 8)};
  std::fwrite(b, 1, 2, f);
}
void put32(FILE* f, uint32_t v) {
  const unsigned char b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  std::fwrite(b, 1, 4, f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: musicgen <out.wav> <seconds> <channels> <rate>\n");
    return 2;
  }
  const double seconds = std::atof(argv[2]);
  const int channels = std::atoi(argv[3]), rate = std::atoi(argv[4]);
  if (!(seconds > 0) || channels < 1 || channels > 8 || rate < 8000 || rate > 192000) {
    std::fprintf(stderr, "musicgen: bad arguments\n");
    return 2;
  }
  const int64_t frames = int64_t(seconds * rate);
  const std::vector<note> notes = score(seconds);
  // Each channel hears every note, louder on the side of its pitch (low keys left).
  std::vector<std::vector<double>> out(static_cast<size_t>(channels), std::vector<double>(static_cast<size_t>(frames)));
  std::mt19937 rng(1234);
  std::vector<double> one(static_cast<size_t>(frames));
  for (const note& n : notes) {
    std::fill(one.begin(), one.end(), 0.0);
    strike(n, rate, one, rng);
    const double pan = std::clamp((n.key - 36) / 60.0, 0.0, 1.0);
    for (int c = 0; c < channels; ++c) {
      const double place = channels == 1 ? 0.5 : double(c) / (channels - 1);
      const double gain = channels == 1 ? 1.0 : std::cos((pan - place) * kPi / 2.2);
      std::vector<double>& ch = out[size_t(c)];
      const int64_t from = int64_t(n.start * rate), to = std::min(frames, from + int64_t((n.length + 1.2) * rate));
      for (int64_t i = std::max<int64_t>(0, from); i < to; ++i) ch[size_t(i)] += gain * one[size_t(i)];
    }
  }
  double peak = 1e-9;
  for (int c = 0; c < channels; ++c) {
    reverb room(rate, 1.3 * c);
    for (double& s : out[size_t(c)]) {
      s += 0.22 * room.run(s);
      peak = std::max(peak, std::fabs(s));
    }
  }
  FILE* f = std::fopen(argv[1], "wb");
  if (f == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  const uint32_t bytes = uint32_t(frames * channels * 2);
  std::fwrite("RIFF", 1, 4, f);
  put32(f, 36 + bytes);
  std::fwrite("WAVEfmt ", 1, 8, f);
  put32(f, 16);
  put16(f, 1);
  put16(f, uint32_t(channels));
  put32(f, uint32_t(rate));
  put32(f, uint32_t(rate * channels * 2));
  put16(f, uint32_t(channels * 2));
  put16(f, 16);
  std::fwrite("data", 1, 4, f);
  put32(f, bytes);
  // Peaks at -1 dBFS, as a mastered recording would.
  const double scale = 0.89 / peak * 32767;
  std::vector<unsigned char> row(size_t(channels) * 2);
  for (int64_t i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      const auto v = int16_t(std::lrint(std::clamp(out[size_t(c)][size_t(i)] * scale, -32768.0, 32767.0)));
      row[size_t(c) * 2] = uint8_t(uint16_t(v));
      row[size_t(c) * 2 + 1] = uint8_t(uint16_t(v) >> 8);
    }
    std::fwrite(row.data(), 1, row.size(), f);
  }
  return std::fclose(f) == 0 ? 0 : 1;
}
