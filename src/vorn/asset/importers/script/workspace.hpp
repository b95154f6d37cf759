// The script workspace as the script importer and the hosts use it: compiled
// generations of a project's scripts, the checks without compiling, and the bindings the
// compiler checks calls against. The workspace itself lives with the script tools; the
// importer is the lowest layer that drives it, so the interface is declared here.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vorn/script/bytecode/module.hpp"
#include "vorn/script/diag/diag.hpp"

namespace vorn::script::abi {
class Table;
}
namespace vorn::script::bind::manifest {
struct Manifest;
}

namespace vorn::asset::importers::script {

// One compiled generation of a project's scripts.
struct Generation {
  uint64_t ID = 0;
  std::map<std::string, std::shared_ptr<const ::vorn::script::bytecode::Module>> Modules;  // by package key
  std::map<std::string, ::vorn::script::bytecode::Hash> Hashes;                             // by package key
  std::shared_ptr<const ::vorn::script::source::Manager> Sources;
  // The packages whose latest build failed (their last good module stays in Modules).
  std::vector<std::string> Failed;
};

struct BuildResult {
  std::shared_ptr<const Generation> Gen;
  std::vector<::vorn::script::diag::Diagnostic> Diagnostics;
};

struct Analysis {
  std::shared_ptr<const ::vorn::script::source::Manager> Sources;
  std::vector<::vorn::script::diag::Diagnostic> Diagnostics;
};

struct WorkspaceConfig {
  std::string Root;
  std::string Module;   // the project's script module name
  std::string Scripts;  // the scripts folder
  const ::vorn::script::abi::Table* Bindings = nullptr;
  bool Debug = false;
  bool Tests = false;
};

class Workspace {
 public:
  virtual ~Workspace() = default;
  // Compiles the scripts (with the test files when asked) into a new generation.
  virtual BuildResult BuildWith(bool tests) = 0;
  // The last committed generation (identifier 0 before the first compile); under the
  // workspace's lock.
  virtual std::shared_ptr<const Generation> Committed() const = 0;
  // Parses and checks every package without compiling.
  virtual Analysis Snapshot() = 0;
  virtual void SetBindings(const ::vorn::script::abi::Table* t) = 0;
  // The bindings manifest used for documentation (the documentation system's value).
  virtual void SetDocs(std::shared_ptr<const ::vorn::script::bind::manifest::Manifest> manifest) = 0;
};

// What the hosts read of the script importer.
class ScriptImporter {
 public:
  virtual ~ScriptImporter() = default;
  // The texts of the published compile errors.
  virtual std::string Report() const = 0;
};

}  // namespace vorn::asset::importers::script
