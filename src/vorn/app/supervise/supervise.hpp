// The editor supervisor of a project with native modules. The editor must contain the
// project's modules, so it cannot be the engine's own executable: the supervisor writes
// an editor entry program that passes the modules the native sources export to the
// editor host, builds it into ".vorn/build/editor", runs it as a child marked
// "VORN_SUPERVISED=1", watches the native sources, rebuilds when they change, asks the
// running editor to restart into the new build (through ".vorn/session") and falls back
// to the previous build when a fresh one dies within ten seconds of its start. Its own
// lines begin with "vorn: " on its error writer.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "vorn/app/subsystems.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/project/project.hpp"

namespace vorn::app::supervise {

// Runs the supervision; nothing when the editor ended with status 0, else the error. Null
// writers stand for the process's standard output and error.
core::errs::Error Run(const project::Project& p, const SuperviseOptions& o, std::ostream* out, std::ostream* err);

namespace internal {

// One module function of the native sources: its name and whether it returns a list.
struct entry {
  std::string name;
  bool list = false;
  friend bool operator==(const entry&, const entry&) = default;
};
// The module functions that the native sources declare directly in namespace native:
// "std::vector<std::shared_ptr<sdk::Module>> Name()" or "std::shared_ptr<sdk::Module>
// Name()" with an upper-case first letter, in files that include "vorn/sdk/sdk.hpp";
// sorted by name.
core::errs::Result<std::vector<entry>> entryCalls(const project::Project& p);
// The editor entry program calling them in order.
std::string mainSource(const std::vector<entry>& entries);

}  // namespace internal

}  // namespace vorn::app::supervise
