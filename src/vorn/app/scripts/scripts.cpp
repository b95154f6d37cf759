/*
 * Fills the application's subsystems with the script workspace, the test runner, the bindings
 * manifest and the documentation registry, on top of the runtime providers. An adapter presents
 * one script workspace both to the hosts and to the script importer, turning its generations into
 * the application's form. A manifest is made from frozen registries, so that path freezes them
 * first when they are still open. Code that needs the real workspace can wrap it or get it back
 * out of the adapter.
 */
#include "vorn/app/scripts/scripts.hpp"

#include <mutex>

#include "vorn/app/assembly/builtin/builtin.hpp"
#include "vorn/app/scripts/runtime/runtime.hpp"
#include "vorn/app/subsystems.hpp"
#include "vorn/engine/base/base.hpp"
#include "vorn/engine/docs/docs.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/asset/importers/script/script.hpp"
#include "vorn/core/log/log.hpp"
#include "vorn/modules/scripting/systems/systems.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/script/bind/ctx.hpp"
#include "vorn/script/bind/manifest/manifest.hpp"
#include "vorn/script/bind/registry.hpp"
#include "vorn/script/harness/harness.hpp"
#include "vorn/script/runtime/runtime.hpp"
#include "vorn/script/workspace/workspace.hpp"

namespace vorn::app::scripts {

namespace errs = vorn::core::errs;
namespace ws = vorn::script::workspace;
namespace rt = vorn::script::runtime;

namespace scriptsdetail {

// For failed packages just the names are kept. Their diagnostics are dropped here and reach the
// caller through the build result instead.
app::Generation seamGeneration(const ws::Generation& g) {
  app::Generation out{.ID = g.ID, .Modules = g.Modules, .Hashes = g.Hashes, .Sources = g.Sources, .Failed = {}};
  for (const auto& [pkg, diags] : g.Failed) out.Failed.push_back(pkg);
  return out;
}

// The workspace as the hosts and the script importer see it.
class workspaceSeam final : public app::Workspace, public asset::importers::script::Sources {
 public:
  explicit workspaceSeam(std::shared_ptr<ws::Workspace> w) : w_(std::move(w)) {}

  // Converts anew on every call and does not touch the cache of Committed. The same generation can
  // therefore reach callers as two objects: compare their IDs, not their pointers.
  app::BuildResult BuildWith(bool tests) override {
    auto r = w_->BuildWith(tests);
    return app::BuildResult{std::make_shared<const app::Generation>(seamGeneration(*r.Gen)),
                              std::move(r.Diagnostics)};
  }
  // Returns the same object as long as the workspace's generation stays the same. If the workspace
  // gives null at first, that equals the initial from_, and null is returned without a conversion.
  std::shared_ptr<const app::Generation> Committed() const override {
    auto g = w_->Committed();
    // Guards from_ and last_, which this const method changes and which have to be replaced
    // together.
    std::lock_guard lk(mu_);
    // The same generation is read at every change notice: convert it once.
    if (g != from_) {
      // Holding the source generation, not just its address, keeps it alive, so a later generation
      // cannot appear at the same address and be mistaken for this one.
      from_ = g;
      last_ = std::make_shared<const app::Generation>(seamGeneration(*g));
    }
    return last_;
  }
  app::Analysis Snapshot() override {
    auto s = w_->Snapshot();
    return app::Analysis{s->Sources, s->Diagnostics};
  }
  void SetBindings(const script::abi::Table* t) override { w_->SetBindings(t); }
  void SetDocs(std::shared_ptr<const script::bind::manifest::Manifest> manifest) override {
    w_->SetDocs(std::move(manifest));
  }

  // The workspace reports a path outside its packages by an empty name; the flag says the same
  // explicitly for the importer.
  std::pair<std::string, bool> PackageOf(std::string_view path) const override {
    std::string pkg = w_->PackageOf(path);
    return {pkg, !pkg.empty()};
  }
  // The importer delivers raw bytes and the workspace takes text, so each file is copied byte for
  // byte, with no change of encoding or line ends.
  void Sync(const std::map<std::string, asset::pipeline::Bytes>& files) override {
    std::map<std::string, std::string> texts;
    for (const auto& [path, bytes] : files) texts.emplace(path, std::string(bytes.begin(), bytes.end()));
    w_->Sync(texts);
  }

  const std::shared_ptr<ws::Workspace>& inner() const { return w_; }

 private:
  std::shared_ptr<ws::Workspace> w_;
  mutable std::mutex mu_;
  mutable std::shared_ptr<const ws::Generation> from_;
  mutable std::shared_ptr<const app::Generation> last_;
};

class reportSeam final : public app::TestReport {
 public:
  explicit reportSeam(script::harness::Report r) : r_(std::move(r)) {}
  int64_t Failed() const override { return r_.Failed; }
  void Print(std::ostream& out, bool verbose) const override { r_.Print(out, verbose); }

 private:
  script::harness::Report r_;
};

// Bound and frozen as a run binds them, so the manifest describes what scripts see.
errs::Result<std::shared_ptr<const script::bind::manifest::Manifest>> bindingsManifest(script::bind::Registry& b,
                                                                                       schema::Registry& s) {
  // Registries that are still open are frozen here, which the caller will notice: both stay frozen
  // afterwards. The schema goes first, since freezing the bindings takes it as input. A binding
  // registry that is already frozen is used as it is, and the schema is then not frozen again.
  if (!b.Frozen()) {
    if (auto ok = s.Freeze(); !ok) return std::unexpected(ok.error());
    if (auto ok = modules::scripting::systems::Freeze(b, s); !ok) return std::unexpected(ok.error());
  }
  auto m = script::bind::manifest::FromRegistry(
      b, &s, script::bind::manifest::ComponentBinding{rt::BindComponents, rt::ComponentFields});
  if (!m) return std::unexpected(m.error());
  return std::make_shared<const script::bind::manifest::Manifest>(std::move(*m));
}

}  // namespace scriptsdetail

void Fill(app::Subsystems& p) {
  using namespace scriptsdetail;
  // This is the nested namespace of the script providers, not vorn::script::runtime, which is
  // called rt here. It sets the providers for playing, and the ones below add those for
  // development.
  runtime::Fill(p);
  // The documentation starts out empty and can be given later through SetDocs.
  p.OpenWorkspace = [](const app::WorkspaceConfig& c) -> errs::Result<std::shared_ptr<app::Workspace>> {
    auto w = ws::Open(ws::Config{.Root = c.Root,
                                 .Module = c.Module,
                                 .Scripts = c.Scripts,
                                 .Bindings = c.Bindings,
                                 .Docs = {},
                                 .Debug = c.Debug,
                                 .Tests = c.Tests});
    if (!w) return std::unexpected(w.error());
    return std::make_shared<workspaceSeam>(std::move(*w));
  };
  p.RunTests = [](const app::Generation& g, script::bind::Registry& reg,
                  const app::TestOptions& o) -> errs::Result<std::shared_ptr<app::TestReport>> {
    // The context below keeps a pointer into this optional, so the logger is declared first and
    // both last until the harness has returned. Without a log in the options the context gets
    // null.
    std::optional<core::log::ChannelLogger> log;
    if (o.Log) log.emplace(o.Log->With(o.Channel));
    script::bind::Ctx ctx;
    ctx.Log = log ? &*log : nullptr;
    ctx.Random = o.Random;
    script::vm::Options vmo;
    vmo.Budget = o.Budget;
    auto r = script::harness::Run(g.Modules, reg, &ctx, vmo, o.Filter);
    // An error here means the harness could not run. Tests that fail are no error: they are
    // counted in the report, and the caller has to ask it.
    if (!r) return std::unexpected(r.error());
    return std::make_shared<reportSeam>(std::move(*r));
  };
  p.BindingsManifest = scriptsdetail::bindingsManifest;
  // The manifest is changed as well as read: the registry is built from it first, then the
  // registry's keywords are written back into it, replacing entries under the same key and keeping
  // the others.
  p.DocRegistry = [](script::bind::manifest::Manifest& m, const schema::Registry& types,
                     const engine::module::Manifest& modules) -> std::shared_ptr<const engine::docs::Registry> {
    auto reg = std::make_shared<const engine::docs::Registry>(engine::docs::FromManifest(&m, &types, &modules));
    for (auto& [k, v] : reg->Keywords()) m.Keywords[k] = std::move(v);
    return reg;
  };
}

// Makes a new adapter on each call, with its own cache of the committed generation, around the
// same shared workspace.
std::shared_ptr<app::Workspace> Over(std::shared_ptr<script::workspace::Workspace> w) {
  return std::make_shared<scriptsdetail::workspaceSeam>(std::move(w));
}

errs::Result<std::shared_ptr<const script::bind::manifest::Manifest>> Manifest(script::bind::Registry& b,
                                                                               schema::Registry& s) {
  return scriptsdetail::bindingsManifest(b, s);
}

// Recognises just the adapter itself. A null pointer or another implementation gives null, and so
// does a wrapper around the adapter, which has to be taken off first.
std::shared_ptr<script::workspace::Workspace> Underlying(const std::shared_ptr<app::Workspace>& w) {
  const auto* ours = dynamic_cast<const scriptsdetail::workspaceSeam*>(w.get());
  return ours ? ours->inner() : nullptr;
}

// The modules are assembled with their registries left open, and the shared manifest function then
// freezes them as it does for any other caller. The assembly ends with this call and just the
// manifest is returned.
errs::Result<std::shared_ptr<const script::bind::manifest::Manifest>> BuiltinManifest(assembly::ModuleList extra) {
  auto e = assembly::builtin::Assemble({.Run = assembly::Options{.Seed = 1, .Testing = true},
                                        .Extra = std::move(extra),
                                        .Frozen = assembly::builtin::Freeze::None});
  if (!e) return std::unexpected(e.error());
  return scriptsdetail::bindingsManifest(*e->Bindings, *e->Types->Schema());
}

}  // namespace vorn::app::scripts
