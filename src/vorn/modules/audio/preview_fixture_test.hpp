// What the preview and seek tests reach inside the module, and artifacts they build.
#pragma once

#include <cstring>

#include "vorn/modules/audio/fixture_test.hpp"
#include "vorn/modules/audio/preview.hpp"

namespace vorn::modules::audio {

struct previewInternals {
  static previewState& state(Module& m) { return *m.pv; }
  static void retire(Module& m, std::shared_ptr<mix::Signal> s) { m.retire(std::move(s)); }
  // One frame's seek work without the pump mixing (nothing drains the command queue).
  static void pollSeeks(Module& m) { m.pollStreamSeek(); }
};

namespace audiotest {

// A mono 16-bit WAV artifact whose samples are all zero, written without building them
// as floats first (for the large cases).
inline std::vector<uint8_t> silentArtifact(int64_t frames, int channels, int rate, bool stream) {
  std::vector<uint8_t> wav = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
  testfix::putU32(wav, 16);
  testfix::putU16(wav, 1);
  testfix::putU16(wav, uint32_t(channels));
  testfix::putU32(wav, uint32_t(rate));
  testfix::putU32(wav, uint32_t(rate * channels * 2));
  testfix::putU16(wav, uint32_t(channels * 2));
  testfix::putU16(wav, 16);
  wav.insert(wav.end(), {'d', 'a', 't', 'a'});
  const uint32_t bytes = uint32_t(frames * channels * 2);
  testfix::putU32(wav, bytes);
  wav.resize(wav.size() + bytes, 0);
  const uint32_t riff = uint32_t(wav.size() - 8);
  std::memcpy(&wav[4], &riff, 4);
  asset::AudioArtifact a;
  a.Format = asset::AudioWAV;
  a.Rate = rate;
  a.Channels = channels;
  a.Frames = frames;
  a.Bus = "sfx";
  a.Stream = stream;
  a.Data = wav;
  return asset::EncodeAudio(a);
}

// The error text of a result, empty for success.
inline std::string text(const core::errs::Status& s) { return s ? std::string() : s.error().Text(); }
inline std::string text(const core::errs::Error& e) { return e ? e.Text() : std::string(); }

// The clip's artifact bytes, writable: the editor's working copy changed in place.
inline uint8_t* bytesOf(const Clip& c) { return const_cast<uint8_t*>(c.Data.data()); }

}  // namespace audiotest
}  // namespace vorn::modules::audio
