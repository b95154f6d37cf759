/*
 * Runs the pre-export checks over a captured snapshot and collects what they find as coded
 * diagnostics. Check is the entry point: it starts from the diagnostics gathered at capture,
 * appends those of the material, pairing and preset passes, adds import, start scene, reference
 * and icon problems, and ends with validate, which loads documents in a check world. The passes
 * walk the snapshot's index and append to one shared vector, so a fault in one asset does not stop
 * the walk over the others. Frozen artifacts are read through checkResolver, while comparisons
 * with the live pipeline need s.current and are skipped without it.
 */
#include "vorn/app/export/checks.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "vorn/app/export/snapshot.hpp"
#include "vorn/app/assembly/builtin/builtin.hpp"
#include "vorn/app/export/icon/icon.hpp"
#include "vorn/app/projects/checks.hpp"
#include "vorn/engine/base/base.hpp"
#include "vorn/format/vntext/parser.hpp"
#include "vorn/format/vntext/writer.hpp"
#include "vorn/engine/module/datahooks.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/module/validate.hpp"
#include "vorn/modules/particles/particles.hpp"
#include "vorn/modules/scripting/systems/systems.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/sceneio/sceneio.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/script/bind/registry.hpp"
#include "vorn/script/runtime/runtime.hpp"
#include "vorn/vfs/vfs.hpp"
#include "vorn/asset/builtin.hpp"
#include "vorn/asset/material.hpp"
#include "vorn/asset/shader_artifact.hpp"
#include "vorn/asset/artifacts.hpp"
#include "vorn/asset/builtin_material.hpp"
#include "vorn/asset/particle_mask.hpp"
#include "vorn/asset/texmeta.hpp"
#include "vorn/render/material/material.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/core/strs/strs.hpp"

namespace vorn::app::exporter {

namespace problems = vorn::engine::problems;
namespace pl = vorn::asset::pipeline;
namespace strs = vorn::core::strs;

namespace {

// What the checks know of a texture: its metadata, and whether it is known at all.
struct checkTexture {
  asset::TextureMetadata Meta{};
  bool Found = false;
};

// The snapshot as the checks read it: scenes, prefabs, shaders and materials from the
// frozen artifacts, textures described from their headers, no GPU resources, never a
// reload.
class checkResolver final : public asset::Resolver,
                            public asset::MaterialSource,
                            public asset::TextureMetadataSource,
                            public asset::ParticleMaskSource {
 public:
  // Keeps a reference, so the snapshot must outlive the resolver; each pass builds its own on the
  // stack.
  explicit checkResolver(const Snapshot& s) : s_(s) {}
  // Null stands for every way of having nothing to read: no entry, a missing one, another kind, no
  // artifact of that kind, or a failed read. An entry's Error is not looked at here, unlike in
  // textureInfo, so a failed import can still hand out the artifact it has.
  asset::Blob blob(const core::ids::AssetID& id, std::string_view kind) const {
    auto e = s_.idx.Lookup(id);
    if (!e || e->Missing || e->Kind != kind) return nullptr;
    const asset::Artifact* a = e->Artifact(kind);
    if (!a) return nullptr;
    auto bytes = s_.Read(a->Path);
    if (!bytes) return nullptr;
    return std::make_shared<const vfs::Bytes>(std::move(*bytes));
  }
  // The runtime shader of a frozen or built-in shader artifact, named by its id.
  render::material::ShaderRef Shader(const core::ids::AssetID& id) const {
    asset::Blob b = blob(id, "shader");
    std::span<const uint8_t> bytes;
    // The frozen artifact is preferred, and the built-in table is asked when the snapshot has
    // none. bytes is a view into b, so b has to stay in scope until decoding is done.
    if (b) {
      bytes = *b;
    } else if (auto builtin = asset::BuiltinShader(id)) {
      bytes = *builtin;
    } else {
      return nullptr;
    }
    auto art = asset::DecodeShader(bytes);
    if (!art) return nullptr;
    return art->Runtime(id, id.String());
  }
  // The zero id is known and empty; a texture of a snapshot without a frozen store is
  // unknown unless it is built in.
  checkTexture textureInfo(const core::ids::AssetID& id) const {
    // Found with default metadata lets an unset binding pass as "not missing". Callers that go on
    // to test semantics therefore have to exclude the zero id themselves.
    if (id == core::ids::AssetID{}) return {.Found = true};
    auto lookup = [this](const core::ids::AssetID& x) -> std::shared_ptr<const asset::Entry> {
      if (!s_.files) return nullptr;
      auto e = s_.idx.Lookup(x);
      // An entry with an import error counts as unknown, so its older artifact is not taken as a
      // description of the texture.
      if (!e || e->Missing || !e->Error.empty()) return nullptr;
      return e;
    };
    auto read = [this](const asset::Artifact& a) -> core::errs::Result<asset::Blob> {
      auto bytes = s_.Read(a.Path);
      if (!bytes) return std::unexpected(bytes.error());
      return std::make_shared<const vfs::Bytes>(std::move(*bytes));
    };
    auto m = asset::ReadTextureMetadata(id, lookup, read);
    if (!m) return {};
    return {.Meta = *m, .Found = true};
  }

  // The snapshot does not change while it is read, so the generation is constant. For the same
  // reason Subscribe drops its callback and hands back a function that does nothing, which the
  // caller can still call.
  uint32_t Generation() const override { return 1; }
  bool Mesh(const core::ids::AssetID&, render::mesh::Mesh&) override { return false; }
  asset::Blob Prefab(const core::ids::AssetID& id) override { return blob(id, "prefab"); }
  asset::Blob Scene(const core::ids::AssetID& id) override { return blob(id, "scene"); }
  std::function<void()> Subscribe(std::function<void(const asset::Reloaded&)>) override { return [] {}; }
  bool Texture(const core::ids::AssetID&, render::texture::Region&) override { return false; }

  std::shared_ptr<render::material::Material> Material(const core::ids::AssetID& id) override {
    asset::Blob b = blob(id, "material");
    std::span<const uint8_t> bytes;
    if (b) {
      bytes = *b;
    } else if (auto builtin = asset::BuiltinMaterial(id)) {
      bytes = *builtin;
    } else {
      return nullptr;
    }
    auto doc = asset::DecodeMaterial(bytes, id.String());
    if (!doc) return nullptr;
    // Without a usable shader there is nothing to build the material against, so the result is
    // null. checkMaterialArtifacts is the pass that turns this case into a diagnostic.
    auto sh = Shader(doc->Shader);
    if (!sh) return nullptr;
    // Textures are described, never loaded.
    auto [m, problems] = doc->Build(id.String(), sh, [this](const core::ids::AssetID& t, render::material::Tex& out) {
      const checkTexture info = textureInfo(t);
      // False tells Build that the texture is unresolved; the zero id gets past this test because
      // textureInfo reports it as found.
      if (!info.Found) return false;
      out.RegionOnly = info.Meta.Region;
      out.NormalMap = info.Meta.Semantic == asset::SemanticNormal;
      // Both emission semantics map to their own mode, and any other semantic, a normal map
      // included, gives EmissionNone.
      out.EmissionMode = info.Meta.Semantic == asset::SemanticEmissionRGB    ? render::texture::EmissionRGB
                         : info.Meta.Semantic == asset::SemanticEmissionMask ? render::texture::EmissionMask
                                                                             : render::texture::EmissionNone;
      return true;
    });
    (void)problems;
    // Build can return no material, so the id is set behind a null test and the null is passed on.
    // The problems from Build are dropped here, since checkMaterialBindings validates the document
    // and reports on its own.
    if (m) m->ID = id;
    return m;
  }
  std::optional<asset::TextureMetadata> TextureMetadata(const core::ids::AssetID& id) override {
    // textureInfo calls the zero id found, but here the caller wants real metadata, so an unset id
    // has to give nothing.
    if (id == core::ids::AssetID{}) return std::nullopt;
    const checkTexture info = textureInfo(id);
    if (!info.Found) return std::nullopt;
    return info.Meta;
  }
  std::shared_ptr<const std::vector<core::mathx::Vec2>> ParticleMask(const core::ids::AssetID& id,
                                                                     uint8_t threshold) override {
    // Same entry rules as textureInfo: a missing entry, one with an import error, or an unreadable
    // artifact gives an empty blob. When no points can be prepared the caller gets null, which
    // differs from an empty list of points.
    auto points = asset::PrepareParticleMask(id, threshold, [this](const core::ids::AssetID& x, std::string_view kind) {
      auto e = s_.idx.Lookup(x);
      if (!e || e->Missing || !e->Error.empty()) return asset::Blob{};
      const asset::Artifact* a = e->Artifact(kind);
      if (!a) return asset::Blob{};
      auto bytes = s_.Read(a->Path);
      if (!bytes) return asset::Blob{};
      return asset::Blob(std::make_shared<const vfs::Bytes>(std::move(*bytes)));
    });
    if (!points) return nullptr;
    return std::make_shared<const std::vector<core::mathx::Vec2>>(std::move(*points));
  }

 private:
  const Snapshot& s_;
};

}  // namespace

core::errs::Status verifyCurrentTexture(const Snapshot& s, const core::ids::AssetID& id) {
  // A snapshot without a live pipeline has nothing to be compared with, so it passes.
  if (!s.current) return {};
  // The dependency graph is walked depth first with an explicit stack, and the first asset that
  // differs ends the walk.
  std::vector<core::ids::AssetID> stack{id};
  std::unordered_set<core::ids::AssetID> visited;
  while (!stack.empty()) {
    const core::ids::AssetID at = stack.back();
    stack.pop_back();
    // The visited set ends cycles and keeps a dependency shared by several assets from being
    // compared twice. Zero ids are unset references and are dropped.
    if (at == core::ids::AssetID{} || !visited.insert(at).second) continue;
    // Built-in assets are passed over before the index lookups below, which would otherwise report
    // one without an entry as disappeared.
    if (asset::IsBuiltin(at)) continue;
    if (auto ok = s.current->VerifyCurrent(at); !ok) return ok;
    auto frozen = s.idx.Lookup(at);
    auto live = s.current->Entry(at);
    if (!frozen || !live || live->Missing)
      return std::unexpected(core::errs::Plain("asset " + at.String() + " disappeared from the current import index"));
    const auto changed = [&] {
      return std::unexpected(
          core::errs::Plain("asset " + at.String() + " changed after the export snapshot; capture and export again"));
    };
    // Equal counts are required first because the loop below walks the frozen artifacts alone and
    // would not notice an extra live one. For example, one frozen artifact against two live ones
    // is reported as changed even when the shared one has the same hash and size.
    if (frozen->Kind != live->Kind || frozen->Artifacts.size() != live->Artifacts.size()) return changed();
    for (const auto& a : frozen->Artifacts) {
      const asset::Artifact* now = live->Artifact(a.Kind);
      if (!now || now->Hash != a.Hash || now->Size != a.Size) return changed();
    }
    // Pushed in reverse so that they are popped in their listed order: for dependencies B, C the
    // stack receives C, then B, and B is checked first. This keeps the reported asset the earliest
    // one in dependency order.
    stack.insert(stack.end(), frozen->Deps.rbegin(), frozen->Deps.rend());
  }
  return {};
}

void checkMaterialSources(const Snapshot& s, std::vector<problems::Diagnostic>& out) {
  // Unsaved sources are reported before the test for a live pipeline, so they block the export in
  // either case.
  for (const auto& path : s.DirtySources)
    out.push_back(diag("EXP015", problems::Error,
                       "save and validate the modified asset source or import metadata before export", path));
  if (!s.current) return;
  // A return inside this callback leaves the current entry and not the walk, so each unreadable or
  // invalid source gets its own diagnostic.
  s.idx.Each([&](asset::Entry& e) {
    if (e.Missing || (e.Kind != "shader" && e.Kind != "material")) return;
    auto source = project::ReadFile(s.current->Abs(e.Source));
    if (!source) {
      out.push_back(diag("EXP013", problems::Error, "cannot read current source: " + source.error().Text(), e.Source));
      return;
    }
    // The bytes just read from disk are imported again and the result is compared with the frozen
    // artifact below, which catches an edit that was saved but never reimported.
    auto produced =
        s.current->Preview(e.Source, pl::Bytes(source->begin(), source->end()), [](std::string_view) {
          return std::optional<std::string>();
        });
    if (!produced) {
      out.push_back(diag("EXP013", problems::Error,
                         "current source is invalid; last-good cannot be exported: " + produced.error().Text(),
                         e.Source));
      return;
    }
    const asset::Artifact* frozen = e.Artifact(e.Kind);
    for (const auto& a : (*produced)->Artifacts) {
      // Artifacts of another kind that the import also produces are not compared. An entry with no
      // frozen artifact is passed over too, since checkMaterialArtifacts reports that as EXP014.
      if (a.Kind != e.Kind || !frozen) continue;
      auto bytes = s.Read(frozen->Path);
      // A frozen artifact that cannot be read counts as different.
      if (!bytes || *bytes != a.Data) {
        out.push_back(diag("EXP013", problems::Error,
                           "current shader/material source differs from the export snapshot; reimport and export again",
                           e.Source));
      }
    }
  });
}

namespace {

// The material's texture bindings against its shader's parameters and the textures'
// semantics (EXP014).
void checkMaterialBindings(const Snapshot& s, const checkResolver& res, const asset::Entry& e,
                           const asset::MaterialDoc& doc, const render::material::Shader& sh,
                           std::vector<problems::Diagnostic>& out) {
  for (const auto& p : doc.Validate(&sh))
    out.push_back(diag("EXP014", p.Warn ? problems::Warning : problems::Error, p.Code + ": " + p.Msg, e.Source));
  for (const auto& [name, id] : doc.Textures) {
    // A shader without a schema, or a name the schema does not have, leaves param null. Both flags
    // below are then false and the texture is held to the rules of an ordinary parameter.
    const render::shader::Param* param = sh.Schema ? sh.Schema->Param(name) : nullptr;
    const checkTexture info = res.textureInfo(id);
    const bool normal = param && param->Normal, emission = param && param->Emission;
    // The branches form one chain, so a texture gets at most one of these diagnostics, and it is
    // checked for being current only after its semantics fit. A region texture on an ordinary
    // parameter stops here, while one on a normal or emission parameter goes on to the semantic
    // tests.
    if (!info.Found || (info.Meta.Region && !normal && !emission)) {
      out.push_back(diag("EXP014", problems::Error,
                         "texture " + name + " is missing or has an incompatible region binding: " + id.String(), e.Source));
    } else if (id != core::ids::AssetID{} && normal && info.Meta.Semantic != asset::SemanticNormal) {
      out.push_back(diag("EXP014", problems::Error,
                         "texture " + name + " requires linear normal-map semantics: " + id.String(), e.Source));
    } else if (id != core::ids::AssetID{} && emission && info.Meta.Semantic != asset::SemanticEmissionRGB &&
               info.Meta.Semantic != asset::SemanticEmissionMask) {
      out.push_back(diag("EXP014", problems::Error,
                         "texture " + name + " requires emission RGB or mask semantics: " + id.String(), e.Source));
    } else if (auto ok = verifyCurrentTexture(s, id); !ok) {
      out.push_back(
          diag("EXP014", problems::Error, "texture " + name + " is not current: " + ok.error().Text(), e.Source));
    }
  }
}

}  // namespace

void checkMaterialArtifacts(const Snapshot& s, std::vector<problems::Diagnostic>& out) {
  checkResolver res(s);
  s.idx.Each([&](asset::Entry& e) {
    if (e.Missing || (e.Kind != "shader" && e.Kind != "material")) return;
    // Stays empty both when the entry has no artifact and when reading it fails, so the two cases
    // share one diagnostic.
    std::optional<std::vector<uint8_t>> bytes;
    if (const asset::Artifact* a = e.Artifact(e.Kind))
      if (auto b = s.Read(a->Path)) bytes = std::move(*b);
    if (!bytes) {
      out.push_back(diag("EXP014", problems::Error, "prepared artifact is missing", e.Source));
      return;
    }
    if (e.Kind == "material") {
      auto m = asset::DecodeMaterial(*bytes, e.Source);
      if (!m) {
        out.push_back(diag("EXP014", problems::Error, m.error().Text(), e.Source));
        return;
      }
      // The shader is resolved through the resolver, so a material may name a frozen shader or a
      // built-in one.
      auto sh = res.Shader(m->Shader);
      if (!sh) {
        out.push_back(diag("EXP014", problems::Error, "the material's shader artifact is missing or invalid", e.Source));
        return;
      }
      checkMaterialBindings(s, res, e, *m, *sh, out);
      return;
    }
    auto sh = asset::DecodeShader(*bytes);
    if (!sh) {
      out.push_back(diag("EXP013", problems::Error, sh.error().Text(), e.Source));
      return;
    }
    // Validation is a set of flags, and the reference bit has to be among them. There is no return
    // after this diagnostic, so a shader can also be reported for a variant below.
    if (!(sh->Validation & asset::ValidationReference))
      out.push_back(diag("EXP013", problems::Error,
                         "portable export requires reference validation; install glslangValidator and reimport the shader",
                         e.Source));
    for (const auto& v : sh->Variants) {
      if (std::any_of(v.Sources.begin(), v.Sources.end(), [](const std::string& src) { return src.empty(); })) {
        out.push_back(diag("EXP013", problems::Error, "a variant has no prepared source for one of its target stages",
                           e.Source));
        // One diagnostic is enough for a shader, however many of its variants lack a source.
        break;
      }
    }
  });
}

void checkNormalAssociations(const Snapshot& s, std::vector<problems::Diagnostic>& out) {
  checkResolver res(s);
  s.idx.Each([&](asset::Entry& e) {
    if (e.Missing || !e.Error.empty()) return;
    const asset::Artifact* a = e.Artifact("spriteregion");
    // Entries without a prepared region have no pairs to check and are left alone.
    if (!a) return;
    auto bytes = s.Read(a->Path);
    if (!bytes) return;
    auto region = asset::DecodeRegion(*bytes);
    if (!region) {
      out.push_back(diag("EXP014", problems::Error, "invalid prepared region: " + region.error().Text(), e.Source));
      return;
    }
    // The region's own size is the yardstick for both pairs. If it cannot be described, each pair
    // that is set ends in the mismatch diagnostic, because the sizes cannot be confirmed.
    const checkTexture self = res.textureInfo(e.ID);
    const std::pair<const char*, core::ids::AssetID> pairs[] = {{"normal", region->Normal},
                                                                {"emission", region->Emission}};
    for (const auto& [pair, id] : pairs) {
      // A zero id means that the sprite has no such pair, which is allowed.
      if (id == core::ids::AssetID{}) continue;
      const checkTexture paired = res.textureInfo(id);
      const std::string what = pair;
      if (!paired.Found) {
        out.push_back(diag("EXP014", problems::Error, "paired " + what + " reference is unresolved: " + id.String(),
                           e.Source));
        continue;
      }
      const uint8_t sem = paired.Meta.Semantic;
      const bool compatible = what == "normal" ? sem == asset::SemanticNormal
                                               : sem == asset::SemanticEmissionRGB || sem == asset::SemanticEmissionMask;
      // Width and height must both match exactly: a 64 by 64 sprite accepts a 64 by 64 normal map,
      // while a 64 by 32 one is reported even if its semantic is right.
      if (self.Found && compatible && paired.Meta.Width == self.Meta.Width && paired.Meta.Height == self.Meta.Height) {
        // The walk starts at the sprite's own entry, so a change to the sprite or to anything
        // reached through its frozen dependencies is reported here. With two pairs set, the same
        // change shows up once under each label.
        if (auto ok = verifyCurrentTexture(s, e.ID); !ok)
          out.push_back(
              diag("EXP014", problems::Error, what + " association is not current: " + ok.error().Text(), e.Source));
      } else {
        out.push_back(diag("EXP014", problems::Error,
                           "paired " + what + " needs compatible semantics and the same logical canvas: " + id.String(),
                           e.Source));
      }
    }
  });
}

void checkParticleInputs(const Snapshot& s, scene::Scene& sc, std::string_view source,
                         std::unordered_set<core::ids::AssetID>& verified, std::vector<problems::Diagnostic>& out) {
  auto* store = scene::storeOf<modules::particles::ParticleSystem2D>(sc);
  // No store means that the scene has no particle systems to look at.
  if (!store) return;
  store->EachAll([&](scene::NodeHandle, modules::particles::ParticleSystem2D* c) {
    // Sprite, mask and animation frames go through the same test, so they are gathered into one
    // list.
    std::vector<core::ids::AssetID> ids{c->Sprite.ID, c->Mask.ID};
    for (const auto& f : c->Frames) ids.push_back(f.ID);
    for (const auto& id : ids) {
      if (id == core::ids::AssetID{} || verified.contains(id)) continue;
      if (!asset::IsBuiltin(id)) {
        auto e = s.idx.Lookup(id);
        // An id without a present entry is not added to verified. Check's dependency pass handles
        // missing references as EXP004, so nothing is reported here.
        if (!e || e->Missing) continue;
      }
      // Recorded before the outcome is known, so a changed texture used by ten documents gives one
      // diagnostic, naming the first of them, and not ten.
      verified.insert(id);
      if (auto ok = verifyCurrentTexture(s, id); !ok)
        out.push_back(diag("EXP015", problems::Error, "particle texture changed since import: " + ok.error().Text(),
                           std::string(source)));
    }
  });
}

// A particle preset's prepared artifact is the canonical writing of its source: one that
// differs was edited or imported after the snapshot.
void checkPresetsCurrent(const project::Project& p, const Snapshot& s, std::vector<problems::Diagnostic>& out) {
  s.idx.Each([&](asset::Entry& e) {
    if (e.Kind != "preset" || e.Missing) return;
    std::optional<std::vector<uint8_t>> frozen;
    if (const asset::Artifact* a = e.Artifact("preset"))
      if (auto b = s.Read(a->Path)) frozen = std::move(*b);
    // Returns a view into the vector, so the frozen bytes must stay alive while it is used.
    const auto text = [](const std::vector<uint8_t>& b) {
      return std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
    };
    auto current = project::ReadFile(strs::Join({p.Root, e.Source}));
    // Either side being a particle preset is enough. Testing the current source alone would miss a
    // preset that has since been turned into something else or deleted.
    const bool particles = (frozen && particlePreset(text(*frozen), e.Source)) ||
                           (current && particlePreset(*current, e.Source));
    if (!particles) return;
    if (!current) {
      out.push_back(diag("EXP015", problems::Error, "cannot read current particle preset: " + current.error().Text(),
                         e.Source));
      return;
    }
    // The source is parsed and written out again before comparing, because the frozen artifact
    // holds the written form and not the raw text. A source that does not parse and an artifact
    // that cannot be read end in the same diagnostic as a real difference.
    auto doc = format::vntext::Parse(*current, e.Source);
    if (!doc || !frozen || format::vntext::Write(*doc) != text(*frozen))
      out.push_back(diag("EXP015", problems::Error,
                         "particle preset differs from the frozen artifact; save and reimport before export", e.Source));
  });
}

core::errs::Result<icon::Image> projectIcon(const project::Project& p) {
  const std::string path = strs::Join({p.Root, p.Icon});
  struct stat st{};
  const std::string rel = strs::Clean(p.Icon);
  std::string why;
  // The test looks for ".." followed by a slash, or ".." alone, so "../logo.png" is refused while
  // a file inside the project called "..logo.png" is accepted.
  if (strs::IsAbs(rel) || rel == ".." || strs::HasPrefix(rel, "../")) {
    why = "it lies outside the project folder";
  } else if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    why = "it is a link";
  }
  if (!why.empty())
    return std::unexpected(core::errs::Wrap("vfs.not_found", "the icon file cannot be read", core::errs::Plain(why),
                                            core::errs::F("path", path)));
  return icon::Load(path);
}

// Without a line feed, find gives npos and the whole text comes back. The result is a view into s,
// so callers copy it into a std::string within the same expression.
std::string_view firstLine(std::string_view s) { return s.substr(0, s.find('\n')); }

namespace {

// An empty kind accepts an asset of any kind. An entry whose import failed still counts as
// present, since Error is not tested.
bool checkPresent(const Snapshot& s, const core::ids::AssetID& id, std::string_view kind = {}) {
  auto e = s.idx.Lookup(id);
  return e && !e->Missing && (kind.empty() || e->Kind == kind);
}

}  // namespace

std::vector<problems::Diagnostic> Check(const project::Project& p, const Snapshot& s, std::string_view profile,
                                        bool native) {
  (void)native;
  std::vector<problems::Diagnostic> out(s.capture.begin(), s.capture.end());
  checkMaterialSources(s, out);
  checkMaterialArtifacts(s, out);
  checkNormalAssociations(s, out);
  if (s.current) checkPresetsCurrent(p, s, out);

  // Import failures, by path; a script error text is reported once, for the first script.
  std::unordered_set<std::string> scriptErrors;
  for (const auto& a : s.assets) {
    if (a.Error.empty()) continue;
    // The set is keyed by the full error text and not by the first line that gets shown. Three
    // scripts carrying the same text give one EXP002, while two texts that merely share a first
    // line are both reported.
    if (a.Importer != "script") {
      out.push_back(diag("EXP003", problems::Error, "import failed: " + std::string(firstLine(a.Error)), a.Path));
    } else if (scriptErrors.insert(a.Error).second) {
      out.push_back(
          diag("EXP002", problems::Error, "scripts do not compile: " + std::string(firstLine(a.Error)), a.Path));
    }
  }

  for (const auto& i : s.issues)
    if (i.Kind == pl::MetaDuplicate) out.push_back(diag("EXP006", problems::Error, i.Message(), i.Path));

  // The three start scene tests are exclusive, so at most one EXP001 comes out, and the .meta is
  // examined only once the scene is known to be present.
  if (p.MainScene == core::ids::AssetID{}) {
    out.push_back(diag("EXP001", problems::Error, "project.vorn names no mainScene", "project.vorn"));
  } else if (!checkPresent(s, p.MainScene, "scene")) {
    out.push_back(diag("EXP001", problems::Error,
                       "the start scene " + p.MainScene.String() + " is not an imported scene", "project.vorn"));
  } else if (std::string meta = projects::MainSceneMetaProblem(p); !meta.empty()) {
    // Imported at its last good state: the damaged .meta would be shipped unnoticed.
    out.push_back(diag("EXP001", problems::Error, meta, "project.vorn"));
  }

  // The exact name "release" makes a missing reference an error; under any other profile name it
  // is a warning.
  const auto depSeverity = profile == "release" ? problems::Error : problems::Warning;
  s.idx.Each([&](asset::Entry& e) {
    // Entries that the export leaves out may have broken references without affecting the result.
    if (e.Missing || exportSkip(s, e)) return;
    for (const auto& dep : e.Deps) {
      if (asset::IsBuiltin(dep) || checkPresent(s, dep)) continue;
      out.push_back(diag("EXP004", depSeverity, e.Source + " references a missing asset " + dep.String(), e.Source));
    }
  });
  // The image is loaded just to learn whether it can be, and is then discarded. A project without
  // an icon passes.
  if (!p.Icon.empty())
    if (auto img = projectIcon(p); !img)
      out.push_back(diag("EXP005", problems::Error, img.error().Text(), "project.vorn"));
  auto loaded = validate(s, native);
  out.insert(out.end(), std::make_move_iterator(loaded.begin()), std::make_move_iterator(loaded.end()));
  return out;
}

namespace {

// The snapshot as the modules' asset validators read it.
class checkStore final : public engine::module::AssetStore {
 public:
  // Index hands out a pointer into the snapshot, so neither the store nor that pointer may be used
  // after the snapshot is gone, even though the store itself is held by a shared_ptr.
  explicit checkStore(const Snapshot& s) : s_(s) {}
  std::shared_ptr<vfs::FS> Artifacts() const override { return s_.files; }
  const asset::Index* Index() const override { return &s_.idx; }
  uint64_t Revision() const override { return s_.Revision(); }

 private:
  const Snapshot& s_;
};

}  // namespace

std::vector<problems::Diagnostic> validate(const Snapshot& s, bool native) {
  // A check world of its own: type tables, bindings and the default modules.
  const bool reused = s.World != nullptr;
  auto world = [&]() -> core::errs::Result<std::tuple<std::shared_ptr<scene::Types>, std::shared_ptr<script::bind::Registry>,
                                                      std::shared_ptr<engine::module::Manifest>>> {
    // A fresh snapshot's own world is frozen already and holds nothing of the project.
    if (reused) return std::tuple{s.World->Types, s.World->Binds, s.World->Modules};
    // The types are frozen here, the bindings once the scripts' own types are published.
    auto e = assembly::builtin::Assemble({.Frozen = assembly::builtin::Freeze::Types});
    if (!e) return std::unexpected(e.error());
    return std::tuple{e->Types, e->Bindings, e->Modules};
  }();
  // Without types and modules no document can be loaded, so this single diagnostic is the whole
  // result of validate.
  if (!world) return {diag("EXP009", problems::Error, "cannot run the asset checks: " + world.error().Text(), "")};
  auto& [types, binds, mods] = *world;

  // The compiled scripts' own types, so their components load as known types.
  std::unordered_map<std::string, std::vector<uint8_t>> compiled;
  core::errs::Error readError;  // the first artifact that cannot be read; the walk goes on
  s.idx.Each([&](asset::Entry& e) {
    if (e.Kind != "script" || e.Missing) return;
    for (const auto& a : e.Artifacts) {
      // The artifact's name is the key under which the compiled script is decoded below, so an
      // unnamed one cannot take part.
      if (a.Kind != "script" || a.Name.empty()) continue;
      auto bytes = s.Read(a.Path);
      if (!bytes) {
        if (!readError)
          readError = core::errs::Wrap("asset.load_failed", "cannot read a script artifact", bytes.error(),
                                       core::errs::F("package", a.Name));
        continue;
      }
      compiled[a.Name] = std::move(*bytes);
    }
  });
  // The order matters: a read error ends the step before anything is decoded, a newly assembled
  // world has its bindings frozen, and then the decoded scripts are published against the surface
  // of those bindings. A reused world skips the freeze but still gets the scripts' types.
  auto published = [&]() -> core::errs::Status {
    if (readError) return std::unexpected(readError);
    if (!reused)
      if (auto ok = modules::scripting::systems::Freeze(*binds, *types->Schema()); !ok) return ok;
    auto decoded = script::runtime::DecodeAll(compiled);
    if (!decoded) return std::unexpected(decoded.error());
    return script::runtime::Publish(*types->Schema(), *decoded, &binds->Surface());
  }();
  if (!published)
    return {diag("EXP002", problems::Error,
                 "cannot load the compiled script schemas: " + std::string(firstLine(published.error().Text())), "")};

  std::vector<problems::Diagnostic> out;
  auto store = std::make_shared<checkStore>(s);
  // The registry pointer shares ownership with types while pointing at its schema, so a validator
  // that holds on to it keeps the type tables alive.
  auto source = mods->AssetProblems(std::shared_ptr<const schema::Registry>(types, types->Schema()), store);
  // Append takes the list by move and returns it extended, so its result has to be assigned back.
  // A source without one contributes nothing.
  if (source.Append) out = source.Append(std::move(out));

  checkResolver res(s);
  // Each particle texture is verified once a run, against the first document using it.
  std::unordered_set<core::ids::AssetID> verifiedTextures;
  s.idx.Each([&](asset::Entry& e) {
    if (e.Missing || !e.Error.empty()) return;
    if (e.Kind != "scene" && e.Kind != "prefab" && e.Kind != "preset") return;
    if (exportSkip(s, e)) return;
    auto bytes = res.blob(e.ID, e.Kind);
    if (!bytes) {
      out.push_back(diag("EXP007", problems::Error, e.Source + " has no " + e.Kind + " artifact", e.Source));
      return;
    }
    // The text is a view into the blob held by bytes, which lives until this entry is done.
    // Loading is not strict, so types nobody registered are gathered in Report.Unknown and read at
    // the end of this callback.
    auto loaded = scene::sceneio::Load(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
                                       e.Source, types, &res,
                                       scene::sceneio::LoadOptions{.Strict = false, .KeepIDs = true, .CheckLiterals = true},
                                       nullptr);
    if (loaded.Err) {
      out.push_back(diag("EXP007", problems::Error,
                         e.Source + " cannot be loaded: " + std::string(firstLine(loaded.Err.Text())), e.Source));
      return;
    }
    if (s.current) checkParticleInputs(s, *loaded.Scene, e.Source, verifiedTextures, out);
    // The components' own checks; the scene goes away with this entry, so no diagnostic
    // may point at it.
    for (auto& d : engine::module::ValidateScene(mods->Hooks(), *loaded.Scene, {})) {
      d.Subject.Scene = nullptr;
      // A diagnostic that names no file is attributed to the document being checked, so the user
      // can tell where it came from.
      if (d.Subject.File.empty()) d.Subject.File = e.Source;
      out.push_back(std::move(d));
    }
    // A native export suppresses just the unknown type warnings below, so this return has to stay
    // after the load, particle and component checks.
    if (native) return;
    for (const auto& type : loaded.Report.Unknown)
      out.push_back(diag("EXP008", problems::Warning,
                         e.Source + " uses " + type + ", which no module registers; it is kept but does nothing", e.Source));
  });
  return out;
}

}  // namespace vorn::app::exporter
