// The scene check: every scene and prefab source read as a run reads it, so that what a
// run would warn about or refuse is found before it runs.
#include <algorithm>
#include <ostream>
#include <span>

#include "vorn/app/projects/checks.hpp"
#include "vorn/asset/index.hpp"
#include "vorn/asset/resolver.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/engine/module/datahooks.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/sceneio/sceneio.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/script/bind/registry.hpp"
#include "vorn/script/runtime/runtime.hpp"
#include "vorn/script/workspace/workspace.hpp"
#include "vorn/vfs/vfs.hpp"

namespace vorn::app::projects {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;
namespace module = vorn::engine::module;
namespace sceneio = vorn::scene::sceneio;

namespace scenecheck_detail {

// The compiled scene and prefab documents of the checked project's asset store, as the
// run's loader hands them to the scene reader. Nothing is drawn, so nothing else resolves.
class storeResolver final : public asset::Resolver {
 public:
  explicit storeResolver(std::shared_ptr<const module::AssetStore> s) : s_(std::move(s)) {}
  uint32_t Generation() const override { return 1; }
  bool Mesh(const core::ids::AssetID&, render::mesh::Mesh&) override { return false; }
  asset::Blob Prefab(const core::ids::AssetID& id) override { return blob(id, "prefab"); }
  asset::Blob Scene(const core::ids::AssetID& id) override { return blob(id, "scene"); }
  std::function<void()> Subscribe(std::function<void(const asset::Reloaded&)>) override { return [] {}; }
  bool Texture(const core::ids::AssetID&, render::texture::Region&) override { return false; }

 private:
  asset::Blob blob(const core::ids::AssetID& id, std::string_view kind) const {
    const asset::Index* idx = s_ ? s_->Index() : nullptr;
    auto e = idx ? idx->Lookup(id) : nullptr;
    if (!e || e->Missing || e->Kind != kind) return nullptr;
    const asset::Artifact* art = e->Artifact(kind);
    auto files = s_->Artifacts();
    if (!art || !files) return nullptr;
    auto bytes = files->ReadFile(art->Path);
    if (!bytes) return nullptr;
    return std::make_shared<const vfs::Bytes>(std::move(*bytes));
  }
  std::shared_ptr<const module::AssetStore> s_;
};

// The project's compiled script types in the registry's dynamic layer, as a run publishes
// them: attachments of scripts that do not compile or do not exist stay unknown.
errs::Status publishScripts(const project::Project& p, const script::bind::Registry& bindings, schema::Registry& types) {
  // Scripts compile only against a finished binding table (the hosts' catalogues freeze
  // theirs); without one every script attachment stays unknown, as in a run without scripts.
  if (!bindings.Frozen()) return {};
  auto ws = script::workspace::Open(script::workspace::Config{.Root = p.Root,
                                                              .Module = p.Module,
                                                              .Scripts = p.ScriptsDir(),
                                                              .Bindings = &bindings.Table(),
                                                              .Docs = {},
                                                              .Debug = false,
                                                              .Tests = false});
  if (!ws) return std::unexpected(ws.error());
  auto built = (*ws)->Build();
  if (!built.Gen) return {};
  std::vector<std::shared_ptr<const script::bytecode::Module>> mods;
  for (const auto& [pkg, m] : built.Gen->Modules) mods.push_back(m);
  return script::runtime::Publish(types, mods, &bindings.Surface());
}

// The code of a reader warning whose kind has one.
std::string_view warningCode(std::string_view msg) {
  if (msg.find("prefab.cycle") != std::string_view::npos) return "prefab.cycle";
  if (msg.find("prefab.depth") != std::string_view::npos) return "prefab.depth";
  if (msg.starts_with("prefab instance ")) return "PFB001";
  return "";
}

void printDiag(std::ostream& sink, const std::string& file, format::vntext::Pos pos, std::string_view severity,
               std::string_view code, std::string_view msg) {
  sink << file;
  if (pos.Line > 0) sink << ':' << pos.Line << ':' << pos.Col;
  sink << ": " << severity;
  if (!code.empty()) sink << ' ' << code;
  sink << ": " << msg << '\n';
}

}  // namespace scenecheck_detail

int64_t CheckScenes(const project::Project& p, std::shared_ptr<const module::AssetStore> store,
                    std::shared_ptr<scene::Types> types, const script::bind::Registry& bindings, std::ostream& sink,
                    int64_t* warnings) {
  namespace scd = scenecheck_detail;
  const asset::Index* idx = store ? store->Index() : nullptr;
  if (!idx) return 0;
  if (auto ok = scd::publishScripts(p, bindings, *types->Schema()); !ok) {
    sink << "vorn: " << ok.error().Text() << "\n";
    return 1;
  }
  struct doc {
    std::string source;
  };
  std::vector<doc> docs;
  for (const auto& e : idx->Entries())
    if (!e->Missing && (e->Kind == "scene" || e->Kind == "prefab") && !e->Source.empty()) docs.push_back({e->Source});
  std::sort(docs.begin(), docs.end(), [](const doc& a, const doc& b) { return a.source < b.source; });

  scd::storeResolver res(store);
  int64_t errors = 0;
  // As a run plays it: not strict, keeping the stored node identities.
  const sceneio::LoadOptions asRun{.Strict = false, .KeepIDs = true, .CheckLiterals = false};
  for (const auto& d : docs) {
    auto bytes = project::ReadFile(strs::Join({p.Root, d.source}));
    if (!bytes) continue;  // the import reported it
    // The text is read only for this load: it is given back as the scene grows.
    const sceneio::Loaded loaded =
        sceneio::LoadSpending(std::span<char>(bytes->data(), bytes->size()), d.source, types, &res, asRun, nullptr);
    if (loaded.Err) {
      scd::printDiag(sink, d.source, {}, "error", "", loaded.Err.Text());
      ++errors;
      continue;
    }
    const sceneio::Report& r = loaded.Report;
    for (const auto& w : r.Warnings) scd::printDiag(sink, d.source, w.Pos, "warning", scd::warningCode(w.Msg), w.Msg);
    if (warnings) *warnings += int64_t(r.Warnings.size() + r.Unknown.size());
    for (size_t i = 0; i < r.Unknown.size(); ++i) {
      const auto pos = i < r.UnknownAt.size() ? r.UnknownAt[i] : format::vntext::Pos{};
      const bool script = r.Unknown[i].starts_with("script ");
      scd::printDiag(sink, d.source, pos, "warning", "",
                     (script ? "unknown script type " + r.Unknown[i].substr(7) : "unknown component type " + r.Unknown[i]) +
                         ", kept as is and not run");
    }
  }
  return errors;
}

}  // namespace vorn::app::projects
