// A thumbnail miss of the preview service against its floor: a 4096 × 4096 colour texture
// artifact read from its file and decoded, which any use of the artifact costs. The miss
// adds what the worker job does beyond that: the store lookup that misses, the box
// reduction to 128 pixels with the colour adjustment, and the PNG written to the store.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "vorn/asset/artifacts.hpp"
#include "vorn/editor/core/preview/card.hpp"
#include "vorn/editor/core/preview/store.hpp"

namespace pv = vorn::editor::core::preview;
namespace fs = std::filesystem;

namespace {

constexpr int64_t kPreviewSide = 4096;

struct previewFixture {
  fs::path dir;
  fs::path artifact;
  previewFixture() {
    char tmpl[] = "/tmp/vorn-preview-bench-XXXXXX";
    dir = ::mkdtemp(tmpl);
    fs::create_directories(dir / ".vorn/cache");
    std::vector<uint8_t> px(size_t(4 * kPreviewSide * kPreviewSide));
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t((i * 2654435761u) >> 13);
    for (size_t i = 3; i < px.size(); i += 4) px[i] = 255;
    vorn::asset::TextureArtifact t{.Width = kPreviewSide, .Height = kPreviewSide, .Format = vorn::gpu::FormatSRGBA8,
                                   .Pixels = px};
    artifact = dir / "artifact.tex";
    const auto bytes = vorn::asset::EncodeTexture(t);
    std::ofstream(artifact, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  ~previewFixture() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

pv::Bytes previewRead(const fs::path& p) {
  pv::Bytes out(size_t(fs::file_size(p)));
  std::ifstream(p, std::ios::binary).read(reinterpret_cast<char*>(out.data()), std::streamsize(out.size()));
  return out;
}

void BM_PreviewArtifactDecode(benchmark::State& st) {
  previewFixture f;
  for (auto _ : st) {
    auto bytes = previewRead(f.artifact);
    auto t = vorn::asset::DecodeTexture(bytes);
    if (!t) st.SkipWithError("decode failed");
    benchmark::DoNotOptimize(t->Pixels.data());
  }
}
BENCHMARK(BM_PreviewArtifactDecode)->Unit(benchmark::kMillisecond);

void BM_PreviewThumbnailMiss(benchmark::State& st) {
  previewFixture f;
  pv::Store store((f.dir / ".vorn/cache").string());
  pv::Reads reads;
  reads.Artifact = [&](std::string_view) -> vorn::core::errs::Result<pv::Bytes> { return previewRead(f.artifact); };
  vorn::asset::Entry e;
  e.Kind = "texture";
  e.Artifacts.push_back(vorn::asset::Artifact{.Kind = "texture", .Path = "cache://artifacts/tex"});
  uint64_t n = 0;
  for (auto _ : st) {
    char key[17];
    std::snprintf(key, sizeof key, "%016llx", static_cast<unsigned long long>(++n));
    if (store.Load(key)) st.SkipWithError("unexpected hit");
    auto px = pv::BuildImage(e, reads);
    if (!px) st.SkipWithError("build failed");
    if (!store.Save(key, *px)) st.SkipWithError("save failed");
  }
}
BENCHMARK(BM_PreviewThumbnailMiss)->Unit(benchmark::kMillisecond);

}  // namespace
