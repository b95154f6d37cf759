// The script editor joined to the editor: its host attached to the workspace with the
// hub's services, saved sources re-imported as soon as they are written, and the banner
// that warns while a game runs an older script build.
#include <algorithm>
#include <cctype>

#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/panels/scripteditor/scripteditor.hpp"
#include "vorn/editor/shell/follow.hpp"
#include "vorn/editor/shell/shell.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/engine/jobs.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/gpu/device.hpp"
#include "vorn/platform/platform.hpp"
#include "vorn/render/renderer.hpp"
#include "vorn/render/texture/uploader.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::shell {

namespace se = vorn::editor::panels::scripteditor;

// The source kinds a save re-imports at once; scripts, scenes and the rest have their own
// roads.
static bool shellReimportedKind(std::string_view path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a directory: "a.glsl/readme" has no extension and is
  // not re-imported.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return false;
  std::string ext(path.substr(dot));
  ext = vorn::core::strs::LowerASCII(ext);
  return ext == ".glsl" || ext == ".vnart" || ext == ".vnmat" || ext == ".vnpreset" || ext == ".vnshader";
}

// The save subscription is made before the host check, so saved sources are re-imported even when
// no script editor is given. The callbacks capture this, so the App must outlive their use.
void App::attachCode() {
  docs_->Subscribe([this](const docns::Event& e) {
    if (e.Kind != docns::EventSourceSaved || opt_.Pipeline == nullptr) return;
    // The five characters of ".meta" are cut off to find the source: "art/hero.png.meta" looks up
    // "art/hero.png". The source's kind is not checked here, so a .png gets its metadata reloaded
    // although saving the .png itself re-imports nothing.
    if (e.Path.ends_with(".meta")) {
      auto [id, ok] = opt_.Pipeline->Lookup(std::string_view(e.Path).substr(0, e.Path.size() - 5));
      if (!ok) return;
      auto [b, err] = opt_.Pipeline->ReloadMetadata(id);
      // A batch and an error can come together; the batch is still applied, and before the report,
      // so its own notices precede the summary.
      if (b) ctx_->ApplyBatch(&*b);
      reportSavedImport(b, err);
      return;
    }
    auto [id, ok] = opt_.Pipeline->Lookup(e.Path);
    if (!ok || !shellReimportedKind(e.Path)) return;
    // rfind finds a dot here because shellReimportedKind has already refused paths without one;
    // substr would throw on npos.
    std::string ext = e.Path.substr(e.Path.rfind('.'));
    ext = vorn::core::strs::LowerASCII(ext);
    // Only an art source asks for its dependents to be imported with it.
    auto [b, err] = opt_.Pipeline->Reimport(id, ext == ".vnart");
    if (b) ctx_->ApplyBatch(&*b);
    reportSavedImport(b, err);
  });
  // (The console panel's OnOpen hook is set where the console is made, in wire().)
  se::Host* host = opt_.Editor;
  if (host == nullptr) return;
  ctx_->Code = host;
  se::Deps d;
  d.Docs = ctx_.get();
  d.Selection = ctx_.get();
  d.Commands = cmds_.get();
  d.Notices = ctx_.get();
  d.Nav = ctx_.get();
  d.Problems = ctx_.get();
  d.Scripts = opt_.Scripts;
  d.UI = ui_.get();
  d.Now = [this] { return now(); };
  // The presence hook is read once, so follow_ must exist before this runs or the script editor
  // gets none.
  if (follow_) d.Presence = follow_->ForScripts();
  if (eng_ != nullptr && eng_->Jobs() != nullptr) {
    engine::Jobs* jobs = eng_->Jobs();
    // The raw jobs pointer is captured, so the engine's jobs must outlive the host's use of these
    // callbacks.
    d.Submit = [jobs](std::function<void()> f) { jobs->Submit(std::move(f)); };
    d.OnMain = [jobs](std::function<void()> f) { jobs->OnMain(std::move(f)); };
  }
  // Upload needs the renderer and Destroy the device, so they are set together or not at all.
  if (opt_.Renderer != nullptr && eng_ != nullptr && eng_->GPU() != nullptr) {
    render::Renderer* r = opt_.Renderer;
    gpu::Device* dev = eng_->GPU();
    d.Upload = [r](render::texture::Data& data) { return r->Textures().Upload(data, {.Label = "code.minimap"}); };
    d.Destroy = [dev](gpu::Texture t) { dev->DestroyTexture(t); };
  }
  host->Attach(ws_.get(), std::move(d));
}

// Retries are reported first and do not end the report; an error then hides the failure count. Two
// retries with an error give two notices, a batch without retries or failures gives none, and
// neither batch nor error gives the "missing" notice.
void App::reportSavedImport(const std::optional<ctxns::Batch>& b, const errs::Error& err) {
  if (b && !b->Retry.empty())
    ctx_->Notify(ctxns::LevelWarning,
                 i18n::Tr("editor.shell.saved_import_retry",
                          "Saved source has {count} pending imports; reimport the asset after the source settles.",
                          {i18n::Int("count", int64_t(b->Retry.size()))}));
  if (err) {
    ctx_->Notify(ctxns::LevelError, err.Text());
    return;
  }
  if (b) {
    if (!b->Failed.empty())
      ctx_->Notify(ctxns::LevelError, i18n::Tr("editor.shell.saved_import_failed",
                                               "Saved source has {count} failed imports; see the import diagnostics.",
                                               {i18n::Int("count", int64_t(b->Failed.size()))}));
    return;
  }
  ctx_->Notify(ctxns::LevelError,
               i18n::Tr("editor.shell.saved_import_missing", "Saved source did not produce an import result."));
}

void App::drawScriptsBanner(float x, float y, float w, float) {
  if (playState() == 0 || opt_.Scripts == nullptr) return;
  const auto [build, failed] = opt_.Scripts->Status();
  if (!failed) return;
  ui::core::Context& c = *ui_;
  const auto& th = c.Theme;
  const std::string text =
      i18n::Tr("editor.shell.running_script_build_formatuint_the",
               "Running script build {formatuint}, the latest source failed to compile",
               {i18n::Str("formatuint", std::to_string(build))});
  // The extra 100 makes room for the button. The cap keeps 8 free on both sides: with w = 400 the
  // banner is at most 384 wide and starts at x + 8.
  const float bw = std::min(w - 16, c.TextSize(text).X + 2 * th.Padding + 100);
  const float bx = x + (w - bw) / 2, by = y + 6, bh = th.RowHeight + 8;
  c.Rect({bx, by, bw, bh}, th.PanelAlt);
  c.Outline({bx, by, bw, bh}, th.Warn);
  c.PushClip({bx, by, bw, bh});
  c.Text(text, bx + th.Padding, by + (bh - c.LineHeight()) / 2, th.Warn);
  c.PopClip();
  if (ui::widgets::ButtonRect(c, c.ID("scripts.problems"), i18n::Tr("editor.shell.problems", "Problems"),
                              {bx + bw - 90, by + 4, 84, bh - 8}))
    ctx_->Links->ShowProblems("");
}

}  // namespace vorn::editor::shell
