// The workspace's private records: file entries, per-package build records and the
// gathered inputs of one analysis.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "vorn/core/strs/strs.hpp"
#include "vorn/script/checker/checker.hpp"
#include "vorn/script/source/source.hpp"
#include "vorn/script/workspace/workspace.hpp"

namespace vorn::script::workspace {

// One script path ever seen; never deleted, so a file that comes back keeps its id.
struct Workspace::entry {
  source::FileID id = 0;
  std::string path;  // cleaned, relative to the root
  std::string pkg;   // empty: not a script of a package
  bool test = false;
  std::string disk;
  bool onDisk = false;
};

// What the last successful compilation of a package produced.
struct Workspace::built {
  bytecode::Hash key{};
  bytecode::Hash iface{};
  std::shared_ptr<const bytecode::Module> mod;
};

struct Workspace::input {
  std::shared_ptr<source::Manager> sm;
  std::map<std::string, std::vector<source::FileID>> pkgs;
  std::map<std::string, core::strs::StringMap<std::string>> srcs;  // path to text, per package
  std::map<source::FileID, std::string> pkgOf;
  // Filled by analyze.
  std::unique_ptr<checker::Analysis> analysis;
  std::vector<diag::Diagnostic> diags;

  void analyze(const abi::Table& t, const std::string& module);
};

}  // namespace vorn::script::workspace
