// The script workspace: the one place that knows which script sources a project has and
// what their text is. It analyses them on demand (parse and check, with diagnostics) and
// builds them into numbered generations of compiled modules, one module per package,
// recompiling only the packages whose inputs changed. The run host links the committed
// generation; the test command asks for a separate build with the test files, which never
// replaces it.
//
// Rules:
//  1. Every operation takes the workspace's table lock; builds also hold the build lock
//     for their whole run, so builds never overlap. Analysis and compilation run outside
//     the table lock.
//  2. A generation is never changed once returned; consumers see new modules by a new ID.
//  3. The bindings table handed in must be frozen before a build and outlive the workspace.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/script/abi/table.hpp"
#include "vorn/script/bytecode/module.hpp"
#include "vorn/script/diag/diag.hpp"

namespace vorn::script::bind::manifest {
struct Manifest;
}
namespace vorn::script::source {
class Manager;
}

namespace vorn::script::workspace {

struct Config {
  // The workspace folder on disk; made absolute by Open.
  std::string Root;
  // The package name of the scripts folder itself; empty means "game".
  std::string Module;
  // The scripts folder, relative to Root or absolute (inside Root); empty means "scripts".
  std::string Scripts;
  // The host interface table scripts are checked and compiled against; may be null.
  const abi::Table* Bindings = nullptr;
  // The bindings manifest handed on for documentation; may be empty.
  std::shared_ptr<const bind::manifest::Manifest> Docs;
  bool Debug = false;
  // Include "_test.vns" files in snapshots.
  bool Tests = false;
};

using ModuleMap = std::map<std::string, std::shared_ptr<const bytecode::Module>>;

// One build's output.
struct Generation {
  // 0: the empty generation of Open and every test build; commits count 1, 2, 3 ...
  uint64_t ID = 0;
  ModuleMap Modules;                             // in service, by package
  std::map<std::string, bytecode::Hash> Hashes;  // cache key (commit) or interface hash (test build)
  abi::Digest ABIHash{};
  std::vector<std::string> Changed;  // packages compiled or removed by this build, ascending
  std::map<std::string, std::vector<diag::Diagnostic>> Failed;  // packages without a new module
  std::shared_ptr<const source::Manager> Sources;               // the texts this build analysed
};

struct BuildResult {
  std::shared_ptr<const Generation> Gen;
  std::vector<diag::Diagnostic> Diagnostics;
};

// The analysed state of one workspace version.
struct Snapshot {
  uint64_t Gen = 0;  // the version its inputs were taken at
  std::shared_ptr<const source::Manager> Sources;
  std::vector<diag::Diagnostic> Diagnostics;
  std::shared_ptr<const bind::manifest::Manifest> Docs;

  int64_t Errors() const;
};

class Workspace;

// Opens a workspace after one scan of the scripts folder.
core::errs::Result<std::shared_ptr<Workspace>> Open(Config cfg);

class Workspace {
 public:
  struct entry;
  struct built;
  struct input;

  ~Workspace();
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  const std::string& Module() const { return cfg_.Module; }
  const std::string& Root() const { return cfg_.Root; }
  uint64_t Version() const;
  // The package of a path (relative to the root or absolute), or "" when it has none.
  std::string PackageOf(std::string_view path) const;
  // The packages that have at least one file, ascending.
  std::vector<std::string> Packages() const;

  // Reads the whole scripts folder again and applies it as Sync does.
  core::errs::Status Rescan();
  // The complete set of script files on disk (path to text): every other file is gone.
  void Sync(const std::map<std::string, std::string>& files);
  void SetBindings(const abi::Table* t);
  void SetDocs(std::shared_ptr<const bind::manifest::Manifest> docs);

  // The analysis of the current version (parse and check, no compilation).
  std::shared_ptr<const workspace::Snapshot> Snapshot();
  // Build without tests: compiles what changed and commits a generation.
  BuildResult Build() { return BuildWith(false); }
  // With tests: a separate generation 0 of every package, the committed one untouched.
  BuildResult BuildWith(bool tests);
  // The last committed generation.
  std::shared_ptr<const Generation> Committed() const;

 private:
  friend core::errs::Result<std::shared_ptr<Workspace>> Open(Config cfg);
  Workspace(Config cfg, std::string scripts);

  std::string rel(std::string_view path) const;
  std::string packageOf(const std::string& rel) const;
  entry& entryFor(const std::string& rel);
  input gather(bool tests) const;
  const abi::Table& table() const;
  BuildResult commit();
  BuildResult buildTests();

  mutable std::mutex mu_;
  std::mutex bmu_;
  Config cfg_;
  std::string scripts_;
  std::map<std::string, std::unique_ptr<entry>> files_;
  std::vector<entry*> order_;
  uint64_t ver_ = 0;
  std::shared_ptr<const workspace::Snapshot> snap_;
  std::unique_ptr<abi::Table> empty_;
  std::map<std::string, std::unique_ptr<built>> state_;  // guarded by bmu_
  std::shared_ptr<const Generation> committed_;
  uint64_t nextID_ = 0;
};

}  // namespace vorn::script::workspace
