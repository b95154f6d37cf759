#include <iostream>
#include <memory>

#include "vorn/app/assembly/builtin/builtin.hpp"
#include "vorn/app/host.hpp"
#include "vorn/app/subsystems.hpp"
#include "vorn/asset/loader/loader.hpp"
#include "vorn/modules/animation/animation.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/engine/base/base.hpp"
#include "vorn/engine/base/frame.hpp"
#include "vorn/engine/module/datahooks.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/module/sections.hpp"
#include "vorn/engine/problems/problems.hpp"
#include "vorn/engine/settings/store.hpp"
#include "vorn/platform/bootlog.hpp"
#include "vorn/render/host/host.hpp"
#include "vorn/render/renderer.hpp"
#include "vorn/save/store.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/script/bind/manifest/manifest.hpp"
#include "vorn/script/bind/registry.hpp"
#include "vorn/vfs/vfs.hpp"

namespace vorn::app {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;
namespace vlog = vorn::core::log;
namespace module = vorn::engine::module;
using errs::F;

namespace hostdetail {

// The loader as the module system's asset store: its artifacts, its index and its
// generation as the revision.
class loaderStore final : public module::AssetStore {
 public:
  explicit loaderStore(std::shared_ptr<asset::loader::Loader> l) : l_(std::move(l)) {}
  std::shared_ptr<vfs::FS> Artifacts() const override { return l_->Artifacts(); }
  const asset::Index* Index() const override { return l_->Index(); }
  uint64_t Revision() const override { return l_->Revision(); }

 private:
  std::shared_ptr<asset::loader::Loader> l_;
};

// The importers that start outside programs are told not to: the project came from a
// remote source.
void disableExternalImportTools(app::ImporterRegistry& reg) {
  if (auto s = reg.Shader()) s->DisableExternal();
  if (auto a = reg.Audio()) a->DisableExternal();
}

std::shared_ptr<app::ScriptImporter> scriptImporter(app::ImporterRegistry* reg) {
  return reg ? reg->Script() : nullptr;
}

}  // namespace hostdetail

Host::~Host() { Close(); }

void Host::Close() {
  if (closed_) return;
  closed_ = true;
  // The engine's closers shut the modules down and release the loader's GPU resources
  // before the device closes.
  if (Engine) Engine->Close();
  Renderer = nullptr;  // the render module released it with the engine
  if (Loader) Loader->Close();
  if (Pipeline) Pipeline->Close();
}

errs::Result<std::unique_ptr<Host>> Build(const project::Project& p, assembly::ModuleList extra, BuildOptions opt) {
  std::shared_ptr<vlog::Logger> logger = opt.Logger;
  if (!logger) {
    logger = vlog::New({vlog::NewTextSink(std::cerr)});
    logger->SetLevel(opt.Debug ? vlog::Level::DEBUG : vlog::Level::INFO);
  }
  auto h = std::make_unique<Host>();
  h->Project = p;
  h->Log = logger;
  if (auto ok = h->build(std::move(extra), opt); !ok) {
    h->Close();
    return std::unexpected(ok.error());
  }
  return h;
}

errs::Status Host::build(assembly::ModuleList extra, BuildOptions& opt) {
  // An exported game brings its imported state: no workspace, importers or pipeline.
  Subsystems played;
  if (opt.Bundle) {
    played = SubsystemsOf(opt.Systems);
    played.OpenWorkspace = nullptr;
    played.CoreImporters = nullptr;
    played.OpenPipeline = nullptr;
    Bundle = opt.Bundle;
  }
  const Subsystems& prov = opt.Bundle ? played : SubsystemsOf(opt.Systems);
  vlog::ChannelLogger elog = Log->With("engine");

  // 1. The script workspace, without bindings yet.
  if (prov.OpenWorkspace) {
    auto ws = prov.OpenWorkspace(app::WorkspaceConfig{.Root = Project.Root,
                                                         .Module = Project.Module,
                                                         .Scripts = strs::Join({Project.Root, "scripts"}),
                                                         .Bindings = nullptr,
                                                         .Debug = false,
                                                         .Tests = false});
    if (!ws) return std::unexpected(ws.error());
    Workspace = *ws;
  }

  // 2. The render engine module.
  render::Options ropt;
  ropt.MaxSprites = 65536;
  ropt.SpriteLimit = opt.Editor ? 16777215 : 0;
  render_ = render::host::New(ropt);

  // 3. The engine builder.
  engine::Config cfg = opt.Engine;
  if (cfg.ResRoot.empty()) cfg.ResRoot = strs::Join({Project.Root, "assets"});
  if (opt.LoopScope != 0) cfg.LoopScope = opt.LoopScope;
  auto builder = engine::NewBuilder(cfg);
  builder->WithLogger(Log);
  builder->Use(render_);
  if (opt.Platform) builder->WithPlatform(opt.Platform);

  // 4–6. Type tables, the binding registry and the scene frame systems.
  auto types = engine::base::NewTypes();
  if (!types) return std::unexpected(types.error());
  Types = *types;
  Bindings = std::make_shared<script::bind::Registry>();
  if (auto ok = engine::base::RegisterFrameRunner(*builder->Registry()); !ok) return ok;

  // 7. The modules.
  assembly::Catalog catalog = opt.Catalog.Empty() ? assembly::builtin::Default() : opt.Catalog;
  auto manifest = catalog.Load(Types, Bindings, assembly::Options{.Seed = 0, .Testing = false}, std::move(extra));
  if (!manifest) return std::unexpected(manifest.error());
  Modules = *manifest;

  // 8–9. The project's module sections; the core section sets the clock.
  std::vector<std::string> reserved(project::CoreBlocks.begin(), project::CoreBlocks.end());
  auto sections = Modules->LoadSections(
      [this](std::string_view head) -> const format::vntext::Node* { return Project.Block(head).get(); }, reserved);
  if (!sections) return std::unexpected(sections.error());
  Sections = *sections;
  if (auto v = Sections->Get("engine"))
    if (auto s = module::SectionAs<engine::base::Settings>(*v))
      builder->Configure([&](engine::Config& c) { s->Apply(c); });

  // 10. The modules' systems and life cycle join the engine.
  builder->Use(Modules->Engine());

  // 11. The importers.
  if (prov.CoreImporters) {
    auto imp = DevImporters(prov, Workspace, *Modules);
    if (!imp) return std::unexpected(imp.error());
    Importers = *imp;
    if (opt.RemoteProject) hostdetail::disableExternalImportTools(*Importers);
  }

  // 12. Freezing the schema and the script bindings.
  if (auto ok = Types->Schema()->Freeze(); !ok) return ok;
  errs::Status frozen = prov.FreezeScripts ? prov.FreezeScripts(*Bindings, *Types->Schema()) : Bindings->Freeze();
  if (!frozen) return std::unexpected(errs::Wrap("engine.module", "script bindings are invalid", frozen.error()));
  if (Workspace) Workspace->SetBindings(&Bindings->Table());

  // 13. Documentation: the bindings described for the workspace's documentation.
  if (opt.Docs && prov.BindingsManifest) {
    auto m = prov.BindingsManifest(*Bindings, *Types->Schema());
    if (!m) {
      elog.Warn("cannot describe the script bindings", F("err", m.error()));
    } else {
      // The registry of the engine's documentation; its keyword texts go into the
      // manifest the workspace's hovers read.
      auto filled = std::make_shared<script::bind::manifest::Manifest>(**m);
      if (prov.DocRegistry) DocRegistry = prov.DocRegistry(*filled, *Types->Schema(), *Modules);
      Docs = filled;
      if (Workspace) Workspace->SetDocs(Docs);
    }
  }

  // 14–15. The asset pipeline, a first scan and import, and the script check.
  if (prov.OpenPipeline && Importers) {
    auto pl = prov.OpenPipeline(Project, *Importers, Log, app::PipelineOptions{.ExpectShared = opt.SharedIndex, .Held = nullptr});
    if (!pl) return std::unexpected(pl.error());
    Pipeline = *pl;
    if (auto sc = Pipeline->Scan(); !sc) return std::unexpected(sc.error());
    auto batch = Pipeline->ImportAll();
    if (!batch) return std::unexpected(batch.error());
    for (const auto& [id, err] : batch->Failed) elog.Error("asset import failed", F("asset", id.String()), F("err", err));
    ImportFailed = batch->Failed;
    if (opt.CheckScripts) {
      auto errors = ScriptErrors(*Pipeline);
      if (!errors.empty()) {
        std::string report;
        if (auto si = hostdetail::scriptImporter(Importers.get())) report = si->Report();
        if (report.empty())
          for (size_t i = 0; i < errors.size(); ++i) report += (i ? "\n" : "") + errors[i];
        return std::unexpected(
            errs::New("build.failed", "script packages have errors, fix them before running:\n" + report));
      }
    }
  }

  // 16. The engine.
  auto eng = builder->Build();
  if (!eng) return std::unexpected(eng.error());
  Engine = std::move(*eng);
  Renderer = render_->Renderer();
  RenderStats = [r = render_] { return r->Stats(); };

  // 17–18. The loader, on the renderer's texture uploader and sharing its material cache,
  // mounted on the pipeline's index and artifacts (an empty index without a pipeline).
  if (!Renderer) return std::unexpected(errs::New("engine.module", "the render module made no renderer"));
  Loader = std::make_shared<asset::loader::Loader>(*Engine->GPU(), Renderer->Textures(), Log);
  Loader->SetMaterials(&Renderer->Materials());
  Loader->SetAnimCodec(modules::animation::Codec());
  Engine->OnClose([l = Loader] { l->Close(); });
  errs::Status mounted;
  if (Pipeline) {
    mounted = Loader->Mount(Pipeline->Index(), Pipeline->Artifacts());
  } else if (Bundle) {
    mounted = Loader->Mount(Bundle->Index.get(), Bundle->Artifacts);
  } else {
    asset::Index empty;
    mounted = Loader->Mount(&empty, std::make_shared<vfs::VFS>());
  }
  if (!mounted) return mounted;
  Engine->SetService("asset.loader", engine::ServiceValue::Of<asset::Resolver>(Loader));
  Engine->SetService("render", std::shared_ptr<render::Renderer>(render_, Renderer));

  // 19. Problems.
  Problems = std::make_shared<engine::problems::Service>();
  Problems->Add(render_->ShaderProblems());
  if (Pipeline) Problems->Add(MetaProblems(Pipeline));
  Problems->Add(ShaderProblems(Importers));
  Problems->Add(Modules->AssetProblems(std::shared_ptr<const schema::Registry>(Types, Types->Schema()),
                                       std::make_shared<hostdetail::loaderStore>(Loader)));
  Engine->SetService("engine.problems", Problems);

  // 20. Settings.
  auto st = Modules->NewSettings();
  if (st.Err) return std::unexpected(st.Err);
  Settings = st.Store;
  Settings->SetNames([s = Sections](std::string_view section, std::string_view list) { return s->Names(section, list); });
  Engine->SetService("engine.settings", Settings);

  // 21–22. Closing the engine shuts the modules down; the modules initialise.
  Engine->OnClose([m = Modules] { m->Shutdown(); });
  module::InitContext ictx;
  ictx.Engine = Engine.get();
  ictx.Assets = Loader;
  ictx.Log = Log;
  ictx.Editor = opt.Editor;
  ictx.Sections = Sections;
  ictx.Problems = Problems;
  ictx.Settings = Settings.get();
  ictx.GameName = Project.Module;
  ictx.GameVersion = Project.GameVersion;
  if (auto ok = Modules->Init(ictx); !ok) return ok;

  // 23–25. Project values, the player's profile, then the store starts.
  Settings->Freeze();
  Settings->LoadProject(Project.Settings.get(), "project.vorn");
  if (!opt.NoProfile) loadProfile(opt.Profile);
  Problems->Add(Settings->Problems());
  Settings->Start();

  // 26.
  for (const auto& w : Modules->Warnings()) elog.Warn(w);
  return {};
}

void Host::loadProfile(const std::string& profile) {
  vlog::ChannelLogger elog = Log->With("engine");
  auto path = platform::ProfilePath(Project.Module, profile);
  if (!path) {
    elog.Warn("player settings are not saved", F("err", path.error()));
    return;
  }
  ProfilePath = *path;
  auto files = std::make_shared<platform::OSFiles>();
  Engine->SetService("save.store", std::make_shared<save::Store>(strs::Join({strs::Dir(*path), "saves"}), files));

  platform::Bytes content;
  if (auto bytes = platform::ReadProfile(*path); bytes) {
    content = std::move(*bytes);
  } else {
    elog.Warn("cannot read the player settings", F("path", *path), F("err", bytes.error()));
  }
  if (auto ok = Settings->LoadProfile(content, *path); !ok && !content.empty()) {
    if (auto kept = files->WriteFile(*path + ".bad", content); kept) {
      elog.Warn("the player settings are damaged, a copy is kept as settings.vntext.bad", F("path", *path));
    } else {
      // Without the copy the damaged file is all there is of the player's settings: it
      // must not be saved over.
      Settings->SetReadOnly();
      elog.Error("the player settings are damaged and cannot be copied aside; they will not be saved over",
                 F("path", *path), F("err", kept.error()));
    }
  }
  Settings->SetPersist([files, p = *path](std::span<const uint8_t> data) { return files->WriteFile(p, data); });
}

}  // namespace vorn::app
