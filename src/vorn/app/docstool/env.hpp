// The environment of the docs command's site build: what the command line fills in before
// `docs build` or `docs serve` runs (the project, the engine tree, the publication options
// of the example catalogue), the checks that come before anything is written, the site
// generator's command line, and the small file operations the site build shares.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"

namespace vorn::project {
struct Project;
}
namespace vorn::engine::module {
class Module;
}

namespace vorn::app::docstool {

// One record, filled by the command line before a verb runs; used by one thread at a time.
struct Env {
  const project::Project* Project = nullptr;  // absent outside a project
  std::string Engine;                          // the engine source tree; empty when none was found
  std::vector<std::shared_ptr<engine::module::Module>> Modules;  // added to the built-in catalogue
  // Runs the project's own build of the program as a tool with the words; set when the
  // project has native modules.
  std::function<core::errs::Status(std::span<const std::string> words)> Native;
  std::ostream* Stdout = nullptr;
  std::ostream* Stderr = nullptr;
  std::string Repo;  // the source repository linked from the site header; empty for none
  bool Demo = false;  // link the web demo from the landing page
  std::string ExamplesLicense;
  std::string ExamplesLicenseFile;
  bool ExamplesProduction = false;
  std::optional<std::string> ExamplesURL;  // absent: the flag was not given
  std::string ExamplesVersion;
  std::string Lang;  // a translation language the check covers too

  // Builds the site into the folder (the playground compiles the try scripts when on);
  // checks the example publication options before anything is written.
  core::errs::Status Build(const std::string& out, bool playground) const;

  // git with "-C", Engine and the words; its standard output trimmed, or empty on any failure.
  std::string git(const std::vector<std::string>& words) const;
  // The short commit of Engine's checkout, else VORN_COMMIT (possibly empty).
  std::string commit() const;
};

// What the checks of the example publication options pass on to the site generator.
struct Publication {
  std::string License;      // trimmed; empty: not passed
  std::string LicenseFile;  // absolute; empty: not given
};
// The checks that come before anything is written: the engine tree, the licence, the
// example address and the licence file, with their exact messages.
core::errs::Result<Publication> CheckPublication(const Env& env);

// The site generator's command line for the checked options, the registry export at in,
// the absolute output folder and the build's version string.
std::vector<std::string> GeneratorArgs(const Env& env, const Publication& pub, const std::string& in,
                                       const std::string& out, const std::string& version);

// The cache-busting version of a set of byte strings: the first 5 bytes of the SHA-256 of
// all of them in order, as 10 lower-case hexadecimal digits.
std::string versionOf(std::span<const std::string> parts);
// True when the path exists and is not a folder.
bool fileExists(const std::string& path);
// Copies the whole file to target with permissions 0644.
core::errs::Status copyFile(const std::string& source, const std::string& target);
// Writes path + ".gz", the file compressed at gzip's best level, with permissions 0644;
// returns the compressed size. Nothing is written when the stream cannot be finished.
core::errs::Result<int64_t> gzipCopy(const std::string& path);
// "docs/demo-poster.png" or else "docs/shots/demo.png" under the engine root, whichever
// exists first as a file; empty for neither.
std::string demoPoster(const std::string& engine);

}  // namespace vorn::app::docstool
