// A code panel over a 10,000-line script, drawn through the UI test driver's draw list:
// an unchanged frame against drawing the same visible lines as plain text (the floor),
// and a keystroke (typing a character or deleting it again, through the panel's key
// handling) to the end of the next frame against the same edit in the text model
// followed by an unchanged frame (the floor). The panel has no language service here:
// its lines are coloured by the lexer, with guides, brackets, the minimap (a texture, as
// in the editor) and the caret.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/panels/scripteditor/scripteditor.hpp"
#include "vorn/render/text/text.hpp"
#include "vorn/render/sprite/sprite.hpp"
#include "vorn/render/texture/texture.hpp"
#include "vorn/ui/draw/draw.hpp"
#include "vorn/ui/theme/theme.hpp"
#include "vorn/ui/uitest/uitest.hpp"

namespace se = vorn::editor::panels::scripteditor;
namespace docns = vorn::editor::core::document;
namespace fs = std::filesystem;

namespace {

// Where a frame's draw list goes: text is laid out into glyph quads, as the renderer's
// target does, and nothing is kept.
class layoutTarget final : public vorn::ui::draw::Target {
 public:
  void Sprite(const vorn::render::sprite::Draw&) override { ++n; }
  void TextFont(const vorn::render::text::Font* f, std::string_view s, int16_t layer, int16_t order, float x, float y,
                float scale, vorn::ui::draw::Color c) override {
    glyphs.clear();
    f->Layout(s, {x, y}, scale, c, layer, order, glyphs);
    n += int64_t(glyphs.size());
  }
  void PushClip(float, float, float, float) override {}
  void PopClip() override {}
  std::vector<vorn::render::sprite::Draw> glyphs;
  int64_t n = 0;
};

std::string benchScript() {
  std::string s = "package game\n\nscript Mover {\n\tvar Speed float = 4.5\n\n\tfunc Update(dt float) {\n";
  int lines = 6;
  while (lines < 9997) {
    s += "\t\tif Speed > 1.0 && dt < 0.5 {\n\t\t\tSpeed = (Speed + 2.5) * dt // slows down\n\t\t}\n";
    lines += 3;
  }
  s += "\t}\n}\n";
  return s;
}

// The editor around one panel: a project folder with the script, the document manager,
// the hub, a dock workspace, the host and the driver.
struct benchEditor {
  benchEditor() {
    std::string tmpl = (fs::temp_directory_path() / "vorn-bench-scripteditor-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    root = tmpl;
    fs::create_directories(root + "/scripts");
    std::ofstream(root + "/scripts/mover.vns") << benchScript();
    docns::Options o;
    o.Root = root;
    docs = std::make_unique<docns::Manager>(std::move(o));
    hub.Docs = docs.get();
    dock = vorn::editor::core::workspace::Workspace::New(root, nullptr);
    vorn::editor::core::workspace::StateFiles none;
    none.LoadLayout = none.LoadWorkspaces = [](std::string_view) { return std::pair<std::string, bool>{"", false}; };
    dock->Files = none;
    host = se::NewHost(nullptr);
    se::Deps d;
    d.Docs = &hub;
    d.Notices = &hub;
    d.Nav = &hub;
    d.Now = [this] { return drv.Time; };
    // The minimap goes to a texture as in the editor; the benchmark has no GPU, so the
    // upload hands out handles and keeps the pixels' cost on the CPU side only.
    d.Upload = [this](vorn::render::texture::Data&) -> vorn::core::errs::Result<vorn::gpu::Texture> {
      return vorn::gpu::Texture{++uploads, 1};
    };
    d.Destroy = [](vorn::gpu::Texture) {};
    host->Attach(dock.get(), std::move(d));
    auto opts = host->Options();
    opts.Autosave = false;
    host->SetOptions(opts);
    drv.Ctx().Theme = vorn::ui::theme::Editor();
    // Glyphs with a picture region, so text is laid out quad by quad as a real font's is.
    drv.Ctx().SetFont(font.get());
    host->Open("scripts/mover.vns", 5000);
    for (int i = 0; i < 3; ++i) {
      host->Tick(drv.Time);
      drv.Frame();
    }
    panel = host->PanelOf("scripts/mover.vns");
    if (panel == nullptr) std::abort();
    drv.Ctx().SetFocus(panel->FocusID());
    for (int i = 0; i < 5; ++i) frame();
  }
  ~benchEditor() {
    host.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  void frame() {
    vorn::ui::draw::List& l = drv.Frame([&](vorn::ui::core::Context& c) {
      vorn::editor::core::services::Frame f{&c, nullptr, drv.Time, true};
      panel->Draw(f, area);
    });
    l.Flush(target, font.get(), 0, {});
  }

  std::string root;
  uint32_t uploads = 0;
  std::unique_ptr<docns::Manager> docs;
  vorn::editor::core::context::Editor hub;
  std::unique_ptr<vorn::editor::core::workspace::Workspace> dock;
  vorn::ui::uitest::Driver drv{1200, 800};
  std::unique_ptr<vorn::render::text::Font> font =
      vorn::ui::uitest::TestFont(vorn::render::texture::Whole(vorn::gpu::Texture{1, 1}, 4, 4));
  std::shared_ptr<se::Host> host;
  se::Panel* panel = nullptr;
  const vorn::core::mathx::Rect area{0, 0, 1200, 800};
  layoutTarget target;
};

benchEditor& scriptPanelBench() {
  static benchEditor e;
  return e;
}

}  // namespace

static void BM_ScriptPanelUnchangedFrame(benchmark::State& st) {
  benchEditor& e = scriptPanelBench();
  const int64_t n0 = e.target.n;
  for (auto _ : st) e.frame();
  st.counters["quads"] = double(e.target.n - n0) / double(st.iterations());
}
BENCHMARK(BM_ScriptPanelUnchangedFrame);

// The floor: the visible lines of the same view as plain text, one draw call a line.
static void BM_ScriptPanelPlainLines(benchmark::State& st) {
  benchEditor& e = scriptPanelBench();
  vorn::editor::core::code::Doc* d = e.panel->Code();
  const float lh = e.panel->LineH();
  const int64_t first = int64_t(e.panel->ScrollY() / lh);
  const int64_t n = int64_t(e.area.H / lh) + 2;
  std::string line;
  const int64_t n0 = e.target.n;
  for (auto _ : st) {
    vorn::ui::draw::List& l = e.drv.Frame([&](vorn::ui::core::Context& c) {
      for (int64_t i = first; i < first + n && i < d->Lines(); ++i) {
        line.clear();
        d->LineBytes(i, line);
        c.Text(line, 60, float(i - first) * lh, c.Theme.Text);
      }
    });
    l.Flush(e.target, e.font.get(), 0, {});
  }
  st.counters["quads"] = double(e.target.n - n0) / double(st.iterations());
}
BENCHMARK(BM_ScriptPanelPlainLines);

// A keystroke through the panel: a character typed, or deleted again with Backspace,
// then the frame that shows it.
static void BM_ScriptPanelKeystroke(benchmark::State& st) {
  benchEditor& e = scriptPanelBench();
  bool typed = false;
  for (auto _ : st) {
    if (typed)
      e.drv.Key(42);
    else
      e.drv.Type("x");
    typed = !typed;
    e.frame();
  }
}
BENCHMARK(BM_ScriptPanelKeystroke);

// The floor: the same edit straight in the text model, then an unchanged frame; with
// brackets, the model also keeps its bracket index up to date (what any structure aid of a
// view asks for after an edit), to tell the model's share of a keystroke from the panel's.
static void scriptPanelModelEdit(benchmark::State& st, bool brackets) {
  benchEditor& e = scriptPanelBench();
  vorn::editor::core::code::Doc model(e.panel->Code()->Bytes());
  model.SetCursor(e.panel->CaretOffset(), false);
  bool typed = false;
  for (auto _ : st) {
    if (typed)
      model.Delete(false, false);
    else
      model.Type("x");
    typed = !typed;
    if (brackets) benchmark::DoNotOptimize(model.Guides().size());
    e.frame();
  }
}
static void BM_ScriptPanelModelEditThenFrame(benchmark::State& st) { scriptPanelModelEdit(st, false); }
BENCHMARK(BM_ScriptPanelModelEditThenFrame);
static void BM_ScriptPanelModelEditBracketsThenFrame(benchmark::State& st) { scriptPanelModelEdit(st, true); }
BENCHMARK(BM_ScriptPanelModelEditBracketsThenFrame);
