// The inspector's frame: one node with 20 components of 10 number fields each, drawn by
// the inspector panel (node card, transform, 20 component cards with their field rows:
// the panel's own rows, reading each value through property access and drawing its
// label, markers and drag box), against the floor of drawing the same 200 labelled number
// rows straight with the widgets, without the inspector's reads, cards and edit plumbing.
// Run pinned and interleaved:
//   taskset -c 2 build/default/bench/vorn_editor_bench --benchmark_filter='Inspector|PlainRows'
//     --benchmark_enable_random_interleaving=true --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "vorn/editor/core/clipboard/clipboard.hpp"
#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/selection/selection.hpp"
#include "vorn/editor/ext/inspect/inspect.hpp"
#include "vorn/editor/panels/inspector/inspector.hpp"
#include "vorn/scene/register.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/field.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/ui/dnd/dnd.hpp"
#include "vorn/ui/draw/draw.hpp"
#include "vorn/ui/uitest/uitest.hpp"

namespace {

using namespace vorn;
namespace insp = editor::panels::inspector;
namespace wd = ui::widgets;

template <int N>
struct benchComp {
  float f0, f1, f2, f3, f4, f5, f6, f7, f8, f9;
  static void vorn_fields(schema::FieldList<benchComp>& f) {
    VORN_FIELD(f0);
    VORN_FIELD(f1);
    VORN_FIELD(f2);
    VORN_FIELD(f3);
    VORN_FIELD(f4);
    VORN_FIELD(f5);
    VORN_FIELD(f6);
    VORN_FIELD(f7);
    VORN_FIELD(f8);
    VORN_FIELD(f9);
  }
};

template <int... N>
void registerAll(scene::Types& t, std::integer_sequence<int, N...>) {
  (void)std::initializer_list<int>{
      ((void)scene::RegisterComponent<benchComp<N>>(t, {schema::Name("bench.C" + std::to_string(N))}), 0)...};
}

struct inspectorRig {
  std::shared_ptr<schema::Registry> reg = schema::NewRegistry();
  std::shared_ptr<scene::Types> types = scene::NewTypes(reg);
  std::unique_ptr<editor::core::document::Manager> docs;
  editor::core::document::SceneDocument* doc = nullptr;
  editor::core::selection::Service sel;
  editor::core::context::Editor ed;
  editor::core::command::Registry cmds;
  editor::core::clipboard::Env env;
  std::map<std::string, bool, std::less<>> collapsed;
  ui::uitest::Driver drv{420, 8000};
  ui::dnd::State dnd;
  insp::Panel panel;

  inspectorRig() {
    registerAll(*types, std::make_integer_sequence<int, 20>{});
    (void)reg->Freeze();
    std::string text = "scene version=1 {\n  node \"" + std::string(32, '1') + "\" name=\"Big\" {\n";
    for (int i = 0; i < 20; ++i) text += "    component \"bench.C" + std::to_string(i) + "\" {}\n";
    text += "  }\n}\n";
    editor::core::document::Options o;
    o.Root = "/nonexistent-bench-project";
    o.Types = types;
    docs = std::make_unique<editor::core::document::Manager>(std::move(o));
    doc = *docs->OpenData("scenes/big.vnscene", text, false);
    ed.Docs = docs.get();
    ed.Selection = &sel;
    ed.Select(std::vector<core::ids::NodeID>{*core::ids::ParseNodeID(std::string(32, '1'))});
    env.Types = types;
    auto& d = panel.d;
    d.Docs = &ed;
    d.Selection = &ed;
    d.Commands = &cmds;
    d.Notices = &ed;
    d.Clip = &env;
    d.Collapsed = &collapsed;
    panel.reg = std::make_shared<editor::ext::inspect::Registry>();
  }

  // How many field labels ("F0" to "F9") one frame of the panel draws.
  int fieldLabels() {
    auto& l = drv.Frame([&](ui::core::Context& c) {
      editor::core::services::Frame fr{&c, &dnd, drv.Time, true};
      panel.Draw(fr, {0, 0, 420, 8000});
    });
    int n = 0;
    for (int layer = 0; layer < ui::draw::kLayers; ++layer)
      for (const auto& cmd : l.Stream(layer)) {
        if (cmd.kind != ui::draw::cmdText) continue;
        const std::string_view t = l.TextOf(cmd);
        n += t.size() == 2 && t[0] == 'F' && t[1] >= '0' && t[1] <= '9';
      }
    return n;
  }
};

void BM_InspectorFrame(benchmark::State& st) {
  inspectorRig rig;
  auto frame = [&] {
    rig.drv.Frame([&](ui::core::Context& c) {
      editor::core::services::Frame fr{&c, &rig.dnd, rig.drv.Time, true};
      rig.panel.Draw(fr, {0, 0, 420, 8000});
    });
  };
  for (int i = 0; i < 10; ++i) frame();
  if (rig.panel.types.size() != 20) st.SkipWithError("the node's 20 component cards are not drawn");
  if (const int rows = rig.fieldLabels(); rows != 200)
    st.SkipWithError(("the field rows draw " + std::to_string(rows) + " labels, not 200").c_str());
  for (auto _ : st) frame();
}
BENCHMARK(BM_InspectorFrame);

// The same 200 number rows with the labels the inspector gives them, in 20 groups, drawn
// straight with the widgets.
void BM_PlainRowsFrame(benchmark::State& st) {
  inspectorRig rig;
  static const char* names[] = {"F0", "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9"};
  double values[200] = {};
  auto frame = [&] {
    rig.drv.Frame([&](ui::core::Context& c) {
      c.PushCursor({4, 4, 412, c.Theme.RowHeight, c.Theme.Padding, c.Theme.Spacing});
      wd::NumberOpts o;
      o.Speed = 0.1;
      o.Decimals = 3;
      for (int k = 0; k < 20; ++k) {
        c.PushIDInt(k);
        wd::Label(c, "Component");
        for (int i = 0; i < 10; ++i) {
          c.PushIDInt(i);
          auto [lr, vr] = wd::FieldRects(c, names[i]);
          wd::DragNumber(c, c.ID("value"), values[k * 10 + i], vr.X, vr.Y, vr.W, vr.H, o);
          c.PopID();
        }
        c.PopID();
      }
      c.PopCursor();
    });
  };
  for (int i = 0; i < 10; ++i) frame();
  for (auto _ : st) frame();
}
BENCHMARK(BM_PlainRowsFrame);

}  // namespace
