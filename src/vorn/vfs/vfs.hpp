// The virtual file system: one file namespace in which every path is "scheme://path".
// Each scheme maps to an ordered list of mounts; reading searches them from the newest
// to the oldest, writing goes to the newest writable one.
#pragma once

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/vfs/file.hpp"
#include "vorn/vfs/osfs/osfs.hpp"

namespace vorn::vfs {

// How the rest of the system reaches files.
class FS {
 public:
  virtual ~FS() = default;
  virtual bool Exists(std::string_view path) = 0;
  virtual core::errs::Result<std::unique_ptr<File>> Open(std::string_view path) = 0;
  virtual core::errs::Result<Bytes> ReadFile(std::string_view path) = 0;
  virtual core::errs::Status WriteFile(std::string_view path, std::span<const uint8_t> data) = 0;
};

struct Mount {
  std::string Scheme{};
  // The folder of a folder mount; with an explicit Source it only appears in messages.
  std::string Root{};
  bool ReadOnly = false;
  // Empty: a folder source rooted at Root.
  std::shared_ptr<vfs::Source> Source{};
};

// A path taken apart by Split.
struct SplitPath {
  std::string Scheme;
  std::string Rel;  // cleaned, relative, may be empty
};

// Splits "scheme://path" into the scheme and the cleaned relative path. The relative
// path never climbs out of the mount: "res://../a" gives "a". Consults no mount.
core::errs::Result<SplitPath> Split(std::string_view full);

class VFS final : public FS {
 public:
  VFS() = default;
  VFS(const VFS&) = delete;
  VFS& operator=(const VFS&) = delete;

  // Adds m as the newest mount of its scheme. Only "res" and "engine" take more than one.
  core::errs::Status Mount(vfs::Mount m);
  // Removes every mount of the scheme; nothing for a scheme without mounts.
  void Unmount(std::string_view scheme);
  // Schemes with mounts, in ascending byte order.
  std::vector<std::string> Schemes() const;

  bool Exists(std::string_view path) override;
  core::errs::Result<std::unique_ptr<File>> Open(std::string_view path) override;
  // The whole file, exactly the size reported when it was opened.
  core::errs::Result<Bytes> ReadFile(std::string_view path) override;
  core::errs::Status WriteFile(std::string_view path, std::span<const uint8_t> data) override;

 private:
  friend core::errs::Result<std::unique_ptr<VFS>> New(std::vector<vfs::Mount> mounts);

  using MountList = std::shared_ptr<const std::vector<vfs::Mount>>;  // oldest first
  struct Found {
    std::string_view Rel;  // into the path given, or into cleaned
    std::string cleaned;   // the relative path when cleaning changed it
    MountList Mounts;
  };
  // Splits the path and takes the scheme's mount list under the read lock; sources are
  // called on that list, after the lock is released. The list is never changed once
  // published (mounting replaces it), so taking it is one reference, not a copy. Fills
  // out in place, since Rel may point into it.
  core::errs::Status lookup(std::string_view path, Found& out) const;

  mutable std::shared_mutex mu;
  core::strs::StringMap<MountList> mounts;
};

// A VFS with the mounts added in order; the first failure discards it. An empty list
// gives an empty VFS.
core::errs::Result<std::unique_ptr<VFS>> New(std::vector<Mount> mounts);

// Serves a mount from an operating-system folder.
class dirSource final : public Source {
 public:
  explicit dirSource(osfs::Dir d) : dir(std::move(d)) {}
  bool Exists(std::string_view path) override { return dir.Exists(path); }
  core::errs::Result<std::unique_ptr<File>> Open(std::string_view path) override;
  Opened TryOpen(std::string_view path) override { return dir.TryOpen(path); }
  core::errs::Status WriteFile(std::string_view path, std::span<const uint8_t> data) override {
    return dir.WriteFile(path, data);
  }

 private:
  osfs::Dir dir;
};

}  // namespace vorn::vfs
