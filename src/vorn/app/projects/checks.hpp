// Project checks: whether a project is sound without running it. Each check prints its
// findings, one per line, to a sink the caller chooses and returns how many it found.
// Verify checks a project that Create has just made.
//
// Some of what the checks load belongs to subsystems that are reached here through narrow
// hooks (Services): the built-in module catalogue, reading bindings manifest files, the
// native build, and the asset pipeline (an opener given to CheckAssets). Hosts install the
// real ones at start-up; without them the catalogue is the engine's own core module.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/project/project.hpp"
#include "vorn/project/refactor/pipeline.hpp"
#include "vorn/script/diag/diag.hpp"

namespace vorn::scene {
class Types;
}
namespace vorn::engine::module {
class Manifest;
class AssetStore;
}  // namespace vorn::engine::module
namespace vorn::script::bind {
class Registry;
}
namespace vorn::script::abi {
class Surface;
class Table;
}
namespace vorn::script::source {
class Manager;
}

namespace vorn::app::projects {

// The bindings manifest: the host interface scripts compile against, and its docs.
struct Manifest {
  std::shared_ptr<script::bind::Registry> Bindings;  // holds the binding table
  // The table read from a bindings manifest file, in place of a registry's.
  std::shared_ptr<script::abi::Table> Decoded{};
  const script::abi::Surface& Table() const;
  script::abi::Table& MutableTable() const;
};

// What the asset checks ask of the project's asset pipeline beyond the refactorings.
enum class MetaMode : uint8_t { Write = 0, Audit = 1 };
class AssetPipeline : public project::refactor::Pipeline {
 public:
  virtual void SetMetaMode(MetaMode m) = 0;
  virtual project::refactor::BatchResult ImportAll() = 0;
  // Saves the index and releases the index lock.
  virtual void Close() = 0;
  // The pipeline as the module system's asset store.
  virtual std::shared_ptr<const engine::module::AssetStore> Store() const = 0;
};
using PipelineOpener = std::function<core::errs::Result<std::unique_ptr<AssetPipeline>>(const project::Project&)>;

struct Services {
  // Loads the built-in module catalogue with fresh type tables and binding registry (seed
  // 0, testing off, no extra modules) into its module manifest.
  std::function<core::errs::Result<std::shared_ptr<engine::module::Manifest>>(std::shared_ptr<scene::Types>,
                                                                             std::shared_ptr<script::bind::Registry>)>
      Catalog{};
  // Reads a bindings manifest file's bytes.
  std::function<core::errs::Result<Manifest>(std::string_view bytes)> DecodeManifest{};
  // Builds a native project's bindings manifest with its native modules; the file's path.
  std::function<core::errs::Result<std::string>(const project::Project&, std::string_view versionTag)> BuildManifest{};
  // Whether an import failure is a script source that did not compile (reported through
  // the script diagnostics instead).
  std::function<bool(const core::errs::Error&)> IsScriptCompileError{};
};
// The checks take their services from the caller (the composition root fills them); a
// service left empty behaves as the engine alone: the core module's catalogue, no
// manifest files, no native builds, no failure taken for a script compile error.

// The compiled state of a project's scripts.
struct Snapshot {
  std::shared_ptr<const script::source::Manager> Sources;
  std::vector<script::diag::Diagnostic> Diagnostics;
};
class Workspace {
 public:
  explicit Workspace(projects::Snapshot s) : snap_(std::move(s)) {}
  const projects::Snapshot& Snapshot() const { return snap_; }

 private:
  projects::Snapshot snap_;
};

// The built-in catalogue's manifest over fresh type tables and binding registry. Loading
// it is most of what checking a small project costs, so a command that runs several
// checks loads it once and hands it to each (the overloads without one load their own).
// CheckAssets publishes the project's script types into its schema: it comes last.
struct Catalog {
  std::shared_ptr<scene::Types> Types;
  std::shared_ptr<script::bind::Registry> Bindings;
  std::shared_ptr<engine::module::Manifest> Manifest;
};
using LoadedCatalog = core::errs::Result<Catalog>;
LoadedCatalog LoadCatalog(const Services& s);

// Whether the project carries native modules: Native set and a native source in native/.
bool NeedsNative(const project::Project& p);

core::errs::Result<Manifest> LoadManifest(const Services& s, const project::Project& p, std::string_view path);
core::errs::Result<Manifest> LoadManifest(const Services& s, const LoadedCatalog& c, const project::Project& p,
                                          std::string_view path);
// Parses and checks the project's scripts (scripts/, a folder per package) against the
// manifest's binding table; test scripts only with tests.
core::errs::Result<std::unique_ptr<Workspace>> OpenWorkspace(const Services& s, const project::Project& p,
                                                             std::string_view manifest, bool tests);
core::errs::Result<std::unique_ptr<Workspace>> OpenWorkspace(const Services& s, const LoadedCatalog& c,
                                                             const project::Project& p, std::string_view manifest,
                                                             bool tests);

// Parses every document of the project. Scenes and prefabs are read object by object and
// not kept, so a big scene costs the memory of one of its nodes here.
int64_t CheckDocuments(const project::Project& p, std::ostream& sink);
// The problem, in the check's own words, that keeps the main scene from a run or an
// export: a scene's .meta that does not parse or that the asset pipeline cannot read,
// unless a sound one names the main scene. Empty when there is none.
std::string MainSceneMetaProblem(const project::Project& p);
int64_t CheckSections(const Services& s, const project::Project& p, std::ostream& sink);
int64_t CheckSections(const LoadedCatalog& c, const project::Project& p, std::ostream& sink);
core::errs::Status Verify(const Services& s, const project::Project& p, std::ostream& sink);
// The asset checks give the number of errors they printed, and add the warnings they
// printed to *warnings when it is given.
int64_t CheckAssets(const Services& s, const project::Project& p, const PipelineOpener& open, MetaMode mode,
                    std::ostream& sink);
int64_t CheckAssets(const Services& s, const LoadedCatalog& c, const project::Project& p, const PipelineOpener& open,
                    MetaMode mode, std::ostream& sink, int64_t* warnings = nullptr);
// Reads every scene and prefab source of the store's index as a run plays it, with the
// project's compiled script types, and prints what the run would warn about (unknown
// component and script types, values it cannot read, prefab instances it keeps as they
// are) and refuse, with file and position. Returns the number of refusals and adds the
// warnings to *warnings when it is given.
int64_t CheckScenes(const project::Project& p, std::shared_ptr<const engine::module::AssetStore> store,
                    std::shared_ptr<scene::Types> types, const script::bind::Registry& bindings, std::ostream& sink,
                    int64_t* warnings = nullptr);

}  // namespace vorn::app::projects
