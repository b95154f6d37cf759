// "vorn docs export|check|report|build|serve": the documentation of the engine and of the
// project the current folder (or --project) belongs to, through the docs tool. A project
// with native modules runs the tool in its own executable.
#include <filesystem>
#include <ostream>

#include "cmd/vorn/cli/cli.hpp"
#include "vorn/app/docstool/docstool.hpp"
#include "vorn/app/docstool/env.hpp"
#include "vorn/app/docstool/site.hpp"
#include "vorn/app/flags/flags.hpp"
#include "vorn/app/projects/projects.hpp"
#include "vorn/app/subsystems.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/project/project.hpp"

namespace vorn::cmd {

namespace errs = vorn::core::errs;

// The English default that docsUsage hands to the translation lookup. The subcommands are listed
// by hand, so a new branch in cmdDocs needs its line here and in the translations.
inline constexpr std::string_view docsUsageText =
    "usage: vorn docs <command> [flags]\n"
    "\n"
    "  export [--out file]          write the documentation registry as JSON\n"
    "  check [--strict]             broken links, style rules (DOC010–DOC023), undocumented bindings\n"
    "  report [--json]              every page with its opening paragraph, examples and findings\n"
    "  build [--out site] [--demo] generate the static site with the playground\n"
    "  serve [--addr host:port]     build, serve on localhost and rebuild on changes\n"
    "\n"
    "flags: --project dir, --engine dir, --playground=false";

namespace {

int docsUsage(const Stdio& io) {
  io.Err << i18n::Lookup("cli.docs.usage", docsUsageText) << '\n';
  return 2;
}

// The project of the docs command: the one the folder belongs to; none outside a project
// unless a folder was named.
errs::Result<std::optional<project::Project>> docsProject(const std::string& dir) {
  auto root = project::Find(dir.empty() ? std::string_view(".") : std::string_view(dir));
  if (!root) {
    // Only a folder named with --project makes a missing project an error. Without one the empty
    // optional lets cmdDocs go on with the engine's documentation alone.
    if (!dir.empty()) return std::unexpected(root.error());
    return std::optional<project::Project>();
  }
  // Once a project was found, a failure to load it is reported in both cases; a broken project
  // file does not count as being outside a project.
  auto p = project::Load(*root);
  if (!p) return std::unexpected(p.error());
  return std::optional<project::Project>(std::move(*p));
}

}  // namespace

// Parses the options, finds the engine and the project, then takes one of two ways. export, check
// and report become a word list for the docs tool, run through the project or directly; build and
// serve fill an Env and work from here, finishing inside their own branch.
int cmdDocs(Words words, const Stdio& io) {
  if (words.empty()) return docsUsage(io);
  const std::string sub = words.front();
  // One flag set serves every subcommand, so parsing accepts an option that belongs to another
  // one; each branch below picks the options it hands on.
  app::flags::Set fs("docs " + sub, io.Err);
  std::string* out = fs.String("out", "", "output file for export, directory for build and serve");
  std::string* lang = fs.String("lang", "",
                                i18n::Lookup("cli.docs.flag.lang", "also check the translations into this language, such as ru"));
  bool* strict = fs.Bool("strict", false, "undocumented project bindings are errors");
  std::string* addr = fs.String("addr", "127.0.0.1:6060", "listen address for serve");
  bool* playground = fs.Bool("playground", true, "build the playground and Run buttons");
  std::string* engine = fs.String("engine", "", "path to the vorn source tree");
  std::string* repo = fs.String("repo", "", "source repository linked from the site header");
  bool* demo = fs.Bool("demo", false, "link the web demo at demo/ from the landing page");
  std::string* examplesURL =
      fs.String("examples-url", "", "canonical HTTPS root for example packages; empty disables them outside production");
  std::string* examplesVersion =
      fs.String("examples-version", "", "release version for the example catalog; default is set by gendocs");
  std::string* examplesLicense =
      fs.String("examples-license", "", "reviewed license of packaged example sources; local default is NOASSERTION");
  std::string* examplesLicenseFile =
      fs.String("examples-license-file", "", "file containing reviewed terms for every example archive");
  bool* examplesProduction =
      fs.Bool("examples-production", false, "require an explicit reviewed example license for official publication");
  std::string* projectDir = fs.String("project", "", "project directory");
  bool* json = fs.Bool("json", false, "report as JSON");
  // The first word is the subcommand and is not parsed. A help request also comes back as a failed
  // parse, so the outcome tells it (0) from a real mistake (2).
  if (auto r = fs.Parse(words.subspan(1)); !r) return r.Outcome == app::flags::Outcome::help ? 0 : 2;
  // Failing to find the engine is not an error at this point: build and serve then pass an empty
  // path, and serve has one folder fewer to watch.
  auto engineRoot = app::projects::EngineRoot(*engine);
  auto p = docsProject(*projectDir);
  if (!p) return errorLine(io, p.error());

  std::vector<std::string> tool{"docs", sub};
  if (sub == "export") {
    if (!out->empty()) tool.insert(tool.end(), {"--out", *out});
  } else if (sub == "check") {
    if (*strict) tool.push_back("--strict");
    if (!lang->empty()) tool.insert(tool.end(), {"--lang", *lang});
  } else if (sub == "report") {
    if (*json) tool.push_back("--json");
  } else if (sub == "build" || sub == "serve") {
    // Points into p, which is declared before env and the closures below and so outlives them.
    const project::Project* proj = *p ? &**p : nullptr;
    app::docstool::Env env;
    env.Project = proj;
    env.Engine = engineRoot ? *engineRoot : std::string();
    env.Stdout = &io.Out;
    env.Stderr = &io.Err;
    env.Repo = *repo;
    env.Demo = *demo;
    env.ExamplesLicense = *examplesLicense;
    env.ExamplesLicenseFile = *examplesLicenseFile;
    env.ExamplesProduction = *examplesProduction;
    // Assigned only when the option was given, so that an explicit empty address, which turns the
    // packages off, differs from leaving the option out.
    if (fs.Given("examples-url")) env.ExamplesURL = *examplesURL;
    env.ExamplesVersion = *examplesVersion;
    // Set only for a project with native modules, whose tool words must run in its own executable.
    // A non-zero exit code becomes an error, so the build that asked for the words can stop on it.
    if (proj != nullptr && needsNative(io, *proj))
      env.Native = [proj, &io](std::span<const std::string> words) -> errs::Status {
        const int code = scriptTool(*proj, words, io);
        if (code == 0) return {};
        return std::unexpected(errs::Plain(i18n::Tr("cli.docs.tool_status", "project tool exited with status {code}",
                                                    {i18n::Str("code", std::to_string(code))})));
      };
    const bool withPlayground = *playground;
    auto build = [&env, withPlayground](const std::string& folder) -> errs::Status {
      return env.Build(folder, withPlayground);
    };
    if (sub == "build") {
      const std::string folder = out->empty() ? "site" : *out;
      if (auto ok = build(folder); !ok) return errorLine(io, ok.error());
      // The site lands in the current folder (often a project's): say where.
      std::error_code ec;
      // With the error code form a failure does not throw, and the folder is then printed as it
      // was given. Otherwise "./site" run in /work/game is shown as /work/game/site.
      const std::filesystem::path where = std::filesystem::absolute(folder, ec);
      io.Out << "docs: wrote the site to " << (ec ? folder : where.lexically_normal().string())
             << "; any static web server can serve it (vorn docs serve builds one and serves it)\n";
      io.Out.flush();
      return 0;
    }
    std::vector<std::string> roots;
    if (engineRoot) roots.push_back(*engineRoot);
    // When the project is the engine tree itself, its root is listed once, so the same files are
    // not stamped twice.
    if (proj && (!engineRoot || proj->Root != *engineRoot)) roots.push_back(proj->Root);
    app::docstool::site::ServeOptions so;
    so.Addr = *addr;
    so.Out = out->empty() ? ".cache/docs-site" : *out;
    // Captured by reference by so.Build. It is cleared before the first build runs, so it marks
    // the first call and not the first success.
    bool first = true;
    // Rebuilds leave the playground out, as they leave the web programs.
    so.Build = [&](const std::string& folder) -> errs::Status {
      if (first) {
        first = false;
        return build(folder);
      }
      return env.Build(folder, false);
    };
    so.Stamp = [roots] { return app::docstool::site::Stamp(roots); };
    if (auto ok = app::docstool::site::Serve(so, io.Out, io.Err); !ok) return errorLine(io, ok.error());
    return 0;
  } else {
    // An unknown subcommand is noticed only here, after the options and the project: "docs
    // nonsense" with a --project folder that has no project ends with 1 and that error, not with
    // the usage.
    return docsUsage(io);
  }
  if (*p) {
    const bool native = needsNative(io, **p);
    const int code = scriptTool(**p, tool, io);
    if (native && code != 0 && sub == "export") {
      errorLine(io, errs::Plain(i18n::Tr("cli.docs.tool_status", "project tool exited with status {code}",
                                         {i18n::Str("code", std::to_string(code))})));
      return 1;
    }
    // A native project's tool runs as a separate program, and any failure of it is reported as 1:
    // its exit code 2 becomes 1 here. Without native modules the code passes through unchanged.
    // export also says which status the tool ended with.
    return native && code != 0 ? 1 : code;
  }
  const auto& docsTool = systems(io).DocsTool;
  // Outside a project the tool comes from the subsystems, where the function may be unset; calling
  // an empty std::function would throw.
  if (!docsTool) return errorLine(io, app::Unavailable("the documentation system"));
  std::span<const std::string> args(tool);
  // The leading "docs" is dropped because DocsTool expects the subcommand first: {"docs", "check",
  // "--strict"} arrives as check --strict. scriptTool above gets the whole list, since there the
  // first word chooses the tool.
  const int code = docsTool(nullptr, args.subspan(1), io.Out, io.Err, {});
  io.Out.flush();
  return code;
}

}  // namespace vorn::cmd
