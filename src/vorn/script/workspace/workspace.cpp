/*
 * Keeps one entry per script path and derives the analysed state from those entries. Input arrives
 * as a scan, a list of changed paths or an overlay; paths are normalised by rel, entries are
 * edited under mu_, and changedLocked then raises the version and drops the cached snapshot.
 * Snapshot takes its inputs out under the lock, analyses them without it and caches the result
 * only if the version has not moved meanwhile. An entry's id is its position in order_ plus one,
 * and gather depends on this to make source ids agree with entry ids.
 */
#include "vorn/script/workspace/workspace.hpp"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "vorn/core/strs/strs.hpp"
#include "vorn/script/checker/checker.hpp"
#include "vorn/script/parser/parser.hpp"
#include "vorn/script/source/source.hpp"
#include "vorn/script/workspace/internal.hpp"
#include "vorn/vfs/file.hpp"
#include "vorn/vfs/tree.hpp"

namespace vorn::script::workspace {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;
namespace fs = std::filesystem;
using errs::F;

int64_t Snapshot::Errors() const {
  int64_t n = 0;
  for (const auto& d : Diagnostics) n += d.Severity == diag::Severity::Error;
  return n;
}

namespace wsdetail {

bool isTestPath(std::string_view p) { return p.size() >= 9 && strs::HasSuffix(p, "_test.vns"); }
bool isScriptPath(std::string_view p) { return p.size() > 3 && strs::HasSuffix(p, ".vns"); }

// The operating-system folder at the workspace root as a read-only tree. Paths that
// leave the root ("..") name nothing; symbolic links to folders are not entered.
class osTree final : public vfs::Tree {
 public:
  explicit osTree(std::string root) : root_(std::move(root)) {}

  errs::Result<vfs::Bytes> ReadFile(std::string_view path) const override {
    auto full = resolve(path);
    if (!full) return std::unexpected(notFound(path));
    // Only a regular file is read, judged on the open file: a named pipe among the scripts
    // would hold the read for ever.
    auto text = vfs::ReadRegular(full->string());
    if (!text) {
      if (vfs::IsMissing(text.error())) return std::unexpected(notFound(path));
      return std::unexpected(errs::Wrap("vfs.io", "cannot read a script file", text.error(), F("path", full->string())));
    }
    return vfs::Bytes(text->begin(), text->end());
  }

  errs::Result<std::vector<vfs::DirEntry>> ReadDir(std::string_view path) const override {
    auto full = resolve(path);
    if (!full) return std::unexpected(notFound(path));
    std::error_code ec;
    // symlink_status looks at the link itself, so a path that ends in a link to a folder is
    // answered as not found. Rescan then treats a scripts folder that is such a link like one that
    // does not exist.
    if (!fs::is_directory(fs::symlink_status(*full, ec))) return std::unexpected(notFound(path));
    std::vector<vfs::DirEntry> out;
    fs::directory_iterator it(*full, ec), end;
    if (ec) return std::unexpected(errs::New("vfs.io", "cannot read the scripts folder", F("path", full->string())));
    for (; it != end; it.increment(ec)) {
      if (ec) return std::unexpected(errs::New("vfs.io", "cannot walk the scripts folder", F("path", full->string())));
      std::error_code sec;
      const auto st = it->symlink_status(sec);
      // A link to a folder is neither entered nor read: walks do not follow links.
      if (fs::is_symlink(st) && fs::is_directory(fs::status(it->path(), sec))) continue;
      // st describes the link, not its target, so a link to a file is listed as an entry that is
      // not a folder.
      out.push_back({it->path().filename().string(), fs::is_directory(st)});
    }
    // Directory iteration has no specified order; sorting makes the listing repeatable.
    std::sort(out.begin(), out.end(), [](const vfs::DirEntry& a, const vfs::DirEntry& b) { return a.Name < b.Name; });
    return out;
  }

 private:
  std::optional<fs::path> resolve(std::string_view path) const {
    // Cleaning comes before the test so that a path like a/../../b shows itself as ../b and is
    // refused.
    std::string clean = strs::Clean(path);
    if (clean == ".." || strs::HasPrefix(clean, "../") || strs::IsAbs(clean)) return std::nullopt;
    return clean == "." ? fs::path(root_) : fs::path(root_) / clean;
  }
  static errs::Error notFound(std::string_view path) {
    return errs::New("vfs.not_found", "no such file or folder", F("path", std::string(path)));
  }

  std::string root_;
};

std::string asText(const vfs::Bytes& b) { return std::string(b.begin(), b.end()); }

// The scripts folder relative to the root, or the error of one outside it.
errs::Result<std::string> scriptsDir(const std::string& root, const std::string& scripts) {
  std::string s = scripts.empty() ? "scripts" : scripts;
  if (strs::IsAbs(s)) {
    if (root.empty()) return std::unexpected(errs::New("script.workspace", "an absolute scripts directory needs a workspace root"));
    // With root /abs/proj, /abs/proj/scripts becomes "scripts", while /abs/elsewhere becomes
    // "../elsewhere" and is refused below. An empty result means no relative path exists; it is
    // turned into ".." so that the same check refuses it too.
    s = fs::path(s).lexically_relative(fs::path(root)).generic_string();
    if (s.empty()) s = "..";
  }
  std::string clean = strs::Clean(s);
  if (clean == ".." || strs::HasPrefix(clean, "../") || strs::IsAbs(clean))
    return std::unexpected(
        errs::New("script.workspace", "scripts directory " + scripts + " is outside the workspace"));
  return clean;
}

}  // namespace wsdetail

errs::Result<std::shared_ptr<Workspace>> Open(Config cfg) {
  // The root becomes absolute before scriptsDir runs, because an absolute scripts folder can only
  // be compared with an absolute root. An empty root means the current directory.
  if (!cfg.FS) {
    std::error_code ec;
    fs::path abs = fs::absolute(fs::path(cfg.Root.empty() ? "." : cfg.Root), ec);
    if (ec) return std::unexpected(errs::New("vfs.io", "cannot make the workspace root absolute", F("root", cfg.Root)));
    cfg.Root = strs::Clean(abs.generic_string());
  }
  auto scripts = wsdetail::scriptsDir(cfg.Root, cfg.Scripts);
  if (!scripts) return std::unexpected(scripts.error());
  if (cfg.Module.empty()) cfg.Module = "game";
  // The constructor is private and only this friend function may call it, which rules out
  // std::make_shared.
  std::shared_ptr<Workspace> w(new Workspace(std::move(cfg), std::move(*scripts)));
  // The first scan ends in Sync, so a freshly opened workspace is at version 1, not 0.
  if (auto ok = w->Rescan(); !ok) return std::unexpected(ok.error());
  return w;
}

// The parameter cfg has been moved from when the body runs, so the body must read cfg_. The frozen
// empty table and the empty generation with ID 0 are made here so that table() has something to
// refer to and Committed() is not null before the first build.
Workspace::Workspace(Config cfg, std::string scripts) : cfg_(std::move(cfg)), scripts_(std::move(scripts)) {
  fs_ = cfg_.FS ? cfg_.FS : std::make_shared<wsdetail::osTree>(cfg_.Root);
  empty_ = std::make_unique<abi::Table>();
  empty_->Freeze();
  auto g = std::make_shared<Generation>();
  g->Sources = std::make_shared<source::Manager>();
  committed_ = std::move(g);
}

// Defined here because the maps own entry and built through unique_ptr, and the public header only
// declares those types.
Workspace::~Workspace() = default;

uint64_t Workspace::Version() const {
  std::lock_guard lk(mu_);
  return ver_;
}

std::string Workspace::rel(std::string_view path) const {
  std::string p(path);
  if (strs::IsAbs(p) && !cfg_.Root.empty()) {
    std::string r = fs::path(p).lexically_relative(fs::path(cfg_.Root)).generic_string();
    if (!r.empty()) p = std::move(r);
  }
  return strs::Clean(p);
}

std::string Workspace::packageOf(const std::string& rel) const {
  if (!wsdetail::isScriptPath(rel)) return {};
  const std::string dir = strs::Dir(rel);
  if (dir == scripts_) return cfg_.Module;
  // Cleaned paths carry no "./" in front, so the prefix test below could not match when the
  // scripts folder is the root itself.
  if (scripts_ == ".") return dir == "." ? cfg_.Module : cfg_.Module + "/" + dir;
  // The added slash keeps a sibling such as scripts2/a.vns from passing as part of scripts.
  if (strs::HasPrefix(dir, scripts_ + "/")) return cfg_.Module + "/" + dir.substr(scripts_.size() + 1);
  return {};
}

std::string Workspace::PackageOf(std::string_view path) const { return packageOf(rel(path)); }

std::vector<std::string> Workspace::Packages() const {
  std::lock_guard lk(mu_);
  std::vector<std::string> out;
  for (const entry* e : order_)
    if (!e->pkg.empty() && (e->onDisk || e->hasOver)) out.push_back(e->pkg);
  // std::unique drops only neighbouring duplicates, so the sort must come first: two files of
  // game/util have put that name in twice.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// The caller holds mu_. Ids start at 1, which leaves 0 to mean "no file". The pointers in order_
// stay valid because files_ owns each entry on the heap; erasing an entry would leave one dangling
// and break the link between id and position.
Workspace::entry& Workspace::entryFor(const std::string& rel) {
  if (auto it = files_.find(rel); it != files_.end()) return *it->second;
  auto e = std::make_unique<entry>();
  e->id = source::FileID(order_.size() + 1);
  e->path = rel;
  e->pkg = packageOf(rel);
  e->test = wsdetail::isTestPath(rel);
  entry& ref = *e;
  order_.push_back(e.get());
  files_.emplace(rel, std::move(e));
  return ref;
}

// The caller holds mu_ and calls this once after a whole batch of edits, so the batch counts as
// one version. Raising ver_ also keeps an analysis already under way from being cached when it
// finishes.
void Workspace::changedLocked() {
  ++ver_;
  snap_.reset();
}

// Collects every text first and applies them in one Sync at the end, so an error halfway returns
// with the entries untouched.
errs::Status Workspace::Rescan() {
  std::map<std::string, std::string> found;
  auto top = fs_->ReadDir(scripts_);
  if (!top) {
    // A project without a scripts folder has no scripts.
    if (errs::Has(top.error(), "vfs.not_found")) {
      Sync(found);
      return {};
    }
    return std::unexpected(top.error());
  }
  // An explicit stack of folders: a tree of any depth cannot overflow the call stack.
  struct level {
    std::string dir;
    std::vector<vfs::DirEntry> entries;
    size_t next = 0;
  };
  std::vector<level> stack;
  stack.push_back({scripts_, std::move(*top), 0});
  while (!stack.empty()) {
    level& cur = stack.back();
    if (cur.next == cur.entries.size()) {
      stack.pop_back();
      continue;
    }
    // cur and e refer into the stack, and the push_back below may move its elements, so neither
    // may be used after it. The index advances first; otherwise the same folder would be entered
    // again once its level is popped.
    const vfs::DirEntry& e = cur.entries[cur.next++];
    std::string path = cur.dir == "." ? e.Name : cur.dir + "/" + e.Name;
    if (e.IsDir) {
      // Only folders are skipped for a leading dot; a file named that way still goes through the
      // extension test.
      if (!e.Name.empty() && e.Name[0] == '.') continue;
      auto sub = fs_->ReadDir(path);
      // Only a missing top folder counts as an empty project. A subfolder or file that cannot be
      // read, even one that vanished during the walk, fails the scan.
      if (!sub) return std::unexpected(sub.error());
      stack.push_back({std::move(path), std::move(*sub), 0});
      continue;
    }
    if (strs::Ext(e.Name) != ".vns") continue;
    auto bytes = fs_->ReadFile(path);
    if (!bytes) return std::unexpected(bytes.error());
    found.emplace(rel(path), wsdetail::asText(*bytes));
  }
  Sync(found);
  return {};
}

// The map is walked in path order, so paths new to the table get ascending ids in that order. The
// version rises even when no text differs.
void Workspace::Sync(const std::map<std::string, std::string>& files) {
  std::lock_guard lk(mu_);
  std::set<entry*> seen;
  for (const auto& [path, text] : files) {
    entry& e = entryFor(rel(path));
    e.disk = std::make_shared<const std::string>(text);
    e.onDisk = true;
    seen.insert(&e);
  }
  // Entries not in the set lose only their disk text; they stay in the table with their id and any
  // overlay.
  for (entry* e : order_)
    if (e->onDisk && !seen.contains(e)) {
      e->onDisk = false;
      e->disk.reset();
    }
  changedLocked();
}

void Workspace::Changed(const std::vector<std::string>& paths) {
  struct read {
    std::string path;
    // Empty when the read failed, whatever the reason; the file then counts as gone from disk.
    std::optional<std::string> text;
  };
  std::vector<read> reads;
  for (const auto& p : paths) {
    std::string r = rel(p);
    if (!wsdetail::isScriptPath(r)) continue;
    auto bytes = fs_->ReadFile(r);
    reads.push_back({std::move(r), bytes ? std::optional(wsdetail::asText(*bytes)) : std::nullopt});
  }
  // A batch without a single script path leaves the version and the cached snapshot alone.
  if (reads.empty()) return;
  std::lock_guard lk(mu_);
  for (auto& r : reads) {
    // A path that could not be read still gets an entry, and so an id, even if it was never seen
    // before.
    entry& e = entryFor(r.path);
    e.onDisk = r.text.has_value();
    if (r.text) {
      e.disk = std::make_shared<const std::string>(std::move(*r.text));
    } else {
      e.disk.reset();
    }
  }
  changedLocked();
}

void Workspace::Removed(const std::vector<std::string>& paths) {
  std::lock_guard lk(mu_);
  for (const auto& p : paths) {
    auto it = files_.find(rel(p));
    // Unknown paths get no entry here, yet the call still raises the version. A removed file that
    // has an overlay stays in snapshots through it.
    if (it == files_.end()) continue;
    it->second->onDisk = false;
    it->second->disk.reset();
  }
  changedLocked();
}

void Workspace::SetOverlay(std::string_view path, std::string_view text) {
  // The text is copied before the lock is taken, so a large one does not hold up other callers.
  auto copy = std::make_shared<const std::string>(text);
  std::string r = rel(path);
  std::lock_guard lk(mu_);
  entry& e = entryFor(r);
  e.over = std::move(copy);
  e.hasOver = true;
  changedLocked();
}

void Workspace::ClearOverlay(std::string_view path) {
  std::string r = rel(path);
  std::lock_guard lk(mu_);
  auto it = files_.find(r);
  // Tests hasOver rather than the text, since an empty overlay is a valid one. Returning here
  // keeps the cached snapshot.
  if (it == files_.end() || !it->second->hasOver) return;
  it->second->hasOver = false;
  it->second->over.reset();
  changedLocked();
}

// Null goes back to the empty table. Snapshots already handed out keep pointing at the previous
// table, so that one must live as long as they are used.
void Workspace::SetBindings(const abi::Table* t) {
  std::lock_guard lk(mu_);
  cfg_.Bindings = t;
  changedLocked();
}

void Workspace::SetDocs(std::shared_ptr<const bind::manifest::Manifest> docs) {
  std::lock_guard lk(mu_);
  cfg_.Docs = std::move(docs);
  changedLocked();
}

const abi::Table* Workspace::Bindings() const {
  std::lock_guard lk(mu_);
  return &table();
}

std::shared_ptr<const bind::manifest::Manifest> Workspace::Docs() const {
  std::lock_guard lk(mu_);
  return cfg_.Docs;
}

std::pair<source::FileID, bool> Workspace::FileID(std::string_view path) const {
  std::string r = rel(path);
  std::lock_guard lk(mu_);
  auto it = files_.find(r);
  if (it == files_.end()) return {0, false};
  return {it->second->id, true};
}

std::string Workspace::Path(source::FileID id) const {
  std::lock_guard lk(mu_);
  // Id 1 is order_[0]; 0 and ids past the end give an empty path.
  if (id == 0 || id > order_.size()) return {};
  return order_[id - 1]->path;
}

// Reads cfg_.Bindings, which SetBindings may replace, so callers hold mu_.
const abi::Table& Workspace::table() const { return cfg_.Bindings ? *cfg_.Bindings : *empty_; }

// The caller holds mu_; the result shares the immutable texts and copies the rest, so it can be
// used after the lock is released. Leaving overlays out also fills srcs. Because order_ is in id
// order, each package lists its files by ascending id.
Workspace::input Workspace::gather(bool overlays, bool tests) const {
  input in;
  in.sm = std::make_shared<source::Manager>();
  static const source::Text kNone = std::make_shared<const std::string>();
  for (const entry* e : order_) {
    const source::Text* text = e->text(overlays);
    // Every entry takes its place so that source ids equal entry ids; the texts are
    // shared, not copied.
    in.sm->Add(e->path, text ? *text : kNone);
    // Must stay after Add: if entry 2 were skipped before it, entry 3 would get source id 2 and
    // diagnostics would name the wrong file.
    if (!text || e->pkg.empty() || (e->test && !tests)) continue;
    in.pkgs[e->pkg].push_back(e->id);
    // Cache keys hash the disk texts; snapshots need no copy of them.
    if (!overlays) in.srcs[e->pkg].emplace(e->path, **text);
    in.pkgOf.emplace(e->id, e->pkg);
  }
  return in;
}

// Works on the gathered input alone and needs no lock. Files with parse diagnostics still go on to
// the checker, and both sets of diagnostics are sorted together at the end.
void Workspace::input::analyze(const abi::Table& t, const std::string& module) {
  resolver::PackageFiles files;
  for (const auto& [pkg, ids] : pkgs) {
    auto& list = files[pkg];
    for (source::FileID id : ids) {
      auto parsed = parser::ParseFile(*sm, id);
      diags.insert(diags.end(), parsed.Diags.begin(), parsed.Diags.end());
      // The tree is shared with trees before the next line moves it away; swapping the two would
      // store a null tree.
      trees.emplace(id, parsed.File);
      list.push_back(std::move(parsed.File));
    }
  }
  analysis = checker::Check(*sm, files, &t, module);
  diags.insert(diags.end(), analysis->Diagnostics.begin(), analysis->Diagnostics.end());
  diag::Sort(diags);
}

std::shared_ptr<const Snapshot> Workspace::Snapshot() {
  input in;
  uint64_t noted = 0;
  const abi::Table* t = nullptr;
  std::shared_ptr<const bind::manifest::Manifest> docs;
  {
    std::lock_guard lk(mu_);
    // Two callers that both miss the cache each run their own analysis of the same version;
    // neither waits for the other.
    if (snap_ && snap_->Gen == ver_) return snap_;
    noted = ver_;
    in = gather(true, cfg_.Tests);
    t = &table();
    docs = cfg_.Docs;
  }
  in.analyze(*t, cfg_.Module);
  // Qualified because inside the class the plain name Snapshot means this method.
  auto s = std::make_shared<workspace::Snapshot>();
  s->Gen = noted;
  s->Analysis = std::move(in.analysis);
  s->Sources = in.sm;
  s->Files = std::move(in.trees);
  s->Packages = std::move(in.pkgOf);
  s->Diagnostics = std::move(in.diags);
  // A raw pointer: without a configured table it names empty_, which the workspace owns, so it
  // must not be used after the workspace is gone.
  s->Bindings = t;
  s->Docs = std::move(docs);
  std::lock_guard lk(mu_);
  // If the inputs were taken at version 5 and an overlay made it 6 meanwhile, the caller still
  // gets the analysis with Gen 5, but it is not cached and the next call analyses again.
  if (ver_ == noted) snap_ = s;
  return s;
}

// May run a full analysis when nothing is cached. The returned pointer keeps the manager alive
// after the snapshot is released.
std::shared_ptr<const source::Manager> Workspace::Sources() { return Snapshot()->Sources; }

std::shared_ptr<const Generation> Workspace::Committed() const {
  std::lock_guard lk(mu_);
  return committed_;
}

}  // namespace vorn::script::workspace
