// Files dropped on the editor from outside the project: copied into a source folder (JPEG
// and GIF pictures turned into PNG on the way when textures are imported), scanned and
// imported.
#include <fcntl.h>
#include <stb/stb_image.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>

#include "vorn/asset/pipeline/internal.hpp"
#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/asset/pipeline/source.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/format/image/png.hpp"
#include "vorn/vfs/file.hpp"

namespace vorn::asset::pipeline {

namespace errs = vorn::core::errs;
using errs::F;
namespace sd = srcdetail;

namespace external_detail {

// A dropped picture is read whole to be decoded; beyond this it is no texture anyone drops.
constexpr int64_t kDroppedPictureLimit = int64_t(256) << 20;

errs::Error osErr(const char* op, const std::string& path, int e) { return vfs::NewOSError(op, path, e); }

// Writes all of data to the descriptor.
errs::Status writeAll(int fd, const void* data, size_t n, const std::string& path) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    // A signal before any byte was written is no error; the same write is tried again.
    if (w < 0 && errno == EINTR) continue;
    // A write of 0 bytes sets no errno and would keep the loop running without progress, so it is
    // reported as EIO.
    if (w <= 0) return std::unexpected(osErr("write", path, w < 0 ? errno : EIO));
    // A write may take fewer bytes than asked for, so the loop goes on with the rest.
    p += w;
    n -= size_t(w);
  }
  return {};
}

// Creates rel below the root (truncating a file there) and fills it through fill; on a
// failure of fill the file is removed again. The result of closing it is the result.
template <class Fill>
errs::Status createFilled(const sd::Root& root, const std::string& rel, Fill fill) {
  auto out = root.OpenFile(rel, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (!out) return std::unexpected(out.error());
  if (auto ok = fill(out->Get()); !ok) {
    // Closed before the half-filled file is removed; the error returned is fill's, whatever the
    // removal gives.
    out->Close();
    (void)root.Remove(rel);
    return ok;
  }
  // Released so that the descriptor is closed just once, by hand: close can report a write error
  // that came late, and that has to reach the caller.
  const int fd = out->Release();
  if (::close(fd) != 0) return std::unexpected(osErr("close", rel, errno));
  return {};
}

errs::Status copyFile(const std::string& src, const sd::Root& root, const std::string& dst) {
  auto opened = vfs::OpenRegular(src);
  if (!opened) return std::unexpected(opened.error());
  // A plain descriptor with no owner. The errors below return from the lambda and not from this
  // function, so the close at the end is reached on each of them.
  const int in = *opened;
  auto st = createFilled(root, dst, [&](int out) -> errs::Status {
    char buf[1 << 16];
    for (;;) {
      const ssize_t n = ::read(in, buf, sizeof buf);
      if (n == 0) return {};
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::unexpected(osErr("read", src, errno));
      if (auto ok = writeAll(out, buf, size_t(n), dst); !ok) return ok;
    }
  });
  ::close(in);
  return st;
}

// Reads, decodes and encodes in memory before the target is created, so a picture that cannot be
// decoded leaves no file behind.
errs::Status convertToPNG(const std::string& src, const sd::Root& root, const std::string& dst) {
  // The limit of 268435456 bytes also fits an int, which the decoder takes as its length.
  auto bytes = ReadExternalFile(src, kDroppedPictureLimit);
  if (!bytes) return std::unexpected(bytes.error());
  int w = 0, h = 0, n = 0;
  // Of a GIF the decoder gives the first frame.
  std::unique_ptr<stbi_uc, void (*)(void*)> px(
      stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes->data()), int(bytes->size()), &w, &h, &n, 4),
      stbi_image_free);
  if (!px) return std::unexpected(errs::Plain(src + ": " + stbi_failure_reason()));
  // Four channels were requested, so the buffer holds w * h * 4 bytes whatever n says the picture
  // had.
  auto png = vorn::format::image::EncodePNG(std::span(px.get(), size_t(w) * size_t(h) * 4), uint32_t(w), uint32_t(h));
  if (!png) return std::unexpected(errs::Plain("png: " + png.error().Text(), png.error()));
  return createFilled(root, dst, [&](int out) { return writeAll(out, png->data(), png->size(), dst); });
}

}  // namespace external_detail

namespace exd = external_detail;

// Copies or converts the files under the exclusive lock, then scans and imports what arrived.
// Files nobody takes are skipped, while a failed copy or conversion ends the call with its error.
std::tuple<std::vector<AssetID>, std::optional<Batch>, errs::Error> Pipeline::ImportExternal(
    const std::vector<std::string>& files, std::string_view dstFolder) {
  std::unique_lock l(mu_);
  if (auto ok = commonStart(); !ok) return {{}, std::nullopt, ok.error()};
  // Cleaned before the check, so "assets/../docs" is judged as "docs" and refused.
  const std::string dst = fileops_detail::cleanRel(dstFolder);
  if (!fileops_detail::inRoots(dst))
    return {{}, std::nullopt, errs::New("vfs.bad_path", "files can only be imported into assets or scenes", F("path", dst))};
  auto root = sd::Root::Open(root_);
  if (!root) return {{}, std::nullopt, root.error()};
  // Made before the files are looked at, so the folder stays even when none of them can be
  // imported.
  if (auto ok = root->MkdirAll(dst, 0755); !ok)
    return {{}, std::nullopt, errs::Wrap("vfs.io", "cannot create the destination folder", ok.error())};
  // Converting makes sense only if some importer takes the resulting .png; otherwise a JPEG or GIF
  // is treated like any other file.
  const bool canConvert = imps_->ForPath("image.png") != nullptr;

  std::vector<std::string> skipped;
  // Project paths written by this call, used after the scan to tell its own sources from others.
  std::set<std::string> created;
  for (const std::string& path : files) {
    const std::string base = core::strs::Base(path);
    struct ::stat st {};
    // Missing files and folders are skipped by name and do not stop the rest of the drop.
    if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
      skipped.push_back(base);
      continue;
    }
    const std::string ext = core::strs::LowerASCII(core::strs::Ext(base));
    if (canConvert && (ext == ".jpg" || ext == ".jpeg" || ext == ".gif")) {
      // The extension is lowered for comparing, which keeps its length: "Photo.JPG" has 9
      // characters, less 4 leaves "Photo", and the target is "Photo.png".
      const std::string target = unique(dst + "/" + base.substr(0, base.size() - ext.size()) + ".png", *root);
      if (auto ok = exd::convertToPNG(path, *root, target); !ok)
        return {{}, std::nullopt,
                errs::Wrap("asset.import_failed", "cannot convert the dropped image to png", ok.error(), F("src", path))};
      created.insert(target);
    } else if (imps_->ForPath(base)) {
      const std::string target = unique(dst + "/" + base, *root);
      if (auto ok = exd::copyFile(path, *root, target); !ok)
        return {{}, std::nullopt, errs::Wrap("vfs.io", "cannot copy the dropped file", ok.error(), F("src", path))};
      created.insert(target);
    } else {
      skipped.push_back(base);
    }
  }
  if (created.empty()) {
    std::string names;
    for (const auto& s : skipped) names += (names.empty() ? "" : ", ") + s;
    return {{}, std::nullopt,
            errs::New("asset.import_failed", "none of the dropped files can be imported", F("files", names))};
  }
  (void)sd::SyncDirs(*root, dst);
  auto sc = scan();
  if (!sc) return {{}, std::nullopt, sc.error()};
  std::vector<AssetID> kept;
  // The scan may also find sources that appeared by other means; those are left out of the import
  // and of the result.
  for (const AssetID& id : sc->Added) {
    auto it = byID_.find(id);
    if (it != byID_.end() && created.contains(it->second->path)) kept.push_back(id);
  }
  auto [batch, err] = importIDs(kept);
  // The IDs are returned even when the import reports an error, since the files are already in the
  // project.
  return {kept, std::move(batch), err};
}

}  // namespace vorn::asset::pipeline
