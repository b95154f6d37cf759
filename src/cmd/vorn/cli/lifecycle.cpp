// The executable's own life cycle: "update" (how this copy is installed, checking the
// feed, installing a release, going back to the previous version), "release" (the key
// pair that signs release documents and the signed release.json of a set of files) and
// "version".
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <ostream>

#include "cmd/vorn/cli/cli.hpp"
#include "vorn/app/flags/flags.hpp"
#include "vorn/app/updates/buildinfo.hpp"
#include "vorn/app/updates/updates.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/prefs/prefs.hpp"
#include "vorn/engine/version.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/update/internal.hpp"

namespace vorn::cmd {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;
namespace fs = std::filesystem;
namespace prefs = vorn::editor::core::prefs;
namespace updates = vorn::app::updates;

namespace lifecycledetail {

// Runs the update, release and version commands, which return 0 on success, 1 when an operation
// fails and 2 on wrong usage, apart from codes handed back by parseOptions. For update and release
// the subcommand is taken off the words first, and only the rest is parsed as options. An update
// goes from the channel's feed through download to applying, and where the outcome names a program
// to run, that program is started detached to finish the work. On the release side, keygen makes
// the key pair, and manifest hashes the files, encodes one document, signs exactly those bytes and
// writes both.
std::string notInstalled() {
  return i18n::Tr("cli.update.not_installed",
                  "this copy of Vorn was not installed by its installer, install.sh or the AppImage, so it cannot "
                  "update itself; download the new version from the install page");
}

// Returns 1 so that a caller can report and leave in one statement.
int fail(const Stdio& io, const std::string& text) {
  io.Err << "vorn: " << text << '\n';
  io.Err.flush();
  return 1;
}

// The subcommand: the first word when it is one, else the default.
std::string subcommand(Words& words, std::string_view def) {
  // A leading option is left in place, so "update --channel nightly" runs the default with its
  // option intact. Any other word is taken, known or not, and the caller refuses the unknown ones.
  if (!words.empty() && !words.front().empty() && words.front()[0] != '-') {
    std::string w = words.front();
    words = words.subspan(1);
    return w;
  }
  return std::string(def);
}

// Preferences are shared with the editor: the check time is written through Update, so
// whatever else another process changed meanwhile stays.
void recordCheck(const std::string& dir) {
  // Stored in whole seconds. The outcome of the save is ignored, so preferences that cannot be
  // written do not stop an update.
  const auto now = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
  (void)prefs::Update(dir, [&](prefs::Prefs& p) { p.Updates.LastCheck = now; });
}

void DownloadMeter::operator()(int64_t done, int64_t total) {
  // Without a known size there is no percentage to show, and a zero total would divide by zero.
  if (total < 1) return;
  const int64_t percent = std::clamp<int64_t>(done * 100 / total, 0, 100);
  // A terminal gets every percent, other output every tenth. With 57 of 200 bytes done, percent is
  // 28: a terminal shows 28, a log shows 28 / 10 * 10 = 20.
  const int64_t step = terminal_ ? percent : percent / 10 * 10;
  // Progress calls can come far more often than the number changes; printing only on a change
  // keeps a log to a few lines.
  if (step == shown_) return;
  shown_ = step;
  const std::string text = i18n::Tr("cli.update.downloading", "downloading {percent}%", {i18n::Int("percent", step)});
  if (terminal_)
    w_ << '\r' << text;
  else
    w_ << text << '\n';
  w_.flush();
}

// On a terminal the progress line is rewritten with a carriage return and never ended, so the
// newline is added here. Other output already ended each line itself.
void DownloadMeter::Finish() {
  if (!terminal_) return;
  w_ << '\n';
  w_.flush();
}

}  // namespace lifecycledetail

// An empty result means no usable folder. A relative XDG_CONFIG_HOME gives that at once, without
// trying HOME; an unset or empty one falls through to HOME, so /home/u becomes
// /home/u/.config/vorn.
std::string prefsDir() {
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) return x[0] == '/' ? strs::Join({x, "vorn"}) : "";
  if (const char* h = std::getenv("HOME"); h && *h && h[0] == '/') return strs::Join({h, ".config", "vorn"});
  return {};
}

int cmdUpdate(Words words, const Stdio& io) {
  namespace ld = lifecycledetail;
  const std::string sub = ld::subcommand(words, "status");
  app::flags::Set fs("update", io.Err);
  auto* channelFlag = fs.String("channel", "", "stable or nightly; the editor's choice by default");
  if (auto code = parseOptions(fs, words, io)) return *code;
  const std::string pdir = prefsDir();
  const prefs::Prefs p = prefs::Load(pdir).Value;
  // The option wins over the preference, and anything other than "nightly" counts as stable, so
  // "--channel beta" asks the stable feed.
  const std::string channel = (channelFlag->empty() ? p.Updates.Channel : *channelFlag) == "nightly" ? "nightly" : "stable";
  // A copy without an installer is not an error yet: status reports it and succeeds, check still
  // works, and only restore and apply refuse.
  auto [in, notInstalled] = updates::Installed();
  const std::string version(engine::Version);

  if (sub == "status") {
    io.Out << i18n::Tr("cli.update.status", "vorn {version}, {mode} updates, channel {channel}",
                       {i18n::Str("version", version), i18n::Str("mode", p.Updates.Mode), i18n::Str("channel", channel)})
           << '\n';
    if (notInstalled) {
      io.Out << ld::notInstalled() << '\n';
      return 0;
    }
    io.Out << i18n::Tr("cli.update.installed", "installed as {kind} at {root}",
                       {i18n::Str("kind", in.Kind), i18n::Str("root", in.Root)})
           << '\n';
    if (in.HasPrevious())
      io.Out << i18n::Tr("cli.update.previous_kept",
                         "the previous version is kept; vorn update restore goes back to it")
             << '\n';
    return 0;
  }
  if (sub == "restore") {
    if (notInstalled) return ld::fail(io, ld::notInstalled());
    auto r = in.Restore();
    if (!r) return ld::fail(io, r.error().Text());
    // Without an Exit program the previous version is already back in place; otherwise the work is
    // finished by the program started below.
    if (!r->Exit) {
      io.Out << i18n::Tr("cli.update.restored", "restored the previous version; it starts next time") << '\n';
      return 0;
    }
    if (auto ok = update::StartDetached(*r->Exit, false); !ok) return ld::fail(io, ok.error().Text());
    io.Out << i18n::Tr("cli.update.restoring", "the previous version's installer is putting it back") << '\n';
    return 0;
  }
  if (sub == "check" || sub == "apply") {
    auto rel = updates::Source(channel).Check(update::Context::Background());
    // Recorded before the result is looked at, so a check that failed also counts as the last
    // check.
    ld::recordCheck(pdir);
    if (!rel) return ld::fail(io, rel.error().Text());
    if (!rel->Newer(updates::Build())) {
      io.Out << i18n::Tr("cli.update.up_to_date", "vorn {version} is up to date ({channel} {release})",
                         {i18n::Str("version", version), i18n::Str("channel", rel->Channel),
                          i18n::Str("release", rel->Version)})
             << '\n';
      return 0;
    }
    io.Out << i18n::Tr("cli.update.available", "vorn {release} is available, this is {version}",
                       {i18n::Str("release", rel->Version), i18n::Str("version", version)})
           << '\n';
    // The download meter writes to the other stream, so this line is pushed out first to appear
    // above it.
    io.Out.flush();
    if (sub == "check") return 0;
    // Tested only now, so such a copy still learns that a newer version exists, but nothing is
    // downloaded that could not be applied.
    if (notInstalled) return ld::fail(io, ld::notInstalled());
    // The rewriting line is used only when the messages really go to the process's standard error
    // and that is a terminal. A caller that passes its own stream gets plain lines even when run
    // from a terminal.
    ld::DownloadMeter meter(io.Err, &io.Err == &std::cerr && ::isatty(STDERR_FILENO) == 1);
    auto file = updates::Fetch(
        update::Context::Background(), *rel, [&](int64_t done, int64_t total) { meter(done, total); }, in);
    // Called before the error test, so that a failure message starts on a line of its own.
    meter.Finish();
    if (!file) return ld::fail(io, file.error().Text());
    auto [applied, err] = updates::Apply(*file, *rel, in);
    if (err) return ld::fail(io, err.Text());
    if (!applied.Exit) {
      io.Out << i18n::Tr("cli.update.installed_next", "installed vorn {release}; it starts next time",
                         {i18n::Str("release", rel->Version)})
             << '\n';
      return 0;
    }
    io.Out.flush();
    // The success line follows only once the installer has started; a failed start returns 1
    // instead.
    if (auto ok = update::StartDetached(*applied.Exit, true); !ok) return ld::fail(io, ok.error().Text());
    io.Out << i18n::Tr("cli.update.installer_running", "the installer is updating Vorn") << '\n';
    return 0;
  }
  io.Err << "usage: vorn update [status|check|apply|restore] [--channel stable|nightly]\n";
  io.Err.flush();
  return 2;
}

// Returns system, architecture, kind and whether the name was recognised. Only the last path part
// counts, in lower case, and a name without an ARM mark is taken as amd64:
// "out/Vorn-arm64.AppImage" gives linux, arm64, appimage, while "vorn-linux.tar.gz" gives linux,
// amd64, tarball.
std::tuple<std::string, std::string, std::string, bool> assetOf(std::string_view name) {
  const std::string n = strs::LowerASCII(strs::Base(name));
  const std::string arch = n.find("arm64") != std::string::npos || n.find("aarch64") != std::string::npos ? "arm64" : "amd64";
  auto has = [&](std::string_view w) { return n.find(w) != std::string::npos; };
  if (n.ends_with(".appimage")) return {"linux", arch, "appimage", true};
  if (n.ends_with("-setup.exe")) return {"windows", arch, "installer", true};
  // Tested before the plain .zip rule, so an app bundle is not taken for a Windows archive
  // whatever else its name contains.
  if (n.ends_with(".app.zip")) return {"darwin", arch, "app", true};
  if (n.ends_with(".tar.gz") && has("linux")) return {"linux", arch, "tarball", true};
  if (n.ends_with(".tar.gz") && (has("darwin") || has("macos"))) return {"darwin", arch, "tarball", true};
  // The whole word is needed: a search for "win" would also match "darwin".
  if (n.ends_with(".zip") && has("windows")) return {"windows", arch, "zip", true};
  return {"", "", "", false};
}

int releaseKeygen(Words words, const Stdio& io) {
  namespace ld = lifecycledetail;
  app::flags::Set fs("release keygen", io.Err);
  auto* out = fs.String("out", "", "base path of the pair: <out>.key stays secret, <out>.pub is the public key");
  if (auto code = parseOptions(fs, words, io)) return *code;
  std::string base = *out;
  if (base.empty()) {
    const std::string p = prefsDir();
    if (p.empty()) return ld::fail(io, "this system names no configuration folder; pass --out");
    base = strs::Join({p, "keys", "release"});
  }
  // Either file of the pair may be named as the base: "--out release.key" and "--out release.pub"
  // both give release.key and release.pub.
  if (base.ends_with(".key")) base.resize(base.size() - 4);
  if (base.ends_with(".pub")) base.resize(base.size() - 4);
  const std::string keyFile = base + ".key", pubFile = base + ".pub";
  // Both names are checked before anything is made, so an existing half of a pair stops the
  // command. lstat does not follow links, so a dangling link counts as existing too.
  for (const std::string& f : {keyFile, pubFile}) {
    struct stat st {};
    if (::lstat(f.c_str(), &st) == 0)
      return ld::fail(io, i18n::Tr("cli.release.key_exists", "{path} exists; move it away to make a new key",
                                   {i18n::Str("path", f)}));
  }
  // Generated before the folder is created, so a failure here leaves nothing on disk.
  auto kp = update::GenerateKey();
  if (!kp) return ld::fail(io, kp.error().Text());
  const std::string folder = strs::Dir(base);
  if (!folder.empty() && folder != ".") {
    std::error_code ec;
    // Only a folder made here is narrowed to its owner; one that already existed keeps its
    // permissions.
    if (!fs::exists(folder, ec)) {
      fs::create_directories(folder, ec);
      if (ec) return ld::fail(io, "mkdir " + folder + ": " + ec.message());
      fs::permissions(folder, fs::perms(0700), ec);
    }
  }
  // The private key is made with owner-only permissions from the start and never
  // replaces a file that appeared meanwhile.
  const int fd = ::open(keyFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return ld::fail(io, "open " + keyFile + ": " + std::strerror(errno));
  const std::string keyText = kp->second + "\n";
  // A short write counts as a failure, since a cut-off key would be useless.
  const bool wrote = ::write(fd, keyText.data(), keyText.size()) == ssize_t(keyText.size());
  // close is evaluated first, so the descriptor is released even when the write failed.
  if (::close(fd) != 0 || !wrote) return ld::fail(io, "write " + keyFile + ": " + std::strerror(errno));
  if (auto ok = update::internal::writeFile(pubFile, kp->first + "\n", 0644); !ok) return ld::fail(io, ok.error().Text());
  // Only the public key's text is printed; of the private key just the path is shown.
  io.Out << "private key: " << keyFile << "\npublic key:  " << pubFile << '\n' << kp->first << '\n';
  return 0;
}

int releaseManifest(Words words, const Stdio& io) {
  namespace ld = lifecycledetail;
  app::flags::Set fs("release manifest", io.Err);
  auto* version = fs.String("version", "", "version of the release");
  auto* channel = fs.String("channel", "stable", "stable or nightly");
  auto* baseURL = fs.String("base-url", "", "URL the files are downloaded from");
  auto* notes = fs.String("notes", "", "file with the release notes");
  auto* minVersion = fs.String("min", "", "oldest version that may update to this one");
  auto* keyFile = fs.String("key-file", "", "private key; VORN_RELEASE_KEY holds it when empty");
  auto* outDir = fs.String("out", "", "folder for release.json and release.json.sig; the folder of the first file by default");
  if (auto code = parseOptions(fs, words, io)) return *code;
  const std::vector<std::string>& files = fs.Args();
  if (version->empty() || baseURL->empty() || files.empty()) {
    io.Err << "vorn release manifest: --version, --base-url and at least one file are needed\n";
    io.Err.flush();
    return 2;
  }
  std::string key;
  // A key file given on the command line wins over the environment variable.
  if (!keyFile->empty()) {
    auto k = update::internal::readAll(*keyFile, 1 << 16);
    if (!k) return ld::fail(io, k.error().Text());
    key = *k;
  } else if (const char* env = std::getenv("VORN_RELEASE_KEY")) {
    key = env;
  }
  // Refuses a key of nothing but white space before any file is hashed. The trimming serves this
  // test only; Sign gets the text as it was read.
  if (strs::TrimSpace(key).empty())
    return ld::fail(io, "no signing key: pass --key-file or set VORN_RELEASE_KEY; an unsigned release.json is never installed");
  update::Release r;
  // One leading "v" is dropped, so a tag such as v1.4.0 is published as 1.4.0.
  r.Version = version->starts_with('v') ? version->substr(1) : *version;
  r.Channel = *channel == "nightly" ? "nightly" : "stable";
  r.Published = update::Time{.Unix = update::Time::Now().Unix, .Nano = 0};
  if (!notes->empty()) {
    auto n = update::internal::readAll(*notes, 1 << 20);
    if (!n) return ld::fail(io, n.error().Text());
    r.Notes = *n;
  }
  r.MinVersion = *minVersion;
  std::string base = *baseURL;
  // One slash is dropped because one is added before each file name: "host/dl/" and "out/a.zip"
  // give "host/dl/a.zip".
  if (base.ends_with('/')) base.pop_back();
  for (const std::string& f : files) {
    auto [os, arch, kind, ok] = assetOf(f);
    if (!ok) {
      io.Err << "vorn release manifest: " << strs::Base(f) << " is not an asset an update installs, left out\n";
      // A file that is no asset, such as a checksum list, is reported and skipped without failing
      // the run.
      continue;
    }
    // Size and hash come from the local file, so the file that is uploaded must be byte for byte
    // the same.
    auto [sum, err] = update::Sum(f);
    if (err) return ld::fail(io, err.Text());
    // Only the last part of the path enters the URL, in its original case, so files from different
    // folders need different names.
    r.Assets.push_back(update::Asset{.OS = os, .Arch = arch, .Kind = kind, .URL = base + "/" + strs::Base(f),
                                     .Size = sum.Size, .SHA256 = sum.SHA256});
  }
  // Encoded once: the string that is signed is also the one written. Adding even a newline on
  // writing would make the signature fail.
  const std::string doc = update::EncodeRelease(r);
  auto sig = update::Sign(std::span(reinterpret_cast<const uint8_t*>(doc.data()), doc.size()), key);
  if (!sig) return ld::fail(io, sig.error().Text());
  std::string out = *outDir;
  // The default is the folder of the first file named, even if that file was left out of the
  // assets.
  if (out.empty()) {
    out = strs::Dir(files.front());
    if (out.empty()) out = ".";
  }
  const std::string docPath = strs::Join({out, "release.json"});
  // Written only after signing succeeded, so a bad key leaves earlier files untouched.
  if (auto ok = update::internal::writeFile(docPath, doc, 0644); !ok) return ld::fail(io, ok.error().Text());
  if (auto ok = update::internal::writeFile(docPath + ".sig", *sig, 0644); !ok) return ld::fail(io, ok.error().Text());
  io.Out << "wrote " << docPath << " with " << r.Assets.size() << " assets, signed\n";
  return 0;
}

int cmdRelease(Words words, const Stdio& io) {
  // The empty default matches no subcommand, so a bare "vorn release" reaches the usage text and
  // returns 2.
  const std::string sub = lifecycledetail::subcommand(words, "");
  if (sub == "keygen") return releaseKeygen(words, io);
  if (sub == "manifest") return releaseManifest(words, io);
  io.Err << "usage: vorn release keygen [--out base] | vorn release manifest --version v --channel stable|nightly "
            "--base-url url [--notes file] [--min v] [--key-file file] [--out dir] <files>\u2026\n";
  io.Err.flush();
  return 2;
}

std::string versionLine() {
  std::string line = "vorn " + std::string(engine::Version);
  const auto& s = app::updates::Stamp();
  // Without a revision the rest of the stamp is left out as well, and the line is just "vorn" and
  // the version.
  if (s.Revision.empty()) return line;
  // The revision is cut to 12 characters; a modified build of 1.2.0 starts "vorn 1.2.0
  // (0123456789ab-dirty", followed by the time if one is stamped.
  line += " (" + std::string(s.Revision.substr(0, 12));
  if (s.Modified == "true") line += "-dirty";
  if (!s.Time.empty()) line += ", " + std::string(s.Time);
  return line + ")";
}

int cmdVersion(const Stdio& io) {
  io.Out << versionLine() << '\n';
  return 0;
}

}  // namespace vorn::cmd
