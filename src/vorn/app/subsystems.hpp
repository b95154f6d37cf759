// The narrow interfaces through which the application host, the run host and the
// command line reach subsystems that live above them or in other libraries: the script
// workspace and test harness, the script runtime with hot reload, the asset pipeline and
// its importers, the documentation manifest, native builds, the agent command kit, the
// updater's start-up guard, the input service and document addressing.
//
// Rules:
//  1. The composition root (the executable's start-up, or a test) owns one Subsystems
//     record and hands a pointer to it down explicitly (BuildOptions, the run host's
//     Config, the command line's Stdio); nothing is process-global.
//  2. A provider left empty (or a null record) means the subsystem is absent, and every
//     caller says what it does then.
//  3. The records here hold what the hosts read of each subsystem, nothing more.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "vorn/asset/importers/dev.hpp"
#include "vorn/asset/importers/script/workspace.hpp"
#include "vorn/asset/index.hpp"
#include "vorn/contracts/scriptstats/scriptstats.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/engine/problems/problems.hpp"
#include "vorn/engine/service_value.hpp"
#include "vorn/scene/node_handle.hpp"
#include "vorn/script/bytecode/module.hpp"
#include "vorn/script/diag/diag.hpp"

namespace vorn::asset::pipeline {
class Pipeline;
}
namespace vorn::core::log {
class Logger;
class ChannelLogger;
}  // namespace vorn::core::log
namespace vorn::core::rng {
class Source;
}
namespace vorn::engine {
class Module;
}
namespace vorn::engine::module {
class Module;
class Manifest;
}  // namespace vorn::engine::module
namespace vorn::engine::docs {
class Registry;
}
namespace vorn::project {
struct Project;
}
namespace vorn::scene {
class Scene;
}
namespace vorn::schema {
class Registry;
struct FieldDescriptor;
struct Value;
}  // namespace vorn::schema
namespace vorn::script::abi {
class Table;
}
namespace vorn::script::bind {
class Registry;
}
namespace vorn::script::bind::manifest {
struct Manifest;
}
namespace vorn::vfs {
class FS;
}
namespace vorn::app::projects {
struct Services;
}

namespace vorn::app {

// The error of a subsystem that this build does not contain.
core::errs::Error Unavailable(std::string_view what);

// ---- script workspace and test harness ------------------------------------------------

// The workspace as the script importer declares it (its lowest user).
using Generation = asset::importers::script::Generation;
using BuildResult = asset::importers::script::BuildResult;
using Analysis = asset::importers::script::Analysis;
using WorkspaceConfig = asset::importers::script::WorkspaceConfig;
using Workspace = asset::importers::script::Workspace;

// What a test run reports.
class TestReport {
 public:
  virtual ~TestReport() = default;
  virtual int64_t Failed() const = 0;
  // "--- FAIL" lines for failures (and "--- PASS" lines when verbose), then the summary.
  virtual void Print(std::ostream& out, bool verbose) const = 0;
};

struct TestOptions {
  uint64_t Budget = 0;  // instructions per test; 0 takes the harness's default
  std::string Filter;   // only tests whose name contains it
  std::shared_ptr<core::log::Logger> Log;
  std::string Channel;
  core::rng::Source* Random = nullptr;
};

// ---- script runtime ------------------------------------------------------------------

// A program the runtime runs: a committed generation's modules and hashes.
struct Program {
  uint64_t ID = 0;
  std::map<std::string, std::shared_ptr<const script::bytecode::Module>> Modules;
  std::map<std::string, script::bytecode::Hash> Hashes;
  // The modules sorted by package name.
  std::vector<std::shared_ptr<const script::bytecode::Module>> Ordered() const;
};

struct ScriptFrame {
  std::string Function, File;
  int64_t Line = 0;
};
struct ScriptFault {
  std::string Code, Message, Detail;
  std::vector<ScriptFrame> Stack;
};
struct FaultReport {
  std::string Type;  // the script type's name
  core::ids::NodeID Node{};
  std::string Path;
  ScriptFault Fault;
};

// What a runtime counts, per type and in all (the record the editor's profiler shows).
using RuntimeTypeStats = contracts::scriptstats::TypeStats;
using RuntimeStats = contracts::scriptstats::Stats;
struct WatchedField {
  std::string Text;
  double Number = 0;
  bool Numeric = false, Found = false;
};

struct RuntimeOptions {
  script::bind::Registry* Bindings = nullptr;
  schema::Registry* Schema = nullptr;
  std::shared_ptr<core::log::Logger> Log;
  std::function<void(const FaultReport&)> OnFault;
  std::function<void(std::string_view where, std::string_view value, std::string_view stack)> OnPanic;
};

// A planned swap from one program to another.
class ReloadPlan {
 public:
  virtual ~ReloadPlan() = default;
  virtual std::vector<script::diag::Diagnostic> Diags() const = 0;
};

class Runtime {
 public:
  virtual ~Runtime() = default;
  virtual core::errs::Status Link(std::span<const std::shared_ptr<const script::bytecode::Module>> mods) = 0;
  virtual core::errs::Status Instantiate(scene::Scene& s) = 0;
  // Queues a function to run outside any script call (in the script swap system).
  virtual void Defer(std::function<void()> fn) = 0;
  virtual void Close() = 0;
  virtual core::errs::Result<std::shared_ptr<ReloadPlan>> Plan(const Program& from, const Program& to) = 0;
  // Applies a plan; the report's text on success.
  virtual core::errs::Result<std::string> Apply(const ReloadPlan& plan, schema::Registry* reg) = 0;
  // The value to publish as the world service "script.runtime", naming its keyframe
  // contract when it keeps state.
  virtual engine::ServiceValue Service() = 0;
  // The runtime's counters written into out, its type rows reused; false when it keeps
  // none.
  virtual bool Stats(RuntimeStats& out) const { return (void)out, false; }
  // A script field's value on a node as a watch shows it: the first live instance whose
  // type is named so (or whose name ends in "." and it); lane -1 for the whole value.
  virtual WatchedField Watch(scene::NodeHandle node, std::string_view type, std::string_view field, int lane) const {
    return (void)node, (void)type, (void)field, (void)lane, WatchedField{};
  }
};

// ---- asset pipeline and importers -----------------------------------------------------

// The importers as the hosts see them, and the development hooks that fill them.
using ImporterRegistry = asset::importers::ImporterRegistry;
using DevEnv = asset::importers::DevEnv;
using ScriptImporter = asset::importers::script::ScriptImporter;
using ShaderDiagnostic = asset::importers::ShaderDiagnostic;
using ShaderImporter = asset::importers::ShaderImporter;
using AudioImporter = asset::importers::AudioImporter;

struct AssetInfo {
  core::ids::AssetID ID{};
  std::string Path, Name, Kind, Importer, Error;
};

// A problem of the metadata beside the sources.
struct MetaIssue {
  enum Kind : uint8_t { Missing = 0, Orphan = 1, Duplicate = 2, Unmatched = 3 };
  uint8_t Kind = Missing;
  std::string Path, Other;
  core::ids::AssetID ID{};

  std::string Code() const;     // "META001" … "META004"
  std::string Message() const;  // what the check command prints
  std::string Action() const;   // what a repair would do
};

struct Batch {
  std::vector<asset::Entry> Imported;
  std::map<core::ids::AssetID, core::errs::Error> Failed;
  std::vector<core::ids::AssetID> Removed;
};

struct ScanResult {
  std::vector<core::ids::AssetID> New, Missing;
};

// The project's index lock, held while this value lives (or until Release).
class IndexLock {
 public:
  virtual ~IndexLock() = default;
  virtual void Release() = 0;
};

struct PipelineOptions {
  bool ExpectShared = false;
  // A lock the caller already took; the pipeline holds it from then on.
  std::shared_ptr<IndexLock> Held;
};

class Pipeline {
 public:
  virtual ~Pipeline() = default;
  // Whether another process holds the index lock (the pipeline is then read-only).
  virtual bool Shared() const = 0;
  virtual core::errs::Result<ScanResult> Scan() = 0;
  virtual core::errs::Result<Batch> ImportAll() = 0;
  virtual std::vector<AssetInfo> Assets() const = 0;
  virtual std::pair<std::vector<MetaIssue>, uint64_t> MetaIssues() const = 0;
  virtual const asset::Index* Index() const = 0;
  virtual std::shared_ptr<vfs::FS> Artifacts() const = 0;
  // Watches the sources; the callback gets each settled batch on the watcher's thread.
  virtual core::errs::Result<std::function<void()>> Watch(double quietSeconds,
                                                          std::function<void(Batch)> cb) = 0;
  // Saves the index and releases the index lock.
  virtual void Close() = 0;
  // The asset database itself, for the editor's file operations, previews and guarded
  // saves; null for stand-ins.
  virtual asset::pipeline::Pipeline* Sources() const { return nullptr; }
};

// ---- input and document addressing (probe scripts) --------------------------------------

class Injector {
 public:
  virtual ~Injector() = default;
  virtual bool Has(std::string_view action) const = 0;
  virtual core::errs::Status InjectP(int player, int64_t tick, std::string_view action, float x, float y) = 0;
};

struct ReadValue {
  const schema::FieldDescriptor* Field = nullptr;
  std::shared_ptr<const schema::Value> Value;
};

class Document {
 public:
  virtual ~Document() = default;
  // Whether the address names a node.
  virtual core::errs::Status Node(std::string_view address) = 0;
  virtual core::errs::Result<ReadValue> Read(std::string_view address, std::string_view path) = 0;
  // The value's literal as a scene file writes it.
  virtual std::string Text(const ReadValue& v) = 0;
  // Whether the value is of a numeric kind, and its number.
  virtual std::pair<bool, double> Number(const ReadValue& v) = 0;
};

// ---- the providers ----------------------------------------------------------------------

// What the editor host hands the supervisor: the flags it forwards to the editor.
struct SuperviseOptions {
  bool Debug = false, Hidden = false;
  std::string CPUProfile, Profile, Open;
};

struct Subsystems {
  // Script workspace (absent: projects have no compiled scripts).
  std::function<core::errs::Result<std::shared_ptr<Workspace>>(const WorkspaceConfig&)> OpenWorkspace;
  std::function<core::errs::Result<std::shared_ptr<TestReport>>(const Generation&, script::bind::Registry&,
                                                                 const TestOptions&)>
      RunTests;
  // Script runtime (absent: scenes play without scripts).
  std::function<std::shared_ptr<Runtime>(const RuntimeOptions&)> NewRuntime;
  // Binding the components' script surface and freezing the table (absent: the table is
  // frozen as it stands).
  std::function<core::errs::Status(script::bind::Registry&, schema::Registry&)> FreezeScripts;
  // Bindings manifest of a frozen binding registry.
  std::function<core::errs::Result<std::shared_ptr<const script::bind::manifest::Manifest>>(script::bind::Registry&,
                                                                                            schema::Registry&)>
      BindingsManifest;
  // The engine's documentation of the bindings manifest, the schema and the modules (in
  // dependency order), whose keyword texts it adds to the manifest the workspace's hovers
  // read (absent: the manifest stands as it is and there is no registry).
  std::function<std::shared_ptr<const engine::docs::Registry>(script::bind::manifest::Manifest&, const schema::Registry&,
                                                              const engine::module::Manifest&)>
      DocRegistry;
  // Describes the modules (in dependency order) against the binding table's surface and
  // installs them as the registry's script types (absent: script types are published by
  // the runtimes that link them).
  std::function<core::errs::Status(schema::Registry&, script::bind::Registry&,
                                   std::span<const std::shared_ptr<const script::bytecode::Module>>)>
      PublishScripts;

  // Asset pipeline (absent: the loader mounts an empty index and nothing is imported).
  std::function<core::errs::Result<std::shared_ptr<ImporterRegistry>>()> CoreImporters;
  std::function<core::errs::Result<std::shared_ptr<Pipeline>>(const project::Project&, ImporterRegistry&,
                                                               std::shared_ptr<core::log::Logger>,
                                                               const PipelineOptions&)>
      OpenPipeline;
  std::function<core::errs::Result<std::vector<MetaIssue>>(const project::Project&, ImporterRegistry&, bool reportOnly)>
      Audit;
  // Takes the project's index lock; null when another process holds it.
  std::function<std::shared_ptr<IndexLock>(const project::Project&)> TakeIndexLock;

  // Documentation tool: "--tool docs" (with the project's own native modules) and the
  // reference entries of "check --explain".
  std::function<int(const project::Project*, std::span<const std::string>, std::ostream&, std::ostream&,
                    std::span<const std::shared_ptr<engine::module::Module>>)>
      DocsTool;
  std::function<core::errs::Status(std::ostream&, std::span<const script::diag::Diagnostic>)> Explain;

  // Native builds.
  std::function<bool(const project::Project&)> NeedsNative;
  std::function<core::errs::Result<std::string>(const project::Project&, int kind)> GenerateNative;
  std::function<core::errs::Result<std::string>(const project::Project&)> BuildNative;

  // Agent command kit and MCP server.
  std::vector<std::string> AgentGroups;
  std::function<bool(const std::string& root)> EditorHolds;
  std::function<int(const project::Project&, std::span<const std::string>, std::ostream&, std::ostream&)> AgentMain;
  std::function<int(const project::Project&, std::span<const std::string>, std::istream&, std::ostream&,
                    std::ostream&)>
      McpMain;
  // Their answers to "-h" and "--help", given before any project is looked for: the
  // usage of the group or command the words name, on the stream; the exit code.
  std::function<int(std::span<const std::string>, std::ostream&)> AgentHelp;
  std::function<void(std::ostream&)> McpUsage;

  // The project checks' services (absent: the engine's own core module only).
  std::shared_ptr<const projects::Services> Checks;

  // The editor supervisor of a project with native modules: builds the editor with them,
  // runs it as a child and restarts it on rebuilds; its error, absent after a normal quit.
  std::function<core::errs::Error(const project::Project&, const SuperviseOptions&)> SuperviseEditor;

  // The updater's start-up guard: (finish, exit code, handled).
  std::function<std::tuple<std::function<void()>, int, bool>(std::span<const std::string>)> UpdateGuard;
};

// The record of a caller that was given none: every subsystem absent.
const Subsystems& NoSubsystems();
// The record behind a pointer, or NoSubsystems() for null.
inline const Subsystems& SubsystemsOf(const Subsystems* s) { return s ? *s : NoSubsystems(); }

}  // namespace vorn::app
