/*
 * Checks a project on disk and writes each problem to a stream, while the returned count tells the
 * caller whether it passed. A catalogue of types, bindings and module manifest is the common base:
 * sections, scripts and assets are checked against it, and it can be loaded once and handed to
 * several checks. Scripts need a bindings manifest, which comes from a given file, a native build
 * or the catalogue itself. Verify joins the document, section and script checks; CheckAssets
 * stands apart, as it opens and closes an asset pipeline.
 */
#include "vorn/app/projects/checks.hpp"


#include "vorn/app/projects/projects.hpp"
#include "vorn/app/projects/walk.hpp"
#include "vorn/asset/meta.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/engine/base/base.hpp"
#include "vorn/engine/module/datahooks.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/module/sections.hpp"
#include "vorn/engine/version.hpp"
#include "vorn/format/vntext/parser.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/script/bind/registry.hpp"
#include "vorn/script/source/source.hpp"
#include "vorn/script/workspace/workspace.hpp"

namespace vorn::app::projects {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;
namespace module = vorn::engine::module;
namespace vntext = vorn::format::vntext;
namespace sdiag = vorn::script::diag;
using errs::F;

namespace projectcheck_detail {

// The catalogue without the hosts' one: the engine's own core module.
errs::Result<std::shared_ptr<module::Manifest>> coreCatalog(std::shared_ptr<scene::Types> types,
                                                            std::shared_ptr<script::bind::Registry> bindings) {
  // LoadCatalog keeps its own copies of both shared pointers, so moving these leaves its catalogue
  // intact and on the same objects.
  module::Registry reg(std::move(types), std::move(bindings));
  if (auto ok = reg.Add(std::make_shared<engine::base::Core>()); !ok) return std::unexpected(ok.error());
  return reg.Build();
}

errs::Result<Manifest> decodeManifest(const Services& s, std::string_view bytes) {
  // A host may leave this hook empty. Calling an empty std::function throws, so its absence is
  // turned into an ordinary error.
  if (s.DecodeManifest) return s.DecodeManifest(bytes);
  return std::unexpected(errs::New("bind.manifest", "this build cannot read bindings manifest files"));
}

errs::Result<std::string> buildManifest(const Services& s, const project::Project& p, std::string_view tag) {
  if (s.BuildManifest) return s.BuildManifest(p, tag);
  return std::unexpected(errs::New("build.failed", "this build cannot build native modules"));
}

// What the check says of a .meta file that does not parse or that the asset pipeline
// cannot read (a malformed asset id, an unknown version), which hides its source from
// every import and run; empty when the file is sound.
std::string metaProblem(const std::string& bytes, const std::string& path, const std::string& rel) {
  // The syntax comes first, and its error is passed on as it is. The second test takes the path
  // relative to the project and its error gets the full path put in front.
  if (auto doc = vntext::Parse(bytes, path); !doc) return doc.error().Text();
  if (auto meta = asset::ParseSourceMeta(bytes, rel); !meta)
    return path + ": error: " + meta.error().Text() + "; its asset is left out of imports and runs";
  return {};
}

}  // namespace projectcheck_detail

namespace pcd = projectcheck_detail;

LoadedCatalog LoadCatalog(const Services& s) {
  Catalog c;
  auto types = engine::base::NewTypes();
  if (!types) return std::unexpected(types.error());
  c.Types = *types;
  c.Bindings = std::make_shared<script::bind::Registry>();
  // Types and Bindings must be set before this call, because the host's catalogue or the core one
  // is built on them. Any failure gives the error alone, never a half-filled catalogue.
  auto m = s.Catalog ? s.Catalog(c.Types, c.Bindings) : pcd::coreCatalog(c.Types, c.Bindings);
  if (!m) return std::unexpected(m.error());
  c.Manifest = *m;
  return c;
}

const script::abi::Surface& Manifest::Table() const { return MutableTable(); }
// A table decoded from a manifest file takes precedence; otherwise this is the registry's own
// table, not a copy, so changes through it are seen by everyone who shares the registry.
script::abi::Table& Manifest::MutableTable() const { return Decoded ? *Decoded : Bindings->Table(); }

// True only for a project that is marked native and has at least one native source directly in its
// native folder. Errors of the walk are dropped, so a missing folder counts as having no sources.
bool NeedsNative(const project::Project& p) {
  if (!p.Native) return false;
  bool found = false;
  (void)walk::Sorted(
      p.NativeDir(),
      [&](const std::string& rel, walk::Kind kind) -> errs::Result<walk::Step> {
        // The folder itself arrives with an empty relative path and must be entered; its
        // subfolders are skipped, so sources deeper down do not count.
        if (kind == walk::Kind::Dir) return rel.empty() ? walk::Step::Enter : walk::Step::Skip;
        if (kind == walk::Kind::File && strs::Ext(rel) == NativeSourceExt) found = true;
        return walk::Step::Skip;
      },
      [](const std::string&, errs::Error) { return errs::Error(); });
  return found;
}

namespace projectcheck_detail {

// The manifest of the path, or of the catalogue (loaded here when c is null) for none.
errs::Result<Manifest> loadManifest(const Services& s, const LoadedCatalog* c, const project::Project& p,
                                    std::string_view path) {
  // A given path wins over everything else. Without one, a project with native sources has its
  // manifest built, and any other project uses the catalogue's bindings.
  std::string file(path);
  if (file.empty()) {
    if (!NeedsNative(p)) {
      if (!c) {
        // Loaded only when it is needed, so a given path or a native build does not pay for it.
        // The nested call gets a non-null catalogue and so cannot come back here.
        const LoadedCatalog own = LoadCatalog(s);
        return loadManifest(s, &own, p, path);
      }
      // A catalogue that failed to load matters only on this branch; the other two sources do not
      // look at it.
      if (!*c) return std::unexpected(c->error());
      return Manifest{(*c)->Bindings};
    }
    auto built = buildManifest(s, p, std::string(engine::Version) + "+v6");
    if (!built) return std::unexpected(built.error());
    // From here on, a manifest just built is read and decoded like one the caller named.
    file = *built;
  }
  auto bytes = project::ReadFile(file);
  if (!bytes) return std::unexpected(bytes.error());
  return decodeManifest(s, *bytes);
}

errs::Result<std::unique_ptr<Workspace>> openWorkspace(const project::Project& p, const errs::Result<Manifest>& m,
                                                       bool tests) {
  // Taking the result rather than the manifest lets both overloads pass LoadManifest's answer
  // straight in and have its error handed on here.
  if (!m) return std::unexpected(m.error());
  // The configuration holds a pointer into m's table, so m must outlive ws. It does: m belongs to
  // the caller's expression, and ws ends with this function.
  auto ws = script::workspace::Open(script::workspace::Config{.Root = p.Root,
                                                              .Module = p.Module,
                                                              .Scripts = p.ScriptsDir(),
                                                              .Bindings = &m->MutableTable(),
                                                              .Docs = {},
                                                              .Debug = false,
                                                              .Tests = tests});
  if (!ws) return std::unexpected(ws.error());
  auto analysed = (*ws)->Snapshot();
  // Only the sources and diagnostics are taken over; the script workspace itself is not kept.
  Snapshot snap;
  snap.Sources = analysed->Sources;
  snap.Diagnostics = analysed->Diagnostics;
  return std::make_unique<Workspace>(std::move(snap));
}

}  // namespace projectcheck_detail

errs::Result<Manifest> LoadManifest(const Services& s, const project::Project& p, std::string_view path) {
  // Null stands for "not loaded yet", which differs from a catalogue whose loading failed.
  return pcd::loadManifest(s, nullptr, p, path);
}

errs::Result<Manifest> LoadManifest(const Services& s, const LoadedCatalog& c, const project::Project& p,
                                    std::string_view path) {
  return pcd::loadManifest(s, &c, p, path);
}

errs::Result<std::unique_ptr<Workspace>> OpenWorkspace(const Services& s, const project::Project& p,
                                                       std::string_view manifestPath, bool tests) {
  return pcd::openWorkspace(p, LoadManifest(s, p, manifestPath), tests);
}

// Uses the caller's catalogue, which spares a second load when other checks have already needed
// it.
errs::Result<std::unique_ptr<Workspace>> OpenWorkspace(const Services& s, const LoadedCatalog& c,
                                                       const project::Project& p, std::string_view manifestPath,
                                                       bool tests) {
  return pcd::openWorkspace(p, LoadManifest(s, c, p, manifestPath), tests);
}

std::string MainSceneMetaProblem(const project::Project& p) {
  // Without a main scene there is no id to look for, so damaged files are not reported here.
  if (p.MainScene.IsZero()) return {};
  std::vector<std::string> damaged;
  bool found = false;
  (void)walk::Sorted(
      p.Root,
      [&](const std::string& rel, walk::Kind kind) -> errs::Result<walk::Step> {
        // The root has an empty relative path and is entered whatever its name; SkipDir decides
        // only about the folders below it.
        if (kind == walk::Kind::Dir) return !rel.empty() && SkipDir(strs::Base(rel)) ? walk::Step::Skip : walk::Step::Enter;
        // Once the main scene's file is found the walk still goes on, but the remaining files are
        // not read.
        if (found || kind != walk::Kind::File || !rel.ends_with(".vnscene.meta")) return walk::Step::Skip;
        const std::string path = strs::Join({p.Root, rel});
        auto bytes = project::ReadFile(path);
        if (!bytes) return walk::Step::Skip;
        // A sound file is read once; only a damaged one is read again for the check's words.
        if (auto meta = asset::ParseSourceMeta(*bytes, rel); !meta) {
          // Kept back instead of returned at once, since a sound file met later may still name the
          // main scene.
          damaged.push_back(pcd::metaProblem(*bytes, path, rel));
        } else if (meta->ID == p.MainScene) {
          found = true;
        }
        return walk::Step::Skip;
      },
      [](const std::string&, errs::Error) { return errs::Error(); });
  // A damaged .meta names no asset id: while no sound one names the main scene, any of
  // them may be its own.
  std::string text;
  // With two damaged files and no sound one for the main scene, the text is both messages with a
  // line break between them; if a sound one was found, it is empty.
  if (!found)
    for (const auto& d : damaged) text += (text.empty() ? "" : "\n") + d;
  return text;
}

// Returns the number of problems written, not of files: one with a syntax error and no final
// newline counts twice. Files that cannot be read are passed over without being counted.
int64_t CheckDocuments(const project::Project& p, std::ostream& sink) {
  int64_t n = 0;
  (void)walk::Sorted(
      p.Root,
      [&](const std::string& rel, walk::Kind kind) -> errs::Result<walk::Step> {
        if (kind == walk::Kind::Dir) return !rel.empty() && SkipDir(strs::Base(rel)) ? walk::Step::Skip : walk::Step::Enter;
        const std::string ext = strs::Ext(rel);
        if (kind != walk::Kind::File || (ext != ".vorn" && ext != ".meta" && ext != ".vnscene" && ext != ".vnprefab"))
          return walk::Step::Skip;
        const std::string path = strs::Join({p.Root, rel});
        auto bytes = project::ReadFile(path);
        if (!bytes) return walk::Step::Skip;
        // Scenes and prefabs, which may be large, are read for their syntax alone.
        std::string problem;
        if (ext == ".vnscene" || ext == ".vnprefab") {
          if (auto st = vntext::CheckSyntax(*bytes, path); !st) problem = st.error().Text();
        } else if (ext == ".meta") {
          // The meta check covers both the syntax and what the asset pipeline needs, so no
          // separate parse is made.
          problem = pcd::metaProblem(*bytes, path, rel);
        } else if (auto doc = vntext::Parse(*bytes, path); !doc) {
          problem = doc.error().Text();
        }
        if (!problem.empty()) {
          sink << problem << "\n";
          ++n;
        }
        // The test for an empty file comes first because back() on an empty string is undefined;
        // an empty file therefore lacks no newline.
        if (!bytes->empty() && bytes->back() != '\n') {
          sink << path << ": missing final newline\n";
          ++n;
        }
        return walk::Step::Skip;
      },
      [](const std::string&, errs::Error) { return errs::Error(); });
  return n;
}

int64_t CheckSections(const Services& s, const project::Project& p, std::ostream& sink) {
  return CheckSections(LoadCatalog(s), p, sink);
}

int64_t CheckSections(const LoadedCatalog& l, const project::Project& p, std::ostream& sink) {
  // A catalogue that did not load counts as one problem instead of ending the check, so that
  // Verify can add it to its total.
  if (!l) {
    sink << "vorn: " << l.error().Text() << "\n";
    return 1;
  }
  // The heads of the project's own blocks are passed as reserved, apart from the modules'
  // sections.
  const std::vector<std::string> reserved(project::CoreBlocks.begin(), project::CoreBlocks.end());
  // The lookup hands out a bare pointer, so the project has to keep its nodes alive until
  // LoadSections returns.
  auto sections = l->Manifest->LoadSections(
      [&](std::string_view head) -> const vntext::Node* { return p.Block(head).get(); }, reserved);
  // LoadSections answers with a single error, so this check adds at most one problem.
  if (!sections) {
    sink << p.FilePath() << ": " << sections.error().Text() << "\n";
    return 1;
  }
  return 0;
}

// Problems are added up instead of stopping at the first, so a single call prints what all three
// checks find. With one missing newline and two script errors the message says 3 problem(s).
errs::Status Verify(const Services& s, const project::Project& p, std::ostream& sink) {
  int64_t total = CheckDocuments(p, sink);
  const LoadedCatalog c = LoadCatalog(s);
  total += CheckSections(c, p, sink);
  auto ws = OpenWorkspace(s, c, p, "", false);
  // A workspace that cannot be opened gives its own error, and the total so far is dropped; those
  // problems are already in the sink.
  if (!ws) return std::unexpected(ws.error());
  const Snapshot& snap = (*ws)->Snapshot();
  sdiag::Print(sink, snap.Sources.get(), snap.Diagnostics);
  // Warnings are printed above with the rest, but only errors make the project fail.
  for (const auto& d : snap.Diagnostics)
    if (d.Severity == sdiag::Severity::Error) ++total;
  if (total == 0) return {};
  return std::unexpected(
      errs::New("build.failed", "the new project has " + std::to_string(total) + " problem(s)", F("root", p.Root)));
}

int64_t CheckAssets(const Services& svc, const project::Project& p, const PipelineOpener& open, MetaMode mode,
                    std::ostream& sink) {
  return CheckAssets(svc, LoadCatalog(svc), p, open, mode, sink);
}

int64_t CheckAssets(const Services& svc, const LoadedCatalog& l, const project::Project& p,
                    const PipelineOpener& open, MetaMode mode, std::ostream& sink, int64_t* warnings) {
  // An empty error means that nothing has failed so far, so the schema is frozen only if the
  // catalogue loaded, and both failures share one exit.
  errs::Error err = l ? errs::Error() : l.error();
  if (!err)
    if (auto ok = l->Types->Schema()->Freeze(); !ok) err = ok.error();
  if (err) {
    sink << "vorn: " << err.Text() << "\n";
    return 1;
  }
  // An empty opener becomes an error like any other instead of being called.
  auto opened = open ? open(p) : errs::Result<std::unique_ptr<AssetPipeline>>(
                                     std::unexpected(errs::New("asset.not_mounted", "no asset pipeline")));
  if (!opened) {
    sink << "vorn: " << opened.error().Text() << "\n";
    return 1;
  }
  std::unique_ptr<AssetPipeline> pipe = std::move(*opened);
  // Declared after pipe and so destroyed before it: Close runs on every return below while the
  // pipeline still exists.
  struct closer {
    AssetPipeline& p;
    ~closer() { p.Close(); }
  } close{*pipe};

  // Set before the scan and the import, so that both work under the caller's mode.
  pipe->SetMetaMode(mode);
  if (auto s = pipe->Scan(); s.Err) {
    sink << "vorn: " << s.Err.Text() << "\n";
    return 1;
  }
  auto batch = pipe->ImportAll();
  // An error of the batch as a whole ends the check with one problem, while assets that failed
  // singly are gathered below and the check goes on.
  if (batch.Err) {
    sink << "vorn: " << batch.Err.Text() << "\n";
    return 1;
  }
  struct failure {
    std::string path;
    std::string msg;
  };
  std::vector<failure> failures;
  if (batch.Batch)
    for (const auto& [id, e] : batch.Batch->Failed) {
      // Script compile errors are neither printed nor counted here. If the host gives no such
      // test, they are treated like other failures.
      if (svc.IsScriptCompileError && svc.IsScriptCompileError(e)) continue;
      auto path = pipe->PathOf(id);
      // An asset whose path is not known is listed by its id, so its failure is not lost.
      failures.push_back({path ? *path : id.String(), e.Text()});
    }
  // Sorted by path, so that the output does not depend on the order in which the batch holds its
  // failures.
  std::stable_sort(failures.begin(), failures.end(), [](const failure& a, const failure& b) { return a.path < b.path; });
  for (const auto& f : failures) sink << f.path << ": error: " << f.msg << "\n";
  int64_t n = int64_t(failures.size());
  // Runs after the import, as it looks into the pipeline's store. Two failed imports, one error
  // and three warnings from here make n 3 before the scenes are checked.
  auto diags = l->Manifest->ValidateAssets(*l->Types->Schema(), pipe->Store(), NeedsNative(p), {});
  for (const auto& d : diags) {
    const bool isErr = d.Severity == engine::problems::Error;
    sink << d.Subject.File << ": " << (isErr ? "error" : "warning") << " " << d.Code << ": " << d.Message << "\n";
    if (isErr)
      ++n;
    else if (warnings)
      ++*warnings;
  }
  // The scenes are checked against the same store and types, so this must come before the pipeline
  // is closed on return.
  n += CheckScenes(p, pipe->Store(), l->Types, *l->Bindings, sink, warnings);
  return n;
}

}  // namespace vorn::app::projects
