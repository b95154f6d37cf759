// The application host: the composition root of a running project. From an opened
// project, a module catalogue and a set of options it builds, in one fixed order,
// everything a game run or an editor session needs: the script workspace, the render
// engine module, the engine with its configuration and platform, the type registries,
// the script binding registry, the engine modules and their project sections, the asset
// importers, the documentation registry, the asset pipeline with a first scan and
// import, the runtime asset loader, the problems service with its sources, the layered
// settings store with the player profile, and the modules' initialisation.
//
// Rules:
//  1. Build, Close and every step run on the caller's thread (the main thread for runs
//     and the editor); the engine is not running while the host is built.
//  2. A Host owns everything it references except the project and the logger. Close
//     releases the engine, then the loader, then the pipeline, once; a failed Build has
//     already closed what it built.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vorn/app/assembly/assembly.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/engine/problems/problems.hpp"
#include "vorn/project/project.hpp"

namespace vorn::asset {
class Index;
}
namespace vorn::vfs {
class FS;
}
namespace vorn::asset::loader {
class Loader;
}
namespace vorn::engine::module {
class Manifest;
class Sections;
}  // namespace vorn::engine::module
namespace vorn::engine::problems {
class Service;
}
namespace vorn::engine::settings {
class Store;
}
namespace vorn::render {
class Renderer;
struct Stats;
}  // namespace vorn::render
namespace vorn::render::host {
class Module;
}
namespace vorn::scene {
class Types;
}
namespace vorn::script::bind {
class Registry;
}
namespace vorn::asset::importers {
class ImporterRegistry;
}
namespace vorn::asset::importers::script {
class Workspace;
}
namespace vorn::script::bind::manifest {
struct Manifest;
}
namespace vorn::engine::docs {
class Registry;
}
namespace vorn::app {
using Workspace = asset::importers::script::Workspace;
using ImporterRegistry = asset::importers::ImporterRegistry;
class Pipeline;
struct Subsystems;
}  // namespace vorn::app

namespace vorn::app {

struct Program;

// The imported state of an exported game: its asset index, the artifact files it names
// and its compiled scripts. A host built on one has no workspace, importers or pipeline.
struct Bundle {
  std::shared_ptr<const asset::Index> Index;
  std::shared_ptr<vfs::FS> Artifacts;
  std::shared_ptr<const app::Program> Scripts;
};

struct BuildOptions {
  engine::Config Engine{};
  std::shared_ptr<core::log::Logger> Logger{};  // empty: Build makes one on standard error
  bool Debug = false;                           // a logger Build makes logs from DEBUG on
  engine::SystemScope LoopScope = 0;            // not 0: replaces the engine's loop scope
  bool LocateBindings = false;
  bool Docs = false;    // the documentation registry is built
  bool Editor = false;  // built for the editor (modules are told; the sprite limit is raised)
  bool CheckScripts = false;  // script packages with errors fail the build
  assembly::Catalog Catalog{};  // empty: the built-in catalogue
  std::shared_ptr<platform::Platform> Platform{};
  std::string Profile{};  // empty: "default"
  bool NoProfile = false;
  bool RemoteProject = false;  // importers start no outside tools
  bool SharedIndex = false;    // another process is expected to hold the asset index
  // The subsystems the composition root hands down; null: all absent.
  const app::Subsystems* Systems = nullptr;
  // An exported game's data: the loader is mounted on it, and nothing is imported.
  std::shared_ptr<const app::Bundle> Bundle{};
};

class Host {
 public:
  Host() = default;
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;
  ~Host();

  project::Project Project;
  std::shared_ptr<core::log::Logger> Log;

  std::shared_ptr<app::Workspace> Workspace;  // null without the script workspace
  std::shared_ptr<scene::Types> Types;
  std::shared_ptr<script::bind::Registry> Bindings;
  std::shared_ptr<engine::module::Manifest> Modules;
  std::shared_ptr<engine::module::Sections> Sections;
  std::shared_ptr<app::ImporterRegistry> Importers;  // null without the asset pipeline
  std::shared_ptr<const script::bind::manifest::Manifest> Docs;  // null unless Docs was asked for
  std::shared_ptr<const engine::docs::Registry> DocRegistry;     // built with Docs
  std::unique_ptr<engine::Engine> Engine;
  render::Renderer* Renderer = nullptr;  // null when the renderer could not be made
  std::function<render::Stats()> RenderStats;
  std::shared_ptr<app::Pipeline> Pipeline;  // null without the asset pipeline
  // The assets whose first import failed, with the failure: a run refuses to play a scene
  // among them rather than its last good import.
  std::map<core::ids::AssetID, core::errs::Error> ImportFailed;
  std::shared_ptr<asset::loader::Loader> Loader;
  std::shared_ptr<engine::problems::Service> Problems;
  std::shared_ptr<engine::settings::Store> Settings;
  std::string ProfilePath;  // empty when no player profile is used
  std::shared_ptr<const app::Bundle> Bundle;  // an exported game's data, or null

  // Closes the engine (which shuts the modules down), the loader and the pipeline; only
  // the first call does anything.
  void Close();

 private:
  friend core::errs::Result<std::unique_ptr<Host>> Build(const project::Project& p, assembly::ModuleList extra,
                                                         BuildOptions opt);
  core::errs::Status build(assembly::ModuleList extra, BuildOptions& opt);
  void loadProfile(const std::string& profile);

  std::shared_ptr<render::host::Module> render_;
  bool closed_ = false;
};

// Builds everything a running project needs; on failure whatever was built is closed and
// only the error comes back.
core::errs::Result<std::unique_ptr<Host>> Build(const project::Project& p, assembly::ModuleList extra,
                                                BuildOptions opt);

// The eight core importers, or the first registration error; an error without the
// asset importers.
core::errs::Result<std::shared_ptr<app::ImporterRegistry>> CoreImporters(const Subsystems& sys);
// Adds the importers of the modules' development hooks to a registry, with the script
// workspace they are handed (may be null).
core::errs::Status RunDevHooks(app::ImporterRegistry& reg, std::shared_ptr<app::Workspace> ws,
                               const engine::module::Manifest& m);
// The core importers plus those the modules' development hooks add.
core::errs::Result<std::shared_ptr<app::ImporterRegistry>> DevImporters(const Subsystems& sys,
                                                                       std::shared_ptr<app::Workspace> ws,
                                                                       const engine::module::Manifest& m);
// The distinct import errors of the script assets, sorted.
std::vector<std::string> ScriptErrors(const app::Pipeline& p);
// The problems of the metadata beside the sources, as a problem source.
engine::problems::Source MetaProblems(std::shared_ptr<app::Pipeline> p);
// The shader importer's diagnostics as a problem source; revision 0 and nothing without
// a shader importer.
engine::problems::Source ShaderProblems(std::shared_ptr<app::ImporterRegistry> importers);

}  // namespace vorn::app
