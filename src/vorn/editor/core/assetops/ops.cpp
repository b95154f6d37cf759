// The asset file undo log: groups of file operations undone and redone as one step, kept
// apart from the documents' histories, and the two scene file prompts.
#include <algorithm>
#include <filesystem>
#include <memory>

#include "vorn/core/check/check.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/assetops/assetops.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/project/project.hpp"

namespace vorn::editor::core::assetops {

namespace strs = vorn::core::strs;

namespace ops_detail {

errs::Error docErr(std::string msg) { return errs::New("editor.document", std::move(msg)); }

// Both fields can be filled at once: done lists the operations that finished, in the order they
// ran, and err is what stopped the next one. Callers use done to tell a partial run from one that
// changed nothing.
struct runResult {
  std::vector<FileOp> done;
  errs::Error err;
};

// Tests whether a creation can be undone or redone, without changing anything. Redo needs both the
// source and its .meta to be absent; undo needs both to hold the recorded bytes and the path to
// still carry the recorded ID.
errs::Status checkCreation(Editor& ed, const FileOp& op, bool forward) {
  auto& pipe = *ed.Sources;
  const std::string abs = pipe.Abs(op.To);
  if (forward) {
    if (Exists(ed, op.To) || Exists(ed, op.To + ".meta"))
      return std::unexpected(docErr("cannot redo creation: " + op.To + " already exists"));
    return {};
  }
  // Unsaved edits live only in the open document, so the byte comparison below could not see them.
  if (ed.Docs != nullptr)
    if (auto* s = ed.Docs->Script(op.To); s != nullptr && s->Dirty())
      return std::unexpected(docErr("cannot undo creation while the source has unsaved edits: " + op.To));
  auto src = project::ReadFile(abs);
  if (!src) return std::unexpected(src.error());
  auto meta = project::ReadFile(abs + ".meta");
  if (!meta) return std::unexpected(meta.error());
  // The .meta counts as much as the source: a changed import setting blocks the undo too, since
  // deleting the file would lose it.
  if (*src != op.Source || *meta != op.Meta)
    return std::unexpected(docErr("cannot undo creation because the source or metadata changed: " + op.To));
  if (auto [id, ok] = pipe.Lookup(op.To); !ok || id != op.ID)
    return std::unexpected(docErr("cannot undo creation: the asset identity changed"));
  return {};
}

// Checks again although run() has already done so, because earlier operations of the same group
// may have changed the files since.
errs::Status performCreation(Editor& ed, const FileOp& op, bool forward) {
  if (auto ok = checkCreation(ed, op, forward); !ok) return ok;
  auto& pipe = *ed.Sources;
  document::ScriptDocument* script = ed.Docs != nullptr ? ed.Docs->Script(op.To) : nullptr;
  if (!forward) {
    // Delete returns a batch along with its error. The batch is applied first, so the editor hears
    // of what did change even when the error is then returned.
    auto [batch, err] = pipe.Delete(op.ID);
    detail::apply(ed, batch);
    if (err) return std::unexpected(err);
    if (script != nullptr) script->OnDisk = false;
    return {};
  }
  const std::string abs = pipe.Abs(op.To);
  if (Exists(ed, op.To) || Exists(ed, op.To + ".meta"))
    return std::unexpected(docErr("cannot redo creation: " + op.To + " already exists"));
  // The recorded .meta goes first: it carries the identity the file had before.
  if (auto ok = project::WriteAtomic(abs + ".meta", op.Meta); !ok) return ok;
  // If the source cannot be written, the .meta just put down is removed again, so no metadata
  // stays behind without its file. The error_code form keeps a failed removal from throwing and
  // hiding the write error.
  if (auto ok = project::WriteAtomic(abs, op.Source); !ok) {
    std::error_code ec;
    std::filesystem::remove(abs + ".meta", ec);
    return ok;
  }
  // The scan comes before the import, which names the asset only by the ID held in the restored
  // .meta.
  if (auto sc = pipe.Scan(); !sc) return std::unexpected(sc.error());
  auto [batch, err] = pipe.Import({op.ID});
  detail::apply(ed, batch);
  if (err) return std::unexpected(err);
  if (script != nullptr) ed.Docs->KeepScript(script);
  return {};
}

// Plain moves have no check here. A blocked move shows up only in perform(), which is how a group
// can end up half done.
errs::Status check(Editor& ed, const FileOp& op, bool forward) {
  if (!op.createdSources.empty()) return op.checkCreatedSources(ed, forward);
  if (op.Created) return checkCreation(ed, op, forward);
  return {};
}

// A move is stored once and reversed by swapping its ends: a.txt to sub/b.txt is undone as
// sub/b.txt to a.txt. Creations take the direction as a flag instead.
errs::Status perform(Editor& ed, const FileOp& op, bool forward) {
  if (!op.createdSources.empty()) return op.applyCreatedSources(ed, forward);
  if (op.Created) return performCreation(ed, op, forward);
  const std::string& from = forward ? op.From : op.To;
  const std::string& to = forward ? op.To : op.From;
  if (op.Dir) return detail::moveDir(ed, from, to);
  return MoveFile(ed, op.ID, from, to);
}

// Every check passes before anything changes; then the operations run one at a time.
runResult run(Editor& ed, const std::vector<FileOp>& g, bool forward) {
  runResult r;
  if (ed.Sources == nullptr) {
    r.err = docErr("the project has no asset pipeline");
    return r;
  }
  for (const auto& op : g)
    if (auto ok = check(ed, op, forward); !ok) {
      r.err = ok.error();
      return r;
    }
  const size_t n = g.size();
  for (size_t i = 0; i < n; ++i) {
    // Backward runs start at the end: with three operations the indexes are 2, 1, 0. A later move
    // may start from the path an earlier one produced, so it has to be reversed first.
    const FileOp& op = g[forward ? i : n - 1 - i];
    if (auto ok = perform(ed, op, forward); !ok) {
      r.err = ok.error();
      return r;
    }
    r.done.push_back(op);
  }
  return r;
}

}  // namespace ops_detail

namespace opd = ops_detail;

// Drops the oldest groups above the limit: with 65 groups and a limit of 64, one is erased. The
// redo list goes as well, because its groups expect the files as they were before this new change.
void Ops::push(group g) {
  undo_.push_back(std::move(g));
  if (undo_.size() > kLimit) undo_.erase(undo_.begin(), undo_.begin() + std::ptrdiff_t(undo_.size() - kLimit));
  redo_.clear();
  VORN_VALIDATE(validate());
}

// Returns an empty view when the log is sound. The limit covers both lists together: step() only
// shifts a group between them, and push() trims one and clears the other. An empty group would
// make an undo that visibly does nothing.
std::string_view Ops::validate() const {
  if (undo_.size() + redo_.size() > kLimit) return "the asset undo log holds more groups than its limit";
  for (const auto* list : {&undo_, &redo_})
    for (const auto& g : *list)
      if (g.empty()) return "the asset undo log holds an empty group";
  return {};
}

// For an operation that has already been carried out: it joins the open transaction, or becomes a
// group of its own.
void Ops::record(FileOp op) {
  if (open_) {
    open_->push_back(std::move(op));
    return;
  }
  push(group{std::move(op)});
}

// Records whatever finished even when a later operation failed, so those changes can still be
// undone; the error is returned all the same. When nothing finished, no group is pushed and the
// redo list survives.
errs::Status Ops::Apply(Editor& ed, std::vector<FileOp> ops) {
  auto r = opd::run(ed, ops, true);
  if (!r.done.empty()) {
    if (open_)
      for (auto& op : r.done) open_->push_back(std::move(op));
    else
      push(std::move(r.done));
  }
  if (r.err) return std::unexpected(r.err);
  return {};
}

errs::Status Ops::Transaction(Editor& ed, const std::function<errs::Status()>& fn) {
  // A nested call adds to the outer group. Its failure rolls nothing back by itself; that happens
  // only if the outer callback fails too.
  if (open_) return fn();
  open_.emplace();
  errs::Status st;
  try {
    st = fn();
  } catch (...) {
    // Without this the log would stay in a transaction, and later operations would gather in a
    // group nobody pushes.
    open_.reset();
    throw;
  }
  group g = std::move(*open_);
  open_.reset();
  if (!st) {
    // The rollback's own error is joined to the callback's, so a file that could not be moved back
    // is reported too.
    auto back = opd::run(ed, g, false);
    return std::unexpected(errs::Join({st.error(), back.err}));
  }
  if (!g.empty()) push(std::move(g));
  return {};
}

// Undo runs the newest group backward, redo the last undone one forward. A group that
// ran partly leaves both lists empty; one that ran not at all goes back where it was.
errs::Status Ops::step(Editor& ed, bool forward) {
  auto& from = forward ? redo_ : undo_;
  auto& to = forward ? undo_ : redo_;
  if (from.empty()) return {};
  group g = std::move(from.back());
  from.pop_back();
  auto r = opd::run(ed, g, forward);
  if (!r.err) {
    to.push_back(std::move(g));
    VORN_VALIDATE(validate());
    return {};
  }
  // After a partial run the files match neither list, so no remaining group can be trusted to
  // apply.
  if (!r.done.empty()) {
    undo_.clear();
    redo_.clear();
  } else {
    from.push_back(std::move(g));
  }
  VORN_VALIDATE(validate());
  return std::unexpected(r.err);
}

errs::WithPartial<AssetID> Ops::CreateFile(Editor& ed, std::string_view path, std::string_view bytes) {
  auto [id, err] = assetops::CreateFile(ed, path, bytes);
  // A zero ID means there is nothing to record. An error with a real ID still goes into the log,
  // so the file can be undone, and the error is passed on at the end.
  if (id.IsZero()) return {id, err};
  // The .meta is read back because redo writes these same bytes, which is what restores the ID.
  auto meta = project::ReadFile(ed.Sources->Abs(path) + ".meta");
  if (!meta) return {id, meta.error()};
  FileOp op;
  op.ID = id;
  op.To = std::string(path);
  op.Created = true;
  op.Source = std::string(bytes);
  op.Meta = std::move(*meta);
  record(std::move(op));
  return {id, err};
}

// ---- prompts ----

void PromptSaveAs(Editor& ed, document::SceneDocument* doc) {
  if (doc == nullptr) return;
  // The answer comes later, when the document may be closed, so the question keeps its ID and not
  // the pointer.
  const document::DocID id = doc->ID;
  context::Question q;
  q.Title = i18n::Tr("editor.assetops.save_scene_as", "Save scene as");
  q.Fields = {i18n::Tr("editor.assetops.path", "Path")};
  q.Values = {doc->Path};
  q.Buttons = {i18n::Tr("editor.assetops.save", "Save"), i18n::Tr("editor.common.cancel", "Cancel")};
  q.Submit = [&ed, id](const std::vector<std::string>& values) {
    std::string path = strs::Clean(strs::TrimSpace(values.empty() ? std::string_view() : values[0]));
    // The extension is added, not swapped: "other.txt" becomes "other.txt.vnscene".
    if (strs::Ext(path) != ".vnscene") path += ".vnscene";
    if (ed.Docs == nullptr) return;
    if (auto ok = ed.Docs->SaveAs(id, path); !ok) {
      ed.Notify(context::LevelError, detail::message(ok.error()));
      return;
    }
    const i18n::Arg args[] = {{"path", i18n::Arg::text, path}};
    ed.Notify(context::LevelInfo, i18n::Note("editor.assetops.saved", "Saved {path}", args));
  };
  ed.Ask(std::move(q));
}

void PromptRenameScene(Editor& ed, Ops* log, document::SceneDocument* doc) {
  if (doc == nullptr) return;
  // A rename without the shared log still runs through one, kept alive by the question.
  std::shared_ptr<Ops> own = log == nullptr ? std::make_shared<Ops>() : nullptr;
  const std::string path = doc->Path;
  const document::DocID id = doc->ID;
  const bool onDisk = doc->OnDisk;
  context::Question q;
  q.Title = i18n::Tr("editor.assetops.rename_scene", "Rename scene");
  q.Fields = {i18n::Tr("editor.assetops.name", "Name")};
  q.Values = {Stem(path)};
  q.Buttons = {i18n::Tr("editor.assetops.rename", "Rename"), i18n::Tr("editor.common.cancel", "Cancel")};
  q.Submit = [&ed, log, own, path, id, onDisk](const std::vector<std::string>& values) {
    const std::string name(strs::TrimSpace(values.empty() ? std::string_view() : values[0]));
    if (!ValidName(name)) {
      ed.Notify(context::LevelError, name + " is not a valid file name");
      return;
    }
    const std::string to = strs::Join({strs::Dir(path), name + ".vnscene"});
    // An unchanged name ends here without a notice; the next test would otherwise find the scene's
    // own file and report a clash.
    if (to == path) return;
    if (Exists(ed, to)) {
      ed.Notify(context::LevelError, to + " already exists");
      return;
    }
    // A scene the pipeline knows is moved by ID, which is logged and can be undone. Any other
    // scene is saved under the new name, which the log does not record.
    if (onDisk && ed.Sources != nullptr) {
      if (auto [asset, known] = ed.Sources->Lookup(path); known) {
        FileOp op;
        op.ID = asset;
        op.From = path;
        op.To = to;
        Ops* target = log != nullptr ? log : own.get();
        if (auto ok = target->Apply(ed, {std::move(op)}); !ok) ed.Notify(context::LevelError, detail::message(ok.error()));
        return;
      }
    }
    if (ed.Docs == nullptr) return;
    if (auto ok = ed.Docs->SaveAs(id, to); !ok) ed.Notify(context::LevelError, detail::message(ok.error()));
  };
  ed.Ask(std::move(q));
}

}  // namespace vorn::editor::core::assetops
