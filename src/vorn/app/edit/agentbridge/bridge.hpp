// The editor's side of every coding agent: its MCP endpoint on loopback behind a token
// that changes with every conversation, the command kit attached to the live project with
// the bridge as the kit's editor host, every write a proposal that waits for the user,
// questions and permissions, and a second endpoint (the proxy) for agents outside.
//
// Rules:
//  1. Request tasks (the endpoints' HTTP tasks) never touch editor state: they hand work
//     to the main thread through `main` (a hop the waiter may abandon: a late hop never
//     runs) and wait, or wait on a proposal's or question's one-slot queue.
//  2. Proposals, questions, `next`, `auto_`, `via_`, `last_` and the export fields belong to
//     the main thread. `panelGeneration_`, `playGrant_` and `docResults_` are atomic,
//     Plan only sits under `planMu_`, the grants under `grantsMu_`.
//  3. A proposal's decision queue is written once, by the main thread; only its request
//     task waits on it.
//  4. A dry run works on a copy of an open scene, so the document's revision, history and
//     dirty flag stay as they were and no component hook runs; the preview records the
//     document's stamp, and when the document moved since, the real run first dry-runs
//     again and refuses unless the changes are the ones previewed.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/app/agent/art_host.hpp"
#include "vorn/app/agent/command.hpp"
#include "vorn/app/agent/mcp/server.hpp"
#include "vorn/app/agent/session.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/core/wait/wait.hpp"
#include "vorn/editor/core/agentui/agentui.hpp"
#include "vorn/engine/version.hpp"

namespace vorn::engine::module {
class Manifest;
}
namespace vorn::script::bind {
class Registry;
}
namespace vorn::editor::core::context {
class Editor;
}
namespace vorn::editor::core::services {
class Exporter;
class Prefabs;
}
namespace vorn::editor::core::agentui {
class PlaytestTrust;
}
namespace vorn::editor::core::history {
class Command;
}
namespace vorn::editor::core::artedit {
class Document;
}
namespace vorn::app::agentui::backend {
struct Config;
}
namespace vorn::app::agent {
struct Shot;
}

namespace vorn::app::edit::agentbridge {

namespace errs = vorn::core::errs;
namespace wait = vorn::core::wait;
using agent::Args;
using agent::Json;
using agent::Output;

// The states of proposals and questions: the agent panel's card states, one enum.
using State = editor::core::agentui::State;
using editor::core::agentui::StateApplied;
using editor::core::agentui::StateApproved;
using editor::core::agentui::StateExpired;
using editor::core::agentui::StateFailed;
using editor::core::agentui::StatePending;
using editor::core::agentui::StateRejected;
using editor::core::agentui::StateUndone;

using ConsoleMessage = editor::core::agentui::ConsoleMessage;
struct assetImage;  // visual.hpp

// The settings under which two playtest screenshots are comparable.
struct captureSetup {
  std::string Scene, Camera, View, Input;
  uint64_t Seed = 0;
  int64_t Tick = 0, Width = 0, Height = 0, Scale = 0;
  bool operator==(const captureSetup&) const = default;
  // Compact JSON, the field names as keys in this order, <, > and & escaped.
  std::string JSON() const;
};
// The lowercase hexadecimal SHA-256 of the setup's JSON followed by the PNG bytes.
std::string captureIdentity(const captureSetup& s, std::string_view png);

// One remembered playtest screenshot of a conversation.
struct visualReceipt {
  std::string ID;
  uint64_t Generation = 0;
  captureSetup Setup;
  std::string PNG;
};

// What an isolated copy of a project may write.
struct playLimits {
  int64_t Files = 25000;
  int64_t Bytes = int64_t(512) << 20;
};
// Copies the project's source folders into target with the unsaved inputs (project path to
// content; "project.vorn" the project file) laid over them; nothing else is copied.
errs::Status materializePlay(std::string_view root, std::string_view target,
                             const std::map<std::string, std::string>& inputs, const playLimits& limits = {});
// Copies the shots an isolated run wrote under ".vorn/cache/runs" into the project's, each
// named after the isolated folder, and rewrites their paths.
errs::Status keepShots(std::string_view root, std::string_view isolated, std::vector<agent::Shot>& shots);

struct Config {
  std::function<std::vector<ConsoleMessage>()> Console;
  bool ConfirmPlay = false;
  std::shared_ptr<const editor::core::agentui::PlaytestTrust> PlaytestTrust;
  // The PNG of the last rendering of "game" or "scene", its frame and the document path.
  std::function<errs::Result<std::tuple<std::string, int64_t, std::string>>(std::string_view view)> Capture;
  std::shared_ptr<editor::core::services::Exporter> Exporter;
  std::function<errs::Result<std::string>(std::string_view folder)> NewEmptyProject;
  std::function<void(std::string_view folder)> SwitchProject;
  editor::core::context::Editor* Ctx = nullptr;
  std::shared_ptr<engine::module::Manifest> Modules;
  std::function<void(std::function<void()>)> OnMain;
  std::string Command;
  std::string System;  // empty: the default instructions
  std::function<errs::Result<std::shared_ptr<const agent::mcp::DocRegistry>>()> Docs;
  std::shared_ptr<script::bind::Registry> Bindings;
  std::chrono::milliseconds Timeout{0};      // how long a request waits for the user; 0: 600 s
  std::chrono::milliseconds MainTimeout{0};  // how long it waits for the main thread; 0: 60 s
  std::function<void(const struct Proposal&)> OnProposal;
  std::function<void()> ProjectChanged;
  std::function<bool()> ProxyConfirm;
  std::function<void(std::string_view tool, std::string_view args)> OnExternal;
  editor::core::services::Prefabs* Prefabs = nullptr;
  // The playtest runner; set, the bridge answers scene.run itself.
  agent::Runner Run;
  // The project's asset pipeline, shared for the kit session (may be absent).
  std::shared_ptr<asset::pipeline::Pipeline> Pipeline;
  std::string Version{engine::Version};
};

// An art edit committed from a card: the art editing document and its revision right
// after the commit, which must still be current for the card's Undo.
struct artUndo {
  std::weak_ptr<editor::core::artedit::Document> owner;
  core::ids::AssetID asset{};
  uint64_t revision = 0;
};

// What an applied change leaves for its card's Undo.
struct undoRef {
  uint32_t doc = 0;  // the scene document whose history holds the step; 0 for none
  std::string label;
  int depth = 0;  // undo entries of that history right after the step
  struct script {
    std::string rel;
    uint64_t rev = 0;
    bool open = false, created = false;
    std::string before, after;
    std::shared_ptr<void> assets;  // the asset-operations log that created the file
  };
  std::optional<script> src;
  std::shared_ptr<editor::core::history::Command> drawing;  // a file or drawing command
  std::optional<artUndo> art;
};

class drawingCommand;
struct preparedArt;

// The images of the last successful variant request and the conversation that made them.
struct variantSet {
  uint64_t generation = 0;
  std::map<std::string, std::string, std::less<>> bytes;  // variant identifier to PNG
};

struct Proposal {
  int64_t ID = 0;
  std::string Command;
  agent::Args Args;
  std::shared_ptr<Output> Preview;
  bool Destructive = false;
  agentbridge::State State = StatePending;
  std::shared_ptr<Output> Result;
  std::string Err;
  std::shared_ptr<undoRef> undo;
  wait::Slot<bool> decide;
  std::string Via;
  uint64_t generation = 0;
  std::string stamp;  // the document's state at the dry run
};

using Option = editor::core::agentui::Option;

struct Question {
  int64_t ID = 0;
  std::string Text;
  std::vector<Option> Options;
  bool Multiple = false, Other = true;
  agentbridge::State State = StatePending;
  std::string Answer;
  wait::Slot<std::string> answer;
};

class Bridge final : public agent::Host,
                     public agent::mcp::Source,
                     public agent::ArtHost,
                     public agent::GeneratorHost {
 public:
  static errs::Result<std::shared_ptr<Bridge>> Start(Config cfg);
  ~Bridge() override;

  errs::Error Close();
  // Fills the back end's binding, folder, command, endpoint, token and system text.
  void Backend(agentui::backend::Config& c) const;
  std::pair<std::string, std::string> ContextBase() const;
  void Rebind();
  void RevokePlaytest() { playGrant_ = 0; }
  struct Budgets {
    int64_t TreeNodes = 0, TreeDepth = 0, DocResults = 0, ScriptLines = 0;
  };
  void SetBudgets(const Budgets& b);
  const std::string& Binding() const { return binding_; }
  std::string URL() const;
  std::string Token() const;
  editor::core::context::Editor* Ctx() const { return ctx_; }
  agent::Session* Kit() const { return sess_.get(); }
  // The default system instructions.
  static std::string_view Instructions();

  // ---- the MCP source of the main endpoint ----
  errs::Result<std::vector<std::string>> Paths() override;
  const project::Project& Project() override;
  errs::Result<std::string> Rel(std::string_view path) override;
  errs::Result<std::shared_ptr<Output>> Run(std::string_view name, const Args& a) override;

  // Runs fn on the main thread and waits (at most the main-thread limit); the hop is
  // abandoned and fn never runs when the limit passes before it began.
  errs::Status main(const std::function<void()>& fn);
  errs::Result<std::shared_ptr<Output>> run(std::string_view name, const Args& a);

  // ---- proposals ----
  errs::Result<std::shared_ptr<Output>> proposeVia(const agent::Command& c, const Args& a, std::string via, bool now,
                                                   uint64_t generation);
  errs::Result<std::shared_ptr<Proposal>> preview(const agent::Command& c, const Args& a, const std::string& via, bool now);
  // The command's dry run on the live documents under the outside agent's name; error
  // problems are an error.
  errs::Result<std::shared_ptr<Output>> dryRun(std::string_view name, const Args& a, const std::string& via);
  errs::Result<std::shared_ptr<Output>> apply(Proposal& p);
  errs::Result<bool> await(const std::shared_ptr<Proposal>& p);
  const std::vector<std::shared_ptr<Proposal>>& Proposals() const { return proposals_; }
  std::vector<std::shared_ptr<Proposal>> Pending() const;
  bool Decide(int64_t id, bool apply);
  void RejectAll();
  bool cancelled(uint64_t generation) const { return generation != 0 && generation != panelGeneration_.load(); }
  uint64_t Generation() const { return panelGeneration_.load(); }
  bool PlanOnly() const;
  void SetPlanOnly(bool on);
  bool AutoApply() const { return auto_; }
  void SetAutoApply(bool on) { auto_ = on; }
  bool CanUndo(int64_t id);
  errs::Status Undo(int64_t id);

  // ---- questions and permissions ----
  std::pair<std::string, bool> ask(const Args& a);
  const std::vector<std::shared_ptr<Question>>& Questions() const { return questions_; }
  errs::Status Answer(int64_t id, const std::vector<int64_t>& picked, std::string_view text);
  errs::Status askPermit(std::string_view prompt, uint64_t generation, std::string_view scope, bool playtest);
  errs::Status permitPlaytest(std::string_view prompt, uint64_t generation);

  // ---- the proxy for outside agents ----
  // Whether the user wants outside agents' writes to wait (false without the preference).
  bool ProxyConfirmed() const { return cfg_.ProxyConfirm ? cfg_.ProxyConfirm() : false; }
  errs::Result<std::pair<std::string, std::string>> StartProxy();
  errs::Result<std::shared_ptr<Output>> RunVia(std::string via, bool now, std::string_view name, const Args& a);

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

  // Re-imports the written project paths, each asset once, and hot-reloads them.
  void Wrote(const std::vector<std::string>& paths);
  // The history entry name of a write: "Agent: " or the outside agent's name and ": ".
  std::string stepName(std::string_view name) const;
  // The stamp of a document's state: an open document's identity and history version or
  // text revision, else the file's digest.
  std::string stampOf(std::string_view rel);

  // ---- the scene context ----
  std::string sceneContext(bool details);
  errs::Result<std::string> SceneSnapshot();

  // ---- document operations (save, undo, redo) ----
  errs::Result<std::shared_ptr<Output>> documentOperation(const Args& a, std::string_view op);

  // The editor-only tools: the scene context, material source and ask tools, then the
  // visual tools, then the delivery tools.
  std::vector<agent::mcp::Tool> tools();

  // ---- visual tools (read only; visual.cpp) ----
  std::vector<agent::mcp::Tool> visualTools();
  errs::Result<std::shared_ptr<Output>> viewAsset(const Args& a);
  errs::Result<std::shared_ptr<Output>> contactSheet(const Args& a);
  errs::Result<std::shared_ptr<Output>> captureView(const Args& a);
  // On the main thread: the asset a reference names (its identity, project path or source path).
  errs::Result<core::ids::AssetID> resolveImage(std::string_view ref);
  // The asset's pixels in a view ("preview", "source" or "imported"), waiting up to 5 s for a
  // preview being prepared.
  errs::Result<assetImage> assetPixels(std::string_view ref, std::string_view view);
  struct cellPage {
    std::vector<Json> refs;
    int64_t total = 0, offset = 0;
  };
  errs::Result<cellPage> selectCells(const Args& a, uint64_t generation);

  // ---- frame comparison and play snapshots (frames.cpp) ----
  // On the main thread: the editor's unsaved source buffers (and then its unsaved scenes and
  // project file) by project path; none when no script, asset text or prefab is unsaved.
  std::optional<std::map<std::string, std::string>> playOverlay();
  // On the main thread: remembers the report's shots as receipts and writes their identities.
  void rememberShots(agent::RunReport& r, uint64_t generation, std::string_view scene, const agent::RunRequest& req);
  agent::mcp::Tool compareTool();
  errs::Result<std::shared_ptr<Output>> compareFrames(const Args& a);
  const std::vector<visualReceipt>& Captures() const { return captures_; }

  // ---- playtests (playtest.cpp) ----
  errs::Result<std::shared_ptr<Output>> sceneRun(const Args& a);
  struct sceneToRun {
    std::string path;  // the scene file to run; empty: the project's main scene
    std::vector<std::string> notes;
    bool temporary = false;  // a copy under ".vorn/tmp/agent" that goes after the run
  };
  // On the main thread: the scene file of "file" (empty: the main scene), or a temporary
  // copy of its open document when that has unsaved changes.
  errs::Result<sceneToRun> runScene(std::string_view file);

  // ---- delivery (each asks the user's permission; none is a proposal) ----
  std::vector<agent::mcp::Tool> deliveryTools();
  errs::Result<std::shared_ptr<Output>> newProject(const Args& a);
  errs::Result<std::shared_ptr<Output>> saveDocuments(const Args& a);
  errs::Result<std::shared_ptr<Output>> exportGame(const Args& a);
  errs::Result<std::shared_ptr<Output>> runExport(const Args& a);

  // ---- art documents (art.cpp) ----
  agent::RunResult ReadArt(std::string_view file, std::string_view section, int64_t offset, int64_t limit) override;
  agent::RunResult CaptureArt(std::string_view file, std::string_view frame, std::string_view channel) override;
  agent::RunResult PrepareArt(std::string_view file, uint64_t revision, std::string_view label,
                              const std::vector<art::Operation>& ops) override;
  agent::RunResult commitArt(preparedArt& p);
  bool canUndoArt(const artUndo& u);
  errs::Status undoArt(const artUndo& u);

  // ---- drawings (drawing.cpp) ----
  // Writes an approved drawing as one undoable step; the preview loses its drawing.
  agent::RunResult applyDrawing(Proposal& p);

  // ---- image variants (variants.cpp) ----
  agent::RunResult generateVariants(const Args& a);
  agent::mcp::Tool generatorTool();
  std::pair<std::string, bool> GeneratedImage(std::string_view variant) override;

 private:
  Bridge() = default;
  errs::Status applyScript(const agent::ScriptEdit& e, std::string_view step);
  bool canUndoScript(const undoRef::script& s);
  errs::Status undoScript(const undoRef::script& s);
  errs::Result<std::string> materialSource(const Args& a);
  std::vector<agent::mcp::Extra> resources();
  void trim();
  errs::Status runFileCommand(std::shared_ptr<editor::core::history::Command> cmd, std::string_view label);
  std::chrono::milliseconds waitLimit() const;
  std::chrono::milliseconds mainLimit() const;

  Config cfg_;
  std::string binding_;
  editor::core::context::Editor* ctx_ = nullptr;
  std::unique_ptr<agent::Session> sess_;
  std::unique_ptr<agent::mcp::HTTP> http_;
  std::unique_ptr<agent::mcp::HTTP> proxy_;
  std::shared_ptr<agent::mcp::Source> proxySource_;
  std::atomic<int64_t> docResults_{0};
  std::atomic<uint64_t> panelGeneration_{1};
  std::atomic<uint64_t> playGrant_{0};
  std::mutex grantsMu_;
  std::map<std::string, uint64_t, std::less<>> grants_;
  std::vector<std::shared_ptr<Proposal>> proposals_;
  std::vector<std::shared_ptr<Question>> questions_;
  int64_t next_ = 0;
  bool auto_ = false;
  mutable std::mutex planMu_;
  bool planOnly_ = false;
  std::string via_;
  std::shared_ptr<undoRef> last_;
  std::vector<visualReceipt> captures_;  // oldest first, at most 8
  // The conversation's last export: its folder, target, seal and generation.
  std::string exportPath_, exportTarget_;
  std::array<uint8_t, 32> exportSeal_{};
  uint64_t exportGeneration_ = 0;
  variantSet variants_;  // main thread
  // Copies of open scenes that the dry run in progress works on.
  bool dry_ = false;
  std::vector<std::unique_ptr<scene::mutate::Document>> copies_;
  std::shared_ptr<Bridge> self_;  // weak owner for hops
  std::weak_ptr<Bridge> weak_;
};

// An object schema of the given properties that allows no others.
Json closedSchema(Json props, std::vector<std::string> required);
// An editor-only tool answered by an output handler.
agent::mcp::Tool outputTool(std::string name, std::string description, Json schema, bool readOnly,
                            std::function<errs::Result<std::shared_ptr<Output>>(const Args&)> handler);

// "the change has errors, nothing was applied: " and the error problems' messages.
errs::Error problemsErr(const Output& o);
// Whether a dry run's changes remove data that nothing in them puts back.
bool destroysData(const std::vector<scene::mutate::Change>& changes);

}  // namespace vorn::app::edit::agentbridge
