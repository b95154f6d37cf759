/*
 * Brings changed sources into a running game. The pipeline's watcher queues each batch onto the
 * main thread, where applyBatch rejects, swaps or drops the loader's assets. Script changes go
 * through hotReload, which plans from the running program to the committed one and defers applying
 * the plan; linkScripts sets the baseline it compares against.
 */
#include "vorn/app/run/run.hpp"
#include "vorn/asset/loader/loader.hpp"
#include "vorn/engine/jobs.hpp"
#include "vorn/scene/types.hpp"

namespace vorn::app::run {

namespace errs = vorn::core::errs;
using errs::F;

errs::Status App::StartWatch() {
  if (!cfg_.Watch || !Host->Pipeline) return {};
  engine::Jobs* jobs = Engine()->Jobs();
  // The watcher's thread only hands the batch to the main thread.
  auto stop = Host->Pipeline->Watch(0.150, [this, jobs](app::Batch b) {
    jobs->OnMain([this, b = std::move(b)] { applyBatch(b); });
  });
  if (!stop) return std::unexpected(stop.error());
  stopW_ = std::move(*stop);
  return {};
}

void App::applyBatch(const app::Batch& b) {
  auto& loader = *Host->Loader;
  for (const auto& [id, err] : b.Failed) loader.RejectSource(id);
  if (!b.Imported.empty()) {
    // A failed swap returns before the removals below, so the batch's removed assets stay loaded
    // too.
    if (auto ok = loader.Swap(b.Imported, Host->Pipeline ? Host->Pipeline->Artifacts() : nullptr); !ok) {
      log_.Error("hot reload failed, keeping the previous assets", F("err", ok.error()));
      return;
    }
  }
  for (const auto& id : b.Removed) loader.Drop(id);
  if (!b.Imported.empty()) log_.Info("assets reloaded", F("count", int64_t(b.Imported.size())));
}

// A bundle's scripts take precedence over the workspace's committed generation.
app::Program App::program() const {
  if (Host->Bundle && Host->Bundle->Scripts) return *Host->Bundle->Scripts;
  app::Program p;
  if (!Host->Workspace) return p;
  auto g = Host->Workspace->Committed();
  if (!g) return p;
  p.ID = g->ID;
  p.Modules = g->Modules;
  p.Hashes = g->Hashes;
  return p;
}

errs::Status App::linkScripts() {
  prog_ = program();
  target_ = prog_.ID;
  if (!Scripts) return {};
  auto mods = prog_.Ordered();
  return Scripts->Link(mods);
}

void App::hotReload() {
  if (!Scripts) return;
  app::Program next = program();
  // With 1 running and 2 pending, another notice for 2 stops here, so 2 is planned once.
  if (next.ID == prog_.ID || next.ID == target_) return;
  auto plan = Scripts->Plan(prog_, next);
  if (!plan) {
    log_.Error("hot reload plan failed", F("err", plan.error()));
    return;
  }
  // Set only once a plan exists, so a failed plan is tried again on the next notice.
  target_ = next.ID;
  for (const auto& d : (*plan)->Diags()) log_.Warn(d.Message);
  // Applied outside any script call, by the script swap system at the start of a frame.
  Scripts->Defer([this, p = *plan, next = std::move(next)] {
    auto r = Scripts->Apply(*p, Host->Types->Schema());
    if (!r) {
      // If 2 to 3 fails, the target returns to 2 and the next notice can plan 3 again.
      target_ = prog_.ID;
      log_.Error("hot reload failed, keeping the running generation", F("generation", prog_.ID), F("err", r.error()));
      return;
    }
    prog_ = next;
    log_.Info(*r);
  });
}

}  // namespace vorn::app::run
