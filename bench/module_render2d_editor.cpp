// The 2D render editors' image viewer. One UI frame of the viewer's canvas over a
// 4096 × 4096 texture zoomed in to 16 units a pixel with the pixel grid, the pivot, a
// highlight and the pointer's readout, against the floor of the bare canvas drawing the
// same image (its background and the textured rectangle), both through the GL device on
// an EGL context (Mesa's software rasteriser where there is no GPU); the texture is made
// once before either runs. And the generated normal candidate of a 2048 × 2048 height
// source through the background job, against the floor of the texture importer's own
// import preview with the same settings.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "vorn/asset/importers/texture/texture.hpp"
#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/jobs/jobs.hpp"
#include "vorn/format/image/image.hpp"
#include "vorn/modules/render2d/editor/image.hpp"
#include "vorn/modules/render2d/editor/image_state.hpp"
#include "vorn/platform/clip/clip.hpp"
#include "vorn/project/project.hpp"
#include "vorn/ui/theme/theme.hpp"
#include "vorn/ui/uitest/pixels_test.hpp"
#include "vorn/ui/uitest/uitest.hpp"

namespace {

namespace r2e = vorn::modules::render2d::editor;
using vorn::core::mathx::Vec2;

constexpr float kViewerW = 800, kViewerH = 600;

struct viewerRig {
  vorn::ui::uitest::PixelRig rig;
  vorn::ui::uitest::Driver drv{kViewerW, kViewerH, 1};
  vorn::editor::core::context::Editor ed;
  r2e::pixelsRef pixels;
  r2e::imageDisplay display;
  r2e::imageViewport view;
  std::string caption;
  std::string why;

  viewerRig() {
    if (!vorn::gpu::gl33::testing::GLContext::Get()) {
      why = vorn::gpu::gl33::testing::GLContext::Reason();
      return;
    }
    why = rig.Make();
    if (!why.empty()) return;
    drv.Ctx().Theme = vorn::ui::theme::Editor();
    drv.Ctx().SetFont(rig.font.get());
    ed.UI = &drv.Ctx();
    ed.Renderer = rig.r.get();
    std::vector<uint8_t> px(size_t(4096) * 4096 * 4);
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 2654435761u >> 24);
    pixels = r2e::ownedPixels(4096, 4096, vorn::gpu::FormatSRGBA8, std::move(px), false, false, 0);
    view = {{2048, 2048}, 16, true};
    drv.Move(410, 290);
  }
  ~viewerRig() { display.close(ed); }
};

viewerRig& viewer() {
  static viewerRig r;
  return r;
}

void BM_ImageViewerFrame(benchmark::State& state) {
  viewerRig& v = viewer();
  if (!v.why.empty()) {
    state.SkipWithError(v.why.c_str());
    return;
  }
  const Vec2 pivot{0.5f, 0.5f};
  for (auto _ : state) {
    v.drv.Frame([&](vorn::ui::core::Context&) {
      r2e::drawImageCanvas(v.ed, v.pixels, v.display, v.view, r2e::ChannelRGBA, r2e::BackgroundChecker, true, &pivot,
                           0, 0, kViewerW, kViewerH, {2040, 2040, 16, 16}, v.caption);
    });
    benchmark::DoNotOptimize(v.caption.data());
  }
}
BENCHMARK(BM_ImageViewerFrame);

void BM_BareImageCanvasFrame(benchmark::State& state) {
  viewerRig& v = viewer();
  if (!v.why.empty()) {
    state.SkipWithError(v.why.c_str());
    return;
  }
  for (auto _ : state) {
    v.drv.Frame([&](vorn::ui::core::Context& c) {
      r2e::drawImageBackground(c, r2e::BackgroundChecker, 0, 0, kViewerW, kViewerH);
      const auto reg = v.display.region(v.ed, v.pixels, r2e::ChannelRGBA);
      const auto r = v.view.rect(4096, 4096, 0, 0, kViewerW, kViewerH);
      c.PushClip({0, 0, kViewerW, kViewerH});
      c.List().Texture(reg, {r[0], r[1], r[2], r[3]}, {1, 1, 1, 1});
      c.PopClip();
    });
  }
}
BENCHMARK(BM_BareImageCanvasFrame);

// ---- the normal candidate ------------------------------------------------------------------

namespace fs = std::filesystem;
namespace pl = vorn::asset::pipeline;

// A project holding one 2048 × 2048 height source (a smooth pattern, so the normals vary)
// with "generate_normal" on, and the pipeline over it.
struct heightProject {
  fs::path dir;
  vorn::project::Project proj;
  std::shared_ptr<pl::Pipeline> pipe;
  std::shared_ptr<const std::vector<uint8_t>> png;
  std::string meta =
      "meta version=1 {\n  id=\"4e190000000000000000000000000001\"\n  importer=\"texture\"\n  settings {\n"
      "    role=\"height\"\n    generate_normal=true\n  }\n}\n";
  std::string why;

  heightProject() {
    dir = fs::temp_directory_path() / ("vorn-candidate-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir / "art");
    proj.Root = dir.string();
    vorn::format::image::Image img(2048, 2048);
    for (int y = 0; y < 2048; ++y)
      for (int x = 0; x < 2048; ++x) {
        const uint8_t h = uint8_t((x * 7 + y * 13 + ((x * y) >> 9)) & 255);
        img.Set(x, y, {h, h, h, 255});
      }
    const auto bytes = vorn::platform::clip::EncodePNG(img);
    png = std::make_shared<const std::vector<uint8_t>>(bytes.begin(), bytes.end());
    std::ofstream(dir / "art/height.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
    std::ofstream(dir / "art/height.png.meta") << meta;
    auto reg = pl::NewImporterRegistry();
    (void)reg->Register(vorn::asset::importers::texture::New());
    auto p = pl::Open(&proj, reg, nullptr);
    if (!p) {
      why = p.error().Text();
      return;
    }
    pipe = *p;
    if (auto st = pipe->Scan(); !st) why = st.error().Text();
  }
  ~heightProject() {
    if (pipe) pipe->Close();
    fs::remove_all(dir);
  }
};

heightProject& height() {
  static heightProject h;
  return h;
}

// The viewer's candidate job: the work it runs, started through the latest-request job
// and polled as the editor's tick polls it.
void BM_NormalCandidateThroughJob(benchmark::State& state) {
  heightProject& h = height();
  if (!h.why.empty()) {
    state.SkipWithError(h.why.c_str());
    return;
  }
  auto overlay = std::make_shared<const std::map<std::string, std::string, std::less<>>>();
  auto runner = std::make_shared<vorn::editor::core::jobs::Runner>();
  vorn::editor::core::jobs::Latest<r2e::pixelsRef> job(runner);
  uint64_t rev = 0;
  for (auto _ : state) {
    ++rev;
    job.Start(rev, 1, r2e::normalCandidateWork(h.pipe.get(), overlay, h.png, h.meta, "art/height.png"));
    for (;;) {
      if (auto a = job.Poll(rev, 1, false)) {
        if (!a->Value) state.SkipWithError(a->Err.Text().c_str());
        benchmark::DoNotOptimize(a->Value);
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  }
  runner->Join();
}
BENCHMARK(BM_NormalCandidateThroughJob)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the texture importer's own preview with the same settings, on this thread.
void BM_TextureImportPreview(benchmark::State& state) {
  heightProject& h = height();
  if (!h.why.empty()) {
    state.SkipWithError(h.why.c_str());
    return;
  }
  std::stop_source never;
  const pl::Pipeline::Overlay none = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
  for (auto _ : state) {
    auto r = h.pipe->PreviewWithMetadataContext(never.get_token(), "art/height.png", *h.png, none, h.meta);
    if (!r || !*r || (*r)->Error) state.SkipWithError("the preview failed");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_TextureImportPreview)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
