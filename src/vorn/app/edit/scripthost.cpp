/*
 * Keeps the registered script types and the play world's runtime in step with the workspace's
 * committed generation. When no runtime is tracked, Reload publishes directly; otherwise it plans
 * a change from prog_, the program in force, and defers it, and prog_ moves only once Apply
 * succeeds. target_ holds the generation a queued reload heads for, which stops repeated requests
 * from planning it twice. Attach returns the function that undoes it, and for the tracked runtime
 * that function also publishes what was committed meanwhile.
 */
#include "vorn/app/edit/scripthost.hpp"

#include "vorn/asset/importers/script/script.hpp"
#include "vorn/engine/module/context.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/script/diag/help.hpp"

namespace vorn::app::edit {

namespace errs = vorn::core::errs;
using core::log::F;

// log_ reads d_.Log because d has already been moved from; this relies on d_ being declared before
// log_.
ScriptHost::ScriptHost(ScriptHostDeps d)
    : d_(std::move(d)), log_(d_.Log ? d_.Log : core::log::Nop(), "script") {}

// Detach functions share this flag too: one that runs later still closes its runtime but leaves
// the host's fields alone.
ScriptHost::~ScriptHost() { *alive_ = false; }

app::Program ScriptHost::next() const {
  app::Program p;
  if (!d_.Workspace) return p;
  auto g = d_.Workspace->Committed();
  if (!g) return p;
  p.ID = g->ID;
  p.Modules = g->Modules;
  p.Hashes = g->Hashes;
  return p;
}

// The fields change only after d_.Publish succeeds, so a failure keeps the old program and a later
// call tries again. Without the callback, schema or bindings the program is still recorded as
// published.
errs::Status ScriptHost::publish(const app::Program& p) {
  if (d_.Publish && d_.Schema != nullptr && d_.Bindings != nullptr) {
    const auto mods = p.Ordered();
    if (auto st = d_.Publish(*d_.Schema, *d_.Bindings, mods); !st) return st;
  }
  prog_ = p;
  published_ = true;
  target_ = p.ID;
  return {};
}

errs::Status ScriptHost::sync() {
  const uint64_t committed = d_.Workspace && d_.Workspace->Committed() ? d_.Workspace->Committed()->ID : 0;
  // published_ tells a host that has not published yet from one whose program has ID 0, the value
  // used when nothing is committed.
  if (published_ && committed == prog_.ID) return {};
  return publish(next());
}

errs::Status ScriptHost::Reload() {
  const uint64_t committed = d_.Workspace && d_.Workspace->Committed() ? d_.Workspace->Committed()->ID : 0;
  // With 1 running and 2 queued, another call at 2 ends here, while a commit of 3 goes on to plan
  // from 1 to 3.
  if (published_ && (committed == prog_.ID || committed == target_)) return {};
  app::Program p = next();
  if (last_ && published_) {
    auto plan = last_->Plan(prog_, p);
    if (!plan) return std::unexpected(plan.error());
    // Set only after planning worked, so a failed plan does not make its generation look queued.
    target_ = p.ID;
    for (const auto& dg : (*plan)->Diags()) log_.Warn(dg.Message);
    // Runs at the start of the play world's next frame, outside script code. It applies
    // only onto the program it was planned from: a second reload queued before the first
    // ran finds the first's program running, drops itself and plans again.
    last_->Defer([this, alive = alive_, rt = std::weak_ptr<app::Runtime>(last_), plan = *plan, from = prog_.ID,
                  p = std::move(p)]() mutable {
      if (!*alive) return;
      // Held weakly because the closure is handed to this same runtime, and a strong pointer could
      // keep it alive through its own queue.
      auto live = rt.lock();
      if (!live || live != last_) return;
      if (prog_.ID != from) {
        // target_ may still name the committed generation, and Reload would then return without
        // planning. Moving it back to the running program lets the new plan go ahead.
        target_ = prog_.ID;
        if (auto st = Reload(); !st) log_.Error("hot reload plan failed", F("err", st.error().Text()));
        return;
      }
      // Publish is not called on this path; the schema goes to Apply instead.
      auto r = live->Apply(*plan, d_.Schema);
      if (!r) {
        // The old program keeps running, and with the target moved back a later Reload can try the
        // same generation again.
        target_ = prog_.ID;
        log_.Error("hot reload failed, generation " + std::to_string(prog_.ID) + " keeps running",
                   F("err", r.error().Text()));
        return;
      }
      prog_ = std::move(p);
      log_.Info(*r);
    });
    return {};
  }
  return publish(p);
}

// Types are published before the runtime links against them, and the service is set only after
// Instantiate succeeds, so a failure there leaves the world without it. The returned function
// keeps a plain pointer to the world and must run while that world exists.
errs::Result<std::function<void()>> ScriptHost::Attach(svc::WorldRef world, void* scenePtr) {
  auto* w = static_cast<engine::World*>(world);
  auto* s = static_cast<scene::Scene*>(scenePtr);
  if (w == nullptr || s == nullptr) return std::unexpected(errs::New("editor.document", "no play world to attach to"));
  if (auto st = sync(); !st) return std::unexpected(st.error());
  std::shared_ptr<app::Runtime> rt;
  if (d_.NewRuntime) {
    rt = d_.NewRuntime(app::RuntimeOptions{.Bindings = d_.Bindings,
                                           .Schema = d_.Schema,
                                           .Log = d_.Log,
                                           .OnFault = d_.Fault,
                                           .OnPanic = d_.Panicked});
  }
  if (rt) {
    const auto mods = prog_.Ordered();
    if (auto st = rt->Link(mods); !st) return std::unexpected(st.error());
    if (auto st = rt->Instantiate(*s); !st) {
      rt->Close();
      return std::unexpected(st.error());
    }
    w->SetService("script.runtime", rt->Service());
    last_ = rt;
    lastWorld_ = w;
  }
  std::function<void()> modules = [] {};
  if (d_.Modules != nullptr) {
    auto det = d_.Modules->Attach(
        engine::module::AttachContext{.World = w, .Scene = s, .Log = d_.Log, .Editor = true, .Play = true});
    if (!det) {
      // The service was set before the modules attached, so their failure has to take it out again
      // and close the runtime.
      if (rt) {
        w->RemoveService("script.runtime");
        rt->Close();
        if (last_ == rt) {
          last_ = nullptr;
          lastWorld_ = nullptr;
        }
      }
      return std::unexpected(det.error());
    }
    modules = std::move(*det);
  }
  return [this, alive = alive_, w, rt, modules = std::move(modules)] {
    // Undone in the reverse order of Attach: modules, then the service, then the runtime.
    modules();
    if (!rt) return;
    w->RemoveService("script.runtime");
    rt->Close();
    // alive is tested first because last_ is reached through this.
    if (!*alive || rt != last_) return;
    last_ = nullptr;
    lastWorld_ = nullptr;
    // A reload that never ran is dropped; what was committed during Play is published.
    target_ = prog_.ID;
    if (auto st = sync(); !st) log_.Error("cannot publish script types", F("err", st.error().Text()));
  };
}

std::pair<uint64_t, bool> ScriptHost::Status() {
  bool failed = false;
  if (d_.Workspace)
    if (auto g = d_.Workspace->Committed()) failed = !g->Failed.empty();
  // The ID is the running program's, but failed describes the committed generation, so the two can
  // differ while a reload is queued.
  return {prog_.ID, failed};
}

int64_t ScriptHost::Errors() {
  // Keyed on the pipeline's revision and on the compiler's: a package that compiles again
  // is news even when no asset entry changed with it.
  const uint64_t rev = d_.Revision ? d_.Revision() : 0;
  const uint64_t prob = ProblemRevision();
  // Without a Revision callback rev stays 0 and cannot show a change, so the errors are counted at
  // each call.
  if (!errValid_ || rev != errRev_ || prob != errProbRev_ || !d_.Revision) {
    int64_t n = 0;
    if (d_.ImportErrors)
      for (const auto& e : d_.ImportErrors()) n += e.empty() ? 0 : 1;
    errs_ = n;
    errRev_ = rev;
    errProbRev_ = prob;
    errValid_ = true;
  }
  return errs_;
}

uint64_t ScriptHost::ProblemRevision() { return d_.Importer ? d_.Importer->Problems().second : 0; }

std::pair<std::vector<editor::core::context::ScriptProblem>, uint64_t> ScriptHost::Problems() {
  if (!d_.Importer) return {{}, 0};
  auto [list, rev] = d_.Importer->Problems();
  // Rows and their help texts are rebuilt only when the importer's revision moves; otherwise the
  // stored ones are returned.
  if (rev != probRev_) {
    probRev_ = rev;
    probs_.clear();
    if (list)
      for (const auto& p : *list)
        probs_.push_back({.Category = {},
                          .Package = p.Package,
                          .Path = p.Path,
                          .Line = p.Line,
                          .Col = p.Col,
                          .Node = {},
                          .Code = p.Code,
                          .Error = p.Error,
                          .Block = false,
                          .Message = p.Message,
                          .Help = script::diag::HelpText(p.Code)});
  }
  return {probs_, rev};
}

std::pair<svc::ScriptStats, bool> ScriptHost::Stats() {
  // On failure a fresh value is returned, not stats_, which may hold numbers from an earlier call.
  if (!last_ || !last_->Stats(stats_)) return {svc::ScriptStats{}, false};
  return {stats_, true};
}

svc::ScriptHost::Watched ScriptHost::Watch(svc::WorldRef world, uint64_t node, std::string_view type,
                                           std::string_view field, int64_t lane) {
  // A node handle means something only within its own world, so a world other than the tracked one
  // finds nothing.
  if (!last_ || world == nullptr || world != lastWorld_) return {};
  // The low half is the index and the high half the generation: 0x0000000200000005 gives index 5,
  // generation 2.
  const scene::NodeHandle h{uint32_t(node & 0xffffffffu), uint32_t(node >> 32)};
  const app::WatchedField w = last_->Watch(h, type, field, int(lane));
  return {w.Text, w.Number, w.Numeric, w.Found};
}

}  // namespace vorn::app::edit
