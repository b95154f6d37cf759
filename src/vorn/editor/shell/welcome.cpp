// Getting Started in the shell: the six checks that teach a new user the editor, the
// pulsing outline that points at where the next step happens, the first-run welcome of a
// project, and the play-state watch that the "reload" check reads.
#include <cmath>

#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/services/play.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/editor/panels/welcome/welcome.hpp"
#include "vorn/editor/shell/shell.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/project/project.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/scriptcomp/scriptcomp.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/dock/dock.hpp"
#include "vorn/ui/draw/draw.hpp"

namespace vorn::editor::shell {

namespace logx = vorn::core::log;
namespace svc = vorn::editor::core::services;
namespace wel = vorn::editor::panels::welcome;

// No documentation registry is part of this build: every entry is missing, so the
// identifier stands as the title and the text is empty.
std::pair<std::string, std::string> App::helpEntry(std::string_view id) const { return {std::string(id), {}}; }

void App::pulseAt(std::string_view target) {
  pulse_.Target = std::string(target);
  pulse_.Until = (ui_ ? ui_->Time : 0) + 2.5;
}

bool App::attachedAny() const {
  if (!docs_) return false;
  for (const auto& d : docs_->Docs()) {
    scene::Scene* s = d ? d->Scene() : nullptr;
    if (s == nullptr) continue;
    // Only reads: looking a component up never makes the script store.
    for (scene::NodeHandle h : s->PreOrder()) {
      if (!s->IsAlive(h)) continue;
      const auto* sc =
          static_cast<const scene::scriptcomp::ScriptComponent*>(s->GetByType(h, scene::scriptcomp::ScriptTypeID));
      if (sc != nullptr && sc->Attachments && !sc->Attachments->empty()) return true;
    }
  }
  return false;
}

std::vector<wel::Check> App::welcomeChecks() {
  auto entry = [this](std::string_view id, wel::Check c) {
    auto [title, hint] = helpEntry("welcome/" + std::string(id));
    c.ID = std::string(id);
    c.Title = std::move(title);
    c.Hint = std::move(hint);
    return c;
  };
  std::vector<wel::Check> out;
  out.push_back(entry("node", {.Done =
                                   [this] {
                                     // The first look at a document only records its count.
                                     auto* d = docs_->Active();
                                     scene::Scene* s = d != nullptr ? d->Scene() : nullptr;
                                     if (s == nullptr) return false;
                                     const int64_t n = s->Stats().Alive;
                                     auto [it, first] = nodeBase_.try_emplace(uint64_t(d->ID), n);
                                     return !first && n > it->second;
                                   },
                               .Show =
                                   [this] {
                                     ws_->Show("hierarchy");
                                     pulseAt("hierarchy");
                                   }}));
  out.push_back(entry("attach", {.Done = [this] { return attachedAny(); },
                                 .Show =
                                     [this] {
                                       if (ctx_->RevealPath) ctx_->RevealPath("scripts/hello");
                                       ws_->Show("inspector");
                                       pulseAt("inspector");
                                     }}));
  out.push_back(entry("play", {.Done = [this] { return playState() != 0; }, .Show = [this] { pulseAt("play"); }}));
  out.push_back(entry("tweak", {.Done =
                                    [this] {
                                      if (playState() == 0) return false;
                                      auto* d = docs_->PlayDoc();
                                      // No open edit, no lock and at least one step to undo.
                                      return d != nullptr && d->History.CanUndo();
                                    },
                                .Show =
                                    [this] {
                                      ws_->Show("inspector");
                                      pulseAt("inspector");
                                    }}));
  out.push_back(entry("reload", {.Done =
                                     [this] {
                                       return opt_.Scripts != nullptr && playState() != 0 &&
                                              opt_.Scripts->Status().first > genAtPlay_;
                                     },
                                 .Show =
                                     [this] {
                                       if (ctx_->OpenScript) ctx_->OpenScript("scripts/hello/spinner.vns", 18);
                                     }}));
  // This build has no Problems panel to be opened, so the check waits for one.
  out.push_back(entry("error", {.Done = [] { return false; },
                                .Show =
                                    [this] {
                                      if (ctx_->ShowProblems) ctx_->ShowProblems("");
                                      pulseAt("problems");
                                    }}));
  return out;
}

void App::drawPulse() {
  if (pulse_.Target.empty() || !ui_ || ui_->Time > pulse_.Until) return;
  vorn::core::mathx::Rect r = playRect_;
  if (pulse_.Target != "play") {
    if (!ws_ || !ws_->Tree) return;
    // A closed panel is not opened again: nothing is drawn.
    auto [pr, shown] = ws_->Tree->PanelRect(pulse_.Target);
    if (!shown) return;
    r = pr;
  }
  auto col = ui_->Theme.Accent;
  col.A = float(0.5 + 0.5 * std::sin(8 * ui_->Time));
  auto& list = ui_->List();
  list.PushLayer(3);
  list.RectOutline({r.X - 3, r.Y - 3, r.W + 6, r.H + 6}, col, 2);
  list.PopLayer();
}

void App::firstRun() {
  if (opt_.Project == nullptr || !welcome_) return;
  const std::string& root = opt_.Project->Root;
  if (!wel::FirstRun(root)) return;
  auto [wrote, err] = wel::Example(root + "/scripts");
  if (err) log_.Warn("cannot write the example script: " + err.Text());
  // The notice only for a file that is really there.
  else if (wrote)
    ctx_->Notify(ctxns::LevelInfo, i18n::Tr("editor.shell.created_examplepath_to_get_you", "Created {examplepath} to get you started",
                                           {i18n::Str("examplepath", "scripts/hello/spinner.vns")}));
  (void)welcome_->Save();
  ws_->Show("welcome");
}

// Keeps the program that was loaded when play last started from a stop, for the
// "reload" check.
class shellPlayWatch final : public svc::PlayListener {
 public:
  explicit shellPlayWatch(std::function<void(uint8_t)> fn) : fn_(std::move(fn)) {}
  void PlayStateChanged(uint8_t state) override { fn_(state); }

 private:
  std::function<void(uint8_t)> fn_;
};

void App::watchPlay() {
  if (opt_.Play == nullptr || playWatch_) return;
  playWatch_ = std::make_shared<shellPlayWatch>([this](uint8_t state) {
    const bool playing = state != svc::PlayStopped;
    if (playing && !wasPlaying_ && opt_.Scripts != nullptr) genAtPlay_ = opt_.Scripts->Status().first;
    wasPlaying_ = playing;
  });
  opt_.Play->Subscribe(playWatch_);
}

void App::makeWelcome() {
  welcome_ = std::make_shared<wel::Panel>(opt_.Project != nullptr ? opt_.Project->Root : std::string(), welcomeChecks());
  welcome_->Heading = helpEntry("welcome").first;
  welcome_->Outro = helpEntry("welcome/done").second;
  welcome_->Reference = [this] {
    if (ctx_->ShowDocs) ctx_->ShowDocs("language", "");
  };
}

}  // namespace vorn::editor::shell
