#include "vorn/script/workspace/workspace.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

#include "vorn/core/strs/strs.hpp"
#include "vorn/script/checker/checker.hpp"
#include "vorn/script/parser/parser.hpp"
#include "vorn/script/source/source.hpp"
#include "vorn/script/workspace/internal.hpp"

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

errs::Result<std::string> readWhole(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream ss;
  if (f) ss << f.rdbuf();
  if (!f || f.bad()) return std::unexpected(errs::New("vfs.io", "cannot read a script file", F("path", p.string())));
  return ss.str();
}

// The scripts folder relative to the root, or the error of one outside it.
errs::Result<std::string> scriptsDir(const std::string& root, const std::string& scripts) {
  std::string s = scripts.empty() ? "scripts" : scripts;
  if (strs::IsAbs(s)) {
    if (root.empty()) return std::unexpected(errs::New("script.workspace", "an absolute scripts directory needs a workspace root"));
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
  std::error_code ec;
  fs::path abs = fs::absolute(fs::path(cfg.Root.empty() ? "." : cfg.Root), ec);
  if (ec) return std::unexpected(errs::New("vfs.io", "cannot make the workspace root absolute", F("root", cfg.Root)));
  cfg.Root = strs::Clean(abs.generic_string());
  auto scripts = wsdetail::scriptsDir(cfg.Root, cfg.Scripts);
  if (!scripts) return std::unexpected(scripts.error());
  if (cfg.Module.empty()) cfg.Module = "game";
  std::shared_ptr<Workspace> w(new Workspace(std::move(cfg), std::move(*scripts)));
  if (auto ok = w->Rescan(); !ok) return std::unexpected(ok.error());
  return w;
}

Workspace::Workspace(Config cfg, std::string scripts) : cfg_(std::move(cfg)), scripts_(std::move(scripts)) {
  empty_ = std::make_unique<abi::Table>();
  empty_->Freeze();
  auto g = std::make_shared<Generation>();
  g->Sources = std::make_shared<source::Manager>();
  committed_ = std::move(g);
}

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
  if (rel.size() <= 3 || !strs::HasSuffix(rel, ".vns")) return {};
  const std::string dir = strs::Dir(rel);
  if (dir == scripts_) return cfg_.Module;
  if (scripts_ == ".") return dir == "." ? cfg_.Module : cfg_.Module + "/" + dir;
  if (strs::HasPrefix(dir, scripts_ + "/")) return cfg_.Module + "/" + dir.substr(scripts_.size() + 1);
  return {};
}

std::string Workspace::PackageOf(std::string_view path) const { return packageOf(rel(path)); }

std::vector<std::string> Workspace::Packages() const {
  std::lock_guard lk(mu_);
  std::vector<std::string> out;
  for (const entry* e : order_)
    if (!e->pkg.empty() && e->onDisk) out.push_back(e->pkg);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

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

errs::Status Workspace::Rescan() {
  const fs::path base = fs::path(cfg_.Root) / scripts_;
  std::map<std::string, std::string> found;
  std::error_code ec;
  if (!fs::exists(base, ec)) {
    if (ec) return std::unexpected(errs::New("vfs.io", "cannot read the scripts folder", F("path", base.string())));
    Sync(found);
    return {};
  }
  fs::recursive_directory_iterator it(base, ec), end;
  if (ec) return std::unexpected(errs::New("vfs.io", "cannot read the scripts folder", F("path", base.string())));
  for (; it != end; it.increment(ec)) {
    if (ec) return std::unexpected(errs::New("vfs.io", "cannot walk the scripts folder", F("path", base.string())));
    const fs::path& p = it->path();
    const std::string name = p.filename().string();
    if (it->is_directory(ec)) {
      if (!name.empty() && name[0] == '.') it.disable_recursion_pending();
      continue;
    }
    if (p.extension() != ".vns") continue;
    auto text = wsdetail::readWhole(p);
    if (!text) return std::unexpected(text.error());
    found.emplace(rel(p.generic_string()), std::move(*text));
  }
  Sync(found);
  return {};
}

void Workspace::Sync(const std::map<std::string, std::string>& files) {
  std::lock_guard lk(mu_);
  std::set<entry*> seen;
  for (const auto& [path, text] : files) {
    entry& e = entryFor(rel(path));
    e.disk = text;
    e.onDisk = true;
    seen.insert(&e);
  }
  for (entry* e : order_)
    if (e->onDisk && !seen.contains(e)) {
      e->onDisk = false;
      e->disk.clear();
    }
  ++ver_;
  snap_.reset();
}

void Workspace::SetBindings(const abi::Table* t) {
  std::lock_guard lk(mu_);
  cfg_.Bindings = t;
  ++ver_;
  snap_.reset();
}

void Workspace::SetDocs(std::shared_ptr<const bind::manifest::Manifest> docs) {
  std::lock_guard lk(mu_);
  cfg_.Docs = std::move(docs);
  ++ver_;
  snap_.reset();
}

const abi::Table& Workspace::table() const { return cfg_.Bindings ? *cfg_.Bindings : *empty_; }

Workspace::input Workspace::gather(bool tests) const {
  input in;
  in.sm = std::make_shared<source::Manager>();
  for (const entry* e : order_) {
    // Every entry takes its place so that source ids equal entry ids.
    in.sm->Add(e->path, e->onDisk ? e->disk : std::string());
    if (!e->onDisk || e->pkg.empty() || (e->test && !tests)) continue;
    in.pkgs[e->pkg].push_back(e->id);
    in.srcs[e->pkg].emplace(e->path, e->disk);
    in.pkgOf.emplace(e->id, e->pkg);
  }
  return in;
}

void Workspace::input::analyze(const abi::Table& t, const std::string& module) {
  resolver::PackageFiles files;
  for (const auto& [pkg, ids] : pkgs) {
    auto& list = files[pkg];
    for (source::FileID id : ids) {
      auto parsed = parser::ParseFile(*sm, id);
      diags.insert(diags.end(), parsed.Diags.begin(), parsed.Diags.end());
      list.push_back(parsed.File);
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
    if (snap_ && snap_->Gen == ver_) return snap_;
    noted = ver_;
    in = gather(cfg_.Tests);
    t = &table();
    docs = cfg_.Docs;
  }
  in.analyze(*t, cfg_.Module);
  auto s = std::make_shared<workspace::Snapshot>();
  s->Gen = noted;
  s->Sources = in.sm;
  s->Diagnostics = std::move(in.diags);
  s->Docs = std::move(docs);
  std::lock_guard lk(mu_);
  if (ver_ == noted) snap_ = s;
  return s;
}

std::shared_ptr<const Generation> Workspace::Committed() const {
  std::lock_guard lk(mu_);
  return committed_;
}

}  // namespace vorn::script::workspace
