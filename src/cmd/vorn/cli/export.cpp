// The export command: one export request to the game exporter, its report as text or
// JSON, and for desktop targets the release packing into a signed archive that installed
// copies update from.
#include <iostream>

#include "cmd/vorn/cli/cli.hpp"
#include "vorn/app/export/export.hpp"
#include "vorn/app/export/release/release.hpp"
#include "vorn/app/flags/flags.hpp"
#include "vorn/app/projects/projects.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/i18n/i18n.hpp"

namespace vorn::cmd {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;
namespace exporter = vorn::app::exporter;

namespace exportdetail {

// The fallback when the catalogue has no translation. It ends without a line break because both
// places that print it add one. The flags and exit codes listed here have to be kept in step with
// cmdExport.
constexpr std::string_view usageText =
    "usage: vorn export [dir] [flags]\n"
    "\n"
    "  --target host|linux|windows|darwin[/amd64|/arm64]|web   default host\n"
    "                   macos means darwin; js, wasm and js/wasm mean web\n"
    "  --development | --release                           default development\n"
    "                   development keeps debug information; --release builds what you ship\n"
    "  --out dir        output directory, default <project>/exports/<os>-<arch>-<profile>\n"
    "  --cc compiler    C compiler for a cross target, or CC_<OS>_<ARCH>\n"
    "  --check          run the pre-export checks only\n"
    "  --json           print the report as JSON\n"
    "  --engine dir     path to the vorn source tree\n"
    "  --jobs n         compilers a build runs at once, default VORN_BUILD_JOBS or the machine's cores\n"
    "  --release-json   pack the export and write the signed release.json its copies update from\n"
    "  --channel c      update channel of that release: stable or nightly\n"
    "  --base-url url   where the archive is downloaded from, update.url/<channel> by default\n"
    "  --key-file file  private key that signs release.json, from vorn release keygen\n"
    "\n"
    "exit status: 0 exported, 1 the export failed, 2 a usage error or an export the checks blocked";

// Packs the export and writes its signed release document (the release library), then
// says what to upload where.
errs::Status exportRelease(const project::Project& p, const exporter::Report& r, const std::string& channel,
                           const std::string& baseURL, const std::string& keyFile, const Stdio& io) {
  exporter::release::Options o{.Channel = channel, .BaseURL = baseURL, .KeyFile = keyFile};
  // Without --key-file the key is keys/release.key in the preferences folder.
  if (o.KeyFile.empty()) o.KeyFile = strs::Join({prefsDir(), "keys", "release.key"});
  // Target and folder come from the report, not from the flags, because the flags may say just
  // "host" or leave the folder empty, while the report holds what the export settled on.
  auto made = exporter::release::Make(p, r.Target, r.Out, o);
  if (!made) return std::unexpected(made.error());
  io.Out << "release: " << made->Archive << ", release.json and release.json.sig; upload them to " << made->Base << '\n';
  return {};
}

}  // namespace exportdetail

// Requested help goes to standard output with 0. When the flags cannot be parsed, cmdExport prints
// the same text to the error stream and returns 2.
int exportHelp(const Stdio& io) {
  io.Out << i18n::Lookup("cli.export.usage", exportdetail::usageText) << '\n';
  io.Out.flush();
  return 0;
}

// Cheap checks come first: flags, then the project, then the engine tree, and only then the
// export. Packing a release is the last step and needs a finished export.
int cmdExport(Words words, const Stdio& io) {
  namespace ed = exportdetail;
  // The project folder is looked for in the words before the flag set parses them.
  const std::string dir = takeFolder(words);
  app::flags::Set fs("export", io.Err);
  // The calls return pointers to the flag values, which are read only after Parse has succeeded.
  auto* target = fs.String("target", "host", i18n::Tr("cli.export.flag.target", "target platform"));
  auto* release = fs.Bool("release", false, i18n::Tr("cli.export.flag.release", "release profile"));
  auto* development = fs.Bool("development", false, i18n::Tr("cli.export.flag.development", "development profile"));
  auto* out = fs.String("out", "", i18n::Tr("cli.export.flag.out", "output directory"));
  auto* cc = fs.String("cc", "", i18n::Tr("cli.export.flag.cc", "C compiler for the target"));
  auto* check = fs.Bool("check", false, i18n::Tr("cli.export.flag.check", "run the pre-export checks only"));
  auto* json = fs.Bool("json", false, i18n::Tr("cli.export.flag.json", "print the report as JSON"));
  auto* engine = fs.String("engine", "", i18n::Tr("cli.export.flag.engine", "path to the vorn source tree"));
  // 0 means that no number was given, which leaves the choice to VORN_BUILD_JOBS or the core
  // count.
  auto* jobs = fs.Int("jobs", 0,
                      i18n::Tr("cli.export.flag.jobs",
                               "compilers a build runs at once; VORN_BUILD_JOBS or the machine's cores by default"));
  auto* releaseJSON = fs.Bool("release-json", false,
                              i18n::Tr("cli.export.flag.release_json",
                                       "pack the export and write the signed release.json its copies update from"));
  auto* channel = fs.String("channel", "stable",
                            i18n::Tr("cli.export.flag.channel", "update channel of the release: stable or nightly"));
  auto* baseURL = fs.String("base-url", "",
                            i18n::Tr("cli.export.flag.base_url",
                                     "where the archive is downloaded from; update.url/<channel> by default"));
  auto* keyFile = fs.String("key-file", "", i18n::Tr("cli.export.flag.key_file", "private key that signs release.json"));
  if (!fs.Parse(words)) {
    io.Err << i18n::Lookup("cli.export.usage", ed::usageText) << '\n';
    io.Err.flush();
    return 2;
  }
  // Development is already the default, so --development changes nothing by itself; it matters
  // only here, where it contradicts --release.
  if (*release && *development) {
    io.Err << "vorn: "
           << i18n::Lookup("cli.export.profiles", "--release and --development cannot be used together") << '\n';
    io.Err.flush();
    return 2;
  }
  // 0 passes because it is the default, while -2 or 1025 ends with exit code 2. The upper bound
  // also keeps the later conversion to int from losing digits.
  if (*jobs < 0 || *jobs > 1024) {
    io.Err << "vorn: " << i18n::Lookup("cli.export.jobs", "--jobs takes a number of compilers from 1 to 1024") << '\n';
    io.Err.flush();
    return 2;
  }
  auto p = openProject(dir);
  if (!p) return errorLine(io, p.error());
  std::string root;
  // The checks alone compile nothing, so --check works on a machine without the engine source tree
  // and root stays empty.
  if (!*check) {
    auto r = app::projects::EngineRoot(*engine);
    if (!r) return errorLine(io, r.error());
    root = *r;
  }
  exporter::Options o;
  // The options hold a pointer into p, so p has to outlive the Export call; the release step uses
  // it again.
  o.Project = &*p;
  o.Engine = root;
  o.Target = *target;
  o.Profile = *release ? "release" : "development";
  o.Out = *out;
  o.Compiler = *cc;
  o.Jobs = int(*jobs);
  o.CheckOnly = *check;
  // With --json no log is set, so progress lines do not mix with the output of a script that reads
  // the report.
  if (!*json) o.Log = &io.Err;
  // Report and error come back side by side, and both can be set: a failed export may still have a
  // report to print. Only a missing report, as for an unknown target, ends the command at once.
  auto [rep, err] = exporter::Export(o);
  io.Err.flush();
  if (!rep) return errorLine(io, err);
  if (*json) {
    if (auto ok = rep->JSON(io.Out); !ok) return errorLine(io, ok.error());
  } else {
    rep->Print(io.Out);
    // When the export is blocked, the printed report already lists the problems, so the error is
    // not repeated. The result of errorLine is dropped because the exit code is chosen further
    // down.
    if (err && !rep->Blocked) errorLine(io, err);
    // The default profile keeps the debug information: say so where the size is read.
    if (!err && !*check && rep->Profile == "development")
      io.Err << i18n::Lookup("cli.export.development",
                             "export: this is the development profile, which keeps debug information; "
                             "--release builds the smaller game you ship")
             << '\n';
  }
  io.Out.flush();
  // Blocked is tested before err, so that an export stopped by the checks gives 2 even if an error
  // came with it; other failures give 1.
  if (rep->Blocked) return 2;
  if (err) return 1;
  // Left out with --json, where an extra line would make standard output invalid JSON.
  if (*check && !*json) io.Out << "export check: ok\n";
  // A check run produces no folder to pack, so --release-json has no effect together with --check.
  if (!*releaseJSON || *check) return 0;
  if (auto ok = ed::exportRelease(*p, *rep, *channel, *baseURL, *keyFile, io); !ok) return errorLine(io, ok.error());
  return 0;
}

}  // namespace vorn::cmd
