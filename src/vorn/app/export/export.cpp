#include "vorn/app/export/export.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <system_error>

#include "vorn/app/assembly/builtin/builtin.hpp"
#include "vorn/app/bootstrap/bootstrap.hpp"
#include "vorn/app/export/checks.hpp"
#include "vorn/app/export/job.hpp"
#include "vorn/app/export/web.hpp"
#include "vorn/app/export/snapshot.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/core/strs/strs.hpp"

namespace vorn::app::exporter {

namespace errs = vorn::core::errs;
namespace fs = std::filesystem;
namespace strs = vorn::core::strs;
namespace problems = vorn::engine::problems;

std::string Target::String() const { return Web() ? "web" : System + "/" + Arch; }

errs::Result<Target> ParseTarget(std::string_view text) {
  const std::string t = strs::LowerASCII(strs::TrimSpace(text));
  if (t.empty() || t == "host") return Target{"linux", "amd64"};
  if (t == "js" || t == "web" || t == "wasm" || t == "js/wasm") return Target{"js", "wasm"};
  std::string sys = t, arch = "amd64";
  if (auto slash = t.find('/'); slash != std::string::npos) {
    sys = t.substr(0, slash);
    if (slash + 1 < t.size()) arch = t.substr(slash + 1);
  }
  if (sys == "macos") sys = "darwin";
  if (sys != "linux" && sys != "windows" && sys != "darwin")
    return std::unexpected(
        errs::New("engine.config", "unknown export target " + t, errs::F("targets", "host, linux, windows, darwin, web")));
  if (arch != "amd64" && arch != "arm64")
    return std::unexpected(errs::New("engine.config", "unsupported architecture " + arch + ", use amd64 or arm64"));
  return Target{sys, arch};
}

errs::Result<std::string> ParseProfile(std::string_view text) {
  const std::string t = strs::LowerASCII(strs::TrimSpace(text));
  if (t.empty() || t == "dev" || t == "development") return std::string("development");
  if (t == "release") return std::string("release");
  return std::unexpected(
      errs::New("engine.config", "profile must be development or release", errs::F("profile", std::string(text))));
}

std::string DefaultOut(const project::Project& p, const Target& t, std::string_view profile) {
  const std::string name = t.Web() ? "web-" + std::string(profile) : t.System + "-" + t.Arch + "-" + std::string(profile);
  return strs::Join({p.Root, "exports", name});
}

std::string AppName(const project::Project& p) {
  std::string n = p.Name;
  std::replace_if(n.begin(), n.end(), [](char c) { return c == '/' || c == ':' || c == '\\'; }, '-');
  n = std::string(strs::TrimSpace(n));
  return n.empty() ? project::ModuleName(p.Name) : n;
}

std::string Layout::Binary() const { return strs::Join({BinaryDir, BinaryName}); }

Layout layoutFor(const Target& t, const std::string& out, const project::Project& p) {
  const std::string mod = project::ModuleName(p.Name);
  if (t.Web()) return Layout{out, out, strs::Join({out, "data"}), "", "game.wasm"};
  if (t.System == "darwin") {
    const std::string b = strs::Join({out, AppName(p) + ".app"});
    return Layout{out, strs::Join({b, "Contents", "MacOS"}), strs::Join({b, "Contents", "Resources", "data"}), b, mod};
  }
  return Layout{out, out, strs::Join({out, "data"}), "", t.System == "windows" ? mod + ".exe" : mod};
}

errs::Result<std::string> Launchable(const project::Project& p, std::string_view target, const std::string& out) {
  auto t = ParseTarget(target);
  if (!t) return std::unexpected(t.error());
  if (t->Web()) return out;
  if (t->Host()) return layoutFor(*t, out, p).Binary();
  return std::unexpected(
      errs::New("engine.config", "the build is for " + t->String() + "; copy it to that system to run it"));
}

bool inside(std::string_view base, std::string_view path) {
  const std::string b = strs::Clean(base), q = strs::Clean(path);
  if (strs::IsAbs(b) != strs::IsAbs(q)) return false;
  if (b == q || b == "/") return true;
  if (b == ".") return q != ".." && !strs::HasPrefix(q, "../");
  return strs::HasPrefix(q, b + "/");
}

std::pair<std::shared_ptr<Report>, errs::Error> Export(Options o) {
  if (!o.Project) return {nullptr, errs::New("project.not_found", "export needs a project")};
  auto t = ParseTarget(o.Target);
  if (!t) return {nullptr, t.error()};
  auto profile = ParseProfile(o.Profile);
  if (!profile) return {nullptr, profile.error()};
  std::string out = o.Out.empty() ? DefaultOut(*o.Project, *t, *profile) : o.Out;
  auto abs = project::Absolute(out);
  if (!abs) return {nullptr, errs::Wrap("vfs.bad_path", "cannot resolve the output directory", abs.error())};

  job j(std::move(o), *t, *profile, *abs);
  j.report = std::make_shared<Report>();
  j.report->Target = t->String();
  j.report->Profile = *profile;
  j.report->Out = *abs;
  j.report->Modules = j.modules();
  errs::Error err;
  if (auto ok = j.run(); !ok) err = ok.error();
  j.report->Millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - j.start).count();
  if (err) j.report->Error = err.Text();
  return {j.report, err};
}

// ---- the job --------------------------------------------------------------------------

job::job(Options o, Target t, std::string profile, std::string out)
    : opt(std::move(o)),
      project(*opt.Project),
      target(std::move(t)),
      profile(std::move(profile)),
      out(out),
      dest(std::move(out)),
      lay(layoutFor(target, this->out, project)),
      native(bootstrap::NeedsNative(project)),
      snap(opt.Snapshot),
      start(std::chrono::steady_clock::now()) {}

job::~job() {
  if (release) release();
  // An export that did not finish leaves nothing beside the output folder.
  if (!staging.empty()) {
    std::error_code ec;
    fs::remove_all(staging, ec);
  }
  if (stagingLock >= 0) ::close(stagingLock);
}

std::vector<std::string> job::modules() const {
  auto ids = assembly::builtin::RuntimeIDs(target.Web());
  if (native) ids.push_back("native:" + project.Module);
  return ids;
}

void job::step(std::string_view label, float fraction) const {
  if (opt.Progress) opt.Progress(label, fraction);
  if (opt.Log) *opt.Log << "export: " << label << '\n';
}

errs::Status job::check() {
  step("checking the project", 0.02f);
  if (!snap) {
    auto fresh = Fresh(project);
    if (!fresh) return std::unexpected(fresh.error());
    snap = fresh->Snap;
    release = std::move(fresh->Close);
  }
  auto ds = Check(project, *snap, profile, native);
  if (target.Web()) {
    auto web = CheckWeb(*snap, native);
    ds.insert(ds.end(), std::make_move_iterator(web.begin()), std::make_move_iterator(web.end()));
  }
  report->Issues.emplace();
  int64_t errors = 0;
  for (const auto& d : ds) {
    report->Issues->push_back(IssueOf(d));
    errors += d.Severity == problems::Error;
  }
  report->Diagnostics = std::move(ds);
  report->Blocked = errors > 0;
  if (report->Blocked)
    return std::unexpected(errs::New("build.failed", "export is blocked by " + std::to_string(errors) + " problem(s)"));
  return {};
}

errs::Status job::run() {
  // The pipeline of a fresh snapshot is closed on every way out of the run.
  struct closer {
    job& j;
    ~closer() {
      if (j.release) std::exchange(j.release, nullptr)();
    }
  } closeAtEnd{*this};
  if (auto ok = check(); !ok || opt.CheckOnly) return ok;
  if (!project.Icon.empty()) {
    auto img = projectIcon(project);
    if (!img) return std::unexpected(img.error());
    iconImage = std::move(*img);
  }
  if (auto ok = toolchain(); !ok) return ok;
  // Every web export of the engine tree builds in one folder, and two exports of one
  // project write one output folder: the web build's lock comes before the output is
  // touched, so a second export waits instead of clearing what the first is writing.
  if (target.Web())
    if (auto ok = lockWeb(); !ok) return ok;
  if (auto ok = prepareOut(); !ok) return ok;
  step("building the runtime for " + target.String(), 0.1f);
  if (auto ok = build(); !ok) return ok;
  step("copying the game data", 0.7f);
  if (auto ok = data(); !ok) return ok;
  step("packaging for " + target.String(), 0.85f);
  if (auto ok = package(); !ok) return ok;
  step("writing the export manifest", 0.95f);
  if (auto ok = exportManifest(); !ok) return ok;
  if (auto ok = publish(); !ok) return ok;
  step("done", 1.0f);
  return {};
}

// ---- the output folder ----------------------------------------------------------------

namespace {

// The path with every link of its existing part resolved; the part that does not exist
// yet is appended as written.
std::string exportRealPath(const std::string& p) {
  std::error_code ec;
  auto r = fs::weakly_canonical(fs::path(p), ec);
  return ec ? strs::Clean(p) : strs::Clean(r.string());
}

// The folders an export of the output folder base is built in: ".<base>.vorn-export-<random>".
std::string stagingPrefix(std::string_view base) { return "." + std::string(base) + ".vorn-export-"; }

// Removes the staging folders of exports of base that no longer run: a running export
// holds a lock on its folder's descriptor, which ends with the process however it ends.
void removeStaleStaging(const std::string& parent, std::string_view base) {
  const std::string prefix = stagingPrefix(base);
  std::error_code ec;
  std::vector<std::string> stale;
  for (const auto& d : fs::directory_iterator(parent, ec)) {
    const std::string name = d.path().filename().string();
    if (!name.starts_with(prefix)) continue;
    const std::string path = strs::Join({parent, name});
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) stale.push_back(path);
    ::close(fd);
  }
  for (const auto& path : stale) fs::remove_all(path, ec);
}

// A new staging folder beside the output folder, and the descriptor that holds its lock
// while the export runs.
errs::Result<std::pair<std::string, int>> makeStaging(const std::string& parent, std::string_view base) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::string path = strs::Join({parent, stagingPrefix(base) + core::ids::NewAssetID().String()});
    if (::mkdir(path.c_str(), 0755) != 0) {
      if (errno == EEXIST) continue;
      return std::unexpected(errs::Plain(path + ": " + std::strerror(errno)));
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int e = errno;
      if (fd >= 0) ::close(fd);
      return std::unexpected(errs::Plain(path + ": " + std::strerror(e)));
    }
    return std::pair{path, fd};
  }
  return std::unexpected(errs::Plain("cannot choose a staging folder name in " + parent));
}

}  // namespace

errs::Status job::prepareOut() {
  const auto dirField = [&] { return errs::F("dir", dest); };
  struct stat st{};
  if (::lstat(dest.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
    return std::unexpected(errs::New("vfs.bad_path", "the output directory must not be a link", dirField()));
  const std::string real = exportRealPath(dest);
  const char* home = std::getenv("HOME");
  if (real == "/" || (home && *home && real == exportRealPath(home)))
    return std::unexpected(
        errs::New("vfs.bad_path", "the output directory must not be the home folder or the root", dirField()));
  const std::string root = exportRealPath(project.Root);
  if (inside(real, root))
    return std::unexpected(errs::New("vfs.bad_path", "the output directory must not contain the project", dirField()));
  for (const char* src : {"assets", "scenes", "scripts", "prefabs", "native", ".vorn"}) {
    if (inside(exportRealPath(strs::Join({project.Root, src})), real))
      return std::unexpected(
          errs::New("vfs.bad_path", "the output directory must not be inside a project source folder", dirField()));
  }

  if (auto ok = replaceable(dest); !ok) return ok;
  // The export is built beside the output folder and put in its place when it is whole:
  // a kill or a failure leaves the previous export as it was.
  const std::string parent = strs::Dir(dest);
  if (auto ok = project::MakeDirs(parent); !ok)
    return std::unexpected(errs::Wrap("vfs.io", "cannot create the output directory", ok.error(), dirField()));
  // Staging folders are judged and made under the parent folder's lock, so none is seen
  // between its making and its own lock.
  const int parentFD = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parentFD < 0 || ::flock(parentFD, LOCK_EX) != 0) {
    const int e = errno;
    if (parentFD >= 0) ::close(parentFD);
    return std::unexpected(errs::Wrap("vfs.io", "cannot create the output directory", errs::Plain(std::strerror(e)), dirField()));
  }
  removeStaleStaging(parent, strs::Base(dest));
  auto staged = makeStaging(parent, strs::Base(dest));
  ::close(parentFD);
  if (!staged) return std::unexpected(errs::Wrap("vfs.io", "cannot create the output directory", staged.error(), dirField()));
  staging = std::move(staged->first);
  stagingLock = staged->second;
  out = staging;
  lay = layoutFor(target, out, project);
  if (auto ok = project::MakeDirs(lay.DataDir); !ok)
    return std::unexpected(errs::Wrap("vfs.io", "cannot create the output directory", ok.error(), dirField()));
  // Until the export manifest is written, this marker tells that the folder holds this
  // exporter's unfinished output.
  if (auto ok = project::WriteFile(strs::Join({out, std::string(PartialMarker)}), ""); !ok)
    return std::unexpected(errs::Wrap("vfs.io", "cannot create the output directory", ok.error(), dirField()));
  return {};
}

errs::Status job::replaceable(const std::string& dir) const {
  const auto dirField = [&] { return errs::F("dir", dir); };
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec && ec != std::errc::no_such_file_or_directory)
    return std::unexpected(
        errs::Wrap("vfs.io", "cannot read the output directory", errs::Plain(ec.message()), dirField()));
  if (ec || it == fs::directory_iterator()) return {};
  // An export of an earlier version may have stopped with only its marker written.
  if (project::Exists(strs::Join({dir, "export.vntext"})) || project::Exists(strs::Join({dir, std::string(PartialMarker)})))
    return {};
  return std::unexpected(
      errs::New("project.exists", "the output directory is not empty and holds no previous export", dirField()));
}

errs::Status job::publish() {
  const auto dirField = [&] { return errs::F("dir", dest); };
  if (staging.empty()) return {};
  // The folder is judged again: something else may have been put there meanwhile.
  if (auto ok = replaceable(dest); !ok) return ok;
  struct stat st{};
  if (::lstat(dest.c_str(), &st) != 0) {
    if (errno != ENOENT || ::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, dest.c_str(), RENAME_NOREPLACE) != 0)
      return std::unexpected(errs::Wrap("vfs.io", "cannot put the export in place", errs::Plain(std::strerror(errno)), dirField()));
  } else if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) {
    return std::unexpected(errs::New("vfs.bad_path", "the output directory must not be a link", dirField()));
  } else if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, dest.c_str(), RENAME_EXCHANGE) != 0) {
    // The new export and the previous one trade places in one step.
    return std::unexpected(errs::Wrap("vfs.io", "cannot put the export in place", errs::Plain(std::strerror(errno)), dirField()));
  } else {
    // The previous export, now under the staging name; remove_all removes links
    // themselves, never what they point to. One left by a kill here goes with the next
    // export's stale staging.
    std::error_code ec;
    fs::remove_all(staging, ec);
  }
  staging.clear();
  out = dest;
  lay = layoutFor(target, out, project);
  return {};
}

}  // namespace vorn::app::exporter
