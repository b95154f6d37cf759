// Runtime shaders and materials of the loader, their revisions as reload transactions of
// the renderer's material cache, the commits that adopt them, texture bindings for
// materials and the release of textures that swaps retired.
#include <algorithm>
#include <set>

#include "vorn/asset/builtin_material.hpp"
#include "vorn/asset/internal.hpp"
#include "vorn/asset/loader/loader.hpp"
#include "vorn/asset/material.hpp"
#include "vorn/asset/shader_artifact.hpp"
#include "vorn/render/material/cache.hpp"

namespace vorn::asset::loader {

namespace errs = vorn::core::errs;
namespace ids = vorn::core::ids;
namespace mat = vorn::render::material;
namespace tex = vorn::render::texture;
using errs::F;

namespace materials_detail {

const ids::AssetID kLitShader = BuiltinID(0xc86);

// One shader's share of a reload pass.
struct group {
  // The shader in service, null when none with that id is live. next is the waiting revision, or
  // the same object as old when only materials change.
  mat::ShaderRef old;
  mat::ShaderRef next;
  // Maps a live material that stays on this shader to its candidate definition.
  std::map<mat::MaterialRef, mat::MaterialRef> definitions;
  // Set by one failing material, and enough to reject the whole group.
  bool invalid = false;
};

// A material that moves to another shader.
struct materialSwitch {
  ids::AssetID id;
  // The shader it moves to, written into uses only when the switch commits.
  ids::AssetID shaderID;
  mat::MaterialRef live;
  mat::MaterialRef next;
};

}  // namespace materials_detail

// Materials built before a cache was attached are handed to it here; later ones are tracked as
// Material builds them.
void Loader::SetMaterials(mat::Cache* cache) {
  mat_.cache = cache;
  if (!cache) return;
  for (const auto& [id, m] : mat_.mats) cache->Track(m.get());
}

errs::Result<mat::ShaderRef> Loader::decodeShader(const Entry& e, std::span<const uint8_t> bytes) {
  auto a = DecodeShader(bytes);
  if (!a) return std::unexpected(a.error());
  mat::ShaderRef s = a->Runtime(e.ID, e.Name);
  if (e.ID == materials_detail::kLitShader) {
    auto stock = BuiltinShader(materials_detail::kLitShader);
    // Both flags hold only while the bytes equal the built-in shader exactly; a different length
    // or a single different byte clears them.
    const bool same = stock && std::equal(stock->begin(), stock->end(), bytes.begin(), bytes.end());
    s->StockLit = same;
    s->OpaqueWithOpaqueAlbedo = same;
  }
  return s;
}

mat::ShaderRef Loader::Shader(const ids::AssetID& id) {
  if (auto it = mat_.shaders.find(id); it != mat_.shaders.end()) return it->second;
  // A revision that did not decode is not decoded and reported again until its bytes
  // change.
  if (failed_.contains(id)) return nullptr;
  Blob bytes = blob(id, "shader");
  if (!bytes) return nullptr;
  auto e = entry(id);
  auto s = decodeShader(*e, *bytes);
  if (!s) {
    // Adds the artifact's path to the error so that the log names the damaged file.
    const Artifact* a = e->Artifact("shader");
    fail(id, "cannot read the shader", a ? detail::withPath(s.error(), a->Path) : s.error());
    return nullptr;
  }
  // Shader and schema are stored together, as they are removed together in dropShader and replaced
  // together when a reload commits.
  mat_.shaders[id] = *s;
  mat_.schemas.Set(id, (*s)->Schema);
  return *s;
}

mat::MaterialRef Loader::Material(const ids::AssetID& id) {
  if (auto it = mat_.mats.find(id); it != mat_.mats.end()) return it->second;
  // A material that failed to build is built again only when it or one of its sources
  // changes (retryFailedBuilds), so its problems are logged once.
  if (failed_.contains(id)) return nullptr;
  Blob bytes = blob(id, "material");
  if (!bytes) return nullptr;
  auto e = entry(id);
  auto doc = DecodeMaterial(*bytes, e->Name);
  if (!doc) {
    fail(id, "cannot read the material", doc.error());
    return nullptr;
  }
  mat::ShaderRef sh = Shader(doc->Shader);
  if (!sh) {
    fail(id, "the material's shader is missing");
    // Remembering the document's dependencies lets retryFailedBuilds lift the mark when one of
    // them changes.
    mat_.buildFailed[id] = doc->Deps();
    return nullptr;
  }
  auto [m, problems] = doc->Build(e->Name, sh, textureResolver());
  for (const auto& p : problems) {
    if (p.Warn) {
      log_.Warn(p.Msg, F("asset", e->Name), F("code", p.Code), F("line", p.Line));
    } else {
      log_.Error(p.Msg, F("asset", e->Name), F("code", p.Code), F("line", p.Line));
    }
  }
  if (!m) {
    // The mark is set directly and not through fail, because the problems were already logged one
    // by one above.
    failed_.insert(id);
    mat_.buildFailed[id] = doc->Deps();
    return nullptr;
  }
  m->ID = id;
  mat_.mats[id] = m;
  mat_.uses[id] = doc->Shader;
  if (mat_.cache) mat_.cache->Track(m.get());
  return m;
}

// Only lifts marks and forgets the records; the build itself happens at the next Material request.
void Loader::retryFailedBuilds(const ids::AssetID& changed) {
  for (auto it = mat_.buildFailed.begin(); it != mat_.buildFailed.end();) {
    const auto& deps = it->second;
    if (it->first == changed || std::find(deps.begin(), deps.end(), changed) != deps.end()) {
      failed_.erase(it->first);
      it = mat_.buildFailed.erase(it);
    } else {
      ++it;
    }
  }
}

std::optional<mat::Tex> Loader::materialTexture(const ids::AssetID& id) {
  auto e = entry(id);
  if (!e || (e->Kind != "texture" && e->Kind != "atlaspage" && e->Kind != "spriteregion")) return std::nullopt;
  tex::Region r;
  // Has to run before the lookups below, because resolving the texture is what fills region_ and
  // pages_.
  if (!Texture(id, r)) return std::nullopt;
  regionEntry rec;
  if (auto it = region_.find(id); it != region_.end()) rec = it->second;
  pageEntry page;
  if (auto it = pages_.find(rec.page); it != pages_.end()) page = it->second;
  const bool wholeUV = r.UVMin.X == 0 && r.UVMin.Y == 0 && r.UVMax.X == 1 && r.UVMax.Y == 1;
  // A source size of zero means no trim data. With a source of 40 by 30 packed as 32 by 16, the
  // sizes differ and the texture counts as trimmed.
  const bool trimmed = r.SourceW != 0 && r.SourceH != 0 && (r.W != r.SourceW || r.H != r.SourceH || r.TrimX || r.TrimY);
  mat::Tex t;
  t.Texture = r.Texture;
  t.Region = r;
  // Region-only bindings cannot be sampled as a full 0 to 1 texture: sprite regions, textures on
  // another asset's page, partial UVs and trimmed images. A missing region record leaves rec.page
  // zero and also lands here.
  t.RegionOnly = e->Kind == "spriteregion" || rec.page != id || !wholeUV || trimmed;
  // The semantic belongs to the page, so a region takes on that of the texture it lies in.
  t.NormalMap = page.semantic == SemanticNormal;
  t.EmissionMode = page.semantic == SemanticEmissionRGB    ? tex::EmissionRGB
                   : page.semantic == SemanticEmissionMask ? tex::EmissionMask
                                                           : tex::EmissionNone;
  return t;
}

MaterialTextureResolver Loader::textureResolver() {
  // Captures the loader itself, so the resolver must not outlive it. out is written only when the
  // texture resolves.
  return [this](const ids::AssetID& t, mat::Tex& out) {
    auto b = materialTexture(t);
    if (b) out = *b;
    return b.has_value();
  };
}

std::optional<mat::Tex> Loader::MaterialTexture(const ids::AssetID& id) {
  auto t = materialTexture(id);
  if (!t || t->RegionOnly) return std::nullopt;
  return t;
}

std::optional<mat::Tex> Loader::MaterialParameterTexture(const ids::AssetID& id) { return materialTexture(id); }

void Loader::RejectSource(const ids::AssetID& id) {
  rejected_.insert(id);
  auto live = mat_.mats.find(id);
  if (live != mat_.mats.end() && mat_.cache) mat_.cache->CancelMaterial(live->second.get());
  // The id may name a material or a shader. For a live material the reload of its shader is
  // cancelled too, since its new definition travels in that shader's transaction.
  const ids::AssetID sid = live != mat_.mats.end() ? mat_.uses[id] : id;
  if (auto s = mat_.shaders.find(sid); s != mat_.shaders.end() && mat_.cache) mat_.cache->CancelReload(s->second);
  mat_.pending.erase(sid);
}

void Loader::materialCommitted(const ids::AssetID& id, std::string_view kind) {
  // The generation step and the cleared marks come before notify, so that subscribers who look
  // assets up again do not meet stale answers or old failures.
  step();
  failed_.erase(id);
  retryFailedBuilds(id);
  sweepMaterialTextures();
  notify(Reloaded{id, ArtifactKind(kind)});
}

// Checks each retired texture against the live materials and destroys it once none binds it; with
// no live materials the list empties.
void Loader::sweepMaterialTextures() {
  std::erase_if(mat_.retired, [&](gpu::Texture t) {
    for (const auto& [id, m] : mat_.mats)
      if (m->UsesTexture(t)) return false;
    dev_.DestroyTexture(t);
    return true;
  });
}

void Loader::dropMaterial(const ids::AssetID& id) {
  auto it = mat_.mats.find(id);
  if (it == mat_.mats.end()) return;
  // Release takes the raw pointer, so it comes before the erase that gives up the map's reference.
  // The sweep comes last, when this material no longer holds its textures back.
  if (mat_.cache) mat_.cache->Release(it->second.get());
  mat_.mats.erase(it);
  mat_.uses.erase(id);
  sweepMaterialTextures();
}

void Loader::dropShader(const ids::AssetID& id) {
  // Pending work is cancelled even if the shader then stays in service for a material that uses
  // it.
  RejectSource(id);
  for (const auto& [m, s] : mat_.uses)
    if (s == id) return;  // the shader stays live while a material uses it
  auto it = mat_.shaders.find(id);
  if (it == mat_.shaders.end()) return;
  if (mat_.cache) mat_.cache->Retire(it->second);
  mat_.shaders.erase(it);
  mat_.schemas.Delete(id);
}

// Turns the changed records of a swap into reload work in three passes: decode shader revisions,
// build a candidate for each affected live material, then queue one transaction per shader and one
// per material that changes shader. Queuing waits until the candidates are known, because one
// failure rejects a whole group.
void Loader::queueMaterialChanges(const std::vector<staged>& records) {
  using materials_detail::group;
  using materials_detail::materialSwitch;
  mat::Cache* cache = mat_.cache;
  // changed holds the ids whose bytes differ; revised holds the live shaders among them whose new
  // bytes decoded.
  std::set<ids::AssetID> changed, revised;
  std::map<ids::AssetID, group> groups;
  std::vector<materialSwitch> switches;

  for (const staged& s : records) {
    if (s.unchanged) continue;
    changed.insert(s.id);
    if (s.kind == "material" && cache) {
      if (auto it = mat_.mats.find(s.id); it != mat_.mats.end()) {
        // Work queued for the earlier source is obsolete, both the material's own and the shader
        // transaction that may carry its definition.
        cache->CancelMaterial(it->second.get());
        cache->CancelReload(it->second->Shader());
      }
    }
    // A shader that is not live needs no revision; its new bytes are decoded at the first request.
    if (s.kind == "shader" && mat_.shaders.contains(s.id)) {
      auto cand = decodeShader(*entry(s.id), *s.blob);
      if (!cand) {
        fail(s.id, "cannot prepare the shader revision", cand.error());
        RejectSource(s.id);
      } else {
        mat_.pending[s.id] = *cand;
        revised.insert(s.id);
      }
    }
  }
  for (const auto& id : revised) groups[id] = group{mat_.shaders[id], mat_.pending[id], {}, false};
  // Finds or creates the group of a shader. A revision still waiting from an earlier swap becomes
  // next; without one next equals old, which is the case when only textures or parameters changed.
  auto groupOf = [&](const ids::AssetID& sid) -> group& {
    auto it = groups.find(sid);
    if (it != groups.end()) return it->second;
    group g;
    if (auto s = mat_.shaders.find(sid); s != mat_.shaders.end()) g.old = s->second;
    auto p = mat_.pending.find(sid);
    g.next = p != mat_.pending.end() ? p->second : g.old;
    return groups.emplace(sid, std::move(g)).first->second;
  };

  // A copy of the live set: reports below may not change it, but nothing here should
  // depend on that.
  const auto live = mat_.mats;
  for (const auto& [mid, m] : live) {
    // For a live material uses moves only at commit, so comparing it with the document's shader
    // reveals a pending switch.
    const ids::AssetID oldShader = mat_.uses[mid];
    Blob bytes = blob(mid, "material");
    if (!bytes) continue;
    auto e = entry(mid);
    auto doc = DecodeMaterial(*bytes, e ? e->Name : std::string());
    if (!doc) {
      fail(mid, "cannot prepare the material revision", doc.error());
      groupOf(oldShader).invalid = true;
      continue;
    }
    const bool ownChanged = changed.contains(mid);
    const bool otherShader = doc->Shader != oldShader;
    // A revised shader alone does not touch the materials already on it; its group passes old and
    // next to the cache without a definition for them.
    bool touched = ownChanged || (otherShader && revised.contains(doc->Shader));
    for (const auto& [name, tid] : doc->Textures) {
      if (touched) break;
      if (changed.contains(tid)) touched = true;
      // A texture also counts as changed through its dependencies: if T lists P in Deps and only P
      // was swapped, the materials using T are touched.
      if (auto te = index_ ? index_->Lookup(tid) : nullptr)
        for (const auto& d : te->Deps) touched = touched || changed.contains(d);
    }
    if (!touched) continue;
    group& g = groupOf(oldShader);
    mat::ShaderRef target;
    // Staying on the shader means building for the group's next; a switch prefers the waiting
    // revision of the new shader and otherwise loads the one in service.
    if (!otherShader) {
      target = g.next;
    } else if (auto p = mat_.pending.find(doc->Shader); p != mat_.pending.end()) {
      target = p->second;
    } else {
      target = Shader(doc->Shader);
    }
    if (!target) {
      fail(mid, "the new material shader is unavailable");
      g.invalid = true;
      continue;
    }
    mat::MaterialRef cand;
    errs::Error err;
    // Starts from a definition that is still queued, so that a texture change does not lose an
    // earlier reload. An empty result without an error falls through to the next choices.
    if (!ownChanged && !(otherShader && revised.contains(doc->Shader)) && cache) {
      auto c = cache->ClonePendingDefinition(m.get());
      if (c) {
        cand = *c;
      } else {
        err = c.error();
      }
    }
    if (!err && !cand && (ownChanged || otherShader)) {
      auto [built, problems] = doc->Build(e ? e->Name : std::string(), target, textureResolver());
      // Any problem that is not a warning rejects the candidate here, whereas Material goes by
      // whether an object was built.
      for (const auto& p : problems)
        if (!p.Warn) {
          err = errs::Plain(p.Code + ": " + p.Msg);
          break;
        }
      if (!err) cand = built;
    }
    // Only textures changed, so a copy of the live definition is enough and the loop below binds
    // the new ones.
    if (!err && !cand) {
      auto c = m->CloneDefinition();
      if (c) {
        cand = *c;
      } else {
        err = c.error();
      }
    }
    if (cand && !err && !ownChanged) {
      for (const auto& [name, tid] : doc->Textures) {
        if (tid.IsZero()) continue;
        auto b = materialTexture(tid);
        const render::shader::Param* p = cand->Shader()->Schema->Param(name);
        if (b) {
          if (cand->SetTexture(name, *b)) continue;
          // If the shader declares the parameter, a refused binding is a real mismatch; if not,
          // the texture is merely retained and its resolved form is updated.
          if (p) {
            err = errs::Plain(name + " texture has an incompatible region or normal import semantic");
            break;
          }
          cand->ResolveRetainedTexture(name, *b);
        } else if (p && p->Normal) {
          cand->SetUnresolvedTexture(name, tid);
        }
      }
    }
    if (err || !cand) {
      fail(mid, "material reload rejected; keeping the previous revision", err);
      g.invalid = true;
      continue;
    }
    cand->ID = mid;
    if (!otherShader) {
      g.definitions[m] = cand;
    } else if (cand->Shader()->Domain == m->Shader()->Domain) {
      if (cache) switches.push_back(materialSwitch{mid, doc->Shader, m, cand});
    } else {
      fail(mid, "the new shader has an incompatible material domain");
      g.invalid = true;
    }
  }

  // The commit callbacks may run after the loader is gone, so they hold a weak flag and check it
  // before touching any member.
  const std::weak_ptr<bool> alive = alive_;
  for (auto& [sid, g] : groups) {
    if (g.invalid) {
      RejectSource(sid);
      continue;
    }
    // Without a live shader, or with the same shader and no new definitions, there is nothing to
    // swap in.
    if (!g.old || !g.next || (g.old == g.next && g.definitions.empty())) continue;
    if (cache) {
      cache->QueueReloadDefinitions(g.old, g.next, g.definitions, [this, alive, id = sid, next = g.next] {
        if (auto a = alive.lock(); !a || !*a) return;
        mat_.shaders[id] = next;
        mat_.schemas.Set(id, next->Schema);
        // A later swap may have put a newer revision in pending while this one waited; that one
        // must stay.
        if (auto p = mat_.pending.find(id); p != mat_.pending.end() && p->second == next) mat_.pending.erase(p);
        materialCommitted(id, "shader");
      });
    } else {
      log_.Warn("shader candidate is prepared but GPU validation is unavailable; keeping last-good",
                F("asset", sid.String()));
    }
  }
  for (const auto& sw : switches) {
    // Groups were judged above, so a switch can now see that its target shader was rejected and
    // give up with it.
    if (auto it = groups.find(sw.shaderID); it != groups.end() && it->second.invalid) {
      cache->CancelMaterial(sw.live.get());
      fail(sw.id, "material reload rejected because its target shader transaction is invalid");
      continue;
    }
    cache->QueueMaterial(sw.live, sw.next, [this, alive, id = sw.id, shaderID = sw.shaderID] {
      if (auto a = alive.lock(); !a || !*a) return;
      mat_.uses[id] = shaderID;
      materialCommitted(id, "material");
    });
  }
  // Retired textures that no live material binds go now; the others wait for the sweep after a
  // commit or a material drop.
  sweepMaterialTextures();
}

}  // namespace vorn::asset::loader
