// The bridge as the kit's editor host: kit commands read the open documents with their
// unsaved edits and write into them as named undo steps (under the outside agent's name
// while one of its changes runs); file writes become undoable file commands; text sources
// are written into their open buffers; the open pixel-art documents are read, captured and
// changed by prepared batches; approved drawings become one undoable step. Every write
// leaves an undo reference for its card. A dry run works on copies of the open scenes.
// Owns the name writes go under, the last write's undo reference and those copies. Main
// thread only.
//
// host.cpp holds the documents and files, sources.cpp the text sources, art.cpp the art
// documents, drawing.cpp the drawings.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/app/agent/art_host.hpp"
#include "vorn/app/agent/session.hpp"
#include "vorn/app/edit/agentbridge/bridge.hpp"
#include "vorn/core/errs/errs.hpp"

namespace vorn::editor::core::history {
class Command;
}

namespace vorn::app::edit::agentbridge {

class KitHost final : public agent::Host, public agent::ArtHost, public agent::GeneratorHost {
 public:
  // The bridge whose editor, kit session, settings, cards and variants the host uses.
  explicit KitHost(Bridge& b) : b_(b), ctx_(b.Ctx()), cfg_(b.Settings()) {}

  // ---- the kit's editor host ----
  errs::Result<scene::mutate::Result> ApplyFile(std::string_view rel, bool controller, std::string_view step,
                                                const scene::mutate::Tx& tx) override;
  errs::Status ApplyProject(std::string_view section, const format::vntext::Node* node, std::string_view step) override;
  errs::Result<scene::mutate::Result> ApplyScene(std::string_view rel, std::string_view step,
                                                 const scene::mutate::Tx& tx) override;
  errs::Status ApplyScript(const agent::ScriptEdit& e, std::string_view step) override;
  scene::mutate::Document* OpenScene(std::string_view rel) override;
  bool SceneDirty(std::string_view rel) override;
  std::optional<std::string> ScriptText(std::string_view rel) override;
  std::shared_ptr<engine::module::Sections> Sections() override;
  errs::Result<core::ids::AssetID> CreatePrefab(std::string_view scene, std::string_view node,
                                                std::string_view prefab) override;
  errs::Status SetMainScene(std::string_view rel, core::ids::AssetID before, core::ids::AssetID after) override;
  errs::Result<core::ids::AssetID> CreateSceneAsset(std::string_view rel, std::string_view bytes) override;
  errs::Result<std::vector<std::string>> WriteFile(std::string_view rel, std::string_view before, std::string_view after,
                                                   std::string_view step) override;

  // ---- the art documents (art.cpp) ----
  agent::RunResult ReadArt(std::string_view file, std::string_view section, int64_t offset, int64_t limit) override;
  agent::RunResult CaptureArt(std::string_view file, std::string_view frame, std::string_view channel) override;
  agent::RunResult PrepareArt(std::string_view file, uint64_t revision, std::string_view label,
                              const std::vector<art::Operation>& ops) override;
  agent::RunResult CommitArt(preparedArt& p);

  // ---- the image variants of the conversation (the variant tool's) ----
  std::pair<std::string, bool> GeneratedImage(std::string_view variant) override;

  // ---- what the cards use ----
  // The name the next writes go under (an outside agent's, or "" for the panel's agent);
  // gives the one before.
  std::string Via(std::string via) { return std::exchange(via_, std::move(via)); }
  // While on, the open scenes are worked on as copies (a dry run).
  void SetDry(bool on) { dry_ = on; }
  // Forgets the copies of the open scenes the last command worked on.
  void DropCopies() { copies_.clear(); }
  // The undo reference the last write left since ResetUndo (none without a write).
  void ResetUndo() { last_.reset(); }
  const std::shared_ptr<undoRef>& LastUndo() const { return last_; }
  // Whether a card's undo reference may still be undone (its step is still the latest),
  // and its undo.
  bool CanUndo(const undoRef& u);
  errs::Status Undo(const undoRef& u);
  // Writes an approved drawing as one undoable step; the preview loses its drawing.
  agent::RunResult ApplyDrawing(Proposal& p);

  // Re-imports the written project paths, each asset once, and hot-reloads them.
  void Wrote(const std::vector<std::string>& paths);
  // The stamp of a document's state: an open document's identity and history version or
  // text revision, else the file's digest.
  std::string StampOf(std::string_view rel);

 private:
  // The history entry name of a write: "Agent: " or the outside agent's name and ": ".
  std::string stepName(std::string_view name) const;
  errs::Status applyScript(const agent::ScriptEdit& e, std::string_view step);
  bool canUndoScript(const undoRef::script& s);
  errs::Status undoScript(const undoRef::script& s);
  bool canUndoArt(const artUndo& u);
  errs::Status undoArt(const artUndo& u);
  errs::Status runFileCommand(std::shared_ptr<editor::core::history::Command> cmd, std::string_view label);

  Bridge& b_;
  editor::core::context::Editor* const ctx_;
  const Config& cfg_;
  std::string via_;
  std::shared_ptr<undoRef> last_;
  // Copies of open scenes that the dry run in progress works on.
  bool dry_ = false;
  std::vector<std::unique_ptr<scene::mutate::Document>> copies_;
};

}  // namespace vorn::app::edit::agentbridge
