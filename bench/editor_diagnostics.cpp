// The console sink's Write against the same logger with a sink that drops records (the
// floor: the logger's own lock, time stamp and field handling), from 1 and 8 threads; and
// the quick health run over a 2,000-asset index against listing the same entries.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

#include "vorn/editor/core/health/health.hpp"
#include "vorn/editor/panels/console/sink.hpp"
#include "vorn/project/project.hpp"

namespace vlog = vorn::core::log;
namespace console = vorn::editor::panels::console;
namespace health = vorn::editor::core::health;
namespace ids = vorn::core::ids;

namespace {

class consoleDropSink final : public vlog::Sink {
 public:
  void Write(const vlog::Record& r) override { benchmark::DoNotOptimize(r.Msg.data()); }
};

std::shared_ptr<vlog::Logger> consoleBenchLogger(bool console) {
  std::shared_ptr<vlog::Sink> s;
  if (console)
    s = std::make_shared<console::Sink>(4000);
  else
    s = std::make_shared<consoleDropSink>();
  return vlog::New({s});
}

void consoleRunLog(benchmark::State& st, const std::shared_ptr<vlog::Logger>& l) {
  auto ch = l->With("editor");
  int64_t i = int64_t(st.thread_index()) << 32;
  for (auto _ : st) {
    // Distinct texts, so nothing folds: every record takes a slot.
    ch.Info("asset imported", vlog::F("path", "textures/hero.png"), vlog::F("n", i++));
  }
}

std::shared_ptr<vlog::Logger>& consoleShared() {
  static auto l = consoleBenchLogger(true);
  return l;
}
std::shared_ptr<vlog::Logger>& consoleSharedDrop() {
  static auto l = consoleBenchLogger(false);
  return l;
}

}  // namespace

static void BM_ConsoleSinkWrite(benchmark::State& st) { consoleRunLog(st, consoleShared()); }
BENCHMARK(BM_ConsoleSinkWrite)->Threads(1)->Threads(8)->UseRealTime();
static void BM_DropSinkWrite(benchmark::State& st) { consoleRunLog(st, consoleSharedDrop()); }
BENCHMARK(BM_DropSinkWrite)->Threads(1)->Threads(8)->UseRealTime();

namespace {

// A generated project: scenes, prefabs and scripts that reach textures and sounds, with a
// few broken and unused assets and case clashes among 2,000.
class healthBenchSource final : public health::Source {
 public:
  explicit healthBenchSource(bool pathOrder = true) {
    for (uint64_t i = 1; i <= 2000; ++i) {
      vorn::asset::pipeline::AssetInfo a;
      a.ID = ids::AssetID{0x42, i};
      const char* kind = i % 10 == 0 ? "scene" : i % 10 == 1 ? "prefab" : i % 10 == 2 ? "script" : i % 2 ? "texture" : "audio";
      a.Kind = kind;
      a.Path = std::string(kind) + "s/" + (i % 97 == 0 ? "Item" : "item") + std::to_string(i % 97 == 0 ? i - 1 : i) + ".dat";
      if (i % 250 == 3) a.Error = "decode failed";
      assets_.push_back(a);
      vorn::asset::Entry e;
      e.ID = a.ID;
      e.Kind = kind;
      if (i % 10 == 0 || i % 10 == 1)
        for (uint64_t d = 3; d < 9; ++d) e.Deps.push_back(ids::AssetID{0x42, (i + d) % 2000 + 1});
      entries_.push_back(std::move(e));
    }
    // The pipeline lists its assets in path order (its records are kept by path); the
    // other order makes the run sort them.
    if (pathOrder)
      std::sort(assets_.begin(), assets_.end(), [](const auto& a, const auto& b) { return a.Path < b.Path; });
  }
  std::vector<vorn::asset::pipeline::AssetInfo> Assets() const override { return assets_; }
  std::optional<vorn::asset::Entry> Entry(const ids::AssetID& id) const override {
    if (id.Hi != 0x42 || id.Lo == 0 || id.Lo > entries_.size()) return std::nullopt;
    return entries_[id.Lo - 1];
  }
  std::optional<vorn::asset::SourceMeta> MetaOf(const ids::AssetID&) const override { return std::nullopt; }
  vorn::core::errs::Result<std::vector<uint8_t>> ReadArtifact(std::string_view) const override {
    return std::unexpected(vorn::core::errs::New("vfs.io", "none"));
  }

 private:
  std::vector<vorn::asset::pipeline::AssetInfo> assets_;
  std::vector<vorn::asset::Entry> entries_;
};

}  // namespace

static void BM_HealthRun(benchmark::State& st) {
  healthBenchSource src(st.range(0) != 0);
  vorn::project::Project proj;
  proj.MainScene = ids::AssetID{0x42, 10};
  const std::vector<std::string> exclude{"audios/keep"};
  for (auto _ : st) {
    auto items = health::Run(&src, &proj, {}, 2, exclude);
    benchmark::DoNotOptimize(items.data());
  }
}
// 1: the list in path order, as the pipeline gives it; 0: in id order.
BENCHMARK(BM_HealthRun)->Arg(1)->Arg(0);

// The floor: the asset list and one index entry per asset, which any check over the index
// reads.
static void BM_HealthListEntries(benchmark::State& st) {
  healthBenchSource src;
  for (auto _ : st) {
    size_t deps = 0;
    for (const auto& a : src.Assets())
      if (auto e = src.Entry(a.ID)) deps += e->Deps.size();
    benchmark::DoNotOptimize(deps);
  }
}
BENCHMARK(BM_HealthListEntries);

#include "vorn/editor/panels/console/console.hpp"
#include "vorn/ui/uitest/uitest.hpp"

namespace {

// A console panel over a full sink with a search text, against one over a sink holding
// just the rows the search keeps, drawn without a filter: the same rows reach the screen.
void consoleFrames(benchmark::State& st, bool search) {
  console::Sink sink(4000);
  console::Panel panel(&sink);
  int kept = 0;
  for (int i = 0; i < 4000; ++i) {
    const bool match = i % 7 == 0;
    if (!search && !match) continue;
    kept += match;
    const vlog::Field fs[] = {vlog::F("path", "textures/hero.png"), vlog::F("i", i)};
    sink.Write(vlog::Record{double(i) / 100, vlog::Level(i % 5), "editor",
                            match ? "Texture FAILED to import" : "asset imported", fs});
  }
  if (search) panel.Search() = "failed";
  vorn::ui::uitest::Driver drv(900, 600);
  auto frame = [&] {
    drv.Frame([&](vorn::ui::core::Context& c) {
      vorn::editor::core::services::Frame f{&c, nullptr, drv.Time, true};
      panel.Draw(f, {0, 0, 900, 600});
    });
  };
  frame();
  for (auto _ : st) frame();
  st.counters["rows"] = double(panel.View().size());
  (void)kept;
}

}  // namespace

static void BM_ConsoleFrameSearch(benchmark::State& st) { consoleFrames(st, true); }
BENCHMARK(BM_ConsoleFrameSearch);
static void BM_ConsoleFrameSameRows(benchmark::State& st) { consoleFrames(st, false); }
BENCHMARK(BM_ConsoleFrameSameRows);
