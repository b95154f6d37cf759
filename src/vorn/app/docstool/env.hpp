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

// One web entry program as linked: the WebAssembly module and Emscripten's glue script
// that loads it (published as the folder's "wasm_exec.js").
struct WebProgram {
  std::string Wasm;
  std::string Glue;
  // Held until both files are copied out: the engine tree's build folder is shared with
  // the exporter's web builds, and a build running meanwhile would link over them.
  std::shared_ptr<void> Hold;
};

// The web builds the site embeds. An empty member uses the engine tree's web configuration:
// Emscripten's build of the documentation set into .cache/web (shared with the exporter's
// web player) and the exporter's audio worker build.
struct WebBuilds {
  // Links the web entry program "playground" (src/cmd/vorn_playground) or "try"
  // (src/cmd/vorn_try) against the engine tree's web libraries.
  std::function<core::errs::Result<WebProgram>(std::string_view program)> Program;
  // Builds "audio-mixer.wasm" into the folder (the release build).
  std::function<core::errs::Status(const std::string& dir)> Audio;
};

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
  WebBuilds Web;

  // The site's web programs, each built into its folder (created with 0755, files 0644):
  // the playground ("vorn.wasm", its gzip copy, "wasm_exec.js", the audio worker and the
  // page folder src/cmd/vorn_playground/web with "index.html" stamped) and the try
  // runtime ("vorn-docs.wasm", its gzip copy, "wasm_exec.js"); each returns its version.
  core::errs::Result<std::string> playground(const std::string& dir) const;
  core::errs::Result<std::string> tryApp(const std::string& dir) const;
  // The pixel-art editor's web build: this tree carries no editor program, so it reports
  // that it is left out and builds nothing.
  core::errs::Status pixelry(const std::string& dir) const;
  // Integrates the guides of a pinned editor release artifact into the site through the
  // release tool (tools/pixelry/release in the engine tree) and returns the editor's guide
  // address.
  core::errs::Result<std::string> integratePixelryGuides(const std::string& artifact, const std::string& site) const;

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

// The web programs the site was given, as the generator is told of them.
struct SiteWeb {
  bool Playground = false;  // "play" and "try" were built
  std::string PlayVersion, TryVersion;
  bool Pixelry = false;     // the pixel-art editor was built into "pixelry"
  std::string PixelryURL;   // the guide address of a pinned editor; empty: none
};

// The site generator's command line for the checked options, the web programs, the
// registry export at in, the absolute output folder and the build's version string.
std::vector<std::string> GeneratorArgs(const Env& env, const Publication& pub, const SiteWeb& web,
                                       const std::string& in, const std::string& out, const std::string& version);

// The cache-busting version of a set of byte strings: the first 5 bytes of the SHA-256 of
// all of them in order, as 10 lower-case hexadecimal digits.
std::string versionOf(std::span<const std::string> parts);
// The playground's "index.html" with its placeholders filled: data-wasm-size="0",
// data-wasm-gzip="0", data-version="dev" and every "?v=dev"" (each occurrence).
std::string stampPlayPage(std::string page, int64_t wasmSize, int64_t wasmGzip, std::string_view version);
// Stamps the pixel-art editor's page and scripts from src with the version of its modules
// and files, checking every placeholder before any page file is written into target
// (which already holds "pixelry.wasm" and "preview.wasm"), then writes them and wasmExec.
core::errs::Status packagePixelryWeb(const std::string& src, const std::string& target, std::string_view wasmExec);
// The editor's guide address from the release tool's reply, or the failure.
core::errs::Result<std::string> pixelryReply(std::string_view reply, std::string& manifest);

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
