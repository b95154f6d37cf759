// The Agent panel's frame (its Tick and Draw into the UI's draw list, CPU only) with a
// 1,000-block transcript held at its end, against the same frame with a 10-block transcript
// as the floor: only the visible blocks are drawn and every height comes from the cache, so
// the two should cost about the same. Goal: at most 1.5 times the floor.
#include <benchmark/benchmark.h>

#include "vorn/editor/panels/agent/panel.hpp"
#include "vorn/editor/panels/agent/sample.hpp"
#include "vorn/render/texture/texture.hpp"
#include "vorn/ui/draw/draw.hpp"
#include "vorn/ui/theme/theme.hpp"
#include "vorn/ui/uitest/uitest.hpp"

namespace agent = vorn::editor::panels::agent;
namespace ui = vorn::ui;

namespace {

void agentPanelFrames(benchmark::State& st) {
  agent::IdleHost host;
  agent::Panel p(agent::Deps{.Host = &host, .Root = "/nonexistent"});
  p.LiveBlocks() = agent::SampleTranscript(size_t(st.range(0)));
  ui::uitest::Driver d(420, 600);
  d.Ctx().Theme = ui::theme::Editor();
  const ui::draw::Shapes shapes = ui::draw::cutShapes(
      vorn::render::texture::Whole(vorn::gpu::Texture{3, 1}, ui::draw::kShapesW, ui::draw::kShapesH));
  d.Ctx().SetShapes(&shapes);
  d.Move(200, 300);
  auto frame = [&] {
    p.Tick();
    d.Frame([&](ui::core::Context& c) {
      vorn::editor::core::services::Frame f{&c, nullptr, d.Time, true};
      p.Draw(f, {0, 0, 420, 600});
    });
  };
  // Warm: every block measured once, the availability check answered.
  for (int i = 0; i < 30; ++i) frame();
  for (auto _ : st) {
    frame();
    benchmark::DoNotOptimize(p.Content());
  }
}

}  // namespace

static void BM_AgentPanelFrame(benchmark::State& st) { agentPanelFrames(st); }
BENCHMARK(BM_AgentPanelFrame)->Arg(10)->Arg(1000);
