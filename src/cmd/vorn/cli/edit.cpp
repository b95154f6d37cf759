/*
 * Runs the editor command in three forms: an example link, a desktop file link, or a plain call
 * with flags and a folder. The link forms are picked by the first word alone and bypass flag
 * parsing; the plain form copies its parsed flags into the start options. Every form that reaches
 * the editor flushes output first, and startResult turns the outcome into the exit code.
 */
#include <filesystem>

#include "cmd/vorn/cli/cli.hpp"
#include "vorn/app/edit/edit.hpp"
#include "vorn/app/flags/flags.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/project/remoteexample/url.hpp"

namespace vorn::cmd {

namespace {

// Success gives 0. A coded "editor.restart" error gives 3 and prints nothing, since it is a signal
// to the supervisor; any other error is printed, and errorLine supplies the code.
int startResult(const core::errs::Error& err, const Stdio& io) {
  if (!err) return 0;
  // The supervisor starts the rebuilt editor when this one ends with code 3.
  if (const auto* c = err.As<vorn::core::errs::Coded>(); c != nullptr && c->Code == "editor.restart") return 3;
  return errorLine(io, err);
}

}  // namespace

// The path of a desktop file request: one local "file:" URI with an absolute path.
core::errs::Result<std::string> desktopFileArg(Words words) {
  namespace url = vorn::project::remoteexample::internal;
  // The length is checked before parsing: 32768 bytes still pass, 32769 do not.
  if (words.size() != 1 || words[0].size() > 32768)
    return std::unexpected(core::errs::Plain(
        std::string(i18n::Tr("cli.edit.desktop.one_uri", "A desktop file request requires exactly one local URI."))));
  const auto invalid = [] {
    return std::unexpected(core::errs::Plain(
        std::string(i18n::Tr("cli.edit.desktop.invalid_uri", "The desktop file URI is invalid or nonlocal."))));
  };
  auto u = url::parseURL(words[0]);
  // A query or fragment is refused, not dropped, so a '?' or '#' in a file name must arrive
  // percent-encoded.
  if (!u || u->Scheme != "file" || u->Opaque || u->HasUser || u->HasQuery || !u->Fragment.empty()) return invalid();
  const std::string host = vorn::core::strs::LowerASCII(u->HostPart);
  if (!host.empty() && host != "localhost") return invalid();
  std::string path;
  // The NUL check must follow decoding, because "%00" becomes a NUL byte only then.
  if (!url::unescape(u->Path, false, path) || path.find('\0') != std::string::npos) return invalid();
  // The empty test comes first because front() on an empty string is undefined.
  if (path.empty() || path.front() != '/')
    return std::unexpected(core::errs::Plain(
        std::string(i18n::Tr("cli.edit.desktop.absolute_path", "The desktop file URI must have an absolute path."))));
  return path;
}

int cmdEdit(Words words, const Stdio& io) {
  if (!words.empty() && words[0] == "--example-link") {
    io.Out.flush();
    return startResult(app::edit::startExampleLink(words.subspan(1), "edit"), io);
  }
  if (!words.empty() && words[0] == "--file-link") {
    auto path = desktopFileArg(words.subspan(1));
    if (!path) return errorLine(io, path.error());
    app::edit::StartOptions o;
    o.Arg = *path;
    o.Config.Systems = io.Systems;
    io.Out.flush();
    return startResult(app::edit::Start(std::move(o)), io);
  }
  vorn::app::flags::Set fs("edit", io.Err);
  // These pointers hold the defaults until parseOptions has run, so they are read only after it.
  auto* headless = fs.Bool("headless", false, i18n::Tr("cli.edit.flag.headless", "run without a window"));
  auto* hidden = fs.Bool("hidden", false, i18n::Tr("cli.edit.flag.hidden", "create the window without showing it"));
  auto* frames = fs.Int("frames", 0, i18n::Tr("cli.edit.flag.frames", "run a fixed number of frames and exit"));
  auto* debug = fs.Bool("debug", false, i18n::Tr("cli.edit.flag.debug", "verbose logging and gpu debug output"));
  auto* cpuprofile = fs.String("cpuprofile", "", i18n::Tr("cli.edit.flag.cpuprofile", "write a cpu profile to this file"));
  auto* profile =
      fs.String("profile", "", i18n::Tr("cli.edit.flag.profile", "player settings profile, default when empty"));
  auto* launcher =
      fs.String("launcher", "", i18n::Tr("cli.edit.flag.launcher", "open the launcher on its recent or new tab"));
  std::string arg = takeFolder(words);
  if (auto code = parseOptions(fs, words, io)) return *code;
  if (!folderAfterOptions(arg, fs, "edit", io)) return 2;
  app::edit::StartOptions o;
  o.Arg = arg;
  o.Launcher = *launcher;
  o.Config.Headless = *headless;
  o.Config.Hidden = *hidden;
  o.Config.Frames = *frames;
  o.Config.Debug = *debug;
  o.Config.Profile = *profile;
  if (!cpuprofile->empty()) {
    // With an error_code, absolute() reports failure without throwing, and the path is then kept
    // as typed. Run in /work, "out/../cpu.prof" becomes "/work/cpu.prof", which no longer depends
    // on the working directory.
    std::error_code ec;
    const auto abs = std::filesystem::absolute(*cpuprofile, ec);
    o.Config.CPUProfile = ec ? *cpuprofile : abs.lexically_normal().string();
  }
  o.Config.Systems = io.Systems;
  io.Out.flush();
  io.Err.flush();
  return startResult(app::edit::Start(std::move(o)), io);
}

}  // namespace vorn::cmd
