// The modal queue: one dialog at a time, the first queued one, drawn once a frame.
// Failures of the operations the dialogs start become error notices, never dialogs.
#include <ctime>

#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/selection/selection.hpp"
#include "vorn/editor/shell/shell.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/widgets/widgets.hpp"

namespace vorn::editor::shell {

namespace uw = vorn::ui::widgets;

bool shellSaveWaits(const errs::Error& e);

// A moment as "YYYY-MM-DD HH:MM" in local time.
std::string shellLocalMinute(int64_t unixSeconds) {
  const std::time_t t = std::time_t(unixSeconds);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
  return buf;
}

void App::push(modal m) {
  if (m.kind != modalAsk)
    for (const auto& q : modals_)
      if (q.kind == m.kind && q.doc == m.doc && q.rec.File == m.rec.File) return;
  modals_.push_back(std::move(m));
}

void App::pop() {
  if (!modals_.empty()) modals_.erase(modals_.begin());
  if (modals_.empty() && ui_) {
    ui_->CloseModal();
    ui_->ModalScroll() = 0;
  }
}

// The buttons of a dialog kind, in order. The outside-change dialog puts keeping the
// user's version first and the discarding button in the middle, so neither Enter (the
// first) nor Escape (the last) can throw unsaved edits away.
std::vector<std::string> shellButtons(const modal& m) {
  using i18n::Tr;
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

void App::answer(int button) {
  if (modals_.empty() || button < 0) return;
  const modal m = modals_.front();
  act(m, button);
}

void App::act(modal m, int b) {
  auto fail = [this](const errs::Error& e) { ctx_->Notify(ctxns::LevelError, e.Text()); };
  switch (m.kind) {
    case modalRecovery:
      pop();
      if (b == 0) {
        // Start-up opens the main scene before it offers the copies: a copy of a document
        // that is open without changes replaces it (its view is kept), else restoring a
        // copy of the main scene would always fail with "already open".
        uint32_t wasActive = 0;
        if (auto* open = docs_->Find(m.rec.Path); open != nullptr && !open->Dirty()) {
          if (open == docs_->Edit()) wasActive = open->ID;
          sel_->DropDoc(open->ID);
          if (auto err = failureOf(docs_->Close(open->ID, false))) {
            fail(err);
            return;
          }
        }
        auto d = docs_->RestoreRecovery(m.rec);
        if (d && wasActive != 0) docs_->SetActive((*d)->ID);
        if (!d) {
          fail(d.error());
        } else if (*d != docs_->Active()) {
          ctx_->Notify(ctxns::LevelInfo,
                       i18n::Tr("editor.shell.recovered_scene_in_background",
                                "Recovered {path} without changing the current scene. Select it from the Scene menu "
                                "to inspect its unsaved changes.",
                                {i18n::Str("path", (*d)->Path)}));
        }
      } else if (b == 1) {
        docs_->DiscardRecovery(m.rec);
      }
      return;
    case modalExternal:
      if (b == 0) {
        // The user's version stays and is saved over (or re-creates) the file later;
        // its recovery copy stays until then.
        docs_->KeepMine(m.doc);
        pop();
      } else if (b == 1) {
        pop();
        if (m.removed) {
          sel_->DropDoc(m.doc);
          if (auto err = failureOf(docs_->Close(m.doc, true))) fail(err);
        } else if (auto err = failureOf(docs_->Reload(m.doc))) {
          fail(err);
        } else {
          ctx_->PruneSelectionOf(m.doc);
        }
      } else if (b == 2) {
        std::string p = m.path;
        if (p.ends_with(".vnscene")) p.resize(p.size() - 8);
        modals_.front() = modal{.kind = modalSaveAs, .doc = m.doc, .input = p + "-mine.vnscene"};
      }
      return;
    case modalSaveAs:
      if (b == 0) {
        if (auto err = failureOf(docs_->SaveAs(m.doc, m.input))) {
          fail(err);  // the dialog stays open
          return;
        }
      }
      pop();
      return;
    case modalQuit:
      if (b == 0) {
        errs::Error err;
        if (ctx_->Commands->Enabled("file.save_all")) err = failureOf(ctx_->Commands->Run("file.save_all"));
        pop();
        if (err) {
          if (!shellSaveWaits(err)) fail(err);
          return;
        }
      } else if (b == 1) {
        discard_ = true;
        pop();
      } else {
        pop();
        return;
      }
      quitting_ = true;
      if (eng_ != nullptr) eng_->Quit();
      return;
    case modalClose:
      pop();
      if (b == 0) {
        if (auto err = failureOf(docs_->Save(m.doc))) {
          fail(err);
          return;
        }
        sel_->DropDoc(m.doc);
        if (auto err = failureOf(docs_->Close(m.doc, false))) fail(err);
      } else if (b == 1) {
        sel_->DropDoc(m.doc);
        if (auto err = failureOf(docs_->Close(m.doc, true))) fail(err);
      }
      return;
    case modalAsk: {
      pop();
      if (!m.ask.Fields.empty()) {
        if (b == 0 && m.ask.Submit) m.ask.Submit(m.vals);
        return;
      }
      if (m.ask.Then) m.ask.Then(b);
      return;
    }
    default:
      pop();
      return;
  }
}

void App::drawModals() {
  if (modals_.empty()) return;
  auto& c = *ui_;
  const uint64_t id = ui::core::IDOf("editor.modal");
  if (!c.ModalOpen(id)) {
    c.ModalScroll() = 0;
    c.OpenModal(id);
  }
  const modal& m = modals_.front();
  using i18n::Tr;
  std::string title, text;
  switch (m.kind) {
    case modalRecovery:
      title = Tr("editor.shell.recover_unsaved_changes", "Recover unsaved changes");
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
                {i18n::Str("dirtycount", std::to_string(docs_->DirtyCount()))});
      break;
    case modalClose:
      title = Tr("editor.shell.close_scene", "Close scene");
      text = Tr("editor.shell.path_has_unsaved_changes", "{path} has unsaved changes.", {i18n::Str("path", m.path)});
      break;
    case modalLock: {
      title = Tr("editor.shell.project_may_be_open_elsewhere", "Project may be open elsewhere");
      char buf[512];
      std::snprintf(buf, sizeof buf,
                    "editor.lock belongs to pid %lld on %s (%s). Another editor may be running, or the previous one "
                    "crashed.",
                    (long long)m.lock.PID, m.lock.Host.c_str(), shellLocalMinute(m.lock.Time.Unix).c_str());
      text = buf;
      break;
    }
    case modalAsk:
      title = m.ask.Title;
      text = m.ask.Message;
      if (!m.ask.Fields.empty()) {
        // The prompt form: one text field per field, OK and Cancel.
        std::vector<std::string> vals = m.vals;
        vals.resize(m.ask.Fields.size());
        std::string body = text;
        for (size_t i = 0; i < m.ask.Fields.size(); ++i) body += "\n" + m.ask.Fields[i] + ": " + vals[i];
        const std::string ok = Tr("editor.shell.ok", "OK"), cancel = Tr("editor.shell.cancel", "Cancel");
        const std::string_view bs[] = {ok, cancel};
        const int b = uw::Confirm(c, id, title, body, bs);
        if (b >= 0) act(m, b);
        return;
      }
      break;
    default:
      title = "Vorn Editor";
      break;
  }
  const std::vector<std::string> buttons = shellButtons(m);
  std::vector<std::string_view> views(buttons.begin(), buttons.end());
  if (const int b = uw::Confirm(c, id, title, text, views); b >= 0) act(m, b);
}

void App::drawSaveAs(uint64_t id) {
  auto& c = *ui_;
  const auto& th = c.Theme;
  const auto size = c.Size();
  const float w = std::min(480.0f, size.X - 40), h = th.RowHeight * 4 + th.Padding * 4;
  const vorn::core::mathx::Rect box{(size.X - w) / 2, (size.Y - h) / 2, w, h};
  if (!c.BeginModal(id, box)) return;
  c.Text(i18n::Tr("editor.shell.save_scene_as", "Save scene as"), box.X + th.Padding, box.Y + th.Padding, th.Text);
  modal& m = modals_.front();
  const float fy = box.Y + th.Padding * 2 + th.RowHeight;
  uw::TextFieldRect(c, c.ID("saveas.path"), m.input, true, box.X + th.Padding, fy, w - 2 * th.Padding, th.RowHeight);
  const float by = fy + th.RowHeight + th.Padding;
  int b = -1;
  if (uw::ButtonRect(c, c.ID("saveas.ok"), i18n::Tr("editor.shell.save", "Save"),
                     {box.X + w - 2 * (90 + th.Padding), by, 90, th.RowHeight}))
    b = 0;
  if (uw::ButtonRect(c, c.ID("saveas.cancel"), i18n::Tr("editor.shell.cancel", "Cancel"),
                     {box.X + w - 90 - th.Padding, by, 90, th.RowHeight}))
    b = 1;
  c.EndModal();
  if (b >= 0) act(m, b);
}

}  // namespace vorn::editor::shell
