// The application's frame: events, the per-frame update in a fixed order, drawing the
// user interface, the window title, quitting and shutdown (pacing and the periodic checks
// are Pacer's and Checks').
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "vorn/editor/ext/ext.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/services/codehost.hpp"
#include "vorn/editor/core/services/flows.hpp"
#include "vorn/editor/core/services/play.hpp"
#include "vorn/editor/core/preview/service.hpp"
#include "vorn/editor/core/selection/selection.hpp"
#include "vorn/editor/core/tasks/tasks.hpp"
#include "vorn/editor/shell/follow.hpp"
#include "vorn/editor/shell/addpalette/addpalette.hpp"
#include "vorn/editor/shell/assets.hpp"
#include "vorn/editor/shell/catalog/catalog.hpp"
#include "vorn/editor/shell/clipboard.hpp"
#include "vorn/editor/panels/welcome/welcome.hpp"
#include "vorn/editor/shell/bars.hpp"
#include "vorn/editor/shell/checks.hpp"
#include "vorn/editor/shell/pacing.hpp"
#include "vorn/editor/shell/state.hpp"
#include "vorn/editor/shell/theme.hpp"
#include "vorn/editor/shell/internal.hpp"
#include "vorn/editor/shell/native.hpp"
#include "vorn/editor/shell/search.hpp"
#include "vorn/editor/panels/scripteditor/scripteditor.hpp"
#include "vorn/editor/core/animedit/registry.hpp"
#include "vorn/editor/panels/agent/panel.hpp"
#include "vorn/editor/panels/batchrename/batchrename.hpp"
#include "vorn/editor/shell/shell.hpp"
#include "vorn/editor/shell/launcher/launcher.hpp"
#include "vorn/editor/shell/projects.hpp"
#include "vorn/editor/shell/updates.hpp"
#include "vorn/editor/shell/playhost.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/platform/platform.hpp"
#include "vorn/project/project.hpp"
#include "vorn/render/renderer.hpp"
#include "vorn/render/text/text.hpp"
#include "vorn/render/view/view.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/dnd/dnd.hpp"
#include "vorn/ui/dock/dock.hpp"
#include "vorn/ui/draw/draw.hpp"
#include "vorn/ui/host/host.hpp"
#include "vorn/ui/theme/theme.hpp"

namespace vorn::editor::shell {

namespace logx = vorn::core::log;

// Whole minutes and seconds, cut down and not rounded. Minutes are not carried into hours, so
// 3725.9 becomes 3725, split into 62 and 5, and reads "62:05".
std::string clockText(double seconds) {
  // The negated test also catches NaN, for which every comparison is false, so the integer
  // conversion below never sees NaN or a negative number.
  if (!(seconds > 0)) seconds = 0;
  const auto whole = int64_t(seconds);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld:%02lld", (long long)(whole / 60), (long long)(whole % 60));
  return buf;
}

// clockText with hundredths added, cut down as well: 65.437 gives 6543, whose last two digits are
// 43, so the text is "1:05.43".
std::string clockTextFine(double seconds) {
  if (!(seconds > 0)) seconds = 0;
  const auto h = int64_t(seconds * 100) % 100;
  char buf[8];
  std::snprintf(buf, sizeof buf, ".%02lld", (long long)h);
  return clockText(seconds) + buf;
}

// Puts the document in front of the project. A changed "main.scene" in project "Demo" during play
// reads "main.scene* [Play] — Demo — Vorn Editor". With an empty docName the dirty mark and the
// play state are left out, since both are attached to the document's name; the native note is
// added either way.
std::string windowTitle(std::string_view project, std::string_view docName, bool dirty, int play, bool nativeNote) {
  std::string base = std::string(project) + " \u2014 Vorn Editor";
  std::string t;
  if (!docName.empty()) {
    t = std::string(docName);
    if (dirty) t += "*";
    if (play == 1) t += " [Play]";
    if (play == 2) t += " [Paused]";
    t += " \u2014 " + base;
  } else {
    t = std::move(base);
  }
  if (nativeNote) t += " \u2014 native code not built";
  return t;
}

// ---- events ------------------------------------------------------------------------------

void App::Event(const platform::Event& ev) {
  using K = platform::EventKind;
  // The pacer hears of every event before it is handled. The flag is a range test over the enum,
  // so it depends on the kinds from KeyDown to DropComplete staying next to each other in
  // EventKind.
  if (pacer_) pacer_->Input(now(), ev.Kind >= K::KeyDown && ev.Kind <= K::DropComplete);
  if (follow_) follow_->UserEvent(ev, now());
  switch (ev.Kind) {
    case K::Quit:
      // Unsaved documents turn the quit into a question: the engine's quit is cancelled and the
      // dialog decides. quitting_ is already set when requestQuit or endNow started the quit,
      // which keeps an answered question from being asked again.
      if (!quitting_ && docs_ && docs_->Dirty()) {
        if (eng_ != nullptr) eng_->CancelQuit();
        modals_->Push(modal{.kind = modalQuit});
      }
      break;
    case K::WindowFocusLost:
      // A game that held the mouse and keyboard lets go when the window loses the focus.
      if (opt_.Play != nullptr) opt_.Play->ReleaseInput();
      if (opt_.Code != nullptr) opt_.Code->FlushAutosave();
      break;
    case K::WindowFocusGained:
      if (checks_) checks_->CheckSoon();
      // Another program may have changed the clipboard while this window was in the background.
      if (clip_) clip_->invalidate();
      break;
    case K::TextInput:
      // Committed text takes the place of the text still being composed, so the composition is
      // emptied here.
      if (ui_) ui_->SetComposition("", 0);
      break;
    case K::TextEditing:
      if (ui_) ui_->SetComposition(ev.Str, ev.EditStart);
      break;
    case K::KeyDown:
      if (search_) search_->KeyDown(ev);
      break;
    case K::DropFile:
      // A drop arrives as one event per item. The items are gathered here until DropComplete,
      // where each way out empties the list so that the next drop starts from nothing.
      drops_.push_back(ev.Str);
      break;
    case K::DropText:
      // Only an example link is kept of dropped texts.
      if (launcher::HasExampleScheme(ev.Str)) drops_.push_back(ev.Str);
      break;
    case K::DropComplete:
      // An example link starts an editor on it; a project dropped on the window is opened;
      // anything else is an outside drag that carries the dropped paths to whichever panel
      // takes "files".
      if (projects_ && projects_->DropExampleLink(drops_)) {
        drops_.clear();
        break;
      }
      // True also when the switch failed and a notice was raised: the drop counts as used and must
      // not go on to the panels as files.
      if (dropProject()) {
        drops_.clear();
        break;
      }
      if (!drops_.empty() && dnd_) {
        // A single dropped path is its own label; several share the label "files". The whole list
        // is passed in both cases.
        dnd_->External("files", drops_.size() == 1 ? drops_.front() : std::string("files"), drops_, ev.Mouse.Pos.X,
                       ev.Mouse.Pos.Y);
      }
      drops_.clear();
      break;
    case K::SystemTheme:
      if (theme_) theme_->SystemChanged();
      break;
    default:
      break;
  }
}

// Takes either the project file or the folder that holds it: "/work/game/project.vorn" and
// "/work/game" both give "/work/game". An empty result means the path is no project.
std::string droppedProjectRoot(std::string_view path) {
  namespace fs = std::filesystem;
  // With an error code the file tests report an unreadable path as "not a regular file" where the
  // other overload would throw.
  std::error_code ec;
  const fs::path p(path);
  if (p.filename() == "project.vorn") return fs::is_regular_file(p, ec) ? p.parent_path().string() : std::string();
  return fs::is_regular_file(p / "project.vorn", ec) ? p.string() : std::string();
}

// Returns whether the drop was used up, not whether a project was opened. Two or more paths are
// never taken as a project, even if one of them is.
bool App::dropProject() {
  if (drops_.size() != 1) return false;
  // Trailing slashes are taken off because the root is compared as text with the open project's:
  // "/work/game/" must equal "/work/game". The last character stays, so "/" does not become empty.
  std::string_view dropped = drops_.front();
  while (dropped.size() > 1 && dropped.back() == '/') dropped.remove_suffix(1);
  const std::string root = droppedProjectRoot(dropped);
  if (root.empty()) return false;
  // The open project itself: handled, nothing happens.
  if (opt_.Project != nullptr && root == opt_.Project->Root) return true;
  // Missing flows are turned into an error status, so that case and a failed switch share the one
  // notice below.
  errs::Status st = flows() != nullptr
                        ? flows()->SwitchTo(root)
                        : errs::Status(std::unexpected(errs::Plain(i18n::Tr(
                              "editor.shell.switching_unavailable", "switching projects is not available in this editor"))));
  if (!st) ctx_->Notify(ctxns::LevelError, st.error().Text());
  return true;
}

// ---- the per-frame update ----------------------------------------------------------------

void App::Update(double dt) {
  if (!ui_ || eng_ == nullptr) return;
  const double t = now();
  // The interface's clock is set before anything else in the frame, and the same t is handed to
  // the later steps, so they agree on the time.
  ui_->Time = t;
  recordProfile(t);
  theme_->Tick();
  syncNativeMenu(t);
  updates_->Tick();
  if (ext_) ext_->RunTicks();
  if (previews_) previews_->Begin();
  tasks_->Tick();
  if (opt_.Editor != nullptr) opt_.Editor->Tick(t);
  ctx_->PollAssetPreviews();
  assetMenu_->SyncFolder();
  // Shortcuts, unless a dialog, a drag or a focused widget has the keys, or the focused
  // panel answers the pressed key itself (Ctrl+P in a code panel is its parameter hints).
  const bool blocked = !modals_->Empty() || ui_->ModalActive() || ws_->Dragging() || (dnd_ && dnd_->Active()) ||
                       (opt_.Play != nullptr && opt_.Play->Captured()) || ws_->FocusedTakesKeys(eng_->Input());
  // With a text widget holding the keyboard just the global keys are looked at, so typed letters
  // do not trigger commands. Otherwise the scope comes from the panel under the mouse, not from
  // the focused one.
  if (!blocked) {
    if (ui_->WantsKeyboard()) catalog::GlobalKeys(*cmds_, eng_->Input());
    else cmds_->Dispatch(eng_->Input(), ws_->Scope(ws_->Hovered()));
  }

  const platform::WindowMetrics m = eng_->Metrics();
  const float W = float(m.LogicalW), H = float(m.LogicalH);
  // The first positive value wins: the density set on the app, then pixels per logical unit (2880
  // over 1440 gives 2), then the platform's density, then 1.
  float scale = density_;
  if (!(scale > 0)) scale = m.LogicalW > 0 && m.PixelW > 0 ? float(m.PixelW) / float(m.LogicalW) : m.PixelDensity;
  if (!(scale > 0)) scale = 1;
  // The play world's frame, before the UI frame that shows it.
  if (playHost_) playHost_->Tick(dt);
  if (anim_) anim_->Tick(float(dt));
  if (agentPanel_) agentPanel_->Tick();
  // After the agent's steps and cards of this frame, before the panels read the marks.
  if (follow_) follow_->Tick(t);
  // The interface frame is open from here to host_->End, and all drawing in between belongs to it.
  host_->Begin(eng_->Input(), W, H, scale);
  ctx_->FocusedPanel = ws_->Focused();
  ui_->Rect({0, 0, W, H}, ui_->Theme.Background);
  const auto& th = ui_->Theme;
  // Heights of the strips around the workspace. A bar that is not drawn counts as 0: the menu bar
  // when the native menu is active, the toolbar when it is hidden. With H 900 and strips of 30, 30
  // and 24 the workspace gets 816.
  const float mb = native_->Active() ? 0 : th.BarHeight;
  const float tb = ws_->Toolbar() ? th.BarHeight : 0;
  const float sb = th.MenuHeight;
  // A window lower than its bars would give a negative height, so it stops at 0.
  const float wh = std::max(0.0f, H - mb - tb - sb);
  ws_->Draw(*ui_, dnd_.get(), false, t, 0, mb + tb, W, wh);
  // Follows the workspace's drawing, so a pick counted while the panels draw is answered in the
  // same frame.
  revealInspectorOnPick();
  drawScriptsBanner(0, mb + tb, W, wh);
  // A running or paused game tints the workspace's edge.
  if (playState() != 0) {
    auto& list = ui_->List();
    // The outline goes on a raised layer so the panels do not cover it. The pop must match this
    // push, or the bars drawn next would land on that layer too.
    list.PushLayer(3);
    list.RectOutline({0, mb + tb, W, wh}, th.PlayTint, 2);
    list.PopLayer();
  }
  bars_->DrawStatus(0, H - sb, W, sb);
  if (tb > 0) bars_->DrawToolbar(0, mb, W, tb);
  if (palette_) palette_->SyncCreateMenu();
  if (mb > 0) bars_->DrawMenuBar(0, 0, W, mb);
  gettingStarted_->DrawPulse();
  search_->Draw();
  if (playHost_) playHost_->Draw(*ui_);
  if (batchRename_) batchRename_->Draw(*ui_);
  drawPalette();
  // The hub's questions become dialogs.
  for (auto& q : ctx_->TakeQuestions()) {
    modal md{.kind = modalAsk, .ask = std::move(q), .focus = true};
    // Read from md.ask because q has already been moved from. The dialog edits its own copy, which
    // starts with the question's values.
    md.vals = md.ask.Values;
    modals_->Push(std::move(md));
  }
  sceneDocs_->DrawPicker();
  // Comes after the questions were queued, so a new one can show in this very frame.
  modals_->Draw();
  if (agentPanel_) agentPanel_->DrawImageViewer(*ui_);
  if (dnd_) dnd_->Frame(*ui_);
  host_->End(eng_->Window());
  periodic(t);
  // Extensions that faulted this frame are taken back now, outside every callback.
  if (ext_) ext_->Flush();
}

// ---- drawing -----------------------------------------------------------------------------

void App::Render(double) {
  drew_ = true;
  // An unchanged frame skips the render hooks and the tasks' rendering as well as the interface.
  // drew_ records which of the two happened.
  if (pacer_ && pacer_->Unchanged()) {
    drew_ = false;
    return;
  }
  ctx_->RunRenderHooks();
  if (tasks_) tasks_->Render();
  drawInterface();
}

const ui::draw::List* App::UIList() const { return host_ ? host_->List() : nullptr; }

void App::drawInterface() {
  // Nothing is drawn before the first interface frame, or when there is no renderer or engine.
  if (host_ == nullptr || host_->Empty() || opt_.Renderer == nullptr || eng_ == nullptr) return;
  const platform::WindowMetrics m = eng_->Metrics();
  // Pixels per logical unit, with the platform's density and then 1 as fallbacks, so that the
  // renderer gets a positive scale even when the window reports no size.
  float p = m.LogicalW > 0 && m.PixelW > 0 ? float(m.PixelW) / float(m.LogicalW) : m.PixelDensity;
  if (!(p > 0)) p = 1;
  host_->Render(*opt_.Renderer, m, p, "editor.ui");
}

// ---- pacing and the periodic checks (Pacer's and Checks') ---------------------------------

bool App::Idle() const { return pacer_ && pacer_->Idle(); }

void App::PaceFrame() {
  if (pacer_) pacer_->Pace();
}

// Called every frame, but the workspace's tick and the title follow just when the checks say that
// they ran. A pending restart stops all three.
void App::periodic(double t) {
  if (restart_ || !checks_->Run(t)) return;
  ws_->Tick(t);
  updateTitle();
}

// Picks is compared with the number seen last, so one pick is answered once, however many frames
// follow it.
void App::revealInspectorOnPick() {
  const core::selection::Service* sel = ctx_->Selection;
  if (sel == nullptr || sel->Picks() == picks_) return;
  // Stored before the tests below: a pick that may not reveal the inspector is used up too and
  // cannot open it later.
  picks_ = sel->Picks();
  if (sel->Len() > 0 && clickMayRevealInspector(ws_.get(), sel->PickedIn())) ws_->Show("inspector");
}

void App::updateTitle() {
  std::string name;
  bool dirty = false;
  if (docs_)
    if (auto* d = docs_->Edit()) {
      // The file name with its extension, as the scene tabs and the file system show it.
      name = vorn::core::strs::Base(d->Path);
      // A document without a path still needs a name, since windowTitle takes an empty one as "no
      // document" and would drop the dirty mark and the play state.
      if (name.empty()) name = ".";
      dirty = d->Dirty();
    }
  const std::string t = windowTitle(opt_.Project != nullptr ? opt_.Project->Name : std::string(), name, dirty,
                                    playState(), !opt_.NativeNote.empty());
  // The window is touched just when the text differs from the last one set.
  if (t == title_) return;
  title_ = t;
  if (eng_ != nullptr && eng_->Window() != nullptr) eng_->Window()->SetTitle(title_);
}

// ---- quitting and shutdown ---------------------------------------------------------------

void App::requestQuit() {
  // quitting_ stays false while the dialog waits, so a further quit event still finds the unsaved
  // documents.
  if (docs_ && docs_->Dirty()) {
    modals_->Push(modal{.kind = modalQuit});
    return;
  }
  // Set before Quit, so that the quit event passes through Event without being cancelled.
  quitting_ = true;
  if (eng_ != nullptr) eng_->Quit();
}

// Quits without asking, even with unsaved documents; Shutdown still writes their recovery copies
// unless the changes are being discarded.
void App::endNow() {
  quitting_ = true;
  if (eng_ != nullptr) eng_->Quit();
}

// Runs once: the flag is set before any work, so a second call returns at once. Without a context
// there is nothing to save or close.
void App::Shutdown() {
  if (shutdown_ || !ctx_) return;
  shutdown_ = true;
  if (agentPanel_) agentPanel_->Close();
  if (updates_) updates_->Close();
  ctx_->CloseAssetPreviews();
  // A running game ends first, so the state and recovery copies are the edit documents'.
  stopPlay();
  state_->Save();
  // A failed save is logged and the shutdown goes on, so one bad file does not cost the recovery
  // copies or the unlocking below.
  if (auto err = failureOf(ws_->SaveLayout())) log_.Warn("cannot save the layout", logx::F("err", err.Text()));
  // Discarding the changes removes the open documents' recovery files; every other way of ending
  // writes them.
  if (modals_->Discarding()) {
    if (auto err = failureOf(docs_->DiscardOpenRecovery())) log_.Warn("cannot discard recovery files", logx::F("err", err.Text()));
  } else if (auto [n, err] = docs_->WriteRecovery(); err) {
    log_.Warn("cannot write recovery files", logx::F("err", err.Text()));
  }
  // Called after the layout and the recovery files are dealt with, then emptied so that it cannot
  // run a second time.
  if (unlock_) unlock_();
  unlock_ = nullptr;
  if (dropChecks_) dropChecks_();
  dropChecks_ = nullptr;
  if (previews_) previews_->Close();
}

}  // namespace vorn::editor::shell
