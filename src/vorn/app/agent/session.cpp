/*
 * Opens a project for an agent and gives its commands access to files, assets and scenes. A Kit
 * holds what is costly to assemble, and its sessions share it; Attach instead builds a session
 * around an editor's running pipeline and host. Paths from the agent are first reduced to a form
 * relative to the project, then files are read and created through descriptors opened under the
 * project root. After a write, the changed paths are imported again, and the prefab library is
 * rebuilt when a prefab was among them. Scenes come from the editor when it has them open,
 * otherwise from disk.
 */
#include "vorn/app/agent/session.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "vorn/app/assembly/builtin/builtin.hpp"
#include "vorn/app/assetpipe/assetpipe.hpp"
#include "vorn/app/projects/checks.hpp"
#include "vorn/app/scripts/scripts.hpp"
#include "vorn/asset/builtin.hpp"
#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/asset/resolver.hpp"
#include "vorn/core/log/log.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/engine/base/base.hpp"
#include "vorn/engine/module/hooks.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/modules/scripting/systems/systems.hpp"
#include "vorn/project/confined/confined.hpp"
#include "vorn/project/refactor/edits.hpp"
#include "vorn/project/refactor/prefabs.hpp"
#include "vorn/project/refs/refs.hpp"
#include "vorn/scene/mutate/assetdocs.hpp"
#include "vorn/scene/sceneio/library.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/script/bind/manifest/manifest.hpp"
#include "vorn/script/bind/registry.hpp"
#include "vorn/script/runtime/runtime.hpp"
#include "vorn/script/workspace/workspace.hpp"

namespace vorn::app::agent {

namespace errs = vorn::core::errs;
namespace ids = vorn::core::ids;
namespace mutate = vorn::scene::mutate;
namespace pl = vorn::asset::pipeline;
namespace refactor = vorn::project::refactor;
namespace confined = vorn::project::confined;
using ids::AssetID;

// Files an agent reads are capped: a scene or table larger than this is no agent's work.
inline constexpr int64_t kAgentReadCap = 64ll << 20;

// The asset resolver of every document a session loads: source bytes from the pipeline's
// paths, no GPU resources.
class agentSources final : public asset::Resolver {
 public:
  // Keeps a bare pointer to the session that owns it, so the session must stay at the same address
  // for as long as the resolver is used.
  explicit agentSources(Session* s) : s_(s) {}
  uint32_t Generation() const override { return 0; }
  bool Mesh(const AssetID&, render::mesh::Mesh&) override { return false; }
  asset::Blob Prefab(const AssetID& id) override { return bytes(id); }
  asset::Blob Scene(const AssetID& id) override { return bytes(id); }
  // The callback is dropped and the returned function does nothing: documents get no reload
  // notices from this resolver. Session::reload builds a new prefab library instead.
  std::function<void()> Subscribe(std::function<void(const asset::Reloaded&)>) override { return [] {}; }
  bool Texture(const AssetID&, render::texture::Region&) override { return false; }

 private:
  // Returns null for a session without a pipeline, an unknown id or a failed read. Reading through
  // Session::read applies the size cap and the confinement to these files too.
  asset::Blob bytes(const AssetID& id) {
    if (!s_->Pipeline) return nullptr;
    auto [path, ok] = s_->Pipeline->PathOf(id);
    if (!ok) return nullptr;
    auto b = s_->read(path);
    if (!b) return nullptr;
    return std::make_shared<const vfs::Bytes>(b->begin(), b->end());
  }
  Session* s_;
};

errs::Status PathText(std::string_view path) {
  // The bytes are taken as unsigned: with a signed char, the bytes of non-ASCII UTF-8 text would
  // be negative and count as below 0x20.
  for (unsigned char c : path)
    if (c < 0x20 || c == 0x7f)
      return std::unexpected(errs::New("vfs.bad_path", "a path cannot hold control characters",
                                       errs::F("path", core::strs::Quote(path))));
  return {};
}

// Turns a path from the agent into a clean one relative to the project, or refuses it. With root
// /p/game, "/p/game/scripts/a.vns" becomes "scripts/a.vns". It works on the text alone and does
// not look at the disk, so the result may name a file that does not exist.
errs::Result<std::string> RelIn(std::string_view root, std::string_view path) {
  if (auto ok = PathText(path); !ok) return std::unexpected(ok.error());
  if (path.empty()) return std::unexpected(errs::Plain("a file path is needed"));
  std::string p(path);
  if (p.starts_with('/')) {
    std::string r = core::strs::Clean(root);
    std::string c = core::strs::Clean(p);
    if (c == r)
      p = ".";
    else if (c.starts_with(r + "/"))
      p = c.substr(r.size() + 1);
    else
      return std::unexpected(errs::New("vfs.bad_path", "the path is outside the project", errs::F("path", c)));
  }
  // Relative input has not been cleaned yet. The test below looks for .. at the start only, so it
  // relies on Clean having folded the inner ones. The project root itself, ".", is refused as
  // well.
  std::string clean = core::strs::Clean(p);
  if (clean == "." || clean == ".." || clean.starts_with("../"))
    return std::unexpected(errs::New("vfs.bad_path", "the path is outside the project", errs::F("path", clean)));
  // Hidden elements (.vorn with the editor's lock token, .git) are never open to agents.
  for (size_t i = 0; i < clean.size();) {
    size_t e = clean.find('/', i);
    if (e == std::string::npos) e = clean.size();
    // Looks at the first character of each element, so "a/.git/b" is refused while the dot in
    // "a/b.vns" is fine.
    if (clean[i] == '.')
      return std::unexpected(
          errs::New("vfs.bad_path", "hidden files and folders are not open to agents", errs::F("path", clean)));
    i = e + 1;
  }
  return clean;
}

// Assembles the project once and moves the parts into a kit that can open several sessions. No
// pipeline is opened here; each Kit::Open makes its own.
errs::Result<std::shared_ptr<Kit>> NewKit(const project::Project& p, Options opt) {
  auto pe = app::assetpipe::AssembleProject(p);
  if (!pe) return std::unexpected(pe.error());
  auto k = std::make_shared<Kit>();
  k->Project = p;
  k->Types = std::move(pe->Engine.Types);
  k->Modules = std::move(pe->Engine.Modules);
  k->imps = std::move(pe->Importers);
  k->ws = std::move(pe->Scripts);
  // The order counts: Types must be in the kit already, and the index takes its copy of the
  // bindings before the next line moves them out.
  k->idx = std::make_shared<MethodIndex>(pe->Engine.Bindings, k->Types->Schema());
  k->binds = std::move(pe->Engine.Bindings);
  k->opt = std::move(opt);
  return k;
}

MethodIndex::MethodIndex(std::shared_ptr<script::bind::Registry> binds, schema::Registry* schema)
    : binds_(std::move(binds)), schema_(schema) {}

MethodIndex::~MethodIndex() = default;

// Builds the manifest on the first call that needs it and keeps it for later ones. If the build
// fails the result is empty and the next call tries again. The pointers lead into the kept
// manifest, so they must not be used after the index is gone.
std::vector<const script::bind::manifest::CompMethod*> MethodIndex::Of(std::string_view fullName) {
  if (!manifest_ && binds_ && schema_) {
    if (auto m = app::scripts::Manifest(*binds_, *schema_)) manifest_ = std::move(*m);
  }
  std::vector<const script::bind::manifest::CompMethod*> out;
  if (!manifest_) return out;
  for (const auto& c : manifest_->CompMethods)
    if (c.Comp == fullName) out.push_back(&c);
  return out;
}

// Opens a session that borrows this kit through bare pointers, so the kit must outlive it. The
// steps build on each other: pipeline, its wrapper and the resolver, scan, import, script types,
// prefab library.
errs::Result<std::unique_ptr<Session>> Kit::Open() {
  auto s = std::make_unique<Session>();
  s->Project = Project;
  s->Types = Types;
  s->Modules = Modules;
  s->opt = opt;
  s->kit = this;
  s->methods = idx.get();
  // The pipeline gets the address of the session's own Project, which is why that copy is filled
  // in first.
  auto pipe = pl::Open(&s->Project, imps, core::log::Nop(), pl::Options{.ExpectShared = true, .Held = nullptr});
  if (!pipe) return std::unexpected(pipe.error());
  s->Pipeline = std::move(*pipe);
  s->pipe_ = app::assetpipe::Wrap(s->Pipeline, s->Project.Root);
  s->sources_ = std::make_unique<agentSources>(s.get());
  if (auto sc = s->Pipeline->Scan(); !sc) {
    s->Close();
    return std::unexpected(sc.error());
  }
  if (auto im = s->Pipeline->ImportAll(); !im) {
    s->Close();
    return std::unexpected(im.error());
  }
  // Comes before reload, since the prefab library is built against the schema that this extends.
  // The error is kept in the session and not returned, so a project whose scripts fail still
  // opens.
  s->scriptErr = s->publishScripts();
  s->reload();
  return s;
}

errs::Error Session::publishScripts() {
  // The project's compiled scripts join the registry's dynamic layer, so that scenes that
  // attach them load with their fields and schema commands find them. A failure does not
  // stop the session; project.validate reports it.
  std::error_code ec;
  // A project without a scripts folder is no error; there is just nothing to publish.
  if (!kit || !kit->binds || !std::filesystem::is_directory(std::filesystem::path(Project.Root) / "scripts", ec)) return {};
  auto w = checker();
  if (!w) return {};
  if (auto ok = w->Rescan(); !ok) return ok.error();
  (void)w->Build();
  // The result of Build is dropped; what counts is the generation the workspace has committed.
  // None, or one without modules, publishes nothing and is not reported as an error here.
  auto gen = w->Committed();
  if (!gen || gen->Modules.empty()) return {};
  std::vector<std::shared_ptr<const script::bytecode::Module>> mods;
  for (const auto& [pkg, m] : gen->Modules) mods.push_back(m);  // ascending packages: the run's load order
  // Types is shared with the kit, so the published script types reach the kit's other sessions
  // too.
  if (auto ok = script::runtime::Publish(*Types->Schema(), mods, &kit->binds->Surface()); !ok) return ok.error();
  return {};
}

// For a caller that wants a single session: makes a kit just for it. Without ownKit below, the kit
// would die when this function returns and leave the session's pointers dangling.
errs::Result<std::unique_ptr<Session>> Open(const project::Project& p, Options opt) {
  auto k = NewKit(p, std::move(opt));
  if (!k) return std::unexpected(k.error());
  auto s = (*k)->Open();
  if (!s) return s;
  // The session keeps its kit alive.
  (*s)->ownKit = *k;
  return s;
}

// These base versions of four host calls answer with an error, so an editor that does not provide
// one gives the agent a message to read and not a silent success.
errs::Result<AssetID> Host::CreatePrefab(std::string_view, std::string_view, std::string_view) {
  return std::unexpected(errs::Plain("this editor cannot create prefabs"));
}

errs::Status Host::SetMainScene(std::string_view, AssetID, AssetID) {
  return std::unexpected(errs::Plain("this editor cannot set the main scene"));
}

errs::Result<AssetID> Host::CreateSceneAsset(std::string_view, std::string_view) {
  return std::unexpected(errs::Plain("this editor cannot create scenes"));
}

errs::Result<std::vector<std::string>> Host::WriteFile(std::string_view rel, std::string_view, std::string_view,
                                                       std::string_view) {
  return std::unexpected(errs::Plain("this editor cannot write " + std::string(rel)));
}

// Builds a session on parts that the editor already runs. It does no scan, import or script
// publishing, and it sets no kit. The host is a bare pointer and must outlive the session.
std::unique_ptr<Session> Attach(const project::Project& p, std::shared_ptr<scene::Types> types,
                                std::shared_ptr<engine::module::Manifest> mods,
                                std::shared_ptr<asset::pipeline::Pipeline> pipeline,
                                std::shared_ptr<script::bind::Registry> binds, Host* host) {
  auto s = std::make_unique<Session>();
  s->Project = p;
  s->Types = std::move(types);
  s->Modules = std::move(mods);
  s->Pipeline = std::move(pipeline);
  s->host = host;
  // Keeps Close, and so the destructor, from closing a pipeline that the editor still uses.
  s->borrowed = true;
  // Tests s->Types and not the parameter, which was moved from above and is now null.
  if (binds && s->Types) {
    s->ownMethods_ = std::make_shared<MethodIndex>(std::move(binds), s->Types->Schema());
    s->methods = s->ownMethods_.get();
  }
  s->pipe_ = app::assetpipe::Wrap(s->Pipeline, s->Project.Root);
  s->sources_ = std::make_unique<agentSources>(s.get());
  s->reload();
  return s;
}

Session::~Session() { Close(); }

// Can be called more than once: the reset makes later calls return early, which the destructor
// relies on after a failed Kit::Open has already closed the session.
void Session::Close() {
  if (borrowed || !Pipeline) return;
  Pipeline->Close();
  Pipeline.reset();
}

// Needs a wrapper to be set; Kit::Open and Attach both set one before they hand the session out.
app::projects::AssetPipeline& Session::refs() { return *pipe_; }

// The wrapper is tied to the pipeline it was made from, so it has to be made again when Pipeline
// is replaced.
void Session::rewrap() { pipe_ = app::assetpipe::Wrap(Pipeline, Project.Root); }

// Builds the prefab library anew from the current files. Prefabs that fail do not stop it: their
// errors go to libErrs. The old library is replaced, so an Env made earlier must not be used
// afterwards.
void Session::reload() {
  if (!pipe_) return;
  auto lib = refactor::PrefabLibrary(*Types->Schema(), *pipe_, sources_.get());
  Library = std::move(lib.Library);
  libErrs = std::move(lib.Errors);
}

// Bundles what a scene document needs to load and change. Resolver, Library and the two asset
// lookups point into this session without owning anything, so an Env is good until the session
// ends or its library or wrapper is replaced.
mutate::Env Session::Env() {
  mutate::Env e;
  e.Types = Types;
  e.Resolver = sources_.get();
  e.Library = Library.get();
  if (pipe_) {
    auto* src = pipe_.get();
    e.Assets = [src](AssetID id) { return project::refs::Known(*src, id); };
    e.Lookup = [src](std::string_view path) { return src->Lookup(path); };
  }
  if (Modules) {
    // Copied as a shared pointer, so the hooks stay alive for as long as the lambdas that call
    // them.
    auto mods = Modules;
    e.OnAdd = [mods](const schema::TypeDescriptor& t, scene::Scene& sc, scene::NodeHandle h) {
      engine::module::RunOnAdd(mods->Hooks(), &sc, h, nullptr, t);
    };
    e.OnRemove = [mods](const schema::TypeDescriptor& t, scene::Scene& sc, scene::NodeHandle h) {
      engine::module::RunOnRemoving(mods->Hooks(), &sc, h, nullptr, t);
    };
  }
  return e;
}

// Joins the strings without any check; rel must already have been through the path rules.
std::string Session::abs(std::string_view rel) const { return Project.Root + "/" + std::string(rel); }

errs::Result<std::string> Session::read(std::string_view rel) const { return ReadIn(Project.Root, rel); }

// Opens rel below the project root and reads it whole. Type and size are taken from the open
// descriptor, so they belong to the very file being read even if the path is replaced meanwhile.
// Failures are wrapped with the path.
errs::Result<std::string> ReadIn(std::string_view projectRoot, std::string_view rel) {
  auto fail = [&](errs::Error cause) {
    return std::unexpected(errs::Wrap("vfs.io", "cannot read " + std::string(rel), std::move(cause)));
  };
  auto root = confined::OpenRoot(projectRoot);
  if (!root) return fail(root.error());
  // Not waiting at the open: a named pipe would hold it until someone writes.
  auto fd = confined::Open(root->Get(), rel, O_RDONLY | O_NONBLOCK);
  if (!fd) return fail(fd.error());
  struct stat st{};
  if (::fstat(fd->Get(), &st) != 0) return fail(errs::Plain(std::strerror(errno)));
  if (!S_ISREG(st.st_mode)) return fail(errs::Plain("not a regular file"));
  // Exactly 64 MiB still passes; one byte more is refused before memory is reserved for it.
  if (st.st_size > kAgentReadCap) return fail(errs::Plain("the file is larger than 64 MiB"));
  std::string out;
  out.resize(size_t(st.st_size));
  size_t got = 0;
  // A read may return less than asked, so it repeats until the size is reached. If the file shrank
  // after fstat, read gives 0 and the resize below cuts the unused rest; bytes added after fstat
  // are not read.
  while (got < out.size()) {
    ssize_t n = ::read(fd->Get(), out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errs::Plain(std::strerror(errno)));
    if (n == 0) break;
    got += size_t(n);
  }
  out.resize(got);
  return out;
}

// Like ReadIn, but for a plain path outside the project rules and with the caller's cap.
// O_NOFOLLOW refuses a symbolic link as the last element, not one among the folders, and
// O_NONBLOCK keeps a named pipe from holding the open.
errs::Result<std::string> ReadCapped(const std::string& path, size_t cap) {
  auto fail = [&](std::string why) {
    return std::unexpected(errs::Wrap("vfs.io", "cannot read " + path, errs::Plain(std::move(why))));
  };
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return fail(std::strerror(errno));
  // Takes over the descriptor before the first check that can return early.
  confined::Fd own(fd);
  struct stat st{};
  if (::fstat(fd, &st) != 0) return fail(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return fail("not a regular file");
  if (uint64_t(st.st_size) > cap) return fail("the file is larger than " + std::to_string(cap) + " bytes");
  std::string out(size_t(st.st_size), '\0');
  size_t got = 0;
  while (got < out.size()) {
    ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(std::strerror(errno));
    if (n == 0) break;
    got += size_t(n);
  }
  out.resize(got);
  return out;
}

bool Session::exists(std::string_view rel) const {
  struct stat st{};
  // lstat does not follow links, so a link whose target is gone still counts as existing. Any
  // failure of lstat reads as not existing.
  return ::lstat(abs(rel).c_str(), &st) == 0;
}

namespace {
}  // namespace

// Resolves a name in a fixed order: asset id, built-in name, project path. The earlier kinds win,
// so a file whose path equals a built-in name cannot be reached by that path here.
errs::Result<AssetID> Session::asset(std::string_view name) const {
  // A 32-character name that does not parse as an id is no error yet; it may still be a built-in
  // or a path.
  if (name.size() == 32)
    if (auto id = ids::ParseAssetID(name)) return *id;
  for (const auto& b : asset::Builtins())
    if (vorn::core::strs::EqualFoldASCII(b.Name, name)) return b.ID;
  auto r = rel(name);
  if (!r) return std::unexpected(r.error());
  if (Pipeline) {
    // A path followed by "#" and a name names a sub-asset; the check above saw the whole text.
    auto [id, ok] = Pipeline->Lookup(*r);
    if (ok) return id;
  }
  return std::unexpected(errs::New("asset.not_found", "no asset with this id or path", errs::F("asset", std::string(name))));
}

// The reverse of asset, for messages: the built-in's name, else the path, else the id as text, so
// there is a label even for an id that nothing knows.
std::string Session::label(const AssetID& id) const {
  if (auto b = asset::LookupBuiltin(id)) return b->Name;
  if (Pipeline) {
    auto [path, ok] = Pipeline->PathOf(id);
    if (ok) return path;
  }
  return id.String();
}

bool Session::shared() const { return Pipeline && Pipeline->Shared(); }

// A shared index belongs to another process, so a session that shares it must not create assets of
// its own.
errs::Status Session::writable() const {
  if (shared())
    return std::unexpected(errs::New(
        "vfs.io", "another process, usually the editor, holds the asset index; create assets there or close it first"));
  return {};
}

namespace {
// Refuses a write whose folders are not plain folders inside the project (a symbolic
// link among them would lead the rename elsewhere).
errs::Status agentConfinedParent(const std::string& root, std::string_view rel) {
  auto slash = rel.rfind('/');
  // A file directly in the project root has no folder to check.
  if (slash == std::string_view::npos) return {};
  auto r = confined::OpenRoot(root);
  if (!r) return std::unexpected(r.error());
  auto d = confined::Open(r->Get(), rel.substr(0, slash), O_RDONLY | O_DIRECTORY);
  if (!d) return std::unexpected(d.error());
  return {};
}
}  // namespace

// Writes a group of edits and imports their files again. An error with an empty path list comes
// from the checks or the writing; an error together with paths means the files are written and the
// import after them failed.
std::pair<std::vector<std::string>, errs::Error> Session::write(const std::vector<FileEdit>& edits) {
  if (edits.empty()) return {};
  std::vector<refactor::Edit> es;
  for (const auto& e : edits) {
    // This loop finishes before WriteAll starts, so one refused path means that none of the edits
    // is written.
    if (auto ok = agentConfinedParent(Project.Root, e.Rel); !ok)
      return {{}, errs::Wrap("vfs.io", "cannot write " + e.Rel, ok.error())};
    es.push_back(refactor::Edit{.ID = {}, .Path = e.Rel, .Before = e.Before, .After = e.After});
  }
  if (auto ok = refactor::WriteAll([this](std::string_view r) { return abs(r); }, es); !ok) return {{}, ok.error()};
  std::vector<std::string> paths;
  bool prefab = false;
  for (const auto& e : edits) {
    paths.push_back(e.Rel);
    prefab = prefab || e.Rel.ends_with(".vnprefab");
  }
  errs::Error err;
  if (pipe_) err = refactor::Reimport(*pipe_, paths).Err;
  // After the import, because the library is built through the pipeline, and even when the import
  // gave an error, since the files have changed.
  if (prefab) reload();
  return {paths, err};
}

// Writes one file without importing it or reloading prefabs, unlike write; a caller that needs
// either must do it itself.
errs::Status Session::writeFile(std::string_view rel, std::string_view bytes) {
  const std::string r(rel);
  errs::Status ok;
  // Its folders are made inside the project, never through a link.
  if (auto slash = r.rfind('/'); slash != std::string::npos) {
    auto root = confined::OpenRoot(Project.Root);
    if (!root) ok = std::unexpected(root.error());
    else if (auto d = confined::MakeDirs(root->Get(), std::string_view(r).substr(0, slash)); !d)
      ok = std::unexpected(d.error());
  }
  // Skipped when the folders could not be made; both failures then get the same wrapped message.
  if (ok) ok = project::WriteAtomic(abs(r), bytes);
  if (!ok) return std::unexpected(errs::Wrap("vfs.io", "cannot write " + r, ok.error()));
  return {};
}

std::pair<std::vector<std::string>, errs::Error> Session::save(std::string_view rel, std::string_view before,
                                                               std::string_view after) {
  // Equal texts touch nothing and return an empty path list without an error.
  if (before == after) return {};
  return write({FileEdit{std::string(rel), std::string(before), std::string(after)}});
}

// Creates a new asset file and returns the id the pipeline gives it. The bytes are written and
// synced first, then scanned, looked up and imported; from the scan on, a failure goes through
// undo, so a refused asset does not stay in the project.
errs::Result<AssetID> Session::create(std::string_view rel, std::string_view bytes) {
  if (auto ok = writable(); !ok) return std::unexpected(ok.error());
  const std::string r(rel);
  if (exists(r)) return std::unexpected(errs::New("vfs.bad_path", r + " already exists"));
  {
    auto root = confined::OpenRoot(Project.Root);
    if (!root) return std::unexpected(errs::Wrap("vfs.io", "cannot write " + r, root.error()));
    // Declared outside the if below so that the folder stays open until the file is created in it.
    // For a name without a slash it stays invalid and the root is used.
    confined::Fd dir;
    std::string_view name = rel;
    if (auto slash = rel.rfind('/'); slash != std::string_view::npos) {
      auto d = confined::MakeDirs(root->Get(), rel.substr(0, slash));
      if (!d) return std::unexpected(errs::Wrap("vfs.io", "cannot write " + r, d.error()));
      dir = std::move(*d);
      name = rel.substr(slash + 1);
    }
    // Exclusive create: a file that appeared since the check above is never replaced.
    auto fd = confined::Open(dir.Valid() ? dir.Get() : root->Get(), name, O_WRONLY | O_CREAT | O_EXCL, 0644);
    // Losing the race to another writer gives the same message as the check at the top; other
    // failures keep their own cause.
    if (!fd) {
      if (exists(r))
        return std::unexpected(errs::New("vfs.bad_path", r + " already exists"));
      return std::unexpected(errs::Wrap("vfs.io", "cannot write " + r, fd.error()));
    }
    size_t put = 0;
    // write may take fewer bytes than offered, so it goes on from put until all are on disk or an
    // error ends it.
    while (put < bytes.size()) {
      ssize_t n = ::write(fd->Get(), bytes.data() + put, bytes.size() - put);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ::unlink(abs(r).c_str());
        return std::unexpected(errs::Wrap("vfs.io", "cannot write " + r, errs::Plain(std::strerror(errno))));
      }
      put += size_t(n);
    }
    if (::fsync(fd->Get()) != 0) {
      ::unlink(abs(r).c_str());
      return std::unexpected(errs::Wrap("vfs.io", "cannot write " + r, errs::Plain(std::strerror(errno))));
    }
  }
  // Removes the file and its .meta, then scans again so that the pipeline sees they are gone.
  auto undo = [&](errs::Error e) -> errs::Result<AssetID> {
    ::unlink(abs(r).c_str());
    ::unlink(abs(r + ".meta").c_str());
    (void)Pipeline->Scan();
    return std::unexpected(std::move(e));
  };
  if (auto sc = Pipeline->Scan(); !sc) return undo(sc.error());
  // The lookup works because the scan above has just met the new file; if the path is still
  // unknown, no importer took it.
  auto [id, ok] = Pipeline->Lookup(r);
  if (!ok) return undo(errs::New("vfs.bad_path", r + " has no importer or is outside assets, scenes, scripts and prefabs"));
  auto [batch, err] = Pipeline->Import({id});
  if (err) return undo(err);
  // The import call can succeed as a whole while this one asset failed, so its id is looked for in
  // the batch as well.
  if (batch) {
    if (auto f = batch->Failed.find(id); f != batch->Failed.end()) return undo(f->second);
  }
  return id;
}

// Loads a scene from disk into a document that the result owns; Doc points at Own. Bytes keeps the
// text exactly as it was read. The callers have already resolved rel.
errs::Result<SceneDoc> Session::sceneDisk(std::string_view rel) {
  auto bytes = read(rel);
  if (!bytes) return std::unexpected(bytes.error());
  auto doc = mutate::Document::Load(*bytes, std::string(rel), Env());
  if (!doc) return std::unexpected(doc.error());
  SceneDoc d;
  d.Rel = std::string(rel);
  d.Bytes = std::move(*bytes);
  d.Own = std::move(*doc);
  d.Doc = d.Own.get();
  return d;
}

errs::Result<SceneDoc> Session::scene(std::string_view file) {
  auto r = rel(file);
  if (!r) return std::unexpected(r.error());
  if (host) {
    // The editor's open document is used directly, unsaved changes included. Own and Bytes stay
    // empty, so the document still belongs to the editor and must not be kept beyond its life
    // there.
    if (auto* open = host->OpenScene(*r)) {
      SceneDoc d;
      d.Rel = *r;
      d.Doc = open;
      return d;
    }
  }
  return sceneDisk(*r);
}

// For callers that need the scene as it is on disk. A scene with unsaved changes is refused,
// because the file would not show what the editor holds.
errs::Result<SceneDoc> Session::sceneFile(std::string_view file) {
  auto r = rel(file);
  if (!r) return std::unexpected(r.error());
  if (host && host->SceneDirty(*r))
    return std::unexpected(errs::Plain(*r + " has unsaved changes in the editor; save it first"));
  return sceneDisk(*r);
}

}  // namespace vorn::app::agent
