// Getting Started in the shell: the six checks that teach a new user the editor, the
// pulsing outline that points at where the next step happens, the first-run welcome of a
// project, and the play-state watch that the "reload" check reads.
#include <cmath>

#include "vorn/editor/core/agentui/agentui.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/history/commands/commands.hpp"
#include "vorn/editor/core/services/play.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/editor/panels/docs/docs.hpp"
#include "vorn/editor/panels/welcome/welcome.hpp"
#include "vorn/editor/core/workspace/workspace.hpp"
#include "vorn/editor/shell/play.hpp"
#include "vorn/editor/shell/welcome.hpp"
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
namespace ctxns = vorn::editor::core::context;

// An entry the documentation lookup does not know (or no lookup) leaves the identifier as
// the title and the text empty.
std::pair<std::string, std::string> GettingStarted::HelpEntry(std::string_view id) const {
  // The title decides whether an entry exists: one that has text but no title is treated as
  // missing, and its text is dropped.
  if (d_.Help)
    if (auto entry = d_.Help(id); !entry.first.empty()) return entry;
  return {std::string(id), {}};
}

// Replaces the mark before it, so one target pulses at a time. The end is 2.5 on the UI clock from
// now: asked at 10.0, the outline is drawn until 12.5.
void GettingStarted::pulseAt(std::string_view target) {
  pulse_.Target = std::string(target);
  pulse_.Until = (d_.UI ? d_.UI->Time : 0) + 2.5;
}

// Searches every node of every open document and stops at the first attachment, so the cost is
// highest while no script is attached anywhere.
bool GettingStarted::AttachedAny() const {
  if (!d_.Docs) return false;
  for (const auto& d : d_.Docs->Docs()) {
    scene::Scene* s = d ? d->Scene() : nullptr;
    if (s == nullptr) continue;
    // Only reads: looking a component up never makes the script store.
    for (scene::NodeHandle h : s->PreOrder()) {
      if (!s->IsAlive(h)) continue;
      const auto* sc =
          static_cast<const scene::scriptcomp::ScriptComponent*>(s->GetByType(h, scene::scriptcomp::ScriptTypeID));
      // The component alone is not enough: its attachment list may be absent or empty, and neither
      // counts as an attached script.
      if (sc != nullptr && sc->Attachments && !sc->Attachments->empty()) return true;
    }
  }
  return false;
}

// Each check pairs a Done test, polled later through the panel, with a Show action that leads the
// user to the place. Texts are looked up here under "welcome/" plus the id, so "node" reads
// "welcome/node". The closures hold this object's address and must not run after it is destroyed.
std::vector<wel::Check> GettingStarted::Checks() {
  auto entry = [this](std::string_view id, wel::Check c) {
    auto [title, hint] = HelpEntry("welcome/" + std::string(id));
    c.ID = std::string(id);
    c.Title = std::move(title);
    c.Hint = std::move(hint);
    return c;
  };
  std::vector<wel::Check> out;
  out.push_back(entry("node", {.Done =
                                   [this] {
                                     // The first look at a document only records its count.
                                     auto* d = d_.Docs->Active();
                                     scene::Scene* s = d != nullptr ? d->Scene() : nullptr;
                                     if (s == nullptr) return false;
                                     const int64_t n = s->Stats().Alive;
                                     // Nodes that agents' steps made (those still done) are
                                     // not the user's.
                                     int64_t agents = 0;
                                     // Other kinds of command fail the cast and are skipped; of
                                     // the mutations, those whose label names an agent step add
                                     // the number of nodes they created.
                                     d->History.Walk([&agents](core::history::Command& c) {
                                       auto* m = dynamic_cast<core::history::commands::Mutation*>(&c);
                                       if (m != nullptr && core::agentui::AgentStepName(m->Label()))
                                         agents += int64_t(m->Created().size());
                                     });
                                     // try_emplace stores the base once per document and leaves it
                                     // alone afterwards. A scene first seen with 5 nodes gets base
                                     // 5 and reports false; two nodes from an agent give 7 - 2 =
                                     // 5, still false; one more from the user gives 8 - 2 = 6,
                                     // which is done.
                                     auto [it, first] = nodeBase_.try_emplace(uint64_t(d->ID), n - agents);
                                     return !first && n - agents > it->second;
                                   },
                               .Show =
                                   [this] {
                                     // The panel has to be opened before the pulse matters,
                                     // because DrawPulse draws nothing for a panel that is not
                                     // shown.
                                     d_.Workspace->Show("hierarchy");
                                     pulseAt("hierarchy");
                                   }}));
  out.push_back(entry("attach", {.Done = [this] { return AttachedAny(); },
                                 .Show =
                                     [this] {
                                       d_.Hub->Links->RevealPath("scripts/hello");
                                       d_.Workspace->Show("inspector");
                                       pulseAt("inspector");
                                     }}));
  out.push_back(entry("play", {.Done = [this] { return d_.Mode->State() != 0; }, .Show = [this] { pulseAt("play"); }}));
  out.push_back(entry("tweak", {.Done =
                                    [this] {
                                      if (d_.Mode->State() == 0) return false;
                                      // Looks at the play document's own history, so undo steps
                                      // made in the edited scene before play do not complete the
                                      // check.
                                      auto* d = d_.Docs->PlayDoc();
                                      // No open edit, no lock and at least one step to undo.
                                      return d != nullptr && d->History.CanUndo();
                                    },
                                .Show =
                                    [this] {
                                      d_.Workspace->Show("inspector");
                                      pulseAt("inspector");
                                    }}));
  out.push_back(entry("reload", {.Done =
                                     [this] {
                                       // Done when the script generation has passed the one noted
                                       // at play start: 3 then and 4 now is a reload. The play
                                       // test is needed because genAtPlay_ starts at 0 and keeps
                                       // its old value after a stop.
                                       return d_.Scripts != nullptr && d_.Mode->State() != 0 &&
                                              d_.Scripts->Status().first > genAtPlay_;
                                     },
                                 .Show =
                                     [this] {
                                       d_.Hub->Links->OpenScript("scripts/hello/spinner.vns", 18);
                                     }}));
  // This build has no Problems panel to be opened, so the check waits for one.
  out.push_back(entry("error", {.Done = [] { return false; },
                                .Show =
                                    [this] {
                                      d_.Hub->Links->ShowProblems("");
                                      pulseAt("problems");
                                    }}));
  return out;
}

void GettingStarted::DrawPulse() {
  // The mark is not cleared when it runs out; the time test alone hides it until the next pulseAt.
  if (pulse_.Target.empty() || !d_.UI || d_.UI->Time > pulse_.Until) return;
  // Read through the pointer at each draw, so the outline follows the button when the toolbar
  // moves it. For any other target the dock's rectangle replaces it below.
  vorn::core::mathx::Rect r = d_.PlayButton != nullptr ? *d_.PlayButton : vorn::core::mathx::Rect{};
  if (pulse_.Target != "play") {
    if (!d_.Workspace || !d_.Workspace->Tree) return;
    // A closed panel is not opened again: nothing is drawn.
    auto [pr, shown] = d_.Workspace->Tree->PanelRect(pulse_.Target);
    if (!shown) return;
    r = pr;
  }
  auto col = d_.UI->Theme.Accent;
  // The opacity swings between 0 and 1 with a period of 2π/8, about 0.79, so a mark of 2.5 pulses
  // roughly three times.
  col.A = float(0.5 + 0.5 * std::sin(8 * d_.UI->Time));
  auto& list = d_.UI->List();
  // Raises the outline to layer 3; the matching PopLayer keeps whatever is drawn afterwards on its
  // own layer.
  list.PushLayer(3);
  // Grows the rectangle by 3 on each side, so the width and height gain 6: 100 x 40 at (10, 10)
  // becomes 106 x 46 at (7, 7).
  list.RectOutline({r.X - 3, r.Y - 3, r.W + 6, r.H + 6}, col, 2);
  list.PopLayer();
}

void GettingStarted::FirstRun() {
  if (d_.Project == nullptr) return;
  const std::string& root = d_.Project->Root;
  if (!wel::FirstRun(root)) return;
  // There are three outcomes: an error is logged, a written file is announced, and neither means
  // no file was written and nothing is said.
  auto [wrote, err] = wel::Example(root + "/scripts");
  if (err) d_.Log->Warn("cannot write the example script: " + err.Text());
  // The notice only for a file that is really there.
  else if (wrote)
    d_.Hub->Notify(ctxns::LevelInfo, i18n::Tr("editor.shell.created_examplepath_to_get_you", "Created {examplepath} to get you started",
                                           {i18n::Str("examplepath", "scripts/hello/spinner.vns")}));
  (void)welcome_->Save();
  // Reached after a failed script write or a failed save too, so the user still gets the panel in
  // a project that cannot be written.
  d_.Workspace->Show("welcome");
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

void GettingStarted::WatchPlay() {
  // A second call changes nothing, which keeps one listener from being subscribed twice.
  if (d_.Play == nullptr || playWatch_) return;
  playWatch_ = std::make_shared<shellPlayWatch>([this](uint8_t state) {
    const bool playing = state != svc::PlayStopped;
    // Records on the change from stopped to any other state, not between two running states, so a
    // reload during play stays ahead of the noted generation. wasPlaying_ has to be updated after
    // this test or the change would not be seen.
    if (playing && !wasPlaying_ && d_.Scripts != nullptr) genAtPlay_ = d_.Scripts->Status().first;
    wasPlaying_ = playing;
  });
  d_.Play->Subscribe(playWatch_);
}

GettingStarted::GettingStarted(Deps d) : d_(std::move(d)) {
  // d_ is already set when Checks() runs. That call looks up the texts and builds the closures,
  // but reads no document or play state until the panel polls them. Without a project the panel
  // gets an empty root.
  welcome_ = std::make_shared<wel::Panel>(d_.Project != nullptr ? d_.Project->Root : std::string(), Checks());
  // The heading takes an entry's title and the outro an entry's text, so a missing entry shows as
  // "welcome" in the heading and as an empty outro.
  welcome_->Heading = HelpEntry("welcome").first;
  welcome_->Outro = HelpEntry("welcome/done").second;
  welcome_->Reference = [this] {
    // Links is read when the action runs rather than captured now, because App::wire() assigns it
    // after this object has been made.
    d_.Hub->Links->ShowDocs(panels::docs::kLanguagePage, "");
  };
}

GettingStarted::~GettingStarted() = default;

void GettingStarted::Tick(double t) {
  if (t < welcomeAt_) return;
  // Counts from the current time, so a long gap leads to one tick and not a burst. welcomeAt_
  // starts at 0, which lets the first call through; after a tick at 10.0 the next runs at 10.5 or
  // later. This keeps the walks over scenes and undo history off the frames between.
  welcomeAt_ = t + 0.5;
  welcome_->Tick();
}

void GettingStarted::RefreshLanguage() {
  // Hands over HelpEntry rather than the raw Help option, so an entry that is missing falls back
  // to its identifier here as well.
  welcome_->RefreshLanguage([this](std::string_view id) { return HelpEntry(id); });
}

}  // namespace vorn::editor::shell
