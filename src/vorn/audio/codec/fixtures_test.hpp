// Sound fixtures for the audio tests: WAV files written in memory, Ogg Vorbis files made
// by the reference encoder (oggenc) in a temporary folder, and a reference decode through
// libvorbisfile. Used by tests and benchmarks only.
#pragma once

#include <unistd.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace vorn::audio::testfix {

inline void putU16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
inline void putU32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// A RIFF WAVE file of 16-bit samples (or 32-bit floats), with optional extra chunks
// placed before "data".
inline std::vector<uint8_t> Wav16(const std::vector<float>& samples, int channels, int rate,
                                  const std::vector<uint8_t>& extraChunks = {}) {
  std::vector<uint8_t> b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
  putU32(b, 16);
  putU16(b, 1);
  putU16(b, uint32_t(channels));
  putU32(b, uint32_t(rate));
  putU32(b, uint32_t(rate * channels * 2));
  putU16(b, uint32_t(channels * 2));
  putU16(b, 16);
  b.insert(b.end(), extraChunks.begin(), extraChunks.end());
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  putU32(b, uint32_t(samples.size() * 2));
  for (float s : samples) {
    float c = std::fmax(-1.0f, std::fmin(1.0f, s));
    putU16(b, uint32_t(uint16_t(int16_t(std::lrint(c * 32767.0f)))));
  }
  uint32_t riff = uint32_t(b.size() - 8);
  std::memcpy(&b[4], &riff, 4);
  return b;
}

// Music-like test material: tones with vibrato, a noise bed and clicks that force short
// blocks.
inline std::vector<float> Material(int64_t frames, int channels, int rate, uint32_t seed = 1) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  std::vector<float> out(size_t(frames * channels));
  for (int64_t i = 0; i < frames; ++i) {
    double t = double(i) / rate;
    for (int c = 0; c < channels; ++c) {
      double f = 220.0 * (c + 1) * (1.0 + 0.01 * std::sin(2 * M_PI * 5 * t));
      double v = 0.35 * std::sin(2 * M_PI * f * t) + 0.15 * std::sin(2 * M_PI * f * 3.01 * t);
      v += 0.05 * noise(rng);
      if ((i % (rate / 3)) < 40) v += 0.6 * noise(rng);  // clicks
      out[size_t(i * channels + c)] = float(v);
    }
  }
  return out;
}

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/vorn-audio-XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

inline bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& b) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  return bool(f);
}

// Encodes a WAV file with oggenc; empty when the encoder is missing or fails.
inline std::vector<uint8_t> Oggenc(const TempDir& dir, const std::vector<uint8_t>& wav, const std::string& quality,
                                   const std::string& name = "fixture") {
  std::string in = dir.File(name + ".wav"), out = dir.File(name + ".ogg");
  if (!WriteFileBytes(in, wav)) return {};
  std::string cmd = "oggenc -Q -q " + quality + " -o '" + out + "' '" + in + "' >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) return {};
  return ReadFileBytes(out);
}

// The whole stream decoded by libvorbisfile: interleaved floats, channels and rate.
struct RefDecode {
  std::vector<float> PCM;
  int Channels = 0;
  long Rate = 0;
  int64_t Total = 0;
};

inline RefDecode ReferenceDecode(const std::string& path, int64_t seekTo = -1, int64_t maxFrames = -1) {
  RefDecode r;
  OggVorbis_File vf;
  if (ov_fopen(path.c_str(), &vf) != 0) return r;
  vorbis_info* vi = ov_info(&vf, -1);
  r.Channels = vi->channels;
  r.Rate = vi->rate;
  r.Total = ov_pcm_total(&vf, -1);
  if (seekTo >= 0) ov_pcm_seek(&vf, seekTo);
  int bs;
  for (;;) {
    float** pcm;
    long n = ov_read_float(&vf, &pcm, 4096, &bs);
    if (n <= 0) break;
    for (long i = 0; i < n; ++i)
      for (int c = 0; c < r.Channels; ++c) r.PCM.push_back(pcm[c][i]);
    if (maxFrames >= 0 && int64_t(r.PCM.size()) >= maxFrames * r.Channels) break;
  }
  ov_clear(&vf);
  return r;
}

// The Vorbis corpus (scripts/make-vorbis-corpus.sh): $VORN_TESTDATA/audio/vorbis (ctest
// sets it), else VORN_TESTDATA_DIR/audio/vorbis when the build defines it (the audio
// benchmark); its Ogg files in name order, empty when there are none.
inline std::vector<std::filesystem::path> VorbisCorpus() {
  namespace fs = std::filesystem;
  const char* env = std::getenv("VORN_TESTDATA");
#ifdef VORN_TESTDATA_DIR
  if (env == nullptr) env = VORN_TESTDATA_DIR;
#endif
  if (env == nullptr) return {};
  const fs::path dir = fs::path(env) / "audio" / "vorbis";
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.path().extension() == ".ogg") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace vorn::audio::testfix
