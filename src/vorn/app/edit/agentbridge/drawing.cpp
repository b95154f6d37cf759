// Approved drawings: the drawn PNG, its sidecar, frames and clip written as one undoable
// step of the active scene's history (or, without one, kept only for the card's Undo);
// undo and redo touch only the drawn files, and never a buffer with unsaved changes or a
// file that changed after the drawing. Main thread only.
#include "vorn/app/edit/agentbridge/drawing.hpp"

#include <algorithm>

#include "vorn/app/agent/paint.hpp"
#include "vorn/app/edit/agentbridge/bridge.hpp"
#include "vorn/app/edit/agentbridge/host.hpp"
#include "vorn/editor/core/code/doc.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"

namespace vorn::app::edit::agentbridge {

namespace {

std::string_view drawnSource(std::string_view path) {
  if (path.ends_with(".meta")) path.remove_suffix(5);
  return path;
}

}  // namespace

errs::Status applySourceEdits(editor::core::context::Editor* ed, std::vector<asset::pipeline::SourceEdit> edits,
                              bool reverse) {
  if (ed->Sources == nullptr) return std::unexpected(errs::Plain("the asset pipeline is unavailable"));
  auto [batch, err] = ed->Sources->ApplySources(edits, reverse);
  if (err) return std::unexpected(err);
  if (batch) {
    editor::core::context::Batch b;
    for (const auto& e : batch->Imported) b.Imported.push_back(e.ID);
    for (const auto& [id, e] : batch->Failed) b.Failed.emplace_back(id, e);
    b.Removed = batch->Removed;
    ed->ApplyBatch(&b);
  }
  if (ed->Docs != nullptr) (void)ed->Docs->CheckExternalScripts();
  return {};
}

errs::Status drawingCommand::check(bool reverse) const {
  auto* docs = ed_->Docs;
  for (const auto& e : edits_) {
    const std::string source(drawnSource(e.Path));
    if (docs != nullptr && ed_->Sources != nullptr)
      if (auto [id, ok] = ed_->Sources->Lookup(source); ok)
        if (auto* a = docs->AssetDoc(id); a != nullptr && a->Dirty())
          return std::unexpected(errs::Plain(source + " has unsaved edits; save or discard them first"));
    if (docs != nullptr)
      if (auto* s = docs->Script(e.Path); s != nullptr && (s->Conflict || s->Dirty()))
        return std::unexpected(errs::Plain(e.Path + " has unsaved changes"));
    if (!reverse) continue;
    if (ed_->Sources == nullptr) return std::unexpected(errs::Plain("the asset pipeline is unavailable"));
    auto now = ed_->Sources->SourceBytes(e.Path);
    if (!now) return std::unexpected(now.error());
    if (*now != e.After) return std::unexpected(errs::Plain(e.Path + " changed after the drawing"));
  }
  return {};
}

errs::Status drawingCommand::apply(bool reverse) {
  if (auto ok = check(reverse); !ok) return ok;
  return applySourceEdits(ed_, edits_, reverse);
}

void drawingCommand::keepOnly(const std::vector<std::string>& files) {
  std::erase_if(edits_, [&](const asset::pipeline::SourceEdit& e) {
    return std::find(files.begin(), files.end(), drawnSource(e.Path)) == files.end();
  });
}

agent::RunResult KitHost::ApplyDrawing(Proposal& p) {
  // Taken from the preview first, so the drawing is never applied twice.
  std::shared_ptr<agent::DrawingEdit> d = std::move(p.Preview->Drawing);
  if (d->Files.empty()) return std::unexpected(errs::Plain("the drawing names no file; nothing was applied"));
  const std::string label = stepName("Draw " + d->Files.front());
  auto cmd = std::make_shared<drawingCommand>(label, ctx_, d->Sources);
  last_.reset();
  if (auto ok = runFileCommand(cmd, label); !ok) return std::unexpected(ok.error());
  if (!last_) last_ = std::make_shared<undoRef>(undoRef{.label = label});
  cmd->keepOnly(d->Files);
  last_->drawing = cmd;
  auto out = std::make_shared<agent::Output>(*p.Preview);
  out->DryRun = false;
  out->Files = d->Files;
  out->Created = d->Created;
  out->Drawing.reset();
  return out;
}

}  // namespace vorn::app::edit::agentbridge
