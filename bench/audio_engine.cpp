// Audio engine benchmarks, each against a peer in the same run:
// - decoding Ogg Vorbis with our decoder and with libvorbis (linked by this benchmark
//   only), both from memory: a 3-minute stereo 44.1 kHz file of test material made by
//   oggenc at q5, and every file of the music corpus in testdata/audio/vorbis;
// - mixing 64 voices into one second of 48 kHz output, against one plain sum loop over
//   the same samples.
// Price each pair with scripts/bench-ratio.sh (pinned, interleaved, fresh processes).
#include <benchmark/benchmark.h>
#include <vorbis/vorbisfile.h>

#include <cstring>

#include "vorn/audio/codec/codec.hpp"
#include "vorn/audio/codec/fixtures_test.hpp"
#include "vorn/audio/mix/mixer.hpp"

namespace {

namespace tf = vorn::audio::testfix;
namespace codec = vorn::audio::codec;
namespace mix = vorn::audio::mix;

const std::vector<uint8_t>& threeMinutes() {
  static const std::vector<uint8_t> ogg = [] {
    tf::TempDir dir;
    const int rate = 44100;
    return tf::Oggenc(dir, tf::Wav16(tf::Material(int64_t(rate) * 180, 2, rate, 3), 2, rate), "5", "bench");
  }();
  return ogg;
}

struct memSource {
  const std::vector<uint8_t>* data;
  size_t pos;
};

size_t memRead(void* ptr, size_t size, size_t n, void* src) {
  auto* m = static_cast<memSource*>(src);
  size_t want = size * n, left = m->data->size() - m->pos;
  size_t got = std::min(want, left);
  std::memcpy(ptr, m->data->data() + m->pos, got);
  m->pos += got;
  return got / size;
}
int memSeek(void* src, ogg_int64_t off, int whence) {
  auto* m = static_cast<memSource*>(src);
  int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? int64_t(m->pos) : int64_t(m->data->size());
  int64_t p = base + off;
  if (p < 0 || p > int64_t(m->data->size())) return -1;
  m->pos = size_t(p);
  return 0;
}
long memTell(void* src) { return long(static_cast<memSource*>(src)->pos); }

// Both decoders decode the whole file from memory into interleaved floats, as ours
// delivers them, 4,096 frames at a time.
void decodeOurs(benchmark::State& state, const std::vector<uint8_t>& ogg) {
  auto data = std::make_shared<const std::vector<uint8_t>>(ogg);
  std::vector<float> buf(4096 * 2);
  int64_t frames = 0;
  for (auto _ : state) {
    auto d = codec::Open(std::make_shared<codec::BytesFile>(data), "");
    frames = 0;
    for (;;) {
      auto r = (*d)->Read(buf);
      frames += r.N;
      if (r.Err || r.N == 0) break;
    }
    benchmark::DoNotOptimize(buf.data());
  }
  state.counters["frames"] = double(frames);
}

void decodeLibvorbis(benchmark::State& state, const std::vector<uint8_t>& ogg) {
  std::vector<float> sink(4096 * 2);
  int64_t frames = 0;
  for (auto _ : state) {
    memSource src{&ogg, 0};
    OggVorbis_File vf;
    ov_callbacks cb{memRead, memSeek, nullptr, memTell};
    ov_open_callbacks(&src, &vf, nullptr, 0, cb);
    const int channels = ov_info(&vf, -1)->channels;
    frames = 0;
    int bs;
    for (;;) {
      float** pcm;
      long n = ov_read_float(&vf, &pcm, 4096, &bs);
      if (n <= 0) break;
      for (long i = 0; i < n; ++i)
        for (int c = 0; c < channels; ++c) sink[size_t(channels * i + c)] = pcm[c][i];
      frames += n;
    }
    benchmark::DoNotOptimize(sink.data());
    ov_clear(&vf);
  }
  state.counters["frames"] = double(frames);
}

void BM_VorbisDecodeOurs(benchmark::State& state) {
  const auto& ogg = threeMinutes();
  if (ogg.empty()) return state.SkipWithError("oggenc is not installed");
  decodeOurs(state, ogg);
}

void BM_VorbisDecodeLibvorbis(benchmark::State& state) {
  const auto& ogg = threeMinutes();
  if (ogg.empty()) return state.SkipWithError("oggenc is not installed");
  decodeLibvorbis(state, ogg);
}

// Every mono and stereo file of the music corpus (testdata/audio/vorbis: a piano piece
// encoded by oggenc at qualities -1 to 10) with both decoders:
// BM_VorbisCorpusOurs/<file> beside BM_VorbisCorpusLibvorbis/<file>.
const bool kCorpusRegistered = [] {
  for (const auto& path : tf::VorbisCorpus()) {
    OggVorbis_File vf;
    if (ov_fopen(path.string().c_str(), &vf) != 0) continue;
    const int channels = ov_info(&vf, -1)->channels;
    ov_clear(&vf);
    if (channels > 2) continue;  // ours refuses them
    auto bytes = std::make_shared<std::vector<uint8_t>>(tf::ReadFileBytes(path.string()));
    const std::string name = path.stem().string();
    benchmark::RegisterBenchmark(("BM_VorbisCorpusOurs/" + name).c_str(),
                                 [bytes](benchmark::State& st) { decodeOurs(st, *bytes); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_VorbisCorpusLibvorbis/" + name).c_str(),
                                 [bytes](benchmark::State& st) { decodeLibvorbis(st, *bytes); })
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

constexpr int kVoices = 64;
constexpr int kRate = 48000;

std::vector<std::shared_ptr<mix::Memory>> mixSounds() {
  std::vector<std::shared_ptr<mix::Memory>> out;
  for (int v = 0; v < kVoices; ++v) {
    auto m = std::make_shared<mix::Memory>();
    m->Channels = v % 2 ? 2 : 1;
    m->Rate = v % 3 == 0 ? 44100 : kRate;
    m->Loop = true;
    m->PCM = tf::Material(int64_t(m->Rate) * 2, int(m->Channels), int(m->Rate), uint32_t(v));
    out.push_back(std::move(m));
  }
  return out;
}

// 64 looping voices: mono and stereo, a third at 44.1 kHz and some at other pitches (the
// interpolating path), the rest at the output rate (the direct path).
void BM_Mix64Voices(benchmark::State& state) {
  auto sounds = mixSounds();
  auto m = std::move(*mix::Mixer::New({kRate, 0, kVoices, {{"master", ""}, {"sfx", "master"}}, 512}));
  for (int v = 0; v < kVoices; ++v) {
    mix::PlayParams p;
    p.Memory = sounds[size_t(v)];
    p.Bus = v % 2;
    p.Gain = 0.02f;
    p.Pan = float(v % 7) / 3.0f - 1.0f;
    p.Pitch = v % 5 == 0 ? 1.25f : 1.0f;
    m->Play(p);
  }
  std::vector<float> out(size_t(2 * kRate));
  for (auto _ : state) {
    m->Mix(out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["voices"] = m->Active();
}

// The floor: one plain loop summing the same 64 sounds' samples into a stereo buffer.
void BM_Mix64PlainSum(benchmark::State& state) {
  auto sounds = mixSounds();
  std::vector<float> out(size_t(2 * kRate));
  for (auto _ : state) {
    std::fill(out.begin(), out.end(), 0.0f);
    for (const auto& s : sounds) {
      const float* pcm = s->PCM.data();
      if (s->Channels == 2) {
        for (int i = 0; i < kRate; ++i) {
          out[size_t(2 * i)] += pcm[2 * i] * 0.02f;
          out[size_t(2 * i + 1)] += pcm[2 * i + 1] * 0.02f;
        }
      } else {
        for (int i = 0; i < kRate; ++i) {
          out[size_t(2 * i)] += pcm[i] * 0.02f;
          out[size_t(2 * i + 1)] += pcm[i] * 0.02f;
        }
      }
    }
    benchmark::DoNotOptimize(out.data());
  }
}

BENCHMARK(BM_VorbisDecodeOurs)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_VorbisDecodeLibvorbis)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Mix64Voices)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Mix64PlainSum)->Unit(benchmark::kMicrosecond);

}  // namespace
