/*
 * Carries out the commands that create, bootstrap, build, import and check a project. The engine
 * work behind them is reached through systems(io), whose function slots may be empty, so a slot is
 * tested before it is called and an empty one becomes an "unavailable" error. Results go to
 * io.Out, while usage text, problems and errors go to io.Err. Import and check take the folder,
 * parse the options, open the project and then need a script workspace; bootstrap and build share
 * nativeProject, which stops early for a project without native code.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>

#include "cmd/vorn/cli/cli.hpp"
#include "vorn/app/assetpipe/assetpipe.hpp"
#include "vorn/app/flags/flags.hpp"
#include "vorn/app/projects/checks.hpp"
#include "vorn/app/projects/projects.hpp"
#include "vorn/app/run/run.hpp"
#include "vorn/app/subsystems.hpp"
#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/core/log/log.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/script/diag/diag.hpp"

namespace vorn::cmd {

namespace errs = vorn::core::errs;
namespace flags = vorn::app::flags;
namespace projects = vorn::app::projects;
namespace run = vorn::app::run;
namespace strs = vorn::core::strs;
namespace sdiag = vorn::script::diag;

namespace projectdetail {
// The project checks' services the commands were handed, or the engine's own.
const projects::Services& checksOf(const Stdio& io) {
  // The function returns a reference, so the fallback has to outlive the call. A static is built
  // once and stays valid until the program ends.
  static const projects::Services none;
  const auto& c = systems(io).Checks;
  return c ? *c : none;
}
}  // namespace projectdetail

int cmdNew(Words words, const Stdio& io) {
  flags::Set fs("new", io.Err);
  auto* tmpl = fs.String("template", "2d", i18n::Tr("cli.new.flag.template", "empty, 2d, 2.5d or 3d"));
  auto* module = fs.String("module", "", i18n::Tr("cli.new.flag.module", "module path, defaults to the directory name"));
  auto* example =
      fs.String("example", "", i18n::Tr("cli.new.flag.example", "copy an engine example instead of a template"));
  auto* native = fs.Bool("native", false, i18n::Tr("cli.new.flag.native", "create a project with a native C++ module"));
  auto* engine = fs.String(
      "engine", "", i18n::Tr("cli.new.flag.engine", "path to the vorn source tree for native projects and examples"));
  // The folder comes off the front of the words before the options are parsed. Unlike import and
  // check, this command makes no folderAfterOptions call, so an empty dir ends in the usage text
  // and exit code 2.
  std::string dir = takeFolder(words);
  if (auto code = parseOptions(fs, words, io)) return *code;
  if (dir.empty()) {
    io.Err << i18n::Lookup("cli.new.usage",
                           "usage: vorn new <dir> [--template empty|2d|2.5d|3d] [--module m] [--example name] "
                           "[--native] [--engine dir]")
           << '\n';
    return 2;
  }
  std::string root;
  // Only a native project or an example needs the engine's source tree. For "vorn new game
  // --template 3d" root stays empty and --engine is not looked at.
  if (*native || !example->empty()) {
    auto r = projects::EngineRoot(*engine);
    if (!r) return errorLine(io, r.error());
    root = *r;
  }
  auto p = projects::Create(projects::CreateOptions{
      .Dir = dir, .Template = *tmpl, .Module = *module, .Example = *example, .Engine = root, .Native = *native});
  if (!p) return errorLine(io, p.error());
  // Verification runs before the success line, so "Created" is printed only for a project that
  // passed it.
  if (auto ok = projects::Verify(projectdetail::checksOf(io), *p, io.Err); !ok) return errorLine(io, ok.error());
  // An example takes precedence in the message. With no options "vorn new game" reports template
  // 2d, the flag's default.
  const i18n::Arg args[] = {i18n::Str("dir", dir), i18n::Str("name", example->empty() ? *tmpl : *example)};
  io.Out << (example->empty() ? i18n::Tr("cli.new.created_template", "Created {dir} (template {name}). Run: vorn edit {dir}", args)
                              : i18n::Tr("cli.new.created_example", "Created {dir} (example {name}). Run: vorn edit {dir}", args))
         << '\n';
  return 0;
}

namespace projectdetail {

// The project of the folder argument when its file enables native code; otherwise the
// error line or the not-native message has been written (exit code 1).
std::optional<project::Project> nativeProject(Words words, const Stdio& io, std::string_view key,
                                              std::string_view en) {
  auto p = openProject(takeFolder(words));
  if (!p) {
    errorLine(io, p.error());
    return std::nullopt;
  }
  // The caller supplies the message, so bootstrap and build each say what there is nothing to do
  // for. Both turn the empty result into exit code 1.
  if (!p->Native) {
    io.Err << i18n::Lookup(key, en) << '\n';
    return std::nullopt;
  }
  return std::move(*p);
}

// Why the index lock could not be taken: a cache that cannot be written at all, or a lock
// held by someone, with the lock file and how to clear it.
errs::Error lockRefused(const project::Project& p) {
  const std::string cache = p.CacheDir();
  std::error_code ec;
  // An existing directory is not an error here, so ec is set only when the cache path cannot be
  // made or reached.
  std::filesystem::create_directories(cache, ec);
  std::string why;
  if (ec) {
    why = ec.message();
  } else {
    // The process id in the name keeps two processes that probe at the same moment from colliding.
    const std::string probe = strs::Join({cache, ".vorn-probe-" + std::to_string(::getpid()) + ".tmp"});
    // The directory is tested by really creating a file in it. O_EXCL refuses a file that already
    // exists, so the unlink below removes only what this call created.
    int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      ::unlink(probe.c_str());
    } else if (errno != EEXIST) {
      // A probe file of the same name that already exists says nothing against writing, so EEXIST
      // leaves why empty and the answer becomes "locked".
      why = std::strerror(errno);
    }
  }
  // Here why decides between the two errors: any text means the cache is not writable, an empty
  // one leaves a lock held elsewhere as the reason.
  if (!why.empty())
    return errs::New("asset.readonly",
                     "the project's cache cannot be written, so it cannot be rebuilt; make the project writable and "
                     "run the import again (nothing was deleted)",
                     errs::F("cache", cache), errs::F("err", why));
  return errs::New("asset.locked",
                   "another vorn process is working on this project; close it and run the import again (nothing was "
                   "deleted)",
                   errs::F("root", p.Root), errs::F("clear", asset::pipeline::LockAdvice(cache)));
}

}  // namespace projectdetail

int cmdBootstrap(Words words, const Stdio& io) {
  auto p = projectdetail::nativeProject(words, io, "cli.bootstrap.not_native",
                                        "project has native=false, nothing to bootstrap");
  if (!p) return 1;
  const auto& gen = systems(io).GenerateNative;
  if (!gen) return errorLine(io, app::Unavailable("the native build"));
  // The game entry program first, then the bindings-manifest generator.
  for (int kind : {0, 2}) {
    // The two programs are generated in turn and each path is printed at once. If the second
    // fails, the first path has already been written to Out.
    auto path = gen(*p, kind);
    if (!path) return errorLine(io, path.error());
    io.Out << *path << '\n';
  }
  return 0;
}

int cmdBuild(Words words, const Stdio& io) {
  auto p = projectdetail::nativeProject(words, io, "cli.build.not_native", "project has native=false, nothing to build");
  if (!p) return 1;
  const auto& build = systems(io).BuildNative;
  if (!build) return errorLine(io, app::Unavailable("the native build"));
  auto exe = build(*p);
  if (!exe) return errorLine(io, exe.error());
  // On success the executable's path is the one line this command itself writes to Out.
  io.Out << *exe << '\n';
  return 0;
}

int cmdImport(Words words, const Stdio& io) {
  flags::Set fs("import", io.Err);
  auto* force = fs.Bool("force", false, i18n::Tr("cli.import.flag.force", "ignore the artifact cache"));
  std::string dir = takeFolder(words);
  if (auto code = parseOptions(fs, words, io)) return *code;
  if (!folderAfterOptions(dir, fs, "import", io)) return 2;
  auto p = openProject(dir);
  if (!p) return errorLine(io, p.error());
  const auto& s = systems(io);

  // The cache belongs to whoever holds the index lock: take it before anything is
  // deleted, so that an editor or another vorn on the same project keeps its cache.
  std::shared_ptr<app::IndexLock> lock;
  if (*force) {
    if (!s.TakeIndexLock) return errorLine(io, app::Unavailable("the asset pipeline"));
    lock = s.TakeIndexLock(*p);
    if (!lock) return errorLine(io, projectdetail::lockRefused(*p));
    std::error_code ec;
    // The artifacts and the index that goes with them are removed together, while the lock is
    // held. The error_code overloads do not treat a missing cache as an error.
    std::filesystem::remove_all(strs::Join({p->Root, ".vorn", "cache", "artifacts"}), ec);
    std::filesystem::remove(strs::Join({p->Root, ".vorn", "cache", "index.vntext"}), ec);
  }

  auto ws = scriptWorkspace(systems(io), *p, false);
  // A workspace that cannot be opened exits with 2, as in cmdCheck, whereas a failed asset further
  // down exits with 1.
  if (!ws) {
    errorLine(io, ws.error());
    return 2;
  }
  auto importers = run::Importers(systems(io), *ws);
  if (!importers) return errorLine(io, importers.error());
  // Log lines go to Err, which leaves Out to the two summary lines.
  auto logger = core::log::New({core::log::NewTextSink(io.Err)});
  logger->SetLevel(core::log::Level::INFO);
  if (!s.OpenPipeline) return errorLine(io, app::Unavailable("the asset pipeline"));
  app::PipelineOptions opt;
  // Passing on the lock taken above hands the pipeline the same shared ownership, so the lock is
  // not let go between clearing the cache and importing.
  opt.Held = lock;
  auto pipe = s.OpenPipeline(*p, **importers, logger, opt);
  if (!pipe) return errorLine(io, pipe.error());
  // Closes the pipeline on every return below, failed scans and imports included. It is declared
  // after pipe and so destroyed before it, which means Close runs on a live object.
  struct closer {
    app::Pipeline& p;
    ~closer() { p.Close(); }
  } close{**pipe};

  auto scan = (*pipe)->Scan();
  if (!scan) return errorLine(io, scan.error());
  // An error here means the batch as a whole could not run. Single assets that fail are listed in
  // batch->Failed instead and do not stop the summary.
  auto batch = (*pipe)->ImportAll();
  if (!batch) return errorLine(io, batch.error());
  io.Out << i18n::Tr("cli.import.scanned", "scanned: {new} new, {missing} missing",
                     {i18n::Int("new", int64_t(scan->New.size())), i18n::Int("missing", int64_t(scan->Missing.size()))})
         << '\n'
         << i18n::Tr("cli.import.imported", "imported: {imported}, failed: {failed}",
                     {i18n::Int("imported", int64_t(batch->Imported.size())),
                      i18n::Int("failed", int64_t(batch->Failed.size()))})
         << '\n';
  // The summary is flushed first so that it comes before the failure lines when both streams end
  // in the same terminal.
  io.Out.flush();
  // One failure is enough for exit code 1: ten imported and one failed prints both counts, then
  // one line with the failing id and its error.
  if (batch->Failed.empty()) return 0;
  for (const auto& [id, e] : batch->Failed) io.Err << "  " << id.String() << ": " << e.Text() << '\n';
  return 1;
}

int cmdCheck(Words words, const Stdio& io) {
  flags::Set fs("check", io.Err);
  auto* manifest = fs.String(
      "manifest", "", i18n::Tr("cli.check.flag.manifest", "check against this bindings manifest instead of building one"));
  auto* explain =
      fs.Bool("explain", false,
              i18n::Tr("cli.check.flag.explain", "print the reference entry of every reported diagnostic code"));
  auto* ensureMeta = fs.Bool("ensure-meta", false,
                             i18n::Tr("cli.check.flag.ensure_meta", "write missing .meta files instead of reporting them"));
  std::string dir = takeFolder(words);
  if (auto code = parseOptions(fs, words, io)) return *code;
  if (!folderAfterOptions(dir, fs, "check", io)) return 2;
  auto p = openProject(dir);
  if (!p) return errorLine(io, p.error());

  // The summary counts what was printed: every problem line, and the warnings.
  int64_t problems = projects::CheckDocuments(*p, io.Err);
  // Filled from two places: CheckAssets adds to it through a pointer, and the script diagnostics
  // are counted at the end. Warnings never change the exit code.
  int64_t warnings = 0;
  const projects::Services& checks = projectdetail::checksOf(io);
  // The asset checks' importers are made first: making them loads a catalogue of its own,
  // which then is not held beside the one the checks share.
  const auto& s = systems(io);
  // Three states are kept apart: empty when there is no pipeline, an error when the importers
  // could not be made, or the registry. The error is held back until the document and section
  // checks have printed their findings.
  std::optional<errs::Result<std::shared_ptr<app::ImporterRegistry>>> importers;
  if (s.OpenPipeline) importers = run::Importers(s, nullptr);
  const projects::LoadedCatalog catalog = projects::LoadCatalog(checks);
  problems += projects::CheckSections(catalog, *p, io.Err);
  auto ws = projects::OpenWorkspace(checks, catalog, *p, *manifest, true);
  // This return skips the summary line, though problems found so far have already been printed.
  if (!ws) {
    errorLine(io, ws.error());
    return 2;
  }

  // The asset checks need the asset pipeline; a build without one has no assets to check.
  if (importers) {
    if (!*importers) return errorLine(io, importers->error());
    if (!s.Audit) return errorLine(io, app::Unavailable("the asset audit"));
    // The stars unwrap the optional, the result and the shared pointer in turn. The same flag
    // steers both asset passes: --ensure-meta passes false here and selects MetaMode::Write below,
    // otherwise they get true and MetaMode::Audit.
    auto issues = s.Audit(*p, ***importers, !*ensureMeta);
    if (!issues) return errorLine(io, issues.error());
    for (const auto& i : *issues) {
      ++problems;
      io.Err << i.Path << ": " << i.Code() << ' ' << i.Message() << '\n';
    }
    problems += projects::CheckAssets(checks, catalog, *p, app::assetpipe::CheckOpener(**importers),
                                      *ensureMeta ? projects::MetaMode::Write : projects::MetaMode::Audit, io.Err,
                                      &warnings);
  }

  const auto& snap = (*ws)->Snapshot();
  sdiag::Print(io.Err, snap.Sources.get(), snap.Diagnostics);
  if (*explain && !snap.Diagnostics.empty()) {
    // An empty Explain slot is turned into the same kind of failed status as a real failure.
    // Either way a line is printed and the result of the check stays as it was.
    errs::Status ok = s.Explain ? s.Explain(io.Err, snap.Diagnostics)
                                : errs::Status(std::unexpected(app::Unavailable("the documentation system")));
    if (!ok) io.Err << "vorn: explain: " << ok.error().Text() << '\n';
  }
  int64_t scriptErrors = 0;
  for (const auto& d : snap.Diagnostics) {
    // Each comparison adds 1 or 0, so a diagnostic of another severity is printed but counted in
    // neither total.
    scriptErrors += d.Severity == sdiag::Severity::Error;
    warnings += d.Severity == sdiag::Severity::Warning;
  }
  // Script errors get a line of their own and then join the total: two earlier problems and three
  // script errors print "scripts: 3 errors", then "check: 5 problems".
  if (scriptErrors > 0) {
    io.Err << i18n::TrN("cli.check.script_errors", scriptErrors, "scripts: {n} error", "scripts: {n} errors") << '\n';
    problems += scriptErrors;
  }
  if (problems == 0) {
    if (warnings == 0)
      io.Out << "check: ok\n";
    else
      io.Out << i18n::TrN("cli.check.ok_warnings", warnings, "check: ok, {n} warning", "check: ok, {n} warnings") << '\n';
    return 0;
  }
  io.Err << i18n::TrN("cli.check.problems", problems, "check: {n} problem", "check: {n} problems") << '\n';
  return 1;
}

}  // namespace vorn::cmd
