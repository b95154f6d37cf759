// The four built-in sounds, synthesised on first request in double precision at 32 kHz
// and packed as audio artifacts around 16-bit mono WAV data.
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>
#include <numbers>
#include <span>

#include "vorn/asset/artifacts.hpp"
#include "vorn/asset/builtin.hpp"
#include "vorn/asset/internal.hpp"
#include "vorn/core/strs/strs.hpp"

namespace vorn::asset {

namespace ids = vorn::core::ids;

namespace audio_detail {

constexpr double kRate = 32000;
constexpr double kTwoPi = 2 * std::numbers::pi;

struct sound {
  uint64_t low;
  const char* name;  // display name
  const char* bus;
  bool loops;
};
// Row order matters: BuiltinAudio turns a low word into an index by subtracting 0xa01, and the
// same index picks the row here and the function in kSynth.
constexpr sound kSounds[] = {
    {0xa01, "Beep", "sfx", false},
    {0xa02, "Click", "ui", false},
    {0xa03, "Hum", "ambience", true},
    {0xa04, "Melody", "music", true},
};

// The fade of r samples over a sound of n samples, at sample i.
double fade(int64_t i, int64_t n, double r) {
  // Linear ramps at both ends. With n = 4800 and r = 128, sample 0 gives 0, sample 64 gives 0.5
  // and the last sample 1/128, so a sound starts at silence and ends just above it. The ramps stay
  // clear of each other only while n is at least 2r.
  if (double(i) < r) return double(i) / r;
  if (double(n - i) < r) return double(n - i) / r;
  return 1;
}

double sine(double f, double t) { return std::sin((kTwoPi * f) * t); }

// The 32-bit xorshift step (13, 17, 5) shared by the noise sources.
uint32_t xorshift(uint32_t& s) {
  // A zero state would stay zero for good, so seeds must be non-zero; from any other state the
  // steps never reach zero.
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  return s;
}

double noise(uint32_t s) { return double(s) / 4294967295.0 * 2 - 1; }

std::vector<float> synthBeep() {
  const int64_t n = 4800;
  std::vector<float> out(n);
  for (int64_t i = 0; i < n; ++i) {
    const double t = double(i) / kRate;
    out[i] = float(fade(i, n, 128) * std::exp(-t / 0.045) * 0.5 * (sine(880, t) + 0.25 * sine(1760, t)));
  }
  return out;
}

std::vector<float> synthClick() {
  const int64_t n = 1120;
  std::vector<float> out(n);
  uint32_t state = 0x9e3779b9u;
  double lp = 0;
  for (int64_t i = 0; i < n; ++i) {
    const double t = double(i) / kRate;
    // A one-pole low-pass that moves 35% of the way to each new noise value; the fixed seed makes
    // each rendering identical.
    lp = lp + (noise(xorshift(state)) - lp) * 0.35;
    out[i] = float(fade(i, n, 32) * (std::exp(-t / 0.006) * (0.8 * lp)));
  }
  return out;
}

std::vector<float> synthHum() {
  const int64_t n = 64000;
  std::vector<float> out(n);
  for (int64_t i = 0; i < n; ++i) {
    const double t = double(i) / kRate;
    // No fade is applied because the loop closes by itself: over 2 s the partials make 220, 330
    // and 440 whole cycles and the 1 Hz swell makes 2.
    out[i] = float((0.6 * sine(110, t) + 0.3 * sine(165, t) + 0.2 * sine(220, t)) * 0.3 * (0.8 + 0.2 * sine(1, t)));
  }
  return out;
}

// The Melody's two buffers; every voice adds at a wrapped index so that a tail running
// past the end of the loop continues at its beginning.
struct melody {
  static constexpr int64_t kLen = 256000;
  std::vector<double> dry = std::vector<double>(kLen);
  std::vector<double> wet = std::vector<double>(kLen);
  // Lives here and not in auPluck so that successive plucks draw different noise; the order of the
  // plucks therefore affects the result.
  uint32_t pluckState = 0x2545f491u;

  static void add(std::vector<double>& b, int64_t start, int64_t i, double v) { b[(start + i) % kLen] += v; }
};

double midi(int m) { return 440 * std::pow(2.0, double(m - 69) / 12); }

void auPad(melody& m, int64_t s, double f, double h) {
  // Two saws, detuned by 0.5% down and up, beat slowly against each other and then pass two
  // one-pole low-passes at 900 Hz.
  const double a = 1 - std::exp(-kTwoPi * 900 / kRate);
  const auto n = int64_t((0.8 + h) * kRate);
  const double d[2] = {(1 - 0.005) * f / kRate, (1 + 0.005) * f / kRate};
  double phase[2] = {0, 0};
  double y1 = 0, y2 = 0;
  for (int64_t i = 0; i < n; ++i) {
    const double t = double(i) / kRate;
    double sum = 0;
    for (int k = 0; k < 2; ++k) {
      phase[k] = phase[k] + d[k];
      phase[k] -= std::floor(phase[k]);
      double v = 2 * phase[k] - 1;
      // A polynomial correction (PolyBLEP) within one step of the wrap. Just before it the raw 1
      // becomes 0 and just after it the raw -1 becomes 0, which softens the jump that would
      // otherwise alias.
      if (phase[k] < d[k]) {
        const double x = phase[k] / d[k];
        v = v - (2 * x - x * x - 1);
      } else if (phase[k] > 1 - d[k]) {
        const double x = (phase[k] - 1) / d[k];
        v = v - (x * x + 2 * x + 1);
      }
      sum += v;
    }
    y1 = y1 + (sum - y1) * a;
    y2 = y2 + (y1 - y2) * a;
    double env = std::min(t / 0.6, 1.0);
    if (t > h) env *= std::exp(-4 * (t - h));
    const double out = env * 0.05 * y2;
    melody::add(m.dry, s, i, out);
    melody::add(m.wet, s, i, out);
  }
}

void auPluck(melody& m, int64_t s, double f, double g) {
  constexpr int64_t kLine = 38400;
  // A plucked string made from a noise burst circulating in a delay line. The averaging in the
  // loop adds half a sample of delay, so 0.5 comes off the period here: 220 Hz needs 145.45
  // samples, giving p = 144.95, n = 144 and r = 0.95.
  const double p = kRate / f - 0.5;
  const auto n = int64_t(p);
  const double r = p - double(n);
  std::vector<double> line(kLine);
  double lp = 0;
  for (int64_t i = 0; i < kLine; ++i) {
    double x = 0;
    if (i <= n) {
      lp = lp + (noise(xorshift(m.pluckState)) - lp) * 0.4;
      x = lp;
    }
    // From n + 2 on, k is at least 2, which keeps line[k - 2] inside the buffer. Both bracketed
    // terms interpolate at the fraction r, and the two weights of 0.4985 sum to 0.997, so the
    // string decays slowly.
    if (i >= n + 2) {
      const int64_t k = i - n;
      x += 0.4985 * ((r * line[k - 1] + (1 - r) * line[k]) + (r * line[k - 2] + (1 - r) * line[k - 1]));
    }
    line[i] = x;
    const double v = g * x * fade(i, kLine, 640);
    melody::add(m.dry, s, i, v);
    melody::add(m.wet, s, i, 0.6 * v);
  }
}

void auBass(melody& m, int64_t s, double f, double l) {
  const auto n = int64_t(l * kRate);
  for (int64_t i = 0; i < n; ++i) {
    const double t = double(i) / kRate;
    const double attack = std::min(t / 0.01, 1.0);
    const double decay = std::exp(-t / 0.3);
    const double v = fade(i, n, 1600) * ((0.6 + 0.4 * decay) * attack) * 0.11 * (sine(f, t) + 0.25 * sine(2 * f, t));
    // The bass goes to the dry buffer alone, so it gets no reverb.
    melody::add(m.dry, s, i, v);
  }
}

void auBell(melody& m, int64_t s, double f, double g) {
  constexpr int64_t n = 80000;
  for (int64_t i = 0; i < n; ++i) {
    const double t = double(i) / kRate;
    // The upper partials, at 2.76 and 5.4 times the pitch, aren't whole multiples of it, which
    // gives the metallic colour; the higher a partial, the faster it fades.
    const double partials = sine(f, t) * std::exp(-t / 0.9) + 0.35 * sine(2.76 * f, t) * std::exp(-4 * t) +
                            0.15 * sine(5.4 * f, t) * std::exp(-t / 0.08);
    const double attack = std::min(t / 0.002, 1.0);
    const double v = fade(i, n, 1600) * (attack * (partials * g));
    melody::add(m.dry, s, i, v);
    melody::add(m.wet, s, i, 0.8 * v);
  }
}

// Four combs and two all-passes; the input runs twice and the second pass is kept, so
// the tail of the loop's end continues into its beginning.
std::vector<double> auReverb(const std::vector<double>& in) {
  struct delay {
    std::vector<double> line;
    size_t pos = 0;
    double state = 0;
  };
  delay combs[4] = {{std::vector<double>(1129)}, {std::vector<double>(1173)}, {std::vector<double>(1081)},
                    {std::vector<double>(1031)}};
  delay passes[2] = {{std::vector<double>(403)}, {std::vector<double>(247)}};
  const size_t len = in.size();
  std::vector<double> out(len);
  for (size_t i = 0; i < 2 * len; ++i) {
    const double x = in[i % len];
    double s = 0;
    for (auto& c : combs) {
      const double y = c.line[c.pos];
      // The low-pass inside the loop has unit gain for a constant signal and the feedback is 0.85,
      // below 1, so the combs die away instead of building up.
      c.state = 0.4 * c.state + 0.6 * y;
      c.line[c.pos] = 0.85 * c.state + 0.03 * x;
      c.pos = (c.pos + 1) % c.line.size();
      s = s + y;
    }
    for (auto& a : passes) {
      const double b = a.line[a.pos];
      a.line[a.pos] = 0.5 * b + s;
      a.pos = (a.pos + 1) % a.line.size();
      s = b - s;
    }
    if (i >= len) out[i - len] = 1.5 * s;
  }
  return out;
}

std::vector<float> synthMelody() {
  melody m;
  static constexpr int kChords[4][4] = {{45, 57, 60, 64}, {41, 57, 60, 65}, {48, 55, 60, 64}, {43, 55, 59, 62}};
  static constexpr int kPattern[8] = {1, 2, 3, 2, 1, 2, 3, 2};
  for (int c = 0; c < 4; ++c) {
    // Four chords of 64000 samples fill kLen exactly. Column 0 is the bass note, columns 1 to 3
    // serve pads and plucks.
    const int64_t start = int64_t(64000) * c;
    for (int p = 1; p <= 3; ++p) auPad(m, start, midi(kChords[c][p]), 2);
    // Counting from 57 in place of 69 puts the plucks an octave above what midi() gives for the
    // same note.
    for (int j = 0; j < 8; ++j)
      auPluck(m, start + 8000 * j, 440 * std::pow(2.0, double(kChords[c][kPattern[j]] - 57) / 12), 0.13);
    auBass(m, start, midi(kChords[c][0]), 1);
    auBass(m, start + 32000, midi(kChords[c][0]), 1);
  }
  static constexpr struct {
    double beat;
    int note;
    double level;
  } kBells[] = {{0, 76, 0.9},  {1.5, 74, 0.6}, {2, 72, 0.8},  {4, 77, 0.9},  {6, 76, 0.7},
                {8, 79, 0.9},  {9.5, 76, 0.6}, {10, 72, 0.8}, {12, 74, 0.9}, {14, 71, 0.7}};
  for (const auto& b : kBells) auBell(m, int64_t(b.beat * 0.5 * kRate), midi(b.note), b.level * 0.12);
  const std::vector<double> rev = auReverb(m.wet);
  double peak = 0;
  for (size_t i = 0; i < m.dry.size(); ++i) {
    m.dry[i] += rev[i];
    peak = std::max(peak, std::abs(m.dry[i]));
  }
  std::vector<float> out(m.dry.size());
  // The peak maps to 0.7 and tanh lifts quieter parts: half the peak gives 0.7 · 0.572 / 0.862 =
  // 0.46, where a linear scale would give 0.35.
  for (size_t i = 0; i < out.size(); ++i) out[i] = float(0.7 * std::tanh(1.3 * m.dry[i] / peak) / std::tanh(1.3));
  return out;
}

}  // namespace audio_detail

std::vector<uint8_t> pcm16WAV(std::span<const float> samples, int64_t rate) {
  const auto dataSize = uint32_t(samples.size() * 2);
  std::vector<uint8_t> b;
  b.reserve(44 + dataSize);
  detail::putText(b, "RIFF");
  // The size excludes the first 8 bytes of the 44-byte header. The size fields are 32 bits wide,
  // which limits the data length.
  detail::putU32(b, 36 + dataSize);
  detail::putText(b, "WAVEfmt ");
  detail::putU32(b, 16);
  detail::putU16(b, 1);
  detail::putU16(b, 1);
  detail::putU32(b, uint32_t(rate));
  detail::putU32(b, uint32_t(rate * 2));
  detail::putU16(b, 2);
  detail::putU16(b, 16);
  detail::putText(b, "data");
  detail::putU32(b, dataSize);
  for (float s : samples) {
    // Scaling by 32767 keeps -1 symmetric to 1; 0.5 gives 16383.5, which rounds away from zero to
    // 16384.
    const double v = std::round(double(std::clamp(s, -1.0f, 1.0f)) * 32767);
    detail::putU16(b, uint16_t(int16_t(v)));
  }
  return b;
}

std::vector<uint8_t> buildBuiltinAudio(int n) {
  using namespace audio_detail;
  // n isn't checked, so it must be 0 to 3.
  static std::vector<float> (*const kSynth[])() = {synthBeep, synthClick, synthHum, synthMelody};
  const std::vector<float> samples = kSynth[n]();
  const std::vector<uint8_t> wav = pcm16WAV(samples, int64_t(kRate));
  AudioArtifact a;
  a.Format = AudioWAV;
  a.Rate = int64_t(kRate);
  a.Channels = 1;
  a.Frames = int64_t(samples.size());
  a.LoopEnd = kSounds[n].loops ? a.Frames : 0;
  a.Gain = 1;
  a.Bus = kSounds[n].bus;
  a.Data = wav;
  return EncodeAudio(a);
}

std::vector<Builtin> builtinAudioEntries() {
  std::vector<Builtin> t;
  for (const auto& s : audio_detail::kSounds) {
    t.push_back(Builtin{BuiltinID(s.low), "engine/audio/" + vorn::core::strs::LowerASCII(s.name), "audio"});
  }
  return t;
}

std::shared_ptr<const std::vector<uint8_t>> BuiltinAudio(const ids::AssetID& id) {
  if (!IsBuiltin(id) || id.Lo < 0xa01 || id.Lo > 0xa04) return nullptr;
  static std::once_flag flags[4];
  static std::shared_ptr<const std::vector<uint8_t>> slots[4];
  const int n = int(id.Lo - 0xa01);
  std::call_once(flags[n], [n] { slots[n] = std::make_shared<const std::vector<uint8_t>>(buildBuiltinAudio(n)); });
  return slots[n];
}

}  // namespace vorn::asset
