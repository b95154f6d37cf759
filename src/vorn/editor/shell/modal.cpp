// The modal queue: one dialog at a time, the first queued one, drawn once a frame.
// Failures of the operations the dialogs start become error notices, never dialogs.
#include <algorithm>
#include <ctime>

#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/selection/selection.hpp"
#include "vorn/editor/core/sysopen/sysopen.hpp"
#include "vorn/engine/version.hpp"
#include "vorn/platform/input/input.hpp"
#include "vorn/editor/shell/internal.hpp"
#include "vorn/editor/shell/modals.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::shell {

namespace uw = vorn::ui::widgets;
namespace ctxns = vorn::editor::core::context;

// A moment as "YYYY-MM-DD HH:MM" in local time.
std::string shellLocalMinute(int64_t unixSeconds) {
  const std::time_t t = std::time_t(unixSeconds);
  // The caller's own tm is filled, so no static buffer is shared with other users of the time
  // functions.
  std::tm tm{};
  ::localtime_r(&t, &tm);
  // The usual result, such as "2024-01-02 03:04", takes 16 characters and the terminating null.
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
  return buf;
}

void ModalQueue::Push(modal m) {
  // A dialog already queued for the same kind, document and recovery file is not queued twice, so
  // a condition reported repeatedly asks once. Questions are exempt, since two of them can differ
  // in text and callbacks alone.
  if (m.kind != modalAsk)
    for (const auto& q : modals_)
      if (q.kind == m.kind && q.doc == m.doc && q.rec.File == m.rec.File) return;
  modals_.push_back(std::move(m));
}

void ModalQueue::Pop() {
  // The UI modal closes only with the last dialog. While others wait it stays open, and the next
  // one is drawn under the same id.
  if (!modals_.empty()) modals_.erase(modals_.begin());
  if (modals_.empty() && d_.UI) {
    d_.UI->CloseModal();
    d_.UI->ModalScroll() = 0;
  }
}

// The buttons of a dialog kind, in order. The outside-change dialog puts keeping the
// user's version first and the discarding button in the middle, so neither Enter (the
// first) nor Escape (the last) can throw unsaved edits away.
std::vector<std::string> shellButtons(const modal& m) {
  using i18n::Tr;
  // The positions are a contract with act, which receives the index as its button number: for
  // modalQuit 0 saves, 1 discards and 2 cancels. Reordering a list here means changing the
  // matching branch there.
  switch (m.kind) {
    case modalRecovery:
      return {Tr("editor.shell.restore", "Restore"), Tr("editor.shell.discard", "Discard"),
              Tr("editor.shell.later", "Later")};
    case modalExternal:
      return {Tr("editor.shell.keep_mine", "Keep mine"),
              m.removed ? Tr("editor.shell.close", "Close") : Tr("editor.shell.reload", "Reload"),
              Tr("editor.shell.save_as", "Save As\u2026")};
    case modalQuit:
      return {Tr("editor.shell.save_all", "Save All"), Tr("editor.shell.discard", "Discard"),
              Tr("editor.shell.cancel", "Cancel")};
    case modalClose:
      return {Tr("editor.shell.save", "Save"), Tr("editor.shell.discard", "Discard"), Tr("editor.shell.cancel", "Cancel")};
    case modalLock:
      return {Tr("editor.shell.continue", "Continue")};
    case modalAsk:
      return m.ask.Buttons;
    default:
      return {Tr("editor.shell.close", "Close")};
  }
}

// Answers the front dialog without drawing it, by the same path as a click. An empty queue or a
// negative button is ignored.
void ModalQueue::Answer(int button) {
  if (modals_.empty() || button < 0) return;
  const modal m = modals_.front();
  act(m, button);
}

// Carries out button b of a dialog. The modal is taken by value because most branches call Pop,
// which erases the queue's element, and go on reading m afterwards.
void ModalQueue::act(modal m, int b) {
  auto fail = [this](const errs::Error& e) { d_.Notices->Notify(ctxns::LevelError, e.Text()); };
  switch (m.kind) {
    case modalRecovery:
      // The entry leaves the queue whatever the answer. "Later", button 2, makes no further call,
      // so the recovery copy is neither restored nor discarded.
      Pop();
      if (b == 0) {
        // Start-up opens the main scene before it offers the copies: a copy of a document
        // that is open without changes replaces it (its view is kept), else restoring a
        // copy of the main scene would always fail with "already open".
        uint32_t wasActive = 0;
        if (auto* open = d_.Docs->Find(m.rec.Path); open != nullptr && !open->Dirty()) {
          // Zero means that the replaced document was not the one being edited. Otherwise its ID
          // is kept, so that the restored copy becomes active in its place.
          if (open == d_.Docs->Edit()) wasActive = open->ID;
          // The selection lets go of the document before it is closed, so it does not keep entries
          // of a document that is gone. The other closing branches keep the same order.
          d_.Selection->DropDoc(open->ID);
          if (auto err = failureOf(d_.Docs->Close(open->ID, false))) {
            fail(err);
            return;
          }
        }
        auto d = d_.Docs->RestoreRecovery(m.rec);
        // The restored document is addressed by its own ID, not by that of the document closed
        // above.
        if (d && wasActive != 0) d_.Docs->SetActive((*d)->ID);
        if (!d) {
          fail(d.error());
        } else if (*d != d_.Docs->Active()) {
          d_.Notices->Notify(ctxns::LevelInfo,
                       i18n::Tr("editor.shell.recovered_scene_in_background",
                                "Recovered {path} without changing the current scene. Select it from the Scene menu "
                                "to inspect its unsaved changes.",
                                {i18n::Str("path", (*d)->Path)}));
        }
      } else if (b == 1) {
        d_.Docs->DiscardRecovery(m.rec);
      }
      return;
    case modalExternal:
      if (b == 0) {
        // The user's version stays and is saved over (or re-creates) the file later;
        // its recovery copy stays until then.
        d_.Docs->KeepMine(m.doc);
        Pop();
      } else if (b == 1) {
        Pop();
        // For a deleted file the middle button reads "Close" and drops the document with its
        // edits; for a changed file it reads "Reload".
        if (m.removed) {
          d_.Selection->DropDoc(m.doc);
          if (auto err = failureOf(d_.Docs->Close(m.doc, true))) fail(err);
        } else if (auto err = failureOf(d_.Docs->Reload(m.doc))) {
          fail(err);
        } else {
          // The document stays open after a reload but its content may differ, so the selection is
          // pruned rather than dropped.
          d_.PruneSelection(m.doc);
        }
      } else if (b == 2) {
        // The suggested name sits beside the original: "scenes/a.vnscene" loses its 8-character
        // extension and becomes "scenes/a-mine.vnscene". A path without that extension is kept
        // whole.
        std::string p = m.path;
        if (p.ends_with(".vnscene")) p.resize(p.size() - 8);
        // The front entry is replaced in place, so the save dialog comes next, ahead of anything
        // else queued. Cancelling it drops the entry and does not bring the outside-change
        // question back.
        modals_.front() = modal{.kind = modalSaveAs, .doc = m.doc, .input = p + "-mine.vnscene"};
      }
      return;
    case modalSaveAs:
      if (b == 0) {
        if (auto err = failureOf(d_.Docs->SaveAs(m.doc, m.input))) {
          fail(err);  // the dialog stays open
          return;
        }
      }
      Pop();
      return;
    case modalQuit:
      if (b == 0) {
        // The error starts out empty, so a disabled save command counts as nothing to save and
        // quitting goes on.
        errs::Error err;
        if (d_.Commands->Enabled("file.save_all")) err = failureOf(d_.Commands->Run("file.save_all"));
        Pop();
        if (err) {
          // An error that shellSaveWaits recognises gets no notice, but any error stops the quit.
          if (!shellSaveWaits(err)) fail(err);
          return;
        }
      } else if (b == 1) {
        // The flag is set before Quit is called, so it is already in place when the callback runs.
        discard_ = true;
        Pop();
      } else {
        Pop();
        return;
      }
      if (d_.Quit) d_.Quit();
      return;
    case modalClose:
      Pop();
      if (b == 0) {
        // The document is looked up again by its ID, because it may have gone while the dialog
        // waited; the save then goes through the manager instead of SaveDoc.
        auto* d = d_.Docs->Get(m.doc);
        if (auto err = failureOf(d != nullptr ? d_.SaveDoc(d) : d_.Docs->Save(m.doc))) {
          // A failed save returns before the close, so the document stays open with its edits.
          fail(err);
          return;
        }
        d_.Selection->DropDoc(m.doc);
        if (auto err = failureOf(d_.Docs->Close(m.doc, false))) fail(err);
      } else if (b == 1) {
        d_.Selection->DropDoc(m.doc);
        // Discard passes true where the branch after a save passes false, since here the unsaved
        // edits are meant to go.
        if (auto err = failureOf(d_.Docs->Close(m.doc, true))) fail(err);
      }
      return;
    case modalAsk: {
      // The question leaves the queue before its callback runs, so a dialog that the callback
      // pushes is a fresh entry and is not removed by this Pop.
      Pop();
      // A question with fields reports through Submit, and only for button 0; cancelling it calls
      // nothing. Then serves questions without fields and receives every button.
      if (!m.ask.Fields.empty()) {
        if (b == 0 && m.ask.Submit) m.ask.Submit(m.vals);
        return;
      }
      if (m.ask.Then) m.ask.Then(b);
      return;
    }
    default:
      Pop();
      return;
  }
}

void ModalQueue::Draw() {
  if (modals_.empty()) return;
  auto& c = *d_.UI;
  // All dialogs share one modal id, so the modal opens once for a run of queued dialogs and its
  // scroll is reset only at that point.
  const uint64_t id = ui::core::IDOf("editor.modal");
  if (!c.ModalOpen(id)) {
    c.ModalScroll() = 0;
    c.OpenModal(id);
  }
  // This reference points into the queue and is invalid once act has popped the entry. That is why
  // the kinds with their own dialog return at once and the Confirm call comes last.
  const modal& m = modals_.front();
  using i18n::Tr;
  std::string title, text;
  switch (m.kind) {
    case modalRecovery:
      title = Tr("editor.shell.recover_unsaved_changes", "Recover unsaved changes");
      // The recovery time is in nanoseconds while shellLocalMinute takes seconds: 90'000'000'000
      // becomes 90. The lock's time below is passed on undivided.
      text = Tr("editor.shell.an_autosave_of_path_from", "An autosave of {path} from {v} was found.",
                {i18n::Str("path", m.rec.Path), i18n::Str("v", shellLocalMinute(m.rec.Time / 1'000'000'000))});
      break;
    case modalExternal:
      title = Tr("editor.shell.scene_changed_outside_the_editor", "Scene changed outside the editor");
      text = m.removed ? Tr("editor.shell.path_was_deleted_on_disk", "{path} was deleted on disk.",
                            {i18n::Str("path", m.path)})
                       : Tr("editor.shell.path_was_changed_on_disk",
                            "{path} was changed on disk while it has unsaved edits.", {i18n::Str("path", m.path)});
      break;
    case modalSaveAs:
      drawSaveAs(id);
      return;
    case modalQuit:
      title = Tr("editor.shell.quit_vorn_editor", "Quit Vorn Editor");
      text = Tr("editor.shell.dirtycount_scene_s_have_unsaved", "{dirtycount} scene(s) have unsaved changes.",
                {i18n::Str("dirtycount", std::to_string(d_.Docs->DirtyCount()))});
      break;
    case modalClose:
      title = Tr("editor.shell.close_scene", "Close scene");
      text = Tr("editor.shell.path_has_unsaved_changes", "{path} has unsaved changes.", {i18n::Str("path", m.path)});
      break;
    case modalLock: {
      title = Tr("editor.shell.project_may_be_open_elsewhere", "Project may be open elsewhere");
      text = Tr("editor.shell.lock_held",
                "editor.lock belongs to pid {pid} on {host} ({time}). Another editor may be running, or the previous "
                "one crashed.",
                {i18n::Int("pid", m.lock.PID), i18n::Str("host", m.lock.Host),
                 i18n::Str("time", shellLocalMinute(m.lock.Time.Unix))});
      break;
    }
    case modalAsk:
      title = m.ask.Title;
      text = m.ask.Message;
      // Confirm draws only text and buttons, so a question with fields goes to the prompt dialog.
      if (!m.ask.Fields.empty()) {
        drawPrompt(id);
        return;
      }
      break;
    case modalAbout:
      drawAbout(id);
      return;
    default:
      title = "Vorn Editor";
      break;
  }
  const std::vector<std::string> buttons = shellButtons(m);
  std::vector<std::string_view> views(buttons.begin(), buttons.end());
  if (const int b = uw::Confirm(c, id, title, text, views); b >= 0) act(m, b);
}

void ModalQueue::drawSaveAs(uint64_t id) {
  // The field edits the queued entry's own input, so the typed path lasts from frame to frame and
  // is what act hands to SaveAs.
  const int b = saveAsDialog(*d_.UI, id, modals_.front().input);
  if (b >= 0) act(modals_.front(), b);
}

void ModalQueue::drawAbout(uint64_t id) {
  const int b = aboutDialog(*d_.UI, id);
  if (b < 0) return;
  // Only button 0 closes the dialog; the two link buttons leave it open.
  if (b == 0) {
    Pop();
    return;
  }
  // The support links open in the desktop's browser; a failure is a notice.
  if (auto err = failureOf(core::sysopen::Open(b == 1 ? kDeveloperURL : kRepositoryURL)))
    d_.Notices->Notify(ctxns::LevelError, err.Text());
}

void ModalQueue::drawPrompt(uint64_t id) {
  const int b = promptDialog(*d_.UI, id, modals_.front());
  if (b < 0) return;
  // The entry is copied after the dialog has run, so the copy holds this frame's field values, and
  // before Pop erases it.
  const modal m = modals_.front();
  Pop();
  if (b == 0 && m.ask.Submit) m.ask.Submit(m.vals);
}

// ---- the dialogs of their own ------------------------------------------------------------

namespace {
constexpr int kModalEnter = 40, kModalKeypadEnter = 88, kModalEscape = 41, kModalTab = 43, kModalRight = 79,
              kModalLeft = 80, kModalDown = 81, kModalUp = 82;

// The lines a text wraps into; an empty text takes no room.
size_t modalLines(ui::core::Context& c, std::string_view text, float width) {
  return text.empty() ? 0 : uw::WrapLines(c, text, width).size();
}

// The prompt's content rows at a width: field offsets and the content height.
float promptRows(ui::core::Context& c, const ctxns::Question& q, float width, std::vector<float>& offsets) {
  const auto& th = c.Theme;
  // Counts rows of one pitch, RowHeight plus Spacing. With a pitch of 24 and a title, message and
  // field label of one line each, the field starts at 3 * 24 = 72 and takes the fourth row.
  size_t rows = modalLines(c, q.Title, width) + modalLines(c, q.Message, width);
  offsets.assign(q.Fields.size(), 0);
  for (size_t i = 0; i < q.Fields.size(); ++i) {
    rows += modalLines(c, q.Fields[i], width);
    offsets[i] = (th.RowHeight + th.Spacing) * float(rows);
    ++rows;
  }
  // The last row has no spacing after it, so four rows of pitch 24 with spacing 4 make 92. The
  // lower bound covers a question without any rows, which would come out negative.
  return std::max(0.0f, (th.RowHeight + th.Spacing) * float(rows) - th.Spacing);
}

// The toolchain and the platform the program was built with (64-bit Linux only).
constexpr std::string_view kModalToolchain = "g++ " __VERSION__;
constexpr std::string_view kModalPlatform = "linux/amd64";

// Tells whether Enter is held, not whether it was just pressed; promptDialog uses it to wait for
// the release. Without an input source it is false.
bool modalEnterDown(ui::core::Context& c) {
  const auto* in = c.Input();
  return in != nullptr && (in->KeyDown(platform::input::Scancode(kModalEnter)) ||
                           in->KeyDown(platform::input::Scancode(kModalKeypadEnter)));
}
}  // namespace

promptLayout layoutPrompt(ui::core::Context& c, const ctxns::Question& q, std::string_view ok,
                          std::string_view cancel) {
  const auto& th = c.Theme;
  const float W = c.Size().X, H = c.Size().Y;
  const float pad = th.Padding, sp = th.Spacing, row = th.RowHeight;
  // A button is at least 88 wide and otherwise gets 28 beyond its label; promptButton wraps with
  // the same 28.
  float okW = std::max(88.0f, c.TextSize(ok).X + 28), caW = std::max(88.0f, c.TextSize(cancel).X + 28);
  const float byTitle = std::min(680.0f, c.TextSize(q.Title).X + 2 * pad);
  const float byButtons = std::min(680.0f, okW + caW + sp + 2 * pad);
  // At least 460 wide, growing up to 680 for a long title or wide buttons, but 40 less than the
  // window at most. In a window 800 wide a title needing 520 gives 520; in one 400 wide the result
  // is 360.
  const float dw = std::max(1.0f, std::min(W - 40, std::max({460.0f, byTitle, byButtons})));
  const float inner = std::max(1.0f, dw - 2 * pad);
  okW = std::min(okW, inner);
  caW = std::min(caW, inner);
  const float okH = float(std::max<size_t>(1, modalLines(c, ok, std::max(1.0f, okW - 28)))) * row;
  const float caH = float(std::max<size_t>(1, modalLines(c, cancel, std::max(1.0f, caW - 28)))) * row;
  // Buttons that do not fit next to each other are stacked, OK above Cancel, and the area then
  // takes both heights and a spacing.
  const bool side = okW + sp + caW <= inner;
  const float area = side ? std::max(okH, caH) : okH + sp + caH;

  promptLayout L;
  float cw = inner;
  L.ContentH = promptRows(c, q, cw, L.Offsets);
  // The most height the content may take, after the window margin, both paddings, the buttons and
  // the spacing above them.
  const float limit = std::max(0.0f, H - 40 - 2 * pad - sp - area);
  if (L.ContentH > limit) {
    // Room for the scroll bar.
    cw = std::max(1.0f, inner - th.ScrollbarW - sp);
    // A narrower column can wrap into more lines, so the height and the field offsets are both
    // measured again.
    L.ContentH = promptRows(c, q, cw, L.Offsets);
  }
  const float vis = std::min(L.ContentH, limit);
  const float dh = 2 * pad + vis + sp + area;
  // Centred across, with a third of the free height above: a dialog 300 high in a window of 600
  // starts at 100.
  const float x = (W - dw) / 2, y = std::max(0.0f, (H - dh) / 3);
  L.Dialog = {x, y, dw, dh};
  L.Content = {x + pad, y + pad, cw, vis};
  L.Cancel = {x + dw - pad - caW, y + dh - pad - caH, caW, caH};
  const float top = y + dh - pad - area;
  L.OK = side ? vorn::core::mathx::Rect{L.Cancel.X - sp - okW, top, okW, okH}
              : vorn::core::mathx::Rect{x + dw - pad - okW, top, okW, okH};
  return L;
}

bool promptButton(ui::core::Context& c, uint64_t id, std::string_view label, bool destructive,
                  vorn::core::mathx::Rect r) {
  const auto& th = c.Theme;
  bool clicked = false;
  ui::theme::Color text = th.Text;
  if (destructive) {
    // The hover and click state is updated before the box is drawn, because its colour depends on
    // whether the button is hot or active.
    c.MouseOver(id, r);
    clicked = c.Clicked(id, r);
    c.Box(r, th.Radius.Button, th.DestructiveButton(c.Hot() == id, c.Active() == id), th.Border);
    text = ui::theme::Color{1, 1, 1, 1};
  } else {
    // The button gets no label of its own; the wrapped lines are drawn over it below.
    clicked = uw::ButtonRect(c, id, "", r);
  }
  const auto lines = uw::WrapLines(c, label, std::max(1.0f, r.W - 28));
  // The lines are centred as a block: one line of 20 in a button 40 high starts 10 below its top.
  float ly = r.Y + (r.H - float(lines.size()) * th.RowHeight) / 2;
  for (const auto& l : lines) {
    c.TextIn(l, ui::core::AlignCenter, {r.X, ly, r.W, th.RowHeight}, text);
    ly += th.RowHeight;
  }
  return clicked;
}

// Draws one frame of the prompt and returns 0 for OK, 1 for cancel and -1 while it stays open.
// Edits go straight into m.vals, which must therefore last between frames.
int promptDialog(ui::core::Context& c, uint64_t id, modal& m) {
  const auto& q = m.ask;
  const auto& th = c.Theme;
  // Every field needs a value slot, as the code below indexes vals by field; missing ones start
  // empty.
  if (m.vals.size() < q.Fields.size()) m.vals.resize(q.Fields.size());
  const std::string ok = !q.Buttons.empty() ? q.Buttons[0] : i18n::Tr("editor.common.ok", "OK");
  const std::string cancel = q.Buttons.size() > 1 ? q.Buttons[1] : i18n::Tr("editor.common.cancel", "Cancel");
  // The OK button keeps one size whether or not it shows the destructive label.
  std::string_view measured = ok;
  if (!q.DestructiveLabel.empty() && c.TextSize(q.DestructiveLabel).X > c.TextSize(ok).X) measured = q.DestructiveLabel;
  const promptLayout L = layoutPrompt(c, q, measured, cancel);
  if (!c.BeginModal(id, L.Dialog)) return -1;
  // Remains set until the first field has been given focus. While it is, Tab, Enter and Escape are
  // not acted on here and the scroll is held at the top.
  const bool first = m.focus;
  const bool enterDown = modalEnterDown(c);
  if (first) c.ModalScroll() = 0;
  const size_t n = q.Fields.size();
  // The ids are worked out before any field is drawn, because Tab and the scrolling need to know
  // which one has focus.
  std::vector<ui::core::ID> ids(n);
  c.PushID("prompt");
  for (size_t i = 0; i < n; ++i) ids[i] = c.IDInt(int64_t(i));
  c.PopID();
  auto choicesOf = [&](size_t i) -> const std::vector<std::string>* {
    return i < q.Choices.size() && !q.Choices[i].empty() ? &q.Choices[i] : nullptr;
  };
  auto focused = [&]() -> int {
    for (size_t i = 0; i < n; ++i)
      if (c.Focus() == ids[i]) return int(i);
    return -1;
  };
  const bool hasChoices = std::any_of(q.Choices.begin(), q.Choices.end(), [](const auto& l) { return !l.empty(); });
  const bool tab = !first && c.KeyPressed(kModalTab);
  // Tab is handled here only when some field is a choice list. The step wraps: with three fields,
  // going back from 0 gives (0 - 1 + 3) % 3 = 2. With no field focused it counts from the first.
  if (tab && hasChoices && n > 0) {
    c.CloseAllPopups();
    const int f = std::max(0, focused());
    const int step = (c.Mods() & 1) != 0 ? -1 : 1;
    c.SetFocus(ids[size_t((f + step + int(n)) % int(n))]);
  }
  float& scroll = c.ModalScroll();
  const float maxScroll = std::max(0.0f, L.ContentH - L.Content.H);
  // The stored scroll can exceed the range when the layout has changed, for instance after the
  // window grew.
  scroll = std::clamp(scroll, 0.0f, maxScroll);
  if (c.MouseOver(c.ID("prompt.scroll"), L.Content))
    scroll = std::clamp(scroll - c.ScrollY(3 * th.RowHeight), 0.0f, maxScroll);
  // Only Tab or typing brings the focused field into view; doing so every frame would undo the
  // user's wheel scrolling.
  if (!first && (tab || !c.TextInput().empty()))
    if (const int f = focused(); f >= 0) {
      const float top = L.Offsets[size_t(f)];
      if (top < scroll) scroll = top;
      // A field at 200 with row height 20 in a view of 100 needs a scroll of 120 to show its lower
      // edge.
      if (top + th.RowHeight > scroll + L.Content.H) scroll = top + th.RowHeight - L.Content.H;
      scroll = std::clamp(scroll, 0.0f, maxScroll);
    }

  int result = -1;
  c.PushClip(L.Content);
  ui::core::Cursor& k = c.Cursor();
  // The content moves the shared cursor, so the old one is kept and put back after the fields.
  const ui::core::Cursor saved = k;
  k.X = L.Content.X;
  k.W = L.Content.W;
  // Starting above the clip by the scroll amount moves the title, message and fields together. The
  // buttons have fixed rectangles and do not scroll.
  k.Y = L.Content.Y - scroll;
  uw::LabelWrapped(c, q.Title, false);
  uw::LabelWrapped(c, q.Message, true);
  // Focus waits until Enter is released, so the key press that opened the prompt cannot also
  // submit it.
  if (first && n > 0 && !enterDown) {
    c.SetFocus(ids[0]);
    // The preset text is selected so that typing replaces it; a choice list has no text to select.
    if (choicesOf(0) == nullptr) c.EditBuffer(ids[0], m.vals[0]).SelectAll();
    m.focus = false;
  } else if (first && n == 0) {
    m.focus = false;
  }
  for (size_t i = 0; i < n; ++i) {
    if (!q.Fields[i].empty()) uw::LabelWrapped(c, q.Fields[i], true);
    const auto r = k.Next(th.RowHeight);
    // Focus is read before the widget runs, so Enter or Escape still counts if the widget gives up
    // focus in this frame.
    const bool had = c.Focus() == ids[i];
    if (const auto* list = choicesOf(i)) {
      std::vector<std::string_view> opts(list->begin(), list->end());
      // A value that is not in the list falls back to the first choice, and the write after the
      // combo stores that choice in vals.
      int index = 0;
      for (size_t j = 0; j < list->size(); ++j)
        if ((*list)[j] == m.vals[i]) index = int(j);
      // Taken before the combo is drawn: with the list open, Enter closes it instead of submitting
      // and Escape does not cancel the prompt.
      const bool open = c.PopupOpen(ids[i]);
      if (had && !first) {
        const int cnt = int(list->size());
        // Both directions wrap: with three choices, down from 2 gives 0 and up from 0 gives (0 +
        // 2) % 3 = 2. The count is never zero, since choicesOf treats an empty list as no list.
        if (c.KeyPressed(kModalDown) || c.KeyPressed(kModalRight)) index = (index + 1) % cnt;
        if (c.KeyPressed(kModalUp) || c.KeyPressed(kModalLeft)) index = (index + cnt - 1) % cnt;
        if (c.KeyPressed(kModalEnter) || c.KeyPressed(kModalKeypadEnter)) {
          if (open) c.CloseAllPopups();
          else result = 0;
        } else if (c.KeyPressed(kModalEscape) && !open) {
          result = 1;
        }
      }
      uw::Combo(c, ids[i], &index, opts, false, r);
      // A list that has just opened takes the focus, so the arrow keys act on it from then on.
      if (c.PopupOpen(ids[i]) && !open) c.SetFocus(ids[i]);
      m.vals[i] = (*list)[size_t(std::clamp(index, 0, int(list->size()) - 1))];
    } else {
      const bool enter = c.KeyPressed(kModalEnter) || c.KeyPressed(kModalKeypadEnter);
      const bool esc = c.KeyPressed(kModalEscape);
      uw::TextFieldRect(c, ids[i], m.vals[i], true, r.X, r.Y, r.W, r.H);
      if (had && !first) {
        if (enter) result = 0;
        else if (esc) result = 1;
      }
    }
  }
  k = saved;
  c.PopClip();
  if (L.Scrolls()) {
    // The scroll state is local, so its grab is carried between frames in the modal; otherwise a
    // drag would be forgotten each frame.
    uw::ScrollState st{m.scroll};
    uw::ScrollBar(c, c.ID("prompt.scrollbar"), scroll, st,
                  {L.Content.X + L.Content.W + th.Spacing, L.Content.Y, th.ScrollbarW, L.Content.H}, L.ContentH,
                  L.Content.H);
    m.scroll = st.grab;
  }
  // Checked after the fields, so the label and colour match the values as edited in this frame.
  const bool destructive =
      q.DestructiveWhen && !q.DestructiveLabel.empty() && q.DestructiveWhen(m.vals);
  if (promptButton(c, c.ID("prompt.ok"), destructive ? std::string_view(q.DestructiveLabel) : std::string_view(ok),
                   destructive, L.OK))
    result = 0;
  if (promptButton(c, c.ID("prompt.cancel"), cancel, false, L.Cancel)) result = 1;
  c.EndModal();
  return result;
}

vorn::core::mathx::Rect saveAsRect(ui::core::Context& c) {
  const auto& th = c.Theme;
  const auto size = c.Size();
  const float w = std::min(460.0f, size.X - 40);
  // A third of the way down the window, with height for four rows and four paddings.
  return {(size.X - w) / 2, size.Y / 3, w, th.RowHeight * 4 + th.Padding * 4};
}

vorn::core::mathx::Rect aboutRect(ui::core::Context& c) {
  const auto& th = c.Theme;
  const auto size = c.Size();
  const float w = std::max(1.0f, std::min(480.0f, size.X - 40));
  // Room for the seven rows that aboutDialog lays out, the empty one included; a row added there
  // needs a higher count here. The height is capped at the window's.
  const float h = std::min(size.Y, 2 * th.Padding + 7 * (th.Spacing + th.RowHeight));
  return {(size.X - w) / 2, std::max(0.0f, (size.Y - h) / 3), w, h};
}

// Returns 0 for Save, 1 for Cancel and -1 otherwise. Only the two buttons produce an answer; the
// text is edited in place.
int saveAsDialog(ui::core::Context& c, uint64_t id, std::string& input) {
  const auto& th = c.Theme;
  if (!c.BeginModal(id, saveAsRect(c))) return -1;
  uw::Label(c, i18n::Tr("editor.shell.save_scene_as", "Save scene as"));
  auto& k = c.Cursor();
  const auto fr = k.Next(th.RowHeight);
  uw::TextFieldRect(c, c.ID("saveas.path"), input, true, fr.X, fr.Y, fr.W, fr.H);
  const auto br = k.Next(th.RowHeight);
  // The buttons are placed from the right edge: with right at 440, Save covers 256 to 344 and
  // Cancel 350 to 438, a gap of 6.
  const float right = br.X + br.W;
  int b = -1;
  if (uw::ButtonRect(c, c.ID("saveas.ok"), i18n::Tr("editor.shell.save", "Save"), {right - 184, br.Y, 88, br.H})) b = 0;
  if (uw::ButtonRect(c, c.ID("saveas.cancel"), i18n::Tr("editor.shell.cancel", "Cancel"), {right - 90, br.Y, 88, br.H}))
    b = 1;
  c.EndModal();
  return b;
}

// Returns 0 to close, 1 for the developer link, 2 for the website button and -1 otherwise;
// drawAbout turns 1 and 2 into the address to open.
int aboutDialog(ui::core::Context& c, uint64_t id) {
  const auto& th = c.Theme;
  if (!c.BeginModal(id, aboutRect(c))) return -1;
  auto& k = c.Cursor();
  uw::Label(c, i18n::Tr("editor.shell.about_vorn", "About Vorn"));
  uw::LabelDim(c, i18n::Tr("editor.shell.about_version", "Vorn engine {version}",
                           {i18n::Str("version", engine::Version)}) +
                      " \u00b7 " + std::string(kModalToolchain) + " \u00b7 " + std::string(kModalPlatform));
  k.Next(th.RowHeight);
  uw::LabelDim(c, i18n::Tr("editor.shell.created_by", "Made by the Vorn developers"));
  int b = -1;
  {
    const auto r = k.Next(th.RowHeight);
    constexpr std::string_view site = "vorn.dev";
    // The clickable area is only as wide as the text, so the rest of the row does not react.
    const vorn::core::mathx::Rect lr{r.X, r.Y, std::min(c.TextSize(site).X, r.W), r.H};
    const auto lid = c.ID("about.developer");
    c.MouseOver(lid, lr);
    c.Text(site, lr.X, c.TextY(r), th.Accent);
    if (c.Hot() == lid) c.Rect({lr.X, r.Y + r.H - 2, lr.W, 1}, th.Accent);
    if (c.Clicked(lid, lr)) b = 1;
  }
  uw::LabelDim(c, ":3");
  const auto br = k.Next(th.RowHeight);
  const std::string close = i18n::Tr("editor.shell.close", "Close");
  const std::string site = i18n::Tr("editor.shell.open_website", "Open website");
  const float cw = c.TextSize(close).X + 28, sw = c.TextSize(site).X + 28;
  // Close sits at the right edge and the website button 6 to its left, both sized by their
  // translated labels.
  const float cx = br.X + br.W - cw;
  if (uw::ButtonRect(c, c.ID("about.close"), close, {cx, br.Y, cw, br.H})) b = 0;
  if (uw::ButtonRect(c, c.ID("about.repository"), site, {cx - 6 - sw, br.Y, sw, br.H})) b = 2;
  // Escape is ignored in the frame the modal opened, so a key press from before the dialog cannot
  // close it, and it never overrides a button clicked in the same frame.
  if (b < 0 && c.KeyPressed(kModalEscape) && c.ModalOpenedFrame() != c.Frame()) b = 0;
  c.EndModal();
  return b;
}

}  // namespace vorn::editor::shell
