// How a program was installed, putting a downloaded release in its place, and putting the
// previous version back. Replacing a folder or an AppImage exchanges the new copy with the
// old one in one rename, so the root never goes missing; the old copy then moves aside.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "vorn/core/proc/proc.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/update/internal.hpp"


namespace vorn::update {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;
namespace fs = std::filesystem;

namespace internal {

namespace installdetail {

bool exists(const std::string& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

errs::Status renameTo(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0)
    return std::unexpected(errs::Plain("rename " + from + " " + to + ": " + std::strerror(errno)));
  return {};
}

std::string readLink(const std::string& p) {
  std::error_code ec;
  auto t = fs::read_symlink(p, ec);
  return ec ? std::string() : t.string();
}

// Puts next at root in one step and the old root where next was; false when the file
// system cannot exchange names (and where the system has no such rename).
bool exchange(const std::string& next, const std::string& root) {
#if defined(RENAME_EXCHANGE)
  return ::renameat2(AT_FDCWD, next.c_str(), AT_FDCWD, root.c_str(), RENAME_EXCHANGE) == 0;
#else
  (void)next, (void)root;
  return false;
#endif
}

// next replaces root; the old root is kept at kept. A failure leaves root in place.
errs::Status replace(const std::string& next, const std::string& root, const std::string& kept) {
  std::error_code ec;
  fs::remove_all(kept, ec);
  if (exchange(next, root)) return renameTo(next, kept);
  // Without an exchange: two renames, putting the old root back when the second fails.
  if (auto ok = renameTo(root, kept); !ok) return ok;
  if (auto ok = renameTo(next, root); !ok) {
    (void)renameTo(kept, root);
    return ok;
  }
  return {};
}

errs::Status keepSetup(const Install& in) {
  const std::string setup = strs::Join({in.Root, "setup.exe"});
  if (!exists(setup)) return {};
  std::error_code ec;
  fs::create_directories(in.Keep, ec);
  if (ec) return std::unexpected(errs::Plain("mkdir " + in.Keep + ": " + ec.message()));
  return copyFile(setup, strs::Join({in.Keep, "setup.exe"}), 0755);
}

// The folder that a version is unpacked into. Its own name, unless a link names that folder
// (the version is installed again, or goes back to the one before): then the first free
// name of "<name>+2", "<name>+3", ..., which rank as the same version. A folder of one
// of these names that no link names is left over from an earlier apply.
std::string unpackedName(const std::string& name, const std::string& cur, const std::string& prev) {
  if (name != cur && name != prev) return name;
  for (int n = 2;; ++n) {
    std::string alt = name + "+" + std::to_string(n);
    if (alt != cur && alt != prev) return alt;
  }
}

// Whether a folder name is the version's own or one of its other names.
bool sameVersion(const std::string& folder, const std::string& name) {
  if (folder == name) return true;
  if (!folder.starts_with(name + "+")) return false;
  const std::string_view n = std::string_view(folder).substr(name.size() + 1);
  return !n.empty() && n.find_first_not_of("0123456789") == std::string_view::npos;
}

// Swaps the targets of the links "current" and "previous" in one step; false when the
// file system cannot exchange names.
bool exchangeLinks(const std::string& root) {
  return exchange(strs::Join({root, "previous"}), strs::Join({root, "current"}));
}

// The versions live in folders that are never changed once a link names them: an update
// unpacks into a folder of its own and then moves the links, so a kill at any point leaves
// "current" naming a whole version.
errs::Result<Applied> applyTarball(const Install& in, const std::string& archive, const std::string& version) {
  const std::string name = safe(version);
  if (name.empty() || name.starts_with('.'))
    return std::unexpected(errs::Plain("the version " + version + " cannot name a folder"));
  const std::string cur = readLink(strs::Join({in.Root, "current"}));
  const std::string prev = readLink(strs::Join({in.Root, "previous"}));
  const std::string folder = unpackedName(name, cur, prev);
  const std::string target = strs::Join({in.Root, folder}), scratch = strs::Join({in.Root, name}) + ".unpack";
  std::error_code ec;
  fs::remove_all(scratch, ec);
  auto fail = [&](errs::Error e) -> errs::Result<Applied> {
    fs::remove_all(scratch, ec);
    return std::unexpected(std::move(e));
  };
  if (auto ok = untar(archive, scratch); !ok) return fail(ok.error());
  auto top = single(scratch);
  if (!top) return fail(top.error());
  struct stat st {};
  if (::lstat(strs::Join({*top, "bin"}).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return fail(errs::Plain("the archive has no bin folder"));
  // No link names the target: it is what is left of an earlier apply.
  fs::remove_all(target, ec);
  if (auto ok = renameTo(*top, target); !ok) return fail(ok.error());
  fs::remove_all(scratch, ec);
  if (cur.empty() || sameVersion(cur, name)) {
    // The first version of the layout, or the installed one again: only "current" moves,
    // and the copy it named goes.
    if (auto ok = relink(in.Root, "current", folder); !ok) return std::unexpected(ok.error());
    if (!cur.empty() && cur != prev && cur.find('/') == std::string::npos && cur != "." && cur != "..")
      fs::remove_all(strs::Join({in.Root, cur}), ec);
    return Applied{.Version = version, .Previous = cur, .Exit = std::nullopt};
  }
  // "previous" names the new version, then the two links change places in one step:
  // killed in between, "current" still names the old version and "previous" a whole one.
  if (auto ok = relink(in.Root, "previous", folder); !ok) return std::unexpected(ok.error());
  if (!exchangeLinks(in.Root)) {
    if (auto ok = relink(in.Root, "current", folder); !ok) return std::unexpected(ok.error());
    if (auto ok = relink(in.Root, "previous", cur); !ok) return std::unexpected(ok.error());
  }
  prune(in.Root, {cur, folder});
  return Applied{.Version = version, .Previous = cur, .Exit = std::nullopt};
}

errs::Result<Applied> applyFolder(const Install& in, const std::string& archive, const std::string& version,
                                  bool bundle) {
  const std::string scratch = in.Root + ".unpack";
  std::error_code ec;
  fs::remove_all(scratch, ec);
  struct cleanup {
    std::string p;
    ~cleanup() {
      std::error_code e;
      fs::remove_all(p, e);
    }
  } guard{scratch};
  const std::string lower = strs::LowerASCII(archive);
  auto unpacked = bundle || lower.ends_with(".zip") ? unzip(archive, scratch) : untar(archive, scratch);
  auto top = unpacked ? single(scratch) : errs::Result<std::string>(std::unexpected(unpacked.error()));
  if (bundle) {
    if (!top || !top->ends_with(".app")) return std::unexpected(errs::Plain("the archive has no .app"));
  } else {
    if (!top) return std::unexpected(top.error());
    const std::string exe = strs::Base(in.Exe);
    if (!installdetail::exists(strs::Join({*top, exe})))
      return std::unexpected(errs::Plain("the archive has no " + exe));
  }
  const std::string kept = previousOf(in.Root);
  if (auto ok = replace(*top, in.Root, kept); !ok) return std::unexpected(ok.error());
  return Applied{.Version = version, .Previous = kept, .Exit = std::nullopt};
}

errs::Result<Applied> applyAppImage(const Install& in, const std::string& file, const std::string& version) {
  const std::string next = in.Root + ".new";
  if (auto ok = copyFile(file, next, 0755); !ok) return std::unexpected(ok.error());
  const std::string kept = previousOf(in.Root);
  if (auto ok = replace(next, in.Root, kept); !ok) {
    std::error_code ec;
    fs::remove(next, ec);
    return std::unexpected(ok.error());
  }
  return Applied{.Version = version, .Previous = kept, .Exit = std::nullopt};
}

errs::Result<Applied> applyInstaller(const Install& in, const std::string& file, const std::string& version) {
  std::string previous;
  if (!in.Keep.empty()) {
    if (auto ok = keepSetup(in); !ok) return std::unexpected(ok.error());
    auto v = readAll(strs::Join({in.Root, "VERSION"}), 4096);
    if (v) previous = std::string(strs::TrimSpace(*v));
  }
  return Applied{.Version = version, .Previous = previous, .Exit = Command{file, {"/S", "/UPDATE"}}};
}

}  // namespace installdetail

std::string safe(std::string_view version) {
  std::string s(version);
  for (char& c : s)
    if (c == '/' || c == ':' || c == '\\') c = '_';
  return s;
}

std::string previousOf(const std::string& root) {
  return strs::Join({strs::Dir(root), "." + strs::Base(root) + ".previous"});
}

errs::Status relink(const std::string& root, const std::string& link, const std::string& target) {
  const std::string tmp = strs::Join({root, "." + link + ".new"});
  ::unlink(tmp.c_str());
  if (::symlink(target.c_str(), tmp.c_str()) != 0)
    return std::unexpected(errs::Plain("symlink " + target + " " + tmp + ": " + std::strerror(errno)));
  return installdetail::renameTo(tmp, strs::Join({root, link}));
}

void prune(const std::string& root, std::initializer_list<std::string> keep) {
  std::error_code ec;
  fs::directory_iterator it(root, ec);
  if (ec) return;
  for (const auto& e : it) {
    const std::string name = e.path().filename().string();
    if (!e.is_directory(ec) || e.is_symlink(ec) || name.starts_with('.') || name == "current" || name == "previous")
      continue;
    if (std::find(keep.begin(), keep.end(), name) != keep.end()) continue;
    fs::remove_all(e.path(), ec);
  }
}

errs::Status swap(const std::string& path, const std::string& kept) {
  if (installdetail::exchange(kept, path)) return {};
  const std::string aside = path + ".swap";
  if (auto ok = installdetail::renameTo(path, aside); !ok) return ok;
  if (auto ok = installdetail::renameTo(kept, path); !ok) {
    (void)installdetail::renameTo(aside, path);
    return ok;
  }
  return installdetail::renameTo(aside, kept);
}

std::pair<Install, errs::Error> detectPlatform(const std::string& exe, std::string_view os) {
  if (const char* img = std::getenv("APPIMAGE"); img && *img)
    return {Install{.Kind = "appimage", .Exe = exe, .Root = img, .Launch = img, .Folder = false, .Keep = {}}, {}};
  std::error_code ec;
  std::string real = fs::canonical(exe, ec).string();
  if (ec) real = exe;
  Install none{.Kind = {}, .Exe = real, .Root = {}, .Launch = {}, .Folder = false, .Keep = {}};
  if (os == "darwin") {
    if (const size_t at = real.find(".app/Contents/MacOS/"); at != std::string::npos) {
      const std::string bundle = real.substr(0, at + 4);
      return {Install{.Kind = "app", .Exe = real, .Root = bundle, .Launch = bundle, .Folder = false, .Keep = {}}, {}};
    }
  } else if (os == "windows") {
    const std::string dir = strs::Dir(real);
    if (installdetail::exists(strs::Join({dir, "uninstall.exe"})))
      return {Install{.Kind = "installer", .Exe = real, .Root = dir, .Launch = strs::Join({dir, "vorn-editor.exe"}),
                      .Folder = false, .Keep = {}},
              {}};
  } else {
    const std::string bin = strs::Dir(real);
    const std::string root = strs::Dir(strs::Dir(bin));
    if (strs::Base(bin) == "bin" && installdetail::exists(strs::Join({root, "current"})))
      return {Install{.Kind = "tarball", .Exe = real, .Root = root,
                      .Launch = strs::Join({root, "current", "bin", strs::Base(real)}), .Folder = false, .Keep = {}},
              {}};
  }
  return {none, errs::Plain(std::string(NotInstalled))};
}

}  // namespace internal

errs::Status StartDetached(const Command& c, bool inherit) {
  const auto streams = inherit ? core::proc::Stream::Inherit : core::proc::Stream::Null;
  auto pid = core::proc::StartDetached(
      core::proc::Spec{.Program = c.Program, .Args = c.Args, .Stdin = streams, .Stdout = streams, .Stderr = streams});
  if (!pid) return std::unexpected(pid.error());
  return {};
}

Install DetectGame(const std::string& exe) {
  if (const char* img = std::getenv("APPIMAGE"); img && *img)
    return Install{.Kind = "appimage", .Exe = exe, .Root = img, .Launch = img, .Folder = false, .Keep = {}};
  std::error_code ec;
  std::string real = fs::canonical(exe, ec).string();
  if (ec) real = exe;
  if (const size_t at = real.find(".app/Contents/MacOS/"); at != std::string::npos) {
    const std::string bundle = real.substr(0, at + 4);
    return Install{.Kind = "app", .Exe = real, .Root = bundle, .Launch = bundle, .Folder = false, .Keep = {}};
  }
  return Install{.Kind = "tarball", .Exe = real, .Root = strs::Dir(real), .Launch = real, .Folder = true, .Keep = {}};
}

errs::Result<Applied> Install::Apply(const std::string& file, const std::string& version) const {
  namespace id = internal::installdetail;
  if (Folder) return id::applyFolder(*this, file, version, false);
  if (Kind == "app") return id::applyFolder(*this, file, version, true);
  if (Kind == "tarball") return id::applyTarball(*this, file, version);
  if (Kind == "appimage") return id::applyAppImage(*this, file, version);
  if (Kind == "installer") return id::applyInstaller(*this, file, version);
  return std::unexpected(errs::Plain(std::string(internal::NotInstalled)));
}

errs::Result<Applied> Install::Restore() const {
  namespace in = internal;
  namespace id = internal::installdetail;
  const errs::Error none = errs::Plain("there is no previous version to restore");
  // The two versions change places, so a second restore goes forward again.
  if (Folder || Kind == "app" || Kind == "appimage") {
    const std::string kept = in::previousOf(Root);
    if (!id::exists(kept)) return std::unexpected(none);
    if (auto ok = in::swap(Root, kept); !ok) return std::unexpected(ok.error());
    return Applied{};
  }
  if (Kind == "tarball") {
    struct stat st {};
    const std::string prevLink = strs::Join({Root, "previous"});
    if (::lstat(prevLink.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return std::unexpected(none);
    const std::string prev = id::readLink(prevLink);
    const std::string cur = id::readLink(strs::Join({Root, "current"}));
    Applied a{.Version = strs::Base(prev), .Previous = cur, .Exit = std::nullopt};
    // One exchange of the two links, so a kill leaves them either way round, never both
    // on one version.
    if (!cur.empty() && id::exchangeLinks(Root)) return a;
    if (auto ok = in::relink(Root, "current", prev); !ok) return std::unexpected(ok.error());
    if (!cur.empty())
      if (auto ok = in::relink(Root, "previous", cur); !ok) return std::unexpected(ok.error());
    return a;
  }
  if (Kind == "installer") {
    const std::string kept = strs::Join({Keep, "setup.exe"});
    if (Keep.empty() || !id::exists(kept)) return std::unexpected(none);
    const std::string restore = strs::Join({strs::Dir(Keep), "restore"});
    std::error_code ec;
    fs::create_directories(restore, ec);
    if (ec) return std::unexpected(errs::Plain("mkdir " + restore + ": " + ec.message()));
    const std::string copy = strs::Join({restore, "setup.exe"});
    if (auto ok = in::copyFile(kept, copy, 0755); !ok) return std::unexpected(ok.error());
    if (auto ok = id::keepSetup(*this); !ok) return std::unexpected(ok.error());
    return Applied{.Version = {}, .Previous = {}, .Exit = Command{copy, {"/S", "/UPDATE"}}};
  }
  return std::unexpected(errs::Plain(std::string(internal::NotInstalled)));
}

bool Install::HasPrevious() const {
  if (Folder || Kind == "app" || Kind == "appimage") return internal::installdetail::exists(internal::previousOf(Root));
  if (Kind == "tarball") {
    struct stat st {};
    return ::lstat(strs::Join({Root, "previous"}).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  }
  if (Kind == "installer") return !Keep.empty() && internal::installdetail::exists(strs::Join({Keep, "setup.exe"}));
  return false;
}

}  // namespace vorn::update
