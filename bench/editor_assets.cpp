// The Assets panel against its floors. A frame of the panel with 300 visible asset tiles,
// every thumbnail ready, against drawing the same 300 pictures as plain image quads in the
// same frame set-up; and the grid's filter over 10,000 assets for one keystroke of the
// search text against a plain substring scan of the same paths.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>

#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/core/log/log.hpp"
#include "vorn/editor/panels/assets/assets.hpp"
#include "vorn/project/project.hpp"
#include "vorn/render/texture/texture.hpp"
#include "vorn/ui/dnd/dnd.hpp"
#include "vorn/ui/uitest/uitest.hpp"

namespace fs = std::filesystem;
namespace pl = vorn::asset::pipeline;
namespace assets = vorn::editor::panels::assets;
using vorn::asset::pipeline::AssetInfo;

namespace {

// Every thumbnail ready: the panel draws pictures, not cards.
class readyThumbs final : public assets::Thumbs {
 public:
  std::pair<vorn::editor::core::services::TextureRegion, bool> Get(const AssetInfo&) override {
    return {{1, 0, 0, 1, 1}, true};
  }
  void Prefetch(const AssetInfo&) override {}
  std::pair<vorn::editor::core::services::TextureRegion, bool> ByID(vorn::core::ids::AssetID) override {
    return {{1, 0, 0, 1, 1}, true};
  }
  std::pair<vorn::core::ids::AssetID, bool> HoverFrame(vorn::core::ids::AssetID, double) override { return {{}, false}; }
  std::string_view Role(vorn::core::ids::AssetID) override { return {}; }
  std::string_view Reason(vorn::core::ids::AssetID) override { return {}; }
  bool RefreshSources() override { return false; }
  std::vector<AssetInfo> SourceFiles() override { return {}; }
  void Forget(vorn::core::ids::AssetID) override {}
};

// An empty project whose pipeline knows the asset roots; the lists are set directly.
struct assetsBenchProject {
  fs::path dir;
  vorn::project::Project proj;
  std::shared_ptr<pl::Pipeline> pipe;
  assetsBenchProject() {
    char tmpl[] = "/tmp/vorn-assets-bench-XXXXXX";
    dir = ::mkdtemp(tmpl);
    for (const char* d : {"assets", "scenes", "scripts", "prefabs"}) fs::create_directories(dir / d);
    proj.Root = dir.string();
    proj.Module = "game";
    auto p = pl::Open(&proj, pl::NewImporterRegistry(), vorn::core::log::New({}), {});
    if (p) pipe = *p;
    if (pipe) (void)pipe->Scan();
  }
  ~assetsBenchProject() {
    if (pipe) pipe->Close();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

std::vector<AssetInfo> assetsBenchList(int64_t n, const char* folder) {
  std::vector<AssetInfo> out;
  for (int64_t i = 0; i < n; ++i) {
    AssetInfo a;
    a.ID = {uint64_t(i + 1), uint64_t(i * 7919 + 3)};
    a.Path = std::string(folder) + "/sprite_" + std::to_string(i) + ".png";
    a.Name = a.Path;
    a.Kind = "texture";
    out.push_back(std::move(a));
  }
  std::sort(out.begin(), out.end(), [](const AssetInfo& a, const AssetInfo& b) { return a.Path < b.Path; });
  return out;
}

// Room for all 300 tiles at the default size beside the folder tree (the grid takes 72%).
constexpr float kAssetsW = 2800, kAssetsH = 1700;

void BM_AssetsPanelFrame300(benchmark::State& st) {
  assetsBenchProject p;
  if (!p.pipe) return st.SkipWithError("no pipeline");
  readyThumbs thumbs;
  assets::Panel panel(assets::Deps{.Pipeline = p.pipe.get(), .Thumbs = &thumbs});
  vorn::ui::uitest::Driver drv(kAssetsW, kAssetsH);
  // The shape atlas as the editor's context has it (its checkerboard in particular).
  const auto shapes = vorn::ui::draw::cutShapes(
      vorn::render::texture::Whole(vorn::gpu::Texture{3, 1}, vorn::ui::draw::kShapesW, vorn::ui::draw::kShapesH));
  drv.Ctx().SetShapes(&shapes);
  vorn::ui::dnd::State dnd;
  auto frame = [&] {
    drv.Frame([&](vorn::ui::core::Context& c) {
      vorn::editor::core::services::Frame f{&c, &dnd, drv.Time, true};
      panel.Draw(f, {0, 0, kAssetsW, kAssetsH});
    });
  };
  frame();
  panel.SetList(assetsBenchList(300, "assets"));
  frame();
  int64_t shown = 0;
  for (const auto& a : panel.Items()) shown += panel.TileRect(a.ID).second ? 1 : 0;
  if (shown < 300) return st.SkipWithError("fewer than 300 tiles visible");
  for (auto _ : st) frame();
}
BENCHMARK(BM_AssetsPanelFrame300)->Unit(benchmark::kMicrosecond);

// The floor: the same frame with the same 300 pictures drawn as plain image quads.
void BM_AssetsPlainQuads300(benchmark::State& st) {
  vorn::ui::uitest::Driver drv(kAssetsW, kAssetsH);
  vorn::render::texture::Region reg;
  reg.Texture = vorn::gpu::Texture{1, 0};
  reg.UVMax = {1, 1};
  for (auto _ : st)
    drv.Frame([&](vorn::ui::core::Context& c) {
      for (int i = 0; i < 300; ++i)
        c.List().Texture(reg, {float(i % 20) * 96 + 800, float(i / 20) * 98 + 30, 64, 64}, {1, 1, 1, 1});
    });
}
BENCHMARK(BM_AssetsPlainQuads300)->Unit(benchmark::kMicrosecond);

// What the panel's rules draw a tile, and nothing else: the card, the checker's backing
// and block behind the picture, the picture and the label, as five appended commands (the
// floor above it draws one). Against it the panel's frame shows the work a tile costs
// beyond its commands.
void BM_AssetsTileCommands300(benchmark::State& st) {
  vorn::ui::uitest::Driver drv(kAssetsW, kAssetsH);
  const auto shapes = vorn::ui::draw::cutShapes(
      vorn::render::texture::Whole(vorn::gpu::Texture{3, 1}, vorn::ui::draw::kShapesW, vorn::ui::draw::kShapesH));
  vorn::render::texture::Region reg;
  reg.Texture = vorn::gpu::Texture{1, 0};
  reg.UVMax = {1, 1};
  std::vector<std::string> labels;
  for (int i = 0; i < 300; ++i) labels.push_back("sprite_" + std::to_string(i));
  for (auto _ : st)
    drv.Frame([&](vorn::ui::core::Context& c) {
      const auto& th = c.Theme;
      for (int i = 0; i < 300; ++i) {
        const float x = float(i % 20) * 96 + 800, y = float(i / 20) * 98 + 30;
        c.RoundRect({x, y, 92, 94}, th.Radius.Field, th.CardBg);
        c.Rect({x + 14, y + 4, 64, 64}, th.PanelAlt);
        c.List().Texture(shapes.Checker, {x + 14, y + 4, 64, 64}, th.Widget);
        c.List().Texture(reg, {x + 14, y + 4, 64, 64}, {1, 1, 1, 1});
        c.Text(labels[size_t(i)], x + 10, y + 70, th.Text);
      }
    });
}
BENCHMARK(BM_AssetsTileCommands300)->Unit(benchmark::kMicrosecond);

// One keystroke: the query changes and the view is worked out again over 10,000 assets.
void BM_AssetsFilter10k(benchmark::State& st) {
  assetsBenchProject p;
  if (!p.pipe) return st.SkipWithError("no pipeline");
  assets::Panel panel(assets::Deps{.Pipeline = p.pipe.get()});
  panel.refresh();
  panel.SetList(assetsBenchList(10000, "assets/characters/enemies"));
  const char* keys[] = {"Sprite_9", "sprite_99"};
  int k = 0;
  for (auto _ : st) {
    panel.SetSearch(keys[k ^= 1]);
    panel.filter();
    benchmark::DoNotOptimize(panel.View().data());
  }
}
BENCHMARK(BM_AssetsFilter10k)->Unit(benchmark::kMicrosecond);

// The floor: a plain substring scan of the same paths (already lower case) for the query.
void BM_AssetsSubstringScan10k(benchmark::State& st) {
  const auto list = assetsBenchList(10000, "assets/characters/enemies");
  std::vector<int64_t> hits;
  const char* keys[] = {"sprite_9", "sprite_99"};
  int k = 0;
  for (auto _ : st) {
    hits.clear();
    const std::string_view q = keys[k ^= 1];
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i].Path.find(q) != std::string::npos) hits.push_back(int64_t(i));
    benchmark::DoNotOptimize(hits.data());
  }
}
BENCHMARK(BM_AssetsSubstringScan10k)->Unit(benchmark::kMicrosecond);

}  // namespace
