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
  // Texts are replaced whole, never changed in place: a snapshot or a search that took
  // one keeps reading it.
  source::Text disk;
  bool onDisk = false;
  source::Text over;
  bool hasOver = false;  // an empty overlay is an overlay of an empty file

  // The overlay when asked for and set, else the disk text when on disk; null: absent.
  const source::Text* text(bool overlays) const {
    if (overlays && hasOver) return &over;
    if (onDisk) return &disk;
    return nullptr;
  }
};

struct Workspace::content {
  std::string path;
  source::Text src;
};

// What the last successful compilation of a package produced.
struct Workspace::built {
  bytecode::Hash key{};
  bytecode::Hash iface{};
  std::shared_ptr<const bytecode::Module> mod;
};

struct Workspace::input {
  std::shared_ptr<source::Manager> sm;
  std::map<source::FileID, std::shared_ptr<ast::File>> trees;  // filled by analyze
  std::map<std::string, std::vector<source::FileID>> pkgs;
  std::map<std::string, core::strs::StringMap<std::string>> srcs;  // path to text, per package (builds only)
  std::map<source::FileID, std::string> pkgOf;
  // Filled by analyze.
  std::shared_ptr<checker::Analysis> analysis;
  std::vector<diag::Diagnostic> diags;

  void analyze(const abi::Table& t, const std::string& module);
};

}  // namespace vorn::script::workspace
