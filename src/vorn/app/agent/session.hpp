// A project opened for agent commands: the loaded project file, the component types,
// the module manifest, the asset pipeline with its index, the prefab library and, inside
// the editor, the editor itself as a Host. The file operations every command uses live
// here: the check that a path stays in the project, reads, atomic writes followed by a
// re-import, creation of new assets, asset lookup and labels.
//
// A Kit holds what is built once per process (registries, manifest, importers); each
// command opens its own Session on it and closes it when done, so the project's asset
// index is held only while a command runs.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/project/project.hpp"
#include "vorn/scene/mutate/document.hpp"
#include "vorn/scene/mutate/op.hpp"

namespace vorn::scene {
class Types;
}
namespace vorn::scene::sceneio {
class Library;
}
namespace vorn::scene::mutate {
class DataDocument;
class AnimDocument;
class CtrlDocument;
}
namespace vorn::engine::module {
class Manifest;
class Sections;
}  // namespace vorn::engine::module
namespace vorn::script::bind {
class Registry;
}
namespace vorn::script::workspace {
class Workspace;
}
namespace vorn::script::bind::manifest {
struct Manifest;
struct CompMethod;
}  // namespace vorn::script::bind::manifest
namespace vorn::schema {
class Registry;
}
namespace vorn::asset::pipeline {
class Pipeline;
class ImporterRegistry;
}  // namespace vorn::asset::pipeline
namespace vorn::app::projects {
class AssetPipeline;
}
namespace vorn::format::vntext {
struct Node;
}
namespace vorn::asset {
struct ShaderArtifact;
}
namespace vorn::render::material {
struct Shader;
}

namespace vorn::app::agent {

// A headless play-test request and its report (the runner fills them).
struct RunRequest;
struct RunReport;
using Runner = std::function<core::errs::Result<std::shared_ptr<RunReport>>(const project::Project&, const RunRequest&)>;

struct Options {
  Runner Run;
};

struct Budget {
  int64_t TreeNodes = 0;
  int64_t TreeDepth = 0;
  int64_t ScriptLines = 0;
};

// A script change handed to the editor.
struct ScriptEdit {
  std::string Rel, Before, After;
  int64_t Line = 0;
  bool New = false;
};

// What a Session needs of a running editor.
class Host {
 public:
  virtual ~Host() = default;
  virtual core::errs::Result<scene::mutate::Result> ApplyFile(std::string_view rel, bool controller,
                                                              std::string_view step, const scene::mutate::Tx& tx) = 0;
  virtual core::errs::Status ApplyProject(std::string_view section, const format::vntext::Node* node,
                                          std::string_view step) = 0;
  virtual core::errs::Result<scene::mutate::Result> ApplyScene(std::string_view rel, std::string_view step,
                                                               const scene::mutate::Tx& tx) = 0;
  virtual core::errs::Status ApplyScript(const ScriptEdit& e, std::string_view step) = 0;
  virtual scene::mutate::Document* OpenScene(std::string_view rel) = 0;
  virtual bool SceneDirty(std::string_view rel) = 0;
  virtual std::optional<std::string> ScriptText(std::string_view rel) = 0;
  virtual std::shared_ptr<engine::module::Sections> Sections() = 0;
  // What an editor may also do; the defaults say that it cannot.
  // Makes a prefab of a node of an open scene as one undoable step.
  virtual core::errs::Result<core::ids::AssetID> CreatePrefab(std::string_view scene, std::string_view node,
                                                              std::string_view prefab);
  // Changes the project's main scene from before to after as one undoable step.
  virtual core::errs::Status SetMainScene(std::string_view rel, core::ids::AssetID before, core::ids::AssetID after);
  // Creates a new scene asset with the bytes.
  virtual core::errs::Result<core::ids::AssetID> CreateSceneAsset(std::string_view rel, std::string_view bytes);
  // Writes a project file (before: the bytes it must still hold) as one undoable step and
  // re-imports it; the paths written. Refuses a file open with unsaved changes.
  virtual core::errs::Result<std::vector<std::string>> WriteFile(std::string_view rel, std::string_view before,
                                                                 std::string_view after, std::string_view step);
};

// Refuses a path argument holding NUL or another control character. Every path an agent
// names passes here before any other check: the system ends a path at a NUL, so a text
// that passed the checks as a whole ("project.vorn\0.vns") would open another file.
core::errs::Status PathText(std::string_view path);

// A project-relative path that stays inside the root; "." and anything above the root
// are refused, and so is a path that PathText refuses.
core::errs::Result<std::string> RelIn(std::string_view root, std::string_view path);

class Session;
class agentSources;

// The component script methods of the bindings manifest over a binding registry and the
// schema, built at the first question and kept; a manifest that cannot be built gives no
// methods and is tried again next time.
class MethodIndex {
 public:
  MethodIndex(std::shared_ptr<script::bind::Registry> binds, schema::Registry* schema);
  ~MethodIndex();
  // The methods of the component type of this full name, in manifest order.
  std::vector<const script::bind::manifest::CompMethod*> Of(std::string_view fullName);

 private:
  std::shared_ptr<script::bind::Registry> binds_;
  schema::Registry* schema_;
  std::shared_ptr<const script::bind::manifest::Manifest> manifest_;
};

class Kit {
 public:
  project::Project Project;
  std::shared_ptr<scene::Types> Types;
  std::shared_ptr<engine::module::Manifest> Modules;
  std::shared_ptr<asset::pipeline::ImporterRegistry> imps;
  std::shared_ptr<script::bind::Registry> binds;
  std::shared_ptr<script::workspace::Workspace> ws;  // the project's scripts, as its importers see them
  Options opt;
  std::shared_ptr<MethodIndex> idx;

  core::errs::Result<std::string> Rel(std::string_view path) const { return RelIn(Project.Root, path); }
  core::errs::Result<std::unique_ptr<Session>> Open();
};

core::errs::Result<std::shared_ptr<Kit>> NewKit(const project::Project& p, Options opt);
core::errs::Result<std::unique_ptr<Session>> Open(const project::Project& p, Options opt);

// A loaded scene document and where it came from. Bytes is empty for the editor's open
// document.
struct SceneDoc {
  std::string Rel;
  std::optional<std::string> Bytes;
  std::unique_ptr<scene::mutate::Document> Own;
  scene::mutate::Document* Doc = nullptr;
};

// A loaded data asset or table and the bytes it was read from.
struct DataDoc {
  std::string Rel;
  std::string Bytes;
  std::unique_ptr<scene::mutate::DataDocument> Doc;
};

// A loaded clip (Anim) or controller (Ctrl) and the bytes it was read from.
struct TextDoc {
  std::string Rel;
  std::string Bytes;
  std::unique_ptr<scene::mutate::AnimDocument> Anim;
  std::unique_ptr<scene::mutate::CtrlDocument> Ctrl;
  ~TextDoc();
  TextDoc();
  TextDoc(TextDoc&&) noexcept;
};

struct Output;
class Args;

class Session {
 public:
  ~Session();

  project::Project Project;
  std::shared_ptr<scene::Types> Types;
  std::shared_ptr<engine::module::Manifest> Modules;
  std::shared_ptr<asset::pipeline::Pipeline> Pipeline;
  std::unique_ptr<scene::sceneio::Library> Library;
  std::vector<core::errs::Error> libErrs;
  core::errs::Error scriptErr;
  agent::Budget budget;
  Host* host = nullptr;
  bool borrowed = false;
  Kit* kit = nullptr;
  MethodIndex* methods = nullptr;  // the kit's, or an attached session's own
  std::shared_ptr<Kit> ownKit;  // when Open made the kit for this session alone
  Options opt;
  // Reads the file a transaction argument names; absent, the path is a project file.
  std::function<core::errs::Result<std::string>(std::string_view)> TxFile;

  void SetBudget(agent::Budget b) { budget = b; }
  void SetRunner(Runner r) { opt.Run = std::move(r); }
  scene::mutate::Env Env();
  void Close();

  core::errs::Result<std::string> rel(std::string_view path) const { return RelIn(Project.Root, path); }
  std::string abs(std::string_view rel) const;
  core::errs::Result<std::string> read(std::string_view rel) const;
  bool exists(std::string_view rel) const;
  core::errs::Result<core::ids::AssetID> asset(std::string_view name) const;
  std::string label(const core::ids::AssetID& id) const;
  bool shared() const;
  core::errs::Status writable() const;
  struct FileEdit {
    std::string Rel, Before, After;
  };
  // Writes the files, re-imports them; the paths written (also with a re-import error).
  std::pair<std::vector<std::string>, core::errs::Error> write(const std::vector<FileEdit>& edits);
  std::pair<std::vector<std::string>, core::errs::Error> save(std::string_view rel, std::string_view before,
                                                              std::string_view after);
  core::errs::Result<core::ids::AssetID> create(std::string_view rel, std::string_view bytes);
  void reload();
  // Closes the pipeline for the call of fn (a play-test opens the asset index itself),
  // then opens and rescans it again; fn's error first, else the rescan's.
  core::errs::Error release(const std::function<core::errs::Error()>& fn);

  // The scene document a command works on: the editor's open one, else the file.
  core::errs::Result<SceneDoc> scene(std::string_view file);
  core::errs::Result<SceneDoc> sceneDisk(std::string_view rel);
  core::errs::Result<SceneDoc> sceneFile(std::string_view file);

  // The data document the "file" argument names, and a transaction on it written back
  // to the file (data documents never go through the editor).
  core::errs::Result<DataDoc> dataDoc(const Args& a);
  RunResult dataTx(const Args& a, const std::vector<scene::mutate::Op>& ops);
  // The clip or controller the "file" argument names, read from disk, and a transaction
  // on it: into the attached editor as one undo step, else written back to the file
  // unless the result has error problems.
  core::errs::Result<TextDoc> animDoc(const Args& a);
  core::errs::Result<TextDoc> ctrlDoc(const Args& a);
  RunResult textTx(const Args& a, std::string_view label, bool controller,
                                 const std::vector<scene::mutate::Op>& ops);
  // The project's module sections: the editor's, else loaded once from the project file.
  core::errs::Result<std::shared_ptr<engine::module::Sections>> sections();
  std::shared_ptr<engine::module::Sections> secs;

  // The workspace that type-checks script text (opened on first need), and the problems
  // of one script's proposed text.
  std::shared_ptr<script::workspace::Workspace> checker();
  std::shared_ptr<script::workspace::Workspace> check;
  std::vector<scene::mutate::Problem> scriptProblems(const std::string& rel, const std::string& text);
  // Publishes the types of the scripts' last build into the type registry.
  core::errs::Error publishScripts();

  // Writes a project file that no importer reads back (exports), atomically.
  core::errs::Status writeFile(std::string_view rel, std::string_view bytes);

  // The editor's unsaved text of a project file (none without an editor or when it does
  // not hold the file), and the current text: that, else the file on disk.
  std::optional<std::string> sourceOverlay(std::string_view rel) const;
  core::errs::Result<std::string> currentText(std::string_view rel) const;
  // A shader as its current source imports (built-in shaders decoded), and its runtime
  // form for material documents (null when it does not import).
  core::errs::Result<asset::ShaderArtifact> currentShader(const core::ids::AssetID& id);
  std::shared_ptr<const render::material::Shader> materialShader(const core::ids::AssetID& id);

  // The pipeline as reference source and refactoring target.
  app::projects::AssetPipeline& refs();

 private:
  void rewrap();
  friend class Kit;
  friend std::unique_ptr<Session> Attach(const project::Project&, std::shared_ptr<scene::Types>,
                                         std::shared_ptr<engine::module::Manifest>,
                                         std::shared_ptr<asset::pipeline::Pipeline>,
                                         std::shared_ptr<script::bind::Registry>, Host*);
  std::shared_ptr<MethodIndex> ownMethods_;  // an attached session's, over the editor's bindings
  std::unique_ptr<app::projects::AssetPipeline> pipe_;
  std::unique_ptr<agentSources> sources_;
};

// Reads a project file: inside the root, no symbolic link on the way, a regular file of at
// most 64 MiB.
core::errs::Result<std::string> ReadIn(std::string_view projectRoot, std::string_view rel);

// Reads a whole file of at most cap bytes (a regular file, following no link at its end).
core::errs::Result<std::string> ReadCapped(const std::string& path, size_t cap);

// A session over the editor's own registries and pipeline; Close leaves them alone. With
// the editor's script binding registry (may be none) its commands know the script methods.
std::unique_ptr<Session> Attach(const project::Project& p, std::shared_ptr<scene::Types> types,
                                std::shared_ptr<engine::module::Manifest> mods,
                                std::shared_ptr<asset::pipeline::Pipeline> pipeline,
                                std::shared_ptr<script::bind::Registry> binds, Host* host);

}  // namespace vorn::app::agent
