// One export run, with its steps in the order the export takes them. Internal to the
// exporter; the tests reach the steps through it.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/app/export/export.hpp"
#include "vorn/app/export/icon/icon.hpp"
#include "vorn/app/export/webplayer.hpp"
#include "vorn/runtime/bundle/bundle.hpp"

namespace vorn::app::exporter {

// The file that marks an output folder whose export has not finished.
inline constexpr std::string_view PartialMarker = ".vorn-export-partial";

// Keeps the runtime folders of the keep most recently exported projects under dir
// (current among them); folders used in the last ten minutes are never removed.
void pruneRuntimes(const std::string& dir, const std::string& current, size_t keep);

// The desktop entry of a Linux export; icon is the absolute path of its icon, or empty.
std::string desktopEntry(std::string_view name, std::string_view binary, std::string_view icon = {});

// The shared libraries a program asks for and the newest GNU C library version it needs.
struct Linked {
  std::vector<std::string> Needed;  // sonames, in the program's order
  std::string Glibc;                // "2.35"; empty when it asks for no versioned symbol
};
core::errs::Result<Linked> linkedLibraries(const std::string& binary);
// The "README.txt" of a Linux export: how to start the game and what a player's machine
// needs (the libraries with their Debian packages).
std::string playerNotes(const project::Project& p, std::string_view binary, const core::errs::Result<Linked>& linked);

// The web audio worker of a web export built into out; its failure is "build.failed",
// "cannot build the web audio worker", with the cause.
core::errs::Status buildWebAudio(const std::string& engine, const std::string& out, bool release);

struct job {
  job(Options o, Target t, std::string profile, std::string out);
  ~job();
  job(const job&) = delete;
  job& operator=(const job&) = delete;

  Options opt;
  const project::Project& project;
  Target target;
  std::string profile;
  std::string out;   // absolute: where the steps write, the staging folder once prepareOut made it
  std::string dest;  // absolute: the output folder asked for, which publish replaces
  std::string staging;   // the folder the export is built in until publish; removed if it never is
  int stagingLock = -1;  // the descriptor that holds the staging folder's lock
  Layout lay;
  bool native = false;
  std::shared_ptr<const exporter::Snapshot> snap;
  std::function<void()> release;  // closes the pipeline of a fresh snapshot
  std::shared_ptr<Report> report;
  std::optional<icon::Image> iconImage;  // the project's icon, when it names one
  std::chrono::steady_clock::time_point start;
  std::string toolRoot;  // the web toolchain's root folder
  std::string webGlue;   // the web runtime's support script, made by its build
  WebBuildLock webLock;  // held from the web runtime's build until the job ends (webGlue lies there)
  std::string webDeps;   // the prefix of the web runtime's third-party libraries (BuildWebDeps)
  // The data files written (relative to the data folder, sorted) and their sizes, and the
  // data manifest's size: for the web packaging.
  std::vector<std::pair<std::string, int64_t>> dataFiles;
  int64_t manifestSize = 0;

  std::vector<std::string> modules() const;
  void step(std::string_view label, float fraction) const;
  core::errs::Status run();
  core::errs::Status check();
  core::errs::Status toolchain();
  std::string compiler() const;
  // Checks the output folder and makes the staging folder beside it that the steps write.
  core::errs::Status prepareOut();
  // Whether dir may be replaced by an export: absent, empty or holding an earlier export.
  core::errs::Status replaceable(const std::string& dir) const;
  // Puts the finished export in the output folder's place in one step and removes the
  // previous one.
  core::errs::Status publish();
  // Where the player's main is generated, the folder its build runs in, and its source.
  struct runtimeMain {
    std::string folder, dir, source;
  };
  runtimeMain runtimeMainOf() const;
  core::errs::Status resources(const std::string& folder);
  core::errs::Status build();
  core::errs::Status data();
  runtime::bundle::GameData game() const;
  std::vector<runtime::bundle::Lib> libs() const;
  core::errs::Status exportManifest();
  core::errs::Status package();
  core::errs::Status packageLinux();
  core::errs::Status packageMac();
  // Takes the web build folder's lock (once): before the output folder is touched, so
  // a second web export of the same project cannot clear what the first is writing.
  core::errs::Status lockWeb();
  int jobs() const;
  core::errs::Status buildWeb();
  core::errs::Status packWeb();
  core::errs::Status compressWeb(const std::string& brotli);
  std::string webTitle() const;
  // The build identifier over the data hash, the runtime and the given parts.
  core::errs::Result<std::string> webBuild(std::span<const std::string_view> parts) const;
};

}  // namespace vorn::app::exporter
