#include "vorn/app/export/checks.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "vorn/app/export/snapshot.hpp"
#include "vorn/app/assembly/builtin/builtin.hpp"
#include "vorn/app/export/icon/icon.hpp"
#include "vorn/engine/base/base.hpp"
#include "vorn/format/vntext/parser.hpp"
#include "vorn/format/vntext/writer.hpp"
#include "vorn/engine/module/datahooks.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/module/validate.hpp"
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
#include "vorn/core/strs/strs.hpp"

namespace vorn::app::exporter {

namespace problems = vorn::engine::problems;
namespace pl = vorn::asset::pipeline;
namespace strs = vorn::core::strs;

void checkMaterialArtifacts(const Snapshot& s, std::vector<problems::Diagnostic>& out) {
  s.idx.Each([&](asset::Entry& e) {
    if (e.Missing || (e.Kind != "shader" && e.Kind != "material")) return;
    std::optional<std::vector<uint8_t>> bytes;
    if (const asset::Artifact* a = e.Artifact(e.Kind))
      if (auto b = s.Read(a->Path)) bytes = std::move(*b);
    if (!bytes) {
      out.push_back(diag("EXP014", problems::Error, "prepared artifact is missing", e.Source));
      return;
    }
    if (e.Kind == "material") {
      if (auto m = asset::DecodeMaterial(*bytes, e.Source); !m)
        out.push_back(diag("EXP014", problems::Error, m.error().Text(), e.Source));
      return;
    }
    auto sh = asset::DecodeShader(*bytes);
    if (!sh) {
      out.push_back(diag("EXP013", problems::Error, sh.error().Text(), e.Source));
      return;
    }
    if (!(sh->Validation & asset::ValidationReference))
      out.push_back(diag("EXP013", problems::Error,
                         "portable export requires reference validation; install glslangValidator and reimport the shader",
                         e.Source));
    for (const auto& v : sh->Variants) {
      if (std::any_of(v.Sources.begin(), v.Sources.end(), [](const std::string& src) { return src.empty(); })) {
        out.push_back(diag("EXP013", problems::Error, "a variant has no prepared source for one of its target stages",
                           e.Source));
        break;
      }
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
    const auto text = [](const std::vector<uint8_t>& b) {
      return std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
    };
    auto current = project::ReadFile(strs::Join({p.Root, e.Source}));
    const bool particles = (frozen && particlePreset(text(*frozen), e.Source)) ||
                           (current && particlePreset(*current, e.Source));
    if (!particles) return;
    if (!current) {
      out.push_back(diag("EXP015", problems::Error, "cannot read current particle preset: " + current.error().Text(),
                         e.Source));
      return;
    }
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

std::string_view firstLine(std::string_view s) { return s.substr(0, s.find('\n')); }

namespace {

bool checkPresent(const Snapshot& s, const core::ids::AssetID& id, std::string_view kind = {}) {
  auto e = s.idx.Lookup(id);
  return e && !e->Missing && (kind.empty() || e->Kind == kind);
}

}  // namespace

std::vector<problems::Diagnostic> Check(const project::Project& p, const Snapshot& s, std::string_view profile,
                                        bool native) {
  (void)native;
  std::vector<problems::Diagnostic> out(s.capture.begin(), s.capture.end());
  for (const auto& path : s.DirtySources)
    out.push_back(diag("EXP015", problems::Error,
                       "save and validate the modified asset source or import metadata before export", path));
  checkMaterialArtifacts(s, out);
  if (s.current) checkPresetsCurrent(p, s, out);

  // Import failures, by path; a script error text is reported once, for the first script.
  std::unordered_set<std::string> scriptErrors;
  for (const auto& a : s.assets) {
    if (a.Error.empty()) continue;
    if (a.Importer != "script") {
      out.push_back(diag("EXP003", problems::Error, "import failed: " + std::string(firstLine(a.Error)), a.Path));
    } else if (scriptErrors.insert(a.Error).second) {
      out.push_back(
          diag("EXP002", problems::Error, "scripts do not compile: " + std::string(firstLine(a.Error)), a.Path));
    }
  }

  for (const auto& i : s.issues)
    if (i.Kind == pl::MetaDuplicate) out.push_back(diag("EXP006", problems::Error, i.Message(), i.Path));

  if (p.MainScene == core::ids::AssetID{}) {
    out.push_back(diag("EXP001", problems::Error, "project.vorn names no mainScene", "project.vorn"));
  } else if (!checkPresent(s, p.MainScene, "scene")) {
    out.push_back(diag("EXP001", problems::Error,
                       "the start scene " + p.MainScene.String() + " is not an imported scene", "project.vorn"));
  }

  const auto depSeverity = profile == "release" ? problems::Error : problems::Warning;
  s.idx.Each([&](asset::Entry& e) {
    if (e.Missing || exportSkip(s, e)) return;
    for (const auto& dep : e.Deps) {
      if (asset::IsBuiltin(dep) || checkPresent(s, dep)) continue;
      out.push_back(diag("EXP004", depSeverity, e.Source + " references a missing asset " + dep.String(), e.Source));
    }
  });
  if (!p.Icon.empty())
    if (auto img = projectIcon(p); !img)
      out.push_back(diag("EXP005", problems::Error, img.error().Text(), "project.vorn"));
  auto loaded = validate(s, native);
  out.insert(out.end(), std::make_move_iterator(loaded.begin()), std::make_move_iterator(loaded.end()));
  return out;
}

namespace {

// The snapshot as the checks read it: scenes and prefabs from the frozen artifacts, no
// GPU resources, never a reload.
class checkResolver final : public asset::Resolver {
 public:
  explicit checkResolver(const Snapshot& s) : s_(s) {}
  asset::Blob blob(const core::ids::AssetID& id, std::string_view kind) const {
    auto e = s_.idx.Lookup(id);
    if (!e || e->Missing || e->Kind != kind) return nullptr;
    const asset::Artifact* a = e->Artifact(kind);
    if (!a) return nullptr;
    auto bytes = s_.Read(a->Path);
    if (!bytes) return nullptr;
    return std::make_shared<const vfs::Bytes>(std::move(*bytes));
  }
  uint32_t Generation() const override { return 1; }
  bool Mesh(const core::ids::AssetID&, render::mesh::Mesh&) override { return false; }
  asset::Blob Prefab(const core::ids::AssetID& id) override { return blob(id, "prefab"); }
  asset::Blob Scene(const core::ids::AssetID& id) override { return blob(id, "scene"); }
  std::function<void()> Subscribe(std::function<void(const asset::Reloaded&)>) override { return [] {}; }
  bool Texture(const core::ids::AssetID&, render::texture::Region&) override { return false; }

 private:
  const Snapshot& s_;
};

// The snapshot as the modules' asset validators read it.
class checkStore final : public engine::module::AssetStore {
 public:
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
    auto types = engine::base::NewTypes();
    if (!types) return std::unexpected(types.error());
    auto binds = std::make_shared<script::bind::Registry>();
    auto mods = assembly::builtin::Default().Load(*types, binds, assembly::Options{.Seed = 0, .Testing = false});
    if (!mods) return std::unexpected(mods.error());
    if (auto ok = (*types)->Schema()->Freeze(); !ok) return std::unexpected(ok.error());
    return std::tuple{*types, binds, *mods};
  }();
  if (!world) return {diag("EXP009", problems::Error, "cannot run the asset checks: " + world.error().Text(), "")};
  auto& [types, binds, mods] = *world;

  // The compiled scripts' own types, so their components load as known types.
  std::unordered_map<std::string, std::vector<uint8_t>> compiled;
  std::string readError;
  s.idx.Each([&](asset::Entry& e) {
    if (e.Kind != "script" || e.Missing) return;
    for (const auto& a : e.Artifacts) {
      if (a.Kind != "script" || a.Name.empty()) continue;
      auto bytes = s.Read(a.Path);
      if (!bytes) {
        if (readError.empty()) readError = "cannot read a script artifact: " + bytes.error().Text();
        continue;
      }
      compiled[a.Name] = std::move(*bytes);
    }
  });
  auto published = [&]() -> core::errs::Status {
    if (!readError.empty()) return std::unexpected(core::errs::Plain(readError));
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
  auto source = mods->AssetProblems(std::shared_ptr<const schema::Registry>(types, types->Schema()), store);
  if (source.Append) out = source.Append(std::move(out));

  checkResolver res(s);
  s.idx.Each([&](asset::Entry& e) {
    if (e.Missing || !e.Error.empty()) return;
    if (e.Kind != "scene" && e.Kind != "prefab" && e.Kind != "preset") return;
    if (exportSkip(s, e)) return;
    auto bytes = res.blob(e.ID, e.Kind);
    if (!bytes) {
      out.push_back(diag("EXP007", problems::Error, e.Source + " has no " + e.Kind + " artifact", e.Source));
      return;
    }
    auto loaded = scene::sceneio::Load(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
                                       e.Source, types, &res,
                                       scene::sceneio::LoadOptions{.Strict = false, .KeepIDs = true, .CheckLiterals = true},
                                       nullptr);
    if (loaded.Err) {
      out.push_back(diag("EXP007", problems::Error,
                         e.Source + " cannot be loaded: " + std::string(firstLine(loaded.Err.Text())), e.Source));
      return;
    }
    // The components' own checks; the scene goes away with this entry, so no diagnostic
    // may point at it.
    for (auto& d : engine::module::ValidateScene(mods->Hooks(), *loaded.Scene, {})) {
      d.Subject.Scene = nullptr;
      if (d.Subject.File.empty()) d.Subject.File = e.Source;
      out.push_back(std::move(d));
    }
    if (native) return;
    for (const auto& type : loaded.Report.Unknown)
      out.push_back(diag("EXP008", problems::Warning,
                         e.Source + " uses " + type + ", which no module registers; it is kept but does nothing", e.Source));
  });
  return out;
}

}  // namespace vorn::app::exporter
