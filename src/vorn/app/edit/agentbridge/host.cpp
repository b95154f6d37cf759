// The bridge as the kit's editor host: kit commands read the open documents with their
// unsaved edits and write into them as named undo steps; file writes become undoable file
// commands; every write leaves an undo reference for its card, and the card's Undo undoes
// it while it is still the latest step. Main thread only.
#include "vorn/app/edit/agentbridge/host.hpp"

#include <algorithm>

#include "vorn/app/edit/agentbridge/drawing.hpp"
#include "vorn/app/edit/agentbridge/variants.hpp"
#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/core/digest/sha256.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/assetops/assetops.hpp"
#include "vorn/editor/core/code/doc.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/history/commands/commands.hpp"
#include "vorn/editor/core/projectedit/projectedit.hpp"
#include "vorn/editor/core/services/prefabs.hpp"
#include "vorn/engine/module/sections.hpp"
#include "vorn/project/project.hpp"
#include "vorn/scene/mutate/blocks.hpp"
#include "vorn/scene/mutate/document.hpp"
#include "vorn/scene/scene.hpp"

namespace vorn::app::edit::agentbridge {

namespace docns = vorn::editor::core::document;
namespace hist = vorn::editor::core::history;
namespace mutate = vorn::scene::mutate;
namespace strs = vorn::core::strs;
using vorn::core::ids::AssetID;

namespace {

// Project files written through the asset pipeline's journalled source transaction as one
// undoable step; undo writes the earlier bytes back.
class fileCommand final : public hist::Command {
 public:
  fileCommand(std::string label, editor::core::context::Editor* ed, std::vector<asset::pipeline::SourceEdit> edits)
      : label_(std::move(label)), ed_(ed), edits_(std::move(edits)) {}
  std::string Label() const override { return label_; }
  bool Merge(hist::Command&) override { return false; }
  // Do and Undo hand over the same edits; only the last argument turns the direction round. The
  // target is ignored, so the command also runs with a null one when there is no history.
  errs::Status Do(hist::Target*) override { return applySourceEdits(ed_, edits_, false); }
  errs::Status Undo(hist::Target*) override { return applySourceEdits(ed_, edits_, true); }

 private:
  std::string label_;
  editor::core::context::Editor* ed_;
  std::vector<asset::pipeline::SourceEdit> edits_;
};

// The project's main scene changed from before to after, and back.
class mainSceneEdit final : public hist::Command {
 public:
  mainSceneEdit(std::string name, project::Project* p, AssetID before, AssetID after)
      : name_(std::move(name)), p_(p), before_(before), after_(after) {}
  std::string Label() const override { return name_; }
  bool Merge(hist::Command&) override { return false; }
  // The change names both the scene it starts from and the one it goes to, so Undo is the same
  // call with the pair swapped.
  errs::Status Do(hist::Target*) override { return project::ChangeMainScene(*p_, before_, after_); }
  errs::Status Undo(hist::Target*) override { return project::ChangeMainScene(*p_, after_, before_); }

 private:
  std::string name_;
  project::Project* p_;
  AssetID before_, after_;
};

// A new scene file created through the command's own asset-operations log.
class newSceneEdit final : public hist::Command {
 public:
  newSceneEdit(std::string name, std::string rel, editor::core::context::Editor* ed, std::string data)
      : name_(std::move(name)), rel_(std::move(rel)), ed_(ed), data_(std::move(data)) {}
  std::string Label() const override { return name_; }
  bool Merge(hist::Command&) override { return false; }
  // The first run creates the file and keeps its ID; a run after an Undo replays the command's own
  // log instead of creating again. done_ is set only after success, so a failed creation is tried
  // afresh next time.
  errs::Status Do(hist::Target*) override {
    if (done_) return files_.Redo(*ed_);
    auto [id, err] = files_.CreateFile(*ed_, rel_, data_);
    if (err) return std::unexpected(err);
    id_ = id;
    done_ = true;
    return {};
  }
  errs::Status Undo(hist::Target*) override { return files_.Undo(*ed_); }
  // Holds the created asset only once Do has succeeded; CreateSceneAsset reads it after Exec for
  // that reason.
  AssetID ID() const { return id_; }

 private:
  std::string name_, rel_;
  editor::core::context::Editor* ed_;
  std::string data_;
  AssetID id_{};
  bool done_ = false;
  editor::core::assetops::Ops files_;
};

std::string hostHex(std::string_view bytes) {
  const auto sum = vorn::core::digest::Of(bytes);
  return strs::HexEncode(sum.data(), sum.size());
}

}  // namespace

// Art and script references are judged by their own checks. Any other one must first pass its
// drawing's check, if it has a drawing, and then still be the latest step of its document's
// history.
bool KitHost::CanUndo(const undoRef& u) {
  if (u.art) return canUndoArt(*u.art);
  if (u.src) return canUndoScript(*u.src);
  if (auto* drawn = dynamic_cast<drawingCommand*>(u.drawing.get()); drawn != nullptr && !drawn->check(true))
    return false;
  auto* d = ctx_->Docs != nullptr ? ctx_->Docs->Get(u.doc) : nullptr;
  // Document 0 means the write went into no history, so only a command kept in the reference
  // itself can take it back.
  if (u.doc == 0) return u.drawing != nullptr;
  // The depth is the cursor just after the write. If that was 5 and another step moved it to 6,
  // the card's Undo is off; undoing that other step brings it back to 5 and the card may undo
  // again.
  if (d == nullptr || d->History.Cursor() != u.depth) return false;
  // The depth alone is not enough: undo the step, make a different one, and the cursor is at the
  // same place again. The label tells the two apart.
  auto [labels, redo] = d->History.Labels(1);
  return !labels.empty() && labels[0] == u.label;
}

// Call it only after CanUndo has accepted the same reference: the drawing and the document are
// used here without a null check. The branches follow the same order as there, and a failure is
// handed back as it came.
errs::Status KitHost::Undo(const undoRef& u) {
  if (u.art) {
    if (auto ok = undoArt(*u.art); !ok) return ok;
  } else if (u.src) {
    if (auto ok = undoScript(*u.src); !ok) return ok;
  } else if (u.doc == 0) {
    if (auto ok = u.drawing->Undo(nullptr); !ok) return ok;
  } else {
    auto* d = ctx_->Docs->Get(u.doc);
    if (auto ok = d->History.Undo(); !ok) return ok;
    // The undone step may have been what created the selected nodes, so the selection is pruned
    // once the history has moved.
    ctx_->PruneSelectionOf(u.doc);
  }
  return {};
}

std::pair<std::string, bool> KitHost::GeneratedImage(std::string_view variant) { return b_.Variants().Image(variant); }

// The name becomes both the history label and the label in the undo reference. CanUndo compares
// the two, so a writer builds it once and uses that value for both.
std::string KitHost::stepName(std::string_view name) const {
  if (!via_.empty()) return via_ + ": " + std::string(name);
  return "Agent: " + std::string(name);
}

// The prefix says where the state was read from: "scene:", "source:" or "file:". An open document
// wins over the disk, so unsaved edits change the stamp, and opening or closing a document changes
// it even when its content stays the same.
std::string KitHost::StampOf(std::string_view rel) {
  if (auto* docs = ctx_->Docs) {
    if (auto* d = docs->Find(rel))
      return "scene:" + std::to_string(d->ID) + ":" + std::to_string(d->History.Version()) + ":" +
             std::to_string(d->Scene() != nullptr ? d->Scene()->Revision() : 0);
    if (auto* s = docs->Script(rel)) return "source:" + std::to_string(s->ID) + ":" + std::to_string(s->Code->Rev());
  }
  // Any failed read gives "file:absent", so a file that cannot be read has the same stamp as one
  // that is not there.
  auto bytes = agent::ReadIn(ctx_->Project->Root, rel);
  return bytes ? "file:" + hostHex(*bytes) : std::string("file:absent");
}

// The host owns what it returns, in copies_, and the pointer is good until DropCopies. Null means
// that the scene is not open or, in a dry run, that its copy could not be loaded.
scene::mutate::Document* KitHost::OpenScene(std::string_view rel) {
  auto* docs = ctx_->Docs;
  auto* d = docs != nullptr ? docs->Find(rel) : nullptr;
  if (d == nullptr || d->Scene() == nullptr) return nullptr;
  const bool prefab = rel.size() > 8 && rel.ends_with(".vnprefab");
  // Starts from the kit's environment and lets the open documents' types and resolver replace the
  // kit's where they are set; ApplyScene builds its own the same way.
  mutate::Env env = b_.Kit()->Env();
  if (docs->Types()) env.Types = docs->Types();
  if (docs->Resolver() != nullptr) env.Resolver = docs->Resolver();
  if (dry_) {
    // A dry run works on a copy: the document keeps its revision, history and dirty flag,
    // and no component hook with side effects runs.
    env.OnAdd = nullptr;
    env.OnRemove = nullptr;
    // Encoding the open document, rather than reading its file, carries the unsaved edits into the
    // copy.
    auto copy = mutate::Document::Load(docns::Encode(*d), std::string(rel), env);
    if (!copy) return nullptr;
    (*copy)->Prefab = prefab;
    // The vector holds owning pointers, so when it grows the documents themselves stay where they
    // are and pointers given out earlier remain valid.
    copies_.push_back(std::move(*copy));
    return copies_.back().get();
  }
  copies_.push_back(mutate::Document::Wrap(*d->Scene(), std::string(rel), prefab, env));
  return copies_.back().get();
}

bool KitHost::SceneDirty(std::string_view rel) {
  auto* d = ctx_->Docs != nullptr ? ctx_->Docs->Find(rel) : nullptr;
  return d != nullptr && d->Dirty();
}

// Runs the operations as one step in the open document's own history, whichever document is
// active. The step takes its label from stepName, not from tx.
errs::Result<scene::mutate::Result> KitHost::ApplyScene(std::string_view rel, std::string_view step,
                                                       const scene::mutate::Tx& tx) {
  auto* d = ctx_->Docs != nullptr ? ctx_->Docs->Find(rel) : nullptr;
  if (d == nullptr) return std::unexpected(errs::Plain(std::string(rel) + " is not open in the editor"));
  const std::string name = stepName(step);
  mutate::Env env = b_.Kit()->Env();
  if (ctx_->Docs->Types()) env.Types = ctx_->Docs->Types();
  if (ctx_->Docs->Resolver() != nullptr) env.Resolver = ctx_->Docs->Resolver();
  auto cmd = std::make_unique<hist::commands::Mutation>(name, env, mutate::Tx{name, tx.Ops});
  // The history takes over the command, so its address is kept beforehand to read the result after
  // Exec has succeeded.
  auto* raw = cmd.get();
  if (auto ok = d->History.Exec(std::move(cmd)); !ok) return std::unexpected(ok.error());
  // The cursor has to be read after Exec, when it already counts this step; CanUndo compares
  // against that value.
  last_ = std::make_shared<undoRef>(undoRef{.doc = d->ID, .label = name, .depth = d->History.Cursor()});
  if (const auto* r = raw->Result()) return *r;
  return mutate::Result{};
}

// The step lands in the active document's history, which need not have anything to do with the
// file. The undo reference therefore names that document, and later steps made there block the
// card's Undo. A play document counts as no active document.
errs::Status KitHost::runFileCommand(std::shared_ptr<hist::Command> cmd, std::string_view label) {
  auto* active = ctx_->Docs != nullptr ? ctx_->Docs->Active() : nullptr;
  if (active != nullptr && !active->IsPlay()) {
    // The step goes into the active scene's history, so Edit → Undo reverts the file too.
    struct shared final : public hist::Command {
      std::shared_ptr<hist::Command> c;
      std::string Label() const override { return c->Label(); }
      bool Merge(hist::Command&) override { return false; }
      errs::Status Do(hist::Target* t) override { return c->Do(t); }
      errs::Status Undo(hist::Target* t) override { return c->Undo(t); }
    };
    // The history wants sole ownership while the caller holds a shared pointer, so a thin wrapper
    // goes into the history and forwards to the shared command.
    auto wrap = std::make_unique<shared>();
    wrap->c = cmd;
    if (auto ok = active->History.Exec(std::move(wrap)); !ok) return ok;
    last_ = std::make_shared<undoRef>(undoRef{.doc = active->ID, .label = std::string(label), .depth = active->History.Cursor()});
    return {};
  }
  // Without a scene history the write is made outside any history, and its card offers no
  // Undo (unlike a drawing, whose card keeps its command).
  return cmd->Do(nullptr);
}

// The caller passes the bytes it read as before and the new ones as after; both travel in the
// edit, which is what makes the step reversible. The result lists the one path written.
errs::Result<std::vector<std::string>> KitHost::WriteFile(std::string_view rel, std::string_view before,
                                                         std::string_view after, std::string_view step) {
  const std::string path(rel);
  // A file open with unsaved changes is never written behind the editor's back.
  if (auto* docs = ctx_->Docs) {
    // A buffer in conflict is refused even when it is not dirty.
    if (auto* s = docs->Script(path); s != nullptr && (s->Dirty() || s->Conflict))
      return std::unexpected(errs::Plain(path + " has unsaved changes in the editor; save it first"));
    // Asset documents are found by ID, so the path first goes through the pipeline; a path it does
    // not know has no such document to protect.
    if (ctx_->Pipeline != nullptr)
      if (auto [id, ok] = ctx_->Pipeline->Lookup(path); ok)
        if (auto* a = docs->AssetDoc(id); a != nullptr && a->Dirty())
          return std::unexpected(errs::Plain(path + " has unsaved changes in the editor; save it first"));
  }
  const std::string name = stepName(step);
  asset::pipeline::SourceEdit e;
  e.Path = path;
  e.Before = std::string(before);
  e.After = std::string(after);
  auto cmd = std::make_shared<fileCommand>(name, ctx_, std::vector<asset::pipeline::SourceEdit>{e});
  if (auto ok = runFileCommand(cmd, name); !ok) return std::unexpected(ok.error());
  return std::vector<std::string>{path};
}

// Edits a controller or animation file in memory and then writes it through WriteFile, which
// brings the unsaved-changes check and the undo step with it. The bytes parsed are the same ones
// passed as before, so the edit and its undo start from one reading of the file.
errs::Result<scene::mutate::Result> KitHost::ApplyFile(std::string_view rel, bool controller, std::string_view step,
                                                      const scene::mutate::Tx& tx) {
  auto bytes = agent::ReadIn(ctx_->Project->Root, rel);
  if (!bytes) return std::unexpected(bytes.error());
  errs::Result<mutate::Result> r = std::unexpected(errs::Error());
  std::string after;
  if (controller) {
    auto d = mutate::CtrlDocument::Load(*bytes, std::string(rel));
    if (!d) return std::unexpected(d.error());
    r = (*d)->Apply(tx.Label, tx.Ops);
    if (r) after = (*d)->Bytes();
  } else {
    auto d = mutate::AnimDocument::Load(*bytes, std::string(rel));
    if (!d) return std::unexpected(d.error());
    r = (*d)->Apply(tx.Label, tx.Ops);
    if (r) after = (*d)->Bytes();
  }
  // A failed Apply leaves after empty, so returning here is what keeps an empty file from being
  // written.
  if (!r) return r;
  if (auto w = WriteFile(rel, *bytes, after, step); !w) return std::unexpected(w.error());
  return r;
}

errs::Status KitHost::ApplyProject(std::string_view section, const format::vntext::Node* node, std::string_view step) {
  auto edit = std::make_unique<editor::core::projectedit::Edit>();
  edit->Name = stepName(step);
  edit->Project = ctx_->Project;
  edit->Sections = ctx_->Sections;
  edit->ID = std::string(section);
  // The command may stay in the history long after this call, so it gets its own copy of the node.
  // A null node leaves After unset.
  if (node != nullptr) edit->After = node->Clone();
  edit->Changed = cfg_.ProjectChanged;
  auto* active = ctx_->Docs != nullptr ? ctx_->Docs->Active() : nullptr;
  if (active != nullptr && !active->IsPlay()) {
    // Copied out before the move below, after which edit is null.
    const std::string label = edit->Name;
    if (auto ok = active->History.Exec(std::move(edit)); !ok) return ok;
    last_ = std::make_shared<undoRef>(undoRef{.doc = active->ID, .label = label, .depth = active->History.Cursor()});
    return {};
  }
  // With no scene history the edit is applied once and dropped on return, leaving no undo
  // reference.
  return edit->Do(nullptr);
}

// The empty owner makes this a shared pointer that counts nothing and deletes nothing: dropping
// the last one leaves the editor's sections alone.
std::shared_ptr<engine::module::Sections> KitHost::Sections() {
  // The editor's sections live as long as the editor; the kit reads them through this.
  return std::shared_ptr<engine::module::Sections>(std::shared_ptr<void>(), ctx_->Sections);
}

// Finds the node through the mutation document, turns its handle into the node's ID, and lets the
// prefab service do the work on the open document. The reference afterwards relies on the service
// having recorded its step in that document's history under the name passed to it.
errs::Result<AssetID> KitHost::CreatePrefab(std::string_view scene, std::string_view node, std::string_view prefab) {
  auto* d = ctx_->Docs != nullptr ? ctx_->Docs->Find(scene) : nullptr;
  if (d == nullptr || cfg_.Prefabs == nullptr)
    return std::unexpected(errs::Plain(std::string(scene) + " is not open in the editor"));
  auto* doc = OpenScene(scene);
  if (doc == nullptr) return std::unexpected(errs::Plain(std::string(scene) + " is not open in the editor"));
  auto h = doc->Node(node);
  if (!h) return std::unexpected(h.error());
  const core::ids::NodeID id = d->Scene()->IsAlive(*h) ? d->Scene()->ID(*h) : core::ids::NodeID{};
  const std::string name = stepName("Create Prefab");
  auto made = cfg_.Prefabs->CreateAt(d, id, prefab, name);
  if (!made) return made;
  last_ = std::make_shared<undoRef>(undoRef{.doc = d->ID, .label = name, .depth = d->History.Cursor()});
  return made;
}

errs::Status KitHost::SetMainScene(std::string_view rel, AssetID before, AssetID after) {
  auto* docs = ctx_->Docs;
  if (docs == nullptr) return std::unexpected(errs::Plain("document manager is unavailable"));
  auto* d = docs->Active();
  // The step needs a history to live in. With no active document, or only a play, the scene at rel
  // is opened and its history takes the step.
  if (d == nullptr || d->IsPlay()) {
    auto opened = docs->Open(rel);
    if (!opened) return std::unexpected(opened.error());
    d = *opened;
  }
  const std::string name = stepName("Set main scene");
  if (auto ok = d->History.Exec(std::make_unique<mainSceneEdit>(name, ctx_->Project, before, after)); !ok) return ok;
  last_ = std::make_shared<undoRef>(undoRef{.doc = d->ID, .label = name, .depth = d->History.Cursor()});
  // Told only once the step has gone through; mainSceneEdit carries no callback of its own, unlike
  // the edit in ApplyProject.
  if (cfg_.ProjectChanged) cfg_.ProjectChanged();
  return {};
}

// Prefers a step in the active document's history. Without one it falls back to the editor's own
// creation log, which sets no undo reference here, and with neither it fails without creating
// anything.
errs::Result<AssetID> KitHost::CreateSceneAsset(std::string_view rel, std::string_view bytes) {
  const std::string name = stepName("Create scene");
  auto* d = ctx_->Docs != nullptr ? ctx_->Docs->Active() : nullptr;
  if (d != nullptr && !d->IsPlay()) {
    auto cmd = std::make_unique<newSceneEdit>(name, std::string(rel), ctx_, std::string(bytes));
    auto* raw = cmd.get();
    if (auto ok = d->History.Exec(std::move(cmd)); !ok) return std::unexpected(ok.error());
    last_ = std::make_shared<undoRef>(undoRef{.doc = d->ID, .label = name, .depth = d->History.Cursor()});
    return raw->ID();
  }
  if (ctx_->Creation != nullptr) {
    auto [id, err] = ctx_->Creation->CreateFile(rel, bytes);
    if (err) return std::unexpected(err);
    return id;
  }
  return std::unexpected(errs::Plain("asset history is unavailable"));
}

// Imports the assets one at a time but applies them as a single batch at the end, so the editor is
// updated once for the whole write.
void KitHost::Wrote(const std::vector<std::string>& paths) {
  auto* src = ctx_->Sources;
  if (src == nullptr) return;
  editor::core::context::Batch b;
  std::vector<AssetID> seen;
  for (const auto& p : paths) {
    auto [id, ok] = src->Lookup(p);
    // Unknown paths are passed over. Two paths that belong to one asset, say both to ID 7, import
    // it once, on the first of them.
    if (!ok || std::find(seen.begin(), seen.end(), id) != seen.end()) continue;
    seen.push_back(id);
    auto [batch, err] = src->Import({id});
    if (!err && batch)
      for (const auto& [fid, e] : batch->Failed) b.Failed.emplace_back(fid, e);
    // An asset whose entry is gone or marked missing is left out of the imported list.
    if (auto e = src->Entry(id); e && !e->Missing) b.Imported.push_back(id);
  }
  ctx_->ApplyBatch(&b);
}

}  // namespace vorn::app::edit::agentbridge
