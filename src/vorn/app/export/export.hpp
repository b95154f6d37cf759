// The game exporter: turns a loaded project into a finished game for one target. It
// checks the project against a frozen snapshot of its imported assets, checks that this
// machine can build for the target, prepares (and guardedly clears) the output folder,
// builds the runtime player, writes the game data, packages for the target and writes
// the export manifest last, answering with a Report.
//
// Targets are written "web" for the web and system "/" architecture otherwise; the host
// target is linux/amd64. The namespace is `exporter` because `export` is a C++ keyword.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "vorn/app/export/report.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/project/project.hpp"

namespace vorn::app::exporter {

class Snapshot;

struct Options {
  const project::Project* Project = nullptr;  // required
  std::string Engine;    // the engine source tree; needed by a full export only
  std::string Target;    // as the user wrote it
  std::string Profile;   // as the user wrote it
  std::string Out;       // empty: DefaultOut
  std::string Compiler;  // the C compiler command for the target
  int Jobs = 0;          // compilers a build runs at once; 0: bootstrap::BuildJobs()
  bool CheckOnly = false;
  // Taken earlier by the caller and only read; null: a fresh one is taken.
  std::shared_ptr<const exporter::Snapshot> Snapshot;
  std::ostream* Log = nullptr;  // one line per step
  std::function<void(std::string_view label, float fraction)> Progress;
};

struct Target {
  std::string System;  // "linux", "windows", "darwin" or "js"
  std::string Arch;    // "amd64", "arm64" or "wasm"
  bool Web() const { return System == "js"; }
  bool Host() const { return System == "linux" && Arch == "amd64"; }
  // "web", or system/architecture.
  std::string String() const;
};

core::errs::Result<Target> ParseTarget(std::string_view text);
core::errs::Result<std::string> ParseProfile(std::string_view text);
std::string DefaultOut(const project::Project& p, const Target& t, std::string_view profile);
// The display name of the macOS bundle folder and the web page title.
std::string AppName(const project::Project& p);

// Where each part of an export goes inside its output folder.
struct Layout {
  std::string Root, BinaryDir, DataDir, BundleDir, BinaryName;
  std::string Binary() const;
};
Layout layoutFor(const Target& t, const std::string& out, const project::Project& p);

// What to start of a finished export: the binary, or for the web the folder to serve.
core::errs::Result<std::string> Launchable(const project::Project& p, std::string_view target, const std::string& out);

// Runs the export. The report comes back whenever it was made, also with a failure (its
// Error set); a bad target or profile gives no report.
std::pair<std::shared_ptr<Report>, core::errs::Error> Export(Options o);

// Whether path is base or lies below it (lexically).
bool inside(std::string_view base, std::string_view path);

}  // namespace vorn::app::exporter
