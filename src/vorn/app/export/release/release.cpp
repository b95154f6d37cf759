/*
 * Turns an exported desktop folder into a signed release. Make settles the download base and the
 * signing key, packs the folder as a ZIP for Windows or a compressed tar otherwise, then describes
 * the archive in release.json and signs that text. Both packers share releaseWalk, which hands
 * them each entry in a fixed order and stops at the first error. The steps depend on each other:
 * the checksum needs the finished archive, and the signature needs the finished document.
 */
#include "vorn/app/export/release/release.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

#include "vorn/core/strs/strs.hpp"
#include "vorn/core/tarball/tarball.hpp"
#include "vorn/core/zip/zip.hpp"
#include "vorn/project/project.hpp"
#include "vorn/update/internal.hpp"
#include "vorn/update/update.hpp"

namespace vorn::app::exporter::release {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;
namespace tarball = vorn::core::tarball;
namespace fs = std::filesystem;

namespace {

errs::Error releaseFail(std::string text) { return errs::Plain(std::move(text)); }

// Visits the folder and everything below it without following links, each folder
// before its contents and the entries of a folder in name order; name is the entry's
// name inside the archive (the prefix, then its path below the folder).
using releaseVisit = std::function<errs::Status(const std::string& path, const std::string& name, const struct stat& st)>;
errs::Status releaseWalk(const std::string& dir, const std::string& prefix, const releaseVisit& visit) {
  struct stat st {};
  // Since lstat reports a link itself, a link to a folder fails the S_ISDIR test below and is not
  // entered, which also rules out endless loops through links.
  if (::lstat(dir.c_str(), &st) != 0) return std::unexpected(releaseFail("lstat " + dir + ": " + std::strerror(errno)));
  if (auto ok = visit(dir, prefix, st); !ok) return ok;
  if (!S_ISDIR(st.st_mode)) return {};
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
  if (ec) return std::unexpected(releaseFail("read " + dir + ": " + ec.message()));
  // The iterator promises no order; sorting makes the same tree yield the same sequence of entries
  // on each run.
  std::sort(names.begin(), names.end());
  for (const auto& n : names)
    if (auto ok = releaseWalk(strs::Join({dir, n}), prefix + "/" + n, visit); !ok) return ok;
  return {};
}

// The mask 07777 drops the file type bits, which Kind carries instead: 0100755 becomes 0755. Only
// a File keeps its size, because folders and links can have a nonzero st_size but bring no content
// into the archive.
tarball::Entry releaseEntry(const std::string& name, const struct stat& st, tarball::Type kind) {
  return tarball::Entry{.Name = name,
                        .Kind = kind,
                        .Mode = uint32_t(st.st_mode & 07777),
                        .UID = uint32_t(st.st_uid),
                        .GID = uint32_t(st.st_gid),
                        .Size = kind == tarball::Type::File ? int64_t(st.st_size) : 0,
                        .MTime = int64_t(st.st_mtime)};
}

std::string releaseLastElement(const std::string& module) {
  const auto slash = module.rfind('/');
  return slash == std::string::npos ? module : module.substr(slash + 1);
}

}  // namespace

errs::Status PackTar(const std::string& dir, const std::string& prefix, const std::string& archive) {
  auto w = tarball::Writer::Create(archive);
  if (!w) return std::unexpected(w.error());
  auto ok = releaseWalk(dir, prefix, [&](const std::string& path, const std::string& name, const struct stat& st) -> errs::Status {
    if (S_ISDIR(st.st_mode)) return w->Add(releaseEntry(name + "/", st, tarball::Type::Dir));
    if (S_ISLNK(st.st_mode)) {
      // A link is stored as a link, never followed: nothing outside the folder is packed.
      char buf[4096];
      const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
      if (n < 0) return std::unexpected(releaseFail("readlink " + path + ": " + std::strerror(errno)));
      tarball::Entry e = releaseEntry(name, st, tarball::Type::Symlink);
      e.Linkname.assign(buf, size_t(n));
      return w->Add(e);
    }
    // Pipes, sockets and devices become empty file entries and are not opened, since opening a
    // pipe can block.
    if (!S_ISREG(st.st_mode)) {
      tarball::Entry e = releaseEntry(name, st, tarball::Type::File);
      e.Size = 0;
      return w->Add(e);
    }
    // The header states st_size before any content is read, so exactly that many bytes must
    // follow.
    if (auto h = w->Add(releaseEntry(name, st, tarball::Type::File)); !h) return h;
    // With O_NOFOLLOW the open fails if the file was replaced by a link after lstat saw it.
    const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0) return std::unexpected(releaseFail("open " + path + ": " + std::strerror(errno)));
    uint8_t buf[65536];
    int64_t total = 0;
    ssize_t n;
    while ((n = ::read(in, buf, sizeof buf)) > 0) {
      // Tested before Write, so the content can't exceed the size in the header. With a size of 10
      // and a first read of 12, nothing is written and n stays 12.
      if (total + n > st.st_size) break;  // grown meanwhile: refused below
      if (auto put = w->Write(std::span<const uint8_t>(buf, size_t(n))); !put) {
        ::close(in);
        return put;
      }
      total += n;
    }
    ::close(in);
    // A regular end of file leaves n at 0; a read error leaves -1, and a file that shrank leaves
    // total short of st_size.
    if (n != 0 || total != st.st_size) return std::unexpected(releaseFail("read " + path + ": the file changed while packed"));
    return {};
  });
  // The writer is closed even after a failed walk, but the walk's error takes precedence over one
  // from closing.
  auto closed = w->Close();
  if (!ok) return ok;
  return closed;
}

// Folders get no entry of their own, so an empty one is absent from the archive. The archive is
// written only after the whole walk succeeded, so a refused link stops the release before that.
errs::Status PackZip(const std::string& dir, const std::string& prefix, const std::string& archive) {
  core::zip::Writer w;
  auto ok = releaseWalk(dir, prefix, [&](const std::string& path, const std::string& name, const struct stat& st) -> errs::Status {
    if (S_ISDIR(st.st_mode)) return {};
    if (!S_ISREG(st.st_mode))
      return std::unexpected(releaseFail(name + " is not a plain file; a ZIP release holds files only"));
    auto bytes = project::ReadFile(path);
    if (!bytes) return std::unexpected(bytes.error());
    return w.Add(name, std::span(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()));
  });
  if (!ok) return ok;
  auto data = w.Finish();
  return project::WriteFile(archive, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), 0644);
}

errs::Result<Made> Make(const project::Project& p, std::string_view target, const std::string& out, const Options& o) {
  const auto slash = target.find('/');
  if (slash == std::string_view::npos)
    return std::unexpected(releaseFail("--release-json makes releases of desktop exports; a web export updates by itself"));
  const std::string os(target.substr(0, slash)), arch(target.substr(slash + 1));
  const std::string chan = o.Channel == "nightly" ? "nightly" : "stable";
  std::string base = o.BaseURL;
  if (base.empty()) {
    std::string url;
    // The loop does not stop at a match: with several update blocks the last nonempty url wins.
    for (const auto& b : p.Extra)
      if (b && b->Head == "update")
        if (const auto* v = b->Field("url"); v && !v->Str().empty()) url = std::string(v->Str());
    if (url.empty()) return std::unexpected(releaseFail("project.vorn has no update { url } and no --base-url was given"));
    if (url.ends_with('/')) url.pop_back();
    base = url + "/" + chan;
  }
  std::string key;
  // The key is obtained before packing, so a missing one ends the work before the archive is made.
  // An empty variable counts as unset and falls through to KeyFile.
  if (const char* env = std::getenv("VORN_RELEASE_KEY"); env && *env) {
    key = env;
  } else {
    auto k = update::internal::readAll(o.KeyFile, 1 << 16);
    if (!k)
      return std::unexpected(errs::Plain("no signing key: " + k.error().Text() + "; make one with vorn release keygen", k.error()));
    key = *k;
  }
  const std::string version = p.GameVersion.empty() ? "0.0.0" : p.GameVersion;
  const std::string prefix = releaseLastElement(p.Module);
  Made made;
  // For module "com/example/racer", version 1.2 and target "linux/amd64" this gives
  // "racer-1.2-linux-amd64.tar.gz".
  made.Archive = prefix + "-" + version + "-" + os + "-" + arch + (os == "windows" ? ".zip" : ".tar.gz");
  made.Folder = strs::Dir(out);
  made.Base = base;
  // The archive lies beside the packed folder, not inside it, so the walk does not meet its own
  // output.
  const std::string archive = strs::Join({made.Folder, made.Archive});
  if (auto ok = os == "windows" ? PackZip(out, prefix, archive) : PackTar(out, prefix, archive); !ok)
    return std::unexpected(ok.error());
  auto [sum, err] = update::Sum(archive);
  if (err) return std::unexpected(err);
  update::Release rel;
  rel.Version = version;
  rel.Channel = chan;
  rel.Published = update::Time{.Unix = update::Time::Now().Unix, .Nano = 0};
  // A base given by option may end in a slash; dropping it avoids a doubled slash in the asset
  // URL, while made.Base keeps the text as given.
  std::string trimmed = base;
  if (trimmed.ends_with('/')) trimmed.pop_back();
  rel.Assets.push_back(update::Asset{.OS = os, .Arch = arch, .Kind = os == "windows" ? "zip" : "tarball",
                                     .URL = trimmed + "/" + made.Archive, .Size = sum.Size, .SHA256 = sum.SHA256});
  const std::string doc = update::EncodeRelease(rel);
  // The signature covers these exact bytes, so the same doc must be what is written to
  // release.json below.
  auto sig = update::Sign(std::span(reinterpret_cast<const uint8_t*>(doc.data()), doc.size()), key);
  if (!sig) return std::unexpected(sig.error());
  const std::string docPath = strs::Join({made.Folder, "release.json"});
  if (auto ok = update::internal::writeFile(docPath, doc, 0644); !ok) return std::unexpected(ok.error());
  if (auto ok = update::internal::writeFile(docPath + ".sig", *sig, 0644); !ok) return std::unexpected(ok.error());
  return made;
}

}  // namespace vorn::app::exporter::release
