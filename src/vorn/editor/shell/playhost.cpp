/*
 * Makes one play controller and wires the editor hub and the play panels to it, mostly through
 * lambdas that ask for the play world or a service at the moment of use. Stopping passes through
 * two callbacks: beforeStop compares the edited document with the played one and parks the result
 * in the diff fields, and the state subscription releases the game panel and then runs AfterPlay.
 * Draw turns the parked result into a dialog once the document manager no longer reports play. The
 * destructor stops play first and then takes the controller and the game panel out of the hub.
 */
#include "vorn/editor/shell/playhost.hpp"

#include "vorn/contracts/persistence/persistence.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/play/play.hpp"
#include "vorn/editor/core/workspace/workspace.hpp"
#include "vorn/editor/panels/events/events.hpp"
#include "vorn/editor/panels/gameview/gameview.hpp"
#include "vorn/editor/panels/playdiff/dialog.hpp"
#include "vorn/editor/panels/saves/saves.hpp"
#include "vorn/editor/panels/sceneview/editorview.hpp"
#include "vorn/editor/panels/watch/watch.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/platform/input/input.hpp"
#include "vorn/save/store.hpp"

namespace vorn::editor::shell {

namespace diff = vorn::editor::core::playdiff;
namespace ctxns = vorn::editor::core::context;

// Editor must be set, because it is dereferenced at once. The order of construction matters: the
// panels and lambdas take the controller's raw pointer, and the game panel also takes the
// viewport's.
PlayHost::PlayHost(Deps d) : d_(std::move(d)) {
  ctxns::Editor& ed = *d_.Editor;
  ctl_ = std::make_unique<core::play::Controller>(ed);
  // ctl_ stays the only owner. The shared pointer given to the hub below is built on an empty
  // owner, so dropping the last copy of it deletes nothing.
  core::play::Controller* ctl = ctl_.get();
  // The hub lends the controller as its play bridge; the controller outlives every panel.
  ed.Play = std::shared_ptr<core::services::PlayBridge>(std::shared_ptr<void>(), ctl);
  vp_ = panels::sceneview::NewEditorViewport(ed, d_.Renderer, ed.Shapes);
  game_ = std::make_shared<panels::gameview::Panel>(ctl, vp_.get());
  // Holds the game panel by raw pointer, which is why the destructor clears this hook before the
  // panel can go.
  ed.GamePostOutput = [g = game_.get()](core::document::SceneDocument* doc) { return g->PostOutput(doc); };
  // Asks the controller on each call instead of keeping the world, so the watch and event panels
  // never hold on to a world from an earlier play.
  auto world = [ctl] { return ctl->PlayWorld(); };
  watch_ = std::make_shared<panels::watch::Panel>(
      panels::watch::Deps{.World = world, .Scripts = [&ed] { return ed.Scripts; }});
  vp_->GameHUD.push_back([w = watch_.get()](ui::core::Context& c, vorn::core::mathx::Rect r) { w->DrawHUD(c, r); });
  events_ = std::make_shared<panels::events::Panel>(
      panels::events::Deps{.World = world, .Selection = &ed, .Notices = &ed, .Root = d_.Root});
  saves_ = std::make_shared<panels::saves::Panel>(panels::saves::Deps{
      .Store = [&ed]() -> save::Store* { return engine::Service<save::Store>(ed.Engine, "save.store").get(); },
      .Service = [ctl]() -> contracts::persistence::Service* {
        return engine::ServiceOf<contracts::persistence::Service>(ctl->PlayWorld(), "save.service").get();
      },
      .Label = [&ed](vorn::core::ids::AssetID id) -> std::string {
        // Falls back to the short id when there is no pipeline or the pipeline knows no path for
        // the asset.
        if (ed.Pipeline != nullptr)
          if (auto [path, ok] = ed.Pipeline->PathOf(id); ok) return path;
        return id.Short();
      },
      .Notices = &ed});
  dialog_ = std::make_unique<panels::playdiff::Dialog>(panels::playdiff::Deps{
      .Docs = &ed,
      .Notices = &ed,
      .ShowAll = [this] { return d_.ShowAll != nullptr && *d_.ShowAll; },
      .SetShowAll = [this](bool on) {
        // The flag lives with the shell. Without a pointer to it, show-all reads as false and a
        // change is dropped.
        if (d_.ShowAll != nullptr) *d_.ShowAll = on;
      }});
  // The break asks the Event Monitor first, then the watches.
  ctl->SetBreak([e = events_.get(), w = watch_.get()]() -> std::pair<std::string, bool> {
    // The second member says whether to break. When the monitor's is true its text wins, and the
    // watches are not checked in that call.
    auto r = e->Check();
    if (r.second) return r;
    return w->Check();
  });
  // The key test and the displayed text are separate arguments, so a change of the key combination
  // here needs a matching text from ReleaseKey.
  ctl->SetRelease(
      [](const platform::input::State& in) {
        return in.KeyPressed(platform::input::Scancode{41}) && in.Mods().Has(platform::input::Mods::Shift);
      },
      d_.ReleaseKey);
  ctl->SetBeforeStop([this] { beforeStop(); });
  // The game panel is released before AfterPlay runs, so the shell changes documents only after
  // that. The returned function is kept for the destructor to unsubscribe with.
  unsub_ = ctl->Subscribe([this](core::play::State s) {
    if (s == core::play::StateStopped) {
      game_->Release();
      if (d_.AfterPlay) d_.AfterPlay();
    }
  });
}

// Stop comes before unsub_, so the subscription is still in place while play ends. The members are
// destroyed only after this body, so the hub has its null bridge before the controller is gone.
PlayHost::~PlayHost() {
  if (ctl_) ctl_->Stop();
  if (unsub_) unsub_();
  if (d_.Editor != nullptr) {
    d_.Editor->Play = std::make_shared<core::services::NullPlay>();
    d_.Editor->GamePostOutput = nullptr;
  }
}

void PlayHost::ShowEvents(uint64_t frame) {
  if (d_.Workspace != nullptr) d_.Workspace->Show("events");
  events_->Focus(frame);
}

// Assigns instead of inserting, so an entry already under one of these ids is replaced. The map
// then shares ownership of the panels with the host.
void PlayHost::Panels(std::map<std::string, std::shared_ptr<core::workspace::Panel>, std::less<>>& out) const {
  out["game"] = game_;
  out["saves"] = saves_;
  out["watch"] = watch_;
  out["events"] = events_;
}

// Returns at the first registration that fails; commands registered before it are not taken back
// here.
vorn::core::errs::Status PlayHost::Register(core::command::Registry& r) {
  if (auto st = panels::gameview::Panel::Register(r, d_.Editor->Overlay); !st) return st;
  static constexpr struct {
    diff::Mode mode;
    const char* name;
    const char* en;
  } kModes[] = {
      {diff::ModeIfChanges, "if-changes", "Show Play Changes When Something Changed"},
      {diff::ModeAlways, "always", "Always Show Play Changes"},
      {diff::ModeNever, "never", "Never Show Play Changes"},
  };
  int64_t order = 520;
  for (const auto& m : kModes) {
    // The translation key and the command id differ in spelling for one mode: ModeIfChanges gets
    // the key "editor.playdiff.mode.if_changes" but the id "play.diff_mode.if-changes". The orders
    // run 520, 521, 522 in table order.
    const std::string key = std::string("editor.playdiff.mode.") + (m.mode == diff::ModeIfChanges ? "if_changes" : m.name);
    core::command::Desc desc;
    desc.ID = std::string("play.diff_mode.") + m.name;
    desc.Name = m.en;
    desc.Category = "Play";
    desc.Order = order++;
    desc.Label = [key, en = std::string(m.en)] { return i18n::Tr(key, en); };
    // Without a Mode pointer no mode shows as checked, and running the command succeeds without
    // effect.
    desc.Checked = [this, mode = m.mode] { return d_.Mode != nullptr && *d_.Mode == uint8_t(mode); };
    desc.Run = [this, mode = m.mode]() -> vorn::core::errs::Status {
      if (d_.Mode != nullptr) *d_.Mode = uint8_t(mode);
      return {};
    };
    if (auto st = r.Register(std::move(desc)); !st) return st;
  }
  return {};
}

// Gathers the differences while the play document can still be read; the dialog itself has to wait
// for Draw.
void PlayHost::beforeStop() {
  core::document::SceneDocument* play = ctl_->PlayDoc();
  const uint8_t mode = d_.Mode != nullptr ? *d_.Mode : 0;
  if (play == nullptr || mode == diff::ModeNever) return;
  core::document::Manager* m = d_.Editor->Docs;
  // The play document carries the id of the document it is compared with, so the manager finds the
  // edit side by it. Without that document there is nothing to offer changes to.
  core::document::SceneDocument* edit = m != nullptr ? m->Get(play->ID) : nullptr;
  if (edit == nullptr) return;
  diff::Result hist = diff::FromHistory(*edit, *play);
  const bool changed = !hist.Changes.empty() || !hist.Created.empty() || !hist.Removed.empty();
  // "always" offers the changes after every Play, even when nothing changed; the other
  // mode only when the play history recorded something.
  if (!changed && mode != diff::ModeAlways) return;
  // Full reads hist, so it must run before hist is moved away on the next line.
  diffFull_ = diff::Full(*edit, *play, hist);
  diffRes_ = std::move(hist);
  diffDoc_ = edit->ID;
  pending_ = true;
}

void PlayHost::Tick(double dt) { ctl_->Tick(dt); }

void PlayHost::Draw(ui::core::Context& c) {
  core::document::Manager* m = d_.Editor->Docs;
  // A missing manager counts as not in play. The flag is cleared before the dialog opens, so one
  // stop opens it once, and the moved-from results are reset to empty.
  if (pending_ && (m == nullptr || !m->InPlay())) {
    pending_ = false;
    dialog_->Open(c, diffDoc_, std::move(diffRes_), std::move(diffFull_));
    diffRes_ = {};
    diffFull_ = {};
  }
  dialog_->Draw(c);
}

bool PlayHost::DiffOpen() const { return pending_ || dialog_->Active(); }

std::vector<std::string> PlayHost::Watches() const { return watch_->Exprs(); }
void PlayHost::SetWatches(const std::vector<std::string>& exprs) { watch_->SetExprs(exprs); }

void PlayHost::AddWatch(std::string_view expr) {
  watch_->Add(expr);
  if (d_.Workspace != nullptr) d_.Workspace->Show("watch");
}

void PlayHost::AskRecoveryCopy() {
  // The answer arrives later, so the manager and project of this moment are captured and compared
  // with the hub's in Submit; a prompt left open over a project change then writes nothing.
  ctxns::Editor& ed = *d_.Editor;
  core::document::Manager* docs = ed.Docs;
  const project::Project* proj = ed.Project;
  ctxns::Question q;
  q.Title = i18n::Tr("editor.shell.recovery_copy_title", "Save emergency recovery copies");
  q.Message = i18n::Tr(
      "editor.shell.recovery_copy_notice",
      "Choose an existing directory on a filesystem with free space. A new private folder will contain copies of "
      "current unsaved documents; project assets and existing recovery files are not replaced. Earlier pending "
      "recovery files are not included. This is not Save, and recovery is never automatic. Temporary storage may "
      "disappear after reboot.");
  q.Fields = {i18n::Tr("editor.shell.recovery_copy_directory", "Absolute destination directory")};
  q.Values = {""};
  q.Buttons = {i18n::Tr("editor.shell.recovery_copy_save", "Save copies"), i18n::Tr("editor.common.cancel", "Cancel")};
  q.Submit = [&ed, docs, proj](const std::vector<std::string>& vals) {
    if (vals.size() != 1 || ed.Docs != docs || ed.Project != proj || docs == nullptr) {
      ed.Notify(ctxns::LevelError, i18n::Tr("editor.shell.recovery_copy_project_changed",
                                            "The project changed before the recovery copy was saved."));
      return;
    }
    // The manager refuses an empty or relative folder and writes only into the private
    // folder it makes inside the chosen one.
    const core::document::CopyResult r = docs->WriteRecoveryCopy(vorn::core::strs::TrimSpace(vals[0]));
    // Three outcomes: no error reports the count and folder; an error with a folder means some
    // copies may be there, so the path is named; an error without a folder reports only the
    // failure.
    if (!r.Err) {
      ed.Notify(ctxns::LevelInfo, i18n::Tr("editor.shell.recovery_copy_saved",
                                           "Saved {count} emergency recovery copies in {path}. These are not saved "
                                           "project assets and will not restore automatically.",
                                           {i18n::Str("count", std::to_string(r.Count)), i18n::Str("path", r.Folder)}));
    } else if (!r.Folder.empty()) {
      ed.Notify(ctxns::LevelError,
                i18n::Tr("editor.shell.recovery_copy_partial",
                         "Recovery copy is incomplete in {path}: {error}. Keep the editor open and try another location.",
                         {i18n::Str("path", r.Folder), i18n::Str("error", r.Err.Text())}));
    } else {
      ed.Notify(ctxns::LevelError,
                i18n::Tr("editor.shell.recovery_copy_failed",
                         "Could not save recovery copies: {error}. Keep the editor open and try another location.",
                         {i18n::Str("error", r.Err.Text())}));
    }
  };
  ed.Ask(std::move(q));
}

}  // namespace vorn::editor::shell
