// The shell's animation wiring: the animation files over the project's pipeline (kept
// consistent with an open text of the same file), the one animation editing registry,
// its save guard on the document manager, services dropped with their documents, every
// service off before Play starts, and the per-frame tick.
#include "vorn/editor/core/animedit/registry.hpp"
#include "vorn/editor/core/assetops/assetops.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/play/play.hpp"
#include "vorn/editor/shell/shell.hpp"

namespace vorn::editor::shell {

void App::animation() {
  namespace ae = core::animedit;
  ctxns::Editor* hub = ctx_.get();
  animPipe_ = std::make_unique<ae::PipelineFiles>(
      opt_.Sources, [hub](const std::optional<asset::pipeline::Batch>& b) { core::assetops::detail::apply(*hub, b); });
  ctx_->AnimFiles = std::make_shared<ae::DocumentFiles>(animPipe_.get(), docs_.get());
  anim_ = std::make_unique<ae::Registry>(ctx_->AnimFiles.get(),
                                         [hub](std::string s) { hub->Notify(ctxns::LevelInfo, std::move(s)); });
  ctx_->Anim = anim_.get();
  docs_->SetSaveGuard([a = anim_.get()](docns::SceneDocument& d) { return a->SaveGuard(d); });
  animDocWatch_ = docs_->Subscribe([a = anim_.get()](const docns::Event& e) {
    if (e.Kind == docns::EventClosed || e.Kind == docns::EventReloaded) a->Drop(e.Doc);
  });
  if (core::play::Controller* ctl = PlayController()) ctl->SetBeforeStart([a = anim_.get()] { a->StopAll(); });
}

}  // namespace vorn::editor::shell
