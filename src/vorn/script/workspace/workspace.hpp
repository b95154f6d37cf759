// The script workspace: the one place that knows which script sources a project has and
// what their text is. Each file has its text on disk and may have an overlay (the
// editor's unsaved text, an agent's proposal). The workspace analyses them on demand into
// snapshots (parse and check, with diagnostics), searches them, and builds the disk texts
// into numbered generations of compiled modules, one module per package, recompiling only
// the packages whose inputs changed. The run host links the committed generation; the
// test command asks for a separate build with the test files, which never replaces it.
//
// Rules:
//  1. Every operation takes the workspace's table lock, briefly; builds also hold the build
//     lock for their whole run, so builds never overlap. Reading files, parsing, checking
//     and compiling run outside the table lock.
//  2. Overlays take part in snapshots and searches, never in builds.
//  3. A snapshot or a generation is never changed once returned; consumers see new
//     modules by a new ID and new analyses by a new Gen.
//  4. The bindings table handed in must be frozen before a build and outlive the workspace.
//  5. A file keeps its FileID for the workspace's life, also while it is gone from disk.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/script/abi/table.hpp"
#include "vorn/script/bytecode/module.hpp"
#include "vorn/script/diag/diag.hpp"
#include "vorn/script/source/source.hpp"

namespace vorn::vfs {
class Tree;
}
namespace vorn::script::bind::manifest {
struct Manifest;
}
namespace vorn::script::ast {
struct File;
}
namespace vorn::script::checker {
class Analysis;
}

namespace vorn::script::workspace {

struct Config {
  // The workspace folder. Without FS it is made absolute by Open and names the
  // operating-system folder read; with FS it is kept as given.
  std::string Root{};
  // Where script files are read from (slash paths relative to its root); null: the
  // operating-system folder at Root.
  std::shared_ptr<const vfs::Tree> FS{};
  // The package name of the scripts folder itself; empty means "game".
  std::string Module{};
  // The scripts folder, relative to Root or absolute (inside Root); empty means "scripts".
  std::string Scripts{};
  // The host interface table scripts are checked and compiled against; may be null.
  const abi::Table* Bindings = nullptr;
  // The bindings manifest handed on for documentation; may be empty.
  std::shared_ptr<const bind::manifest::Manifest> Docs{};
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

// The analysed state of one workspace version, overlays included. Shared read-only by
// any number of threads once made.
struct Snapshot {
  uint64_t Gen = 0;  // the version its inputs were taken at
  std::shared_ptr<const checker::Analysis> Analysis;
  // One source file per workspace entry, ids equal to the entries' ids (absent files empty).
  std::shared_ptr<const source::Manager> Sources;
  std::map<source::FileID, std::shared_ptr<ast::File>> Files;  // every analysed file's tree
  std::map<source::FileID, std::string> Packages;              // every analysed file's package
  std::vector<diag::Diagnostic> Diagnostics;                   // parse and check, sorted
  const abi::Table* Bindings = nullptr;                        // never null in a snapshot
  std::shared_ptr<const bind::manifest::Manifest> Docs;

  int64_t Errors() const;
};

// How a search query is read.
struct GrepOptions {
  bool Regexp = false;  // a regular expression (RE2 syntax); otherwise literal text
  bool Case = false;    // match case exactly
  bool Word = false;    // the match begins and ends at word boundaries
};

// One match of a search, in one line.
struct Match {
  std::string Path;
  int64_t Line = 0;    // from 1
  int64_t Col = 0;     // from 1, in characters before the match
  int64_t Offset = 0;  // bytes from the line's start
  int64_t Len = 0;     // bytes
  std::string Text;    // the whole line, without its line break
};

struct GrepResult {
  std::vector<Match> Matches;  // by file id, line, then position
  bool Truncated = false;      // the limit was reached
};

// A compiled search pattern: linear-time matching (RE2) with leftmost-first matches.
// Safe to share between threads.
class Regexp {
 public:
  struct Span {
    size_t Start = 0;
    size_t End = 0;
  };
  struct Replacement {
    size_t Start = 0;
    size_t End = 0;
    std::string Text;
  };

  ~Regexp();
  Regexp(const Regexp&) = delete;
  Regexp& operator=(const Regexp&) = delete;

  // Every non-empty match of text, left to right, none overlapping; empty matches are
  // skipped. Stops after limit matches when limit > 0.
  std::vector<Span> FindAll(std::string_view text, size_t limit = 0) const;
  // The matches of a whole text that a search of each of its lines finds (offsets into
  // the text), in one pass; nothing when this pattern or text must be searched line by
  // line (a carriage return, text anchors or flags in the query).
  std::optional<std::vector<Span>> FindInLines(std::string_view text, size_t limit = 0) const;
  // The replacement of every match of FindAll: repl expanded as a template of the match's
  // groups when expand ($1, ${1}, $name, ${name}; $$ is a dollar), else repl itself.
  std::vector<Replacement> Replacements(std::string_view text, std::string_view repl, bool expand) const;
  // repl expanded for one match of text that starts at start and ends at end.
  std::string Expand(std::string_view repl, std::string_view text, Span match) const;

 private:
  friend core::errs::Result<std::shared_ptr<const Regexp>> Pattern(std::string_view query, GrepOptions opts);
  struct impl;
  explicit Regexp(std::unique_ptr<impl> p);
  std::unique_ptr<impl> p_;
};

// The pattern of a query: literal text escaped unless opts.Regexp, "\b(?:...)\b" with
// Word, "(?i)" without Case. A query that does not compile gives the engine's message.
core::errs::Result<std::shared_ptr<const Regexp>> Pattern(std::string_view query, GrepOptions opts);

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
  // Every change of inputs raises it by one.
  uint64_t Version() const;
  // The package of a path (relative to the root or absolute), or "" when it has none.
  std::string PackageOf(std::string_view path) const;
  // The packages that have at least one file on disk or overlaid, ascending.
  std::vector<std::string> Packages() const;

  // Reads the whole scripts folder again and applies it as Sync does; a failed scan
  // changes nothing.
  core::errs::Status Rescan();
  // The complete set of script files on disk (path to text): every other file is gone
  // from disk (overlays stay).
  void Sync(const std::map<std::string, std::string>& files);
  // Rereads these files from disk (".vns" paths only; an unreadable one is gone).
  void Changed(const std::vector<std::string>& paths);
  // Marks these files as gone from disk.
  void Removed(const std::vector<std::string>& paths);
  // Lays text over the file (a private copy), or drops the overlay.
  void SetOverlay(std::string_view path, std::string_view text);
  void ClearOverlay(std::string_view path);
  void SetBindings(const abi::Table* t);
  void SetDocs(std::shared_ptr<const bind::manifest::Manifest> docs);
  // The configured table, or the empty frozen one; never null.
  const abi::Table* Bindings() const;
  std::shared_ptr<const bind::manifest::Manifest> Docs() const;

  // The id of a path ever seen, or {0, false}; the path of an id, or "".
  std::pair<source::FileID, bool> FileID(std::string_view path) const;
  std::string Path(source::FileID id) const;

  // The analysis of the current version (parse and check, no compilation), overlays
  // included; cached until the next change.
  std::shared_ptr<const workspace::Snapshot> Snapshot();
  // The source manager of the current snapshot.
  std::shared_ptr<const source::Manager> Sources();
  // The file's current text (overlay first, else disk), or nothing.
  std::optional<source::Text> Source(std::string_view path) const;
  // Searches the current text of every file; limit <= 0: no limit. Fails only on a
  // pattern that does not compile.
  core::errs::Result<GrepResult> Grep(std::string_view query, GrepOptions opts, int64_t limit) const;
  // Build without tests: compiles what changed and commits a generation.
  BuildResult Build() { return BuildWith(false); }
  // With tests: a separate generation 0 of every package, the committed one untouched.
  BuildResult BuildWith(bool tests);
  // The last committed generation.
  std::shared_ptr<const Generation> Committed() const;

 private:
  friend core::errs::Result<std::shared_ptr<Workspace>> Open(Config cfg);
  Workspace(Config cfg, std::string scripts);

  struct content;

  std::string rel(std::string_view path) const;
  std::string packageOf(const std::string& rel) const;
  entry& entryFor(const std::string& rel);
  void changedLocked();
  input gather(bool overlays, bool tests) const;
  std::vector<content> contents() const;
  const abi::Table& table() const;
  BuildResult commit();
  BuildResult buildTests();

  mutable std::mutex mu_;
  std::mutex bmu_;
  Config cfg_;
  std::shared_ptr<const vfs::Tree> fs_;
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
