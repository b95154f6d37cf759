#include "vorn/vfs/vfs.hpp"

#include <algorithm>
#include <mutex>

#include "vorn/core/pages/pages.hpp"
#include "vorn/core/strs/strs.hpp"

namespace vorn::vfs {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;
using errs::F;

namespace {

// The schemes that accept a second and further mounts.
bool overlay(std::string_view scheme) { return scheme == "res" || scheme == "engine"; }

}  // namespace

namespace {

// Whether rel is already what cleaning would make of it: no empty, "." or ".." element
// and no slash at either end. Most paths are, and then need no copy.
bool vfsIsClean(std::string_view rel) {
  for (size_t i = 0; i < rel.size();) {
    size_t j = rel.find('/', i);
    if (j == std::string_view::npos) j = rel.size();
    std::string_view part = rel.substr(i, j - i);
    if (part.empty() || part == "." || part == "..") return false;
    if (j == rel.size()) break;
    i = j + 1;
    if (i == rel.size()) return false;  // a trailing slash
  }
  return true;
}

struct vfsSplitView {
  std::string_view scheme, rel;
};

// Split without copies: rel points into full, or into cleaned when cleaning changed it.
errs::Result<vfsSplitView> vfsSplit(std::string_view full, std::string& cleaned) {
  size_t sep = full.find("://");
  if (sep == std::string_view::npos || sep == 0)
    return std::unexpected(errs::New("vfs.bad_path", "path must be scheme://path", F("path", full)));
  std::string_view rest = full.substr(sep + 3);
  if (rest.find_first_of(std::string_view("\\\0", 2)) != std::string_view::npos)
    return std::unexpected(errs::New("vfs.bad_path", "path contains forbidden characters", F("path", full)));
  if (vfsIsClean(rest)) return vfsSplitView{full.substr(0, sep), rest};
  // Cleaning under a leading "/" resolves ".." lexically and never above the top.
  cleaned = strs::Clean(std::string("/").append(rest));
  cleaned.erase(0, 1);
  return vfsSplitView{full.substr(0, sep), cleaned};
}

}  // namespace

errs::Result<SplitPath> Split(std::string_view full) {
  std::string cleaned;
  auto v = vfsSplit(full, cleaned);
  if (!v) return std::unexpected(v.error());
  return SplitPath{std::string(v->scheme), std::string(v->rel)};
}

errs::Result<std::unique_ptr<VFS>> New(std::vector<Mount> mounts) {
  auto v = std::make_unique<VFS>();
  v->mounts.reserve(mounts.size());
  for (auto& m : mounts) {
    if (auto ok = v->Mount(std::move(m)); !ok) return std::unexpected(ok.error());
  }
  return v;
}

errs::Status VFS::Mount(vfs::Mount m) {
  if (m.Scheme.empty()) return std::unexpected(errs::New("vfs.mount", "mount needs a scheme"));
  if (!m.Source) m.Source = std::make_shared<dirSource>(osfs::Dir{m.Root});
  std::unique_lock lock(mu);
  auto it = mounts.find(m.Scheme);
  if (it != mounts.end() && !overlay(m.Scheme))
    return std::unexpected(errs::New("vfs.mount", "scheme does not support overlay mounts", F("scheme", m.Scheme),
                                      F("root", m.Root)));
  // A new list: readers that took the old one keep it unchanged.
  auto next = it == mounts.end() ? std::make_shared<std::vector<vfs::Mount>>()
                                 : std::make_shared<std::vector<vfs::Mount>>(*it->second);
  std::string scheme = m.Scheme;
  next->push_back(std::move(m));
  mounts[std::move(scheme)] = std::move(next);
  return {};
}

void VFS::Unmount(std::string_view scheme) {
  std::unique_lock lock(mu);
  if (auto it = mounts.find(scheme); it != mounts.end()) mounts.erase(it);
}

std::vector<std::string> VFS::Schemes() const {
  std::vector<std::string> out;
  {
    std::shared_lock lock(mu);
    out.reserve(mounts.size());
    for (const auto& [scheme, _] : mounts) out.push_back(scheme);
  }
  std::sort(out.begin(), out.end());
  return out;
}

errs::Status VFS::lookup(std::string_view path, Found& out) const {
  auto sp = vfsSplit(path, out.cleaned);
  if (!sp) return std::unexpected(sp.error());
  if (sp->rel.empty()) return std::unexpected(errs::New("vfs.bad_path", "empty path", F("path", path)));
  out.Rel = sp->rel;
  {
    std::shared_lock lock(mu);
    if (auto it = mounts.find(sp->scheme); it != mounts.end()) out.Mounts = it->second;
  }
  if (!out.Mounts || out.Mounts->empty())
    return std::unexpected(
        errs::New("vfs.unknown_scheme", "no mount for scheme", F("scheme", sp->scheme), F("path", path)));
  return {};
}

errs::Result<std::unique_ptr<File>> VFS::Open(std::string_view path) {
  Found f;
  if (auto st = lookup(path, f); !st) return std::unexpected(st.error());
  for (auto m = f.Mounts->rbegin(); m != f.Mounts->rend(); ++m) {
    Opened o = m->Source->TryOpen(f.Rel);
    if (o.File) return std::move(o.File);
    // A source's own "not found" lets the search go on, also when it comes as an error.
    if (o.Err && !errs::Has(o.Err, "vfs.not_found")) return std::unexpected(std::move(o.Err));
  }
  return std::unexpected(errs::New("vfs.not_found", "file not found", F("path", path)));
}

errs::Result<Bytes> VFS::ReadFile(std::string_view path) {
  auto opened = Open(path);
  if (!opened) return std::unexpected(opened.error());
  std::unique_ptr<File> file = std::move(*opened);
  // Closing is not reported: the bytes are already in hand, or the read failed anyway.
  struct Closer {
    File& f;
    ~Closer() { (void)f.Close(); }
  } closer{*file};

  Bytes buf;
  const size_t size = size_t(std::max<int64_t>(file->Size(), 0));
  buf.reserve(size);
  core::pages::AdviseHuge(buf.data(), buf.capacity());  // the file fills it from start to end
  buf.resize(size);
  size_t got = 0;
  while (got < buf.size()) {
    auto n = file->Read(std::span<uint8_t>(buf).subspan(got));
    errs::Error cause;
    if (!n) {
      cause = n.error();
    } else if (*n == 0) {
      // A source that makes no progress and reports nothing would loop forever here.
      cause = UnexpectedEndOfData();
    } else {
      got += std::min(*n, buf.size() - got);
      continue;
    }
    if (Is(cause, EndOfData()) && got > 0) cause = UnexpectedEndOfData();
    return std::unexpected(errs::Wrap("vfs.io", "read failed", cause, F("path", path)));
  }
  return buf;
}

errs::Status VFS::WriteFile(std::string_view path, std::span<const uint8_t> data) {
  Found f;
  if (auto st = lookup(path, f); !st) return st;
  for (auto m = f.Mounts->rbegin(); m != f.Mounts->rend(); ++m) {
    if (!m->ReadOnly) return m->Source->WriteFile(f.Rel, data);
  }
  return std::unexpected(errs::New("vfs.read_only", "no writable mount for path", F("path", path)));
}

bool VFS::Exists(std::string_view path) {
  Found f;
  if (!lookup(path, f)) return false;
  for (auto m = f.Mounts->rbegin(); m != f.Mounts->rend(); ++m)
    if (m->Source->Exists(f.Rel)) return true;
  return false;
}

errs::Result<std::unique_ptr<File>> dirSource::Open(std::string_view path) {
  auto f = dir.Open(path);
  if (!f) return std::unexpected(f.error());
  return std::make_unique<osfs::File>(std::move(*f));
}

}  // namespace vorn::vfs
