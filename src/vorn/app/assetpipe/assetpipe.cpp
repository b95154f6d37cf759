/*
 * Adapts the asset pipeline to the interfaces that the application hosts and the project checks
 * call. Fill installs the factories: CoreImporters hands out a wrapped importer registry, and
 * OpenPipeline and Audit cast the wrapper back to reach the pipeline's own registry inside,
 * refusing one of another type. Wrap and CheckOpener put a second adapter over the same pipeline
 * type for checks and refactorings. The adapters share ownership of the pipeline and mostly
 * forward calls, converting batches, asset records and errors between the two sides' structs.
 */
#include "vorn/app/assetpipe/assetpipe.hpp"

#include <ctime>
#include <filesystem>
#include <system_error>

#include "vorn/app/host.hpp"
#include "vorn/app/subsystems.hpp"
#include "vorn/asset/importers/artsource/artsource.hpp"
#include "vorn/asset/importers/atlas/atlas.hpp"
#include "vorn/asset/importers/material/material.hpp"
#include "vorn/asset/importers/preset/preset.hpp"
#include "vorn/asset/importers/scenefile/scenefile.hpp"
#include "vorn/asset/importers/shader/shader.hpp"
#include "vorn/asset/importers/texture/texture.hpp"
#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/engine/module/datahooks.hpp"
#include "vorn/project/project.hpp"

namespace vorn::app::assetpipe {

namespace errs = vorn::core::errs;
namespace pl = vorn::asset::pipeline;
namespace refactor = vorn::project::refactor;
using core::ids::AssetID;

namespace assetpipe_detail {

// The registry as the hosts see it: importers by id, offered as the host-facing
// capability they have.
class registry final : public app::ImporterRegistry {
 public:
  explicit registry(std::shared_ptr<pl::ImporterRegistry> r) : reg(std::move(r)) {}
  // The importer is found by its id and then cast to the capability, so the result is also null
  // when the importer under that id does not implement it. Callers must test for null. Shader and
  // Audio work the same way.
  std::shared_ptr<app::ScriptImporter> Script() const override {
    return std::dynamic_pointer_cast<app::ScriptImporter>(reg->ByID("script"));
  }
  std::shared_ptr<app::ShaderImporter> Shader() const override {
    return std::dynamic_pointer_cast<app::ShaderImporter>(reg->ByID("shader"));
  }
  std::shared_ptr<app::AudioImporter> Audio() const override {
    return std::dynamic_pointer_cast<app::AudioImporter>(reg->ByID("audio"));
  }
  errs::Status Register(std::shared_ptr<pl::Importer> importer) override {
    // Null is refused here with an error of its own, before it can reach the inner registry.
    if (!importer) return std::unexpected(errs::New("asset.importer", "no importer"));
    return reg->Register(std::move(importer));
  }
  // Public because OpenPipeline, Audit and CheckOpener read it after casting the host's registry
  // back to this class.
  std::shared_ptr<pl::ImporterRegistry> reg;
};

// Takes the batch by value to move its lists out. Retry is not passed on to the hosts; only
// toRefactor keeps it.
app::Batch toSeam(pl::Batch b) {
  return app::Batch{.Imported = std::move(b.Imported), .Failed = std::move(b.Failed), .Removed = std::move(b.Removed)};
}

// Kind crosses as its plain number in one byte, so renumbering the pipeline's kinds changes what
// the hosts receive.
std::vector<app::MetaIssue> toSeam(std::vector<pl::MetaIssue> issues) {
  std::vector<app::MetaIssue> out;
  out.reserve(issues.size());
  for (auto& i : issues)
    out.push_back(app::MetaIssue{.Kind = uint8_t(i.Kind), .Path = std::move(i.Path), .Other = std::move(i.Other), .ID = i.ID});
  return out;
}

refactor::Batch toRefactor(pl::Batch b) {
  return refactor::Batch{.Imported = std::move(b.Imported),
                         .Failed = std::move(b.Failed),
                         .Removed = std::move(b.Removed),
                         .Retry = std::move(b.Retry)};
}

// Value and error are carried over independently: a run that failed part of the way can have both
// a batch and Err, so a caller must look at both.
refactor::BatchResult toRefactor(errs::WithPartial<std::optional<pl::Batch>> r) {
  refactor::BatchResult out;
  if (r.Value) out.Batch = toRefactor(std::move(*r.Value));
  out.Err = std::move(r.Err);
  return out;
}

// The hosts' view of an open pipeline. Failures are passed on unchanged; only the successful
// values are converted.
class pipe final : public app::Pipeline {
 public:
  explicit pipe(std::shared_ptr<pl::Pipeline> p) : p(std::move(p)) {}
  bool Shared() const override { return p->Shared(); }
  errs::Result<app::ScanResult> Scan() override {
    auto r = p->Scan();
    if (!r) return std::unexpected(r.error());
    return app::ScanResult{.New = std::move(r->Added), .Missing = std::move(r->Removed)};
  }
  errs::Result<app::Batch> ImportAll() override {
    auto b = p->ImportAll();
    if (!b) return std::unexpected(b.error());
    return toSeam(std::move(*b));
  }
  std::vector<app::AssetInfo> Assets() const override {
    std::vector<app::AssetInfo> out;
    // The strings are moved out of the returned list, which therefore has to be the caller's own
    // and not the pipeline's stored records.
    for (auto& a : p->Assets())
      out.push_back(app::AssetInfo{.ID = a.ID, .Path = std::move(a.Path), .Name = std::move(a.Name),
                                     .Kind = std::move(a.Kind), .Importer = std::move(a.Importer),
                                     .Error = std::move(a.Error)});
    return out;
  }
  std::pair<std::vector<app::MetaIssue>, uint64_t> MetaIssues() const override {
    auto [issues, rev] = p->MetaIssues();
    return {toSeam(std::move(issues)), rev};
  }
  const asset::Index* Index() const override { return p->Index(); }
  std::shared_ptr<vfs::FS> Artifacts() const override { return p->Artifacts(); }
  errs::Result<std::function<void()>> Watch(double quietSeconds, std::function<void(app::Batch)> cb) override {
    // The callback moves into the wrapper, which converts each batch before handing it on. The
    // function returned to the host is the pipeline's own stop function.
    auto stop = p->Watch(quietSeconds, [cb = std::move(cb)](pl::Batch b) { cb(toSeam(std::move(b))); });
    if (!stop) return std::unexpected(stop.error());
    return std::function<void()>(std::move(*stop));
  }
  void Close() override { p->Close(); }
  // A plain pointer without ownership: it is valid only while this adapter or another owner keeps
  // the pipeline alive.
  pl::Pipeline* Sources() const override { return p.get(); }

  std::shared_ptr<pl::Pipeline> p;
};

// Holds the function that gives the index lock back and runs it at most once, on Release or at the
// latest on destruction.
class indexLock final : public app::IndexLock {
 public:
  explicit indexLock(std::function<void()> release) : release(std::move(release)) {}
  ~indexLock() override { Release(); }
  void Release() override {
    // The member is emptied before the call, so a second Release, or the destructor after an
    // explicit one, finds nothing to run.
    if (auto r = std::exchange(release, nullptr)) r();
  }
  std::function<void()> release;
};

// The pipeline as the module system's asset store.
class store final : public engine::module::AssetStore {
 public:
  explicit store(std::shared_ptr<pl::Pipeline> p) : p(std::move(p)) {}
  std::shared_ptr<vfs::FS> Artifacts() const override { return p->Artifacts(); }
  const asset::Index* Index() const override { return p->Index(); }
  uint64_t Revision() const override { return p->Revision(); }
  std::shared_ptr<pl::Pipeline> p;
};

// Formats seconds since the Unix epoch as UTC text: 0 gives "1970-01-01T00:00:00Z" and 86400 gives
// "1970-01-02T00:00:00Z". gmtime_r fills the local tm, so threads share no static buffer.
std::string rfc3339(int64_t secs) {
  std::time_t t = std::time_t(secs);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  // A four-digit year needs 20 characters and the terminator, which fits.
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// The pipeline as the project checks and refactorings use it. The checks run on one
// thread with no import in flight, so the index is read directly.
class checkPipe final : public projects::AssetPipeline {
 public:
  checkPipe(std::shared_ptr<pl::Pipeline> p, std::string root) : p(std::move(p)), root(std::move(root)) {}
  // A plain join without any cleaning: root "/p" and "a/b.png" give "/p/a/b.png".
  std::string Abs(std::string_view rel) const override { return root + "/" + std::string(rel); }
  std::vector<project::refs::AssetInfo> Assets() const override {
    std::vector<project::refs::AssetInfo> out;
    for (auto& a : p->Assets())
      out.push_back(project::refs::AssetInfo{.ID = a.ID, .Path = std::move(a.Path), .Name = std::move(a.Name),
                                             .Kind = std::move(a.Kind), .Importer = std::move(a.Importer),
                                             .Error = std::move(a.Error)});
    return out;
  }
  std::optional<asset::Entry> Entry(const AssetID& id) const override {
    std::optional<asset::Entry> out;
    // The entry is copied inside the callback, so nothing that points into the index is used after
    // the snapshot ends. An unknown id leaves out empty.
    p->ReadSnapshot([&](const asset::Index& idx, vfs::FS&) {
      if (auto e = idx.Lookup(id)) out = *e;
    });
    return out;
  }
  std::optional<project::refs::Grave> Grave(const AssetID& id) const override {
    auto g = p->Grave(id);
    if (!g) return std::nullopt;
    return project::refs::Grave{.ID = g->ID, .Path = g->Path, .Kind = g->Kind, .When = rfc3339(g->When)};
  }
  std::optional<AssetID> Lookup(std::string_view path) const override {
    // The id means something only when ok is set; the optional keeps a caller from using it
    // otherwise. PathOf does the same for paths.
    auto [id, ok] = p->Lookup(path);
    return ok ? std::optional<AssetID>(id) : std::nullopt;
  }
  std::optional<std::string> PathOf(const AssetID& id) const override {
    auto [path, ok] = p->PathOf(id);
    return ok ? std::optional<std::string>(std::move(path)) : std::nullopt;
  }
  // The refactoring interface carries the error inside the result, so on failure both lists are
  // empty and Err is set.
  refactor::ScanResult Scan() override {
    auto r = p->Scan();
    if (!r) return refactor::ScanResult{.Changed = {}, .Removed = {}, .Err = r.error()};
    return refactor::ScanResult{.Changed = std::move(r->Added), .Removed = std::move(r->Removed), .Err = {}};
  }
  refactor::BatchResult Import(const std::vector<AssetID>& ids) override { return toRefactor(p->Import(ids)); }
  refactor::BatchResult Reimport(const std::vector<AssetID>& ids) override { return toRefactor(p->Reimport(ids)); }
  errs::Status Move(const AssetID& id, std::string_view to) override { return p->Move(id, to); }
  refactor::BatchResult Delete(const AssetID& id) override { return toRefactor(p->Delete(id)); }
  void SetMetaMode(projects::MetaMode m) override {
    // Anything other than Write becomes Audit.
    p->SetMetaMode(m == projects::MetaMode::Write ? pl::MetaMode::Write : pl::MetaMode::Audit);
  }
  // Unlike Import and Reimport, this has no partial outcome: the result holds either a batch or an
  // error.
  refactor::BatchResult ImportAll() override {
    auto b = p->ImportAll();
    if (!b) return refactor::BatchResult{.Batch = std::nullopt, .Err = b.error()};
    return refactor::BatchResult{.Batch = toRefactor(std::move(*b)), .Err = {}};
  }
  void Close() override { p->Close(); }
  // Each call makes a new store that shares ownership of the pipeline, so it may outlive this
  // adapter.
  std::shared_ptr<const engine::module::AssetStore> Store() const override { return std::make_shared<store>(p); }

  std::shared_ptr<pl::Pipeline> p;
  std::string root;
};

}  // namespace assetpipe_detail

namespace apd = assetpipe_detail;

errs::Result<std::shared_ptr<pl::ImporterRegistry>> CoreRegistry() {
  auto reg = pl::NewImporterRegistry();
  // The importers are registered in the order listed, and the first refusal discards the registry.
  // The texture importer is not entered by itself: artsource wraps it, and atlas wraps that. imp
  // is a copy because the elements of an initializer_list are const and could not be moved from.
  for (std::shared_ptr<pl::Importer> imp : std::initializer_list<std::shared_ptr<pl::Importer>>{
           asset::importers::atlas::New(asset::importers::artsource::NewLinked(asset::importers::texture::New())),
           std::make_shared<asset::importers::artsource::Importer>(), asset::importers::scenefile::NewScene(),
           asset::importers::scenefile::NewPrefab(), asset::importers::preset::New(), asset::importers::shader::New(),
           asset::importers::shader::NewInclude(), std::make_shared<asset::importers::material::Importer>()})
    if (auto ok = reg->Register(std::move(imp)); !ok) return std::unexpected(ok.error());
  return reg;
}

errs::Result<std::shared_ptr<pl::ImporterRegistry>> DevRegistry(std::shared_ptr<app::Workspace> ws,
                                                                 const engine::module::Manifest& m) {
  auto core = CoreRegistry();
  if (!core) return core;
  // The hooks register through the host-facing interface, so the core registry is wrapped for the
  // call. The wrapper ends with this function, while the shared registry inside it, now with the
  // hooks' importers, is returned. If a hook fails, no registry is returned at all.
  apd::registry reg(std::move(*core));
  if (auto ok = app::RunDevHooks(reg, std::move(ws), m); !ok) return std::unexpected(ok.error());
  return reg.reg;
}

void Fill(app::Subsystems& p) {
  // Each call builds a new registry, so importers added to one do not appear in another.
  p.CoreImporters = []() -> errs::Result<std::shared_ptr<app::ImporterRegistry>> {
    auto reg = CoreRegistry();
    if (!reg) return std::unexpected(reg.error());
    return std::make_shared<apd::registry>(std::move(*reg));
  };
  p.OpenPipeline = [](const project::Project& proj, app::ImporterRegistry& reg, std::shared_ptr<core::log::Logger> log,
                      const app::PipelineOptions& opt) -> errs::Result<std::shared_ptr<app::Pipeline>> {
    // The host interface offers no way to the pipeline's registry, so only a wrapper made here can
    // be used; any other gives asset.bad_importer.
    auto* mine = dynamic_cast<apd::registry*>(&reg);
    if (!mine) return std::unexpected(errs::New("asset.bad_importer", "the importer registry is not the asset pipeline's"));
    pl::Options o;
    o.ExpectShared = opt.ExpectShared;
    // The closure shares ownership of the lock and so keeps it alive until it is called or
    // dropped. Without a lock, o.Held stays at its default.
    if (opt.Held) o.Held = [held = opt.Held] { held->Release(); };
    auto opened = pl::Open(&proj, mine->reg, std::move(log), o);
    if (!opened) return std::unexpected(opened.error());
    return std::make_shared<apd::pipe>(std::move(*opened));
  };
  p.Audit = [](const project::Project& proj, app::ImporterRegistry& reg,
               bool reportOnly) -> errs::Result<std::vector<app::MetaIssue>> {
    auto* mine = dynamic_cast<apd::registry*>(&reg);
    if (!mine) return std::unexpected(errs::New("asset.bad_importer", "the importer registry is not the asset pipeline's"));
    // With reportOnly the audit runs in Audit mode, otherwise in Write mode. Only the project and
    // the registry are needed; no pipeline is opened here.
    auto issues = pl::Audit(proj, mine->reg, reportOnly ? pl::MetaMode::Audit : pl::MetaMode::Write);
    if (!issues) return std::unexpected(issues.error());
    return apd::toSeam(std::move(*issues));
  };
  p.TakeIndexLock = [](const project::Project& proj) -> std::shared_ptr<app::IndexLock> {
    const std::string cache = proj.Root + "/.vorn/cache";
    std::error_code ec;
    // The overload with an error code does not throw; the lock is tried whatever the outcome.
    std::filesystem::create_directories(cache, ec);
    auto [release, owned] = pl::AcquireIndexLock(cache);
    // Null tells the caller that the lock was not obtained.
    if (!owned) return nullptr;
    return std::make_shared<apd::indexLock>(std::move(release));
  };
}

// root is stored as given and only serves to build absolute paths in Abs.
std::unique_ptr<projects::AssetPipeline> Wrap(std::shared_ptr<pl::Pipeline> p, std::string root) {
  return std::make_unique<apd::checkPipe>(std::move(p), std::move(root));
}

projects::PipelineOpener CheckOpener(std::shared_ptr<app::ImporterRegistry> importers) {
  // A null registry and one of another type both end as null here and lead to the core importers,
  // where OpenPipeline would return an error.
  auto* mine = dynamic_cast<apd::registry*>(importers.get());
  std::shared_ptr<pl::ImporterRegistry> given = mine != nullptr ? mine->reg : nullptr;
  // The opener captures the inner registry, not the wrapper, so it works after importers is gone.
  // The registry is read on each call, so importers added to it in the meantime are included.
  return [given](const project::Project& proj) -> errs::Result<std::unique_ptr<projects::AssetPipeline>> {
    // Every importer the project's runs have (a module's model importer too, so a model
    // that fails to import is found), except the scripts': those are checked through the
    // workspace's diagnostics, and a check builds no script page of its own.
    errs::Result<std::shared_ptr<pl::ImporterRegistry>> reg = pl::NewImporterRegistry();
    if (given) {
      errs::Status added;
      given->Each([&](const std::shared_ptr<pl::Importer>& imp) {
        // The walk goes on after a failure, so the test of added turns the remaining steps into
        // no-ops and keeps the first error. The importer objects themselves are shared with the
        // given registry, not copied.
        if (added && imp->ID() != "script") added = (*reg)->Register(imp);
      });
      if (!added) return std::unexpected(added.error());
    } else {
      reg = CoreRegistry();
      if (!reg) return std::unexpected(reg.error());
    }
    // The checks open the pipeline without a logger or a held lock, and with ExpectShared set.
    auto opened = pl::Open(&proj, std::move(*reg), nullptr, pl::Options{.ExpectShared = true, .Held = nullptr});
    if (!opened) return std::unexpected(opened.error());
    return std::make_unique<apd::checkPipe>(std::move(*opened), proj.Root);
  };
}

}  // namespace vorn::app::assetpipe
