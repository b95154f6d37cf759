// The audio clip editor's source analysis. The background task over the whole of a
// 10-minute stereo WAV (16-bit at 22,050 Hz, 50 MiB: the largest rate whose 10 minutes fit
// the analysis's 64 MiB budget) — hash, decode, analyse and verify the file against the
// pipeline — against the floor of the audio edit library's Analyze of the same range plus
// a SHA-256 of the source bytes.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "vorn/asset/importers/audio/audio.hpp"
#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/audio/codec/codec.hpp"
#include "vorn/audio/edit/codecsource/codecsource.hpp"
#include "vorn/audio/edit/context.hpp"
#include "vorn/core/digest/sha256.hpp"
#include "vorn/core/log/log.hpp"
#include "vorn/modules/audio/editor/parts.hpp"
#include "vorn/project/project.hpp"

namespace {

namespace fs = std::filesystem;
namespace aed = vorn::modules::audio::editor;
namespace edit = vorn::audio::edit;

// Times the editor's analysis job and a floor made of a hash, a decode and Analyze, both over the
// same synthetic stereo WAV. A shared fixture writes that file into a temporary project, scans it
// with an asset pipeline and keeps the bytes and the asset ID. Any setup failure is kept as text,
// which both benchmarks check before touching the rest of the fixture. Each iteration copies the
// source bytes with the timer paused.
constexpr int kAnalysisRate = 22050;
constexpr int64_t kAnalysisFrames = int64_t(kAnalysisRate) * 600;

std::vector<uint8_t> longStereoWav() {
  // A 44-byte header plus 4 bytes per frame (two 16-bit samples): 13,230,000 frames give
  // 52,920,044 bytes.
  std::vector<uint8_t> b(44 + size_t(kAnalysisFrames) * 4);
  // Copying through memcpy lets a field be written at any offset without an aligned pointer; the
  // bytes land in host order.
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
  auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&b[at], &v, 2); };
  std::memcpy(&b[0], "RIFF", 4);
  put32(4, uint32_t(b.size() - 8));
  std::memcpy(&b[8], "WAVEfmt ", 8);
  put32(16, 16);
  put16(20, 1);
  put16(22, 2);
  put32(24, kAnalysisRate);
  put32(28, kAnalysisRate * 4);
  put16(32, 4);
  put16(34, 16);
  std::memcpy(&b[36], "data", 4);
  put32(40, uint32_t(kAnalysisFrames * 4));
  // The fixed seed gives identical bytes on each run; the unsigned multiply wraps by definition.
  uint32_t seed = 7;
  for (int64_t i = 0; i < kAnalysisFrames; ++i) {
    seed = seed * 1664525u + 1013904223u;
    // The shift leaves 12 bits, 0 to 4095, which the subtraction centres to -2048..2047. With the
    // sine's 9000 the peak is about 11047, well inside int16_t.
    const auto l = int16_t(9000 * std::sin(double(i) * 0.031) + int16_t(seed >> 20) - 2048);
    const auto r = int16_t(7000 * std::sin(double(i) * 0.017));
    // Samples interleave: frame 0 has left at byte 44 and right at 46, and frame 1 starts at 48.
    put16(44 + size_t(i) * 4, uint16_t(l));
    put16(46 + size_t(i) * 4, uint16_t(r));
  }
  return b;
}

struct analysisRig {
  fs::path root;
  vorn::project::Project proj;
  std::shared_ptr<vorn::asset::pipeline::Pipeline> pipe;
  std::vector<uint8_t> wav;
  vorn::core::ids::AssetID id;
  // Empty means the fixture is usable; otherwise it holds the reason that the benchmarks report.
  std::string why;

  analysisRig() {
    // The process ID keeps two runs at the same time out of each other's directory.
    root = fs::temp_directory_path() / ("vorn-bench-analysis-" + std::to_string(::getpid()));
    fs::create_directories(root / "assets");
    wav = longStereoWav();
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the scan reads the file.
    std::ofstream(root / "assets/long.wav", std::ios::binary)
        .write(reinterpret_cast<const char*>(wav.data()), std::streamsize(wav.size()));
    proj.Root = root.string();
    proj.Module = "game";
    auto reg = vorn::asset::pipeline::NewImporterRegistry();
    auto imp = std::make_shared<vorn::asset::importers::audio::Importer>();
    imp->DisableExternal = true;
    (void)reg->Register(imp);
    auto p = vorn::asset::pipeline::Open(&proj, reg, vorn::core::log::New({}), {});
    if (!p) {
      why = p.error().Text();
      // pipe stays null here, which is harmless only because why is set and the benchmarks stop on
      // it.
      return;
    }
    pipe = *p;
    if (auto s = pipe->Scan(); !s) why = s.error().Text();
    auto [found, known] = pipe->Lookup("assets/long.wav");
    if (!known) why = "the sound was not indexed";
    id = found;
  }
  ~analysisRig() {
    // The pipeline is released before its files are deleted. The error_code overload keeps a
    // failed removal from throwing out of the destructor.
    pipe.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

analysisRig& analysisFixture() {
  // Built on the first call, outside the timed loops, and kept until exit, so the file is
  // generated and scanned once for both benchmarks.
  static analysisRig r;
  return r;
}

void BM_SourceAnalysisJob(benchmark::State& state) {
  analysisRig& r = analysisFixture();
  if (!r.why.empty()) return state.SkipWithError(r.why.c_str());
  for (auto _ : state) {
    state.PauseTiming();
    auto req = std::make_shared<aed::sourceAnalysisRequest>();
    req->id = r.id;
    req->path = "assets/long.wav";
    // A borrowed pointer: the static fixture owns the pipeline and outlives the request.
    req->pipe = r.pipe.get();
    req->source = r.wav;  // the copy startSourceAnalysis makes on the main thread
    req->rate = kAnalysisRate;
    req->channels = 2;
    req->frames = kAnalysisFrames;
    req->region = {0, kAnalysisFrames};
    state.ResumeTiming();
    auto res = aed::runSourceAnalysis(req);
    if (res.err) return state.SkipWithError(res.err.Text().c_str());
    benchmark::DoNotOptimize(res.value->Channels[0].RMS);
  }
}
BENCHMARK(BM_SourceAnalysisJob)->Unit(benchmark::kMillisecond);

void BM_SourceAnalysisFloor(benchmark::State& state) {
  analysisRig& r = analysisFixture();
  if (!r.why.empty()) return state.SkipWithError(r.why.c_str());
  for (auto _ : state) {
    state.PauseTiming();
    // Copied afresh and untimed, to match the job's own copy of the source.
    auto bytes = std::make_shared<std::vector<uint8_t>>(r.wav);
    state.ResumeTiming();
    const auto sum = vorn::core::digest::Of(std::span<const uint8_t>(*bytes));
    benchmark::DoNotOptimize(sum);
    auto dec = vorn::audio::codec::Open(std::make_shared<vorn::audio::codec::BytesFile>(bytes), "long.wav");
    if (!dec) return state.SkipWithError(dec.error().Text().c_str());
    // The reader gets a raw pointer to the decoder, so dec must stay open until Analyze is done;
    // it is closed last.
    auto reader = edit::codecsource::Reader::New(dec->get());
    auto doc = edit::New({r.id.String(), "assets/long.wav", std::string(64, '0'), "wav", kAnalysisRate, 2,
                          kAnalysisFrames});
    if (!reader || !doc) return state.SkipWithError("no reader or document");
    edit::Context ctx;
    // Covers the same frames, 0 to kAnalysisFrames, as the job's region.
    auto v = edit::Analyze(&ctx, reader->get(), 0, kAnalysisFrames, *doc);
    if (!v) return state.SkipWithError(v.error().Text().c_str());
    benchmark::DoNotOptimize(v->Channels[0].RMS);
    (void)(*dec)->Close();
  }
}
BENCHMARK(BM_SourceAnalysisFloor)->Unit(benchmark::kMillisecond);

}  // namespace
