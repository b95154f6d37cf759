// One Project Settings frame on a module section's page of 50 number rows (the automatic
// form: each row read and written through the section type's field accessors, plus the
// panel's page list, navigation column, scroll area, gesture bookkeeping and search
// highlight), against the floor of drawing the same 50 labelled number rows straight with
// the widgets. Run pinned and interleaved:
//   scripts/bench-ratio.sh -c 3 build/default/bench/vorn_editor_bench BM_ProjectSettingsFrame BM_SettingsRowsFrame
// And one frame on the input module's page with 50 actions of two bindings each in five
// contexts (the page's general fields, the action rows with their kind badges and
// keycaps, the conflict map, the contexts and the check, inside the same panel), against
// drawing the same rows with the widgets alone: the 50 action rows (chevron, name, badge
// and a button a binding) and each context's name with a chip for every action:
//   scripts/bench-ratio.sh -c 3 build/default/bench/vorn_editor_bench BM_ProjectSettingsInputFrame BM_InputRowsFrame
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/services/pages.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/engine/base/base.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/module/section_value.hpp"
#include "vorn/format/vntext/parser.hpp"
#include "vorn/modules/input/editor/editor.hpp"
#include "vorn/modules/input/input.hpp"
#include "vorn/editor/panels/projectsettings/projectsettings.hpp"
#include "vorn/engine/module/codec.hpp"
#include "vorn/engine/module/sections.hpp"
#include "vorn/schema/native.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/ui/uitest/uitest.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace {

using namespace vorn;
namespace mod = engine::module;
namespace wd = ui::widgets;

struct psBench50 {
  float f0 = 0.5f;
  float f1 = 1.5f;
  float f2 = 2.5f;
  float f3 = 3.5f;
  float f4 = 4.5f;
  float f5 = 5.5f;
  float f6 = 6.5f;
  float f7 = 7.5f;
  float f8 = 8.5f;
  float f9 = 9.5f;
  float f10 = 10.5f;
  float f11 = 11.5f;
  float f12 = 12.5f;
  float f13 = 13.5f;
  float f14 = 14.5f;
  float f15 = 15.5f;
  float f16 = 16.5f;
  float f17 = 17.5f;
  float f18 = 18.5f;
  float f19 = 19.5f;
  float f20 = 20.5f;
  float f21 = 21.5f;
  float f22 = 22.5f;
  float f23 = 23.5f;
  float f24 = 24.5f;
  float f25 = 25.5f;
  float f26 = 26.5f;
  float f27 = 27.5f;
  float f28 = 28.5f;
  float f29 = 29.5f;
  float f30 = 30.5f;
  float f31 = 31.5f;
  float f32 = 32.5f;
  float f33 = 33.5f;
  float f34 = 34.5f;
  float f35 = 35.5f;
  float f36 = 36.5f;
  float f37 = 37.5f;
  float f38 = 38.5f;
  float f39 = 39.5f;
  float f40 = 40.5f;
  float f41 = 41.5f;
  float f42 = 42.5f;
  float f43 = 43.5f;
  float f44 = 44.5f;
  float f45 = 45.5f;
  float f46 = 46.5f;
  float f47 = 47.5f;
  float f48 = 48.5f;
  float f49 = 49.5f;
  static void vorn_fields(schema::FieldList<psBench50>& f) {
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
    VORN_FIELD(f10);
    VORN_FIELD(f11);
    VORN_FIELD(f12);
    VORN_FIELD(f13);
    VORN_FIELD(f14);
    VORN_FIELD(f15);
    VORN_FIELD(f16);
    VORN_FIELD(f17);
    VORN_FIELD(f18);
    VORN_FIELD(f19);
    VORN_FIELD(f20);
    VORN_FIELD(f21);
    VORN_FIELD(f22);
    VORN_FIELD(f23);
    VORN_FIELD(f24);
    VORN_FIELD(f25);
    VORN_FIELD(f26);
    VORN_FIELD(f27);
    VORN_FIELD(f28);
    VORN_FIELD(f29);
    VORN_FIELD(f30);
    VORN_FIELD(f31);
    VORN_FIELD(f32);
    VORN_FIELD(f33);
    VORN_FIELD(f34);
    VORN_FIELD(f35);
    VORN_FIELD(f36);
    VORN_FIELD(f37);
    VORN_FIELD(f38);
    VORN_FIELD(f39);
    VORN_FIELD(f40);
    VORN_FIELD(f41);
    VORN_FIELD(f42);
    VORN_FIELD(f43);
    VORN_FIELD(f44);
    VORN_FIELD(f45);
    VORN_FIELD(f46);
    VORN_FIELD(f47);
    VORN_FIELD(f48);
    VORN_FIELD(f49);
  }
};

struct psRig {
  std::shared_ptr<schema::Registry> reg = schema::NewRegistry();
  project::Project proj;
  std::unique_ptr<mod::Sections> secs;
  std::unique_ptr<editor::panels::projectsettings::Panel> panel;
  ui::uitest::Driver drv{700, 1400};

  psRig() {
    (void)schema::RegisterStruct<psBench50>(*reg);
    const schema::TypeDescriptor* t = reg->ByNativeType<psBench50>();
    auto s = std::make_shared<mod::Section>();
    s->ID = "bench";
    s->Title = "Bench";
    s->Owner = "bench";
    s->Type = t;
    s->def = [] { return mod::SectionValue(std::make_shared<psBench50>()); };
    s->decode = [t](const format::vntext::Node& n) -> core::errs::Result<mod::SectionValue> {
      auto v = std::make_shared<psBench50>();
      if (auto ok = mod::decodeFields(*t, v.get(), n); !ok) return std::unexpected(ok.error());
      return mod::SectionValue(v);
    };
    s->encode = [t](const mod::SectionValue& v) {
      format::vntext::Node n;
      n.Head = "bench";
      if (auto p = mod::SectionAs<psBench50>(v)) mod::encodeFields(*t, p.get(), n);
      return n;
    };
    s->validate = [](const mod::SectionValue&) -> core::errs::Status { return {}; };
    secs = std::make_unique<mod::Sections>(std::vector<std::shared_ptr<const mod::Section>>{s});
    proj.Root = "/nonexistent-bench-project";
    proj.Name = "Bench";
    panel = std::make_unique<editor::panels::projectsettings::Panel>(
        editor::panels::projectsettings::Deps{.Project = &proj, .Sections = secs.get()});
    panel->Show("bench");
  }
  void frame() {
    drv.Frame([&](ui::core::Context& c) {
      editor::core::services::Frame fr{&c, nullptr, drv.Time, true};
      panel->Draw(fr, {0, 0, 700, 1400});
    });
  }
};

void BM_ProjectSettingsFrame(benchmark::State& st) {
  psRig rig;
  for (int i = 0; i < 10; ++i) rig.frame();
  if (rig.panel->Page() != "bench") st.SkipWithError("the section's page is not shown");
  for (auto _ : st) rig.frame();
}
BENCHMARK(BM_ProjectSettingsFrame);

// The same 50 labelled number rows in the page area's place, straight with the widgets.
void BM_SettingsRowsFrame(benchmark::State& st) {
  ui::uitest::Driver drv{700, 1400};
  std::string labels[50];
  double values[50];
  for (int i = 0; i < 50; ++i) {
    labels[i] = "F" + std::to_string(i);
    values[i] = i + 0.5;
  }
  auto frame = [&] {
    drv.Frame([&](ui::core::Context& c) {
      const auto& th = c.Theme;
      c.PushCursor({176 + th.Padding, 40, 700 - 176 - th.ScrollbarW - 2 - 2 * th.Padding, th.RowHeight, th.Padding, th.Spacing});
      for (int i = 0; i < 50; ++i) {
        c.PushID(labels[i]);
        const auto [lr, fr] = wd::FieldRects(c, labels[i]);
        (void)lr;
        wd::NumberOpts o{.Speed = 0.01, .Decimals = 3};
        wd::DragNumber(c, c.ID("value"), values[i], fr.X, fr.Y, fr.W, fr.H, o);
        c.PopID();
      }
      c.PopCursor();
    });
  };
  for (int i = 0; i < 10; ++i) frame();
  for (auto _ : st) frame();
}
BENCHMARK(BM_SettingsRowsFrame);

// The input section of a project with 50 actions in five contexts of ten: each action on a
// key of its own and on a pad button of its own within its context (no conflicts).
const char* const kPsKeys[] = {"A",      "B",      "C",      "D",      "E",      "F",      "G",      "H",      "I",
                               "J",      "K",      "L",      "M",      "N",      "O",      "P",      "Q",      "R",
                               "S",      "T",      "U",      "V",      "W",      "X",      "Y",      "Z",      "Digit1",
                               "Digit2", "Digit3", "Digit4", "Digit5", "Digit6", "Digit7", "Digit8", "Digit9", "Digit0",
                               "F1",     "F2",     "F3",     "F4",     "F5",     "F6",     "F7",     "F8",     "F9",
                               "F10",    "F11",    "F12",    "KP1",    "KP2"};
const char* const kPsPads[] = {"A", "B", "X", "Y", "Back", "Start", "LB", "RB", "DPadUp", "DPadDown"};

std::string psInputBlock() {
  std::string b = "input version=2 {\n";
  for (int i = 0; i < 50; ++i)
    b += "  action {\n    name=Act" + std::to_string(i) + "\n    type=button\n    bind=[\"Key." + kPsKeys[i] +
         "\", \"Pad." + kPsPads[i % 10] + "\"]\n  }\n";
  for (int k = 0; k < 5; ++k) {
    b += "  context {\n    name=Ctx" + std::to_string(k) + "\n    actions=[";
    for (int i = 10 * k; i < 10 * k + 10; ++i) b += (i > 10 * k ? ", Act" : "Act") + std::to_string(i);
    b += "]\n  }\n";
  }
  return b + "}\n";
}

struct psInputRig {
  project::Project proj;
  std::shared_ptr<scene::Types> types;
  std::unique_ptr<mod::Sections> secs;
  editor::core::context::Editor ed;
  modules::input::editor::Page page;
  std::unique_ptr<editor::panels::projectsettings::Panel> panel;
  ui::uitest::Driver drv{700, 1400};
  bool ok = false;
  std::string why = "the input module's section could not be made";

  psInputRig() {
    auto t = engine::base::NewTypes();
    if (!t) return;
    types = *t;
    mod::Registry mods(types, nullptr);
    if (!mods.Add(std::make_shared<engine::base::Core>()) || !mods.Add(std::make_shared<modules::input::Module>())) return;
    auto manifest = mods.Build();
    if (!manifest) return;
    secs = std::make_unique<mod::Sections>((*manifest)->Sections());
    auto doc = format::vntext::Parse(psInputBlock(), "project.vorn");
    if (!doc) return;
    auto loaded = secs->Decode("input", &*doc);
    if (loaded.Err) {
      why = loaded.Err.Text();
      return;
    }
    if (auto set = secs->Set("input", loaded.Value); !set) {
      why = set.error().Text();
      return;
    }
    proj.Root = "/nonexistent-bench-project";
    proj.Name = "Bench";
    proj.Extra.push_back(std::make_shared<format::vntext::Node>(std::move(*doc)));
    ed.UI = &drv.Ctx();
    editor::core::services::SettingsPage p;
    p.Section = "input";
    p.Title = "Input";
    p.Draw = [this](mod::SectionValue& v) { return page.Draw(ed, v); };
    panel = std::make_unique<editor::panels::projectsettings::Panel>(editor::panels::projectsettings::Deps{
        .Project = &proj,
        .Sections = secs.get(),
        .Pages = [p] { return std::vector<editor::core::services::SettingsPage>{p}; }});
    panel->Show("input");
    page.sel = -1;  // the rows only, no detail card
    ok = true;
  }
  const ui::draw::List& frame() {
    return drv.Frame([&](ui::core::Context& c) {
      editor::core::services::Frame fr{&c, nullptr, drv.Time, true};
      panel->Draw(fr, {0, 0, 700, 1400});
    });
  }
};

void BM_ProjectSettingsInputFrame(benchmark::State& st) {
  psInputRig rig;
  if (!rig.ok) {
    st.SkipWithError(rig.why.c_str());
    return;
  }
  for (int i = 0; i < 10; ++i) rig.frame();
  const std::string drawn = ui::uitest::Dump(rig.frame());
  if (rig.panel->Page() != "input") st.SkipWithError("the input page is not shown");
  for (const char* name : {"\"Act0\"", "\"Act49\""})
    if (drawn.find(name) == std::string::npos) st.SkipWithError("the page does not show the 50 actions");
  for (auto _ : st) rig.frame();
}
BENCHMARK(BM_ProjectSettingsInputFrame);

// The same rows in the page's place, straight with the widgets: the 50 action rows (a
// chevron, the name, the kind's badge and a button for each of the two bindings), then
// each of the five contexts' name and a chip (a button) for every action, flowed in rows.
void BM_InputRowsFrame(benchmark::State& st) {
  ui::uitest::Driver drv{700, 1400};
  std::string names[50], keys[50], pads[50], contexts[5];
  float widths[50];
  for (int i = 0; i < 50; ++i) {
    names[i] = "Act" + std::to_string(i);
    keys[i] = kPsKeys[i];
    if (keys[i].starts_with("Digit")) keys[i] = keys[i].substr(5);
    pads[i] = kPsPads[i % 10];
    widths[i] = drv.Ctx().Font() != nullptr ? drv.Ctx().Font()->Measure(names[i]).X : 30;
  }
  for (int k = 0; k < 5; ++k) contexts[k] = "Ctx" + std::to_string(k);
  const std::string kind = "Button";
  auto frame = [&] {
    drv.Frame([&](ui::core::Context& c) {
      const auto& th = c.Theme;
      const float h = th.RowHeight + 4;
      c.PushCursor({176 + th.Padding, 40, 700 - 176 - th.ScrollbarW - 2 - 2 * th.Padding, th.RowHeight, th.Padding, th.Spacing});
      for (int i = 0; i < 50; ++i) {
        c.PushID(names[i]);
        const auto row = c.Cursor().Next(h);
        c.PushClip(row);
        wd::Chevron(c, false, {row.X + 4, row.Y, 12, h}, th.TextDim);
        c.Text(names[i], row.X + 20, c.TextY(row), th.Text);
        const float bx = row.X + 0.28f * row.W;
        c.RoundRect({bx, row.Y + 3, 52, h - 6}, (h - 6) / 2, th.Badge);
        c.TextIn(kind, ui::core::AlignCenter, {bx, row.Y + 3, 52, h - 6}, th.TextDim);
        (void)wd::ButtonRect(c, c.ID("key"), keys[i], {bx + 60, row.Y + 3, 36, h - 6});
        (void)wd::ButtonRect(c, c.ID("pad"), pads[i], {bx + 100, row.Y + 3, 80, h - 6});
        c.PopClip();
        c.PopID();
      }
      for (int k = 0; k < 5; ++k) {
        c.PushID(contexts[k]);
        wd::Label(c, contexts[k]);
        auto row = c.Cursor().Next(th.RowHeight);
        float x = row.X;
        for (int i = 0; i < 50; ++i) {
          const float w = widths[i] + 28;
          if (x + w > row.X + row.W && x != row.X) {
            row = c.Cursor().Next(th.RowHeight);
            x = row.X;
          }
          c.PushIDInt(i);
          (void)wd::ButtonRect(c, c.ID("chip"), names[i], {x, row.Y + 1, w, row.H - 2});
          c.PopID();
          x += w + 4;
        }
        c.PopID();
      }
      c.PopCursor();
    });
  };
  for (int i = 0; i < 10; ++i) frame();
  for (auto _ : st) frame();
}
BENCHMARK(BM_InputRowsFrame);

}  // namespace
