// Shader and material reloads: the old version keeps drawing until every piece of the new
// one is ready on the current device context, then all materials of the reload switch
// together, in place, between two frames. A failure leaves every material on its
// previous version, marks it failed and reports the error once.
#include <algorithm>

#include "vorn/render/material/cache.hpp"

namespace vorn::render::material {

namespace errs = core::errs;

// Queues the move of every material on old to next; End does the work. The returned token is fresh
// on each call, even when old or next is null and nothing is queued.
uint64_t Cache::QueueReload(const ShaderRef& old, const ShaderRef& next, const std::vector<MaterialRef>& mats,
                            std::function<void()> commit) {
  // reloads_ holds one entry per old shader, so an earlier reload has to be cancelled before its
  // entry is replaced, or its compile jobs would go on.
  if (old) CancelReload(old);
  const uint64_t token = ++serial_;
  if (!old || !next) return token;
  auto r = std::make_shared<reload>();
  r->old = old;
  r->next = next;
  r->mats = mats;
  r->commit = std::move(commit);
  r->token = token;
  // finishReload compares this with the current generation to notice that the device was replaced
  // while the reload waited.
  r->device = deviceGeneration();
  // finishReload skips materials that are not tracked. Clearing next_ drops an older request,
  // which End would otherwise turn into a competing reload.
  for (const auto& m : r->mats) {
    Track(m.get());
    m->next_.reset();
  }
  keep(old);
  keep(next);
  reloads_[old.get()] = std::move(r);
  return token;
}

// Same as QueueReload, except that each listed material is rebuilt from its definition instead of
// its own present values.
uint64_t Cache::QueueReloadDefinitions(const ShaderRef& old, const ShaderRef& next,
                                       const std::map<MaterialRef, MaterialRef>& defs, std::function<void()> commit) {
  std::vector<MaterialRef> mats;
  for (const auto& [m, d] : defs) mats.push_back(m);
  const uint64_t token = QueueReload(old, next, mats, std::move(commit));
  // Definitions are attached only to the reload queued just above, recognized by its token; with a
  // null shader there is none.
  if (auto it = reloads_.find(old.get()); it != reloads_.end() && it->second->token == token)
    for (const auto& [m, d] : defs) it->second->definitions[m.get()] = d;
  return token;
}

// Queues the change of one material to the shader and values of def. Returns 0 when either is
// null. It replaces an earlier queued change of the same material.
uint64_t Cache::QueueMaterial(const MaterialRef& m, const MaterialRef& def, std::function<void()> commit) {
  if (!m || !def) return 0;
  CancelMaterial(m.get());
  const uint64_t token = ++serial_;
  Track(m.get());
  auto r = std::make_shared<reload>();
  r->old = m->shader_;
  r->next = def->shader_;
  r->mats = {m};
  r->definitions[m.get()] = def;
  // Keeps finishReload from gathering the other materials of the shader, and selects the material
  // checks instead of the shader checks.
  r->only = true;
  r->commit = std::move(commit);
  r->token = token;
  r->device = deviceGeneration();
  // If a shader reload is already bringing in the same new version, this change waits for it and
  // shares its failure; End reads the state of the dependency.
  for (const auto& [sh, sr] : reloads_)
    if (sr->next == r->next) r->dependency = sr;
  keep(r->old);
  keep(r->next);
  isolated_[m.get()] = std::move(r);
  return token;
}

void Cache::cancelJobs(reload& r) {
  for (auto& [v, job] : r.jobs)
    if (job) job->Cancel();
  r.jobs.clear();
}

// Only a pending reload becomes cancelled, so one that has failed or committed keeps its real
// outcome for those depending on it. When next equals old the shader is the one in use and is not
// offered for dropping.
void Cache::cancel(reload& r) {
  if (r.state == reloadState::pending) r.state = reloadState::cancelled;
  cancelJobs(r);
  if (r.next != r.old) dropUnreferenced(r.next.get());
}

void Cache::CancelReload(const ShaderRef& old) {
  auto it = reloads_.find(old.get());
  if (it == reloads_.end()) return;
  // This copy keeps the reload alive after its map entry is erased, and the entry is gone before
  // cancel runs.
  auto r = it->second;
  reloads_.erase(it);
  cancel(*r);
}

void Cache::CancelMaterial(const Material* m) {
  auto it = isolated_.find(const_cast<Material*>(m));
  if (it == isolated_.end()) return;
  auto r = it->second;
  isolated_.erase(it);
  cancel(*r);
}

// A check is stored under its name, so setting it again replaces it and an empty function removes
// it. finishReload calls it with the old and the new shader, and an error vetoes the swap.
void Cache::SetReloadCheck(const std::string& name, ReloadCheck check) {
  if (check)
    checks_[name] = std::move(check);
  else
    checks_.erase(name);
}

void Cache::SetMaterialReloadCheck(const std::string& name, MaterialCheck check) {
  if (check)
    materialChecks_[name] = std::move(check);
  else
    materialChecks_.erase(name);
}

// True if the material has its own queued change, or is tracked and its current shader is being
// reloaded.
bool Cache::Pending(const Material* m) const {
  if (m == nullptr) return false;
  if (isolated_.contains(const_cast<Material*>(m))) return true;
  return mats_.contains(const_cast<Material*>(m)) && reloads_.contains(m->shader_.get());
}

// Returns a copy of the queued definition, so the caller can change it without touching the queue.
// A null reference without an error means that none is queued. A change of the material alone
// takes precedence over a reload of its shader.
errs::Result<MaterialRef> Cache::ClonePendingDefinition(const Material* m) const {
  if (m == nullptr) return MaterialRef();
  MaterialRef def;
  if (auto it = isolated_.find(const_cast<Material*>(m)); it != isolated_.end()) {
    if (auto d = it->second->definitions.find(const_cast<Material*>(m)); d != it->second->definitions.end())
      def = d->second;
  } else if (auto r = reloads_.find(m->shader_.get()); r != reloads_.end()) {
    if (auto d = r->second->definitions.find(const_cast<Material*>(m)); d != r->second->definitions.end())
      def = d->second;
  }
  if (!def) return MaterialRef();
  return def->prepare(def->shader_);
}

// Returns whether the answer is final and whether the program is usable. While a background
// compile runs it gives false, true and is asked again on a later End; earlier results are
// answered from progs_ and failed_.
std::pair<bool, bool> Cache::candidateProgram(reload& r, int variant) {
  const progKey key{r.next.get(), variant};
  if (progs_.contains(key)) return {true, true};
  if (failed_.contains(key)) return {true, false};
  // Without a background compiler the program is built within this call, so the answer is final.
  if (async_ == nullptr) return {true, program(r.next, variant).second};
  if (variant < 0 || size_t(variant) >= r.next->Variants.size()) {
    fail(r.next, variant, errs::Plain("SHD006: shader has no variants"));
    return {true, false};
  }
  // The lookup creates an empty entry on first use, which is why a failed start below has to erase
  // it.
  auto& job = r.jobs[variant];
  if (!job) {
    auto started = async_->BeginShaderCompile(descriptor(*r.next, variant));
    if (!started) {
      r.jobs.erase(variant);
      fail(r.next, variant, started.error());
      return {true, false};
    }
    job = std::move(*started);
  }
  auto polled = job->Poll();
  if (!polled) return {false, true};
  r.jobs.erase(variant);
  if (!*polled) {
    fail(r.next, variant, polled->error());
    return {true, false};
  }
  if (auto err = validateLayout(*r.next, **polled)) {
    // The program is not in progs_ yet, so it has to be destroyed here.
    dev_.DestroyShader(**polled);
    fail(r.next, variant, err);
    return {true, false};
  }
  keep(r.next);
  progs_[key] = **polled;
  return {true, true};
}

// Candidates own uniform buffers that must be destroyed explicitly. A generation of 0 means no
// buffer, so a candidate that was already emptied is skipped.
void Cache::destroyCandidates(std::vector<replacement>& cands) {
  for (auto& c : cands) {
    if (c.next->ub_.Gen != 0) dev_.DestroyBuffer(c.next->ub_);
    c.next->ub_ = {};
  }
  cands.clear();
}

// Settles a reload as failed: the materials keep their shader and values and are only flagged. An
// empty err reports nothing here; finishReload passes one after candidateProgram, which records
// background compile failures itself.
void Cache::failReload(reload& r, std::vector<replacement>& cands, const errs::Error& err) {
  r.state = reloadState::failed;
  destroyCandidates(cands);
  for (const auto& m : r.mats) m->failed_ = true;
  if (err) fail(r.next, 0, err);
  cancelJobs(r);
  if (r.next != r.old) dropUnreferenced(r.next.get());
}

// Moves the contents of the candidate into the existing object, so everyone holding the material
// sees the new version at the same address. Name and ID stay as they are.
void Cache::commitMaterial(Material& m, Material& cand) {
  const gpu::Buffer previous = m.ub_;
  m.shader_ = cand.shader_;
  m.variant_ = cand.variant_;
  m.mask_ = cand.mask_;
  m.blend_ = cand.blend_;
  m.lanes_ = cand.lanes_;
  m.tex_ = cand.tex_;
  m.data_ = std::move(cand.data_);
  m.values_ = std::move(cand.values_);
  m.ub_ = cand.ub_;
  m.ubSize_ = cand.ubSize_;
  // The buffer now belongs to m; clearing the handle prevents a second owner from destroying it.
  cand.ub_ = {};
  ++m.generation_;
  m.next_.reset();
  // finishReload has already uploaded the candidate's bytes.
  m.dirty_ = false;
  m.failed_ = false;
  if (previous.Gen != 0 && previous != m.ub_) dev_.DestroyBuffer(previous);
}

// Tries to complete a reload. True means it is settled, committed or failed, and End removes it;
// false means try again on the next End. Everything that can fail runs on candidates first, and
// the materials change only in the commit loop near the end.
bool Cache::finishReload(reload& r) {
  if (lost()) return false;
  const uint64_t g = deviceGeneration();
  // Jobs begun on the previous device are of no use, so they are dropped and the next call starts
  // over on the new one.
  if (g != r.device) {
    cancelJobs(r);
    if (r.next != r.old) dropUnreferenced(r.next.get());
    r.device = g;
    return false;
  }
  // Picks up tracked materials that use the old shader but were not listed, for example those
  // created after queuing. The address test avoids listing one twice.
  if (!r.only) {
    for (const auto& entry : mats_) {
      Material* const m = entry.first;
      const MaterialRef& ref = entry.second;
      if (m->shader_ != r.old) continue;
      if (std::none_of(r.mats.begin(), r.mats.end(), [&](const MaterialRef& x) { return x.get() == m; }))
        r.mats.push_back(ref);
    }
  }
  const bool nextLitSprite =
      r.next->Domain == shader::Domain::Sprite && (r.next->Features & shader::FeatureLighting) != 0;
  std::vector<replacement> cands;
  for (const auto& m : r.mats) {
    // A material may have been dropped or moved to another shader since it was queued.
    if (!mats_.contains(m.get()) || m->shader_ != r.old) continue;
    auto d = r.definitions.find(m.get());
    const Material& def = d != r.definitions.end() ? *d->second : *m;
    auto cand = def.prepare(r.next);
    if (!cand) {
      failReload(r, cands, cand.error());
      return true;
    }
    auto [done, ok] = candidateProgram(r, (*cand)->variant_);
    if (!ok) {
      failReload(r, cands, {});
      return true;
    }
    // The candidates are rebuilt on the next try, while the compile job stays in r.jobs.
    if (!done) {
      destroyCandidates(cands);
      return false;
    }
    // The new version gets every pipeline the old one had for this material, so the
    // first frame after the swap needs no compilation.
    std::vector<std::pair<bool, bool>> flags;
    // A lit sprite shader forces aux on: an old pipeline with false, false leads to a request for
    // false, true.
    for (const auto& [k, p] : pipes_)
      if (k.sh == r.old.get() && k.variant == m->variant_ && k.blend == m->blend_)
        flags.emplace_back(k.trim, k.aux || nextLitSprite);
    if (flags.empty()) flags.emplace_back(false, nextLitSprite);
    for (auto [trim, aux] : flags) {
      if (!pipelineLayout(r.next, (*cand)->variant_, (*cand)->blend_, trim, aux).second) {
        failReload(r, cands, {});
        return true;
      }
    }
    // Added before the upload, so that the failure path also cleans up this candidate.
    cands.push_back({m, *cand});
    if (!upload(cands.back().next.get())) {
      failReload(r, cands, errs::Plain("MAT005: cannot allocate candidate material buffer"));
      return true;
    }
  }
  // With no material to convert, variant 0 is still compiled, so a broken shader is rejected
  // instead of committed.
  if (cands.empty()) {
    if (r.next->Variants.empty()) {
      failReload(r, cands, errs::Plain("SHD006: shader has no variants"));
      return true;
    }
    auto [done, ok] = candidateProgram(r, 0);
    if (!ok) {
      failReload(r, cands, {});
      return true;
    }
    if (!done) return false;
  }
  // Checks run last, once the new version is complete; the first error wins and the remaining
  // checks are not called.
  errs::Error veto;
  if (r.only) {
    for (const auto& m : r.mats)
      for (const auto& [name, check] : materialChecks_)
        if (!veto) veto = check(*m, *r.next);
  } else {
    for (const auto& [name, check] : checks_)
      if (!veto) veto = check(*r.old, *r.next);
  }
  if (veto) {
    failReload(r, cands, veto);
    return true;
  }
  // Compiling and uploading may have taken the device down, so this is tested once more before the
  // first material changes.
  if (lost() || deviceGeneration() != r.device) {
    destroyCandidates(cands);
    return false;
  }
  // No early return follows, so all materials switch together. The callbacks run afterwards and
  // see the new state.
  for (auto& c : cands) commitMaterial(*c.old, *c.next);
  r.state = reloadState::committed;
  if (r.commit) r.commit();
  ++stats_.ReloadGenerations;
  if (OnReload) OnReload(r.next);
  if (r.old != r.next) Retire(r.old);
  return true;
}

// Runs shader reloads before single-material changes, so a change waiting on a shader reload can
// go through in the same call.
void Cache::End() {
  // Shader requests of materials (Reload of Material) become shader reloads.
  std::vector<std::pair<ShaderRef, ShaderRef>> requests;
  for (auto& [m, ref] : mats_) {
    if (!m->next_) continue;
    ShaderRef next = std::move(m->next_);
    m->next_.reset();
    auto r = reloads_.find(m->shader_.get());
    if (r != reloads_.end() && r->second->next == next) continue;
    requests.emplace_back(m->shader_, next);
  }
  // Two materials asking for the same next shader lead to one reload. If they ask for different
  // ones, the later request cancels the earlier.
  for (auto& [old, next] : requests) {
    auto r = reloads_.find(old.get());
    if (r != reloads_.end() && r->second->next == next) continue;
    QueueReload(old, next, {}, nullptr);
  }

  // Works on a copy because callbacks in finishReload may queue or cancel reloads. For the same
  // reason an entry is erased only if it is still this reload.
  std::vector<std::shared_ptr<reload>> shaderReloads;
  for (const auto& [sh, r] : reloads_) shaderReloads.push_back(r);
  for (const auto& r : shaderReloads) {
    if (!finishReload(*r)) continue;
    auto it = reloads_.find(r->old.get());
    if (it != reloads_.end() && it->second == r) reloads_.erase(it);
  }

  std::vector<std::pair<Material*, std::shared_ptr<reload>>> materialReloads(isolated_.begin(), isolated_.end());
  for (auto& [m, r] : materialReloads) {
    auto held = isolated_.find(m);
    if (held == isolated_.end() || held->second != r) continue;
    if (r->dependency) {
      const auto st = r->dependency->state;
      if (st == reloadState::failed || st == reloadState::cancelled) {
        m->failed_ = true;
        CancelMaterial(m);
        continue;
      }
      if (st == reloadState::pending) continue;
    }
    // The shader moved on while this change waited. A change of values alone, queued as A to A,
    // becomes B to B after a reload from A to B; otherwise only the starting point is updated.
    if (m->shader_ != r->old) {
      cancelJobs(*r);
      if (r->next == r->old) r->next = m->shader_;
      r->old = m->shader_;
      r->device = deviceGeneration();
      keep(r->old);
    }
    if (!finishReload(*r)) continue;
    held = isolated_.find(m);
    if (held != isolated_.end() && held->second == r) isolated_.erase(held);
  }

  // Replaced shader versions go once nothing draws, holds or awaits them.
  std::vector<ShaderRef> stay;
  // A retired version stays while it was drawn this frame, a tracked material uses it, or a queued
  // reload leads to it, as when an edit is undone and the old version is wanted again.
  for (auto& sh : retired_) {
    bool keepIt = (used_.contains(sh.get()) && used_[sh.get()] == frame_) || usedByTracked(sh.get());
    for (const auto& [k, r] : reloads_) keepIt = keepIt || r->next == sh;
    for (const auto& [k, r] : isolated_) keepIt = keepIt || r->next == sh;
    if (keepIt)
      stay.push_back(sh);
    else
      drop(sh.get());
  }
  retired_ = std::move(stay);
}

}  // namespace vorn::render::material
