// The shell's animation wiring: the animation files over the project's pipeline (kept
// consistent with an open text of the same file), the one animation editing registry,
// its save guard on the document manager, services dropped with their documents, every
// service off before Play starts, and the per-frame tick.
#include <algorithm>

#include "vorn/editor/core/animedit/registry.hpp"
#include "vorn/editor/core/assetops/assetops.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/play/play.hpp"
#include "vorn/editor/panels/animation/animation.hpp"
#include "vorn/editor/panels/animator/animator.hpp"
#include "vorn/editor/shell/documents.hpp"
#include "vorn/editor/shell/internal.hpp"
#include "vorn/editor/shell/shell.hpp"
#include "vorn/engine/problems/problems.hpp"
#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/engine/module/sections.hpp"
#include "vorn/modules/animation/animation.hpp"
#include "vorn/modules/animation/service.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::editor::shell {

namespace {

// Passes Pick on to the Animation panel for code that knows just the ClipPanel interface. The
// panel pointer is not owned, so the panel must outlive the link.
class animClipLink final : public ClipPanel {
 public:
  explicit animClipLink(panels::animation::Panel* p) : p_(p) {}
  bool Pick(std::string_view path) override { return p_->PickClip(path); }

 private:
  panels::animation::Panel* p_;
};

// The same kind of adapter for the Animator panel: a caller can ask whether an asset is shown
// there without depending on the panel's type. It does not own the panel either.
class animCtrlLink final : public ControllerPanel {
 public:
  explicit animCtrlLink(panels::animator::Panel* p) : p_(p) {}
  bool ShowsAsset(std::string_view path) override { return p_->ShowsAsset(path); }

 private:
  panels::animator::Panel* p_;
};

// The running game's animator values for the Animator panel, while Play runs.
class animLive final : public panels::animator::Live {
 public:
  explicit animLive(core::play::Controller* ctl) : ctl_(ctl) {}
  // Any state other than stopped counts, provided the play world exists. The panel's Live callback
  // relies on this to decide between this object and null.
  bool On() const {
    return ctl_ != nullptr && ctl_->State() != core::play::StateStopped && ctl_->PlayWorld() != nullptr;
  }
  // The bool tells a real value from the fallback: {0, false} means that there is no animation
  // service or that the node has no handle in the scene.
  std::pair<double, bool> Param(vorn::core::ids::NodeID node, std::string_view name) override {
    auto [svc, h, s] = find(node);
    if (svc == nullptr || h.IsZero()) return {0, false};
    return svc->Param(h, name);
  }
  void SetParam(vorn::core::ids::NodeID node, std::string_view name, double v) override {
    auto [svc, h, s] = find(node);
    if (svc != nullptr && !h.IsZero()) svc->SetParam(h, name, v);
  }
  // Reads the Animator component straight from the scene instead of asking the service. The type
  // is looked up by name, and a missing schema, type or component gives the same {"", 0, false} as
  // a node that is not alive.
  std::tuple<std::string, float, bool> State(vorn::core::ids::NodeID node) override {
    auto [svc, h, s] = find(node);
    if (s == nullptr || h.IsZero() || !s->IsAlive(h)) return {"", 0, false};
    const schema::Registry* reg = s->Types() != nullptr ? s->Types()->Schema() : nullptr;
    const schema::TypeDescriptor* t = reg != nullptr ? reg->ByName("animation.Animator") : nullptr;
    const auto* a = t != nullptr ? static_cast<const modules::animation::Animator*>(s->GetByType(h, t->ID)) : nullptr;
    if (a == nullptr) return {"", 0, false};
    return {a->State, a->Progress, true};
  }

 private:
  // Resolves the service, handle and scene anew on each call, so nothing from an earlier run of
  // Play is kept. A null controller or scene gives three empty values; otherwise the service may
  // still be null and the handle zero, which the callers check.
  std::tuple<modules::animation::Service*, scene::NodeHandle, scene::Scene*> find(vorn::core::ids::NodeID node) {
    if (ctl_ == nullptr || ctl_->Scene() == nullptr) return {nullptr, {}, nullptr};
    scene::Scene* s = ctl_->Scene();
    return {modules::animation::Of(ctl_->PlayWorld()), s->Handle(node), s};
  }
  core::play::Controller* ctl_;
};

}  // namespace

// Builds the chain in order of dependency: pipeline files, document files, registry, document and
// play hooks, then the two panels and their links. Later steps take raw pointers to earlier
// objects, so the order matters here and the earlier objects must live longer. ctx_ and docs_ must
// already exist.
void App::animation() {
  namespace ae = core::animedit;
  ctxns::Editor* hub = ctx_.get();
  // Batches that the pipeline files report are applied to the editor context through the asset
  // operations.
  animPipe_ = std::make_unique<ae::PipelineFiles>(
      opt_.Sources, [hub](const std::optional<asset::pipeline::Batch>& b) { core::assetops::detail::apply(*hub, b); });
  // DocumentFiles sits on top of the pipeline files and also gets the document manager. The
  // registry and both panels use this one object, so they share one view of a file.
  ctx_->AnimFiles = std::make_shared<ae::DocumentFiles>(animPipe_.get(), docs_.get());
  anim_ = std::make_unique<ae::Registry>(ctx_->AnimFiles.get(),
                                         [hub](std::string s) { hub->Notify(ctxns::LevelInfo, std::move(s)); });
  ctx_->Anim = anim_.get();
  docs_->SetSaveGuard([a = anim_.get()](docns::SceneDocument& d) { return a->SaveGuard(d); });
  // A reload drops the service as well as a close, so that editing state from the old content is
  // not carried over to the reloaded scene.
  animDocWatch_ = docs_->Subscribe([a = anim_.get()](const docns::Event& e) {
    if (e.Kind == docns::EventClosed || e.Kind == docns::EventReloaded) a->Drop(e.Doc);
  });
  // Without a play controller there is nothing to hook, and the rest of the setup goes on as
  // usual.
  if (core::play::Controller* ctl = PlayController()) ctl->SetBeforeStart([a = anim_.get()] { a->StopAll(); });

  // The Animation panel over the registry, answering asset paths from the pipeline.
  panels::animation::Deps d;
  d.Anim = anim_.get();
  d.Docs = hub;
  d.Selection = hub;
  d.Notices = hub;
  d.Files = ctx_->AnimFiles.get();
  // Without asset sources both callbacks stay empty functions; the Animator's dependencies below
  // follow the same rule.
  if (auto* src = opt_.Sources) {
    d.PathOf = [src](vorn::core::ids::AssetID id) { return src->PathOf(id); };
    d.AssetRev = [src] { return src->Revision(); };
  }
  d.Events = [this] { return animEvents(); };
  d.Thumbs = ctx_->Thumbs.get();
  animationP_ = std::make_shared<panels::animation::Panel>(std::move(d));

  // The Animator over the same files, with the project's clips to pick from.
  panels::animator::Deps ad;
  ad.Docs = hub;
  ad.Selection = hub;
  ad.Notices = hub;
  ad.Files = ctx_->AnimFiles.get();
  if (auto* src = opt_.Sources) {
    ad.PathOf = [src](vorn::core::ids::AssetID id) { return src->PathOf(id); };
    ad.Revision = [src] { return src->Revision(); };
  }
  ad.Clips = [this] { return animClips(); };
  auto live = std::make_shared<animLive>(PlayController());
  // The callback holds a shared pointer, which keeps the animLive object alive as long as the
  // panel keeps the callback. Null is returned while Play is stopped, so the panel should ask
  // again each time instead of storing the result.
  ad.Live = [live]() -> panels::animator::Live* { return live->On() ? live.get() : nullptr; };
  animatorP_ = std::make_shared<panels::animator::Panel>(std::move(ad));
  // The links are made last because they take the raw pointers of the two panels created above.
  animClipLink_ = std::make_shared<animClipLink>(animationP_.get());
  animCtrlLink_ = std::make_shared<animCtrlLink>(animatorP_.get());
}

// The source holds the panel weakly, so being registered does not keep the panel alive. Once the
// panel is gone, Revision gives 0 and Append hands back the list it received unchanged.
engine::problems::Source AnimatorProblems(std::weak_ptr<panels::animator::Panel> panel) {
  return {.Revision = [panel] {
            auto p = panel.lock();
            return p ? p->WarningsRevision() : uint64_t(0);
          },
          .Append = [panel](std::vector<engine::problems::Diagnostic> out) {
            auto p = panel.lock();
            if (!p) return out;
            for (const std::string& w : p->Warnings()) {
              // "ANC001: transition 1: there is no parameter n": the code, then the text.
              const size_t colon = w.find(": ");
              // The first ": " is the split: in the example above it is at index 6, so Code is
              // "ANC001" and Message starts at index 8 with "transition 1: there is no parameter
              // n". A warning without that separator keeps its whole text as the message and gets
              // an empty code.
              engine::problems::Diagnostic d;
              d.Owner = "animation";
              d.Code = colon == std::string::npos ? std::string() : w.substr(0, colon);
              d.Severity = engine::problems::Warning;
              d.Message = colon == std::string::npos ? w : w.substr(colon + 2);
              d.Subject = {.Kind = engine::problems::SubjectFile, .File = p->Path()};
              out.push_back(std::move(d));
            }
            return out;
          }};
}

// Every clip asset of the project in path order, named by its file without the extension.
std::vector<panels::animator::Clip> App::animClips() const {
  std::vector<panels::animator::Clip> out;
  if (opt_.Sources == nullptr) return out;
  auto all = opt_.Sources->Assets();
  // Sorting by path makes the order of the pick list independent of the order in which the
  // pipeline returns its assets.
  std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.Path < b.Path; });
  for (const auto& a : all) {
    if (a.Kind != "anim") continue;
    // "assets/anim/walk.fast.vnanim" gives "walk.fast", since just the last dot cuts. For a path
    // without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is used.
    std::string name = a.Path.substr(a.Path.rfind('/') + 1);
    if (const size_t dot = name.rfind('.'); dot != std::string::npos) name.resize(dot);
    out.push_back({a.ID, std::move(name)});
  }
  return out;
}

// "Footstep" and "Hit", then the project's own event names, each once.
std::vector<std::string> App::animEvents() const {
  std::vector<std::string> out{"Footstep", "Hit"};
  // Names are compared with the whole list built so far, so a project that lists "Hit", "Land" and
  // "Land" adds "Land" once. Without sections the two built-in names remain.
  if (opt_.Sections != nullptr)
    for (auto& n : opt_.Sections->Names("animation", "events"))
      if (std::find(out.begin(), out.end(), n) == out.end()) out.push_back(std::move(n));
  return out;
}

// Has to run after animation(), which makes the panel; without a panel it succeeds and registers
// nothing. The actions capture the raw panel pointer, so they must not run after the panel is
// gone.
errs::Status App::registerAnimCommands() {
  namespace cmdns = core::command;
  auto* p = animationP_.get();
  if (p == nullptr) return {};
  static constexpr uint16_t kSpace = 44, kK = 14, kDelete = 76, kC = 6, kV = 25;
  auto active = [p] { return p->Active(); };
  // Wraps an action that returns nothing into one that reports success. KeyNode, DeleteKeys and
  // PasteKeys are passed without it, because they return a status of their own that should reach
  // the command's caller.
  auto done = [](std::function<void()> fn) {
    return [fn = std::move(fn)]() -> errs::Status {
      fn();
      return {};
    };
  };
  // The entries with a shortcut also carry the "animation" scope, among them the bare keys Space,
  // K and Delete. Preview, Record and Curves have neither and show their state through Checked
  // instead.
  std::vector<cmdns::Desc> all = {
      {.ID = "animation.play",
       .Name = "Play or Pause Clip",
       .Category = "Animation",
       .Scope = "animation",
       .Shortcut = {kSpace, 0},
       .Order = 100,
       .Enabled = active,
       .Run = done([p] { p->TogglePlay(); })},
      {.ID = "animation.key",
       .Name = "Key Changed Fields",
       .Category = "Animation",
       .Scope = "animation",
       .Shortcut = {kK, 0},
       .Order = 110,
       .Enabled = active,
       .Run = [p] { return p->KeyNode(); }},
      {.ID = "animation.delete_keys",
       .Name = "Delete Keys",
       .Category = "Animation",
       .Scope = "animation",
       .Shortcut = {kDelete, 0},
       .Order = 120,
       .Enabled = active,
       .Run = [p] { return p->DeleteKeys(); }},
      {.ID = "animation.copy_keys",
       .Name = "Copy Keys",
       .Category = "Animation",
       .Scope = "animation",
       .Shortcut = {kC, cmdns::ModPrimary},
       .Order = 130,
       .Enabled = active,
       .Run = done([p] { p->CopyKeys(); })},
      {.ID = "animation.preview",
       .Name = "Preview",
       .Category = "Animation",
       .Order = 10,
       .Checked = [p] { return p->Previewing(); },
       .Enabled = active,
       .Run = done([p] { p->TogglePreview(); })},
      {.ID = "animation.record",
       .Name = "Record",
       .Category = "Animation",
       .Order = 20,
       .Checked = [p] { return p->Recording(); },
       .Enabled = active,
       .Run = done([p] { p->ToggleRecord(); })},
      {.ID = "animation.curves",
       .Name = "Curves",
       .Category = "Animation",
       .Order = 30,
       .Checked = [p] { return p->Curves(); },
       .Enabled = active,
       .Run = done([p] { p->ToggleCurves(); })},
      {.ID = "animation.paste_keys",
       .Name = "Paste Keys",
       .Category = "Animation",
       .Scope = "animation",
       .Shortcut = {kV, cmdns::ModPrimary},
       .Order = 140,
       .Enabled = active,
       .Run = [p] { return p->PasteKeys(); }},
  };
  // Stops at the first failure and returns it; commands registered before that stay registered.
  for (auto& d : all)
    if (auto st = cmds_->Register(std::move(d)); !st) return st;
  return {};
}

}  // namespace vorn::editor::shell
