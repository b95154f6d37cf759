/*
 * Compiles a workspace's packages into a Generation of bytecode modules. A normal build compiles
 * just the packages whose cache key changed, keeps the old modules of failed ones in service, and
 * publishes the result as the committed generation. A test build compiles every workspace package
 * afresh and publishes nothing. Both hold bmu_ throughout, so builds run one at a time, but take
 * mu_ just to gather input and, in a normal build, to publish, leaving it free during analysis and
 * compilation.
 */
#include <algorithm>
#include <set>

#include "vorn/script/compiler/compiler.hpp"
#include "vorn/script/workspace/internal.hpp"

namespace vorn::script::workspace {

namespace strs = vorn::core::strs;

namespace wsbuild {

diag::Diagnostic packageFailure(const std::string& pkg, const std::string& why) {
  return diag::Diagnostic{"VNS2030", diag::Severity::Error, diag::Sprintf("package %s %s", pkg, why), {}, {}};
}

// Every package a package imports directly or indirectly, remembered for one build. A
// name that is not a checked package (an engine library) adds only itself.
class depSets {
 public:
  explicit depSets(const checker::Analysis& a) : a_(a) {}

  // Walks the imports with an explicit stack; the insert check stops repeats, so import cycles
  // end. With a importing b and b importing c, of("a") is {b, c}. The returned reference stays
  // valid across later calls because map nodes do not move.
  const std::set<std::string>& of(const std::string& pkg) {
    if (auto it = memo_.find(pkg); it != memo_.end()) return it->second;
    std::set<std::string> out;
    std::vector<std::string> stack;
    auto push = [&](const std::string& from) {
      auto it = a_.Packages.find(from);
      if (it == a_.Packages.end() || !it->second) return;
      for (const auto& imp : it->second->Imports)
        if (out.insert(imp).second) stack.push_back(imp);
    };
    push(pkg);
    while (!stack.empty()) {
      std::string next = std::move(stack.back());
      stack.pop_back();
      push(next);
    }
    return memo_.emplace(pkg, std::move(out)).first->second;
  }

 private:
  const checker::Analysis& a_;
  std::map<std::string, std::set<std::string>> memo_;
};

// The first broken package of a set in ascending name order, or "".
std::string firstBroken(const std::set<std::string>& deps,
                        const std::map<std::string, std::vector<diag::Diagnostic>>& broken) {
  for (const auto& d : deps)
    if (broken.contains(d)) return d;
  return {};
}

// Moves the module out of the optional; null means the compile produced none.
std::shared_ptr<const bytecode::Module> shared(std::optional<bytecode::Module>& m) {
  if (!m) return nullptr;
  return std::make_shared<const bytecode::Module>(std::move(*m));
}

}  // namespace wsbuild

BuildResult Workspace::BuildWith(bool tests) { return tests ? buildTests() : commit(); }

BuildResult Workspace::commit() {
  std::lock_guard build(bmu_);
  input in;
  const abi::Table* t = nullptr;
  bool debug = false;
  std::shared_ptr<const Generation> prev;
  {
    std::lock_guard lk(mu_);
    in = gather(false, false);
    t = &table();
    debug = cfg_.Debug;
    prev = committed_;
  }
  in.analyze(*t, cfg_.Module);
  checker::Analysis& a = *in.analysis;
  std::vector<diag::Diagnostic> list = in.diags;
  const abi::Digest abiHash = t->Hash();

  std::map<std::string, std::vector<diag::Diagnostic>> broken;
  for (const auto& d : in.diags) {
    // Warnings and errors without a position block no package here.
    if (d.Severity != diag::Severity::Error || !d.Primary.Valid()) continue;
    auto it = in.pkgOf.find(d.Primary.File);
    if (it != in.pkgOf.end()) broken[it->second].push_back(d);
  }
  wsbuild::depSets deps(a);
  std::map<std::string, bytecode::Hash> iface;
  for (const auto& pkg : a.Order) iface[pkg] = compiler::InterfaceHash(a, pkg);

  std::map<std::string, built> fresh;
  std::map<std::string, std::vector<diag::Diagnostic>> failed;
  compiler::Options copt;
  copt.Debug = debug;
  copt.Sources = in.sm.get();
  for (const auto& pkg : a.Order) {
    if (!in.pkgs.contains(pkg)) continue;  // not a package of this workspace
    const auto& ds = deps.of(pkg);
    strs::StringMap<bytecode::Hash> depHashes;
    for (const auto& d : ds) {
      auto it = iface.find(d);
      // A dependency outside Order, such as an engine library, counts with a default hash.
      depHashes.emplace(d, it == iface.end() ? bytecode::Hash{} : it->second);
    }
    const bytecode::Hash key = compiler::CacheKey(in.srcs[pkg], depHashes, copt, abiHash);
    // The key covers dependencies by interface hash alone, so an edit that leaves a dependency's
    // interface hash unchanged does not recompile its dependents. A matching package is skipped
    // before the broken checks and so is not marked failed.
    if (auto st = state_.find(pkg); st != state_.end() && st->second->key == key) continue;
    if (auto b = broken.find(pkg); b != broken.end()) {
      failed[pkg] = b->second;
      continue;
    }
    if (auto b = wsbuild::firstBroken(ds, broken); !b.empty()) {
      failed[pkg] = {wsbuild::packageFailure(pkg, "depends on broken package " + b)};
      continue;
    }
    auto out = compiler::Compile(a, pkg, copt);
    std::vector<diag::Diagnostic> own;
    // VNS2030 entries stay out of the build's list; they reach Failed when the compile gave
    // nothing else.
    for (const auto& d : out.Diagnostics)
      if (d.Code != "VNS2030") own.push_back(d);
    list.insert(list.end(), own.begin(), own.end());
    if (auto mod = wsbuild::shared(out.Module)) {
      fresh[pkg] = built{key, iface[pkg], std::move(mod)};
    } else {
      failed[pkg] = own.empty() ? out.Diagnostics : own;
    }
  }

  // A new module must fit the old modules of failed packages that stay in service.
  auto ifaceChanged = [&](const std::string& pkg) {
    auto st = state_.find(pkg);
    return st == state_.end() || st->second->iface != iface[pkg];
  };
  // Runs until nothing more is held back, since a held package becomes a failed one whose old
  // module may hold others. Say f failed and fresh p imports it: if f's interface changed, p was
  // compiled against an interface the old f lacks, so p waits, and then so may packages importing
  // p. Each repeat has erased from fresh, so the loop ends.
  for (bool again = true; again;) {
    again = false;
    for (auto it = fresh.begin(); it != fresh.end();) {
      const std::string& p = it->first;
      std::string holder;
      for (const auto& [f, _] : failed) {
        // A failed package without an old module has nothing in service to clash with.
        if (!prev->Modules.contains(f)) continue;
        if ((deps.of(p).contains(f) && ifaceChanged(f)) || (deps.of(f).contains(p) && ifaceChanged(p))) {
          holder = f;
          break;
        }
      }
      if (holder.empty()) {
        ++it;
        continue;
      }
      failed[p] = {wsbuild::packageFailure(p, "is held back until " + holder + " compiles")};
      it = fresh.erase(it);
      again = true;
    }
  }

  std::vector<std::string> removed;
  for (const auto& [pkg, _] : state_)
    if (!a.Packages.contains(pkg) || !in.pkgs.contains(pkg)) removed.push_back(pkg);
  diag::Sort(list);

  auto g = std::make_shared<Generation>();
  g->Failed = std::move(failed);
  g->Sources = in.sm;
  std::lock_guard lk(mu_);
  if (!fresh.empty() || !removed.empty()) {
    g->Modules = committed_->Modules;
    g->Hashes = committed_->Hashes;
    g->ABIHash = abiHash;
    for (auto& [pkg, b] : fresh) {
      g->Modules[pkg] = b.mod;
      g->Hashes[pkg] = b.key;
      g->Changed.push_back(pkg);
      // Moves b away, so its module and key must be copied out first. Held or failed packages keep
      // their old state_ entry, so a later commit compares against the key last put in service.
      state_[pkg] = std::make_unique<built>(std::move(b));
    }
    for (const auto& pkg : removed) {
      state_.erase(pkg);
      g->Modules.erase(pkg);
      g->Hashes.erase(pkg);
      g->Changed.push_back(pkg);
    }
    std::sort(g->Changed.begin(), g->Changed.end());
    g->ID = ++nextID_;
  } else {
    // No module changed, so the ID stays, though the new object carries the current failures and
    // sources.
    g->ID = committed_->ID;
    g->Modules = committed_->Modules;
    g->Hashes = committed_->Hashes;
    g->ABIHash = committed_->ABIHash;
  }
  committed_ = g;
  return BuildResult{std::move(g), std::move(list)};
}

BuildResult Workspace::buildTests() {
  std::lock_guard build(bmu_);
  input in;
  const abi::Table* t = nullptr;
  bool debug = false;
  {
    std::lock_guard lk(mu_);
    in = gather(false, true);
    t = &table();
    debug = cfg_.Debug;
  }
  in.analyze(*t, cfg_.Module);
  checker::Analysis& a = *in.analysis;
  auto g = std::make_shared<Generation>();
  g->ABIHash = t->Hash();
  g->Sources = in.sm;
  compiler::Options copt;
  copt.Debug = debug;
  copt.Sources = in.sm.get();
  for (const auto& pkg : a.Order) {
    if (!in.pkgs.contains(pkg)) continue;
    auto out = compiler::Compile(a, pkg, copt);
    if (auto mod = wsbuild::shared(out.Module)) {
      g->Modules[pkg] = std::move(mod);
      // Holds interface hashes here, whereas commit stores cache keys.
      g->Hashes[pkg] = compiler::InterfaceHash(a, pkg);
      g->Changed.push_back(pkg);
    } else {
      g->Failed[pkg] = std::move(out.Diagnostics);
    }
  }
  return BuildResult{std::move(g), std::move(in.diags)};
}

}  // namespace vorn::script::workspace
